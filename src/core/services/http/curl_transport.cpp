// libcurl's multi interface on the Qt event loop: a socket notifier per socket libcurl watches, one precise
// timer for libcurl's own timeouts, and one watchdog that enforces our send and receive timeouts.
#include "core/services/http/curl_transport.h"
#include "core/services/http/curl_transfer.h"

#include "core/utilities/velmora_utils.h"

#include "build_config.h"

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace velmora {

using namespace transfer;
using namespace wire;

namespace {

// Runs HTTP exchanges without blocking, on the thread that owns the transport. A request is
// checked and turned into a configured easy handle, which joins the multi handle; from then on
// socket notifiers and a timer call into libcurl, whose callbacks fill the transfer's outcome.
// After each such call finished handles are collected, and either sent on to a redirect's target
// or described and delivered through their promise. The watchdog and cancellation end transfers
// early by the same last step. The map of running transfers is the shared state, and nothing locks
// it, so all calls belong on that one thread.
constexpr long kMaxRedirects = 5;
// A kept connection idle for longer than this is not reused, because the server may have closed
// its end by then.
constexpr long kIdleConnectionSeconds = 3;
// The lower bound keeps very short timeouts from spinning the event loop, the upper one keeps long
// timeouts from being noticed late.
constexpr auto kMinWatchdogInterval = std::chrono::milliseconds(5);
constexpr auto kMaxWatchdogInterval = std::chrono::milliseconds(500);

// Global initialisation must come before other libcurl use and must not run twice at once, so
// however many transports are created, the first one does it.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// Registers its own address with libcurl and in the timer connections, so an instance must stay
// where it was constructed.
struct CurlTransport::Impl
{
    // Serves as the context object of the signal connections, which ties the slots to its thread
    // and lifetime.
    CurlTransport* owner;
    Limits limits;
    CURLM* multi = nullptr;
    QTimer curlTimer;
    QTimer watchdog;
    // Entries stay after libcurl drops a socket and are reused when the system hands out the same
    // number again.
    std::map<curl_socket_t, SocketWatch> sockets;
    // Keyed by handle because that is what libcurl reports back. The pointers keep each Transfer
    // at a fixed address, which the callbacks and the error buffer rely on.
    std::map<CURL*, std::unique_ptr<Transfer>> transfers;

    Impl(CurlTransport* transport, Limits transportLimits)
        : owner(transport)
        , limits(transportLimits)
    {
        initialiseCurlOnce();
        multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
        // Fires once per request from libcurl, which asks again through onTimer whenever it wants
        // another call.
        curlTimer.setSingleShot(true);
        curlTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&curlTimer, &QTimer::timeout, owner, [this] { socketAction(CURL_SOCKET_TIMEOUT, 0); });
        // The starting interval suits the default limits; start() shortens it for a request with
        // tighter limits of its own, and it is not lengthened again.
        watchdog.setInterval(watchdogInterval(limits));
        watchdog.setTimerType(Qt::PreciseTimer);
        QObject::connect(&watchdog, &QTimer::timeout, owner, [this] { checkDeadlines(); });
    }

    // Requests still running get a cancelled outcome, so that nobody waits on a future that would
    // never finish.
    ~Impl()
    {
        curlTimer.stop();
        watchdog.stop();
        for (auto& [easy, transfer] : transfers) {
            // A handle has to leave the multi handle before it is cleaned up, which happens when
            // the map is cleared below.
            curl_multi_remove_handle(multi, easy);
            transfer->promise.addResult(failedBeforeSending("The request was cancelled"));
            transfer->promise.finish();
        }
        transfers.clear();
        for (auto& [socket, watch] : sockets) {
            delete watch.read;
            delete watch.write;
        }
        curl_multi_cleanup(multi);
    }

    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
    {
        static_cast<Impl*>(self)->watchSocket(socket, what);
        return 0;
    }

    // Only arms the timer: libcurl must not be called back into from one of its own callbacks, so
    // even a timeout of 0 waits for the event loop. A negative value means that no timeout is
    // wanted.
    static int onTimer(CURLM*, long timeoutMs, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        if (timeoutMs < 0)
            impl->curlTimer.stop();
        else
            impl->curlTimer.start(static_cast<int>(std::min<long>(timeoutMs, INT_MAX)));
        return 0;
    }

    // The limit applies to decoded bytes, since libcurl undoes the content encoding first. With a
    // limit of 100 and 90 bytes held, a piece of 16 is refused whole; exactly 100 in total is
    // still accepted.
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        transfer->lastReceived = Clock::now();
        if (static_cast<std::int64_t>(transfer->outcome.body.size() + bytes) > transfer->maxBodyBytes) {
            // libcurl reports the short return as a plain write error; this flag lets
            // describeCompletion name the real reason.
            transfer->bodyTooLarge = true;
            return 0; // stops the transfer before memory grows any further
        }
        transfer->outcome.body.append(data, bytes);
        return bytes;
    }

    // Receives one header line per call, not null-terminated. "Content-Type:  text/html \r\n" is
    // stored as "content-type" with the value "text/html"; a line without a colon, or starting
    // with one, is skipped.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        transfer->lastReceived = Clock::now();
        std::string_view line(data, bytes);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.empty()) {
            transfer->headersComplete = true; // the blank line that ends a response's headers
        } else if (line.starts_with("HTTP/")) {
            // Until the new response's own blank line arrives the headers count as incomplete, so
            // a connection lost here is not taken for an answer.
            transfer->headersComplete = false;
            transfer->outcome.headers = ResponseHeaders(); // a new response: after a redirect or 100 Continue
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            transfer->outcome.headers.add(lowerCase(line.substr(0, colon)), toValidUtf8(value));
        }
        return bytes;
    }

    // Keeps the upload counters that checkDeadlines compares to tell sending from receiving.
    // Returning 0 lets the transfer go on.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploadNow)
    {
        auto* transfer = static_cast<Transfer*>(user);
        transfer->uploaded = uploadNow;
        transfer->uploadTotal = uploadTotal; // the only source of the size of a multipart payload
        return 0;
    }

    // Makes the notifiers match what libcurl wants to know about a socket. Going from
    // CURL_POLL_INOUT to CURL_POLL_IN, for instance, leaves the read notifier on and switches the
    // write notifier off without deleting it.
    void watchSocket(curl_socket_t socket, int what)
    {
        SocketWatch& watch = sockets[socket];
        const auto ensure = [&](QSocketNotifier*& notifier, QSocketNotifier::Type type, int event, bool wanted) {
            if (!wanted) {
                if (notifier) notifier->setEnabled(false);
                return;
            }
            if (!notifier) {
                // The lambda holds the socket number and the event by value, and both stay right
                // when the notifier is reused, since the map entry belongs to that number.
                notifier = new QSocketNotifier(socket, type);
                QObject::connect(notifier, &QSocketNotifier::activated, owner,
                                 [this, socket, event] { socketAction(socket, event); });
            }
            notifier->setEnabled(true);
        };
        if (what == CURL_POLL_REMOVE) {
            // Kept, disabled, for the next socket with this number: deleting notifiers would pile up deferred
            // deletions in loops that never return to the main one, and one may be the sender running right now.
            if (watch.read) watch.read->setEnabled(false);
            if (watch.write) watch.write->setEnabled(false);
            return;
        }
        ensure(watch.read, QSocketNotifier::Read, CURL_CSELECT_IN, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
        ensure(watch.write, QSocketNotifier::Write, CURL_CSELECT_OUT, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    }

    // The one place where libcurl is driven, from a notifier or from its timer. Any call may
    // complete transfers, also ones on other sockets, so the finished ones are collected each
    // time.
    void socketAction(curl_socket_t socket, int events)
    {
        int running = 0;
        curl_multi_socket_action(multi, socket, events, &running);
        collectFinished();
    }

    void collectFinished()
    {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            // Handle and result are copied out first: the message is no longer valid once the
            // handle is removed from the multi handle, which both followRedirect and finish do.
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;
            auto it = transfers.find(easy);
            if (it == transfers.end()) continue;
            // Only a hop that ended well can lead on. When a redirect is refused, followRedirect
            // has already stored the failure, and the transfer is completed below like any other.
            if (code == CURLE_OK && followRedirect(*it->second)) continue;
            describeCompletion(*it->second, code);
            finish(easy);
        }
    }

    // libcurl gives 0 while no status line has arrived; that becomes an empty optional.
    static std::optional<int> responseCode(CURL* easy)
    {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code > 0 ? std::optional(static_cast<int>(code)) : std::nullopt;
    }

    // Redirects are followed here rather than by libcurl, which would carry every header the request sets to
    // wherever the server points. Credentials go only to the origin the user named. True when the transfer goes on.
    bool followRedirect(Transfer& transfer)
    {
        static constexpr std::array kFollowed{301, 302, 303, 307, 308};
        char* location = nullptr;
        if (!transfer.followsRedirects || !transfer.headersComplete ||
            std::ranges::find(kFollowed, responseCode(transfer.easy).value_or(0)) == kFollowed.end() ||
            curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            return false;
        HttpOutcome& outcome = transfer.outcome;
        // Copied because the string belongs to the handle, which is about to be given another URL.
        // libcurl has already resolved a relative Location against the current one.
        std::string target = location;
        const std::optional<Origin> origin = originOf(target);
        if (!origin || (origin->scheme != "http" && origin->scheme != "https")) {
            outcome.failure = FailureKind::Unknown;
            outcome.message = "The server redirected to \"" + shortened(target) +
                              "\", which is not an http or https URL (unsupported protocol)";
            return false;
        }
        // Tested before counting, so five redirects are followed and the sixth fails the request.
        if (transfer.redirects == kMaxRedirects) {
            outcome.failure = FailureKind::Unknown;
            outcome.message =
                "Redirect limit exceeded: more than " + std::to_string(kMaxRedirects) + " redirects in a row";
            return false;
        }
        ++transfer.redirects;
        // Compared with the origin of the first URL, not of the previous hop: a chain from A to B
        // and back to A sends the full headers again on the last hop.
        const bool sameOrigin = *origin == transfer.origin;
        // A server may copy the query into its Location, and the credential in it with that.
        if (!sameOrigin && transfer.authQueryKey) target = withoutQueryKey(target, *transfer.authQueryKey);
        // The note is added once per request, however many foreign hops follow.
        if (!sameOrigin && !transfer.droppedOnOtherOrigin.empty() && !transfer.toldDropped) {
            transfer.toldDropped = true;
            std::string names;
            for (const std::string& name : transfer.droppedOnOtherOrigin) names += (names.empty() ? "" : ", ") + name;
            outcome.notes.push_back("Redirected to another origin: not sent there: " + names);
        }
        CURL* easy = transfer.easy;
        // A finished handle has to be removed and added again to run once more. Its other options,
        // callbacks and payload settings stay as start() made them.
        curl_multi_remove_handle(multi, easy);
        curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, sameOrigin ? transfer.headers : transfer.otherOriginHeaders);
        // The emptied body also restarts the size count, so the limit applies to each hop by
        // itself.
        outcome.body = ByteBuffer(); // a 3xx body is no part of the answer
        outcome.headers = ResponseHeaders();
        transfer.headersComplete = false;
        // The start of the whole exchange is left alone, so a total timeout covers all hops
        // together.
        transfer.hopStarted = Clock::now();
        // The next hop's connection and answer are timed afresh.
        transfer.sendingSince.reset();
        transfer.uploadDoneAt.reset();
        transfer.lastReceived.reset();
        transfer.uploaded = 0;
        transfer.uploadTotal = 0;
        curl_multi_add_handle(multi, easy);
        return true;
    }

    // Turns libcurl's result into the outcome's status, final URL or failure. The order matters: a
    // failure already recorded wins, then a cut-off header block, then success, then our own size
    // limit, and only then libcurl's code.
    void describeCompletion(Transfer& transfer, CURLcode code)
    {
        HttpOutcome& outcome = transfer.outcome;
        if (outcome.failure) return; // decided before libcurl was done (a redirect not followed)
        outcome.statusCode = responseCode(transfer.easy);
        // Without this test a server that closes after "HTTP/1.1 200 OK" and half a header line
        // would pass for a success with an empty body.
        if (code == CURLE_OK && !transfer.headersComplete) {
            // Whatever status line arrived, a response cut off inside its headers is no answer.
            outcome.statusCode.reset();
            outcome.failure = FailureKind::Unknown;
            outcome.message = "The connection closed before the response headers were complete";
            return;
        }
        if (code == CURLE_OK) {
            char* effective = nullptr;
            curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
            // The address of the last hop, which differs from the requested one after a redirect.
            outcome.finalUrl = effective ? effective : "";
            return;
        }
        // The buffer has the more specific text but may be empty; the general text for the code
        // then stands in.
        const std::string detail = transfer.errorBuffer[0] ? transfer.errorBuffer : curl_easy_strerror(code);
        // Must come before the switch, which would show only libcurl's write error.
        if (transfer.bodyTooLarge) {
            outcome.failure = FailureKind::Unknown;
            outcome.message = "The response body is larger than " +
                              std::to_string(transfer.maxBodyBytes / (1024 * 1024)) + " MiB; the transfer was stopped";
            return;
        }
        if (!transfer.headersComplete) outcome.statusCode.reset(); // a status line without its headers is no answer
        switch (code) {
        case CURLE_OUT_OF_MEMORY:
            // libcurl's word for a header line past its own limit: the process has memory enough.
            outcome.failure = FailureKind::Unknown;
            outcome.message = transfer.headersComplete
                                  ? "Not enough memory to receive the response (" + detail + ")"
                                  : "A response header is larger than " + std::to_string(CURL_MAX_HTTP_HEADER / 1024) +
                                        " KB, more than Velmora receives (" + detail + ")";
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            outcome.failure = FailureKind::ConnectionError;
            outcome.message = "Socket error: failed host lookup (" + detail + ")";
            break;
        case CURLE_COULDNT_CONNECT: {
            long osError = 0;
            // The system's own reason, such as "Connection refused"; 0 means there is none to
            // give.
            curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &osError);
            outcome.failure = FailureKind::ConnectionError;
            outcome.message =
                "Socket error: " + std::string(osError ? std::strerror(static_cast<int>(osError)) : "no connection") +
                " (" + detail + ")";
            break;
        }
        case CURLE_OPERATION_TIMEDOUT:
            // Ours are the only other limits, and they end transfers themselves: this is the connection phase.
            outcome.failure = FailureKind::ConnectionTimeout;
            outcome.message = "The connection attempt timed out: no connection within " +
                              describeLimit(transfer.limits.connectTimeout) +
                              ", TLS handshake included (connection timeout; " + detail + ")";
            break;
        default:
            outcome.failure = FailureKind::Unknown;
            outcome.message = detail;
        }
    }

    // Takes the transfer off the books, adds the timings and delivers the outcome. Callers set the
    // status and any failure beforehand, and the handle must still be in the map, as the lookup is
    // not checked.
    void finish(CURL* easy)
    {
        auto it = transfers.find(easy);
        // Owned locally from here, so the entry is gone before the promise runs any continuation,
        // and the Transfer with its handle is freed on return, after its removal from the multi
        // handle.
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        transfers.erase(it);
        curl_multi_remove_handle(multi, easy);
        HttpOutcome& outcome = transfer->outcome;
        // libcurl times only the last hop. If that began 120 ms after the exchange and its first
        // byte came after 30,000 microseconds, the phase reads 150 ms.
        const double hopOffsetMs =
            std::chrono::duration<double, std::milli>(transfer->hopStarted - transfer->started).count();
        const auto phase = [&](CURLINFO info) {
            curl_off_t micros = 0;
            curl_easy_getinfo(easy, info, &micros);
            // Zero stays zero and is not shifted: it marks a phase that did not take place, such
            // as TLS on a plain HTTP connection.
            return micros > 0 ? static_cast<double>(micros) / 1000.0 + hopOffsetMs : 0.0;
        };
        outcome.timings = PhaseTimings{
            .nameLookupMs = phase(CURLINFO_NAMELOOKUP_TIME_T),
            .connectMs = phase(CURLINFO_CONNECT_TIME_T),
            .tlsMs = phase(CURLINFO_APPCONNECT_TIME_T),
            .firstByteMs = phase(CURLINFO_STARTTRANSFER_TIME_T),
            .totalMs = phase(CURLINFO_TOTAL_TIME_T),
        };
        // The exchange's own clock, the waterfall's Total: time the event loop spent elsewhere before the
        // transfer began is not the server's. A transfer that never started has only the wall clock to go by.
        outcome.durationMs =
            outcome.timings.totalMs > 0
                ? std::llround(outcome.timings.totalMs)
                : std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transfer->started).count();
        transfer->promise.addResult(std::make_shared<HttpOutcome>(std::move(outcome)));
        transfer->promise.finish();
        // An idle transport needs no wake-ups; start() switches the watchdog on again.
        if (transfers.empty()) watchdog.stop();
    }

    // Send timeout: from the start of sending until the whole payload is written. Receive timeout: from then on,
    // the longest silence before the response begins or between two pieces of it. Connecting has no limit of ours.
    void checkDeadlines()
    {
        const auto now = Clock::now();
        // Collected first and finished after the loop, because finish() erases from the map being
        // walked.
        std::vector<CURL*> expired;
        for (auto& [easy, transfer] : transfers) {
            // An overall deadline, when one is set, also ends a server that keeps dripping bytes.
            if (transfer->limits.totalTimeout && now - transfer->started > *transfer->limits.totalTimeout) {
                transfer->outcome.failure = FailureKind::ReceiveTimeout;
                transfer->outcome.message = "The exchange timed out: it took longer than " +
                                            describeLimit(*transfer->limits.totalTimeout) + " in all (total timeout)";
                expired.push_back(easy);
                continue;
            }
            // Zero until the connection is ready to send, TLS included; up to then only the total
            // timeout and libcurl's connect timeout apply.
            curl_off_t pretransfer = 0;
            curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
            if (pretransfer <= 0) continue;
            // Stamped at the first tick that sees the connection ready, so the send timeout can
            // start up to one watchdog interval late.
            if (!transfer->sendingSince) transfer->sendingSince = now;
            // A multipart form has a payloadSize of 0 and is measured by libcurl's total; text and
            // files have their size from the start. Without a payload both are 0, and the receive
            // phase begins at once.
            if (transfer->uploaded < std::max<curl_off_t>(transfer->payloadSize, transfer->uploadTotal)) {
                // The size of a form may become known only after an earlier tick took the upload
                // for done; that receive clock is then dropped.
                transfer->uploadDoneAt.reset();
                if (now - *transfer->sendingSince > transfer->limits.sendTimeout) {
                    transfer->outcome.failure = FailureKind::SendTimeout;
                    transfer->outcome.message = "Sending the request timed out: the payload was not written within " +
                                                describeLimit(transfer->limits.sendTimeout) + " (send timeout)";
                    expired.push_back(easy);
                }
                continue;
            }
            if (!transfer->uploadDoneAt) transfer->uploadDoneAt = now;
            // Silence counts from the later of the upload's end and the last byte received. With
            // nothing received the default time point is the earliest of the two, so the upload's
            // end decides.
            const auto quietSince =
                std::max(*transfer->uploadDoneAt, transfer->lastReceived.value_or(Clock::time_point()));
            if (now - quietSince > transfer->limits.receiveTimeout) {
                transfer->outcome.failure = FailureKind::ReceiveTimeout;
                transfer->outcome.message =
                    transfer->lastReceived ? "Receiving the response timed out: nothing arrived for more than " +
                                                 describeLimit(transfer->limits.receiveTimeout) + " (receive timeout)"
                                           : "Receiving the response timed out: no response within " +
                                                 describeLimit(transfer->limits.receiveTimeout) + " (receive timeout)";
                expired.push_back(easy);
            }
        }
        for (CURL* easy : expired) {
            // A status that did arrive is kept beside the timeout, so a response that stalled in
            // its body still shows it.
            transfers.at(easy)->outcome.statusCode = responseCode(easy);
            finish(easy);
        }
    }

    QFuture<SharedOutcome> start(const HttpExchange& exchange, std::uint64_t token, const std::optional<Limits>& own);

    // Often enough to notice the tightest limit of a transfer within a twentieth of it.
    static std::chrono::milliseconds watchdogInterval(const Limits& limits)
    {
        // The tightest limit divided by 20, within the bounds: 1 second gives 50 ms, 60 ms gives 3
        // and is raised to 5, 30 seconds gives 1500 and is lowered to 500. The connect timeout is
        // left out because libcurl enforces it.
        return std::clamp(
            std::min({limits.sendTimeout, limits.receiveTimeout, limits.totalTimeout.value_or(limits.receiveTimeout)}) /
                20,
            std::chrono::milliseconds(kMinWatchdogInterval), std::chrono::milliseconds(kMaxWatchdogInterval));
    }

    // Ends each transfer carrying this token; an unknown or already finished one matches nothing.
    // The outcome is delivered before this returns.
    void cancel(std::uint64_t token)
    {
        // Gathered first for the same reason as in checkDeadlines.
        std::vector<CURL*> cancelled;
        for (auto& [easy, transfer] : transfers)
            if (transfer->token == token) cancelled.push_back(easy);
        for (CURL* easy : cancelled) {
            Transfer& transfer = *transfers.at(easy);
            transfer.outcome.failure = FailureKind::Cancelled;
            transfer.outcome.message = "Request cancelled";
            transfer.outcome.statusCode = responseCode(easy);
            finish(easy);
        }
    }
};

// Checks the request, configures a handle and queues it. A problem found on the way comes back as
// a finished future with a failed outcome, so callers have a single path for errors. Nothing is
// registered until the very end, and an early return frees the Transfer with all it holds.
QFuture<SharedOutcome> CurlTransport::Impl::start(const HttpExchange& exchange, std::uint64_t token,
                                                  const std::optional<Limits>& own)
{
    if (auto problem = http::headerProblem(exchange.headers))
        return QtFuture::makeReadyFuture(failedBeforeSending(*problem));
    const WireUrl url = wireUrl(exchange);
    if (url.problem) return QtFuture::makeReadyFuture(failedBeforeSending(*url.problem));

    auto transfer = std::make_unique<Transfer>();
    transfer->easy = curl_easy_init();
    // A request's own limits replace the defaults as a whole, not field by field.
    transfer->limits = own.value_or(limits);
    transfer->maxBodyBytes = transfer->limits.maxBodyBytes;
    if (const auto interval = watchdogInterval(transfer->limits); interval < watchdog.intervalAsDuration())
        watchdog.setInterval(interval);
    CURL* easy = transfer->easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PROXY, ""); // no proxy from the environment: requests go where the user said
    // TCP and TLS together: a server that accepts and then never answers the handshake must not hang a send.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transfer->limits.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ""); // every encoding this libcurl can decode
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, (std::string("Velmora/") + build::kVersion).c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
    // The Transfer's address stays the same when its unique_ptr moves into the map, so the
    // pointers given to libcurl here remain valid.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());

    const std::string& method = exchange.method;
    // Stays fixed for the whole exchange; followRedirect measures each target against it.
    transfer->origin = originOf(url.url).value_or(Origin{});
    transfer->authQueryKey = exchange.authQueryKey;

    // A copy, because attachPayload may add or replace the Content-Type and the redirect list
    // below is made by erasing from it. The payload has to be attached before the header lines are
    // built.
    http::HeaderList headers = exchange.headers;
    const Attached attached = attachPayload(*transfer, exchange.payload, headers);
    if (attached.problem) return QtFuture::makeReadyFuture(failedBeforeSending(*attached.problem));
    const bool hasPayload = attached.hasPayload;
    // A POST, PUT or PATCH without a body says so: a server that is told no length waits for one until it gives up.
    if (!hasPayload && (method == "POST" || method == "PUT" || method == "PATCH") &&
        std::ranges::none_of(headers, [](const auto& header) { return lowerCase(header.first) == "content-length"; }))
        headers.emplace_back("Content-Length", "0");
    // A HEAD response may announce a length but brings no body; without this libcurl would wait
    // for one.
    if (method == "HEAD") curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    // Only reads without a payload follow redirects: a payload is never re-sent to a place the user did not name.
    transfer->followsRedirects = (method == "GET" || method == "HEAD") && !hasPayload;
    // Attaching a payload makes libcurl send POST, so even a GET needs its method spelled out when
    // it has one. This changes only the method word.
    if (method != "GET" || hasPayload) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());

    transfer->headers = headerLines(headers);
    // libcurl keeps the pointer and does not copy the list, so the Transfer owns it until the
    // handle is gone.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    if (transfer->followsRedirects) {
        // The credentials the user set by hand count as much as those the authentication adds.
        std::erase_if(headers, [&](const auto& header) {
            // With Authorization, Accept and Host set, the second list holds Accept alone, and
            // only Authorization is named in the note. Host goes silently, since it names the
            // first server and libcurl derives the right one from the new URL.
            const std::string name = lowerCase(header.first);
            const bool dropped = name == "authorization" || name == "cookie" || name == "proxy-authorization" ||
                                 looksLikeCredential(name) ||
                                 std::ranges::any_of(exchange.authHeaders,
                                                     [&](const std::string& auth) { return lowerCase(auth) == name; });
            if (dropped) transfer->droppedOnOtherOrigin.push_back(header.first);
            return dropped || name == "host";
        });
        transfer->otherOriginHeaders = headerLines(headers);
    }

    QFuture<SharedOutcome> future = transfer->promise.future();
    // A promise has to be started before results are added to it.
    transfer->promise.start();
    transfer->started = transfer->hopStarted = Clock::now();
    transfer->token = token;
    // Registered before libcurl gets the handle, so that whatever ends the transfer finds it in
    // the map.
    transfers.emplace(easy, std::move(transfer));
    if (!watchdog.isActive()) watchdog.start();
    // Only queues the handle: libcurl asks for a timeout through onTimer, and the first real work
    // happens once control is back in the event loop, after the caller has its future.
    curl_multi_add_handle(multi, easy);
    return future;
}

CurlTransport::CurlTransport(Limits limits, QObject* parent)
    : QObject(parent)
    , m_impl(std::make_unique<Impl>(this, limits))
{
}

CurlTransport::~CurlTransport() = default;

// The future also finishes for a failed, timed-out or cancelled request; the outcome's failure
// field tells which. The token is what cancel() will look for.
QFuture<SharedOutcome> CurlTransport::send(const HttpExchange& exchange, std::uint64_t token,
                                           const std::optional<Limits>& limits)
{
    Q_ASSERT(QThread::currentThread() == thread());
    return m_impl->start(exchange, token, limits);
}

void CurlTransport::cancel(std::uint64_t token)
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_impl->cancel(token);
}

} // namespace velmora
