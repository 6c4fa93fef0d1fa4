// A run: requests sent one after another, for each iteration, each with what the ones before it captured, and each
// response checked. The one runner of the command line and the window.
#pragma once

#include "core/models/effective_request.h"
#include "core/services/checks/response_checks.h"
#include "core/services/http/request_execution_service.h"
#include "core/services/run/run_data.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct RunStep
{
    const RequestCollection* collection = nullptr;
    const VelmoraRequest* request = nullptr;
};

/// One exchange of a run, or one the run refused to send.
struct RunRecord
{
    std::size_t iteration = 0; // from 0
    RunStep step;
    RequestExecutionResult result;
    checks::CheckOutcomes checks;
    /// Why it counts as failed: the exchange's error, a variable left undefined, the status under failOnStatus, a
    /// capture that found nothing or an assertion that did not hold, the first of them.
    std::optional<std::string> failure;
    bool sent = true;
};

struct RunSettings
{
    std::size_t iterations = 1;
    /// One iteration per row, its columns as variables; with more iterations than rows, the rows come round again.
    std::shared_ptr<const RunData> data;
    std::chrono::milliseconds delay{0};             // between two requests
    bool bail = false;                              // stop after the first failure
    bool failOnStatus = false;                      // a status of 400 or more fails the exchange
    bool allowUndefined = false;                    // send a request whose variables are not all defined
    JsonValue globals = JsonValue::emptyObject();   // the lowest scope
    JsonValue overrides = JsonValue::emptyObject(); // over every scope: values given on the command line
};

class CollectionRun
{
public:
    /// `steps` point into `workspace`, which the run keeps. `environmentId` names the environment sent with (none:
    /// no environment). `execution` must outlive the run.
    CollectionRun(std::shared_ptr<const ProjectWorkspace> workspace, std::optional<std::string> environmentId,
                  std::vector<RunStep> steps, RunSettings settings, RequestExecutionService& execution);
    ~CollectionRun();
    CollectionRun(const CollectionRun&) = delete;
    CollectionRun& operator=(const CollectionRun&) = delete;

    /// Called on the run's thread for each record as it is made, and once when the run is over.
    std::function<void(const RunRecord&)> onRecord;
    std::function<void()> onFinished;

    /// Starts on the next turn of the event loop.
    void start();
    /// Ends the exchange that is out and the run with it.
    void cancel();
    [[nodiscard]] bool isFinished() const { return m_finished; }

    /// The iterations the settings make: the data's rows when there is data and no more iterations were asked for.
    [[nodiscard]] std::size_t iterationCount() const;
    /// The values captures set for the rest of the run.
    [[nodiscard]] const JsonValue& runtimeValues() const { return m_runtime; }
    /// The environment's values as a send would take them now: its own, with what captures set as its current ones.
    [[nodiscard]] JsonValue environmentValues() const;
    [[nodiscard]] const EnvironmentFile* environment() const { return m_environment; }

private:
    void sendNext();
    void finishStep(RunRecord record);
    void finish();
    /// The variables of one exchange, lowest first: globals, the collection's and folders', the environment's (with
    /// captured current values), the iteration's data, the run's captured values, the overrides.
    [[nodiscard]] JsonValue variablesFor(const EffectiveRequest& effective) const;

    std::shared_ptr<const ProjectWorkspace> m_workspace;
    const EnvironmentFile* m_environment = nullptr;
    std::vector<RunStep> m_steps;
    RunSettings m_settings;
    RequestExecutionService& m_execution;
    QObject m_context; // the continuations run while the run lives, and never after
    std::size_t m_iteration = 0;
    std::size_t m_next = 0;
    JsonValue m_runtime = JsonValue::emptyObject();
    JsonValue m_environmentCaptures = JsonValue::emptyObject();
    JsonValue m_row = JsonValue::emptyObject();
    std::optional<std::string> m_outstanding; // the id of the request that is out
    bool m_cancelled = false;
    bool m_finished = false;
};

} // namespace velmora
