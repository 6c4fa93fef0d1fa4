// Loads arbitrary bytes as a description (JSON when the first byte says so, YAML otherwise) and generates every
// request from it: refusals are FormatErrors, and every generated request is a complete, storable record.
#include "core/errors.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/utilities/path_variables.h"
#include "core/utilities/velmora_utils.h"
#include "core/utilities/yaml_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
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
            // The Path table is the URL's: a row for each ":name" segment, in its order, none besides.
            std::vector<std::string> rows;
            for (const auto& [name, value] : request.pathVariables) rows.push_back(name);
            if (rows != velmora::pathVariableNames(request.url)) std::abort();
        }
        (void)velmora::OpenApiImportService::firstServerUrl(spec);
        // Filed a folder per tag, every request is in its collection or in a folder of it.
        const velmora::OpenApiImportResult result =
            service.importSpec({}, false, spec, velmora::OpenApiGrouping::FolderPerTag);
        if (result.collections.size() > 1) std::abort();
        for (const velmora::RequestCollection& collection : result.collections)
            for (const velmora::VelmoraRequest& request : collection.requests)
                if (request.folderId &&
                    std::ranges::none_of(collection.folders, [&](const velmora::RequestFolder& folder) {
                        return folder.id == *request.folderId;
                    }))
                    std::abort();
    } catch (const velmora::FormatError&) {
    }
    return 0;
}
