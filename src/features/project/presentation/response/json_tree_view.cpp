// A model index carries the value's place in the index and the row's kind: nothing is allocated per row, and a
// container lists its children the first time one of them is asked for.
#include "features/project/presentation/response/json_tree_view.h"

#include "core/utilities/json_path.h"
#include "features/project/presentation/response/response_text.h"
#include "features/project/presentation/widgets/line_icons.h"
#include "theme/app_theme.h"

#include "features/project/presentation/widgets/widget_tools.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace velmora {
namespace {

// Turns a JSON value index into tree rows and draws them. The model packs a value's number and the
// row's kind into each QModelIndex, so index(), parent() and rowCount() are arithmetic over child
// lists that childrenOf() keeps after first use. A container of more than 1000 children gets an
// extra level of slice rows, which index() and parent() must split in the same way. The delegate
// paints from the model's roles and the option's state. The view owns the model, swaps it in
// showIndex() and passes clicks, keys and menu actions to it.
constexpr int kRowHeight = 24;
// Used by both setIndentation() and drawBranches(): the guide lines fall in the middle of each
// level only while the two share this step.
constexpr int kIndentation = 18;
// No more of a long name or text is decoded than a row can show.
constexpr std::size_t kShownBytes = 2000;

const QColor kNameColour(0xE2E8F0);
const QColor kSummaryColour(0x94A3B8);
// Fills behind a found row, picked in paint() by MarkRole: this one for 1, the next for 2.
const QColor kMarked(0x3B3416);
const QColor kCurrentMark(0x7C5A0B);

// One line of a row: line breaks inside a value would break the row.
QString oneLine(QString text)
{
    // Works on the by-value copy, one character for one, so "\r\n" becomes two spaces.
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
    return text;
}

class JsonNodeDelegate final : public QStyledItemDelegate
{
public:
    explicit JsonNodeDelegate(QObject* parent)
        : QStyledItemDelegate(parent)
        , m_primary(AppTheme::shown().scheme.primary)
    {
    }

    // The same height whatever the row holds; setUniformRowHeights(true) depends on this, as the
    // view then measures one row for all.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, kRowHeight}; }

    // "name: value" with the value in its colour, or "name  {3}" with the summary dimmed; an arrow before a
    // container, room for one before a scalar so that names line up.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The painter is shared with the other rows, so the pen, font and hint set below must be
        // undone by restore() at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel outline on pixel centres, so antialiasing does not
        // blur it; the pixel above and below keeps neighbouring boxes apart.
        const QRectF area = QRectF(option.rect.adjusted(0, 1, -4, -1)).adjusted(0.5, 0.5, -0.5, -0.5);
        if (const int mark = index.data(JsonTreeModel::MarkRole).toInt()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(mark == 2 ? kCurrentMark : kMarked);
            painter->drawRoundedRect(area, 4, 4);
        }
        // Drawn after the mark and without a fill, so a selected match shows both its colour and
        // the outline.
        if ((option.state & QStyle::State_HasFocus) || (option.state & QStyle::State_Selected)) {
            painter->setPen(QPen(m_primary, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(area, 4, 4);
        }
        const bool scalar = index.data(JsonTreeModel::ScalarRole).toBool();
        const QRect arrow(option.rect.left() + 4, option.rect.center().y() - 7, 14, 14);
        if (!scalar) {
            // An empty object or array is open from the start, with nothing under it.
            const bool open = (option.state & QStyle::State_Open) || !(option.state & QStyle::State_Children);
            lineIcon(open ? LineIcon::ChevronDown : LineIcon::ChevronRight, AppTheme::shown().paint.softText, 14)
                .paint(painter, arrow);
        }
        // The text starts 6 pixels after the arrow and stops 8 short of the row's right edge,
        // hence the 14 taken from the width.
        QRect text(arrow.right() + 6, option.rect.top(), option.rect.right() - arrow.right() - 14,
                   option.rect.height());
        painter->setFont(monospaceFont(13));
        const QFontMetrics metrics = painter->fontMetrics();
        const QString name = oneLine(index.data().toString()) + (scalar ? QStringLiteral(": ") : QStringLiteral("  "));
        // A name gets at most two thirds of the width, so some is left for the value: 300 pixels
        // give it 200. Cutting the middle keeps both ends readable.
        const QString shownName = metrics.elidedText(name, Qt::ElideMiddle, text.width() * 2 / 3);
        painter->setPen(kNameColour);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shownName);
        // setLeft() keeps the right edge, so text.width() below is the room left after the name.
        text.setLeft(text.left() + metrics.horizontalAdvance(shownName));
        // A container has no ForegroundRole, and its empty variant would give an invalid colour,
        // so the summary colour is chosen here.
        painter->setPen(scalar ? index.data(Qt::ForegroundRole).value<QColor>() : kSummaryColour);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          metrics.elidedText(oneLine(index.data(JsonTreeModel::SummaryRole).toString()), Qt::ElideRight,
                                             text.width()));
        painter->restore();
    }

private:
    QColor m_primary;
};

} // namespace

// The index must not be null, as the methods use it unchecked. It is const and stays the same for
// the model's life, so cached child lists and names never go stale; another body needs another
// model.
JsonTreeModel::JsonTreeModel(std::shared_ptr<const JsonIndex> index, QColor secondary, QObject* parent)
    : QAbstractItemModel(parent)
    , m_index(std::move(index))
    , m_secondary(std::move(secondary))
{
}

const std::vector<std::uint32_t>& JsonTreeModel::childrenOf(std::uint32_t node) const
{
    // Fills a mutable cache from a const method, so even reading the model changes it. References
    // to a list stay valid while others are added, because unordered_map does not move its
    // elements.
    auto listed = m_children.find(node);
    if (listed == m_children.end()) listed = m_children.emplace(node, m_index->children(node)).first;
    return listed->second;
}

std::uint32_t JsonTreeModel::rangeSize(std::uint32_t container) const
{
    // The slice size is worked out from the count each time, so all callers agree on it. 1000
    // children give 0 (no slices), 2500 give max(1000, 3) = 1000, and 3,000,000 give 3000, which
    // makes 1000 slices.
    const std::uint32_t count = m_index->childCount(container);
    if (count <= kRangeRows) return 0;
    // At most about a thousand ranges, however wide the container.
    return std::max<std::uint32_t>(kRangeRows, (count + kRangeRows - 1) / kRangeRows);
}

std::uint32_t JsonTreeModel::shownRows(std::uint32_t container) const
{
    // Rounds up so that a part-filled last slice gets its row: 2500 children in slices of 1000
    // give (2500 + 999) / 1000 = 3.
    const std::uint32_t size = rangeSize(container);
    const std::uint32_t count = m_index->childCount(container);
    return size == 0 ? count : (count + size - 1) / size;
}

std::uint32_t JsonTreeModel::positionOf(std::uint32_t node) const
{
    // The binary search needs the children in ascending order of their numbers. The node must have
    // a parent, so the root cannot be asked for.
    const std::vector<std::uint32_t>& siblings = childrenOf(m_index->parent(node));
    return static_cast<std::uint32_t>(std::lower_bound(siblings.begin(), siblings.end(), node) - siblings.begin());
}

QModelIndex JsonTreeModel::nodeIndex(std::uint32_t node) const
{
    // Must give the same row and id as index() does for this value, since Qt compares indexes by
    // both. Position 1234 in slices of 1000 is row 234 of its slice; without slices the row is the
    // position.
    const std::uint32_t parent = m_index->parent(node);
    const std::uint32_t position = positionOf(node);
    const std::uint32_t size = rangeSize(parent);
    return createIndex(static_cast<int>(size == 0 ? position : position % size), 0, idOf(Row::Value, node));
}

QModelIndex JsonTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // An invalid parent stands for the root value, which has no row of its own. Rows out of range
    // give an invalid index.
    if (row < 0 || column != 0) return {};
    const auto at = static_cast<std::uint32_t>(row);
    std::uint32_t container = JsonIndex::kRoot;
    std::uint32_t first = 0; // position of the first child this parent shows
    if (parent.isValid()) {
        container = nodeOf(parent);
        switch (rowKind(parent)) {
        case Row::Range: {
            const std::uint32_t size = rangeSize(container);
            // With 2500 children, slice 2 starts at 2 * 1000 = 2000. Its row 499 is child 2499,
            // the last; row 500 passes the size check but fails the count check.
            first = rangeOf(parent) * size;
            if (at >= size || first + at >= m_index->childCount(container)) return {};
            // The id does not say which slice the value is in; parent() finds that again from its
            // position.
            return createIndex(row, 0, idOf(Row::Value, childrenOf(container)[first + at]));
        }
        case Row::Value:
            break;
        }
    }
    if (!m_index->isContainer(container) || at >= shownRows(container)) return {};
    // The row is also the slice's number, and goes into the id for rangeOf() to read back.
    if (rangeSize(container) != 0) return createIndex(row, 0, idOf(Row::Range, container, at));
    return createIndex(row, 0, idOf(Row::Value, childrenOf(container)[at]));
}

QModelIndex JsonTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid()) return {};
    const std::uint32_t node = nodeOf(child);
    // A slice's node is the container it cuts up, so its parent is that container's own row, or
    // nothing when the root is sliced.
    if (rowKind(child) == Row::Range) return node == JsonIndex::kRoot ? QModelIndex() : nodeIndex(node);
    const std::uint32_t parent = m_index->parent(node);
    // Tested before the root check below, because a wide root has slice rows too. Position 1234
    // with size 1000 belongs to slice 1.
    if (const std::uint32_t size = rangeSize(parent); size != 0) {
        const std::uint32_t range = positionOf(node) / size;
        return createIndex(static_cast<int>(range), 0, idOf(Row::Range, parent, range));
    }
    if (parent == JsonIndex::kRoot || parent == JsonIndex::kNone) return {};
    return nodeIndex(parent);
}

int JsonTreeModel::rowCount(const QModelIndex& parent) const
{
    // A body that is a lone scalar has no rows at all.
    if (!parent.isValid())
        return m_index->isContainer(JsonIndex::kRoot) ? static_cast<int>(shownRows(JsonIndex::kRoot)) : 0;
    if (parent.column() != 0) return 0;
    const std::uint32_t node = nodeOf(parent);
    if (rowKind(parent) == Row::Range) {
        const std::uint32_t size = rangeSize(node);
        // The last slice may be short: of 2500 children, slice 2 has min(1000, 2500 - 2000) = 500.
        return static_cast<int>(std::min(size, m_index->childCount(node) - rangeOf(parent) * size));
    }
    return m_index->isContainer(node) ? static_cast<int>(shownRows(node)) : 0;
}

int JsonTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool JsonTreeModel::hasChildren(const QModelIndex& parent) const
{
    // Needs only the child count, so the view can decide about an arrow without the children being
    // listed. An empty container answers false.
    return rowCount(parent) > 0;
}

QVariant JsonTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const std::uint32_t node = nodeOf(index);
    const Row kind = rowKind(index);
    // Handled first because a slice carries its container's number: the code further down would
    // describe the whole container instead.
    if (kind == Row::Range) {
        // A slice of a container too wide to list at once: "[1000 … 1999]".
        const std::uint32_t first = rangeOf(index) * rangeSize(node);
        // Slice 2 of 2500 children runs from 2000 to 2000 + 500 - 1 = 2499. A slice has at least
        // one row, so the subtraction cannot wrap.
        const std::uint32_t last = first + static_cast<std::uint32_t>(rowCount(index)) - 1;
        const QString title = u'[' + QString::number(first) + QStringLiteral(" \u2026 ") + QString::number(last) + u']';
        switch (role) {
        case Qt::DisplayRole:
            return title;
        case SummaryRole:
            return QString(u'[' + QString::number(last - first + 1) + u']');
        case ScalarRole:
            return false;
        case MarkRole:
            return 0;
        case Qt::AccessibleTextRole:
            return title;
        default:
            return {};
        }
    }
    const bool scalar = !m_index->isContainer(node);
    // Summary and title are lambdas so that a role decodes text only when it needs it.
    const auto summary = [&] {
        if (scalar) return fromUtf8(jsonScalar(m_index->scalar(node, kShownBytes)));
        const QString count = QString::number(m_index->childCount(node));
        return m_index->kind(node) == JsonIndex::Kind::Object ? QString(u'{' + count + u'}')
                                                              : QString(u'[' + count + u']');
    };
    const auto title = [&] {
        const std::uint32_t parent = m_index->parent(node);
        // Items are named by their place in the whole array, not by their row: row 234 of slice 1
        // reads "[1234]".
        if (m_index->kind(parent) != JsonIndex::Kind::Object)
            return QString(u'[' + QString::number(positionOf(node)) + u']');
        // Finding a name's start reads back over the whole name: names on screen are kept.
        if (const QString* kept = m_names.object(node)) return *kept;
        const QString name = fromUtf8(m_index->memberName(node, kShownBytes));
        // The cache takes over the pointer and drops older names beyond its 2000, so the local
        // copy is what gets returned.
        m_names.insert(node, new QString(name));
        return name;
    };
    switch (role) {
    case Qt::DisplayRole:
        return title();
    case SummaryRole:
        return summary();
    case ScalarRole:
        return scalar;
    case MarkRole:
        return markOf(node);
    case Qt::ForegroundRole:
        return scalar ? QVariant(jsonScalarColor(m_index->scalar(node, kShownBytes), m_secondary)) : QVariant();
    case Qt::AccessibleTextRole:
        return QString(title() + (scalar ? QStringLiteral(": ") : QStringLiteral(" ")) + summary());
    default:
        return {};
    }
}

int JsonTreeModel::markOf(std::uint32_t node) const
{
    // Tested first, because the current match may also be among the marked ones and must show as
    // 2. The search below needs m_marked in ascending order.
    if (node == m_current) return 2;
    return std::binary_search(m_marked.begin(), m_marked.end(), node) ? 1 : 0;
}

void JsonTreeModel::setMarks(std::vector<std::uint32_t> marked, std::uint32_t current)
{
    m_marked = std::move(marked);
    m_current = current;
    // Only the rows on screen are painted again: nothing here grows with the body.
    emit dataChanged(QModelIndex(), QModelIndex(), {MarkRole});
}

QModelIndex JsonTreeModel::indexOf(std::uint32_t node) const
{
    // The root and numbers past the end have no row, so callers must check isValid(). For other
    // values this lists the container, if it was not listed yet.
    return node == JsonIndex::kRoot || node >= m_index->size() ? QModelIndex() : nodeIndex(node);
}

QString JsonTreeModel::pathText(const QModelIndex& index) const
{
    // No row means the whole body, whose path is "$".
    return index.isValid() ? fromUtf8(jsonPathOf(*m_index, nodeOf(index))) : QStringLiteral("$");
}

QString JsonTreeModel::copyText(const QModelIndex& index) const
{
    // Unlike data(), copying sets no kShownBytes limit, so long names and values come out whole.
    if (!index.isValid()) return {};
    const std::uint32_t node = nodeOf(index);
    switch (rowKind(index)) {
    case Row::Range: {
        // The slice as a container of its own: its items, or its members with their names.
        const bool object = m_index->kind(node) == JsonIndex::Kind::Object;
        QStringList values;
        const std::uint32_t first = rangeOf(index) * rangeSize(node);
        for (int row = 0; row < rowCount(index); ++row) {
            const std::uint32_t child = childrenOf(node)[first + static_cast<std::uint32_t>(row)];
            const QString value = fromUtf8(m_index->valueText(child));
            // The name comes without its quotes; dump() adds them and the escapes, so two members
            // copy as {"a": 1, and "b": 2} on two lines.
            values << (object ? fromUtf8(Json(m_index->memberName(child, std::string::npos)).dump()) +
                                    QStringLiteral(": ") + value
                              : value);
        }
        const QString joined = values.join(QStringLiteral(",\n"));
        return object ? QString(u'{' + joined + u'}') : QString(u'[' + joined + u']');
    }
    case Row::Value:
        break;
    }
    // A string is copied as its decoded text, without quotes or escapes.
    if (m_index->kind(node) == JsonIndex::Kind::String) return fromUtf8(m_index->scalar(node).get<std::string>());
    return fromUtf8(m_index->valueText(node));
}

JsonTreeView::JsonTreeView(QWidget* parent)
    : QTreeView(parent)
    , m_divider(AppTheme::shown().divider)
{
    setObjectName(QStringLiteral("jsonTree"));
    setAccessibleName(QStringLiteral("Response body tree"));
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setIndentation(kIndentation);
    // A click already toggles the row through the connection below; expanding on double click too
    // would toggle it once more.
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // setItemDelegate() does not take ownership, so the delegate is made a child of the view.
    setItemDelegate(new JsonNodeDelegate(this));
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(this, &QTreeView::clicked, this, &JsonTreeView::toggle);
}

JsonTreeView::~JsonTreeView()
{
    // m_model is destroyed before the QTreeView base, so the view has to let go of it first.
    setModel(nullptr);
}

void JsonTreeView::showIndex(std::shared_ptr<const JsonIndex> index)
{
    // Read before the move below, which leaves the pointer empty.
    const std::uint32_t values = index->size();
    auto model = std::make_unique<JsonTreeModel>(std::move(index), AppTheme::shown().scheme.secondary);
    setModel(model.get());
    m_model = std::move(model); // the old model goes only after the view has let go of it
    // Expanding everything lists every container, which would undo the listing on demand for a
    // large body.
    if (values <= kExpandAllLimit) expandAll();
}

void JsonTreeView::clear()
{
    // The view is detached before its model is deleted. Calling this with nothing shown does no
    // harm.
    setModel(nullptr);
    m_model.reset();
}

void JsonTreeView::toggle(const QModelIndex& index)
{
    // Scalars, empty containers and the invalid index of a missing current row are ignored.
    if (index.isValid() && model()->hasChildren(index)) setExpanded(index, !isExpanded(index));
}

void JsonTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    // A line at the left of every open level this row sits in.
    int depth = 0;
    // Slice rows count as levels too: a value in a slice of the root has depth 1.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) ++depth;
    painter->save();
    painter->setPen(QPen(m_divider, 1));
    for (int level = 0; level < depth; ++level) {
        // The middle of each level's strip: level 1 is drawn 18 + 9 = 27 pixels from the left.
        // Lines span the full row height, so they join those of the rows above and below.
        const int x = rect.left() + level * kIndentation + kIndentation / 2;
        painter->drawLine(x, rect.top(), x, rect.bottom());
    }
    painter->restore();
}

void JsonTreeView::keyPressEvent(QKeyEvent* event)
{
    // Taken before the base class sees it, which would copy the display text, here only the row's
    // name.
    if (event->matches(QKeySequence::Copy)) {
        if (m_model) QApplication::clipboard()->setText(m_model->copyText(currentIndex()));
        return;
    }
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        toggle(currentIndex());
        return;
    }
    QTreeView::keyPressEvent(event);
}

void JsonTreeView::showNode(std::uint32_t node)
{
    if (!m_model) return;
    const QModelIndex index = m_model->indexOf(node);
    if (!index.isValid()) return;
    // The ancestors include the slice that holds the value, since parent() returns slices, so a
    // match deep in a wide array is opened as well.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) expand(up);
    setCurrentIndex(index);
    scrollTo(index, QAbstractItemView::EnsureVisible);
}

void JsonTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_model) return;
    const QModelIndex index = indexAt(event->pos());
    // The clicked row becomes the current one, so the user sees what the menu acts on.
    if (index.isValid()) setCurrentIndex(index);
    QMenu menu(this);
    const auto copy = [this](QString text, QString notice) {
        QApplication::clipboard()->setText(text);
        emit copied(notice);
    };
    menu.addAction(QStringLiteral("Copy Value"), this,
                   [=, this] {
                       copy(m_model->copyText(index.isValid() ? index : QModelIndex()), QStringLiteral("Value copied"));
                   })
        ->setEnabled(index.isValid());
    // Stays enabled away from any row, where it copies "$"; Copy Value needs a row.
    menu.addAction(QStringLiteral("Copy Path"), this,
                   [=, this] { copy(m_model->pathText(index), QStringLiteral("Path copied")); });
    menu.exec(event->globalPos());
}

} // namespace velmora
