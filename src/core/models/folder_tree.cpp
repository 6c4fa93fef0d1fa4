// Parents looked up once by id; a loop is found by walking each chain at most once.
#include "core/models/folder_tree.h"

namespace velmora {

FolderTree::FolderTree(const RequestCollection& collection)
    : m_count(collection.folders.size())
{
    const std::vector<RequestFolder>& folders = collection.folders;
    const std::size_t count = folders.size();
    for (std::size_t f = 0; f < count; ++f) m_byId.emplace(folders[f].id, f); // the first of a repeated id wins
    std::vector<std::size_t> parent(count, count);
    for (std::size_t f = 0; f < count; ++f)
        if (folders[f].parentId) parent[f] = levelOf(folders[f].parentId);
    // Each chain is walked once: unvisited, on the walk now, or done. A walk that meets itself has found a loop,
    // and every folder of that loop stands at the top.
    enum class Mark : unsigned char
    {
        Unvisited,
        Walking,
        Done
    };
    std::vector<Mark> marks(count, Mark::Unvisited);
    std::vector<std::size_t> walk;
    for (std::size_t start = 0; start < count; ++start) {
        std::size_t at = start;
        while (at != count && marks[at] == Mark::Unvisited) {
            marks[at] = Mark::Walking;
            walk.push_back(at);
            at = parent[at];
        }
        if (at != count && marks[at] == Mark::Walking)
            for (std::size_t member = at;;) {
                const std::size_t next = parent[member];
                parent[member] = count;
                if (next == at) break;
                member = next;
            }
        for (const std::size_t walked : walk) marks[walked] = Mark::Done;
        walk.clear();
    }
    m_parents = std::move(parent);
    m_children.resize(count + 1);
    for (std::size_t f = 0; f < count; ++f) m_children[m_parents[f]].push_back(f);
}

std::size_t FolderTree::levelOf(const std::optional<std::string>& folderId) const
{
    if (!folderId) return top();
    const auto found = m_byId.find(*folderId);
    return found == m_byId.end() ? top() : found->second;
}

std::vector<std::pair<std::size_t, int>> FolderTree::inOrder() const
{
    std::vector<std::pair<std::size_t, int>> ordered;
    std::vector<std::pair<std::size_t, int>> pending;
    for (auto child = children(top()).rbegin(); child != children(top()).rend(); ++child)
        pending.emplace_back(*child, 0);
    while (!pending.empty()) {
        const auto [folder, depth] = pending.back();
        pending.pop_back();
        ordered.emplace_back(folder, depth);
        for (auto child = children(folder).rbegin(); child != children(folder).rend(); ++child)
            pending.emplace_back(*child, depth + 1);
    }
    return ordered;
}

} // namespace velmora
