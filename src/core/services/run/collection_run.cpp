// Each step starts from the event loop, never from inside the one before it: a run of 10,000 requests refused
// before sending grows no stack, and a window stays responsive between two exchanges.
#include "core/services/run/collection_run.h"

#include "core/utilities/velmora_utils.h"

#include <QTimer>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

// Sends the steps of a run iteration by iteration, split into lanes that may overlap, and makes a
// record of each step sent or refused. startIteration builds the lanes and startLanes starts as
// many as the settings allow; each lane then alternates between sendNext and finishStep until its
// steps run out or the run stops. laneDone gives the free place to the next lane and, after the
// last one, queues the next iteration or the end. Captured values reach later requests through the
// lane's own values and the environment captures that all lanes share.
void layer(Json& into, const JsonValue& over)
{
    // A scope that is not an object adds nothing. A name in both takes the whole value from
    // `over`; nested objects are not merged.
    if (over->is_object())
        for (const auto& [name, value] : over->items()) into[name] = value;
}

// One name gives "Not sent: a is not defined", three give "Not sent: a, b and c are not defined".
// The list must not be empty, which sendNext checks.
std::string notDefined(const std::vector<std::string>& names)
{
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return "Not sent: " + list + (names.size() == 1 ? " is" : " are") + " not defined";
}

} // namespace

CollectionRun::CollectionRun(std::shared_ptr<const ProjectWorkspace> workspace,
                             std::optional<std::string> environmentId, std::vector<RunStep> steps, RunSettings settings,
                             RequestExecutionService& execution)
    : m_workspace(std::move(workspace))
    , m_steps(std::move(steps))
    , m_settings(std::move(settings))
    , m_execution(execution)
{
    // An id that matches nothing leaves the pointer null, the same as no environment. The pointer
    // goes into the workspace that m_workspace keeps alive; the loop reads the member because the
    // parameter has been moved from.
    if (environmentId)
        for (const EnvironmentFile& environment : m_workspace->environments)
            if (environment.id == *environmentId) m_environment = &environment;
}

std::vector<std::size_t> laneStarts(const std::vector<RunStep>& steps)
{
    std::vector<std::size_t> starts;
    // Only neighbours are compared, so a folder that comes back later starts another lane: folders
    // A, A, B, A give starts 0, 2, 3. Collections are compared by address.
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (i == 0 || steps[i].collection != steps[i - 1].collection ||
            steps[i].request->folderId != steps[i - 1].request->folderId)
            starts.push_back(i);
    return starts;
}

std::vector<RunStep> shardOf(const std::vector<RunStep>& steps, std::size_t index, std::size_t count)
{
    // FNV-1a of the lane's collection and folder: the same on every machine and in every run.
    const auto slice = [count](const RunStep& step) {
        std::uint64_t hash = 14695981039346656037ULL;
        // The newline keeps the two ids apart: without it "ab" with "c" would hash like "a" with
        // "bc". A request outside any folder hashes with an empty folder id.
        for (const std::string& part : {step.collection->id, std::string("\n"), step.request->folderId.value_or("")})
            for (const unsigned char c : part) hash = (hash ^ c) * 1099511628211ULL;
        // `count` must not be 0. An `index` of `count` or more matches no lane and gives an empty
        // list.
        return static_cast<std::size_t>(hash % count);
    };
    std::vector<RunStep> kept;
    const std::vector<std::size_t> starts = laneStarts(steps);
    for (std::size_t lane = 0; lane < starts.size(); ++lane) {
        const auto begin = steps.begin() + static_cast<std::ptrdiff_t>(starts[lane]);
        const auto end =
            lane + 1 < starts.size() ? steps.begin() + static_cast<std::ptrdiff_t>(starts[lane + 1]) : steps.end();
        // The first step speaks for its lane, as all its steps share collection and folder. Two
        // lanes of the same folder hash alike and land in the same slice, in their original order.
        if (slice(*begin) == index) kept.insert(kept.end(), begin, end);
    }
    return kept;
}

CollectionRun::~CollectionRun()
{
    // A run that ended by itself has nothing out. Otherwise its exchanges are cancelled, since
    // their continuations go away with m_context.
    if (m_finished) return;
    for (const Lane& lane : m_lanes)
        if (lane.outstanding) m_execution.cancel(*lane.outstanding);
}

std::size_t CollectionRun::iterationCount() const
{
    // With 3 rows, 1 iteration means 3 and 5 means 5, using rows 0, 1, 2, 0, 1. Data without rows
    // gives 0, and the run ends without sending.
    if (m_settings.data && m_settings.iterations <= 1) return m_settings.data->rowCount();
    return m_settings.iterations;
}

void CollectionRun::start()
{
    QMetaObject::invokeMethod(
        &m_context, [this] { startIteration(); }, Qt::QueuedConnection);
}

void CollectionRun::cancel()
{
    // Set before the exchanges are cancelled, so any continuation that follows reaches sendNext
    // with the flag up and ends its lane.
    m_cancelled = true;
    for (const Lane& lane : m_lanes)
        if (lane.outstanding) m_execution.cancel(*lane.outstanding);
}

// Reads the captures at the time of the call, so with parallel lanes the result can change between
// two sends.
JsonValue CollectionRun::environmentValues() const
{
    const JsonValue own = m_environment ? m_environment->values() : JsonValue::emptyObject();
    if (m_environmentCaptures->empty()) return own;
    Json values = own.get();
    layer(values, m_environmentCaptures);
    return JsonValue(std::move(values));
}

JsonValue CollectionRun::variablesFor(const EffectiveRequest& effective, const Lane& lane) const
{
    Json variables = sendVariables(effective, environmentValues(), m_settings.globals).get();
    // Later scopes win: an `id` of 1 in the data row gives way to a captured 7, and both give way
    // to an override.
    for (const JsonValue* scope : {&m_row, &lane.runtime, &m_settings.overrides}) layer(variables, *scope);
    return JsonValue(std::move(variables));
}

void CollectionRun::startIteration()
{
    // Every way to the end of a run passes here: cancelled, stopped after a failure, no steps, or
    // all iterations done.
    if (m_cancelled || m_stopping || m_steps.empty() || m_iteration >= iterationCount()) return finish();
    // The row count is tested first because the remainder by 0 is undefined.
    if (m_settings.data && m_settings.data->rowCount() > 0)
        m_row = m_settings.data->row(m_iteration % m_settings.data->rowCount());
    // laneDone queues an iteration only when no lane is active, so no pending continuation still
    // uses an index into the old list.
    m_lanes.clear();
    if (m_settings.parallel <= 1) {
        m_lanes.push_back({.next = 0, .end = m_steps.size(), .runtime = m_runtime});
    } else {
        // Each lane starts with its own copy of the values, so what one captures stays unseen by
        // the others unless it goes to the environment.
        const std::vector<std::size_t> starts = laneStarts(m_steps);
        for (std::size_t i = 0; i < starts.size(); ++i)
            m_lanes.push_back({.next = starts[i],
                               .end = i + 1 < starts.size() ? starts[i + 1] : m_steps.size(),
                               .runtime = m_runtime});
    }
    m_nextLane = 0;
    m_activeLanes = 0;
    startLanes();
}

void CollectionRun::startLanes()
{
    // A setting of 0 still runs one lane. With 5 lanes and 2 allowed, lanes 0 and 1 start, and
    // each one that ends lets the next in.
    while (!m_stopping && !m_cancelled && m_activeLanes < std::max<std::size_t>(1, m_settings.parallel) &&
           m_nextLane < m_lanes.size()) {
        ++m_activeLanes;
        const std::size_t lane = m_nextLane++;
        QMetaObject::invokeMethod(
            &m_context, [this, lane] { sendNext(lane); }, Qt::QueuedConnection);
    }
}

void CollectionRun::laneDone()
{
    --m_activeLanes;
    // Refills the free place before the count is tested, so the iteration ends only when no lane
    // is running or waiting.
    startLanes();
    if (m_activeLanes > 0) return;
    if (m_lanes.size() == 1) m_runtime = m_lanes.front().runtime; // one chain: its values go on
    ++m_iteration;
    // With nothing more to do, startIteration is still queued, without the delay, because it is
    // what calls finish.
    const bool more = !m_stopping && !m_cancelled && m_iteration < iterationCount();
    if (more && m_settings.delay.count() > 0)
        QTimer::singleShot(m_settings.delay, &m_context, [this] { startIteration(); });
    else
        QMetaObject::invokeMethod(
            &m_context, [this] { startIteration(); }, Qt::QueuedConnection);
}

void CollectionRun::sendNext(std::size_t laneIndex)
{
    Lane& lane = m_lanes[laneIndex];
    // Tested here because the flags may have changed while this call waited in the event loop or
    // for the delay.
    if (m_cancelled || m_stopping || lane.next == lane.end) return laneDone();
    const RunStep step = m_steps[lane.next];
    const EffectiveRequest effective = effectiveRequest(*step.collection, *step.request);
    // Built just before sending, so it includes what earlier steps, and other lanes through the
    // environment, have captured by now.
    const JsonValue variables = variablesFor(effective, lane);
    RunRecord record{.iteration = m_iteration, .step = step};
    // A placeholder left as it is would reach the server as literal text: the request is not sent.
    if (const std::vector<std::string> undefined = effective.request.undefinedVariables(variables.get());
        !undefined.empty() && !m_settings.allowUndefined) {
        // A refused step still becomes a record and goes through finishStep, so it is reported,
        // counts under bail and lets the lane move on.
        record.sent = false;
        record.failure = notDefined(undefined);
        record.result.error = record.failure;
        return finishStep(laneIndex, std::move(record));
    }
    // Noted before the request goes out, so cancel and the destructor can find it.
    lane.outstanding = effective.request.id;
    m_execution
        .execute(variables.get(), effective.request, m_workspace->settings.requestTimeouts, m_workspace->rootPath)
        .then(&m_context, [this, laneIndex, record = std::move(record), request = effective.request,
                           variables](RequestExecutionResult result) mutable {
            m_lanes[laneIndex].outstanding.reset();
            // The checks need the whole result, so they run before it is moved into the record.
            record.checks = checks::checkResponse(request, result, variables);
            record.result = std::move(result);
            finishStep(laneIndex, std::move(record));
        });
}

void CollectionRun::finishStep(std::size_t laneIndex, RunRecord record)
{
    Lane& lane = m_lanes[laneIndex];
    const RequestExecutionResult& result = record.result;
    // The first reason found is kept, in this order: a refusal or the exchange's error, the
    // status, a capture, an assertion. A 404 under failOnStatus gives "HTTP 404".
    if (!record.failure) {
        if (result.error)
            record.failure = *result.error;
        else if (m_settings.failOnStatus && result.statusCode.value_or(0) >= 400)
            record.failure = "HTTP " + std::to_string(*result.statusCode);
    }
    // What was captured is seen by every request after this one in its lane; the environment's, by every lane.
    Json runtime = lane.runtime.get();
    Json environment = m_environmentCaptures.get();
    for (const checks::CaptureOutcome& captured : record.checks.captures) {
        // A capture that found nothing sets no value, so one captured earlier under the same name
        // stays in use.
        if (!captured.value) {
            if (!record.failure) record.failure = captured.problem;
            continue;
        }
        (captured.toEnvironment ? environment : runtime)[captured.name] = captured.value->get();
    }
    lane.runtime = JsonValue(std::move(runtime));
    m_environmentCaptures = JsonValue(std::move(environment));
    for (const AssertionOutcome& assertion : record.checks.assertions)
        if (!assertion.passed && !record.failure) record.failure = assertion.name + ": " + assertion.error;

    // Stops new steps in every lane, but exchanges already out in other lanes are left to complete
    // and are still recorded.
    if (m_settings.bail && record.failure) m_stopping = true;
    if (onRecord) onRecord(record);
    ++lane.next;
    // When the lane has no more to send, sendNext is queued all the same and without the delay: it
    // sees the end and calls laneDone.
    const bool more = !m_stopping && lane.next < lane.end;
    if (more && m_settings.delay.count() > 0)
        QTimer::singleShot(m_settings.delay, &m_context, [this, laneIndex] { sendNext(laneIndex); });
    else
        QMetaObject::invokeMethod(
            &m_context, [this, laneIndex] { sendNext(laneIndex); }, Qt::QueuedConnection);
}

void CollectionRun::finish()
{
    // Keeps onFinished to a single call, and the destructor then has nothing to cancel.
    if (m_finished) return;
    m_finished = true;
    if (onFinished) onFinished();
}

} // namespace velmora
