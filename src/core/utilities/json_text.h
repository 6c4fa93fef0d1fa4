// Writing JSON text piece by piece, and the pretty form of outside JSON text written straight from the text.
#pragma once

#include "core/utilities/json.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// A real number as the JSON forms write it (see formatReal), appended without a temporary text.
void appendReal(std::string& out, double value);

/// The text in double quotes with the pretty form's escapes; malformed UTF-8 becomes U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

/// The pretty form of the value, as if it stood `level` levels deep (its inner lines indented accordingly).
void appendPrettyJson(std::string& out, const Json& value, int level);

/// The pretty form of JSON text, exactly what prettyJson(parseJson(text)) writes, but written as the text is read,
/// without building a tree: several times faster, and it holds nothing but the text and the result. None when the
/// text is not JSON by parseJson's rules, when it is the JSON null (as tryDecodeJson reads it), or when the pretty
/// form would take more than `maxBytes`.
std::optional<std::string> prettyJsonText(std::string_view text,
                                          std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

} // namespace velmora
