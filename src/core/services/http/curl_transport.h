// The HTTP client of the process: one libcurl multi handle driven by the Qt event loop of the thread that owns
// it. Connections are reused across requests, several transfers run at once, and the send and receive timeouts
// are enforced here rather than by libcurl, which measures neither the way we need.
#pragma once

#include "core/services/http/http_exchange.h"

#include <QFuture>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace velmora {

class CurlTransport final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CurlTransport)
public:
    struct Limits
    {
        std::chrono::milliseconds sendTimeout;
        std::chrono::milliseconds receiveTimeout;
        std::chrono::milliseconds connectTimeout;
        std::int64_t maxBodyBytes;
        std::optional<std::chrono::milliseconds> totalTimeout; // none: only the idle gaps are limited
    };

    explicit CurlTransport(Limits limits, QObject* parent = nullptr);
    ~CurlTransport() override;

    /// Starts the exchange; the future completes on this object's thread when it ended, however it ended.
    /// `token` names it for cancel(); `limits`, when given, are this exchange's instead of the transport's.
    QFuture<SharedOutcome> send(const HttpExchange& exchange, std::uint64_t token = 0,
                                const std::optional<Limits>& limits = std::nullopt);
    /// Ends the transfers of that token at once, as failures "Request cancelled"; nothing when none is running.
    void cancel(std::uint64_t token);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// The URL with the value of the query parameter `key` shown as "***" (the key an API key authentication puts
/// there): for history and reports, never for the wire.
std::string maskQueryKey(const std::string& url, const std::string& key);

} // namespace velmora
