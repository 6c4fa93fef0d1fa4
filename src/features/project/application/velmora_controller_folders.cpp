// The tree inside collections: new requests and folders in their places, folders renamed, folded, deleted and
// moved, and what a collection or folder passes on.
#include "features/project/application/velmora_controller.h"

#include "core/models/effective_request.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/application/folder_transitions.h"

namespace velmora {
namespace {

// Edits the tree of folders and requests inside collections through queued operations. Each one
// takes the workspace as it stands when its turn comes, has a changed copy made, mostly by the
// with... functions, and passes that to saveWorkspace, which writes before it publishes. Those
// functions work on values, so m_state stays as it was until the save succeeds. Without an open
// project, or when such a function returns an empty result, the operation ends with this finished
// future: nothing is written, published or reported.
QFuture<void> nothing()
{
    return QtFuture::makeReadyFuture();
}

} // namespace

QFuture<void> VelmoraController::createRequest(std::string collectionId, std::optional<std::string> folderId)
{
    return enqueue(
        "Creating a request", [this, collectionId = std::move(collectionId), folderId = std::move(folderId)] {
            if (!m_state.workspace) return nothing();
            VelmoraRequest request = newRequest(newId(), localTimestamp());
            // Set before the authentication is tried out below: the trial copy is made from this
            // request, and its folder tells which levels it inherits from.
            request.folderId = folderId;
            // Where the levels above set an authentication, a new request takes it: Inherit is its default there.
            for (const RequestCollection& collection : m_state.workspace->collections) {
                if (collection.id != collectionId) continue;
                const VelmoraRequest inheriting = request.copyWith({.auth = RequestAuth{.type = AuthType::Inherit}});
                // The trial copy is resolved against the collection to see what Inherit would
                // yield. If a level above supplies an authentication, the request keeps Inherit
                // itself, not the resolved values, so it follows later changes there. If the
                // result is None, the request stays as newRequest made it.
                if (effectiveRequest(collection, inheriting).request.auth.type != AuthType::None) request = inheriting;
            }
            // The request is first appended to the collection, then moved to its folder; the
            // largest int as position means the end. Both steps work on copies, so an empty result
            // from the move drops the appended request too.
            auto placed = withRequestMoved(withRequestAppended(*m_state.workspace, collectionId, request), request.id,
                                           {collectionId, folderId}, std::numeric_limits<int>::max());
            if (!placed) return nothing();
            return saveWorkspace(std::move(*placed), selecting({collectionId, request.id}, "Request created"));
        });
}

QFuture<void> VelmoraController::moveRequest(std::string requestId, TreePlace to, int position)
{
    return enqueue("Moving a request", [this, requestId = std::move(requestId), to = std::move(to), position] {
        if (!m_state.workspace) return nothing();
        auto moved = withRequestMoved(*m_state.workspace, requestId, to, position);
        if (!moved) return nothing();
        // The moved request becomes the selected one, under its new collection, in the same state
        // that shows the move. No message is given, so the one on screen stays.
        return saveWorkspace(std::move(*moved), selecting({to.collectionId, requestId}));
    });
}

QFuture<void> VelmoraController::createFolder(TreePlace parent, std::string name)
{
    return enqueue("Creating a folder", [this, parent = std::move(parent), name = std::move(name)] {
        if (!m_state.workspace) return nothing();
        auto created = withFolderCreated(*m_state.workspace, parent, RequestFolder{.id = newId(), .name = name});
        if (!created) return nothing();
        return saveWorkspace(std::move(*created), {.message = "Folder created"});
    });
}

QFuture<void> VelmoraController::renameFolder(std::string collectionId, std::string folderId, std::string name)
{
    return enqueue("Renaming a folder", [this, collectionId = std::move(collectionId), folderId = std::move(folderId),
                                         name = std::move(name)] {
        if (!m_state.workspace) return nothing();
        auto renamed = withFolderEdited(*m_state.workspace, collectionId, folderId,
                                        [&](RequestFolder& folder) { folder.name = name; });
        if (!renamed) return nothing();
        return saveWorkspace(std::move(*renamed), {.message = "Folder renamed"});
    });
}

QFuture<void> VelmoraController::setFolderExpanded(std::string collectionId, std::string folderId, bool isExpanded)
{
    return enqueue("Expanding a folder",
                   [this, collectionId = std::move(collectionId), folderId = std::move(folderId), isExpanded] {
                       if (!m_state.workspace) return nothing();
                       auto folded = withFolderEdited(*m_state.workspace, collectionId, folderId,
                                                      [&](RequestFolder& folder) { folder.isExpanded = isExpanded; });
                       if (!folded) return nothing();
                       // Folding is stored with the project like any other edit, but the empty
                       // publication leaves message and selection as they are.
                       return saveWorkspace(std::move(*folded));
                   });
}

QFuture<void> VelmoraController::deleteFolder(std::string collectionId, std::string folderId)
{
    return enqueue("Deleting a folder", [this, collectionId = std::move(collectionId), folderId = std::move(folderId)] {
        if (!m_state.workspace) return nothing();
        // Read when the operation runs, since an earlier one in the queue may have changed the
        // selection. The deletion can take the selected request with it, so it returns the
        // selection to publish along with the workspace.
        const Selection selected{m_state.selectedCollectionId, m_state.selectedRequestId};
        auto change = withFolderDeleted(*m_state.workspace, selected, collectionId, folderId);
        if (!change) return nothing();
        return saveWorkspace(std::move(change->workspace), selecting(change->selection, "Folder deleted"));
    });
}

QFuture<void> VelmoraController::moveFolder(std::string collectionId, std::string folderId, TreePlace to)
{
    return enqueue("Moving a folder", [this, collectionId = std::move(collectionId), folderId = std::move(folderId),
                                       to = std::move(to)] {
        if (!m_state.workspace) return nothing();
        auto moved = withFolderMoved(*m_state.workspace, collectionId, folderId, to);
        if (!moved) return nothing();
        // Starts with everything unset, which keeps the current selection. Example: request r is
        // selected in collection a and its folder moves to b. The lookup in the moved workspace
        // finds r in b, so only the selected collection changes. A selected request outside the
        // folder is found where it already was.
        Publication publication;
        // A selected request that went with the folder is now in the other collection.
        if (to.collectionId != collectionId && m_state.selectedRequestId)
            if (const RequestCollection* holder = velmora::collectionOf(*moved, *m_state.selectedRequestId))
                publication.selectedCollectionId = holder->id;
        // The workspace is given away only here: the holder found above points into it, and its id
        // had to be copied first.
        return saveWorkspace(std::move(*moved), std::move(publication));
    });
}

QFuture<void> VelmoraController::saveSettings(TreePlace place, InheritedSettings settings)
{
    return enqueue("Saving settings", [this, place = std::move(place), settings = std::move(settings)] {
        if (!m_state.workspace) return nothing();
        if (place.folderId) {
            // The folder's settings are replaced as a whole, not merged, so the caller passes the
            // complete set.
            auto saved = withFolderEdited(*m_state.workspace, place.collectionId, *place.folderId,
                                          [&](RequestFolder& folder) { folder.settings = settings; });
            if (!saved) return nothing();
            return saveWorkspace(std::move(*saved), {.message = "Settings saved"});
        }
        ProjectWorkspace next = *m_state.workspace;
        // Returning nothing keeps a collection as it is; only the one with the matching id is
        // replaced, by a copy carrying the new settings.
        next.collections.update([&](const RequestCollection& collection) -> std::optional<RequestCollection> {
            if (collection.id != place.collectionId) return std::nullopt;
            RequestCollection changed = collection;
            changed.settings = settings;
            return changed;
        });
        return saveWorkspace(std::move(next), {.message = "Settings saved"});
    });
}

} // namespace velmora
