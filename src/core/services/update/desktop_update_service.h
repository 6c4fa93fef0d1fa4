// The self-updater: reads the maker's update feed, compares the newest release's hash list with the files of the
// installation, downloads and verifies the files that differ into the installation's "update" folder, and hands
// over to a small helper that applies them once this process has ended.
#pragma once

#include "core/services/update/update_files.h"
#include "core/services/update/update_service.h"

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

/// The platform key of this build in the update feed.
std::string_view buildPlatform();

struct DesktopUpdateOptions
{
    std::string feedUrl;            // empty: the build's feed
    std::string installationFolder; // empty: the folder of the running program
    std::optional<std::string> runningBuildNumber = defaultBuildNumber();
    std::string platform = std::string(buildPlatform());
    std::string helperPath;                        // empty: velmora-update-helper beside the running program
    std::function<void()> quitApplication;         // empty: QCoreApplication::quit
    int maxConcurrentDownloads = 8;                // a release of thousands of files must not open thousands of sockets
    std::chrono::milliseconds listTimeout{60'000}; // the feed and a hash list, each in all
    std::int64_t minimumBytesPerSecond = 16 * 1024; // a file's deadline: the list's, plus its length at this rate

    static std::optional<std::string> defaultBuildNumber();
};

class DesktopUpdateService final : public UpdateService
{
public:
    explicit DesktopUpdateService(DesktopUpdateOptions options = {});
    ~DesktopUpdateService() override;

    QFuture<std::optional<AppUpdateInfo>> checkForUpdates() override;
    QFuture<AppUpdateProgress> startUpdate() override;
    QFuture<void> restartToApplyUpdate() override;

private:
    struct Release
    {
        std::string baseUrl;
        std::vector<update::HashedFile> downloads;
    };

    std::optional<AppUpdateInfo> check();
    void download(const Release& release, QPromise<AppUpdateProgress>& promise);

    DesktopUpdateOptions m_options;
    std::mutex m_mutex;
    std::optional<Release> m_release; // found by the last successful check
    std::atomic_bool m_stopping{false};
    QThreadPool m_work;      // checks and the update that waits for its downloads
    QThreadPool m_downloads; // the downloads themselves
};

} // namespace velmora
