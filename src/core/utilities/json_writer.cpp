// The program's two JSON text forms. Written by hand rather than with the library's dump(), which puts whole
// reals of 1e15 and above in exponent form and throws on invalid UTF-8.
#include "core/utilities/json_text.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velmora {
namespace {

// Turns a Json tree into pretty or compact text by one recursive walk that appends to a single
// string. The walk in Writer hands strings to appendJsonString and reals to writeReal, which picks
// plain or exponent notation from where the decimal point falls. Bytes outside ASCII pass through
// appendCharacter, shared with toValidUtf8, so malformed input becomes U+FFFD rather than an
// error.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Copies the character at `i` when it is well-formed UTF-8, else writes U+FFFD for its first byte; returns the next
// index.
std::size_t appendCharacter(std::string& out, std::string_view bytes, std::size_t i)
{
    const std::size_t length = utf8::sequenceLength(bytes.substr(i));
    if (length == 0) {
        out += kReplacementCharacter;
        // Only one byte is skipped, so a good character right after a bad byte is kept: FF 41
        // gives U+FFFD and then A.
        return i + 1;
    }
    out.append(bytes.substr(i, length));
    return i + length;
}

bool isPlainStringByte(unsigned char c)
{
    // 0x7F counts as plain, since JSON requires escapes only below 0x20 and for the quote and the
    // backslash.
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

template <typename Integer> void appendInteger(std::string& out, Integer value)
{
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
    // cannot run out of room and its error code is not checked.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

class Writer
{
public:
    Writer(std::string& out, bool pretty)
        : m_out(out)
        , m_pretty(pretty)
    {
    }

    // Recurses once per nesting level with no limit of its own, so the depth of the caller's tree
    // decides how much stack is used.
    void write(const Json& value, int level)
    {
        switch (value.type()) {
        case Json::value_t::object:
            writeObject(value, level);
            break;
        case Json::value_t::array:
            writeArray(value, level);
            break;
        case Json::value_t::string:
            appendJsonString(m_out, value.get_ref<const std::string&>());
            break;
        case Json::value_t::boolean:
            m_out += value.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
            appendInteger(m_out, value.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned:
            appendInteger(m_out, value.get<std::uint64_t>());
            break;
        case Json::value_t::number_float:
            appendReal(m_out, value.get<double>());
            break;
        default:
            m_out += "null";
            break; // null, discarded, binary
        }
    }

private:
    void newline(int level)
    {
        if (!m_pretty) return;
        m_out += '\n';
        m_out.append(static_cast<std::size_t>(level) * 2, ' ');
    }

    void writeObject(const Json& object, int level)
    {
        // Without this early return the pretty form would break the line between the two braces.
        if (object.empty()) {
            m_out += "{}";
            return;
        }
        m_out += '{';
        bool first = true;
        for (const auto& [key, member] : object.get_ref<const Json::object_t&>()) {
            if (!first) m_out += ',';
            first = false;
            newline(level + 1);
            appendJsonString(m_out, key);
            m_out += m_pretty ? ": " : ":";
            write(member, level + 1);
        }
        // Back at the object's own level: {"a":1} at level 0 gives the opening brace, a line
        // indented by two, and a closing brace at the left edge.
        newline(level);
        m_out += '}';
    }

    void writeArray(const Json& array, int level)
    {
        if (array.empty()) {
            m_out += "[]";
            return;
        }
        m_out += '[';
        bool first = true;
        for (const auto& element : array) {
            if (!first) m_out += ',';
            first = false;
            newline(level + 1);
            write(element, level + 1);
        }
        newline(level);
        m_out += ']';
    }

    std::string& m_out;
    bool m_pretty;
};

std::string writeJson(const Json& value, bool pretty)
{
    std::string out;
    Writer(out, pretty).write(value, 0);
    return out;
}

} // namespace

std::string_view writeReal(double value, char (&buffer)[kRealTextCapacity])
{
    // This view is of a literal; the other results point into `buffer` and last only as long as it
    // does. The longest layout, a negative real with five zeros after "0." and 17 digits, takes 25
    // characters.
    if (!std::isfinite(value)) return "null"; // JSON has no text for them
    // Shortest digits that read back to the same number, then laid out as number-to-text does in ECMAScript.
    char scientificBuffer[kRealTextCapacity];
    const auto result = std::to_chars(scientificBuffer, scientificBuffer + sizeof scientificBuffer, value,
                                      std::chars_format::scientific);
    const std::string_view scientific(scientificBuffer, static_cast<std::size_t>(result.ptr - scientificBuffer));
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent = 0;
    // from_chars takes a minus sign but no plus, so a "+" is stepped over: "e+02" reads as 2,
    // "e-07" as -7.
    const std::string_view exponentText = scientific.substr(e + 1 + (scientific[e + 1] == '+' ? 1 : 0));
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    char* out = buffer;
    const auto put = [&out](std::string_view text) {
        std::memcpy(out, text.data(), text.size());
        out += text.size();
    };
    const auto repeat = [&out](char c, int count) {
        for (int i = 0; i < count; ++i) *out++ = c;
    };
    if (!mantissa.empty() && mantissa.front() == '-') {
        *out++ = '-';
        mantissa.remove_prefix(1);
    }
    char digitBuffer[24];
    std::size_t k = 0;
    for (const char c : mantissa)
        if (c != '.') digitBuffer[k++] = c;
    const std::string_view digits(digitBuffer, k);
    const int count = static_cast<int>(k);
    // 1.25e+02 has the digits 125 and n = 3, giving 125.0; for 1.25e+00 n is 1, so the point falls
    // after the first digit.
    const int n = exponent + 1; // position of the decimal point relative to the digits
    if (digits == "0") {
        put("0.0");
    } else if (count <= n && n <= 21) {
        put(digits);
        repeat('0', n - count);
        // The ".0" keeps a whole real a real when the text is read back. 1e20 (n = 21) is the last
        // power of ten written out; 1e21 takes the exponent form.
        put(".0");
    } else if (0 < n && n <= 21) {
        put(digits.substr(0, static_cast<std::size_t>(n)));
        *out++ = '.';
        put(digits.substr(static_cast<std::size_t>(n)));
    } else if (-6 < n && n <= 0) {
        put("0.");
        // 1.5e-06 has n = -5 and becomes 0.0000015; 1.5e-07 has n = -6 and falls through to
        // 1.5e-7.
        repeat('0', -n);
        put(digits);
    } else {
        const int shown = n - 1;
        *out++ = digits.front();
        if (count > 1) {
            *out++ = '.';
            put(digits.substr(1));
        }
        put(shown >= 0 ? "e+" : "e-");
        out = std::to_chars(out, buffer + kRealTextCapacity, std::abs(shown)).ptr;
    }
    return {buffer, static_cast<std::size_t>(out - buffer)};
}

void appendReal(std::string& out, double value)
{
    char buffer[kRealTextCapacity];
    out += writeReal(value, buffer);
}

void appendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    appendJsonStringContent(out, text);
    out += '"';
}

void appendJsonStringContent(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        const std::size_t run = i;
        while (i < size && isPlainStringByte(static_cast<unsigned char>(text[i]))) ++i;
        out.append(text.data() + run, i - run);
        if (i == size) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            i = appendCharacter(out, text, i);
            // `i` already stands at the next character here, so the increment at the loop's end
            // must be skipped.
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            // Only control bytes below 0x20 without a short escape get here, so two hex digits
            // suffice: 0x1F ends in 1f.
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        ++i;
    }
}

void appendPrettyJson(std::string& out, const Json& value, int level)
{
    // Nothing is written before the opening bracket, so the caller places it; at level 1 members
    // get four spaces and the closing bracket two.
    Writer(out, true).write(value, level);
}

std::string formatReal(double value)
{
    std::string text;
    appendReal(text, value);
    return text;
}

std::string prettyJson(const Json& value)
{
    return writeJson(value, true);
}

std::string compactJson(const Json& value)
{
    return writeJson(value, false);
}

std::string toValidUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    // No increment here: appendCharacter returns the next index. A replaced byte grows to three,
    // so the result can outgrow the reserved size.
    for (std::size_t i = 0; i < bytes.size();) i = appendCharacter(out, bytes, i);
    return out;
}

} // namespace velmora
