// velmora-cli as a CI runner: `run` over a collection of 1,000 GETs to a loopback server beside the curl command
// line fetching the same 1,000 URLs in one invocation, interleaved; and the start-up time of `--version`.
#include "bench/bench_support.h"
#include "core/services/project_storage_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace velmora::bench;

// Times child processes over work prepared on disk beforehand: main saves a project whose requests
// go to the loopback server and writes a curl config for the same server, then each round runs the
// CLI once and curl once. Alternating them lets a slow spell of the machine fall on both sides.
// The `--version` starts are timed afterwards by the same helper. The medians are printed and
// written as JSON to the benchmark's result file.
constexpr int kRequests = 1000;
constexpr int kRounds = 5;
constexpr int kStarts = 21;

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
    const std::string project = dir.path().toStdString() + "/project";
    velmora::ProjectWorkspace workspace = velmora::ProjectStorageService::openProjectNow(project);
    velmora::RequestCollection collection{.id = "bench", .name = "Bench", .fileName = "bench.json"};
    for (int i = 0; i < kRequests; ++i)
        collection.requests.push_back(velmora::VelmoraRequest{.id = std::to_string(i), .name = "Item " + std::to_string(i), .url = server.url(i)});
    workspace.collections.push_back(std::move(collection));
    // The CLI is a separate process that is given only the project's path, so the workspace has to
    // be on disk before the first round.
    velmora::ProjectStorageService::saveWorkspaceNow(workspace);
    const QString config = dir.path() + "/urls.txt";
    QFile urls(config);
    urls.open(QIODevice::WriteOnly);
    urls.write(server.curlConfig(kRequests));
    // Closing flushes the buffered URLs, so that curl finds the whole list.
    urls.close();

    const QString cli = QStringLiteral(VELMORA_CLI);
    std::vector<double> ours, curl, starts;
    for (int round = 0; round < kRounds; ++round) {
        // Milliseconds for the whole run become microseconds per request: a run of 250 ms is 250 *
        // 1000 / 1000 = 250 us each.
        ours.push_back(timedMillis(cli, {"run", QString::fromStdString(project)}) * 1000.0 / kRequests);
        curl.push_back(timedMillis("curl", {"--silent", "--compressed", "--config", config}) * 1000.0 / kRequests);
    }
    for (int i = 0; i < kStarts; ++i) starts.push_back(timedMillis(cli, {"--version"}));

    const double oursMedian = median(ours);
    const double curlMedian = median(curl);
    std::printf("velmora-cli run: %.1f us/request (median of %d runs of %d, process start included)\n", oursMedian, kRounds, kRequests);
    std::printf("curl:            %.1f us/request (one invocation, %d URLs)\n", curlMedian, kRequests);
    std::printf("ratio:           %.2f\n", oursMedian / curlMedian);
    std::printf("velmora-cli --version: %.1f ms (median of %d starts)\n", median(starts), kStarts);
    writeResult(benchmarkOutPath(argc, argv),
                QStringLiteral("{\"runMicrosPerRequest\": %1, \"curlMicrosPerRequest\": %2, \"ratio\": %3, \"versionMillis\": %4}")
                    .arg(oursMedian).arg(curlMedian).arg(oursMedian / curlMedian).arg(median(starts)));
    return 0;
}
