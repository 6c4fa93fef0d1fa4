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
    std::chrono::milliseconds delay{0}; // between two requests
    bool bail = false;                  // stop after the first failure
    bool failOnStatus = false;          // a status of 400 or more fails the exchange
    bool allowUndefined = false;        // send a request whose variables are not all defined
    /// How many lanes run side by side: a lane is the requests of one folder (or of a collection's top) in their
    /// order, with the values its own requests captured. One lane runs everything in order, as one chain.
    std::size_t parallel = 1;
    JsonValue globals = JsonValue::emptyObject();   // the lowest scope
    JsonValue overrides = JsonValue::emptyObject(); // over every scope: values given on the command line
};

/// Where each lane of the steps starts: a new one wherever the collection or the folder changes.
std::vector<std::size_t> laneStarts(const std::vector<RunStep>& steps);
/// The `index`-th (from 0) of `count` slices of the steps, a whole lane each, chosen by the lane's collection and
/// folder: the same project always slices the same way, and the slices together hold every step once.
std::vector<RunStep> shardOf(const std::vector<RunStep>& steps, std::size_t index, std::size_t count);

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
    /// Ends the exchanges that are out and the run with them.
    void cancel();
    [[nodiscard]] bool isFinished() const { return m_finished; }

    /// The iterations the settings make: the data's rows when there is data and no more iterations were asked for.
    [[nodiscard]] std::size_t iterationCount() const;
    /// The environment's values as a send would take them now: its own, with what captures set as its current ones.
    [[nodiscard]] JsonValue environmentValues() const;
    [[nodiscard]] const EnvironmentFile* environment() const { return m_environment; }

private:
    struct Lane
    {
        std::size_t next = 0; // the step it sends next
        std::size_t end = 0;
        JsonValue runtime = JsonValue::emptyObject(); // what its requests captured
        std::optional<std::string> outstanding;       // the id of its request that is out
    };

    void startIteration();
    void startLanes();
    void sendNext(std::size_t lane);
    void finishStep(std::size_t lane, RunRecord record);
    void laneDone();
    void finish();
    /// The variables of one exchange, lowest first: globals, the collection's and folders', the environment's (with
    /// captured current values), the iteration's data, the lane's captured values, the overrides.
    [[nodiscard]] JsonValue variablesFor(const EffectiveRequest& effective, const Lane& lane) const;

    std::shared_ptr<const ProjectWorkspace> m_workspace;
    const EnvironmentFile* m_environment = nullptr;
    std::vector<RunStep> m_steps;
    RunSettings m_settings;
    RequestExecutionService& m_execution;
    QObject m_context; // the continuations run while the run lives, and never after
    std::size_t m_iteration = 0;
    std::vector<Lane> m_lanes; // of the iteration under way
    std::size_t m_nextLane = 0;
    std::size_t m_activeLanes = 0;
    JsonValue m_runtime = JsonValue::emptyObject(); // a single lane's values go on to the next iteration
    JsonValue m_environmentCaptures = JsonValue::emptyObject();
    JsonValue m_row = JsonValue::emptyObject();
    bool m_stopping = false; // after a failure under bail: no step starts
    bool m_cancelled = false;
    bool m_finished = false;
};

} // namespace velmora
