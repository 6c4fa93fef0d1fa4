// The open request tabs of the workspace page and one editable copy (draft) of each open request. Edits stay here
// until the user saves or sends; after every new state the tabs are reconciled with the project.
#pragma once

#include "core/models/workspace_records.h"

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
    /// body, authentication), compared as JSON text; without a draft, no.
    [[nodiscard]] bool isDraftDirty(const std::string& id, const VelmoraRequest& saved) const;

    /// Replaces the draft of that request (the editor's every change).
    void updateDraft(VelmoraRequest draft);

    /// Closes the tab, dropping its draft without a question; says what to select when it was the selected one.
    TabSelection close(const std::string& id, const std::optional<std::string>& selectedRequestId,
                       const ProjectWorkspace& workspace);

    [[nodiscard]] const std::vector<std::string>& openRequestIds() const { return m_openRequestIds; }

    static const VelmoraRequest* findRequestById(const ProjectWorkspace& workspace, const std::string& id);
    static std::optional<std::string> findCollectionIdForRequest(const ProjectWorkspace& workspace, const std::string& id);

private:
    std::vector<std::pair<std::string, VelmoraRequest>> m_drafts; // in the order they were made
    std::vector<std::string> m_openRequestIds;
};

} // namespace velmora
