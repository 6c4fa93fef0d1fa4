// What each workspace operation changes.
#include "features/project/application/workspace_transitions.h"

#include "core/services/checks/response_checks.h"

#include "core/models/velmora_enums.h"
#include "core/services/storage/project_storage_service.h"
#include "core/utilities/velmora_utils.h"

#include <algorithm>
#include <limits>

namespace velmora {
namespace {

// Works out what a workspace looks like after an operation, without saving or publishing anything.
// The functions that change a workspace edit a copy and hand it back, so the caller's value stays
// intact if saving the new one fails. New ids and timestamps come from the caller. Where the
// selection has to follow, it is returned beside the workspace. Inside the update callbacks,
// returning nullopt leaves that element as it is.
constexpr const char* kNewRequestName = "Untitled Request";
constexpr const char* kNewRequestUrl = "{{baseUrl}}/";
// Written to the settings when the last environment is deleted; selectedEnvironment returns none
// as long as the list is empty.
constexpr const char* kFallbackEnvironmentId = "local";

} // namespace

// Looks at the first collection only: if that one is empty, the selection has no request even when
// later collections hold some.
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

ProjectWorkspace withCollectionRenamed(const ProjectWorkspace& workspace, const std::string& id,
                                       const std::string& name)
{
    ProjectWorkspace next = workspace;
    const std::string fileName = collectionFileNameFor(workspace, name, id);
    next.collections.update([&](const RequestCollection& collection) -> std::optional<RequestCollection> {
        if (collection.id != id) return std::nullopt;
        return collection.copyWith({.name = name, .fileName = fileName});
    });
    return next;
}

// The selection moves to the first collection left and its first request; it is empty when no
// collection remains.
WorkspaceChange withCollectionDeleted(const ProjectWorkspace& workspace, const std::string& id)
{
    ProjectWorkspace next = workspace;
    next.collections.removeIf([&](const RequestCollection& collection) { return collection.id == id; });
    Selection selection = firstSelection(next);
    return {std::move(next), std::move(selection)};
}

// The target index counts in the list after the removal: in A, B, C, moving 0 to 2 first leaves B,
// C and then gives B, C, A. As it must be below the old count, it is at most the end of the
// shortened list. An index out of range gives nullopt.
std::optional<ProjectWorkspace> withCollectionsReordered(const ProjectWorkspace& workspace, int from, int to)
{
    const int count = static_cast<int>(workspace.collections.size());
    if (from < 0 || from >= count || to < 0 || to >= count) return std::nullopt;
    ProjectWorkspace next = workspace;
    RequestCollection moved = next.collections[static_cast<std::size_t>(from)];
    next.collections.erase(static_cast<std::size_t>(from));
    next.collections.insert(static_cast<std::size_t>(to), std::move(moved));
    return next;
}

ProjectWorkspace withCollectionExpanded(const ProjectWorkspace& workspace, const std::string& id, bool isExpanded)
{
    ProjectWorkspace next = workspace;
    next.collections.update([&](const RequestCollection& collection) -> std::optional<RequestCollection> {
        if (collection.id != id) return std::nullopt;
        return collection.copyWith({.isExpanded = isExpanded});
    });
    return next;
}

// The request belongs to no collection until withRequestAppended or withRequestInserted places it.
VelmoraRequest newRequest(std::string id, std::string timestamp)
{
    return VelmoraRequest{.id = std::move(id),
                          .name = kNewRequestName,
                          .method = "GET",
                          .url = kNewRequestUrl,
                          .updatedAt = std::move(timestamp)};
}

// An unknown collection id is not reported: the workspace comes back with the request added
// nowhere.
ProjectWorkspace withRequestAppended(const ProjectWorkspace& workspace, const std::string& collectionId,
                                     const VelmoraRequest& request)
{
    ProjectWorkspace next = workspace;
    next.collections.update([&](const RequestCollection& collection) -> std::optional<RequestCollection> {
        if (collection.id != collectionId) return std::nullopt;
        RequestCollection changed = collection;
        changed.requests.push_back(request);
        return changed;
    });
    return next;
}

// Replaces a request that is already stored, finding it by id in whichever collection holds it. It
// never adds one: if the id is stored nowhere, the workspace comes back unchanged.
ProjectWorkspace withRequestSaved(const ProjectWorkspace& workspace, const VelmoraRequest& request,
                                  const std::string& now)
{
    const VelmoraRequest stamped = request.copyWith(
        {.metadata = request.metadata.copyWith({.localModificationTimestamp = now}), .updatedAt = now});
    ProjectWorkspace next = workspace;
    next.collections.update([&](const RequestCollection& collection) -> std::optional<RequestCollection> {
        RequestCollection changed = collection;
        bool found = false;
        changed.requests.update([&](const VelmoraRequest& stored) -> std::optional<VelmoraRequest> {
            if (stored.id != request.id) return std::nullopt;
            found = true;
            // Where the request stands is the project's: a draft opened before a move does not move it back.
            VelmoraRequest saved = stamped;
            saved.folderId = stored.folderId;
            return saved;
        });
        // Only the inner update can tell whether this collection holds the request; the others
        // drop their copy and stay untouched.
        return found ? std::optional(std::move(changed)) : std::nullopt;
    });
    return next;
}

// A request whose id is already stored is replaced where it stands, and the collection and
// position asked for are ignored. Otherwise it goes into the named collection, or at the end of
// the first one if that is gone, or into a newly created one if there are none. The selection
// returned names the place it really ended up in.
WorkspaceChange withRequestInserted(const ProjectWorkspace& workspace, const VelmoraRequest& request,
                                    const std::string& collectionId, int position, std::string fallbackId,
                                    const std::string& fallbackName)
{
    for (const RequestCollection& collection : workspace.collections)
        for (const VelmoraRequest& stored : collection.requests)
            if (stored.id == request.id) {
                ProjectWorkspace next = workspace;
                next.collections.update([&](const RequestCollection& holder) -> std::optional<RequestCollection> {
                    if (holder.id != collection.id) return std::nullopt;
                    RequestCollection changed = holder;
                    changed.requests.update([&](const VelmoraRequest& old) -> std::optional<VelmoraRequest> {
                        // The given request is taken whole, its folder included, unlike in
                        // withRequestSaved, which keeps the stored folder.
                        return old.id == request.id ? std::optional(request) : std::nullopt;
                    });
                    return changed;
                });
                return {std::move(next), {collection.id, request.id}};
            }
    ProjectWorkspace next = workspace;
    auto target = std::find_if(next.collections.begin(), next.collections.end(),
                               [&](const RequestCollection& collection) { return collection.id == collectionId; });
    if (target == next.collections.end()) {
        if (next.collections.empty()) next = withCollectionCreated(next, std::move(fallbackId), fallbackName);
        // Taken only after a collection may have been created, since that replaces next and leaves
        // earlier iterators pointing into the old list.
        target = next.collections.begin();
        // The position was meant for another collection; the largest int is clamped below to the
        // size, so with 3 requests the insert is at 3, the end.
        position = std::numeric_limits<int>::max();
    }
    RequestCollection changed = *target;
    // A negative position becomes 0 and one past the end becomes the size, so the insert stays
    // within the list.
    const int clamped = std::clamp(position, 0, static_cast<int>(changed.requests.size()));
    changed.requests.insert(static_cast<std::size_t>(clamped), request);
    // Copied before the collection is moved away, as the selection still needs it.
    const std::string targetId = changed.id;
    next.collections.set(static_cast<std::size_t>(target - next.collections.begin()), std::move(changed));
    return {std::move(next), {targetId, request.id}};
}

// Puts the copy right behind its original, so the duplicate of request 1 stands at 2, and selects
// it. An unknown request gives nullopt.
std::optional<WorkspaceChange> withRequestDuplicated(const ProjectWorkspace& workspace, const std::string& requestId,
                                                     std::string newId)
{
    for (std::size_t c = 0; c < workspace.collections.size(); ++c) {
        RequestCollection collection = workspace.collections[c];
        const auto it = std::find_if(collection.requests.begin(), collection.requests.end(),
                                     [&](const VelmoraRequest& request) { return request.id == requestId; });
        if (it == collection.requests.end()) continue;
        // Kept as a number because the insert below may invalidate the iterator.
        const auto position = static_cast<std::size_t>(it - collection.requests.begin());
        collection.requests.insert(position + 1, it->duplicate(newId));
        // The new id may be moved only now, after the duplicate has been made with it; the
        // collection's id is likewise read before the collection is moved.
        Selection selection{collection.id, std::move(newId)};
        ProjectWorkspace next = workspace;
        next.collections.set(c, std::move(collection));
        return WorkspaceChange{std::move(next), std::move(selection)};
    }
    return std::nullopt;
}

// The selection is the first request left in the collection that lost one, or just that collection
// when it is now empty. No selection at all means the request was not found.
std::pair<ProjectWorkspace, std::optional<Selection>> withRequestDeleted(const ProjectWorkspace& workspace,
                                                                         const std::string& requestId)
{
    ProjectWorkspace next = workspace;
    std::optional<Selection> selection;
    next.collections.update([&](const RequestCollection& collection) -> std::optional<RequestCollection> {
        RequestCollection changed = collection;
        if (changed.requests.removeIf([&](const VelmoraRequest& request) { return request.id == requestId; }) == 0)
            return std::nullopt;
        if (!selection) {
            selection = Selection{changed.id,
                                  changed.requests.empty() ? std::nullopt : std::optional(changed.requests.front().id)};
        }
        return changed;
    });
    return {std::move(next), std::move(selection)};
}

// Takes the request out of its collection and inserts it in the target, which may be the same one.
// An unknown collection, folder or request gives nullopt.
std::optional<ProjectWorkspace> withRequestMoved(const ProjectWorkspace& workspace, const std::string& requestId,
                                                 const TreePlace& to, int position)
{
    const auto target =
        std::find_if(workspace.collections.begin(), workspace.collections.end(),
                     [&](const RequestCollection& collection) { return collection.id == to.collectionId; });
    if (target == workspace.collections.end()) return std::nullopt;
    // The folder must belong to the target collection itself, or the request would point to a
    // folder its collection does not have.
    if (to.folderId && std::ranges::find(target->folders, *to.folderId, &RequestFolder::id) == target->folders.end())
        return std::nullopt;
    ProjectWorkspace next = workspace;
    std::optional<VelmoraRequest> moved;
    for (std::size_t c = 0; c < next.collections.size() && !moved; ++c) {
        RequestCollection collection = next.collections[c];
        const auto it = std::find_if(collection.requests.begin(), collection.requests.end(),
                                     [&](const VelmoraRequest& request) { return request.id == requestId; });
        if (it == collection.requests.end()) continue;
        moved = *it;
        collection.requests.erase(static_cast<std::size_t>(it - collection.requests.begin()));
        next.collections.set(c, std::move(collection));
    }
    if (!moved) return std::nullopt;
    // An index found in the old workspace fits the new one too: taking a request out changes
    // neither the number nor the order of collections.
    const std::size_t index = static_cast<std::size_t>(target - workspace.collections.begin());
    // Read from next, not from the old workspace: when moving within one collection, the old copy
    // still holds the request, which would then be there twice.
    RequestCollection changed = next.collections[index];
    moved->folderId = to.folderId;
    // The position counts through the collection's whole request list, across folders and without
    // the moved request: in A, B, C, moving A to 2 gives B, C, A.
    const int clamped = std::clamp(position, 0, static_cast<int>(changed.requests.size()));
    changed.requests.insert(static_cast<std::size_t>(clamped), std::move(*moved));
    next.collections.set(index, std::move(changed));
    return next;
}

namespace {

// The verdicts without what the response held: the history may be committed, and a value may be anything the
// server said. A failure keeps what was expected, or why the check could not be made.
std::vector<AssertionOutcome> historyAssertions(const RequestExecutionResult& result)
{
    std::vector<AssertionOutcome> kept;
    if (!result.checks) return kept;
    for (const AssertionOutcome& assertion : result.checks->assertions) {
        AssertionOutcome verdict{.name = assertion.name, .passed = assertion.passed};
        if (!assertion.passed)
            verdict.error = assertion.expected.empty() ? assertion.error : "expected it " + assertion.expected;
        kept.push_back(std::move(verdict));
    }
    return kept;
}

} // namespace

// The address is the one the result reports, while the request is kept as it was given, so
// rerunHistory can send it again. The address is not masked here: recordSendResult does that
// before the entry is stored.
RequestHistoryEntry historyEntryFor(const VelmoraRequest& request, const RequestExecutionResult& result, std::string id,
                                    std::string timestamp)
{
    return RequestHistoryEntry{.id = std::move(id),
                               .method = request.method,
                               .url = result.finalUrl,
                               .timestamp = std::move(timestamp),
                               .durationMs = result.durationMs,
                               .statusCode = result.statusCode,
                               .request = request,
                               .cancelled = result.cancelled,
                               .assertions = historyAssertions(result)};
}

ProjectWorkspace withHistoryEntry(const ProjectWorkspace& workspace, RequestHistoryEntry entry)
{
    ProjectWorkspace next = workspace;
    next.history.push_front(std::move(entry));
    // The newest entry stands in front, so cutting the list to the limit drops the oldest.
    if (next.history.size() > kMaxHistoryEntries) next.history.resize(kMaxHistoryEntries);
    return next;
}

std::string sendNotice(const RequestExecutionResult& result)
{
    // Tested first, so a cancelled send reads as cancelled even if its result also carries an
    // error.
    if (result.cancelled) return "Cancelled"; // the user's own choice: nothing to read up on
    if (result.error) return "Request failed: " + *result.error;
    // A result with neither an error nor a status reads as "HTTP 0".
    return "HTTP " + std::to_string(result.statusCode.value_or(0)) + " in " + std::to_string(result.durationMs) + " ms";
}

std::string environmentIdFor(const ProjectWorkspace& workspace, std::string_view name)
{
    // Storing by id replaces an environment: a new one must never take an id, or a file, that is in use.
    std::vector<std::string> taken;
    for (const auto& environment : workspace.environments) {
        // An environment's file need not be named after its id, so both are blocked: id "dev"
        // stored in "staging.json" rules out "dev.json" and "staging.json".
        taken.push_back(environment.id + ".json");
        taken.push_back(environment.fileName);
    }
    const std::string fileName = uniqueFileName(ProjectStorageService::createCollectionFileName(name), taken);
    // The id is the free file name without its ending: "dev.json" has 8 characters, less 5 leaves
    // "dev". This relies on the name ending in ".json".
    return fileName.substr(0, fileName.size() - std::string_view(".json").size());
}

// Replacing keeps the environment's place in the list, which matters because selectedEnvironment
// falls back to the first one. An unknown id is added at the end. withCaptures also stores
// captured values through this.
ProjectWorkspace withEnvironmentSaved(const ProjectWorkspace& workspace, const EnvironmentFile& environment)
{
    ProjectWorkspace next = workspace;
    const auto it = std::find_if(next.environments.begin(), next.environments.end(),
                                 [&](const EnvironmentFile& existing) { return existing.id == environment.id; });
    if (it != next.environments.end())
        next.environments.set(static_cast<std::size_t>(it - next.environments.begin()), environment);
    else
        next.environments.push_back(environment);
    return next;
}

ProjectWorkspace withEnvironmentDeleted(const ProjectWorkspace& workspace, const std::string& id)
{
    ProjectWorkspace next = workspace;
    next.environments.removeIf([&](const EnvironmentFile& environment) { return environment.id == id; });
    // The settings then name the first environment left, so they do not go on pointing to the
    // deleted one.
    next.settings.selectedEnvironmentId =
        next.environments.empty() ? std::string(kFallbackEnvironmentId) : next.environments.front().id;
    return next;
}

} // namespace velmora
