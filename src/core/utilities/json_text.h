// Writing JSON text piece by piece, and the pretty form of outside JSON text written straight from the text.
#pragma once

#include "core/utilities/byte_buffer.h"
#include "core/utilities/json.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// Room for any real number's text.
constexpr std::size_t kRealTextCapacity = 32;

/// A real number as the JSON forms write it (see formatReal), written into `buffer`; returns the text there.
std::string_view writeReal(double value, char (&buffer)[kRealTextCapacity]);

/// The same, appended without a temporary text.
void appendReal(std::string& out, double value);

/// The text in double quotes with the pretty form's escapes; malformed UTF-8 becomes U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

/// The same without the quotes, for writing a long text in pieces (cut each piece after a whole character).
void appendJsonStringContent(std::string& out, std::string_view text);

/// The pretty form of the value, as if it stood `level` levels deep (its inner lines indented accordingly).
void appendPrettyJson(std::string& out, const Json& value, int level);

/// The pretty form of JSON text, exactly what prettyJson(parseJson(text)) writes, but written as the text is read,
/// without building a tree: several times faster, and it holds nothing but the text and the result. None when the
/// text is not JSON by parseJson's rules, when it is the JSON null (as tryDecodeJson reads it), or when the pretty
/// form would take more than `maxBytes`.
std::optional<std::string> prettyJsonText(std::string_view text,
                                          std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

/// The pretty form's layout of JSON text with its numbers exactly as written (1.10, 12345678901234567890123, -0)
/// and repeated keys kept where they stand: what formatting a body does, so that no value changes on the way.
/// None when the text is not JSON or is the JSON null.
std::optional<std::string> layoutJsonText(std::string_view text);

/// The same pretty form in a buffer for texts of any size, with the offset of each of its lines (32-bit values,
/// the first one 0) when the text was written straight from the input; an empty index when it came from the tree.
struct PrettyText
{
    ByteBuffer text;
    ByteBuffer lineStarts;
};
std::optional<PrettyText> writePrettyText(std::string_view text, std::size_t maxBytes);

} // namespace velmora
