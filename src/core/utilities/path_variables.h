// The URL's ":name" path segments: a value each, from the request's "Path" table, put in on send.
#pragma once

#include "core/utilities/ordered_string_map.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// The names of the path's ":name" segments, in order, each once. The host and port, the query and the fragment
/// hold none: "http://h:8080/users/:id?x=:y" names "id" alone.
std::vector<std::string> pathVariableNames(std::string_view url);

/// The table for that URL: a row for each of its names, keeping the value `values` had for it.
OrderedStringMap pathVariablesFor(std::string_view url, const OrderedStringMap& values);

struct FilledPath
{
    std::string url;
    std::vector<std::string> empty; // the names without a value: such a URL must not go out
};

/// Each ":name" segment replaced by its value as written, only what would end the segment's place in the URL
/// (a space, "?", "#") escaped.
FilledPath fillPathVariables(std::string_view url, const OrderedStringMap& values);

} // namespace velmora
