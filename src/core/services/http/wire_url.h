// A request's address as libcurl takes it: the URL on the wire or why it cannot go, its origin, and a query
// parameter dropped or masked. Used by the transport only.
#pragma once

#include "core/services/http/http_exchange.h"

#include <optional>
#include <string>

namespace velmora::wire {

/// At most 200 bytes of a URL for a message, cut before its query rather than inside it.
std::string shortened(const std::string& text);

struct WireUrl
{
    std::string url;
    std::optional<std::string> problem;
};
/// The URL as it goes on the wire, or why it cannot be used.
WireUrl wireUrl(const HttpExchange& exchange);

struct Origin
{
    std::string scheme;
    std::string host;
    std::string port;

    friend bool operator==(const Origin&, const Origin&) = default;
};
std::optional<Origin> originOf(const std::string& text);

/// The redirect target without the query parameter named `key`, however the server encoded its name.
std::string withoutQueryKey(const std::string& text, const std::string& key);
/// Custom headers whose names say they carry a credential.
bool looksLikeCredential(const std::string& lowerCaseName);

} // namespace velmora::wire
