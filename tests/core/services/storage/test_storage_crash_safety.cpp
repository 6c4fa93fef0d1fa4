// Kills a process in the middle of saving a project, again and again, and checks that every file still parses,
// that no collection was lost, and that an import lands whole or not at all.
#include "core/services/storage/project_storage_service.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/file_helpers.h"
#include "tests/support/import_crash_check.h"
#include "tests/support/test_printers.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <random>
#include <set>
#include <thread>

using namespace velmora;
using velmora::test::writeText;

class TestStorageCrashSafety : public QObject
{
    Q_OBJECT
private slots:
    void killedSavesLoseNothing();
    void killedImportsAreWholeOrAbsent();
};

void TestStorageCrashSafety::killedSavesLoseNothing()
{
    constexpr int kCollections = 5;
    constexpr int kKills = 30;
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString();
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(path);
    std::set<std::string> ids;
    for (int c = 0; c < kCollections; ++c) {
        RequestCollection collection{.id = "c" + std::to_string(c),
                                     .name = "Collection " + std::to_string(c),
                                     .fileName = "collection-" + std::to_string(c) + ".json"};
        for (int r = 0; r < 40; ++r) {
            collection.requests.push_back(
                VelmoraRequest{.id = collection.id + "-" + std::to_string(r),
                               .name = "Request " + std::to_string(r),
                               .url = "{{baseUrl}}/items/" + std::to_string(r),
                               .body = RequestBodyData{.type = RequestBodyType::Json, .text = std::string(200, 'x')}});
        }
        ids.insert(collection.id);
        workspace.collections.push_back(std::move(collection));
    }
    ProjectStorageService::saveWorkspaceNow(workspace);

    std::mt19937 random(20261215);
    for (int round = 0; round < kKills; ++round) {
        QProcess helper;
        helper.start(QStringLiteral(STORAGE_CRASH_HELPER), {dir.path()});
        QVERIFY(helper.waitForStarted());
        const int savesBeforeKill = 1 + static_cast<int>(random() % 3);
        int saves = 0;
        while (saves < savesBeforeKill) {
            QVERIFY2(helper.waitForReadyRead(20'000), "the helper stopped saving");
            while (helper.canReadLine()) {
                helper.readLine();
                ++saves;
            }
        }
        // A random moment inside the next save (one save takes a few milliseconds here).
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        helper.kill();
        QVERIFY(helper.waitForFinished());

        const ProjectWorkspace reloaded = ProjectStorageService::openProjectNow(path); // throws if any file is torn
        std::set<std::string> found;
        for (const auto& collection : reloaded.collections) {
            found.insert(collection.id);
            QCOMPARE(collection.requests.size(), std::size_t(40));
        }
        QCOMPARE(found, ids);
    }
}

namespace {

// A document of a few tags, enough for one import to write several collections.
std::string smallDocument()
{
    Json paths = Json::object();
    for (int tag = 0; tag < 4; ++tag)
        for (int op = 0; op < 12; ++op)
            paths["/t" + std::to_string(tag) + "/items/" + std::to_string(op)]["get"] =
                Json{{"operationId", "get" + std::to_string(tag) + "_" + std::to_string(op)},
                     {"tags", Json::array({"Tag " + std::to_string(tag)})},
                     {"responses", {{"200", {{"description", "ok"}}}}}};
    return compactJson(Json{{"openapi", "3.0.3"},
                            {"info", {{"title", "Crash"}, {"version", "0"}}},
                            {"servers", Json::array({{{"url", "http://127.0.0.1:9"}}})},
                            {"paths", paths}});
}

// Runs the helper until it has printed `saves` lines, or until it dies on its own.
void runHelper(QProcess& helper, const QStringList& arguments, int saves)
{
    helper.start(QStringLiteral(STORAGE_CRASH_HELPER), arguments);
    QVERIFY(helper.waitForStarted());
    int seen = 0;
    while (seen < saves && helper.state() == QProcess::Running) {
        helper.waitForReadyRead(20'000);
        while (helper.canReadLine()) {
            helper.readLine();
            ++seen;
        }
    }
}

} // namespace

void TestStorageCrashSafety::killedImportsAreWholeOrAbsent()
{
    // Killed just before each rename of the first three imports: the transaction's every step.
    for (int renameNumber = 1; renameNumber <= 24; ++renameNumber) {
        QTemporaryDir dir;
        writeText(dir.path() + "/openapi.json", smallDocument());
        QProcess helper;
        runHelper(helper,
                  {dir.path(), QStringLiteral("--import"), dir.path() + "/openapi.json",
                   QStringLiteral("--crash-at-rename"), QString::number(renameNumber)},
                  std::numeric_limits<int>::max());
        if (helper.state() != QProcess::NotRunning) QVERIFY(helper.waitForFinished(60'000));
        QVERIFY2(helper.exitStatus() == QProcess::CrashExit, helper.readAllStandardError().constData());
        const std::optional<std::string> fault = test::halfAppliedImport(dir.path().toStdString());
        QVERIFY2(!fault, qPrintable(QStringLiteral("killed at rename %1: %2")
                                        .arg(renameNumber)
                                        .arg(QString::fromStdString(fault.value_or("")))));
    }

    // Killed at random moments, each run going on from what the last one left.
    QTemporaryDir dir;
    writeText(dir.path() + "/openapi.json", smallDocument());
    std::mt19937 random(20261216);
    for (int round = 0; round < 12; ++round) {
        QProcess helper;
        runHelper(helper, {dir.path(), QStringLiteral("--import"), dir.path() + "/openapi.json"}, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30'000));
        helper.kill();
        QVERIFY(helper.waitForFinished());
        const std::optional<std::string> fault = test::halfAppliedImport(dir.path().toStdString());
        QVERIFY2(!fault,
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(QString::fromStdString(fault.value_or("")))));
    }
}

QTEST_GUILESS_MAIN(TestStorageCrashSafety)
#include "test_storage_crash_safety.moc"
