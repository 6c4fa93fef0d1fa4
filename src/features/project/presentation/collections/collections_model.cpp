// The collections tree as a flat list of rows over the shared collections.
#include "features/project/presentation/collections/collections_model.h"

#include "core/models/folder_tree.h"
#include "core/models/velmora_enums.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/presentation/widgets/widget_tools.h"

namespace velmora {
namespace {

// Turns shared collections and a search text into the flat rows a Qt list view paints. The search
// step returns indices into the shared list, and show() keeps both and lays them out as rows
// inside one model reset, handing collections with folders to addTree() unless a search is on. A
// row holds positions rather than pointers, so the accessors go from the row to the shown
// collection and from there to the request or folder, and data() builds on them. Rows, headers,
// request lookup and search paths are rebuilt together; the selected id lives apart and survives a
// reset.
bool containsFolded(const std::string& text, const std::string& lowerQuery)
{
    return lowerCase(text).find(lowerQuery) != std::string::npos;
}

// Each folder's path from its collection ("Orders / Refunds"), by folder id.
std::unordered_map<std::string, std::string> folderPaths(const RequestCollection& collection)
{
    std::unordered_map<std::string, std::string> paths;
    if (collection.folders.empty()) return paths;
    const FolderTree tree(collection);
    std::vector<std::string> path;
    for (const auto& [folder, depth] : tree.inOrder()) {
        // The walk reaches a folder after its parent, so cutting the path to the folder's depth
        // leaves just its ancestors. After Orders / Refunds, a folder Users at depth 0 drops both
        // names, while a sibling of Refunds at depth 1 keeps Orders.
        path.resize(static_cast<std::size_t>(depth));
        path.push_back(collection.folders[folder].name);
        std::string joined;
        for (const std::string& name : path) joined += (joined.empty() ? "" : " / ") + name;
        paths.emplace(collection.folders[folder].id, std::move(joined));
    }
    return paths;
}

} // namespace

std::vector<VisibleCollection> visibleCollections(const SharedList<RequestCollection>& collections,
                                                  const std::string& search)
{
    std::vector<VisibleCollection> visible;
    // An empty search and one of blanks alone both count as no search, which also keeps
    // collections without requests in the result.
    const bool everything = search.find_first_not_of(" \t\r\n") == std::string::npos;
    const std::string query = lowerCase(search); // not trimmed: a leading space is part of what is looked for
    for (std::size_t c = 0; c < collections.size(); ++c) {
        const RequestCollection& collection = collections[c];
        VisibleCollection shown{c, {}};
        // A folder's name finds what is in it: its path is searched with each request.
        std::unordered_map<std::string, std::string> paths;
        // Without a search the map stays empty, so no paths are built. The paths are lowercased
        // once here because each request in a folder is compared with them.
        if (!everything)
            for (auto& [id, path] : folderPaths(collection)) paths.emplace(id, lowerCase(path));
        for (std::size_t r = 0; r < collection.requests.size(); ++r) {
            const VelmoraRequest& request = collection.requests[r];
            // A request at the collection's level, or one whose folder id names no folder here,
            // has no path and can match by name or URL only.
            const auto path = request.folderId ? paths.find(*request.folderId) : paths.end();
            if (everything || containsFolded(request.name, query) || containsFolded(request.url, query) ||
                (path != paths.end() && path->second.find(query) != std::string::npos))
                shown.requests.push_back(r);
        }
        // A collection whose name alone matches is kept with an empty request list, which show()
        // turns into a NoRequests row when the collection is expanded.
        if (everything || !shown.requests.empty() || containsFolded(collection.name, query))
            visible.push_back(std::move(shown));
    }
    return visible;
}

void CollectionsModel::show(SharedList<RequestCollection> collections, std::vector<VisibleCollection> visible,
                            bool searching)
{
    // Everything the accessors read is replaced between the begin and end of the reset, so a view
    // never sees new rows over old collections.
    beginResetModel();
    m_collections = std::move(collections);
    m_visible = std::move(visible);
    m_searching = searching;
    m_rows.clear();
    m_headers.clear();
    m_requestRows.clear();
    m_paths.clear();
    for (std::size_t shown = 0; shown < m_visible.size(); ++shown) {
        const RequestCollection& collection = m_collections[m_visible[shown].index];
        // The header's own row number is taken before it is pushed, and the rows below carry it as
        // their parent. With A expanded over two plain requests and B folded, A is row 0, its
        // requests are rows 1 and 2, and B is row 3, so m_headers holds 0 and 3.
        const int header = static_cast<int>(m_rows.size());
        m_headers.push_back(header);
        m_rows.push_back({Kind::Collection, shown, 0});
        // A folded collection adds its header alone, so its requests get no entry in m_requestRows
        // and requestRow() answers -1 for them.
        if (!collection.isExpanded) continue;
        const std::vector<std::size_t>& requests = m_visible[shown].requests;
        if (!m_searching && !collection.folders.empty()) {
            addTree(shown, header);
            continue;
        }
        // One level: the whole collection when it has no folders, or what a search found in it.
        if (m_searching)
            for (auto& [id, path] : folderPaths(collection)) m_paths.emplace(collection.id + '\n' + id, fromUtf8(path));
        // Requests and this placeholder stand at depth 0 with the header as parent; data() reads
        // that parent to choose the placeholder's wording.
        if (requests.empty()) m_rows.push_back({Kind::NoRequests, shown, 0, 0, header});
        for (std::size_t position = 0; position < requests.size(); ++position) {
            m_requestRows.emplace(collection.requests[requests[position]].id, static_cast<int>(m_rows.size()));
            m_rows.push_back({Kind::Request, shown, position, 0, header});
        }
    }
    endResetModel();
}

// Lays out the folders and requests of one expanded collection below its header row. Levels are
// numbered by folder index, with tree.top() standing for the collection's own level, hence the
// arrays of top() + 1 entries.
void CollectionsModel::addTree(std::size_t shown, int header)
{
    const RequestCollection& collection = m_collections[m_visible[shown].index];
    const FolderTree tree(collection);
    // Each level's requests, by their positions among the shown ones.
    std::vector<std::vector<std::size_t>> requestsOf(tree.top() + 1);
    const std::vector<std::size_t>& requests = m_visible[shown].requests;
    for (std::size_t position = 0; position < requests.size(); ++position)
        requestsOf[tree.levelOf(collection.requests[requests[position]].folderId)].push_back(position);
    // How many requests each folder holds, at any depth: children are counted before their parents.
    std::vector<std::size_t> counts(tree.top() + 1, 0);
    const std::vector<std::pair<std::size_t, int>> ordered = tree.inOrder();
    // Walking the order backwards finishes a folder's count before it is added to its parent. If
    // Orders holds 2 requests and its subfolder Refunds 3, Refunds gets 3 first and passes them
    // up, then Orders adds its own 2 and ends at 5.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        counts[it->first] += requestsOf[it->first].size();
        if (tree.parentOf(it->first) != tree.top()) counts[tree.parentOf(it->first)] += counts[it->first];
    }
    // Writes a level's own requests. The placeholder appears only when the level has neither
    // requests nor subfolders, so a folder holding just other folders shows no empty message.
    const auto addRequests = [&](std::size_t level, int depth, int parent) {
        if (requestsOf[level].empty() && tree.children(level).empty())
            m_rows.push_back({Kind::NoRequests, shown, 0, depth, parent});
        for (const std::size_t position : requestsOf[level]) {
            m_requestRows.emplace(collection.requests[requests[position]].id, static_cast<int>(m_rows.size()));
            m_rows.push_back({Kind::Request, shown, position, depth, parent});
        }
    };
    // Depth first, each level's folders before its requests; a folded folder's inside is skipped. An entry is a
    // folder whose row is still to come, or a level whose folders are out and whose requests come next.
    struct Pending
    {
        std::size_t level;
        int depth;
        int parent;
        bool requestsNext;
    };
    // The stack is last in, first out, so enter() pushes in reverse: the level's requests first,
    // then its folders from last to first. For folders A and B this pops A, whatever A shows
    // inside, B, and finally the level's requests.
    std::vector<Pending> pending;
    const auto enter = [&](std::size_t level, int depth, int parent) {
        pending.push_back({level, depth, parent, true});
        const std::vector<std::size_t>& folders = tree.children(level);
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
            pending.push_back({*folder, depth, parent, false});
    };
    enter(tree.top(), 0, header);
    while (!pending.empty()) {
        // A copy is needed: the entry is popped at once, and enter() may reallocate the stack
        // while its values are still in use.
        const Pending at = pending.back();
        pending.pop_back();
        if (at.requestsNext) {
            addRequests(at.level, at.depth, at.parent);
            continue;
        }
        const int row = static_cast<int>(m_rows.size());
        m_rows.push_back({Kind::Folder, shown, at.level, at.depth, at.parent, counts[at.level]});
        // A folded folder keeps its full count in its row, though nothing inside it gets a row.
        if (collection.folders[at.level].isExpanded) enter(at.level, at.depth + 1, row);
    }
}

void CollectionsModel::select(const std::optional<std::string>& requestId)
{
    if (requestId == m_selected) return;
    // The new id is stored even when its request has no row. data() compares against it, so the
    // mark appears once a later show() brings the request in.
    const std::optional<std::string> previous = std::exchange(m_selected, requestId);
    for (const auto& id : {previous, m_selected}) {
        if (!id) continue;
        if (const int shown = requestRow(*id); shown >= 0) emit dataChanged(index(shown), index(shown), {SelectedRole});
    }
}

int CollectionsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has children under the invalid root index only; Qt expects 0 for a valid parent.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

// Goes from the row to the shown collection and on to its index in the shared list. The row is not
// range-checked, and the reference is meant for use before the next show().
const RequestCollection& CollectionsModel::collectionOf(int row) const
{
    return m_collections[m_visible[this->row(row).shown].index];
}

const VelmoraRequest* CollectionsModel::requestOf(int row) const
{
    const Row& shown = this->row(row);
    if (shown.kind != Kind::Request) return nullptr;
    // The position counts shown requests, not the collection's own. If a search let through
    // requests 1 and 4, position 1 leads to request 4.
    return &collectionOf(row).requests[m_visible[shown.shown].requests[shown.position]];
}

const RequestFolder* CollectionsModel::folderOf(int row) const
{
    const Row& shown = this->row(row);
    // Unlike a request's position, a folder's is already its index in the collection's folders, as
    // addTree() stored it.
    return shown.kind == Kind::Folder ? &collectionOf(row).folders[shown.position] : nullptr;
}

std::optional<std::string> CollectionsModel::folderIdOf(int row) const
{
    if (const RequestFolder* folder = folderOf(row)) return folder->id;
    if (const VelmoraRequest* request = requestOf(row)) {
        // Where the request really is: a search shows it at its collection's level.
        const std::vector<RequestFolder>& folders = collectionOf(row).folders;
        // A folder id that matches no folder of the collection is treated as the collection's
        // level.
        if (request->folderId && std::ranges::find(folders, *request->folderId, &RequestFolder::id) != folders.end())
            return request->folderId;
        return std::nullopt;
    }
    // What remains is a header, whose parent is -1, or a placeholder, which answers for the folder
    // or header it stands under.
    const int parent = this->row(row).parent;
    return parent >= 0 ? folderIdOf(parent) : std::nullopt;
}

int CollectionsModel::folderRow(const std::string& collectionId, const std::string& folderId) const
{
    const int header = collectionRow(collectionId);
    if (header < 0) return -1;
    // The scan ends at the next header, so a folder with the same id in another collection is not
    // taken. During a search there are no folder rows and the answer is -1.
    for (int row = header + 1; row < rowCount() && m_rows[static_cast<std::size_t>(row)].kind != Kind::Collection;
         ++row)
        if (const RequestFolder* folder = folderOf(row); folder && folder->id == folderId) return row;
    return -1;
}

int CollectionsModel::lastRowUnder(int row) const
{
    const Row& top = this->row(row);
    int last = row;
    // A collection's rows run to the next header, a folder's for as long as the depth is greater
    // than its own. With a header at row 0, a folder of depth 0 at row 1, its request of depth 1
    // at row 2 and a loose request of depth 0 at row 3, the folder ends at row 2 and the
    // collection at row 3.
    const auto under = [&](const Row& next) {
        return next.kind != Kind::Collection && next.shown == top.shown &&
               (top.kind == Kind::Collection || next.depth > top.depth);
    };
    while (last + 1 < rowCount() && under(this->row(last + 1))) ++last;
    return last;
}

int CollectionsModel::requestRow(const std::string& requestId) const
{
    const auto found = m_requestRows.find(requestId);
    return found == m_requestRows.end() ? -1 : found->second;
}

int CollectionsModel::collectionRow(const std::string& collectionId) const
{
    // m_headers runs parallel to m_visible, so the position found in one is valid in the other.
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
    const RequestFolder* folder = folderOf(index.row());
    const auto counted = [](std::size_t count) {
        return QString(QString::number(count) +
                       (count == 1 ? QStringLiteral(" request") : QStringLiteral(" requests")));
    };
    switch (role) {
    case KindRole:
        return static_cast<int>(shown.kind);
    case Qt::AccessibleTextRole:
        if (request && request->metadata.conflicted)
            return QString(fromUtf8(request->name) + QStringLiteral(", in conflict"));
        [[fallthrough]];
    case Qt::DisplayRole:
    case NameRole:
        if (shown.kind == Kind::NoRequests)
            return row(shown.parent).kind == Kind::Folder ? QStringLiteral("No requests in this folder.")
                                                          : QStringLiteral("No requests in this collection.");
        return fromUtf8(request ? request->name : folder ? folder->name : collection.name);
    case DetailRole:
        // Every request counts, whatever the search.
        if (shown.kind == Kind::Collection) return counted(collection.requests.size());
        if (folder) return counted(shown.count);
        if (!request) return QString();
        // Search rows are not nested, so the folder's path goes before the URL, as in Orders /
        // Refunds · /refunds. The key must be joined exactly as show() joined it, collection id,
        // newline, folder id.
        if (m_searching && request->folderId)
            if (const auto path = m_paths.find(collection.id + '\n' + *request->folderId); path != m_paths.end())
                return QString(path->second + QStringLiteral(" · ") + fromUtf8(request->url));
        return fromUtf8(request->url);
    case DepthRole:
        return shown.depth;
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
        // Rows that are not folders report their collection's flag.
        return folder ? folder->isExpanded : collection.isExpanded;
    case SelectedRole:
        return request && m_selected == request->id;
    default:
        return {};
    }
}

} // namespace velmora
