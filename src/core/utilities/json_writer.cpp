// The program's two JSON text forms. Written by hand rather than with the library's dump(), which puts whole
// reals of 1e15 and above in exponent form and throws on invalid UTF-8.
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace velmora {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it is malformed.
std::size_t utf8SequenceLength(std::string_view bytes)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

// Copies the character at `i` when it is well-formed UTF-8, else writes U+FFFD for its first byte; returns the next index.
std::size_t appendCharacter(std::string& out, std::string_view bytes, std::size_t i)
{
    const std::size_t length = utf8SequenceLength(bytes.substr(i));
    if (length == 0) {
        out += kReplacementCharacter;
        return i + 1;
    }
    out.append(bytes.substr(i, length));
    return i + length;
}

void appendEscaped(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            i = appendCharacter(out, text, i);
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
}

template <typename Integer> void appendInteger(std::string& out, Integer value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

class Writer
{
public:
    Writer(std::string& out, bool pretty) : m_out(out), m_pretty(pretty) {}

    void write(const Json& value, int level)
    {
        switch (value.type()) {
        case Json::value_t::object: writeObject(value, level); break;
        case Json::value_t::array: writeArray(value, level); break;
        case Json::value_t::string: appendEscaped(m_out, value.get_ref<const std::string&>()); break;
        case Json::value_t::boolean: m_out += value.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: appendInteger(m_out, value.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: appendInteger(m_out, value.get<std::uint64_t>()); break;
        case Json::value_t::number_float: m_out += formatReal(value.get<double>()); break;
        default: m_out += "null"; break; // null, discarded, binary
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
            appendEscaped(m_out, key);
            m_out += m_pretty ? ": " : ":";
            write(member, level + 1);
        }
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

std::string formatReal(double value)
{
    if (!std::isfinite(value)) return "null"; // JSON has no text for them
    // Shortest digits that read back to the same number, then laid out as number-to-text does in ECMAScript.
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent = 0;
    const std::string_view exponentText = scientific.substr(e + 1 + (scientific[e + 1] == '+' ? 1 : 0));
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    std::string sign;
    if (!mantissa.empty() && mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char c : mantissa)
        if (c != '.') digits += c;
    if (digits == "0") return sign + "0.0";

    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1; // position of the decimal point relative to the digits
    if (k <= n && n <= 21) return sign + digits + std::string(static_cast<std::size_t>(n - k), '0') + ".0";
    if (0 < n && n <= 21) return sign + digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(n);
    if (-6 < n && n <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    const int shown = n - 1;
    std::string text = sign + digits.substr(0, 1);
    if (k > 1) text += "." + digits.substr(1);
    return text + "e" + (shown >= 0 ? "+" : "-") + std::to_string(std::abs(shown));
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
    for (std::size_t i = 0; i < bytes.size();) i = appendCharacter(out, bytes, i);
    return out;
}

} // namespace velmora
