// What crosses the update service's interface: the release on offer and the progress of its download.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct AppUpdateChange
{
    std::string message;
    std::optional<std::string> type;

    friend bool operator==(const AppUpdateChange&, const AppUpdateChange&) = default;
};

struct AppUpdateInfo
{
    std::string version;
    bool mandatory = false;
    std::vector<AppUpdateChange> changes;
    std::int64_t downloadSizeBytes = 0; // bytes of the release files that differ from the installation

    friend bool operator==(const AppUpdateInfo&, const AppUpdateInfo&) = default;
};

struct AppUpdateProgress
{
    double progress = 0.0;   // fraction of the download done, 0 to 1
    std::string currentFile; // relative path of the file last reported, or empty

    friend bool operator==(const AppUpdateProgress&, const AppUpdateProgress&) = default;
};

} // namespace velmora
