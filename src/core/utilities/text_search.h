// Finding a text in a body of any size: the response viewer's and the body editor's find.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace velmora {

/// Where the needle (UTF-8) occurs in the text, as byte offsets in order, without overlaps. ASCII letters match
/// either case; other characters match exactly. At most `limit` offsets: a count of `limit` means "at least".
std::vector<std::size_t> findAll(std::string_view text, std::string_view needle, std::size_t limit);

} // namespace velmora
