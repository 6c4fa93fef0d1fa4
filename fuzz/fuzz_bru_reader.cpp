// Feeds arbitrary text to the .bru block reader and to the readers of each block's entries: a file may be refused
// with its line, never crash, and a refusal always names the file.
#include "core/errors.h"
#include "core/services/import/import_readers.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        for (const velmora::importing::BruBlock& block : velmora::importing::parseBruBlocks(text, "fuzz.bru")) {
            if (block.line < 1) std::abort();
            if (block.isList) {
                velmora::importing::bruList(block, "fuzz.bru");
                continue;
            }
            try {
                velmora::importing::bruDictionary(block, "fuzz.bru");
            } catch (const velmora::FormatError& error) {
                if (std::string_view(error.what()).rfind("fuzz.bru: line ", 0) != 0) std::abort();
            }
        }
    } catch (const velmora::FormatError& error) {
        if (std::string_view(error.what()).rfind("fuzz.bru: line ", 0) != 0) std::abort();
    }
    return 0;
}
