// Saves a project over and over until it is killed, printing one line per finished save so that a crash test can
// choose a moment to kill it.
//
//   storage_crash_helper <project-dir>
//       renames the first collection each time;
//   storage_crash_helper <project-dir> --import <document> [--crash-at-rename N]
//       imports the document again and again, each time as a new version: `info.version` is the save's number and
//       every operationId ends in " #<number>", so that a checker can tell which import each file belongs to. With
//       --crash-at-rename, the process kills itself just before the N-th rename of its first save.
#include "core/services/openapi/openapi_import_service.h"
#include "core/services/storage/file_io.h"
#include "core/services/storage/project_storage_service.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace velmora;

constexpr int kMaxSaves = 100'000; // bounded even if nobody kills it

void renameForever(ProjectWorkspace workspace)
{
    for (int i = 0; i < kMaxSaves; ++i) {
        const std::string name = "Renamed " + std::to_string(i);
        workspace.collections.set(
            0, workspace.collections[0].copyWith(
                   {.name = name, .fileName = ProjectStorageService::createCollectionFileName(name)}));
        ProjectStorageService::saveWorkspaceNow(workspace);
        std::printf("saved %d\n", i);
        std::fflush(stdout);
    }
}

Json versioned(Json document, int version)
{
    document["info"]["version"] = std::to_string(version);
    for (auto& [path, item] : document["paths"].items()) {
        if (!item.is_object()) continue;
        for (auto& [method, operation] : item.items()) {
            if (!operation.is_object() || method == "parameters" || method == "servers") continue;
            const std::string base = operation.contains("operationId") && operation["operationId"].is_string()
                                         ? operation["operationId"].get<std::string>()
                                         : method + " " + path;
            operation["operationId"] = base + " #" + std::to_string(version);
        }
    }
    return document;
}

void importForever(ProjectWorkspace workspace, const std::string& document)
{
    const OpenApiImportService service;
    const OpenApiParsedSpec original = service.parseSpec(workspace.rootPath, document);
    // The import number goes on as the project's history does: a killed run's successor continues from there.
    int first = 0;
    if (workspace.settings.lastOpenApiImportAt)
        first = std::stoi(workspace.settings.lastOpenApiImportAt->substr(7)) + 1;
    for (int i = first; i < first + kMaxSaves; ++i) {
        const OpenApiParsedSpec parsed{DocumentTree::fromJson(versioned(original.document.root().toJson(), i)),
                                       original.relativePath};
        const OpenApiImportResult result = service.importSpec(workspace.collections, true, parsed);
        workspace = workspace.copyWith(
            {.settings = workspace.settings.copyWith({.lastOpenApiImportAt = "import " + std::to_string(i)}),
             .collections = result.collections});
        ProjectStorageService::saveWorkspaceNow(workspace, ImportedDocument{parsed.relativePath, parsed.document});
        std::printf("saved %d\n", i);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2 && argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: storage_crash_helper <project-dir> [--import <document> [--crash-at-rename N]]\n");
        return 2;
    }
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(argv[1]);
    if (argc == 2) {
        renameForever(std::move(workspace));
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[4], "--crash-at-rename") == 0) {
        static int renamesLeft = std::atoi(argv[5]);
        fileio::beforeEachRename([] {
            if (--renamesLeft == 0) std::raise(SIGKILL);
        });
    }
    importForever(std::move(workspace), argv[3]);
    return 0;
}
