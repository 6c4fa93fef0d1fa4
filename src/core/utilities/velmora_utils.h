// Small pure functions that several parts of the program rely on for identical behaviour: file-name slugs,
// the program's JSON text forms, lenient JSON decoding, placeholder filling and byte counts.
#pragma once

#include "core/utilities/json.h"
#include "core/utilities/ordered_string_map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

/// Full Unicode lower-casing of UTF-8 text.
std::string lowerCase(std::string_view text);

/// Lower-case slug of a display name for file names and identifiers; never empty ("untitled").
std::string slugify(std::string_view text);

/// Reads JSON that comes from outside the program into a tree. Linear in the size of the text, objects keep the
/// first position and the last value of a repeated key, nesting is limited to kMaxJsonDepth. Throws FormatError
/// with "line L, column C: …" on malformed text, invalid UTF-8, a NUL byte or too deep nesting.
Json parseJson(std::string_view text);

/// The decoded value, or nothing when the text is not JSON or is the JSON null.
std::optional<Json> tryDecodeJson(std::string_view text);

/// The text laid out in the pretty form when it is JSON, its numbers and keys as written; otherwise unchanged.
std::string normalizeJson(std::string_view text);

/// The pretty form: two-space indentation, one member per line, shortest round-trip reals with ".0" on whole ones.
std::string prettyJson(const Json& value);

/// The compact form: the pretty form without any white space between tokens.
std::string compactJson(const Json& value);

/// True when both values have the same compact text (member order counts).
bool jsonStringEquals(const Json& a, const Json& b);

/// A real number as the JSON forms write it: 2.5, 1.0, 1000000000000000.0, 1e+21, 1e-7.
std::string formatReal(double value);

/// The text a placeholder of this name becomes: strings as they are, other values as compact JSON; nothing for a
/// name not defined, or null.
std::optional<std::string> variableText(const Json& variables, std::string_view name);

/// Fills {{name}} placeholders from a variables object; unknown names and null values leave the placeholder.
std::string resolveVariables(std::string_view text, const Json& variables);
/// The text without the spaces, tabs and line breaks around it.
std::string trimmedText(std::string_view text);

/// Resolves keys and values; a key that resolves to an earlier key's text replaces that entry's value.
OrderedStringMap resolveStringMap(const OrderedStringMap& map, const Json& variables);
/// The names of the placeholders in `text` that `variables` does not define, each once, in order of appearance,
/// appended to `names` (which may already hold some).
void collectUndefinedVariables(std::string_view text, const Json& variables, std::vector<std::string>& names);
/// Where each placeholder of `text` that `variables` does not define lies: start and end offsets.
std::vector<std::pair<std::size_t, std::size_t>> undefinedPlaceholderSpans(std::string_view text,
                                                                           const Json& variables);

/// Bytes of the text in UTF-8.
std::int64_t estimateSizeBytes(std::string_view text);

/// Identifier derived from a stored object that has none: same text, same identifier, on every platform.
std::string stableIdentifier(const Json& object);

/// The last non-empty component of a folder path ("/work/shop/" gives "shop").
std::string projectNameOf(const std::string& path);

/// The local time as a timestamp text: 2024-05-01T14:03:07.123, with three more digits when microseconds are set.
std::string localTimestamp();

/// The text with malformed UTF-8 sequences replaced by U+FFFD.
std::string toValidUtf8(std::string_view bytes);

} // namespace velmora
