// What belongs to the user across projects, kept in small JSON files outside every project: the recently opened
// projects, and the global variables.
#pragma once

#include "core/models/workspace_records.h"

#include <QFuture>
#include <QThreadPool>

#include <optional>
#include <string>
#include <vector>

namespace velmora {

class AppStateService
{
public:
    /// The list lives in "app_state.json" of the per-user folder (userfiles::folder()).
    AppStateService();
    ~AppStateService();
    AppStateService(const AppStateService&) = delete;
    AppStateService& operator=(const AppStateService&) = delete;

    /// Reads the list, drops projects whose folder is gone, sorts newest first and writes the result back.
    QFuture<std::vector<RecentProject>> loadRecentProjects();
    /// Puts the project in front with the current time; at most 12 are kept.
    QFuture<std::vector<RecentProject>> saveRecentProject(std::string path);
    QFuture<std::vector<RecentProject>> removeRecentProject(std::string path);

    /// What a start reads at once: the recent projects as loadRecentProjects() gives them, and the user's global
    /// variables, the lowest scope of every project ("globals.json" of the per-user folder), a name and its value
    /// each. Globals that cannot be read are none, and why is told: the list of projects still comes.
    struct UserState
    {
        std::vector<RecentProject> recentProjects;
        JsonValue globals = JsonValue::emptyObject();
        std::optional<std::string> globalsProblem;
    };
    QFuture<UserState> loadUserState();
    QFuture<void> saveGlobals(JsonValue globals);

    [[nodiscard]] std::string stateFilePath() const;
    [[nodiscard]] std::string globalsFilePath() const;

private:
    std::vector<RecentProject> loadNow() const;
    JsonValue loadGlobalsNow() const;
    void writeRecentProjects(const std::vector<RecentProject>& projects) const;
    std::string stateFile() const;

    QThreadPool m_worker;
};

} // namespace velmora
