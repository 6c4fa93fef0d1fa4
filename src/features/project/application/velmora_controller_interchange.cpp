// Bringing requests in from cURL commands and from other clients' files.
#include "features/project/application/velmora_controller.h"

#include "core/errors.h"
#include "core/services/import/collection_import.h"
#include "core/services/interchange/curl_service.h"
#include "core/services/storage/app_state_service.h"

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
                       WorkspaceChange change =
                           withRequestInserted(*m_state.workspace, *imported, {}, std::numeric_limits<int>::max(),
                                               newId(), kImportedCollectionName);
                       return saveWorkspace(std::move(change.workspace),
                                            selecting(change.selection, "Imported request from cURL"));
                   })
        .then([imported] { return *imported; });
}

QFuture<void> VelmoraController::importCollections(CollectionImport imported)
{
    // Run once: the requests move from the import into the collections, never copied.
    return enqueue("Importing collections", [this, imported = std::move(imported)]() mutable {
        if (!m_state.workspace) throw Error("Open a project first");
        ProjectWorkspace workspace = *m_state.workspace;
        const std::size_t requests = imported.requestCount();
        std::optional<std::string> first;
        for (ImportedCollection& collection : imported.collections) {
            const std::string id = newId();
            if (!first) first = id;
            RequestCollection added{.id = id,
                                    .name = collection.name,
                                    .fileName = collectionFileNameFor(workspace, collection.name),
                                    .requests = SharedList<VelmoraRequest>(std::move(collection.requests)),
                                    .folders = std::move(collection.folders),
                                    .settings = std::move(collection.settings)};
            workspace.collections.push_back(std::move(added));
        }
        auto secrets = workspace.settings.secretVariables;
        // The first environment the import brings values for becomes the selected one: its requests use it.
        std::optional<std::string> selected;
        for (const ImportedEnvironment& environment : imported.environments) {
            // An environment of the same name that one of the two leaves empty, or that holds the same values, is
            // one environment: exporting and importing again never adds "local-2", and an empty "local" takes the
            // imported values.
            const EnvironmentFile* same = nullptr;
            for (const EnvironmentFile& existing : workspace.environments)
                if (existing.name == environment.name) same = &existing;
            const bool importedEmpty = environment.variables.get().empty() && environment.secretNames.empty();
            if (same && (importedEmpty || same->variables.get() == environment.variables.get())) {
                if (!importedEmpty && !selected) selected = same->id;
                continue;
            }
            const std::string id =
                same && same->variables.get().empty() ? same->id : environmentIdFor(workspace, environment.name);
            if (!importedEmpty && !selected) selected = id;
            workspace = withEnvironmentSaved(workspace, EnvironmentFile{.id = id,
                                                                        .name = environment.name,
                                                                        .fileName = id + ".json",
                                                                        .variables = environment.variables});
            if (!environment.secretNames.empty()) secrets[id] = environment.secretNames;
        }
        workspace.settings = workspace.settings.copyWith(
            {.selectedEnvironmentId = selected.value_or(workspace.settings.selectedEnvironmentId),
             .secretVariables = std::move(secrets)});
        const auto counted = [](std::size_t count, const char* one, const char* many) {
            return std::to_string(count) + " " + (count == 1 ? one : many);
        };
        const std::size_t globalCount = imported.globals.get().size();
        std::vector<std::string> parts;
        if (requests > 0 || (imported.environments.empty() && globalCount == 0))
            parts.push_back(counted(requests, "request", "requests"));
        if (!imported.environments.empty())
            parts.push_back(counted(imported.environments.size(), "environment", "environments"));
        if (globalCount > 0) parts.push_back(counted(globalCount, "global variable", "global variables"));
        std::string message = "Imported " + parts.front();
        for (std::size_t i = 1; i < parts.size(); ++i) message += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
        if (globalCount == 0)
            return saveWorkspace(std::move(workspace), {.message = message, .selectedCollectionId = first});
        // Globals are the user's, not the project's: kept in their own file, over the values of the same names.
        Json globals = m_state.globals.get();
        for (const auto& [name, value] : imported.globals.get().items()) globals[name] = value;
        return m_services.appState.saveGlobals(JsonValue(globals))
            .then(this,
                  [this, workspace = std::move(workspace), globals, message, first]() mutable {
                      publish(m_state.copyWith({.globals = JsonValue(std::move(globals))}));
                      return saveWorkspace(std::move(workspace), {.message = message, .selectedCollectionId = first});
                  })
            .unwrap();
    });
}

} // namespace velmora
