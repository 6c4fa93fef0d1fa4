// The panel is built once; a new result refills its figures, failure, headers and timeline, and the body views
// are handed the shared body and its analysis, never a copy of the text.
#include "features/project/presentation/response/response_viewer.h"

#include "core/errors.h"
#include "core/services/storage/file_io.h"
#include "features/project/presentation/response/json_tree_view.h"
#include "features/project/presentation/response/response_text.h"
#include "features/project/presentation/widgets/find_bar.h"
#include "features/project/presentation/widgets/header_list_view.h"
#include "features/project/presentation/widgets/widget_tools.h"
#include "theme/app_theme.h"

#include <nlohmann/json.hpp>

#include <QButtonGroup>
#include <QDateTime>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <map>

namespace velmora {
namespace {

// The result of a finished, uncancelled future, taken out of the watcher: a finished future keeps its result, and
// with it a body the views have long let go of.
template <typename T> std::optional<T> takeResult(QFutureWatcher<T>& watcher)
{
    // A cancelled task, or one that ended without a result, gives nothing; asking result() for it
    // would be an error.
    if (watcher.isCanceled() || watcher.future().resultCount() == 0) return std::nullopt;
    std::optional<T> result(watcher.result());
    // An empty future counts as cancelled, so a further call returns at the check above. The
    // result is copied out before this, as the watcher's hold on it ends here.
    watcher.setFuture(QFuture<T>());
    return result;
}

// The standard reason phrases; a code without one shows alone.
QString reasonPhrase(int status)
{
    static const std::map<int, const char*> kPhrases{{100, "Continue"},
                                                     {101, "Switching Protocols"},
                                                     {200, "OK"},
                                                     {201, "Created"},
                                                     {202, "Accepted"},
                                                     {203, "Non-Authoritative Information"},
                                                     {204, "No Content"},
                                                     {205, "Reset Content"},
                                                     {206, "Partial Content"},
                                                     {300, "Multiple Choices"},
                                                     {301, "Moved Permanently"},
                                                     {302, "Found"},
                                                     {303, "See Other"},
                                                     {304, "Not Modified"},
                                                     {307, "Temporary Redirect"},
                                                     {308, "Permanent Redirect"},
                                                     {400, "Bad Request"},
                                                     {401, "Unauthorized"},
                                                     {402, "Payment Required"},
                                                     {403, "Forbidden"},
                                                     {404, "Not Found"},
                                                     {405, "Method Not Allowed"},
                                                     {406, "Not Acceptable"},
                                                     {407, "Proxy Authentication Required"},
                                                     {408, "Request Timeout"},
                                                     {409, "Conflict"},
                                                     {410, "Gone"},
                                                     {411, "Length Required"},
                                                     {412, "Precondition Failed"},
                                                     {413, "Content Too Large"},
                                                     {414, "URI Too Long"},
                                                     {415, "Unsupported Media Type"},
                                                     {416, "Range Not Satisfiable"},
                                                     {417, "Expectation Failed"},
                                                     {418, "I'm a teapot"},
                                                     {421, "Misdirected Request"},
                                                     {422, "Unprocessable Content"},
                                                     {423, "Locked"},
                                                     {424, "Failed Dependency"},
                                                     {425, "Too Early"},
                                                     {426, "Upgrade Required"},
                                                     {428, "Precondition Required"},
                                                     {429, "Too Many Requests"},
                                                     {431, "Request Header Fields Too Large"},
                                                     {451, "Unavailable For Legal Reasons"},
                                                     {500, "Internal Server Error"},
                                                     {501, "Not Implemented"},
                                                     {502, "Bad Gateway"},
                                                     {503, "Service Unavailable"},
                                                     {504, "Gateway Timeout"},
                                                     {505, "HTTP Version Not Supported"},
                                                     {507, "Insufficient Storage"},
                                                     {508, "Loop Detected"},
                                                     {511, "Network Authentication Required"}};
    // A lookup that does not insert; an unknown code gives an empty phrase, which statusText()
    // takes as a sign to show the number alone.
    const auto found = kPhrases.find(status);
    return found == kPhrases.end() ? QString() : QString::fromLatin1(found->second);
}

} // namespace

QString statusText(int status)
{
    const QString phrase = reasonPhrase(status);
    // 404 reads "404 Not Found", while 599 reads just "599".
    return phrase.isEmpty() ? QString::number(status) : QString::number(status) + QLatin1Char(' ') + phrase;
}

QString suggestedResponseFileName(const std::string& url, const ResponseHeaders& headers)
{
    const QString name = QUrl(QString::fromStdString(url)).fileName(); // the part after the last "/": never a folder
    // A name with an extension is kept, such as "data.json". One that starts with a dot would make
    // a hidden file on Unix, so it gets a name from the content type instead.
    if (name.contains(u'.') && !name.startsWith(u'.')) return name;
    static const std::pair<const char*, const char*> kExtensions[] = {
        {"json", ".json"},     {"svg", ".svg"}, {"xml", ".xml"},   {"html", ".html"}, {"csv", ".csv"},
        {"javascript", ".js"}, {"css", ".css"}, {"yaml", ".yaml"}, {"pdf", ".pdf"},   {"png", ".png"},
        {"jpeg", ".jpg"},      {"gif", ".gif"}, {"webp", ".webp"}, {"zip", ".zip"},   {"text/", ".txt"},
    };
    const std::vector<std::string>* types = headers.find("content-type");
    const QString type = types && !types->empty() ? QString::fromStdString(types->front()).toLower() : QString();
    // The first marker found in the type wins, so the order matters: "image/svg+xml" holds both
    // "svg" and "xml" and must give .svg, and "text/" comes last so that "text/html" and
    // "text/csv" keep their own extensions.
    for (const auto& [marker, extension] : kExtensions)
        if (type.contains(QLatin1String(marker))) return QStringLiteral("response") + QLatin1String(extension);
    return QStringLiteral("response.bin");
}

std::shared_ptr<const BodyAnalysis> analyseBody(const SharedText& body, const SharedText& received,
                                                std::shared_ptr<const JsonIndex> index)
{
    auto analysis = std::make_shared<BodyAnalysis>();
    analysis->body = body;
    // A ready index is used only when it was built over this very text, since its positions refer
    // to that storage. Otherwise one is built here, and a null index means the body is treated as
    // plain text.
    analysis->json = index && index->text().sharesWith(body) ? std::move(index) : JsonIndex::buildShared(body);
    if (analysis->json) {
        // A root that is a single value has no tree to show, so its one-line form and colour are
        // prepared here for bodyPage().
        if (!analysis->json->isContainer(JsonIndex::kRoot)) {
            const Json value = analysis->json->scalar(JsonIndex::kRoot);
            analysis->formattedScalar = TextRows::of(SharedText(jsonScalar(value)), false);
            analysis->scalarColour = jsonScalarColor(value, AppTheme::shown().scheme.secondary);
        }
    }
    analysis->rows = TextRows::of(body, analysis->json != nullptr);
    // Left empty when there is no separate received text; bodyPage() then shows the body's own
    // rows as Raw.
    if (!received.empty()) analysis->receivedRows = TextRows::of(received, analysis->json != nullptr);
    return analysis;
}

// Builds the widgets first and connects the watchers after, then calls showResult(), which touches
// nearly all of them and so must come last. The empty label, the sending view and the panel share
// one layout, and showResult() decides which of them is visible.
ResponseViewer::ResponseViewer(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("responsePanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_empty = new QLabel(QStringLiteral("No response yet. Send the active request to inspect the result."), this);
    m_empty->setObjectName(QStringLiteral("responseEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    outer->addWidget(m_empty, 1);

    buildSending(*outer);
    m_panel = new QWidget(this);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    buildMetrics(*column);
    buildControls(*column);
    buildPages(*column);
    outer->addWidget(m_panel, 1);

    // With the viewer as context the handler runs on its thread, so adopt() may touch widgets.
    connect(&m_reading, &QFutureWatcher<std::shared_ptr<const BodyAnalysis>>::finished, this, [this] {
        if (auto analysis = takeResult(m_reading)) adopt(std::move(*analysis));
    });
    connect(&m_finding, &QFutureWatcher<Found>::finished, this, [this] {
        if (m_finding.isCanceled() || m_finding.future().resultCount() == 0) return;
        Found found = m_finding.result();
        // The needle is compared as well as the version, because typing changes the needle while
        // the shown text stays the same.
        if (found.version != m_shownVersion || found.needle != m_find->text().toUtf8()) return; // asked of another text
        m_found = std::move(found);
        showFound();
    });
    connect(&m_filtering, &QFutureWatcher<FilterOutcome>::finished, this, [this] {
        if (auto outcome = takeResult(m_filtering)) showFilter(*outcome);
    });
    showResult();
}

ResponseViewer::~ResponseViewer()
{
    // A running task cannot be stopped, but it holds its own data and not the viewer, so it may
    // end later. Disconnecting keeps a finished signal from reaching a viewer that is being taken
    // apart.
    m_reading.disconnect(this);
    m_finding.disconnect(this);
    m_filtering.disconnect(this);
}

bool ResponseViewer::isPreparing() const
{
    // True from the moment a result is set until adopt() takes the analysis of its body.
    return m_result && !m_analysis;
}

void ResponseViewer::render(const std::optional<RequestExecutionResult>& result)
{
    // The same result again would rebuild the headers, timeline and tests for nothing.
    if (result == m_result) return;
    // Compares the storage and not the characters. A result that differs elsewhere but shares the
    // body keeps its analysis and views.
    const bool sameBody = result && m_result && result->body.sharesWith(m_result->body);
    m_result = result;
    if (!sameBody) {
        m_analysis.reset();
        // Makes takeResult() drop the reading of the earlier body; the work itself may still run
        // to its end.
        m_reading.cancel();
        if (m_result) {
            // Only the shown body's reading is kept: the memory of responses holds a body's forms, and lets go of
            // them together, so a reading kept here would hold on to what it dropped. Going back to a body reads it
            // again, its index taken from the result.
            const SharedText& body = m_result->body;
            const SharedText& received = m_result->received;
            const std::shared_ptr<const JsonIndex>& index = m_result->bodyIndex;
            // A small body is read at once, so the panel never passes through the preparing page.
            // Both texts count towards the limit, as both are split into rows.
            if (body.size() + received.size() <= kBackgroundBytes)
                adopt(analyseBody(body, received, index));
            else
                m_reading.setFuture(QtConcurrent::run([body, received, index] {
                    // The captures are copies that share the text, so the task keeps its body
                    // alive even if m_result is replaced meanwhile.
                    try {
                        return analyseBody(body, received, index);
                    } catch (const std::exception&) {
                        // Out of memory even for the rows: an empty view rather than one that waits forever.
                        auto empty = std::make_shared<BodyAnalysis>();
                        // The body must be set even here: adopt() turns away an analysis that does
                        // not share the result's body, and the viewer would stay on the preparing
                        // page.
                        empty->body = body;
                        return std::shared_ptr<const BodyAnalysis>(std::move(empty));
                    }
                }));
        }
    }
    showResult();
}

void ResponseViewer::adopt(std::shared_ptr<const BodyAnalysis> analysis)
{
    if (!m_result || !analysis->body.sharesWith(m_result->body)) return; // a later result came first
    m_analysis = std::move(analysis);
    // Comes before the new content is shown, so the views let go of the old body first.
    releaseViewsOtherThan(m_analysis.get());
    // A path left in the field applies to the new body too. If that filter runs in the background,
    // the call below shows the whole body until it is done.
    if (!m_filterField->text().trimmed().isEmpty()) applyFilter();
    showContent();
}

// Empties each view whose content does not belong to the given analysis; null empties all of them,
// as when there is no result.
void ResponseViewer::releaseViewsOtherThan(const BodyAnalysis* analysis)
{
    // A view still holding an earlier body would keep its text and index in memory.
    if (m_treeShows && m_treeShows.get() != analysis) {
        m_tree->clear();
        m_treeShows.reset();
    }
    // Filtered text is an analysis of its own, so it counts as another one here and is released as
    // well.
    if (m_codeShows && m_codeShows.get() != analysis) {
        m_code->setRows(TextRows(), CodeView::Colouring::Plain);
        m_codeShows.reset();
        // The text has changed, so matches found in it no longer hold.
        ++m_shownVersion;
    }
    // Compared by the body it was picked from, since the filtered analysis itself never equals the
    // one passed in.
    if (m_filteredFrom && m_filteredFrom.get() != analysis) {
        m_filtered.reset();
        m_filteredFrom.reset();
    }
}

// A start time puts the viewer in the sending state and an empty value ends it. The same value
// again does nothing, so the ticker is not restarted.
void ResponseViewer::showSending(std::optional<std::int64_t> startedAtMs)
{
    if (startedAtMs == m_sendingSince) return;
    m_sendingSince = startedAtMs;
    if (m_sendingSince) {
        m_sendingTicker->start();
        // Shows a figure at once instead of what an earlier request left there until the first
        // tick.
        showElapsed();
    } else {
        m_sendingTicker->stop();
    }
    showResult();
}

void ResponseViewer::showElapsed()
{
    if (!m_sendingSince) return;
    const double seconds = static_cast<double>(QDateTime::currentMSecsSinceEpoch() - *m_sendingSince) / 1000.0;
    // The wall clock can be set back during a request, so a negative time shows as 0. 2340 ms
    // reads "2.3 s".
    m_sendingElapsed->setText(QString::number(std::max(0.0, seconds), 'f', 1) + QStringLiteral(" s"));
}

// Shows one of three views: sending goes before everything, then the panel if there is a result,
// else the empty label. With a result it refills all parts of the panel, even while hidden behind
// the sending view.
void ResponseViewer::showResult()
{
    m_sending->setVisible(m_sendingSince.has_value());
    m_empty->setVisible(!m_result && !m_sendingSince);
    m_panel->setVisible(m_result.has_value() && !m_sendingSince);
    if (!m_result) {
        // Nothing is left to show, so the views must not go on holding the last body.
        releaseViewsOtherThan(nullptr);
        return;
    }
    const RequestExecutionResult& result = *m_result;
    // A status that arrived before the exchange failed (a body cut off at the limit) is shown, never as a success
    // above the failure: the card takes the error's colour, else that of the status class.
    // A Cancel is the user's own: neutral, not an error.
    m_status->setFullText(result.cancelled    ? QStringLiteral("Cancelled")
                          : result.statusCode ? statusText(*result.statusCode)
                                              : QStringLiteral("Error"));
    // The status class is used only without an error: 404 / 100 is 4 and gives "4xx", while a 200
    // whose body then failed gives "error".
    const QString statusClass = result.cancelled ? QStringLiteral("cancelled")
                                : result.statusCode && !result.error
                                    ? QString::number(*result.statusCode / 100) + QStringLiteral("xx")
                                    : QStringLiteral("error");
    if (m_status->property("statusClass").toString() != statusClass) {
        m_status->setProperty("statusClass", statusClass);
        // A style sheet does not look at a changed property by itself, so the label is styled
        // again, and only when the class has changed.
        repolish(m_status);
    }
    // Seconds from 10 s on: "25.0 s" reads at a glance, "25018 ms" does not fit.
    m_time->setFullText(result.durationMs >= 10'000
                            ? QString::number(static_cast<double>(result.durationMs) / 1000.0, 'f', 1) +
                                  QStringLiteral(" s")
                            : QString::number(result.durationMs) + QStringLiteral(" ms"));
    // The exact figure, as the shown one may be rounded to tenths of a second.
    m_time->setToolTip(QString::number(result.durationMs) + QStringLiteral(" ms"));
    m_size->setFullText(formatSize(result.sizeBytes));
    m_size->setToolTip(QString::number(result.sizeBytes) + QStringLiteral(" B received"));
    // A cancelled request gets no error card, even if the result carries an error text.
    rebuildErrorPanel(result.cancelled ? std::nullopt : result.error);
    rebuildHeaders();
    rebuildTimeline();
    rebuildTests();
    // Comes after the parts above; it picks the page, fills the body view and restarts an open
    // find if needed.
    showContent();
}

void ResponseViewer::selectTab(int tab)
{
    m_tab = tab;
    showContent();
}

void ResponseViewer::selectBodyViewMode(int mode)
{
    m_mode = mode;
    showContent();
}

// The one place where tab, mode, wrapping, filter and analysis come together; each setter changes
// its own state and calls this. It can be called at any time, as views that already show the right
// content are left alone.
void ResponseViewer::showContent()
{
    m_tabs->button(m_tab)->setChecked(true);
    m_modes->button(m_mode)->setChecked(true);
    m_modeRow->setVisible(m_tab == 0);
    m_wrapButton->setVisible(m_mode == 1);
    const bool json = m_analysis && m_analysis->json;
    m_filterField->setVisible(json && m_tab == 0);
    // The status takes up room only when it has something to say, and belongs to the JSON body
    // alone.
    m_filterStatus->setVisible(json && m_tab == 0 && !m_filterStatus->text().isEmpty());
    // Called before the page is switched, because it also fills the view, so the page appears with
    // its content in place.
    const int page = bodyPage();
    if (page != m_stack->currentIndex()) {
        m_stack->setCurrentIndex(page);
        // Another page is another text to search, even when neither view was refilled.
        ++m_shownVersion;
    }
    // Wrapping applies to mode 1 alone; the choice in m_wrap is kept while another mode is shown.
    if (page == CodePage) m_code->setWrapping(m_wrap && m_mode == 1);
    // A find that is open follows what is shown.
    if (!m_find->text().isEmpty() && m_found.version != m_shownVersion) search();
}

// Picks the page for the current state and, for the body, fills its view if it holds something
// else. Each refill raises m_shownVersion, which is how showContent() and step() learn that old
// matches are out of date.
int ResponseViewer::bodyPage()
{
    if (!m_result) return m_stack->currentIndex();
    if (m_tab == 1) return HeadersPage;
    if (m_tab == 2) return TimelinePage;
    if (m_tab == 3) return TestsPage;
    // Tested before the analysis, so a dropped body says so instead of appearing to be still in
    // preparation.
    if (m_result->bodyDropped) return DroppedPage;
    if (!m_analysis) return PreparingPage;

    const BodyAnalysis& analysis = *m_analysis;
    const bool json = analysis.json != nullptr;
    // A filter goes before the mode: its values show as JSON text whether the mode is formatted or
    // Raw.
    if (m_filtered) {
        // Each filter run that has something to show makes a new analysis, so comparing pointers
        // is enough to notice a new outcome.
        if (m_codeShows != m_filtered) {
            m_code->setRows(m_filtered->rows, CodeView::Colouring::Json);
            m_codeShows = m_filtered;
            ++m_shownVersion;
        }
        return CodePage;
    }
    if (m_mode == 0 && json && analysis.json->isContainer(JsonIndex::kRoot)) {
        // The tree is filled once per analysis; going to another tab or mode and back does not
        // build it again.
        if (m_treeShows != m_analysis) {
            m_tree->showIndex(analysis.json);
            m_treeShows = m_analysis;
            ++m_shownVersion;
        }
        return TreePage;
    }
    // Text: a scalar body in its tree form when formatted; Raw, the text as it came; else the body as shown
    // formatted; coloured when it is JSON.
    const bool scalar = m_mode == 0 && json;
    // Without separate received text, Raw falls back to the body's rows.
    const bool received = m_mode == 1 && !analysis.receivedRows.text().empty();
    const TextRows& rows = scalar ? analysis.formattedScalar : received ? analysis.receivedRows : analysis.rows;
    // One analysis can stand in the code view in three forms, so the two flags are compared as
    // well as the pointer. After a filter is removed the pointer still names the filtered text,
    // which brings the body back.
    if (m_codeShows != m_analysis || m_codeShowsScalar != scalar || m_codeShowsReceived != received) {
        if (scalar)
            m_code->setRows(rows, CodeView::Colouring::Single, analysis.scalarColour);
        else
            m_code->setRows(rows, json ? CodeView::Colouring::Json : CodeView::Colouring::Plain);
        m_codeShows = m_analysis;
        m_codeShowsScalar = scalar;
        m_codeShowsReceived = received;
        ++m_shownVersion;
    }
    return CodePage;
}

void ResponseViewer::setWrapping(bool wrap)
{
    m_wrap = wrap;
    // Keeps the button in step when the change did not come from it.
    if (m_wrapButton->isChecked() != wrap) m_wrapButton->setChecked(wrap);
    showContent();
}

void ResponseViewer::saveBody()
{
    if (!m_result) return;
    const QString suggested =
        QDir(QDir::homePath()).filePath(suggestedResponseFileName(m_result->finalUrl, m_result->headers));
    // A chooser that has been set takes the place of the dialog and gets the same suggestion.
    const QString path = m_chooseSaveLocation
                             ? m_chooseSaveLocation(suggested)
                             : QFileDialog::getSaveFileName(this, QStringLiteral("Save response to file"), suggested);
    // An empty path means that the dialog was closed without a choice.
    if (path.isEmpty()) return;
    const QString name = QFileInfo(path).fileName();
    try {
        // The bytes as they came (after content decoding), whichever view is on screen.
        const SharedText& bytes = m_result->received.empty() ? m_result->body : m_result->received;
        fileio::replaceFile(path.toStdString(), bytes.view(), name.toStdString());
        if (m_notice) m_notice(QStringLiteral("Response saved to ") + name);
    } catch (const Error& error) {
        if (m_notice) m_notice(QStringLiteral("Could not save the response: ") + QString::fromStdString(error.what()));
    }
}

// Builds the card anew for each result: a short title that opens and closes the full error text.
// Without an error the area is just cleared.
void ResponseViewer::rebuildErrorPanel(const std::optional<std::string>& error)
{
    clearLayout(m_errorArea);
    if (!error) return;
    auto* card = new QFrame(m_panel);
    card->setObjectName(QStringLiteral("errorPanel"));
    card->setProperty("card", true);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 6, 10, 8);
    column->setSpacing(6);
    auto* title = new QToolButton(card);
    title->setObjectName(QStringLiteral("errorTitle"));
    // The title is a simplified reading of the text; the full wording stays within reach in the
    // details.
    title->setText(fromUtf8(friendlyErrorMessage(*error)));
    title->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    title->setIcon(lineIcon(LineIcon::ChevronRight, AppTheme::shown().scheme.error, 16));
    title->setCheckable(true);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* details = selectableLabel(fromUtf8(*error), "errorDetails", card);
    details->setFont(monospaceFont(12));
    // Closed at first, in line with the right-pointing icon and the unchecked button.
    details->hide();
    // The card is the context, and both captured widgets are its children, so the connection ends
    // with the widgets it uses.
    connect(title, &QToolButton::toggled, card, [title, details](bool open) {
        details->setVisible(open);
        title->setIcon(
            lineIcon(open ? LineIcon::ChevronDown : LineIcon::ChevronRight, AppTheme::shown().scheme.error, 16));
    });
    column->addWidget(title);
    column->addWidget(details);
    m_errorArea->addWidget(card);
}

void ResponseViewer::rebuildHeaders()
{
    // Needs a result, like the other rebuild steps; showResult() calls it only after testing for
    // one.
    m_headers->setHeaders(m_result->headers);
}

} // namespace velmora
