// The cURL command reader: a tokenizer and a walk over the options that describe a request.
#include "core/services/interchange/curl_service.h"

#include "core/errors.h"
#include "core/services/http/http_encoding.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <array>
#include <optional>
#include <set>

namespace velmora {
namespace {

constexpr const char* kImportedName = "Imported cURL Request";

// The white space of regular expressions' \s beyond ASCII, as UTF-8: no-break and other Unicode spaces.
constexpr std::array<std::string_view, 18> kUnicodeSpaces{
    "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
constexpr std::string_view kByteOrderMark = "\uFEFF";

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

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" is a space and "%XX" a byte; a "%" without two hex digits after it ("50%off") stays as written, and so does
// the whole text when its escapes do not spell UTF-8.
std::string decodeQueryComponent(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    if (utf8::isValid(decoded)) return decoded;
    std::string plain(text);
    std::replace(plain.begin(), plain.end(), '+', ' ');
    return plain;
}

// --data-urlencode: "name=value" sends name=encoded value, "=value" and "value" the encoded value; "name@file" stays
// as written, since nothing is ever read from disk.
std::string urlEncodedData(const std::string& content)
{
    const std::size_t equals = content.find('=');
    if (equals == std::string::npos) {
        if (content.find('@') != std::string::npos) return content;
        return QUrl::toPercentEncoding(QString::fromStdString(content)).toStdString();
    }
    const std::string value = QUrl::toPercentEncoding(QString::fromStdString(content.substr(equals + 1))).toStdString();
    return equals == 0 ? value : content.substr(0, equals) + "=" + value;
}

// Options of curl that take a value, beyond the ones read here: each consumes its value, so that a value such as
// the referrer's or the proxy's address is never taken for the URL.
bool takesValue(std::string_view option)
{
    static constexpr std::array<std::string_view, 56> kOptions{
        "-A", "--user-agent", "-b", "--cookie", "-c", "--cookie-jar", "-e", "--referer", "-x", "--proxy", "-U",
        "--proxy-user", "-o", "--output", "-w", "--write-out", "-m", "--max-time", "--connect-timeout", "-r", "--range",
        "-T", "--upload-file", "-K", "--config", "--cacert", "--capath", "-E", "--cert", "--key", "--cert-type",
        "--key-type", "--resolve", "--connect-to", "--retry", "--retry-delay", "--retry-max-time", "-y",
        "--speed-time", "-Y", "--speed-limit", "-z", "--time-cond", "--limit-rate", "--max-redirs", "--interface",
        "--dns-servers", "-F", "--form", "--form-string", "--data-urlencode", "--json", "--data-ascii", "-D",
        "--dump-header", "--trace"};
    return std::find(kOptions.begin(), kOptions.end(), option) != kOptions.end();
}

struct Credentials
{
    std::string username;
    std::string password;
};

Credentials splitCredentials(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {std::string(text), ""};
    return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::optional<Credentials> decodeBasic(std::string_view encoded)
{
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const std::string text = decoded.decoded.toStdString();
    if (!utf8::isValid(text)) return std::nullopt;
    return splitCredentials(text);
}

// A pasted header never legitimately holds these, and sending one would let it forge further headers.
void checkHeader(const std::string& name, const std::string& value)
{
    const std::string_view forbidden("\r\n\0", 3);
    if (name.find_first_of(forbidden) != std::string::npos || value.find_first_of(forbidden) != std::string::npos) {
        const std::string shown = name.size() > 60 ? name.substr(0, 60) + "…" : name;
        throw FormatError("The header \"" + toValidUtf8(shown) + "\" contains a line break or a NUL character");
    }
}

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
        case 'n': token += '\n'; break;
        case 't': token += '\t'; break;
        case 'r': token += '\r'; break;
        case 'a': token += '\a'; break;
        case 'b': token += '\b'; break;
        case 'e':
        case 'E': token += '\x1b'; break;
        case 'f': token += '\f'; break;
        case 'v': token += '\v'; break;
        case '\\': token += '\\'; break;
        case '\'': token += '\''; break;
        case '"': token += '"'; break;
        case '?': token += '?'; break;
        case 'x': {
            const std::uint32_t value = readDigits(text, i, 16, 2, count);
            if (count == 0) token += "\\x";
            else token += static_cast<char>(value);
            break;
        }
        case 'u':
        case 'U': {
            const std::uint32_t value = readDigits(text, i, 16, kind == 'u' ? 4 : 8, count);
            if (count == 0) token += std::string("\\") + kind;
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

// Why a recognised option is not carried into the request; options without an entry are simply not imported.
std::string_view whyIgnored(std::string_view option)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kReasons{{
        {"--compressed", "responses are always decoded"},
        {"-k", "certificates are always verified"},
        {"--insecure", "certificates are always verified"},
        {"-c", "cookies are not kept"},
        {"--cookie-jar", "cookies are not kept"},
        {"-L", "redirects are followed for GET and HEAD"},
        {"--location", "redirects are followed for GET and HEAD"},
        {"-x", "requests never go through a proxy"},
        {"--proxy", "requests never go through a proxy"},
        {"-o", "responses are shown, not saved"},
        {"--output", "responses are shown, not saved"},
        {"-O", "responses are shown, not saved"},
        {"-m", "the app's own timeouts apply"},
        {"--max-time", "the app's own timeouts apply"},
        {"--connect-timeout", "the app's own timeouts apply"},
        {"--retry", "requests are not retried"},
        {"-s", "output options do not apply"},
        {"--silent", "output options do not apply"},
        {"-v", "output options do not apply"},
        {"--verbose", "output options do not apply"},
        {"-S", "output options do not apply"},
        {"--show-error", "output options do not apply"},
        {"-i", "output options do not apply"},
        {"--include", "output options do not apply"},
        {"-f", "every status is shown as an answer"},
        {"--fail", "every status is shown as an answer"},
    }};
    for (const auto& [name, reason] : kReasons)
        if (name == option) return reason;
    return "not imported";
}

// curl's short options that take a value: in a group such as "-sXPOST" the rest of the group is the value.
bool shortTakesValue(char letter)
{
    return std::string_view("AbcCdDeEFHKmoPQrtTuUwxXyYz").find(letter) != std::string_view::npos;
}

// Short options without a value that a group may hold ("-sSL").
bool shortFlag(char letter)
{
    return std::string_view("0123456:#aBfgGIijJkLlnNOpqRsSvV").find(letter) != std::string_view::npos;
}

bool isFlagOption(std::string_view option)
{
    static constexpr std::array<std::string_view, 17> kFlags{"--compressed", "-k", "--insecure", "-L", "--location",
                                                            "-s", "--silent", "-S", "--show-error", "-v", "--verbose",
                                                            "-i", "--include", "-f", "--fail", "-O", "--remote-name"};
    return std::find(kFlags.begin(), kFlags.end(), option) != kFlags.end();
}

bool takesAnyValue(std::string_view option)
{
    if (option.size() == 2 && option[0] == '-' && option[1] != '-') return shortTakesValue(option[1]);
    static constexpr std::array<std::string_view, 18> kRead{"--request", "--header", "--data", "--data-raw", "--data-binary",
                                                           "--data-ascii", "--json", "--data-urlencode", "--form",
                                                           "--form-string", "--user", "--url", "--url-query",
                                                           "--oauth2-bearer", "--user-agent", "--referer", "--cookie",
                                                           "--upload-file"};
    return takesValue(option) || std::find(kRead.begin(), kRead.end(), option) != kRead.end();
}

// Shell operators that end the curl command: what follows is another program's ("| jq -r") or another command.
bool endsCommand(std::string_view token)
{
    static constexpr std::array<std::string_view, 12> kOperators{"|", "||", "&&", ";", "&", ">", ">>", "<", "2>", "2>&1", "|&", "1>"};
    return std::find(kOperators.begin(), kOperators.end(), token) != kOperators.end();
}

// Groups of short options written together ("-sSL", "-XPOST", "-d{...}", "-uuser:pw") as separate tokens, each
// value after its option; values themselves are never split.
std::vector<std::string> separatedOptions(const std::vector<std::string>& tokens)
{
    std::vector<std::string> separated;
    separated.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (i > 0 && endsCommand(token)) {
            separated.insert(separated.end(), tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.end());
            break;
        }
        if (takesAnyValue(token) && i + 1 < tokens.size()) {
            separated.push_back(token);
            separated.push_back(tokens[++i]);
            continue;
        }
        const bool group = token.size() > 2 && token[0] == '-' && token[1] != '-';
        if (!group || (!shortTakesValue(token[1]) && !shortFlag(token[1]))) {
            separated.push_back(token);
            continue;
        }
        std::vector<std::string> parts;
        bool understood = true;
        for (std::size_t k = 1; k < token.size(); ++k) {
            const char letter = token[k];
            if (shortTakesValue(letter)) {
                parts.push_back(std::string{'-', letter});
                if (k + 1 < token.size()) parts.push_back(token.substr(k + 1));
                else if (i + 1 < tokens.size()) parts.push_back(tokens[++i]);
                break;
            }
            if (!shortFlag(letter)) {
                understood = false;
                break;
            }
            parts.push_back(std::string{'-', letter});
        }
        if (understood) separated.insert(separated.end(), parts.begin(), parts.end());
        else separated.push_back(token);
    }
    return separated;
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
        if (next == '\n' || next == '\r') unescaped += ' ';
        else unescaped += next;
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
                if (slashes % 2 == 1) token += '"';
                else --i; // an even run: the quote is a quote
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

// A word that names a host, as a URL without a scheme starts: "example.test/x", "localhost:8080", "[::1]:80".
bool looksLikeHost(std::string_view token)
{
    if (token.empty() || !(std::isalnum(static_cast<unsigned char>(token[0])) || token[0] == '[')) return false;
    const std::string_view host = token.substr(0, token.find_first_of("/?#"));
    if (host.find_first_of(" \t=\"'") != std::string_view::npos) return false;
    return host.find('.') != std::string_view::npos || host.find(':') != std::string_view::npos || host == "localhost";
}

bool hasScheme(std::string_view token)
{
    return startsWithIgnoringCase(token, "http://") || startsWithIgnoringCase(token, "https://");
}

// The scheme in small letters, as a URL is read whatever the case of its scheme.
std::string withLowerScheme(std::string url)
{
    const std::size_t colon = url.find("://");
    for (std::size_t k = 0; k < colon; ++k) url[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(url[k])));
    return url;
}

// --url-query: "name=value" and "=value" are encoded like --data-urlencode, "+name=value" goes as written.
std::string urlQueryPart(const std::string& content)
{
    if (content.starts_with('+')) return content.substr(1);
    return urlEncodedData(content);
}

// What the walk over the options found.
struct Reading
{
    std::string method = "GET";
    bool methodGiven = false;
    bool dataInQuery = false; // -G
    bool head = false;        // -I
    bool json = false;        // --json
    bool digest = false;      // --digest, --ntlm, --negotiate: credentials that are never sent as Basic
    std::string url;
    bool urlHasScheme = false;
    std::optional<std::string> data;
    std::vector<std::string> urlQuery;
    std::optional<OrderedStringMap::Builder> form;
    OrderedStringMap::Builder headers;
    std::vector<std::string> cookies;
    RequestAuth auth;
    std::vector<std::string> ignored;
};

// An Authorization header of a kind the request models becomes its authentication, and leaves the headers.
RequestAuth authFromHeaders(OrderedStringMap& headerMap, RequestAuth given)
{
    const std::string* authorization = headerMap.find("Authorization");
    if (!authorization) return given;
    std::optional<RequestAuth> fromHeader;
    if (startsWithIgnoringCase(*authorization, "bearer ")) {
        fromHeader = RequestAuth{.type = AuthType::Bearer, .token = trimmed(authorization->substr(7))};
    } else if (startsWithIgnoringCase(*authorization, "basic ")) {
        if (const auto credentials = decodeBasic(trimmed(authorization->substr(6))))
            fromHeader = RequestAuth{.type = AuthType::Basic, .username = credentials->username, .password = credentials->password};
    }
    if (!fromHeader) return given;
    OrderedStringMap::Builder rest;
    for (const auto& [name, value] : headerMap)
        if (name != "Authorization") rest.set(name, value);
    headerMap = std::move(rest).build();
    return *fromHeader;
}

// Takes the query off the address into entries; a name given twice keeps every value, in order, written in the
// URL as the command has it.
OrderedStringMap splitQuery(std::string& address)
{
    const auto mark = address.find('?');
    if (mark == std::string::npos) return {};
    OrderedStringMap::Builder query;
    std::string_view rest = std::string_view(address).substr(mark + 1);
    std::set<std::string> names;
    bool repeated = false;
    while (true) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) {
            if (!pair.empty()) {
                repeated = repeated || !names.insert(decodeQueryComponent(pair)).second;
                query.set(decodeQueryComponent(pair), "");
            }
        } else if (equals != 0) {
            repeated = repeated || !names.insert(decodeQueryComponent(pair.substr(0, equals))).second;
            query.set(decodeQueryComponent(pair.substr(0, equals)), decodeQueryComponent(pair.substr(equals + 1)));
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    if (repeated) return {};
    address.resize(mark);
    return std::move(query).build();
}

void addData(Reading& reading, const std::string& piece)
{
    // Several data options are sent joined with "&", as curl does.
    reading.data = reading.data ? *reading.data + "&" + piece : piece;
    if (reading.method == "GET") reading.method = "POST";
}

void notCarried(Reading& reading, const std::string& what, std::string_view why)
{
    reading.ignored.push_back(what + ": " + std::string(why));
}

void setHeader(Reading& reading, std::string name, std::string value)
{
    checkHeader(name, value);
    reading.headers.set(std::move(name), std::move(value));
}

// -H and --header.
void readHeader(Reading& reading, const std::string& token, const std::string& header)
{
    if (header.starts_with('@')) {
        notCarried(reading, token + " " + header, "headers from a file are not read");
        return;
    }
    const std::size_t colon = header.find(':');
    // As curl reads them: "Name;" sends the header empty, "Name:" sends none (and takes away one curl adds
    // itself), and a bare name is no header.
    if (colon == std::string::npos) {
        const std::string bare = trimmed(header);
        if (bare.ends_with(';') && bare.size() > 1)
            setHeader(reading, trimmed(std::string_view(bare).substr(0, bare.size() - 1)), std::string());
        return;
    }
    std::string name = trimmed(std::string_view(header).substr(0, colon));
    std::string value = trimmed(std::string_view(header).substr(colon + 1));
    if (value.empty()) {
        const std::string lower = lowerCase(name);
        if (lower == "host" || lower == "user-agent" || lower == "accept" || lower == "content-type" || lower == "expect")
            notCarried(reading, token + " " + header, "taking away a header that sending adds itself is not carried");
        return;
    }
    setHeader(reading, std::move(name), std::move(value));
}

// The options that give a body: the data ones and the form ones. False for any other option.
bool readBody(Reading& reading, const std::string& token, const std::string& value)
{
    if (token == "-d" || token == "--data" || token == "--data-binary" || token == "--data-ascii" || token == "--json") {
        reading.json = reading.json || token == "--json";
        if (value.starts_with('@')) {
            // The body would be the file's content: nothing is ever read from disk.
            notCarried(reading, token + " " + value, "data from a file is not read");
            if (reading.method == "GET") reading.method = "POST";
            return true;
        }
        addData(reading, value);
    } else if (token == "--data-raw") {
        addData(reading, value); // "@" is not special here
    } else if (token == "--data-urlencode") {
        if (value.find('@') != std::string::npos && value.find('=') == std::string::npos) {
            notCarried(reading, token + " " + value, "data from a file is not read");
            return true;
        }
        addData(reading, urlEncodedData(value));
    } else if (token == "-F" || token == "--form" || token == "--form-string") {
        const std::size_t equals = value.find('=');
        const std::string fieldValue = equals == std::string::npos ? std::string() : value.substr(equals + 1);
        if (!reading.form) reading.form.emplace();
        if (reading.method == "GET") reading.method = "POST";
        if (token != "--form-string" && (fieldValue.starts_with('@') || fieldValue.starts_with('<'))) {
            notCarried(reading, token + " " + value, "files are not carried");
            return true;
        }
        reading.form->set(value.substr(0, equals), fieldValue);
    } else {
        return false;
    }
    return true;
}

Reading readOptions(const std::vector<std::string>& tokens)
{
    Reading reading;
    const auto notCarried = [&](const std::string& what, std::string_view why) { velmora::notCarried(reading, what, why); };
    const auto setHeader = [&](std::string name, std::string value) { velmora::setHeader(reading, std::move(name), std::move(value)); };
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (endsCommand(token)) {
            // What follows belongs to another program or command.
            if (token == "&&" || token == "||" || token == ";" || token == "&") {
                std::string rest;
                for (std::size_t k = i + 1; k < tokens.size() && rest.size() < 60; ++k)
                    if (tokens[k] != "\n") rest += (rest.empty() ? "" : " ") + tokens[k];
                if (!rest.empty()) notCarried(token + " " + rest, "a second command is ignored");
            }
            break;
        }
        const bool hasValue = i + 1 < tokens.size();
        if ((token == "-X" || token == "--request") && hasValue) {
            const std::string& name = tokens[++i];
            const std::string method = methodToken(name);
            if (method.empty()) {
                notCarried("-X " + name, "it is not an HTTP method");
            } else {
                reading.method = method;
                reading.methodGiven = true;
            }
        } else if ((token == "-H" || token == "--header") && hasValue) {
            readHeader(reading, token, tokens[++i]);
        } else if (hasValue && readBody(reading, token, tokens[i + 1])) {
            ++i;
        } else if ((token == "-T" || token == "--upload-file") && hasValue) {
            notCarried(token + " " + tokens[++i], "uploading a file is not carried");
        } else if (token == "-G" || token == "--get") {
            reading.dataInQuery = true;
        } else if (token == "-I" || token == "--head") {
            reading.head = true;
        } else if ((token == "-u" || token == "--user") && hasValue) {
            const Credentials credentials = splitCredentials(tokens[++i]);
            reading.auth = RequestAuth{.type = AuthType::Basic, .username = credentials.username, .password = credentials.password};
        } else if (token == "--digest" || token == "--ntlm" || token == "--negotiate" || token == "--anyauth") {
            reading.digest = true;
            notCarried(token, "this authentication is not supported; the credentials are not used");
        } else if (token == "--oauth2-bearer" && hasValue) {
            reading.auth = RequestAuth{.type = AuthType::Bearer, .token = tokens[++i]};
        } else if ((token == "-A" || token == "--user-agent") && hasValue) {
            setHeader("User-Agent", tokens[++i]);
        } else if ((token == "-e" || token == "--referer") && hasValue) {
            std::string referer = tokens[++i];
            if (referer.ends_with(";auto")) referer.resize(referer.size() - 5);
            if (!referer.empty()) setHeader("Referer", std::move(referer));
        } else if ((token == "-b" || token == "--cookie") && hasValue) {
            const std::string& cookies = tokens[++i];
            if (cookies.find('=') == std::string::npos) notCarried(token + " " + cookies, "cookies from a file are not read");
            else {
                checkHeader("Cookie", cookies); // they go out as one: a line break would forge more headers
                reading.cookies.push_back(cookies);
            }
        } else if (token == "--url" && hasValue) {
            reading.url = tokens[++i];
            reading.urlHasScheme = true;
        } else if (token == "--url-query" && hasValue) {
            const std::string& part = tokens[++i];
            // "@file" and "name@file" read a file: nothing is ever read from disk.
            if (part.find('@') != std::string::npos && (part.starts_with('@') || part.find('=') == std::string::npos ||
                                                        part.find('@') < part.find('=')))
                notCarried(token + " " + part, "a query from a file is not read");
            else reading.urlQuery.push_back(urlQueryPart(part));
        } else if (isFlagOption(token)) {
            notCarried(token, whyIgnored(token));
        } else if (takesAnyValue(token) && hasValue) {
            notCarried(token, whyIgnored(token));
            ++i;
        } else if (hasScheme(token)) {
            reading.url = withLowerScheme(token);
            reading.urlHasScheme = true;
        } else if (token.size() > 1 && token[0] == '-') {
            notCarried(token, whyIgnored(token));
        } else if (looksLikeHost(token)) {
            // curl takes such a word for a URL, assuming http://; the first one is the request's.
            if (reading.url.empty()) reading.url = "http://" + token;
            else notCarried(token, "only one URL is imported");
        } else if (token != "\n" && !token.empty()) {
            notCarried(token, "not imported");
        }
    }
    if (reading.digest && reading.auth.type == AuthType::Basic) reading.auth = RequestAuth{};
    return reading;
}

std::vector<std::string> commandTokens(std::string_view command)
{
    const std::vector<std::string> all = CurlService::commands(command);
    const std::string text = trimmed(all.empty() ? command : std::string_view(all.front()));
    const std::string_view bare = withoutPrompt(text);
    return separatedOptions(isCmdCommand(bare) ? tokenizeCmd(bare) : CurlService::tokenize(bare));
}

bool hasHeader(const OrderedStringMap& headers, std::string_view name)
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& entry) { return lowerCase(entry.first) == lowerCase(name); });
}

} // namespace

std::vector<std::string> CurlService::ignoredOptions(std::string_view command)
{
    const std::vector<std::string> tokens = commandTokens(command);
    if (tokens.empty()) return {};
    std::vector<std::string> ignored;
    try {
        ignored = readOptions(tokens).ignored;
    } catch (const FormatError&) {
        return {}; // the import itself says what is wrong
    }
    const std::vector<std::string> all = commands(command);
    for (std::size_t i = 1; i < all.size(); ++i) {
        std::string shown = trimmed(all[i]);
        if (const std::size_t line = shown.find('\n'); line != std::string::npos) shown = shown.substr(0, line) + " …";
        if (shown.size() > 80) shown = shown.substr(0, 80) + "…";
        ignored.push_back(shown + ": another command; import the file to bring in each");
    }
    return ignored;
}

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
                if (c == '\\') ++i;
                else if (c == (quote == 'A' ? '\'' : '"')) quote = 0;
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
            if (i < command.size() && command[i] == '\'' && closedLater(i + 1)) escaped = true;
            else token += '\\';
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

VelmoraRequest CurlService::parse(std::string_view command, std::string id)
{
    const std::vector<std::string> tokens = commandTokens(command);
    if (tokens.empty() || lowerCase(tokens.front()) != "curl") throw FormatError("Command must start with curl");
    Reading reading = readOptions(tokens);
    std::string url = reading.url;
    if (url.empty() || url == "http://") throw FormatError("No URL found in cURL command");
    std::string method = reading.method;
    std::optional<std::string> data = reading.data;
    if (!reading.urlQuery.empty()) {
        // --url-query goes before any fragment, after what the URL's query already holds.
        std::string joined;
        for (const std::string& part : reading.urlQuery) joined += (joined.empty() ? "" : "&") + part;
        const std::size_t hash = std::min(url.find('#'), url.size());
        const bool hasQuery = url.substr(0, hash).find('?') != std::string::npos;
        url.insert(hash, (hasQuery ? "&" : "?") + joined);
    }
    if (reading.dataInQuery && data) {
        // -G: the data becomes the query string, and the request a GET unless a method was named.
        const std::size_t hash = std::min(url.find('#'), url.size());
        url.insert(hash, (url.substr(0, hash).find('?') == std::string::npos ? "?" : "&") + *data);
        data.reset();
        if (!reading.methodGiven) method = "GET";
    }
    if (reading.head && !reading.methodGiven) method = "HEAD";

    OrderedStringMap headerMap = std::move(reading.headers).build();
    RequestAuth auth = authFromHeaders(headerMap, reading.auth);
    const auto addHeader = [&](const std::string& name, const std::string& value) {
        OrderedStringMap::Builder more;
        for (const auto& [existing, existingValue] : headerMap) more.set(existing, existingValue);
        more.set(name, value);
        headerMap = std::move(more).build();
    };
    if (!reading.cookies.empty() && !hasHeader(headerMap, "Cookie")) {
        std::string cookie;
        for (const std::string& part : reading.cookies) cookie += (cookie.empty() ? "" : "; ") + part;
        addHeader("Cookie", cookie);
    }

    if (!QUrl(QString::fromStdString(url), QUrl::TolerantMode).isValid())
        throw FormatError("Invalid URL: " + QUrl(QString::fromStdString(url)).errorString().toStdString());
    std::string address = url;
    std::string fragment;
    if (const auto hash = address.find('#'); hash != std::string::npos) {
        fragment = address.substr(hash);
        address.resize(hash);
    }
    OrderedStringMap query = splitQuery(address);

    std::optional<RequestBodyData> body;
    if (reading.form) {
        body = RequestBodyData{.type = RequestBodyType::FormData, .formData = std::move(*reading.form).build()};
    } else if (data) {
        // The bytes as written (a signed webhook body must stay byte-equal), JSON only where curl would label it so.
        std::optional<std::string> type;
        for (const auto& [name, value] : headerMap)
            if (lowerCase(name) == "content-type") type = value;
        const bool json = reading.json || (type && http::isJsonMediaType(*type));
        body = RequestBodyData{.type = json ? RequestBodyType::Json : RequestBodyType::RawText, .text = *data};
        // curl labels data it sends as a form unless told otherwise; the request says so, to send the same.
        if (!json && !type) addHeader("Content-Type", "application/x-www-form-urlencoded");
    }
    if (reading.json && !hasHeader(headerMap, "Accept")) addHeader("Accept", "application/json");
    return VelmoraRequest{
        .id = std::move(id),
        .name = kImportedName,
        .method = method,
        .url = address + fragment,
        .headers = std::move(headerMap),
        .query = std::move(query),
        .body = std::move(body),
        .auth = std::move(auth),
        .updatedAt = localTimestamp(),
    };
}

} // namespace velmora
