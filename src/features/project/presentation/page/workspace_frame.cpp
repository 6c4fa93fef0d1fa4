// The three panels of an open project and the handles that drag the edges between them.
#include "features/project/presentation/page/workspace_frame.h"
#include "theme/app_theme.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

namespace {
constexpr int kHandleWidth = 12;
} // namespace

/// A narrow strip between two panels: dragging it moves the panel edge; releasing stores the widths.
class PanelResizeHandle final : public QWidget
{
public:
    // The handle keeps a reference to `widths`, so the struct must outlive it. `index` goes back
    // with each drag to tell the two edges apart.
    PanelResizeHandle(const PanelWidths& widths, int index, QWidget* parent)
        : QWidget(parent)
        , m_widths(widths)
        , m_index(index)
    {
        setObjectName(index == 0 ? QStringLiteral("leftResizeHandle") : QStringLiteral("rightResizeHandle"));
        setCursor(Qt::SplitHCursor);
        setFixedWidth(kHandleWidth);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The divider between the two panels, with a grip bar on it.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double middle = width() / 2.0;
        // At the fixed width of 12 the middle is 6, so the divider covers 5.5 to 6.5 and the grip
        // below covers 4 to 8.
        painter.fillRect(QRectF(middle - 0.5, 0, 1, height()), AppTheme::shown().divider);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::shown().paint.disabled);
        painter.drawRoundedRect(QRectF(middle - 2, height() / 2.0 - 24, 4, 48), 2, 2);
    }
    void mousePressEvent(QMouseEvent* event) override { m_lastX = event->globalPosition().x(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton)) return;
        // Global coordinates, because a drag can move this handle and so change its local x under
        // a still pointer. Each event reports only the distance since the previous one: a press at
        // 500 and moves to 507 and 510 give 7, then 3.
        const double x = event->globalPosition().x();
        m_widths.drag(m_index, x - m_lastX);
        m_lastX = x;
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_widths.finish(); }

private:
    const PanelWidths& m_widths;
    int m_index;
    double m_lastX = 0;
};

WorkspaceFrame::WorkspaceFrame(PanelWidths widths, QWidget* parent)
    : QWidget(parent)
    , m_widths(std::move(widths))
{
    setObjectName(QStringLiteral("workspace"));
    for (const char* name : {"collectionsPanel", "requestEditor", "responseViewer"}) {
        auto* panel = new QFrame(this);
        panel->setObjectName(QString::fromLatin1(name));
        panel->setProperty("panel", true);
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(10);
        m_panels.push_back(panel);
    }
    // Handed the member, not the parameter, which has been moved from by now.
    m_handles = {new PanelResizeHandle(m_widths, 0, this), new PanelResizeHandle(m_widths, 1, this)};
}

QVBoxLayout* WorkspaceFrame::column(int panel) const
{
    return static_cast<QVBoxLayout*>(m_panels[static_cast<std::size_t>(panel)]->layout());
}

// The frame has no layout of its own, so widths that change without a resize show only once this
// is called.
void WorkspaceFrame::relayout()
{
    const auto [left, centre, right] = m_widths.normalized(width());
    const int h = height();
    int x = 0;
    const auto place = [&](QWidget* widget, double w) {
        widget->setGeometry(x, 0, static_cast<int>(w), h);
        x += static_cast<int>(w);
    };
    place(m_panels[0], left);
    place(m_handles[0], kHandleWidth);
    place(m_panels[1], centre);
    place(m_handles[1], kHandleWidth);
    // The last panel takes what remains, including the fractions cut off above: at width 1200,
    // left 320 and centre 435.6, x reaches 320 + 12 + 435 + 12 = 779 and the panel gets 421.
    m_panels[2]->setGeometry(x, 0, width() - x, h);
    (void)right;
}

void WorkspaceFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

} // namespace velmora
