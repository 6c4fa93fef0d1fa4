// The tree inside a collection: folders nested to any depth, in order, and the settings a collection or a folder
// gives the requests under it (authentication, headers, variables, a description).
#pragma once

#include "core/models/velmora_request.h"

#include <optional>
#include <string>

namespace velmora {

/// What a collection or a folder sets for the requests under it. Stored only where set, so that a file of a
/// collection without settings reads and writes as before.
struct InheritedSettings
{
    RequestAuth auth{.type = AuthType::Inherit}; // a folder's passes its parent's on unless it sets one
    OrderedStringMap headers;
    JsonValue variables = JsonValue::emptyObject(); // name to value, in file order
    std::string description;
    std::vector<ResponseCapture> captures;     // taken from the response of every request below
    std::vector<ResponseAssertion> assertions; // checked of the response of every request below

    [[nodiscard]] bool empty() const;
    /// The settings' members as they go into the object of their collection or folder: only those that are set.
    void writeInto(Json& object) const;
    /// Reads the members `writeInto` writes; FormatError names a member of the wrong kind.
    static InheritedSettings readFrom(const Json& object);

    friend bool operator==(const InheritedSettings&, const InheritedSettings&) = default;
};

struct RequestFolder
{
    std::string id;
    std::string name;
    std::optional<std::string> parentId; // none: directly in the collection
    InheritedSettings settings;
    bool isExpanded = true;

    [[nodiscard]] Json toJson() const;
    static RequestFolder fromJson(const Json& object);

    friend bool operator==(const RequestFolder&, const RequestFolder&) = default;
};

} // namespace velmora
