// saveRequest in a project of 20 collections × 60 requests: the time from the call to the published state, and
// the CPU time the UI thread spends on it (the rest happens on the storage worker).
#include "bench/bench_support.h"
#include "core/services/http/request_execution_service.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/services/storage/app_state_service.h"
#include "core/services/storage/project_storage_service.h"
#include "core/services/storage/user_files.h"
#include "features/project/application/velmora_controller.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

using namespace velmora;

// Times repeated saves of one request through a real controller, with a storage service and a
// project folder behind it. main writes a generated project to a temporary folder, opens it
// through the controller, then changes the request's URL and saves it once per round. Each save is
// read by two clocks, one for elapsed time and one for this thread's CPU time. Waiting goes
// through a nested event loop, so work posted to this thread still runs and is counted in both.
// The medians are printed and written to the result file.
double threadCpuMillis()
{
    timespec now{};
    // Counts the calling thread alone, so time spent asleep in the event loop or on other threads
    // is left out. Both readings must therefore come from the thread being measured.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double wallMillis()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void awaitPublished(VelmoraController& controller, QFuture<void> future)
{
    QEventLoop loop;
    // The controller is the context, so the lambda runs on its thread, which is also the loop's.
    // The capture by reference holds because this function does not return before exec does.
    future.then(&controller, [&loop] { loop.quit(); });
    loop.exec();
}

ProjectWorkspace generated(const std::string& root)
{
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(root);
    for (int c = 0; c < 20; ++c) {
        RequestCollection collection{.id = "c" + std::to_string(c),
                                     .name = "Collection " + std::to_string(c),
                                     .fileName = "collection-" + std::to_string(c) + ".json"};
        for (int r = 0; r < 60; ++r) {
            collection.requests.push_back(
                VelmoraRequest{.id = collection.id + "-r" + std::to_string(r),
                               .name = "Request " + std::to_string(r),
                               .method = "POST",
                               .url = "{{baseUrl}}/items/" + std::to_string(r),
                               .headers = {{"Accept", "application/json"}},
                               .body = RequestBodyData{.type = RequestBodyType::Json,
                                                       .text = "{\n  \"name\": \"item\",\n  \"n\": 1\n}"}});
        }
        workspace.collections.push_back(std::move(collection));
    }
    return workspace;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);

    QTemporaryDir project;
    QTemporaryDir data;
    // The project has to be on disk before the controller opens it below.
    ProjectStorageService::saveWorkspaceNow(generated(project.path().toStdString()));
    ProjectStorageService storage;
    // Comes before the AppStateService is made, so that the temporary folder is already in place
    // for it.
    userfiles::useDataFolder(data.path().toStdString());
    AppStateService appState;
    RequestExecutionService execution;
    OpenApiImportService openApiImport;
    VelmoraController controller(VelmoraServices{storage, appState, execution, openApiImport}, {});
    awaitPublished(controller, controller.openProject(project.path().toStdString()));

    constexpr int kRounds = 50;
    std::vector<double> endToEnd, uiThread;
    // Request 30 of collection 7, within the 20 by 60 generated above. The workspace can be read
    // here only because openProject was awaited.
    VelmoraRequest request = controller.state().workspace->collections[7].requests[30];
    for (int round = 0; round < kRounds; ++round) {
        // Each round's URL differs from the last, round 3 giving {{baseUrl}}/changed/3, so no
        // round saves an unchanged request.
        request = request.copyWith({.url = "{{baseUrl}}/changed/" + std::to_string(round)});
        // The wall clock is read first here and last below, so its span encloses the CPU span.
        const double wallStart = wallMillis();
        const double cpuStart = threadCpuMillis();
        awaitPublished(controller, controller.saveRequest(request));
        uiThread.push_back(threadCpuMillis() - cpuStart);
        endToEnd.push_back(wallMillis() - wallStart);
    }
    const double endToEndMedian = bench::median(endToEnd);
    const double uiThreadMedian = bench::median(uiThread);
    std::printf(
        "saveRequest, 1,200 requests: %.2f ms to the published state, %.2f ms on the UI thread (medians of %d)\n",
        endToEndMedian, uiThreadMedian, kRounds);
    bench::writeResult(
        bench::benchmarkOutPath(argc, argv),
        QStringLiteral("{\"saveRequestMillis\": %1, \"uiThreadMillis\": %2}").arg(endToEndMedian).arg(uiThreadMedian));
    return 0;
}
