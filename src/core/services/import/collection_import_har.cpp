// HAR recordings: each recorded exchange becomes a request, without what the browser wrote itself.
#include "core/services/import/collection_import.h"

#include "core/errors.h"
#include "core/models/request_query.h"
#include "core/services/http/http_encoding.h"
#include "core/services/import/import_readers.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <QUrl>

#include <algorithm>
#include <set>

namespace velmora {

using namespace importing;

namespace {

// Headers the HTTP client writes itself, or that a recording holds but a request must not repeat.
bool isRecordedOnly(const std::string& lowerName)
{
    // The comparison is exact, so the caller must pass a lower-case name: "Host" would not match.
    // The leading colon catches HTTP/2 pseudo-headers such as ":authority", which are part of the
    // request line there and not real headers.
    return lowerName.empty() || lowerName[0] == ':' || lowerName == "content-length" || lowerName == "host" ||
           lowerName == "connection" || lowerName == "accept-encoding";
}

// A recorded body: its form fields where the type says form, else its text as recorded.
void readPostedBody(VelmoraRequest& request, const Json& posted, const std::string& place,
                    std::vector<std::string>& notCarried)
{
    // Media types are case-insensitive, so the type is lowered once here and the searches below
    // need only one spelling.
    const std::string type = lowerCase(textOr(posted, "mimeType"));
    const std::string text =
        posted.contains("text") && posted["text"].is_string() ? posted["text"].get<std::string>() : std::string();
    // An empty "params" array does not count as a form. Such a body falls through to the text
    // branch, and its recorded content-type header then stays.
    const bool hasParams = posted.contains("params") && posted["params"].is_array() && !posted["params"].empty();
    // A substring search is used because the type may carry parameters, as in
    // "multipart/form-data; boundary=abc", which an equality test would miss.
    if (hasParams && (type.find("x-www-form-urlencoded") != std::string::npos ||
                      type.find("multipart/form-data") != std::string::npos)) {
        const bool multipart = type.find("multipart/form-data") != std::string::npos;
        OrderedStringMap::Builder fields;
        for (const Json& param : posted["params"]) {
            if (!param.is_object()) continue;
            const std::string name = textOr(param, "name");
            if (param.contains("fileName"))
                notCarried.push_back(place + ": the file field " + name + " (" + textOr(param, "fileName") + ")");
            // A file field is reported above and still set here, so the form keeps its name even
            // though the file itself is not brought in.
            fields.set(name, textOr(param, "value"));
        }
        request.body = RequestBodyData{.type = multipart ? RequestBodyType::FormData : RequestBodyType::UrlEncoded,
                                       .formData = std::move(fields).build()};
        // The form's own type, with a multipart boundary that no longer holds, gives way to the body type's.
        OrderedStringMap::Builder kept;
        // This reads the headers already placed on the request, so the caller has to fill
        // request.headers before it calls this method.
        for (const auto& [name, value] : request.headers)
            if (lowerCase(name) != "content-type") kept.set(name, value);
        request.headers = std::move(kept).build();
    } else {
        // With no recorded type the text itself decides: {"a":1} decodes and becomes a Json body,
        // while text that does not decode becomes RawText. A stated type is taken at its word and
        // the text is not tried.
        const bool json = type.empty() ? tryDecodeJson(text).has_value() : http::isJsonMediaType(type);
        request.body = RequestBodyData{.type = json ? RequestBodyType::Json : RequestBodyType::RawText, .text = text};
    }
}

} // namespace

namespace importing {

bool isHar(const Json& document)
{
    // Each test guards the next, since looking up a missing key on a const Json is undefined. That
    // "entries" is an array is not checked here; readHar does that itself.
    return document.is_object() && document.contains("log") && document["log"].is_object() &&
           document["log"].contains("entries");
}

// The entries are handed over one at a time: a recording read from the compact tree is never copied whole.
CollectionImport readHarEntries(std::size_t count, const std::function<Json(std::size_t)>& entryAt,
                                const std::string& shownName, const std::string& collectionName, bool onlyXhr,
                                const NewId& newId)
{
    // Throwing ends the whole import, including requests already built, with a message such as
    // "shop.har: entry 3: "url" is not a text". The checks below rely on it not returning.
    const auto fail = [&](const std::string& where, const std::string& what) -> void {
        throw FormatError(shownName + ": " + where + ": " + what);
    };
    // Checked before the first entryAt call, so an oversized recording is refused without any
    // entry being fetched. A count equal to the limit still passes.
    if (count > kMaxHarEntries)
        throw FormatError(shownName + ": " + std::to_string(count) + " entries, more than the " +
                          std::to_string(kMaxHarEntries) + " a recording may bring in");
    CollectionImport imported;
    ImportedCollection collection{.name = collectionName};
    bool cookies = false;
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string where = "entry " + std::to_string(i + 1);
        const Json entry = entryAt(i);
        if (!entry.is_object() || !entry.contains("request") || !entry["request"].is_object())
            fail(where, "has no \"request\" object");
        // An entry whose "_resourceType" is missing or not a string is kept, because nothing shows
        // it is not XHR. Skipping happens before the url, method and cookie checks, so a skipped
        // entry neither fails on those nor raises the cookie notice.
        if (onlyXhr && entry.contains("_resourceType") && entry["_resourceType"].is_string()) {
            const std::string kind = entry["_resourceType"].get<std::string>();
            if (kind != "xhr" && kind != "fetch") {
                ++skipped;
                continue;
            }
        }
        // A reference into the local entry, valid only for this pass of the loop.
        const Json& recorded = entry["request"];
        if (!recorded.contains("url") || !recorded["url"].is_string()) fail(where, "\"url\" is not a text");
        if (!recorded.contains("method") || !recorded["method"].is_string()) fail(where, "\"method\" is not a text");
        VelmoraRequest request{.id = newId()};
        const std::string method = recorded["method"].get<std::string>();
        const std::string url = recorded["url"].get<std::string>();
        query::setUrlText(request, url);
        // A recording whose URL lost its query still lists it.
        if (url.find('?') == std::string::npos && recorded.contains("queryString") &&
            recorded["queryString"].is_array()) {
            // Runs only when the URL has no "?": for "/items?page=2" the list is ignored, as
            // setUrlText has already been given that query. Where decode yields nothing, the
            // recorded text is used unchanged.
            OrderedStringMap::Builder listed;
            for (const auto& [key, value] : request.query) listed.set(key, value);
            for (const Json& parameter : recorded["queryString"])
                if (parameter.is_object() && !textOr(parameter, "name").empty())
                    listed.set(query::decode(textOr(parameter, "name")).value_or(textOr(parameter, "name")),
                               query::decode(textOr(parameter, "value")).value_or(textOr(parameter, "value")));
            request.query = std::move(listed).build();
        }
        // Cookies are a browser's session: kept out of files meant for a repository, and named below.
        if (recorded.contains("cookies") && recorded["cookies"].is_array() && !recorded["cookies"].empty())
            cookies = true;
        // "GET /v1/items": the method and the path, as a recording is read.
        const QUrl parsed(QString::fromStdString(url));
        // The query is not part of the name, so "/v1/items?page=1" and "/v1/items?page=2" both
        // become "GET /v1/items"; names are therefore not unique. A URL without a path shows "/".
        request.name = method + " " + (parsed.path().isEmpty() ? std::string("/") : parsed.path().toStdString());
        // The name must be set first, because it is part of the label passed along with the
        // notCarried list.
        request.method = methodNamed(method, collectionName + " / " + request.name, imported.notCarried);
        OrderedStringMap::Builder headers;
        if (recorded.contains("headers") && recorded["headers"].is_array())
            for (const Json& header : recorded["headers"]) {
                // Unlike a malformed query or form parameter, which is passed over, a header
                // without a text name stops the import.
                if (!header.is_object() || !header.contains("name") || !header["name"].is_string())
                    fail(where, "a header has no name");
                const std::string name = header["name"].get<std::string>();
                const std::string lower = lowerCase(name);
                if (lower == "cookie") {
                    cookies = true;
                    continue;
                }
                if (isRecordedOnly(lower)) continue;
                headers.set(name, textOr(header, "value"));
            }
        request.headers = std::move(headers).build();
        // Comes after the headers are set, since a form body removes content-type from them.
        if (recorded.contains("postData") && recorded["postData"].is_object())
            readPostedBody(request, recorded["postData"], collectionName + " / " + request.name, imported.notCarried);
        collection.requests.push_back(std::move(request));
    }
    // One notice covers the whole recording, however many entries held cookies.
    if (cookies) imported.notCarried.push_back(collectionName + ": the cookies the browser sent");
    if (skipped > 0)
        imported.notCarried.push_back(collectionName + ": " + std::to_string(skipped) +
                                      " entries that were not XHR or fetch, left out as asked");
    // If every entry was skipped or there were none, no empty collection is added, but the notices
    // above are still returned.
    if (!collection.requests.empty()) imported.collections.push_back(std::move(collection));
    return imported;
}

} // namespace importing

CollectionImport readHar(const Json& document, const std::string& shownName, const std::string& collectionName,
                         bool onlyXhr, const NewId& newId)
{
    if (!isHar(document) || !document["log"]["entries"].is_array())
        throw FormatError(shownName + ": not a HAR recording");
    const Json& entries = document["log"]["entries"];
    // The lambda returns by value, so one entry is copied per call. It holds a reference to
    // entries, which is sound because readHarEntries finishes before this method returns.
    return readHarEntries(
        entries.size(), [&](std::size_t i) { return entries[i]; }, shownName, collectionName, onlyXhr, newId);
}

} // namespace velmora
