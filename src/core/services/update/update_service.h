// The updater as the controller sees it, so that the state and the controller do not depend on how updates
// are found, downloaded and applied.
#pragma once

#include "core/models/update_records.h"

#include <QFuture>

#include <optional>

namespace velmora {

class UpdateService
{
public:
    virtual ~UpdateService() = default;

    /// The newer release on offer, or nothing when the installation is current. Fails on any error.
    virtual QFuture<std::optional<AppUpdateInfo>> checkForUpdates() = 0;

    /// Reports progress as results of the future, in order; finishes when every file is staged. Fails on any error.
    virtual QFuture<AppUpdateProgress> startUpdate() = 0;

    /// Restarts the application into the staged files. Fails when the platform refuses.
    virtual QFuture<void> restartToApplyUpdate() = 0;
};

} // namespace velmora
