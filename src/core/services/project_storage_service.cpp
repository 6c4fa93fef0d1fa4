// Reading and writing a project's `.velmora` folder.
#include "core/services/project_storage_service.h"

#include "core/errors.h"
#include "core/services/file_io.h"
#include "core/utilities/velmora_utils.h"

#include <QDir>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace velmora {
namespace {

// Keeps a project's settings, environments, collections, history and API document snapshots as
// JSON files under `.velmora`, and gives the first four back as one workspace. Opening first
// creates whatever is missing, then reads the files into records, and a format error leaves with
// the file's name in front. Saving gives each record of a list a distinct file name, writes
// everything, and only then deletes the files no record owns. The functions that return a future
// queue on one worker thread, so a read queued after a save sees what that save wrote.
constexpr std::string_view kJsonExtension = ".json";
constexpr std::array kDefaultEnvironments{"local", "staging", "production"};
// The order is the precedence: detectOpenApiSpec returns the first name that exists, so
// `openapi.yaml` wins over `swagger.json` when a project has both.
constexpr std::array kWellKnownSpecNames{"openapi.yaml", "openapi.yml",  "openapi.json",
                                         "swagger.yaml", "swagger.yml", "swagger.json"};

// Where each item lives; `shown` names are relative to `.velmora`, as they appear in error messages.
struct ProjectPaths
{
    explicit ProjectPaths(const std::string& root)
        : data(fileio::joinPath(root, ".velmora"))
        , settings(fileio::joinPath(data, "settings.json"))
        , collections(fileio::joinPath(data, "collections"))
        , environments(fileio::joinPath(data, "environments"))
        , openApi(fileio::joinPath(data, "openapi"))
        , historyDir(fileio::joinPath(data, "history"))
        , history(fileio::joinPath(historyDir, "requests.json"))
        , importedSpecs(fileio::joinPath(openApi, "imported_specs.json"))
        , currentSpec(fileio::joinPath(openApi, "current_spec.json"))
        , previousSpec(fileio::joinPath(openApi, "previous_spec.json"))
    {
    }

    // Members are initialised in the order declared here, not in that of the constructor's list.
    // `data` has to stay first, `openApi` before the spec files and `historyDir` before `history`,
    // since the later paths are built from the earlier ones.
    std::string data, settings, collections, environments, openApi, historyDir, history, importedSpecs, currentSpec,
        previousSpec;
};

std::string shownPath(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

// Record errors get the file's name in front, as parse errors already have.
template <typename Read> auto readRecord(const std::string& shown, Read read)
{
    // Only FormatError gets the prefix; any other exception passes through unchanged. With `shown`
    // as "history/requests.json: [3]", the message reads "history/requests.json: [3]: " and then
    // the record's own text.
    try {
        return read();
    } catch (const FormatError& error) {
        throw FormatError(shown + ": " + error.message());
    }
}

// `path` is where the file goes, `shown` is only the name used in error messages.
void writeJson(const std::string& path, const Json& value, const std::string& shown)
{
    fileio::writeFileAtomically(path, prettyJson(value), shown);
}

// Creates only what is absent and leaves existing files as they are, so it can run before every
// open and every save.
void ensureStructure(const ProjectPaths& paths)
{
    // The outer folder comes first because the other four lie inside it.
    fileio::ensureFolder(paths.data, ".velmora");
    fileio::ensureFolder(paths.collections, "collections");
    fileio::ensureFolder(paths.environments, "environments");
    fileio::ensureFolder(paths.openApi, "openapi");
    fileio::ensureFolder(paths.historyDir, "history");
    if (!fileio::isFile(paths.settings)) writeJson(paths.settings, AppSettings{}.toJson(), "settings.json");
    for (const std::string name : kDefaultEnvironments) {
        const std::string fileName = name + std::string(kJsonExtension);
        const std::string path = fileio::joinPath(paths.environments, fileName);
        // A default environment starts as an empty object. Only the file's existence is tested, so
        // one that has been filled in is never reset.
        if (!fileio::isFile(path)) writeJson(path, Json::object(), shownPath("environments", fileName));
    }
    // The same shape that recordImportedSpec writes: an object holding a "specs" array.
    if (!fileio::isFile(paths.importedSpecs))
        writeJson(paths.importedSpecs, Json{{"specs", Json::array()}}, "openapi/imported_specs.json");
    if (!fileio::isFile(paths.history)) writeJson(paths.history, Json::array(), "history/requests.json");
}

// The sort is stable, so records with equal names keep the order they came in. The comparison is
// case sensitive: "Zeta" comes before "alpha".
template <typename Record> void sortByName(std::vector<Record>& records)
{
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.name < b.name; });
}

// Safe, distinct file names for records stored one per file, in list order.
template <typename Records> std::vector<std::string> assignFileNames(const Records& records)
{
    // The result runs parallel to the records: names[i] belongs to records[i], and callers index
    // both with the same number.
    std::vector<std::string> names;
    names.reserve(records.size());
    // Each name is checked against those already given out, so the earlier record keeps its name
    // and the later one gives way. Two records that both ask for "api.json" get "api.json" and
    // "api-2.json".
    for (const auto& record : records) names.push_back(uniqueFileName(safeFileName(record.fileName, record.name), names));
    return names;
}

// Every ".json" file of one folder, read as a record, sorted by name.
template <typename Record, typename Read>
std::vector<Record> loadFolder(const std::string& folder, const std::string& shownFolder, Read read)
{
    std::vector<Record> records;
    // One unreadable file ends the whole load with an exception; no record is skipped silently,
    // since a later save would then delete its file as stale.
    for (const std::string& fileName : fileio::listJsonFiles(folder, shownFolder)) {
        const std::string shown = shownPath(shownFolder, fileName);
        const Json content = fileio::readJsonFile(fileio::joinPath(folder, fileName), shown);
        records.push_back(readRecord(shown, [&] { return read(content, fileName); }));
    }
    // Sorting here makes the result independent of the order in which the folder lists its files,
    // except between equal names.
    sortByName(records);
    return records;
}

std::vector<EnvironmentFile> loadEnvironments(const ProjectPaths& paths)
{
    // An environment's reader is also given the file name; the one for collections below ignores
    // it.
    return loadFolder<EnvironmentFile>(paths.environments, "environments", &EnvironmentFile::fromJson);
}

std::vector<RequestCollection> loadCollections(const ProjectPaths& paths)
{
    std::vector<RequestCollection> collections = loadFolder<RequestCollection>(
        paths.collections, "collections", [](const Json& content, const std::string&) { return RequestCollection::fromJson(content); });
    // The name stored inside the file wins over the file it came from; it only has to be usable.
    const std::vector<std::string> names = assignFileNames(collections);
    // This changes the records in memory only. A file whose name differs stays on disk until the
    // next save writes the new name and removes the old one. Since the list is already sorted, the
    // first collection by name keeps a contested file name.
    for (std::size_t i = 0; i < collections.size(); ++i) collections[i].fileName = names[i];
    return collections;
}

std::vector<RequestHistoryEntry> loadHistory(const ProjectPaths& paths)
{
    const std::string shown = "history/requests.json";
    const Json content = fileio::readJsonFile(paths.history, shown);
    // Checked before the loop, which reads the content by index.
    if (!content.is_array()) throw FormatError(shown + ": the history must be an array");
    std::vector<RequestHistoryEntry> history;
    history.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        // The position in the message counts from 0, as in the file.
        const std::string where = shown + ": [" + std::to_string(i) + "]";
        history.push_back(readRecord(where, [&] { return RequestHistoryEntry::fromJson(content[i]); }));
    }
    // Newest first; entries with the same timestamp keep their order from the file.
    std::stable_sort(history.begin(), history.end(),
                     [](const RequestHistoryEntry& a, const RequestHistoryEntry& b) { return a.timestamp > b.timestamp; });
    return history;
}

// Creates nothing itself: openProjectNow prepares the folder first, while readProjectNow takes it
// as it finds it.
ProjectWorkspace loadWorkspace(const std::string& projectPath, const ProjectPaths& paths)
{
    const Json settings = fileio::readJsonFile(paths.settings, "settings.json");
    ProjectWorkspace workspace{.rootPath = projectPath};
    workspace.settings = readRecord("settings.json", [&] { return AppSettings::fromJson(settings); });
    workspace.environments = loadEnvironments(paths);
    workspace.collections = loadCollections(paths);
    workspace.history = loadHistory(paths);
    return workspace;
}

// `keep` must be the complete list for the folder: every listed JSON file outside it is deleted,
// whoever put it there, and an empty list clears them all.
void deleteStaleFiles(const std::string& folder, const std::string& shownFolder, const std::vector<std::string>& keep)
{
    const std::set<std::string> kept(keep.begin(), keep.end());
    for (const std::string& fileName : fileio::listJsonFiles(folder, shownFolder))
        if (!kept.contains(fileName)) fileio::removeFile(fileio::joinPath(folder, fileName), shownPath(shownFolder, fileName));
}

} // namespace

// A stored name comes from file content, so it may hold a path. Only its last part is used, and if
// that is no usable JSON file name, one is made from the record's name.
std::string safeFileName(std::string_view storedFileName, std::string_view name)
{
    // Both kinds of slash are cut on every platform: "../../x.json" and "a\x.json" both become
    // "x.json", which keeps the file inside its folder.
    std::string_view last = storedFileName;
    if (const auto separator = last.find_last_of("/\\"); separator != std::string_view::npos)
        last = last.substr(separator + 1);
    // The size test turns away a bare ".json", which has no stem. The extension is matched by
    // case, so "API.JSON" falls back to a name made from `name`, as does an empty string.
    const bool usable = !last.empty() && last != "." && last != ".." && last.size() > kJsonExtension.size() &&
                        last.ends_with(kJsonExtension) && last.find('\0') == std::string_view::npos;
    if (usable) return std::string(last);
    return ProjectStorageService::createCollectionFileName(name);
}

// Names are compared in lower case, because "API.json" and "api.json" are one file on some file
// systems. With "api.json" taken, "API.json" becomes "API-2.json"; the spelling of the stem is
// kept.
std::string uniqueFileName(const std::string& fileName, const std::vector<std::string>& taken)
{
    std::set<std::string> used;
    for (const std::string& name : taken) used.insert(lowerCase(name));
    if (!used.contains(lowerCase(fileName))) return fileName;
    // The number goes before the extension, so the result is still found as a JSON file.
    const std::string stem = fileName.ends_with(kJsonExtension)
                                 ? fileName.substr(0, fileName.size() - kJsonExtension.size())
                                 : fileName;
    // Counting starts at 2 because the holder of the plain name is the first. The loop ends
    // because `taken` is finite and each suffix gives a new candidate.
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
    // Blocks until queued and running tasks are done, so a save asked for just before destruction
    // still reaches the disk.
    m_worker.waitForDone();
}

// Writes to disk as well as reading: a folder without `.velmora` becomes a project here.
ProjectWorkspace ProjectStorageService::openProjectNow(const std::string& projectPath)
{
    const ProjectPaths paths(projectPath);
    ensureStructure(paths);
    return loadWorkspace(projectPath, paths);
}

// Writes nothing, so a path without a project is an error here instead of a new project.
ProjectWorkspace ProjectStorageService::readProjectNow(const std::string& projectPath)
{
    const ProjectPaths paths(projectPath);
    if (!fileio::isFolder(paths.data)) throw StorageError("No Velmora project in " + projectPath);
    return loadWorkspace(projectPath, paths);
}

void ProjectStorageService::saveWorkspaceNow(const ProjectWorkspace& workspace)
{
    const ProjectPaths paths(workspace.rootPath);
    ensureStructure(paths);
    writeJson(paths.settings, workspace.settings.toJson(), "settings.json");

    // The same list names the files written here and those spared by the deletion at the end. If
    // any write throws, that deletion is not reached and the old files stay.
    const std::vector<std::string> environmentFiles = assignFileNames(workspace.environments);
    for (std::size_t i = 0; i < workspace.environments.size(); ++i) {
        writeJson(fileio::joinPath(paths.environments, environmentFiles[i]), workspace.environments[i].toJson(),
                  shownPath("environments", environmentFiles[i]));
    }
    const std::vector<std::string> collectionFiles = assignFileNames(workspace.collections);
    for (std::size_t i = 0; i < workspace.collections.size(); ++i) {
        Json content = workspace.collections[i].toJson();
        // The stored name is set to the one actually used, which may differ from the record's own
        // after a clash. The caller's workspace is const and does not learn of it.
        content["fileName"] = collectionFiles[i];
        writeJson(fileio::joinPath(paths.collections, collectionFiles[i]), content,
                  shownPath("collections", collectionFiles[i]));
    }
    Json history = Json::array();
    for (const auto& entry : workspace.history) history.push_back(entry.toJson());
    writeJson(paths.history, history, "history/requests.json");

    // Only after everything new is on disk: a crash in between then leaves an extra file, never a missing one.
    deleteStaleFiles(paths.environments, "environments", environmentFiles);
    deleteStaleFiles(paths.collections, "collections", collectionFiles);
}

QFuture<ProjectWorkspace> ProjectStorageService::openProject(std::string projectPath)
{
    // An exception thrown on the worker is carried by the future and reaches whoever asks for its
    // result.
    return QtConcurrent::run(&m_worker, [projectPath = std::move(projectPath)] { return openProjectNow(projectPath); });
}

// The workspace is taken by value, so the save writes the state at the time of the call, whatever
// the caller edits afterwards.
QFuture<void> ProjectStorageService::saveWorkspace(ProjectWorkspace workspace)
{
    return QtConcurrent::run(&m_worker, [workspace = std::move(workspace)] { saveWorkspaceNow(workspace); });
}

QFuture<void> ProjectStorageService::recordImportedSpec(std::string projectPath, std::string specPath)
{
    return QtConcurrent::run(&m_worker, [projectPath = std::move(projectPath), specPath = std::move(specPath)] {
        const ProjectPaths paths(projectPath);
        const std::string shown = "openapi/imported_specs.json";
        // A missing list counts as an empty one, so the first import needs no prepared project
        // folder.
        Json file = fileio::isFile(paths.importedSpecs) ? fileio::readJsonFile(paths.importedSpecs, shown)
                                                        : Json::object();
        if (!file.is_object()) throw FormatError(shown + ": the list of imported documents must be an object");
        Json specs = Json::array();
        // An absent or null "specs" means no earlier imports; any other type that is not an array
        // is refused before anything is written.
        if (const auto it = file.find("specs"); it != file.end() && !it->is_null()) {
            if (!it->is_array()) throw FormatError(shown + ": \"specs\" must be an array");
            for (const Json& spec : *it) {
                if (!spec.is_object()) throw FormatError(shown + ": every entry of \"specs\" must be an object");
                const auto path = spec.find("path");
                // Drops the earlier entry for the same path, so importing again moves it to the
                // end with a new time: a, b and then a gives b, a. Paths are compared as exact
                // text, and entries without a path are kept.
                if (path == spec.end() || *path != Json(specPath)) specs.push_back(spec);
            }
        }
        specs.push_back(Json{{"path", specPath}, {"importedAt", localTimestamp()}});
        fileio::ensureFolder(paths.openApi, "openapi");
        writeJson(paths.importedSpecs, Json{{"specs", std::move(specs)}}, shown);
    });
}

QFuture<void> ProjectStorageService::writeOpenApiSnapshots(std::string projectPath, Json document)
{
    return QtConcurrent::run(&m_worker, [projectPath = std::move(projectPath), document = std::move(document)] {
        const ProjectPaths paths(projectPath);
        fileio::ensureFolder(paths.openApi, "openapi");
        // The current snapshot has to be copied before it is overwritten below. After documents A,
        // B and C, the current file holds C and the previous one B; after the first there is no
        // previous file.
        if (fileio::isFile(paths.currentSpec)) {
            // Copied as text without parsing, so the previous snapshot is the same content that
            // was current.
            const std::string previous = fileio::readFile(paths.currentSpec, "openapi/current_spec.json");
            fileio::writeFileAtomically(paths.previousSpec, previous, "openapi/previous_spec.json");
        }
        writeJson(paths.currentSpec, document, "openapi/current_spec.json");
    });
}

// No snapshot yet gives an empty optional; a file that exists but does not hold an object is an
// error in the future.
QFuture<std::optional<Json>> ProjectStorageService::readCurrentOpenApiSnapshot(std::string projectPath)
{
    return QtConcurrent::run(&m_worker, [projectPath = std::move(projectPath)]() -> std::optional<Json> {
        const ProjectPaths paths(projectPath);
        if (!fileio::isFile(paths.currentSpec)) return std::nullopt;
        Json document = fileio::readJsonFile(paths.currentSpec, "openapi/current_spec.json");
        if (!document.is_object()) throw FormatError("openapi/current_spec.json: the snapshot must be an object");
        return document;
    });
}

std::string ProjectStorageService::createCollectionFileName(std::string_view name)
{
    return slugify(name) + std::string(kJsonExtension);
}

std::optional<std::string> ProjectStorageService::detectOpenApiSpec(const std::string& projectPath)
{
    // Returns the bare name, relative to the project; absoluteSpecPath turns it into a full path.
    for (const std::string name : kWellKnownSpecNames)
        if (fileio::isFile(fileio::joinPath(projectPath, name))) return name;
    return std::nullopt;
}

// A relative path is resolved against the project, not the working directory: "/work/app" with
// "../api/openapi.yaml" gives "/work/api/openapi.yaml". The cleaning works on the text alone, so
// the file need not exist.
std::string ProjectStorageService::absoluteSpecPath(const std::string& projectPath, const std::string& specPath)
{
    const QString spec = QString::fromStdString(specPath);
    if (QDir::isAbsolutePath(spec)) return QDir::cleanPath(spec).toStdString();
    return QDir::cleanPath(QString::fromStdString(projectPath) + QLatin1Char('/') + spec).toStdString();
}

} // namespace velmora
