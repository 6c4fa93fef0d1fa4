// What a run reads from a repository or a server: a data file (CSV, or JSON when it opens with "["), and a check's
// target and operator against a response body. Refusals are FormatErrors; every row holds each column once; a
// target judged readable is read without fault, and an assertion always gives a verdict.
#include "core/errors.h"
#include "core/services/checks/response_checks.h"
#include "core/services/run/run_data.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const velmora::RunData rows = !text.empty() && text.front() == '['
                                          ? velmora::RunData::fromJson(text, "fuzz.json")
                                          : velmora::RunData::fromCsv(std::string(text), "fuzz.csv");
        for (std::size_t i = 0; i < rows.rowCount() && i < 64; ++i)
            if (rows.row(i)->size() > rows.columns().size()) std::abort();
    } catch (const velmora::FormatError&) {
    }
    // "target\nop operand\nbody": the first two lines a check, the rest the response it judges.
    const std::size_t first = text.find('\n');
    const std::size_t second = first == std::string_view::npos ? first : text.find('\n', first + 1);
    if (second == std::string_view::npos) return 0;
    const std::string_view rule = text.substr(first + 1, second - first - 1);
    const std::size_t space = rule.find(' ');
    const velmora::ResponseAssertion assertion{
        .target = std::string(text.substr(0, first)),
        .op = std::string(rule.substr(0, space)),
        .value = space == std::string_view::npos ? std::string() : std::string(rule.substr(space + 1))};
    velmora::RequestExecutionResult response{.statusCode = 200, .body = velmora::SharedText(text.substr(second + 1))};
    response.headers.add("set-cookie", std::string(rule));
    const velmora::AssertionOutcome outcome =
        velmora::checks::check(assertion, response, velmora::JsonValue::emptyObject());
    if (!outcome.passed && outcome.error.empty()) std::abort(); // a failure always says why
    if (velmora::checks::assertionProblem(assertion) && outcome.passed) std::abort();
    return 0;
}
