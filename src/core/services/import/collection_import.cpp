// The readers walk the outside document once, keeping the place they are at for messages, and note what they pass
// over instead of dropping it.
#include "core/services/import/collection_import.h"

#include "core/errors.h"
#include "core/models/request_query.h"
#include "core/services/http/curl_fetch.h"
#include "core/services/interchange/curl_service.h"
#include "core/services/storage/file_io.h"
#include "core/services/http/http_encoding.h"
#include "core/services/import/import_readers.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/utilities/document_tree.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"
#include "core/utilities/yaml_reader.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <set>

namespace velmora::importing {

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool flag(const Json& object, const char* key)
{
    if (!object.is_object()) return false;
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

std::string textOr(const Json& object, const char* key)
{
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string authName(const std::string& type)
{
    static const std::pair<const char*, const char*> kNames[] = {
        {"oauth2", "OAuth 2.0"}, {"oauth1", "OAuth 1.0"}, {"awsv4", "AWS Signature"}, {"digest", "Digest"},
        {"ntlm", "NTLM"},        {"hawk", "Hawk"},        {"akamai", "Akamai EdgeGrid"}, {"edgegrid", "Akamai EdgeGrid"},
        {"jwt", "JWT Bearer"},   {"asap", "ASAP"},
    };
    for (const auto& [key, name] : kNames)
        if (type == key) return name;
    return type;
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

std::uintmax_t sourceSize(const Json& document, std::uintmax_t sourceBytes)
{
    return sourceBytes ? sourceBytes : compactJson(document).size();
}

void failAsTooDeep(const std::string& file, const std::string& place)
{
    // The place is a path of 32 names: its start and its end say where it is.
    constexpr std::size_t kShown = 240;
    std::string shown = place;
    if (shown.size() > kShown) {
        std::size_t head = kShown / 2, tail = shown.size() - kShown / 2;
        while (head > 0 && (static_cast<unsigned char>(shown[head]) & 0xC0) == 0x80) --head;
        while (tail < shown.size() && (static_cast<unsigned char>(shown[tail]) & 0xC0) == 0x80) ++tail;
        shown = shown.substr(0, head) + " … " + shown.substr(tail);
    }
    throw FormatError(file + ": " + shown + ": folders nest deeper than " + std::to_string(kMaxFolderDepth) +
                      " levels, more than Velmora reads");
}

void ExpansionBudget::charge(std::uintmax_t bytes, const std::string& place)
{
    m_spent += bytes;
    if (m_spent <= m_allowed) return;
    throw FormatError(m_file + ": " + place + ": the settings its folders pass down, copied into each request, would take more than " +
                      std::to_string(m_allowed / (1024 * 1024)) + " MB, twice the size of what was read; Velmora does not import it");
}

void ExpansionBudget::charge(const RequestAuth& auth, const std::string& place)
{
    std::uintmax_t bytes = 0;
    for (const auto* value : {&auth.token, &auth.username, &auth.password, &auth.apiKeyName, &auth.apiKeyValue})
        bytes += value->has_value() ? (*value)->size() : 0;
    charge(bytes, place);
}

void ExpansionBudget::charge(const OrderedStringMap& values, const std::string& place)
{
    std::uintmax_t bytes = 0;
    for (const auto& [key, value] : values) bytes += key.size() + value.size();
    charge(bytes, place);
}

std::string methodNamed(const std::string& name, const std::string& place, std::vector<std::string>& notCarried)
{
    std::string method = methodToken(name);
    if (!method.empty()) return method;
    notCarried.push_back(place + ": the method \"" + name.substr(0, 64) + "\" is not an HTTP method; GET is sent");
    return "GET";
}

} // namespace velmora::importing

namespace velmora {
namespace {

using namespace importing;

class PostmanReader
{
public:
    PostmanReader(std::string shownName, const NewId& newId, std::uintmax_t sourceBytes)
        : m_file(std::move(shownName))
        , m_newId(newId)
        , m_budget(m_file, sourceBytes)
    {
    }

    // Read from the compact tree a folder at a time: only one request's JSON form exists at once, so a collection
    // of hundreds of megabytes is never copied whole into a tree of ten times its size.
    CollectionImport readCollection(DocumentNode root)
    {
        const Json document = withoutMember(root, "item");
        const Json& info = object(document, "info", "the collection");
        const std::string name = nonEmpty(text(info, "name", "\"info\""), "Imported");
        std::optional<RequestAuth> auth;
        if (const Json* own = find(document, "auth")) auth = readAuth(*own, name);
        noteScripts(document, name);
        readVariables(document, name);
        const DocumentNode items = root.find("item");
        if (!items.isArray()) fail("the collection", "\"item\" is not a list");
        readItems(items, name, auth);
        std::erase_if(m_out.collections, [](const ImportedCollection& collection) { return collection.requests.empty(); });
        return std::move(m_out);
    }

    CollectionImport readEnvironment(const Json& document)
    {
        // One without a name is named after its file, as a HAR's collection is.
        const std::string fileStem = m_file.substr(0, m_file.find('.'));
        ImportedEnvironment environment{.name = nonEmpty(text(document, "name", "the environment"), nonEmpty(fileStem, "Imported").c_str())};
        Json variables = Json::object();
        const Json* values = find(document, "values");
        if (!values || !values->is_array()) fail("the environment", "\"values\" is not a list");
        for (std::size_t i = 0; i < values->size(); ++i) {
            const std::string where = "value " + std::to_string(i + 1);
            const Json& entry = (*values)[i];
            if (!entry.is_object()) fail(where, "is not an object");
            const std::string key = text(entry, "key", where);
            if (key.empty()) continue;
            if (const Json* enabled = find(entry, "enabled"); enabled && enabled->is_boolean() && !enabled->get<bool>()) {
                m_out.notCarried.push_back(environment.name + ": the variable " + key + ", switched off");
                continue;
            }
            variables[key] = scalarValue(entry);
            if (text(entry, "type", where) == "secret") environment.secretNames.push_back(key);
        }
        environment.variables = JsonValue(std::move(variables));
        m_out.environments.push_back(std::move(environment));
        return std::move(m_out);
    }

private:
    [[noreturn]] void fail(const std::string& where, const std::string& what) const
    {
        throw FormatError(m_file + ": " + where + ": " + what);
    }

    static const Json* find(const Json& object, const char* key)
    {
        if (!object.is_object()) return nullptr;
        const auto found = object.find(key);
        return found == object.end() || found->is_null() ? nullptr : &*found;
    }

    const Json& object(const Json& parent, const char* key, const std::string& where) const
    {
        const Json* value = find(parent, key);
        if (!value || !value->is_object()) fail(where, std::string("\"") + key + "\" is not an object");
        return *value;
    }

    // A text field: a string, a number or a boolean as written; nothing when absent.
    std::string text(const Json& parent, const char* key, const std::string& where) const
    {
        const Json* value = find(parent, key);
        if (!value) return {};
        if (value->is_string()) return value->get<std::string>();
        if (value->is_number() || value->is_boolean()) return value->dump();
        fail(where, std::string("\"") + key + "\" is not a text");
    }

    static std::string nonEmpty(std::string text, const char* fallback) { return text.empty() ? std::string(fallback) : text; }

    // A variable's value: strings stay strings, other scalars stay what they are.
    static Json scalarValue(const Json& entry)
    {
        const Json* value = find(entry, "value");
        if (!value) return "";
        return value->is_structured() ? Json(value->dump()) : *value;
    }

    void noteScripts(const Json& holder, const std::string& where)
    {
        const Json* events = find(holder, "event");
        if (!events || !events->is_array()) return;
        for (const Json& event : *events) {
            const Json* script = find(event, "script");
            const Json* exec = script ? find(*script, "exec") : nullptr;
            const bool empty = !exec || (exec->is_array() && std::all_of(exec->begin(), exec->end(), [](const Json& line) {
                                             return !line.is_string() || line.get<std::string>().find_first_not_of(" \t") == std::string::npos;
                                         }));
            if (empty) continue;
            const std::string listen = event.is_object() ? textOr(event, "listen") : std::string();
            m_out.notCarried.push_back(where + ": a " + (listen == "test" ? std::string("test script") : std::string("pre-request script")));
        }
    }

    void readVariables(const Json& document, const std::string& name)
    {
        const Json* variables = find(document, "variable");
        if (!variables || !variables->is_array() || variables->empty()) return;
        Json values = Json::object();
        for (const Json& entry : *variables) {
            const std::string key = entry.is_object() ? text(entry, "key", "a collection variable") : std::string();
            if (key.empty()) continue;
            if (const Json* disabled = find(entry, "disabled"); disabled && disabled->is_boolean() && disabled->get<bool>()) {
                m_out.notCarried.push_back(name + ": the variable " + key + ", switched off");
                continue;
            }
            values[key] = scalarValue(entry);
        }
        if (!values.empty()) m_out.environments.push_back(ImportedEnvironment{.name = name + " variables", .variables = JsonValue(std::move(values))});
    }

    /// The object's JSON form without one member: a folder without the items below it.
    static Json withoutMember(DocumentNode object, std::string_view name)
    {
        if (!object.isObject()) return object.toJson();
        Json shell = Json::object();
        for (std::size_t i = 0; i < object.size(); ++i)
            if (object.key(i) != name) shell[std::string(object.key(i))] = object.at(i).toJson();
        return shell;
    }

    void readItems(DocumentNode items, const std::string& path, const std::optional<RequestAuth>& inherited, int depth = 0)
    {
        if (depth > kMaxFolderDepth) failAsTooDeep(m_file, path);
        const std::size_t own = m_out.collections.size();
        m_out.collections.push_back(ImportedCollection{.name = path});
        for (std::size_t i = 0; i < items.size(); ++i) {
            const DocumentNode node = items.at(i);
            if (!node.isObject()) fail(path + ", item " + std::to_string(i + 1), "is not an object");
            const DocumentNode children = node.find("item");
            const Json item = children.exists() ? withoutMember(node, "item") : node.toJson();
            const std::string name = nonEmpty(text(item, "name", path + ", item " + std::to_string(i + 1)), "Untitled");
            const std::string place = path + " / " + name;
            noteScripts(item, place);
            if (children.exists()) {
                if (!children.isArray()) fail(place, "\"item\" is not a list");
                std::optional<RequestAuth> auth = inherited;
                if (const Json* folderAuth = find(item, "auth")) auth = readAuth(*folderAuth, place);
                readItems(children, place, auth, depth + 1);
                continue;
            }
            VelmoraRequest request = readRequest(item, name, place, inherited);
            m_out.collections[own].requests.push_back(std::move(request));
        }
    }

    VelmoraRequest readRequest(const Json& item, const std::string& name, const std::string& place,
                               const std::optional<RequestAuth>& inherited)
    {
        VelmoraRequest request{.id = m_newId(), .name = name};
        const Json* described = find(item, "request");
        if (!described) fail(place, "has neither \"request\" nor \"item\"");
        if (described->is_string()) { // v2.0 allows a bare URL
            query::setUrlText(request, described->get<std::string>());
            return request;
        }
        if (!described->is_object()) fail(place, "\"request\" is not an object");
        const Json& from = *described;
        const std::string method = upper(nonEmpty(text(from, "method", place), "GET"));
        request.method = methodNamed(method, place, m_out.notCarried);
        readUrl(from, request, place);
        readHeaders(from, request, place);
        readBody(from, request, place);
        if (const Json* auth = find(from, "auth")) request.auth = readAuth(*auth, place);
        else if (inherited) {
            m_budget.charge(*inherited, place);
            request.auth = *inherited;
        }
        if (const Json* responses = find(item, "response"); responses && responses->is_array() && !responses->empty())
            m_out.notCarried.push_back(place + ": " + std::to_string(responses->size()) + " saved example response" +
                                       (responses->size() == 1 ? "" : "s"));
        if (const Json* behaviour = find(item, "protocolProfileBehavior"); behaviour && behaviour->is_object() && !behaviour->empty())
            m_out.notCarried.push_back(place + ": its settings");
        return request;
    }

    void readUrl(const Json& from, VelmoraRequest& request, const std::string& place)
    {
        const Json* url = find(from, "url");
        if (!url) return;
        if (url->is_string()) return query::setUrlText(request, url->get<std::string>());
        if (!url->is_object()) fail(place, "\"url\" is neither a text nor an object");
        std::string raw = text(*url, "raw", place);
        if (raw.empty()) raw = builtUrl(*url, place);
        const Json* entries = find(*url, "query");
        std::set<std::string> seen;
        bool repeated = false;
        if (entries && entries->is_array())
            for (const Json& entry : *entries)
                if (entry.is_object() && !flag(entry, "disabled")) repeated = repeated || !seen.insert(text(entry, "key", place)).second;
        OrderedStringMap::Builder on;
        OrderedStringMap::Builder off;
        if (entries && entries->is_array())
            for (const Json& entry : *entries) {
                if (!entry.is_object()) continue;
                const std::string key = text(entry, "key", place);
                const std::string value = text(entry, "value", place);
                if (key.empty() && value.empty()) continue;
                // Postman keeps them as the URL writes them, escapes included: the query holds them read back, and
                // sending writes them again, so "a%26b" goes out as it came, never as "a%2526b".
                (flag(entry, "disabled") ? off : on).set(query::decode(key).value_or(key), query::decode(value).value_or(value));
            }
        request.disabledQuery = std::move(off).build();
        if (!entries || !entries->is_array() || repeated) {
            // The URL as written says it all; a name given twice stays written there.
            query::setUrlText(request, raw);
        } else {
            request.url = raw.substr(0, raw.find('?'));
            request.query = std::move(on).build();
        }
        if (const Json* variables = find(*url, "variable"); variables && variables->is_array() && !variables->empty())
            m_out.notCarried.push_back(place + ": path variables (\":name\" in the URL), kept as written");
    }

    std::string builtUrl(const Json& url, const std::string& place) const
    {
        const auto joined = [&](const char* key, char separator) {
            const Json* parts = find(url, key);
            if (!parts) return std::string();
            if (parts->is_string()) return parts->get<std::string>();
            std::string out;
            if (parts->is_array())
                for (const Json& part : *parts) {
                    if (!out.empty()) out += separator;
                    out += part.is_string() ? part.get<std::string>() : part.is_object() ? textOr(part, "value") : part.dump();
                }
            return out;
        };
        std::string out = text(url, "protocol", place);
        if (!out.empty()) out += "://";
        out += joined("host", '.');
        if (const std::string port = text(url, "port", place); !port.empty()) out += ":" + port;
        if (const std::string path = joined("path", '/'); !path.empty()) out += "/" + path;
        return out;
    }

    void readHeaders(const Json& from, VelmoraRequest& request, const std::string& place)
    {
        const Json* headers = find(from, "header");
        if (!headers) return;
        OrderedStringMap::Builder on;
        OrderedStringMap::Builder off;
        if (headers->is_string()) { // v2.0's "Name: value" lines
            const std::string lines = headers->get<std::string>();
            for (std::size_t start = 0; start < lines.size();) {
                std::size_t end = lines.find('\n', start);
                if (end == std::string::npos) end = lines.size();
                const std::string line = lines.substr(start, end - start);
                if (const auto colon = line.find(':'); colon != std::string::npos)
                    on.set(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
                start = end + 1;
            }
        } else if (headers->is_array()) {
            for (const Json& header : *headers) {
                if (!header.is_object()) fail(place, "a header is not an object");
                const std::string key = text(header, "key", place);
                if (key.empty()) continue;
                (flag(header, "disabled") ? off : on).set(key, text(header, "value", place));
            }
        } else {
            fail(place, "\"header\" is neither a list nor a text");
        }
        request.headers = std::move(on).build();
        request.disabledHeaders = std::move(off).build();
    }

    void readBody(const Json& from, VelmoraRequest& request, const std::string& place)
    {
        const Json* body = find(from, "body");
        if (!body || !body->is_object()) return;
        if (flag(*body, "disabled")) return m_out.notCarried.push_back(place + ": a body switched off");
        const std::string mode = text(*body, "mode", place);
        if (mode == "raw") {
            const Json* options = find(*body, "options");
            const Json* rawOptions = options ? find(*options, "raw") : nullptr;
            const std::string language = rawOptions ? textOr(*rawOptions, "language") : std::string();
            const std::string raw = text(*body, "raw", place);
            // A type the request gives its body decides; a body under a type that is not JSON is text as written.
            const std::string* type = nullptr;
            for (const auto& [name, value] : request.headers)
                if (lowerCase(name) == "content-type") type = &value;
            const bool json = type ? http::isJsonMediaType(*type)
                                   : language == "json" || (language.empty() && tryDecodeJson(raw).has_value());
            request.body = RequestBodyData{.type = json ? RequestBodyType::Json : RequestBodyType::RawText, .text = raw};
        } else if (mode == "urlencoded" || mode == "formdata") {
            RequestBodyData data{.type = mode == "urlencoded" ? RequestBodyType::UrlEncoded : RequestBodyType::FormData};
            OrderedStringMap::Builder on;
            OrderedStringMap::Builder off;
            if (const Json* fields = find(*body, mode.c_str()); fields && fields->is_array()) {
                for (const Json& field : *fields) {
                    if (!field.is_object()) continue;
                    const std::string key = text(field, "key", place);
                    if (textOr(field, "type") == "file") {
                        const std::string source = field.contains("src") && field["src"].is_string() ? field["src"].get<std::string>() : "";
                        m_out.notCarried.push_back(place + ": the file field " + key + " (" + source + "), kept as a text field holding its path");
                        (flag(field, "disabled") ? off : on).set(key, source);
                        continue;
                    }
                    (flag(field, "disabled") ? off : on).set(key, text(field, "value", place));
                }
            }
            data.formData = std::move(on).build();
            data.disabledFormData = std::move(off).build();
            request.body = std::move(data);
        } else if (mode == "file") {
            const Json* file = find(*body, "file");
            const std::string source = file && file->is_object() ? text(*file, "src", place) : std::string();
            request.body = RequestBodyData{.type = RequestBodyType::File,
                                           .filePath = source.empty() ? std::nullopt : std::optional(source)};
        } else if (mode == "graphql") {
            const Json* graphql = find(*body, "graphql");
            Json payload = Json::object();
            if (graphql && graphql->is_object()) {
                payload["query"] = textOr(*graphql, "query");
                const std::string variables = textOr(*graphql, "variables");
                if (auto parsed = tryDecodeJson(variables)) payload["variables"] = *parsed;
            }
            request.body = RequestBodyData{.type = RequestBodyType::Json, .text = prettyJson(payload)};
            m_out.notCarried.push_back(place + ": a GraphQL body, sent as its JSON form");
        } else if (!mode.empty()) {
            m_out.notCarried.push_back(place + ": a body of the kind \"" + mode + "\"");
        }
    }

    // Postman writes an authentication's values as a list of {key, value} (v2.1) or as an object (v2.0).
    std::string authValue(const Json& auth, const std::string& type, const char* key, const std::string& place) const
    {
        const Json* values = find(auth, type.c_str());
        if (!values) return {};
        if (values->is_object()) return text(*values, key, place);
        if (values->is_array())
            for (const Json& entry : *values)
                if (entry.is_object() && textOr(entry, "key") == key) return text(entry, "value", place);
        return {};
    }

    RequestAuth readAuth(const Json& auth, const std::string& place)
    {
        if (!auth.is_object()) fail(place, "\"auth\" is not an object");
        const std::string type = text(auth, "type", place);
        if (type == "noauth" || type.empty()) return RequestAuth{};
        if (type == "bearer") return RequestAuth{.type = AuthType::Bearer, .token = authValue(auth, type, "token", place)};
        if (type == "basic")
            return RequestAuth{.type = AuthType::Basic, .username = authValue(auth, type, "username", place),
                               .password = authValue(auth, type, "password", place)};
        if (type == "apikey")
            return RequestAuth{.type = AuthType::ApiKey, .apiKeyName = authValue(auth, type, "key", place),
                               .apiKeyValue = authValue(auth, type, "value", place),
                               .apiKeyLocation = authValue(auth, type, "in", place) == "query" ? ApiKeyLocation::Query : ApiKeyLocation::Header};
        m_out.notCarried.push_back(place + ": " + authName(type) + " authentication");
        return RequestAuth{};
    }

    std::string m_file;
    const NewId& m_newId;
    ExpansionBudget m_budget;
    CollectionImport m_out;
};

bool isHar(const Json& document)
{
    return document.is_object() && document.contains("log") && document["log"].is_object() && document["log"].contains("entries");
}

// Headers the HTTP client writes itself, or that a recording holds but a request must not repeat.
bool isRecordedOnly(const std::string& lowerName)
{
    return lowerName.empty() || lowerName[0] == ':' || lowerName == "content-length" || lowerName == "host" ||
           lowerName == "connection" || lowerName == "accept-encoding";
}

bool isPostmanCollection(const Json& document)
{
    const Json* info = document.is_object() && document.contains("info") ? &document["info"] : nullptr;
    if (!info || !info->is_object()) return false;
    const std::string schema = textOr(*info, "schema");
    return schema.find("getpostman.com/json/collection") != std::string::npos || document.contains("item");
}

// A single text larger than this in a collection is no request anyone wrote: it is refused before it is copied
// into requests, where it would be held several times over.
constexpr std::size_t kMaxImportedTextBytes = 16 * 1024 * 1024;

// Walks the tree without recursion (a document may nest 256 levels) and names the first such text by its path.
void refuseHugeTexts(DocumentNode root, const std::string& fileName)
{
    struct Frame
    {
        DocumentNode node;
        std::size_t next = 0;
    };
    std::vector<Frame> path{{root}};
    while (!path.empty()) {
        Frame& frame = path.back();
        const DocumentNode node = frame.node;
        if (node.isString() && node.text().size() > kMaxImportedTextBytes) {
            std::string place;
            for (std::size_t i = 0; i + 1 < path.size(); ++i) {
                const std::size_t at = path[i].next - 1;
                place += path[i].node.isObject() ? "/" + std::string(path[i].node.key(at)) : "/" + std::to_string(at);
            }
            throw FormatError(fileName + ": " + (place.empty() ? std::string("/") : place) + ": a text of " +
                              std::to_string(node.text().size() / (1024 * 1024)) + " MB, more than the " +
                              std::to_string(kMaxImportedTextBytes / (1024 * 1024)) + " MB a value of a collection may hold");
        }
        if ((node.isObject() || node.isArray()) && frame.next < node.size()) {
            const DocumentNode child = node.at(frame.next++);
            path.push_back({child});
        } else {
            path.pop_back();
        }
    }
}

bool isPostmanCollection(DocumentNode document)
{
    const DocumentNode info = document.find("info");
    if (!info.isObject()) return false;
    const DocumentNode schema = info.find("schema");
    return (schema.isString() && schema.text().find("getpostman.com/json/collection") != std::string_view::npos) ||
           document.find("item").exists();
}

bool isPostmanEnvironment(const Json& document)
{
    if (!document.is_object() || !document.contains("values") || !document["values"].is_array()) return false;
    // Some exports leave the name out; the scope still says what the file is.
    return document.contains("name") || textOr(document, "_postman_variable_scope") == "environment";
}

} // namespace

std::optional<ImportFormat> importFormatNamed(std::string_view name)
{
    if (name == "auto") return ImportFormat::Auto;
    if (name == "postman") return ImportFormat::Postman;
    if (name == "insomnia") return ImportFormat::Insomnia;
    if (name == "bruno") return ImportFormat::Bruno;
    if (name == "har") return ImportFormat::Har;
    if (name == "openapi") return ImportFormat::OpenApi;
    if (name == "curl") return ImportFormat::Curl;
    return std::nullopt;
}

std::size_t CollectionImport::requestCount() const
{
    std::size_t count = 0;
    for (const ImportedCollection& collection : collections) count += collection.requests.size();
    return count;
}

std::vector<std::string> CollectionImport::bodyFiles() const
{
    std::vector<std::string> files;
    for (const ImportedCollection& collection : collections)
        for (const VelmoraRequest& request : collection.requests)
            if (request.body && request.body->type == RequestBodyType::File && request.body->hasContent())
                files.push_back(collection.name + " / " + request.name + ": " + *request.body->filePath);
    return files;
}

void CollectionImport::append(CollectionImport other)
{
    std::move(other.collections.begin(), other.collections.end(), std::back_inserter(collections));
    std::move(other.environments.begin(), other.environments.end(), std::back_inserter(environments));
    std::move(other.openApi.begin(), other.openApi.end(), std::back_inserter(openApi));
    std::move(other.notCarried.begin(), other.notCarried.end(), std::back_inserter(notCarried));
}

CollectionImport readPostman(const Json& document, const std::string& shownName, const NewId& newId, std::uintmax_t sourceBytes)
{
    PostmanReader reader(shownName, newId, sourceSize(document, sourceBytes));
    if (isPostmanCollection(document)) return reader.readCollection(DocumentTree::fromJson(document).root());
    if (isPostmanEnvironment(document)) return reader.readEnvironment(document);
    throw FormatError(shownName + ": not a Postman collection or environment");
}

namespace {

// The entries are handed over one at a time: a recording read from the compact tree is never copied whole.
CollectionImport readHarEntries(std::size_t count, const std::function<Json(std::size_t)>& entryAt, const std::string& shownName,
                                const std::string& collectionName, bool onlyXhr, const NewId& newId)
{
    const auto fail = [&](const std::string& where, const std::string& what) -> void {
        throw FormatError(shownName + ": " + where + ": " + what);
    };
    if (count > kMaxHarEntries)
        throw FormatError(shownName + ": " + std::to_string(count) + " entries, more than the " + std::to_string(kMaxHarEntries) +
                          " a recording may bring in");
    CollectionImport imported;
    ImportedCollection collection{.name = collectionName};
    bool cookies = false;
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string where = "entry " + std::to_string(i + 1);
        const Json entry = entryAt(i);
        if (!entry.is_object() || !entry.contains("request") || !entry["request"].is_object()) fail(where, "has no \"request\" object");
        if (onlyXhr && entry.contains("_resourceType") && entry["_resourceType"].is_string()) {
            const std::string kind = entry["_resourceType"].get<std::string>();
            if (kind != "xhr" && kind != "fetch") {
                ++skipped;
                continue;
            }
        }
        const Json& recorded = entry["request"];
        if (!recorded.contains("url") || !recorded["url"].is_string()) fail(where, "\"url\" is not a text");
        if (!recorded.contains("method") || !recorded["method"].is_string()) fail(where, "\"method\" is not a text");
        VelmoraRequest request{.id = newId()};
        const std::string method = recorded["method"].get<std::string>();
        const std::string url = recorded["url"].get<std::string>();
        query::setUrlText(request, url);
        // A recording whose URL lost its query still lists it.
        if (url.find('?') == std::string::npos && recorded.contains("queryString") && recorded["queryString"].is_array()) {
            OrderedStringMap::Builder listed;
            for (const auto& [key, value] : request.query) listed.set(key, value);
            for (const Json& parameter : recorded["queryString"])
                if (parameter.is_object() && !textOr(parameter, "name").empty())
                    listed.set(query::decode(textOr(parameter, "name")).value_or(textOr(parameter, "name")),
                               query::decode(textOr(parameter, "value")).value_or(textOr(parameter, "value")));
            request.query = std::move(listed).build();
        }
        // Cookies are a browser's session: kept out of files meant for a repository, and named below.
        if (recorded.contains("cookies") && recorded["cookies"].is_array() && !recorded["cookies"].empty()) cookies = true;
        // "GET /v1/items": the method and the path, as a recording is read.
        const QUrl parsed(QString::fromStdString(url));
        request.name = method + " " + (parsed.path().isEmpty() ? std::string("/") : parsed.path().toStdString());
        request.method = methodNamed(method, collectionName + " / " + request.name, imported.notCarried);
        OrderedStringMap::Builder headers;
        if (recorded.contains("headers") && recorded["headers"].is_array())
            for (const Json& header : recorded["headers"]) {
                if (!header.is_object() || !header.contains("name") || !header["name"].is_string()) fail(where, "a header has no name");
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
        if (recorded.contains("postData") && recorded["postData"].is_object()) {
            const Json& posted = recorded["postData"];
            const std::string type = lowerCase(textOr(posted, "mimeType"));
            const std::string text = posted.contains("text") && posted["text"].is_string() ? posted["text"].get<std::string>() : std::string();
            const bool hasParams = posted.contains("params") && posted["params"].is_array() && !posted["params"].empty();
            if (hasParams && (type.find("x-www-form-urlencoded") != std::string::npos || type.find("multipart/form-data") != std::string::npos)) {
                const bool multipart = type.find("multipart/form-data") != std::string::npos;
                OrderedStringMap::Builder fields;
                for (const Json& param : posted["params"]) {
                    if (!param.is_object()) continue;
                    const std::string name = textOr(param, "name");
                    if (param.contains("fileName"))
                        imported.notCarried.push_back(collectionName + " / " + request.name + ": the file field " + name + " (" +
                                                      textOr(param, "fileName") + ")");
                    fields.set(name, textOr(param, "value"));
                }
                request.body = RequestBodyData{.type = multipart ? RequestBodyType::FormData : RequestBodyType::UrlEncoded,
                                               .formData = std::move(fields).build()};
                // The form's own type, with a multipart boundary that no longer holds, gives way to the body type's.
                OrderedStringMap::Builder kept;
                for (const auto& [name, value] : request.headers)
                    if (lowerCase(name) != "content-type") kept.set(name, value);
                request.headers = std::move(kept).build();
            } else {
                const bool json = type.empty() ? tryDecodeJson(text).has_value() : http::isJsonMediaType(type);
                request.body = RequestBodyData{.type = json ? RequestBodyType::Json : RequestBodyType::RawText, .text = text};
            }
        }
        collection.requests.push_back(std::move(request));
    }
    if (cookies) imported.notCarried.push_back(collectionName + ": the cookies the browser sent");
    if (skipped > 0)
        imported.notCarried.push_back(collectionName + ": " + std::to_string(skipped) + " entries that were not XHR or fetch, left out as asked");
    if (!collection.requests.empty()) imported.collections.push_back(std::move(collection));
    return imported;
}

} // namespace

CollectionImport readHar(const Json& document, const std::string& shownName, const std::string& collectionName, bool onlyXhr,
                         const NewId& newId)
{
    if (!isHar(document) || !document["log"]["entries"].is_array()) throw FormatError(shownName + ": not a HAR recording");
    const Json& entries = document["log"]["entries"];
    return readHarEntries(entries.size(), [&](std::size_t i) { return entries[i]; }, shownName, collectionName, onlyXhr, newId);
}

namespace {

const char* const kNotImportable =
    ": not a format Velmora can import (a Postman collection or environment, an Insomnia export, a Bruno collection's "
    "folder, a HAR, an OpenAPI or Swagger document, or a cURL command)";

bool isOpenApi(DocumentNode root)
{
    return root.isObject() && (root.find("openapi").isString() || root.find("swagger").isString());
}

OpenApiSource openApiSource(DocumentNode root, const std::string& fileName)
{
    OpenApiSource source{.fileName = fileName};
    if (const DocumentNode info = root.find("info"); info.isObject() && info.find("title").isString())
        source.title = std::string(info.find("title").text());
    const DocumentNode paths = root.find("paths");
    for (std::size_t i = 0; paths.isObject() && i < paths.size(); ++i)
        source.operations += OpenApiImportService::operationsOf(paths.at(i)).size(); // what its import makes requests of
    return source;
}

} // namespace

namespace {

CollectionImport readDocument(const Json& document, const std::string& fileName, const std::string& baseName, const ImportOptions& options,
                              const NewId& newId, std::uintmax_t sourceBytes);

// The text is handed over, so that a large file is held once: it is let go as soon as it is parsed.
CollectionImport readImportBuffer(ByteBuffer bytes, const std::string& fileName, const ImportOptions& options, const NewId& newId)
{
    const ImportFormat format = options.format;
    const std::string baseName = QFileInfo(QString::fromStdString(fileName)).completeBaseName().toStdString();
    const std::string_view text = bytes.view();
    const std::uintmax_t sourceBytes = text.size();
    // Every text that comes in ends up in the project's JSON files, which hold UTF-8 only.
    if (!utf8::isValid(text)) throw FormatError(fileName + ": not UTF-8 text");
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    const bool looksJson = start != std::string_view::npos && (text[start] == '{' || text[start] == '[');
    const std::vector<std::string> commands = looksJson ? std::vector<std::string>() : CurlService::commands(text);
    if (format == ImportFormat::Curl || (format == ImportFormat::Auto && !commands.empty() && trimmed(commands.front()).starts_with("curl "))) {
        // A file of commands, one a line: a request each.
        CollectionImport imported;
        ImportedCollection collection{.name = baseName};
        for (const std::string& command : commands.empty() ? std::vector<std::string>{std::string(text)} : commands) {
            collection.requests.push_back(CurlService::parse(command, newId()));
            for (const std::string& ignored : CurlService::ignoredOptions(command)) imported.notCarried.push_back(fileName + ": " + ignored);
        }
        imported.collections.push_back(std::move(collection));
        return imported;
    }
    if (format == ImportFormat::Bruno) throw FormatError(fileName + ": a Bruno collection is a folder; choose the folder that holds bruno.json");
    // The compact tree first: an OpenAPI document, often the largest file here, is only counted, never copied, and
    // a recording of too many entries is refused before it is copied into the readers' form.
    DocumentTree tree;
    try {
        tree = looksJson ? DocumentTree::parseJson(std::move(bytes)) : parseYamlDocument(text);
    } catch (const FormatError& error) {
        if (format == ImportFormat::Auto && !looksJson) throw FormatError(fileName + kNotImportable);
        throw FormatError(fileName + ": " + error.message());
    }
    bytes = ByteBuffer();
    const DocumentNode root = tree.root();
    if (format == ImportFormat::OpenApi || (format == ImportFormat::Auto && isOpenApi(root))) {
        if (!isOpenApi(root)) throw FormatError(fileName + ": not an OpenAPI or Swagger document (it has neither \"openapi\" nor \"swagger\")");
        CollectionImport document;
        document.openApi.push_back(openApiSource(root, fileName));
        return document;
    }
    if (const DocumentNode entries = root.find("log").find("entries");
        entries.isArray() && (format == ImportFormat::Har || format == ImportFormat::Auto))
        return readHarEntries(entries.size(), [&](std::size_t i) { return entries.at(i).toJson(); }, fileName, baseName, options.onlyXhr, newId);
    refuseHugeTexts(root, fileName);
    // Collections are read from the compact tree, never copied whole.
    if (format == ImportFormat::Insomnia || (format == ImportFormat::Auto && isInsomnia(root)))
        return readInsomniaTree(root, fileName, newId, sourceBytes);
    if ((format == ImportFormat::Postman || format == ImportFormat::Auto) && isPostmanCollection(root))
        return PostmanReader(fileName, newId, sourceBytes).readCollection(root);
    const Json document = root.toJson();
    tree = DocumentTree();
    return readDocument(document, fileName, baseName, options, newId, sourceBytes);
}

CollectionImport readDocument(const Json& document, const std::string& fileName, const std::string& baseName, const ImportOptions& options,
                              const NewId& newId, std::uintmax_t sourceBytes)
{
    const ImportFormat format = options.format;
    if (format == ImportFormat::Har || (format == ImportFormat::Auto && isHar(document)))
        return readHar(document, fileName, baseName, options.onlyXhr, newId);
    if (format == ImportFormat::Insomnia || (format == ImportFormat::Auto && isInsomnia(document)))
        return readInsomnia(document, fileName, newId, sourceBytes);
    if (format == ImportFormat::Postman || isPostmanCollection(document) || isPostmanEnvironment(document))
        return readPostman(document, fileName, newId, sourceBytes);
    throw FormatError(fileName + kNotImportable);
}

} // namespace

CollectionImport readImportText(const std::string& text, const std::string& fileName, const ImportOptions& options, const NewId& newId)
{
    return readImportBuffer(ByteBuffer(text), fileName, options, newId);
}

CollectionImport readImportFile(const std::string& path, const ImportOptions& options, const NewId& newId)
{
    const QFileInfo file(QString::fromStdString(path));
    const std::string shownName = file.fileName().toStdString();
    if (file.isDir()) {
        if (options.format != ImportFormat::Auto && options.format != ImportFormat::Bruno)
            throw FormatError(shownName + ": a folder; only a Bruno collection is imported as a folder");
        return readBrunoFolder(path, newId);
    }
    CollectionImport imported = readImportBuffer(fileio::readRegularFileBytes(path, shownName, kMaxImportBytes), shownName, options, newId);
    for (OpenApiSource& source : imported.openApi) source.path = path;
    return imported;
}

bool isImportUrl(std::string_view text)
{
    return text.starts_with("http://") || text.starts_with("https://");
}

CollectionImport readImportUrl(const std::string& url, const ImportOptions& options, const NewId& newId, const std::atomic_bool& stop)
{
    const curl::FetchedBytes fetched = curl::fetch(url, kMaxImportBytes, stop, std::chrono::minutes(2));
    if (fetched.error) throw StorageError("Could not fetch " + url + ": " + *fetched.error);
    if (fetched.status < 200 || fetched.status >= 300)
        throw StorageError("Could not fetch " + url + ": the server answered " + std::to_string(fetched.status));
    // Named after the address's last part; a name without an extension takes the one its text calls for.
    std::string fileName = QUrl(QString::fromStdString(url)).fileName().toStdString();
    const std::size_t start = fetched.body.find_first_not_of(" \t\r\n");
    const bool json = start != std::string::npos && fetched.body[start] == '{';
    if (fileName.empty()) fileName = "openapi";
    if (fileName.find('.') == std::string::npos) fileName += json ? ".json" : ".yaml";
    CollectionImport imported = readImportText(fetched.body, fileName, options, newId);
    if (!imported.openApi.empty()) {
        imported.openApi.front().fetched = std::make_shared<const std::string>(fetched.body);
        imported.openApi.front().address = url;
        imported.openApi.front().fileName = fetchedDocumentName(url, json);
    }
    return imported;
}

std::string fetchedDocumentName(const std::string& url, bool json)
{
    // The server chooses the address's last part: as a name in the project root it could be `.envrc`, a
    // `.gitattributes` or a `conftest.py` that another tool then runs. Only its letters make the stem.
    std::string stem = QUrl(QString::fromStdString(url)).fileName().toStdString();
    for (const std::string_view extension : {".json", ".yaml", ".yml"})
        if (lowerCase(stem).ends_with(extension)) stem.resize(stem.size() - extension.size());
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '-';
    constexpr std::size_t kMaxStem = 100;
    if (stem.size() > kMaxStem) stem.resize(kMaxStem);
    const std::size_t first = stem.find_first_not_of(".-");
    stem = first == std::string::npos ? std::string() : stem.substr(first);
    while (!stem.empty() && stem.back() == '.') stem.pop_back();
    return (stem.empty() ? std::string("openapi") : stem) + (json ? ".openapi.json" : ".openapi.yaml");
}

bool openApiNeedsCopy(const OpenApiSource& source, const std::string& projectPath)
{
    return source.fetched || source.path.empty() || !fileio::isInsideFolder(source.path, projectPath);
}

std::string placeOpenApiDocument(const OpenApiSource& source, const std::string& projectPath, const std::optional<std::string>& linked)
{
    if (!openApiNeedsCopy(source, projectPath))
        return QDir(QString::fromStdString(projectPath)).relativeFilePath(QString::fromStdString(source.path)).toStdString();
    const std::string& name = source.fileName;
    const std::string copy = fileio::joinPath(projectPath, name);
    const std::string text = source.fetched ? *source.fetched : fileio::readRegularFile(source.path, name, kMaxImportBytes);
    if (const auto existing = fileio::readFileIfExists(copy, name, fileio::ReadLimit{.maxBytes = kMaxImportBytes, .within = projectPath})) {
        if (*existing == text) return name;
        // Fetched again from its address, the linked copy is an earlier version of the same document.
        if (!source.fetched || linked != name) throw Error("The project folder already has another " + name + ": rename one of them first");
    }
    fileio::writeFileAtomically(copy, text, name);
    return name;
}

} // namespace velmora
