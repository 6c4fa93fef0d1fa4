// Reconciling tabs and drafts with each new state, and every edit of a draft in place.
#include "features/project/presentation/editor/draft_book.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace velmora {

// Holds the open tabs and an editable draft for requests, and reconciles them with the project at
// each sync, which also records where each draft's saved request lies. Edits pass through edit or
// replaceDraft, which raise a shared revision; a changed body also gets its own revision and loses
// its cached check and its cached comparison with the saved body. That comparison is reused until
// the next sync or body change, so a new project state has to go through sync before the questions
// about unsaved changes are asked. Requests not yet in the project are listed apart with their
// collection, which keeps their tabs open. toJson and restore carry tabs, edits and selection to
// and from JSON.
void DraftBook::sync(const ProjectWorkspace* workspace, const VelmoraRequest* selected)
{
    // A new state may carry a new saved body: whether each draft's body matches it is asked again.
    std::unordered_map<std::string_view, Entry*> drafts;
    for (Entry& kept : m_drafts) {
        kept.bodyAsSaved.reset();
        kept.savedAt.reset();
        // The keys are views of the ids inside the drafts, so this map may be used only until
        // m_drafts is changed further down.
        drafts.emplace(kept.draft.id, &kept);
    }
    std::unordered_set<std::string> ids;
    // Remembered apart from the drafts, because the selected request may not have one yet.
    std::optional<std::pair<std::size_t, std::size_t>> selectedAt;
    if (workspace)
        for (std::size_t c = 0; c < workspace->collections.size(); ++c)
            for (std::size_t r = 0; r < workspace->collections[c].requests.size(); ++r) {
                const std::string& id = workspace->collections[c].requests[r].id;
                ids.insert(id);
                if (const auto it = drafts.find(id); it != drafts.end()) it->second->savedAt = std::pair(c, r);
                if (selected && id == selected->id) selectedAt = std::pair(c, r);
            }
    // An unsaved request keeps its tab until it is saved (then it is the project's) or closed.
    std::erase_if(m_unsaved, [&](const auto& unsaved) { return ids.contains(unsaved.first) || !workspace; });
    // Unsaved requests count as known, so the two erasures below spare them. Without a workspace
    // both lists are empty here, and every tab and draft goes.
    for (const auto& [id, collectionId] : m_unsaved) ids.insert(id);
    if (std::erase_if(m_openRequestIds, [&](const std::string& id) { return !ids.contains(id); }) > 0) ++m_revision;
    std::erase_if(m_drafts, [&](const Entry& kept) { return !ids.contains(kept.draft.id); });
    if (!selected) return;
    if (std::ranges::find(m_openRequestIds, selected->id) == m_openRequestIds.end()) {
        m_openRequestIds.push_back(selected->id);
        ++m_revision;
    }
    const VelmoraRequest* kept = draft(selected->id);
    // The user's edits stay; a clean draft takes up whatever saving stamped on the request.
    if (!kept || (!isDraftDirty(selected->id, *selected) && !(*kept == *selected))) replaceDraft(*selected);
    // A draft made just now did not exist when the loop above recorded places, so it takes the one
    // remembered for the selected request.
    if (Entry* made = entry(selected->id); made && !made->savedAt) made->savedAt = selectedAt;
}

DraftBook::Entry* DraftBook::entry(const std::string& id)
{
    const auto it =
        std::ranges::find(m_drafts, id, [](const Entry& kept) -> const std::string& { return kept.draft.id; });
    return it == m_drafts.end() ? nullptr : &*it;
}

const DraftBook::Entry* DraftBook::entry(const std::string& id) const
{
    // The non-const overload only searches and changes nothing, so casting const away here leaves
    // the book as it was.
    return const_cast<DraftBook*>(this)->entry(id);
}

const VelmoraRequest* DraftBook::draft(const std::string& id) const
{
    const Entry* kept = entry(id);
    return kept ? &kept->draft : nullptr;
}

const VelmoraRequest* DraftBook::activeDraft(const std::optional<std::string>& selectedRequestId) const
{
    return selectedRequestId ? draft(*selectedRequestId) : nullptr;
}

bool DraftBook::isDraftDirty(const std::string& id, const VelmoraRequest& saved) const
{
    const Entry* kept = entry(id);
    // Two answers in one: no draft is not dirty, while a draft that differs outside the body is.
    // The body comes last, as it may be large.
    if (!kept || !sameEditsBesideTheBody(kept->draft, saved)) return kept != nullptr;
    // The cached answer does not record which request it was compared with, so callers must pass
    // the project's current copy of this one.
    if (!kept->bodyAsSaved) kept->bodyAsSaved = kept->draft.body == saved.body;
    return !*kept->bodyAsSaved;
}

void DraftBook::bodyChanged(Entry& kept)
{
    // A fresh number marks this exact body: noteBodyCheck accepts a check only if it carries the
    // same one.
    kept.bodyRevision = ++m_revision;
    kept.bodyCheck.reset();
    kept.bodyAsSaved.reset();
}

bool DraftBook::edit(const std::string& id, DraftPart part, const std::function<void(VelmoraRequest&)>& change)
{
    Entry* kept = entry(id);
    if (!kept) return false;
    change(kept->draft);
    ++m_revision;
    // The caller names the part it changes. A body edit passed as another part would leave the old
    // revision and cached answers in force. With m_revision at 7, a body edit makes it 8 above and
    // 9 in bodyChanged, and 9 is the body's revision.
    if (part == DraftPart::Body) bodyChanged(*kept);
    return true;
}

void DraftBook::replaceDraft(VelmoraRequest draft)
{
    ++m_revision;
    Entry* kept = entry(draft.id);
    if (!kept) {
        m_drafts.push_back({.draft = std::move(draft), .bodyRevision = m_revision});
        return;
    }
    // The same body (a save stamped the request, nothing more) keeps what is known about it.
    const bool sameBody = kept->draft.body == draft.body;
    kept->draft = std::move(draft);
    if (!sameBody) bodyChanged(*kept);
}

std::uint64_t DraftBook::bodyRevision(const std::string& id) const
{
    const Entry* kept = entry(id);
    // 0 stands for "no draft".
    return kept ? kept->bodyRevision : 0;
}

void DraftBook::noteBodyCheck(const std::string& id, BodyCheck check)
{
    Entry* kept = entry(id);
    // A check worked out for body revision 9 is dropped if the body has since reached 12, so an
    // old result is never shown for newer text.
    if (kept && kept->bodyRevision == check.bodyRevision) kept->bodyCheck = std::move(check);
}

const BodyCheck* DraftBook::bodyCheck(const std::string& id) const
{
    const Entry* kept = entry(id);
    return kept && kept->bodyCheck ? &*kept->bodyCheck : nullptr;
}

void DraftBook::openUnsaved(VelmoraRequest draft, std::string collectionId)
{
    // Copied, because the draft is moved away before the id is last used.
    const std::string id = draft.id;
    if (std::ranges::find(m_openRequestIds, id) == m_openRequestIds.end()) m_openRequestIds.push_back(id);
    replaceDraft(std::move(draft));
    // Removed before it is added, so an id is listed once, with the latest collection.
    std::erase_if(m_unsaved, [&](const auto& unsaved) { return unsaved.first == id; });
    m_unsaved.emplace_back(id, std::move(collectionId));
}

std::optional<std::size_t> DraftBook::savedCollection(const std::string& id) const
{
    const Entry* kept = entry(id);
    // The place dates from the last sync; a request that was not in the project then has none.
    if (!kept || !kept->savedAt) return std::nullopt;
    return kept->savedAt->first;
}

std::optional<std::string> DraftBook::unsavedCollection(const std::string& id) const
{
    const auto it = std::ranges::find(m_unsaved, id, &std::pair<std::string, std::string>::first);
    return it == m_unsaved.end() ? std::nullopt : std::optional(it->second);
}

const VelmoraRequest* DraftBook::savedOf(const Entry& kept, const ProjectWorkspace& workspace) const
{
    // The recorded place is only a shortcut. Bounds and id are checked, so if the workspace has
    // shifted since the last sync, the full search below still finds the request.
    if (kept.savedAt) {
        const auto [c, r] = *kept.savedAt;
        if (c < workspace.collections.size() && r < workspace.collections[c].requests.size() &&
            workspace.collections[c].requests[r].id == kept.draft.id)
            return &workspace.collections[c].requests[r];
    }
    return findRequestById(workspace, kept.draft.id);
}

bool DraftBook::hasUnsavedChanges(const std::string& id, const ProjectWorkspace& workspace) const
{
    const Entry* kept = entry(id);
    if (!kept) return false;
    // A request outside the project counts as changed even when nobody has edited it, since
    // closing its tab would lose it.
    if (unsavedCollection(id)) return true;
    const VelmoraRequest* saved = savedOf(*kept, workspace);
    return saved && isDraftDirty(id, *saved);
}

std::vector<std::string> DraftBook::unsavedTabs(const ProjectWorkspace& workspace) const
{
    std::vector<std::string> ids;
    for (const std::string& id : m_openRequestIds)
        if (hasUnsavedChanges(id, workspace)) ids.push_back(id);
    return ids;
}

void DraftBook::clear()
{
    // The count goes on instead of starting again, so a revision noted earlier is not handed out a
    // second time.
    ++m_revision;
    m_openRequestIds.clear();
    m_drafts.clear();
    m_unsaved.clear();
}

Json DraftBook::toJson(const ProjectWorkspace& workspace, const std::optional<std::string>& selectedRequestId) const
{
    Json tabs = Json::array();
    for (const std::string& id : m_openRequestIds) {
        Json tab = Json::object();
        tab["id"] = id;
        // Only changed tabs carry a draft; the others are read from the project again. draft(id)
        // cannot be null here, because hasUnsavedChanges is false without one.
        if (hasUnsavedChanges(id, workspace)) tab["draft"] = draft(id)->toJson();
        if (const auto collectionId = unsavedCollection(id)) tab["collectionId"] = *collectionId;
        tabs.push_back(std::move(tab));
    }
    Json kept = Json::object();
    kept["tabs"] = std::move(tabs);
    // No selection is written as null, which restore reads as no selection because it is not a
    // string.
    kept["selectedRequestId"] = selectedRequestId ? Json(*selectedRequestId) : Json();
    return kept;
}

std::optional<std::string> DraftBook::restore(const Json& kept, const ProjectWorkspace& workspace)
{
    const auto text = [](const Json& object, const char* key) -> std::optional<std::string> {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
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
            // Drafts are found by their own id, so one that disagrees with its tab would be out of
            // the tab's reach.
            if (edited->id != *id) continue;
        }
        const VelmoraRequest* saved = findRequestById(workspace, *id);
        // A request still in the project opens with its stored edits, or as saved if it has none.
        // One known only from its draft opens as unsaved, and a tab with neither is left out.
        if (saved) {
            if (std::ranges::find(m_openRequestIds, *id) == m_openRequestIds.end()) m_openRequestIds.push_back(*id);
            replaceDraft(edited ? std::move(*edited) : *saved);
        } else if (edited) {
            openUnsaved(std::move(*edited), text(tab, "collectionId").value_or(""));
        }
    }
    const std::optional<std::string> selected = text(kept, "selectedRequestId");
    // The selection is given back only if its tab is open, so it cannot point to a tab left out
    // above.
    if (selected && std::ranges::find(m_openRequestIds, *selected) != m_openRequestIds.end()) return selected;
    return std::nullopt;
}

TabSelection DraftBook::close(const std::string& id, const std::optional<std::string>& selectedRequestId,
                              const ProjectWorkspace& workspace)
{
    ++m_revision;
    std::erase(m_openRequestIds, id);
    std::erase_if(m_drafts, [&](const Entry& kept) { return kept.draft.id == id; });
    std::erase_if(m_unsaved, [&](const auto& unsaved) { return unsaved.first == id; });
    // Closing a tab that is not the selected one leaves the selection alone, which the empty
    // result stands for.
    if (selectedRequestId != id) return {};
    if (m_openRequestIds.empty()) return {.clearSelection = true};
    const std::string& last = m_openRequestIds.back();
    // The last tab in the row takes over, not the neighbour: closing A in A, B, C selects C.
    if (const auto collectionId = collectionOfTab(workspace, last)) return {.select = std::pair(*collectionId, last)};
    return {};
}

const VelmoraRequest* DraftBook::findRequestById(const ProjectWorkspace& workspace, const std::string& id)
{
    // The first match in collection order wins. The pointer leads into the workspace, so it lasts
    // only as long as those requests stay in place.
    for (const RequestCollection& collection : workspace.collections)
        for (const VelmoraRequest& request : collection.requests)
            if (request.id == id) return &request;
    return nullptr;
}

std::optional<std::string> DraftBook::collectionOfTab(const ProjectWorkspace& workspace, const std::string& id) const
{
    // The project is asked first, so the collection noted for an unsaved request counts only while
    // the project does not hold it.
    if (auto collectionId = findCollectionIdForRequest(workspace, id)) return collectionId;
    return unsavedCollection(id);
}

std::optional<std::string> DraftBook::findCollectionIdForRequest(const ProjectWorkspace& workspace,
                                                                 const std::string& id)
{
    for (const RequestCollection& collection : workspace.collections)
        for (const VelmoraRequest& request : collection.requests)
            if (request.id == id) return collection.id;
    return std::nullopt;
}

} // namespace velmora
