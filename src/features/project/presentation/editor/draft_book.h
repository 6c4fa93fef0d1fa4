// The open request tabs of the workspace page and the one editable copy (draft) of each open request. Every edit
// goes through here, in place, to the draft it changes; the project changes only on Save or Send. After every new
// state the tabs are reconciled with the project.
#pragma once

#include "core/models/workspace_records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

/// The part of a draft an edit changes: what is known about the other parts (the body's JSON check, whether the
/// body differs from the saved one) stays known.
enum class DraftPart
{
    Name,
    Method,
    Address,
    Headers,
    Body,
    Auth,
    Checks,
    Settings
};

/// The request to select after a tab was closed: the collection and request ids, or nothing to select.
struct TabSelection
{
    std::optional<std::pair<std::string, std::string>> select; // collection id, request id
    bool clearSelection = false;
};

/// What the JSON check found in a draft's body: the problem ("Invalid JSON: …"), or nothing when it parses or is
/// not JSON.
struct BodyCheck
{
    std::uint64_t bodyRevision = 0;
    std::optional<std::string> problem;
};

class DraftBook
{
public:
    /// Drops tabs and drafts of requests that left the project, opens the selected request's tab, and copies the
    /// saved request into its draft unless the draft has changes of its own.
    void sync(const ProjectWorkspace* workspace, const VelmoraRequest* selected);

    /// The draft of the selected request, if it has one.
    [[nodiscard]] const VelmoraRequest* activeDraft(const std::optional<std::string>& selectedRequestId) const;
    [[nodiscard]] const VelmoraRequest* draft(const std::string& id) const;
    /// Whether the draft differs from the saved request in what the user edits (sameEdits); without a draft, no.
    /// `saved` is the request of the workspace last synced.
    [[nodiscard]] bool isDraftDirty(const std::string& id, const VelmoraRequest& saved) const;

    /// Applies `change` to that request's draft where it stands: nothing is copied. `part` is what it changes. False
    /// when the request has no draft.
    bool edit(const std::string& id, DraftPart part, const std::function<void(VelmoraRequest&)>& change);
    /// Replaces the draft of that request as a whole, or makes it.
    void replaceDraft(VelmoraRequest draft);
    /// Moves whenever that draft's body changes: what was worked out for the body holds while it stays.
    [[nodiscard]] std::uint64_t bodyRevision(const std::string& id) const;
    /// Keeps what the JSON check found in the draft's body at `check.bodyRevision`; a check of an older body is
    /// dropped.
    void noteBodyCheck(const std::string& id, BodyCheck check);
    /// The check of the draft's current body, when it was checked since it last changed; else nothing.
    [[nodiscard]] const BodyCheck* bodyCheck(const std::string& id) const;

    /// Opens a tab for a request that is not in the project (yet): it stays open and counts as unsaved until it is
    /// saved into `collectionId` or closed.
    void openUnsaved(VelmoraRequest draft, std::string collectionId);
    /// The collection an unsaved request goes to when it is saved; nothing for a request of the project.
    [[nodiscard]] std::optional<std::string> unsavedCollection(const std::string& id) const;
    /// Whether the tab holds edits that are not in the project: a changed draft, or a request not saved yet. Asked
    /// of the workspace last synced: whether the bodies differ is worked out once for each body either side.
    [[nodiscard]] bool hasUnsavedChanges(const std::string& id, const ProjectWorkspace& workspace) const;
    /// The tabs with unsaved changes, left to right.
    [[nodiscard]] std::vector<std::string> unsavedTabs(const ProjectWorkspace& workspace) const;
    /// Drops every tab and draft.
    void clear();

    /// The open tabs with their drafts, as kept between runs: the draft only where it has unsaved changes.
    [[nodiscard]] Json toJson(const ProjectWorkspace& workspace,
                              const std::optional<std::string>& selectedRequestId) const;
    /// Opens the tabs kept by `toJson` whose requests still exist (or were unsaved); gives the tab that was
    /// selected, when it is open again. Entries that cannot be read are passed over.
    std::optional<std::string> restore(const Json& kept, const ProjectWorkspace& workspace);

    /// Closes the tab, dropping its draft without a question; says what to select when it was the selected one.
    TabSelection close(const std::string& id, const std::optional<std::string>& selectedRequestId,
                       const ProjectWorkspace& workspace);

    [[nodiscard]] const std::vector<std::string>& openRequestIds() const { return m_openRequestIds; }
    /// Grows with every change to the tabs or drafts: what was kept is still current while it has not moved.
    [[nodiscard]] std::uint64_t revision() const { return m_revision; }

    /// Where the last sync saw the draft's saved request: its collection's position in the workspace, found without a
    /// search through the project. Nothing for a request not in the project.
    [[nodiscard]] std::optional<std::size_t> savedCollection(const std::string& id) const;

    /// The collection a tab belongs to: the one holding its request, or where an unsaved one is to be saved.
    [[nodiscard]] std::optional<std::string> collectionOfTab(const ProjectWorkspace& workspace,
                                                             const std::string& id) const;

    static const VelmoraRequest* findRequestById(const ProjectWorkspace& workspace, const std::string& id);
    static std::optional<std::string> findCollectionIdForRequest(const ProjectWorkspace& workspace,
                                                                 const std::string& id);

private:
    struct Entry
    {
        VelmoraRequest draft;
        std::uint64_t bodyRevision = 0;
        std::optional<BodyCheck> bodyCheck;
        // Against the workspace last synced: whether the body is the saved one, and where that request stands.
        mutable std::optional<bool> bodyAsSaved;
        std::optional<std::pair<std::size_t, std::size_t>> savedAt; // collection, request
    };
    Entry* entry(const std::string& id);
    [[nodiscard]] const Entry* entry(const std::string& id) const;
    void bodyChanged(Entry& entry);
    /// The saved request of that draft: found where the last sync saw it, without a search through the project.
    [[nodiscard]] const VelmoraRequest* savedOf(const Entry& entry, const ProjectWorkspace& workspace) const;

    std::vector<Entry> m_drafts; // in the order they were made
    std::vector<std::string> m_openRequestIds;
    std::vector<std::pair<std::string, std::string>> m_unsaved; // request id → the collection it is saved into
    std::uint64_t m_revision = 0;
};

} // namespace velmora
