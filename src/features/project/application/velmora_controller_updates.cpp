// The update flow: checking for a newer release, downloading it with visible progress, and restarting into it.
#include "features/project/application/velmora_controller.h"

#include "core/services/update/update_service.h"

#include <QPromise>

namespace velmora {

// Looks for a newer release, downloads it and restarts into it, reporting to the views by
// publishing changed copies of the state. A check stores what it finds in availableUpdate, and a
// download starts only when that is set. While isInstallingUpdate is set, a new check or a second
// download returns at once. Without an update service, checking, downloading and restarting do
// nothing.
QFuture<void> VelmoraController::checkForUpdates(bool userInitiated)
{
    if (!m_services.update || m_state.isInstallingUpdate) return QtFuture::makeReadyFuture();
    VelmoraState checking = m_state;
    checking.isCheckingForUpdates = true;
    checking.updateError.reset();
    if (userInitiated) checking.message = "Checking for updates...";
    publish(std::move(checking));
    return m_services.update->checkForUpdates()
        .then(this,
              [this, userInitiated](std::optional<AppUpdateInfo> info) {
                  // The state is copied afresh here, not reused from before the check: whatever
                  // was published while the check was out would otherwise be undone.
                  VelmoraState next = m_state;
                  next.isCheckingForUpdates = false;
                  next.updateProgress = 0.0;
                  next.updateReadyToRestart = false;
                  next.updateCurrentFile.reset();
                  if (!info) {
                      next.availableUpdate.reset();
                      next.dismissedUpdateVersion.reset();
                      if (userInitiated) next.message = "Velmora is up to date";
                  } else {
                      // A version the user postponed stays postponed: only the notice tells about it.
                      if (userInitiated) next.message = "Velmora " + info->version + " is available";
                      next.isInstallingUpdate = false;
                      next.updateError.reset();
                      next.availableUpdate = std::move(info);
                  }
                  publish(std::move(next));
              })
        .onFailed(this, [this, userInitiated](const std::exception& error) {
            VelmoraState next = m_state;
            next.isCheckingForUpdates = false;
            // A check the user did not ask for fails quietly: only the flag is cleared, and an
            // update found earlier stays on offer.
            if (userInitiated) {
                next.updateError = std::string("Could not check for updates: ") + error.what();
                next.message = "Could not check for updates";
            }
            publish(std::move(next));
        });
}

QFuture<void> VelmoraController::startUpdate()
{
    if (!m_services.update || !m_state.availableUpdate || m_state.isInstallingUpdate)
        return QtFuture::makeReadyFuture();
    VelmoraState installing = m_state;
    installing.isInstallingUpdate = true;
    installing.updateReadyToRestart = false;
    installing.updateProgress = 0.0;
    installing.updateCurrentFile = "";
    installing.updateError.reset();
    installing.message.reset();
    publish(std::move(installing));

    // The promise is shared because the finished handler below must complete it long after this
    // method has returned its future.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Replacing the watcher destroys the one of an earlier download, and its connections with it.
    m_updateWatcher = std::make_unique<QFutureWatcher<AppUpdateProgress>>();
    QFutureWatcher<AppUpdateProgress>* watcher = m_updateWatcher.get();
    // The range excludes its end: for begin 3 and end 5 the newest report is at index 4.
    connect(watcher, &QFutureWatcherBase::resultsReadyAt, this, [this, watcher](int begin, int end) {
        // Only the newest report matters to the banner; the ones before it would be redrawn for nothing.
        const AppUpdateProgress report = watcher->resultAt(end - 1);
        VelmoraState next = m_state;
        next.updateProgress = report.progress;
        next.updateCurrentFile = report.currentFile;
        publish(std::move(next));
        Q_UNUSED(begin);
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done] {
        VelmoraState next = m_state;
        next.isInstallingUpdate = false;
        try {
            watcher->future().waitForFinished(); // rethrows the download's failure
            next.updateReadyToRestart = true;
            next.updateProgress = 1.0;
            next.message = "Update downloaded. Restart Velmora to finish installing.";
        } catch (const std::exception& error) {
            next.updateError = std::string("Could not install update: ") + error.what();
            next.message = "Update failed";
        }
        publish(std::move(next));
        // Finished after a failed download too, once the state is published: callers learn of the
        // failure from updateError, not from the future.
        done->finish();
    });
    // Set only after both connections are made, so that no report and no finish can come before
    // someone listens.
    watcher->setFuture(m_services.update->startUpdate());
    return done->future();
}

QFuture<void> VelmoraController::restartToApplyUpdate()
{
    if (!m_services.update) return QtFuture::makeReadyFuture();
    // The failure is handled here, so the returned future completes normally and the reason stands
    // in updateError.
    return m_services.update->restartToApplyUpdate().onFailed(this, [this](const std::exception& error) {
        publish(m_state.copyWith({.updateError = std::string("Could not restart to apply update: ") + error.what()}));
    });
}

void VelmoraController::dismissUpdateNotice()
{
    VelmoraState next = m_state;
    // A required update cannot be postponed: its banner offers no "Later", and asking for it anyway changes nothing.
    if (next.availableUpdate && !next.availableUpdate->mandatory)
        next.dismissedUpdateVersion = next.availableUpdate->version;
    // An error or message goes whether or not a version was postponed.
    next.updateError.reset();
    next.message.reset();
    publish(std::move(next));
}

} // namespace velmora
