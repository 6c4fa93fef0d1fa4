// Boyer-Moore-Horspool with a hash and comparison that fold ASCII case: a few hundred megabytes a second, so a
// 5 MB body answers in milliseconds and a large one is searched on a worker.
#include "core/utilities/text_search.h"

#include <algorithm>
#include <functional>

namespace velmora {
namespace {

unsigned char folded(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

struct FoldedHash
{
    std::size_t operator()(char c) const { return folded(c); }
};

struct FoldedEqual
{
    bool operator()(char a, char b) const { return folded(a) == folded(b); }
};

} // namespace

std::vector<std::size_t> findAll(std::string_view text, std::string_view needle, std::size_t limit)
{
    std::vector<std::size_t> found;
    if (needle.empty() || needle.size() > text.size()) return found;
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end(), FoldedHash{}, FoldedEqual{});
    for (auto at = text.begin(); found.size() < limit;) {
        const auto [begin, end] = searcher(at, text.end());
        if (begin == text.end()) break;
        found.push_back(static_cast<std::size_t>(begin - text.begin()));
        at = end;
    }
    return found;
}

} // namespace velmora
