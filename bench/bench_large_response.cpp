// Large JSON responses from loopback: `execute` to result (time and peak memory, in a client process of its own),
// beside curl piped into Node's JSON.parse + JSON.stringify(…, null, 2) of the same body in the same run; the
// pretty form alone beside Node's; and `velmora-cli send` of the 7 MB document, whole process, beside the pipeline.
#include "bench/bench_support.h"
#include "core/services/http/request_execution_service.h"
#include "core/services/storage/project_storage_service.h"
#include "core/utilities/json_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>

namespace {

using namespace velmora::bench;

constexpr int kRounds = 3;

// An API description shaped like the large public ones: paths of operations with prose, parameters and schemas.
std::string apiDocument(std::size_t targetBytes)
{
    std::mt19937 random(7);
    std::string out = R"({"openapi":"3.0.3","info":{"title":"Generated API","version":"1.0.0"},"paths":{)";
    for (int path = 0; out.size() < targetBytes; ++path) {
        if (path) out += ',';
        out += "\"/repos/{owner}/{repo}/items" + std::to_string(path) + "/{item_id}\":{";
        const char* methods[] = {"get", "post", "delete"};
        for (int m = 0; m < 3; ++m) {
            if (m) out += ',';
            out += std::string("\"") + methods[m] + "\":{\"summary\":\"Operation " + std::to_string(path) +
                   "\",\"description\":\"Lists the items of a repository.\\nThe \\\"owner\\\" must have access; " +
                   "see [the guide](https://docs.example.test/guide#items) — café ✓.\",\"operationId\":\"items/op-" +
                   std::to_string(path * 3 + m) + "\",\"tags\":[\"items\",\"repos\"],\"parameters\":[" +
                   R"({"name":"owner","in":"path","required":true,"schema":{"type":"string"}},)" +
                   R"({"name":"per_page","in":"query","schema":{"type":"integer","default":30,"maximum":100}}],)" +
                   R"("responses":{"200":{"description":"Response","content":{"application/json":{"schema":)" +
                   R"({"type":"object","properties":{"id":{"type":"integer","example":)" +
                   std::to_string(random() % 100000) + R"(},"ratio":{"type":"number","example":)" +
                   std::to_string(random() % 1000) + "." + std::to_string(random() % 100) +
                   R"(},"private":{"type":"boolean","example":false},"url":{"type":"string","format":"uri"}}}}}}}})";
        }
        out += '}';
    }
    out += "}}";
    return out;
}

// The shape where a tree costs most: one tiny value per three bytes.
std::string emptyArrays(std::size_t targetBytes)
{
    std::string out;
    out.reserve(targetBytes + 4);
    out += '[';
    while (out.size() + 4 < targetBytes) out += "[],";
    out += "[]]";
    return out;
}

// One execute in this process, as a client of the parent's server: prints time, memory and the shown size.
int runClient(const char* url)
{
    velmora::RequestExecutionService service;
    const long baselineKb = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    double millis = 0;
    std::size_t shownBytes = 0;
    bool failed = false;
    service.execute(nullptr, velmora::VelmoraRequest{.id = "b", .name = "b", .url = url})
        .then(&loop, [&](const velmora::RequestExecutionResult& result) {
            millis = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            shownBytes = result.body.size();
            failed = result.error.has_value();
            loop.quit();
        });
    loop.exec();
    std::printf("%f %ld %zu\n", millis, statusKb("VmHWM:") - baselineKb, shownBytes);
    return failed ? 1 : 0;
}

struct ClientRun
{
    double millis = 0;
    double peakMb = 0;
    double shownMb = 0;
};

ClientRun clientRun(const QString& self, const std::string& url)
{
    QProcess client;
    client.start(self, {QStringLiteral("--client"), QString::fromStdString(url)});
    client.waitForFinished(-1);
    ClientRun run;
    long peakKb = 0;
    std::size_t shown = 0;
    if (std::sscanf(client.readAllStandardOutput().constData(), "%lf %ld %zu", &run.millis, &peakKb, &shown) != 3 ||
        client.exitCode() != 0)
        std::fprintf(stderr, "the client failed for %s\n", url.c_str());
    run.peakMb = static_cast<double>(peakKb) / 1024.0;
    run.shownMb = static_cast<double>(shown) / (1024.0 * 1024.0);
    return run;
}

double shellMillis(const QString& command)
{
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    shell.waitForFinished(-1);
    if (shell.exitCode() != 0) std::fprintf(stderr, "failed: %s\n", qPrintable(command));
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

const char* kNodePretty =
    "let c=[];process.stdin.on('data',d=>c.push(d));"
    "process.stdin.on('end',()=>process.stdout.write(JSON.stringify(JSON.parse(Buffer.concat(c).toString()),null,2)))";

QString pipelineCommand(const std::string& url)
{
    return QStringLiteral("curl -s '%1' | node -e \"%2\" > /dev/null").arg(QString::fromStdString(url), kNodePretty);
}

// Node's parse + stringify alone, best of three, on a file: milliseconds.
double nodePrettyMillis(const QString& file)
{
    QProcess node;
    node.start(QStringLiteral("node"),
               {QStringLiteral("-e"),
                QStringLiteral("const s=require('fs').readFileSync(process.argv[1],'utf8');let best=1e9;"
                               "for(let i=0;i<3;i++){const t=process.hrtime.bigint();"
                               "JSON.stringify(JSON.parse(s),null,2);"
                               "best=Math.min(best,Number(process.hrtime.bigint()-t)/1e6)}console.log(best)"),
                file});
    node.waitForFinished(-1);
    return node.readAllStandardOutput().trimmed().toDouble();
}

double oursPrettyMillis(const std::string& body)
{
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto pretty = velmora::writePrettyText(body, velmora::RequestExecutionService::kMaxDisplayBytes);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (!pretty) std::fprintf(stderr, "not JSON?\n");
    }
    return *std::min_element(times.begin(), times.end()); // best of three, as Node's figure is taken
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc == 3 && std::string_view(argv[1]) == "--client") return runClient(argv[2]);

    const bool haveNode = !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty();
    const std::map<std::string, std::string> bodies = {
        {"api-7mb", apiDocument(7'000'000)},
        {"records-50mb", recordList(50'000'000)},
        {"empty-arrays-99mib", emptyArrays(99u * 1024 * 1024)},
    };
    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.Get(R"(/body/([\w-]+))", [&](const httplib::Request& request, httplib::Response& response) {
        // A JSON type the server leaves uncompressed, as a plain file server would send a document.
        response.set_content(bodies.at(request.matches[1]), "application/hal+json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const auto url = [&](const std::string& name) {
        return "http://127.0.0.1:" + std::to_string(port) + "/body/" + name;
    };

    QTemporaryDir dir;
    const QString self = QCoreApplication::applicationFilePath();
    QString json = QStringLiteral("{\"cases\": [");
    std::printf("%-20s %10s %10s %8s %10s %10s %8s %12s %12s %8s\n", "body", "execute", "pipeline", "ratio", "peak MB",
                "shown MB", "peak/x", "pretty MB/s", "node MB/s", "x node");
    bool first = true;
    for (const auto& [name, body] : bodies) {
        std::vector<double> ours, pipeline, peaks;
        ClientRun last;
        for (int round = 0; round < kRounds; ++round) {
            last = clientRun(self, url(name));
            ours.push_back(last.millis);
            peaks.push_back(last.peakMb);
            if (haveNode) pipeline.push_back(shellMillis(pipelineCommand(url(name))));
        }
        const double bodyMb = static_cast<double>(body.size()) / (1024.0 * 1024.0);
        const QString file = dir.path() + "/" + QString::fromStdString(name) + ".json";
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(body.data(), static_cast<qint64>(body.size()));
        out.close();
        const double prettyMbPerSecond = bodyMb / (oursPrettyMillis(body) / 1000.0);
        const double nodeMbPerSecond = haveNode ? bodyMb / (nodePrettyMillis(file) / 1000.0) : 0;
        const double pipelineMillis = haveNode ? median(pipeline) : 0;
        std::printf("%-20s %8.0fms %8.0fms %8.2f %10.0f %10.0f %8.2f %12.0f %12.0f %8.1f\n", name.c_str(), median(ours),
                    pipelineMillis, haveNode ? median(ours) / pipelineMillis : 0, median(peaks), last.shownMb,
                    median(peaks) / last.shownMb, prettyMbPerSecond, nodeMbPerSecond,
                    haveNode ? prettyMbPerSecond / nodeMbPerSecond : 0);
        json += QStringLiteral("%1{\"body\": \"%2\", \"bodyMb\": %3, \"executeMs\": %4, \"pipelineMs\": %5, "
                               "\"peakMb\": %6, \"shownMb\": %7, \"prettyMbPerSecond\": %8, \"nodeMbPerSecond\": %9}")
                    .arg(first ? "" : ", ", QString::fromStdString(name))
                    .arg(bodyMb)
                    .arg(median(ours))
                    .arg(pipelineMillis)
                    .arg(median(peaks))
                    .arg(last.shownMb)
                    .arg(prettyMbPerSecond)
                    .arg(nodeMbPerSecond);
        first = false;
    }
    json += QStringLiteral("]");

    // The command-line client, whole process, on the 7 MB document.
    const std::string root = dir.path().toStdString() + "/project";
    velmora::ProjectWorkspace workspace = velmora::ProjectStorageService::openProjectNow(root);
    workspace.collections = {velmora::RequestCollection{
        .id = "c",
        .name = "Docs",
        .fileName = "docs.json",
        .requests = {velmora::VelmoraRequest{.id = "r-doc", .name = "Document", .url = url("api-7mb")}}}};
    velmora::ProjectStorageService::saveWorkspaceNow(workspace);
    std::vector<double> cli, pipeline;
    for (int round = 0; round < kRounds; ++round) {
        cli.push_back(shellMillis(QStringLiteral("'%1' send '%2' r-doc > /dev/null")
                                      .arg(QStringLiteral(VELMORA_CLI), QString::fromStdString(root))));
        if (haveNode) pipeline.push_back(shellMillis(pipelineCommand(url("api-7mb"))));
    }
    const double pipelineMillis = haveNode ? median(pipeline) : 0;
    std::printf("velmora-cli send of api-7mb: %.0f ms, pipeline %.0f ms, ratio %.2f\n", median(cli), pipelineMillis,
                haveNode ? median(cli) / pipelineMillis : 0);
    json += QStringLiteral(", \"cliSendMs\": %1, \"cliPipelineMs\": %2}").arg(median(cli)).arg(pipelineMillis);
    writeResult(benchmarkOutPath(argc, argv), json);

    server.stop();
    serving.join();
    return 0;
}
