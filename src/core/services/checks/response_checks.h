// Reading a response by the targets captures and assertions name, and judging each assertion: the declarative
// checks of a request, the same in the window, in a run and on the command line.
#pragma once

#include "core/models/velmora_request.h"
#include "core/services/http/request_execution_result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::checks {

/// The operators an assertion takes, in the order they are offered.
const std::vector<std::string_view>& assertionOperators();
/// Whether the operator takes no operand ("isJson", "isDefined", …).
bool takesNoOperand(std::string_view op);

/// Why the text names nothing a response has; none when it is res.status, res.responseTime, res.body, a path into
/// the body (res.body.data[0].id, res.body.$..id), res.headers.<name> or res.cookies.<name>.
std::optional<std::string> targetProblem(std::string_view target);
/// Why the assertion cannot be checked as written: its target, an operator that is not one, a pattern that does
/// not compile. What its operand holds is judged when it is checked, as {{placeholders}} may fill it.
std::optional<std::string> assertionProblem(const ResponseAssertion& assertion);
/// Why the capture cannot be taken: no variable name, or a source that is not a target.
std::optional<std::string> captureProblem(const ResponseCapture& capture);

/// What the target reads in the response. A path that reaches several values gives them as a list.
TargetValue readTarget(const RequestExecutionResult& result, std::string_view target);

/// Judges the assertion against the response; `variables` fill the operand's placeholders.
AssertionOutcome check(const ResponseAssertion& assertion, const RequestExecutionResult& result,
                       const JsonValue& variables);

struct CaptureOutcome
{
    std::string name;
    std::optional<JsonValue> value; // none when the source found nothing
    std::string problem;            // "token: res.body.token found nothing"; empty when it found a value
    bool toEnvironment = false;
};
CaptureOutcome capture(const ResponseCapture& capture, const RequestExecutionResult& result);

struct CheckOutcomes
{
    std::vector<CaptureOutcome> captures;
    std::vector<AssertionOutcome> assertions;
    /// Every capture found its value and every assertion held.
    [[nodiscard]] bool passed() const;
    /// The captured values, by name: what the next requests of a run see.
    [[nodiscard]] JsonValue capturedValues() const;
};
/// The request's enabled captures, then its enabled assertions, whose operands see what was just captured over
/// `variables`. `request` is the effective one: its rows include those its folders and collection pass on.
CheckOutcomes checkResponse(const VelmoraRequest& request, const RequestExecutionResult& result,
                            const JsonValue& variables);

} // namespace velmora::checks
