// The project's OpenAPI document: importing it, reviewing its changes, resolving conflicts, and watching the file.
#include "features/project/application/velmora_controller.h"

#include "core/errors.h"

#include "core/services/openapi/openapi_import_service.h"
#include "core/services/storage/project_storage_service.h"
#include "core/utilities/velmora_utils.h"

#include <QFileInfo>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

// Brings an OpenAPI document into the open project and keeps track of whether the two still agree.
// An import reads the last snapshot, parses and merges on a worker, then returns to the
// controller's thread to save collections, environment values and the new snapshot together. While
// the project is open, a timer compares the file's modification time with m_lastSpecModified;
// checkSpecStep() compares the content with the snapshot once. Both report through specChanged and
// specStep in m_state. Methods that change the workspace run as queued tasks and read m_state when
// their turn comes, while the preview and "ignore" act at once.
constexpr const char* kLocalEnvironmentId = "local";
// Ends with a line break because importOpenApi() appends the reason, which then starts on its own
// line.
constexpr const char* kImportFailed = "OpenAPI import failed. Check the specification and try again.\n";

// What the import's worker hands to the controller's thread. It travels as a shared const object,
// so the large parsed document is not copied on the way and neither side can change it.
struct ImportOutcome
{
    OpenApiParsedSpec parsed; // what is written as the snapshot
    OpenApiImportResult result;
    std::optional<BaseUrlChange> baseUrl;
    // May still be running when the outcome reaches the controller's thread: the future itself is
    // passed on to the save instead of being waited for here.
    QFuture<ByteBuffer> snapshotText;
};

// The "local" environment's "baseUrl" as text; none when it is not set.
std::optional<std::string> localBaseUrl(const SharedList<EnvironmentFile>& environments)
{
    for (const EnvironmentFile& environment : environments) {
        // The first environment with this id decides: both returns below leave the loop, so a
        // second "local" entry would not be looked at.
        if (environment.id != kLocalEnvironmentId) continue;
        const Json& variables = environment.variables.get();
        const auto it = variables.find("baseUrl");
        if (it == variables.end() || it->is_null()) return std::nullopt;
        // dump() on a string would add quotes, so text is taken as it is. Other types are written
        // as JSON: the number 8080 becomes "8080" and true becomes "true".
        return it->is_string() ? it->get<std::string>() : it->dump();
    }
    return std::nullopt;
}

// The "local" environment's own variables followed by the imported values: `values` replace a key it has already
// in place, `missing` only fill the keys it does not have (a value the user set for a placeholder is theirs).
SharedList<EnvironmentFile> withImportedValues(SharedList<EnvironmentFile> environments, const Json& values,
                                               const Json& missing)
{
    if (values.empty() && missing.empty()) return environments;
    environments.update([&](const EnvironmentFile& environment) -> std::optional<EnvironmentFile> {
        // Returning nullopt keeps an environment as it is. If the project has no "local"
        // environment, the list comes back unchanged and the imported values are dropped; none is
        // created for them.
        if (environment.id != kLocalEnvironmentId) return std::nullopt;
        Json variables = environment.variables.get();
        // With variables {baseUrl: a, token: t}, values {baseUrl: b} and missing {token: x, id:
        // 1}, the result is {baseUrl: b, token: t, id: 1}. Because `values` goes in first, a key
        // present in both lists keeps the one from `values`.
        for (const auto& [key, value] : values.items()) variables[key] = value;
        for (const auto& [key, value] : missing.items())
            if (!variables.contains(key)) variables[key] = value;
        // An import that brings nothing new must not count as a change, so the environment stays
        // shared with the old workspace.
        if (variables == environment.variables.get()) return std::nullopt;
        return environment.copyWith({.variables = JsonValue(std::move(variables))});
    });
    return environments;
}

// Every request with that id, changed by `change`; the others stay shared.
SharedList<RequestCollection>
withRequestsChanged(SharedList<RequestCollection> collections, const std::string& requestId,
                    const std::function<std::optional<VelmoraRequest>(const VelmoraRequest&)>& change)
{
    collections.update([&](const RequestCollection& collection) -> std::optional<RequestCollection> {
        // A copy of the shared list: the update below works on this one, and the collection's own
        // list remains available for the comparison that follows.
        SharedList<VelmoraRequest> requests = collection.requests;
        requests.update([&](const VelmoraRequest& request) -> std::optional<VelmoraRequest> {
            // `change` may also return nullopt for a matching request, which leaves that request
            // untouched just like one with another id.
            return request.id == requestId ? change(request) : std::nullopt;
        });
        // Still sharing storage means that no request in this collection was changed, so the
        // collection itself is kept instead of being rebuilt around an equal list.
        if (requests.sharesWith(collection.requests)) return std::nullopt;
        return collection.copyWith({.requests = std::move(requests)});
    });
    return collections;
}

// None when there is no such file, for instance in the short moment when an editor replaces it.
// The watch treats a missing time as "no change" rather than as an old date.
std::optional<QDateTime> modificationTime(const std::string& path)
{
    const QFileInfo file(QString::fromStdString(path));
    if (!file.exists()) return std::nullopt;
    return file.lastModified();
}

} // namespace

// Runs in two halves: the worker parses and merges, then the controller's thread saves. A given
// folderPerTag overrides the stored setting and is saved with the import; without it the stored
// setting applies. A failure ends in the handler at the bottom, which turns it into a message and
// does not rethrow, so callers learn of it from the state.
QFuture<void> VelmoraController::importOpenApi(bool force, bool replaceEditedBaseUrl, std::optional<bool> folderPerTag)
{
    return enqueue(
        "Importing the OpenAPI document", [this, force, replaceEditedBaseUrl, folderPerTag]() -> QFuture<void> {
            // Tested when the task runs, not when it is queued: the project may have been closed
            // or its document unlinked in between.
            if (!m_state.workspace || !m_state.detectedSpecPath) return QtFuture::makeReadyFuture();
            // Once the flag is set, both ways out have to clear it: alsoChange does so with the
            // saved result, and onFailed does so with the error message.
            publish(m_state.copyWith({.isBusy = true, .clearMessage = true}));
            // A copy, since the worker and the continuation use it after this function has
            // returned and m_state may have been replaced by then.
            ProjectWorkspace workspace = *m_state.workspace;
            // Changes the local copy alone. The choice reaches the project's settings with the
            // save, so a failed import leaves the stored setting as it was.
            if (folderPerTag) workspace.settings = workspace.settings.copyWith({.openApiFolderPerTag = *folderPerTag});
            const OpenApiGrouping grouping = workspace.settings.openApiFolderPerTag ? OpenApiGrouping::FolderPerTag
                                                                                    : OpenApiGrouping::CollectionPerTag;
            // Two forms of the path are needed: the worker reads through the absolute one, while
            // the settings and the import record keep this one as it was detected.
            const std::string specPath = *m_state.detectedSpecPath;
            const std::string absolute = ProjectStorageService::absoluteSpecPath(workspace.rootPath, specPath);
            // Reading, parsing and merging grow with the document: they run on a worker, on values only (the service
            // too is copied, so a worker that outlives the controller touches nothing of it). The document is read
            // once, so the snapshot is exactly what was merged.
            return m_services.projectStorage.readCurrentOpenApiSnapshot(workspace.rootPath)
                .then(QtFuture::Launch::Async,
                      [service = m_services.openApiImport, workspace, absolute, force,
                       grouping](std::optional<DocumentTree> snapshot) {
                          // A document that cannot be parsed throws here, before anything is
                          // merged or saved, and the exception travels down the chain to onFailed.
                          ImportOutcome outcome{service.parseSpec(workspace.rootPath, absolute), {}, {}, {}};
                          // The snapshot's text is made beside the merge; the save writes it.
                          outcome.snapshotText = QtConcurrent::run(
                              [document = outcome.parsed.document] { return prettyText(document.root()); });
                          outcome.result = service.importSpec(workspace.collections, force, outcome.parsed, grouping);
                          // Takes three sides: the new document, the one of the last import and
                          // what the "local" environment holds now. On a first import there is no
                          // snapshot, and an empty node stands in for the previous document.
                          outcome.baseUrl = OpenApiImportService::baseUrlChange(
                              outcome.parsed.document.root(), snapshot ? snapshot->root() : DocumentNode(),
                              localBaseUrl(workspace.environments));
                          return std::make_shared<const ImportOutcome>(std::move(outcome));
                      })
                .then(
                    this,
                    [this, workspace, specPath, replaceEditedBaseUrl](std::shared_ptr<const ImportOutcome> outcome) {
                        const OpenApiImportResult& result = outcome->result;
                        // A baseUrl the user set is theirs: it changes only when they said so in the review.
                        Json values = result.environmentValues.get();
                        // Erasing the key is enough to protect the user's value:
                        // withImportedValues() does not touch a key that is missing from `values`.
                        // If the user set a and the document says b, a remains unless
                        // replaceEditedBaseUrl is true.
                        if (outcome->baseUrl && outcome->baseUrl->editedByUser && !replaceEditedBaseUrl)
                            values.erase("baseUrl");
                        // Built from the copy taken at the start, so it carries a folderPerTag
                        // choice along. Storing linkedOpenApiSpec turns a document that was merely
                        // detected into the linked one, and openProject() then uses it without
                        // searching.
                        const ProjectWorkspace next = workspace.copyWith(
                            {.settings = workspace.settings.copyWith(
                                 {.linkedOpenApiSpec = specPath, .lastOpenApiImportAt = localTimestamp()}),
                             .environments =
                                 withImportedValues(workspace.environments, values, result.parameterValues.get()),
                             .collections = result.collections});
                        // The snapshot and the record go with the collections, in one transaction.
                        Publication publication{
                            .message = "OpenAPI import: " + std::to_string(result.createdCount) + " created, " +
                                       std::to_string(result.updatedCount) + " updated, " +
                                       std::to_string(result.skippedRequests.size()) + " skipped, " +
                                       std::to_string(result.deprecatedCount) + " deprecated" +
                                       (result.cutBodies > 0
                                            ? " (" + std::to_string(result.cutBodies) + " request bodies cut at 1 MB)"
                                            : std::string()),
                            .alsoChange =
                                [](VelmoraState& state) {
                                    state.isBusy = false;
                                    state.specChanged = false;
                                    state.specStep = SpecStep::InStep;
                                },
                            .importedDocument =
                                ImportedDocument{specPath, outcome->parsed.document, outcome->snapshotText}};
                        // Restarted after the save so that the file's present modification time
                        // becomes the new baseline; otherwise the version just imported could be
                        // reported as a change.
                        return saveWorkspace(next, std::move(publication)).then(this, [this] { startWatchingSpec(); });
                    })
                .unwrap()
                .onFailed(this, [this] {
                    // Works because the handler runs while the exception is being handled, so
                    // current_exception() yields the one that broke the chain.
                    const std::string reason = failureMessage(std::current_exception(), "import the document");
                    publish(m_state.copyWith({.isBusy = false, .message = kImportFailed + reason}));
                });
        });
}

// Compares the document on disk with the last snapshot and returns the differences without
// touching the state or the queue. There is no failure handler here: a document that cannot be
// read or parsed fails the returned future, and the caller has to deal with that.
QFuture<OpenApiChangeReport> VelmoraController::previewOpenApiChanges()
{
    if (!m_state.workspace || !m_state.detectedSpecPath) return QtFuture::makeReadyFuture(OpenApiChangeReport{});
    // This and the next values are copied out of m_state on the controller's thread, because the
    // worker must not read the state while it may be changing.
    const std::string root = m_state.workspace->rootPath;
    const std::string absolute = ProjectStorageService::absoluteSpecPath(root, *m_state.detectedSpecPath);
    const std::optional<std::string> baseUrl = localBaseUrl(m_state.workspace->environments);
    const bool hasLocal =
        std::any_of(m_state.workspace->environments.begin(), m_state.workspace->environments.end(),
                    [](const EnvironmentFile& environment) { return environment.id == kLocalEnvironmentId; });
    return m_services.projectStorage.readCurrentOpenApiSnapshot(root).then(
        QtFuture::Launch::Async,
        [service = m_services.openApiImport, root, absolute, baseUrl, hasLocal](std::optional<DocumentTree> snapshot) {
            const OpenApiParsedSpec parsed = service.parseSpec(root, absolute);
            // Without a snapshot the document is compared with an empty node, as on a first
            // import.
            const DocumentNode previous = snapshot ? snapshot->root() : DocumentNode();
            OpenApiChangeReport report = OpenApiImportService::diffSpecs(parsed.document.root(), previous);
            // Only the "local" environment takes the document's server.
            if (hasLocal)
                report.baseUrl = OpenApiImportService::baseUrlChange(parsed.document.root(), previous, baseUrl);
            return report;
        });
}

// Rebuilds the request from the OpenAPI version kept in its metadata. The rebuilding goes through
// JSON, so each field comes from that version except those put back explicitly afterwards.
QFuture<void> VelmoraController::replaceWithOpenApi(std::string requestId)
{
    return enqueue("Replacing a request with its OpenAPI version", [this, requestId]() -> QFuture<void> {
        if (!m_state.workspace) return QtFuture::makeReadyFuture();
        const ProjectWorkspace& workspace = *m_state.workspace;
        const auto replaced = [](const VelmoraRequest& request) -> std::optional<VelmoraRequest> {
            const std::optional<JsonValue>& version = request.metadata.lastOpenApiRequest;
            // A request that has no stored OpenAPI version is left as it is.
            if (!version) return std::nullopt;
            Json json = version->get();
            // The request keeps its own id, so the current selection and other references to it
            // still find it.
            json["id"] = request.id;
            // Metadata comes from the current request, not from the stored version. The three
            // flags are cleared, and the version becomes lastImportedRequest too, so the recorded
            // import and the new content agree.
            json["metadata"] = request.metadata
                                   .copyWith({.deprecated = false,
                                              .missingFromSpec = false,
                                              .conflicted = false,
                                              .lastImportedRequest = *version})
                                   .toJson();
            json["updatedAt"] = localTimestamp();
            VelmoraRequest next = VelmoraRequest::fromJson(json);
            // Where the user keeps it, and what they check of its responses, are theirs.
            next.folderId = request.folderId;
            next.captures = request.captures;
            next.assertions = request.assertions;
            return next;
        };
        return saveWorkspace(
            workspace.copyWith({.collections = withRequestsChanged(workspace.collections, requestId, replaced)}),
            {.message = "Replaced request with OpenAPI version"});
    });
}

// The counterpart of replaceWithOpenApi(): the request's content stays as the user wrote it and
// only its metadata changes. Its present content is recorded as lastImportedRequest, which settles
// the conflict in favour of the local version.
QFuture<void> VelmoraController::keepLocalConflict(std::string requestId)
{
    return enqueue("Keeping the local version of a request", [this, requestId]() -> QFuture<void> {
        if (!m_state.workspace) return QtFuture::makeReadyFuture();
        const ProjectWorkspace& workspace = *m_state.workspace;
        const auto kept = [](const VelmoraRequest& request) -> std::optional<VelmoraRequest> {
            return request.copyWith(
                {.metadata = request.metadata.copyWith(
                     {.conflicted = false, .lastImportedRequest = JsonValue(request.comparableJson())})});
        };
        return saveWorkspace(
            workspace.copyWith({.collections = withRequestsChanged(workspace.collections, requestId, kept)}),
            {.message = "Kept local request version"});
    });
}

void VelmoraController::ignoreSpecChange()
{
    publish(m_state.copyWith({.specChanged = false, .message = "Spec change ignored for now"}));
    // Moves the baseline to the file's present time. With a baseline of 10:00 and an edit at
    // 10:05, the baseline becomes 10:05 and the next tick finds nothing newer; an edit at 10:07 is
    // reported again. Reopening the project compares contents afresh, so an ignored difference can
    // come back then.
    rememberSpecTimestamp();
}

QFuture<void> VelmoraController::unlinkOpenApiSpec()
{
    return enqueue("Unlinking the OpenAPI document", [this]() -> QFuture<void> {
        if (!m_state.workspace) return QtFuture::makeReadyFuture();
        // Stopped before the save starts, so that no tick records a change of a document that is
        // being let go.
        stopWatchingSpec();
        const ProjectWorkspace& workspace = *m_state.workspace;
        return saveWorkspace(
            workspace.copyWith({.settings = workspace.settings.copyWith({.clearLinkedOpenApiSpec = true})}),
            {.message = "OpenAPI spec unlinked", .alsoChange = [this](VelmoraState& next) {
                 next.detectedSpecPath.reset();
                 next.specChanged = false;
                 next.specStep = SpecStep::Unknown;
                 // Keeps startWatchingSpec() from searching the project and taking up the very
                 // document just unlinked. The flag lasts until openProject() clears it.
                 m_specUnlinked = true;
             }});
    });
}

QFuture<void> VelmoraController::linkOpenApiSpec(std::string relativePath)
{
    return enqueue("Linking the OpenAPI document", [this, relativePath]() -> QFuture<void> {
        if (!m_state.workspace) return QtFuture::makeReadyFuture();
        stopWatchingSpec();
        const ProjectWorkspace& workspace = *m_state.workspace;
        return saveWorkspace(
                   workspace.copyWith({.settings = workspace.settings.copyWith({.linkedOpenApiSpec = relativePath})}),
                   {.alsoChange =
                        [relativePath](VelmoraState& next) {
                            next.detectedSpecPath = relativePath;
                            next.specChanged = false;
                            // Unknown also opens the way for the check started below:
                            // showSpecStep() drops its result if the step has been set to
                            // something else.
                            next.specStep = SpecStep::Unknown;
                        }})
            .then(this, [this] {
                // Both calls read detectedSpecPath from m_state, so they have to wait until the
                // save has put the new path there.
                startWatchingSpec();
                checkSpecStep();
            });
    });
}

// Starts one of two watches on the same timer: without a document each tick searches for one, and
// with a document each tick compares modification times. runDocumentWatch() picks between them by
// looking at the state.
void VelmoraController::startWatchingSpec()
{
    // Ends an earlier watch first, so at most one timer is running and restarting is allowed at
    // any moment.
    stopWatchingSpec();
    if (!m_state.workspace || !m_services.watchDocuments) return;
    if (!m_state.detectedSpecPath) {
        // A document copied into the open project is taken up within the same period as a change of one.
        if (m_specUnlinked) return;
        m_specWatchTimer = std::make_unique<QTimer>();
        m_specWatchTimer->setInterval(m_specWatchPeriod);
        connect(m_specWatchTimer.get(), &QTimer::timeout, this, [this] { runDocumentWatch(); });
        m_specWatchTimer->start();
        return;
    }
    m_watchedSpecPath = ProjectStorageService::absoluteSpecPath(m_state.workspace->rootPath, *m_state.detectedSpecPath);
    // The baseline must be set before the first tick; an older one could belong to another
    // document or to the version before an import.
    rememberSpecTimestamp();
    m_specWatchTimer = std::make_unique<QTimer>();
    m_specWatchTimer->setInterval(m_specWatchPeriod);
    connect(m_specWatchTimer.get(), &QTimer::timeout, this, [this] { runDocumentWatch(); });
    m_specWatchTimer->start();
}

void VelmoraController::stopWatchingSpec()
{
    // Stopped at once, freed later: the watch may be stopped from its own tick (a document taken up restarts it).
    if (!m_specWatchTimer) return;
    m_specWatchTimer->stop();
    // release() also empties the pointer, and an empty m_specWatchTimer is how runDocumentWatch()
    // and recordSpecChange() see that the watch is off.
    m_specWatchTimer.release()->deleteLater();
}

void VelmoraController::rememberSpecTimestamp()
{
    if (!m_state.workspace || !m_state.detectedSpecPath) return;
    // The path is worked out from the state and not taken from m_watchedSpecPath, so this also
    // works while no watch is running.
    m_lastSpecModified = modificationTime(
        ProjectStorageService::absoluteSpecPath(m_state.workspace->rootPath, *m_state.detectedSpecPath));
}

// One tick of the watch. The returned future ends when the recording of a change is done, so a
// caller can wait for it; the timer ignores it.
QFuture<void> VelmoraController::runDocumentWatch()
{
    if (!m_specWatchTimer || !m_state.workspace) return QtFuture::makeReadyFuture();
    if (!m_state.detectedSpecPath) {
        lookForSpec();
        return QtFuture::makeReadyFuture();
    }
    const std::optional<QDateTime> modified = modificationTime(m_watchedSpecPath);
    // Both times must be known, and the file must be strictly newer. An equal time is the version
    // already known, and a file put back with an older date is not reported.
    if (!modified || !m_lastSpecModified || *modified <= *m_lastSpecModified) return QtFuture::makeReadyFuture();
    // The save waits its turn behind imports and other saves; one queued at a time is enough, since each repeats
    // the check when it runs.
    if (m_specChangeQueued) return m_specChangeRecording;
    // Set before enqueue(): should the task start at once, recordSpecChange() clears the flag, and
    // setting it afterwards would block later recordings.
    m_specChangeQueued = true;
    m_specChangeRecording =
        enqueue("Recording a change of the OpenAPI document", [this] { return recordSpecChange(); });
    return m_specChangeRecording;
}

void VelmoraController::lookForSpec()
{
    if (!m_state.workspace || m_state.detectedSpecPath) return;
    std::optional<std::string> found = ProjectStorageService::detectOpenApiSpec(m_state.workspace->rootPath);
    if (!found) return;
    // The document is put in the state but not in the settings; the link is stored when it is
    // imported or linked.
    publish(
        m_state.copyWith({.detectedSpecPath = std::move(found), .specChanged = false, .specStep = SpecStep::Unknown}));
    // Swaps the searching timer for the comparing one. This happens inside a tick of the old
    // timer, which is why stopWatchingSpec() defers the deletion.
    startWatchingSpec();
}

void VelmoraController::checkSpecStep()
{
    // The watch compares modification times from the opening on; a change made while the project was closed (a
    // pull, a checkout) is found by comparing the document with what the last import kept of it.
    if (!m_services.watchDocuments || !m_state.specImported()) return;
    // Tells an earlier check to give up before it parses. Each check has its own flag, so the new
    // one does not revive the old.
    if (m_specStepCancel) *m_specStepCancel = true;
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_specStepCancel = cancelled;
    const std::string root = m_state.workspace->rootPath;
    const std::string spec = *m_state.detectedSpecPath;
    // Remembers what the check was about, so showSpecStep() can drop an answer that arrives after
    // another project or document has been chosen.
    m_specStepOf = {root, spec};
    m_specStepWatch.setFuture(
        m_services.projectStorage.readCurrentOpenApiSnapshot(root)
            .then(QtFuture::Launch::Async,
                  [service = m_services.openApiImport, root, spec, cancelled](std::optional<DocumentTree> snapshot) {
                      // Without the last import's snapshot (an older project's) nothing is known to compare.
                      if (*cancelled || !snapshot) return SpecStep::Unknown;
                      const OpenApiParsedSpec parsed =
                          service.parseSpec(root, ProjectStorageService::absoluteSpecPath(root, spec));
                      // Compares parsed content and not dates, so a checkout that merely touches
                      // the file still counts as in step.
                      return sameValue(parsed.document.root(), snapshot->root()) ? SpecStep::InStep : SpecStep::Changed;
                  })
            .onFailed([](const std::exception&) {
                // A document that cannot be read is said by the review, when it is asked for; until then nothing
                // is claimed about it.
                return SpecStep::Unknown;
            }));
}

void VelmoraController::showSpecStep()
{
    // A future that ended without a result has nothing to read, and result() must not be called on
    // it.
    if (m_specStepWatch.future().resultCount() == 0) return;
    const SpecStep step = m_specStepWatch.result();
    const auto& [root, spec] = m_specStepOf;
    // An import or a change seen by the watch in the meantime knows better.
    if (step == SpecStep::Unknown || !m_state.workspace || m_state.workspace->rootPath != root ||
        m_state.detectedSpecPath != spec || m_state.specStep != SpecStep::Unknown)
        return;
    // Finding a difference raises specChanged; being in step leaves the flag as it was.
    publish(
        m_state.copyWith({.specChanged = step == SpecStep::Changed ? true : m_state.specChanged, .specStep = step}));
}

QFuture<void> VelmoraController::recordSpecChange()
{
    // Cleared before the early return, so that whatever happens here a later tick can queue again.
    m_specChangeQueued = false;
    // Looked up again because time has passed in the queue: an import or "ignore" that ran first
    // has moved the baseline, and then there is nothing to record.
    const std::optional<QDateTime> modified = modificationTime(m_watchedSpecPath);
    if (!m_specWatchTimer || !m_state.workspace || !modified || !m_lastSpecModified || *modified <= *m_lastSpecModified)
        return QtFuture::makeReadyFuture();
    const ProjectWorkspace& workspace = *m_state.workspace;
    return saveWorkspace(workspace.copyWith({.settings = workspace.settings.copyWith(
                                                 {.lastOpenApiChangeDetectionAt = localTimestamp()})}),
                         {.alsoChange = [this](VelmoraState& next) {
                             // "Ignore" or an import may have come while the save was under way: then the change is
                             // already known.
                             const std::optional<QDateTime> now = modificationTime(m_watchedSpecPath);
                             if (!m_specWatchTimer || !now || !m_lastSpecModified || *now <= *m_lastSpecModified)
                                 return;
                             next.specChanged = true;
                             next.specStep = SpecStep::Changed;
                             next.message = "OpenAPI specification changed";
                         }});
}

} // namespace velmora
