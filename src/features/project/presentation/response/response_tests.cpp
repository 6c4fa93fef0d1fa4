// The Tests tab: each assertion with its verdict and what its target read, then what the captures took.
#include "features/project/presentation/response/response_viewer.h"

#include "core/services/checks/response_checks.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/presentation/widgets/header_list_view.h"
#include "features/project/presentation/widgets/widget_tools.h"

#include <QLabel>

#include <nlohmann/json.hpp>

namespace velmora {

// Turns the outcomes of the checks into text lines, a failed assertion taking two, and sums the
// assertions up in one sentence. It reads m_result without a test, so a result must be set;
// showResult() returns before this call when there is none. Both the summary and the list are set
// on either path, so nothing of an earlier result stays.
void ResponseViewer::rebuildTests()
{
    QStringList lines;
    const checks::CheckOutcomes* outcomes = m_result->checks.get();
    if (!outcomes) {
        m_testsSummary->setText(QStringLiteral("No tests: add assertions to the request to check its responses."));
        m_tests->setLines({});
        return;
    }
    // A target that was not found reads "undefined", which keeps it apart from one that was found
    // and holds null. Long values are cut to 200 characters.
    const auto shown = [](const TargetValue& value) {
        return value.found ? fromUtf8(compactJson(value.value.get())).left(200) : QStringLiteral("undefined");
    };
    std::size_t passed = 0;
    for (const AssertionOutcome& assertion : outcomes->assertions) {
        passed += assertion.passed ? 1 : 0;
        lines << (assertion.passed
                      ? QStringLiteral("✓  %1   (%2)").arg(fromUtf8(assertion.name), shown(assertion.actual))
                      : QStringLiteral("✗  %1").arg(fromUtf8(assertion.name)));
        // Why it failed goes on a line of its own: the panel is narrow, and the reason is what matters.
        if (!assertion.passed) lines << QStringLiteral("     ") + fromUtf8(assertion.error);
    }
    for (const checks::CaptureOutcome& captured : outcomes->captures) {
        // A capture without a value has just its problem to show.
        if (!captured.value) {
            lines << QStringLiteral("✗  ") + fromUtf8(captured.problem);
            continue;
        }
        lines << QStringLiteral("←  %1 = %2%3")
                     .arg(fromUtf8(captured.name), fromUtf8(compactJson(captured.value->get())).left(200),
                          captured.toEnvironment ? QStringLiteral("   (the environment's current value)") : QString());
    }
    const std::size_t total = outcomes->assertions.size();
    // Zero is tested first, since 0 of 0 would otherwise read as "All 0 passed". With 3 of 5
    // passed the text is "2 of 5 failed".
    m_testsSummary->setText(total == 0        ? QStringLiteral("No assertions; the captures took:")
                            : passed == total ? QStringLiteral("All %1 passed").arg(total)
                                              : QStringLiteral("%1 of %2 failed").arg(total - passed).arg(total));
    m_tests->setLines(lines);
}

} // namespace velmora
