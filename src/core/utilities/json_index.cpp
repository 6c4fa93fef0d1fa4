// The text is checked by the library's reader first (with the depth limit and without keeping anything), then
// read once more, knowing it is valid, to note where each value starts.
#include "core/utilities/json_index.h"

#include "core/utilities/utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

// Counts the values so that the index is allocated once, and keeps to the depth limit of every outside text.
class ValueCounter
{
public:
    bool null()
    {
        ++values;
        return true;
    }
    bool boolean(bool) { return null(); }
    bool number_integer(Json::number_integer_t) { return null(); }
    bool number_unsigned(Json::number_unsigned_t) { return null(); }
    bool number_float(Json::number_float_t, const std::string&) { return null(); }
    bool string(std::string&) { return null(); }
    bool binary(Json::binary_t&) { return false; }
    bool key(std::string&) { return true; }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool end_object()
    {
        --depth;
        return true;
    }
    bool end_array() { return end_object(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::size_t values = 0;

private:
    bool open()
    {
        ++values;
        return ++depth <= kMaxJsonDepth;
    }

    int depth = 0;
};

JsonIndex::Kind kindOf(char first)
{
    switch (first) {
    case '{':
        return JsonIndex::Kind::Object;
    case '[':
        return JsonIndex::Kind::Array;
    case '"':
        return JsonIndex::Kind::String;
    case 't':
    case 'f':
        return JsonIndex::Kind::Boolean;
    case 'n':
        return JsonIndex::Kind::Null;
    default:
        return JsonIndex::Kind::Number;
    }
}

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// True when an odd number of backslashes, after the opening quote at `begin`, stands right before `at`.
bool isEscaped(std::string_view text, std::size_t begin, std::size_t at)
{
    std::size_t backslashes = 0;
    while (at - backslashes > begin + 1 && text[at - backslashes - 1] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

// The offset just after the closing quote of the string starting at `begin`, or `limit` when it ends later.
std::size_t stringEnd(std::string_view text, std::size_t begin, std::size_t limit)
{
    std::size_t i = begin + 1;
    while (i < limit) {
        const char* quote = static_cast<const char*>(std::memchr(text.data() + i, '"', limit - i));
        if (!quote) return limit;
        const auto at = static_cast<std::size_t>(quote - text.data());
        if (!isEscaped(text, begin, at)) return at + 1;
        i = at + 1;
    }
    return limit;
}

// The token cut to at most `maxBytes` of content, ending after a whole character and a whole escape.
std::string_view cutStringToken(std::string_view token, std::size_t maxBytes)
{
    if (maxBytes >= token.size() - std::min<std::size_t>(token.size(), 2)) return token;
    std::size_t end = 1;
    while (end < token.size() && end - 1 < maxBytes) {
        const char c = token[end];
        if (c == '"') break;
        std::size_t step = 1;
        if (c == '\\')
            step = end + 1 < token.size() && token[end + 1] == 'u' ? 6 : 2;
        else
            step = std::max<std::size_t>(1, utf8::sequenceLength(token.substr(end)));
        if (end + step > token.size() || end - 1 + step > maxBytes) break;
        end += step;
    }
    return token.substr(0, end);
}

} // namespace

std::string decodeJsonStringToken(std::string_view token)
{
    if (token.size() < 2 || token.front() != '"') return {};
    const bool closed = token.size() >= 2 && token.back() == '"' && !isEscaped(token, 0, token.size() - 1);
    std::string_view content = token.substr(1, token.size() - (closed ? 2 : 1));
    if (content.find('\\') == std::string_view::npos) return std::string(content);
    // A high surrogate's escape without its partner, left at the cut, is dropped rather than refused.
    std::string quoted;
    quoted.reserve(content.size() + 2);
    quoted += '"';
    quoted += content;
    quoted += '"';
    try {
        return Json::parse(quoted).get<std::string>();
    } catch (const Json::exception&) {
        if (content.size() >= 6 && content.substr(content.size() - 6, 2) == "\\u")
            return decodeJsonStringToken(std::string("\"") + std::string(content.substr(0, content.size() - 6)) + '"');
        return std::string(content);
    }
}

std::optional<JsonIndex> JsonIndex::build(SharedText text)
{
    const std::string_view view = text.view();
    // The library's reader takes a NUL byte for the end of the input.
    if (view.empty() || std::memchr(view.data(), '\0', view.size())) return std::nullopt;
    ValueCounter counter;
    if (!Json::sax_parse(view.begin(), view.end(), &counter)) return std::nullopt;
    JsonIndex index(std::move(text));
    index.scan(counter.values);
    if (index.kind(kRoot) == Kind::Null) return std::nullopt;
    return index;
}

std::shared_ptr<const JsonIndex> JsonIndex::buildShared(SharedText text) noexcept
{
    try {
        if (std::optional<JsonIndex> index = build(std::move(text)))
            return std::make_shared<const JsonIndex>(std::move(*index));
    } catch (const std::exception&) {
    }
    return nullptr;
}

void JsonIndex::scan(std::size_t expectedValues)
{
    const std::string_view text = m_text.view();
    m_nodes.reserve(expectedValues);
    std::size_t p = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::vector<std::uint32_t> open;
    const auto skipSpace = [&] {
        while (p < text.size() && isSpace(text[p])) ++p;
    };
    // From a member's opening quote to its value.
    const auto skipKey = [&] {
        p = stringEnd(text, p, text.size());
        skipSpace();
        ++p; // ':'
        skipSpace();
    };
    skipSpace();
    while (true) {
        const auto node = static_cast<std::uint32_t>(m_nodes.size());
        const std::uint32_t parent = open.empty() ? kNone : open.back();
        if (parent != kNone) ++m_nodes[parent].count;
        const char c = text[p];
        m_nodes.push_back(
            Node{static_cast<std::uint32_t>(p), node + 1, parent, static_cast<std::uint32_t>(kindOf(c)) << kKindShift});
        if (c == '{' || c == '[') {
            ++p;
            skipSpace();
            if (text[p] == '}' || text[p] == ']') {
                ++p;
            } else {
                open.push_back(node);
                if (c == '{') skipKey();
                continue;
            }
        } else {
            p = scalarEnd(p, text.size());
        }
        // After a value: separators and the closing brackets of the containers it ends.
        while (true) {
            skipSpace();
            if (open.empty()) return;
            if (text[p] == ',') {
                ++p;
                skipSpace();
                if (kind(open.back()) == Kind::Object) skipKey();
                break;
            }
            ++p; // '}' or ']'
            m_nodes[open.back()].after = static_cast<std::uint32_t>(m_nodes.size());
            open.pop_back();
        }
    }
}

std::size_t JsonIndex::scalarEnd(std::size_t begin, std::size_t limit) const
{
    const std::string_view text = m_text.view();
    if (text[begin] == '"') return stringEnd(text, begin, limit);
    std::size_t end = begin;
    while (end < limit && !isSpace(text[end]) && text[end] != ',' && text[end] != ']' && text[end] != '}') ++end;
    return end;
}

std::vector<std::uint32_t> JsonIndex::children(std::uint32_t node) const
{
    std::vector<std::uint32_t> list;
    list.reserve(childCount(node));
    for (std::uint32_t child = node + 1; list.size() < childCount(node); child = m_nodes[child].after)
        list.push_back(child);
    return list;
}

std::string_view JsonIndex::valueText(std::uint32_t node) const
{
    const std::string_view text = m_text.view();
    const std::size_t begin = m_nodes[node].begin;
    if (!isContainer(node)) return text.substr(begin, scalarEnd(begin, text.size()) - begin);
    // After the last descendant come only white space and closing brackets: one for each level it is deeper.
    // The last descendant is a scalar or an empty container.
    const std::uint32_t last = m_nodes[node].after - 1;
    std::size_t end = begin + 1;
    std::size_t levels = 1;
    if (last != node) {
        end = m_nodes[last].begin + valueText(last).size();
        for (std::uint32_t up = m_nodes[last].parent; up != node; up = m_nodes[up].parent) ++levels;
    }
    while (levels > 0) {
        while (isSpace(text[end])) ++end;
        ++end;
        --levels;
    }
    return text.substr(begin, end - begin);
}

std::string JsonIndex::memberName(std::uint32_t node, std::size_t maxBytes) const
{
    const std::uint32_t parent = m_nodes[node].parent;
    if (parent == kNone || kind(parent) != Kind::Object) return {};
    const auto [open, close] = nameQuotes(node);
    return decodeJsonStringToken(cutStringToken(m_text.view().substr(open, close + 1 - open), maxBytes));
}

std::pair<std::size_t, std::size_t> JsonIndex::nameQuotes(std::uint32_t node) const
{
    // Back from the value over ":" to the name's closing quote, then to the first quote not escaped.
    const std::string_view text = m_text.view();
    std::size_t p = m_nodes[node].begin;
    do --p;
    while (text[p] != ':');
    do --p;
    while (text[p] != '"');
    const std::size_t close = p;
    do --p;
    while (text[p] != '"' || isEscaped(text, 0, p));
    return {p, close};
}

std::uint32_t JsonIndex::nodeAt(std::size_t offset) const
{
    // The last value that starts at or before the byte; values start in document order.
    const auto after = std::upper_bound(m_nodes.begin(), m_nodes.end(), offset,
                                        [](std::size_t at, const Node& node) { return at < node.begin; });
    if (after == m_nodes.begin()) return kRoot;
    const auto found = static_cast<std::uint32_t>(after - m_nodes.begin() - 1);
    if (!isContainer(found) && offset < m_nodes[found].begin + valueText(found).size()) return found;
    // Between values: in the name of the next member, or in the punctuation of a container.
    const std::uint32_t next = found + 1;
    if (next < size() && kind(m_nodes[next].parent) == Kind::Object && offset >= nameQuotes(next).first) return next;
    return isContainer(found) ? found : m_nodes[found].parent;
}

Json JsonIndex::scalar(std::uint32_t node, std::size_t maxBytes) const
{
    switch (kind(node)) {
    case Kind::Object:
        return Json::object();
    case Kind::Array:
        return Json::array();
    case Kind::Null:
        return nullptr;
    case Kind::Boolean:
        return m_text.view()[m_nodes[node].begin] == 't';
    case Kind::String: {
        // Only as much of a long string is read as will be shown.
        const std::string_view text = m_text.view();
        const std::size_t begin = m_nodes[node].begin;
        const std::size_t limit =
            maxBytes == std::string::npos ? text.size() : std::min(text.size(), begin + maxBytes + 8);
        const std::size_t end = stringEnd(text, begin, limit);
        return decodeJsonStringToken(cutStringToken(text.substr(begin, end - begin), maxBytes));
    }
    case Kind::Number:
        break;
    }
    return Json::parse(valueText(node));
}

} // namespace velmora
