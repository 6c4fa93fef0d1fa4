// The changes to the folders inside collections, as pure functions like the workspace's other transitions.
#pragma once

#include "features/project/application/workspace_transitions.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

/// The folder's id and those of every folder under it, at any depth (a loop of parents is walked once).
std::vector<std::string> folderSubtree(const RequestCollection& collection, const std::string& folderId);

/// How many requests the folder holds, at any depth.
std::size_t requestsUnder(const RequestCollection& collection, const std::string& folderId);

/// The folder goes last among the others of its parent; the collection and that parent are unfolded to show it.
/// Nothing when the collection or the parent does not exist.
std::optional<ProjectWorkspace> withFolderCreated(const ProjectWorkspace& workspace, const TreePlace& parent,
                                                  RequestFolder folder);
/// The folder after `edit` (a rename, a fold, its settings); nothing when there is no such folder.
std::optional<ProjectWorkspace> withFolderEdited(const ProjectWorkspace& workspace, const std::string& collectionId,
                                                 const std::string& folderId,
                                                 const std::function<void(RequestFolder&)>& edit);
/// The folder goes with every folder and request under it. When the selected request went, the selection moves
/// to the collection and its first remaining request.
std::optional<WorkspaceChange> withFolderDeleted(const ProjectWorkspace& workspace, const Selection& selected,
                                                 const std::string& collectionId, const std::string& folderId);
/// The folder, with what is under it, goes last into `to`: another folder or the level of a collection, in its
/// own collection or another one. Nothing when either end does not exist or `to` is the folder or under it.
std::optional<ProjectWorkspace> withFolderMoved(const ProjectWorkspace& workspace, const std::string& collectionId,
                                                const std::string& folderId, const TreePlace& to);

/// Every place the tree offers, in tree order, by its path: "Shop", "Shop / Orders", "Shop / Orders / Refunds".
std::vector<std::pair<TreePlace, std::string>> treePlaces(const ProjectWorkspace& workspace);

} // namespace velmora
