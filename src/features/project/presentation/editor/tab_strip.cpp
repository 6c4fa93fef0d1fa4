// The strip of open request tabs, built again only when what it shows changed.
#include "features/project/presentation/editor/tab_strip.h"
#include "theme/app_theme.h"

#include "features/project/presentation/widgets/line_icons.h"
#include "features/project/presentation/widgets/widget_tools.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

namespace velmora {

TabStrip::TabStrip(std::function<void(const std::string&)> select, std::function<void(const std::string&)> close,
                   QWidget* parent)
    : QScrollArea(parent)
    , m_select(std::move(select))
    , m_close(std::move(close))
{
    setObjectName(QStringLiteral("requestTabs"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setFixedHeight(34);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar would cover the tabs' lower edge in a strip one tab high: the wheel and the active tab scroll it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip = new QWidget(this);
    auto* row = new QHBoxLayout(m_strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    setWidget(m_strip);
    m_strip->installEventFilter(this);
}

bool TabStrip::eventFilter(QObject* watched, QEvent* event)
{
    // The row takes its width after the tabs are laid out: that is when the active one can be brought into view.
    // A filter hears the resize before the row's layout places the tabs in it: the reveal waits for that.
    if (watched == m_strip && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(
            this, [this] { revealActive(); }, Qt::QueuedConnection);
    return QScrollArea::eventFilter(watched, event);
}

void TabStrip::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()));
    event->accept();
}

void TabStrip::revealActive()
{
    if (m_active && m_active->isVisible()) ensureWidgetVisible(m_active, 24, 0);
}

void TabStrip::render(const std::vector<ShownTab>& tabs)
{
    if (!m_drawn.changes(tabs)) return;
    auto* row = static_cast<QHBoxLayout*>(m_strip->layout());
    clearLayout(row);
    QFrame* active = nullptr;
    for (const auto& [id, tabName, dirty, selected, collection] : tabs) {
        auto* tab = new QFrame(m_strip);
        tab->setObjectName(QStringLiteral("requestTab"));
        tab->setProperty("selected", selected);
        tab->setProperty("dirty", dirty);
        auto* layout = new QHBoxLayout(tab);
        layout->setContentsMargins(10, 0, 2, 0);
        layout->setSpacing(6);
        if (dirty) {
            auto* dot = new QLabel(QStringLiteral("\u25CF"), tab);
            dot->setObjectName(QStringLiteral("dirtyDot"));
            layout->addWidget(dot);
        }
        auto* name = new QPushButton(tab);
        name->setObjectName(QStringLiteral("requestTabName"));
        name->setFlat(true);
        const QString shown =
            collection.empty() ? fromUtf8(tabName) : fromUtf8(tabName) + QStringLiteral(" · ") + fromUtf8(collection);
        name->setText(name->fontMetrics().elidedText(shown, Qt::ElideRight, 220));
        name->setToolTip(plainToolTip(shown));
        name->setAccessibleName(shown);
        connect(name, &QPushButton::clicked, this, [this, id = id] { m_select(id); });
        layout->addWidget(name);
        auto* close = new QToolButton(tab);
        close->setObjectName(QStringLiteral("closeRequestTab"));
        close->setIcon(lineIcon(LineIcon::Close, AppTheme::shown().paint.mutedText, 14));
        close->setAutoRaise(true);
        close->setAccessibleName(QStringLiteral("Close ") + fromUtf8(tabName));
        connect(close, &QToolButton::clicked, this, [this, id = id] { m_close(id); });
        layout->addWidget(close);
        row->addWidget(tab);
        if (selected) active = tab;
    }
    row->addStretch();
    // The active tab stays in view, however many are open: when the row's width changes with the tabs, the resize
    // brings it in; otherwise it is brought in once the row is laid out.
    m_active = active;
    QMetaObject::invokeMethod(
        this, [this] { revealActive(); }, Qt::QueuedConnection);
}

} // namespace velmora
