// Importing a large real description (loading it, generating a request for every operation and merging them into
// the workspace's collections), in JSON and in YAML, against
// the Node-based converters peers use, installed for this run into a temporary folder: in process, and as whole
// processes (velmora-cli import-openapi into a new project against one conversion in a new node process).
// usage: bench_openapi [--benchmark_out=<file>]   (the description comes from scripts/fetch-openapi-corpus)
#include "bench/bench_support.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/utilities/velmora_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <functional>

extern char** environ;

namespace {

using velmora::Json;

constexpr int kRounds = 5;

// Block-style YAML of the same tree, every scalar written as JSON (its quoting is valid YAML double quoting).
void writeYaml(std::string& out, const Json& value, int indent)
{
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    if (value.is_object() && !value.empty()) {
        for (const auto& [key, item] : value.items()) {
            out += pad + Json(key).dump() + ":";
            if ((item.is_object() || item.is_array()) && !item.empty()) {
                out += '\n';
                writeYaml(out, item, indent + 2);
            } else {
                out += ' ' + item.dump() + '\n';
            }
        }
    } else if (value.is_array() && !value.empty()) {
        for (const Json& item : value) {
            out += pad + "-";
            if ((item.is_object() || item.is_array()) && !item.empty()) {
                out += '\n';
                writeYaml(out, item, indent + 2);
            } else {
                out += ' ' + item.dump() + '\n';
            }
        }
    } else {
        out += pad + value.dump() + '\n';
    }
}

struct Ours
{
    double parseMs = 0;
    double importMs = 0;   // requests generated and merged into an empty workspace
    double reimportMs = 0; // the same document again, into the collections of the first import
    std::size_t operations = 0;
};

Ours measureOurs(const QString& folder, const QString& path)
{
    std::vector<double> parses;
    std::vector<double> imports;
    std::vector<double> reimports;
    std::size_t operations = 0;
    const velmora::OpenApiImportService service;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const velmora::OpenApiParsedSpec spec = service.parseSpec(folder.toStdString(), path.toStdString());
        parses.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        const velmora::OpenApiImportResult first = service.importSpec({}, false, spec);
        imports.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        operations = static_cast<std::size_t>(first.createdCount);
        timer.restart();
        const velmora::OpenApiImportResult again = service.importSpec(first.collections, false, spec);
        reimports.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (static_cast<std::size_t>(again.updatedCount) != operations)
            std::fprintf(stderr, "re-import did not match\n");
    }
    using velmora::bench::median;
    return Ours{median(parses), median(imports), median(reimports), operations};
}

// Reads, parses and converts the file inside Node, best of three: milliseconds, or a negative number on failure.
const char* kPeerScript = R"JS(
const fs = require('fs');
const [peer, file] = process.argv.slice(1); // with -e there is no script path
const yaml = require('js-yaml');
const read = () => { const text = fs.readFileSync(file, 'utf8');
                     return file.endsWith('.json') ? JSON.parse(text) : yaml.load(text); };
async function convert() {
  if (peer === 'openapi-to-postmanv2') {
    const converter = require('openapi-to-postmanv2');
    const data = read();
    return new Promise((resolve, reject) => converter.convert({type: 'json', data}, {}, (error, result) =>
      error || !result.result ? reject(error || result.reason) : resolve(result.output[0].data.item.length)));
  }
  const { openApiToBruno } = require('@usebruno/converters');
  return openApiToBruno(read()).items.length;
}
(async () => {
  let best = 1e12;
  for (let i = 0; i < 3; i++) {
    const start = process.hrtime.bigint();
    await convert();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e6);
  }
  console.log(best);
})().catch(error => { console.error(String(error)); console.log(-1); });
)JS";

double peerMillis(const QString& peersFolder, const QString& peer, const QString& file)
{
    QProcess node;
    node.setWorkingDirectory(peersFolder);
    node.start(QStringLiteral("node"), {QStringLiteral("--max-old-space-size=8192"), QStringLiteral("-e"),
                                        QString::fromUtf8(kPeerScript), peer, file});
    node.waitForFinished(-1);
    bool ok = false;
    const double millis = node.readAllStandardOutput().trimmed().toDouble(&ok);
    if (!ok || millis < 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(peer), node.readAllStandardError().constData());
    return ok ? millis : -1;
}

struct ProcessRun
{
    double wallMs = 0;
    double peakMb = 0;
    bool ok = false;
};

// One conversion in a fresh node process, as a peer's command line would run it.
const char* kPeerProgram = R"JS(
const fs = require('fs');
const [peer, file] = process.argv.slice(2);
const text = fs.readFileSync(file, 'utf8');
const data = file.endsWith('.json') ? JSON.parse(text) : require('js-yaml').load(text);
if (peer === 'openapi-to-postmanv2') {
  require('openapi-to-postmanv2').convert({type: 'json', data}, {}, (error, result) => {
    if (error || !result.result) { console.error(String(error || result.reason)); process.exit(1); }
  });
} else {
  require('@usebruno/converters').openApiToBruno(data);
}
)JS";

// Wall time and peak resident memory of one whole process, from the kernel's own accounting. A process started
// straight from this one would be charged with this one's memory (the peak survives exec), so a small copy of
// this program started with kRunMeasured starts it and reports.
constexpr const char* kRunMeasured = "--run-measured";

int runMeasured(int argc, char* argv[])
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[2], &actions, nullptr, argv + 2, environ) != 0) return 1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::printf("%f %ld %d\n", static_cast<double>(timer.nsecsElapsed()) / 1e6, usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    posix_spawn_file_actions_destroy(&actions);
    (void)argc;
    return 0;
}

ProcessRun runProcess(const std::vector<std::string>& command, const QString& workingFolder = {})
{
    QStringList arguments{QString::fromLatin1(kRunMeasured)};
    for (const std::string& word : command) arguments << QString::fromStdString(word);
    QProcess runner;
    if (!workingFolder.isEmpty()) runner.setWorkingDirectory(workingFolder);
    runner.start(QStringLiteral("/proc/self/exe"), arguments);
    runner.waitForFinished(-1);
    const QList<QByteArray> words = runner.readAllStandardOutput().trimmed().split(' ');
    ProcessRun run;
    if (words.size() == 3) {
        run.wallMs = words[0].toDouble();
        run.peakMb = words[1].toDouble() / 1024.0;
        run.ok = words[2].toInt() == 0;
    }
    if (!run.ok) std::fprintf(stderr, "%s failed\n", command.front().c_str());
    return run;
}

struct ProcessFigure
{
    double wallMs = -1; // median
    double peakMb = -1; // largest
};

ProcessFigure measureProcess(const std::function<std::vector<std::string>()>& command, int rounds,
                             const QString& workingFolder = {})
{
    std::vector<double> walls;
    double peak = 0;
    runProcess(command(), workingFolder); // warm-up: files in the page cache, as on a second run
    for (int round = 0; round < rounds; ++round) {
        const ProcessRun run = runProcess(command(), workingFolder);
        if (!run.ok) return {};
        walls.push_back(run.wallMs);
        peak = std::max(peak, run.peakMb);
    }
    return ProcessFigure{velmora::bench::median(walls), peak};
}

bool installPeers(const QString& folder)
{
    QProcess npm;
    npm.setWorkingDirectory(folder);
    npm.start(QStringLiteral("npm"),
              {QStringLiteral("install"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
               QStringLiteral("--ignore-scripts"), QStringLiteral("openapi-to-postmanv2"),
               QStringLiteral("@usebruno/converters"), QStringLiteral("js-yaml")});
    npm.waitForFinished(-1);
    if (npm.exitCode() != 0) std::fprintf(stderr, "npm install failed: %s\n", npm.readAllStandardError().constData());
    return npm.exitCode() == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 2 && std::string_view(argv[1]) == kRunMeasured) return runMeasured(argc, argv);
    QCoreApplication application(argc, argv);
    const QString corpus = qEnvironmentVariable("VELMORA_OPENAPI_CORPUS", QStringLiteral("build/openapi-corpus"));
    const QString jsonPath = QDir(corpus).absoluteFilePath(QStringLiteral("github/api.github.com.json"));
    if (!QFileInfo::exists(jsonPath)) {
        std::fprintf(stderr, "bench_openapi: %s is missing: run scripts/fetch-openapi-corpus\n", qPrintable(jsonPath));
        return 0;
    }
    QTemporaryDir scratch;
    const QString yamlPath = scratch.filePath(QStringLiteral("api.github.com.yaml"));
    {
        QFile in(jsonPath);
        in.open(QIODevice::ReadOnly);
        std::string yaml;
        writeYaml(yaml, velmora::parseJson(in.readAll().toStdString()), 0);
        QFile out(yamlPath);
        out.open(QIODevice::WriteOnly);
        out.write(yaml.data(), static_cast<qint64>(yaml.size()));
    }

    const bool haveNode = !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() &&
                          !QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty();
    const bool havePeers = haveNode && installPeers(scratch.path());

    std::printf("%-6s %8s %6s %9s %7s %10s %10s %8s %11s %9s %7s\n", "form", "MB", "ops", "parse ms", "MB/s",
                "import ms", "again ms", "ms/op", "postman ms", "bruno ms", "x best");
    QString results = QStringLiteral("[");
    for (const QString& path : {jsonPath, yamlPath}) {
        const QString form = path.endsWith(QStringLiteral(".json")) ? QStringLiteral("json") : QStringLiteral("yaml");
        const double megabytes = static_cast<double>(QFileInfo(path).size()) / 1e6;
        const Ours ours = measureOurs(QFileInfo(path).absolutePath(), path);
        const double total = ours.parseMs + ours.importMs;
        const double postman =
            havePeers ? peerMillis(scratch.path(), QStringLiteral("openapi-to-postmanv2"), path) : -1;
        const double bruno = havePeers ? peerMillis(scratch.path(), QStringLiteral("bruno"), path) : -1;
        double fastestPeer = -1;
        for (const double peer : {postman, bruno})
            if (peer > 0 && (fastestPeer < 0 || peer < fastestPeer)) fastestPeer = peer;
        const double speedup = fastestPeer > 0 ? fastestPeer / total : 0;
        std::printf("%-6s %8.1f %6zu %9.1f %7.1f %10.1f %10.1f %8.3f %11.0f %9.0f %7.1f\n", qPrintable(form), megabytes,
                    ours.operations, ours.parseMs, megabytes / (ours.parseMs / 1000.0), ours.importMs, ours.reimportMs,
                    total / static_cast<double>(ours.operations), postman, bruno, speedup);
        if (results.size() > 1) results += QStringLiteral(", ");
        results += QStringLiteral("{\"form\": \"%1\", \"megabytes\": %2, \"operations\": %3, \"parseMs\": %4, "
                                  "\"importMs\": %5, \"reimportMs\": %6, \"postmanMs\": %7, \"brunoMs\": %8, "
                                  "\"speedupOverFastestPeer\": %9}")
                       .arg(form)
                       .arg(megabytes)
                       .arg(ours.operations)
                       .arg(ours.parseMs)
                       .arg(ours.importMs)
                       .arg(ours.reimportMs)
                       .arg(postman)
                       .arg(bruno)
                       .arg(speedup);
    }
    results += QStringLiteral("]");

    // Whole processes: each import goes into a new project; the recent-projects list lives in the scratch folder.
    constexpr int kProcessRounds = 7;
    qputenv("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")).toLocal8Bit());
    int project = 0;
    const ProcessFigure ours = measureProcess(
        [&] {
            const QString folder = scratch.filePath(QStringLiteral("project-%1").arg(project++));
            QDir().mkpath(folder);
            return std::vector<std::string>{VELMORA_CLI, "import-openapi", folder.toStdString(),
                                            jsonPath.toStdString()};
        },
        kProcessRounds);
    QString processes = QStringLiteral("[");
    std::printf("\nwhole process, GitHub's description (JSON), median of %d:\n%-22s %9s %9s\n", kProcessRounds, "",
                "wall ms", "peak MB");
    std::printf("%-22s %9.0f %9.1f\n", "velmora-cli", ours.wallMs, ours.peakMb);
    ProcessFigure fastest;
    if (havePeers) {
        const QString program = scratch.filePath(QStringLiteral("convert.js"));
        QFile file(program);
        file.open(QIODevice::WriteOnly);
        file.write(kPeerProgram);
        file.close();
        for (const char* peer : {"openapi-to-postmanv2", "bruno"}) {
            const ProcessFigure figure = measureProcess(
                [&] {
                    return std::vector<std::string>{"node", program.toStdString(), peer, jsonPath.toStdString()};
                },
                kProcessRounds, scratch.path());
            std::printf("%-22s %9.0f %9.1f\n", peer, figure.wallMs, figure.peakMb);
            processes += QStringLiteral(R"({"peer": "%1", "wallMs": %2, "peakMb": %3}, )")
                             .arg(peer)
                             .arg(figure.wallMs)
                             .arg(figure.peakMb);
            if (figure.wallMs > 0 && (fastest.wallMs < 0 || figure.wallMs < fastest.wallMs)) fastest = figure;
        }
    }
    if (fastest.wallMs > 0 && ours.wallMs > 0) {
        const double time = ours.wallMs / fastest.wallMs;
        const double memory = ours.peakMb / fastest.peakMb;
        std::printf("against the fastest peer: time %.3f (goal <= 0.125: %s), memory %.2f (goal <= 0.5: %s)\n", time,
                    time <= 0.125 ? "met" : "MISSED", memory, memory <= 0.5 ? "met" : "MISSED");
    } else {
        std::printf("no peer measured (node or npm missing, or the install failed)\n");
    }
    processes +=
        QStringLiteral(R"({"peer": "velmora-cli", "wallMs": %1, "peakMb": %2}])").arg(ours.wallMs).arg(ours.peakMb);
    velmora::bench::writeResult(velmora::bench::benchmarkOutPath(argc, argv),
                                QStringLiteral(R"({"inProcess": %1, "wholeProcess": %2})").arg(results, processes));
    return 0;
}
