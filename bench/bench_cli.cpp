// velmora-cli as a CI runner: `run` over a collection of 1,000 GETs to a loopback server beside the curl command
// line fetching the same 1,000 URLs in one invocation, interleaved; the start-up time of `--version`; and `send` and
// `run --collection` of one request in a project of 50,000 requests against the same in a project of one, whose
// ratio should stay within 1.3.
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

double timedMillis(const QString& program, const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    // Output goes nowhere for both programs, as curl's does: what is timed is the work, not a pipe to this process.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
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
    writeResult(benchmarkOutPath(argc, argv),
                QStringLiteral(
                    "{\"runMicrosPerRequest\": %1, \"curlMicrosPerRequest\": %2, \"ratio\": %3, \"versionMillis\": %4, "
                    "\"sendScaleRatio\": %5, \"runCollectionScaleRatio\": %6}")
                    .arg(oursMedian)
                    .arg(curlMedian)
                    .arg(oursMedian / curlMedian)
                    .arg(median(starts))
                    .arg(sendRatio)
                    .arg(runRatio));
    return 0;
}
