// Reading and writing the recent-projects file.
#include "core/services/storage/app_state_service.h"

#include "core/errors.h"
#include "core/services/storage/file_io.h"
#include "core/services/storage/user_files.h"
#include "core/utilities/velmora_utils.h"

#include <QtConcurrent>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmora {
namespace {

// Keeps the recent projects and the global variables in two JSON files of the per-user folder. The
// public loads and saves run as tasks on a pool of one thread and hand back futures, so a task
// that reads, changes and rewrites a file is not interleaved with another of the same service.
// Changes to the project list start from loadNow, which itself writes its tidied list back. The
// globals have a file of their own, and a missing one simply means no variables.
constexpr std::size_t kMaxRecentProjects = 12;
constexpr const char* kShownName = "app_state.json";
constexpr const char* kGlobalsName = "globals.json";
constexpr std::uintmax_t kMaxStateBytes = 16 * 1024 * 1024;

} // namespace

AppStateService::AppStateService()
{
    // One thread makes the tasks run one after another, so a save started after another sees what
    // the first one wrote. With more threads, two saves could read the same list and one project
    // would be lost.
    m_worker.setMaxThreadCount(1);
}

AppStateService::~AppStateService()
{
    // Tasks hold a pointer to this object, so it must outlive them; this also lets saves already
    // started finish.
    m_worker.waitForDone();
}

std::string AppStateService::stateFilePath() const
{
    return fileio::joinPath(userfiles::folder(), "app_state.json");
}

// Has side effects despite being const: it makes the folder, and a file with an empty list if
// there is none, so that loadNow has something to read on a first start.
std::string AppStateService::stateFile() const
{
    fileio::ensureFolder(userfiles::folder(), "velmora");
    const std::string file = stateFilePath();
    if (!fileio::isFile(file))
        fileio::writeFileAtomically(file, prettyJson(Json{{"recentProjects", Json::array()}}), kShownName);
    return file;
}

// Replaces the whole file with this one list; any other member the file held is not kept.
void AppStateService::writeRecentProjects(const std::vector<RecentProject>& projects) const
{
    Json list = Json::array();
    for (const auto& project : projects) list.push_back(project.toJson());
    fileio::writeFileAtomically(stateFile(), prettyJson(Json{{"recentProjects", std::move(list)}}), kShownName);
}

// The checks throw before anything is written, so a malformed file stays on disk as it was. A
// single bad entry fails the whole list.
std::vector<RecentProject> AppStateService::loadNow() const
{
    const Json file = fileio::readJsonFile(
        stateFile(), kShownName, fileio::ReadLimit{.maxBytes = kMaxStateBytes, .within = userfiles::folder()});
    if (!file.is_object()) throw FormatError(std::string(kShownName) + ": the file must hold an object");
    std::vector<RecentProject> projects;
    // A missing or null list counts as empty; any other value that is not an array is an error.
    if (const auto it = file.find("recentProjects"); it != file.end() && !it->is_null()) {
        if (!it->is_array()) throw FormatError(std::string(kShownName) + ": \"recentProjects\" must be an array");
        for (const Json& entry : *it) {
            // The lambda is called at once, so the project can be set from inside a try block, and
            // an entry's error gains the file's name.
            RecentProject project = [&] {
                try {
                    return RecentProject::fromJson(entry);
                } catch (const FormatError& error) {
                    throw FormatError(std::string(kShownName) + ": " + error.message());
                }
            }();
            // A project whose folder is not there right now leaves the list for good, because the
            // result is written back below.
            if (fileio::isFolder(project.path)) projects.push_back(std::move(project));
        }
    }
    // Equal times keep their order in the file, so a project that saveRecentProject put in front
    // stays there.
    std::stable_sort(projects.begin(), projects.end(),
                     [](const RecentProject& a, const RecentProject& b) { return a.lastOpenedAt > b.lastOpenedAt; });
    writeRecentProjects(projects);
    return projects;
}

QFuture<std::vector<RecentProject>> AppStateService::loadRecentProjects()
{
    return QtConcurrent::run(&m_worker, [this] { return loadNow(); });
}

QFuture<std::vector<RecentProject>> AppStateService::saveRecentProject(std::string path)
{
    // The path is moved into the task because the task runs after this call has returned.
    return QtConcurrent::run(&m_worker, [this, path = std::move(path)] {
        const std::vector<RecentProject> current = loadNow();
        std::vector<RecentProject> projects{
            RecentProject{.path = path, .name = projectNameOf(path), .lastOpenedAt = localTimestamp()}};
        // Leaving out the same path moves a reopened project to the front instead of listing it
        // twice. The new entry counts towards the limit, so at most 11 others follow; as loadNow
        // sorts newest first, the oldest drop out.
        for (const auto& project : current)
            if (project.path != path && projects.size() < kMaxRecentProjects) projects.push_back(project);
        writeRecentProjects(projects);
        return projects;
    });
}

QFuture<std::vector<RecentProject>> AppStateService::removeRecentProject(std::string path)
{
    return QtConcurrent::run(&m_worker, [this, path = std::move(path)] {
        std::vector<RecentProject> projects = loadNow();
        std::erase_if(projects, [&](const RecentProject& project) { return project.path == path; });
        writeRecentProjects(projects);
        return projects;
    });
}

std::string AppStateService::globalsFilePath() const
{
    return fileio::joinPath(userfiles::folder(), kGlobalsName);
}

JsonValue AppStateService::loadGlobalsNow() const
{
    const std::optional<std::string> text = fileio::readFileIfExists(
        globalsFilePath(), kGlobalsName, fileio::ReadLimit{.maxBytes = kMaxStateBytes, .within = userfiles::folder()});
    if (!text) return JsonValue::emptyObject();
    Json file = fileio::parseJsonFile(*text, kGlobalsName);
    // The check for "values" comes first because indexing an absent member of a non-const Json
    // would insert a null. A file without it is accepted and gives no variables.
    if (!file.is_object() || (file.contains("values") && !file["values"].is_object()))
        throw FormatError(std::string(kGlobalsName) + ": the file must hold an object of \"values\"");
    return file.contains("values") ? JsonValue(std::move(file["values"])) : JsonValue::emptyObject();
}

QFuture<AppStateService::UserState> AppStateService::loadUserState()
{
    // One task for both: a start reads them together, and a window closed at once leaves no second read pending.
    return QtConcurrent::run(&m_worker, [this] {
        // Stands outside the try on purpose of the result: a failure here fails the whole task,
        // while one in the globals is only noted in globalsProblem and leaves them empty.
        UserState state{.recentProjects = loadNow()};
        try {
            state.globals = loadGlobalsNow();
        } catch (const std::exception& error) {
            state.globalsProblem = error.what();
        }
        return state;
    });
}

QFuture<void> AppStateService::saveGlobals(JsonValue globals)
{
    return QtConcurrent::run(&m_worker, [this, globals = std::move(globals)] {
        // Saving globals does not go through stateFile, so the folder has to be ensured here too.
        fileio::ensureFolder(userfiles::folder(), "velmora");
        fileio::writeFileAtomically(globalsFilePath(), prettyJson(Json{{"values", globals.get()}}), kGlobalsName);
    });
}

} // namespace velmora
