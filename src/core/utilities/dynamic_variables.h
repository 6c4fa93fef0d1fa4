// The dynamic variables: `{{$guid}}`, `{{$timestamp}}`, `{{$randomInt}}` and the rest of the common set, each filled
// with a fresh value wherever it is sent. A name the set does not hold is an undefined variable like any other.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Whether the name ("$guid") is a dynamic variable.
[[nodiscard]] bool isDynamicVariable(std::string_view name);
/// A fresh value of the dynamic variable, another at every call; nothing for any other name.
[[nodiscard]] std::optional<std::string> dynamicValue(std::string_view name);
/// Every dynamic variable's name with its "$", in the order completion offers them.
[[nodiscard]] const std::vector<std::string_view>& dynamicVariableNames();

} // namespace velmora
