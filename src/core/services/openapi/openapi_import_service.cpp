// Loading a description and generating requests from its operations.
#include "core/services/openapi/openapi_import_service.h"

#include "core/errors.h"
#include "core/services/storage/file_io.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"
#include "core/utilities/yaml_reader.h"

#include <QDir>
#include <QUuid>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace velmora {
namespace {

// A chain of references longer than this is taken for a cycle.
constexpr int kMaxReferenceLinks = 32;
// A schema that nests itself (a tree of nodes) would be generated for ever: it is cut where it meets itself again,
// values deeper than this are null whatever they are, and one body holds at most this many generated values.
constexpr std::size_t kMaxGeneratedDepth = 64;
constexpr std::size_t kMaxGeneratedNodes = 10'000;
// From this many paths on, requests are made on two threads.
constexpr std::size_t kPathsMadeSideBySide = 64;

// The size of a value's compact JSON, roughly (numbers count 8), counted no further than just past `limit`.
std::size_t boundedJsonSize(DocumentNode value, std::size_t limit)
{
    std::size_t size = 0;
    std::vector<DocumentNode> pending{value};
    while (!pending.empty() && size <= limit) {
        const DocumentNode next = pending.back();
        pending.pop_back();
        switch (next.kind()) {
        case NodeKind::Object:
            size += 2;
            for (std::size_t i = 0; i < next.size(); ++i) {
                size += next.key(i).size() + 4;
                pending.push_back(next.at(i));
            }
            break;
        case NodeKind::Array:
            size += 2;
            for (std::size_t i = 0; i < next.size(); ++i) {
                size += 1;
                pending.push_back(next.at(i));
            }
            break;
        case NodeKind::String: size += next.text().size() + 2; break;
        default: size += 8; break;
        }
    }
    return size;
}

// A value of the document copied for a body, or none when it is larger than a body may be.
std::optional<Json> boundedCopy(DocumentNode value, std::size_t limit, bool& cut)
{
    if (boundedJsonSize(value, limit) > limit) {
        cut = true;
        return std::nullopt;
    }
    return value.toJson();
}

constexpr const char* kUntaggedCollection = "Imported";
constexpr const char* kEmptyJsonBody = "{\n  \n}";

DocumentNode emptyMap()
{
    static const DocumentTree empty = DocumentTree::fromJson(Json::object());
    return empty.root();
}

// A value's text form, or none when it is absent or null.
std::optional<std::string> textOf(DocumentNode value)
{
    if (value.isNothing()) return std::nullopt;
    return value.scalarText();
}

std::string describe(DocumentNode value)
{
    switch (value.kind()) {
    case NodeKind::Object: return "a mapping";
    case NodeKind::Array: return "a list";
    case NodeKind::String: return "text";
    case NodeKind::Boolean: return "a boolean";
    default: return "a number";
    }
}

// An entry that must be of one kind when it is there; null counts as absent.
DocumentNode entryOfKind(DocumentNode map, std::string_view key, NodeKind kind, const std::string& kindName,
                         const std::string& where)
{
    const DocumentNode value = map.find(key);
    if (value.isNothing()) return {};
    if (value.kind() != kind)
        throw FormatError(where + "\"" + std::string(key) + "\" must be " + kindName + ", not " + describe(value));
    return value;
}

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

OpenApiImportService::OpenApiImportService(std::function<std::string()> newId)
    : m_newId(newId ? std::move(newId) : defaultId)
{
}

OpenApiParsedSpec OpenApiImportService::parseSpec(const std::string& projectPath, const std::string& specPath) const
{
    const std::string relativePath =
        QDir(QString::fromStdString(projectPath)).relativeFilePath(QString::fromStdString(specPath)).toStdString();
    // A project's files are shared and committed: whatever it names, after links, must be its own.
    if (!fileio::isInsideFolder(specPath, projectPath))
        throw StorageError("Could not read " + relativePath +
                           ": it is outside the project folder. Name it to velmora-cli import-openapi to copy it in");
    ByteBuffer bytes = fileio::readRegularFileBytes(specPath, relativePath, kMaxDocumentBytes);
    if (!utf8::isValid(bytes.view())) throw FormatError(relativePath + ": not UTF-8 text");
    DocumentTree document;
    try {
        // The name alone decides: a JSON text would parse as YAML too, but not the other way round.
        document = specPath.ends_with(".json") ? DocumentTree::parseJson(std::move(bytes)) : parseYamlDocument(bytes.view());
    } catch (const FormatError& error) {
        throw FormatError(relativePath + ": " + error.message());
    }
    const DocumentNode root = document.root();
    if (!root.isObject())
        throw FormatError(relativePath + ": the top level must be a mapping, not " +
                          (root.isNothing() ? std::string("empty") : describe(root)));
    return OpenApiParsedSpec{.document = std::move(document), .relativePath = relativePath};
}

DocumentNode OpenApiImportService::resolveRef(std::string_view reference, const ImportContext& context)
{
    if (!reference.starts_with("#/")) return {}; // other files and URLs are never fetched
    DocumentNode current = context.root;
    std::string_view rest = reference.substr(2);
    while (true) {
        const std::size_t slash = rest.find('/');
        current = current.find(rest.substr(0, slash));
        if (!current) return {};
        if (slash == std::string_view::npos) return current;
        rest = rest.substr(slash + 1);
    }
}

DocumentNode OpenApiImportService::resolveNullableMap(DocumentNode value, const ImportContext& context, int links)
{
    if (!value.isObject()) return {};
    const DocumentNode reference = value.find("$ref");
    if (!reference.isString()) return value;
    if (links >= kMaxReferenceLinks) return emptyMap();
    const DocumentNode target = resolveRef(reference.text(), context);
    if (!target) return {};
    return resolveMap(target, context, links + 1);
}

DocumentNode OpenApiImportService::resolveMap(DocumentNode value, const ImportContext& context, int links)
{
    const DocumentNode map = resolveNullableMap(value, context, links);
    return map ? map : emptyMap();
}

OpenApiImportService::ContentMap OpenApiImportService::contentMap(DocumentNode owner, const ImportContext& context)
{
    ContentMap content;
    const DocumentNode media = owner.find("content");
    if (!media.isObject()) return content;
    for (std::size_t i = 0; i < media.size(); ++i) content.emplace_back(media.key(i), resolveMap(media.at(i), context));
    return content;
}

DocumentNode OpenApiImportService::firstJsonContent(const ContentMap& content, const ImportContext& context)
{
    for (const std::string_view preferred : {"application/json", "application/*+json", "text/json"}) {
        for (const auto& [type, object] : content)
            if (type == preferred && !object.isNothing()) return resolveNullableMap(object, context);
    }
    for (const auto& [type, object] : content)
        if (type.find("json") != std::string_view::npos) return resolveNullableMap(object, context);
    return {};
}

std::optional<std::string> OpenApiImportService::extractFirstServerUrl(DocumentNode document, const ImportContext& context)
{
    const DocumentNode servers = document.find("servers");
    if (document.find("swagger").isString() && !servers.isArray()) {
        // Swagger 2.0 names one host, its base path and the schemes it speaks, HTTPS preferred.
        const std::optional<std::string> host = textOf(document.find("host"));
        if (!host || host->empty()) return std::nullopt;
        std::string scheme = "https";
        if (const DocumentNode schemes = document.find("schemes"); schemes.isArray() && !schemes.empty()) {
            scheme = textOf(schemes.front()).value_or("https");
            for (std::size_t i = 0; i < schemes.size(); ++i)
                if (schemes.at(i).isString() && schemes.at(i).text() == "https") scheme = "https";
        }
        std::string basePath = textOf(document.find("basePath")).value_or("");
        if (basePath == "/") basePath.clear();
        return scheme + "://" + *host + basePath;
    }
    if (!servers.isArray() || servers.empty()) return std::nullopt;
    const DocumentNode first = resolveNullableMap(servers.front(), context);
    if (!first) return std::nullopt;
    return textOf(first.find("url"));
}

std::optional<BaseUrlChange> OpenApiImportService::baseUrlChange(DocumentNode document, DocumentNode snapshot,
                                                                 const std::optional<std::string>& current)
{
    const std::optional<std::string> url = extractFirstServerUrl(document, ImportContext{document});
    if (!url || url->empty() || current == url) return std::nullopt;
    std::optional<std::string> imported;
    if (snapshot.isObject()) imported = extractFirstServerUrl(snapshot, ImportContext{snapshot});
    const bool edited = current && !current->empty() && current != imported;
    return BaseUrlChange{.from = current, .to = *url, .editedByUser = edited};
}

std::optional<std::string> OpenApiImportService::firstServerUrl(const OpenApiParsedSpec& spec)
{
    return extractFirstServerUrl(spec.document.root(), ImportContext{spec.document.root()});
}

std::vector<OpenApiImportService::PathOperation> OpenApiImportService::operationsOf(DocumentNode pathItem)
{
    static constexpr std::pair<std::string_view, std::string_view> kFixed[] = {
        {"get", "GET"},   {"post", "POST"},       {"put", "PUT"},     {"patch", "PATCH"}, {"delete", "DELETE"},
        {"head", "HEAD"}, {"options", "OPTIONS"}, {"trace", "TRACE"}, {"query", "QUERY"}};
    std::vector<PathOperation> operations;
    if (!pathItem.isObject()) return operations;
    for (const auto& [key, method] : kFixed)
        if (const DocumentNode operation = pathItem.find(key); operation.isObject())
            operations.push_back({std::string(method), operation});
    // The methods the fixed keys lack (COPY, PROPFIND), named as they are sent; a name that is no method, or one a
    // fixed key already answers, is passed over.
    if (const DocumentNode more = pathItem.find("additionalOperations"); more.isObject())
        for (std::size_t i = 0; i < more.size(); ++i) {
            const std::string method = methodToken(more.key(i));
            const bool fixed = std::ranges::any_of(kFixed, [&](const auto& entry) { return entry.first == lowerCase(method); });
            if (!method.empty() && !fixed && more.at(i).isObject()) operations.push_back({method, more.at(i)});
        }
    return operations;
}

std::vector<GeneratedRequest> OpenApiImportService::generateRequests(const OpenApiParsedSpec& spec) const
{
    const DocumentNode root = spec.document.root();
    const ImportContext context{root};
    const DocumentNode paths = entryOfKind(root, "paths", NodeKind::Object, "a mapping", "");
    const auto generatePaths = [&](std::size_t from, std::size_t to) {
        std::vector<GeneratedRequest> generated;
        for (std::size_t p = from; p < to; ++p) {
            const std::string path(paths.key(p));
            const DocumentNode pathItem = resolveMap(paths.at(p), context);
            const DocumentNode parameters = pathItem.find("parameters");
            const std::vector<DocumentNode> pathParameters = parameters ? parameterList(parameters, context)
                                                                        : std::vector<DocumentNode>{};
            for (const auto& [method, raw] : operationsOf(pathItem)) {
                const DocumentNode operation = resolveMap(raw, context);
                const std::string where = method + " " + path + ": ";
                const DocumentNode operationId = entryOfKind(operation, "operationId", NodeKind::String, "text", where);
                const DocumentNode summary = entryOfKind(operation, "summary", NodeKind::String, "text", where);
                const DocumentNode tags = entryOfKind(operation, "tags", NodeKind::Array, "a list", where);
                const std::string fallbackTag = !tags.empty() ? tags.front().scalarText() : kUntaggedCollection;
                std::string name(operationId ? operationId.text() : summary ? summary.text() : std::string_view(path));
                OperationInputs inputs{.fallbackTag = fallbackTag,
                                       .path = path,
                                       .importKey = method + ":" + path,
                                       .method = method,
                                       .name = std::move(name),
                                       .operationId = textOf(operationId),
                                       .operation = operation,
                                       .pathItem = pathItem,
                                       .pathParameters = pathParameters,
                                       .relativePath = spec.relativePath};
                bool bodyCut = false;
                Json values = Json::object();
                VelmoraRequest request = buildRequest(context, inputs, bodyCut, values);
                generated.push_back(GeneratedRequest{inputs.importKey, fallbackTag, std::move(request), bodyCut, JsonValue(std::move(values))});
            }
        }
        return generated;
    };
    // A large description's halves are made side by side; the tree is only read. The first error in the
    // document's order is the one reported.
    std::vector<GeneratedRequest> generated;
    const std::size_t half = paths.size() >= kPathsMadeSideBySide ? paths.size() / 2 : paths.size();
    QFuture<std::vector<GeneratedRequest>> second;
    if (half < paths.size()) second = QtConcurrent::run(generatePaths, half, paths.size());
    try {
        generated = generatePaths(0, half);
    } catch (...) {
        // The other half reads what this frame holds: it must end first. Its own error comes later in the
        // document, so it gives way to this one.
        try {
            second.waitForFinished();
        } catch (...) {
        }
        throw;
    }
    if (half < paths.size()) {
        std::vector<GeneratedRequest> rest = second.takeResult();
        std::move(rest.begin(), rest.end(), std::back_inserter(generated));
    }
    // Identities are handed out in the document's order, whoever made the requests.
    for (GeneratedRequest& request : generated) request.request.id = m_newId();
    return generated;
}

std::vector<DocumentNode> OpenApiImportService::parameterList(DocumentNode value, const ImportContext& context)
{
    std::vector<DocumentNode> parameters;
    if (!value.isArray()) return parameters;
    for (std::size_t i = 0; i < value.size(); ++i)
        if (value.at(i).isObject()) parameters.push_back(resolveMap(value.at(i), context));
    return parameters;
}

std::optional<Json> OpenApiImportService::parameterValue(DocumentNode parameter, const ImportContext& context)
{
    const DocumentNode declared = parameter.find("schema");
    const DocumentNode schema = declared ? resolveNullableMap(declared, context) : DocumentNode();
    const auto firstOf = [](DocumentNode list) { return list.isArray() ? list.front() : DocumentNode(); };
    const auto namedExample = [&]() -> DocumentNode {
        const DocumentNode examples = parameter.find("examples");
        if (!examples.isObject() || examples.empty()) return {};
        const DocumentNode first = resolveNullableMap(examples.front(), context);
        return first ? first.find("value") : DocumentNode();
    };
    for (const DocumentNode offered : {schema.find("default"), parameter.find("default"), parameter.find("example"), namedExample(),
                                       schema.find("example"), firstOf(schema.find("examples"))})
        if (offered.isString() || offered.isNumber() || offered.isBoolean()) return offered.toJson();
    return std::nullopt;
}

VelmoraRequest OpenApiImportService::buildRequest(const ImportContext& context, const OperationInputs& inputs,
                                                  bool& bodyCut, Json& parameterValues) const
{
    const std::string where = inputs.method + " " + inputs.path + ": ";
    std::vector<DocumentNode> parameters = inputs.pathParameters;
    if (const DocumentNode own = inputs.operation.find("parameters")) {
        const std::vector<DocumentNode> more = parameterList(own, context);
        parameters.insert(parameters.end(), more.begin(), more.end());
    }

    OrderedStringMap headers;
    OrderedStringMap query;
    OrderedStringMap disabledQuery;
    std::string urlPath = inputs.path;
    std::unordered_set<std::string> rewritten;
    DocumentNode bodyParameter;          // Swagger 2.0: the body is a parameter "in": "body"
    OrderedStringMap formFields;         // and a form is parameters "in": "formData"
    bool fileField = false;
    for (const DocumentNode declared : parameters) {
        const DocumentNode parameter = resolveMap(declared, context);
        const std::string name = textOf(parameter.find("name")).value_or("param");
        const DocumentNode required = entryOfKind(parameter, "required", NodeKind::Boolean, "true or false",
                                                  where + "parameter \"" + name + "\": ");
        const std::string location = textOf(parameter.find("in")).value_or("");
        const std::string placeholder = "{{" + name + "}}";
        const std::optional<Json> offered = parameterValue(parameter, context);
        const bool placed = location == "path" || location == "query" || (location == "header" && required.boolean());
        if (placed && offered && !parameterValues.contains(name)) parameterValues[name] = *offered;
        if (location == "path") {
            // "{{id}}" holds "{id}" again: each name is rewritten once.
            if (rewritten.insert(name).second) replaceAll(urlPath, "{" + name + "}", placeholder);
        } else if (location == "query") {
            // An optional one with nothing to send is there to switch on, not sent undefined on every request.
            if (offered || required.boolean()) query.set(name, placeholder);
            else disabledQuery.set(name, placeholder);
        } else if (location == "header" && required.boolean()) {
            headers.set(name, placeholder);
        } else if (location == "body") {
            bodyParameter = parameter;
        } else if (location == "formData") {
            formFields.set(name, placeholder);
            fileField = fileField || textOf(parameter.find("type")) == "file";
        }
    }

    std::optional<RequestBodyData> body;
    if (const DocumentNode declared = inputs.operation.find("requestBody")) {
        if (const DocumentNode requestBody = resolveNullableMap(declared, context)) {
            const ContentMap content = contentMap(requestBody, context);
            if (const DocumentNode json = firstJsonContent(content, context)) {
                // An example larger than a body may be is not copied: the schema's value stands in, within the budget.
                std::optional<Json> value = extractExample(json, context, bodyCut);
                if (!value || value->is_null()) {
                    const DocumentNode schema = json.find("schema");
                    bool cut = false;
                    value = generateJsonFromSchema(schema ? resolveNullableMap(schema, context) : DocumentNode(), context,
                                                   kMaxBodyBytes, cut);
                    bodyCut = bodyCut || cut;
                }
                const bool none = !value || value->is_null();
                body = RequestBodyData{.type = RequestBodyType::Json, .text = none ? kEmptyJsonBody : prettyJson(*value)};
                headers.set("Content-Type", "application/json");
            } else if (!content.empty()) {
                body = RequestBodyData{.type = RequestBodyType::RawText, .text = ""};
            }
        }
    } else if (bodyParameter || !formFields.empty()) {
        body = swaggerBody(context, inputs, bodyParameter, std::move(formFields), fileField, headers, bodyCut);
    }

    const std::string importedAt = localTimestamp();
    VelmoraRequest request{.name = inputs.name,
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
                                                       .sourceMethod = inputs.method,
                                                       .sourceTag = inputs.fallbackTag,
                                                       .importTimestamp = importedAt,
                                                       .localModificationTimestamp = importedAt},
                           .updatedAt = localTimestamp()};
    request.disabledQuery = std::move(disabledQuery);
    const JsonValue snapshot(request.comparableJson());
    request.metadata.lastImportedRequest = snapshot;
    request.metadata.lastOpenApiRequest = snapshot;
    return request;
}

RequestBodyData OpenApiImportService::swaggerBody(const ImportContext& context, const OperationInputs& inputs, DocumentNode bodyParameter,
                                                  OrderedStringMap formFields, bool fileField, OrderedStringMap& headers, bool& bodyCut)
{
    // What the operation consumes, else the document: the first type decides, JSON when none is named.
    DocumentNode consumes = inputs.operation.find("consumes");
    if (!consumes.isArray()) consumes = context.root.find("consumes");
    std::vector<std::string> types;
    for (std::size_t i = 0; consumes.isArray() && i < consumes.size(); ++i)
        if (consumes.at(i).isString()) types.push_back(lowerCase(std::string(consumes.at(i).text())));
    const auto accepts = [&](std::string_view wanted) {
        return std::any_of(types.begin(), types.end(), [&](const std::string& type) { return type.find(wanted) != std::string::npos; });
    };
    if (!formFields.empty()) {
        const bool multipart = fileField || (accepts("multipart/form-data") && !accepts("x-www-form-urlencoded"));
        return RequestBodyData{.type = multipart ? RequestBodyType::FormData : RequestBodyType::UrlEncoded, .formData = std::move(formFields)};
    }
    if (!types.empty() && !accepts("json")) {
        headers.set("Content-Type", types.front());
        return RequestBodyData{.type = RequestBodyType::RawText, .text = ""};
    }
    std::optional<Json> value;
    if (const DocumentNode example = bodyParameter.find("x-example"); !example.isNothing()) value = boundedCopy(example, kMaxBodyBytes, bodyCut);
    if (!value || value->is_null()) {
        const DocumentNode schema = bodyParameter.find("schema");
        bool cut = false;
        const DocumentNode resolved = schema ? resolveNullableMap(schema, context) : DocumentNode();
        value = resolved ? extractSchemaExample(resolved, context, cut) : std::nullopt;
        if (!value || value->is_null()) value = generateJsonFromSchema(resolved, context, kMaxBodyBytes, cut);
        bodyCut = bodyCut || cut;
    }
    headers.set("Content-Type", "application/json");
    const bool none = !value || value->is_null();
    return RequestBodyData{.type = RequestBodyType::Json, .text = none ? kEmptyJsonBody : prettyJson(*value)};
}

RequestAuth OpenApiImportService::extractAuth(DocumentNode root, DocumentNode operation, DocumentNode pathItem)
{
    DocumentNode requirements;
    for (const DocumentNode owner : {operation, pathItem, root}) {
        requirements = owner.find("security");
        if (!requirements.isNothing()) break;
    }
    if (!requirements.isArray() || requirements.empty()) return RequestAuth{};
    const DocumentNode components = entryOfKind(root, "components", NodeKind::Object, "a mapping", "");
    const DocumentNode schemes = components ? entryOfKind(components, "securitySchemes", NodeKind::Object, "a mapping",
                                                          "\"components\": ")
                                            : entryOfKind(root, "securityDefinitions", NodeKind::Object, "a mapping", "");
    for (std::size_t r = 0; r < requirements.size(); ++r) {
        const DocumentNode requirement = requirements.at(r);
        for (std::size_t i = 0; i < requirement.size(); ++i) {
            const DocumentNode scheme = schemes.find(requirement.key(i));
            if (!scheme.isObject()) continue;
            const std::string type = textOf(scheme.find("type")).value_or("");
            if (type == "basic") return RequestAuth{.type = AuthType::Basic, .username = "{{username}}", .password = "{{password}}"};
            if (type == "http") {
                const std::string kind = lowerCase(textOf(scheme.find("scheme")).value_or(""));
                if (kind == "basic") return RequestAuth{.type = AuthType::Basic, .username = "{{username}}", .password = "{{password}}"};
                if (kind == "bearer") return RequestAuth{.type = AuthType::Bearer, .token = "{{token}}"};
            } else if (type == "apiKey") {
                const DocumentNode in = scheme.find("in");
                return RequestAuth{.type = AuthType::ApiKey,
                                   .apiKeyName = textOf(scheme.find("name")).value_or("X-API-Key"),
                                   .apiKeyValue = "{{apiKey}}",
                                   .apiKeyLocation = in.isString() && in.text() == "query" ? ApiKeyLocation::Query
                                                                                            : ApiKeyLocation::Header};
            }
        }
    }
    return RequestAuth{};
}

std::optional<Json> OpenApiImportService::extractExample(DocumentNode media, const ImportContext& context)
{
    bool cut = false;
    return extractExample(media, context, cut);
}

std::optional<Json> OpenApiImportService::extractExample(DocumentNode media, const ImportContext& context, bool& cut)
{
    if (const DocumentNode example = media.find("example"); !example.isNothing()) return boundedCopy(example, kMaxBodyBytes, cut);
    if (const DocumentNode examples = media.find("examples"); examples.isObject() && !examples.empty()) {
        if (const DocumentNode first = resolveNullableMap(examples.front(), context))
            if (const DocumentNode value = first.find("value")) return boundedCopy(value, kMaxBodyBytes, cut);
    }
    const DocumentNode schema = media.find("schema");
    const DocumentNode resolved = schema ? resolveNullableMap(schema, context) : DocumentNode();
    if (!resolved) return std::nullopt;
    return extractSchemaExample(resolved, context, cut);
}

std::optional<Json> OpenApiImportService::extractSchemaExample(DocumentNode schema, const ImportContext& context)
{
    bool cut = false;
    return extractSchemaExample(schema, context, cut);
}

std::optional<Json> OpenApiImportService::extractSchemaExample(DocumentNode schema, const ImportContext& context, bool& cut)
{
    if (const DocumentNode example = schema.find("example")) return boundedCopy(example, kMaxBodyBytes, cut);
    if (const DocumentNode examples = schema.find("examples"); examples.isArray() && !examples.empty())
        return boundedCopy(examples.front(), kMaxBodyBytes, cut);
    if (const DocumentNode fallback = schema.find("default")) return boundedCopy(fallback, kMaxBodyBytes, cut);
    return generateJsonFromSchema(schema, context, kMaxBodyBytes, cut);
}

std::optional<Json> OpenApiImportService::generateJsonFromSchema(DocumentNode schema, const ImportContext& context)
{
    bool cut = false;
    return generateJsonFromSchema(schema, context, kMaxBodyBytes, cut);
}

std::optional<Json> OpenApiImportService::generateJsonFromSchema(DocumentNode schema, const ImportContext& context,
                                                                 std::size_t bytesLeft, bool& cut)
{
    std::size_t nodesLeft = kMaxGeneratedNodes;
    std::vector<std::uint32_t> ancestors;
    std::optional<Json> value = generateValue(schema, context, ancestors, nodesLeft, bytesLeft);
    cut = bytesLeft == 0;
    return value;
}

std::optional<Json> OpenApiImportService::generateValue(DocumentNode schema, const ImportContext& context,
                                                        std::vector<std::uint32_t>& ancestors, std::size_t& nodesLeft,
                                                        std::size_t& bytesLeft)
{
    if (!schema || ancestors.size() >= kMaxGeneratedDepth || nodesLeft == 0 || bytesLeft == 0) return std::nullopt;
    const DocumentNode s = resolveMap(schema, context);
    if (std::find(ancestors.begin(), ancestors.end(), s.id()) != ancestors.end()) return std::nullopt; // a cycle
    ancestors.push_back(s.id());
    struct Leave
    {
        std::vector<std::uint32_t>& path;
        ~Leave() { path.pop_back(); }
    } leave{ancestors};
    --nodesLeft;
    // Every value costs its size; a copied enum value may be large, and one shared by many properties adds up.
    const auto spend = [&](std::size_t bytes) {
        if (bytes > bytesLeft) {
            bytesLeft = 0;
            return false;
        }
        bytesLeft -= bytes;
        return true;
    };
    // A value the document gives for a property beats one made up: its example, the first of its examples, its
    // default, then the first of its choices.
    const DocumentNode examples = s.find("examples");
    for (const DocumentNode given : {s.find("example"), examples.isArray() ? examples.front() : DocumentNode(), s.find("default")}) {
        if (given.isNothing()) continue;
        if (!spend(boundedJsonSize(given, bytesLeft))) return std::nullopt;
        return given.toJson();
    }
    const std::string type = textOf(s.find("type")).value_or("");
    if (const DocumentNode options = s.find("enum"); options.isArray() && !options.empty()) {
        if (!spend(boundedJsonSize(options.front(), bytesLeft))) return std::nullopt;
        return options.front().toJson();
    }
    if (!spend(8)) return std::nullopt;
    const DocumentNode properties = s.find("properties");
    if (type == "object" || (properties && type != "array" && type != "integer" && type != "number" &&
                             type != "boolean" && type != "string")) {
        // Without a type, or with one that means nothing here, a schema that lists properties is an object.
        Json object = Json::object();
        if (!properties.isObject()) return object;
        for (std::size_t i = 0; i < properties.size(); ++i) {
            const std::string_view name = properties.key(i);
            if (nodesLeft == 0 || !spend(name.size() + 4)) break; // the budget is spent: generation stops here
            const DocumentNode resolved = resolveNullableMap(properties.at(i), context);
            std::optional<Json> value = generateValue(resolved, context, ancestors, nodesLeft, bytesLeft);
            if (!value && nodesLeft > 0) --nodesLeft; // the null that stands in for it counts too
            object.get_ref<Json::object_t&>().emplace_back(std::string(name), value ? std::move(*value) : Json(nullptr));
        }
        return object;
    }
    if (type == "array") {
        const DocumentNode items = s.find("items");
        std::optional<Json> item = generateValue(items ? resolveNullableMap(items, context) : DocumentNode(), context,
                                                 ancestors, nodesLeft, bytesLeft);
        return item ? Json::array({std::move(*item)}) : Json::array();
    }
    if (type == "integer" || type == "number") return 0;
    if (type == "boolean") return false;
    if (type == "string") {
        const std::string format = textOf(s.find("format")).value_or("");
        if (format == "date-time") return localTimestamp();
        if (format == "date") {
            const std::string now = localTimestamp();
            return now.substr(0, now.find('T'));
        }
        return "";
    }
    return std::nullopt;
}

} // namespace velmora
