// Shared pieces of the whole-process benchmarks: where to write results, medians, and a loopback server of small
// JSON items.
#pragma once

#include <QFile>
#include <QString>

#include <httplib.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace velmora::bench {

/// The path after --benchmark_out=, as scripts/bench passes it to every benchmark; empty when absent.
inline QString benchmarkOutPath(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QStringLiteral("--benchmark_out="))) return argument.mid(16);
    }
    return {};
}

inline void writeResult(const QString& path, const QString& json)
{
    if (path.isEmpty()) return;
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(json.toUtf8() + '\n');
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// Answers GET /items/<n> with a small JSON object, on 127.0.0.1, from its own threads.
class ItemServer
{
public:
    ItemServer()
    {
        m_server.set_tcp_nodelay(true);
        m_server.set_keep_alive_max_count(100'000);
        m_server.Get(R"(/items/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            // A JSON type the server leaves uncompressed: otherwise its compression of every answer is what gets
            // measured, not the clients. Both clients still ask for compressed answers.
            response.set_content("{\"id\":" + std::string(request.matches[1]) + ",\"name\":\"item\"}",
                                 "application/hal+json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~ItemServer()
    {
        m_server.stop();
        m_thread.join();
    }
    ItemServer(const ItemServer&) = delete;
    ItemServer& operator=(const ItemServer&) = delete;

    [[nodiscard]] std::string url(int item) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/items/" + std::to_string(item);
    }

    /// A curl configuration that fetches items 0 … count-1 into /dev/null.
    [[nodiscard]] QByteArray curlConfig(int count) const
    {
        QByteArray config;
        for (int i = 0; i < count; ++i) config += QByteArray::fromStdString("url = \"" + url(i) + "\"\noutput = \"/dev/null\"\n");
        return config;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace velmora::bench
