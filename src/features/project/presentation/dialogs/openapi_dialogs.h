// The OpenAPI screens besides the banner: the change review before every import, a conflicted request's actions and
// its side-by-side difference, and where an imported request came from.
#pragma once

#include "core/services/openapi/openapi_import_service.h"
#include "features/project/presentation/widgets/page_dialog.h"

#include <functional>

namespace velmora {

class VelmoraController;

/// The review's three sections, each a title and its lines ("No changes" when empty); a modified endpoint's parts
/// follow its label on a line of their own, starting with "  ". A fourth, "Environment", tells of the baseUrl.
std::vector<std::pair<QString, QStringList>> changeReviewSections(const OpenApiChangeReport& report);

/// "local: baseUrl http://a → http://a/api" ("(not set)" for a missing value).
QString baseUrlChangeLine(const BaseUrlChange& change);

/// The source dialog's rows as (label, value).
std::vector<std::pair<QString, QString>> sourceMetadataRows(const RequestMetadata& metadata);

PageDialog* changeReviewDialog(const OpenApiChangeReport& report, bool force, VelmoraController& controller,
                               QWidget* parent);
/// `replaced` runs once "Replace With OpenAPI" has been carried out, before the dialog closes.
PageDialog* conflictDialog(const VelmoraRequest& request, VelmoraController& controller, std::function<void()> replaced,
                           QWidget* parent);
PageDialog* conflictDiffDialog(const VelmoraRequest& request, QWidget* parent);
PageDialog* sourceMetadataDialog(const VelmoraRequest& request, QWidget* parent);

} // namespace velmora
