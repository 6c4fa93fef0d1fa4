// The collections tree as a flat list of rows over the shared collections.
#include "features/project/presentation/collections/collections_model.h"

#include "core/models/velmora_enums.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/presentation/widgets/widget_tools.h"

namespace velmora {
namespace {

bool containsFolded(const std::string& text, const std::string& lowerQuery)
{
    return lowerCase(text).find(lowerQuery) != std::string::npos;
}

} // namespace

std::vector<VisibleCollection> visibleCollections(const SharedList<RequestCollection>& collections,
                                                  const std::string& search)
{
    std::vector<VisibleCollection> visible;
    const bool everything = search.find_first_not_of(" \t\r\n") == std::string::npos;
    const std::string query = lowerCase(search); // not trimmed: a leading space is part of what is looked for
    for (std::size_t c = 0; c < collections.size(); ++c) {
        const RequestCollection& collection = collections[c];
        VisibleCollection shown{c, {}};
        for (std::size_t r = 0; r < collection.requests.size(); ++r) {
            const VelmoraRequest& request = collection.requests[r];
            if (everything || containsFolded(request.name, query) || containsFolded(request.url, query))
                shown.requests.push_back(r);
        }
        if (everything || !shown.requests.empty() || containsFolded(collection.name, query))
            visible.push_back(std::move(shown));
    }
    return visible;
}

void CollectionsModel::show(SharedList<RequestCollection> collections, std::vector<VisibleCollection> visible)
{
    beginResetModel();
    m_collections = std::move(collections);
    m_visible = std::move(visible);
    m_rows.clear();
    m_headers.clear();
    m_requestRows.clear();
    for (std::size_t shown = 0; shown < m_visible.size(); ++shown) {
        const RequestCollection& collection = m_collections[m_visible[shown].index];
        m_headers.push_back(static_cast<int>(m_rows.size()));
        m_rows.push_back({Kind::Collection, shown, 0});
        if (!collection.isExpanded) continue;
        const std::vector<std::size_t>& requests = m_visible[shown].requests;
        if (requests.empty()) m_rows.push_back({Kind::NoRequests, shown, 0});
        for (std::size_t position = 0; position < requests.size(); ++position) {
            m_requestRows.emplace(collection.requests[requests[position]].id, static_cast<int>(m_rows.size()));
            m_rows.push_back({Kind::Request, shown, position});
        }
    }
    endResetModel();
}

void CollectionsModel::select(const std::optional<std::string>& requestId)
{
    if (requestId == m_selected) return;
    const std::optional<std::string> previous = std::exchange(m_selected, requestId);
    for (const auto& id : {previous, m_selected}) {
        if (!id) continue;
        if (const int shown = requestRow(*id); shown >= 0) emit dataChanged(index(shown), index(shown), {SelectedRole});
    }
}

int CollectionsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

const RequestCollection& CollectionsModel::collectionOf(int row) const
{
    return m_collections[m_visible[this->row(row).shown].index];
}

const VelmoraRequest* CollectionsModel::requestOf(int row) const
{
    const Row& shown = this->row(row);
    if (shown.kind != Kind::Request) return nullptr;
    return &collectionOf(row).requests[m_visible[shown.shown].requests[shown.position]];
}

int CollectionsModel::requestRow(const std::string& requestId) const
{
    const auto found = m_requestRows.find(requestId);
    return found == m_requestRows.end() ? -1 : found->second;
}

int CollectionsModel::collectionRow(const std::string& collectionId) const
{
    for (std::size_t shown = 0; shown < m_visible.size(); ++shown)
        if (m_collections[m_visible[shown].index].id == collectionId) return m_headers[shown];
    return -1;
}

QVariant CollectionsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& shown = row(index.row());
    const RequestCollection& collection = collectionOf(index.row());
    const VelmoraRequest* request = requestOf(index.row());
    switch (role) {
    case KindRole:
        return static_cast<int>(shown.kind);
    case Qt::AccessibleTextRole:
        if (request && request->metadata.conflicted)
            return QString(fromUtf8(request->name) + QStringLiteral(", in conflict"));
        [[fallthrough]];
    case Qt::DisplayRole:
    case NameRole:
        if (shown.kind == Kind::NoRequests) return QStringLiteral("No requests in this collection.");
        return fromUtf8(request ? request->name : collection.name);
    case DetailRole:
        // Every request counts, whatever the search.
        if (shown.kind == Kind::Collection)
            return QString(QString::number(collection.requests.size()) + (collection.requests.size() == 1
                                                                              ? QStringLiteral(" request")
                                                                              : QStringLiteral(" requests")));
        return request ? fromUtf8(request->url) : QString();
    case Qt::ToolTipRole:
        if (!request) return {};
        return plainToolTip(fromUtf8(request->url) +
                            (request->metadata.conflicted
                                 ? QStringLiteral("\nIn conflict: changed here and in the OpenAPI document")
                                 : QString()));
    case ConflictRole:
        return request && request->metadata.conflicted;
    case MethodRole:
        return request ? fromUtf8(request->method) : QString();
    case ExpandedRole:
        return collection.isExpanded;
    case SelectedRole:
        return request && m_selected == request->id;
    default:
        return {};
    }
}

} // namespace velmora
