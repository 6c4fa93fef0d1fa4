// Everything of an open project besides the single request: collections, environments, settings, history,
// the workspace that bundles them, and an entry of the recent-projects list.
#pragma once

#include "core/models/request_tree.h"
#include "core/models/shared_list.h"
#include "core/models/velmora_request.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct RequestCollection
{
    std::string id;
    std::string name;
    std::string fileName;
    bool isExpanded = true;
    // Every request, whatever its folder: a reader that knows no folders still sees them all.
    SharedList<VelmoraRequest> requests;
    // The folders, in their order; each request names its own in "folderId". Stored only when there are some.
    std::vector<RequestFolder> folders;
    // What the collection gives every request in it. Its authentication passes nothing on unless set.
    InheritedSettings settings{.auth = RequestAuth{.type = AuthType::None}};

    struct Changes
    {
        std::optional<std::string> name;
        std::optional<std::string> fileName;
        std::optional<bool> isExpanded;
        std::optional<SharedList<VelmoraRequest>> requests;
    };
    [[nodiscard]] RequestCollection copyWith(const Changes& changes) const;

    [[nodiscard]] Json toJson() const;
    /// prettyJson(toJson()), made a request at a time: a collection of 10,000 requests never becomes one tree of
    /// ten times its text.
    [[nodiscard]] std::string prettyText() const;
    static RequestCollection fromJson(const Json& object);

    friend bool operator==(const RequestCollection&, const RequestCollection&) = default;
};

struct EnvironmentFile
{
    std::string id;
    std::string name;
    std::string fileName;
    /// Always a JSON object: variable name to value, in file order. These are the initial values the repository
    /// shares, except a secret's, which is the user's alone (its file holds it empty).
    JsonValue variables = JsonValue::emptyObject();
    /// The user's own values of some of them, kept outside the project: each wins over its initial value.
    JsonValue currentValues = JsonValue::emptyObject();

    struct Changes
    {
        std::optional<std::string> name;
        std::optional<std::string> fileName;
        std::optional<JsonValue> variables;
        std::optional<JsonValue> currentValues;
    };
    [[nodiscard]] EnvironmentFile copyWith(const Changes& changes) const;

    /// What a send takes from the environment: each variable's current value where the user set one, else its
    /// initial value.
    [[nodiscard]] JsonValue values() const;

    /// The variables object itself: the display name is not stored.
    [[nodiscard]] Json toJson() const;
    /// Identifier and name are the file name without ".json".
    static EnvironmentFile fromJson(const Json& object, const std::string& fileName);

    friend bool operator==(const EnvironmentFile&, const EnvironmentFile&) = default;
};

struct AppSettings
{
    std::optional<std::string> linkedOpenApiSpec;
    std::string selectedEnvironmentId = "local";
    double leftPanelWidth = 320;
    double rightPanelWidth = 420;
    std::optional<std::string> lastOpenApiImportAt;
    std::optional<std::string> lastOpenApiChangeDetectionAt;
    RequestTimeouts requestTimeouts; // the project's defaults, stored under "requestTimeouts" only when one is set
    // Environment identifier to the names of its secret variables, whose values are kept outside the project.
    // Stored under "secretVariables" only when there are some.
    std::map<std::string, std::vector<std::string>> secretVariables;
    // An OpenAPI import files new requests in one collection with a folder per tag, not a collection per tag.
    // Stored under "openApiFolderPerTag" only when set.
    bool openApiFolderPerTag = false;

    struct Changes
    {
        std::optional<std::string> linkedOpenApiSpec;
        std::optional<std::string> selectedEnvironmentId;
        std::optional<double> leftPanelWidth;
        std::optional<double> rightPanelWidth;
        std::optional<std::string> lastOpenApiImportAt;
        std::optional<std::string> lastOpenApiChangeDetectionAt;
        std::optional<RequestTimeouts> requestTimeouts;
        std::optional<std::map<std::string, std::vector<std::string>>> secretVariables;
        std::optional<bool> openApiFolderPerTag;
        bool clearLinkedOpenApiSpec = false; // wins over `linkedOpenApiSpec` in the same call
    };
    [[nodiscard]] AppSettings copyWith(const Changes& changes) const;

    [[nodiscard]] Json toJson() const;
    static AppSettings fromJson(const Json& object);

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

struct RequestHistoryEntry
{
    std::string id;
    std::string method;
    std::string url;
    std::string timestamp;
    std::int64_t durationMs = 0;
    std::optional<int> statusCode;
    VelmoraRequest request;
    bool cancelled = false; // ended by the user; stored only when true, so older files read the same
    // The request's assertions as they were judged: each one's name, whether it held and why not. What a target
    // read is not kept: the history may be committed, and a value may be anything the server said.
    std::vector<AssertionOutcome> assertions;

    [[nodiscard]] Json toJson() const;
    static RequestHistoryEntry fromJson(const Json& object);

    friend bool operator==(const RequestHistoryEntry&, const RequestHistoryEntry&) = default;
};

/// Everything loaded from one project folder; stored file by file, so it has no JSON form of its own. Its lists
/// share their untouched elements with the workspace they were made from.
struct ProjectWorkspace
{
    std::string rootPath;
    AppSettings settings;
    SharedList<EnvironmentFile> environments;
    SharedList<RequestCollection> collections;
    SharedList<RequestHistoryEntry> history;

    struct Changes
    {
        std::optional<AppSettings> settings;
        std::optional<SharedList<EnvironmentFile>> environments;
        std::optional<SharedList<RequestCollection>> collections;
        std::optional<SharedList<RequestHistoryEntry>> history;
    };
    [[nodiscard]] ProjectWorkspace copyWith(const Changes& changes) const;

    friend bool operator==(const ProjectWorkspace&, const ProjectWorkspace&) = default;
};

struct RecentProject
{
    std::string path;
    std::string name;
    std::string lastOpenedAt;

    [[nodiscard]] Json toJson() const;
    static RecentProject fromJson(const Json& object);

    friend bool operator==(const RecentProject&, const RecentProject&) = default;
};

} // namespace velmora
