// The open tabs and their drafts: opening, closing, asking about unsaved changes, keeping them across a restart, and
// what an edit redraws.
#include "tests/features/project/presentation/page_test.h"

using namespace velmora;
using namespace velmora::test;

class TestRequestTabs : public PageTest
{
    Q_OBJECT
private slots:
    void tabsAndDrafts();
    void closingTabs();
    void unsavedChangesAreAskedAbout_data();
    void unsavedChangesAreAskedAbout();
    void tabsAndDraftsSurviveARestart();
    void historyRunAgainOpensAnUnsavedTab();
    void tabsShowTheirCollectionAndStayInView();
    void typingSurvivesNewStates();
    void aFieldCatchesUpOnceLeft();
    void anEditRedrawsOnlyWhatShowsTheDraft();
};

void TestRequestTabs::tabsAndDrafts()
{
    makeProject({request("r1", "First"), request("r2", "Second")});
    DraftBook& tabs = m_page->drafts();
    QCOMPARE(tabs.openRequestIds(), std::vector<std::string>{"r1"});
    controller().selectRequest("c1", "r2");
    QCOMPARE(tabs.openRequestIds(), (std::vector<std::string>{"r1", "r2"}));

    // Edits stay in the draft; typing a change back removes the dot; another order of headers is a change.
    const VelmoraRequest saved = *DraftBook::findRequestById(*controller().state().workspace, "r2");
    VelmoraRequest draft = *tabs.draft("r2");
    draft.url += "/more";
    tabs.replaceDraft(draft);
    QVERIFY(tabs.isDraftDirty("r2", saved));
    controller().selectRequest("c1", "r1");
    controller().selectRequest("c1", "r2");
    QCOMPARE(tabs.draft("r2")->url, draft.url); // survives switching tabs
    draft.url = saved.url;
    tabs.replaceDraft(draft);
    QVERIFY(!tabs.isDraftDirty("r2", saved));
    draft.headers = {{"B", "2"}, {"A", "1"}};
    tabs.replaceDraft(draft);
    QVERIFY(tabs.isDraftDirty("r2", saved));
    m_page->render(controller().state());
    QVERIFY(m_page->findChild<QLabel*>(QStringLiteral("dirtyDot")));

    // Saving stores the draft; the tab is clean again and the draft takes the saved request's stamp.
    awaitOnLoop(m_page->saveDraft());
    const VelmoraRequest stored = *DraftBook::findRequestById(*controller().state().workspace, "r2");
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
    tabs.replaceDraft(draft);
    const VelmoraState before = controller().state();
    awaitOnLoop(m_page->sendDraft());
    QCOMPARE(controller().state().workspace, before.workspace);
    QCOMPARE(m_page->findChild<Toast*>()->text(), QStringLiteral("Fix invalid JSON before sending the request."));
}

void TestRequestTabs::closingTabs()
{
    makeProject({request("r1", "First"), request("r2", "Second"), request("r3", "Third")});
    DraftBook& tabs = m_page->drafts();
    controller().selectRequest("c1", "r3");
    controller().selectRequest("c1", "r2");
    VelmoraRequest draft = *tabs.draft("r2");
    draft.name = "Edited";
    tabs.replaceDraft(draft);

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

void TestRequestTabs::unsavedChangesAreAskedAbout_data()
{
    QTest::addColumn<QString>("leaving");
    QTest::addColumn<int>("choice");
    for (const char* leaving : {"close tab", "start page"})
        for (const auto& [name, choice] :
             {std::pair{"save", SaveChoice::Save}, std::pair{"don't save", SaveChoice::DontSave},
              std::pair{"cancel", SaveChoice::Cancel}})
            QTest::addRow("%s, %s", leaving, name) << QString::fromLatin1(leaving) << static_cast<int>(choice);
}

void TestRequestTabs::unsavedChangesAreAskedAbout()
{
    QFETCH(QString, leaving);
    QFETCH(int, choice);
    makeProject({request("r1", "First"), request("r2", "Second"), request("r3", "Third")});
    DraftBook& tabs = m_page->drafts();
    for (const char* id : {"r1", "r2", "r3"}) controller().selectRequest("c1", id);
    for (const char* id : {"r1", "r2"}) { // two drafts with edits; r3 is clean
        VelmoraRequest draft = *tabs.draft(id);
        draft.name = "Edited " + draft.name;
        tabs.replaceDraft(draft);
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
        if (m_saveChoice == SaveChoice::Save)
            QTRY_COMPARE(tabs.openRequestIds(), (std::vector<std::string>{"r2", "r3"}));
        QCOMPARE(tabs.openRequestIds().size(), m_saveChoice == SaveChoice::Cancel ? std::size_t(3) : std::size_t(2));
        if (m_saveChoice == SaveChoice::Cancel) QCOMPARE(tabs.draft("r1")->name, std::string("Edited First"));
        QCOMPARE(savedNames().front(),
                 m_saveChoice == SaveChoice::Save ? std::string("Edited First") : std::string("First"));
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
    QCOMPARE(savedNames(),
             (std::vector<std::string>{saved ? "Edited First" : "First", saved ? "Edited Second" : "Second", "Third"}));
}

void TestRequestTabs::tabsAndDraftsSurviveARestart()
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
    QVERIFY(m_page->drafts().hasUnsavedChanges("r2", *controller().state().workspace));
    // Within a second the drafts are kept outside the project; the project's own files never see them.
    const QString kept = QString::fromStdString(DraftStore().fileFor(project().toStdString()));
    QVERIFY(!kept.startsWith(project()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(kept) && readText(kept).find("Renamed in a draft") != std::string::npos,
                             5000);
    QVERIFY(readText(project() + "/.velmora/collections/one.json").find("Renamed in a draft") == std::string::npos);

    // The process ends without a word (a crash), and starts again.
    m_page.reset();
    m_controller.reset();
    m_controller = std::make_unique<VelmoraController>(m_services->services(), FolderPicker{});
    awaitOnLoop(m_controller->initialized());
    m_page = std::make_unique<VelmoraHomePage>(controller(), m_questions);
    m_page->show();
    openProject(project());
    QTRY_COMPARE(controller().state().selectedRequestId, std::optional<std::string>("r2"));
    DraftBook& tabs = m_page->drafts();
    QCOMPARE(tabs.openRequestIds(), (std::vector<std::string>{"r1", "r2"}));
    QCOMPARE(tabs.draft("r2")->name, std::string("Renamed in a draft"));
    QVERIFY(tabs.hasUnsavedChanges("r2", *controller().state().workspace)); // still marked
    QVERIFY(!tabs.hasUnsavedChanges("r1", *controller().state().workspace));
    QVERIFY(m_page->findChildren<QFrame*>(QStringLiteral("requestTab"))[1]->property("dirty").toBool());
}

void TestRequestTabs::historyRunAgainOpensAnUnsavedTab()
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
    QCOMPARE(m_page->drafts().openRequestIds(), std::vector<std::string>{"r1"});
    QCOMPARE(readText(project() + "/.velmora/collections/one.json"), fileBefore);

    // The saved request moved on: the recorded version opens in a tab of its own and is sent from there.
    awaitOnLoop(controller().saveRequest(
        controller().state().workspace->collections[0].requests[0].copyWith({.url = server.url("/v2")})));
    const std::string fileSaved = readText(project() + "/.velmora/collections/one.json");
    awaitOnLoop(m_page->runHistoryEntry(recorded));
    const std::vector<std::string> open = m_page->drafts().openRequestIds();
    QCOMPARE(open.size(), std::size_t(2));
    const std::string copyId = open.back();
    QVERIFY(copyId != "r1");
    QCOMPARE(controller().state().selectedRequestId, std::optional(copyId));
    QCOMPARE(m_page->drafts().draft(copyId)->url, server.url("/v1"));
    QVERIFY(m_page->drafts().hasUnsavedChanges(copyId, *controller().state().workspace));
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
    QVERIFY(!m_page->drafts().hasUnsavedChanges(copyId, *controller().state().workspace));
}

void TestRequestTabs::tabsShowTheirCollectionAndStayInView()
{
    QDir().mkpath(project());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    RequestCollection pets{.id = "pets", .name = "Pets", .fileName = "pets.json"};
    RequestCollection orders{.id = "orders", .name = "Orders", .fileName = "orders.json"};
    pets.requests.push_back(request("p1", "List"));
    orders.requests.push_back(request("o1", "List"));
    for (int i = 0; i < 14; ++i)
        orders.requests.push_back(request("o-" + std::to_string(i), "Order request " + std::to_string(i)));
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
                return shown.left() >= 0 &&
                       shown.right() <= strip->viewport()->width(); // across: the strip scrolls sideways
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
    QWheelEvent wheel(QPointF(10, 10), strip->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip, &wheel);
    QCOMPARE(strip->horizontalScrollBar()->value(), std::max(0, before - 120));
}

void TestRequestTabs::typingSurvivesNewStates()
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

void TestRequestTabs::aFieldCatchesUpOnceLeft()
{
    // A draft that changes while the user is in its field (a reload, Format) is not pushed into the field; once
    // the user leaves it, the field shows the draft, so what is sent is what is shown.
    makeProject({request("r1", "First")});
    controller().selectRequest("c1", "r1");
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    url->setFocus();
    QTRY_VERIFY(url->hasFocus());
    VelmoraRequest changed = *m_page->drafts().draft("r1");
    changed.url = "https://h.test/changed";
    m_page->drafts().replaceDraft(changed);
    m_page->render(controller().state());
    QCOMPARE(url->text(), QStringLiteral("https://h.test/x"));
    m_page->findChild<QLineEdit*>(QStringLiteral("collectionSearch"))->setFocus();
    QTRY_COMPARE(url->text(), QStringLiteral("https://h.test/changed"));
}

void TestRequestTabs::anEditRedrawsOnlyWhatShowsTheDraft()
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
    QCOMPARE(m_page->drafts().draft("r1")->url, std::string("https://h.test/x/abc"));
    // The tabs and the collections are the very widgets they were: nothing else was drawn again.
    QCOMPARE(widgets("requestTab"), tabs);
    QCOMPARE(rowsShown.count(), 0);
    QCOMPARE(m_page->drafts().draft("r2")->url, std::string("https://h.test/x"));
}

QTEST_MAIN(TestRequestTabs)
#include "test_request_tabs.moc"
