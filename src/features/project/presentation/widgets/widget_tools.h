// Small pieces every screen uses: replacing a layout's widgets, and a drop-down that draws its own arrow.
#pragma once

#include "features/project/presentation/widgets/line_icons.h"

#include <QComboBox>
#include <QFont>
#include <QLabel>

#include <cstdint>
#include <string>
#include <string_view>

class QLineEdit;
class QLayout;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace velmora {

/// Hides the widget, drops its and its children's names, and deletes it when the event loop comes round.
void retire(QWidget* widget);

/// A tooltip that shows the text as written, even when it looks like markup.
QString plainToolTip(const QString& text);

/// Applies the style sheet again after a property it selects on changed.
void repolish(QWidget* widget);

/// Takes every item out of the layout; its widgets are retired.
void clearLayout(QLayout* layout);

/// UTF-8 text from the core as a Qt string.
QString fromUtf8(std::string_view text);

/// Plain text the user can select and copy, wrapped.
QLabel* selectableLabel(const QString& text, const char* objectName, QWidget* parent);

/// The fixed-pitch font at a pixel size: code, JSON and the tree's names.
QFont monospaceFont(int pixelSize, QFont::Weight weight = QFont::Normal);

/// A vertical list in a frameless scroll area; `column` is its layout.
QScrollArea* scrollingColumn(QVBoxLayout*& column, QWidget* parent);

/// An icon button whose name is its tooltip and what screen readers say.
QToolButton* iconButton(LineIcon icon, const QString& name, QWidget* parent);

/// A text field whose label is its placeholder, its tooltip and what screen readers say.
QLineEdit* textField(const QString& label, const std::string& text, QWidget* parent);

/// One line of plain text that ends in "…" where it does not fit, never cut mid-letter; the whole text is its tooltip.
class ElidingLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    void setFullText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

private:
    QString m_full;
};

/// Makes Enter press the focused button everywhere, as Space does (outside dialogs Qt gives Enter to no button).
/// Installed once on the application; installing it again does nothing.
void pressFocusedButtonsOnEnter(QObject* application);

/// A drop-down whose arrow is one of the line icons: the style's arrow block clashes with the rounded field.
/// "953 B" below 1 KB, then "48.8 KB", "5.0 MB", "1.2 GB" (1 KB = 1,024 bytes).
QString formatSize(std::int64_t bytes);

class DropDown final : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velmora
