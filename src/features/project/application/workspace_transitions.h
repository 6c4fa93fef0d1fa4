// The changes the controller's operations make to a workspace, as pure functions of their inputs, so that each
// rule can be checked without files, network or an event loop.
#pragma once

#include "core/models/workspace_records.h"
#include "core/services/http/request_execution_result.h"

#include <optional>
#include <string>

namespace velmora {

/// The collection made for a request that has nowhere else to go.
inline constexpr const char* kImportedCollectionName = "Imported";

/// Requests kept in a project's history.
constexpr std::size_t kMaxHistoryEntries = 200;

/// Which collection and request are selected; none is a valid choice for either.
struct Selection
{
    std::optional<std::string> collectionId;
    std::optional<std::string> requestId;

    friend bool operator==(const Selection&, const Selection&) = default;
};

/// Where a request or a folder is put: a collection, and a folder in it (none for the collection's own level).
struct TreePlace
{
    std::string collectionId;
    std::optional<std::string> folderId;

    friend bool operator==(const TreePlace&, const TreePlace&) = default;
};

/// The new workspace together with the selection it should be shown with.
struct WorkspaceChange
{
    ProjectWorkspace workspace;
    Selection selection;
};

/// The first collection and its first request, or nothing where there is none.
Selection firstSelection(const ProjectWorkspace& workspace);

/// A collection file name that no other collection uses (`exceptId` is the collection being renamed).
std::string collectionFileNameFor(const ProjectWorkspace& workspace, std::string_view name,
                                  std::string_view exceptId = {});

ProjectWorkspace withCollectionCreated(const ProjectWorkspace& workspace, std::string id, const std::string& name);
ProjectWorkspace withCollectionRenamed(const ProjectWorkspace& workspace, const std::string& id,
                                       const std::string& name);
/// Selects the first remaining collection and its first request, whichever collection went.
WorkspaceChange withCollectionDeleted(const ProjectWorkspace& workspace, const std::string& id);
/// Nothing when either position lies outside the list.
std::optional<ProjectWorkspace> withCollectionsReordered(const ProjectWorkspace& workspace, int from, int to);
ProjectWorkspace withCollectionExpanded(const ProjectWorkspace& workspace, const std::string& id, bool isExpanded);

/// The new request every "new request" action starts from.
VelmoraRequest newRequest(std::string id, std::string timestamp);
ProjectWorkspace withRequestAppended(const ProjectWorkspace& workspace, const std::string& collectionId,
                                     const VelmoraRequest& request);
/// Replaces the request with the same id everywhere, stamped with `now` as edited by the user.
ProjectWorkspace withRequestSaved(const ProjectWorkspace& workspace, const VelmoraRequest& request,
                                  const std::string& now);
/// The copy right after the original; nothing when no collection holds the request.
std::optional<WorkspaceChange> withRequestDuplicated(const ProjectWorkspace& workspace, const std::string& requestId,
                                                     std::string newId);
/// The selection moves to the collection that lost the request; nothing when no collection held it.
std::pair<ProjectWorkspace, std::optional<Selection>> withRequestDeleted(const ProjectWorkspace& workspace,
                                                                         const std::string& requestId);
/// Puts the request into that place at the position (clamped) of its collection's list, the order its folder
/// shows it in too. Nothing when the request, the collection or the folder does not exist.
std::optional<ProjectWorkspace> withRequestMoved(const ProjectWorkspace& workspace, const std::string& requestId,
                                                 const TreePlace& to, int position);

/// Puts the request into that collection at the position (clamped): into the first collection when that one is
/// gone, into a new collection `fallbackName` (with `fallbackId`) when there is none. A request with the same id
/// already in the project is replaced where it stands instead. The selection is the request.
WorkspaceChange withRequestInserted(const ProjectWorkspace& workspace, const VelmoraRequest& request,
                                    const std::string& collectionId, int position, std::string fallbackId,
                                    const std::string& fallbackName);

/// The history entry of a finished send of `request` (placeholders unresolved).
RequestHistoryEntry historyEntryFor(const VelmoraRequest& request, const RequestExecutionResult& result, std::string id,
                                    std::string timestamp);
/// The entry in front; the oldest beyond the limit dropped.
ProjectWorkspace withHistoryEntry(const ProjectWorkspace& workspace, RequestHistoryEntry entry);
/// "HTTP 200 in 87 ms", "Cancelled" when the user ended it, or "Request failed: " and the error.
std::string sendNotice(const RequestExecutionResult& result);

/// The id a new environment of this name gets: its slug, made unique with -2, -3, … among ids and file names.
std::string environmentIdFor(const ProjectWorkspace& workspace, std::string_view name);
/// Replaces the environment with the same id in its place, else appends it.
ProjectWorkspace withEnvironmentSaved(const ProjectWorkspace& workspace, const EnvironmentFile& environment);
/// The first remaining environment becomes the selected one; "local" when none remains.
ProjectWorkspace withEnvironmentDeleted(const ProjectWorkspace& workspace, const std::string& id);

} // namespace velmora
