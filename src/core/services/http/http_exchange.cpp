// Response headers and the names of the failure kinds.
#include "core/services/http/http_exchange.h"

namespace velmora {

// The views point at string literals, so they stay valid for the whole run.
std::string_view failureKindName(FailureKind kind)
{
    switch (kind) {
    case FailureKind::ConnectionTimeout:
        return "connectionTimeout";
    case FailureKind::SendTimeout:
        return "sendTimeout";
    case FailureKind::ReceiveTimeout:
        return "receiveTimeout";
    case FailureKind::ConnectionError:
        return "connectionError";
    case FailureKind::Cancelled:
        return "cancelled";
    case FailureKind::Unknown:
        return "unknown";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

void ResponseHeaders::add(std::string lowerCaseName, std::string value)
{
    for (auto& [name, values] : m_entries) {
        // The comparison is exact, so callers must pass names already in lower case; "Via" and
        // "via" would become two entries.
        if (name == lowerCaseName) {
            values.push_back(std::move(value));
            return;
        }
    }
    m_entries.emplace_back(std::move(lowerCaseName), std::vector<std::string>{std::move(value)});
}

// The pointer leads into m_entries, and a later add() may invalidate it. A found list holds at
// least one value.
const std::vector<std::string>* ResponseHeaders::find(std::string_view lowerCaseName) const
{
    for (const auto& [name, values] : m_entries)
        if (name == lowerCaseName) return &values;
    return nullptr;
}

} // namespace velmora
