// What a part of the page drew last, so that it redraws only when its own slice of the state changed.
#pragma once

#include <optional>

namespace velmora {

template <typename Slice> class DrawnSlice
{
public:
    /// True, and `next` is remembered as drawn, when it differs from what was drawn last (or nothing was).
    bool changes(const Slice& next)
    {
        if (m_drawn && *m_drawn == next) return false;
        m_drawn = next;
        return true;
    }

private:
    std::optional<Slice> m_drawn;
};

} // namespace velmora
