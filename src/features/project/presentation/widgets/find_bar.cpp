// Typing is only collected here: the search itself runs a moment after the last keystroke, so that typing a word
// into the find field over a large body searches once, not once per letter.
#include "features/project/presentation/widgets/find_bar.h"

#include "features/project/presentation/widgets/line_icons.h"
#include "features/project/presentation/widgets/widget_tools.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <QToolButton>

namespace velmora {

// Turns typing, keys and button clicks into two signals, searched and stepped, for an owner that
// does the searching and reports back through setCount. Each edit restarts a single-shot timer and
// searched goes out when it fires; Enter cuts that wait short, or steps through the matches when
// no wait is running. Visibility is part of the state: the bar starts hidden, text() is empty
// while it is hidden, and closing it emits an empty search so that the owner can drop its matches.
FindBar::FindBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("findBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_field = textField(QStringLiteral("Find"), {}, this);
    m_field->setObjectName(QStringLiteral("findField"));
    m_field->setClearButtonEnabled(true);
    // The filter sees the field's keys before the line edit does, which is what lets eventFilter
    // take Escape and Enter.
    m_field->installEventFilter(this);
    m_field->setMinimumWidth(80);
    row->addWidget(m_field, 1);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("findCount"));
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_count);
    auto* previous = iconButton(LineIcon::ChevronUp, QStringLiteral("Previous match (Shift+Enter)"), this);
    previous->setObjectName(QStringLiteral("findPrevious"));
    auto* next = iconButton(LineIcon::ChevronDown, QStringLiteral("Next match (Enter)"), this);
    next->setObjectName(QStringLiteral("findNext"));
    auto* shut = iconButton(LineIcon::Close, QStringLiteral("Close find (Escape)"), this);
    shut->setObjectName(QStringLiteral("findClose"));
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(shut);
    connect(previous, &QToolButton::clicked, this, [this] { emit stepped(-1); });
    connect(next, &QToolButton::clicked, this, [this] { emit stepped(1); });
    connect(shut, &QToolButton::clicked, this, &FindBar::close);

    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(150);
    connect(m_pause, &QTimer::timeout, this, [this] { emit searched(m_field->text()); });
    // textEdited comes from the user's edits only, not from setText. Starting a running timer
    // begins its 150 ms again, so keys at 0, 100 and 200 ms give one search at 350 ms.
    connect(m_field, &QLineEdit::textEdited, m_pause, qOverload<>(&QTimer::start));
    hide();
}

void FindBar::open()
{
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
    // Closing announced an empty search, so text left in the field is searched again at once,
    // without the pause.
    if (!m_field->text().isEmpty()) emit searched(m_field->text());
}

QString FindBar::text() const
{
    // isHidden is about this widget's own hide(), so an open bar on a page that is not showing
    // still reports its text.
    return isHidden() ? QString() : m_field->text();
}

// Examples: (2, 1200) shows "3 of 1,200", (-1, 1) shows "1 match", and (-1, 1000, true) shows
// "1,000+ matches". A total of zero is handled first, so `current` does not matter then.
void FindBar::setCount(int current, std::size_t total, bool atLeast)
{
    if (m_field->text().isEmpty()) return m_count->clear();
    if (total == 0) return m_count->setText(QStringLiteral("No matches"));
    const QLocale locale(QLocale::English);
    const QString all = locale.toString(static_cast<qulonglong>(total)) + (atLeast ? QStringLiteral("+") : QString());
    if (current < 0)
        m_count->setText(all + (total == 1 && !atLeast ? QStringLiteral(" match") : QStringLiteral(" matches")));
    else
        m_count->setText(locale.toString(current + 1) + QStringLiteral(" of ") + all);
}

QString FindBar::countText() const
{
    return m_count->text();
}

void FindBar::close()
{
    // A search still waiting would otherwise fire after the empty one below and bring the matches
    // back under a hidden bar.
    m_pause->stop();
    hide();
    m_count->clear();
    emit searched(QString());
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    // Escape and Enter belong to the find while it has the focus, not to the window's shortcuts (Escape cancels a
    // send).
    if (watched == m_field && event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Accepting the override makes Qt send the key on as an ordinary KeyPress, which the
            // block below handles.
            event->accept();
            return true;
        }
    }
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter right after typing runs the search now, which shows the first match; after that it steps.
            if (m_pause->isActive()) {
                // Without the stop the timer would run the same search a second time.
                m_pause->stop();
                emit searched(m_field->text());
            } else {
                emit stepped(key->modifiers() & Qt::ShiftModifier ? -1 : 1);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velmora
