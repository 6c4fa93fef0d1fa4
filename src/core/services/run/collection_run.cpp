// Each step starts from the event loop, never from inside the one before it: a run of 10,000 requests refused
// before sending grows no stack, and a window stays responsive between two exchanges.
#include "core/services/run/collection_run.h"

#include "core/utilities/velmora_utils.h"

#include <QTimer>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

void layer(Json& into, const JsonValue& over)
{
    if (over->is_object())
        for (const auto& [name, value] : over->items()) into[name] = value;
}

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
    if (environmentId)
        for (const EnvironmentFile& environment : m_workspace->environments)
            if (environment.id == *environmentId) m_environment = &environment;
}

CollectionRun::~CollectionRun()
{
    if (m_outstanding && !m_finished) m_execution.cancel(*m_outstanding);
}

std::size_t CollectionRun::iterationCount() const
{
    if (m_settings.data && m_settings.iterations <= 1) return m_settings.data->rowCount();
    return m_settings.iterations;
}

void CollectionRun::start()
{
    QMetaObject::invokeMethod(
        &m_context, [this] { sendNext(); }, Qt::QueuedConnection);
}

void CollectionRun::cancel()
{
    m_cancelled = true;
    if (m_outstanding) m_execution.cancel(*m_outstanding);
}

JsonValue CollectionRun::environmentValues() const
{
    const JsonValue own = m_environment ? m_environment->values() : JsonValue::emptyObject();
    if (m_environmentCaptures->empty()) return own;
    Json values = own.get();
    layer(values, m_environmentCaptures);
    return JsonValue(std::move(values));
}

JsonValue CollectionRun::variablesFor(const EffectiveRequest& effective) const
{
    Json variables = sendVariables(effective, environmentValues(), m_settings.globals).get();
    for (const JsonValue* scope : {&m_row, &m_runtime, &m_settings.overrides}) layer(variables, *scope);
    return JsonValue(std::move(variables));
}

void CollectionRun::sendNext()
{
    if (m_next == m_steps.size()) {
        m_next = 0;
        ++m_iteration;
    }
    if (m_cancelled || m_steps.empty() || m_iteration >= iterationCount()) return finish();
    if (m_next == 0 && m_settings.data && m_settings.data->rowCount() > 0)
        m_row = m_settings.data->row(m_iteration % m_settings.data->rowCount());

    const RunStep step = m_steps[m_next];
    const EffectiveRequest effective = effectiveRequest(*step.collection, *step.request);
    const JsonValue variables = variablesFor(effective);
    RunRecord record{.iteration = m_iteration, .step = step};
    // A placeholder left as it is would reach the server as literal text: the request is not sent.
    if (const std::vector<std::string> undefined = effective.request.undefinedVariables(variables.get());
        !undefined.empty() && !m_settings.allowUndefined) {
        record.sent = false;
        record.failure = notDefined(undefined);
        record.result.error = record.failure;
        return finishStep(std::move(record));
    }
    m_outstanding = effective.request.id;
    m_execution
        .execute(variables.get(), effective.request, m_workspace->settings.requestTimeouts, m_workspace->rootPath)
        .then(&m_context, [this, record = std::move(record), request = effective.request,
                           variables](RequestExecutionResult result) mutable {
            m_outstanding.reset();
            record.checks = checks::checkResponse(request, result, variables);
            record.result = std::move(result);
            finishStep(std::move(record));
        });
}

void CollectionRun::finishStep(RunRecord record)
{
    const RequestExecutionResult& result = record.result;
    if (!record.failure) {
        if (result.error)
            record.failure = *result.error;
        else if (m_settings.failOnStatus && result.statusCode.value_or(0) >= 400)
            record.failure = "HTTP " + std::to_string(*result.statusCode);
    }
    // What was captured is seen by every request after this one.
    Json runtime = m_runtime.get();
    Json environment = m_environmentCaptures.get();
    for (const checks::CaptureOutcome& captured : record.checks.captures) {
        if (!captured.value) {
            if (!record.failure) record.failure = captured.problem;
            continue;
        }
        (captured.toEnvironment ? environment : runtime)[captured.name] = captured.value->get();
    }
    m_runtime = JsonValue(std::move(runtime));
    m_environmentCaptures = JsonValue(std::move(environment));
    for (const AssertionOutcome& assertion : record.checks.assertions)
        if (!assertion.passed && !record.failure) record.failure = assertion.name + ": " + assertion.error;

    const bool stop = m_settings.bail && record.failure;
    if (onRecord) onRecord(record);
    ++m_next;
    if (stop) return finish();
    const bool more = m_next < m_steps.size() || m_iteration + 1 < iterationCount();
    if (more && m_settings.delay.count() > 0)
        QTimer::singleShot(m_settings.delay, &m_context, [this] { sendNext(); });
    else
        QMetaObject::invokeMethod(
            &m_context, [this] { sendNext(); }, Qt::QueuedConnection);
}

void CollectionRun::finish()
{
    if (m_finished) return;
    m_finished = true;
    if (onFinished) onFinished();
}

} // namespace velmora
