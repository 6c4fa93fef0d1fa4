// The stored form of captures and assertions. An operator or a target this version does not know is kept as it
// is: a newer one may have written it, and the check itself says what it cannot read.
#include "core/models/response_checks.h"

#include "core/models/json_fields.h"

#include <nlohmann/json.hpp>

namespace velmora {

// Turns captures, assertions and judged outcomes into JSON and back. writeChecks stores both lists
// of rows inside the object of their owner, and capturesIn and assertionsIn read them from there
// through the shared rowsIn. Flags at their default are not written, so each fromJson has to
// assume the same default that toJson leaves out.
Json ResponseCapture::toJson() const
{
    Json json{{"name", name}, {"source", source}};
    if (toEnvironment) json["toEnvironment"] = true;
    if (!enabled) json["enabled"] = false;
    return json;
}

ResponseCapture ResponseCapture::fromJson(const Json& object)
{
    fields::requireObject(object, "A capture");
    return ResponseCapture{.name = fields::string(object, "name"),
                           .source = fields::string(object, "source"),
                           .toEnvironment = fields::boolean(object, "toEnvironment", false),
                           .enabled = fields::boolean(object, "enabled", true)};
}

std::string ResponseAssertion::name() const
{
    // An empty operand adds no trailing space: target "res.body" with op "isJson" gives "res.body
    // isJson", while "res.status", "eq" and "200" give "res.status eq 200".
    return value.empty() ? target + " " + op : target + " " + op + " " + value;
}

Json ResponseAssertion::toJson() const
{
    // The operand is written even when empty; only "enabled" is left out at its default.
    Json json{{"target", target}, {"operator", op}, {"value", value}};
    if (!enabled) json["enabled"] = false;
    return json;
}

ResponseAssertion ResponseAssertion::fromJson(const Json& object)
{
    fields::requireObject(object, "An assertion");
    return ResponseAssertion{.target = fields::string(object, "target"),
                             .op = fields::string(object, "operator"),
                             .value = fields::string(object, "value"),
                             .enabled = fields::boolean(object, "enabled", true)};
}

JsonValue AssertionOutcome::toJson() const
{
    // An actual value that was not found has no "actual" at all: undefined, apart from a null that was there.
    Json json{{"name", name}, {"passed", passed}};
    if (actual.found) json["actual"] = actual.value.get();
    // No error is stored as null, which fromJson skips because it takes only strings, so the text
    // comes back empty.
    json["error"] = error.empty() ? Json() : Json(error);
    return JsonValue(std::move(json));
}

// The inverse of toJson, except that `expected` is not stored and comes back empty. Anything but
// an object yields a default outcome: unnamed, not passed, nothing found.
AssertionOutcome AssertionOutcome::fromJson(const JsonValue& stored)
{
    const Json& object = stored.get();
    AssertionOutcome outcome;
    if (!object.is_object()) return outcome;
    outcome.name = object.value("name", std::string());
    outcome.passed = object.value("passed", false);
    // The key's presence alone sets `found`, so a stored null reads as a value that was found and
    // is null.
    if (const auto actual = object.find("actual"); actual != object.end()) outcome.actual = {true, JsonValue(*actual)};
    if (const auto error = object.find("error"); error != object.end() && error->is_string())
        outcome.error = error->get<std::string>();
    return outcome;
}

// An empty list adds no key, and a key already in the object is not removed.
void writeChecks(Json& object, const std::vector<ResponseCapture>& captures,
                 const std::vector<ResponseAssertion>& assertions)
{
    if (!captures.empty()) {
        Json list = Json::array();
        for (const ResponseCapture& capture : captures) list.push_back(capture.toJson());
        object["captures"] = std::move(list);
    }
    if (!assertions.empty()) {
        Json list = Json::array();
        for (const ResponseAssertion& assertion : assertions) list.push_back(assertion.toJson());
        object["assertions"] = std::move(list);
    }
}

namespace {

// Row is any type with a static fromJson taking a Json. A missing key gives no rows, and the order
// of the list is kept.
template <typename Row> std::vector<Row> rowsIn(const Json& object, const char* key)
{
    std::vector<Row> rows;
    const Json* list = fields::find(object, key);
    if (!list) return rows;
    if (!list->is_array()) fields::wrongKind(key, "a list");
    for (const Json& row : *list) rows.push_back(Row::fromJson(row));
    return rows;
}

} // namespace

std::vector<ResponseCapture> capturesIn(const Json& object)
{
    return rowsIn<ResponseCapture>(object, "captures");
}

std::vector<ResponseAssertion> assertionsIn(const Json& object)
{
    return rowsIn<ResponseAssertion>(object, "assertions");
}

} // namespace velmora
