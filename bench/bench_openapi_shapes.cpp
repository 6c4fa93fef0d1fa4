// OpenAPI documents of awkward shapes, made here: many tags (import and save time must grow with the document, not
// with its square), and a small document that names one large part thousands of times (the change report must not
// copy it per use).
// usage: bench_openapi_shapes [--benchmark_out=<file>]
#include "bench/bench_support.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/services/storage/project_storage_service.h"
#include "core/utilities/velmora_utils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using namespace velmora;

// Builds OpenAPI documents in memory and times the import, storage and change-report services on
// them. main() first compares two sharedPart() documents and measures time and the growth of peak
// memory. It then runs manyTags() documents of 2,000 and 20,000 tags through parse, import, a
// first save and a save after one edit. The second document has ten times the tags, so times that
// grow with the document rise about tenfold, while times that grow with its square rise about a
// hundredfold. Each case adds one object to a single JSON array string, which is written out at
// the end.
Json manyTags(int tags)
{
    Json paths = Json::object();
    // Every operation brings a tag of its own, so the document has as many tags as paths: i = 7
    // gives /things/7, getThing7 and "Tag 7".
    for (int i = 0; i < tags; ++i)
        paths["/things/" + std::to_string(i)]["get"] = Json{{"operationId", "getThing" + std::to_string(i)},
                                                            {"tags", Json::array({"Tag " + std::to_string(i)})},
                                                            {"responses", {{"200", {{"description", "ok"}}}}}};
    return Json{{"openapi", "3.0.3"}, {"info", {{"title", "Tags"}, {"version", "1"}}}, {"paths", std::move(paths)}};
}

// About 1.1 MB: one request body of 100 KB, named by every operation.
Json sharedPart(int operations, const std::string& example)
{
    Json paths = Json::object();
    // An operation holds only the short reference, never the 100 KB. With 10,000 operations, one
    // copy per use would come to about 1 GB, which the peak memory reading would show plainly.
    for (int i = 0; i < operations; ++i)
        paths["/p/" + std::to_string(i)]["post"] = Json{{"requestBody", {{"$ref", "#/components/requestBodies/Big"}}},
                                                        {"responses", {{"200", {{"description", "ok"}}}}}};
    return Json{
        {"openapi", "3.0.3"},
        {"info", {{"title", "Shared"}, {"version", "1"}}},
        {"paths", std::move(paths)},
        {"components",
         {{"requestBodies",
           {{"Big",
             {{"content",
               {{"application/json", {{"schema", {{"type", "object"}}}, {"example", {{"text", example}}}}}}}}}}}}}};
}

double millisSince(const QElapsedTimer& timer)
{
    // Taken from nanoseconds because elapsed() gives whole milliseconds and would lose the
    // fraction of a short step.
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QString results = QStringLiteral("[");

    // First: the peak memory it measures is the process's own so far.
    {
        // The two documents differ only in the letter that fills the shared example. The
        // operations read the same in both, so the difference can be found only through the
        // reference.
        const Json currentJson = sharedPart(10'000, std::string(100'000, 'a'));
        const DocumentTree current = DocumentTree::fromJson(currentJson);
        const DocumentTree previous = DocumentTree::fromJson(sharedPart(10'000, std::string(100'000, 'b')));
        const double documentMb = static_cast<double>(compactJson(currentJson).size()) / 1e6;
        // Read after both trees are built and the document's size is taken, so their memory is
        // already inside this mark. The mark never falls, so the growth below is just what the
        // comparison needs beyond the earlier peak.
        const long before = bench::statusKb("VmHWM:");
        QElapsedTimer timer;
        timer.start();
        const OpenApiChangeReport report = OpenApiImportService::diffSpecs(current.root(), previous.root());
        const double diffMs = millisSince(timer);
        const double grownMb = static_cast<double>(bench::statusKb("VmHWM:") - before) / 1024.0;
        std::printf(
            "change report of a %.1f MB document naming a 100 KB part 10,000 times: %.1f ms, peak memory +%.1f MB "
            "(%zu modified)\n",
            documentMb, diffMs, grownMb, report.modified.size());
        // The first case goes in without a comma; each later case puts one in front of itself.
        results += QStringLiteral(R"({"case": "shared part", "documentMb": %1, "diffMs": %2, "peakGrowthMb": %3})")
                       .arg(documentMb)
                       .arg(diffMs)
                       .arg(grownMb);
    }
    for (const int tags : {2'000, 20'000}) {
        QTemporaryDir project;
        const std::string root = project.path().toStdString();
        const std::string documentPath = root + "/openapi.json";
        {
            // The inner scope closes the file, which flushes it, before parseSpec() reads it back.
            QFile out(QString::fromStdString(documentPath));
            out.open(QIODevice::WriteOnly);
            out.write(QByteArray::fromStdString(compactJson(manyTags(tags))));
        }
        ProjectWorkspace workspace = ProjectStorageService::openProjectNow(root);
        const OpenApiImportService service;
        QElapsedTimer timer;
        // The import time covers reading and parsing the file as well as turning it into
        // collections, but not making the document or opening the project.
        timer.start();
        const OpenApiParsedSpec parsed = service.parseSpec(root, documentPath);
        const OpenApiImportResult result = service.importSpec(workspace.collections, false, parsed);
        const double importMs = millisSince(timer);
        workspace = workspace.copyWith({.collections = result.collections});
        timer.restart();
        ProjectStorageService::saveWorkspaceNow(workspace, ImportedDocument{parsed.relativePath, parsed.document});
        const double saveMs = millisSince(timer);
        // A later save that changes one request.
        RequestCollection first = workspace.collections[0];
        // "first" is a copy, so the edit reaches the workspace only when it is set back below.
        // This needs the import to have given at least one collection with one request.
        first.requests.set(0, first.requests[0].copyWith({.url = "{{baseUrl}}/edited"}));
        workspace.collections.set(0, first);
        // Restarted after the edit, so only the save is timed. Unlike the first save, this one
        // passes no imported document.
        timer.restart();
        ProjectStorageService::saveWorkspaceNow(workspace);
        const double laterSaveMs = millisSince(timer);
        std::printf("%6d tags: import %8.1f ms, first save %8.1f ms, later save %8.1f ms\n", tags, importMs, saveMs,
                    laterSaveMs);
        results += QStringLiteral(", ");
        results += QStringLiteral(R"({"case": "tags", "tags": %1, "importMs": %2, "saveMs": %3, "laterSaveMs": %4})")
                       .arg(tags)
                       .arg(importMs)
                       .arg(saveMs)
                       .arg(laterSaveMs);
    }

    bench::writeResult(bench::benchmarkOutPath(argc, argv), results + QStringLiteral("]"));
    return 0;
}
