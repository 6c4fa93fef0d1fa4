// The open request tabs of the workspace page and one editable copy (draft) of each open request. Edits stay here
// until the user saves or sends; after every new state the tabs are reconciled with the project.
#pragma once

#include "core/models/workspace_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

/// The request to select after a tab was closed: the collection and request ids, or nothing to select.
struct TabSelection
{
    std::optional<std::pair<std::string, std::string>> select; // collection id, request id
    bool clearSelection = false;
};

class RequestTabs
{
public:
    /// Drops tabs and drafts of requests that left the project, opens the selected request's tab, and copies the
    /// saved request into its draft unless the draft has changes of its own.
    void sync(const ProjectWorkspace* workspace, const VelmoraRequest* selected);

    /// The draft of the selected request, if it has one.
    [[nodiscard]] const VelmoraRequest* activeDraft(const std::optional<std::string>& selectedRequestId) const;
    [[nodiscard]] const VelmoraRequest* draft(const std::string& id) const;
    /// Whether the draft differs from the saved request in what the user edits (name, method, URL, headers, query,
    /// body, authentication); without a draft, no.
    [[nodiscard]] bool isDraftDirty(const std::string& id, const VelmoraRequest& saved) const;

    /// Replaces the draft of that request (the editor's every change). A copy goes into the draft's own storage,
    /// so a keystroke in a large body costs a copy, not a new allocation.
    void updateDraft(const VelmoraRequest& draft);
    void updateDraft(VelmoraRequest&& draft);

    /// Opens a tab for a request that is not in the project (yet): it stays open and counts as unsaved until it is
    /// saved into `collectionId` or closed.
    void openUnsaved(VelmoraRequest draft, std::string collectionId);
    /// The collection an unsaved request goes to when it is saved; nothing for a request of the project.
    [[nodiscard]] std::optional<std::string> unsavedCollection(const std::string& id) const;
    /// Whether the tab holds edits that are not in the project: a changed draft, or a request not saved yet.
    [[nodiscard]] bool hasUnsavedChanges(const std::string& id, const ProjectWorkspace& workspace) const;
    /// The tabs with unsaved changes, left to right.
    [[nodiscard]] std::vector<std::string> unsavedTabs(const ProjectWorkspace& workspace) const;
    /// Drops every tab and draft.
    void clear();

    /// The open tabs with their drafts, as kept between runs: the draft only where it has unsaved changes.
    [[nodiscard]] Json toJson(const ProjectWorkspace& workspace, const std::optional<std::string>& selectedRequestId) const;
    /// Opens the tabs kept by `toJson` whose requests still exist (or were unsaved); gives the tab that was
    /// selected, when it is open again. Entries that cannot be read are passed over.
    std::optional<std::string> restore(const Json& kept, const ProjectWorkspace& workspace);

    /// Closes the tab, dropping its draft without a question; says what to select when it was the selected one.
    TabSelection close(const std::string& id, const std::optional<std::string>& selectedRequestId,
                       const ProjectWorkspace& workspace);

    [[nodiscard]] const std::vector<std::string>& openRequestIds() const { return m_openRequestIds; }
    /// Grows with every change to the tabs or drafts: what was kept is still current while it has not moved.
    [[nodiscard]] std::uint64_t revision() const { return m_revision; }

    /// The collection a tab belongs to: the one holding its request, or where an unsaved one is to be saved.
    [[nodiscard]] std::optional<std::string> collectionOfTab(const ProjectWorkspace& workspace, const std::string& id) const;

    static const VelmoraRequest* findRequestById(const ProjectWorkspace& workspace, const std::string& id);
    static std::optional<std::string> findCollectionIdForRequest(const ProjectWorkspace& workspace, const std::string& id);

private:
    std::vector<std::pair<std::string, VelmoraRequest>> m_drafts; // in the order they were made
    std::vector<std::string> m_openRequestIds;
    std::vector<std::pair<std::string, std::string>> m_unsaved; // request id → the collection it is saved into
    std::uint64_t m_revision = 0;
};

} // namespace velmora
