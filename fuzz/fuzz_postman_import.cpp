// Feeds arbitrary text to the Postman reader, as a file named by someone else would arrive: it may refuse with a
// message, but never crash, and every request it yields has an id.
#include "core/errors.h"
#include "core/services/collection_import.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const velmora::Json document = velmora::parseJson(text);
        const velmora::CollectionImport imported = velmora::readPostman(document, "fuzz.json", [] { return std::string("id"); });
        for (const velmora::ImportedCollection& collection : imported.collections)
            for (const velmora::VelmoraRequest& request : collection.requests)
                if (request.id.empty()) std::abort();
    } catch (const velmora::FormatError&) {
    }
    return 0;
}
