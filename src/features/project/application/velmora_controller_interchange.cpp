// Bringing requests in from cURL commands.
#include "features/project/application/velmora_controller.h"

#include "core/errors.h"
#include "core/services/curl_service.h"

namespace velmora {
namespace {

constexpr const char* kImportedCollectionName = "Imported";

} // namespace

QFuture<VelmoraRequest> VelmoraController::importCurl(std::string command)
{
    auto imported = std::make_shared<VelmoraRequest>();
    return enqueue("Importing a cURL command",
                   [this, imported, command = std::move(command)] {
                       if (!m_state.workspace) throw Error("Open a project first");
                       *imported = CurlService::parse(command, newId());
                       ProjectWorkspace workspace = *m_state.workspace;
                       if (workspace.collections.empty()) workspace = withCollectionCreated(workspace, newId(), kImportedCollectionName);
                       const std::string collectionId = workspace.collections.front().id;
                       return saveWorkspace(withRequestAppended(workspace, collectionId, *imported),
                                            selecting({collectionId, imported->id}, "Imported request from cURL"));
                   })
        .then([imported] { return *imported; });
}

} // namespace velmora
