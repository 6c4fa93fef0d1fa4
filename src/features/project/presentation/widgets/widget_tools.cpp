// Replacing widgets without leaving stale ones in sight, and the drop-down's arrow.
#include "features/project/presentation/widgets/widget_tools.h"
#include "theme/app_theme.h"

#include "features/project/presentation/widgets/line_icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

// Builds, restyles, removes and paints widgets, and formats text for them. clearLayout() hands a
// layout's widgets to retire(), which takes them out of sight before their delayed deletion.
// ElidingLabel replaces its base class's painting, while DropDown adds to it. An event filter
// installed on the application turns Enter into a click on the focused button.
QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* selectableLabel(const QString& text, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QFont monospaceFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QScrollArea* scrollingColumn(QVBoxLayout*& column, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    // Lets the content follow the viewport's width instead of staying at its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    // The caller's pointer is overwritten; the layout belongs to the content widget, which the
    // scroll area owns.
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(8);
    scroll->setWidget(content);
    return scroll;
}

QLineEdit* textField(const QString& label, const std::string& text, QWidget* parent)
{
    auto* edit = new QLineEdit(QString::fromStdString(text), parent);
    edit->setPlaceholderText(label);
    edit->setAccessibleName(label);
    edit->setToolTip(label);
    return edit;
}

QToolButton* iconButton(LineIcon icon, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(lineIcon(icon));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(name);
    button->setAccessibleName(name);
    return button;
}

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text)) return text;
    // The wrapper makes Qt read the text as rich, so the escaped characters are turned back into
    // those written instead of appearing as entities.
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

// Property selectors take effect when a widget is polished, so a changed property may not show
// until this runs. It covers this widget, not its children.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

void retire(QWidget* widget)
{
    // Gone at once for everyone who looks by name, though deleted only when the event loop comes round.
    widget->hide();
    widget->setObjectName(QString());
    // The search is recursive, so nested children lose their names too, and a lookup right
    // afterwards finds the replacements.
    for (QObject* child : widget->findChildren<QObject*>()) child->setObjectName(QString());
    // Deferred deletion lets a widget be retired from a handler of its own signal.
    widget->deleteLater();
}

void clearLayout(QLayout* layout)
{
    // Taking index 0 moves the rest down until null ends the loop. Deleting a widget's item frees
    // the layout's wrapper, not the widget, which retire() deals with.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) retire(widget);
        delete item;
    }
}

void DropDown::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    QPainter painter(this);
    // Drawn after the base class so it lies on top. The 16-pixel square starts 26 pixels from the
    // right edge, leaving 10 free beside it.
    lineIcon(LineIcon::ChevronDown, AppTheme::shown().paint.mutedText, 16)
        .paint(&painter, QRect(width() - 26, (height() - 16) / 2, 16, 16));
}

void ElidingLabel::setFullText(const QString& text)
{
    m_full = text;
    setToolTip(plainToolTip(text));
    setText(text); // what screen readers say and the size is measured by
    update();
}

// The base class is not called, as it would draw the uncut text over this. Eliding on each paint
// follows the current width, so a resize needs no extra handling.
void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(contentsRect(), static_cast<int>(alignment()),
                     fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width()));
}

namespace {

class ButtonKeys final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the keypad carries KeypadModifier, so that one is let through; Ctrl+Enter or
        // Shift+Enter keeps its usual meaning.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        // The filter sees events of other objects too, so only a visible, enabled button that
        // really has the focus is clicked.
        if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
        button->click();
        return true; // pressed once, not also by a dialog's default button
    }
};

} // namespace

void pressFocusedButtonsOnEnter(QObject* application)
{
    const QString name = QStringLiteral("velmoraButtonKeys");
    // The name on a direct child marks the filter as installed; as its parent, the application
    // also deletes it.
    if (application->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* keys = new ButtonKeys(application);
    keys->setObjectName(name);
    application->installEventFilter(keys);
}

QString formatSize(std::int64_t bytes)
{
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    double value = static_cast<double>(bytes) / 1024.0;
    // Each pass tries one unit: 5242880 bytes are 5120.0 in KB, too many, then 5.0, giving "5.0
    // MB". What is still 1024 or more after MB is shown in GB, however large.
    for (const char* unit : {" KB", " MB"}) {
        if (value < 1024.0) return QString::number(value, 'f', 1) + QString::fromLatin1(unit);
        value /= 1024.0;
    }
    return QString::number(value, 'f', 1) + QStringLiteral(" GB");
}

} // namespace velmora
