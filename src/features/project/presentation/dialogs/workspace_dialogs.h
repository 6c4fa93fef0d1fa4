// The dialogs of the open project: its summary with the OpenAPI unlink, the request history, the code snippets of
// the active draft, and the import of a cURL command.
#pragma once

#include "features/project/presentation/widgets/action_list_view.h"

#include "features/project/application/velmora_state.h"
#include "features/project/presentation/widgets/page_dialog.h"
#include "features/project/presentation/widgets/questions.h"

#include <functional>

namespace velmora {

class VelmoraController;

struct ProjectFigures
{
    std::size_t collections = 0;
    std::size_t requests = 0;
    std::size_t generated = 0;
    std::size_t conflicted = 0;
    std::size_t deprecated = 0; // deprecated or missing from the document, counted once
    friend bool operator==(const ProjectFigures&, const ProjectFigures&) = default;
};

ProjectFigures projectFigures(const ProjectWorkspace& workspace);

/// The project info rows as (label, value), with the heading "OpenAPI" as a row without a label.
std::vector<std::pair<QString, QString>> projectInfoRows(const VelmoraState& state);

using ShowNotice = std::function<void(const QString& text)>;

/// "Unlink" asks first.
PageDialog* projectInfoDialog(const VelmoraState& state, VelmoraController& controller, Questions questions,
                              QWidget* parent);

/// The project's time limits, which each request takes unless it sets its own.
PageDialog* projectTimeLimitsDialog(const RequestTimeouts& current, VelmoraController& controller, QWidget* parent);
/// "Run again" hands the entry to `runAgain`; "Clear History" asks first.
PageDialog* historyDialog(const ProjectWorkspace& workspace, VelmoraController& controller,
                          std::function<QFuture<void>(const RequestHistoryEntry&)> runAgain, Questions questions,
                          QWidget* parent);
PageDialog* snippetsDialog(const VelmoraRequest& draft, const Json& variables, QWidget* parent);
PageDialog* curlImportDialog(VelmoraController& controller, ShowNotice notice, QWidget* parent);

/// The cURL dialog's line under the command: what it would import, and the options it would leave out.
QString curlPreview(const QString& command);

} // namespace velmora
