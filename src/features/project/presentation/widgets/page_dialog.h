// The pieces every dialog of the page is made of: a titled box with its content and a row of text buttons at the
// bottom right, labelled rows of selectable values, and section headings.
#pragma once

#include <QDialog>
#include <QFuture>

#include <functional>

class QLabel;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace velmora {

/// Opened with open(): modal to the window, it returns at once and deletes itself when closed, so the page goes on
/// drawing new states while it is up and tests can press its buttons.
class PageDialog : public QDialog
{
    Q_OBJECT
public:
    PageDialog(QWidget* parent, const QString& title, const char* objectName);

    [[nodiscard]] QVBoxLayout* content() const { return m_content; }
    /// A text button in the bottom row, after the ones added before it.
    QPushButton* addButton(const QString& text, bool primary = false);
    /// The button with that text, for tests and for enabling.
    [[nodiscard]] QPushButton* button(const QString& text) const;

private:
    QVBoxLayout* m_content = nullptr;
    QHBoxLayout* m_buttons = nullptr;
};

/// Closes the dialog once the operation has finished, unless the user closed it meanwhile; `done` runs just before.
/// A failed operation leaves the dialog open unless `evenOnFailure`.
void closeWhenDone(QFuture<void> operation, QDialog* dialog, std::function<void()> done = {},
                   bool evenOnFailure = false);

/// A label above a selectable value.
QWidget* infoRow(const QString& label, const QString& value, QWidget* parent);

/// A bold heading of a section.
QLabel* sectionHeading(const QString& text, QWidget* parent);

/// Text in the dimmer colour, for hints and empty sections.
QLabel* dimText(const QString& text, QWidget* parent);

} // namespace velmora
