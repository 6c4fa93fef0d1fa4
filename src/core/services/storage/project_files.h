// The layout of a project's `.velmora` folder as the storage service keeps it: where each file lives, the limits
// of what is read, the save lock, and the names of the files records are stored in. Used by the storage service only.
#pragma once

#include "core/errors.h"
#include "core/models/workspace_records.h"
#include "core/services/storage/file_io.h"
#include "core/services/storage/project_storage_service.h"
#include "core/utilities/velmora_utils.h"

#include <QLockFile>
#include <QString>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::projectfiles {

inline constexpr std::string_view kJsonExtension = ".json";
inline constexpr const char* kLockFileName = ".lock";
inline constexpr const char* kPendingDeletesName = ".pending_deletes.json"; // written by earlier versions
inline constexpr const char* kJournalName = ".save_journal.json";
// The pretty snapshot of the largest document read is larger than the document itself.
inline constexpr std::uintmax_t kMaxSnapshotBytes = 1024ULL * 1024 * 1024;
// What each kind of project file may weigh when it is read; a repository can make any file anything.
inline constexpr std::uintmax_t kMaxCollectionBytes = 64ULL * 1024 * 1024;
inline constexpr std::uintmax_t kMaxSmallFileBytes =
    16ULL * 1024 * 1024; // settings, an environment, the history, a lock
inline constexpr int kLockWaitMs = 10'000;
inline constexpr int kLockPollMs = 500;
inline constexpr std::array kDefaultEnvironments{"local", "staging", "production"};
inline constexpr std::array kWellKnownSpecNames{"openapi.yaml", "openapi.yml", "openapi.json",
                                                "swagger.yaml", "swagger.yml", "swagger.json"};

// The names environments show that their file names cannot ("Acme Local" for acme-local.json) are kept in the
// settings: an environment's file holds its variables and nothing else, where any key would be a variable.
inline constexpr const char* kEnvironmentNamesKey = "environmentNames";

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

fileio::JournalRules journalRules();
/// Finishes a save a crash interrupted; a journal that came with the folder is set aside, not applied.
void recoverInterruptedSave(const ProjectPaths& paths);
fileio::ReadLimit projectLimit(const ProjectPaths& paths, std::uintmax_t maxBytes);
std::string freshId();
std::string shownPath(const std::string& folder, const std::string& name);
/// Writes the file in place of the old one, and remembers it as this process's version.
void writeTracked(const std::string& path, const std::string& bytes, const std::string& shown);
void writeJson(const std::string& path, const Json& value, const std::string& shown);
/// Refuses a project whose folders are links: one could point anywhere, and a save would write there.
void requireOwnFolders(const ProjectPaths& paths);
/// Makes the folders and files a project starts with, where they are missing.
void ensureStructure(const ProjectPaths& paths);
void removeAbandonedTemporaryFiles(const ProjectPaths& paths);
void requireUtf8Path(const std::string& projectPath);
/// The settings file: the settings, and the names environments show that their file names cannot.
Json settingsFile(const ProjectWorkspace& workspace);
std::vector<RequestHistoryEntry> loadHistory(const ProjectPaths& paths);

// Record errors get the file's name in front, as parse errors already have.
template <typename Read> auto readRecord(const std::string& shown, Read read)
{
    try {
        return read();
    } catch (const FormatError& error) {
        throw FormatError(shown + ": " + error.message());
    }
}

// Saves of one project, also by other processes, happen one at a time.
class ProjectLock
{
public:
    explicit ProjectLock(const ProjectPaths& paths);

private:
    // The lock file is read by the lock itself: one that a repository made a link, a pipe or a huge file would
    // hang or exhaust every command.
    static QString lockPath(const ProjectPaths& paths);

    QLockFile m_lock;
};

template <typename Record> void sortByName(std::vector<Record>& records)
{
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.name < b.name; });
}

// The byte length a file name made from a display name is cut to: every file system takes 255, and the cut leaves
// room for a "-2" of a clash.
constexpr std::size_t kMaxMadeNameBytes = 200;

std::string cutToLength(const std::string& fileName);
bool isPlainFileName(std::string_view name);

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
        for (int suffix = 2; taken.contains(key(name)); ++suffix)
            name = stem + "-" + std::to_string(suffix) + std::string(kJsonExtension);
        taken.insert(key(name));
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> environmentFileNames(const SharedList<EnvironmentFile>& environments, bool caseInsensitive);

template <typename Collections>
std::vector<std::string> collectionFileNames(const Collections& collections, bool caseInsensitive)
{
    return assignFileNames(collections, caseInsensitive,
                           [](const RequestCollection&) { return std::optional<std::string>(); });
}

} // namespace velmora::projectfiles
