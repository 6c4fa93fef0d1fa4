// A segment is a variable when it starts with ':' and has a name: "/:id" is one, "/a:b" and "/:" are not.
#include "core/utilities/path_variables.h"

#include <algorithm>

namespace velmora {
namespace {

// Where the path starts: after "scheme://host:port", or at the first '/' of a URL without a scheme; and where it
// ends, at the query or the fragment.
std::pair<std::size_t, std::size_t> pathSpan(std::string_view url)
{
    const std::size_t scheme = url.find("://");
    std::size_t start = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    std::size_t end = url.find_first_of("?#");
    if (end == std::string_view::npos) end = url.size();
    if (start == std::string_view::npos || start > end) start = end;
    return {start, end};
}

// Each variable segment as (offset of its ':', length with the ':').
template <typename Each> void forEachSegment(std::string_view url, Each each)
{
    const auto [start, end] = pathSpan(url);
    for (std::size_t at = start; at < end;) {
        const std::size_t next = std::min(url.find('/', at + 1), end);
        if (url[at] == '/' && at + 2 <= next && url[at + 1] == ':' && next - at > 2) each(at + 1, next - at - 1);
        at = next;
    }
}

std::string escaped(std::string_view value)
{
    std::string out;
    for (const char c : value) {
        if (c == ' ')
            out += "%20";
        else if (c == '?')
            out += "%3F";
        else if (c == '#')
            out += "%23";
        else
            out += c;
    }
    return out;
}

} // namespace

std::vector<std::string> pathVariableNames(std::string_view url)
{
    std::vector<std::string> names;
    forEachSegment(url, [&](std::size_t at, std::size_t length) {
        std::string name(url.substr(at + 1, length - 1));
        if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
    });
    return names;
}

OrderedStringMap pathVariablesFor(std::string_view url, const OrderedStringMap& values)
{
    OrderedStringMap table;
    for (const std::string& name : pathVariableNames(url)) {
        const std::string* value = values.find(name);
        table.set(name, value ? *value : std::string());
    }
    return table;
}

FilledPath fillPathVariables(std::string_view url, const OrderedStringMap& values)
{
    FilledPath filled;
    std::size_t copied = 0;
    forEachSegment(url, [&](std::size_t at, std::size_t length) {
        const std::string name(url.substr(at + 1, length - 1));
        const std::string* value = values.find(name);
        filled.url.append(url.substr(copied, at - copied));
        if (value && !value->empty()) {
            filled.url += escaped(*value);
        } else {
            filled.url.append(url.substr(at, length));
            if (std::ranges::find(filled.empty, name) == filled.empty.end()) filled.empty.push_back(name);
        }
        copied = at + length;
    });
    filled.url.append(url.substr(copied));
    return filled;
}

} // namespace velmora
