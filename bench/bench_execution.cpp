// Per-request cost of sending through the execution service: 1,000 sequential GETs to a loopback server, beside
// the curl command line fetching the same 1,000 URLs in one invocation, interleaved in one run.
#include "core/services/request_execution_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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

double oursPerRequestMicros(velmora::RequestExecutionService& service, const std::string& base)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRequests; ++i) {
        const velmora::VelmoraRequest request{.id = "b", .name = "b", .url = base + "/item/" + std::to_string(i)};
        QEventLoop loop;
        service.execute(nullptr, request).then(&loop, [&loop](const velmora::RequestExecutionResult& result) {
            if (result.statusCode != 200) std::fprintf(stderr, "unexpected result\n");
            loop.quit();
        });
        loop.exec();
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / kRequests;
}

double curlPerRequestMicros(const QString& config)
{
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("--silent"), QStringLiteral("--compressed"), QStringLiteral("--config"), config});
    curl.waitForFinished(-1);
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / kRequests;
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
    server.Get(R"(/item/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        // A JSON type the server does not compress: otherwise its compression of each answer is what gets
        // measured, not the clients. Both clients ask for compressed answers all the same.
        response.set_content("{\"id\":" + std::string(request.matches[1]) + ",\"name\":\"item\"}",
                             "application/hal+json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    QTemporaryDir dir;
    const QString config = dir.path() + "/urls.txt";
    {
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < kRequests; ++i)
            file.write(QByteArray::fromStdString("url = \"" + base + "/item/" + std::to_string(i) + "\"\noutput = \"/dev/null\"\n"));
    }

    velmora::RequestExecutionService service;
    oursPerRequestMicros(service, base); // warm-up: first connection, thread pool, caches
    std::vector<double> ours, curl;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(oursPerRequestMicros(service, base));
        curl.push_back(curlPerRequestMicros(config));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(curl.begin(), curl.end());
    const double oursMedian = ours[kRounds / 2];
    const double curlMedian = curl[kRounds / 2];
    std::printf("execute: %.1f us/request (median of %d rounds of %d)\n", oursMedian, kRounds, kRequests);
    std::printf("curl:    %.1f us/request (one invocation, %d URLs)\n", curlMedian, kRequests);
    std::printf("ratio:   %.2f\n", oursMedian / curlMedian);
    if (!outPath.isEmpty()) {
        QFile out(outPath);
        out.open(QIODevice::WriteOnly);
        out.write(QStringLiteral("{\"executeMicrosPerRequest\": %1, \"curlMicrosPerRequest\": %2, \"ratio\": %3}\n")
                      .arg(oursMedian).arg(curlMedian).arg(oursMedian / curlMedian).toUtf8());
    }
    server.stop();
    serving.join();
    return 0;
}
