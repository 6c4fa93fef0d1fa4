// The real window, offscreen, on a real-sized project: GitHub's OpenAPI description imported (over 1,000 requests).
// Measures what a person feels: the time from opening the project to its collections drawn, a search keystroke, a
// keystroke in the URL and in the body with a 5 MB body open, and the memory at rest. A timer ticking on the UI thread
// gives the longest stall of each step. Prints the figures against their goals.
// usage: bench_ui [--benchmark_out=<file>]   (the description comes from scripts/fetch-openapi-corpus; without it
// the run is skipped, saying so). BENCH_UI_STEPS=import,responses,send picks the long steps to run (default: all).
// VELMORA_BENCH_PROJECT=<folder> measures that project instead: scripts/make-tree-project writes one of 10,000
// requests in 1,000 folders.
#include "app/velmora_app.h"
#include "bench/bench_support.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/services/storage/project_storage_service.h"
#include "features/project/application/velmora_providers.h"
#include "features/project/presentation/collections/collections_panel.h"
#include "features/project/presentation/editor/draft_book.h"
#include "features/project/presentation/page/velmora_home_page.h"
#include "features/project/presentation/response/json_tree_view.h"
#include "features/project/presentation/response/response_viewer.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <thread>

namespace {

using namespace velmora;

// The longest gap between two ticks of a 1 ms timer on the UI thread: how long the window could not answer.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    void reset()
    {
        m_longest = 0;
        m_last = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
    }
    [[nodiscard]] double longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

// Lets every posted event, layout and paint of the window run, as the event loop does between two keystrokes.
void drain(QWidget& window)
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    window.repaint();
}

double millis(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct Figure
{
    const char* what;
    double value;
    double goal;
    const char* unit;
};

std::vector<double> keystrokes(QWidget& window, QWidget* field, const QString& text)
{
    std::vector<double> times;
    for (const QChar c : text) {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(field, c.toLatin1());
        drain(window);
        times.push_back(millis(timer));
    }
    return times;
}

template <typename T> T* visibleChild(QWidget& parent, const char* name)
{
    for (T* widget : parent.findChildren<T*>(QString::fromLatin1(name)))
        if (widget->isVisible()) return widget;
    return nullptr;
}

// The collections drawn: the tree shows with its rows.
bool collectionsDrawn(QWidget& window)
{
    auto* tree = window.findChild<CollectionsView*>(QStringLiteral("collectionsTree"));
    return tree && tree->isVisible() && tree->model()->rowCount() > 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home; // the per-user files of this run only
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    QApplication application(argc, argv);
    AppTheme::apply(application, AppTheme::darkTheme());
    const QString corpus = qEnvironmentVariable("VELMORA_OPENAPI_CORPUS", QStringLiteral("build/openapi-corpus"));
    const QString document = QDir(corpus).absoluteFilePath(QStringLiteral("github/api.github.com.json"));
    // Any project can be measured (VELMORA_BENCH_PROJECT, a copy of it is used); else GitHub's description, imported.
    const QString given = qEnvironmentVariable("VELMORA_BENCH_PROJECT");
    if (given.isEmpty() && !QFile::exists(document)) {
        std::printf("bench_ui: skipped, %s is missing: run scripts/fetch-openapi-corpus\n", qPrintable(document));
        return 0;
    }

    // The project, made before the clock starts, in a process of its own: what this one holds is the window's
    // memory only.
    QTemporaryDir project;
    const std::string root = project.path().toStdString();
    if (!given.isEmpty()) {
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), given + "/.velmora", project.path()}) != 0) {
            std::fprintf(stderr, "bench_ui: %s holds no .velmora to copy\n", qPrintable(given));
            return 1;
        }
    } else {
        QFile::copy(document, project.filePath(QStringLiteral("openapi.json")));
        if (QProcess::execute(QStringLiteral(VELMORA_CLI), {QStringLiteral("import-openapi"), project.path(),
                                                            project.filePath(QStringLiteral("openapi.json"))}) != 0) {
            std::fprintf(stderr, "bench_ui: the import failed\n");
            return 1;
        }
    }
    std::size_t requestCount = 0;
    for (const RequestCollection& collection : ProjectStorageService::readProjectNow(root).collections)
        requestCount += collection.requests.size();
    malloc_trim(0); // the reading above is the bench's, not the window's

    StallMeter stalls;
    VelmoraApp window(false);
    window.resize(1440, 900);
    window.show();
    drain(window);
    VelmoraController& controller = window.providers().velmoraController();
    const long baseKb = bench::statusKb("VmRSS:");

    std::vector<Figure> figures;
    // Open, to the collections drawn.
    stalls.reset();
    QElapsedTimer timer;
    timer.start();
    controller.openProject(root);
    while (!collectionsDrawn(window) && timer.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    drain(window);
    figures.push_back({"open to collections drawn", millis(timer), 300, "ms"});
    figures.push_back({"  longest stall while opening", stalls.longest(), 50, "ms"});
    QTest::qWait(500);
    figures.push_back(
        {"memory at rest, project open", static_cast<double>(bench::statusKb("VmRSS:")) / 1024.0, 100, "MB"});
    figures.push_back({"  of which before the project was opened", static_cast<double>(baseKb) / 1024.0, 100, "MB"});

    // Search keystrokes.
    auto* search = window.findChild<QLineEdit*>(QStringLiteral("collectionSearch"));
    search->setFocus();
    // A keystroke counts until its result is on screen, wherever the search was worked out.
    auto* panel = window.findChild<CollectionsPanel*>();
    std::vector<double> typed;
    for (const QChar c : QStringLiteral("repos")) {
        QElapsedTimer keystroke;
        keystroke.start();
        QTest::keyClick(search, c.toLatin1());
        drain(window);
        while (panel->shownSearch() != search->text().toStdString() && keystroke.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        drain(window);
        typed.push_back(millis(keystroke));
    }
    std::sort(typed.begin(), typed.end());
    figures.push_back({"search keystroke, median", typed[typed.size() / 2], 8, "ms"});
    figures.push_back({"search keystroke, worst", typed.back(), 16, "ms"});
    // Cleared as a person clears it, with keys: clear() is never heard by the page, and every figure after it
    // would be taken on a filtered tree.
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(search, Qt::Key_Backspace);
    drain(window);
    QElapsedTimer clearing;
    clearing.start();
    while (!panel->shownSearch().empty() && clearing.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    drain(window);

    // A request with a 5 MB JSON body open in the editor.
    const VelmoraState& state = controller.state();
    const std::string firstRequestId = state.workspace->collections[0].requests[0].id;
    controller.selectRequest(state.workspace->collections[0].id, firstRequestId);
    drain(window);
    std::string body = "[";
    for (int i = 0; body.size() < 5 * 1024 * 1024; ++i)
        body += (i ? ",\n  " : "\n  ") + std::string(R"({"id": )") + std::to_string(i) + "}";
    body += "\n]";
    VelmoraRequest draft = *window.page()->drafts().draft(firstRequestId);
    draft.body = RequestBodyData{.type = RequestBodyType::Json, .text = body};
    window.page()->drafts().replaceDraft(draft);
    window.page()->render(controller.state());
    for (QPushButton* button : window.findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        if (button->text() == QStringLiteral("Body") && button->isVisible()) button->click();
    drain(window);
    auto* url = window.findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    url->setFocus();
    url->end(false);
    typed = keystrokes(window, url, QStringLiteral("/items"));
    std::sort(typed.begin(), typed.end());
    figures.push_back({"URL keystroke, 5 MB body open (median)", typed[typed.size() / 2], 8, "ms"});
    if (auto* edit = visibleChild<QPushButton>(window, "editLargeBody")) edit->click();
    drain(window);
    if (auto* text = visibleChild<QPlainTextEdit>(window, "bodyText")) {
        text->setFocus();
        text->moveCursor(QTextCursor::End);
        typed = keystrokes(window, text, QStringLiteral(" \"abc\""));
        std::sort(typed.begin(), typed.end());
        figures.push_back({"body keystroke, 5 MB body in the text field (median)", typed[typed.size() / 2], 16, "ms"});
    }

    // A 1 MB body on one line, as minified JSON comes: shown read-only (a keystroke in a line that long lays the
    // whole line out again), so the URL is typed into with it open; then, after "Edit", the body itself.
    {
        std::string line = "[";
        for (int i = 0; line.size() < 1000 * 1000; ++i)
            line += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + "}";
        line += "]";
        url->setFocus();
        draft.body = RequestBodyData{.type = RequestBodyType::Json, .text = line};
        window.page()->drafts().replaceDraft(draft);
        window.page()->render(controller.state());
        drain(window);
        const bool readOnly = visibleChild<QPushButton>(window, "editLargeBody") != nullptr;
        url->setFocus();
        url->end(false);
        typed = keystrokes(window, url, QStringLiteral("/v2"));
        std::sort(typed.begin(), typed.end());
        figures.push_back({readOnly ? "URL keystroke, 1 MB single-line body read-only (median)"
                                    : "URL keystroke, 1 MB single-line body EDITABLE (median)",
                           typed[typed.size() / 2], 33, "ms"});
        if (auto* edit = visibleChild<QPushButton>(window, "editLargeBody")) edit->click();
        drain(window);
        if (auto* text = visibleChild<QPlainTextEdit>(window, "bodyText")) {
            text->setFocus();
            QTextCursor middle = text->textCursor();
            middle.setPosition(static_cast<int>(line.size() / 2));
            text->setTextCursor(middle);
            drain(window);
            typed = keystrokes(window, text, QStringLiteral("1234"));
            std::sort(typed.begin(), typed.end());
            // Chosen by the user after the notice: told, not a goal.
            figures.push_back({"body keystroke, 1 MB line after Edit (median)", typed[typed.size() / 2], 0, "ms"});
        }
    }

    const QStringList longSteps =
        qEnvironmentVariable("BENCH_UI_STEPS", QStringLiteral("import,responses,send")).split(QLatin1Char(','));

    // The whole import through the window, in a project that has the document but no requests yet: from "Import"
    // to the review shown, and from "Apply Changes" to the collections drawn.
    if (longSteps.contains(QStringLiteral("import")) && QFile::exists(document)) {
        QTemporaryDir fresh;
        QFile::copy(document, fresh.filePath(QStringLiteral("openapi.json")));
        controller.openProject(fresh.path().toStdString());
        QElapsedTimer waiting;
        waiting.start();
        while (
            (!controller.state().workspace || controller.state().workspace->rootPath != fresh.path().toStdString()) &&
            waiting.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        drain(window);
        const auto reviewButton = []() -> QPushButton* {
            for (QWidget* top : QApplication::topLevelWidgets())
                for (QPushButton* button : top->findChildren<QPushButton*>())
                    if (button->isVisible() && button->text() == QStringLiteral("Apply Changes")) return button;
            return nullptr;
        };
        stalls.reset();
        timer.restart();
        window.page()->showOpenApiChangeReview(false);
        while (!reviewButton() && timer.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        drain(window);
        figures.push_back({"import: Import to the review shown", millis(timer), 1000, "ms"});
        figures.push_back({"  longest stall", stalls.longest(), 50, "ms"});
        if (QPushButton* apply = reviewButton()) {
            stalls.reset();
            timer.restart();
            apply->click();
            while ((controller.state().isBusy || !collectionsDrawn(window)) && timer.elapsed() < 60'000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            drain(window);
            figures.push_back({"import: Apply to the collections drawn", millis(timer), 1000, "ms"});
            figures.push_back({"  longest stall", stalls.longest(), 50, "ms"});
        }
        controller.openProject(root);
        waiting.restart();
        while (controller.state().workspace->rootPath != root && waiting.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        drain(window);
    }

    // Ten 50 MB responses to ten different requests: the memory of responses stays bounded.
    if (longSteps.contains(QStringLiteral("responses"))) {
        std::string large = "[";
        for (int i = 0; large.size() < 50 * 1024 * 1024; ++i)
            large += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"item"})";
        large += "]";
        httplib::Server server;
        server.Get(R"(/large/(\d+))", [&large](const httplib::Request&, httplib::Response& response) {
            response.set_content(large, "application/json");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread serving([&server] { server.listen_after_bind(); });
        if (const VelmoraRequest* saved = DraftBook::findRequestById(*controller.state().workspace, firstRequestId))
            window.page()->drafts().replaceDraft(*saved); // the 5 MB draft goes
        auto* viewer = window.findChild<ResponseViewer*>();
        QTest::qWait(300);
        // The rest is taken once what the earlier steps let go of is returned: the window returns what a large
        // response freed the same way, and the figure after is the window's own.
        malloc_trim(0);
        const long idleKb = bench::statusKb("VmRSS:");
        int sent = 0;
        for (const RequestCollection& collection : controller.state().workspace->collections) {
            for (const VelmoraRequest& request : collection.requests) {
                if (sent == 10) break;
                controller.selectRequest(collection.id, request.id);
                VelmoraRequest target = request;
                target.url = "http://127.0.0.1:" + std::to_string(port) + "/large/" + std::to_string(sent++);
                target.method = "GET";
                target.body.reset();
                // The bench's server would otherwise compress each 50 MB body, and its encoder's memory counts here.
                target.headers.set("Accept-Encoding", "identity");
                QFuture<void> done = controller.sendRequest(target, SendOptions{.saveFirst = false});
                while (!done.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
                // Shown as a person sees it: read, and drawn as a tree.
                QElapsedTimer reading;
                reading.start();
                while ((viewer->isPreparing() || !viewer->treeView()->isVisible()) && reading.elapsed() < 60'000)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
                drain(window);
            }
        }
        QTest::qWait(500);
        server.stop();
        serving.join();
        figures.push_back({"memory over rest after ten 50 MB responses",
                           static_cast<double>(bench::statusKb("VmRSS:") - idleKb) / 1024.0,
                           4.0 * static_cast<double>(large.size()) / (1024.0 * 1024.0), "MB"});
    }

    // Send as a person does: an edited request, saved first, to its response shown; the last request of the project,
    // deepest in its folders, then the only one of a project of one. The two must cost the same.
    if (longSteps.contains(QStringLiteral("send"))) {
        httplib::Server server;
        server.Get("/ping", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("ok", "text/plain");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread serving([&server] { server.listen_after_bind(); });
        const auto wait = [&window](QFuture<void> done) {
            while (!done.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            drain(window);
        };
        const auto sendMedian = [&] {
            const RequestCollection& collection = controller.state().workspace->collections.back();
            const VelmoraRequest request = collection.requests[collection.requests.size() - 1];
            controller.selectRequest(collection.id, request.id);
            drain(window);
            std::vector<double> times;
            for (int i = 0; i < 15; ++i) {
                VelmoraRequest edited = request;
                edited.method = "GET";
                edited.url = "http://127.0.0.1:" + std::to_string(port) + "/ping?n=" + std::to_string(i);
                edited.body.reset();
                window.page()->drafts().replaceDraft(edited);
                drain(window);
                QElapsedTimer timer;
                timer.start();
                wait(window.page()->sendDraft());
                times.push_back(millis(timer));
            }
            return bench::median(times);
        };
        const double atSize = sendMedian();
        QTemporaryDir small;
        wait(controller.openProject(small.path().toStdString()));
        wait(controller.createCollection("One"));
        wait(controller.createRequest(controller.state().workspace->collections[0].id));
        const double atOne = sendMedian();
        server.stop();
        serving.join();
        figures.push_back({"send, edited and saved, to its response (median)", atSize, 0, "ms"});
        figures.push_back({"  the same in a project of one request", atOne, 0, "ms"});
        figures.push_back({"  the first over the second", 100.0 * atSize / atOne, 150, "%"});
    }

    std::printf("bench_ui: %zu requests, window 1440x900 offscreen\n", requestCount);
    std::printf("%-55s %10s %10s\n", "figure", "measured", "goal");
    QString results = QStringLiteral("[");
    for (const Figure& figure : figures) {
        if (figure.goal > 0)
            std::printf("%-55s %7.1f %-2s %7.0f %-2s %s\n", figure.what, figure.value, figure.unit, figure.goal,
                        figure.unit, figure.value <= figure.goal ? "" : "(over)");
        else
            std::printf("%-55s %7.1f %-2s %10s\n", figure.what, figure.value, figure.unit, "(no goal)");
        if (results.size() > 1) results += QStringLiteral(", ");
        results += QStringLiteral(R"({"figure": "%1", "value": %2, "goal": %3, "unit": "%4"})")
                       .arg(QString::fromLatin1(figure.what).trimmed())
                       .arg(figure.value)
                       .arg(figure.goal)
                       .arg(QString::fromLatin1(figure.unit));
    }
    bench::writeResult(bench::benchmarkOutPath(argc, argv), results + QStringLiteral("]"));
    return 0;
}
