// Reading members of an OpenAPI document's tree, shared by loading, merging and comparing.
#pragma once

#include "core/utilities/json.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velmora::openapi {

/// The member of a map, or nothing (also when `map` is not a map).
inline const Json* entry(const Json& map, const std::string& key)
{
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

} // namespace velmora::openapi
