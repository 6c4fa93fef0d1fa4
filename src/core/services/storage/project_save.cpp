// Saving a project: planning the files a save writes and deletes, checking each against what this process last
// saw, and committing them together; and adding one history entry.
#include "core/services/storage/project_storage_service.h"

#include "core/services/storage/disk_record.h"
#include "core/services/storage/project_files.h"
#include "core/services/storage/secret_store.h"

#include <QtConcurrent>

#include <nlohmann/json.hpp>

#include <functional>

namespace velmora {

using namespace projectfiles;

namespace {

bool sameJsonValue(std::string_view a, std::string_view b)
{
    // Reading both is worth it for the files a person might lay out by hand, not for a document's snapshot.
    constexpr std::size_t kMaxComparedBytes = 4 * 1024 * 1024;
    if (a.size() > kMaxComparedBytes || b.size() > kMaxComparedBytes) return false;
    try {
        return parseJson(a) == parseJson(b);
    } catch (const std::exception&) {
        return false;
    }
}

struct PlannedWrite
{
    std::string path;
    std::string shown;
    std::function<std::string()> make;           // the bytes, made only when a save needs them
    std::optional<std::size_t> knownHash;        // their hash, when the record is the same value as at an earlier save
    std::function<void(std::size_t hash)> saved; // keeps the record's saved form
    bool unchanged = false;                      // the file already holds these bytes, or the same values
    bool keepTheirs = false; // this save does not change the file, and another program's newer version stays
    std::optional<std::string> made;
    std::optional<ByteBuffer> madeLarge; // a document's snapshot, tens of megabytes

    std::string_view bytes()
    {
        if (madeLarge) return madeLarge->view();
        if (!made) made = make();
        return *made;
    }
    std::size_t hash()
    {
        if (!knownHash) knownHash = hashOf(bytes());
        return *knownHash;
    }
    /// Lets go of the bytes once they are staged; the hash stays.
    void release()
    {
        hash();
        made.reset();
        madeLarge.reset();
    }
};

PlannedWrite plannedWrite(std::string path, std::string shown, std::string bytes)
{
    return PlannedWrite{.path = std::move(path), .shown = std::move(shown), .made = std::move(bytes)};
}

struct PlannedDelete
{
    std::string path;
    std::string shown;
    bool keep = false; // a file this process never wrote nor read: another program's, not ours to delete
};

std::vector<PlannedDelete> staleFiles(const std::string& folder, const std::string& shownFolder,
                                      const std::vector<std::string>& keep)
{
    const std::set<std::string> kept(keep.begin(), keep.end());
    std::vector<PlannedDelete> stale;
    for (const std::string& fileName : fileio::listJsonFiles(folder, shownFolder))
        if (!kept.contains(fileName))
            stale.push_back({fileio::joinPath(folder, fileName), shownPath(shownFolder, fileName)});
    return stale;
}

// The bookkeeping files an OpenAPI import writes with its collections.
std::vector<PlannedWrite> importWrites(const ProjectPaths& paths, const ImportedDocument& imported, ByteBuffer snapshot,
                                       const std::string& importedAt)
{
    std::vector<PlannedWrite> writes;
    const std::optional<std::string> current = fileio::readFileIfExists(paths.currentSpec, "openapi/current_spec.json",
                                                                        projectLimit(paths, kMaxSnapshotBytes));
    if (current) writes.push_back(plannedWrite(paths.previousSpec, "openapi/previous_spec.json", *current));
    writes.push_back(PlannedWrite{
        .path = paths.currentSpec, .shown = "openapi/current_spec.json", .madeLarge = std::move(snapshot)});
    writes.back().unchanged = current == writes.back().bytes();

    const std::string shown = "openapi/imported_specs.json";
    const std::optional<std::string> bytes =
        fileio::readFileIfExists(paths.importedSpecs, shown, projectLimit(paths, kMaxSmallFileBytes));
    const Json file = bytes ? fileio::parseJsonFile(*bytes, shown) : Json::object();
    if (!file.is_object()) throw FormatError(shown + ": the list of imported documents must be an object");
    Json specs = Json::array();
    if (const auto it = file.find("specs"); it != file.end() && !it->is_null()) {
        if (!it->is_array()) throw FormatError(shown + ": \"specs\" must be an array");
        for (const Json& spec : *it) {
            if (!spec.is_object()) throw FormatError(shown + ": every entry of \"specs\" must be an object");
            const auto path = spec.find("path");
            if (path == spec.end() || *path != Json(imported.specPath)) specs.push_back(spec);
        }
    }
    specs.push_back(Json{{"path", imported.specPath}, {"importedAt", importedAt}});
    writes.push_back(plannedWrite(paths.importedSpecs, shown, prettyJson(Json{{"specs", std::move(specs)}})));
    return writes;
}

} // namespace

void ProjectStorageService::recordHistoryNow(const std::string& projectPath, RequestHistoryEntry entry,
                                             std::size_t keep)
{
    requireUtf8Path(projectPath);
    const ProjectPaths paths(projectPath);
    if (!fileio::isFolder(paths.data)) throw StorageError("No Velmora project in " + projectPath);
    const ProjectLock lock(paths);
    requireOwnFolders(paths);
    recoverInterruptedSave(paths);
    // Read under the lock: what another program wrote before it is kept.
    std::vector<RequestHistoryEntry> history =
        fileio::exists(paths.history) ? loadHistory(paths) : std::vector<RequestHistoryEntry>{};
    history.insert(history.begin(), std::move(entry));
    if (history.size() > keep) history.resize(keep);
    Json entries = Json::array();
    for (const auto& each : history) entries.push_back(each.toJson());
    const std::string text = prettyJson(entries);
    fileio::ensureFolder(paths.historyDir, "history");
    fileio::FileTransaction transaction(paths.data, journalRules());
    transaction.write(paths.history, text, "history/requests.json");
    transaction.commit();
    DiskRecord::instance().remember(paths.history, hashOf(text), transaction.signatureOf(paths.history));
}

namespace {

// The files of a save, each made only when its text is needed: the settings, the environments, the
// collections and the history.
std::vector<PlannedWrite> plannedWrites(const ProjectPaths& paths, const ProjectWorkspace& workspace,
                                        const std::vector<std::string>& environmentFiles,
                                        const std::vector<std::string>& collectionFiles)
{
    std::vector<PlannedWrite> writes;
    writes.push_back(plannedWrite(paths.settings, "settings.json", prettyJson(settingsFile(workspace))));
    for (std::size_t i = 0; i < workspace.environments.size(); ++i) {
        writes.push_back(plannedWrite(fileio::joinPath(paths.environments, environmentFiles[i]),
                                      shownPath("environments", environmentFiles[i]),
                                      prettyJson(secrets::fileForm(workspace.environments[i], workspace.settings))));
    }
    for (std::size_t i = 0; i < workspace.collections.size(); ++i) {
        RequestCollection collection = workspace.collections[i];
        collection.fileName = collectionFiles[i];
        const std::string path = fileio::joinPath(paths.collections, collectionFiles[i]);
        const std::optional<std::size_t> known = DiskRecord::instance().collections().hashOf(path, collection);
        auto source = std::make_shared<const RequestCollection>(std::move(collection));
        writes.push_back(PlannedWrite{.path = path,
                                      .shown = shownPath("collections", collectionFiles[i]),
                                      .make = [source] { return source->prettyText(); },
                                      .knownHash = known,
                                      .saved =
                                          [path, source](std::size_t hash) {
                                              DiskRecord::instance().collections().remember(path, *source, hash);
                                          }});
    }
    const std::optional<std::size_t> knownHistory =
        DiskRecord::instance().histories().hashOf(paths.history, workspace.history);
    writes.push_back(PlannedWrite{.path = paths.history,
                                  .shown = "history/requests.json",
                                  .make =
                                      [history = workspace.history] {
                                          Json entries = Json::array();
                                          for (const auto& entry : history) entries.push_back(entry.toJson());
                                          return prettyJson(entries);
                                      },
                                  .knownHash = knownHistory,
                                  .saved =
                                      [path = paths.history, history = workspace.history](std::size_t hash) {
                                          DiskRecord::instance().histories().remember(path, history, hash);
                                      }});
    return writes;
}

void stage(PlannedWrite& write, fileio::FileTransaction& transaction)
{
    if (!write.keepTheirs && !write.unchanged) transaction.write(write.path, write.bytes(), write.shown);
    write.release();
}

// Nothing is written unless every file this save changes or deletes is as this process last saw it. A file the
// save would write exactly as this process last saw it is not changed by it: another program's newer version
// stays, and is no conflict (a send's history is not lost because someone edited an unrelated collection). A file
// whose signature vouches that it is the version last seen is not read at all.
// The files are made, checked and staged a batch at a time, so that the text of an import of hundreds of megabytes
// is never all in memory at once; a conflict found in a later batch still changes nothing, since what was staged
// goes with the uncommitted transaction.
void checkAndStage(std::vector<PlannedWrite>& writes, const ProjectPaths& paths, fileio::FileTransaction& transaction)
{
    DiskRecord& record = DiskRecord::instance();
    const auto stage = [&](PlannedWrite& write) { velmora::stage(write, transaction); };
    constexpr std::size_t kBatch = 32;
    for (std::size_t batchStart = 0; batchStart < writes.size(); batchStart += kBatch) {
        const std::size_t batchEnd = std::min(writes.size(), batchStart + kBatch);
        std::vector<PlannedWrite*> unknown;
        for (std::size_t i = batchStart; i < batchEnd; ++i)
            if (!writes[i].knownHash && !writes[i].made) unknown.push_back(&writes[i]);
        QtConcurrent::blockingMap(unknown, [](PlannedWrite* write) { write->hash(); });
        for (std::size_t i = batchStart; i < batchEnd; ++i) {
            PlannedWrite& write = writes[i];
            if (const auto seen = record.vouchedFor(write.path, fileio::fileSignature(write.path))) {
                if (seen->hash == write.hash() || seen->sameValueAs == write.hash()) {
                    write.unchanged = true;
                    stage(write);
                    continue;
                }
            }
            const std::optional<fileio::SignedBytes> current =
                fileio::readFileSigned(write.path, write.shown, projectLimit(paths, kMaxSnapshotBytes));
            const std::optional<std::size_t> currentHash =
                current ? std::optional(hashOf(current->bytes)) : std::nullopt;
            // A file that already holds these values is left as written: numbers beyond a double's precision, or
            // another program's layout, survive saves that do not change them.
            if (current && (*currentHash == write.hash() || sameJsonValue(current->bytes, write.bytes()))) {
                write.unchanged = true;
                record.remember(write.path, *currentHash, current->signature);
                if (*currentHash != write.hash()) record.rememberSameValue(write.path, write.hash());
                stage(write);
                continue;
            }
            if (current && !record.unchangedHash(write.path, currentHash) &&
                record.unchangedHash(write.path, write.hash()))
                write.keepTheirs = true;
            else if (!record.unchangedHash(write.path, currentHash))
                throw ProjectChangedError(write.shown + " changed on disk since it was read");
            stage(write);
        }
    }
}

// The deletes a save plans go only where the file is as this process last saw it; one it never knew stays. Says
// whether any stayed.
bool settleDeletes(std::vector<PlannedDelete>& deletes, std::vector<PlannedDelete>& staleCollections,
                   const ProjectPaths& paths)
{
    DiskRecord& record = DiskRecord::instance();
    for (auto* list : {&deletes, &staleCollections})
        for (PlannedDelete& stale : *list) {
            if (record.vouchedFor(stale.path, fileio::fileSignature(stale.path))) continue;
            const std::optional<std::string> current =
                fileio::readFileIfExists(stale.path, stale.shown, projectLimit(paths, kMaxCollectionBytes));
            if (record.unchanged(stale.path, current)) continue;
            if (!record.knows(stale.path)) {
                stale.keep = true;
                continue;
            }
            throw ProjectChangedError(stale.shown + " changed on disk since it was read");
        }
    const bool keptDeletes =
        std::any_of(deletes.begin(), deletes.end(), [](const PlannedDelete& stale) { return stale.keep; }) ||
        std::any_of(staleCollections.begin(), staleCollections.end(),
                    [](const PlannedDelete& stale) { return stale.keep; });
    std::erase_if(deletes, [](const PlannedDelete& stale) { return stale.keep; });
    std::erase_if(staleCollections, [](const PlannedDelete& stale) { return stale.keep; });
    deletes.insert(deletes.end(), staleCollections.begin(), staleCollections.end());
    return keptDeletes;
}

} // namespace

bool ProjectStorageService::saveWorkspaceNow(const ProjectWorkspace& workspace,
                                             const std::optional<ImportedDocument>& imported)
{
    requireUtf8Path(workspace.rootPath);
    const ProjectPaths paths(workspace.rootPath);
    fileio::ensureFolder(paths.data, ".velmora"); // refuses a link; the lock file goes in here
    const ProjectLock lock(paths);
    requireOwnFolders(paths);
    // A save a crash interrupted is finished first: this one plans against the files as that one left them.
    recoverInterruptedSave(paths);
    ensureStructure(paths);
    const bool caseInsensitive = fileio::caseInsensitiveNames(paths.data);

    const std::vector<std::string> environmentFiles = environmentFileNames(workspace.environments, caseInsensitive);
    const std::vector<std::string> collectionFiles = collectionFileNames(workspace.collections, caseInsensitive);
    std::vector<PlannedWrite> writes = plannedWrites(paths, workspace, environmentFiles, collectionFiles);
    std::vector<PlannedDelete> deletes = staleFiles(paths.environments, "environments", environmentFiles);
    std::vector<PlannedDelete> staleCollections = staleFiles(paths.collections, "collections", collectionFiles);

    // The files an import writes are most of its save: a document's snapshot and the new collections are made side
    // by side on the machine's cores. Only files whose text is needed anyway are made.
    QFuture<ByteBuffer> snapshot;
    if (imported)
        snapshot = imported->snapshotText
                       ? *imported->snapshotText
                       : QtConcurrent::run([document = imported->document] { return prettyText(document.root()); });
    fileio::FileTransaction transaction(paths.data, journalRules());

    checkAndStage(writes, paths, transaction);
    const bool keptDeletes = settleDeletes(deletes, staleCollections, paths);
    if (imported) {
        for (PlannedWrite& write : importWrites(paths, *imported, snapshot.takeResult(),
                                                workspace.settings.lastOpenApiImportAt.value_or(localTimestamp()))) {
            stage(write, transaction);
            writes.push_back(std::move(write));
        }
    }
    const std::string marker = fileio::joinPath(paths.data, kPendingDeletesName);
    if (fileio::isFile(marker)) deletes.push_back({marker, kPendingDeletesName});
    for (const PlannedDelete& stale : deletes) transaction.remove(stale.path, stale.shown);
    // The secret values first: an environment file that no longer holds one is never in place before its value is
    // kept elsewhere (staged files are not).
    secrets::keep(workspace);
    transaction.commit();

    DiskRecord& record = DiskRecord::instance();
    for (PlannedWrite& write : writes) {
        if (write.keepTheirs) continue;
        if (!write.unchanged) record.remember(write.path, write.hash(), transaction.signatureOf(write.path));
        if (write.saved) write.saved(write.hash());
    }
    for (const PlannedDelete& stale : deletes) record.forget(stale.path);
    const bool keptWrites =
        std::any_of(writes.begin(), writes.end(), [](const PlannedWrite& write) { return write.keepTheirs; });
    return keptWrites || keptDeletes;
}

} // namespace velmora
