// What the execution service hands to the HTTP transport and what comes back: one exchange, prepared, and its
// outcome (a response, a failure of a named kind, or both).
#pragma once

#include "core/utilities/byte_buffer.h"
#include "core/utilities/json.h"
#include "core/utilities/ordered_string_map.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmora {

/// Response headers: lower-case names in order of first arrival, each with its values in order.
class ResponseHeaders
{
public:
    using Entry = std::pair<std::string, std::vector<std::string>>;

    void add(std::string lowerCaseName, std::string value);
    [[nodiscard]] const std::vector<std::string>* find(std::string_view lowerCaseName) const;
    [[nodiscard]] const std::vector<Entry>& entries() const { return m_entries; }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

    friend bool operator==(const ResponseHeaders&, const ResponseHeaders&) = default;

private:
    std::vector<Entry> m_entries;
};

/// The payload of a request: none, text, a parsed JSON value, multipart text fields, or a file.
struct NoPayload
{
};
struct TextPayload
{
    std::string text;
};
struct JsonPayload
{
    JsonValue value;
    std::string text; // as written, placeholders filled: what goes on the wire as JSON, numbers untouched
};
struct FormPayload
{
    OrderedStringMap fields;
};
/// A file sent as it is, read while it goes out.
struct FilePayload
{
    std::string path;
};
using Payload = std::variant<NoPayload, TextPayload, JsonPayload, FormPayload, FilePayload>;

struct HttpExchange
{
    std::string method;                                       // upper-case label
    std::string url;                                          // resolved, without the query map
    OrderedStringMap query;                                   // appended to the URL when sent
    std::vector<std::pair<std::string, std::string>> headers; // merged: no two names equal but for case
    Payload payload;
    std::vector<std::string> secrets; // values the authentication adds: never repeated in a message
    // What the authentication adds, left behind when a redirect leads to another origin.
    std::vector<std::string> authHeaders;
    std::optional<std::string> authQueryKey;
    // The URL's ":name" segments left without a value: such an exchange is refused before anything goes out.
    std::vector<std::string> emptyPathVariables;
};

enum class FailureKind
{
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    ConnectionError,
    Cancelled,
    Unknown
};

/// The name shown in the timeline ("connectionError").
std::string_view failureKindName(FailureKind kind);

/// Time of each phase of the exchange, in milliseconds from its start; 0 where a phase did not happen.
struct PhaseTimings
{
    double nameLookupMs = 0;
    double connectMs = 0;
    double tlsMs = 0;
    double firstByteMs = 0;
    double totalMs = 0;

    friend bool operator==(const PhaseTimings&, const PhaseTimings&) = default;
};

/// Move-only: the received body can be 100 MiB. Futures carry it as a SharedOutcome (see below).
struct HttpOutcome
{
    HttpOutcome() = default;
    HttpOutcome(HttpOutcome&&) = default;
    HttpOutcome& operator=(HttpOutcome&&) = default;
    HttpOutcome(const HttpOutcome&) = delete;
    HttpOutcome& operator=(const HttpOutcome&) = delete;

    std::optional<int> statusCode; // present when a response arrived
    ResponseHeaders headers;
    ByteBuffer body; // raw bytes as received (decompressed)
    std::string finalUrl;
    std::optional<FailureKind> failure;
    std::string message;            // the failure's description
    std::vector<std::string> notes; // what the timeline should tell besides (headers not sent to another origin)
    std::int64_t durationMs = 0;
    PhaseTimings timings;
};

/// How the transport hands an outcome to its one consumer: a future copies a result into each continuation, so it
/// carries a pointer, and the consumer moves the outcome out of it.
using SharedOutcome = std::shared_ptr<HttpOutcome>;

} // namespace velmora
