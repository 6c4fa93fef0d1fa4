// The pure pieces of the response viewer: JSON syntax runs for colouring text, the one-line forms of JSON values
// in the tree, and the plain-language title of a failure.
#pragma once

#include "core/utilities/json.h"

#include <QColor>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class JsonRunKind { Key, String, Number, Literal, Punctuation, Other };

struct JsonRun
{
    JsonRunKind kind;
    std::size_t begin; // in UTF-16 units of the text
    std::size_t length;

    friend bool operator==(const JsonRun&, const JsonRun&) = default;
};

/// Runs that cover the text exactly, in order: strings (keys when a ":" follows past white space), numbers, the
/// words true/false/null, punctuation, and every other character on its own. `following` is the first character
/// after the text that is not white space, for a piece of a longer text (a string at the piece's end is a key when
/// it is ":").
std::vector<JsonRun> buildJsonSyntaxSpans(const QString& text, QChar following = QChar());

/// The colour of a run's kind.
QColor jsonRunColor(JsonRunKind kind);

/// "{3}" for an object of three members, "[2]" for an array of two items, else the scalar's text.
std::string jsonSummary(const Json& value);
/// "null", a string between double quotes (not escaped), or the value's ordinary text form.
std::string jsonScalar(const Json& value);
/// The colour of a scalar in the tree; `secondary` is the theme's colour for null.
QColor jsonScalarColor(const Json& value, const QColor& secondary = QColor(0x38BDF8));

/// A short message for a failure's text: "The request timed out.", "Could not connect to the server.", …
std::string friendlyErrorMessage(std::string_view error);

} // namespace velmora
