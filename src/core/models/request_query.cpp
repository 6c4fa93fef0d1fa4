// The URL text and the query parameters as one: splitting, encoding and joining them again.
#include "core/models/request_query.h"

#include "core/utilities/path_variables.h"
#include "core/utilities/placeholders.h"

#include <unordered_set>

namespace velmora::query {
namespace {

/// The end of the placeholder that starts at `at`, or `at` itself when none starts there.
std::size_t placeholderEnd(std::string_view text, std::size_t at)
{
    const std::optional<PlaceholderSpan> span = placeholderAt(text, at);
    return span ? span->end : at;
}

/// Copies the `{{…}}` that starts at `i` as it is, moving `i` past it; false when none starts there.
bool copiedPlaceholder(std::string_view text, std::size_t& i, std::string& out)
{
    const std::size_t end = placeholderEnd(text, i);
    if (end == i) return false;
    out.append(text.substr(i, end - i));
    i = end;
    return true;
}

/// The first of `chars` outside placeholders, from `from` on.
std::size_t findOutside(std::string_view text, std::string_view chars, std::size_t from = 0)
{
    // Searching "{{a?b}}?c" for "?" gives 7, not 3, because the whole placeholder is stepped over.
    // A `from` at or past the end gives npos.
    for (std::size_t i = from; i < text.size();) {
        if (const std::size_t end = placeholderEnd(text, i); end != i) {
            i = end;
            continue;
        }
        if (chars.find(text[i]) != std::string_view::npos) return i;
        ++i;
    }
    return std::string_view::npos;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The views point into the text given to split, which must outlive them unchanged. hasQuery tells
// "h?" from "h", as `query` is empty for both.
struct SplitUrl
{
    std::string_view base;     // up to the "?", or all of it
    std::string_view query;    // between the "?" and a "#"
    std::string_view fragment; // from the "#" on
    bool hasQuery = false;
};

SplitUrl split(std::string_view url)
{
    const std::size_t mark = findOutside(url, "?#");
    if (mark == std::string_view::npos) return {url, {}, {}, false};
    // A "#" that comes first ends the search: in "h#f?x" the "?" belongs to the fragment.
    if (url[mark] == '#') return {url.substr(0, mark), {}, url.substr(mark), false};
    const std::size_t hash = findOutside(url, "#", mark + 1);
    const std::size_t queryEnd = hash == std::string_view::npos ? url.size() : hash;
    // For "h?a=1#f", mark is 1 and hash is 5, giving base "h", query "a=1" and fragment "#f".
    // Without a "#", queryEnd is the text's size and the fragment is an empty view.
    return {url.substr(0, mark), url.substr(mark + 1, queryEnd - mark - 1), url.substr(queryEnd), true};
}

/// The segments between "&"s; each a name and, after its first "=", a value.
std::vector<std::string_view> segments(std::string_view query)
{
    // There is at least one segment, even for an empty query, so callers test for that first.
    // "a&&b" gives three, the middle one empty.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t amp = findOutside(query, "&", start);
        parts.push_back(query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start));
        if (amp == std::string_view::npos) return parts;
        start = amp + 1;
    }
}

/// The entries, when a map can hold them and they mean what the text says: each segment has a "=", each escape is
/// whole, each name comes once.
std::optional<std::vector<Entry>> strictEntries(std::string_view query)
{
    std::vector<Entry> entries;
    std::unordered_set<std::string> names;
    if (query.empty()) return entries;
    for (const std::string_view segment : segments(query)) {
        const std::size_t equals = findOutside(segment, "=");
        if (equals == std::string_view::npos) return std::nullopt;
        auto key = decode(segment.substr(0, equals));
        auto value = decode(segment.substr(equals + 1));
        // Names are compared after decoding, so "a=1&%61=2" is refused as a repeat of "a". insert
        // copies the key, which leaves it intact for the move below.
        if (!key || !value || !names.insert(*key).second) return std::nullopt;
        entries.push_back({std::move(*key), std::move(*value)});
    }
    return entries;
}

std::string joined(const std::vector<Entry>& entries)
{
    std::string text;
    for (const Entry& entry : entries) {
        // Every entry writes at least its "=", so empty text reliably means that this is the first
        // one.
        if (!text.empty()) text += '&';
        text += encode(entry.key, true) + "=" + encode(entry.value, false);
    }
    return text;
}

} // namespace

std::string encode(std::string_view text, bool isKey)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (copiedPlaceholder(text, i, out)) continue;
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not taken for control
        // characters by the `< 0x20` test and index kHex correctly.
        const auto byte = static_cast<unsigned char>(text[i++]);
        // "=" needs escaping only in a name, because readers split a segment at its first "=": the
        // name "a=b" becomes "a%3Db", while the same value stays as it is.
        const bool escaped = byte < 0x20 || byte == 0x7f || byte == '%' || byte == '&' || byte == '#' || byte == '+' ||
                             byte == ' ' || (isKey && byte == '=');
        if (!escaped) {
            out += static_cast<char>(byte);
            continue;
        }
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

std::optional<std::string> decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (copiedPlaceholder(text, i, out)) continue;
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 refuses it.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // "%2B" gives 2 * 16 + 11 = 43, a "+" that is not turned into a space, since only a
            // literal "+" reaches the line below.
            out += static_cast<char>(high * 16 + low);
            i += 3;
            continue;
        }
        out += c == '+' ? ' ' : c;
        ++i;
    }
    return out;
}

std::vector<Entry> entriesOf(const VelmoraRequest& request)
{
    std::vector<Entry> entries;
    const SplitUrl url = split(request.url);
    if (url.hasQuery && !url.query.empty()) {
        for (const std::string_view segment : segments(url.query)) {
            const std::size_t equals = findOutside(segment, "=");
            const std::string_view key = segment.substr(0, equals);
            const std::string_view value =
                equals == std::string_view::npos ? std::string_view() : segment.substr(equals + 1);
            // Text that is not a whole escape is shown as written.
            entries.push_back({decode(key).value_or(std::string(key)), decode(value).value_or(std::string(value))});
        }
    }
    for (const auto& [key, value] : request.query) entries.push_back({key, value});
    return entries;
}

std::string urlText(const VelmoraRequest& request)
{
    if (request.query.empty()) return request.url;
    std::vector<Entry> entries;
    for (const auto& [key, value] : request.query) entries.push_back({key, value});
    const SplitUrl url = split(request.url);
    // The entries go before a fragment, where sending puts them too.
    std::string text = request.url.substr(0, request.url.size() - url.fragment.size());
    const char joint = !url.hasQuery ? '?' : (text.ends_with('?') || text.ends_with('&')) ? '\0' : '&';
    if (joint) text += joint;
    return text + joined(entries) + std::string(url.fragment);
}

void setUrlText(VelmoraRequest& request, std::string_view text)
{
    const SplitUrl url = split(text);
    const std::optional<std::vector<Entry>> entries =
        url.hasQuery && url.fragment.empty() ? strictEntries(url.query) : std::nullopt;
    request.query = {};
    // The Path table follows the URL's ":name" segments, each keeping the value it had.
    request.pathVariables = pathVariablesFor(text, request.pathVariables);
    if (!entries) {
        request.url = std::string(text);
        return;
    }
    request.url = std::string(url.base);
    for (const Entry& entry : *entries) request.query.set(entry.key, entry.value);
}

void setEntries(VelmoraRequest& request, const std::vector<Entry>& entries)
{
    // These views point into request.url, so each branch builds its new text before assigning it,
    // and they must not be read afterwards.
    const SplitUrl url = split(request.url);
    std::unordered_set<std::string> names;
    bool unique = true;
    // Repeated names cannot share a map, where the later value would replace the earlier one.
    for (const Entry& entry : entries) unique = unique && names.insert(entry.key).second;
    request.query = {};
    if (unique && url.fragment.empty()) {
        request.url = std::string(url.base);
        for (const Entry& entry : entries) request.query.set(entry.key, entry.value);
        return;
    }
    // The query goes back in front of the fragment: a=1 and a=2 on "h#f" give "h?a=1&a=2#f". With
    // no entries the "?" is dropped as well.
    request.url = std::string(url.base) + (entries.empty() ? "" : "?" + joined(entries)) + std::string(url.fragment);
}

} // namespace velmora::query
