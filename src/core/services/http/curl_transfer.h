// One exchange in libcurl's hands: its easy handle with what it must outlive, what has arrived, and the steps
// that set it up. Used by the transport only.
#pragma once

#include "core/services/http/curl_transport.h"
#include "core/services/http/http_encoding.h"
#include "core/services/http/wire_url.h"

#include <QPromise>
#include <QSocketNotifier>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace velmora::transfer {

using Clock = std::chrono::steady_clock;

struct SocketWatch
{
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

struct Transfer
{
    CurlTransport::Limits limits{}; // this exchange's: a request may set its own
    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer()
    {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
        if (otherOriginHeaders) curl_slist_free_all(otherOriginHeaders);
        if (mime) curl_mime_free(mime);
        if (upload) std::fclose(upload);
    }

    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* otherOriginHeaders = nullptr; // without credentials: for redirects that lead elsewhere
    curl_mime* mime = nullptr;
    std::FILE* upload = nullptr; // a file body, read as it goes out
    std::string payload;
    std::int64_t payloadSize = 0;
    std::int64_t maxBodyBytes = 0;
    HttpOutcome outcome;
    QPromise<SharedOutcome> promise;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool bodyTooLarge = false;
    bool headersComplete = false;
    Clock::time_point started;
    Clock::time_point hopStarted; // the last redirect's start; phase timings count from `started`
    bool followsRedirects = false;
    long redirects = 0;
    wire::Origin origin;
    std::vector<std::string> droppedOnOtherOrigin; // header names not sent to another origin
    bool toldDropped = false;
    std::optional<std::string> authQueryKey;
    std::uint64_t token = 0; // the caller's name for this transfer, for cancel()
    std::optional<Clock::time_point> sendingSince;
    std::optional<Clock::time_point> uploadDoneAt;
    std::optional<Clock::time_point> lastReceived;
    curl_off_t uploaded = 0;
    curl_off_t uploadTotal = 0;
};

struct Attached
{
    bool hasPayload = false;
    std::optional<std::string> problem; // the payload could not be read: nothing is sent
};
// Gives the transfer its payload, labelled where it has no type of its own.
Attached attachPayload(Transfer& transfer, const Payload& payload, http::HeaderList& headers);

/// "3 seconds", "1.5 seconds".
std::string describeLimit(std::chrono::milliseconds limit);
/// An outcome of an exchange that never went out, saying why.
SharedOutcome failedBeforeSending(std::string message);
/// The header lines as libcurl takes them, with "Expect:" so that no body waits for a "100 Continue".
curl_slist* headerLines(const http::HeaderList& headers);

} // namespace velmora::transfer
