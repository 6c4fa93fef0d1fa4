// Feeds arbitrary text to the readers of other clients' files (Postman, Insomnia, HAR, and the recognition of every
// format, YAML and OpenAPI included), as a file named by someone else would arrive: they may refuse with a message,
// but never crash, and every request they yield has an id.
#include "core/errors.h"
#include "core/services/import/collection_import.h"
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

template <typename Read> void refuseOrRead(Read read)
{
    try {
        check(read());
    } catch (const velmora::FormatError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto newId = [] { return std::string("id"); };
    refuseOrRead([&] { return velmora::readImportText(text, "fuzz.json", {.onlyXhr = size % 2 == 0}, newId); });
    velmora::Json document;
    try {
        document = velmora::parseJson(text);
    } catch (const velmora::FormatError&) {
        return 0;
    }
    refuseOrRead([&] { return velmora::readPostman(document, "fuzz.json", newId); });
    refuseOrRead([&] { return velmora::readInsomnia(document, "fuzz.json", newId); });
    refuseOrRead([&] { return velmora::readHar(document, "fuzz.har", "fuzz", size % 2 == 0, newId); });
    return 0;
}
