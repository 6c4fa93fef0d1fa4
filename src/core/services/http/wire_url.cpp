// Reading and rewriting a request's address with libcurl's own URL parser.
#include "core/services/http/wire_url.h"

#include "core/services/http/http_encoding.h"
#include "core/utilities/velmora_utils.h"

#include <QByteArray>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace velmora {

namespace {

// The URL with the query parameter `key` dropped, or its value replaced by `replacement`, however the URL encoded
// its name.
std::string rewriteQueryKey(const std::string& text, const std::string& key, const char* replacement)
{
    CURLU* url = curl_url();
    char* query = nullptr;
    char* result = nullptr;
    // This copy is the answer when libcurl cannot parse the text or finds no query in it: the text
    // then comes back unchanged.
    std::string out = text;
    if (curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_QUERY, &query, 0) == CURLUE_OK) {
        // With the key "api_key", the query "api_key=1&x=2&api%5Fkey=3" becomes "x=2" when
        // dropping and "api_key=***&x=2&api%5Fkey=***" when masking: every match is handled, and
        // the name keeps its spelling.
        std::string kept;
        for (const QByteArray& pair : QByteArray(query).split('&')) {
            QByteArray name = pair.left(pair.indexOf('=') < 0 ? pair.size() : pair.indexOf('='));
            // '+' turns into a space before the percent decoding, so that an encoded plus, "%2B",
            // still decodes to '+'. The replacement works on a copy because `name` is written back
            // as it was spelled.
            const bool matches =
                QByteArray::fromPercentEncoding(QByteArray(name).replace('+', ' ')).toStdString() == key;
            if (matches && !replacement) continue;
            if (!kept.empty()) kept += '&';
            kept += matches ? name.toStdString() + "=" + replacement : pair.toStdString();
        }
        // A null part removes the query altogether, so a URL whose one parameter was dropped does
        // not keep a bare "?".
        curl_url_set(url, CURLUPART_QUERY, kept.empty() ? nullptr : kept.c_str(), 0);
        if (curl_url_get(url, CURLUPART_URL, &result, 0) == CURLUE_OK) out = result;
    }
    curl_free(query);
    curl_free(result);
    curl_url_cleanup(url);
    return out;
}

} // namespace

namespace wire {

std::string shortened(const std::string& text)
{
    constexpr std::size_t kShown = 200;
    if (text.size() <= kShown) return toValidUtf8(text);
    // A cut inside the query could leave part of a key there, which no masking of whole values would catch.
    if (const std::size_t query = text.find('?'); query < kShown) return toValidUtf8(text.substr(0, query)) + "?…";
    // The cut counts bytes and can split a multi-byte character, so the repair to valid UTF-8 has
    // to come after it.
    return toValidUtf8(text.substr(0, kShown)) + "…";
}

WireUrl wireUrl(const HttpExchange& exchange)
{
    const std::string joined = http::appendQuery(exchange.url, exchange.query);
    // Checked before c_str() is handed to libcurl, which would stop at the NUL and accept a
    // shorter address than the one meant.
    if (joined.find('\0') != std::string::npos) return {.problem = "The URL contains a NUL character"};
    const std::string escaped = http::escapeForUri(joined);
    CURLU* url = curl_url();
    WireUrl result;
    const CURLUcode parsed = curl_url_set(url, CURLUPART_URL, escaped.c_str(), 0);
    char* scheme = nullptr;
    char* text = nullptr;
    if (parsed != CURLUE_OK) {
        result.problem = "The URL \"" + shortened(joined) + "\" cannot be used: " + curl_url_strerror(parsed);
    } else if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
               (lowerCase(scheme) != "http" && lowerCase(scheme) != "https")) {
        // Parsing also succeeds for other schemes libcurl knows, such as ftp, so the scheme needs
        // this test of its own. The messages quote the URL as it was before escaping.
        result.problem = "Only http and https URLs can be sent, not \"" + shortened(joined) + "\"";
    } else if (curl_url_get(url, CURLUPART_URL, &text, 0) != CURLUE_OK) {
        result.problem = "The URL \"" + shortened(joined) + "\" cannot be used";
    } else {
        result.url = text;
    }
    curl_free(scheme);
    curl_free(text);
    curl_url_cleanup(url);
    return result;
}

std::optional<Origin> originOf(const std::string& text)
{
    CURLU* url = curl_url();
    std::optional<Origin> origin;
    char* parts[3] = {};
    if (curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_SCHEME, &parts[0], 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &parts[1], 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_PORT, &parts[2], CURLU_DEFAULT_PORT) == CURLUE_OK)
        origin = Origin{lowerCase(parts[0]), lowerCase(parts[1]), parts[2]};
    // The chain above stops at its first failure; the parts it did not reach are still null, which
    // curl_free accepts.
    for (char* part : parts) curl_free(part);
    curl_url_cleanup(url);
    return origin;
}

std::string withoutQueryKey(const std::string& text, const std::string& key)
{
    return rewriteQueryKey(text, key, nullptr);
}

bool looksLikeCredential(const std::string& lowerCaseName)
{
    // A match anywhere in the name counts: "x-api-key" and "authorization" both do. The words are
    // lower case, so the caller has to lower the name first.
    return std::ranges::any_of(std::array<std::string_view, 4>{"token", "key", "secret", "auth"},
                               [&](std::string_view word) { return lowerCaseName.find(word) != std::string::npos; });
}

} // namespace wire

std::string maskQueryKey(const std::string& url, const std::string& key)
{
    return rewriteQueryKey(url, key, "***");
}

} // namespace velmora
