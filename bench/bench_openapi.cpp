// Importing a large real description (loading it, generating a request for every operation and merging them into
// the workspace's collections), in JSON and in YAML, against
// the Node-based converters peers use, installed for this run into a temporary folder.
// usage: bench_openapi [--benchmark_out=<file>]   (the description comes from scripts/fetch-openapi-corpus)
#include "bench/bench_support.h"
#include "core/services/openapi_import_service.h"
#include "core/utilities/velmora_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdio>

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
        if (static_cast<std::size_t>(again.updatedCount) != operations) std::fprintf(stderr, "re-import did not match\n");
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
    if (!ok || millis < 0) std::fprintf(stderr, "%s failed: %s\n", qPrintable(peer), node.readAllStandardError().constData());
    return ok ? millis : -1;
}

bool installPeers(const QString& folder)
{
    QProcess npm;
    npm.setWorkingDirectory(folder);
    npm.start(QStringLiteral("npm"), {QStringLiteral("install"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
                                      QStringLiteral("--ignore-scripts"), QStringLiteral("openapi-to-postmanv2"),
                                      QStringLiteral("@usebruno/converters"), QStringLiteral("js-yaml")});
    npm.waitForFinished(-1);
    if (npm.exitCode() != 0) std::fprintf(stderr, "npm install failed: %s\n", npm.readAllStandardError().constData());
    return npm.exitCode() == 0;
}

} // namespace

int main(int argc, char* argv[])
{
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

    std::printf("%-6s %8s %6s %9s %7s %10s %10s %8s %11s %9s %7s\n", "form", "MB", "ops", "parse ms", "MB/s", "import ms",
                "again ms", "ms/op", "postman ms", "bruno ms", "x best");
    QString results = QStringLiteral("[");
    for (const QString& path : {jsonPath, yamlPath}) {
        const QString form = path.endsWith(QStringLiteral(".json")) ? QStringLiteral("json") : QStringLiteral("yaml");
        const double megabytes = static_cast<double>(QFileInfo(path).size()) / 1e6;
        const Ours ours = measureOurs(QFileInfo(path).absolutePath(), path);
        const double total = ours.parseMs + ours.importMs;
        const double postman = havePeers ? peerMillis(scratch.path(), QStringLiteral("openapi-to-postmanv2"), path) : -1;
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
    velmora::bench::writeResult(velmora::bench::benchmarkOutPath(argc, argv), results + QStringLiteral("]"));
    return 0;
}
