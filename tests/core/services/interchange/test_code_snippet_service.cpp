// Snippets byte for byte for every target, the rules about credentials, keys and bodies, and a round trip
// through the cURL importer.
#include "core/services/interchange/code_snippet_service.h"
#include "core/services/interchange/curl_service.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/test_printers.h"

#include <QTest>

#include <set>

#include <nlohmann/json.hpp>

using namespace velmora;

// Makes the type known to Qt's meta-type system, through which addColumn and QFETCH carry it. The
// macro has to stand outside every namespace, hence the full name and its place above the
// anonymous one.
Q_DECLARE_METATYPE(velmora::SnippetLanguage)

namespace {

// What the {{name}} placeholders in the requests below turn into. The value of x reads "resolved",
// so an expected text shows at once whether a placeholder was filled.
const Json kVariables = Json{{"base", "https://api.example.test"}, {"token", "t0k"}, {"x", "resolved"}};

// Touches many features in one request: placeholders in the URL and the token, a query value with
// a space, a header, a JSON body. It sets no Content-Type itself, so the one in the expected
// snippets has to come from the body type.
VelmoraRequest createPet()
{
    return VelmoraRequest{.id = "r",
                          .name = "Create pet",
                          .method = "POST",
                          .url = "{{base}}/pets",
                          .headers = {{"Accept", "application/json"}},
                          .query = {{"limit", "10"}, {"q", "a b"}},
                          .body = RequestBodyData{.type = RequestBodyType::Json, .text = "{\"name\":\"Rex\"}"},
                          .auth = RequestAuth{.type = AuthType::Bearer, .token = "{{token}}"}};
}

// Has one query parameter in the URL and one in the list, so each snippet must merge them into
// y=1&z=2. It has no body, headers or auth; other tests change just the part they are about with
// copyWith.
VelmoraRequest plainGet()
{
    return VelmoraRequest{
        .id = "g", .name = "Get", .method = "GET", .url = "https://h.test/x?y=1", .query = {{"z", "2"}}};
}

// Plain, case-sensitive substring search: "Content-Type" does not match "content-type".
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// Qt Test finds the private slots through the meta-object and pairs a slot with its data by name:
// everyTarget runs once for each row of everyTarget_data. Renaming one of a pair without the other
// leaves the test without its rows.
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
    void formsAndMethodsAsSendingSendsThem();
    void valuesAreEscapedOnlyWhereTheyWouldBreak_data();
    void valuesAreEscapedOnlyWhereTheyWouldBreak();
    void generateAllInOrder();
    void curlRoundTrip_data();
    void curlRoundTrip();
};

// Each row holds a request, a target and the whole expected snippet. The first eight rows give the
// same request to each target; the rest look at missing bodies and at method names.
void TestCodeSnippetService::everyTarget_data()
{
    QTest::addColumn<VelmoraRequest>("request");
    QTest::addColumn<SnippetLanguage>("language");
    QTest::addColumn<std::string>("expected");

    const VelmoraRequest pet = createPet();
    // URL and headers stand in double quotes, the body in single quotes, so the JSON needs no
    // escapes. The query value "a b" is form-encoded to a+b. Headers come as the request's own,
    // then auth, then the body's type.
    QTest::addRow("curl") << pet << SnippetLanguage::Curl
                          << std::string("curl -X POST \"https://api.example.test/pets?limit=10&q=a+b\" \\\n"
                                         "  -H \"Accept: application/json\" \\\n"
                                         "  -H \"Authorization: Bearer t0k\" \\\n"
                                         "  -H \"Content-Type: application/json\" \\\n"
                                         "  -d '{\"name\":\"Rex\"}'");
    QTest::addRow("javascriptFetch") << pet << SnippetLanguage::JavascriptFetch
                                     << std::string(
                                            "fetch('https://api.example.test/pets?limit=10&q=a+b', {\n"
                                            "  method: 'POST',\n"
                                            "  headers: {'Accept': 'application/json', 'Authorization': 'Bearer t0k', "
                                            "'Content-Type': 'application/json'},\n"
                                            "  body: '{\"name\":\"Rex\"}',\n"
                                            "});");
    // Same options object as the JavaScript row; only the opening "const response = await"
    // differs.
    QTest::addRow("typescriptFetch")
        << pet << SnippetLanguage::TypescriptFetch
        << std::string("const response = await fetch('https://api.example.test/pets?limit=10&q=a+b', {\n"
                       "  method: 'POST',\n"
                       "  headers: {'Accept': 'application/json', 'Authorization': 'Bearer t0k', "
                       "'Content-Type': 'application/json'},\n"
                       "  body: '{\"name\":\"Rex\"}',\n"
                       "});");
    // The JSON goes into data as text rather than into json=, which would serialise it again and
    // could change its bytes.
    QTest::addRow("pythonRequests") << pet << SnippetLanguage::PythonRequests
                                    << std::string(
                                           "import requests\n"
                                           "\n"
                                           "response = requests.request(\n"
                                           "    'POST',\n"
                                           "    'https://api.example.test/pets?limit=10&q=a+b',\n"
                                           "    headers={'Accept': 'application/json', 'Authorization': 'Bearer t0k', "
                                           "'Content-Type': 'application/json'},\n"
                                           "    data='''{\"name\":\"Rex\"}''',\n"
                                           ")");
    QTest::addRow("dartDio") << pet << SnippetLanguage::DartDio
                             << std::string(
                                    "final dio = Dio();\n"
                                    "final response = await dio.request(\n"
                                    "  'https://api.example.test/pets?limit=10&q=a+b',\n"
                                    "  options: Options(method: 'POST', headers: {'Accept': 'application/json', "
                                    "'Authorization': 'Bearer t0k', 'Content-Type': 'application/json'}),\n"
                                    "  data: '''{\"name\":\"Rex\"}''',\n"
                                    ");");
    // Java gets an ordinary string literal here, so each quote of the JSON carries a backslash.
    // The general .method call takes any method name along with a body.
    QTest::addRow("javaHttpClient")
        << pet << SnippetLanguage::JavaHttpClient
        << std::string("var client = HttpClient.newHttpClient();\n"
                       "var request = HttpRequest.newBuilder()\n"
                       "    .uri(URI.create(\"https://api.example.test/pets?limit=10&q=a+b\"))\n"
                       "    .header(\"Accept\", \"application/json\")\n"
                       "    .header(\"Authorization\", \"Bearer t0k\")\n"
                       "    .header(\"Content-Type\", \"application/json\")\n"
                       "    .method(\"POST\", HttpRequest.BodyPublishers.ofString(\"{\\\"name\\\":\\\"Rex\\\"}\"))\n"
                       "    .build();");
    // A raw string keeps the JSON readable. toRequestBody() is called without a media type, so
    // OkHttp adds no Content-Type of its own and the header above it stands.
    QTest::addRow("kotlinOkHttp") << pet << SnippetLanguage::KotlinOkHttp
                                  << std::string("val client = OkHttpClient()\n"
                                                 "val request = Request.Builder()\n"
                                                 "  .url(\"https://api.example.test/pets?limit=10&q=a+b\")\n"
                                                 "  .header(\"Accept\", \"application/json\")\n"
                                                 "  .header(\"Authorization\", \"Bearer t0k\")\n"
                                                 "  .header(\"Content-Type\", \"application/json\")\n"
                                                 "  .method(\"POST\", \"\"\"{\"name\":\"Rex\"}\"\"\".toRequestBody())\n"
                                                 "  .build()");
    // HttpClient keeps Content-Type on the content, not on the request. StringContent starts out
    // with text/plain, so the snippet removes that before adding the wanted type; without the
    // removal there would be a clash of two values.
    QTest::addRow("csharpHttpClient")
        << pet << SnippetLanguage::CsharpHttpClient
        << std::string("var client = new HttpClient();\n"
                       "var request = new HttpRequestMessage(HttpMethod.Post, "
                       "\"https://api.example.test/pets?limit=10&q=a+b\");\n"
                       "request.Headers.TryAddWithoutValidation(\"Accept\", \"application/json\");\n"
                       "request.Headers.TryAddWithoutValidation(\"Authorization\", \"Bearer t0k\");\n"
                       "request.Content = new StringContent(\"{\\\"name\\\":\\\"Rex\\\"}\");\n"
                       "request.Content.Headers.Remove(\"Content-Type\");\n"
                       "request.Content.Headers.TryAddWithoutValidation(\"Content-Type\", \"application/json\");");

    // From here on there is no body to write, and each target has its own way of leaving it out.
    const VelmoraRequest get = plainGet();
    // The URL already holds a question mark, so z=2 is joined with an ampersand. With no header or
    // body there is no line continuation either.
    QTest::addRow("curl, one line, two question marks")
        << get << SnippetLanguage::Curl << std::string("curl -X GET \"https://h.test/x?y=1&z=2\"");
    // The line for the body stays behind with just its two spaces, and the headers object stays
    // though it is empty. The comparison is exact, so this white space counts.
    QTest::addRow("fetch without body")
        << get << SnippetLanguage::JavascriptFetch
        << std::string("fetch('https://h.test/x?y=1&z=2', {\n  method: 'GET',\n  headers: {},\n  \n});");
    // Only the body option goes; the Content-Type that the text body brings is still written.
    QTest::addRow("fetch never puts a body on GET") // fetch refuses one there
        << get.copyWith({.body = RequestBodyData{.type = RequestBodyType::RawText, .text = "x"}})
        << SnippetLanguage::JavascriptFetch
        << std::string("fetch('https://h.test/x?y=1&z=2', {\n  method: 'GET',\n  headers: {'Content-Type': "
                       "'text/plain'},\n  \n});");
    // As with fetch, an indented blank line remains where data would stand, here four spaces wide.
    QTest::addRow("python without body") << get << SnippetLanguage::PythonRequests
                                         << std::string("import requests\n\nresponse = requests.request(\n    'GET',\n"
                                                        "    'https://h.test/x?y=1&z=2',\n    headers={},\n    \n)");
    QTest::addRow("dart without body")
        << get << SnippetLanguage::DartDio
        << std::string("final dio = Dio();\nfinal response = await dio.request(\n"
                       "  'https://h.test/x?y=1&z=2',\n  options: Options(method: 'GET', headers: {}),\n  \n);");
    // The builder's method call needs a publisher even when nothing is sent, hence noBody().
    QTest::addRow("java without body") << get << SnippetLanguage::JavaHttpClient
                                       << std::string("var client = HttpClient.newHttpClient();\n"
                                                      "var request = HttpRequest.newBuilder()\n"
                                                      "    .uri(URI.create(\"https://h.test/x?y=1&z=2\"))\n"
                                                      "    .method(\"GET\", HttpRequest.BodyPublishers.noBody())\n"
                                                      "    .build();");
    // OkHttp throws if a GET is given a body, so the second argument is null instead of an empty
    // body.
    QTest::addRow("kotlin without body")
        << get << SnippetLanguage::KotlinOkHttp
        << std::string("val client = OkHttpClient()\nval request = Request.Builder()\n"
                       "  .url(\"https://h.test/x?y=1&z=2\")\n  .method(\"GET\", null)\n  .build()");
    // The text keeps the line break after the request line, since nothing follows to use it.
    QTest::addRow("csharp without body ends after the second line")
        << get << SnippetLanguage::CsharpHttpClient
        << std::string("var client = new HttpClient();\n"
                       "var request = new HttpRequestMessage(HttpMethod.Get, \"https://h.test/x?y=1&z=2\");\n");
    // The static properties of HttpMethod have one capital: OPTIONS becomes Options, as POST
    // became Post above.
    QTest::addRow("csharp method case") << get.copyWith({.method = "OPTIONS"}) << SnippetLanguage::CsharpHttpClient
                                        << std::string("var client = new HttpClient();\n"
                                                       "var request = new HttpRequestMessage(HttpMethod.Options, "
                                                       "\"https://h.test/x?y=1&z=2\");\n");
}

void TestCodeSnippetService::everyTarget()
{
    QFETCH(VelmoraRequest, request);
    QFETCH(SnippetLanguage, language);
    QFETCH(std::string, expected);
    // Compares the whole text, so a changed space or line break in a template fails here. The
    // later tests look for a part only.
    QCOMPARE(CodeSnippetService::generate(language, request, kVariables), expected);
}

// Basic auth is the exception among the auth types tested here: a bearer token or an API key is
// written out, while user name and password give way to a fixed placeholder.
void TestCodeSnippetService::basicCredentialsNeverAppear()
{
    const VelmoraRequest request =
        plainGet().copyWith({.auth = RequestAuth{.type = AuthType::Basic, .username = "alice", .password = "s3cret"}});
    for (const auto& [language, snippet] : CodeSnippetService::generateAll(request, kVariables)) {
        QVERIFY2(!contains(snippet, "alice") && !contains(snippet, "s3cret"), snippet.c_str());
        // Only curl is held to the exact header text, since the other targets quote a header in
        // their own ways.
        if (language == SnippetLanguage::Curl)
            QVERIFY(contains(snippet, "-H \"Authorization: Basic <base64-credentials>\""));
    }
}

// Covers both places a key can go. The loops run over what generateAll returns, so a target added
// there is tested too.
void TestCodeSnippetService::apiKeys()
{
    // The key is expected last in the query: first the URL's own y=1, then z=2 from the list, then
    // api_key.
    const RequestAuth inQuery{.type = AuthType::ApiKey,
                              .apiKeyName = "api_key",
                              .apiKeyValue = "KEY123",
                              .apiKeyLocation = ApiKeyLocation::Query};
    // The key goes where sending puts it, so that the snippet's request is the same one.
    for (const auto& [language, snippet] :
         CodeSnippetService::generateAll(plainGet().copyWith({.auth = inQuery}), kVariables))
        QVERIFY2(contains(snippet, "https://h.test/x?y=1&z=2&api_key=KEY123"), snippet.c_str());

    // Leaves out the key's name and location on purpose, which pins the defaults: a header called
    // X-API-Key. The value is a placeholder and must arrive as t0k.
    const RequestAuth inHeader{.type = AuthType::ApiKey, .apiKeyValue = "{{token}}"};
    for (const auto& [language, snippet] :
         CodeSnippetService::generateAll(plainGet().copyWith({.auth = inHeader}), kVariables)) {
        // Three spellings cover all targets: curl's header line, the object or dictionary literal
        // of fetch, Python and Dart, and the two call arguments of Java, Kotlin and C#.
        const bool shown = contains(snippet, "X-API-Key: t0k") || contains(snippet, "'X-API-Key': 't0k'") ||
                           contains(snippet, "(\"X-API-Key\", \"t0k\")");
        QVERIFY2(shown, snippet.c_str()); // every target writes the headers
    }
}

// Rows give a body, a target and the piece of the snippet that body must produce; bodies() puts
// the body on a POST.
void TestCodeSnippetService::bodies_data()
{
    QTest::addColumn<RequestBodyData>("body");
    QTest::addColumn<SnippetLanguage>("language");
    QTest::addColumn<std::string>("expectedPart"); // "(absent)": the snippet holds no body option
    // A body that is set but has empty text is not the same as no body. curl drops the option,
    // while the other targets listed here still write an empty literal.
    const RequestBodyData empty{.type = RequestBodyType::Json, .text = ""};
    QTest::addRow("empty json, curl") << empty << SnippetLanguage::Curl << std::string("(absent)");
    QTest::addRow("empty json, fetch") << empty << SnippetLanguage::JavascriptFetch << std::string("  body: '',\n");
    // Six quotes in a row: three open the string and three close it.
    QTest::addRow("empty json, python") << empty << SnippetLanguage::PythonRequests
                                        << std::string("    data='''''',\n");
    QTest::addRow("empty json, kotlin") << empty << SnippetLanguage::KotlinOkHttp
                                        << std::string("\"\"\"\"\"\".toRequestBody()");
    QTest::addRow("empty json, csharp") << empty << SnippetLanguage::CsharpHttpClient
                                        << std::string("request.Content = new StringContent(\"\");");
    // A form is multipart in every target, its placeholders filled; the library writes the boundary.
    const RequestBodyData form{.type = RequestBodyType::FormData, .formData = {{"a", "1"}, {"b", "{{x}}"}}};
    QTest::addRow("form, curl") << form << SnippetLanguage::Curl
                                << std::string(" \\\n  -F 'a=1' \\\n  -F 'b=resolved'");
    // A form needs statements ahead of the call. The expected part ends in "fetch(" to prove that
    // they stand directly before it.
    QTest::addRow("form, fetch fields")
        << form << SnippetLanguage::JavascriptFetch
        << std::string("const form = new FormData();\nform.append('a', '1');\nform.append('b', 'resolved');\nfetch(");
    QTest::addRow("form, fetch body") << form << SnippetLanguage::TypescriptFetch << std::string("  body: form,\n");
    // requests sends multipart only when files is used. None in place of the file name makes each
    // entry a plain field, and a list of pairs keeps the order.
    QTest::addRow("form, python") << form << SnippetLanguage::PythonRequests
                                  << std::string("    files=[('a', (None, '1')), ('b', (None, 'resolved'))],\n");
    QTest::addRow("form, dart") << form << SnippetLanguage::DartDio
                                << std::string("  data: FormData.fromMap({'a': '1', 'b': 'resolved'}),\n");
    // Java's HttpClient has no multipart builder, so this snippet names the boundary itself and
    // has to write the body to match, as the next row checks.
    QTest::addRow("form, java type")
        << form << SnippetLanguage::JavaHttpClient
        << std::string(R"(.header("Content-Type", "multipart/form-data; boundary=----VelmoraFormBoundary"))");
    // Each delimiter line is the header's boundary with two more dashes in front, and the last one
    // has two more behind. The literals are raw, so \r\n here is the escape as it stands in the
    // Java source, not a real line break.
    QTest::addRow("form, java body")
        << form << SnippetLanguage::JavaHttpClient
        << std::string(
               R"(.method("POST", HttpRequest.BodyPublishers.ofString("------VelmoraFormBoundary\r\n)"
               R"(Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n------VelmoraFormBoundary\r\n)"
               R"(Content-Disposition: form-data; name=\"b\"\r\n\r\nresolved\r\n------VelmoraFormBoundary--\r\n")))");
    QTest::addRow("form, kotlin")
        << form << SnippetLanguage::KotlinOkHttp
        << std::string("  .method(\"POST\", MultipartBody.Builder()\n    .setType(MultipartBody.FORM)\n"
                       "    .addFormDataPart(\"a\", \"1\")\n    .addFormDataPart(\"b\", \"resolved\")\n    .build())");
    // ByteArrayContent brings no Content-Type to a part, whereas StringContent would label each
    // one text/plain. The names carry quotes of their own because .NET writes a simple name
    // without any.
    QTest::addRow("form, csharp")
        << form << SnippetLanguage::CsharpHttpClient
        << std::string("var form = new MultipartFormDataContent();\n"
                       R"(form.Add(new ByteArrayContent(System.Text.Encoding.UTF8.GetBytes("1")), "\"a\"");)"
                       "\n"
                       R"(form.Add(new ByteArrayContent(System.Text.Encoding.UTF8.GetBytes("resolved")), "\"b\"");)"
                       "\n"
                       "request.Content = form;");
    // curl -F would read these as a file, a file's text or a type: they go as they are.
    const RequestBodyData fileLike{.type = RequestBodyType::FormData,
                                   .formData = {{"f", "@/etc/passwd"}, {"g", "<x"}, {"h", "a;type=text/x"}}};
    // --form-string takes everything after the equals sign literally. The ordinary values in the
    // curl row above keep the shorter -F.
    QTest::addRow("form, curl literal values")
        << fileLike << SnippetLanguage::Curl
        << std::string(
               "--form-string 'f=@/etc/passwd' \\\n  --form-string 'g=<x' \\\n  --form-string 'h=a;type=text/x'");
    // A value holding the boundary moves the boundary.
    const RequestBodyData boundary{.type = RequestBodyType::FormData, .formData = {{"a", "------VelmoraFormBoundary"}}};
    // The value equals the usual delimiter line, two dashes plus the boundary, and would end the
    // part early. The boundary therefore grows by an x; the closing quote in the expected text
    // proves it is just one.
    QTest::addRow("form, java boundary") << boundary << SnippetLanguage::JavaHttpClient
                                         << std::string("boundary=----VelmoraFormBoundaryx\"");
    // One text with an apostrophe and a placeholder, to set the quoting rules side by side: fetch
    // escapes the apostrophe, while the triple-quoted Python and Dart strings can hold a single
    // one as it is.
    const RequestBodyData quote{.type = RequestBodyType::RawText, .text = "it's {{x}}"};
    QTest::addRow("quote in fetch") << quote << SnippetLanguage::JavascriptFetch
                                    << std::string("body: 'it\\'s resolved',");
    QTest::addRow("quote in python") << quote << SnippetLanguage::PythonRequests
                                     << std::string("data='''it's resolved''',");
    QTest::addRow("quote in dart") << quote << SnippetLanguage::DartDio << std::string("data: '''it's resolved''',");
    // A single-quoted shell string cannot contain an apostrophe, so it is closed, an escaped
    // apostrophe is added, and it is opened again.
    QTest::addRow("quote in curl") << quote << SnippetLanguage::Curl << std::string("-d 'it'\\''s resolved'");
    // Placeholders must be filled before encoding: {{x}}& becomes resolved& and then resolved%26.
    // Encoding first would turn the braces into percent codes and the name would no longer be
    // found.
    const RequestBodyData encoded{.type = RequestBodyType::UrlEncoded, .formData = {{"a b", "{{x}}&"}}};
    QTest::addRow("form URL-encoded, resolved")
        << encoded << SnippetLanguage::Curl
        << std::string("-H \"Content-Type: application/x-www-form-urlencoded\" \\\n  -d 'a+b=resolved%26'");
    // The request names no type, so the image/png expected below has to come from the file's
    // extension. The apostrophe in the path tests the quoting.
    const RequestBodyData file{.type = RequestBodyType::File, .filePath = "data/it's.png"};
    // --data-binary sends the file unchanged, whereas -d would strip its line breaks. The @
    // belongs inside the quotes, in front of the path.
    QTest::addRow("file, curl") << file << SnippetLanguage::Curl
                                << std::string(
                                       "-H \"Content-Type: image/png\" \\\n  --data-binary '@data/it'\\''s.png'");
    QTest::addRow("file, fetch") << file << SnippetLanguage::JavascriptFetch
                                 << std::string("body: require('fs').readFileSync('data/it\\'s.png'),");
    QTest::addRow("file, python") << file << SnippetLanguage::PythonRequests
                                  << std::string("data=open('data/it\\'s.png', 'rb'),");
    QTest::addRow("file, dart") << file << SnippetLanguage::DartDio
                                << std::string("data: File('data/it\\'s.png').openRead(),");
    // Java, Kotlin and C# put the path in double quotes, where an apostrophe needs no escape.
    QTest::addRow("file, java") << file << SnippetLanguage::JavaHttpClient
                                << std::string("BodyPublishers.ofFile(Path.of(\"data/it's.png\"))");
    QTest::addRow("file, kotlin") << file << SnippetLanguage::KotlinOkHttp
                                  << std::string("File(\"data/it's.png\").asRequestBody()");
    QTest::addRow("file, csharp") << file << SnippetLanguage::CsharpHttpClient
                                  << std::string("new ByteArrayContent(File.ReadAllBytes(\"data/it's.png\"))");
}

void TestCodeSnippetService::bodies()
{
    QFETCH(RequestBodyData, body);
    QFETCH(SnippetLanguage, language);
    QFETCH(std::string, expectedPart);
    // The method is changed to POST because fetch snippets leave the body out on a GET.
    const std::string snippet =
        CodeSnippetService::generate(language, plainGet().copyWith({.method = "POST", .body = body}), kVariables);
    // This marker suits curl rows only, as it looks for curl's own -d option. The search also
    // catches longer options beginning with --d, such as --data-binary.
    if (expectedPart == "(absent)")
        QVERIFY2(!contains(snippet, "-d"), snippet.c_str());
    else
        QVERIFY2(contains(snippet, expectedPart), snippet.c_str());
}

// Checks the quoting twice: against the exact text, and by reading the line back with the
// importer, which must return the header and body as typed.
void TestCodeSnippetService::curlLineIsSafeToPasteIntoAShell()
{
    // The values hold characters a shell acts on. Inside double quotes these are the dollar sign,
    // backtick, backslash and double quote; inside single quotes only the apostrophe matters.
    const VelmoraRequest request =
        plainGet().copyWith({.url = "https://h.test/$(id)/`id`",
                             .headers = OrderedStringMap{{"X-A", "say \"hi\" $HOME \\"}},
                             .body = RequestBodyData{.type = RequestBodyType::RawText, .text = "'; rm -rf ~; echo '"}});
    const std::string snippet = CodeSnippetService::generate(SnippetLanguage::Curl, request, kVariables);
    // -X GET must be explicit, since -d alone would make curl send a POST. In the body each of the
    // two apostrophes becomes '\'', so the text begins with an empty pair of quotes and the
    // semicolons stay part of the argument.
    QCOMPARE(snippet,
             std::string("curl -X GET \"https://h.test/\\$(id)/%60id%60?z=2\" \\\n" // a backtick is no URI character
                         "  -H \"X-A: say \\\"hi\\\" \\$HOME \\\\\" \\\n"
                         "  -H \"Content-Type: text/plain\" \\\n" // what sending labels a text body
                         "  -d ''\\''; rm -rf ~; echo '\\'''"));
    // What a shell would make of it is exactly what was typed.
    const VelmoraRequest back = CurlService::parse(snippet, "b");
    QCOMPARE(*back.headers.find("X-A"), std::string("say \"hi\" $HOME \\"));
    QCOMPARE(*back.body->text, std::string("'; rm -rf ~; echo '"));
}

void TestCodeSnippetService::formsAndMethodsAsSendingSendsThem()
{
    const std::string json = R"({"secret":"body"})";
    // A HEAD request carries no body, so neither the text nor the Content-Type it would bring may
    // show up in any target.
    const VelmoraRequest withJson =
        plainGet().copyWith({.method = "HEAD",
                             .headers = OrderedStringMap{{"X-A", "1"}},
                             .body = RequestBodyData{.type = RequestBodyType::Json, .text = json}});
    // Keeps the HEAD method and the X-A header of the request above and swaps only the body.
    const VelmoraRequest withForm = withJson.copyWith(
        {.body = RequestBodyData{.type = RequestBodyType::FormData, .formData = {{"k", "form-value"}}}});
    // A form's own Content-Type gives way to the multipart one, as sending does.
    const VelmoraRequest typedForm =
        withForm.copyWith({.method = "POST", .headers = OrderedStringMap{{"content-type", "text/x-mine"}}});
    // Any method token, quoted where a language or a shell would read it.
    const VelmoraRequest odd = plainGet().copyWith({.method = "X`id`$HOME'\"", .body = std::nullopt});
    // Goes through the table of languages itself, so that a language added to it is checked as
    // well.
    for (const auto& language : kSnippetLanguages) {
        for (const VelmoraRequest& head : {withJson, withForm}) {
            const std::string snippet = CodeSnippetService::generate(language.value, head, kVariables);
            QVERIFY2(!contains(snippet, "secret") && !contains(snippet, "form-value") &&
                         !contains(snippet, "Content-Type"),
                     snippet.c_str());
        }
        // Absence of the old type alone would also hold for an empty snippet, so the form's value
        // must be there too.
        const std::string form = CodeSnippetService::generate(language.value, typedForm, kVariables);
        QVERIFY2(!contains(form, "text/x-mine") && contains(form, "form-value"), form.c_str());
    }
    // An ordinary method stands bare after -X; this one is put in single quotes, where only the
    // apostrophe needs treatment.
    QVERIFY(
        contains(CodeSnippetService::generate(SnippetLanguage::Curl, odd, kVariables), "curl -X 'X`id`$HOME'\\''\"' "));
    // In a single-quoted JavaScript string neither the backtick nor the dollar sign means
    // anything, so just the apostrophe is escaped.
    QVERIFY(contains(CodeSnippetService::generate(SnippetLanguage::JavascriptFetch, odd, kVariables),
                     "method: 'X`id`$HOME\\'\"',"));
    // Dart fills in $HOME even in a single-quoted string, so the dollar sign is escaped as well.
    QVERIFY(contains(CodeSnippetService::generate(SnippetLanguage::DartDio, odd, kVariables),
                     "method: 'X`id`\\$HOME\\'\"',"));
    // HttpMethod has no property for such a name, so the snippet builds one from a string. TRACE
    // below still gets its property.
    QVERIFY(contains(CodeSnippetService::generate(SnippetLanguage::CsharpHttpClient, odd, kVariables),
                     "new HttpRequestMessage(new HttpMethod(\"X`id`$HOME'\\\"\"), "));
    QVERIFY(contains(CodeSnippetService::generate(SnippetLanguage::CsharpHttpClient,
                                                  plainGet().copyWith({.method = "TRACE"}), kVariables),
                     "new HttpRequestMessage(HttpMethod.Trace, "));
}

// The targets the tests cannot run (Dart, Kotlin, C#) and the escapes that only show in a few values. The runnable
// targets are also run against a server in test_snippet_programs.
void TestCodeSnippetService::valuesAreEscapedOnlyWhereTheyWouldBreak_data()
{
    // The expected parts cover both sides of the rule: what must be escaped, and what has to stay
    // as typed.
    QTest::addColumn<VelmoraRequest>("request");
    QTest::addColumn<SnippetLanguage>("language");
    QTest::addColumn<std::string>("expectedPart");

    // Uses POST so that the fetch rows keep their body.
    const auto withBody = [](std::string text) {
        return plainGet().copyWith(
            {.method = "POST", .body = RequestBodyData{.type = RequestBodyType::RawText, .text = std::move(text)}});
    };
    const auto withHeader = [](std::string value) {
        return plainGet().copyWith({.headers = OrderedStringMap{{"X-A", value}}});
    };
    using L = SnippetLanguage;
    // The input has a typed backslash and n, followed by a real line break. Doubling the backslash
    // keeps the two apart; otherwise both would read as a line break.
    QTest::addRow("fetch: line break and backslash")
        << withBody("a\\n\nb") << L::JavascriptFetch << std::string(R"(body: 'a\\n\nb',)");
    QTest::addRow("fetch: header quote") << withHeader("it's") << L::JavascriptFetch
                                         << std::string(R"({'X-A': 'it\'s'})");
    QTest::addRow("fetch: control character")
        << withBody("a\x01") << L::JavascriptFetch << std::string(R"(body: 'a\x01',)");
    // Double quotes may stand freely between triple apostrophes, but a backslash must be doubled
    // or Python would swallow it.
    QTest::addRow("python: backslash kept")
        << withBody(R"({"s":"say \"hi\""})") << L::PythonRequests << std::string(R"(data='''{"s":"say \\"hi\\""}''',)");
    // An apostrophe is escaped when another one or the end of the string follows. In the run of
    // three that means the first two, and the last character too, as it would touch the closing
    // quotes.
    QTest::addRow("python: closing quotes")
        << withBody("x''' y'") << L::PythonRequests << std::string(R"(data='''x\'\'' y\'''',)");
    // A line feed can stay a real line, but a carriage return is written as an escape, because
    // Python reads a CR LF in its source as a plain line feed.
    QTest::addRow("python: lines stay lines")
        << withBody("a\nb\r\n") << L::PythonRequests << std::string("data='''a\nb\\r\n''',");
    // A str body would go out as Latin-1 or fail, so text beyond ASCII gets .encode(). The ASCII
    // rows above have none.
    QTest::addRow("python: UTF-8 bytes") << withBody("Grüße") << L::PythonRequests
                                         << std::string("data='''Grüße'''.encode(),");
    QTest::addRow("dart: dollar") << withBody("cost $5 ${x}") << L::DartDio
                                  << std::string(R"(data: '''cost \$5 \${x}''',)");
    // Dart drops the first line of a multi-line string if it is blank. Writing that first break as
    // \n keeps it; the later break stays real.
    QTest::addRow("dart: blank first line")
        << withBody(" \nb\nc") << L::DartDio << std::string("data: ''' \\nb\nc''',");
    QTest::addRow("dart: header") << withHeader("it's $x") << L::DartDio << std::string(R"({'X-A': 'it\'s \$x'})");
    QTest::addRow("java: lines, quotes, backslashes")
        << withBody("a\n\"b\" \\u000a") << L::JavaHttpClient << std::string(R"(ofString("a\n\"b\" \\u000a"))");
    // The octal escape is padded to three digits, so the 7 after it stays a character of its own;
    // \17 would be read as one. The C++ literal is split for the same reason, as \x would take in
    // the 7.
    QTest::addRow("java: control character") << withBody("a\x01"
                                                         "7")
                                             << L::JavaHttpClient << std::string(R"(ofString("a\0017"))");
    // In a raw string a dollar sign before a digit starts no template and a backslash is plain, so
    // nothing has to change.
    QTest::addRow("kotlin: lines stay raw")
        << withBody("a\n$5 \\d") << L::KotlinOkHttp << std::string("\"\"\"a\n$5 \\d\"\"\".toRequestBody()");
    // A raw string cannot hold three quotes in a row and knows no escapes, so the snippet falls
    // back to an ordinary literal.
    QTest::addRow("kotlin: triple quote")
        << withBody(R"(a """ b)") << L::KotlinOkHttp << std::string(R"("a \"\"\" b".toRequestBody())");
    // $name would be filled in even in a raw string. The fallback is an ordinary literal, so the
    // line break turns into \n as well.
    QTest::addRow("kotlin: template") << withBody("a\n$name") << L::KotlinOkHttp
                                      << std::string(R"("a\n\$name".toRequestBody())");
    // The last quote would run into the closing three, so this text also takes the ordinary form.
    QTest::addRow("kotlin: ends with a quote")
        << withBody(R"(say "x")") << L::KotlinOkHttp << std::string(R"("say \"x\"".toRequestBody())");
    QTest::addRow("kotlin: URL template")
        << plainGet().copyWith({.url = "https://h.test/odata?$filter=a"}) << L::KotlinOkHttp
        << std::string(R"(.url("https://h.test/odata?\$filter=a&z=2"))");
    // U+2028 counts as a line end in C# and may not stand bare in an ordinary string literal, so
    // it is escaped like the other breaks.
    QTest::addRow("csharp: lines and separators")
        << withBody("a\r\n\"b\"\u2028") << L::CsharpHttpClient << std::string(R"(StringContent("a\r\n\"b\"\u2028"))");
    QTest::addRow("csharp: control character")
        << withBody("\x1b[0m") << L::CsharpHttpClient << std::string(R"(StringContent("\u001B[0m"))");
}

void TestCodeSnippetService::valuesAreEscapedOnlyWhereTheyWouldBreak()
{
    QFETCH(VelmoraRequest, request);
    QFETCH(SnippetLanguage, language);
    QFETCH(std::string, expectedPart);
    const std::string snippet = CodeSnippetService::generate(language, request, kVariables);
    QVERIFY2(contains(snippet, expectedPart), snippet.c_str());
}

void TestCodeSnippetService::generateAllInOrder()
{
    // The order the snippets dialog offers them in: curl first, then the scripting languages, then the compiled ones.
    const std::vector<SnippetLanguage> offered{
        SnippetLanguage::Curl,           SnippetLanguage::JavascriptFetch, SnippetLanguage::TypescriptFetch,
        SnippetLanguage::PythonRequests, SnippetLanguage::DartDio,         SnippetLanguage::JavaHttpClient,
        SnippetLanguage::KotlinOkHttp,   SnippetLanguage::CsharpHttpClient};
    const auto all = CodeSnippetService::generateAll(createPet(), kVariables);
    std::vector<SnippetLanguage> languages;
    // insert reports false for a text already present, so two targets giving the same snippet fail
    // the test.
    std::set<std::string> snippets;
    for (const auto& [language, snippet] : all) {
        languages.push_back(language);
        // Each language's own snippet, as one alone would make it: none is another's.
        QCOMPARE(snippet, CodeSnippetService::generate(language, createPet(), kVariables));
        QVERIFY(snippets.insert(snippet).second);
    }
    // Compares order and number together: a missing, extra or moved language fails.
    QCOMPARE(languages, offered);
}

// Requests that must survive being written as a curl line and read back. They hold no
// placeholders, as those would come back filled in.
void TestCodeSnippetService::curlRoundTrip_data()
{
    QTest::addColumn<VelmoraRequest>("request");
    // The body has line breaks and an apostrophe, and one query value has a space, so quoting and
    // query decoding are both needed to get it back.
    QTest::addRow("json post with bearer") << VelmoraRequest{
        .id = "a",
        .method = "POST",
        .url = "https://h.test/items",
        .headers = {{"Accept", "application/json"}, {"X-Trace", "abc"}},
        .query = {{"a", "1"}, {"b", "x y"}},
        .body = RequestBodyData{.type = RequestBodyType::Json, .text = "{\n  \"n\": 1,\n  \"s\": \"it's\"\n}"},
        .auth = RequestAuth{.type = AuthType::Bearer, .token = "tok"}};
    // The $x must come back as typed, which it does only if the body stands in single quotes.
    QTest::addRow("put with raw text") << VelmoraRequest{
        .id = "b",
        .method = "PUT",
        .url = "http://127.0.0.1:8080/p/1",
        .body = RequestBodyData{.type = RequestBodyType::RawText, .text = "line one\nline 'two' $x"}};
    // "-d @…" would send a file of that name: a text that starts with "@" must come back as itself.
    QTest::addRow("text starting with @")
        << VelmoraRequest{.id = "e",
                          .method = "POST",
                          .url = "https://h.test/notes",
                          .body = RequestBodyData{.type = RequestBodyType::RawText, .text = "@channel deploy done"}};
    // The header value has double quotes of its own, inside a header that curl snippets put in
    // double quotes.
    QTest::addRow("delete without body") << VelmoraRequest{
        .id = "c", .method = "DELETE", .url = "https://h.test/x/1", .headers = {{"If-Match", "\"etag\""}}};
    QTest::addRow("get") << VelmoraRequest{
        .id = "d", .method = "GET", .url = "https://h.test/search", .query = {{"q", "résumé"}}};
}

void TestCodeSnippetService::curlRoundTrip()
{
    QFETCH(VelmoraRequest, request);
    // An empty object serves as variables, since there is nothing to fill in.
    const std::string snippet = CodeSnippetService::generate(SnippetLanguage::Curl, request, Json::object());
    // The importer is given the id by the caller. The name is not compared, as a curl line has no
    // place for it.
    const VelmoraRequest back = CurlService::parse(snippet, request.id);
    QCOMPARE(back.method, request.method);
    QCOMPARE(back.url, request.url);
    // Together with the URL check above, this proves that the importer cuts the query off the URL
    // and decodes it back into separate values.
    QCOMPARE(back.query, request.query);
    // What sending adds for a text or JSON body comes back as a header of its own.
    OrderedStringMap sent = request.headers;
    if (request.body && request.body->type == RequestBodyType::Json) sent.set("Content-Type", "application/json");
    if (request.body && request.body->type == RequestBodyType::RawText) sent.set("Content-Type", "text/plain");
    QCOMPARE(back.headers, sent);
    // The bearer token travels as an Authorization header but must return as auth. The header
    // comparison above would fail if it also stayed among the headers.
    QCOMPARE(back.auth, request.auth);
    QCOMPARE(back.body, request.body);
}

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include has to follow
// because a Q_OBJECT class is defined in this .cpp; without it the meta-object code would be
// missing at link time.
QTEST_GUILESS_MAIN(TestCodeSnippetService)
#include "test_code_snippet_service.moc"
