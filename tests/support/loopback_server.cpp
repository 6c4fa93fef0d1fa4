// Loopback servers for tests: cpp-httplib for HTTP and HTTPS, a raw socket server for misbehaviour.
#include "tests/support/loopback_server.h"

#include <QProcess>
#include <QTemporaryDir>

#include <zlib.h>
#include <zstd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace velmora::test {

std::string ReceivedRequest::header(const std::string& name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string("(absent)") : it->second;
}

LoopbackServer::LoopbackServer(bool tls)
{
    if (!tls) {
        m_server = std::make_unique<httplib::Server>();
        m_scheme = "http";
    } else {
        auto* dir = new QTemporaryDir();
        dir->setAutoRemove(true);
        const QString cert = dir->path() + "/cert.pem";
        const QString key = dir->path() + "/key.pem";
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
                       "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(60'000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make a test certificate");
        m_server = std::make_unique<httplib::SSLServer>(cert.toUtf8().constData(), key.toUtf8().constData());
        m_scheme = "https";
        delete dir; // the server has loaded both files
    }
    m_server->set_tcp_nodelay(true);
    m_server->set_keep_alive_max_count(100'000);
    // After the handler, when the body has been read; still before the response goes out.
    m_server->set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        ReceivedRequest received{request.method, request.target, {}, request.body, {}, request.remote_port};
        for (const auto& [name, value] : request.headers) received.headers.emplace(name, value);
        for (const auto& [name, part] : request.files) received.formFields.emplace(name, part.content);
        std::lock_guard lock(m_mutex);
        m_received.push_back(std::move(received));
    });
}

LoopbackServer::~LoopbackServer()
{
    release();
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

void LoopbackServer::start()
{
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("the loopback server could not bind");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Until it runs, stop() does nothing: a server stopped before its thread got going would wait in accept for ever.
    while (!m_server->is_running()) std::this_thread::yield();
}

std::string LoopbackServer::url(const std::string& path) const
{
    return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<ReceivedRequest> LoopbackServer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

ReceivedRequest LoopbackServer::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_received.empty() ? ReceivedRequest{} : m_received.back();
}

std::size_t LoopbackServer::connectionCount() const
{
    std::lock_guard lock(m_mutex);
    std::set<int> ports;
    for (const auto& request : m_received) ports.insert(request.remotePort);
    return ports.size();
}

void LoopbackServer::release()
{
    std::lock_guard lock(m_mutex);
    m_isReleased = true;
    m_released.notify_all();
}

bool LoopbackServer::waitForRelease(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_released.wait_for(lock, limit, [this] { return m_isReleased; });
}

RawServer::RawServer(Handler handler, int receiveBufferBytes)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBufferBytes > 0)
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0)
        throw std::runtime_error("the raw server could not listen");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this, handler = std::move(handler)] {
        while (!m_stopping) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 10) <= 0) continue;
            const int socket = ::accept(m_listener, nullptr, nullptr);
            if (socket < 0) continue;
            handler(socket, m_stopping);
            ::close(socket);
        }
    });
}

RawServer::~RawServer()
{
    m_stopping = true;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listener);
}

std::string RawServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string RawServer::readHead(int socket, const std::atomic_bool& stopping)
{
    std::string head;
    char buffer[4096];
    while (!stopping && head.find("\r\n\r\n") == std::string::npos) {
        pollfd waiting{socket, POLLIN, 0};
        if (::poll(&waiting, 1, 10) <= 0) continue;
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        head.append(buffer, static_cast<std::size_t>(count));
    }
    return head;
}

void RawServer::writeAll(int socket, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return;
        sent += static_cast<std::size_t>(count);
    }
}

void RawServer::idle(const std::atomic_bool& stopping, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int closedPort()
{
    // Bind to an ephemeral port and close it again: nothing listens there afterwards.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

namespace {

std::string deflateWith(const std::string& data, int windowBits)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string compressWith(httplib::detail::compressor&& compressor, const std::string& data)
{
    std::string out;
    compressor.compress(data.data(), data.size(), true, [&](const char* bytes, std::size_t size) {
        out.append(bytes, size);
        return true;
    });
    return out;
}

} // namespace

std::string gzipCompress(const std::string& data)
{
    return deflateWith(data, 15 + 16);
}

std::string zlibCompress(const std::string& data)
{
    return deflateWith(data, 15);
}

std::string brotliCompress(const std::string& data)
{
    return compressWith(httplib::detail::brotli_compressor(), data);
}

std::string zstdCompress(const std::string& data)
{
    std::string out(ZSTD_compressBound(data.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
}

} // namespace velmora::test
