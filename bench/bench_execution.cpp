// Per-request cost of sending through the execution service: 1,000 sequential GETs to a loopback server, beside
// the curl command line fetching the same 1,000 URLs in one invocation, interleaved in one run.
#include "bench/bench_support.h"
#include "core/services/http/request_execution_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace velmora::bench;

// Compares two ways of fetching the same URLs from a server inside this process: the execution
// service, one request after another, and a curl process given them all in a config file. Each
// measuring function returns the microseconds per request of one whole round. main makes one
// unrecorded pass through the service, then alternates the two and compares their medians.
constexpr int kRequests = 1000;
constexpr int kRounds = 5;

// A request starts only after the previous result has arrived, as the loop for each one blocks
// until then. A round of 250 ms is 250,000 us, which over 1,000 requests gives 250.
double oursPerRequestMicros(velmora::RequestExecutionService& service, const ItemServer& server)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRequests; ++i) {
        const velmora::VelmoraRequest request{.id = "b", .name = "b", .url = server.url(i)};
        QEventLoop loop;
        // The loop is the context, so the callback runs on this thread and quits the loop that is
        // waiting for it.
        service.execute(nullptr, request).then(&loop, [&loop](const velmora::RequestExecutionResult& result) {
            if (result.statusCode != 200) std::fprintf(stderr, "unexpected result\n");
            loop.quit();
        });
        loop.exec();
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / kRequests;
}

// Starting and ending the process is counted too, spread over the round: 5 ms of it adds 5 us to
// each request.
double curlPerRequestMicros(const QString& config)
{
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("--silent"), QStringLiteral("--compressed"), QStringLiteral("--config"), config});
    // Waits without a time limit, where the default would give up after 30 seconds.
    curl.waitForFinished(-1);
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / kRequests;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const ItemServer server;
    QTemporaryDir dir;
    const QString config = dir.path() + "/urls.txt";
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write(server.curlConfig(kRequests));
    // Closing flushes the list to disk, which curl needs since it opens the file by its path.
    file.close();

    velmora::RequestExecutionService service;
    oursPerRequestMicros(service, server); // warm-up: first connection, caches
    std::vector<double> ours, curl;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(oursPerRequestMicros(service, server));
        curl.push_back(curlPerRequestMicros(config));
    }
    const double oursMedian = median(ours);
    const double curlMedian = median(curl);
    std::printf("execute: %.1f us/request (median of %d rounds of %d)\n", oursMedian, kRounds, kRequests);
    std::printf("curl:    %.1f us/request (one invocation, %d URLs)\n", curlMedian, kRequests);
    std::printf("ratio:   %.2f\n", oursMedian / curlMedian);
    writeResult(benchmarkOutPath(argc, argv),
                QStringLiteral("{\"executeMicrosPerRequest\": %1, \"curlMicrosPerRequest\": %2, \"ratio\": %3}")
                    .arg(oursMedian)
                    .arg(curlMedian)
                    .arg(oursMedian / curlMedian));
    return 0;
}
