// Bringing another client's work in, as a person switching would: velmora-cli import of a generated Postman
// collection of 10,000 requests in folders, whole process, into a fresh project each time. Goal: at most 1 s.
#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using namespace velmora::bench;

constexpr int kRequests = 10'000;
constexpr int kFolders = 100;
constexpr int kRounds = 7;
constexpr double kGoalMillis = 1000;

// Each request with a JSON body, headers (one switched off), a query and an authentication of its folder's.
std::string postmanCollection()
{
    nlohmann::ordered_json folders = nlohmann::ordered_json::array();
    for (int folder = 0; folder < kFolders; ++folder) {
        nlohmann::ordered_json items = nlohmann::ordered_json::array();
        for (int i = 0; i < kRequests / kFolders; ++i) {
            const std::string n = std::to_string(folder * (kRequests / kFolders) + i);
            items.push_back({{"name", "Request " + n},
                             {"request",
                              {{"method", i % 3 == 0 ? "POST" : "GET"},
                               {"header", {{{"key", "Accept"}, {"value", "application/json"}},
                                           {{"key", "X-Trace"}, {"value", n}, {"disabled", true}}}},
                               {"body", {{"mode", "raw"}, {"raw", "{\n  \"id\": " + n + ",\n  \"name\": \"item " + n + "\"\n}"},
                                         {"options", {{"raw", {{"language", "json"}}}}}}},
                               {"url", {{"raw", "{{baseUrl}}/items/" + n + "?page=1"},
                                        {"host", {"{{baseUrl}}"}},
                                        {"path", {"items", n}},
                                        {"query", {{{"key", "page"}, {"value", "1"}}}}}}}}});
        }
        folders.push_back({{"name", "Folder " + std::to_string(folder)},
                           {"auth", {{"type", "bearer"}, {"bearer", {{{"key", "token"}, {"value", "{{token}}"}}}}}},
                           {"item", std::move(items)}});
    }
    const nlohmann::ordered_json collection = {
        {"info", {{"name", "Generated"}, {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}}},
        {"variable", {{{"key", "baseUrl"}, {"value", "http://127.0.0.1:8080"}}}},
        {"item", std::move(folders)}};
    return collection.dump(2);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("generated.postman_collection.json"));
    const std::string text = postmanCollection();
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(text.data(), static_cast<qint64>(text.size()));
    out.close();

    std::vector<double> rounds;
    for (int round = 0; round < kRounds; ++round) {
        const QString project = dir.filePath(QStringLiteral("project-%1").arg(round));
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral(VELMORA_CLI), {"import", project, file});
        process.waitForFinished(-1);
        rounds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (process.exitCode() != 0) {
            std::fprintf(stderr, "velmora-cli import failed: %s\n", process.readAllStandardError().constData());
            return 1;
        }
    }
    const double postman = median(rounds);
    std::printf("format   requests   file       whole process (median of %d)   goal\n", kRounds);
    std::printf("postman  %8d   %5.1f MB   %10.1f ms                     %4.0f ms %s\n", kRequests,
                static_cast<double>(text.size()) / (1024.0 * 1024.0), postman, kGoalMillis, postman <= kGoalMillis ? "" : "MISSED");
    writeResult(benchmarkOutPath(argc, argv), QStringLiteral("{\"postmanMillis\": %1}").arg(postman));
    return 0;
}
