// Wire encoding of prepared requests.
#include "core/services/http/http_encoding.h"

#include "core/utilities/velmora_utils.h"

#include <QByteArray>

#include <algorithm>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace velmora::http {
namespace {

// The length is passed along, so a view without a terminating NUL, or with NULs inside, is copied
// whole.
QByteArray bytesOf(std::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::string encodeQueryComponent(std::string_view text)
{
    // Qt writes a literal "%" as "%25", so each "%20" found here stands for a space: "a+b c"
    // becomes "a%2Bb+c".
    return bytesOf(text).toPercentEncoding().replace("%20", "+").toStdString();
}

std::string appendQuery(const std::string& url, const OrderedStringMap& query)
{
    if (query.empty()) return url;
    // Before a fragment: after it, the query would never reach the server.
    const std::size_t hash = std::min(url.find('#'), url.size());
    // Without a "#", `hash` is the URL's length and the tail below is empty. A "?" inside the
    // fragment doesn't count as a query: "/p?a=1#top" with b=2 gives "/p?a=1&b=2#top", while
    // "/p#x?y" gives "/p?b=2#x?y".
    const bool hasQuery = url.find('?') < hash;
    return url.substr(0, hash) + (hasQuery ? '&' : '?') + formUrlEncodeFields(query) + url.substr(hash);
}

// Works byte by byte, so each byte of a multi-byte character gets its own escape. The output holds
// allowed characters only, hence a second pass changes nothing.
std::string escapeForUri(std::string_view url)
{
    // Everything a URI may hold stays: unreserved and reserved characters, and the "%" of existing escapes.
    static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (const char c : url) {
        // Unsigned, because a negative char shifted right would index before kHex. The byte 0xC3
        // gives 12 and 3, thus "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alphanumeric || kAllowed.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

HeaderList mergeHeaders(const OrderedStringMap& headers)
{
    HeaderList merged;
    std::unordered_map<std::string, std::size_t> positions;
    for (const auto& [name, value] : headers) {
        // merged.size() is the index the entry will get if the name is new; for a known name
        // try_emplace keeps the stored index. "Accept: a", "X: 1", "accept: b" end as "accept: b",
        // "X: 1", the later spelling included.
        const auto [it, inserted] = positions.try_emplace(lowerCase(name), merged.size());
        if (inserted)
            merged.emplace_back(name, value);
        else
            merged[it->second] = {name, value};
    }
    return merged;
}

void addJsonContentType(OrderedStringMap& headers)
{
    addContentType(headers, "application/json");
}

void addContentType(OrderedStringMap& headers, const std::string& type)
{
    // The user's own Content-Type, in whatever letter case, stays: headers are merged without regard to case.
    const bool given = std::any_of(headers.begin(), headers.end(),
                                   [](const auto& entry) { return lowerCase(entry.first) == "content-type"; });
    if (!given) headers.set("Content-Type", type);
}

std::string formUrlEncodeFields(const OrderedStringMap& fields)
{
    std::string text;
    for (const auto& [name, value] : fields) {
        // Even a pair with empty name and value writes "=", so empty text means no pair has been
        // written yet.
        if (!text.empty()) text += '&';
        text += encodeQueryComponent(name) + '=' + encodeQueryComponent(value);
    }
    return text;
}

std::optional<std::string> headerProblem(const HeaderList& headers)
{
    for (const auto& [name, value] : headers) {
        // The cut counts bytes and may split a multi-byte character, so toValidUtf8 comes after
        // it.
        const std::string shown = toValidUtf8(name.size() > 60 ? name.substr(0, 60) + "…" : name);
        if (name.empty()) return "A header has an empty name";
        // Only what could change the message's framing is refused; anything else, an unresolved {{name}}
        // included, is sent as written.
        if (name.find_first_of(std::string_view(":\r\n\0 \t", 6)) != std::string::npos)
            return "The header name \"" + shown + "\" contains a character that is not allowed in header names";
        // The explicit count keeps the NUL in the set; a plain literal would end there. The
        // message names the header but leaves out its value.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return "The value of the header \"" + shown + "\" contains a line break or a NUL character";
    }
    return std::nullopt;
}

std::optional<std::string> findHeader(const HeaderList& headers, std::string_view name)
{
    const std::string lowered = lowerCase(name);
    // The first match wins and is returned as a copy; a header with an empty value gives an empty
    // string, not nullopt.
    for (const auto& [key, value] : headers)
        if (lowerCase(key) == lowered) return value;
    return std::nullopt;
}

bool isJsonMediaType(std::string_view contentType)
{
    // Without ";" find gives npos and substr takes everything. Blanks are trimmed after the cut,
    // since "text/json ; charset=utf-8" leaves one at the end.
    std::string type = lowerCase(contentType.substr(0, contentType.find(';')));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.erase(type.begin());
    // The slash is required, so "application/problem+json" passes and a bare "+json" does not.
    return type == "application/json" || type == "text/json" ||
           (type.find('/') != std::string::npos && type.ends_with("+json"));
}

std::string base64(std::string_view bytes)
{
    return bytesOf(bytes).toBase64().toStdString();
}

} // namespace velmora::http
