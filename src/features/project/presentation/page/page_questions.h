// The questions the page asks: confirmations, "Save changes to …?", a name prompt and the command palette, each a
// small modal dialog; tests replace them with scripted answers.
#pragma once

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QUrl;
class QWidget;

namespace velmora {

/// The answer to "Save changes to …?".
enum class SaveChoice { Save, DontSave, Cancel };

/// The dialogs the page asks questions with; tests answer them without a window.
struct PageDialogs
{
    /// "Cancel" and a button that says the action ("Delete", "Send anyway", "Clear History"): true only for it.
    std::function<bool(QWidget* parent, const QString& message, const QString& accept)> ask;
    /// "Save changes to <name>?" for one request, or the list of several: Save, Don't Save or Cancel.
    std::function<SaveChoice(QWidget* parent, const QStringList& names)> askToSave;
    /// "Cancel"/"Save": the text exactly as typed, or nothing.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label, const QString& initial)> prompt;
    /// The command palette, or another list to choose from under its title: the chosen entry's index, or nothing
    /// when it was dismissed. The entries can be filtered by typing.
    std::function<std::optional<int>(QWidget* parent, const QString& title, const QStringList& entries)> choose;
    /// Opens an address in the system's browser; false when it could not.
    std::function<bool(const QUrl& url)> openUrl;
    /// A folder to write into, or empty when the user chose none.
    std::function<QString(QWidget* parent, const QString& title)> chooseFolder;
};

PageDialogs desktopDialogs();

/// "Save changes to Login?", or "Save changes to 3 requests?" above their list.
QString saveChangesQuestion(const QStringList& names);
/// The question about unsaved changes; its "choice" property holds the SaveChoice once it is answered.
std::unique_ptr<QDialog> saveChangesDialog(QWidget* parent, const QStringList& names);
/// A question with "Cancel" and an answer of the caller's words.
std::unique_ptr<QDialog> questionDialog(QWidget* parent, const QString& message, const QString& accept);

/// The command palette's dialog under `title`: a filter field above the list of entries, the first one current.
std::unique_ptr<QDialog> commandPaletteDialog(QWidget* parent, const QString& title, const QStringList& entries);

} // namespace velmora
