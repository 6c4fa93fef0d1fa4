// Plain blocking GETs outside the request transport: the update feed, its files and fetched documents.
#include "core/services/http/curl_fetch.h"

#include "build_config.h"

namespace velmora::curl {
namespace {

// Runs one blocking GET at a time on a libcurl easy handle. The fetch function creates the handle,
// lets configure set limits, protocols and the stop check, then adds a size-capped body writer of
// its own and performs the transfer. The flag and the error buffer are shared with libcurl by
// address, so both must outlive the transfer.
constexpr long kConnectTimeoutMs = 30'000;
constexpr long kStalledSeconds = 60; // a transfer that moves no byte for this long is given up

// libcurl calls this regularly during a transfer; a non-zero return aborts it, which is how
// another thread's store to the flag ends a blocking fetch.
int stopWhenAsked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic_bool*>(stop)->load() ? 1 : 0;
}

// What the write callback needs, and its record of why it refused data: libcurl itself would only
// report a write error.
struct Sink
{
    std::string* body;
    std::size_t maxBytes;
    bool tooLarge = false;
};

} // namespace

void configure(CURL* easy, const std::string& url, char* errorBuffer, const std::atomic_bool& stop,
               std::chrono::milliseconds deadline)
{
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &stopWhenAsked);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, const_cast<std::atomic_bool*>(&stop));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // What was asked for over TLS is never followed to plain HTTP.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, url.starts_with("https:") ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, (std::string("Velmora/") + build::kVersion).c_str());
    // The buffer is written in place, so it needs CURL_ERROR_SIZE bytes.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
}

FetchedBytes fetch(const std::string& url, std::size_t maxBytes, const std::atomic_bool& stop,
                   std::chrono::milliseconds deadline)
{
    Handle handle;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    configure(handle.easy, url, errorBuffer, stop, deadline);
    FetchedBytes fetched;
    Sink sink{&fetched.body, maxBytes};
    curl_easy_setopt(handle.easy, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(
        handle.easy, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* user) {
            auto* sink = static_cast<Sink*>(user);
            // Checked before appending: with a cap of 100 and 90 bytes held, a piece of 16 is
            // refused whole, while one of 10 still fits.
            if (sink->body->size() + size * count > sink->maxBytes) {
                sink->tooLarge = true;
                return std::size_t{0};
            }
            sink->body->append(data, size * count);
            return size * count;
        });
    const CURLcode code = curl_easy_perform(handle.easy);
    // Read even after a failure. A 404 that arrives completely is no error here: callers must look
    // at the status as well.
    curl_easy_getinfo(handle.easy, CURLINFO_RESPONSE_CODE, &fetched.status);
    if (sink.tooLarge)
        fetched.error = "larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MB";
    else if (code != CURLE_OK)
        fetched.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    return fetched;
}

} // namespace velmora::curl
