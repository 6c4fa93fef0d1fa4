// The cost of one change of the application state with a 1,200-request workspace and a 100 MB last response:
// copyWith, the transitions that replace one part, and publishing through the controller. The counters give the
// bytes allocated per change, which must not grow with the workspace or the body.
#include "core/services/http/request_execution_service.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/services/storage/app_state_service.h"
#include "core/services/storage/project_storage_service.h"
#include "features/project/application/velmora_controller.h"
#include "features/project/application/workspace_transitions.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// Counts the bytes requested through operator new and divides them by the number of state changes
// a benchmark made. Nothing is taken off on delete, so the figure tells what was asked for, not
// what is still held. Four benchmarks go through measure(), which applies a change to one shared
// large state. The last loads a project and a response into a real VelmoraController and changes
// its state through its methods. Both ways read the counter right around the loop, which keeps the
// setup out of the result.
std::atomic<std::size_t> g_allocatedBytes{0};

} // namespace

// The default new[] and std::allocator end up here too. Direct malloc calls and over-aligned
// allocations do not, and are not counted.
void* operator new(std::size_t size)
{
    // Server and worker threads allocate as well, so the counter is atomic. Relaxed order is
    // enough because only the total matters.
    g_allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like lack of memory, while new must give a valid
    // pointer even for size 0.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
// The compiler may pick the form with or without the size, so both are replaced, and both must use
// free to match the malloc above.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace velmora;

constexpr int kCollections = 20;
constexpr int kRequestsPerCollection = 60;

VelmoraState largeState()
{
    std::vector<RequestCollection> collections;
    for (int c = 0; c < kCollections; ++c) {
        std::vector<VelmoraRequest> requests;
        for (int r = 0; r < kRequestsPerCollection; ++r) {
            const std::string id = std::to_string(c) + "-" + std::to_string(r);
            // Each request carries a 2,000-byte body, about 2.4 MB over all 1,200, so a change
            // that copied them all would stand out in bytesPerChange.
            requests.push_back(
                VelmoraRequest{.id = id,
                               .name = "Request " + id,
                               .method = "POST",
                               .url = "{{baseUrl}}/items/" + id,
                               .headers = {{"Accept", "application/json"}, {"X-Trace", id}},
                               .body = RequestBodyData{.type = RequestBodyType::Json, .text = std::string(2000, 'x')}});
        }
        collections.push_back(RequestCollection{.id = "c" + std::to_string(c),
                                                .name = "Collection",
                                                .fileName = "c" + std::to_string(c) + ".json",
                                                .requests = std::move(requests)});
    }
    RequestExecutionResult response{
        .statusCode = 200, .durationMs = 5, .body = SharedText(std::string(100'000'000, 'a'))};
    VelmoraState state;
    state.workspace = ProjectWorkspace{.rootPath = "/tmp/p", .collections = std::move(collections)};
    state.selectedRequestId = "0-0";
    state.lastResponse = std::move(response);
    return state;
}

// Runs an event loop until the future finishes. A failure ends the wait as well and is not passed
// on, so the caller must check the state for the outcome.
void awaitPublished(QFuture<void> future)
{
    QEventLoop loop;
    future.then(&loop, [&loop] { loop.quit(); }).onFailed(&loop, [&loop] { loop.quit(); });
    loop.exec();
}

const VelmoraState& sharedLargeState()
{
    // Built on the first call and shared from then on. It is const, so a change can only return a
    // new state, and each iteration starts from the same one.
    static const VelmoraState state = largeState();
    return state;
}

template <typename Change> void measure(benchmark::State& run, Change change)
{
    const VelmoraState& state = sharedLargeState();
    // Read after sharedLargeState(), whose first call allocates the whole state, the 100 MB body
    // included.
    const std::size_t before = g_allocatedBytes.load();
    std::size_t changes = 0;
    for (auto _ : run) {
        // The index goes up with each iteration, which lets the change vary its new value. The
        // state is also destroyed inside the loop, so its release is timed.
        VelmoraState next = change(state, changes++);
        benchmark::DoNotOptimize(next);
        // The comparison with the old state is part of the measured cost, in time and in bytes.
        benchmark::DoNotOptimize(next == state);
    }
    run.counters["bytesPerChange"] =
        benchmark::Counter(static_cast<double>(g_allocatedBytes.load() - before) / static_cast<double>(changes));
}

void BM_SelectRequest(benchmark::State& run)
{
    measure(run, [](const VelmoraState& state, std::size_t i) {
        return state.copyWith({.selectedRequestId = std::to_string(i % kRequestsPerCollection) + "-1"});
    });
}
BENCHMARK(BM_SelectRequest);

void BM_SearchKeystroke(benchmark::State& run)
{
    measure(run, [](const VelmoraState& state, std::size_t i) {
        // Gives one to eight letters in turn: i = 9 searches for "pp".
        return state.copyWith({.collectionSearch = std::string(i % 8 + 1, 'p')});
    });
}
BENCHMARK(BM_SearchKeystroke);

void BM_SaveOneRequest(benchmark::State& run)
{
    measure(run, [](const VelmoraState& state, std::size_t i) {
        // Takes request "7-30", from the middle of the workspace, so the save can't gain from its
        // being first. The fixed timestamp below keeps the clock out of the measurement.
        const VelmoraRequest& stored = state.workspace->collections[7].requests[30];
        const VelmoraRequest edited = stored.copyWith({.url = "{{baseUrl}}/changed/" + std::to_string(i)});
        return state.copyWith({.workspace = withRequestSaved(*state.workspace, edited, "2026-01-01T00:00:00.000")});
    });
}
BENCHMARK(BM_SaveOneRequest);

void BM_PanelDrag(benchmark::State& run)
{
    measure(run, [](const VelmoraState& state, std::size_t i) {
        // Copies the workspace to change one number in its settings; the byte counter shows what
        // that copy really costs.
        ProjectWorkspace workspace = *state.workspace;
        workspace.settings.leftPanelWidth = 300 + static_cast<double>(i % 100);
        return state.copyWith({.workspace = std::move(workspace)});
    });
}
BENCHMARK(BM_PanelDrag);

// Publishing through the controller, as the window does it: a project of 1,200 requests opened from disk and a
// 100 MB response received from loopback, then search keystrokes and selections, each published to a view that
// takes the state by reference.
void BM_PublishThroughController(benchmark::State& run)
{
    httplib::Server server;
    const std::string body(100'000'000, 'a');
    server.Get("/large",
               [&](const httplib::Request&, httplib::Response& response) { response.set_content(body, "text/plain"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(root);
    workspace.collections = sharedLargeState().workspace->collections;
    ProjectStorageService::saveWorkspaceNow(workspace);

    // Declared before the controller, so the services are destroyed after it.
    ProjectStorageService storage;
    AppStateService appState;
    RequestExecutionService execution;
    OpenApiImportService openApiImport;
    VelmoraController controller({storage, appState, execution, openApiImport},
                                 [](const std::string&) { return std::nullopt; });
    awaitPublished(controller.openProject(root));
    // Sent only after the project is open, and awaited, so that the large body is in the state
    // before the loop starts.
    awaitPublished(controller.sendRequest(
        VelmoraRequest{.id = "0-0", .name = "Large", .url = "http://127.0.0.1:" + std::to_string(port) + "/large"}));
    // The server stops before the counter is read, so its thread adds no allocations to the loop,
    // and it is joined on every path out.
    server.stop();
    serving.join();
    // awaitPublished() hides failures, so the response is checked by its size; a small error reply
    // would make the benchmark meaningless.
    if (!controller.state().lastResponse || controller.state().lastResponse->body.size() != body.size()) {
        run.SkipWithError("the large response did not arrive");
        return;
    }
    std::size_t received = 0;
    // Connected after loading, so only signals sent from here on are counted.
    QObject::connect(&controller, &VelmoraController::stateChanged, [&](const VelmoraState&) { ++received; });
    const std::size_t before = g_allocatedBytes.load();
    std::size_t changes = 0;
    for (auto _ : run) {
        // Alternates the two kinds of change: 0 selects "0-1" in c0, 1 searches for "pp", 2
        // selects "2-1" in c2, 3 searches for "pppp". Neighbouring changes of one kind always
        // differ, so none merely sets the old value again.
        if (changes % 2)
            controller.setCollectionSearch(std::string(changes % 8 + 1, 'p'));
        else
            controller.selectRequest("c" + std::to_string(changes % kCollections), std::to_string(changes % 20) + "-1");
        ++changes;
    }
    run.counters["bytesPerChange"] =
        benchmark::Counter(static_cast<double>(g_allocatedBytes.load() - before) / static_cast<double>(changes));
    // Fewer signals than changes means the time does not stand for published changes, so the run
    // is marked as an error.
    if (received < changes) run.SkipWithError("not every change was published");
}
BENCHMARK(BM_PublishThroughController);

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before the benchmarks run, because the controller
    // benchmark waits in an event loop.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
