// Changing, comparing and duplicating requests.
#include "core/models/velmora_request.h"

#include "core/models/changes.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

using changes::apply;
using changes::applyOptional;

// Derives changed copies of requests and of their parts, compares two requests for edits, and
// collects the placeholders that have no value. Each copyWith starts from a full copy, lays the
// given changes over it and leaves the original untouched. What counts for authentication is
// settled in one place, chosenOnly, which both the comparison here and the stored JSON go through,
// so leftovers of another type affect neither. undefinedVariables follows the same split by type,
// and comparableJson picks the edited keys out of the stored form.
constexpr std::string_view kCopySuffix = " Copy";

} // namespace

RequestBodyData RequestBodyData::copyWith(const Changes& changes) const
{
    RequestBodyData next = *this;
    apply(next.type, changes.type);
    applyOptional(next.text, changes.text);
    // A map is handed over whole: to change one field the caller passes the full new map, not just
    // that row.
    apply(next.formData, changes.formData);
    apply(next.disabledFormData, changes.disabledFormData);
    applyOptional(next.filePath, changes.filePath);
    return next;
}

// Looks only at the member that the type sends, so a Json body with an empty text has no content
// even if form fields remain from an earlier type. Switched-off fields do not count either.
bool RequestBodyData::hasContent() const
{
    switch (type) {
    case RequestBodyType::Json:
    case RequestBodyType::RawText:
        return text && !text->empty();
    case RequestBodyType::FormData:
    case RequestBodyType::UrlEncoded:
        return !formData.empty();
    case RequestBodyType::File:
        return filePath && !filePath->empty();
    }
    // Reached only by a value outside the enumeration; a new body type needs its own case above,
    // or it reports no content.
    return false;
}

RequestAuth RequestAuth::copyWith(const Changes& changes) const
{
    RequestAuth next = *this;
    apply(next.type, changes.type);
    applyOptional(next.token, changes.token);
    applyOptional(next.username, changes.username);
    applyOptional(next.password, changes.password);
    applyOptional(next.apiKeyName, changes.apiKeyName);
    applyOptional(next.apiKeyValue, changes.apiKeyValue);
    apply(next.apiKeyLocation, changes.apiKeyLocation);
    return next;
}

// The texts that tell where a request came from (source, operationId, importKey and the like) have
// no entry in Changes, so they pass through from the original.
RequestMetadata RequestMetadata::copyWith(const Changes& changes) const
{
    RequestMetadata next = *this;
    apply(next.deprecated, changes.deprecated);
    apply(next.missingFromSpec, changes.missingFromSpec);
    apply(next.conflicted, changes.conflicted);
    applyOptional(next.importTimestamp, changes.importTimestamp);
    applyOptional(next.localModificationTimestamp, changes.localModificationTimestamp);
    applyOptional(next.lastImportedRequest, changes.lastImportedRequest);
    applyOptional(next.lastOpenApiRequest, changes.lastOpenApiRequest);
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
    // Without the clearBody flag an unset body in the changes could not be told from a wish to
    // remove it.
    applyOptional(next.body, changes.body, changes.clearBody);
    apply(next.auth, changes.auth);
    apply(next.metadata, changes.metadata);
    applyOptional(next.updatedAt, changes.updatedAt);
    apply(next.timeouts, changes.timeouts);
    apply(next.disabledHeaders, changes.disabledHeaders);
    apply(next.disabledQuery, changes.disabledQuery);
    apply(next.pathVariables, changes.pathVariables);
    apply(next.captures, changes.captures);
    apply(next.assertions, changes.assertions);
    return next;
}

RequestAuth RequestAuth::chosenOnly() const
{
    // Starts from the defaults and adds back what the type uses. A Bearer with a leftover location
    // of Query therefore comes out with Header, and equals a Bearer that never had one.
    RequestAuth kept{.type = type};
    switch (type) {
    case AuthType::None:
    case AuthType::Inherit: // holds no values of its own
        break;
    case AuthType::Bearer:
        kept.token = token;
        break;
    case AuthType::Basic:
        kept.username = username;
        kept.password = password;
        break;
    case AuthType::ApiKey:
        kept.apiKeyName = apiKeyName;
        kept.apiKeyValue = apiKeyValue;
        kept.apiKeyLocation = apiKeyLocation;
        break;
    }
    return kept;
}

// The folder is left out along with the id, provenance and time stamp, so moving a request does
// not make it look edited. A password left over from Basic makes no difference between two Bearer
// requests, since both sides pass through chosenOnly.
bool sameEditsBesideTheBody(const VelmoraRequest& a, const VelmoraRequest& b)
{
    // Fields compared as stored (ordered maps, texts verbatim).
    return a.name == b.name && a.method == b.method && a.url == b.url && a.headers == b.headers && a.query == b.query &&
           a.auth.chosenOnly() == b.auth.chosenOnly() && a.timeouts == b.timeouts &&
           a.disabledHeaders == b.disabledHeaders && a.disabledQuery == b.disabledQuery &&
           a.pathVariables == b.pathVariables && a.captures == b.captures && a.assertions == b.assertions;
}

// The bodies come last, so a difference elsewhere spares reading them. Unlike authentication they
// are compared with all their members: form fields left under a Json body count as a difference,
// and so does no body against an empty one.
bool sameEdits(const VelmoraRequest& a, const VelmoraRequest& b)
{
    // No body is serialised: two bodies that differ stop comparing at their first difference.
    return sameEditsBesideTheBody(a, b) && a.body == b.body;
}

std::vector<std::string> VelmoraRequest::undefinedVariables(const Json& variables) const
{
    std::vector<std::string> names;
    // Both helpers append to the one shared list, so the order of the calls below is the order of
    // the names returned.
    const auto check = [&](const std::optional<std::string>& text) {
        if (text) collectUndefinedVariables(*text, variables, names);
    };
    const auto checkMap = [&](const OrderedStringMap& map) {
        for (const auto& [key, value] : map) {
            collectUndefinedVariables(key, variables, names);
            collectUndefinedVariables(value, variables, names);
        }
    };
    check(url);
    // Only the values are looked at: the keys are the names of the URL's path segments.
    for (const auto& [name, value] : pathVariables) collectUndefinedVariables(value, variables, names);
    checkMap(query);
    checkMap(headers);
    switch (auth.type) {
    case AuthType::None:
    case AuthType::Inherit: // holds no values of its own
        break;
    case AuthType::Bearer:
        check(auth.token);
        break;
    case AuthType::Basic:
        check(auth.username);
        check(auth.password);
        break;
    case AuthType::ApiKey:
        check(auth.apiKeyValue);
        break;
    }
    if (body) {
        switch (body->type) {
        case RequestBodyType::FormData:
        case RequestBodyType::UrlEncoded:
            checkMap(body->formData);
            break;
        case RequestBodyType::File:
            break; // sent as it is
        case RequestBodyType::Json:
        case RequestBodyType::RawText:
            check(body->text);
            break;
        }
    }
    return names;
}

// Works on a fresh result of toJson, so its values can be moved out instead of copied.
Json VelmoraRequest::comparableJson() const
{
    Json json = toJson();
    Json comparable = Json::object();
    for (const char* key : {"name", "method", "url", "headers", "query", "body", "auth"})
        comparable[key] = std::move(json[key]);
    // Reading a missing key with [] would add it as null, so these optional keys are tested first;
    // the keys above are written by toJson in every case.
    for (const char* key : {"timeouts", "disabledHeaders", "disabledQuery", "pathVariables", "captures", "assertions"})
        if (json.contains(key)) comparable[key] = std::move(json[key]);
    return comparable;
}

// The caller answers for the new identifier being unique. "Login" becomes "Login Copy", and a copy
// of that "Login Copy Copy". The folder stays the same, as does the metadata not reset below.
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
