// A cold start, as a whole process: from starting the program to its window's first paint (offscreen), against the
// goal of 300 ms. The program ends itself after that paint when VELMORA_QUIT_AFTER_FIRST_PAINT is set, so the time
// also counts its exit: the figure errs on the slow side.
// usage: bench_cold_start [--benchmark_out=<file>]
#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir home; // a user who never ran it: no recent projects, no kept tabs
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VELMORA_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    std::vector<double> times;
    for (int run = 0; run < 11; ++run) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer timer;
        timer.start();
        program.start(QStringLiteral(VELMORA_APP), {});
        if (!program.waitForFinished(30'000) || program.exitCode() != 0) {
            std::fprintf(stderr, "bench_cold_start: the program did not start and end cleanly\n");
            return 1;
        }
        if (run > 0) times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6); // the first warms the disk cache
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("bench_cold_start: %zu starts\n%-40s %7.1f ms %7.0f ms %s\n%-40s %7.1f ms\n", times.size(),
                "cold start to the first paint, median", median, 300.0, median <= 300 ? "" : "(over)", "  slowest",
                times.back());
    velmora::bench::writeResult(
        velmora::bench::benchmarkOutPath(argc, argv),
        QStringLiteral(R"([{"figure": "cold start to the first paint", "value": %1, "goal": 300, "unit": "ms"}])")
            .arg(median));
    return 0;
}
