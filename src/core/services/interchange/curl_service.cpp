// The cURL command reader: a tokenizer and a walk over the options that describe a request.
#include "core/services/interchange/curl_service.h"
#include "core/services/interchange/curl_options.h"
#include "core/services/interchange/curl_words.h"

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

using namespace curlwords;
using namespace curloptions;

namespace {

constexpr const char* kImportedName = "Imported cURL Request";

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

// A word that names a host, as a URL without a scheme starts: "example.test/x", "localhost:8080", "[::1]:80".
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
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())), QByteArray::AbortOnBase64DecodingErrors);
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
    for (std::size_t k = 0; k < colon; ++k)
        url[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(url[k])));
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
            fromHeader = RequestAuth{
                .type = AuthType::Basic, .username = credentials->username, .password = credentials->password};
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
        if (lower == "host" || lower == "user-agent" || lower == "accept" || lower == "content-type" ||
            lower == "expect")
            notCarried(reading, token + " " + header, "taking away a header that sending adds itself is not carried");
        return;
    }
    setHeader(reading, std::move(name), std::move(value));
}

// The options that give a body: the data ones and the form ones. False for any other option.
bool readBody(Reading& reading, const std::string& token, const std::string& value)
{
    if (token == "-d" || token == "--data" || token == "--data-binary" || token == "--data-ascii" ||
        token == "--json") {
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
    const auto notCarried = [&](const std::string& what, std::string_view why) {
        velmora::notCarried(reading, what, why);
    };
    const auto setHeader = [&](std::string name, std::string value) {
        velmora::setHeader(reading, std::move(name), std::move(value));
    };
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
            reading.auth = RequestAuth{
                .type = AuthType::Basic, .username = credentials.username, .password = credentials.password};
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
            if (cookies.find('=') == std::string::npos)
                notCarried(token + " " + cookies, "cookies from a file are not read");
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
            if (part.find('@') != std::string::npos &&
                (part.starts_with('@') || part.find('=') == std::string::npos || part.find('@') < part.find('=')))
                notCarried(token + " " + part, "a query from a file is not read");
            else
                reading.urlQuery.push_back(urlQueryPart(part));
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
            if (reading.url.empty())
                reading.url = "http://" + token;
            else
                notCarried(token, "only one URL is imported");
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
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& entry) { return lowerCase(entry.first) == lowerCase(name); });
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
