// The outcome of one send, as the response viewer, the history and the controller see it.
#pragma once

#include "core/services/http/http_exchange.h"
#include "core/utilities/json_index.h"
#include "core/utilities/shared_text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

namespace checks {
struct CheckOutcomes;
}

struct RequestExecutionResult
{
    std::optional<int> statusCode; // absent when no response arrived
    std::int64_t durationMs = 0;
    std::int64_t sizeBytes = 0; // bytes of the body as received, after content decoding
    SharedText body;            // made once by the worker that decoded it, then only shared: pretty JSON, else the text
    SharedText received; // the bytes as they came, when `body` is a pretty form of them; empty when `body` is they
    std::shared_ptr<const JsonIndex> bodyIndex; // the values of a JSON `body`, when they were indexed with it
    ResponseHeaders headers;
    std::vector<std::string> logs;    // always three lines
    std::optional<std::string> error; // absent exactly when the exchange succeeded
    std::string finalUrl;
    PhaseTimings timings;
    bool bodyDropped = false; // the body was let go to keep the memory of responses bounded: send again to see it
    bool cancelled = false;   // the user ended the exchange
    // What the request's captures took and its assertions found of this response; none when it has none.
    std::shared_ptr<const checks::CheckOutcomes> checks;
    std::optional<std::string>
        refusedFile; // not sent: its File body names this file outside the project, never allowed

    /// The memory the body holds in all its forms.
    [[nodiscard]] std::size_t bodyBytes() const
    {
        return body.heldBytes() + received.heldBytes() + (bodyIndex ? bodyIndex->heldBytes() : 0);
    }

    friend bool operator==(const RequestExecutionResult&, const RequestExecutionResult&) = default;
};

} // namespace velmora
