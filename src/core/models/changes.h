// Shared steps of the records' copyWith: an unset change keeps the field.
#pragma once

#include <optional>

namespace velmora::changes {

template <typename T> void apply(T& field, const std::optional<T>& change)
{
    if (change) field = *change;
}

/// For a field that may be absent: `clear` wins over a value given in the same call.
template <typename T> void applyOptional(std::optional<T>& field, const std::optional<T>& change, bool clear = false)
{
    if (clear)
        field.reset();
    else if (change)
        field = change;
}

} // namespace velmora::changes
