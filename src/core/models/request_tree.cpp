// The stored form of folders and of the settings they pass on.
#include "core/models/request_tree.h"

#include "core/errors.h"
#include "core/models/json_fields.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

namespace velmora {

// Decides which settings of a collection or folder get stored and reads them back. The rule
// throughout is that a default is left out: writeInto skips each member at its default, and
// readFrom gives that default to a missing member. A new setting therefore has to go into empty,
// writeInto and readFrom alike, or it is lost on saving or overlooked as unset.
bool InheritedSettings::empty() const
{
    return auth.type == AuthType::Inherit && headers.empty() && variables.get().empty() && description.empty() &&
           captures.empty() && assertions.empty();
}

void InheritedSettings::writeInto(Json& object) const
{
    // Only Inherit is left out. An explicit None is written, so it stays distinct from passing the
    // parent's authentication on.
    if (auth.type != AuthType::Inherit) object["auth"] = auth.toJson();
    if (!headers.empty()) object["headers"] = fields::toJson(headers);
    if (!variables.get().empty()) object["variables"] = variables.get();
    if (!description.empty()) object["description"] = description;
    writeChecks(object, captures, assertions);
}

InheritedSettings InheritedSettings::readFrom(const Json& object)
{
    InheritedSettings settings;
    // A missing or null "auth" leaves the Inherit that the struct starts with.
    if (const Json* auth = fields::find(object, "auth"); auth && !auth->is_null()) {
        if (!auth->is_object()) fields::wrongKind("auth", "an object");
        settings.auth = RequestAuth::fromJson(*auth);
    }
    settings.headers = fields::stringMap(object, "headers");
    if (const Json* variables = fields::find(object, "variables"); variables && !variables->is_null()) {
        if (!variables->is_object()) fields::wrongKind("variables", "an object");
        settings.variables = JsonValue(*variables);
    }
    settings.description = fields::string(object, "description");
    settings.captures = capturesIn(object);
    settings.assertions = assertionsIn(object);
    return settings;
}

Json RequestFolder::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["name"] = name;
    if (parentId) json["parentId"] = *parentId;
    // Written only when collapsed; fromJson takes a missing "isExpanded" as true.
    if (!isExpanded) json["isExpanded"] = false;
    settings.writeInto(json);
    return json;
}

RequestFolder RequestFolder::fromJson(const Json& object)
{
    fields::requireObject(object, "A folder");
    auto id = fields::optionalString(object, "id");
    // A stored id is kept; only a folder without one gets an identifier made from its JSON.
    return RequestFolder{
        .id = id ? std::move(*id) : stableIdentifier(object),
        .name = fields::string(object, "name", "Untitled Folder"),
        .parentId = fields::optionalString(object, "parentId"),
        .settings = InheritedSettings::readFrom(object),
        .isExpanded = fields::boolean(object, "isExpanded", true),
    };
}

} // namespace velmora
