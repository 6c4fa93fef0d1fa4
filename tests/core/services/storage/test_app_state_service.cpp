// The recent-projects file: creation, ordering, the limit, pruning and malformed files.
#include "core/errors.h"
#include "core/services/storage/app_state_service.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_printers.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace velmora;
using namespace velmora::test;

namespace {

std::vector<std::string> pathsOf(const std::vector<RecentProject>& projects)
{
    std::vector<std::string> paths;
    for (const auto& project : projects) paths.push_back(project.path);
    return paths;
}

// Blocks until the future is done. An exception stored in it is thrown here in the calling thread,
// so a failed operation ends the test instead of passing unnoticed.
template <typename T> T await(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

} // namespace

// QtTest calls initTestCase() once and init() before each test function and each data row, so no
// test sees the recent-projects file of another.
class TestAppStateService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void firstStartCreatesAnEmptyList();
    void thirteenthProjectDropsTheOldest();
    void reopeningMovesToTheFront();
    void pathsAreComparedExactly();
    void vanishedFoldersArePruned();
    void removingTheOnlyEntryLeavesAnEmptyList();
    void malformedFileFailsEveryOperation_data();
    void malformedFileFailsEveryOperation();
    void projectName_data();
    void projectName();

private:
    // Creates the folder on disk, because an entry whose folder does not exist is dropped on
    // loading. Asking for a name twice is harmless, as mkpath() succeeds on an existing path.
    QString folder(const QString& name)
    {
        const QString path = m_projects->path() + "/" + name;
        QDir().mkpath(path);
        return path;
    }
    // Members are destroyed in reverse order: the service goes first, then the folder setting, and
    // the temporary directories last.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QTemporaryDir> m_projects;
    std::unique_ptr<UserDataFolder> m_folder;
    std::unique_ptr<AppStateService> m_service;
};

void TestAppStateService::initTestCase()
{
    // Qt's standard locations now resolve to test directories, which keeps the user's own data out
    // of reach.
    QStandardPaths::setTestModeEnabled(true);
}

void TestAppStateService::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    m_projects = std::make_unique<QTemporaryDir>();
    m_folder.reset(); // back where it was before the next one is taken
    // make_unique builds the new object before the assignment destroys the old one. Without the
    // reset above, the old destructor would run after the new constructor.
    m_folder = std::make_unique<UserDataFolder>(m_data->path());
    m_service = std::make_unique<AppStateService>();
}

void TestAppStateService::firstStartCreatesAnEmptyList()
{
    QVERIFY(await(m_service->loadRecentProjects()).empty());
    // Loading alone writes the file. The text is compared exactly, including the indent of two
    // spaces and the lack of a final line break.
    QCOMPARE(readText(m_data->path() + "/velmora/app_state.json"), std::string("{\n  \"recentProjects\": []\n}"));
}

// Saves folders 0 to 12, thirteen in all, against a limit of 12: folder 12 must come first and
// folder 0 must be gone.
void TestAppStateService::thirteenthProjectDropsTheOldest()
{
    std::vector<std::string> opened;
    for (int i = 0; i < 13; ++i) {
        opened.push_back(folder(QString::number(i)).toStdString());
        await(m_service->saveRecentProject(opened.back()));
    }
    const auto projects = await(m_service->loadRecentProjects());
    QCOMPARE(projects.size(), std::size_t(12));
    QCOMPARE(projects.front().path, opened.back());
    const auto paths = pathsOf(projects);
    QVERIFY(std::find(paths.begin(), paths.end(), opened.front()) == paths.end());
    // Checks for newest first. Neighbours with equal times pass too, since only a later time
    // behind an earlier one breaks this order.
    QVERIFY(std::is_sorted(projects.begin(), projects.end(),
                           [](const auto& a, const auto& b) { return a.lastOpenedAt > b.lastOpenedAt; }));
}

void TestAppStateService::reopeningMovesToTheFront()
{
    const std::string a = folder("a").toStdString();
    const std::string b = folder("b").toStdString();
    // Keeps the list as it was after the first save, whose only entry holds the earlier time that
    // the last check needs.
    const auto first = await(m_service->saveRecentProject(a));
    await(m_service->saveRecentProject(b));
    const auto projects = await(m_service->saveRecentProject(a));
    // Opening a, b and a again gives two entries, not three: the existing one moves instead of
    // being added twice.
    QCOMPARE(pathsOf(projects), (std::vector<std::string>{a, b}));
    // Strictly later, so the saved times must be fine enough to tell apart two saves of the same
    // folder made in quick succession.
    QVERIFY(projects.front().lastOpenedAt > first.front().lastOpenedAt);
    QCOMPARE(projects.front().name, std::string("a"));
}

// The same folder written with and without a trailing slash makes two entries, as paths are not
// normalised. The name shown is still the same for both.
void TestAppStateService::pathsAreComparedExactly()
{
    const std::string path = folder("shop").toStdString();
    await(m_service->saveRecentProject(path));
    const auto projects = await(m_service->saveRecentProject(path + "/"));
    QCOMPARE(pathsOf(projects), (std::vector<std::string>{path + "/", path}));
    QCOMPARE(projects.front().name, std::string("shop"));
}

void TestAppStateService::vanishedFoldersArePruned()
{
    const QString gone = folder("gone");
    const std::string kept = folder("kept").toStdString();
    await(m_service->saveRecentProject(gone.toStdString()));
    await(m_service->saveRecentProject(kept));
    // Both folders existed when they were saved, so the entry can only go during the load that
    // follows.
    QVERIFY(QDir(gone).removeRecursively());
    QCOMPARE(pathsOf(await(m_service->loadRecentProjects())), (std::vector<std::string>{kept}));
    // Reads the file itself to show that the load wrote the shorter list back and did not merely
    // filter its result.
    const Json file = parseJson(readText(m_data->path() + "/velmora/app_state.json"));
    QCOMPARE(file["recentProjects"].size(), std::size_t(1));
}

void TestAppStateService::removingTheOnlyEntryLeavesAnEmptyList()
{
    const std::string path = folder("only").toStdString();
    await(m_service->saveRecentProject(path));
    // Removing a path that is not in the list is no error and leaves the one entry in place.
    QVERIFY(await(m_service->removeRecentProject("/not/listed")).size() == 1);
    QVERIFY(await(m_service->removeRecentProject(path)).empty());
    QCOMPARE(readText(m_data->path() + "/velmora/app_state.json"), std::string("{\n  \"recentProjects\": []\n}"));
}

void TestAppStateService::malformedFileFailsEveryOperation_data()
{
    QTest::addColumn<std::string>("content");
    QTest::addColumn<QString>("message");
    // The messages are beginnings only. This one stops before the column number, so the test does
    // not depend on where the parser gives up.
    QTest::addRow("not JSON") << std::string("{oops") << QStringLiteral("app_state.json: line 1, column ");
    QTest::addRow("a list") << std::string("[]") << QStringLiteral("app_state.json: the file must hold an object");
    QTest::addRow("entry without name") << std::string(R"({"recentProjects":[{"path":"/","lastOpenedAt":"t"}]})")
                                        << QStringLiteral("app_state.json: \"name\" is missing");
    QTest::addRow("list of the wrong kind") << std::string(R"({"recentProjects":{}})")
                                            << QStringLiteral("app_state.json: \"recentProjects\" must be an array");
}

void TestAppStateService::malformedFileFailsEveryOperation()
{
    QFETCH(std::string, content);
    QFETCH(QString, message);
    const QString file = m_data->path() + "/velmora/app_state.json";
    writeText(file, content);
    const std::string path = folder("p").toStdString();
    // Each lambda drops its result, so that all three fit one function type. Waiting is enough to
    // have the stored exception thrown.
    const std::vector<std::function<void()>> operations{
        [&] { m_service->loadRecentProjects().waitForFinished(); },
        [&] { m_service->saveRecentProject(path).waitForFinished(); },
        [&] { m_service->removeRecentProject(path).waitForFinished(); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            QFAIL("a malformed file was accepted");
        } catch (const Error& error) {
            const QString actual = QString::fromStdString(error.message());
            QVERIFY2(actual.startsWith(message), qPrintable(actual));
        }
        // Checked after every operation: even a save must leave the malformed file as it is, so
        // its content is not lost and the next operation meets the same input.
        QCOMPARE(readText(file), content);
    }
}

void TestAppStateService::projectName_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("expected");
    QTest::addRow("plain") << std::string("/work/shop") << std::string("shop");
    QTest::addRow("trailing separator") << std::string("/work/shop/") << std::string("shop");
    QTest::addRow("several trailing") << std::string("/work/shop//") << std::string("shop");
    QTest::addRow("relative") << std::string("shop") << std::string("shop");
    // The root consists of nothing but a separator, so stripping it as in the rows above would
    // leave an empty name; it is kept whole.
    QTest::addRow("root") << std::string("/") << std::string("/");
}

void TestAppStateService::projectName()
{
    QFETCH(std::string, path);
    QFETCH(std::string, expected);
    QCOMPARE(projectNameOf(path), expected);
}

// Supplies a main() with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestAppStateService)
#include "test_app_state_service.moc"
