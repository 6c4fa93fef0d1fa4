// Reconciling tabs and drafts with each new state.
#include "features/project/presentation/editor/request_tabs.h"

#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

namespace velmora {

// Keeps three lists keyed by request id (open tabs, drafts, and the requests not yet in the
// project) and brings them in line with whatever workspace it is handed. Each new state passes
// through sync, edits arrive through updateDraft, and whether a tab is unsaved is worked out on
// demand by comparing its draft with the request in the workspace. toJson writes out the tabs and
// restore replays them through the same updateDraft and openUnsaved calls. Changes to the tabs or
// drafts raise a shared revision counter, by which a caller can tell whether its kept copy is
// still current.
void RequestTabs::sync(const ProjectWorkspace* workspace, const VelmoraRequest* selected)
{
    std::unordered_set<std::string> ids;
    if (workspace)
        for (const RequestCollection& collection : workspace->collections)
            for (const VelmoraRequest& request : collection.requests) ids.insert(request.id);
    // An unsaved request keeps its tab until it is saved (then it is the project's) or closed.
    std::erase_if(m_unsaved, [&](const auto& entry) { return ids.contains(entry.first) || !workspace; });
    // The ids still unsaved join the set only after the erase above. Added earlier, each would be
    // found in the set and be dropped as if the project already held it.
    for (const auto& [id, collectionId] : m_unsaved) ids.insert(id);
    if (std::erase_if(m_openRequestIds, [&](const std::string& id) { return !ids.contains(id); }) > 0) ++m_revision;
    std::erase_if(m_drafts, [&](const auto& entry) { return !ids.contains(entry.first); });
    if (!selected) return;
    if (std::ranges::find(m_openRequestIds, selected->id) == m_openRequestIds.end()) {
        m_openRequestIds.push_back(selected->id);
        ++m_revision;
    }
    // Dirty is judged by sameEdits, not by full equality, so a draft can pass as clean here and
    // still differ from the saved request in other fields. Such a draft goes on to the update
    // below.
    if (draft(selected->id) && isDraftDirty(selected->id, *selected)) return; // the user's edits stay
    // Without this return every sync would raise the revision although nothing had changed.
    if (const VelmoraRequest* clean = draft(selected->id); clean && *clean == *selected) return; // already its copy
    updateDraft(*selected); // a clean draft takes up whatever saving stamped on the request
}

// The pointer leads into m_drafts, so it holds only until a draft is added or removed.
const VelmoraRequest* RequestTabs::draft(const std::string& id) const
{
    const auto it = std::ranges::find(m_drafts, id, &std::pair<std::string, VelmoraRequest>::first);
    return it == m_drafts.end() ? nullptr : &it->second;
}

const VelmoraRequest* RequestTabs::activeDraft(const std::optional<std::string>& selectedRequestId) const
{
    return selectedRequestId ? draft(*selectedRequestId) : nullptr;
}

bool RequestTabs::isDraftDirty(const std::string& id, const VelmoraRequest& saved) const
{
    const VelmoraRequest* edited = draft(id);
    return edited && !sameEdits(*edited, saved);
}

void RequestTabs::updateDraft(const VelmoraRequest& draft)
{
    ++m_revision;
    const auto it = std::ranges::find(m_drafts, draft.id, &std::pair<std::string, VelmoraRequest>::first);
    if (it != m_drafts.end()) it->second = draft;
    else m_drafts.emplace_back(draft.id, draft);
}

void RequestTabs::updateDraft(VelmoraRequest&& draft)
{
    ++m_revision;
    // The lookup and the new pair's id both read draft.id before the request is moved from: a pair
    // builds its first member before its second.
    const auto it = std::ranges::find(m_drafts, draft.id, &std::pair<std::string, VelmoraRequest>::first);
    if (it != m_drafts.end()) it->second = std::move(draft);
    else m_drafts.emplace_back(draft.id, std::move(draft));
}

void RequestTabs::openUnsaved(VelmoraRequest draft, std::string collectionId)
{
    // Copied out because the draft is moved away before the id is used for the last time.
    const std::string id = draft.id;
    if (std::ranges::find(m_openRequestIds, id) == m_openRequestIds.end()) m_openRequestIds.push_back(id);
    updateDraft(std::move(draft));
    // Keeps one entry per id: a request opened for "c1" and then again for "c2" is left with "c2"
    // alone.
    std::erase_if(m_unsaved, [&](const auto& entry) { return entry.first == id; });
    m_unsaved.emplace_back(id, std::move(collectionId));
}

std::optional<std::string> RequestTabs::unsavedCollection(const std::string& id) const
{
    const auto it = std::ranges::find(m_unsaved, id, &std::pair<std::string, std::string>::first);
    return it == m_unsaved.end() ? std::nullopt : std::optional(it->second);
}

bool RequestTabs::hasUnsavedChanges(const std::string& id, const ProjectWorkspace& workspace) const
{
    if (!draft(id)) return false;
    // Tests whether an entry exists, not its text: a request whose collection id is empty still
    // counts as unsaved.
    if (unsavedCollection(id)) return true;
    const VelmoraRequest* saved = findRequestById(workspace, id);
    return saved && isDraftDirty(id, *saved);
}

std::vector<std::string> RequestTabs::unsavedTabs(const ProjectWorkspace& workspace) const
{
    std::vector<std::string> ids;
    for (const std::string& id : m_openRequestIds)
        if (hasUnsavedChanges(id, workspace)) ids.push_back(id);
    return ids;
}

void RequestTabs::clear()
{
    ++m_revision;
    m_openRequestIds.clear();
    m_drafts.clear();
    m_unsaved.clear();
}

Json RequestTabs::toJson(const ProjectWorkspace& workspace, const std::optional<std::string>& selectedRequestId) const
{
    Json tabs = Json::array();
    for (const std::string& id : m_openRequestIds) {
        Json tab = Json::object();
        tab["id"] = id;
        // The draft can be dereferenced here because hasUnsavedChanges is false for an id without
        // one.
        if (hasUnsavedChanges(id, workspace)) tab["draft"] = draft(id)->toJson();
        if (const auto collectionId = unsavedCollection(id)) tab["collectionId"] = *collectionId;
        tabs.push_back(std::move(tab));
    }
    Json kept = Json::object();
    kept["tabs"] = std::move(tabs);
    // With nothing selected this is a JSON null, which restore reads as no selection because it
    // accepts only strings.
    kept["selectedRequestId"] = selectedRequestId ? Json(*selectedRequestId) : Json();
    return kept;
}

std::optional<std::string> RequestTabs::restore(const Json& kept, const ProjectWorkspace& workspace)
{
    const auto text = [](const Json& object, const char* key) -> std::optional<std::string> {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    // The order of the tests matters: indexing a const Json object with an absent key is
    // undefined, so contains comes first.
    if (!kept.is_object() || !kept.contains("tabs") || !kept["tabs"].is_array()) return std::nullopt;
    for (const Json& tab : kept["tabs"]) {
        if (!tab.is_object()) continue;
        const std::optional<std::string> id = text(tab, "id");
        if (!id) continue;
        std::optional<VelmoraRequest> edited;
        if (const auto it = tab.find("draft"); it != tab.end()) {
            try {
                edited = VelmoraRequest::fromJson(*it);
            } catch (const std::exception&) {
                continue; // a draft this version cannot read is not worth a failed start
            }
            // updateDraft files a draft under the id inside it, so a mismatch would put it under a
            // different request than the tab names.
            if (edited->id != *id) continue;
        }
        const VelmoraRequest* saved = findRequestById(workspace, *id);
        // A request still in the project gets its tab once, even if listed twice, and the kept
        // draft wins over the saved copy.
        if (saved) {
            if (std::ranges::find(m_openRequestIds, *id) == m_openRequestIds.end()) m_openRequestIds.push_back(*id);
            updateDraft(edited ? std::move(*edited) : *saved);
        } else if (edited) {
            // Only a tab with a draft can come back without its request in the project. A missing
            // collection id becomes an empty one, which still marks the request as unsaved.
            openUnsaved(std::move(*edited), text(tab, "collectionId").value_or(""));
        }
    }
    const std::optional<std::string> selected = text(kept, "selectedRequestId");
    if (selected && std::ranges::find(m_openRequestIds, *selected) != m_openRequestIds.end()) return selected;
    return std::nullopt;
}

TabSelection RequestTabs::close(const std::string& id, const std::optional<std::string>& selectedRequestId,
                                const ProjectWorkspace& workspace)
{
    ++m_revision;
    std::erase(m_openRequestIds, id);
    std::erase_if(m_drafts, [&](const auto& entry) { return entry.first == id; });
    std::erase_if(m_unsaved, [&](const auto& entry) { return entry.first == id; });
    // An empty selection differs from every id, so closing a tab while nothing is selected also
    // leaves the selection alone.
    if (selectedRequestId != id) return {};
    if (m_openRequestIds.empty()) return {.clearSelection = true};
    // The rightmost remaining tab takes over, not the neighbour: with a, b, c, d open, closing a
    // selected b selects d.
    const std::string& last = m_openRequestIds.back();
    if (const auto collectionId = collectionOfTab(workspace, last)) return {.select = std::pair(*collectionId, last)};
    return {};
}

// Returns the first match, pointing into the workspace itself, so the result must not outlive the
// workspace or a change to its requests.
const VelmoraRequest* RequestTabs::findRequestById(const ProjectWorkspace& workspace, const std::string& id)
{
    for (const RequestCollection& collection : workspace.collections)
        for (const VelmoraRequest& request : collection.requests)
            if (request.id == id) return &request;
    return nullptr;
}

std::optional<std::string> RequestTabs::collectionOfTab(const ProjectWorkspace& workspace, const std::string& id) const
{
    // The project's answer comes first, so an entry left in m_unsaved cannot override where a
    // saved request really lies.
    if (auto collectionId = findCollectionIdForRequest(workspace, id)) return collectionId;
    return unsavedCollection(id);
}

std::optional<std::string> RequestTabs::findCollectionIdForRequest(const ProjectWorkspace& workspace, const std::string& id)
{
    for (const RequestCollection& collection : workspace.collections)
        for (const VelmoraRequest& request : collection.requests)
            if (request.id == id) return collection.id;
    return std::nullopt;
}

} // namespace velmora
