// Loading a description and generating requests from its operations.
#include "core/services/openapi_import_service.h"

#include "core/errors.h"
#include "core/services/file_io.h"
#include "core/services/openapi_tree.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"
#include "core/utilities/yaml_reader.h"

#include <QDir>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace velmora {
namespace {

using openapi::entry;

// A chain of references longer than this is taken for a cycle.
constexpr int kMaxReferenceLinks = 32;
// A schema that nests itself (a tree of nodes) would be generated for ever: values this deep are null, and one
// body holds at most this many generated values.
constexpr int kMaxGeneratedDepth = 8;
// The depth limit alone is not enough: a schema with ten properties that each refer back to it
// would yield 1 + 10 + ... + 10^7, over eleven million values, before depth 8 stops it. The node
// count bounds that breadth as well.
constexpr std::size_t kMaxGeneratedNodes = 10'000;

// The size of a value's compact JSON, roughly (numbers count 8), counted no further than just past `limit`.
std::size_t boundedJsonSize(const Json& value, std::size_t limit)
{
    // The walk keeps its own stack, so a deeply nested value cannot exhaust the call stack. For
    // {"a":1} the count is 2 for the braces, 1 + 4 for the key with its quotes, colon and comma,
    // and 8 for the number: 15. The limit is tested once per popped value, so a wide object or
    // list is counted over all its direct children before the loop can stop.
    std::size_t size = 0;
    std::vector<const Json*> pending{&value};
    while (!pending.empty() && size <= limit) {
        const Json* next = pending.back();
        pending.pop_back();
        switch (next->type()) {
        case Json::value_t::object:
            size += 2;
            for (const auto& [key, member] : next->items()) {
                size += key.size() + 4;
                pending.push_back(&member);
            }
            break;
        case Json::value_t::array:
            size += 2;
            for (const Json& item : *next) {
                size += 1;
                pending.push_back(&item);
            }
            break;
        case Json::value_t::string: size += next->get_ref<const std::string&>().size() + 2; break;
        default: size += 8; break;
        }
    }
    return size;
}
// Stands in for the first tag of an operation that has none, and is stored as the request's source
// tag as well.
constexpr const char* kUntaggedCollection = "Imported";
constexpr const char* kEmptyJsonBody = "{\n  \n}";

// The resolvers hand out pointers and references instead of copies, so the empty result needs
// storage that outlives every call. A temporary would dangle.
const Json& emptyMap()
{
    static const Json empty = Json::object();
    return empty;
}

// A value's text form, or none when it is absent or null.
std::optional<std::string> textOf(const Json* value)
{
    // Folding JSON null into "absent" lets callers write value_or(...) once for a missing key and
    // for a key that was left blank.
    if (!value || value->is_null()) return std::nullopt;
    return scalarText(*value);
}

// Completes the "must be X, not Y" messages. The last case takes whatever is left as a number, so
// callers deal with null before they call.
std::string describe(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: return "a mapping";
    case Json::value_t::array: return "a list";
    case Json::value_t::string: return "text";
    case Json::value_t::boolean: return "a boolean";
    default: return "a number";
    }
}

// An entry that must be of one kind when it is there; null counts as absent.
const Json* entryOfKind(const Json& map, const std::string& key, Json::value_t kind, const std::string& kindName,
                        const std::string& where)
{
    // A wrong kind throws instead of being skipped, which ends the whole import with a message
    // that names the place. `where` is put in front as it stands, so it has to bring its own
    // separator, as in "GET /pets: ", or be empty at the top level.
    const Json* value = entry(map, key);
    if (!value || value->is_null()) return nullptr;
    if (value->type() != kind)
        throw FormatError(where + "\"" + key + "\" must be " + kindName + ", not " + describe(*value));
    return value;
}

// The search resumes after the inserted text, because the replacement may contain what is being
// replaced: "{id}" becomes "{{id}}", and looking inside that again would never end. `from` must
// not be empty.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string defaultId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

} // namespace

// An empty function is allowed and means random UUIDs. Passing one in lets the caller decide the
// ids of the generated requests.
OpenApiImportService::OpenApiImportService(std::function<std::string()> newId)
    : m_newId(newId ? std::move(newId) : defaultId)
{
}

// Reads, checks and parses one description. The order matters: the file is confirmed to lie inside
// the project before a byte is read, and its bytes are confirmed to be UTF-8 before a parser sees
// them. The relative path prefixes the format errors raised here and goes into each request's
// metadata as `sourceSpec`, by which a later import recognises its own requests.
OpenApiParsedSpec OpenApiImportService::parseSpec(const std::string& projectPath, const std::string& specPath) const
{
    const std::string relativePath =
        QDir(QString::fromStdString(projectPath)).relativeFilePath(QString::fromStdString(specPath)).toStdString();
    // A project's files are shared and committed: whatever it names, after links, must be its own.
    if (!fileio::isInsideFolder(specPath, projectPath))
        throw StorageError("Could not read " + relativePath +
                           ": it is outside the project folder. Name it to velmora-cli import-openapi to copy it in");
    const std::string bytes = fileio::readRegularFile(specPath, relativePath, kMaxDocumentBytes);
    if (!utf8::isValid(bytes)) throw FormatError(relativePath + ": not UTF-8 text");
    Json value;
    try {
        // The name alone decides: a JSON text would parse as YAML too, but not the other way round.
        value = specPath.ends_with(".json") ? parseJson(bytes) : parseYaml(bytes);
    } catch (const FormatError& error) {
        // The parser knows only the text, not where it came from, so its message is rethrown with
        // the file's path in front.
        throw FormatError(relativePath + ": " + error.message());
    }
    value = normalizeDocument(std::move(value));
    // An empty file can parse to null, which gets its own wording here because describe() would
    // call it a number.
    if (!value.is_object())
        throw FormatError(relativePath + ": the top level must be a mapping, not " +
                          (value.is_null() ? std::string("empty") : describe(value)));
    return OpenApiParsedSpec{.document = JsonValue(std::move(value)), .relativePath = relativePath};
}

// Both readers already build plain objects with text keys and plain arrays: there is nothing left to convert.
Json OpenApiImportService::normalizeDocument(Json value)
{
    return value;
}

// Walks a local reference one segment at a time: "#/components/schemas/Pet" looks up "components",
// then "schemas" in that, then "Pet". The result points into the document held by `context`, so it
// is valid only while that document lives unchanged.
const Json* OpenApiImportService::resolveRef(std::string_view reference, const ImportContext& context)
{
    if (!reference.starts_with("#/")) return nullptr; // other files and URLs are never fetched
    const Json* current = &context.root;
    std::string_view rest = reference.substr(2);
    while (true) {
        const std::size_t slash = rest.find('/');
        // When no slash is left, substr(0, npos) takes the whole remainder, so the last segment
        // goes through the same lookup before the loop returns.
        current = entry(*current, std::string(rest.substr(0, slash)));
        if (!current) return nullptr;
        if (slash == std::string_view::npos) return current;
        rest = rest.substr(slash + 1);
    }
}

// Follows "$ref" until it reaches a map without one, and ignores any keys that stand beside a
// "$ref". Null means the value is no map or its own reference leads nowhere. Trouble further along
// the chain gives the empty map instead, since the next step goes through resolveMap.
const Json* OpenApiImportService::resolveNullableMap(const Json& value, const ImportContext& context, int links)
{
    if (!value.is_object()) return nullptr;
    const Json* reference = entry(value, "$ref");
    if (!reference || !reference->is_string()) return &value;
    // `links` counts the references already followed: 32 in a row still resolve, while a 33rd ends
    // in the empty map. Two schemas that refer to each other therefore end here instead of
    // recursing for ever.
    if (links >= kMaxReferenceLinks) return &emptyMap();
    const Json* target = resolveRef(reference->get_ref<const std::string&>(), context);
    if (!target) return nullptr;
    return &resolveMap(*target, context, links + 1);
}

// For callers to whom a missing map and an empty one are the same. Use resolveNullableMap where
// they must be told apart, as with a request body that is not there at all. The two call each
// other and pass `links` along, so the cycle limit holds across both.
const Json& OpenApiImportService::resolveMap(const Json& value, const ImportContext& context, int links)
{
    const Json* map = resolveNullableMap(value, context, links);
    return map ? *map : emptyMap();
}

// Pairs each media type with its resolved object, in the document's order. The objects are
// pointers into the document or to the shared empty map, so they are never null.
OpenApiImportService::ContentMap OpenApiImportService::contentMap(const Json& owner, const ImportContext& context)
{
    ContentMap content;
    const Json* media = entry(owner, "content");
    if (!media || !media->is_object()) return content;
    for (const auto& [type, object] : media->items()) content.emplace_back(type, &resolveMap(object, context));
    return content;
}

// The exact names are tried in order of preference, whatever their order in the document. Only
// then does the first type containing "json" win, which admits "application/problem+json" and
// "application/json; charset=utf-8".
const Json* OpenApiImportService::firstJsonContent(const ContentMap& content, const ImportContext& context)
{
    for (const char* preferred : {"application/json", "application/*+json", "text/json"}) {
        for (const auto& [type, object] : content)
            if (type == preferred && !object->is_null()) return resolveNullableMap(*object, context);
    }
    for (const auto& [type, object] : content)
        if (type.find("json") != std::string::npos) return resolveNullableMap(*object, context);
    return nullptr;
}

// Only the first server counts: if that entry is no map or has no url, the result is none, even
// when later entries have one.
std::optional<std::string> OpenApiImportService::extractFirstServerUrl(const Json& document, const ImportContext& context)
{
    const Json* servers = entry(document, "servers");
    if (!servers || !servers->is_array() || servers->empty()) return std::nullopt;
    const Json* first = resolveNullableMap(servers->front(), context);
    if (!first) return std::nullopt;
    return textOf(entry(*first, "url"));
}

// Decides whether a new document should change the base URL, and whether that would overwrite the
// user's own value. With "/v1" in the snapshot and as the current value, and "/v2" in the
// document, the change is reported as not edited. If the current value were "/test", it would
// count as edited.
std::optional<BaseUrlChange> OpenApiImportService::baseUrlChange(const Json& document, const std::optional<Json>& snapshot,
                                                                 const std::optional<std::string>& current)
{
    const std::optional<std::string> url = extractFirstServerUrl(document, ImportContext{document});
    if (!url || url->empty() || current == url) return std::nullopt;
    std::optional<std::string> imported;
    if (snapshot && snapshot->is_object()) imported = extractFirstServerUrl(*snapshot, ImportContext{*snapshot});
    // Without a snapshot `imported` stays empty, so a non-empty current value counts as the
    // user's. That is the cautious answer when nothing shows where it came from.
    const bool edited = current && !current->empty() && current != imported;
    return BaseUrlChange{.from = current, .to = *url, .editedByUser = edited};
}

std::optional<std::string> OpenApiImportService::firstServerUrl(const OpenApiParsedSpec& spec)
{
    return extractFirstServerUrl(spec.document.get(), ImportContext{spec.document.get()});
}

// Makes one request per path and method. Requests follow the order of the paths in the document
// and, within a path, the order of kHttpMethods. Parameters declared on the path item are resolved
// once and shared by its operations.
std::vector<GeneratedRequest> OpenApiImportService::generateRequests(const OpenApiParsedSpec& spec) const
{
    const Json& root = spec.document.get();
    const ImportContext context{root};
    std::vector<GeneratedRequest> generated;
    const Json* paths = entryOfKind(root, "paths", Json::value_t::object, "a mapping", "");
    if (!paths) return generated;
    for (const auto& [path, value] : paths->items()) {
        const Json& pathItem = resolveMap(value, context);
        const Json* parameters = entry(pathItem, "parameters");
        const std::vector<const Json*> pathParameters = parameters ? parameterList(*parameters, context)
                                                                   : std::vector<const Json*>{};
        for (const auto& method : kHttpMethods) {
            const Json* raw = entry(pathItem, std::string(method.name));
            if (!raw || !raw->is_object()) continue;
            const Json& operation = resolveMap(*raw, context);
            const std::string where = std::string(method.label) + " " + path + ": ";
            const Json* operationId = entryOfKind(operation, "operationId", Json::value_t::string, "text", where);
            const Json* summary = entryOfKind(operation, "summary", Json::value_t::string, "text", where);
            const Json* tags = entryOfKind(operation, "tags", Json::value_t::array, "a list", where);
            const std::string fallbackTag = tags && !tags->empty() ? scalarText(tags->front()) : kUntaggedCollection;
            std::string name = operationId ? operationId->get<std::string>() : summary ? summary->get<std::string>() : path;
            // The import key, such as "GET:/pets", is the identity of a request across imports.
            // Changing its form would make each request imported earlier look missing from the
            // document, and its replacement look new.
            OperationInputs inputs{.fallbackTag = fallbackTag,
                                   .path = path,
                                   .importKey = std::string(method.label) + ":" + path,
                                   .method = method.value,
                                   .name = std::move(name),
                                   .operationId = textOf(operationId),
                                   .operation = operation,
                                   .pathItem = pathItem,
                                   .pathParameters = pathParameters,
                                   .relativePath = spec.relativePath};
            bool bodyCut = false;
            VelmoraRequest request = buildRequest(context, inputs, bodyCut);
            generated.push_back(GeneratedRequest{inputs.importKey, fallbackTag, std::move(request), bodyCut});
        }
    }
    return generated;
}

// Entries that are no maps are dropped, but a reference that leads nowhere stays as an empty map.
// buildRequest finds no "in" there, so it adds nothing to the request.
std::vector<const Json*> OpenApiImportService::parameterList(const Json& value, const ImportContext& context)
{
    std::vector<const Json*> parameters;
    if (!value.is_array()) return parameters;
    for (const Json& item : value)
        if (item.is_object()) parameters.push_back(&resolveMap(item, context));
    return parameters;
}

VelmoraRequest OpenApiImportService::buildRequest(const ImportContext& context, const OperationInputs& inputs,
                                                  bool& bodyCut) const
{
    const std::string where = std::string(label(inputs.method)) + " " + inputs.path + ": ";
    // The path item's parameters come first, then the operation's own. Both lists may declare the
    // same name, so the loop below has to cope with duplicates.
    std::vector<const Json*> parameters = inputs.pathParameters;
    if (const Json* own = entry(inputs.operation, "parameters")) {
        const std::vector<const Json*> more = parameterList(*own, context);
        parameters.insert(parameters.end(), more.begin(), more.end());
    }

    OrderedStringMap headers;
    OrderedStringMap query;
    std::string urlPath = inputs.path;
    std::unordered_set<std::string> rewritten;
    for (const Json* declared : parameters) {
        const Json& parameter = resolveMap(*declared, context);
        const std::string name = textOf(entry(parameter, "name")).value_or("param");
        const Json* required = entryOfKind(parameter, "required", Json::value_t::boolean, "true or false",
                                           where + "parameter \"" + name + "\": ");
        const std::string location = textOf(entry(parameter, "in")).value_or("");
        const std::string placeholder = "{{" + name + "}}";
        // With `id` declared, "/pets/{id}" becomes "/pets/{{id}}". A second pass for the same name
        // would turn that into "/pets/{{{id}}}". A path parameter whose name does not occur in the
        // path changes nothing.
        if (location == "path") {
            // "{{id}}" holds "{id}" again: each name is rewritten once.
            if (rewritten.insert(name).second) replaceAll(urlPath, "{" + name + "}", placeholder);
        } else if (location == "query") {
            // Query parameters are all added, required or not, while headers are added only when
            // the document says they are required. Other locations, such as cookies, leave no
            // trace in the request.
            query.set(name, placeholder);
        } else if (location == "header" && required && required->get<bool>()) {
            headers.set(name, placeholder);
        }
    }

    std::optional<RequestBodyData> body;
    if (const Json* declared = entry(inputs.operation, "requestBody")) {
        if (const Json* requestBody = resolveNullableMap(*declared, context)) {
            const ContentMap content = contentMap(*requestBody, context);
            const Json* json = firstJsonContent(content, context);
            if (json) {
                // May be a written example or a value already generated from the schema. Written
                // ones are copied whole, so their size is checked right after.
                std::optional<Json> value = extractExample(*json, context, bodyCut);
                // An example larger than a body may be is not copied: the schema's value stands in, within the budget.
                if (value && boundedJsonSize(*value, kMaxBodyBytes) > kMaxBodyBytes) {
                    value.reset();
                    bodyCut = true;
                }
                if (!value || value->is_null()) {
                    // Generates straight from the schema instead of going back through
                    // extractSchemaExample, which could return the same oversized or null example
                    // again.
                    const Json* schema = entry(*json, "schema");
                    // generateJsonFromSchema assigns its flag instead of adding to it. Passing
                    // `bodyCut` directly would wipe out the true set above for a dropped example,
                    // hence the separate flag that is merged afterwards.
                    bool cut = false;
                    value = generateJsonFromSchema(schema ? resolveNullableMap(*schema, context) : nullptr, context,
                                                   kMaxBodyBytes, cut);
                    bodyCut = bodyCut || cut;
                }
                const bool none = !value || value->is_null();
                body = RequestBodyData{.type = RequestBodyType::Json, .text = none ? kEmptyJsonBody : prettyJson(*value)};
                headers.set("Content-Type", "application/json");
            } else if (!content.empty()) {
                // The operation takes a body, but in no JSON type, so the request gets an empty
                // text body and no Content-Type header from here.
                body = RequestBodyData{.type = RequestBodyType::RawText, .text = ""};
            }
        }
    }

    // One reading of the clock serves both stamps in the metadata, so they are equal in a fresh
    // request.
    const std::string importedAt = localTimestamp();
    VelmoraRequest request{.id = m_newId(),
                           .name = inputs.name,
                           .method = inputs.method,
                           .url = "{{baseUrl}}" + urlPath,
                           .headers = std::move(headers),
                           .query = std::move(query),
                           .body = std::move(body),
                           .auth = extractAuth(context.root, inputs.operation, inputs.pathItem),
                           .metadata = RequestMetadata{.source = "openapi",
                                                       .sourceSpec = inputs.relativePath,
                                                       .operationId = inputs.operationId,
                                                       .importKey = inputs.importKey,
                                                       .sourcePath = inputs.path,
                                                       .sourceMethod = std::string(label(inputs.method)),
                                                       .sourceTag = inputs.fallbackTag,
                                                       .importTimestamp = importedAt,
                                                       .localModificationTimestamp = importedAt},
                           .updatedAt = localTimestamp()};
    // Taken once every compared field is filled in, since a later import compares the request with
    // this baseline to tell whether the user edited it. Both copies start out equal. When an
    // import meets a local edit, only `lastOpenApiRequest` moves on, so the edit stays visible
    // against the old baseline.
    const JsonValue snapshot(request.comparableJson());
    request.metadata.lastImportedRequest = snapshot;
    request.metadata.lastOpenApiRequest = snapshot;
    return request;
}

// Picks the first requirement the request can express, and fills it with placeholders such as
// "{{token}}", so the user supplies the values as variables. If no requirement fits, the request
// has no authentication.
RequestAuth OpenApiImportService::extractAuth(const Json& root, const Json& operation, const Json& pathItem)
{
    const Json* requirements = nullptr;
    // The nearest declaration wins: operation, then path item, then document. An empty list counts
    // as a declaration, so "security": [] on an operation switches off what the document asks for
    // by default.
    for (const Json* owner : {&operation, &pathItem, &root}) {
        requirements = entry(*owner, "security");
        if (requirements && !requirements->is_null()) break;
    }
    if (!requirements || !requirements->is_array() || requirements->empty()) return RequestAuth{};
    const Json* components = entryOfKind(root, "components", Json::value_t::object, "a mapping", "");
    const Json* schemes = components ? entryOfKind(*components, "securitySchemes", Json::value_t::object, "a mapping",
                                                   "\"components\": ")
                                     : nullptr;
    for (const Json& requirement : *requirements) {
        if (!requirement.is_object()) continue;
        for (const auto& [name, scopes] : requirement.items()) {
            // A name with no matching scheme, or with a type not handled below, is passed over,
            // and the search goes on to the next name or requirement.
            const Json* scheme = schemes ? entry(*schemes, name) : nullptr;
            if (!scheme || !scheme->is_object()) continue;
            const std::string type = textOf(entry(*scheme, "type")).value_or("");
            if (type == "http") {
                const std::string kind = lowerCase(textOf(entry(*scheme, "scheme")).value_or(""));
                if (kind == "basic") return RequestAuth{.type = AuthType::Basic, .username = "{{username}}", .password = "{{password}}"};
                if (kind == "bearer") return RequestAuth{.type = AuthType::Bearer, .token = "{{token}}"};
            } else if (type == "apiKey") {
                const Json* in = entry(*scheme, "in");
                return RequestAuth{.type = AuthType::ApiKey,
                                   .apiKeyName = textOf(entry(*scheme, "name")).value_or("X-API-Key"),
                                   .apiKeyValue = "{{apiKey}}",
                                   .apiKeyLocation = in && in->is_string() && *in == "query" ? ApiKeyLocation::Query
                                                                                             : ApiKeyLocation::Header};
            }
        }
    }
    return RequestAuth{};
}

std::optional<Json> OpenApiImportService::extractExample(const Json& media, const ImportContext& context)
{
    bool cut = false;
    return extractExample(media, context, cut);
}

// Prefers what the author of the document wrote: the media type's "example", then the first entry
// of "examples", then the schema. Later entries of "examples" are not tried. `cut` is written only
// when a value has to be generated, so the caller must initialise it.
std::optional<Json> OpenApiImportService::extractExample(const Json& media, const ImportContext& context, bool& cut)
{
    if (const Json* example = entry(media, "example"); example && !example->is_null()) return *example;
    if (const Json* examples = entry(media, "examples"); examples && examples->is_object() && !examples->empty()) {
        if (const Json* first = resolveNullableMap(examples->front(), context))
            if (const Json* value = entry(*first, "value")) return *value;
    }
    const Json* schema = entry(media, "schema");
    const Json* resolved = schema ? resolveNullableMap(*schema, context) : nullptr;
    if (!resolved) return std::nullopt;
    return extractSchemaExample(*resolved, context, cut);
}

std::optional<Json> OpenApiImportService::extractSchemaExample(const Json& schema, const ImportContext& context)
{
    bool cut = false;
    return extractSchemaExample(schema, context, cut);
}

std::optional<Json> OpenApiImportService::extractSchemaExample(const Json& schema, const ImportContext& context, bool& cut)
{
    // A null example or default is returned as it is and not skipped. buildRequest treats such a
    // null as no value and generates one.
    if (const Json* example = entry(schema, "example")) return *example;
    if (const Json* fallback = entry(schema, "default")) return *fallback;
    return generateJsonFromSchema(&schema, context, kMaxBodyBytes, cut);
}

std::optional<Json> OpenApiImportService::generateJsonFromSchema(const Json* schema, const ImportContext& context)
{
    bool cut = false;
    return generateJsonFromSchema(schema, context, kMaxBodyBytes, cut);
}

// Sets up the two budgets that the whole recursion shares. `bytesLeft` is passed by value here, so
// the caller's limit is untouched, while generateValue receives it by reference.
std::optional<Json> OpenApiImportService::generateJsonFromSchema(const Json* schema, const ImportContext& context,
                                                                 std::size_t bytesLeft, bool& cut)
{
    std::size_t nodesLeft = kMaxGeneratedNodes;
    std::optional<Json> value = generateValue(schema, context, 0, nodesLeft, bytesLeft);
    // A budget that has come down to zero is the sign that something was left out. Values dropped
    // for depth or for the node count do not raise the flag.
    cut = bytesLeft == 0;
    return value;
}

// Builds a sample value by recursing through properties and items, with the budgets passed by
// reference so that siblings draw on the same amount. An object with one integer property "id"
// costs 8 for itself, 2 + 4 for the name and 8 for the number: 22 bytes and two nodes, giving
// {"id":0}. None means that nothing could be generated, and the caller chooses what stands in.
std::optional<Json> OpenApiImportService::generateValue(const Json* schema, const ImportContext& context, int depth,
                                                        std::size_t& nodesLeft, std::size_t& bytesLeft)
{
    if (!schema || depth >= kMaxGeneratedDepth || nodesLeft == 0 || bytesLeft == 0) return std::nullopt;
    --nodesLeft;
    // Every value costs its size; a copied enum value may be large, and one shared by many properties adds up.
    const auto spend = [&](std::size_t bytes) {
        // Overspending empties the budget instead of leaving the remainder. That stops later
        // siblings from still being generated, and it is what generateJsonFromSchema reads as cut.
        if (bytes > bytesLeft) {
            bytesLeft = 0;
            return false;
        }
        bytesLeft -= bytes;
        return true;
    };
    const Json& s = resolveMap(*schema, context);
    const std::string type = textOf(entry(s, "type")).value_or("");
    // An enum is looked at before the type, because only a listed value would be valid. Its size
    // is measured no further than the remaining budget, so a huge value is rejected without being
    // walked in full.
    if (const Json* options = entry(s, "enum"); options && options->is_array() && !options->empty()) {
        if (!spend(boundedJsonSize(options->front(), bytesLeft))) return std::nullopt;
        return options->front();
    }
    if (!spend(8)) return std::nullopt;
    const Json* properties = entry(s, "properties");
    if (type == "object" || (properties && type != "array" && type != "integer" && type != "number" &&
                             type != "boolean" && type != "string")) {
        // Without a type, or with one that means nothing here, a schema that lists properties is an object.
        Json object = Json::object();
        if (!properties || !properties->is_object()) return object;
        for (const auto& [name, property] : properties->items()) {
            // Breaking out keeps the properties made so far, so an exhausted budget yields a
            // shorter object, not none.
            if (nodesLeft == 0 || !spend(name.size() + 4)) break; // the budget is spent: generation stops here
            const Json* resolved = resolveNullableMap(property, context);
            std::optional<Json> value = generateValue(resolved, context, depth + 1, nodesLeft, bytesLeft);
            if (!value && nodesLeft > 0) --nodesLeft; // the null that stands in for it counts too
            // Appends straight to the underlying vector, which skips the duplicate search that a
            // normal insert makes over all earlier keys. This is sound because the names come from
            // another object's keys and are already unique.
            object.get_ref<Json::object_t&>().emplace_back(name, value ? std::move(*value) : Json(nullptr));
        }
        return object;
    }
    if (type == "array") {
        const Json* items = entry(s, "items");
        std::optional<Json> item = generateValue(items ? resolveNullableMap(*items, context) : nullptr, context,
                                                 depth + 1, nodesLeft, bytesLeft);
        // One item is enough to show the shape. If none can be generated, for want of "items",
        // depth or budget, the list is empty and does not hold a null.
        return item ? Json::array({std::move(*item)}) : Json::array();
    }
    if (type == "integer" || type == "number") return 0;
    if (type == "boolean") return false;
    if (type == "string") {
        const std::string format = textOf(entry(s, "format")).value_or("");
        // Read from the clock, so generating the same schema at two different times gives
        // different text.
        if (format == "date-time") return localTimestamp();
        if (format == "date") {
            const std::string now = localTimestamp();
            return now.substr(0, now.find('T'));
        }
        return "";
    }
    // Reached by a schema with no enum, no properties and no type known here. Inside an object it
    // becomes null, inside a list it leaves the list empty, and at the top the body falls back to
    // empty braces.
    return std::nullopt;
}

} // namespace velmora
