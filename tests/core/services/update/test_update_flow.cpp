// The controller's update flow over an update service the test drives: the silent check at start-up, checks the
// user asks for, postponed versions, the download with its progress, and failures at each step.
#include "core/errors.h"
#include "core/services/update/update_service.h"
#include "features/project/application/velmora_controller.h"
#include "tests/support/await.h"
#include "tests/support/test_printers.h"
#include "tests/support/test_services.h"

#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// Answers checks as told and hands each download to the test, which reports progress and ends it.
class ScriptedUpdates final : public UpdateService
{
public:
    // A set checkFailure wins over found, so a test that wants an offer after a failed check has
    // to clear it. The count rises before the branch, so a failed check is counted as well, which
    // start() relies on when it waits for the first one.
    QFuture<std::optional<AppUpdateInfo>> checkForUpdates() override
    {
        ++checks;
        if (checkFailure) return QtFuture::makeExceptionalFuture<std::optional<AppUpdateInfo>>(Error(*checkFailure));
        return QtFuture::makeReadyFuture(found);
    }
    // Unlike the two other calls, this one returns a future that stays pending until the test
    // calls finish() on the promise, so the state in the middle of a download can be examined at
    // leisure.
    QFuture<AppUpdateProgress> startUpdate() override
    {
        // Each call replaces the promise, so a test always holds the one of the latest download.
        // QPromise cannot be copied; behind a shared pointer it does not stop init() from
        // assigning the whole object.
        download = std::make_shared<QPromise<AppUpdateProgress>>();
        download->start();
        return download->future();
    }
    QFuture<void> restartToApplyUpdate() override
    {
        ++restarts;
        if (restartFailure) return QtFuture::makeExceptionalFuture(Error(*restartFailure));
        return QtFuture::makeReadyFuture();
    }

    // Empty means the service has no newer version to offer.
    std::optional<AppUpdateInfo> found;
    std::optional<std::string> checkFailure;
    std::optional<std::string> restartFailure;
    // Stays null until the controller asks for a download, which is how downloadFailure() proves
    // that none was requested.
    std::shared_ptr<QPromise<AppUpdateProgress>> download;
    int checks = 0;
    int restarts = 0;
};

// Two calls with the same arguments give equal values, so an expected offer can be built afresh
// and compared as a whole. The size is 5 * 1024 * 1024 bytes.
AppUpdateInfo version(const std::string& text, bool mandatory = false)
{
    return AppUpdateInfo{
        .version = text, .mandatory = mandatory, .changes = {{"Faster", "fix"}}, .downloadSizeBytes = 5'242'880};
}

} // namespace

class TestUpdateFlow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void checkAtStartUpIsSilent();
    void checksTheUserAsksFor_data();
    void checksTheUserAsksFor();
    void postponedVersionStaysHidden();
    void downloadWithProgress();
    void downloadFailure();
    void restartFailure();

private:
    VelmoraController& controller() { return *m_controller; }
    const VelmoraState& state() { return m_controller->state(); }
    // Builds a controller over the current script and returns once its start-up check has ended.
    // The count must be zero beforehand, as the wait below looks for exactly one check. Whatever
    // that first check should answer has to be set before the call.
    void start()
    {
        m_controller = std::make_unique<VelmoraController>(m_services->services(&m_updates), FolderPicker{});
        awaitOnLoop(m_controller->initialized());
        // The start-up check is waited for separately from initialized(). The count alone would
        // not do: it rises when the check begins, while the flag tells that its outcome has
        // reached the state.
        QTRY_VERIFY(m_updates.checks == 1 && !state().isCheckingForUpdates);
    }

    // Members are destroyed in reverse order, so the controller goes first, before the services,
    // the directory and the scripted service it was built from.
    ScriptedUpdates m_updates;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<VelmoraController> m_controller;
};

// Runs before every test function and every data row, so counts, answers and stored data do not
// carry over from one to the next.
void TestUpdateFlow::init()
{
    m_updates = ScriptedUpdates();
    m_data = std::make_unique<QTemporaryDir>();
    m_services = std::make_unique<TestServices>(m_data->path());
}

// Ends the controller while the services it was built with still exist; those stay until the next
// init() replaces them.
void TestUpdateFlow::cleanup()
{
    m_controller.reset();
}

void TestUpdateFlow::checkAtStartUpIsSilent()
{
    m_updates.checkFailure = "no network";
    start();
    QVERIFY(!state().message && !state().updateError && !state().availableUpdate);

    // Assigning a fresh script clears the failure, which would otherwise hide the offer, and sets
    // the count back to zero for the second start(). The object keeps its address, so the pointer
    // given to the first controller stays valid.
    m_updates = ScriptedUpdates();
    m_updates.found = version("2.0");
    start();
    QCOMPARE(state().availableUpdate, std::optional(version("2.0")));
    QVERIFY(!state().message); // the banner tells, not the notice
}

// The first two columns are what the service answers, the last two what the state must hold
// afterwards.
void TestUpdateFlow::checksTheUserAsksFor_data()
{
    QTest::addColumn<std::optional<AppUpdateInfo>>("found");
    QTest::addColumn<std::optional<std::string>>("failure");
    QTest::addColumn<std::optional<std::string>>("message");
    QTest::addColumn<std::optional<std::string>>("updateError");
    QTest::newRow("up to date") << std::optional<AppUpdateInfo>() << std::optional<std::string>()
                                << std::optional<std::string>("Velmora is up to date") << std::optional<std::string>();
    QTest::newRow("an update") << std::optional(version("2.1")) << std::optional<std::string>()
                               << std::optional<std::string>("Velmora 2.1 is available")
                               << std::optional<std::string>();
    // The failure text goes to updateError behind a prefix, while the message keeps only the short
    // sentence.
    QTest::newRow("no network") << std::optional<AppUpdateInfo>()
                                << std::optional<std::string>("Could not fetch the update feed: timeout")
                                << std::optional<std::string>("Could not check for updates")
                                << std::optional<std::string>(
                                       "Could not check for updates: Could not fetch the update feed: timeout");
}

void TestUpdateFlow::checksTheUserAsksFor()
{
    QFETCH(std::optional<AppUpdateInfo>, found);
    QFETCH(std::optional<std::string>, failure);
    QFETCH(std::optional<std::string>, message);
    QFETCH(std::optional<std::string>, updateError);
    // The script is still empty here, so the start-up check finds nothing and leaves no trace. The
    // answers are set only afterwards, so what is compared below comes from the check the user
    // asks for.
    start();
    m_updates.found = found;
    m_updates.checkFailure = failure;
    const QFuture<void> checked = controller().checkForUpdates(true);
    // The service answers with a finished future, so the check may be over by the time the call
    // returns. Either the flag is up or the future is done.
    QVERIFY(state().isCheckingForUpdates || checked.isFinished());
    awaitOnLoop(checked);
    QVERIFY(!state().isCheckingForUpdates);
    QCOMPARE(state().message, message);
    QCOMPARE(state().updateError, updateError);
    QCOMPARE(state().availableUpdate, found);

    // "Later" clears the failure and the notice.
    controller().dismissUpdateNotice();
    QVERIFY(!state().updateError && !state().message);
}

void TestUpdateFlow::postponedVersionStaysHidden()
{
    m_updates.found = version("2.0");
    start();
    controller().dismissUpdateNotice();
    QCOMPARE(state().dismissedUpdateVersion, std::optional<std::string>("2.0"));
    awaitOnLoop(controller().checkForUpdates(true));
    QCOMPARE(state().dismissedUpdateVersion, std::optional<std::string>("2.0")); // the same version stays postponed
    // Postponing does not silence a check the user asks for: the message still names 2.0.
    QCOMPARE(state().message, std::optional<std::string>("Velmora 2.0 is available"));
    m_updates.found = version("2.1");
    awaitOnLoop(controller().checkForUpdates(false));
    QCOMPARE(state().availableUpdate->version, std::string("2.1")); // differs from the postponed one: shown again
    m_updates.found.reset();
    // A check that finds nothing also forgets the postponed version, here 2.0.
    awaitOnLoop(controller().checkForUpdates(false));
    QVERIFY(!state().dismissedUpdateVersion && !state().availableUpdate);

    m_updates.found = version("3.0", true);
    awaitOnLoop(controller().checkForUpdates(false));
    controller().dismissUpdateNotice();
    // The postponed version was verified as empty just above, so an empty value here shows that
    // dismissing 3.0 recorded nothing.
    QVERIFY(!state().dismissedUpdateVersion); // a required update is never postponed
}

void TestUpdateFlow::downloadWithProgress()
{
    m_updates.found = version("2.0");
    start();
    const QFuture<void> installing = controller().startUpdate();
    // Checked without running the event loop: startUpdate() has to set these fields before it
    // returns.
    QVERIFY(state().isInstallingUpdate);
    QCOMPARE(state().updateCurrentFile, std::optional<std::string>(""));
    QCOMPARE(state().updateProgress, 0.0);

    // Checks asked for during a download do nothing.
    const int checks = m_updates.checks;
    awaitOnLoop(controller().checkForUpdates(true));
    // The awaited check ended, yet the service was not asked: the count is the same as before.
    QCOMPARE(m_updates.checks, checks);
    // Awaiting this ends although the first download is still pending, so the refused call returns
    // a future of its own. Had it reached the service, the promise used below would belong to
    // another download.
    awaitOnLoop(controller().startUpdate()); // nor does a second download
    QVERIFY(state().isInstallingUpdate);

    m_updates.download->addResult(AppUpdateProgress{0.42, "data/app.so"});
    // The report arrives through the event loop, hence the retrying comparison. The file name is
    // then compared at once, as it comes with the same report.
    QTRY_COMPARE(state().updateProgress, 0.42);
    QCOMPARE(state().updateCurrentFile, std::optional<std::string>("data/app.so"));
    m_updates.download->finish();
    awaitOnLoop(installing);
    QVERIFY(!state().isInstallingUpdate && state().updateReadyToRestart);
    // The last report said 0.42, so the 1.0 is set by the controller on completion and not taken
    // from the service.
    QCOMPARE(state().updateProgress, 1.0);
    QCOMPARE(state().message, std::optional<std::string>("Update downloaded. Restart Velmora to finish installing."));

    // The scripted restart only counts the call, so the test runs on in the same process.
    awaitOnLoop(controller().restartToApplyUpdate());
    QCOMPARE(m_updates.restarts, 1);
    // A check that finds an update again offers "Update Now" instead of "Restart Now".
    awaitOnLoop(controller().checkForUpdates(false));
    QVERIFY(!state().updateReadyToRestart);
}

void TestUpdateFlow::downloadFailure()
{
    start();
    awaitOnLoop(controller().startUpdate()); // nothing on offer: nothing happens
    QVERIFY(!state().isInstallingUpdate && !m_updates.download);

    m_updates.found = version("2.0");
    awaitOnLoop(controller().checkForUpdates(false));
    const QFuture<void> installing = controller().startUpdate();
    // The exception is stored first; finish() then ends the future, without which the wait below
    // would not be over.
    m_updates.download->setException(Error("Failed to download file: http://127.0.0.1/r2/velmora"));
    m_updates.download->finish();
    awaitOnLoop(installing);
    QVERIFY(!state().isInstallingUpdate && !state().updateReadyToRestart);
    QCOMPARE(
        state().updateError,
        std::optional<std::string>("Could not install update: Failed to download file: http://127.0.0.1/r2/velmora"));
    QCOMPARE(state().message, std::optional<std::string>("Update failed"));
    QVERIFY(state().availableUpdate); // "Update Now" retries
}

void TestUpdateFlow::restartFailure()
{
    m_updates.found = version("2.0");
    start();
    m_updates.restartFailure = "No downloaded update to apply";
    const VelmoraState before = state();
    // No download took place, yet the service's own failure text comes back, so the controller
    // passes the request on and leaves the refusal to the service.
    awaitOnLoop(controller().restartToApplyUpdate());
    QCOMPARE(state().updateError,
             std::optional<std::string>("Could not restart to apply update: No downloaded update to apply"));
    // A failed restart speaks through updateError alone; the message stays what it was in the copy
    // taken before the call.
    QCOMPARE(state().message, before.message);
}

QTEST_GUILESS_MAIN(TestUpdateFlow)
#include "test_update_flow.moc"
