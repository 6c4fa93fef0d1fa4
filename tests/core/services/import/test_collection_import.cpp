// Reading other clients' files: hand-written Postman collections (v2.1 and v2.0) and an environment, every part of
// them that carries over and the list of what does not, and malformed files refused by name and place.
#include "core/errors.h"
#include "core/models/effective_request.h"
#include "core/models/request_query.h"
#include "core/services/import/collection_import.h"
#include "core/services/import/import_readers.h"
#include "core/services/interchange/collection_export.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/checks.h"
#include "tests/support/test_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

using namespace velmora;

namespace {

// The name may be a folder as well as a file: the Bruno tests pass "bruno-shop", and compare a
// resolved body path with fixture("bruno-shop") plus the rest. The root comes from the build's
// VELMORA_SOURCE_DIR and not from the working directory.
std::string fixture(const char* name)
{
    return std::string(VELMORA_SOURCE_DIR) + "/tests/data/import/" + name;
}

// Ids are counted afresh on each call, so two reads both begin at "id1". Tests that append several
// reads must therefore match requests by name and folders by path, not by id. The options default
// to empty; a test passes them to change what is read, such as onlyXhr for a recording.
CollectionImport read(const char* name, ImportOptions options = {})
{
    // The id maker holds this counter by reference, so it must not outlive the call. That holds as
    // long as the reader uses it up while reading and does not keep it.
    int next = 0;
    return readImportFile(fixture(name), options, [&] { return "id" + std::to_string(++next); });
}

// Looks for a request by the names of its collection and itself, whatever folder it is in. The
// result is a reference into the import, so the import must be a named object that outlives it.
// With a name given twice the first match wins. A missing request throws with both names in the
// text, so callers need no null check.
const VelmoraRequest& find(const CollectionImport& imported, const std::string& collection, const std::string& name)
{
    for (const ImportedCollection& each : imported.collections)
        if (each.name == collection)
            for (const VelmoraRequest& request : each.requests)
                if (request.name == name) return request;
    throw std::runtime_error("no request " + collection + " / " + name);
}

// The request as it goes out of its imported collection: its folders' and the collection's settings applied.
VelmoraRequest sent(const CollectionImport& imported, const std::string& collection, const std::string& name)
{
    // The folders' and the collection's settings live on the imported collection, not on the
    // request, which is why a request from `find` alone can show Inherit where this one shows
    // Bearer. The result is a copy, so it stays valid on its own. Placeholders such as {{token}}
    // are left in it.
    for (const ImportedCollection& each : imported.collections)
        if (each.name == collection) {
            // effectiveRequest works on a RequestCollection, while an import hands out
            // ImportedCollection, so the four parts that matter here are moved over by name. The
            // tree's own id stays at its default.
            const RequestCollection tree{.name = each.name,
                                         .requests = SharedList<VelmoraRequest>(each.requests),
                                         .folders = each.folders,
                                         .settings = each.settings};
            // Collection names must be unique in an import given to this helper: the tree is that
            // of the first match, while `find` would go on to a second collection of the same name
            // if the first lacks the request.
            return effectiveRequest(tree, find(imported, collection, name)).request;
        }
    throw std::runtime_error("no collection " + collection);
}

// "Orders / Refunds" for each folder of the collection, in order.
QStringList folderPaths(const ImportedCollection& collection)
{
    // A folder knows its place through the other folders of its collection, so folderPath needs
    // the tree beside the id. The requests and settings play no part in a path and are left out of
    // this tree.
    const RequestCollection tree{.name = collection.name, .folders = collection.folders};
    QStringList paths;
    for (const RequestFolder& folder : collection.folders) paths << QString::fromStdString(folderPath(tree, folder.id));
    return paths;
}

// Folds an import into one line for each collection, such as "Legacy: Ping, Login, Purge". One
// comparison then checks how many collections came, their names, their requests and the order of
// both, and a mismatch prints readable text. Folders do not show here; treeNames adds them.
QStringList names(const CollectionImport& imported)
{
    QStringList out;
    for (const ImportedCollection& collection : imported.collections) {
        QStringList requests;
        for (const VelmoraRequest& request : collection.requests) requests << QString::fromStdString(request.name);
        out << QString::fromStdString(collection.name) + ": " + requests.join(", ");
    }
    return out;
}

// As `names`, each request under its folder's path: "Shop: Health, Orders / List orders".
QStringList treeNames(const CollectionImport& imported)
{
    QStringList out;
    for (const ImportedCollection& collection : imported.collections) {
        // Folders alone are enough to turn a request's folderId into a path. The ids have to be
        // distinct within the collection for that, which is why tests with several folders use the
        // counting ids of `read`.
        const RequestCollection tree{.name = collection.name, .folders = collection.folders};
        QStringList requests;
        for (const VelmoraRequest& request : collection.requests) {
            // A request at the top of its collection has no folderId. Its path is then empty and
            // the " / " is left out as well, giving "Health" and not " / Health".
            const std::string path = request.folderId ? folderPath(tree, *request.folderId) : std::string();
            requests << QString::fromStdString((path.empty() ? "" : path + " / ") + request.name);
        }
        out << QString::fromStdString(collection.name) + ": " + requests.join(", ");
    }
    return out;
}

// "Name = {values}" for each environment, in order.
QStringList environmentLines(const CollectionImport& imported)
{
    // The values are compared as dumped text, so the order of the keys is checked along with them,
    // and the type too: 20 and "20" come out differently. A quote inside a text value shows up
    // escaped.
    QStringList out;
    for (const ImportedEnvironment& environment : imported.environments)
        out << QString::fromStdString(environment.name + " = " + environment.variables.get().dump());
    return out;
}

// Writes the bytes under the folder, making the folders on the way; returns the file's path.
std::string writeFile(const QTemporaryDir& folder, const QString& name, const std::string& bytes)
{
    // Lets a test name a nested file such as collection/Orders/B.bru without making its folders
    // first; folders that exist already are left as they are. Should making them fail, the open
    // below fails in turn and throws, so the result needs no check here.
    QDir().mkpath(QFileInfo(folder.filePath(name)).absolutePath());
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + name.toStdString());
    // The length is passed explicitly, so the bytes reach the disk as given, including the
    // deliberately invalid one in the UTF-8 row. The file is closed when `file` goes out of scope
    // on return, which makes it complete before the caller hands the path to a reader.
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return file.fileName().toStdString();
}

} // namespace

// Qt Test runs the private slots as test functions in the order they are declared. A slot whose
// name ends in _data is not a test: it fills the table of rows for the slot of the same name
// without the ending, which then runs once for each row. A new test has to be declared here to
// run. The class has no fields, so no test leaves state for the next one; input comes from
// fixtures, from temporary folders or from text built in place.
class TestCollectionImport : public QObject
{
    Q_OBJECT
private slots:
    void postmanFoldersAreKeptAsATree();
    void postmanRequestsCarryTheirParts();
    void postmanVersionTwoZeroForms();
    void postmanEnvironment();
    void whatDoesNotCarryIsListed();
    void insomniaWorkspacesGroupsAndEnvironments();
    void insomniaRequestsCarryTheirParts();
    void insomniaYamlReadsAsItsJson();
    void insomniaStrayRequestsStillComeAlong();
    void brunoFoldersAreKeptAsATree();
    void brunoRequestsCarryTheirParts();
    void brunoLinksAreNotFollowed();
    void brunoCurrentFilesImport();
    void bruBlocksReadAsWritten();
    void bruAnnotationsAndLists_data();
    void bruAnnotationsAndLists();
    void malformedBruFilesAreRefusedByLine_data();
    void malformedBruFilesAreRefusedByLine();
    void openApiDocumentsAreLeftToTheirOwnImport();
    void hugeTextsAreRefusedByPlace();
    void exportedUrlsReadAsPostmanReadsThem_data();
    void exportedUrlsReadAsPostmanReadsThem();
    void valuesComeAsTheyWereWritten();
    void bodiesUnderAnotherTypeStayText_data();
    void bodiesUnderAnotherTypeStayText();
    void deepFoldersStopAtAStatedDepth_data();
    void deepFoldersStopAtAStatedDepth();
    void inheritedSettingsAreCopiedWithinABudget_data();
    void inheritedSettingsAreCopiedWithinABudget();
    void fetchedDocumentsGetSafeNames_data();
    void fetchedDocumentsGetSafeNames();
    void harEntriesBecomeRequests();
    void harCanKeepOnlyWhatScriptsAsked();
    void exportedPostmanImportsAsTheSameRequests();
    void historyExportsAsAHarThatImportsBack();
    void oddlyTypedFlagsAndTextsReadAsAbsent();
    void malformedFilesAreRefusedByNameAndPlace_data();
    void malformedFilesAreRefusedByNameAndPlace();
};

// Looks at the import as it is stored, before inheritance. The next test looks at the same file
// through `sent`, with the settings of folders and collection applied.
void TestCollectionImport::postmanFoldersAreKeptAsATree()
{
    const CollectionImport imported = read("shop.postman_collection.json");
    // One collection, every request in its one list, each naming its folder; the folders in their order.
    QCOMPARE(names(imported), (QStringList{"Shop: Health, List orders, Create order, Refund an order, Upload receipt, "
                                           "Partner feed"}));
    // Folders are addressed by position from here on. That rests on the comparison of the paths
    // just below: a failed QCOMPARE leaves the function, so a missing or misplaced folder is
    // reported there and folders[1] is not reached.
    const ImportedCollection& shop = imported.collections[0];
    QCOMPARE(folderPaths(shop), (QStringList{"Orders", "Orders / Refunds"}));
    // The link between request and folder is an id made by the reader, so it is compared with the
    // folder's own id and not with a fixed text. The right side is spelled as an optional because
    // folderId is one, which also makes an absent folder fail the comparison.
    QCOMPARE(find(imported, "Shop", "List orders").folderId, std::optional<std::string>(shop.folders[0].id));
    QCOMPARE(find(imported, "Shop", "Refund an order").folderId, std::optional<std::string>(shop.folders[1].id));
    QVERIFY(!find(imported, "Shop", "Health").folderId);
    // The settings stay at their level: the collection's token and variables (the switched-off one stays behind),
    // the folder's basic credentials; nothing is copied into the requests, which inherit.
    QCOMPARE(shop.settings.auth.type, AuthType::Bearer);
    // The placeholder arrives unresolved. The import keeps the text of a credential; filling in
    // {{token}} belongs to sending.
    QCOMPARE(shop.settings.auth.token, std::optional<std::string>("{{token}}"));
    // pageSize is the number 20 here, not the text "20": a Postman variable keeps its JSON type.
    // The same variable read from Bruno's files is a text, as its own test shows.
    QCOMPARE(shop.settings.variables.get(), parseJson("{\"baseUrl\":\"https:/"
                                                      "/shop.example.test\",\"pageSize\":20}"));
    // Variables of a Postman collection stay on the collection. They are not turned into an
    // environment; environments come from files of their own.
    QVERIFY(imported.environments.empty());
    // Orders says nothing about authentication, so it has to be Inherit and not None. With None,
    // the chain would be cut here and List orders would go out without the collection's token.
    QCOMPARE(shop.folders[0].settings.auth.type, AuthType::Inherit);
    QCOMPARE(shop.folders[1].settings.auth.type, AuthType::Basic);
    QCOMPARE(find(imported, "Shop", "List orders").auth.type, AuthType::Inherit);
    QCOMPARE(find(imported, "Shop", "Refund an order").auth.type, AuthType::Inherit);
    QCOMPARE(imported.requestCount(), std::size_t{6});
}

// Uses `sent` where a value comes from the levels above the request, and `find` where the request
// itself must hold it. Mixing them up hides errors: a token wrongly copied into each request would
// look right through `sent` alone.
void TestCollectionImport::postmanRequestsCarryTheirParts()
{
    const CollectionImport imported = read("shop.postman_collection.json");
    // The collection's bearer token reaches every request that does not say otherwise; "noauth" says otherwise.
    QCOMPARE(sent(imported, "Shop", "Health").auth.type, AuthType::None);
    const VelmoraRequest list = sent(imported, "Shop", "List orders");
    QCOMPARE(list.auth.type, AuthType::Bearer);
    QCOMPARE(list.auth.token, std::optional<std::string>("{{token}}"));
    // The query is taken off the URL and put into its tables, so the URL must end at the path.
    // Left in both places, the parameters would go out twice.
    QCOMPARE(list.url, std::string("{{baseUrl}}/orders"));
    // limit still reads {{pageSize}}, although the collection defines pageSize as 20 and this is
    // the request after inheritance: effectiveRequest merges settings and does not fill in
    // placeholders.
    QCOMPARE(list.query, (OrderedStringMap{{"limit", "{{pageSize}}"}, {"status", "open"}}));
    // A switched-off parameter or header is kept, in a table of its own, so the user can switch it
    // on again. Switched-off variables fare differently: they are left out and named in
    // notCarried.
    QCOMPARE(list.disabledQuery, (OrderedStringMap{{"trace", "on"}}));
    QCOMPARE(list.headers, (OrderedStringMap{{"Accept", "application/json"}}));
    QCOMPARE(list.disabledHeaders, (OrderedStringMap{{"X-Debug", "1"}}));

    const VelmoraRequest& create = find(imported, "Shop", "Create order");
    QCOMPARE(create.method, "POST");
    QCOMPARE(create.body->type, RequestBodyType::Json);
    // The text is compared to the last space and line break. A reader that parsed the JSON and
    // wrote it out again would lose the layout and fail here.
    QCOMPARE(create.body->text, std::optional<std::string>("{\n  \"sku\": \"A-1\",\n  \"quantity\": 2\n}"));

    // A folder's own authentication reaches the requests inside it.
    const VelmoraRequest refund = sent(imported, "Shop", "Refund an order");
    QCOMPARE(refund.auth.type, AuthType::Basic);
    QCOMPARE(refund.auth.username, std::optional<std::string>("clerk"));
    QCOMPARE(refund.auth.password, std::optional<std::string>("{{clerkPassword}}"));
    QCOMPARE(refund.body->type, RequestBodyType::UrlEncoded);
    QCOMPARE(refund.body->formData, (OrderedStringMap{{"order", "42"}, {"reason", "damaged box"}}));
    QCOMPARE(refund.body->disabledFormData, (OrderedStringMap{{"notify", "yes"}}));
    // The ":id" stays in the URL while its value goes to the path table, and that value may itself
    // be a placeholder. Both halves are needed: the segment marks the spot and the table says what
    // goes there.
    QCOMPARE(refund.url, std::string("{{baseUrl}}/orders/:id/refunds"));
    QCOMPARE(refund.pathVariables, (OrderedStringMap{{"id", "{{orderId}}"}})); // Postman's url.variable

    const VelmoraRequest& upload = find(imported, "Shop", "Upload receipt");
    QCOMPARE(upload.method, "PUT");
    QCOMPARE(upload.url, std::string("https://files.example.test/receipts"));
    // An authentication of the request's own wins over the collection's bearer token, so it is
    // visible through `find` without applying the tree.
    QCOMPARE(upload.auth.type, AuthType::ApiKey);
    QCOMPARE(upload.auth.apiKeyName, std::optional<std::string>("api_key"));
    QCOMPARE(upload.auth.apiKeyValue, std::optional<std::string>("{{apiKey}}"));
    QCOMPARE(upload.auth.apiKeyLocation, ApiKeyLocation::Query);
    QCOMPARE(upload.body->type, RequestBodyType::FormData);
    // The receipt is a file field in the Postman file. It comes in as an ordinary text field whose
    // value is the path, and whatDoesNotCarryIsListed checks that the user is told.
    QCOMPARE(upload.body->formData, (OrderedStringMap{{"note", "March"}, {"receipt", "/home/ana/receipt.pdf"}}));

    // Authentication that cannot be carried becomes None and not Inherit. As Inherit, the request
    // would go out with the collection's bearer token, which the file never asked for.
    QCOMPARE(sent(imported, "Shop", "Partner feed").auth.type, AuthType::None); // OAuth 2.0 is listed instead
    // Every request and folder has an id of its own.
    std::set<std::string> ids;
    for (const ImportedCollection& collection : imported.collections) {
        for (const VelmoraRequest& request : collection.requests) ids.insert(request.id);
        for (const RequestFolder& folder : collection.folders) ids.insert(folder.id);
    }
    // Six requests and the two folders Orders and Orders / Refunds make eight. A set drops
    // repeats, so an id used twice, even by a request and a folder, would give seven or fewer.
    QCOMPARE(ids.size(), std::size_t{8});
}

// Covers the older shapes of the same format in one small file. Its requests must come out looking
// like those of v2.1, so code behind the reader need not know which version it was given.
void TestCollectionImport::postmanVersionTwoZeroForms()
{
    const CollectionImport imported = read("legacy.postman_collection.json");
    QCOMPARE(names(imported), (QStringList{"Legacy: Ping, Login, Purge"}));
    QCOMPARE(find(imported, "Legacy", "Ping").url, std::string("http://127.0.0.1:8080/ping"));
    const VelmoraRequest& login = find(imported, "Legacy", "Login");
    QCOMPARE(login.method, "POST"); // "post" as written
    // Both headers stay, Content-Type included, since the body is raw text and its type is stated
    // by the header. Compare the form in the HAR test, whose header is left out because the body
    // type brings its own.
    QCOMPARE(login.headers, (OrderedStringMap{{"Content-Type", "text/plain"}, {"X-Client", "legacy"}}));
    QCOMPARE(login.auth.token, std::optional<std::string>("abc")); // the object form of the values
    QCOMPARE(login.body->type, RequestBodyType::RawText);
    QCOMPARE(login.body->text, std::optional<std::string>("user=ana"));
    // A name given twice cannot be a map's: the query stays written in the URL, sent as it was.
    QCOMPARE(login.url, std::string("http://127.0.0.1:8080/login?next=%2Fhome&next=%2Fadmin"));
    // The split of a query is all or nothing. With "next" given twice, both values stay in the URL
    // and the table is empty; moving one of them would send the parameters in another form than
    // the file has them.
    QVERIFY(login.query.empty());
    QCOMPARE(find(imported, "Legacy", "Purge").method, "PURGE"); // any method token is sent as it is
    // An empty list matters here: keeping the repeated query in the URL, or an unusual method,
    // loses nothing and must not be reported as a loss.
    QVERIFY(imported.notCarried.empty());
}

void TestCollectionImport::postmanEnvironment()
{
    const CollectionImport imported = read("staging.postman_environment.json");
    // An environment file yields no collection at all, so importing one adds no empty collection
    // beside the environment.
    QVERIFY(imported.collections.empty());
    QCOMPARE(imported.environments.size(), std::size_t{1});
    const ImportedEnvironment& staging = imported.environments[0];
    QCOMPARE(staging.name, std::string("Staging"));
    // The number 3 stays a number. legacyHost is missing because it is switched off in the file,
    // and the last check makes sure it is named as left behind.
    QCOMPARE(staging.variables.get(),
             parseJson("{\"baseUrl\":\"https:/"
                       "/staging.shop.example.test\",\"token\":\"staging-token-123\",\"retries\":3}"));
    // The secret comes with its value here, since the Postman file holds one, and its name is
    // listed beside the values so that it can be treated as secret later. For Bruno the name comes
    // with an empty value.
    QCOMPARE(staging.secretNames, std::vector<std::string>{"token"});
    QCOMPARE(imported.notCarried, std::vector<std::string>{"Staging: the variable legacyHost, switched off"});
}

// Compares the complete list, so a new entry fails as surely as a missing one, and the wording and
// order are fixed along with the content. A line is the place, written as the path of collection,
// folders and request, then a colon and the thing that was left. Changing a message in the reader
// means changing it here too.
void TestCollectionImport::whatDoesNotCarryIsListed()
{
    QCOMPARE(read("shop.postman_collection.json").notCarried,
             (std::vector<std::string>{
                 "Shop: a pre-request script",
                 "Shop: the variable old, switched off",
                 "Shop / Orders / List orders: 1 saved example response",
                 "Shop / Orders / Create order: a test script",
                 "Shop / Upload receipt: the file field receipt (/home/ana/receipt.pdf), kept as a text field holding "
                 "its path",
                 "Shop / Upload receipt: its settings",
                 "Shop / Partner feed: OAuth 2.0 authentication",
             }));
}

void TestCollectionImport::insomniaWorkspacesGroupsAndEnvironments()
{
    const CollectionImport imported = read("shop.insomnia.json");
    // One collection, its groups as folders; ordered as Insomnia shows them, by their sort keys, whatever the order
    // of the resources in the file.
    QCOMPARE(treeNames(imported), (QStringList{"Shop: Health, Orders / List orders, Orders / Create order, "
                                               "Orders / Refunds / Refund an order, Upload receipt, Partner feed, "
                                               "Put image"}));
    // Nesting comes from the groups' parent ids, and the paths show that Refunds ended up inside
    // Orders and not beside it.
    QCOMPARE(folderPaths(imported.collections[0]), (QStringList{"Orders", "Orders / Refunds"}));
    // A group's variables are its folder's; each sub-environment holds the base's values under its own.
    QCOMPARE(imported.collections[0].folders[0].settings.variables.get(), (Json{{"pageSize", 20}}));
    // Each environment starts from the base and puts its own values over it: quantity is 1 in both
    // lines, while baseUrl differs. limits is an object in the file and a variable holds plain
    // values here, so it comes as the text {"burst":5}, whose quotes appear escaped in the dump.
    // The import reports that change in notCarried.
    QCOMPARE(environmentLines(imported), (QStringList{
                                             R"(Staging = {"baseUrl":"https:/)"
                                             R"(/staging.shop.example.test","quantity":1,"token":"staging-token"})",
                                             R"(Production = {"baseUrl":"https:/)"
                                             R"(/shop.example.test","quantity":1,"token":"","limits":"{\"burst\":5}"})",
                                         }));
    // The order is the reader's own and not that of the tree: the line for the cookie stands
    // between those of two requests. Stock stream is left out as a whole, which is why the tree
    // above does not show it; the other requests named here did come in, with the named part
    // missing or changed.
    QCOMPARE(imported.notCarried, (std::vector<std::string>{
                                      "Shop: the variable limits holds an object, kept as its JSON text",
                                      "Shop / Orders / Create order: a pre-request script",
                                      "Shop / Orders / Refunds / Refund an order: OAuth 2.0 authentication",
                                      "Shop: 1 cookie",
                                      "Shop / Upload receipt: the file field receipt (/home/ana/receipt.pdf), kept as "
                                      "a text field holding its path",
                                      "Shop / Partner feed: template tags (\"{% … %}\"), kept as written",
                                      "Shop / Partner feed: its settings",
                                      "Shop / Stock stream: a gRPC request",
                                  }));
}

// The same shop as the Postman fixture, written as Insomnia does, so most of the expected values
// match that test. Differences show where the formats differ, such as the order of the query and
// the body that is a file.
void TestCollectionImport::insomniaRequestsCarryTheirParts()
{
    const CollectionImport imported = read("shop.insomnia.json");
    const VelmoraRequest& list = find(imported, "Shop", "List orders");
    QCOMPARE(list.url, std::string("{{baseUrl}}/orders")); // "{{ _.baseUrl }}" as Velmora writes it
    QCOMPARE(list.query, (OrderedStringMap{{"status", "open"}, {"limit", "{{pageSize}}"}}));
    QCOMPARE(list.disabledQuery, (OrderedStringMap{{"trace", "on"}}));
    QCOMPARE(list.headers, (OrderedStringMap{{"Accept", "application/json"}}));
    QCOMPARE(list.disabledHeaders, (OrderedStringMap{{"X-Debug", "1"}}));
    // No authentication of its own: it inherits the group's, which is not copied into it.
    QCOMPARE(list.auth.type, AuthType::Inherit);
    // The authentication is compared as a whole, so a leftover username or key beside the token
    // would fail as well.
    QCOMPARE(sent(imported, "Shop", "List orders").auth, (RequestAuth{.type = AuthType::Bearer, .token = "{{token}}"}));

    const VelmoraRequest& create = find(imported, "Shop", "Create order");
    QCOMPARE(create.method, "POST");
    QCOMPARE(create.body->type, RequestBodyType::Json);
    // {{quantity}} stands without quotes, so this text does not parse as JSON until the
    // placeholder is filled in. It must still be a Json body and not fall back to raw text.
    QCOMPARE(create.body->text, std::optional<std::string>("{\n  \"sku\": \"A-1\",\n  \"quantity\": {{quantity}}\n}"));
    QCOMPARE(create.auth.type, AuthType::Basic);
    QCOMPARE(create.auth.password, std::optional<std::string>("{{clerkPassword}}"));

    const VelmoraRequest& refund = find(imported, "Shop", "Refund an order");
    QCOMPARE(refund.body->type, RequestBodyType::UrlEncoded);
    QCOMPARE(refund.body->formData, (OrderedStringMap{{"order", "42"}, {"reason", "damaged box"}}));
    QCOMPARE(refund.body->disabledFormData, (OrderedStringMap{{"notify", "yes"}}));
    // The fixture has OAuth 2.0 here, which is listed as not carried. None keeps the request from
    // picking up the credentials of the folders above it, as Inherit would.
    QCOMPARE(refund.auth.type, AuthType::None);

    QCOMPARE(find(imported, "Shop", "Health").auth.type, AuthType::None); // "none" breaks the chain
    const VelmoraRequest& upload = find(imported, "Shop", "Upload receipt");
    QCOMPARE(upload.body->type, RequestBodyType::FormData);
    QCOMPARE(upload.body->formData, (OrderedStringMap{{"note", "March"}, {"receipt", "/home/ana/receipt.pdf"}}));
    QCOMPARE(upload.auth.apiKeyLocation, ApiKeyLocation::Query);
    QCOMPARE(upload.auth.apiKeyValue, std::optional<std::string>("{{apiKey}}"));
    const VelmoraRequest& feed = find(imported, "Shop", "Partner feed");
    // A template tag is no value Velmora can split off: the URL stays as written, listed above.
    QCOMPARE(feed.url, std::string("https:/"
                                   "/partner.example.test/feed?since={% now 'iso-8601' %}"));
    const VelmoraRequest& image = find(imported, "Shop", "Put image");
    QCOMPARE(image.body->type, RequestBodyType::File);
    // The body refers to the file by its path, unlike the upload above, where the path is a
    // field's text. The bytes are not part of the import.
    QCOMPARE(image.body->filePath, std::optional<std::string>("/home/ana/cat.png"));
}

// The second notation of the same format. The values come from YAML, where a plain 3 or 21.5 could
// be taken for a number, yet a query value and a body are text and must arrive as text.
void TestCollectionImport::insomniaYamlReadsAsItsJson()
{
    const CollectionImport imported = read("weather.insomnia.yaml");
    QCOMPARE(names(imported), (QStringList{"Weather: Forecast, Report reading"}));
    const VelmoraRequest& forecast = find(imported, "Weather", "Forecast");
    // Insomnia's own way of writing a variable is turned into {{baseUrl}} here too, so the
    // rewriting does not depend on the notation of the file.
    QCOMPARE(forecast.url, std::string("{{baseUrl}}/forecast"));
    QCOMPARE(forecast.query, (OrderedStringMap{{"city", "Lisbon"}}));
    QCOMPARE(forecast.disabledQuery, (OrderedStringMap{{"days", "3"}}));
    QCOMPARE(forecast.auth.type, AuthType::ApiKey);
    QCOMPARE(forecast.auth.apiKeyLocation, ApiKeyLocation::Header);
    const VelmoraRequest& report = find(imported, "Weather", "Report reading");
    QCOMPARE(report.body->type, RequestBodyType::RawText);
    QCOMPARE(report.body->text, std::optional<std::string>("station=7\ncelsius=21.5"));
    QCOMPARE(imported.environments.size(), std::size_t{1});
    // The single environment goes by the name of its workspace, Weather.
    QCOMPARE(imported.environments[0].name, std::string("Weather"));
    // apiKey is kept with an empty text. Dropping it would lose the name that the user has to fill
    // in.
    QCOMPARE(imported.environments[0].variables.get(), parseJson(R"({"baseUrl":"https:/)"
                                                                 R"(/weather.example.test","apiKey":""})"));
}

// Neither request can be reached by walking down from a workspace: the parent "gone" is in no
// resource, and the groups a and b are each other's parent. Climbing from r2 goes a, b, a, b and
// never meets a root, so the reader has to notice the repeat and stop.
void TestCollectionImport::insomniaStrayRequestsStillComeAlong()
{
    // A request whose group is not in the export, and one in a loop of groups, are never dropped unseen.
    const std::string text = R"({"_type":"export","__export_format":4,"resources":[)"
                             R"({"_id":"r1","parentId":"gone","_type":"request","name":"R1","url":"https:/)"
                             R"(/a.test/1"},)"
                             R"({"_id":"a","parentId":"b","_type":"request_group","name":"A"},)"
                             R"({"_id":"b","parentId":"a","_type":"request_group","name":"B"},)"
                             R"({"_id":"r2","parentId":"a","_type":"request","name":"R2","url":"https:/)"
                             R"(/a.test/2"}]})";
    // The same id for each object will do, because names are compared and no folder has to be
    // looked up. The file name matters more: without a workspace to name the collection,
    // "stray.json" becomes "stray".
    const CollectionImport imported = readImportText(text, "stray.json", {}, [] { return std::string("id"); });
    QCOMPARE(names(imported), (QStringList{"stray: R1, R2"}));
}

// Reads a folder and not a single file: the collection is the folder, its folders are Velmora's
// folders and the settings of both come from files inside it.
void TestCollectionImport::brunoFoldersAreKeptAsATree()
{
    const CollectionImport imported = read("bruno-shop");
    // One collection and its folders, by each one's "seq", folders among requests; the ignored folder is not read
    // (its file is not a .bru at all).
    QCOMPARE(treeNames(imported), (QStringList{"Shop: Health, Orders / List orders, Orders / Create order, "
                                               "Orders / Get order, Refund an order, Uploads / Upload receipt, "
                                               "Uploads / Put image"}));
    // Only the two top folders appear, in their order. Refund an order stands between them in the
    // tree above, which shows that requests and folders share one order.
    QCOMPARE(folderPaths(imported.collections[0]), (QStringList{"Orders", "Uploads"}));
    // collection.bru's variables are the collection's.
    QCOMPARE(imported.collections[0].settings.variables.get(), (Json{{"pageSize", "20"}}));
    // The two secrets are present with empty values, and legacyUrl is absent because it is
    // switched off. It has to turn up in notCarried below instead.
    QCOMPARE(environmentLines(imported),
             (QStringList{R"(Staging = {"baseUrl":"https:/)"
                          R"(/staging.shop.example.test","token":"","clerkPassword":""})"}));
    // A secret's value never was in the folder: the name comes along as a secret, for the user to fill in.
    QCOMPARE(imported.environments[0].secretNames, (std::vector<std::string>{"token", "clerkPassword"}));
    // The longest line repeats the full list of operators from the error text, so a new operator
    // in Velmora changes this expectation too. The assertion is listed because the file says
    // "equals" where the operator is "eq", and total is listed because its value is computed by an
    // expression and not read from a path.
    QCOMPARE(imported.notCarried,
             (std::vector<std::string>{
                 "Shop / Staging: the variable legacyUrl, switched off",
                 "Shop / Orders / List orders: a pre-request script",
                 "Shop / Orders / List orders: its tests",
                 "Shop / Orders / Create order: the request variable orderId",
                 "Shop / Orders / Create order: the assertion res.body.total equals 2, "
                 "\"equals\" is not an operator: use one of eq neq gt gte lt lte in notIn "
                 "contains notContains length matches notMatches startsWith endsWith between "
                 "isEmpty isNotEmpty isNull isUndefined isDefined isTruthy isFalsy isJson isNumber "
                 "isString isBoolean isArray",
                 "Shop / Orders / Create order: the variable total, set by the expression "
                 "res.body.lines.reduce((a, b) => a + b, 0)",
                 "Shop / Orders / Get order: its docs",
                 "Shop / Refund an order: its settings",
                 "Shop / Uploads / Upload receipt: the file field receipt (receipts/march.pdf), "
                 "kept as a text field holding its path",
                 "Shop / Uploads / Put image: AWS Signature authentication",
             }));
}

void TestCollectionImport::brunoRequestsCarryTheirParts()
{
    const CollectionImport imported = read("bruno-shop");
    QCOMPARE(find(imported, "Shop", "Health").auth.type, AuthType::None);
    // The collection's headers are its own, and go out with each request.
    QCOMPARE(find(imported, "Shop", "Health").headers, OrderedStringMap{});
    // Health holds no header of its own, as just checked, so X-Client can only have come from the
    // collection through effectiveRequest.
    QCOMPARE(sent(imported, "Shop", "Health").headers, (OrderedStringMap{{"X-Client", "velmora-fixture"}}));
    const VelmoraRequest& list = find(imported, "Shop", "List orders");
    QCOMPARE(list.url, std::string("{{baseUrl}}/orders"));
    // The values of Bruno's query block replace the query of its URL, and the switched-off trace
    // goes to the other table, as with the other formats.
    QCOMPARE(list.query, (OrderedStringMap{{"status", "open"}, {"limit", "{{pageSize}}"}}));
    QCOMPARE(list.disabledQuery, (OrderedStringMap{{"trace", "on"}}));
    // The folder's header is the folder's: the request holds only its own switched-off one.
    QCOMPARE(list.headers, OrderedStringMap{});
    QCOMPARE(imported.collections[0].folders[0].settings.headers, (OrderedStringMap{{"Accept", "application/json"}}));
    // The headers run from the outside in: the collection's X-Client first, then the Accept of the
    // folder Orders. The request adds none, since its own X-Debug is switched off.
    QCOMPARE(sent(imported, "Shop", "List orders").headers,
             (OrderedStringMap{{"X-Client", "velmora-fixture"}, {"Accept", "application/json"}}));
    QCOMPARE(list.disabledHeaders, (OrderedStringMap{{"X-Debug", "1"}}));
    // "inherit" inherits: the collection's token, resolved through the tree.
    QCOMPARE(list.auth.type, AuthType::Inherit);
    QCOMPARE(sent(imported, "Shop", "List orders").auth, (RequestAuth{.type = AuthType::Bearer, .token = "{{token}}"}));

    const VelmoraRequest& create = find(imported, "Shop", "Create order");
    QCOMPARE(create.method, "POST");
    QCOMPARE(create.body->type, RequestBodyType::Json);
    // The closing brace of the JSON is indented: only a "}" at the start of a line ends the block.
    QCOMPARE(create.body->text, std::optional<std::string>("{\n  \"sku\": \"A-1\",\n  \"quantity\": 2\n}"));
    QCOMPARE(create.auth.type, AuthType::Basic);
    QCOMPARE(create.auth.password, std::optional<std::string>("{{clerkPassword}}"));
    // Its assertions and the values it takes from the response come along as they are, a header written as
    // JavaScript reads it included; the folder's assertion is the folder's.
    QCOMPARE(create.assertions, (std::vector<ResponseAssertion>{
                                    {.target = "res.status", .op = "eq", .value = "201"},
                                    {.target = "res.body.id", .op = "isDefined"},
                                    {.target = "res.body.sku", .op = "eq", .value = "\"A-1\"", .enabled = false}}));
    // Two values are read from a path in the response and become captures. The third one in the
    // file, total, needs an expression to be run and is in notCarried instead.
    QCOMPARE(create.captures, (std::vector<ResponseCapture>{{.name = "createdId", .source = "res.body.id"},
                                                            {.name = "location", .source = "res.headers.location"}}));
    QCOMPARE(imported.collections[0].folders[0].settings.assertions,
             (std::vector<ResponseAssertion>{{.target = "res.status", .op = "lt", .value = "500"}}));
    // Bruno's path parameters are the Path table; the URL keeps its ":id".
    const VelmoraRequest& order = find(imported, "Shop", "Get order");
    QCOMPARE(order.url, std::string("{{baseUrl}}/orders/:id/lines"));
    QCOMPARE(order.pathVariables, (OrderedStringMap{{"id", "42"}}));

    const VelmoraRequest& refund = find(imported, "Shop", "Refund an order");
    QCOMPARE(refund.body->type, RequestBodyType::UrlEncoded);
    // The reason spans two lines in the Bruno file, and the line break is part of the value.
    QCOMPARE(refund.body->formData, (OrderedStringMap{{"order", "42"}, {"reason", "damaged\nbox"}}));
    QCOMPARE(refund.body->disabledFormData, (OrderedStringMap{{"notify", "yes"}}));

    const VelmoraRequest& upload = find(imported, "Shop", "Upload receipt");
    QCOMPARE(upload.body->type, RequestBodyType::FormData);
    // The path stays relative as written, since the field has become plain text. Put image below
    // is a real file body, and there the path is made absolute.
    QCOMPARE(upload.body->formData, (OrderedStringMap{{"note", "March"}, {"receipt", "receipts/march.pdf"}}));
    QCOMPARE(upload.body->disabledFormData, (OrderedStringMap{{"draft", "yes"}}));
    QCOMPARE(upload.auth.apiKeyLocation, ApiKeyLocation::Query);
    const VelmoraRequest& image = find(imported, "Shop", "Put image");
    QCOMPARE(image.method, "PUT");
    QCOMPARE(image.body->type, RequestBodyType::File);
    // Bruno reads a relative path from the collection's folder: so does the request, wherever the project is.
    QCOMPARE(image.body->filePath, std::optional<std::string>(fixture("bruno-shop") + "/images/cat.png"));
    // bodyFiles pairs the place of a request with the file its body would send, here "Shop /
    // Uploads / Put image: " and the resolved path. The check looks for this one entry and leaves
    // room for others.
    const std::vector<std::string> files = imported.bodyFiles();
    QVERIFY(std::ranges::find(files, "Shop / Uploads / Put image: " + *image.body->filePath) != files.end());
    QCOMPARE(image.auth.type, AuthType::None);
}

// Two separate cases. The inner block has its own temporary folder, which is removed at its end,
// and the fixture is read after it.
void TestCollectionImport::brunoCurrentFilesImport()
{
    {
        // A method that is no token is named, and the request sent as a GET.
        QTemporaryDir folder;
        // bruno.json is what makes a folder a collection, and its name is the "B" that begins the
        // places below.
        writeFile(folder, QStringLiteral("bruno.json"), R"({"version":"1","name":"B","type":"collection"})");
        writeFile(folder, QStringLiteral("Odd.bru"),
                  "http {\n  method: GET X\n  url: https:/"
                  "/a.test\n}\n");
        // "GET X" contains a space and so cannot be a method. The request is kept with GET, and
        // the list says so, because the user would otherwise get a different request without
        // knowing.
        const CollectionImport odd = readImportFile(folder.path().toStdString(), {}, [] { return std::string("id"); });
        QCOMPARE(find(odd, "B", "Odd").method, "GET");
        QCOMPARE(odd.notCarried,
                 std::vector<std::string>{"B / Odd: the method \"GET X\" is not an HTTP method; GET is sent"});
    }
    // Written by Bruno's own file writer: tags, descriptions, docs, saved examples and methods of its own.
    const CollectionImport imported = read("bruno-current");
    QCOMPARE(treeNames(imported), (QStringList{"Catalogue: Books / Search books, Books / Fetch cover, Ping"}));
    const VelmoraRequest& search = find(imported, "Catalogue", "Search books");
    // QUERY is not one of the common methods but is a well-formed token, so it passes unchanged,
    // as FETCH does below. Only text that is no token is replaced.
    QCOMPARE(search.method, "QUERY");
    QCOMPARE(search.url, std::string("{{baseUrl}}/books"));
    QCOMPARE(search.query, (OrderedStringMap{{"lang", "en"}}));
    // The annotation belongs to the entry under it: the headers are what they were.
    QCOMPARE(sent(imported, "Catalogue", "Search books").headers,
             (OrderedStringMap{{"X-Client", "velmora-fixture"}, {"X-Trace", "t-1"}, {"Accept", "application/json"}}));
    QCOMPARE(search.body->text, std::optional<std::string>("{\n  \"q\": \"dune\"\n}"));
    QCOMPARE(sent(imported, "Catalogue", "Search books").auth.token, std::optional<std::string>("{{token}}"));
    QCOMPARE(find(imported, "Catalogue", "Fetch cover").method, "FETCH");
    QCOMPARE(find(imported, "Catalogue", "Ping").method, "GET");
    QCOMPARE(environmentLines(imported), (QStringList{R"(Local = {"baseUrl":"http:/)"
                                                      R"(/127.0.0.1:8080","token":""})"}));
    QCOMPARE(imported.environments[0].secretNames, std::vector<std::string>{"token"});
    // Descriptions are named one by one after the entry they belong to, and saved examples by
    // their titles, so the user can find them again in the old files. The collection's lines come
    // first, then the environment's, then those of the request.
    QCOMPARE(imported.notCarried, (std::vector<std::string>{
                                      "Catalogue: the description of X-Client",
                                      "Catalogue / Local: the description of baseUrl",
                                      "Catalogue / Local: the description of token",
                                      "Catalogue / Books / Search books: its tags (smoke, books)",
                                      "Catalogue / Books / Search books: the description of lang",
                                      "Catalogue / Books / Search books: the description of X-Trace",
                                      "Catalogue / Books / Search books: its docs",
                                      "Catalogue / Books / Search books: the example \"Found\", a saved response",
                                      "Catalogue / Books / Search books: the example \"Nothing\", a saved response",
                                  }));
}

// Each row pairs the text of a block with the entries read from it, written in the short form that
// the test below builds. The form does not show whether an entry is switched on.
void TestCollectionImport::bruAnnotationsAndLists_data()
{
    QTest::addColumn<std::string>("block");
    QTest::addColumn<QStringList>("entries"); // key=value [items] (description)
    QTest::newRow("single quotes") << std::string("headers {\n  @description('Who asks')\n  X-A: 1\n  X-B: 2\n}\n")
                                   << QStringList{"X-A=1 (Who asks)", "X-B=2"};
    QTest::newRow("double quotes escape")
        << std::string("headers {\n  @description(\"it's \\\"x\\\" \\\\ y\")\n  X-A: 1\n}\n")
        << QStringList{"X-A=1 (it's \"x\" \\ y)"};
    // The lines between the triple quotes lose their common indentation of four spaces and the
    // breaks at both ends, leaving "one", a line break and "two". The ~ is taken off the name, so
    // the entry is X-A.
    QTest::newRow("a text over lines") << std::string(
                                              "headers {\n  @description('''\n    one\n    two\n  ''')\n  ~X-A: 1\n}\n")
                                       << QStringList{"X-A=1 (one\ntwo)"};
    // Annotations other than @description leave no trace: neither @number nor @secret becomes an
    // entry or a description, and n keeps its value 5.
    QTest::newRow("other annotations pass")
        << std::string("vars {\n  @number\n  @secret('x')\n  n: 5\n}\n") << QStringList{"n=5"};
    QTest::newRow("a list over lines")
        << std::string("meta {\n  name: A\n  tags: [\n    smoke\n    regression\n  ]\n  seq: 1\n}\n")
        << QStringList{"name=A", "tags= [smoke regression]", "seq=1"};
    // An empty list has no items and an empty value, so it reads back as "none=", the same as a
    // name with nothing after its colon.
    QTest::newRow("a list on its line") << std::string("meta {\n  tags: [a, b]\n  none: []\n}\n")
                                        << QStringList{"tags= [a b]", "none="};
}

void TestCollectionImport::bruAnnotationsAndLists()
{
    QFETCH(std::string, block);
    QFETCH(QStringList, entries);
    // The parser works in two stages. parseBruBlocks cuts the text into named blocks without
    // looking inside, and bruDictionary reads one of them as entries. The file name goes to both,
    // since either stage may have an error to report.
    const std::vector<importing::BruBlock> blocks = importing::parseBruBlocks(block, "a.bru");
    QStringList read;
    for (const importing::BruEntry& entry : importing::bruDictionary(blocks.at(0), "a.bru")) {
        // Builds the form used in the table. An entry with a list has an empty value, so tags with
        // two items gives "tags=" and then " [smoke regression]". The brackets are added only when
        // there are items, and the description, if there is one, comes last.
        QString line = QString::fromStdString(entry.key + "=" + entry.value);
        if (!entry.items.empty()) line += " [" + QString::fromStdString(entry.items.front());
        for (std::size_t i = 1; i < entry.items.size(); ++i) line += " " + QString::fromStdString(entry.items[i]);
        if (!entry.items.empty()) line += "]";
        if (entry.description) line += " (" + QString::fromStdString(*entry.description) + ")";
        read << line;
    }
    QCOMPARE(read, entries);
}

// Builds a collection on disk that mixes plain files with things a reader must not open or enter.
// The fixtures cannot hold these portably, so they are made here in a temporary folder.
void TestCollectionImport::brunoLinksAreNotFollowed()
{
    // A link inside the collection could lead anywhere, even back up to the collection itself.
    QTemporaryDir folder;
    writeFile(folder, QStringLiteral("collection/bruno.json"), R"({"version":"1","name":"B","type":"collection"})");
    writeFile(folder, QStringLiteral("collection/A.bru"),
              "get {\n  url: https:/"
              "/a.test\n}\n");
    writeFile(folder, QStringLiteral("elsewhere/C.bru"),
              "get {\n  url: https:/"
              "/c.test\n}\n");
    // Points out of the collection. If it were followed, C would show up as a request. The link is
    // checked as it is made, because without it the rest of the test would pass for the wrong
    // reason.
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("elsewhere")),
                        folder.filePath(QStringLiteral("collection/Linked"))));
    // Points back to the collection that contains it. A reader that entered it would find Loop
    // again inside, and again inside that, without end.
    QVERIFY(
        QFile::link(folder.filePath(QStringLiteral("collection")), folder.filePath(QStringLiteral("collection/Loop"))));
    // Neither is any other thing that is not a plain file or folder: each is named, never passed over unseen.
    writeFile(folder, QStringLiteral("collection/Orders/B.bru"),
              "get {\n  url: https:/"
              "/b.test\n}\n");
    // folder.bru is where Bruno keeps a folder's settings. As a link it is passed over, so text
    // from outside the collection is not parsed, while the folder Orders and its request B still
    // come in.
    QVERIFY(
        QFile::link(QStringLiteral("/etc/passwd"), folder.filePath(QStringLiteral("collection/Orders/folder.bru"))));
    // Opening a named pipe for reading waits until something writes to it, and nothing does here.
    // The reader has to look at the type of the entry before it opens it, or this test would hang.
    // mkfifo returns 0 when it succeeds.
    QCOMPARE(::mkfifo(folder.filePath(QStringLiteral("collection/Pipe.bru")).toLocal8Bit().constData(), 0600), 0);
    // A folder may carry the ending of a request file. It is neither parsed as a request nor taken
    // as a folder of the collection.
    QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("collection/Odd.bru"))));
    // One id for everything works because a single folder, Orders, comes in. With two, folderPath
    // could not tell them apart and treeNames would be wrong.
    const CollectionImport imported = readImportFile(folder.filePath(QStringLiteral("collection")).toStdString(), {},
                                                     [] { return std::string("id"); });
    QCOMPARE(treeNames(imported), (QStringList{"B: A, Orders / B"}));
    std::vector<std::string> notCarried = imported.notCarried;
    // Sorting makes the check independent of the order in which the reader meets the entries. The
    // expected lines must be kept in the same byte order: "Odd.bru" comes before "Orders" because
    // "d" sorts before "r".
    std::sort(notCarried.begin(), notCarried.end());
    QCOMPARE(notCarried,
             (std::vector<std::string>{"B / Linked: a link, not followed", "B / Loop: a link, not followed",
                                       "B / Odd.bru: a folder named as a request file, skipped",
                                       "B / Orders / folder.bru: a link, not followed",
                                       "B / Pipe.bru: neither a file nor a folder (a pipe or a device), skipped"}));
}

void TestCollectionImport::bruBlocksReadAsWritten()
{
    // Three blocks in the three forms a block can take here: names and values, free text, and a
    // list in square brackets. The parser must keep them apart, since a line such as "line one" is
    // fine in text and an error between names and values.
    const std::string text =
        "meta {\n  name: A: B\n  ~seq: 2\n  \"x:y\": z\n}\n\nbody:text {\n  line one\n    indented\n  }\n}\n"
        "vars:secret [\n  a, ~b,\n  c\n]\n";
    const std::vector<importing::BruBlock> blocks = importing::parseBruBlocks(text, "a.bru");
    QCOMPARE(blocks.size(), std::size_t{3});
    // A body loses the two spaces that belong to the block and nothing more: "    indented" keeps
    // two of its four. The indented brace becomes a line of the text, because the closing brace
    // has to stand at the very start of its line.
    QCOMPARE(blocks[1].lines, (std::vector<std::string>{"line one", "  indented", "}"}));
    const std::vector<importing::BruEntry> meta = importing::bruDictionary(blocks[0], "a.bru");
    QCOMPARE(meta.size(), std::size_t{3});
    QCOMPARE(meta[0].key + "=" + meta[0].value, std::string("name=A: B")); // the first colon divides
    // "~seq: 2" is still counted as an entry, with enabled = false, so the caller decides what to
    // do with it.
    QVERIFY(!meta[1].enabled);
    // The name is quoted, so the colon inside it does not divide. The quotes are removed and the
    // name is x:y.
    QCOMPARE(meta[2].key + "=" + meta[2].value, std::string("x:y=z"));
    const std::vector<importing::BruEntry> list = importing::bruList(blocks[2], "a.bru");
    // Commas and line breaks both separate the items, and the comma at the end of "a, ~b," adds no
    // empty one: a, b and c make three.
    QCOMPARE(list.size(), std::size_t{3});
    QCOMPARE(list[1].key, std::string("b"));
    QVERIFY(!list[1].enabled);
}

// A message is the file, the line and the fault, with lines counted from 1. For something left
// open, the line is where it was opened, as the end of the file would not help anyone find it.
void TestCollectionImport::malformedBruFilesAreRefusedByLine_data()
{
    QTest::addColumn<std::string>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("unclosed block") << std::string("meta {\n  name: A\n}\n\nget {\n  url: x\n")
                                    << "Bad.bru: line 5: the block \"get\" is never closed";
    // The closing brace is indented and therefore belongs to the block's content, as in a text
    // body. The block then runs to the end of the file and is reported from its first line.
    QTest::newRow("closer indented") << std::string("get {\n  url: x\n  }\n")
                                     << "Bad.bru: line 1: the block \"get\" is never closed";
    QTest::newRow("text between blocks") << std::string("get {\n  url: x\n}\nurl: y\n")
                                         << "Bad.bru: line 4: expected a block";
    QTest::newRow("a block named twice") << std::string("get {\n  url: x\n}\nheaders {\n}\nheaders {\n}\n")
                                         << "Bad.bru: line 6: the block \"headers\" appears twice";
    QTest::newRow("a line without a colon") << std::string("get {\n  url: x\n}\nheaders {\n  Accept\n}\n")
                                            << "Bad.bru: line 5: in \"headers\", expected \"name: value\"";
    QTest::newRow("an unclosed text value")
        << std::string("get {\n  url: x\n  body: formUrlEncoded\n}\nbody:form-urlencoded {\n  a: '''\n  b\n}\n")
        << "Bad.bru: line 6: the text of \"a\" is never closed";
    QTest::newRow("no method") << std::string("\nmeta {\n  name: A\n}\n")
                               << "Bad.bru: line 2: the request has no method block";
    QTest::newRow("an http block without its method")
        << std::string("http {\n  url: x\n}\n") << "Bad.bru: line 1: \"http\" names no method";
    // The first line of the older format is quoted back, so the user learns that the file is old
    // and not merely broken.
    QTest::newRow("the first format")
        << std::string("name Send\nmethod GET\nurl https:/"
                       "/a.test\n")
        << "Bad.bru: line 1: \"name Send\" is the first format of Bruno files, which is not read";
    QTest::newRow("a list left open in a block") << std::string("meta {\n  tags: [\n    a\n}\nget {\n  url: x\n}\n")
                                                 << "Bad.bru: line 2: the list \"tags\" is never closed";
    QTest::newRow("a description left open")
        << std::string("get {\n  url: x\n}\nheaders {\n  @description('''\n    a\n  X: 1\n}\n")
        << "Bad.bru: line 5: the text of \"@description\" is never closed";
    QTest::newRow("a list left open") << std::string("get {\n  url: x\n}\nvars:secret [\n  a\n")
                                      << "Bad.bru: line 4: the block \"vars:secret\" is never closed";
}

// The folder also holds a request that is in order. The import still fails as a whole: one broken
// file stops it, and the user is not left with part of a collection.
void TestCollectionImport::malformedBruFilesAreRefusedByLine()
{
    QFETCH(std::string, content);
    QFETCH(QString, message);
    QTemporaryDir folder;
    writeFile(folder, QStringLiteral("bruno.json"), R"({"version":"1","name":"B","type":"collection"})");
    writeFile(folder, QStringLiteral("Good.bru"),
              "get {\n  url: https:/"
              "/a.test\n}\n");
    writeFile(folder, QStringLiteral("Bad.bru"), content);
    // QFAIL leaves the function with a return and does not throw, so the handler cannot mistake it
    // for the expected error. Another type of exception is not caught here and fails the test,
    // which fixes FormatError as the type callers may rely on.
    try {
        readImportFile(folder.path().toStdString(), {}, [] { return std::string("id"); });
        QFAIL("the folder was read");
    } catch (const FormatError& error) {
        // The expected text is the beginning of the message, so an explanation may follow it. On a
        // mismatch the actual message is printed.
        QVERIFY2(QString::fromUtf8(error.what()).startsWith(message), error.what());
    }
}

void TestCollectionImport::openApiDocumentsAreLeftToTheirOwnImport()
{
    // Recognised in either notation and counted for the preview; the collections come from the document's own
    // import once it is linked.
    QTemporaryDir folder;
    // The second path carries a "parameters" key beside its delete. The key belongs to the path
    // and is no operation, so it must not be counted.
    const std::string yaml =
        writeFile(folder, QStringLiteral("api.yaml"),
                  "openapi: 3.0.3\ninfo:\n  title: Pets\npaths:\n  /pets:\n    get: {}\n    post: {}\n"
                  "  /pets/{id}:\n    parameters: []\n    delete: {}\n");
    CollectionImport imported = readImportFile(yaml, {}, [] { return std::string("id"); });
    QVERIFY(imported.collections.empty());
    QCOMPARE(imported.openApi.size(), std::size_t{1});
    QCOMPARE(imported.openApi[0].path, yaml);
    QCOMPARE(imported.openApi[0].fileName, std::string("api.yaml"));
    QCOMPARE(imported.openApi[0].title, std::string("Pets"));
    // get and post under /pets and delete under /pets/{id} make three.
    QCOMPARE(imported.openApi[0].operations, std::size_t{3});
    const std::string swagger = writeFile(folder, QStringLiteral("legacy.json"),
                                          R"({"swagger":"2.0","info":{"title":"Old"},"paths":{"/a":{"get":{}}}})");
    // The older "swagger" key is recognised as well as "openapi", in JSON as in YAML, and the
    // count works the same way.
    imported = readImportFile(swagger, {}, [] { return std::string("id"); });
    QCOMPARE(imported.openApi.at(0).operations, std::size_t{1});
    // Named as OpenAPI, anything else is refused as such.
    const std::string other = writeFile(folder, QStringLiteral("other.json"), R"({"info":{}})");
    // The format is stated by the caller, so recognition is skipped and the document has to prove
    // itself. With "info" alone and no version key it is refused with the error type used for the
    // other formats.
    QVERIFY_THROWS_EXCEPTION(
        FormatError, readImportFile(other, {.format = ImportFormat::OpenApi}, [] { return std::string("id"); }));
}

// A recording has no names, folders or collection of its own. Requests are named by method and
// path, such as "GET /api/items", and the collection takes the name of the file, "browser".
void TestCollectionImport::harEntriesBecomeRequests()
{
    const CollectionImport imported = read("browser.har");
    QCOMPARE(names(imported),
             (QStringList{"browser: GET /, GET /api/items, POST /api/cart, POST /login, GET /app.js"}));
    // What the browser's HTTP layer wrote itself stays behind: pseudo-headers, Host, Content-Length, Accept-Encoding.
    QCOMPARE(find(imported, "browser", "GET /").headers, (OrderedStringMap{{"accept", "text/html"}}));
    const VelmoraRequest& items = find(imported, "browser", "GET /api/items");
    QCOMPARE(items.url, std::string("https://shop.example.test/api/items"));
    // The values are decoded when they move from the URL to the table: "red shoes" holds a plain
    // space, and sending escapes it again.
    QCOMPARE(items.query, (OrderedStringMap{{"page", "2"}, {"q", "red shoes"}}));
    QCOMPARE(items.headers, (OrderedStringMap{{"Accept", "application/json"}, {"X-Requested-With", "XMLHttpRequest"}}));
    const VelmoraRequest& cart = find(imported, "browser", "POST /api/cart");
    QCOMPARE(cart.body->type, RequestBodyType::Json);
    QCOMPARE(cart.body->text, std::optional<std::string>(R"({"sku":"A-1","count":2})"));
    QCOMPARE(cart.headers, (OrderedStringMap{{"Content-Type", "application/json"}}));
    // A form comes back as fields, decoded, under the body type's own Content-Type.
    const VelmoraRequest& login = find(imported, "browser", "POST /login");
    QCOMPARE(login.body->type, RequestBodyType::UrlEncoded);
    QCOMPARE(login.body->formData, (OrderedStringMap{{"user", "ana"}, {"password", "s3cret!"}}));
    // The form's Content-Type is dropped, since a UrlEncoded body sets its own and the header
    // would stand there twice. The JSON request above keeps the one it was recorded with.
    QVERIFY(login.headers.empty());
    // One line covers the cookies of the whole recording, however many entries had them, and none
    // of their values is repeated in it.
    QCOMPARE(imported.notCarried, std::vector<std::string>{"browser: the cookies the browser sent"});
}

void TestCollectionImport::harCanKeepOnlyWhatScriptsAsked()
{
    // The full recording gives five requests. GET / and GET /app.js are the page and its script,
    // so three remain and two are reported as left out.
    const CollectionImport imported = read("browser.har", {.onlyXhr = true});
    QCOMPARE(names(imported), (QStringList{"browser: GET /api/items, POST /api/cart, POST /login"}));
    // The cookie came with the page itself, which is left out with it.
    QCOMPARE(imported.notCarried,
             std::vector<std::string>{"browser: 2 entries that were not XHR or fetch, left out as asked"});
}

// Exports what was imported and reads it again. What differs afterwards was lost or changed by the
// exporter or the reader, so the two are held to each other and not to a fixed text.
void TestCollectionImport::exportedPostmanImportsAsTheSameRequests()
{
    // Postman -> Velmora -> Postman -> Velmora: the same tree, settings, requests and environments, ids aside.
    CollectionImport first = read("shop.postman_collection.json");
    // The three reads each count their ids from "id1", so ids repeat across the joined import.
    // That does no harm here because objects are matched by name, path or position within one
    // collection.
    first.append(read("legacy.postman_collection.json"));
    first.append(read("staging.postman_environment.json"));
    ProjectWorkspace workspace{.rootPath = "/nowhere"};
    // One counter serves the collection ids below and the ids of importAgain. The two collections
    // become c1 and c2, so the objects read back start at again3 and share no id with the first
    // import.
    int next = 0;
    // The loop takes the collections by reference because the row added below has to be part of
    // `first` too. The later comparison is against `first`, so a row put only into the workspace
    // would look like a difference. Index 1 is Login, the request whose repeated "next" stays in
    // the URL.
    for (ImportedCollection& collection : first.collections) {
        // A request whose query stays written in its URL, with a switched-off row besides, comes back whole too.
        if (collection.name == "Legacy") collection.requests[1].disabledQuery = {{"debug", "1"}};
        workspace.collections.push_back(RequestCollection{.id = "c" + std::to_string(++next),
                                                          .name = collection.name,
                                                          .requests = SharedList<VelmoraRequest>(collection.requests),
                                                          .folders = collection.folders,
                                                          .settings = collection.settings});
    }
    // The id is the name as a slug, "staging", and has to equal the key used for the secret names
    // below. If the two differed, token would not count as a secret.
    for (const ImportedEnvironment& environment : first.environments)
        workspace.environments.push_back(EnvironmentFile{
            .id = slugify(environment.name), .name = environment.name, .variables = environment.variables});
    // Secrets are kept in the project's settings by the id of the environment and not in the
    // environment itself. The exporter has to bring the two together to leave the value out.
    workspace.settings.secretVariables["staging"] = {"token"};

    // Reads each exported text straight back without a file on disk and joins the results. File
    // names are collected only if the caller passes a list; the second use, with one collection,
    // does without.
    const auto importAgain = [&](const std::vector<ExportedFile>& exported, QStringList* files = nullptr) {
        CollectionImport again;
        for (const ExportedFile& file : exported) {
            if (files) *files << QString::fromStdString(file.fileName);
            again.append(
                readPostman(parseJson(file.text), file.fileName, [&] { return "again" + std::to_string(++next); }));
        }
        return again;
    };
    QStringList files;
    const CollectionImport second = importAgain(exportPostman(workspace), &files);
    // Collections come first, in the order of the workspace, then the environments. The endings
    // are the ones Postman uses itself.
    QCOMPARE(files, (QStringList{"shop.postman_collection.json", "legacy.postman_collection.json",
                                 "staging.postman_environment.json"}));
    // Must come before the loop, which addresses both sides by the same index: with fewer
    // collections in `second` the failure is reported here and the loop is not entered.
    QCOMPARE(second.collections.size(), first.collections.size());
    for (std::size_t c = 0; c < first.collections.size(); ++c) {
        const ImportedCollection& before = first.collections[c];
        const ImportedCollection& after = second.collections[c];
        QCOMPARE(after.name, before.name);
        // The folders by their paths, with their settings; the collection's settings.
        QCOMPARE(folderPaths(after), folderPaths(before));
        // The index is valid on both sides because the paths have just been found equal, which
        // also settles the number of folders.
        for (std::size_t f = 0; f < before.folders.size(); ++f)
            QCOMPARE(after.folders[f].settings, before.folders[f].settings);
        QCOMPARE(after.settings, before.settings);
        // Each request in its folder, as it is stored and as it goes out. The list is in the tree's order now:
        // requests are found by name.
        QCOMPARE(after.requests.size(), before.requests.size());
        for (const VelmoraRequest& request : before.requests) {
            const VelmoraRequest& again = find(second, after.name, request.name);
            // Two imports give the same request different ids, and its folder too. The comparison
            // leaves the folder to the paths below, and on a failure the message carries the
            // request as it was read back.
            QVERIFY2(request.comparableJson() == again.comparableJson(),
                     (request.name + ": " + again.toJson().dump()).c_str());
            // Equal requests are not enough: they mostly hold Inherit, so what goes out depends on
            // the levels above. Resolving both sides shows that the tree hands down the same
            // credentials after the round trip.
            QCOMPARE(sent(second, after.name, request.name).auth, sent(first, before.name, request.name).auth);
            // Turns a folder id into a path, which can be compared between imports where the id
            // cannot. A request at the top of the collection gives an empty text, so a request
            // that moved into or out of a folder shows as a difference.
            const auto pathOf = [](const CollectionImport& imported, const std::string& collection,
                                   const VelmoraRequest& r) {
                for (const ImportedCollection& each : imported.collections)
                    if (each.name == collection && r.folderId)
                        return folderPath(RequestCollection{.folders = each.folders}, *r.folderId);
                return std::string();
            };
            QCOMPARE(pathOf(second, after.name, again), pathOf(first, before.name, request));
        }
    }
    // The secret's name goes along, its value does not.
    QCOMPARE(second.environments[0].variables.get().value("token", std::string("absent")), std::string());
    QCOMPARE(second.environments[0].secretNames, std::vector<std::string>{"token"});
    // One collection alone: its tree, without environments.
    const std::vector<ExportedFile> one = exportPostman(workspace, "c1");
    // c1 is Shop, the first collection put into the workspace. One file means that neither the
    // other collection nor the environment came along.
    QCOMPARE(one.size(), std::size_t{1});
    QCOMPARE(folderPaths(importAgain(one).collections[0]), (QStringList{"Orders", "Orders / Refunds"}));
}

// The entry's URL and its request's URL differ on purpose: history records the address with the
// placeholders filled in, while the request keeps {{baseUrl}} and ":id". The names read back come
// from the path, so they show which of the two was exported.
void TestCollectionImport::historyExportsAsAHarThatImportsBack()
{
    const CollectionImport shop = read("shop.postman_collection.json");
    ProjectWorkspace workspace{.rootPath = "/nowhere"};
    const VelmoraRequest& create = find(shop, "Shop", "Create order");
    const VelmoraRequest& refund = find(shop, "Shop", "Refund an order");
    workspace.history.push_back(RequestHistoryEntry{.id = "h1",
                                                    .method = "POST",
                                                    .url = "https://shop.example.test/orders",
                                                    .timestamp = "2026-12-16T10:00:00.000Z",
                                                    .durationMs = 42,
                                                    .statusCode = 201,
                                                    .request = create});
    // No status code is set, which stands for a request that got no answer.
    workspace.history.push_back(RequestHistoryEntry{.id = "h2",
                                                    .method = "POST",
                                                    .url = "https://shop.example.test/orders/7/refunds",
                                                    .timestamp = "2026-12-16T09:00:00.000Z",
                                                    .durationMs = 7,
                                                    .request = refund});
    const ExportedFile har = exportHistoryHar(workspace);
    QCOMPARE(har.fileName, std::string("history.har"));
    const Json document = parseJson(har.text);
    QCOMPARE(document["log"]["version"], Json("1.2"));
    QCOMPARE(document["log"]["entries"][0]["response"]["status"], Json(201));
    // A HAR entry needs a number for its status even when nothing was received, so an absent code
    // is written as 0.
    QCOMPARE(document["log"]["entries"][1]["response"]["status"], Json(0)); // no answer came
    int next = 0;
    const CollectionImport back =
        readHar(document, har.fileName, "history", false, [&] { return "h" + std::to_string(++next); });
    // "/orders/7/refunds" comes from the history entry. Had the request's own URL been written,
    // the path would still hold ":id".
    QCOMPARE(names(back), (QStringList{"history: POST /orders, POST /orders/7/refunds"}));
    QCOMPARE(back.collections[0].requests[0].body->text, create.body->text);
    QCOMPARE(back.collections[0].requests[0].headers, create.headers);
    QCOMPARE(back.collections[0].requests[1].body->type, RequestBodyType::UrlEncoded);
    // The form returns as separate fields and not as one line of encoded text, so the request can
    // be edited as before.
    QCOMPARE(back.collections[0].requests[1].body->formData, refund.body->formData);
}

void TestCollectionImport::oddlyTypedFlagsAndTextsReadAsAbsent()
{
    // A switch or a label of another type than the format's is passed over, never a failure of another kind.
    const Json collection = parseJson(R"({"info":{"name":"A","schema":7},"item":[{"name":"R","request":{
        "header":[{"key":"X","value":"1","disabled":"yes"}],
        "url":{"raw":"h/x?a=1","query":[{"key":"a","value":"1","disabled":1}]},
        "body":{"mode":"formdata","disabled":"no","formdata":[{"key":"f","value":"v","type":5,"disabled":[]}]}}}]})");
    // "yes", 1, [] and "no" are not booleans, so they count as no switch at all and the entries
    // stay on. The schema 7 and the field type 5 are passed over in the same way, the latter
    // leaving a plain text field.
    const CollectionImport imported = readPostman(collection, "odd.json", [] { return std::string("id"); });
    const VelmoraRequest& request = imported.collections.at(0).requests.at(0);
    QCOMPARE(request.headers, (OrderedStringMap{{"X", "1"}}));
    QCOMPARE(request.query, (OrderedStringMap{{"a", "1"}}));
    QCOMPARE(request.body->formData, (OrderedStringMap{{"f", "v"}}));
    const Json har = parseJson(R"({"log":{"entries":[{"_resourceType":3,"request":{"method":"GET","url":"h/y",
        "headers":[{"name":"A","value":9}],"postData":{"mimeType":[],"params":{}}}}]}})");
    const CollectionImport recorded = readHar(har, "odd.har", "odd", true, [] { return std::string("id"); });
    // The entry stays in although its resource type is a number. Its header keeps the name and
    // gets an empty value: the 9 is not text, and it is not converted into "9" either.
    QCOMPARE(recorded.collections.at(0).requests.at(0).headers, (OrderedStringMap{{"A", ""}}));
}

// The rows run from text that is no known format to faults deep inside one. An expected text is
// the start of the message: the file, then the place as far as it is known, then the fault.
void TestCollectionImport::malformedFilesAreRefusedByNameAndPlace_data()
{
    QTest::addColumn<std::string>("content");
    QTest::addColumn<QString>("message"); // the start of the error
    // Split where moc would take "//" for a comment.
    const std::string head = std::string(R"({"info":{"name":"A","schema":"https:/)") +
                             R"(/schema.getpostman.com/json/collection/v2.1.0/collection.json"},)";
    QTest::newRow("not JSON") << std::string("hello there") << "bad.json: not a format Velmora can import";
    // Only the file name is fixed here, because the words after it come from the JSON parser.
    QTest::newRow("broken JSON") << std::string("{\"info\": ") << "bad.json: ";
    QTest::newRow("JSON of another kind")
        << std::string(R"({"kind":"other"})") << "bad.json: not a format Velmora can import";
    // The byte 0xff cannot occur in UTF-8. The encoding is checked before the content, so the
    // message speaks of the text and not of a resource.
    QTest::newRow("not UTF-8") << std::string("{\"_type\":\"export\",\"resources\":[{\"_id\":\"\xff\"}]}")
                               << "bad.json: not UTF-8 text";
    QTest::newRow("YAML of another kind")
        << std::string("kind: other\n") << "bad.json: not a format Velmora can import";
    QTest::newRow("Insomnia resources not a list")
        << std::string(R"({"_type":"export","__export_format":4,"resources":{}})")
        << "bad.json: the export: \"resources\" is not a list";
    QTest::newRow("Insomnia of another format")
        << std::string(R"({"_type":"export","__export_format":3,"resources":[]})")
        << "bad.json: an Insomnia export of format 3; Velmora reads format 4";
    // This export states no format number and is read on all the same, up to the fault in its
    // first resource. Only a number other than 4, as in the row above, is refused. Resources are
    // counted from 1.
    QTest::newRow("an Insomnia resource without an id")
        << std::string(R"({"_type":"export","resources":[{"_type":"request"}]})")
        << "bad.json: resource 1: has no \"_id\"";
    QTest::newRow("an Insomnia id given twice")
        << std::string(R"({"_type":"export","resources":[{"_id":"a"},{"_id":"a"}]})")
        << "bad.json: resource 2: repeats the id a";
    // The place is made of the names W and R and not of the ids w and r, since names are what the
    // user sees in the other program.
    QTest::newRow("Insomnia headers not a list")
        << std::string(R"({"_type":"export","resources":[{"_id":"w","_type":"workspace","name":"W"},)"
                       R"({"_id":"r","parentId":"w","_type":"request","name":"R","headers":{}}]})")
        << "bad.json: W / R: \"headers\" is not a list";
    QTest::newRow("items not a list") << head + R"("item":{}})"
                                      << "bad.json: the collection: \"item\" is not a list";
    // The item has no name yet because it is not even an object, so it is given by its number,
    // counted from 1. From the next level on, as in "A / F", names are used.
    QTest::newRow("an item not an object") << head + R"("item":[1]})"
                                           << "bad.json: A, item 1: is not an object";
    QTest::newRow("a folder's items not a list") << head + R"("item":[{"name":"F","item":"x"}]})"
                                                 << "bad.json: A / F: \"item\" is not a list";
    QTest::newRow("neither request nor items") << head + R"("item":[{"name":"R"}]})"
                                               << "bad.json: A / R: has neither \"request\" nor \"item\"";
    QTest::newRow("method of the wrong type") << head + R"("item":[{"name":"R","request":{"method":{}}}]})"
                                              << "bad.json: A / R: \"method\" is not a text";
    QTest::newRow("a header not an object") << head + R"("item":[{"name":"R","request":{"header":[1]}}]})"
                                            << "bad.json: A / R: a header is not an object";
    // A file counts as an environment only if its values are a list. This one is therefore not
    // recognised, and the message is about the format and not about a field.
    QTest::newRow("environment values not a list")
        << std::string(R"({"name":"E","values":{}})") << "bad.json: not a format Velmora can import";
    // A hundred thousand open brackets would take the stack if they were handled by recursion
    // without a limit. The input must end in an ordinary FormatError.
    QTest::newRow("deep nesting") << std::string(100'000, '[') << "bad.json: ";
    QTest::newRow("a HAR entry without its request")
        << std::string(R"({"log":{"entries":[{"time":1}]}})") << "bad.json: entry 1: has no \"request\" object";
    QTest::newRow("a HAR entry's URL of the wrong type")
        << std::string(R"({"log":{"entries":[{"request":{"method":"GET","url":7}}]}})")
        << "bad.json: entry 1: \"url\" is not a text";
    // Joins one entry more than the limit: i runs from 0 to kMaxHarEntries inclusive, which makes
    // 20001 for a limit of 20000, with a comma before each one but the first. The entries are
    // empty objects without a request, so the message about their number shows that they are
    // counted before they are read.
    std::string many = R"({"log":{"entries":[)";
    for (std::size_t i = 0; i <= kMaxHarEntries; ++i) many += std::string(i ? "," : "") + "{}";
    QTest::newRow("a HAR of too many entries")
        << many + "]}}"
        << "bad.json: 20001 entries, more than the 20000 a recording may bring in";
}

void TestCollectionImport::malformedFilesAreRefusedByNameAndPlace()
{
    QFETCH(std::string, content);
    QFETCH(QString, message);
    QTemporaryDir folder;
    try {
        // The name ends in .json for each row, also for those with YAML or a recording inside. The
        // format is recognised by what the file contains.
        readImportFile(writeFile(folder, QStringLiteral("bad.json"), content), {}, [] { return std::string("id"); });
        QFAIL("the file was read");
    } catch (const FormatError& error) {
        QVERIFY2(QString::fromUtf8(error.what()).startsWith(message), error.what());
    }
}

void TestCollectionImport::valuesComeAsTheyWereWritten()
{
    const auto newId = [] { return std::string("id"); };
    // Postman writes a query as the URL does, escapes included: it goes out as it came.
    const Json postman{
        {"info", {{"name", "P"}, {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}}},
        {"item",
         Json::array({Json{{"name", "R"},
                           {"request",
                            {{"method", "GET"},
                             {"url",
                              {{"raw", "https://a.test/s?x=a%26b&q=caf%C3%A9+au+lait"},
                               {"host", {"a", "test"}},
                               {"path", {"s"}},
                               {"query", Json::array({Json{{"key", "x"}, {"value", "a%26b"}},
                                                      Json{{"key", "q"}, {"value", "caf%C3%A9+au+lait"}}})}}}}}}})}};
    // The document goes through its text form, so recognition and parsing are exercised as for a
    // file. The request is copied out, because the import it belongs to ends with this statement.
    const VelmoraRequest fromPostman =
        readImportText(postman.dump(), "p.json", {}, newId).collections.at(0).requests.at(0);
    // In the table the values are decoded: %26 is an ampersand within x, %C3%A9 is é, and + is a
    // space.
    QCOMPARE(fromPostman.query, (OrderedStringMap{{"x", "a&b"}, {"q", "café au lait"}}));
    // Writing the URL escapes again what would change its meaning. The ampersand becomes %26, so x
    // stays one parameter; the spaces become %20 where the file had +, which a query reads the
    // same way.
    QCOMPARE(query::urlText(fromPostman), std::string("https://a.test/s?x=a%26b&q=café%20au%20lait"));
    // A HAR entry whose URL lost its query still lists it.
    const Json har{
        {"log",
         {{"entries",
           Json::array({Json{{"request",
                              {{"method", "GET"},
                               {"url", "https://a.test/s"},
                               {"queryString", Json::array({Json{{"name", "page"}, {"value", "2"}}})}}}}})}}}};
    QCOMPARE(readImportText(har.dump(), "r.har", {}, newId).collections.at(0).requests.at(0).query,
             (OrderedStringMap{{"page", "2"}}));
    // A Postman environment without a name is named after its file.
    const Json environment{{"_postman_variable_scope", "environment"},
                           {"values", Json::array({Json{{"key", "a"}, {"value", "1"}}})}};
    // The whole ending .postman_environment.json is taken off, not just .json, which would leave
    // "staging.postman_environment".
    QCOMPARE(readImportText(environment.dump(), "staging.postman_environment.json", {}, newId).environments.at(0).name,
             std::string("staging"));
    // A globals file is the user's globals, not an environment of the project: its switched-off values are said.
    const Json globals{{"name", "My Workspace Globals"},
                       {"_postman_variable_scope", "globals"},
                       {"values", Json::array({Json{{"key", "region"}, {"value", "eu"}, {"enabled", true}},
                                               Json{{"key", "retries"}, {"value", 3}},
                                               Json{{"key", "old"}, {"value", "x"}, {"enabled", false}}})}};
    const CollectionImport fromGlobals = readImportText(globals.dump(), "g.json", {}, newId);
    QVERIFY(fromGlobals.environments.empty());
    // retries has no "enabled" key and counts as switched on; only an explicit false switches a
    // value off. The number stays a number.
    QCOMPARE(fromGlobals.globals.get(), (Json{{"region", "eu"}, {"retries", 3}}));
    // The place is "Globals" and not the name in the file, since the values do not go into an
    // environment of that name.
    QCOMPARE(fromGlobals.notCarried, std::vector<std::string>{"Globals: the variable old, switched off"});
    // The scope marks the file as globals. Without a name it is still recognised and gives the
    // same values.
    Json unnamed = globals;
    unnamed.erase("name");
    QCOMPARE(readImportText(unnamed.dump(), "g.json", {}, newId).globals.get(), fromGlobals.globals.get());
}

// The rows have no query or fragment of their own, because the test adds one. The variables column
// lists the names without their colon.
void TestCollectionImport::exportedUrlsReadAsPostmanReadsThem_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("variables"); // the ":name" segments
    // There is no scheme to split off, so the placeholder is the host and no protocol may be
    // invented for it.
    QTest::newRow("placeholder host") << "{{baseUrl}}/items/1" << QStringList{};
    QTest::newRow("scheme, port, path variable") << "https://api.example.test:8443/v1/items/:id" << QStringList{"id"};
    // The dots of the address divide it like a host name. The trailing slash has to survive as one
    // empty path segment, or the URL would come back without it.
    QTest::newRow("loopback with a trailing slash") << "http://127.0.0.1:8080/" << QStringList{};
    QTest::newRow("placeholders everywhere") << "{{scheme}}://{{host}}:{{port}}/x/{{path}}" << QStringList{};
    QTest::newRow("no path") << "https://a.test" << QStringList{};
}

void TestCollectionImport::exportedUrlsReadAsPostmanReadsThem()
{
    QFETCH(QString, url);
    QFETCH(QStringList, variables);
    // The query and the fragment are added so that the splitting has to keep both out of the path.
    // The rebuilt URL is compared with the row's text, which has neither.
    const Json parts = postmanUrl(url.toStdString() + "?a=1#top");
    // As the postman-collection library's Url writes itself: protocol://host.joined.by.dots:port/path/joined
    std::string rebuilt = parts.contains("protocol") ? parts["protocol"].get<std::string>() + "://" : std::string();
    std::string host;
    // ["api", "example", "test"] becomes api.example.test. The dot goes in front of each part
    // except the first, which is the one met while the host is still empty.
    for (const Json& part : parts["host"]) host += (host.empty() ? "" : ".") + part.get<std::string>();
    rebuilt += host;
    if (parts.contains("port")) rebuilt += ":" + parts["port"].get<std::string>();
    std::string path;
    // The slash stands before each segment, so [""] gives "/" and an empty list gives nothing.
    // That keeps a URL with a trailing slash apart from one without a path.
    for (const Json& segment : parts["path"]) path += "/" + segment.get<std::string>();
    rebuilt += path;
    QCOMPARE(QString::fromStdString(rebuilt), url);
    QStringList named;
    // The list of variables may be missing when the path has none; an empty array then takes its
    // place and the loop does not run.
    for (const Json& variable : parts.value("variable", Json::array()))
        named << QString::fromStdString(variable["key"].get<std::string>());
    QCOMPARE(named, variables);
    // The query goes as the URL writes it: an exported "a&b" is sent as a%26b, not as two parameters.
    VelmoraRequest request{
        .id = "r", .name = "R", .url = "https://a.test/s", .query = {{"x", "a&b"}, {"q", "red shoes"}}};
    // A workspace made on the spot, with one collection holding one request, is enough to see the
    // query as the exporter writes it.
    const std::vector<ExportedFile> files = exportPostman(ProjectWorkspace{
        .collections = {RequestCollection{.id = "c", .name = "C", .fileName = "c.json", .requests = {request}}}});
    const Json exported = parseJson(files.at(0).text);
    // The key and the value are separate in the export, but Postman puts them into the URL as they
    // are. An unescaped "a&b" would then be read as x=a and a second parameter b.
    QCOMPARE(exported["item"][0]["request"]["url"]["query"][0]["value"].get<std::string>(), std::string("a%26b"));
    QCOMPARE(exported["item"][0]["request"]["url"]["query"][1]["value"].get<std::string>(),
             std::string("red+shoes")); // as sending writes it
}

// The limit applies to a single text inside the document. The same rule is tried on a body and on
// a name, and in two formats, so it does not hang on one reader.
void TestCollectionImport::hugeTextsAreRefusedByPlace()
{
    const std::string huge(17 * 1024 * 1024, 'x');
    const Json postman{
        {"info", {{"name", "P"}, {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}}},
        {"item",
         Json::array(
             {Json{{"name", "R"},
                   {"request",
                    {{"method", "POST"}, {"url", "https://a.test/"}, {"body", {{"mode", "raw"}, {"raw", huge}}}}}}})}};
    // The place is a JSON pointer, with list positions counted from 0, unlike the numbered items
    // in the other messages. The whole message is compared here, so its wording and both sizes are
    // fixed.
    QCOMPARE(
        velmora::test::failureOf(
            [&] { readImportText(postman.dump(), "p.json", {}, [] { return std::string("id"); }); }),
        QStringLiteral(
            "p.json: /item/0/request/body/raw: a text of 17 MB, more than the 16 MB a value of a collection may hold"));
    const Json insomnia{{"_type", "export"},
                        {"__export_format", 4},
                        {"resources", Json::array({Json{{"_id", "w"}, {"_type", "workspace"}, {"name", huge}}})}};
    QCOMPARE(velmora::test::failureOf(
                 [&] { readImportText(insomnia.dump(), "i.json", {}, [] { return std::string("id"); }); }),
             QStringLiteral(
                 "i.json: /resources/0/name: a text of 17 MB, more than the 16 MB a value of a collection may hold"));
    // Just under the limit comes in.
    Json fits = postman;
    // 16 * 1024 * 1024 is 16,777,216 bytes, the limit itself. Only more than that is refused, so a
    // check with "at least" in place of "more than" would fail here.
    fits["item"][0]["request"]["body"]["raw"] = std::string(16 * 1024 * 1024, 'x');
    QCOMPARE(readImportText(fits.dump(), "p.json", {}, [] { return std::string("id"); }).requestCount(),
             std::size_t(1));
}

// The body's text is the same JSON in each row. What changes is the type the file states for it,
// and the rows show when that type decides and when the text or the language does.
void TestCollectionImport::bodiesUnderAnotherTypeStayText_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("contentType"); // empty: none given
    QTest::addColumn<RequestBodyType>("type");
    QTest::newRow("postman, no type") << "postman"
                                      << "" << RequestBodyType::Json;
    // A type ending in +json is JSON as well, although its name is not application/json.
    QTest::newRow("postman, a JSON type") << "postman"
                                          << "application/vnd.api+json" << RequestBodyType::Json;
    // The Postman file also says that the language is json, but the Content-Type header is what
    // the server gets to see, so it wins. As a Json body the request would be at odds with its own
    // header.
    QTest::newRow("postman, a beacon's text type") << "postman"
                                                   << "text/plain;charset=UTF-8" << RequestBodyType::RawText;
    QTest::newRow("har, a JSON type") << "har"
                                      << "application/json" << RequestBodyType::Json;
    // The content looks like JSON, but the stated type is neither JSON nor a +json one, so the
    // text is left as raw text under its own type.
    QTest::newRow("har, a report type") << "har"
                                        << "application/csp-report" << RequestBodyType::RawText;
    QTest::newRow("har, no type") << "har"
                                  << "" << RequestBodyType::Json;
}

void TestCollectionImport::bodiesUnderAnotherTypeStayText()
{
    QFETCH(QString, format);
    QFETCH(QString, contentType);
    QFETCH(RequestBodyType, type);
    const std::string text = R"({"a": [1, 2]})";
    Json document;
    if (format == "postman") {
        // The language is set to json for each Postman row. With no header in the request, that is
        // what makes the body Json.
        Json request{{"method", "POST"},
                     {"url", "https://a.test/"},
                     {"header", Json::array()},
                     {"body", {{"mode", "raw"}, {"raw", text}, {"options", {{"raw", {{"language", "json"}}}}}}}};
        // The header is left out for an empty type, so that "none given" means no header at all.
        // An empty header would be a different case.
        if (!contentType.isEmpty())
            request["header"].push_back({{"key", "Content-Type"}, {"value", contentType.toStdString()}});
        document = {
            {"info",
             {{"name", "P"}, {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}}},
            {"item", Json::array({Json{{"name", "R"}, {"request", request}}})}};
    } else {
        // A recording has its type in postData, so it is written in any case and is an empty text
        // where the row gives none.
        document = {
            {"log",
             {{"entries",
               Json::array({Json{{"request",
                                  {{"method", "POST"},
                                   {"url", "https://a.test/"},
                                   {"postData", {{"mimeType", contentType.toStdString()}, {"text", text}}}}}}})}}}};
    }
    // The names differ in their ending so that each document looks like a file of its own kind.
    // The id may be the same throughout, as there is one request and no folder.
    const CollectionImport imported =
        readImportText(document.dump(), format == "har" ? "r.har" : "p.json", {}, [] { return std::string("id"); });
    const VelmoraRequest& request = imported.collections.at(0).requests.at(0);
    QCOMPARE(request.body->type, type);
    QCOMPARE(request.body->text, std::optional<std::string>(text)); // as written, whatever its type
}

void TestCollectionImport::deepFoldersStopAtAStatedDepth_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("depth"); // folders inside folders
    QTest::addColumn<bool>("refused");
    for (const QString format : {"insomnia", "postman", "bruno"}) {
        // 32 and 33 stand on both sides of the limit, for each of the three formats: the first
        // must come in, the second must not. A limit applied with an off-by-one in one of the
        // readers would fail one of these rows.
        QTest::addRow("%s, 32 levels", qPrintable(format)) << format << 32 << false;
        QTest::addRow("%s, 33 levels", qPrintable(format)) << format << 33 << true;
    }
    // About 800 KB of text: it took the stack when each group was read inside its parent's reading.
    QTest::addRow("insomnia, a chain of 10,000 groups") << QStringLiteral("insomnia") << 10'000 << true;
}

// Builds the same shape in three ways: a chain of folders `depth` long with one request at the
// bottom. The way of building follows the format, and the check at the end is shared.
void TestCollectionImport::deepFoldersStopAtAStatedDepth()
{
    QFETCH(QString, format);
    QFETCH(int, depth);
    QFETCH(bool, refused);
    QTemporaryDir folder;
    std::string path;
    if (format == "insomnia") {
        Json resources = Json::array({Json{{"_id", "wrk"}, {"_type", "workspace"}, {"name", "W"}}});
        std::string parent = "wrk";
        // Insomnia's file is a flat list in which a group names its parent. g0 hangs on the
        // workspace, g1 on g0 and so on, so the JSON itself stays shallow however deep the folders
        // go, and a limit on the nesting of the JSON would not catch it.
        for (int i = 0; i < depth; ++i) {
            const std::string id = "g" + std::to_string(i);
            resources.push_back(
                Json{{"_id", id}, {"_type", "request_group"}, {"name", "G" + std::to_string(i)}, {"parentId", parent}});
            parent = id;
        }
        resources.push_back(Json{{"_id", "r"},
                                 {"_type", "request"},
                                 {"name", "Deepest"},
                                 {"parentId", parent},
                                 {"method", "GET"},
                                 {"url", "https://a.test/"}});
        path = writeFile(folder, QStringLiteral("deep.json"),
                         Json{{"_type", "export"}, {"__export_format", 4}, {"resources", resources}}.dump());
    } else if (format == "postman") {
        Json item{{"name", "Deepest"}, {"request", {{"method", "GET"}, {"url", "https://a.test/"}}}};
        // Postman nests the items themselves, so the tree is built from the inside out: the
        // request is wrapped in the last folder first and F0 is the outermost.
        for (int i = depth - 1; i >= 0; --i)
            item = Json{{"name", "F" + std::to_string(i)}, {"item", Json::array({item})}};
        path = writeFile(
            folder, QStringLiteral("deep.json"),
            Json{{"info",
                  {{"name", "P"}, {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}}},
                 {"item", Json::array({item})}}
                .dump());
    } else {
        QString inner = QStringLiteral("collection");
        writeFile(folder, inner + "/bruno.json", R"({"version":"1","name":"B","type":"collection"})");
        // The path grows to F0/F1/F2 and so on, and writing the request below it makes the folders
        // in one go. bruno.json is written before that, while `inner` still names the top.
        for (int i = 0; i < depth; ++i) inner += "/F" + QString::number(i);
        writeFile(folder, inner + "/Deepest.bru",
                  "get {\n  url: https:/"
                  "/a.test\n}\n");
        path = folder.filePath(QStringLiteral("collection")).toStdString();
    }
    const QString failure =
        velmora::test::failureOf([&] { readImportFile(path, {}, [] { return std::string("id"); }); });
    // failureOf gives this fixed text when nothing was thrown, so a depth within the limit is
    // checked by comparing with it.
    if (!refused) {
        QCOMPARE(failure, QStringLiteral("(no failure)"));
        return;
    }
    QVERIFY2(failure.contains("folders nest deeper than 32 levels"), qPrintable(failure));
    // At about eight characters for a level, a place spelled out for the chain of 10,000 groups
    // would run to some 80,000 characters. 400 leaves room for a shortened place and the reason.
    QVERIFY2(failure.size() < 400, qPrintable(failure)); // the place is named, not spelled out level by level
}

void TestCollectionImport::inheritedSettingsAreCopiedWithinABudget_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("requests"); // under one folder whose setting is a 100 KB value
    QTest::addColumn<bool>("refused");
    for (const QString format : {"postman", "insomnia", "insomnia environments", "bruno"}) {
        // 20 requests with a value of 100 KB come to about 2 MB if it is copied into each, which
        // is accepted even where copying takes place.
        QTest::addRow("%s, a few requests", qPrintable(format)) << format << 20 << false;
        // About 1 MB of file that would come to 1 GB once copied. Postman's and Bruno's folders and Insomnia's groups
        // are kept, so nothing is; Insomnia's base environment still is, into each of its sub-environments.
        QTest::addRow("%s, 10,000 requests", qPrintable(format))
            << format << 10'000 << (format == "insomnia environments");
    }
}

// Gives one large value to a level that many objects inherit from, and checks whether reading the
// file stays within bounds. The value and the objects under it are set up as each format writes
// them.
void TestCollectionImport::inheritedSettingsAreCopiedWithinABudget()
{
    QFETCH(QString, format);
    QFETCH(int, requests);
    QFETCH(bool, refused);
    QTemporaryDir folder;
    // 102,400 characters. A value of this size is far below the limit for one text, so what is
    // tried here is the repetition and not the length.
    const std::string token(100 * 1024, 't');
    std::string path;
    if (format == "postman") {
        Json items = Json::array();
        for (int i = 0; i < requests; ++i)
            items.push_back(
                Json{{"name", "r" + std::to_string(i)}, {"request", {{"method", "GET"}, {"url", "https://a.test/"}}}});
        // The token is on F while the requests are one folder further down, in Inner, which has no
        // authentication of its own. The setting therefore has to pass through a level, which
        // copying would do for each request.
        const Json folderItem{
            {"name", "F"},
            {"auth", {{"type", "bearer"}, {"bearer", Json::array({Json{{"key", "token"}, {"value", token}}})}}},
            {"item", Json::array({Json{{"name", "Inner"}, {"item", items}}})}};
        path = writeFile(
            folder, QStringLiteral("c.json"),
            Json{{"info",
                  {{"name", "P"}, {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}}},
                 {"item", Json::array({folderItem})}}
                .dump());
    } else if (format.startsWith("insomnia")) {
        const bool environments = format == "insomnia environments";
        Json resources = Json::array({Json{{"_id", "wrk"}, {"_type", "workspace"}, {"name", "W"}}});
        if (environments) {
            resources.push_back(
                Json{{"_id", "base"}, {"_type", "environment"}, {"parentId", "wrk"}, {"data", {{"token", token}}}});
            // The sub-environments are empty, so the file grows by a few bytes for each of them.
            // What they come to after the import is almost entirely the token taken over from the
            // base.
            for (int i = 0; i < requests; ++i)
                resources.push_back(Json{{"_id", "e" + std::to_string(i)},
                                         {"_type", "environment"},
                                         {"parentId", "base"},
                                         {"name", "E"},
                                         {"data", Json::object()}});
        } else {
            // The group holds the token and the requests name the group as their parent. As the
            // group becomes a folder with settings, the token is stored once.
            resources.push_back(Json{{"_id", "g"},
                                     {"_type", "request_group"},
                                     {"parentId", "wrk"},
                                     {"name", "G"},
                                     {"authentication", {{"type", "bearer"}, {"token", token}}}});
            for (int i = 0; i < requests; ++i)
                resources.push_back(Json{{"_id", "r" + std::to_string(i)},
                                         {"_type", "request"},
                                         {"parentId", "g"},
                                         {"name", "R"},
                                         {"method", "GET"},
                                         {"url", "https://a.test/"}});
        }
        path = writeFile(folder, QStringLiteral("i.json"),
                         Json{{"_type", "export"}, {"__export_format", 4}, {"resources", resources}}.dump());
    } else {
        writeFile(folder, QStringLiteral("b/bruno.json"), R"({"version":"1","name":"B","type":"collection"})");
        // In Bruno's case the large value is a header of the collection, inherited by the requests
        // beside it.
        writeFile(folder, QStringLiteral("b/collection.bru"), "headers {\n  X-Token: " + token + "\n}\n");
        for (int i = 0; i < requests; ++i)
            writeFile(folder, QStringLiteral("b/r%1.bru").arg(i),
                      "get {\n  url: https:/"
                      "/a.test\n}\n");
        path = folder.filePath(QStringLiteral("b")).toStdString();
    }
    const QString failure =
        velmora::test::failureOf([&] { readImportFile(path, {}, [] { return std::string("id"); }); });
    // Both halves of the sentence are looked for and the figure between them is left open. The
    // words about twice the size show that the allowance grows with the input, so a large file may
    // still hold much.
    if (refused)
        QVERIFY2(failure.contains("copied into each request, would take more than") &&
                     failure.contains("twice the size"),
                 qPrintable(failure));
    else
        QCOMPARE(failure, QStringLiteral("(no failure)"));
}

// The name is built from the last part of the address and must be harmless as a file in the
// project: no leading dot, no separators, and an ending that no other tool acts on. The flag says
// whether the content is JSON.
void TestCollectionImport::fetchedDocumentsGetSafeNames_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("json");
    QTest::addColumn<QString>("name");
    QTest::newRow("a YAML document") << "https://api.test/specs/pets.yaml" << false << "pets.openapi.yaml";
    // The ending in the address says YAML but the content is JSON. The content decides, so that
    // the file is later read by the right parser.
    QTest::newRow("JSON named as YAML") << "https://api.test/pets.yml" << true << "pets.openapi.json";
    QTest::newRow("no name at all") << "https://api.test/" << true << "openapi.openapi.json";
    QTest::newRow("a dot file") << "https://api.test/.envrc" << false << "envrc.openapi.yaml";
    QTest::newRow("git's own settings") << "https://api.test/.gitattributes" << false << "gitattributes.openapi.yaml";
    // An ending that is neither JSON nor YAML is kept and the new one put after it. The result no
    // longer has the name by which pytest loads a conftest.py.
    QTest::newRow("a file another tool runs") << "https://api.test/conftest.py" << false << "conftest.py.openapi.yaml";
    // %2F is a slash once decoded, so the address has to be decoded before the last part is taken.
    // That leaves .bashrc, and without its dot, bashrc.
    QTest::newRow("escaped separators") << "https://api.test/..%2F..%2F.bashrc" << false << "bashrc.openapi.yaml";
    // Nothing is left once the dots are removed, and the fallback "openapi" is used, as for an
    // address that ends in a slash.
    QTest::newRow("only dots") << "https://api.test/..." << true << "openapi.openapi.json";
    // Decoded, this is "my api?.json". The .json is taken off, the space and the question mark
    // each become a hyphen, and the new ending follows.
    QTest::newRow("other characters") << "https://api.test/my%20api%3F.json" << true << "my-api-.openapi.json";
}

void TestCollectionImport::fetchedDocumentsGetSafeNames()
{
    QFETCH(QString, address);
    QFETCH(bool, json);
    QFETCH(QString, name);
    QCOMPARE(QString::fromStdString(fetchedDocumentName(address.toStdString(), json)), name);
}

// Supplies a main without a graphical application, so the tests run where there is no display. The
// class with Q_OBJECT is defined in a .cpp file, so the generated moc code is included right after
// it and has to stay below the class.
QTEST_GUILESS_MAIN(TestCollectionImport)
#include "test_collection_import.moc"
