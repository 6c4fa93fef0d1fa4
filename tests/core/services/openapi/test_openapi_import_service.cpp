// Loading descriptions, following their references, and the request each operation becomes: over small fixture
// documents (JSON and YAML twins where the reader matters), hostile ones, and a folder of real-world descriptions
// when scripts/fetch-openapi-corpus has fetched it.
#include "core/errors.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_printers.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

using namespace velmora;
using namespace velmora::test;

namespace {

// The pieces are joined as adjacent literals at compile time, so the build has to define
// VELMORA_SOURCE_DIR as a quoted string.
const QString kFixtures = QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/openapi");

// A document with every kind of reference the resolving steps meet.
const char* const kReferences = R"({
  "info": {"title": "T"},
  "paths": {"/pets": {"get": {}}},
  "components": {
    "schemas": {
      "Pet": {"type": "object", "properties": {"id": {"type": "integer"}}},
      "Alias": {"$ref": "#/components/schemas/Pet"},
      "Broken": {"$ref": "#/components/schemas/Nowhere"},
      "ToBroken": {"$ref": "#/components/schemas/Broken"},
      "Loop": {"$ref": "#/components/schemas/Loop"},
      "LoopA": {"$ref": "#/components/schemas/LoopB"},
      "LoopB": {"$ref": "#/components/schemas/LoopA"},
      "NotText": {"$ref": 12, "type": "string"},
      "": {"type": "string", "title": "empty name"},
      "a/b": {"type": "string"}
    }
  }
})";

// A schema reached through `links` references in a row (the first one held by the value itself), ending at a map
// with type "integer".
Json chain(int links)
{
    // chain(3) gives S0 -> S1 -> S2 with S2 holding the type: a value pointing at S0 then follows
    // three references, its own and those of S0 and S1. `links` must be at least 1, because the
    // final entry is named after links - 1.
    Json schemas = Json::object();
    for (int i = 0; i + 1 < links; ++i)
        schemas["S" + std::to_string(i)] = Json{{"$ref", "#/components/schemas/S" + std::to_string(i + 1)}};
    schemas["S" + std::to_string(links - 1)] = Json{{"type", "integer"}};
    return Json{{"components", {{"schemas", schemas}}}};
}

// The fixture folder plays the project folder here, so the parsed spec's relative path is the bare
// file name, which metadataOfAGeneratedRequest expects as `sourceSpec`.
OpenApiParsedSpec parseFixture(const OpenApiImportService& service, const QString& name)
{
    return service.parseSpec(kFixtures.toStdString(), QDir(kFixtures).filePath(name).toStdString());
}

// Fills in just the name, method and URL; a caller adds what its operation needs. No id or
// metadata is set, so these requests are to be compared through comparableJson(), not field by
// field.
VelmoraRequest expected(std::string name, HttpMethod method, std::string url)
{
    return VelmoraRequest{.name = std::move(name), .method = std::string(label(method)), .url = std::move(url)};
}

RequestBodyData jsonBody(std::string text)
{
    return RequestBodyData{.type = RequestBodyType::Json, .text = std::move(text)};
}

// The token is a placeholder for a variable, as for the other schemes: a description says how to
// authenticate but holds no credential.
const RequestAuth kBearer{.type = AuthType::Bearer, .token = "{{token}}"};

} // namespace

// Qt Test runs the private slots as test cases in their order here, calling a slot once per row of
// its `_data` twin; the methods under plain `private:` are helpers and are not run. One object
// serves the whole run, so a file written to m_project by one slot is still there for the next.
// Most cases go through parseText and generate, while the resolving steps are called directly on
// small trees made by tree().
class TestOpenApiImportService : public QObject
{
    Q_OBJECT
private slots:
    void readerIsChosenByTheNameAlone_data();
    void readerIsChosenByTheNameAlone();
    void unreadableDocumentsFail_data();
    void unreadableDocumentsFail();
    void relativePath();
    void onlyTheProjectsOwnRegularFilesAreRead_data();
    void onlyTheProjectsOwnRegularFilesAreRead();
    void onlyOpenApiDocumentsImport();
    void references_data();
    void references();
    void contentAndServers();
    void generatedRequests_data();
    void generatedRequests();
    void operationsOfEveryMethod_data();
    void operationsOfEveryMethod();
    void metadataOfAGeneratedRequest();
    void bodyValues_data();
    void bodyValues();
    void generationIsBounded();
    void valuesOfTheWrongKindFail_data();
    void valuesOfTheWrongKindFail();
    void largeDocumentsAreMadeInTheirOrder();
    void swaggerTwoGoesThroughTheSameSteps();
    void parametersOfferTheirValues();
    void bodiesTakeTheDocumentsValues();
    void hostileDocuments_data();
    void hostileDocuments();
    void realWorldDescriptions();

private:
    // In calls such as context(tree(...)) the tree is a temporary. It lives to the end of the full
    // expression, which covers both the service call and the toJson() on its result; storing such
    // a context in a variable would outlast its tree.
    static OpenApiImportService::ImportContext context(const DocumentTree& root) { return {root.root()}; }
    static DocumentTree tree(const Json& value) { return DocumentTree::fromJson(value); }

    // Writes `text` as `name` into a fresh project folder and parses it.
    OpenApiParsedSpec parseText(const std::string& name, const std::string& text)
    {
        // Rows reuse names such as "a.yaml" in the one folder, so this counts on writeText
        // replacing the earlier content. For a nested name, relativePath makes the folders first.
        const QString path = m_project.filePath(QString::fromStdString(name));
        writeText(path, text);
        return OpenApiImportService().parseSpec(m_project.path().toStdString(), path.toStdString());
    }

    // Errors of both steps, parsing and generating, reach the caller alike. hostileDocuments
    // depends on this: its single catch takes either.
    std::vector<GeneratedRequest> generate(const std::string& name, const std::string& text)
    {
        return OpenApiImportService().generateRequests(parseText(name, text));
    }

    // The folder and what the slots wrote in it are removed when the test object is destroyed.
    QTemporaryDir m_project;
};

void TestOpenApiImportService::readerIsChosenByTheNameAlone_data()
{
    QTest::addColumn<std::string>("name");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<bool>("parses");
    const std::string json = R"({"openapi": "3.0.0", "n": 1})";
    const std::string yaml = "openapi: 3.0.0\nn: 1\n";
    QTest::newRow("JSON as .json") << std::string("openapi.json") << json << true;
    QTest::newRow("JSON text as .yaml") << std::string("openapi.yaml") << json << true; // YAML reads JSON too
    QTest::newRow("YAML as .yml") << std::string("openapi.yml") << yaml << true;
    // Only the lower-case ending selects the JSON reader, so this name goes to the YAML reader and
    // the YAML text parses.
    QTest::newRow("YAML as .JSON in capitals") << std::string("OPENAPI.JSON") << yaml << true;
    QTest::newRow("YAML as no ending") << std::string("openapi") << yaml << true;
    // The counterpart of the rows above: the JSON reader is strict and there is no second try with
    // the YAML reader, so valid YAML under this name is an error.
    QTest::newRow("YAML as .json") << std::string("openapi.json") << yaml << false;
}

void TestOpenApiImportService::readerIsChosenByTheNameAlone()
{
    QFETCH(std::string, name);
    QFETCH(std::string, text);
    QFETCH(bool, parses);
    // One body serves both outcomes: a row that parses must have expected it, and a row that
    // throws must have expected that. Dropping either check would let a row pass with the wrong
    // result.
    try {
        const OpenApiParsedSpec spec = parseText(name, text);
        QVERIFY(parses);
        // The same tree has to come out of both readers. In YAML, 3.0.0 has two dots and therefore
        // stays text, while n becomes the number 1.
        QCOMPARE(spec.document.root().toJson(), (Json{{"openapi", "3.0.0"}, {"n", 1}}));
        QCOMPARE(spec.relativePath, name);
    } catch (const FormatError& error) {
        QVERIFY2(!parses, error.what());
        // The error begins with the file's name as seen from the project folder, as in
        // "openapi.json: ", so that a user with several descriptions can tell which one failed.
        QVERIFY2(QString(error.what()).startsWith(QString::fromStdString(name) + ": "), error.what());
    }
}

void TestOpenApiImportService::unreadableDocumentsFail_data()
{
    QTest::addColumn<std::string>("name");
    QTest::addColumn<std::string>("text");
    // A part of the expected error text, not the whole of it; the rest of the wording can change
    // without touching the rows.
    QTest::addColumn<QString>("message");
    QTest::newRow("top-level list, JSON")
        << std::string("a.json") << std::string("[1]") << QStringLiteral("not a list");
    QTest::newRow("top-level list, YAML")
        << std::string("a.yaml") << std::string("- 1\n") << QStringLiteral("not a list");
    QTest::newRow("scalar") << std::string("a.yaml") << std::string("just text\n") << QStringLiteral("not text");
    QTest::newRow("empty file, YAML") << std::string("a.yaml") << std::string() << QStringLiteral("not empty");
    // Just the file's name is asked for here, so the parser's own wording for empty input does not
    // matter.
    QTest::newRow("empty file, JSON") << std::string("a.json") << std::string() << QStringLiteral("a.json: ");
    // The byte 0xFF cannot occur in UTF-8, whatever stands around it.
    QTest::newRow("invalid UTF-8") << std::string("a.yaml") << std::string("a: \xFF\n") << QStringLiteral("not UTF-8");
    QTest::newRow("JSON syntax") << std::string("a.json") << std::string("{\"a\": }") << QStringLiteral("line 1");
    QTest::newRow("two YAML documents") << std::string("a.yaml") << std::string("a: 1\n---\nb: 1\n")
                                        << QStringLiteral("more than one document");
    // The thousand brackets are never closed, so the text is a syntax error as well. The row
    // passes only if the depth limit is met on the way in, before the end of the input is reached.
    QTest::newRow("deep JSON") << std::string("a.json") << std::string(1000, '[') << QStringLiteral("nesting deeper");
}

void TestOpenApiImportService::unreadableDocumentsFail()
{
    QFETCH(std::string, name);
    QFETCH(std::string, text);
    QFETCH(QString, message);
    try {
        parseText(name, text);
        // QFAIL normally records the failure and returns from the slot, so it is not mistaken for
        // the expected error by the catch below.
        QFAIL("parsed");
    } catch (const Error& error) {
        QVERIFY2(QString(error.what()).contains(message), error.what());
    }
    // A file that cannot be read is a StorageError, whereas bad content is a FormatError; callers
    // can tell the two apart by type. This check does not use the row's data and so repeats with
    // each row.
    QVERIFY_THROWS_EXCEPTION(StorageError,
                             OpenApiImportService().parseSpec(m_project.path().toStdString(),
                                                              m_project.filePath("missing.yaml").toStdString()));
}

void TestOpenApiImportService::relativePath()
{
    // The folders have to exist before the file is written. The result then shows that the path is
    // kept whole below the project folder, not cut to the file name.
    QVERIFY(QDir(m_project.path()).mkpath("specs/v1"));
    QCOMPARE(parseText("specs/v1/api.yaml", "a: 1\n").relativePath, std::string("specs/v1/api.yaml"));
}

void TestOpenApiImportService::onlyTheProjectsOwnRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    // Part of the StorageError's text; empty when the file is expected to be read.
    QTest::addColumn<QString>("message");
    QTest::newRow("a path outside") << QStringLiteral("outside") << QStringLiteral("it is outside the project folder");
    QTest::newRow("a link to a file outside")
        << QStringLiteral("link out") << QStringLiteral("it is outside the project folder");
    // /dev/zero gives bytes without end, so a reader that opened it and read to the end of the
    // file would not return.
    QTest::newRow("a link to /dev/zero") << QStringLiteral("dev zero")
                                         << QStringLiteral("it is outside the project folder");
    // Opening a FIFO for reading normally blocks until something opens it for writing. The kind of
    // file must be looked at first, or this row hangs instead of failing.
    QTest::newRow("a FIFO") << QStringLiteral("fifo") << QStringLiteral("it is not a regular file");
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("it is not a regular file");
    // Links as such are accepted: what counts is where the link ends, and this one ends at a
    // regular file of the project.
    QTest::newRow("a link inside") << QStringLiteral("link in") << QString();
}

void TestOpenApiImportService::onlyTheProjectsOwnRegularFilesAreRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // Two fresh folders for each row, since the rows create "openapi.yaml" as different things: a
    // link, a FIFO or a folder. Both are made in the system's temporary folder, so the first case
    // can step from one to the other through "..".
    QTemporaryDir outside;
    QTemporaryDir project;
    writeText(outside.filePath("secret.yaml"), "openapi: 3.0.0\nsecret: 1\n");
    writeText(project.filePath("real.yaml"), "openapi: 3.0.0\nreal: 1\n");
    QString path = project.filePath("openapi.yaml");
    // The text of this path begins with the project folder's own path, so a comparison of prefixes
    // would accept it. It is refused only when ".." is worked out before the comparison.
    if (kind == "outside")
        path = project.path() + "/../" + QFileInfo(outside.path()).fileName() + "/secret.yaml";
    else if (kind == "link out")
        QVERIFY(QFile::link(outside.filePath("secret.yaml"), path));
    else if (kind == "dev zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(QFile::link(project.filePath("real.yaml"), path));
    try {
        const OpenApiParsedSpec spec =
            OpenApiImportService().parseSpec(project.path().toStdString(), path.toStdString());
        // Reaching this point is right just for the row without a message; for the others it means
        // that a file was read which should have been refused.
        QVERIFY2(message.isEmpty(), "read");
        // The key "real" stands in the linked file alone, which proves that the link was followed
        // to its target.
        QVERIFY(spec.document.root().find("real"));
    } catch (const StorageError& error) {
        QVERIFY2(!message.isEmpty() && QString(error.what()).contains(message), error.what());
    }
}

void TestOpenApiImportService::onlyOpenApiDocumentsImport()
{
    // The document has usable paths, so the missing version key is the one thing that can get it
    // refused.
    writeText(m_project.filePath("package.json"), R"({"name": "left-pad", "paths": {"/a": {"get": {}}}})");
    const OpenApiParsedSpec spec = OpenApiImportService().parseSpec(m_project.path().toStdString(),
                                                                    m_project.filePath("package.json").toStdString());
    // The refusal belongs to importSpec: parseSpec above takes the file, and other tests here call
    // generateRequests on documents without a version key.
    try {
        (void)OpenApiImportService().importSpec({}, false, spec);
        QFAIL("imported");
    } catch (const FormatError& error) {
        QCOMPARE(QString(error.what()),
                 QStringLiteral(
                     "package.json is not an OpenAPI document: it has neither an \"openapi\" nor a \"swagger\" key"));
    }
}

// The rows tell two failures apart. Nothing comes back when the value is no map or its first
// reference leads nowhere, as for "Dog". An empty map comes back when the first target exists but
// cannot be used, as for "Broken", which is found and then points to nothing.
void TestOpenApiImportService::references_data()
{
    QTest::addColumn<Json>("value");
    QTest::addColumn<std::optional<Json>>("resolved"); // none: `_resolveNullableMap` gives nothing

    const Json pet = parseJson(kReferences)["components"]["schemas"]["Pet"];
    const auto ref = [](const std::string& target) { return Json{{"$ref", target}}; };
    QTest::newRow("schema") << ref("#/components/schemas/Pet") << std::optional(pet);
    QTest::newRow("description beside the reference is dropped")
        << Json{{"$ref", "#/components/schemas/Pet"}, {"description", "d"}} << std::optional(pet);
    QTest::newRow("chain") << ref("#/components/schemas/Alias") << std::optional(pet);
    QTest::newRow("missing name") << ref("#/components/schemas/Dog") << std::optional<Json>();
    QTest::newRow("another file") << ref("other.yaml#/components/schemas/Pet") << std::optional<Json>();
    QTest::newRow("a URL") << ref("https://example.test/api.json#/components/schemas/Pet") << std::optional<Json>();
    // "#" does not stand for the whole document here, but counts as a reference without a target.
    QTest::newRow("# alone") << ref("#") << std::optional<Json>();
    QTest::newRow("a text target") << ref("#/info/title") << std::optional(Json::object());
    QTest::newRow("target holding an unresolvable reference")
        << ref("#/components/schemas/Broken") << std::optional(Json::object());
    QTest::newRow("two links to nothing") << ref("#/components/schemas/ToBroken") << std::optional(Json::object());
    // In JSON Pointer "~1" stands for a slash. Segments are compared as written here, so "~1pets"
    // is looked up literally and the key "/pets" is not found.
    QTest::newRow("escaped slash is not decoded") << ref("#/paths/~1pets") << std::optional<Json>();
    // The target is split at its slashes: the step asks for "a" and then "b", although the
    // document has the single key "a/b".
    QTest::newRow("slash in a key is out of reach") << ref("#/components/schemas/a/b") << std::optional<Json>();
    // The trailing slash leaves an empty last segment, which is looked up like any other name and
    // finds the schema whose key is the empty text.
    QTest::newRow("empty segment") << ref("#/components/schemas/")
                                   << std::optional(Json{{"type", "string"}, {"title", "empty name"}});
    QTest::newRow("reference to itself") << ref("#/components/schemas/Loop") << std::optional(Json::object());
    QTest::newRow("two references to each other") << ref("#/components/schemas/LoopA") << std::optional(Json::object());
    // A "$ref" that holds a number is an ordinary key: the map is returned as it is, with "$ref"
    // still in it.
    QTest::newRow("reference that is not text")
        << Json{{"$ref", 12}, {"type", "string"}} << std::optional(Json{{"$ref", 12}, {"type", "string"}});
    QTest::newRow("plain map") << Json{{"a", 1}} << std::optional(Json{{"a", 1}});
    QTest::newRow("a list") << Json::array({1}) << std::optional<Json>();
    QTest::newRow("null") << Json(nullptr) << std::optional<Json>();
}

void TestOpenApiImportService::references()
{
    QFETCH(Json, value);
    QFETCH(std::optional<Json>, resolved);
    const DocumentTree root = DocumentTree::parseJson(kReferences);
    const DocumentTree valueTree = tree(value);
    const DocumentNode map = OpenApiImportService::resolveNullableMap(valueTree.root(), context(root));
    // A node that was not found tests as false, which keeps "nothing" apart from an empty map, a
    // difference that toJson() alone would not show.
    QCOMPARE(map ? std::optional(map.toJson()) : std::nullopt, resolved);
    // resolveMap takes the same steps but answers an empty map where the nullable form has
    // nothing, so its callers can look up keys without checking first.
    QCOMPARE(OpenApiImportService::resolveMap(valueTree.root(), context(root)).toJson(),
             resolved.value_or(Json::object()));

    // Chains are followed for 32 links; a longer one is taken for a cycle and gives the empty map.
    const DocumentTree start = tree(Json{{"$ref", "#/components/schemas/S0"}});
    // The reference in `start` is the first link and leads to S0; with chain(32) the 32nd link
    // reaches S31, which holds the type. One more link passes the limit.
    QCOMPARE(OpenApiImportService::resolveMap(start.root(), context(tree(chain(32)))).toJson(),
             (Json{{"type", "integer"}}));
    QCOMPARE(OpenApiImportService::resolveMap(start.root(), context(tree(chain(33)))).toJson(), Json::object());
    // A reference reaches values of any kind; only the map steps turn them away.
    QCOMPARE(OpenApiImportService::resolveRef("#/info/title", context(root)).toJson(), Json("T"));
    // Keys are matched by exact case: the document has "title", so "Title" finds nothing.
    QVERIFY(!OpenApiImportService::resolveRef("#/info/Title", context(root)));
}

void TestOpenApiImportService::contentAndServers()
{
    const DocumentTree root = tree(Json::object());
    // Runs the two steps together, finding the content map and choosing its JSON entry, and
    // reports the choice by its "name". "(unnamed)" means an entry was chosen but has no name,
    // "(none)" that none was chosen, and the last content check needs that difference.
    const auto pick = [&](const Json& owner) -> std::string {
        const DocumentTree ownerTree = tree(owner);
        const auto content = OpenApiImportService::contentMap(ownerTree.root(), context(root));
        const DocumentNode json = OpenApiImportService::firstJsonContent(content, context(root));
        return json ? json.toJson().value("name", "(unnamed)") : "(none)";
    };
    const auto owner = [](Json content) { return Json{{"content", std::move(content)}}; };
    // XML stands first and is passed over; a vendor type ending in "+json" counts as JSON.
    QCOMPARE(pick(owner(Json{{"application/xml", {{"name", "xml"}}}, {"application/vnd.api+json", {{"name", "api"}}}})),
             std::string("api"));
    // Json keeps keys in the order they were added, so "text/json" comes first here.
    // application/json still wins: preference goes before position.
    QCOMPARE(pick(owner(Json{{"text/json", {{"name", "text"}}}, {"application/json", {{"name", "json"}}}})),
             std::string("json"));
    QCOMPARE(
        pick(owner(Json{{"application/problem+json", {{"name", "p"}}}, {"application/*+json", {{"name", "star"}}}})),
        std::string("star"));
    // Media types are matched with their case, so capitals are not recognised.
    QCOMPARE(pick(owner(Json{{"APPLICATION/JSON", {{"name", "caps"}}}})), std::string("(none)"));
    QCOMPARE(pick(owner(Json{{"application/json; charset=utf-8", {{"name", "cs"}}}})), std::string("cs"));
    QCOMPARE(pick(owner(Json{{"application/xml", {{"name", "xml"}}}})), std::string("(none)"));
    QCOMPARE(pick(owner(Json::array())), std::string("(none)"));
    // A preferred key decides even when its object resolves to nothing useful: the search does not go on.
    QCOMPARE(pick(owner(Json{{"application/json", {{"$ref", "#/nowhere"}}}, {"text/json", {{"name", "t"}}}})),
             std::string("(unnamed)"));

    const auto server = [](const Json& document) {
        const DocumentTree documentTree = tree(document);
        return OpenApiImportService::extractFirstServerUrl(documentTree.root(), context(documentTree))
            .value_or("(none)");
    };
    // The count of braces matters: nlohmann reads a list of pairs that start with text as an
    // object, and the extra pair of braces makes "servers" a list holding one such object. The
    // {region} variable is handed on unfilled.
    QCOMPARE(server(Json{{"servers", {{{"url", "https://{region}.example.test"}}}}}),
             std::string("https://{region}.example.test"));
    // The first server is taken even when its URL is relative and a later one is absolute.
    QCOMPARE(server(Json{{"servers", {{{"url", "/v1"}}, {{"url", "https://second"}}}}}), std::string("/v1"));
    QCOMPARE(server(Json{{"servers", Json::array()}}), std::string("(none)"));
    QCOMPARE(server(Json{{"servers", {{{"description", "no url"}}}}}), std::string("(none)"));
    // A URL that is a number is turned into text, not refused; compare valuesOfTheWrongKindFail,
    // where a numeric operationId is an error.
    QCOMPARE(server(Json{{"servers", {{{"url", 8080}}}}}), std::string("8080"));
    // An entry of the list may itself be a reference, which is followed before its URL is read.
    QCOMPARE(server(Json{{"servers", {{{"$ref", "#/x"}}}}, {"x", {{"url", "http://ref"}}}}), std::string("http://ref"));
}

void TestOpenApiImportService::generatedRequests_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<std::size_t>("index");
    QTest::addColumn<std::string>("importKey");
    QTest::addColumn<std::string>("tag");
    QTest::addColumn<VelmoraRequest>("request");

    // Import key, tag and expected request. A row's position is also its index in the generated
    // list, so the rows have to stand in the order of the fixture's operations; one put in the
    // wrong place would be compared with another operation.
    std::vector<std::tuple<std::string, std::string, VelmoraRequest>> rows;
    // `r` is assigned anew before each row, so headers, bodies and authentication set for one
    // operation do not leak into the next.
    VelmoraRequest r = expected("listPets", HttpMethod::Get, "{{baseUrl}}/pets");
    r.query = {{"limit", "{{limit}}"}};
    r.headers = {{"X-Tenant", "{{X-Tenant}}"}}; // the optional header and the cookie are left out
    r.auth = kBearer;                           // from the document; the scheme's case does not matter
    rows.emplace_back("GET:/pets", "pets", r);

    r = expected("Create a pet", HttpMethod::Post, "{{baseUrl}}/pets");
    // The Content-Type header goes with a JSON body. It is expected wherever a JSON body is, also
    // for OPTIONS below, whose body has no content.
    r.headers = {{"Content-Type", "application/json"}};
    r.body = jsonBody("{\n  \"id\": 0,\n  \"name\": \"\",\n  \"tags\": [\n    \"\"\n  ],\n  \"active\": false,\n"
                      "  \"weight\": 0,\n  \"kind\": \"dog\",\n  \"owner\": {\n    \"name\": \"\"\n  }\n}");
    rows.emplace_back("POST:/pets", "pets", r); // an empty security list: no authentication

    // A whole segment is a path variable, its value the placeholder: declared twice, it is one row.
    r = expected("showPetById", HttpMethod::Get, "{{baseUrl}}/pets/:petId");
    r.pathVariables = {{"petId", "{{petId}}"}};
    r.auth = kBearer;
    rows.emplace_back("GET:/pets/{petId}", "pets", r);

    r = expected("updatePet", HttpMethod::Put, "{{baseUrl}}/pets/:petId");
    r.pathVariables = {{"petId", "{{petId}}"}};
    r.headers = {{"Content-Type", "application/json"}};
    r.body = jsonBody("{\n  \"name\": \"Rex\",\n  \"tag\": \"dog\"\n}");
    // The scheme's own name for the key is kept, while the value is a placeholder.
    r.auth = RequestAuth{.type = AuthType::ApiKey,
                         .apiKeyName = "api_key",
                         .apiKeyValue = "{{apiKey}}",
                         .apiKeyLocation = ApiKeyLocation::Query}; // oauth2 is passed over
    rows.emplace_back("PUT:/pets/{petId}", "pets", r);

    r = expected("/store/orders/{orderId}/{missing}", HttpMethod::Delete,
                 "{{baseUrl}}/store/orders/:orderId/{missing}"); // an undeclared one is left as written
    r.pathVariables = {{"orderId", "{{orderId}}"}};
    r.body = RequestBodyData{.type = RequestBodyType::RawText, .text = ""}; // form data only: no Content-Type
    r.auth = RequestAuth{.type = AuthType::Basic, .username = "{{username}}", .password = "{{password}}"};
    rows.emplace_back("DELETE:/store/orders/{orderId}/{missing}", "store", r);

    r = expected("/health", HttpMethod::Get, "{{baseUrl}}/health");
    r.auth =
        RequestAuth{.type = AuthType::ApiKey, .apiKeyName = "X-API-Key", .apiKeyValue = "{{apiKey}}"}; // cookie: header
    // "Imported" is the tag expected for the operations that end up under no tag of the document.
    rows.emplace_back("GET:/health", "Imported", r);

    r = expected("Health probe", HttpMethod::Head, "{{baseUrl}}/health");
    r.auth = kBearer;
    rows.emplace_back("HEAD:/health", "Imported", r);

    r = expected("healthOptions", HttpMethod::Options, "{{baseUrl}}/health");
    r.headers = {{"Content-Type", "application/json"}};
    r.body = jsonBody("{\n  \n}"); // the schema cannot be resolved
    r.auth = kBearer;
    rows.emplace_back("OPTIONS:/health", "Imported", r);

    // The method is plain text in a request, so it can be written here directly, without going
    // through HttpMethod and label().
    r = VelmoraRequest{.name = "Trace probe", .method = "TRACE", .url = "{{baseUrl}}/health", .auth = kBearer};
    rows.emplace_back("TRACE:/health", "Imported", r);

    // The same nine rows run against the JSON and the YAML twin, 18 cases in all, so a difference
    // between the two readers shows up as a row that fails for one file and passes for the other.
    for (const QString fixture : {"petstore.json", "petstore.yaml"})
        for (std::size_t i = 0; i < rows.size(); ++i)
            QTest::addRow("%s %s", qPrintable(fixture), std::get<0>(rows[i]).c_str())
                << fixture << i << std::get<0>(rows[i]) << std::get<1>(rows[i]) << std::get<2>(rows[i]);
}

void TestOpenApiImportService::operationsOfEveryMethod_data()
{
    QTest::addColumn<std::string>("pathItem");
    QTest::addColumn<QStringList>("methods");
    // The path item lists options before get, but the result starts with GET: the fixed methods
    // come in the service's order, not the document's. "parameters" is no method and gives no
    // operation.
    QTest::newRow("fixed keys, in their order")
        << std::string(R"({"options":{},"get":{},"trace":{},"query":{},"parameters":[]})")
        << QStringList{"GET", "OPTIONS", "TRACE", "QUERY"};
    // Additional methods follow the fixed ones and keep their spelling, so "mkCalendar" is not
    // turned into capitals.
    QTest::newRow("additional methods as written")
        << std::string(R"({"post":{},"additionalOperations":{"COPY":{},"mkCalendar":{}}})")
        << QStringList{"POST", "COPY", "mkCalendar"};
    // A fixed key answers its method already; a name with a space is no method; a list is no operation.
    QTest::newRow("passed over")
        << std::string(R"({"get":{},"additionalOperations":{"get":{},"GET":{},"BAD NAME":{},"LINK":[]}})")
        << QStringList{"GET"};
    // The unusable entry is skipped without an error, and the operation beside it still counts.
    QTest::newRow("an operation that is no map") << std::string(R"({"get":"x","put":{}})") << QStringList{"PUT"};
}

void TestOpenApiImportService::operationsOfEveryMethod()
{
    QFETCH(std::string, pathItem);
    QFETCH(QStringList, methods);
    const DocumentTree read = tree(Json::parse(pathItem));
    QStringList found;
    // The methods are gathered in the order returned, so the comparison checks their order as well
    // as which ones are there.
    for (const auto& operation : OpenApiImportService::operationsOf(read.root()))
        found << QString::fromStdString(operation.method);
    QCOMPARE(found, methods);
}

void TestOpenApiImportService::generatedRequests()
{
    QFETCH(QString, fixture);
    QFETCH(std::size_t, index);
    QFETCH(std::string, importKey);
    QFETCH(std::string, tag);
    QFETCH(VelmoraRequest, request);
    const OpenApiImportService service;
    const OpenApiParsedSpec spec = parseFixture(service, fixture);
    const std::vector<GeneratedRequest> generated = service.generateRequests(spec);
    // Guards the index below, and catches an operation that is made in excess or lost without
    // having a row of its own. An operation added to the fixtures needs a new row and a new count.
    QCOMPARE(generated.size(), std::size_t{9});
    const GeneratedRequest& actual = generated[index];
    QCOMPARE(actual.importKey, importKey);
    QCOMPARE(actual.fallbackTag, tag);
    // The tag is held twice, beside the request and in its metadata, and both have to agree.
    QCOMPARE(actual.request.metadata.sourceTag, std::optional(tag));
    // comparableJson() leaves out what differs between two imports of one operation: the generated
    // request has an id and metadata, the expected one has neither, and still they must be equal.
    QCOMPARE(actual.request.comparableJson(), request.comparableJson());
}

void TestOpenApiImportService::metadataOfAGeneratedRequest()
{
    int ids = 0;
    // The id source is passed in so that ids can be foreseen. The lambda changes `ids` by
    // reference, so the counter has to live as long as the service does. Finding "id-2" on the
    // second request also shows that one id is drawn per request.
    const OpenApiImportService service([&] { return "id-" + std::to_string(++ids); });
    const OpenApiParsedSpec spec = parseFixture(service, QStringLiteral("petstore.yaml"));
    const std::vector<GeneratedRequest> generated = service.generateRequests(spec);
    const VelmoraRequest& request = generated[0].request;
    const RequestMetadata& metadata = request.metadata;
    QCOMPARE(request.id, std::string("id-1"));
    QCOMPARE(generated[1].request.id, std::string("id-2"));
    QCOMPARE(metadata.source, std::optional<std::string>("openapi"));
    QCOMPARE(metadata.sourceSpec, std::optional<std::string>("petstore.yaml"));
    QCOMPARE(metadata.operationId, std::optional<std::string>("listPets"));
    QCOMPARE(metadata.importKey, std::optional<std::string>("GET:/pets"));
    QCOMPARE(metadata.sourcePath, std::optional<std::string>("/pets"));
    QCOMPARE(metadata.sourceMethod, std::optional<std::string>("GET"));
    QVERIFY(!metadata.deprecated && !metadata.missingFromSpec && !metadata.conflicted);
    // A fresh import sets both stamps to the same moment.
    QVERIFY(metadata.importTimestamp && metadata.importTimestamp == metadata.localModificationTimestamp);
    QVERIFY(request.updatedAt && *request.updatedAt >= *metadata.importTimestamp);
    // The two baselines start out equal to the request itself, so that a later comparison finds no
    // change in a request nobody has touched.
    QCOMPARE(metadata.lastImportedRequest->get(), request.comparableJson());
    QCOMPARE(metadata.lastOpenApiRequest->get(), request.comparableJson());
    QCOMPARE(generated[1].request.metadata.operationId, std::optional<std::string>()); // named by its summary
    QCOMPARE(OpenApiImportService::firstServerUrl(spec),
             std::optional<std::string>("https://{region}.pets.example.test/v1"));
}

// The rows follow the order in which sources of a body are tried: the media type's example, its
// named examples, the schema's example, its default, and last a value generated from the types.
void TestOpenApiImportService::bodyValues_data()
{
    QTest::addColumn<Json>("media");
    QTest::addColumn<Json>("body"); // the value the body shows; null: the empty-object text

    // Holds several sources at once, and each says in "from" where it comes from, so the body
    // tells which one was used.
    const Json schema{{"type", "object"},
                      {"example", {{"from", "schema example"}}},
                      {"default", {{"from", "default"}}},
                      {"properties", {{"x", {{"type", "integer"}}}}}};
    QTest::newRow("media example wins") << Json{{"example", {{"from", "media"}}}, {"schema", schema}}
                                        << Json{{"from", "media"}};
    // "b" was added before "a", so "first" means the document's order, not the alphabet.
    QTest::newRow("first named example") << Json{{"examples",
                                                  {{"b", {{"value", {{"from", "b"}}}}}, {"a", {{"value", 1}}}}},
                                                 {"schema", schema}}
                                         << Json{{"from", "b"}};
    // An external value is not loaded; the search moves on to the schema as if the example were
    // not there.
    QTest::newRow("named example without a value")
        << Json{{"examples", {{"ext", {{"externalValue", "x.json"}}}}}, {"schema", schema}}
        << Json{{"from", "schema example"}};
    // The target E is part of the document that bodyValues builds around this row.
    QTest::newRow("named example by reference")
        << Json{{"examples", {{"r", {{"$ref", "#/components/examples/E"}}}}}} << Json{{"from", "component"}};
    QTest::newRow("schema example wins over default") << Json{{"schema", schema}} << Json{{"from", "schema example"}};
    // Sources are taken away one at a time: without the example the default shows, and once that
    // is erased too, just the properties are left to generate from, giving {"x": 0}.
    Json withoutExample = schema;
    withoutExample.erase("example");
    QTest::newRow("default") << Json{{"schema", withoutExample}} << Json{{"from", "default"}};
    withoutExample.erase("default");
    QTest::newRow("generated") << Json{{"schema", withoutExample}} << Json{{"x", 0}};
    // A null example counts as none, at the media type as well as in the schema; otherwise the
    // body would be the text "null".
    QTest::newRow("null example falls back to generation")
        << Json{{"example", nullptr},
                {"schema", {{"type", "object"}, {"example", nullptr}, {"properties", {{"x", {{"type", "boolean"}}}}}}}}
        << Json{{"x", false}};
    // The first listed value is used although it does not fit the stated type: "first" is text,
    // the type says object.
    QTest::newRow("enum before type") << Json{{"schema", {{"type", "object"}, {"enum", {"first", "second"}}}}}
                                      << Json("first");
    // An array gets one generated element, here the Item schema with its integer at 0, so the user
    // sees the shape of an entry.
    QTest::newRow("array of objects") << Json{{"schema",
                                               {{"type", "array"}, {"items", {{"$ref", "#/components/schemas/Item"}}}}}}
                                      << Json::array({{{"n", 0}}});
    QTest::newRow("array without items") << Json{{"schema", {{"type", "array"}}}} << Json::array();
    QTest::newRow("object without properties") << Json{{"schema", {{"type", "object"}}}} << Json::object();
    // The schema names no type, and having properties is enough to make it an object. The property
    // that cannot be resolved stays visible as null and does not spoil its neighbour.
    QTest::newRow("unresolvable property is null")
        << Json{{"schema", {{"properties", {{"p", {{"$ref", "#/nowhere"}}}, {"q", {{"type", "string"}}}}}}}}
        << Json{{"p", nullptr}, {"q", ""}};
    QTest::newRow("properties with an unknown type: an object")
        << Json{{"schema", {{"type", "objekt"}, {"properties", {{"a", {{"type", "integer"}}}}}}}} << Json{{"a", 0}};
    QTest::newRow("a list of types with properties: an object")
        << Json{{"schema", {{"type", {"object", "null"}}, {"properties", {{"a", {{"type", "boolean"}}}}}}}}
        << Json{{"a", false}};
    // `allOf` is not merged or searched, so a schema with nothing else yields no value, and the
    // body falls back to the empty-object text.
    QTest::newRow("only composition: nothing")
        << Json{{"schema", {{"allOf", {{{"type", "object"}}}}}}} << Json(nullptr);
    QTest::newRow("no schema: nothing") << Json{{"encoding", {}}} << Json(nullptr);
    // An integer zero: it has to print as "0", not "0.0".
    QTest::newRow("number is written 0") << Json{{"schema", {{"type", "number"}}}} << Json(0);
}

void TestOpenApiImportService::bodyValues()
{
    QFETCH(Json, media);
    QFETCH(Json, body);
    Json document = parseJson(R"({"paths": {"/x": {"post": {"requestBody": {"content": {}}}}},
        "components": {"examples": {"E": {"value": {"from": "component"}}},
                       "schemas": {"Item": {"type": "object", "properties": {"n": {"type": "integer"}}}}}})");
    // The subscripts create the media type's entry under "content", which is empty in the template
    // above, so each row sees a document with its own media object alone.
    document["paths"]["/x"]["post"]["requestBody"]["content"]["application/json"] = media;
    const std::vector<GeneratedRequest> generated = generate("body.json", compactJson(document));
    QCOMPARE(generated.size(), std::size_t{1});
    // The body is dereferenced without a check: an operation with JSON content must have one even
    // when no value could be made for it.
    const std::string text = generated[0].request.body->text.value_or("");
    // The fallback is this fixed text with an indented blank line, which differs from what
    // prettyJson would give for an empty object; hence the rows use null for it.
    QCOMPARE(text, body.is_null() ? std::string("{\n  \n}") : prettyJson(body));
}

void TestOpenApiImportService::generationIsBounded()
{
    // A tree node whose children are nodes is cut where it meets itself again: one level, then null.
    const DocumentTree node =
        DocumentTree::parseJson(R"({"components": {"schemas": {"Node": {"type": "object", "properties": {
        "name": {"type": "string"}, "child": {"$ref": "#/components/schemas/Node"}}}}}})");
    // Counts the objects met on the way down through "child" and tells whether the walk ended at
    // null. A missing child ends it the same way as a null one, since kNothing is a null value; it
    // is static so that the pointer to it stays valid between rounds.
    const auto depthOf = [](const Json& value) {
        int depth = 0;
        const Json* level = &value;
        static const Json kNothing;
        while (level->is_object()) {
            ++depth;
            const auto child = level->find("child");
            level = child == level->end() ? &kNothing : &*child;
        }
        return std::pair(depth, level->is_null());
    };
    const auto value = OpenApiImportService::generateJsonFromSchema(
        node.root().find("components").find("schemas").find("Node"), context(node));
    QVERIFY(value);
    // Node itself is the one object; its child is Node again, already being made, and becomes
    // null.
    QCOMPARE(depthOf(*value), std::pair(1, true));
    // A deep schema without a cycle is made whole, to 64 levels; deeper ones are cut there.
    for (const auto& [levels, made] : {std::pair(20, 20), std::pair(100, 64)}) {
        // C0 points to C1 and so on, and the last schema, C<levels>, has no properties. Within
        // this block the name hides the helper chain().
        Json chain = Json::object();
        for (int i = 0; i < levels; ++i)
            chain["C" + std::to_string(i)] =
                Json{{"type", "object"}, {"properties", {{"child", {{"$ref", "#/s/C" + std::to_string(i + 1)}}}}}};
        chain["C" + std::to_string(levels)] = Json{{"type", "object"}, {"properties", Json::object()}};
        const DocumentTree deep = tree(Json{{"s", chain}});
        const auto generated =
            OpenApiImportService::generateJsonFromSchema(deep.root().find("s").find("C0"), context(deep));
        QVERIFY(generated);
        // With 20 levels C0 to C20 are made in full, 21 objects, hence the extra one. With 100 the
        // limit cuts first and exactly 64 objects remain.
        QCOMPARE(depthOf(*generated).first, made + (levels == 20 ? 1 : 0));
    }

    // Fan-out: ten properties, each the same wide schema, eight levels deep, would be 10^8 values.
    Json schemas = Json::object();
    // L0 to L7 have ten properties each, all pointing to the next level. No schema meets itself
    // here, and eight levels are far below the depth limit, so neither of the cuts tested above
    // applies: only a limit on the number of values stops this one.
    for (int level = 0; level < 8; ++level) {
        Json properties = Json::object();
        for (int i = 0; i < 10; ++i)
            properties["p" + std::to_string(i)] = Json{{"$ref", "#/s/L" + std::to_string(level + 1)}};
        schemas["L" + std::to_string(level)] = Json{{"type", "object"}, {"properties", properties}};
    }
    schemas["L8"] = Json{{"type", "integer"}};
    const DocumentTree wide = tree(Json{{"s", schemas}});
    QElapsedTimer timer;
    timer.start();
    const auto generated =
        OpenApiImportService::generateJsonFromSchema(wide.root().find("s").find("L0"), context(wide));
    QVERIFY(generated && generated->is_object());
    std::size_t values = 0;
    // Walks the result with its own stack, not by recursion. The pointers lead into `generated`,
    // which must stay unchanged during the walk. Objects count along with what they hold, and
    // arrays would not be opened, but these schemas make none.
    std::vector<const Json*> pending{&*generated};
    while (!pending.empty()) {
        const Json* next = pending.back();
        pending.pop_back();
        ++values;
        if (next->is_object())
            for (const auto& item : *next) pending.push_back(&item);
    }
    QVERIFY2(values <= 10'000, std::to_string(values).c_str());
}

// In contrast to path items and operations of the wrong kind, which are skipped, these values
// cannot be passed over quietly. Errors within an operation name it by method and path, such as
// "GET /a", so that the place can be found in a long document.
void TestOpenApiImportService::valuesOfTheWrongKindFail_data()
{
    QTest::addColumn<std::string>("document");
    QTest::addColumn<QString>("message");
    QTest::newRow("paths a list") << std::string(R"({"paths": []})")
                                  << QStringLiteral("\"paths\" must be a mapping, not a list");
    QTest::newRow("numeric operationId") << std::string(R"({"paths": {"/a": {"get": {"operationId": 7}}}})")
                                         << QStringLiteral("GET /a: \"operationId\" must be text, not a number");
    QTest::newRow("summary a map") << std::string(R"({"paths": {"/a": {"get": {"summary": {}}}}})")
                                   << QStringLiteral("GET /a: \"summary\" must be text");
    QTest::newRow("tags text") << std::string(R"({"paths": {"/a": {"post": {"tags": "pets"}}}})")
                               << QStringLiteral("POST /a: \"tags\" must be a list");
    QTest::newRow("required text")
        << std::string(
               R"({"paths": {"/a": {"get": {"parameters": [{"name": "q", "in": "query", "required": "yes"}]}}}})")
        << QStringLiteral("GET /a: parameter \"q\": \"required\" must be true or false");
    // The security requirement names scheme "a", whose definition belongs under "components", so
    // the wrong kind there matters to the operation. The next row goes one step deeper.
    QTest::newRow("components a list")
        << std::string(R"({"security": [{"a": []}], "components": [], "paths": {"/a": {"get": {}}}})")
        << QStringLiteral("\"components\" must be a mapping");
    QTest::newRow("securitySchemes text")
        << std::string(
               R"({"security": [{"a": []}], "components": {"securitySchemes": "x"}, "paths": {"/a": {"get": {}}}})")
        << QStringLiteral("\"securitySchemes\" must be a mapping");
}

void TestOpenApiImportService::valuesOfTheWrongKindFail()
{
    QFETCH(std::string, document);
    QFETCH(QString, message);
    try {
        generate("wrong.json", document);
        QFAIL("generated");
    } catch (const FormatError& error) {
        // Parsing can throw a FormatError too, so the type alone would not prove that the intended
        // check was reached; the message does.
        QVERIFY2(QString(error.what()).contains(message), error.what());
    }
}

void TestOpenApiImportService::largeDocumentsAreMadeInTheirOrder()
{
    // Enough paths to be made on two threads: the requests, their identities and the first error all follow the
    // document's order.
    Json paths = Json::object();
    for (int i = 0; i < 300; ++i)
        paths["/p" + std::to_string(i)] = Json{{"get", {{"operationId", "op" + std::to_string(i)}}},
                                               {"post", {{"summary", "make " + std::to_string(i)}}}};
    // A plain counter without a lock: the service has to call the id source from one thread at a
    // time and in document order, or the ids checked below would come out swapped or doubled.
    int next = 0;
    const OpenApiImportService counting([&next] { return "id" + std::to_string(next++); });
    // Writes, or writes over, one file and parses it, so each of the three runs below sees the
    // document as it stands at that moment.
    const auto write = [this](const Json& document) {
        writeText(m_project.filePath("many.json"), compactJson(document));
        return OpenApiImportService().parseSpec(m_project.path().toStdString(),
                                                m_project.filePath("many.json").toStdString());
    };
    const std::vector<GeneratedRequest> generated =
        counting.generateRequests(write(Json{{"openapi", "3.0.0"}, {"paths", paths}}));
    QCOMPARE(generated.size(), std::size_t{600});
    // Two operations per path: i = 5 gives n = 2 and is odd, so it has to be "POST:/p2", named
    // "make 2" and with "id5". As text "/p10" sorts before "/p2", so an alphabetical order would
    // fail here.
    for (std::size_t i = 0; i < generated.size(); ++i) {
        const std::string n = std::to_string(i / 2);
        QCOMPARE(generated[i].importKey, (i % 2 == 0 ? "GET:/p" : "POST:/p") + n);
        QCOMPARE(generated[i].request.name, i % 2 == 0 ? "op" + n : "make " + n);
        QCOMPARE(generated[i].request.id, "id" + std::to_string(i));
    }
    // Wrong kinds in both halves: the one earlier in the document is reported.
    paths["/p20"]["get"]["summary"] = 1;
    // Path 20 lies in the first half of the 300 and path 250 in the second. If the halves are made
    // side by side the later error may well be found first, and must still give way to the earlier
    // one.
    paths["/p250"]["get"]["tags"] = "x";
    try {
        (void)counting.generateRequests(write(Json{{"openapi", "3.0.0"}, {"paths", paths}}));
        QFAIL("generated");
    } catch (const FormatError& error) {
        QCOMPARE(QString(error.what()), QStringLiteral("GET /p20: \"summary\" must be text, not a number"));
    }
    // With the earlier error gone the later one has to surface, which shows that it was present in
    // the run before and had just been outranked.
    paths["/p20"]["get"].erase("summary");
    try {
        (void)counting.generateRequests(write(Json{{"openapi", "3.0.0"}, {"paths", paths}}));
        QFAIL("generated");
    } catch (const FormatError& error) {
        QCOMPARE(QString(error.what()), QStringLiteral("GET /p250: \"tags\" must be a list, not text"));
    }
}

void TestOpenApiImportService::parametersOfferTheirValues()
{
    // "owner" is declared at the path and not in the operation, so it must be taken over from
    // there. Between them the other parameters offer a value as a default, an example, a named
    // example, an entry in a schema's list of examples, or not at all.
    const Json document = Json::parse(R"({
      "openapi": "3.1.0",
      "paths": {
        "/repos/{owner}": {
          "parameters": [{"name": "owner", "in": "path", "required": true, "example": "octocat"}],
          "get": {"parameters": [
            {"name": "per_page", "in": "query", "schema": {"type": "integer", "default": 30, "example": 5}},
            {"name": "page", "in": "query", "schema": {"type": "integer"}},
            {"name": "q", "in": "query", "required": true, "schema": {"type": "string"}},
            {"name": "sort", "in": "query", "examples": {"newest": {"value": "created"}}},
            {"name": "labels", "in": "query", "schema": {"type": "array", "default": ["bug"]}},
            {"name": "X-Req", "in": "header", "required": true, "schema": {"type": "string", "examples": ["abc"]}},
            {"name": "X-Trace", "in": "header", "schema": {"default": "t1"}}
          ]}
        },
        "/other": {"get": {"parameters": [{"name": "per_page", "in": "query", "schema": {"default": 100}}]}},
        "/files/{name}.json": {"get": {"parameters": [{"name": "name", "in": "path", "required": true}]}}
      }
    })");
    writeText(m_project.filePath("values.json"), compactJson(document));
    const OpenApiImportService service;
    const OpenApiParsedSpec parsed =
        service.parseSpec(m_project.path().toStdString(), m_project.filePath("values.json").toStdString());
    const std::vector<GeneratedRequest> generated = service.generateRequests(parsed);
    // The results follow the paths: 0 is /repos/{owner}, 1 is /other and 2 is /files/{name}.json.
    const VelmoraRequest& repos = generated[0].request;
    // Every parameter keeps its placeholder; an optional one with nothing to send is a switched-off row, a
    // required one stays, to be filled.
    QCOMPARE(repos.url, std::string("{{baseUrl}}/repos/:owner"));
    QCOMPARE(repos.pathVariables, (OrderedStringMap{{"owner", "{{owner}}"}}));
    // Within a segment there is no segment to fill: the placeholder stays in the URL.
    QCOMPARE(generated[2].request.url, std::string("{{baseUrl}}/files/{{name}}.json"));
    QVERIFY(generated[2].request.pathVariables.empty());
    // "q" has no value but is required, so it stays switched on; "sort" is optional and stays
    // because its named example offers "created".
    QCOMPARE(repos.query, (OrderedStringMap{{"per_page", "{{per_page}}"}, {"q", "{{q}}"}, {"sort", "{{sort}}"}}));
    QCOMPARE(repos.disabledQuery, (OrderedStringMap{{"page", "{{page}}"}, {"labels", "{{labels}}"}}));
    // X-Trace has a default, yet it is optional, so it appears neither among the headers nor among
    // the values below.
    QCOMPARE(repos.headers, (OrderedStringMap{{"X-Req", "{{X-Req}}"}}));
    QCOMPARE(repos.metadata.lastImportedRequest->get(), repos.comparableJson()); // the baseline has them too
    // The default before the example; a list has no one form in a URL; an optional header is not sent, so its
    // value is not asked for. The first operation's value stands.
    const Json values{{"owner", "octocat"}, {"per_page", 30}, {"sort", "created"}, {"X-Req", "abc"}};
    // per_page shows the precedence: its schema has default 30 and example 5, and 30 is offered.
    QCOMPARE(generated[0].parameterValues.get(), values);
    // For the whole import the values of the operations are merged. /other offers 100 for
    // per_page, but 30 from the first operation is kept.
    QCOMPARE(service.importSpec({}, false, parsed).parameterValues.get(), values);
}

void TestOpenApiImportService::bodiesTakeTheDocumentsValues()
{
    // Each property takes its value from a different place: an example, a list of examples, a
    // default, an enum, and a nested object. "examples" is a list of whole values, so for "tags"
    // the inner list ["good", "dog"] is its first entry. The nested "id" offers nothing and gets
    // the integer's 0.
    const Json schema = Json::parse(R"({
      "type": "object",
      "properties": {
        "name": {"type": "string", "example": "Rex"},
        "tags": {"type": "array", "items": {"type": "string"}, "examples": [["good", "dog"]]},
        "age": {"type": "integer", "default": 3},
        "kind": {"type": "string", "enum": ["cat", "dog"]},
        "owner": {"type": "object", "properties": {"email": {"type": "string", "example": "a@b.test"}, "id": {"type": "integer"}}}
      }
    })");
    const DocumentTree read = tree(schema);
    QCOMPARE(OpenApiImportService::extractSchemaExample(read.root(), context(read)),
             std::optional(Json::parse(
                 R"({"name":"Rex","tags":["good","dog"],"age":3,"kind":"cat","owner":{"email":"a@b.test","id":0}})")));
    // The schema's own list of examples comes before its default.
    const DocumentTree listed = tree(Json{{"type", "string"}, {"examples", {"first", "second"}}, {"default", "d"}});
    QCOMPARE(OpenApiImportService::extractSchemaExample(listed.root(), context(listed)), std::optional(Json("first")));
}

void TestOpenApiImportService::swaggerTwoGoesThroughTheSameSteps()
{
    const OpenApiImportService service;
    const OpenApiParsedSpec spec = parseFixture(service, QStringLiteral("swagger.yaml"));
    const std::vector<GeneratedRequest> generated = service.generateRequests(spec);
    QCOMPARE(generated.size(), std::size_t{5});
    // Two of the operations share this key. Its location is written out here, in contrast to the
    // petstore row that relies on the field's default.
    const RequestAuth key{.type = AuthType::ApiKey,
                          .apiKeyName = "X-Key",
                          .apiKeyValue = "{{apiKey}}",
                          .apiKeyLocation = ApiKeyLocation::Header};

    // The body parameter's schema, through its reference, with the document's "consumes".
    VelmoraRequest add = expected("addPet", HttpMethod::Post, "{{baseUrl}}/pets");
    add.disabledQuery = {{"dryRun", "{{dryRun}}"}}; // optional, with nothing to send
    add.headers = {{"Content-Type", "application/json"}};
    add.body = jsonBody("{\n  \"name\": \"\",\n  \"age\": 0\n}");
    add.auth = key;
    QCOMPARE(generated[0].request.comparableJson(), add.comparableJson());

    VelmoraRequest get = expected("getPet", HttpMethod::Get, "{{baseUrl}}/pets/:petId");
    get.pathVariables = {{"petId", "{{petId}}"}};
    get.auth = key;
    QCOMPARE(generated[1].request.comparableJson(), get.comparableJson());

    // Form parameters make a form, multipart when a file is among them; the operation's basic scheme applies.
    const VelmoraRequest& photo = generated[2].request;
    // Swagger 2.0 describes a form as separate parameters, which are gathered into one body here.
    // The file is a placeholder like the text field beside it.
    QCOMPARE(photo.body->type, RequestBodyType::FormData);
    QCOMPARE(photo.body->formData, (OrderedStringMap{{"caption", "{{caption}}"}, {"file", "{{file}}"}}));
    QCOMPARE(photo.auth.type, AuthType::Basic);
    const VelmoraRequest& notes = generated[3].request;
    // Without a file among its parameters the same kind of form is URL-encoded.
    QCOMPARE(notes.body->type, RequestBodyType::UrlEncoded);
    QCOMPARE(notes.body->formData, (OrderedStringMap{{"text", "{{text}}"}}));
    QCOMPARE(notes.auth.type, AuthType::None); // OAuth 2.0 has no counterpart
    // A body of another type is left for the user to write, under its type.
    const VelmoraRequest& feed = generated[4].request;
    // The declared type still has to reach the Content-Type header, so that what the user writes
    // is sent under the right one.
    QCOMPARE(feed.body->type, RequestBodyType::RawText);
    QCOMPARE(feed.headers, (OrderedStringMap{{"Content-Type", "application/xml"}}));

    // HTTPS when the document offers it, whatever its order.
    QCOMPARE(OpenApiImportService::firstServerUrl(spec), std::optional<std::string>("https:/"
                                                                                    "/pets.example.test/v1"));
}

void TestOpenApiImportService::hostileDocuments_data()
{
    QTest::addColumn<std::string>("name");
    QTest::addColumn<std::string>("text");
    // Rows that end in an error and rows that end in requests share this column. "requests: 1"
    // also says that the document as a whole is accepted although parts of it lead nowhere.
    QTest::addColumn<QString>("outcome"); // an error's text, or "requests: N"

    // "a" holds ten values and each further letter ten aliases of the one before, so "b" stands
    // for 100 and "i", the ninth, for 10^9. The text itself stays under a kilobyte, so a limit on
    // file size would not catch it.
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char level = 'b'; level <= 'i'; ++level) {
        bomb += std::string(1, level) + ": &" + level + " [";
        // level - 1 is the letter before, so the line for "b" refers to the anchor "a", which YAML
        // requires to be defined earlier in the text.
        for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", *" : "*") + static_cast<char>(level - 1);
        bomb += "]\n";
    }
    QTest::newRow("alias bomb") << std::string("bomb.yaml") << bomb << QStringLiteral("expands to more than");
    QTest::newRow("deep YAML") << std::string("deep.yaml") << "a: " + std::string(5000, '[')
                               << QStringLiteral("nesting deeper");
    QTest::newRow("reference cycle in a body")
        << std::string("cycle.json")
        << std::string(
               R"({"paths": {"/a": {"post": {"requestBody": {"$ref": "#/x"}}}}, "x": {"$ref": "#/y"}, "y": {"$ref": "#/x"}})")
        << QStringLiteral("requests: 1");
    // The path item's reference uses "~1", which is not decoded, so /a yields no operation. Under
    // /b the operation exists and its cycle gives an empty map: one request without details.
    QTest::newRow("path item and operation by cyclic reference")
        << std::string("cycle2.json")
        << std::string(
               R"({"paths": {"/a": {"$ref": "#/paths/~1a"}, "/b": {"get": {"$ref": "#/p"}}}, "p": {"$ref": "#/p"}})")
        << QStringLiteral("requests: 1");
    // /a is still made, its schema being one that cannot be resolved; /b has no path item within
    // the document and gives nothing. Neither target may be opened.
    QTest::newRow("external references are never read")
        << std::string("external.json")
        << std::string(
               R"({"paths": {"/a": {"post": {"requestBody": {"content": {"application/json": {"schema": {"$ref": "/etc/passwd"}}}}}},
                           "/b": {"$ref": "https://example.invalid/paths.json"}}})")
        << QStringLiteral("requests: 1");
    std::string fanOut =
        R"({"paths": {"/a": {"post": {"requestBody": {"content": {"application/json": {"schema": {"$ref": "#/s/L0"}}}}}}}, "s": {)";
    // Thirty levels of twenty references each would come to 20^30 values if written out, with no
    // cycle anywhere to stop at.
    for (int level = 0; level < 30; ++level) {
        fanOut += "\"L" + std::to_string(level) + "\": {\"type\": \"object\", \"properties\": {";
        for (int i = 0; i < 20; ++i)
            fanOut += std::string(i ? ", " : "") + "\"p" + std::to_string(i) + "\": {\"$ref\": \"#/s/L" +
                      std::to_string(level + 1) + "\"}";
        fanOut += "}}, ";
    }
    fanOut += R"("L30": {"type": "string"}}})";
    QTest::newRow("fan-out schema") << std::string("fan.json") << fanOut << QStringLiteral("requests: 1");
    QTest::newRow("top-level list") << std::string("list.yaml") << std::string("- openapi\n")
                                    << QStringLiteral("not a list");
    QTest::newRow("empty file") << std::string("empty.yaml") << std::string("\n") << QStringLiteral("not empty");
    // The byte 0xC0 does not occur in valid UTF-8, so the text has to be refused before it is read
    // as JSON.
    QTest::newRow("invalid UTF-8") << std::string("bad.json") << std::string("{\"a\": \"\xC0\xAF\"}")
                                   << QStringLiteral("not UTF-8");
    // In YAML "~" is null. Path items and operations of the wrong kind are passed over one by one,
    // so the document counts as valid and simply holds no requests.
    QTest::newRow("operations of every wrong kind")
        << std::string("kinds.yaml")
        << std::string("paths:\n  /a: 1\n  /b: [get]\n  /c: {get: 1, post: [], put: ~}\n  /d: ~\n")
        << QStringLiteral("requests: 0");
}

void TestOpenApiImportService::hostileDocuments()
{
    QFETCH(std::string, name);
    QFETCH(std::string, text);
    QFETCH(QString, outcome);
    try {
        const std::vector<GeneratedRequest> generated = generate(name, text);
        // The two kinds of row cannot pass for each other: a row that expects an error fails here
        // because its text is not a count, and a row that expects a count fails in the catch
        // because the error does not contain it.
        QCOMPARE(QStringLiteral("requests: %1").arg(generated.size()), outcome);
        // A right count is not enough for the fan-out row: the request it yields must also stay
        // small once it is written out.
        for (const GeneratedRequest& request : generated)
            QVERIFY(prettyJson(request.request.toJson()).size() < 4'000'000);
    } catch (const FormatError& error) {
        QVERIFY2(QString(error.what()).contains(outcome), error.what());
    }
}

// Every description under tests/data/openapi, and, when scripts/fetch-openapi-corpus has fetched them, several
// hundred real-world ones. Nothing may crash; each either parses and yields requests or fails with a message.
void TestOpenApiImportService::realWorldDescriptions()
{
    // The fixtures are walked in any case, so the test has something to check without the fetched
    // descriptions.
    QStringList folders{kFixtures};
    // The environment variable points the test at another collection; when it is not set, the
    // folder under build is looked for.
    const QString corpus =
        qEnvironmentVariable("VELMORA_OPENAPI_CORPUS", QStringLiteral(VELMORA_SOURCE_DIR "/build/openapi-corpus"));
    const bool haveCorpus = QDir(corpus).exists();
    if (haveCorpus) folders << corpus;
    int documents = 0;
    int operations = 0;
    int failures = 0;
    for (const QString& folder : folders) {
        QDirIterator files(folder, {"*.json", "*.yaml", "*.yml"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // A new service for each file, and the walked folder serves as the project folder, so
            // the files lie inside it at any depth.
            const OpenApiImportService service;
            try {
                const OpenApiParsedSpec spec = service.parseSpec(folder.toStdString(), path.toStdString());
                const DocumentNode root = spec.document.root();
                // Files that are no descriptions are left out of the count of documents. They must
                // still get through the parser first, so one that cannot be parsed is counted as
                // refused.
                if (!root.find("openapi") && !root.find("swagger")) continue; // package files and the like
                // Counted before generating: a description that parses and then fails in
                // generateRequests is in both `documents` and `failures`.
                ++documents;
                const std::vector<GeneratedRequest> generated = service.generateRequests(spec);
                operations += static_cast<int>(generated.size());
                for (const GeneratedRequest& request : generated) {
                    // Holds for the document's own servers too: whatever they are, the URL starts
                    // with the placeholder, so the address can be changed in one place.
                    QVERIFY(request.request.url.starts_with("{{baseUrl}}"));
                    QVERIFY(request.importKey.find(':') != std::string::npos);
                }
            } catch (const FormatError& error) {
                // Being refused is an accepted outcome here. An exception of another type is not
                // caught and fails the test.
                ++failures;
                // Keeps the message fit to show to a user: it must not carry along large parts of
                // the document.
                QVERIFY2(std::string_view(error.what()).size() < 1000, error.what());
            }
        }
    }
    qInfo("%d descriptions, %d operations, %d refused", documents, operations, failures);
    // The three fixtures used by name above, petstore.json, petstore.yaml and swagger.yaml,
    // satisfy this without the fetched collection; fewer would mean that the folder was not found
    // or its files no longer parse.
    QVERIFY(documents >= 3);
    QVERIFY(operations >= documents);
    // Comes last on purpose: the checks above have already run over the fixtures, and the slot is
    // reported as skipped so that the smaller coverage is noticed.
    if (!haveCorpus) QSKIP("the real-world descriptions are not here: scripts/fetch-openapi-corpus fetches them");
}

// Runs with a QCoreApplication, so no display is needed. The class with Q_OBJECT is defined in
// this source file, so the generated .moc has to be included below it.
QTEST_GUILESS_MAIN(TestOpenApiImportService)
#include "test_openapi_import_service.moc"
