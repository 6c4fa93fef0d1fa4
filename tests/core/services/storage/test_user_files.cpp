// Where this user's own files go: every store under the one folder the program chose, none in the standard one.
#include "core/errors.h"
#include "core/services/storage/app_state_service.h"
#include "core/services/storage/body_files.h"
#include "core/services/storage/draft_store.h"
#include "core/services/storage/file_io.h"
#include "core/services/storage/secret_store.h"
#include "core/services/storage/user_files.h"
#include "tests/support/await.h"
#include "tests/support/file_helpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>

using namespace velmora;
using namespace velmora::test;

using Store = std::function<void(const QString& project)>;
// Each data row carries its store as a callable; QTest keeps column values by meta type, so the
// function type is declared as one.
Q_DECLARE_METATYPE(Store)

namespace {

// Every file below the folder, by its path from it.
QStringList filesBelow(const QString& folder)
{
    // Hidden files count too, since a stray dot file would also be a leak. A folder that does not
    // exist gives an empty list, so the standard folder may be missing. Sorting makes two listings
    // comparable, because the iterator promises no order.
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) found << QDir(folder).relativeFilePath(files.next());
    found.sort();
    return found;
}

} // namespace

// Two data-driven tests. The first runs one store per row under a redirected user folder and
// compares file listings from before and after; the second sets up what stands at a path and
// checks what createFileOnce leaves there.
class TestUserFiles : public QObject
{
    Q_OBJECT
private slots:
    // The standard folder of a home of its own: other tests, run beside this one, write in the shared one.
    void initTestCase()
    {
        // HOME has to be set before the first path is asked for: on Linux Qt builds the test-mode
        // data folder from the home folder.
        qputenv("HOME", m_home.path().toUtf8());
        QStandardPaths::setTestModeEnabled(true);
    }
    void everyStoreWritesUnderTheChosenFolder_data();
    void everyStoreWritesUnderTheChosenFolder();
    void aFileIsCreatedOnceWhole_data();
    void aFileIsCreatedOnceWhole();

private:
    // Lives as long as the test object, so the home outlasts every row and is removed at the end.
    QTemporaryDir m_home;
};

void TestUserFiles::everyStoreWritesUnderTheChosenFolder_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<QString>("written"); // a file of the store, from the per-user folder
    // The save is asynchronous; without the wait the folder could be listed before the file is
    // there.
    QTest::newRow("recent projects") << Store([](const QString& project) {
        AppStateService recent;
        awaitOnLoop(recent.saveRecentProject(project.toStdString()));
    }) << "velmora/app_state.json";
    // The prefix ends in a slash: the row fixes the folder, not the name of the draft file.
    QTest::newRow("drafts") << Store([](const QString& project) {
        DraftStore drafts;
        drafts.saveNow(project.toStdString(), Json{{"tabs", Json::array()}});
    }) << "velmora/drafts/";
    // The settings name "token" of "local" as secret and the environment gives it the value "t",
    // so there is one secret to keep.
    QTest::newRow("secrets") << Store([](const QString& project) {
        ProjectWorkspace workspace{.rootPath = project.toStdString()};
        workspace.settings.secretVariables = {{"local", {"token"}}};
        workspace.environments = {
            EnvironmentFile{.id = "local", .name = "local", .variables = JsonValue(Json{{"token", "t"}})}};
        secrets::keep(workspace);
    }) << "velmora/secrets/";
    QTest::newRow("globals") << Store([](const QString&) {
        AppStateService user;
        awaitOnLoop(user.saveGlobals(JsonValue(Json{{"region", "eu"}})));
    }) << "velmora/globals.json";
    // Only a path leading out of the project is recorded; the file itself is never created here.
    QTest::newRow("allowed body files") << Store([](const QString& project) {
        bodyfiles::allow(QString(project + "/../outside.bin").toStdString());
    }) << "velmora/allowed_body_files.json";
    // QVERIFY returns from the lambda alone, but the failure is still recorded for the row.
    QTest::newRow("journal key") << Store([](const QString&) { QVERIFY(!userfiles::journalKey().empty()); })
                                 << "velmora/";
}

void TestUserFiles::everyStoreWritesUnderTheChosenFolder()
{
    QFETCH(Store, store);
    QFETCH(QString, written);
    const QString standard = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QStringList standardBefore = filesBelow(standard);
    QTemporaryDir chosen;
    QTemporaryDir project;
    {
        // The redirection lasts as long as this object, so the store has to run inside the block;
        // the check of the standard folder further down relies on the block having ended.
        const UserDataFolder folder(chosen.path());
        QCOMPARE(QString::fromStdString(userfiles::folder()), chosen.path() + "/velmora");
        store(project.path());
    }
    const QStringList files = filesBelow(chosen.path());
    // Matched by prefix, so "velmora/drafts/" accepts any file in that folder. On failure the
    // whole listing is printed.
    QVERIFY2(std::ranges::any_of(files, [&](const QString& file) { return file.startsWith(written); }),
             qPrintable(files.join(", ")));
    // Nothing reached the standard folder, nor the project.
    QCOMPARE(filesBelow(standard), standardBefore);
    QCOMPARE(filesBelow(project.path()), QStringList());
    // Once the folder is given back, the standard one is used again.
    QCOMPARE(QString::fromStdString(userfiles::dataFolder()), standard);
}

void TestUserFiles::aFileIsCreatedOnceWhole_data()
{
    QTest::addColumn<QString>("before"); // what stands where the file goes
    QTest::addColumn<bool>("created");
    QTest::addColumn<bool>("fails");
    QTest::newRow("nothing there") << "" << true << false;
    QTest::newRow("a file there") << "file" << false << false;
    QTest::newRow("a link there") << "link" << false << false;
    QTest::newRow("a dangling link there") << "dangling" << false << false;
    // The path is free here, so only the injected failure can explain that nothing is created.
    QTest::newRow("the write fails") << "" << false << true;
}

void TestUserFiles::aFileIsCreatedOnceWhole()
{
    QFETCH(QString, before);
    QFETCH(bool, created);
    QFETCH(bool, fails);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("key"));
    const QString target = folder.filePath(QStringLiteral("elsewhere"));
    if (before == "file") writeText(path, "theirs");
    // Both rows put a link at the path; only "link" also creates its target, so "dangling" points
    // at nothing.
    if (before == "link" || before == "dangling") {
        if (before == "link") writeText(target, "theirs");
        QVERIFY(QFile::link(target, path));
    }
    if (fails) fileio::failWriteNumber(1);
    // Stays false when the call throws, which is what the failing row expects in "created".
    bool made = false;
    try {
        made = fileio::createFileOnce(path.toStdString(), "ours", "the key", fileio::FileAccess::Private);
        // Reached only without an exception, so a row that should fail stops here; the handler
        // checks the opposite case.
        QVERIFY(!fails);
    } catch (const StorageError&) {
        QVERIFY(fails);
    }
    QCOMPARE(made, created);
    if (created) {
        QCOMPARE(readText(path), std::string("ours"));
        // Only the read and write bits of group and others are masked out and compared with none;
        // the owner's bits are left unchecked.
        QCOMPARE(QFile::permissions(path) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    }
    // Reading follows the link, so for "link" this shows that the target kept its bytes.
    if (before == "file" || before == "link") QCOMPARE(readText(path), std::string("theirs"));
    if (before == "dangling") QVERIFY(!QFileInfo::exists(target)); // nothing was written through the link
    if (fails) QVERIFY(!QFileInfo::exists(path));
    // No temporary file stays behind, whatever happened.
    const QStringList left = filesBelow(folder.path());
    QVERIFY2(std::ranges::none_of(left, [](const QString& file) { return file.endsWith(QStringLiteral(".new")); }),
             qPrintable(left.join(", ")));
}

QTEST_GUILESS_MAIN(TestUserFiles)
#include "test_user_files.moc"
