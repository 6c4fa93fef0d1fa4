// JSON text into a document tree in one pass: texts without escapes and every number stay in the source.
#include "core/utilities/document_tree.h"

#include "core/errors.h"
#include "core/utilities/utf8.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace velmora {
namespace {

using Value = DocumentBuilder::Value;

// Eight bytes at a time: most of a description is text and indentation, and the bytes that end either are rare.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Copies through memcpy because `at` need not be aligned for a 64-bit load; callers check first
// that eight bytes remain.
std::uint64_t eightBytes(const char* at)
{
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

// Whether any of the eight bytes is `c`, or below `limit`; exact as a yes or no, not as to which byte.
bool hasByte(std::uint64_t bytes, unsigned char c)
{
    // The XOR turns each byte equal to `c` into zero, and subtracting one from a zero byte sets
    // its high bit. `~x` drops bytes whose high bit was set beforehand.
    const std::uint64_t x = bytes ^ (kEveryByte * c);
    return ((x - kEveryByte) & ~x & kHighBits) != 0;
}
bool hasByteBelow(std::uint64_t bytes, unsigned char limit)
{
    // Works for limits up to 0x80. With 0x20, a newline (0x0A) borrows and sets its high bit,
    // while 0xC3, the start of a two-byte UTF-8 character, is masked out by `~bytes` and does not
    // stop the scan.
    return ((bytes - kEveryByte * limit) & ~bytes & kHighBits) != 0;
}

// A recursive descent over one cursor, `m_at`: value() picks the form by its first character, and
// container() calls value() again for what it holds. Each form starts with the cursor on its first
// character and leaves it just past its last, handing finished values to the builder in document
// order.
class JsonTreeReader
{
public:
    explicit JsonTreeReader(DocumentBuilder& builder)
        : m_builder(builder)
        , m_text(builder.source())
    {
    }

    void read()
    {
        if (m_text.starts_with("\xEF\xBB\xBF")) m_at = 3; // a byte order mark, as some editors write one
        value();
        skipSpace();
        if (m_at < m_text.size()) fail("unexpected " + describeNext() + " after the value");
    }

private:
    [[noreturn]] void fail(const std::string& problem) const
    {
        std::size_t line = 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < m_at && i < m_text.size(); ++i) {
            if (m_text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        throw FormatError("line " + std::to_string(line) + ", column " + std::to_string(m_at - lineStart + 1) + ": " +
                          problem);
    }

    [[nodiscard]] std::string describeNext() const
    {
        if (m_at >= m_text.size()) return "end of the text";
        const auto c = static_cast<unsigned char>(m_text[m_at]);
        if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
        return "character";
    }

    void skipSpace()
    {
        // Deep indentation goes by in steps of eight; the loop below takes the rest and the other
        // kinds of white space.
        constexpr std::uint64_t kEightSpaces = kEveryByte * ' ';
        while (m_at + 8 <= m_text.size() && eightBytes(m_text.data() + m_at) == kEightSpaces) m_at += 8;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
            ++m_at;
        }
    }

    // The '\0' at the end matches no token, so callers need no bounds check of their own;
    // describeNext() tells the end from a real zero byte.
    [[nodiscard]] char next() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }

    void value()
    {
        skipSpace();
        switch (next()) {
        case '{':
            container(true);
            return;
        case '[':
            container(false);
            return;
        case '"':
            m_builder.place(string());
            return;
        case 't':
            literal("true", DocumentBuilder::boolean(true));
            return;
        case 'f':
            literal("false", DocumentBuilder::boolean(false));
            return;
        case 'n':
            literal("null", DocumentBuilder::null());
            return;
        default:
            if (next() == '-' || (next() >= '0' && next() <= '9')) {
                number();
                return;
            }
            fail("unexpected " + describeNext() + "; expected a value");
        }
    }

    void literal(std::string_view word, Value literalValue)
    {
        // Only the word itself is compared. In "truex" the literal is placed, and the x then fails
        // in the caller, which expects a comma, a closing bracket or the end.
        if (m_text.substr(m_at, word.size()) != word) fail("unexpected " + describeNext() + "; expected a value");
        m_at += word.size();
        m_builder.place(literalValue);
    }

    void container(bool object)
    {
        // Checked before the container is opened. This also bounds the recursion of value() and
        // container(), and so the stack a document can use.
        if (m_builder.depth() >= static_cast<std::size_t>(kMaxJsonDepth))
            fail("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        const char close = object ? '}' : ']';
        ++m_at;
        object ? m_builder.startObject() : m_builder.startArray();
        skipSpace();
        if (next() == close) {
            ++m_at;
            m_builder.end();
            return;
        }
        while (true) {
            if (object) {
                // Needed after a comma, where the loop comes back without skipping space.
                skipSpace();
                if (next() != '"') fail("unexpected " + describeNext() + "; expected a member name in double quotes");
                const Value name = string();
                skipSpace();
                if (next() != ':') fail("unexpected " + describeNext() + "; expected ':'");
                ++m_at;
                // A repeated name keeps its first place and takes the last value.
                if (!m_builder.place(name)) m_builder.replaceNext();
            }
            value();
            skipSpace();
            // A comma commits to another member or item: "[1,]" fails in value() at the bracket,
            // and "{\"a\":1,}" fails at the check for a quote.
            if (next() == ',') {
                ++m_at;
                continue;
            }
            if (next() == close) break;
            fail("unexpected " + describeNext() + "; expected ',' or '" + close + "'");
        }
        ++m_at;
        m_builder.end();
    }

    Value string()
    {
        // Starts just past the opening quote, so that `start` and `end` bound the text without its
        // quotes.
        const std::size_t start = ++m_at;
        bool escaped = false;
        while (true) {
            while (m_at + 8 <= m_text.size()) {
                const std::uint64_t bytes = eightBytes(m_text.data() + m_at);
                // Leaving this loop says only that one of the eight bytes needs a look. The code
                // below handles a single byte, then the outer loop tries eight again from the next
                // one.
                if (hasByte(bytes, '"') || hasByte(bytes, '\\') || hasByteBelow(bytes, 0x20)) break;
                m_at += 8;
            }
            if (m_at >= m_text.size()) fail("the text ends inside a string");
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') break;
            if (c < 0x20) fail("a control character must be escaped in a string");
            // Steps over the backslash here and the character after it below, so an escaped quote
            // does not end the string. Whether the escape is a known one is left to decode().
            if (c == '\\') {
                escaped = true;
                ++m_at;
            }
            ++m_at;
        }
        const std::size_t end = m_at++;
        if (!escaped) return DocumentBuilder::inSource(NodeKind::String, start, end - start);
        const std::string decoded = decode(start, end);
        // decode() moves the cursor to each escape for its error messages; this puts it back past
        // the closing quote.
        m_at = end + 1;
        return m_builder.copied(NodeKind::String, decoded);
    }

    std::string decode(std::size_t start, std::size_t end)
    {
        std::string out;
        out.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) {
            const char c = m_text[i];
            if (c != '\\') {
                out += c;
                continue;
            }
            m_at = i; // where a bad escape is reported
            // Stays before `end`, because the scan in string() passed each backslash together with
            // the character after it.
            switch (m_text[++i]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t code = hex(i + 1, end);
                // From the 'u' to the last of its four digits; the loop's own step then goes past
                // it.
                i += 4;
                if (code >= 0xDC00 && code <= 0xDFFF) fail("a low surrogate without a high one");
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (i + 2 >= end || m_text[i + 1] != '\\' || m_text[i + 2] != 'u')
                        fail("a high surrogate without a low one");
                    const std::uint32_t low = hex(i + 3, end);
                    if (low < 0xDC00 || low > 0xDFFF) fail("a high surrogate without a low one");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
                char bytes[4];
                out.append(bytes, utf8::encode(code, bytes));
                break;
            }
            default:
                fail("an unknown escape in a string");
            }
        }
        return out;
    }

    std::uint32_t hex(std::size_t at, std::size_t end) const
    {
        // `end` is the closing quote, so digits are not taken from beyond the string.
        if (at + 4 > end) fail("\\u takes four hexadecimal digits");
        std::uint32_t code = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            const char c = m_text[i];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                fail("\\u takes four hexadecimal digits");
        }
        return code;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    void number()
    {
        const std::size_t start = m_at;
        const auto digits = [this] {
            const std::size_t from = m_at;
            while (next() >= '0' && next() <= '9') ++m_at;
            return m_at - from;
        };
        if (next() == '-') ++m_at;
        // A leading zero stands alone: in "01" the number ends after the 0, and the caller then
        // refuses the 1.
        if (next() == '0')
            ++m_at;
        else if (digits() == 0)
            fail("a number needs digits");
        if (next() == '.') {
            ++m_at;
            if (digits() == 0) fail("a number needs digits after its point");
        }
        if (next() == 'e' || next() == 'E') {
            ++m_at;
            if (next() == '+' || next() == '-') ++m_at;
            if (digits() == 0) fail("a number needs digits in its exponent");
        }
        // Only the form is checked. The digits are kept as written, so 1.50 stays 1.50 and a
        // number of any length loses nothing here.
        m_builder.place(DocumentBuilder::inSource(NodeKind::Number, start, m_at - start));
    }

    DocumentBuilder& m_builder;
    // A view of the builder's own source, so that offsets in it are the offsets inSource() takes.
    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

DocumentTree DocumentTree::parseJson(ByteBuffer text)
{
    // The text moves into the builder's store before reading starts, and that store passes on to
    // the tree, so texts left in the source live as long as the tree does. When read() throws, the
    // half-built store goes with the builder.
    DocumentBuilder builder(std::move(text));
    JsonTreeReader(builder).read();
    return builder.finish();
}

} // namespace velmora
