// Feeds arbitrary bytes to the YAML reader: it either refuses them with a FormatError or gives a tree within the
// limits it promises (depth and node count), which the JSON writer and reader carry back unchanged.
#include "core/errors.h"
#include "core/utilities/velmora_utils.h"
#include "core/utilities/yaml_reader.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

namespace {

// Depth and node count, without recursion: a tree at the depth limit must not be able to overflow the checker.
void measure(const velmora::Json& root, std::size_t& nodes, std::size_t& depth)
{
    std::vector<std::pair<const velmora::Json*, std::size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [value, level] = pending.back();
        pending.pop_back();
        ++nodes;
        depth = std::max(depth, level);
        if (value->is_structured())
            for (const auto& item : *value) pending.emplace_back(&item, level + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const velmora::Json value = velmora::parseYaml(text);
        std::size_t nodes = 0;
        std::size_t depth = 0;
        measure(value, nodes, depth);
        if (nodes > velmora::yamlNodeBudget(size) || depth > static_cast<std::size_t>(velmora::kMaxJsonDepth) + 1)
            std::abort();
        const std::string compact = velmora::compactJson(value);
        if (velmora::compactJson(velmora::parseJson(compact)) != compact) std::abort();
    } catch (const velmora::FormatError&) {
    }
    return 0;
}
