// The left panel of the workspace: the project's collections as expandable groups with their requests, searched,
// edited through menus and the keyboard, and rearranged by drag and drop. The rows are painted from a model over the
// shared collections; the panel keeps nothing between states but what is on screen.
#pragma once

#include "features/project/application/velmora_controller.h"
#include "features/project/presentation/collections/collections_model.h"
#include "features/project/presentation/widgets/questions.h"

#include <QListView>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;

namespace velmora {

/// Dropping the collection shown at `from` on the zone with `slot`: the `to` of reorderCollections, or nothing
/// when the zone refuses it (the zone right above the collection).
std::optional<int> collectionDropTarget(int from, int slot);

/// Dropping a request on the zone with `slot` of a collection: the index for moveRequest. `position` is where the
/// request stands in that collection, or nothing when it comes from another one.
int requestDropIndex(std::optional<int> position, int slot);

/// A slot counted among visible items, as a position in the full list: just before the visible item below the
/// zone, or after the last item when the zone is the last one.
int fullSlot(const std::vector<std::size_t>& visible, int slot, int fullCount);

/// What the panel's menus hand to the page.
struct PanelActions
{
    std::function<void(const std::string& requestId)> deleteRequest;       // after the question; offers an undo
    std::function<void(std::string requestId)> renameRequest;              // asks for the name; an open draft follows
    std::function<void(const std::string& requestId)> moveRequest;         // asks for the collection or folder
    std::function<void(const TreePlace& folder)> moveFolder;               // asks where it goes
    std::function<void(const TreePlace& place)> editSettings;              // a collection's or folder's settings
    std::function<void(const std::string& collectionId)> exportCollection; // asks for the folder
    std::function<void()> importCollections; // opens the import, offered beside New Collection in an empty project
};

/// Where a drag over the list would land.
struct CollectionsDropTarget
{
    enum class Kind
    {
        None,
        CollectionSlot,
        RequestSlot,
        Tile
    } kind = Kind::None;
    int slot = 0;
    std::size_t shown = 0;               // the collection shown there (a request slot or a tile)
    std::optional<std::string> folderId; // the folder of a request slot or a tile; none: the collection's level
    QRect marker;                        // what lights up: a bar between rows, or the tile's rows
};

class CollectionsPanel;

/// The painted rows. A click on a request opens it, on a collection's header expands or collapses it, on the
/// "⋮" opens the row's menu. The keyboard does the same: arrows move, Left and Right fold, Return opens, F2
/// renames, Delete asks, the menu key opens the menu. Holding a row for half a second drags it.
class CollectionsView final : public QListView
{
    Q_OBJECT
public:
    CollectionsView(CollectionsPanel& panel, CollectionsModel& model, QWidget* parent);

    /// The row's "⋮", in the viewport's coordinates.
    [[nodiscard]] QRect menuRect(int row) const;
    [[nodiscard]] CollectionsDropTarget dropTargetAt(const QPoint& point, const QMimeData* payload) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void startDrag();
    void openMenu(int row, const QPoint& global);
    void showMarker(const CollectionsDropTarget& target);

    CollectionsPanel& m_panel;
    CollectionsModel& m_model;
    QTimer m_hold;
    QPoint m_grab;
    int m_pressedRow = -1;
    bool m_dragged = false;
    bool m_keyboardMenuShown = false; // the menu key's context menu event came first and opened it
    QRect m_marker;
};

class CollectionsPanel final : public QWidget
{
    Q_OBJECT
public:
    /// Asks its own questions (names, deletes) with `questions`.
    CollectionsPanel(VelmoraController& controller, Questions questions, PanelActions actions, QLineEdit* search,
                     QWidget* parent = nullptr);

    void render(const VelmoraState& state);

    // What a drop does, once the list has accepted it (drag and drop calls these).
    void dropCollection(int shownFrom, int slot);
    /// `slot` counts among the shown requests of the place's collection.
    void dropRequest(const std::string& requestId, const TreePlace& to, int slot);
    /// Last into the collection or folder; refused where the request already stands.
    void dropRequestOnTile(const std::string& requestId, const TreePlace& from, const TreePlace& to);
    /// Last into the collection or folder; refused where it already stands or inside itself.
    void dropFolder(const TreePlace& folder, const TreePlace& to);
    void createCollection();
    /// Asks for the name of a folder in the collection or folder of that row.
    void createFolder(int row);

    // What a row does: the view calls these for clicks and keys.
    void open(int row);
    void toggle(int row);
    void rename(int row);
    void remove(int row);
    /// The row's menu: a collection's or folder's "New request", "New folder", "Rename", "Delete", "Settings…"; a
    /// request's "Duplicate", "Rename", "Move to…", "Delete".
    [[nodiscard]] std::unique_ptr<QMenu> rowMenu(int row);

    [[nodiscard]] CollectionsModel& model() { return m_model; }
    [[nodiscard]] CollectionsView* view() const { return m_view; }
    /// The search whose result is on screen; a large project's search is worked out off the UI thread.
    [[nodiscard]] const std::string& shownSearch() const { return m_shownSearch; }

    /// From this many requests on, a search runs on a worker instead of in the keystroke.
    static constexpr std::size_t kSearchOnWorkerFrom = 1000;

private:
    void show(SharedList<RequestCollection> collections, std::string search, std::vector<VisibleCollection> visible);

    VelmoraController& m_controller;
    Questions m_questions;
    PanelActions m_actions;
    CollectionsModel m_model;
    CollectionsView* m_view = nullptr;
    QWidget* m_emptyBox = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_emptyActions = nullptr; // New Collection and Import, while the project has no collection
    std::optional<std::string> m_selected;
    SharedList<RequestCollection> m_wantedCollections; // what the last state asked for
    std::string m_wantedSearch;
    bool m_asked = false;
    std::uint64_t m_searchGeneration = 0;
    std::string m_shownSearch;
};

} // namespace velmora
