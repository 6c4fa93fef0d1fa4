// The pure pieces of the response viewer: the one-line forms of JSON values in the tree, and the plain-language
// title of a failure.
#pragma once

#include "core/utilities/json.h"

#include <QColor>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// "null", a string between double quotes (not escaped), or the value's ordinary text form.
std::string jsonScalar(const Json& value);
/// The colour of a scalar in the tree; `secondary` is the colour for null, the theme's when not given.
QColor jsonScalarColor(const Json& value, const QColor& secondary);
QColor jsonScalarColor(const Json& value);

/// A short message for a failure's text: "The request timed out.", "Could not connect to the server.", …
std::string friendlyErrorMessage(std::string_view error);

} // namespace velmora
