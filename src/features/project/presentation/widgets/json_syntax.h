// Colouring JSON text: the runs of its syntax and the colour of each kind.
#pragma once

#include <QColor>
#include <QString>

#include <cstddef>
#include <vector>

namespace velmora {

enum class JsonRunKind
{
    Key,
    String,
    Number,
    Literal,
    Punctuation,
    Other
};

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

} // namespace velmora
