// Reading a command line into its words.
#include "core/services/interchange/curl_words.h"

#include "core/services/interchange/curl_service.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"

#include <array>
#include <cstdint>

namespace velmora {

namespace curlwords {
namespace {

// The white space of regular expressions' \s beyond ASCII, as UTF-8: no-break and other Unicode spaces.
constexpr std::array<std::string_view, 18> kUnicodeSpaces{"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                                          "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
                                                          "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
constexpr std::string_view kByteOrderMark = "\uFEFF";

} // namespace

// Bytes of the code point that starts at `i` (a malformed byte counts alone).
std::size_t codePointLength(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > text.size()) length = 1;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return length;
}

bool isSpace(std::string_view character)
{
    if (character.size() == 1) return std::string_view(" \t\n\v\f\r").find(character[0]) != std::string_view::npos;
    if (character == kByteOrderMark) return true;
    for (const auto space : kUnicodeSpaces)
        if (character == space) return true;
    return false;
}

std::string trimmed(std::string_view text)
{
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end) {
        const std::size_t length = codePointLength(text, start);
        if (!isSpace(text.substr(start, length))) break;
        start += length;
    }
    while (end > start) {
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        if (!isSpace(text.substr(begin, end - begin))) break;
        end = begin;
    }
    return std::string(text.substr(start, end - start));
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && lowerCase(text.substr(0, prefix.size())) == prefix;
}

// Whether the command was copied for Windows' cmd.exe: carets escape and continue lines there.
bool isCmdCommand(std::string_view command)
{
    return command.find("^\"") != std::string_view::npos || command.find("^\n") != std::string_view::npos ||
           command.find("^\r\n") != std::string_view::npos;
}

// cmd.exe's reading, then the C runtime's split of the arguments: a caret takes the next character literally (a
// caret before a line break continues the line); double quotes group, "" inside them is one quote, \" is a quote.
std::vector<std::string> tokenizeCmd(std::string_view command)
{
    std::string unescaped;
    unescaped.reserve(command.size());
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (command[i] != '^' || i + 1 >= command.size()) {
            unescaped += command[i];
            continue;
        }
        const char next = command[++i];
        if (next == '\r' && i + 1 < command.size() && command[i + 1] == '\n') ++i;
        if (next == '\n' || next == '\r')
            unescaped += ' ';
        else
            unescaped += next;
    }
    std::vector<std::string> tokens;
    std::string token;
    bool inToken = false;
    bool quoted = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (c == '\\') {
            std::size_t slashes = 0;
            while (i < unescaped.size() && unescaped[i] == '\\') ++slashes, ++i;
            if (i < unescaped.size() && unescaped[i] == '"') {
                token.append(slashes / 2, '\\');
                if (slashes % 2 == 1)
                    token += '"';
                else
                    --i; // an even run: the quote is a quote
            } else {
                token.append(slashes, '\\');
                --i;
            }
            inToken = true;
        } else if (c == '"') {
            if (quoted && i + 1 < unescaped.size() && unescaped[i + 1] == '"') {
                token += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
            inToken = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inToken) tokens.push_back(std::move(token));
            token.clear();
            inToken = false;
        } else {
            token += c;
            inToken = true;
        }
    }
    if (inToken) tokens.push_back(std::move(token));
    return tokens;
}

// A leading shell prompt ("$ curl …") is not part of the command.
std::string_view withoutPrompt(std::string_view command)
{
    if (command.size() > 2 && command[0] == '$' && (command[1] == ' ' || command[1] == '\t')) {
        command.remove_prefix(2);
        while (!command.empty() && (command.front() == ' ' || command.front() == '\t')) command.remove_prefix(1);
    }
    return command;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

// Reads up to `maximum` digits of the base at `i`; returns the value and moves `i` past them.
std::uint32_t readDigits(std::string_view text, std::size_t& i, int base, int maximum, int& count)
{
    std::uint32_t value = 0;
    for (count = 0; count < maximum && i < text.size(); ++count, ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0 || digit >= base) break;
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// The body of $'…' as bash decodes it (what browsers' "Copy as cURL" writes for bodies with quotes or line
// breaks), from just after the opening quote; returns the index after the closing quote.
std::size_t appendAnsiCQuoted(std::string_view text, std::size_t i, std::string& token)
{
    while (i < text.size()) {
        const char c = text[i++];
        if (c == '\'') return i;
        if (c != '\\' || i >= text.size()) {
            token += c;
            continue;
        }
        const char kind = text[i++];
        int count = 0;
        switch (kind) {
        case 'n':
            token += '\n';
            break;
        case 't':
            token += '\t';
            break;
        case 'r':
            token += '\r';
            break;
        case 'a':
            token += '\a';
            break;
        case 'b':
            token += '\b';
            break;
        case 'e':
        case 'E':
            token += '\x1b';
            break;
        case 'f':
            token += '\f';
            break;
        case 'v':
            token += '\v';
            break;
        case '\\':
            token += '\\';
            break;
        case '\'':
            token += '\'';
            break;
        case '"':
            token += '"';
            break;
        case '?':
            token += '?';
            break;
        case 'x': {
            const std::uint32_t value = readDigits(text, i, 16, 2, count);
            if (count == 0)
                token += "\\x";
            else
                token += static_cast<char>(value);
            break;
        }
        case 'u':
        case 'U': {
            const std::uint32_t value = readDigits(text, i, 16, kind == 'u' ? 4 : 8, count);
            if (count == 0)
                token += std::string("\\") + kind;
            else {
                char bytes[4];
                token.append(bytes, utf8::encode(value, bytes));
            }
            break;
        }
        default:
            if (kind >= '0' && kind <= '7') {
                --i;
                token += static_cast<char>(readDigits(text, i, 8, 3, count) & 0xFF);
            } else {
                token += '\\';
                token += kind; // an unknown escape stays as written, backslash included
            }
        }
    }
    return i;
}

} // namespace
} // namespace curlwords

using namespace curlwords;

std::vector<std::string> CurlService::commands(std::string_view text)
{
    std::vector<std::string> found;
    std::string current;
    char quote = 0; // ' or ", or A inside $'…'
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string bare = trimmed(line);
        // Between commands: blank lines, comments and a shebang.
        if (current.empty() && (bare.empty() || bare.starts_with('#'))) {
            if (end == text.size()) break;
            continue;
        }
        current.append(line).push_back('\n');
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quote == '\'') {
                if (c == '\'') quote = 0;
            } else if (quote) {
                if (c == '\\')
                    ++i;
                else if (c == (quote == 'A' ? '\'' : '"'))
                    quote = 0;
            } else if (c == '\\' || c == '^') {
                ++i; // an escaped character, in a shell's or cmd.exe's way
            } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '\'') {
                quote = 'A';
                ++i;
            } else if (c == '\'' || c == '"') {
                quote = c;
            }
        }
        const bool continued = quote || bare.ends_with('\\') || bare.ends_with('^');
        if (!continued) found.push_back(std::move(current)), current.clear();
        if (end == text.size()) break;
    }
    if (!trimmed(current).empty()) found.push_back(std::move(current));
    return found;
}

std::vector<std::string> CurlService::tokenize(std::string_view command)
{
    std::vector<std::string> tokens;
    std::string token;
    bool inToken = false; // a quoted empty argument is an argument too
    char quote = 0;
    bool escaped = false;
    // Inside single quotes a backslash is literal, as a shell reads it, except before a single quote that another
    // single quote later closes: 'it\'s' reads as it's, while 'C:\' ends with its backslash.
    std::size_t lastPlainQuote = 0; // the last single quote without a backslash before it; 0 for none
    for (std::size_t k = 1; k < command.size(); ++k)
        if (command[k] == '\'' && command[k - 1] != '\\') lastPlainQuote = k;
    const auto closedLater = [&](std::size_t from) { return lastPlainQuote >= from; };
    for (std::size_t i = 0; i < command.size();) {
        const std::size_t length = codePointLength(command, i);
        const std::string_view character = command.substr(i, length);
        i += length;
        if (escaped) {
            escaped = false;
            if (quote == 0 && (character == "\n" || character == "\r")) {
                // A line continuation: its line break is a token of its own, which no option takes, so the next
                // line's first word stays whole even when that line starts at column 0.
                if (character == "\r" && i < command.size() && command[i] == '\n') ++i;
                if (inToken) tokens.push_back(std::move(token));
                token.clear();
                inToken = false;
                tokens.emplace_back("\n");
                continue;
            }
            token += character;
            inToken = true;
        } else if (quote == '\'' && character == "\\") {
            if (i < command.size() && command[i] == '\'' && closedLater(i + 1))
                escaped = true;
            else
                token += '\\';
        } else if (character == "\\") {
            escaped = true;
        } else if (quote == 0) {
            if (character == "$" && i < command.size() && command[i] == '\'') {
                i = appendAnsiCQuoted(command, i + 1, token);
                inToken = true;
            } else if (character == "'" || character == "\"") {
                quote = character[0];
                inToken = true;
            } else if (isSpace(character)) {
                if (inToken) tokens.push_back(std::move(token));
                token.clear();
                inToken = false;
            } else {
                token += character;
                inToken = true;
            }
        } else if (character.size() == 1 && character[0] == quote) {
            quote = 0;
        } else {
            token += character;
        }
    }
    if (inToken) tokens.push_back(std::move(token));
    return tokens;
}

} // namespace velmora
