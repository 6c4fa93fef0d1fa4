// The updater against a feed on 127.0.0.1: choosing the release, comparing hash lists with a real installation
// folder, verified downloads into the staging folder, hostile paths, and applying what was staged.
#include "core/errors.h"
#include "core/services/storage/file_io.h"
#include "core/services/update/desktop_update_service.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/await.h"
#include "tests/support/checks.h"
#include "tests/support/file_helpers.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_printers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <set>

using namespace velmora;
using namespace velmora::test;

// Needed for the "hashPaths" column of the check rows, whose values QTest stores by meta type.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// The 64-byte digest as Base64 text, 88 characters long. Hash lists are built with it, so it has
// to give the same form as the updater's own hash or every file would count as different.
std::string hashOf(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Blake2b_512)
        .toBase64()
        .toStdString();
}

// A complete, valid release; the rows for malformed feeds remove or mistype one key of it at a
// time. The second change has a null type on purpose: that is allowed and arrives as no type. The
// default platform is the one service() asks for.
Json release(const std::string& version, int shortVersion, const std::string& url,
             const std::string& platform = "linux")
{
    return Json{{"version", version},
                {"shortVersion", shortVersion},
                {"changes", Json::array({Json{{"type", "fix"}, {"message", "Faster"}},
                                         Json{{"type", nullptr}, {"message", "Other"}}})},
                {"date", "2026-12-01"},
                {"mandatory", false},
                {"url", url},
                {"platform", platform}};
}

Json feedOf(Json items)
{
    return Json{{"appName", "Velmora"}, {"description", "releases"}, {"items", std::move(items)}};
}

// What the feed server hands out; tests change it before they start the service.
struct FeedServer
{
    // The handlers are registered before the server starts and read the members at request time,
    // so a test can still change what is served after construction.
    FeedServer()
    {
        // Many more workers than any test's download limit, so a low count of parallel requests
        // comes from the updater and not from the server. The server takes ownership of the queue.
        server.server().new_task_queue = [] { return new httplib::ThreadPool(32); };
        server.server().Get("/feed.json", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(feed, "application/json");
        });
        // A feed that sends a byte now and then, for as long as it is let.
        server.server().Get("/drip.json", [this](const httplib::Request&, httplib::Response& response) {
            // Counted once per request, not per byte, so a test can wait until its check has
            // really reached the server.
            ++dripsStarted;
            response.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // One space every 100 ms keeps the connection busy, so only a limit on the whole
                // transfer can end it. Returning false stops the response, either because the test
                // asked for it or because the client is gone.
                return !stopDripping && sink.write(" ", 1);
            });
        });
        // Everything after "/r2/" is the key into the file map: "/r2/data/app.so" looks up
        // "data/app.so". The hash list goes through the same route.
        server.server().Get(R"(/r2/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string path = request.matches[1];
            const int now = ++inFlight;
            int seen = mostInFlight.load();
            // Raises the maximum without a lock. A failed exchange reloads "seen": with now 3 and
            // seen 2, if another request has just stored 4, seen becomes 4 and the loop ends
            // without lowering it.
            while (now > seen && !mostInFlight.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30)); // long enough for downloads to overlap
            // Lowered before the reply is sent, so the count covers the time in the handler, not
            // the transfer.
            --inFlight;
            if (path == "hashes.json" && hashesStatus != 200) {
                response.status = hashesStatus;
                return;
            }
            const auto file = files.find(path);
            if (file == files.end()) {
                response.status = 404;
                return;
            }
            // Sent in chunks, so the response has no Content-Length and the client learns the size
            // only at the end.
            if (unannounced.contains(path)) {
                // Copied into the provider, which runs after this handler has returned.
                const std::string body = file->second;
                response.set_chunked_content_provider("application/octet-stream",
                                                      [body](std::size_t, httplib::DataSink& sink) {
                                                          sink.write(body.data(), body.size());
                                                          sink.done();
                                                          return true;
                                                      });
                return;
            }
            response.set_content(file->second, "application/octet-stream");
        });
        server.start();
    }

    std::string url(const std::string& path) const { return server.url(path); }

    // The release's files and a hash list of them; `lie` lists files whose listed hash is not the served bytes'.
    void publish(const std::map<std::string, std::string>& releaseFiles, const std::set<std::string>& lie = {})
    {
        // A lie changes only the hash, computed over the bytes plus "!"; the length stays right,
        // so nothing but the hash comparison can notice it.
        Json list = Json::array();
        for (const auto& [path, bytes] : releaseFiles) {
            list.push_back(Json{{"path", path},
                                {"calculatedHash", hashOf(lie.contains(path) ? bytes + "!" : bytes)},
                                {"length", static_cast<std::int64_t>(bytes.size())}});
            // Files are added, never removed: after a second call the earlier ones are still
            // served, but the new list no longer names them.
            files[path] = bytes;
        }
        files["hashes.json"] = compactJson(list);
    }

    LoopbackServer server;
    std::string feed;
    std::map<std::string, std::string> files;
    std::set<std::string> unannounced;
    // Applies to the hash list alone; other files answer 404 only when they are not in the map.
    int hashesStatus = 200;
    // This flag and the counters are shared between the server's worker threads and the test
    // thread, hence atomic.
    std::atomic_bool stopDripping{false};
    std::atomic_int dripsStarted{0};
    std::atomic_int inFlight{0};
    std::atomic_int mostInFlight{0};
};

// Waits for the update to end and returns every report in order. A failed update leaves here as an
// Error, which the failure tests catch.
std::vector<AppUpdateProgress> progressOf(QFuture<AppUpdateProgress> future)
{
    awaitOnLoop(QFuture<void>(future));
    const QList<AppUpdateProgress> results = future.results();
    return {results.begin(), results.end()};
}

} // namespace

// The application as the helper starts it again: a script that leaves a mark.
struct Relaunch
{
    // Declared first because the initializers of the two paths below use it. The folder goes away
    // with the object, so it has to outlive the helper run that starts the script.
    QTemporaryDir tools;
    QString mark = tools.filePath("relaunched");
    QString script = tools.filePath("relaunch.sh");

    Relaunch()
    {
        // The mark's existence is the only evidence that the script ran; a test that expects a
        // second run has to remove it first.
        writeText(script, "#!/bin/sh\ntouch '" + mark.toStdString() + "'\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
};

// Each test goes through some part of the same sequence: check the feed, stage the differing files
// under "update", then apply them, directly or through the helper process. init() gives every test
// and every data row its own server and installation folder, so rows may damage either one. The
// old files must stay intact until an apply succeeds, and most tests end by checking just that.
class TestDesktopUpdateService : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls this before each test function and again before each data row.
    void init();
    void checks_data();
    void checks();
    void stagesWhatDiffersAndAppliesIt();
    void matchingInstallationNeedsNoDownload();
    void downloadFailures_data();
    void downloadFailures();
    void aDrippingFeedIsBoundedAndQuittingEndsIt();
    void responseWithoutLengthIsStaged();
    void downloadsAreBoundedButConcurrent();
    void stagedUpdateIsAppliedWholeOrNotAtAll();
    void swapsDuringTheApplyAreRefused_data();
    void swapsDuringTheApplyAreRefused();
    void helperGivesUpWhileTheApplicationRuns();
    void helperAppliesAfterTheApplicationEnds();
    void restartHandsOverToTheHelper();

private:
    // By default build 1 looks at a feed offering build 2, so an update is found. The platform is
    // fixed to "linux" whatever system runs the test, to match the releases of the feed.
    DesktopUpdateService service(std::optional<std::string> build = "1", int concurrent = 8,
                                 std::chrono::milliseconds listTimeout = std::chrono::milliseconds(60'000),
                                 const std::string& feed = "/feed.json")
    {
        return DesktopUpdateService({.feedUrl = m_server->url(feed),
                                     .installationFolder = m_installation->path().toStdString(),
                                     .runningBuildNumber = std::move(build),
                                     .platform = "linux",
                                     .maxConcurrentDownloads = concurrent,
                                     .listTimeout = listTimeout});
    }
    // Writes over what is there and removes nothing, so a test can bring single files up to date.
    void install(const std::map<std::string, std::string>& files)
    {
        for (const auto& [path, bytes] : files)
            writeText(m_installation->filePath(QString::fromStdString(path)), bytes);
    }
    std::string installed(const std::string& path)
    {
        return readText(m_installation->filePath(QString::fromStdString(path)));
    }
    bool exists(const std::string& path)
    {
        return QFile::exists(m_installation->filePath(QString::fromStdString(path)));
    }

    // Against the new files, two differ, one is the same and one is missing. The changed ones keep
    // their length ("lib v1" and "lib v2" are both 6 bytes), so comparing sizes would not find
    // them.
    const std::map<std::string, std::string> m_oldFiles{
        {"velmora", "old binary"}, {"data/app.so", "lib v1"}, {"readme.txt", "same"}};
    const std::map<std::string, std::string> m_newFiles{{"velmora", "new binary"},
                                                        {"data/app.so", "lib v2"},
                                                        {"readme.txt", "same"},
                                                        {"plugins/new.bin", std::string(3000, 'x')}};
    // Held by pointer so that init() can replace both for each row.
    std::unique_ptr<FeedServer> m_server;
    std::unique_ptr<QTemporaryDir> m_installation;
};

void TestDesktopUpdateService::init()
{
    m_server = std::make_unique<FeedServer>();
    m_installation = std::make_unique<QTemporaryDir>();
    install(m_oldFiles);
    m_server->publish(m_newFiles);
    // Comes after the server's start, because the release URL contains the address it listens on.
    m_server->feed = compactJson(feedOf(Json::array({release("2.0", 2, m_server->url("/r2"))})));
}

void TestDesktopUpdateService::checks_data()
{
    // The rows are built before init() has made a server for them, so the URL is filled in later
    // by checks().
    QTest::addColumn<std::string>("feed"); // "{r2}" stands for the release folder's URL
    QTest::addColumn<std::optional<std::string>>("build");
    QTest::addColumn<std::vector<std::string>>("hashPaths"); // empty: the release's real hash list
    QTest::addColumn<QString>("outcome");                    // "none", "version X", or a part of the error

    const auto feed = [](Json items) { return compactJson(feedOf(std::move(items))); };
    const std::string ok = feed(Json::array({release("2.0", 2, "{r2}")}));
    // Empty, so these rows keep the list that init() published.
    const std::vector<std::string> real;
    QTest::newRow("equal build number") << ok << std::optional<std::string>("2") << real << QStringLiteral("none");
    QTest::newRow("newer installation") << ok << std::optional<std::string>("7") << real << QStringLiteral("none");
    // The build numbers are 2, 3 and 1. The 3 wins although "9.9" comes first and "10.0" is the
    // higher version text.
    QTest::newRow("newest by build number, not by list order or version text")
        << feed(Json::array({release("9.9", 2, "{r2}"), release("3.0", 3, "{r2}"), release("10.0", 1, "{r2}")}))
        << std::optional<std::string>("1") << real << QStringLiteral("version 3.0");
    QTest::newRow("equal build numbers: the later wins")
        << feed(Json::array({release("A", 3, "{r2}"), release("B", 3, "{r2}"), release("C", 2, "{r2}")}))
        << std::optional<std::string>("1") << real << QStringLiteral("version B");
    // Both have a higher build than the running 1, yet neither is for linux. That is an error and
    // not the same as "none".
    QTest::newRow("other platforms only")
        << feed(Json::array({release("2.0", 2, "{r2}", "windows"), release("2.0", 2, "{r2}", "macos")}))
        << std::optional<std::string>("1") << real << QStringLiteral("No version found for this platform (linux)");
    QTest::newRow("no running build number")
        << ok << std::optional<std::string>() << real << QStringLiteral("The current version is missing");
    QTest::newRow("running build number not a number")
        << ok << std::optional<std::string>("1.2") << real << QStringLiteral("\"1.2\" is not a build number");
    // The error counts releases from one, so the only entry of the list is "release 1".
    Json missing = release("2.0", 2, "{r2}");
    missing.erase("date");
    QTest::newRow("a release key missing") << feed(Json::array({missing})) << std::optional<std::string>("1") << real
                                           << QStringLiteral("release 1: \"date\" is missing or not text");
    Json mistyped = release("2.0", 2, "{r2}");
    mistyped["shortVersion"] = "2";
    QTest::newRow("a build number as text") << feed(Json::array({mistyped})) << std::optional<std::string>("1") << real
                                            << QStringLiteral("\"shortVersion\" is missing or not an integer");
    // A null type is accepted, as in the untouched second change; a number is not.
    Json badChange = release("2.0", 2, "{r2}");
    badChange["changes"][0]["type"] = 3;
    QTest::newRow("a change type that is a number") << feed(Json::array({badChange})) << std::optional<std::string>("1")
                                                    << real << QStringLiteral("change: \"type\" is missing");
    QTest::newRow("feed keys missing") << std::string(R"({"items": []})") << std::optional<std::string>("1") << real
                                       << QStringLiteral("\"appName\" is missing");
    QTest::newRow("feed not JSON") << std::string("<html>") << std::optional<std::string>("1") << real
                                   << QStringLiteral("The update feed is not JSON");
    // "404" is no feed but a mark: checks() then keeps the feed from init() and lets the hash list
    // fail.
    QTest::newRow("hash list missing") << std::string("404") << std::optional<std::string>("1") << real
                                       << QStringLiteral("Failed to download hashes.json");
    // Each bad path stands beside a good one, so a single entry has to refuse the whole list. The
    // rows cover ways out of the folder, absolute and Windows forms, empty and dot segments,
    // device names, a control character, the staging folder in any case, and the staging record's
    // name at any depth. Windows forms are refused although the platform is linux.
    for (const char* path :
         {"../outside", "/etc/passwd", "C:/Windows/x.dll", "a\\b", "a//b", "a/./b", "data/..", "CON", "lpt1.txt",
          "ok\tname", "update/velmora", "Update/x", ".velmora-update.json", "data/.velmora-update.json"})
        QTest::addRow("hash list path %s", path)
            << ok << std::optional<std::string>("1") << std::vector<std::string>{"velmora", path}
            << QStringLiteral("The update is refused: the path");
    // The names differ only in case, which is one file on a case-insensitive file system.
    QTest::newRow("one file listed twice")
        << ok << std::optional<std::string>("1") << std::vector<std::string>{"velmora", "Velmora"}
        << QStringLiteral("The update is refused: the path \"Velmora\" is listed twice");
}

void TestDesktopUpdateService::checks()
{
    QFETCH(std::string, feed);
    QFETCH(std::optional<std::string>, build);
    QFETCH(std::vector<std::string>, hashPaths);
    QFETCH(QString, outcome);
    // The mark has to be replaced by a real feed, or the check would stop at the feed and never
    // ask for the hash list.
    if (feed == "404") {
        m_server->hashesStatus = 404;
        feed = m_server->feed;
    }
    // Every occurrence is replaced, searching from the start each time. This ends because the URL
    // put in does not contain "{r2}"; the 4 is that mark's length.
    for (std::size_t at = feed.find("{r2}"); at != std::string::npos; at = feed.find("{r2}"))
        feed.replace(at, 4, m_server->url("/r2"));
    m_server->feed = feed;
    if (!hashPaths.empty()) {
        Json list = Json::array();
        // Hash and length are fillers: a check compares the list with the installation but
        // downloads none of the files, so only the paths matter.
        for (const std::string& path : hashPaths)
            list.push_back(Json{{"path", path}, {"calculatedHash", hashOf("x")}, {"length", 1}});
        m_server->files["hashes.json"] = compactJson(list);
    }
    DesktopUpdateService updater = service(build);
    // One column serves both endings. A returned result has to equal the outcome exactly, an error
    // has to contain it, so a row that expects an error but gets "version 2.0" fails at the
    // comparison.
    try {
        const std::optional<AppUpdateInfo> info = awaitOnLoop(updater.checkForUpdates());
        QCOMPARE(info ? QStringLiteral("version ") + QString::fromStdString(info->version) : QStringLiteral("none"),
                 outcome);
    } catch (const Error& error) {
        QVERIFY2(QString(error.what()).contains(outcome), error.what());
    }
    QVERIFY(!exists("update")); // a check never writes
}

void TestDesktopUpdateService::stagesWhatDiffersAndAppliesIt()
{
    DesktopUpdateService updater = service();
    const std::optional<AppUpdateInfo> info = awaitOnLoop(updater.checkForUpdates());
    QVERIFY(info);
    QCOMPARE(info->version, std::string("2.0"));
    // Each entry is the message first, then the type; the null type of the second change becomes
    // nullopt.
    QCOMPARE(info->changes, (std::vector<AppUpdateChange>{{"Faster", "fix"}, {"Other", std::nullopt}}));
    QCOMPARE(info->downloadSizeBytes, std::int64_t{10 + 6 + 3000}); // readme.txt is the same already

    const std::vector<AppUpdateProgress> progress = progressOf(updater.startUpdate());
    QVERIFY(!progress.empty());
    QCOMPARE(progress.back().progress, 1.0);
    // Reports may repeat a value, as several files download at once, but never go back.
    for (std::size_t i = 1; i < progress.size(); ++i) QVERIFY(progress[i].progress >= progress[i - 1].progress);
    QCOMPARE(installed("update/velmora"), std::string("new binary"));
    QCOMPARE(installed("update/plugins/new.bin"), std::string(3000, 'x'));
    // Only differing files are staged; an unchanged one would be needless to download and copy.
    QVERIFY(!exists("update/readme.txt"));
    QVERIFY(exists("update/.velmora-update.json"));
    QCOMPARE(installed("velmora"), std::string("old binary")); // nothing installed is touched before the restart

    // The result is the number of files put in place: velmora, data/app.so and plugins/new.bin.
    QCOMPARE(update::applyStagedUpdate(m_installation->path().toStdString()), 3);
    for (const auto& [path, bytes] : m_newFiles) QCOMPARE(installed(path), bytes);
    QVERIFY(!exists("update"));
    // The staging folder is gone after the first apply, and applying without one returns 0 instead
    // of throwing.
    QCOMPARE(update::applyStagedUpdate(m_installation->path().toStdString()), 0); // nothing left to apply
}

void TestDesktopUpdateService::matchingInstallationNeedsNoDownload()
{
    // All four files now match the list while the running build is still 1. The update is
    // therefore found, but has 0 bytes to fetch.
    install(m_newFiles);
    DesktopUpdateService updater = service();
    const std::optional<AppUpdateInfo> info = awaitOnLoop(updater.checkForUpdates());
    QVERIFY(info);
    QCOMPARE(info->downloadSizeBytes, std::int64_t{0});
    // With nothing to fetch there is a single report, complete and without a file name.
    QCOMPARE(progressOf(updater.startUpdate()), (std::vector<AppUpdateProgress>{{1.0, ""}}));
    QVERIFY(!exists("update"));
}

void TestDesktopUpdateService::downloadFailures_data()
{
    // The scenario is a keyword that downloadFailures() turns into a changed server, folder or
    // order of calls; "{url}" in a message stands for the address of data/app.so.
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("message");
    QTest::newRow("a file with the wrong hash")
        << QStringLiteral("lie")
        << QStringLiteral("The downloaded file data/app.so does not match the update's hash list");
    QTest::newRow("a file that answers 404")
        << QStringLiteral("missing") << QStringLiteral("Failed to download file: {url}");
    QTest::newRow("no check before") << QStringLiteral("unchecked")
                                     << QStringLiteral("No update is available to install.");
    QTest::newRow("a check that found nothing")
        << QStringLiteral("current") << QStringLiteral("No update is available to install.");
    QTest::newRow("a link in the staging folder") << QStringLiteral("link") << QStringLiteral("is a link");
    QTest::newRow("a file longer than listed") << QStringLiteral("long") << QStringLiteral("the download was stopped");
}

void TestDesktopUpdateService::downloadFailures()
{
    QFETCH(QString, scenario);
    QFETCH(QString, message);
    if (scenario == "lie") m_server->publish(m_newFiles, {"data/app.so"});
    // Taken from the served files but not from the hash list, so the updater asks for it and gets
    // a 404.
    if (scenario == "missing") m_server->files.erase("data/app.so");
    // The hash would not match either, but the expected message shows that the transfer is cut off
    // at its length before that comparison.
    if (scenario == "long") m_server->files["data/app.so"] = std::string(4 * 1024 * 1024, 'x'); // the list says 6 bytes
    QTemporaryDir outside;
    if (scenario == "link") {
        QVERIFY(QDir().mkpath(m_installation->filePath("update")));
        // Staging data/app.so would write through this link into the other folder, which is
        // checked to be empty at the end.
        QVERIFY(QFile::link(outside.path(), m_installation->filePath("update/data")));
    }
    // Build 2 equals the one in the feed, so for "current" the check finds nothing and the start
    // has to refuse as if no check had been made.
    DesktopUpdateService updater = service(scenario == "current" ? "2" : "1");
    if (scenario != "unchecked") awaitOnLoop(updater.checkForUpdates());
    try {
        progressOf(updater.startUpdate());
        // Reached only when the update did not throw.
        QFAIL("staged");
    } catch (const Error& error) {
        message.replace("{url}", QString::fromStdString(m_server->url("/r2/data/app.so")));
        QVERIFY2(QString(error.what()).endsWith(message), error.what()); // whole messages, or the end of a path's
    }
    // Neither the finished file nor its partial download may remain. In the link row these paths
    // lead through the link, so they look into the outside folder as well.
    QVERIFY(!exists("update/data/app.so") && !exists("update/data/app.so.part"));
    QVERIFY(!exists("update/.velmora-update.json")); // nothing a restart would apply
    QVERIFY(QDir(outside.path()).isEmpty());
    QCOMPARE(installed("data/app.so"), std::string("lib v1"));
}

void TestDesktopUpdateService::aDrippingFeedIsBoundedAndQuittingEndsIt()
{
    {
        // At one byte per 100 ms, about 8 bytes arrive within the 800 ms limit; the feed never
        // ends, so only that limit can make the check throw.
        DesktopUpdateService updater = service("1", 8, std::chrono::milliseconds(800), "/drip.json");
        QVERIFY_THROWS_EXCEPTION(Error, awaitOnLoop(updater.checkForUpdates()));
    }
    QElapsedTimer quitting;
    {
        // The limit is far beyond the 5 seconds allowed below, so a quick end can only come from
        // destroying the service.
        DesktopUpdateService updater = service("1", 8, std::chrono::milliseconds(60'000), "/drip.json");
        // The first check has already raised the counter, so the wait is for an increase and not
        // for a value above zero.
        const int before = m_server->dripsStarted.load();
        QFuture<std::optional<AppUpdateInfo>> check = updater.checkForUpdates();
        QTRY_VERIFY(m_server->dripsStarted.load() > before);
        // Started as the last statement of the block, so what it measures is the destruction of
        // the service and of the pending future.
        quitting.start(); // the application quits while the check is out
    }
    QVERIFY2(quitting.elapsed() < 5000, std::to_string(quitting.elapsed()).c_str()); // at once, not after the deadline
    // Lets a response that is still dripping end, so that it does not hold a server worker.
    m_server->stopDripping = true;
}

void TestDesktopUpdateService::responseWithoutLengthIsStaged()
{
    install({{"velmora", "new binary"}, {"data/app.so", "lib v2"}}); // only the new plugin differs
    m_server->unannounced.insert("plugins/new.bin");
    DesktopUpdateService updater = service();
    // The size comes from the hash list, so it is known although the response announces none.
    QCOMPARE(awaitOnLoop(updater.checkForUpdates())->downloadSizeBytes, std::int64_t{3000});
    const std::vector<AppUpdateProgress> progress = progressOf(updater.startUpdate());
    QCOMPARE(progress,
             (std::vector<AppUpdateProgress>{{0.0, "plugins/new.bin"}})); // its completion, progress unchanged
    // The progress never reached 1.0 here, so the staged bytes are what proves that the download
    // was completed.
    QCOMPARE(installed("update/plugins/new.bin"), std::string(3000, 'x'));
}

void TestDesktopUpdateService::downloadsAreBoundedButConcurrent()
{
    // Twelve files against a limit of three, enough for several downloads to wait for their turn.
    // The new list replaces the one from init().
    std::map<std::string, std::string> many;
    // Each file has a letter of its own, f2 being 100 times 'c', so all hashes differ and mixed-up
    // files would be noticed.
    for (int i = 0; i < 12; ++i) many["files/f" + std::to_string(i)] = std::string(100, static_cast<char>('a' + i));
    m_server->publish(many);
    DesktopUpdateService updater = service("1", 3);
    awaitOnLoop(updater.checkForUpdates());
    // Reset after the check, because the hash list went through the same counted route.
    m_server->mostInFlight = 0;
    QCOMPARE(progressOf(updater.startUpdate()).back().progress, 1.0);
    QVERIFY2(m_server->mostInFlight <= 3, std::to_string(m_server->mostInFlight).c_str());
    // At least two shows that downloads do overlap. Exactly three is not asked for, since that
    // depends on timing.
    QVERIFY2(m_server->mostInFlight >= 2, std::to_string(m_server->mostInFlight).c_str());
}

void TestDesktopUpdateService::stagedUpdateIsAppliedWholeOrNotAtAll()
{
    DesktopUpdateService updater = service();
    awaitOnLoop(updater.checkForUpdates());
    progressOf(updater.startUpdate());
    // Changed after the download was verified, so the apply has to hash the staged files again and
    // cannot rely on the earlier check.
    writeText(m_installation->filePath("update/plugins/new.bin"), "tampered after staging");
    QVERIFY_THROWS_EXCEPTION(Error, update::applyStagedUpdate(m_installation->path().toStdString()));
    // The other two staged files are still good, yet none of them may be installed: one bad file
    // refuses the whole update.
    for (const auto& [path, bytes] : m_oldFiles) QCOMPARE(installed(path), bytes);
    QVERIFY(!exists("plugins/new.bin"));
}

void TestDesktopUpdateService::swapsDuringTheApplyAreRefused_data()
{
    // Every row leaves the staged files good at the start of the apply and changes something while
    // it runs, so a single check beforehand would not be enough.
    QTest::addColumn<QString>("swap"); // what is swapped just before data/app.so is copied
    QTest::addColumn<QString>("error");
    QTest::newRow("the staged file's bytes")
        << QStringLiteral("staged file") << QStringLiteral("does not match the update's hash list");
    QTest::newRow("an installed folder for a link")
        << QStringLiteral("installed folder") << QStringLiteral("is a link or not a folder");
    QTest::newRow("a staged folder for a link")
        << QStringLiteral("staged folder") << QStringLiteral("is a link or not a folder");
}

void TestDesktopUpdateService::swapsDuringTheApplyAreRefused()
{
    QFETCH(QString, swap);
    QFETCH(QString, error);
    DesktopUpdateService updater = service();
    awaitOnLoop(updater.checkForUpdates());
    progressOf(updater.startUpdate());
    QTemporaryDir elsewhere;
    writeText(elsewhere.filePath("app.so"), "lib v2"); // what a link would lead to: the right bytes, in the wrong place
    const QString root = m_installation->path();
    // The hook gets the path as listed and acts on data/app.so only, just before that file's copy.
    update::beforeEachCopy([&](const std::string& path) {
        if (path != "data/app.so") return;
        if (swap == "staged file") {
            writeText(root + "/update/data/app.so", "swapped after the check");
            return;
        }
        // The real folder is moved aside and a link takes its place. In the "staged folder" row
        // the bytes behind the link have the right hash, so only the look at the folder itself can
        // refuse it.
        const QString folder = root + (swap == "installed folder" ? "/data" : "/update/data");
        QDir().rename(folder, folder + "-moved");
        QFile::link(elsewhere.path(), folder);
    });
    const QString failure = failureOf([&] { update::applyStagedUpdate(root.toStdString()); });
    // Cleared before any check can return from the test: the hook outlives this function otherwise
    // and refers to its local variables.
    update::beforeEachCopy({});
    QVERIFY2(failure.contains(error), qPrintable(failure));
    // The program was not the file swapped, but it has to keep its old bytes too, and no
    // half-installed copy may lie beside it.
    QCOMPARE(installed("velmora"), std::string("old binary"));
    QVERIFY(!exists("velmora.velmora-new"));
    // Nothing was written through the link.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("app.so")});
    QCOMPARE(readText(elsewhere.filePath("app.so")), std::string("lib v2"));
}

void TestDesktopUpdateService::helperGivesUpWhileTheApplicationRuns()
{
    DesktopUpdateService updater = service();
    awaitOnLoop(updater.checkForUpdates());
    progressOf(updater.startUpdate());
    const Relaunch relaunch;
    QProcess application;
    // A harmless process lends its id to the application. It runs for 60 seconds, longer than the
    // 30 the helper is given, so it cannot end by itself first.
    application.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(application.waitForStarted());

    QProcess helper;
    // The arguments are the process to wait for, the installation folder and the program to start
    // again. Only this test passes a fourth, and the helper then has to end although the process
    // still runs.
    helper.start(QStringLiteral(UPDATE_HELPER), {QString::number(application.processId()), m_installation->path(),
                                                 relaunch.script, QStringLiteral("1")});
    QVERIFY(helper.waitForFinished(30'000));
    application.kill();
    application.waitForFinished();
    // The failure is told by the exit code and on standard error, since no application is started
    // to show it.
    QCOMPARE(helper.exitCode(), 1);
    QVERIFY(helper.readAllStandardError().contains("still running"));
    QVERIFY(!helper.readAllStandardOutput().contains("started")); // the application is still there: no second one
    for (const auto& [path, bytes] : m_oldFiles) QCOMPARE(installed(path), bytes);
    QVERIFY(exists("update/.velmora-update.json")); // kept for the next restart
}

void TestDesktopUpdateService::helperAppliesAfterTheApplicationEnds()
{
    DesktopUpdateService updater = service();
    awaitOnLoop(updater.checkForUpdates());
    progressOf(updater.startUpdate());
    // The fixture's program is given the execute bit here so that the check after the replacement
    // has something to preserve.
    QFile::setPermissions(m_installation->filePath("velmora"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const Relaunch relaunch;

    // The helper waits while the application runs: its files are in use until then.
    QProcess application;
    application.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(application.waitForStarted());
    QProcess helper;
    helper.start(QStringLiteral(UPDATE_HELPER),
                 {QString::number(application.processId()), m_installation->path(), relaunch.script});
    // False means that the helper is still running after half a second, as it should be while the
    // process lives.
    QVERIFY(!helper.waitForFinished(500));
    QCOMPARE(installed("velmora"), std::string("old binary"));
    application.kill();
    // Waiting also collects the ended child; on Unix a killed process keeps its id until its
    // parent has done so, and the helper watches that id.
    application.waitForFinished();
    QVERIFY(helper.waitForFinished(30'000));
    QCOMPARE(helper.exitCode(), 0);
    for (const auto& [path, bytes] : m_newFiles) QCOMPARE(installed(path), bytes);
    QVERIFY(QFileInfo(m_installation->filePath("velmora")).isExecutable()); // a replaced program stays runnable
    QVERIFY(!exists("update"));
    QVERIFY(helper.readAllStandardOutput().contains("started")); // what the refusal below must not say
    // The started program runs on its own, so its mark may appear only after the helper has ended;
    // hence the polling.
    QTRY_VERIFY(QFile::exists(relaunch.mark));

    // A staged update that was changed after its check is refused whole; the application still starts again.
    install(m_oldFiles);
    awaitOnLoop(updater.checkForUpdates());
    progressOf(updater.startUpdate());
    writeText(m_installation->filePath("update/data/app.so"), "tampered");
    // Removed so that its return proves a second start and not the first.
    QFile::remove(relaunch.mark);
    // The application has already ended, so 0 is passed in place of its id. The QProcess can be
    // used again because its first run has finished.
    helper.start(QStringLiteral(UPDATE_HELPER), {QStringLiteral("0"), m_installation->path(), relaunch.script});
    QVERIFY(helper.waitForFinished(30'000));
    QCOMPARE(helper.exitCode(), 1);
    QVERIFY(helper.readAllStandardError().contains("does not match"));
    for (const auto& [path, bytes] : m_oldFiles) QCOMPARE(installed(path), bytes);
    QTRY_VERIFY(QFile::exists(relaunch.mark));
}

void TestDesktopUpdateService::restartHandsOverToTheHelper()
{
    QTemporaryDir tools;
    const QString arguments = tools.filePath("arguments");
    const QString helper = tools.filePath("helper.sh");
    writeText(helper, "#!/bin/sh\necho \"$@\" > '" + arguments.toStdString() + "'\n");
    QVERIFY(QFile::setPermissions(helper, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    bool quit = false;
    DesktopUpdateOptions options{.feedUrl = m_server->url("/feed.json"),
                                 .installationFolder = m_installation->path().toStdString(),
                                 .helperPath = helper.toStdString(),
                                 .quitApplication = [&quit] { quit = true; }};
    DesktopUpdateService updater(options);
    // Nothing is staged yet, so the restart has to fail, and it must do so without quitting the
    // application.
    QCOMPARE(failureOf([&] { awaitOnLoop(updater.restartToApplyUpdate()); }),
             QStringLiteral("No downloaded update to apply"));
    QVERIFY(!quit);

    awaitOnLoop(updater.checkForUpdates());
    progressOf(updater.startUpdate());
    awaitOnLoop(updater.restartToApplyUpdate());
    QVERIFY(quit);
    // The shell creates the file before it writes the line: wait for the line, not the file.
    QTRY_COMPARE(QFile::exists(arguments) ? QString::fromStdString(readText(arguments)).trimmed() : QString(),
                 QStringLiteral("%1 %2 %3")
                     .arg(QCoreApplication::applicationPid())
                     .arg(m_installation->path(), QCoreApplication::applicationFilePath()));

    // The update is still staged, as the script above did not touch it, so the missing helper is
    // the one thing that has changed.
    options.helperPath = tools.filePath("missing").toStdString();
    DesktopUpdateService withoutHelper(options);
    QVERIFY(failureOf([&] {
                awaitOnLoop(withoutHelper.restartToApplyUpdate());
            }).startsWith("The update helper is missing"));
}

// Runs the tests under a QCoreApplication, which gives the futures an event loop and the restart
// test its program path, without needing a display.
QTEST_GUILESS_MAIN(TestDesktopUpdateService)
#include "test_desktop_update_service.moc"
