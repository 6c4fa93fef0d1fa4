// The saved HTTP request, the unit of work of the whole program, with its body, authentication and provenance.
#pragma once

#include "core/models/response_checks.h"
#include "core/models/velmora_enums.h"
#include "core/utilities/json.h"
#include "core/utilities/ordered_string_map.h"

#include <optional>
#include <string>

namespace velmora {

struct RequestBodyData
{
    RequestBodyType type = RequestBodyType::Json;
    std::optional<std::string> text;
    OrderedStringMap formData;
    OrderedStringMap disabledFormData; // switched-off fields: kept, never sent; stored only when there are some
    // The file a File body sends as it is: relative to the project's folder when inside it. Stored only when set.
    std::optional<std::string> filePath;

    struct Changes
    {
        std::optional<RequestBodyType> type;
        std::optional<std::string> text;
        std::optional<OrderedStringMap> formData;
        std::optional<OrderedStringMap> disabledFormData;
        std::optional<std::string> filePath;
    };
    [[nodiscard]] RequestBodyData copyWith(const Changes& changes) const;
    /// Whether the body of its type has anything to send: a text, a field or a file. Costs nothing for a large text.
    [[nodiscard]] bool hasContent() const;

    [[nodiscard]] Json toJson() const;
    static RequestBodyData fromJson(const Json& object);

    friend bool operator==(const RequestBodyData&, const RequestBodyData&) = default;
};

struct RequestAuth
{
    AuthType type = AuthType::None;
    std::optional<std::string> token;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> apiKeyName;
    std::optional<std::string> apiKeyValue;
    ApiKeyLocation apiKeyLocation = ApiKeyLocation::Header;

    struct Changes
    {
        std::optional<AuthType> type;
        std::optional<std::string> token;
        std::optional<std::string> username;
        std::optional<std::string> password;
        std::optional<std::string> apiKeyName;
        std::optional<std::string> apiKeyValue;
        std::optional<ApiKeyLocation> apiKeyLocation;
    };
    [[nodiscard]] RequestAuth copyWith(const Changes& changes) const;
    /// The fields of the chosen type only: a password typed under Basic is gone once the request is Bearer. What
    /// is stored and what counts as the user's edit; a draft keeps the others until its tab closes.
    [[nodiscard]] RequestAuth chosenOnly() const;

    /// The chosen type's fields; the others are written as null, so no secret of another type stays in a file.
    [[nodiscard]] Json toJson() const;
    static RequestAuth fromJson(const Json& object);

    friend bool operator==(const RequestAuth&, const RequestAuth&) = default;
};

/// Time limits of an exchange in milliseconds. A request's own limits come first, then its project's, then the
/// built-in ones (120 s in all, 30 s to connect, 60 s of silence).
struct RequestTimeouts
{
    std::optional<std::int64_t> totalMs;   // the whole exchange
    std::optional<std::int64_t> connectMs; // the connection, TLS handshake included
    std::optional<std::int64_t> idleMs;    // the longest wait for the response, and between two pieces of it

    /// What applies when neither the request nor the project sets a limit.
    static constexpr std::int64_t kBuiltInTotalMs = 120'000;
    static constexpr std::int64_t kBuiltInConnectMs = 30'000;
    static constexpr std::int64_t kBuiltInIdleMs = 60'000;

    [[nodiscard]] bool empty() const { return !totalMs && !connectMs && !idleMs; }
    /// Each limit of this one, else of `fallback`.
    [[nodiscard]] RequestTimeouts over(const RequestTimeouts& fallback) const;
    /// An object with the limits that are set.
    [[nodiscard]] Json toJson() const;
    /// Throws FormatError for a limit that is not a positive whole number of milliseconds.
    static RequestTimeouts fromJson(const Json& object);

    friend bool operator==(const RequestTimeouts&, const RequestTimeouts&) = default;
};

/// Provenance of a request generated from an OpenAPI document; the provenance texts are fixed once built.
struct RequestMetadata
{
    std::optional<std::string> source;
    std::optional<std::string> sourceSpec;
    std::optional<std::string> operationId;
    std::optional<std::string> importKey;
    std::optional<std::string> sourcePath;
    std::optional<std::string> sourceMethod;
    std::optional<std::string> sourceTag;
    bool deprecated = false;
    bool missingFromSpec = false;
    bool conflicted = false;
    std::optional<std::string> importTimestamp;
    std::optional<std::string> localModificationTimestamp;
    std::optional<JsonValue> lastImportedRequest; // always a JSON object when present
    std::optional<JsonValue> lastOpenApiRequest;  // always a JSON object when present

    struct Changes
    {
        std::optional<bool> deprecated;
        std::optional<bool> missingFromSpec;
        std::optional<bool> conflicted;
        std::optional<std::string> importTimestamp;
        std::optional<std::string> localModificationTimestamp;
        std::optional<JsonValue> lastImportedRequest;
        std::optional<JsonValue> lastOpenApiRequest;
    };
    [[nodiscard]] RequestMetadata copyWith(const Changes& changes) const;

    [[nodiscard]] Json toJson() const;
    static RequestMetadata fromJson(const Json& object);

    friend bool operator==(const RequestMetadata&, const RequestMetadata&) = default;
};

struct VelmoraRequest
{
    std::string id;
    std::string name;
    std::string method = "GET"; // a method token: one of the common methods upper-cased, any other as written
    std::string url;
    OrderedStringMap headers;
    OrderedStringMap query;
    std::optional<RequestBodyData> body;
    RequestAuth auth;
    RequestMetadata metadata;
    std::optional<std::string> updatedAt;
    RequestTimeouts timeouts; // stored under "timeouts" only when one is set, which older readers pass over
    // Switched-off rows: kept and shown, never sent. Stored under "disabledHeaders" and "disabledQuery" only when
    // there are some, so an older reader sees the request without them.
    OrderedStringMap disabledHeaders;
    OrderedStringMap disabledQuery;
    // The values of the URL's ":name" path segments, by name, in the URL's order. Stored under "pathVariables" only
    // when there are some.
    OrderedStringMap pathVariables;
    // The folder of its collection the request is in; none: directly in the collection. Where a request stands is
    // the project's, not an edit: saving a draft keeps the place the project gives it.
    std::optional<std::string> folderId;
    // What the response must show, and what is taken from it; stored under "assertions" and "captures" only when
    // there are some.
    std::vector<ResponseCapture> captures;
    std::vector<ResponseAssertion> assertions;

    struct Changes
    {
        std::optional<std::string> id;
        std::optional<std::string> name;
        std::optional<std::string> method;
        std::optional<std::string> url;
        std::optional<OrderedStringMap> headers;
        std::optional<OrderedStringMap> query;
        std::optional<RequestBodyData> body;
        std::optional<RequestAuth> auth;
        std::optional<RequestMetadata> metadata;
        std::optional<std::string> updatedAt;
        std::optional<RequestTimeouts> timeouts;
        std::optional<OrderedStringMap> disabledHeaders;
        std::optional<OrderedStringMap> disabledQuery;
        std::optional<OrderedStringMap> pathVariables;
        std::optional<std::vector<ResponseCapture>> captures;
        std::optional<std::vector<ResponseAssertion>> assertions;
        bool clearBody = false; // wins over `body` in the same call
    };
    [[nodiscard]] VelmoraRequest copyWith(const Changes& changes) const;

    [[nodiscard]] Json toJson() const;
    /// The names of the placeholders that what is sent of the request uses and `variables` does not define, each
    /// once, in the order they appear (URL, query, headers, authentication, body); switched-off rows go unsent.
    [[nodiscard]] std::vector<std::string> undefinedVariables(const Json& variables) const;
    /// Throws FormatError on a value of the wrong kind; a missing "id" is derived from the object's compact text.
    static VelmoraRequest fromJson(const Json& object);

    /// What the user can edit, as stored for a later comparison: name, method, url, headers, query, body, auth, and
    /// the time limits and the switched-off rows when there are some (so older snapshots, without them, still
    /// compare equal). Compare with jsonStringEquals.
    [[nodiscard]] Json comparableJson() const;

    /// A copy named "… Copy" under a new identifier, stamped now, with the import baseline dropped.
    [[nodiscard]] VelmoraRequest duplicate(std::string newId) const;

    friend bool operator==(const VelmoraRequest&, const VelmoraRequest&) = default;
};

/// Whether the two hold the same edits of the user: every field the editor changes, nothing that saving or an import
/// stamps (id, provenance, the time of the last change). The one rule for unsaved tabs, the history's re-run and the
/// stored comparison: a field added to requests is added here, or its test fails.
[[nodiscard]] bool sameEdits(const VelmoraRequest& a, const VelmoraRequest& b);
/// sameEdits of every field but the body: for a caller that knows already whether the bodies match, since
/// comparing two large bodies reads them both.
[[nodiscard]] bool sameEditsBesideTheBody(const VelmoraRequest& a, const VelmoraRequest& b);

/// The limits stored under `key` in an object (a request's "timeouts", the settings' "requestTimeouts"), or none.
RequestTimeouts timeoutsIn(const Json& object, const char* key);

} // namespace velmora
