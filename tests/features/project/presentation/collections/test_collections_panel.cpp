// The collections panel: its tree, search, keyboard, drag and drop, renames and deletes.
#include "tests/features/project/presentation/page_test.h"

using namespace velmora;
using namespace velmora::test;

// Drives the collections panel through a real page and controller and checks the resulting state,
// the stored files or the painted rows. Tests build a project, either with makeProject or by
// saving a workspace and opening it, then act by click, key, menu or direct panel call. Changes
// come back through the event loop, so their results are awaited with QTRY macros before the next
// step relies on them. Two table-driven tests call the search and drop functions directly, without
// a page. Prompts and confirmations are answered from fixture members such as m_promptAnswer and
// m_askAnswer, which must be set before the action that asks.
class TestCollectionsPanel : public PageTest
{
    Q_OBJECT
private slots:
    void deletedRequestCanBeUndone();
    // Qt Test pairs a slot with the one of the same name plus _data: the data slot fills the
    // table, then the test runs once per row. Renaming one of the pair without the other breaks
    // the link.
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
    void aSearchFiltersThroughTheModel_data();
    void aSearchFiltersThroughTheModel();
};

// Deletes the middle request of three, so that undo has to restore its position as well as its
// content; putting it back at the end would give r1, r3, r2 and fail.
void TestCollectionsPanel::deletedRequestCanBeUndone()
{
    makeProject({request("r1", "First"), request("r2", "Second"), request("r3", "Third")});
    // Opens the project again from its folder on each call, so the comparisons see what was
    // written to storage and not the controller's state in memory.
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
    // Undo finishes after the click returns. The restored request becoming selected is the signal
    // waited for, and the storage check below relies on the write being done by then.
    QTRY_COMPARE(controller().state().selectedRequestId, std::optional<std::string>("r2"));
    QCOMPARE(storedIds(), (std::vector<std::string>{"r1", "r2", "r3"}));
    QCOMPARE(controller().state().workspace->collections[0].requests[1].name, std::string("Second"));
}

// The expected column is a flat text: collections are joined by " | " and their visible requests
// by ", ". A collection shown without requests ends at its colon, as "Users:" does.
void TestCollectionsPanel::visibleCollectionsFollowTheSearch_data()
{
    QTest::addColumn<std::string>("search");
    QTest::addColumn<std::string>("shown"); // collection: its visible requests
    QTest::newRow("nothing typed") << std::string()
                                   << std::string("Pets: List pets, Create pet | Store: Inventory | Users:");
    // Blank text counts as no search, although a space next to other letters is matched literally,
    // as the row with a leading space shows.
    QTest::newRow("spaces only") << std::string("   ")
                                 << std::string("Pets: List pets, Create pet | Store: Inventory | Users:");
    QTest::newRow("capitals find small letters") << std::string("PET") << std::string("Pets: List pets, Create pet");
    QTest::newRow("by URL") << std::string("inventory") << std::string("Store: Inventory");
    QTest::newRow("a collection by its name alone") << std::string("users") << std::string("Users:");
    // " pets" occurs in "List pets" but not in the collection name "Pets", the URL "/pets" or
    // "Create pet", so one request is left. Trimming the search would bring back more.
    QTest::newRow("a leading space counts") << std::string(" pets") << std::string("Pets: List pets");
    QTest::newRow("nothing matches") << std::string("zzz") << std::string();
}

// Turns the result of visibleCollections into the text form of the table. The result holds
// positions in the full lists, not copies, so names are looked up through visible.index and
// visible.requests.
void TestCollectionsPanel::visibleCollectionsFollowTheSearch()
{
    QFETCH(std::string, search);
    QFETCH(std::string, shown);
    const auto make = [](std::string name, std::string url) {
        return VelmoraRequest{.id = name, .name = name, .url = std::move(url)};
    };
    // Creates the mixed cases the table needs: URLs in both letter cases, and a collection without
    // requests that can be found by its name alone.
    const SharedList<RequestCollection> collections{
        RequestCollection{
            .id = "p", .name = "Pets", .requests = {make("List pets", "/pets"), make("Create pet", "/PETS")}},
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

// Slots count the gaps between items, so four items have slots 0 to 4: slot 0 lies above A and
// slot 4 below D. The gaps directly above and below an item both leave the order as it was.
void TestCollectionsPanel::dropArithmetic_data()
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

// Applies the computed index to a plain string and compares the order. For B from 1 to slot 3,
// taking B out leaves ACD, so the index must be 2 to give ACBD; using 3 would give ACDB.
void TestCollectionsPanel::dropArithmetic()
{
    QFETCH(int, from);
    QFETCH(int, slot);
    QFETCH(std::string, order);
    // Takes the item out before inserting it, so the target position refers to the shortened list.
    // The clamp keeps the insert position within the string, where a larger one would throw.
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
    // A collection is refused for slot == from alone. The gap right below it still yields a
    // target, one that puts it back in the same place: from 1 to slot 2 keeps ABCD.
    QCOMPARE(to.has_value(), slot != from);
    QCOMPARE(to ? moved("ABCD", from, *to) : std::string("ABCD"), order);
    // From another collection a request goes exactly where the zone is.
    QCOMPARE(requestDropIndex(std::nullopt, slot), slot);
    // While a search hides items, a zone maps to just before the visible item below it, or to the end.
    QCOMPARE(fullSlot({1, 3}, 1, 5), 3);
    QCOMPARE(fullSlot({1, 3}, 2, 5), 5);
}

// Follows one collection from an empty project to its deletion. The steps build on each other:
// later prompts and questions expect the names that earlier steps gave.
void TestCollectionsPanel::collectionsPanel()
{
    // Set before the page opens a prompt, so that questions take the prepared answers and are
    // recorded in m_prompts and m_asks instead of waiting for a user.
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
    // The assignment sits inside the polled condition because the dialog may not exist yet when
    // the click returns; each try looks it up again.
    QTRY_VERIFY((importing = m_page->findChild<QDialog*>(QStringLiteral("collectionImportDialog"))) &&
                importing->isVisible());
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
    // A recorded prompt reads title, label and initial text, separated by bars. The last part is
    // empty here, while the rename further down starts from the present name.
    QCOMPARE(m_prompts.back(), QStringLiteral("Create Collection|Collection name|"));
    QTRY_VERIFY(!importButton->isVisibleTo(m_page.get())); // a project with a collection has the list

    auto* panel = m_page->findChild<CollectionsPanel*>();
    CollectionsModel& model = panel->model();
    // Finds the row of the item-th entry of a kind, counting from 0, or -1. The count goes down on
    // rows of that kind alone: for rows collection, request, request, asking for request 1 passes
    // row 1 and returns row 2.
    const auto rowOf = [&model](CollectionsModel::Kind kind, int item) {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.row(row).kind == kind && item-- == 0) return row;
        return -1;
    };
    // Builds the row's menu, checks its full list of entries and triggers the one with the given
    // text. The row is looked up on each call, since the previous action may have changed the
    // rows. A failed check leaves just this lambda, so the test goes on but is still marked as
    // failed.
    const auto menuAction = [&](CollectionsModel::Kind kind, int item, const QString& text) {
        const int row = rowOf(kind, item);
        QVERIFY2(row >= 0, "no such row");
        const std::unique_ptr<QMenu> menu = panel->rowMenu(row);
        QStringList entries;
        for (QAction* action : menu->actions()) entries << action->text();
        // Header rows and request rows have different menus. A row is a header when it equals the
        // header row of the collection it belongs to.
        QCOMPARE(entries, row == model.headerRow(model.row(row).shown)
                              ? QStringList({"New request", "New folder", "Rename", "Delete", "Settings…", "Export…"})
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
    // Waits until the request is shown at row 1, below its header, as the fixed indexes used next
    // depend on that.
    QTRY_COMPARE(rowOf(CollectionsModel::Kind::Request, 0), 1);
    QVERIFY(!data(1, CollectionsModel::SelectedRole).toBool());
    CollectionsView* view = panel->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model.index(1)).center());
    QTRY_VERIFY(controller().state().selectedRequestId);
    QTRY_VERIFY(data(1, CollectionsModel::SelectedRole).toBool());
    menuAction(CollectionsModel::Kind::Request, 0, QStringLiteral("Duplicate"));
    QTRY_COMPARE(controller().state().workspace->collections[0].requests.size(), std::size_t{2});
    // A refused question must leave both requests in place; the same action is then repeated with
    // consent, which shows that the answer makes the difference.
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
    // The page keeps a draft of the request beside the stored one, and the rename has to reach
    // both. A draft left with the old name would disagree with the workspace.
    QCOMPARE(m_page->drafts().draft(controller().state().workspace->collections[0].requests[0].id)->name,
             std::string("Fetch"));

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
    // "anim" matches "Animals" but not the request "Fetch", so row 1 is a placeholder. The detail
    // text still says 1 request, because it counts what the collection holds and not what the
    // search shows.
    controller().setCollectionSearch("anim");
    QTRY_COMPARE(rowOf(CollectionsModel::Kind::NoRequests, 0), 1);
    QCOMPARE(data(1, Qt::DisplayRole).toString(), QStringLiteral("No requests in this collection."));
    QCOMPARE(data(0, CollectionsModel::DetailRole).toString(), QStringLiteral("1 request"));
    controller().setCollectionSearch("nothing like it");
    // The same label serves an empty project and an empty search result, with different texts, and
    // takes the place of the hidden view.
    QTRY_VERIFY(m_page->findChild<QLabel*>(QStringLiteral("collectionsEmpty"))->isVisible());
    QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("collectionsEmpty"))->text(),
             QStringLiteral("No requests match"));
    QVERIFY(!view->isVisible());
    controller().setCollectionSearch("");
    QTRY_VERIFY(view->isVisible());

    m_askAnswer = true;
    menuAction(CollectionsModel::Kind::Collection, 0, QStringLiteral("Delete"));
    QCOMPARE(m_asks.back(), QStringLiteral("Delete Animals?|Delete"));
    QTRY_VERIFY(controller().state().workspace->collections.empty());
}

// Walks the tree by keys alone. Unfolded, the rows are One, A, B, Two, C, which makes 5; with One
// folded, A and B go and 3 remain.
void TestCollectionsPanel::collectionsFromTheKeyboard()
{
    m_scripted = true;
    QDir().mkpath(project());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    workspace.collections = {
        RequestCollection{
            .id = "c1", .name = "One", .fileName = "one.json", .requests = {request("A", "A"), request("B", "B")}},
        RequestCollection{.id = "c2", .name = "Two", .fileName = "two.json", .requests = {request("C", "C")}}};
    // Two collections with chosen ids are needed, so the workspace is written to disk first and
    // the page then opens it like any existing project.
    ProjectStorageService::saveWorkspaceNow(workspace);
    openProject(project());
    auto* panel = m_page->findChild<CollectionsPanel*>();
    CollectionsView* view = panel->view();
    CollectionsModel& model = panel->model();
    // Reads the view's current row, which is separate from the request selected in the controller;
    // the checks below look at both.
    const auto current = [&] { return view->currentIndex().data(Qt::DisplayRole).toString(); };
    const auto key = [&](Qt::Key pressed, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(view, pressed, modifiers);
    };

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
    // The rename brings new rows, and Delete acts on the current one, so the test waits until the
    // current row shows the new name before going on.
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
    // Must be queued before the key is pressed: the key call does not return until the menu is
    // closed, so the timer fires inside the menu's own event loop, notes its entries and closes
    // it.
    QTimer::singleShot(0, this, [&opened] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) opened += action->text() + QLatin1Char('|');
            menu->close();
        }
    });
    view->setCurrentIndex(model.index(model.collectionRow("c2")));
    key(Qt::Key_Menu);
    QCOMPARE(opened, QStringLiteral("New request|New folder|Rename|Delete|Settings…|Export…|"));
    // X11 sends a context menu event for the menu key, then the key itself: one menu, for the keyboard's row.
    int menus = 0;
    // A repeating timer instead of a single shot: it closes and counts each menu that opens, so a
    // second one would be seen and could not block the test.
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
    // The event carries the keyboard as its reason but a position over the header row, while the
    // current row is B. A handler that trusts the position would pick the wrong row.
    QContextMenuEvent fromKeyboard(QContextMenuEvent::Keyboard, elsewhere, view->viewport()->mapToGlobal(elsewhere));
    QApplication::sendEvent(view->viewport(), &fromKeyboard);
    key(Qt::Key_Menu);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(); // a second menu, had one been put off, would open here
    QCOMPARE(menus, 1);
}

// Covers work that overlaps with an open prompt: the rename must find its target again by id and
// start from the newest state, not from what it held when the question was asked.
void TestCollectionsPanel::aRenameSurvivesANewStateDuringItsQuestion()
{
    // The question runs the event loop; the state that arrives meanwhile replaces the very rows it was asked from.
    m_scripted = true;
    makeProject({request("A", "A")});
    auto* panel = m_page->findChild<CollectionsPanel*>();
    CollectionsModel& model = panel->model();
    m_promptAnswer = QStringLiteral("Renamed");
    // Runs while the prompt is open and waits for both changes to finish, so the state has been
    // replaced by the time the answer is used. It runs for both renames below.
    m_duringPrompt = [this] {
        awaitOnLoop(controller().renameCollection("c1", "Meanwhile"));
        awaitOnLoop(controller().saveRequest(
            controller().state().workspace->collections[0].requests[0].copyWith({.url = "https://h.test/y"})));
    };
    panel->rename(model.collectionRow("c1"));
    QTRY_COMPARE(controller().state().workspace->collections[0].name, std::string("Renamed"));
    panel->rename(model.requestRow("A"));
    // Building the renamed request from the copy held before the prompt would bring back the old
    // URL, which the next check would catch.
    QTRY_COMPARE(controller().state().workspace->collections[0].requests[0].name, std::string("Renamed"));
    QCOMPARE(controller().state().workspace->collections[0].requests[0].url, std::string("https://h.test/y")); // kept
    // The test object outlives this slot, so a callback left behind could run during a later
    // prompt.
    m_duringPrompt = {};
}

// Calls the panel's drop methods directly, without pointer events, and checks the order that comes
// out of the controller. Each drop starts from the order left by the one before.
void TestCollectionsPanel::dropsReachTheController()
{
    QDir().mkpath(project());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    workspace.collections = {
        RequestCollection{.id = "c1",
                          .name = "One",
                          .fileName = "one.json",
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
    // Slot 3 is the gap between C and D while B is still in the list, which gives ACBD, the same
    // case as in the arithmetic table.
    panel->dropRequest("B", {"c1"}, 3);
    QTRY_COMPARE(names("c1"), std::string("ACBD"));
    QCOMPARE(controller().state().selectedRequestId, std::optional<std::string>("B")); // the moved request is selected
    panel->dropRequestOnTile("A", {"c1"}, {"c1"}); // its own collection's tile refuses it
    // A drop on a tile names no position, and the request is added at the end: E becomes EA.
    panel->dropRequestOnTile("A", {"c1"}, {"c2"});
    QTRY_COMPARE(names("c2"), std::string("EA"));
    QCOMPARE(names("c1"), std::string("CBD"));
    // E comes from another collection, so slot 0 is taken as it stands and E lands in front of
    // CBD.
    panel->dropRequest("E", {"c1"}, 0);
    QTRY_COMPARE(names("c1"), std::string("ECBD"));
    QCOMPARE(controller().state().workspace->collections.front().name, std::string("One")); // files in name order
    // The files sort as one, three, two, so the order before this is One, Three, Two. Slot 3 is
    // the gap below the last, and One moves to the end.
    panel->dropCollection(0, 3);
    QTRY_COMPARE(controller().state().workspace->collections.back().name, std::string("One"));
    const auto before = controller().state().workspace->collections;
    panel->dropCollection(1, 1); // the zone right above it: refused
    QCOMPARE(controller().state().workspace->collections, before);
}

// Asks the view what a drop at a given point would do, without starting a drag. The answer depends
// on the half of the row under the pointer and on the kind of payload.
void TestCollectionsPanel::dropTargetsFollowThePointer()
{
    QDir().mkpath(project());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    workspace.collections = {
        RequestCollection{
            .id = "c1", .name = "One", .fileName = "one.json", .requests = {request("A", "A"), request("B", "B")}},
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
    // A request payload holds two ids split by a line break: the request, then the collection it
    // comes from. The second lets the view tell a move within a collection from one between two.
    const auto requestA = payload("application/x-velmora-request", "A\nc1");
    // Five pixels above or below the centre are enough to land in the upper or lower half of a
    // row. Both helpers read the row's present rectangle in viewport coordinates.
    const auto upper = [&](int row) { return view->visualRect(model.index(row)).center() - QPoint(0, 5); };
    const auto lower = [&](int row) { return view->visualRect(model.index(row)).center() + QPoint(0, 5); };
    using Kind = CollectionsDropTarget::Kind;
    const auto target = [&](const QPoint& point, const QMimeData& mime) {
        const CollectionsDropTarget found = view->dropTargetAt(point, &mime);
        return std::tuple(found.kind, found.slot, found.shown);
    };
    QCOMPARE(target(upper(model.collectionRow("c1")), *collection),
             std::tuple(Kind::CollectionSlot, 0, std::size_t{0}));
    // B is the last row of One, so its lower half means the gap after the whole collection, slot
    // 1, when a collection is dragged. The same point means slot 2 inside One when request A is
    // dragged.
    QCOMPARE(target(lower(model.requestRow("B")), *collection), std::tuple(Kind::CollectionSlot, 1, std::size_t{0}));
    QCOMPARE(std::get<0>(target(upper(model.collectionRow("c1")), *first)), Kind::None); // the zone right above it
    QCOMPARE(target(lower(model.requestRow("B")), *requestA), std::tuple(Kind::RequestSlot, 2, std::size_t{0}));
    // Unlike a collection, a request may be dropped on the gap above itself; the view offers slot
    // 0 here although A is already there.
    QCOMPARE(target(upper(model.requestRow("A")), *requestA), std::tuple(Kind::RequestSlot, 0, std::size_t{0}));
    QCOMPARE(std::get<0>(target(upper(model.collectionRow("c1")), *requestA)), Kind::None); // its own tile refuses it
    QCOMPARE(target(lower(model.collectionRow("c3")), *requestA),
             std::tuple(Kind::Tile, 0, model.row(model.collectionRow("c3")).shown));
    // A search that hides the dragged collection refuses its drop.
    controller().setCollectionSearch("One");
    // The filter has to be applied before the rows are asked for, or c2 would still have a row and
    // the refusal would not be tested.
    QTRY_COMPARE(panel->shownSearch(), std::string("One"));
    QCOMPARE(model.collectionRow("c2"), -1);
    QCOMPARE(std::get<0>(target(upper(model.collectionRow("c1")), *collection)), Kind::None);
}

// Checks first that the five method colours differ, then looks for them in the painted tree, since
// the chips are drawn and cannot be found as widgets.
void TestCollectionsPanel::methodChipsAreColouredByMethod()
{
    QSet<QRgb> colours;
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"})
        colours.insert(methodColour(QString::fromLatin1(method)).rgb());
    QCOMPARE(colours.size(), qsizetype{5});
    // The tree draws a GET chip's text in the GET colour and a DELETE chip's in the DELETE colour.
    VelmoraRequest removal = request("D", "Remove");
    removal.method = "DELETE";
    makeProject({request("G", "Read"), removal});
    auto* panel = m_page->findChild<CollectionsPanel*>();
    CollectionsView* view = panel->view();
    const QImage image = view->viewport()->grab().toImage();
    // Scans the chip's part of a row for one pixel near the wanted colour. The differences of red,
    // green and blue are added up and must stay below 30, which lets slightly blended text pixels
    // count.
    const auto shows = [&](const std::string& requestId, const QColor& wanted) {
        const QRect row = view->visualRect(panel->model().index(panel->model().requestRow(requestId)));
        const QRect chip(row.left() + 28, row.top(), 76, row.height()); // where the chip stands in the row
        for (int y = chip.top(); y <= chip.bottom(); ++y)
            for (int x = chip.left(); x <= chip.right(); ++x) {
                // Widget coordinates are scaled to image pixels: at a device pixel ratio of 2, x
                // 30 is read at 60. Without this the scan would look in the wrong place on a dense
                // screen.
                const QColor pixel = image.pixelColor(x * image.devicePixelRatio(), y * image.devicePixelRatio());
                if (std::abs(pixel.red() - wanted.red()) + std::abs(pixel.green() - wanted.green()) +
                        std::abs(pixel.blue() - wanted.blue()) <
                    30)
                    return true;
            }
        return false;
    };
    QVERIFY(shows("G", methodColour(QStringLiteral("GET"))));
    QVERIFY(shows("D", methodColour(QStringLiteral("DELETE"))));
    // The counter-check: a tolerance too wide to tell the two colours apart would pass the checks
    // above but fail here.
    QVERIFY(!shows("G", methodColour(QStringLiteral("DELETE"))));
}

void TestCollectionsPanel::aSearchFiltersThroughTheModel_data()
{
    QTest::addColumn<int>("requests");
    QTest::newRow("a small project, in the keystroke") << 12;
    // The size is derived from the panel's own threshold, so the row stays on the worker side if
    // that constant changes.
    QTest::newRow("a large project, on a worker") << static_cast<int>(CollectionsPanel::kSearchOnWorkerFrom) + 200;
}

// Types a search into projects of both sizes and compares the rows with a filter worked out here.
// With 12 requests the result is Request 1, Request 10 and Request 11.
void TestCollectionsPanel::aSearchFiltersThroughTheModel()
{
    QFETCH(int, requests);
    std::vector<VelmoraRequest> made;
    for (int i = 0; i < requests; ++i) made.push_back(request("r" + std::to_string(i), "Request " + std::to_string(i)));
    makeProject(made);
    auto* panel = m_page->findChild<CollectionsPanel*>();
    CollectionsView* view = panel->view();
    const auto widgetsInTheTree = [view] { return view->findChildren<QWidget*>().size(); };
    // Counted before typing, as the baseline for the check that filtering adds no widgets to the
    // tree.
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
    // Filtering must not take the focus or alter the text, or someone still typing would lose
    // keystrokes.
    QVERIFY(search->hasFocus());
    QCOMPARE(search->text(), QStringLiteral("REQUEST 1"));
}

// Supplies main and runs the slots. The moc file is included below because the Q_OBJECT class is
// declared in this source file and not in a header; its meta-object code needs the full class
// above it.
QTEST_MAIN(TestCollectionsPanel)
#include "test_collections_panel.moc"
