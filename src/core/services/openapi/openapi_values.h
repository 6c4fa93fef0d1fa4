// Values taken from a description for a request: a value's text, and a part of the document copied only when it
// fits in a body. Used by the OpenAPI import only.
#pragma once

#include "core/utilities/document_tree.h"
#include "core/utilities/json.h"

#include <optional>
#include <string>

namespace velmora::openapivalues {

/// A value's text form, or none when it is absent or null.
std::optional<std::string> textOf(DocumentNode value);
/// A value of the document copied for a body, or none (and `cut`) when it is larger than `limit` bytes of JSON.
std::optional<Json> boundedCopy(DocumentNode value, std::size_t limit, bool& cut);

} // namespace velmora::openapivalues
