// Changing, comparing and duplicating requests.
#include "core/models/velmora_request.h"

#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

template <typename T> void apply(T& field, const std::optional<T>& change)
{
    if (change) field = *change;
}

constexpr std::string_view kCopySuffix = " Copy";

} // namespace

RequestBodyData RequestBodyData::copyWith(const Changes& changes) const
{
    RequestBodyData next = *this;
    apply(next.type, changes.type);
    if (changes.text) next.text = changes.text;
    apply(next.formData, changes.formData);
    return next;
}

RequestAuth RequestAuth::copyWith(const Changes& changes) const
{
    RequestAuth next = *this;
    apply(next.type, changes.type);
    if (changes.token) next.token = changes.token;
    if (changes.username) next.username = changes.username;
    if (changes.password) next.password = changes.password;
    if (changes.apiKeyName) next.apiKeyName = changes.apiKeyName;
    if (changes.apiKeyValue) next.apiKeyValue = changes.apiKeyValue;
    apply(next.apiKeyLocation, changes.apiKeyLocation);
    return next;
}

RequestMetadata RequestMetadata::copyWith(const Changes& changes) const
{
    RequestMetadata next = *this;
    apply(next.deprecated, changes.deprecated);
    apply(next.missingFromSpec, changes.missingFromSpec);
    apply(next.conflicted, changes.conflicted);
    if (changes.importTimestamp) next.importTimestamp = changes.importTimestamp;
    if (changes.localModificationTimestamp) next.localModificationTimestamp = changes.localModificationTimestamp;
    if (changes.lastImportedRequest) next.lastImportedRequest = changes.lastImportedRequest;
    if (changes.lastOpenApiRequest) next.lastOpenApiRequest = changes.lastOpenApiRequest;
    return next;
}

VelmoraRequest VelmoraRequest::copyWith(const Changes& changes) const
{
    VelmoraRequest next = *this;
    apply(next.id, changes.id);
    apply(next.name, changes.name);
    apply(next.method, changes.method);
    apply(next.url, changes.url);
    apply(next.headers, changes.headers);
    apply(next.query, changes.query);
    if (changes.clearBody) next.body.reset();
    else if (changes.body) next.body = changes.body;
    apply(next.auth, changes.auth);
    apply(next.metadata, changes.metadata);
    if (changes.updatedAt) next.updatedAt = changes.updatedAt;
    return next;
}

Json VelmoraRequest::comparableJson() const
{
    Json json = toJson();
    Json comparable = Json::object();
    for (const char* key : {"name", "method", "url", "headers", "query", "body", "auth"})
        comparable[key] = std::move(json[key]);
    return comparable;
}

VelmoraRequest VelmoraRequest::duplicate(std::string newId) const
{
    VelmoraRequest copy = *this;
    copy.id = std::move(newId);
    copy.name = name + std::string(kCopySuffix);
    copy.metadata.deprecated = false;
    copy.metadata.missingFromSpec = false;
    copy.metadata.lastImportedRequest.reset();
    copy.updatedAt = localTimestamp();
    return copy;
}

} // namespace velmora
