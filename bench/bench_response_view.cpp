// A 50 MB JSON response in the real window: it arrives from loopback and is shown formatted (as a tree), then raw
// (scrolled to the end), then as a tree again with every top-level item opened and scrolled to the end. A timer
// ticking every millisecond on the UI thread measures the longest stall of each phase; the resident memory is
// sampled on every tick. Goals: no stall over 100 ms, memory at most 4 times the body.
#include "app/velmora_app.h"
#include "bench/bench_support.h"
#include "core/services/storage/project_storage_service.h"
#include "features/project/application/velmora_providers.h"
#include "features/project/presentation/page/velmora_home_page.h"
#include "features/project/presentation/response/json_tree_view.h"
#include "features/project/presentation/response/response_viewer.h"
#include "features/project/presentation/widgets/code_view.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

using namespace velmora;

namespace {

// Drives the real application window against an HTTP server in the same process and records, phase
// by phase, how long the UI thread was blocked and how much memory was resident. The server runs
// on its own thread; the window, the StallMeter and the script in main() share the UI thread. The
// script therefore waits only by running nested event loops, in spin() and spinUntil(), so that
// ticks, painting and replies go on. The phases build on each other: each starts from the view the
// one before it left. The results are printed as a table, checked against the goals and written as
// JSON.
long residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    // The first two fields are the total and the resident size in pages. If the file can't be
    // read, both stay 0 and so does the result.
    statm >> pages >> resident;
    // Counts a page as 4 KB.
    return resident * 4;
}

// Ticks on the UI thread; the longest gap between two ticks is the longest time the window could not respond.
class StallMeter
{
public:
    StallMeter()
    {
        // A precise timer keeps the idle gap near 1 ms; a coarse one may shift its ticks, and that
        // shift would be read as a stall.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_timer.start();
    }

    // Moves the last tick to now, so time spent before the phase is not charged to it. The memory
    // peak is left alone and runs on from the meter's construction.
    void startPhase()
    {
        m_longestMs = 0;
        m_last = m_clock.nsecsElapsed();
    }
    [[nodiscard]] double longestMs() const { return m_longestMs; }
    [[nodiscard]] long peakKb() const { return m_peakKb; }

    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        // A gap is known only when the next tick arrives. With ticks at 10 ms and 75 ms the stall
        // is 65 ms, recorded at 75. Work that blocks the thread therefore needs the event loop to
        // run once more before longestMs() is read.
        m_longestMs = std::max(m_longestMs, static_cast<double>(now - m_last) / 1e6);
        m_last = now;
        m_peakKb = std::max(m_peakKb, residentKb());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_longestMs = 0;
    long m_peakKb = 0;
};

// Runs the event loop for the given time instead of sleeping, which would itself stall the window.
void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Tests the condition first, so one that already holds returns at once, and then again after every
// 5 ms of event loop. Gives false once the limit has passed; callers that need the result must
// check it.
bool spinUntil(const std::function<bool()>& done, int limitMs = 120'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        spin(5);
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to come before QApplication, which loads the platform plugin when it is constructed. A
    // platform set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Sends the standard paths to test locations, so the run does not mix with the user's own
    // settings and data.
    QStandardPaths::setTestModeEnabled(true);
    AppTheme::apply(application, AppTheme::darkTheme());

    // The body is served in pieces straight from one string, so the server holds no copy of its own.
    const auto body = std::make_shared<const std::string>(bench::recordList(50'000'000));
    httplib::Server server;
    server.Get("/records", [body](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(body->size(), "application/json",
                                      [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          // Hands over at most 65,536 bytes per call. The server
                                          // calls again with the offset moved on until the whole
                                          // size is sent, so 50,000,000 bytes take 763 calls.
                                          sink.write(body->data() + offset, std::min<std::size_t>(length, 1 << 16));
                                          return true;
                                      });
    });
    // The widest shape: five million numbers in one list, 10 MB.
    const auto numbers = std::make_shared<const std::string>([] {
        // "[0", then 4,999,999 times ",0", then "]" makes 10,000,001 bytes.
        std::string text = "[0";
        for (int i = 1; i < 5'000'000; ++i) text += ",0";
        return text + "]";
    }());
    server.Get("/numbers", [numbers](const httplib::Request&, httplib::Response& response) {
        response.set_content(*numbers, "application/json");
    });
    // The system picks a free port, and it must be known before the request addresses below are
    // built. listen_after_bind() blocks until stop(), hence the thread.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    QTemporaryDir folder;
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(folder.path().toStdString());
    workspace.collections = {RequestCollection{
        .id = "c",
        .name = "Exports",
        .fileName = "exports.json",
        .requests = {VelmoraRequest{
                         .id = "r", .name = "Records", .url = "http://127.0.0.1:" + std::to_string(port) + "/records"},
                     VelmoraRequest{.id = "n",
                                    .name = "Numbers",
                                    .url = "http://127.0.0.1:" + std::to_string(port) + "/numbers"}}}};
    // The window opens this project from disk, so it has to be saved before openProject() is
    // called.
    ProjectStorageService::saveWorkspaceNow(workspace);

    VelmoraApp window(false);
    window.resize(kWindowWidth, kWindowHeight);
    window.show();
    VelmoraController& controller = window.providers().velmoraController();
    // The future is polled between turns of the event loop; blocking on it here would stop the UI
    // thread.
    spinUntil([f = controller.initialized()] { return f.isFinished(); });
    spinUntil([f = controller.openProject(folder.path().toStdString())] { return f.isFinished(); });
    controller.selectRequest("c", "r");
    VelmoraHomePage& page = *window.page();
    ResponseViewer& viewer = *page.responseViewer();
    spin(300);

    StallMeter meter;
    spin(200);
    // Taken with the window idle and both served bodies already in memory, so neither the window
    // nor the server's strings count towards the response.
    const long baselineKb = residentKb();
    struct Phase
    {
        const char* name;
        double longestMs;
    };
    std::vector<Phase> phases;
    std::vector<double> resident; // MB over the idle window after each phase
    // The 300 ms after the action are part of the measurement: they let the meter tick after a
    // blocking action and catch the work it queued. Both vectors get one entry per phase and are
    // read by the same index in the table.
    const auto phase = [&](const char* name, const std::function<void()>& action) {
        meter.startPhase();
        action();
        spin(300); // painting and whatever the action left queued
        phases.push_back({name, meter.longestMs()});
        resident.push_back(static_cast<double>(residentKb() - baselineKb) / 1024.0);
    };

    bool shown = false;
    phase("arrive and show formatted", [&] {
        page.sendDraft();
        shown = spinUntil(
            [&] { return controller.state().lastResponse && !viewer.isPreparing() && !controller.state().isSending; });
    });
    // If shown is true, lastResponse is set, so the order of the two tests keeps the access valid.
    // A result without a status code counts as no arrival.
    if (!shown || !controller.state().lastResponse->statusCode) {
        std::fprintf(stderr, "the response did not arrive\n");
        return 1;
    }
    // Read now because the numbers request further down replaces the last response.
    const std::size_t shownBytes = controller.state().lastResponse->body.size();
    phase("raw", [&] { viewer.selectBodyViewMode(1); });
    phase("raw scrolled to the end", [&] { viewer.codeView()->scrollToRow(viewer.codeView()->rows().count()); });
    phase("formatted again", [&] { viewer.selectBodyViewMode(0); });
    JsonTreeView& tree = *viewer.treeView();
    phase("tree scrolled to the end", [&] { tree.scrollToBottom(); });
    phase("last item opened", [&] {
        const QModelIndex last = tree.model()->index(tree.model()->rowCount() - 1, 0);
        // Emits the view's own signal, so the item opens by the path a mouse click takes. The
        // scroll afterwards brings the new rows into view, so that they are painted too.
        emit tree.clicked(last);
        tree.scrollToBottom();
    });

    // Memory is judged on the records; the list of numbers only for stalls.
    const double bodyMb = static_cast<double>(body->size()) / 1e6;
    // The peak is never reset, so it must be read before the numbers are requested or they would
    // raise it.
    const double peakMb = static_cast<double>(meter.peakKb() - baselineKb) / 1024.0;
    controller.selectRequest("c", "n");
    phase("5 million numbers arrive", [&] {
        page.sendDraft();
        spinUntil([&] {
            const auto& last = controller.state().lastResponse;
            return last && last->sizeBytes > 20'000'000 && !viewer.isPreparing() && !controller.state().isSending;
        });
    });
    phase("their last slice opened", [&] {
        const QModelIndex last = tree.model()->index(tree.model()->rowCount() - 1, 0);
        emit tree.clicked(last);
        tree.scrollToBottom();
    });
    double longest = 0;
    std::printf("%-28s %10s %12s\n", "phase", "stall ms", "resident MB");
    QString json = QStringLiteral("{\"bodyMb\": %1, \"shownMb\": %2, \"peakMb\": %3, \"phases\": [")
                       .arg(bodyMb)
                       .arg(static_cast<double>(shownBytes) / 1e6)
                       .arg(peakMb);
    for (std::size_t i = 0; i < phases.size(); ++i) {
        std::printf("%-28s %10.1f %12.1f\n", phases[i].name, phases[i].longestMs, resident[i]);
        // The stall goal covers all phases, the numbers included; the memory goal uses only the
        // peak taken above. A peak of 150 MB over a 50 MB body gives 3.00x, which is met.
        longest = std::max(longest, phases[i].longestMs);
        json += QStringLiteral("%1{\"phase\": \"%2\", \"longestStallMs\": %3}")
                    .arg(i ? ", " : "")
                    .arg(QString::fromLatin1(phases[i].name))
                    .arg(phases[i].longestMs);
    }
    json += QStringLiteral("], \"longestStallMs\": %1}").arg(longest);
    std::printf("body %.1f MB (shown %.1f MB pretty), memory over the idle window %.1f MB = %.2fx the body\n", bodyMb,
                static_cast<double>(shownBytes) / 1e6, peakMb, peakMb / bodyMb);
    std::printf("goals: longest stall %.1f ms <= 100 ms: %s; memory %.2fx <= 4x: %s\n", longest,
                longest <= 100 ? "met" : "NOT MET", peakMb / bodyMb, peakMb / bodyMb <= 4 ? "met" : "NOT MET");
    bench::writeResult(bench::benchmarkOutPath(argc, argv), json);

    // stop() makes listen_after_bind() return. The thread must be joined before it is destroyed,
    // or the program terminates.
    server.stop();
    serving.join();
    return 0;
}
