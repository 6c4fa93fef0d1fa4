// The right panel of the workspace: the last response's figures, its failure, and its body (as a tree or as
// coloured text), headers and timeline. It only reads. Work that grows with the body (checking it is JSON, the
// value index, splitting long lines) runs once per body, off the UI thread when the body is large.
#pragma once

#include "core/services/request_execution_result.h"
#include "features/project/presentation/code_view.h"

#include <QFutureWatcher>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace velmora {

class HeaderListView;
class LineListView;
class JsonIndex;
class JsonTreeView;

/// What the viewer shows of one body, made once.
struct BodyAnalysis
{
    SharedText body;
    TextRows rows;                         // the body as it is written
    std::shared_ptr<const JsonIndex> json; // when the body is JSON
    TextRows formattedScalar;              // a body that is a single JSON scalar, as the tree form writes it
    QColor scalarColour;
};

std::shared_ptr<const BodyAnalysis> analyseBody(const SharedText& body);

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

/// "953 B" below 1 KB, then "48.8 KB", "5.0 MB", "1.2 GB" (1 KB = 1,024 bytes).
QString formatSize(std::int64_t bytes);

/// "404 Not Found": the code and its standard reason phrase, or the code alone when it has none.
QString statusText(int status);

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
    /// Where a short notice goes once something is copied.
    void setNoticeAction(std::function<void(const QString&)> notice) { m_notice = std::move(notice); }
    [[nodiscard]] bool isShowingSending() const { return m_sendingSince.has_value(); }

    /// 0 Body, 1 Headers, 2 Timeline.
    void selectTab(int tab);
    /// 0 Formatted, 1 Raw.
    void selectBodyViewMode(int mode);
    [[nodiscard]] int selectedTab() const { return m_tab; }
    [[nodiscard]] int bodyViewMode() const { return m_mode; }
    /// True while a large body is still being read.
    [[nodiscard]] bool isPreparing() const;
    [[nodiscard]] CodeView* codeView() const { return m_code; }
    [[nodiscard]] JsonTreeView* treeView() const { return m_tree; }
    [[nodiscard]] HeaderListView* headersView() const { return m_headers; }
    [[nodiscard]] LineListView* timelineView() const { return m_timeline; }

private:
    void showResult();
    void showElapsed();
    void showContent();
    void adopt(std::shared_ptr<const BodyAnalysis> analysis);
    void releaseViewsOtherThan(const BodyAnalysis* analysis);
    void rebuildErrorPanel(const std::optional<std::string>& error);
    void rebuildHeaders();
    void rebuildTimeline();

    std::optional<RequestExecutionResult> m_result;
    std::shared_ptr<const BodyAnalysis> m_analysis; // of m_result's body, once read
    std::deque<std::shared_ptr<const BodyAnalysis>> m_recent; // the last few bodies shown, for going back to them
    QFutureWatcher<std::shared_ptr<const BodyAnalysis>> m_reading;
    int m_tab = 0;
    int m_mode = 0;
    // What the body views hold now, kept alive so that a later body can never be taken for it.
    std::shared_ptr<const BodyAnalysis> m_codeShows;
    bool m_codeShowsScalar = false;
    std::shared_ptr<const BodyAnalysis> m_treeShows;

    std::optional<std::int64_t> m_sendingSince;
    std::function<void()> m_cancel;
    std::function<void(const QString&)> m_notice;
    QWidget* m_sending = nullptr;
    QLabel* m_sendingElapsed = nullptr;
    QTimer* m_sendingTicker = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_panel = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_size = nullptr;
    QVBoxLayout* m_errorArea = nullptr;
    QButtonGroup* m_tabs = nullptr;
    QWidget* m_modeRow = nullptr;
    QButtonGroup* m_modes = nullptr;
    QStackedWidget* m_stack = nullptr;
    CodeView* m_code = nullptr;
    JsonTreeView* m_tree = nullptr;
    HeaderListView* m_headers = nullptr;
    LineListView* m_timeline = nullptr;
    QVBoxLayout* m_waterfallArea = nullptr;
    QLabel* m_preparing = nullptr;
};

} // namespace velmora
