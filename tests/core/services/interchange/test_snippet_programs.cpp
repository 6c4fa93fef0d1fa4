// The generated snippets run as programs in their own languages against a server on 127.0.0.1, and that server
// must receive what the request execution service sends for the same request.
#include "core/services/http/request_execution_service.h"
#include "core/services/interchange/code_snippet_service.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/await.h"
#include "tests/support/file_helpers.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_printers.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <map>

using namespace velmora;
using namespace velmora::test;
using namespace std::string_literals;

Q_DECLARE_METATYPE(velmora::SnippetLanguage)
Q_DECLARE_METATYPE(velmora::RequestBodyData)

namespace {

struct Runner
{
    QString program;
    QStringList arguments; // the source file's path is appended
    QString fileName;
    std::string prologue; // around the snippet, for languages that need a whole program
    std::string epilogue;
};

// Java needs a class around the statements, and the request has to be sent.
constexpr const char* kJavaPrologue = "import java.net.URI;\n"
                                      "import java.net.http.HttpClient;\n"
                                      "import java.net.http.HttpRequest;\n"
                                      "import java.net.http.HttpResponse;\n"
                                      "\n"
                                      "public class Snippet {\n"
                                      "public static void main(String[] args) throws Exception {\n";
constexpr const char* kJavaEpilogue = "\nclient.send(request, HttpResponse.BodyHandlers.discarding());\n}\n}\n";

// C# the same, compiled by mcs and run by mono.
constexpr const char* kCsharpPrologue = "using System;\n"
                                        "using System.Net.Http;\n"
                                        "\n"
                                        "public class Snippet {\n"
                                        "public static void Main() {\n";
constexpr const char* kCsharpEpilogue = "\nclient.SendAsync(request).Wait();\n}\n}\n";

bool runs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

RequestBodyData raw(std::string text)
{
    return RequestBodyData{.type = RequestBodyType::RawText, .text = std::move(text)};
}

} // namespace

class TestSnippetPrograms : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void programSendsWhatSendSends_data();
    void programSendsWhatSendSends();
    void copiedCurlSendsWhatSendSends_data();
    void copiedCurlSendsWhatSendSends();

private:
    std::map<SnippetLanguage, Runner> m_runners;
    QString m_missingJdk;
    QString m_missingMono;
};

void TestSnippetPrograms::initTestCase()
{
    // Node and Python with requests come with scripts/setup; a JDK is used when the machine has one.
    QVERIFY2(runs("node", {"--version"}), "node is needed: run scripts/setup");
    m_runners[SnippetLanguage::JavascriptFetch] = Runner{.program = "node", .fileName = "snippet.js"};
    // Top-level await: the TypeScript form runs as a module.
    m_runners[SnippetLanguage::TypescriptFetch] = Runner{.program = "node", .fileName = "snippet.mjs"};

    // Debian's interpreter first: that is where python3-requests goes.
    for (const QString python : {"/usr/bin/python3", "python3"}) {
        if (!runs(python, {"-c", "import requests"})) continue;
        m_runners[SnippetLanguage::PythonRequests] = Runner{.program = python, .fileName = "snippet.py"};
        break;
    }
    QVERIFY2(m_runners.contains(SnippetLanguage::PythonRequests), "python3 with requests is needed: run scripts/setup");

    // mono comes with scripts/setup where Debian has it.
    if (runs("mcs", {"--version"}) && runs("mono", {"--version"})) {
        m_runners[SnippetLanguage::CsharpHttpClient] = Runner{
            .program = "sh",
            .arguments = {"-c", R"(mcs -nologo -r:System.Net.Http.dll -out:snippet.exe "$0" && mono snippet.exe)"},
            .fileName = "snippet.cs",
            .prologue = kCsharpPrologue,
            .epilogue = kCsharpEpilogue};
    } else {
        m_missingMono = "no mono on this machine (mcs and mono): the C# snippet is not compiled";
    }
    if (runs("java", {"-version"}) && runs("javac", {"-version"})) {
        m_runners[SnippetLanguage::JavaHttpClient] = Runner{.program = "java",
                                                            .arguments = {"-Dfile.encoding=UTF-8"},
                                                            .fileName = "Snippet.java",
                                                            .prologue = kJavaPrologue,
                                                            .epilogue = kJavaEpilogue};
    } else {
        m_missingJdk = "no JDK on this machine (java and javac): the Java snippet is not compiled";
    }
}

void TestSnippetPrograms::programSendsWhatSendSends_data()
{
    QTest::addColumn<SnippetLanguage>("language");
    QTest::addColumn<RequestBodyData>("body");

    const std::vector<std::pair<const char*, RequestBodyData>> bodies{
        {"quotes", raw(R"(say "hi", it's 'fine' and "")")},
        {"backslashes", raw(R"(C:\new\table \u00fc \\ \x41 \N{BULLET} \$x ends with \)")},
        {"line breaks", raw("first\nsecond\r\nthird\n\n")},
        {"leading blank line", raw("  \n{\"a\":1}")},
        {"dollars", raw("cost: $5 ${HOME} $name `whoami` $")},
        {"non-ASCII", raw("Grüße — 日本語 😀 \u2028 \u0085")},
        {"triple quotes", raw(R"(""" and ''' inside, ends with ')")},
        {"ends with a double quote", raw(R"(say "it")")},
        {"control characters", raw("nul \0 bell \x07 tab \t esc \x1b."s)},
        // A form is multipart: the server reads the same fields whatever boundary the library chose.
        {"form",
         RequestBodyData{.type = RequestBodyType::FormData,
                         .formData = {{"id", "{{id}}"}, {"note", "it's \"x\"; @not-a-file\r\nGrüße"}, {"empty", ""}}}},
        {"form of a value that looks like a file",
         RequestBodyData{.type = RequestBodyType::FormData, .formData = {{"f", "@/etc/hostname"}}}},
        {"URL-encoded",
         RequestBodyData{.type = RequestBodyType::UrlEncoded, .formData = {{"a b", "{{id}}&=é"}, {"c", ""}}}},
        {"pretty JSON", RequestBodyData{.type = RequestBodyType::Json,
                                        .text = "{\n  \"msg\": \"say \\\"hi\\\"\\n\",\n  \"path\": \"C:\\\\tmp\",\n"
                                                "  \"price\": \"$5 {{id}}\",\n  \"name\": \"Grüße\"\n}"}},
    };
    for (const SnippetLanguage language :
         {SnippetLanguage::JavascriptFetch, SnippetLanguage::TypescriptFetch, SnippetLanguage::PythonRequests,
          SnippetLanguage::JavaHttpClient, SnippetLanguage::CsharpHttpClient})
        for (const auto& [name, body] : bodies)
            QTest::addRow("%s, %s", label(language).data(), name) << language << body;
}

void TestSnippetPrograms::programSendsWhatSendSends()
{
    QFETCH(SnippetLanguage, language);
    QFETCH(RequestBodyData, body);
    const auto runner = m_runners.find(language);
    if (runner == m_runners.end())
        QSKIP(qPrintable(language == SnippetLanguage::CsharpHttpClient ? m_missingMono : m_missingJdk));

    LoopbackServer server;
    server.server().Post(
        ".*", [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    server.start();

    // A JSON body takes the Content-Type sending adds; a text body has its own. The query needs encoding, and an
    // API key goes into it.
    const bool text = body.type == RequestBodyType::RawText;
    OrderedStringMap headers{{"X-Note", R"(it's "quoted" \ $HOME `id` {{id}})"}};
    if (text) headers.set("Content-Type", "text/plain; charset=utf-8");
    const VelmoraRequest request{.id = "r",
                                 .name = "r",
                                 .method = "POST",
                                 .url = server.url("/items/{{id}}"),
                                 .headers = headers,
                                 .query = {{"page", "{{page}}"}, {"sort", "name"}, {"q", "a b&c=d/é+"}},
                                 .body = body,
                                 .auth = RequestAuth{.type = AuthType::ApiKey,
                                                     .apiKeyName = "key",
                                                     .apiKeyValue = "k 1",
                                                     .apiKeyLocation = ApiKeyLocation::Query}};
    const Json variables{{"id", "7"}, {"page", "2"}};

    RequestExecutionService service;
    const EnvironmentFile environment{.id = "e", .name = "e", .fileName = "e.json", .variables = JsonValue(variables)};
    const RequestExecutionResult result = awaitOnLoop(service.execute(&environment, request));
    QVERIFY2(!result.error, result.error.value_or("").c_str());
    const ReceivedRequest sent = server.lastRequest();

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(runner->second.fileName);
    const std::string program =
        runner->second.prologue + CodeSnippetService::generate(language, request, variables) + runner->second.epilogue;
    writeText(path, program);

    QProcess process;
    QProcessEnvironment environmentOfProgram = QProcessEnvironment::systemEnvironment();
    for (const QString name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        environmentOfProgram.remove(name); // the program talks to 127.0.0.1 only
    process.setProcessEnvironment(environmentOfProgram);
    process.setWorkingDirectory(folder.path());
    process.start(runner->second.program, runner->second.arguments + QStringList{path});
    QVERIFY(process.waitForFinished(120'000));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             (program + "\n---\n" + process.readAllStandardError().toStdString()).c_str());

    QCOMPARE(server.received().size(), std::size_t{2});
    const ReceivedRequest ran = server.lastRequest();
    QCOMPARE(ran.method, sent.method);
    QCOMPARE(ran.target, sent.target);
    QCOMPARE(ran.body, sent.body);
    for (const auto& [name, value] : request.headers) QCOMPARE(ran.header(name), sent.header(name));
    if (body.type == RequestBodyType::FormData) {
        QCOMPARE(ran.formFields, sent.formFields);
        QCOMPARE(sent.formFields.size(), body.formData.size());
        QVERIFY(ran.header("Content-Type").starts_with("multipart/form-data; boundary="));
    } else {
        QCOMPARE(ran.header("Content-Type"), sent.header("Content-Type"));
    }
}

void TestSnippetPrograms::copiedCurlSendsWhatSendSends_data()
{
    QTest::addColumn<VelmoraRequest>("request");
    const auto post = [](OrderedStringMap headers, RequestBodyData body) {
        return VelmoraRequest{.id = "r",
                              .name = "r",
                              .method = "POST",
                              .url = "/items",
                              .headers = std::move(headers),
                              .body = std::move(body)};
    };
    // Sending labels a JSON body; the command must say the same, or the server reads another request.
    QTest::addRow("JSON body, no content type")
        << post({}, RequestBodyData{.type = RequestBodyType::Json, .text = R"({"a":1,"b":[true,null]})"});
    QTest::addRow("JSON body, own content type in lower case")
        << post({{"content-type", "application/vnd.api+json"}},
                RequestBodyData{.type = RequestBodyType::Json, .text = R"({"a":"x"})"});
    QTest::addRow("text body") << post({{"Content-Type", "text/plain"}, {"X-Trace", "t-1"}},
                                       raw("plain 'quoted' text"));
    // -F would read "@…" as a file to upload and ";type=" as a part's type: the command sends the text.
    QTest::addRow("form") << post(
        {{"Content-Type", "text/plain"}},
        RequestBodyData{.type = RequestBodyType::FormData,
                        .formData = {{"f", "@/etc/hostname"}, {"g", "a;type=text/x"}, {"h", "plain"}}});
    QTest::addRow("no body") << VelmoraRequest{
        .id = "r", .name = "r", .method = "DELETE", .url = "/items/7", .headers = {{"X-Trace", "t-2"}}};
}

void TestSnippetPrograms::copiedCurlSendsWhatSendSends()
{
    QFETCH(VelmoraRequest, request);
    QVERIFY2(runs("curl", {"--version"}), "curl is needed: run scripts/setup");
    LoopbackServer server;
    const auto answer = [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    };
    server.server().Post(".*", answer);
    server.server().Delete(".*", answer);
    server.start();
    request.url = server.url(request.url);

    RequestExecutionService service;
    const RequestExecutionResult result = awaitOnLoop(service.execute(nullptr, request));
    QVERIFY2(!result.error, result.error.value_or("").c_str());
    const ReceivedRequest sent = server.lastRequest();

    // The command as "Copy as cURL" puts it on the clipboard, run by a shell.
    const std::string command = CodeSnippetService::generate(SnippetLanguage::Curl, request, Json::object());
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        environment.remove(name);
    process.setProcessEnvironment(environment);
    process.start("/bin/sh", {"-c", QString::fromStdString(command) + " --silent --output /dev/null"});
    QVERIFY(process.waitForFinished(60'000));
    QVERIFY2(process.exitCode() == 0, (command + "\n---\n" + process.readAllStandardError().toStdString()).c_str());

    QCOMPARE(server.received().size(), std::size_t{2});
    const ReceivedRequest ran = server.lastRequest();
    QCOMPARE(ran.method, sent.method);
    QCOMPARE(ran.target, sent.target);
    if (request.body && request.body->type == RequestBodyType::FormData) {
        QCOMPARE(ran.formFields, sent.formFields);
        QCOMPARE(sent.formFields.size(), request.body->formData.size());
        return; // the boundaries differ
    }
    QCOMPARE(ran.header("Content-Type"), sent.header("Content-Type"));
    for (const auto& [name, value] : request.headers) QCOMPARE(ran.header(name), sent.header(name));
    if (request.body && request.body->type == RequestBodyType::Json)
        QCOMPARE(parseJson(ran.body), parseJson(sent.body));
    else
        QCOMPARE(ran.body, sent.body);
}

QTEST_GUILESS_MAIN(TestSnippetPrograms)
#include "test_snippet_programs.moc"
