// Changing the application state and looking up its selection.
#include "features/project/application/velmora_state.h"

#include "core/models/changes.h"

namespace velmora {

using changes::apply;
using changes::applyOptional;

// Derives the next application state from the current one and answers what is selected, what would
// be sent and what is out. copyWith changes a copy and leaves this state as it was, while setSends
// changes the state it is called on. The lookups return pointers into this very state, so they
// hold only until it is replaced: take them after publishing, as sendRequest does with the
// environment.
VelmoraState VelmoraState::copyWith(const Changes& changes) const
{
    VelmoraState next = *this;
    apply(next.isBusy, changes.isBusy);
    // Goes through setSends rather than a plain assignment, so isSending cannot fall out of step
    // with the list.
    if (changes.sendsInProgress) next.setSends(*changes.sendsInProgress);
    applyOptional(next.workspace, changes.workspace, changes.clearWorkspace);
    // The two selected ids have no clear flag, so an empty value here means unchanged; to empty a
    // selection, write the field on a copy of the state.
    applyOptional(next.selectedCollectionId, changes.selectedCollectionId);
    applyOptional(next.selectedRequestId, changes.selectedRequestId);
    applyOptional(next.lastResponse, changes.lastResponse, changes.clearLastResponse);
    applyOptional(next.detectedSpecPath, changes.detectedSpecPath, changes.clearDetectedSpecPath);
    apply(next.specChanged, changes.specChanged);
    apply(next.specStep, changes.specStep);
    apply(next.collectionSearch, changes.collectionSearch);
    apply(next.recentProjects, changes.recentProjects);
    apply(next.globals, changes.globals);
    apply(next.sessionValues, changes.sessionValues);
    apply(next.isCheckingForUpdates, changes.isCheckingForUpdates);
    apply(next.isInstallingUpdate, changes.isInstallingUpdate);
    apply(next.updateReadyToRestart, changes.updateReadyToRestart);
    apply(next.updateProgress, changes.updateProgress);
    applyOptional(next.availableUpdate, changes.availableUpdate, changes.clearAvailableUpdate);
    applyOptional(next.updateCurrentFile, changes.updateCurrentFile, changes.clearUpdateCurrentFile);
    applyOptional(next.updateError, changes.updateError, changes.clearUpdateError);
    applyOptional(next.dismissedUpdateVersion, changes.dismissedUpdateVersion, changes.clearDismissedUpdateVersion);
    applyOptional(next.message, changes.message, changes.clearMessage);
    return next;
}

void VelmoraState::setSends(std::vector<SendInProgress> sends)
{
    sendsInProgress = std::move(sends);
    // Reads the member, not the parameter, which has just been moved from.
    isSending = !sendsInProgress.empty();
}

const VelmoraRequest* VelmoraState::selectedRequest() const
{
    if (!workspace || !selectedRequestId) return nullptr;
    for (const auto& collection : workspace->collections)
        for (const auto& request : collection.requests)
            if (request.id == *selectedRequestId) return &request;
    return nullptr;
}

const EnvironmentFile* VelmoraState::selectedEnvironment() const
{
    if (!workspace || workspace->environments.empty()) return nullptr;
    for (const auto& environment : workspace->environments)
        if (environment.id == workspace->settings.selectedEnvironmentId) return &environment;
    // Reached when the settings name an environment that is not in the list.
    return &workspace->environments.front();
}

std::pair<EffectiveRequest, JsonValue> VelmoraState::outgoing(const VelmoraRequest& request,
                                                              const EnvironmentFile* environment) const
{
    if (!environment) environment = selectedEnvironment();
    EffectiveRequest effective = effectiveRequestIn(workspace ? &*workspace : nullptr, request);
    JsonValue variables =
        sendVariables(effective, environment ? environment->values() : JsonValue::emptyObject(), globals);
    // Session values are laid over the finished variables, so they win: with token "a" from the
    // environment and "b" captured, "b" goes out. The contents are copied out and wrapped anew,
    // and skipped when nothing was captured.
    if (!sessionValues->empty()) {
        Json withSession = variables.get();
        for (const auto& [name, value] : sessionValues->items()) withSession[name] = value;
        variables = JsonValue(std::move(withSession));
    }
    return {std::move(effective), std::move(variables)};
}

bool VelmoraState::specImported() const
{
    // A link alone is not enough: without a recorded import time the answer is no.
    return workspace && detectedSpecPath && workspace->settings.linkedOpenApiSpec == detectedSpecPath &&
           workspace->settings.lastOpenApiImportAt;
}

const SendInProgress* VelmoraState::sendOf(const std::optional<std::string>& requestId) const
{
    // Accepts an empty id so that the selected request's id can be passed as it is.
    if (!requestId) return nullptr;
    for (const SendInProgress& send : sendsInProgress)
        if (send.requestId == *requestId) return &send;
    return nullptr;
}

} // namespace velmora
