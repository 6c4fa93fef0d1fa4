// Creating, selecting, storing and deleting environments.
#include "features/project/application/velmora_controller.h"

namespace velmora {
namespace {

// Changes the project's environments and its request time limits, one queued operation at a time.
// The public methods only hand a lambda to enqueue; it looks at m_state.workspace when its turn
// comes, so it builds on what earlier operations published and ends quietly when no project is
// open. A changed copy of the workspace then goes to saveWorkspace, which writes it before
// publishing. The two helpers at the end do not queue, because an operation that waited for
// another queued one would hold up the very queue it waits for.
constexpr const char* kEnvironmentSaved = "Environment saved";

} // namespace

QFuture<void> VelmoraController::createEnvironment(std::string name)
{
    return enqueue("Creating an environment", [this, name = std::move(name)] {
        if (!m_state.workspace) return QtFuture::makeReadyFuture();
        // A name whose slug is already taken gets its own id, so no environment's variables are replaced.
        const std::string id = environmentIdFor(*m_state.workspace, name);
        const EnvironmentFile environment{.id = id, .name = name, .fileName = id + ".json"};
        // Two saves inside one operation. The second step reads m_state again, after the first has
        // published, so its copy already holds the new environment. If the first save fails the
        // selection is skipped; if only the second fails, the environment is already stored.
        return doSaveEnvironment(environment, kEnvironmentSaved)
            .then(this, [this, id] { return doSelectEnvironment(id); })
            .unwrap();
    });
}

QFuture<void> VelmoraController::selectEnvironment(std::string id)
{
    return enqueue("Selecting an environment", [this, id = std::move(id)] { return doSelectEnvironment(id); });
}

QFuture<void> VelmoraController::saveEnvironment(EnvironmentFile environment,
                                                 std::optional<std::vector<std::string>> secretNames)
{
    return enqueue("Saving an environment",
                   [this, environment = std::move(environment), secretNames = std::move(secretNames)] {
                       if (!m_state.workspace) return QtFuture::makeReadyFuture();
                       ProjectWorkspace workspace = withEnvironmentSaved(*m_state.workspace, environment);
                       // Absent names leave the stored list alone, while an empty list removes the
                       // environment's entry. Otherwise the list is replaced whole: saving {"a"}
                       // over {"a", "b"} leaves only "a" secret.
                       if (secretNames) {
                           auto secrets = workspace.settings.secretVariables;
                           if (secretNames->empty())
                               secrets.erase(environment.id);
                           else
                               secrets[environment.id] = *secretNames;
                           workspace.settings = workspace.settings.copyWith({.secretVariables = std::move(secrets)});
                       }
                       return saveWorkspace(std::move(workspace), {.message = kEnvironmentSaved});
                   });
}

QFuture<void> VelmoraController::setRequestTimeouts(RequestTimeouts timeouts)
{
    return enqueue("Saving the time limits", [this, timeouts] {
        if (!m_state.workspace) return QtFuture::makeReadyFuture();
        const ProjectWorkspace& workspace = *m_state.workspace;
        return saveWorkspace(
            workspace.copyWith({.settings = workspace.settings.copyWith({.requestTimeouts = timeouts})}),
            {.message = "Time limits saved"});
    });
}

QFuture<void> VelmoraController::deleteEnvironment(std::string id)
{
    return enqueue("Deleting an environment", [this, id = std::move(id)] {
        if (!m_state.workspace) return QtFuture::makeReadyFuture();
        return saveWorkspace(withEnvironmentDeleted(*m_state.workspace, id), {.message = "Environment deleted"});
    });
}

QFuture<void> VelmoraController::doSaveEnvironment(const EnvironmentFile& environment, const char* notice)
{
    if (!m_state.workspace) return QtFuture::makeReadyFuture();
    // The changed workspace is built before this returns, so the caller's environment may be a
    // local that ends with the call.
    return saveWorkspace(withEnvironmentSaved(*m_state.workspace, environment), {.message = notice});
}

QFuture<void> VelmoraController::doSelectEnvironment(const std::string& id)
{
    if (!m_state.workspace) return QtFuture::makeReadyFuture();
    ProjectWorkspace workspace = *m_state.workspace;
    workspace.settings = workspace.settings.copyWith({.selectedEnvironmentId = id});
    return saveWorkspace(std::move(workspace), {.message = "Environment selected"});
}

} // namespace velmora
