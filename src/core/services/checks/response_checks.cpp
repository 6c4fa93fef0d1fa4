// Targets are read from the result the exchange produced, through the body's index when it has one: a path picks
// its values without a tree of the body; only "res.body" itself, whole, is parsed as it is. Operators follow the
// usual assertion vocabulary of API clients.
#include "core/services/checks/response_checks.h"

#include "core/utilities/json_index.h"
#include "core/utilities/json_path.h"
#include "core/utilities/velmora_utils.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace velmora::checks {
namespace {

// Judges a response by the captures and assertions of its request. checkResponse runs the captures
// first and lays their values over the variables, so that an assertion's operand can use what was
// just captured. A row is first tested for being well formed; then readTarget turns its target
// into a value, or into undefined when the response has none. For an assertion, check fills in the
// operand's variables and hands both to the judge that a single table holds under the operator's
// name. Problems come back as text in the outcomes.
constexpr std::string_view kTargets = "res.status, res.responseTime, res.body, res.body.<path>, res.headers.<name> or "
                                      "res.cookies.<name>";
constexpr std::size_t kShownValueChars = 200;

enum class TargetKind
{
    Status,
    ResponseTime,
    Body,
    BodyPath,
    Header,
    Cookie
};

struct ParsedTarget
{
    TargetKind kind = TargetKind::Status;
    std::string argument; // the path ("$.data[0].id"), or the header's or cookie's name
};

// Tells the forms of a target apart by fixed, case-sensitive prefixes. A bare prefix such as
// "res.headers." is no target, and whether a body path is well formed is left to pathError.
std::optional<ParsedTarget> parseTarget(std::string_view target)
{
    if (target == "res.status") return ParsedTarget{TargetKind::Status, {}};
    if (target == "res.responseTime") return ParsedTarget{TargetKind::ResponseTime, {}};
    if (target == "res.body") return ParsedTarget{TargetKind::Body, {}};
    const auto named = [&](std::string_view prefix, TargetKind kind) -> std::optional<ParsedTarget> {
        if (!target.starts_with(prefix) || target.size() == prefix.size()) return std::nullopt;
        return ParsedTarget{kind, std::string(target.substr(prefix.size()))};
    };
    if (auto header = named("res.headers.", TargetKind::Header)) return header;
    if (auto cookie = named("res.cookies.", TargetKind::Cookie)) return cookie;
    // The rest is rebuilt as a path from the root: "res.body.data[0].id" gives "$.data[0].id" and
    // "res.body[0]" gives "$[0]".
    if (target.starts_with("res.body.") || target.starts_with("res.body[")) {
        std::string_view rest = target.substr(std::string_view("res.body").size());
        // "res.body.$.a" and "res.body.a" name the same place.
        if (rest.starts_with(".$")) rest.remove_prefix(1);
        return ParsedTarget{TargetKind::BodyPath, rest.starts_with('$') ? std::string(rest) : "$" + std::string(rest)};
    }
    return std::nullopt;
}

// The path's own fault, found without a body: an empty object is read by it.
std::string pathError(const std::string& path)
{
    // Built once and kept for later calls. A valid path finds nothing in {}, which is no fault, so
    // only the error is looked at and not the matches.
    static const std::optional<JsonIndex> empty = JsonIndex::build(SharedText(std::string_view("{}")));
    return selectJsonPath(*empty, path).error;
}

// A scalar comes straight from the index; only a list or object is parsed, from its own slice of
// the text. A slice that does not parse becomes null instead of throwing.
Json valueAt(const JsonIndex& index, std::uint32_t node)
{
    if (!index.isContainer(node)) return index.scalar(node);
    Json value = Json::parse(index.valueText(node), nullptr, false);
    return value.is_discarded() ? Json() : value;
}

// Returns the first cookie of exactly this name; a later one of the same name is not seen.
// Attributes are cut off and only the first equals sign splits, so "sid=a=b; Path=/" gives "a=b"
// for sid.
std::optional<std::string> cookieValue(const ResponseHeaders& headers, const std::string& name)
{
    const std::vector<std::string>* cookies = headers.find("set-cookie");
    if (!cookies) return std::nullopt;
    for (const std::string& cookie : *cookies) {
        const std::string_view pair = std::string_view(cookie).substr(0, cookie.find(';'));
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        if (trimmedText(pair.substr(0, equals)) == name) return trimmedText(pair.substr(equals + 1));
    }
    return std::nullopt;
}

// ---- operands and comparisons ------------------------------------------------------------------------------

// An operand as typed: a JSON literal (200, true, null, "quoted", [1, 2]) is that value, anything else the text.
Json operandOf(std::string_view typed)
{
    // Trimmed first, so only a quoted operand keeps outer spaces. Quotes also ask for a text that
    // looks like a literal: "200" in quotes stays a text. 007 is not valid JSON and becomes the
    // text 007.
    const std::string text = trimmedText(typed);
    if (text.empty()) return Json("");
    Json parsed = Json::parse(text, nullptr, false);
    return parsed.is_discarded() ? Json(text) : parsed;
}

// "1, 2, 3" or [1, 2, 3].
std::vector<Json> listOf(std::string_view typed)
{
    const Json whole = operandOf(typed);
    if (whole.is_array()) return {whole.begin(), whole.end()};
    // A comma inside a quoted text is the text's: "Paris, TX", "Austin" are two items.
    std::vector<Json> items;
    std::size_t start = 0;
    bool quoted = false;
    // Goes one step past the end, so the last item is added without a comma behind it. The operand
    // 1, 2 is cut at index 1 and at index 4, its length, and operandOf trims the space. An empty
    // operand gives one empty text, not an empty list.
    for (std::size_t at = 0; at <= typed.size(); ++at) {
        if (at < typed.size() && typed[at] == '"' && (at == 0 || typed[at - 1] != '\\')) quoted = !quoted;
        if (at == typed.size() || (typed[at] == ',' && !quoted)) {
            items.push_back(operandOf(typed.substr(start, at - start)));
            start = at + 1;
        }
    }
    return items;
}

std::string textOf(const Json& value)
{
    return value.is_string() ? value.get<std::string>() : compactJson(value);
}

// Takes numbers and texts that read wholly as one, so header values, which are texts, can be
// compared too: " 12 " gives 12, "12px" gives none. Booleans, null, lists and objects give none.
std::optional<double> numberOf(const Json& value)
{
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string text = trimmedText(value.get<std::string>());
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so the end pointer has to reach the end
    // of the text. The finite test refuses "inf", "nan" and an overflow such as "1e999".
    if (end != text.c_str() + text.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

// Equal as a person reading the two means it: numbers by value, and a text beside a number or a boolean by what
// it says, so "200" equals 200.
bool same(const Json& actual, const Json& expected)
{
    if (actual.is_number() && expected.is_number()) return actual.get<double>() == expected.get<double>();
    // Here one side is a text and the other a number or boolean, and their spelling decides: the
    // text "200.0" does not equal 200. Null is kept out, so it does not equal the text "null".
    if (actual.is_string() != expected.is_string() && !actual.is_structured() && !expected.is_structured() &&
        !actual.is_null() && !expected.is_null())
        return textOf(actual) == textOf(expected);
    return actual == expected;
}

// Undefined, null, false, 0 and the empty text are falsy; a list or object is truthy even when
// empty.
bool truthy(const TargetValue& actual)
{
    const Json& value = actual.value.get();
    if (!actual.found || value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) return !value.get<std::string>().empty();
    return true;
}

// Counts the UTF-8 bytes that do not continue a character, that is, whose top two bits are not 10.
// "é" is the bytes C3 A9: C3 counts and A9 does not, so the length is 1 where size() gives 2.
std::size_t codePoints(const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::optional<QRegularExpression> patternOf(std::string_view typed, std::string* problem)
{
    std::string text = trimmedText(typed);
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    // "/^a+$/i" as well as "^a+$".
    if (const std::size_t close = text.rfind('/'); text.size() > 1 && text.front() == '/' && close > 0) {
        const std::string flags = text.substr(close + 1);
        // What follows the last slash must be flags only, or nothing. "/api/" becomes "api", while
        // "/api/v1" stays whole because v and 1 are no flags. A g is accepted without setting an
        // option, since one match decides.
        if (std::ranges::all_of(flags, [](char c) { return c == 'i' || c == 'm' || c == 's' || c == 'g'; })) {
            if (flags.find('i') != std::string::npos) options |= QRegularExpression::CaseInsensitiveOption;
            if (flags.find('m') != std::string::npos) options |= QRegularExpression::MultilineOption;
            if (flags.find('s') != std::string::npos) options |= QRegularExpression::DotMatchesEverythingOption;
            text = text.substr(1, close - 1);
        }
    }
    QRegularExpression pattern(QString::fromStdString(text), options);
    if (!pattern.isValid()) {
        if (problem) *problem = "the pattern " + text + " is not valid: " + pattern.errorString().toStdString();
        return std::nullopt;
    }
    return pattern;
}

// A judge sets either the phrase with passed, or the problem alone. negated and check look at the
// problem first, so a judge that cannot read its operand has to set it.
struct Verdict
{
    bool passed = false;
    std::string phrase;  // "to equal 200": what was expected, after "expected <actual> "
    std::string problem; // the check could not be made: its operand, or the value's kind
};

using Judge = std::function<Verdict(const TargetValue&, std::string_view)>;

// The operand is read before the actual value, so a bad operand is reported even for an undefined
// target. A value that is missing or no number fails the comparison without a problem.
Verdict compareNumbers(const TargetValue& actual, std::string_view operand, const char* phrase,
                       const std::function<bool(double, double)>& holds)
{
    const Json expected = operandOf(operand);
    const std::optional<double> right = numberOf(expected);
    if (!right) return {.problem = "the operand " + textOf(expected) + " is not a number"};
    const std::optional<double> left = actual.found ? numberOf(actual.value.get()) : std::nullopt;
    return {.passed = left && holds(*left, *right), .phrase = std::string(phrase) + " " + textOf(expected)};
}

// The kind is asked of the value even when the target is undefined, so found has to count as well;
// without it isNull would depend on what an unset value holds.
Verdict kindIs(const TargetValue& actual, const char* phrase, bool holds)
{
    return {.passed = actual.found && holds, .phrase = phrase};
}

Verdict equals(const TargetValue& actual, std::string_view operand)
{
    const Json expected = operandOf(operand);
    return {.passed = actual.found && same(actual.value.get(), expected), .phrase = "to equal " + textOf(expected)};
}

Verdict oneOf(const TargetValue& actual, std::string_view operand)
{
    const std::vector<Json> items = listOf(operand);
    Json shown = Json::array();
    for (const Json& item : items) shown.push_back(item);
    const bool found =
        actual.found && std::ranges::any_of(items, [&](const Json& item) { return same(actual.value.get(), item); });
    return {.passed = found, .phrase = "to be one of " + compactJson(shown)};
}

// A text holds a part, a list an item, an object a member's name.
Verdict holds(const TargetValue& actual, std::string_view operand)
{
    // The kind of the actual value decides what containing means. The number 1200 contains 20, as
    // both are searched as text; the list [1200] does not, as its items are compared whole. Null
    // and undefined contain nothing, not even an empty text.
    const Json expected = operandOf(operand);
    const Json& value = actual.value.get();
    bool found = false;
    if (actual.found && value.is_array())
        found = std::ranges::any_of(value, [&](const Json& item) { return same(item, expected); });
    else if (actual.found && value.is_object())
        found = value.contains(textOf(expected));
    else if (actual.found && !value.is_null())
        found = textOf(value).find(textOf(expected)) != std::string::npos;
    return {.passed = found, .phrase = "to contain " + textOf(expected)};
}

Verdict matches(const TargetValue& actual, std::string_view operand)
{
    std::string problem;
    const std::optional<QRegularExpression> pattern = patternOf(operand, &problem);
    if (!pattern) return {.problem = problem};
    // hasMatch accepts a match anywhere in the text, so a pattern for the whole value needs ^ and
    // $. A number, list or object is matched by its compact JSON.
    const bool found = actual.found && !actual.value->is_null() &&
                       pattern->match(QString::fromStdString(textOf(actual.value.get()))).hasMatch();
    return {.passed = found, .phrase = "to match " + trimmedText(operand)};
}

// Makes the judge for either end of a text. Testing for presence matters with an empty operand:
// any text starts with nothing, but an undefined or null value must still fail.
Judge affix(bool start)
{
    return [start](const TargetValue& actual, std::string_view operand) {
        const std::string expected = textOf(operandOf(operand));
        const bool present = actual.found && !actual.value->is_null();
        const std::string text = present ? textOf(actual.value.get()) : "";
        return Verdict{.passed = present && (start ? text.starts_with(expected) : text.ends_with(expected)),
                       .phrase = (start ? "to start with " : "to end with ") + expected};
    };
}

// Of a text in characters, of a list in items.
Verdict hasLength(const TargetValue& actual, std::string_view operand)
{
    const Json expected = operandOf(operand);
    const std::optional<double> wanted = numberOf(expected);
    if (!wanted || *wanted < 0 || std::floor(*wanted) != *wanted)
        return {.problem = "the operand " + textOf(expected) + " is not a length"};
    const Json& value = actual.value.get();
    // Stays unset for numbers, booleans, null and objects, which then fail against any wanted
    // length, zero included.
    std::optional<std::size_t> length;
    if (actual.found && value.is_string()) length = codePoints(value.get<std::string>());
    if (actual.found && value.is_array()) length = value.size();
    return {.passed = length && static_cast<double>(*length) == *wanted,
            .phrase = "to have length " + textOf(expected)};
}

Verdict between(const TargetValue& actual, std::string_view operand)
{
    const std::vector<Json> bounds = listOf(operand);
    // Without exactly two items both bounds stay unset, which gives the same message as a bound
    // that is no number. Both ends belong to the range: 1, 5 accepts 1 and 5.
    const std::optional<double> low = bounds.size() == 2 ? numberOf(bounds[0]) : std::nullopt;
    const std::optional<double> high = bounds.size() == 2 ? numberOf(bounds[1]) : std::nullopt;
    if (!low || !high) return {.problem = "between takes two numbers, as \"1, 5\": not " + trimmedText(operand)};
    const std::optional<double> value = actual.found ? numberOf(actual.value.get()) : std::nullopt;
    return {.passed = value && *value >= *low && *value <= *high,
            .phrase = "to be between " + textOf(bounds[0]) + " and " + textOf(bounds[1])};
}

// Whether a text, list or object is empty; none for anything else, which is neither.
std::optional<bool> emptiness(const TargetValue& actual)
{
    // Where this gives none, as for the number 5, isEmpty and isNotEmpty both fail, because their
    // table entries fall back to opposite values. That is why isNotEmpty is not simply the negated
    // isEmpty.
    const Json& value = actual.value.get();
    if (!actual.found || !(value.is_string() || value.is_array() || value.is_object())) return std::nullopt;
    return value.is_string() ? value.get<std::string>().empty() : value.empty();
}

// An undefined target fails the inner judge, so with a readable operand neq, notIn, notContains
// and notMatches pass for it.
Judge negated(Judge judge)
{
    return [judge = std::move(judge)](const TargetValue& actual, std::string_view operand) {
        Verdict verdict = judge(actual, operand);
        if (!verdict.problem.empty()) return verdict; // an operand that cannot be read holds either way
        verdict.passed = !verdict.passed;
        verdict.phrase = "not " + verdict.phrase;
        return verdict;
    };
}

// The judge keeps the phrase as a pointer, so the text must outlive it; the table passes string
// literals.
Judge numbers(const char* phrase, std::function<bool(double, double)> holds)
{
    return [phrase, holds = std::move(holds)](const TargetValue& actual, std::string_view operand) {
        return compareNumbers(actual, operand, phrase, holds);
    };
}

Judge kind(const char* phrase, bool (Json::*is)() const noexcept)
{
    return [phrase, is](const TargetValue& actual, std::string_view) {
        return kindIs(actual, phrase, (actual.value.get().*is)());
    };
}

// Unlike kind, this does not fail an undefined target by itself but leaves it to the function
// given, which isUndefined and isFalsy need.
Judge always(const char* phrase, std::function<bool(const TargetValue&)> holds)
{
    return [phrase, holds = std::move(holds)](const TargetValue& actual, std::string_view) {
        return Verdict{.passed = holds(actual), .phrase = phrase};
    };
}

// judgeNamed searches this table and assertionOperators lists its names in the same order. It is
// built on the first call and not changed after, so pointers to its judges stay valid.
const std::vector<std::pair<std::string_view, Judge>>& judges()
{
    static const std::vector<std::pair<std::string_view, Judge>> table{
        {"eq", equals},
        {"neq", negated(equals)},
        {"gt", numbers("to be greater than", std::greater<>())},
        {"gte", numbers("to be at least", std::greater_equal<>())},
        {"lt", numbers("to be below", std::less<>())},
        {"lte", numbers("to be at most", std::less_equal<>())},
        {"in", oneOf},
        {"notIn", negated(oneOf)},
        {"contains", holds},
        {"notContains", negated(holds)},
        {"length", hasLength},
        {"matches", matches},
        {"notMatches", negated(matches)},
        {"startsWith", affix(true)},
        {"endsWith", affix(false)},
        {"between", between},
        {"isEmpty", always("to be empty", [](const TargetValue& a) { return emptiness(a).value_or(false); })},
        {"isNotEmpty", always("not to be empty", [](const TargetValue& a) { return !emptiness(a).value_or(true); })},
        {"isNull", kind("to be null", &Json::is_null)},
        {"isUndefined", always("to be undefined", [](const TargetValue& a) { return !a.found; })},
        {"isDefined", always("to be defined", [](const TargetValue& a) { return a.found; })},
        {"isTruthy", always("to be truthy", truthy)},
        {"isFalsy", always("to be falsy", [](const TargetValue& a) { return !truthy(a); })},
        {"isJson", kind("to be a JSON object or list", &Json::is_structured)},
        {"isNumber", kind("to be a number", &Json::is_number)},
        {"isString", kind("to be a text", &Json::is_string)},
        {"isBoolean", kind("to be true or false", &Json::is_boolean)},
        {"isArray", kind("to be a list", &Json::is_array)},
    };
    return table;
}

const Judge* judgeNamed(std::string_view op)
{
    for (const auto& [name, judge] : judges())
        if (name == op) return &judge;
    return nullptr;
}

std::string shown(const TargetValue& value)
{
    if (!value.found) return "undefined";
    std::string text = compactJson(value.value.get());
    if (text.size() > kShownValueChars) text = text.substr(0, kShownValueChars) + "…";
    return text;
}

} // namespace

const std::vector<std::string_view>& assertionOperators()
{
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const auto& [name, judge] : judges()) out.push_back(name);
        return out;
    }();
    return names;
}

// Goes by the name alone: in the table, the operators that ignore their operand are those starting
// with "is". An operator added later has to keep to this.
bool takesNoOperand(std::string_view op)
{
    return op.starts_with("is");
}

std::optional<std::string> targetProblem(std::string_view target)
{
    const std::optional<ParsedTarget> parsed = parseTarget(target);
    if (!parsed) return "\"" + std::string(target) + "\" is nothing a response has: use " + std::string(kTargets);
    if (parsed->kind == TargetKind::BodyPath)
        if (const std::string error = pathError(parsed->argument); !error.empty())
            return std::string(target) + ": " + error;
    return std::nullopt;
}

// Finds what is wrong with the row itself, before any response is read: the target, the operator,
// then a pattern. Other operands are left to their judge, which sees them with the variables
// filled in.
std::optional<std::string> assertionProblem(const ResponseAssertion& assertion)
{
    if (auto problem = targetProblem(assertion.target)) return problem;
    if (!judgeNamed(assertion.op)) {
        std::string known;
        for (const std::string_view name : assertionOperators())
            known += (known.empty() ? "" : " ") + std::string(name);
        return "\"" + assertion.op + "\" is not an operator: use one of " + known;
    }
    // A pattern with "{{" in it may not compile until its variables are filled in. check passes
    // the resolved text on, and matches reports a fault then.
    if ((assertion.op == "matches" || assertion.op == "notMatches") &&
        assertion.value.find("{{") == std::string::npos) {
        std::string problem;
        if (!patternOf(assertion.value, &problem)) return problem;
    }
    return std::nullopt;
}

std::optional<std::string> captureProblem(const ResponseCapture& capture)
{
    if (trimmedText(capture.name).empty()) return "a capture needs the name of the variable it sets";
    return targetProblem(capture.source);
}

// Gives undefined for a target that does not parse, for whatever the response lacks, and for every
// target when there is no status code. The result does not tell these apart, so check and capture
// test the form of the row beforehand.
TargetValue readTarget(const RequestExecutionResult& result, std::string_view target)
{
    const std::optional<ParsedTarget> parsed = parseTarget(target);
    if (!parsed || !result.statusCode) return {};
    switch (parsed->kind) {
    case TargetKind::Status:
        return {true, JsonValue(Json(*result.statusCode))};
    case TargetKind::ResponseTime:
        return {true, JsonValue(Json(result.durationMs))};
    case TargetKind::Header: {
        // The name is looked up in lower case, so its spelling in the target does not matter. A
        // header sent twice, with a and b, reads as "a, b".
        const std::vector<std::string>* values = result.headers.find(lowerCase(parsed->argument));
        if (!values) return {};
        std::string joined;
        for (const std::string& value : *values) joined += (joined.empty() ? "" : ", ") + value;
        return {true, JsonValue(Json(std::move(joined)))};
    }
    case TargetKind::Cookie: {
        const std::optional<std::string> value = cookieValue(result.headers, parsed->argument);
        return value ? TargetValue{true, JsonValue(Json(*value))} : TargetValue{};
    }
    case TargetKind::Body:
    case TargetKind::BodyPath:
        break;
    }
    if (result.bodyDropped) return {};
    // Declared outside the if because index may point into it until the end of the method. It is
    // built only when the result brings no index; a body that cannot be indexed leaves index null.
    std::optional<JsonIndex> built;
    const JsonIndex* index = result.bodyIndex.get();
    if (!index && (built = JsonIndex::build(result.body))) index = &*built;
    // Without an index the whole body is given as text, so contains and matches still work on it,
    // while a path into it is undefined.
    if (parsed->kind == TargetKind::Body)
        return {true, JsonValue(index ? valueAt(*index, JsonIndex::kRoot) : Json(std::string(result.body.view())))};
    if (!index) return {};
    const JsonPathMatch match = selectJsonPath(*index, parsed->argument);
    if (!match.error.empty() || match.nodes.empty()) return {};
    // A definite path gives the value itself. Any other path gives a list even for a single match,
    // so a wildcard that finds one 7 gives [7]. No match at all is undefined, not an empty list.
    if (match.definite) return {true, JsonValue(valueAt(*index, match.nodes.front()))};
    Json values = Json::array();
    for (const std::uint32_t node : match.nodes) values.push_back(valueAt(*index, node));
    return {true, JsonValue(std::move(values))};
}

AssertionOutcome check(const ResponseAssertion& assertion, const RequestExecutionResult& result,
                       const JsonValue& variables)
{
    AssertionOutcome outcome{.name = assertion.name()};
    // Has to come first: it makes certain that judgeNamed below finds a judge, as the pointer is
    // used without a test.
    if (const std::optional<std::string> problem = assertionProblem(assertion)) {
        outcome.error = *problem;
        return outcome;
    }
    outcome.actual = readTarget(result, assertion.target);
    // Only the operand has its variables filled in; the target is used as typed. The judge parses
    // the filled-in text, so a variable holding 7 compares as a number.
    const std::string operand = resolveVariables(assertion.value, variables.get());
    const Verdict verdict = (*judgeNamed(assertion.op))(outcome.actual, operand);
    outcome.passed = verdict.passed;
    // A problem is reported as it stands and leaves expected empty. A failed comparison becomes a
    // sentence such as "expected 404 to equal 200".
    outcome.expected = verdict.problem.empty() ? verdict.phrase : std::string();
    if (!verdict.problem.empty())
        outcome.error = verdict.problem;
    else if (!verdict.passed)
        outcome.error = "expected " + shown(outcome.actual) + " " + verdict.phrase;
    return outcome;
}

CaptureOutcome capture(const ResponseCapture& capture, const RequestExecutionResult& result)
{
    CaptureOutcome outcome{.name = trimmedText(capture.name), .toEnvironment = capture.toEnvironment};
    if (const std::optional<std::string> problem = captureProblem(capture)) {
        outcome.problem = outcome.name.empty() ? *problem : outcome.name + ": " + *problem;
        return outcome;
    }
    const TargetValue value = readTarget(result, capture.source);
    // A null that the target found is captured like any other value; only undefined is a problem.
    if (value.found)
        outcome.value = value.value;
    else
        outcome.problem = outcome.name + ": " + capture.source + " found nothing";
    return outcome;
}

// A capture that found nothing fails the response just as a failed assertion does. With no rows at
// all the result is true.
bool CheckOutcomes::passed() const
{
    return std::ranges::all_of(captures, [](const CaptureOutcome& c) { return c.problem.empty(); }) &&
           std::ranges::all_of(assertions, &AssertionOutcome::passed);
}

// Captures without a value are left out, so they do not hide a variable of the same name. Of two
// captures with one name the later wins.
JsonValue CheckOutcomes::capturedValues() const
{
    Json values = Json::object();
    for (const CaptureOutcome& captured : captures)
        if (captured.value) values[captured.name] = captured.value->get();
    return JsonValue(std::move(values));
}

// Rows that are switched off leave no outcome. A capture with only its name or only its source
// filled in is not skipped but reported as a problem.
CheckOutcomes checkResponse(const VelmoraRequest& request, const RequestExecutionResult& result,
                            const JsonValue& variables)
{
    CheckOutcomes outcomes;
    // A row not filled in yet is no check.
    for (const ResponseCapture& row : request.captures)
        if (row.enabled && !(row.name.empty() && row.source.empty())) outcomes.captures.push_back(capture(row, result));
    if (request.assertions.empty()) return outcomes;
    Json seen = variables->is_object() ? variables.get() : Json::object();
    // Kept in a named value because items() refers to the JSON inside it while the loop runs. A
    // captured "token" replaces a variable "token" for these assertions only, as seen is a copy.
    const JsonValue captured = outcomes.capturedValues();
    for (const auto& [name, value] : captured->items()) seen[name] = value;
    const JsonValue visible(std::move(seen));
    for (const ResponseAssertion& row : request.assertions)
        if (row.enabled && !(row.target.empty() && row.op.empty()))
            outcomes.assertions.push_back(check(row, result, visible));
    return outcomes;
}

} // namespace velmora::checks
