// An environment's variables as one table: a model over the (name, value) pairs and a delegate that paints each
// row as two labelled fields and a bin, opening a real text field only in the cell being edited. A file with tens
// of thousands of variables costs only the rows on screen.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include <string>
#include <utility>
#include <vector>

namespace velmora {

using VariablePairs = std::vector<std::pair<std::string, std::string>>;

/// "Value (for {{baseUrl}})" for the pair named exactly "baseUrl", else "Value".
QString valueLabel(const std::string& name);

class VariableListModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        NameColumn,
        ValueColumn,
        SecretColumn,
        DeleteColumn
    };
    enum Role
    {
        LabelRole = Qt::UserRole + 1
    }; // the caption above a field

    using QAbstractTableModel::QAbstractTableModel;

    /// The pairs, those named in `secretNames` marked secret: their values are shown masked.
    void setPairs(VariablePairs pairs, const std::vector<std::string>& secretNames = {});
    [[nodiscard]] const VariablePairs& pairs() const { return m_pairs; }
    /// The names of the rows marked secret, in row order.
    [[nodiscard]] std::vector<std::string> secretNames() const;
    void toggleSecret(int row);
    void append();

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

private:
    VariablePairs m_pairs;
    std::vector<char> m_secret; // per row
};

/// Clicking or tabbing into a field edits it; the Secret box toggles by click or Space; the bin deletes its row, by
/// click or by Space or Delete when it is the current cell.
class VariableListView final : public QTableView
{
    Q_OBJECT
public:
    explicit VariableListView(QWidget* parent = nullptr);

    [[nodiscard]] VariableListModel* variables() const { return m_model; }
    /// Where the row's bin is, in the viewport's coordinates.
    [[nodiscard]] QRect binRect(int row) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void fitColumns();

    VariableListModel* m_model;
};

} // namespace velmora
