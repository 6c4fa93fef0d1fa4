// Each icon is a few strokes on a 24-unit grid, scaled to the size asked for.
#include "features/project/presentation/widgets/line_icons.h"
#include "theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velmora {
namespace {

// The icons of things: folders, books, keys, the panels' headings.
bool addThingPath(QPainterPath& path, LineIcon icon)
{
    // Every moveTo starts a new stroke within the same path, so an icon of several separate lines
    // is still drawn by one drawPath call. Ellipses and rectangles are given as left, top, width
    // and height, not by their centre.
    switch (icon) {
    case LineIcon::Folder:
        path.moveTo(3, 7);
        path.lineTo(3, 19);
        path.lineTo(21, 19);
        path.lineTo(21, 9);
        path.lineTo(11, 9);
        path.lineTo(9, 6);
        path.lineTo(3, 6);
        // Draws the last short piece, from (3, 6) back to the start at (3, 7), and joins the
        // corner properly.
        path.closeSubpath();
        break;
    case LineIcon::Book:
        path.addRoundedRect(5, 3, 14, 18, 2, 2);
        path.moveTo(9, 3);
        path.lineTo(9, 21);
        break;
    case LineIcon::Chat:
        path.addRoundedRect(3, 4, 18, 12, 3, 3);
        path.moveTo(8, 16);
        path.lineTo(7, 21);
        path.lineTo(12, 16);
        break;
    case LineIcon::Key:
        // The ring spans x 3 to 11 around (7, 12), so the shaft starts exactly on its right edge;
        // the two short strokes below hang from the shaft.
        path.addEllipse(3, 8, 8, 8);
        path.moveTo(11, 12);
        path.lineTo(21, 12);
        path.moveTo(17, 12);
        path.lineTo(17, 16);
        path.moveTo(20, 12);
        path.lineTo(20, 15);
        break;
    case LineIcon::Cloud:
        path.moveTo(7, 18);
        path.cubicTo(1, 18, 2, 10, 8, 11);
        path.cubicTo(9, 5, 17, 5, 17, 11);
        path.cubicTo(23, 11, 23, 18, 17, 18);
        path.closeSubpath();
        break;
    case LineIcon::Braces:
        // The second brace mirrors the first around x = 12: 9 becomes 15, 5 becomes 19, 4 becomes
        // 20. A change to one side needs the same on the other.
        path.moveTo(9, 4);
        path.cubicTo(5, 4, 7, 11, 4, 12);
        path.cubicTo(7, 13, 5, 20, 9, 20);
        path.moveTo(15, 4);
        path.cubicTo(19, 4, 17, 11, 20, 12);
        path.cubicTo(17, 13, 19, 20, 15, 20);
        break;
    case LineIcon::Sliders:
        for (const int y : {6, 12, 18}) {
            path.moveTo(3, y);
            path.lineTo(21, y);
        }
        // Each knob is 4 wide and centred on its line: a top of 4 puts the centre at y = 6, and
        // the others follow at 12 and 18.
        path.addEllipse(13, 4, 4, 4);
        path.addEllipse(6, 10, 4, 4);
        path.addEllipse(15, 16, 4, 4);
        break;
    case LineIcon::Info:
        path.addEllipse(3, 3, 18, 18);
        path.moveTo(12, 11);
        path.lineTo(12, 17);
        // Half a unit long, the stroke shows as a dot because the pen's round caps are wider than
        // that.
        path.moveTo(12, 7.5);
        path.lineTo(12, 8);
        break;
    default:
        // Nothing has been added to the path at this point, so draw can hand the same path to the
        // next group.
        return false;
    }
    return true;
}

// The icons of the project's places: home, the document, the terminal, the history.
bool addPlacePath(QPainterPath& path, LineIcon icon)
{
    switch (icon) {
    case LineIcon::Home:
        path.moveTo(3, 11);
        path.lineTo(12, 3);
        path.lineTo(21, 11);
        // The walls start just under the roof, whose line is at about y = 8.3 above x = 6, and the
        // wide stroke closes the difference.
        path.moveTo(6, 9);
        path.lineTo(6, 20);
        path.lineTo(18, 20);
        path.lineTo(18, 9);
        break;
    case LineIcon::Refresh:
        // arcMoveTo goes to the arc's first point without drawing; arcTo alone would add a line to
        // it from the current position. Angles run anticlockwise from three o'clock, so 300
        // degrees from 60 end at (20, 12) and leave the upper right open for the arrowhead.
        path.arcMoveTo(4, 4, 16, 16, 60);
        path.arcTo(4, 4, 16, 16, 60, 300);
        path.moveTo(20, 4);
        path.lineTo(20, 9);
        path.lineTo(15, 9);
        break;
    case LineIcon::Schema:
        path.addRect(9, 3, 6, 5);
        path.addRect(3, 16, 6, 5);
        path.addRect(15, 16, 6, 5);
        // A stem comes down from the upper box to y = 12, and the second stroke branches from
        // there to the tops of the two lower boxes at x = 6 and x = 18.
        path.moveTo(12, 8);
        path.lineTo(12, 12);
        path.moveTo(6, 16);
        path.lineTo(6, 12);
        path.lineTo(18, 12);
        path.lineTo(18, 16);
        break;
    case LineIcon::Terminal:
        path.addRoundedRect(2, 4, 20, 16, 2, 2);
        path.moveTo(6, 9);
        path.lineTo(9, 12);
        path.lineTo(6, 15);
        path.moveTo(11, 15);
        path.lineTo(17, 15);
        break;
    case LineIcon::Code:
        path.moveTo(8, 7);
        path.lineTo(3, 12);
        path.lineTo(8, 17);
        path.moveTo(16, 7);
        path.lineTo(21, 12);
        path.lineTo(16, 17);
        path.moveTo(14, 5);
        path.lineTo(10, 19);
        break;
    case LineIcon::History:
        path.arcMoveTo(3, 3, 18, 18, 200);
        // The negative sweep runs clockwise: from 200 degrees by -320 it ends at -120, which is
        // 240, and leaves a gap of 40 degrees at the lower left.
        path.arcTo(3, 3, 18, 18, 200, -320);
        path.moveTo(12, 7);
        path.lineTo(12, 12);
        path.lineTo(16, 14);
        path.moveTo(2, 8);
        path.lineTo(4, 12);
        path.lineTo(7, 9);
        break;
    case LineIcon::Open:
        path.moveTo(10, 5);
        path.lineTo(5, 5);
        path.lineTo(5, 19);
        path.lineTo(19, 19);
        path.lineTo(19, 14);
        path.moveTo(13, 5);
        path.lineTo(19, 5);
        path.lineTo(19, 11);
        path.moveTo(19, 5);
        path.lineTo(11, 13);
        break;
    default:
        return false;
    }
    return true;
}

// The icons of actions and directions: close, add, save, the chevrons.
void addActionPath(QPainterPath& path, LineIcon icon)
{
    switch (icon) {
    case LineIcon::Close:
        path.moveTo(6, 6);
        path.lineTo(18, 18);
        path.moveTo(18, 6);
        path.lineTo(6, 18);
        break;
    case LineIcon::ChevronRight:
        path.moveTo(9, 6);
        path.lineTo(15, 12);
        path.lineTo(9, 18);
        break;
    case LineIcon::Plus:
        path.moveTo(12, 5);
        path.lineTo(12, 19);
        path.moveTo(5, 12);
        path.lineTo(19, 12);
        break;
    case LineIcon::Pencil:
        path.moveTo(4, 20);
        path.lineTo(5, 15);
        path.lineTo(16, 4);
        path.lineTo(20, 8);
        path.lineTo(9, 19);
        // Closes the outline from (9, 19) to the tip at (4, 20). The stroke after it runs parallel
        // to the pencil's upper end.
        path.closeSubpath();
        path.moveTo(13, 7);
        path.lineTo(17, 11);
        break;
    case LineIcon::Bin:
        path.moveTo(4, 7);
        path.lineTo(20, 7);
        path.moveTo(9, 7);
        path.lineTo(9, 4);
        path.lineTo(15, 4);
        path.lineTo(15, 7);
        path.moveTo(6, 7);
        path.lineTo(7, 20);
        path.lineTo(17, 20);
        path.lineTo(18, 7);
        break;
    case LineIcon::Save:
        path.moveTo(5, 4);
        path.lineTo(16, 4);
        path.lineTo(20, 8);
        path.lineTo(20, 20);
        path.lineTo(4, 20);
        path.lineTo(4, 4);
        path.moveTo(8, 4);
        path.lineTo(8, 9);
        path.lineTo(15, 9);
        path.lineTo(15, 4);
        path.addRect(8, 13, 8, 7);
        break;
    case LineIcon::Copy:
        path.addRoundedRect(8, 8, 12, 12, 2, 2);
        // Only the part of the back sheet that shows is drawn, ending at the front sheet's edges
        // at x = 8 and y = 8: the shapes are not filled, so the front one would not cover a full
        // outline.
        path.moveTo(16, 8);
        path.lineTo(16, 4);
        path.lineTo(4, 4);
        path.lineTo(4, 16);
        path.lineTo(8, 16);
        break;
    case LineIcon::Play:
        path.moveTo(7, 5);
        path.lineTo(19, 12);
        path.lineTo(7, 19);
        path.closeSubpath();
        break;
    case LineIcon::Search:
        path.addEllipse(4, 4, 12, 12);
        // The circle has its centre at (10, 10) and a radius of 6, so its edge at 45 degrees is
        // near 14.24 and the handle starts just outside it.
        path.moveTo(14.5, 14.5);
        path.lineTo(20, 20);
        break;
    case LineIcon::ChevronDown:
        path.moveTo(6, 9);
        path.lineTo(12, 15);
        path.lineTo(18, 9);
        break;
    case LineIcon::ChevronUp:
        path.moveTo(6, 15);
        path.lineTo(12, 9);
        path.lineTo(18, 15);
        break;
    default:
        // An icon that no group knows ends here with an empty path and is drawn blank, without an
        // error.
        break;
    }
}

void draw(QPainter& p, LineIcon icon)
{
    QPainterPath path;
    // The groups are tried in turn and the first that knows the icon ends the chain. A new icon
    // needs a case in just one of them.
    if (!addThingPath(path, icon) && !addPlacePath(path, icon)) addActionPath(path, icon);
    p.drawPath(path);
}

} // namespace

// Gives an icon of four pixmaps, normal and disabled, each at single and double density. An
// invalid colour means the theme's text colour. The colours are fixed in the pixmaps, so after a
// change of theme the icon has to be built again.
QIcon lineIcon(LineIcon icon, const QColor& color, int size)
{
    QIcon result;
    // A disabled control's icon is drawn dim: the style's own greying barely changes a light line.
    const QColor normal = color.isValid() ? color : AppTheme::shown().paint.text;
    for (const auto& [mode, stroke] :
         {std::pair{QIcon::Normal, normal}, std::pair{QIcon::Disabled, AppTheme::shown().paint.disabled}}) {
        for (const qreal scale : {1.0, 2.0}) {
            QPixmap pixmap(QSize(size, size) * scale);
            // With the ratio set, the painter works in logical units, so the scaling below is the
            // same for both densities: a size of 20 gives pixmaps of 20 and 40 pixels with the
            // same drawing.
            pixmap.setDevicePixelRatio(scale);
            // A new pixmap's content is undefined, so it has to be cleared before lines are drawn
            // on it.
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(size / 24.0, size / 24.0);
            // The pen's width is in grid units and scales with the icon: 1.8 at size 24, 1.2 at
            // size 16.
            painter.setPen(QPen(stroke, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            draw(painter, icon);
            // Painting has to end before the icon takes the pixmap, which must not be copied while
            // a painter is still active on it.
            painter.end();
            result.addPixmap(pixmap, mode);
        }
    }
    return result;
}

} // namespace velmora
