// Which lines two texts do not share: what a side-by-side difference marks.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace velmora {

struct LineDifference
{
    std::vector<std::size_t> before; // lines of the first text that are not in the second, in order
    std::vector<std::size_t> after;  // lines of the second text that are not in the first, in order
    friend bool operator==(const LineDifference&, const LineDifference&) = default;
};

/// The lines outside a longest common subsequence of the two texts' lines ("\n" separates them). Past a few
/// million line pairs between the shared start and end, every line in between is marked instead: a rough answer
/// at once rather than an exact one that makes the window wait.
LineDifference differingLines(std::string_view before, std::string_view after);

} // namespace velmora
