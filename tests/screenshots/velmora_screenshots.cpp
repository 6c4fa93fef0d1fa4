// Renders every screen built so far from scripted states into PNG files, for people to look at.
// usage: velmora_screenshots <output-folder>   (scripts/screenshots runs it offscreen)
#include "app/velmora_app.h"
#include "core/services/storage/project_storage_service.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/application/velmora_providers.h"
#include "features/project/presentation/dialogs/collection_import_dialog.h"
#include "features/project/presentation/dialogs/level_settings_dialog.h"
#include "features/project/presentation/dialogs/workspace_dialogs.h"
#include "features/project/presentation/editor/request_editor.h"
#include "features/project/presentation/page/page_banners.h"
#include "features/project/presentation/page/velmora_home_page.h"
#include "features/project/presentation/response/response_viewer.h"
#include "features/project/presentation/widgets/action_list_view.h"
#include "features/project/presentation/widgets/find_bar.h"
#include "features/project/presentation/widgets/page_dialog.h"
#include "tests/support/await.h"
#include "tests/support/loopback_server.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cstdio>

using namespace velmora;

namespace {

// main sets this from its single argument before the first picture. save and saveWithDialog both
// build a path from it, so picture names are given bare, without folder or extension.
QString g_output;

// Handling one event can post another, such as a layout request followed by a paint, so the queue
// is worked through five times. A round ends early when nothing is queued, so this does not wait
// for a timer or a worker. settleUntil does that.
void settle()
{
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Runs the event loop until `done` holds, for ten seconds at most.
void settleUntil(const std::function<bool()>& done)
{
    // The condition is tested before the clock, so one that already holds costs no wait. When the
    // ten seconds run out the function returns just as it does on success, and the caller goes on
    // with whatever state is there.
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The condition can turn true partway through a round, before the widgets that depend on it
    // are laid out and painted, so the queue is worked through once more.
    settle();
}

// grab draws the widget and its children rather than the screen, so a dialog, being a window of
// its own, does not appear in the picture; saveWithDialog is for those. A failed write is reported
// on stderr and the run continues, while written paths go to stdout.
void save(QWidget& window, const char* name)
{
    settle();
    const QString path = g_output + "/" + name + ".png";
    if (!window.grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

// Puts a recent-projects list where the next VelmoraApp looks for its saved state, so it has to
// run before that window is made. `count` may be at most 7, because the loop uses it to index the
// seven names.
void writeRecentProjects(const QString& root, int count)
{
    const QString file =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/velmora/app_state.json";
    // Opening a QFile for writing does not create missing parent folders, and main has removed
    // this one.
    QDir().mkpath(QFileInfo(file).absolutePath());
    Json projects = Json::array();
    const char* names[] = {"payments-api", "storefront", "internal-tools", "weather-service",
                           "billing",      "search",     "auth-gateway"};
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        // Spreads the times from minutes to days, newest first: i = 0 gives 10 minutes ago, i = 1
        // gives 11 hours 10 minutes, and i = 6 gives 66 hours 10 minutes.
        const QDateTime when = now.addSecs(-3600 * 11 * i - 600);
        QDir().mkpath(root + "/work/" + names[i]); // the list shows only folders that still exist
        projects.push_back(Json{{"path", QString(root + "/work/" + names[i]).toStdString()},
                                {"name", names[i]},
                                {"lastOpenedAt", when.toString(Qt::ISODateWithMs).toStdString()}});
    }
    QFile out(file);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(QByteArray::fromStdString(prettyJson(Json{{"recentProjects", projects}})));
}

// Builds the project that the later pictures share and returns its folder. main selects by the ids
// given here (c1, c2, f1, r1 to r6), so changing one means changing the script as well. The folder
// is also the first entry of the recent-projects list.
QString makeProject(const QString& root)
{
    const QString path = root + "/work/payments-api";
    QDir().mkpath(path);
    // Opening the folder yields a workspace to start from. Just its collections are replaced
    // before it is saved again; the environments main looks up later are not made here.
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(path.toStdString());
    const auto request = [](std::string id, std::string name, std::string method, std::string url) {
        return VelmoraRequest{.id = std::move(id),
                              .name = std::move(name),
                              .method = method,
                              .url = std::move(url),
                              .headers = {{"Accept", "application/json"}}};
    };
    // For a request in the folder f1 with no auth of its own. That folder sets a header but no
    // auth, so the bearer token comes from the collection above it. It fits collection c2 alone,
    // where f1 is defined.
    const auto inheriting = [](VelmoraRequest made) {
        made.auth = RequestAuth{.type = AuthType::Inherit};
        made.folderId = "f1";
        return made;
    };
    workspace.collections = {
        RequestCollection{.id = "c1",
                          .name = "Payments",
                          .fileName = "payments.json",
                          .requests = {request("r1", "List payments", "GET", "{{baseUrl}}/payments"),
                                       request("r2", "Create payment", "POST", "{{baseUrl}}/payments"),
                                       request("r3", "Refund a payment with a long descriptive name", "POST",
                                               "{{baseUrl}}/payments/{{id}}/refund")}},
        RequestCollection{
            .id = "c2",
            .name = "Customers",
            .fileName = "customers.json",
            .requests = {inheriting(request("r4", "Get customer", "GET", "{{baseUrl}}/customers/{{id}}")),
                         request("r5", "Search customers", "QUERY", "{{baseUrl}}/customers"),
                         request("r6", "Check calendar", "PROPFIND", "{{baseUrl}}/calendars/{{id}}")},
            // Its token and tenant for every request that inherits them, and a folder of its own.
            .folders = {RequestFolder{.id = "f1", .name = "Lookups", .settings = {.headers = {{"X-Region", "eu"}}}}},
            .settings = {.auth = RequestAuth{.type = AuthType::Bearer, .token = "{{token}}"},
                         .headers = {{"X-Tenant", "acme"}}}}};
    ProjectStorageService::saveWorkspaceNow(workspace);
    // A document with no paths is enough to have an OpenAPI file beside the project. main swaps it
    // for the petstore document before the OpenAPI pictures.
    QFile spec(path + "/openapi.yaml");
    spec.open(QIODevice::WriteOnly);
    spec.write("openapi: 3.0.0\npaths: {}\n");
    return path;
}

// A dialog is a window of its own; it is drawn here over the dimmed window, as a person sees it.
void saveWithDialog(QWidget& window, QWidget& dialog, const char* name)
{
    // The window is grabbed before a hidden dialog is shown, and the two pictures are then put
    // together by hand. The dialog stays open afterwards, so the caller has to close or destroy
    // it.
    settle();
    QImage image = window.grab().toImage();
    // A dialog the caller has just built is sized to its content and shown here. One the page has
    // opened, or one passed in a second time, keeps the size it has.
    if (!dialog.isVisible()) {
        dialog.adjustSize();
        dialog.show();
    }
    settle();
    const QImage shown = dialog.grab().toImage();
    QPainter painter(&image);
    // Painted before the dialog, so the window alone is darkened. An alpha of 130 out of 255 takes
    // away about half of its brightness.
    painter.fillRect(image.rect(), QColor(0, 0, 0, 130));
    // Centred across, with a third of the spare height above: a 500-pixel dialog in an 800-pixel
    // window starts at y = 100. For a dialog taller than the window the result would be negative,
    // so it is held at 0 and the title stays in the picture.
    const QPoint at((image.width() - shown.width()) / 2, std::max(0, (image.height() - shown.height()) / 3));
    painter.setPen(QColor(0x334155));
    // Puts the one-pixel outline just outside the dialog. For a dialog 300 wide at x = 250 the
    // lines fall on 249 and 550, while its own pixels cover 250 to 549.
    painter.drawRect(QRect(at, shown.size()).adjusted(-1, -1, 0, 0));
    painter.drawImage(at, shown);
    painter.end();
    const QString path = g_output + "/" + name + ".png";
    image.save(path);
    std::printf("%s\n", qPrintable(path));
}

// The palette as it opens, and with "pets" typed: the commands and requests that match.
void savePalette(QWidget& window, const char* name)
{
    // The page's real commands come first, followed by request rows written out by hand. Those
    // requests do not exist in the open project; they are there so that typing "pets" has
    // something to match.
    const QStringList entries =
        VelmoraHomePage::commandPaletteEntries() +
        QStringList{"GET  List pets  ·  {{baseUrl}}/pets", "POST  Create a pet  ·  {{baseUrl}}/pets",
                    "GET  Show pet by id  ·  {{baseUrl}}/pets/{{petId}}", "GET  List users  ·  {{baseUrl}}/users"};
    const std::unique_ptr<QDialog> palette = commandPaletteDialog(nullptr, QStringLiteral("Command Palette"), entries);
    saveWithDialog(window, *palette, name);
    // A second palette is built instead of typing into the first, which is already visible and so
    // would not be sized again. This one is filtered while hidden, then sized and shown with the
    // shorter list.
    const std::unique_ptr<QDialog> filtered = commandPaletteDialog(nullptr, QStringLiteral("Command Palette"), entries);
    filtered->findChild<QLineEdit*>(QStringLiteral("paletteFilter"))->setText(QStringLiteral("pets"));
    saveWithDialog(window, *filtered, (std::string(name) + "-filtered").c_str());
}

// Saves the dialog the page opened under that object name over the window, then closes it.
void saveOpenDialog(QWidget& window, const char* objectName, const char* name)
{
    settle();
    // The search goes through the window's descendants, so the dialog needs the window or
    // something inside it as its parent. A missing dialog costs one picture and a line on stderr.
    // A found one stays open after its picture, which lets a later step click inside it;
    // closeDialogs ends it.
    auto* dialog = window.findChild<QDialog*>(QString::fromLatin1(objectName));
    if (!dialog) {
        std::fprintf(stderr, "no dialog %s\n", objectName);
        return;
    }
    saveWithDialog(window, *dialog, name);
}

// Closes nested dialogs too, such as an editor opened from a manager. Call it before opening the
// next group: object names like environmentEditor and changeReview are used more than once, and
// saveOpenDialog goes by name.
void closeDialogs(QWidget& window)
{
    for (QDialog* dialog : window.findChildren<QDialog*>()) dialog->close();
    settle();
}

} // namespace

// One long script in which each state builds on those before it: drafts, saved environments, sent
// requests and imports carry over into later pictures. Moving a block can therefore change the
// pictures after it. A wrong argument count returns 2; a missed picture or wait is reported on
// stderr and does not change the result.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: velmora_screenshots <output-folder>\n", stderr);
        return 2;
    }
    g_output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_output);
    // Must come before any standard path is read. It redirects those locations to test folders;
    // without it the removal on the next line would delete the user's own Velmora data.
    QStandardPaths::setTestModeEnabled(true);
    // Leftovers from an earlier run would put recent projects on the start page that is meant to
    // be empty.
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/velmora").removeRecursively();
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    AppTheme::apply(application, AppTheme::darkTheme());
    // Deletes its folder when it is destroyed, so it is declared outside the blocks of both
    // windows and outlives them.
    QTemporaryDir root;

    {
        // This window has a block of its own so that it is gone before the recent-projects file is
        // written. The second VelmoraApp then reads that file as it starts.
        VelmoraApp window(false);
        window.resize(kWindowWidth, kWindowHeight);
        window.show();
        test::awaitOnLoop(window.providers().velmoraController().initialized());
        save(window, "start-page-empty");
    }
    writeRecentProjects(root.path(), 7);
    {
        VelmoraApp window(false);
        window.resize(kWindowWidth, kWindowHeight);
        window.show();
        VelmoraController& controller = window.providers().velmoraController();
        test::awaitOnLoop(controller.initialized());
        save(window, "start-page-recent-projects");
        window.resize(kMinimumWindowWidth, kMinimumWindowHeight); // narrower than the card's side-by-side width
        save(window, "start-page-narrow");
        window.resize(kWindowWidth, kWindowHeight);

        {
            // A project with nothing in it yet: its two ways in.
            const QString empty = root.path() + "/work/new-api";
            QDir().mkpath(empty);
            test::awaitOnLoop(controller.openProject(empty.toStdString()));
            save(window, "workspace-empty-project");
        }
        const QString projectPath = makeProject(root.path());
        // Shortened before the project is opened, so that the change made to the document near the
        // end of the script is noticed within moments.
        controller.setSpecWatchPeriod(std::chrono::milliseconds(100));
        test::awaitOnLoop(controller.openProject(projectPath.toStdString()));
        save(window, "workspace");
        controller.selectRequest("c1", "r2");
        window.resize(kMinimumWindowWidth, kMinimumWindowHeight);
        save(window, "workspace-narrow");
        window.resize(kWindowWidth, kWindowHeight);
        controller.selectRequest("c1", "r3");
        VelmoraHomePage& page = *window.page();
        // Selecting r3 first gives it a draft to dereference. The copy is edited and put back but
        // not saved, so its tab still shows as changed once r2 is selected.
        VelmoraRequest draft = *page.drafts().draft("r3");
        draft.name = "Refund a payment (edited)";
        page.drafts().replaceDraft(draft);
        controller.selectRequest("c1", "r2");
        save(window, "workspace-dirty-tab");
        // The keyboard's place on a filled button.
        for (QPushButton* button : page.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Send") && button->isVisible()) button->setFocus(Qt::TabFocusReason);
        save(window, "focus-send-button");
        savePalette(window, "command-palette");
        {
            // The page is the parent, but the unique_ptr deletes the dialog first, at the end of
            // the block. A QObject takes itself off its parent's list when destroyed, so it is not
            // deleted twice.
            const std::unique_ptr<QDialog> one =
                saveChangesDialog(&page, {QStringLiteral("Refund a payment (edited)")});
            saveWithDialog(window, *one, "dialog-save-changes");
            const std::unique_ptr<QDialog> several = saveChangesDialog(
                &page, {QStringLiteral("Refund a payment (edited)"), QStringLiteral("Create payment")});
            saveWithDialog(window, *several, "dialog-save-changes-several");
        }
        // A placeholder the environment does not define is marked before anything goes out.
        controller.selectRequest("c2", "r4");
        save(window, "editor-undefined-variable");
        {
            const std::unique_ptr<QDialog> ask = questionDialog(
                &page, QStringLiteral("id is not defined in local. Send the placeholders as they are written?"),
                QStringLiteral("Send anyway"));
            saveWithDialog(window, *ask, "dialog-send-anyway");
        }
        {
            // Other clients' files, read and previewed before anything is written.
            const QString data = QStringLiteral(VELMORA_SOURCE_DIR) + "/tests/data/import/";
            // Each set of paths gets a fresh dialog, so no preview carries over into the next
            // picture. The Import button becoming enabled is the sign that reading has finished;
            // after ten seconds without it, the picture is taken anyway.
            const auto shot = [&](const QStringList& paths, const char* name) {
                const std::unique_ptr<CollectionImportDialog> import(new CollectionImportDialog(controller, {}, &page));
                import->readPaths(paths);
                if (!QTest::qWaitFor([&] { return import->button(QStringLiteral("Import"))->isEnabled(); },
                                     10'000)) // read on a worker
                    std::fprintf(stderr, "the import dialog did not finish reading %s\n", name);
                saveWithDialog(window, *import, name);
            };
            shot({data + "shop.postman_collection.json", data + "staging.postman_environment.json"}, "dialog-import");
            shot({data + "bruno-shop"}, "dialog-import-bruno");
            shot({QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/openapi/petstore.yaml")}, "dialog-import-openapi");
        }
        // Routine notices float over the bottom edge.
        test::awaitOnLoop(controller.createCollection("Reports"));
        save(window, "toast-notice");
        test::awaitOnLoop(page.deleteRequest("r4"));
        save(window, "toast-undo-delete");
        // r4 has to come back, because the pictures of inherited auth and headers further down
        // select it again.
        if (auto* undo = page.findChild<QPushButton*>(QStringLiteral("toastAction"))) undo->click();
        // The undo selects the request it brings back once it is saved: the editor's pictures come after that.
        if (!QTest::qWaitFor([&] { return controller.state().selectedRequestId == std::optional<std::string>("r4"); },
                             10'000))
            std::fprintf(stderr, "the undone delete did not select its request\n");
        settle();
        controller.selectRequest("c1", "r2");

        // The editor on each of its sections.
        const auto section = [&](const QString& name) {
            // Matches the start of the text, since a segment can show more than its section's
            // name, as Body does on a GET. Other widgets use the same object name, so just the
            // segments that can be seen in the page are clicked.
            for (QPushButton* button : page.findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
                if (button->text().startsWith(name) && button->isVisibleTo(&page)) button->click();
            settle();
        };
        section(QStringLiteral("Headers"));
        save(window, "editor-headers");
        // `edited` is the common starting point for the pictures below. The blocks that follow
        // change copies of it and then put it back, so their changes do not reach the next
        // section.
        VelmoraRequest edited = *page.drafts().draft("r2");
        // The text stops after a comma with no closing brace, which is what makes the invalid-JSON
        // picture possible.
        edited.body = RequestBodyData{.type = RequestBodyType::Json,
                                      .text = "{\n  \"amount\": 1250,\n  \"currency\": \"EUR\",\n"};
        edited.auth = RequestAuth{.type = AuthType::Basic, .username = "merchant", .password = "secret"};
        edited.query = {{"expand", "customer"}, {"limit", "20"}};
        edited.disabledQuery = {{"debug", "true"}};
        edited.disabledHeaders = {{"X-Debug-Trace", "1"}};
        // replaceDraft changes the stored draft and render draws the page from it. The pair is
        // repeated wherever a draft is changed without selecting another request.
        page.drafts().replaceDraft(edited);
        page.render(controller.state());
        section(QStringLiteral("Params"));
        save(window, "editor-params");
        {
            // The URL's ":name" segments, each with its row under the query's.
            VelmoraRequest withPath = edited;
            withPath.url = "{{baseUrl}}/customers/:customerId/payments/:paymentId";
            // The names match the ":" segments of the URL. One value is a placeholder and the
            // other is empty, so the picture shows a filled row and an unfilled one.
            withPath.pathVariables = {{"customerId", "{{customer}}"}, {"paymentId", ""}};
            page.drafts().replaceDraft(withPath);
            page.render(controller.state());
            settle();
            save(window, "editor-params-path");
            page.drafts().replaceDraft(edited);
            page.render(controller.state());
            settle();
        }
        section(QStringLiteral("Headers"));
        // This object name can occur in more than one section, so the Headers section is brought
        // up first and just the buttons visible there are clicked.
        for (QPushButton* bulk : page.findChildren<QPushButton*>(QStringLiteral("bulkEdit")))
            if (bulk->isVisibleTo(&page)) bulk->click();
        settle();
        save(window, "editor-headers-bulk");
        section(QStringLiteral("Body"));
        save(window, "editor-body-invalid-json");
        {
            // A valid body with the find open and a bracket matched at the cursor.
            VelmoraRequest found = edited;
            found.body->text =
                "{\n  \"amount\": 1250,\n  \"currency\": \"EUR\",\n  \"customer\": {\"id\": \"cus_88\"},\n"
                "  \"items\": [\n    {\"sku\": \"A-1\", \"amount\": 1000},\n    {\"sku\": \"B-2\", \"amount\": 250}\n  "
                "]\n}";
            page.drafts().replaceDraft(found);
            page.render(controller.state());
            settle();
            auto* body = page.findChild<QPlainTextEdit*>(QStringLiteral("bodyText"));
            if (body && page.findChild<RequestEditor*>()->openFindFor(body)) {
                // The page holds more than one find bar, the response viewer's among them. The
                // right one is visible and sits under the same grandparent as the body's text box.
                for (FindBar* bar : page.findChildren<FindBar*>())
                    if (bar->isVisibleTo(&page) && body->parentWidget()->parentWidget()->isAncestorOf(bar)) {
                        QTest::keyClicks(bar->field(), QStringLiteral("amount"));
                        QTest::keyClick(bar->field(), Qt::Key_Return);
                    }
                settle();
            }
            save(window, "editor-body-find");
            found.body = RequestBodyData{.type = RequestBodyType::File, .filePath = "fixtures/receipt.pdf"};
            page.drafts().replaceDraft(found);
            page.render(controller.state());
            settle();
            save(window, "editor-body-file");
            // A shared collection's file from outside the project: marked, and Send will ask.
            found.body = RequestBodyData{.type = RequestBodyType::File, .filePath = "/home/ana/.ssh/id_rsa"};
            page.drafts().replaceDraft(found);
            page.render(controller.state());
            settle();
            save(window, "editor-body-file-outside");
            // A GET that carries a body says so in its section's name.
            VelmoraRequest search = found;
            // Copying keeps the change to GET out of `found`, which is still a POST for the form
            // picture below.
            search.method = "GET";
            search.body = RequestBodyData{.type = RequestBodyType::Json,
                                          .text = "{\n  \"query\": {\"match\": {\"status\": \"paid\"}}\n}"};
            page.drafts().replaceDraft(search);
            page.render(controller.state());
            settle();
            save(window, "editor-body-on-get");
            found.body =
                RequestBodyData{.type = RequestBodyType::UrlEncoded,
                                .formData = {{"grant_type", "client_credentials"}, {"scope", "payments:read"}}};
            page.drafts().replaceDraft(found);
            page.render(controller.state());
            settle();
            save(window, "editor-body-form-url-encoded");
            // Brings back the Basic auth draft that the Auth picture shows next.
            page.drafts().replaceDraft(edited);
            page.render(controller.state());
            settle();
        }
        section(QStringLiteral("Auth"));
        save(window, "editor-auth");
        // A request that inherits: what it gets, and from where.
        controller.selectRequest("c2", "r4");
        settle();
        save(window, "editor-auth-inherited");
        section(QStringLiteral("Headers"));
        // Headers from three places meet here: Accept from the request itself, X-Region from its
        // folder f1 and X-Tenant from the collection c2.
        save(window, "editor-headers-inherited");
        {
            // A folder's own settings, with what it inherits from its collection.
            const std::unique_ptr<LevelSettingsDialog> settings(
                new LevelSettingsDialog(controller, *controller.state().workspace, {"c2", "f1"}, {}, &page));
            saveWithDialog(window, *settings, "dialog-folder-settings");
            // Searched under the dialog, not the page, because the page's own editor has segments
            // with the same object name and also one called Headers.
            for (QPushButton* segment : settings->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
                if (segment->text() == QStringLiteral("Headers")) segment->click();
            saveWithDialog(window, *settings, "dialog-folder-settings-headers");
        }
        controller.selectRequest("c1", "r2");
        section(QStringLiteral("Auth"));
        section(QStringLiteral("Settings"));
        save(window, "editor-settings");
        {
            // A body of megabytes is shown read-only until the user chooses to edit it.
            VelmoraRequest large = *page.drafts().draft("r2");
            // Items are added until the text reaches 3 MiB (3,145,728 bytes), so the last one may
            // run slightly over. The comma goes before every item but the first, which keeps the
            // JSON valid. Amounts stay between 0 and 4999: i = 715 gives 5005 % 5000 = 5.
            std::string items = "[";
            for (int i = 0; items.size() < 3 * 1024 * 1024; ++i)
                items += std::string(i ? "," : "") + "\n  {\"id\": " + std::to_string(i) +
                         ", \"amount\": " + std::to_string(i * 7 % 5000) + "}";
            large.body = RequestBodyData{.type = RequestBodyType::Json, .text = items + "\n]"};
            page.drafts().replaceDraft(large);
            page.render(controller.state());
            section(QStringLiteral("Body"));
            // A body this large is checked once the typing pauses, on a worker: the picture waits for its answer.
            settleUntil([&] { return page.drafts().bodyCheck("r2") != nullptr; });
            save(window, "editor-body-large");
            page.drafts().replaceDraft(edited);
            page.render(controller.state());
        }

        // The response viewer after real sends to a loopback server.
        test::LoopbackServer server;
        // The data fits the steps that follow: two items for the path filter, two ids starting
        // with "cus_" for the find, and a total and a first currency for the assertions.
        server.server().Get("/payments", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Cache-Control", "no-store");
            response.set_header("X-Request-Id", "7f3c2a9e-51d4-4b8e-9a61-0c2f4e8d1b77");
            response.set_content(
                R"({"data":[{"id":"pay_1042","amount":1250,"currency":"EUR","captured":true,)"
                R"("customer":{"id":"cus_88","email":"ana@example.test"},"refunds":[],"note":null},)"
                R"({"id":"pay_1041","amount":99.5,"currency":"USD","captured":false,)"
                R"("customer":{"id":"cus_12","email":"li@example.test"},"refunds":[{"id":"re_3","amount":20}],)"
                R"("note":"Split \"express\" order"}],"hasMore":false,"total":2})",
                "application/json");
        });
        // Holds its answer back until release is called, so the request stays out for as long as
        // the picture needs. The wait blocks the server's thread, not the event loop that draws
        // the window.
        server.server().Get("/slow", [&server](const httplib::Request&, httplib::Response& response) {
            server.waitForRelease();
            response.set_content("{}", "application/json");
        });
        server.start();
        // While the request is out, its panel says so.
        controller.selectRequest("c1", "r1");
        {
            VelmoraRequest slow = *page.drafts().draft("r1");
            slow.url = server.url("/slow");
            page.drafts().replaceDraft(slow);
            // The future is kept rather than awaited, so the script can go on running the event
            // loop while the request is out.
            QFuture<void> sending = page.sendDraft();
            for (int i = 0; i < 100 && !page.responseViewer()->isShowingSending(); ++i) settle();
            // The picture shows a wait of more than a second, as the elapsed time reads it.
            const auto* elapsed = page.responseViewer()->findChild<QLabel*>(QStringLiteral("sendingElapsed"));
            // The label is read until it shows 1.3. If there is no such label the wait ends at
            // once.
            settleUntil([&] { return !elapsed || elapsed->text().startsWith(QStringLiteral("1.3")); });
            save(window, "response-sending");
            // Must come before the await, which would otherwise wait for an answer the handler is
            // still holding back.
            server.release();
            test::awaitOnLoop(sending);
        }
        VelmoraRequest list = *page.drafts().draft("r1");
        list.url = server.url("/payments?limit=2");
        // Chosen to give passes and a failure in one picture: the status is 200 and the total is
        // 2, but the first payment's currency is EUR, so the check for USD fails.
        list.assertions = {{.target = "res.status", .op = "eq", .value = "200"},
                           {.target = "res.body.total", .op = "eq", .value = "2"},
                           {.target = "res.body.data[0].currency", .op = "eq", .value = "USD"},
                           {.target = "res.responseTime", .op = "lt", .value = "1000"}};
        // Takes "pay_1042", the id of the first payment in the answer.
        list.captures = {{.name = "paymentId", .source = "res.body.data[0].id"}};
        page.drafts().replaceDraft(list);
        test::awaitOnLoop(page.sendDraft());
        ResponseViewer& viewer = *page.responseViewer();
        save(window, "response-json-tree");
        viewer.openFind();
        QTest::keyClicks(viewer.findBar()->field(), QStringLiteral("cus_"));
        QTest::keyClick(viewer.findBar()->field(), Qt::Key_Return);
        save(window, "response-find-tree");
        // The star covers both payments, so the filter leaves their two customers' email
        // addresses.
        viewer.setPathFilter(QStringLiteral("$.data[*].customer.email"));
        save(window, "response-path-filter");
        viewer.setPathFilter(QString());
        QTest::keyClick(viewer.findBar()->field(), Qt::Key_Escape);
        viewer.selectBodyViewMode(1);
        save(window, "response-json-raw");
        viewer.setWrapping(true);
        viewer.openFind();
        QTest::keyClick(viewer.findBar()->field(), Qt::Key_Return);
        save(window, "response-raw-wrapped-find");
        QTest::keyClick(viewer.findBar()->field(), Qt::Key_Escape);
        viewer.setWrapping(false);
        viewer.selectTab(1);
        save(window, "response-headers");
        viewer.selectTab(2);
        save(window, "response-timeline");
        viewer.selectTab(3);
        save(window, "response-tests");
        section(QStringLiteral("Tests")); // the editor's tables of what the response showed
        save(window, "editor-tests");
        // Returns to the body tab and its tree view, so the error picture does not start from the
        // Tests tab.
        viewer.selectTab(0);
        viewer.selectBodyViewMode(0);
        list.url = "http://127.0.0.1:1/payments"; // nothing listens there
        page.drafts().replaceDraft(list);
        // The await returns for a send that fails as well; the failure shows up in the viewer, not
        // here.
        test::awaitOnLoop(page.sendDraft());
        save(window, "response-error");
        if (auto* title = page.findChild<QToolButton*>(QStringLiteral("errorTitle"))) title->click();
        save(window, "response-error-details");

        // Dialogs of the project.
        EnvironmentFile staging;
        for (const EnvironmentFile& environment : controller.state().workspace->environments)
            if (environment.name == "staging") staging = environment;
        staging.variables = JsonValue(
            Json{{"baseUrl", "https://staging.payments.example.test"}, {"region", "eu-west"}, {"token", "st-2f9a"}});
        // Gives baseUrl a current value that differs from its stored one, next to two variables
        // that have none.
        staging.currentValues = JsonValue(Json{{"baseUrl", "http://127.0.0.1:8080"}});
        test::awaitOnLoop(controller.saveEnvironment(staging, std::vector<std::string>{"token"}));
        page.showEnvironmentManager();
        saveOpenDialog(window, "environmentManager", "dialog-environments");
        // The row is found by its title, then the list's signal is emitted directly with action 0
        // in place of a mouse click. The editor opens while the manager is still open, and
        // closeDialogs ends both.
        if (auto* environments = window.findChild<ActionListView*>(QStringLiteral("environmentList")))
            for (int row = 0; row < environments->model()->rowCount(); ++row)
                if (environments->model()->index(row, 0).data(TitleRole).toString() == QStringLiteral("staging"))
                    emit environments->actionTriggered(row, 0); // its Edit button

        saveOpenDialog(window, "environmentEditor", "dialog-environment-editor");
        closeDialogs(window);
        test::awaitOnLoop(controller.saveGlobals(JsonValue(Json{{"region", "eu-west"}, {"apiVersion", "2024-06"}})));
        page.showEnvironmentManager();
        for (QPushButton* button : window.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Globals") && button->isVisible()) button->click();
        saveOpenDialog(window, "environmentEditor", "dialog-globals");
        closeDialogs(window);
        // Comes after the loopback sends, so that there are sent requests to list.
        page.showHistory();
        saveOpenDialog(window, "historyDialog", "dialog-history");
        closeDialogs(window);
        page.showSnippets();
        for (QPushButton* chip : window.findChildren<QPushButton*>(QStringLiteral("snippetChip")))
            if (chip->text() == QStringLiteral("Python requests")) chip->click();
        saveOpenDialog(window, "snippetsDialog", "dialog-snippets");
        closeDialogs(window);
        page.showCurlImport();
        // The text has a backslash and a line break inside it, as a command copied from a shell
        // does. It is shown in the field and not imported.
        if (auto* field = window.findChild<QPlainTextEdit*>(QStringLiteral("curlCommand")))
            field->setPlainText(
                QStringLiteral("curl --compressed -k -X POST https://api.example.test/payments \\\n"
                               "  -H 'Content-Type: application/json' \\\n  --max-time 30 -d '{\"amount\": 1250}'"));
        saveOpenDialog(window, "curlImportDialog", "dialog-curl-import");
        closeDialogs(window);

        // The OpenAPI document beside the project: banner, review, import, a change, a conflict.
        QFile::remove(projectPath + "/openapi.yaml");
        QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/openapi/petstore.yaml"),
                    projectPath + "/openapi.yaml");
        // A copy takes over the permissions of its source, which may be read-only, and this file
        // is rewritten twice below.
        QFile::setPermissions(projectPath + "/openapi.yaml", QFile::ReadOwner | QFile::WriteOwner);
        test::awaitOnLoop(controller.openProject(projectPath.toStdString()));
        save(window, "banner-openapi-detected");
        test::awaitOnLoop(page.showOpenApiChangeReview(false));
        saveOpenDialog(window, "changeReview", "dialog-openapi-review");
        closeDialogs(window);
        test::awaitOnLoop(controller.importOpenApi(false));
        settle();
        save(window, "banner-openapi-linked");
        page.showProjectInfo();
        saveOpenDialog(window, "projectInfo", "dialog-project-info");
        closeDialogs(window);

        // Imported requests are looked up by name, since their ids are not known in advance. The
        // first match is returned as a copy, which stays usable after a save or an import replaces
        // the workspace; with no match the id is empty.
        const auto findRequest = [&](const std::string& name) {
            for (const RequestCollection& collection : controller.state().workspace->collections)
                for (const VelmoraRequest& request : collection.requests)
                    if (request.name == name) return std::pair{collection.id, request};
            return std::pair{std::string(), VelmoraRequest{}};
        };
        const auto clickChip = [&](const QString& text) {
            for (QPushButton* chip : window.findChildren<QPushButton*>(QStringLiteral("metadataChip")))
                if (chip->text() == text && chip->isVisibleTo(&window)) chip->click();
        };
        auto [petsId, listPets] = findRequest("listPets");
        controller.selectRequest(petsId, listPets.id);
        settle();
        clickChip(QStringLiteral("OpenAPI"));
        saveOpenDialog(window, "sourceMetadata", "dialog-source-metadata");
        closeDialogs(window);

        // A local edit, then the document changes on disk: the banner says so, and a re-import finds the conflict.
        listPets.url += "?limit=50";
        test::awaitOnLoop(controller.saveRequest(listPets));
        QFile spec(projectPath + "/openapi.yaml");
        spec.open(QIODevice::ReadOnly);
        QByteArray text = spec.readAll();
        spec.close();
        // The document's side of the conflict: it renames the parameter that the local edit has
        // just added to the URL of listPets.
        text.replace("name: limit", "name: pageSize");
        spec.open(QIODevice::WriteOnly | QIODevice::Truncate);
        spec.write(text);
        spec.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
        spec.close();
        // The watch's next tick finds it: wait for it, not only for what is already queued.
        QElapsedTimer waiting;
        waiting.start();
        while (!controller.state().specChanged && waiting.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        save(window, "banner-openapi-changed");
        // The user pointed baseUrl at their own server, and the document's server moved: the review says so.
        {
            EnvironmentFile local = *controller.state().selectedEnvironment();
            local.variables = JsonValue(Json{{"baseUrl", "http://localhost:8080"}});
            test::awaitOnLoop(controller.saveEnvironment(local));
            // `text` already carries the renamed parameter, so the file written here has both
            // changes.
            text.replace("https://{region}.pets.example.test/v1", "https://{region}.pets.example.test/v2");
            spec.open(QIODevice::WriteOnly | QIODevice::Truncate);
            spec.write(text);
            spec.close();
            test::awaitOnLoop(page.showOpenApiChangeReview(false));
            saveOpenDialog(window, "changeReview", "dialog-openapi-review-base-url");
            closeDialogs(window);
        }
        // This second import meets a request changed on both sides, by the saved "?limit=50" and
        // by the document's pageSize, which gives the Conflict chip used below.
        test::awaitOnLoop(controller.importOpenApi(false));
        // An open tab keeps its draft from before the import: the tab goes, without the question about it.
        page.drafts().close(listPets.id, std::nullopt, *controller.state().workspace);
        controller.selectRequest(petsId, listPets.id);
        settle();
        save(window, "editor-conflict");
        clickChip(QStringLiteral("Conflict"));
        saveOpenDialog(window, "conflictDialog", "dialog-conflict");
        // The conflict dialog is still open from its picture, so its button can be clicked to open
        // the diff. Closing the dialogs before this step would leave nothing to click.
        if (auto* conflict = window.findChild<PageDialog*>(QStringLiteral("conflictDialog")))
            conflict->button(QStringLiteral("View Diff"))->click();
        saveOpenDialog(window, "requestDiff", "dialog-request-diff");
        closeDialogs(window);

        // The update notices, drawn from scripted states: this build checks no feed.
        VelmoraState update = controller.state();
        // `update` is a copy, so the controller's own state is untouched. Clearing the message
        // keeps an earlier notice out of the banner pictures.
        update.message.reset();
        // The size is 5 × 1024 × 1024 bytes, or 5 MiB. The last change has no kind, so the notes
        // show an entry with and without one.
        update.availableUpdate =
            AppUpdateInfo{.version = "2.4.0",
                          .changes = {{"Responses of 100 MiB open at once", std::string("perf")},
                                      {"Conflicts show both versions side by side", std::string("feature")},
                                      {"Smaller installer", std::nullopt}},
                          .downloadSizeBytes = 5242880};
        page.render(update);
        save(window, "banner-update-available");
        // open returns at once, whereas exec would hold the script until someone closed the
        // dialog.
        updateNotesDialog(*update.availableUpdate, &page)->open();
        saveOpenDialog(window, "updateNotes", "dialog-update-notes");
        closeDialogs(window);
        update.isInstallingUpdate = true;
        update.updateProgress = 0.42;
        update.updateCurrentFile = "lib/libvelmora_ui.so";
        page.render(update);
        save(window, "banner-update-downloading");
        // Draws the controller's real state again, so the scripted update does not stay on the
        // page.
        page.render(controller.state());
    }
    return 0;
}
