// The per-user list of recently opened projects, kept in one small JSON file outside every project.
#pragma once

#include "core/models/workspace_records.h"

#include <QFuture>
#include <QThreadPool>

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

    [[nodiscard]] std::string stateFilePath() const;

private:
    std::vector<RecentProject> loadNow() const;
    void writeRecentProjects(const std::vector<RecentProject>& projects) const;
    std::string stateFile() const;

    QThreadPool m_worker;
};

} // namespace velmora
