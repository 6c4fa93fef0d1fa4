// The services a controller works with, built on a temporary data folder for one test: one place, so every
// controller test wires them alike.
#pragma once

#include "core/services/http/request_execution_service.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/services/storage/app_state_service.h"
#include "core/services/storage/project_storage_service.h"
#include "core/services/storage/user_files.h"
#include "features/project/application/velmora_controller.h"

#include <QString>

namespace velmora::test {

struct TestServices
{
    /// Points this process's per-user files at `dataFolder` from now on.
    explicit TestServices(const QString& dataFolder, RequestExecutionOptions executionOptions = {})
        : execution(executionOptions)
    {
        userfiles::useDataFolder(dataFolder.toStdString());
    }

    /// The services for a controller; without `update` no update is ever looked for.
    VelmoraServices services(UpdateService* update = nullptr)
    {
        return VelmoraServices{storage, appState, execution, openApiImport, update};
    }

    ProjectStorageService storage;
    AppStateService appState;
    RequestExecutionService execution;
    OpenApiImportService openApiImport;
};

} // namespace velmora::test
