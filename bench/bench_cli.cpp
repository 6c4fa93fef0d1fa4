// velmora-cli as a CI runner: `run` over a collection of 1,000 GETs to a loopback server beside the curl command
// line fetching the same 1,000 URLs in one invocation, interleaved; and the start-up time of `--version`.
#include "core/services/project_storage_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

constexpr int kRequests = 1000;
constexpr int kRounds = 5;
constexpr int kStarts = 21;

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QString outPath;
    for (int i = 1; i < argc; ++i)
        if (QString(argv[i]).startsWith(QStringLiteral("--benchmark_out="))) outPath = QString(argv[i]).mid(16);

    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100'000);
    server.Get(R"(/items/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        // A JSON type the server leaves uncompressed, so the clients are measured rather than its compression.
        response.set_content("{\"id\":" + std::string(request.matches[1]) + ",\"name\":\"item\"}", "application/hal+json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    QTemporaryDir dir;
    const std::string project = dir.path().toStdString() + "/project";
    velmora::ProjectWorkspace workspace = velmora::ProjectStorageService::openProjectNow(project);
    velmora::RequestCollection collection{.id = "bench", .name = "Bench", .fileName = "bench.json"};
    const QString config = dir.path() + "/urls.txt";
    QFile urls(config);
    urls.open(QIODevice::WriteOnly);
    for (int i = 0; i < kRequests; ++i) {
        const std::string url = base + "/items/" + std::to_string(i);
        collection.requests.push_back(velmora::VelmoraRequest{.id = std::to_string(i), .name = "Item " + std::to_string(i), .url = url});
        urls.write(QByteArray::fromStdString("url = \"" + url + "\"\noutput = \"/dev/null\"\n"));
    }
    urls.close();
    workspace.collections.push_back(std::move(collection));
    velmora::ProjectStorageService::saveWorkspaceNow(workspace);

    const QString cli = QStringLiteral(VELMORA_CLI);
    std::vector<double> ours, curl, starts;
    for (int round = 0; round < kRounds; ++round) {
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
    if (!outPath.isEmpty()) {
        QFile out(outPath);
        out.open(QIODevice::WriteOnly);
        out.write(QStringLiteral("{\"runMicrosPerRequest\": %1, \"curlMicrosPerRequest\": %2, \"ratio\": %3, \"versionMillis\": %4}\n")
                      .arg(oursMedian).arg(curlMedian).arg(oursMedian / curlMedian).arg(median(starts)).toUtf8());
    }
    server.stop();
    serving.join();
    return 0;
}
