// An environment's variables as one table: a model over the (name, value) pairs, with the user's current value
// beside each, and a delegate that paints each row as labelled fields and a bin, opening a real text field only in
// the cell being edited. A file with tens of thousands of variables costs only the rows on screen.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

using VariablePairs = std::vector<std::pair<std::string, std::string>>;

/// "Value (for {{baseUrl}})" for the pair named exactly "baseUrl", else "Value"; "Initial value…" when the current
/// values are shown beside.
QString valueLabel(const std::string& name, bool withCurrent = false);

class VariableListModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        NameColumn,
        ValueColumn, // the initial value, shared through the repository
        CurrentColumn,
        SecretColumn,
        DeleteColumn
    };
    enum Role
    {
        LabelRole = Qt::UserRole + 1, // the caption above a field
        PlaceholderRole               // shown dimmed in an empty field: what stands in for it
    };

    using QAbstractTableModel::QAbstractTableModel;

    /// The pairs, those named in `secretNames` marked secret: their values are shown masked. `current`: the user's
    /// own values of some of them. A secret has no initial value: its value is the user's alone, the current one.
    void setPairs(VariablePairs pairs, const std::vector<std::string>& secretNames = {},
                  const std::map<std::string, std::string>& current = {});
    [[nodiscard]] const VariablePairs& pairs() const { return m_pairs; }
    /// Each row's current value, "" where none is set (and for a secret, whose value is in pairs()).
    [[nodiscard]] const std::vector<std::string>& currentValues() const { return m_current; }
    /// The names of the rows marked secret, in row order.
    [[nodiscard]] std::vector<std::string> secretNames() const;
    void toggleSecret(int row);
    void append();
    /// Every variable back to its initial value.
    void resetToInitial();
    /// Whether the current values have their own column (an environment's), or there is one value (the globals').
    void setCurrentValuesShown(bool shown);
    [[nodiscard]] bool currentValuesShown() const { return m_currentShown; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

private:
    [[nodiscard]] bool isSecret(int row) const { return m_secret[static_cast<std::size_t>(row)] != 0; }

    VariablePairs m_pairs;
    std::vector<std::string> m_current; // per row
    std::vector<char> m_secret;         // per row
    bool m_currentShown = true;
};

/// Clicking or tabbing into a field edits it; the Secret box toggles by click or Space; the bin deletes its row, by
/// click or by Space or Delete when it is the current cell.
class VariableListView final : public QTableView
{
    Q_OBJECT
public:
    explicit VariableListView(QWidget* parent = nullptr);

    [[nodiscard]] VariableListModel* variables() const { return m_model; }
    /// Shows or hides the current values' column (see VariableListModel::setCurrentValuesShown).
    void setCurrentValuesShown(bool shown);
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
