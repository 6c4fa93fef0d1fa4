// The request as it goes out of its collection: authentication, headers and variables through every level of folders.
#include "core/models/effective_request.h"
#include "core/models/folder_tree.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/test_printers.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace velmora;

namespace {

// Builds small collections in memory and checks what a request ends up with once the settings of
// its folders are applied, and in what order folders and requests are listed. In the table-driven
// tests the function ending in _data adds rows, and Qt Test calls its partner once per row, where
// QFETCH takes the columns by name. A Tree holds the settings of three levels, and shop() turns it
// into a collection whose folders are linked by parentId. The slots share no state: each builds
// its own collection, so one can run alone.
RequestAuth bearer(std::string token)
{
    return RequestAuth{.type = AuthType::Bearer, .token = std::move(token)};
}

// Shop (collection) > Orders > Refunds, each level setting what its row asks for.
struct Tree
{
    // This default holds only while a row leaves .collection out. A row that names .collection
    // replaces the whole member, so one that sets just headers there leaves the authentication at
    // the default of InheritedSettings, not at None.
    InheritedSettings collection{.auth = RequestAuth{.type = AuthType::None}};
    InheritedSettings orders;  // folder "Orders"
    InheritedSettings refunds; // folder "Refunds", inside Orders
};

// The ids f-orders and f-refunds are what the rows use as a request's folder. Refunds points to
// Orders through parentId, and Orders has no parent, so a walk from f-refunds passes Refunds, then
// Orders, then the settings of the collection itself.
RequestCollection shop(const Tree& tree)
{
    return RequestCollection{
        .id = "c1",
        .name = "Shop",
        .folders = {RequestFolder{.id = "f-orders", .name = "Orders", .settings = tree.orders},
                    RequestFolder{
                        .id = "f-refunds", .name = "Refunds", .parentId = "f-orders", .settings = tree.refunds}},
        .settings = tree.collection};
}

} // namespace

// A type has to be known to Qt's meta-type system before it can be a table column. The macro
// specialises a Qt template, so it stands outside the unnamed namespace even though Tree is
// declared inside it.
Q_DECLARE_METATYPE(Tree)
Q_DECLARE_METATYPE(RequestAuth)
Q_DECLARE_METATYPE(std::optional<SettingSource>)

class TestEffectiveRequest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds these slots through the meta-object and pairs a test with its table by name
    // alone: authentication() gets its rows from authentication_data(). Renaming one without the
    // other leaves the test without data for its QFETCH calls.
    void authentication_data();
    void authentication();
    void headers_data();
    void headers();
    void variablesOfEveryLevelUnderTheEnvironment();
    void checksAddUpFromEveryLevel();
    void brokenChainsEndWhereTheyBreak_data();
    void brokenChainsEndWhereTheyBreak();
    void treeOrder_data();
    void treeOrder();
    void theShownTree_data();
    void theShownTree();
    void aDeepTreeIsWalkedWithoutRecursion();
};

// The rows differ in which levels set authentication, and the tokens c, o and r tell the levels
// apart in the result. The type of each streamed value has to match its column exactly, which is
// why the folder ids are wrapped in std::optional instead of being passed as plain strings.
void TestEffectiveRequest::authentication_data()
{
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<std::optional<std::string>>("folder"); // the request's
    QTest::addColumn<RequestAuth>("own");
    QTest::addColumn<RequestAuth>("expected");
    QTest::addColumn<std::optional<SettingSource>>("source");
    const SettingSource fromShop{SettingSource::Level::Collection, "Shop"};
    const SettingSource fromOrders{SettingSource::Level::Folder, "Orders"};
    const SettingSource fromRefunds{SettingSource::Level::Folder, "Refunds"};
    // Inherit and None are different answers: Inherit asks the next level up, while None is a
    // choice that stops the search there.
    const RequestAuth inherit{.type = AuthType::Inherit};
    const RequestAuth none{.type = AuthType::None};
    Tree all{.collection = {.auth = bearer("c")}, .orders = {.auth = bearer("o")}, .refunds = {.auth = bearer("r")}};
    // All three levels offer a token, yet the request's own is taken. The source stays empty
    // because nothing was inherited.
    QTest::newRow("the request's own wins") << all << std::optional<std::string>("f-refunds") << bearer("own")
                                            << bearer("own") << std::optional<SettingSource>();
    QTest::newRow("the nearest folder's")
        << all << std::optional<std::string>("f-refunds") << inherit << bearer("r") << std::optional(fromRefunds);
    // Refunds is left at its defaults, so the search goes on to Orders and finds o. The
    // collection's c is set as well, to show that the search stops at the first level that
    // decides.
    Tree middle{.collection = {.auth = bearer("c")}, .orders = {.auth = bearer("o")}};
    QTest::newRow("a folder that inherits passes the next one's on")
        << middle << std::optional<std::string>("f-refunds") << inherit << bearer("o") << std::optional(fromOrders);
    Tree top{.collection = {.auth = bearer("c")}};
    QTest::newRow("up to the collection")
        << top << std::optional<std::string>("f-refunds") << inherit << bearer("c") << std::optional(fromShop);
    // Without a folder id there is no chain to walk, and the collection's settings are the next
    // ones asked.
    QTest::newRow("a request directly in the collection")
        << top << std::optional<std::string>() << inherit << bearer("c") << std::optional(fromShop);
    // Orders says None, so the collection's c is not reached from Refunds. The source still names
    // Orders: the lack of authentication was inherited from there.
    Tree ends{.collection = {.auth = bearer("c")}, .orders = {.auth = none}};
    QTest::newRow("No Auth on a folder ends the chain")
        << ends << std::optional<std::string>("f-refunds") << inherit << none << std::optional(fromOrders);
    // The result is None, as in the row before, but here the request chose it, so no source is
    // given.
    QTest::newRow("No Auth on the request sends none")
        << top << std::optional<std::string>("f-refunds") << none << none << std::optional<SettingSource>();
    // With nothing chosen on the way up, Inherit still resolves to None. The collection's None in
    // a default Tree is not reported as a source, unlike the None set on Orders above.
    QTest::newRow("nothing set anywhere")
        << Tree{} << std::optional<std::string>("f-refunds") << inherit << none << std::optional<SettingSource>();
}

void TestEffectiveRequest::authentication()
{
    QFETCH(Tree, tree);
    QFETCH(std::optional<std::string>, folder);
    QFETCH(RequestAuth, own);
    QFETCH(RequestAuth, expected);
    QFETCH(std::optional<SettingSource>, source);
    const VelmoraRequest request{.id = "r1", .auth = own, .folderId = folder};
    const EffectiveRequest effective = effectiveRequest(shop(tree), request);
    QCOMPARE(effective.request.auth, expected);
    QCOMPARE(effective.authSource, source);
    // Holds for the result whatever the table says: Inherit is a question to the levels above and
    // must be answered by the time the request is resolved, even when no level sets anything.
    QVERIFY(effective.request.auth.type != AuthType::Inherit);
}

// Each row gives the request's own headers and the ones it has switched off, then the merged
// headers in order. The sources list has one entry for each inherited header that is left, so a
// header that was overridden must be gone from both.
void TestEffectiveRequest::headers_data()
{
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<OrderedStringMap>("own");
    QTest::addColumn<OrderedStringMap>("switchedOff");
    QTest::addColumn<OrderedStringMap>("expected"); // what goes out, in order
    QTest::addColumn<QStringList>("sources");       // of the inherited ones, in that order
    // Accept and accept differ in case alone, so they clash between the collection and Refunds.
    // X-Tenant and X-Team have no rival among the levels.
    Tree levels{.collection = {.headers = {{"X-Tenant", "shop"}, {"Accept", "*/*"}}},
                .orders = {.headers = {{"X-Team", "orders"}}},
                .refunds = {.headers = {{"accept", "application/json"}}}};
    // The collection gives X-Tenant and Accept, Orders adds X-Team, and Refunds' accept displaces
    // Accept. The winner stands at the place of its own level, after X-Team, and keeps its own
    // spelling; it does not take over the place of the header it beats.
    QTest::newRow("every level, outermost first, the nearer name winning in any case")
        << levels << OrderedStringMap{{"X-Trace", "1"}} << OrderedStringMap{}
        << OrderedStringMap{{"X-Tenant", "shop"},
                            {"X-Team", "orders"},
                            {"accept", "application/json"},
                            {"X-Trace", "1"}}
        << QStringList{"from collection Shop", "from folder Orders", "from folder Refunds"};
    // X-TEAM takes the place of Orders' X-Team, so Orders drops out of the sources. The request's
    // own header comes after the inherited ones.
    QTest::newRow("the request's own wins")
        << levels << OrderedStringMap{{"X-TEAM", "mine"}} << OrderedStringMap{}
        << OrderedStringMap{{"X-Tenant", "shop"}, {"accept", "application/json"}, {"X-TEAM", "mine"}}
        << QStringList{"from collection Shop", "from folder Refunds"};
    // The switched-off x-tenant blocks the collection's X-Tenant although nothing is sent in its
    // stead. Names are matched without regard to case here too.
    QTest::newRow("a header the request switches off is not inherited")
        << levels << OrderedStringMap{} << OrderedStringMap{{"x-tenant", "shop"}}
        << OrderedStringMap{{"X-Team", "orders"}, {"accept", "application/json"}}
        << QStringList{"from folder Orders", "from folder Refunds"};
    QTest::newRow("nothing inherited") << Tree{} << OrderedStringMap{{"A", "1"}} << OrderedStringMap{}
                                       << OrderedStringMap{{"A", "1"}} << QStringList{};
}

void TestEffectiveRequest::headers()
{
    QFETCH(Tree, tree);
    QFETCH(OrderedStringMap, own);
    QFETCH(OrderedStringMap, switchedOff);
    QFETCH(OrderedStringMap, expected);
    QFETCH(QStringList, sources);
    const VelmoraRequest request{.id = "r1", .headers = own, .disabledHeaders = switchedOff, .folderId = "f-refunds"};
    const EffectiveRequest effective = effectiveRequest(shop(tree), request);
    QCOMPARE(effective.request.headers, expected);
    QStringList shown;
    // The header's source is compared through its described text, such as "from folder Orders",
    // which covers both the kind of level and its name in one string.
    for (const InheritedHeader& header : effective.inheritedHeaders)
        shown << QString::fromStdString(header.source.described());
    QCOMPARE(shown, sources);
    QCOMPARE(effective.request.disabledHeaders, switchedOff); // still kept, still unsent
}

// Assertions and captures are joined across the levels, where headers and variables replace each
// other by name. The three assertions here share target and operator and differ in value alone, so
// a merge that treated them as one would lose rows.
void TestEffectiveRequest::checksAddUpFromEveryLevel()
{
    const auto status = [](const char* value) {
        return ResponseAssertion{.target = "res.status", .op = "eq", .value = value};
    };
    // Orders is left without any assertions, so the expected list goes straight from the
    // collection's row to that of Refunds.
    Tree tree;
    tree.collection.assertions = {status("c")};
    tree.collection.captures = {{.name = "token", .source = "res.body.token"}};
    tree.refunds.assertions = {status("refunds")};
    const VelmoraRequest request{.id = "r1", .folderId = "f-refunds", .assertions = {status("own")}};
    // Outermost first, the request's own last; a level without rows adds none.
    const EffectiveRequest effective = effectiveRequest(shop(tree), request);
    QCOMPARE(effective.request.assertions,
             (std::vector<ResponseAssertion>{status("c"), status("refunds"), status("own")}));
    QCOMPARE(effective.request.captures, tree.collection.captures);
    // Nothing above: the request's own as they are.
    QCOMPARE(effectiveRequest(shop(Tree{}), request).request.assertions, request.assertions);
}

// Follows one set of variables through each scope in turn. From weakest to strongest these are
// globals, collection, outer folder, inner folder, environment, the user's current values and the
// values captured in this session.
void TestEffectiveRequest::variablesOfEveryLevelUnderTheEnvironment()
{
    Tree tree{.collection = {.variables = JsonValue(Json{{"host", "shop.test"}, {"version", "1"}, {"who", "c"}})},
              .orders = {.variables = JsonValue(Json{{"version", "2"}})},
              .refunds = {.variables = JsonValue(Json{{"who", "r"}})}};
    const VelmoraRequest request{.id = "r1", .folderId = "f-refunds"};
    const EffectiveRequest effective = effectiveRequest(shop(tree), request);
    // host comes from the collection alone, version 1 is replaced by Orders' 2, and who goes from
    // c to Refunds' r. The extra parentheses keep the commas inside the braces from splitting the
    // macro's arguments.
    QCOMPARE(effective.variables.get(), (Json{{"host", "shop.test"}, {"version", "2"}, {"who", "r"}}));
    // The environment is above them all.
    const JsonValue sent = sendVariables(effective, JsonValue(Json{{"who", "env"}, {"token", "t"}}));
    QCOMPARE(sent.get(), (Json{{"host", "shop.test"}, {"version", "2"}, {"who", "env"}, {"token", "t"}}));
    // The globals are below them all: only a name no other scope sets takes a global's value.
    const JsonValue globals(Json{{"who", "g"}, {"host", "global.test"}, {"region", "eu"}});
    // The globals lose who to the environment and host to the collection, so region is the one
    // value they add.
    QCOMPARE(sendVariables(effective, JsonValue(Json{{"who", "env"}}), globals).get(),
             (Json{{"who", "env"}, {"host", "shop.test"}, {"region", "eu"}, {"version", "2"}}));
    QCOMPARE(sendVariables(EffectiveRequest{}, JsonValue::emptyObject(), globals).get(), globals.get());
    // A hover names where each value came from, except the environment's own.
    const std::map<std::string, std::string> sources{
        {"host", "from collection Shop"}, {"version", "from folder Orders"}, {"region", "from globals"}};
    const EnvironmentFile local{.name = "local", .variables = JsonValue(Json{{"who", "env"}})};
    // who is absent from the expected map although Refunds sets it, because the environment's env
    // is the value in force.
    QCOMPARE(sendVariableSources(effective, &local, globals), sources);
    // A current value the user set is named as theirs.
    const EnvironmentFile mine = local.copyWith({.currentValues = JsonValue(Json{{"host", "127.0.0.1"}})});
    std::map<std::string, std::string> overridden = sources;
    overridden["host"] = "your current value in local";
    // The current value for host beats the collection's shop.test, so its label changes, while
    // version and region keep theirs.
    QCOMPARE(sendVariableSources(effective, &mine, globals), overridden);
    // A value a send of this session captured is above them all, and named so.
    overridden["who"] = "captured by a send this session";
    // With the captured s in force, who enters the map for the first time; the other three labels
    // stay as they were.
    QCOMPARE(sendVariableSources(effective, &mine, globals, JsonValue(Json{{"who", "s"}})), overridden);
    // A request outside every folder gets the collection's alone.
    const EffectiveRequest top = effectiveRequest(shop(tree), VelmoraRequest{.id = "r2"});
    QCOMPARE(top.variables.get(), (Json{{"host", "shop.test"}, {"version", "1"}, {"who", "c"}}));
}

// The first folder of each row is where the walk starts, so the order within a row matters. The
// walk goes upwards, while the expected names are given from the outside in.
void TestEffectiveRequest::brokenChainsEndWhereTheyBreak_data()
{
    QTest::addColumn<std::vector<RequestFolder>>("folders");
    QTest::addColumn<QStringList>("chain"); // outermost first
    QTest::newRow("a folder that is not there")
        << std::vector<RequestFolder>{{.id = "a", .name = "A", .parentId = "gone"}} << QStringList{"A"};
    // From A the walk reaches B, whose parent A was already visited, and stops there. Read from
    // the outside in, that gives B, A.
    QTest::newRow("a loop of parents") << std::vector<RequestFolder>{{.id = "a", .name = "A", .parentId = "b"},
                                                                     {.id = "b", .name = "B", .parentId = "a"}}
                                       << QStringList{"B", "A"};
    QTest::newRow("a folder its own parent")
        << std::vector<RequestFolder>{{.id = "a", .name = "A", .parentId = "a"}} << QStringList{"A"};
    // Builds 50 folders more than the limit, each naming the next as its parent, so the limit is
    // met before the chain runs out at its missing last parent.
    std::vector<RequestFolder> deep;
    for (std::size_t i = 0; i < kMaxFolderChain + 50; ++i)
        deep.push_back({.id = "f" + std::to_string(i), .name = "F", .parentId = "f" + std::to_string(i + 1)});
    deep.front().name = "Innermost";
    QStringList capped;
    // The limit counts the starting folder as well. Were it 3, the chain would be F, F, Innermost:
    // what is cut off is the far, outer end, and the folder asked for is kept.
    for (std::size_t i = 0; i + 1 < kMaxFolderChain; ++i) capped << "F";
    capped << "Innermost";
    QTest::newRow("deeper than the chain may go") << deep << capped;
}

void TestEffectiveRequest::brokenChainsEndWhereTheyBreak()
{
    QFETCH(std::vector<RequestFolder>, folders);
    QFETCH(QStringList, chain);
    RequestCollection collection{.id = "c1", .name = "Shop", .folders = folders};
    QStringList names;
    for (const RequestFolder* folder : folderChain(collection, folders.front().id))
        names << QString::fromStdString(folder->name);
    QCOMPARE(names, chain);
    // The resolution ends too, with what the chain holds.
    collection.folders.front().settings.auth = bearer("inner");
    const EffectiveRequest effective = effectiveRequest(
        collection, VelmoraRequest{.id = "r", .auth = {.type = AuthType::Inherit}, .folderId = folders.front().id});
    // The folder with the token is the one the request is in, so it is found in every row, whether
    // the chain ends at a gap, a loop or the limit.
    QCOMPARE(effective.request.auth, bearer("inner"));
}

// The folders vary from row to row while the requests, listed in treeOrder(), stay the same. Their
// names say where they belong: Refund is in Refunds, List in Orders and Audit in Admin.
void TestEffectiveRequest::treeOrder_data()
{
    QTest::addColumn<std::vector<RequestFolder>>("folders");
    QTest::addColumn<std::optional<std::string>>("from"); // the folder run, or the whole collection
    QTest::addColumn<QStringList>("order");
    // Shop: Orders (with Refunds inside it) and Admin; Health directly in Shop; Lost names a folder that is gone.
    const std::vector<RequestFolder> shop{{.id = "f-orders", .name = "Orders"},
                                          {.id = "f-refunds", .name = "Refunds", .parentId = "f-orders"},
                                          {.id = "f-admin", .name = "Admin"}};
    // Orders comes first, and inside it the subfolder's Refund goes before its own List. Audit
    // follows from Admin, then Health, and last Lost, whose folder does not exist: it is still
    // run.
    QTest::newRow("the whole collection: subfolders first, its own requests last")
        << shop << std::optional<std::string>() << QStringList{"Refund", "List", "Audit", "Health", "Lost"};
    QTest::newRow("one folder and what is inside it")
        << shop << std::optional<std::string>("f-orders") << QStringList{"Refund", "List"};
    QTest::newRow("the innermost folder") << shop << std::optional<std::string>("f-refunds") << QStringList{"Refund"};
    // Asking for a folder that does not exist gives nothing, not the whole collection. Lost
    // carries this same id and is not picked up either.
    QTest::newRow("a folder that is not there") << shop << std::optional<std::string>("f-gone") << QStringList{};
    // Neither Orders nor Refunds can be reached from the top here. Admin's Audit therefore comes
    // first, then the loop is entered at Orders, which gives Refund and List once each.
    const std::vector<RequestFolder> loop{{.id = "f-orders", .name = "Orders", .parentId = "f-refunds"},
                                          {.id = "f-refunds", .name = "Refunds", .parentId = "f-orders"},
                                          {.id = "f-admin", .name = "Admin"}};
    QTest::newRow("a loop of parents is run once, after what the collection reaches")
        << loop << std::optional<std::string>() << QStringList{"Audit", "Refund", "List", "Health", "Lost"};
}

void TestEffectiveRequest::treeOrder()
{
    QFETCH(std::vector<RequestFolder>, folders);
    QFETCH(std::optional<std::string>, from);
    QFETCH(QStringList, order);
    const RequestCollection collection{
        .id = "c1",
        .name = "Shop",
        .requests = {VelmoraRequest{.id = "a", .name = "Health"},
                     VelmoraRequest{.id = "b", .name = "List", .folderId = "f-orders"},
                     VelmoraRequest{.id = "c", .name = "Refund", .folderId = "f-refunds"},
                     VelmoraRequest{.id = "d", .name = "Audit", .folderId = "f-admin"},
                     VelmoraRequest{.id = "e", .name = "Lost", .folderId = "f-gone"}},
        .folders = folders};
    QStringList names;
    for (const VelmoraRequest* request : requestsInTreeOrder(collection, from))
        names << QString::fromStdString(request->name);
    QCOMPARE(names, order);
    // A folder's path from the collection, by the names of its chain (a loop too, which ends where it closes).
    QCOMPARE(folderPath(collection, "f-refunds"), std::string("Orders / Refunds"));
    // Both sets of folders contain these two ids, so the path checks hold in every row. In the
    // loop, the walk from Refunds ends after Orders and gives the same path as the plain tree.
    QCOMPARE(folderPath(collection, "f-admin"), std::string("Admin"));
}

void TestEffectiveRequest::theShownTree_data()
{
    QTest::addColumn<std::vector<RequestFolder>>("folders");
    QTest::addColumn<QString>("shown"); // each folder in tree order, indented by its depth
    // Folders are listed depth first, and siblings keep the order of the list. Partial comes last
    // but one in the list, yet is shown right under Refunds, and Admin moves behind all that
    // Orders holds.
    QTest::newRow("nested, in the list's order")
        << std::vector<RequestFolder>{{.id = "o", .name = "Orders"},
                                      {.id = "a", .name = "Admin"},
                                      {.id = "r", .name = "Refunds", .parentId = "o"},
                                      {.id = "p", .name = "Partial", .parentId = "r"},
                                      {.id = "i", .name = "Invoices", .parentId = "o"}}
        << QStringLiteral("Orders, -Refunds, --Partial, -Invoices, Admin");
    QTest::newRow("a missing parent stands at the top")
        << std::vector<RequestFolder>{{.id = "o", .name = "Orders", .parentId = "gone"}} << QStringLiteral("Orders");
    // Every folder of a loop stands at the top; one hanging from the loop stays under its parent.
    QTest::newRow("a loop is broken at each of its folders")
        << std::vector<RequestFolder>{{.id = "a", .name = "A", .parentId = "b"},
                                      {.id = "b", .name = "B", .parentId = "a"},
                                      {.id = "c", .name = "C", .parentId = "a"},
                                      {.id = "s", .name = "Self", .parentId = "s"}}
        << QStringLiteral("A, -C, B, Self");
    // Second is still shown, at the top and with nothing in it, so a repeated id does not make a
    // folder disappear.
    QTest::newRow("a repeated id: the first holds what names it")
        << std::vector<RequestFolder>{{.id = "o", .name = "First"},
                                      {.id = "o", .name = "Second"},
                                      {.id = "x", .name = "Inner", .parentId = "o"}}
        << QStringLiteral("First, -Inner, Second");
}

void TestEffectiveRequest::theShownTree()
{
    QFETCH(std::vector<RequestFolder>, folders);
    QFETCH(QString, shown);
    const RequestCollection collection{.id = "c", .folders = folders};
    const FolderTree tree(collection);
    QStringList names;
    // The tree yields positions in collection.folders, not ids, which keeps two folders with the
    // same id apart. The depth becomes that many dashes, none at the top.
    for (const auto& [folder, depth] : tree.inOrder())
        names << QString(depth, QLatin1Char('-')) + QString::fromStdString(collection.folders[folder].name);
    QCOMPARE(names.join(QStringLiteral(", ")), shown);
    QCOMPARE(tree.levelOf(std::nullopt), tree.top());
    // An id that matches no folder is treated like no id at all: both give the top level.
    QCOMPARE(tree.levelOf(std::string("gone")), tree.top());
}

// Deep chains are walked without recursion: 100,000 folders each inside the one before.
void TestEffectiveRequest::aDeepTreeIsWalkedWithoutRecursion()
{
    RequestCollection collection{.id = "c"};
    constexpr int kDepth = 100000;
    // The first folder has no parent, and each later one names the folder before it, so the list
    // forms a single chain.
    for (int i = 0; i < kDepth; ++i)
        collection.folders.push_back(
            {.id = std::to_string(i), .parentId = i ? std::optional(std::to_string(i - 1)) : std::nullopt});
    const FolderTree tree(collection);
    const auto ordered = tree.inOrder();
    QCOMPARE(ordered.size(), std::size_t{kDepth});
    // The size shows that no folder was lost, and this that none was moved: the first stands at
    // depth 0, so the last must stand at 99,999.
    QCOMPARE(ordered.back().second, kDepth - 1);
}

// Runs the tests with a QCoreApplication and no display. The .moc file is included below because
// the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestEffectiveRequest)
#include "test_effective_request.moc"
