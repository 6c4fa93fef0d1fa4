// The workspace records: collections, environments, settings, history entries and recent projects.
#include "core/errors.h"
#include "core/models/workspace_records.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/checks.h"
#include "tests/support/test_printers.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace velmora;
using velmora::test::failureOf;

// Checks how the workspace records read from and write to JSON, which defaults they fall back on,
// and which message a malformed input fails with. Qt Test runs the private slots one by one, and a
// slot ending in _data first fills a table whose rows the slot of the same name then fetches.
// Records are built in place or parsed from JSON text, sent through fromJson, toJson or copyWith,
// and compared as whole values, as text or by failure message. No state passes between the tests,
// and the one larger sample comes fresh from shopTree() at each call.
class TestWorkspaceRecords : public QObject
{
    Q_OBJECT
private slots:
    void emptyCollectionGivesDefaults();
    void collectionRoundTrip();
    void collectionTreeRoundTrip();
    // Qt Test pairs this with the next slot by name alone, so renaming one without the other would
    // leave the test with no rows to fetch.
    void collectionTextIsItsPrettyForm_data();
    void collectionTextIsItsPrettyForm();
    void collectionWithBadRequestsFails_data();
    void collectionWithBadRequestsFails();
    void settingsWidths_data();
    void settingsWidths();
    void defaultSettingsText();
    void settingsCopyWithClearFlagWins();
    void historyEntryNumbers();
    void historyEntryRequiredFields_data();
    void historyEntryRequiredFields();
    void environmentFromFileName();
    void recentProject();
    void workspaceCopyWithKeepsRoot();
};

void TestWorkspaceRecords::emptyCollectionGivesDefaults()
{
    // An object with no keys is valid input: each field checked below has a fallback, so a missing
    // key is no failure here.
    const RequestCollection collection = RequestCollection::fromJson(Json::object());
    QCOMPARE(collection.name, std::string("Untitled Collection"));
    QCOMPARE(collection.fileName, std::string("collection.json"));
    QVERIFY(collection.isExpanded);
    QVERIFY(collection.requests.empty());
    // The spaces around the braces must not change the id, because it is derived from the parsed
    // object and not from the raw text.
    QCOMPARE(RequestCollection::fromJson(parseJson(" {} ")).id, collection.id);
    // The fallback id is computed from the object's content, so reading the same content again
    // gives the same id instead of a new one.
    QCOMPARE(collection.id, stableIdentifier(Json::object()));
}

void TestWorkspaceRecords::collectionRoundTrip()
{
    // isExpanded is false because true is the default: if the key were dropped on writing or
    // reading, the copy would come back expanded and the comparison would fail.
    const RequestCollection collection{
        .id = "c1",
        .name = "Pets",
        .fileName = "pets.json",
        .isExpanded = false,
        .requests = {VelmoraRequest{.id = "a", .name = "A"}, VelmoraRequest{.id = "b", .name = "B", .method = "PUT"}}};
    // Going through text as well as through Json covers the writer and the parser too, not just
    // the two conversion functions.
    QCOMPARE(RequestCollection::fromJson(parseJson(prettyJson(collection.toJson()))), collection);
    const std::string text = compactJson(collection.toJson());
    // Equality of records can't show the order of keys, so the text itself is checked. The prefix
    // stops after the first request's id, which leaves the rest of a request's form out of this
    // test.
    QVERIFY2(text.starts_with(
                 R"({"id":"c1","name":"Pets","fileName":"pets.json","isExpanded":false,"requests":[{"id":"a",)"),
             text.c_str());
}

namespace {

// Shop, with a bearer token and a header for all, and Orders > Refunds holding one request each.
RequestCollection shopTree()
{
    InheritedSettings orders{.headers = {{"X-Team", "orders"}},
                             .variables = JsonValue(Json{{"version", "2"}}),
                             .description = "Everything about orders"};
    // Refunds sets its authentication to None outright. That differs from leaving it unset, as
    // Orders does, and the stored form has to keep the two apart.
    InheritedSettings refunds{.auth = RequestAuth{.type = AuthType::None}};
    // The tree is held by ids, not by nesting: a request points at its folder through folderId and
    // a folder at its parent through parentId. Request "c" names no folder and so sits at the top
    // of the collection.
    return RequestCollection{
        .id = "c1",
        .name = "Shop",
        .fileName = "shop.json",
        .requests = {VelmoraRequest{
                         .id = "a", .name = "List", .auth = {.type = AuthType::Inherit}, .folderId = "f-orders"},
                     VelmoraRequest{.id = "b", .name = "Refund", .folderId = "f-refunds"},
                     VelmoraRequest{.id = "c", .name = "Health"}},
        .folders = {RequestFolder{.id = "f-orders", .name = "Orders", .settings = orders},
                    RequestFolder{.id = "f-refunds",
                                  .name = "Refunds",
                                  .parentId = "f-orders",
                                  .settings = refunds,
                                  .isExpanded = false}},
        .settings = {.auth = RequestAuth{.type = AuthType::Bearer, .token = "{{token}}"},
                     .headers = {{"X-Tenant", "shop"}},
                     .variables = JsonValue(Json{{"host", "shop.test"}})}};
}

} // namespace

void TestWorkspaceRecords::collectionTreeRoundTrip()
{
    const RequestCollection tree = shopTree();
    QCOMPARE(RequestCollection::fromJson(parseJson(tree.prettyText())), tree);
    // As stored: the collection's settings and its folders before the one flat list of every request, which a
    // reader that knows no folders reads whole; each request names its folder, and a folder only what it sets.
    const Json stored = tree.toJson();
    // Keys are gathered in the order the object yields them, so the comparison catches a moved key
    // as well as a missing or an extra one. There is no "description" because the collection sets
    // none.
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored.items()) keys.push_back(key);
    QCOMPARE(keys, (std::vector<std::string>{"id", "name", "fileName", "isExpanded", "auth", "headers", "variables",
                                             "folders", "requests"}));
    QCOMPARE(stored["requests"].size(), std::size_t{3});
    QCOMPARE(stored["requests"][0]["folderId"], Json("f-orders"));
    QCOMPARE(stored["requests"][0]["auth"]["type"], Json("inherit"));
    // A request outside any folder has no "folderId" key at all, rather than an empty one.
    QVERIFY(!stored["requests"][2].contains("folderId"));
    // Comparing the whole object also proves what is absent: Orders has no parent, is expanded and
    // sets no authentication, so none of those keys may appear.
    QCOMPARE(stored["folders"][0], (Json{{"id", "f-orders"},
                                         {"name", "Orders"},
                                         {"headers", {{"X-Team", "orders"}}},
                                         {"variables", {{"version", "2"}}},
                                         {"description", "Everything about orders"}}));
    // Refunds is the counterpart of Orders: it has a parent, is collapsed and sets its
    // authentication, so those three keys must be there.
    QCOMPARE(stored["folders"][1]["parentId"], Json("f-orders"));
    QCOMPARE(stored["folders"][1]["isExpanded"], Json(false));
    QCOMPARE(stored["folders"][1]["auth"]["type"], Json("none"));
    // A collection without a tree writes as it always did: no key of the tree at all.
    RequestCollection flat = tree;
    // Folders and settings each add keys of their own, so both are reset before the check. The
    // requests keep their folderId values, which has no bearing on the collection's own keys.
    flat.folders.clear();
    flat.settings = RequestCollection{}.settings;
    QVERIFY(!flat.toJson().contains("folders") && !flat.toJson().contains("auth") &&
            !flat.toJson().contains("headers"));
}

void TestWorkspaceRecords::collectionTextIsItsPrettyForm_data()
{
    QTest::addColumn<RequestCollection>("collection");
    // An empty list is a case of its own for indented output, since there are no elements to put
    // on lines between the brackets.
    QTest::newRow("no requests") << RequestCollection{.id = "c", .name = "Empty", .fileName = "empty.json"};
    // The name holds quotes and a non-ASCII letter, so escaping and encoding have to agree in both
    // ways of producing the text.
    VelmoraRequest full{.id = "a",
                        .name = "Create \"order\" é",
                        .method = "POST",
                        .url = "{{baseUrl}}/orders",
                        .headers = {{"Accept", "application/json"}},
                        .query = {{"page", "1"}}};
    // The body is a string that itself contains JSON: its line break and quotes need escaping, and
    // 1.10 must stay as typed, as it is text and not a number.
    full.body = RequestBodyData{.type = RequestBodyType::Json, .text = "{\n  \"n\": 1.10\n}"};
    full.auth = RequestAuth{.type = AuthType::Bearer, .token = "{{token}}"};
    full.timeouts = RequestTimeouts{.totalMs = 5000};
    full.disabledHeaders = {{"X-Off", "1"}};
    QTest::newRow("one request with every part")
        << RequestCollection{.id = "c", .name = "Shop", .fileName = "shop.json", .requests = {full}};
    // More than one request brings in the separators between elements, and the two bare requests
    // follow a full one, so optional parts appear in some elements and not in others.
    QTest::newRow("several requests") << RequestCollection{
        .id = "c",
        .name = "Shop",
        .fileName = "shop.json",
        .isExpanded = false,
        .requests = {full, VelmoraRequest{.id = "b", .name = "B"}, VelmoraRequest{.id = "c", .name = "C"}}};
    QTest::newRow("folders and settings") << shopTree();
}

void TestWorkspaceRecords::collectionTextIsItsPrettyForm()
{
    QFETCH(RequestCollection, collection);
    // The two texts must match character for character, so a key added, moved or left out in
    // toJson() has to show up the same way in prettyText().
    QCOMPARE(collection.prettyText(), prettyJson(collection.toJson()));
}

void TestWorkspaceRecords::collectionWithBadRequestsFails_data()
{
    QTest::addColumn<std::string>("object");
    QTest::addColumn<QString>("message");
    // The empty object at index 0 is accepted as a request, so the failure names index 1:
    // positions in messages count from zero.
    QTest::addRow("number among requests")
        << std::string(R"({"requests":[{},3]})") << QStringLiteral("\"requests\"[1] must be an object");
    QTest::addRow("requests not a list") << std::string(R"({"requests":{}})")
                                         << QStringLiteral("\"requests\" must be an array");
    // A fault inside an element is reported with its place first and the element's own message
    // after the colon, so the reader learns both which request and which field.
    QTest::addRow("bad request inside") << std::string(R"({"requests":[{"url":1}]})")
                                        << QStringLiteral("\"requests\"[0]: \"url\" must be a string");
    QTest::addRow("expanded as text") << std::string(R"({"isExpanded":"yes"})")
                                      << QStringLiteral("\"isExpanded\" must be a boolean");
    QTest::addRow("folders not a list") << std::string(R"({"folders":{}})")
                                        << QStringLiteral("\"folders\" must be an array");
    // The first folder passes with nothing but an id. The second fails with the folder's own
    // message behind the place prefix, unlike a request that is no object, whose message follows
    // the place directly.
    QTest::addRow("a folder not an object") << std::string(R"({"folders":[{"id":"f"},"g"]})")
                                            << QStringLiteral("\"folders\"[1]: A folder must be an object");
    QTest::addRow("a folder's headers as text") << std::string(R"({"folders":[{"id":"f","headers":"X"}]})")
                                                << QStringLiteral("\"folders\"[0]: \"headers\" must be an object");
    // These are the collection's own variables, so the message carries no place prefix.
    QTest::addRow("the collection's variables as a list")
        << std::string(R"({"variables":[1]})") << QStringLiteral("\"variables\" must be an object");
    QTest::addRow("a request's folder as a number") << std::string(R"({"requests":[{"folderId":3}]})")
                                                    << QStringLiteral("\"requests\"[0]: \"folderId\" must be a string");
}

void TestWorkspaceRecords::collectionWithBadRequestsFails()
{
    QFETCH(std::string, object);
    QFETCH(QString, message);
    // Parsing happens inside the lambda too, so a row whose text wasn't valid JSON would give some
    // other message and fail, not pass unnoticed.
    QCOMPARE(failureOf([&] { RequestCollection::fromJson(parseJson(object)); }), message);
}

void TestWorkspaceRecords::settingsWidths_data()
{
    QTest::addColumn<std::string>("object");
    QTest::addColumn<double>("left");
    QTest::addColumn<std::string>("written");
    // An integer in the file becomes a double and is written back with a decimal point: 300 is
    // read as 300.0 and comes out as "300.0". The expected output is therefore kept as text.
    QTest::addRow("integer width") << std::string(R"({"leftPanelWidth":300})") << 300.0 << std::string("300.0");
    QTest::addRow("real width") << std::string(R"({"leftPanelWidth":300.5})") << 300.5 << std::string("300.5");
    // A null counts as not set and gives the default width of 320, where a value of the wrong type
    // is a failure.
    QTest::addRow("null width") << std::string(R"({"leftPanelWidth":null})") << 320.0 << std::string("320.0");
}

void TestWorkspaceRecords::settingsWidths()
{
    QFETCH(std::string, object);
    QFETCH(double, left);
    QFETCH(std::string, written);
    const AppSettings settings = AppSettings::fromJson(parseJson(object));
    QCOMPARE(settings.leftPanelWidth, left);
    // The trailing comma pins the end of the number, so "300.0" can't match the start of a longer
    // one such as 300.05. It also means this key must not be the last in the object.
    QVERIFY(prettyJson(settings.toJson()).find("\"leftPanelWidth\": " + written + ",") != std::string::npos);
}

void TestWorkspaceRecords::defaultSettingsText()
{
    QCOMPARE(AppSettings::fromJson(Json::object()), AppSettings{});
    // The whole default text is pinned, so a changed default, a new key or a different key order
    // shows up here and the expected text must be changed along with it.
    QCOMPARE(prettyJson(AppSettings{}.toJson()), velmora::test::kDefaultSettingsText);
    QCOMPARE(failureOf([] { AppSettings::fromJson(parseJson(R"({"rightPanelWidth":"wide"})")); }),
             QStringLiteral("\"rightPanelWidth\" must be a number"));
    // A choice away from the default is written, and read back.
    const AppSettings folders = AppSettings{}.copyWith({.openApiFolderPerTag = true});
    // The fallback passed to value() is false, so a key that was never written fails the check
    // just as a wrong value would.
    QCOMPARE(folders.toJson().value("openApiFolderPerTag", false), true);
    QCOMPARE(AppSettings::fromJson(folders.toJson()), folders);
}

void TestWorkspaceRecords::settingsCopyWithClearFlagWins()
{
    const AppSettings linked = AppSettings{}.copyWith({.linkedOpenApiSpec = "api.yaml"});
    QCOMPARE(linked.linkedOpenApiSpec, std::optional<std::string>("api.yaml"));
    // An unset field in the changes means "keep", so it can't express removal; that is what the
    // clear flag is for. With both given, the flag wins and "other.yaml" is ignored.
    QVERIFY(!linked.copyWith({.linkedOpenApiSpec = "other.yaml", .clearLinkedOpenApiSpec = true}).linkedOpenApiSpec);
    // Changing an unrelated field must leave the link in place.
    QCOMPARE(linked.copyWith({.selectedEnvironmentId = "qa"}).linkedOpenApiSpec, linked.linkedOpenApiSpec);
}

void TestWorkspaceRecords::historyEntryNumbers()
{
    const Json object =
        parseJson(R"({"id":"h","method":"GET","url":"u","timestamp":"t","durationMs":12.7,"request":{"id":"r"}})");
    const RequestHistoryEntry entry = RequestHistoryEntry::fromJson(object);
    // A fractional duration is cut, not rounded: 12.7 becomes 12, where rounding would give 13.
    QCOMPARE(entry.durationMs, std::int64_t(12));
    // The object has no "statusCode", which reads as an empty optional and not as zero.
    QVERIFY(!entry.statusCode);
    QCOMPARE(entry.request.id, std::string("r"));
    Json withStatus = object;
    withStatus["statusCode"] = 201.0; // a whole number written as a real is still that status
    QCOMPARE(RequestHistoryEntry::fromJson(withStatus).statusCode, std::optional<int>(201));
    // An entry without a status must survive writing and reading with the status still empty.
    QCOMPARE(RequestHistoryEntry::fromJson(entry.toJson()), entry);
    QVERIFY(entry.toJson()["statusCode"].is_null());
}

void TestWorkspaceRecords::historyEntryRequiredFields_data()
{
    QTest::addColumn<std::string>("object");
    QTest::addColumn<QString>("message");
    // Each row breaks one thing and supplies the other required fields, so the message can only
    // come from the fault under test. An empty object is enough for "request".
    QTest::addRow("no timestamp") << std::string(R"({"id":"h","method":"GET","url":"u","request":{}})")
                                  << QStringLiteral("\"timestamp\" is missing");
    QTest::addRow("no request") << std::string(R"({"id":"h","method":"GET","url":"u","timestamp":"t"})")
                                << QStringLiteral("\"request\" is missing");
    QTest::addRow("request is text") << std::string(
                                            R"({"id":"h","method":"GET","url":"u","timestamp":"t","request":"r"})")
                                     << QStringLiteral("\"request\" must be an object");
    QTest::addRow("duration as text")
        << std::string(R"({"id":"h","method":"GET","url":"u","timestamp":"t","durationMs":"5","request":{}})")
        << QStringLiteral("\"durationMs\" must be a number");
    // The range is checked on the full value: 5000000000 squeezed into 32 bits would turn into
    // 705032704, an unrelated number.
    QTest::addRow("status past 32 bits")
        << std::string(R"({"id":"h","method":"GET","url":"u","timestamp":"t","statusCode":5000000000,"request":{}})")
        << QStringLiteral("\"statusCode\" is out of range (100 to 999)");
    // A status is stricter than a duration: 201.0 is accepted as 201, but 201.9 is refused instead
    // of being cut.
    QTest::addRow("fractional status")
        << std::string(R"({"id":"h","method":"GET","url":"u","timestamp":"t","statusCode":201.9,"request":{}})")
        << QStringLiteral("\"statusCode\" is not a whole number");
    QTest::addRow("status below 100")
        << std::string(R"({"id":"h","method":"GET","url":"u","timestamp":"t","statusCode":-1,"request":{}})")
        << QStringLiteral("\"statusCode\" is out of range (100 to 999)");
    QTest::addRow("status of four digits")
        << std::string(R"({"id":"h","method":"GET","url":"u","timestamp":"t","statusCode":1000,"request":{}})")
        << QStringLiteral("\"statusCode\" is out of range (100 to 999)");
    // This is the largest unsigned 64-bit number. It parses as an integer but doesn't fit the
    // signed 64-bit duration, where a plain cast would make it -1.
    QTest::addRow("duration past 64 bits")
        << std::string(
               R"({"id":"h","method":"GET","url":"u","timestamp":"t","durationMs":18446744073709551615,"request":{}})")
        << QStringLiteral("\"durationMs\" is out of range");
}

void TestWorkspaceRecords::historyEntryRequiredFields()
{
    QFETCH(std::string, object);
    QFETCH(QString, message);
    QCOMPARE(failureOf([&] { RequestHistoryEntry::fromJson(parseJson(object)); }), message);
}

void TestWorkspaceRecords::environmentFromFileName()
{
    const Json content = parseJson(R"({"baseUrl":"https://qa.example.test"})");
    const EnvironmentFile environment = EnvironmentFile::fromJson(content, "qa-eu.json");
    // Both id and name are the file name without its extension, so "qa-eu.json" gives "qa-eu"; the
    // content has no say in them.
    QCOMPARE(environment.id, std::string("qa-eu"));
    QCOMPARE(environment.name, std::string("qa-eu"));
    QCOMPARE(environment.fileName, std::string("qa-eu.json"));
    // The file holds the variables alone. Id, name and file name are not written, since they come
    // from the file's name on the next read.
    QCOMPARE(prettyJson(environment.toJson()), std::string("{\n  \"baseUrl\": \"https://qa.example.test\"\n}"));
    const Json mixed = parseJson(R"({"n":1,"list":[true],"none":null})");
    // Values keep their JSON types: a number, a list and a null come back as they were, not turned
    // into strings.
    QCOMPARE(compactJson(EnvironmentFile::fromJson(mixed, "x.json").toJson()), compactJson(mixed));
    // An environment with no content writes an empty object, which fromJson accepts, and not a
    // null.
    QCOMPARE(EnvironmentFile{}.toJson(), Json::object());
    QCOMPARE(failureOf([] { EnvironmentFile::fromJson(Json::array(), "a.json"); }),
             QStringLiteral("An environment must be an object"));
}

void TestWorkspaceRecords::recentProject()
{
    const RecentProject project{.path = "/home/u/shop", .name = "shop", .lastOpenedAt = "2024-05-01T14:03:07.123"};
    QCOMPARE(RecentProject::fromJson(project.toJson()), project);
    // The exact text fixes the key order and shows that the time is kept as the string it was
    // given.
    QCOMPARE(compactJson(project.toJson()),
             std::string(R"({"path":"/home/u/shop","name":"shop","lastOpenedAt":"2024-05-01T14:03:07.123"})"));
    QCOMPARE(failureOf([] { RecentProject::fromJson(parseJson(R"({"path":"/a","name":"a"})")); }),
             QStringLiteral("\"lastOpenedAt\" is missing"));
}

void TestWorkspaceRecords::workspaceCopyWithKeepsRoot()
{
    const ProjectWorkspace workspace{.rootPath = "/p", .environments = {EnvironmentFile{.id = "local"}}};
    // A list given in the changes replaces the old one as a whole; the fields left unset, here the
    // root path and the environments, are carried over.
    const ProjectWorkspace next = workspace.copyWith({.collections = std::vector{RequestCollection{.id = "c"}}});
    QCOMPARE(next.rootPath, std::string("/p"));
    QCOMPARE(next.environments, workspace.environments);
    QCOMPARE(next.collections.size(), std::size_t(1));
    // An empty set of changes must give back an equal workspace.
    QCOMPARE(workspace.copyWith({}), workspace);
}

QTEST_GUILESS_MAIN(TestWorkspaceRecords)
#include "test_workspace_records.moc"
