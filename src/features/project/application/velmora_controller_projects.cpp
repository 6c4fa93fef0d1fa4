// Opening and leaving projects, and organising their collections and requests.
#include "features/project/application/velmora_controller.h"

#include "core/services/storage/app_state_service.h"
#include "core/services/storage/project_storage_service.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <limits>

namespace velmora {
namespace {

// Opens and leaves projects, and turns edits of collections and requests into saved workspaces. An
// edit runs as a queued task: it reads m_state when its turn comes, ends quietly if no project is
// open, has a with...() function build a changed workspace and passes that to saveWorkspace() with
// the message and selection to publish. Selecting, searching and going home publish a new state
// directly instead. Opening a project gathers the workspace, its document, the recent list and the
// remembered response first, publishes them as one state and then starts the document watch.
constexpr const char* kPickerTitle = "Open project folder";

// A finished future for tasks with nothing to do. The task lambdas name no return type, so each of
// their returns must give the same QFuture<void> as saveWorkspace().
QFuture<void> nothing()
{
    return QtFuture::makeReadyFuture();
}

} // namespace

// Loads the workspace on the storage worker, records the path in the recent list and publishes
// everything in one state on the controller's thread. Until then the earlier project stays in
// place, so a failed opening does not lose it.
QFuture<void> VelmoraController::openProject(std::string givenPath)
{
    // A relative path would mean another folder to whoever reads the recent list later.
    std::string path = absolutePath(givenPath);
    return enqueue("Opening the project", [this, path = std::move(path)] {
        publish(m_state.copyWith({.isBusy = true, .clearMessage = true}));
        return m_services.projectStorage.openProject(path)
            .then([path](ProjectWorkspace workspace) {
                // Still on the storage worker: looking for a document touches the disk.
                std::optional<std::string> specPath = workspace.settings.linkedOpenApiSpec;
                // A linked document wins; the folder is searched only when the settings name none.
                if (!specPath) specPath = ProjectStorageService::detectOpenApiSpec(path);
                return std::pair(std::move(workspace), std::move(specPath));
            })
            .then(this,
                  [this, path](std::pair<ProjectWorkspace, std::optional<std::string>> opened) {
                      // Recorded after the workspace has loaded, so a folder that cannot be opened
                      // does not enter the recent list.
                      return recordRecentProject(path).then(
                          this,
                          [this, opened = std::move(opened)](std::optional<std::vector<RecentProject>> recent) mutable {
                              auto& [workspace, specPath] = opened;
                              // The selection and the response are worked out while `workspace` is
                              // still whole; further down it is moved into the new state.
                              const Selection first = firstSelection(workspace);
                              std::optional<RequestExecutionResult> response =
                                  rememberedResponse(workspace.rootPath, first.requestId);
                              VelmoraState next = m_state;
                              next.isBusy = false;
                              next.message = ".velmora ready in " + workspace.rootPath;
                              // No list means that the recent file failed for the first time. The
                              // project opens all the same, the list in memory is kept and the
                              // reason follows the ready message after a full stop.
                              if (!recent) {
                                  next.message = *next.message + ". " + m_recentProjectsProblem;
                                  recent = m_state.recentProjects;
                              }
                              // What sends of another project captured are that project's: never sent to this one's
                              // servers.
                              if (!m_state.workspace || m_state.workspace->rootPath != workspace.rootPath)
                                  next.sessionValues = JsonValue::emptyObject();
                              next.workspace = std::move(workspace);
                              next.selectedCollectionId = first.collectionId;
                              next.selectedRequestId = first.requestId;
                              next.detectedSpecPath = std::move(specPath);
                              next.specChanged = false;
                              // Must be Unknown for the check started below to count, since
                              // showSpecStep() does not overwrite a step that is already known.
                              next.specStep = SpecStep::Unknown;
                              next.lastResponse = std::move(response);
                              next.setSends({});
                              next.recentProjects = std::move(*recent);
                              // Published before the watch starts, because startWatchingSpec() and
                              // checkSpecStep() read the project and its document from m_state.
                              publish(std::move(next));
                              // Cleared first: an unlinking done in the earlier project would
                              // otherwise keep the watch from looking for a document in this one.
                              m_specUnlinked = false;
                              startWatchingSpec();
                              checkSpecStep();
                          });
                  })
            .unwrap()
            .onFailed(this, [this] {
                // The start page stays as it was; only the busy flag must not stay set for ever.
                publish(m_state.copyWith({.isBusy = false}));
                // Rethrows the exception being handled, so the returned future still fails and the
                // failure is not hidden by the clean-up.
                throw;
            });
    });
}

// Has three outcomes: the updated list on success, no list on the first failure, so that
// openProject() adds the problem to its notice, and the list already in memory on later failures,
// which stay silent.
QFuture<std::optional<std::vector<RecentProject>>> VelmoraController::recordRecentProject(const std::string& path)
{
    // A per-user file that cannot be read or written must not keep any project from opening. The problem is told
    // once per run: in the notice and on stderr.
    return m_services.appState.saveRecentProject(path)
        .then([](std::vector<RecentProject> recent) { return std::optional(std::move(recent)); })
        .onFailed(this, [this](const std::exception& error) -> std::optional<std::vector<RecentProject>> {
            if (m_recentProjectsProblemReported) return m_state.recentProjects;
            m_recentProjectsProblemReported = true;
            m_recentProjectsProblem = std::string("The recent projects list could not be updated: ") + error.what();
            std::fprintf(stderr, "velmora: %s\n", m_recentProjectsProblem.c_str());
            return std::nullopt;
        });
}

std::string VelmoraController::absolutePath(const std::string& path)
{
    // A name that is not UTF-8 is left as given, for the store to refuse: as text it would name another folder.
    if (path.empty() || !utf8::isValid(path)) return path;
    // Relative paths are resolved against the working directory, and "." and ".." are removed as
    // text: in /work, "a/../b" becomes /work/b. The folder need not exist, and symbolic links are
    // not followed.
    return QDir::cleanPath(QFileInfo(QString::fromStdString(path)).absoluteFilePath()).toStdString();
}

QFuture<void> VelmoraController::pickAndOpenProject()
{
    // The picker may be unset; that is treated like a dialog closed without a choice, and nothing
    // is opened.
    const std::optional<std::string> path = m_pickFolder ? m_pickFolder(kPickerTitle) : std::nullopt;
    if (!path || path->empty()) return nothing();
    return openProject(*path);
}

// Takes effect at once instead of waiting in the queue. Queued edits that run afterwards find no
// workspace and end without saving.
void VelmoraController::goToHome()
{
    stopWatchingSpec();
    // Starts from the current state so that what does not belong to the project, such as the
    // recent list, survives; the project's own fields are reset one by one. A new per-project
    // field has to be reset here too.
    VelmoraState next = m_state;
    next.isBusy = false;
    next.setSends({});
    next.workspace.reset();
    next.sessionValues = JsonValue::emptyObject(); // a project's captured values end with it
    next.selectedCollectionId.reset();
    next.selectedRequestId.reset();
    next.detectedSpecPath.reset();
    next.specChanged = false;
    next.specStep = SpecStep::Unknown;
    next.lastResponse.reset();
    next.message = "Returned to start page";
    publish(std::move(next));
}

// Works on the per-user list alone and so needs no open project. The state changes after the store
// has answered, with the list it returned.
QFuture<void> VelmoraController::removeRecentProject(std::string path)
{
    return enqueue("Removing a recent project", [this, path = std::move(path)] {
        return m_services.appState.removeRecentProject(path).then(this, [this](std::vector<RecentProject> recent) {
            publish(m_state.copyWith({.recentProjects = std::move(recent), .message = "Removed project from history"}));
        });
    });
}

QFuture<void> VelmoraController::createCollection(std::string name)
{
    return enqueue("Creating a collection", [this, name = std::move(name)] {
        if (!m_state.workspace) return nothing();
        // The id is made here and not inside withCollectionCreated(), because the publication
        // needs the same id to select the new collection.
        const std::string id = newId();
        return saveWorkspace(withCollectionCreated(*m_state.workspace, id, name),
                             {.message = "Collection created", .selectedCollectionId = id});
    });
}

QFuture<void> VelmoraController::renameCollection(std::string collectionId, std::string name)
{
    return enqueue("Renaming a collection", [this, collectionId = std::move(collectionId), name = std::move(name)] {
        if (!m_state.workspace) return nothing();
        return saveWorkspace(withCollectionRenamed(*m_state.workspace, collectionId, name),
                             {.message = "Collection renamed"});
    });
}

QFuture<void> VelmoraController::deleteCollection(std::string collectionId)
{
    return enqueue("Deleting a collection", [this, collectionId = std::move(collectionId)] {
        if (!m_state.workspace) return nothing();
        // The change carries the workspace without the collection together with the selection to
        // show afterwards, so both are published in step.
        WorkspaceChange change = withCollectionDeleted(*m_state.workspace, collectionId);
        return saveWorkspace(std::move(change.workspace), selecting(change.selection, "Collection deleted"));
    });
}

QFuture<void> VelmoraController::reorderCollections(int from, int to)
{
    return enqueue("Reordering collections", [this, from, to] {
        if (!m_state.workspace) return nothing();
        auto reordered = withCollectionsReordered(*m_state.workspace, from, to);
        // No result means that there is nothing to reorder, so neither a save nor a message
        // follows.
        if (!reordered) return nothing();
        return saveWorkspace(std::move(*reordered));
    });
}

// Whether a collection is expanded is part of the workspace, so it is saved like any other edit,
// though without a message.
QFuture<void> VelmoraController::setCollectionExpanded(std::string collectionId, bool isExpanded)
{
    return enqueue("Expanding a collection", [this, collectionId = std::move(collectionId), isExpanded] {
        if (!m_state.workspace) return nothing();
        return saveWorkspace(withCollectionExpanded(*m_state.workspace, collectionId, isExpanded));
    });
}

// The search text belongs to the state and not to the workspace, so it is neither queued nor
// saved.
void VelmoraController::setCollectionSearch(std::string text)
{
    publish(m_state.copyWith({.collectionSearch = std::move(text)}));
}

QFuture<void> VelmoraController::saveRequest(VelmoraRequest request)
{
    return enqueue("Saving a request", [this, request = std::move(request)] { return doSaveRequest(request); });
}

// Does the saving without queueing, so it is meant to be called from a task that already has its
// turn, as saveRequest() does. The time stamp is taken when the save runs, not when it was asked
// for.
QFuture<void> VelmoraController::doSaveRequest(const VelmoraRequest& request)
{
    if (!m_state.workspace) return nothing();
    return saveWorkspace(withRequestSaved(*m_state.workspace, request, localTimestamp()), {.message = "Request saved"});
}

QFuture<void> VelmoraController::saveRequestInto(VelmoraRequest request, std::string collectionId)
{
    return enqueue("Saving a request", [this, request = std::move(request), collectionId = std::move(collectionId)] {
        if (!m_state.workspace) return nothing();
        // Read once, so that the request's updatedAt and the modification time in its metadata are
        // identical.
        const std::string now = localTimestamp();
        const VelmoraRequest stamped = request.copyWith(
            {.metadata = request.metadata.copyWith({.localModificationTimestamp = now}), .updatedAt = now});
        // The largest int as position lies beyond any existing request and so asks for a place at
        // the end; restoreRequest() passes a real position to the same function.
        WorkspaceChange change = withRequestInserted(*m_state.workspace, stamped, collectionId,
                                                     std::numeric_limits<int>::max(), newId(), kImportedCollectionName);
        return saveWorkspace(std::move(change.workspace), selecting(change.selection, "Request saved"));
    });
}

// Puts a request back at a given position. Unlike saveRequestInto() it does not stamp the request,
// which returns with the times it had.
QFuture<void> VelmoraController::restoreRequest(VelmoraRequest request, std::string collectionId, int position)
{
    return enqueue("Restoring a request", [this, request = std::move(request), collectionId = std::move(collectionId),
                                           position] {
        if (!m_state.workspace) return nothing();
        WorkspaceChange change =
            withRequestInserted(*m_state.workspace, request, collectionId, position, newId(), kImportedCollectionName);
        return saveWorkspace(std::move(change.workspace), selecting(change.selection, "Request restored"));
    });
}

QFuture<void> VelmoraController::duplicateRequest(std::string requestId)
{
    return enqueue("Duplicating a request", [this, requestId = std::move(requestId)] {
        if (!m_state.workspace) return nothing();
        auto change = withRequestDuplicated(*m_state.workspace, requestId, newId());
        // Without a result there is no copy to save or select, and the state stays as it is.
        if (!change) return nothing();
        return saveWorkspace(std::move(change->workspace), selecting(change->selection, "Request duplicated"));
    });
}

QFuture<void> VelmoraController::deleteRequest(std::string requestId)
{
    return enqueue("Deleting a request", [this, requestId = std::move(requestId)] {
        if (!m_state.workspace) return nothing();
        // The remembered response goes with the request. The key joins the project's root with the
        // id, so an equal id in another project keeps its own.
        m_responses.forget(responseKey(m_state.workspace->rootPath, requestId));
        auto [workspace, selection] = withRequestDeleted(*m_state.workspace, requestId);
        // A selection comes back only when it has to change; otherwise an empty publication leaves
        // the current one alone. The message is the same in both cases and is therefore set
        // afterwards.
        Publication publication = selection ? selecting(*selection) : Publication{};
        publication.message = "Request deleted";
        return saveWorkspace(std::move(workspace), std::move(publication));
    });
}

// Changes the state at once, without the queue or a save, since the selection is not part of the
// workspace.
void VelmoraController::selectRequest(std::string collectionId, std::string requestId)
{
    VelmoraState next = m_state;
    next.lastResponse.reset();
    // Has to come before requestId is moved into the state below. Without an open project the
    // response stays empty.
    if (m_state.workspace) next.lastResponse = rememberedResponse(m_state.workspace->rootPath, requestId);
    next.selectedCollectionId = std::move(collectionId);
    next.selectedRequestId = std::move(requestId);
    next.message.reset();
    publish(std::move(next));
}

void VelmoraController::clearSelectedRequest()
{
    VelmoraState next = m_state;
    next.selectedCollectionId.reset();
    next.selectedRequestId.reset();
    next.lastResponse.reset();
    next.message.reset();
    publish(std::move(next));
}

// The panel widths live in the project's settings, so they are saved with the workspace and differ
// from project to project. Nothing is announced.
QFuture<void> VelmoraController::savePanelLayout(double left, double right)
{
    return enqueue("Saving the panel layout", [this, left, right] {
        if (!m_state.workspace) return nothing();
        ProjectWorkspace workspace = *m_state.workspace;
        workspace.settings = workspace.settings.copyWith({.leftPanelWidth = left, .rightPanelWidth = right});
        return saveWorkspace(std::move(workspace));
    });
}

void VelmoraController::clearMessage()
{
    // Uses a flag of its own because leaving `message` out of copyWith() means "keep it", not
    // "remove it".
    publish(m_state.copyWith({.clearMessage = true}));
}

} // namespace velmora
