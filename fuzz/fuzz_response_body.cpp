// Feeds arbitrary bytes to the response body's display path (UTF-8 repair, the direct pretty form, the line index)
// and checks it against the tree path and against its own index.
#include "core/services/http/request_execution_service.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora;
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    const SharedText shown = RequestExecutionService::responseBody(received);
    const std::string repaired = toValidUtf8(received);
    const auto value = tryDecodeJson(repaired);
    if (shown.view() != (value ? prettyJson(*value) : repaired)) std::abort();
    const auto lines = static_cast<std::size_t>(std::count(shown.view().begin(), shown.view().end(), '\n')) + 1;
    if (shown.lineCount() != lines) std::abort();
    std::size_t total = 0;
    for (std::size_t i = 0; i < shown.lineCount(); ++i) total += shown.line(i).size() + 1;
    if (total != shown.size() + 1) std::abort();
    return 0;
}
