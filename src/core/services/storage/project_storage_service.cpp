// Reading and writing a project's `.velmora` folder.
#include "core/services/storage/project_storage_service.h"

#include "core/services/storage/disk_record.h"
#include "core/services/storage/project_files.h"
#include "core/services/storage/secret_store.h"
#include "core/utilities/utf8.h"

#include <QDir>
#include <QtConcurrent>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <numeric>
#include <set>
#include <unordered_map>

namespace velmora {

using namespace projectfiles;

namespace {

// Reads a JSON file of the project and remembers its bytes, so that a later save can tell whether it changed.
Json readJsonRemembered(const std::string& path, const std::string& shown, const fileio::ReadLimit& limit)
{
    std::optional<fileio::SignedBytes> read = fileio::readFileSigned(path, shown, limit);
    if (!read) throw StorageError("Could not read " + shown + ": it does not exist");
    Json content = fileio::parseJsonFile(read->bytes, shown);
    DiskRecord::instance().remember(path, read->bytes, read->signature);
    return content;
}

struct LoadedFile
{
    std::string name;
    Json content;
};

// Every ".json" file of one folder, read and remembered; with `holding`, only those whose bytes hold it.
std::vector<LoadedFile> readFolder(const std::string& folder, const std::string& shownFolder,
                                   const fileio::ReadLimit& limit, const std::optional<std::string>& holding = {})
{
    std::vector<LoadedFile> files;
    std::vector<std::string> names = fileio::listJsonFiles(folder, shownFolder);
    if (holding) {
        // Looking through every file is most of the work of a send in a large project: it is done on all cores,
        // without reading any file whole. A failure is reported as the first file's, in order.
        std::vector<char> holds(names.size(), 0);
        std::vector<std::exception_ptr> failures(names.size());
        std::vector<std::size_t> order(names.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        QtConcurrent::blockingMap(order, [&](std::size_t i) {
            try {
                holds[i] = fileio::fileHolds(fileio::joinPath(folder, names[i]), shownPath(shownFolder, names[i]),
                                             limit, *holding);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (failures[i]) std::rethrow_exception(failures[i]);
            if (holds[i]) kept.push_back(std::move(names[i]));
        }
        names = std::move(kept);
    }
    for (const std::string& fileName : names)
        files.push_back({fileName, readJsonRemembered(fileio::joinPath(folder, fileName),
                                                      shownPath(shownFolder, fileName), limit)});
    return files;
}

// How a JSON text must appear in a file, quotes included, when there is one way only to write it; none for a text
// holding a quote, a backslash, a slash, a control or a non-ASCII character, which a writer may escape.
std::optional<std::string> onlyWrittenForm(std::string_view text)
{
    const bool oneForm = std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F && c != '"' && c != '\\' && c != '/';
    });
    if (!oneForm) return std::nullopt;
    return '"' + std::string(text) + '"';
}

std::vector<EnvironmentFile> loadEnvironments(const ProjectPaths& paths)
{
    std::vector<EnvironmentFile> environments;
    for (const LoadedFile& file :
         readFolder(paths.environments, "environments", projectLimit(paths, kMaxSmallFileBytes))) {
        environments.push_back(readRecord(shownPath("environments", file.name),
                                          [&] { return EnvironmentFile::fromJson(file.content, file.name); }));
    }
    sortByName(environments);
    return environments;
}

// The collection files that a save was about to delete when it was interrupted; none when no save was.
std::set<std::string> interruptedDeletions(const ProjectPaths& paths)
{
    std::set<std::string> names;
    const std::string marker = fileio::joinPath(paths.data, kPendingDeletesName);
    if (!fileio::isFile(marker)) return names;
    const Json content = fileio::readJsonFile(marker, kPendingDeletesName, projectLimit(paths, kMaxSmallFileBytes));
    if (const auto it = content.find("collections"); content.is_object() && it != content.end() && it->is_array())
        for (const Json& name : *it)
            if (name.is_string()) names.insert(name.get<std::string>());
    return names;
}

std::vector<RequestCollection> loadCollections(const ProjectPaths& paths, bool caseInsensitive,
                                               const std::optional<std::string>& holding = {})
{
    const std::vector<LoadedFile> files =
        readFolder(paths.collections, "collections", projectLimit(paths, kMaxCollectionBytes), holding);
    std::vector<std::pair<std::string, RequestCollection>> loaded;
    for (const LoadedFile& file : files) {
        loaded.emplace_back(file.name, readRecord(shownPath("collections", file.name),
                                                  [&] { return RequestCollection::fromJson(file.content); }));
    }
    // A rename writes the new file before it deletes the old one; when that was cut short, the old file still
    // carries the collection's id and was named for deletion. It is left out, and the next save deletes it.
    const std::set<std::string> deleting = interruptedDeletions(paths);
    std::erase_if(loaded, [&](const auto& entry) {
        if (!deleting.contains(entry.first)) return false;
        return std::count_if(loaded.begin(), loaded.end(), [&](const auto& other) {
                   return other.second.id == entry.second.id && !deleting.contains(other.first);
               }) > 0;
    });
    std::vector<RequestCollection> collections;
    for (auto& entry : loaded) collections.push_back(std::move(entry.second));
    sortByName(collections);
    // A copied file repeats an id: the copy becomes a collection of its own, so deleting one never deletes both.
    std::set<std::string> collectionIds;
    std::set<std::string> requestIds;
    for (RequestCollection& collection : collections) {
        if (!collectionIds.insert(collection.id).second) {
            collection.id = freshId();
            collectionIds.insert(collection.id);
        }
        collection.requests.update([&](const VelmoraRequest& request) -> std::optional<VelmoraRequest> {
            if (requestIds.insert(request.id).second) return std::nullopt;
            VelmoraRequest renamed = request;
            renamed.id = freshId();
            requestIds.insert(renamed.id);
            return renamed;
        });
    }
    // The name stored inside the file wins over the file it came from; it only has to be usable.
    const std::vector<std::string> names = collectionFileNames(collections, caseInsensitive);
    for (std::size_t i = 0; i < collections.size(); ++i) collections[i].fileName = names[i];
    return collections;
}

void nameEnvironments(std::vector<EnvironmentFile>& environments, const Json& settings)
{
    if (!settings.is_object() || !settings.contains(kEnvironmentNamesKey)) return;
    const Json* names = &settings[kEnvironmentNamesKey];
    if (!names->is_object()) return;
    for (EnvironmentFile& environment : environments)
        if (const auto it = names->find(environment.id);
            it != names->end() && it->is_string() && !it->get<std::string>().empty())
            environment.name = it->get<std::string>();
    sortByName(environments);
}

ProjectWorkspace loadWorkspace(const std::string& projectPath, const ProjectPaths& paths)
{
    requireOwnFolders(paths);
    DiskRecord::instance().forgetProject(paths.data);
    const Json settings = readJsonRemembered(paths.settings, "settings.json", projectLimit(paths, kMaxSmallFileBytes));
    ProjectWorkspace workspace{.rootPath = projectPath};
    workspace.settings = readRecord("settings.json", [&] { return AppSettings::fromJson(settings); });
    std::vector<EnvironmentFile> environments = loadEnvironments(paths);
    nameEnvironments(environments, settings);
    workspace.environments = std::move(environments);
    workspace.collections = loadCollections(paths, fileio::caseInsensitiveNames(paths.data));
    workspace.history = loadHistory(paths);
    secrets::fillIn(workspace);
    return workspace;
}

// Readers change nothing, except to finish a save a crash interrupted: what it left is half of two versions.
void finishInterruptedSave(const ProjectPaths& paths)
{
    struct stat status
    {
    };
    if (::lstat(fileio::joinPath(paths.data, kJournalName).c_str(), &status) != 0) return;
    const ProjectLock lock(paths);
    recoverInterruptedSave(paths);
}

} // namespace

namespace projectfiles {

Json settingsFile(const ProjectWorkspace& workspace)
{
    Json json = workspace.settings.toJson();
    Json names = Json::object();
    for (const EnvironmentFile& environment : workspace.environments)
        if (environment.name != environment.id && !environment.name.empty()) names[environment.id] = environment.name;
    if (!names.empty()) json[kEnvironmentNamesKey] = std::move(names);
    return json;
}

void requireUtf8Path(const std::string& projectPath)
{
    // Such a name cannot be kept exactly as text: it would open another folder.
    if (!utf8::isValid(projectPath))
        throw StorageError("The folder " + toValidUtf8(projectPath) + " has a name that is not valid UTF-8");
}

std::vector<RequestHistoryEntry> loadHistory(const ProjectPaths& paths)
{
    const std::string shown = "history/requests.json";
    // Its entries hold the requests as sent, bodies included: it is allowed a collection's size.
    const Json content = readJsonRemembered(paths.history, shown, projectLimit(paths, kMaxCollectionBytes));
    if (!content.is_array()) throw FormatError(shown + ": the history must be an array");
    std::vector<RequestHistoryEntry> history;
    history.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        const std::string where = shown + ": [" + std::to_string(i) + "]";
        history.push_back(readRecord(where, [&] { return RequestHistoryEntry::fromJson(content[i]); }));
    }
    std::stable_sort(history.begin(), history.end(), [](const RequestHistoryEntry& a, const RequestHistoryEntry& b) {
        return a.timestamp > b.timestamp;
    });
    return history;
}

} // namespace projectfiles

std::string safeFileName(std::string_view storedFileName, std::string_view name)
{
    std::string_view last = storedFileName;
    if (const auto separator = last.find_last_of("/\\"); separator != std::string_view::npos)
        last = last.substr(separator + 1);
    if (isPlainFileName(last)) return cutToLength(std::string(last));
    return ProjectStorageService::createCollectionFileName(name);
}

std::string uniqueFileName(const std::string& fileName, const std::vector<std::string>& taken)
{
    std::set<std::string> used;
    for (const std::string& name : taken) used.insert(lowerCase(name));
    if (!used.contains(lowerCase(fileName))) return fileName;
    const std::string stem =
        fileName.ends_with(kJsonExtension) ? fileName.substr(0, fileName.size() - kJsonExtension.size()) : fileName;
    for (int suffix = 2;; ++suffix) {
        std::string candidate = stem + "-" + std::to_string(suffix) + std::string(kJsonExtension);
        if (!used.contains(lowerCase(candidate))) return candidate;
    }
}

ProjectStorageService::ProjectStorageService()
{
    m_worker.setMaxThreadCount(1); // one writer: saves land in the order they were asked for
}

ProjectStorageService::~ProjectStorageService()
{
    m_worker.waitForDone();
}

ProjectWorkspace ProjectStorageService::openProjectNow(const std::string& projectPath)
{
    requireUtf8Path(projectPath);
    const ProjectPaths paths(projectPath);
    fileio::ensureFolder(paths.data, ".velmora"); // refuses a link; the lock file goes in here
    const ProjectLock lock(paths);
    requireOwnFolders(paths);
    recoverInterruptedSave(paths); // before its staged files look abandoned
    ensureStructure(paths);
    removeAbandonedTemporaryFiles(paths);
    return loadWorkspace(projectPath, paths);
}

ProjectWorkspace ProjectStorageService::readProjectNow(const std::string& projectPath)
{
    requireUtf8Path(projectPath);
    const ProjectPaths paths(projectPath);
    if (!fileio::isFolder(paths.data)) throw StorageError("No Velmora project in " + projectPath);
    finishInterruptedSave(paths);
    return loadWorkspace(projectPath, paths);
}

namespace {

// The collections a scope names, parsing only the files that may hold them; when none of those does (a name a
// hand-written file spells with escapes), every file is read, so a collection is never missed.
std::vector<RequestCollection> scopedCollections(const ProjectPaths& paths, const ReadScope& scope)
{
    const bool caseInsensitive = fileio::caseInsensitiveNames(paths.data);
    const auto chosen = [&](std::vector<RequestCollection> collections) {
        if (scope.requestId) {
            for (RequestCollection& collection : collections)
                if (std::any_of(collection.requests.begin(), collection.requests.end(),
                                [&](const VelmoraRequest& request) { return request.id == *scope.requestId; }))
                    return std::vector<RequestCollection>{std::move(collection)};
            return std::vector<RequestCollection>{};
        }
        if (!scope.collection) return collections;
        std::vector<RequestCollection> found;
        for (RequestCollection& collection : collections)
            if (collection.id == *scope.collection && found.empty()) found.push_back(std::move(collection));
        if (!found.empty()) return found;
        for (RequestCollection& collection : collections)
            if (collection.name == *scope.collection) found.push_back(std::move(collection));
        return found;
    };
    const std::optional<std::string>& wanted = scope.requestId ? scope.requestId : scope.collection;
    const std::optional<std::string> written = wanted ? onlyWrittenForm(*wanted) : std::nullopt;
    if (!written) return chosen(loadCollections(paths, caseInsensitive));
    std::vector<RequestCollection> found = chosen(loadCollections(paths, caseInsensitive, written));
    return found.empty() ? chosen(loadCollections(paths, caseInsensitive)) : found;
}

} // namespace

ProjectWorkspace ProjectStorageService::readForRunNow(const std::string& projectPath, const ReadScope& scope)
{
    const std::optional<std::string>& environmentId = scope.environmentId;
    requireUtf8Path(projectPath);
    const ProjectPaths paths(projectPath);
    if (!fileio::isFolder(paths.data)) throw StorageError("No Velmora project in " + projectPath);
    requireOwnFolders(paths);
    finishInterruptedSave(paths);
    ProjectWorkspace workspace{.rootPath = projectPath};
    // A checkout often lacks what teams do not commit (history, settings): what is missing is the default here.
    Json settings = Json::object();
    if (fileio::exists(paths.settings)) {
        settings = fileio::readJsonFile(paths.settings, "settings.json", projectLimit(paths, kMaxSmallFileBytes));
        workspace.settings = readRecord("settings.json", [&] { return AppSettings::fromJson(settings); });
    }
    if (fileio::isFolder(paths.collections)) workspace.collections = scopedCollections(paths, scope);
    if (!fileio::isFolder(paths.environments)) return workspace;
    // Only the environment that is used is read: the one asked for, else the selected one, else the first by name.
    const std::vector<std::string> files = fileio::listJsonFiles(paths.environments, "environments");
    const auto fileOf = [&](const std::string& id) -> std::optional<std::string> {
        const std::string name = id + std::string(kJsonExtension);
        if (std::find(files.begin(), files.end(), name) == files.end()) return std::nullopt;
        return name;
    };
    std::optional<std::string> chosen = fileOf(environmentId.value_or(workspace.settings.selectedEnvironmentId));
    if (!chosen && !environmentId && !files.empty()) {
        const auto stem = [](const std::string& name) { return name.substr(0, name.size() - kJsonExtension.size()); };
        chosen = *std::min_element(files.begin(), files.end(),
                                   [&](const std::string& a, const std::string& b) { return stem(a) < stem(b); });
    }
    if (chosen) {
        const std::string shown = shownPath("environments", *chosen);
        const Json content = fileio::readJsonFile(fileio::joinPath(paths.environments, *chosen), shown,
                                                  projectLimit(paths, kMaxSmallFileBytes));
        std::vector<EnvironmentFile> environments{
            readRecord(shown, [&] { return EnvironmentFile::fromJson(content, *chosen); })};
        nameEnvironments(environments, settings);
        workspace.environments = std::move(environments);
        secrets::fillIn(workspace);
    }
    return workspace;
}

QFuture<ProjectWorkspace> ProjectStorageService::openProject(std::string projectPath)
{
    return QtConcurrent::run(&m_worker, [projectPath = std::move(projectPath)] { return openProjectNow(projectPath); });
}

QFuture<void> ProjectStorageService::saveWorkspace(ProjectWorkspace workspace)
{
    return QtConcurrent::run(&m_worker, [workspace = std::move(workspace)] { saveWorkspaceNow(workspace); });
}

QFuture<bool> ProjectStorageService::saveWorkspaceAndReport(ProjectWorkspace workspace,
                                                            std::optional<ImportedDocument> imported)
{
    return QtConcurrent::run(&m_worker, [workspace = std::move(workspace), imported = std::move(imported)] {
        return saveWorkspaceNow(workspace, imported);
    });
}

QFuture<std::optional<DocumentTree>> ProjectStorageService::readCurrentOpenApiSnapshot(std::string projectPath)
{
    return QtConcurrent::run(&m_worker, [projectPath = std::move(projectPath)]() -> std::optional<DocumentTree> {
        const ProjectPaths paths(projectPath);
        requireOwnFolders(paths);
        if (!fileio::isFile(paths.currentSpec)) return std::nullopt;
        const std::string shown = "openapi/current_spec.json";
        ByteBuffer bytes = fileio::readRegularFileBytes(paths.currentSpec, shown, kMaxSnapshotBytes);
        if (!utf8::isValid(bytes.view())) throw FormatError(shown + ": not UTF-8 text");
        DocumentTree document;
        try {
            document = DocumentTree::parseJson(std::move(bytes));
        } catch (const FormatError& error) {
            throw FormatError(shown + ": " + error.message());
        }
        if (!document.root().isObject()) throw FormatError(shown + ": the snapshot must be an object");
        return document;
    });
}

std::string ProjectStorageService::createCollectionFileName(std::string_view name)
{
    return cutToLength(slugify(name) + std::string(kJsonExtension));
}

std::optional<std::string> ProjectStorageService::detectOpenApiSpec(const std::string& projectPath)
{
    for (const std::string name : kWellKnownSpecNames)
        if (fileio::isFile(fileio::joinPath(projectPath, name))) return name;
    return std::nullopt;
}

std::string ProjectStorageService::absoluteSpecPath(const std::string& projectPath, const std::string& specPath)
{
    const QString spec = QString::fromStdString(specPath);
    if (QDir::isAbsolutePath(spec)) return QDir::cleanPath(spec).toStdString();
    return QDir::cleanPath(QString::fromStdString(projectPath) + QLatin1Char('/') + spec).toStdString();
}

} // namespace velmora
