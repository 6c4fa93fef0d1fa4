// Slugs, lenient JSON decoding, placeholder filling and the other small shared functions.
#include "core/utilities/velmora_utils.h"

#include "core/utilities/dynamic_variables.h"

#include "core/utilities/placeholders.h"

#include "core/errors.h"
#include "core/utilities/json_text.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace velmora {

// Holds a JSON tree behind a shared pointer to const and gathers the text helpers around it.
// Placeholder work rests on one lookup, variableText(): resolveVariables() fills what it finds,
// and the two functions that report undefined names ask the same question, so what is filled and
// what is reported follow one rule. Comparison and identifiers go through the compact JSON text,
// which makes them depend on how that text is written.
JsonValue::JsonValue()
    : m_value(std::make_shared<const Json>())
{
}

JsonValue::JsonValue(Json value)
    : m_value(std::make_shared<const Json>(std::move(value)))
{
}

JsonValue JsonValue::emptyObject()
{
    static const JsonValue empty(Json::object());
    return empty;
}

bool operator==(const JsonValue& a, const JsonValue& b)
{
    // One shared tree is equal to itself at once; the deep comparison runs only for two separate
    // trees.
    return a.m_value == b.m_value || *a.m_value == *b.m_value;
}

std::string lowerCase(std::string_view text)
{
    std::string lowered(text);
    bool ascii = true;
    for (char& c : lowered) {
        // The first byte outside ASCII ends the quick path. The half-lowered copy is then dropped
        // and Qt lowers the original text from the start.
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (ascii) return lowered;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// Only a-z and 0-9 survive, so the bytes of an accented letter count as separators: "Café au" is
// lowered to "café au" and gives "caf-au". The hyphen is written when the next kept character
// arrives, which is why a trailing run leaves none.
std::string slugify(std::string_view text)
{
    const std::string lowered = lowerCase(text);
    std::string slug;
    bool pendingHyphen = false;
    for (const char c : lowered) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (pendingHyphen && !slug.empty()) slug += '-';
            pendingHyphen = false;
            slug += c;
        } else {
            pendingHyphen = true; // a run of anything else becomes one hyphen, dropped at either end
        }
    }
    return slug.empty() ? "untitled" : slug;
}

std::optional<Json> tryDecodeJson(std::string_view text)
{
    // Only FormatError means "not JSON" here; another exception, such as a failed allocation,
    // passes on to the caller.
    try {
        Json value = parseJson(text);
        if (value.is_null()) return std::nullopt;
        return value;
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

std::string normalizeJson(std::string_view text)
{
    auto pretty = layoutJsonText(text);
    return pretty ? std::move(*pretty) : std::string(text);
}

bool jsonStringEquals(const Json& a, const Json& b)
{
    // Comparing text tells 1 from 1.0, which comparing the Json values would treat as equal.
    return compactJson(a) == compactJson(b);
}

std::optional<std::string> variableText(const Json& variables, std::string_view name)
{
    if (!variables.is_object()) return std::nullopt;
    const auto it = variables.find(std::string(name));
    if (it == variables.end()) return std::nullopt;
    switch (it->type()) {
    case Json::value_t::null:
        // A null counts as not defined, so resolveVariables() still tries a dynamic value of that
        // name.
        return std::nullopt;
    case Json::value_t::string:
        return it->get<std::string>();
    case Json::value_t::boolean:
        return it->get<bool>() ? "true" : "false";
    default:
        return compactJson(*it); // numbers as the JSON forms write them; lists and objects as compact JSON
    }
}

std::string trimmedText(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    // A character other than white space exists by now, so the last position is valid: "  ab " has
    // start 2 and last 3, and 3 - 2 + 1 keeps two characters.
    return std::string(text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1));
}

std::string resolveVariables(std::string_view text, const Json& variables)
{
    std::string out;
    out.reserve(text.size());
    // Everything before this offset is already in the output. An unknown placeholder does not move
    // it and so goes out later with the plain text around it. In "Hi {{name}}!" the span is 3 to
    // 11: "Hi " and the value are appended, then "!" from 11 on. Inserted values are not searched
    // for placeholders again.
    std::size_t copied = 0;
    for (const PlaceholderSpan& span : placeholdersIn(text)) {
        const std::string_view name = text.substr(span.nameBegin, span.nameEnd - span.nameBegin);
        // A variable of that name wins; a dynamic one is filled anew at each place it stands.
        std::optional<std::string> value = variableText(variables, name);
        if (!value) value = dynamicValue(name);
        if (value) {
            out.append(text.substr(copied, span.begin - copied));
            out += *value;
            copied = span.end;
        }
    }
    out.append(text.substr(copied));
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> undefinedPlaceholderSpans(std::string_view text, const Json& variables)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const PlaceholderSpan& span : placeholdersIn(text)) {
        const std::string_view name = text.substr(span.nameBegin, span.nameEnd - span.nameBegin);
        // Asks only whether the name is dynamic, so no value is generated just to be thrown away.
        if (!variableText(variables, name) && !isDynamicVariable(name)) spans.emplace_back(span.begin, span.end);
    }
    return spans;
}

void collectUndefinedVariables(std::string_view text, const Json& variables, std::vector<std::string>& names)
{
    for (const PlaceholderSpan& span : placeholdersIn(text)) {
        const std::string_view name = text.substr(span.nameBegin, span.nameEnd - span.nameBegin);
        if (variableText(variables, name) || isDynamicVariable(name)) continue;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
    }
}

OrderedStringMap resolveStringMap(const OrderedStringMap& map, const Json& variables)
{
    OrderedStringMap::Builder resolved;
    for (const auto& [key, value] : map)
        resolved.set(resolveVariables(key, variables), resolveVariables(value, variables));
    return std::move(resolved).build();
}

std::int64_t estimateSizeBytes(std::string_view text)
{
    return static_cast<std::int64_t>(text.size());
}

std::string stableIdentifier(const Json& object)
{
    // 64-bit FNV-1a: fixed constants, so the identifier is the same on every platform and in every release.
    std::uint64_t hash = 14695981039346656037ull;
    // The hash covers the compact text, so a new member order or a change in how compactJson()
    // writes a value gives another identifier.
    for (const char c : compactJson(object)) {
        // Without the cast a byte of 0x80 or more could be sign-extended and change the upper bits
        // of the hash. The multiplication wraps modulo 2^64, as unsigned arithmetic does.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return std::to_string(hash);
}

std::string projectNameOf(const std::string& path)
{
    std::string_view rest = path;
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    const std::size_t slash = rest.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    // A path of slashes alone, such as "/", has no component left and is returned as it is.
    return name.empty() ? path : std::string(name);
}

std::string localTimestamp()
{
    using namespace std::chrono;
    // Seconds and fraction come from this one reading; two readings could fall on either side of a
    // second.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1'000'000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[48];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    std::string text(buffer, length);
    char fraction[16];
    // Whole milliseconds get three digits and the rest six, zeros in front kept: 5000 gives ".005"
    // and 123456 gives ".123456".
    if (micros % 1000 == 0)
        std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(micros / 1000));
    else
        std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
    return text + fraction;
}

} // namespace velmora
