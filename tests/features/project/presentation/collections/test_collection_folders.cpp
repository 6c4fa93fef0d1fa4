// Folders in the collections tree: shown nested and folded, made, moved by drag and drop and by "Move to…",
// deleted with what is in them, and found by a search with their paths.
#include "features/project/presentation/dialogs/level_settings_dialog.h"
#include "tests/features/project/presentation/page_test.h"

#include <QPlainTextEdit>

using namespace velmora;
using namespace velmora::test;

class TestCollectionFolders : public PageTest
{
    Q_OBJECT
private slots:
    void foldersShowNestedAndFold();
    void foldersAreMadeMovedAndDeleted();
    void aSearchShowsEachMatchWithItsFolder();
    void aFolderHasSettingsOfItsOwn();

private:
    // Shop: Orders (Refunds inside it) and the request Health at the collection's level; Spare: nothing.
    void makeShop();
    // Each shown row as its depth in dashes and its name.
    QStringList rows();
    CollectionsPanel& panel() { return *m_page->findChild<CollectionsPanel*>(); }
};

void TestCollectionFolders::makeShop()
{
    QDir().mkpath(project());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    VelmoraRequest list = request("list", "List");
    list.folderId = "f-orders";
    VelmoraRequest refund = request("refund", "Refund");
    refund.folderId = "f-refunds";
    refund.url = "https://h.test/refunds";
    workspace.collections = {
        RequestCollection{.id = "c1",
                          .name = "Shop",
                          .fileName = "shop.json",
                          .requests = {request("health", "Health"), list, refund},
                          .folders = {RequestFolder{.id = "f-orders", .name = "Orders"},
                                      RequestFolder{.id = "f-refunds", .name = "Refunds", .parentId = "f-orders"}}},
        RequestCollection{.id = "c2", .name = "Spare", .fileName = "spare.json"}};
    ProjectStorageService::saveWorkspaceNow(workspace);
    openProject(project());
}

QStringList TestCollectionFolders::rows()
{
    const CollectionsModel& model = panel().model();
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        shown << QString(index.data(CollectionsModel::DepthRole).toInt() +
                             (model.row(row).kind == CollectionsModel::Kind::Collection ? 0 : 1),
                         QLatin1Char('-')) +
                     index.data(CollectionsModel::NameRole).toString();
    }
    return shown;
}

void TestCollectionFolders::foldersShowNestedAndFold()
{
    makeShop();
    CollectionsModel& model = panel().model();
    // Each level's folders before its requests; a folder counts what it holds at any depth.
    QCOMPARE(rows(), (QStringList{"Shop", "-Orders", "--Refunds", "---Refund", "--List", "-Health", "Spare",
                                  "-No requests in this collection."}));
    const int orders = model.folderRow("c1", "f-orders");
    QCOMPARE(model.index(orders).data(CollectionsModel::DetailRole).toString(), QStringLiteral("2 requests"));
    QCOMPARE(model.index(model.folderRow("c1", "f-refunds")).data(CollectionsModel::DetailRole).toString(),
             QStringLiteral("1 request"));
    QCOMPARE(model.lastRowUnder(orders), model.requestRow("list"));
    // A click folds a folder, and the fold is kept in the collection's file.
    panel().open(orders);
    QTRY_COMPARE(rows(), (QStringList{"Shop", "-Orders", "-Health", "Spare", "-No requests in this collection."}));
    QVERIFY(!ProjectStorageService::openProjectNow(project().toStdString()).collections[0].folders[0].isExpanded);
    // The keyboard: Right unfolds, Left on a request goes up to its folder, Left there folds it.
    CollectionsView* view = panel().view();
    view->setFocus();
    view->setCurrentIndex(model.index(model.folderRow("c1", "f-orders")));
    QTest::keyClick(view, Qt::Key_Right);
    QTRY_COMPARE(model.requestRow("list") >= 0, true);
    view->setCurrentIndex(model.index(model.requestRow("list")));
    QTest::keyClick(view, Qt::Key_Left);
    QCOMPARE(view->currentIndex().row(), model.folderRow("c1", "f-orders"));
    QTest::keyClick(view, Qt::Key_Left);
    QTRY_COMPARE(model.requestRow("list"), -1);
    // An empty folder says so, one step in.
    awaitOnLoop(controller().createFolder({"c1"}, "Drafts"));
    QVERIFY(rows().contains(QStringLiteral("--No requests in this folder.")));
}

void TestCollectionFolders::foldersAreMadeMovedAndDeleted()
{
    makeShop();
    CollectionsModel& model = panel().model();
    const auto trigger = [&](int row, const QString& text) {
        const std::unique_ptr<QMenu> menu = panel().rowMenu(row);
        for (QAction* action : menu->actions())
            if (action->text() == text) return action->trigger(), true;
        return false;
    };
    // New folder, from a folder's menu: inside it.
    m_scripted = true;
    m_promptAnswer = QStringLiteral(" Partial ");
    QVERIFY(trigger(model.folderRow("c1", "f-refunds"), QStringLiteral("New folder")));
    QCOMPARE(m_prompts.back(), QStringLiteral("Create Folder|Folder name|"));
    QTRY_COMPARE(rows().mid(2, 2), (QStringList{"--Refunds", "---Partial"}));
    // A new request from a folder's menu goes into it.
    QVERIFY(trigger(model.folderRow("c1", "f-refunds"), QStringLiteral("New request")));
    QTRY_VERIFY(controller().state().selectedRequestId != std::optional<std::string>("health"));
    const std::string created = *controller().state().selectedRequestId;
    QCOMPARE(controller().state().workspace->collections[0].requests.back().folderId,
             std::optional<std::string>("f-refunds"));

    // Dragging Health over the Orders row lights that folder's tile; the drop files it there, last.
    CollectionsView* view = panel().view();
    QMimeData health;
    health.setData(QStringLiteral("application/x-velmora-request"), QByteArray("health\nc1"));
    const QPoint onOrders = view->visualRect(model.index(model.folderRow("c1", "f-orders"))).center();
    const CollectionsDropTarget target = view->dropTargetAt(onOrders, &health);
    QCOMPARE(target.kind, CollectionsDropTarget::Kind::Tile);
    QCOMPARE(target.folderId, std::optional<std::string>("f-orders"));
    QCOMPARE(target.marker.bottom(), view->visualRect(model.index(model.requestRow("list"))).bottom() - 1);
    panel().dropRequestOnTile("health", {"c1"}, {"c1", "f-orders"});
    QTRY_COMPARE(model.index(model.requestRow("health")).data(CollectionsModel::DepthRole).toInt(), 1);
    // A folder dragged onto the folder inside it is refused; onto the other collection it goes there whole.
    QMimeData orders;
    orders.setData(QStringLiteral("application/x-velmora-folder"), QByteArray("f-orders\nc1"));
    const QPoint onRefunds = view->visualRect(model.index(model.folderRow("c1", "f-refunds"))).center();
    QCOMPARE(view->dropTargetAt(onRefunds, &orders).kind, CollectionsDropTarget::Kind::None);
    const QPoint onSpare = view->visualRect(model.index(model.collectionRow("c2"))).center();
    QCOMPARE(view->dropTargetAt(onSpare, &orders).kind, CollectionsDropTarget::Kind::Tile);

    // "Move to…" offers every other place by its path.
    m_paletteChoice = 0;
    QVERIFY(trigger(model.folderRow("c1", "f-orders"), QStringLiteral("Move to…")));
    QCOMPARE(m_paletteTitles.back(), QStringLiteral("Move To"));
    QCOMPARE(m_paletteShown.back(), QStringList{"Spare"}); // not where it is, nor into itself or what it holds
    QTRY_COMPARE(controller().state().workspace->collections[1].folders.size(), std::size_t{3});
    const RequestCollection& spare = controller().state().workspace->collections[1];
    QCOMPARE(spare.requests.size(), std::size_t{4}); // List, Refund, the new one, and Health went with it
    QCOMPARE(controller().state().workspace->collections[0].requests.size(), std::size_t{0});

    // Delete asks, naming how many requests go with the folder.
    m_askAnswer = false;
    QVERIFY(trigger(model.folderRow("c2", "f-orders"), QStringLiteral("Delete")));
    QCOMPARE(m_asks.back(), QStringLiteral("Delete Orders and its 4 requests?|Delete"));
    QCOMPARE(controller().state().workspace->collections[1].requests.size(), std::size_t{4});
    m_askAnswer = true;
    QVERIFY(trigger(model.folderRow("c2", "f-orders"), QStringLiteral("Delete")));
    QTRY_COMPARE(controller().state().workspace->collections[1].requests.size(), std::size_t{0});
    QVERIFY(controller().state().workspace->collections[1].folders.empty());
    QCOMPARE(collectionOf(*controller().state().workspace, created), nullptr);
}

void TestCollectionFolders::aSearchShowsEachMatchWithItsFolder()
{
    makeShop();
    CollectionsModel& model = panel().model();
    // A folder's name finds what is in it; each match stands in one level with its folder's path.
    controller().setCollectionSearch("refunds");
    QTRY_COMPARE(panel().shownSearch(), std::string("refunds"));
    QCOMPARE(rows(), (QStringList{"Shop", "-Refund"}));
    QCOMPARE(model.index(model.requestRow("refund")).data(CollectionsModel::DetailRole).toString(),
             QStringLiteral("Orders / Refunds · https://h.test/refunds"));
    controller().setCollectionSearch("orders");
    QTRY_COMPARE(panel().shownSearch(), std::string("orders"));
    QCOMPARE(rows(), (QStringList{"Shop", "-List", "-Refund"}));
    // A drop among a search's rows files the request in the folder of the one beside it.
    QCOMPARE(model.folderIdOf(model.requestRow("refund")), std::optional<std::string>("f-refunds"));
    controller().setCollectionSearch("");
    QTRY_COMPARE(panel().shownSearch(), std::string());
    QCOMPARE(rows().size(), 8);
}

void TestCollectionFolders::aFolderHasSettingsOfItsOwn()
{
    makeShop();
    {
        ProjectWorkspace workspace = *controller().state().workspace;
        RequestCollection shop = workspace.collections[0];
        shop.settings.auth = RequestAuth{.type = AuthType::Bearer, .token = "{{token}}"};
        shop.settings.variables = JsonValue(Json{{"version", 2}});
        workspace.collections.set(0, shop);
        ProjectStorageService::saveWorkspaceNow(workspace);
        openProject(project());
    }
    CollectionsModel& model = panel().model();
    const std::unique_ptr<QMenu> menu = panel().rowMenu(model.folderRow("c1", "f-refunds"));
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Settings…")) action->trigger();
    auto* dialog = m_page->findChild<LevelSettingsDialog*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Folder Settings"));
    const auto visible = [dialog](const char* name) {
        for (QWidget* widget : dialog->findChildren<QWidget*>(QString::fromLatin1(name)))
            if (widget->isVisibleTo(dialog)) return widget;
        return static_cast<QWidget*>(nullptr);
    };
    const auto section = [dialog](const QString& name) {
        for (QPushButton* segment : dialog->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
            if (segment->text() == name) segment->click();
    };
    // A folder inherits as a request does: the note says what comes from above, and from where.
    auto* note = qobject_cast<QLabel*>(visible("inheritedNote"));
    QVERIFY(note);
    QCOMPARE(note->text(), QStringLiteral("Bearer Token, from collection Shop"));
    // A header and a variable of its own, and a description.
    section(QStringLiteral("Headers"));
    const auto typeRow = [&](const QString& key, const QString& value) {
        QWidget* editor = visible("keyValueEditor");
        editor->findChild<QPushButton*>(QStringLiteral("addEntry"))->click();
        const QList<QWidget*> rows = editor->findChildren<QWidget*>(QStringLiteral("keyValueRow"));
        QVERIFY(!rows.isEmpty());
        const QList<QLineEdit*> fields = rows.back()->findChildren<QLineEdit*>();
        QTest::keyClicks(fields[0], key);
        QTest::keyClicks(fields[1], value);
    };
    typeRow(QStringLiteral("X-Team"), QStringLiteral("refunds"));
    section(QStringLiteral("Variables"));
    typeRow(QStringLiteral("reason"), QStringLiteral("damaged"));
    section(QStringLiteral("Description"));
    QTest::keyClicks(qobject_cast<QPlainTextEdit*>(visible("levelDescription")), QStringLiteral("Money back"));
    dialog->button(QStringLiteral("Save"))->click();
    QTRY_COMPARE(controller().state().workspace->collections[0].folders[1].settings.description,
                 std::string("Money back"));
    const InheritedSettings saved =
        ProjectStorageService::openProjectNow(project().toStdString()).collections[0].folders[1].settings;
    QCOMPARE(saved.headers, (OrderedStringMap{{"X-Team", "refunds"}}));
    QCOMPARE(saved.variables.get(), (Json{{"reason", "damaged"}}));
    QCOMPARE(saved.auth.type, AuthType::Inherit);
    // The collection's own: Inherit has nothing above it, and a value that is not text stays as it was.
    const std::unique_ptr<QMenu> collectionMenu = panel().rowMenu(model.collectionRow("c1"));
    for (QAction* action : collectionMenu->actions())
        if (action->text() == QStringLiteral("Settings…")) action->trigger();
    QTRY_VERIFY((dialog = m_page->findChild<LevelSettingsDialog*>()));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Collection Settings"));
    QCOMPARE(dialog->settings().variables.get(), (Json{{"version", 2}}));
    QCOMPARE(dialog->settings().auth.token, std::optional<std::string>("{{token}}"));
    dialog->reject();
}

QTEST_MAIN(TestCollectionFolders)
#include "test_collection_folders.moc"
