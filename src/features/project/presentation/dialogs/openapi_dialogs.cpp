// The review only informs: "Apply Changes" runs a whole import of the current document.
#include "features/project/presentation/dialogs/openapi_dialogs.h"

#include "core/utilities/line_diff.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/application/velmora_controller.h"
#include "features/project/presentation/widgets/code_view.h"
#include "features/project/presentation/widgets/header_list_view.h"
#include "features/project/presentation/widgets/widget_tools.h"
#include "theme/app_theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

// Builds the windows around an OpenAPI import: the change review, the conflict choice, the
// side-by-side diff and the source details. Plain functions first turn a report or a request's
// metadata into titles and lines of text; the dialog functions then lay these out and wire the
// buttons. Buttons that change data call the controller and hand its result to closeWhenDone
// together with the dialog. The functions return their dialog without opening it, so the caller
// does that; the diff behind "View Diff" is opened from the conflict dialog itself.
QStringList lines(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const std::string& text : texts) list << fromUtf8(text);
    return list;
}

// A title in bold over a JSON text coloured like the response viewer's.
// One side of a difference: its text with the lines the other side does not have marked.
QWidget* diffPanel(const QString& title, const std::string& json, const std::vector<std::size_t>& changedLines,
                   QColor mark, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("diffPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(sectionHeading(title, panel));
    // Counts lines of the JSON text, not the rows drawn below, so a long line split over three
    // rows still counts as one.
    auto* count =
        new QLabel(changedLines.empty()       ? QStringLiteral("No lines differ")
                   : changedLines.size() == 1 ? QStringLiteral("1 line differs")
                                              : QString::number(changedLines.size()) + QStringLiteral(" lines differ"),
                   panel);
    count->setObjectName(QStringLiteral("dimText"));
    column->addWidget(count);
    auto* code = new CodeView(panel);
    code->setObjectName(QStringLiteral("diffText"));
    code->setAccessibleName(title);
    const SharedText text(json);
    // The rows are cut from `text`, so the byte offsets worked out below from its view fit them.
    TextRows rows = TextRows::of(text, true);
    // A line longer than a row is split: every row of a changed line is marked.
    std::vector<std::size_t> marked;
    for (const std::size_t line : changedLines) {
        const std::string_view shown = text.line(line);
        // The line's byte offset, taken as the distance between two pointers; this holds only
        // while line() returns a view into the same buffer as view().
        const auto begin = static_cast<std::size_t>(shown.data() - text.view().data());
        // Goes from the row with the line's first byte to the row at its end, so an empty line
        // still marks one row. A row is added only when it lies beyond the last one marked, which
        // keeps `marked` rising and free of duplicates: after rows 4 to 6, a line that starts in
        // row 6 adds from 7 on. It also means `changedLines` has to come in rising order, or
        // earlier rows would be left out.
        for (std::size_t row = rows.rowAt(begin); row <= rows.rowAt(begin + shown.size()); ++row)
            if (marked.empty() || marked.back() < row) marked.push_back(row);
    }
    // `rows` is moved away here, so rowAt() has to be done with by now.
    code->setRows(std::move(rows), CodeView::Colouring::Json);
    code->setMarkedRows(std::move(marked), mark);
    column->addWidget(code, 1);
    return panel;
}

// Up to this many lines a section shows each as a selectable label.
constexpr qsizetype kLabelledLinesAtMost = 50;

} // namespace

std::vector<std::pair<QString, QStringList>> changeReviewSections(const OpenApiChangeReport& report)
{
    QStringList modified;
    // Each endpoint gives two entries: a label L with changed parts a and b becomes "L" and "  a,
    // b". The two leading spaces are what changeReviewDialog looks for to dim the second line, so
    // both places must keep the same prefix.
    for (const OpenApiModifiedEndpoint& endpoint : report.modified) {
        modified << fromUtf8(endpoint.label());
        modified << QStringLiteral("  ") + lines(endpoint.changedParts()).join(QStringLiteral(", "));
    }
    std::vector<std::pair<QString, QStringList>> sections{{QStringLiteral("Added"), lines(report.added)},
                                                          {QStringLiteral("Modified"), modified},
                                                          {QStringLiteral("Removed"), lines(report.removed)}};
    // Without a baseUrl change the section is left out altogether, whereas the three above are
    // present even when empty.
    if (report.baseUrl)
        sections.emplace_back(QStringLiteral("Environment"), QStringList{baseUrlChangeLine(*report.baseUrl)});
    return sections;
}

QString baseUrlChangeLine(const BaseUrlChange& change)
{
    // Only the old value can be missing; an old value that is set but empty is shown as empty, not
    // as "(not set)".
    return QStringLiteral("local: baseUrl ") + (change.from ? fromUtf8(*change.from) : QStringLiteral("(not set)")) +
           QStringLiteral(" \u2192 ") + fromUtf8(change.to);
}

std::vector<std::pair<QString, QString>> sourceMetadataRows(const RequestMetadata& metadata)
{
    // The absent word stands in only for a value that is not set; an empty string is shown as it
    // is. The word is read as Latin-1, so keep it to such characters.
    const auto value = [](const std::optional<std::string>& text, const char* absent) {
        return text ? fromUtf8(*text) : QString::fromLatin1(absent);
    };
    return {
        {QStringLiteral("operationId"), value(metadata.operationId, "None")},
        {QStringLiteral("HTTP method"), value(metadata.sourceMethod, "Unknown")},
        {QStringLiteral("Path"), value(metadata.sourcePath, "Unknown")},
        {QStringLiteral("Tag"), value(metadata.sourceTag, "None")},
        {QStringLiteral("Source file"), value(metadata.sourceSpec, "Unknown")},
        {QStringLiteral("Import timestamp"), value(metadata.importTimestamp, "Unknown")},
        {QStringLiteral("Local modification timestamp"), value(metadata.localModificationTimestamp, "Unknown")},
    };
}

// Lays out the sections of changeReviewSections and starts the import on "Apply Changes". `force`
// is not looked at here, only passed on to the import. The button's handler keeps a reference to
// `controller`, which must therefore outlive the dialog.
PageDialog* changeReviewDialog(const OpenApiChangeReport& report, bool force, VelmoraController& controller,
                               QWidget* parent)
{
    auto* dialog = new PageDialog(parent, QStringLiteral("OpenAPI Changes Detected"), "changeReview");
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* sections = new QWidget(scroll);
    auto* column = new QVBoxLayout(sections);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(6);
    for (const auto& [title, entries] : changeReviewSections(report)) {
        column->addWidget(sectionHeading(title, sections));
        // The heading of an empty section stays, with this line under it; both branches below then
        // have nothing to add.
        if (entries.isEmpty()) column->addWidget(dimText(QStringLiteral("No changes"), sections));
        // Counts entries, not endpoints: 25 modified endpoints make 50 lines and still get labels,
        // 26 make 52 and go to the painted list.
        if (entries.size() > kLabelledLinesAtMost) {
            // A first import lists every operation of the document: one painted list, not a label per line.
            auto* list = new LineListView(sections);
            list->setObjectName(QStringLiteral("changeLines"));
            list->setAccessibleName(title);
            list->setLines(entries);
            list->setMinimumHeight(240);
            column->addWidget(list, 1);
            column->addSpacing(8);
            continue;
        }
        for (const QString& entry : entries) {
            // The changed parts of a modified endpoint stand under it, dimmer.
            QLabel* line = entry.startsWith(QStringLiteral("  ")) ? dimText(entry.trimmed(), sections)
                                                                  : new QLabel(entry, sections);
            // A name the label already carries is kept; only a label without one is named here.
            if (line->objectName().isEmpty()) line->setObjectName(QStringLiteral("changeLine"));
            // Otherwise QLabel would guess the format, and a text that looks like HTML would be
            // rendered as markup.
            line->setTextFormat(Qt::PlainText);
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(line);
        }
        column->addSpacing(8);
    }
    // A baseUrl the user set stays theirs unless they tick this.
    QCheckBox* replaceBaseUrl = nullptr;
    // The box exists only for a baseUrl the user edited. In other cases the pointer stays null,
    // and the handler below passes false for it.
    if (report.baseUrl && report.baseUrl->editedByUser) {
        replaceBaseUrl =
            new QCheckBox(QStringLiteral("Replace my edited baseUrl with ") + fromUtf8(report.baseUrl->to), sections);
        replaceBaseUrl->setObjectName(QStringLiteral("replaceBaseUrl"));
        replaceBaseUrl->setChecked(false);
        column->addWidget(replaceBaseUrl);
    }
    // Takes up the spare height, so short sections stay together at the top.
    column->addStretch();
    scroll->setWidget(sections);
    dialog->content()->addWidget(scroll, 1);
    // Where new requests go; those imported before stay where they are.
    auto* folderPerTag = new QCheckBox(QStringLiteral("One collection with a folder per tag"), dialog);
    folderPerTag->setObjectName(QStringLiteral("folderPerTag"));
    folderPerTag->setToolTip(QStringLiteral("New requests go to one collection named after the document, in a folder "
                                            "for each tag, instead of a collection for each tag"));
    // Starts from the workspace's setting, or unticked when there is no workspace; the box's state
    // at the time of the click is what reaches the import.
    folderPerTag->setChecked(controller.state().workspace &&
                             controller.state().workspace->settings.openApiFolderPerTag);
    dialog->content()->addWidget(folderPerTag);
    QObject::connect(dialog->addButton(QStringLiteral("Cancel")), &QPushButton::clicked, dialog, &QDialog::close);
    QPushButton* apply = dialog->addButton(QStringLiteral("Apply Changes"), true);
    QObject::connect(apply, &QPushButton::clicked, dialog,
                     [dialog, apply, force, replaceBaseUrl, folderPerTag, &controller] {
                         // Keeps a second click from starting another import while the first one
                         // runs.
                         apply->setEnabled(false);
                         // The import reports its own failures as the page's message, so the dialog always closes.
                         closeWhenDone(controller.importOpenApi(force, replaceBaseUrl && replaceBaseUrl->isChecked(),
                                                                folderPerTag->isChecked()),
                                       dialog, {}, true);
                     });
    dialog->resize(620, 520);
    return dialog;
}

PageDialog* conflictDialog(const VelmoraRequest& request, VelmoraController& controller, std::function<void()> replaced,
                           QWidget* parent)
{
    auto* dialog = new PageDialog(parent, QStringLiteral("Conflict"), "conflictDialog");
    auto* text =
        new QLabel(QStringLiteral("This request was modified locally and differs from the OpenAPI source."), dialog);
    text->setWordWrap(true);
    dialog->content()->addWidget(text);
    // The handler holds a copy of the id, since the `request` reference may be gone by the time
    // the button is clicked.
    QObject::connect(
        dialog->addButton(QStringLiteral("Keep Local")), &QPushButton::clicked, dialog,
        [dialog, &controller, id = request.id] { closeWhenDone(controller.keepLocalConflict(id), dialog); });
    // Copies the whole request, so the diff shows it as it was when this dialog was built. open()
    // returns at once, and the diff sits as a child over the conflict dialog, which stays open.
    QObject::connect(dialog->addButton(QStringLiteral("View Diff")), &QPushButton::clicked, dialog,
                     [dialog, request] { conflictDiffDialog(request, dialog)->open(); });
    // The callback is moved into the handler and stays there, so a further click still has it to
    // pass on.
    QObject::connect(dialog->addButton(QStringLiteral("Replace With OpenAPI"), true), &QPushButton::clicked, dialog,
                     [dialog, &controller, id = request.id, replaced = std::move(replaced)] {
                         closeWhenDone(controller.replaceWithOpenApi(id), dialog, replaced);
                     });
    dialog->setMinimumWidth(520);
    return dialog;
}

PageDialog* conflictDiffDialog(const VelmoraRequest& request, QWidget* parent)
{
    auto* dialog = new PageDialog(parent, QStringLiteral("Request Diff"), "requestDiff");
    auto* panels = new QHBoxLayout();
    panels->setSpacing(12);
    // With no OpenAPI request stored, the local one is compared with an empty object.
    const Json& openApi = request.metadata.lastOpenApiRequest ? request.metadata.lastOpenApiRequest->get()
                                                              : JsonValue::emptyObject().get();
    // Both sides go through the same formatter because the comparison is by line: a difference in
    // layout alone would otherwise count as a change.
    const std::string local = prettyJson(request.comparableJson());
    const std::string document = prettyJson(openApi);
    // `before` holds line numbers of the first text and `after` of the second, so each panel must
    // get the list of its own side.
    const LineDifference difference = differingLines(local, document);
    const VelmoraTheme theme = AppTheme::shown();
    // Each side has its own mark colour, and the equal stretch factors keep the panels level in
    // width as the window is resized.
    panels->addWidget(diffPanel(QStringLiteral("Local"), local, difference.before, theme.colors.warning, dialog), 1);
    panels->addWidget(diffPanel(QStringLiteral("OpenAPI"), document, difference.after, theme.scheme.primary, dialog),
                      1);
    dialog->content()->addLayout(panels, 1);
    QObject::connect(dialog->addButton(QStringLiteral("Close")), &QPushButton::clicked, dialog, &QDialog::close);
    dialog->resize(1000, 620);
    return dialog;
}

// Shows the metadata as text taken when the dialog is built; it needs no controller because
// nothing here can be changed.
PageDialog* sourceMetadataDialog(const VelmoraRequest& request, QWidget* parent)
{
    auto* dialog = new PageDialog(parent, QStringLiteral("Open Source Metadata"), "sourceMetadata");
    for (const auto& [label, value] : sourceMetadataRows(request.metadata))
        dialog->content()->addWidget(infoRow(label, value, dialog));
    QObject::connect(dialog->addButton(QStringLiteral("Close")), &QPushButton::clicked, dialog, &QDialog::close);
    dialog->setMinimumWidth(480);
    return dialog;
}

} // namespace velmora
