// Rows painted one by one, every row of one height: the view lays out only what is on screen, and its buttons are
// painted too, found by where a click lands.
#include "features/project/presentation/widgets/action_list_view.h"

#include "core/models/velmora_enums.h"
#include "features/project/presentation/widgets/widget_tools.h"
#include "theme/app_theme.h"

#include <algorithm>

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace velmora {
namespace {

// Draws a list of rows, each with an optional method chip, a title, a subtitle and buttons, and
// supplies the model that fills such a list with request history. A model answers the chip, title,
// subtitle and disabled-actions roles; the delegate turns those answers into paint. One geometry
// helper places the buttons both for painting and for hit testing, so the two must keep sharing
// it. A click or a key ends in one gate that emits the row and the action's index unless that
// action is disabled. An action is known by its position in the list given at construction, which
// orders the icons, the mask bits and the signal alike.
constexpr int kGap = 8; // between two rows
constexpr int kChipWidth = 76;
constexpr int kIconBox = 28; // a painted button
// Text is cut to this length before it is measured for eliding, so a huge URL cannot make painting
// a row slow.
constexpr int kMaxShownChars = 2000;

// The row's box without the gap below it.
QRect boxOf(const QRect& row)
{
    return row.adjusted(0, 0, 0, -kGap);
}

// Buttons sit at the row's right end, the first leftmost.
QRect actionBox(const QRect& row, int action, int count)
{
    const QRect box = boxOf(row);
    // Counts back from the right edge in steps of 30 pixels, the box and a gap of 2. In a row
    // spanning x 0 to 399 with three actions, action 2 covers 366 to 393 and action 0 covers 306
    // to 333.
    const int right = box.right() - 6 - (count - 1 - action) * (kIconBox + 2);
    return QRect(right - kIconBox + 1, box.center().y() - kIconBox / 2, kIconBox, kIconBox);
}

// Holds its own copy of the theme and both icon sets, built once, so painting a row only picks
// from them. The two icon lists run parallel to the actions and are indexed by action.
class ActionRowDelegate final : public QStyledItemDelegate
{
public:
    ActionRowDelegate(const std::vector<RowAction>& actions, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_theme(AppTheme::shown())
    {
        for (const RowAction& action : actions) {
            m_icons.push_back(lineIcon(action.icon));
            m_dimIcons.push_back(lineIcon(action.icon, m_theme.paint.disabled));
        }
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool selected = option.state & QStyle::State_Selected;
        // The half-pixel inset puts the one-pixel outline on pixel centres; without it
        // antialiasing would smear the line over two pixels.
        const QRectF box = QRectF(boxOf(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath outline;
        outline.addRoundedRect(box, 8, 8);
        painter->fillPath(outline, selected ? m_theme.paint.selectedFill : m_theme.fieldFill);
        painter->setPen(selected ? m_theme.scheme.primary : m_theme.divider);
        painter->drawPath(outline);

        const QRect inner = boxOf(option.rect).adjusted(12, 6, -6, -6);
        const int lineHeight = option.fontMetrics.height();
        int textLeft = inner.left();
        // A row without chip text gets no empty chip: its title starts at the left edge of the
        // inner box instead.
        if (const QString chipText = index.data(ChipRole).toString(); !chipText.isEmpty()) {
            const QRect chip(inner.left(), inner.center().y() - (lineHeight + 6) / 2, kChipWidth, lineHeight + 6);
            QFont chipFont = option.font;
            chipFont.setWeight(QFont::DemiBold);
            paintMethodChip(*painter, chip, chipText, chipFont, m_theme);
            textLeft = chip.right() + 12;
        }
        const int count = static_cast<int>(m_icons.size());
        // Text stops 8 pixels before the first button. The check for zero actions matters:
        // actionBox would otherwise compute a place to the right of the row's box.
        const int textRight = (count > 0 ? actionBox(option.rect, 0, count).left() : inner.right()) - 8;
        const int top = inner.center().y() - lineHeight - 1;
        const QRect title(textLeft, top, textRight - textLeft, lineHeight);
        const QRect subtitle(textLeft, top + lineHeight + 2, textRight - textLeft, lineHeight);
        QFont titleFont = option.font;
        titleFont.setWeight(QFont::DemiBold);
        painter->setFont(titleFont);
        painter->setPen(m_theme.paint.brightText);
        painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(titleFont).elidedText(index.data(TitleRole).toString().left(kMaxShownChars),
                                                             Qt::ElideRight, title.width()));
        painter->setFont(option.font);
        painter->setPen(m_theme.paint.mutedText);
        painter->drawText(subtitle, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data(SubtitleRole).toString().left(kMaxShownChars),
                                                        Qt::ElideRight, subtitle.width()));
        // A bit mask in which bit n disables action n: 5, binary 101, dims actions 0 and 2. A
        // model that gives no value yields 0, which leaves all of them enabled.
        const int disabled = index.data(DisabledActionsRole).toInt();
        for (int action = 0; action < count; ++action) {
            const QIcon& icon = (disabled & (1 << action)) ? m_dimIcons[static_cast<std::size_t>(action)]
                                                           : m_icons[static_cast<std::size_t>(action)];
            icon.paint(painter, actionBox(option.rect, action, count).adjusted(4, 4, -4, -4));
        }
        // Undoes the fonts, pens and render hint set above, including those paintMethodChip leaves
        // behind, before the painter goes on to the next row.
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Two text lines and the 2 pixels between them, 12 of vertical padding, 4 spare, and the
        // gap. With a line height of 16 that is 58, of which the box takes 50. Changes to the
        // margins in paint must be matched here.
        return QSize(300, 2 * option.fontMetrics.height() + 2 + 12 + 4 + kGap);
    }

private:
    VelmoraTheme m_theme;
    std::vector<QIcon> m_icons;
    std::vector<QIcon> m_dimIcons;
};

} // namespace

ActionListView::ActionListView(std::vector<RowAction> actions, QWidget* parent)
    : QListView(parent)
    , m_actions(std::move(actions))
{
    // The delegate must be given the member, since the parameter has already been moved from. The
    // view does not own a delegate set on it; the parent passed here is what deletes it.
    setItemDelegate(new ActionRowDelegate(m_actions, this));
    // Holds because sizeHint ignores the index. A height that depended on the row's content would
    // break the layout under this setting.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QRect ActionListView::actionRect(int row, int action) const
{
    // visualRect follows scrolling and is in viewport coordinates, the same ones mouse and tooltip
    // positions arrive in. A model must be set before this is called.
    return actionBox(visualRect(model()->index(row, 0)), action, static_cast<int>(m_actions.size()));
}

bool ActionListView::isEnabled(int row, int action) const
{
    return (model()->index(row, 0).data(DisabledActionsRole).toInt() & (1 << action)) == 0;
}

// Gives row and action, or nothing when the point is on the row's text, in the gap under its box,
// between two buttons or below the last row. Disabled buttons are found too; trigger is what holds
// them back.
std::optional<std::pair<int, int>> ActionListView::actionAt(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return std::nullopt;
    for (int action = 0; action < static_cast<int>(m_actions.size()); ++action)
        if (actionRect(index.row(), action).contains(point)) return std::pair{index.row(), action};
    return std::nullopt;
}

void ActionListView::trigger(int row, int action)
{
    if (isEnabled(row, action)) emit actionTriggered(row, action);
}

void ActionListView::mouseReleaseEvent(QMouseEvent* event)
{
    // The base view goes first, so its own handling of the click is done before actionTriggered
    // can reach a listener.
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    if (const auto hit = actionAt(event->position().toPoint())) trigger(hit->first, hit->second);
}

void ActionListView::keyPressEvent(QKeyEvent* event)
{
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    // Enter runs the first action, so the order given at construction decides the default. The key
    // is used up even when that action is disabled.
    if (row >= 0 && !m_actions.empty() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        trigger(row, 0);
        return;
    }
    // The copy shortcut runs the first action whose name starts with "Copy", matched by case, so
    // renaming an action can change what the shortcut does. With no such action the base view
    // handles the key.
    if (row >= 0 && event->matches(QKeySequence::Copy)) {
        for (int action = 0; action < static_cast<int>(m_actions.size()); ++action)
            if (m_actions[static_cast<std::size_t>(action)].name.startsWith(QStringLiteral("Copy")))
                return trigger(row, action);
    }
    QListView::keyPressEvent(event);
}

bool ActionListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const auto hit = actionAt(help->pos())) {
            // The button's rectangle is passed so that the tip goes away once the mouse leaves
            // that button. Elsewhere in the row the base view shows the model's own tooltip.
            QToolTip::showText(help->globalPos(), m_actions[static_cast<std::size_t>(hit->second)].name, viewport(),
                               actionRect(hit->first, hit->second));
            return true;
        }
    }
    return QListView::viewportEvent(event);
}

// Compares exactly and by case, so "get" gets the colour for other methods.
QColor methodColour(const QString& method)
{
    const SignalColors& colours = AppTheme::shown().signal;
    if (method == QLatin1String("GET")) return colours.get;
    if (method == QLatin1String("POST")) return colours.post;
    if (method == QLatin1String("PUT")) return colours.put;
    if (method == QLatin1String("PATCH")) return colours.patch;
    if (method == QLatin1String("DELETE")) return colours.del;
    return colours.otherMethod; // HEAD, OPTIONS
}

// Leaves its own pen and font set on the painter; a caller that needs the earlier ones must save
// and restore.
void paintMethodChip(QPainter& painter, const QRect& chip, const QString& method, const QFont& font,
                     const VelmoraTheme& theme)
{
    const QColor colour = methodColour(method);
    QColor border = colour;
    border.setAlpha(110);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(outline, theme.chip);
    painter.setPen(border);
    painter.drawPath(outline);
    // A method beyond the common ones may be longer than the chip: it is set smaller to fit (PROPFIND), and one
    // that still does not ends in "…" rather than running out of it.
    const int room = chip.width() - 6;
    QFont fitted = font;
    const int width = QFontMetrics(font).horizontalAdvance(method);
    if (width > room) {
        // A 76-pixel chip has room for 70. Text 80 wide gives 0.92 * 70 / 80, about 0.81, so a
        // 12-pixel font becomes 9. Text 100 wide would need 0.64, is held at 0.75, and is left to
        // the eliding below.
        const double scale = std::max(0.75, 0.92 * room / width); // text is set a little wider than measured
        // A font sized in points reports a pixel size of -1, so the scale is applied in whichever
        // unit the font was set with.
        if (font.pixelSize() > 0)
            fitted.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * scale)));
        else
            fitted.setPointSizeF(font.pointSizeF() * scale);
    }
    painter.setFont(fitted);
    painter.setPen(colour);
    painter.drawText(chip, Qt::AlignCenter, QFontMetrics(fitted).elidedText(method, Qt::ElideRight, room));
}

// A history file is outside input: a method in it that is no token is not shown as one.
QString shownMethod(const std::string& method)
{
    const std::string token = methodToken(method);
    return token.empty() ? QStringLiteral("?") : fromUtf8(token);
}

// "2027-01-03 07:05:12": the stored time to the second, which is what a person compares; any other text as it is.
QString shownTime(const std::string& timestamp)
{
    const QString text = fromUtf8(timestamp);
    static const QRegularExpression iso(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})T(\\d{2}:\\d{2}:\\d{2})"));
    const QRegularExpressionMatch match = iso.match(text);
    // The pattern is anchored only at the start, so fractions and a zone suffix are dropped and no
    // zone conversion happens: "2027-01-03T07:05:12.345Z" becomes "2027-01-03 07:05:12".
    return match.hasMatch() ? match.captured(1) + QLatin1Char(' ') + match.captured(2) : text;
}

QString historySubtitle(const RequestHistoryEntry& entry)
{
    return shownTime(entry.timestamp) + QStringLiteral("  \u2022  ") + QString::number(entry.durationMs) +
           QStringLiteral(" ms  \u2022  ") +
           (entry.statusCode  ? QString::number(*entry.statusCode)
            : entry.cancelled ? QStringLiteral("Cancelled")
                              : QStringLiteral("ERR"));
}

void HistoryListModel::setEntries(SharedList<RequestHistoryEntry> entries)
{
    // The swap must sit between the two reset calls, so that views drop their old indexes, along
    // with selection and current row, and ask for the rows afresh.
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a row has no children, so a valid parent counts none.
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    // Keeps a row past the end from reaching entry().
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const RequestHistoryEntry& shown = entry(index.row());
    switch (role) {
    case ChipRole:
        return shownMethod(shown.method);
    case TitleRole:
        // Given whole, since the delegate cuts it when painting; the display and tooltip texts
        // below are cut here because other code shows them.
        return fromUtf8(shown.url);
    case SubtitleRole:
        return historySubtitle(shown);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString(shownMethod(shown.method) + QLatin1Char(' ') + fromUtf8(shown.url).left(kMaxShownChars) +
                       QStringLiteral("  \u2022  ") + historySubtitle(shown));
    case Qt::ToolTipRole:
        return plainToolTip(fromUtf8(shown.url).left(kMaxShownChars));
    // The disabled-actions role lands here too, so history rows have all their buttons enabled.
    default:
        return {};
    }
}

} // namespace velmora
