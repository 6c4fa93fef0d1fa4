// Snippets byte for byte for every target, the rules about credentials, keys and bodies, and a round trip
// through the cURL importer.
#include "core/services/code_snippet_service.h"
#include "core/services/curl_service.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/test_printers.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace velmora;

// Requests are rendered by CodeSnippetService and the text is compared with literals, in full for
// each target and by parts for credentials, keys and bodies. A slot ending in _data fills a table,
// and the slot of the same name runs once per row and fetches the columns by name. The variables
// are shared and constant, so the tests do not depend on each other. The curl output is also fed
// to CurlService::parse, which ties the quoting of the one to the unquoting of the other.
// SnippetLanguage is declared as a metatype here because it is a table column.
Q_DECLARE_METATYPE(velmora::SnippetLanguage)

namespace {

// The base and token values fill the placeholders of URLs and credentials. The x entry serves the
// body rows, which show where a body is resolved and where it is not.
const Json kVariables = Json{{"base", "https://api.example.test"}, {"token", "t0k"}, {"x", "resolved"}};

// Uses every part a snippet may draw on: a placeholder in the URL, a header, two query entries, a
// JSON body and a bearer token. The space in "a b" shows that query values are written as typed,
// without percent encoding. Designated initialisers must follow the order in which the struct
// declares its fields.
VelmoraRequest createPet()
{
    return VelmoraRequest{.id = "r", .name = "Create pet", .method = HttpMethod::Post, .url = "{{base}}/pets",
                          .headers = {{"Accept", "application/json"}},
                          .query = {{"limit", "10"}, {"q", "a b"}},
                          .body = RequestBodyData{.type = RequestBodyType::Json, .text = "{\"name\":\"Rex\"}"},
                          .auth = RequestAuth{.type = AuthType::Bearer, .token = "{{token}}"}};
}

// The bare counterpart of createPet: no header, body or credentials, so the rows show what a
// target writes for a part that is not there. Other tests use copyWith on it to add just the part
// they examine.
VelmoraRequest plainGet()
{
    return VelmoraRequest{.id = "g", .name = "Get", .method = HttpMethod::Get, .url = "https://h.test/x?y=1",
                          .query = {{"z", "2"}}};
}

// Case-sensitive search. An empty part counts as found, so an expected part must hold text to
// prove anything.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

class TestCodeSnippetService : public QObject
{
    Q_OBJECT
private slots:
    void everyTarget_data();
    void everyTarget();
    void basicCredentialsNeverAppear();
    void apiKeys();
    void bodies_data();
    void bodies();
    void curlLineIsSafeToPasteIntoAShell();
    void generateAllInOrder();
    void curlRoundTrip_data();
    void curlRoundTrip();
};

// The values streamed into a row must come in the order and with the exact types of the columns,
// which is why the literals are wrapped in std::string.
void TestCodeSnippetService::everyTarget_data()
{
    QTest::addColumn<VelmoraRequest>("request");
    QTest::addColumn<SnippetLanguage>("language");
    QTest::addColumn<std::string>("expected");

    const VelmoraRequest pet = createPet();
    QTest::addRow("curl") << pet << SnippetLanguage::Curl
                          << std::string("curl -X POST \"https://api.example.test/pets?limit=10&q=a b\" \\\n"
                                         "  -H \"Accept: application/json\" \\\n"
                                         "  -H \"Authorization: Bearer t0k\" \\\n"
                                         "  -d '{\"name\":\"Rex\"}'");
    QTest::addRow("javascriptFetch") << pet << SnippetLanguage::JavascriptFetch
                                     << std::string("fetch('https://api.example.test/pets?limit=10&q=a b', {\n"
                                                    "  method: 'POST',\n"
                                                    "  headers: {'Accept': 'application/json', 'Authorization': 'Bearer t0k'},\n"
                                                    "  body: '{\"name\":\"Rex\"}',\n"
                                                    "});");
    QTest::addRow("typescriptFetch") << pet << SnippetLanguage::TypescriptFetch
                                     << std::string("const response = await fetch('https://api.example.test/pets?limit=10&q=a b', {\n"
                                                    "  method: 'POST',\n"
                                                    "  headers: {'Accept': 'application/json', 'Authorization': 'Bearer t0k'},\n"
                                                    "  body: '{\"name\":\"Rex\"}',\n"
                                                    "});");
    // The body stands between triple quotes, so the double quotes of the JSON need no backslash,
    // unlike in the Java and C# rows.
    QTest::addRow("pythonRequests") << pet << SnippetLanguage::PythonRequests
                                    << std::string("import requests\n"
                                                   "\n"
                                                   "response = requests.request(\n"
                                                   "    'POST',\n"
                                                   "    'https://api.example.test/pets?limit=10&q=a b',\n"
                                                   "    headers={'Accept': 'application/json', 'Authorization': 'Bearer t0k'},\n"
                                                   "    data='''{\"name\":\"Rex\"}''',\n"
                                                   ")");
    QTest::addRow("dartDio") << pet << SnippetLanguage::DartDio
                             << std::string("final dio = Dio();\n"
                                            "final response = await dio.request(\n"
                                            "  'https://api.example.test/pets?limit=10&q=a b',\n"
                                            "  options: Options(method: 'POST', headers: {'Accept': 'application/json', "
                                            "'Authorization': 'Bearer t0k'}),\n"
                                            "  data: '''{\"name\":\"Rex\"}''',\n"
                                            ");");
    // Java puts the body in a double-quoted literal, so {"name":"Rex"} is written with a backslash
    // before each inner quote. Neither Accept nor Authorization is part of the expected text here,
    // nor in the Kotlin and C# rows; apiKeys relies on the same split.
    QTest::addRow("javaHttpClient") << pet << SnippetLanguage::JavaHttpClient
                                    << std::string("var client = HttpClient.newHttpClient();\n"
                                                   "var request = HttpRequest.newBuilder()\n"
                                                   "    .uri(URI.create(\"https://api.example.test/pets?limit=10&q=a b\"))\n"
                                                   "    .method(\"POST\", HttpRequest.BodyPublishers.ofString(\"{\\\"name\\\":\\\"Rex\\\"}\"))\n"
                                                   "    .build();");
    QTest::addRow("kotlinOkHttp") << pet << SnippetLanguage::KotlinOkHttp
                                  << std::string("val client = OkHttpClient()\n"
                                                 "val request = Request.Builder()\n"
                                                 "  .url(\"https://api.example.test/pets?limit=10&q=a b\")\n"
                                                 "  .method(\"POST\", \"\"\"{\"name\":\"Rex\"}\"\"\".toRequestBody())\n"
                                                 "  .build()");
    // C# names the method by a property, so POST is written as HttpMethod.Post. The body follows
    // as a separate statement, and the text then ends without a line break.
    QTest::addRow("csharpHttpClient") << pet << SnippetLanguage::CsharpHttpClient
                                      << std::string("var client = new HttpClient();\n"
                                                     "var request = new HttpRequestMessage(HttpMethod.Post, "
                                                     "\"https://api.example.test/pets?limit=10&q=a b\");\n"
                                                     "request.Content = new StringContent(\"{\\\"name\\\":\\\"Rex\\\"}\");");

    const VelmoraRequest get = plainGet();
    // The backslash and line break come only in front of a further option, so a request without
    // headers and body stays on one line.
    QTest::addRow("curl, one line, two question marks") << get << SnippetLanguage::Curl
                                                        << std::string("curl -X GET \"https://h.test/x?y=1?z=2\"");
    // The headers option is written even when empty, and the place of the body keeps its
    // indentation: a line of two spaces stands before the closing bracket. The Python and Dart
    // rows expect the same pattern, with four and two spaces.
    QTest::addRow("fetch without body") << get << SnippetLanguage::JavascriptFetch
                                        << std::string("fetch('https://h.test/x?y=1?z=2', {\n  method: 'GET',\n  headers: {},\n  \n});");
    QTest::addRow("python without body") << get << SnippetLanguage::PythonRequests
                                         << std::string("import requests\n\nresponse = requests.request(\n    'GET',\n"
                                                        "    'https://h.test/x?y=1?z=2',\n    headers={},\n    \n)");
    QTest::addRow("dart without body") << get << SnippetLanguage::DartDio
                                       << std::string("final dio = Dio();\nfinal response = await dio.request(\n"
                                                      "  'https://h.test/x?y=1?z=2',\n  options: Options(method: 'GET', headers: {}),\n  \n);");
    // The method call of the Java builder takes a publisher in any case, so a missing body becomes
    // an empty string.
    QTest::addRow("java without body") << get << SnippetLanguage::JavaHttpClient
                                       << std::string("var client = HttpClient.newHttpClient();\n"
                                                      "var request = HttpRequest.newBuilder()\n"
                                                      "    .uri(URI.create(\"https://h.test/x?y=1?z=2\"))\n"
                                                      "    .method(\"GET\", HttpRequest.BodyPublishers.ofString(\"\"))\n"
                                                      "    .build();");
    // Kotlin tells a missing body from an empty one: null here, an empty raw string with
    // toRequestBody() in the bodies table.
    QTest::addRow("kotlin without body") << get << SnippetLanguage::KotlinOkHttp
                                         << std::string("val client = OkHttpClient()\nval request = Request.Builder()\n"
                                                        "  .url(\"https://h.test/x?y=1?z=2\")\n  .method(\"GET\", null)\n  .build()");
    // Without a body the third statement is dropped but the line break after the second stays, so
    // the text ends in a newline.
    QTest::addRow("csharp without body ends after the second line")
        << get << SnippetLanguage::CsharpHttpClient
        << std::string("var client = new HttpClient();\n"
                       "var request = new HttpRequestMessage(HttpMethod.Get, \"https://h.test/x?y=1?z=2\");\n");
    // Checks the casing on a second, longer name: first letter upper, the rest lower, giving
    // Options. Only the method differs from the row above.
    QTest::addRow("csharp method case") << get.copyWith({.method = HttpMethod::Options}) << SnippetLanguage::CsharpHttpClient
                                        << std::string("var client = new HttpClient();\n"
                                                       "var request = new HttpRequestMessage(HttpMethod.Options, "
                                                       "\"https://h.test/x?y=1?z=2\");\n");
}

// Compares the whole text, so a changed space or line break in any target fails its row.
void TestCodeSnippetService::everyTarget()
{
    QFETCH(VelmoraRequest, request);
    QFETCH(SnippetLanguage, language);
    QFETCH(std::string, expected);
    QCOMPARE(CodeSnippetService::generate(language, request, kVariables), expected);
}

// Checks that neither the user name nor the password is readable in any snippet. The credentials
// are literals without placeholders, so resolving variables cannot hide them from the search.
void TestCodeSnippetService::basicCredentialsNeverAppear()
{
    const VelmoraRequest request =
        plainGet().copyWith({.auth = RequestAuth{.type = AuthType::Basic, .username = "alice", .password = "s3cret"}});
    for (const auto& [language, snippet] : CodeSnippetService::generateAll(request, kVariables)) {
        QVERIFY2(!contains(snippet, "alice") && !contains(snippet, "s3cret"), snippet.c_str());
        // The curl line still carries the header, with a placeholder for the reader to fill in, so
        // it remains visible that the request needs credentials.
        if (language == SnippetLanguage::Curl) QVERIFY(contains(snippet, "-H \"Authorization: Basic <base64-credentials>\""));
    }
}

// The place of the key decides the outcome: a key sent in the query is left out of every snippet,
// while a key sent as a header appears in those targets that write headers.
void TestCodeSnippetService::apiKeys()
{
    const RequestAuth inQuery{.type = AuthType::ApiKey, .apiKeyName = "api_key", .apiKeyValue = "KEY123",
                              .apiKeyLocation = ApiKeyLocation::Query};
    // Both the value and the parameter name must be missing, so a leftover such as "api_key="
    // would fail as well.
    for (const auto& [language, snippet] : CodeSnippetService::generateAll(plainGet().copyWith({.auth = inQuery}), kVariables))
        QVERIFY2(!contains(snippet, "KEY123") && !contains(snippet, "api_key"), snippet.c_str());

    // Name and location are left at their defaults, and the checks below expect these to mean a
    // header called X-API-Key. The value is a placeholder, so the test also shows that it is
    // resolved to t0k.
    const RequestAuth inHeader{.type = AuthType::ApiKey, .apiKeyValue = "{{token}}"};
    for (const auto& [language, snippet] : CodeSnippetService::generateAll(plainGet().copyWith({.auth = inHeader}), kVariables)) {
        // These three targets produce no header lines, as their rows in everyTarget_data show.
        const bool writesHeaders = language != SnippetLanguage::JavaHttpClient && language != SnippetLanguage::KotlinOkHttp &&
                                   language != SnippetLanguage::CsharpHttpClient;
        // The first form is the curl header line, the second the quoted pair that fetch, Python
        // and Dart share.
        const bool shown = contains(snippet, "X-API-Key: t0k") || contains(snippet, "'X-API-Key': 't0k'");
        // Comparing the two flags checks both directions: the key must appear where headers are
        // written and must not appear elsewhere.
        QCOMPARE(shown, writesHeaders);
    }
}

void TestCodeSnippetService::bodies_data()
{
    QTest::addColumn<RequestBodyData>("body");
    QTest::addColumn<SnippetLanguage>("language");
    QTest::addColumn<std::string>("expectedPart"); // "(absent)": the snippet holds no body option
    // A body that is present but has empty text is a case of its own. Curl drops the option, while
    // the other rows write an empty literal, unlike for a request with no body at all.
    const RequestBodyData empty{.type = RequestBodyType::Json, .text = ""};
    QTest::addRow("empty json, curl") << empty << SnippetLanguage::Curl << std::string("(absent)");
    QTest::addRow("empty json, fetch") << empty << SnippetLanguage::JavascriptFetch << std::string("  body: '',\n");
    // Six quotes in a row are an opening and a closing triple quote with nothing between them; the
    // Kotlin row has the same with double quotes.
    QTest::addRow("empty json, python") << empty << SnippetLanguage::PythonRequests << std::string("    data='''''',\n");
    QTest::addRow("empty json, kotlin") << empty << SnippetLanguage::KotlinOkHttp << std::string("\"\"\"\"\"\".toRequestBody()");
    QTest::addRow("empty json, csharp") << empty << SnippetLanguage::CsharpHttpClient
                                        << std::string("request.Content = new StringContent(\"\");");
    // Form fields are joined as name=value with "&". The placeholder stays as it is although x has
    // a value, whereas the raw text below turns {{x}} into "resolved".
    const RequestBodyData form{.type = RequestBodyType::FormData, .formData = {{"a", "1"}, {"b", "{{x}}"}}};
    QTest::addRow("form fields unresolved") << form << SnippetLanguage::Curl << std::string("-d 'a=1&b={{x}}'");
    const RequestBodyData quote{.type = RequestBodyType::RawText, .text = "it's {{x}}"};
    // Fetch uses a single-quoted literal, so the apostrophe gets a backslash. The triple-quoted
    // literals of Python and Dart can hold it unchanged.
    QTest::addRow("quote in fetch") << quote << SnippetLanguage::JavascriptFetch << std::string("body: 'it\\'s resolved',");
    QTest::addRow("quote in python") << quote << SnippetLanguage::PythonRequests << std::string("data='''it's resolved''',");
    QTest::addRow("quote in dart") << quote << SnippetLanguage::DartDio << std::string("data: '''it's resolved''',");
    // A POSIX shell knows no escape inside single quotes. The quote is therefore closed, an
    // escaped apostrophe is written outside it, and a new quote is opened: it's becomes 'it'\''s'.
    QTest::addRow("quote in curl") << quote << SnippetLanguage::Curl << std::string("-d 'it'\\''s resolved'");
}

// Puts the body of the row into the plain GET request and looks only for the part that concerns
// the body, so these rows do not depend on the rest of the snippet.
void TestCodeSnippetService::bodies()
{
    QFETCH(RequestBodyData, body);
    QFETCH(SnippetLanguage, language);
    QFETCH(std::string, expectedPart);
    const std::string snippet = CodeSnippetService::generate(language, plainGet().copyWith({.body = body}), kVariables);
    // "-d" is how curl introduces a body, so the "(absent)" marker suits curl rows only. The URL
    // of the request does not contain these two characters, which keeps the search meaningful.
    if (expectedPart == "(absent)") QVERIFY2(!contains(snippet, "-d"), snippet.c_str());
    else QVERIFY2(contains(snippet, expectedPart), snippet.c_str());
}

void TestCodeSnippetService::curlLineIsSafeToPasteIntoAShell()
{
    // Each field holds characters that its own kind of quoting must neutralise: command
    // substitution in the URL, quotes, a variable and a final backslash in the header, and
    // apostrophes around a command in the body.
    const VelmoraRequest request = plainGet().copyWith(
        {.url = "https://h.test/$(id)/`id`", .headers = OrderedStringMap{{"X-A", "say \"hi\" $HOME \\"}},
         .body = RequestBodyData{.type = RequestBodyType::RawText, .text = "'; rm -rf ~; echo '"}});
    const std::string snippet = CodeSnippetService::generate(SnippetLanguage::Curl, request, kVariables);
    // URL and header stand in double quotes, where the shell still acts on the dollar sign,
    // backtick, double quote and backslash, so each gets a backslash. The last one matters most: a
    // single backslash at the end would escape the closing quote. In the body only the two
    // apostrophes change, each into '\'', so the semicolons and the tilde stay inside quotes.
    QCOMPARE(snippet, std::string("curl -X GET \"https://h.test/\\$(id)/\\`id\\`?z=2\" \\\n"
                                  "  -H \"X-A: say \\\"hi\\\" \\$HOME \\\\\" \\\n"
                                  "  -d ''\\''; rm -rf ~; echo '\\'''"));
    // What a shell would make of it is exactly what was typed.
    const VelmoraRequest back = CurlService::parse(snippet, "b");
    QCOMPARE(*back.headers.find("X-A"), std::string("say \"hi\" $HOME \\"));
    QCOMPARE(*back.body->text, std::string("'; rm -rf ~; echo '"));
}

// Ties generateAll to generate and to the kSnippetLanguages list, so that a target added to one
// and not to the other is noticed.
void TestCodeSnippetService::generateAllInOrder()
{
    const auto all = CodeSnippetService::generateAll(createPet(), kVariables);
    // Must come before the loop: a failed QCOMPARE leaves the function, so the index below cannot
    // run past the shorter list.
    QCOMPARE(all.size(), kSnippetLanguages.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        QCOMPARE(all[i].first, kSnippetLanguages[i].value);
        // The text must equal that of a single call, so generateAll may not add or change
        // anything.
        QCOMPARE(all[i].second, CodeSnippetService::generate(all[i].first, createPet(), kVariables));
    }
    QCOMPARE(label(SnippetLanguage::DartDio), std::string_view("dartDio"));
}

// The rows use no placeholders, since a resolved one could not come back as it was typed. Each row
// stresses another part of the quoting or of the parsing.
void TestCodeSnippetService::curlRoundTrip_data()
{
    QTest::addColumn<VelmoraRequest>("request");
    // The body has line breaks and an apostrophe, and the query a space, so all of these must pass
    // through unchanged. The token travels as an Authorization header, next to two ordinary
    // headers.
    QTest::addRow("json post with bearer") << VelmoraRequest{
        .id = "a", .method = HttpMethod::Post, .url = "https://h.test/items", .headers = {{"Accept", "application/json"}, {"X-Trace", "abc"}},
        .query = {{"a", "1"}, {"b", "x y"}},
        .body = RequestBodyData{.type = RequestBodyType::Json, .text = "{\n  \"n\": 1,\n  \"s\": \"it's\"\n}"},
        .auth = RequestAuth{.type = AuthType::Bearer, .token = "tok"}};
    // This body is not JSON, so it must come back as raw text. Inside single quotes the dollar
    // sign needs no escape, and the line break is kept literally.
    QTest::addRow("put with raw text") << VelmoraRequest{
        .id = "b", .method = HttpMethod::Put, .url = "http://127.0.0.1:8080/p/1",
        .body = RequestBodyData{.type = RequestBodyType::RawText, .text = "line one\nline 'two' $x"}};
    // The quotes are part of the header value, so they are escaped inside the double-quoted option
    // and must be restored.
    QTest::addRow("delete without body") << VelmoraRequest{.id = "c", .method = HttpMethod::Delete, .url = "https://h.test/x/1",
                                                           .headers = {{"If-Match", "\"etag\""}}};
    // Accented letters must come back as the same bytes, without percent encoding.
    QTest::addRow("get") << VelmoraRequest{.id = "d", .method = HttpMethod::Get, .url = "https://h.test/search",
                                           .query = {{"q", "résumé"}}};
}

void TestCodeSnippetService::curlRoundTrip()
{
    QFETCH(VelmoraRequest, request);
    // An empty object stands for "no variables".
    const std::string snippet = CodeSnippetService::generate(SnippetLanguage::Curl, request, Json::object());
    // The id is not part of a curl line, so it is handed to the parser. The checks below go field
    // by field because the name does not travel either.
    const VelmoraRequest back = CurlService::parse(snippet, request.id);
    QCOMPARE(back.method, request.method);
    QCOMPARE(back.url, request.url);
    QCOMPARE(back.query, request.query);
    QCOMPARE(back.headers, request.headers);
    // Together with the headers check this proves that the bearer header is turned back into
    // credentials and is not also kept in the header list.
    QCOMPARE(back.auth, request.auth);
    // The curl line names no body type, so the parser has to find the type from what the line does
    // contain.
    QCOMPARE(back.body, request.body);
}

// The guiless form runs on QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCodeSnippetService)
#include "test_code_snippet_service.moc"
