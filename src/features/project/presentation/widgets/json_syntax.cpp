// The JSON syntax runs that colour a text, wherever JSON is shown: bodies, responses, differences.
#include "features/project/presentation/widgets/json_syntax.h"

#include "theme/app_theme.h"

namespace velmora {

// Splits JSON into coloured runs in one pass from left to right, without parsing it. Each turn of
// the loop picks a branch by one character and moves on by at least one, so broken JSON is still
// covered to its end. jsonRunColor then gives a run's kind its colour in the shown theme.
std::vector<JsonRun> buildJsonSyntaxSpans(const QString& text, QChar following)
{
    std::vector<JsonRun> runs;
    const auto size = static_cast<std::size_t>(text.size());
    const auto at = [&](std::size_t i) { return text[static_cast<qsizetype>(i)]; };
    std::size_t i = 0;
    while (i < size) {
        const QChar c = at(i);
        if (c == u'"') {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string. A backslash at the very end can carry `end` past the text, which the min
            // below pulls back.
            std::size_t end = i + 1;
            while (end < size && at(end) != u'"') end += at(end) == u'\\' ? 2 : 1;
            end = std::min(end + 1, size); // past the closing quote, or the end of the text without one
            std::size_t next = end;
            while (next < size && at(next).isSpace()) ++next;
            // The white space only decides the kind and stays out of the run: in {"a" : 1} the key
            // is 1 to 4 and the space becomes a run of its own.
            const bool key = (next < size ? at(next) : following) == u':';
            runs.push_back({key ? JsonRunKind::Key : JsonRunKind::String, i, end - i});
            i = end;
        } else if (QStringView(u"{}[]:,").contains(c)) {
            runs.push_back({JsonRunKind::Punctuation, i, 1});
            ++i;
        } else if (c == u'-' || c.isDigit()) {
            // The scan is loose: 1-2 is one number run.
            std::size_t end = i + 1;
            while (end < size && (at(end).isDigit() || QStringView(u"eE+-.").contains(at(end)))) ++end;
            runs.push_back({JsonRunKind::Number, i, end - i});
            i = end;
        } else {
            // Only the start is compared, so "nullable" gives a literal of 4 and then four single
            // characters.
            std::size_t word = 0;
            for (const QStringView literal : {QStringView(u"true"), QStringView(u"false"), QStringView(u"null")})
                if (QStringView(text).mid(static_cast<qsizetype>(i)).startsWith(literal))
                    word = static_cast<std::size_t>(literal.size());
            runs.push_back({word ? JsonRunKind::Literal : JsonRunKind::Other, i, word ? word : 1});
            i += word ? word : 1;
        }
    }
    return runs;
}

QColor jsonRunColor(JsonRunKind kind)
{
    const SyntaxColors& syntax = AppTheme::shown().syntax;
    switch (kind) {
    case JsonRunKind::Key:
        return syntax.key;
    case JsonRunKind::String:
        return syntax.string;
    case JsonRunKind::Number:
        return syntax.number;
    case JsonRunKind::Literal:
        return syntax.literal;
    case JsonRunKind::Punctuation:
        return syntax.punctuation;
    case JsonRunKind::Other:
        break;
    }
    return AppTheme::shown().scheme.onSurface;
}

} // namespace velmora
