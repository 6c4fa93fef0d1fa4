// Reading cURL commands: the tokenizer, the option walk, authentication, the URL and the body, bad input.
#include "core/errors.h"
#include "core/services/import/collection_import.h"
#include "core/services/interchange/curl_service.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/test_printers.h"

#include <QTest>

#include <nlohmann/json.hpp>

#include <random>

using namespace velmora;

Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// The fields an import sets, in the comparison form, so a failure shows both requests.
VelmoraRequest expected(std::string method, std::string url, OrderedStringMap headers = {}, OrderedStringMap query = {},
                        std::optional<RequestBodyData> body = std::nullopt, RequestAuth auth = {})
{
    return VelmoraRequest{.id = "id",
                          .name = "Imported cURL Request",
                          .method = method,
                          .url = std::move(url),
                          .headers = std::move(headers),
                          .query = std::move(query),
                          .body = std::move(body),
                          .auth = std::move(auth)};
}

RequestBodyData json(std::string text)
{
    return RequestBodyData{.type = RequestBodyType::Json, .text = std::move(text)};
}

RequestBodyData raw(std::string text)
{
    return RequestBodyData{.type = RequestBodyType::RawText, .text = std::move(text)};
}

} // namespace

class TestCurlService : public QObject
{
    Q_OBJECT
private slots:
    void tokenize_data();
    void tokenize();
    void parse_data();
    void parse();
    void importedRequestHasItsOwnFields();
    void failures_data();
    void failures();
    void randomCommandsNeverBreakTheRules();
    void largeInputStaysLinear();
    void ignoredOptionsAreReported();
    void severalCommandsAreSeveralRequests();
};

void TestCurlService::tokenize_data()
{
    QTest::addColumn<std::string>("command");
    QTest::addColumn<std::vector<std::string>>("tokens");
    QTest::addRow("quotes of both kinds")
        << std::string(R"(a "b c" 'd e')") << std::vector<std::string>{"a", "b c", "d e"};
    QTest::addRow("escaped blank") << std::string(R"(a\ b c)") << std::vector<std::string>{"a b", "c"};
    QTest::addRow("escape inside single quotes") << std::string(R"('it\'s')") << std::vector<std::string>{"it's"};
    QTest::addRow("escape inside double quotes") << std::string(R"("a\"b")") << std::vector<std::string>{"a\"b"};
    QTest::addRow("other quote inside") << std::string(R"("it's" 'say "hi"')")
                                        << std::vector<std::string>{"it's", "say \"hi\""};
    QTest::addRow("empty quoted arguments are arguments")
        << std::string("a '' \"\" b") << std::vector<std::string>{"a", "", "", "b"};
    QTest::addRow("backslashes in single quotes are literal")
        << std::string(R"('{"a":"x\ny","p":"C:\\tmp"}' 'C:\')")
        << std::vector<std::string>{R"({"a":"x\ny","p":"C:\\tmp"})", "C:\\"};
    QTest::addRow("unclosed quote runs to the end") << std::string("a 'b c") << std::vector<std::string>{"a", "b c"};
    QTest::addRow("no escape sequences") << std::string(R"(a\nb)") << std::vector<std::string>{"anb"};
    QTest::addRow("line continuation is a token of its own")
        << std::string("a \\\n  b") << std::vector<std::string>{"a", "\n", "b"};
    QTest::addRow("line continuation before column 0")
        << std::string("a \\\nb \\\r\nc") << std::vector<std::string>{"a", "\n", "b", "\n", "c"};
    QTest::addRow("ANSI-C quoting") << std::string(R"(a $'{"say":"it\'s \"x\"\n\t\u00fc\x41\101\\"}' b$'c')")
                                    << std::vector<std::string>{"a", "{\"say\":\"it's \"x\"\n\t\u00fcAA\\\"}", "bc"};
    QTest::addRow("Unicode spaces separate")
        << std::string("a\u00A0b\u2003c\u3000d") << std::vector<std::string>{"a", "b", "c", "d"};
    QTest::addRow("escaped non-ASCII stays whole")
        << std::string("\\é\\\u00A0x") << std::vector<std::string>{"é\u00A0x"};
    QTest::addRow("tabs and line breaks") << std::string("\ta\r\n\tb\n") << std::vector<std::string>{"a", "b"};
    QTest::addRow("trailing backslash") << std::string("a\\") << std::vector<std::string>{"a"};
}

void TestCurlService::tokenize()
{
    QFETCH(std::string, command);
    QFETCH(std::vector<std::string>, tokens);
    QCOMPARE(CurlService::tokenize(command), tokens);
}

void TestCurlService::parse_data()
{
    QTest::addColumn<std::string>("command");
    QTest::addColumn<VelmoraRequest>("request");
    QTest::addRow("plain GET") << std::string("curl https://api.example.test/users")
                               << expected("GET", "https://api.example.test/users");
    QTest::addRow("multi-line POST")
        << std::string("curl -X POST 'https://h.test/x?a=1' \\\n  -H 'Accept: application/json' \\\n"
                       "  -d '{\"a\":1}'")
        // curl labels data as a form unless told otherwise: so does the request.
        << expected("POST", "https://h.test/x",
                    {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}},
                    {{"a", "1"}}, raw("{\"a\":1}"));
    QTest::addRow("copied from a browser")
        << std::string("curl 'https://h.test/api/search?q=r%C3%A9sum%C3%A9&page=2' \\\n"
                       "  -H 'authority: h.test' \\\n  -H 'accept: */*' \\\n  -H 'content-type: application/json' \\\n"
                       "  -H 'cookie: a=1; b=2' \\\n  --data-raw '{\"term\":\"x\",\"n\":[1,2]}' \\\n  --compressed")
        << expected("POST", "https://h.test/api/search",
                    {{"authority", "h.test"},
                     {"accept", "*/*"},
                     {"content-type", "application/json"},
                     {"cookie", "a=1; b=2"}},
                    {{"q", "résumé"}, {"page", "2"}}, json("{\"term\":\"x\",\"n\":[1,2]}")); // the bytes as written
    QTest::addRow("single quote escaped in single quotes")
        << std::string(R"(curl https://h.test -d 'it\'s')")
        << expected("POST", "https://h.test", {{"Content-Type", "application/x-www-form-urlencoded"}}, {}, raw("it's"));
    QTest::addRow("-X GET then -d is POST")
        << std::string("curl -X GET https://h.test -d x")
        << expected("POST", "https://h.test", {{"Content-Type", "application/x-www-form-urlencoded"}}, {}, raw("x"));
    QTest::addRow("-d then -X GET is GET")
        << std::string("curl -d x -X get https://h.test")
        << expected("GET", "https://h.test", {{"Content-Type", "application/x-www-form-urlencoded"}}, {}, raw("x"));
    QTest::addRow("any method token") << std::string("curl -X PROPFIND https://h.test")
                                      << expected("PROPFIND", "https://h.test");
    QTest::addRow("a common one in small letters")
        << std::string("curl -X delete https://h.test") << expected("DELETE", "https://h.test");
    QTest::addRow("a method that is no token")
        << std::string("curl -X 'GET /x' https://h.test") << expected("GET", "https://h.test");
    // As curl reads -H: a bare name is no header, "Name;" is one without a value, "Name:" takes one away.
    QTest::addRow("header colons")
        << std::string("curl https://h.test -H 'Accept: text/html: x' -H X-Flag -H 'X-Empty;' -H 'X-Gone:'")
        << expected("GET", "https://h.test", {{"Accept", "text/html: x"}, {"X-Empty", ""}});
    QTest::addRow("repeated header keeps place, takes value")
        << std::string("curl https://h.test -H 'A: 1' -H 'B: 2' -H 'A: 3' -H 'a: 4'")
        << expected("GET", "https://h.test", {{"A", "3"}, {"B", "2"}, {"a", "4"}});
    QTest::addRow("credentials with colons")
        << std::string("curl -u user:pa:ss https://h.test")
        << expected("GET", "https://h.test", {}, {}, std::nullopt,
                    {.type = AuthType::Basic, .username = "user", .password = "pa:ss"});
    QTest::addRow("credentials without password")
        << std::string("curl --user user https://h.test")
        << expected("GET", "https://h.test", {}, {}, std::nullopt,
                    {.type = AuthType::Basic, .username = "user", .password = ""});
    QTest::addRow("lower-case authorization stays a header")
        << std::string("curl https://h.test -H 'authorization: Bearer x'")
        << expected("GET", "https://h.test", {{"authorization", "Bearer x"}});
    QTest::addRow("bearer header wins over -u")
        << std::string("curl -u a:b https://h.test -H 'Authorization: BEARER  tok '")
        << expected("GET", "https://h.test", {}, {}, std::nullopt, {.type = AuthType::Bearer, .token = "tok"});
    QTest::addRow("basic header decoded")
        << std::string("curl https://h.test -H 'Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=='")
        << expected("GET", "https://h.test", {}, {}, std::nullopt,
                    {.type = AuthType::Basic, .username = "Aladdin", .password = "open sesame"});
    QTest::addRow("undecodable basic header stays")
        << std::string("curl -u a:b https://h.test -H 'Authorization: Basic <base64-credentials>'")
        << expected("GET", "https://h.test", {{"Authorization", "Basic <base64-credentials>"}}, {}, std::nullopt,
                    {.type = AuthType::Basic, .username = "a", .password = "b"});
    QTest::addRow("other scheme stays a header") << std::string("curl https://h.test -H 'Authorization: Digest x'")
                                                 << expected("GET", "https://h.test", {{"Authorization", "Digest x"}});
    QTest::addRow("form-like data is raw text")
        << std::string("curl https://h.test -d a=1&b=2")
        << expected("POST", "https://h.test", {{"Content-Type", "application/x-www-form-urlencoded"}}, {},
                    raw("a=1&b=2"));
    QTest::addRow("query: no value, an empty pair")
        << std::string("curl 'https://h.test/p?x=2&y&=z&&q=a+b%20c'")
        << expected("GET", "https://h.test/p", {}, {{"x", "2"}, {"y", ""}, {"q", "a b c"}});
    // A name given twice keeps both values: the query stays written as the command has it, and goes as curl sends it.
    QTest::addRow("query: a repeated name")
        << std::string("curl 'https://h.test/p?x=1&x=2&y'") << expected("GET", "https://h.test/p?x=1&x=2&y");
    QTest::addRow("-d '' is an empty body")
        << std::string("curl https://h.test -d '' -H 'A: b'")
        << expected("POST", "https://h.test", {{"A", "b"}, {"Content-Type", "application/x-www-form-urlencoded"}}, {},
                    raw(""));
    QTest::addRow("capital CURL") << std::string("CURL https://h.test") << expected("GET", "https://h.test");
    QTest::addRow("--url without a scheme")
        << std::string("curl --url example.test/x") << expected("GET", "example.test/x");
    QTest::addRow("a later URL wins") << std::string("curl http://a.test https://b.test")
                                      << expected("GET", "https://b.test");
    QTest::addRow("data from a file is never read")
        << std::string("curl https://h.test -d @/etc/passwd") << expected("POST", "https://h.test");
    QTest::addRow("file URL is only text") << std::string("curl --url file:///x") << expected("GET", "file:///x");
    QTest::addRow("other options ignored")
        << std::string("curl -sSL --compressed -o out.json -k https://h.test") << expected("GET", "https://h.test");
    QTest::addRow("option without value at the end")
        << std::string("curl https://h.test -H") << expected("GET", "https://h.test");
    QTest::addRow("continuation lines at column 0")
        << std::string("curl -H 'Accept: text/plain' \\\nhttps://h.test/x \\\n-X POST")
        << expected("POST", "https://h.test/x", {{"Accept", "text/plain"}});
    QTest::addRow("user agent and referrer are headers; other values are consumed")
        << std::string(
               "curl https://h.test/x -e 'https://ref.test;auto' -x http://proxy:8080 -A 'agent https://a.test'")
        << expected("GET", "https://h.test/x",
                    {{"Referer", "https://ref.test"}, {"User-Agent", "agent https://a.test"}});
    QTest::addRow("malformed percent-escapes kept as written")
        << std::string("curl 'https://h.test/?q=50%off&s=%zz&t=%41%C3%A9&u=%FF&v=100%'")
        << expected("GET", "https://h.test/", {},
                    {{"q", "50%off"}, {"s", "%zz"}, {"t", "Aé"}, {"u", "%FF"}, {"v", "100%"}});
    QTest::addRow("ANSI-C quoted body, as browsers copy it")
        << std::string(R"(curl 'https://h.test/x' --data-raw $'{"a":"it\'s\\n ok"}')")
        << expected("POST", "https://h.test/x", {{"Content-Type", "application/x-www-form-urlencoded"}}, {},
                    raw("{\"a\":\"it's\\n ok\"}"));
    QTest::addRow("--json") << std::string(R"(curl --json '{"a":1}' https://h.test/x)")
                            << expected("POST", "https://h.test/x", {{"Accept", "application/json"}}, {},
                                        RequestBodyData{.type = RequestBodyType::Json, .text = "{\"a\":1}"});
    QTest::addRow("-G puts the data in the query")
        << std::string("curl -G https://h.test/s -d q=cats -d page=2")
        << expected("GET", "https://h.test/s", {}, {{"q", "cats"}, {"page", "2"}});
    QTest::addRow("-F makes a form") << std::string("curl https://h.test/u -F name=Rex -F photo=@dog.png")
                                     << expected("POST", "https://h.test/u", {}, {},
                                                 RequestBodyData{.type = RequestBodyType::FormData,
                                                                 .formData = {{"name", "Rex"}}});
    QTest::addRow("--data-urlencode joined with &")
        << std::string("curl https://h.test/f --data-urlencode 'msg=a b&c' --data-urlencode '=x/y' -d z=1")
        << expected("POST", "https://h.test/f", {{"Content-Type", "application/x-www-form-urlencoded"}}, {},
                    RequestBodyData{.type = RequestBodyType::RawText, .text = "msg=a%20b%26c&x%2Fy&z=1"});
    QTest::addRow("-I is HEAD") << std::string("curl -I https://h.test/") << expected("HEAD", "https://h.test/");
    QTest::addRow("fragment kept, query taken out")
        << std::string("curl 'https://h.test/a?b=1#top'") << expected("GET", "https://h.test/a#top", {}, {{"b", "1"}});
    // Commands as real tools write them.
    QTest::addRow("JSON with backslashes in single quotes, as browsers copy it")
        << std::string(
               R"(curl 'https://h.test/x' -H 'Content-Type: application/json' --data-raw '{"a":"x\ny","p":"C:\\tmp"}')")
        << expected("POST", "https://h.test/x", {{"Content-Type", "application/json"}}, {},
                    json(R"({"a":"x\ny","p":"C:\\tmp"})"));
    QTest::addRow("options joined to their values, flags grouped")
        << std::string(R"(curl -sSL -XPUT -H'Accept: a' -d'{"a":1}' -uuser:pw https://h.test/x)")
        << expected("PUT", "https://h.test/x", {{"Accept", "a"}, {"Content-Type", "application/x-www-form-urlencoded"}},
                    {}, raw("{\"a\":1}"), {.type = AuthType::Basic, .username = "user", .password = "pw"});
    QTest::addRow("a flag group ending in an option with its value next")
        << std::string("curl -sX POST https://h.test -d x")
        << expected("POST", "https://h.test", {{"Content-Type", "application/x-www-form-urlencoded"}}, {}, raw("x"));
    QTest::addRow("an explicit content type in any case is kept")
        << std::string("curl https://h.test -H 'content-type: text/plain; charset=utf-8' -d 'a=1'")
        << expected("POST", "https://h.test", {{"content-type", "text/plain; charset=utf-8"}}, {}, raw("a=1"));
    QTest::addRow("digest credentials are never basic")
        << std::string("curl --digest -u u:p https://h.test") << expected("GET", "https://h.test");
    QTest::addRow("--oauth2-bearer") << std::string("curl --oauth2-bearer T0k https://h.test")
                                     << expected("GET", "https://h.test", {}, {}, std::nullopt,
                                                 {.type = AuthType::Bearer, .token = "T0k"});
    QTest::addRow("cookies become a header") << std::string("curl -b 'a=1; b=2' --cookie c=3 https://h.test")
                                             << expected("GET", "https://h.test", {{"Cookie", "a=1; b=2; c=3"}});
    QTest::addRow("--url-query") << std::string(
                                        "curl --url-query 'q=a b' --url-query '+raw=x%20y' 'https://h.test/s?z=1#f'")
                                 << expected("GET", "https://h.test/s#f", {},
                                             {{"z", "1"}, {"q", "a b"}, {"raw", "x y"}});
    QTest::addRow("a pipe ends the command")
        << std::string("curl https://h.test/x | jq -r '.a' > out.txt") << expected("GET", "https://h.test/x");
    QTest::addRow("a second command is not read")
        << std::string("curl https://a.test && curl -X POST https://b.test") << expected("GET", "https://a.test");
    QTest::addRow("URL without a scheme")
        << std::string("curl example.test/x?a=1") << expected("GET", "http://example.test/x", {}, {{"a", "1"}});
    QTest::addRow("host and port without a scheme, after an unknown option's value")
        << std::string("curl --proto =https localhost:8080/api") << expected("GET", "http://localhost:8080/api");
    QTest::addRow("scheme in capitals") << std::string("curl HTTPS://H.test/x") << expected("GET", "https://H.test/x");
    QTest::addRow("a shell prompt before it")
        << std::string("$ curl https://h.test/x") << expected("GET", "https://h.test/x");
    QTest::addRow("copied for cmd.exe") << std::string("curl ^\"https://h.test/x^\" ^\r\n  -H ^\"Accept: */*^\" ^\r\n"
                                                       "  --data-raw ^\"^{^\\^\"a^\\^\":1^}^\"")
                                        << expected("POST", "https://h.test/x",
                                                    {{"Accept", "*/*"},
                                                     {"Content-Type", "application/x-www-form-urlencoded"}},
                                                    {}, raw("{\"a\":1}"));
    // A signed webhook's body must reach the server byte for byte: no layout, no decoding of \u00e9 or \/.
    QTest::addRow("a JSON body keeps its bytes")
        << std::string(
               R"(curl https://h.test/hook -H 'Content-Type: application/json' -d '{"name":"caf\u00e9","url":"a\/b", "n":1.10}')")
        << expected("POST", "https://h.test/hook", {{"Content-Type", "application/json"}}, {},
                    json(R"({"name":"caf\u00e9","url":"a\/b", "n":1.10})"));
    QTest::addRow("JSON under a type that is not JSON is text")
        << std::string(R"(curl https://h.test/report -H 'Content-Type: application/csp-report' -d '{"csp-report":{}}')")
        << expected("POST", "https://h.test/report", {{"Content-Type", "application/csp-report"}}, {},
                    raw(R"({"csp-report":{}})"));
    QTest::addRow("cmd.exe's doubled quotes")
        << std::string("curl \"https://h.test/x\" ^\n -d \"say \"\"hi\"\"\"")
        << expected("POST", "https://h.test/x", {{"Content-Type", "application/x-www-form-urlencoded"}}, {},
                    raw("say \"hi\""));
}

void TestCurlService::parse()
{
    QFETCH(std::string, command);
    QFETCH(VelmoraRequest, request);
    const VelmoraRequest imported = CurlService::parse(command, "id");
    QCOMPARE(compactJson(imported.comparableJson()), compactJson(request.comparableJson()));
}

void TestCurlService::importedRequestHasItsOwnFields()
{
    const VelmoraRequest imported = CurlService::parse("curl https://h.test", "the-id");
    QCOMPARE(imported.id, std::string("the-id"));
    QCOMPARE(imported.name, std::string("Imported cURL Request"));
    QCOMPARE(imported.metadata, RequestMetadata{});
    QVERIFY(imported.updatedAt && imported.updatedAt->size() >= 23);
}

void TestCurlService::failures_data()
{
    QTest::addColumn<std::string>("command");
    QTest::addColumn<QString>("message");
    QTest::addRow("empty") << std::string("   ") << QStringLiteral("Command must start with curl");
    QTest::addRow("curl.exe") << std::string("curl.exe https://h.test")
                              << QStringLiteral("Command must start with curl");
    QTest::addRow("wget") << std::string("wget https://h.test") << QStringLiteral("Command must start with curl");
    QTest::addRow("no URL") << std::string("curl -X POST -d x") << QStringLiteral("No URL found in cURL command");
    QTest::addRow("empty --url") << std::string("curl --url ''") << QStringLiteral("No URL found in cURL command");
    QTest::addRow("unbalanced quote swallows the URL")
        << std::string("curl -H 'A: b https://h.test") << QStringLiteral("No URL found in cURL command");
    QTest::addRow("line break inside a header")
        << std::string("curl https://h.test -H \"X-Evil: a\\\nInjected: 1\"")
        << QStringLiteral("The header \"X-Evil\" contains a line break or a NUL character");
    // Found by the fuzzer: cookies go out as one header, so a line break in them would forge more headers.
    QTest::addRow("line break inside a cookie")
        << std::string("curl https://h.test -b $'a=1\\r\\nX-Injected: 1'")
        << QStringLiteral("The header \"Cookie\" contains a line break or a NUL character");
    QTest::addRow("line break inside a cookie, double quotes")
        << std::string("curl https://h.test -b \"a=1\\\nInjected: 1\"")
        << QStringLiteral("The header \"Cookie\" contains a line break or a NUL character");
    QTest::addRow("invalid URL") << std::string("curl 'http://[::1'") << QStringLiteral("Invalid URL");
}

void TestCurlService::failures()
{
    QFETCH(std::string, command);
    QFETCH(QString, message);
    try {
        CurlService::parse(command, "id");
        QFAIL("the command was accepted");
    } catch (const FormatError& error) {
        QVERIFY2(QString::fromStdString(error.message()).startsWith(message), error.what());
    }
}

void TestCurlService::randomCommandsNeverBreakTheRules()
{
    // Pieces that exercise quoting, escapes, options and odd characters; combined at random with a fixed seed.
    const std::vector<std::string> pieces{"curl",
                                          "CURL",
                                          " ",
                                          "  ",
                                          "\n",
                                          "\\\n",
                                          "\t",
                                          "\u00A0",
                                          "'",
                                          "\"",
                                          "\\",
                                          "-H",
                                          "--header",
                                          "-d",
                                          "--data-raw",
                                          "-X",
                                          "POST",
                                          "get",
                                          "-u",
                                          "--url",
                                          "https://h.test/p?a=1&b",
                                          "http://x",
                                          "Authorization: Bearer t",
                                          "Authorization: Basic QTpi",
                                          "A: b",
                                          "X",
                                          ":",
                                          "\r",
                                          std::string(1, '\0'),
                                          "@/etc/passwd",
                                          "{\"a\":[1,",
                                          "}",
                                          "é",
                                          "%zz",
                                          "+",
                                          "&",
                                          "=",
                                          "[",
                                          "file:///etc/passwd",
                                          "--compressed",
                                          "\x01"};
    std::mt19937 random(12345);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string command = random() % 4 ? "curl " : "";
        const int count = 1 + static_cast<int>(random() % 14);
        for (int i = 0; i < count; ++i) command += pieces[random() % pieces.size()];
        try {
            const VelmoraRequest request = CurlService::parse(command, "r");
            ++accepted;
            for (const auto& [name, value] : request.headers) {
                const std::string_view forbidden("\r\n\0", 3);
                QVERIFY2(name.find_first_of(forbidden) == std::string::npos, command.c_str());
                QVERIFY2(value.find_first_of(forbidden) == std::string::npos, command.c_str());
            }
            if (request.body) QVERIFY(request.body->text->find("root:") == std::string::npos); // no file was read
        } catch (const FormatError&) {
            // A clear refusal is an acceptable outcome; anything else escaping would fail the test.
        }
    }
    QVERIFY(accepted > 100);
}

void TestCurlService::largeInputStaysLinear()
{
    const std::string token(1024 * 1024, 'x');
    const VelmoraRequest big = CurlService::parse("curl https://h.test -d '" + token + "'", "r");
    QCOMPARE(big.body->text->size(), token.size());
    // Escaped quotes inside single quotes: each is decided once, not by reading the rest again.
    std::string quotes;
    for (int i = 0; i < 200'000; ++i) quotes += "\\'";
    QCOMPARE(CurlService::parse("curl https://h.test -d '" + quotes + "'", "r").body->text->size(),
             std::size_t(200'000));

    std::string command = "curl https://h.test";
    for (int i = 0; i < 100'000; ++i)
        command += " -H 'X-" + std::to_string(i % 50'000) + ": " + std::to_string(i) + "'";
    const VelmoraRequest many = CurlService::parse(command, "r");
    QCOMPARE(many.headers.size(), std::size_t(50'000));
    QCOMPARE(*many.headers.find("X-7"), std::string("50007"));
    QCOMPARE(many.headers.entries().front().first, std::string("X-0"));
}

void TestCurlService::ignoredOptionsAreReported()
{
    const std::string command = "curl -sSL --compressed -k -b 'a=1' -x http://proxy:8080 https://h.test/x "
                                "-H 'Accept: text/plain' -d x=1 --retry 3 -o out.json";
    QCOMPARE(CurlService::ignoredOptions(command),
             (std::vector<std::string>{"-s: output options do not apply", "-S: output options do not apply",
                                       "-L: redirects are followed for GET and HEAD",
                                       "--compressed: responses are always decoded",
                                       "-k: certificates are always verified", "-x: requests never go through a proxy",
                                       "--retry: requests are not retried", "-o: responses are shown, not saved"}));
    // What is not carried from real commands is named, with why.
    QCOMPARE(CurlService::ignoredOptions("curl -X 'A B' https://h.test -F a=1 -F photo=@dog.png -d @body.json "
                                         "-T up.bin -H @headers.txt --digest -u u:p --http2 -b jar.txt"),
             (std::vector<std::string>{"-X A B: it is not an HTTP method", "-F photo=@dog.png: files are not carried",
                                       "-d @body.json: data from a file is not read",
                                       "-T up.bin: uploading a file is not carried",
                                       "-H @headers.txt: headers from a file are not read",
                                       "--digest: this authentication is not supported; the credentials are not used",
                                       "--http2: not imported", "-b jar.txt: cookies from a file are not read"}));
    QCOMPARE(CurlService::ignoredOptions("curl https://a.test | jq -r .x && curl https://b.test"),
             std::vector<std::string>{});
    QCOMPARE(CurlService::ignoredOptions("curl https://a.test && curl -X POST https://b.test"),
             std::vector<std::string>{"&& curl -X POST https://b.test: a second command is ignored"});
    QCOMPARE(CurlService::ignoredOptions("curl https://a.test -H 'Host:' -H 'X-A:' --url-query @q.txt"),
             (std::vector<std::string>{"-H Host:: taking away a header that sending adds itself is not carried",
                                       "--url-query @q.txt: a query from a file is not read"}));
    // What is carried is not reported.
    QVERIFY(CurlService::ignoredOptions("curl -X POST -H 'A: b' -u u:p --json '{}' -F a=1 https://h.test").empty());
}

void TestCurlService::severalCommandsAreSeveralRequests()
{
    const std::string text =
        "#!/bin/sh\n# list, then create\ncurl https://a.test/items\n\n"
        "curl -X POST https://a.test/items \\\n  -H 'Content-Type: application/json' \\\n  -d '{\"a\":\n 1}'\n"
        "curl https://a.test/items/1 -H \"X-Note: it's\"\n";
    const std::vector<std::string> commands = CurlService::commands(text);
    QCOMPARE(commands.size(), std::size_t(3));
    // import-curl takes the first and names the others.
    const VelmoraRequest first = CurlService::parse(text, "a");
    QCOMPARE(first.method, "GET");
    QCOMPARE(first.url, std::string("https://a.test/items"));
    QCOMPARE(
        CurlService::ignoredOptions(text),
        (std::vector<std::string>{
            "curl -X POST https://a.test/items \\ …: another command; import the file to bring in each",
            "curl https://a.test/items/1 -H \"X-Note: it's\": another command; import the file to bring in each"}));
    // The generic import brings in each, the quoted body across its lines whole.
    const CollectionImport imported = readImportText(text, "calls.sh", {}, [] { return std::string("id"); });
    QCOMPARE(imported.requestCount(), std::size_t(3));
    const VelmoraRequest& created = imported.collections.at(0).requests.at(1);
    QCOMPARE(created.method, "POST");
    QCOMPARE(created.body->text, std::optional<std::string>("{\"a\":\n 1}"));
    QCOMPARE(imported.collections.at(0).requests.at(2).headers, (OrderedStringMap{{"X-Note", "it's"}}));
}

QTEST_GUILESS_MAIN(TestCurlService)
#include "test_curl_service.moc"
