// Throughput of the JSON reader and the pretty form on a large generated document, and the reader on one very
// wide object (the case that is quadratic with the library's own ordered tree builder).
#include "core/utilities/velmora_utils.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <random>

namespace {

using velmora::Json;

// About `targetBytes` of API-like JSON: an array of objects with texts, numbers, flags and nested members.
std::string largeDocument(std::size_t targetBytes)
{
    std::mt19937 random(42);
    std::uniform_real_distribution<double> real(0, 1000);
    Json items = Json::array();
    std::size_t approx = 0;
    for (int i = 0; approx < targetBytes; ++i) {
        Json item = Json::object();
        item["id"] = "item-" + std::to_string(i);
        item["name"] = "Name with ünïcode " + std::to_string(random());
        item["price"] = real(random);
        item["count"] = static_cast<int>(random() % 1000);
        item["active"] = (i % 3) == 0;
        item["tags"] = Json::array({"alpha", "beta", "gamma"});
        item["owner"] = {{"id", i}, {"email", "user" + std::to_string(i) + "@example.test"}, {"note", nullptr}};
        approx += 260;
        items.push_back(std::move(item));
    }
    return velmora::compactJson(items);
}

std::string wideObject(int keys)
{
    std::string text = "{";
    for (int i = 0; i < keys; ++i) text += (i ? ",\"key" : "\"key") + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

void BM_ParseAndPrettyPrint(benchmark::State& state)
{
    const std::string text = largeDocument(13 * 1024 * 1024);
    for (auto _ : state) {
        const Json value = velmora::parseJson(text);
        std::string pretty = velmora::prettyJson(value);
        benchmark::DoNotOptimize(pretty);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["documentMB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ParseAndPrettyPrint)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state)
{
    const std::string text = largeDocument(13 * 1024 * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(velmora::parseJson(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_PrettyPrint(benchmark::State& state)
{
    const Json value = velmora::parseJson(largeDocument(13 * 1024 * 1024));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string pretty = velmora::prettyJson(value);
        bytes = pretty.size();
        benchmark::DoNotOptimize(pretty);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PrettyPrint)->Unit(benchmark::kMillisecond);

void BM_ParseWideObject(benchmark::State& state)
{
    const std::string text = wideObject(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(velmora::parseJson(text));
}
BENCHMARK(BM_ParseWideObject)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
