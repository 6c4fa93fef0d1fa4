// The floating notice: placed over the bottom edge of its parent, kept there when the parent resizes, held while
// the pointer is on it, and faded out.
#include "features/project/presentation/page/toast.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

namespace velmora {

// Runs one notice through its life on a single timer and a single animation. present() undoes what
// an earlier notice left behind, then starts the timer; its timeout calls fadeOut(), and the end
// of the fade hides the notice and drops its callback. The pointer can interrupt that path through
// the enter and leave events. The parent must not be null, as both the event filter and place()
// use it.
constexpr int kBottomMargin = 24;
constexpr int kFadeMs = 400;
constexpr int kMaxWidth = 640;

Toast::Toast(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("toast"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 10, 10);
    row->setSpacing(12);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("toastText"));
    m_text->setTextFormat(Qt::PlainText); // notices quote names and servers' words
    m_text->setWordWrap(true);
    m_text->setMaximumWidth(kMaxWidth);
    row->addWidget(m_text, 1);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("toastAction"));
    m_action->setProperty("flat", true);
    m_action->hide();
    connect(m_action, &QPushButton::clicked, this, [this] {
        // The callback is moved out and the notice hidden before it runs, so the callback may
        // itself call present() without its new notice being hidden or its new action lost.
        const std::function<void()> run = std::exchange(m_run, {});
        hide();
        if (run) run();
    });
    row->addWidget(m_action);

    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        hide();
        m_run = {};
    });
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &Toast::fadeOut);
    parent->installEventFilter(this);
    hide();
}

void Toast::present(const QString& text, const QString& actionLabel, std::function<void()> action)
{
    // Stopping a fade halfway does not emit finished, so the new notice is not hidden by the old
    // one's end; the opacity still has to be put back by hand.
    m_fade->stop();
    m_opacity->setOpacity(1.0);
    m_text->setText(text);
    m_run = std::move(action);
    m_action->setText(actionLabel);
    m_action->setVisible(!actionLabel.isEmpty() && m_run);
    m_timer->start(m_action->isVisible() ? kWithActionMs : kShownMs);
    place();
    show();
    raise();
}

QString Toast::text() const
{
    return isVisible() ? m_text->text() : QString();
}

void Toast::place()
{
    const QWidget* host = parentWidget();
    // One line when the text fits, wrapped only beyond the widest notice.
    const int widest = std::min(kMaxWidth, host->width() - 4 * kBottomMargin);
    // In a host 800 wide the limit is 640: a text of 300 pixels gets a minimum of 302 and stays on
    // one line, while a longer one wraps.
    m_text->setMinimumWidth(std::min(widest, m_text->fontMetrics().horizontalAdvance(m_text->text()) + 2));
    adjustSize();
    const int w = std::min(width(), host->width() - 2 * kBottomMargin);
    resize(w, heightForWidth(w) > 0 ? heightForWidth(w) : height());
    move((host->width() - width()) / 2, host->height() - height() - kBottomMargin);
}

void Toast::fadeOut()
{
    if (underMouse()) return; // held while the pointer is on it; leaving starts the time again
    m_fade->start();
}

bool Toast::eventFilter(QObject* watched, QEvent* event)
{
    // The parent's size is already the new one when this event arrives. A hidden notice is
    // skipped, since present() places it anyway.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    return QFrame::eventFilter(watched, event);
}

void Toast::enterEvent(QEnterEvent* event)
{
    m_fade->stop();
    m_opacity->setOpacity(1.0);
    QFrame::enterEvent(event);
}

void Toast::leaveEvent(QEvent* event)
{
    // If the timer ran out under the pointer, or a fade was interrupted, this gives 2 more
    // seconds. A timer still running is left to finish.
    if (isVisible() && !m_timer->isActive()) m_timer->start(kShownMs / 2);
    QFrame::leaveEvent(event);
}

} // namespace velmora
