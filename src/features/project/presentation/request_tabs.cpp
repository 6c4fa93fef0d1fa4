// Reconciling tabs and drafts with each new state.
#include "features/project/presentation/request_tabs.h"

#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

namespace velmora {

// Prunes first, then opens the selection. Tabs and drafts whose request is no longer in the
// workspace are dropped, unsaved edits included; with a null workspace no id survives, so both
// lists are emptied.
void RequestTabs::sync(const ProjectWorkspace* workspace, const VelmoraRequest* selected)
{
    std::unordered_set<std::string> ids;
    if (workspace)
        for (const RequestCollection& collection : workspace->collections)
            for (const VelmoraRequest& request : collection.requests) ids.insert(request.id);
    std::erase_if(m_openRequestIds, [&](const std::string& id) { return !ids.contains(id); });
    std::erase_if(m_drafts, [&](const auto& entry) { return !ids.contains(entry.first); });
    // Without a selection the remaining tabs and drafts stay as they are.
    if (!selected) return;
    if (std::ranges::find(m_openRequestIds, selected->id) == m_openRequestIds.end()) m_openRequestIds.push_back(selected->id);
    if (draft(selected->id) && isDraftDirty(selected->id, *selected)) return; // the user's edits stay
    updateDraft(*selected); // a clean draft takes up whatever saving stamped on the request
}

// The pointer refers into the draft list, so it must not be kept across a call that adds, replaces
// or removes drafts.
const VelmoraRequest* RequestTabs::draft(const std::string& id) const
{
    const auto it = std::ranges::find(m_drafts, id, &std::pair<std::string, VelmoraRequest>::first);
    return it == m_drafts.end() ? nullptr : &it->second;
}

const VelmoraRequest* RequestTabs::activeDraft(const std::optional<std::string>& selectedRequestId) const
{
    return selectedRequestId ? draft(*selectedRequestId) : nullptr;
}

// Only what comparableJson returns counts as a change. A request without a draft is never dirty.
bool RequestTabs::isDraftDirty(const std::string& id, const VelmoraRequest& saved) const
{
    const VelmoraRequest* edited = draft(id);
    return edited && !jsonStringEquals(edited->comparableJson(), saved.comparableJson());
}

void RequestTabs::updateDraft(VelmoraRequest next)
{
    // Replacing in place keeps one draft per id. For a new entry the id is copied into the pair
    // before the request is moved, as a pair builds its first member before its second.
    const auto it = std::ranges::find(m_drafts, next.id, &std::pair<std::string, VelmoraRequest>::first);
    if (it != m_drafts.end()) it->second = std::move(next);
    else m_drafts.emplace_back(next.id, std::move(next));
}

// Drops the tab and its draft without asking, so unsaved edits must be settled beforehand. An
// empty result means the selection stays.
TabSelection RequestTabs::close(const std::string& id, const std::optional<std::string>& selectedRequestId,
                                const ProjectWorkspace& workspace)
{
    std::erase(m_openRequestIds, id);
    std::erase_if(m_drafts, [&](const auto& entry) { return entry.first == id; });
    if (selectedRequestId != id) return {};
    if (m_openRequestIds.empty()) return {.clearSelection = true};
    // The last tab in the list takes over, not the neighbour: with A, B and C open and A selected,
    // closing A selects C.
    const std::string& last = m_openRequestIds.back();
    if (const auto collectionId = findCollectionIdForRequest(workspace, last)) return {.select = std::pair(*collectionId, last)};
    return {};
}

// The pointer refers into `workspace` and is valid only while that object lives unchanged; null
// when no collection has the id.
const VelmoraRequest* RequestTabs::findRequestById(const ProjectWorkspace& workspace, const std::string& id)
{
    for (const RequestCollection& collection : workspace.collections)
        for (const VelmoraRequest& request : collection.requests)
            if (request.id == id) return &request;
    return nullptr;
}

std::optional<std::string> RequestTabs::findCollectionIdForRequest(const ProjectWorkspace& workspace, const std::string& id)
{
    for (const RequestCollection& collection : workspace.collections)
        for (const VelmoraRequest& request : collection.requests)
            if (request.id == id) return collection.id;
    return std::nullopt;
}

} // namespace velmora
