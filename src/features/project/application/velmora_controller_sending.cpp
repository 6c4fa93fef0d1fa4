// Sending a request, remembering its response, and the project history.
#include "features/project/application/velmora_controller.h"

#include "core/errors.h"
#include "core/services/request_execution_service.h"
#include "core/utilities/velmora_utils.h"

namespace velmora {

QFuture<void> VelmoraController::sendRequest(VelmoraRequest request, std::optional<std::string> environmentId)
{
    if (!m_state.workspace) return QtFuture::makeReadyFuture();
    // Only the saves wait their turn in the queue: the exchange itself holds up no other operation, and several
    // sends may be out at once, each recording its own result when it comes back.
    return enqueue("Saving a request", [this, request] { return doSaveRequest(request); })
        .then(this,
              [this, request, environmentId] {
                  if (!m_state.workspace) return QtFuture::makeReadyFuture();
                  const std::string rootPath = m_state.workspace->rootPath;
                  publish(m_state.copyWith({.isSending = true, .clearMessage = true}));
                  const EnvironmentFile* environment = m_state.selectedEnvironment();
                  if (environmentId) {
                      environment = nullptr;
                      for (const auto& candidate : m_state.workspace->environments)
                          if (candidate.id == *environmentId && !environment) environment = &candidate;
                  }
                  return m_services.requestExecution.execute(environment, request)
                      .then(this,
                            [this, rootPath, request](RequestExecutionResult result) {
                                return enqueue("Recording a response", [this, rootPath, request, result] {
                                    return recordSendResult(rootPath, request, result);
                                });
                            })
                      .unwrap();
              })
        .unwrap();
}

QFuture<void> VelmoraController::recordSendResult(const std::string& rootPath, const VelmoraRequest& request,
                                                  const RequestExecutionResult& result)
{
    m_responses[responseKey(rootPath, request.id)] = result;
    const std::string notice = sendNotice(result);
    if (!m_state.workspace || m_state.workspace->rootPath != rootPath) {
        // The project was left while the request was out: there is no history to record it in.
        publish(m_state.copyWith({.isSending = false}));
        return QtFuture::makeReadyFuture();
    }
    ProjectWorkspace workspace =
        withHistoryEntry(*m_state.workspace, historyEntryFor(request, result, newId(), localTimestamp()));
    Publication publication{.message = notice, .alsoChange = [result](VelmoraState& state) {
                                state.isSending = false;
                                state.lastResponse = result;
                            }};
    return saveWorkspace(std::move(workspace), std::move(publication)).onFailed(this, [this, result, notice] {
        // The response still arrived: show it and end the send, and say that the history was not written.
        const std::exception_ptr error = std::current_exception();
        std::string reason = "unexpected error";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& exception) {
            reason = exception.what();
        } catch (...) {
        }
        VelmoraState next = m_state;
        next.isSending = false;
        next.lastResponse = result;
        next.message = notice + " (the history could not be saved: " + reason + ")";
        publish(std::move(next));
        std::rethrow_exception(error);
    });
}

void VelmoraController::cancelSend(const std::string& requestId)
{
    m_services.requestExecution.cancel(requestId);
}

QFuture<void> VelmoraController::rerunHistory(RequestHistoryEntry entry)
{
    return sendRequest(std::move(entry.request), std::nullopt);
}

QFuture<void> VelmoraController::clearHistory()
{
    return enqueue("Clearing the history", [this] {
        if (!m_state.workspace) return QtFuture::makeReadyFuture();
        ProjectWorkspace workspace = *m_state.workspace;
        workspace.history.clear();
        return saveWorkspace(std::move(workspace), {.message = "History cleared"});
    });
}

} // namespace velmora
