// Reading 1,000 varied cURL commands, and writing all eight snippets for 1,000 requests.
#include "core/services/interchange/code_snippet_service.h"
#include "core/services/interchange/curl_service.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

using namespace velmora;

std::vector<std::string> commands()
{
    std::vector<std::string> all;
    for (int i = 0; i < 1000; ++i) {
        std::string command = "curl 'https://api.example.test/v1/items/" + std::to_string(i) +
                              "?page=" + std::to_string(i % 7) +
                              "&q=a+b%20c' \\\n  -H 'accept: application/json' \\\n"
                              "  -H 'authorization: Bearer abc" +
                              std::to_string(i) + "' \\\n";
        if (i % 3 == 0) command += "  -H 'Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==' \\\n";
        if (i % 2 == 0)
            command +=
                "  --data-raw '{\"name\":\"item " + std::to_string(i) + "\",\"tags\":[\"a\",\"b\"],\"n\":1.5}' \\\n";
        else
            command += "  -X DELETE -u user:pass \\\n";
        command += "  --compressed";
        all.push_back(std::move(command));
    }
    return all;
}

void BM_ParseCommands(benchmark::State& state)
{
    const std::vector<std::string> all = commands();
    for (auto _ : state)
        for (const auto& command : all) benchmark::DoNotOptimize(CurlService::parse(command, "id"));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_ParseCommands)->Unit(benchmark::kMillisecond);

void BM_GenerateAllSnippets(benchmark::State& state)
{
    std::vector<VelmoraRequest> requests;
    for (const auto& command : commands()) requests.push_back(CurlService::parse(command, "id"));
    const Json variables = Json{{"baseUrl", "https://api.example.test"}};
    for (auto _ : state)
        for (const auto& request : requests)
            benchmark::DoNotOptimize(CodeSnippetService::generateAll(request, variables));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * requests.size()));
}
BENCHMARK(BM_GenerateAllSnippets)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
