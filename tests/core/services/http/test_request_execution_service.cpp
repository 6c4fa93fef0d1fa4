// Sending requests to real servers on 127.0.0.1: what goes on the wire, what comes back, and every way an
// exchange can fail.
#include "core/services/http/request_execution_service.h"
#include "core/services/storage/body_files.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/await.h"
#include "tests/support/file_helpers.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <random>

#include <nlohmann/json.hpp>

#include <cmath>

#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

using HeaderChecks = std::vector<std::pair<std::string, std::string>>;
Q_DECLARE_METATYPE(HeaderChecks)
Q_DECLARE_METATYPE(velmora::RequestAuth)

namespace {

// The bytes of one request on a raw socket: its head, then as much body as its Content-Length says.
std::string readWholeRequest(int socket, const std::atomic_bool& stopping)
{
    std::string request = RawServer::readHead(socket, stopping);
    const auto lengthAt = request.find("Content-Length: ");
    const std::size_t length = lengthAt == std::string::npos ? 0 : std::stoul(request.substr(lengthAt + 16));
    const std::size_t bodyStart = request.find("\r\n\r\n") + 4;
    char buffer[4096];
    while (!stopping && request.size() < bodyStart + length) {
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        request.append(buffer, static_cast<std::size_t>(count));
    }
    return request;
}

// A raw loopback server that answers "ok" and keeps the bytes of the last request it read.
class CapturingServer
{
public:
    [[nodiscard]] std::string url(const std::string& path) const { return m_server.url(path); }
    [[nodiscard]] std::string captured() const
    {
        std::lock_guard lock(m_mutex);
        return m_captured;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_captured;
    RawServer m_server{[this](int socket, const std::atomic_bool& stopping) {
        std::string request = readWholeRequest(socket, stopping);
        RawServer::writeAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        std::lock_guard lock(m_mutex);
        m_captured = std::move(request);
    }};
};

constexpr auto kShortTimeout = std::chrono::milliseconds(400);

void serveEverything(httplib::Server& server, int status = 200, std::string body = "ok")
{
    const auto reply = [status, body](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, "text/plain");
    };
    server.Get(".*", reply);
    server.Post(".*", reply);
    server.Put(".*", reply);
    server.Patch(".*", reply);
    server.Delete(".*", reply);
    server.Options(".*", reply);
}

VelmoraRequest get(const std::string& url)
{
    return VelmoraRequest{.id = "r", .name = "r", .method = "GET", .url = url};
}

EnvironmentFile environment(const std::string& variables)
{
    return EnvironmentFile{.id = "e", .name = "e", .fileName = "e.json", .variables = JsonValue(parseJson(variables))};
}

std::string onlyLine(const std::vector<std::string>& logs, std::size_t index)
{
    return index < logs.size() ? logs[index] : std::string("(missing)");
}

} // namespace

class TestRequestExecutionService : public QObject
{
    Q_OBJECT
private slots:
    void wireBehaviour_data();
    void wireBehaviour();
    void anyMethodTokenGoesOutAsWritten_data();
    void anyMethodTokenGoesOutAsWritten();
    void jsonBodiesGoAsWritten();
    void multipartFieldsInOrder();
    void fileBodiesGoAsTheyAre_data();
    void fileBodiesGoAsTheyAre();
    void bearerWithoutTokenEndsInASpace();
    void anEmptyPathVariableIsNeverSent();
    void anyStatusIsASuccess();
    void jsonResponsesAreShownPretty_data();
    void jsonResponsesAreShownPretty();
    void responseHeadersAreLowerCasedWithAllValues();
    void failures_data();
    void failures();
    void unresolvableHostIsAConnectionError();
    void hugeHeaderValueGivesAResult();
    void aResponseThatCannotBeReadIsTheSendsFailure_data();
    void aResponseThatCannotBeReadIsTheSendsFailure();
    void decompression_data();
    void decompression();
    void redirects_data();
    void redirects();
    void aReadWithAPayloadIsNotRedirected();
    void credentialsStayWithTheirOrigin_data();
    void credentialsStayWithTheirOrigin();
    void longUrlsAreCutBeforeAKeyInTheQuery();
    void bodiesOverTheLimitStop();
    void concurrentRequestsRunTogether();
    void sequentialRequestsReuseOneConnection();
    void phaseTimingsAreKept();
    void timeLimitsComeFromTheRequestThenTheProject_data();
    void timeLimitsComeFromTheRequestThenTheProject();

private:
    RequestExecutionResult send(RequestExecutionService& service, const VelmoraRequest& request,
                                const std::string& variables = "{}")
    {
        const EnvironmentFile env = environment(variables);
        return awaitOnLoop(service.execute(&env, request));
    }
};

void TestRequestExecutionService::wireBehaviour_data()
{
    QTest::addColumn<VelmoraRequest>("request");
    QTest::addColumn<std::string>("variables");
    QTest::addColumn<std::string>("method");
    QTest::addColumn<std::string>("target");
    QTest::addColumn<HeaderChecks>("headers");
    QTest::addColumn<std::optional<std::string>>("body");

    const std::string vars = R"({"token":"abc","user":"Aladdin","pass":"open sesame","h":"Trace","v":"1","k":"key"})";
    VelmoraRequest r = get("{{base}}/items");
    r.query = {{"a", "1 2"}, {"b&c", "é/="}, {"{{h}}", "{{v}}"}};
    QTest::addRow("query after ?") << r << vars << std::string("GET")
                                   << std::string("/items?a=1+2&b%26c=%C3%A9%2F%3D&Trace=1") << HeaderChecks{}
                                   << std::optional<std::string>("");
    // Path variables: each ":name" segment takes its value, placeholders filled; only what ends a segment's place
    // in the URL is escaped.
    r = get("{{base}}/users/:id/posts/:post");
    r.pathVariables = {{"id", "{{user}}"}, {"post", "7"}};
    QTest::addRow("path variables filled") << r << vars << std::string("GET") << std::string("/users/Aladdin/posts/7")
                                           << HeaderChecks{} << std::optional<std::string>();
    r = get("{{base}}/files/:name?q=:name");
    r.pathVariables = {{"name", "a b?c"}};
    QTest::addRow("a path value escaped where it would end the path, the query left alone")
        << r << vars << std::string("GET") << std::string("/files/a%20b%3Fc?q=:name") << HeaderChecks{}
        << std::optional<std::string>();
    r = get("{{base}}/h");
    r.headers = {{"X-{{unknown}}", "kept"}};
    QTest::addRow("unresolved name sent as written")
        << r << vars << std::string("GET") << std::string("/h") << HeaderChecks{{"X-{{unknown}}", "kept"}}
        << std::optional<std::string>();
    r = get("{{base}}/items?x=1");
    r.query = {{"y", "2"}};
    QTest::addRow("query after &") << r << vars << std::string("GET") << std::string("/items?x=1&y=2") << HeaderChecks{}
                                   << std::optional<std::string>();
    // A fragment is the browser's: the query goes before it, where the server sees it (a cURL import keeps both).
    r = get("{{base}}/items#top");
    r.query = {{"y", "2"}};
    QTest::addRow("query before a fragment") << r << vars << std::string("GET") << std::string("/items?y=2")
                                             << HeaderChecks{} << std::optional<std::string>();
    r = get("{{base}}/a/./b/../c d/{{missing}}");
    QTest::addRow("URL cleaned and unresolved kept")
        << r << vars << std::string("GET") << std::string("/a/c%20d/%7B%7Bmissing%7D%7D") << HeaderChecks{}
        << std::optional<std::string>();
    r = get("{{base}}/h");
    r.headers = {{"X-{{h}}", "{{v}}"}, {"X-Literal", "{{missing}}"}, {"x-trace", "later"}};
    QTest::addRow("header keys resolved and merged by case")
        << r << vars << std::string("GET") << std::string("/h")
        << HeaderChecks{{"X-Trace", "later"}, {"X-Literal", "{{missing}}"}} << std::optional<std::string>();
    r = get("{{base}}/auth");
    r.headers = {{"authorization", "explicit"}};
    r.auth = RequestAuth{.type = AuthType::Bearer, .token = "{{token}}"};
    QTest::addRow("bearer replaces any case")
        << r << vars << std::string("GET") << std::string("/auth") << HeaderChecks{{"Authorization", "Bearer abc"}}
        << std::optional<std::string>();
    r.headers = {};
    r.auth = RequestAuth{.type = AuthType::Basic};
    QTest::addRow("basic with nothing") << r << vars << std::string("GET") << std::string("/auth")
                                        << HeaderChecks{{"Authorization", "Basic Og=="}}
                                        << std::optional<std::string>();
    r.auth = RequestAuth{.type = AuthType::Basic, .username = "{{user}}", .password = "{{pass}}"};
    QTest::addRow("basic resolved") << r << vars << std::string("GET") << std::string("/auth")
                                    << HeaderChecks{{"Authorization", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}}
                                    << std::optional<std::string>();
    r.auth = RequestAuth{.type = AuthType::ApiKey, .apiKeyValue = "{{k}}"};
    QTest::addRow("api key default name") << r << vars << std::string("GET") << std::string("/auth")
                                          << HeaderChecks{{"X-API-Key", "key"}} << std::optional<std::string>();
    r.auth = RequestAuth{.type = AuthType::ApiKey,
                         .apiKeyName = "{{k}}",
                         .apiKeyValue = "{{k}}",
                         .apiKeyLocation = ApiKeyLocation::Query};
    QTest::addRow("api key in query, name as written")
        << r << vars << std::string("GET") << std::string("/auth?%7B%7Bk%7D%7D=key")
        << HeaderChecks{{"X-API-Key", "(absent)"}} << std::optional<std::string>();

    VelmoraRequest post{.id = "p", .name = "p", .method = "POST", .url = "{{base}}/body"};
    post.body =
        RequestBodyData{.type = RequestBodyType::Json, .text = "{\n  \"a\": 1,\n  \"b\": [true, null, \"{{v}}\"]\n}"};
    // JSON goes as written, placeholders filled: no number or layout is re-written on the way.
    QTest::addRow("json sent as written")
        << post << vars << std::string("POST") << std::string("/body")
        << HeaderChecks{{"Content-Type", "application/json"}, {"Content-Length", "38"}}
        << std::optional<std::string>("{\n  \"a\": 1,\n  \"b\": [true, null, \"1\"]\n}");
    post.headers = {{"content-type", "application/json; charset=utf-8"}};
    QTest::addRow("an explicit content type in any case is kept, charset included")
        << post << vars << std::string("POST") << std::string("/body")
        << HeaderChecks{{"Content-Type", "application/json; charset=utf-8"}}
        << std::optional<std::string>("{\n  \"a\": 1,\n  \"b\": [true, null, \"1\"]\n}");
    post.headers = {{"Content-Type", "application/vnd.api+json; charset=utf-8"}};
    post.body->text = R"({"big":12345678901234567890123,"d":1.10,"e":1e400,"z":-0})";
    QTest::addRow("json under a +json type, numbers as written")
        << post << vars << std::string("POST") << std::string("/body")
        << HeaderChecks{{"Content-Type", "application/vnd.api+json; charset=utf-8"}}
        << std::optional<std::string>(R"({"big":12345678901234567890123,"d":1.10,"e":1e400,"z":-0})");
    // Under any other type the text goes as written, as every snippet and peer sends it: never re-encoded as a form.
    post.body->text = R"({"a":"x y","n":null,"o":{"p":1},"l":[1,"&"]})";
    for (const char* type : {"application/x-www-form-urlencoded", "text/plain", "application/csp-report",
                             "application/x-ndjson", "application/octet-stream"}) {
        post.headers = {{"Content-Type", type}};
        QTest::addRow("json under %s goes as written", type)
            << post << vars << std::string("POST") << std::string("/body") << HeaderChecks{{"Content-Type", type}}
            << std::optional<std::string>(R"({"a":"x y","n":null,"o":{"p":1},"l":[1,"&"]})");
    }
    post.headers = {};
    post.body->text = "{not json";
    QTest::addRow("unparsed json as written")
        << post << vars << std::string("POST") << std::string("/body")
        << HeaderChecks{{"Content-Type", "application/json"}, {"Content-Length", "9"}}
        << std::optional<std::string>("{not json");
    post.body->text = "";
    QTest::addRow("empty json text") << post << vars << std::string("POST") << std::string("/body")
                                     << HeaderChecks{{"Content-Type", "application/json"}, {"Content-Length", "0"}}
                                     << std::optional<std::string>("");
    VelmoraRequest patch = post;
    patch.method = "PATCH";
    patch.body = RequestBodyData{.type = RequestBodyType::RawText, .text = "plain {{v}} é"};
    QTest::addRow("raw text without a type is plain text")
        << patch << vars << std::string("PATCH") << std::string("/body")
        << HeaderChecks{{"Content-Type", "text/plain"}, {"Content-Length", "10"}}
        << std::optional<std::string>("plain 1 é");
    patch.headers = {{"Content-Type", "text/plain"}};
    QTest::addRow("raw text with its own type")
        << patch << vars << std::string("PATCH") << std::string("/body") << HeaderChecks{{"Content-Type", "text/plain"}}
        << std::optional<std::string>("plain 1 é");
    patch.headers = {};
    patch.body = RequestBodyData{.type = RequestBodyType::UrlEncoded, .formData = {{"a", "{{v}}"}, {"b c", "x&y=é"}}};
    patch.body->disabledFormData = {{"off", "1"}};
    QTest::addRow("form fields URL-encoded, switched-off ones left out")
        << patch << vars << std::string("PATCH") << std::string("/body")
        << HeaderChecks{{"Content-Type", "application/x-www-form-urlencoded"}}
        << std::optional<std::string>("a=1&b+c=x%26y%3D%C3%A9");
    VelmoraRequest remove{.id = "d", .name = "d", .method = "DELETE", .url = "{{base}}/x"};
    QTest::addRow("no body, no content type")
        << remove << vars << std::string("DELETE") << std::string("/x")
        << HeaderChecks{{"Content-Type", "(absent)"}, {"Content-Length", "(absent)"}} << std::optional<std::string>("");
    // A method that carries a body says it has none: a server told no length may wait for one.
    for (const char* method : {"POST", "PUT"}) {
        VelmoraRequest empty{.id = "e", .name = "e", .method = method, .url = "{{base}}/body"};
        QTest::addRow("%s without a body says its length is 0", method)
            << empty << vars << std::string(method) << std::string("/body")
            << HeaderChecks{{"Content-Type", "(absent)"}, {"Content-Length", "0"}} << std::optional<std::string>("");
    }
    VelmoraRequest head{.id = "h", .name = "h", .method = "HEAD", .url = "{{base}}/x"};
    head.body = RequestBodyData{.type = RequestBodyType::Json, .text = R"({"kept": "in the request"})"};
    QTest::addRow("a HEAD never sends its body")
        << head << vars << std::string("HEAD") << std::string("/x")
        << HeaderChecks{{"Content-Type", "(absent)"}, {"Content-Length", "(absent)"}} << std::optional<std::string>("");
}

void TestRequestExecutionService::anEmptyPathVariableIsNeverSent()
{
    LoopbackServer server;
    RequestExecutionService service;
    VelmoraRequest request = get(server.url("/users/:id/:other"));
    request.pathVariables = {{"id", ""}, {"other", "{{missing}}"}};
    const RequestExecutionResult result = send(service, request, R"({"missing":""})");
    QCOMPARE(result.error, std::optional<std::string>(
                               "Not sent: the path variable id, other has no value (fill it in Params, under Path)"));
    QVERIFY(!result.statusCode);
    QVERIFY(server.received().empty());
    // A segment the table does not know is as empty.
    request.pathVariables = {};
    QVERIFY(send(service, request).error->find("id, other") != std::string::npos);
    QVERIFY(server.received().empty());
}

void TestRequestExecutionService::anyMethodTokenGoesOutAsWritten_data()
{
    QTest::addColumn<std::string>("method");
    QTest::addColumn<std::optional<std::string>>("body");
    QTest::addRow("a method beyond the common ones, with a body")
        << std::string("QUERY") << std::optional<std::string>("select *");
    QTest::addRow("its case kept") << std::string("mkCol") << std::optional<std::string>();
    QTest::addRow("token marks") << std::string("X-PURGE.v2~") << std::optional<std::string>();
}

void TestRequestExecutionService::anyMethodTokenGoesOutAsWritten()
{
    QFETCH(std::string, method);
    QFETCH(std::optional<std::string>, body);
    // The test server of the other cases answers only the common methods: this one reads the bytes.
    CapturingServer server;
    VelmoraRequest request{.id = "m", .name = "m", .method = method, .url = server.url("/x")};
    if (body) request.body = RequestBodyData{.type = RequestBodyType::RawText, .text = *body};
    RequestExecutionService service;
    const RequestExecutionResult result = send(service, request);
    QVERIFY2(!result.error, result.error.value_or("").c_str());
    const std::string captured = server.captured();
    QVERIFY2(captured.starts_with(method + " /x HTTP/1.1\r\n"), captured.c_str());
    QCOMPARE(captured.substr(captured.find("\r\n\r\n") + 4), body.value_or(""));
}

void TestRequestExecutionService::wireBehaviour()
{
    QFETCH(VelmoraRequest, request);
    QFETCH(std::string, variables);
    QFETCH(std::string, method);
    QFETCH(std::string, target);
    QFETCH(HeaderChecks, headers);
    QFETCH(std::optional<std::string>, body);

    LoopbackServer server;
    serveEverything(server.server());
    server.start();
    Json vars = parseJson(variables);
    vars["base"] = server.url("").substr(0, server.url("").size());
    RequestExecutionService service;
    const EnvironmentFile env{.id = "e", .variables = JsonValue(vars)};
    const RequestExecutionResult result = awaitOnLoop(service.execute(&env, request));
    QVERIFY2(!result.error, result.error.value_or("").c_str());
    QCOMPARE(result.statusCode, std::optional<int>(200));

    const ReceivedRequest received = server.lastRequest();
    QCOMPARE(received.method, method);
    QCOMPARE(received.target, target);
    for (const auto& [name, value] : headers) {
        QCOMPARE(received.header(name), value);
        if (value != "(absent)") QCOMPARE(received.headers.count(name), std::size_t(1));
    }
    if (body) QCOMPARE(received.body, *body);
}

void TestRequestExecutionService::jsonBodiesGoAsWritten()
{
    // Random JSON texts, with the number forms a double would change and placeholders inside strings: what the
    // server receives is the stored text with the placeholders filled, byte for byte.
    LoopbackServer server;
    serveEverything(server.server());
    server.start();
    RequestExecutionService service;
    const EnvironmentFile env{.id = "e", .variables = JsonValue(Json{{"v", "filled"}})};
    std::mt19937 random(26);
    const std::vector<std::string> numbers{"0",      "-0", "1.10", "1e400", "-1E-400", "12345678901234567890123",
                                           "0.1000", "3"};
    const std::vector<std::string> gaps{"", " ", "\n  ", "\t"};
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    std::function<std::string(int)> value = [&](int depth) -> std::string {
        switch (depth > 2 ? random() % 3 : random() % 5) {
        case 0:
            return pick(numbers);
        case 1:
            return "\"{{v}} \\u00e9\"";
        case 2:
            return random() % 2 ? "true" : "null";
        case 3: {
            std::string text = "[" + pick(gaps);
            for (int i = 0, n = static_cast<int>(random() % 4); i < n; ++i)
                text += (i ? "," + pick(gaps) : "") + value(depth + 1);
            return text + pick(gaps) + "]";
        }
        default: {
            std::string text = "{" + pick(gaps);
            for (int i = 0, n = static_cast<int>(random() % 4); i < n; ++i)
                text += (i ? "," + pick(gaps) : "") + "\"k" + std::to_string(i) + "\":" + pick(gaps) + value(depth + 1);
            return text + pick(gaps) + "}";
        }
        }
    };
    for (int round = 0; round < 40; ++round) {
        const std::string text = value(0);
        VelmoraRequest request = get(server.url("/body"));
        request.method = "POST";
        request.body = RequestBodyData{.type = RequestBodyType::Json, .text = text};
        const RequestExecutionResult result = awaitOnLoop(service.execute(&env, request));
        QVERIFY2(!result.error, result.error.value_or("").c_str());
        std::string expected = text;
        for (std::size_t at = expected.find("{{v}}"); at != std::string::npos; at = expected.find("{{v}}"))
            expected.replace(at, 5, "filled");
        QCOMPARE(server.lastRequest().body, expected);
    }
}

void TestRequestExecutionService::fileBodiesGoAsTheyAre_data()
{
    QTest::addColumn<QString>("stored");      // the body's path, as kept in the request
    QTest::addColumn<QString>("contentType"); // the request's own, if any
    QTest::addColumn<QString>("allowed");     // how a file outside the project was allowed: none, file, folder, user
    QTest::addColumn<QString>("sentType");
    QTest::addColumn<QString>("failure"); // the start of the result's error, or empty
    QTest::newRow("relative to the project") << "data/upload.bin"
                                             << ""
                                             << "none"
                                             << "application/octet-stream"
                                             << "";
    QTest::newRow("by its type") << "data/report.json"
                                 << ""
                                 << "none"
                                 << "application/json"
                                 << "";
    QTest::newRow("the request's own type wins") << "data/report.json"
                                                 << "text/plain"
                                                 << "none"
                                                 << "text/plain"
                                                 << "";
    QTest::newRow("absolute") << "{folder}/data/upload.bin"
                              << ""
                              << "none"
                              << "application/octet-stream"
                              << "";
    QTest::newRow("missing") << "data/none.bin"
                             << ""
                             << "none"
                             << ""
                             << "Cannot read the body file ";
    QTest::newRow("a folder") << "data"
                              << ""
                              << "none"
                              << ""
                              << "Cannot read the body file ";
    // A shared collection can name any file: one outside the project goes only once it was allowed.
    const QString refused = QStringLiteral("Not sent: the body file ");
    QTest::newRow("outside, never allowed") << "{outside}/id_rsa"
                                            << ""
                                            << "none"
                                            << "" << refused;
    QTest::newRow("outside by ..") << "../{outsideName}/id_rsa"
                                   << ""
                                   << "none"
                                   << "" << refused;
    QTest::newRow("a link inside to outside") << "data/link.bin"
                                              << ""
                                              << "none"
                                              << "" << refused;
    QTest::newRow("outside, allowed for the run") << "{outside}/id_rsa"
                                                  << ""
                                                  << "file"
                                                  << "application/octet-stream"
                                                  << "";
    QTest::newRow("outside, in the run's folder") << "../{outsideName}/id_rsa"
                                                  << ""
                                                  << "folder"
                                                  << "application/octet-stream"
                                                  << "";
    QTest::newRow("outside, allowed by the user") << "{outside}/id_rsa"
                                                  << ""
                                                  << "user"
                                                  << "application/octet-stream"
                                                  << "";
    QTest::newRow("another file of an allowed folder's neighbour") << "{outside}/id_rsa"
                                                                   << ""
                                                                   << "other"
                                                                   << "" << refused;
}

void TestRequestExecutionService::fileBodiesGoAsTheyAre()
{
    QFETCH(QString, stored);
    QFETCH(QString, contentType);
    QFETCH(QString, allowed);
    QFETCH(QString, sentType);
    QFETCH(QString, failure);
    QTemporaryDir project;
    QTemporaryDir outside;
    QTemporaryDir userData;
    QVERIFY(project.isValid() && outside.isValid());
    const UserDataFolder userFolder(userData.path());
    QVERIFY(QDir(project.path()).mkpath(QStringLiteral("data")));
    // Bytes that are no text: a NUL, an invalid UTF-8 byte, more than one read's worth.
    std::string bytes("\0\xff\r\n", 4);
    for (int i = 0; i < 70'000; ++i) bytes += static_cast<char>(i % 251);
    for (const QString& name :
         {project.filePath("data/upload.bin"), project.filePath("data/report.json"), outside.filePath("id_rsa")}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    QVERIFY(QFile::link(outside.filePath("id_rsa"), project.filePath("data/link.bin")));
    LoopbackServer server;
    std::atomic<int> arrived{0};
    serveEverything(server.server());
    server.server().set_pre_routing_handler([&](const httplib::Request&, httplib::Response&) {
        ++arrived;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.start();
    VelmoraRequest request{.id = "f", .name = "f", .method = "PUT", .url = server.url("/upload")};
    stored.replace(QStringLiteral("{folder}"), project.path())
        .replace(QStringLiteral("{outside}"), outside.path())
        .replace(QStringLiteral("{outsideName}"), QFileInfo(outside.path()).fileName());
    // The project sits beside the outside folder for "..": both are temporary folders of one parent.
    QCOMPARE(QFileInfo(project.path()).dir(), QFileInfo(outside.path()).dir());
    request.body = RequestBodyData{.type = RequestBodyType::File, .filePath = stored.toStdString()};
    if (!contentType.isEmpty()) request.headers = {{"Content-Type", contentType.toStdString()}};
    bodyfiles::Allowances allowances;
    if (allowed == "file") allowances.files = {outside.filePath("id_rsa").toStdString()};
    if (allowed == "folder") allowances.folders = {outside.path().toStdString()};
    if (allowed == "other") allowances.files = {outside.filePath("id_rsa.pub").toStdString()};
    if (allowed == "user")
        bodyfiles::allow(bodyfiles::resolvedPath(stored.toStdString(), project.path().toStdString()));
    RequestExecutionService service({.allowedFiles = allowances});
    const RequestExecutionResult result =
        awaitOnLoop(service.execute(nullptr, request, {}, project.path().toStdString()));
    if (!failure.isEmpty()) {
        QVERIFY(result.error);
        QVERIFY2(QString::fromStdString(*result.error).startsWith(failure), result.error->c_str());
        QCOMPARE(result.refusedFile.has_value(), failure.startsWith(QStringLiteral("Not sent")));
        if (result.refusedFile)
            QCOMPARE(*result.refusedFile, QFileInfo(outside.filePath("id_rsa")).canonicalFilePath().toStdString());
        QCOMPARE(arrived.load(), 0); // nothing reached the server
        return;
    }
    QVERIFY2(!result.error, result.error.value_or("").c_str());
    const ReceivedRequest received = server.lastRequest();
    QCOMPARE(received.method, std::string("PUT"));
    QCOMPARE(received.header("Content-Type"), sentType.toStdString());
    QCOMPARE(received.body.size(), bytes.size());
    QVERIFY(received.body == bytes);
}

void TestRequestExecutionService::multipartFieldsInOrder()
{
    CapturingServer server;
    VelmoraRequest request{.id = "m",
                           .name = "m",
                           .method = "POST",
                           .url = server.url("/upload"),
                           .headers = {{"Content-Type", "text/plain"}}};
    request.body = RequestBodyData{.type = RequestBodyType::FormData,
                                   .formData = {{"zeta", "{{v}}"}, {"alpha", "two\nlines"}, {"a\"b", ""}}};
    RequestExecutionService service;
    const RequestExecutionResult result = send(service, request, R"({"v":"1"})");
    QVERIFY2(!result.error, result.error.value_or("").c_str());
    const std::string captured = server.captured();
    QVERIFY2(captured.find("Content-Type: multipart/form-data; boundary=") != std::string::npos, captured.c_str());
    QVERIFY(captured.find("Content-Length: ") != std::string::npos);
    QVERIFY(captured.find("text/plain") == std::string::npos);
    const auto zeta = captured.find("Content-Disposition: form-data; name=\"zeta\"\r\n\r\n1\r\n");
    const auto alpha = captured.find("Content-Disposition: form-data; name=\"alpha\"\r\n\r\ntwo\nlines\r\n");
    const auto quoted = captured.find("Content-Disposition: form-data; name=\"a%22b\"\r\n\r\n\r\n");
    QVERIFY2(zeta != std::string::npos && alpha != std::string::npos && quoted != std::string::npos, captured.c_str());
    QVERIFY(zeta < alpha && alpha < quoted);
}

void TestRequestExecutionService::bearerWithoutTokenEndsInASpace()
{
    // Servers trim header values, so look at the bytes on the wire.
    std::mutex mutex;
    std::string head;
    RawServer server([&](int socket, const std::atomic_bool& stopping) {
        const std::string received = RawServer::readHead(socket, stopping);
        RawServer::writeAll(socket, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        std::lock_guard lock(mutex);
        head = received;
    });
    VelmoraRequest request = get(server.url("/"));
    request.auth = RequestAuth{.type = AuthType::Bearer};
    RequestExecutionService service;
    QCOMPARE(send(service, request).statusCode, std::optional<int>(204));
    std::lock_guard lock(mutex);
    QVERIFY2(head.find("\r\nAuthorization: Bearer \r\n") != std::string::npos, head.c_str());
}

void TestRequestExecutionService::anyStatusIsASuccess()
{
    LoopbackServer server;
    serveEverything(server.server(), 500, "boom");
    server.start();
    RequestExecutionService service;
    const RequestExecutionResult result = send(service, get(server.url("/fail?x=1")));
    QCOMPARE(result.statusCode, std::optional<int>(500));
    QVERIFY(!result.error);
    QCOMPARE(result.body, std::string("boom"));
    QCOMPARE(result.sizeBytes, std::int64_t(4));
    QCOMPARE(result.logs.size(), std::size_t(3));
    QCOMPARE(result.logs[0], std::string("Preparing GET request"));
    QCOMPARE(result.logs[1], std::string("Received HTTP 500"));
    QCOMPARE(result.logs[2], "Finished in " + std::to_string(result.durationMs) + " ms");
    QCOMPARE(result.finalUrl, server.url("/fail?x=1"));
}

void TestRequestExecutionService::jsonResponsesAreShownPretty_data()
{
    QTest::addColumn<std::string>("sent");
    QTest::addColumn<std::string>("shown");
    QTest::addRow("compact object") << std::string(R"({"a":1})") << std::string("{\n  \"a\": 1\n}");
    QTest::addRow("not JSON kept exactly") << std::string(" plain\ttext ") << std::string(" plain\ttext ");
    QTest::addRow("empty") << std::string() << std::string();
    QTest::addRow("invalid UTF-8 repaired") << std::string("a\xff") << std::string("a\xEF\xBF\xBD");
    QTest::addRow("too deep for a tree stays text")
        << std::string(300, '[') + std::string(300, ']') << std::string(300, '[') + std::string(300, ']');
    QTest::addRow("null stays as sent") << std::string("null") << std::string("null");
}

void TestRequestExecutionService::jsonResponsesAreShownPretty()
{
    QFETCH(std::string, sent);
    QFETCH(std::string, shown);
    LoopbackServer server;
    server.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(sent, "application/json");
    });
    server.start();
    RequestExecutionService service;
    const RequestExecutionResult result = send(service, get(server.url("/")));
    QCOMPARE(result.body, shown);
    // The size received, never the length of the pretty form shown.
    QCOMPARE(result.sizeBytes, static_cast<std::int64_t>(sent.size()));
    // The time is the exchange's own clock, the same figure as the waterfall's total.
    QVERIFY(result.timings.totalMs > 0);
    QCOMPARE(result.durationMs, std::llround(result.timings.totalMs));
}

void TestRequestExecutionService::responseHeadersAreLowerCasedWithAllValues()
{
    LoopbackServer server;
    server.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "a=1");
        response.set_header("Set-Cookie", "b=2");
        response.set_header("X-Mixed-Case", "v");
        response.set_content("{}", "application/json");
    });
    server.start();
    RequestExecutionService service;
    const RequestExecutionResult result = send(service, get(server.url("/")));
    QCOMPARE(*result.headers.find("set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    QCOMPARE(*result.headers.find("x-mixed-case"), std::vector<std::string>{"v"});
    QVERIFY(!result.headers.find("X-Mixed-Case"));
}

void TestRequestExecutionService::failures_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<std::string>("kind");
    QTest::addColumn<QString>("message");
    QTest::addRow("refused port") << QStringLiteral("refused") << std::string("connectionError")
                                  << QStringLiteral("connection refused");
    QTest::addRow("no scheme") << QStringLiteral("noScheme") << std::string("unknown")
                               << QStringLiteral("cannot be used");
    QTest::addRow("another scheme") << QStringLiteral("ftp") << std::string("unknown")
                                    << QStringLiteral("only http and https");
    QTest::addRow("file scheme") << QStringLiteral("file") << std::string("unknown")
                                 << QStringLiteral("only http and https");
    QTest::addRow("self-signed certificate")
        << QStringLiteral("tls") << std::string("unknown") << QStringLiteral("certificate");
    QTest::addRow("no response") << QStringLiteral("silent") << std::string("receiveTimeout")
                                 << QStringLiteral("timed out");
    QTest::addRow("stall mid-body") << QStringLiteral("stall") << std::string("receiveTimeout")
                                    << QStringLiteral("timed out");
    QTest::addRow("slow upload") << QStringLiteral("slowUpload") << std::string("sendTimeout")
                                 << QStringLiteral("timed out");
    QTest::addRow("header name not a token")
        << QStringLiteral("badName") << std::string("unknown") << QStringLiteral("header name \"bad name\"");
    QTest::addRow("header name with a colon")
        << QStringLiteral("colonName") << std::string("unknown") << QStringLiteral("header name \"x-a:b\"");
    QTest::addRow("TLS handshake never answered")
        << QStringLiteral("stalledHandshake") << std::string("connectionTimeout")
        << QStringLiteral("connection timeout");
    QTest::addRow("cut off inside the headers") << QStringLiteral("cutHeaders") << std::string("unknown")
                                                << QStringLiteral("closed before the response headers were complete");
    QTest::addRow("a response header of 1 MiB") << QStringLiteral("hugeResponseHeader") << std::string("unknown")
                                                << QStringLiteral("a response header is larger than 100 KB");
    QTest::addRow("a byte at a time past the deadline")
        << QStringLiteral("drip") << std::string("receiveTimeout") << QStringLiteral("total timeout");
    QTest::addRow("API key in the query masked in the message")
        << QStringLiteral("apiKeyInQuery") << std::string("unknown") << QStringLiteral("?key=***\"");
    QTest::addRow("header value with a line break")
        << QStringLiteral("badValue") << std::string("unknown") << QStringLiteral("header \"x-inject\"");
    QTest::addRow("NUL in the URL") << QStringLiteral("nulUrl") << std::string("unknown") << QStringLiteral("nul");
    QTest::addRow("redirect to another scheme")
        << QStringLiteral("redirectToFile") << std::string("unknown") << QStringLiteral("protocol");
}

void TestRequestExecutionService::failures()
{
    QFETCH(QString, scenario);
    QFETCH(std::string, kind);
    QFETCH(QString, message);

    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<RawServer> raw;
    VelmoraRequest request = get("");
    if (scenario == "refused") {
        request.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";
    } else if (scenario == "noScheme") {
        request.url = "{{baseUrl}}/";
    } else if (scenario == "ftp") {
        request.url = "ftp://127.0.0.1/x";
    } else if (scenario == "file") {
        request.url = "file:///etc/passwd";
    } else if (scenario == "tls") {
        server = std::make_unique<LoopbackServer>(true);
        serveEverything(server->server());
        server->start();
        request.url = server->url("/");
    } else if (scenario == "silent") {
        raw = std::make_unique<RawServer>([](int socket, const std::atomic_bool& stopping) {
            RawServer::readHead(socket, stopping);
            RawServer::idle(stopping, std::chrono::seconds(20));
        });
        request.url = raw->url("/");
    } else if (scenario == "stall") {
        raw = std::make_unique<RawServer>([](int socket, const std::atomic_bool& stopping) {
            RawServer::readHead(socket, stopping);
            RawServer::writeAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
            RawServer::idle(stopping, std::chrono::seconds(20));
        });
        request.url = raw->url("/");
    } else if (scenario == "slowUpload") {
        // The server never reads, so the payload cannot all be written.
        raw = std::make_unique<RawServer>(
            [](int, const std::atomic_bool& stopping) { RawServer::idle(stopping, std::chrono::seconds(20)); }, 4096);
        request.method = "POST";
        request.url = raw->url("/");
        request.body = RequestBodyData{.type = RequestBodyType::RawText, .text = std::string(32 * 1024 * 1024, 'u')};
    } else if (scenario == "badName") {
        request.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
        request.headers = {{"bad name", "v"}};
    } else if (scenario == "apiKeyInQuery") {
        request.url = "ftp://127.0.0.1/x";
        request.auth = RequestAuth{.type = AuthType::ApiKey,
                                   .apiKeyName = "key",
                                   .apiKeyValue = "s3cr3t k/y",
                                   .apiKeyLocation = ApiKeyLocation::Query};
    } else if (scenario == "colonName") {
        request.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
        request.headers = {{"X-A:B", "v"}};
    } else if (scenario == "stalledHandshake") {
        raw = std::make_unique<RawServer>([](int, const std::atomic_bool& stopping) {
            RawServer::idle(stopping, std::chrono::seconds(20)); // accepts, then never says a word
        });
        request.url = "https" + raw->url("/").substr(4);
    } else if (scenario == "cutHeaders") {
        raw = std::make_unique<RawServer>([](int socket, const std::atomic_bool& stopping) {
            RawServer::readHead(socket, stopping);
            RawServer::writeAll(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n");
        });
        request.url = raw->url("/");
    } else if (scenario == "hugeResponseHeader") {
        raw = std::make_unique<RawServer>([](int socket, const std::atomic_bool& stopping) {
            RawServer::readHead(socket, stopping);
            RawServer::writeAll(socket, "HTTP/1.1 200 OK\r\nX-Huge: " + std::string(1024 * 1024, 'h') +
                                            "\r\nContent-Length: 0\r\n\r\n");
        });
        request.url = raw->url("/");
    } else if (scenario == "drip") {
        raw = std::make_unique<RawServer>([](int socket, const std::atomic_bool& stopping) {
            RawServer::readHead(socket, stopping);
            RawServer::writeAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
            for (int i = 0; i < 100 && !stopping; ++i) {
                RawServer::writeAll(socket, "x");
                RawServer::idle(stopping, kShortTimeout / 4);
            }
        });
        request.url = raw->url("/");
    } else if (scenario == "badValue") {
        request.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
        request.headers = {{"X-Inject", "a\r\nX-Evil: 1"}};
    } else if (scenario == "nulUrl") {
        request.url = std::string("http://127.0.0.1/\0evil", 22);
    } else if (scenario == "redirectToFile") {
        server = std::make_unique<LoopbackServer>();
        server->server().Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("file:///etc/passwd");
        });
        server->start();
        request.url = server->url("/");
    }

    // The connection and overall limits are short only where they are the point: under load a TLS handshake with
    // the test server can take longer than they are.
    RequestExecutionOptions options{.sendTimeout = kShortTimeout, .receiveTimeout = kShortTimeout};
    if (scenario == "stalledHandshake") options.connectTimeout = kShortTimeout;
    if (scenario == "drip") options.totalTimeout = kShortTimeout * 3;
    RequestExecutionService service(options);
    const RequestExecutionResult result = send(service, request);
    QVERIFY(result.error);
    const QString error = QString::fromStdString(*result.error);
    QVERIFY2(error.toLower().contains(message.toLower()), qPrintable(error));
    QCOMPARE(onlyLine(result.logs, 0), "Preparing " + request.method + " request");
    QCOMPARE(onlyLine(result.logs, 1), "Request failed: " + kind);
    QCOMPARE(onlyLine(result.logs, 2), "Finished in " + std::to_string(result.durationMs) + " ms");
    QVERIFY(result.finalUrl.find('?') == std::string::npos);
    QVERIFY2(!error.contains("s3cr3t"), qPrintable(error));
    if (scenario == "stall") QCOMPARE(result.statusCode, std::optional<int>(200));
    // A status line whose headers never completed is no answer: nothing shows it as one.
    if (scenario == "cutHeaders" || scenario == "hugeResponseHeader") QCOMPARE(result.statusCode, std::optional<int>());
    if (scenario == "badValue" || scenario == "badName" || scenario == "colonName")
        QCOMPARE(result.durationMs, std::int64_t(0));
}

void TestRequestExecutionService::unresolvableHostIsAConnectionError()
{
    // In a network namespace of its own the lookup cannot leave the machine, so the answer does not depend on
    // whatever name servers this host uses.
    if (::geteuid() != 0) QSKIP("a private network namespace needs root");
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral(EXECUTION_PROBE),
                                            QStringLiteral("http://velmora-test-host.invalid/")});
    QVERIFY(probe.waitForFinished(30'000));
    const QString output = QString::fromUtf8(probe.readAllStandardOutput() + probe.readAllStandardError());
    if (probe.exitCode() == 125 || output.contains(QStringLiteral("unshare failed")))
        QSKIP(qPrintable(QStringLiteral("unshare is not allowed here: ") + output));
    QVERIFY2(output.contains(QStringLiteral("Request failed: connectionError")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("host lookup")), qPrintable(output));
}

void TestRequestExecutionService::aResponseThatCannotBeReadIsTheSendsFailure_data()
{
    QTest::addColumn<bool>("outOfMemory");
    QTest::addColumn<std::string>("error");
    QTest::newRow("out of memory") << true << std::string("Not enough memory to read the response");
    QTest::newRow("any other fault") << false << std::string("The response could not be read: text too long");
}

void TestRequestExecutionService::aResponseThatCannotBeReadIsTheSendsFailure()
{
    QFETCH(bool, outOfMemory);
    QFETCH(std::string, error);
    const HttpExchange exchange =
        RequestExecutionService::prepare(Json::object(), get("http://127.0.0.1:9/items?page=2"));
    const RequestExecutionResult result =
        RequestExecutionService::resultOrFailure(exchange, [outOfMemory]() -> RequestExecutionResult {
            if (outOfMemory) throw std::bad_alloc();
            throw std::length_error("text too long");
        });
    QCOMPARE(result.error, std::optional<std::string>(error));
    QVERIFY(!result.statusCode && !result.cancelled);
    QCOMPARE(result.logs.size(), std::size_t(3));
    // What goes well goes through untouched.
    const RequestExecutionResult fine =
        RequestExecutionService::resultOrFailure(exchange, [] { return RequestExecutionResult{.statusCode = 204}; });
    QCOMPARE(fine.statusCode, std::optional<int>(204));
}

void TestRequestExecutionService::hugeHeaderValueGivesAResult()
{
    LoopbackServer server;
    serveEverything(server.server());
    server.start();
    VelmoraRequest request = get(server.url("/"));
    request.headers = {{"X-Huge", std::string(1024 * 1024 + 1, 'h')}};
    RequestExecutionService service({.sendTimeout = kShortTimeout, .receiveTimeout = kShortTimeout});
    const RequestExecutionResult result = send(service, request);
    // The server refuses it one way or another; what matters is an answer instead of a crash or a hang.
    QVERIFY(result.error || (result.statusCode && *result.statusCode >= 400));
    QCOMPARE(result.logs.size(), std::size_t(3));
}

void TestRequestExecutionService::decompression_data()
{
    QTest::addColumn<std::string>("encoding");
    QTest::addRow("gzip") << std::string("gzip");
    QTest::addRow("deflate") << std::string("deflate");
    QTest::addRow("brotli") << std::string("br");
    QTest::addRow("zstd") << std::string("zstd");
}

void TestRequestExecutionService::decompression()
{
    QFETCH(std::string, encoding);
    std::string original = "{\"items\":[0";
    for (int i = 1; i < 2000; ++i) original += "," + std::to_string(i);
    original += "]}";
    std::string compressed = encoding == "gzip"      ? gzipCompress(original)
                             : encoding == "deflate" ? zlibCompress(original)
                             : encoding == "br"      ? brotliCompress(original)
                                                     : zstdCompress(original);
    LoopbackServer server;
    server.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Encoding", encoding);
        response.set_content(compressed, "application/json");
    });
    server.start();
    RequestExecutionService service;
    const RequestExecutionResult result = send(service, get(server.url("/")));
    QVERIFY2(!result.error, result.error.value_or("").c_str());
    QVERIFY(server.lastRequest().header("Accept-Encoding").find(encoding) != std::string::npos);
    QCOMPARE(result.body, prettyJson(parseJson(original)));
}

void TestRequestExecutionService::redirects_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("succeeds");
    QTest::addRow("five in a row") << 5 << true;
    QTest::addRow("six in a row") << 6 << false;
}

void TestRequestExecutionService::redirects()
{
    QFETCH(int, hops);
    QFETCH(bool, succeeds);
    LoopbackServer server;
    server.server().Get(R"(/hop/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
        const int hop = std::stoi(request.matches[1]);
        if (hop < hops)
            response.set_redirect("/hop/" + std::to_string(hop + 1) + "?from=" + std::to_string(hop));
        else
            response.set_content("arrived", "text/plain");
    });
    server.start();
    RequestExecutionService service;
    const RequestExecutionResult result = send(service, get(server.url("/hop/0")));
    if (succeeds) {
        QVERIFY2(!result.error, result.error.value_or("").c_str());
        QCOMPARE(result.body, std::string("arrived"));
        QCOMPARE(result.finalUrl, server.url("/hop/5?from=4"));
    } else {
        QCOMPARE(onlyLine(result.logs, 1), std::string("Request failed: unknown"));
        QVERIFY2(result.error->find("Redirect limit") != std::string::npos, result.error->c_str());
        QCOMPARE(result.finalUrl, server.url("/hop/0"));
    }
}

void TestRequestExecutionService::aReadWithAPayloadIsNotRedirected()
{
    LoopbackServer elsewhere;
    serveEverything(elsewhere.server());
    elsewhere.start();
    LoopbackServer home;
    home.server().Get("/moved", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("http://localhost:" + std::to_string(elsewhere.port()) + "/landed");
    });
    home.start();
    VelmoraRequest request = get(home.url("/moved"));
    request.body = RequestBodyData{.type = RequestBodyType::Json, .text = R"({"secret": "payload"})"};
    RequestExecutionService service;
    const RequestExecutionResult result = send(service, request);
    QCOMPARE(result.statusCode, std::optional(302)); // the answer is the redirect itself
    QVERIFY(elsewhere.received().empty());           // the payload went nowhere else
}

void TestRequestExecutionService::credentialsStayWithTheirOrigin_data()
{
    QTest::addColumn<RequestAuth>("auth");
    QTest::addColumn<std::string>("credentialHeader"); // empty: the credential travels in the query
    QTest::addColumn<bool>("otherOrigin");

    const RequestAuth bearer{.type = AuthType::Bearer, .token = "t0ken"};
    const RequestAuth basic{.type = AuthType::Basic, .username = "u", .password = "p"};
    const RequestAuth headerKey{.type = AuthType::ApiKey, .apiKeyName = "X-Api-Key", .apiKeyValue = "k3y"};
    const RequestAuth queryKey{.type = AuthType::ApiKey,
                               .apiKeyName = "api key",
                               .apiKeyValue = "k3y",
                               .apiKeyLocation = ApiKeyLocation::Query};
    for (const bool other : {false, true}) {
        const char* where = other ? "to another origin" : "within the origin";
        QTest::addRow("bearer %s", where) << bearer << std::string("Authorization") << other;
        QTest::addRow("basic %s", where) << basic << std::string("Authorization") << other;
        QTest::addRow("API key header %s", where) << headerKey << std::string("X-Api-Key") << other;
        QTest::addRow("API key in the query %s", where) << queryKey << std::string() << other;
    }
}

void TestRequestExecutionService::longUrlsAreCutBeforeAKeyInTheQuery()
{
    // The message quotes a URL too long to show whole; the key's value would straddle the cut.
    VelmoraRequest request = get("ftp://files.example.test/" + std::string(160, 'a') + "?page=1");
    request.auth = RequestAuth{.type = AuthType::ApiKey,
                               .apiKeyName = "key",
                               .apiKeyValue = "S3CRETVALUE0123456789",
                               .apiKeyLocation = ApiKeyLocation::Query};
    RequestExecutionService service;
    const RequestExecutionResult result = send(service, request);
    const std::string error = result.error.value_or("");
    QVERIFY2(error.starts_with("Only http and https URLs can be sent"), error.c_str());
    QVERIFY2(error.find("S3") == std::string::npos, error.c_str());
    QVERIFY2(error.find(std::string(160, 'a') + "?\u2026") != std::string::npos ||
                 error.find(std::string(160, 'a') + "?…") != std::string::npos,
             error.c_str());
}

void TestRequestExecutionService::credentialsStayWithTheirOrigin()
{
    QFETCH(RequestAuth, auth);
    QFETCH(std::string, credentialHeader);
    QFETCH(bool, otherOrigin);
    LoopbackServer elsewhere;
    serveEverything(elsewhere.server());
    elsewhere.start();
    LoopbackServer home;
    // A careless server that keeps the query when it moves a resource, so a key sent there would follow it.
    home.server().Get("/moved", [&](const httplib::Request& request, httplib::Response& response) {
        const std::string query = request.target.substr(request.target.find('?'));
        const std::string base = otherOrigin ? "http://localhost:" + std::to_string(elsewhere.port()) : "";
        response.set_redirect(base + "/landed" + query);
    });
    serveEverything(home.server());
    home.start();

    VelmoraRequest request = get(home.url("/moved?page=2"));
    request.auth = auth;
    request.headers = {{"X-Trace", "kept"}, {"Cookie", "session=1"}, {"X-Session-Token", "s3ssion"}};
    RequestExecutionService service;
    const RequestExecutionResult result = send(service, request);
    QVERIFY2(!result.error, result.error.value_or("").c_str());
    QCOMPARE(result.body, std::string("ok"));
    // The URL kept for the history shows no key that the authentication put in the query.
    QVERIFY2(result.finalUrl.find("k3y") == std::string::npos, result.finalUrl.c_str());
    if (credentialHeader.empty() && !otherOrigin)
        QVERIFY2(result.finalUrl.find("api%20key=***") != std::string::npos ||
                     result.finalUrl.find("api+key=***") != std::string::npos,
                 result.finalUrl.c_str());
    // A custom header whose name says it carries a credential stays with its origin too, and the timeline says so.
    QCOMPARE((otherOrigin ? elsewhere : home).lastRequest().hasHeader("X-Session-Token"), !otherOrigin);
    const bool told = std::ranges::any_of(result.logs, [](const std::string& line) {
        return line.starts_with("Redirected to another origin: not sent there: ") &&
               line.find("X-Session-Token") != std::string::npos;
    });
    QCOMPARE(told, otherOrigin);

    const ReceivedRequest first = home.received().front();
    const ReceivedRequest landed = (otherOrigin ? elsewhere : home).lastRequest();
    QCOMPARE(landed.target.substr(0, landed.target.find('?')), std::string("/landed"));
    QCOMPARE(landed.header("X-Trace"), std::string("kept"));
    QVERIFY(landed.target.find("page=2") != std::string::npos);
    if (credentialHeader.empty()) {
        QVERIFY(first.target.find("api+key=k3y") != std::string::npos);
        QCOMPARE(landed.target.find("k3y") == std::string::npos, otherOrigin);
    } else {
        QVERIFY(first.hasHeader(credentialHeader));
        QCOMPARE(landed.hasHeader(credentialHeader), !otherOrigin);
        if (!otherOrigin) QCOMPARE(landed.header(credentialHeader), first.header(credentialHeader));
    }
    QCOMPARE(landed.hasHeader("Cookie"), !otherOrigin);
}

void TestRequestExecutionService::bodiesOverTheLimitStop()
{
    // 64 MiB of zeros packs into a few dozen KiB; the limit must stop it while it unpacks.
    const std::string bomb = gzipCompress(std::string(64 * 1024 * 1024, '\0'));
    QVERIFY(bomb.size() < 200 * 1024);
    LoopbackServer server;
    server.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Encoding", "gzip");
        response.set_content(bomb, "application/octet-stream");
    });
    server.start();
    RequestExecutionService service({.maxBodyBytes = 1024 * 1024});
    const RequestExecutionResult result = send(service, get(server.url("/")));
    QVERIFY(result.error);
    QVERIFY2(result.error->find("larger than 1 MiB") != std::string::npos, result.error->c_str());
    QCOMPARE(onlyLine(result.logs, 1), std::string("Request failed: unknown"));
    QVERIFY(result.body.size() <= 3 * 1024 * 1024);
}

void TestRequestExecutionService::concurrentRequestsRunTogether()
{
    constexpr int kRequests = 3;
    std::atomic_int waiting{0};
    LoopbackServer server;
    server.server().new_task_queue = [] { return new httplib::ThreadPool(kRequests + 1); };
    server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        // Each answer waits until all requests are in: only concurrent sends can all finish.
        if (++waiting == kRequests) server.release();
        response.set_content(server.waitForRelease() ? "together" : "alone", "text/plain");
    });
    server.start();
    RequestExecutionService service;
    const EnvironmentFile env;
    std::vector<QFuture<RequestExecutionResult>> futures;
    for (int i = 0; i < kRequests; ++i) futures.push_back(service.execute(&env, get(server.url("/slow"))));
    for (auto& future : futures) QCOMPARE(awaitOnLoop(future).body, std::string("together"));
}

void TestRequestExecutionService::sequentialRequestsReuseOneConnection()
{
    LoopbackServer server;
    serveEverything(server.server());
    server.start();
    RequestExecutionService service;
    for (int i = 0; i < 5; ++i) QCOMPARE(send(service, get(server.url("/n"))).statusCode, std::optional<int>(200));
    QCOMPARE(server.received().size(), std::size_t(5));
    QCOMPARE(server.connectionCount(), std::size_t(1));
}

void TestRequestExecutionService::phaseTimingsAreKept()
{
    LoopbackServer server;
    serveEverything(server.server());
    server.start();
    RequestExecutionService service;
    const RequestExecutionResult result = send(service, get(server.url("/t")));
    QVERIFY(result.timings.totalMs > 0);
    QVERIFY(result.timings.connectMs > 0);
    QVERIFY(result.timings.firstByteMs >= result.timings.connectMs);
    QVERIFY(result.timings.totalMs >= result.timings.firstByteMs);
    QCOMPARE(result.timings.tlsMs, 0.0);
}

void TestRequestExecutionService::timeLimitsComeFromTheRequestThenTheProject_data()
{
    QTest::addColumn<RequestTimeouts>("own");
    QTest::addColumn<RequestTimeouts>("project");
    QTest::addColumn<QString>("failure"); // empty: the answer arrives
    // The server is silent for 1.5 s before it answers; the service's own limits would wait.
    QTest::addRow("built-in limits wait") << RequestTimeouts{} << RequestTimeouts{} << QString();
    QTest::addRow("the project's idle limit") << RequestTimeouts{} << RequestTimeouts{.idleMs = 300}
                                              << QStringLiteral("no response within 0.3 seconds (receive timeout)");
    QTest::addRow("the request's own wins")
        << RequestTimeouts{.idleMs = 5000} << RequestTimeouts{.idleMs = 300} << QString();
    QTest::addRow("the request's total") << RequestTimeouts{.totalMs = 400} << RequestTimeouts{.idleMs = 5000}
                                         << QStringLiteral("longer than 0.4 seconds in all (total timeout)");
}

void TestRequestExecutionService::timeLimitsComeFromTheRequestThenTheProject()
{
    QFETCH(RequestTimeouts, own);
    QFETCH(RequestTimeouts, project);
    QFETCH(QString, failure);
    // An endpoint as slow as a real one may be: the built-in limits leave a minute of silence and two in all.
    QVERIFY(RequestExecutionOptions{}.receiveTimeout >= std::chrono::seconds(60));
    QVERIFY(RequestExecutionOptions{}.totalTimeout >= std::chrono::seconds(120));
    LoopbackServer server;
    server.server().Get("/slow", [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        response.set_content("late", "text/plain");
    });
    server.start();
    RequestExecutionService service;
    VelmoraRequest request = get(server.url("/slow"));
    request.timeouts = own;
    const EnvironmentFile env = environment("{}");
    const RequestExecutionResult result = awaitOnLoop(service.execute(&env, request, project));
    if (failure.isEmpty()) {
        QVERIFY2(!result.error, result.error.value_or("").c_str());
        QCOMPARE(result.body, std::string("late"));
    } else {
        QVERIFY(result.error);
        QVERIFY2(QString::fromStdString(*result.error).contains(failure), result.error->c_str());
    }
}

QTEST_GUILESS_MAIN(TestRequestExecutionService)

#include "test_request_execution_service.moc"
