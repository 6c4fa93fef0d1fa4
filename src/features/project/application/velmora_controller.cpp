// The controller's frame: the queue that runs project-writing operations one after another, publishing, and
// the save-then-publish step every such operation ends with.
#include "features/project/application/velmora_controller.h"

#include "core/errors.h"
#include "core/services/storage/app_state_service.h"
#include "core/services/storage/project_storage_service.h"
#include "core/utilities/byte_buffer.h"

#include <QPromise>
#include <QUuid>
#include <QtDebug>

#include <cctype>

namespace velmora {

struct VelmoraController::QueuedOperation
{
    const char* name = "";
    Operation run;
    QPromise<void> done;
};

namespace {

// "Importing the OpenAPI document failed: not enough memory to finish importing the OpenAPI document".
std::string describe(const std::exception_ptr& error, const char* operation)
{
    std::string doing = operation;
    if (!doing.empty()) doing[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(doing[0])));
    return failureMessage(error, "finish " + doing);
}

} // namespace

VelmoraController::VelmoraController(VelmoraServices services, FolderPicker pickFolder, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_pickFolder(std::move(pickFolder))
{
    m_memoryReturn.setSingleShot(true);
    m_memoryReturn.setInterval(250);
    connect(&m_memoryReturn, &QTimer::timeout, this, [] { returnFreedMemory(); });
    connect(&m_specStepWatch, &QFutureWatcher<SpecStep>::finished, this, [this] { showSpecStep(); });
    m_initialized = initialize();
}

VelmoraController::~VelmoraController()
{
    if (m_specStepCancel) *m_specStepCancel = true;
    m_specStepWatch.disconnect(this);
    m_specStepWatch.waitForFinished();
}

std::string VelmoraController::responseKey(const std::string& rootPath, const std::string& requestId)
{
    return rootPath + "::" + requestId;
}

std::string VelmoraController::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::optional<RequestExecutionResult> VelmoraController::rememberedResponse(const std::string& rootPath,
                                                                            const std::optional<std::string>& requestId)
{
    if (!requestId) return std::nullopt;
    return m_responses.recall(responseKey(rootPath, *requestId));
}

VelmoraController::Publication VelmoraController::selecting(const Selection& selection,
                                                            std::optional<std::string> message)
{
    return Publication{.message = std::move(message),
                       .selectedCollectionId = selection.collectionId,
                       .selectedRequestId = selection.requestId};
}

QFuture<void> VelmoraController::enqueue(const char* name, Operation operation)
{
    auto queued = std::make_unique<QueuedOperation>();
    queued->name = name;
    queued->run = std::move(operation);
    queued->done.start();
    QFuture<void> finished = queued->done.future();
    m_queue.push_back(std::move(queued));
    if (!m_operationRunning) runNextOperation();
    return finished;
}

void VelmoraController::runNextOperation()
{
    if (m_queue.empty()) {
        m_operationRunning = false;
        return;
    }
    m_operationRunning = true;
    std::shared_ptr<QueuedOperation> current(m_queue.front().release());
    m_queue.pop_front();
    QFuture<void> step;
    try {
        // Reads the state as it is now, after every earlier operation has published.
        step = current->run();
    } catch (...) {
        step = QtFuture::makeExceptionalFuture(std::current_exception());
    }
    step.then(this,
              [this, current] {
                  current->done.finish();
                  runNextOperation();
              })
        .onFailed(this, [this, current] {
            // No failure may escape into the event loop: it is reported here and the previous state stays.
            const std::exception_ptr error = std::current_exception();
            qWarning().noquote() << "Velmora:" << current->name
                                 << "failed:" << QString::fromStdString(describe(error, current->name));
            current->done.setException(error);
            current->done.finish();
            runNextOperation();
        });
}

void VelmoraController::publish(VelmoraState next)
{
    // Every view redraws from a change: one that changes nothing is not told. The parts compare by identity
    // first (shared lists, shared bodies), so this costs little beside what a redraw would.
    if (next == m_state) return;
    m_state = std::move(next);
    emit stateChanged(m_state);
}

QFuture<void> VelmoraController::saveWorkspace(ProjectWorkspace workspace, Publication publication)
{
    const std::string rootPath = workspace.rootPath;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    m_services.projectStorage.saveWorkspaceAndReport(workspace, publication.importedDocument)
        .then(this,
              [this, workspace = std::move(workspace), publication = std::move(publication),
               done](bool keptOutsideChanges) mutable {
                  // A project the user left, or replaced, while it was being written stays closed.
                  if (m_state.workspace && m_state.workspace->rootPath == workspace.rootPath) {
                      VelmoraState next = m_state;
                      next.workspace = std::move(workspace);
                      if (publication.selectedCollectionId)
                          next.selectedCollectionId = *publication.selectedCollectionId;
                      if (publication.selectedRequestId && *publication.selectedRequestId != next.selectedRequestId) {
                          // A newly selected request shows its own last response, or none: never another's.
                          next.selectedRequestId = *publication.selectedRequestId;
                          next.lastResponse = rememberedResponse(next.workspace->rootPath, next.selectedRequestId);
                      }
                      if (publication.message) next.message = *publication.message;
                      if (publication.alsoChange) publication.alsoChange(next);
                      const std::string rootPath = next.workspace->rootPath;
                      publish(std::move(next));
                      if (keptOutsideChanges) {
                          // Another program's version of a file this save did not change stayed on disk: it is
                          // read, so that the window shows what the files hold.
                          reloadProject(rootPath,
                                        m_state.message.value_or("The project changed on disk and was reloaded"))
                              .then(this, [done] { done->finish(); })
                              .onFailed(this, [done] { done->finish(); });
                          return;
                      }
                  }
                  done->finish();
              })
        .onFailed(this, [this, rootPath, done] {
            const std::exception_ptr error = std::current_exception();
            const auto fail = [done, error] {
                done->setException(error);
                done->finish();
            };
            // Some files may hold the new content and others the old: the project is read again, so that the
            // state agrees with the disk and the next operation builds on what is really there.
            std::string notice;
            try {
                std::rethrow_exception(error);
            } catch (const ProjectChangedError&) {
                notice = "The project changed on disk and was reloaded";
            } catch (...) {
                notice = "Could not save the project: " + failureMessage(std::current_exception(), "save the project");
            }
            if (!m_state.workspace || m_state.workspace->rootPath != rootPath) return fail();
            reloadProject(rootPath, notice).then(this, fail).onFailed(this, fail);
        });
    return result;
}

QFuture<void> VelmoraController::reloadProject(const std::string& rootPath, std::string notice)
{
    return m_services.projectStorage.openProject(rootPath).then(this, [this, notice](ProjectWorkspace workspace) {
        if (!m_state.workspace || m_state.workspace->rootPath != workspace.rootPath) return;
        VelmoraState next = m_state;
        // The selection stays where it still exists.
        const bool selectionKept = std::any_of(
            workspace.collections.begin(), workspace.collections.end(),
            [&](const RequestCollection& collection) { return collection.id == next.selectedCollectionId; });
        if (!selectionKept) {
            const Selection first = firstSelection(workspace);
            next.selectedCollectionId = first.collectionId;
            next.selectedRequestId = first.requestId;
            next.lastResponse = rememberedResponse(workspace.rootPath, first.requestId);
        }
        next.workspace = std::move(workspace);
        next.message = notice;
        publish(std::move(next));
    });
}

QFuture<void> VelmoraController::initialize()
{
    return enqueue("Loading the recent projects", [this] {
        return m_services.appState.loadUserState().then(this, [this](AppStateService::UserState user) {
            // Globals that cannot be read are none: said once, and the file is left as it is.
            std::optional<std::string> message;
            if (user.globalsProblem) message = "The global variables could not be read: " + *user.globalsProblem;
            publish(m_state.copyWith({.recentProjects = std::move(user.recentProjects),
                                      .globals = std::move(user.globals),
                                      .message = std::move(message)}));
            checkForUpdates(false); // in the background: the window does not wait for the network
        });
    });
}

QFuture<void> VelmoraController::saveGlobals(JsonValue globals)
{
    return enqueue("Saving the global variables", [this, globals = std::move(globals)] {
        return m_services.appState.saveGlobals(globals).then(this, [this, globals] {
            publish(m_state.copyWith({.globals = globals, .message = std::string("Globals saved")}));
        });
    });
}

} // namespace velmora
