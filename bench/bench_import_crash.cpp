// Kills a process importing GitHub's description, just before each rename of an import's save and then at random
// moments, and counts the imports found half applied afterwards (the goal is none). Too slow for the quick suite.
// usage: bench_import_crash [--kills=<n>] [--benchmark_out=<file>]   (the description comes from
// scripts/fetch-openapi-corpus; without it the run is skipped, saying so)
#include "bench/bench_support.h"
#include "tests/support/import_crash_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <thread>

namespace {

struct Tally
{
    int kills = 0;
    int halfApplied = 0;
};

// Runs the helper until it has printed `saves` lines or died on its own; the time of its last save, in ms.
double runHelper(QProcess& helper, const QStringList& arguments, int saves)
{
    QElapsedTimer timer;
    timer.start();
    double lastSave = 0;
    double previous = 0;
    helper.start(QStringLiteral(STORAGE_CRASH_HELPER), arguments);
    helper.waitForStarted();
    for (int seen = 0; seen < saves && helper.state() == QProcess::Running;) {
        helper.waitForReadyRead(600'000);
        while (helper.canReadLine()) {
            helper.readLine();
            ++seen;
            const auto now = static_cast<double>(timer.elapsed());
            lastSave = now - previous;
            previous = now;
        }
    }
    return lastSave;
}

void check(Tally& tally, const QString& project, const QString& when)
{
    ++tally.kills;
    if (const auto fault = velmora::test::halfAppliedImport(project.toStdString())) {
        ++tally.halfApplied;
        std::printf("  half applied after a kill %s: %s\n", qPrintable(when), fault->c_str());
    }
}

// A fresh copy of a project: every rename trial starts from the same imported state.
void copyFolder(const QString& from, const QString& to)
{
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to});
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    int kills = 200;
    for (int i = 1; i < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]).startsWith(QStringLiteral("--kills=")))
            kills = QString::fromLocal8Bit(argv[i]).mid(8).toInt();
    const QString corpus = qEnvironmentVariable("VELMORA_OPENAPI_CORPUS", QStringLiteral("build/openapi-corpus"));
    const QString document = QDir(corpus).absoluteFilePath(QStringLiteral("github/api.github.com.json"));
    if (!QFile::exists(document)) {
        std::printf("bench_import_crash: skipped, %s is missing: run scripts/fetch-openapi-corpus\n",
                    qPrintable(document));
        return 0;
    }

    // The base: the description imported once.
    QTemporaryDir base;
    QFile::copy(document, base.filePath(QStringLiteral("openapi.json")));
    const QStringList importing{base.path(), QStringLiteral("--import"), base.filePath(QStringLiteral("openapi.json"))};
    double saveMs = 0;
    {
        QProcess helper;
        saveMs = runHelper(helper, importing, 2);
        helper.kill();
        helper.waitForFinished();
    }
    std::printf("bench_import_crash: one import takes %.0f ms; %d kills\n", saveMs, kills);
    Tally tally;

    // Just before each rename of the next import's save, each time from a copy of the base.
    for (int rename = 1; tally.kills < kills; ++rename) {
        QTemporaryDir trial;
        copyFolder(base.path(), trial.path());
        QProcess helper;
        runHelper(helper,
                  {trial.path(), QStringLiteral("--import"), trial.filePath(QStringLiteral("openapi.json")),
                   QStringLiteral("--crash-at-rename"), QString::number(rename)},
                  1);
        const bool savedFirst = helper.state() == QProcess::Running; // the save had fewer renames than that
        helper.kill();
        helper.waitForFinished();
        check(tally, trial.path(), QStringLiteral("before rename %1").arg(rename));
        if (savedFirst) break;
    }
    const int renameKills = tally.kills;

    // At random moments, each run going on from what the last one left.
    std::mt19937 random(20261215);
    while (tally.kills < kills) {
        QProcess helper;
        runHelper(helper, importing, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % static_cast<unsigned>(saveMs * 1000 + 1)));
        helper.kill();
        helper.waitForFinished();
        check(tally, base.path(), QStringLiteral("at random"));
    }

    std::printf("bench_import_crash: %d kills (%d at renames, %d at random), %d half-applied imports\n", tally.kills,
                renameKills, tally.kills - renameKills, tally.halfApplied);
    velmora::bench::writeResult(velmora::bench::benchmarkOutPath(argc, argv),
                                QStringLiteral(R"({"kills":%1,"killsAtRenames":%2,"halfApplied":%3})")
                                    .arg(tally.kills)
                                    .arg(renameKills)
                                    .arg(tally.halfApplied));
    return tally.halfApplied == 0 ? 0 : 1;
}
