// Feeds arbitrary paths, filters among them, to the path reader over a small document and over one the input
// brings: a path is read or refused with the place of its fault, never crashes, and every value it reaches is one
// of the document's, each once, in document order.
#include "core/utilities/json_index.h"
#include "core/utilities/json_path.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

void check(const velmora::JsonIndex& index, std::string_view path)
{
    const velmora::JsonPathMatch match = velmora::selectJsonPath(index, path);
    if (!match.error.empty() && !match.nodes.empty()) std::abort();
    if (!std::is_sorted(match.nodes.begin(), match.nodes.end())) std::abort();
    if (std::adjacent_find(match.nodes.begin(), match.nodes.end()) != match.nodes.end()) std::abort();
    for (const std::uint32_t node : match.nodes)
        if (node >= index.size()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line is the path; what follows, when it is JSON, is a second document.
    const std::size_t end = input.find('\n');
    const std::string_view path = input.substr(0, end);
    static const std::optional<JsonIndex> fixed = JsonIndex::build(
        SharedText(std::string_view(R"({"a":[1,"x",{"b":null,"c":[true,2.5]}],"d":{"e f":"g","h":[]},"n":-3})")));
    check(*fixed, path);
    if (end != std::string_view::npos)
        if (const std::optional<JsonIndex> own = JsonIndex::build(SharedText(input.substr(end + 1)))) check(*own, path);
    return 0;
}
