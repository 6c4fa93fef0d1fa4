// Real HTTP and HTTPS servers on 127.0.0.1 for tests, plus a raw TCP server for behaviour no well-behaved HTTP
// server shows (never reading a request, stalling in the middle of a body).
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

/// What a server received, for assertions.
struct ReceivedRequest
{
    std::string method;
    std::string target; // path and query as sent
    std::multimap<std::string, std::string, httplib::detail::ci> headers;
    std::string body;
    std::multimap<std::string, std::string> formFields; // a multipart body's parts by name, their files' too
    int remotePort = 0;

    [[nodiscard]] std::string header(const std::string& name) const;
    [[nodiscard]] bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

class LoopbackServer
{
public:
    /// A plain HTTP server; with `tls`, an HTTPS server with a self-signed certificate made for this run.
    explicit LoopbackServer(bool tls = false);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    /// Register handlers before start(). Every request is recorded once its handler has run.
    httplib::Server& server() { return *m_server; }
    void start();

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string url(const std::string& path = "/") const;
    [[nodiscard]] std::vector<ReceivedRequest> received() const;
    [[nodiscard]] ReceivedRequest lastRequest() const;
    /// Distinct client ports seen: one per connection the client opened.
    [[nodiscard]] std::size_t connectionCount() const;

    /// Lets handlers that wait on `waitForRelease` go on (they also give up by themselves after a while).
    void release();
    bool waitForRelease(std::chrono::milliseconds limit = std::chrono::milliseconds(10'000));

private:
    std::unique_ptr<httplib::Server> m_server;
    std::string m_scheme;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_isReleased = false;
    std::vector<ReceivedRequest> m_received;
};

/// Accepts connections on 127.0.0.1 and hands each socket to `handler`, one at a time, on its own thread.
/// Handlers should return when `stopping()` turns true.
class RawServer
{
public:
    using Handler = std::function<void(int socket, const std::atomic_bool& stopping)>;
    explicit RawServer(Handler handler, int receiveBufferBytes = 0);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    [[nodiscard]] std::string url(const std::string& path = "/") const;
    [[nodiscard]] int port() const { return m_port; }

    /// Reads one request's head (up to the blank line) from the socket.
    static std::string readHead(int socket, const std::atomic_bool& stopping);
    static void writeAll(int socket, const std::string& bytes);
    /// Waits, in short steps, until `stopping` or the limit passes.
    static void idle(const std::atomic_bool& stopping, std::chrono::milliseconds limit);

private:
    int m_listener = -1;
    int m_port = 0;
    std::atomic_bool m_stopping{false};
    std::thread m_thread;
};

/// A port on 127.0.0.1 where nothing listens.
int closedPort();

std::string gzipCompress(const std::string& data);
std::string zlibCompress(const std::string& data);
std::string brotliCompress(const std::string& data);
std::string zstdCompress(const std::string& data);

} // namespace velmora::test
