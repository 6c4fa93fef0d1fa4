// Collections are grouped by the path in their names and written as nested folders; each request keeps its
// switched-off rows as Postman's disabled ones, so importing the export gives the same requests back.
#include "core/services/interchange/collection_export.h"

#include "core/models/effective_request.h"

#include "core/models/request_query.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>

namespace velmora {
namespace {

constexpr const char* kSchema = "https://schema.getpostman.com/json/collection/v2.1.0/collection.json";
constexpr std::string_view kSeparator = " / ";

Json rows(const OrderedStringMap& on, const OrderedStringMap& off)
{
    Json list = Json::array();
    for (const auto& [key, value] : on) list.push_back({{"key", key}, {"value", value}});
    for (const auto& [key, value] : off) list.push_back({{"key", key}, {"value", value}, {"disabled", true}});
    return list;
}

Json pairs(std::initializer_list<std::pair<const char*, std::string>> values)
{
    Json list = Json::array();
    for (const auto& [key, value] : values) list.push_back({{"key", key}, {"value", value}, {"type", "string"}});
    return list;
}

std::optional<Json> authOf(const RequestAuth& auth)
{
    switch (auth.type) {
    case AuthType::None:
    case AuthType::Inherit: // resolved before it gets here; one left over passes nothing on
        return std::nullopt;
    case AuthType::Bearer:
        return Json{{"type", "bearer"}, {"bearer", pairs({{"token", auth.token.value_or("")}})}};
    case AuthType::Basic:
        return Json{
            {"type", "basic"},
            {"basic", pairs({{"username", auth.username.value_or("")}, {"password", auth.password.value_or("")}})}};
    case AuthType::ApiKey:
        return Json{{"type", "apikey"},
                    {"apikey", pairs({{"key", auth.apiKeyName.value_or("X-API-Key")},
                                      {"value", auth.apiKeyValue.value_or("")},
                                      {"in", auth.apiKeyLocation == ApiKeyLocation::Query ? "query" : "header"}})}};
    }
    return std::nullopt;
}

std::optional<Json> bodyOf(const std::optional<RequestBodyData>& body)
{
    if (!body) return std::nullopt;
    switch (body->type) {
    case RequestBodyType::Json:
        return Json{{"mode", "raw"}, {"raw", body->text.value_or("")}, {"options", {{"raw", {{"language", "json"}}}}}};
    case RequestBodyType::RawText:
        return Json{{"mode", "raw"}, {"raw", body->text.value_or("")}, {"options", {{"raw", {{"language", "text"}}}}}};
    case RequestBodyType::FormData: {
        Json fields = rows(body->formData, body->disabledFormData);
        for (Json& field : fields) field["type"] = "text";
        return Json{{"mode", "formdata"}, {"formdata", std::move(fields)}};
    }
    case RequestBodyType::UrlEncoded:
        return Json{{"mode", "urlencoded"}, {"urlencoded", rows(body->formData, body->disabledFormData)}};
    case RequestBodyType::File:
        return Json{{"mode", "file"}, {"file", {{"src", body->filePath.value_or("")}}}};
    }
    return std::nullopt;
}

} // namespace

Json postmanUrl(const std::string& raw)
{
    Json url = {{"raw", raw}};
    // The query and fragment are not parts of the address; placeholders never hold "?" or "#".
    std::string address = raw.substr(0, std::min(raw.find('?'), raw.find('#')));
    if (const std::size_t scheme = address.find("://"); scheme != std::string::npos && scheme < address.find('/')) {
        url["protocol"] = address.substr(0, scheme);
        address = address.substr(scheme + 3);
    }
    const std::size_t slash = address.find('/');
    std::string hostPort = address.substr(0, slash);
    const std::string path = slash == std::string::npos ? std::string() : address.substr(slash + 1);
    // A port follows the last ":" that is not inside a placeholder.
    if (const std::size_t colon = hostPort.rfind(':');
        colon != std::string::npos && hostPort.find("}}", colon) == std::string::npos) {
        url["port"] = hostPort.substr(colon + 1);
        hostPort.resize(colon);
    }
    Json host = Json::array();
    if (hostPort.starts_with("{{") && hostPort.ends_with("}}") && hostPort.find("}}") == hostPort.size() - 2)
        host.push_back(hostPort);
    else
        for (std::size_t start = 0;;) {
            const std::size_t dot = hostPort.find('.', start);
            host.push_back(hostPort.substr(start, dot - start));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
    url["host"] = std::move(host);
    Json segments = Json::array();
    Json variables = Json::array();
    if (slash != std::string::npos)
        for (std::size_t start = 0;;) {
            const std::size_t next = path.find('/', start);
            std::string segment = path.substr(start, next - start);
            if (segment.size() > 1 && segment.front() == ':')
                variables.push_back(Json{{"key", segment.substr(1)}, {"value", ""}});
            segments.push_back(std::move(segment));
            if (next == std::string::npos) break;
            start = next + 1;
        }
    url["path"] = std::move(segments);
    if (!variables.empty()) url["variable"] = std::move(variables);
    return url;
}

namespace {

// A name or value as sending writes it: escaped as the URL field escapes it, a space as "+".
std::string asSent(std::string_view text, bool isKey)
{
    std::string written = query::encode(text, isKey);
    for (std::size_t at = written.find("%20"); at != std::string::npos; at = written.find("%20", at + 1))
        written.replace(at, 3, "+");
    return written;
}

Json itemOf(const VelmoraRequest& request)
{
    Json described = {{"method", request.method}, {"header", rows(request.headers, request.disabledHeaders)}};
    if (std::optional<Json> body = bodyOf(request.body)) described["body"] = std::move(*body);
    // The address in parts as well as whole: newman and Postman's own library send from the parts.
    Json url = postmanUrl(query::urlText(request));
    // Every parameter, those written in the URL included, written as the URL writes them (escapes included), so
    // that a reader taking the list takes them all and sends what was sent.
    const std::vector<query::Entry> entries = query::entriesOf(request);
    if (!entries.empty() || !request.disabledQuery.empty()) {
        Json list = Json::array();
        for (const query::Entry& entry : entries)
            list.push_back(Json{{"key", asSent(entry.key, true)}, {"value", asSent(entry.value, false)}});
        for (const auto& [key, value] : request.disabledQuery)
            list.push_back(Json{{"key", asSent(key, true)}, {"value", asSent(value, false)}, {"disabled", true}});
        url["query"] = std::move(list);
    }
    // The path variables with their values, for the ":name" segments the parts name.
    if (url.contains("variable"))
        for (Json& variable : url["variable"])
            if (const std::string* value = request.pathVariables.find(variable["key"].get<std::string>()))
                variable["value"] = *value;
    described["url"] = std::move(url);
    if (std::optional<Json> auth = authOf(request.auth)) described["auth"] = std::move(*auth);
    return Json{{"name", request.name}, {"request", std::move(described)}};
}

// The folder at this path under `items`, made when missing.
Json& folderAt(Json& items, std::string_view path)
{
    Json* level = &items;
    while (!path.empty()) {
        const std::size_t cut = path.find(kSeparator);
        const std::string name(path.substr(0, cut));
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + kSeparator.size());
        auto found = std::find_if(level->begin(), level->end(), [&](const Json& item) {
            return item.contains("item") && item.value("name", std::string()) == name;
        });
        if (found == level->end()) {
            level->push_back({{"name", name}, {"item", Json::array()}});
            found = level->end() - 1;
        }
        level = &(*found)["item"];
    }
    return *level;
}

std::string rootOf(const std::string& name)
{
    return name.substr(0, name.find(kSeparator));
}

// A collection's or a folder's settings as Postman keeps them: its authentication (none: it inherits; "noauth": it
// ends the chain), its variables and its description. Postman has no headers above a request: those are written
// into each request.
void writeSettings(Json& item, const InheritedSettings& settings)
{
    if (settings.auth.type == AuthType::None)
        item["auth"] = Json{{"type", "noauth"}};
    else if (std::optional<Json> auth = authOf(settings.auth))
        item["auth"] = std::move(*auth);
    if (!settings.variables.get().empty()) {
        Json variables = Json::array();
        for (const auto& [key, value] : settings.variables.get().items())
            variables.push_back({{"key", key}, {"value", value}});
        item["variable"] = std::move(variables);
    }
    if (!settings.description.empty()) item["description"] = settings.description;
}

// One request as an item of the tree: its own authentication (a parent's is inherited there as in Velmora, and
// "No Auth" under a parent that has one is said), and the headers of every level above it.
Json treeItemOf(const RequestCollection& collection, const VelmoraRequest& request)
{
    VelmoraRequest written = effectiveRequest(collection, request).request;
    written.auth = request.auth;
    Json item = itemOf(written);
    if (request.auth.type == AuthType::None) {
        VelmoraRequest inheriting = request;
        inheriting.auth = RequestAuth{.type = AuthType::Inherit};
        if (effectiveRequest(collection, inheriting).request.auth.type != AuthType::None)
            item["request"]["auth"] = Json{{"type", "noauth"}};
    }
    return item;
}

// The collection's folders and requests as Postman items, in its tree's order: each folder (with its settings)
// holding its subfolders, then its requests; the collection's own requests last. A folder's parent is the one its
// chain gives it, so a loop of parents is written once, under the collection.
void writeTree(Json& items, const RequestCollection& collection)
{
    std::map<std::string, std::vector<const RequestFolder*>> children; // parent id ("" for the collection)
    std::map<std::string, std::vector<const VelmoraRequest*>> requests;
    std::set<std::string> reached;
    for (const RequestFolder& folder : collection.folders) {
        const std::vector<const RequestFolder*> chain = folderChain(collection, folder.id);
        children[chain.size() < 2 ? std::string() : chain[chain.size() - 2]->id].push_back(&folder);
    }
    for (const VelmoraRequest* request : requestsInTreeOrder(collection)) {
        const bool inFolder = request->folderId && !folderChain(collection, request->folderId).empty();
        requests[inFolder ? *request->folderId : std::string()].push_back(request);
    }
    const std::function<Json(const RequestFolder&, std::size_t)> folderItem = [&](const RequestFolder& folder,
                                                                                  std::size_t depth) {
        Json made{{"name", folder.name}, {"item", Json::array()}};
        writeSettings(made, folder.settings);
        if (folder.settings.auth.type == AuthType::Inherit) made.erase("auth");
        reached.insert(folder.id);
        if (depth < kMaxFolderChain)
            for (const RequestFolder* child : children[folder.id])
                if (!reached.contains(child->id)) made["item"].push_back(folderItem(*child, depth + 1));
        for (const VelmoraRequest* request : requests[folder.id])
            made["item"].push_back(treeItemOf(collection, *request));
        return made;
    };
    for (const RequestFolder* top : children[std::string()]) items.push_back(folderItem(*top, 1));
    for (const RequestFolder& folder : collection.folders) // a loop of parents, which no walk from the top reaches
        if (!reached.contains(folder.id)) items.push_back(folderItem(folder, 1));
    for (const VelmoraRequest* request : requests[std::string()]) items.push_back(treeItemOf(collection, *request));
}

Json harPairs(const OrderedStringMap& values)
{
    Json list = Json::array();
    for (const auto& [name, value] : values) list.push_back({{"name", name}, {"value", value}});
    return list;
}

Json harRequest(const RequestHistoryEntry& entry)
{
    const VelmoraRequest& request = entry.request;
    Json recorded = {{"method", entry.method},
                     {"url", entry.url},
                     {"httpVersion", "HTTP/1.1"},
                     {"headers", harPairs(request.headers)},
                     {"queryString", Json::array()},
                     {"cookies", Json::array()},
                     {"headersSize", -1},
                     {"bodySize", 0}};
    if (request.body) {
        const RequestBodyData& body = *request.body;
        Json posted;
        switch (body.type) {
        case RequestBodyType::Json:
            posted = {{"mimeType", "application/json"}, {"text", body.text.value_or("")}};
            break;
        case RequestBodyType::RawText:
            posted = {{"mimeType", "text/plain"}, {"text", body.text.value_or("")}};
            break;
        case RequestBodyType::UrlEncoded:
            posted = {
                {"mimeType", "application/x-www-form-urlencoded"}, {"text", ""}, {"params", harPairs(body.formData)}};
            break;
        case RequestBodyType::FormData:
            posted = {{"mimeType", "multipart/form-data"}, {"text", ""}, {"params", harPairs(body.formData)}};
            break;
        case RequestBodyType::File:
            posted = {{"mimeType", "application/octet-stream"}, {"text", ""}, {"comment", body.filePath.value_or("")}};
            break;
        }
        recorded["postData"] = std::move(posted);
    }
    return recorded;
}

} // namespace

ExportedFile exportHistoryHar(const ProjectWorkspace& workspace)
{
    Json entries = Json::array();
    for (const RequestHistoryEntry& entry : workspace.history) {
        const auto duration = static_cast<double>(entry.durationMs);
        entries.push_back({{"startedDateTime", entry.timestamp},
                           {"time", duration},
                           {"request", harRequest(entry)},
                           {"response",
                            {{"status", entry.statusCode.value_or(0)},
                             {"statusText", ""},
                             {"httpVersion", "HTTP/1.1"},
                             {"headers", Json::array()},
                             {"cookies", Json::array()},
                             {"content", {{"size", 0}, {"mimeType", ""}}},
                             {"redirectURL", ""},
                             {"headersSize", -1},
                             {"bodySize", -1}}},
                           {"cache", Json::object()},
                           {"timings", {{"send", 0}, {"wait", duration}, {"receive", 0}}}});
    }
    const Json har = {
        {"log",
         {{"version", "1.2"}, {"creator", {{"name", "Velmora"}, {"version", "1"}}}, {"entries", std::move(entries)}}}};
    return {"history.har", har.dump(2) + "\n"};
}

std::vector<ExportedFile> exportPostman(const ProjectWorkspace& workspace, const std::string& collectionId)
{
    std::string only;
    for (const RequestCollection& collection : workspace.collections)
        if (collection.id == collectionId) only = collection.name;
    // Roots in the order their first collection stands, each with its requests and folders, and the settings of
    // the collection that is the root itself.
    std::vector<std::pair<std::string, Json>> roots;
    std::map<std::string, Json> rootSettings;
    for (const RequestCollection& collection : workspace.collections) {
        if (!collectionId.empty() && collection.name != only &&
            collection.name.rfind(only + std::string(kSeparator), 0) != 0)
            continue;
        const std::string root = rootOf(collection.name);
        auto entry = std::find_if(roots.begin(), roots.end(), [&](const auto& each) { return each.first == root; });
        if (entry == roots.end()) {
            roots.emplace_back(root, Json::array());
            entry = roots.end() - 1;
        }
        const std::string_view path =
            std::string_view(collection.name).substr(std::min(collection.name.size(), root.size() + kSeparator.size()));
        Json& items = folderAt(entry->second, collection.name == root ? std::string_view() : path);
        if (collection.name == root) {
            writeTree(items, collection);
            Json settings = Json::object();
            writeSettings(settings, collection.settings);
            if (collection.settings.auth.type == AuthType::None) settings.erase("auth"); // nothing above it
            rootSettings[root] = std::move(settings);
        } else {
            // A collection named by a folder's path ("Shop / Orders"): its requests as they go out, its own
            // settings in each, since its folder is shared by whatever else is named under it.
            for (const VelmoraRequest* request : requestsInTreeOrder(collection))
                items.push_back(itemOf(effectiveRequest(collection, *request).request));
        }
    }
    std::vector<ExportedFile> files;
    std::map<std::string, int> taken;
    const auto fileName = [&](const std::string& name, const char* kind) {
        std::string slug = slugify(name);
        if (const int seen = taken[slug]++; seen > 0) slug += "-" + std::to_string(seen + 1);
        return slug + kind;
    };
    for (auto& [root, items] : roots) {
        Json collection = {{"info", {{"name", root}, {"schema", kSchema}}}, {"item", std::move(items)}};
        if (const auto settings = rootSettings.find(root); settings != rootSettings.end()) {
            for (const auto& [key, value] : settings->second.items())
                if (key == "description")
                    collection["info"]["description"] = value;
                else
                    collection[key] = value;
        }
        files.push_back({fileName(root, ".postman_collection.json"), collection.dump(2) + "\n"});
    }
    if (!collectionId.empty()) return files;
    for (const EnvironmentFile& environment : workspace.environments) {
        const auto secret = workspace.settings.secretVariables.find(environment.id);
        Json values = Json::array();
        for (const auto& [key, value] : environment.variables.get().items()) {
            const bool isSecret = secret != workspace.settings.secretVariables.end() &&
                                  std::find(secret->second.begin(), secret->second.end(), key) != secret->second.end();
            values.push_back({{"key", key},
                              {"value", isSecret ? Json("") : value},
                              {"type", isSecret ? "secret" : "default"},
                              {"enabled", true}});
        }
        const Json file = {
            {"name", environment.name}, {"values", std::move(values)}, {"_postman_variable_scope", "environment"}};
        files.push_back({fileName(environment.name, ".postman_environment.json"), file.dump(2) + "\n"});
    }
    return files;
}

} // namespace velmora
