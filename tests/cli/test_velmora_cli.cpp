// The built velmora-cli run as a process against temporary projects and a server on 127.0.0.1.
#include "core/models/effective_request.h"
#include "core/services/interchange/code_snippet_service.h"
#include "core/services/storage/project_storage_service.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/checks.h"
#include "tests/support/file_helpers.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_printers.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QXmlStreamReader>
#include <set>

#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs the built command as a child process and checks its exit code, both output streams, the
// files it leaves and the requests a loopback server received. Each test starts with a new
// temporary folder, its own user-data folder and a new server; most then save a known project
// through the storage service and run commands on it. Because the child changes files and not this
// process's objects, results are read back from disk or from the printed JSON. Exit code 1 stands
// for work that failed and 2 for a command or input that could not be used.
struct CliRun
{
    // Stays -1 when the process did not finish in time or crashed. No test expects that value, so
    // such a run fails its comparison instead of passing as a result.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// About 2.2 MiB: one byte and then two-byte characters put a character across the 1 MiB boundary; quotes and line
// breaks need escapes.
const std::string& largeText()
{
    // Built once, on first use, and shared by the server's handler and the test that compares
    // against it. The size is 1 + 600,000 × 2 + 100,000 × 7 = 1,900,001 bytes, and the JSON
    // escapes for two quotes and a line break add three bytes a line. The single leading byte puts
    // the two-byte characters at odd offsets, so one of them starts at 1,048,575 and ends just
    // past 1 MiB. Without the "x" the cut would fall between two characters.
    static const std::string text = [] {
        std::string out = "x";
        for (int i = 0; i < 600'000; ++i) out += "é";
        for (int i = 0; i < 100'000; ++i) out += "\"line\"\n";
        return out;
    }();
    return text;
}

} // namespace

// Qt Test calls init and cleanup around each test function and around each row of a data-driven
// one, so no row sees files or received requests from another. A slot whose name ends in _data
// fills the table for the slot named before the suffix.
class TestVelmoraCli : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void versionAndUsage_data();
    void versionAndUsage();
    void infoDescribesTheProject();
    void importCurlFromArgumentAndInput();
    void importsOtherClientsFilesInOneSave();
    void importsFoldersYamlAndOpenApiFromAnAddress();
    void importAndDiffOpenApi();
    void snippetPrintsExactlyTheSnippet();
    void sendRecordsHistoryAndReportsTheResult();
    void runSendsEverythingAndChangesNothing();
    void runSelectsACollectionAndWritesJunit();
    void runAndSendInheritFromTheirFolders();
    void commandLineValuesAreAboveTheProjects();
    void runRefusesWhatItCannotUse_data();
    void runRefusesWhatItCannotUse();
    void runOnACheckoutReadsOnlyWhatItUses();
    void runOptionsForCi();
    void runChecksEachResponseAndCarriesWhatItCaptures();
    void runsSideBySideAndInShards();
    void secretsComeFromTheUserOrTheJob();
    void secretsNeverReachTheOutput_data();
    void secretsNeverReachTheOutput();
    void bodyFilesOutsideTheProjectNeedLeave();
    void importTakesPathsRelativeToWhereItRuns();
    void namesAndServerTextsReachTheTerminalWithoutControls();
    void concurrentImportsLoseNothing();
    void unusableUserAndProjectFilesAreReported();

private:
    // The input goes to the command's standard input. Each environment entry is one string of the
    // form NAME=value and is laid over this process's own environment.
    CliRun cli(const QStringList& arguments, const QByteArray& input = {}, const QStringList& environment = {});
    QString projectPath() const { return m_dir->path() + "/project"; }
    // A project with two collections; the requests point at the loopback server.
    ProjectWorkspace makeProject();

    // Declared first among the members and so destroyed last, after the server and the user-data
    // folder that work inside it. cleanup leaves it alone; the folder goes when the next init
    // replaces it or the test object ends.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LoopbackServer> m_server;
    // This process's own per-user files (a project saved here keeps its secrets' store) go where the command's do:
    // never into the real user's folder.
    std::unique_ptr<UserDataFolder> m_userFolder;
    // Guards m_servedDocument, which the test writes on its own thread while the server's handler
    // reads it on another.
    std::mutex m_servedMutex;
    std::string m_servedDocument; // what "/specs/pets.yaml" serves
};

// Makes a new folder, user-data folder and server, then registers the answers the tests ask for.
// The routes are all in place before the server starts, so no request can meet a half-filled
// table. Handlers that capture this use the current folder, so the server must not outlive a test:
// cleanup drops it.
void TestVelmoraCli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The same place that cli() passes as XDG_DATA_HOME. What this process saves for the user,
    // such as a secret's value, is therefore where the command looks for it.
    m_userFolder = std::make_unique<UserDataFolder>(m_dir->path() + "/data");
    m_server = std::make_unique<LoopbackServer>();
    m_server->server().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"ok":true})", "application/json");
    });
    m_server->server().Get("/missing",
                           [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    // Headers arrive at once and bytes keep coming, so a limit on silence would not end the
    // exchange. The provider is called again as long as it returns true; the write fails once the
    // client has gone, which ends the loop on the server's side.
    m_server->server().Get("/drip", [](const httplib::Request&, httplib::Response& response) {
        // One byte of body every 200 ms, for ever: only an overall deadline ends it.
        response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return sink.write("x", 1);
        });
    });
    // The file is written before the answer is set, so the change is on disk by the time the
    // command receives the response and turns to the history.
    m_server->server().Get("/touch-history", [this](const httplib::Request&, httplib::Response& response) {
        // Another program clears the history while the request is out.
        writeText(projectPath() + "/.velmora/history/requests.json", "[\n]");
        response.set_content("touched", "text/plain");
    });
    m_server->server().Get("/break-history", [this](const httplib::Request&, httplib::Response& response) {
        // Another program leaves the history unreadable while the request is out.
        writeText(projectPath() + "/.velmora/history/requests.json", "not a history");
        response.set_content("broken", "text/plain");
    });
    m_server->server().Get("/evil", [](const httplib::Request&, httplib::Response& response) {
        response.status = 500;
        response.set_content("boom", "text/plain");
    });
    m_server->server().Get("/specs/pets.yaml", [this](const httplib::Request&, httplib::Response& response) {
        const std::lock_guard lock(m_servedMutex);
        response.set_content(m_servedDocument, "application/yaml");
    });
    // target is the path and query as they came over the wire, still percent-encoded, which lets a
    // test see what was really sent. It is returned both as a header and in the body, so captures
    // can be tried from either. The text is joined into the JSON unescaped, so the paths used here
    // must hold no quote or backslash. The pattern also takes nested paths such as /echo/echo/f1,
    // which the chained requests rely on.
    m_server->server().Get(R"(/echo/(.*))", [](const httplib::Request& request, httplib::Response& response) {
        response.set_header("X-Seen", request.target);
        response.set_content(R"({"seen": ")" + request.target + "\"}", "application/json");
    });
    // Answers with the number of bytes received, so a body file's arrival can be checked without
    // sending it back.
    m_server->server().Put("/upload", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(std::to_string(request.body.size()), "text/plain");
    });
    m_server->server().Get("/large", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(largeText(), "text/plain");
    });
    m_server->start();
}

// The server goes first, since its handlers write into the project folder. Resetting the user-data
// folder here ends its effect before the next init sets up another one.
void TestVelmoraCli::cleanup()
{
    m_server.reset();
    m_userFolder.reset();
}

// Runs the command to its end and gathers all it printed. The output is read only after the
// process has finished; QProcess buffers both streams while it waits, so even the large body
// cannot fill a pipe and stall the child. The program must have been built already, as its path is
// fixed by the VELMORA_CLI macro.
CliRun TestVelmoraCli::cli(const QStringList& arguments, const QByteArray& input, const QStringList& extraEnvironment)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->path() + "/data"); // keep the user's recent list out
    // Only the first = separates the name from the value: section from 1 onward keeps any further
    // ones. These entries come after XDG_DATA_HOME, so a test could replace that too.
    for (const QString& setting : extraEnvironment)
        environment.insert(setting.section('=', 0, 0), setting.section('=', 1));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELMORA_CLI), arguments);
    process.write(input);
    // Closing the channel gives the command an end of input. import-curl without an argument reads
    // its input to the end and would otherwise wait until the time limit.
    process.closeWriteChannel();
    // False also means that the program could not be started. The process object then goes out of
    // scope, which kills a child that is still running.
    if (!process.waitForFinished(60'000)) return {};
    // After a crash the exit code has no meaning, so the exit status is looked at first.
    return CliRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                  process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

// Opening a folder without a project creates one with its default environments; the first two are
// local and production. Local is given the running server's address and production a port that
// nothing listens on, so --env production is a ready-made failure. The third, staging, is left as
// created. The returned workspace matches what was saved, so tests can change it and save it
// again.
ProjectWorkspace TestVelmoraCli::makeProject()
{
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(projectPath().toStdString());
    workspace.environments.set(
        0, workspace.environments[0].copyWith({.variables = JsonValue(Json{{"baseUrl", m_server->url("")}})}));
    workspace.environments.set(
        1, workspace.environments[1].copyWith(
               {.variables = JsonValue(Json{{"baseUrl", "http://127.0.0.1:" + std::to_string(closedPort())}})}));
    // Between them the requests give the three outcomes the tests need: r-ok answers 200 and
    // carries limit=5 as a query, r-404 answers 404, and r-refused gets no answer at all.
    workspace.collections = {
        RequestCollection{
            .id = "c-pets",
            .name = "Pets",
            .fileName = "pets.json",
            .requests = {VelmoraRequest{
                             .id = "r-ok", .name = "List pets", .url = "{{baseUrl}}/ok", .query = {{"limit", "5"}}},
                         VelmoraRequest{.id = "r-404", .name = "Missing", .url = "{{baseUrl}}/missing"}}},
        RequestCollection{
            .id = "c-broken",
            .name = "Broken",
            .fileName = "broken.json",
            .requests = {VelmoraRequest{.id = "r-refused",
                                        .name = "Refused",
                                        .url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/"}}},
    };
    // Sorting by name puts Broken at index 0 and Pets at 1. Many tests use collections[1] for Pets
    // and expect the run to start with Refused, so a new collection added here whose name sorts
    // before Pets would break them.
    std::vector<RequestCollection> sorted = workspace.collections.toVector();
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    workspace.collections = sorted;
    ProjectStorageService::saveWorkspaceNow(workspace);
    return workspace;
}

// The text of a row may stand anywhere in the output, so a row pins the wording of one message
// without fixing the rest of the usage text. The rows with /tmp are refused for their arguments,
// so no project is needed there.
void TestVelmoraCli::versionAndUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // expected in stdout (exit 0) or stderr
    QTest::addRow("version") << QStringList{"--version"} << 0 << QStringLiteral("velmora-cli 1.0.0");
    QTest::addRow("help") << QStringList{"--help"} << 0 << QStringLiteral("velmora-cli run <project-dir>");
    QTest::addRow("nothing") << QStringList{} << 2 << QStringLiteral("usage:");
    QTest::addRow("unknown command") << QStringList{"launch"} << 2 << QStringLiteral("unknown command launch");
    QTest::addRow("command help") << QStringList{"send", "--help"} << 0
                                  << QStringLiteral("Exits 1 when the exchange failed");
    QTest::addRow("missing argument") << QStringList{"snippet", "/tmp"} << 2
                                      << QStringLiteral("usage: velmora-cli snippet <project-dir>");
    QTest::addRow("unknown option") << QStringList{"info", "/tmp", "--fast"} << 2
                                    << QStringLiteral("unknown option --fast");
    QTest::addRow("option without value")
        << QStringList{"run", "/tmp", "--env"} << 2 << QStringLiteral("--env needs a value");
}

// The stream is chosen by the expected code, so an error printed on standard output would fail the
// row even with the right words.
void TestVelmoraCli::versionAndUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    const CliRun run = cli(arguments);
    QCOMPARE(run.exitCode, exitCode);
    const std::string& shown = exitCode == 0 ? run.out : run.err;
    QVERIFY2(QString::fromStdString(shown).contains(output), shown.c_str());
}

void TestVelmoraCli::infoDescribesTheProject()
{
    // The project folder does not exist yet: info creates the project, as the check for
    // settings.json below shows. run behaves differently and refuses such a folder.
    const CliRun fresh = cli({"info", projectPath()});
    QCOMPARE(fresh.exitCode, 0);
    const Json empty = parseJson(fresh.out);
    // The list is compared in order, so the sequence of the keys in the printed object is part of
    // what the command promises, not just their presence.
    QCOMPARE(keysOf(empty), (std::vector<std::string>{"rootPath", "selectedEnvironmentId", "environments",
                                                      "collections", "historyCount", "detectedSpecPath"}));
    QCOMPARE(compactJson(empty["environments"]), std::string(R"(["local","production","staging"])"));
    QVERIFY(QFile::exists(projectPath() + "/.velmora/settings.json"));

    makeProject();
    // The file is found by its name in the project folder; nothing links it. It is reported by its
    // path within the project, without the folder.
    writeText(projectPath() + "/openapi.yaml", "openapi: 3.0.0");
    const Json info = parseJson(cli({"info", projectPath()}).out);
    QCOMPARE(info["rootPath"].get<std::string>(), projectPath().toStdString());
    QCOMPARE(info["detectedSpecPath"].get<std::string>(), std::string("openapi.yaml"));
    QCOMPARE(info["historyCount"].get<int>(), 0);
    // Index 1 is Pets, after Broken. Comparing the compact text checks the order of the keys and
    // that the URL is shown with its placeholder, not with the environment's value.
    QCOMPARE(compactJson(info["collections"][1]),
             std::string(R"({"id":"c-pets","name":"Pets","fileName":"pets.json","requests":[)"
                         R"({"id":"r-ok","name":"List pets","method":"GET","url":"{{baseUrl}}/ok"},)"
                         R"({"id":"r-404","name":"Missing","method":"GET","url":"{{baseUrl}}/missing"}]})"));
}

// Covers both ways of giving a command, as an argument and on standard input, and then a refusal
// and an option that is left out. The printed JSON is read back as a request, so it has to be in
// the form the project itself stores.
void TestVelmoraCli::importCurlFromArgumentAndInput()
{
    const CliRun fromArgument = cli({"import-curl", projectPath(), "curl -X PUT 'https://h.test/a?b=1' -H 'A: 1'"});
    QCOMPARE(fromArgument.exitCode, 0);
    const VelmoraRequest imported = VelmoraRequest::fromJson(parseJson(fromArgument.out));
    QCOMPARE(imported.method, "PUT");
    // The query is taken out of the URL and kept as its own list: ?b=1 becomes the pair b and 1.
    QCOMPARE(imported.query, (OrderedStringMap{{"b", "1"}}));

    // The backslash and line break are a shell continuation, as in a command pasted from a
    // terminal; the importer has to join the lines itself, since no shell is involved here.
    const CliRun fromInput = cli({"import-curl", projectPath()}, "curl https://h.test/from-stdin \\\n  -d 'x=1'\n");
    QCOMPARE(fromInput.exitCode, 0);
    QCOMPARE(VelmoraRequest::fromJson(parseJson(fromInput.out)).url, std::string("https://h.test/from-stdin"));

    const ProjectWorkspace stored = ProjectStorageService::openProjectNow(projectPath().toStdString());
    QCOMPARE(stored.collections.at(0).name, std::string("Imported"));
    // The second import joins the collection the first one made instead of starting another, so
    // there is one collection with two requests.
    QCOMPARE(stored.collections.at(0).requests.size(), std::size_t(2));

    const CliRun refused = cli({"import-curl", projectPath(), "wget https://h.test"});
    QCOMPARE(refused.exitCode, 1); // bad input, not bad usage
    QCOMPARE(refused.err, std::string("Command must start with curl\n"));
    QCOMPARE(refused.out, std::string());

    // An option that cannot be honoured does not stop the import: the exit code is 0 and the note
    // goes to standard error, leaving standard output as plain JSON.
    const CliRun insecure = cli({"import-curl", projectPath(), "curl -k https://h.test/k"});
    QCOMPARE(insecure.exitCode, 0);
    QCOMPARE(insecure.err, std::string("velmora-cli: ignored -k: certificates are always verified\n"));
}

// Follows one collection in and out again: import with notes on what was left behind, the stored
// tree, secrets kept out of the project, all-or-nothing on a bad file, and an export that imports
// as the same tree. The steps share one project, so later counts build on earlier imports.
void TestVelmoraCli::importsOtherClientsFilesInOneSave()
{
    const QString data = QStringLiteral(VELMORA_SOURCE_DIR) + "/tests/data/import/";
    const CliRun imported = cli(
        {"import", projectPath(), data + "shop.postman_collection.json", data + "staging.postman_environment.json"});
    QCOMPARE(imported.exitCode, 0);
    QCOMPARE(imported.out, std::string("Imported 6 requests in 1 collection and 1 environment\n"));
    QVERIFY2(imported.err.find("velmora-cli: not carried over: Shop / Partner feed: OAuth 2.0 authentication\n") !=
                 std::string::npos,
             imported.err.c_str());
    QVERIFY(imported.err.find("velmora-cli: not carried over: Staging: the variable legacyHost, switched off\n") !=
            std::string::npos);
    const ProjectWorkspace stored = ProjectStorageService::openProjectNow(projectPath().toStdString());
    QStringList collections;
    for (const RequestCollection& collection : stored.collections)
        collections << QString::fromStdString(collection.name);
    // One collection keeping its folders and its variables, which the requests inherit.
    QCOMPARE(collections.back(), QStringLiteral("Shop"));
    // A copy, so it stays usable after the later commands have changed the project on disk.
    const RequestCollection shop = stored.collections.back();
    QCOMPARE(shop.folders.size(), std::size_t{2});
    // The second folder lies inside the first, so its path joins both names. A flat import would
    // give just Refunds here.
    QCOMPARE(folderPath(shop, shop.folders[1].id), std::string("Orders / Refunds"));
    QCOMPARE(shop.settings.variables.get().value("baseUrl", std::string()), std::string("https://shop.example.test"));
    // Environments are added beside the project's own, the default "staging" included: none is replaced.
    QStringList environments;
    // Joins each file name with its baseUrl, so one string shows both that the new file got a name
    // of its own, staging-2.json, and that it holds the imported values.
    for (const EnvironmentFile& environment : stored.environments)
        environments << QString::fromStdString(environment.fileName + "=" +
                                               environment.variables.get().value("baseUrl", std::string()));
    QVERIFY2(environments.contains(QStringLiteral("staging-2.json=https://staging.shop.example.test")),
             qPrintable(environments.join('|')));
    // The secret's value went to the user's store, not into the project.
    QDirIterator files(projectPath() + "/.velmora", QDir::Files, QDirIterator::Subdirectories);
    // Looks through the raw bytes of each file under .velmora, subfolders included, rather than
    // the parsed settings, so a value left in some unexpected file is found as well.
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("staging-token-123"), qPrintable(file.fileName()));
    }

    // One file that cannot be read stops them all: nothing of the good one lands.
    QTemporaryDir folder;
    QFile broken(folder.filePath(QStringLiteral("broken.json")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // The JSON itself is well formed; it is the header, a number where an object belongs, that
    // stops the import. The message therefore gives the path B / R to the request and not a line
    // number.
    broken.write(R"({"info":{"name":"B"},"item":[{"name":"R","request":{"header":[1]}}]})");
    broken.close();
    // The good file is named first: an import that saved file by file would already have stored it
    // when the broken one failed. The unchanged number of collections below shows that it did not.
    const CliRun refused = cli({"import", projectPath(), data + "legacy.postman_collection.json", broken.fileName()});
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(refused.err, std::string("broken.json: B / R: a header is not an object\n"));
    QCOMPARE(ProjectStorageService::openProjectNow(projectPath().toStdString()).collections.size(),
             stored.collections.size());
    // An unknown format is a mistake in the command, so the code is 2, while an unreadable file
    // gives 1.
    QCOMPARE(cli({"import", projectPath(), data + "shop.postman_collection.json", "--format", "yaml"}).exitCode, 2);

    // Leaving: the collection and its folders as one Postman collection, which imports as the same tree.
    QTemporaryDir out;
    // The path of the written file is all that standard output holds, so a script can use it as it
    // is. The file's name comes from the collection's name, in lower case.
    const CliRun exported = cli({"export", projectPath(), out.path(), "--collection", "Shop"});
    QCOMPARE(exported.exitCode, 0);
    QCOMPARE(exported.out, out.path().toStdString() + "/shop.postman_collection.json\n");
    const CliRun again = cli({"import", projectPath(), out.path() + "/shop.postman_collection.json"});
    QCOMPARE(again.out, std::string("Imported 6 requests in 1 collection and 0 environments\n"));
    const RequestCollection back =
        ProjectStorageService::openProjectNow(projectPath().toStdString()).collections.back();
    QCOMPARE(back.folders.size(), std::size_t{2});
    // The collection's authentication has to survive the way out and back, not only its requests
    // and folders.
    QCOMPARE(back.settings.auth.type, AuthType::Bearer);
    QCOMPARE(cli({"export", projectPath(), out.path(), "--collection", "Nope"}).exitCode, 2);
    // A browser's recording, only what its scripts asked for.
    const CliRun har = cli({"import", projectPath(), data + "browser.har", "--only-xhr"});
    QCOMPARE(har.out, std::string("Imported 3 requests in 1 collection and 0 environments\n"));
    QCOMPARE(har.err,
             std::string(
                 "velmora-cli: not carried over: browser: 2 entries that were not XHR or fetch, left out as asked\n"));
}

void TestVelmoraCli::importsFoldersYamlAndOpenApiFromAnAddress()
{
    const QString data = QStringLiteral(VELMORA_SOURCE_DIR) + "/tests/data/import/";
    // A Bruno collection's folder and an Insomnia export in YAML, recognised by what they hold: each one collection.
    const CliRun imported = cli({"import", projectPath(), data + "bruno-shop", data + "weather.insomnia.yaml"});
    QCOMPARE(imported.exitCode, 0);
    QCOMPARE(imported.out, std::string("Imported 9 requests in 2 collections and 2 environments\n"));
    QVERIFY2(imported.err.find("velmora-cli: not carried over: Shop / Orders / List orders: its tests\n") !=
                 std::string::npos,
             imported.err.c_str());
    // A format given by name is taken at its word: the file that was recognised on its own above
    // is now read as Bruno and refused. That is a failure of the input, exit 1, since bruno is a
    // known format.
    QCOMPARE(cli({"import", projectPath(), data + "weather.insomnia.yaml", "--format", "bruno"}).exitCode, 1);

    // An OpenAPI document by its address: saved into the project, linked, and imported by its own merge.
    {
        // The lock is held just for this block. The handler takes the same mutex to answer, so
        // holding it across the command below would leave the server waiting for the test and the
        // test waiting for the command.
        const std::lock_guard lock(m_servedMutex);
        m_servedDocument = readText(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/openapi/petstore.yaml"));
    }
    const std::string address = m_server->url("/specs/pets.yaml");
    // The copy is called pets.openapi.yaml although the address ends in pets.yaml. The note about
    // it goes to standard error, so the exact comparison of standard output still holds.
    const CliRun fetched = cli({"import", projectPath(), QString::fromStdString(address)});
    QCOMPARE(fetched.exitCode, 0);
    QCOMPARE(fetched.out, std::string("OpenAPI import: 9 created, 0 updated, 0 skipped, 0 deprecated\n"));
    QVERIFY2(fetched.err.find("copied " + address + " into the project as pets.openapi.yaml") != std::string::npos,
             fetched.err.c_str());
    QCOMPARE(ProjectStorageService::openProjectNow(projectPath().toStdString()).settings.linkedOpenApiSpec,
             std::optional<std::string>("pets.openapi.yaml"));
    // The same address again, the document grown: the linked copy is its earlier version, so it is replaced.
    {
        const std::lock_guard lock(m_servedMutex);
        // The 8 is the length of the text replaced: two line breaks and the six characters of
        // \"paths:\". The new operation goes in as the first path, so the nine known ones stay as
        // they were.
        m_servedDocument.replace(m_servedDocument.find("\npaths:\n"), 8,
                                 "\npaths:\n  /extra:\n    get:\n      operationId: extra\n");
    }
    const CliRun again = cli({"import", projectPath(), QString::fromStdString(address)});
    QCOMPARE(again.exitCode, 0);
    // The new operation is created and the nine known ones are updated in place. Had they not been
    // matched with the stored requests, this would read 10 created.
    QCOMPARE(again.out, std::string("OpenAPI import: 1 created, 9 updated, 0 skipped, 0 deprecated\n"));
    QVERIFY(readText(projectPath() + "/pets.openapi.yaml").find("operationId: extra") != std::string::npos);
    // import-openapi takes an address in the same way. Nothing has changed since the last import,
    // so all ten count as updated and none as created.
    QCOMPARE(cli({"import-openapi", projectPath(), QString::fromStdString(address)}).out,
             std::string("OpenAPI import: 0 created, 10 updated, 0 skipped, 0 deprecated\n"));
    // An address that does not answer with a document stops the import with the reason.
    const CliRun missing = cli({"import", projectPath(), QString::fromStdString(m_server->url("/missing"))});
    QCOMPARE(missing.exitCode, 1);
    QCOMPARE(missing.err, "Could not fetch " + m_server->url("/missing") + ": the server answered 404\n");
}

// Walks one document through its life in a project: none found, copied in and linked, a clash of
// names, an empty diff, an edited request in conflict, and documents that do not parse. Each step
// relies on the link and the requests left by the one before.
void TestVelmoraCli::importAndDiffOpenApi()
{
    const QString fixture = QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/openapi/petstore.yaml");
    // An empty folder with no project and no document in it, so the failure is about the missing
    // document and not about the folder.
    QDir().mkpath(projectPath());
    const CliRun none = cli({"import-openapi", projectPath()});
    QCOMPARE(none.exitCode, 1);
    QVERIFY2(none.err.find("no OpenAPI document") != std::string::npos, none.err.c_str());

    // A named document becomes the linked one; later runs find it without being told. One from outside the project
    // is copied in: the project never reads outside itself.
    const CliRun first = cli({"import-openapi", projectPath(), fixture});
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.out, std::string("OpenAPI import: 9 created, 0 updated, 0 skipped, 0 deprecated\n"));
    QVERIFY2(first.err.find("copied " + fixture.toStdString() + " into the project as petstore.yaml") !=
                 std::string::npos,
             first.err.c_str());
    QCOMPARE(readText(projectPath() + "/petstore.yaml"), readText(fixture));
    // Another document of the same name never replaces the copy.
    QTemporaryDir elsewhere;
    // The contents must differ from the fixture's: it is another document under the same name that
    // makes the clash.
    writeText(elsewhere.filePath("petstore.yaml"), "openapi: 3.0.0\npaths: {}\n");
    const CliRun clash = cli({"import-openapi", projectPath(), elsewhere.filePath("petstore.yaml")});
    QCOMPARE(clash.exitCode, 1);
    QVERIFY2(clash.err.find("The project folder already has another petstore.yaml: rename one of them first") !=
                 std::string::npos,
             clash.err.c_str());
    QCOMPARE(readText(projectPath() + "/petstore.yaml"), readText(fixture));
    const ProjectWorkspace stored = ProjectStorageService::openProjectNow(projectPath().toStdString());
    QCOMPARE(stored.settings.linkedOpenApiSpec, std::optional<std::string>("petstore.yaml"));
    QCOMPARE(stored.collections.size(), std::size_t{3});

    // No document is named, so the linked copy is used. It was imported just before, and the three
    // lists are empty.
    const CliRun diff = cli({"diff-openapi", projectPath()});
    QCOMPARE(diff.exitCode, 0);
    QCOMPARE(parseJson(diff.out),
             (Json{{"added", Json::array()}, {"modified", Json::array()}, {"removed", Json::array()}}));

    // An edited request stays in conflict unless forced.
    ProjectWorkspace edited = stored;
    // The callbacks return a new value to replace an element and nullopt to leave it as it is.
    // Renaming listPets alone makes one request differ from what the import wrote, which is the
    // one skipped below: 8 + 1 = 9.
    edited.collections.update([](const RequestCollection& collection) -> std::optional<RequestCollection> {
        RequestCollection next = collection;
        next.requests.update([](const VelmoraRequest& request) -> std::optional<VelmoraRequest> {
            if (request.name != "listPets") return std::nullopt;
            return request.copyWith({.name = "Mine"});
        });
        return next;
    });
    ProjectStorageService::saveWorkspaceNow(edited);
    QCOMPARE(cli({"import-openapi", projectPath()}).out,
             std::string("OpenAPI import: 0 created, 8 updated, 1 skipped, 0 deprecated\n"));
    // With --force the edited request is taken back to the document's version, so all nine count
    // as updated.
    QCOMPARE(cli({"import-openapi", projectPath(), "--force"}).out,
             std::string("OpenAPI import: 0 created, 9 updated, 0 skipped, 0 deprecated\n"));

    // A document that does not parse: the message on stderr, exit 1, nothing changed.
    writeText(projectPath() + "/broken.yaml", "paths: [\n");
    // Naming a document would normally link it. One that cannot be read must not take the link
    // over, which the comparison below checks; diff-openapi then still works with the earlier one.
    const CliRun broken = cli({"import-openapi", projectPath(), projectPath() + "/broken.yaml"});
    QCOMPARE(broken.exitCode, 1);
    QVERIFY2(
        broken.err.starts_with("OpenAPI import failed. Check the specification and try again.\nbroken.yaml: line 2"),
        broken.err.c_str());
    QCOMPARE(ProjectStorageService::openProjectNow(projectPath().toStdString()).settings.linkedOpenApiSpec,
             stored.settings.linkedOpenApiSpec);
    QCOMPARE(cli({"diff-openapi", projectPath()}).exitCode, 0);
    // A folder beside the project with no link of its own, so the document is found by its name.
    // Its parse error has to name the file and the line, as it does for a linked one.
    const QString other = projectPath() + "-detected";
    writeText(other + "/openapi.yaml", "paths: {");
    const CliRun unreadable = cli({"diff-openapi", other});
    QCOMPARE(unreadable.exitCode, 1);
    QVERIFY2(unreadable.err.starts_with("openapi.yaml: line "), unreadable.err.c_str());
}

void TestVelmoraCli::snippetPrintsExactlyTheSnippet()
{
    const ProjectWorkspace workspace = makeProject();
    // Refers into workspace, which therefore has to stay unchanged while the request is used.
    const VelmoraRequest& request = workspace.collections[1].requests[0];
    const CliRun python = cli({"snippet", projectPath(), "r-ok", "pythonRequests"});
    QCOMPARE(python.exitCode, 0);
    // The whole output is compared with the service's result, so any extra line break or heading
    // fails. The variables come from the first environment, local, since that is the selected one.
    QCOMPARE(python.out, CodeSnippetService::generate(SnippetLanguage::PythonRequests, request,
                                                      workspace.environments[0].variables.get()));
    // --env picks another environment for this one command: index 1 is production, whose base
    // address differs from local's, so a snippet made with the wrong variables would not match.
    const CliRun staging = cli({"snippet", projectPath(), "r-ok", "curl", "--env", "production"});
    QCOMPARE(staging.out,
             CodeSnippetService::generate(SnippetLanguage::Curl, request, workspace.environments[1].variables.get()));
    // An unknown language, an unknown request and an unknown environment are all mistakes in the
    // command, exit 2.
    QCOMPARE(cli({"snippet", projectPath(), "r-ok", "cobol"}).exitCode, 2);
    QCOMPARE(cli({"snippet", projectPath(), "nope", "curl"}).exitCode, 2);
    const CliRun unknownEnvironment = cli({"snippet", projectPath(), "r-ok", "curl", "--env", "mars"});
    QCOMPARE(unknownEnvironment.exitCode, 2);
    QVERIFY(unknownEnvironment.err.find("no environment with the id mars") != std::string::npos);
}

// Sends one request in several situations and follows what is printed and what reaches the
// history: a success, a refused connection, a large body, and a history that another program
// changes or damages while the request is out.
void TestVelmoraCli::sendRecordsHistoryAndReportsTheResult()
{
    makeProject();
    const CliRun ok = cli({"send", projectPath(), "r-ok"});
    QCOMPARE(ok.exitCode, 0);
    const Json result = parseJson(ok.out);
    QCOMPARE(keysOf(result), (std::vector<std::string>{"statusCode", "durationMs", "sizeBytes", "body", "headers",
                                                       "logs", "error", "finalUrl"}));
    QCOMPARE(result["statusCode"].get<int>(), 200);
    // The server sent {\"ok\":true} on one line; the body is reported in its indented form, while
    // the final URL shows the query that was added to the address.
    QCOMPARE(result["body"].get<std::string>(), std::string("{\n  \"ok\": true\n}"));
    QCOMPARE(result["finalUrl"].get<std::string>(), m_server->url("/ok?limit=5"));
    QVERIFY(result["error"].is_null());
    QCOMPARE(result["headers"]["content-type"][0].get<std::string>(), std::string("application/json"));
    QCOMPARE(result["logs"].size(), std::size_t(3));

    // The exchange fails, yet the full result is still printed as JSON: no status, and an error
    // text in its place. The exit code alone tells a script that it failed.
    const CliRun failed = cli({"send", projectPath(), "r-ok", "--env", "production"});
    QCOMPARE(failed.exitCode, 1);
    QVERIFY(parseJson(failed.out)["statusCode"].is_null());
    QVERIFY(parseJson(failed.out)["error"].get<std::string>().find("refused") != std::string::npos);

    // A body printed in several slices, with two-byte characters across the cuts: the output is still exactly the
    // pretty form of what it holds, and the body comes through whole.
    const CliRun imported =
        cli({"import-curl", projectPath(), "curl " + QString::fromStdString(m_server->url("/large"))});
    QCOMPARE(imported.exitCode, 0);
    const CliRun large =
        cli({"send", projectPath(), QString::fromStdString(parseJson(imported.out)["id"].get<std::string>())});
    QCOMPARE(large.exitCode, 0);
    const Json largeResult = parseJson(large.out);
    // Compared with QVERIFY, so a mismatch does not print the two texts of about two megabytes.
    QVERIFY(largeResult["body"].get<std::string>() == largeText());
    // Parsing the output and printing it again must give the same bytes, so the sliced output
    // cannot differ even in spaces or escapes.
    QVERIFY(large.out == prettyJson(largeResult) + "\n");

    const ProjectWorkspace sent = ProjectStorageService::openProjectNow(projectPath().toStdString());
    // One entry per exchange so far: the large body, the refused connection and the first success.
    // A failed exchange is recorded too, with no status.
    QCOMPARE(sent.history.size(), std::size_t(3));
    QCOMPARE(sent.history[0].statusCode, std::optional<int>(200)); // the newest first
    QCOMPARE(sent.history[1].statusCode, std::optional<int>());
    QCOMPARE(sent.settings.selectedEnvironmentId, std::string("local")); // --env does not change the selection

    // The history is read when the entry is added: what another program wrote meanwhile is kept, not overwritten.
    const auto sendImported = [&](const std::string& path) {
        // The id is made by the import, so it is read from the printed request and passed on to
        // send.
        const CliRun imported =
            cli({"import-curl", projectPath(), "curl " + QString::fromStdString(m_server->url(path))});
        return cli({"send", projectPath(), QString::fromStdString(parseJson(imported.out)["id"].get<std::string>())});
    };
    const CliRun touched = sendImported("/touch-history");
    QCOMPARE(touched.exitCode, 0);
    const ProjectWorkspace cleared = ProjectStorageService::openProjectNow(projectPath().toStdString());
    // Three entries were stored before, and the server emptied the file during the exchange. A
    // command that wrote back the list it had read at its start would leave four; one entry shows
    // that it read the file again.
    QCOMPARE(cleared.history.size(), std::size_t(1));
    QCOMPARE(cleared.history[0].request.url, m_server->url("/touch-history"));

    // A history that cannot be read is left as it is: the exchange still happened and is printed.
    const CliRun broken = sendImported("/break-history");
    // The request itself succeeded, but not all of the command's work did, so the exit code is 1
    // although the body is printed in full.
    QCOMPARE(broken.exitCode, 1);
    QCOMPARE(parseJson(broken.out)["body"].get<std::string>(), std::string("broken"));
    QVERIFY2(broken.err.find("history could not be saved") != std::string::npos, broken.err.c_str());
    QCOMPARE(readText(projectPath() + "/.velmora/history/requests.json"), std::string("not a history"));
}

void TestVelmoraCli::runSendsEverythingAndChangesNothing()
{
    makeProject();
    // Taken after the project is saved and compared at the end, so it covers each file under the
    // folder. A run, unlike send, must leave no history behind.
    const auto before = snapshotFiles(projectPath());
    const CliRun run = cli({"run", projectPath()});
    QCOMPARE(run.exitCode, 1);
    const QStringList lines = QString::fromStdString(run.out).split('\n', Qt::SkipEmptyParts);
    // Three requests and a summary line. Refused comes first because its collection, Broken, sorts
    // before Pets.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].startsWith(QStringLiteral("GET Refused -> failed: Socket error")), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("GET List pets -> 200 (")), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(QStringLiteral("GET Missing -> 404 (")), qPrintable(lines[2]));
    // The 404 counts among the 2 that succeeded: an answer of any status is a success here unless
    // --fail-on-status is given. The exit code 1 comes from the refused connection alone.
    QVERIFY2(lines[3].startsWith(QStringLiteral("Ran 3 requests in ")) &&
                 lines[3].endsWith(QStringLiteral(": 2 succeeded, 1 failed")),
             qPrintable(lines[3]));
    QCOMPARE(snapshotFiles(projectPath()), before);
}

// Builds a small tree, a collection with a folder and later a folder inside that, and looks at
// what the server received to see which settings came down it. It then selects parts of the tree
// with --folder and reads its description from info.
void TestVelmoraCli::runAndSendInheritFromTheirFolders()
{
    ProjectWorkspace workspace = makeProject();
    // Pets gives its requests a key; its folder Cats a header; the request inherits both.
    RequestCollection pets = workspace.collections[1];
    QCOMPARE(pets.name, std::string("Pets"));
    // The key's value is itself a placeholder, filled from the collection's own variables. The
    // request has to inherit both the authentication and the variable for pets-key to arrive.
    pets.settings.auth = RequestAuth{.type = AuthType::ApiKey, .apiKeyName = "X-Key", .apiKeyValue = "{{key}}"};
    pets.settings.variables = JsonValue(Json{{"key", "pets-key"}});
    pets.folders = {RequestFolder{.id = "f-cats", .name = "Cats", .settings = {.headers = {{"X-Kind", "cat"}}}}};
    // The authentication type must be Inherit: the two requests made by makeProject leave it at
    // its default and send no key, which is checked further down.
    VelmoraRequest cats{.id = "r-cats",
                        .name = "Cats",
                        .url = "{{baseUrl}}/ok",
                        .auth = {.type = AuthType::Inherit},
                        .folderId = "f-cats"};
    pets.requests.push_back(cats);
    workspace.collections.set(1, pets);
    ProjectStorageService::saveWorkspaceNow(workspace);
    const CliRun sent = cli({"send", projectPath(), "r-cats"});
    QCOMPARE(sent.exitCode, 0);
    QCOMPARE(m_server->received().back().header("X-Key"), std::string("pets-key"));
    QCOMPARE(m_server->received().back().header("X-Kind"), std::string("cat"));
    // The server keeps the requests of the whole test, so the count before the run is also the
    // index of the run's first request.
    const std::size_t before = m_server->received().size();
    const CliRun ran = cli({"run", projectPath(), "--collection", "Pets"});
    QCOMPARE(ran.exitCode, 0);
    const std::vector<ReceivedRequest> received = m_server->received();
    // Three requests: Cats from the folder, then List pets and Missing from the collection itself.
    QCOMPARE(received.size(), before + 3);
    // In the tree's order, the folder's request first, with the collection's key and the folder's header.
    QCOMPARE(received[before].header("X-Key"), std::string("pets-key"));
    QCOMPARE(received[before].header("X-Kind"), std::string("cat"));
    // A request with No Auth of its own sends no key under a collection that has one, and outside the folder it
    // gets none of the folder's headers.
    QVERIFY(!received.back().hasHeader("X-Key") && !received.back().hasHeader("X-Kind"));
    // --folder runs one folder, by its path or its name; a folder nobody has is a usage error.
    pets = workspace.collections[1];
    pets.folders.push_back(RequestFolder{.id = "f-kittens", .name = "Kittens", .parentId = "f-cats"});
    pets.requests.push_back(
        VelmoraRequest{.id = "r-kittens", .name = "Kittens", .url = "{{baseUrl}}/ok", .folderId = "f-kittens"});
    workspace.collections.set(1, pets);
    ProjectStorageService::saveWorkspaceNow(workspace);
    // The same option takes a name, a full path and an id. Kittens lies inside Cats, so choosing
    // Cats runs both.
    for (const char* folder : {"Cats", "Cats / Kittens", "f-kittens"}) {
        const CliRun one = cli({"run", projectPath(), "--folder", folder});
        QCOMPARE(one.exitCode, 0);
        const QStringList lines = QString::fromStdString(one.out).split('\n', Qt::SkipEmptyParts);
        // A folder inside is run before the requests that stand beside it, so Kittens comes before
        // Cats.
        const QStringList expected = std::string_view(folder) == "Cats"
                                         ? QStringList{"GET Kittens -> 200", "GET Cats -> 200"}
                                         : QStringList{"GET Kittens -> 200"};
        QCOMPARE(lines.size(), expected.size() + 1); // and the summary
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(lines[i].startsWith(expected[i]), qPrintable(lines[i]));
    }
    const CliRun none = cli({"run", projectPath(), "--folder", "Dogs"});
    QCOMPARE(none.exitCode, 2);
    QVERIFY2(none.err.find("no folder named Dogs") != std::string::npos, none.err.c_str());
    // info lists each collection's folders with their paths, and each request's folder.
    const CliRun shown = cli({"info", projectPath()});
    QCOMPARE(shown.exitCode, 0);
    const Json info = parseJson(shown.out);
    Json petsInfo;
    // The collection is looked up by name, so the check does not depend on where it stands in the
    // list.
    for (const Json& collection : info["collections"])
        if (collection["name"] == "Pets") petsInfo = collection;
    QCOMPARE(petsInfo["folders"],
             (Json::array({Json{{"id", "f-cats"}, {"name", "Cats"}, {"path", "Cats"}},
                           Json{{"id", "f-kittens"}, {"name", "Kittens"}, {"path", "Cats / Kittens"}}})));
    QCOMPARE(petsInfo["requests"].back()["folderId"], Json("f-kittens"));
}

// Sets the same names in several scopes and reads the winner from the query the server received.
// From lowest to highest the order is globals, collection, --global-var, --env-var. kind is set at
// all four levels, region only in the globals, and token in the collection and on the command
// line.
void TestVelmoraCli::commandLineValuesAreAboveTheProjects()
{
    ProjectWorkspace workspace = makeProject();
    // A request that shows every scope in its query: the globals', the collection's and the command line's.
    RequestCollection pets = workspace.collections[1];
    pets.settings.variables = JsonValue(Json{{"kind", "collection"}, {"token", "from-collection"}});
    pets.requests.push_back(
        VelmoraRequest{.id = "r-scopes",
                       .name = "Scopes",
                       .url = "{{baseUrl}}/ok",
                       .query = {{"kind", "{{kind}}"}, {"region", "{{region}}"}, {"t", "{{token}}"}}});
    workspace.collections.set(1, pets);
    // The name is marked as secret under local only. The later send uses staging, and the value
    // given for token there is still hidden in the output.
    workspace.settings.secretVariables = {{"local", {"token"}}};
    ProjectStorageService::saveWorkspaceNow(workspace);
    const QString globals = m_dir->path() + "/globals.json";
    // The form Postman exports its globals in, with an enabled mark on each value.
    writeText(globals, R"({"name":"Globals","values":[{"key":"region","value":"eu","enabled":true},)"
                       R"({"key":"kind","value":"global","enabled":true},{"key":"off","value":"x","enabled":false}],)"
                       R"("_postman_variable_scope":"globals"})");
    // Reads the last request the server received, so it has to be called straight after the
    // command in question.
    const auto sentQuery = [this] { return m_server->received().back().target; };
    // The globals are the lowest: the collection's "kind" wins over them.
    QCOMPARE(cli({"send", projectPath(), "r-scopes", "--globals", globals}).exitCode, 0);
    // kind is \"global\" in the globals file and \"collection\" in the collection; the collection
    // wins. region comes from the file, as nothing else defines it.
    QCOMPARE(sentQuery(), std::string("/ok?kind=collection&region=eu&t=from-collection"));
    // The command line is above all: --env-var over --global-var, both over the project; and the staging
    // environment's unreachable address is replaced.
    const CliRun sent = cli({"send", projectPath(), "r-scopes", "--env", "staging", "--globals", globals,
                             "--global-var", "kind=cli-global", "--env-var", "kind=cli-env", "--env-var",
                             "baseUrl=" + QString::fromStdString(m_server->url("")), "--env-var", "token=cli-s3cret"});
    QCOMPARE(sent.exitCode, 0);
    // kind was given three further values above this one in rank or below it; --env-var wins. The
    // request reached the server at all only because baseUrl was replaced too.
    QCOMPARE(sentQuery(), std::string("/ok?kind=cli-env&region=eu&t=cli-s3cret"));
    // A value given for a secret variable is masked like the stored one.
    QVERIFY2(sent.out.find("cli-s3cret") == std::string::npos, sent.out.c_str());
    // The placeholder stands in the printed URL where the value went out, so the reader can still
    // tell which variable was used.
    QVERIFY2(sent.out.find("t={{token}}") != std::string::npos, sent.out.c_str());
    // run takes them too. A variable nothing defines keeps the request from going out, unless allowed.
    const CliRun undefined = cli({"run", projectPath(), "--collection", "Pets", "--env-var", "kind=run"});
    QCOMPARE(undefined.exitCode, 1);
    QVERIFY2(undefined.out.find("failed: Not sent: region is not defined") != std::string::npos, undefined.out.c_str());
    QCOMPARE(cli({"run", projectPath(), "--collection", "Pets", "--env-var", "kind=run", "--allow-undefined"}).exitCode,
             0);
    // With --allow-undefined the placeholder goes out as it is written, its braces
    // percent-encoded: {{region}} becomes %7B%7Bregion%7D%7D.
    QCOMPARE(sentQuery(), std::string("/ok?kind=run&region=%7B%7Bregion%7D%7D&t=from-collection"));
    // One has no = and the other has no name before it. Both are refused as wrong usage before a
    // request is sent.
    for (const char* wrong : {"novalue", "=value"}) {
        const CliRun refused = cli({"send", projectPath(), "r-scopes", "--env-var", wrong});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.find("--env-var takes name=value") != std::string::npos, refused.err.c_str());
    }
    // Valid JSON, but a list instead of an object with values. The fault lies in the file and not
    // in the command, so the exit code is 1.
    writeText(globals, "[1]");
    const CliRun notGlobals = cli({"send", projectPath(), "r-scopes", "--globals", globals});
    QCOMPARE(notGlobals.exitCode, 1);
    QVERIFY2(notGlobals.err.find("not a Postman globals file") != std::string::npos, notGlobals.err.c_str());
}

// Reads the report back with an XML parser, so it must be well formed and not merely contain the
// right words. The second run writes to the same path and has to replace the first report.
void TestVelmoraCli::runSelectsACollectionAndWritesJunit()
{
    makeProject();
    const QString report = m_dir->path() + "/report.xml";
    const CliRun byName = cli({"run", projectPath(), "--collection", "Pets", "--junit", report});
    QCOMPARE(byName.exitCode, 0);
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // A suite per request; one without assertions is one test case.
    QStringList suites;
    QStringList cases;
    while (!xml.atEnd()) {
        // The reader moves on by one token each time round, and tokens other than opening tags are
        // passed over.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        // Reads the element the reader stands on, so it is valid only until the next readNext.
        const auto attribute = [&](const char* name) { return xml.attributes().value(QLatin1String(name)).toString(); };
        if (xml.name() == QStringLiteral("testsuite"))
            suites << attribute("name") + " " + attribute("tests") + "/" + attribute("failures");
        if (xml.name() == QStringLiteral("testcase")) cases << attribute("name");
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Each entry reads as name, tests and failures. Missing counts no failure although it answered
    // 404, since a status is not judged without --fail-on-status or an assertion.
    QCOMPARE(suites, (QStringList{"Pets / List pets 1/0", "Pets / Missing 1/0"}));
    QCOMPARE(cases, (QStringList{"GET List pets", "GET Missing"}));

    // The option takes an id as well as a name. The refused connection gives one failure carrying
    // the error's text.
    const CliRun byId = cli({"run", projectPath(), "--collection", "c-broken", "--junit", report});
    QCOMPARE(byId.exitCode, 1);
    const std::string junit = readText(report);
    QVERIFY2(junit.find("failures=\"1\"") != std::string::npos &&
                 junit.find("<failure message=\"Socket error") != std::string::npos,
             junit.c_str());
}

void TestVelmoraCli::runRefusesWhatItCannotUse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addRow("unknown collection") << QStringList{"--collection", "Nope"}
                                        << QStringLiteral("no collection named Nope");
    QTest::addRow("unknown environment") << QStringList{"--env", "mars"}
                                         << QStringLiteral("no environment with the id mars");
}

// The arguments of the row are added after the project folder. Both rows name something the
// project does not have, and the message must repeat the name that was given.
void TestVelmoraCli::runRefusesWhatItCannotUse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    makeProject();
    const CliRun run = cli(QStringList{"run", projectPath()} + arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(QString::fromStdString(run.err).contains(message), run.err.c_str());

    // A project that cannot be read is no failed check: exit 2, like a usage error.
    const CliRun noProject = cli({"run", m_dir->path() + "/empty"});
    QCOMPARE(noProject.exitCode, 2);
    QVERIFY2(noProject.err.find("No Velmora project in") != std::string::npos, noProject.err.c_str());
    QVERIFY(!QFile::exists(m_dir->path() + "/empty"));
}

void TestVelmoraCli::runOnACheckoutReadsOnlyWhatItUses()
{
    makeProject();
    // What `git clone` leaves when the team ignores history: no history, no settings, and the default
    // environments missing too; an unrelated environment file is even broken (a merge conflict).
    const QString data = projectPath() + "/.velmora";
    // What is left is the collections and the environments folder. With the settings gone there is
    // no stored selection, and the run below still reaches the server, whose address stands in the
    // local environment.
    QVERIFY(QDir(data + "/history").removeRecursively());
    QVERIFY(QDir(data + "/openapi").removeRecursively());
    QVERIFY(QFile::remove(data + "/settings.json"));
    // Text that is not JSON. The run with the default environment must not trip over it, while the
    // run with --env production must.
    writeText(data + "/environments/production.json", "<<<<<<< HEAD\n{}\n=======\n");
    const auto before = snapshotFiles(projectPath());

    const CliRun run = cli({"run", projectPath(), "--collection", "Pets"});
    QCOMPARE(run.exitCode, 0); // a 404 is an answer, not a failure
    QVERIFY2(run.out.find("GET List pets -> 200") != std::string::npos, run.out.c_str());
    QVERIFY(snapshotFiles(projectPath()) == before); // nothing created or written

    // A broken file that the run does use stops it with exit 2, naming the file.
    const CliRun broken = cli({"run", projectPath(), "--env", "production"});
    // A file the run needs but cannot read gives exit 2, the code for a run that could not take
    // place, and not 1, which would look like a failed request.
    QCOMPARE(broken.exitCode, 2);
    QVERIFY2(broken.err.find("environments/production.json") != std::string::npos, broken.err.c_str());
}

void TestVelmoraCli::secretsComeFromTheUserOrTheJob()
{
    // This process keeps the secret where the command line looks for it.
    const UserDataFolder userFolder((m_dir->path() + "/data"));
    ProjectWorkspace workspace = makeProject();
    workspace.settings.secretVariables = {{"local", {"token"}}};
    // Starts from the stored variables, so baseUrl is kept beside the new token.
    Json variables = workspace.environments[0].variables.get();
    variables["token"] = "user-token";
    workspace.environments.set(0, workspace.environments[0].copyWith({.variables = JsonValue(variables)}));
    RequestCollection pets = workspace.collections[1];
    QCOMPARE(pets.name, std::string("Pets"));
    // The token is used in a header and in the query, so that both ways out, and the URL kept in
    // the history, are covered.
    pets.requests.push_back(VelmoraRequest{.id = "r-secret",
                                           .name = "Secret",
                                           .url = "{{baseUrl}}/ok",
                                           .headers = {{"X-Token", "{{token}}"}},
                                           .query = {{"key", "{{token}}"}}});
    workspace.collections.set(1, pets);
    // Saving splits the workspace: token is named as secret, so its value goes to the user's store
    // and the project files are left without it. The loop at the end checks that.
    ProjectStorageService::saveWorkspaceNow(workspace);

    const CliRun mine = cli({"send", projectPath(), "r-secret"});
    QCOMPARE(mine.exitCode, 0);
    QCOMPARE(m_server->received().back().header("X-Token"), std::string("user-token"));
    // The variable's name is VELMORA_SECRET_ followed by the secret's name in capitals. The stored
    // user-token still exists here, so receiving ci-token shows that the job's value wins.
    const CliRun job = cli({"send", projectPath(), "r-secret"}, {}, {"VELMORA_SECRET_TOKEN=ci-token"});
    QCOMPARE(job.exitCode, 0);
    QCOMPARE(m_server->received().back().header("X-Token"), std::string("ci-token"));
    QCOMPARE(m_server->received().back().target, std::string("/ok?key=ci-token"));
    // Neither value is anywhere in the project, the history included.
    for (const auto& [name, text] : snapshotFiles(projectPath() + "/.velmora")) {
        QVERIFY2(text.find("user-token") == std::string::npos, name.c_str());
        QVERIFY2(text.find("ci-token") == std::string::npos, name.c_str());
    }
}

// Five commands, each with the value from either source, make ten rows. {report} is a mark that
// the test replaces with a real path, since the temporary folder is not known when the table is
// filled.
void TestVelmoraCli::secretsNeverReachTheOutput_data()
{
    QTest::addColumn<QStringList>("command"); // after the project folder
    QTest::addColumn<QString>("secret");      // where its value comes from: the user's store or the job
    QTest::addColumn<bool>("showsUrl");       // the output names the final URL, where the placeholder stands instead
    for (const QString source : {"store", "job"}) {
        QTest::addRow("send, %s", qPrintable(source)) << QStringList{"send", "r-echo"} << source << true;
        QTest::addRow("send of a failure, %s", qPrintable(source))
            << QStringList{"send", "r-refused-secret"} << source << true;
        QTest::addRow("run, text, %s", qPrintable(source))
            << QStringList{"run", "--collection", "Secrets"} << source << false;
        QTest::addRow("run, json, %s", qPrintable(source))
            << QStringList{"run", "--collection", "Secrets", "--reporter", "json"} << source << true;
        QTest::addRow("run, junit, %s", qPrintable(source))
            << QStringList{"run", "--collection", "Secrets", "--fail-on-status", "--junit", "{report}"} << source
            << false;
    }
}

void TestVelmoraCli::secretsNeverReachTheOutput()
{
    QFETCH(QStringList, command);
    QFETCH(QString, secret);
    QFETCH(bool, showsUrl);
    const UserDataFolder userFolder((m_dir->path() + "/data"));
    ProjectWorkspace workspace = makeProject();
    // A value whose encoded forms differ from it: each must be caught.
    const std::string value = secret == "store" ? "s3cr/et tok+en" : "ci s3cr/et+tok";
    workspace.settings.secretVariables = {{"local", {"token"}}};
    Json variables = workspace.environments[0].variables.get();
    // For the job the stored value is empty, so the text can come from the environment variable
    // alone.
    variables["token"] = secret == "store" ? value : "";
    workspace.environments.set(0, workspace.environments[0].copyWith({.variables = JsonValue(variables)}));
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort());
    // Three ways for the secret to get into the output: an answer that repeats it, an error that
    // may name the address, and a 404 that --fail-on-status reports as a failure.
    workspace.collections.push_back(RequestCollection{
        .id = "c-secrets",
        .name = "Secrets",
        .fileName = "secrets.json",
        .requests = {
            VelmoraRequest{
                .id = "r-echo", .name = "Echo", .url = "{{baseUrl}}/echo/{{token}}", .query = {{"key", "{{token}}"}}},
            VelmoraRequest{.id = "r-refused-secret",
                           .name = "Refused",
                           .url = closed + "/{{token}}",
                           .query = {{"key", "{{token}}"}}},
            VelmoraRequest{.id = "r-missing", .name = "Missing", .url = "{{baseUrl}}/missing/{{token}}"}}});
    ProjectStorageService::saveWorkspaceNow(workspace);
    const QString report = m_dir->path() + "/report.xml";
    QStringList arguments{command.front(), projectPath()};
    // Only the word {report} is replaced; the rest of the row is passed on unchanged, after the
    // project folder.
    for (const QString& word : command.mid(1)) arguments << (word == "{report}" ? report : word);
    const QStringList job =
        secret == "job" ? QStringList{QString::fromStdString("VELMORA_SECRET_TOKEN=" + value)} : QStringList{};

    const CliRun run = cli(arguments, {}, job);
    // Both codes are allowed because some rows send to a closed port. A 2 would mean that the
    // command was refused and that the searches below had nothing to find.
    QVERIFY2(run.exitCode == 0 || run.exitCode == 1, run.err.c_str());
    const std::string written = QFile::exists(report) ? readText(report) : std::string();
    // Each form is looked for in both streams and in the report file, when there is one. s3cr/et
    // is part of both values, so it also finds one that was cut short or split.
    for (const std::string& form : {value, std::string("s3cr%2Fet"), std::string("s3cr/et"), std::string("tok%2Ben")}) {
        QVERIFY2(run.out.find(form) == std::string::npos, run.out.c_str());
        QVERIFY2(run.err.find(form) == std::string::npos, run.err.c_str());
        QVERIFY2(written.find(form) == std::string::npos, written.c_str());
    }
    if (showsUrl) QVERIFY2(run.out.find("/{{token}}") != std::string::npos, run.out.c_str());
    // The secret itself went where it was meant to.
    if (command.contains("r-echo") || command.contains("run"))
        QCOMPARE(m_server->received().front().target.substr(0, 6), std::string("/echo/"));
}

void TestVelmoraCli::bodyFilesOutsideTheProjectNeedLeave()
{
    ProjectWorkspace workspace = makeProject();
    const QString outside = m_dir->path() + "/outside";
    QVERIFY(QDir().mkpath(outside));
    writeText(outside + "/id_rsa", "private key");
    writeText(projectPath() + "/fixtures/receipt.bin", "receipt");
    // Makes a PUT request whose body is the file at the given path. A relative path is taken from
    // the project folder, so ../outside/id_rsa leaves it.
    const auto upload = [&](const std::string& id, const std::string& path) {
        VelmoraRequest request{.id = id, .name = id, .method = "PUT", .url = m_server->url("/upload")};
        request.body = RequestBodyData{.type = RequestBodyType::File, .filePath = path};
        return request;
    };
    workspace.collections.push_back(RequestCollection{
        .id = "c-files",
        .name = "Files",
        .fileName = "files.json",
        .requests = {upload("r-inside", "fixtures/receipt.bin"), upload("r-outside", "../outside/id_rsa")}});
    ProjectStorageService::saveWorkspaceNow(workspace);
    // The canonical path has links and .. resolved, and it is the form the messages use. It is
    // empty for a file that does not exist, so the file must be written before this line.
    const std::string key = QFileInfo(outside + "/id_rsa").canonicalFilePath().toStdString();

    const CliRun inside = cli({"send", projectPath(), "r-inside"});
    QCOMPARE(inside.exitCode, 0);
    // Counted after the first upload. The refused send must add nothing, and the run must add just
    // the inside file, hence before + 1.
    const std::size_t before = m_server->received().size();
    const CliRun refused = cli({"send", projectPath(), "r-outside"});
    QCOMPARE(refused.exitCode, 1);
    // The message has to hold the full option to type, so the user can allow the file without
    // working out the path.
    QVERIFY2(refused.err.find(key + " is outside the project: allow it with --allow-file " + key) != std::string::npos,
             refused.err.c_str());
    const CliRun run = cli({"run", projectPath(), "--collection", "Files"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.find("Not sent: the body file " + key) != std::string::npos, run.out.c_str());
    QCOMPARE(m_server->received().size(), before + 1); // only the file inside the project went, in the run
    // Allowed by name, relative to where the command runs, or by the folder it is in.
    QCOMPARE(cli({"send", projectPath(), "r-outside", "--allow-file", outside + "/id_rsa"}).exitCode, 0);
    QCOMPARE(m_server->received().back().body, std::string("private key"));
    // --working-dir allows what lies in the given folder, so both files of the run go out and the
    // code is 0.
    QCOMPARE(cli({"run", projectPath(), "--collection", "Files", "--working-dir", outside}).exitCode, 0);
    // Allowing one path does not open its folder: id_rsa lies beside the file named here and is
    // still refused.
    QCOMPARE(cli({"send", projectPath(), "r-outside", "--allow-file", outside + "/other"}).exitCode, 1);
}

// Starts the program itself instead of using cli(), which sets no working directory. The project
// and the files are given relative to the folder above the project.
void TestVelmoraCli::importTakesPathsRelativeToWhereItRuns()
{
    makeProject();
    QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/import/shop.postman_collection.json"),
                projectPath() + "/shop.json");
    QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/openapi/petstore.yaml"), projectPath() + "/doc.yaml");
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->path() + "/data");
    process.setProcessEnvironment(environment);
    // One process object serves both runs, which works because each run is waited for before the
    // next start.
    for (const QString& named : {QStringLiteral("project/shop.json"), QStringLiteral("project/doc.yaml")}) {
        process.start(QStringLiteral(VELMORA_CLI), {QStringLiteral("import"), QStringLiteral("project"), named});
        QVERIFY(process.waitForFinished(60'000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    }
    // The document inside the project is linked where it is, by its path from the project.
    QCOMPARE(ProjectStorageService::readProjectNow(projectPath().toStdString()).settings.linkedOpenApiSpec,
             std::optional<std::string>("doc.yaml"));
}

// Runs a collection of two linked requests over a two-row data file and checks the same results in
// each form of output: JSON lines, JUnit, the exported environment, the page and the text. The
// counts are chosen so that inherited assertions, own assertions and captures that find nothing
// can be told apart.
void TestVelmoraCli::runChecksEachResponseAndCarriesWhatItCaptures()
{
    ProjectWorkspace workspace = makeProject();
    // Log in as the iteration's user, keep what the answer says, and use it in the next request.
    VelmoraRequest login{.id = "r-login", .name = "Login", .url = "{{baseUrl}}/echo/login-{{user}}"};
    // For the user ana the echo answers with /echo/login-ana, and that becomes token. lastSeen
    // comes from a header and is set on the environment, so it shows up in the exported file.
    login.captures = {{.name = "token", .source = "res.body.seen"},
                      {.name = "lastSeen", .source = "res.headers.x-seen", .toEnvironment = true}};
    login.assertions = {{.target = "res.body.seen", .op = "startsWith", .value = "/echo/login-"}};
    // With token as /echo/login-ana the address becomes /echo/echo/login-ana, which the echo route
    // repeats. The first assertion compares with the same placeholder, so it holds only if the
    // token of this iteration is used.
    VelmoraRequest orders{.id = "r-orders", .name = "Orders", .url = "{{baseUrl}}/echo{{token}}"};
    // The echo's body has no such field, so the capture finds nothing and is reported as a failure
    // of its own, beside the assertions.
    orders.captures = {{.name = "missing", .source = "res.body.nothing"}};
    orders.assertions = {{.target = "res.body.seen", .op = "eq", .value = "/echo{{token}}"},
                         {.target = "res.status", .op = "eq", .value = "201"}};
    RequestCollection shop{.id = "c-shop", .name = "Shop", .fileName = "shop.json", .requests = {login, orders}};
    // Every request of the collection checks its status.
    shop.settings.assertions = {{.target = "res.status", .op = "eq", .value = "200"}};
    workspace.collections.push_back(shop);
    ProjectStorageService::saveWorkspaceNow(workspace);
    const QString data = m_dir->path() + "/data.csv";
    // Two rows make two iterations, for ana and bo. The quoted comma, the doubled quotes and the
    // CRLF line ends are there to test the reader; a plain split at commas would give a third
    // column.
    writeText(data, "user,note\r\nana,\"first, of two\"\r\n\"bo\",\"said \"\"hi\"\"\"\r\n");
    const QString report = m_dir->path() + "/report.xml";
    const QString exported = m_dir->path() + "/environment.json";
    const QString html = m_dir->path() + "/report.html";
    const CliRun json = cli({"run", projectPath(), "--collection", "Shop", "--data", data, "--reporter", "json",
                             "--junit", report, "--export-environment", exported, "--delay-ms", "1", "--html", html});
    QVERIFY2(json.exitCode == 1, json.err.c_str()); // an assertion failed
    std::vector<Json> lines;
    for (const QString& line : QString::fromStdString(json.out).split('\n', Qt::SkipEmptyParts))
        lines.push_back(parseJson(line.toStdString()));
    // Two requests in each of two iterations. The first request of the second iteration is
    // lines[2].
    QCOMPARE(lines.size(), std::size_t(4));
    const auto passedOf = [](const Json& line) {
        QStringList shown;
        for (const Json& assertion : line["assertions"])
            shown << QString::fromStdString(assertion["name"].get<std::string>()) +
                         (assertion["passed"].get<bool>() ? " ok" : " x");
        return shown;
    };
    QCOMPARE(lines[0]["iteration"], Json(1));
    QCOMPARE(lines[3]["iteration"], Json(2));
    // The collection's assertion on the status comes before the request's own.
    QCOMPARE(passedOf(lines[0]), (QStringList{"res.status eq 200 ok", "res.body.seen startsWith /echo/login- ok"}));
    // The second request got the token the first captured: its own iteration's, not the one before.
    QCOMPARE(passedOf(lines[3]),
             (QStringList{"res.status eq 200 ok", "res.body.seen eq /echo{{token}} ok", "res.status eq 201 x"}));
    QCOMPARE(m_server->received().back().target, std::string("/echo/echo/login-bo"));
    QCOMPARE(lines[3]["assertions"][2]["actual"], Json(200));
    QCOMPARE(lines[3]["error"], Json("missing: res.body.nothing found nothing"));
    // The environment's values at the end hold what a capture set as its current value.
    const Json environment = parseJson(readText(exported));
    QCOMPARE(environment["_postman_variable_scope"], Json("environment"));
    // Collected into a map so that the order of the values in the file does not matter. lastSeen
    // was set in both iterations, and the last one, bo, is what remains.
    std::map<std::string, Json> values;
    for (const Json& value : environment["values"]) values[value["key"].get<std::string>()] = value["value"];
    QCOMPARE(values["lastSeen"], Json("/echo/login-bo"));
    QCOMPARE(values["baseUrl"], Json(m_server->url("")));
    // JUnit: a suite per request and iteration, a case per assertion and per capture that found nothing.
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList suites;
    QStringList failures;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto attribute = [&](const char* name) { return xml.attributes().value(QLatin1String(name)).toString(); };
        if (xml.name() == QStringLiteral("testsuite"))
            suites << attribute("name") + " " + attribute("tests") + "/" + attribute("failures");
        if (xml.name() == QStringLiteral("failure")) failures << attribute("message");
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Login has the collection's assertion and its own: 2 cases and no failure. Orders has the
    // collection's one, its own two and the empty capture: 4 cases, of which the capture and the
    // wish for 201 fail.
    QCOMPARE(suites, (QStringList{"Shop / Login (iteration 1) 2/0", "Shop / Orders (iteration 1) 4/2",
                                  "Shop / Login (iteration 2) 2/0", "Shop / Orders (iteration 2) 4/2"}));
    QCOMPARE(failures.mid(0, 2), (QStringList{"missing: res.body.nothing found nothing", "expected 200 to equal 201"}));

    // The page report needs nothing else, and every text in it is escaped.
    const std::string page = readText(html);
    QVERIFY(page.starts_with("<!DOCTYPE html>"));
    for (const char* found :
         {"Shop / Orders", "res.status eq 201: expected 200 to equal 201", "missing: res.body.nothing found nothing",
          "Ran 4 requests in", "res.body.seen eq /echo{{token}}"})
        QVERIFY2(page.find(found) != std::string::npos, found);
    // A script, a stylesheet link or a src attribute would make the page depend on something
    // outside it.
    QVERIFY(page.find("<script") == std::string::npos && page.find("<link") == std::string::npos &&
            page.find("src=") == std::string::npos);
    // The text report says each assertion under its request, and counts them.
    const CliRun text =
        cli({"run", projectPath(), "--collection", "Shop", "--iterations", "2", "--env-var", "user=cy"});
    QCOMPARE(text.exitCode, 1);
    for (const char* shown :
         {"Iteration 2/2\n", "    ok res.status eq 200\n", "    x missing: res.body.nothing found nothing\n",
          "    x res.status eq 201: expected 200 to equal 201\n", "; assertions: 8 passed, 2 failed\n"})
        QVERIFY2(text.out.find(shown) != std::string::npos, text.out.c_str());
    // What the run cannot use is refused before anything is sent, with exit 2.
    writeText(data, "user\n\"ana\n");
    const CliRun broken = cli({"run", projectPath(), "--collection", "Shop", "--data", data});
    QCOMPARE(broken.exitCode, 2);
    QVERIFY2(broken.err.find("data.csv: line 2: a quoted field is not closed") != std::string::npos,
             broken.err.c_str());
    const CliRun none = cli({"run", projectPath(), "--iterations", "0"});
    QCOMPARE(none.exitCode, 2);
    QVERIFY2(none.err.find("--iterations takes a whole number of at least 1") != std::string::npos, none.err.c_str());
}

// Runs the same ten requests whole, in parallel and in shards, and compares the names that come
// out. The chains inside the folders show whether a folder's requests stay together and in order.
void TestVelmoraCli::runsSideBySideAndInShards()
{
    ProjectWorkspace workspace = makeProject();
    // Four folders of a chain each (the second request uses what the first captured), and two requests at the top.
    RequestCollection many{.id = "c-many", .name = "Many", .fileName = "many.json"};
    for (int f = 1; f <= 4; ++f) {
        const std::string folder = "f" + std::to_string(f);
        many.folders.push_back(RequestFolder{.id = folder, .name = "Folder " + std::to_string(f)});
        // For f1 the first request captures /echo/f1, and the second then asks for /echo/echo/f1.
        // Without the capture the address is another one and the assertion fails, which changes
        // the exit code.
        VelmoraRequest first{
            .id = folder + "-a", .name = folder + " a", .url = "{{baseUrl}}/echo/" + folder, .folderId = folder};
        first.captures = {{.name = "seen", .source = "res.body.seen"}};
        VelmoraRequest second{
            .id = folder + "-b", .name = folder + " b", .url = "{{baseUrl}}/echo{{seen}}", .folderId = folder};
        second.assertions = {{.target = "res.body.seen", .op = "eq", .value = "/echo/echo/" + folder}};
        many.requests.push_back(first);
        many.requests.push_back(second);
    }
    for (const char* top : {"top 1", "top 2"})
        many.requests.push_back(VelmoraRequest{.id = top, .name = top, .url = "{{baseUrl}}/ok"});
    workspace.collections.push_back(many);
    ProjectStorageService::saveWorkspaceNow(workspace);
    // Gives the names in the order they were reported. On an unexpected exit code it returns the
    // code and the output as a single entry, so the comparison that fails shows what happened.
    const auto namesOf = [this](const QStringList& options, int exitCode = 0) {
        const CliRun run =
            cli(QStringList{"run", projectPath(), "--collection", "Many", "--reporter", "json"} + options);
        std::vector<std::string> names;
        if (run.exitCode != exitCode) {
            names.push_back("exit " + std::to_string(run.exitCode) + ": " + run.err + run.out);
            return names;
        }
        for (const QString& line : QString::fromStdString(run.out).split('\n', Qt::SkipEmptyParts))
            names.push_back(parseJson(line.toStdString())["name"].get<std::string>());
        return names;
    };
    const std::vector<std::string> whole = namesOf({});
    // Four folders of two requests and the two at the top: 4 × 2 + 2 = 10.
    QCOMPARE(whole.size(), std::size_t(10));
    // Side by side: every request once, each folder's chain still in order, so its assertion holds (exit 0).
    const std::vector<std::string> sideBySide = namesOf({"--parallel", "3"});
    QCOMPARE(std::multiset<std::string>(sideBySide.begin(), sideBySide.end()),
             std::multiset<std::string>(whole.begin(), whole.end()));
    for (int f = 1; f <= 4; ++f) {
        const std::string folder = "f" + std::to_string(f);
        // The earlier comparison has shown that both names are present, so comparing the two
        // positions says which came first.
        QVERIFY(std::ranges::find(sideBySide, folder + " a") < std::ranges::find(sideBySide, folder + " b"));
    }
    // Three shards hold every request once between them, a folder whole in one, and slice the same way again.
    std::multiset<std::string> together;
    int used = 0;
    for (const char* shard : {"1/3", "2/3", "3/3"}) {
        const std::vector<std::string> part = namesOf({"--shard", shard});
        together.insert(part.begin(), part.end());
        // A shard may be empty, which is no error; it just does not count as used.
        used += part.empty() ? 0 : 1;
        for (int f = 1; f <= 4; ++f) {
            const std::string folder = "f" + std::to_string(f);
            // Both counts are 1 or both are 0. A folder cut between two shards would give 1 and 0,
            // and its second request would lack the captured value.
            QCOMPARE(std::ranges::count(part, folder + " a"), std::ranges::count(part, folder + " b"));
        }
        // The same shard is asked for twice, since separate jobs can divide the work between them
        // only if each works out the same division.
        QCOMPARE(namesOf({"--shard", shard}), part);
    }
    QCOMPARE(together, std::multiset<std::string>(whole.begin(), whole.end()));
    QVERIFY(used >= 2); // the work is spread, not all in one job
    for (const char* wrong : {"0/3", "4/3", "2", "a/b"}) {
        const CliRun refused = cli({"run", projectPath(), "--shard", wrong});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.find("--shard takes I/N") != std::string::npos, refused.err.c_str());
    }
}

void TestVelmoraCli::runOptionsForCi()
{
    makeProject();
    // --fail-on-status: the 404 fails.
    const QString report = m_dir->path() + "/report.xml";
    const CliRun strict = cli({"run", projectPath(), "--collection", "Pets", "--fail-on-status", "--junit", report});
    QCOMPARE(strict.exitCode, 1);
    QVERIFY2(strict.out.find("GET Missing -> 404 (failed)") != std::string::npos, strict.out.c_str());
    QVERIFY2(strict.out.find("Ran 2 requests in") != std::string::npos, strict.out.c_str());
    // The report names the status as the reason; without the option the same request passes.
    QVERIFY(readText(report).find("<failure message=\"HTTP 404\"") != std::string::npos);
    // --bail: the refused request of the first collection ends the run before the second collection.
    const CliRun bailed = cli({"run", projectPath(), "--bail"});
    QCOMPARE(bailed.exitCode, 1);
    // Broken sorts before Pets, so its refused request is the first of all and no line for List
    // pets may appear.
    QVERIFY2(bailed.out.find("List pets") == std::string::npos, bailed.out.c_str());
    QVERIFY2(bailed.out.find("Ran 1 request in") != std::string::npos, bailed.out.c_str());

    // --reporter json: one object per exchange and nothing else on standard output.
    const CliRun json = cli({"run", projectPath(), "--collection", "Pets", "--reporter", "json"});
    QCOMPARE(json.exitCode, 0);
    std::vector<Json> lines;
    std::istringstream out(json.out);
    // Each line must parse as JSON on its own, so any heading or summary on standard output would
    // fail here.
    for (std::string line; std::getline(out, line);) lines.push_back(parseJson(line));
    QCOMPARE(lines.size(), std::size_t(2));
    QCOMPARE(keysOf(lines[0]), (std::vector<std::string>{"iteration", "name", "method", "finalUrl", "statusCode",
                                                         "durationMs", "sizeBytes", "error", "assertions"}));
    QCOMPARE(lines[0]["finalUrl"].get<std::string>(), m_server->url("/ok?limit=5"));
    // The 404 is reported as a status with no error, so a reader of the JSON has to judge the
    // status itself.
    QCOMPARE(lines[1]["statusCode"].get<int>(), 404);
    QVERIFY(lines[1]["error"].is_null());

    // --timeout-ms: a server that drips a byte at a time is ended by the overall deadline.
    const CliRun imported =
        cli({"import-curl", projectPath(), "curl " + QString::fromStdString(m_server->url("/drip"))});
    QCOMPARE(imported.exitCode, 0);
    // At one byte every 200 ms about seven bytes arrive within the 1500 ms, so the server is never
    // silent for long and only a limit on the whole exchange can end it.
    const CliRun dripping = cli({"run", projectPath(), "--collection", "Broken", "--timeout-ms", "1500"});
    QCOMPARE(dripping.exitCode, 1);
    QVERIFY2(dripping.out.find("total timeout") != std::string::npos, dripping.out.c_str());
    // send has the same deadline.
    const std::string dripId = parseJson(imported.out)["id"].get<std::string>();
    const CliRun sentDripping = cli({"send", projectPath(), QString::fromStdString(dripId), "--timeout-ms", "1500"});
    QCOMPARE(sentDripping.exitCode, 1);
    QVERIFY2(sentDripping.out.find("total timeout") != std::string::npos, sentDripping.out.c_str());
    // Zero is refused and does not mean \"no limit\"; a word in place of the number and an unknown
    // reporter are refused as well.
    QCOMPARE(cli({"send", projectPath(), QString::fromStdString(dripId), "--timeout-ms", "0"}).exitCode, 2);
    QCOMPARE(cli({"run", projectPath(), "--timeout-ms", "soon"}).exitCode, 2);
    QCOMPARE(cli({"run", projectPath(), "--reporter", "xml"}).exitCode, 2);
}

void TestVelmoraCli::namesAndServerTextsReachTheTerminalWithoutControls()
{
    ProjectWorkspace workspace = makeProject();
    RequestCollection pets = workspace.collections[1];
    // Also the bidirectional controls that make a line read as another: U+202E, U+2066, U+2069.
    pets.requests.set(0, pets.requests[0].copyWith({.name = "List \x1b[2J\x1b]0;owned\x07pets\xc2\x9b"
                                                            "\xe2\x80\xae"
                                                            "cba\xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x94"}));
    workspace.collections.set(1, pets);
    ProjectStorageService::saveWorkspaceNow(workspace);
    const CliRun run = cli({"run", projectPath(), "--collection", "Pets"});
    // One question mark stands for each character taken out, not for each byte: the three bytes of
    // U+202E give one. The letters of the sequences remain, harmless without the escape before
    // them.
    QVERIFY2(run.out.find("GET List ?[2J?]0;owned?pets??cba?x? \xe2\x80\x94 -> 200") != std::string::npos,
             run.out.c_str());
    QVERIFY(run.out.find('\x1b') == std::string::npos && run.out.find('\x07') == std::string::npos);
}

void TestVelmoraCli::concurrentImportsLoseNothing()
{
    makeProject();
    // Three processes import at once: each import either lands or fails saying so; none is lost silently.
    constexpr int kProcesses = 3;
    // Three processes with eight imports each, so at most 24 requests can arrive.
    constexpr int kImports = 8;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int p = 0; p < kProcesses; ++p) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->path() + "/data"); // as cli() keeps them
        process->setProcessEnvironment(environment);
        // One shell script runs the imports of a process one after another. The commands are
        // joined with semicolons, so a failed import does not stop the rest. Each process writes
        // its exit codes and errors to files with its own number, so the output of different
        // processes cannot mix.
        QString script;
        for (int i = 0; i < kImports; ++i)
            script += QStringLiteral("'%1' import-curl '%2' 'curl https://h.test/p%3/i%4' >/dev/null 2>>'%5/err%3'; "
                                     "echo $? >> '%5/codes%3'\n")
                          .arg(QStringLiteral(VELMORA_CLI), projectPath())
                          .arg(p)
                          .arg(i)
                          .arg(m_dir->path());
        process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        processes.push_back(std::move(process));
    }
    // All processes are started before the first wait, which is what makes them overlap.
    for (auto& process : processes) QVERIFY(process->waitForFinished(120'000));
    int succeeded = 0;
    for (int p = 0; p < kProcesses; ++p) {
        std::istringstream codes(readText(m_dir->path() + "/codes" + QString::number(p)));
        // Code 1 is a fair outcome here, an import that reported its failure. Any other code, such
        // as one from a crash, is not.
        for (int code; codes >> code;) {
            QVERIFY(code == 0 || code == 1);
            succeeded += code == 0 ? 1 : 0;
        }
    }
    const ProjectWorkspace after = ProjectStorageService::readProjectNow(projectPath().toStdString());
    std::size_t imported = 0;
    for (const auto& collection : after.collections)
        for (const auto& request : collection.requests) imported += request.url.starts_with("https://h.test/p") ? 1 : 0;
    // Fewer stored than succeeded would mean that one process overwrote another's import. More
    // would mean that an import reported a failure and was stored all the same.
    QCOMPARE(imported, static_cast<std::size_t>(succeeded));
    // Without this, a test in which every import failed would pass with 0 equal to 0.
    QVERIFY(succeeded > 0);
}

// Covers three kinds of trouble: a list of recent projects that cannot be read, a project path
// given relative to the working directory, and a folder that cannot be listed. The last part needs
// root and the setpriv tool and is otherwise skipped, so the checks before it come first.
void TestVelmoraCli::unusableUserAndProjectFilesAreReported()
{
    makeProject();
    // A malformed recent-projects file: the project still opens; the file is left alone; stderr says so once.
    const QString recent = m_dir->path() + "/data/velmora/app_state.json";
    const std::string malformed = R"({"recentProjects":[{"path":"/srv/api"}]})";
    writeText(recent, malformed);
    const CliRun info = cli({"info", projectPath()});
    QCOMPARE(info.exitCode, 0);
    QVERIFY2(info.err.find("recent projects list could not be updated") != std::string::npos, info.err.c_str());
    // The file is compared byte for byte: the command may not repair or replace what it could not
    // read.
    QCOMPARE(readText(recent), malformed);

    // A relative project path is stored absolute.
    QFile::remove(recent);
    // Run from inside the project with a dot as its path. The stored entry must be the full path,
    // as a dot would mean another folder the next time.
    QProcess relative;
    relative.setWorkingDirectory(projectPath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->path() + "/data");
    relative.setProcessEnvironment(environment);
    relative.start(QStringLiteral(VELMORA_CLI), {QStringLiteral("info"), QStringLiteral(".")});
    QVERIFY(relative.waitForFinished(60'000));
    QCOMPARE(relative.exitCode(), 0);
    const Json stored = parseJson(readText(recent));
    QCOMPARE(stored["recentProjects"][0]["path"].get<std::string>(), projectPath().toStdString());

    // A folder that cannot be listed fails the open, naming it, instead of reading as empty. Root reads every
    // folder, so this part runs as an ordinary user where the test may switch to one.
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs root and setpriv to run the last part as an ordinary user");
    const QStringList asNobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups")};
    // A trial run with a harmless command. If the program cannot be started under that user, the
    // later failure would say nothing about listing folders, so the rest is skipped.
    if (QProcess::execute(QStringLiteral("setpriv"),
                          asNobody + QStringList{QStringLiteral(VELMORA_CLI), QStringLiteral("--version")}) != 0)
        QSKIP("the build folder cannot be reached by an ordinary user here");
    // The capital X gives the right to enter to folders, and to files that can already be
    // executed, without making data files executable. The ordinary user can then reach and write
    // everything in the temporary folder, so the next step is the only obstacle left.
    QVERIFY(QProcess::execute(QStringLiteral("chmod"),
                              {QStringLiteral("-R"), QStringLiteral("a+rwX"), m_dir->path()}) == 0);
    // Mode 0333 lets the user write to the folder and enter it but not list it. A command that
    // took the failed listing for an empty folder could therefore go on and save over what is
    // there.
    QVERIFY(QProcess::execute(QStringLiteral("chmod"),
                              {QStringLiteral("0333"), projectPath() + "/.velmora/collections"}) == 0);
    // Taken by this process, which runs as root at this point and can read the folder in spite of
    // its mode.
    const auto before = snapshotFiles(projectPath() + "/.velmora/collections");
    QProcess unprivileged;
    unprivileged.setProcessEnvironment(environment);
    unprivileged.start(QStringLiteral("setpriv"),
                       asNobody + QStringList{QStringLiteral(VELMORA_CLI), QStringLiteral("import-curl"), projectPath(),
                                              QStringLiteral("curl https://h.test/x")});
    QVERIFY(unprivileged.waitForFinished(60'000));
    const QString err = QString::fromUtf8(unprivileged.readAllStandardError());
    QCOMPARE(unprivileged.exitCode(), 1);
    QVERIFY2(err.contains("Could not list collections"), qPrintable(err));
    // The mode is put back so that the folder can be listed normally again, also when the
    // temporary folder is removed.
    QVERIFY(QProcess::execute(QStringLiteral("chmod"),
                              {QStringLiteral("0755"), projectPath() + "/.velmora/collections"}) == 0);
    QVERIFY(snapshotFiles(projectPath() + "/.velmora/collections") == before); // nothing written over it
}

// Makes a QCoreApplication, enough for QProcess and files, so these tests need no display. The moc
// file is included below because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestVelmoraCli)
#include "test_velmora_cli.moc"
