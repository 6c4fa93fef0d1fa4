// Plain GETs outside the request transport: the update feed and its files, and documents fetched by address for an
// import. Blocking, so they run on workers.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include <curl/curl.h>

namespace velmora::curl {

struct Handle
{
    Handle()
        : easy(curl_easy_init())
    {
    }
    ~Handle() { curl_easy_cleanup(easy); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    CURL* easy;
};

/// Redirects followed (never from HTTPS down to HTTP), no proxy, TLS verified, given up after `deadline` or once
/// nothing has moved for a minute; setting `stop` ends the transfer at once.
void configure(CURL* easy, const std::string& url, char* errorBuffer, const std::atomic_bool& stop,
               std::chrono::milliseconds deadline);

/// The bytes of one GET; the status whatever it is.
struct FetchedBytes
{
    long status = 0;
    std::string body;
    std::optional<std::string> error; // set when the transfer failed, or the body passed `maxBytes`
};

FetchedBytes fetch(const std::string& url, std::size_t maxBytes, const std::atomic_bool& stop,
                   std::chrono::milliseconds deadline);

} // namespace velmora::curl
