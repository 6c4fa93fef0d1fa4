// Saves a project over and over, renaming its first collection each time, until it is killed. Prints one line
// per finished save so the crash-safety test can choose a moment to kill it.
#include "core/services/project_storage_service.h"

#include <cstdio>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: storage_crash_helper <project-dir>\n");
        return 2;
    }
    using namespace velmora;
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(argv[1]);
    constexpr int kMaxSaves = 100'000; // bounded even if nobody kills it
    for (int i = 0; i < kMaxSaves; ++i) {
        const std::string name = "Renamed " + std::to_string(i);
        workspace.collections.set(0, workspace.collections[0].copyWith(
                                         {.name = name, .fileName = ProjectStorageService::createCollectionFileName(name)}));
        ProjectStorageService::saveWorkspaceNow(workspace);
        std::printf("saved %d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
