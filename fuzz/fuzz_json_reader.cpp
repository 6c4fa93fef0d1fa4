// Feeds arbitrary bytes to the JSON reader and, when they parse, through both writers and back; and checks that
// the pretty form written straight from the text is exactly the tree path's, for JSON and non-JSON alike.
#include "core/errors.h"
#include "core/utilities/json_text.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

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
    return 0;
}
