// The page offscreen, driven through the real controller on temporary projects: the start page, the top bar's
// enable rules, panel widths, request tabs and drafts, shortcuts and the palette, and typing while states arrive.
#include "core/services/storage/app_state_service.h"
#include "core/services/storage/draft_store.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/services/storage/project_storage_service.h"
#include "core/services/http/request_execution_service.h"
#include "theme/app_theme.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/presentation/widgets/action_list_view.h"
#include "features/project/presentation/editor/body_text_edit.h"
#include "features/project/presentation/dialogs/collection_import_dialog.h"
#include "features/project/presentation/collections/collections_panel.h"
#include "features/project/presentation/widgets/find_bar.h"
#include "features/project/presentation/editor/key_value_editor.h"
#include "features/project/presentation/widgets/page_dialog.h"
#include "features/project/presentation/page/page_questions.h"
#include "features/project/presentation/editor/request_editor.h"
#include "features/project/presentation/response/response_viewer.h"
#include "features/project/presentation/page/start_page_view.h"
#include "features/project/presentation/page/toast.h"
#include "features/project/presentation/editor/variable_marks.h"
#include "features/project/presentation/response/response_text.h"
#include "features/project/presentation/page/velmora_home_page.h"
#include "features/project/presentation/dialogs/workspace_dialogs.h"
#include "features/project/presentation/widgets/widget_tools.h"
#include "tests/support/await.h"
#include "tests/support/file_helpers.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_services.h"
#include "tests/support/test_printers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QPointer>
#include <QSet>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QTextLayout>
#include <QTextBlock>
#include <QHelpEvent>
#include <QToolTip>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using namespace velmora;
using namespace velmora::test;

Q_DECLARE_METATYPE(std::vector<velmora::PlaceholderRange>)

namespace {

VelmoraRequest request(std::string id, std::string name)
{
    return VelmoraRequest{.id = std::move(id), .name = std::move(name), .url = "https://h.test/x",
                          .headers = {{"A", "1"}, {"B", "2"}}};
}

QToolButton* toolButton(QWidget& page, const QString& tooltip)
{
    for (QToolButton* button : page.findChildren<QToolButton*>())
        if (button->toolTip() == tooltip) return button;
    return nullptr;
}

} // namespace

class TestHomePage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void recentProjectDates_data();
    void recentProjectDates();
    void recentProjectsShowMoreAndClearAll();
    void topBarFollowsTheState();
    void panelWidths_data();
    void panelWidths();
    void widthsAreStoredOnlyWhenADragEnds();
    void tabsAndDrafts();
    void closingTabs();
    void unsavedChangesAreAskedAbout_data();
    void unsavedChangesAreAskedAbout();
    void tabsAndDraftsSurviveARestart();
    void historyRunAgainOpensAnUnsavedTab();
    void responsePanelFollowsTheSelectedRequest();
    void timeAndSizeAreTheExchanges();
    void undefinedVariablesAreMarkedAndAsked();
    void bodyFilesFromOutsideAreMarkedAndAsked();
    void aTimeLimitTypedIsAnEditThatStays();
    void anyMethodTokenIsTyped();
    void enterAndSpacePressTheFocusedButton();
    void aTypedSecretIsOfferedAsASecretVariable();
    void tabsShowTheirCollectionAndStayInView();
    void aBodyOnAMethodThatSeldomHasOneIsNamed_data();
    void aBodyOnAMethodThatSeldomHasOneIsNamed();
    void routineNoticesFloatAndDecisionsStay();
    void deletedRequestCanBeUndone();
    void typingSurvivesNewStates();
    void shortcutsAndPalette();
    void promptReturnsTheTextAsTyped();
    void paletteOpensRequestsAndMovesThem();
    void paletteFiltersAsYouType();
    void visibleCollectionsFollowTheSearch_data();
    void visibleCollectionsFollowTheSearch();
    void dropArithmetic_data();
    void dropArithmetic();
    void collectionsPanel();
    void collectionsFromTheKeyboard();
    void aRenameSurvivesANewStateDuringItsQuestion();
    void dropsReachTheController();
    void dropTargetsFollowThePointer();
    void methodChipsAreColouredByMethod();
    void keyValueRules();
    void requestEditor();
    void bodyEditorNumbersMatchesAndFinds();
    void formFieldsAndFileBodies();
    void importDialogPreviewsBeforeItWrites();
    void importDialogLinksOpenApiDocuments();
    void collectionsExportFromTheirMenuAndThePalette();
    void urlAndParametersAreOneAndRowsSwitchOff();
    void timeLimitsOfRequestAndProject();
    void placeholders_data();
    void placeholders();
    void variablesAreVisibleWhereTheyAreUsed();
    void largeBodyIsReadOnlyUntilEdit_data();
    void largeBodyIsReadOnlyUntilEdit();
    void typedBodyFollowsEveryEdit_data();
    void typedBodyFollowsEveryEdit();
    void anEditRedrawsOnlyWhatShowsTheDraft();
    void aFieldCatchesUpOnceLeft();
    void aSearchFiltersThroughTheModel_data();
    void aSearchFiltersThroughTheModel();

private:
    VelmoraController& controller() { return *m_controller; }
    QString project(const QString& name = QStringLiteral("project")) { return m_root->path() + "/" + name; }
    void openBodySection()
    {
        for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
            if (button->text().startsWith(QStringLiteral("Body")) && button->isVisibleTo(m_page.get())) button->click();
        QCOMPARE(m_page->requestSection(), 2);
    }
    void openProject(const QString& path) { awaitOnLoop(controller().openProject(path.toStdString())); }
    void makeProject(std::vector<VelmoraRequest> requests)
    {
        QDir().mkpath(project());
        ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
        workspace.collections = {RequestCollection{.id = "c1", .name = "One", .fileName = "one.json", .requests = std::move(requests)}};
        ProjectStorageService::saveWorkspaceNow(workspace);
        openProject(project());
    }

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<VelmoraController> m_controller;
    std::unique_ptr<VelmoraHomePage> m_page;
    std::vector<QStringList> m_paletteShown;
    QStringList m_paletteTitles;
    std::optional<int> m_paletteChoice;
    QString m_chosenFolder; // what the folder picker answers
    // When scripted, the prompts answer these and record what they were asked.
    bool m_scripted = false;
    std::optional<QString> m_promptAnswer;
    std::function<void()> m_duringPrompt; // runs while a scripted question is up
    QStringList m_prompts;
    bool m_askAnswer = true;
    QStringList m_asks;
    SaveChoice m_saveChoice = SaveChoice::Cancel;
    QStringList m_saveQuestions;
    PageDialogs m_dialogs;
};

void TestHomePage::initTestCase()
{
    AppTheme::apply(*qApp, AppTheme::darkTheme());
}

void TestHomePage::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    m_data = std::make_unique<QTemporaryDir>();
    m_services = std::make_unique<TestServices>(m_data->path());
    m_controller = std::make_unique<VelmoraController>(m_services->services(), FolderPicker{});
    awaitOnLoop(m_controller->initialized());
    PageDialogs dialogs = desktopDialogs();
    const auto realPrompt = dialogs.prompt;
    dialogs.prompt = [this, realPrompt](QWidget* parent, const QString& title, const QString& label, const QString& initial) {
        if (!m_scripted) return realPrompt(parent, title, label, initial);
        m_prompts << title + "|" + label + "|" + initial;
        if (m_duringPrompt) m_duringPrompt();
        return m_promptAnswer;
    };
    dialogs.ask = [this](QWidget*, const QString& message, const QString& accept) {
        m_asks << message + "|" + accept;
        return m_askAnswer;
    };
    dialogs.askToSave = [this](QWidget*, const QStringList& names) {
        m_saveQuestions << names.join(QStringLiteral(", "));
        return m_saveChoice;
    };
    dialogs.choose = [this](QWidget*, const QString& title, const QStringList& entries) {
        m_paletteTitles << title;
        m_paletteShown.push_back(entries);
        return m_paletteChoice;
    };
    dialogs.chooseFolder = [this](QWidget*, const QString&) { return m_chosenFolder; };
    m_dialogs = dialogs;
    m_page = std::make_unique<VelmoraHomePage>(controller(), dialogs);
    m_page->useDraftStore(m_data->path().toStdString());
    m_page->resize(1440, 860);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
}

void TestHomePage::cleanup()
{
    m_paletteShown.clear();
    m_paletteTitles.clear();
    m_paletteChoice.reset();
    m_scripted = false;
    m_askAnswer = true;
    m_asks.clear();
    m_saveChoice = SaveChoice::Cancel;
    m_saveQuestions.clear();
    m_page.reset();
    m_controller.reset();
}

void TestHomePage::recentProjectDates_data()
{
    QTest::addColumn<QString>("timestamp");
    QTest::addColumn<std::string>("shown");
    const QDateTime now(QDate(2026, 12, 15), QTime(14, 0));
    QTest::newRow("today") << QStringLiteral("2026-12-15T09:05:00.000") << std::string("today at 09:05");
    QTest::newRow("yesterday late") << QStringLiteral("2026-12-14T23:59:10") << std::string("yesterday at 23:59");
    QTest::newRow("two days ago") << QStringLiteral("2026-12-13T00:01:00.000") << std::string("2026-12-13 at 00:01");
    QTest::newRow("in the future") << QStringLiteral("2027-03-07T09:05:00") << std::string("2027-03-07 at 09:05");
    const QDateTime utc = QDateTime(QDate(2026, 12, 15), QTime(8, 30), Qt::UTC);
    QTest::newRow("UTC with a zone") << utc.toString(Qt::ISODate)
                                     << std::string((utc.toLocalTime().date() == now.date() ? "today at " : "yesterday at ") +
                                                    utc.toLocalTime().toString("HH:mm").toStdString());
    QTest::newRow("not a date") << QStringLiteral("last tuesday") << std::string("unknown");
    QTest::newRow("empty") << QString() << std::string("unknown");
}

void TestHomePage::recentProjectDates()
{
    QFETCH(QString, timestamp);
    QFETCH(std::string, shown);
    QCOMPARE(formatRecentProjectDate(timestamp.toStdString(), QDateTime(QDate(2026, 12, 15), QTime(14, 0))), shown);
}

void TestHomePage::recentProjectsShowMoreAndClearAll()
{
    const auto tiles = [this] { return m_page->findChildren<QFrame*>(QStringLiteral("recentProjectTile")).size(); };
    QVERIFY(m_page->findChild<QLabel*>(QStringLiteral("recentProjectsEmpty")));
    QVERIFY(!m_page->findChild<QPushButton*>(QStringLiteral("clearAllRecentProjects"))->isVisible());
    for (int i = 0; i < 7; ++i) {
        QDir().mkpath(project(QString::number(i))); // the list keeps only folders that exist
        awaitOnLoop(m_services->appState.saveRecentProject(project(QString::number(i)).toStdString()));
    }
    awaitOnLoop(controller().removeRecentProject("/nothing/there")); // publishes the list as stored
    QTRY_COMPARE(tiles(), 5);
    QPushButton* more = nullptr;
    // A widget added to a shown layout is shown when the event loop comes round.
    QTRY_VERIFY((more = m_page->findChild<QPushButton*>(QStringLiteral("showMoreRecentProjects"))) && more->isVisible());
    more->click();
    QTRY_COMPARE(tiles(), 7);
    QVERIFY(!m_page->findChild<QPushButton*>(QStringLiteral("showMoreRecentProjects")));

    m_page->findChild<QPushButton*>(QStringLiteral("clearAllRecentProjects"))->click();
    QTRY_VERIFY(controller().state().recentProjects.empty());
    QTRY_VERIFY(awaitOnLoop(m_services->appState.loadRecentProjects()).empty());
    QTRY_VERIFY(m_page->findChild<QLabel*>(QStringLiteral("recentProjectsEmpty")));
    QCOMPARE(controller().state().message, std::optional<std::string>("Removed project from history"));
}

void TestHomePage::topBarFollowsTheState()
{
    QToolButton* openApi = toolButton(*m_page, QStringLiteral("Import OpenAPI"));
    QToolButton* snippets = toolButton(*m_page, QStringLiteral("Code snippets"));
    QToolButton* history = toolButton(*m_page, QStringLiteral("History"));
    QToolButton* home = toolButton(*m_page, QStringLiteral("Start Page"));
    QVERIFY(openApi && snippets && history && home);
    QVERIFY(!openApi->isEnabled() && !snippets->isEnabled() && !history->isEnabled() && !home->isVisible());
    QVERIFY(toolButton(*m_page, QStringLiteral("Check for updates"))->isEnabled());
    for (QToolButton* button : m_page->findChildren<QToolButton*>())
        if (!button->toolTip().isEmpty()) QCOMPARE(button->accessibleName(), button->toolTip());

    writeText(project() + "/openapi.yaml", "openapi: 3.0.0\n");
    makeProject({request("r1", "First")});
    QVERIFY(openApi->isEnabled() && history->isEnabled() && home->isVisible());
    QVERIFY(snippets->isEnabled()); // the first request is selected, so there is an active draft
    controller().clearSelectedRequest();
    QVERIFY(!snippets->isEnabled());

    auto* environments = m_page->findChild<QComboBox*>(QStringLiteral("environmentSelector"));
    QCOMPARE(environments->count(), 3);
    QCOMPARE(environments->currentText(), QStringLiteral("local"));
    // The list opens below the field, as a menu does: the release of the press that opened it lands on the field,
    // never on an entry laid over it, and the entry clicked next is the one chosen.
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    environments->showPopup();
    QWidget* popup = environments->view()->window();
    QTRY_VERIFY(popup->isVisible());
    QVERIFY2(popup->geometry().top() >= environments->mapToGlobal(QPoint(0, environments->height())).y() - 2,
             qPrintable(QStringLiteral("popup at %1, field ends at %2")
                            .arg(popup->geometry().top())
                            .arg(environments->mapToGlobal(QPoint(0, environments->height())).y())));
    const QModelIndex second = environments->model()->index(1, 0);
    QTest::mouseClick(environments->view()->viewport(), Qt::LeftButton, {}, environments->view()->visualRect(second).center());
    QTRY_COMPARE(controller().state().message, std::optional<std::string>("Environment selected"));
    QCOMPARE(controller().state().workspace->settings.selectedEnvironmentId, controller().state().workspace->environments[1].id);
    QVERIFY(!popup->isVisible());

    home->click();
    QVERIFY(!controller().state().workspace);
    QVERIFY(!openApi->isEnabled() && !environments->isVisible());
}

void TestHomePage::panelWidths_data()
{
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<double>("available");
    QTest::addColumn<QList<double>>("widths");
    QTest::newRow("as stored") << 320.0 << 420.0 << 1440.0 << QList<double>{320, 676, 420};
    QTest::newRow("left far to the left") << 10.0 << 420.0 << 1440.0 << QList<double>{260, 736, 420};
    QTest::newRow("left far to the right") << 5000.0 << 420.0 << 1440.0 << QList<double>{616, 480, 320};
    QTest::newRow("right far to the right") << 320.0 << 5.0 << 1440.0 << QList<double>{320, 776, 320};
    QTest::newRow("right far to the left") << 320.0 << 5000.0 << 1440.0 << QList<double>{320, 480, 616};
    QTest::newRow("a window of 1280") << 320.0 << 420.0 << 1280.0 << QList<double>{320, 516, 420};
    // Narrower than the three least widths: the side panels keep theirs and the editor gives way.
    QTest::newRow("the least window, 960") << 320.0 << 420.0 << 960.0 << QList<double>{260, 356, 320};
}

void TestHomePage::panelWidths()
{
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(double, available);
    QFETCH(QList<double>, widths);
    makeProject({});
    m_page->dragHandle(0, left - m_page->leftPanelWidth());
    m_page->dragHandle(1, m_page->rightPanelWidth() - right);
    const auto [l, c, r] = m_page->normalizedPanelWidths(available);
    QCOMPARE((QList<double>{l, c, r}), widths);
    QCOMPARE(m_page->leftPanelWidth(), l); // clamped widths are written back: no hidden excess builds up
    QCOMPARE(m_page->rightPanelWidth(), r);
}

void TestHomePage::widthsAreStoredOnlyWhenADragEnds()
{
    writeText(project() + "/.velmora/settings.json", R"({"leftPanelWidth": 10, "rightPanelWidth": 9000})");
    makeProject({});
    const std::string before = readText(project() + "/.velmora/settings.json");
    auto* handle = m_page->findChild<QWidget*>(QStringLiteral("leftResizeHandle"));
    QVERIFY(handle);
    const QPoint middle(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, middle);
    QMouseEvent move(QEvent::MouseMove, QPointF(middle + QPoint(40, 0)), handle->mapToGlobal(QPointF(middle + QPoint(40, 0))),
                     Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(handle, &move);
    QCOMPARE(readText(project() + "/.velmora/settings.json"), before); // nothing written while dragging
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle + QPoint(40, 0));
    QTRY_VERIFY(readText(project() + "/.velmora/settings.json") != before);
    const AppSettings stored = ProjectStorageService::openProjectNow(project().toStdString()).settings;
    QCOMPARE(stored.leftPanelWidth, m_page->leftPanelWidth());
    QCOMPARE(stored.rightPanelWidth, m_page->rightPanelWidth());
    QVERIFY(stored.leftPanelWidth >= 260 && stored.rightPanelWidth <= 1440 - 24 - stored.leftPanelWidth - 480);

    controller().goToHome();
    QCOMPARE(m_page->leftPanelWidth(), 320.0);
    openProject(project());
    QCOMPARE(m_page->leftPanelWidth(), stored.leftPanelWidth); // loaded again from the settings
}

void TestHomePage::tabsAndDrafts()
{
    makeProject({request("r1", "First"), request("r2", "Second")});
    RequestTabs& tabs = m_page->tabs();
    QCOMPARE(tabs.openRequestIds(), std::vector<std::string>{"r1"});
    controller().selectRequest("c1", "r2");
    QCOMPARE(tabs.openRequestIds(), (std::vector<std::string>{"r1", "r2"}));

    // Edits stay in the draft; typing a change back removes the dot; another order of headers is a change.
    const VelmoraRequest saved = *RequestTabs::findRequestById(*controller().state().workspace, "r2");
    VelmoraRequest draft = *tabs.draft("r2");
    draft.url += "/more";
    tabs.updateDraft(draft);
    QVERIFY(tabs.isDraftDirty("r2", saved));
    controller().selectRequest("c1", "r1");
    controller().selectRequest("c1", "r2");
    QCOMPARE(tabs.draft("r2")->url, draft.url); // survives switching tabs
    draft.url = saved.url;
    tabs.updateDraft(draft);
    QVERIFY(!tabs.isDraftDirty("r2", saved));
    draft.headers = {{"B", "2"}, {"A", "1"}};
    tabs.updateDraft(draft);
    QVERIFY(tabs.isDraftDirty("r2", saved));
    m_page->render(controller().state());
    QVERIFY(m_page->findChild<QLabel*>(QStringLiteral("dirtyDot")));

    // Saving stores the draft; the tab is clean again and the draft takes the saved request's stamp.
    awaitOnLoop(m_page->saveDraft());
    const VelmoraRequest stored = *RequestTabs::findRequestById(*controller().state().workspace, "r2");
    QCOMPARE(stored.headers, draft.headers);
    QVERIFY(!tabs.isDraftDirty("r2", stored));
    QCOMPARE(tabs.draft("r2")->updatedAt, stored.updatedAt);

    // A deleted request loses its tab and draft at the next state.
    awaitOnLoop(controller().deleteRequest("r1"));
    QCOMPARE(tabs.openRequestIds(), std::vector<std::string>{"r2"});
    QVERIFY(!tabs.draft("r1"));

    // Sending a JSON body that does not parse: a notice, and nothing saved or sent.
    draft = *tabs.draft("r2");
    draft.body = RequestBodyData{.type = RequestBodyType::Json, .text = "{ nope"};
    tabs.updateDraft(draft);
    const VelmoraState before = controller().state();
    awaitOnLoop(m_page->sendDraft());
    QCOMPARE(controller().state().workspace, before.workspace);
    QCOMPARE(m_page->findChild<Toast*>()->text(), QStringLiteral("Fix invalid JSON before sending the request."));
}

void TestHomePage::closingTabs()
{
    makeProject({request("r1", "First"), request("r2", "Second"), request("r3", "Third")});
    RequestTabs& tabs = m_page->tabs();
    controller().selectRequest("c1", "r3");
    controller().selectRequest("c1", "r2");
    VelmoraRequest draft = *tabs.draft("r2");
    draft.name = "Edited";
    tabs.updateDraft(draft);

    m_saveChoice = SaveChoice::DontSave;
    m_page->closeRequestTab("r2"); // the selected one, with unsaved edits: the rightmost remaining is selected
    QCOMPARE(m_saveQuestions, QStringList{"Edited"});
    QCOMPARE(controller().state().selectedRequestId, std::optional<std::string>("r3"));
    QCOMPARE(tabs.openRequestIds(), (std::vector<std::string>{"r1", "r3"}));
    controller().selectRequest("c1", "r2");
    QCOMPARE(tabs.draft("r2")->name, std::string("Second")); // the edits went with the tab

    m_page->closeRequestTab("r1"); // not the selected one: the selection stays
    QCOMPARE(controller().state().selectedRequestId, std::optional<std::string>("r2"));
    m_page->closeRequestTab("r2");
    m_page->closeRequestTab("r3");
    QVERIFY(!controller().state().selectedRequestId);
    QVERIFY(tabs.openRequestIds().empty());
}

void TestHomePage::unsavedChangesAreAskedAbout_data()
{
    QTest::addColumn<QString>("leaving");
    QTest::addColumn<int>("choice");
    for (const char* leaving : {"close tab", "start page"})
        for (const auto& [name, choice] : {std::pair{"save", SaveChoice::Save}, std::pair{"don't save", SaveChoice::DontSave},
                                           std::pair{"cancel", SaveChoice::Cancel}})
            QTest::addRow("%s, %s", leaving, name) << QString::fromLatin1(leaving) << static_cast<int>(choice);
}

void TestHomePage::unsavedChangesAreAskedAbout()
{
    QFETCH(QString, leaving);
    QFETCH(int, choice);
    makeProject({request("r1", "First"), request("r2", "Second"), request("r3", "Third")});
    RequestTabs& tabs = m_page->tabs();
    for (const char* id : {"r1", "r2", "r3"}) controller().selectRequest("c1", id);
    for (const char* id : {"r1", "r2"}) { // two drafts with edits; r3 is clean
        VelmoraRequest draft = *tabs.draft(id);
        draft.name = "Edited " + draft.name;
        tabs.updateDraft(draft);
    }
    m_page->render(controller().state());
    m_saveChoice = static_cast<SaveChoice>(choice);
    const auto savedNames = [this] {
        std::vector<std::string> names;
        const ProjectWorkspace stored = ProjectStorageService::openProjectNow(project().toStdString());
        for (const VelmoraRequest& saved : stored.collections[0].requests) names.push_back(saved.name);
        return names;
    };
    if (leaving == QStringLiteral("close tab")) {
        m_page->closeRequestTab("r1");
        QCOMPARE(m_saveQuestions, QStringList{"Edited First"});
        QCOMPARE(saveChangesQuestion({"Edited First"}), QStringLiteral("Save changes to Edited First?"));
        if (m_saveChoice == SaveChoice::Save) QTRY_COMPARE(tabs.openRequestIds(), (std::vector<std::string>{"r2", "r3"}));
        QCOMPARE(tabs.openRequestIds().size(), m_saveChoice == SaveChoice::Cancel ? std::size_t(3) : std::size_t(2));
        if (m_saveChoice == SaveChoice::Cancel) QCOMPARE(tabs.draft("r1")->name, std::string("Edited First"));
        QCOMPARE(savedNames().front(), m_saveChoice == SaveChoice::Save ? std::string("Edited First") : std::string("First"));
        return;
    }
    toolButton(*m_page, QStringLiteral("Start Page"))->click();
    // One question for every tab with edits, and none for the clean one.
    QCOMPARE(m_saveQuestions, QStringList{"Edited First, Edited Second"});
    QCOMPARE(saveChangesQuestion({"a", "b"}), QStringLiteral("Save changes to 2 requests?"));
    if (m_saveChoice == SaveChoice::Cancel) {
        QVERIFY(controller().state().workspace);
        QCOMPARE(tabs.draft("r2")->name, std::string("Edited Second"));
    } else {
        QTRY_VERIFY(!controller().state().workspace);
    }
    const bool saved = m_saveChoice == SaveChoice::Save;
    QCOMPARE(savedNames(), (std::vector<std::string>{saved ? "Edited First" : "First", saved ? "Edited Second" : "Second", "Third"}));
}

void TestHomePage::tabsAndDraftsSurviveARestart()
{
    makeProject({request("r1", "First"), request("r2", "Second")});
    controller().selectRequest("c1", "r1");
    controller().selectRequest("c1", "r2");
    // Typed into the editor as a person would; nothing is saved.
    QLineEdit* name = nullptr;
    for (QLineEdit* field : m_page->findChildren<QLineEdit*>())
        if (field->accessibleName() == QStringLiteral("Request Name") && field->isVisible()) name = field;
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Renamed in a draft");
    QVERIFY(m_page->tabs().hasUnsavedChanges("r2", *controller().state().workspace));
    // Within a second the drafts are kept outside the project; the project's own files never see them.
    const QString kept = QString::fromStdString(DraftStore(m_data->path().toStdString()).fileFor(project().toStdString()));
    QVERIFY(!kept.startsWith(project()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(kept) && readText(kept).find("Renamed in a draft") != std::string::npos, 5000);
    QVERIFY(readText(project() + "/.velmora/collections/one.json").find("Renamed in a draft") == std::string::npos);

    // The process ends without a word (a crash), and starts again.
    m_page.reset();
    m_controller.reset();
    m_controller = std::make_unique<VelmoraController>(m_services->services(), FolderPicker{});
    awaitOnLoop(m_controller->initialized());
    m_page = std::make_unique<VelmoraHomePage>(controller(), m_dialogs);
    m_page->useDraftStore(m_data->path().toStdString());
    m_page->show();
    openProject(project());
    QTRY_COMPARE(controller().state().selectedRequestId, std::optional<std::string>("r2"));
    RequestTabs& tabs = m_page->tabs();
    QCOMPARE(tabs.openRequestIds(), (std::vector<std::string>{"r1", "r2"}));
    QCOMPARE(tabs.draft("r2")->name, std::string("Renamed in a draft"));
    QVERIFY(tabs.hasUnsavedChanges("r2", *controller().state().workspace)); // still marked
    QVERIFY(!tabs.hasUnsavedChanges("r1", *controller().state().workspace));
    QVERIFY(m_page->findChildren<QFrame*>(QStringLiteral("requestTab"))[1]->property("dirty").toBool());
}

void TestHomePage::historyRunAgainOpensAnUnsavedTab()
{
    LoopbackServer server;
    std::vector<std::string> paths;
    std::mutex mutex;
    server.server().Get(".*", [&](const httplib::Request& received, httplib::Response& response) {
        std::lock_guard lock(mutex);
        paths.push_back(received.path);
        response.set_content("{}", "application/json");
    });
    server.start();
    makeProject({VelmoraRequest{.id = "r1", .name = "Versioned", .url = server.url("/v1")}});
    controller().selectRequest("c1", "r1");
    awaitOnLoop(m_page->sendDraft());
    const RequestHistoryEntry recorded = controller().state().workspace->history.front();

    // The same version as saved: its own tab, no new one, and the file is not written.
    const std::string fileBefore = readText(project() + "/.velmora/collections/one.json");
    awaitOnLoop(m_page->runHistoryEntry(recorded));
    QCOMPARE(m_page->tabs().openRequestIds(), std::vector<std::string>{"r1"});
    QCOMPARE(readText(project() + "/.velmora/collections/one.json"), fileBefore);

    // The saved request moved on: the recorded version opens in a tab of its own and is sent from there.
    awaitOnLoop(controller().saveRequest(controller().state().workspace->collections[0].requests[0].copyWith({.url = server.url("/v2")})));
    const std::string fileSaved = readText(project() + "/.velmora/collections/one.json");
    awaitOnLoop(m_page->runHistoryEntry(recorded));
    const std::vector<std::string> open = m_page->tabs().openRequestIds();
    QCOMPARE(open.size(), std::size_t(2));
    const std::string copyId = open.back();
    QVERIFY(copyId != "r1");
    QCOMPARE(controller().state().selectedRequestId, std::optional(copyId));
    QCOMPARE(m_page->tabs().draft(copyId)->url, server.url("/v1"));
    QVERIFY(m_page->tabs().hasUnsavedChanges(copyId, *controller().state().workspace));
    QCOMPARE(readText(project() + "/.velmora/collections/one.json"), fileSaved); // untouched
    QCOMPARE(controller().state().lastResponse->statusCode, std::optional<int>(200));
    {
        std::lock_guard lock(mutex);
        QCOMPARE(paths.back(), std::string("/v1"));
    }
    // Saving it is the user's choice: it goes beside the request it came from, which stays as it is.
    awaitOnLoop(m_page->saveDraft());
    const RequestCollection& collection = controller().state().workspace->collections[0];
    QCOMPARE(collection.requests.size(), std::size_t(2));
    QCOMPARE(collection.requests[0].url, server.url("/v2"));
    QCOMPARE(collection.requests[1].id, copyId);
    QCOMPARE(collection.requests[1].url, server.url("/v1"));
    QVERIFY(!m_page->tabs().hasUnsavedChanges(copyId, *controller().state().workspace));
}

void TestHomePage::responsePanelFollowsTheSelectedRequest()
{
    LoopbackServer server;
    std::atomic_int slowArrived{0};
    server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        ++slowArrived;
        server.waitForRelease();
        response.set_content("{\"slow\":true}", "application/json");
    });
    const auto hangUp = std::make_shared<std::atomic_bool>(false);
    server.server().Get("/hang", [hangUp](const httplib::Request&, httplib::Response& response) {
        for (int i = 0; i < 400 && !*hangUp; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        response.set_content("late", "text/plain");
    });
    server.start();
    makeProject({VelmoraRequest{.id = "r1", .name = "Slow", .url = server.url("/slow")},
                 VelmoraRequest{.id = "r2", .name = "Other", .url = server.url("/other")},
                 VelmoraRequest{.id = "r3", .name = "Hangs", .url = server.url("/hang")}});
    ResponseViewer* viewer = m_page->responseViewer();
    auto* empty = m_page->findChild<QLabel*>(QStringLiteral("responseEmpty"));
    controller().selectRequest("c1", "r1");
    QFuture<void> sending = m_page->sendDraft();
    QTRY_VERIFY(viewer->isShowingSending());
    QVERIFY(m_page->findChild<QWidget*>(QStringLiteral("responseSending"))->isVisible());
    QTRY_VERIFY(!m_page->findChild<QLabel*>(QStringLiteral("sendingElapsed"))->text().isEmpty());
    // The editor's form is built anew for another request: the button shown now.
    const auto send = [this] {
        for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sendRequest")))
            if (button->isVisible()) return button;
        return static_cast<QPushButton*>(nullptr);
    };
    QCOMPARE(send()->text(), QStringLiteral("Cancel")); // while it is out, Send ends it instead
    QTest::keyClick(m_page.get(), Qt::Key_R, Qt::ControlModifier); // a second Ctrl+R sends nothing
    QVERIFY(m_page->sendDraft().isFinished());

    controller().selectRequest("c1", "r2"); // another request: its own (empty) panel, and its Send works
    QVERIFY(!viewer->isShowingSending());
    QVERIFY(empty->isVisible());
    QCOMPARE(send()->text(), QStringLiteral("Send"));
    server.release();
    awaitOnLoop(sending);
    QCOMPARE(slowArrived.load(), 1);
    QVERIFY(!controller().state().lastResponse); // the slow response did not land under "Other"
    QVERIFY(empty->isVisible());
    controller().selectRequest("c1", "r1");
    QVERIFY(controller().state().lastResponse);
    QVERIFY(!empty->isVisible());

    // Cancel in the panel ends the exchange at once.
    controller().selectRequest("c1", "r3");
    QFuture<void> hanging = m_page->sendDraft();
    QTRY_VERIFY(viewer->isShowingSending());
    m_page->findChild<QPushButton*>(QStringLiteral("cancelSend"))->click();
    awaitOnLoop(hanging);
    QCOMPARE(controller().state().lastResponse->error, std::optional<std::string>("Request cancelled"));
    // So do the editor's Cancel and Escape, and the history keeps the exchange as cancelled.
    hanging = m_page->sendDraft();
    QTRY_COMPARE(send()->text(), QStringLiteral("Cancel"));
    send()->click();
    awaitOnLoop(hanging);
    QCOMPARE(send()->text(), QStringLiteral("Send"));
    hanging = m_page->sendDraft();
    QTRY_VERIFY(viewer->isShowingSending());
    m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    awaitOnLoop(hanging);
    *hangUp = true;
    QCOMPARE(controller().state().lastResponse->error, std::optional<std::string>("Request cancelled"));
    QTRY_COMPARE(controller().state().workspace->history.size(), std::size_t{4});
    QVERIFY(controller().state().workspace->history.front().cancelled);
    QVERIFY(!controller().state().workspace->history.back().cancelled); // the one that was answered
    QVERIFY(!viewer->isShowingSending());
}

void TestHomePage::timeAndSizeAreTheExchanges()
{
    LoopbackServer server;
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content(std::string(953, 'x'), "text/plain");
    });
    server.server().Get("/list", [](const httplib::Request&, httplib::Response& response) {
        // Compact JSON, shown pretty: the size is still what came over the wire.
        response.set_content("[\"" + std::string(49'979 - 4, 'a') + "\"]", "application/json");
    });
    server.start();
    // A project of real size: the save before sending must not count as the exchange's time.
    std::vector<VelmoraRequest> requests;
    for (int i = 0; i < 1200; ++i)
        requests.push_back(VelmoraRequest{.id = "r" + std::to_string(i), .name = "Request " + std::to_string(i),
                                          .url = server.url(i == 1 ? "/list" : "/missing")});
    makeProject(std::move(requests));
    const auto metric = [this](int index) {
        return m_page->responseViewer()->findChildren<QLabel*>(QStringLiteral("metricValue"))[index]->text();
    };
    controller().selectRequest("c1", "r0");
    awaitOnLoop(m_page->sendDraft());
    const RequestExecutionResult& result = *controller().state().lastResponse;
    QCOMPARE(result.statusCode, std::optional<int>(404));
    QVERIFY2(std::abs(static_cast<double>(result.durationMs) - result.timings.totalMs) <= 2.0,
             qPrintable(QStringLiteral("%1 ms against %2").arg(result.durationMs).arg(result.timings.totalMs)));
    QCOMPARE(metric(1), QString::number(result.durationMs) + QStringLiteral(" ms"));
    QCOMPARE(controller().state().workspace->history.front().durationMs, result.durationMs);
    QCOMPARE(metric(2), QStringLiteral("953 B"));

    controller().selectRequest("c1", "r1");
    awaitOnLoop(m_page->sendDraft());
    QCOMPARE(controller().state().lastResponse->sizeBytes, std::int64_t(49'979));
    QCOMPARE(metric(2), QStringLiteral("48.8 KB"));
    QCOMPARE(formatSize(1023), QStringLiteral("1023 B"));
    QCOMPARE(formatSize(5 * 1024 * 1024), QStringLiteral("5.0 MB"));
}

void TestHomePage::aTimeLimitTypedIsAnEditThatStays()
{
    makeProject({request("r1", "First")});
    controller().selectRequest("c1", "r1");
    const auto section = [this](const QString& name) {
        for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
            if (button->text().startsWith(name) && button->isVisibleTo(m_page.get())) button->click();
    };
    section(QStringLiteral("Settings"));
    QLineEdit* limit = nullptr;
    QTRY_VERIFY([&] {
        for (auto* box : m_page->findChildren<QWidget*>(QStringLiteral("timeLimits")))
            if (box->isVisibleTo(m_page.get())) limit = box->findChild<QLineEdit*>();
        return limit != nullptr;
    }());
    limit->setFocus();
    QTest::keyClicks(limit, QStringLiteral("5000"));
    QVERIFY(m_page->tabs().hasUnsavedChanges("r1", *controller().state().workspace));
    // Another section, and a state that has nothing to do with it (a search keystroke), leave the edit where it is.
    section(QStringLiteral("Headers"));
    QTest::keyClicks(m_page->findChild<QLineEdit*>(QStringLiteral("collectionSearch")), QStringLiteral("F"));
    QTRY_VERIFY(m_page->tabs().draft("r1") && m_page->tabs().draft("r1")->timeouts.totalMs);
    QVERIFY(m_page->tabs().hasUnsavedChanges("r1", *controller().state().workspace));
    // And closing the tab asks before it is lost.
    m_saveChoice = SaveChoice::Cancel;
    m_page->closeRequestTab("r1");
    QCOMPARE(m_saveQuestions, QStringList{"First"});
    QVERIFY(m_page->tabs().draft("r1"));
}

void TestHomePage::bodyFilesFromOutsideAreMarkedAndAsked()
{
    QTemporaryDir userData; // the allowance is this user's, kept outside the project
    const QByteArray dataBefore = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", userData.path().toLocal8Bit());
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataBefore); });
    LoopbackServer server;
    std::atomic<int> uploads{0};
    server.server().Put("/upload", [&](const httplib::Request& request, httplib::Response& response) {
        ++uploads;
        response.set_content(std::to_string(request.body.size()), "text/plain");
    });
    server.start();
    QTemporaryDir outside;
    writeText(outside.filePath("id_rsa"), "private key");
    const std::string key = QFileInfo(outside.filePath("id_rsa")).canonicalFilePath().toStdString();
    VelmoraRequest upload{.id = "r1", .name = "Upload", .method = "PUT", .url = server.url("/upload")};
    upload.body = RequestBodyData{.type = RequestBodyType::File, .filePath = key};
    makeProject({upload});
    controller().selectRequest("c1", "r1");
    for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        if (button->text().startsWith(QStringLiteral("Body")) && button->isVisibleTo(m_page.get())) button->click();
    QLabel* mark = nullptr;
    QTRY_VERIFY((mark = m_page->findChild<QLabel*>(QStringLiteral("bodyFileOutside"))) && mark->isVisibleTo(m_page.get()));
    QCOMPARE(mark->text(), QString::fromStdString("Outside the project: " + key + ". Send asks before it goes."));

    // Declined: nothing goes out.
    m_askAnswer = false;
    awaitOnLoop(m_page->sendDraft());
    QCOMPARE(m_asks, QStringList{QString::fromStdString("The body file " + key +
                                                        " is outside the project. Send it, and allow it from now on?|Allow and Send")});
    QCOMPARE(uploads.load(), 0);
    // Allowed: it goes, the mark goes, and the next send asks nothing.
    m_askAnswer = true;
    awaitOnLoop(m_page->sendDraft());
    QTRY_COMPARE(uploads.load(), 1);
    QTRY_COMPARE(mark->text(), QString());
    m_asks.clear();
    awaitOnLoop(m_page->sendDraft());
    QTRY_COMPARE(uploads.load(), 2);
    QVERIFY(m_asks.isEmpty());
}

void TestHomePage::tabsShowTheirCollectionAndStayInView()
{
    QDir().mkpath(project());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    RequestCollection pets{.id = "pets", .name = "Pets", .fileName = "pets.json"};
    RequestCollection orders{.id = "orders", .name = "Orders", .fileName = "orders.json"};
    pets.requests.push_back(request("p1", "List"));
    orders.requests.push_back(request("o1", "List"));
    for (int i = 0; i < 14; ++i) orders.requests.push_back(request("o-" + std::to_string(i), "Order request " + std::to_string(i)));
    workspace.collections = {pets, orders};
    ProjectStorageService::saveWorkspaceNow(workspace);
    openProject(project());
    const auto tabTexts = [this] {
        QStringList texts;
        for (QPushButton* name : m_page->findChildren<QPushButton*>(QStringLiteral("requestTabName")))
            if (name->isVisibleTo(m_page.get())) texts << name->accessibleName();
        texts.sort();
        return texts;
    };
    controller().selectRequest("pets", "p1");
    controller().selectRequest("orders", "o1");
    // One name in two collections: each tab says its collection; a name of its own says nothing more.
    QTRY_COMPARE(tabTexts(), (QStringList{"List · Orders", "List · Pets"}));
    controller().selectRequest("orders", "o-0");
    QTRY_COMPARE(tabTexts(), (QStringList{"List · Orders", "List · Pets", "Order request 0"}));

    // Many tabs: the one chosen last is scrolled into view.
    for (int i = 1; i < 14; ++i) controller().selectRequest("orders", "o-" + std::to_string(i));
    auto* strip = m_page->findChild<QScrollArea*>(QStringLiteral("requestTabs"));
    const auto activeInView = [&] {
        for (QFrame* tab : strip->widget()->findChildren<QFrame*>(QStringLiteral("requestTab")))
            if (tab->isVisibleTo(strip) && tab->property("selected").toBool()) {
                const QRect shown(tab->mapTo(strip->viewport(), QPoint(0, 0)), tab->size());
                return shown.left() >= 0 && shown.right() <= strip->viewport()->width(); // across: the strip scrolls sideways
            }
        return false;
    };
    QTRY_VERIFY(strip->horizontalScrollBar()->maximum() > 0); // more tabs than the strip shows
    QTRY_VERIFY(activeInView());
    controller().selectRequest("pets", "p1"); // the first one opened, at the other end
    QTRY_VERIFY(activeInView());
    controller().selectRequest("orders", "o-13");
    QTRY_VERIFY(activeInView());
    // No scroll bar covers the tabs: the wheel scrolls the strip sideways.
    QVERIFY(!strip->horizontalScrollBar()->isVisible());
    const int before = strip->horizontalScrollBar()->value();
    QWheelEvent wheel(QPointF(10, 10), strip->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip, &wheel);
    QCOMPARE(strip->horizontalScrollBar()->value(), std::max(0, before - 120));
}

void TestHomePage::aTypedSecretIsOfferedAsASecretVariable()
{
    makeProject({request("r1", "First")});
    controller().selectRequest("c1", "r1");
    const auto draft = [this] { return *m_page->tabs().draft("r1"); };
    for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        if (button->text() == QStringLiteral("Auth")) button->click();
    QComboBox* authType = nullptr;
    QTRY_VERIFY([&] {
        for (QComboBox* box : m_page->findChildren<QComboBox*>())
            if (box->accessibleName() == QStringLiteral("Auth Type") && box->isVisibleTo(m_page.get())) authType = box;
        return authType != nullptr;
    }());
    emit authType->activated(1); // Bearer
    QLineEdit* token = nullptr;
    QTRY_VERIFY([&] {
        for (QLineEdit* edit : m_page->findChildren<QLineEdit*>())
            if (edit->accessibleName() == QStringLiteral("Bearer Token") && edit->isVisibleTo(m_page.get())) token = edit;
        return token != nullptr;
    }());
    // Declined: the value stays as typed, and is not asked about again.
    m_askAnswer = false;
    token->setFocus();
    QTest::keyClicks(token, "t0ken-1");
    QTest::keyClick(token, Qt::Key_Return);
    QCOMPARE(m_asks.size(), 1);
    QVERIFY(m_asks.back().startsWith("Store as a secret variable? The value goes to this computer's secret store as token of local"));
    QVERIFY(m_asks.back().endsWith("|Store as Secret"));
    QTest::keyClick(token, Qt::Key_Return);
    QCOMPARE(m_asks.size(), 1);
    QCOMPARE(draft().auth.token, std::optional<std::string>("t0ken-1"));
    // Accepted: the request keeps the placeholder, the environment the secret, and no file of the project its value.
    m_askAnswer = true;
    token->selectAll();
    QTest::keyClicks(token, "t0ken-2");
    QTest::keyClick(token, Qt::Key_Return);
    QCOMPARE(m_asks.size(), 2);
    QCOMPARE(draft().auth.token, std::optional<std::string>("{{token}}"));
    QCOMPARE(token->text(), QStringLiteral("{{token}}"));
    QTRY_VERIFY(controller().state().selectedEnvironment()->variables.get().value("token", "") == "t0ken-2");
    QCOMPARE(controller().state().workspace->settings.secretVariables.at("local"), std::vector<std::string>{"token"});
    QVERIFY(readText(project() + "/.velmora/environments/local.json").find("t0ken-2") == std::string::npos);
    // A placeholder is never offered.
    QTest::keyClick(token, Qt::Key_Return);
    QCOMPARE(m_asks.size(), 2);
}

void TestHomePage::enterAndSpacePressTheFocusedButton()
{
    pressFocusedButtonsOnEnter(qApp);
    pressFocusedButtonsOnEnter(qApp); // once is enough: a second filter would press twice
    makeProject({request("r1", "First")});
    controller().selectRequest("c1", "r1");
    QPushButton* copy = nullptr;
    QTRY_VERIFY([&] {
        for (QPushButton* button : m_page->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Copy as cURL") && button->isVisibleTo(m_page.get())) copy = button;
        return copy != nullptr;
    }());
    m_page->window()->activateWindow();
    copy->setFocus();
    QTRY_VERIFY(copy->hasFocus());
    QSignalSpy clicked(copy, &QPushButton::clicked);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(copy, key);
    QTRY_COMPARE(clicked.size(), 3);
    QTest::keyClick(copy, Qt::Key_Return, Qt::ControlModifier); // a shortcut, not a press (a press clicks at once)
    QCOMPARE(clicked.size(), 3);
}

void TestHomePage::anyMethodTokenIsTyped()
{
    makeProject({request("r1", "First")});
    controller().selectRequest("c1", "r1");
    const auto draft = [this] { return *m_page->tabs().draft("r1"); };
    QComboBox* method = nullptr;
    QTRY_VERIFY([&] {
        for (QComboBox* box : m_page->findChildren<QComboBox*>())
            if (box->accessibleName() == QStringLiteral("Method") && box->isVisibleTo(m_page.get())) method = box;
        return method != nullptr;
    }());
    QCOMPARE(method->currentText(), QStringLiteral("GET"));
    QCOMPARE(method->count(), 7); // the common ones to pick
    method->lineEdit()->setFocus();
    method->lineEdit()->selectAll();
    // A space, a parenthesis or a colon is no part of a method: the field refuses them as they are typed.
    QTest::keyClicks(method->lineEdit(), "PROP FIND(:");
    QTest::keyClick(method->lineEdit(), Qt::Key_Return);
    QCOMPARE(method->currentText(), QStringLiteral("PROPFIND"));
    QCOMPARE(draft().method, std::string("PROPFIND"));
    QTest::keyClick(method->lineEdit(), Qt::Key_Tab);
    QCOMPARE(method->currentText(), QStringLiteral("PROPFIND"));

    // A common one in small letters is that method; cleared, the field shows the method still held.
    method->lineEdit()->setFocus();
    method->lineEdit()->selectAll();
    QTest::keyClicks(method->lineEdit(), "patch");
    QCOMPARE(draft().method, std::string("PATCH"));
    method->lineEdit()->selectAll();
    QTest::keyClick(method->lineEdit(), Qt::Key_Backspace);
    QCOMPARE(draft().method, std::string("PATCH"));
    QTest::keyClick(method->lineEdit(), Qt::Key_Tab);
    QCOMPARE(method->currentText(), QStringLiteral("PATCH"));

    // Picked from the list.
    method->setCurrentIndex(5);
    emit method->textActivated(method->itemText(5));
    QCOMPARE(draft().method, std::string("HEAD"));
}

void TestHomePage::aBodyOnAMethodThatSeldomHasOneIsNamed_data()
{
    QTest::addColumn<std::string>("method");
    QTest::addColumn<QString>("text"); // the body
    QTest::addColumn<QString>("section");
    QTest::newRow("GET with a body") << std::string("GET") << QStringLiteral("{\"q\": 1}") << QStringLiteral("Body · sent with GET");
    QTest::newRow("DELETE with a body") << std::string("DELETE") << QStringLiteral("{}") << QStringLiteral("Body · sent with DELETE");
    QTest::newRow("HEAD keeps its body") << std::string("HEAD") << QStringLiteral("x") << QStringLiteral("Body · not sent with HEAD");
    QTest::newRow("GET with an empty body") << std::string("GET") << QString() << QStringLiteral("Body");
    QTest::newRow("POST with a body") << std::string("POST") << QStringLiteral("{}") << QStringLiteral("Body");
}

void TestHomePage::aBodyOnAMethodThatSeldomHasOneIsNamed()
{
    QFETCH(std::string, method);
    QFETCH(QString, text);
    QFETCH(QString, section);
    VelmoraRequest request{.id = "r1", .name = "Search", .method = method, .url = "http://127.0.0.1:1/search"};
    request.body = RequestBodyData{.type = RequestBodyType::Json, .text = text.toStdString()};
    makeProject({request});
    controller().selectRequest("c1", "r1");
    QStringList sections;
    for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        if (button->isVisibleTo(m_page.get())) sections << button->text();
    QCOMPARE(sections, (QStringList{"Params", "Headers", section, "Auth", "Settings"}));
}

void TestHomePage::undefinedVariablesAreMarkedAndAsked()
{
    makeProject({VelmoraRequest{.id = "r1", .name = "Uses a host", .url = "http://{{host}}/x"}});
    controller().selectRequest("c1", "r1");
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    QVERIFY(url->property("undefinedVariable").toBool());
    QCOMPARE(url->toolTip(), QStringLiteral("host is not defined in local"));

    m_askAnswer = false;
    awaitOnLoop(m_page->sendDraft());
    QCOMPARE(m_asks, QStringList{"host is not defined in local. Send the placeholders as they are written?|Send anyway"});
    QVERIFY(controller().state().workspace->history.empty()); // nothing went out

    m_askAnswer = true;
    awaitOnLoop(m_page->sendDraft());
    const std::string error = controller().state().lastResponse->error.value_or("");
    QVERIFY2(error.starts_with("Undefined variable in the URL: host is not defined in the selected environment"), error.c_str());
    QCOMPARE(m_page->findChild<QToolButton*>(QStringLiteral("errorTitle"))->text(),
             QStringLiteral("The URL uses a variable that is not defined."));

    // Once the environment defines it, the mark goes.
    EnvironmentFile local = *controller().state().selectedEnvironment();
    local.variables = JsonValue(Json{{"host", "127.0.0.1:1"}});
    awaitOnLoop(controller().saveEnvironment(local));
    QVERIFY(!url->property("undefinedVariable").toBool());
    QCOMPARE(url->toolTip(), QStringLiteral("URL"));
}

void TestHomePage::routineNoticesFloatAndDecisionsStay()
{
    makeProject({request("r1", "First")});
    auto* workspace = m_page->findChild<QWidget*>(QStringLiteral("workspace"));
    auto* banner = m_page->findChild<QFrame*>(QStringLiteral("messageBanner"));
    const QRect before = workspace->geometry();
    awaitOnLoop(controller().createCollection("Second"));
    QCOMPARE(m_page->findChild<Toast*>()->text(), QStringLiteral("Collection created"));
    QVERIFY(!banner->isVisible());
    QCoreApplication::processEvents();
    QCOMPARE(workspace->geometry(), before); // nothing under the pointer moved
    // A failure needs reading: it stays in the banner until dismissed.
    controller().selectRequest("c1", "r1");
    VelmoraRequest refused = *m_page->tabs().draft("r1");
    refused.url = "http://127.0.0.1:1/x";
    m_page->tabs().updateDraft(refused);
    awaitOnLoop(m_page->sendDraft());
    QVERIFY(banner->isVisible());
    QVERIFY(m_page->findChild<QLabel*>(QStringLiteral("messageText"))->text().startsWith(QStringLiteral("Request failed: ")));
    // Markup from a server or a file is shown as written.
    m_page->findChild<Toast*>()->present(QStringLiteral("<h1>big</h1>"));
    QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("toastText"))->textFormat(), Qt::PlainText);
}

void TestHomePage::deletedRequestCanBeUndone()
{
    makeProject({request("r1", "First"), request("r2", "Second"), request("r3", "Third")});
    const auto storedIds = [this] {
        std::vector<std::string> ids;
        const ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
        for (const VelmoraRequest& stored : workspace.collections[0].requests) ids.push_back(stored.id);
        return ids;
    };
    awaitOnLoop(m_page->deleteRequest("r2"));
    QCOMPARE(storedIds(), (std::vector<std::string>{"r1", "r3"}));
    auto* toast = m_page->findChild<Toast*>();
    QCOMPARE(toast->text(), QStringLiteral("Request deleted"));
    QVERIFY(toast->actionButton()->isVisible());
    QCOMPARE(toast->actionButton()->text(), QStringLiteral("Undo"));
    toast->actionButton()->click();
    QTRY_COMPARE(controller().state().selectedRequestId, std::optional<std::string>("r2"));
    QCOMPARE(storedIds(), (std::vector<std::string>{"r1", "r2", "r3"}));
    QCOMPARE(controller().state().workspace->collections[0].requests[1].name, std::string("Second"));
}

void TestHomePage::typingSurvivesNewStates()
{
    makeProject({request("r1", "First")});
    auto* search = m_page->findChild<QLineEdit*>(QStringLiteral("collectionSearch"));
    search->setFocus();
    QTRY_VERIFY(search->hasFocus());
    QTest::keyClicks(search, "pay");
    search->setCursorPosition(1);
    QCOMPARE(controller().state().collectionSearch, std::string("pay"));
    awaitOnLoop(controller().createCollection("Another")); // a new state arrives while the field has the focus
    controller().clearMessage();
    QCOMPARE(search->text(), QStringLiteral("pay"));
    QCOMPARE(search->cursorPosition(), 1);
    QVERIFY(search->hasFocus());
    QVERIFY(search->isUndoAvailable());
}

void TestHomePage::shortcutsAndPalette()
{
    m_page->activateWindow();
    QTest::keyClick(m_page.get(), Qt::Key_F, Qt::ControlModifier); // the start page: nothing
    QTest::keyClick(m_page.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!controller().state().workspace);

    makeProject({request("r1", "First")});
    auto* search = m_page->findChild<QLineEdit*>(QStringLiteral("collectionSearch"));
    m_page->setFocus();
    QTest::keyClick(m_page.get(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(search->hasFocus());

    VelmoraRequest draft = *m_page->tabs().draft("r1");
    draft.name = "Saved by Ctrl+S";
    m_page->tabs().updateDraft(draft);
    QTest::keyClick(m_page.get(), Qt::Key_S, Qt::ControlModifier);
    QTRY_COMPARE(RequestTabs::findRequestById(*controller().state().workspace, "r1")->name, std::string("Saved by Ctrl+S"));

    m_paletteChoice = 2; // "Save Request"
    draft = *m_page->tabs().draft("r1");
    draft.name = "Saved from the palette";
    m_page->tabs().updateDraft(draft);
    QTest::keyClick(m_page.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_paletteShown.size(), std::size_t{1});
    QCOMPARE(m_paletteShown[0], (QStringList{"Open Project", "Import from cURL", "Save Request", "Send Request", "Show Snippets",
                                             "Show History", "Project Info", "Import…", "Export Project…",
                                             "GET  Saved by Ctrl+S  ·  https://h.test/x"}));
    QTRY_COMPARE(RequestTabs::findRequestById(*controller().state().workspace, "r1")->name, std::string("Saved from the palette"));
    m_paletteChoice.reset(); // dismissed: nothing runs
    const VelmoraState before = controller().state();
    m_page->showCommandPalette();
    QCOMPARE(controller().state(), before);
}

void TestHomePage::paletteOpensRequestsAndMovesThem()
{
    QDir().mkpath(project());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    VelmoraRequest pets = request("r2", "List pets");
    pets.url = "{{baseUrl}}/pets";
    pets.method = "POST";
    workspace.collections = {RequestCollection{.id = "c1", .name = "One", .fileName = "one.json",
                                               .requests = std::vector{request("r1", "First"), pets}},
                             RequestCollection{.id = "c2", .name = "Two", .fileName = "two.json",
                                               .requests = std::vector{request("r3", "Third")}}};
    ProjectStorageService::saveWorkspaceNow(workspace);
    openProject(project());

    // The palette lists the commands, then every request; choosing one opens it.
    m_paletteChoice = static_cast<int>(VelmoraHomePage::commandPaletteEntries().size()) + 1; // the second request
    m_page->showCommandPalette();
    QCOMPARE(m_paletteTitles.back(), QStringLiteral("Command Palette"));
    QCOMPARE(m_paletteShown.back().mid(VelmoraHomePage::commandPaletteEntries().size()), (QStringList{"GET  First  ·  https://h.test/x",
                                                        "POST  List pets  ·  {{baseUrl}}/pets",
                                                        "GET  Third  ·  https://h.test/x"}));
    QTRY_COMPARE(controller().state().selectedRequestId, std::optional<std::string>("r2"));

    // Ctrl+P lists the requests alone.
    m_paletteChoice = 2;
    m_page->setFocus();
    QTest::keyClick(m_page.get(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(m_paletteTitles.back(), QStringLiteral("Open Request"));
    QCOMPARE(m_paletteShown.back().size(), 3);
    QTRY_COMPARE(controller().state().selectedRequestId, std::optional<std::string>("r3"));

    // "Move to collection…" offers the other collections and moves the request to the end of the one chosen.
    auto* panel = m_page->findChild<CollectionsPanel*>();
    int row = -1;
    for (int r = 0; r < panel->model().rowCount(); ++r)
        if (const VelmoraRequest* shown = panel->model().requestOf(r); shown && shown->id == "r1") row = r;
    QVERIFY(row >= 0);
    const std::unique_ptr<QMenu> menu = panel->rowMenu(row);
    QAction* move = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Move to collection…")) move = action;
    QVERIFY(move);
    m_paletteChoice = 0;
    move->trigger();
    QCOMPARE(m_paletteTitles.back(), QStringLiteral("Move to Collection"));
    QCOMPARE(m_paletteShown.back(), QStringList{"Two"});
    QTRY_COMPARE(controller().state().workspace->collections[1].requests.size(), std::size_t{2});
    QCOMPARE(controller().state().workspace->collections[1].requests[1].id, std::string("r1"));
    QCOMPARE(controller().state().workspace->collections[0].requests.size(), std::size_t{1});
}

void TestHomePage::paletteFiltersAsYouType()
{
    const QStringList entries{"Open Project", "Send Request", "GET  List pets  ·  {{baseUrl}}/pets",
                              "POST  Create pet  ·  {{baseUrl}}/pets", "GET  Users  ·  {{baseUrl}}/users"};
    const std::unique_ptr<QDialog> dialog = commandPaletteDialog(m_page.get(), QStringLiteral("Command Palette"), entries);
    dialog->show();
    auto* filter = dialog->findChild<QLineEdit*>(QStringLiteral("paletteFilter"));
    auto* list = dialog->findChild<QListWidget*>();
    const auto shown = [list] {
        QStringList rows;
        for (int row = 0; row < list->count(); ++row)
            if (!list->isRowHidden(row)) rows << list->item(row)->text();
        return rows;
    };
    // Every word counts, in any case and order: method, name and URL alike.
    QTest::keyClicks(filter, "PETS get");
    QCOMPARE(shown(), QStringList{"GET  List pets  ·  {{baseUrl}}/pets"});
    QCOMPARE(list->currentRow(), 2);
    filter->clear();
    QTest::keyClicks(filter, "pet");
    QCOMPARE(shown().size(), 2);
    QTest::keyClick(filter, Qt::Key_Down); // the typing stays in the field, the choice moves
    QCOMPARE(list->currentRow(), 3);
    QVERIFY(filter->hasFocus() || !dialog->isActiveWindow());
    QTest::keyClick(filter, Qt::Key_Return);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(list->currentRow(), 3);

    // Nothing matching: it says so, and Enter chooses nothing.
    dialog->setResult(QDialog::Rejected);
    dialog->show();
    filter->setText(QStringLiteral("zzz"));
    QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("paletteNothing"))->isVisibleTo(dialog.get()));
    QCOMPARE(list->currentRow(), -1);
    QTest::keyClick(filter, Qt::Key_Return);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
}

void TestHomePage::promptReturnsTheTextAsTyped()
{
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        auto* field = dialog->findChild<QLineEdit*>();
        QCOMPARE(field->text(), QStringLiteral("start"));
        field->setText(QStringLiteral("   "));
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Save")) button->click();
    });
    QCOMPARE(m_page->promptForText(QStringLiteral("Create Collection"), QStringLiteral("Name"), QStringLiteral("start")),
             std::optional<QString>(QStringLiteral("   ")));
    QTimer::singleShot(0, [] {
        for (QPushButton* button : QApplication::activeModalWidget()->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel")) button->click();
    });
    QCOMPARE(m_page->promptForText(QStringLiteral("Create Collection"), QStringLiteral("Name")), std::optional<QString>());
    // The accepting button says the action.
    const PageDialogs real = desktopDialogs();
    QTimer::singleShot(0, [] {
        for (QPushButton* button : QApplication::activeModalWidget()->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Delete")) button->click();
    });
    QVERIFY(real.ask(m_page.get(), QStringLiteral("Delete collection?"), QStringLiteral("Delete")));
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    QVERIFY(!real.ask(m_page.get(), QStringLiteral("Delete collection?"), QStringLiteral("Delete"))); // closed any other way: no
}

void TestHomePage::visibleCollectionsFollowTheSearch_data()
{
    QTest::addColumn<std::string>("search");
    QTest::addColumn<std::string>("shown"); // collection: its visible requests
    QTest::newRow("nothing typed") << std::string() << std::string("Pets: List pets, Create pet | Store: Inventory | Users:");
    QTest::newRow("spaces only") << std::string("   ") << std::string("Pets: List pets, Create pet | Store: Inventory | Users:");
    QTest::newRow("capitals find small letters") << std::string("PET") << std::string("Pets: List pets, Create pet");
    QTest::newRow("by URL") << std::string("inventory") << std::string("Store: Inventory");
    QTest::newRow("a collection by its name alone") << std::string("users") << std::string("Users:");
    QTest::newRow("a leading space counts") << std::string(" pets") << std::string("Pets: List pets");
    QTest::newRow("nothing matches") << std::string("zzz") << std::string();
}

void TestHomePage::visibleCollectionsFollowTheSearch()
{
    QFETCH(std::string, search);
    QFETCH(std::string, shown);
    const auto make = [](std::string name, std::string url) { return VelmoraRequest{.id = name, .name = name, .url = std::move(url)}; };
    const SharedList<RequestCollection> collections{
        RequestCollection{.id = "p", .name = "Pets", .requests = {make("List pets", "/pets"), make("Create pet", "/PETS")}},
        RequestCollection{.id = "s", .name = "Store", .requests = {make("Inventory", "/store/inventory")}},
        RequestCollection{.id = "u", .name = "Users"}};
    std::string text;
    for (const VisibleCollection& visible : visibleCollections(collections, search)) {
        if (!text.empty()) text += " | ";
        text += collections[visible.index].name + ":";
        for (std::size_t i = 0; i < visible.requests.size(); ++i)
            text += (i ? ", " : " ") + collections[visible.index].requests[visible.requests[i]].name;
    }
    QCOMPARE(text, shown);
}

void TestHomePage::dropArithmetic_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("slot");
    QTest::addColumn<std::string>("order"); // of A, B, C, D after the move; "refused" when the zone refuses it
    QTest::newRow("B to the zone between C and D") << 1 << 3 << std::string("ACBD");
    QTest::newRow("D to the zone above A") << 3 << 0 << std::string("DABC");
    QTest::newRow("B to the zone between B and C") << 1 << 2 << std::string("ABCD");
    QTest::newRow("B to the zone above itself") << 1 << 1 << std::string("ABCD");
    QTest::newRow("B to the last zone") << 1 << 4 << std::string("ACDB");
    QTest::newRow("A to the last zone") << 0 << 4 << std::string("BCDA");
}

void TestHomePage::dropArithmetic()
{
    QFETCH(int, from);
    QFETCH(int, slot);
    QFETCH(std::string, order);
    const auto moved = [](std::string items, int from, int to) {
        const char item = items[static_cast<std::size_t>(from)];
        items.erase(static_cast<std::size_t>(from), 1);
        items.insert(static_cast<std::size_t>(std::clamp(to, 0, static_cast<int>(items.size()))), 1, item);
        return items;
    };
    // Requests: moveRequest counts the position after the request was taken out.
    QCOMPARE(moved("ABCD", from, requestDropIndex(from, slot)), order);
    // Collections: the zone right above one refuses it; reorderCollections does the rest.
    const std::optional<int> to = collectionDropTarget(from, slot);
    QCOMPARE(to.has_value(), slot != from);
    QCOMPARE(to ? moved("ABCD", from, *to) : std::string("ABCD"), order);
    // From another collection a request goes exactly where the zone is.
    QCOMPARE(requestDropIndex(std::nullopt, slot), slot);
    // While a search hides items, a zone maps to just before the visible item below it, or to the end.
    QCOMPARE(fullSlot({1, 3}, 1, 5), 3);
    QCOMPARE(fullSlot({1, 3}, 2, 5), 5);
}

void TestHomePage::collectionsPanel()
{
    m_scripted = true;
    QDir().mkpath(project());
    openProject(project());
    QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("collectionsEmpty"))->text(),
             QStringLiteral("No collections yet. Create one to organize requests."));
    // An empty project offers Import beside New Collection.
    auto* importButton = m_page->findChild<QPushButton*>(QStringLiteral("emptyImport"));
    auto* newButton = m_page->findChild<QPushButton*>(QStringLiteral("emptyNewCollection"));
    QVERIFY(importButton && importButton->isVisibleTo(m_page.get()) && newButton->isVisibleTo(m_page.get()));
    importButton->click();
    QDialog* importing = nullptr;
    QTRY_VERIFY((importing = m_page->findChild<QDialog*>(QStringLiteral("collectionImportDialog"))) && importing->isVisible());
    importing->close();
    auto* create = m_page->findChild<QToolButton*>(QStringLiteral("newCollection"));
    QCOMPARE(create->toolTip(), QStringLiteral("New collection"));
    m_promptAnswer = QStringLiteral("   ");
    create->click();
    QVERIFY(controller().state().workspace->collections.empty()); // a blank name changes nothing
    m_promptAnswer = QStringLiteral("  Pets  ");
    create->click();
    QTRY_COMPARE(controller().state().workspace->collections.size(), std::size_t{1});
    QCOMPARE(controller().state().workspace->collections[0].name, std::string("Pets"));
    QCOMPARE(m_prompts.back(), QStringLiteral("Create Collection|Collection name|"));
    QTRY_VERIFY(!importButton->isVisibleTo(m_page.get())); // a project with a collection has the list

    auto* panel = m_page->findChild<CollectionsPanel*>();
    CollectionsModel& model = panel->model();
    const auto rowOf = [&model](CollectionsModel::Kind kind, int item) {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.row(row).kind == kind && item-- == 0) return row;
        return -1;
    };
    const auto menuAction = [&](CollectionsModel::Kind kind, int item, const QString& text) {
        const int row = rowOf(kind, item);
        QVERIFY2(row >= 0, "no such row");
        const std::unique_ptr<QMenu> menu = panel->rowMenu(row);
        QStringList entries;
        for (QAction* action : menu->actions()) entries << action->text();
        QCOMPARE(entries, row == model.headerRow(model.row(row).shown)
                              ? QStringList({"New request", "Rename", "Delete", "Export…"})
                              : QStringList({"Duplicate", "Rename", "Delete"}));
        for (QAction* action : menu->actions())
            if (action->text() == text) action->trigger();
    };
    const auto data = [&model](int row, int role) { return model.index(row).data(role); };
    menuAction(CollectionsModel::Kind::Collection, 0, QStringLiteral("New request"));
    QTRY_COMPARE(controller().state().workspace->collections[0].requests.size(), std::size_t{1});
    QTRY_COMPARE(data(0, CollectionsModel::DetailRole).toString(), QStringLiteral("1 request"));

    m_promptAnswer = QStringLiteral(" Animals ");
    menuAction(CollectionsModel::Kind::Collection, 0, QStringLiteral("Rename"));
    QTRY_COMPARE(controller().state().workspace->collections[0].name, std::string("Animals"));
    QCOMPARE(m_prompts.back(), QStringLiteral("Rename Collection|Collection name|Pets"));

    // Rows: clicking selects; the menu duplicates and deletes after a confirmation.
    controller().clearSelectedRequest();
    QTRY_COMPARE(rowOf(CollectionsModel::Kind::Request, 0), 1);
    QVERIFY(!data(1, CollectionsModel::SelectedRole).toBool());
    CollectionsView* view = panel->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model.index(1)).center());
    QTRY_VERIFY(controller().state().selectedRequestId);
    QTRY_VERIFY(data(1, CollectionsModel::SelectedRole).toBool());
    menuAction(CollectionsModel::Kind::Request, 0, QStringLiteral("Duplicate"));
    QTRY_COMPARE(controller().state().workspace->collections[0].requests.size(), std::size_t{2});
    m_askAnswer = false;
    QTRY_COMPARE(rowOf(CollectionsModel::Kind::Request, 1), 2);
    menuAction(CollectionsModel::Kind::Request, 1, QStringLiteral("Delete"));
    QCOMPARE(m_asks.back(), QStringLiteral("Delete Untitled Request Copy?|Delete"));
    QCOMPARE(controller().state().workspace->collections[0].requests.size(), std::size_t{2});
    m_askAnswer = true;
    menuAction(CollectionsModel::Kind::Request, 1, QStringLiteral("Delete"));
    QTRY_COMPARE(controller().state().workspace->collections[0].requests.size(), std::size_t{1});
    m_promptAnswer = QStringLiteral("  Fetch  ");
    menuAction(CollectionsModel::Kind::Request, 0, QStringLiteral("Rename"));
    QTRY_COMPARE(controller().state().workspace->collections[0].requests[0].name, std::string("Fetch"));
    QCOMPARE(m_prompts.back(), QStringLiteral("Rename Request|Request name|Untitled Request"));
    QCOMPARE(m_page->tabs().draft(controller().state().workspace->collections[0].requests[0].id)->name, std::string("Fetch"));

    // A click on the header folds the collection and stores the flag; a search that finds the collection by name
    // alone shows it without requests.
    const auto clickRow = [&](int row) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model.index(row)).center());
    };
    clickRow(0);
    QTRY_VERIFY(!controller().state().workspace->collections[0].isExpanded);
    QTRY_COMPARE(model.rowCount(), 1);
    clickRow(0);
    QTRY_VERIFY(controller().state().workspace->collections[0].isExpanded);
    controller().setCollectionSearch("anim");
    QTRY_COMPARE(rowOf(CollectionsModel::Kind::NoRequests, 0), 1);
    QCOMPARE(data(1, Qt::DisplayRole).toString(), QStringLiteral("No requests in this collection."));
    QCOMPARE(data(0, CollectionsModel::DetailRole).toString(), QStringLiteral("1 request"));
    controller().setCollectionSearch("nothing like it");
    QTRY_VERIFY(m_page->findChild<QLabel*>(QStringLiteral("collectionsEmpty"))->isVisible());
    QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("collectionsEmpty"))->text(), QStringLiteral("No requests match"));
    QVERIFY(!view->isVisible());
    controller().setCollectionSearch("");
    QTRY_VERIFY(view->isVisible());

    m_askAnswer = true;
    menuAction(CollectionsModel::Kind::Collection, 0, QStringLiteral("Delete"));
    QCOMPARE(m_asks.back(), QStringLiteral("Delete Animals?|Delete"));
    QTRY_VERIFY(controller().state().workspace->collections.empty());
}

void TestHomePage::collectionsFromTheKeyboard()
{
    m_scripted = true;
    QDir().mkpath(project());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    workspace.collections = {
        RequestCollection{.id = "c1", .name = "One", .fileName = "one.json", .requests = {request("A", "A"), request("B", "B")}},
        RequestCollection{.id = "c2", .name = "Two", .fileName = "two.json", .requests = {request("C", "C")}}};
    ProjectStorageService::saveWorkspaceNow(workspace);
    openProject(project());
    auto* panel = m_page->findChild<CollectionsPanel*>();
    CollectionsView* view = panel->view();
    CollectionsModel& model = panel->model();
    const auto current = [&] { return view->currentIndex().data(Qt::DisplayRole).toString(); };
    const auto key = [&](Qt::Key pressed, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(view, pressed, modifiers); };

    // Tab from the search field reaches the tree.
    auto* search = m_page->findChild<QLineEdit*>(QStringLiteral("collectionSearch"));
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Tab);
    QTRY_VERIFY(view->hasFocus());
    view->setCurrentIndex(model.index(0));
    key(Qt::Key_Down);
    QCOMPARE(current(), QStringLiteral("A"));
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    QTRY_COMPARE(controller().state().selectedRequestId, std::optional<std::string>("B"));
    // Left goes up to the collection, then folds it; Right unfolds it, then goes down into it.
    key(Qt::Key_Left);
    QCOMPARE(current(), QStringLiteral("One"));
    key(Qt::Key_Left);
    QTRY_VERIFY(!controller().state().workspace->collections[0].isExpanded);
    QTRY_COMPARE(model.rowCount(), 3);
    QCOMPARE(current(), QStringLiteral("One")); // the place survives the new rows
    QVERIFY(view->hasFocus());
    key(Qt::Key_Right);
    QTRY_VERIFY(controller().state().workspace->collections[0].isExpanded);
    QTRY_COMPARE(model.rowCount(), 5);
    key(Qt::Key_Right);
    QCOMPARE(current(), QStringLiteral("A"));
    // F2 renames, Delete asks first.
    m_promptAnswer = QStringLiteral("Alpha");
    key(Qt::Key_F2);
    QTRY_COMPARE(controller().state().workspace->collections[0].requests[0].name, std::string("Alpha"));
    QTRY_COMPARE(current(), QStringLiteral("Alpha"));
    m_askAnswer = false;
    key(Qt::Key_Delete);
    QCOMPARE(m_asks.back(), QStringLiteral("Delete Alpha?|Delete"));
    QCOMPARE(controller().state().workspace->collections[0].requests.size(), std::size_t{2});
    m_askAnswer = true;
    key(Qt::Key_Delete);
    QTRY_COMPARE(controller().state().workspace->collections[0].requests.size(), std::size_t{1});
    // The menu key opens the row's menu where the row is.
    QString opened;
    QTimer::singleShot(0, this, [&opened] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) opened += action->text() + QLatin1Char('|');
            menu->close();
        }
    });
    view->setCurrentIndex(model.index(model.collectionRow("c2")));
    key(Qt::Key_Menu);
    QCOMPARE(opened, QStringLiteral("New request|Rename|Delete|Export…|"));
    // X11 sends a context menu event for the menu key, then the key itself: one menu, for the keyboard's row.
    int menus = 0;
    QTimer closer;
    closer.setInterval(5);
    connect(&closer, &QTimer::timeout, this, [&menus] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            ++menus;
            menu->close();
        }
    });
    closer.start();
    view->setCurrentIndex(model.index(model.requestRow("B")));
    const QPoint elsewhere = view->visualRect(model.index(0)).center(); // the pointer, over another row
    QContextMenuEvent fromKeyboard(QContextMenuEvent::Keyboard, elsewhere, view->viewport()->mapToGlobal(elsewhere));
    QApplication::sendEvent(view->viewport(), &fromKeyboard);
    key(Qt::Key_Menu);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(); // a second menu, had one been put off, would open here
    QCOMPARE(menus, 1);
}

void TestHomePage::aRenameSurvivesANewStateDuringItsQuestion()
{
    // The question runs the event loop; the state that arrives meanwhile replaces the very rows it was asked from.
    m_scripted = true;
    makeProject({request("A", "A")});
    auto* panel = m_page->findChild<CollectionsPanel*>();
    CollectionsModel& model = panel->model();
    m_promptAnswer = QStringLiteral("Renamed");
    m_duringPrompt = [this] {
        awaitOnLoop(controller().renameCollection("c1", "Meanwhile"));
        awaitOnLoop(controller().saveRequest(controller().state().workspace->collections[0].requests[0].copyWith({.url = "https://h.test/y"})));
    };
    panel->rename(model.collectionRow("c1"));
    QTRY_COMPARE(controller().state().workspace->collections[0].name, std::string("Renamed"));
    panel->rename(model.requestRow("A"));
    QTRY_COMPARE(controller().state().workspace->collections[0].requests[0].name, std::string("Renamed"));
    QCOMPARE(controller().state().workspace->collections[0].requests[0].url, std::string("https://h.test/y")); // kept
    m_duringPrompt = {};
}

void TestHomePage::dropsReachTheController()
{
    QDir().mkpath(project());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    workspace.collections = {
        RequestCollection{.id = "c1", .name = "One", .fileName = "one.json",
                          .requests = {request("A", "A"), request("B", "B"), request("C", "C"), request("D", "D")}},
        RequestCollection{.id = "c2", .name = "Two", .fileName = "two.json", .requests = {request("E", "E")}},
        RequestCollection{.id = "c3", .name = "Three", .fileName = "three.json"}};
    ProjectStorageService::saveWorkspaceNow(workspace);
    openProject(project());
    auto* panel = m_page->findChild<CollectionsPanel*>();
    const auto names = [this](const std::string& collectionId) {
        std::string order;
        for (const RequestCollection& collection : controller().state().workspace->collections)
            if (collection.id == collectionId)
                for (const VelmoraRequest& r : collection.requests) order += r.name;
        return order;
    };
    panel->dropRequest("B", "c1", "c1", 3);
    QTRY_COMPARE(names("c1"), std::string("ACBD"));
    QCOMPARE(controller().state().selectedRequestId, std::optional<std::string>("B")); // the moved request is selected
    panel->dropRequestOnTile("A", "c1", "c1"); // its own collection's tile refuses it
    panel->dropRequestOnTile("A", "c1", "c2");
    QTRY_COMPARE(names("c2"), std::string("EA"));
    QCOMPARE(names("c1"), std::string("CBD"));
    panel->dropRequest("E", "c2", "c1", 0);
    QTRY_COMPARE(names("c1"), std::string("ECBD"));
    QCOMPARE(controller().state().workspace->collections.front().name, std::string("One")); // files in name order
    panel->dropCollection(0, 3);
    QTRY_COMPARE(controller().state().workspace->collections.back().name, std::string("One"));
    const auto before = controller().state().workspace->collections;
    panel->dropCollection(1, 1); // the zone right above it: refused
    QCOMPARE(controller().state().workspace->collections, before);
}

void TestHomePage::dropTargetsFollowThePointer()
{
    QDir().mkpath(project());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    workspace.collections = {
        RequestCollection{.id = "c1", .name = "One", .fileName = "one.json", .requests = {request("A", "A"), request("B", "B")}},
        RequestCollection{.id = "c2", .name = "Two", .fileName = "two.json", .requests = {request("C", "C")}},
        RequestCollection{.id = "c3", .name = "Three", .fileName = "three.json"}};
    ProjectStorageService::saveWorkspaceNow(workspace);
    openProject(project());
    auto* panel = m_page->findChild<CollectionsPanel*>();
    CollectionsView* view = panel->view();
    CollectionsModel& model = panel->model();
    // The payloads name what is dragged by id, as the rows may be shown anew during the drag.
    const auto payload = [](const char* format, const char* data) {
        auto mime = std::make_unique<QMimeData>();
        mime->setData(QString::fromLatin1(format), QByteArray(data));
        return mime;
    };
    const auto collection = payload("application/x-velmora-collection", "c2"); // shown last: files go in name order
    const auto first = payload("application/x-velmora-collection", "c1");
    const auto requestA = payload("application/x-velmora-request", "A\nc1");
    const auto upper = [&](int row) { return view->visualRect(model.index(row)).center() - QPoint(0, 5); };
    const auto lower = [&](int row) { return view->visualRect(model.index(row)).center() + QPoint(0, 5); };
    using Kind = CollectionsDropTarget::Kind;
    const auto target = [&](const QPoint& point, const QMimeData& mime) {
        const CollectionsDropTarget found = view->dropTargetAt(point, &mime);
        return std::tuple(found.kind, found.slot, found.shown);
    };
    QCOMPARE(target(upper(model.collectionRow("c1")), *collection), std::tuple(Kind::CollectionSlot, 0, std::size_t{0}));
    QCOMPARE(target(lower(model.requestRow("B")), *collection), std::tuple(Kind::CollectionSlot, 1, std::size_t{0}));
    QCOMPARE(std::get<0>(target(upper(model.collectionRow("c1")), *first)), Kind::None); // the zone right above it
    QCOMPARE(target(lower(model.requestRow("B")), *requestA), std::tuple(Kind::RequestSlot, 2, std::size_t{0}));
    QCOMPARE(target(upper(model.requestRow("A")), *requestA), std::tuple(Kind::RequestSlot, 0, std::size_t{0}));
    QCOMPARE(std::get<0>(target(upper(model.collectionRow("c1")), *requestA)), Kind::None); // its own tile refuses it
    QCOMPARE(target(lower(model.collectionRow("c3")), *requestA), std::tuple(Kind::Tile, 0, model.row(model.collectionRow("c3")).shown));
    // A search that hides the dragged collection refuses its drop.
    controller().setCollectionSearch("One");
    QTRY_COMPARE(panel->shownSearch(), std::string("One"));
    QCOMPARE(model.collectionRow("c2"), -1);
    QCOMPARE(std::get<0>(target(upper(model.collectionRow("c1")), *collection)), Kind::None);
}

void TestHomePage::methodChipsAreColouredByMethod()
{
    QSet<QRgb> colours;
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) colours.insert(methodColour(QString::fromLatin1(method)).rgb());
    QCOMPARE(colours.size(), qsizetype{5});
    // The tree draws a GET chip's text in the GET colour and a DELETE chip's in the DELETE colour.
    VelmoraRequest removal = request("D", "Remove");
    removal.method = "DELETE";
    makeProject({request("G", "Read"), removal});
    auto* panel = m_page->findChild<CollectionsPanel*>();
    CollectionsView* view = panel->view();
    const QImage image = view->viewport()->grab().toImage();
    const auto shows = [&](const std::string& requestId, const QColor& wanted) {
        const QRect row = view->visualRect(panel->model().index(panel->model().requestRow(requestId)));
        const QRect chip(row.left() + 28, row.top(), 76, row.height()); // where the chip stands in the row
        for (int y = chip.top(); y <= chip.bottom(); ++y)
            for (int x = chip.left(); x <= chip.right(); ++x) {
                const QColor pixel = image.pixelColor(x * image.devicePixelRatio(), y * image.devicePixelRatio());
                if (std::abs(pixel.red() - wanted.red()) + std::abs(pixel.green() - wanted.green()) + std::abs(pixel.blue() - wanted.blue()) < 30)
                    return true;
            }
        return false;
    };
    QVERIFY(shows("G", methodColour(QStringLiteral("GET"))));
    QVERIFY(shows("D", methodColour(QStringLiteral("DELETE"))));
    QVERIFY(!shows("G", methodColour(QStringLiteral("DELETE"))));
}

void TestHomePage::keyValueRules()
{
    // Rows as a request keeps them: switched-on rows first, a repeated name merged unless names may repeat.
    const KeyValueRows rows{{"A", "1", true}, {"B", "2", false}, {"A", "3", true}, {"B", "4", false}};
    QCOMPARE(keyvalue::mapOf(rows, true), (OrderedStringMap{{"A", "3"}}));
    QCOMPARE(keyvalue::mapOf(rows, false), (OrderedStringMap{{"B", "4"}}));
    QVERIFY((keyvalue::stored(rows, true) == KeyValueRows{{"A", "3", true}, {"B", "4", false}}));
    QVERIFY((keyvalue::stored(rows, false) == KeyValueRows{{"A", "1", true}, {"A", "3", true}, {"B", "4", false}}));
    QVERIFY((keyvalue::rowsOf({{"A", "1"}}, {{"B", "2"}}) == KeyValueRows{{"A", "1", true}, {"B", "2", false}}));
    // Bulk lines: "# " switches a line off; spaces around the name and before the value go.
    QCOMPARE(keyvalue::bulkText(rows), std::string("A: 1\n# B: 2\nA: 3\n# B: 4\n"));
    QVERIFY(keyvalue::fromBulkText(keyvalue::bulkText(rows)) == rows);
    QVERIFY((keyvalue::fromBulkText("  Accept :  text/html  \n\n#X-Off:1\r\nflag\nurl: http://h:8/x\n") ==
             KeyValueRows{{"Accept", "text/html", true}, {"X-Off", "1", false}, {"flag", "", true}, {"url", "http://h:8/x", true}}));
    const auto body = [](RequestBodyType type, std::string text) {
        return VelmoraRequest{.body = RequestBodyData{.type = type, .text = std::move(text)}};
    };
    QVERIFY(!validateJsonBody(VelmoraRequest{}));
    QVERIFY(!validateJsonBody(body(RequestBodyType::Json, "  \n ")));
    QVERIFY(!validateJsonBody(body(RequestBodyType::RawText, "{")));
    QVERIFY(!validateJsonBody(body(RequestBodyType::Json, R"({"a": 1})")));
    QVERIFY(validateJsonBody(body(RequestBodyType::Json, "{"))->starts_with("Invalid JSON: "));
}

void TestHomePage::bodyEditorNumbersMatchesAndFinds()
{
    VelmoraRequest withBody = request("r1", "First");
    withBody.method = "POST";
    std::string text = "{\n  \"items\": [\n";
    for (int i = 0; i < 120; ++i) text += "    {\"id\": " + std::to_string(i) + "},\n";
    text += "    {\"id\": \"(]\"}\n  ]\n}";
    withBody.body = RequestBodyData{.type = RequestBodyType::Json, .text = text};
    makeProject({withBody});
    openBodySection();
    BodyTextEdit* edit = nullptr;
    QTRY_VERIFY((edit = qobject_cast<BodyTextEdit*>(m_page->findChild<QPlainTextEdit*>(QStringLiteral("bodyText")))) != nullptr);
    QTRY_VERIFY(edit->isVisible());
    // Line numbers: a gutter as wide as the largest number, beside the text.
    auto* gutter = edit->findChild<QWidget*>(QStringLiteral("bodyGutter"));
    QVERIFY(gutter && gutter->isVisible());
    QCOMPARE(gutter->width(), edit->gutterWidth());
    const int threeDigits = edit->gutterWidth();
    edit->selectAll();
    QTest::keyClicks(edit, "[]");
    QVERIFY(edit->gutterWidth() < threeDigits);
    QCOMPARE(gutter->width(), edit->gutterWidth());
    QVERIFY(edit->viewport()->geometry().left() >= edit->gutterWidth());
    // Brackets: the one at the cursor and its partner, across lines, in either direction.
    edit->setPlainText(QString::fromStdString(text));
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(0);
    edit->setTextCursor(cursor);
    const int last = static_cast<int>(edit->toPlainText().size()) - 1;
    QCOMPARE(edit->matchedBrackets(), (std::vector<int>{0, last}));
    cursor.setPosition(last + 1);
    edit->setTextCursor(cursor);
    QCOMPARE(edit->matchedBrackets(), (std::vector<int>{last, 0}));
    cursor.setPosition(5);
    edit->setTextCursor(cursor);
    QVERIFY(edit->matchedBrackets().empty());

    // Ctrl+F in the body finds in the body, not among the requests: a count, Enter for the next, the match selected.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier);
    FindBar* find = nullptr;
    for (FindBar* bar : m_page->findChildren<FindBar*>())
        if (bar->isVisibleTo(m_page.get()) && edit->parentWidget()->parentWidget()->isAncestorOf(bar)) find = bar;
    QVERIFY(find);
    QTRY_VERIFY(find->field()->hasFocus());
    QTest::keyClicks(find->field(), "\"ID\": 11");
    QTRY_COMPARE(find->countText(), QStringLiteral("1 of 11")); // 11, 110 … 119
    QCOMPARE(edit->textCursor().selectedText(), QStringLiteral("\"id\": 11"));
    QTest::keyClick(find->field(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(find->countText(), QStringLiteral("11 of 11"));
    QCOMPARE(edit->textCursor().block().text(), QStringLiteral("    {\"id\": 119},"));
    // An edit moves the matches: the next step looks again.
    edit->textCursor().insertText(QStringLiteral("x"));
    QTest::keyClick(find->field(), Qt::Key_Return);
    QCOMPARE(find->countText(), QStringLiteral("1 of 10"));
    QTest::keyClick(find->field(), Qt::Key_Escape);
    QVERIFY(!find->isVisible());
    QCOMPARE(edit->matchCount(), std::size_t{0});
}

void TestHomePage::formFieldsAndFileBodies()
{
    QCOMPARE(bodyFilePath(QStringLiteral("/p/data/a.bin"), QStringLiteral("/p")), QStringLiteral("data/a.bin"));
    QCOMPARE(bodyFilePath(QStringLiteral("/elsewhere/a.bin"), QStringLiteral("/p")), QStringLiteral("/elsewhere/a.bin"));
    QCOMPARE(bodyFilePath(QStringLiteral("/p2/a.bin"), QStringLiteral("/p")), QStringLiteral("/p2/a.bin"));
    QCOMPARE(bodyFilePath(QStringLiteral("/p/../q/a.bin"), QStringLiteral("/p")), QStringLiteral("/q/a.bin"));

    makeProject({request("r1", "First")});
    const auto draft = [this] { return *m_page->tabs().draft("r1"); };
    openBodySection();
    QComboBox* bodyType = nullptr;
    QTRY_VERIFY([&] {
        for (QComboBox* box : m_page->findChildren<QComboBox*>())
            if (box->accessibleName() == QStringLiteral("Body Type") && box->isVisibleTo(m_page.get())) bodyType = box;
        return bodyType != nullptr;
    }());
    QCOMPARE(bodyType->count(), 5);
    QCOMPARE(bodyType->itemText(3), QStringLiteral("Form URL Encoded"));
    bodyType->setCurrentIndex(3);
    emit bodyType->activated(3);
    QCOMPARE(draft().body->type, RequestBodyType::UrlEncoded);
    QTRY_VERIFY(m_page->findChild<QPushButton*>(QStringLiteral("addEntry")) &&
                m_page->findChild<QPushButton*>(QStringLiteral("addEntry"))->isVisibleTo(m_page.get()));

    // A file inside the project is kept by its path from the project; one elsewhere by its whole path.
    bodyType->setCurrentIndex(4);
    emit bodyType->activated(4);
    QCOMPARE(draft().body->type, RequestBodyType::File);
    QLineEdit* path = nullptr;
    QTRY_VERIFY((path = m_page->findChild<QLineEdit*>(QStringLiteral("bodyFilePath"))) && path->isVisibleTo(m_page.get()));
    QString chosen = project() + QStringLiteral("/data/upload.bin");
    m_page->findChild<RequestEditor*>()->setBodyFileChooser([&] { return chosen; });
    m_page->findChild<QPushButton*>(QStringLiteral("chooseBodyFile"))->click();
    QCOMPARE(draft().body->filePath, std::optional<std::string>("data/upload.bin"));
    QTRY_COMPARE(path->text(), QStringLiteral("data/upload.bin"));
    chosen = m_data->path() + QStringLiteral("/outside.bin");
    m_page->findChild<QPushButton*>(QStringLiteral("chooseBodyFile"))->click();
    QCOMPARE(draft().body->filePath, std::optional<std::string>(chosen.toStdString()));
    // Typed by hand, kept when the field is left.
    path->setFocus();
    path->selectAll();
    QTest::keyClicks(path, "data/other.bin");
    QTest::keyClick(path, Qt::Key_Return);
    QCOMPARE(draft().body->filePath, std::optional<std::string>("data/other.bin"));
    QVERIFY(!m_page->findChild<QPushButton*>(QStringLiteral("Format")) ||
            !m_page->findChild<QPushButton*>(QStringLiteral("Format"))->isVisibleTo(m_page.get()));
}

void TestHomePage::importDialogPreviewsBeforeItWrites()
{
    makeProject({request("r1", "First")});
    const std::size_t before = controller().state().workspace->collections.size();
    const QString data = QStringLiteral(VELMORA_SOURCE_DIR) + "/tests/data/import/";
    QStringList chosen{data + "legacy.postman_collection.json", data + "staging.postman_environment.json"};
    std::unique_ptr<QDialog> shown(m_page->showCollectionImport()); // what the top bar and the palette open
    QVERIFY(shown && shown->findChild<QPushButton*>(QStringLiteral("chooseImportFiles")));
    shown.reset();
    // The same dialog, with a picker standing in for the file dialog.
    auto* dialog = new CollectionImportDialog(controller(), {.chooseFiles = [&] { return chosen; }}, m_page.get());
    dialog->open();
    QVERIFY(!dialog->button(QStringLiteral("Import"))->isEnabled());
    dialog->findChild<QPushButton*>(QStringLiteral("chooseImportFiles"))->click();
    const auto preview = [dialog] { return dialog->findChild<QPlainTextEdit*>(QStringLiteral("importPreview"))->toPlainText(); };
    QTRY_COMPARE(preview(), QStringLiteral("Legacy: 3 requests\nEnvironments: Staging\n\nNot carried over:\n"
                                     "  Staging: the variable legacyHost, switched off"));
    QCOMPARE(controller().state().workspace->collections.size(), before); // nothing written yet
    // A file that cannot be read leaves nothing to import, and says why.
    chosen = {data + "legacy.postman_collection.json", m_root->path() + "/missing.json"};
    dialog->findChild<QPushButton*>(QStringLiteral("chooseImportFiles"))->click();
    QTRY_VERIFY(preview().startsWith(QStringLiteral("Nothing can be imported: ")));
    QVERIFY(!dialog->button(QStringLiteral("Import"))->isEnabled());
    // A recording is read again when the XHR option changes.
    chosen = {data + "browser.har"};
    dialog->findChild<QPushButton*>(QStringLiteral("chooseImportFiles"))->click();
    QTRY_VERIFY(preview().startsWith(QStringLiteral("browser: 5 requests")));
    dialog->findChild<QCheckBox*>(QStringLiteral("importOnlyXhr"))->setChecked(true);
    QTRY_VERIFY(preview().startsWith(QStringLiteral("browser: 3 requests")));
    chosen = {data + "legacy.postman_collection.json"};
    dialog->findChild<QPushButton*>(QStringLiteral("chooseImportFiles"))->click();
    QTRY_VERIFY(dialog->button(QStringLiteral("Import"))->isEnabled());
    const QPointer<PageDialog> open(dialog);
    dialog->button(QStringLiteral("Import"))->click();
    QTRY_VERIFY(!open || !open->isVisible());
    QCOMPARE(controller().state().workspace->collections.size(), before + 1);
    QCOMPARE(controller().state().workspace->collections.back().name, std::string("Legacy"));
    QCOMPARE(controller().state().workspace->collections.back().requests.size(), std::size_t{3});

    // A Bruno folder dropped anywhere on the page opens the dialog with it read.
    QMimeData dragged;
    dragged.setUrls({QUrl::fromLocalFile(data + "bruno-shop")});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page.get(), &drop);
    auto* dropped = m_page->findChild<CollectionImportDialog*>();
    QVERIFY(dropped);
    QTRY_VERIFY(dropped->findChild<QPlainTextEdit*>(QStringLiteral("importPreview"))->toPlainText().startsWith(QStringLiteral("Shop: 2 requests\n")));
    dropped->close();
    // Anything but local files is not taken.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent other(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page.get(), &other);
    QVERIFY(!other.isAccepted());
}

void TestHomePage::importDialogLinksOpenApiDocuments()
{
    makeProject({request("r1", "First")});
    m_scripted = true;
    const QString petstore = QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/openapi/petstore.yaml");
    QStringList chosen{petstore};
    int reviews = 0;
    auto* dialog = new CollectionImportDialog(
        controller(), {.confirm = [this](const QString& message, const QString& action) { return m_dialogs.ask(m_page.get(), message, action); },
                       .reviewOpenApi = [&reviews] { ++reviews; },
                       .chooseFiles = [&] { return chosen; }},
        m_page.get());
    dialog->open();
    const auto preview = [dialog] { return dialog->findChild<QPlainTextEdit*>(QStringLiteral("importPreview"))->toPlainText(); };
    dialog->findChild<QPushButton*>(QStringLiteral("chooseImportFiles"))->click();
    QTRY_COMPARE(preview(), QStringLiteral("OpenAPI document: Petstore (petstore.yaml), 9 operations\n"
                                     "  Not in the project: Import asks to copy it in as petstore.yaml,\n  then links it and shows its changes."));
    // Declining the copy writes nothing and links nothing.
    m_askAnswer = false;
    dialog->button(QStringLiteral("Import"))->click();
    QCOMPARE(m_asks.back(), QStringLiteral("Copy petstore.yaml into the project? The project links and reads its own copy.|Copy"));
    QVERIFY(!QFileInfo::exists(project() + "/petstore.yaml"));
    QCOMPARE(controller().state().detectedSpecPath, std::optional<std::string>());
    // Accepted: the copy is the linked document, and its review follows.
    m_askAnswer = true;
    const QPointer<PageDialog> open(dialog);
    dialog->button(QStringLiteral("Import"))->click();
    QTRY_COMPARE(reviews, 1);
    QTRY_VERIFY(!open || !open->isVisible());
    QCOMPARE(readText(project() + "/petstore.yaml"), readText(petstore));
    QCOMPARE(controller().state().detectedSpecPath, std::optional<std::string>("petstore.yaml"));
    QCOMPARE(controller().state().workspace->settings.linkedOpenApiSpec, std::optional<std::string>("petstore.yaml"));

    // A document anywhere inside the project is linked where it is, without a question.
    writeText(project() + "/specs/api.yaml", "openapi: 3.0.3\ninfo: {title: Inner}\npaths:\n  /a: {get: {}}\n");
    chosen = {project() + "/specs/api.yaml"};
    auto* inner = new CollectionImportDialog(controller(), {.reviewOpenApi = [&reviews] { ++reviews; }, .chooseFiles = [&] { return chosen; }},
                                             m_page.get());
    inner->open();
    inner->findChild<QPushButton*>(QStringLiteral("chooseImportFiles"))->click();
    QTRY_COMPARE(inner->findChild<QPlainTextEdit*>(QStringLiteral("importPreview"))->toPlainText(),
                 QStringLiteral("OpenAPI document: Inner (api.yaml), 1 operation\n  Import links it to the project and shows its changes."));
    const qsizetype questions = m_asks.size();
    inner->button(QStringLiteral("Import"))->click();
    QTRY_COMPARE(reviews, 2);
    QCOMPARE(m_asks.size(), questions);
    QCOMPARE(controller().state().detectedSpecPath, std::optional<std::string>("specs/api.yaml"));

    // By address: fetched on a worker, shown, and written into the project as its own copy.
    LoopbackServer server;
    server.server().Get("/v2/swagger.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"swagger":"2.0","info":{"title":"Remote"},"paths":{"/a":{"get":{}},"/b":{"post":{}}}})", "application/json");
    });
    server.start();
    auto* fetching = new CollectionImportDialog(controller(), {.confirm = [](const QString&, const QString&) { return true; },
                                                               .reviewOpenApi = [&reviews] { ++reviews; }},
                                                m_page.get());
    fetching->open();
    auto* address = fetching->findChild<QLineEdit*>(QStringLiteral("importAddress"));
    QTest::keyClicks(address, QString::fromStdString(server.url("/v2/swagger.json")));
    QTest::keyClick(address, Qt::Key_Return);
    const auto fetched = [fetching] { return fetching->findChild<QPlainTextEdit*>(QStringLiteral("importPreview"))->toPlainText(); };
    QTRY_VERIFY2(fetched().startsWith(QStringLiteral("OpenAPI document: Remote (swagger.openapi.json), 2 operations\n  Not in the project: Import asks to copy it in as swagger.openapi.json")),
                 qPrintable(fetched()));
    fetching->button(QStringLiteral("Import"))->click();
    QTRY_COMPARE(reviews, 3);
    QTRY_COMPARE(controller().state().detectedSpecPath, std::optional<std::string>("swagger.openapi.json"));
    QVERIFY(readText(project() + "/swagger.openapi.json").find("Remote") != std::string::npos);
}

void TestHomePage::collectionsExportFromTheirMenuAndThePalette()
{
    makeProject({request("r1", "First"), request("r2", "Second")});
    QTemporaryDir out;
    m_chosenFolder = out.path();
    auto* panel = m_page->findChild<CollectionsPanel*>();
    const std::unique_ptr<QMenu> menu = panel->rowMenu(panel->model().collectionRow("c1"));
    QAction* exportAction = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Export…")) exportAction = action;
    QVERIFY(exportAction);
    exportAction->trigger();
    QFile written(out.filePath(QStringLiteral("one.postman_collection.json")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const CollectionImport back = readPostman(parseJson(written.readAll().toStdString()), "one", [] { return std::string("x"); });
    QCOMPARE(back.requestCount(), std::size_t{2});
    QCOMPARE(back.collections[0].requests[1].name, std::string("Second"));
    // The palette exports the whole project, environments too; no folder chosen, nothing written.
    QTemporaryDir all;
    m_chosenFolder = all.path();
    m_paletteChoice = static_cast<int>(VelmoraHomePage::commandPaletteEntries().indexOf(QStringLiteral("Export Project…")));
    m_page->showCommandPalette();
    QTRY_VERIFY(QFile::exists(all.filePath(QStringLiteral("local.postman_environment.json"))));
    QVERIFY(QFile::exists(all.filePath(QStringLiteral("one.postman_collection.json"))));
    m_chosenFolder.clear();
    QTemporaryDir none;
    m_page->exportCollections({});
    QVERIFY(QDir(none.path()).isEmpty());
}

void TestHomePage::requestEditor()
{
    auto* placeholder = m_page->findChild<QLabel*>(QStringLiteral("editorPlaceholder"));
    makeProject({request("r1", "First"), request("r2", "Second")});
    const auto draft = [this] { return *m_page->tabs().draft("r1"); };
    const auto saved = [this] { return *RequestTabs::findRequestById(*controller().state().workspace, "r1"); };
    const auto segment = [this](const QString& name) {
        for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
            if (button->text().startsWith(name) && button->isVisibleTo(m_page.get())) return button;
        return static_cast<QPushButton*>(nullptr);
    };

    // Name and URL go to the draft only; the saved request stays until Save.
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    url->setFocus();
    url->end(false);
    QTest::keyClicks(url, "/more");
    QCOMPARE(draft().url, std::string("https://h.test/x/more"));
    QCOMPARE(saved().url, std::string("https://h.test/x"));
    QCOMPARE(url->text(), QStringLiteral("https://h.test/x/more")); // the field keeps what was typed
    QVERIFY(m_page->tabs().isDraftDirty("r1", saved()));

    // Headers: a key typed anew keeps its place; Add twice gives one empty row.
    segment(QStringLiteral("Headers"))->click();
    QCOMPARE(m_page->requestSection(), 1);
    const auto rows = [this] {
        QList<QWidget*> shown;
        for (QWidget* row : m_page->findChildren<QWidget*>(QStringLiteral("keyValueRow")))
            if (row->isVisibleTo(m_page.get())) shown << row;
        return shown;
    };
    QTRY_COMPARE(rows().size(), qsizetype{2}); // widgets put in a shown layout are shown when the loop comes round
    QLineEdit* firstKey = rows()[0]->findChildren<QLineEdit*>()[0];
    QCOMPARE(firstKey->text(), QStringLiteral("A"));
    firstKey->setFocus();
    firstKey->selectAll();
    QTest::keyClicks(firstKey, "Z");
    QCOMPARE(draft().headers, (OrderedStringMap{{"Z", "1"}, {"B", "2"}})); // the entry keeps its place
    QCOMPARE(firstKey->text(), QStringLiteral("Z"));
    auto* add = m_page->findChild<QPushButton*>(QStringLiteral("addEntry"));
    add->click();
    add->click();
    QCOMPARE(draft().headers, (OrderedStringMap{{"Z", "1"}, {"B", "2"}, {"", ""}}));
    QTRY_COMPARE(rows().size(), qsizetype{3});

    // Body: the default body is shown but not stored; a lone brace is invalid and is not sent.
    segment(QStringLiteral("Body"))->click();
    QPlainTextEdit* text = nullptr;
    QTRY_VERIFY([&] {
        for (QPlainTextEdit* edit : m_page->findChildren<QPlainTextEdit*>(QStringLiteral("bodyText")))
            if (edit->isVisibleTo(m_page.get())) text = edit;
        return text != nullptr;
    }());
    QCOMPARE(text->toPlainText(), QStringLiteral("{\n  \n}"));
    QVERIFY(!draft().body);
    text->setFocus();
    text->selectAll();
    const QPoint placeBefore = text->mapTo(m_page.get(), QPoint(0, 0));
    QTest::keyClicks(text, "{");
    QCOMPARE(draft().body->text, std::optional<std::string>("{"));
    // Said once, on the body's own line, and the text being typed does not move; the section's name says it too.
    const auto shownProblem = [&] {
        for (QLabel* line : m_page->findChildren<QLabel*>(QStringLiteral("bodyError")))
            if (line->isVisibleTo(m_page.get())) return line->text();
        return QString();
    };
    QTRY_VERIFY(shownProblem().startsWith("Invalid JSON: "));
    QVERIFY(m_page->findChildren<QLabel*>(QStringLiteral("errorChip")).isEmpty());
    QCOMPARE(text->mapTo(m_page.get(), QPoint(0, 0)), placeBefore);
    QVERIFY(segment(QStringLiteral("Body · invalid JSON")));
    // A large body is checked off the keystroke path, once the typing pauses; its answer then replaces the last.
    const QString smallProblem = shownProblem();
    text->selectAll();
    text->insertPlainText(QStringLiteral("[") + QStringLiteral("1,").repeated(60'000) + QStringLiteral("1"));
    QTRY_VERIFY(shownProblem().startsWith("Invalid JSON: ") && shownProblem() != smallProblem);
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, "]");
    QTRY_COMPARE(shownProblem(), QString());
    text->selectAll();
    QTest::keyClicks(text, "{");
    QCOMPARE(shownProblem(), smallProblem); // a small body is answered at once
    awaitOnLoop(m_page->sendDraft());
    QCOMPARE(saved().url, std::string("https://h.test/x")); // neither saved nor sent
    // Switching the type keeps the text; Format pretty-prints valid JSON only.
    QComboBox* bodyType = nullptr;
    QTRY_VERIFY([&] {
        for (QComboBox* box : m_page->findChildren<QComboBox*>())
            if (box->accessibleName() == QStringLiteral("Body Type") && box->isVisibleTo(m_page.get())) bodyType = box;
        return bodyType != nullptr;
    }());
    bodyType->setCurrentIndex(1);
    emit bodyType->activated(1);
    QCOMPARE(draft().body->type, RequestBodyType::FormData);
    bodyType->setCurrentIndex(0);
    emit bodyType->activated(0);
    QCOMPARE(draft().body->text, std::optional<std::string>("{"));
    QPushButton* format = nullptr;
    QPushButton* clear = nullptr;
    QCoreApplication::processEvents();
    for (QPushButton* button : m_page->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Format") && button->isVisibleTo(m_page.get())) format = button;
        if (button->text() == QStringLiteral("Clear") && button->isVisibleTo(m_page.get())) clear = button;
    }
    format->click();
    QCOMPARE(draft().body->text, std::optional<std::string>("{"));
    VelmoraRequest withJson = draft();
    withJson.body->text = R"({"a":1})";
    m_page->tabs().updateDraft(withJson);
    m_page->render(controller().state());
    format->click();
    QCOMPARE(draft().body->text, std::optional<std::string>("{\n  \"a\": 1\n}"));
    // Ctrl+Shift+F in the field formats too, and the field shows the result at once.
    withJson.body->text = R"([1,{"b":true}])";
    m_page->tabs().updateDraft(withJson);
    m_page->render(controller().state());
    for (QPlainTextEdit* edit : m_page->findChildren<QPlainTextEdit*>(QStringLiteral("bodyText")))
        if (edit->isVisibleTo(m_page.get())) text = edit; // the type's switch made a new one
    text->setFocus();
    QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(draft().body->text, std::optional<std::string>("[\n  1,\n  {\n    \"b\": true\n  }\n]"));
    QCOMPARE(text->toPlainText(), QStringLiteral("[\n  1,\n  {\n    \"b\": true\n  }\n]"));
    clear->click();
    QVERIFY(!draft().body);

    // Auth: secret fields hidden; values survive switching the type away and back.
    segment(QStringLiteral("Auth"))->click();
    QComboBox* authType = nullptr;
    QTRY_VERIFY([&] {
        for (QComboBox* box : m_page->findChildren<QComboBox*>())
            if (box->accessibleName() == QStringLiteral("Auth Type") && box->isVisibleTo(m_page.get())) authType = box;
        return authType != nullptr;
    }());
    authType->setCurrentIndex(2);
    emit authType->activated(2);
    QLineEdit* username = nullptr;
    QLineEdit* password = nullptr;
    QTRY_VERIFY([&] {
        for (QLineEdit* edit : m_page->findChildren<QLineEdit*>()) {
            if (edit->accessibleName() == QStringLiteral("Username") && edit->isVisibleTo(m_page.get())) username = edit;
            if (edit->accessibleName() == QStringLiteral("Password") && edit->isVisibleTo(m_page.get())) password = edit;
        }
        return username && password;
    }());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QTest::keyClicks(username, "ada");
    QTest::keyClicks(password, "s3cret");
    emit authType->activated(0);
    QCOMPARE(draft().auth.type, AuthType::None);
    emit authType->activated(2);
    QCOMPARE(draft().auth.username, std::optional<std::string>("ada"));
    QCOMPARE(draft().auth.password, std::optional<std::string>("s3cret"));
    QCOMPARE(username->text(), QStringLiteral("ada"));

    // The section stays when another request is opened; "Cancel" while that request's send runs, and only
    // then: another request's send leaves this one's button alone.
    controller().selectRequest("c1", "r2");
    QCOMPARE(m_page->requestSection(), 3);
    VelmoraState sending = controller().state();
    sending.setSends({SendInProgress{"r1", 1}});
    m_page->render(sending);
    auto* send = m_page->findChild<QPushButton*>(QStringLiteral("sendRequest"));
    QCOMPARE(send->text(), QStringLiteral("Send"));
    sending.setSends({SendInProgress{"r2", 1}});
    m_page->render(sending);
    QCOMPARE(send->text(), QStringLiteral("Cancel"));
    m_page->render(controller().state());
    QCOMPARE(send->text(), QStringLiteral("Send"));

    // Placeholders without a selection and without tabs.
    controller().clearSelectedRequest();
    QCOMPARE(placeholder->text(), QStringLiteral("No request selected. Choose an open tab."));
    m_saveChoice = SaveChoice::DontSave; // the edits above go with their tab
    m_page->closeRequestTab("r1");
    m_page->closeRequestTab("r2");
    QCOMPARE(placeholder->text(), QStringLiteral("Open a request from the collection tree to start editing."));
}

void TestHomePage::placeholders_data()
{
    using Ranges = std::vector<PlaceholderRange>;
    QTest::addColumn<QString>("text");
    QTest::addColumn<Ranges>("ranges");
    QTest::addRow("none") << QStringLiteral("https://h.test/{x}") << Ranges{};
    QTest::addRow("two") << QStringLiteral("{{baseUrl}}/a?k={{ key }}") << Ranges{{0, 11, "baseUrl"}, {16, 9, "key"}};
    QTest::addRow("after non-ASCII") << QStringLiteral("é{{a-b_1}}") << Ranges{{1, 9, "a-b_1"}};
    QTest::addRow("not names") << QStringLiteral("{{}} {{a b}} {{a") << Ranges{};
    QTest::addRow("a brace more") << QStringLiteral("{{{a}}}") << Ranges{{1, 5, "a"}};
}

void TestHomePage::placeholders()
{
    QFETCH(QString, text);
    QFETCH(std::vector<PlaceholderRange>, ranges);
    QVERIFY(placeholdersIn(text) == ranges);
}

void TestHomePage::variablesAreVisibleWhereTheyAreUsed()
{
    makeProject({VelmoraRequest{.id = "r1", .name = "Marked", .url = "{{baseUrl}}/x?k={{missing}}",
                                .headers = {{"Authorization", "Bearer {{token}}"}},
                                .body = RequestBodyData{.type = RequestBodyType::Json, .text = "{\"t\": \"{{token}}\"}"}}});
    ProjectWorkspace workspace = *controller().state().workspace;
    EnvironmentFile local = workspace.environments.front();
    QCOMPARE(local.id, std::string("local"));
    local.variables = JsonValue(Json{{"baseUrl", "https://h.test"}, {"token", "t-secret"}});
    awaitOnLoop(controller().saveEnvironment(local, std::vector<std::string>{"token"}));
    controller().selectRequest("c1", "r1");
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    QCOMPARE(url->text(), QStringLiteral("{{baseUrl}}/x?k={{missing}}"));

    // Resting the pointer on a placeholder tells its value; a secret's is masked.
    const auto hover = [](QWidget* widget, QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QCoreApplication::sendEvent(widget, &help);
        return QToolTip::text();
    };
    const auto pointAt = [](QLineEdit* edit, int position) {
        edit->setCursorPosition(position);
        return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center() + QPoint(1, 0);
    };
    QCOMPARE(hover(url, pointAt(url, 3)), QStringLiteral("baseUrl = https://h.test"));
    QCOMPARE(hover(url, pointAt(url, 20)), QStringLiteral("missing is not defined in local"));
    // A secret's card: masked, Show tells the value while the card is open, and the next card is masked again.
    const QString typed = url->text();
    url->setText(QStringLiteral("{{token}}/y"));
    const auto secretCard = [this] {
        for (QWidget* card : m_page->window()->findChildren<QWidget*>(QStringLiteral("variableCard")))
            if (card->isVisible()) return card;
        return static_cast<QWidget*>(nullptr);
    };
    hover(url, pointAt(url, 3));
    QWidget* card = secretCard();
    QVERIFY(card);
    auto* cardText = card->findChild<QLabel*>(QStringLiteral("variableCardText"));
    QCOMPARE(cardText->text(), QStringLiteral("token = •••••••• (secret)"));
    card->findChild<QToolButton*>(QStringLiteral("showSecret"))->click();
    QCOMPARE(cardText->text(), QStringLiteral("token = t-secret"));
    hover(url, pointAt(url, 4));
    QTRY_VERIFY(secretCard() && secretCard() != card);
    QCOMPARE(secretCard()->findChild<QLabel*>(QStringLiteral("variableCardText"))->text(), QStringLiteral("token = •••••••• (secret)"));
    // Away from the field and the card, it goes.
    QCursor::setPos(m_page->window()->mapToGlobal(QPoint(1, 1)));
    QTRY_VERIFY(!secretCard());
    url->setText(typed);

    // Marking leaves the field as typed: no edit reaches the draft, the cursor stays.
    QSignalSpy edited(url, &QLineEdit::textEdited);
    url->setFocus();
    url->setCursorPosition(5);
    QTest::keyClicks(url, "x");
    QCOMPARE(url->text(), QStringLiteral("{{basxeUrl}}/x?k={{missing}}"));
    QCOMPARE(url->cursorPosition(), 6);
    QCOMPARE(edited.size(), 1);
    QTest::keyClick(url, Qt::Key_Backspace);

    // Typing "{{" offers the environment's names; the one chosen is written whole, its braces closed.
    url->end(false);
    QTest::keyClicks(url, "&t={{to");
    QCompleter* offered = nullptr;
    QTRY_VERIFY([&] {
        for (QCompleter* completer : m_page->findChildren<QCompleter*>())
            if (completer->popup()->isVisible()) offered = completer;
        return offered != nullptr;
    }());
    QCOMPARE(offered->completionCount(), 1);
    QCOMPARE(offered->currentCompletion(), QStringLiteral("token"));
    QTest::keyClick(offered->popup(), Qt::Key_Down);
    QTest::keyClick(offered->popup(), Qt::Key_Return);
    QCOMPARE(url->text(), QStringLiteral("{{baseUrl}}/x?k={{missing}}&t={{token}}"));
    QCOMPARE(*m_page->tabs().draft("r1")->query.find("t"), std::string("{{token}}"));

    for (QPushButton* segment : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        if (segment->text() == QStringLiteral("Headers") && segment->isVisibleTo(m_page.get())) segment->click();
    QLineEdit* header = nullptr;
    QTRY_VERIFY([&] {
        for (QLineEdit* edit : m_page->findChildren<QLineEdit*>())
            if (edit->accessibleName() == QStringLiteral("Value") && edit->isVisibleTo(m_page.get())) header = edit;
        return header != nullptr;
    }());
    hover(header, pointAt(header, 10));
    QTRY_VERIFY(secretCard());
    QCOMPARE(secretCard()->findChild<QLabel*>(QStringLiteral("variableCardText"))->text(), QStringLiteral("token = •••••••• (secret)"));

    // The body: its placeholders coloured with the rest of its JSON.
    for (QPushButton* segment : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        if (segment->text().startsWith(QStringLiteral("Body")) && segment->isVisibleTo(m_page.get())) segment->click();
    QPlainTextEdit* body = nullptr;
    QTRY_VERIFY([&] {
        for (QPlainTextEdit* edit : m_page->findChildren<QPlainTextEdit*>(QStringLiteral("bodyText")))
            if (edit->isVisibleTo(m_page.get())) body = edit;
        return body != nullptr;
    }());
    const auto colourAt = [&](int position) {
        for (const QTextLayout::FormatRange& range : body->document()->firstBlock().layout()->formats())
            if (position >= range.start && position < range.start + range.length) return range.format.foreground().color();
        return QColor();
    };
    QTRY_VERIFY(colourAt(8).isValid());
    QCOMPARE(colourAt(8), AppTheme::darkTheme().scheme.primary); // inside {{token}}
    QCOMPARE(colourAt(1), jsonRunColor(JsonRunKind::Key));        // "t"
}

void TestHomePage::timeLimitsOfRequestAndProject()
{
    makeProject({request("r1", "Report")});
    controller().selectRequest("c1", "r1");
    const auto visibleField = [this](QWidget* in, const QString& name) {
        for (QLineEdit* edit : in->findChildren<QLineEdit*>())
            if (edit->accessibleName() == name && edit->isVisibleTo(in)) return edit;
        return static_cast<QLineEdit*>(nullptr);
    };
    for (QPushButton* segment : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        if (segment->text() == QStringLiteral("Settings") && segment->isVisibleTo(m_page.get())) segment->click();
    QTRY_VERIFY(visibleField(m_page.get(), QStringLiteral("In all (s)")));
    QLineEdit* total = visibleField(m_page.get(), QStringLiteral("In all (s)"));
    QLineEdit* connectLimit = visibleField(m_page.get(), QStringLiteral("To connect (s)"));
    QCOMPARE(total->placeholderText(), QStringLiteral("120 (project)"));
    QCOMPARE(connectLimit->placeholderText(), QStringLiteral("30 (project)"));

    // The request's own limit, in seconds; letters are not taken.
    total->setFocus();
    QTest::keyClicks(total, "3x00");
    QCOMPARE(m_page->tabs().draft("r1")->timeouts, (RequestTimeouts{.totalMs = 300'000}));
    total->clear();
    emit total->textEdited(QString());
    QCOMPARE(m_page->tabs().draft("r1")->timeouts, RequestTimeouts{});

    // The project's limits, in their own dialog; the request's fields show them as what an empty field takes.
    m_page->findChild<QPushButton*>(QStringLiteral("projectTimeLimits"))->click();
    QDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = m_page->findChild<QDialog*>(QStringLiteral("projectTimeLimits"))) != nullptr);
    QLineEdit* projectConnect = visibleField(dialog, QStringLiteral("To connect (s)"));
    QCOMPARE(projectConnect->placeholderText(), QStringLiteral("30 (built-in)"));
    projectConnect->setFocus();
    QTest::keyClicks(projectConnect, "5");
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Save")) button->click();
    QTRY_COMPARE(controller().state().workspace->settings.requestTimeouts, (RequestTimeouts{.connectMs = 5'000}));
    QCOMPARE(parseJson(readText(project() + "/.velmora/settings.json"))["requestTimeouts"], (Json{{"connectMs", 5'000}}));
    QTRY_COMPARE(connectLimit->placeholderText(), QStringLiteral("5 (project)"));
    QCOMPARE(total->placeholderText(), QStringLiteral("120 (project)"));
}

void TestHomePage::urlAndParametersAreOneAndRowsSwitchOff()
{
    LoopbackServer server;
    server.server().Get(".*", [](const httplib::Request&, httplib::Response& response) { response.set_content("{}", "application/json"); });
    server.start();
    makeProject({VelmoraRequest{.id = "r1", .name = "Search", .url = server.url("/s"), .headers = {{"A", "1"}, {"B", "2"}}}});
    controller().selectRequest("c1", "r1");
    const auto draft = [this] { return *m_page->tabs().draft("r1"); };
    const auto visible = [this](const QString& name) {
        QList<QWidget*> shown;
        for (QWidget* widget : m_page->findChildren<QWidget*>(name))
            if (widget->isVisibleTo(m_page.get())) shown << widget;
        return shown;
    };
    const auto segment = [&](const QString& name) {
        for (QWidget* widget : visible(QStringLiteral("sectionSegment")))
            if (static_cast<QPushButton*>(widget)->text().startsWith(name)) return static_cast<QPushButton*>(widget);
        return static_cast<QPushButton*>(nullptr);
    };
    const auto rowField = [&](int row, int column) { return visible(QStringLiteral("keyValueRow"))[row]->findChildren<QLineEdit*>()[column]; };

    // A query typed into the URL fills the parameters; nothing stays in the URL to be sent twice.
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    url->setFocus();
    url->end(false);
    QTest::keyClicks(url, "?a=1&b=red%20shoes");
    QCOMPARE(draft().url, server.url("/s"));
    QCOMPARE(draft().query, (OrderedStringMap{{"a", "1"}, {"b", "red shoes"}}));
    segment(QStringLiteral("Params"))->click();
    QTRY_COMPARE(visible(QStringLiteral("keyValueRow")).size(), qsizetype{2});
    QCOMPARE(rowField(1, 1)->text(), QStringLiteral("red shoes"));

    // A parameter edited rewrites the URL's query, encoded.
    QLineEdit* value = rowField(1, 1);
    value->setFocus();
    value->selectAll();
    QTest::keyClicks(value, "x&y+z");
    QCOMPARE(url->text(), QString::fromStdString(server.url("/s")) + QStringLiteral("?a=1&b=x%26y%2Bz"));

    // A row switched off is kept, dimmed, and leaves the URL.
    auto* firstBox = visible(QStringLiteral("keyValueRow"))[0]->findChild<QCheckBox*>(QStringLiteral("entryEnabled"));
    firstBox->click();
    QCOMPARE(draft().query, (OrderedStringMap{{"b", "x&y+z"}}));
    QCOMPARE(draft().disabledQuery, (OrderedStringMap{{"a", "1"}}));
    QCOMPARE(url->text(), QString::fromStdString(server.url("/s")) + QStringLiteral("?b=x%26y%2Bz"));
    QVERIFY(rowField(0, 0)->property("switchedOff").toBool());
    QCOMPARE(visible(QStringLiteral("keyValueRow")).size(), qsizetype{2});

    // Headers: one switched off, then one added in bulk.
    segment(QStringLiteral("Headers"))->click();
    QTRY_COMPARE(visible(QStringLiteral("keyValueRow")).size(), qsizetype{2});
    visible(QStringLiteral("keyValueRow"))[1]->findChild<QCheckBox*>(QStringLiteral("entryEnabled"))->click();
    QCOMPARE(draft().headers, (OrderedStringMap{{"A", "1"}}));
    QCOMPARE(draft().disabledHeaders, (OrderedStringMap{{"B", "2"}}));
    static_cast<QPushButton*>(visible(QStringLiteral("bulkEdit"))[0])->click();
    auto* bulk = static_cast<QPlainTextEdit*>(visible(QStringLiteral("bulkText"))[0]);
    QCOMPARE(bulk->toPlainText(), QStringLiteral("A: 1\n# B: 2\n"));
    bulk->moveCursor(QTextCursor::End);
    QTest::keyClicks(bulk, "X-Trace: t-1");
    QCOMPARE(draft().headers, (OrderedStringMap{{"A", "1"}, {"X-Trace", "t-1"}}));
    static_cast<QPushButton*>(visible(QStringLiteral("bulkEdit"))[0])->click();
    QTRY_COMPARE(visible(QStringLiteral("keyValueRow")).size(), qsizetype{3});

    // Nor is it in a snippet; the copy is told by a toast.
    m_page->findChild<QPushButton*>(QStringLiteral("copyAsCurl"))->click();
    const QString curl = QGuiApplication::clipboard()->text();
    QVERIFY2(curl.contains(QStringLiteral("/s?b=x%26y%2Bz")) && curl.contains(QStringLiteral("X-Trace: t-1")), qPrintable(curl));
    QVERIFY2(!curl.contains(QStringLiteral("B: 2")) && !curl.contains(QStringLiteral("a=1")), qPrintable(curl));
    QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("toastText"))->text(), QStringLiteral("cURL command copied"));

    // What is switched off is neither sent nor saved as sent; it is kept in the file under its own keys.
    awaitOnLoop(m_page->sendDraft());
    QTRY_VERIFY(!server.received().empty());
    const ReceivedRequest sent = server.received().back();
    QCOMPARE(sent.target, std::string("/s?b=x%26y%2Bz"));
    QCOMPARE(sent.header("A"), std::string("1"));
    QCOMPARE(sent.header("X-Trace"), std::string("t-1"));
    QVERIFY(!sent.hasHeader("B"));
    const Json stored = parseJson(readText(project() + "/.velmora/collections/one.json"));
    QCOMPARE(stored["requests"][0]["disabledHeaders"], (Json{{"B", "2"}}));
    QCOMPARE(stored["requests"][0]["disabledQuery"], (Json{{"a", "1"}}));
}

void TestHomePage::largeBodyIsReadOnlyUntilEdit_data()
{
    QTest::addColumn<std::string>("body");
    QTest::addColumn<QString>("notice"); // empty: the body is edited in place
    std::string large = "[";
    for (int i = 0; large.size() < 2 * 1024 * 1024; ++i) large += (i ? ",\n" : "\n") + std::to_string(i);
    QTest::newRow("two megabytes") << large + "\n]"
                                   << QStringLiteral("This body is 2.0 MB: it is shown read-only, since editing it in place is slow.");
    QTest::newRow("one long line") << "{\"a\": 1,\n\"b\": \"" + std::string(100'000, 'x') + "\"}"
                                   << QStringLiteral("This body has a line of 97.7 KB: it is shown read-only, since editing it "
                                                     "in place is slow.");
    QTest::newRow("short lines below a megabyte") << large.substr(0, 900'000) + "\n]" << QString();
}

void TestHomePage::largeBodyIsReadOnlyUntilEdit()
{
    // The body is shown through the view that draws only the rows on screen.
    QFETCH(std::string, body);
    QFETCH(QString, notice);
    VelmoraRequest withBody = request("r1", "Large");
    withBody.body = RequestBodyData{.type = RequestBodyType::Json, .text = body};
    makeProject({withBody});
    for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        if (button->text().startsWith(QStringLiteral("Body")) && button->isVisibleTo(m_page.get())) button->click();
    const auto visible = [this](const char* name) {
        for (QWidget* widget : m_page->findChildren<QWidget*>(QString::fromLatin1(name)))
            if (widget->isVisibleTo(m_page.get())) return widget;
        return static_cast<QWidget*>(nullptr);
    };
    if (notice.isEmpty()) {
        QTRY_VERIFY(visible("bodyText"));
        QVERIFY(!visible("bodyReadOnly"));
        return;
    }
    QTRY_VERIFY(visible("bodyReadOnly"));
    QVERIFY(!visible("bodyText"));
    QCOMPARE(static_cast<QLabel*>(visible("largeBodyNotice"))->text(), notice);

    // Typing elsewhere leaves the body as it is; Edit opens it in a text field, where typing reaches the draft.
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    url->setFocus();
    QTest::keyClicks(url, "/more");
    QVERIFY(visible("bodyReadOnly"));
    static_cast<QPushButton*>(visible("editLargeBody"))->click();
    QTRY_VERIFY(visible("bodyText"));
    auto* text = static_cast<QPlainTextEdit*>(visible("bodyText"));
    QCOMPARE(text->document()->characterCount() - 1, static_cast<int>(QString::fromStdString(body).size()));
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, " ");
    QCOMPARE(m_page->tabs().draft("r1")->body->text, std::optional<std::string>(body + " "));
    // What was typed stays in the field, however long its lines.
    QVERIFY(visible("bodyText"));

    // A body that arrives from elsewhere (another request's) is measured anew: Edit was chosen for the one before.
    VelmoraRequest replaced = *m_page->tabs().draft("r1");
    replaced.body->text = body + "\n";
    m_page->tabs().updateDraft(replaced);
    m_page->render(controller().state());
    QTRY_VERIFY(visible("bodyReadOnly"));
    QVERIFY(!visible("bodyText"));
}

void TestHomePage::typedBodyFollowsEveryEdit_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");       // the selection the typing replaces
    QTest::addColumn<QString>("typed"); // "\n" is Return, "\v" Shift+Return
    QTest::addColumn<QString>("expected");
    QTest::newRow("a character in the middle") << "{\"a\": 1}" << 7 << 7 << "2" << "{\"a\": 12}";
    QTest::newRow("a line break") << "[1,2]" << 3 << 3 << "\n" << "[1,\n2]";
    QTest::newRow("a selection across lines replaced") << "a\nb\nc" << 1 << 3 << "X" << "aX\nc";
    QTest::newRow("everything deleted") << "abc\ndef" << 0 << 7 << "" << "";
    QTest::newRow("typed at the end") << "x" << 1 << 1 << "yz" << "xyz";
    QTest::newRow("a letter beyond ASCII") << "\"caf\"" << 4 << 4 << QString::fromUtf8("\u00e9") << QString::fromUtf8("\"caf\u00e9\"");
    QTest::newRow("typed after a letter beyond ASCII") << QString::fromUtf8("\u00e9t\u00e9") << 3 << 3 << "!" << QString::fromUtf8("\u00e9t\u00e9!");
    QTest::newRow("a no-break space stays one") << QString::fromUtf8("a\u00a0b") << 3 << 3 << "c" << QString::fromUtf8("a\u00a0bc");
    QTest::newRow("Shift+Return is a line break") << "[1,2]" << 3 << 3 << "\v" << "[1,\n2]";
    // The field shows "\r\n" and a lone "\r" as one line break each: the text follows what the field shows.
    QTest::newRow("typed after a CRLF") << "a\r\nb" << 3 << 3 << "X" << "a\nbX";
    QTest::newRow("typed after a lone CR") << "a\rb\nc" << 5 << 5 << "X" << "a\nb\ncX";
}

void TestHomePage::typedBodyFollowsEveryEdit()
{
    QFETCH(QString, start);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QPlainTextEdit edit;
    TypedText kept;
    QObject::connect(edit.document(), &QTextDocument::contentsChange, &edit, [&](int position, int removed, int added) {
        if (!kept.loading) kept.patch(*edit.document(), position, removed, added);
    });
    kept.load(edit, start.toStdString());
    QTextCursor cursor(edit.document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    if (typed.isEmpty()) QTest::keyClick(&edit, Qt::Key_Delete);
    for (const QChar c : typed) {
        if (c == QLatin1Char('\n')) QTest::keyClick(&edit, Qt::Key_Return);
        else if (c == QLatin1Char('\v')) QTest::keyClick(&edit, Qt::Key_Return, Qt::ShiftModifier);
        else {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)); // any letter, as a keyboard sends it
            QApplication::sendEvent(&edit, &press);
        }
    }
    QCOMPARE(QString::fromStdString(kept.text), expected);
    // Whatever path the edit took, the text is what the field holds, line breaks as "\n".
    QString shown = edit.document()->toRawText();
    shown.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    QCOMPARE(QString::fromStdString(kept.text), shown);
    // An undo brings back the start as the field shows it, patched too.
    edit.undo();
    QString started = start;
    started.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QCOMPARE(QString::fromStdString(kept.text), started);
}

void TestHomePage::aFieldCatchesUpOnceLeft()
{
    // A draft that changes while the user is in its field (a reload, Format) is not pushed into the field; once
    // the user leaves it, the field shows the draft, so what is sent is what is shown.
    makeProject({request("r1", "First")});
    controller().selectRequest("c1", "r1");
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    url->setFocus();
    QTRY_VERIFY(url->hasFocus());
    VelmoraRequest changed = *m_page->tabs().draft("r1");
    changed.url = "https://h.test/changed";
    m_page->tabs().updateDraft(changed);
    m_page->render(controller().state());
    QCOMPARE(url->text(), QStringLiteral("https://h.test/x"));
    m_page->findChild<QLineEdit*>(QStringLiteral("collectionSearch"))->setFocus();
    QTRY_COMPARE(url->text(), QStringLiteral("https://h.test/changed"));
}

void TestHomePage::anEditRedrawsOnlyWhatShowsTheDraft()
{
    makeProject({request("r1", "First"), request("r2", "Second")});
    controller().selectRequest("c1", "r2");
    controller().selectRequest("c1", "r1");
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    url->setFocus();
    QTest::keyClicks(url, "/a"); // the first keystroke marks the tab as changed
    const auto widgets = [this](const char* name) {
        std::vector<QPointer<QWidget>> found;
        for (QWidget* widget : m_page->findChildren<QWidget*>(QString::fromLatin1(name))) found.emplace_back(widget);
        return found;
    };
    const auto tabs = widgets("requestTab");
    QCOMPARE(tabs.size(), std::size_t{2});
    QSignalSpy rowsShown(&m_page->findChild<CollectionsPanel*>()->model(), &QAbstractItemModel::modelReset);
    QTest::keyClicks(url, "bc");
    QCOMPARE(m_page->tabs().draft("r1")->url, std::string("https://h.test/x/abc"));
    // The tabs and the collections are the very widgets they were: nothing else was drawn again.
    QCOMPARE(widgets("requestTab"), tabs);
    QCOMPARE(rowsShown.count(), 0);
    QCOMPARE(m_page->tabs().draft("r2")->url, std::string("https://h.test/x"));
}

void TestHomePage::aSearchFiltersThroughTheModel_data()
{
    QTest::addColumn<int>("requests");
    QTest::newRow("a small project, in the keystroke") << 12;
    QTest::newRow("a large project, on a worker") << static_cast<int>(CollectionsPanel::kSearchOnWorkerFrom) + 200;
}

void TestHomePage::aSearchFiltersThroughTheModel()
{
    QFETCH(int, requests);
    std::vector<VelmoraRequest> made;
    for (int i = 0; i < requests; ++i) made.push_back(request("r" + std::to_string(i), "Request " + std::to_string(i)));
    makeProject(made);
    auto* panel = m_page->findChild<CollectionsPanel*>();
    CollectionsView* view = panel->view();
    const auto widgetsInTheTree = [view] { return view->findChildren<QWidget*>().size(); };
    const qsizetype before = widgetsInTheTree();
    auto* search = m_page->findChild<QLineEdit*>(QStringLiteral("collectionSearch"));
    search->setFocus();
    // Typed fast: a result worked out for an older text never replaces a newer one.
    QTest::keyClicks(search, QStringLiteral("REQUEST 1"));
    QTRY_COMPARE(panel->shownSearch(), std::string("REQUEST 1"));
    // Every search worked out so far has come back: none of them may change what is shown.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(panel->shownSearch(), std::string("REQUEST 1"));
    std::vector<std::string> shown;
    for (int row = 0; row < panel->model().rowCount(); ++row)
        if (const VelmoraRequest* found = panel->model().requestOf(row)) shown.push_back(found->name);
    std::vector<std::string> expected;
    for (const VelmoraRequest& r : made)
        if (r.name.starts_with("Request 1")) expected.push_back(r.name);
    QCOMPARE(shown, expected);
    // The rows are painted: no widget was made for any of them.
    QCOMPARE(widgetsInTheTree(), before);
    QVERIFY(search->hasFocus());
    QCOMPARE(search->text(), QStringLiteral("REQUEST 1"));
}

QTEST_MAIN(TestHomePage)
#include "test_home_page.moc"
