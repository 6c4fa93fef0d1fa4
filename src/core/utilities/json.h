// The JSON value type of the whole program, and an immutable shared holder for JSON values that records keep,
// so that copying a record never copies a large tree.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace velmora {

/// Objects keep their keys in file order.
using Json = nlohmann::ordered_json;

/// Nesting deeper than this is refused wherever JSON or YAML text is turned into a tree.
constexpr int kMaxJsonDepth = 256;

/// An immutable JSON value held by reference count; compares by value.
class JsonValue
{
public:
    JsonValue();
    explicit JsonValue(Json value);
    static JsonValue emptyObject();

    [[nodiscard]] const Json& get() const { return *m_value; }
    const Json& operator*() const { return *m_value; }
    const Json* operator->() const { return m_value.get(); }

    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    std::shared_ptr<const Json> m_value;
};

} // namespace velmora
