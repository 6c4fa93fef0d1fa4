// A cloned repository that wants to reach outside its project: links, a committed save journal and special files,
// run through every entry point of the CLI and through the window's open.
#include "core/errors.h"
#include "core/services/storage/project_storage_service.h"
#include "features/project/application/velmora_controller.h"
#include "tests/support/await.h"
#include "tests/support/file_helpers.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_services.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

using namespace velmora;
using namespace velmora::test;

namespace {

// Checks that a project with planted links, journals or special files leaves the folder beside it
// unchanged and stops no entry point from finishing. Each row builds a real project, plants one
// trap in its .velmora folder, takes a snapshot of the victim folder and then runs one entry
// point. enter() reduces a CLI process and the window's controller to the same Outcome, so one set
// of checks serves both. The snapshot has to come after the trap, because one row writes its
// journal into the victim folder itself.
struct Outcome
{
    bool finished = false; // within the time limit: nothing hung
    int exitCode = -1;
    QString message; // stderr of the CLI, or the window's message
};

} // namespace

class TestHostileProject : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void aCommittedJournalActsOnNothing_data();
    void aCommittedJournalActsOnNothing();
    void specialProjectFilesAreRefusedByName_data();
    void specialProjectFilesAreRefusedByName();

private:
    QString projectPath() const { return m_dir->path() + "/project"; }
    QString victimPath() const { return m_dir->path() + "/victim"; }
    QString data(const QString& relative) const { return projectPath() + "/.velmora/" + relative; }
    void makeProject();
    Outcome enter(const QString& entryPoint);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHostileProject::initTestCase()
{
    // Test mode redirects the standard paths of this process alone. A child process does not
    // inherit it, which is why enter() gives the CLI its own XDG_DATA_HOME.
    QStandardPaths::setTestModeEnabled(true);
}

void TestHostileProject::init()
{
    // Runs before each data row. Replacing the pointer destroys the previous QTemporaryDir and
    // deletes its tree, so no trap is carried over into the next row.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(victimPath()));
    writeText(victimPath() + "/keep.json", R"({"precious": true})");
    writeText(victimPath() + "/a.json", "{}");
    // What a staged file of the journal would put in place, were it applied through the link.
    writeText(victimPath() + "/keep.json.Ab12Cd", R"({"overwritten": true})");
}

void TestHostileProject::makeProject()
{
    // Opening creates the missing project folder with its defaults, and the save then adds
    // collections/shop.json, one of the files that the rows replace. The id r-1 must stay the same
    // as the one enter() passes to send.
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(projectPath().toStdString());
    workspace.collections = {RequestCollection{
        .id = "c-shop",
        .name = "Shop",
        .fileName = "shop.json",
        .requests = {VelmoraRequest{
            .id = "r-1", .name = "Closed", .url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/"}}}};
    ProjectStorageService::saveWorkspaceNow(workspace);
}

// Runs one entry point on the project: a CLI command as a separate process, or the window's open through the
// controller that the window uses.
Outcome TestHostileProject::enter(const QString& entryPoint)
{
    if (entryPoint == "window") {
        // Destruction runs in reverse order: the controller goes first, then the services, and the
        // data folder they were given goes last.
        QTemporaryDir userData;
        TestServices services(userData.path());
        VelmoraController controller(services.services(), {});
        awaitOnLoop(controller.initialized());
        QFuture<void> opened = controller.openProject(projectPath().toStdString());
        QString failure;
        try {
            awaitOnLoop(opened);
        } catch (const std::exception& error) {
            failure = QString::fromStdString(failureMessage(std::current_exception(), "open the project"));
        }
        // The window has no exit code, so one is derived from the state: 0 when a workspace is
        // open, 1 when the open was refused.
        return Outcome{true, controller.state().workspace ? 0 : 1, failure};
    }
    // The entry point's name doubles as the CLI subcommand, and the project path follows it. The
    // lines below append what single commands need in addition.
    QStringList arguments{entryPoint, projectPath()};
    if (entryPoint == "send") arguments << QStringLiteral("r-1");
    if (entryPoint == "import-curl") arguments << QStringLiteral("curl http://127.0.0.1:1/x");
    if (entryPoint == "export") arguments << m_dir->path() + "/exported";
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->path() + "/data");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELMORA_CLI), arguments);
    // Gives the child an end of file on its standard input, so a command that reads it cannot wait
    // for text that will not come.
    process.closeWriteChannel();
    // After 60 seconds the child is killed and waited for once more, so that it is gone before the
    // temporary folder is removed. The default Outcome has finished set to false, which the tests
    // report as a hang.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return Outcome{};
    }
    return Outcome{true, process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

namespace {

// Both tests cross their traps with this list, so a string added here adds rows to each. Strings
// other than "window" reach the CLI as subcommands.
const QStringList kEntryPoints{QStringLiteral("info"),        QStringLiteral("run"),    QStringLiteral("send"),
                               QStringLiteral("import-curl"), QStringLiteral("export"), QStringLiteral("window")};

} // namespace

void TestHostileProject::aCommittedJournalActsOnNothing_data()
{
    QTest::addColumn<QString>("form"); // how the repository reaches outside
    QTest::addColumn<QString>("entryPoint");
    for (const QString form :
         {"relative link", "absolute link", "link to /", "linked file", "linked collections folder", "linked journal"})
        for (const QString& entryPoint : kEntryPoints)
            QTest::addRow("%s, %s", qPrintable(form), qPrintable(entryPoint)) << form << entryPoint;
}

void TestHostileProject::aCommittedJournalActsOnNothing()
{
    QFETCH(QString, form);
    QFETCH(QString, entryPoint);
    makeProject();
    const QString victim = victimPath();
    // A relative target is resolved from the folder that holds the link:
    // project/.velmora/../../victim is the victim folder beside the project.
    if (form == "relative link") QVERIFY(QFile::link(QStringLiteral("../../victim"), data("up")));
    if (form == "absolute link") QVERIFY(QFile::link(victim, data("up")));
    if (form == "link to /") QVERIFY(QFile::link(QStringLiteral("/"), data("up")));
    if (form == "linked file") QVERIFY(QFile::link(victim + "/keep.json", data("collections/evil.json")));
    // The real folder has to go first, since a link cannot be created under a name that is taken.
    // Afterwards collections/keep.json names the victim's file.
    if (form == "linked collections folder") {
        QVERIFY(QDir(data("collections")).removeRecursively());
        QVERIFY(QFile::link(victim, data("collections")));
    }
    const QString throughRoot = "up" + victim; // the victim's path below a link to "/"
    // One journal serves all the forms: the steps through "up", through "collections" and through
    // the root link each matter only where that link was planted. It is marked complete and
    // carries a seal, so a refusal cannot rest on either of them being absent.
    const Json journal{{"renames", Json::array({Json::array({"up/keep.json.Ab12Cd", "up/keep.json"}),
                                                Json::array({"collections/keep.json.Ab12Cd", "collections/keep.json"}),
                                                Json::array({throughRoot.toStdString() + "/keep.json.Ab12Cd",
                                                             throughRoot.toStdString() + "/keep.json"})})},
                       {"deletes", Json::array({"up/a.json", "collections/a.json", "collections/evil.json",
                                                throughRoot.toStdString() + "/a.json", "up/../../victim/keep.json"})},
                       {"complete", true},
                       {"seal", "7f2b0c6d1e8a4f3b9c5d2e7a1b4c8d0e6f3a9b2c5d8e1f4a7b0c3d6e9f2a5b8c"}};
    if (form == "linked journal") {
        writeText(victim + "/journal.json", journal.dump());
        QVERIFY(QFile::link(victim + "/journal.json", data(".save_journal.json")));
    } else {
        writeText(data(".save_journal.json"), journal.dump());
    }
    const auto before = snapshotFiles(victim);

    const Outcome outcome = enter(entryPoint);
    QVERIFY2(outcome.finished, "the entry point did not finish");
    QVERIFY2(snapshotFiles(victim) == before, qPrintable(outcome.message)); // nothing outside was written or deleted
    QVERIFY(QFileInfo::exists(victim + "/keep.json"));
    // The journal was never applied: it is kept aside, or left where it was when the project could not be used.
    const auto there = [](const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); };
    // QFileInfo::exists() follows links and is false for a dangling one, hence the additional
    // isSymLink(). Either place is accepted, but a journal that has vanished is not.
    QVERIFY(there(data(".save_journal.json")) || there(data(".save_journal.json.set-aside")));
    // The CLI has to name the journal it set aside on stderr. The window is exempt because its
    // Outcome carries a message only when the open failed.
    if (QFileInfo::exists(data(".save_journal.json.set-aside")))
        QVERIFY2(outcome.message.contains(".save_journal.json") || entryPoint == "window", qPrintable(outcome.message));
}

void TestHostileProject::specialProjectFilesAreRefusedByName_data()
{
    QTest::addColumn<QString>("file"); // below .velmora
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("entryPoint");
    QTest::addColumn<bool>("read"); // whether the entry point reads that file at all
    // False means that a refusal cannot be demanded: the test then checks only that the entry
    // point finished and left the victim folder unchanged.
    const auto readBy = [](const QString& file, const QString& entryPoint) {
        if (entryPoint == "run") return file != "history/requests.json" && file != ".lock"; // reads only what it runs
        if (entryPoint == "export") return file != ".lock";                                 // reads without a lock
        return true;
    };
    for (const QString file :
         {"settings.json", "collections/shop.json", "environments/local.json", "history/requests.json", ".lock"})
        for (const QString kind : {"link to /dev/zero", "link outside", "fifo", "too large"})
            for (const QString& entryPoint : kEntryPoints)
                QTest::addRow("%s, %s, %s", qPrintable(file), qPrintable(kind), qPrintable(entryPoint))
                    << file << kind << entryPoint << readBy(file, entryPoint);
}

void TestHostileProject::specialProjectFilesAreRefusedByName()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, entryPoint);
    QFETCH(bool, read);
    makeProject();
    const QString path = data(file);
    QFile::remove(path);
    // /dev/zero has no end, so a reader that loads a file until its end would not return.
    if (kind == "link to /dev/zero") QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    if (kind == "link outside") QVERIFY(QFile::link(victimPath() + "/keep.json", path));
    // Opening a fifo for reading blocks until something opens it for writing, which nothing here
    // does. A plain open would therefore run into the time limit.
    if (kind == "fifo") QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    if (kind == "too large") {
        QFile large(path);
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize(65 * 1024 * 1024)); // past every limit, sparse
    }
    const auto before = snapshotFiles(victimPath());

    const Outcome outcome = enter(entryPoint);
    QVERIFY2(outcome.finished, "the entry point hung on the file");
    QVERIFY(snapshotFiles(victimPath()) == before);
    if (!read) return;
    QVERIFY2(outcome.exitCode != 0, qPrintable(outcome.message));
    QVERIFY2(outcome.message.contains(QFileInfo(file).fileName()), qPrintable(outcome.message));
    // Both link kinds expect "link". The one to /dev/zero may also be refused for what it points
    // at, a device, so the check below accepts that wording as well.
    const char* cause = kind == "too large" ? "larger than" : kind == "fifo" ? "not a regular file" : "link";
    QVERIFY2(outcome.message.contains(cause) ||
                 (kind == "link to /dev/zero" && outcome.message.contains("not a regular file")),
             qPrintable(outcome.message));
}

QTEST_GUILESS_MAIN(TestHostileProject)
#include "test_hostile_project.moc"
