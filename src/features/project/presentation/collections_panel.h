// The left panel of the workspace: the project's collections as expandable groups with their requests, searched,
// edited through menus and rearranged by drag and drop. It keeps nothing between states.
#pragma once

#include "features/project/application/velmora_controller.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velmora {

/// A collection the search lets through, with the positions of its requests that it lets through.
struct VisibleCollection
{
    std::size_t index = 0;
    std::vector<std::size_t> requests;
};

/// Which collections and requests a search text shows, in the project's order.
std::vector<VisibleCollection> visibleCollections(const SharedList<RequestCollection>& collections, const std::string& search);

/// Dropping the collection shown at `from` on the zone with `slot`: the `to` of reorderCollections, or nothing
/// when the zone refuses it (the zone right above the collection).
std::optional<int> collectionDropTarget(int from, int slot);

/// Dropping a request on the zone with `slot` of a collection: the index for moveRequest. `position` is where the
/// request stands in that collection, or nothing when it comes from another one.
int requestDropIndex(std::optional<int> position, int slot);

/// A slot counted among visible items, as a position in the full list: just before the visible item below the
/// zone, or after the last item when the zone is the last one.
int fullSlot(const std::vector<std::size_t>& visible, int slot, int fullCount);

/// Asks the user a question; the page's dialogs.
struct PanelPrompts
{
    std::function<bool(const QString& message)> confirm;
    std::function<std::optional<QString>(const QString& title, const QString& label, const QString& initial)> prompt;
    std::function<void(const std::string& requestId)> deleteRequest; // after the question; offers an undo
};

class CollectionsPanel final : public QWidget
{
    Q_OBJECT
public:
    CollectionsPanel(VelmoraController& controller, PanelPrompts prompts, QLineEdit* search, QWidget* parent = nullptr);

    void render(const VelmoraState& state);

    // What a drop does, once a zone or tile has accepted it (drag and drop calls these).
    void dropCollection(int shownFrom, int slot);
    void dropRequest(const std::string& requestId, const std::string& fromCollectionId, const std::string& collectionId,
                     int slot);
    void dropRequestOnTile(const std::string& requestId, const std::string& fromCollectionId, const std::string& collectionId);
    void createCollection();

private:
    void rebuild();
    QWidget* collectionTile(const RequestCollection& collection, const VisibleCollection& visible, int shownIndex);
    QWidget* requestRow(const RequestCollection& collection, const VelmoraRequest& request);
    void restyleSelection();

    VelmoraController& m_controller;
    PanelPrompts m_prompts;
    VelmoraState m_state;
    SharedList<RequestCollection> m_shownCollections;
    std::string m_shownSearch;
    bool m_built = false;
    std::vector<VisibleCollection> m_visible;
    QVBoxLayout* m_list = nullptr;
    std::vector<std::pair<std::string, QWidget*>> m_rows; // request id → its row, for the selection
};

} // namespace velmora
