// The page's small modal questions: confirmations, saving changes, names and the command palette.
#include "features/project/presentation/page/page_questions.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// Up and Down reach the list while the typing stays in the filter.
class ListKeys final : public QObject
{
public:
    // The parent owns the filter object; the list is only borrowed and must live as long as keys
    // can arrive. In the palette both belong to the same dialog.
    ListKeys(QListWidget* list, QObject* parent)
        : QObject(parent)
        , m_list(list)
    {
    }

protected:
    // Returning true stops the key at this point, so the text field never sees it. Other keys,
    // Home and End among them, go on to the field as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
                QCoreApplication::sendEvent(m_list, event);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QListWidget* m_list;
};

constexpr int kPaletteRowsShown = 12;

} // namespace

// Builds the dialog without running it. Filtering hides rows but never removes them, so a row
// number is always the index into `entries`, and the caller reads the answer from the list's
// current row.
std::unique_ptr<QDialog> commandPaletteDialog(QWidget* parent, const QString& title, const QStringList& entries)
{
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setObjectName(QStringLiteral("commandPalette"));
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(520);
    auto* column = new QVBoxLayout(dialog.get());
    column->setContentsMargins(16, 14, 16, 16);
    auto* heading = new QLabel(title, dialog.get());
    heading->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(heading);
    auto* filter = new QLineEdit(dialog.get());
    filter->setObjectName(QStringLiteral("paletteFilter"));
    filter->setAccessibleName(QStringLiteral("Filter"));
    filter->setPlaceholderText(QStringLiteral("Type to filter"));
    filter->setClearButtonEnabled(true);
    column->addWidget(filter);
    auto* list = new QListWidget(dialog.get());
    // The height below is computed from the first row alone, which relies on all rows being
    // equally tall.
    list->setUniformItemSizes(true);
    list->addItems(entries);
    list->setCurrentRow(0);
    list->setAccessibleName(QStringLiteral("Commands"));
    // Keeps the focus in the filter even after a click on the list, so typing continues to narrow
    // it.
    list->setFocusPolicy(Qt::NoFocus);
    // Tall enough for the first entries without empty space below them; more scroll.
    const int rows = std::clamp(static_cast<int>(entries.size()), 1, kPaletteRowsShown);
    // With rows of 20 pixels and a frame of 1, 3 entries give 20 * 3 + 2 + 12 = 74 pixels, and 30
    // entries are capped at 12 rows, giving 254.
    list->setFixedHeight(list->sizeHintForRow(0) * rows + 2 * list->frameWidth() + 12);
    column->addWidget(list);
    auto* nothing = new QLabel(QStringLiteral("Nothing matches"), dialog.get());
    nothing->setObjectName(QStringLiteral("paletteNothing"));
    nothing->hide();
    column->addWidget(nothing);
    // Every word typed must appear in the entry, in any letter case and any order.
    QObject::connect(filter, &QLineEdit::textChanged, dialog.get(), [list, nothing](const QString& text) {
        // "req send" becomes two words and finds "Send Request". Empty or blank text gives no
        // words, and a test over no words is true, so every row returns.
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        int first = -1;
        for (int row = 0; row < list->count(); ++row) {
            const QString entry = list->item(row)->text();
            const bool shown = std::ranges::all_of(
                words, [&](const QString& word) { return entry.contains(word, Qt::CaseInsensitive); });
            list->setRowHidden(row, !shown);
            if (shown && first < 0) first = row;
        }
        // The first match becomes current, so Return takes it without an arrow key. With no match
        // the row is -1, which clears the selection and brings up the "Nothing matches" label.
        list->setCurrentRow(first);
        nothing->setVisible(first < 0);
    });
    filter->installEventFilter(new ListKeys(list, filter));
    // Return does nothing while no visible row is current, so a filter without matches keeps the
    // dialog open.
    QObject::connect(filter, &QLineEdit::returnPressed, dialog.get(), [list, dialog = dialog.get()] {
        if (list->currentRow() >= 0 && !list->isRowHidden(list->currentRow())) dialog->accept();
    });
    QObject::connect(list, &QListWidget::itemActivated, dialog.get(), &QDialog::accept);
    filter->setFocus();
    return dialog;
}

// "Cancel" and the answer that accepts, at the foot of a question.
static void addAnswerButtons(QDialog& dialog, QVBoxLayout* column, const QString& accept)
{
    auto* buttons = new QDialogButtonBox(&dialog);
    // The roles, not the order of these calls, decide where the buttons stand: the box arranges
    // them as the platform expects.
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    buttons->addButton(accept, QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
}

// Only built here; the caller runs it. The accepting button ends it with Accepted, while Cancel
// and Escape both end it with Rejected.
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

// Three answers do not fit into accepted or rejected, so the answer travels in the "choice"
// property and the dialog's result code is not enough to tell them apart.
std::unique_ptr<QDialog> saveChangesDialog(QWidget* parent, const QStringList& names)
{
    auto dialog = std::make_unique<QDialog>(parent);
    QDialog* shown = dialog.get();
    shown->setObjectName(QStringLiteral("saveChangesDialog"));
    shown->setWindowTitle(QStringLiteral("Unsaved changes"));
    shown->setMinimumWidth(420);
    // Set before any button exists, so Escape, closing the window and Cancel all count as Cancel
    // without code of their own.
    shown->setProperty("choice", static_cast<int>(SaveChoice::Cancel));
    auto* column = new QVBoxLayout(shown);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(saveChangesQuestion(names), shown);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    column->addWidget(heading);
    // A single name already stands in the heading. For two, the join gives each its own line, and
    // the bullet in front covers the first, which join() leaves bare.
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
    // own clicked signal is connected below.
    QPushButton* discard = buttons->addButton(QStringLiteral("Don't Save"), QDialogButtonBox::DestructiveRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    save->setProperty("primary", true);
    save->setDefault(true);
    // Stores the choice and closes the dialog. Both Save and Don't Save end as accepted.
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

// Only a list of exactly one name is quoted; any other size is counted, so an empty list would
// read "0 requests".
QString saveChangesQuestion(const QStringList& names)
{
    if (names.size() == 1) return QStringLiteral("Save changes to ") + names.front() + QStringLiteral("?");
    return QStringLiteral("Save changes to ") + QString::number(names.size()) + QStringLiteral(" requests?");
}

// Each answer is a function that captures nothing and gets its parent widget per call. The dialogs
// block the caller but keep the event loop running, so callers must expect the state to have
// changed when an answer arrives.
Questions desktopQuestions()
{
    Questions dialogs;
    dialogs.ask = [](QWidget* parent, const QString& message, const QString& accept) {
        // The temporary owner lives until the end of the whole expression, so the dialog is
        // destroyed only after exec() has returned.
        return questionDialog(parent, message, accept)->exec() == QDialog::Accepted;
    };
    dialogs.askToSave = [](QWidget* parent, const QStringList& names) {
        const std::unique_ptr<QDialog> dialog = saveChangesDialog(parent, names);
        dialog->exec();
        // Read from the property while the owner still holds the dialog.
        return static_cast<SaveChoice>(dialog->property("choice").toInt());
    };
    dialogs.prompt = [](QWidget* parent, const QString& title, const QString& label,
                        const QString& initial) -> std::optional<QString> {
        // Can live on the stack, since exec() returns only once the dialog is closed; its child
        // widgets go with it.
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
        // Cancelling gives no value, whereas accepting an empty field gives an empty string, so
        // callers can tell the two apart.
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return field->text(); // exactly as typed: the callers trim
    };
    dialogs.choose = [](QWidget* parent, const QString& title, const QStringList& entries) -> std::optional<int> {
        const std::unique_ptr<QDialog> dialog = commandPaletteDialog(parent, title, entries);
        auto* list = dialog->findChild<QListWidget*>();
        // Accepted alone is not enough: the current row must also exist and be visible under the
        // filter. If only row 7 is left showing, the answer is 7, not 0.
        if (dialog->exec() != QDialog::Accepted || list->currentRow() < 0 || list->isRowHidden(list->currentRow()))
            return std::nullopt;
        return list->currentRow();
    };
    dialogs.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // Cancelling gives an empty string here, and an empty list for the files below, rather than an
    // empty optional.
    dialogs.chooseFolder = [](QWidget* parent, const QString& title) {
        return QFileDialog::getExistingDirectory(parent, title);
    };
    dialogs.chooseFiles = [](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
    };
    return dialogs;
}

} // namespace velmora
