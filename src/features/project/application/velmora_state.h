// The one application state every view is drawn from: an immutable value, replaced as a whole on each change.
#pragma once

#include "core/models/effective_request.h"
#include "core/models/update_records.h"
#include "core/models/workspace_records.h"
#include "core/services/http/request_execution_result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

/// A send that is out: which request, and when it left (milliseconds since the epoch).
struct SendInProgress
{
    std::string requestId;
    std::int64_t startedAtMs = 0;
    bool cancelled = false;  // ended by the user while the save before it ran: it is recorded, never sent
    std::uint64_t token = 0; // which send this is: a request sent again after its project was reopened is another
    friend bool operator==(const SendInProgress&, const SendInProgress&) = default;
};

/// A linked document against what was last imported from it: not known yet, the same, or changed since.
enum class SpecStep
{
    Unknown,
    InStep,
    Changed
};

struct VelmoraState
{
    bool isBusy = false;
    bool isSending = false; // any send of the open project is out: follows sendsInProgress, set only with it
    std::vector<SendInProgress> sendsInProgress;
    std::optional<ProjectWorkspace> workspace;
    std::optional<std::string> selectedCollectionId;
    std::optional<std::string> selectedRequestId;
    std::optional<RequestExecutionResult> lastResponse;
    std::optional<std::string> detectedSpecPath;
    bool specChanged = false;
    SpecStep specStep = SpecStep::Unknown;
    std::string collectionSearch;
    std::vector<RecentProject> recentProjects;
    /// The user's global variables: the lowest scope, under every collection's, folder's and environment's.
    JsonValue globals = JsonValue::emptyObject();
    /// What the sends of this session captured: above every other scope, until the window closes.
    JsonValue sessionValues = JsonValue::emptyObject();
    bool isCheckingForUpdates = false;
    bool isInstallingUpdate = false;
    bool updateReadyToRestart = false;
    double updateProgress = 0.0;
    std::optional<AppUpdateInfo> availableUpdate;
    std::optional<std::string> updateCurrentFile;
    std::optional<std::string> updateError;
    std::optional<std::string> dismissedUpdateVersion;
    std::optional<std::string> message;

    struct Changes
    {
        std::optional<bool> isBusy;
        std::optional<std::vector<SendInProgress>> sendsInProgress; // isSending follows

        std::optional<ProjectWorkspace> workspace;
        std::optional<std::string> selectedCollectionId;
        std::optional<std::string> selectedRequestId;
        std::optional<RequestExecutionResult> lastResponse;
        std::optional<std::string> detectedSpecPath;
        std::optional<bool> specChanged;
        std::optional<SpecStep> specStep;
        std::optional<std::string> collectionSearch;
        std::optional<std::vector<RecentProject>> recentProjects;
        std::optional<JsonValue> globals;
        std::optional<JsonValue> sessionValues;
        std::optional<bool> isCheckingForUpdates;
        std::optional<bool> isInstallingUpdate;
        std::optional<bool> updateReadyToRestart;
        std::optional<double> updateProgress;
        std::optional<AppUpdateInfo> availableUpdate;
        std::optional<std::string> updateCurrentFile;
        std::optional<std::string> updateError;
        std::optional<std::string> dismissedUpdateVersion;
        std::optional<std::string> message;
        // Each flag wins over a value given for the same field in the same call.
        bool clearWorkspace = false;
        bool clearLastResponse = false;
        bool clearDetectedSpecPath = false;
        bool clearAvailableUpdate = false;
        bool clearUpdateCurrentFile = false;
        bool clearUpdateError = false;
        bool clearDismissedUpdateVersion = false;
        bool clearMessage = false;
    };
    [[nodiscard]] VelmoraState copyWith(const Changes& changes) const;
    /// The sends that are out, and with them whether any is.
    void setSends(std::vector<SendInProgress> sends);

    /// The first request, through the collections in order, whose id is the selected one.
    [[nodiscard]] const VelmoraRequest* selectedRequest() const;
    /// The environment the settings name, else the first one; none without a workspace or environments.
    [[nodiscard]] const EnvironmentFile* selectedEnvironment() const;
    /// The request as it goes out from its collection (inherited authentication and headers), with the variables it
    /// is sent with: the environment's (`environment`, else the selected one) over its collection's and folders'.
    [[nodiscard]] std::pair<EffectiveRequest, JsonValue> outgoing(const VelmoraRequest& request,
                                                                  const EnvironmentFile* environment = nullptr) const;
    /// The detected document is the one the project last imported (and linked).
    [[nodiscard]] bool specImported() const;
    /// The send of that request that is out, if any.
    [[nodiscard]] const SendInProgress* sendOf(const std::optional<std::string>& requestId) const;

    friend bool operator==(const VelmoraState&, const VelmoraState&) = default;
};

} // namespace velmora
