// Small pieces every screen uses: replacing a layout's widgets, and a drop-down that draws its own arrow.
#pragma once

#include <QComboBox>

class QLayout;
class QWidget;

namespace velmora {

/// Hides the widget, drops its and its children's names, and deletes it when the event loop comes round.
void retire(QWidget* widget);

/// Takes every item out of the layout; its widgets are retired.
void clearLayout(QLayout* layout);

/// A drop-down whose arrow is one of the line icons: the style's arrow block clashes with the rounded field.
class DropDown final : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velmora
