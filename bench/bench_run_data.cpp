// A run's data file at size: 100,000 rows of CSV read into the run's rows. Goal: the memory it takes, at its peak
// while reading and at rest after, at most twice the file.
#include "bench/bench_support.h"
#include "core/services/run/run_data.h"

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>

// Writes a CSV file to a temporary folder, reads it through RunData::readFile() and compares the
// process's memory before and after with the file's size. The readings are taken right around that
// one call, and the rows stay alive until the end, so the resting figure includes them.
int main(int argc, char* argv[])
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("users.csv")).toStdString();
    std::size_t bytes = 0;
    {
        // Binary mode keeps each \r\n as written, so the bytes counted here match the file.
        std::ofstream file(path, std::ios::binary);
        std::string header = "user,email,amount,note\r\n";
        file << header;
        bytes += header.size();
        for (int i = 0; i < 100'000; ++i) {
            const std::string line = "user" + std::to_string(i) + ",user" + std::to_string(i) + "@example.test," +
                                     std::to_string(i % 997) + "." + std::to_string(i % 100) +
                                     (i % 10 == 0 ? ",\"a note, with a comma\"\r\n" : ",plain\r\n");
            file << line;
            bytes += line.size();
        }
    }
    const long restBefore = velmora::bench::statusKb("VmRSS:");
    const long peakBefore = velmora::bench::statusKb("VmHWM:");
    const velmora::RunData data = velmora::RunData::readFile(path, "users.csv");
    const long rest = velmora::bench::statusKb("VmRSS:") - restBefore;
    // Measured from the higher of the two earlier readings, so only growth beyond what the process
    // had already reached counts.
    const long peak = velmora::bench::statusKb("VmHWM:") - std::max(peakBefore, restBefore);
    const double file = static_cast<double>(bytes) / 1024.0;
    std::printf("100,000-row CSV of %.1f MB: %zu rows; held %.2f MB (%.2fx); at rest %.2fx, at peak %.2fx the file "
                "(goal: 2x at most)\n",
                file / 1024.0, data.rowCount(), static_cast<double>(data.heldBytes()) / 1048576.0,
                static_cast<double>(data.heldBytes()) / static_cast<double>(bytes), static_cast<double>(rest) / file,
                static_cast<double>(peak) / file);
    velmora::bench::writeResult(velmora::bench::benchmarkOutPath(argc, argv),
                                QStringLiteral("{\"restRatio\": %1, \"peakRatio\": %2}")
                                    .arg(static_cast<double>(rest) / file)
                                    .arg(static_cast<double>(peak) / file));
    return 0;
}
