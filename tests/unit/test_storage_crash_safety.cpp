// Kills a process in the middle of saving a project, again and again, and checks that every file still parses
// and that no collection was lost.
#include "core/services/project_storage_service.h"
#include "tests/support/test_printers.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <random>
#include <set>
#include <thread>

using namespace velmora;

// A project is saved once, then a helper process keeps saving it in the same folder and is killed
// at a random moment, after which the project is opened again and compared. Each line the helper
// prints counts as one finished save. The folder is not reset between rounds, so damage from one
// kill would also show in later ones.
class TestStorageCrashSafety : public QObject
{
    Q_OBJECT
private slots:
    void killedSavesLoseNothing();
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
        RequestCollection collection{.id = "c" + std::to_string(c), .name = "Collection " + std::to_string(c),
                                     .fileName = "collection-" + std::to_string(c) + ".json"};
        for (int r = 0; r < 40; ++r) {
            collection.requests.push_back(VelmoraRequest{
                .id = collection.id + "-" + std::to_string(r), .name = "Request " + std::to_string(r),
                .url = "{{baseUrl}}/items/" + std::to_string(r),
                .body = RequestBodyData{.type = RequestBodyType::Json, .text = std::string(200, 'x')}});
        }
        // Must come before the move below, which leaves the collection's id unspecified.
        ids.insert(collection.id);
        workspace.collections.push_back(std::move(collection));
    }
    ProjectStorageService::saveWorkspaceNow(workspace);

    // The fixed seed repeats the same draws, though the exact moment of a kill still varies.
    std::mt19937 random(20261215);
    for (int round = 0; round < kKills; ++round) {
        QProcess helper;
        helper.start(QStringLiteral(STORAGE_CRASH_HELPER), {dir.path()});
        QVERIFY(helper.waitForStarted());
        // One to three saves.
        const int savesBeforeKill = 1 + static_cast<int>(random() % 3);
        int saves = 0;
        while (saves < savesBeforeKill) {
            QVERIFY2(helper.waitForReadyRead(20'000), "the helper stopped saving");
            // One wait may deliver several lines, so all are drained before waiting again.
            while (helper.canReadLine()) {
                helper.readLine();
                ++saves;
            }
        }
        // A random moment inside the next save (one save takes a few milliseconds here).
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        helper.kill();
        // Reading starts only once the process is gone, so nothing can still be writing.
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

QTEST_GUILESS_MAIN(TestStorageCrashSafety)
#include "test_storage_crash_safety.moc"
