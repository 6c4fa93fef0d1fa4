// Opening and saving a project of 20 collections × 60 requests with bodies: the open, a save that writes every
// file, the common case of a save after one request changed, and the save before a send (only the history
// changes), which must cost the same on a project of 1,200 requests as on one of a single request, and beside
// another program's large write as on a quiet disk.
#include "core/services/storage/project_storage_service.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace velmora;

constexpr int kCollections = 20;
constexpr int kRequestsPerCollection = 60;

ProjectWorkspace generatedWorkspace(const std::string& root, int collections = kCollections,
                                    int requestsPerCollection = kRequestsPerCollection)
{
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(root);
    for (int c = 0; c < collections; ++c) {
        RequestCollection collection{.id = "collection-" + std::to_string(c),
                                     .name = "Collection " + std::to_string(c),
                                     .fileName = "collection-" + std::to_string(c) + ".json"};
        for (int r = 0; r < requestsPerCollection; ++r) {
            collection.requests.push_back(VelmoraRequest{
                .id = collection.id + "-request-" + std::to_string(r),
                .name = "Request " + std::to_string(r),
                .method = "POST",
                .url = "{{baseUrl}}/v1/items/" + std::to_string(r),
                .headers = {{"Accept", "application/json"}, {"Authorization", "Bearer {{token}}"}},
                .query = {{"page", "1"}, {"limit", "50"}},
                .body = RequestBodyData{.type = RequestBodyType::Json,
                                        .text = "{\n  \"name\": \"item " + std::to_string(r) +
                                                "\",\n  \"tags\": [\"a\", \"b\"],\n  \"price\": 12.5\n}"},
                .updatedAt = "2026-12-15T10:00:00.000",
            });
        }
        workspace.collections.push_back(std::move(collection));
    }
    return workspace;
}

void BM_OpenProject(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    // Saved once before the loop, so each round opens the same files from disk.
    ProjectStorageService::saveWorkspaceNow(generatedWorkspace(root));
    for (auto _ : state) benchmark::DoNotOptimize(ProjectStorageService::openProjectNow(root));
    state.counters["requests"] = kCollections * kRequestsPerCollection;
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond);

void BM_SaveEveryFileNew(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    const ProjectWorkspace workspace = generatedWorkspace(root);
    for (auto _ : state) {
        // Removing the files and opening the project again happen with the clock stopped; only the
        // save is timed. The workspace itself stays the same, so each round has the same
        // collections to write.
        state.PauseTiming();
        QDir(dir.path() + "/.velmora/collections").removeRecursively();
        ProjectStorageService::openProjectNow(root); // the store reads what is left, as a reopened project would
        state.ResumeTiming();
        ProjectStorageService::saveWorkspaceNow(workspace);
    }
}
BENCHMARK(BM_SaveEveryFileNew)->Unit(benchmark::kMillisecond);

void BM_SaveAfterOneRequestChanged(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    ProjectWorkspace workspace = generatedWorkspace(root);
    ProjectStorageService::saveWorkspaceNow(workspace);
    int round = 0;
    for (auto _ : state) {
        RequestCollection collection = workspace.collections[7];
        collection.requests.set(
            30, collection.requests[30].copyWith({.url = "{{baseUrl}}/changed/" + std::to_string(++round)}));
        workspace.collections.set(7, std::move(collection));
        ProjectStorageService::saveWorkspaceNow(workspace);
    }
}
BENCHMARK(BM_SaveAfterOneRequestChanged)->Unit(benchmark::kMillisecond);

// The files as a project has them most of the time: written a while ago.
void ageFiles(const QString& folder)
{
    const timespec anHourAgo{std::time(nullptr) - 3600, 0};
    // The first entry is the access time, the second the modification time; both are set an hour
    // back.
    const timespec times[2] = {anHourAgo, anHourAgo};
    // The project's files lie under ".velmora", a hidden folder: without the Hidden filter the
    // iterator would not enter it and the files would keep their fresh times.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) ::utimensat(AT_FDCWD, QFile::encodeName(it.next()).constData(), times, 0);
}

void BM_SaveBeforeASend(benchmark::State& state)
{
    const bool large = state.range(0) != 0;
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    ProjectStorageService::saveWorkspaceNow(large ? generatedWorkspace(root) : generatedWorkspace(root, 1, 1));
    ageFiles(dir.path());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(root);
    ProjectStorageService::saveWorkspaceNow(workspace); // the first save after an open learns the saved forms
    int round = 0;
    for (auto _ : state) {
        const std::string id = "h" + std::to_string(++round);
        workspace.history.push_front(
            RequestHistoryEntry{.id = id, .method = "GET", .url = "http://127.0.0.1/x", .timestamp = id});
        workspace.history.resize(20);
        ProjectStorageService::saveWorkspaceNow(workspace);
    }
    state.counters["requests"] = large ? kCollections * kRequestsPerCollection : 1;
}
BENCHMARK(BM_SaveBeforeASend)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The save before a send while another program has just written a gigabyte to the same disk and not yet synced
// it: the save waits for its own few files, not for the other program's.
void BM_SaveBeforeASendBesideABusyWriter(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    ProjectStorageService::saveWorkspaceNow(generatedWorkspace(root, 1, 1));
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(root);
    ProjectStorageService::saveWorkspaceNow(workspace);
    const std::string chunk(16 * 1024 * 1024, 'x');
    const QString other = dir.filePath(QStringLiteral("other-program.bin"));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            QFile file(other);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            for (int i = 0; i < 64; ++i)
                file.write(chunk.data(), static_cast<qint64>(chunk.size())); // 1 GiB, left dirty
        }
        state.ResumeTiming();
        const std::string id = "h" + std::to_string(++round);
        workspace.history.push_front(
            RequestHistoryEntry{.id = id, .method = "GET", .url = "http://127.0.0.1/x", .timestamp = id});
        workspace.history.resize(20);
        ProjectStorageService::saveWorkspaceNow(workspace);
    }
    QFile::remove(other);
}
BENCHMARK(BM_SaveBeforeASendBesideABusyWriter)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
