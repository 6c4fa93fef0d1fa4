// A model index carries the value's place in the index, doubled, plus one for a value row: nothing is allocated
// per row, and a container lists its children the first time one of them is asked for.
#include "features/project/presentation/json_tree_view.h"

#include "core/theme/app_theme.h"
#include "features/project/presentation/line_icons.h"
#include "features/project/presentation/response_text.h"

#include <nlohmann/json.hpp>

#include "features/project/presentation/widget_tools.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace velmora {
namespace {

// Shows a JSON document as a tree by reading a shared JsonIndex through a Qt model. JsonTreeModel
// turns node numbers into three kinds of row: values, slices of a very wide container, and the
// single text row under a scalar. Its index() and parent() must stay inverses of each other, and
// both rest on rangeSize() and on the child lists childrenOf() keeps. The delegate paints what
// data() returns for its roles. JsonTreeView owns the model, swaps it in showIndex() and clear(),
// and handles toggling and copying.
constexpr int kRowHeight = 46;
// Given to setIndentation() and used again in drawBranches(), so the guide lines stay centred in
// the columns the view indents by.
constexpr int kIndentation = 18;
// No more of a long name or text is decoded than a row can show.
constexpr std::size_t kShownBytes = 2000;

const QColor kNodeBackground(0x0B1220);
const QColor kSummaryColour(0x94A3B8);

// One line of a row: line breaks inside a value would break the box.
QString oneLine(QString text)
{
    // Each break becomes one space, so the length is unchanged and a CR LF pair leaves two spaces.
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
    return text;
}

// Paints two shapes: a value row is coloured text, framed only while current; value nodes and
// slices are a box with an arrow, a title and a right-aligned summary.
class JsonNodeDelegate final : public QStyledItemDelegate
{
public:
    explicit JsonNodeDelegate(QObject* parent)
        : QStyledItemDelegate(parent)
    {
        // The colours are read once here, so a row is painted without building the theme again.
        const VelmoraTheme theme = AppTheme::darkTheme();
        m_divider = theme.divider;
        m_primary = theme.scheme.primary;
    }

    // One height for every row is what permits setUniformRowHeights(true) in the view. paint() is
    // laid out to fit it: 46 less 3 above and below leaves 40, with the title at 3 to 22 and the
    // summary at 23 to 38.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, kRowHeight}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect area = option.rect.adjusted(0, 3, -4, -3);
        // Selection counts as well as focus, so the selected row stays marked when the keyboard
        // focus moves elsewhere.
        const bool current = (option.state & QStyle::State_HasFocus) || (option.state & QStyle::State_Selected);
        if (index.data(JsonTreeModel::ValueRowRole).toBool()) {
            if (current) {
                painter->setPen(QPen(m_primary, 1));
                painter->setBrush(Qt::NoBrush);
                // A one-pixel pen is centred on its path: the half-pixel inset lands it on whole
                // pixels, where an antialiased border would otherwise smear over two.
                painter->drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            }
            painter->setFont(monospaceFont(13));
            painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
            const QRect text = area.adjusted(10, 0, -10, 0);
            painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                              painter->fontMetrics().elidedText(oneLine(index.data().toString()), Qt::ElideRight, text.width()));
            // This branch leaves early, so it has to balance the save() above itself.
            painter->restore();
            return;
        }
        painter->setPen(QPen(current ? m_primary : m_divider, 1));
        painter->setBrush(kNodeBackground);
        painter->drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // An empty object or array is open from the start, with nothing under it.
        const bool open = (option.state & QStyle::State_Open) || !(option.state & QStyle::State_Children);
        const QRect arrow(area.left() + 8, area.top() + 5, 16, 16);
        lineIcon(open ? LineIcon::ChevronDown : LineIcon::ChevronRight, QColor(0xCBD5E1), 16).paint(painter, arrow);
        painter->setFont(monospaceFont(13, QFont::DemiBold));
        painter->setPen(Qt::white);
        const QRect title(arrow.right() + 6, area.top() + 3, area.right() - arrow.right() - 14, 20);
        painter->drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                          painter->fontMetrics().elidedText(oneLine(index.data().toString()), Qt::ElideRight, title.width()));
        painter->setFont(monospaceFont(11));
        painter->setPen(kSummaryColour);
        const QRect summary(area.left() + 10, title.bottom() + 1, area.width() - 20, 16);
        painter->drawText(summary, Qt::AlignVCenter | Qt::AlignRight,
                          painter->fontMetrics().elidedText(oneLine(index.data(JsonTreeModel::SummaryRole).toString()),
                                                            Qt::ElideRight, summary.width()));
        painter->restore();
    }

private:
    QColor m_divider;
    QColor m_primary;
};

} // namespace

// The model shares ownership of the index, so the node numbers in its rows stay readable for as
// long as it lives.
JsonTreeModel::JsonTreeModel(std::shared_ptr<const JsonIndex> index, QColor secondary, QObject* parent)
    : QAbstractItemModel(parent)
    , m_index(std::move(index))
    , m_secondary(std::move(secondary))
{
}

// Lists a container's children on first request and answers from m_children afterwards. The cache
// is never invalidated, which holds because the index is const.
const std::vector<std::uint32_t>& JsonTreeModel::childrenOf(std::uint32_t node) const
{
    auto listed = m_children.find(node);
    if (listed == m_children.end()) listed = m_children.emplace(node, m_index->children(node)).first;
    return listed->second;
}

// Gives the number of children per slice, or 0 when the container is narrow enough to list
// directly; callers must test for 0 before dividing. With kRangeRows at 1000, 2500 children give
// slices of 1000, and 5,000,000 give slices of 5000.
std::uint32_t JsonTreeModel::rangeSize(std::uint32_t container) const
{
    const std::uint32_t count = m_index->childCount(container);
    if (count <= kRangeRows) return 0;
    // At most about a thousand ranges, however wide the container.
    return std::max<std::uint32_t>(kRangeRows, (count + kRangeRows - 1) / kRangeRows);
}

// Counts the rows directly under a container: its children, or its slices rounded up. 2500
// children in slices of 1000 make 3 rows.
std::uint32_t JsonTreeModel::shownRows(std::uint32_t container) const
{
    const std::uint32_t size = rangeSize(container);
    const std::uint32_t count = m_index->childCount(container);
    return size == 0 ? count : (count + size - 1) / size;
}

// Finds a node's place among its siblings by binary search, which needs childrenOf() to be in
// ascending node order. The node must have a parent.
std::uint32_t JsonTreeModel::positionOf(std::uint32_t node) const
{
    const std::vector<std::uint32_t>& siblings = childrenOf(m_index->parent(node));
    return static_cast<std::uint32_t>(std::lower_bound(siblings.begin(), siblings.end(), node) - siblings.begin());
}

// Rebuilds the index of a value row from its node alone. The row is relative to the slice when
// there is one: position 2300 in slices of 1000 is row 300.
QModelIndex JsonTreeModel::nodeIndex(std::uint32_t node) const
{
    const std::uint32_t parent = m_index->parent(node);
    const std::uint32_t position = positionOf(node);
    const std::uint32_t size = rangeSize(parent);
    return createIndex(static_cast<int>(size == 0 ? position : position % size), 0, idOf(Row::Value, node));
}

// An invalid parent stands for the root container, which has no row of its own. Positions out of
// bounds give an invalid index.
QModelIndex JsonTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0) return {};
    const auto at = static_cast<std::uint32_t>(row);
    std::uint32_t container = JsonIndex::kRoot;
    std::uint32_t first = 0; // position of the first child this parent shows
    if (parent.isValid()) {
        container = nodeOf(parent);
        switch (rowKind(parent)) {
        case Row::Copy: return {};
        case Row::Range: {
            const std::uint32_t size = rangeSize(container);
            first = rangeOf(parent) * size;
            // The second test is for the last slice, which may be short: with 2500 children, row
            // 500 of slice 2 would be position 2500 and is refused.
            if (at >= size || first + at >= m_index->childCount(container)) return {};
            return createIndex(row, 0, idOf(Row::Value, childrenOf(container)[first + at]));
        }
        case Row::Value:
            // A scalar has exactly one child, the row with its text, and that row carries the
            // scalar's own node number.
            if (!m_index->isContainer(container)) return at == 0 ? createIndex(0, 0, idOf(Row::Copy, container)) : QModelIndex();
            break;
        }
    }
    if (!m_index->isContainer(container) || at >= shownRows(container)) return {};
    if (rangeSize(container) != 0) return createIndex(row, 0, idOf(Row::Range, container, at));
    return createIndex(row, 0, idOf(Row::Value, childrenOf(container)[at]));
}

// Undoes index(): a text row leads to its scalar, a slice to its container, and a value to its
// slice or container. Top-level rows have an invalid parent.
QModelIndex JsonTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid()) return {};
    const std::uint32_t node = nodeOf(child);
    switch (rowKind(child)) {
    case Row::Copy: return nodeIndex(node);
    case Row::Range: return node == JsonIndex::kRoot ? QModelIndex() : nodeIndex(node);
    case Row::Value: break;
    }
    const std::uint32_t parent = m_index->parent(node);
    // Slices are tested before the root, because a wide root has slices too and its children
    // belong under them. Position 2300 in slices of 1000 sits under slice 2.
    if (const std::uint32_t size = rangeSize(parent); size != 0) {
        const std::uint32_t range = positionOf(node) / size;
        return createIndex(static_cast<int>(range), 0, idOf(Row::Range, parent, range));
    }
    if (parent == JsonIndex::kRoot || parent == JsonIndex::kNone) return {};
    return nodeIndex(parent);
}

// Uses only counts from the index, so asking how many rows there are does not list the children. A
// root that is not a container gives an empty tree.
int JsonTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return m_index->isContainer(JsonIndex::kRoot) ? static_cast<int>(shownRows(JsonIndex::kRoot)) : 0;
    if (parent.column() != 0) return 0;
    const std::uint32_t node = nodeOf(parent);
    switch (rowKind(parent)) {
    case Row::Copy: return 0;
    case Row::Range: {
        const std::uint32_t size = rangeSize(node);
        // The last slice holds what is left: 2500 children in slices of 1000 leave 500 for slice
        // 2.
        return static_cast<int>(std::min(size, m_index->childCount(node) - rangeOf(parent) * size));
    }
    case Row::Value: break;
    }
    return m_index->isContainer(node) ? static_cast<int>(shownRows(node)) : 1;
}

int JsonTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

// True for a scalar, which opens onto its text row, and false for an empty container, so toggle()
// leaves the latter alone.
bool JsonTreeModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant JsonTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const std::uint32_t node = nodeOf(index);
    const Row kind = rowKind(index);
    if (kind == Row::Range) {
        // A slice of a container too wide to list at once: "[1000 … 1999]".
        const std::uint32_t first = rangeOf(index) * rangeSize(node);
        // Taken from rowCount() so that a short last slice ends correctly: slice 2 of 2500
        // children runs from 2000 to 2499 and its summary is [500].
        const std::uint32_t last = first + static_cast<std::uint32_t>(rowCount(index)) - 1;
        const QString title = u'[' + QString::number(first) + QStringLiteral(" \u2026 ") + QString::number(last) + u']';
        switch (role) {
        case Qt::DisplayRole: return title;
        case SummaryRole: return QString(u'[' + QString::number(last - first + 1) + u']');
        case ValueRowRole: return false;
        case Qt::AccessibleTextRole: return title;
        default: return {};
        }
    }
    const bool valueRow = kind == Row::Copy;
    const auto summary = [&] {
        if (!m_index->isContainer(node)) return fromUtf8(jsonScalar(m_index->scalar(node, kShownBytes)));
        const QString count = QString::number(m_index->childCount(node));
        return m_index->kind(node) == JsonIndex::Kind::Object ? QString(u'{' + count + u'}') : QString(u'[' + count + u']');
    };
    const auto title = [&] {
        const std::uint32_t parent = m_index->parent(node);
        // Items of an array have no name and show their position instead, such as [3].
        if (m_index->kind(parent) != JsonIndex::Kind::Object) return QString(u'[' + QString::number(positionOf(node)) + u']');
        // Finding a name's start reads back over the whole name: names on screen are kept.
        if (const QString* kept = m_names.object(node)) return *kept;
        // The local string is returned rather than the stored one, so the result does not depend
        // on how long the cache keeps its entry.
        const QString name = fromUtf8(m_index->memberName(node, kShownBytes));
        m_names.insert(node, new QString(name));
        return name;
    };
    switch (role) {
    case Qt::DisplayRole: return valueRow ? summary() : title();
    case SummaryRole: return valueRow ? QVariant() : QVariant(summary());
    case ValueRowRole: return valueRow;
    case Qt::ForegroundRole:
        return valueRow ? QVariant(jsonScalarColor(m_index->scalar(node, kShownBytes), m_secondary)) : QVariant();
    case Qt::AccessibleTextRole: return valueRow ? summary() : QString(title() + u' ' + summary());
    default: return {};
    }
}

// Unlike data(), this puts no kShownBytes limit on names or values, so a copy is complete even
// where the row shows a shortened text.
QString JsonTreeModel::copyText(const QModelIndex& index) const
{
    if (!index.isValid()) return {};
    const std::uint32_t node = nodeOf(index);
    switch (rowKind(index)) {
    case Row::Copy: return fromUtf8(jsonScalar(m_index->scalar(node)));
    case Row::Range: {
        // The slice as a container of its own: its items, or its members with their names.
        const bool object = m_index->kind(node) == JsonIndex::Kind::Object;
        QStringList values;
        const std::uint32_t first = rangeOf(index) * rangeSize(node);
        for (int row = 0; row < rowCount(index); ++row) {
            const std::uint32_t child = childrenOf(node)[first + static_cast<std::uint32_t>(row)];
            const QString value = fromUtf8(m_index->valueText(child));
            // The name goes through dump() to get its quotes and escapes back; members a and b
            // become {"a": 1, then "b": 2} on the next line.
            values << (object ? fromUtf8(Json(m_index->memberName(child, std::string::npos)).dump()) + QStringLiteral(": ") + value : value);
        }
        const QString joined = values.join(QStringLiteral(",\n"));
        return object ? QString(u'{' + joined + u'}') : QString(u'[' + joined + u']');
    }
    case Row::Value: break;
    }
    return fromUtf8(m_index->valueText(node));
}

JsonTreeView::JsonTreeView(QWidget* parent)
    : QTreeView(parent)
    , m_divider(AppTheme::darkTheme().divider)
{
    setObjectName(QStringLiteral("jsonTree"));
    setAccessibleName(QStringLiteral("Response body tree"));
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setIndentation(kIndentation);
    // A click already toggles the row, so expanding on a double click as well would work against
    // it.
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new JsonNodeDelegate(this));
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(this, &QTreeView::clicked, this, &JsonTreeView::toggle);
}

JsonTreeView::~JsonTreeView()
{
    // The view must drop its pointer while the model still exists, since m_model is destroyed
    // before the QTreeView base.
    setModel(nullptr);
}

// Replaces the document shown; `index` must not be null. Its size is read first because the
// pointer is moved into the model.
void JsonTreeView::showIndex(std::shared_ptr<const JsonIndex> index)
{
    const std::uint32_t values = index->size();
    auto model = std::make_unique<JsonTreeModel>(std::move(index), AppTheme::darkTheme().scheme.secondary);
    setModel(model.get());
    m_model = std::move(model); // the old model goes only after the view has let go of it
    // Expanding everything visits every container, so larger documents start closed and list
    // children only as rows are opened.
    if (values <= kExpandAllLimit) expandAll();
}

void JsonTreeView::clear()
{
    setModel(nullptr);
    m_model.reset();
}

// Serves both clicks and keys. Text rows and empty containers have no children, so nothing happens
// on them.
void JsonTreeView::toggle(const QModelIndex& index)
{
    if (index.isValid() && model()->hasChildren(index)) setExpanded(index, !isExpanded(index));
}

// Replaces the base drawing entirely, since the delegate paints its own arrow inside the box.
void JsonTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    // A line at the left of every open level this row sits in.
    int depth = 0;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) ++depth;
    painter->save();
    painter->setPen(QPen(m_divider, 1));
    for (int level = 0; level < depth; ++level) {
        // The middle of each column: 9 pixels in for level 0 and 27 for level 1.
        const int x = rect.left() + level * kIndentation + kIndentation / 2;
        painter->drawLine(x, rect.top(), x, rect.bottom());
    }
    painter->restore();
}

void JsonTreeView::keyPressEvent(QKeyEvent* event)
{
    // Handled before the base class, whose own copy would take only the shortened display text.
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

} // namespace velmora
