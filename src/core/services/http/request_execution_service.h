// Sends one saved request over HTTP and reports the whole exchange as one result: status, time, size, body as
// display text, headers, a three-line timeline and, when it failed, why.
#pragma once

#include "core/models/workspace_records.h"
#include "core/services/http/http_exchange.h"
#include "core/services/http/request_execution_result.h"
#include "core/services/storage/body_files.h"

#include <QFuture>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class CurlTransport;

/// What a result keeps of a body beside the text.
struct BodyForms
{
    /// JSON of up to this many bytes is also kept in a pretty form. A larger body is kept only as it came: its
    /// formatted view is the tree of its values, which any JSON text gives, and a pretty copy would be the largest
    /// thing held.
    std::size_t prettyUpTo = std::size_t(-1);
    /// The index of a JSON body's values is made with the body, on the worker that decoded it.
    bool index = false;
};

struct RequestExecutionOptions
{
    std::chrono::milliseconds sendTimeout{15'000}; // longest time for writing the payload
    std::chrono::milliseconds receiveTimeout{
        RequestTimeouts::kBuiltInIdleMs}; // longest wait for the response, and between two pieces of it
    std::chrono::milliseconds connectTimeout{
        RequestTimeouts::kBuiltInConnectMs};         // longest connection phase, TCP and TLS handshake together
    std::int64_t maxBodyBytes = 100LL * 1024 * 1024; // decoded response bodies beyond this are refused
    /// The longest a whole exchange may take.
    std::optional<std::chrono::milliseconds> totalTimeout = std::chrono::milliseconds(RequestTimeouts::kBuiltInTotalMs);
    /// Files outside the project that File bodies may send beyond those this user allowed.
    bodyfiles::Allowances allowedFiles;
    BodyForms bodyForms;
};

class RequestExecutionService
{
public:
    /// Must be created, used and destroyed on one thread with a running Qt event loop (the UI thread).
    explicit RequestExecutionService(RequestExecutionOptions options = {});
    ~RequestExecutionService();
    RequestExecutionService(const RequestExecutionService&) = delete;
    RequestExecutionService& operator=(const RequestExecutionService&) = delete;

    /// Sends the request with the environment's variables (none when absent), within the request's time limits,
    /// else the project's, else this service's. Every failure of the exchange is inside the result; the future
    /// itself does not fail.
    /// A File body's relative path is taken from `projectFolder`; a file outside it goes only when this user or the
    /// options allowed it, and is otherwise refused before anything is sent (`refusedFile`). A HEAD sends no body.
    QFuture<RequestExecutionResult> execute(const EnvironmentFile* environment, const VelmoraRequest& request,
                                            const RequestTimeouts& projectTimeouts = {},
                                            const std::string& projectFolder = {});
    /// The same with the variables of every scope already merged (see VelmoraState::variablesFor).
    QFuture<RequestExecutionResult> execute(const Json& variables, const VelmoraRequest& request,
                                            const RequestTimeouts& projectTimeouts = {},
                                            const std::string& projectFolder = {});

    /// Ends every send of that request that is still out, at once, as a failure "Request cancelled". False when
    /// none was out.
    bool cancel(const std::string& requestId);
    /// What a send ended by the user before it went out gives: the same failure, with nothing sent.
    static RequestExecutionResult cancelledBeforeSending(const Json& variables, const VelmoraRequest& request,
                                                         const std::string& projectFolder = {});

    /// Placeholders resolved, authentication applied and the body chosen: what goes to the HTTP client.
    static HttpExchange prepare(const Json& variables, const VelmoraRequest& request,
                                const std::string& projectFolder = {});

    /// The display text of a response body: pretty JSON when it parses, otherwise the text (UTF-8, repaired).
    /// A pretty form over kMaxDisplayBytes (deep nesting can multiply a body's size) is shown as the text instead.
    static SharedText responseBody(ByteBuffer data) { return responseTexts(std::move(data)).body; }
    static SharedText responseBody(std::string_view data) { return responseBody(ByteBuffer(data)); }
    struct ResponseTexts
    {
        SharedText body;
        SharedText received; // the text as it came, when `body` is its pretty form
    };
    /// Both forms: what Raw shows and Save writes is the text as it came.
    static ResponseTexts responseTexts(ByteBuffer data, std::size_t prettyUpTo = std::size_t(-1));
    static constexpr std::size_t kMaxDisplayBytes = 512ULL * 1024 * 1024;

    /// The result of a finished exchange: body, size, timeline, error and final URL.
    static RequestExecutionResult buildResult(const HttpExchange& exchange, HttpOutcome outcome,
                                              const BodyForms& forms = {});
    /// What `read` gives, or, when reading the response fails (out of memory above all), the send's failure that
    /// says so: a send always ends in a result, never in a future that fails.
    static RequestExecutionResult resultOrFailure(const HttpExchange& exchange,
                                                  const std::function<RequestExecutionResult()>& read);

private:
    RequestExecutionOptions m_options;
    // Declared before the transport: its destruction ends the sends still out, whose ends update this map.
    std::uint64_t m_lastToken = 0;
    std::multimap<std::string, std::uint64_t> m_running; // request id → its sends still out
    std::unique_ptr<CurlTransport> m_transport;
};

} // namespace velmora
