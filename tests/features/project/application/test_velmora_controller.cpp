// The controller with real stores on temporary folders and a real server on 127.0.0.1: opening projects,
// organising collections and requests, environments, sending, history, and operations that overlap.
#include "core/errors.h"
#include "core/services/checks/response_checks.h"
#include "core/services/http/request_execution_service.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/services/storage/app_state_service.h"
#include "core/services/storage/file_io.h"
#include "core/services/storage/project_storage_service.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/application/velmora_controller.h"
#include "tests/support/await.h"
#include "tests/support/checks.h"
#include "tests/support/file_helpers.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_printers.h"
#include "tests/support/test_services.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

// The workspace is dereferenced without a check, so a project must be open when this is called.
// The names come in the state's order, which several tests compare exactly.
std::vector<std::string> collectionNames(const VelmoraState& state)
{
    std::vector<std::string> names;
    for (const auto& collection : state.workspace->collections) names.push_back(collection.name);
    return names;
}

// Sorting by name makes the result independent of the order in which the file system lists
// entries, so tests can compare it with a fixed list. A folder that does not exist gives an empty
// list.
std::vector<std::string> jsonFiles(const QString& folder)
{
    std::vector<std::string> names;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        names.push_back(name.toStdString());
    return names;
}

// The qualified name is needed: inside this namespace a plain failureOf would find this function
// and not the shared helper. The helper's text for a future that ends well is "(no failure)",
// which failedWritesLeaveStateAndDiskInAgreement() relies on.
QString failureOf(QFuture<void> future)
{
    return velmora::test::failureOf([&] { awaitOnLoop(future); });
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function and each data row, so every
// case starts with its own folders, services and controller and no test depends on what an earlier
// one left behind.
class TestVelmoraController : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startsEmptyThenLoadsRecentProjects();
    void openingAnEmptyFolder();
    void linkedDocumentWinsEvenWhenMissing();
    void aLinkedDocumentOutsideTheProjectIsNeverCopiedIn_data();
    void aLinkedDocumentOutsideTheProjectIsNeverCopiedIn();
    void openingAnotherProjectReplacesEverything();
    void reopeningSelectsTheFirstRequestWithItsResponse();
    void folderPicker();
    void removedRecentFolderIsCreatedAgain();
    void goToHomeAndRecentProjects();
    void collectionsNeverShareAFile();
    void collectionAndRequestOperations();
    void operationsWithoutAProjectDoNothing();
    void overlappingOperationsKeepEveryChange();
    void failedSaveKeepsTheState();
    void leavingDuringASaveKeepsTheProjectClosed();
    void environments();
    void reopeningBringsBackDeletedDefaults();
    void sendingRecordsHistoryAndResponse();
    void failedSendIsRecorded();
    void sendKeepsTheNewest200();
    void overlappingSendsEachRecordTheirEntry();
    void rerunAndClearHistory();
    void responseBodiesAreKeptByRecency();
    void responseMemoryCountsEveryFormOfABody();
    void historyThatCannotBeWrittenStillEndsTheSend();
    void importCurl();
    void importedEnvironmentsNeverDuplicateEmptyOnes();
    void badRecentProjectsFileKeepsProjectsOpening();
    void relativePathsAreMadeAbsolute();
    void failedOpenIsNotBusyForEver();
    void changesOnDiskAreReloadedNotOverwritten();
    void aSendIsRecordedWhateverElseChangedMeanwhile();
    void aSendGoesOutAsItsFoldersMakeIt();
    void aSendChecksItsResponseAndKeepsWhatItCaptures();
    void aSendAfterReopeningIsItsOwn();
    void cancelledSendIsRecordedAsCancelled();
    void responsesStayWithTheirRequest();
    void aRequestThatIsOutIsNotSentAgain();
    void failedWritesLeaveStateAndDiskInAgreement_data();
    void failedWritesLeaveStateAndDiskInAgreement();
    void editedBaseUrlIsKeptUnlessReplaced();
    void importOpenApi();
    void importedPlaceholdersHaveValues();
    void openApiConflicts();
    void previewOpenApiChanges();
    void documentStepIsKnownFromTheOpening();
    void documentWatch();

private:
    // The reference is good until the controller is replaced or reset. A test that resets
    // m_controller to look at the disk afterwards must not call this again.
    VelmoraController& controller() { return *m_controller; }
    void await(QFuture<void> future) { awaitOnLoop(future); }
    // Gives a path under the temporary root without creating anything there; opening a project
    // makes its folder when it is missing, as several tests rely on.
    QString project(const QString& name = QStringLiteral("project")) { return m_root->path() + "/" + name; }
    // Waits with the event loop running, so when it returns the project's state has been published
    // and can be checked directly.
    void openProject(const QString& path) { await(controller().openProject(path.toStdString())); }
    /// A server that outlives the client's connections: stopped in cleanup(), after the controller and its client.
    LoopbackServer& server()
    {
        // Made on first use, so a test that sends nothing pays for no server. Tests register their
        // handlers first and then call start(), so that no request can arrive before its handler
        // is there.
        if (!m_server) m_server = std::make_unique<LoopbackServer>();
        return *m_server;
    }

    // Members are destroyed in reverse order, so even without cleanup() the controller would go
    // before its services, and the services before the folders they write to and the server.
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<VelmoraController> m_controller;
    // Answers for the folder picker, taken from the front, one per call. An unset answer stands
    // for a picker closed without a choice, and so does an exhausted list.
    std::vector<std::optional<std::string>> m_pickerAnswers;
    std::vector<std::string> m_pickerTitles;
};

void TestVelmoraController::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    m_data = std::make_unique<QTemporaryDir>();
    // The user's data goes to a temporary folder of its own, apart from the projects, so a test
    // can tell the two kinds of file apart. The five-second limits keep a send that gets no answer
    // from holding up the run.
    m_services = std::make_unique<TestServices>(
        m_data->path(),
        RequestExecutionOptions{.sendTimeout = std::chrono::seconds(5), .receiveTimeout = std::chrono::seconds(5)});
    m_pickerAnswers.clear();
    m_pickerTitles.clear();
    // The picker is a plain callback, so no window is needed. It notes the title it was given and
    // then hands out the next prepared answer; the front is copied before it is erased.
    m_controller = std::make_unique<VelmoraController>(m_services->services(), [this](const std::string& title) {
        m_pickerTitles.push_back(title);
        auto answer = m_pickerAnswers.empty() ? std::nullopt : m_pickerAnswers.front();
        if (!m_pickerAnswers.empty()) m_pickerAnswers.erase(m_pickerAnswers.begin());
        return answer;
    });
    // The start-up reads must be over before a test writes to the user's data folder or checks
    // state, or the test would race with them.
    await(controller().initialized());
}

void TestVelmoraController::cleanup()
{
    // The order matters: the controller may still have work that uses the services, and both may
    // hold connections to the server, so the server is stopped last.
    m_controller.reset();
    m_services.reset();
    m_server.reset();
}

void TestVelmoraController::startsEmptyThenLoadsRecentProjects()
{
    QDir().mkpath(project("listed"));
    // The controller from init() has already done its start-up reading, so this file is seen by
    // the controllers made below, which share its services and data folder.
    writeText(
        m_data->path() + "/velmora/app_state.json",
        prettyJson(Json{
            {"recentProjects",
             Json::array(
                 {RecentProject{project("listed").toStdString(), "listed", "2026-01-01T00:00:00.000"}.toJson()})}}));
    // Construction alone reads nothing into the state: these checks run before the event loop gets
    // a turn, so they see the defaults. The recent projects are there only once initialized() has
    // been awaited.
    VelmoraController fresh(m_services->services(), {});
    QVERIFY(!fresh.state().workspace);
    QCOMPARE(fresh.state().collectionSearch, std::string());
    QCOMPARE(fresh.state().updateProgress, 0.0);
    awaitOnLoop(fresh.initialized());
    QCOMPARE(fresh.state().recentProjects.size(), std::size_t(1));
    QCOMPARE(fresh.state().recentProjects[0].name, std::string("listed"));
    // The globals are the user's, across projects and runs: saved outside every project, read at the start.
    awaitOnLoop(fresh.saveGlobals(JsonValue(Json{{"region", "eu"}})));
    QVERIFY(QFile::exists(m_data->path() + "/velmora/globals.json"));
    // A new controller stands for the next run of the program: it has to find the globals in the
    // user's file, with no project open.
    VelmoraController again(m_services->services(), {});
    awaitOnLoop(again.initialized());
    QCOMPARE(again.state().globals.get(), (Json{{"region", "eu"}}));
    // A file that holds no values is said once, and the start goes on without globals.
    writeText(m_data->path() + "/velmora/globals.json", "[1, 2]");
    // "[1, 2]" is valid JSON but not an object of names and values. Start-up still completes, with
    // empty globals and a message that names the file without its full path.
    VelmoraController broken(m_services->services(), {});
    awaitOnLoop(broken.initialized());
    QVERIFY(broken.state().globals.get().empty());
    QVERIFY(broken.state().message->starts_with("The global variables could not be read: globals.json:"));
}

void TestVelmoraController::openingAnEmptyFolder()
{
    QDir().mkpath(project());
    openProject(project());
    const VelmoraState& state = controller().state();
    QVERIFY(state.workspace);
    // The busy flag is raised while a project opens; it has to be down again by the time the
    // future completes.
    QVERIFY(!state.isBusy);
    QVERIFY(!state.selectedCollectionId);
    QVERIFY(!state.selectedRequestId);
    QVERIFY(!state.detectedSpecPath);
    QCOMPARE(state.message, std::optional<std::string>(".velmora ready in " + project().toStdString()));
    // The project just opened stands first among the recent ones.
    QCOMPARE(state.recentProjects.at(0).path, project().toStdString());

    writeText(project() + "/swagger.json", "{}");
    // The opening looks for a document by its file name: "{}" describes no API, yet swagger.json
    // is detected. The path is kept relative to the project folder.
    openProject(project());
    QCOMPARE(controller().state().detectedSpecPath, std::optional<std::string>("swagger.json"));
}

void TestVelmoraController::linkedDocumentWinsEvenWhenMissing()
{
    // Both candidates are set up: a document that detection would find by name, and a link to one
    // that does not exist. The link must win, so the user sees which file is missing and not a
    // different document silently in its place.
    writeText(project() + "/openapi.yaml", "openapi: 3.0.0");
    writeText(project() + "/.velmora/settings.json", R"({"linkedOpenApiSpec":"specs/gone.yaml"})");
    openProject(project());
    QCOMPARE(controller().state().detectedSpecPath, std::optional<std::string>("specs/gone.yaml"));
}

void TestVelmoraController::aLinkedDocumentOutsideTheProjectIsNeverCopiedIn_data()
{
    QTest::addColumn<QString>("link");
    QTest::addRow("climbing out") << QStringLiteral("../secret.yaml");
    QTest::addRow("absolute") << project(QStringLiteral("secret.yaml"));
}

void TestVelmoraController::aLinkedDocumentOutsideTheProjectIsNeverCopiedIn()
{
    QFETCH(QString, link);
    // The document lies beside the project folder, not in it: from the project, "../secret.yaml"
    // climbs one level to it. It is a valid document, so a refusal cannot be put down to its
    // content.
    writeText(project(QStringLiteral("secret.yaml")),
              "openapi: 3.0.0\nservers: [{url: 'https://secret.test'}]\npaths: {}\n");
    writeText(project() + "/.velmora/settings.json", prettyJson(Json{{"linkedOpenApiSpec", link.toStdString()}}));
    openProject(project());
    await(controller().importOpenApi(false));
    const std::string message = controller().state().message.value_or("");
    // The refusal comes as a message in the state, and the import's future completes normally, so
    // await() does not throw here.
    QVERIFY2(message.find("it is outside the project folder") != std::string::npos, message.c_str());
    // Nothing of the document may reach the project: neither the stored copy of the specification
    // nor collections made from it.
    QVERIFY(!QFile::exists(project() + "/.velmora/openapi/current_spec.json"));
    QVERIFY(controller().state().workspace->collections.empty());
}

void TestVelmoraController::openingAnotherProjectReplacesEverything()
{
    // The first project is filled until a collection, a request and a detected document are all
    // set. Without that, the empty fields after opening the second project would prove nothing.
    openProject(project("first"));
    await(controller().createCollection("Pets"));
    await(controller().createRequest(*controller().state().selectedCollectionId));
    writeText(project("first") + "/openapi.json", "{}");
    // Opened a second time so that the document written a line earlier is detected and the stored
    // request is selected.
    openProject(project("first"));
    QVERIFY(controller().state().selectedRequestId);
    QVERIFY(controller().state().detectedSpecPath);
    openProject(project("second"));
    const VelmoraState& state = controller().state();
    QCOMPARE(state.workspace->rootPath, project("second").toStdString());
    QVERIFY(!state.selectedCollectionId && !state.selectedRequestId && !state.detectedSpecPath && !state.lastResponse);
}

void TestVelmoraController::aSendChecksItsResponseAndKeepsWhatItCaptures()
{
    LoopbackServer& server = this->server();
    server.server().Post("/login", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Region", "eu");
        response.set_content(R"({"token": "tok-1"})", "application/json");
    });
    // This handler sends the Authorization header back, and the server also records each request
    // it receives, which is what the test reads.
    server.server().Get("/me", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(R"({"auth": ")" + request.get_header_value("Authorization") + "\"}", "application/json");
    });
    server.start();
    QDir().mkpath(project());
    // The project is prepared on disk through the storage service and opened by the controller
    // afterwards, so captures, assertions and secret names also go through a save and a load
    // before they are used.
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    VelmoraRequest login{.id = "r-login", .name = "Login", .method = "POST", .url = server.url("/login")};
    // The three captures cover the three places a value can go: the session, the environment's
    // current value, and, for a name marked secret, the user's store. A header is named in lower
    // case here although the server sends "X-Region".
    login.captures = {{.name = "token", .source = "res.body.token"},
                      {.name = "region", .source = "res.headers.x-region", .toEnvironment = true},
                      {.name = "sid", .source = "res.body.token", .toEnvironment = true}};
    // One assertion that holds and two that fail, so that verdicts can be told apart: the answer's
    // status is 200, not 201, and the token is not empty.
    login.assertions = {{.target = "res.body.token", .op = "startsWith", .value = "tok-"},
                        {.target = "res.status", .op = "eq", .value = "201"},
                        {.target = "res.body.token", .op = "isEmpty"}};
    VelmoraRequest me{
        .id = "r-me", .name = "Me", .url = server.url("/me"), .headers = {{"Authorization", "{{token}}"}}};
    workspace.collections = {
        RequestCollection{.id = "c1", .name = "Auth", .fileName = "auth.json", .requests = {login, me}}};
    // "sid" has to be marked secret before the send, since the mark decides where its captured
    // value is kept.
    workspace.settings.secretVariables = {{"local", {"sid"}}};
    ProjectStorageService::saveWorkspaceNow(workspace);
    openProject(project());

    controller().selectRequest("c1", "r-login");
    await(controller().sendRequest(*controller().state().selectedRequest()));
    const VelmoraState& state = controller().state();
    // The response carries what its checks found: the assertions each with its verdict.
    QVERIFY(state.lastResponse && state.lastResponse->checks);
    // The outcomes come in the order of the request's assertions, so index 0 is the prefix check,
    // 1 the status and 2 the emptiness check. Here the errors quote what the response held.
    const std::vector<AssertionOutcome>& judged = state.lastResponse->checks->assertions;
    QCOMPARE(judged.size(), std::size_t(3));
    QCOMPARE(judged[2].error, std::string("expected \"tok-1\" to be empty"));
    QVERIFY2(judged[0].passed, judged[0].error.c_str());
    QCOMPARE(judged[1].error, std::string("expected 200 to equal 201"));
    // A captured value is the session's; one marked for the environment is its current value, never its file's.
    QCOMPARE(state.sessionValues.get(), (Json{{"token", "tok-1"}}));
    // "region" is the only current value: "sid" was captured for the environment too, but as a
    // secret it is stored elsewhere.
    QCOMPARE(state.selectedEnvironment()->currentValues.get(), (Json{{"region", "eu"}}));
    // A secret's value is its one value, kept in the user's store: the file keeps its name only.
    QCOMPARE(state.selectedEnvironment()->variables->value("sid", ""), std::string("tok-1"));
    // The comparison is with the whole file, so it also shows that the captured region was not
    // written to it.
    QCOMPARE(parseJson(readText(project() + "/.velmora/environments/local.json")), (Json{{"sid", ""}}));
    // The history keeps the verdicts.
    QCOMPARE(state.workspace->history[0].assertions.size(), std::size_t(3));
    QVERIFY(!state.workspace->history[0].assertions[1].passed);
    // Without what the response held: the history may be committed.
    QCOMPARE(state.workspace->history[0].assertions[1].error, std::string("expected it to equal 201"));
    QCOMPARE(state.workspace->history[0].assertions[2].error, std::string("expected it to be empty"));
    // The raw text is searched, not single fields, so the token would be found wherever in the
    // entry it had been written.
    QCOMPARE(readText(project() + "/.velmora/history/requests.json").find("tok-1"), std::string::npos);
    // The next send sees the captured value.
    controller().selectRequest("c1", "r-me");
    await(controller().sendRequest(*controller().state().selectedRequest()));
    // The header was written as "{{token}}", and no environment or collection defines that name,
    // so the value can have come from the session only.
    QCOMPARE(server.received().back().header("Authorization"), std::string("tok-1"));
    QVERIFY(!controller().state().lastResponse->checks); // a request without checks has none
    // Another project never sees them: its servers get its own values.
    const QString other = project() + "-other";
    QDir().mkpath(other);
    openProject(other);
    // Session values end with the project being open: the other project starts with none, and
    // going back to the first does not bring them back either.
    QVERIFY(controller().state().sessionValues->empty());
    openProject(project());
    QVERIFY(controller().state().sessionValues->empty());
}

void TestVelmoraController::aSendGoesOutAsItsFoldersMakeIt()
{
    LoopbackServer& server = this->server();
    server.server().Get("/orders", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("[]", "application/json");
    });
    server.start();
    // Shop gives every request a token and a tenant; Orders its team and a newer version; the request inherits.
    QDir().mkpath(project());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    // Each name is defined at a chosen set of levels, so that what the server receives shows which
    // level won. The request itself sets no header and inherits its authentication, so both must
    // come from the levels above it.
    workspace.collections = {RequestCollection{
        .id = "c1",
        .name = "Shop",
        .fileName = "shop.json",
        .requests = {VelmoraRequest{.id = "r1",
                                    .name = "Orders",
                                    .url = "{{host}}/orders?v={{version}}&r={{region}}",
                                    .auth = {.type = AuthType::Inherit},
                                    .folderId = "f-orders"}},
        .folders = {RequestFolder{
            .id = "f-orders",
            .name = "Orders",
            .settings = {.headers = {{"X-Team", "orders"}}, .variables = JsonValue(Json{{"version", "2"}})}}},
        .settings = {.auth = RequestAuth{.type = AuthType::Bearer, .token = "{{token}}"},
                     .headers = {{"X-Tenant", "shop"}},
                     .variables =
                         JsonValue(Json{{"host", server.url("")}, {"version", "1"}, {"token", "collection"}})}}};
    ProjectStorageService::saveWorkspaceNow(workspace);
    openProject(project());
    // The environment's value is above the collection's.
    EnvironmentFile local = *controller().state().selectedEnvironment();
    // The user's current value is the environment's, over the initial one the repository shares.
    local.variables = JsonValue(Json{{"token", "shared"}});
    // "token" now has an initial value "shared" and a current value "from-env"; further down, the
    // globals set it as well. Only the current value may reach the server.
    local.currentValues = JsonValue(Json{{"token", "from-env"}});
    await(controller().saveEnvironment(local));
    // The user's globals are below everything: a name nothing else sets takes a global's value.
    await(controller().saveGlobals(JsonValue(Json{{"region", "eu"}, {"version", "global"}, {"token", "global"}})));
    controller().selectRequest("c1", "r1");
    await(controller().sendRequest(*controller().state().selectedRequest()));
    QCOMPARE(controller().state().lastResponse->statusCode, std::optional<int>(200));
    const std::vector<ReceivedRequest> received = server.received();
    QCOMPARE(received.size(), std::size_t{1});
    // "version" is "global" in the globals, "1" in the collection and "2" in the folder: the
    // nearest level wins and gives v=2. "region" is set in the globals alone and gives r=eu.
    // "host" comes from the collection.
    QCOMPARE(received[0].target, std::string("/orders?v=2&r=eu"));
    // The scheme comes from the collection, since the folder sets no authentication, and its
    // {{token}} is filled with the environment's current value, not the collection's "collection".
    QCOMPARE(received[0].header("Authorization"), std::string("Bearer from-env"));
    QCOMPARE(received[0].header("X-Tenant"), std::string("shop"));
    QCOMPARE(received[0].header("X-Team"), std::string("orders"));
    // The request is stored as it was, inheriting: nothing of its folders was copied into it.
    const VelmoraRequest& stored = controller().state().workspace->collections[0].requests[0];
    // The levels are combined for the send alone. Were the result stored, later changes to the
    // collection or folder would no longer reach this request.
    QCOMPARE(stored.auth.type, AuthType::Inherit);
    QVERIFY(stored.headers.empty());
    // A new request in a collection that sets an authentication inherits it; elsewhere it has none.
    await(controller().createRequest("c1"));
    // Creating a request also selects it, which is why the selected request is the new one here.
    QCOMPARE(controller().state().selectedRequest()->auth.type, AuthType::Inherit);
    await(controller().createCollection("Plain"));
    await(controller().createRequest(*controller().state().selectedCollectionId));
    QCOMPARE(controller().state().selectedRequest()->auth.type, AuthType::None);
    controller().selectRequest("c1", "r1");
    // A draft saved after its request moved keeps the new place.
    VelmoraRequest draft = controller().state().workspace->collections[0].requests[0];
    draft.folderId.reset();
    draft.name = "Orders, renamed";
    // The draft names no folder while the stored request is in "f-orders". A save takes the
    // content from the draft and the place from the stored request, so an editor opened before a
    // move cannot undo it.
    await(controller().saveRequest(draft));
    QCOMPARE(controller().state().workspace->collections[0].requests[0].folderId,
             std::optional<std::string>("f-orders"));
    QCOMPARE(controller().state().workspace->collections[0].requests[0].name, std::string("Orders, renamed"));
}

void TestVelmoraController::reopeningSelectsTheFirstRequestWithItsResponse()
{
    LoopbackServer& server = this->server();
    server.server().Get(
        "/", [](const httplib::Request&, httplib::Response& response) { response.set_content("hi", "text/plain"); });
    server.start();
    openProject(project());
    await(controller().createCollection("Zeta"));
    // Alpha is created last, so it is the selected collection now, and it comes first once the
    // project is read again from disk.
    await(controller().createCollection("Alpha"));
    const std::string alpha = *controller().state().selectedCollectionId;
    await(controller().createRequest(alpha));
    VelmoraRequest request = *controller().state().selectedRequest();
    request.url = server.url("/");
    // The edited URL has not been saved by the test: the send stores the request first, so the
    // reopened project finds it too.
    await(controller().sendRequest(request));
    controller().goToHome();
    QVERIFY(!controller().state().lastResponse);
    openProject(project());
    const VelmoraState& state = controller().state();
    QCOMPARE(collectionNames(state), (std::vector<std::string>{"Alpha", "Zeta"}));
    QCOMPARE(state.selectedCollectionId, std::optional<std::string>(alpha));
    QCOMPARE(state.selectedRequestId, std::optional<std::string>(request.id));
    QVERIFY(state.lastResponse);
    // The response was not read from the project's files: the controller remembers it by request
    // id, and that memory outlasts going home and opening the project again.
    QCOMPARE(state.lastResponse->body, std::string("hi"));

    // What changes nothing tells no view: choosing the request already chosen, clearing no message.
    controller().clearMessage();
    // The spy is attached after the first clearMessage(), so that the second one has no message to
    // clear and must stay silent.
    QSignalSpy published(&controller(), &VelmoraController::stateChanged);
    controller().selectRequest(alpha, request.id);
    controller().clearMessage();
    QCOMPARE(published.count(), 0);
    // An id that belongs to no request is still a different selection, so it is published once.
    controller().selectRequest(alpha, "another");
    QCOMPARE(published.count(), 1);
}

void TestVelmoraController::folderPicker()
{
    QSignalSpy published(&controller(), &VelmoraController::stateChanged);
    // Two ways of choosing nothing, no answer and an empty path, and then a real folder. The first
    // two must not even publish a state, or the window would flicker for a cancelled dialog.
    m_pickerAnswers = {std::nullopt, std::string(), project().toStdString()};
    await(controller().pickAndOpenProject());
    await(controller().pickAndOpenProject());
    QCOMPARE(published.count(), 0);
    await(controller().pickAndOpenProject());
    QCOMPARE(controller().state().workspace->rootPath, project().toStdString());
    QCOMPARE(m_pickerTitles.at(0), std::string("Open project folder"));
}

void TestVelmoraController::removedRecentFolderIsCreatedAgain()
{
    openProject(project());
    await(controller().createCollection("Pets"));
    controller().goToHome();
    // The folder is removed while no project is open, so the opening has to start from nothing at
    // a path it still has in its list.
    QVERIFY(QDir(project()).removeRecursively());
    openProject(project());
    QVERIFY(controller().state().workspace->collections.empty());
    // A new project gets the three default environments; the collection that was deleted with the
    // folder does not come back from memory.
    QCOMPARE(controller().state().workspace->environments.size(), std::size_t(3));
    // Hidden entries are listed because the project's own folder begins with a dot. Nothing else
    // may be created in the user's folder.
    QCOMPARE(QDir(project()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{".velmora"});
}

void TestVelmoraController::goToHomeAndRecentProjects()
{
    openProject(project("a"));
    openProject(project("b"));
    controller().goToHome();
    QVERIFY(!controller().state().workspace);
    QCOMPARE(controller().state().message, std::optional<std::string>("Returned to start page"));
    QCOMPARE(controller().state().recentProjects.size(), std::size_t(2));
    // Removing an entry forgets the path alone: the folder on disk must stay.
    await(controller().removeRecentProject(project("a").toStdString()));
    QCOMPARE(controller().state().recentProjects.size(), std::size_t(1));
    QCOMPARE(controller().state().message, std::optional<std::string>("Removed project from history"));
    QVERIFY(QDir(project("a")).exists());
}

void TestVelmoraController::collectionsNeverShareAFile()
{
    openProject(project());
    await(controller().createCollection("Pets"));
    // A second collection of the same name is allowed. Its file takes the next free name:
    // "pets.json" is taken, so it becomes "pets-2.json".
    await(controller().createCollection("Pets"));
    const std::string second = *controller().state().selectedCollectionId;
    await(controller().createCollection("Users"));
    const std::string users = *controller().state().selectedCollectionId;
    // "pets" differs from "Pets" in case but gives the same file name, so the third one becomes
    // "pets-3.json", and its old "users.json" must be gone.
    await(controller().renameCollection(users, "pets"));
    QCOMPARE(jsonFiles(project() + "/.velmora/collections"),
             (std::vector<std::string>{"pets-2.json", "pets-3.json", "pets.json"}));
    // Two renames in a row of one collection leave one file, named after the last name.
    await(controller().renameCollection(second, "Animals"));
    await(controller().renameCollection(second, "Creatures"));
    QCOMPARE(jsonFiles(project() + "/.velmora/collections"),
             (std::vector<std::string>{"creatures.json", "pets-3.json", "pets.json"}));
    QCOMPARE(controller().state().message, std::optional<std::string>("Collection renamed"));
    // Reading the folder again shows that three files still make three collections, with none
    // overwritten or merged by the renames.
    openProject(project());
    QCOMPARE(controller().state().workspace->collections.size(), std::size_t(3));
}

void TestVelmoraController::collectionAndRequestOperations()
{
    openProject(project());
    await(controller().createCollection("Auth"));
    // The new collection is selected after it is created, which is how the tests get at its id. It
    // is copied, because the state changes with the next operation.
    const std::string auth = *controller().state().selectedCollectionId;
    QCOMPARE(controller().state().message, std::optional<std::string>("Collection created"));
    await(controller().createRequest(auth));
    const VelmoraRequest created = *controller().state().selectedRequest();
    QCOMPARE(created.name, std::string("Untitled Request"));
    QCOMPARE(created.url, std::string("{{baseUrl}}/"));
    QVERIFY(created.updatedAt);
    QCOMPARE(controller().state().message, std::optional<std::string>("Request created"));

    // copyWith changes the named fields and keeps the rest, the id above all: the save finds the
    // request to replace by that id.
    await(controller().saveRequest(created.copyWith({.name = "Login"})));
    QCOMPARE(controller().state().message, std::optional<std::string>("Request saved"));
    // The copy is made from the stored request, so its name builds on the saved "Login", and the
    // copy is selected.
    await(controller().duplicateRequest(created.id));
    QCOMPARE(controller().state().message, std::optional<std::string>("Request duplicated"));
    QCOMPARE(controller().state().selectedRequest()->name, std::string("Login Copy"));

    await(controller().createCollection("Empty"));
    const std::string empty = *controller().state().selectedCollectionId;
    // Position 5 in an empty collection is past the end, so the request lands as its first. The
    // selection follows the moved request into its new collection.
    await(controller().moveRequest(created.id, {empty}, 5));
    QCOMPARE(controller().state().selectedCollectionId, std::optional<std::string>(empty));
    QCOMPARE(controller().state().selectedRequestId, std::optional<std::string>(created.id));
    QCOMPARE(controller().state().message, std::optional<std::string>("Collection created")); // moving sets none
    // Empty has no other request to select, so the request is unset while the collection stays
    // chosen. The selection does not jump to Auth, which still has the copy.
    await(controller().deleteRequest(created.id));
    QCOMPARE(controller().state().selectedCollectionId, std::optional<std::string>(empty));
    QVERIFY(!controller().state().selectedRequestId);
    QCOMPARE(controller().state().message, std::optional<std::string>("Request deleted"));

    await(controller().setCollectionExpanded(auth, false));
    // Whether a collection is unfolded is part of its file, so the text on disk is checked and not
    // just the state.
    QVERIFY(readText(project() + "/.velmora/collections/auth.json").find("\"isExpanded\": false") != std::string::npos);
    await(controller().savePanelLayout(300, 500.5));
    QVERIFY(readText(project() + "/.velmora/settings.json").find("\"rightPanelWidth\": 500.5") != std::string::npos);
    controller().setCollectionSearch("log");
    QCOMPARE(controller().state().collectionSearch, std::string("log"));

    // Moves the collection at index 1 to index 0: Auth, Empty becomes Empty, Auth.
    await(controller().reorderCollections(1, 0));
    QCOMPARE(collectionNames(controller().state()), (std::vector<std::string>{"Empty", "Auth"}));
    await(controller().deleteCollection(empty)); // the selection moves to the first remaining collection
    QCOMPARE(controller().state().selectedCollectionId, std::optional<std::string>(auth));
    QVERIFY(controller().state().selectedRequestId);
    QVERIFY(!QFile::exists(project() + "/.velmora/collections/empty.json"));

    controller().clearSelectedRequest();
    QVERIFY(!controller().state().selectedRequestId && !controller().state().message);
    // The selection takes ids as they come and does not look them up, so an id that no request has
    // is kept as well.
    controller().selectRequest(auth, "some-id");
    QCOMPARE(controller().state().selectedRequestId, std::optional<std::string>("some-id"));
    // An id that no collection holds does not make the save fail.
    await(controller().saveRequest(VelmoraRequest{.id = "nobody"}));
    QCOMPARE(controller().state().message, std::optional<std::string>("Request saved"));
    controller().clearMessage();
    QVERIFY(!controller().state().message);
}

void TestVelmoraController::operationsWithoutAProjectDoNothing()
{
    // Each of these returns a future that completes without an error, and no state is published.
    // Views may therefore call them at the start page without checking first.
    QSignalSpy published(&controller(), &VelmoraController::stateChanged);
    await(controller().createCollection("x"));
    await(controller().createEnvironment("x"));
    await(controller().sendRequest(VelmoraRequest{.id = "r"}));
    await(controller().clearHistory());
    await(controller().deleteEnvironment("local"));
    await(controller().savePanelLayout(1, 2));
    QCOMPARE(published.count(), 0);
}

void TestVelmoraController::overlappingOperationsKeepEveryChange()
{
    openProject(project());
    await(controller().createCollection("Base"));
    const std::string base = *controller().state().selectedCollectionId;
    await(controller().createRequest(base));
    const VelmoraRequest request = *controller().state().selectedRequest();

    // Nothing is awaited until the end: each operation must see what the earlier ones did.
    std::vector<QFuture<void>> pending{
        controller().createCollection("Second"),   controller().renameCollection(base, "Renamed"),
        controller().createRequest(base),          controller().saveRequest(request.copyWith({.name = "Edited"})),
        controller().createEnvironment("QA"),      controller().moveRequest(request.id, {base}, 1),
        controller().duplicateRequest(request.id), controller().savePanelLayout(333, 444),
    };
    // The operations are queued and run in the order they were called, so waiting for them in that
    // order is enough.
    for (auto& future : pending) await(future);

    const ProjectWorkspace& workspace = *controller().state().workspace;
    QCOMPARE(collectionNames(controller().state()), (std::vector<std::string>{"Renamed", "Second"}));
    std::vector<std::string> names;
    for (const auto& r : workspace.collections[0].requests) names.push_back(r.name);
    // The list grows step by step: the original, then a new untitled request after it, then the
    // original becomes "Edited", moves to position 1 behind the untitled one, and its copy is put
    // after it.
    QCOMPARE(names, (std::vector<std::string>{"Untitled Request", "Edited", "Edited Copy"}));
    QCOMPARE(workspace.settings.leftPanelWidth, 333.0);
    // Creating an environment also selects it. The later panel save writes the same settings and
    // must not put the old selection back.
    QCOMPARE(workspace.settings.selectedEnvironmentId, std::string("qa"));
    // The controller goes first, so that its writing is over when the folder is read. After this
    // line controller() must not be used.
    m_controller.reset();
    const ProjectWorkspace onDisk = ProjectStorageService::openProjectNow(project().toStdString());
    QCOMPARE(onDisk.collections.size(), std::size_t(2));
    QCOMPARE(onDisk.collections[0].requests.size(), std::size_t(3));
    QCOMPARE(onDisk.settings.selectedEnvironmentId, std::string("qa"));
    // Renaming "Base" moved its file: "base.json" must not be left beside "renamed.json", or a
    // later opening would find the collection twice.
    QCOMPARE(jsonFiles(project() + "/.velmora/collections"), (std::vector<std::string>{"renamed.json", "second.json"}));
}

void TestVelmoraController::failedSaveKeepsTheState()
{
    openProject(project());
    await(controller().createCollection("Pets"));
    // A copy, not a reference: the state after the failure is compared with it as a whole.
    const VelmoraState before = controller().state();
    // A file where the collections folder should be: every save fails from now on.
    QVERIFY(QDir(project() + "/.velmora/collections").removeRecursively());
    writeText(project() + "/.velmora/collections", "in the way");
    QSignalSpy published(&controller(), &VelmoraController::stateChanged);
    // Qt Test also fails the test when an announced message does not come, so this checks that the
    // failure is logged as well as tolerated.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Creating a collection failed: Could not create the folder collections"));
    QCOMPARE(failureOf(controller().createCollection("Users")),
             QStringLiteral("Could not create the folder collections"));
    // A state is published after a successful save only; the views must not show a collection that
    // is not on disk.
    QCOMPARE(published.count(), 0);
    QCOMPARE(controller().state(), before);
    QCOMPARE(controller().state().message, std::optional<std::string>("Collection created"));
    // The queue goes on after a failure.
    controller().clearMessage();
    QVERIFY(!controller().state().message);
}

void TestVelmoraController::leavingDuringASaveKeepsTheProjectClosed()
{
    openProject(project());
    QFuture<void> creating = controller().createCollection("Pets");
    // The save is still under way here, because nothing was awaited. When it ends, it must not put
    // its workspace back into a state that has gone home.
    controller().goToHome();
    await(creating);
    QVERIFY(!controller().state().workspace);
    QVERIFY(QFile::exists(project() + "/.velmora/collections/pets.json")); // written all the same
}

void TestVelmoraController::environments()
{
    openProject(project());
    await(controller().createEnvironment("QA Europe"));
    // Points into the controller's state, so it is fetched again further down, after operations
    // that replace the workspace.
    const ProjectWorkspace* workspace = &*controller().state().workspace;
    QCOMPARE(controller().state().selectedEnvironment()->id, std::string("qa-europe"));
    QCOMPARE(controller().state().selectedEnvironment()->name, std::string("QA Europe"));
    QCOMPARE(controller().state().message, std::optional<std::string>("Environment selected"));
    // The file's name is the id made from the name, "qa-europe", and the file holds the variables
    // alone, here none.
    QCOMPARE(readText(project() + "/.velmora/environments/qa-europe.json"), std::string("{}"));

    // Environments are edited as a copy and handed back whole; saveEnvironment() finds the one to
    // replace by its id.
    EnvironmentFile local = workspace->environments.front();
    QCOMPARE(local.id, std::string("local"));
    local.variables = JsonValue(Json{{"baseUrl", "http://127.0.0.1:1"}});
    await(controller().saveEnvironment(local));
    QCOMPARE(controller().state().message, std::optional<std::string>("Environment saved"));
    await(controller().createEnvironment("Local")); // the same slug as an environment that has variables
    workspace = &*controller().state().workspace;
    // "Local" would become the id "local", which is taken, so it gets the next free one. The check
    // of local.json below shows that the existing variables were not overwritten.
    QCOMPARE(controller().state().selectedEnvironment()->id, std::string("local-2"));
    QCOMPARE(readText(project() + "/.velmora/environments/local.json"),
             std::string("{\n  \"baseUrl\": \"http://127.0.0.1:1\"\n}"));
    // None of these characters can be used in an id, so a fallback takes the place of an empty
    // file name.
    await(controller().createEnvironment("!!!"));
    QCOMPARE(controller().state().selectedEnvironment()->id, std::string("untitled"));

    // A variable marked secret: its value stays in memory and in the user's store, its file keeps the name only.
    {
        QTemporaryDir userData;
        // Declared after the temporary folder and thus destroyed before it, so the folder outlasts
        // its use.
        const UserDataFolder userFolder(userData.path());
        local.variables = JsonValue(Json{{"baseUrl", "http://127.0.0.1:1"}, {"apiKey", "k-123"}});
        // The second argument lists the names to keep secret. Above, it was left out; an empty
        // list, as used below, removes the marks.
        await(controller().saveEnvironment(local, std::vector<std::string>{"apiKey"}));
        QCOMPARE(controller().state().workspace->settings.secretVariables,
                 (std::map<std::string, std::vector<std::string>>{{"local", {"apiKey"}}}));
        // The name stays in the file with an empty value, so someone else who opens the project
        // sees that the variable is needed.
        QCOMPARE(parseJson(readText(project() + "/.velmora/environments/local.json")),
                 (Json{{"baseUrl", "http://127.0.0.1:1"}, {"apiKey", ""}}));
        QCOMPARE(controller().state().workspace->environments.front().variables.get()["apiKey"], Json("k-123"));
        // Unmarked, the value goes back into the file.
        await(controller().saveEnvironment(local, std::vector<std::string>{}));
        QVERIFY(controller().state().workspace->settings.secretVariables.empty());
        QCOMPARE(parseJson(readText(project() + "/.velmora/environments/local.json"))["apiKey"], Json("k-123"));
    }

    await(controller().selectEnvironment("nowhere"));
    // The settings keep the chosen id even though no environment has it; looking up the selected
    // environment then falls back to "local" instead of giving none.
    QCOMPARE(controller().state().workspace->settings.selectedEnvironmentId, std::string("nowhere"));
    QCOMPARE(controller().state().selectedEnvironment()->id, std::string("local"));

    await(controller().deleteEnvironment("staging"));
    QCOMPARE(controller().state().message, std::optional<std::string>("Environment deleted"));
    // The deletion also repairs the selection: "nowhere" is replaced by "local".
    QCOMPARE(controller().state().workspace->settings.selectedEnvironmentId, std::string("local"));
    QVERIFY(!QFile::exists(project() + "/.velmora/environments/staging.json"));
    for (const std::string id : {"local", "production", "qa-europe", "local-2", "untitled"})
        await(controller().deleteEnvironment(id));
    // The last environment may be deleted as well. The settings then still say "local", but there
    // is nothing to fall back on, so the lookup gives none.
    QVERIFY(controller().state().workspace->environments.empty());
    QCOMPARE(controller().state().workspace->settings.selectedEnvironmentId, std::string("local"));
    QVERIFY(!controller().state().selectedEnvironment());
}

void TestVelmoraController::reopeningBringsBackDeletedDefaults()
{
    openProject(project());
    await(controller().deleteEnvironment("production"));
    QCOMPARE(controller().state().workspace->environments.size(), std::size_t(2));
    openProject(project());
    std::vector<std::string> ids;
    for (const auto& environment : controller().state().workspace->environments) ids.push_back(environment.id);
    // "production" is created again because each opening adds the default environments that are
    // missing. The environment comes back, not the values it may have had.
    QCOMPARE(ids, (std::vector<std::string>{"local", "production", "staging"}));
}

void TestVelmoraController::sendingRecordsHistoryAndResponse()
{
    LoopbackServer& server = this->server();
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content(R"({"error":"no"})", "application/json");
    });
    server.start();
    openProject(project());
    EnvironmentFile local = controller().state().workspace->environments.front();
    local.variables = JsonValue(Json{{"baseUrl", server.url("")}});
    await(controller().saveEnvironment(local));
    await(controller().createCollection("C"));
    await(controller().createRequest(*controller().state().selectedCollectionId));
    // The copy has a URL that the stored request does not have yet, which lets the test see that
    // the send saves it.
    VelmoraRequest request = controller().state().selectedRequest()->copyWith({.url = "{{baseUrl}}/missing"});

    // The flag is raised and lowered before the awaited send returns, so it has to be recorded
    // from the signal; the final state alone could not show it.
    std::vector<bool> sendingFlags;
    connect(&controller(), &VelmoraController::stateChanged, this,
            [&](const VelmoraState& state) { sendingFlags.push_back(state.isSending); });
    await(controller().sendRequest(request));

    const VelmoraState& state = controller().state();
    QCOMPARE(sendingFlags.front(), true); // out from the press on, through the save before it
    QVERIFY(std::find(sendingFlags.begin(), sendingFlags.end(), true) != sendingFlags.end());
    QVERIFY(!state.isSending);
    QVERIFY(state.lastResponse);
    QCOMPARE(state.lastResponse->statusCode, std::optional<int>(404));
    // A 404 is an answer, not a failure: the message gives status and time as for any other
    // response.
    QCOMPARE(state.message, "HTTP 404 in " + std::to_string(state.lastResponse->durationMs) + " ms");
    QCOMPARE(state.workspace->history.size(), std::size_t(1));
    // The entry keeps both forms: the URL that was really called, with {{baseUrl}} filled in, and
    // the request as written, so that it can be run again under other values.
    const RequestHistoryEntry& entry = state.workspace->history.front();
    QCOMPARE(entry.statusCode, std::optional<int>(404));
    QCOMPARE(entry.url, server.url("/missing"));
    QCOMPARE(entry.request.url, std::string("{{baseUrl}}/missing"));
    QCOMPARE(state.selectedRequest()->url, std::string("{{baseUrl}}/missing")); // saved before sending
    QCOMPARE(ProjectStorageService::openProjectNow(project().toStdString()).history.size(), std::size_t(1));
}

void TestVelmoraController::failedSendIsRecorded()
{
    openProject(project());
    await(controller().createCollection("C"));
    await(controller().createRequest(*controller().state().selectedCollectionId));
    // Nothing listens on a closed port, so the connection is refused at once and the test needs
    // neither a server nor the timeout.
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";
    const VelmoraRequest request =
        controller().state().selectedRequest()->copyWith({.url = url, .query = OrderedStringMap{{"q", "1"}}});
    await(controller().sendRequest(request));
    const VelmoraState& state = controller().state();
    QVERIFY(state.message->starts_with("Request failed: "));
    // No answer means no status code. The attempt still goes into the history and the response
    // panel, where the error takes the status's place.
    QVERIFY(!state.workspace->history.front().statusCode);
    QCOMPARE(state.workspace->history.front().url, url); // without the query
    QVERIFY(state.lastResponse->error);
}

void TestVelmoraController::sendKeepsTheNewest200()
{
    LoopbackServer& server = this->server();
    server.server().Get(
        "/", [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    server.start();
    openProject(project());
    // Fills the history to its limit directly in the file, which is much quicker than 200 sends.
    Json history = Json::array();
    for (int i = 0; i < 200; ++i) {
        // The milliseconds count down from 999 to 800, so "old0" is the newest and "old199" the
        // oldest; the entries stand newest first, as the history keeps them.
        history.push_back(RequestHistoryEntry{
            .id = "old" + std::to_string(i),
            .method = "GET",
            .url = "u",
            .timestamp =
                "2020-01-01T00:00:00." + std::string(3 - std::to_string(999 - i).size(), '0') + std::to_string(999 - i),
            .request = VelmoraRequest{
                .id = "r"}}.toJson());
    }
    writeText(project() + "/.velmora/history/requests.json", prettyJson(history));
    // The opening reads the file just written; the project was open before with an empty history.
    openProject(project());
    // The request belongs to no collection of the project, and is sent and recorded all the same.
    await(controller().sendRequest(VelmoraRequest{.id = "r", .url = server.url("/")}));
    const auto onDisk = ProjectStorageService::openProjectNow(project().toStdString()).history;
    QCOMPARE(onDisk.size(), std::size_t(200));
    QVERIFY(onDisk.front().id.rfind("old", 0) != 0);
    // The new entry makes 201, so the oldest, "old199", is dropped and "old198" is the last.
    QCOMPARE(onDisk.back().id, std::string("old198"));
}

void TestVelmoraController::overlappingSendsEachRecordTheirEntry()
{
    std::atomic_int arrived{0};
    LoopbackServer& server = this->server();
    // The handlers below block, so the server needs more than one worker. The server takes
    // ownership of the pool returned here.
    server.server().new_task_queue = [] { return new httplib::ThreadPool(4); };
    server.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        // Whichever request comes second opens the gate for both. If the controller sent them one
        // after the other, the first would wait for a second that could not come.
        if (++arrived == 2) server.release();
        server.waitForRelease(); // both are out at the same time
        response.set_content("ok", "text/plain");
    });
    server.start();
    openProject(project());
    // These ids are in no collection, so there is nothing to select or look up: the sends differ
    // by id alone.
    QFuture<void> first = controller().sendRequest(VelmoraRequest{.id = "a", .url = server.url("/")});
    QFuture<void> second = controller().sendRequest(VelmoraRequest{.id = "b", .url = server.url("/")});
    await(first);
    await(second);
    // The two may finish in either order, so the ids are compared as a set.
    std::set<std::string> sent;
    for (const auto& entry : controller().state().workspace->history) sent.insert(entry.request.id);
    QCOMPARE(sent, (std::set<std::string>{"a", "b"}));
    QVERIFY(!controller().state().isSending);
}

void TestVelmoraController::responseBodiesAreKeptByRecency()
{
    LoopbackServer& server = this->server();
    // Just over the size at which a body counts as large, so that these bodies compete for the
    // places kept for large ones.
    const std::string large(ResponseMemory::kLargeBodyBytes + 1000, 'x');
    server.server().Get("/large", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(large, "text/plain");
    });
    server.server().Get("/small", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    server.start();
    openProject(project());
    await(controller().createCollection("C"));
    const std::string collectionId = *controller().state().selectedCollectionId;
    std::vector<std::string> ids;
    // Makes a new request for each send, because responses are remembered by request id and a
    // second send of the same request would replace the first one's. The ids are collected in
    // sending order.
    const auto send = [&](const char* path) {
        await(controller().createRequest(collectionId));
        const VelmoraRequest request = controller().state().selectedRequest()->copyWith({.url = server.url(path)});
        await(controller().sendRequest(request));
        ids.push_back(request.id);
    };
    // Selecting a request recalls its response, which also counts as using it: calling this
    // changes the order in which bodies are dropped. The result is copied, since the state moves
    // on with the next selection.
    const auto shown = [&](const std::string& id) {
        controller().selectRequest(collectionId, id);
        return *controller().state().lastResponse;
    };
    for (const char* path : {"/small", "/large", "/large", "/large"}) send(path);
    // Looking at the oldest large one again makes it the newest: the next large bodies cost the ones after it.
    QCOMPARE(shown(ids[1]).body.size(), large.size());
    send("/large");
    send("/large");
    // After the look at 1, the large ones stand 2, 3, 1 from oldest to newest. Sending 4 costs 2
    // its body, and sending 5 costs 3.
    for (const std::size_t dropped : {2, 3}) {
        const RequestExecutionResult result = shown(ids[dropped]);
        QVERIFY(result.bodyDropped);
        QCOMPARE(result.body.size(), std::size_t{0});
        QCOMPARE(result.sizeBytes, static_cast<std::int64_t>(large.size())); // the figures stay
        QCOMPARE(result.statusCode, std::optional<int>(200));
    }
    // The newest three large bodies stay, and a small one is no large one's rival.
    for (const std::size_t kept : {1, 4, 5}) {
        // Three large bodies are kept, here 1, 4 and 5. Number 1 would have been the first to go
        // if looking at it had not renewed it.
        const RequestExecutionResult result = shown(ids[kept]);
        QVERIFY2(!result.bodyDropped && result.body.size() == large.size(), qPrintable(QString::number(kept)));
    }
    QCOMPARE(shown(ids[0]).body.view(), std::string_view("ok"));
}

void TestVelmoraController::responseMemoryCountsEveryFormOfABody()
{
    // A JSON body whose index is many times its text, as a long array of small numbers makes it.
    std::string json = "[1";
    // Makes an array of 501 ones: each takes two characters of text but needs its own place in the
    // index.
    for (int i = 0; i < 500; ++i) json += ",1";
    json += "]";
    // Builds a response as a finished send leaves it, with text and index. Extra copies are
    // inserted before the closing bracket, as in [1,1,[1,1]], so the text stays valid JSON while
    // it grows.
    const auto response = [&json](std::size_t copies = 1) {
        RequestExecutionResult result;
        result.statusCode = 200;
        std::string text = json;
        for (std::size_t i = 1; i < copies; ++i) text.insert(text.size() - 1, "," + json);
        result.body = SharedText(text);
        // The index is built from the result's own body, not from the local text, which ends with
        // this function.
        result.bodyIndex = std::make_shared<const JsonIndex>(*JsonIndex::build(result.body));
        return result;
    };
    const std::size_t one = response().bodyBytes();
    // Makes sure the test can tell the difference: if the memory counted text alone, both
    // responses would fit and nothing would be dropped.
    QVERIFY(2 * json.size() < one); // the texts alone of two would fit below
    // One byte less than two responses need, so the second pushes out the first.
    ResponseMemory memory(2 * one - 1);
    RequestExecutionResult first = response();
    // A weak pointer sees whether the index still exists without keeping it alive.
    const std::weak_ptr<const JsonIndex> firstIndex = first.bodyIndex;
    // Moved in, not copied: a copy left here would hold the index and the check for its release
    // below would fail.
    memory.remember("a", std::move(first));
    memory.remember("b", response());
    const RequestExecutionResult older = *memory.recall("a");
    QVERIFY(older.bodyDropped);
    QVERIFY(older.body.empty() && !older.bodyIndex);
    QVERIFY(firstIndex.expired()); // let go of with its body, not held anywhere
    // Dropping a body leaves the figures about the response, so the panel can still show its
    // status.
    QCOMPARE(older.statusCode, std::optional<int>(200));
    // The newest is kept even when it alone is over the bound.
    memory.remember("c", response(4));
    // The four-fold response is over the bound by itself, so everything older loses its body, "b"
    // included. Dropping the newest too would leave the user without the answer just received.
    QVERIFY(memory.recall("b")->bodyDropped);
    const RequestExecutionResult newest = *memory.recall("c");
    QVERIFY(!newest.bodyDropped && newest.bodyIndex && newest.bodyBytes() > 2 * one);
}

void TestVelmoraController::rerunAndClearHistory()
{
    LoopbackServer& server = this->server();
    server.server().Get(
        ".*", [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    server.start();
    openProject(project());
    await(controller().createCollection("C"));
    await(controller().createRequest(*controller().state().selectedCollectionId));
    const VelmoraRequest original = controller().state().selectedRequest()->copyWith({.url = server.url("/v1")});
    await(controller().sendRequest(original));
    // Copied, because the next sends put new entries into the history this one is part of.
    const RequestHistoryEntry recorded = controller().state().workspace->history.front();
    // The stored request now says /v2 while the recorded one says /v1, so the URL tells which of
    // the two was sent.
    await(controller().saveRequest(original.copyWith({.url = server.url("/v2")})));

    await(controller().rerunHistory(recorded));
    // The recorded version is sent as it was, and the saved request stays as the user left it, on disk too.
    QCOMPARE(controller().state().selectedRequest()->url, server.url("/v2"));
    // Running an entry again adds an entry of its own and leaves the first as it was.
    QCOMPARE(controller().state().workspace->history.size(), std::size_t(2));
    QCOMPARE(controller().state().workspace->history.front().request.url, server.url("/v1"));
    QCOMPARE(ProjectStorageService::openProjectNow(project().toStdString()).collections.front().requests.front().url,
             server.url("/v2"));

    await(controller().deleteRequest(original.id));
    // With the request deleted, the recorded copy is the one source left for the send. It must go
    // out without being put back into a collection.
    const auto collectionsBefore = controller().state().workspace->collections;
    await(controller().rerunHistory(recorded));
    QCOMPARE(controller().state().workspace->collections, collectionsBefore);
    QCOMPARE(controller().state().workspace->history.size(), std::size_t(3));

    await(controller().clearHistory());
    QCOMPARE(controller().state().message, std::optional<std::string>("History cleared"));
    QVERIFY(controller().state().workspace->history.empty());
    // Clearing writes an empty list and does not remove the file.
    QCOMPARE(readText(project() + "/.velmora/history/requests.json"), std::string("[]"));
    // The collection id plays no part here: the response is found by the request's id, even if no
    // collection has that request.
    controller().selectRequest("any", original.id); // the response of the deleted-then-resent request stays
    QVERIFY(controller().state().lastResponse);
}

void TestVelmoraController::historyThatCannotBeWrittenStillEndsTheSend()
{
    const QString historyFile = project() + "/.velmora/history/requests.json";
    LoopbackServer& server = this->server();
    server.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        // While the request is out, the history file turns into a folder: the save after the send fails.
        QFile::remove(historyFile);
        // A subfolder is made as well, so that the path is a folder with content, which a file
        // cannot simply replace.
        QDir().mkpath(historyFile + "/blocked");
        response.set_content("ok", "text/plain");
    });
    server.start();
    openProject(project());
    // The regular expression matches the beginning of the log line; the cause after it depends on
    // the system.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Recording a response failed"));
    // The future fails although the server answered, so that a caller learns about the missing
    // history, and the state below still shows the response.
    const QString failure = failureOf(controller().sendRequest(VelmoraRequest{.id = "r", .url = server.url("/")}));
    QVERIFY2(failure.contains(QStringLiteral("history/requests.json")), qPrintable(failure));
    const VelmoraState& state = controller().state();
    QVERIFY(!state.isSending);
    // One message holds both facts, the answer first: the user asked for the response and must not
    // lose it because of the history.
    QVERIFY2(state.message->starts_with("HTTP 200 in "), state.message->c_str());
    QVERIFY2(state.message->find("the history could not be saved") != std::string::npos, state.message->c_str());
    controller().selectRequest("any", "r"); // the response is remembered for its request
    QVERIFY(state.lastResponse);
    QCOMPARE(state.lastResponse->body, std::string("ok"));
}

void TestVelmoraController::importedEnvironmentsNeverDuplicateEmptyOnes()
{
    QDir().mkpath(project());
    openProject(project());
    // What an export of this project and an import back bring: the default environments, empty or not.
    CollectionImport imported;
    // The three cases of one import: an empty environment that exists, values for one that exists
    // but is empty, and one the project does not have.
    imported.environments = {ImportedEnvironment{.name = "local"},
                             ImportedEnvironment{.name = "staging", .variables = JsonValue(Json{{"a", "1"}})},
                             ImportedEnvironment{.name = "qa", .variables = JsonValue(Json{{"b", "2"}})}};
    await(controller().importCollections(imported));
    // The first that brings values is selected, so that its requests use it; the same import again keeps it.
    QCOMPARE(controller().state().workspace->settings.selectedEnvironmentId, std::string("staging"));
    QCOMPARE(controller().state().selectedEnvironment()->id, std::string("staging"));
    // The selection is moved away on purpose, so that the second import has to bring it back to
    // "staging" and is not just seen to leave it.
    await(controller().selectEnvironment("local"));
    await(controller().importCollections(imported));
    QCOMPARE(controller().state().workspace->settings.selectedEnvironmentId, std::string("staging"));
    // Keyed by id, so a duplicate would show as an additional key such as "staging-2".
    std::map<std::string, Json> environments;
    for (const EnvironmentFile& environment : controller().state().workspace->environments)
        environments[environment.id] = environment.variables.get();
    // An empty one of the same name takes the values, and the same values again add nothing.
    QCOMPARE(environments, (std::map<std::string, Json>{{"local", Json::object()},
                                                        {"production", Json::object()},
                                                        {"qa", Json{{"b", "2"}}},
                                                        {"staging", Json{{"a", "1"}}}}));
    // Other values under a taken name are kept beside it, never over it.
    imported.environments = {ImportedEnvironment{.name = "staging", .variables = JsonValue(Json{{"a", "other"}})}};
    await(controller().importCollections(imported));
    // Local, production, staging and qa make four; the second "staging", with other values, is the
    // fifth.
    QCOMPARE(controller().state().workspace->environments.size(), std::size_t(5));
    imported.environments = {ImportedEnvironment{.name = "Staging EU", .variables = JsonValue(Json{{"a", "eu"}})}};
    await(controller().importCollections(imported));
    // Its name survives a reopen, apart from its file's id.
    openProject(project());
    // The file name is made from the name and cannot carry its capitals and space, so the name has
    // to be stored separately to come back as "Staging EU".
    QCOMPARE(controller().state().selectedEnvironment()->id, std::string("staging-eu"));
    QCOMPARE(controller().state().selectedEnvironment()->name, std::string("Staging EU"));

    // Globals join the user's own, over those of the same names, and no project file holds them.
    await(controller().saveGlobals(JsonValue(Json{{"region", "us"}, {"kept", "k"}})));
    CollectionImport globals;
    // "region" exists already and is overwritten, "retries" is new, and "kept" is not in the
    // import and so stays.
    globals.globals = JsonValue(Json{{"region", "eu"}, {"retries", "3"}});
    await(controller().importCollections(globals));
    QCOMPARE(controller().state().globals.get(), (Json{{"region", "eu"}, {"kept", "k"}, {"retries", "3"}}));
    // Counts what the import brought, two names, not the three there are afterwards.
    QCOMPARE(controller().state().message, std::optional<std::string>("Imported 2 global variables"));
    QVERIFY(parseJson(readText(m_data->path() + "/velmora/globals.json"))["values"].contains("retries"));
    // Still the six from before, five and "Staging EU": globals do not become an environment.
    QCOMPARE(controller().state().workspace->environments.size(), std::size_t(6));
}

void TestVelmoraController::importCurl()
{
    // Unlike the operations that do nothing without a project, an import has a request to give
    // back, so it fails with a text the user can act on.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Importing a cURL command failed: Open a project first"));
    QCOMPARE(failureOf(QFuture<void>(controller().importCurl("curl https://h.test"))),
             QStringLiteral("Open a project first"));

    openProject(project());
    const VelmoraState before = controller().state();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Command must start with curl"));
    // Converting to a future without a result lets the same helper wait for it; the imported
    // request is not needed here.
    QCOMPARE(failureOf(QFuture<void>(controller().importCurl("wget https://h.test"))),
             QStringLiteral("Command must start with curl"));
    QCOMPARE(controller().state(), before);

    // The project has no collections yet, so the import has to make "Imported" to hold the
    // request. Both are selected afterwards.
    const VelmoraRequest first = awaitOnLoop(controller().importCurl("curl -X POST https://h.test/a -d '{\"a\":1}'"));
    const VelmoraState& state = controller().state();
    QCOMPARE(collectionNames(state), std::vector<std::string>{"Imported"});
    QCOMPARE(state.workspace->collections[0].fileName, std::string("imported.json"));
    QCOMPARE(state.selectedRequestId, std::optional<std::string>(first.id));
    QCOMPARE(state.selectedCollectionId, std::optional<std::string>(state.workspace->collections[0].id));
    QCOMPARE(state.message, std::optional<std::string>("Imported request from cURL"));
    QCOMPARE(state.selectedRequest()->method, "POST");

    await(controller().createCollection("Another"));
    // "Another" is selected now, but the import goes to the collection "Imported" that the first
    // one made, and does not make a second.
    const VelmoraRequest second = awaitOnLoop(controller().importCurl("curl https://h.test/b"));
    QCOMPARE(controller().state().workspace->collections[0].requests.back().id, second.id);
    QCOMPARE(controller().state().workspace->collections[1].requests.size(), std::size_t(0));
    QVERIFY(readText(project() + "/.velmora/collections/imported.json").find("https://h.test/b") != std::string::npos);
}

void TestVelmoraController::badRecentProjectsFileKeepsProjectsOpening()
{
    const QString file = m_data->path() + "/velmora/app_state.json";
    // The entry has a path and nothing else, so it cannot be read as a recent project, although
    // the file is valid JSON.
    const std::string malformed = R"({"recentProjects":[{"path":"/srv/api"}]})";
    await(controller().initialized());
    // Written after the start-up reading, so it is the update during the opening that meets the
    // bad file.
    writeText(file, malformed);
    openProject(project());
    QVERIFY(controller().state().workspace);
    // Opening is what the user asked for, so it succeeds, and the trouble with the list is added
    // to its message.
    QVERIFY2(controller().state().message->starts_with(".velmora ready in ") &&
                 controller().state().message->find("recent projects list could not be updated") != std::string::npos,
             controller().state().message->c_str());
    openProject(project("second"));
    QVERIFY(controller().state().workspace);
    QCOMPARE(controller().state().message,
             std::optional<std::string>(".velmora ready in " + project("second").toStdString()));
    // Writing a new list over the file would lose entries that a person could still repair by
    // hand.
    QCOMPARE(readText(file), malformed); // told once, and the file is left as it was
}

void TestVelmoraController::relativePathsAreMadeAbsolute()
{
    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back right after the opening,
    // before the checks.
    QVERIFY(QDir::setCurrent(m_root->path()));
    // "sub" does not exist: the path is cleaned as text, so "sub/.." cancels out and does not make
    // the opening fail.
    await(controller().openProject("./sub/../project"));
    QDir::setCurrent(previous);
    QCOMPARE(controller().state().workspace->rootPath, project().toStdString());
    // The stored path must be absolute too, or the entry would lead elsewhere when the program is
    // started from another folder.
    QCOMPARE(controller().state().recentProjects.front().path, project().toStdString());
    QCOMPARE(controller().state().recentProjects.front().name, std::string("project"));
}

void TestVelmoraController::failedOpenIsNotBusyForEver()
{
    await(controller().initialized());
    writeText(project() + "/.velmora/collections/broken.json", "{ not json");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Opening the project failed: collections/broken.json"));
    // The error names the file relative to the project's own folder, so the user knows which one
    // to repair.
    QVERIFY(failureOf(controller().openProject(project().toStdString())).contains("collections/broken.json"));
    // The busy flag has to be lowered on the failing path as well; left up, the window would wait
    // for an opening that is over.
    QVERIFY(!controller().state().isBusy);
    QVERIFY(!controller().state().workspace);
    QVERIFY(!controller().state().message);
}

void TestVelmoraController::changesOnDiskAreReloadedNotOverwritten()
{
    openProject(project());
    await(controller().createCollection("Pets"));
    const std::string fileName = controller().state().workspace->collections[0].fileName;
    // Another program (a pull, a second window) renames the collection on disk.
    const QString path = project() + "/.velmora/collections/" + QString::fromStdString(fileName);
    // Edits the parsed content and writes it back, so the id and the other fields stay and the
    // file remains the same collection.
    Json content = parseJson(readText(path));
    content["name"] = "Pets from elsewhere";
    writeText(path, prettyJson(content));

    // A save that does not change that file keeps the other program's version, and shows it.
    await(controller().createCollection("Users"));
    // Read from disk after the save, because the danger is that an unrelated save writes out the
    // old copy of this collection from memory.
    QCOMPARE(parseJson(readText(path))["name"].get<std::string>(), std::string("Pets from elsewhere"));
    QCOMPARE(collectionNames(controller().state()), (std::vector<std::string>{"Pets from elsewhere", "Users"}));
    QCOMPARE(controller().state().message, std::optional<std::string>("Collection created"));

    // A save that changes the file someone else changed writes nothing, reads the project again and says so.
    Json third = parseJson(readText(path));
    third["name"] = "Pets, third edition";
    writeText(path, prettyJson(third));
    // The id is the same in the outside version, so it still finds the collection after the
    // reload.
    const std::string petsId = controller().state().workspace->collections[0].id;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Renaming a collection failed: .*changed on disk"));
    // The user's change is refused, not merged: the failure says that the rename did not happen.
    QVERIFY(failureOf(controller().renameCollection(petsId, "Mine")).contains("changed on disk"));
    QCOMPARE(controller().state().message, std::optional<std::string>("The project changed on disk and was reloaded"));
    // Counting to exactly one also rules out that the reload left the old version beside the new
    // one.
    QVERIFY(std::ranges::count(collectionNames(controller().state()), std::string("Pets, third edition")) == 1);
    // The next operation builds on what is on disk now.
    await(controller().renameCollection(petsId, "Mine"));
    QVERIFY(std::ranges::count(collectionNames(controller().state()), std::string("Mine")) == 1);
}

void TestVelmoraController::aSendIsRecordedWhateverElseChangedMeanwhile()
{
    const QString elsewhere = project() + "/.velmora/collections/from-elsewhere.json";
    // Filled in once the collection exists. The handler holds it by reference and reads it during
    // the send, by which time it has its value.
    QString petsPath;
    server().server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        // While the request is out, another program edits an unrelated collection and adds one of its own.
        Json content = parseJson(readText(petsPath));
        content["name"] = "Pets from elsewhere";
        writeText(petsPath, prettyJson(content));
        writeText(elsewhere, prettyJson(Json{{"id", "x"}, {"name", "Theirs"}, {"requests", Json::array()}}));
        response.set_content("ok", "text/plain");
    });
    server().start();
    openProject(project());
    await(controller().createCollection("Pets"));
    petsPath = project() + "/.velmora/collections/" +
               QString::fromStdString(controller().state().workspace->collections[0].fileName);
    await(controller().sendRequest(VelmoraRequest{.id = "r", .url = server().url("/")}));
    const ProjectWorkspace onDisk = ProjectStorageService::openProjectNow(project().toStdString());
    // Recording a send writes the history, which nobody else touched, so the changes to the
    // collections are no reason to refuse it.
    QCOMPARE(onDisk.history.size(), std::size_t(1)); // recorded
    QVERIFY(QFile::exists(elsewhere));               // theirs stays
    QCOMPARE(parseJson(readText(petsPath))["name"].get<std::string>(), std::string("Pets from elsewhere"));
    QVERIFY2(controller().state().message->starts_with("HTTP 200 in "), controller().state().message->c_str());
    // Two collections: the renamed one and the one that was added from outside while the request
    // was out.
    QCOMPARE(controller().state().workspace->collections.size(), std::size_t(2)); // and the window shows it
}

void TestVelmoraController::aSendAfterReopeningIsItsOwn()
{
    // Shared with the server's threads, which may still be answering when this test returns.
    const auto open = std::make_shared<std::array<std::atomic_bool, 2>>();
    const auto arrived = std::make_shared<std::atomic_int>(0);
    // Two handlers wait at the same time, so one worker thread would not be enough.
    server().server().new_task_queue = [] { return new httplib::ThreadPool(4); };
    server().server().Get(R"(/held/(\d))",
                          [open, arrived](const httplib::Request& request, httplib::Response& response) {
                              ++*arrived;
                              // The digit in the path picks the gate: /held/0 waits for open[0]
                              // and /held/1 for open[1], so the test can end the two sends
                              // separately.
                              const auto which = static_cast<std::size_t>(std::stoi(request.matches[1]));
                              // Gives up after 400 waits of 25 ms, which is 10 s, so that a
                              // failing test cannot leave the server's thread waiting for ever.
                              for (int i = 0; i < 400 && !(*open)[which]; ++i)
                                  std::this_thread::sleep_for(std::chrono::milliseconds(25));
                              response.set_content("done", "text/plain");
                          });
    server().start();
    openProject(project());
    await(controller().createCollection("C"));
    await(controller().createRequest(controller().state().workspace->collections[0].id));
    const VelmoraRequest request = *controller().state().selectedRequest();
    // Sent without being saved first, so the stored request stays as it is and both sends have the
    // same id with different URLs.
    QFuture<void> first =
        controller().sendRequest(request.copyWith({.url = server().url("/held/0")}), {.saveFirst = false});
    // The project may be reopened only when the request has reached the server; earlier, the send
    // might not be out yet.
    QTRY_COMPARE(arrived->load(), 1);
    // The project is opened again while the first is out: the same request sent again is a send of its own.
    openProject(project());
    QFuture<void> second =
        controller().sendRequest(request.copyWith({.url = server().url("/held/1")}), {.saveFirst = false});
    QTRY_COMPARE(arrived->load(), 2);
    (*open)[0] = true;
    // Only the first gate is open, so this must complete while the second send is still held. Were
    // sends told apart by request id alone, the first one's end would clear the second one's mark.
    await(first);
    QVERIFY2(controller().state().isSending, "the first send's end must not end the second");
    (*open)[1] = true;
    await(second);
    QVERIFY(!controller().state().isSending);
    QCOMPARE(controller().state().lastResponse->body.view(), std::string_view("done"));
}

void TestVelmoraController::cancelledSendIsRecordedAsCancelled()
{
    // Shared with the server's thread, which may still be answering when this test returns.
    const auto release = std::make_shared<std::atomic_bool>(false);
    const auto arrived = std::make_shared<std::atomic_int>(0);
    server().server().Get("/slow", [release, arrived](const httplib::Request&, httplib::Response& response) {
        ++*arrived;
        // Waits at most 200 times 25 ms, 5 s. The release flag lets the thread go as soon as the
        // test no longer needs it.
        for (int i = 0; i < 200 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        response.set_content("late", "text/plain");
    });
    server().start();
    openProject(project());
    await(controller().createCollection("Pets"));
    await(controller().createRequest(controller().state().workspace->collections[0].id));
    VelmoraRequest request = *controller().state().selectedRequest();
    request = request.copyWith({.url = server().url("/slow"), .query = OrderedStringMap{{"page", "2"}}});

    // Cancelled at the press, while the save before it runs: out from the press, never sent, recorded as
    // cancelled all the same.
    QFuture<void> sending = controller().sendRequest(request);
    // Checked without running the event loop in between: the call itself marks the send, so the
    // button can change at once and a cancel finds something to cancel.
    QVERIFY(controller().state().isSending);
    controller().cancelSend(request.id);
    await(sending);
    // The server saw nothing, so the cancel took effect before the request went out, and yet the
    // response and the history entry are there.
    QCOMPARE(arrived->load(), 0);
    QVERIFY(!controller().state().isSending);
    QCOMPARE(controller().state().lastResponse->error, std::optional<std::string>("Request cancelled"));
    QCOMPARE(controller().state().workspace->history.size(), std::size_t(1));

    // Cancelled while the server holds the exchange: ended at once.
    sending = controller().sendRequest(request);
    // Here the cancel has to interrupt an exchange that is under way, so the test waits until the
    // handler has been entered.
    QTRY_COMPARE(arrived->load(), 1);
    QElapsedTimer timer;
    timer.start();
    // The clock starts just before, so it measures the cancel alone and not the save and the
    // connection.
    controller().cancelSend(request.id);
    await(sending);
    *release = true;
    QVERIFY(timer.elapsed() < 4000); // at once, not when the server answers after 5 s
    const VelmoraState& state = controller().state();
    QVERIFY(!state.isSending);
    QCOMPARE(state.lastResponse->error, std::optional<std::string>("Request cancelled"));
    // The user's own choice reads as such, in a notice rather than a failure's banner.
    QCOMPARE(state.message, std::optional<std::string>("Cancelled"));
    QCOMPARE(state.lastResponse->logs.at(1), std::string("Request failed: cancelled"));
    QCOMPARE(state.workspace->history.size(), std::size_t(2));
    // A cancelled send got no answer, so it has no status code; the separate flag is what tells it
    // from a failed one.
    QVERIFY(!state.workspace->history[0].statusCode);
    QCOMPARE(state.workspace->history[0].url, server().url("/slow?page=2")); // to send again as it was
    // The history says it was cancelled, in a key older readers pass over.
    QVERIFY(state.workspace->history[0].cancelled);
    const Json stored = parseJson(readText(project() + "/.velmora/history/requests.json"));
    QCOMPARE(stored[0]["cancelled"], Json(true));
    // Reading the stored entry back gives the entry in memory, so the flag and the rest survive a
    // reopening.
    QCOMPARE(RequestHistoryEntry::fromJson(stored[0]), state.workspace->history[0]);
    // The send is over and its id unknown to the sends in progress; a late press of the button
    // must do no harm.
    controller().cancelSend(request.id); // nothing left to cancel
}

namespace {

// Two operations have tags and one has none, which covers both ways an operation finds its
// collection. The tests edit this text by searching for "/v1" and "summary: List", and one adds a
// path at its end, so "paths" must stay the last section and those strings must stay in it.
const char* const kPetsDocument = R"(openapi: 3.0.0
servers: [{url: "https://api.example.test/v1"}]
paths:
  /pets:
    get: {operationId: listPets, summary: List, tags: [pets]}
  /store:
    get: {operationId: getInventory, tags: [store]}
  /ping:
    get: {operationId: ping}
)";

// The pointer leads into the given state and is good until the workspace changes, so the tests ask
// again after each operation. Null means that no request has the name; with several of one name,
// the first is returned.
const VelmoraRequest* requestNamed(const VelmoraState& state, const std::string& name)
{
    for (const RequestCollection& collection : state.workspace->collections)
        for (const VelmoraRequest& request : collection.requests)
            if (request.name == name) return &request;
    return nullptr;
}

// Moves the file's modification time by `seconds` from what it is now.
void touch(const QString& path, int seconds)
{
    // Setting a file's time needs it to be open. A failing check in here records the failure but
    // leaves only this helper, not the test that called it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QFileInfo(path).lastModified().addSecs(seconds), QFileDevice::FileModificationTime));
}

} // namespace

void TestVelmoraController::responsesStayWithTheirRequest()
{
    std::atomic_int arrived{0};
    server().server().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        ++arrived;
        // Holds the answer back until the test has looked at the state with the request out.
        server().waitForRelease();
        response.set_content("slow", "text/plain");
    });
    server().server().Get("/fast", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("fast", "text/plain");
    });
    server().start();
    openProject(project());
    await(controller().createCollection("C"));
    const std::string collectionId = controller().state().workspace->collections[0].id;
    await(controller().createRequest(collectionId));
    const VelmoraRequest slow = controller().state().selectedRequest()->copyWith({.url = server().url("/slow")});
    await(controller().createRequest(collectionId));
    const VelmoraRequest fast = controller().state().selectedRequest()->copyWith({.url = server().url("/fast")});
    // The quick request is answered first, so there is an earlier response on screen that the slow
    // one could wrongly replace or inherit.
    await(controller().sendRequest(fast));
    QCOMPARE(controller().state().lastResponse->body, std::string("fast"));

    // The slow request goes out; while it is out the panel shows it sending, not the earlier result.
    controller().selectRequest(collectionId, slow.id);
    QFuture<void> sending = controller().sendRequest(slow);
    QTRY_VERIFY(controller().state().sendOf(slow.id));
    QVERIFY(controller().state().sendOf(slow.id)->startedAtMs > 0);
    // Progress is kept per request, so the panel of the other one must not show a send.
    QVERIFY(!controller().state().sendOf(fast.id));
    // It finishes while the other request is selected: that one keeps its own response on screen.
    controller().selectRequest(collectionId, fast.id);
    // The handler must have been entered before it is released, so that the answer comes while the
    // other request is selected.
    QTRY_COMPARE(arrived.load(), 1);
    server().release();
    await(sending);
    QCOMPARE(controller().state().lastResponse->body, std::string("fast"));
    QVERIFY(controller().state().sendsInProgress.empty() && !controller().state().isSending);
    controller().selectRequest(collectionId, slow.id);
    // The answer that came in unseen was remembered under its own request and shows when that one
    // is selected.
    QCOMPARE(controller().state().lastResponse->body, std::string("slow"));

    // A request imported from cURL has no response yet, whatever was on screen.
    await(QFuture<void>(controller().importCurl("curl http://127.0.0.1:1/new")));
    QVERIFY(!controller().state().lastResponse);
}

void TestVelmoraController::aRequestThatIsOutIsNotSentAgain()
{
    std::atomic_int arrived{0};
    server().server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        ++arrived;
        server().waitForRelease();
        response.set_content("ok", "text/plain");
    });
    server().start();
    openProject(project());
    const VelmoraRequest request{.id = "r", .url = server().url("/")};
    QFuture<void> first = controller().sendRequest(request);
    QFuture<void> second = controller().sendRequest(request); // a second press before the first save is done
    QTRY_COMPARE(arrived.load(), 1);
    QFuture<void> third = controller().sendRequest(request); // and one while it is out
    // The repeated presses return futures that are already complete. They neither wait for the
    // first send nor report an error.
    QVERIFY(second.isFinished() && third.isFinished());
    server().release();
    await(first);
    // Counted after the first send has ended, so a repeat that was merely put off would show here.
    QCOMPARE(arrived.load(), 1);
    QCOMPARE(controller().state().workspace->history.size(), std::size_t(1));
    // Once recorded, it can be sent again.
    server().release();
    await(controller().sendRequest(request));
    QCOMPARE(arrived.load(), 2);
}

namespace {

// The parts of a workspace the files hold, in an order that does not depend on how they were loaded.
Json storedForm(const ProjectWorkspace& workspace)
{
    std::vector<std::pair<std::string, Json>> collections;
    for (const RequestCollection& collection : workspace.collections)
        collections.emplace_back(collection.id, collection.toJson());
    // A collection created in memory goes to the end, while a fresh read may put it elsewhere;
    // sorting by id removes that difference. Environments and history are not sorted, so their
    // order is compared too.
    std::sort(collections.begin(), collections.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json form = Json::object();
    form["collections"] = Json::array();
    for (auto& [id, json] : collections) form["collections"].push_back(std::move(json));
    form["environments"] = Json::array();
    for (const EnvironmentFile& environment : workspace.environments)
        form["environments"].push_back(environment.toJson());
    form["settings"] = workspace.settings.toJson();
    form["history"] = Json::array();
    for (const RequestHistoryEntry& entry : workspace.history) form["history"].push_back(entry.toJson());
    return form;
}

} // namespace

void TestVelmoraController::failedWritesLeaveStateAndDiskInAgreement_data()
{
    QTest::addColumn<QString>("operation");
    // These names also choose the branch in the test below. The import is its last, catch-all
    // branch, so a new name needs a branch of its own or it would silently test an import.
    for (const char* operation : {"create collection", "rename collection", "delete collection", "save request", "send",
                                  "save environment", "import OpenAPI", "re-import OpenAPI"})
        QTest::addRow("%s", operation) << QString::fromLatin1(operation);
}

void TestVelmoraController::failedWritesLeaveStateAndDiskInAgreement()
{
    QFETCH(QString, operation);
    server().server().Get(
        ".*", [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    server().start();
    // The k-th write of the operation fails, for every k until the operation needs no more writes.
    bool succeeded = false;
    for (int k = 1; k <= 40 && !succeeded; ++k) {
        // Each round has its own project, since the failure in the round before may have left that
        // one half changed.
        const QString root = project(QStringLiteral("p%1").arg(k));
        writeText(root + "/openapi.yaml", kPetsDocument);
        openProject(root);
        await(controller().createCollection("Alpha"));
        await(controller().createRequest(controller().state().workspace->collections[0].id));
        const VelmoraRequest request = *controller().state().selectedRequest();
        // A second import takes a different path from the first, because it compares with what was
        // imported. The added operation gives it something new to write.
        if (operation == QStringLiteral("re-import OpenAPI")) {
            await(controller().importOpenApi(false));
            writeText(root + "/openapi.yaml",
                      std::string(kPetsDocument) + "  /owners:\n    get: {operationId: owners}\n");
        }
        const std::string collectionId = controller().state().workspace->collections[0].id;
        // Set after the preparation, so that k counts the writes of the operation alone: with k =
        // 1 its first write fails, with k = 2 its second.
        fileio::failWriteNumber(k);
        QFuture<void> done;
        if (operation == QStringLiteral("create collection"))
            done = controller().createCollection("Beta");
        else if (operation == QStringLiteral("rename collection"))
            done = controller().renameCollection(collectionId, "Omega");
        else if (operation == QStringLiteral("delete collection"))
            done = controller().deleteCollection(collectionId);
        else if (operation == QStringLiteral("save request"))
            done = controller().saveRequest(request.copyWith({.name = "Renamed"}));
        else if (operation == QStringLiteral("send"))
            done = controller().sendRequest(request.copyWith({.url = server().url("/")}));
        else if (operation == QStringLiteral("save environment")) {
            EnvironmentFile local = controller().state().workspace->environments.front();
            local.variables = JsonValue(Json{{"baseUrl", "http://changed.test"}});
            done = controller().saveEnvironment(local);
        } else
            done = controller().importOpenApi(false);
        const QString failure = failureOf(done);
        // Switched off before the checks, because creating "Zulu" below has to be able to write.
        fileio::failWriteNumber(0);
        const std::string message = controller().state().message.value_or("");
        // A failure can come out in two ways, as a failed future or, for an import, as a message
        // in the state. The round counts as clean only if neither is there, which means the
        // operation needed fewer than k writes.
        succeeded = failure == QStringLiteral("(no failure)") && message.find("injected") == std::string::npos;
        const VelmoraState& state = controller().state();
        // Both flags must be down whichever write failed, or the window would stay blocked after
        // an error.
        QVERIFY(!state.isBusy && !state.isSending);
        // What the window shows is what a fresh read of the folder gives.
        const Json shown = storedForm(*state.workspace);
        // Comparing with a fresh read catches both kinds of disagreement: a change shown but not
        // stored, and one stored but not shown.
        QCOMPARE(shown, storedForm(ProjectStorageService::openProjectNow(root.toStdString())));
        if (!succeeded) QVERIFY2(message.find("injected failure") != std::string::npos, message.c_str());
        // The next operation builds on that, and takes nothing away that the files hold.
        await(controller().createCollection("Zulu"));
        // A save that relied on outdated knowledge of the files could now delete or overwrite one;
        // the comparison after a further operation would show it.
        QCOMPARE(storedForm(*controller().state().workspace),
                 storedForm(ProjectStorageService::openProjectNow(root.toStdString())));
    }
    // Without this, an operation that still failed in the fortieth round would pass unnoticed,
    // with some of its writes untested.
    QVERIFY(succeeded);
}

void TestVelmoraController::editedBaseUrlIsKeptUnlessReplaced()
{
    writeText(project() + "/openapi.yaml", kPetsDocument);
    openProject(project());
    // Looks the value up anew at each call, since imports and saves replace the environment. A
    // missing name gives JSON null, not an exception.
    const auto baseUrl = [this] {
        return controller().state().selectedEnvironment()->variables.get().value("baseUrl", Json());
    };
    // The first import sets the value the local environment does not have yet.
    OpenApiChangeReport report = awaitOnLoop(controller().previewOpenApiChanges());
    // A value that is missing counts as a change to make, but not as one that the user made.
    QVERIFY(report.baseUrl && !report.baseUrl->editedByUser);
    await(controller().importOpenApi(false));
    QCOMPARE(baseUrl(), Json("https://api.example.test/v1"));

    // The user points it elsewhere; the document's server moves too.
    EnvironmentFile local = *controller().state().selectedEnvironment();
    local.variables = JsonValue(Json{{"baseUrl", "http://localhost:8080"}});
    await(controller().saveEnvironment(local));
    std::string moved = kPetsDocument;
    // Replaces the first "/v1", three characters, which is the one in the server's URL.
    moved.replace(moved.find("/v1"), 3, "/v2");
    writeText(project() + "/openapi.yaml", moved);
    report = awaitOnLoop(controller().previewOpenApiChanges());
    QVERIFY(report.baseUrl);
    QCOMPARE(report.baseUrl->from, std::optional<std::string>("http://localhost:8080"));
    QCOMPARE(report.baseUrl->to, std::string("https://api.example.test/v2"));
    // The environment holds a value other than the one the last import wrote, which is how an edit
    // by the user is recognised.
    QVERIFY(report.baseUrl->editedByUser);
    await(controller().importOpenApi(false));
    QCOMPARE(baseUrl(), Json("http://localhost:8080")); // kept
    // The second argument asks for the user's value to be replaced. It is left out elsewhere, so
    // an ordinary import cannot overwrite it.
    await(controller().importOpenApi(false, true));
    QCOMPARE(baseUrl(), Json("https://api.example.test/v2")); // replaced when asked

    // A value the last import wrote is the document's, not the user's: it follows the document.
    writeText(project() + "/openapi.yaml", std::string(kPetsDocument));
    report = awaitOnLoop(controller().previewOpenApiChanges());
    // The environment now holds "/v2", exactly what the last import wrote, so the way back to
    // "/v1" is offered as the document's own change and is applied without asking.
    QVERIFY(report.baseUrl && !report.baseUrl->editedByUser);
    await(controller().importOpenApi(false));
    QCOMPARE(baseUrl(), Json("https://api.example.test/v1"));
}

void TestVelmoraController::importOpenApi()
{
    writeText(project() + "/openapi.yaml", kPetsDocument);
    openProject(project());
    QCOMPARE(controller().state().detectedSpecPath, std::optional<std::string>("openapi.yaml"));
    QSignalSpy states(&controller(), &VelmoraController::stateChanged);
    await(controller().importOpenApi(false));
    // The first state published by the import is the busy one, so the window can show it before
    // any work is done. The signal carries the state as a value, which the spy keeps.
    QVERIFY(states.first().at(0).value<VelmoraState>().isBusy);
    const VelmoraState& state = controller().state();
    QCOMPARE(state.message,
             std::optional<std::string>("OpenAPI import: 3 created, 0 updated, 0 skipped, 0 deprecated"));
    QVERIFY(!state.isBusy && !state.specChanged);
    // A tag becomes a collection of that name; "ping" has no tag and goes to "Imported".
    QCOMPARE(collectionNames(state), (std::vector<std::string>{"pets", "store", "Imported"}));
    QCOMPARE(state.workspace->settings.linkedOpenApiSpec, std::optional<std::string>("openapi.yaml"));
    QVERIFY(state.workspace->settings.lastOpenApiImportAt);
    const EnvironmentFile* local = state.selectedEnvironment();
    QVERIFY(local && local->id == "local");
    // The document's server is written to the selected environment, so the imported requests,
    // which begin with {{baseUrl}}, can be sent at once.
    QCOMPARE(local->variables.get()["baseUrl"], Json("https://api.example.test/v1"));
    QVERIFY(readText(project() + "/.velmora/openapi/current_spec.json").find("listPets") != std::string::npos);
    QVERIFY(readText(project() + "/.velmora/openapi/imported_specs.json").find("openapi.yaml") != std::string::npos);
    QCOMPARE(jsonFiles(project() + "/.velmora/collections"),
             (std::vector<std::string>{"imported.json", "pets.json", "store.json"}));

    await(controller().importOpenApi(false));
    // Operations that are found again count as updated even if nothing in them changed; the import
    // finds the existing requests and adds no copies.
    QCOMPARE(controller().state().message,
             std::optional<std::string>("OpenAPI import: 0 created, 3 updated, 0 skipped, 0 deprecated"));

    // A broken document leaves the workspace as it was and says why.
    const VelmoraState before = controller().state();
    writeText(project() + "/openapi.yaml", "paths: [unclosed\n");
    await(controller().importOpenApi(false));
    const std::string message = controller().state().message.value_or("");
    QVERIFY2(message.starts_with("OpenAPI import failed. Check the specification and try again.\nopenapi.yaml: line "),
             message.c_str());
    QVERIFY(!controller().state().isBusy);
    // The workspace alone is compared, because the message is meant to differ.
    QCOMPARE(controller().state().workspace, before.workspace);

    // Without a document nothing happens.
    await(controller().unlinkOpenApiSpec());
    const VelmoraState unlinked = controller().state();
    await(controller().importOpenApi(false));
    // The whole state is compared, message included: an import without a document is silent.
    QCOMPARE(controller().state(), unlinked);
}

void TestVelmoraController::importedPlaceholdersHaveValues()
{
    // The three parameters differ in where a value can come from: "kind" has an example, "limit" a
    // default in its schema, and "cursor" neither.
    writeText(project() + "/openapi.yaml", R"(openapi: 3.0.0
servers: [{url: "http://127.0.0.1:9/v1"}]
paths:
  /pets/{kind}:
    get:
      operationId: listPets
      parameters:
        - {name: kind, in: path, required: true, example: dog}
        - {name: limit, in: query, schema: {type: integer, default: 20}}
        - {name: cursor, in: query, schema: {type: string}}
)");
    openProject(project());
    await(controller().importOpenApi(false));
    const auto variables = [this] { return controller().state().selectedEnvironment()->variables.get(); };
    // The default keeps its JSON type, so "limit" is the number 20. "cursor" gets no variable,
    // because there is no value to give it.
    QCOMPARE(variables(), (Json{{"baseUrl", "http://127.0.0.1:9/v1"}, {"kind", "dog"}, {"limit", 20}}));
    // Nothing the send would use is undefined; the optional cursor waits, switched off.
    const VelmoraRequest listPets = *requestNamed(controller().state(), "listPets");
    QCOMPARE(listPets.undefinedVariables(variables()), std::vector<std::string>{});
    QCOMPARE(listPets.disabledQuery, (OrderedStringMap{{"cursor", "{{cursor}}"}}));
    // A value the user set is theirs: a re-import fills only what is missing.
    EnvironmentFile local = *controller().state().selectedEnvironment();
    // "kind" is left out and "limit" changed to a text, so one import shows both rules: the
    // missing value comes back as "dog", the changed one stays "50".
    local.variables = JsonValue(Json{{"baseUrl", "http://127.0.0.1:9/v1"}, {"limit", "50"}});
    await(controller().saveEnvironment(local));
    await(controller().importOpenApi(false));
    QCOMPARE(variables(), (Json{{"baseUrl", "http://127.0.0.1:9/v1"}, {"limit", "50"}, {"kind", "dog"}}));
}

void TestVelmoraController::openApiConflicts()
{
    writeText(project() + "/openapi.yaml", kPetsDocument);
    openProject(project());
    await(controller().importOpenApi(false));
    const VelmoraRequest original = *requestNamed(controller().state(), "listPets");
    await(controller().saveRequest(original.copyWith({.name = "My pets"})));
    await(controller().importOpenApi(false));
    // The renamed request is the one skipped. It was edited since its last import, so overwriting
    // it would lose the user's work; the other two are updated.
    QCOMPARE(controller().state().message,
             std::optional<std::string>("OpenAPI import: 0 created, 2 updated, 1 skipped, 0 deprecated"));
    QVERIFY(requestNamed(controller().state(), "My pets")->metadata.conflicted);

    // Keep Local: the flag goes, the fields stay; the next import brings the document's version without a conflict.
    await(controller().keepLocalConflict(original.id));
    QCOMPARE(controller().state().message, std::optional<std::string>("Kept local request version"));
    const VelmoraRequest* kept = requestNamed(controller().state(), "My pets");
    QVERIFY(kept && !kept->metadata.conflicted);
    // Keeping the local version makes it the new base for comparison. The next import therefore
    // sees no edit by the user and updates the request, which brings the name "listPets" back.
    QCOMPARE(kept->metadata.lastImportedRequest->get(), kept->comparableJson());
    await(controller().importOpenApi(false));
    QCOMPARE(controller().state().message,
             std::optional<std::string>("OpenAPI import: 0 created, 3 updated, 0 skipped, 0 deprecated"));
    QVERIFY(requestNamed(controller().state(), "listPets"));

    // Replace With OpenAPI: the document's version under the same id, flags cleared.
    await(controller().saveRequest(
        requestNamed(controller().state(), "listPets")->copyWith({.name = "Mine", .url = "{{baseUrl}}/mine"})));
    await(controller().importOpenApi(false));
    // The edits to name and URL make the request differ from its base again, so the import marks
    // it and leaves both fields for the user to decide.
    QVERIFY(requestNamed(controller().state(), "Mine")->metadata.conflicted);
    await(controller().replaceWithOpenApi(original.id));
    QCOMPARE(controller().state().message, std::optional<std::string>("Replaced request with OpenAPI version"));
    const VelmoraRequest* replaced = requestNamed(controller().state(), "listPets");
    QVERIFY(replaced);
    // The id has to survive the replacement: the selection, the remembered response and the next
    // import refer to the request by it.
    QCOMPARE(replaced->id, original.id);
    QCOMPARE(replaced->url, std::string("{{baseUrl}}/pets"));
    QVERIFY(!replaced->metadata.conflicted && !replaced->metadata.deprecated && !replaced->metadata.missingFromSpec);
    // The last imported and the last document version are the same again, so the request starts
    // without a difference that could become a conflict.
    QCOMPARE(replaced->metadata.lastImportedRequest, replaced->metadata.lastOpenApiRequest);
    QVERIFY(readText(project() + "/.velmora/collections/pets.json").find("{{baseUrl}}/mine") == std::string::npos);

    // A request without a document version is left alone, but the message still comes.
    await(controller().createRequest(controller().state().workspace->collections[0].id));
    const VelmoraRequest plain = *controller().state().selectedRequest();
    await(controller().replaceWithOpenApi(plain.id));
    // A request the user made has no document version to go back to, so replacing it must not
    // empty or reset it.
    QCOMPARE(*controller().state().selectedRequest(), plain);
    QCOMPARE(controller().state().message, std::optional<std::string>("Replaced request with OpenAPI version"));
}

void TestVelmoraController::previewOpenApiChanges()
{
    // Without a project there is nothing to compare, which gives an empty report and not a
    // failure.
    QCOMPARE(awaitOnLoop(controller().previewOpenApiChanges()), OpenApiChangeReport{});
    writeText(project() + "/openapi.yaml", kPetsDocument);
    openProject(project());
    // The report is ordered by path, not as the document lists them: there, /store comes before
    // /ping.
    QCOMPARE(awaitOnLoop(controller().previewOpenApiChanges()).added,
             (std::vector<std::string>{"GET /pets", "GET /ping", "GET /store"}));
    await(controller().importOpenApi(false));
    // Right after an import nothing differs, so the report is the same as an empty one, the base
    // URL included.
    QCOMPARE(awaitOnLoop(controller().previewOpenApiChanges()), OpenApiChangeReport{});
    std::string changed = kPetsDocument;
    // The replaced text has 13 characters. The operation keeps its method, path and id, so it must
    // be reported as modified and not as one added and one removed.
    changed.replace(changed.find("summary: List"), 13, "summary: All");
    writeText(project() + "/openapi.yaml", changed);
    const OpenApiChangeReport report = awaitOnLoop(controller().previewOpenApiChanges());
    QCOMPARE(report.modified.size(), std::size_t{1});
    QCOMPARE(report.modified[0].changedParts(), std::vector<std::string>{"summary changed"});
    writeText(project() + "/openapi.yaml", "{ broken");
    QVERIFY(!failureOf(QFuture<void>(controller().previewOpenApiChanges())).isEmpty());
}

void TestVelmoraController::documentStepIsKnownFromTheOpening()
{
    // A project without a document takes one up as soon as it is copied in.
    controller().setSpecWatchPeriod(std::chrono::milliseconds(20));
    openProject(project());
    QVERIFY(!controller().state().detectedSpecPath);
    const QString document = project() + "/openapi.yaml";
    writeText(document, kPetsDocument);
    // The watch finds the file on one of its next ticks, so the check waits and retries. It needs
    // no reopening.
    QTRY_COMPARE(controller().state().detectedSpecPath, std::optional<std::string>("openapi.yaml"));
    QCOMPARE(controller().state().specStep, SpecStep::Unknown); // not imported: nothing to be in step with
    await(controller().importOpenApi(false));
    QCOMPARE(controller().state().specStep, SpecStep::InStep);

    // Opened again as it was: in step. Changed while the project was closed, as a pull does: changed, and the
    // watch, which compares times from the opening on, could not have told.
    for (const bool changedWhileClosed : {false, true}) {
        controller().goToHome();
        if (changedWhileClosed) {
            std::string changed = kPetsDocument;
            changed.replace(changed.find("summary: List"), 13, "summary: All");
            writeText(document, changed);
        }
        // The opening has to compare the document's content with what was imported, since the
        // file's time at the opening is where the watch starts from.
        openProject(project());
        const SpecStep expected = changedWhileClosed ? SpecStep::Changed : SpecStep::InStep;
        // The comparison runs after the opening and reports later, so the state is awaited and not
        // read once.
        QTRY_COMPARE(controller().state().specStep, expected);
        QCOMPARE(controller().state().specChanged, changedWhileClosed);
    }
    // A controller that goes while its check is out stops it and waits for it: nothing is reported to what is gone.
    for (int i = 0; i < 5; ++i) {
        // Goes out of scope right after opening, while its check may still be running. Repeating
        // it raises the chance of meeting that moment.
        VelmoraController passing(m_services->services(), {});
        await(passing.initialized());
        await(passing.openProject(project().toStdString()));
    }
    controller().ignoreSpecChange();
    QCOMPARE(controller().state().specStep, SpecStep::Changed); // ignored, still not in step
    QVERIFY(!controller().state().specChanged);

    // Unlinked, the document in the folder is not taken up again until the project is opened again.
    await(controller().unlinkOpenApiSpec());
    QVERIFY(!controller().isWatchingDocument());
    // Runs one check by hand, so the absence of the document is not just a tick that has not come
    // yet.
    await(controller().runDocumentWatch());
    QVERIFY(!controller().state().detectedSpecPath);
}

void TestVelmoraController::documentWatch()
{
    const QString document = project() + "/openapi.yaml";
    writeText(document, kPetsDocument);
    touch(document, -100); // room to move forwards and backwards
    // A short period, set before the opening that starts the watch, so the waiting checks below
    // end quickly.
    controller().setSpecWatchPeriod(std::chrono::milliseconds(20));
    openProject(project());
    const auto changedMessage = std::optional<std::string>("OpenAPI specification changed");

    touch(document, 10); // a save without any change of content still counts
    QTRY_VERIFY(controller().state().specChanged);
    QCOMPARE(controller().state().message, changedMessage);
    QVERIFY(controller().state().workspace->settings.lastOpenApiChangeDetectionAt);
    // The time of detection is written to the settings after the state is published, so the file
    // may lag behind and is checked repeatedly.
    QTRY_VERIFY(readText(project() + "/.velmora/settings.json").find("lastOpenApiChangeDetectionAt") !=
                std::string::npos);
    // While the file stays newer, every tick reports it again, even after the notice was dismissed.
    controller().clearMessage();
    // Clearing the message leaves the change itself unanswered, so a later tick puts the notice
    // back. Ignoring the change, as below, is what ends it.
    QTRY_COMPARE(controller().state().message, changedMessage);

    controller().ignoreSpecChange();
    QVERIFY(!controller().state().specChanged);
    QCOMPARE(controller().state().message, std::optional<std::string>("Spec change ignored for now"));
    touch(document, -50); // restored from an older copy: not reported
    // A check by hand gives a definite moment at which the older file has been looked at. Waiting
    // for a tick could not prove that nothing was reported.
    await(controller().runDocumentWatch());
    QVERIFY(!controller().state().specChanged);
    // Counted from the file's first time, it was at -100 s when opened, -90 when reported and -140
    // when restored. This brings it to -40, newer than all of them, so it is reported again.
    touch(document, 100);
    QTRY_VERIFY(controller().state().specChanged);

    // An import remembers the new time: the change it took in is not reported again.
    await(controller().importOpenApi(false));
    QVERIFY(!controller().state().specChanged);
    await(controller().runDocumentWatch());
    QVERIFY(!controller().state().specChanged);

    await(controller().unlinkOpenApiSpec());
    QCOMPARE(controller().state().message, std::optional<std::string>("OpenAPI spec unlinked"));
    QVERIFY(!controller().state().detectedSpecPath);
    QVERIFY(!controller().state().workspace->settings.linkedOpenApiSpec);
    // A change that would be reported if the document were still linked.
    touch(document, 10);
    QVERIFY(!controller().isWatchingDocument()); // the watch stopped
    await(controller().runDocumentWatch());
    QVERIFY(!controller().state().specChanged);

    openProject(project()); // detected again by its name, and watched
    QCOMPARE(controller().state().detectedSpecPath, std::optional<std::string>("openapi.yaml"));
    // Unlinking lasts while the project is open; a new opening looks for documents again and
    // starts a new watch.
    QVERIFY(controller().isWatchingDocument());
    controller().goToHome();
    QVERIFY(!controller().isWatchingDocument());
    touch(document, 10);
    // A check that still comes after the project is closed must do nothing: the start page's
    // message stays as it was.
    await(controller().runDocumentWatch());
    QCOMPARE(controller().state().message, std::optional<std::string>("Returned to start page"));
}

// The controller needs an event loop for its futures and timers but no window system, so the tests
// run with a plain core application. The moc file is included below because the test class is
// declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestVelmoraController)
#include "test_velmora_controller.moc"
