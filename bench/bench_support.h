// Shared pieces of the whole-process benchmarks: where to write results, medians, and a loopback server of small
// JSON items.
#pragma once

#include <QFile>
#include <QString>

#include <httplib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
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

/// A field of /proc/self/status in KiB: "VmRSS:" now, "VmHWM:" at its peak.
inline long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return 0;
}

/// A compact JSON list of records, the shape of a large data export.
inline std::string recordList(std::size_t targetBytes)
{
    std::mt19937 random(50);
    std::string out = "[";
    out.reserve(targetBytes + 256);
    for (int i = 0; out.size() < targetBytes; ++i) {
        if (i) out += ',';
        out += R"({"id":)" + std::to_string(i) + R"(,"name":"User )" + std::to_string(random() % 10000) +
               R"(","email":"user)" + std::to_string(i) + R"(@example.test","active":)" +
               (random() % 2 ? "true" : "false") + R"(,"score":)" + std::to_string(random() % 1000) + "." +
               std::to_string(random() % 1000) + R"(,"tags":["a","b\u00e9"],"address":{"city":"Zürich","zip":")" +
               std::to_string(8000 + random() % 100) + R"("},"note":null})";
    }
    out += ']';
    return out;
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
        for (int i = 0; i < count; ++i)
            config += QByteArray::fromStdString("url = \"" + url(i) + "\"\noutput = \"/dev/null\"\n");
        return config;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace velmora::bench
