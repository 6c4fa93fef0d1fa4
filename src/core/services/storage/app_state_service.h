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
    /// `dataDirectory` is the per-user data folder; the list lives in its "velmora/app_state.json".
    explicit AppStateService(std::string dataDirectory = defaultDataDirectory());
    ~AppStateService();
    AppStateService(const AppStateService&) = delete;
    AppStateService& operator=(const AppStateService&) = delete;

    /// Reads the list, drops projects whose folder is gone, sorts newest first and writes the result back.
    QFuture<std::vector<RecentProject>> loadRecentProjects();
    /// Puts the project in front with the current time; at most 12 are kept.
    QFuture<std::vector<RecentProject>> saveRecentProject(std::string path);
    QFuture<std::vector<RecentProject>> removeRecentProject(std::string path);

    [[nodiscard]] std::string stateFilePath() const;
    static std::string defaultDataDirectory();

private:
    std::vector<RecentProject> loadNow() const;
    void writeRecentProjects(const std::vector<RecentProject>& projects) const;
    std::string stateFile() const;

    std::string m_dataDirectory;
    QThreadPool m_worker;
};

} // namespace velmora
