// Feeds arbitrary text to the cURL reader: it may refuse, but never crash or yield a header that could forge
// another one.
#include "core/errors.h"
#include "core/services/interchange/curl_service.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view command(reinterpret_cast<const char*>(data), size);
    try {
        const velmora::VelmoraRequest request = velmora::CurlService::parse(command, "fuzz");
        const std::string_view forbidden("\r\n\0", 3);
        for (const auto& [name, value] : request.headers)
            if (name.find_first_of(forbidden) != std::string::npos ||
                value.find_first_of(forbidden) != std::string::npos)
                std::abort();
    } catch (const velmora::FormatError&) {
    }
    return 0;
}
