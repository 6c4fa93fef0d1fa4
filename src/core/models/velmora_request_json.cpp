// The stored JSON form of requests: fixed key order with null for absent values, defaults for missing keys and
// a FormatError for a value of the wrong kind.
#include "core/models/velmora_request.h"

#include "core/models/json_fields.h"
#include "core/utilities/velmora_utils.h"

namespace velmora {

// Turns requests and their parts into stored JSON and back. Writing keeps the long-standing keys
// present, with null for an absent value, while keys such as the time limits and the switched-off
// rows appear only when they hold something. Reading checks that it has an object, fills in
// defaults for missing keys, and hands body, authentication, metadata and limits to their own
// readers. Both directions of authentication pass through chosenOnly, so what is read matches what
// a save would write.
Json RequestBodyData::toJson() const
{
    Json json = Json::object();
    json["type"] = enumName(type);
    json["text"] = fields::toJson(text);
    json["formData"] = fields::toJson(formData);
    if (!disabledFormData.empty()) json["disabledFormData"] = fields::toJson(disabledFormData);
    if (filePath) json["filePath"] = *filePath;
    return json;
}

RequestBodyData RequestBodyData::fromJson(const Json& object)
{
    fields::requireObject(object, "\"body\"");
    // The type is matched whatever its case, so "FORMDATA" reads as FormData, while a missing or
    // unknown type gives Json. Here and in the readers below the members must be named in the
    // order the struct declares them, as C++ requires of designated initializers.
    return RequestBodyData{
        .type = BodyTypeLabels::parse(fields::string(object, "type", "json")),
        .text = fields::optionalString(object, "text"),
        .formData = fields::stringMap(object, "formData"),
        .disabledFormData = fields::stringMap(object, "disabledFormData"),
        .filePath = fields::optionalString(object, "filePath"),
    };
}

Json RequestAuth::toJson() const
{
    // Cut down first, so the lines below can write every key without asking for the type: values
    // the type does not use are already unset and become null.
    const RequestAuth kept = chosenOnly();
    Json json = Json::object();
    json["type"] = enumName(kept.type);
    json["token"] = fields::toJson(kept.token);
    json["username"] = fields::toJson(kept.username);
    json["password"] = fields::toJson(kept.password);
    json["apiKeyName"] = fields::toJson(kept.apiKeyName);
    json["apiKeyValue"] = fields::toJson(kept.apiKeyValue);
    // Has no null form: for a type other than ApiKey it is written as "header", the default that
    // chosenOnly leaves.
    json["apiKeyLocation"] = enumName(kept.apiKeyLocation);
    return json;
}

RequestAuth RequestAuth::fromJson(const Json& object)
{
    fields::requireObject(object, "\"auth\"");
    const auto location = fields::optionalString(object, "apiKeyLocation");
    // Only the chosen type's values are read, as only they are written: a hand-written file's others would vanish
    // at the first save, and the request read would not be the one stored.
    return RequestAuth{
        .type = AuthTypeLabels::parse(fields::string(object, "type", "none")),
        .token = fields::optionalString(object, "token"),
        .username = fields::optionalString(object, "username"),
        .password = fields::optionalString(object, "password"),
        .apiKeyName = fields::optionalString(object, "apiKeyName"),
        .apiKeyValue = fields::optionalString(object, "apiKeyValue"),
        // Case matters here: only the exact name selects the query.
        .apiKeyLocation = location == "query" ? ApiKeyLocation::Query : ApiKeyLocation::Header,
    }
        .chosenOnly();
}

namespace {

// The counterpart of snapshotFromJson: an absent snapshot is written as null, which reads back as
// absent.
Json snapshotToJson(const std::optional<JsonValue>& snapshot)
{
    return snapshot ? snapshot->get() : Json(nullptr);
}

// Keeps the rule that a snapshot, when present, is a JSON object. A text, a list or null under the
// key counts as no snapshot and raises no error.
std::optional<JsonValue> snapshotFromJson(const Json& object, const char* key)
{
    const Json* value = fields::find(object, key);
    if (!value || !value->is_object()) return std::nullopt;
    return JsonValue(*value);
}

} // namespace

Json RequestMetadata::toJson() const
{
    Json json = Json::object();
    json["source"] = fields::toJson(source);
    json["sourceSpec"] = fields::toJson(sourceSpec);
    json["operationId"] = fields::toJson(operationId);
    json["importKey"] = fields::toJson(importKey);
    json["sourcePath"] = fields::toJson(sourcePath);
    json["sourceMethod"] = fields::toJson(sourceMethod);
    json["sourceTag"] = fields::toJson(sourceTag);
    json["deprecated"] = deprecated;
    json["missingFromSpec"] = missingFromSpec;
    json["conflicted"] = conflicted;
    json["importTimestamp"] = fields::toJson(importTimestamp);
    json["localModificationTimestamp"] = fields::toJson(localModificationTimestamp);
    // The two snapshots are whole JSON objects nested in the metadata, written as they were taken.
    json["lastImportedRequest"] = snapshotToJson(lastImportedRequest);
    json["lastOpenApiRequest"] = snapshotToJson(lastOpenApiRequest);
    return json;
}

RequestMetadata RequestMetadata::fromJson(const Json& object)
{
    fields::requireObject(object, "\"metadata\"");
    return RequestMetadata{
        .source = fields::optionalString(object, "source"),
        .sourceSpec = fields::optionalString(object, "sourceSpec"),
        .operationId = fields::optionalString(object, "operationId"),
        .importKey = fields::optionalString(object, "importKey"),
        .sourcePath = fields::optionalString(object, "sourcePath"),
        .sourceMethod = fields::optionalString(object, "sourceMethod"),
        .sourceTag = fields::optionalString(object, "sourceTag"),
        .deprecated = fields::boolean(object, "deprecated", false),
        .missingFromSpec = fields::boolean(object, "missingFromSpec", false),
        .conflicted = fields::boolean(object, "conflicted", false),
        .importTimestamp = fields::optionalString(object, "importTimestamp"),
        .localModificationTimestamp = fields::optionalString(object, "localModificationTimestamp"),
        .lastImportedRequest = snapshotFromJson(object, "lastImportedRequest"),
        .lastOpenApiRequest = snapshotFromJson(object, "lastOpenApiRequest"),
    };
}

Json VelmoraRequest::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["name"] = name;
    json["method"] = method;
    json["url"] = url;
    json["headers"] = fields::toJson(headers);
    json["query"] = fields::toJson(query);
    // No body is stored as null, which differs from a body without content: that one is stored as
    // an object and is read back as a body.
    json["body"] = body ? body->toJson() : Json(nullptr);
    json["auth"] = auth.toJson();
    json["metadata"] = metadata.toJson();
    json["updatedAt"] = fields::toJson(updatedAt);
    // Left out when none is set, so a request without limits has the same stored form, and the
    // same comparableJson, as one saved before the key was known.
    if (!timeouts.empty()) json["timeouts"] = timeouts.toJson();
    if (!disabledHeaders.empty()) json["disabledHeaders"] = fields::toJson(disabledHeaders);
    if (!disabledQuery.empty()) json["disabledQuery"] = fields::toJson(disabledQuery);
    if (!pathVariables.empty()) json["pathVariables"] = fields::toJson(pathVariables);
    writeChecks(json, captures, assertions);
    // Written only for a request inside a folder; a missing key reads back as standing directly in
    // the collection.
    if (folderId) json["folderId"] = *folderId;
    return json;
}

namespace {

// A stored text that is no method (a line break, a blank) is never sent as one: the request reads as a GET.
std::string storedMethod(const std::string& text)
{
    // A common method comes back in upper case ("get" gives "GET") and another token as written,
    // so only an empty result needs the fallback.
    std::string method = methodToken(text);
    return method.empty() ? std::string("GET") : method;
}

} // namespace

// Body, authentication and metadata of another kind than an object are treated as missing, without
// an error: no body, authentication None, empty metadata. The limits are stricter, as timeoutsIn
// lets only a missing key or null pass for none.
VelmoraRequest VelmoraRequest::fromJson(const Json& object)
{
    fields::requireObject(object, "A request");
    auto id = fields::optionalString(object, "id");
    const Json* body = fields::find(object, "body");
    const Json* auth = fields::find(object, "auth");
    const Json* metadata = fields::find(object, "metadata");
    // Without a stored id one is derived from the object's content, so reading the same unchanged
    // object again gives the same id.
    return VelmoraRequest{
        .id = id ? std::move(*id) : stableIdentifier(object),
        .name = fields::string(object, "name", "Untitled Request"),
        .method = storedMethod(fields::string(object, "method", "GET")),
        .url = fields::string(object, "url"),
        .headers = fields::stringMap(object, "headers"),
        .query = fields::stringMap(object, "query"),
        .body = body && body->is_object() ? std::optional(RequestBodyData::fromJson(*body)) : std::nullopt,
        .auth = auth && auth->is_object() ? RequestAuth::fromJson(*auth) : RequestAuth{},
        .metadata = metadata && metadata->is_object() ? RequestMetadata::fromJson(*metadata) : RequestMetadata{},
        .updatedAt = fields::optionalString(object, "updatedAt"),
        .timeouts = timeoutsIn(object, "timeouts"),
        .disabledHeaders = fields::stringMap(object, "disabledHeaders"),
        .disabledQuery = fields::stringMap(object, "disabledQuery"),
        .pathVariables = fields::stringMap(object, "pathVariables"),
        .folderId = fields::optionalString(object, "folderId"),
        .captures = capturesIn(object),
        .assertions = assertionsIn(object),
    };
}

// Each limit is chosen on its own. A request with totalMs 5000 over a project with totalMs 10000
// and connectMs 2000 gives 5000 and 2000, and idleMs stays unset for the next fallback.
RequestTimeouts RequestTimeouts::over(const RequestTimeouts& fallback) const
{
    return RequestTimeouts{.totalMs = totalMs ? totalMs : fallback.totalMs,
                           .connectMs = connectMs ? connectMs : fallback.connectMs,
                           .idleMs = idleMs ? idleMs : fallback.idleMs};
}

Json RequestTimeouts::toJson() const
{
    Json json = Json::object();
    if (totalMs) json["totalMs"] = *totalMs;
    if (connectMs) json["connectMs"] = *connectMs;
    if (idleMs) json["idleMs"] = *idleMs;
    return json;
}

RequestTimeouts RequestTimeouts::fromJson(const Json& object)
{
    fields::requireObject(object, "The timeouts");
    // An absent limit stays unset and skips the check. Zero is refused like a negative number, so
    // it cannot be used to mean "no limit"; leaving the key out means that the fallback applies.
    const auto limit = [&object](const char* key) {
        const auto value = fields::optionalWholeNumber(object, key);
        if (value && *value <= 0)
            throw FormatError("\"" + std::string(key) + "\" must be a positive number of milliseconds");
        return value;
    };
    return RequestTimeouts{.totalMs = limit("totalMs"), .connectMs = limit("connectMs"), .idleMs = limit("idleMs")};
}

// A missing key and null both mean no limits of its own. Any other value goes to fromJson, which
// refuses what is not an object.
RequestTimeouts timeoutsIn(const Json& object, const char* key)
{
    const Json* timeouts = fields::find(object, key);
    if (!timeouts || timeouts->is_null()) return {};
    try {
        return RequestTimeouts::fromJson(*timeouts);
    } catch (const FormatError& error) {
        // Puts the outer key in front, because the same limits are stored under different keys. An
        // idleMs of 0 in a request reads: "timeouts": "idleMs" must be a positive number of
        // milliseconds.
        throw FormatError("\"" + std::string(key) + "\": " + error.message());
    }
}

} // namespace velmora
