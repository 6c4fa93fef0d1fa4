// The project store on real folders: defaults, loading, saving, file names, OpenAPI files and bad input.
#include "core/errors.h"
#include "core/services/storage/file_io.h"
#include "core/services/storage/project_storage_service.h"
#include "core/services/storage/secret_store.h"
#include "core/services/storage/user_files.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/checks.h"
#include "tests/support/file_helpers.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/test_printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <set>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

// Exercises the project store on real temporary folders and compares the text, names and inodes
// left on disk with what a load or save should leave. The usual path is open(), a changed copy of
// the workspace, a save through m_store, and then a look at the files or a second open(). Later
// tests call the static functions ending in Now and use fileio's hooks to make a write fail or to
// stop before a rename; they set those hooks back afterwards. initTestCase() must choose the user
// data folder before the first project is opened, and init() gives each row a new project folder.
Q_DECLARE_METATYPE(velmora::ReadScope)

using namespace velmora;
using namespace velmora::test;

namespace {

// The single request gets the collection's id with "-r" appended, so "a" holds "a-r". Tests rely
// on that to recognise the request after a reload.
RequestCollection collection(const std::string& id, const std::string& name, const std::string& fileName)
{
    return RequestCollection{
        .id = id,
        .name = name,
        .fileName = fileName,
        .requests = {VelmoraRequest{.id = id + "-r", .name = "Get " + name, .url = "{{baseUrl}}/x"}}};
}

// Blocks without running an event loop, so it suits futures that need nothing from this thread's
// loop. A stored exception is rethrown here, which lets a failed open or save reach the test's own
// catch.
template <typename T> T await(QFuture<T> future)
{
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>) return future.result();
}

// waitForFinished() rethrows the exception held by the future, so the result need not be fetched.
// The call below is qualified because inside this namespace the plain name finds this overload and
// hides the one in velmora::test that takes a callable.
template <typename T> QString failureOf(QFuture<T> future)
{
    return velmora::test::failureOf([&] { future.waitForFinished(); });
}

// Keeps the order of the list, so a comparison checks the sorting as well as the content.
std::vector<std::string> idsOf(const SharedList<RequestCollection>& collections)
{
    std::vector<std::string> ids;
    for (const auto& c : collections) ids.push_back(c.id);
    return ids;
}

} // namespace

class TestProjectStorageService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void openingAnEmptyFolderCreatesTheDefaults();
    void aScopeReadsTheCollectionsItNames_data();
    void aScopeReadsTheCollectionsItNames();
    void historyEntriesAreAddedToWhatIsOnDisk();
    void environmentNamesSurviveAReopen();
    void openingAgainChangesNoFile();
    void openingAMissingFolderCreatesIt();
    void storedFileNameWinsOverTheFileItCameFrom();
    void filesThatAreNotJsonAreLeftAlone();
    void badFilesFailTheWholeLoad_data();
    void badFilesFailTheWholeLoad();
    void historyIsLoadedNewestFirst();
    void collectionsAndEnvironmentsAreSortedByName();
    void renameAndDeleteReplaceFilesInOneSave();
    void unchangedFilesAreNotRewritten();
    void safeFileName_data();
    void safeFileName();
    void clashingFileNamesEachGetAFile();
    void nothingIsWrittenOutsideTheProjectData();
    void aLinkedFileIsNeitherFollowedNorReplaced();
    void deletedDefaultEnvironmentStaysGoneUntilReopened();
    void importedDocumentIsSavedWithTheCollections();
    void malformedOpenApiFilesFail();
    void detectOpenApiSpec_data();
    void detectOpenApiSpec();
    void absoluteSpecPath_data();
    void absoluteSpecPath();
    void readOnlyFolderGivesAClearError();
    void linkedFoldersAreRefused_data();
    void linkedFoldersAreRefused();
    void repeatedIdsGetFreshOnes();
    void environmentFilesKeepTheirNames();
    void overLongNamesAreCut();
    void filesChangedByOthersAreNeverOverwritten();
    void interruptedRenameLoadsAsOneCollection();
    void folderNameThatIsNotUtf8IsRefused();
    void fullDiskKeepsTheOldFiles();
    void secretValuesStayOutOfTheRepository();
    void currentValuesAreTheUsersOwn();
    void copiesAreWholeOrAbsent_data();
    void copiesAreWholeOrAbsent();
    void copiesCrossFileSystemsAndFailWholeOnAFullDisk();
    void aSaveReadsOnlyFilesWhoseSignatureMoved();
    void aFailedSaveChangesNothing();
    void anInterruptedSaveIsFinishedAtOpen();
    void aJournalFromElsewhereIsSetAside_data();
    void aJournalFromElsewhereIsSetAside();
    void anInterruptedSaveNeverActsThroughALink_data();
    void anInterruptedSaveNeverActsThroughALink();

private:
    // Shared by all tests of the class, unlike m_dir, so user data written by one test is still
    // there for the next. Tests that inspect the store of secrets and current values switch to a
    // folder of their own.
    QTemporaryDir m_userData;
    std::unique_ptr<QTemporaryDir> m_dir;
    // One store serves all the tests. The project folder differs from row to row, so what a test
    // sees comes from the folder that init() made.
    ProjectStorageService m_store;
    QString root() const { return m_dir->path(); }
    // Paths are relative to .velmora, the same form in which the store's error messages name a
    // file.
    QString data(const QString& relative) const { return m_dir->path() + QStringLiteral("/.velmora/") + relative; }
    ProjectWorkspace open() { return await(m_store.openProject(root().toStdString())); }
};

void TestProjectStorageService::initTestCase()
{
    userfiles::useDataFolder(m_userData.path().toStdString()); // the journal key goes to a test folder
}

void TestProjectStorageService::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestProjectStorageService::openingAnEmptyFolderCreatesTheDefaults()
{
    // An empty folder goes through the same open as any project. The defaults are compared as
    // exact text below, so a change of indentation or of a default value shows up here.
    const ProjectWorkspace workspace = open();
    for (const char* folder : {"collections", "environments", "openapi", "history"})
        QVERIFY2(QFileInfo(data(QString::fromLatin1(folder))).isDir(), folder);
    QCOMPARE(readText(data("settings.json")), kDefaultSettingsText);
    for (const char* name : {"local", "staging", "production"})
        QCOMPARE(readText(data(QStringLiteral("environments/%1.json").arg(QLatin1String(name)))), std::string("{}"));
    QCOMPARE(readText(data("openapi/imported_specs.json")), std::string("{\n  \"specs\": []\n}"));
    QCOMPARE(readText(data("history/requests.json")), std::string("[]"));
    QVERIFY(QDir(data("collections")).isEmpty());

    QCOMPARE(workspace.rootPath, root().toStdString());
    // The default text in settings.json and the default member values of AppSettings are two
    // statements of the same defaults. This comparison keeps them in step.
    QCOMPARE(workspace.settings, AppSettings{});
    QVERIFY(workspace.collections.empty());
    QVERIFY(workspace.history.empty());
    std::vector<std::string> names;
    for (const auto& environment : workspace.environments) names.push_back(environment.name);
    // Environments come back sorted by name, so production stands before staging whatever order
    // they were created in.
    QCOMPARE(names, (std::vector<std::string>{"local", "production", "staging"}));
}

void TestProjectStorageService::openingAgainChangesNoFile()
{
    open();
    const auto before = snapshotFiles(root());
    // A rewrite with identical text would leave the snapshot equal. Replacing a file gives it
    // another inode, so this shows that the file was not touched at all.
    const auto inode = inodeOf(data("settings.json"));
    const ProjectWorkspace workspace = open();
    QCOMPARE(snapshotFiles(root()), before);
    QCOMPARE(inodeOf(data("settings.json")), inode);
    // Saving an unchanged workspace has to be as quiet as opening it: nothing is reformatted and
    // no helper file stays behind.
    await(m_store.saveWorkspace(workspace));
    QCOMPARE(snapshotFiles(root()), before);
}

void TestProjectStorageService::openingAMissingFolderCreatesIt()
{
    // Two levels are missing, new and deeper, so the open has to create the whole chain and not
    // just the last folder.
    const std::string path = QString(root() + QStringLiteral("/new/deeper")).toStdString();
    const ProjectWorkspace workspace = await(m_store.openProject(path));
    QCOMPARE(workspace.rootPath, path);
    QVERIFY(QFileInfo(QString::fromStdString(path + "/.velmora/settings.json")).isFile());
    QCOMPARE(workspace.environments.size(), std::size_t(3));
}

void TestProjectStorageService::storedFileNameWinsOverTheFileItCameFrom()
{
    open();
    // The file is called mine.json but its content says other.json. The load takes the name from
    // the content, and the next save writes other.json and removes mine.json; if both stayed, the
    // same collection would be on disk twice.
    writeText(data("collections/mine.json"), prettyJson(collection("c1", "Mine", "other.json").toJson()));
    ProjectWorkspace workspace = open();
    QCOMPARE(workspace.collections.at(0).fileName, std::string("other.json"));
    await(m_store.saveWorkspace(workspace));
    QVERIFY(QFile::exists(data("collections/other.json")));
    QVERIFY(!QFile::exists(data("collections/mine.json")));
    QCOMPARE(open().collections, workspace.collections);
}

void TestProjectStorageService::filesThatAreNotJsonAreLeftAlone()
{
    open();
    // These are near misses for the loader: another ending, the ending in capitals, and a folder
    // whose name ends in .json. The save below also removes files of collections that are gone, so
    // it must not count any of these as one of its own.
    writeText(data("collections/notes.txt"), "not a collection");
    writeText(data("collections/UPPER.JSON"), "not read either");
    writeText(data("collections/sub.json/inner.json"), "{}");
    writeText(data("environments/readme.md"), "hello");
    const ProjectWorkspace workspace = open();
    QVERIFY(workspace.collections.empty());
    QCOMPARE(workspace.environments.size(), std::size_t(3));
    await(m_store.saveWorkspace(workspace.copyWith({.collections = std::vector{collection("c", "C", "c.json")}})));
    QCOMPARE(readText(data("collections/notes.txt")), std::string("not a collection"));
    QVERIFY(QFile::exists(data("collections/UPPER.JSON")));
    QVERIFY(QFile::exists(data("collections/sub.json/inner.json")));
    QVERIFY(QFile::exists(data("environments/readme.md")));
}

void TestProjectStorageService::badFilesFailTheWholeLoad_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<std::string>("content");
    QTest::addColumn<QString>("message");
    QTest::addRow("malformed collection")
        << QStringLiteral("collections/a.json") << std::string("{\n  \"id\": \"a\",\n  oops\n}")
        << QStringLiteral("collections/a.json: line 3, column ");
    QTest::addRow("name of the wrong kind") << QStringLiteral("collections/a.json") << std::string(R"({"name":5})")
                                            << QStringLiteral("collections/a.json: \"name\" must be a string");
    QTest::addRow("request of the wrong kind")
        << QStringLiteral("collections/a.json") << std::string(R"({"requests":[{"headers":{"A":1}}]})")
        << QStringLiteral("collections/a.json: \"requests\"[0]: \"A\" in \"headers\" must be a string");
    QTest::addRow("collection that is a list") << QStringLiteral("collections/a.json") << std::string("[]")
                                               << QStringLiteral("collections/a.json: A collection must be an object");
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is an ordinary bracket and cannot
    // continue it. The text is therefore invalid although its JSON structure is complete.
    QTest::addRow("invalid UTF-8") << QStringLiteral("collections/a.json") << std::string("{\"name\":\"\xC3\x28\"}")
                                   << QStringLiteral("collections/a.json: line 1, column ");
    // The explicit length of 5 keeps the NUL and the second pair of braces. Without it the string
    // would end at the NUL and the file would hold a valid empty object.
    QTest::addRow("NUL after the value") << QStringLiteral("collections/a.json") << std::string("{}\0{}", 5)
                                         << QStringLiteral("collections/a.json: line 1, column 3: unexpected NUL byte");
    // With a limit of 256 levels, bracket number 257 is the first one too many, and it stands in
    // column 257. The parser has to stop there and not follow the nesting down 100,000 levels.
    QTest::addRow("depth 100,000") << QStringLiteral("collections/a.json")
                                   << std::string(100'000, '[') + std::string(100'000, ']')
                                   << QStringLiteral("collections/a.json: line 1, column 257: nesting deeper than 256");
    // A file of zero bytes is an error and not an empty environment; the default environments are
    // written as "{}" instead.
    QTest::addRow("empty file") << QStringLiteral("environments/qa.json") << std::string()
                                << QStringLiteral("environments/qa.json: line 1, column ");
    QTest::addRow("environment that is text")
        << QStringLiteral("environments/qa.json") << std::string("\"x\"")
        << QStringLiteral("environments/qa.json: An environment must be an object");
    QTest::addRow("settings of the wrong kind")
        << QStringLiteral("settings.json") << std::string(R"({"leftPanelWidth":"wide"})")
        << QStringLiteral("settings.json: \"leftPanelWidth\" must be a number");
    QTest::addRow("history not a list") << QStringLiteral("history/requests.json") << std::string("{}")
                                        << QStringLiteral("history/requests.json: the history must be an array");
    QTest::addRow("history entry without time")
        << QStringLiteral("history/requests.json")
        << std::string(R"([{"id":"h","method":"GET","url":"u","request":{}}])")
        << QStringLiteral("history/requests.json: [0]: \"timestamp\" is missing");
}

void TestProjectStorageService::badFilesFailTheWholeLoad()
{
    QFETCH(QString, file);
    QFETCH(std::string, content);
    QFETCH(QString, message);
    // The first open creates the defaults, so that the file planted below is the one thing wrong.
    // The good collection shows that the load fails as a whole and does not return what it could
    // read.
    open();
    writeText(data("collections/good.json"), prettyJson(collection("g", "Good", "good.json").toJson()));
    writeText(data(file), content);
    const auto before = snapshotFiles(root());
    try {
        open();
        QFAIL("the load succeeded");
    } catch (const Error& error) {
        const QString actual = QString::fromStdString(error.message());
        QVERIFY2(actual.startsWith(message), qPrintable(actual));
        // Bounds the message, so the text of a bad file cannot spill into it. The deeply nested
        // row alone has a file of 200,000 bytes.
        QVERIFY2(actual.size() < 500, qPrintable(actual));
    }
    // A failed load must leave the bad file and its neighbours as they were, so a person can still
    // repair it.
    QCOMPARE(snapshotFiles(root()), before);
}

void TestProjectStorageService::historyIsLoadedNewestFirst()
{
    open();
    Json history = Json::array();
    // Two stamps share a beginning: ".123" is a prefix of ".123456". In text order a prefix comes
    // first, so newest first puts the longer stamp ahead of the shorter one. The file lists them
    // in neither order.
    for (const char* stamp : {"2024-05-01T14:03:07.123", "2024-05-01T14:03:07.123456", "2024-06-01T00:00:00.000"}) {
        history.push_back(RequestHistoryEntry{
            .id = stamp, .method = "GET", .url = "u", .timestamp = stamp, .request = VelmoraRequest{.id = "r"}}
                              .toJson());
    }
    writeText(data("history/requests.json"), prettyJson(history));
    std::vector<std::string> order;
    for (const auto& entry : open().history) order.push_back(entry.timestamp);
    QCOMPARE(order, (std::vector<std::string>{"2024-06-01T00:00:00.000", "2024-05-01T14:03:07.123456",
                                              "2024-05-01T14:03:07.123"}));
}

void TestProjectStorageService::collectionsAndEnvironmentsAreSortedByName()
{
    open();
    // The file names give the order beta, Zulu, alpha, which differs from the expected one, so a
    // list left in file name order would fail. By character code "Z" comes before "a", giving
    // Zulu, alpha, beta and the ids a, c, b.
    writeText(data("collections/1.json"), prettyJson(collection("b", "beta", "1.json").toJson()));
    writeText(data("collections/2.json"), prettyJson(collection("a", "Zulu", "2.json").toJson()));
    writeText(data("collections/3.json"), prettyJson(collection("c", "alpha", "3.json").toJson()));
    // An environment file is a flat object of variables. Its id comes from the file name without
    // the ending, here QA, which sorts ahead of the lower-case defaults.
    writeText(data("environments/QA.json"), "{\"baseUrl\":\"https://qa.example.test\"}");
    const ProjectWorkspace workspace = open();
    QCOMPARE(idsOf(workspace.collections), (std::vector<std::string>{"a", "c", "b"})); // capitals first
    QCOMPARE(workspace.environments.front().id, std::string("QA"));
    QCOMPARE(compactJson(workspace.environments.front().toJson()),
             std::string("{\"baseUrl\":\"https://qa.example.test\"}"));
}

void TestProjectStorageService::renameAndDeleteReplaceFilesInOneSave()
{
    ProjectWorkspace workspace = open().copyWith(
        {.collections = std::vector{collection("a", "Pets", "pets.json"), collection("b", "Users", "users.json")}});
    await(m_store.saveWorkspace(workspace));
    QVERIFY(QFile::exists(data("collections/pets.json")));

    // The id stays "a" while the name and the file name change. The save has to write animals.json
    // and drop pets.json together, or the next load would find the collection twice.
    workspace.collections.set(0, workspace.collections[0].copyWith({.name = "Animals", .fileName = "animals.json"}));
    await(m_store.saveWorkspace(workspace));
    QVERIFY(QFile::exists(data("collections/animals.json")));
    QVERIFY(!QFile::exists(data("collections/pets.json")));

    // After the erase no collection claims users.json, which is what makes the save delete it.
    // There is no separate call for deleting a file.
    workspace.collections.erase(1);
    await(m_store.saveWorkspace(workspace));
    QVERIFY(!QFile::exists(data("collections/users.json")));
    QCOMPARE(idsOf(open().collections), (std::vector<std::string>{"a"}));
}

void TestProjectStorageService::unchangedFilesAreNotRewritten()
{
    ProjectWorkspace workspace = open().copyWith(
        {.collections = std::vector{collection("a", "Pets", "pets.json"), collection("b", "Users", "users.json")}});
    await(m_store.saveWorkspace(workspace));
    // Inodes tell a replaced file from an untouched one even when the text is the same.
    const auto pets = inodeOf(data("collections/pets.json"));
    const auto users = inodeOf(data("collections/users.json"));
    workspace.collections.set(1, workspace.collections[1].copyWith({.isExpanded = false}));
    await(m_store.saveWorkspace(workspace));
    QCOMPARE(inodeOf(data("collections/pets.json")), pets);
    // The new text is staged in a second file while the old one still exists, so the replacement
    // cannot have the same inode.
    QVERIFY(inodeOf(data("collections/users.json")) != users);
    QVERIFY(readText(data("collections/users.json")).find("\"isExpanded\": false") != std::string::npos);

    // A file that holds the same values in its own writing is left as it is: a number beyond a double's precision
    // survives a save that does not change its environment.
    const std::string environment = data("environments/local.json").toStdString();
    // The numbers are inserted as text because the parsed form could not carry them: the first has
    // 23 digits, more than a double or a 64-bit integer holds exactly, and 1.10 would be written
    // back as 1.1. Any rewrite through the parser would therefore change the file.
    Json local = parseJson(readText(QString::fromStdString(environment)));
    local["variables"] = Json::object();
    std::string text = prettyJson(local);
    const std::string empty = "\"variables\": {}";
    const std::size_t at = text.find(empty);
    QVERIFY(at != std::string::npos);
    text.replace(at, empty.size(), "\"variables\": {\n    \"big\": 12345678901234567890123,\n    \"exact\": 1.10\n  }");
    writeText(QString::fromStdString(environment), text);
    ProjectWorkspace reopened = open();
    // Only the settings differ, so the save has work to do but none in environments/local.json.
    await(m_store.saveWorkspace(reopened.copyWith({.settings = reopened.settings.copyWith({.leftPanelWidth = 333})})));
    QCOMPARE(readText(QString::fromStdString(environment)), text);
}

// The rows follow one rule: take what stands after the last slash or backslash, and accept it if
// it ends in .json with something before that ending. Otherwise the name is built from the
// collection's name, so "My Pets" gives my-pets.json. "pets.json/" has nothing after its last
// separator and falls back too.
void TestProjectStorageService::safeFileName_data()
{
    QTest::addColumn<std::string>("stored");
    QTest::addColumn<std::string>("expected");
    QTest::addRow("plain") << std::string("pets.json") << std::string("pets.json");
    QTest::addRow("parent folders") << std::string("../../evil.json") << std::string("evil.json");
    QTest::addRow("absolute") << std::string("/etc/cron.d/x.json") << std::string("x.json");
    QTest::addRow("backslashes") << std::string("..\\..\\win.json") << std::string("win.json");
    QTest::addRow("empty") << std::string() << std::string("my-pets.json");
    QTest::addRow("dot") << std::string(".") << std::string("my-pets.json");
    QTest::addRow("dot dot after a folder") << std::string("a/..") << std::string("my-pets.json");
    QTest::addRow("not json") << std::string("notes.txt") << std::string("my-pets.json");
    QTest::addRow("only the ending") << std::string(".json") << std::string("my-pets.json");
    QTest::addRow("trailing separator") << std::string("pets.json/") << std::string("my-pets.json");
}

void TestProjectStorageService::safeFileName()
{
    QFETCH(std::string, stored);
    QFETCH(std::string, expected);
    QCOMPARE(velmora::safeFileName(stored, "My Pets"), expected);
}

void TestProjectStorageService::clashingFileNamesEachGetAFile()
{
    // pets.json is taken, and pets-2.json counts as taken by Pets-2.json because this call ignores
    // letter case, so the first free number is 3.
    QCOMPARE(uniqueFileName("pets.json", {"pets.json", "Pets-2.json"}), std::string("pets-3.json"));
    // Two collections ask for pets.json and a third for Pets.json. The pair is split into
    // pets.json and pets-2.json, while the third keeps its name. Each must end up in a file of its
    // own, or one would overwrite another.
    ProjectWorkspace workspace = open().copyWith(
        {.collections = std::vector{collection("a", "Pets", "pets.json"), collection("b", "Pets", "pets.json"),
                                    collection("c", "PETS", "Pets.json")}});
    await(m_store.saveWorkspace(workspace));
    // Names are compared as the file system compares them: here letter case counts.
    for (const char* name : {"pets.json", "pets-2.json", "Pets.json"})
        QVERIFY2(QFile::exists(data(QStringLiteral("collections/") + QLatin1String(name))), name);
    const ProjectWorkspace reloaded = open();
    QCOMPARE(reloaded.collections.size(), std::size_t(3));
    std::set<std::string> ids;
    for (const auto& c : reloaded.collections) ids.insert(c.id);
    QCOMPARE(ids, (std::set<std::string>{"a", "b", "c"}));
}

void TestProjectStorageService::nothingIsWrittenOutsideTheProjectData()
{
    QTemporaryDir outside;
    const std::string escape = "../../../" + QDir(root()).relativeFilePath(outside.path() + "/x.json").toStdString();
    ProjectWorkspace workspace = open().copyWith({.collections = std::vector{collection("a", "A", escape)}});
    // Joined to the environments folder as it stands, this name would lead to e.json in the
    // project's root, which is checked below. The store keeps only the last part and writes
    // environments/e.json.
    workspace.environments.push_back(EnvironmentFile{.id = "e", .name = "Evil", .fileName = "../../e.json"});
    await(m_store.saveWorkspace(workspace));
    QVERIFY(QDir(outside.path()).isEmpty());
    QVERIFY(!QFile::exists(root() + "/e.json"));
    QVERIFY(QFile::exists(data("collections/x.json")));
    QVERIFY(QFile::exists(data("environments/e.json")));
}

void TestProjectStorageService::aLinkedFileIsNeitherFollowedNorReplaced()
{
    QTemporaryDir outside;
    const QString target = outside.path() + "/linked.json";
    // The text behind the link differs from what the later save wants to write, so a write that
    // went through the link would show.
    const std::string original = prettyJson(collection("a", "A", "a.json").toJson());
    writeText(target, original);
    ProjectWorkspace workspace = open();
    // A link inside .velmora to another of its files is read as that file.
    writeText(data("kept/b.json"), prettyJson(collection("b", "B", "b.json").toJson()));
    QVERIFY(QFile::link(data("kept/b.json"), data("collections/b.json")));
    QCOMPARE(open().collections.size(), std::size_t(1));
    // Removed again so that the link to the outside, made next, is the one thing left for the open
    // to object to.
    QVERIFY(QFile::remove(data("collections/b.json")));

    // One that leaves it is refused by name, and read neither at the open nor by a run.
    QVERIFY(QFile::link(target, data("collections/a.json")));
    const QString opened = failureOf(m_store.openProject(root().toStdString()));
    QVERIFY2(opened.contains("collections/a.json") && opened.contains("link"), qPrintable(opened));
    // An empty scope reads all the collections, so the run has to come across the link just as the
    // open does.
    const QString run =
        velmora::test::failureOf([&] { ProjectStorageService::readForRunNow(root().toStdString(), {}); });
    QVERIFY2(run.contains("collections/a.json") && run.contains("link"), qPrintable(run));
    // A save of what was open before leaves the link as it is, and a change behind it is refused.
    workspace.collections = std::vector{collection("a", "Changed", "a.json")};
    const QString failure = failureOf(m_store.saveWorkspace(workspace));
    QVERIFY2(failure.contains("collections/a.json") && failure.contains("link"), qPrintable(failure));
    // The save could go wrong in two ways: by writing through the link, which would change the
    // target, or by replacing the link with a regular file. This line covers the first and the
    // next one the second.
    QCOMPARE(readText(target), original);
    QVERIFY(QFileInfo(data("collections/a.json")).isSymLink());
}

void TestProjectStorageService::deletedDefaultEnvironmentStaysGoneUntilReopened()
{
    ProjectWorkspace workspace = open();
    // A default environment can be deleted like any other. The save runs twice because the second
    // one must not bring the file back as something missing.
    workspace.environments.removeIf([](const EnvironmentFile& e) { return e.id == "staging"; });
    await(m_store.saveWorkspace(workspace));
    QVERIFY(!QFile::exists(data("environments/staging.json")));
    await(m_store.saveWorkspace(workspace));
    QVERIFY(!QFile::exists(data("environments/staging.json")));
    // Opening supplies missing defaults, so staging is back and the count is three again.
    // Restoring them belongs to the open and not to the save.
    QCOMPARE(open().environments.size(), std::size_t(3));
}

void TestProjectStorageService::importedDocumentIsSavedWithTheCollections()
{
    const std::string path = root().toStdString();
    ProjectWorkspace workspace = open();
    // Before the first import there is no snapshot, and the call reports this with an empty result
    // and not with an error.
    QVERIFY(!await(m_store.readCurrentOpenApiSnapshot(path)));
    // A list from an earlier state, with an entry for another document and an additional key. The
    // entry has to survive the imports; the key is absent from the file compared at the end.
    writeText(data("openapi/imported_specs.json"), R"({"specs":[{"path":"b.yaml","importedAt":"x"}],"other":1})");
    // Does one import as a single save: settings, collections and document together. The argument
    // serves as the time of the import, as part of the collection's id and in its name, so the
    // files show which import they came from.
    const auto importing = [&](const std::string& at, Json document) {
        workspace = workspace.copyWith(
            {.settings = workspace.settings.copyWith({.linkedOpenApiSpec = "api.yaml", .lastOpenApiImportAt = at}),
             .collections = std::vector{collection("c" + at, "From " + at, "")}});
        await(
            m_store.saveWorkspaceAndReport(workspace, ImportedDocument{"api.yaml", DocumentTree::fromJson(document)}));
    };
    importing("1", Json{{"openapi", "3.0.0"}, {"n", 1}});
    QVERIFY(!QFile::exists(data("openapi/previous_spec.json")));
    const std::string first = readText(data("openapi/current_spec.json"));
    QCOMPARE(first, std::string("{\n  \"openapi\": \"3.0.0\",\n  \"n\": 1\n}"));
    importing("2", Json{{"openapi", "3.1.0"}});
    // The second import moves the first snapshot to previous_spec.json with its text unchanged,
    // and the new document becomes the current one.
    QCOMPARE(readText(data("openapi/previous_spec.json")), first);
    QCOMPARE(compactJson(await(m_store.readCurrentOpenApiSnapshot(path))->root().toJson()),
             std::string(R"({"openapi":"3.1.0"})"));
    // One entry per document, stamped like the settings.
    const Json file = parseJson(readText(data("openapi/imported_specs.json")));
    // api.yaml was imported twice but is listed once, with the second time. That time comes from
    // lastOpenApiImportAt in the settings, so the two cannot drift apart.
    QCOMPARE(compactJson(file),
             std::string(R"({"specs":[{"path":"b.yaml","importedAt":"x"},{"path":"api.yaml","importedAt":"2"}]})"));
    QCOMPARE(open().collections.at(0).name, std::string("From 2"));
}

void TestProjectStorageService::malformedOpenApiFilesFail()
{
    const std::string path = root().toStdString();
    ProjectWorkspace workspace = open();
    // Saves a changed copy, so the variable workspace still holds no collections. A later save of
    // it that got part of the way could remove pets.json, and the snapshot would show that.
    await(
        m_store.saveWorkspace(workspace.copyWith({.collections = std::vector{collection("a", "Pets", "pets.json")}})));
    writeText(data("openapi/imported_specs.json"), R"({"specs":[1]})");
    const auto before = snapshotFiles(root());
    const ImportedDocument imported{"a.yaml", DocumentTree::fromJson(Json{{"openapi", "3.0.0"}})};
    QCOMPARE(failureOf(m_store.saveWorkspaceAndReport(workspace, imported)),
             QStringLiteral("openapi/imported_specs.json: every entry of \"specs\" must be an object"));
    QCOMPARE(snapshotFiles(root()), before); // the collections stay with the list they belong to
    // The document list is not what readCurrentOpenApiSnapshot() trips over here: the snapshot
    // itself is a list where an object is needed, and the message names that file.
    writeText(data("openapi/current_spec.json"), "[]");
    QCOMPARE(failureOf(m_store.readCurrentOpenApiSnapshot(path)),
             QStringLiteral("openapi/current_spec.json: the snapshot must be an object"));
}

// The rows fix an order of preference: openapi.yaml before openapi.json, and openapi.json before
// swagger.yaml. A file with another name, such as api.yaml, is not found, and neither is the right
// name in different letter case.
void TestProjectStorageService::detectOpenApiSpec_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<std::optional<std::string>>("expected");
    QTest::addRow("none") << QStringList{QStringLiteral("api.yaml")} << std::optional<std::string>();
    QTest::addRow("json before swagger") << QStringList{QStringLiteral("swagger.yaml"), QStringLiteral("openapi.json")}
                                         << std::optional<std::string>("openapi.json");
    QTest::addRow("yaml before json") << QStringList{QStringLiteral("openapi.json"), QStringLiteral("openapi.yaml")}
                                      << std::optional<std::string>("openapi.yaml");
    // Writing openapi.yaml/x makes openapi.yaml a folder. The search has to pass over it and go on
    // to swagger.yml, not stop at the first name that exists.
    QTest::addRow("a folder does not count")
        << QStringList{QStringLiteral("openapi.yaml/x"), QStringLiteral("swagger.yml")}
        << std::optional<std::string>("swagger.yml");
    QTest::addRow("exact names only") << QStringList{QStringLiteral("OpenAPI.yaml")} << std::optional<std::string>();
}

void TestProjectStorageService::detectOpenApiSpec()
{
    QFETCH(QStringList, files);
    QFETCH(std::optional<std::string>, expected);
    for (const QString& file : files) writeText(root() + "/" + file, "openapi: 3.0.0");
    QCOMPARE(ProjectStorageService::detectOpenApiSpec(root().toStdString()), expected);
}

// None of these folders is created, so the result is worked out from the text of the two paths. A
// relative path is joined to the project folder and then tidied: docs and the ".." after it cancel
// out, and doubled separators become one. A path that leads out of the project is allowed.
void TestProjectStorageService::absoluteSpecPath_data()
{
    QTest::addColumn<std::string>("project");
    QTest::addColumn<std::string>("spec");
    QTest::addColumn<std::string>("expected");
    QTest::addRow("down and up again") << std::string("/work/shop") << std::string("docs/../openapi.yaml")
                                       << std::string("/work/shop/openapi.yaml");
    QTest::addRow("absolute stays") << std::string("/work/shop") << std::string("/specs//api.yaml")
                                    << std::string("/specs/api.yaml");
    QTest::addRow("dot and doubled separators")
        << std::string("/work/shop/") << std::string("./a//b.json") << std::string("/work/shop/a/b.json");
    QTest::addRow("outside the project") << std::string("/work/shop") << std::string("../common/api.yaml")
                                         << std::string("/work/common/api.yaml");
}

void TestProjectStorageService::absoluteSpecPath()
{
    QFETCH(std::string, project);
    QFETCH(std::string, spec);
    QFETCH(std::string, expected);
    QCOMPARE(ProjectStorageService::absoluteSpecPath(project, spec), expected);
}

void TestProjectStorageService::readOnlyFolderGivesAClearError()
{
    // A read-only mount refuses writes from every user, while permission bits would not stop a
    // test that runs as root. Where no mount can be made the test is skipped and gives the reason.
    ScratchMount mount(1024);
    if (!mount.isMounted()) QSKIP(qPrintable(mount.unavailableReason()));
    const std::string path = mount.path().toStdString() + "/project";
    ProjectWorkspace workspace = await(m_store.openProject(path));
    // The project has to be opened before this, because opening creates its folders and default
    // files.
    QVERIFY(mount.remountReadOnly());
    const auto before = snapshotFiles(mount.path());
    workspace = workspace.copyWith({.collections = std::vector{collection("a", "Pets", "pets.json")}});
    const QString message = failureOf(m_store.saveWorkspace(workspace));
    // The message names the file relative to .velmora and then gives the system's reason. Only the
    // part about the read-only state is checked, since the rest of that wording belongs to the
    // platform.
    QVERIFY2(message.startsWith(QStringLiteral("Could not write collections/pets.json: ")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("Read-only")), qPrintable(message));
    QCOMPARE(snapshotFiles(mount.path()), before);
}

void TestProjectStorageService::fullDiskKeepsTheOldFiles()
{
    ScratchMount mount(256);
    if (!mount.isMounted()) QSKIP(qPrintable(mount.unavailableReason()));
    const std::string path = mount.path().toStdString() + "/project";
    ProjectWorkspace workspace =
        await(m_store.openProject(path)).copyWith({.collections = std::vector{collection("a", "Pets", "pets.json")}});
    // Puts a good version of pets.json on the small disk first, so there is something that the
    // failed save could damage.
    await(m_store.saveWorkspace(workspace));
    const auto before = snapshotFiles(mount.path());

    // One request with a body larger than the whole disk.
    VelmoraRequest big{.id = "big",
                       .name = "Big",
                       .body = RequestBodyData{.type = RequestBodyType::RawText, .text = std::string(400 * 1024, 'x')}};
    workspace.collections.set(0, workspace.collections[0].copyWith({.requests = std::vector{big}}));
    const QString message = failureOf(m_store.saveWorkspace(workspace));
    // The failure comes while the new text is being written, before it takes the place of the old
    // file. The snapshot after it also shows that no partly written copy is left to fill the disk.
    QCOMPARE(message, QStringLiteral("Could not write collections/pets.json: no space left on device"));
    QCOMPARE(snapshotFiles(mount.path()), before);
    // The old request is found under its id "a-r", which shows that the project still opens and
    // holds the earlier content.
    QCOMPARE(ProjectStorageService::openProjectNow(path).collections.at(0).requests.at(0).id, std::string("a-r"));
}

void TestProjectStorageService::secretValuesStayOutOfTheRepository()
{
    if (QStandardPaths::findExecutable("git").isEmpty()) QSKIP("git is not installed");
    QTemporaryDir userData;
    // Declared after the temporary folder so that it is destroyed before the folder is deleted.
    const UserDataFolder userFolder(userData.path());
    // The space and the slash make the value look different once it is encoded in a URL, which the
    // masking check further down needs.
    const std::string secret = "s3cr3t Value/42";
    ProjectWorkspace workspace = open();
    // Secrets are marked by environment id and variable name. The mark is part of the shared
    // settings, while the value is not.
    workspace.settings.secretVariables = {{"local", {"token"}}};
    // Returning nullopt leaves an environment as it is; returning a value replaces it. Only
    // "local" is changed here.
    workspace.environments.update([&](const EnvironmentFile& environment) -> std::optional<EnvironmentFile> {
        if (environment.id != "local") return std::nullopt;
        return environment.copyWith({.variables = JsonValue(Json{{"baseUrl", "https://h.test"}, {"token", secret}})});
    });
    await(m_store.saveWorkspace(workspace));

    // The file keeps the name with an empty value; the value is in the user's own store, readable by them only.
    QCOMPARE(parseJson(readText(root() + "/.velmora/environments/local.json")),
             (Json{{"baseUrl", "https://h.test"}, {"token", ""}}));
    const QString store = QString::fromStdString(secrets::storePath(root().toStdString()));
    QVERIFY(store.startsWith(userData.path()));
    QCOMPARE(parseJson(readText(store))["environments"], (Json{{"local", {{"token", secret}}}}));
    struct stat info
    {
    };
    QCOMPARE(::stat(store.toLocal8Bit().constData(), &info), 0);
    // The mask removes the file type from the mode and leaves the permission bits: read and write
    // for the owner, nothing for the group or others.
    QCOMPARE(info.st_mode & 0777, mode_t{0600});
    // Returns a telling text when there is no local environment, so a failed comparison shows what
    // was missing.
    const auto tokenOf = [](const ProjectWorkspace& opened) {
        for (const EnvironmentFile& environment : opened.environments)
            if (environment.id == "local") return environment.variables.get()["token"].get<std::string>();
        return std::string("(no local environment)");
    };
    QCOMPARE(tokenOf(ProjectStorageService::openProjectNow(root().toStdString())), secret);

    // What is recorded of an exchange holds the placeholder, not the value.
    QCOMPARE(secrets::masked("https://h.test/x?key=s3cr3t+Value%2F42&raw=" + secret, workspace),
             std::string("https://h.test/x?key={{token}}&raw={{token}}"));

    // Committed, the repository holds no trace of it.
    const auto git = [&](const QStringList& arguments) {
        // The identity is passed on the command line, so the commit does not depend on a git
        // configuration of the machine. The exit code is the result: git grep -q gives 0 when it
        // finds the text and 1 when it does not.
        QProcess process;
        process.setWorkingDirectory(root());
        process.start("git", QStringList{"-c", "user.name=t", "-c", "user.email=t@h.test"} + arguments);
        process.waitForFinished(30'000);
        return process.exitCode();
    };
    QCOMPARE(git({"init", "-q"}), 0);
    QCOMPARE(git({"add", "-A"}), 0);
    QCOMPARE(git({"commit", "-q", "-m", "project"}), 0);
    QCOMPARE(git({"grep", "-q", "s3cr3t"}), 1); // found nothing
    QCOMPARE(git({"grep", "-q", "token"}), 0);  // the name is there

    // A CI job gives the value through its environment; it is used, and never kept.
    qputenv("VELMORA_SECRET_TOKEN", "from-ci");
    // The checks below return from the function when they fail. The guard removes the variable in
    // that case too, so it cannot supply a token to later tests.
    const auto unset = qScopeGuard([] { qunsetenv("VELMORA_SECRET_TOKEN"); });
    const ProjectWorkspace inCi =
        ProjectStorageService::readForRunNow(root().toStdString(), {.environmentId = "local"});
    QCOMPARE(tokenOf(inCi), std::string("from-ci"));
    // Opens and saves while the variable is still set. The store has to keep the earlier secret
    // afterwards, so a value lent by the environment does not replace the user's own.
    ProjectStorageService::saveWorkspaceNow(ProjectStorageService::openProjectNow(root().toStdString()));
    QCOMPARE(parseJson(readText(store))["environments"], (Json{{"local", {{"token", secret}}}}));
}

void TestProjectStorageService::currentValuesAreTheUsersOwn()
{
    QTemporaryDir userData;
    const UserDataFolder userFolder(userData.path());
    ProjectWorkspace workspace = open();
    // Takes the workspace by value and returns the changed copy, so the caller decides whether the
    // original is kept. Environments other than "local" are passed over by returning nullopt.
    const auto withLocal = [](ProjectWorkspace changed, const EnvironmentFile::Changes& changes) {
        changed.environments.update([&](const EnvironmentFile& environment) -> std::optional<EnvironmentFile> {
            if (environment.id != "local") return std::nullopt;
            return environment.copyWith(changes);
        });
        return changed;
    };
    const auto local = [](const ProjectWorkspace& opened) {
        for (const EnvironmentFile& environment : opened.environments)
            if (environment.id == "local") return environment;
        return EnvironmentFile{};
    };
    workspace = withLocal(std::move(workspace),
                          {.variables = JsonValue(Json{{"baseUrl", "https://shared.test"}, {"user", "demo"}}),
                           .currentValues = JsonValue(Json{{"baseUrl", "http://127.0.0.1:8080"}})});
    await(m_store.saveWorkspace(workspace));

    // The repository shares the initial values; the user's current one is kept in their own data folder.
    QCOMPARE(parseJson(readText(root() + "/.velmora/environments/local.json")),
             (Json{{"baseUrl", "https://shared.test"}, {"user", "demo"}}));
    const QString store = QString::fromStdString(secrets::storePath(root().toStdString()));
    QCOMPARE(parseJson(readText(store))["currentValues"], (Json{{"local", {{"baseUrl", "http://127.0.0.1:8080"}}}}));
    ProjectWorkspace reopened = ProjectStorageService::openProjectNow(root().toStdString());
    QCOMPARE(local(reopened).currentValues.get(), (Json{{"baseUrl", "http://127.0.0.1:8080"}}));
    // values() lays the user's current values over the shared ones by name: baseUrl comes from
    // currentValues, and user, which has no current value, comes from the file.
    QCOMPARE(local(reopened).values().get(), (Json{{"baseUrl", "http://127.0.0.1:8080"}, {"user", "demo"}}));

    // A name the file does not have (a pull removed it, or a send captured it) keeps the user's value, still sent.
    writeText(root() + "/.velmora/environments/local.json", R"({"user": "demo"})");
    reopened = ProjectStorageService::openProjectNow(root().toStdString());
    QCOMPARE(local(reopened).values().get(), (Json{{"user", "demo"}, {"baseUrl", "http://127.0.0.1:8080"}}));
    // Reset: with none left, the store holds none.
    ProjectStorageService::saveWorkspaceNow(
        withLocal(std::move(reopened), {.currentValues = JsonValue::emptyObject()}));
    QVERIFY(!parseJson(readText(store)).contains("currentValues"));

    // A store that cannot be read costs only the current values when there is no secret to give.
    writeText(store, "[]");
    QCOMPARE(local(ProjectStorageService::openProjectNow(root().toStdString())).variables.get(),
             (Json{{"user", "demo"}}));
}

void TestProjectStorageService::aScopeReadsTheCollectionsItNames_data()
{
    // A type of the program's own can be a test column because Q_DECLARE_METATYPE at the top of
    // the file makes it known to Qt. That macro has to stand outside any namespace.
    QTest::addColumn<ReadScope>("scope");
    QTest::addColumn<QStringList>("collections"); // "name: request ids"
    // Read whole, the copy of an id in a second file gets an id of its own.
    QTest::newRow("everything") << ReadScope{}
                                << QStringList{"Alpha: a-r, shared", "Beta: b-r, (new id)", "Spelled: s-r", "Été: e-r"};
    // Only Beta is read here, so its second request keeps the id "shared" as written in the file.
    // In the row above, the whole read has met the id in Alpha already and gives Beta's copy
    // another.
    QTest::newRow("a request") << ReadScope{.requestId = "b-r"} << QStringList{"Beta: b-r, shared"};
    // An id in two files is the first collection's by name, as a whole read makes it.
    QTest::newRow("a request in two files") << ReadScope{.requestId = "shared"} << QStringList{"Alpha: a-r, shared"};
    // A file may write a text with escapes: it is still found.
    QTest::newRow("an id written with escapes") << ReadScope{.requestId = "s-r"} << QStringList{"Spelled: s-r"};
    // An unknown request gives an empty list and not an error, so whoever asked has to notice that
    // nothing was found.
    QTest::newRow("no such request") << ReadScope{.requestId = "none"} << QStringList{};
    QTest::newRow("a collection by id") << ReadScope{.collection = "c-b"} << QStringList{"Beta: b-r, shared"};
    QTest::newRow("a collection by name") << ReadScope{.collection = "Été"} << QStringList{"Été: e-r"};
}

void TestProjectStorageService::aScopeReadsTheCollectionsItNames()
{
    QFETCH(ReadScope, scope);
    QFETCH(QStringList, collections);
    ProjectStorageService::openProjectNow(root().toStdString());
    // Names each file after the collection's id, so the order of the files says nothing about the
    // names that the result is sorted by.
    const auto write = [&](const std::string& id, const std::string& name, std::vector<std::string> requests) {
        RequestCollection collection{.id = id, .name = name};
        for (const std::string& request : requests)
            collection.requests.push_back(VelmoraRequest{.id = request, .name = request});
        writeText(data("collections/" + QString::fromStdString(id) + ".json"), prettyJson(collection.toJson()));
    };
    write("c-a", "Alpha", {"a-r", "shared"});
    write("c-b", "Beta", {"b-r", "shared"});
    write("c-e", "Été", {"e-r"});
    // In the raw string the six characters of the escape reach the file as they are, so the text
    // "s-r" is not in it. A search of the unparsed text for the id would pass this file by.
    writeText(data("collections/spelled.json"),
              R"({"id": "c-s", "name": "Spelled", "requests": [{"id": "s\u002dr", "name": "s"}]})");
    const ProjectWorkspace read = ProjectStorageService::readForRunNow(root().toStdString(), scope);
    QStringList found;
    for (const RequestCollection& collection : read.collections) {
        QStringList ids;
        // The longest id written above is "shared" with 6 characters, so one of more than 8 must
        // have been generated. It is shown as a fixed text because its value is not known in
        // advance.
        for (const VelmoraRequest& request : collection.requests)
            ids << (request.id.size() > 8 ? QStringLiteral("(new id)") : QString::fromStdString(request.id));
        found << QString::fromStdString(collection.name) + ": " + ids.join(", ");
    }
    QCOMPARE(found, collections);
    QVERIFY(read.history.empty()); // never read
}

void TestProjectStorageService::environmentNamesSurviveAReopen()
{
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(root().toStdString());
    // Gives the environment an id, a display name and a variable called "name" that all differ, so
    // a mix-up of any two of them shows.
    workspace.environments.push_back(EnvironmentFile{.id = "acme-local",
                                                     .name = "Acme Local",
                                                     .fileName = "acme-local.json",
                                                     .variables = JsonValue(Json{{"name", "a variable called name"}})});
    ProjectStorageService::saveWorkspaceNow(workspace);
    // The environment's file holds its variables only, where "name" is a variable like any other.
    QCOMPARE(parseJson(readText(data("environments/acme-local.json"))), (Json{{"name", "a variable called name"}}));
    // Shows each environment as id=name, so one list checks both values and the order together.
    const auto names = [](const ProjectWorkspace& read) {
        QStringList shown;
        for (const EnvironmentFile& environment : read.environments)
            shown << QString::fromStdString(environment.id + "=" + environment.name);
        return shown;
    };
    // Ordered by the names shown.
    const QStringList expected{"acme-local=Acme Local", "local=local", "production=production", "staging=staging"};
    QCOMPARE(names(ProjectStorageService::openProjectNow(root().toStdString())), expected);
    // A scope with an environment id returns that environment alone, and still under its display
    // name, which is kept in the settings.
    QCOMPARE(names(ProjectStorageService::readForRunNow(root().toStdString(), {.environmentId = "acme-local"})),
             QStringList{"acme-local=Acme Local"});
    // A name that is only the id is not written; without the settings an environment is named by its file.
    QCOMPARE(parseJson(readText(data("settings.json")))["environmentNames"], (Json{{"acme-local", "Acme Local"}}));
    // A run can do without the settings file. Only the display name is lost with it, and the id
    // takes its place.
    QVERIFY(QFile::remove(data("settings.json")));
    QCOMPARE(names(ProjectStorageService::readForRunNow(root().toStdString(), {.environmentId = "acme-local"})),
             QStringList{"acme-local=acme-local"});
}

void TestProjectStorageService::historyEntriesAreAddedToWhatIsOnDisk()
{
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(root().toStdString());
    // All entries carry the same time, so the final order depends on where recordHistoryNow()
    // inserts and not on a sort by time.
    const auto entry = [](const std::string& id) {
        return RequestHistoryEntry{.id = id,
                                   .method = "GET",
                                   .url = "http://127.0.0.1/" + id,
                                   .timestamp = "2027-01-03T10:00:00",
                                   .request = VelmoraRequest{.id = "r", .name = "r"}};
    };
    workspace.history = {entry("old-1"), entry("old-2")};
    ProjectStorageService::saveWorkspaceNow(workspace);
    // The limit is 3. After new-1 the list is new-1, old-1, old-2; new-2 then goes to the front
    // and old-2 falls off the end.
    for (const std::string id : {"new-1", "new-2"})
        ProjectStorageService::recordHistoryNow(root().toStdString(), entry(id), 3);
    const ProjectWorkspace read = ProjectStorageService::openProjectNow(root().toStdString());
    QStringList ids;
    for (const RequestHistoryEntry& each : read.history) ids << QString::fromStdString(each.id);
    QCOMPARE(ids, (QStringList{"new-2", "new-1", "old-1"})); // newest first, at most three kept
    // Nothing else was written, and the next save finds no conflict.
    QCOMPARE(read.collections.size(), workspace.collections.size());
    QVERIFY(!ProjectStorageService::saveWorkspaceNow(read));
    // A history that cannot be read is never overwritten.
    writeText(data("history/requests.json"), "not a history");
    // The failure has to reach the caller. Starting a new list in place of the unreadable one
    // would destroy what a person might still recover.
    QVERIFY(!velmora::test::failureOf([&] {
                 ProjectStorageService::recordHistoryNow(root().toStdString(), entry("x"), 3);
             }).isEmpty());
    QCOMPARE(readText(data("history/requests.json")), std::string("not a history"));
}

void TestProjectStorageService::copiesAreWholeOrAbsent_data()
{
    constexpr qint64 kMiB = 1024 * 1024;
    QTest::addColumn<QString>("source"); // "file" of sourceBytes, or "folder"
    QTest::addColumn<qint64>("sourceBytes");
    QTest::addColumn<QString>("target"); // "none", "old" (a file already there), or "link" (a link to a file)
    QTest::addColumn<QString>("error");  // "(no failure)" when the copy lands
    // QTest checks the type of a value against its column, so plain numbers are cast to qint64.
    // Rows computed with kMiB have that type already.
    QTest::addRow("small, new") << "file" << qint64(10) << "none"
                                << "(no failure)";
    // 17 MiB and 3 bytes are 17,825,795 bytes: under the limit of 20 MiB, and with an odd
    // remainder, so a copy done in large pieces also has to get its short last piece right.
    QTest::addRow("larger than one kernel copy, replacing") << "file" << 17 * kMiB + 3 << "old"
                                                            << "(no failure)";
    QTest::addRow("empty") << "file" << qint64(0) << "old"
                           << "(no failure)";
    // One byte past the limit: 20 MiB are 20,971,520 bytes and the file has 20,971,521. The old
    // target has to survive the refusal.
    QTest::addRow("over the limit") << "file" << 20 * kMiB + 1 << "old"
                                    << "Could not read doc.json: it is larger than 20 MB";
    QTest::addRow("a folder") << "folder" << qint64(0) << "old"
                              << "Could not read doc.json: it is not a regular file";
    QTest::addRow("onto a link") << "file" << qint64(10) << "link"
                                 << "Could not write doc.json: it is a link, and Velmora neither writes through links "
                                    "nor replaces them";
}

void TestProjectStorageService::copiesAreWholeOrAbsent()
{
    QFETCH(QString, source);
    QFETCH(qint64, sourceBytes);
    QFETCH(QString, target);
    QFETCH(QString, error);
    QTemporaryDir from;
    std::string bytes(static_cast<std::size_t>(sourceBytes), '\0');
    // Since 7919 leaves 15 when divided by 26, the letters run a, p, e and so on, and repeat after
    // 26 bytes. A piece misplaced by a power of two is never off by a multiple of 26, so it shows
    // in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i * 7919) % 26);
    const QString sourcePath = from.filePath("doc.json");
    if (source == "folder")
        QVERIFY(QDir().mkpath(sourcePath));
    else
        writeText(sourcePath, bytes);
    const QString copy = root() + "/doc.json";
    if (target == "old") writeText(copy, "old");
    if (target == "link") {
        // The linked file lies outside the folder that the snapshot covers, so its text is checked
        // separately at the end.
        writeText(from.filePath("elsewhere.json"), "theirs");
        QVERIFY(QFile::link(from.filePath("elsewhere.json"), copy));
    }
    const auto before = snapshotFiles(root());

    const QString message = velmora::test::failureOf([&] {
        fileio::copyFileAtomically(sourcePath.toStdString(), copy.toStdString(), "doc.json", 20 * 1024 * 1024);
    });
    QCOMPARE(message, error);
    if (error == "(no failure)") {
        // The size is compared first, so a copy that was cut short is reported as two numbers.
        QCOMPARE(readText(copy).size(), bytes.size());
        QVERIFY(readText(copy) == bytes);
    } else {
        QCOMPARE(snapshotFiles(root()), before); // no staged file left behind either
        if (target == "link") QCOMPARE(readText(from.filePath("elsewhere.json")), std::string("theirs"));
    }
}

void TestProjectStorageService::copiesCrossFileSystemsAndFailWholeOnAFullDisk()
{
    // Source and target are on different file systems here, and a rename cannot cross from one to
    // the other. The staged copy therefore has to be made on the side of the target.
    ScratchMount mount(256);
    if (!mount.isMounted()) QSKIP(qPrintable(mount.unavailableReason()));
    QTemporaryDir from;
    const std::string fits(100 * 1024, 'f');
    writeText(from.filePath("fits.json"), fits);
    writeText(from.filePath("big.json"), std::string(400 * 1024, 'b'));
    const std::string fitsCopy = mount.path().toStdString() + "/fits.json";
    fileio::copyFileAtomically(from.filePath("fits.json").toStdString(), fitsCopy, "fits.json", 1024 * 1024);
    QVERIFY(readText(QString::fromStdString(fitsCopy)) == fits);

    writeText(mount.path() + "/big.json", "old");
    const auto before = snapshotFiles(mount.path());
    // The file has 400 KiB and the limit is 1 MiB, so it is the full disk that stops the copy and
    // not the size check. The old big.json must stay and the unfinished copy must be gone.
    const QString message = velmora::test::failureOf([&] {
        fileio::copyFileAtomically(from.filePath("big.json").toStdString(), mount.path().toStdString() + "/big.json",
                                   "big.json", 1024 * 1024);
    });
    QCOMPARE(message, QStringLiteral("Could not write big.json: no space left on device"));
    QCOMPARE(snapshotFiles(mount.path()), before);
}

void TestProjectStorageService::linkedFoldersAreRefused_data()
{
    QTest::addColumn<QString>("folder"); // inside the project, made a link
    QTest::addColumn<bool>("toParent");  // the link points at the project folder, else at a folder elsewhere
    // With collections leading to the project's own folder, the package.json written there would
    // look like a collection file, one that a later save might delete or rewrite.
    QTest::addRow("collections to ..") << QStringLiteral(".velmora/collections") << true;
    QTest::addRow("environments to a folder elsewhere") << QStringLiteral(".velmora/environments") << false;
    QTest::addRow(".velmora itself") << QStringLiteral(".velmora") << false;
}

void TestProjectStorageService::linkedFoldersAreRefused()
{
    QFETCH(QString, folder);
    QFETCH(bool, toParent);
    // Opened while the folders are still real, so that the save further down starts from a valid
    // workspace and meets the link on its own.
    const ProjectWorkspace workspace = open();
    QTemporaryDir elsewhere;
    const QString target = toParent ? root() : elsewhere.path();
    writeText(target + "/package.json", "{\"name\": \"app\"}");
    // For .velmora the whole data folder moves away and the link leads to it. Everything behind
    // the link is then complete and valid, so the link itself is the one reason left to refuse it.
    // The other folders are just removed to free their name.
    if (folder == ".velmora")
        QVERIFY(QDir(root() + "/.velmora").rename(root() + "/.velmora", elsewhere.path() + "/moved"));
    else
        QVERIFY(QDir(root() + "/" + folder).removeRecursively());
    QVERIFY(QFile::link(folder == ".velmora" ? elsewhere.path() + "/moved" : target, root() + "/" + folder));
    const auto before = snapshotFiles(target);

    const QString name = QFileInfo(folder).fileName();
    const QString opened = failureOf(m_store.openProject(root().toStdString()));
    QVERIFY2(opened.contains(name) && opened.contains("link"), qPrintable(opened));
    const QString saved = failureOf(m_store.saveWorkspace(workspace));
    QVERIFY2(saved.contains(name) && saved.contains("link"), qPrintable(saved));
    QVERIFY(snapshotFiles(target) == before); // nothing read as a collection there is deleted or written
}

void TestProjectStorageService::repeatedIdsGetFreshOnes()
{
    open();
    const std::string pets = prettyJson(collection("pets", "Pets", "pets.json").toJson());
    // Two files with the same text repeat both the collection's id and the id of its request.
    writeText(data("collections/pets.json"), pets);
    writeText(data("collections/pets-copy.json"), pets);
    // Two collections without ids and with the same content derive the same id from it.
    const std::string anonymous = R"({"name":"Same","fileName":"same.json","requests":[{"name":"r"}]})";
    writeText(data("collections/same.json"), anonymous);
    writeText(data("collections/same-2.json"), anonymous);
    ProjectWorkspace workspace = open();
    QCOMPARE(workspace.collections.size(), std::size_t(4));
    std::set<std::string> collectionIds, requestIds;
    for (const auto& c : workspace.collections) {
        collectionIds.insert(c.id);
        for (const auto& r : c.requests) requestIds.insert(r.id);
    }
    // Collections and requests are counted in sets, where a repeated id would take a single place.
    // Four of each means that no two share one, including the pair that was written without ids.
    QCOMPARE(collectionIds.size(), std::size_t(4));
    QCOMPARE(requestIds.size(), std::size_t(4));
    QVERIFY(collectionIds.contains("pets")); // the first keeps its id

    // Deleting one of the two copies deletes one file.
    workspace.collections.removeIf([](const RequestCollection& c) { return c.id == "pets"; });
    await(m_store.saveWorkspace(workspace));
    const ProjectWorkspace reloaded = open();
    QCOMPARE(reloaded.collections.size(), std::size_t(3));
    QCOMPARE(std::count_if(reloaded.collections.begin(), reloaded.collections.end(),
                           [](const RequestCollection& c) { return c.name == "Pets"; }),
             std::ptrdiff_t(1));
}

void TestProjectStorageService::environmentFilesKeepTheirNames()
{
    open();
    writeText(data("environments/local.json"), R"({"who":"local"})");
    writeText(data("environments/staging.json"), R"({"who":"staging"})");
    writeText(data("environments/Prod.json"), R"({"who":"Prod"})");
    writeText(data("environments/prod.json"), R"({"who":"prod"})");
    // On Linux a backslash is an ordinary character in a file name. Cutting the name at it, as is
    // done for collection names, would give b.json and collide with the file written next, so a
    // name that comes from the disk is kept whole.
    writeText(data("environments/a\\b.json"), R"({"who":"a-backslash-b"})");
    writeText(data("environments/b.json"), R"({"who":"b"})");
    ProjectWorkspace workspace = open();
    // The three defaults, two of them rewritten above, and the four files added here: Prod, prod,
    // a\b and b.
    QCOMPARE(workspace.environments.size(), std::size_t(7));

    // "local" renamed to "Staging" with staging's file name: staging keeps its file and its variables.
    workspace.environments.update([](const EnvironmentFile& e) -> std::optional<EnvironmentFile> {
        if (e.id != "local") return std::nullopt;
        return e.copyWith({.name = "Staging", .fileName = "staging.json"});
    });
    await(m_store.saveWorkspace(workspace));
    for (const auto& [file, who] : std::vector<std::pair<QString, std::string>>{{"staging.json", "staging"},
                                                                                {"Prod.json", "Prod"},
                                                                                {"prod.json", "prod"},
                                                                                {"a\\b.json", "a-backslash-b"},
                                                                                {"b.json", "b"},
                                                                                {"staging-2.json", "local"}})
        QCOMPARE(parseJson(readText(data("environments/" + file))), (Json{{"who", who}}));
    const ProjectWorkspace reloaded = open();
    const auto staging = std::find_if(reloaded.environments.begin(), reloaded.environments.end(),
                                      [](const EnvironmentFile& e) { return e.id == "staging"; });
    QCOMPARE(compactJson(staging->variables.get()), std::string(R"({"who":"staging"})"));
}

void TestProjectStorageService::overLongNamesAreCut()
{
    // 300 letters and the ending make 305 bytes, more than the 255 that Linux file systems
    // commonly allow for one name. Left uncut, the save would fail at creating the file.
    const std::string longName = std::string(300, 'n') + ".json";
    ProjectWorkspace workspace =
        open().copyWith({.collections = std::vector{collection("a", std::string(300, 'N'), longName)}});
    workspace.environments.push_back(EnvironmentFile{.id = "e", .name = "E", .fileName = longName});
    await(m_store.saveWorkspace(workspace));
    await(m_store.saveWorkspace(open())); // and every later save
    for (const char* folder : {"collections", "environments"})
        for (const QString& name : QDir(data(QLatin1String(folder))).entryList(QDir::Files))
            QVERIFY2(name.toUtf8().size() <= 255, qPrintable(name));
    QCOMPARE(open().collections.size(), std::size_t(1));
}

void TestProjectStorageService::filesChangedByOthersAreNeverOverwritten()
{
    ProjectWorkspace workspace = open().copyWith({.collections = std::vector{collection("a", "A", "a.json")}});
    await(m_store.saveWorkspace(workspace));
    // Another program edits one file and adds another.
    const std::string edited = prettyJson(collection("a", "Edited elsewhere", "a.json").toJson());
    writeText(data("collections/a.json"), edited);
    writeText(data("collections/pulled.json"), prettyJson(collection("p", "Pulled", "pulled.json").toJson()));

    // The same collection is now changed on both sides. The save has to stop before writing
    // anything, as it cannot tell which change should win.
    workspace.collections.set(0, workspace.collections[0].copyWith({.name = "Edited here"}));
    const QString failure = failureOf(m_store.saveWorkspace(workspace));
    QVERIFY2(failure.contains("changed on disk"), qPrintable(failure));
    QCOMPARE(readText(data("collections/a.json")), edited);
    // The workspace knows nothing of pulled.json. A save that made the folder match the workspace
    // would delete it.
    QVERIFY(QFile::exists(data("collections/pulled.json")));
    // Repeats the save through the direct call to check the type of the error. ProjectChangedError
    // lets a caller tell this case from other failures and offer to read the project again.
    try {
        ProjectStorageService::saveWorkspaceNow(workspace);
        QFAIL("the save went through");
    } catch (const ProjectChangedError& error) {
        QVERIFY2(QString::fromStdString(error.message()).contains("collections/"), error.what());
    }
    // After reading the project again, saving works and keeps both changes from elsewhere.
    ProjectWorkspace reloaded = open();
    QCOMPARE(reloaded.collections.size(), std::size_t(2));
    await(m_store.saveWorkspace(reloaded.copyWith({.settings = reloaded.settings.copyWith({.leftPanelWidth = 280})})));
    QCOMPARE(readText(data("collections/a.json")), edited);
}

void TestProjectStorageService::interruptedRenameLoadsAsOneCollection()
{
    ProjectWorkspace workspace = open().copyWith({.collections = std::vector{collection("a", "Old", "old.json")}});
    await(m_store.saveWorkspace(workspace));
    // A rename to new.json killed after the new file was written and before the old one was deleted.
    writeText(data("collections/new.json"), prettyJson(collection("a", "New", "new.json").toJson()));
    // The list of pending deletes settles which of the two files with id "a" counts: old.json is
    // named there, so the load passes it over and new.json keeps the id.
    writeText(data(".pending_deletes.json"), R"({"collections":["old.json"]})");
    // A write killed before its rename leaves its temporary file, a full copy.
    writeText(data("collections/new.json.Ab12Cd"), "{\"token\": \"secret\"}");
    // Resembles the temporary file above but is a person's own backup. The cleaning at open has to
    // tell the two apart and keep this one.
    writeText(data("collections/notes.json.bak"), "kept");

    ProjectWorkspace reloaded = open();
    QCOMPARE(reloaded.collections.size(), std::size_t(1));
    QCOMPARE(reloaded.collections[0].name, std::string("New"));
    QVERIFY(!QFile::exists(data("collections/new.json.Ab12Cd")));
    QVERIFY(QFile::exists(data("collections/notes.json.bak")));
    // The load only ignored old.json. The save that follows carries out the pending delete and
    // then removes the list, so the last open finds one file and nothing left to do.
    await(m_store.saveWorkspace(reloaded));
    QVERIFY(!QFile::exists(data("collections/old.json")));
    QVERIFY(!QFile::exists(data(".pending_deletes.json")));
    QCOMPARE(open().collections.size(), std::size_t(1));
}

void TestProjectStorageService::folderNameThatIsNotUtf8IsRefused()
{
    const std::string base = root().toStdString();
    // The byte FF does not occur in valid UTF-8. The path is built as a std::string because a
    // QString could not carry that byte unchanged.
    const std::string invalid = base + "/proj\xff";
    QVERIFY(QDir().mkpath(root() + "/proj"));
    const QString failure = failureOf([&] { ProjectStorageService::openProjectNow(invalid); });
    QVERIFY2(failure.contains("not valid UTF-8"), qPrintable(failure));
    // The name read with a replacement character would be another folder: it is never made or opened.
    QVERIFY(!QFileInfo::exists(root() + QStringLiteral("/proj\uFFFD")));
}

namespace {

// A project of three collections, and the save that renames the first, edits the second, deletes the third and
// records an OpenAPI import: every kind of step a transaction takes.
struct TransactionScenario
{
    // The state on disk once the constructor has run. The workspace called after is only prepared
    // in memory, and each test decides how its save goes.
    ProjectWorkspace before;
    ProjectWorkspace after;
    ImportedDocument imported{"api.yaml",
                              DocumentTree::fromJson(Json{{"openapi", "3.0.0"}, {"info", {{"version", "2"}}}})};

    explicit TransactionScenario(const std::string& root)
    {
        before = ProjectStorageService::openProjectNow(root).copyWith(
            {.collections = std::vector{collection("a", "Pets", "pets.json"), collection("b", "Users", "users.json"),
                                        collection("c", "Orders", "orders.json")}});
        // Saves with a first import, so a current snapshot exists already and the later save also
        // has to move it to previous_spec.json.
        ProjectStorageService::saveWorkspaceNow(
            before, ImportedDocument{"api.yaml", DocumentTree::fromJson(Json{{"openapi", "3.0.0"}})});
        RequestCollection users = before.collections[1];
        users.requests.set(0, users.requests[0].copyWith({.url = "{{baseUrl}}/users"}));
        // The import time is a fixed word and not the clock, so runs in different folders give the
        // same files and their snapshots can be compared. Orders is left out of the list, which
        // makes the save delete its file.
        after = before.copyWith(
            {.settings = before.settings.copyWith({.lastOpenApiImportAt = "later"}),
             .collections =
                 std::vector{before.collections[0].copyWith({.name = "Animals", .fileName = "animals.json"}), users}});
    }
};

} // namespace

void TestProjectStorageService::aSaveReadsOnlyFilesWhoseSignatureMoved()
{
    const std::string path = root().toStdString();
    ProjectWorkspace workspace = open().copyWith(
        {.collections = std::vector{collection("a", "Pets", "pets.json"), collection("b", "Users", "users.json")}});
    await(m_store.saveWorkspace(workspace));
    // Files written a while ago: their signatures vouch for them once read.
    const auto age = [&](const QString& file, const timespec& when) {
        // The first entry is the time of last access and the second that of the last change. Both
        // are set to the same moment.
        const timespec times[2] = {when, when};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(data(file)).constData(), times, 0) == 0);
    };
    const timespec anHourAgo{std::time(nullptr) - 3600, 0};
    for (const QString& file : QDir(data("collections")).entryList(QDir::Files)) age("collections/" + file, anHourAgo);
    // Reads the files again with their old times, so the store now holds signatures that it can
    // rely on in the saves below.
    workspace = open();
    await(m_store.saveWorkspace(workspace));

    // A change no signature shows: same size, same inode, the old time put back. Only a save that reads the file
    // could notice it.
    const std::string original = readText(data("collections/users.json"));
    std::string unseen = original;
    // Turns "Users" into "Xsers", which keeps the length and with it the size of the file.
    unseen[unseen.find("Users")] = 'X';
    {
        QFile file(data("collections/users.json"));
        // ReadWrite opens the existing file without emptying it, so the text is overwritten in
        // place and the inode stays. writeText() is not used because this depends on that detail.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(unseen.data(), static_cast<qint64>(unseen.size()));
    }
    age("collections/users.json", anHourAgo);
    // A send: only the history changes. Neither collection file is read, so the unseen change survives unnoticed.
    workspace = workspace.copyWith(
        {.history = std::vector{RequestHistoryEntry{.id = "h1", .method = "GET", .url = "u", .timestamp = "t"}}});
    await(m_store.saveWorkspace(workspace));
    QCOMPARE(readText(data("collections/users.json")), unseen);
    QVERIFY(readText(data("history/requests.json")).find("\"h1\"") != std::string::npos);

    // Once its signature moves, the file is read, and the change is no longer unseen.
    age("collections/users.json", timespec{std::time(nullptr) - 60, 0});
    workspace.collections.set(1, workspace.collections[1].copyWith({.name = "Users 2"}));
    // The time now differs from the remembered one, so the file is read and its text compared.
    // Only then does the earlier edit come to light, and the save stops before overwriting it.
    QCOMPARE(failureOf(m_store.saveWorkspace(workspace)),
             QStringLiteral("collections/users.json changed on disk since it was read"));
    QCOMPARE(readText(data("collections/users.json")), unseen);
}

void TestProjectStorageService::aFailedSaveChangesNothing()
{
    const std::string path = root().toStdString();
    const TransactionScenario scenario(path);
    const auto before = snapshotFiles(root());
    bool saved = false;
    // Each round lets one more write succeed: the first write fails, then the second, and so on,
    // until a round has no write left to fail and the save goes through. The bound of 50 ends the
    // loop if that point is not reached.
    for (int failing = 1; failing < 50 && !saved; ++failing) {
        fileio::failWriteNumber(failing);
        try {
            ProjectStorageService::saveWorkspaceNow(scenario.after, scenario.imported);
            saved = true;
        } catch (const StorageError& error) {
            QVERIFY2(QString::fromStdString(error.message()).contains("injected failure"), error.what());
            // Comparing in every round also guarantees that the next attempt starts from the same
            // files as the first.
            QCOMPARE(snapshotFiles(root()), before);
        }
        // Switches the injected failure off, so that it cannot strike the open below or a later
        // test.
        fileio::failWriteNumber(0);
    }
    QVERIFY(saved);
    const ProjectWorkspace reloaded = ProjectStorageService::openProjectNow(path);
    QCOMPARE(reloaded.collections.size(), std::size_t(2));
    QCOMPARE(reloaded.collections[0].name, std::string("Animals"));
    QVERIFY(!QFile::exists(data("collections/pets.json")) && !QFile::exists(data("collections/orders.json")));
    QVERIFY(readText(data("openapi/current_spec.json")).find("\"version\": \"2\"") != std::string::npos);
}

void TestProjectStorageService::anInterruptedSaveIsFinishedAtOpen()
{
    // The reference is what an undisturbed save leaves in a folder of its own. Every interrupted
    // run below must arrive at these same files, with no journal or staged copy left over.
    std::map<std::string, std::string> expected;
    {
        QTemporaryDir clean;
        const TransactionScenario scenario(clean.path().toStdString());
        ProjectStorageService::saveWorkspaceNow(scenario.after, scenario.imported);
        expected = snapshotFiles(clean.path());
    }
    // Has no base class, so code that catches std::exception does not take it for an ordinary
    // error and tidy up. That comes close to a process that simply stops.
    struct Crash
    {
    };
    // Round n stops before rename n. There is no end condition here: the loop is left in the first
    // round whose number is higher than the number of renames in the save.
    for (int crashAt = 1;; ++crashAt) {
        // Each round needs an untouched project, since the one before was broken off and then
        // repaired.
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString();
        const TransactionScenario scenario(path);
        int renames = 0;
        fileio::beforeEachRename([&] {
            if (++renames == crashAt) throw Crash{};
        });
        bool crashed = false;
        try {
            ProjectStorageService::saveWorkspaceNow(scenario.after, scenario.imported);
        } catch (const Crash&) {
            crashed = true;
        }
        fileio::beforeEachRename({});
        if (!crashed) break; // every rename has been a crash point
        // This holds from the first round on, so the journal is in place before the first rename
        // that the hook sees. Without it nobody could tell an unfinished save from a finished one.
        QVERIFY(QFile::exists(dir.path() + "/.velmora/.save_journal.json"));
        // Whoever comes next (a reader, the window, another save) finishes it.
        switch (crashAt % 3) {
        case 0:
            ProjectStorageService::openProjectNow(path);
            break;
        case 1:
            ProjectStorageService::readProjectNow(path);
            break;
        default:
            ProjectStorageService::saveWorkspaceNow(scenario.after); // changes nothing more
        }
        QCOMPARE(snapshotFiles(dir.path()), expected);
        // Ends the test if the hook keeps finding renames, as the loop has no bound of its own.
        QVERIFY2(crashAt < 20, "the save never finished");
    }
}

void TestProjectStorageService::aJournalFromElsewhereIsSetAside_data()
{
    QTest::addColumn<QString>("journal");
    // Each row starts with the same plausible rename and adds one reason for refusal: text that
    // ends too early, no complete mark, a path that leaves the project, a rename whose source is
    // no staged copy of its target, or a seal that does not match. The plausible step must not be
    // carried out either, because a journal counts as a whole or not at all.
    QTest::addRow("cut short") << QStringLiteral(
        R"({"renames":[["collections/pets.json.Ab12Cd","collections/pets.json"]],"del)");
    QTest::addRow("not marked complete") << QStringLiteral(
        R"({"renames":[["collections/pets.json.Ab12Cd","collections/pets.json"]],"deletes":[]})");
    QTest::addRow("a step outside the project")
        << QStringLiteral(R"({"renames":[["collections/pets.json.Ab12Cd","collections/pets.json"]],)"
                          R"("deletes":["../../outside.json"],"complete":true})");
    QTest::addRow("a rename of another file")
        << QStringLiteral(R"({"renames":[["collections/pets.json.Ab12Cd","collections/pets.json"],)"
                          R"(["settings.json","collections/x.json"]],"deletes":[],"complete":true})");
    QTest::addRow("complete, with a seal of another installation") << QStringLiteral(
        R"({"renames":[["collections/pets.json.Ab12Cd","collections/pets.json"]],"deletes":[],)"
        R"("complete":true,"seal":"0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0"})");
}

void TestProjectStorageService::aJournalFromElsewhereIsSetAside()
{
    QFETCH(QString, journal);
    // The project lies one level down, so "../../outside.json" seen from .velmora is the file
    // written beside the project. That keeps it inside the temporary folder and inside the
    // snapshot.
    const std::string path = QString(root() + "/project").toStdString();
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(path).copyWith(
        {.collections = std::vector{collection("a", "Pets", "pets.json")}});
    ProjectStorageService::saveWorkspaceNow(workspace);
    writeText(root() + "/outside.json", "theirs");
    // Taken before the staged file and the journal are planted. The expected result is this state
    // with one addition, the journal under its new name.
    auto expected = snapshotFiles(root());
    writeText(root() + "/project/.velmora/collections/pets.json.Ab12Cd", "{\"staged\": true}");
    writeText(root() + "/project/.velmora/.save_journal.json", journal.toStdString());

    // The open succeeds and still shows the old collection: a refused journal is no reason to keep
    // the user out of the project.
    QCOMPARE(ProjectStorageService::openProjectNow(path).collections.at(0).name, std::string("Pets"));
    // Nothing of it was applied; it is kept for a person to look at, and the staged copy went with the housekeeping.
    expected["project/.velmora/.save_journal.json.set-aside"] = journal.toStdString();
    QCOMPARE(snapshotFiles(root()), expected);
}

void TestProjectStorageService::anInterruptedSaveNeverActsThroughALink_data()
{
    QTest::addColumn<QString>("link"); // what the collections folder became between the crash and the next open
    QTest::addRow("relative") << QStringLiteral("../../victim");
    // Stands for the full path of the victim folder, which is not known yet when the rows are
    // built. The test puts it in when it creates the link.
    QTest::addRow("absolute") << QStringLiteral("victim");
    QTest::addRow("to /") << QStringLiteral("/");
}

void TestProjectStorageService::anInterruptedSaveNeverActsThroughALink()
{
    QFETCH(QString, link);
    // A real save of this installation, cut short after its journal was written.
    const std::string path = QString(root() + "/project").toStdString();
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(path).copyWith(
        {.collections = std::vector{collection("a", "Pets", "pets.json"), collection("b", "Orders", "orders.json")}});
    ProjectStorageService::saveWorkspaceNow(workspace);
    struct Crash
    {
    };
    // Throws at the first rename, so the journal and the staged files are written but no step has
    // been carried out.
    fileio::beforeEachRename([] { throw Crash{}; });
    try {
        // Pets becomes cats.json and Orders is dropped, so the plan includes deleting pets.json
        // and orders.json. These are the names that the victim folder is given below.
        ProjectStorageService::saveWorkspaceNow(
            workspace.copyWith({.collections = std::vector{collection("a", "Cats", "cats.json")}}));
    } catch (const Crash&) {
    }
    fileio::beforeEachRename({});
    QVERIFY(QFile::exists(root() + "/project/.velmora/.save_journal.json"));
    // Then the folder it acts in is swapped for a link to a folder holding files of the same names.
    const QString victim = root() + "/victim";
    QVERIFY(QDir().mkpath(victim));
    writeText(victim + "/orders.json", "precious");
    writeText(victim + "/pets.json", "precious");
    // The real folder is moved and not deleted, as it holds the staged files that the journal
    // still needs.
    QVERIFY(QDir().rename(root() + "/project/.velmora/collections", root() + "/moved"));
    QVERIFY(QFile::link(link == "victim" ? victim : link, root() + "/project/.velmora/collections"));
    const auto before = snapshotFiles(victim);

    // Opening and plain reading both try to finish an interrupted save, so each of them has to
    // notice the link before taking a step.
    const QString opened = failureOf(m_store.openProject(path));
    QVERIFY2(opened.contains("link"), qPrintable(opened));
    const QString recovered = velmora::test::failureOf([&] { ProjectStorageService::readProjectNow(path); });
    QVERIFY2(recovered.contains("link"), qPrintable(recovered));
    QVERIFY(snapshotFiles(victim) == before);
    // With the real folder back, the save is finished as planned.
    QVERIFY(QFile::remove(root() + "/project/.velmora/collections"));
    QVERIFY(QDir().rename(root() + "/moved", root() + "/project/.velmora/collections"));
    // The refusals must have kept the journal, or there would be nothing left to finish. One
    // collection named Cats shows that both the rename and the deletes were carried out.
    const ProjectWorkspace finished = ProjectStorageService::openProjectNow(path);
    QCOMPARE(finished.collections.size(), std::size_t(1));
    QCOMPARE(finished.collections[0].name, std::string("Cats"));
}

QTEST_GUILESS_MAIN(TestProjectStorageService)
#include "test_project_storage_service.moc"
