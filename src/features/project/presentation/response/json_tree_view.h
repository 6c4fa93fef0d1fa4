// The response body as a collapsible tree: a model over the body's value index that makes a node's children
// only when they are asked for, and a view that draws each node as a box with its name and summary.
#pragma once

#include "core/utilities/json_index.h"

#include <QAbstractItemModel>
#include <QCache>
#include <QColor>
#include <QTreeView>

#include <memory>
#include <unordered_map>
#include <vector>

namespace velmora {

/// Rows under the root are its members or items, and under a container come its own. A row is one line: a
/// scalar's name and value, or a container's name and summary. A container of more than kRangeRows children shows
/// them in slices ("[0 … 999]"), so no level of the view ever lays out more than about a thousand rows at once.
class JsonTreeModel final : public QAbstractItemModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JsonTreeModel)
public:
    /// SummaryRole: a scalar's value as shown, or a container's "{3}" / "[2]". ScalarRole: true for a scalar.
    /// MarkRole: 0, or 1 for a value a find matched, 2 for the match shown now.
    enum Role
    {
        SummaryRole = Qt::UserRole + 1,
        ScalarRole,
        MarkRole
    };
    static constexpr std::uint32_t kRangeRows = 1000;

    JsonTreeModel(std::shared_ptr<const JsonIndex> index, QColor secondary, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    /// What a copy of the row gives: a string's text, any other value as written, a slice as a container.
    [[nodiscard]] QString copyText(const QModelIndex& index) const;
    /// The row's path, "$.data[0].id"; a slice's is its container's.
    [[nodiscard]] QString pathText(const QModelIndex& index) const;
    /// The row of a value, wherever it is.
    [[nodiscard]] QModelIndex indexOf(std::uint32_t node) const;
    /// Marks the values a find matched (in document order) and the one shown now.
    void setMarks(std::vector<std::uint32_t> marked, std::uint32_t current);
    /// Containers whose children have been listed: only those the user has opened, and their ancestors.
    [[nodiscard]] std::size_t listedContainers() const { return m_children.size(); }

private:
    // A model index's id: the row's kind in the low two bits, the value's place above them, and for a slice its
    // number in the top bits.
    enum class Row : quintptr
    {
        Value = 0,
        Range = 2
    };
    static quintptr idOf(Row kind, std::uint32_t node, std::uint32_t range = 0)
    {
        return static_cast<quintptr>(kind) | (quintptr{node} << 2) | (quintptr{range} << 34);
    }
    static Row rowKind(const QModelIndex& index) { return static_cast<Row>(index.internalId() & 3); }
    static std::uint32_t nodeOf(const QModelIndex& index)
    {
        return static_cast<std::uint32_t>((index.internalId() >> 2) & 0xFFFFFFFF);
    }
    static std::uint32_t rangeOf(const QModelIndex& index)
    {
        return static_cast<std::uint32_t>(index.internalId() >> 34);
    }

    const std::vector<std::uint32_t>& childrenOf(std::uint32_t node) const;
    /// Children per slice of the container, or 0 when it lists them directly.
    [[nodiscard]] std::uint32_t rangeSize(std::uint32_t container) const;
    [[nodiscard]] std::uint32_t shownRows(std::uint32_t container) const;
    /// The value's place among its container's children.
    [[nodiscard]] std::uint32_t positionOf(std::uint32_t node) const;
    [[nodiscard]] QModelIndex nodeIndex(std::uint32_t node) const;
    [[nodiscard]] int markOf(std::uint32_t node) const;

    std::shared_ptr<const JsonIndex> m_index;
    QColor m_secondary;
    mutable std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> m_children;
    mutable QCache<std::uint32_t, QString> m_names{2000};
    std::vector<std::uint32_t> m_marked;
    std::uint32_t m_current = JsonIndex::kNone;
};

class JsonTreeView final : public QTreeView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JsonTreeView)
public:
    /// Trees of at most this many values start fully expanded; larger ones start with their top level closed.
    static constexpr std::uint32_t kExpandAllLimit = 2000;

    explicit JsonTreeView(QWidget* parent = nullptr);
    ~JsonTreeView() override;

    void showIndex(std::shared_ptr<const JsonIndex> index);
    /// Lets go of the shown body.
    void clear();
    [[nodiscard]] JsonTreeModel* jsonModel() const { return m_model.get(); }
    /// Opens the value's ancestors, makes it the current row and scrolls to it.
    void showNode(std::uint32_t node);

signals:
    /// A copy from the menu: "Value copied", "Path copied".
    void copied(const QString& notice);

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void toggle(const QModelIndex& index);

    std::unique_ptr<JsonTreeModel> m_model;
    QColor m_divider;
};

} // namespace velmora
