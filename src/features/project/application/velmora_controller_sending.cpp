// Sending a request, remembering its response, and the project history.
#include "features/project/application/velmora_controller.h"

#include "core/services/checks/response_checks.h"

#include "core/errors.h"
#include "core/services/http/request_execution_service.h"
#include "core/services/storage/body_files.h"
#include "core/services/storage/secret_store.h"
#include "core/utilities/velmora_utils.h"

#include <QDateTime>

#include <atomic>

namespace velmora {

namespace {

std::vector<SendInProgress> without(std::vector<SendInProgress> sends, std::uint64_t token)
{
    std::erase_if(sends, [&](const SendInProgress& send) { return send.token == token; });
    return sends;
}

const SendInProgress* sendWith(const std::vector<SendInProgress>& sends, std::uint64_t token)
{
    for (const SendInProgress& send : sends)
        if (send.token == token) return &send;
    return nullptr;
}

} // namespace

std::optional<std::string> VelmoraController::unallowedBodyFile(const VelmoraRequest& request,
                                                                const std::string& projectFolder)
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
    // A send is out from the press on, through the save before it: a second press of Send (or Ctrl+R) meanwhile
    // never sends a second copy.
    if (m_state.sendOf(request.id)) return QtFuture::makeReadyFuture();
    const std::uint64_t token = ++m_lastSendToken;
    std::vector<SendInProgress> sends = m_state.sendsInProgress;
    sends.push_back({request.id, QDateTime::currentMSecsSinceEpoch(), false, token});
    publish(m_state.copyWith({.sendsInProgress = std::move(sends)}));
    // Only the saves wait their turn in the queue: the exchange itself holds up no other operation, and several
    // sends of different requests may be out at once, each recording its own result when it comes back.
    QFuture<void> saved = options.saveFirst
                              ? enqueue("Saving a request", [this, request] { return doSaveRequest(request); })
                              : QtFuture::makeReadyFuture();
    return saved
        .then(this,
              [this, request, options, rootPath, token] {
                  // Opening another project ended every send of this one.
                  if (!m_state.workspace || m_state.workspace->rootPath != rootPath) return QtFuture::makeReadyFuture();
                  publish(m_state.copyWith({.clearMessage = true}));
                  const EnvironmentFile* environment = m_state.selectedEnvironment();
                  if (options.environmentId) {
                      environment = nullptr;
                      for (const auto& candidate : m_state.workspace->environments)
                          if (candidate.id == *options.environmentId && !environment) environment = &candidate;
                  }
                  const SendInProgress* send = sendWith(m_state.sendsInProgress, token);
                  // What goes out is the request as its collection and folders make it, with their variables.
                  const auto [effective, variables] = m_state.outgoing(request, environment);
                  const std::optional<std::string> environmentId =
                      environment ? std::optional(environment->id) : std::nullopt;
                  QFuture<RequestExecutionResult> exchange =
                      send && send->cancelled
                          ? QtFuture::makeReadyFuture(RequestExecutionService::cancelledBeforeSending(
                                variables.get(), effective.request, rootPath))
                          : m_services.requestExecution.execute(variables.get(), effective.request,
                                                                m_state.workspace->settings.requestTimeouts, rootPath);
                  // The checks read the body, which may be large: they run beside the window, not in it.
                  if (!effective.request.captures.empty() || !effective.request.assertions.empty())
                      exchange =
                          exchange.then(QtFuture::Launch::Async,
                                        [checked = effective.request, sent = variables](RequestExecutionResult result) {
                                            if (!result.cancelled)
                                                result.checks = std::make_shared<const checks::CheckOutcomes>(
                                                    checks::checkResponse(checked, result, sent));
                                            return result;
                                        });
                  return exchange
                      .then(this,
                            [this, rootPath, request, token, environmentId](RequestExecutionResult result) {
                                return enqueue(
                                    "Recording a response", [this, rootPath, request, result, token, environmentId] {
                                        return recordSendResult(rootPath, request, result, token, environmentId);
                                    });
                            })
                      .unwrap();
              })
        .unwrap()
        .onFailed(this, [this, token] {
            // The save before sending failed: the send ends, and the request may be sent again.
            if (sendWith(m_state.sendsInProgress, token))
                publish(m_state.copyWith({.sendsInProgress = without(m_state.sendsInProgress, token)}));
            std::rethrow_exception(std::current_exception());
        });
}

QFuture<void> VelmoraController::recordSendResult(const std::string& rootPath, const VelmoraRequest& request,
                                                  const RequestExecutionResult& result, std::uint64_t token,
                                                  const std::optional<std::string>& environmentId)
{
    m_responses.remember(responseKey(rootPath, request.id), result);
    if (result.bodyBytes() >= ResponseMemory::kLargeBodyBytes) m_memoryReturn.start();
    const std::string notice = sendNotice(result);
    // The project was left while the request was out: there is no history to record it in, and its sends ended.
    if (!m_state.workspace || m_state.workspace->rootPath != rootPath) return QtFuture::makeReadyFuture();
    RequestHistoryEntry entry = historyEntryFor(request, result, newId(), localTimestamp());
    entry.url = secrets::masked(std::move(entry.url), *m_state.workspace); // the history may be committed
    for (AssertionOutcome& assertion : entry.assertions)
        assertion.error = secrets::masked(std::move(assertion.error), *m_state.workspace);
    ProjectWorkspace workspace = withHistoryEntry(*m_state.workspace, std::move(entry));
    const JsonValue session = withCaptures(workspace, result, environmentId);
    // The send ends; its result is on screen only when its request is the one selected at that moment.
    const auto finish = [request, result, token, session](VelmoraState& state) {
        state.setSends(without(std::move(state.sendsInProgress), token));
        if (state.selectedRequestId == request.id) state.lastResponse = result;
        state.sessionValues = session;
    };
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

JsonValue VelmoraController::withCaptures(ProjectWorkspace& workspace, const RequestExecutionResult& result,
                                          const std::optional<std::string>& environmentId) const
{
    if (!result.checks) return m_state.sessionValues;
    Json session = m_state.sessionValues.get();
    const EnvironmentFile* environment = nullptr;
    for (const EnvironmentFile& candidate : workspace.environments)
        if (environmentId && candidate.id == *environmentId) environment = &candidate;
    Json current = environment ? environment->currentValues.get() : Json::object();
    Json secrets = environment ? environment->variables.get() : Json::object();
    std::vector<std::string> secretNames;
    if (environment)
        if (const auto it = workspace.settings.secretVariables.find(environment->id);
            it != workspace.settings.secretVariables.end())
            secretNames = it->second;
    for (const checks::CaptureOutcome& captured : result.checks->captures) {
        if (!captured.value) continue;
        // The environment's current value is the user's own, kept outside the project; never its initial value. A
        // secret has only that one value, kept in the user's store as it always is.
        const bool secret = std::ranges::find(secretNames, captured.name) != secretNames.end();
        (captured.toEnvironment && environment ? (secret ? secrets : current) : session)[captured.name] =
            captured.value->get();
    }
    if (environment && (current != environment->currentValues.get() || secrets != environment->variables.get()))
        workspace = withEnvironmentSaved(
            workspace, environment->copyWith({.variables = JsonValue(secrets), .currentValues = JsonValue(current)}));
    return JsonValue(std::move(session));
}

void VelmoraController::cancelSend(const std::string& requestId)
{
    if (m_services.requestExecution.cancel(requestId)) return;
    // Still in the save before it: it ends there, and is recorded as cancelled without going out.
    const SendInProgress* send = m_state.sendOf(requestId);
    if (!send || send->cancelled) return;
    std::vector<SendInProgress> sends = m_state.sendsInProgress;
    for (SendInProgress& each : sends)
        if (each.requestId == requestId) each.cancelled = true;
    publish(m_state.copyWith({.sendsInProgress = std::move(sends)}));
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
