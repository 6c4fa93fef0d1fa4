// Sending a request, remembering its response, and the project history.
#include "features/project/application/velmora_controller.h"

#include "core/errors.h"
#include "core/services/storage/body_files.h"
#include "core/services/http/request_execution_service.h"
#include "core/services/storage/secret_store.h"
#include "core/utilities/velmora_utils.h"

#include <QDateTime>

#include <atomic>

namespace velmora {

namespace {

std::vector<SendInProgress> without(std::vector<SendInProgress> sends, const std::string& requestId)
{
    std::erase_if(sends, [&](const SendInProgress& send) { return send.requestId == requestId; });
    return sends;
}

} // namespace

std::optional<std::string> VelmoraController::unallowedBodyFile(const VelmoraRequest& request, const std::string& projectFolder)
{
    if (!request.body || request.body->type != RequestBodyType::File || !request.body->hasContent() ||
        sendsNoBody(request.method))
        return std::nullopt;
    std::string resolved = bodyfiles::resolvedPath(*request.body->filePath, projectFolder);
    if (bodyfiles::standing(resolved, projectFolder) != bodyfiles::Standing::NotAllowed) return std::nullopt;
    return resolved;
}

namespace {

std::atomic<std::uint64_t>& allowances()
{
    static std::atomic<std::uint64_t> count{0};
    return count;
}

} // namespace

void VelmoraController::allowBodyFile(const std::string& resolvedPath)
{
    bodyfiles::allow(resolvedPath);
    ++allowances();
}

std::uint64_t VelmoraController::bodyFileAllowances()
{
    return allowances();
}

QFuture<void> VelmoraController::sendRequest(VelmoraRequest request, SendOptions options)
{
    if (!m_state.workspace) return QtFuture::makeReadyFuture();
    const std::string rootPath = m_state.workspace->rootPath;
    const std::string key = responseKey(rootPath, request.id);
    // A second press of Send (or Ctrl+R) while the request is out never sends a second copy.
    if (!m_sendsOut.insert(key).second) return QtFuture::makeReadyFuture();
    // Only the saves wait their turn in the queue: the exchange itself holds up no other operation, and several
    // sends of different requests may be out at once, each recording its own result when it comes back.
    QFuture<void> saved = options.saveFirst ? enqueue("Saving a request", [this, request] { return doSaveRequest(request); })
                                            : QtFuture::makeReadyFuture();
    return saved
        .then(this,
              [this, request, options, rootPath, key] {
                  if (!m_state.workspace || m_state.workspace->rootPath != rootPath) {
                      m_sendsOut.erase(key);
                      return QtFuture::makeReadyFuture();
                  }
                  std::vector<SendInProgress> sends = without(m_state.sendsInProgress, request.id);
                  sends.push_back({request.id, QDateTime::currentMSecsSinceEpoch()});
                  publish(m_state.copyWith({.isSending = true, .sendsInProgress = std::move(sends), .clearMessage = true}));
                  const EnvironmentFile* environment = m_state.selectedEnvironment();
                  if (options.environmentId) {
                      environment = nullptr;
                      for (const auto& candidate : m_state.workspace->environments)
                          if (candidate.id == *options.environmentId && !environment) environment = &candidate;
                  }
                  return m_services.requestExecution.execute(environment, request, m_state.workspace->settings.requestTimeouts, rootPath)
                      .then(this,
                            [this, rootPath, request](RequestExecutionResult result) {
                                return enqueue("Recording a response", [this, rootPath, request, result] {
                                    return recordSendResult(rootPath, request, result);
                                });
                            })
                      .unwrap();
              })
        .unwrap()
        .onFailed(this, [this, key] {
            // The save before sending failed: nothing left, and the request may be sent again.
            m_sendsOut.erase(key);
            std::rethrow_exception(std::current_exception());
        });
}

QFuture<void> VelmoraController::recordSendResult(const std::string& rootPath, const VelmoraRequest& request,
                                                  const RequestExecutionResult& result)
{
    m_responses.remember(responseKey(rootPath, request.id), result);
    if (result.body.size() >= ResponseMemory::kLargeBodyBytes) m_memoryReturn.start();
    m_sendsOut.erase(responseKey(rootPath, request.id));
    const std::string notice = sendNotice(result);
    // The send ends; its result is on screen only when its request is the one selected at that moment.
    const auto finish = [request, result](VelmoraState& state) {
        state.sendsInProgress = without(std::move(state.sendsInProgress), request.id);
        state.isSending = !state.sendsInProgress.empty();
        if (state.selectedRequestId == request.id) state.lastResponse = result;
    };
    if (!m_state.workspace || m_state.workspace->rootPath != rootPath) {
        // The project was left while the request was out: there is no history to record it in.
        VelmoraState next = m_state;
        next.isSending = !next.sendsInProgress.empty();
        publish(std::move(next));
        return QtFuture::makeReadyFuture();
    }
    RequestHistoryEntry entry = historyEntryFor(request, result, newId(), localTimestamp());
    entry.url = secrets::masked(std::move(entry.url), *m_state.workspace); // the history may be committed
    ProjectWorkspace workspace = withHistoryEntry(*m_state.workspace, std::move(entry));
    Publication publication{.message = notice, .alsoChange = finish};
    return saveWorkspace(std::move(workspace), std::move(publication)).onFailed(this, [this, finish, notice] {
        // The response still arrived: show it and end the send, and say that the history was not written.
        const std::exception_ptr error = std::current_exception();
        const std::string reason = failureMessage(error, "save the history");
        VelmoraState next = m_state;
        finish(next);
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
    return sendRequest(std::move(entry.request), {.saveFirst = false});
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
