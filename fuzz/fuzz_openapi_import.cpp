// Loads arbitrary bytes as a description (JSON when the first byte says so, YAML otherwise) and generates every
// request from it: refusals are FormatErrors, and every generated request is a complete, storable record.
#include "core/errors.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/utilities/velmora_utils.h"
#include "core/utilities/yaml_reader.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const velmora::OpenApiImportService service([] { return std::string("id"); });
    try {
        velmora::DocumentTree document = !text.empty() && text.front() == '{' ? velmora::DocumentTree::parseJson(text)
                                                                              : velmora::parseYamlDocument(text);
        if (!document.root().isObject()) return 0;
        const velmora::OpenApiParsedSpec spec{std::move(document), "fuzz.yaml"};
        for (const velmora::GeneratedRequest& generated : service.generateRequests(spec)) {
            const velmora::VelmoraRequest& request = generated.request;
            if (!request.url.starts_with("{{baseUrl}}") || request.metadata.importKey != generated.importKey)
                std::abort();
            // What is stored must read back as the same request.
            if (velmora::VelmoraRequest::fromJson(request.toJson()).comparableJson() != request.comparableJson())
                std::abort();
        }
        (void)velmora::OpenApiImportService::firstServerUrl(spec);
    } catch (const velmora::FormatError&) {
    }
    return 0;
}
