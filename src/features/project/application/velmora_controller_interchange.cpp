// Bringing requests in from cURL commands.
#include "features/project/application/velmora_controller.h"

#include "core/errors.h"
#include "core/services/curl_service.h"

#include <limits>

namespace velmora {
QFuture<VelmoraRequest> VelmoraController::importCurl(std::string command)
{
    auto imported = std::make_shared<VelmoraRequest>();
    return enqueue("Importing a cURL command",
                   [this, imported, command = std::move(command)] {
                       if (!m_state.workspace) throw Error("Open a project first");
                       *imported = CurlService::parse(command, newId());
                       // At the end of the first collection, or of a new "Imported" one.
                       WorkspaceChange change = withRequestInserted(*m_state.workspace, *imported, {},
                                                                    std::numeric_limits<int>::max(), newId(),
                                                                    kImportedCollectionName);
                       return saveWorkspace(std::move(change.workspace),
                                            selecting(change.selection, "Imported request from cURL"));
                   })
        .then([imported] { return *imported; });
}

} // namespace velmora
