// Reading and writing a project's `.velmora` folder.
#include "core/services/storage/project_storage_service.h"

#include "core/errors.h"
#include "core/services/storage/file_io.h"
#include "core/services/storage/secret_store.h"
#include "core/services/storage/user_files.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"

#include <QDir>
#include <QLockFile>
#include <QRegularExpression>
#include <QUuid>
#include <QtConcurrent>
#include <QtDebug>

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
namespace {

constexpr std::string_view kJsonExtension = ".json";
constexpr const char* kLockFileName = ".lock";
constexpr const char* kPendingDeletesName = ".pending_deletes.json"; // written by earlier versions
constexpr const char* kJournalName = ".save_journal.json";
// The pretty snapshot of the largest document read is larger than the document itself.
constexpr std::uintmax_t kMaxSnapshotBytes = 1024ULL * 1024 * 1024;
// What each kind of project file may weigh when it is read; a repository can make any file anything.
constexpr std::uintmax_t kMaxCollectionBytes = 64ULL * 1024 * 1024;
constexpr std::uintmax_t kMaxSmallFileBytes = 16ULL * 1024 * 1024; // settings, an environment, the history, a lock
constexpr int kLockWaitMs = 10'000;
constexpr int kLockPollMs = 500;
constexpr std::array kDefaultEnvironments{"local", "staging", "production"};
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

    std::string data, settings, collections, environments, openApi, historyDir, history, importedSpecs, currentSpec,
        previousSpec;
};

fileio::JournalRules journalRules()
{
    return fileio::JournalRules{.name = kJournalName,
                                .folders = {"collections", "environments", "openapi", "history"},
                                .seal = userfiles::journalKey()};
}

// A journal that came with the folder (committed to a repository, copied from another machine) names steps that no
// save of this installation planned: it is kept aside for a person to look at, and nothing of it is applied.
void recoverInterruptedSave(const ProjectPaths& paths)
{
    const fileio::JournalRules rules = journalRules();
    if (fileio::FileTransaction::recover(paths.data, rules) == fileio::Recovery::SetAside)
        // Said to every caller, the command line included, which keeps back the window's own reports.
        qWarning().noquote() << QString::fromStdString(
            "Note: .velmora/" + rules.name + " was not written by a save on this computer, so nothing in it was "
            "applied; it was kept as .velmora/" + fileio::FileTransaction::setAsideName(rules));
}

fileio::ReadLimit projectLimit(const ProjectPaths& paths, std::uintmax_t maxBytes)
{
    return fileio::ReadLimit{.maxBytes = maxBytes, .within = paths.data};
}

std::string freshId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string shownPath(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

// Record errors get the file's name in front, as parse errors already have.
template <typename Read> auto readRecord(const std::string& shown, Read read)
{
    try {
        return read();
    } catch (const FormatError& error) {
        throw FormatError(shown + ": " + error.message());
    }
}

std::size_t hashOf(std::string_view bytes)
{
    return std::hash<std::string_view>{}(bytes);
}

// What this process last read from or wrote to each file of its projects. A save that finds a file changed since
// then (another program, a second window, `git pull`) must neither overwrite nor delete it. A file whose signature
// has not moved since is that version without being read again: a save reads only what changed.
class DiskRecord
{
public:
    struct Seen
    {
        std::size_t hash = 0;
        std::optional<fileio::FileSignature> signature;
        std::optional<std::size_t> sameValueAs; // the hash of other bytes that hold the same values
    };

    static DiskRecord& instance()
    {
        static DiskRecord record;
        return record;
    }

    void remember(const std::string& path, std::size_t hash, std::optional<fileio::FileSignature> signature)
    {
        const std::lock_guard lock(m_mutex);
        m_seen[path] = Seen{hash, signature, std::nullopt};
    }
    void remember(const std::string& path, std::string_view bytes, std::optional<fileio::FileSignature> signature)
    {
        remember(path, hashOf(bytes), signature);
    }
    /// The file holds the values of the bytes of `hash`, in a layout of its own that a save leaves alone.
    void rememberSameValue(const std::string& path, std::size_t hash)
    {
        const std::lock_guard lock(m_mutex);
        if (const auto it = m_seen.find(path); it != m_seen.end()) it->second.sameValueAs = hash;
    }
    void forget(const std::string& path)
    {
        const std::lock_guard lock(m_mutex);
        m_seen.erase(path);
    }
    void forgetUnder(const std::string& folder)
    {
        const std::lock_guard lock(m_mutex);
        const std::string prefix = folder + "/";
        std::erase_if(m_seen, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    }
    /// Whether this process ever wrote or read the file (and has not deleted it since).
    bool knows(const std::string& path) const
    {
        const std::lock_guard lock(m_mutex);
        return m_seen.contains(path);
    }
    /// Whether the file is as this process last saw it; a file it never saw only when it does not exist.
    bool unchanged(const std::string& path, const std::optional<std::string>& bytes) const
    {
        return unchangedHash(path, bytes ? std::optional(hashOf(*bytes)) : std::nullopt);
    }
    bool unchangedHash(const std::string& path, std::optional<std::size_t> hash) const
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_seen.find(path);
        if (!hash) return it == m_seen.end();
        return it != m_seen.end() && it->second.hash == *hash;
    }
    /// What this process last saw of the file, when its signature vouches that it is still that version.
    std::optional<Seen> vouchedFor(const std::string& path, const std::optional<fileio::FileSignature>& current) const
    {
        if (!current) return std::nullopt;
        const std::lock_guard lock(m_mutex);
        const auto it = m_seen.find(path);
        if (it == m_seen.end() || !it->second.signature || !it->second.signature->isSettled() ||
            !it->second.signature->sameFileVersion(*current))
            return std::nullopt;
        return it->second;
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Seen> m_seen;
};

// The hash of the bytes a record was saved as, kept with the record: a collection that is the same value as at the
// last save (which its shared requests make cheap to tell) is not serialised again.
template <typename Source> class SavedForms
{
public:
    static SavedForms& instance()
    {
        static SavedForms forms;
        return forms;
    }
    std::optional<std::size_t> hashOf(const std::string& path, const Source& source) const
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_forms.find(path);
        if (it == m_forms.end() || !(it->second.first == source)) return std::nullopt;
        return it->second.second;
    }
    void remember(const std::string& path, Source source, std::size_t hash)
    {
        const std::lock_guard lock(m_mutex);
        m_forms.insert_or_assign(path, std::pair{std::move(source), hash});
    }
    void forgetUnder(const std::string& folder)
    {
        const std::lock_guard lock(m_mutex);
        const std::string prefix = folder + "/";
        std::erase_if(m_forms, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::pair<Source, std::size_t>> m_forms;
};

using SavedCollections = SavedForms<RequestCollection>;
using SavedHistories = SavedForms<SharedList<RequestHistoryEntry>>;

// Saves of one project, also by other processes, happen one at a time.
class ProjectLock
{
public:
    explicit ProjectLock(const ProjectPaths& paths) : m_lock(lockPath(paths))
    {
        // A holder that died is noticed by its process id. One killed while it was still writing that id leaves an
        // empty lock file: when it stays empty for a while, nobody is holding it.
        m_lock.setStaleLockTime(30'000);
        int emptyChecks = 0;
        for (int waited = 0; waited < kLockWaitMs; waited += kLockPollMs) {
            if (m_lock.tryLock(kLockPollMs)) return;
            // A folder where no lock can be made (read-only, full) takes no writes from anyone: what follows
            // reports the real problem, or only reads.
            if (m_lock.error() != QLockFile::LockFailedError) return;
            qint64 pid = 0;
            QString host, application;
            if (m_lock.getLockInfo(&pid, &host, &application)) emptyChecks = 0;
            else if (++emptyChecks >= 3) m_lock.removeStaleLockFile();
        }
        throw StorageError("Another program is saving this project (" + std::string(kLockFileName) +
                           " in .velmora); try again");
    }

private:
    // The lock file is read by the lock itself: one that a repository made a link, a pipe or a huge file would
    // hang or exhaust every command.
    static QString lockPath(const ProjectPaths& paths)
    {
        const std::string path = fileio::joinPath(paths.data, kLockFileName);
        struct stat status{};
        if (::lstat(path.c_str(), &status) == 0 &&
            (!S_ISREG(status.st_mode) || static_cast<std::uintmax_t>(status.st_size) > kMaxSmallFileBytes))
            throw StorageError(std::string("Could not lock the project: .velmora/") + kLockFileName +
                               (S_ISLNK(status.st_mode)   ? " is a link"
                                : S_ISREG(status.st_mode) ? " is larger than 16 MB"
                                                          : " is not a regular file") +
                               "; delete it and try again");
        return QString::fromStdString(path);
    }

    QLockFile m_lock;
};

void writeTracked(const std::string& path, const std::string& bytes, const std::string& shown)
{
    fileio::writeFileAtomically(path, bytes, shown);
    DiskRecord::instance().remember(path, bytes, std::nullopt); // read again by the next save: it is that new
}

void writeJson(const std::string& path, const Json& value, const std::string& shown)
{
    writeTracked(path, prettyJson(value), shown);
}

// Every folder Velmora reads or writes is a real folder of the project: a link (a repository can ship one) could
// point anywhere, and the next save would delete and write files there.
void requireOwnFolders(const ProjectPaths& paths)
{
    fileio::requireNotLink(paths.data, ".velmora");
    fileio::requireNotLink(paths.collections, "collections");
    fileio::requireNotLink(paths.environments, "environments");
    fileio::requireNotLink(paths.openApi, "openapi");
    fileio::requireNotLink(paths.historyDir, "history");
}

void ensureStructure(const ProjectPaths& paths)
{
    requireOwnFolders(paths);
    fileio::ensureFolder(paths.data, ".velmora");
    fileio::ensureFolder(paths.collections, "collections");
    fileio::ensureFolder(paths.environments, "environments");
    fileio::ensureFolder(paths.openApi, "openapi");
    fileio::ensureFolder(paths.historyDir, "history");
    // Only what is missing is made: whatever else is there is read, and refused by name when it is no file of ours.
    if (!fileio::exists(paths.settings)) writeJson(paths.settings, AppSettings{}.toJson(), "settings.json");
    for (const std::string name : kDefaultEnvironments) {
        const std::string fileName = name + std::string(kJsonExtension);
        const std::string path = fileio::joinPath(paths.environments, fileName);
        if (!fileio::exists(path)) writeJson(path, Json::object(), shownPath("environments", fileName));
    }
    if (!fileio::exists(paths.importedSpecs))
        writeJson(paths.importedSpecs, Json{{"specs", Json::array()}}, "openapi/imported_specs.json");
    if (!fileio::exists(paths.history)) writeJson(paths.history, Json::array(), "history/requests.json");
}

// Temporary files of writes that were killed before their rename hold whole copies of a file, tokens included.
void removeAbandonedTemporaryFiles(const ProjectPaths& paths)
{
    static const QRegularExpression temporaryName(QStringLiteral(R"(^.+\.json\.[A-Za-z0-9]{6}$)"));
    for (const std::string& folder : {paths.data, paths.collections, paths.environments, paths.openApi, paths.historyDir})
        for (const std::string& name : fileio::listFilesQuietly(folder))
            if (temporaryName.match(QString::fromStdString(name)).hasMatch())
                fileio::removeFile(fileio::joinPath(folder, name), name);
}

template <typename Record> void sortByName(std::vector<Record>& records)
{
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.name < b.name; });
}

// The byte length a file name made from a display name is cut to: every file system takes 255, and the cut leaves
// room for a "-2" of a clash.
constexpr std::size_t kMaxMadeNameBytes = 200;

std::string cutToLength(const std::string& fileName)
{
    if (fileName.size() <= kMaxMadeNameBytes) return fileName;
    std::size_t keep = kMaxMadeNameBytes - kJsonExtension.size();
    while (keep > 0 && (static_cast<unsigned char>(fileName[keep]) & 0xC0) == 0x80) --keep; // a whole character
    return fileName.substr(0, keep) + std::string(kJsonExtension);
}

bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos && name.ends_with(kJsonExtension) &&
           name.size() > kJsonExtension.size();
}

// Distinct file names for records stored one per file, in list order. `ownName` gives the name a record already
// has on disk, which it keeps exactly and before any other record may take it; every other name is made safe and
// moved aside on a clash, compared the way the folder's file system compares names.
template <typename Records, typename OwnName>
std::vector<std::string> assignFileNames(const Records& records, bool caseInsensitive, OwnName ownName)
{
    const auto key = [caseInsensitive](const std::string& name) { return caseInsensitive ? lowerCase(name) : name; };
    std::vector<std::optional<std::string>> owned;
    std::set<std::string> taken;
    for (const auto& record : records) {
        std::optional<std::string> name = ownName(record);
        if (name && !taken.insert(key(*name)).second) name.reset(); // two records cannot own one file
        owned.push_back(std::move(name));
    }
    std::vector<std::string> names;
    names.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (owned[i]) {
            names.push_back(*owned[i]);
            continue;
        }
        const auto& record = records[i];
        const std::string wanted = cutToLength(safeFileName(record.fileName, record.name));
        std::string name = wanted;
        const std::string stem = wanted.substr(0, wanted.size() - kJsonExtension.size());
        for (int suffix = 2; taken.contains(key(name)); ++suffix) name = stem + "-" + std::to_string(suffix) + std::string(kJsonExtension);
        taken.insert(key(name));
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> environmentFileNames(const SharedList<EnvironmentFile>& environments, bool caseInsensitive)
{
    // An environment's file name is its id: the file it was read from, or the one made for it when it was new.
    return assignFileNames(environments, caseInsensitive, [](const EnvironmentFile& environment) -> std::optional<std::string> {
        if (environment.fileName == environment.id + std::string(kJsonExtension) && isPlainFileName(environment.fileName))
            return environment.fileName;
        return std::nullopt;
    });
}

template <typename Collections> std::vector<std::string> collectionFileNames(const Collections& collections, bool caseInsensitive)
{
    return assignFileNames(collections, caseInsensitive, [](const RequestCollection&) { return std::optional<std::string>(); });
}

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
std::vector<LoadedFile> readFolder(const std::string& folder, const std::string& shownFolder, const fileio::ReadLimit& limit,
                                   const std::optional<std::string>& holding = {})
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
                holds[i] = fileio::fileHolds(fileio::joinPath(folder, names[i]), shownPath(shownFolder, names[i]), limit, *holding);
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
        files.push_back({fileName, readJsonRemembered(fileio::joinPath(folder, fileName), shownPath(shownFolder, fileName), limit)});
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
    for (const LoadedFile& file : readFolder(paths.environments, "environments", projectLimit(paths, kMaxSmallFileBytes))) {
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
    const std::vector<LoadedFile> files = readFolder(paths.collections, "collections", projectLimit(paths, kMaxCollectionBytes), holding);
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
    std::stable_sort(history.begin(), history.end(),
                     [](const RequestHistoryEntry& a, const RequestHistoryEntry& b) { return a.timestamp > b.timestamp; });
    return history;
}

// The names environments show that their file names cannot ("Acme Local" for acme-local.json) are kept in the
// settings: an environment's file holds its variables and nothing else, where any key would be a variable.
constexpr const char* kEnvironmentNamesKey = "environmentNames";

void nameEnvironments(std::vector<EnvironmentFile>& environments, const Json& settings)
{
    if (!settings.is_object() || !settings.contains(kEnvironmentNamesKey)) return;
    const Json* names = &settings[kEnvironmentNamesKey];
    if (!names->is_object()) return;
    for (EnvironmentFile& environment : environments)
        if (const auto it = names->find(environment.id); it != names->end() && it->is_string() && !it->get<std::string>().empty())
            environment.name = it->get<std::string>();
    sortByName(environments);
}

Json settingsFile(const ProjectWorkspace& workspace)
{
    Json json = workspace.settings.toJson();
    Json names = Json::object();
    for (const EnvironmentFile& environment : workspace.environments)
        if (environment.name != environment.id && !environment.name.empty()) names[environment.id] = environment.name;
    if (!names.empty()) json[kEnvironmentNamesKey] = std::move(names);
    return json;
}

ProjectWorkspace loadWorkspace(const std::string& projectPath, const ProjectPaths& paths)
{
    requireOwnFolders(paths);
    DiskRecord::instance().forgetUnder(paths.data);
    SavedCollections::instance().forgetUnder(paths.data);
    SavedHistories::instance().forgetUnder(paths.data);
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

void requireUtf8Path(const std::string& projectPath)
{
    // Such a name cannot be kept exactly as text: it would open another folder.
    if (!utf8::isValid(projectPath))
        throw StorageError("The folder " + toValidUtf8(projectPath) + " has a name that is not valid UTF-8");
}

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
    std::function<std::string()> make; // the bytes, made only when a save needs them
    std::optional<std::size_t> knownHash; // their hash, when the record is the same value as at an earlier save
    std::function<void(std::size_t hash)> saved; // keeps the record's saved form
    bool unchanged = false;  // the file already holds these bytes, or the same values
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
        if (!kept.contains(fileName)) stale.push_back({fileio::joinPath(folder, fileName), shownPath(shownFolder, fileName)});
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
    writes.push_back(PlannedWrite{.path = paths.currentSpec, .shown = "openapi/current_spec.json", .madeLarge = std::move(snapshot)});
    writes.back().unchanged = current == writes.back().bytes();

    const std::string shown = "openapi/imported_specs.json";
    const std::optional<std::string> bytes = fileio::readFileIfExists(paths.importedSpecs, shown, projectLimit(paths, kMaxSmallFileBytes));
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

// Readers change nothing, except to finish a save a crash interrupted: what it left is half of two versions.
void finishInterruptedSave(const ProjectPaths& paths)
{
    struct stat status{};
    if (::lstat(fileio::joinPath(paths.data, kJournalName).c_str(), &status) != 0) return;
    const ProjectLock lock(paths);
    recoverInterruptedSave(paths);
}

} // namespace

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
    const std::string stem = fileName.ends_with(kJsonExtension)
                                 ? fileName.substr(0, fileName.size() - kJsonExtension.size())
                                 : fileName;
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
        std::vector<EnvironmentFile> environments{readRecord(shown, [&] { return EnvironmentFile::fromJson(content, *chosen); })};
        nameEnvironments(environments, settings);
        workspace.environments = std::move(environments);
        secrets::fillIn(workspace);
    }
    return workspace;
}

void ProjectStorageService::recordHistoryNow(const std::string& projectPath, RequestHistoryEntry entry, std::size_t keep)
{
    requireUtf8Path(projectPath);
    const ProjectPaths paths(projectPath);
    if (!fileio::isFolder(paths.data)) throw StorageError("No Velmora project in " + projectPath);
    const ProjectLock lock(paths);
    requireOwnFolders(paths);
    recoverInterruptedSave(paths);
    // Read under the lock: what another program wrote before it is kept.
    std::vector<RequestHistoryEntry> history = fileio::exists(paths.history) ? loadHistory(paths) : std::vector<RequestHistoryEntry>{};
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
        const std::optional<std::size_t> known = SavedCollections::instance().hashOf(path, collection);
        auto source = std::make_shared<const RequestCollection>(std::move(collection));
        writes.push_back(PlannedWrite{.path = path,
                                      .shown = shownPath("collections", collectionFiles[i]),
                                      .make = [source] { return source->prettyText(); },
                                      .knownHash = known,
                                      .saved = [path, source](std::size_t hash) { SavedCollections::instance().remember(path, *source, hash); }});
    }
    const std::optional<std::size_t> knownHistory = SavedHistories::instance().hashOf(paths.history, workspace.history);
    writes.push_back(PlannedWrite{.path = paths.history,
                                  .shown = "history/requests.json",
                                  .make = [history = workspace.history] {
                                      Json entries = Json::array();
                                      for (const auto& entry : history) entries.push_back(entry.toJson());
                                      return prettyJson(entries);
                                  },
                                  .knownHash = knownHistory,
                                  .saved = [path = paths.history, history = workspace.history](std::size_t hash) {
                                      SavedHistories::instance().remember(path, history, hash);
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
            const std::optional<fileio::SignedBytes> current = fileio::readFileSigned(write.path, write.shown, projectLimit(paths, kMaxSnapshotBytes));
            const std::optional<std::size_t> currentHash = current ? std::optional(hashOf(current->bytes)) : std::nullopt;
            // A file that already holds these values is left as written: numbers beyond a double's precision, or
            // another program's layout, survive saves that do not change them.
            if (current && (*currentHash == write.hash() || sameJsonValue(current->bytes, write.bytes()))) {
                write.unchanged = true;
                record.remember(write.path, *currentHash, current->signature);
                if (*currentHash != write.hash()) record.rememberSameValue(write.path, write.hash());
                stage(write);
                continue;
            }
            if (current && !record.unchangedHash(write.path, currentHash) && record.unchangedHash(write.path, write.hash()))
                write.keepTheirs = true;
            else if (!record.unchangedHash(write.path, currentHash))
                throw ProjectChangedError(write.shown + " changed on disk since it was read");
            stage(write);
        }
    }
}

// The deletes a save plans go only where the file is as this process last saw it; one it never knew stays. Says
// whether any stayed.
bool settleDeletes(std::vector<PlannedDelete>& deletes, std::vector<PlannedDelete>& staleCollections, const ProjectPaths& paths)
{
    DiskRecord& record = DiskRecord::instance();
    for (auto* list : {&deletes, &staleCollections})
        for (PlannedDelete& stale : *list) {
            if (record.vouchedFor(stale.path, fileio::fileSignature(stale.path))) continue;
            const std::optional<std::string> current = fileio::readFileIfExists(stale.path, stale.shown, projectLimit(paths, kMaxCollectionBytes));
            if (record.unchanged(stale.path, current)) continue;
            if (!record.knows(stale.path)) {
                stale.keep = true;
                continue;
            }
            throw ProjectChangedError(stale.shown + " changed on disk since it was read");
        }
    const bool keptDeletes = std::any_of(deletes.begin(), deletes.end(), [](const PlannedDelete& stale) { return stale.keep; }) ||
                             std::any_of(staleCollections.begin(), staleCollections.end(),
                                         [](const PlannedDelete& stale) { return stale.keep; });
    std::erase_if(deletes, [](const PlannedDelete& stale) { return stale.keep; });
    std::erase_if(staleCollections, [](const PlannedDelete& stale) { return stale.keep; });
    deletes.insert(deletes.end(), staleCollections.begin(), staleCollections.end());
    return keptDeletes;
}

} // namespace

bool ProjectStorageService::saveWorkspaceNow(const ProjectWorkspace& workspace, const std::optional<ImportedDocument>& imported)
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
        snapshot = imported->snapshotText ? *imported->snapshotText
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
    const bool keptWrites = std::any_of(writes.begin(), writes.end(), [](const PlannedWrite& write) { return write.keepTheirs; });
    return keptWrites || keptDeletes;
}

QFuture<ProjectWorkspace> ProjectStorageService::openProject(std::string projectPath)
{
    return QtConcurrent::run(&m_worker, [projectPath = std::move(projectPath)] { return openProjectNow(projectPath); });
}

QFuture<void> ProjectStorageService::saveWorkspace(ProjectWorkspace workspace)
{
    return QtConcurrent::run(&m_worker, [workspace = std::move(workspace)] { saveWorkspaceNow(workspace); });
}

QFuture<bool> ProjectStorageService::saveWorkspaceAndReport(ProjectWorkspace workspace, std::optional<ImportedDocument> imported)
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
