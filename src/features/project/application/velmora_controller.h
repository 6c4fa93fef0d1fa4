// The state holder of the application: owns the one VelmoraState, runs every operation the views ask for, writes
// the project before it publishes, and tells the views about each new state.
#pragma once

#include "core/services/import/collection_import.h"
#include "core/services/storage/project_storage_service.h"
#include "features/project/application/response_memory.h"
#include "features/project/application/velmora_state.h"
#include "features/project/application/workspace_transitions.h"

#include <QDateTime>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

template <typename T> class QPromise;

namespace velmora {

class AppStateService;
class OpenApiImportService;
class ProjectStorageService;
class RequestExecutionService;
class UpdateService;
struct AppUpdateProgress;
struct OpenApiChangeReport;

/// The services the controller works with; they outlive it.
struct VelmoraServices
{
    ProjectStorageService& projectStorage;
    AppStateService& appState;
    RequestExecutionService& requestExecution;
    OpenApiImportService& openApiImport;
    UpdateService* update = nullptr; // none: no update is ever looked for (the command-line tool, tests)
    bool watchDocuments = true;      // the OpenAPI document is watched and checked against its import; a one-command
                                     // tool has no use for it
};

struct SendOptions
{
    std::optional<std::string> environmentId; // the selected environment when absent (it must exist)
    bool saveFirst = true;                    // a re-run from the history sends the recorded request without storing it
};

/// Asks the user for a project folder; nothing when the user cancels.
using FolderPicker = std::function<std::optional<std::string>(const std::string& title)>;

class VelmoraController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VelmoraController)
public:
    VelmoraController(VelmoraServices services, FolderPicker pickFolder, QObject* parent = nullptr);
    ~VelmoraController() override;

    [[nodiscard]] const VelmoraState& state() const { return m_state; }
    /// Completes once the recent projects are loaded and published.
    [[nodiscard]] QFuture<void> initialized() const { return m_initialized; }

    // Operations that write the project run one after another in the order they were called; each completes
    // after it has published its state, or fails without publishing.

    QFuture<void> openProject(std::string path);
    QFuture<void> pickAndOpenProject();
    void goToHome();
    QFuture<void> removeRecentProject(std::string path);

    QFuture<void> createCollection(std::string name);
    QFuture<void> renameCollection(std::string collectionId, std::string name);
    QFuture<void> deleteCollection(std::string collectionId);
    QFuture<void> reorderCollections(int from, int to);
    QFuture<void> setCollectionExpanded(std::string collectionId, bool isExpanded);
    void setCollectionSearch(std::string text);

    /// A new request in the collection, or in a folder of it; it inherits its authentication when there is one to
    /// inherit.
    QFuture<void> createRequest(std::string collectionId, std::optional<std::string> folderId = std::nullopt);
    QFuture<void> saveRequest(VelmoraRequest request);
    /// Saves a request that may not be in the project yet (a request re-run from the history): one that is gone
    /// goes to the end of `collectionId`, or of the first collection when that one is gone too, and is selected.
    QFuture<void> saveRequestInto(VelmoraRequest request, std::string collectionId);
    /// The undo of a delete: the request goes back to its collection at its position, and is selected.
    QFuture<void> restoreRequest(VelmoraRequest request, std::string collectionId, int position);
    QFuture<void> duplicateRequest(std::string requestId);
    QFuture<void> deleteRequest(std::string requestId);
    /// Into that collection or folder, at that position of the collection's list.
    QFuture<void> moveRequest(std::string requestId, TreePlace to, int position);

    QFuture<void> createFolder(TreePlace parent, std::string name);
    QFuture<void> renameFolder(std::string collectionId, std::string folderId, std::string name);
    QFuture<void> setFolderExpanded(std::string collectionId, std::string folderId, bool isExpanded);
    /// The folder goes with every folder and request under it.
    QFuture<void> deleteFolder(std::string collectionId, std::string folderId);
    /// The folder, with what is under it, goes last into another folder or collection.
    QFuture<void> moveFolder(std::string collectionId, std::string folderId, TreePlace to);
    /// What a collection (no folder) or a folder passes on to the requests under it.
    QFuture<void> saveSettings(TreePlace place, InheritedSettings settings);
    void selectRequest(std::string collectionId, std::string requestId);
    void clearSelectedRequest();
    QFuture<void> savePanelLayout(double left, double right);
    void clearMessage();

    QFuture<void> createEnvironment(std::string name);
    QFuture<void> selectEnvironment(std::string id);
    /// With `secretNames`, those of its variables become the environment's secrets, whose values are kept outside
    /// the project.
    QFuture<void> saveEnvironment(EnvironmentFile environment,
                                  std::optional<std::vector<std::string>> secretNames = std::nullopt);
    /// The project's time limits, which each request takes unless it sets its own.
    QFuture<void> setRequestTimeouts(RequestTimeouts timeouts);
    QFuture<void> deleteEnvironment(std::string id);
    /// The user's global variables, in every project: kept outside them all.
    QFuture<void> saveGlobals(JsonValue globals);

    /// Files the request a cURL command describes into the first collection (or a new "Imported" one) and selects
    /// it. Fails with "Open a project first" or with why the command cannot be read; nothing changes then.
    QFuture<VelmoraRequest> importCurl(std::string command);
    /// Adds what was read from other clients' files, in one save: every collection and environment, or none.
    /// Names already taken get their own file; nothing in the project is replaced.
    QFuture<void> importCollections(CollectionImport imported);
    /// A fresh id for a request, a collection or an entry.
    static std::string newId();

    /// Saves the request (unless told not to), then sends it. A request whose send is still out is not sent again:
    /// the call does nothing. The result goes to the request's response memory, and on screen only while that
    /// request is the selected one.
    QFuture<void> sendRequest(VelmoraRequest request, SendOptions options = {});
    /// Ends the sends of that request still out, at once; each is recorded as the failure "Request cancelled".
    void cancelSend(const std::string& requestId);
    /// Sends the recorded request as it was, with the environment selected now; the saved request is untouched.
    QFuture<void> rerunHistory(RequestHistoryEntry entry);
    QFuture<void> clearHistory();

    /// Merges the project's OpenAPI document into its collections, stores the snapshot and reports the counts.
    /// A failure is published as a message; the future completes either way.
    /// A "baseUrl" the user edited since the last import is kept unless `replaceEditedBaseUrl`.
    /// `folderPerTag`: where new requests go from now on (see OpenApiGrouping); none keeps the project's choice.
    QFuture<void> importOpenApi(bool force, bool replaceEditedBaseUrl = false,
                                std::optional<bool> folderPerTag = std::nullopt);
    /// What changed in the document since the last import's snapshot; the empty report without a document.
    QFuture<OpenApiChangeReport> previewOpenApiChanges();
    QFuture<void> replaceWithOpenApi(std::string requestId);
    QFuture<void> keepLocalConflict(std::string requestId);
    void ignoreSpecChange();
    /// What each tick of the document watch does, now: takes up a document copied into the project, or records a
    /// change of the watched one. The future ends once a change it saw is recorded. Nothing while the watch is off.
    QFuture<void> runDocumentWatch();
    [[nodiscard]] bool isWatchingDocument() const { return m_specWatchTimer != nullptr; }
    QFuture<void> unlinkOpenApiSpec();
    /// Makes the document at `relativePath` (from the project folder) the one the project links and watches; its
    /// import is a step of its own, through the change review.
    QFuture<void> linkOpenApiSpec(std::string relativePath);
    /// Looks for a newer release; the check at start-up passes false and stays silent about failures.
    QFuture<void> checkForUpdates(bool userInitiated = false);
    /// Downloads the update on offer, publishing its progress; completes when it is staged or has failed.
    QFuture<void> startUpdate();
    QFuture<void> restartToApplyUpdate();
    void dismissUpdateNotice();

    /// How often the document's modification time is looked at; tests shorten it.
    void setSpecWatchPeriod(std::chrono::milliseconds period) { m_specWatchPeriod = period; }

    /// The path made absolute and clean, as every project path that enters is kept.
    static std::string absolutePath(const std::string& path);
    /// The file a File body would send from outside the project when this user has not allowed it (resolved, links
    /// followed); none for any other body. Send asks before such a file goes.
    static std::optional<std::string> unallowedBodyFile(const VelmoraRequest& request,
                                                        const std::string& projectFolder);
    /// Lets the resolved file go out as a body from now on, in every project of this user.
    static void allowBodyFile(const std::string& resolvedPath);
    /// How many files were allowed so far in this process: a view that shows a file's standing asks again when it
    /// moves.
    static std::uint64_t bodyFileAllowances();

    /// The key of a request's remembered response: the project folder, "::" and the request id.
    static std::string responseKey(const std::string& rootPath, const std::string& requestId);

signals:
    void stateChanged(const velmora::VelmoraState& state);

private:
    using Operation = std::function<QFuture<void>()>;
    struct QueuedOperation;

    /// What a save publishes besides the workspace; whatever is left unset keeps the state's value at that moment.
    struct Publication
    {
        std::optional<std::string> message;
        std::optional<std::optional<std::string>> selectedCollectionId;
        std::optional<std::optional<std::string>> selectedRequestId;
        std::function<void(VelmoraState&)> alsoChange;    // further fields that change together with the save
        std::optional<ImportedDocument> importedDocument; // saved in the same transaction as the workspace
    };
    static Publication selecting(const Selection& selection, std::optional<std::string> message = std::nullopt);

    QFuture<void> enqueue(const char* name, Operation operation);
    void runNextOperation();
    void publish(VelmoraState next);
    /// Writes the workspace (with the publication's imported document), then publishes it. When the save fails
    /// nothing of it was written, and the operation fails after the project as it now is on disk has been read and
    /// published with a notice that names the cause, so that the window never shows what the files do not hold.
    QFuture<void> saveWorkspace(ProjectWorkspace workspace, Publication publication = {});
    /// Adds the project to the recent list; none when the list could not be written (told once per run).
    QFuture<std::optional<std::vector<RecentProject>>> recordRecentProject(const std::string& path);
    /// Reads the project again and publishes it with that notice.
    QFuture<void> reloadProject(const std::string& rootPath, std::string notice);
    QFuture<void> initialize();

    // The bodies of the queued operations, for operations made of several steps.
    QFuture<void> doSaveRequest(const VelmoraRequest& request);
    QFuture<void> doSaveEnvironment(const EnvironmentFile& environment, const char* notice);
    QFuture<void> doSelectEnvironment(const std::string& id);
    QFuture<void> recordSendResult(const std::string& rootPath, const VelmoraRequest& request,
                                   const RequestExecutionResult& result, std::uint64_t token,
                                   const std::optional<std::string>& environmentId);
    /// What the response's captures took: the environment's current values set in `workspace`, and the session's
    /// values, returned.
    JsonValue withCaptures(ProjectWorkspace& workspace, const RequestExecutionResult& result,
                           const std::optional<std::string>& environmentId) const;

    /// The remembered response of that request in that project, if any.
    [[nodiscard]] std::optional<RequestExecutionResult> rememberedResponse(const std::string& rootPath,
                                                                           const std::optional<std::string>& requestId);

    void startWatchingSpec();
    void stopWatchingSpec();
    void rememberSpecTimestamp();
    void lookForSpec();
    void checkSpecStep();
    void showSpecStep();
    QFuture<void> recordSpecChange();

    VelmoraServices m_services;
    FolderPicker m_pickFolder;
    VelmoraState m_state;
    ResponseMemory m_responses;
    std::deque<std::unique_ptr<QueuedOperation>> m_queue;
    bool m_operationRunning = false;
    bool m_recentProjectsProblemReported = false;
    std::string m_recentProjectsProblem;
    QFuture<void> m_initialized;
    std::unique_ptr<QFutureWatcher<AppUpdateProgress>> m_updateWatcher;
    std::unique_ptr<QTimer> m_specWatchTimer;
    QTimer m_memoryReturn; // runs once the views have let go of the texts a large response made them build
    std::chrono::milliseconds m_specWatchPeriod{2000};
    std::string m_watchedSpecPath;
    std::optional<QDateTime> m_lastSpecModified;
    bool m_specChangeQueued = false;
    std::uint64_t m_lastSendToken = 0;
    QFuture<void> m_specChangeRecording;
    bool m_specUnlinked = false; // in this opening of the project: a document it holds is not taken up again
    // The check of a linked document against its import, off the UI thread; waited for (and told to stop) before
    // the controller goes, so that nothing of it outlives what it reports to.
    QFutureWatcher<SpecStep> m_specStepWatch;
    std::shared_ptr<std::atomic_bool> m_specStepCancel;
    std::pair<std::string, std::string> m_specStepOf; // the project folder and document it is for
};

} // namespace velmora
