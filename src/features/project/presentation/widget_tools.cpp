// Replacing widgets without leaving stale ones in sight, and the drop-down's arrow.
#include "features/project/presentation/widget_tools.h"

#include "features/project/presentation/line_icons.h"

#include <QLayout>
#include <QPainter>

namespace velmora {

void retire(QWidget* widget)
{
    // Gone at once for everyone who looks by name, though deleted only when the event loop comes round.
    widget->hide();
    widget->setObjectName(QString());
    // The search goes through all levels, so nested children lose their names too.
    for (QObject* child : widget->findChildren<QObject*>()) child->setObjectName(QString());
    widget->deleteLater();
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so the widget is retired separately.
        if (QWidget* widget = item->widget()) retire(widget);
        delete item;
    }
}

void DropDown::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    QPainter painter(this);
    // Drawn after the base class so that the arrow lies on top. The 16-pixel square starts 26
    // pixels from the right edge, leaving 10 free; in a field 36 high its top is at 10.
    lineIcon(LineIcon::ChevronDown, QColor(0x94A3B8), 16).paint(&painter, QRect(width() - 26, (height() - 16) / 2, 16, 16));
}

} // namespace velmora
