// The desktop's answers to the page's questions: confirmations, "Save changes to …?", a name prompt, the command
// palette and the system's file dialogs, each a small modal dialog.
#pragma once

#include "features/project/presentation/widgets/questions.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QUrl;
class QWidget;

namespace velmora {

/// The questions asked with the desktop's dialogs.
Questions desktopQuestions();

/// "Save changes to Login?", or "Save changes to 3 requests?" above their list.
QString saveChangesQuestion(const QStringList& names);
/// The question about unsaved changes; its "choice" property holds the SaveChoice once it is answered.
std::unique_ptr<QDialog> saveChangesDialog(QWidget* parent, const QStringList& names);
/// A question with "Cancel" and an answer of the caller's words.
std::unique_ptr<QDialog> questionDialog(QWidget* parent, const QString& message, const QString& accept);

/// The command palette's dialog under `title`: a filter field above the list of entries, the first one current.
std::unique_ptr<QDialog> commandPaletteDialog(QWidget* parent, const QString& title, const QStringList& entries);

} // namespace velmora
