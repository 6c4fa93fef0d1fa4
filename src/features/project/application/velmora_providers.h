// Builds each service once, on first use, and the controller from them; everything lives as long as this object.
#pragma once

#include "features/project/application/velmora_controller.h"

#include <memory>

namespace velmora {

class VelmoraProviders
{
public:
    /// Without `withUpdates` no update service is built and no update is ever looked for (tests, screenshots).
    explicit VelmoraProviders(FolderPicker pickFolder, bool withUpdates = true);
    ~VelmoraProviders();
    VelmoraProviders(const VelmoraProviders&) = delete;
    VelmoraProviders& operator=(const VelmoraProviders&) = delete;

    ProjectStorageService& projectStorageService();
    AppStateService& appStateService();
    RequestExecutionService& requestExecutionService();
    OpenApiImportService& openApiImportService();
    UpdateService& updateService();
    VelmoraController& velmoraController();

private:
    FolderPicker m_pickFolder;
    bool m_withUpdates = true;
    std::unique_ptr<ProjectStorageService> m_projectStorage;
    std::unique_ptr<AppStateService> m_appState;
    std::unique_ptr<RequestExecutionService> m_requestExecution;
    std::unique_ptr<OpenApiImportService> m_openApiImport;
    std::unique_ptr<UpdateService> m_update;
    std::unique_ptr<VelmoraController> m_controller; // declared last: destroyed before the services it uses
};

} // namespace velmora
