// A collection's folders as the tree shows them, worked out once from the flat list the file keeps.
#pragma once

#include "core/models/workspace_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

/// Each folder under its parent, in the collection's order. A folder whose parent is missing, or one of a loop of
/// parents, stands at the collection's level, so that nothing a file holds goes unseen. Refers into the
/// collection, which must outlive it.
class FolderTree
{
public:
    explicit FolderTree(const RequestCollection& collection);

    /// The level of the collection itself, among the levels `children` takes.
    [[nodiscard]] std::size_t top() const { return m_count; }
    /// The folders directly in a level (a folder's index in the collection's list, or `top()`), in order.
    [[nodiscard]] const std::vector<std::size_t>& children(std::size_t level) const { return m_children[level]; }
    /// The level a request or folder with that folder id stands in: `top()` for none or a missing one.
    [[nodiscard]] std::size_t levelOf(const std::optional<std::string>& folderId) const;
    /// The level the folder at that index stands in.
    [[nodiscard]] std::size_t parentOf(std::size_t folder) const { return m_parents[folder]; }
    /// The folders in tree order, each with its depth (0 directly in the collection).
    [[nodiscard]] std::vector<std::pair<std::size_t, int>> inOrder() const;

private:
    std::size_t m_count = 0;
    std::unordered_map<std::string_view, std::size_t> m_byId;
    std::vector<std::size_t> m_parents;
    std::vector<std::vector<std::size_t>> m_children;
};

} // namespace velmora
