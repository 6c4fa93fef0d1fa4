// Indexing a shared text's lines once, when it is made.
#include "core/utilities/shared_text.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace velmora {

// A non-empty text lives in one immutable Data block, held by pointer, with its bytes and the
// start of each line as a 32-bit offset. The constructor builds that index when the caller brings
// none, and line() and lineAt() then answer from it without scanning the text. An empty text has
// no block, so a null pointer reads as one empty line.
SharedText::SharedText(std::string_view text)
    : SharedText(ByteBuffer(text))
{
}

SharedText::SharedText(ByteBuffer text, ByteBuffer lineStarts)
{
    if (text.empty()) return;
    // A final "\n" puts a line start at text.size() itself, so the size must fit in 32 bits too.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("text too large to share: " + std::to_string(text.size()) + " bytes");
    auto data = std::make_shared<Data>();
    if (lineStarts.empty()) {
        const char* begin = text.data();
        const char* end = begin + text.size();
        // Counted first so that the index is allocated once, at its final size.
        lineStarts.reserve((static_cast<std::size_t>(std::count(begin, end, '\n')) + 1) * sizeof(std::uint32_t));
        lineStarts.appendUint32(0);
        for (const char* p = begin;
             (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));)
            lineStarts.appendUint32(static_cast<std::uint32_t>(++p - begin));
    }
    data->text = std::move(text);
    data->lineStarts = std::move(lineStarts);
    m_data = std::move(data);
}

std::size_t SharedText::lineCount() const
{
    return m_data ? m_data->lineStarts.size() / sizeof(std::uint32_t) : 1;
}

std::string_view SharedText::line(std::size_t index) const
{
    if (!m_data) return {};
    const std::size_t begin = m_data->lineStarts.uint32At(index);
    const std::size_t end = index + 1 < lineCount() ? m_data->lineStarts.uint32At(index + 1) - 1 : m_data->text.size();
    return m_data->text.view().substr(begin, end - begin);
}

std::size_t SharedText::lineAt(std::size_t offset) const
{
    // The last line that starts at or before the byte.
    std::size_t low = 0;
    // Without data this is 1, so the loop is skipped and the null pointer is not read.
    std::size_t high = lineCount();
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        if (m_data->lineStarts.uint32At(middle) <= offset)
            low = middle;
        else
            high = middle;
    }
    return low;
}

} // namespace velmora
