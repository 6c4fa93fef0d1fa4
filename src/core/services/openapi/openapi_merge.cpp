// Importing a document into the workspace's collections again and again as it evolves, and reporting what changed
// between two versions of it.
#include "core/services/openapi/openapi_import_service.h"

#include "core/errors.h"

#include "core/services/storage/project_storage_service.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace velmora {
namespace {

constexpr const char* kOpenApiSource = "openapi";

// The document's "info.title", else what an untitled import is called.
std::string documentTitle(DocumentNode document)
{
    const DocumentNode info = document.find("info");
    const DocumentNode title = info.isObject() ? info.find("title") : DocumentNode();
    const std::string_view text = title.isString() ? title.text() : std::string_view();
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos ? std::string("Imported") : std::string(text);
}

// Edited since the last import: its comparable form differs from the baseline (no baseline: always edited). What
// the user checks of its responses is theirs alone, no document has it: adding a check is no edit of the request.
bool isLocallyModified(const VelmoraRequest& request)
{
    const auto& baseline = request.metadata.lastImportedRequest;
    if (!baseline) return true;
    Json own = request.comparableJson();
    Json base = baseline->get();
    for (Json* form : {&own, &base})
        if (form->is_object())
            for (const char* key : {"captures", "assertions"}) form->erase(key);
    return compactJson(own) != compactJson(base);
}

VelmoraRequest updatedFrom(const VelmoraRequest& local, const VelmoraRequest& generated)
{
    VelmoraRequest next = generated;
    next.id = local.id;
    // Where the user keeps it, and what they check of its responses, are theirs.
    next.folderId = local.folderId;
    next.captures = local.captures;
    next.assertions = local.assertions;
    next.updatedAt = localTimestamp();
    if (local.metadata.localModificationTimestamp)
        next.metadata.localModificationTimestamp = local.metadata.localModificationTimestamp;
    next.metadata.conflicted = false;
    return next;
}

VelmoraRequest conflictedWith(const VelmoraRequest& local, const VelmoraRequest& generated)
{
    VelmoraRequest next = local;
    next.metadata.conflicted = true;
    next.metadata.importTimestamp = localTimestamp();
    next.metadata.lastOpenApiRequest = generated.metadata.lastOpenApiRequest;
    return next;
}

VelmoraRequest markedMissing(const VelmoraRequest& local)
{
    VelmoraRequest next = local;
    next.updatedAt = localTimestamp();
    next.metadata.deprecated = true;
    next.metadata.missingFromSpec = true;
    next.metadata.conflicted = false;
    return next;
}

// The collection of each tag, made when missing. Looked up by name and given free file names through indexes, so
// that a document of thousands of tags imports in time that grows with it, not with its square.
class CollectionsByTag
{
public:
    CollectionsByTag(std::vector<RequestCollection>& working, const std::function<std::string()>& newId)
        : m_working(working)
        , m_newId(newId)
    {
        for (std::size_t i = 0; i < working.size(); ++i) {
            m_byName.try_emplace(working[i].name, i); // the first of a name, as the user sees them
            m_takenFiles.insert(lowerCase(working[i].fileName));
        }
    }

    /// The top folder of that name in the collection, made when missing.
    std::string ensureFolder(std::size_t collection, const std::string& name)
    {
        RequestCollection& target = m_working[collection];
        for (const RequestFolder& folder : target.folders)
            if (!folder.parentId && folder.name == name) return folder.id;
        target.folders.push_back(RequestFolder{.id = m_newId(), .name = name});
        return target.folders.back().id;
    }

    std::size_t ensure(const std::string& tag)
    {
        if (const auto it = m_byName.find(tag); it != m_byName.end()) return it->second;
        // Tags that differ only in case or punctuation, or a user's collection, may want the same file.
        const std::string wanted = ProjectStorageService::createCollectionFileName(tag);
        std::string fileName = wanted;
        if (m_takenFiles.contains(lowerCase(fileName))) {
            const std::string stem = wanted.substr(0, wanted.size() - std::string_view(".json").size());
            int& suffix = m_nextSuffix.try_emplace(lowerCase(stem), 2).first->second;
            do fileName = stem + "-" + std::to_string(suffix++) + ".json";
            while (m_takenFiles.contains(lowerCase(fileName)));
        }
        m_takenFiles.insert(lowerCase(fileName));
        m_working.push_back(
            RequestCollection{.id = m_newId(), .name = tag, .fileName = std::move(fileName), .isExpanded = true});
        m_byName.emplace(tag, m_working.size() - 1);
        return m_working.size() - 1;
    }

private:
    std::vector<RequestCollection>& m_working;
    const std::function<std::string()>& m_newId;
    std::unordered_map<std::string, std::size_t> m_byName;
    std::unordered_set<std::string> m_takenFiles;      // lower case
    std::unordered_map<std::string, int> m_nextSuffix; // lower-case stem → the next "-N" to try
};

} // namespace

std::vector<std::string> OpenApiModifiedEndpoint::changedParts() const
{
    std::vector<std::string> parts;
    if (summaryChanged) parts.emplace_back("summary changed");
    if (operationIdChanged) parts.emplace_back("operationId changed");
    if (parametersChanged) parts.emplace_back("parameters changed");
    if (requestBodyChanged) parts.emplace_back("request body changed");
    if (securityChanged) parts.emplace_back("security changed");
    return parts;
}

Json OpenApiChangeReport::toJson() const
{
    Json json = Json::object();
    json["added"] = added;
    json["modified"] = Json::array();
    for (const OpenApiModifiedEndpoint& endpoint : modified) {
        json["modified"].push_back(Json{{"method", endpoint.method},
                                        {"path", endpoint.path},
                                        {"summaryChanged", endpoint.summaryChanged},
                                        {"operationIdChanged", endpoint.operationIdChanged},
                                        {"parametersChanged", endpoint.parametersChanged},
                                        {"requestBodyChanged", endpoint.requestBodyChanged},
                                        {"securityChanged", endpoint.securityChanged}});
    }
    json["removed"] = removed;
    return json;
}

OpenApiImportResult OpenApiImportService::importSpec(const SharedList<RequestCollection>& collections, bool force,
                                                     const std::string& projectPath, const std::string& specPath,
                                                     OpenApiGrouping grouping) const
{
    return importSpec(collections, force, parseSpec(projectPath, specPath), grouping);
}

OpenApiImportResult OpenApiImportService::importSpec(const SharedList<RequestCollection>& collections, bool force,
                                                     const OpenApiParsedSpec& parsed, OpenApiGrouping grouping) const
{
    // A file that is no OpenAPI document would import as nothing, or as noise: it is refused by name.
    const DocumentNode document = parsed.document.root();
    if (!document.find("openapi") && !document.find("swagger"))
        throw FormatError(parsed.relativePath +
                          " is not an OpenAPI document: it has neither an \"openapi\" nor a \"swagger\" key");
    OpenApiImportResult result;
    if (const auto url = firstServerUrl(parsed); url && !url->empty())
        result.environmentValues = JsonValue(Json{{"baseUrl", *url}});

    const std::vector<GeneratedRequest> generated = generateRequests(parsed);
    Json parameterValues = Json::object();
    for (const GeneratedRequest& request : generated)
        for (const auto& [name, value] : request.parameterValues.get().items())
            if (name != "baseUrl" && !parameterValues.contains(name)) parameterValues[name] = value;
    result.parameterValues = JsonValue(std::move(parameterValues));
    std::unordered_map<std::string, std::size_t> unconsumed; // import key → its generated request
    for (std::size_t i = 0; i < generated.size(); ++i) unconsumed.insert_or_assign(generated[i].importKey, i);
    result.cutBodies = static_cast<int>(std::count_if(generated.begin(), generated.end(),
                                                      [](const GeneratedRequest& request) { return request.bodyCut; }));

    std::vector<RequestCollection> working;
    working.reserve(collections.size());
    for (const RequestCollection& collection : collections) {
        RequestCollection next = collection;
        next.requests.update([&](const VelmoraRequest& request) -> std::optional<VelmoraRequest> {
            const RequestMetadata& metadata = request.metadata;
            if (metadata.source != kOpenApiSource || metadata.sourceSpec != parsed.relativePath || !metadata.importKey)
                return std::nullopt; // another document's, or the user's own
            const auto match = unconsumed.find(*metadata.importKey);
            if (match == unconsumed.end()) {
                ++result.deprecatedCount;
                return markedMissing(request);
            }
            const VelmoraRequest& fresh = generated[match->second].request;
            unconsumed.erase(match); // a second request with the same key counts as missing
            if (force || !isLocallyModified(request)) {
                ++result.updatedCount;
                return updatedFrom(request, fresh);
            }
            result.skippedRequests.push_back(request.name);
            return conflictedWith(request, fresh);
        });
        working.push_back(std::move(next));
    }

    // New requests, in the order of the document, each to the collection of its first tag, or to its folder in
    // the collection of the document.
    CollectionsByTag byTag(working, m_newId);
    const std::string documentCollection = grouping == OpenApiGrouping::FolderPerTag ? documentTitle(document) : "";
    std::vector<std::vector<VelmoraRequest>> additions(working.size());
    for (std::size_t i = 0; i < generated.size(); ++i) {
        const auto it = unconsumed.find(generated[i].importKey);
        if (it == unconsumed.end() || it->second != i) continue;
        VelmoraRequest request = generated[i].request;
        std::size_t target = 0;
        if (grouping == OpenApiGrouping::FolderPerTag) {
            target = byTag.ensure(documentCollection);
            if (generated[i].tagged) request.folderId = byTag.ensureFolder(target, generated[i].fallbackTag);
        } else {
            target = byTag.ensure(generated[i].fallbackTag);
        }
        additions.resize(working.size());
        additions[target].push_back(std::move(request));
        ++result.createdCount;
    }
    for (std::size_t i = 0; i < working.size(); ++i) {
        if (additions[i].empty()) continue;
        std::vector<VelmoraRequest> requests = working[i].requests.toVector();
        std::move(additions[i].begin(), additions[i].end(), std::back_inserter(requests));
        working[i].requests = SharedList<VelmoraRequest>(std::move(requests));
    }
    result.collections = SharedList<RequestCollection>(std::move(working));
    return result;
}

std::vector<OpenApiImportService::ComparedOperation> OpenApiImportService::comparedOperations(DocumentNode document)
{
    const ImportContext context{document};
    std::vector<ComparedOperation> operations;
    const DocumentNode paths = document.find("paths");
    for (std::size_t p = 0; paths.isObject() && p < paths.size(); ++p) {
        const DocumentNode pathItem = resolveMap(paths.at(p), context);
        for (const auto& [method, raw] : operationsOf(pathItem)) {
            const DocumentNode operation = resolveMap(raw, context);
            ComparedOperation compared{.key = method + " " + std::string(paths.key(p)),
                                       .summary = operation.find("summary"),
                                       .operationId = operation.find("operationId")};
            for (const DocumentNode owner : {pathItem, operation})
                if (const DocumentNode list = owner.find("parameters"))
                    for (const DocumentNode parameter : parameterList(list, context))
                        compared.parameters.push_back(parameter);
            if (const DocumentNode body = operation.find("requestBody"))
                compared.requestBody = resolveNullableMap(body, context);
            for (const DocumentNode owner : {operation, pathItem, document}) {
                compared.security = owner.find("security");
                if (!compared.security.isNothing()) break;
            }
            operations.push_back(std::move(compared));
        }
    }
    return operations;
}

namespace {

// Compares parts of two documents where they lie, without copying them: a part many operations share through one
// $ref is compared once, however often it is used (a small document can name a large part thousands of times).
class PartComparison
{
public:
    // `a` always comes from one document and `b` from the other, so a pair of slots names a pair of parts.
    bool same(DocumentNode a, DocumentNode b)
    {
        if (!a || !b) return a.isNothing() && b.isNothing();
        const auto [it, inserted] = m_known.try_emplace((std::uint64_t{a.id()} << 32) | b.id(), false);
        if (inserted) it->second = sameValue(a, b);
        return it->second;
    }
    bool same(const std::vector<DocumentNode>& a, const std::vector<DocumentNode>& b)
    {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    }

private:
    std::unordered_map<std::uint64_t, bool> m_known;
};

} // namespace

OpenApiChangeReport OpenApiImportService::diffSpecs(DocumentNode current, DocumentNode previous)
{
    const std::vector<ComparedOperation> before = comparedOperations(previous);
    const std::vector<ComparedOperation> after = comparedOperations(current);
    std::unordered_map<std::string_view, const ComparedOperation*> old;
    for (const ComparedOperation& operation : before) old.emplace(operation.key, &operation);

    PartComparison parts;
    OpenApiChangeReport report;
    for (const ComparedOperation& operation : after) {
        const auto it = old.find(operation.key);
        if (it == old.end()) {
            report.added.push_back(operation.key);
            continue;
        }
        const ComparedOperation& was = *it->second;
        old.erase(it);
        const std::size_t blank = operation.key.find(' ');
        OpenApiModifiedEndpoint endpoint{.method = operation.key.substr(0, blank),
                                         .path = operation.key.substr(blank + 1),
                                         .summaryChanged = !parts.same(operation.summary, was.summary),
                                         .operationIdChanged = !parts.same(operation.operationId, was.operationId),
                                         .parametersChanged = !parts.same(operation.parameters, was.parameters),
                                         .requestBodyChanged = !parts.same(operation.requestBody, was.requestBody),
                                         .securityChanged = !parts.same(operation.security, was.security)};
        if (!endpoint.changedParts().empty()) report.modified.push_back(std::move(endpoint));
    }
    for (const ComparedOperation& operation : before)
        if (old.contains(operation.key)) report.removed.push_back(operation.key);
    std::ranges::sort(report.added);
    std::ranges::sort(report.removed);
    std::ranges::sort(report.modified, {}, &OpenApiModifiedEndpoint::label);
    return report;
}

} // namespace velmora
