// Indexing a shared text's lines once, when it is made.
#include "core/utilities/shared_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace velmora {

SharedText::SharedText(std::string text)
{
    if (text.empty()) return;
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("text too large to share: " + std::to_string(text.size()) + " bytes");
    auto data = std::make_shared<Data>();
    data->text = std::move(text);
    const char* begin = data->text.data();
    const char* end = begin + data->text.size();
    // Counted first so that the index is allocated once, at its final size.
    data->lineStarts.reserve(static_cast<std::size_t>(std::count(begin, end, '\n')) + 1);
    data->lineStarts.push_back(0);
    for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));)
        data->lineStarts.push_back(static_cast<std::uint32_t>(++p - begin));
    m_data = std::move(data);
}

const std::string& SharedText::emptyText()
{
    static const std::string text;
    return text;
}

std::string_view SharedText::line(std::size_t index) const
{
    if (!m_data) return {};
    const auto& starts = m_data->lineStarts;
    const std::size_t begin = starts[index];
    const std::size_t end = index + 1 < starts.size() ? starts[index + 1] - 1 : m_data->text.size();
    return std::string_view(m_data->text).substr(begin, end - begin);
}

} // namespace velmora
