// The pretty form of outside JSON text, written in one pass straight from the text. Building a tree first costs
// a node per value (tens of bytes for an empty array) and most of the time; here only the text and the result are
// held. Acceptance follows parseJson exactly; the rare documents whose pretty form needs the whole tree (repeated
// keys keep their first position and their last value) or whose numbers lie outside a double's range are handed
// to the tree path, so both paths always give the same text.
#include "core/utilities/json_text.h"

#include "core/errors.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {
namespace {

enum class Outcome
{
    Written,
    NotJson,
    NeedsTree,
    TooLarge
};

// Keys of an object this wide are checked for repeats through a set of their hashes instead of one by one.
constexpr std::size_t kHashedKeyCount = 16;

constexpr std::array<bool, 256> kPlainStringBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The keys written so far for one open object, as places in the output (their escaped form is unique).
struct KeyFrame
{
    std::vector<std::pair<std::size_t, std::size_t>> keys;
    std::unordered_set<std::size_t> hashes;

    void clear()
    {
        keys.clear();
        if (!hashes.empty()) hashes.clear();
    }
};

class PrettyWriter
{
public:
    /// `asWritten`: numbers and repeated keys are kept as the text has them, only the layout is the pretty form's.
    PrettyWriter(std::string_view text, std::size_t maxBytes, bool asWritten = false)
        : m_p(text.data())
        , m_end(text.data() + text.size())
        , m_maxBytes(std::min<std::size_t>(maxBytes, std::numeric_limits<std::uint32_t>::max() - 1))
        , m_asWritten(asWritten)
    {
        // Most documents grow by less than half; a larger one grows the buffer as it goes.
        m_out.reserve(std::min(text.size() + text.size() / 2 + 64, m_maxBytes + 1));
        m_lines.appendUint32(0);
    }

    Outcome run()
    {
        // A byte order mark is skipped at the very start only, as parseJson does.
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0) m_p += 3;
        skipWhitespace();
        if (m_end - m_p >= 4 && std::memcmp(m_p, "null", 4) == 0) {
            m_p += 4;
            skipWhitespace();
            return Outcome::NotJson; // JSON null, or not JSON at all: either way no value to show
        }
        if (!value(0)) return m_failure;
        skipWhitespace();
        return m_p == m_end ? Outcome::Written : Outcome::NotJson;
    }

    PrettyText take() { return PrettyText{std::move(m_out), std::move(m_lines)}; }
    [[nodiscard]] std::size_t size() const { return m_out.size(); }

private:
    bool fail(Outcome outcome)
    {
        m_failure = outcome;
        return false;
    }

    void skipWhitespace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) ++m_p;
    }

    bool newline(int level)
    {
        if (m_out.size() > m_maxBytes) return fail(Outcome::TooLarge);
        m_out.push_back('\n');
        m_lines.appendUint32(static_cast<std::uint32_t>(m_out.size()));
        m_out.appendRepeated(' ', static_cast<std::size_t>(level) * 2);
        return true;
    }

    bool value(int level)
    {
        if (m_p == m_end) return fail(Outcome::NotJson);
        switch (*m_p) {
        case '{':
            return object(level);
        case '[':
            return array(level);
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    bool literal(std::string_view word)
    {
        if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            return fail(Outcome::NotJson);
        m_p += word.size();
        m_out.append(word);
        return true;
    }

    bool open(int level)
    {
        if (level >= kMaxJsonDepth) return fail(Outcome::NotJson); // parseJson refuses it as too deep
        ++m_p;
        skipWhitespace();
        return true;
    }

    // An array or an object: its brackets, the empty form, one member per line and the commas between them.
    // `member` reads and writes one element, or one key with its value.
    template <typename Member> bool container(int level, char close, Member member)
    {
        const char openBracket = *m_p;
        if (!open(level)) return false;
        m_out.push_back(openBracket);
        if (m_p < m_end && *m_p == close) {
            ++m_p;
            m_out.push_back(close);
            return true;
        }
        while (true) {
            if (!member()) return false;
            skipWhitespace();
            if (m_p == m_end) return fail(Outcome::NotJson);
            if (*m_p == ',') {
                ++m_p;
                m_out.push_back(',');
                skipWhitespace();
                continue;
            }
            if (*m_p != close) return fail(Outcome::NotJson);
            ++m_p;
            if (!newline(level)) return false;
            m_out.push_back(close);
            return true;
        }
    }

    bool array(int level)
    {
        return container(level, ']', [&] { return newline(level + 1) && value(level + 1); });
    }

    bool object(int level)
    {
        const auto frame = static_cast<std::size_t>(level);
        if (m_frames.size() <= frame) m_frames.resize(frame + 1);
        m_frames[frame].clear();
        return container(level, '}', [&] {
            if (m_p == m_end || *m_p != '"') return fail(Outcome::NotJson);
            if (!newline(level + 1)) return false;
            const std::size_t keyStart = m_out.size();
            if (!string()) return false;
            if (!m_asWritten && !rememberKey(m_frames[frame], keyStart)) return fail(Outcome::NeedsTree);
            skipWhitespace();
            if (m_p == m_end || *m_p != ':') return fail(Outcome::NotJson);
            ++m_p;
            m_out.append(": ");
            skipWhitespace();
            return value(level + 1);
        });
    }

    // False when the key just written repeats one of the object (or, for wide objects, may repeat one).
    bool rememberKey(KeyFrame& frame, std::size_t start)
    {
        const std::size_t length = m_out.size() - start;
        const std::string_view key(m_out.data() + start, length);
        if (frame.keys.size() < kHashedKeyCount) {
            for (const auto& [otherStart, otherLength] : frame.keys)
                if (otherLength == length && std::memcmp(m_out.data() + otherStart, key.data(), length) == 0)
                    return false;
            frame.keys.emplace_back(start, length);
            if (frame.keys.size() == kHashedKeyCount)
                for (const auto& [keyStart, keyLength] : frame.keys)
                    frame.hashes.insert(std::hash<std::string_view>{}({m_out.data() + keyStart, keyLength}));
            return true;
        }
        // A clash of hashes of different keys is possible but so rare that the tree path may handle it.
        return frame.hashes.insert(std::hash<std::string_view>{}(key)).second;
    }

    bool string()
    {
        ++m_p; // the opening quote
        m_out.push_back('"');
        while (true) {
            const char* run = m_p;
            skipPlainStringBytes();
            m_out.append(run, static_cast<std::size_t>(m_p - run));
            if (m_p == m_end) return fail(Outcome::NotJson);
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                m_out.push_back('"');
                return true;
            }
            if (c >= 0x80) {
                const std::size_t length =
                    utf8::sequenceLength(std::string_view(m_p, static_cast<std::size_t>(m_end - m_p)));
                if (length == 0) return fail(Outcome::NotJson);
                m_out.append(m_p, length);
                m_p += length;
                continue;
            }
            if (c != '\\') return fail(Outcome::NotJson); // a raw control character
            if (!escape()) return fail(Outcome::NotJson);
        }
    }

    // Moves past the bytes of a text that stand for themselves: sixteen at a time where the processor allows.
    void skipPlainStringBytes()
    {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        while (m_end - m_p >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_p));
            // A signed comparison below 0x20 catches control characters and every byte of 0x80 and above.
            const __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                             _mm_cmplt_epi8(chunk, space));
            const int mask = _mm_movemask_epi8(special);
            if (mask != 0) {
                m_p += __builtin_ctz(static_cast<unsigned>(mask));
                return;
            }
            m_p += 16;
        }
#endif
        while (m_p < m_end && kPlainStringBytes[static_cast<unsigned char>(*m_p)]) ++m_p;
    }

    // Reads one escape and writes the character it stands for in the pretty form's own escaping.
    bool escape()
    {
        if (m_end - m_p < 2) return false;
        const char kind = m_p[1];
        m_p += 2;
        switch (kind) {
        case '"':
            m_out.append("\\\"");
            return true;
        case '\\':
            m_out.append("\\\\");
            return true;
        case '/':
            m_out.push_back('/');
            return true;
        case 'b':
            m_out.append("\\b");
            return true;
        case 'f':
            m_out.append("\\f");
            return true;
        case 'n':
            m_out.append("\\n");
            return true;
        case 'r':
            m_out.append("\\r");
            return true;
        case 't':
            m_out.append("\\t");
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        int codePoint = hex4();
        if (codePoint < 0) return false;
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') return false;
            m_p += 2;
            const int low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
        } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
            return false; // a low surrogate without its high one
        }
        appendCodePoint(static_cast<char32_t>(codePoint));
        return true;
    }

    int hex4()
    {
        if (m_end - m_p < 4) return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(m_p[i]);
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        m_p += 4;
        return value;
    }

    void appendCodePoint(char32_t c)
    {
        if (c < 0x80) {
            const char ascii = static_cast<char>(c);
            appendJsonStringBody(std::string_view(&ascii, 1));
            return;
        }
        char bytes[4];
        m_out.append(bytes, utf8::encode(c, bytes));
    }

    // An ASCII character as it stands inside the quotes of the pretty form.
    void appendJsonStringBody(std::string_view ascii)
    {
        std::string quoted;
        appendJsonString(quoted, ascii);
        m_out.append(std::string_view(quoted).substr(1, quoted.size() - 2));
    }

    bool number()
    {
        const char* start = m_p;
        if (*m_p == '-') ++m_p;
        if (m_p == m_end) return fail(Outcome::NotJson);
        if (*m_p == '0') {
            ++m_p;
        } else if (*m_p >= '1' && *m_p <= '9') {
            while (m_p < m_end && isDigit(*m_p)) ++m_p;
        } else {
            return fail(Outcome::NotJson);
        }
        bool integer = true;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p)) return fail(Outcome::NotJson);
            while (m_p < m_end && isDigit(*m_p)) ++m_p;
            integer = false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (m_p == m_end || !isDigit(*m_p)) return fail(Outcome::NotJson);
            while (m_p < m_end && isDigit(*m_p)) ++m_p;
            integer = false;
        }
        const std::string_view token(start, static_cast<std::size_t>(m_p - start));
        if (m_asWritten) {
            m_out.append(token);
            return true;
        }
        if (integer && fitsInteger(token)) {
            // The tree keeps integers as 64-bit values, so "-0" comes back as 0; every other integer as written.
            m_out.append(token == "-0" ? std::string_view("0") : token);
            return true;
        }
        double value = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (error != std::errc() || end != token.data() + token.size()) return fail(Outcome::NeedsTree);
        char buffer[kRealTextCapacity];
        m_out.append(writeReal(value, buffer));
        return true;
    }

    static bool fitsInteger(std::string_view token)
    {
        const char* end = token.data() + token.size();
        if (token.front() == '-') {
            std::int64_t value = 0;
            return std::from_chars(token.data(), end, value).ec == std::errc();
        }
        std::uint64_t value = 0;
        return std::from_chars(token.data(), end, value).ec == std::errc();
    }

    const char* m_p;
    const char* m_end;
    std::size_t m_maxBytes;
    ByteBuffer m_out;
    ByteBuffer m_lines;
    std::vector<KeyFrame> m_frames;
    Outcome m_failure = Outcome::NotJson;
    bool m_asWritten = false;
};

} // namespace

std::optional<PrettyText> writePrettyText(std::string_view text, std::size_t maxBytes)
{
    PrettyWriter writer(text, maxBytes);
    switch (writer.run()) {
    case Outcome::Written:
        // The limit is checked per line; the last one counts too.
        if (writer.size() > maxBytes) return std::nullopt;
        return writer.take();
    case Outcome::NotJson:
    case Outcome::TooLarge:
        return std::nullopt;
    case Outcome::NeedsTree:
        break;
    }
    auto value = tryDecodeJson(text);
    if (!value) return std::nullopt;
    const std::string pretty = prettyJson(*value);
    if (pretty.size() > maxBytes) return std::nullopt;
    return PrettyText{ByteBuffer(pretty), {}};
}

std::optional<std::string> prettyJsonText(std::string_view text, std::size_t maxBytes)
{
    auto pretty = writePrettyText(text, maxBytes);
    if (!pretty) return std::nullopt;
    return std::string(pretty->text.view());
}

std::optional<std::string> layoutJsonText(std::string_view text)
{
    PrettyWriter writer(text, std::numeric_limits<std::size_t>::max(), true);
    if (writer.run() != Outcome::Written) return std::nullopt;
    return std::string(writer.take().text.view());
}

} // namespace velmora
