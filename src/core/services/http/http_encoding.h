// How a prepared request becomes bytes on the wire: query strings, URL clean-up, header merging and checks,
// JSON payloads under their content type.
#pragma once

#include "core/utilities/json.h"
#include "core/utilities/ordered_string_map.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// A URL query component: unreserved characters as they are, space as "+", everything else percent-encoded.
std::string encodeQueryComponent(std::string_view text);

/// Appends "key=value" pairs after "?", or after "&" when the URL already has a "?".
std::string appendQuery(const std::string& url, const OrderedStringMap& query);

/// Percent-encodes the characters that may not appear in a URI (spaces, quotes, braces, non-ASCII …), leaving
/// reserved characters and existing escapes alone.
std::string escapeForUri(std::string_view url);

/// One header per name regardless of letter case: the later entry's value wins, in the earlier one's place.
HeaderList mergeHeaders(const OrderedStringMap& headers);

/// The Content-Type that sending adds for a JSON body, unless the map has an entry of exactly that name (one of
/// another letter case gives way to it when the headers are merged).
void addJsonContentType(OrderedStringMap& headers);
/// The same with another media type.
void addContentType(OrderedStringMap& headers, const std::string& type);
/// "a=1&b=x+y": the fields as an HTML form sends them.
std::string formUrlEncodeFields(const OrderedStringMap& fields);

/// Why the headers cannot be sent (a name that is not a token, a value with CR, LF or NUL), naming the header.
std::optional<std::string> headerProblem(const HeaderList& headers);

/// The value of the header with this name, compared without regard to case.
std::optional<std::string> findHeader(const HeaderList& headers, std::string_view name);

/// application/json, text/json and any subtype ending in +json, parameters ignored.
bool isJsonMediaType(std::string_view contentType);

std::string base64(std::string_view bytes);

} // namespace velmora::http
