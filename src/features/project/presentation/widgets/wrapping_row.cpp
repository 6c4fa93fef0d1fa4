// A row of widgets that wraps onto more lines when it is too narrow for them.
#include "features/project/presentation/widgets/wrapping_row.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace velmora {

// Places items from left to right and opens a new line when the next one does not fit. Qt asks
// heightForWidth() what height a width needs and calls setGeometry() with the real rectangle; both
// go through arrange(), which moves items only for the latter, so measured and placed lines agree.
// The layout owns the items in m_entries until takeAt() passes one to the caller.
WrappingRowLayout::WrappingRowLayout(QWidget* parent, int spacing)
    : QLayout(parent)
    , m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// A QLayout subclass has to delete its own items. The widgets behind them belong to their parent
// widget and are not deleted here.
WrappingRowLayout::~WrappingRowLayout()
{
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrappingRowLayout::addWidget(QWidget* widget, int stretch)
{
    // Gives the widget the layout's parent widget as its parent, which a custom layout must do
    // itself.
    addChildWidget(widget);
    m_entries.push_back({new QWidgetItem(widget), stretch});
    invalidate();
}

void WrappingRowLayout::addItem(QLayoutItem* item)
{
    // Items added through Qt's general interface get no stretch and so keep their preferred width.
    m_entries.push_back({item, 0});
}

int WrappingRowLayout::count() const
{
    return static_cast<int>(m_entries.size());
}

QLayoutItem* WrappingRowLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index past the end must be
    // answered and not asserted.
    return index >= 0 && index < count() ? m_entries[static_cast<std::size_t>(index)].item : nullptr;
}

QLayoutItem* WrappingRowLayout::takeAt(int index)
{
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = m_entries[static_cast<std::size_t>(index)].item;
    m_entries.erase(m_entries.begin() + index);
    return item;
}

Qt::Orientations WrappingRowLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

bool WrappingRowLayout::hasHeightForWidth() const
{
    return true;
}

int WrappingRowLayout::heightForWidth(int width) const
{
    // A height of 0 will do, because arrange() breaks lines by width alone.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrappingRowLayout::minimumSize() const
{
    // As narrow as the widest single item: everything else wraps.
    QSize size;
    for (const Entry& entry : m_entries) size = size.expandedTo(entry.item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize WrappingRowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const Entry& entry : m_entries) {
        const QSize hint = entry.item->sizeHint();
        width += hint.width() + (width > 0 ? m_gap : 0);
        height = std::max(height, hint.height());
    }
    return {width, height};
}

void WrappingRowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrappingRowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int top = area.top();
    std::size_t first = 0;
    while (first < m_entries.size()) {
        // What fits on this line at the items' preferred widths (a stretching one at its minimum); at least one.
        const auto widthOf = [this](std::size_t i) {
            const Entry& entry = m_entries[i];
            // A stretching item is counted at 160 pixels or more, so it wraps before being
            // squeezed below that.
            return entry.stretch > 0 ? std::max(entry.item->minimumSize().width(), 160)
                                     : entry.item->sizeHint().width();
        };
        std::size_t last = first;
        int used = widthOf(first);
        // Looks one item ahead, gap included: with 300 pixels, a gap of 8 and items of 100, two
        // use 208 and a third would need 316, so it starts the next line.
        while (last + 1 < m_entries.size() && used + m_gap + widthOf(last + 1) <= area.width())
            used += m_gap + widthOf(++last);
        int stretches = 0;
        int lineHeight = 0;
        for (std::size_t i = first; i <= last; ++i) {
            stretches += m_entries[i].stretch;
            lineHeight = std::max(lineHeight, m_entries[i].item->sizeHint().height());
        }
        if (apply) {
            // The spare width goes to the stretching items, or stays at the line's end.
            const int spare = std::max(0, area.width() - used);
            int x = area.left();
            for (std::size_t i = first; i <= last; ++i) {
                const Entry& entry = m_entries[i];
                // Whole-number shares: 100 spare pixels over stretches 1 and 2 give 33 and 66, and
                // the odd one stays at the end. Testing stretches first avoids dividing by zero.
                int width = widthOf(i) + (stretches > 0 ? spare * entry.stretch / stretches : 0);
                // QRect::right() is the last pixel inside, hence the + 1. This trims an item that
                // is alone on its line and wider than the area.
                width = std::min(width, area.right() + 1 - x);
                const int height = entry.item->sizeHint().height();
                // Aligns items to the bottom of the line: one 20 high in a line of 32 starts 12
                // lower.
                entry.item->setGeometry(QRect(x, top + lineHeight - height, width, height));
                x += width + m_gap;
            }
        }
        top += lineHeight + m_gap;
        first = last + 1;
    }
    // Every line added a gap below itself, so the last is taken off. With no items that would be
    // negative, and max() leaves just the margins.
    return std::max(0, top - m_gap - area.top()) + contentsMargins().top() + contentsMargins().bottom();
}

} // namespace velmora
