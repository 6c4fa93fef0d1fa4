// The right panel of the workspace: the last response's figures, its failure, and its body (as a tree or as
// coloured text), headers and timeline. It only reads. Work that grows with the body (checking it is JSON, the
// value index, splitting long lines) runs once per body, off the UI thread when the body is large.
#pragma once

#include "core/services/http/request_execution_result.h"
#include "features/project/presentation/widgets/code_view.h"

#include <QFutureWatcher>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QLineEdit;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace velmora {

class ElidingLabel;
class FindBar;
class HeaderListView;
class LineListView;
class JsonIndex;
class JsonTreeView;

/// What the viewer shows of one body, made once.
struct BodyAnalysis
{
    SharedText body;
    TextRows rows;                         // the body as it is shown formatted
    TextRows receivedRows;                 // the text as it came, when the body is a pretty form of it
    std::shared_ptr<const JsonIndex> json; // when the body is JSON
    TextRows formattedScalar;              // a body that is a single JSON scalar, as the tree form writes it
    QColor scalarColour;
};

/// `index`, when it is of `body`, is taken as it is.
std::shared_ptr<const BodyAnalysis> analyseBody(const SharedText& body, const SharedText& received = {},
                                                std::shared_ptr<const JsonIndex> index = nullptr);

/// One bar of the timing waterfall: where a phase starts and ends, in milliseconds from the start.
struct WaterfallPhase
{
    QString name;
    double startMs = 0;
    double endMs = 0;
    friend bool operator==(const WaterfallPhase&, const WaterfallPhase&) = default;
};

/// "DNS", "Connect", "TLS" (for TLS only), "First byte", "Download", "Total", from the transport's times, which
/// all count from the start. Empty when nothing was timed.
std::vector<WaterfallPhase> waterfallPhases(const PhaseTimings& timings);

/// "12.5 ms"
QString formatMilliseconds(double ms);

/// "404 Not Found": the code and its standard reason phrase, or the code alone when it has none.
QString statusText(int status);

/// The file name a saved response is offered under: the URL's last segment when it names a file, else "response"
/// with the extension of its content type.
QString suggestedResponseFileName(const std::string& url, const ResponseHeaders& headers);

/// The values a path picks out of a JSON body, as text: the value itself for a path to one place, else an array of
/// them. Empty with `error` set when the path cannot be read.
struct PathFilterResult
{
    SharedText text;
    std::size_t values = 0;
    std::string error;
};
PathFilterResult filterByPath(const JsonIndex& index, std::string_view path);

class ResponseViewer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResponseViewer)
public:
    /// Bodies up to this size are read at once; larger ones on a worker while the panel says so.
    static constexpr std::size_t kBackgroundBytes = 256 * 1024;

    explicit ResponseViewer(QWidget* parent = nullptr);
    ~ResponseViewer() override;

    void render(const std::optional<RequestExecutionResult>& result);
    /// While the shown request is out (since `startedAtMs`, milliseconds since the epoch) the panel says so, with
    /// the time that has passed and a Cancel button, instead of an earlier result.
    void showSending(std::optional<std::int64_t> startedAtMs);
    /// What Cancel does.
    void setCancelAction(std::function<void()> cancel) { m_cancel = std::move(cancel); }
    /// Where a short notice goes once something is copied or saved.
    void setNoticeAction(std::function<void(const QString&)> notice) { m_notice = std::move(notice); }
    [[nodiscard]] bool isShowingSending() const { return m_sendingSince.has_value(); }
    /// Where "Save response to file" asks for a place: given the suggested path, the chosen one or empty.
    void setSaveLocationChooser(std::function<QString(const QString&)> choose)
    {
        m_chooseSaveLocation = std::move(choose);
    }

    /// 0 Body, 1 Headers, 2 Timeline, 3 Tests.
    void selectTab(int tab);
    /// 0 Formatted, 1 Raw.
    void selectBodyViewMode(int mode);
    /// Ctrl+F: the find row over the body.
    void openFind();
    /// Shows only the values the path picks out of a JSON body; an empty path shows the whole body again.
    void setPathFilter(const QString& path);
    /// Long lines wrap in Raw.
    void setWrapping(bool wrap);
    /// Writes the body, as received, to a file the user picks.
    void saveBody();
    /// What Copy copies: the filtered values, the text as it came under Raw, else the formatted body.
    [[nodiscard]] QString copiedText() const;
    [[nodiscard]] int selectedTab() const { return m_tab; }
    [[nodiscard]] int bodyViewMode() const { return m_mode; }
    /// True while a large body is still being read.
    [[nodiscard]] bool isPreparing() const;
    [[nodiscard]] CodeView* codeView() const { return m_code; }
    [[nodiscard]] JsonTreeView* treeView() const { return m_tree; }
    [[nodiscard]] HeaderListView* headersView() const { return m_headers; }
    [[nodiscard]] LineListView* timelineView() const { return m_timeline; }
    [[nodiscard]] LineListView* testsView() const { return m_tests; }
    [[nodiscard]] FindBar* findBar() const { return m_find; }
    /// What the path filter says: how many values, that none match, or why the path cannot be read.
    [[nodiscard]] QString filterStatus() const;

private:
    // The pages of the stack under the tabs.
    enum Page
    {
        CodePage,
        TreePage,
        HeadersPage,
        TimelinePage,
        TestsPage,
        PreparingPage,
        DroppedPage
    };
    // More matches than anyone steps through; the count then says "at least".
    static constexpr std::size_t kMaxMatches = 100'000;

    void buildSending(QVBoxLayout& outer);
    void buildMetrics(QVBoxLayout& column);
    void buildControls(QVBoxLayout& column);
    void buildPages(QVBoxLayout& column);
    void showResult();
    void showElapsed();
    void showContent();
    void adopt(std::shared_ptr<const BodyAnalysis> analysis);
    void releaseViewsOtherThan(const BodyAnalysis* analysis);
    void rebuildErrorPanel(const std::optional<std::string>& error);
    void rebuildHeaders();
    void rebuildTimeline();
    void rebuildTests();
    void applyFilter();
    void search();
    void step(int direction);
    void showFound();
    /// The page the body tab shows now, bringing its view up to date.
    int bodyPage();

    // A find's answer, for what was shown when it was asked (m_shownVersion then): the byte offsets of the matches,
    // and for the tree the values they fall in.
    struct Found
    {
        std::uint64_t version = 0;
        QByteArray needle;
        bool tree = false;
        std::vector<std::size_t> offsets;
        std::vector<std::uint32_t> nodes;  // the value of each match, in the tree
        std::vector<std::uint32_t> marked; // those values in order, once each
        bool atLeast = false;
    };
    // The path filter's answer for one body.
    struct FilterOutcome
    {
        std::shared_ptr<const BodyAnalysis> from;
        std::shared_ptr<const BodyAnalysis> shown; // none when there is nothing to show instead of the body
        QString status;
        bool bad = false;
    };
    void showFilter(const FilterOutcome& outcome);

    std::optional<RequestExecutionResult> m_result;
    std::shared_ptr<const BodyAnalysis> m_analysis; // of m_result's body, once read
    QFutureWatcher<std::shared_ptr<const BodyAnalysis>> m_reading;
    int m_tab = 0;
    int m_mode = 0;
    // What the body views hold now, kept alive so that a later body can never be taken for it.
    std::shared_ptr<const BodyAnalysis> m_codeShows;
    bool m_codeShowsScalar = false;
    bool m_codeShowsReceived = false;
    std::shared_ptr<const BodyAnalysis> m_treeShows;

    std::optional<std::int64_t> m_sendingSince;
    std::function<void()> m_cancel;
    std::function<void(const QString&)> m_notice;
    QWidget* m_sending = nullptr;
    QLabel* m_sendingElapsed = nullptr;
    QTimer* m_sendingTicker = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_panel = nullptr;
    ElidingLabel* m_status = nullptr;
    ElidingLabel* m_time = nullptr;
    ElidingLabel* m_size = nullptr;
    QVBoxLayout* m_errorArea = nullptr;
    QButtonGroup* m_tabs = nullptr;
    QWidget* m_modeRow = nullptr;
    QButtonGroup* m_modes = nullptr;
    QStackedWidget* m_stack = nullptr;
    CodeView* m_code = nullptr;
    JsonTreeView* m_tree = nullptr;
    HeaderListView* m_headers = nullptr;
    LineListView* m_timeline = nullptr;
    LineListView* m_tests = nullptr;
    QLabel* m_testsSummary = nullptr;
    QVBoxLayout* m_waterfallArea = nullptr;
    QLabel* m_preparing = nullptr;
    QPushButton* m_wrapButton = nullptr;
    QLineEdit* m_filterField = nullptr;
    QLabel* m_filterStatus = nullptr;
    QTimer* m_filterPause = nullptr;
    FindBar* m_find = nullptr;
    std::function<QString(const QString&)> m_chooseSaveLocation;

    bool m_wrap = false;
    std::shared_ptr<const BodyAnalysis> m_filtered;     // the path filter's values, shown instead of the body
    std::shared_ptr<const BodyAnalysis> m_filteredFrom; // the body they were picked from
    std::uint64_t m_shownVersion = 1;                   // counts the changes of what the body tab shows
    QFutureWatcher<Found> m_finding;
    Found m_found;
    int m_foundCurrent = -1;
    QFutureWatcher<FilterOutcome> m_filtering;
};

} // namespace velmora
