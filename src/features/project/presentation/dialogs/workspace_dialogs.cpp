// Each dialog reads the state once, when it opens, and carries out its one change through the controller; those
// that wait for the change close only once it is done.
#include "features/project/presentation/dialogs/workspace_dialogs.h"

#include "core/errors.h"
#include "core/services/interchange/code_snippet_service.h"
#include "core/services/interchange/curl_service.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/application/velmora_controller.h"
#include "features/project/presentation/widgets/code_view.h"
#include "features/project/presentation/widgets/line_icons.h"
#include "features/project/presentation/widgets/time_limit_fields.h"

#include "features/project/presentation/widgets/widget_tools.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

// The fallback is read as Latin-1 and the value as UTF-8, so `absent` has to stay a plain literal.
// Only a missing value gives the fallback: one that is present but empty comes back empty.
QString orElse(const std::optional<std::string>& value, const char* absent)
{
    return value ? fromUtf8(*value) : QString::fromLatin1(absent);
}

// The text of a failed future's error, whatever its type: never a library's class name.
QString failureText(const std::exception& error)
{
    // Tested before the prefix check below: common libraries give "std::bad_alloc" as its text,
    // which would otherwise end up as the vague "an unexpected failure".
    if (dynamic_cast<const std::bad_alloc*>(&error)) return QStringLiteral("not enough memory to finish");
    const QString what = QString::fromUtf8(error.what());
    // Only a text that starts with "std::" is taken for a class name; a message that mentions one
    // further in is shown unchanged.
    return what.startsWith(QStringLiteral("std::")) ? QStringLiteral("an unexpected failure") : what;
}

} // namespace

// Counts everything in one pass over the requests. The kinds overlap, so they need not add up to
// `requests`: a request from "openapi" that is both conflicted and deprecated adds one to each of
// the four request counts.
ProjectFigures projectFigures(const ProjectWorkspace& workspace)
{
    ProjectFigures figures;
    figures.collections = workspace.collections.size();
    for (const RequestCollection& collection : workspace.collections) {
        for (const VelmoraRequest& request : collection.requests) {
            ++figures.requests;
            const RequestMetadata& metadata = request.metadata;
            if (metadata.source == "openapi") ++figures.generated;
            if (metadata.conflicted) ++figures.conflicted;
            if (metadata.deprecated || metadata.missingFromSpec) ++figures.deprecated;
        }
    }
    return figures;
}

// Needs an open project, since the workspace is dereferenced unchecked; a missing environment,
// spec or date is fine and gets a word in its place.
std::vector<std::pair<QString, QString>> projectInfoRows(const VelmoraState& state)
{
    const ProjectWorkspace& workspace = *state.workspace;
    const ProjectFigures figures = projectFigures(workspace);
    const QString root = fromUtf8(workspace.rootPath);
    const EnvironmentFile* environment = state.selectedEnvironment();
    const QString spec = orElse(state.detectedSpecPath, "None");
    const auto number = [](std::size_t value) { return QString::number(value); };
    // The order here is the order on screen, because projectInfoDialog adds one widget per row as
    // it walks the list. A row moved past the unlabelled one lands under the other heading.
    return {
        {QStringLiteral("Project path"), root},
        {QStringLiteral(".velmora path"), QDir::toNativeSeparators(QDir(root).filePath(QStringLiteral(".velmora")))},
        {QStringLiteral("Selected environment"), environment ? fromUtf8(environment->name) : QStringLiteral("None")},
        {QStringLiteral("Linked OpenAPI spec"), spec},
        {QStringLiteral("Collections"), number(figures.collections)},
        {QStringLiteral("Requests"), number(figures.requests)},
        {QStringLiteral("History items"), number(workspace.history.size())},
        {QString(), QStringLiteral("OpenAPI")},
        {QStringLiteral("Specification path"), spec},
        {QStringLiteral("Last import"), orElse(workspace.settings.lastOpenApiImportAt, "Never")},
        {QStringLiteral("Last change detection"), orElse(workspace.settings.lastOpenApiChangeDetectionAt, "Never")},
        {QStringLiteral("Generated requests"), number(figures.generated)},
        {QStringLiteral("Conflicted requests"), number(figures.conflicted)},
        {QStringLiteral("Deprecated requests"), number(figures.deprecated)},
    };
}

// The labels are filled in while the dialog is built and no handler keeps `state`, so it need only
// live for this call. The controller is held by reference and must outlive the dialog.
PageDialog* projectInfoDialog(const VelmoraState& state, VelmoraController& controller, Questions questions,
                              QWidget* parent)
{
    auto* dialog = new PageDialog(parent, QStringLiteral("Project Info"), "projectInfo");
    for (const auto& [label, value] : projectInfoRows(state)) {
        if (label.isEmpty())
            dialog->content()->addWidget(sectionHeading(value, dialog));
        else
            dialog->content()->addWidget(infoRow(label, value, dialog));
    }
    // Decided once, at opening: a spec linked or unlinked elsewhere while the dialog is up neither
    // adds nor removes the button.
    if (state.detectedSpecPath) {
        // The dialog is also the connection's context, so the handler is dropped with it and
        // cannot run on a deleted dialog. The other connections here follow the same rule.
        QObject::connect(dialog->addButton(QStringLiteral("Unlink OpenAPI")), &QPushButton::clicked, dialog,
                         [dialog, &controller, questions = std::move(questions)] {
                             if (!questions.confirm(dialog, QStringLiteral("Unlink the linked OpenAPI specification?"),
                                                    QStringLiteral("Unlink")))
                                 return;
                             closeWhenDone(controller.unlinkOpenApiSpec(), dialog);
                         });
    }
    QObject::connect(dialog->addButton(QStringLiteral("Close")), &QPushButton::clicked, dialog, &QDialog::close);
    dialog->setMinimumWidth(520);
    return dialog;
}

// Edits gather in `chosen` and reach the controller only through Save; Cancel just closes, leaving
// the project's limits as they were.
PageDialog* projectTimeLimitsDialog(const RequestTimeouts& current, VelmoraController& controller, QWidget* parent)
{
    auto* dialog = new PageDialog(parent, QStringLiteral("Project Time Limits"), "projectTimeLimits");
    dialog->content()->addWidget(dimText(QStringLiteral("Each request takes these limits unless it sets its own. An "
                                                        "empty field takes the built-in limit."),
                                         dialog));
    // Shared because both lambdas run after this function has returned: the fields write it and
    // Save reads it. It starts as a copy of the current limits, so Save without an edit sends
    // those and not blank ones.
    auto chosen = std::make_shared<RequestTimeouts>(current);
    auto* fields = new TimeLimitFields([chosen](const RequestTimeouts& limits) { *chosen = limits; }, dialog);
    fields->show(current, builtInTimeouts(), QStringLiteral("built-in"));
    dialog->content()->addWidget(fields);
    QObject::connect(dialog->addButton(QStringLiteral("Cancel")), &QPushButton::clicked, dialog, &QDialog::close);
    // `chosen` is dereferenced at the click, so Save sends the latest edit rather than the limits
    // the dialog opened with.
    QObject::connect(dialog->addButton(QStringLiteral("Save"), true), &QPushButton::clicked, dialog,
                     [dialog, &controller, chosen] { closeWhenDone(controller.setRequestTimeouts(*chosen), dialog); });
    dialog->setMinimumWidth(460);
    return dialog;
}

PageDialog* historyDialog(const ProjectWorkspace& workspace, VelmoraController& controller,
                          std::function<QFuture<void>(const RequestHistoryEntry&)> runAgain, Questions questions,
                          QWidget* parent)
{
    auto* dialog = new PageDialog(parent, QStringLiteral("Request History"), "historyDialog");
    // An empty history gets no model, search field or list, so code that needs a first row belongs
    // in the other branch. The two buttons at the end are added either way.
    if (workspace.history.empty()) {
        auto* empty = dimText(QStringLiteral("No request history yet. Sent requests will appear here."), dialog);
        empty->setAlignment(Qt::AlignCenter);
        dialog->content()->addWidget(empty, 1);
    } else {
        // One model joins the parts: the search replaces its entries, the list shows them, and the
        // action handler looks its row up in them.
        auto* entries = new HistoryListModel(dialog);
        entries->setEntries(workspace.history);
        // The history holds at most a few hundred entries: each keystroke filters them all, at once.
        auto* search = textField(QStringLiteral("Search history"), {}, dialog);
        search->setObjectName(QStringLiteral("historySearch"));
        search->setClearButtonEnabled(true);
        dialog->content()->addWidget(search);
        // Every word typed is somewhere in the entry: its method, URL, request name, status or time.
        QObject::connect(
            search, &QLineEdit::textChanged, dialog, [entries, history = workspace.history](const QString& typed) {
                // Typing "  POST 404 " gives "post" and "404", which may match in either order and
                // inside longer words. Only spaces separate words, and a field of nothing but
                // spaces counts as empty, bringing the whole history back.
                const QStringList words = typed.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (words.isEmpty()) return entries->setEntries(history);
                std::vector<RequestHistoryEntry> found;
                // Filters the captured full history, not what the model holds now; otherwise
                // deleting a letter could not bring back the entries it had hidden. The order of
                // the history is kept.
                for (const RequestHistoryEntry& entry : history) {
                    // A status code wins over the cancelled flag. An entry with neither is
                    // searched as "err", so typing that finds requests that ended without an
                    // answer code.
                    const std::string status = entry.statusCode  ? std::to_string(*entry.statusCode)
                                               : entry.cancelled ? "cancelled"
                                                                 : "err";
                    // The spaces keep a word from matching across two fields: "get" and "users"
                    // next to each other are not found by "getusers". Both sides are in lower
                    // case, so capitals make no difference.
                    const QString text = fromUtf8(lowerCase(entry.method + " " + entry.url + " " + entry.request.name +
                                                            " " + status + " " + entry.timestamp));
                    if (std::ranges::all_of(words, [&](const QString& word) { return text.contains(word); }))
                        found.push_back(entry);
                }
                entries->setEntries(SharedList<RequestHistoryEntry>(std::move(found)));
            });
        // The position in this list is the action number the handler below receives: 0 runs again,
        // anything else copies. Reordering the pairs or adding one means changing the handler too.
        auto* list = new ActionListView(
            {{LineIcon::Play, QStringLiteral("Run again")}, {LineIcon::Copy, QStringLiteral("Copy request")}}, dialog);
        list->setObjectName(QStringLiteral("historyList"));
        list->setAccessibleName(QStringLiteral("Request history"));
        // The model goes in before the current index: the index belongs to the model, and setting
        // a model resets the selection. Row 0 exists because the history is not empty in this
        // branch.
        list->setModel(entries);
        list->setCurrentIndex(entries->index(0));
        dialog->content()->addWidget(list, 1);
        QObject::connect(list, &ActionListView::actionTriggered, dialog,
                         [dialog, entries, runAgain](int row, int action) {
                             // The row counts the entries on show, so it is looked up in the model
                             // and not in the history. With a search that leaves only the entries
                             // at 4 and 9, row 1 is the entry at 9.
                             const RequestHistoryEntry entry = entries->entry(row);
                             if (action == 0) return closeWhenDone(runAgain(entry), dialog);
                             // Copies the recorded request as JSON text, not as a cURL command,
                             // and leaves the dialog open, unlike running it again.
                             QApplication::clipboard()->setText(fromUtf8(prettyJson(entry.request.toJson())));
                         });
    }
    QObject::connect(dialog->addButton(QStringLiteral("Clear History")), &QPushButton::clicked, dialog,
                     [dialog, &controller, questions = std::move(questions)] {
                         // The history is gone for good once cleared: ask first.
                         if (!questions.confirm(dialog,
                                                QStringLiteral("Clear the request history? This cannot be undone."),
                                                QStringLiteral("Clear History")))
                             return;
                         closeWhenDone(controller.clearHistory(), dialog);
                     });
    QObject::connect(dialog->addButton(QStringLiteral("Close")), &QPushButton::clicked, dialog, &QDialog::close);
    dialog->resize(720, 480);
    return dialog;
}

// A person reads a language and its library, not the identifier the command line takes.
static QString snippetChipName(SnippetLanguage language)
{
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added language that has no name here.
    switch (language) {
    case SnippetLanguage::Curl:
        return QStringLiteral("curl");
    case SnippetLanguage::JavascriptFetch:
        return QStringLiteral("JavaScript fetch");
    case SnippetLanguage::TypescriptFetch:
        return QStringLiteral("TypeScript fetch");
    case SnippetLanguage::PythonRequests:
        return QStringLiteral("Python requests");
    case SnippetLanguage::DartDio:
        return QStringLiteral("Dart Dio");
    case SnippetLanguage::JavaHttpClient:
        return QStringLiteral("Java HttpClient");
    case SnippetLanguage::KotlinOkHttp:
        return QStringLiteral("Kotlin OkHttp");
    case SnippetLanguage::CsharpHttpClient:
        return QStringLiteral("C# HttpClient");
    }
    // Reached only by a value without a case above; its chip then carries the text of label().
    return fromUtf8(label(language));
}

// All snippets are generated here, at opening, and a chip only switches between finished texts.
// The index ties the parts together: the chip's place, its button id and its snippet are the same
// number.
PageDialog* snippetsDialog(const VelmoraRequest& draft, const Json& variables, QWidget* parent)
{
    auto* dialog = new PageDialog(parent, QStringLiteral("Code Snippets"), "snippetsDialog");
    // Held by both the switching and the copying handler, so the texts outlive this function
    // without being copied into each.
    const auto snippets = std::make_shared<const std::vector<std::pair<SnippetLanguage, std::string>>>(
        CodeSnippetService::generateAll(draft, variables));
    auto* chips = new QHBoxLayout();
    chips->setSpacing(6);
    // A button group is exclusive by default, so checking one chip unchecks the last and
    // checkedId() names the snippet on show.
    auto* group = new QButtonGroup(dialog);
    for (std::size_t i = 0; i < snippets->size(); ++i) {
        auto* chip = new QPushButton(snippetChipName((*snippets)[i].first), dialog);
        chip->setObjectName(QStringLiteral("snippetChip"));
        chip->setProperty("chip", true);
        chip->setCheckable(true);
        // The id is given explicitly because the group would otherwise assign negative ones, which
        // cannot index `snippets`.
        group->addButton(chip, static_cast<int>(i));
        chips->addWidget(chip);
    }
    chips->addStretch();
    dialog->content()->addLayout(chips);
    auto* code = new CodeView(dialog);
    code->setAccessibleName(QStringLiteral("Snippet"));
    dialog->content()->addWidget(code, 1);
    const auto show = [snippets, code, group](int index) {
        group->button(index)->setChecked(true);
        code->setRows(TextRows::of(SharedText((*snippets)[static_cast<std::size_t>(index)].second), false),
                      CodeView::Colouring::Plain);
    };
    QObject::connect(group, &QButtonGroup::idClicked, dialog, show);
    // Shows the first snippet and checks its chip, so Copy has a valid id from the start; with no
    // chip checked it would be -1. This relies on generateAll returning at least one snippet.
    show(0);
    QObject::connect(dialog->addButton(QStringLiteral("Copy")), &QPushButton::clicked, dialog, [snippets, group] {
        QApplication::clipboard()->setText(fromUtf8((*snippets)[static_cast<std::size_t>(group->checkedId())].second));
    });
    QObject::connect(dialog->addButton(QStringLiteral("Close")), &QPushButton::clicked, dialog, &QDialog::close);
    dialog->resize(900, 560);
    return dialog;
}

// A command that does not parse gives an empty text, so the preview stays blank while one is half
// typed; the reason for a failure is told only on Import.
QString curlPreview(const QString& command)
{
    QStringList lines;
    const std::string text = command.toStdString();
    try {
        const VelmoraRequest request = CurlService::parse(text, "preview");
        lines << QString::fromStdString(request.method) + u' ' + fromUtf8(request.url);
    } catch (const Error&) {
        return {};
    }
    // Reached only once the command has parsed. Two ignored options make four lines in all: the
    // request, the heading and one line for each option.
    const std::vector<std::string> ignored = CurlService::ignoredOptions(text);
    if (!ignored.empty()) {
        lines << QStringLiteral("Not carried into the request:");
        for (const std::string& option : ignored) lines << QStringLiteral("  ") + fromUtf8(option);
    }
    return lines.join(u'\n');
}

// The preview is for reading only: Import hands the controller the field's raw text, and a blank
// preview does not disable the button.
PageDialog* curlImportDialog(VelmoraController& controller, ShowNotice notice, QWidget* parent)
{
    auto* dialog = new PageDialog(parent, QStringLiteral("Import from cURL"), "curlImportDialog");
    auto* caption = new QLabel(QStringLiteral("cURL command"), dialog);
    caption->setObjectName(QStringLiteral("fieldLabel"));
    auto* field = new QPlainTextEdit(dialog);
    field->setObjectName(QStringLiteral("curlCommand"));
    field->setAccessibleName(QStringLiteral("cURL command"));
    const QFont font = monospaceFont(13);
    field->setFont(font);
    // Room for 14 lines and 16 pixels more, measured in the field's own font: a line spacing of 18
    // gives 14 * 18 + 16 = 268.
    field->setMinimumHeight(QFontMetrics(font).lineSpacing() * 14 + 16);
    auto* preview = dimText(QString(), dialog);
    preview->setObjectName(QStringLiteral("curlPreview"));
    preview->setFont(font);
    preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialog->content()->setSpacing(6);
    dialog->content()->addWidget(caption);
    dialog->content()->addWidget(field, 1);
    dialog->content()->addWidget(preview);
    QObject::connect(field, &QPlainTextEdit::textChanged, dialog,
                     [field, preview] { preview->setText(curlPreview(field->toPlainText())); });
    QObject::connect(dialog->addButton(QStringLiteral("Cancel")), &QPushButton::clicked, dialog, &QDialog::close);
    QObject::connect(dialog->addButton(QStringLiteral("Import"), true), &QPushButton::clicked, dialog,
                     [dialog, field, &controller, notice = std::move(notice)] {
                         // The import may finish after the dialog has been deleted. The guard is
                         // then null, where a plain pointer would dangle; the application object
                         // as context brings both continuations to its thread, where widgets may
                         // be touched.
                         const QPointer<QDialog> guard(dialog);
                         controller.importCurl(field->toPlainText().toStdString())
                             .then(QCoreApplication::instance(),
                                   [guard](const VelmoraRequest&) {
                                       if (guard) guard->close();
                                   })
                             .onFailed(QCoreApplication::instance(), [guard, notice](const std::exception& error) {
                                 // The dialog stays open on failure, so the command can be
                                 // corrected and imported again. If the dialog is already gone,
                                 // the failure is not reported.
                                 if (guard) notice(QStringLiteral("Could not import cURL: ") + failureText(error));
                             });
                     });
    dialog->resize(760, 520);
    return dialog;
}

} // namespace velmora
