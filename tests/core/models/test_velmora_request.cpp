// The request records: JSON forms, defaults, wrong kinds, copyWith, comparison and duplication.
#include "core/errors.h"
#include "core/models/request_query.h"
#include "core/models/velmora_request.h"
#include "core/models/workspace_records.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/checks.h"
#include "tests/support/test_printers.h"

#include <QTest>

#include <set>

#include <nlohmann/json.hpp>

using namespace velmora;
using velmora::test::keysOf;

// Checks how a request record is written to JSON, read back, copied, compared and duplicated, and
// how its URL text and query parameters are kept in step. Many tests start from sample(), a
// request with its main fields filled in, and change one thing in their own copy. Reading is
// tested from both sides: some odd input falls back to a default, while a value of the wrong kind
// throws a FormatError. Two comparisons recur, comparableJson() on the stored form and sameEdits()
// on the records, and they must agree on what counts as the user's edit.
Q_DECLARE_METATYPE(velmora::VelmoraRequest::Changes)
Q_DECLARE_METATYPE(std::vector<velmora::query::Entry>)

namespace {

// Several tests rely on what is left out here as much as on what is set. There are no time limits,
// no switched-off rows and no file path, so the key lists in the JSON tests hold as they stand.
// Filling in one of those fields adds a key and breaks them.
VelmoraRequest sample()
{
    // The three import flags are all true, against a default of false, so a copy that drops or
    // resets one of them shows in the result.
    return VelmoraRequest{
        .id = "r1",
        .name = "Create pet",
        .method = "POST",
        .url = "{{baseUrl}}/pets",
        .headers = {{"Accept", "application/json"}, {"X-Trace", "{{trace}}"}},
        .query = {{"limit", "10"}},
        .body = RequestBodyData{.type = RequestBodyType::FormData, .text = "{\"a\":1}", .formData = {{"f", "v"}}},
        .auth = RequestAuth{.type = AuthType::ApiKey,
                            .apiKeyName = "X-Key",
                            .apiKeyValue = "{{key}}",
                            .apiKeyLocation = ApiKeyLocation::Query},
        .metadata = RequestMetadata{.source = "openapi",
                                    .importKey = "POST:/pets",
                                    .deprecated = true,
                                    .missingFromSpec = true,
                                    .conflicted = true,
                                    .importTimestamp = "2024-05-01T14:03:07.123",
                                    .lastImportedRequest = JsonValue(Json{{"name", "old"}}),
                                    .lastOpenApiRequest = JsonValue(Json{{"name", "new"}})},
        .updatedAt = "2024-05-01T14:03:07.123456",
    };
}

} // namespace

// Each slot builds its own records, so the tests do not depend on each other or on their order.
// Slots whose names end in _data hold the rows for the slot of the same name.
class TestVelmoraRequest : public QObject
{
    Q_OBJECT
private slots:
    void onlyTheChosenAuthIsKept_data();
    void onlyTheChosenAuthIsKept();
    void sameEditsCoversEveryField_data();
    void sameEditsCoversEveryField();
    void emptyObjectGivesDefaults();
    void roundTripKeepsEveryField();
    void timeLimitsAreStoredOnlyWhenSet();
    void disabledRowsAreStoredOnlyWhenThereAreSome();
    void urlEncodedAndFileBodiesAreStored();
    void urlTextAndParametersAreOne_data();
    void urlTextAndParametersAreOne();
    void editedParametersRewriteTheQuery_data();
    void editedParametersRewriteTheQuery();
    void jsonFormHasFixedKeysAndNames();
    void methodParsing_data();
    void methodParsing();
    void enumerationParsing();
    void everyEnumTableIsOneToOne();
    void apiKeyLocationIsCaseSensitive_data();
    void apiKeyLocationIsCaseSensitive();
    void bodyThatIsNotAnObjectMeansNoBody();
    void wrongKindFails_data();
    void wrongKindFails();
    void copyWith_data();
    void copyWith();
    void metadataCopyWithKeepsProvenance();
    void comparableJsonIgnoresIdMetadataAndTimestamp();
    void comparableJsonSeesHeaderOrder();
    void duplicateResetsImportState();
};

// Stores one request with a file body and then with a form body, and reads each back. The stored
// name of a type is part of the file format: formUrlEncoded is what files hold, while the label
// "Form URL Encoded" is what is shown.
void TestVelmoraRequest::urlEncodedAndFileBodiesAreStored()
{
    VelmoraRequest request{.id = "r", .name = "Upload", .method = "PUT", .url = "http://127.0.0.1/u"};
    request.body = RequestBodyData{.type = RequestBodyType::File, .filePath = "data/photo.png"};
    Json stored = request.toJson();
    QCOMPARE(stored["body"]["type"], Json("file"));
    QCOMPARE(stored["body"]["filePath"], Json("data/photo.png"));
    QCOMPARE(VelmoraRequest::fromJson(stored), request);
    // Assigning a whole new body drops the file path along with the old type, so the key must be
    // gone from the next JSON form.
    request.body = RequestBodyData{.type = RequestBodyType::UrlEncoded, .formData = {{"a", "1"}}};
    stored = request.toJson();
    QCOMPARE(stored["body"]["type"], Json("formUrlEncoded"));
    QVERIFY(!stored["body"].contains("filePath")); // written only when set
    QCOMPARE(VelmoraRequest::fromJson(stored), request);
    // A reader that knows neither type takes the body as JSON, as it takes any other name it does not know.
    QCOMPARE(BodyTypeLabels::parse("someLaterType"), RequestBodyType::Json);
    QCOMPARE(label(RequestBodyType::UrlEncoded), std::string_view("Form URL Encoded"));
    QCOMPARE(label(RequestBodyType::File), std::string_view("File"));
}

// An empty object is valid input: each field takes its default, and no error is raised for a
// missing one.
void TestVelmoraRequest::emptyObjectGivesDefaults()
{
    const VelmoraRequest request = VelmoraRequest::fromJson(Json::object());
    QCOMPARE(request.name, std::string("Untitled Request"));
    QCOMPARE(request.method, "GET");
    QCOMPARE(request.url, std::string());
    QVERIFY(request.headers.empty());
    QVERIFY(request.query.empty());
    QVERIFY(!request.body);
    QCOMPARE(request.auth, RequestAuth{});
    QCOMPARE(request.metadata, RequestMetadata{});
    QVERIFY(!request.updatedAt);
    // Without a stored id, one is worked out from the object itself. The same content gives the
    // same id on each reading, and a different name gives another, so a record without an id can
    // be recognised again.
    QCOMPARE(request.id, stableIdentifier(Json::object()));
    QCOMPARE(VelmoraRequest::fromJson(parseJson("{}")).id, request.id);
    QVERIFY(VelmoraRequest::fromJson(parseJson(R"({"name":"x"})")).id != request.id);
}

void TestVelmoraRequest::roundTripKeepsEveryField()
{
    const VelmoraRequest request = sample();
    QCOMPARE(VelmoraRequest::fromJson(request.toJson()), request);
    // The second pass goes through printed text and the parser, which also covers escaping and the
    // order of keys.
    QCOMPARE(VelmoraRequest::fromJson(parseJson(prettyJson(request.toJson()))), request);
    // The plain request leaves the optional fields unset, so this checks that an absent value
    // comes back absent and not as an empty one.
    const VelmoraRequest plain{.id = "p", .name = "n"};
    QCOMPARE(VelmoraRequest::fromJson(plain.toJson()), plain);
}

// Pins the stored format. The keys are compared as a vector, so their order counts along with
// their names; a renamed or moved key fails here.
void TestVelmoraRequest::jsonFormHasFixedKeysAndNames()
{
    const Json json = sample().toJson();
    QCOMPARE(keysOf(json), (std::vector<std::string>{"id", "name", "method", "url", "headers", "query", "body", "auth",
                                                     "metadata", "updatedAt"}));
    // A body has three keys by default. The file path and the switched-off form rows join them
    // when they are set.
    QCOMPARE(keysOf(json["body"]), (std::vector<std::string>{"type", "text", "formData"}));
    QCOMPARE(keysOf(json["auth"]), (std::vector<std::string>{"type", "token", "username", "password", "apiKeyName",
                                                             "apiKeyValue", "apiKeyLocation"}));
    QCOMPARE(keysOf(json["metadata"]),
             (std::vector<std::string>{"source", "sourceSpec", "operationId", "importKey", "sourcePath", "sourceMethod",
                                       "sourceTag", "deprecated", "missingFromSpec", "conflicted", "importTimestamp",
                                       "localModificationTimestamp", "lastImportedRequest", "lastOpenApiRequest"}));
    QCOMPARE(json["method"].get<std::string>(), std::string("POST"));
    QCOMPARE(json["body"]["type"].get<std::string>(), std::string("formData"));
    QCOMPARE(json["auth"]["type"].get<std::string>(), std::string("apiKey"));
    QCOMPARE(json["auth"]["apiKeyLocation"].get<std::string>(), std::string("query"));
    // The fields of authentication are always present, and one that has no value is written as
    // null instead of being left out.
    QVERIFY(json["auth"]["username"].is_null());
    QCOMPARE(keysOf(json["headers"]), (std::vector<std::string>{"Accept", "X-Trace"}));

    const Json empty = VelmoraRequest{.id = "e"}.toJson();
    QVERIFY(empty["body"].is_null());
    QVERIFY(empty["updatedAt"].is_null());
    // Compared as text, so this fixes the order, the nulls and the flags at once. A flag that is
    // not set is written as false, while a missing text or snapshot is written as null.
    QCOMPARE(compactJson(empty["metadata"]),
             std::string(R"({"source":null,"sourceSpec":null,"operationId":null,"importKey":null,"sourcePath":null,)"
                         R"("sourceMethod":null,"sourceTag":null,"deprecated":false,"missingFromSpec":false,)"
                         R"("conflicted":false,"importTimestamp":null,"localModificationTimestamp":null,)"
                         R"("lastImportedRequest":null,"lastOpenApiRequest":null})"));
}

// A method is either accepted as a token of at most 64 characters or replaced by GET. The familiar
// ones are raised to capitals, and any other keeps the case it was typed in, because method names
// are case-sensitive in HTTP.
void TestVelmoraRequest::methodParsing_data()
{
    QTest::addColumn<std::string>("method");
    QTest::addColumn<std::string>("expected");
    QTest::addRow("small letters") << std::string("patch") << std::string("PATCH");
    QTest::addRow("capitals") << std::string("DELETE") << std::string("DELETE");
    QTest::addRow("mixed") << std::string("Get") << std::string("GET");
    QTest::addRow("options") << std::string("options") << std::string("OPTIONS");
    QTest::addRow("another method is kept") << std::string("PROPFIND") << std::string("PROPFIND");
    QTest::addRow("its case too") << std::string("mkCalendar") << std::string("mkCalendar");
    QTest::addRow("token marks") << std::string("X-CUSTOM_1.0~!") << std::string("X-CUSTOM_1.0~!");
    QTest::addRow("a space is no method") << std::string("GET /x") << std::string("GET");
    // A line break would end the request line early and turn the rest into a header of its own, so
    // the whole text is refused and not cut at the break.
    QTest::addRow("a line break is no method") << std::string("POST\r\nX-Injected: 1") << std::string("GET");
    QTest::addRow("a separator is no method") << std::string("A(B)") << std::string("GET");
    QTest::addRow("non-ASCII is no method") << std::string("G\xC3\x89T") << std::string("GET");
    // The limit is inclusive: 64 characters pass, and one more falls back to GET.
    QTest::addRow("64 characters") << std::string(64, 'M') << std::string(64, 'M');
    QTest::addRow("65 are too many") << std::string(65, 'M') << std::string("GET");
    QTest::addRow("empty falls back to GET") << std::string() << std::string("GET");
}

void TestVelmoraRequest::methodParsing()
{
    QFETCH(std::string, method);
    QFETCH(std::string, expected);
    const VelmoraRequest read = VelmoraRequest::fromJson(Json{{"method", method}});
    QCOMPARE(read.method, expected);
    // A method that was read once must not change when it is stored and read again.
    QCOMPARE(VelmoraRequest::fromJson(read.toJson()).method, expected);
    // GET can be expected because it was typed or because the text was refused. "Get" becomes
    // "get" in small letters and counts as typed, so methodToken gives GET. "GET /x" does not, so
    // methodToken gives an empty string.
    const bool fellBack = expected == "GET" && lowerCase(method) != "get";
    QCOMPARE(methodToken(method), fellBack ? std::string() : expected);
}

// Names are matched without regard to case but otherwise exactly. An unknown authentication type
// becomes None and an unknown body type becomes Json, so "form-data" with its hyphen is read as
// Json and not as form data.
void TestVelmoraRequest::enumerationParsing()
{
    QCOMPARE(AuthTypeLabels::parse("APIKEY"), AuthType::ApiKey);
    QCOMPARE(AuthTypeLabels::parse("Bearer"), AuthType::Bearer);
    QCOMPARE(AuthTypeLabels::parse("digest"), AuthType::None);
    QCOMPARE(BodyTypeLabels::parse("FORMDATA"), RequestBodyType::FormData);
    QCOMPARE(BodyTypeLabels::parse("rawtext"), RequestBodyType::RawText);
    QCOMPARE(BodyTypeLabels::parse("form-data"), RequestBodyType::Json);
}

namespace {

// A table of values with their stored names and shown labels, as the editor's drop-downs use it: the row at
// position i is the value i (a drop-down's index is the value), names and labels are told apart, and each value's
// name and label are its row's.
template <typename Enum, std::size_t N> void checkTable(const std::array<EnumText<Enum>, N>& table)
{
    // insert() reports through .second whether the name was new, so a repeated name or label fails
    // at the row that repeats it.
    std::set<std::string_view> names;
    std::set<std::string_view> labels;
    for (std::size_t i = 0; i < N; ++i) {
        const EnumText<Enum>& row = table[i];
        QCOMPARE(static_cast<std::size_t>(row.value), i);
        QVERIFY(!row.name.empty() && !row.label.empty());
        // The message is read as a C string, so the text of a row has to end in a null character,
        // as a string literal does.
        QVERIFY2(names.insert(row.name).second, row.name.data());
        QVERIFY2(labels.insert(row.label).second, row.label.data());
        QCOMPARE(enumName(row.value), row.name);
        QCOMPARE(label(row.value), row.label);
    }
}

} // namespace

void TestVelmoraRequest::everyEnumTableIsOneToOne()
{
    // A failed check returns from checkTable alone. The test is then marked as failed, but the
    // tables after it are still gone through.
    checkTable(kHttpMethods);
    checkTable(kRequestBodyTypes);
    checkTable(kAuthTypes);
    checkTable(kApiKeyLocations);
    checkTable(kSnippetLanguages);
    // What is stored reads back as the value it was stored from.
    for (const auto& row : kRequestBodyTypes) QCOMPARE(BodyTypeLabels::parse(row.name), row.value);
    for (const auto& row : kAuthTypes) QCOMPARE(AuthTypeLabels::parse(row.name), row.value);
}

// Unlike the types, the location is matched by exact case. Anything other than "query" counts as
// not being in the query, with no error, as long as it is a string.
void TestVelmoraRequest::apiKeyLocationIsCaseSensitive_data()
{
    QTest::addColumn<std::string>("auth");
    QTest::addColumn<bool>("query");
    QTest::addRow("exact name") << std::string(R"({"type":"apiKey","apiKeyLocation":"query"})") << true;
    QTest::addRow("capitals") << std::string(R"({"type":"apiKey","apiKeyLocation":"QUERY"})") << false;
    QTest::addRow("missing") << std::string(R"({"type":"apiKey"})") << false;
    // Only an API key has a location: another type's is not read.
    QTest::addRow("a bearer token's") << std::string(R"({"type":"bearer","apiKeyLocation":"query"})") << false;
    QTest::addRow("anything else") << std::string(R"({"type":"apiKey","apiKeyLocation":"cookie"})") << false;
}

void TestVelmoraRequest::apiKeyLocationIsCaseSensitive()
{
    QFETCH(std::string, auth);
    QFETCH(bool, query);
    const auto location = RequestAuth::fromJson(parseJson(auth)).apiKeyLocation;
    QCOMPARE(location == ApiKeyLocation::Query, query);
}

void TestVelmoraRequest::bodyThatIsNotAnObjectMeansNoBody()
{
    // The first value is a JSON string whose text looks like an object. It is not parsed a second
    // time, so it means no body, just as a list, a null or a number does.
    for (const char* body : {R"("{\"a\":1}")", "[1]", "null", "3"}) {
        // Splices the value into an object, which for the list gives {"id":"x","body":[1]}.
        const VelmoraRequest request =
            VelmoraRequest::fromJson(parseJson(std::string(R"({"id":"x","body":)") + body + "}"));
        QVERIFY2(!request.body, body);
        QVERIFY(request.toJson()["body"].is_null());
    }
    // Authentication and metadata follow the same rule: a value that is not an object is passed
    // over and the defaults are used.
    QCOMPARE(VelmoraRequest::fromJson(parseJson(R"({"auth":"x","metadata":[]})")).auth, RequestAuth{});
}

// The counterpart of the lenient cases: inside an object that is read, a field of the wrong kind
// is an error. A query given as a list fails too, where a body given as a list is ignored. The
// message must name the key, so each row spells it out in full.
void TestVelmoraRequest::wrongKindFails_data()
{
    QTest::addColumn<std::string>("object");
    QTest::addColumn<QString>("message");
    QTest::addRow("method number") << std::string(R"({"method":1})") << QStringLiteral("\"method\" must be a string");
    QTest::addRow("name number") << std::string(R"({"name":2})") << QStringLiteral("\"name\" must be a string");
    QTest::addRow("id number") << std::string(R"({"id":2})") << QStringLiteral("\"id\" must be a string");
    QTest::addRow("url list") << std::string(R"({"url":[]})") << QStringLiteral("\"url\" must be a string");
    // For an entry of a map the message names both the entry and the map. A is a proper string, so
    // B is the one reported.
    QTest::addRow("header value number") << std::string(R"({"headers":{"A":"x","B":1}})")
                                         << QStringLiteral("\"B\" in \"headers\" must be a string");
    QTest::addRow("query list") << std::string(R"({"query":["a"]})") << QStringLiteral("\"query\" must be an object");
    QTest::addRow("body text number") << std::string(R"({"body":{"text":1}})")
                                      << QStringLiteral("\"text\" must be a string");
    QTest::addRow("body type flag") << std::string(R"({"body":{"type":true}})")
                                    << QStringLiteral("\"type\" must be a string");
    // A null in form data is not taken as a missing value; the entry is refused.
    QTest::addRow("form value null") << std::string(R"({"body":{"formData":{"a":null}}})")
                                     << QStringLiteral("\"a\" in \"formData\" must be a string");
    QTest::addRow("auth token number") << std::string(R"({"auth":{"token":5}})")
                                       << QStringLiteral("\"token\" must be a string");
    // There is no type here, so the location would not be used, but its kind is checked all the
    // same.
    QTest::addRow("location number") << std::string(R"({"auth":{"apiKeyLocation":5}})")
                                     << QStringLiteral("\"apiKeyLocation\" must be a string");
    QTest::addRow("flag as text") << std::string(R"({"metadata":{"deprecated":"yes"}})")
                                  << QStringLiteral("\"deprecated\" must be a boolean");
    QTest::addRow("updatedAt number") << std::string(R"({"updatedAt":5})")
                                      << QStringLiteral("\"updatedAt\" must be a string");
}

void TestVelmoraRequest::wrongKindFails()
{
    QFETCH(std::string, object);
    QFETCH(QString, message);
    try {
        VelmoraRequest::fromJson(parseJson(object));
        QFAIL("a wrong kind was accepted");
    } catch (const FormatError& error) {
        QCOMPARE(QString::fromStdString(error.message()), message);
    }
}

// In Changes a field that is not set means keep what is there, so it cannot also mean remove.
// Removing the body therefore takes a flag of its own.
void TestVelmoraRequest::copyWith_data()
{
    QTest::addColumn<VelmoraRequest::Changes>("changes");
    QTest::addColumn<VelmoraRequest>("expected");
    const VelmoraRequest base = sample();
    const RequestBodyData other{.type = RequestBodyType::RawText, .text = "plain"};
    auto withoutBody = base;
    withoutBody.body.reset();
    auto withOtherBody = base;
    withOtherBody.body = other;
    auto renamed = base;
    renamed.name = "List pets";
    renamed.method = "GET";
    QTest::addRow("no changes keeps everything") << VelmoraRequest::Changes{} << base;
    // Both are given, and the flag decides: the result has no body, and the new one is dropped.
    QTest::addRow("clear flag wins over a new body")
        << VelmoraRequest::Changes{.body = other, .clearBody = true} << withoutBody;
    QTest::addRow("new body replaces") << VelmoraRequest::Changes{.body = other} << withOtherBody;
    QTest::addRow("several fields") << VelmoraRequest::Changes{.name = "List pets", .method = "GET"} << renamed;
}

void TestVelmoraRequest::copyWith()
{
    QFETCH(VelmoraRequest::Changes, changes);
    QFETCH(VelmoraRequest, expected);
    QCOMPARE(sample().copyWith(changes), expected);
}

// A flag explicitly set to false has to be told apart from one that was not mentioned. deprecated
// and conflicted are named and turn false, while missingFromSpec is not named and stays true.
void TestVelmoraRequest::metadataCopyWithKeepsProvenance()
{
    const RequestMetadata metadata = sample().metadata;
    const RequestMetadata changed = metadata.copyWith(
        {.deprecated = false, .conflicted = false, .lastOpenApiRequest = JsonValue(Json{{"name", "newer"}})});
    QCOMPARE(changed.source, metadata.source);
    QCOMPARE(changed.importKey, metadata.importKey);
    QVERIFY(!changed.deprecated);
    QVERIFY(changed.missingFromSpec);
    QVERIFY(!changed.conflicted);
    QCOMPARE(changed.lastImportedRequest, metadata.lastImportedRequest);
    QCOMPARE(compactJson(changed.lastOpenApiRequest->get()), std::string(R"({"name":"newer"})"));
    // Authentication follows the same pattern: the field that is named gets its value, starting
    // here from an empty record.
    QCOMPARE(RequestAuth{}.copyWith({.token = "t"}).token, std::optional<std::string>("t"));
}

void TestVelmoraRequest::comparableJsonIgnoresIdMetadataAndTimestamp()
{
    const VelmoraRequest request = sample();
    // Changes the three fields that are not the user's edits, all in one copy, so the comparison
    // has to pass over each of them.
    const VelmoraRequest other =
        request.copyWith({.id = "r2", .metadata = RequestMetadata{}, .updatedAt = "2030-01-01T00:00:00.000"});
    QVERIFY(jsonStringEquals(request.comparableJson(), other.comparableJson()));
    QCOMPARE(keysOf(request.comparableJson()),
             (std::vector<std::string>{"name", "method", "url", "headers", "query", "body", "auth"}));
    QVERIFY(!jsonStringEquals(request.comparableJson(), request.copyWith({.url = "x"}).comparableJson()));
    // Removing the body counts as an edit, just as a changed URL does.
    QVERIFY(!jsonStringEquals(request.comparableJson(), request.copyWith({.clearBody = true}).comparableJson()));
}

// The same two headers in another order count as a change, because the comparison works on the
// stored form, where the order is kept.
void TestVelmoraRequest::comparableJsonSeesHeaderOrder()
{
    const VelmoraRequest request = sample();
    const VelmoraRequest swapped =
        request.copyWith({.headers = OrderedStringMap{{"X-Trace", "{{trace}}"}, {"Accept", "application/json"}}});
    QVERIFY(!jsonStringEquals(request.comparableJson(), swapped.comparableJson()));
}

// A copy starts its own life under the id the caller gives it. It loses the deprecated and missing
// flags and the snapshot of the last import, but keeps where it came from, its conflict flag, the
// latest snapshot from the specification and the import time.
void TestVelmoraRequest::duplicateResetsImportState()
{
    const VelmoraRequest request = sample();
    const VelmoraRequest copy = request.duplicate("r9");
    QCOMPARE(copy.id, std::string("r9"));
    QCOMPARE(copy.name, std::string("Create pet Copy"));
    QVERIFY(!copy.metadata.deprecated);
    QVERIFY(!copy.metadata.missingFromSpec);
    QVERIFY(!copy.metadata.lastImportedRequest);
    QCOMPARE(copy.metadata.importKey, request.metadata.importKey);
    QCOMPARE(copy.metadata.source, request.metadata.source);
    QCOMPARE(copy.metadata.conflicted, request.metadata.conflicted);
    QCOMPARE(copy.metadata.lastOpenApiRequest, request.metadata.lastOpenApiRequest);
    QCOMPARE(copy.metadata.importTimestamp, request.metadata.importTimestamp);
    // The first half guards the second: an empty time must not be dereferenced. The copy gets a
    // time of its own and does not take over that of the original.
    QVERIFY(copy.updatedAt && *copy.updatedAt != *request.updatedAt);
    // With the name put back, nothing the user could have edited differs between the two.
    QVERIFY(jsonStringEquals(copy.copyWith({.name = request.name}).comparableJson(), request.comparableJson()));
    // The suffix is added without looking for an earlier one, so copies of copies collect it.
    QCOMPARE(copy.duplicate("r10").name, std::string("Create pet Copy Copy"));
}

void TestVelmoraRequest::disabledRowsAreStoredOnlyWhenThereAreSome()
{
    VelmoraRequest request = sample();
    const Json plain = request.toJson();
    for (const char* key : {"disabledHeaders", "disabledQuery"}) QVERIFY(!plain.contains(key));
    QVERIFY(!plain["body"].contains("disabledFormData"));

    request.disabledHeaders = {{"Authorization", "Bearer old"}, {"X-Debug", "1"}};
    // limit is also among the enabled parameters, with the value 10. The two lists are separate,
    // so one name can stand in both with different values.
    request.disabledQuery = {{"limit", "500"}};
    // The body is optional, and this relies on sample() having one.
    request.body->disabledFormData = {{"draft", "yes"}};
    const Json stored = request.toJson();
    QCOMPARE(stored["disabledHeaders"], (Json{{"Authorization", "Bearer old"}, {"X-Debug", "1"}}));
    QCOMPARE(stored["disabledQuery"], (Json{{"limit", "500"}}));
    QCOMPARE(stored["body"]["disabledFormData"], (Json{{"draft", "yes"}}));
    QCOMPARE(VelmoraRequest::fromJson(parseJson(compactJson(stored))), request);
    // Switching a row off is an edit of the request; the enabled rows are untouched by it.
    QCOMPARE(request.comparableJson()["disabledQuery"], stored["disabledQuery"]);
    // The enabled limit of 10 is still there, so a switched-off row with the same name does not
    // displace it.
    QCOMPARE(request.comparableJson()["query"], plain["query"]);
    QVERIFY(!sample().comparableJson().contains("disabledHeaders"));
}

// Each row follows typed text through four stages: the URL that is kept, the query map, the
// parameter list and the URL field. A query that a map can hold in full moves into the map;
// otherwise all of it stays in the URL and the map is empty, though the list still shows its
// entries.
void TestVelmoraRequest::urlTextAndParametersAreOne_data()
{
    using Entries = std::vector<query::Entry>;
    // The literals in the rows can be plain C strings because Qt Test turns them into QString. The
    // other columns get no such help, so an empty list needs the typed constant.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("url");   // what the request keeps as its URL
    QTest::addColumn<Entries>("map");   // and in its query map
    QTest::addColumn<Entries>("shown"); // what the parameter list shows
    QTest::addColumn<QString>("field"); // what the URL field shows afterwards
    const Entries none;
    QTest::addRow("no query") << "{{baseUrl}}/pets"
                              << "{{baseUrl}}/pets" << none << none << "{{baseUrl}}/pets";
    QTest::addRow("two parameters") << "{{baseUrl}}/pets?a=1&b=2"
                                    << "{{baseUrl}}/pets" << Entries{{"a", "1"}, {"b", "2"}}
                                    << Entries{{"a", "1"}, {"b", "2"}} << "{{baseUrl}}/pets?a=1&b=2";
    // Both %20 and + are read as a space, and a space is written back as %20, so a+b comes back as
    // a%20b. An escaped plus is read as a real one and is escaped again, which keeps 1+1 from
    // turning into "1 1".
    QTest::addRow("escapes and plus") << "https://h.test/s?q=red%20shoes&plus=1%2B1&amp=x%26y&sp=a+b"
                                      << "https://h.test/s"
                                      << Entries{{"q", "red shoes"}, {"plus", "1+1"}, {"amp", "x&y"}, {"sp", "a b"}}
                                      << Entries{{"q", "red shoes"}, {"plus", "1+1"}, {"amp", "x&y"}, {"sp", "a b"}}
                                      << "https://h.test/s?q=red%20shoes&plus=1%2B1&amp=x%26y&sp=a%20b";
    // The spaces inside the placeholder are not escaped, since it is replaced as a whole before
    // sending.
    QTest::addRow("placeholders stay whole")
        << "h/x?{{name}}={{ a }}&t={{token}}"
        << "h/x" << Entries{{"{{name}}", "{{ a }}"}, {"t", "{{token}}"}}
        << Entries{{"{{name}}", "{{ a }}"}, {"t", "{{token}}"}} << "h/x?{{name}}={{ a }}&t={{token}}";
    // Braces around what is no name are text, sent as such: the same grammar as sending's.
    QTest::addRow("braces that hold no placeholder")
        << "h/x?v={{a b}}"
        << "h/x" << Entries{{"v", "{{a b}}"}} << Entries{{"v", "{{a b}}"}} << "h/x?v={{a%20b}}";
    // The text is split at the first equals sign; the later one belongs to the value and is
    // written back unescaped.
    QTest::addRow("a value holding =") << "h/x?f=a=b"
                                       << "h/x" << Entries{{"f", "a=b"}} << Entries{{"f", "a=b"}} << "h/x?f=a=b";
    // What a map cannot hold stays written in the URL and is sent as typed.
    QTest::addRow("repeated names") << "h/x?tag=a&tag=b"
                                    << "h/x?tag=a&tag=b" << none << Entries{{"tag", "a"}, {"tag", "b"}}
                                    << "h/x?tag=a&tag=b";
    // In a map, debug and debug= would be the same entry, so the difference would be lost. The
    // whole query stays in the URL, including a=1, which could have moved on its own.
    QTest::addRow("a bare flag") << "h/x?debug&a=1"
                                 << "h/x?debug&a=1" << none << Entries{{"debug", ""}, {"a", "1"}} << "h/x?debug&a=1";
    // The percent sign starts no full escape, so it is shown as typed. Writing it back from a map
    // would turn it into %25 and change the text.
    QTest::addRow("half an escape") << "h/x?a=100%"
                                    << "h/x?a=100%" << none << Entries{{"a", "100%"}} << "h/x?a=100%";
    // The fragment is not part of the value: the list shows 1 and not 1#top.
    QTest::addRow("a fragment") << "h/x?a=1#top"
                                << "h/x?a=1#top" << none << Entries{{"a", "1"}} << "h/x?a=1#top";
    // The last ampersand opens an empty entry in the list and stays in the field, so the text does
    // not change under the user's hands while a second parameter is being typed.
    QTest::addRow("typing on after &") << "h/x?a=1&"
                                       << "h/x?a=1&" << none << Entries{{"a", "1"}, {"", ""}} << "h/x?a=1&";
}

void TestVelmoraRequest::urlTextAndParametersAreOne()
{
    using Entries = std::vector<query::Entry>;
    QFETCH(QString, typed);
    QFETCH(QString, url);
    QFETCH(Entries, map);
    QFETCH(Entries, shown);
    QFETCH(QString, field);
    // The map the request had is replaced: nothing is sent twice.
    VelmoraRequest request{.url = "old", .query = {{"a", "stale"}}};
    query::setUrlText(request, typed.toStdString());
    QCOMPARE(request.url, url.toStdString());
    // Copies the map into a list of entries so that it can be compared with the column, order
    // included.
    Entries mapped;
    for (const auto& [key, value] : request.query) mapped.push_back({key, value});
    QVERIFY(mapped == map);
    QVERIFY(query::entriesOf(request) == shown);
    QCOMPARE(query::urlText(request), field.toStdString());
    // The field's text means the same again.
    VelmoraRequest again;
    // Text taken from the field and put back must give the same entries. This holds even where the
    // text itself was rewritten, such as a+b to a%20b.
    query::setUrlText(again, query::urlText(request));
    QVERIFY(query::entriesOf(again) == shown);
    // A map beside a URL with a fragment (a cURL import's) is shown before the fragment, where it is sent.
    VelmoraRequest imported{.url = "h/x#top", .query = {{"a", "1"}}};
    // Adding the parameter at the end would place it inside the fragment, which is not sent to the
    // server.
    QCOMPARE(query::urlText(imported), std::string("h/x?a=1#top"));
}

// The other direction: the list is edited, and the URL follows. The new entries replace the whole
// query, whether it stood in the URL or in the map.
void TestVelmoraRequest::editedParametersRewriteTheQuery_data()
{
    using Entries = std::vector<query::Entry>;
    QTest::addColumn<QString>("url");
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("field");
    // The old parameter is gone, and the space, ampersand and plus in the values are escaped. The
    // placeholder at the front is left alone.
    QTest::addRow("into the map") << "{{baseUrl}}/s?old=1" << Entries{{"q", "a b&c"}, {"n", "1+1"}}
                                  << "{{baseUrl}}/s?q=a%20b%26c&n=1%2B1";
    // An equals sign in a name must be escaped, or the name would end there on the next reading.
    // In a value it can stay as it is.
    QTest::addRow("a name with = and #") << "h/x" << Entries{{"a=b#c", "%"}} << "h/x?a%3Db%23c=%25";
    QTest::addRow("repeated names") << "h/x?z=0" << Entries{{"k", "1"}, {"k", "2"}} << "h/x?k=1&k=2";
    // With no entries left, the question mark goes too.
    QTest::addRow("all removed") << "h/x?k=1&k=2" << Entries{} << "h/x";
    QTest::addRow("before a fragment") << "h/x?a=1#top" << Entries{{"a", "2"}} << "h/x?a=2#top";
}

void TestVelmoraRequest::editedParametersRewriteTheQuery()
{
    using Entries = std::vector<query::Entry>;
    QFETCH(QString, url);
    QFETCH(Entries, entries);
    QFETCH(QString, field);
    // The map starts with an entry that no row expects, so each row also checks that setEntries
    // leaves nothing of it behind.
    VelmoraRequest request{.url = url.toStdString(), .query = {{"mapped", "x"}}};
    query::setEntries(request, entries);
    QCOMPARE(query::urlText(request), field.toStdString());
    QVERIFY(query::entriesOf(request) == entries);
}

void TestVelmoraRequest::timeLimitsAreStoredOnlyWhenSet()
{
    // Files written without limits stay as they were; a limit set is kept under a key older readers pass over.
    VelmoraRequest request{.id = "r1", .name = "Slow report", .url = "https://h.test/report"};
    QVERIFY(!request.toJson().contains("timeouts"));
    QVERIFY(
        !request.comparableJson().contains("timeouts")); // snapshots taken before limits existed still compare equal
    request.timeouts = RequestTimeouts{.totalMs = 300'000, .idleMs = 90'000};
    // The limit for connecting was not set, so its key is left out; a limit is not written as null
    // or 0.
    QCOMPARE(request.toJson()["timeouts"], (Json{{"totalMs", 300'000}, {"idleMs", 90'000}}));
    QCOMPARE(VelmoraRequest::fromJson(parseJson(compactJson(request.toJson()))), request);
    // A limit is the user's edit like any other: the stored comparison sees it.
    QCOMPARE(request.comparableJson()["timeouts"], request.toJson()["timeouts"]);

    // The project's defaults, in its settings; a request's own come first, limit by limit.
    AppSettings settings;
    QVERIFY(!settings.toJson().contains("requestTimeouts"));
    settings.requestTimeouts = RequestTimeouts{.connectMs = 5'000, .idleMs = 10'000};
    QCOMPARE(AppSettings::fromJson(settings.toJson()), settings);
    // The total comes from the request, as the settings have none, and the 5,000 for connecting
    // comes from the settings. Both set an idle limit, and the request's 90,000 beats the 10,000.
    QCOMPARE(request.timeouts.over(settings.requestTimeouts),
             (RequestTimeouts{.totalMs = 300'000, .connectMs = 5'000, .idleMs = 90'000}));

    // Zero is refused and not read as "no limit", which is expressed by leaving the key out. In
    // the other two rows just the start of the message is fixed, so the wording after it may
    // change.
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {R"({"timeouts": {"idleMs": 0}})", "\"timeouts\": \"idleMs\" must be a positive number of milliseconds"},
             {R"({"timeouts": {"totalMs": "soon"}})", "\"timeouts\": "},
             {R"({"timeouts": [1]})", "\"timeouts\": "}}) {
        try {
            VelmoraRequest::fromJson(parseJson(text));
            QFAIL(text.c_str());
        } catch (const FormatError& error) {
            QVERIFY2(error.message().starts_with(message), error.what());
        }
    }
}

// Every field is filled in while the type varies, as when a user tries one type after another.
// What is stored must depend on the type alone.
void TestVelmoraRequest::onlyTheChosenAuthIsKept_data()
{
    QTest::addColumn<RequestAuth>("auth");
    QTest::addColumn<QStringList>("stored"); // the fields written with a value
    const RequestAuth typedEverything{.type = AuthType::None,
                                      .token = "tok",
                                      .username = "ana",
                                      .password = "s3cret",
                                      .apiKeyName = "X-Key",
                                      .apiKeyValue = "k3y",
                                      .apiKeyLocation = ApiKeyLocation::Query};
    // Changes the type and nothing else, so the fields of the other types are still filled when
    // the record is written.
    const auto as = [&](AuthType type) { return typedEverything.copyWith({.type = type}); };
    QTest::newRow("none") << as(AuthType::None) << QStringList{};
    QTest::newRow("bearer") << as(AuthType::Bearer) << QStringList{"token=tok"};
    QTest::newRow("basic") << as(AuthType::Basic) << QStringList{"username=ana", "password=s3cret"};
    QTest::newRow("api key") << as(AuthType::ApiKey)
                             << QStringList{"apiKeyName=X-Key", "apiKeyValue=k3y", "apiKeyLocation=query"};
}

void TestVelmoraRequest::onlyTheChosenAuthIsKept()
{
    QFETCH(RequestAuth, auth);
    QFETCH(QStringList, stored);
    // A password typed under Basic leaves no trace in the file once the request is Bearer.
    const Json json = auth.toJson();
    QStringList written;
    // Collects the fields that carry something typed. Nulls are passed over, and so is a location
    // of "header", which is the default and not a choice; the "query" of the API key row is still
    // listed.
    for (const auto& [key, value] : json.items())
        if (key != "type" && value.is_string() && !(key == "apiKeyLocation" && value == "header"))
            written << QString::fromStdString(key + "=" + value.get<std::string>());
    QCOMPARE(written, stored);
    // Reading back gives the record reduced to its chosen type, not the original with all its
    // fields.
    QCOMPARE(RequestAuth::fromJson(json), auth.chosenOnly());
    // What another type holds is no edit of the user's: the draft keeps it, a save drops it, the tab is saved.
    const VelmoraRequest draft{.id = "r", .name = "r", .auth = auth};
    const VelmoraRequest saved = VelmoraRequest::fromJson(draft.toJson());
    QVERIFY(sameEdits(draft, saved));
    QVERIFY(jsonStringEquals(draft.comparableJson(), saved.comparableJson()));
}

// Sorts the fields of a request into those the user edits and those that belong to the project.
// The field names are plain text that sameEditsCoversEveryField() matches one by one, so a name
// has to be spelled the same in both places.
void TestVelmoraRequest::sameEditsCoversEveryField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("isEdit"); // the user's, which an unsaved tab keeps and a save must not lose
    // Every field of a request is in this table: a new one breaks the line below until it is added here.
    [[maybe_unused]] const auto& [id, name, method, url, headers, query, body, auth, metadata, updatedAt, timeouts,
                                  disabledHeaders, disabledQuery, pathVariables, folderId, captures, assertions] =
        VelmoraRequest{};
    // A new field needs more than its place in the binding above: it also has to go into one of
    // these two lists and get its own line in the test. The binding fails to compile without it,
    // but a name missing from both lists goes unnoticed.
    for (const char* field : {"name", "method", "url", "headers", "query", "body", "auth", "timeouts",
                              "disabledHeaders", "disabledQuery", "pathVariables", "captures", "assertions"})
        QTest::addRow("%s", field) << QString::fromLatin1(field) << true;
    // Where the request stands in the tree is the project's, as its identity is.
    for (const char* field : {"id", "metadata", "updatedAt", "folderId"})
        QTest::addRow("%s", field) << QString::fromLatin1(field) << false;
}

void TestVelmoraRequest::sameEditsCoversEveryField()
{
    QFETCH(QString, field);
    QFETCH(bool, isEdit);
    VelmoraRequest saved{.id = "a",
                         .name = "List",
                         .url = "https://a.test/items",
                         .headers = {{"Accept", "*/*"}},
                         .query = {{"page", "1"}}};
    // The body has to exist before the copy is made, because the row for the body changes its text
    // in place.
    saved.body = RequestBodyData{.type = RequestBodyType::Json, .text = "{}"};
    VelmoraRequest edited = saved;
    // One of these conditions holds in each row, so the two records differ in exactly the field
    // under test.
    if (field == "id") edited.id = "b";
    if (field == "name") edited.name = "List all";
    if (field == "method") edited.method = "POST";
    if (field == "url") edited.url = "https://a.test/orders";
    if (field == "headers") edited.headers = {{"Accept", "application/json"}};
    if (field == "query") edited.query = {{"page", "2"}};
    if (field == "body") edited.body->text = "{\"a\": 1}";
    if (field == "auth") edited.auth = RequestAuth{.type = AuthType::Bearer, .token = "t"};
    if (field == "metadata") edited.metadata.sourceTag = "pets";
    if (field == "updatedAt") edited.updatedAt = "2027-01-03T05:00:00.000";
    if (field == "timeouts") edited.timeouts.totalMs = 5000;
    if (field == "disabledHeaders") edited.disabledHeaders = {{"X-Trace", "1"}};
    if (field == "disabledQuery") edited.disabledQuery = {{"debug", "1"}};
    if (field == "pathVariables") edited.pathVariables = {{"id", "7"}};
    if (field == "folderId") edited.folderId = "f-orders";
    if (field == "captures") edited.captures = {{.name = "token", .source = "res.body.token"}};
    if (field == "assertions") edited.assertions = {{.target = "res.status", .op = "eq", .value = "200"}};
    // Catches a field that is listed in the table but has no line above. Without this check, such
    // a row would compare two equal records, and a field marked as no edit would pass untested.
    QVERIFY2(!(edited == saved), "the row changes nothing");
    // A difference in an edited field must be noticed, and one in id, metadata, time or folder
    // must not be, or moving a request would mark it as unsaved.
    QCOMPARE(!sameEdits(edited, saved), isEdit);
    // The rule without the body differs from it in the body alone.
    QCOMPARE(!sameEditsBesideTheBody(edited, saved), isEdit && field != "body");
    // The stored comparison says the same.
    QCOMPARE(!jsonStringEquals(edited.comparableJson(), saved.comparableJson()), isEdit);
}

// The macro defines main(), so this file is built into a test program of its own.
QTEST_GUILESS_MAIN(TestVelmoraRequest)
#include "test_velmora_request.moc"
