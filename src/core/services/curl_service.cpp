// The cURL command reader: a tokenizer and a walk over the options that describe a request.
#include "core/services/curl_service.h"

#include "core/errors.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <array>
#include <optional>

namespace velmora {
namespace {

// Turns a pasted curl command into a request, and separately lists recognised options that the
// import leaves out, with a reason for each. Both entry points trim the text and split it with the
// same tokenizer, so they see the same words. parse walks those words once, gathering method, URL,
// data, form fields, headers and credentials in locals, and settles what depends on several of
// them only after the walk: -G and -I, the Authorization header, the query and the body. It throws
// FormatError for a command without curl or a URL, whereas ignoredOptions does not check either.
// No state is held between calls.
constexpr const char* kImportedName = "Imported cURL Request";

// The white space of regular expressions' \s beyond ASCII, as UTF-8: no-break and other Unicode spaces.
constexpr std::array<std::string_view, 18> kUnicodeSpaces{
    "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
// Counted as space so that a mark in front of pasted text is trimmed away; otherwise the first
// token would not equal "curl".
constexpr std::string_view kByteOrderMark = "\uFEFF";

// Bytes of the code point that starts at `i` (a malformed byte counts alone).
std::size_t codePointLength(std::string_view text, std::size_t i)
{
    // `i` must lie inside the text. The result is at least 1, so loops that advance by it always
    // move on.
    const auto lead = static_cast<unsigned char>(text[i]);
    // 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4; a stray continuation byte, 0x80 to 0xBF, falls
    // through to 1.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text counts as one byte, which also keeps the loop
    // below from reading past the end.
    if (i + length > text.size()) length = 1;
    // Each following byte must have the form 10xxxxxx. Without this test a broken lead byte would
    // swallow a quote or space that comes after it.
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return length;
}

// Expects exactly one code point, as codePointLength cuts it; two spaces together would not match.
bool isSpace(std::string_view character)
{
    if (character.size() == 1) return std::string_view(" \t\n\v\f\r").find(character[0]) != std::string_view::npos;
    if (character == kByteOrderMark) return true;
    for (const auto space : kUnicodeSpaces)
        if (character == space) return true;
    return false;
}

// Works by code point because some spaces take several bytes: U+00A0 is C2 A0, and removing only
// one of them would leave broken UTF-8. Text made up of spaces gives an empty string.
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
        // Steps back over continuation bytes to the lead byte. For a trailing U+00A0, `begin`
        // moves from A0 to C2 and both bytes are dropped together.
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        if (!isSpace(text.substr(begin, end - begin))) break;
        end = begin;
    }
    return std::string(text.substr(start, end - start));
}

// `prefix` must be given in lower case, since only the text is lowered before comparing.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && lowerCase(text.substr(0, prefix.size())) == prefix;
}

// Returns 0 to 15, or -1 for a character that is no hex digit; callers test the sign before using
// the value.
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
            // Yields a byte, not a character: "%C3%A9" gives C3 and A9, which spell "é" only
            // together. That is why UTF-8 is checked once, after the loop.
            decoded += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    if (utf8::isValid(decoded)) return decoded;
    // The fallback keeps the escapes but still turns "+" into a space: "a+%FF" gives "a %FF",
    // because FF alone is not UTF-8.
    std::string plain(text);
    std::replace(plain.begin(), plain.end(), '+', ' ');
    return plain;
}

// --data-urlencode: "name=value" sends name=encoded value, "=value" and "value" the encoded value; "name@file" stays
// as written, since nothing is ever read from disk.
std::string urlEncodedData(const std::string& content)
{
    // Only the first "=" divides name from value, so "q=a=b" gives "q=a%3Db". The name is passed
    // on unencoded.
    const std::size_t equals = content.find('=');
    if (equals == std::string::npos) {
        // "@" matters only when there is no "=": "to=a@b" is an ordinary value and gives
        // "to=a%40b".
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
    // Some entries, such as --json and -F, are read by parse in branches that come before its call
    // here, and ignoredOptions excludes them by name. Giving parse a branch for another listed
    // option means excluding it there too, or it would be both imported and reported as ignored.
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

// Splits at the first colon, so a password may contain colons: "user:a:b" gives "user" and "a:b".
// Without a colon the password is empty.
Credentials splitCredentials(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {std::string(text), ""};
    return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::optional<Credentials> decodeBasic(std::string_view encoded)
{
    // Strict decoding fails on a character outside the alphabet instead of skipping it. The caller
    // then leaves the header as it is rather than storing garbled credentials.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const std::string text = decoded.decoded.toStdString();
    // The bytes become text fields of the request, so credentials in another encoding are refused
    // here and also stay in the header.
    if (!utf8::isValid(text)) return std::nullopt;
    return splitCredentials(text);
}

// A pasted header never legitimately holds these, and sending one would let it forge further headers.
void checkHeader(const std::string& name, const std::string& value)
{
    // The length is given because the literal contains a NUL, where a view built from the pointer
    // alone would end.
    const std::string_view forbidden("\r\n\0", 3);
    if (name.find_first_of(forbidden) != std::string::npos || value.find_first_of(forbidden) != std::string::npos) {
        // The cut is by bytes and may split a character, hence toValidUtf8 around the shortened
        // name.
        const std::string shown = name.size() > 60 ? name.substr(0, 60) + "…" : name;
        throw FormatError("The header \"" + toValidUtf8(shown) + "\" contains a line break or a NUL character");
    }
}

// Reads up to `maximum` digits of the base at `i`; returns the value and moves `i` past them.
std::uint32_t readDigits(std::string_view text, std::size_t& i, int base, int maximum, int& count)
{
    // `count` tells "no digits" apart from a value of zero. Callers ask for at most eight hex
    // digits, which exactly fill 32 bits, so the value cannot overflow.
    std::uint32_t value = 0;
    for (count = 0; count < maximum && i < text.size(); ++count, ++i) {
        const int digit = hexDigit(text[i]);
        // hexDigit knows digits up to 15, so the base test is what stops an octal escape at "8".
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
        // A backslash that is the last character has nothing to escape and is kept as text.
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
            // At most two digits are read, so \x41B gives "A" followed by "B". The result is a
            // single byte, and a character such as "é" takes two escapes, \xC3\xA9.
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
                // The first digit was already consumed as `kind`, so step back and let readDigits
                // count it. \101 gives 64 + 1 = 65, "A"; \777 gives 511, which the mask reduces to
                // 255.
                --i;
                token += static_cast<char>(readDigits(text, i, 8, 3, count) & 0xFF);
            } else {
                token += '\\';
                token += kind; // an unknown escape stays as written, backslash included
            }
        }
    }
    // Without a closing quote the rest of the text belongs to the token, and returning its end
    // stops the tokenizer's loop.
    return i;
}

// Why a recognised option is not carried into the request; options without an entry are simply not imported.
std::string_view whyIgnored(std::string_view option)
{
    // Names are compared exactly, so the short and long forms of an option each need a row. The
    // views refer to string literals, so a returned reason stays valid after the call.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kReasons{{
        {"--compressed", "responses are always decoded"},
        {"-k", "certificates are always verified"},
        {"--insecure", "certificates are always verified"},
        {"-b", "cookies are not imported"},
        {"--cookie", "cookies are not imported"},
        {"-c", "cookies are not kept"},
        {"--cookie-jar", "cookies are not kept"},
        {"-L", "redirects are followed for GET and HEAD"},
        {"--location", "redirects are followed for GET and HEAD"},
        {"-x", "requests never go through a proxy"},
        {"--proxy", "requests never go through a proxy"},
        {"-o", "responses are shown, not saved"},
        {"--output", "responses are shown, not saved"},
        {"-m", "the app's own timeouts apply"},
        {"--max-time", "the app's own timeouts apply"},
        {"--connect-timeout", "the app's own timeouts apply"},
        {"--retry", "requests are not retried"},
        {"-A", "the app sends its own user agent"},
        {"--user-agent", "the app sends its own user agent"},
        {"-e", "the referrer is not imported"},
        {"--referer", "the referrer is not imported"},
        {"-s", "output options do not apply"},
        {"--silent", "output options do not apply"},
        {"-v", "output options do not apply"},
        {"--verbose", "output options do not apply"},
        {"-S", "output options do not apply"},
        {"--show-error", "output options do not apply"},
        {"-i", "output options do not apply"},
        {"--include", "output options do not apply"},
        {"-f", "every status is shown as an answer"},
    }};
    for (const auto& [name, reason] : kReasons)
        if (name == option) return reason;
    // Reached by options such as --cacert, which takesValue lists but the table above does not
    // explain.
    return "not imported";
}

bool isFlagOption(std::string_view option)
{
    // These stand alone, without a value. An option listed both here and in takesValue would be
    // treated as a flag by ignoredOptions, which would then read its value as the next option.
    static constexpr std::array<std::string_view, 14> kFlags{"--compressed", "-k", "--insecure", "-L", "--location",
                                                            "-s", "--silent", "-S", "--show-error", "-v", "--verbose",
                                                            "-i", "--include", "-f"};
    return std::find(kFlags.begin(), kFlags.end(), option) != kFlags.end();
}

} // namespace

// Lists options in the order of the command, and one given twice appears twice. An incomplete
// command does not fail; an option at the very end that lacks its value is just not listed.
std::vector<std::string> CurlService::ignoredOptions(std::string_view command)
{
    std::vector<std::string> ignored;
    const std::vector<std::string> tokens = tokenize(trimmed(command));
    // Starts after the command name; with no tokens the loop does not run.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (isFlagOption(token)) {
            ignored.push_back(token + ": " + std::string(whyIgnored(token)));
        } else if (takesValue(token) && i + 1 < tokens.size() && token != "--json" && token != "--data-urlencode" &&
                   token != "-F" && token != "--form" && token != "--form-string" && token != "--data-ascii") {
            ignored.push_back(token + ": " + std::string(whyIgnored(token)));
            // Skips the value, so in "-o -s" the "-s" is taken as a file name and not reported as
            // a flag.
            ++i;
        } else if (token.size() > 2 && token[0] == '-' && token[1] != '-' &&
                   std::all_of(token.begin() + 1, token.end(),
                               [](char flag) { return isFlagOption(std::string{'-', flag}); })) {
            // "-sSL" is reported as -s, -S and -L. The group counts only if each letter is a known
            // flag, so one containing another letter is not listed.
            for (const char flag : token.substr(1)) { // grouped short flags, as in -sSL
                const std::string single{'-', flag};
                ignored.push_back(single + ": " + std::string(whyIgnored(single)));
            }
        }
    }
    return ignored;
}

// `quote` is 0 outside quotes and otherwise the character that opened them. Quote characters are
// dropped and neighbouring pieces join, so 'a'"b"c is the one token abc.
std::vector<std::string> CurlService::tokenize(std::string_view command)
{
    std::vector<std::string> tokens;
    std::string token;
    char quote = 0;
    bool escaped = false;
    // There is no increment here because the step varies: one code point at a time, or a whole
    // $'…' string at once.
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
                if (!token.empty()) tokens.push_back(std::move(token));
                token.clear();
                tokens.emplace_back("\n");
                continue;
            }
            token += character;
        } else if (character == "\\") {
            escaped = true;
        } else if (quote == 0) {
            if (character == "$" && i < command.size() && command[i] == '\'') {
                // Only outside quotes does $' open such a string; within double quotes both
                // characters are plain text. `i` stands on the quote, so decoding starts one
                // further on.
                i = appendAnsiCQuoted(command, i + 1, token);
            } else if (character == "'" || character == "\"") {
                quote = character[0];
            } else if (isSpace(character)) {
                // The test keeps a run of several spaces from producing empty tokens. The clear()
                // afterwards is needed because a moved-from string has no specified content.
                if (!token.empty()) tokens.push_back(std::move(token));
                token.clear();
            } else {
                token += character;
            }
        } else if (character.size() == 1 && character[0] == quote) {
            // Only the character that opened the quotes closes them, so "it's" in double quotes
            // keeps its apostrophe.
            quote = 0;
        } else {
            token += character;
        }
    }
    // The last word has no space after it to end it. Text after a quote that was not closed is
    // kept here too.
    if (!token.empty()) tokens.push_back(std::move(token));
    return tokens;
}

// Options may come in any order, so the walk only records them, and decisions that need several of
// them wait until it ends. Throws FormatError when the command name or URL is missing, a header
// holds a forbidden character or the URL is invalid.
VelmoraRequest CurlService::parse(std::string_view command, std::string id)
{
    const std::vector<std::string> tokens = tokenize(trimmed(command));
    // The emptiness test must come first, as front() on an empty vector is undefined. The name is
    // compared without regard to case, so "CURL" passes.
    if (tokens.empty() || lowerCase(tokens.front()) != "curl") throw FormatError("Command must start with curl");

    HttpMethod method = HttpMethod::Get;
    // Tells a method named with -X from one implied by a data option. Both -G and -I override only
    // an implied one, so "-X PUT -I" stays PUT.
    bool methodGiven = false;
    bool dataInQuery = false; // -G
    bool head = false;        // -I
    std::string url;
    std::optional<std::string> data;
    // Stays empty until the first form field, so its presence alone later decides whether the body
    // is a form.
    std::optional<OrderedStringMap::Builder> form;
    // "-d a=1 -d b=2" becomes "a=1&b=2". --json and --data-urlencode add to the same text.
    const auto addData = [&](const std::string& piece) {
        // Several data options are sent joined with "&", as curl does.
        data = data ? *data + "&" + piece : piece;
    };
    OrderedStringMap::Builder headers;
    RequestAuth auth;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        // An option that needs a value but ends the command matches none of the branches below and
        // is passed over.
        const bool hasValue = i + 1 < tokens.size();
        if ((token == "-X" || token == "--request") && hasValue) {
            method = EnumLabels::parse(tokens[++i]);
            methodGiven = true;
        } else if ((token == "-H" || token == "--header") && hasValue) {
            const std::string& header = tokens[++i];
            const std::size_t colon = header.find(':');
            // Without a colon, `colon` is npos and the whole text becomes the name, with an empty
            // value.
            std::string name = trimmed(std::string_view(header).substr(0, colon));
            std::string value = colon == std::string::npos ? std::string() : trimmed(std::string_view(header).substr(colon + 1));
            // Runs after trimming, so a line break at either end has already gone and only one
            // inside the name or value is refused.
            checkHeader(name, value);
            headers.set(std::move(name), std::move(value));
        } else if ((token == "-d" || token == "--data" || token == "--data-raw" || token == "--data-binary" ||
                    token == "--data-ascii") && hasValue) {
            addData(tokens[++i]); // "@file" stays text: nothing is ever read from disk
            if (method == HttpMethod::Get) method = HttpMethod::Post;
        } else if (token == "--json" && hasValue) {
            // The body is JSON when it parses, and a JSON body is labelled "application/json" when sent.
            addData(tokens[++i]);
            if (method == HttpMethod::Get) method = HttpMethod::Post;
        } else if (token == "--data-urlencode" && hasValue) {
            // Each piece is encoded before it is joined, so an "&" within a value becomes %26 and
            // cannot be mistaken for the separator.
            addData(urlEncodedData(tokens[++i]));
            if (method == HttpMethod::Get) method = HttpMethod::Post;
        } else if ((token == "-F" || token == "--form" || token == "--form-string") && hasValue) {
            const std::string& field = tokens[++i];
            const std::size_t equals = field.find('=');
            if (!form) form.emplace();
            // A value "@file" or "<file" stays text: nothing is ever read from disk.
            form->set(field.substr(0, equals), equals == std::string::npos ? std::string() : field.substr(equals + 1));
            if (method == HttpMethod::Get) method = HttpMethod::Post;
        } else if (token == "-G" || token == "--get") {
            dataInQuery = true;
        } else if (token == "-I" || token == "--head") {
            head = true;
        } else if ((token == "-u" || token == "--user") && hasValue) {
            const Credentials credentials = splitCredentials(tokens[++i]);
            // Replaces what an earlier -u gave. An Authorization header that can be read replaces
            // this in turn, after the loop.
            auth = RequestAuth{.type = AuthType::Basic, .username = credentials.username, .password = credentials.password};
        } else if (token == "--url" && hasValue) {
            url = tokens[++i];
        } else if (takesValue(token) && hasValue) {
            // Steps over the value, so a proxy or referrer address does not reach the URL test
            // below.
            ++i;
        } else if (token.starts_with("http://") || token.starts_with("https://")) {
            // A bare word counts as the URL only with one of these two schemes, while --url
            // accepts other text. When several are given, the last one wins.
            url = token;
        }
    }
    if (url.empty()) throw FormatError("No URL found in cURL command");
    // -G without data changes nothing here.
    if (dataInQuery && data) {
        // -G: the data becomes the query string, and the request a GET unless a method was named.
        url += (url.find('?') == std::string::npos ? "?" : "&") + *data;
        // The data now lives in the URL, and leaving it set would send it a second time as the
        // body.
        data.reset();
        // Undoes the POST that the data option implied during the walk.
        if (!methodGiven) method = HttpMethod::Get;
    }
    // Comes after the -G step, so with both -G and -I the request is a HEAD, and likewise when -d
    // implied a POST.
    if (head && !methodGiven) method = HttpMethod::Head;

    OrderedStringMap headerMap = std::move(headers).build();
    if (const std::string* authorization = headerMap.find("Authorization")) {
        // Stays empty for other schemes, such as Digest, and for Basic credentials that cannot be
        // decoded; the header then remains and the auth from -u is untouched.
        std::optional<RequestAuth> fromHeader;
        if (startsWithIgnoringCase(*authorization, "bearer ")) {
            // 7 is the length of "bearer ", as 6 is that of "basic " below.
            fromHeader = RequestAuth{.type = AuthType::Bearer, .token = trimmed(authorization->substr(7))};
        } else if (startsWithIgnoringCase(*authorization, "basic ")) {
            if (const auto credentials = decodeBasic(trimmed(authorization->substr(6))))
                fromHeader = RequestAuth{.type = AuthType::Basic, .username = credentials->username,
                                         .password = credentials->password};
        }
        if (fromHeader) {
            auth = *fromHeader;
            // The map is rebuilt without the header, so the credentials are held in the auth alone
            // and not in two places that could come to differ.
            OrderedStringMap::Builder rest;
            for (const auto& [name, value] : headerMap)
                if (name != "Authorization") rest.set(name, value);
            headerMap = std::move(rest).build();
        }
    }

    // Checks the URL while it is still whole, with any -G data added, before the fragment and
    // query are cut off.
    if (!QUrl(QString::fromStdString(url), QUrl::TolerantMode).isValid())
        throw FormatError("Invalid URL: " + QUrl(QString::fromStdString(url)).errorString().toStdString());
    std::string address = url;
    std::string fragment;
    // The fragment goes first because a "?" after "#" belongs to it: "/a#b?c" has no query.
    if (const auto hash = address.find('#'); hash != std::string::npos) {
        fragment = address.substr(hash);
        address.resize(hash);
    }
    OrderedStringMap::Builder query;
    if (const auto mark = address.find('?'); mark != std::string::npos) {
        std::string_view rest = std::string_view(address).substr(mark + 1);
        while (true) {
            // At the last pair `amp` is npos, and substr then takes all that remains.
            const std::size_t amp = rest.find('&');
            const std::string_view pair = rest.substr(0, amp);
            const std::size_t equals = pair.find('=');
            // "a=1&&b&=x" gives a with "1" and b with an empty value; the empty pair and the one
            // without a name are dropped.
            if (equals == std::string_view::npos) {
                if (!pair.empty()) query.set(decodeQueryComponent(pair), "");
            } else if (equals != 0) {
                // Splitting comes before decoding, so an escaped separator stays in its value:
                // "q=a%26b" gives q the value "a&b".
                query.set(decodeQueryComponent(pair.substr(0, equals)), decodeQueryComponent(pair.substr(equals + 1)));
            }
            if (amp == std::string_view::npos) break;
            rest.remove_prefix(amp + 1);
        }
        // Cut only now, since `rest` is a view into `address` and the loop above was still reading
        // it.
        address.resize(mark);
    }

    std::optional<RequestBodyData> body;
    // Form fields take precedence: when -F and -d are both given, the data text is not used.
    if (form) {
        body = RequestBodyData{.type = RequestBodyType::FormData, .formData = std::move(*form).build()};
    } else if (data) {
        // The content decides, not the option: {"a":1} given with -d becomes a JSON body, while
        // a=1 given with --json becomes raw text.
        if (tryDecodeJson(*data)) body = RequestBodyData{.type = RequestBodyType::Json, .text = normalizeJson(*data)};
        else body = RequestBodyData{.type = RequestBodyType::RawText, .text = *data};
    }
    // The fragment goes back on after the query has been taken out: "/p?x=1#top" gives the URL
    // "/p#top" and the query x with "1".
    return VelmoraRequest{
        .id = std::move(id),
        .name = kImportedName,
        .method = method,
        .url = address + fragment,
        .headers = std::move(headerMap),
        .query = std::move(query).build(),
        .body = std::move(body),
        .auth = std::move(auth),
        .updatedAt = localTimestamp(),
    };
}

} // namespace velmora
