// The URL and the query parameters are one thing to the user: the URL field shows the parameters in its query, and
// the parameter list shows the URL's query. A request keeps them as a base URL and a map wherever it can (each name
// once, each with "=", no fragment), which is how imported requests hold them; otherwise the query stays written in
// the URL, so that repeated names and bare flags are sent exactly as typed.
#pragma once

#include "core/models/velmora_request.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::query {

struct Entry
{
    std::string key;
    std::string value;
    friend bool operator==(const Entry&, const Entry&) = default;
};

/// The query as the parameter list shows it: the entries written in the URL, decoded, then those of the map.
std::vector<Entry> entriesOf(const VelmoraRequest& request);

/// The URL as its field shows it: the request's URL with the map's entries written after it.
std::string urlText(const VelmoraRequest& request);

/// The request once the URL field reads `text`: a query that a map can hold moves into the map, replacing it.
void setUrlText(VelmoraRequest& request, std::string_view text);

/// The request once the parameter list reads `entries`; the URL's part before the query stays.
void setEntries(VelmoraRequest& request, const std::vector<Entry>& entries);

/// A name or value as the URL field writes it: "%", "&", "#", "+", space, control characters (and "=" in a name)
/// percent-encoded, everything else as it is, and `{{placeholders}}` untouched.
std::string encode(std::string_view text, bool isKey);

/// A query's name or value read back: "+" is a space and "%XX" a byte, `{{placeholders}}` untouched. Nothing for
/// a "%" that does not start an escape.
std::optional<std::string> decode(std::string_view text);

} // namespace velmora::query
