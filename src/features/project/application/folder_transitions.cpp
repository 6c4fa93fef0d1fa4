// What creating, renaming, folding, deleting and moving a folder changes.
#include "features/project/application/folder_transitions.h"

#include "core/models/folder_tree.h"

#include <algorithm>
#include <set>

namespace velmora {
namespace {

// Each change here takes the workspace by const reference and returns an altered copy, or nothing
// when an id does not lead anywhere, so the caller's workspace stays as it was. A change finds its
// collection by index, edits a copy of that collection and puts it back into the new workspace
// with set. folderSubtree links most of the rest: counting, deleting and moving turn its ids into
// a set and test folders or requests against it. treePlaces changes nothing and lists where a
// folder could go.
std::optional<std::size_t> collectionIndex(const ProjectWorkspace& workspace, const std::string& collectionId)
{
    for (std::size_t c = 0; c < workspace.collections.size(); ++c)
        if (workspace.collections[c].id == collectionId) return c;
    return std::nullopt;
}

// No folder id means the collection's own level, which needs no lookup and so counts as present.
bool hasFolder(const RequestCollection& collection, const std::optional<std::string>& folderId)
{
    return !folderId ||
           std::ranges::find(collection.folders, *folderId, &RequestFolder::id) != collection.folders.end();
}

} // namespace

std::vector<std::string> folderSubtree(const RequestCollection& collection, const std::string& folderId)
{
    const FolderTree tree(collection);
    const std::size_t root = tree.levelOf(folderId);
    // An id that resolves to the top level gives an empty list. Deleting and moving read that as
    // "no such folder", since a found folder puts at least its own id in the list.
    if (root == tree.top()) return {};
    std::vector<std::string> ids;
    // The pending list is a stack, so siblings come out last first: A with children B and C gives
    // A, C, B. Callers should use the result for membership, not for display order.
    std::vector<std::size_t> pending{root};
    while (!pending.empty()) {
        const std::size_t folder = pending.back();
        pending.pop_back();
        ids.push_back(collection.folders[folder].id);
        for (const std::size_t child : tree.children(folder)) pending.push_back(child);
    }
    return ids;
}

std::size_t requestsUnder(const RequestCollection& collection, const std::string& folderId)
{
    const std::vector<std::string> subtree = folderSubtree(collection, folderId);
    // The set holds views into the strings of subtree, so subtree must outlive it and stay
    // unmodified.
    const std::set<std::string_view> inside(subtree.begin(), subtree.end());
    return static_cast<std::size_t>(std::ranges::count_if(collection.requests, [&](const VelmoraRequest& request) {
        return request.folderId && inside.contains(*request.folderId);
    }));
}

std::optional<ProjectWorkspace> withFolderCreated(const ProjectWorkspace& workspace, const TreePlace& parent,
                                                  RequestFolder folder)
{
    const auto index = collectionIndex(workspace, parent.collectionId);
    if (!index || !hasFolder(workspace.collections[*index], parent.folderId)) return std::nullopt;
    ProjectWorkspace next = workspace;
    RequestCollection changed = next.collections[*index];
    changed.isExpanded = true;
    for (RequestFolder& existing : changed.folders)
        if (parent.folderId && existing.id == *parent.folderId) existing.isExpanded = true;
    // The place decides the parent, replacing whatever parentId the folder arrived with; at the
    // collection's level it becomes empty.
    folder.parentId = parent.folderId;
    changed.folders.push_back(std::move(folder));
    next.collections.set(*index, std::move(changed));
    return next;
}

std::optional<ProjectWorkspace> withFolderEdited(const ProjectWorkspace& workspace, const std::string& collectionId,
                                                 const std::string& folderId,
                                                 const std::function<void(RequestFolder&)>& edit)
{
    const auto index = collectionIndex(workspace, collectionId);
    if (!index) return std::nullopt;
    RequestCollection changed = workspace.collections[*index];
    const auto folder = std::ranges::find(changed.folders, folderId, &RequestFolder::id);
    if (folder == changed.folders.end()) return std::nullopt;
    // The iterator points into the local copy, so the edit has to happen before that copy is moved
    // into the new workspace.
    edit(*folder);
    folder->id = folderId; // an edit changes what the folder holds, never which folder it is
    ProjectWorkspace next = workspace;
    next.collections.set(*index, std::move(changed));
    return next;
}

std::optional<WorkspaceChange> withFolderDeleted(const ProjectWorkspace& workspace, const Selection& selected,
                                                 const std::string& collectionId, const std::string& folderId)
{
    const auto index = collectionIndex(workspace, collectionId);
    if (!index) return std::nullopt;
    const std::vector<std::string> subtree = folderSubtree(workspace.collections[*index], folderId);
    if (subtree.empty()) return std::nullopt;
    const std::set<std::string> inside(subtree.begin(), subtree.end());
    RequestCollection changed = workspace.collections[*index];
    bool selectionWent = false;
    changed.requests.removeIf([&](const VelmoraRequest& request) {
        const bool goes = request.folderId && inside.contains(*request.folderId);
        // Noted while the request is still at hand, because after the removal its id can no longer
        // be matched to a folder.
        if (goes && selected.requestId == request.id) selectionWent = true;
        return goes;
    });
    std::erase_if(changed.folders, [&](const RequestFolder& folder) { return inside.contains(folder.id); });
    Selection selection = selected;
    if (selectionWent)
        selection = {changed.id, changed.requests.empty() ? std::nullopt : std::optional(changed.requests.front().id)};
    ProjectWorkspace next = workspace;
    next.collections.set(*index, std::move(changed));
    return WorkspaceChange{std::move(next), std::move(selection)};
}

std::optional<ProjectWorkspace> withFolderMoved(const ProjectWorkspace& workspace, const std::string& collectionId,
                                                const std::string& folderId, const TreePlace& to)
{
    const auto from = collectionIndex(workspace, collectionId);
    const auto target = collectionIndex(workspace, to.collectionId);
    if (!from || !target || !hasFolder(workspace.collections[*target], to.folderId)) return std::nullopt;
    const std::vector<std::string> subtree = folderSubtree(workspace.collections[*from], folderId);
    if (subtree.empty()) return std::nullopt;
    // The subtree starts with the folder itself, so this one test refuses both the folder and
    // anything under it as the destination. Another collection's folders cannot lie under it, so
    // the test is limited to moves within one collection.
    if (*from == *target && to.folderId && std::ranges::find(subtree, *to.folderId) != subtree.end())
        return std::nullopt; // into itself
    const std::set<std::string> inside(subtree.begin(), subtree.end());
    RequestCollection source = workspace.collections[*from];
    // What moves keeps its order and its inner parents; only the folder itself gets its new parent.
    std::vector<RequestFolder> folders;
    for (const RequestFolder& folder : source.folders)
        if (inside.contains(folder.id)) folders.push_back(folder);
    std::erase_if(source.folders, [&](const RequestFolder& folder) { return inside.contains(folder.id); });
    for (RequestFolder& folder : folders)
        if (folder.id == folderId) folder.parentId = to.folderId;
    // These copies matter when the collection changes. Within one collection the requests stay
    // where they are, since they refer to their folder by id and the ids do not change.
    std::vector<VelmoraRequest> requests;
    for (const VelmoraRequest& request : source.requests)
        if (request.folderId && inside.contains(*request.folderId)) requests.push_back(request);
    ProjectWorkspace next = workspace;
    if (*from != *target) {
        source.requests.removeIf(
            [&](const VelmoraRequest& request) { return request.folderId && inside.contains(*request.folderId); });
        next.collections.set(*from, std::move(source));
        // From here source stands for the destination collection, so both kinds of move share the
        // steps below. The old collection must already be written back, as its copy is overwritten
        // here.
        source = next.collections[*target];
        // The requests keep their folderId, which matches the folders appended below, and they
        // follow the requests already there.
        for (VelmoraRequest& request : requests) source.requests.push_back(std::move(request));
    }
    source.isExpanded = true;
    for (RequestFolder& folder : source.folders)
        if (to.folderId && folder.id == *to.folderId) folder.isExpanded = true;
    // Appending puts the moved folders after the others: A, its child B, then C becomes C, A, B
    // when A moves to the collection's level.
    for (RequestFolder& folder : folders) source.folders.push_back(std::move(folder));
    next.collections.set(*target, std::move(source));
    return next;
}

std::vector<std::pair<TreePlace, std::string>> treePlaces(const ProjectWorkspace& workspace)
{
    std::vector<std::pair<TreePlace, std::string>> places;
    for (const RequestCollection& collection : workspace.collections) {
        places.emplace_back(TreePlace{collection.id, std::nullopt}, collection.name);
        const FolderTree tree(collection);
        std::vector<std::string> path; // the names down to the folder last added
        for (const auto& [folder, depth] : tree.inOrder()) {
            // Cuts the path back to the ancestors of this folder, which relies on parents being
            // listed before their children. After Orders at depth 0 and Refunds at depth 1, a
            // folder at depth 0 clears both names before adding its own.
            path.resize(static_cast<std::size_t>(depth));
            path.push_back(collection.folders[folder].name);
            std::string shown = collection.name;
            for (const std::string& name : path) shown += " / " + name;
            places.emplace_back(TreePlace{collection.id, collection.folders[folder].id}, std::move(shown));
        }
    }
    return places;
}

} // namespace velmora
