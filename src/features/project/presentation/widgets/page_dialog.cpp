// The page's dialogs share one look: title, content, buttons at the bottom right.
#include "features/project/presentation/widgets/page_dialog.h"

#include "features/project/presentation/widgets/widget_tools.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

// Builds the modal dialog frame, a heading over a content column and a row of buttons, and the
// text rows that go into it. The constructor creates both inner layouts, so callers can fill
// content() and call addButton() straight away. closeWhenDone() ties a dialog to a running
// operation. Since a closed dialog deletes itself, a pointer kept beyond that moment has to be
// guarded.
PageDialog::PageDialog(QWidget* parent, const QString& title, const char* objectName)
    : QDialog(parent)
{
    setObjectName(QString::fromLatin1(objectName));
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 16);
    column->setSpacing(14);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(heading);
    m_content = new QVBoxLayout();
    m_content->setSpacing(10);
    // The stretch factor hands spare height to the content, so the heading and the buttons keep
    // their own.
    column->addLayout(m_content, 1);
    m_buttons = new QHBoxLayout();
    m_buttons->setSpacing(8);
    // Added before any button, the stretch pushes all later ones to the right edge, in the order
    // of the calls.
    m_buttons->addStretch();
    column->addLayout(m_buttons);
}

QPushButton* PageDialog::addButton(const QString& text, bool primary)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("dialogButton"));
    // Push buttons in a dialog are auto-default otherwise, and Enter in a text field could then
    // press one.
    button->setAutoDefault(false);
    if (primary) button->setProperty("primary", true);
    m_buttons->addWidget(button);
    return button;
}

QPushButton* PageDialog::button(const QString& text) const
{
    // Relies on the object name addButton() gives. Where two buttons share a text, the first one
    // found is returned.
    for (QPushButton* button : findChildren<QPushButton*>(QStringLiteral("dialogButton")))
        if (button->text() == text) return button;
    return nullptr;
}

void closeWhenDone(QFuture<void> operation, QDialog* dialog, std::function<void()> done, bool evenOnFailure)
{
    // The continuation hangs on the application, not on the dialog: a dialog closed by the user is deleted, and a
    // continuation whose context is gone when its future finishes is an error.
    const QPointer<QDialog> guard(dialog);
    // A continuation without a future argument is skipped when the operation fails, and the
    // exception travels on into `closed`, so done() runs on success only.
    QFuture<void> closed = operation.then(QCoreApplication::instance(), [guard, done = std::move(done)] {
        if (!guard) return;
        if (done) done();
        guard->close();
    });
    // Attached to `closed`, not to `operation`, so it also handles an exception thrown by done().
    // Cancellation is not a failure and leaves the dialog open.
    if (evenOnFailure)
        closed.onFailed(QCoreApplication::instance(), [guard] {
            if (guard) guard->close();
        });
}

QWidget* infoRow(const QString& label, const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("infoRow"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* caption = new QLabel(label, row);
    caption->setTextFormat(Qt::PlainText);
    caption->setObjectName(QStringLiteral("infoLabel"));
    column->addWidget(caption);
    column->addWidget(selectableLabel(value, "infoValue", row));
    return row;
}

QLabel* sectionHeading(const QString& text, QWidget* parent)
{
    auto* heading = new QLabel(text, parent);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("sectionHeading"));
    return heading;
}

QLabel* dimText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("dimText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace velmora
