// The resolution of a request in its tree: a collection of 10,000 requests in 1,000 folders, the request five folders
// deep. Goal: 5 µs a resolution, as every send (and every keystroke in the Headers and Auth sections) resolves once.
#include "core/models/effective_request.h"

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

} // namespace

BENCHMARK_MAIN();
