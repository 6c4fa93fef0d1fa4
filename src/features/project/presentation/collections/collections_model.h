// The collections tree as one flat list of rows: each shown collection's header, then (while it is expanded) its
// folders and requests, each folder's inside while it is unfolded, or a row saying a level is empty. A search shows
// the matching requests of each collection in one level, with their folders' paths. The rows are indices into the
// shared collections, so a search or a change costs a walk over indices, never a widget per row.
#pragma once

#include "core/models/shared_list.h"
#include "core/models/workspace_records.h"

#include <QAbstractListModel>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora {

/// A collection the search lets through, with the positions of its requests that it lets through.
struct VisibleCollection
{
    std::size_t index = 0;
    std::vector<std::size_t> requests;
    friend bool operator==(const VisibleCollection&, const VisibleCollection&) = default;
};

/// Which collections and requests a search text shows, in the project's order. Reads only immutable shared
/// values, so it may run on a worker.
std::vector<VisibleCollection> visibleCollections(const SharedList<RequestCollection>& collections,
                                                  const std::string& search);

class CollectionsModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum class Kind
    {
        Collection,
        Folder,
        Request,
        NoRequests
    };
    enum Role
    {
        KindRole = Qt::UserRole + 1,
        NameRole,
        DetailRole,   // a collection's or folder's "N requests", a request's URL (after its folder's path in a search)
        MethodRole,   // a request's method label
        ExpandedRole, // a collection's or folder's flag
        DepthRole,    // how deep in its collection's folders the row stands: 0 at the collection's level
        SelectedRole, // the selected request's row
        ConflictRole, // a request held back by an import: changed locally and in its document
    };

    struct Row
    {
        Kind kind = Kind::Collection;
        std::size_t shown = 0;    // the collection's position among the shown ones
        std::size_t position = 0; // a request's position among its collection's shown requests; a folder's index
        int depth = 0;            // folders above it inside the collection
        int parent = -1;          // the row of the collection or folder it stands in
        std::size_t count = 0;    // a folder's requests, at any depth
    };

    using QAbstractListModel::QAbstractListModel;

    /// Shows that result of a search over those collections; a reset of the view's rows.
    void show(SharedList<RequestCollection> collections, std::vector<VisibleCollection> visible, bool searching);
    /// Marks the selected request's row; only the old and the new rows change.
    void select(const std::optional<std::string>& requestId);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    [[nodiscard]] const Row& row(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
    [[nodiscard]] const RequestCollection& collectionOf(int row) const;
    /// The request of a request row; nothing for the other rows.
    [[nodiscard]] const VelmoraRequest* requestOf(int row) const;
    /// The folder of a folder row; nothing for the other rows.
    [[nodiscard]] const RequestFolder* folderOf(int row) const;
    /// The folder a row stands in (a folder row: itself), or none at the collection's level.
    [[nodiscard]] std::optional<std::string> folderIdOf(int row) const;
    /// The header row of the collection shown at that position.
    [[nodiscard]] int headerRow(std::size_t shown) const { return m_headers[shown]; }
    /// The row of that request, or -1 when it is not shown.
    [[nodiscard]] int requestRow(const std::string& requestId) const;
    /// The row of that collection's header, or -1 when it is not shown.
    [[nodiscard]] int collectionRow(const std::string& collectionId) const;
    /// The row of that folder, or -1 when it is not shown.
    [[nodiscard]] int folderRow(const std::string& collectionId, const std::string& folderId) const;
    /// The last row of what the collection or folder at `row` shows: itself when folded.
    [[nodiscard]] int lastRowUnder(int row) const;
    /// Whether the rows are a search's result, one level per collection.
    [[nodiscard]] bool searching() const { return m_searching; }

    [[nodiscard]] const SharedList<RequestCollection>& collections() const { return m_collections; }
    [[nodiscard]] const std::vector<VisibleCollection>& visible() const { return m_visible; }

private:
    void addTree(std::size_t shown, int header);

    SharedList<RequestCollection> m_collections;
    std::vector<VisibleCollection> m_visible;
    std::vector<Row> m_rows;
    std::vector<int> m_headers;
    std::unordered_map<std::string, int> m_requestRows;
    std::optional<std::string> m_selected;
    bool m_searching = false;
    std::unordered_map<std::string, QString> m_paths; // in a search: each folder's path, by collection and folder id
};

} // namespace velmora
