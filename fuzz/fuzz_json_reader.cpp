// Feeds arbitrary bytes to the JSON reader and, when they parse, through both writers and back; checks that the
// pretty form written straight from the text is exactly the tree path's, for JSON and non-JSON alike; and that the
// value index accepts exactly what the reader accepts and describes the same value.
#include "core/errors.h"
#include "core/utilities/json_index.h"
#include "core/utilities/json_text.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

namespace {

// The value the index describes, built as the reader builds it (a repeated name keeps its place, takes the last
// value).
velmora::Json rebuild(const velmora::JsonIndex& index, std::uint32_t node)
{
    if (!index.isContainer(node)) return index.scalar(node);
    velmora::Json value =
        index.kind(node) == velmora::JsonIndex::Kind::Object ? velmora::Json::object() : velmora::Json::array();
    for (const std::uint32_t child : index.children(node)) {
        if (value.is_object())
            value[index.memberName(child)] = rebuild(index, child);
        else
            value.push_back(rebuild(index, child));
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> treePretty;
    try {
        const velmora::Json value = velmora::parseJson(text);
        const std::string compact = velmora::compactJson(value);
        // What we write must read back to the same text.
        if (velmora::compactJson(velmora::parseJson(velmora::prettyJson(value))) != compact) std::abort();
        if (!value.is_null()) treePretty = velmora::prettyJson(value);
    } catch (const velmora::FormatError&) {
    }
    if (velmora::prettyJsonText(text) != treePretty) std::abort();
    const auto index = velmora::JsonIndex::build(velmora::SharedText(text));
    if (index.has_value() != treePretty.has_value()) std::abort();
    if (index && velmora::compactJson(rebuild(*index, velmora::JsonIndex::kRoot)) !=
                     velmora::compactJson(velmora::parseJson(text)))
        std::abort();
    return 0;
}
