// Importing a document into the workspace's collections again and again as it evolves, and reporting what changed
// between two versions of it.
#include "core/services/openapi_import_service.h"

#include "core/errors.h"

#include "core/services/openapi_tree.h"
#include "core/services/project_storage_service.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>

namespace velmora {
namespace {

using openapi::entry;

constexpr const char* kOpenApiSource = "openapi";

// Edited since the last import: its comparable form differs from the baseline (no baseline: always edited).
bool isLocallyModified(const VelmoraRequest& request)
{
    // Content decides, not a timestamp: an edit that was later undone gives the same text again
    // and counts as untouched, so the next import may overwrite it.
    const auto& baseline = request.metadata.lastImportedRequest;
    return compactJson(request.comparableJson()) != (baseline ? compactJson(baseline->get()) : std::string("null"));
}

// Starts from the generated request, so every local edit is lost, and the generated metadata, with
// its import baseline, replaces the old. Only the id and, if present, the local modification time
// carry over. Callers must therefore have settled first that the request is unedited or that the
// import is forced.
VelmoraRequest updatedFrom(const VelmoraRequest& local, const VelmoraRequest& generated)
{
    VelmoraRequest next = generated;
    next.id = local.id;
    next.updatedAt = localTimestamp();
    if (local.metadata.localModificationTimestamp)
        next.metadata.localModificationTimestamp = local.metadata.localModificationTimestamp;
    next.metadata.conflicted = false;
    return next;
}

// The reverse of updatedFrom: the user's version stays and only the record of what the document
// now says moves on. lastImportedRequest is deliberately left alone. Refreshing it could make
// isLocallyModified see no edit next time, and an ordinary import would then overwrite the user's
// work.
VelmoraRequest conflictedWith(const VelmoraRequest& local, const VelmoraRequest& generated)
{
    VelmoraRequest next = local;
    next.metadata.conflicted = true;
    next.metadata.importTimestamp = localTimestamp();
    next.metadata.lastOpenApiRequest = generated.metadata.lastOpenApiRequest;
    return next;
}

// A request whose operation has left the document is flagged rather than deleted, so the user's
// content survives. Its import key and source stay too, so it is matched again if the operation
// returns.
VelmoraRequest markedMissing(const VelmoraRequest& local)
{
    VelmoraRequest next = local;
    next.updatedAt = localTimestamp();
    next.metadata.deprecated = true;
    next.metadata.missingFromSpec = true;
    next.metadata.conflicted = false;
    return next;
}

// Turns an absent entry into an explicit null, so that a key left out and a key set to null
// compare as equal in diffSpecs.
Json valueOrNull(const Json* value)
{
    return value ? *value : Json(nullptr);
}

} // namespace

// An empty list means that nothing changed, and diffSpecs relies on that to decide whether to
// report an endpoint at all. A new flag needs its line here, or a change in that part alone would
// go unreported.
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
    // Set before the loop so that a report without modifications still holds an empty array and
    // not null.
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
                                                     const std::string& projectPath, const std::string& specPath) const
{
    return importSpec(collections, force, parseSpec(projectPath, specPath));
}

// Merges in two passes. The first walks the existing requests and updates, flags as conflicted or
// marks as missing those that came from this document, striking each matched key from
// `unconsumed`. The second creates requests for the keys left over. The collections passed in are
// not changed; the merged ones are in the result.
OpenApiImportResult OpenApiImportService::importSpec(const SharedList<RequestCollection>& collections, bool force,
                                                     const OpenApiParsedSpec& parsed) const
{
    // A file that is no OpenAPI document would import as nothing, or as noise: it is refused by name.
    const Json& document = parsed.document.get();
    if (!document.contains("openapi") && !document.contains("swagger"))
        throw FormatError(parsed.relativePath + " is not an OpenAPI document: it has neither an \"openapi\" nor a \"swagger\" key");
    OpenApiImportResult result;
    if (const auto url = firstServerUrl(parsed); url && !url->empty()) result.environmentValues = JsonValue(Json{{"baseUrl", *url}});

    const std::vector<GeneratedRequest> generated = generateRequests(parsed);
    std::unordered_map<std::string, std::size_t> unconsumed; // import key → its generated request
    // When two operations share a key, the later one wins: with the same key at positions 2 and 5
    // the map holds 5, and the creation loop below skips 2.
    for (std::size_t i = 0; i < generated.size(); ++i) unconsumed.insert_or_assign(generated[i].importKey, i);
    result.cutBodies = static_cast<int>(std::count_if(generated.begin(), generated.end(), [](const GeneratedRequest& request) {
        return request.bodyCut;
    }));

    std::vector<RequestCollection> working;
    working.reserve(collections.size());
    for (const RequestCollection& collection : collections) {
        RequestCollection next = collection;
        next.requests.update([&](const VelmoraRequest& request) -> std::optional<VelmoraRequest> {
            const RequestMetadata& metadata = request.metadata;
            // The path is part of a request's identity. Importing the same document from a
            // different relative path matches none of its earlier requests and creates them anew
            // beside the old ones.
            if (metadata.source != kOpenApiSource || metadata.sourceSpec != parsed.relativePath || !metadata.importKey)
                return std::nullopt; // another document's, or the user's own
            const auto match = unconsumed.find(*metadata.importKey);
            if (match == unconsumed.end()) {
                ++result.deprecatedCount;
                return markedMissing(request);
            }
            // Refers into `generated`, not into the map, so it stays valid after the erase on the
            // next line.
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

    // New requests, in the order of the document, each to the collection of its first tag.
    std::vector<std::vector<VelmoraRequest>> additions(working.size());
    for (std::size_t i = 0; i < generated.size(); ++i) {
        const auto it = unconsumed.find(generated[i].importKey);
        // Skips keys that an existing request has already taken, and earlier duplicates that the
        // map no longer points to.
        if (it == unconsumed.end() || it->second != i) continue;
        // The tag places new requests only. One that already exists stays in the collection where
        // it was found, even if its tag has changed or the user has moved it.
        const std::size_t target = ensureCollection(working, generated[i].fallbackTag);
        // ensureCollection may just have appended a collection, and `target` would then lie past
        // the end of `additions`. The two vectors must keep the same length, as the loop below
        // indexes both.
        additions.resize(working.size());
        additions[target].push_back(generated[i].request);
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

// Finds the collection whose name equals the tag exactly, or appends a new one. It returns an
// index and not a reference because a later append may reallocate `working`.
std::size_t OpenApiImportService::ensureCollection(std::vector<RequestCollection>& working, const std::string& tag) const
{
    const auto existing = std::ranges::find(working, tag, &RequestCollection::name);
    if (existing != working.end()) return static_cast<std::size_t>(existing - working.begin());
    // Tags that differ only in case or punctuation, or a user's collection, may want the same file.
    std::vector<std::string> taken;
    // Gathered afresh on each call, so names given to collections created earlier in the same
    // import count as taken too.
    for (const RequestCollection& collection : working) taken.push_back(collection.fileName);
    working.push_back(RequestCollection{.id = m_newId(),
                                        .name = tag,
                                        .fileName = uniqueFileName(ProjectStorageService::createCollectionFileName(tag), taken),
                                        .isExpanded = true});
    return working.size() - 1;
}

// Reduces a document to one entry per operation, such as "GET /pets/{petId}", holding just the
// five parts that diffSpecs compares. All five keys are always written, with null for what is
// absent, and diffSpecs depends on that.
Json OpenApiImportService::flattenOperations(const Json& document)
{
    const ImportContext context{document};
    Json operations = Json::object();
    const Json* paths = entry(document, "paths");
    if (!paths || !paths->is_object()) return operations;
    // Appending straight to the underlying sequence skips the key lookup of operator[]. That is
    // sound only while each path and method pair occurs once.
    auto& entries = operations.get_ref<Json::object_t&>();
    for (const auto& [path, value] : paths->items()) {
        const Json& pathItem = resolveMap(value, context);
        for (const auto& method : kHttpMethods) {
            const Json* raw = entry(pathItem, std::string(method.name));
            if (!raw || !raw->is_object()) continue;
            const Json& operation = resolveMap(*raw, context);
            Json parameters = Json::array();
            // Parameters of the path come before those of the operation, and both are kept even
            // where the operation redefines one. Their order matters, since the list is later
            // compared as encoded text.
            for (const Json* owner : {&pathItem, &operation})
                if (const Json* list = entry(*owner, "parameters"))
                    for (const Json* parameter : parameterList(*list, context)) parameters.push_back(*parameter);
            const Json* body = entry(operation, "requestBody");
            const Json* requestBody = body ? resolveNullableMap(*body, context) : nullptr;
            const Json* security = nullptr;
            // The nearest level that states a security value wins: operation, then path, then
            // document. An empty array counts as stated and ends the search, so an operation can
            // opt out of the document's default; null does not.
            for (const Json* owner : {&operation, &pathItem, &document}) {
                security = entry(*owner, "security");
                if (security && !security->is_null()) break;
            }
            entries.emplace_back(std::string(method.label) + " " + path,
                                 Json{{"summary", valueOrNull(entry(operation, "summary"))},
                                      {"operationId", valueOrNull(entry(operation, "operationId"))},
                                      {"parameters", std::move(parameters)},
                                      {"requestBody", valueOrNull(requestBody)},
                                      {"security", valueOrNull(security)}});
        }
    }
    return operations;
}

// Works on the flattened forms, so a change outside the five parts is not reported. Without a
// previous document every operation counts as added. A renamed path shows up as one removal and
// one addition.
OpenApiChangeReport OpenApiImportService::diffSpecs(const Json& current, const std::optional<Json>& previous)
{
    const Json before = flattenOperations(previous.value_or(Json::object()));
    const Json after = flattenOperations(current);
    // Holds pointers into `before`, which must stay unchanged while they are in use. Matched keys
    // are erased in the loop, so what remains at the end are the removed operations.
    std::unordered_map<std::string, const Json*> old;
    for (const auto& [key, parts] : before.items()) old.emplace(key, &parts);

    OpenApiChangeReport report;
    for (const auto& item : after.items()) {
        const std::string& key = item.key();
        const Json& parts = item.value(); // a plain reference: lambdas may not capture structured bindings everywhere
        const auto it = old.find(key);
        if (it == old.end()) {
            report.added.push_back(key);
            continue;
        }
        // A const operator[] does not create missing keys, so the lookups below need every part to
        // be present in both entries.
        const Json& was = *it->second;
        old.erase(it);
        const auto encodedDiffers = [&](const char* part) { return compactJson(parts[part]) != compactJson(was[part]); };
        // Splits at the first blank only, so a path with blanks of its own stays whole: "GET
        // /pets" has its blank at 3 and gives "GET" and "/pets".
        const std::size_t blank = key.find(' ');
        OpenApiModifiedEndpoint endpoint{.method = key.substr(0, blank),
                                         .path = key.substr(blank + 1),
                                         .summaryChanged = parts["summary"] != was["summary"],
                                         .operationIdChanged = parts["operationId"] != was["operationId"],
                                         .parametersChanged = encodedDiffers("parameters"),
                                         .requestBodyChanged = encodedDiffers("requestBody"),
                                         .securityChanged = encodedDiffers("security")};
        if (!endpoint.changedParts().empty()) report.modified.push_back(std::move(endpoint));
    }
    for (const auto& [key, parts] : before.items())
        if (old.contains(key)) report.removed.push_back(key);
    // Sorting makes the report independent of the order in which the document lists its paths.
    std::ranges::sort(report.added);
    std::ranges::sort(report.removed);
    std::ranges::sort(report.modified, {}, &OpenApiModifiedEndpoint::label);
    return report;
}

} // namespace velmora
