// The request as it goes out: what the collection and each folder above it pass on, with the request's own on top.
// The one resolution every path that sends uses (Send, a run, snippets, Copy as cURL, the history), and what the
// editor shows as inherited.
#pragma once

#include "core/models/workspace_records.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

/// Where an inherited value comes from: the collection, or a folder, by name.
struct SettingSource
{
    enum class Level
    {
        Collection,
        Folder
    };
    Level level = Level::Collection;
    std::string name;

    /// "from collection Shop", "from folder Orders".
    [[nodiscard]] std::string described() const;
    friend bool operator==(const SettingSource&, const SettingSource&) = default;
};

struct InheritedHeader
{
    std::string name;
    std::string value;
    SettingSource source;
    friend bool operator==(const InheritedHeader&, const InheritedHeader&) = default;
};

/// An assertion or a capture a folder or the collection adds: "res.status eq 200", "token ← res.body.token".
struct InheritedCheck
{
    std::string shown;
    SettingSource source;
    friend bool operator==(const InheritedCheck&, const InheritedCheck&) = default;
};

struct EffectiveRequest
{
    /// The request with its authentication resolved (never Inherit) and the inherited headers before its own.
    VelmoraRequest request;
    /// Where the authentication came from; none when it is the request's own.
    std::optional<SettingSource> authSource;
    /// The headers that came from above, in the order they go out, each once: what the editor shows dimmed.
    std::vector<InheritedHeader> inheritedHeaders;
    /// The collection's variables under each folder's, the nearest folder winning: below the environment's.
    JsonValue variables = JsonValue::emptyObject();
    /// Where each of those variables' values comes from.
    std::map<std::string, SettingSource> variableSources;
    /// The captures, then the assertions, that came from above, outermost first: what the editor shows dimmed.
    std::vector<InheritedCheck> inheritedChecks;
};

/// The folders from the collection down to the request's own, outermost first. A folder that is missing, a loop of
/// parents, or a chain deeper than kMaxFolderChain ends the chain where it breaks.
std::vector<const RequestFolder*> folderChain(const RequestCollection& collection,
                                              const std::optional<std::string>& folderId);
inline constexpr std::size_t kMaxFolderChain = 256;

/// "Orders / Refunds": the folder's path from the collection, by the names of the chain down to it.
std::string folderPath(const RequestCollection& collection, const std::string& folderId);

/// The requests of the collection in tree order: each folder's subfolders, in their order, before its own requests,
/// the collection's own last. With `folderId`, only that folder and what is inside it. A request whose folder is
/// missing counts as the collection's own; a folder in a loop of parents is reached once, or not at all.
std::vector<const VelmoraRequest*> requestsInTreeOrder(const RequestCollection& collection,
                                                       const std::optional<std::string>& folderId = {});

/// Resolves the request within its collection. A header of a nearer level replaces one of the same name (in any
/// case) from further up; a header the request switches off is not inherited either. Captures and assertions add
/// up: every level's, outermost first, then the request's.
EffectiveRequest effectiveRequest(const RequestCollection& collection, const VelmoraRequest& request);

/// The request's collection in the workspace, found by the request's id; none for a request not in the project.
const RequestCollection* collectionOf(const ProjectWorkspace& workspace, const std::string& requestId);

/// The request resolved in its collection when it is in the project, else as it is (an unsaved tab's request).
EffectiveRequest effectiveRequestIn(const ProjectWorkspace* workspace, const VelmoraRequest& request);

/// The variables the request is sent with: the environment's over its collection's and folders', over the globals.
JsonValue sendVariables(const EffectiveRequest& effective, const JsonValue& environment,
                        const JsonValue& globals = JsonValue::emptyObject());

/// Where each value sent comes from ("from folder Orders", "from globals", "your current value in local"), except an
/// environment's initial one: what a hover tells beside the value.
/// `session`: the values sends of this session captured, above all.
std::map<std::string, std::string> sendVariableSources(const EffectiveRequest& effective,
                                                       const EnvironmentFile* environment, const JsonValue& globals,
                                                       const JsonValue& session = JsonValue::emptyObject());

} // namespace velmora
