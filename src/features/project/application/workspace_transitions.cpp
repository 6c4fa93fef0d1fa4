// What each workspace operation changes.
#include "features/project/application/workspace_transitions.h"

#include "core/models/velmora_enums.h"
#include "core/services/project_storage_service.h"
#include "core/utilities/velmora_utils.h"

#include <algorithm>

namespace velmora {
namespace {

constexpr const char* kNewRequestName = "Untitled Request";
constexpr const char* kNewRequestUrl = "{{baseUrl}}/";
constexpr const char* kFallbackEnvironmentId = "local";

} // namespace

Selection firstSelection(const ProjectWorkspace& workspace)
{
    if (workspace.collections.empty()) return {};
    const RequestCollection& first = workspace.collections.front();
    if (first.requests.empty()) return {first.id, std::nullopt};
    return {first.id, first.requests.front().id};
}

std::string collectionFileNameFor(const ProjectWorkspace& workspace, std::string_view name, std::string_view exceptId)
{
    std::vector<std::string> taken;
    for (const auto& collection : workspace.collections)
        if (collection.id != exceptId) taken.push_back(collection.fileName);
    return uniqueFileName(ProjectStorageService::createCollectionFileName(name), taken);
}

ProjectWorkspace withCollectionCreated(const ProjectWorkspace& workspace, std::string id, const std::string& name)
{
    ProjectWorkspace next = workspace;
    next.collections.push_back(RequestCollection{
        .id = std::move(id), .name = name, .fileName = collectionFileNameFor(workspace, name), .isExpanded = true});
    return next;
}

ProjectWorkspace withCollectionRenamed(const ProjectWorkspace& workspace, const std::string& id, const std::string& name)
{
    ProjectWorkspace next = workspace;
    const std::string fileName = collectionFileNameFor(workspace, name, id);
    for (auto& collection : next.collections)
        if (collection.id == id) collection = collection.copyWith({.name = name, .fileName = fileName});
    return next;
}

WorkspaceChange withCollectionDeleted(const ProjectWorkspace& workspace, const std::string& id)
{
    ProjectWorkspace next = workspace;
    std::erase_if(next.collections, [&](const RequestCollection& collection) { return collection.id == id; });
    Selection selection = firstSelection(next);
    return {std::move(next), std::move(selection)};
}

std::optional<ProjectWorkspace> withCollectionsReordered(const ProjectWorkspace& workspace, int from, int to)
{
    const int count = static_cast<int>(workspace.collections.size());
    if (from < 0 || from >= count || to < 0 || to >= count) return std::nullopt;
    ProjectWorkspace next = workspace;
    RequestCollection moved = std::move(next.collections[static_cast<std::size_t>(from)]);
    next.collections.erase(next.collections.begin() + from);
    next.collections.insert(next.collections.begin() + to, std::move(moved));
    return next;
}

ProjectWorkspace withCollectionExpanded(const ProjectWorkspace& workspace, const std::string& id, bool isExpanded)
{
    ProjectWorkspace next = workspace;
    for (auto& collection : next.collections)
        if (collection.id == id) collection.isExpanded = isExpanded;
    return next;
}

VelmoraRequest newRequest(std::string id, std::string timestamp)
{
    return VelmoraRequest{.id = std::move(id), .name = kNewRequestName, .method = HttpMethod::Get,
                          .url = kNewRequestUrl, .updatedAt = std::move(timestamp)};
}

ProjectWorkspace withRequestAppended(const ProjectWorkspace& workspace, const std::string& collectionId,
                                     const VelmoraRequest& request)
{
    ProjectWorkspace next = workspace;
    for (auto& collection : next.collections)
        if (collection.id == collectionId) collection.requests.push_back(request);
    return next;
}

ProjectWorkspace withRequestSaved(const ProjectWorkspace& workspace, const VelmoraRequest& request, const std::string& now)
{
    const VelmoraRequest stamped =
        request.copyWith({.metadata = request.metadata.copyWith({.localModificationTimestamp = now}), .updatedAt = now});
    ProjectWorkspace next = workspace;
    for (auto& collection : next.collections)
        for (auto& stored : collection.requests)
            if (stored.id == request.id) stored = stamped;
    return next;
}

std::optional<WorkspaceChange> withRequestDuplicated(const ProjectWorkspace& workspace, const std::string& requestId,
                                                     std::string newId)
{
    ProjectWorkspace next = workspace;
    for (auto& collection : next.collections) {
        auto it = std::find_if(collection.requests.begin(), collection.requests.end(),
                               [&](const VelmoraRequest& request) { return request.id == requestId; });
        if (it == collection.requests.end()) continue;
        VelmoraRequest copy = it->duplicate(newId);
        collection.requests.insert(it + 1, std::move(copy));
        Selection selection{collection.id, std::move(newId)};
        return WorkspaceChange{std::move(next), std::move(selection)};
    }
    return std::nullopt;
}

std::pair<ProjectWorkspace, std::optional<Selection>> withRequestDeleted(const ProjectWorkspace& workspace,
                                                                        const std::string& requestId)
{
    ProjectWorkspace next = workspace;
    std::optional<Selection> selection;
    for (auto& collection : next.collections) {
        const auto removed = std::erase_if(collection.requests,
                                           [&](const VelmoraRequest& request) { return request.id == requestId; });
        if (removed == 0 || selection) continue;
        selection = Selection{collection.id, collection.requests.empty()
                                                 ? std::nullopt
                                                 : std::optional(collection.requests.front().id)};
    }
    return {std::move(next), std::move(selection)};
}

std::optional<ProjectWorkspace> withRequestMoved(const ProjectWorkspace& workspace, const std::string& requestId,
                                                 const std::string& collectionId, int position)
{
    ProjectWorkspace next = workspace;
    std::optional<VelmoraRequest> moved;
    for (auto& collection : next.collections) {
        auto it = std::find_if(collection.requests.begin(), collection.requests.end(),
                               [&](const VelmoraRequest& request) { return request.id == requestId; });
        if (it == collection.requests.end()) continue;
        moved = std::move(*it);
        collection.requests.erase(it);
        break;
    }
    auto target = std::find_if(next.collections.begin(), next.collections.end(),
                               [&](const RequestCollection& collection) { return collection.id == collectionId; });
    if (!moved || target == next.collections.end()) return std::nullopt;
    const int clamped = std::clamp(position, 0, static_cast<int>(target->requests.size()));
    target->requests.insert(target->requests.begin() + clamped, std::move(*moved));
    return next;
}

RequestHistoryEntry historyEntryFor(const VelmoraRequest& request, const RequestExecutionResult& result, std::string id,
                                    std::string timestamp)
{
    return RequestHistoryEntry{.id = std::move(id),
                               .method = std::string(label(request.method)),
                               .url = result.finalUrl,
                               .timestamp = std::move(timestamp),
                               .durationMs = result.durationMs,
                               .statusCode = result.statusCode,
                               .request = request};
}

ProjectWorkspace withHistoryEntry(const ProjectWorkspace& workspace, RequestHistoryEntry entry)
{
    ProjectWorkspace next = workspace;
    next.history.insert(next.history.begin(), std::move(entry));
    if (next.history.size() > kMaxHistoryEntries) next.history.resize(kMaxHistoryEntries);
    return next;
}

std::string sendNotice(const RequestExecutionResult& result)
{
    if (result.error) return "Request failed: " + *result.error;
    return "HTTP " + std::to_string(result.statusCode.value_or(0)) + " in " + std::to_string(result.durationMs) + " ms";
}

std::string environmentIdFor(const ProjectWorkspace& workspace, std::string_view name)
{
    // Storing by id replaces an environment: a new one must never take an id, or a file, that is in use.
    std::vector<std::string> taken;
    for (const auto& environment : workspace.environments) {
        taken.push_back(environment.id + ".json");
        taken.push_back(environment.fileName);
    }
    const std::string fileName = uniqueFileName(ProjectStorageService::createCollectionFileName(name), taken);
    return fileName.substr(0, fileName.size() - std::string_view(".json").size());
}

ProjectWorkspace withEnvironmentSaved(const ProjectWorkspace& workspace, const EnvironmentFile& environment)
{
    ProjectWorkspace next = workspace;
    auto it = std::find_if(next.environments.begin(), next.environments.end(),
                           [&](const EnvironmentFile& existing) { return existing.id == environment.id; });
    if (it != next.environments.end()) *it = environment;
    else next.environments.push_back(environment);
    return next;
}

ProjectWorkspace withEnvironmentDeleted(const ProjectWorkspace& workspace, const std::string& id)
{
    ProjectWorkspace next = workspace;
    std::erase_if(next.environments, [&](const EnvironmentFile& environment) { return environment.id == id; });
    next.settings.selectedEnvironmentId =
        next.environments.empty() ? std::string(kFallbackEnvironmentId) : next.environments.front().id;
    return next;
}

} // namespace velmora
