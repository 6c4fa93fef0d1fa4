// The whole window on a real X server (Xvfb), used as a person uses it: mouse clicks and typed keys on the real
// window, answering each dialog and menu as it comes up. Opens a folder, builds and sends a request to a loopback
// server, reads the response, imports a cURL command, copies a snippet, imports an OpenAPI document, and after the
// document changes resolves the conflict with a local edit.
#include "app/velmora_app.h"
#include "core/models/request_query.h"
#include "core/services/storage/project_storage_service.h"
#include "features/project/application/velmora_providers.h"
#include "features/project/presentation/collections/collections_panel.h"
#include "features/project/presentation/page/velmora_home_page.h"
#include "features/project/presentation/response/json_tree_view.h"
#include "features/project/presentation/response/response_viewer.h"
#include "tests/support/file_helpers.h"
#include "tests/support/loopback_server.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <functional>

using namespace velmora;

namespace {

constexpr int kPatience = 15'000;

std::string shopDocument()
{
    return test::readText(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/openapi/shop.yaml"));
}

// Xvfb runs no window manager: a new window gets the keyboard when it asks for it, as a manager would give it.
void activate(QWidget* window)
{
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window, 1000)) QApplication::setActiveWindow(window);
}

// Answers the next dialog or menu of that type that comes up, while whatever opened it waits for it.
// Answers the next dialog of that type once it shows; the flag says when it has been answered.
template <typename T = QDialog> std::shared_ptr<bool> answerNext(std::function<void(T*)> answer)
{
    auto answered = std::make_shared<bool>(false);
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, answered, answer = std::move(answer)] {
        QWidget* shown = QApplication::activePopupWidget();
        if (!shown) shown = QApplication::activeModalWidget();
        T* wanted = qobject_cast<T*>(shown);
        if (!wanted || !wanted->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        if (!qobject_cast<QMenu*>(shown)) activate(shown);
        answer(wanted);
        *answered = true;
    });
    timer->start();
    return answered;
}

void click(QWidget* widget)
{
    QVERIFY2(widget, "nothing to click");
    QVERIFY2(widget->isVisible() && widget->isEnabled(), qPrintable(widget->objectName() + " cannot be clicked"));
    // A closed dialog hands the keyboard back to the window beneath it, as a window manager would.
    if (!qobject_cast<QMenu*>(widget->window()) && !widget->window()->isActiveWindow()) activate(widget->window());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Clicks into a field and types, once the click has given it the keyboard.
void typeInto(QWidget* field, const QString& text)
{
    click(field);
    QVERIFY2(QTest::qWaitFor([field] { return field->hasFocus(); }, 5000), "the field did not take the keyboard");
    QTest::keyClicks(field, text);
}

template <typename T>
T* find(const QWidget& parent, const QString& objectName, const std::function<bool(T*)>& match = {})
{
    for (T* widget : parent.findChildren<T*>(objectName))
        if (widget->isVisible() && (!match || match(widget))) return widget;
    return nullptr;
}

// The widget once it shows: a section is drawn when the event loop comes round after the click that chose it.
template <typename T>
T* waitFor(const QWidget& parent, const QString& objectName, const std::function<bool(T*)>& match = {})
{
    T* found = nullptr;
    const bool shown =
        QTest::qWaitFor([&] { return (found = find<T>(parent, objectName, match)) != nullptr; }, kPatience);
    return shown ? found : nullptr;
}

QToolButton* topBarButton(const QWidget& window, const QString& tooltip)
{
    return find<QToolButton>(window, QString(), [&](QToolButton* button) { return button->toolTip() == tooltip; });
}

QPushButton* buttonWithText(const QWidget& parent, const QString& text)
{
    return find<QPushButton>(parent, QString(), [&](QPushButton* button) { return button->text() == text; });
}

void clickMenuEntry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// Clicks the first row of the collections tree that matches, or its "⋮" when `menu`, once such a row shows.
void clickTreeRow(const QWidget& window, const std::function<bool(const QModelIndex&)>& match, bool menu = false)
{
    auto* tree = waitFor<CollectionsView>(window, QStringLiteral("collectionsTree"));
    QVERIFY2(tree, "the collections tree is not shown");
    QModelIndex found;
    (void)QTest::qWaitFor(
        [&] {
            for (int row = 0; row < tree->model()->rowCount() && !found.isValid(); ++row)
                if (match(tree->model()->index(row, 0))) found = tree->model()->index(row, 0);
            return found.isValid();
        },
        kPatience);
    QVERIFY2(found.isValid(), "no such row in the collections tree");
    tree->scrollTo(found);
    if (!tree->window()->isActiveWindow()) activate(tree->window());
    const QPoint point = menu ? tree->menuRect(found.row()).center() : tree->visualRect(found).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, point);
}

void clickRequestRow(const QWidget& window, const QString& name)
{
    clickTreeRow(window, [&](const QModelIndex& row) {
        return row.data(CollectionsModel::KindRole).toInt() == static_cast<int>(CollectionsModel::Kind::Request) &&
               row.data(Qt::DisplayRole).toString() == name;
    });
}

void openFirstCollectionMenu(const QWidget& window)
{
    clickTreeRow(
        window, [](const QModelIndex& row) { return row.row() == 0; }, true);
}

} // namespace

class TestWindowEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void aPersonUsesTheWindow();
};

void TestWindowEndToEnd::aPersonUsesTheWindow()
{
    QStandardPaths::setTestModeEnabled(true);
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/velmora").removeRecursively();
    AppTheme::apply(*qApp, AppTheme::darkTheme());
    test::LoopbackServer server;
    server.server().Get("/items", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"items":[{"id":1,"name":"lamp"},{"id":2,"name":"desk"}],"total":2})",
                             "application/json");
    });
    server.server().Get("/slow", [&server](const httplib::Request&, httplib::Response& response) {
        server.waitForRelease();
        response.set_content(R"({"slow":true})", "application/json");
    });
    server.start();
    QTemporaryDir folder;
    const QString projectPath = folder.path() + "/shop";
    QDir().mkpath(projectPath);
    test::writeText(projectPath + "/openapi.yaml", shopDocument());

    VelmoraApp window(false);
    window.resize(kWindowWidth, kWindowHeight);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    activate(&window);
    VelmoraController& controller = window.providers().velmoraController();
    controller.setSpecWatchPeriod(std::chrono::milliseconds(200));
    const auto state = [&]() -> const VelmoraState& { return controller.state(); };

    // Open the folder: the folder dialog takes the path as typed.
    answerNext<QFileDialog>([&](QFileDialog* dialog) {
        // The path is pasted into the name field, as typing it would open the completer's list on every "/".
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setFocus();
        name->setText(projectPath);
        QTest::keyClick(name, Qt::Key_Return);
    });
    click(topBarButton(window, QStringLiteral("Open project")));
    QTRY_VERIFY_WITH_TIMEOUT(state().workspace.has_value(), kPatience);
    QCOMPARE(QString::fromStdString(state().workspace->rootPath), projectPath);
    QVERIFY(!QDir(projectPath).entryList({QStringLiteral(".velmora")}, QDir::Hidden | QDir::Dirs).isEmpty());

    // A collection, named in the prompt, and a request from its menu.
    answerNext<QDialog>([](QDialog* prompt) {
        typeInto(prompt->findChild<QLineEdit*>(), QStringLiteral("Catalogue"));
        click(buttonWithText(*prompt, QStringLiteral("Save")));
    });
    click(find<QToolButton>(window, QString(),
                            [](QToolButton* button) { return button->accessibleName() == "New collection"; }));
    QTRY_COMPARE_WITH_TIMEOUT(state().workspace->collections.size(), std::size_t{1}, kPatience);
    answerNext<QMenu>([](QMenu* menu) { clickMenuEntry(menu, QStringLiteral("New request")); });
    openFirstCollectionMenu(window);
    QTRY_VERIFY_WITH_TIMEOUT(state().selectedRequest() != nullptr, kPatience);

    // The URL and a header, typed into the editor, then Send.
    auto* url = find<QLineEdit>(window, QStringLiteral("requestUrlField"));
    typeInto(url, QString());
    QTest::keyClick(url, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(url, QString::fromStdString(server.url("/items")));
    click(waitFor<QPushButton>(window, QStringLiteral("sectionSegment"),
                               [](QPushButton* segment) { return segment->text() == "Headers"; }));
    click(waitFor<QPushButton>(window, QStringLiteral("addEntry")));
    typeInto(
        waitFor<QLineEdit>(window, QString(),
                           [](QLineEdit* edit) { return edit->accessibleName() == "Key" && edit->text().isEmpty(); }),
        QStringLiteral("X-Trace"));
    typeInto(
        waitFor<QLineEdit>(window, QString(),
                           [](QLineEdit* edit) { return edit->accessibleName() == "Value" && edit->text().isEmpty(); }),
        QStringLiteral("e2e-1"));
    click(find<QPushButton>(window, QStringLiteral("sendRequest")));
    QTRY_VERIFY_WITH_TIMEOUT(state().lastResponse && state().lastResponse->statusCode, kPatience);
    QCOMPARE(server.lastRequest().header("X-Trace"), std::string("e2e-1"));

    // The status and the JSON tree, as shown.
    QTRY_VERIFY(
        find<QLabel>(window, QStringLiteral("metricValue"), [](QLabel* label) { return label->text() == "200 OK"; }));
    auto* tree = find<JsonTreeView>(window, QStringLiteral("jsonTree"));
    QVERIFY(tree);
    QCOMPARE(tree->model()->rowCount(), 2);
    QCOMPARE(tree->model()->index(0, 0).data().toString(), QStringLiteral("items"));
    QCOMPARE(tree->model()->index(0, 0).data(JsonTreeModel::SummaryRole).toString(), QStringLiteral("[2]"));

    // A cURL command becomes a request of its own.
    answerNext<QDialog>([](QDialog* dialog) {
        typeInto(dialog->findChild<QPlainTextEdit*>(QStringLiteral("curlCommand")),
                 QStringLiteral("curl -X POST https://api.example.test/orders -H 'Accept: application/json'"));
        click(buttonWithText(*dialog, QStringLiteral("Import")));
    });
    click(topBarButton(window, QStringLiteral("Import from cURL")));
    QTRY_COMPARE_WITH_TIMEOUT(state().selectedRequest() ? state().selectedRequest()->url : std::string(),
                              std::string("https://api.example.test/orders"), kPatience);

    // A snippet on the clipboard.
    answerNext<QDialog>([](QDialog* dialog) {
        click(buttonWithText(*dialog, QStringLiteral("Python requests")));
        click(buttonWithText(*dialog, QStringLiteral("Copy")));
        click(buttonWithText(*dialog, QStringLiteral("Close")));
    });
    click(topBarButton(window, QStringLiteral("Code snippets")));
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::clipboard()->text().contains(QStringLiteral("requests.request(")),
                             kPatience);
    QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("https://api.example.test/orders")));

    // The OpenAPI document beside the project: reviewed, then imported.
    auto* banner = find<QWidget>(window, QStringLiteral("specBanner"));
    QVERIFY(banner);
    answerNext<QDialog>([](QDialog* review) { click(buttonWithText(*review, QStringLiteral("Apply Changes"))); });
    click(buttonWithText(*banner, QStringLiteral("Import")));
    QTRY_VERIFY_WITH_TIMEOUT(state().message &&
                                 *state().message == "OpenAPI import: 2 created, 0 updated, 0 skipped, 0 deprecated",
                             kPatience);

    // A local edit of the imported request, saved with Ctrl+S.
    clickRequestRow(window, QStringLiteral("listItems"));
    QTRY_VERIFY_WITH_TIMEOUT(state().selectedRequest() && state().selectedRequest()->name == "listItems", kPatience);
    url = find<QLineEdit>(window, QStringLiteral("requestUrlField"));
    typeInto(url, QString());
    QTest::keyClick(url, Qt::Key_End);
    // The field shows the imported query; one more parameter goes after it.
    QVERIFY2(url->text().contains(QStringLiteral("?limit=")), qPrintable(url->text()));
    QTest::keyClicks(url, QStringLiteral("&debug=1"));
    QTest::keyClick(url, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(state().selectedRequest()->query.find("debug") &&
                                 *state().selectedRequest()->query.find("debug") == "1",
                             kPatience);
    QVERIFY(state().selectedRequest()->query.contains("limit"));

    // The document changes on disk: the banner offers a re-import, which finds the conflict.
    std::string changed = shopDocument();
    const std::string limit = "- {name: limit, in: query, example: 10}";
    changed.replace(changed.find(limit), limit.size(), limit + "\n        - {name: page, in: query}");
    test::writeText(projectPath + "/openapi.yaml", changed);
    {
        QFile touched(projectPath + "/openapi.yaml");
        QVERIFY(touched.open(QIODevice::ReadWrite));
        touched.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime);
    }
    QTRY_VERIFY_WITH_TIMEOUT(buttonWithText(*banner, QStringLiteral("Re-import")), kPatience);
    answerNext<QDialog>([](QDialog* review) { click(buttonWithText(*review, QStringLiteral("Apply Changes"))); });
    click(buttonWithText(*banner, QStringLiteral("Re-import")));
    QTRY_VERIFY_WITH_TIMEOUT(state().selectedRequest() && state().selectedRequest()->metadata.conflicted, kPatience);

    // The editor's "Conflict" chip: the request takes the document's version.
    QTRY_VERIFY(find<QPushButton>(window, QStringLiteral("metadataChip"),
                                  [](QPushButton* chip) { return chip->text() == "Conflict"; }));
    answerNext<QDialog>(
        [](QDialog* conflict) { click(buttonWithText(*conflict, QStringLiteral("Replace With OpenAPI"))); });
    click(find<QPushButton>(window, QStringLiteral("metadataChip"),
                            [](QPushButton* chip) { return chip->text() == "Conflict"; }));
    QTRY_VERIFY_WITH_TIMEOUT(!state().selectedRequest()->metadata.conflicted, kPatience);
    QCOMPARE(state().selectedRequest()->url, std::string("{{baseUrl}}/items"));
    // The new optional parameter, with nothing to send, comes switched off.
    QCOMPARE(state().selectedRequest()->disabledQuery.find("page") != nullptr, true);
    QTRY_VERIFY(!find<QPushButton>(window, QStringLiteral("metadataChip"),
                                   [](QPushButton* chip) { return chip->text() == "Conflict"; }));

    // A slow request goes out, and the user moves on to another one while it is out.
    answerNext<QMenu>([](QMenu* menu) { clickMenuEntry(menu, QStringLiteral("New request")); });
    openFirstCollectionMenu(window);
    QTRY_VERIFY_WITH_TIMEOUT(state().selectedRequest() && state().selectedRequest()->name == "Untitled Request" &&
                                 state().selectedRequest()->url == "{{baseUrl}}/",
                             kPatience);
    auto* name =
        find<QLineEdit>(window, QString(), [](QLineEdit* edit) { return edit->accessibleName() == "Request Name"; });
    typeInto(name, QString());
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, QStringLiteral("Slow one"));
    url = find<QLineEdit>(window, QStringLiteral("requestUrlField"));
    typeInto(url, QString());
    QTest::keyClick(url, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(url, QString::fromStdString(server.url("/slow")));
    const std::size_t sentBefore = state().workspace->history.size();
    click(find<QPushButton>(window, QStringLiteral("sendRequest")));
    QVERIFY(waitFor<QWidget>(window, QStringLiteral("responseSending")));
    clickRequestRow(window, QStringLiteral("listItems"));
    QTRY_VERIFY_WITH_TIMEOUT(state().selectedRequest()->name == "listItems", kPatience);
    QVERIFY(!find<QWidget>(window, QStringLiteral("responseSending")));
    server.release();
    QTRY_COMPARE_WITH_TIMEOUT(state().workspace->history.size(), sentBefore + 1, kPatience);
    // Its response did not land under the request on screen.
    QVERIFY(!state().lastResponse);
    QVERIFY(find<QLabel>(window, QStringLiteral("responseEmpty")));
    clickRequestRow(window, QStringLiteral("Slow one"));
    QTRY_VERIFY_WITH_TIMEOUT(
        state().lastResponse && state().lastResponse->body.view().find("slow") != std::string_view::npos, kPatience);
    // The Time card is the exchange's own figure, the waterfall's total.
    const RequestExecutionResult& slow = *state().lastResponse;
    QVERIFY(std::abs(static_cast<double>(slow.durationMs) - slow.timings.totalMs) <= 2.0);
    QTRY_VERIFY(find<QLabel>(window, QStringLiteral("metricValue"),
                             [&](QLabel* label) { return label->text() == QString::number(slow.durationMs) + " ms"; }));

    // An edit, then the tab's cross: the window asks, and Save keeps the edit.
    url = find<QLineEdit>(window, QStringLiteral("requestUrlField"));
    typeInto(url, QString());
    QTest::keyClick(url, Qt::Key_End);
    QTest::keyClicks(url, QStringLiteral("?page=2"));
    answerNext<QDialog>([](QDialog* question) {
        QVERIFY(find<QLabel>(*question, QString(),
                             [](QLabel* label) { return label->text() == "Save changes to Slow one?"; }));
        click(buttonWithText(*question, QStringLiteral("Save")));
    });
    click(waitFor<QToolButton>(window, QStringLiteral("closeRequestTab"),
                               [](QToolButton* button) { return button->accessibleName() == "Close Slow one"; }));
    QTRY_VERIFY_WITH_TIMEOUT(
        !find<QToolButton>(window, QStringLiteral("closeRequestTab"),
                           [](QToolButton* button) { return button->accessibleName() == "Close Slow one"; }),
        kPatience);
    bool saved = false;
    const ProjectWorkspace stored = ProjectStorageService::openProjectNow(projectPath.toStdString());
    for (const RequestCollection& collection : stored.collections)
        for (const VelmoraRequest& request : collection.requests)
            if (request.name == "Slow one") saved = query::urlText(request) == server.url("/slow?page=2");
    QVERIFY(saved);

    // Ctrl+Q with an unsaved edit: Cancel keeps the window, Save writes the edit and closes it.
    clickRequestRow(window, QStringLiteral("listItems"));
    QTRY_VERIFY_WITH_TIMEOUT(state().selectedRequest() && state().selectedRequest()->name == "listItems", kPatience);
    url = find<QLineEdit>(window, QStringLiteral("requestUrlField"));
    typeInto(url, QString());
    QTest::keyClick(url, Qt::Key_End);
    QTest::keyClicks(url, QStringLiteral("&sort=name"));
    const auto cancelled =
        answerNext<QDialog>([](QDialog* question) { click(buttonWithText(*question, QStringLiteral("Cancel"))); });
    QTest::keyClick(url, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(*cancelled, kPatience);
    QCoreApplication::processEvents(); // what the answer set off has run
    QVERIFY(window.isVisible());
    answerNext<QDialog>([](QDialog* question) {
        QVERIFY(find<QLabel>(*question, QString(),
                             [](QLabel* label) { return label->text() == "Save changes to listItems?"; }));
        click(buttonWithText(*question, QStringLiteral("Save")));
    });
    activate(&window); // the closed question hands the keyboard back, as a window manager would
    QTest::keyClick(url, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kPatience);
    bool kept = false;
    const ProjectWorkspace reopened = ProjectStorageService::openProjectNow(projectPath.toStdString());
    for (const RequestCollection& collection : reopened.collections)
        for (const VelmoraRequest& request : collection.requests)
            if (request.name == "listItems") kept = query::urlText(request).ends_with("&sort=name");
    QVERIFY(kept);
}

QTEST_MAIN(TestWindowEndToEnd)
#include "test_window_e2e.moc"
