// velmora-cli as a CI runner: `run` over a collection of 1,000 GETs to a loopback server beside the curl command
// line fetching the same 1,000 URLs in one invocation, interleaved; the start-up time of `--version`; and `send` and
// `run --collection` of one request in a project of 50,000 requests against the same in a project of one, whose
// ratio should stay within 1.3. Then the same 1,000 requests each with 3 assertions and a capture against the run
// without them (goal: 1.3 at most), and, when NEWMAN names a newman to compare with (scripts/bench-vs-newman
// installs one into a temporary folder), newman running the same checks as pm.test scripts (goal: 1/20 at most).
#include "bench/bench_support.h"
#include "core/services/storage/project_storage_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace velmora::bench;

constexpr int kRequests = 1000;
constexpr int kRounds = 5;
constexpr int kStarts = 21;
constexpr int kLargeCollections = 100;
constexpr int kLargeCollectionRequests = 500;
constexpr int kScaleRounds = 9;

// A project with the collection "Target" of one request, and `collections` more of `requests` requests each.
std::string makeProject(const QTemporaryDir& dir, const std::string& name, const ItemServer& server, int collections,
                        int requests)
{
    const std::string project = dir.path().toStdString() + "/" + name;
    velmora::ProjectWorkspace workspace = velmora::ProjectStorageService::openProjectNow(project);
    velmora::RequestCollection target{.id = "target", .name = "Target", .fileName = "target.json"};
    target.requests.push_back(velmora::VelmoraRequest{.id = "target-request", .name = "Target", .url = server.url(1)});
    workspace.collections.push_back(std::move(target));
    for (int c = 0; c < collections; ++c) {
        velmora::RequestCollection collection{.id = "c" + std::to_string(c), .name = "Collection " + std::to_string(c)};
        for (int r = 0; r < requests; ++r)
            collection.requests.push_back(
                velmora::VelmoraRequest{.id = "c" + std::to_string(c) + "-r" + std::to_string(r),
                                        .name = "Item " + std::to_string(r),
                                        .url = server.url(r),
                                        .headers = {{"Accept", "application/json"}, {"X-Trace", "{{trace}}"}}});
        workspace.collections.push_back(std::move(collection));
    }
    velmora::ProjectStorageService::saveWorkspaceNow(workspace);
    return project;
}

// The run's 1,000 requests, each checking its answer three ways and keeping its id for the next.
void addChecks(velmora::ProjectWorkspace& workspace)
{
    velmora::RequestCollection collection = workspace.collections[0];
    std::vector<velmora::VelmoraRequest> requests = collection.requests.toVector();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        requests[i].assertions = {{.target = "res.status", .op = "eq", .value = "200"},
                                  {.target = "res.body.id", .op = "eq", .value = std::to_string(i)},
                                  {.target = "res.body.name", .op = "isString"}};
        requests[i].captures = {{.name = "lastId", .source = "res.body.id"}};
    }
    collection.requests = velmora::SharedList<velmora::VelmoraRequest>(std::move(requests));
    workspace.collections.set(0, std::move(collection));
}

// The same requests and checks as a Postman collection for newman, the checks as pm.test scripts.
QByteArray postmanWithTests(const ItemServer& server)
{
    QByteArray items;
    for (int i = 0; i < kRequests; ++i) {
        const std::string script = R"(["pm.test('status', () => pm.response.to.have.status(200));", )"
                                   R"("pm.test('id', () => pm.expect(pm.response.json().id).to.eql()" +
                                   std::to_string(i) +
                                   R"());", )"
                                   R"("pm.test('name', () => pm.expect(pm.response.json().name).to.be.a('string'));", )"
                                   R"("pm.variables.set('lastId', pm.response.json().id);"])";
        items += QByteArray::fromStdString((i ? "," : "") + std::string(R"({"name": "Item )") + std::to_string(i) +
                                           R"(", "request": {"method": "GET", "url": ")" + server.url(i) +
                                           R"("}, "event": [{"listen": "test", "script": {"type": "text/javascript", )"
                                           R"("exec": )" +
                                           script + "}}]}");
    }
    return R"({"info": {"name": "Bench", "schema": )"
           R"("https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}, "item": [)" +
           items + "]}";
}

// The clock starts before the QProcess exists and is read after the child has ended, so process
// creation and exit are part of the figure. A non-zero exit code prints a line, but the time is
// returned all the same.
double timedMillis(const QString& program, const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    // Output goes nowhere for both programs, as curl's does: what is timed is the work, not a pipe to this process.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Without -1, waitForFinished gives up after 30 seconds and the figure would end before the
    // program does.
    process.waitForFinished(-1);
    if (process.exitCode() != 0) std::fprintf(stderr, "%s exited with %d\n", qPrintable(program), process.exitCode());
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const ItemServer server;
    QTemporaryDir dir;
    // The projects can be kept for a closer look (bench_ui opens any project): VELMORA_BENCH_KEEP=1.
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("projects kept in %s\n", qPrintable(dir.path()));
    }
    const std::string project = dir.path().toStdString() + "/project";
    velmora::ProjectWorkspace workspace = velmora::ProjectStorageService::openProjectNow(project);
    velmora::RequestCollection collection{.id = "bench", .name = "Bench", .fileName = "bench.json"};
    for (int i = 0; i < kRequests; ++i)
        collection.requests.push_back(velmora::VelmoraRequest{
            .id = std::to_string(i), .name = "Item " + std::to_string(i), .url = server.url(i)});
    workspace.collections.push_back(std::move(collection));
    velmora::ProjectStorageService::saveWorkspaceNow(workspace);
    const QString config = dir.path() + "/urls.txt";
    QFile urls(config);
    urls.open(QIODevice::WriteOnly);
    urls.write(server.curlConfig(kRequests));
    urls.close();

    const QString cli = QStringLiteral(VELMORA_CLI);
    std::vector<double> ours, curl, starts;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(timedMillis(cli, {"run", QString::fromStdString(project)}) * 1000.0 / kRequests);
        curl.push_back(timedMillis("curl", {"--silent", "--compressed", "--config", config}) * 1000.0 / kRequests);
    }
    for (int i = 0; i < kStarts; ++i) starts.push_back(timedMillis(cli, {"--version"}));

    const QString small = QString::fromStdString(makeProject(dir, "small", server, 0, 0));
    const QString large =
        QString::fromStdString(makeProject(dir, "large", server, kLargeCollections, kLargeCollectionRequests));
    std::vector<double> sendSmall, sendLarge, runSmall, runLarge;
    for (int round = 0; round < kScaleRounds; ++round) {
        sendSmall.push_back(timedMillis(cli, {"send", small, "target-request"}));
        sendLarge.push_back(timedMillis(cli, {"send", large, "target-request"}));
        runSmall.push_back(timedMillis(cli, {"run", small, "--collection", "Target"}));
        runLarge.push_back(timedMillis(cli, {"run", large, "--collection", "Target"}));
    }
    const double sendRatio = median(sendLarge) / median(sendSmall);
    const double runRatio = median(runLarge) / median(runSmall);
    std::printf("send, 1 request:      %.1f ms; in %d: %.1f ms; ratio %.2f (goal: 1.3 at most)\n", median(sendSmall),
                kLargeCollections * kLargeCollectionRequests, median(sendLarge), sendRatio);
    std::printf("run --collection:     %.1f ms; in %d: %.1f ms; ratio %.2f\n", median(runSmall),
                kLargeCollections * kLargeCollectionRequests, median(runLarge), runRatio);

    const double oursMedian = median(ours);
    const double curlMedian = median(curl);
    std::printf("velmora-cli run: %.1f us/request (median of %d runs of %d, process start included)\n", oursMedian,
                kRounds, kRequests);
    std::printf("curl:            %.1f us/request (one invocation, %d URLs)\n", curlMedian, kRequests);
    std::printf("ratio:           %.2f\n", oursMedian / curlMedian);
    std::printf("velmora-cli --version: %.1f ms (median of %d starts)\n", median(starts), kStarts);

    // The same run with every response checked and a value carried on.
    addChecks(workspace);
    const std::string checkedProject = dir.path().toStdString() + "/checked";
    workspace.rootPath = checkedProject;
    velmora::ProjectStorageService::openProjectNow(checkedProject);
    velmora::ProjectStorageService::saveWorkspaceNow(workspace);
    const QString newman = qEnvironmentVariable("NEWMAN");
    const QString postman = dir.path() + "/bench.postman_collection.json";
    if (!newman.isEmpty()) {
        QFile file(postman);
        file.open(QIODevice::WriteOnly);
        file.write(postmanWithTests(server));
    }
    std::vector<double> plain, checked, peer;
    for (int round = 0; round < kRounds; ++round) {
        plain.push_back(timedMillis(cli, {"run", QString::fromStdString(project)}));
        checked.push_back(timedMillis(cli, {"run", QString::fromStdString(checkedProject)}));
        if (!newman.isEmpty()) peer.push_back(timedMillis(newman, {"run", postman, "--silent"}));
    }
    const double checksRatio = median(checked) / median(plain);
    std::printf("run of %d with 3 assertions and a capture each: %.1f ms; without: %.1f ms; ratio %.2f (goal: 1.3 "
                "at most)\n",
                kRequests, median(checked), median(plain), checksRatio);
    const double newmanRatio = peer.empty() ? 0 : median(checked) / median(peer);
    if (!peer.empty())
        std::printf("newman, the same checks as pm.test scripts: %.1f ms; ratio %.3f (goal: 0.05 at most)\n",
                    median(peer), newmanRatio);
    else
        std::printf("newman: not measured (NEWMAN names none; scripts/bench-vs-newman installs one)\n");
    writeResult(benchmarkOutPath(argc, argv),
                QStringLiteral(
                    "{\"runMicrosPerRequest\": %1, \"curlMicrosPerRequest\": %2, \"ratio\": %3, \"versionMillis\": %4, "
                    "\"sendScaleRatio\": %5, \"runCollectionScaleRatio\": %6, \"checksRatio\": %7, "
                    "\"newmanRatio\": %8}")
                    .arg(oursMedian)
                    .arg(curlMedian)
                    .arg(oursMedian / curlMedian)
                    .arg(median(starts))
                    .arg(sendRatio)
                    .arg(runRatio)
                    .arg(checksRatio)
                    .arg(newmanRatio));
    return 0;
}
