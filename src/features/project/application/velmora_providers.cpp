// Lazily built services and controller.
#include "features/project/application/velmora_providers.h"

#include "core/services/http/request_execution_service.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/services/storage/app_state_service.h"
#include "core/services/storage/project_storage_service.h"
#include "core/services/update/desktop_update_service.h"
#include "features/project/application/response_memory.h"

namespace velmora {

// Creates nothing up front: each accessor builds its object on the first call and returns that
// same object afterwards. Asking for the controller pulls in the services it needs, so it can be
// the first call made. The references handed out stay valid only while this object lives.
VelmoraProviders::VelmoraProviders(FolderPicker pickFolder, bool withUpdates)
    : m_pickFolder(std::move(pickFolder))
    , m_withUpdates(withUpdates)
{
}

VelmoraProviders::~VelmoraProviders() = default;

ProjectStorageService& VelmoraProviders::projectStorageService()
{
    if (!m_projectStorage) m_projectStorage = std::make_unique<ProjectStorageService>();
    return *m_projectStorage;
}

AppStateService& VelmoraProviders::appStateService()
{
    if (!m_appState) m_appState = std::make_unique<AppStateService>();
    return *m_appState;
}

RequestExecutionService& VelmoraProviders::requestExecutionService()
{
    // The window shows a body as a tree of its values, and keeps only a few bodies: each comes with its index,
    // which the memory of responses counts, and a large JSON one without a pretty copy beside it.
    if (!m_requestExecution)
        m_requestExecution = std::make_unique<RequestExecutionService>(
            RequestExecutionOptions{.bodyForms = {.prettyUpTo = ResponseMemory::kLargeBodyBytes * 4, .index = true}});
    return *m_requestExecution;
}

OpenApiImportService& VelmoraProviders::openApiImportService()
{
    if (!m_openApiImport) m_openApiImport = std::make_unique<OpenApiImportService>();
    return *m_openApiImport;
}

// The withUpdates choice is not consulted here, only in velmoraController(): a direct call builds
// the service either way.
UpdateService& VelmoraProviders::updateService()
{
    if (!m_update) m_update = std::make_unique<DesktopUpdateService>();
    return *m_update;
}

VelmoraController& VelmoraProviders::velmoraController()
{
    if (!m_controller) {
        m_controller = std::make_unique<VelmoraController>(
            VelmoraServices{projectStorageService(), appStateService(), requestExecutionService(),
                            openApiImportService(), m_withUpdates ? &updateService() : nullptr},
            m_pickFolder);
    }
    return *m_controller;
}

} // namespace velmora
