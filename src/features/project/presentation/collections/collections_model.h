// The collections tree as one flat list of rows: each shown collection's header, then (while it is expanded) its
// shown requests, or a row saying none is shown. The rows are indices into the shared collections, so a search or a
// change costs a walk over indices, never a widget per row.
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
        Request,
        NoRequests
    };
    enum Role
    {
        KindRole = Qt::UserRole + 1,
        NameRole,
        DetailRole,   // a collection's "N requests", a request's URL
        MethodRole,   // a request's method label
        ExpandedRole, // a collection's flag
        SelectedRole, // the selected request's row
        ConflictRole, // a request held back by an import: changed locally and in its document
    };

    struct Row
    {
        Kind kind = Kind::Collection;
        std::size_t shown = 0;    // the collection's position among the shown ones
        std::size_t position = 0; // a request's position among its collection's shown requests
    };

    using QAbstractListModel::QAbstractListModel;

    /// Shows that result of a search over those collections; a reset of the view's rows.
    void show(SharedList<RequestCollection> collections, std::vector<VisibleCollection> visible);
    /// Marks the selected request's row; only the old and the new rows change.
    void select(const std::optional<std::string>& requestId);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    [[nodiscard]] const Row& row(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
    [[nodiscard]] const RequestCollection& collectionOf(int row) const;
    /// The request of a request row; nothing for the other rows.
    [[nodiscard]] const VelmoraRequest* requestOf(int row) const;
    /// The header row of the collection shown at that position.
    [[nodiscard]] int headerRow(std::size_t shown) const { return m_headers[shown]; }
    /// The row of that request, or -1 when it is not shown.
    [[nodiscard]] int requestRow(const std::string& requestId) const;
    /// The row of that collection's header, or -1 when it is not shown.
    [[nodiscard]] int collectionRow(const std::string& collectionId) const;

    [[nodiscard]] const SharedList<RequestCollection>& collections() const { return m_collections; }
    [[nodiscard]] const std::vector<VisibleCollection>& visible() const { return m_visible; }

private:
    SharedList<RequestCollection> m_collections;
    std::vector<VisibleCollection> m_visible;
    std::vector<Row> m_rows;
    std::vector<int> m_headers;
    std::unordered_map<std::string, int> m_requestRows;
    std::optional<std::string> m_selected;
};

} // namespace velmora
