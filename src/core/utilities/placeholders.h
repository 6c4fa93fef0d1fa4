// The one grammar of `{{name}}` placeholders, for every reader of them: sending, the query encoder, the marks in
// the editor and the snippets. "{{", optional white space, a name of ASCII letters, digits and "_-.$", optional
// white space, "}}". The same reading serves UTF-8 bytes and UTF-16 units, since every character of the grammar
// is ASCII.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

/// Where one placeholder lies, in units of the text read (bytes or UTF-16 units): braces included, and its name.
struct PlaceholderSpan
{
    std::size_t begin = 0;
    std::size_t end = 0; // one past the closing braces
    std::size_t nameBegin = 0;
    std::size_t nameEnd = 0;
    friend bool operator==(const PlaceholderSpan&, const PlaceholderSpan&) = default;
};

namespace placeholders {

template <typename Char> bool isSpace(Char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

template <typename Char> bool isNameCharacter(Char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '$';
}

} // namespace placeholders

/// The placeholder whose first brace is at `at`, if one is.
template <typename Char> std::optional<PlaceholderSpan> placeholderAt(std::basic_string_view<Char> text, std::size_t at)
{
    if (at + 1 >= text.size() || text[at] != '{' || text[at + 1] != '{') return std::nullopt;
    std::size_t i = at + 2;
    while (i < text.size() && placeholders::isSpace(text[i])) ++i;
    const std::size_t nameBegin = i;
    while (i < text.size() && placeholders::isNameCharacter(text[i])) ++i;
    if (i == nameBegin) return std::nullopt;
    const std::size_t nameEnd = i;
    while (i < text.size() && placeholders::isSpace(text[i])) ++i;
    if (i + 1 >= text.size() || text[i] != '}' || text[i + 1] != '}') return std::nullopt;
    return PlaceholderSpan{at, i + 2, nameBegin, nameEnd};
}

/// Every placeholder of the text, in order; none overlaps another.
template <typename Char> std::vector<PlaceholderSpan> placeholdersIn(std::basic_string_view<Char> text)
{
    static constexpr Char kOpen[] = {'{', '{'};
    const std::basic_string_view<Char> open(kOpen, 2);
    std::vector<PlaceholderSpan> spans;
    for (std::size_t i = text.find(open); i != std::basic_string_view<Char>::npos;) {
        const std::optional<PlaceholderSpan> span = placeholderAt(text, i);
        if (span) spans.push_back(*span);
        i = text.find(open, span ? span->end : i + 1);
    }
    return spans;
}

/// Where the name of a placeholder left open at the end of the text begins ("… {{ bas" gives the place of "bas",
/// and "… {{" the end), or none when the text does not end inside an open placeholder.
template <typename Char> std::optional<std::size_t> openPlaceholderName(std::basic_string_view<Char> text)
{
    std::size_t nameBegin = text.size();
    while (nameBegin > 0 && placeholders::isNameCharacter(text[nameBegin - 1])) --nameBegin;
    std::size_t open = nameBegin;
    while (open > 0 && placeholders::isSpace(text[open - 1])) --open;
    if (open < 2 || text[open - 1] != '{' || text[open - 2] != '{') return std::nullopt;
    return nameBegin;
}

} // namespace velmora
