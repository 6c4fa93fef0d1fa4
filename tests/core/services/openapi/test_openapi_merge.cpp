// Importing one document again and again into the same collections, and the change report between two versions.
#include "core/errors.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_printers.h"

#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace velmora;
using namespace velmora::test;

// Qt Test cases that drive OpenApiImportService from outside. Most of them run a chain: write a
// document to one file in a temporary project, import it into some collections, change the result
// as a user would, then import again and check counts, metadata and placement. The lists an import
// returns are the input of the next one, so the metadata stored in the requests carries the
// history between steps. The change report cases skip the file and compare two parsed documents
// row by row. The meta type declaration lets a report be a column of that data table.
Q_DECLARE_METATYPE(velmora::OpenApiChangeReport)

namespace {

// Two tagged operations and one without a tag, so a single import covers both ways of filing.
// "paths" must stay the last block: folderPerTagFilesOneCollection extends the document by
// appending indented text to it.
const char* const kDocument = R"(openapi: 3.0.0
servers: [{url: /v1}]
paths:
  /pets:
    get: {operationId: listPets, tags: [pets]}
  /store:
    get: {operationId: getInventory, tags: [store]}
  /ping:
    get: {operationId: ping}
)";

// The same two tagged operations, but neither "/ping" nor "servers". Importing it after kDocument
// makes "ping" a missing operation; imported on its own it yields no base URL.
const char* const kWithoutPing = R"(openapi: 3.0.0
paths:
  /pets:
    get: {operationId: listPets, tags: [pets]}
  /store:
    get: {operationId: getInventory, tags: [store]}
)";

// Joins name and file into one string per collection, such as "pets (pets.json)", so that one
// comparison checks names, files, their order and the number of collections.
std::vector<std::string> names(const SharedList<RequestCollection>& collections)
{
    std::vector<std::string> out;
    for (const RequestCollection& collection : collections)
        out.push_back(collection.name + " (" + collection.fileName + ")");
    return out;
}

// Returns the first match in list order, or null. The pointer refers to a request held by the
// list, so keep that list while using it; with a temporary list, use the pointer within the same
// expression.
const VelmoraRequest* find(const SharedList<RequestCollection>& collections, const std::string& name)
{
    for (const RequestCollection& collection : collections)
        for (const VelmoraRequest& request : collection.requests)
            if (request.name == name) return &request;
    return nullptr;
}

// The collections with the named request changed by `change`.
SharedList<RequestCollection> edited(SharedList<RequestCollection> collections, const std::string& name,
                                     const std::function<void(VelmoraRequest&)>& change)
{
    // The list is a by-value parameter, so the caller keeps its own version to compare against.
    // The outer callback hands back a rebuilt collection each time, even where no request in it
    // matched.
    collections.update([&](const RequestCollection& collection) -> std::optional<RequestCollection> {
        RequestCollection next = collection;
        next.requests.update([&](const VelmoraRequest& request) -> std::optional<VelmoraRequest> {
            // An empty result leaves the request as it is. Unlike find(), the edit reaches each
            // request with that name, not just the first.
            if (request.name != name) return std::nullopt;
            VelmoraRequest changed = request;
            change(changed);
            return changed;
        });
        return next;
    });
    return collections;
}

} // namespace

// Qt Test runs each private slot as a test of its own, except that changeReport_data supplies the
// rows for changeReport, a pairing made by the "_data" suffix. The helpers below sit outside the
// slots section so that they are not run as tests.
class TestOpenApiMerge : public QObject
{
    Q_OBJECT
private slots:
    void firstImportFilesByTag();
    void folderPerTagFilesOneCollection();
    void reimportUpdatesInPlace();
    void editedRequestsConflictUnlessForced();
    void missingOperationsAndTheirReturn();
    void movedAndDuplicatedRequests();
    void otherDocumentsAndUserCollections();
    void newCollectionsNeverShareAFile();
    void keptLocalVersionIsTheNewBaseline();
    void generatedBodiesAreBudgetedInBytes();
    void changeReport_data();
    void changeReport();

private:
    // Runs one import as the application would, from a file on disk. The result holds new
    // collections; the ones passed in stay usable for comparison.
    OpenApiImportResult import(const SharedList<RequestCollection>& collections, const std::string& text,
                               bool force = false, OpenApiGrouping grouping = OpenApiGrouping::CollectionPerTag)
    {
        // The file name is the same for each import, which makes successive texts count as
        // versions of one document. Requests remember it as their sourceSpec, "openapi.yaml"; a
        // varying name would make the second import treat the earlier requests as another
        // document's.
        const QString path = m_project.filePath("openapi.yaml");
        writeText(path, text);
        return OpenApiImportService().importSpec(collections, force, m_project.path().toStdString(), path.toStdString(),
                                                 grouping);
    }

    // Shared by all the tests of the object and removed with it. They don't disturb each other
    // because import() rewrites the document before reading it.
    QTemporaryDir m_project;
};

void TestOpenApiMerge::firstImportFilesByTag()
{
    const OpenApiImportResult result = import({}, kDocument);
    QCOMPARE(names(result.collections),
             (std::vector<std::string>{"pets (pets.json)", "store (store.json)", "Imported (imported.json)"}));
    QCOMPARE(result.createdCount, 3);
    // One sum stands for three checks: nothing updated, nothing deprecated and nothing skipped on
    // a first import.
    QCOMPARE(result.updatedCount + result.deprecatedCount + static_cast<int>(result.skippedRequests.size()), 0);
    // The server's URL becomes the "baseUrl" environment value. Without "servers", as in the next
    // check, the result is an empty object and not null.
    QCOMPARE(result.environmentValues.get(), (Json{{"baseUrl", "/v1"}}));
    QCOMPARE(import({}, kWithoutPing).environmentValues.get(), Json::object());
    const VelmoraRequest* ping = find(result.collections, "ping");
    QVERIFY(ping);
    QCOMPARE(ping->metadata.sourceSpec, std::optional<std::string>("openapi.yaml"));
    // An operation without a tag is recorded under the name of the fallback collection, so its
    // sourceTag is set and not empty.
    QCOMPARE(ping->metadata.sourceTag, std::optional<std::string>("Imported"));
}

void TestOpenApiMerge::folderPerTagFilesOneCollection()
{
    // The title goes in front of the text, where it can't disturb "paths" at the end. It names
    // both the collection and, as "pet-shop", its file.
    const std::string titled = std::string("info: {title: Pet Shop, version: '1'}\n") + kDocument;
    // A folder with a parent gets a suffix, so a tag folder created below another one would fail
    // the plain name comparison.
    const auto folderNames = [](const RequestCollection& collection) {
        std::vector<std::string> out;
        for (const RequestFolder& folder : collection.folders)
            out.push_back(folder.name + (folder.parentId ? " (nested)" : ""));
        return out;
    };
    // Keeps two cases apart that would otherwise look alike: a request with no folder, and one
    // whose folder id matches no folder of the collection.
    const auto folderOf = [](const RequestCollection& collection, const VelmoraRequest& request) {
        for (const RequestFolder& folder : collection.folders)
            if (request.folderId == folder.id) return folder.name;
        return std::string(request.folderId ? "(a folder that is not there)" : "(top)");
    };
    const OpenApiImportResult first = import({}, titled, false, OpenApiGrouping::FolderPerTag);
    QCOMPARE(names(first.collections), std::vector<std::string>{"Pet Shop (pet-shop.json)"});
    const RequestCollection& shop = first.collections[0];
    QCOMPARE(folderNames(shop), (std::vector<std::string>{"pets", "store"}));
    QCOMPARE(folderOf(shop, *find(first.collections, "listPets")), std::string("pets"));
    QCOMPARE(folderOf(shop, *find(first.collections, "getInventory")), std::string("store"));
    QCOMPARE(folderOf(shop, *find(first.collections, "ping")), std::string("(top)")); // no tag, no folder
    QCOMPARE(first.createdCount, 3);

    // The user moves a request to another folder; the document grows by an operation of a tag it has a folder for.
    const std::string petsFolder = shop.folders[0].id;
    // "getInventory" is tagged "store" but now sits in "pets", so the next import has to choose
    // between the tag and the user's placement.
    const SharedList<RequestCollection> moved =
        edited(first.collections, "getInventory", [&](VelmoraRequest& r) { r.folderId = petsFolder; });
    // Two leading spaces make the new path a sibling of "/ping" under "paths". Its tag matches the
    // existing "store" folder, which must be reused and not created twice.
    const std::string grown = titled + "  /store/orders:\n    post: {operationId: placeOrder, tags: [store]}\n";
    const OpenApiImportResult again = import(moved, grown, false, OpenApiGrouping::FolderPerTag);
    QCOMPARE(again.createdCount, 1);
    // All three earlier requests count as updated, the moved one included: changing the folder is
    // not an edit that causes a conflict.
    QCOMPARE(again.updatedCount, 3);
    QCOMPARE(folderNames(again.collections[0]), (std::vector<std::string>{"pets", "store"}));
    // The existing request stays where the user put it, while the new operation of the same tag
    // goes to the tag's folder.
    QCOMPARE(folderOf(again.collections[0], *find(again.collections, "getInventory")), std::string("pets"));
    QCOMPARE(folderOf(again.collections[0], *find(again.collections, "placeOrder")), std::string("store"));

    // A document without a title makes one called "Imported"; a collection per tag keeps a folder the user chose.
    QCOMPARE(names(import({}, kDocument, false, OpenApiGrouping::FolderPerTag).collections),
             std::vector<std::string>{"Imported (imported.json)"});
    // No folder has the id "f-mine", so the check after it shows that the import carries the id
    // over without needing the folder.
    const SharedList<RequestCollection> byTag =
        edited(import({}, kDocument).collections, "listPets", [](VelmoraRequest& r) { r.folderId = "f-mine"; });
    QCOMPARE(find(import(byTag, kDocument).collections, "listPets")->folderId, std::optional<std::string>("f-mine"));
    // What the user checks of a request is theirs: no edit of it, and kept even by a forced import.
    const std::vector<ResponseAssertion> checks{{.target = "res.status", .op = "eq", .value = "200"}};
    // Assertions are added to an otherwise untouched request. If they took part in the edit check,
    // the plain import below would skip the request as conflicted.
    const SharedList<RequestCollection> checked =
        edited(import({}, kDocument).collections, "listPets", [&](VelmoraRequest& r) { r.assertions = checks; });
    const OpenApiImportResult again2 = import(checked, kDocument);
    QVERIFY(again2.skippedRequests.empty());
    QCOMPARE(find(again2.collections, "listPets")->assertions, checks);
    QCOMPARE(find(import(checked, kDocument, true).collections, "listPets")->assertions, checks);
}

void TestOpenApiMerge::reimportUpdatesInPlace()
{
    // Stamped in the past, so that the new stamps differ without waiting for the clock.
    const SharedList<RequestCollection> first =
        edited(import({}, kDocument).collections, "listPets", [](VelmoraRequest& r) {
            // One old value for all three stamps lets the checks below tell which of them the
            // import renews and which it leaves.
            r.updatedAt = r.metadata.importTimestamp = r.metadata.localModificationTimestamp =
                "2001-02-03T04:05:06.000";
        });
    const VelmoraRequest before = *find(first, "listPets");
    const OpenApiImportResult again = import(first, kDocument);
    QCOMPARE(again.createdCount, 0);
    QCOMPARE(again.updatedCount, 3);
    QVERIFY(again.skippedRequests.empty());
    QCOMPARE(names(again.collections), names(first));
    const VelmoraRequest after = *find(again.collections, "listPets");
    // The update keeps the request's identity: same id, same comparable content, same local
    // modification stamp. Only updatedAt and importTimestamp are checked to move. As updatedAt
    // differs while comparableJson() is equal, that JSON can't include it.
    QCOMPARE(after.id, before.id);
    QVERIFY(after.updatedAt != before.updatedAt);
    QVERIFY(after.metadata.importTimestamp != before.metadata.importTimestamp);
    QCOMPARE(after.metadata.localModificationTimestamp, before.metadata.localModificationTimestamp);
    QCOMPARE(after.comparableJson(), before.comparableJson());
}

void TestOpenApiMerge::editedRequestsConflictUnlessForced()
{
    const OpenApiImportResult first = import({}, kDocument);
    // Renaming counts as an edit, yet the request is still matched to its operation, so the match
    // does not depend on the name.
    const SharedList<RequestCollection> renamed =
        edited(first.collections, "listPets", [](VelmoraRequest& r) { r.name = "My pets"; });
    const OpenApiImportResult again = import(renamed, kDocument);
    QCOMPARE(again.skippedRequests, std::vector<std::string>{"My pets"});
    // Of three operations one is skipped, which leaves two updated. The skipped request is listed
    // by its local name, "My pets".
    QCOMPARE(again.updatedCount, 2);
    const VelmoraRequest* kept = find(again.collections, "My pets");
    QVERIFY(kept && kept->metadata.conflicted);
    // A conflict stores the document's version beside the local one, here still named "listPets".
    // The baseline and updatedAt stay as they were, so the request continues to differ from its
    // baseline on later imports.
    QCOMPARE(kept->metadata.lastOpenApiRequest->get()["name"], Json("listPets"));
    QCOMPARE(kept->metadata.lastImportedRequest, find(renamed, "My pets")->metadata.lastImportedRequest);
    QCOMPARE(kept->updatedAt, find(renamed, "My pets")->updatedAt);

    // Starts from the conflicted state, not from the first import. Forcing overwrites the local
    // name, clears the conflict flag and keeps the id.
    const OpenApiImportResult forced = import(again.collections, kDocument, true);
    QVERIFY(forced.skippedRequests.empty());
    QCOMPARE(forced.updatedCount, 3);
    const VelmoraRequest* replaced = find(forced.collections, "listPets");
    QVERIFY(replaced && !replaced->metadata.conflicted);
    QCOMPARE(replaced->id, kept->id);
}

void TestOpenApiMerge::missingOperationsAndTheirReturn()
{
    const OpenApiImportResult first = import({}, kDocument);
    const OpenApiImportResult gone = import(first.collections, kWithoutPing);
    QCOMPARE(gone.deprecatedCount, 1);
    QCOMPARE(gone.updatedCount, 2);
    const VelmoraRequest* ping = find(gone.collections, "ping");
    // A vanished operation leaves its request in place with two flags set. It is not a conflict,
    // since the user changed nothing.
    QVERIFY(ping && ping->metadata.deprecated && ping->metadata.missingFromSpec && !ping->metadata.conflicted);
    QCOMPARE(import(gone.collections, kWithoutPing).deprecatedCount, 1); // counted again on every import

    // The returning operation finds its flagged request and revives it: nothing is created, all
    // three are updated and both flags are cleared.
    const OpenApiImportResult back = import(gone.collections, kDocument);
    QCOMPARE(back.createdCount, 0);
    QCOMPARE(back.updatedCount, 3);
    // Looked up again because the earlier pointer refers to the request in the previous result,
    // which still has the flags.
    ping = find(back.collections, "ping");
    QVERIFY(ping && !ping->metadata.deprecated && !ping->metadata.missingFromSpec);

    // A document without paths marks every request it made as missing.
    const OpenApiImportResult empty = import(first.collections, "openapi: 3.0.0\n");
    QCOMPARE(empty.deprecatedCount, 3);
    QCOMPARE(empty.createdCount + empty.updatedCount, 0);
}

void TestOpenApiMerge::movedAndDuplicatedRequests()
{
    const OpenApiImportResult first = import({}, kDocument);
    SharedList<RequestCollection> collections = first.collections;
    // The user moves "ping" into a collection of their own, and duplicates "listPets" keeping its metadata.
    const VelmoraRequest ping = *find(collections, "ping");
    // Both requests are copied out by value before the list is changed, so the update below can't
    // pull them away. The duplicate gets its own id but keeps the import key of the original.
    VelmoraRequest copy = *find(collections, "listPets");
    copy.id = "copy";
    collections.update([&](const RequestCollection& c) -> std::optional<RequestCollection> {
        RequestCollection next = c;
        // Takes "ping" out of its collection, leaving that collection in the list, so the import
        // could file the operation there again if it did not look through the other collections.
        next.requests.removeIf([](const VelmoraRequest& r) { return r.name == "ping"; });
        if (c.name == "pets") next.requests.push_back(copy);
        return next;
    });
    collections.push_back(RequestCollection{.id = "mine", .name = "Mine", .fileName = "mine.json", .requests = {ping}});

    const OpenApiImportResult again = import(collections, kDocument);
    QCOMPARE(again.createdCount, 0);
    // The one deprecated request is the duplicate. The moved "ping" is found in "Mine", so it is
    // neither missing nor created anew.
    QCOMPARE(again.deprecatedCount, 1);
    QCOMPARE(again.collections.back().name, std::string("Mine"));
    QCOMPARE(again.collections.back().requests.front().id, ping.id); // updated where it is
    const auto& pets = again.collections.front().requests;
    QCOMPARE(pets.size(), std::size_t{2});
    QVERIFY(!pets[0].metadata.deprecated);                        // the first with the key is matched
    QVERIFY(pets[1].id == "copy" && pets[1].metadata.deprecated); // the second counts as missing
}

void TestOpenApiMerge::otherDocumentsAndUserCollections()
{
    VelmoraRequest foreign{.id = "f", .name = "Foreign", .url = "x"};
    // Source and key equal those of the document's own GET /pets; only sourceSpec differs. It must
    // therefore not be matched by key alone.
    foreign.metadata = RequestMetadata{.source = "openapi", .sourceSpec = "other.yaml", .importKey = "GET:/pets"};
    const VelmoraRequest own{.id = "o", .name = "Own", .url = "y"};
    const SharedList<RequestCollection> collections{
        RequestCollection{.id = "u", .name = "pets", .fileName = "my-pets.json", .requests = {foreign, own}}};
    const OpenApiImportResult result = import(collections, kDocument);
    QCOMPARE(names(result.collections),
             (std::vector<std::string>{"pets (my-pets.json)", "store (store.json)", "Imported (imported.json)"}));
    const auto& pets = result.collections.front().requests;
    // Two old requests plus a newly created "listPets". The foreign request did not stand in for
    // the operation, and the new one is added at the end.
    QCOMPARE(pets.size(), std::size_t{3});
    QCOMPARE(pets[0], foreign); // another document's request is never touched
    QCOMPARE(pets[1], own);
    QCOMPARE(pets[2].name, std::string("listPets")); // the user's collection of that name takes the tag's requests
    QCOMPARE(result.deprecatedCount, 0);
}

void TestOpenApiMerge::newCollectionsNeverShareAFile()
{
    // The name differs from the tag "store" but the file is the one that tag would get, so a new
    // collection is needed under another file name.
    const SharedList<RequestCollection> collections{
        RequestCollection{.id = "u", .name = "Store things", .fileName = "store.json"}};
    const OpenApiImportResult result = import(collections, R"(openapi: 3.0.0
paths:
  /a: {get: {tags: [store]}}
  /b: {get: {tags: [Pets]}}
  /c: {get: {tags: [pets]}}
  /d: {get: {tags: ["pets!"]}}
)");
    // Collection names are compared with case, so "Pets", "pets" and "pets!" become three
    // collections. Their file names all reduce to "pets", hence the suffixes -2 and -3, given in
    // order of creation.
    QCOMPARE(names(result.collections),
             (std::vector<std::string>{"Store things (store.json)", "store (store-2.json)", "Pets (pets.json)",
                                       "pets (pets-2.json)", "pets! (pets-3.json)"}));
}

void TestOpenApiMerge::generatedBodiesAreBudgetedInBytes()
{
    // A small document whose schemas share one large value: a hundred properties each copy it.
    Json properties = Json::object();
    // Each property refers to the same schema, whose single enum value has 64 KiB. Written out in
    // full the body would take 100 × 64 KiB, or 6400 KiB, from a document of little more than one
    // copy.
    for (int i = 0; i < 100; ++i) properties["p" + std::to_string(i)] = Json{{"$ref", "#/components/schemas/Big"}};
    // nlohmann reads a brace list made up of pairs with string keys as an object, so the depth of
    // the braces matters. The three paths cover a body generated from a schema, a 2 MiB example
    // and a small example.
    const Json document{
        {"openapi", "3.0.0"},
        {"paths",
         {{"/shared",
           {{"post",
             {{"operationId", "shared"},
              {"requestBody",
               {{"content",
                 {{"application/json", {{"schema", {{"type", "object"}, {"properties", properties}}}}}}}}}}}}},
          {"/example",
           {{"post",
             {{"operationId", "example"},
              {"requestBody",
               {{"content",
                 {{"application/json",
                   {{"example", {{"blob", std::string(2 * 1024 * 1024, 'e')}}},
                    {"schema", {{"type", "object"}}}}}}}}}}}}},
          {"/small",
           {{"post",
             {{"operationId", "small"},
              {"requestBody", {{"content", {{"application/json", {{"example", {{"a", 1}}}}}}}}}}}}}}},
        {"components", {{"schemas", {{"Big", {{"type", "string"}, {"enum", {std::string(64 * 1024, 'x')}}}}}}}}};
    // The text is JSON although the file is named .yaml. The two cut bodies are "shared" and
    // "example"; "small" must come through whole.
    const OpenApiImportResult result = import({}, compactJson(document));
    QCOMPARE(result.cutBodies, 2);
    for (const RequestCollection& collection : result.collections)
        for (const VelmoraRequest& request : collection.requests) {
            const std::string& body = request.body->text.value_or("");
            // The extra 64 KiB is the size of one shared value: a body may pass the budget by
            // about the last value copied into it.
            QVERIFY2(body.size() <= OpenApiImportService::kMaxBodyBytes + 64 * 1024,
                     (request.name + ": " + std::to_string(body.size())).c_str());
            if (request.name == "small") QCOMPARE(parseJson(body), (Json{{"a", 1}}));
            if (request.name == "shared")
                QVERIFY(parseJson(body).size() < 100 && parseJson(body).size() > 5); // cut, not empty
        }
}

void TestOpenApiMerge::keptLocalVersionIsTheNewBaseline()
{
    const OpenApiImportResult first = import({}, kDocument);
    const OpenApiImportResult conflicted =
        import(edited(first.collections, "listPets", [](VelmoraRequest& r) { r.url += "?mine=1"; }), kDocument);
    QCOMPARE(conflicted.skippedRequests.size(), std::size_t{1});
    // "Keep Local": the flag goes and the local version becomes the baseline; the next import replaces it.
    const SharedList<RequestCollection> kept = edited(conflicted.collections, "listPets", [](VelmoraRequest& r) {
        // Both steps are needed. Clearing the flag alone would leave the changed URL differing
        // from the old baseline, and the next import would report the conflict again.
        r.metadata.conflicted = false;
        r.metadata.lastImportedRequest = JsonValue(r.comparableJson());
    });
    const OpenApiImportResult next = import(kept, kDocument);
    QVERIFY(next.skippedRequests.empty());
    // With the local version as baseline the request no longer looks edited, so an ordinary import
    // replaces it and "?mine=1" is gone.
    QCOMPARE(find(next.collections, "listPets")->url, std::string("{{baseUrl}}/pets"));
}

void TestOpenApiMerge::changeReport_data()
{
    QTest::addColumn<std::string>("before"); // empty: no previous document
    QTest::addColumn<std::string>("after");
    QTest::addColumn<OpenApiChangeReport>("report");

    // One document holds each case the rows need: a path-level parameter, a referenced one, a
    // request body that reaches a schema through two references, and security set only for the
    // whole document.
    const std::string base = R"({"paths": {
        "/pets": {"parameters": [{"name": "v", "in": "header"}],
                  "get": {"summary": "List", "operationId": "list", "description": "d", "responses": {"200": {}},
                          "parameters": [{"name": "limit", "in": "query"}, {"$ref": "#/components/parameters/P"}]},
                  "post": {"requestBody": {"$ref": "#/components/requestBodies/B"}}},
        "/a": {"delete": {}, "get": {}}, "/B": {"get": {}}},
      "security": [{"k": []}],
      "components": {"parameters": {"P": {"name": "p", "in": "query"}},
                     "requestBodies": {"B": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/S"}}}}},
                     "schemas": {"S": {"type": "object"}}}})";
    // Replaces the first occurrence. The text in `from` must match the base exactly, spaces
    // included; if it isn't found, replace() throws std::out_of_range.
    const auto changed = [&](const std::string& from, const std::string& to) {
        std::string text = base;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Flags are positions in the array below: 0 summary, 1 operationId, 2 parameters, 3 request
    // body, 4 security. So {0, 1} marks summary and operationId as changed.
    const auto modified = [](std::string method, std::string path, std::vector<int> flags) {
        OpenApiModifiedEndpoint endpoint{.method = std::move(method), .path = std::move(path)};
        bool* parts[] = {&endpoint.summaryChanged, &endpoint.operationIdChanged, &endpoint.parametersChanged,
                         &endpoint.requestBodyChanged, &endpoint.securityChanged};
        for (const int flag : flags) *parts[flag] = true;
        return endpoint;
    };
    // Character order puts capitals first: "GET /B" comes before "GET /a", and "DELETE /a" before
    // both.
    QTest::newRow("before any import: everything added, in character order")
        << std::string() << base
        << OpenApiChangeReport{.added = {"DELETE /a", "GET /B", "GET /a", "GET /pets", "POST /pets"}};
    QTest::newRow("unchanged") << base << base << OpenApiChangeReport{};
    QTest::newRow("description and responses are not compared")
        << base << changed(R"("description": "d", "responses": {"200": {}})", R"("description": "e", "responses": {})")
        << OpenApiChangeReport{};
    QTest::newRow("summary") << base << changed(R"("summary": "List")", R"("summary": "All")")
                             << OpenApiChangeReport{.modified = {modified("GET", "/pets", {0})}};
    // The summary is dropped and the operationId becomes a number, so a missing value and one of
    // another type each count as a change.
    QTest::newRow("summary and operationId")
        << base << changed(R"("summary": "List", "operationId": "list")", R"("operationId": 7)")
        << OpenApiChangeReport{.modified = {modified("GET", "/pets", {0, 1})}};
    // The meaning is the same but the order of keys is not, and that is reported as a change of
    // parameters.
    QTest::newRow("keys of a parameter reordered")
        << base << changed(R"({"name": "limit", "in": "query"})", R"({"in": "query", "name": "limit"})")
        << OpenApiChangeReport{.modified = {modified("GET", "/pets", {2})}};
    QTest::newRow("a path-level parameter changes every operation of the path")
        << base << changed(R"("in": "header")", R"("in": "query")")
        << OpenApiChangeReport{.modified = {modified("GET", "/pets", {2}), modified("POST", "/pets", {2})}};
    QTest::newRow("a referenced parameter is resolved one level")
        << base << changed(R"("P": {"name": "p")", R"("P": {"name": "q")")
        << OpenApiChangeReport{.modified = {modified("GET", "/pets", {2})}};
    QTest::newRow("a schema inside components is not followed")
        << base << changed(R"("S": {"type": "object"})", R"("S": {"type": "array"})") << OpenApiChangeReport{};
    // No operation has security of its own, so all five inherit the document's and are listed as
    // modified.
    QTest::newRow("document security") << base << changed(R"([{"k": []}])", R"([{"j": []}])")
                                       << OpenApiChangeReport{
                                              .modified = {modified("DELETE", "/a", {4}), modified("GET", "/B", {4}),
                                                           modified("GET", "/a", {4}), modified("GET", "/pets", {4}),
                                                           modified("POST", "/pets", {4})}};
    // There is no notion of a move: the old path shows up as removed and the new one as added.
    QTest::newRow("an operation moved to another path")
        << base << changed(R"("/B": {"get": {}})", R"("/c": {"get": {}})")
        << OpenApiChangeReport{.added = {"GET /c"}, .removed = {"GET /B"}};
}

void TestOpenApiMerge::changeReport()
{
    QFETCH(std::string, before);
    QFETCH(std::string, after);
    QFETCH(OpenApiChangeReport, report);
    const DocumentTree current = DocumentTree::parseJson(after);
    // An empty text is not valid JSON, so "null" is parsed in its place. The comparison then gets
    // a default node, which stands for no previous document.
    const DocumentTree previous = DocumentTree::parseJson(before.empty() ? std::string("null") : before);
    const OpenApiChangeReport actual =
        OpenApiImportService::diffSpecs(current.root(), before.empty() ? DocumentNode() : previous.root());
    // Comparing the JSON text checks the order of the entries as well as their content.
    QCOMPARE(compactJson(actual.toJson()), compactJson(report.toJson()));
    // The guard keeps front() from being called on an empty list. It is the expected report that
    // is tested, and a failed comparison above has already left the function.
    if (!report.modified.empty())
        QCOMPARE(actual.modified.front().changedParts().size(), report.modified.front().changedParts().size());
}

// The test needs no window system, so it runs with a core application. The .moc file is included
// because a Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOpenApiMerge)
#include "test_openapi_merge.moc"
