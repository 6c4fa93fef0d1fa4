// Readers for the keys of stored records: a missing or null key takes the default, a value of the wrong kind
// is a FormatError that names the key. Private to the record implementations.
#pragma once

#include "core/errors.h"
#include "core/utilities/json.h"
#include "core/utilities/ordered_string_map.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::fields {

// Looks a key up for the readers below and returns a pointer into `object`, so it holds only while
// that object lives unchanged. A missing key and a stored null both give nullptr, which lets each
// caller pick its own default or error before it checks the kind.
inline const Json* find(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Never returns, so callers can read the value straight after their kind check without an else.
[[noreturn]] inline void wrongKind(const std::string& key, const char* kind)
{
    throw FormatError("\"" + key + "\" must be " + kind);
}

// Needed before the keyed readers: `find` on a list or a number finds nothing, so such a value
// would otherwise read as a record full of defaults.
inline void requireObject(const Json& value, const char* what)
{
    if (!value.is_object()) throw FormatError(std::string(what) + " must be an object");
}

inline std::optional<std::string> optionalString(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) wrongKind(key, "a string");
    return value->get<std::string>();
}

// The fallback stands in only for a missing or null key; a stored empty string is kept.
inline std::string string(const Json& object, const char* key, std::string fallback = {})
{
    auto value = optionalString(object, key);
    return value ? std::move(*value) : std::move(fallback);
}

// Null counts as missing here, while an empty string passes.
inline std::string requiredString(const Json& object, const char* key)
{
    auto value = optionalString(object, key);
    if (!value) throw FormatError("\"" + std::string(key) + "\" is missing");
    return std::move(*value);
}

// Nothing is converted: 0 or "true" throws instead of reading as a boolean.
inline bool boolean(const Json& object, const char* key, bool fallback)
{
    const Json* value = find(object, key);
    if (!value) return fallback;
    if (!value->is_boolean()) wrongKind(key, "a boolean");
    return value->get<bool>();
}

inline std::optional<double> optionalNumber(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    // Whole numbers pass too; beyond 2^53 the double may round them.
    if (!value->is_number()) wrongKind(key, "a number");
    return value->get<double>();
}

/// Any number, with the fraction dropped.
inline std::optional<std::int64_t> optionalWholeNumber(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    // Checked first because an unsigned value also counts as an integer below, where 2^63 would
    // turn negative.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw FormatError("\"" + std::string(key) + "\" is out of range");
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (!value->is_number()) wrongKind(key, "a number");
    const double real = value->get<double>();
    // Written as a negation so that NaN fails as well. The bounds lie inside the 64-bit range,
    // which keeps the cast defined; it cuts toward zero, so 2.9 gives 2 and -2.9 gives -2.
    if (!(real > -9.0e18 && real < 9.0e18)) throw FormatError("\"" + std::string(key) + "\" is out of range");
    return static_cast<std::int64_t>(real);
}

inline OrderedStringMap stringMap(const Json& object, const char* key)
{
    OrderedStringMap::Builder map;
    const Json* value = find(object, key);
    if (!value) return {};
    if (!value->is_object()) wrongKind(key, "an object");
    for (const auto& [name, entry] : value->get_ref<const Json::object_t&>()) {
        // A null entry is an error here, unlike a null for the whole map, which reads as empty.
        if (!entry.is_string()) throw FormatError("\"" + name + "\" in \"" + key + "\" must be a string");
        map.set(name, entry.get<std::string>());
    }
    return std::move(map).build();
}

inline Json toJson(const OrderedStringMap& map)
{
    Json object = Json::object();
    auto& entries = object.get_ref<Json::object_t&>();
    // Appends without looking for an existing key, so it relies on the map holding each name once;
    // the order is kept.
    for (const auto& [name, value] : map) entries.emplace_back(name, value);
    return object;
}

inline Json toJson(const std::optional<std::string>& value)
{
    // An absent value is written as null, which `find` reads back as absent.
    return value ? Json(*value) : Json(nullptr);
}

} // namespace velmora::fields
