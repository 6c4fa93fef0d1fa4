// Rows painted one by one: every row of a list has one height, so the view lays out only what is on screen.
#include "features/project/presentation/widgets/header_list_view.h"
#include "theme/app_theme.h"

#include "features/project/presentation/widgets/widget_tools.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStringListModel>
#include <QStyledItemDelegate>

namespace velmora {
namespace {

// Shows response headers and plain lines as lists of painted boxes whose rows copy as text. Each
// list pairs a model that holds the data with a delegate that draws a row from the model's roles,
// and CopyableListView builds the copied text through lineAt, which each list answers from its own
// model. Only the delegates and the tooltip cut long text, so copying bypasses the limit. A
// delegate's paint and sizeHint use the same paddings and gap and have to change together.
constexpr int kPadding = 10;
constexpr int kGap = 6;              // between two boxes
constexpr int kMaxShownChars = 2000; // a row shows the start of a huge value; copying gives it whole

// The box every row sits in, the gap below it left free.
void paintBox(QPainter* painter, const QStyleOptionViewItem& option)
{
    painter->setRenderHint(QPainter::Antialiasing);
    // The half pixels put the one-pixel outline on the middle of pixels, so it stays sharp. For a
    // row 60 high the box runs from 0.5 to 53.5, and the last 6 pixels are the gap.
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -kGap - 0.5);
    const bool selected = option.state & QStyle::State_Selected;
    QPainterPath outline;
    outline.addRoundedRect(box, 8, 8);
    painter->fillPath(outline, selected ? AppTheme::shown().paint.selectedFill : AppTheme::shown().paint.rowFill);
    painter->setPen(selected ? AppTheme::shown().scheme.primary : AppTheme::shown().divider);
    painter->drawPath(outline);
}

// Draws a header as two single lines, the name in a heavier font above its values, each cut with
// an ellipsis at the box's width.
class HeaderDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        paintBox(painter, option);
        const int lineHeight = option.fontMetrics.height();
        // The gap comes off the bottom first, so the 6 pixels of padding count from the box's edge
        // and not from the row's.
        const QRect text = option.rect.adjusted(kPadding, 6, -kPadding, -kGap - 6);
        QFont nameFont = option.font;
        nameFont.setWeight(QFont::DemiBold);
        painter->setFont(nameFont);
        painter->setPen(AppTheme::shown().paint.attribute);
        const QString name = index.data(HeaderListModel::NameRole).toString();
        // The name is measured in the heavier font it is drawn with; the option's own metrics
        // could let it run past the edge.
        painter->drawText(QRect(text.left(), text.top(), text.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, text.width()));
        painter->setFont(option.font);
        painter->setPen(AppTheme::shown().paint.text);
        // Cutting before eliding keeps a huge value from being measured in full at every repaint.
        const QString value = index.data(HeaderListModel::ValueRole).toString().left(kMaxShownChars);
        painter->drawText(QRect(text.left(), text.top() + lineHeight + 2, text.width(), lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(value, Qt::ElideRight, text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Two lines, 2 pixels between them, 6 of padding above and below, and the gap: a font 16
        // high gives 32 + 2 + 12 + 6 = 52.
        return QSize(200, 2 * option.fontMetrics.height() + 2 + 12 + kGap);
    }
};

// The one-line counterpart for plain text, with 8 pixels of padding above and below instead of 6.
class LineDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        paintBox(painter, option);
        const QRect text = option.rect.adjusted(kPadding, 8, -kPadding, -kGap - 8);
        painter->setPen(AppTheme::shown().paint.text);
        const QString line = index.data(Qt::DisplayRole).toString().left(kMaxShownChars);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(line, Qt::ElideRight, text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // A font 16 high gives 16 + 16 + 6 = 38.
        return QSize(200, option.fontMetrics.height() + 16 + kGap);
    }
};

// Uniform sizes are valid only because both sizeHints ignore the index and go by the font; a
// delegate whose height depended on its text would be laid out wrongly here.
void setUpList(QListView* view)
{
    view->setUniformItemSizes(true); // one row height: nothing is measured per row
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Text too wide for a row is elided, so there is nothing to scroll to sideways.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameShape(QFrame::NoFrame);
}

// No values give an empty string and a single value has no separator; "a" and "b" give "a, b".
QString joined(const std::vector<std::string>& values)
{
    QStringList texts;
    for (const std::string& value : values) texts << fromUtf8(value);
    return texts.join(QStringLiteral(", "));
}

} // namespace

void HeaderListModel::setHeaders(ResponseHeaders headers)
{
    // The swap has to sit between the two reset calls: attached views then forget their selection
    // and current row and ask for the new row count.
    beginResetModel();
    m_headers = std::move(headers);
    endResetModel();
}

int HeaderListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_headers.entries().size());
}

QVariant HeaderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& [name, values] = m_headers.entries()[static_cast<std::size_t>(index.row())];
    switch (role) {
    case NameRole:
        return fromUtf8(name);
    case ValueRole:
        return joined(values);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // HeaderDelegate paints from the name and value roles instead; this text serves screen
        // readers and the view's type-to-find.
        return line(index.row());
    case Qt::ToolTipRole:
        return plainToolTip(joined(values).left(kMaxShownChars));
    default:
        return {};
    }
}

// The row is not checked here and must be in range: data() tests it first, and the view passes
// rows of its own indexes.
QString HeaderListModel::line(int row) const
{
    const auto& [name, values] = m_headers.entries()[static_cast<std::size_t>(row)];
    return fromUtf8(name) + QStringLiteral(": ") + joined(values);
}

QString CopyableListView::selectedText() const
{
    QModelIndexList rows = selectionModel()->selectedRows();
    // The row under the keyboard's cursor counts only when nothing is selected.
    if (rows.isEmpty() && currentIndex().isValid()) rows << currentIndex();
    // The selection model promises no order, so rows picked as 5 and then 2 are sorted to copy as
    // they stand in the list.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& row : rows) lines << lineAt(row.row());
    return lines.join(QLatin1Char('\n'));
}

void CopyableListView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        // With nothing to copy the clipboard keeps its content, but the key is still used up.
        if (const QString text = selectedText(); !text.isEmpty()) QApplication::clipboard()->setText(text);
        return;
    }
    QListView::keyPressEvent(event);
}

void CopyableListView::contextMenuEvent(QContextMenuEvent* event)
{
    // The text is taken before the menu opens and captured by value, so "Copy" gives what was
    // selected then, even if the rows change while the menu is up.
    const QString text = selectedText();
    if (text.isEmpty()) return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy"), this, [text] { QApplication::clipboard()->setText(text); });
    menu.exec(event->globalPos());
}

HeaderListView::HeaderListView(QWidget* parent)
    : CopyableListView(parent)
    , m_model(new HeaderListModel(this))
{
    setObjectName(QStringLiteral("responseHeaders"));
    setAccessibleName(QStringLiteral("Response headers"));
    setModel(m_model);
    // A view does not own its delegate, so the parent is what deletes it.
    setItemDelegate(new HeaderDelegate(this));
    setUpList(this);
}

void HeaderListView::setHeaders(ResponseHeaders headers)
{
    m_model->setHeaders(std::move(headers));
}

LineListView::LineListView(QWidget* parent)
    : CopyableListView(parent)
    , m_model(new QStringListModel(this))
{
    setModel(m_model);
    setItemDelegate(new LineDelegate(this));
    setUpList(this);
    // Items of a QStringListModel are editable, so a double click would otherwise open an editor.
    // HeaderListModel keeps the read-only default and needs no such line.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void LineListView::setLines(const QStringList& lines)
{
    m_model->setStringList(lines);
}

QStringList LineListView::lines() const
{
    return m_model->stringList();
}

QString LineListView::lineAt(int row) const
{
    // The whole line comes back, without the painted limit. A row out of range gives an invalid
    // index and so an empty string.
    return m_model->index(row).data().toString();
}

} // namespace velmora
