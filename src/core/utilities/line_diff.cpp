// The lines two texts do not share, through a longest common subsequence between their shared ends.
#include "core/utilities/line_diff.h"

#include <algorithm>
#include <cstdint>

namespace velmora {
namespace {

// Splits both texts into line views, trims the equal lines at either end and fills a table of
// subsequence lengths for the middles, which a forward walk then reads to pick the unmatched
// lines. Results are zero-based line numbers in the whole text, so the trimmed `head` is added
// back. Middles with an empty side or too many pairs skip the table.
constexpr std::size_t kMaxPairs = 4'000'000;

std::vector<std::string_view> splitLines(std::string_view text)
{
    // The views point into `text`, which must outlive them. A final newline yields one more, empty
    // line, and an empty text is one empty line.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

} // namespace

LineDifference differingLines(std::string_view before, std::string_view after)
{
    const std::vector<std::string_view> a = splitLines(before);
    const std::vector<std::string_view> b = splitLines(after);
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    const std::size_t n = a.size() - head - tail;
    const std::size_t m = b.size() - head - tail;
    LineDifference difference;
    if (n == 0 || m == 0 || n * m > kMaxPairs) {
        for (std::size_t i = 0; i < n; ++i) difference.before.push_back(head + i);
        for (std::size_t j = 0; j < m; ++j) difference.after.push_back(head + j);
        return difference;
    }
    // lengths[i][j]: the longest common subsequence of a's middle from i and b's middle from j.
    std::vector<std::uint32_t> lengths((n + 1) * (m + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return lengths[i * (m + 1) + j]; };
    // Filled backwards, because a cell reads row i + 1 and column j + 1; the extra last row and
    // column stay zero.
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n && j < m) {
        if (a[head + i] == b[head + j]) {
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            difference.before.push_back(head + i++);
        } else {
            difference.after.push_back(head + j++);
        }
    }
    for (; i < n; ++i) difference.before.push_back(head + i);
    for (; j < m; ++j) difference.after.push_back(head + j);
    return difference;
}

} // namespace velmora
