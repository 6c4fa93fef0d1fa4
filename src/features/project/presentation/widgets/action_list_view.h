// Lists of what a file holds, each row painted as a box with an optional chip, a title, a subtitle and a few
// buttons of its own: the request history and the environments. A model over the records and one delegate, so a
// file of any length costs only the rows on screen.
#pragma once

#include "core/models/shared_list.h"
#include "core/models/workspace_records.h"
#include "features/project/presentation/widgets/line_icons.h"

#include <QAbstractListModel>
#include <QListView>

#include <vector>

class QPainter;

namespace velmora {

struct VelmoraTheme;

/// The roles an ActionListView paints from.
enum ActionListRole
{
    ChipRole = Qt::UserRole + 1, // the chip's text; none: no chip
    TitleRole,
    SubtitleRole,
    DisabledActionsRole, // a bit per action that cannot be used on the row
};

/// One button of every row.
struct RowAction
{
    LineIcon icon;
    QString name; // its tooltip; the row's title is added for its accessible name
};

/// The first action runs on Return; Ctrl+C runs the action named "Copy …", if any.
class ActionListView final : public QListView
{
    Q_OBJECT
public:
    ActionListView(std::vector<RowAction> actions, QWidget* parent = nullptr);

    /// Where the row's button is, in the viewport's coordinates.
    [[nodiscard]] QRect actionRect(int row, int action) const;
    [[nodiscard]] bool isEnabled(int row, int action) const;
    [[nodiscard]] const std::vector<RowAction>& actions() const { return m_actions; }

signals:
    void actionTriggered(int row, int action);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    [[nodiscard]] std::optional<std::pair<int, int>> actionAt(const QPoint& point) const;
    void trigger(int row, int action);

    std::vector<RowAction> m_actions;
};

/// The colour a method's chip is drawn in: GET green, POST blue, PUT amber, PATCH violet, DELETE red, others grey.
QColor methodColour(const QString& method);

/// A method's chip, as the history and the collections tree draw it.
void paintMethodChip(QPainter& painter, const QRect& chip, const QString& method, const QFont& font,
                     const VelmoraTheme& theme);

/// "2024-05-01T10:15:30.123456  •  87 ms  •  200", with "ERR" for an entry without a status.
QString historySubtitle(const RequestHistoryEntry& entry);

/// The request history, newest first: the method as the chip, the URL, then historySubtitle.
class HistoryListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setEntries(SharedList<RequestHistoryEntry> entries);
    [[nodiscard]] const RequestHistoryEntry& entry(int row) const { return m_entries[static_cast<std::size_t>(row)]; }
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    SharedList<RequestHistoryEntry> m_entries;
};

} // namespace velmora
