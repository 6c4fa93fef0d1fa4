// Colouring and summarising response bodies.
#include "features/project/presentation/response/response_text.h"

#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace velmora {

std::vector<JsonRun> buildJsonSyntaxSpans(const QString& text, QChar following)
{
    std::vector<JsonRun> runs;
    const auto size = static_cast<std::size_t>(text.size());
    const auto at = [&](std::size_t i) { return text[static_cast<qsizetype>(i)]; };
    std::size_t i = 0;
    while (i < size) {
        const QChar c = at(i);
        if (c == u'"') {
            std::size_t end = i + 1;
            while (end < size && at(end) != u'"') end += at(end) == u'\\' ? 2 : 1;
            end = std::min(end + 1, size); // past the closing quote, or the end of the text without one
            std::size_t next = end;
            while (next < size && at(next).isSpace()) ++next;
            const bool key = (next < size ? at(next) : following) == u':';
            runs.push_back({key ? JsonRunKind::Key : JsonRunKind::String, i, end - i});
            i = end;
        } else if (QStringView(u"{}[]:,").contains(c)) {
            runs.push_back({JsonRunKind::Punctuation, i, 1});
            ++i;
        } else if (c == u'-' || c.isDigit()) {
            std::size_t end = i + 1;
            while (end < size && (at(end).isDigit() || QStringView(u"eE+-.").contains(at(end)))) ++end;
            runs.push_back({JsonRunKind::Number, i, end - i});
            i = end;
        } else {
            std::size_t word = 0;
            for (const QStringView literal : {QStringView(u"true"), QStringView(u"false"), QStringView(u"null")})
                if (QStringView(text).mid(static_cast<qsizetype>(i)).startsWith(literal)) word = static_cast<std::size_t>(literal.size());
            runs.push_back({word ? JsonRunKind::Literal : JsonRunKind::Other, i, word ? word : 1});
            i += word ? word : 1;
        }
    }
    return runs;
}

QColor jsonRunColor(JsonRunKind kind)
{
    switch (kind) {
    case JsonRunKind::Key: return QColor(0xFDE68A);
    case JsonRunKind::String: return QColor(0x86EFAC);
    case JsonRunKind::Number: return QColor(0x7DD3FC);
    case JsonRunKind::Literal: return QColor(0xF9A8D4);
    case JsonRunKind::Punctuation: return QColor(0xCBD5E1);
    case JsonRunKind::Other: break;
    }
    return QColor(Qt::white);
}

std::string jsonScalar(const Json& value)
{
    if (value.is_null()) return "null";
    if (value.is_string()) return "\"" + value.get_ref<const std::string&>() + "\"";
    if (value.is_number_float()) return formatReal(value.get<double>());
    return compactJson(value);
}

std::string jsonSummary(const Json& value)
{
    if (value.is_object()) return "{" + std::to_string(value.size()) + "}";
    if (value.is_array()) return "[" + std::to_string(value.size()) + "]";
    return jsonScalar(value);
}

QColor jsonScalarColor(const Json& value, const QColor& secondary)
{
    if (value.is_null()) return secondary;
    if (value.is_string()) return QColor(0x86EFAC);
    if (value.is_number()) return QColor(0x7DD3FC);
    if (value.is_boolean()) return QColor(0xF9A8D4);
    return QColor(Qt::white);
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
    const std::string text = lowerCase(error);
    for (const auto& [contains, message] : kRules)
        if (text.find(contains) != std::string::npos) return std::string(message);
    return "The request failed.";
}

} // namespace velmora
