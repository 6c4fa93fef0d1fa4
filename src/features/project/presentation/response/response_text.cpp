// The one-line forms of JSON values in the response tree, and the plain-language title of a failure.
#include "features/project/presentation/response/response_text.h"

#include "theme/app_theme.h"

#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace velmora {

// Gives a JSON value its one-line text and its colour, and boils an error text down to a fixed
// sentence. The value functions test the type step by step, and what no test catches falls to a
// general form. The error title comes from an ordered table of text fragments.
std::string jsonScalar(const Json& value)
{
    if (value.is_null()) return "null";
    if (value.is_string()) return "\"" + value.get_ref<const std::string&>() + "\"";
    if (value.is_number_float()) return formatReal(value.get<double>());
    return compactJson(value);
}

QColor jsonScalarColor(const Json& value, const QColor& secondary)
{
    const VelmoraTheme& theme = AppTheme::shown();
    if (value.is_null()) return secondary;
    if (value.is_string()) return theme.syntax.string;
    if (value.is_number()) return theme.syntax.number;
    if (value.is_boolean()) return theme.syntax.literal;
    // Reached by arrays and objects, which have no colour of their own here.
    return theme.scheme.onSurface;
}

QColor jsonScalarColor(const Json& value)
{
    return jsonScalarColor(value, AppTheme::shown().scheme.secondary);
}

std::string friendlyErrorMessage(std::string_view error)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kRules{{
        {"undefined variable", "The URL uses a variable that is not defined."},
        {"timed out", "The request timed out."},
        {"socket", "Could not connect to the server."},
        {"connection refused", "Could not connect to the server."},
        {"certificate", "SSL certificate validation failed."},
        {"ssl", "SSL certificate validation failed."},
        {"404", "The requested resource was not found."},
        {"500", "The server returned an internal error."},
    }};
    // The fragments in the table are lower case, so the text is lowered to match whatever its
    // case.
    const std::string text = lowerCase(error);
    // The first rule that fits wins, so order matters: "SSL handshake timed out" gives the timeout
    // message and not the certificate one.
    for (const auto& [contains, message] : kRules)
        if (text.find(contains) != std::string::npos) return std::string(message);
    return "The request failed.";
}

} // namespace velmora
