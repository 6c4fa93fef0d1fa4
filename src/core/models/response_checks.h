// What a request takes from its response and checks of it: captures ("token ← res.body.token") and assertions
// ("res.status eq 200"), set on the request and passed down from its collection and folders.
#pragma once

#include "core/utilities/json.h"

#include <string>
#include <vector>

namespace velmora {

struct ResponseCapture
{
    std::string name;           // the variable it sets
    std::string source;         // where the value is read: "res.body.token", "res.headers.location", …
    bool toEnvironment = false; // the environment's current value, rather than a value of the run or session
    bool enabled = true;

    [[nodiscard]] Json toJson() const;
    static ResponseCapture fromJson(const Json& object);

    friend bool operator==(const ResponseCapture&, const ResponseCapture&) = default;
};

struct ResponseAssertion
{
    std::string target; // what is checked, read as a capture's source is
    std::string op;     // "eq", "contains", "isJson", …
    std::string value;  // the operand as typed; {{name}} placeholders are filled when it is checked
    bool enabled = true;

    /// "res.status eq 200": how the assertion is named in results and reports.
    [[nodiscard]] std::string name() const;
    [[nodiscard]] Json toJson() const;
    static ResponseAssertion fromJson(const Json& object);

    friend bool operator==(const ResponseAssertion&, const ResponseAssertion&) = default;
};

/// What a target read in a response.
struct TargetValue
{
    bool found = false;
    JsonValue value; // null when not found
    friend bool operator==(const TargetValue&, const TargetValue&) = default;
};
/// An assertion judged.
struct AssertionOutcome
{
    std::string name; // "res.status eq 200"
    bool passed = false;
    TargetValue actual;
    std::string error;    // why it failed: "expected 404 to equal 200"; empty when it passed
    std::string expected; // what was expected, without what was found ("to equal 200"); empty for a problem

    /// {"name", "passed", "actual", "error"}: what reports keep.
    [[nodiscard]] JsonValue toJson() const;
    static AssertionOutcome fromJson(const JsonValue& object);
    friend bool operator==(const AssertionOutcome&, const AssertionOutcome&) = default;
};
/// Both lists as stored under "captures" and "assertions", each only when it has rows.
void writeChecks(Json& object, const std::vector<ResponseCapture>& captures,
                 const std::vector<ResponseAssertion>& assertions);
std::vector<ResponseCapture> capturesIn(const Json& object);
std::vector<ResponseAssertion> assertionsIn(const Json& object);

} // namespace velmora
