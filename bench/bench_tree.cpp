// The resolution of a request in its tree: a collection of 10,000 requests in 1,000 folders, the request five folders
// deep. Goal: 5 µs a resolution, as every send (and every keystroke in the Headers and Auth sections) resolves once.
#include "core/models/effective_request.h"
#include "core/models/folder_tree.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

using namespace velmora;

namespace {

RequestCollection shop()
{
    RequestCollection collection{.id = "c", .name = "Shop"};
    collection.settings.auth = RequestAuth{.type = AuthType::Bearer, .token = "{{token}}"};
    collection.settings.headers = {{"X-Tenant", "shop"}};
    collection.settings.variables = JsonValue(Json{{"host", "shop.test"}});
    // 200 chains of five folders each, the deepest holding the requests.
    std::vector<VelmoraRequest> requests;
    for (int chain = 0; chain < 200; ++chain)
        for (int depth = 0; depth < 5; ++depth) {
            const std::string id = "f" + std::to_string(chain) + "-" + std::to_string(depth);
            RequestFolder folder{.id = id, .name = "Folder " + id};
            if (depth > 0) folder.parentId = "f" + std::to_string(chain) + "-" + std::to_string(depth - 1);
            folder.settings.headers = {{"X-Depth-" + std::to_string(depth), "1"}};
            collection.folders.push_back(std::move(folder));
            if (depth == 4)
                for (int r = 0; r < 50; ++r)
                    requests.push_back(VelmoraRequest{.id = id + "-r" + std::to_string(r),
                                                      .name = "Request",
                                                      .url = "{{host}}/items",
                                                      .headers = {{"Accept", "application/json"}},
                                                      .auth = {.type = AuthType::Inherit},
                                                      .folderId = id});
        }
    collection.requests = SharedList<VelmoraRequest>(std::move(requests));
    return collection;
}

void BM_ResolveAtDepthFive(benchmark::State& run)
{
    const RequestCollection collection = shop();
    const VelmoraRequest& request = collection.requests[collection.requests.size() / 2];
    for (auto _ : run) benchmark::DoNotOptimize(effectiveRequest(collection, request));
    run.counters["folders"] = static_cast<double>(collection.folders.size());
    run.counters["requests"] = static_cast<double>(collection.requests.size());
}
BENCHMARK(BM_ResolveAtDepthFive)->Unit(benchmark::kMicrosecond);

void BM_TreeOrderOfTheWholeCollection(benchmark::State& run)
{
    const RequestCollection collection = shop();
    for (auto _ : run) benchmark::DoNotOptimize(requestsInTreeOrder(collection));
}
BENCHMARK(BM_TreeOrderOfTheWholeCollection)->Unit(benchmark::kMillisecond);

// What a send pays before it goes: its collection found by the request's id in a project of ten such collections
// (100,000 requests), then the resolution.
void BM_ResolveInAProject(benchmark::State& run)
{
    ProjectWorkspace workspace;
    std::vector<RequestCollection> collections(10, shop());
    for (std::size_t c = 0; c < collections.size(); ++c) {
        collections[c].id = "c" + std::to_string(c);
        collections[c].requests.update([&](const VelmoraRequest& request) -> std::optional<VelmoraRequest> {
            return request.copyWith({.id = collections[c].id + request.id});
        });
    }
    workspace.collections = SharedList<RequestCollection>(std::move(collections));
    const VelmoraRequest& request = workspace.collections.back().requests.back(); // found last
    for (auto _ : run) benchmark::DoNotOptimize(effectiveRequestIn(&workspace, request));
}
BENCHMARK(BM_ResolveInAProject)->Unit(benchmark::kMicrosecond);

// What the collections panel pays per collection each time it shows the tree anew.
void BM_ShownTreeOfAThousandFolders(benchmark::State& run)
{
    const RequestCollection collection = shop();
    for (auto _ : run) {
        const FolderTree tree(collection);
        benchmark::DoNotOptimize(tree.inOrder());
    }
}
BENCHMARK(BM_ShownTreeOfAThousandFolders)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
