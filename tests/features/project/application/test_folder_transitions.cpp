// Folders created, edited, deleted and moved as pure functions, and the places the tree offers.
#include "features/project/application/folder_transitions.h"
#include "tests/support/test_printers.h"

#include <QTest>

using namespace velmora;

Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Shop: Orders (Refunds inside it) and Admin, with a request at each level; Empty: nothing.
ProjectWorkspace sample()
{
    // Shop and Refunds start folded so that a test can see them unfold, and "health" names no
    // folder, which puts it at Shop's own level. Requests and folders are flat lists tied together
    // by ids; their order matters, because layout() prints it and the expected strings spell it
    // out.
    return ProjectWorkspace{
        .rootPath = "/p",
        .collections = {
            RequestCollection{
                .id = "shop",
                .name = "Shop",
                .isExpanded = false,
                .requests = {VelmoraRequest{.id = "health"}, VelmoraRequest{.id = "list", .folderId = "orders"},
                             VelmoraRequest{.id = "refund", .folderId = "refunds"},
                             VelmoraRequest{.id = "audit", .folderId = "admin"}},
                .folders = {RequestFolder{.id = "orders", .name = "Orders"},
                            RequestFolder{
                                .id = "refunds", .name = "Refunds", .parentId = "orders", .isExpanded = false},
                            RequestFolder{.id = "admin", .name = "Admin"}}},
            RequestCollection{.id = "empty", .name = "Empty"}}};
}

// Each collection as "id: its requests (@folder) | its folders (<parent)".
std::vector<std::string> layout(const ProjectWorkspace& workspace)
{
    // Both lists keep the workspace's order, so a wrong position shows as well as a wrong parent.
    // A collection that holds nothing comes out as "empty: |".
    std::vector<std::string> out;
    for (const RequestCollection& collection : workspace.collections) {
        std::string line = collection.id + ":";
        for (const VelmoraRequest& request : collection.requests)
            line += " " + request.id + (request.folderId ? "@" + *request.folderId : "");
        line += " |";
        for (const RequestFolder& folder : collection.folders)
            line += " " + folder.id + (folder.parentId ? "<" + *folder.parentId : "");
        out.push_back(line);
    }
    return out;
}

} // namespace

class TestFolderTransitions : public QObject
{
    Q_OBJECT
private slots:
    void createdFoldersGoLastAndAreShown();
    void aDeletedFolderTakesEverythingUnderIt();
    void moves_data();
    void moves();
    void placesAreOfferedByTheirPaths();
};

void TestFolderTransitions::createdFoldersGoLastAndAreShown()
{
    // The folder passed in names no parent: the place supplies it, which is why the result reads
    // "new<refunds".
    const auto created = withFolderCreated(sample(), {"shop", "refunds"}, RequestFolder{.id = "new", .name = "New"});
    QVERIFY(created);
    QCOMPARE(
        layout(*created).front(),
        std::string("shop: health list@orders refund@refunds audit@admin | orders refunds<orders admin new<refunds"));
    // The collection and the parent unfold, so the new folder is on screen.
    QVERIFY(created->collections[0].isExpanded);
    // Index 1 is Refunds, which sample() leaves folded.
    QVERIFY(created->collections[0].folders[1].isExpanded);
    // A parent or a collection that does not exist gives an empty result; the folder is not put
    // somewhere else instead.
    QVERIFY(!withFolderCreated(sample(), {"shop", "gone"}, RequestFolder{.id = "x"}));
    QVERIFY(!withFolderCreated(sample(), {"gone"}, RequestFolder{.id = "x"}));
    // The callback changes the id as well as the name, to show that the edit lets the name through
    // and puts the id back. Requests and subfolders refer to a folder by its id, so a changed one
    // would orphan them.
    const auto renamed = withFolderEdited(sample(), "shop", "admin", [](RequestFolder& folder) {
        folder.name = "Back office";
        folder.id = "changed";
    });
    QVERIFY(renamed);
    QCOMPARE(renamed->collections[0].folders[2].name, std::string("Back office"));
    QCOMPARE(renamed->collections[0].folders[2].id, std::string("admin")); // an edit keeps which folder it is
    // "admin" exists in Shop but not in Empty: the folder is looked up in the named collection
    // only.
    QVERIFY(!withFolderEdited(sample(), "empty", "admin", [](RequestFolder&) {}));
}

void TestFolderTransitions::aDeletedFolderTakesEverythingUnderIt()
{
    const ProjectWorkspace workspace = sample();
    const RequestCollection& shop = workspace.collections[0];
    // The count goes through nested folders: "list" is in Orders itself and "refund" in Refunds
    // inside it, which makes 2.
    QCOMPARE(requestsUnder(shop, "orders"), std::size_t{2});
    QCOMPARE(requestsUnder(shop, "refunds"), std::size_t{1});
    QCOMPARE(requestsUnder(shop, "gone"), std::size_t{0});
    // The selected request went with it: the collection's first remaining request is selected.
    const auto change = withFolderDeleted(sample(), {"shop", "refund"}, "shop", "orders");
    QVERIFY(change);
    // Orders takes Refunds along, and with them "list" and "refund"; "health" and "audit" are
    // outside that branch and stay.
    QCOMPARE(layout(change->workspace).front(), std::string("shop: health audit@admin | admin"));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(change->selection, (Selection{"shop", "health"}));
    // A selection elsewhere stays.
    const auto other = withFolderDeleted(sample(), {"shop", "audit"}, "shop", "refunds");
    QVERIFY(other);
    // Deleting the inner folder leaves its parent and the parent's own request "list" alone.
    QCOMPARE(layout(other->workspace).front(), std::string("shop: health list@orders audit@admin | orders admin"));
    QCOMPARE(other->selection, (Selection{"shop", "audit"}));
    QVERIFY(!withFolderDeleted(sample(), {}, "shop", "gone"));
}

void TestFolderTransitions::moves_data()
{
    QTest::addColumn<std::string>("folder"); // a folder of Shop moved, or empty: the request "list" moved
    QTest::addColumn<std::string>("to");     // "collection" or "collection/folder"
    QTest::addColumn<std::vector<std::string>>("expected"); // empty: refused
    QTest::newRow("a folder into another, with what is inside it")
        << std::string("orders") << std::string("shop/admin")
        << std::vector<std::string>{
               "shop: health list@orders refund@refunds audit@admin | admin orders<admin refunds<orders", "empty: |"};
    // A moved folder goes to the end of the flat list, here behind Admin, and loses its parent
    // marker. Its request keeps pointing at it by id, so the request list does not change.
    QTest::newRow("a folder out to its collection's level")
        << std::string("refunds") << std::string("shop")
        << std::vector<std::string>{"shop: health list@orders refund@refunds audit@admin | orders admin refunds",
                                    "empty: |"};
    QTest::newRow("a folder into another collection takes its requests and folders")
        << std::string("orders") << std::string("empty")
        << std::vector<std::string>{"shop: health audit@admin | admin",
                                    "empty: list@orders refund@refunds | orders refunds<orders"};
    QTest::newRow("not into itself") << std::string("orders") << std::string("shop/orders")
                                     << std::vector<std::string>{};
    QTest::newRow("not into a folder inside it")
        << std::string("orders") << std::string("shop/refunds") << std::vector<std::string>{};
    // "admin" is a folder of Shop, so naming it under Empty must be refused.
    QTest::newRow("not into a folder that is not there")
        << std::string("orders") << std::string("empty/admin") << std::vector<std::string>{};
    // With "list" taken out, Shop has health, refund, audit; position 2 of that puts it between
    // refund and audit.
    QTest::newRow("a request into a folder")
        << std::string() << std::string("shop/refunds")
        << std::vector<std::string>{
               "shop: health refund@refunds list@refunds audit@admin | orders refunds<orders admin", "empty: |"};
    // Position 2 is past the end of an empty list, so the request simply becomes the last one.
    QTest::newRow("a request into another collection leaves its folder behind")
        << std::string() << std::string("empty")
        << std::vector<std::string>{"shop: health refund@refunds audit@admin | orders refunds<orders admin",
                                    "empty: list |"};
    QTest::newRow("a request into a folder of another collection")
        << std::string() << std::string("empty/orders") << std::vector<std::string>{};
}

void TestFolderTransitions::moves()
{
    QFETCH(std::string, folder);
    QFETCH(std::string, to);
    QFETCH(std::vector<std::string>, expected);
    // "shop/admin" gives collection "shop" and folder "admin". Without a slash, find() returns
    // npos, substr(0, npos) is the whole text and the folder stays unset.
    const std::size_t slash = to.find('/');
    const TreePlace place{to.substr(0, slash),
                          slash == std::string::npos ? std::nullopt : std::optional(to.substr(slash + 1))};
    // A request goes after the one it lands beside: position 2 of the collection's list.
    const auto moved = folder.empty() ? withRequestMoved(sample(), "list", place, 2)
                                      : withFolderMoved(sample(), "shop", folder, place);
    // A refused move has no workspace to lay out; turning it into an empty list lets it be
    // compared with the rows that expect a refusal.
    QCOMPARE(moved ? layout(*moved) : std::vector<std::string>{}, expected);
    // Moving unfolds where it lands.
    if (moved && !folder.empty()) QVERIFY(moved->collections[place.collectionId == "shop" ? 0 : 1].isExpanded);
}

void TestFolderTransitions::placesAreOfferedByTheirPaths()
{
    ProjectWorkspace workspace = sample();
    RequestCollection shop = workspace.collections[0];
    // A folder that is its own parent would trap a walk that follows parents. It has to end, and
    // still offer the folder, as if it stood at the collection's level.
    shop.folders.push_back(RequestFolder{.id = "loop", .name = "Loop", .parentId = "loop"});
    workspace.collections.set(0, shop);
    QStringList paths;
    for (const auto& [place, path] : treePlaces(workspace))
        paths << QString::fromStdString(path + (place.folderId ? " =" + *place.folderId : ""));
    // A folder's subfolders come right after it, so Refunds precedes Admin, and a collection's own
    // place comes before its folders.
    QCOMPARE(paths, (QStringList{"Shop", "Shop / Orders =orders", "Shop / Orders / Refunds =refunds",
                                 "Shop / Admin =admin", "Shop / Loop =loop", "Empty"}));
}

QTEST_GUILESS_MAIN(TestFolderTransitions)
#include "test_folder_transitions.moc"
