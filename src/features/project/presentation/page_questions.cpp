/*
 * Builds the modal questions a page asks and bundles them as callable functions. The builder
 * functions only construct a dialog and hand over its ownership; nothing is shown until a function
 * from desktopDialogs runs exec, which blocks until the user answers. Yes-or-no answers travel as
 * the dialog's result code, while the save question has three outcomes and leaves its answer in a
 * "choice" property. Text and list answers are read from the widgets after exec returns, while the
 * dialog is still alive.
 */
#include "features/project/presentation/page_questions.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace velmora {

std::unique_ptr<QDialog> commandPaletteDialog(QWidget* parent, const QStringList& entries)
{
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setObjectName(QStringLiteral("commandPalette"));
    dialog->setWindowTitle(QStringLiteral("Command Palette"));
    dialog->setMinimumWidth(380);
    auto* column = new QVBoxLayout(dialog.get());
    column->setContentsMargins(16, 14, 16, 16);
    auto* heading = new QLabel(QStringLiteral("Command Palette"), dialog.get());
    heading->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(heading);
    auto* list = new QListWidget(dialog.get());
    list->addItems(entries);
    // Gives the keyboard a starting entry. An empty list still has current row -1, which the
    // caller has to check.
    list->setCurrentRow(0);
    list->setAccessibleName(QStringLiteral("Commands"));
    // Tall enough for every entry, without a scroll bar or empty space below them.
    list->setFixedHeight(list->sizeHintForRow(0) * static_cast<int>(entries.size()) + 2 * list->frameWidth() + 12);
    column->addWidget(list);
    // Activating an entry is the only way to accept, as there are no buttons. The signal's item is
    // dropped: the caller reads the list's current row afterwards.
    QObject::connect(list, &QListWidget::itemActivated, dialog.get(), &QDialog::accept);
    return dialog;
}

// "Cancel" and the answer that accepts, at the foot of a question.
static void addAnswerButtons(QDialog& dialog, QVBoxLayout* column, const QString& accept)
{
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    buttons->addButton(accept, QDialogButtonBox::AcceptRole);
    // The box only emits signals by role; without these two connections neither button would close
    // the dialog.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
}

// The result code is the whole answer: Accepted for the button labelled `accept`, Rejected for
// Cancel, Escape or closing the window.
std::unique_ptr<QDialog> questionDialog(QWidget* parent, const QString& message, const QString& accept)
{
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setObjectName(QStringLiteral("askDialog"));
    dialog->setMinimumWidth(420);
    auto* column = new QVBoxLayout(dialog.get());
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(14);
    auto* text = new QLabel(message, dialog.get());
    text->setTextFormat(Qt::PlainText); // names come from project files
    text->setWordWrap(true);
    column->addWidget(text);
    addAnswerButtons(*dialog, column, accept);
    return dialog;
}

std::unique_ptr<QDialog> saveChangesDialog(QWidget* parent, const QStringList& names)
{
    auto dialog = std::make_unique<QDialog>(parent);
    QDialog* shown = dialog.get();
    shown->setObjectName(QStringLiteral("saveChangesDialog"));
    shown->setWindowTitle(QStringLiteral("Unsaved changes"));
    shown->setMinimumWidth(420);
    // Set before anything can be clicked, so Cancel, Escape and closing the window, which never
    // write the property, all read back as Cancel.
    shown->setProperty("choice", static_cast<int>(SaveChoice::Cancel));
    auto* column = new QVBoxLayout(shown);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(saveChangesQuestion(names), shown);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    column->addWidget(heading);
    // A single name already stands in the heading. For more, join puts a bullet before each name
    // but the first, so that one is prepended: A and B give "• A" and "• B" on two lines.
    if (names.size() > 1) {
        auto* list = new QLabel(QStringLiteral("\u2022 ") + names.join(QStringLiteral("\n\u2022 ")), shown);
        list->setObjectName(QStringLiteral("unsavedRequests"));
        list->setTextFormat(Qt::PlainText);
        column->addWidget(list);
    }
    auto* note = new QLabel(QStringLiteral("Your changes will be lost if you don't save them."), shown);
    note->setObjectName(QStringLiteral("dimText"));
    column->addWidget(note);
    auto* buttons = new QDialogButtonBox(shown);
    // A button with the destructive role triggers neither accepted nor rejected on the box, so its
    // click is connected separately below.
    QPushButton* discard = buttons->addButton(QStringLiteral("Don't Save"), QDialogButtonBox::DestructiveRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    save->setProperty("primary", true);
    save->setDefault(true);
    // Both Save and Don't Save end in accept, so the result code can't tell them apart. The choice
    // is stored first, because accept ends exec and the caller then reads the property.
    const auto answer = [shown](SaveChoice choice) {
        shown->setProperty("choice", static_cast<int>(choice));
        shown->accept();
    };
    QObject::connect(discard, &QPushButton::clicked, shown, [answer] { answer(SaveChoice::DontSave); });
    QObject::connect(save, &QPushButton::clicked, shown, [answer] { answer(SaveChoice::Save); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, shown, &QDialog::reject);
    column->addWidget(buttons);
    save->setFocus();
    return dialog;
}

// One name is quoted in full, otherwise only the count is given: three names yield "Save changes
// to 3 requests?".
QString saveChangesQuestion(const QStringList& names)
{
    if (names.size() == 1) return QStringLiteral("Save changes to ") + names.front() + QStringLiteral("?");
    return QStringLiteral("Save changes to ") + QString::number(names.size()) + QStringLiteral(" requests?");
}

PageDialogs desktopDialogs()
{
    PageDialogs dialogs;
    // The temporary dialog lives until the end of the full expression, so it is destroyed only
    // after exec has returned and its result was compared.
    dialogs.confirm = [](QWidget* parent, const QString& message) {
        return questionDialog(parent, message, QStringLiteral("Confirm"))->exec() == QDialog::Accepted;
    };
    dialogs.ask = [](QWidget* parent, const QString& message, const QString& accept) {
        return questionDialog(parent, message, accept)->exec() == QDialog::Accepted;
    };
    dialogs.askToSave = [](QWidget* parent, const QStringList& names) {
        const std::unique_ptr<QDialog> dialog = saveChangesDialog(parent, names);
        dialog->exec();
        // The result of exec is ignored on purpose; the property holds the answer in each case.
        return static_cast<SaveChoice>(dialog->property("choice").toInt());
    };
    dialogs.prompt = [](QWidget* parent, const QString& title, const QString& label, const QString& initial) -> std::optional<QString> {
        // Lives on the stack, so it must be declared before its children: its destructor deletes
        // them, the field included.
        QDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("promptDialog"));
        dialog.setWindowTitle(title);
        dialog.setMinimumWidth(380);
        auto* column = new QVBoxLayout(&dialog);
        auto* heading = new QLabel(title, &dialog);
        heading->setTextFormat(Qt::PlainText);
        heading->setObjectName(QStringLiteral("dialogTitle"));
        column->addWidget(heading);
        auto* caption = new QLabel(label, &dialog);
        caption->setTextFormat(Qt::PlainText);
        column->addWidget(caption);
        auto* field = new QLineEdit(initial, &dialog);
        field->setAccessibleName(label);
        column->addWidget(field);
        addAnswerButtons(dialog, column, QStringLiteral("Save"));
        // Cancelling gives nullopt, which differs from accepting an empty field: that returns an
        // empty string.
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return field->text(); // exactly as typed: the callers trim
    };
    dialogs.choose = [](QWidget* parent, const QStringList& entries) -> std::optional<int> {
        const std::unique_ptr<QDialog> dialog = commandPaletteDialog(parent, entries);
        // The palette holds a single list, so a lookup by type finds it without a name.
        auto* list = dialog->findChild<QListWidget*>();
        // The row is an index into `entries`, since the list was filled in that order. The check
        // for a negative row covers a list without a current entry.
        if (dialog->exec() != QDialog::Accepted || list->currentRow() < 0) return std::nullopt;
        return list->currentRow();
    };
    dialogs.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return dialogs;
}

} // namespace velmora
