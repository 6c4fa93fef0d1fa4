// Bringing another client's work in, as a person switching would: velmora-cli import of a generated export of
// 10,000 requests in 100 folders, per format, whole process, into a fresh project each time; then collections of
// 200,000 requests (about 100 MB). Goals: the Postman collection of 10,000 in at most 1 s; for every import, the
// whole process's peak beyond an empty import's at most 4× the input, and the bytes it writes at most 4× the input;
// a hostile file is refused within the same 4× (a Bruno collection's files counted together).
#include "bench/bench_support.h"
#include "core/services/import/collection_import.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// Generates exports in several clients' formats, has them read and imported, and holds time,
// memory and bytes written against the goals. The program plays three parts, chosen by its
// arguments: one writes the inputs, one reads a single file and prints its memory figures, and the
// third starts the other two and velmora-cli. They are separate processes because a process's peak
// memory never goes down again, so one measurement would cover up the next. The inputs have to be
// complete before the first measurement, and the empty import has to be measured before the
// whole-process ratios. One missed goal is enough to make the exit code 1.
extern char** environ;

namespace {

using namespace velmora::bench;
using Json = nlohmann::ordered_json;

constexpr int kRequests = 10'000;
constexpr int kFolders = 100;
// Used for the Bruno folder, whose size is fixed; the other generators work out their share from
// the count they are given.
constexpr int kPerFolder = kRequests / kFolders;
constexpr int kRounds = 5;
constexpr double kGoalMillis = 1000;
// The same limit is applied below to the whole process's peak and to the bytes it writes.
constexpr double kMemoryGoal = 4.0; // the reader's added peak, per byte of input

// The number goes in unquoted as the id, so n must be the text of a number: "7" gives the id 7 and
// the name "item 7".
std::string body(const std::string& n)
{
    return "{\n  \"id\": " + n + ",\n  \"name\": \"item " + n + "\"\n}";
}

// Each request with a JSON body, headers (one switched off), a query and an authentication of its folder's.
std::string postmanCollection(int requests = kRequests)
{
    Json folders = Json::array();
    for (int folder = 0; folder < kFolders; ++folder) {
        Json items = Json::array();
        for (int i = 0; i < requests / kFolders; ++i) {
            // Numbers run on across folders: with 100 requests in each, request 5 of folder 2 is
            // 205. The division drops a remainder, so a count that is not a multiple of kFolders
            // yields fewer requests than asked for.
            const std::string n = std::to_string(folder * (requests / kFolders) + i);
            items.push_back(
                {{"name", "Request " + n},
                 {"request",
                  {{"method", i % 3 == 0 ? "POST" : "GET"},
                   {"header",
                    {{{"key", "Accept"}, {"value", "application/json"}},
                     {{"key", "X-Trace"}, {"value", n}, {"disabled", true}}}},
                   {"body", {{"mode", "raw"}, {"raw", body(n)}, {"options", {{"raw", {{"language", "json"}}}}}}},
                   {"url",
                    {{"raw", "{{baseUrl}}/items/" + n + "?page=1"},
                     {"host", {"{{baseUrl}}"}},
                     {"path", {"items", n}},
                     {"query", {{{"key", "page"}, {"value", "1"}}}}}}}}});
        }
        // The items are moved, as a folder of the largest collection holds 2,000 of them.
        folders.push_back({{"name", "Folder " + std::to_string(folder)},
                           {"auth", {{"type", "bearer"}, {"bearer", {{{"key", "token"}, {"value", "{{token}}"}}}}}},
                           {"item", std::move(items)}});
    }
    const Json collection = {
        {"info",
         {{"name", "Generated"}, {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}}},
        {"variable", {{{"key", "baseUrl"}, {"value", "http://127.0.0.1:8080"}}}},
        {"item", std::move(folders)}};
    // The indentation is part of the file's size, and so of the input that the ratios divide by.
    return collection.dump(2);
}

// The export is one flat list, and the tree exists only through parentId: a request names its fld_
// group, and the group names wrk_1. A group therefore has to carry the same id that its requests
// refer to.
std::string insomniaExport(int requests = kRequests)
{
    Json resources = Json::array();
    resources.push_back({{"_id", "wrk_1"}, {"parentId", nullptr}, {"_type", "workspace"}, {"name", "Generated"}});
    resources.push_back({{"_id", "env_1"},
                         {"parentId", "wrk_1"},
                         {"_type", "environment"},
                         {"name", "Base Environment"},
                         {"data", {{"baseUrl", "http://127.0.0.1:8080"}}}});
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string group = "fld_" + std::to_string(folder);
        resources.push_back({{"_id", group},
                             {"parentId", "wrk_1"},
                             {"_type", "request_group"},
                             {"name", "Folder " + std::to_string(folder)},
                             {"metaSortKey", folder},
                             {"authentication", {{"type", "bearer"}, {"token", "{{ _.token }}"}}}});
        for (int i = 0; i < requests / kFolders; ++i) {
            const std::string n = std::to_string(folder * (requests / kFolders) + i);
            // The id is unique in the whole export, while metaSortKey starts again at 0 in each
            // folder, since it orders a request among its siblings only. The request's
            // authentication is left empty; the token is on the group.
            resources.push_back({{"_id", "req_" + n},
                                 {"parentId", group},
                                 {"_type", "request"},
                                 {"name", "Request " + n},
                                 {"metaSortKey", i},
                                 {"method", i % 3 == 0 ? "POST" : "GET"},
                                 {"url", "{{ _.baseUrl }}/items/" + n},
                                 {"parameters", {{{"name", "page"}, {"value", "1"}}}},
                                 {"headers",
                                  {{{"name", "Accept"}, {"value", "application/json"}},
                                   {{"name", "X-Trace"}, {"value", n}, {"disabled", true}}}},
                                 {"body", {{"mimeType", "application/json"}, {"text", body(n)}}},
                                 {"authentication", Json::object()}});
        }
    }
    return Json{{"_type", "export"}, {"__export_format", 4}, {"resources", std::move(resources)}}.dump(2);
}

// A recording has no folders and no variables, so each entry repeats its full URL and headers.
// Every request is a POST with a body, unlike the mix of methods in the other formats.
std::string harRecording(int requests = kRequests)
{
    Json entries = Json::array();
    for (int i = 0; i < requests; ++i) {
        const std::string n = std::to_string(i);
        entries.push_back({{"_resourceType", "xhr"},
                           {"request",
                            {{"method", "POST"},
                             {"url", "https://shop.example.test/api/items/" + n + "?page=1"},
                             {"headers",
                              {{{"name", "Accept"}, {"value", "application/json"}},
                               {{"name", "Content-Type"}, {"value", "application/json"}}}},
                             {"postData", {{"mimeType", "application/json"}, {"text", body(n)}}}}},
                           {"response", {{"status", 200}}}});
    }
    return Json{{"log", {{"version", "1.2"}, {"entries", std::move(entries)}}}}.dump(2);
}

void write(const QString& path, const std::string& text)
{
    // Creates the parent folders first, which lets the Bruno generator name files in folders that
    // do not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(text.data(), static_cast<qint64>(text.size()));
}

// The Bruno collection's folder; returns the bytes of all its files.
std::size_t brunoCollection(const QString& folder)
{
    std::size_t bytes = 0;
    // Writes and counts in one step, so the returned total cannot drift from what was put in the
    // folder.
    const auto put = [&](const QString& path, const std::string& text) {
        write(path, text);
        bytes += text.size();
    };
    put(folder + "/bruno.json", R"({"version":"1","name":"Generated","type":"collection"})");
    put(folder + "/collection.bru", "auth {\n  mode: bearer\n}\n\nauth:bearer {\n  token: {{token}}\n}\n");
    for (int f = 0; f < kFolders; ++f) {
        const QString sub = folder + QStringLiteral("/Folder %1").arg(f);
        put(sub + "/folder.bru",
            "meta {\n  name: Folder " + std::to_string(f) + "\n  seq: " + std::to_string(f + 1) + "\n}\n");
        for (int i = 0; i < kPerFolder; ++i) {
            const std::string n = std::to_string(f * kPerFolder + i);
            std::string indented;
            // Each line after the first gets two spaces here; the first gets them from the text
            // put before it. Without them the body's own closing brace would stand at the start of
            // a line and end the body:json block early.
            for (char c : body(n)) indented += c == '\n' ? std::string("\n  ") : std::string(1, c);
            // The tilde before X-Trace is Bruno's mark for a header switched off, the counterpart
            // of "disabled" in the other formats. Both seq values count from 1.
            put(sub + QStringLiteral("/Request %1.bru").arg(QString::fromStdString(n)),
                "meta {\n  name: Request " + n + "\n  type: http\n  seq: " + std::to_string(i + 1) + "\n}\n\n" +
                    (i % 3 == 0 ? "post" : "get") + " {\n  url: {{baseUrl}}/items/" + n +
                    "\n  body: json\n  auth: inherit\n}\n\n" +
                    "params:query {\n  page: 1\n}\n\nheaders {\n  Accept: application/json\n  ~X-Trace: " + n +
                    "\n}\n\nbody:json {\n  " + indented + "\n}\n");
        }
    }
    return bytes;
}

// The reader alone, in a fresh process of this program (memory freed by an earlier reading would hide a later
// one's): the peak resident memory it adds while it reads, refusing or not, and what its result holds once read.
// What it needs beyond its result is the reader's own cost; the result is the requests themselves.
struct ReaderMemory
{
    // Both figures are megabytes above what the process held just before reading.
    double peakMb = 0;
    double resultMb = 0;
};

// Takes the resident memory first, then subtracts it from the high-water mark and from what is
// left afterwards. With 10 MB before, a peak of 50 and 22 left, it returns 40 and 12. The mark
// covers the whole life of the process, so nothing large may run before this.
ReaderMemory readHere(const std::string& source)
{
    const long before = statusKb("VmRSS:");
    // Declared outside the try block so that it is still alive, and still counted, when the memory
    // is read at the end.
    std::optional<velmora::CollectionImport> result;
    try {
        int next = 0;
        // Ids come from a plain counter, "1", "2" and so on: unique, and adding next to nothing to
        // the measurement. If the reader throws, the result stays empty, but the peak it reached
        // is still reported.
        result = velmora::readImportFile(source, {}, [&] { return std::to_string(++next); });
    } catch (const std::exception&) {
    }
    malloc_trim(0); // what the reader freed goes back, so that what stays is the result
    return {static_cast<double>(statusKb("VmHWM:") - before) / 1024.0,
            static_cast<double>(statusKb("VmRSS:") - before) / 1024.0};
}

// Starts this same program again with --reader-memory and parses the two numbers it prints, peak
// first and result second. The order and the single space between them must match the printf in
// main.
ReaderMemory readerMemory(const std::string& source)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--reader-memory"), QString::fromStdString(source)});
    process.waitForFinished(-1);
    const QList<QByteArray> figures = process.readAllStandardOutput().trimmed().split(' ');
    return {figures.value(0).toDouble(), figures.value(1).toDouble()};
}

// One import's figures. From measure, the time and the peak are medians, while the other two
// fields come from the last round.
struct Run
{
    double millis = 0;
    double peakMb = 0;
    double writtenMb = 0; // what the import left in the project's .velmora
    bool refused = false;
};

// Adds up file lengths, not disk blocks, hidden files and subfolders included. A folder that does
// not exist counts as 0, which is what a refused import that created nothing yields.
double folderMb(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) bytes += QFileInfo(files.next()).size();
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// One whole process, its time, its peak resident memory (from the kernel's account of the child) and what it wrote.
// A hostile file is expected to be refused; any other failure ends the benchmark.
Run importOnce(const std::string& project, const std::string& source, bool mayBeRefused = false)
{
    // These strings own the text that argv points into, so the vector must not change once the
    // pointers are taken. They are copies because the argument array wants writable char pointers,
    // ended by a null.
    std::vector<std::string> words{VELMORA_CLI, "import", project, source};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and standard error of the child both go nowhere, so no terminal or pipe
    // slows the run being timed.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // Reports failure by returning an error number, not -1, hence the comparison with 0. The
    // program's path is used as it stands, without a search of PATH.
    if (posix_spawn(&pid, VELMORA_CLI, &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "could not start velmora-cli\n");
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    // Gives the usage of this one child. The figure getrusage keeps for children would be the
    // largest of all so far, and a small import after a large one would show the large one's peak.
    wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    // Only a normal exit with code 1 counts as a refusal, and only where one is allowed. A hostile
    // file that crashes the program still ends the benchmark, as does code 1 for an ordinary
    // input.
    if (failed && !(mayBeRefused && WIFEXITED(status) && WEXITSTATUS(status) == 1)) {
        std::fprintf(stderr, "velmora-cli import %s failed\n", source.c_str());
        std::exit(1);
    }
    // Values in braces are evaluated from left to right, so the clock is read before the folder is
    // walked and the walk is not timed. ru_maxrss is in kilobytes on Linux, hence the single
    // division.
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            static_cast<double>(usage.ru_maxrss) / 1024.0, folderMb(QString::fromStdString(project) + "/.velmora"),
            failed};
}

// Runs the import into a new project folder each round and returns the medians of time and peak.
// At least one round is needed for there to be a median.
Run measure(const QTemporaryDir& dir, const QString& name, const std::string& source, int rounds = kRounds,
            bool mayBeRefused = false)
{
    std::vector<double> times;
    std::vector<double> peaks;
    Run last;
    for (int round = 0; round < rounds; ++round) {
        const QString project = dir.filePath(QStringLiteral("%1-project-%2").arg(name).arg(round));
        last = importOnce(project.toStdString(), source, mayBeRefused);
        times.push_back(last.millis);
        peaks.push_back(last.peakMb);
        // Removed at once because main measures several inputs under the name "whole": the next
        // one would otherwise find the previous import in whole-project-0. The written bytes have
        // been counted by then.
        QDir(project).removeRecursively();
    }
    return {median(times), median(peaks), last.writtenMb, last.refused};
}

// Every input, written into `folder`.
void generateInputs(const QString& folder)
{
    // The file names here are repeated in main, which finds each input by its name, so the two
    // must change together.
    const QDir dir(folder);
    write(dir.filePath(QStringLiteral("generated.postman_collection.json")), postmanCollection());
    write(dir.filePath(QStringLiteral("generated.insomnia.json")), insomniaExport());
    write(dir.filePath(QStringLiteral("generated.har")), harRecording());
    brunoCollection(dir.filePath(QStringLiteral("bruno")));
    // Hostile files: each is refused, and reading it must not cost more than a few times its size either.
    std::string manyEntries = R"({"log":{"entries":[)";
    // Each entry is under 60 bytes, so this input weighs what the reader spends per entry rather
    // than per byte of text.
    for (int i = 0; i < 100'000; ++i)
        manyEntries += std::string(i ? "," : "") + R"({"request":{"method":"GET","url":"https://a.test/)" +
                       std::to_string(i) + R"("}})";
    manyEntries += "]}}";
    write(dir.filePath(QStringLiteral("hostile-many.har")), manyEntries);
    // A million opening brackets and no closing one: it is not valid JSON, and a reader that
    // recursed would need a stack frame for each level.
    write(dir.filePath(QStringLiteral("hostile-deep.json")), std::string(1'000'000, '['));
    // Nearly all of the file is a single string, and the item that is a number where a list
    // belongs comes only after it.
    write(dir.filePath(QStringLiteral("hostile-string.json")),
          R"({"info":{"name":")" + std::string(50'000'000, 'x') + R"("},"item":7})");
    write(
        dir.filePath(QStringLiteral("empty.json")),
        R"({"info":{"name":"Empty","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},"item":[]})");
    // Large collections, and a small file whose folder's 100 KB token would be copied into 10,000 requests.
    write(dir.filePath(QStringLiteral("large.postman_collection.json")), postmanCollection(200'000));
    write(dir.filePath(QStringLiteral("large.insomnia.json")), insomniaExport(100'000));
    // The file comes to about 740 KB, but a copy of the token in each of the 10,000 requests would
    // be 1 GB. It is written without indentation, which keeps the input small against that.
    Json items = Json::array();
    for (int i = 0; i < 10'000; ++i)
        items.push_back({{"name", "r"}, {"request", {{"method", "GET"}, {"url", "https://a.test/"}}}});
    write(
        dir.filePath(QStringLiteral("hostile-copies.json")),
        Json{{"info",
              {{"name", "P"}, {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}}},
             {"item",
              {{{"name", "F"},
                {"auth", {{"type", "bearer"}, {"bearer", {{{"key", "token"}, {"value", std::string(100'000, 't')}}}}}},
                {"item", std::move(items)}}}}}
            .dump());
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && std::string(argv[1]) == "--reader-memory") {
        const ReaderMemory memory = readHere(argv[2]);
        std::printf("%f %f\n", memory.peakMb, memory.resultMb);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--generate") {
        generateInputs(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    // Made by a process of its own: a child started from this one counts this one's peak memory as its own, so
    // this process stays small.
    QProcess generator;
    generator.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--generate"), dir.path()});
    // Everything below reads these files, so this waits for as long as the generator takes.
    generator.waitForFinished(-1);
    struct Format
    {
        const char* name;
        QString source;
        std::size_t bytes;
    };
    // Takes the size from the disk, whether the input is a file or, as for Bruno, a folder, whose
    // megabytes are turned back into bytes.
    const auto sized = [&](const char* name, const char* file) {
        const QString path = dir.filePath(QString::fromLatin1(file));
        const QFileInfo info(path);
        return Format{
            name, path,
            static_cast<std::size_t>(info.isDir() ? folderMb(path) * 1024 * 1024 : static_cast<double>(info.size()))};
    };
    // The order matters, as the whole-process table below picks these by index. The name "postman"
    // also selects the row that has a time goal.
    const std::vector<Format> formats{sized("postman", "generated.postman_collection.json"),
                                      sized("insomnia", "generated.insomnia.json"), sized("har", "generated.har"),
                                      sized("bruno", "bruno")};
    const std::vector<std::pair<const char*, QString>> hostile{
        {"har of 100,000 entries", dir.filePath(QStringLiteral("hostile-many.har"))},
        {"1,000,000 levels deep", dir.filePath(QStringLiteral("hostile-deep.json"))},
        {"a 50 MB string", dir.filePath(QStringLiteral("hostile-string.json"))}};
    // An empty import: the process's own footprint, which the ratios below leave out.
    const double baselineMb =
        measure(dir, QStringLiteral("empty"), dir.filePath(QStringLiteral("empty.json")).toStdString()).peakMb;

    std::printf(
        "format    requests   input      whole process   reader's peak   its result   beyond the result   goal\n");
    QStringList results;
    bool met = true;
    for (const Format& format : formats) {
        const Run run = measure(dir, QString::fromLatin1(format.name), format.source.toStdString());
        const double inputMb = static_cast<double>(format.bytes) / (1024.0 * 1024.0);
        const ReaderMemory memory = readerMemory(format.source.toStdString());
        // Only what the reader needs beyond its result is held against the input: a peak of 30 MB
        // with a result of 12 from a 6 MB file is 3.0.
        const double ratio = (memory.peakMb - memory.resultMb) / inputMb;
        // Only the Postman import has a time goal; the other formats pass on memory alone.
        const bool timeMet = std::string(format.name) != "postman" || run.millis <= kGoalMillis;
        met = met && timeMet && ratio <= kMemoryGoal;
        std::printf("%-8s  %8d   %5.1f MB   %8.1f ms     %6.1f MB    %6.1f MB    %4.1f× the input    %s%s\n",
                    format.name, kRequests, inputMb, run.millis, memory.peakMb, memory.resultMb, ratio,
                    std::string(format.name) == "postman" ? "1,000 ms, 4×" : "4×",
                    timeMet && ratio <= kMemoryGoal ? "" : "  MISSED");
        // Each arg call fills every place with the lowest number left, so the name goes into both
        // keys, as in postmanMillis and postmanReaderOverInput.
        results << QStringLiteral("\"%1Millis\": %2, \"%1ReaderOverInput\": %3")
                       .arg(QString::fromLatin1(format.name))
                       .arg(run.millis)
                       .arg(ratio);
    }
    for (const auto& [name, path] : hostile) {
        const double inputMb = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
        // The whole peak counts here, with nothing taken off for a result, since a refused file
        // leaves none.
        const double ratio = readerMemory(path.toStdString()).peakMb / inputMb;
        met = met && ratio <= kMemoryGoal;
        std::printf("refused: %-24s %5.1f MB                    %4.1f× the input                                4×%s\n",
                    name, inputMb, ratio, ratio <= kMemoryGoal ? "" : "  MISSED");
    }
    std::printf("(whole process: medians of %d runs into fresh projects)\n\n", kRounds);

    // The whole process against its input: peak memory beyond an empty import's, and the bytes written.
    std::printf("whole process, %.1f MB for an empty import    input      time        peak      beyond empty   written "
                "    goal\n",
                baselineMb);
    // The last field says whether the input has to be refused. It both allows exit code 1 in
    // importOnce and is compared with the outcome below.
    const std::vector<std::tuple<const char*, QString, bool>> wholes{
        {"postman, 10,000 requests", formats[0].source, false},
        {"insomnia, 10,000 requests", formats[1].source, false},
        {"har, 10,000 requests", formats[2].source, false},
        {"bruno, 10,000 requests", formats[3].source, false},
        {"postman, 200,000 requests", dir.filePath(QStringLiteral("large.postman_collection.json")), false},
        {"insomnia, 100,000 requests", dir.filePath(QStringLiteral("large.insomnia.json")), false},
        {"refused: 100 KB token × 10,000", dir.filePath(QStringLiteral("hostile-copies.json")), true}};
    for (const auto& [name, path, hostileFile] : wholes) {
        const QFileInfo info(path);
        const double inputMb = info.isDir() ? folderMb(path) : static_cast<double>(info.size()) / (1024.0 * 1024.0);
        const Run run = measure(dir, QStringLiteral("whole"), path.toStdString(), 3, hostileFile);
        // With 30 MB for an empty import, a peak of 130 MB on a 25 MB input gives 4.0, which still
        // meets the goal.
        const double beyond = (run.peakMb - baselineMb) / inputMb;
        const double written = run.writtenMb / inputMb;
        // A hostile file that is imported after all counts as a miss, even when its memory and its
        // written bytes stay within the limits.
        const bool ok = beyond <= kMemoryGoal && written <= kMemoryGoal && run.refused == hostileFile;
        met = met && ok;
        std::printf("%-40s  %7.1f MB  %7.0f ms  %7.1f MB   %4.1f×        %4.1f×       4×, 4×%s\n", name, inputMb,
                    run.millis, run.peakMb, beyond, written, ok ? "" : "  MISSED");
        results << QStringLiteral("\"%1 peakBeyondEmptyOverInput\": %2").arg(QString::fromLatin1(name)).arg(beyond);
    }
    // Written before the exit code is decided, so the figures are kept for a run that missed a
    // goal too.
    writeResult(benchmarkOutPath(argc, argv),
                QStringLiteral("{") + results.join(QStringLiteral(", ")) + QStringLiteral("}"));
    return met ? 0 : 1;
}
