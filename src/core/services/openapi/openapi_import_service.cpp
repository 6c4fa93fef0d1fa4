// Loading a description and generating requests from its operations.
#include "core/services/openapi/openapi_import_service.h"
#include "core/services/openapi/openapi_values.h"

#include "core/errors.h"
#include "core/services/storage/file_io.h"
#include "core/utilities/path_variables.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"
#include "core/utilities/yaml_reader.h"

#include <QDir>
#include <QUuid>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace velmora {

using namespace openapivalues;

namespace {

// A chain of references longer than this is taken for a cycle.
constexpr int kMaxReferenceLinks = 32;
// From this many paths on, requests are made on two threads.
constexpr std::size_t kPathsMadeSideBySide = 64;

// Stands in as the tag of an operation that names none. GeneratedRequest::tagged keeps such an
// operation apart from one whose real tag is spelled "Imported".
constexpr const char* kUntaggedCollection = "Imported";
// Body text for a JSON request when neither an example nor the schema gives a value: still valid
// JSON, with a blank line to type into.
constexpr const char* kEmptyJsonBody = "{\n  \n}";

// DocumentNode is a view, so the tree behind it must outlive whoever receives it. The static gives
// it the life of the program, and C++ initialises it once even when both threads of
// generateRequests arrive here together.
DocumentNode emptyMap()
{
    static const DocumentTree empty = DocumentTree::fromJson(Json::object());
    return empty.root();
}

// Wording for error messages. The default branch calls whatever is left a number, so an absent or
// null value has to be dealt with first; entryOfKind and parseSpec both test isNothing() before
// calling this.
std::string describe(DocumentNode value)
{
    switch (value.kind()) {
    case NodeKind::Object:
        return "a mapping";
    case NodeKind::Array:
        return "a list";
    case NodeKind::String:
        return "text";
    case NodeKind::Boolean:
        return "a boolean";
    default:
        return "a number";
    }
}

// An entry that must be of one kind when it is there; null counts as absent.
DocumentNode entryOfKind(DocumentNode map, std::string_view key, NodeKind kind, const std::string& kindName,
                         const std::string& where)
{
    const DocumentNode value = map.find(key);
    // Returning here keeps null and missing apart from a wrong kind: callers get an absent node to
    // test, and only a value that is really there can raise the error below.
    if (value.isNothing()) return {};
    if (value.kind() != kind)
        throw FormatError(where + "\"" + std::string(key) + "\" must be " + kindName + ", not " + describe(value));
    return value;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text. Turning "{id}" into "{{id}}" puts "{id}" back
    // into the string, and searching from the same spot would match it forever.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// "/{id}" as a whole segment becomes "/:id", whose value the request's Path table gives; "{id}" inside a segment
// ("/{id}.json") has no segment of its own and stays a placeholder. Whether any segment was one.
bool toPathSegments(std::string& path, const std::string& name)
{
    // A name holding one of these characters could not stand as a single ":name" segment.
    // Returning false leaves it to the plain placeholder replacement in placePathParameter.
    if (name.empty() || name.find_first_of("/?#{}: ") != std::string::npos) return false;
    const std::string token = "/{" + name + "}";
    bool any = false;
    for (std::size_t at = path.find(token); at != std::string::npos; at = path.find(token, at + 1)) {
        const std::size_t after = at + token.size();
        // Only a token that fills its segment counts: it must be followed by "/" or the end. In
        // "/a/{id}/b/{id}.json" the first match passes, while the second is followed by "." and is
        // left alone.
        if (after != path.size() && path[after] != '/') continue;
        path.replace(at, token.size(), "/:" + name);
        any = true;
    }
    return any;
}

// A path parameter into the URL: a segment of its own where it is one, its placeholder in the text elsewhere.
void placePathParameter(std::string& urlPath, const std::string& name, OrderedStringMap& pathVariables)
{
    const std::string placeholder = "{{" + name + "}}";
    // Segments go first because ":id" no longer contains "{id}", so the replacement below touches
    // only what is left. "/a/{id}/b/{id}.json" becomes "/a/:id/b/{{id}}.json", and the variable id
    // holds "{{id}}", so both spots draw on the same value.
    if (toPathSegments(urlPath, name)) pathVariables.set(name, placeholder);
    replaceAll(urlPath, "{" + name + "}", placeholder);
}

std::string defaultId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

} // namespace

// An empty function selects defaultId, so m_newId can be called without a check.
OpenApiImportService::OpenApiImportService(std::function<std::string()> newId)
    : m_newId(newId ? std::move(newId) : defaultId)
{
}

OpenApiParsedSpec OpenApiImportService::parseSpec(const std::string& projectPath, const std::string& specPath) const
{
    // This form of the path appears in the error messages and is returned with the tree;
    // buildRequest then stores it as the source of each request.
    const std::string relativePath =
        QDir(QString::fromStdString(projectPath)).relativeFilePath(QString::fromStdString(specPath)).toStdString();
    // A project's files are shared and committed: whatever it names, after links, must be its own.
    if (!fileio::isInsideFolder(specPath, projectPath))
        throw StorageError("Could not read " + relativePath +
                           ": it is outside the project folder. Name it to velmora-cli import-openapi to copy it in");
    ByteBuffer bytes = fileio::readRegularFileBytes(specPath, relativePath, kMaxDocumentBytes);
    // Tested on the raw bytes before either parser runs, so a bad encoding is reported as such and
    // not as a syntax error.
    if (!utf8::isValid(bytes.view())) throw FormatError(relativePath + ": not UTF-8 text");
    DocumentTree document;
    try {
        // The name alone decides: a JSON text would parse as YAML too, but not the other way round.
        document =
            specPath.ends_with(".json") ? DocumentTree::parseJson(std::move(bytes)) : parseYamlDocument(bytes.view());
    } catch (const FormatError& error) {
        // The parsers are given only the bytes, so the file's name is put in front of their
        // message here.
        throw FormatError(relativePath + ": " + error.message());
    }
    const DocumentNode root = document.root();
    // An empty document has a root that is nothing, which describe() would call a number; it is
    // therefore worded separately.
    if (!root.isObject())
        throw FormatError(relativePath + ": the top level must be a mapping, not " +
                          (root.isNothing() ? std::string("empty") : describe(root)));
    return OpenApiParsedSpec{.document = std::move(document), .relativePath = relativePath};
}

// Walks down from the root one key at a time: "#/components/schemas/Pet" looks up "components",
// then "schemas", then "Pet". A key that is not found ends the walk with an absent node. The
// result may itself be a reference; resolveNullableMap follows those.
DocumentNode OpenApiImportService::resolveRef(std::string_view reference, const ImportContext& context)
{
    if (!reference.starts_with("#/")) return {}; // other files and URLs are never fetched
    DocumentNode current = context.root;
    std::string_view rest = reference.substr(2);
    while (true) {
        const std::size_t slash = rest.find('/');
        // With no slash left, substr(0, npos) takes the whole rest, so the last key goes through
        // the same lookup before the loop returns.
        current = current.find(rest.substr(0, slash));
        if (!current) return {};
        if (slash == std::string_view::npos) return current;
        rest = rest.substr(slash + 1);
    }
}

// A map without a textual "$ref" is returned as it is; otherwise the target replaces the whole map
// and any keys beside "$ref" are ignored. Only a non-map value or a first reference that leads
// nowhere gives an absent node. Later links go through resolveMap, so a dead end or a non-map
// further down the chain gives an empty map.
DocumentNode OpenApiImportService::resolveNullableMap(DocumentNode value, const ImportContext& context, int links)
{
    if (!value.isObject()) return {};
    const DocumentNode reference = value.find("$ref");
    if (!reference.isString()) return value;
    // Starting from 0, 32 links are followed; a reference still standing after that ends in an
    // empty map. This check is what stops "A refers to B refers to A" from recursing without end.
    if (links >= kMaxReferenceLinks) return emptyMap();
    const DocumentNode target = resolveRef(reference.text(), context);
    if (!target) return {};
    return resolveMap(target, context, links + 1);
}

// Calls resolveNullableMap, which calls back here with a higher link count for each reference. Use
// this one where a missing map and an empty map mean the same to the caller.
DocumentNode OpenApiImportService::resolveMap(DocumentNode value, const ImportContext& context, int links)
{
    const DocumentNode map = resolveNullableMap(value, context, links);
    return map ? map : emptyMap();
}

// Keeps the media types in the order they are written, which firstJsonContent relies on for its
// fallback. The type names are views into the document, so the list must not outlive it.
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
    // The order of this list wins over the order in the document: with "text/json" written before
    // "application/json", the latter is still chosen.
    for (const std::string_view preferred : {"application/json", "application/*+json", "text/json"}) {
        for (const auto& [type, object] : content)
            if (type == preferred && !object.isNothing()) return resolveNullableMap(object, context);
    }
    // Catches the names the exact comparison misses, such as "application/problem+json" or
    // "application/json; charset=utf-8". Here the first in the document wins.
    for (const auto& [type, object] : content)
        if (type.find("json") != std::string_view::npos) return resolveNullableMap(object, context);
    return {};
}

std::optional<std::string> OpenApiImportService::extractFirstServerUrl(DocumentNode document,
                                                                       const ImportContext& context)
{
    const DocumentNode servers = document.find("servers");
    // A "servers" list takes precedence even in a document that carries a "swagger" key; the host
    // is consulted only without one.
    if (document.find("swagger").isString() && !servers.isArray()) {
        // Swagger 2.0 names one host, its base path and the schemes it speaks, HTTPS preferred.
        const std::optional<std::string> host = textOf(document.find("host"));
        // Without a host there is no absolute URL to build, so the document counts as naming no
        // server.
        if (!host || host->empty()) return std::nullopt;
        std::string scheme = "https";
        if (const DocumentNode schemes = document.find("schemes"); schemes.isArray() && !schemes.empty()) {
            // The first scheme is taken, then "https" anywhere in the list overrides it: ["http",
            // "https"] gives "https", ["http"] stays "http", and no list at all gives "https".
            scheme = textOf(schemes.front()).value_or("https");
            for (std::size_t i = 0; i < schemes.size(); ++i)
                if (schemes.at(i).isString() && schemes.at(i).text() == "https") scheme = "https";
        }
        std::string basePath = textOf(document.find("basePath")).value_or("");
        // Request URLs are "{{baseUrl}}" followed by a path that starts with a slash, so a base
        // path of "/" would double it.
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
    // Each document is searched with a context of its own, so a reference in the new document
    // never resolves inside the snapshot, nor the other way round.
    const std::optional<std::string> url = extractFirstServerUrl(document, ImportContext{document});
    if (!url || url->empty() || current == url) return std::nullopt;
    std::optional<std::string> imported;
    if (snapshot.isObject()) imported = extractFirstServerUrl(snapshot, ImportContext{snapshot});
    // Example: the last import wrote A and the document now says B. A current value of A is not an
    // edit, while C is. With no snapshot, imported stays empty and any non-empty current value
    // counts as edited.
    const bool edited = current && !current->empty() && current != imported;
    return BaseUrlChange{.from = current, .to = *url, .editedByUser = edited};
}

std::optional<std::string> OpenApiImportService::firstServerUrl(const OpenApiParsedSpec& spec)
{
    return extractFirstServerUrl(spec.document.root(), ImportContext{spec.document.root()});
}

// The fixed methods come out in the order of the table, not of the document, so a path item that
// writes "post" before "get" still yields GET first. Entries that are not maps are skipped.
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
            // Compared in lower case, so "Get" under "additionalOperations" is recognised as the
            // fixed "get" and does not yield a second request for the same method.
            const bool fixed =
                std::ranges::any_of(kFixed, [&](const auto& entry) { return entry.first == lowerCase(method); });
            if (!method.empty() && !fixed && more.at(i).isObject()) operations.push_back({method, more.at(i)});
        }
    return operations;
}

// Splits the paths into one or two ranges, builds each range's requests in document order, joins
// them and only then assigns the ids. Wrong kinds surface as FormatError from entryOfKind, here or
// in buildRequest, and end the whole run: no partial list is returned.
std::vector<GeneratedRequest> OpenApiImportService::generateRequests(const OpenApiParsedSpec& spec) const
{
    const DocumentNode root = spec.document.root();
    const ImportContext context{root};
    const DocumentNode paths = entryOfKind(root, "paths", NodeKind::Object, "a mapping", "");
    // Makes the requests for paths from up to, but not including, to. It may run on two threads at
    // once, so it must only read what it captures; everything it writes is local to the call.
    const auto generatePaths = [&](std::size_t from, std::size_t to) {
        std::vector<GeneratedRequest> generated;
        for (std::size_t p = from; p < to; ++p) {
            const std::string path(paths.key(p));
            // The path item may itself be a reference. It is resolved once here, and its shared
            // parameters are listed once for all of its operations.
            const DocumentNode pathItem = resolveMap(paths.at(p), context);
            const DocumentNode parameters = pathItem.find("parameters");
            const std::vector<DocumentNode> pathParameters =
                parameters ? parameterList(parameters, context) : std::vector<DocumentNode>{};
            for (const auto& [method, raw] : operationsOf(pathItem)) {
                const DocumentNode operation = resolveMap(raw, context);
                const std::string where = method + " " + path + ": ";
                const DocumentNode operationId = entryOfKind(operation, "operationId", NodeKind::String, "text", where);
                const DocumentNode summary = entryOfKind(operation, "summary", NodeKind::String, "text", where);
                const DocumentNode tags = entryOfKind(operation, "tags", NodeKind::Array, "a list", where);
                const std::string fallbackTag = !tags.empty() ? tags.front().scalarText() : kUntaggedCollection;
                // The first one present wins: operationId, then summary, then the path as written.
                std::string name(operationId ? operationId.text() : summary ? summary.text() : std::string_view(path));
                // importKey uses the path exactly as the document writes it, such as
                // "GET:/pets/{petId}", not the rewritten URL, so it does not depend on how
                // placeholders are formed. relativePath is a reference into spec, so inputs must
                // not outlive it.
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
                // Both are filled in by buildRequest and start afresh for each operation, so one
                // operation's cut body or values cannot leak into the next.
                bool bodyCut = false;
                Json values = Json::object();
                VelmoraRequest request = buildRequest(context, inputs, bodyCut, values);
                generated.push_back(GeneratedRequest{inputs.importKey, fallbackTag, std::move(request), bodyCut,
                                                     JsonValue(std::move(values)), !tags.empty()});
            }
        }
        return generated;
    };
    // A large description's halves are made side by side; the tree is only read. The first error in the
    // document's order is the one reported.
    std::vector<GeneratedRequest> generated;
    // With 63 paths half equals the size and this thread does everything; with 65 this thread
    // takes the first 32 and the other the remaining 33.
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
        // Waits for the other thread and rethrows here whatever stopped it. The first half has
        // succeeded by now, so that error is the earliest in the document. Appending afterwards
        // keeps the requests in order.
        std::vector<GeneratedRequest> rest = second.takeResult();
        std::move(rest.begin(), rest.end(), std::back_inserter(generated));
    }
    // Identities are handed out in the document's order, whoever made the requests.
    for (GeneratedRequest& request : generated) request.request.id = m_newId();
    return generated;
}

// Entries that are not maps are dropped. One whose reference leads nowhere becomes an empty map;
// having no "in", it later adds nothing to the request.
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
    // The first plain value in this order wins, and a candidate of another kind is passed over
    // rather than ending the search: a schema default of [1, 2] with a parameter example of 5
    // offers 5.
    for (const DocumentNode offered : {schema.find("default"), parameter.find("default"), parameter.find("example"),
                                       namedExample(), schema.find("example"), firstOf(schema.find("examples"))})
        if (offered.isString() || offered.isNumber() || offered.isBoolean()) return offered.toJson();
    return std::nullopt;
}

// Sorts the parameters into URL, query, headers or form, then picks a body, then assembles the
// request and snapshots it. bodyCut and parameterValues report back to generateRequests. The id is
// left for the caller to set.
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
    OrderedStringMap pathVariables;
    std::string urlPath = inputs.path;
    std::unordered_set<std::string> rewritten;
    DocumentNode bodyParameter;  // Swagger 2.0: the body is a parameter "in": "body"
    OrderedStringMap formFields; // and a form is parameters "in": "formData"
    bool fileField = false;
    for (const DocumentNode declared : parameters) {
        const DocumentNode parameter = resolveMap(declared, context);
        const std::string name = textOf(parameter.find("name")).value_or("param");
        // The parameter's name goes into the message because one operation can hold many, and the
        // method and path alone would not point to the faulty one.
        const DocumentNode required = entryOfKind(parameter, "required", NodeKind::Boolean, "true or false",
                                                  where + "parameter \"" + name + "\": ");
        const std::string location = textOf(parameter.find("in")).value_or("");
        const std::string placeholder = "{{" + name + "}}";
        const std::optional<Json> offered = parameterValue(parameter, context);
        // True only where the request will hold a "{{name}}" from the path, the query or a
        // required header. An optional header is left out of the request, so a value for it would
        // belong to no placeholder. The first value offered for a name is kept.
        const bool placed = location == "path" || location == "query" || (location == "header" && required.boolean());
        if (placed && offered && !parameterValues.contains(name)) parameterValues[name] = *offered;
        if (location == "path") {
            // "{{id}}" holds "{id}" again: each name is rewritten once.
            if (rewritten.insert(name).second) placePathParameter(urlPath, name, pathVariables);
        } else if (location == "query") {
            // An optional one with nothing to send is there to switch on, not sent undefined on every request.
            if (offered || required.boolean())
                query.set(name, placeholder);
            else
                disabledQuery.set(name, placeholder);
        } else if (location == "header" && required.boolean()) {
            headers.set(name, placeholder);
        } else if (location == "body") {
            bodyParameter = parameter;
        } else if (location == "formData") {
            formFields.set(name, placeholder);
            // Once true it stays true: a single file field decides the encoding of the whole form
            // in swaggerBody.
            fileField = fileField || textOf(parameter.find("type")) == "file";
        }
    }

    std::optional<RequestBodyData> body;
    // When "requestBody" is present, the Swagger 2.0 inputs are not consulted, even if its
    // reference leads nowhere. With neither form declared, the request has no body at all.
    if (const DocumentNode declared = inputs.operation.find("requestBody")) {
        if (const DocumentNode requestBody = resolveNullableMap(declared, context)) {
            const ContentMap content = contentMap(requestBody, context);
            if (const DocumentNode json = firstJsonContent(content, context)) {
                // An example larger than a body may be is not copied: the schema's value stands in, within the budget.
                std::optional<Json> value = extractExample(json, context, bodyCut);
                // A null example counts as none, so the schema gets its chance to supply something
                // to edit.
                if (!value || value->is_null()) {
                    const DocumentNode schema = json.find("schema");
                    // A flag of its own, joined with bodyCut below, so that generating from the
                    // schema cannot clear what extractExample has already reported.
                    bool cut = false;
                    value = generateJsonFromSchema(schema ? resolveNullableMap(schema, context) : DocumentNode(),
                                                   context, kMaxBodyBytes, cut);
                    bodyCut = bodyCut || cut;
                }
                const bool none = !value || value->is_null();
                body =
                    RequestBodyData{.type = RequestBodyType::Json, .text = none ? kEmptyJsonBody : prettyJson(*value)};
                // Written after the parameters, whichever JSON media type was chosen, because the
                // text produced here is JSON.
                headers.set("Content-Type", "application/json");
            } else if (!content.empty()) {
                // Something is declared but none of it is JSON: the request gets an empty text
                // body to fill in, and no Content-Type is set.
                body = RequestBodyData{.type = RequestBodyType::RawText, .text = ""};
            }
        }
    } else if (bodyParameter || !formFields.empty()) {
        body = swaggerBody(context, inputs, bodyParameter, std::move(formFields), fileField, headers, bodyCut);
    }

    // One string serves both the import and the modification time, so they are equal on a fresh
    // request; two calls to the clock could differ.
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
    request.pathVariables = pathVariablesFor(request.url, pathVariables);
    // Taken after the assignments above so that it describes the finished request, and before
    // generateRequests sets the id. Both records start from the same snapshot.
    const JsonValue snapshot(request.comparableJson());
    request.metadata.lastImportedRequest = snapshot;
    request.metadata.lastOpenApiRequest = snapshot;
    return request;
}

RequestBodyData OpenApiImportService::swaggerBody(const ImportContext& context, const OperationInputs& inputs,
                                                  DocumentNode bodyParameter, OrderedStringMap formFields,
                                                  bool fileField, OrderedStringMap& headers, bool& bodyCut)
{
    // What the operation consumes, else the document: the first type decides, JSON when none is named.
    DocumentNode consumes = inputs.operation.find("consumes");
    // Any list on the operation replaces the document's, even an empty one; an empty list leaves
    // no types and so leads to the JSON branch below.
    if (!consumes.isArray()) consumes = context.root.find("consumes");
    std::vector<std::string> types;
    for (std::size_t i = 0; consumes.isArray() && i < consumes.size(); ++i)
        if (consumes.at(i).isString()) types.push_back(lowerCase(std::string(consumes.at(i).text())));
    // Searches for a part of the name, so "json" also matches "application/vnd.api+json". The
    // types were put in lower case above, so wanted must be in lower case too.
    const auto accepts = [&](std::string_view wanted) {
        return std::any_of(types.begin(), types.end(),
                           [&](const std::string& type) { return type.find(wanted) != std::string::npos; });
    };
    if (!formFields.empty()) {
        // A file field always means multipart. Otherwise multipart is chosen only when it is
        // listed and the URL-encoded type is not: with both listed, or neither, the form is
        // URL-encoded.
        const bool multipart = fileField || (accepts("multipart/form-data") && !accepts("x-www-form-urlencoded"));
        return RequestBodyData{.type = multipart ? RequestBodyType::FormData : RequestBodyType::UrlEncoded,
                               .formData = std::move(formFields)};
    }
    // JSON anywhere in the list is enough to skip this branch: XML followed by JSON still gives a
    // JSON body. The first type becomes the Content-Type only when none of them mentions JSON.
    if (!types.empty() && !accepts("json")) {
        headers.set("Content-Type", types.front());
        return RequestBodyData{.type = RequestBodyType::RawText, .text = ""};
    }
    std::optional<Json> value;
    // Sources are tried in turn until one is not null: the parameter's "x-example", the schema's
    // own example, then a value generated from the schema. The first and last are bounded by
    // kMaxBodyBytes.
    if (const DocumentNode example = bodyParameter.find("x-example"); !example.isNothing())
        value = boundedCopy(example, kMaxBodyBytes, bodyCut);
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

// Reduces the security requirements to the one scheme a request can carry. The values are
// placeholders such as "{{token}}", to be filled from variables, never anything taken from the
// document.
RequestAuth OpenApiImportService::extractAuth(DocumentNode root, DocumentNode operation, DocumentNode pathItem)
{
    DocumentNode requirements;
    for (const DocumentNode owner : {operation, pathItem, root}) {
        requirements = owner.find("security");
        // The nearest level that says anything wins, and an empty list does say something:
        // "security": [] on an operation stops the search here and gives no authentication,
        // whatever the document sets.
        if (!requirements.isNothing()) break;
    }
    if (!requirements.isArray() || requirements.empty()) return RequestAuth{};
    const DocumentNode components = entryOfKind(root, "components", NodeKind::Object, "a mapping", "");
    // The presence of "components" decides where schemes are looked up; "securityDefinitions", the
    // Swagger 2.0 place, is read only without it.
    const DocumentNode schemes =
        components ? entryOfKind(components, "securitySchemes", NodeKind::Object, "a mapping", "\"components\": ")
                   : entryOfKind(root, "securityDefinitions", NodeKind::Object, "a mapping", "");
    // The first scheme that can be expressed is returned. Undeclared names and other types, such
    // as "oauth2", are passed over, so a requirement for OAuth followed by one for an API key
    // yields the API key.
    for (std::size_t r = 0; r < requirements.size(); ++r) {
        const DocumentNode requirement = requirements.at(r);
        for (std::size_t i = 0; i < requirement.size(); ++i) {
            const DocumentNode scheme = schemes.find(requirement.key(i));
            if (!scheme.isObject()) continue;
            const std::string type = textOf(scheme.find("type")).value_or("");
            // Swagger 2.0 has "basic" as a type of its own, while OpenAPI 3 writes type "http"
            // with scheme "basic"; both lead to the same result.
            if (type == "basic")
                return RequestAuth{.type = AuthType::Basic, .username = "{{username}}", .password = "{{password}}"};
            if (type == "http") {
                // HTTP scheme names ignore case, so "Bearer" and "bearer" must match alike.
                const std::string kind = lowerCase(textOf(scheme.find("scheme")).value_or(""));
                if (kind == "basic")
                    return RequestAuth{.type = AuthType::Basic, .username = "{{username}}", .password = "{{password}}"};
                if (kind == "bearer") return RequestAuth{.type = AuthType::Bearer, .token = "{{token}}"};
            } else if (type == "apiKey") {
                // Only the text "query" puts the key in the URL; any other or missing location
                // means a header.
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

} // namespace velmora
