// Feeds arbitrary text to the readers of other clients' files (Postman, HAR), as a file named by someone else
// would arrive: they may refuse with a message, but never crash, and every request they yield has an id.
#include "core/errors.h"
#include "core/services/collection_import.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

namespace {

void check(const velmora::CollectionImport& imported)
{
    for (const velmora::ImportedCollection& collection : imported.collections)
        for (const velmora::VelmoraRequest& request : collection.requests)
            if (request.id.empty()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    velmora::Json document;
    try {
        document = velmora::parseJson(text);
    } catch (const velmora::FormatError&) {
        return 0;
    }
    const auto newId = [] { return std::string("id"); };
    try {
        check(velmora::readPostman(document, "fuzz.json", newId));
    } catch (const velmora::FormatError&) {
    }
    try {
        check(velmora::readHar(document, "fuzz.har", "fuzz", size % 2 == 0, newId));
    } catch (const velmora::FormatError&) {
    }
    return 0;
}
