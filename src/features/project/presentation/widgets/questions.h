// How the page and each of its parts ask the user something: a question, "Save changes?", a name, a choice from a
// list, a folder or files to read, an address to open. The one seam every question goes through: small modal
// dialogs on the desktop, scripted answers in tests.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QUrl;
class QWidget;

namespace velmora {

/// The answer to "Save changes to …?".
enum class SaveChoice
{
    Save,
    DontSave,
    Cancel
};

/// Each question is asked over `parent`; a question left unset is answered as if the user had cancelled it.
struct Questions
{
    /// "Cancel" and a button that says the action ("Delete", "Send anyway", "Clear History"): true only for it.
    std::function<bool(QWidget* parent, const QString& message, const QString& accept)> ask;
    /// "Save changes to <name>?" for one request, or the list of several: Save, Don't Save or Cancel.
    std::function<SaveChoice(QWidget* parent, const QStringList& names)> askToSave;
    /// "Cancel"/"Save": the text exactly as typed, or nothing.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                         const QString& initial)>
        prompt;
    /// The command palette, or another list to choose from under its title: the chosen entry's index, or nothing
    /// when it was dismissed. The entries can be filtered by typing.
    std::function<std::optional<int>(QWidget* parent, const QString& title, const QStringList& entries)> choose;
    /// Opens an address in the system's browser; false when it could not.
    std::function<bool(const QUrl& url)> openUrl;
    /// A folder, or empty when the user chose none.
    std::function<QString(QWidget* parent, const QString& title)> chooseFolder;
    /// Files to read, or none; `filter` names the kinds offered first ("Exports (*.json);;All files (*)").
    std::function<QStringList(QWidget* parent, const QString& title, const QString& filter)> chooseFiles;

    [[nodiscard]] bool confirm(QWidget* parent, const QString& message, const QString& accept) const
    {
        return ask && ask(parent, message, accept);
    }
    [[nodiscard]] SaveChoice saveChoice(QWidget* parent, const QStringList& names) const
    {
        return askToSave ? askToSave(parent, names) : SaveChoice::Cancel;
    }
    [[nodiscard]] std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                                              const QString& initial = {}) const
    {
        return prompt ? prompt(parent, title, label, initial) : std::nullopt;
    }
    [[nodiscard]] std::optional<int> choice(QWidget* parent, const QString& title, const QStringList& entries) const
    {
        return choose ? choose(parent, title, entries) : std::nullopt;
    }
    [[nodiscard]] QString folder(QWidget* parent, const QString& title) const
    {
        return chooseFolder ? chooseFolder(parent, title) : QString();
    }
    [[nodiscard]] QStringList files(QWidget* parent, const QString& title, const QString& filter) const
    {
        return chooseFiles ? chooseFiles(parent, title, filter) : QStringList();
    }
};

} // namespace velmora
