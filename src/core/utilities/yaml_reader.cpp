// libyaml's event stream into a tree. Events rather than libyaml's own document tree, because aliases must be
// seen to be budgeted: expanding them blindly is how a few kilobytes ask for gigabytes.
#include "core/utilities/yaml_reader.h"

#include "core/errors.h"
#include "core/utilities/velmora_utils.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include <yaml.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace velmora {
namespace {

// Turns the events of one YAML document into a DocumentTree. TreeReader::build() pulls them one by
// one: open() and close() bracket a container, scalar() and alias() put in a value, and
// plainScalar() gives unquoted text its type. Beside the builder runs a stack of Frames that sums
// nodes, text bytes and height for each open container. With those sums an alias is charged for
// its whole expansion without its node being walked. Problems found on the way go to fail(), which
// throws FormatError with line and column.
bool isDigits(std::string_view text, int base)
{
    // Without this a bare "0x" or "0o" would pass as a number with no digits; it stays text.
    if (text.empty()) return false;
    for (const char c : text) {
        const bool digit = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                      : c >= '0' && c < static_cast<char>('0' + base);
        if (!digit) return false;
    }
    return true;
}

std::optional<Json> integerValue(std::string_view digits, int base, bool negative)
{
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (error == std::errc::result_out_of_range) return std::nullopt; // read as a real by the caller
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (!negative) {
        // Values up to 2^63 - 1 are stored signed, and only larger ones, up to 2^64 - 1, unsigned.
        if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Json(static_cast<std::int64_t>(magnitude));
        return Json(magnitude);
    }
    // The negative side reaches one further, to 2^63. Subtracting from zero wraps in unsigned
    // arithmetic and the cast brings the sign back: 5 becomes 2^64 - 5, then -5. Negating a signed
    // value would overflow at the lowest number.
    if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
        return Json(static_cast<std::int64_t>(0 - magnitude));
    return std::nullopt;
}

// [-+]? ( . digits | digits ( . digits? )? ) ( [eE] [-+]? digits )?
bool isReal(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t whole = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++whole;
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++fraction;
    }
    // At least one digit is needed on either side of the point: "1." and ".5" are reals, while "."
    // and "-" stay text.
    if (whole == 0 && fraction == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        // An exponent needs digits, so "1e" and "1e+" stay text.
        if (i == text.size() || !isDigits(text.substr(i), 10)) return false;
        return true;
    }
    return i == text.size();
}

// The YAML 1.2 core schema, for plain scalars only.
Json plainScalar(std::string_view text)
{
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return nullptr;
    if (text == "true" || text == "True" || text == "TRUE") return true;
    if (text == "false" || text == "False" || text == "FALSE") return false;
    const bool negative = text.starts_with('-');
    const std::string_view unsigned_ = text.starts_with('-') || text.starts_with('+') ? text.substr(1) : text;
    // Integers are tried before reals. One too large for 64 bits, such as 18446744073709551616,
    // falls through to isReal() and becomes a real. Leading zeros are decimal: 007 is 7.
    if (isDigits(unsigned_, 10))
        if (auto value = integerValue(unsigned_, 10, negative)) return *value;
    // The octal and hexadecimal forms take no sign because the whole text is tested: "-0x10"
    // passes none of the number checks and stays text.
    if (text.starts_with("0o") && isDigits(text.substr(2), 8))
        if (auto value = integerValue(text.substr(2), 8, false)) return *value;
    if (text.starts_with("0x") && isDigits(text.substr(2), 16))
        if (auto value = integerValue(text.substr(2), 16, false)) return *value;
    if (isReal(text)) {
        // std::from_chars accepts no leading plus, so it is cut off here; a missing whole part is
        // then written out, which turns "-.5" into "-0.5".
        std::string digits(text.starts_with('+') ? text.substr(1) : text);
        if (digits.starts_with('.') || digits.starts_with("-.")) digits.insert(digits.find('.'), "0");
        double value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (end == digits.data() + digits.size() && error == std::errc()) return value;
        if (end == digits.data() + digits.size() && error == std::errc::result_out_of_range) {
            // Too small to hold is zero, too large is infinite.
            const bool tiny = digits.find("e-") != std::string::npos || digits.find("E-") != std::string::npos;
            return tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
        }
    }
    // Infinity may carry a sign, so the text without it is compared; the check for not-a-number
    // below uses the whole text and leaves "-.nan" a string.
    for (const std::string_view infinity : {".inf", ".Inf", ".INF"}) {
        if (unsigned_ == infinity)
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (text == ".nan" || text == ".NaN" || text == ".NAN") return std::numeric_limits<double>::quiet_NaN();
    return std::string(text);
}

// What an alias needs of the node it names: the finished value to place and the size to charge for
// it.
struct Anchored
{
    DocumentBuilder::Value value;
    std::size_t nodes = 0;
    std::size_t bytes = 0; // of text in its scalars and keys
    // A scalar has height 1, and a container is one higher than its tallest child.
    std::size_t height = 0;
    bool complete = false; // false while the node is being read: an alias to it then is a cycle
};

// What the budgets need of an open container; the builder holds its children.
struct Frame
{
    std::string anchor;
    // The container itself is the first node, with height 1; counted() adds each child as it is
    // finished.
    std::size_t nodes = 1;
    std::size_t bytes = 0;
    std::size_t height = 1;
};

// Owns one libyaml event for one pass of the loop in build(). Anchor names and scalar text point
// into the event and end with it, so whatever must last longer is copied out. The class cannot be
// copied, since two owners would free the same event twice.
class Event
{
public:
    explicit Event(yaml_parser_t& parser)
        : m_ok(yaml_parser_parse(&parser, &m_event) != 0)
    {
    }
    ~Event()
    {
        if (m_ok) yaml_event_delete(&m_event);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] const yaml_event_t& get() const { return m_event; }

private:
    // Must stay declared before m_ok: members are initialised in this order, and the parse call
    // that sets m_ok fills the event. The other way round, the empty braces would wipe the event
    // just read.
    yaml_event_t m_event{};
    bool m_ok;
};

// Reads one text once. The totals, the anchors and the builder's state are not reset, so each
// document needs a reader of its own.
class TreeReader
{
public:
    explicit TreeReader(std::string_view text)
        : m_text(text)
    {
        yaml_parser_initialize(&m_parser);
        // An empty buffer may have no address at all, which the parser refuses.
        const char* input = text.empty() ? "" : text.data();
        // The parser keeps this address and does not copy the bytes, so the caller's text must
        // stay alive until build() returns.
        yaml_parser_set_input_string(&m_parser, reinterpret_cast<const unsigned char*>(input), text.size());
    }
    ~TreeReader() { yaml_parser_delete(&m_parser); }
    TreeReader(const TreeReader&) = delete;
    TreeReader& operator=(const TreeReader&) = delete;

    DocumentTree build()
    {
        int documents = 0;
        while (true) {
            const Event parsed(m_parser);
            if (!parsed.ok()) fail(problemMark(), m_parser.problem ? m_parser.problem : "malformed YAML");
            const yaml_event_t& event = parsed.get();
            const yaml_mark_t& mark = event.start_mark;
            switch (event.type) {
            case YAML_STREAM_END_EVENT:
                return m_builder.finish();
            case YAML_DOCUMENT_START_EVENT:
                // Stops at the start of the second document, before its content reaches the
                // builder.
                if (++documents > 1) fail(mark, "more than one document; a description must be a single document");
                break;
            case YAML_MAPPING_START_EVENT:
                open(true, event.data.mapping_start.anchor, mark);
                break;
            case YAML_SEQUENCE_START_EVENT:
                open(false, event.data.sequence_start.anchor, mark);
                break;
            case YAML_MAPPING_END_EVENT:
            case YAML_SEQUENCE_END_EVENT:
                close(mark);
                break;
            case YAML_SCALAR_EVENT:
                scalar(event, mark);
                break;
            case YAML_ALIAS_EVENT:
                alias(reinterpret_cast<const char*>(event.data.alias.anchor), mark);
                break;
            default:
                // The start of the stream and the end of a document put nothing into the tree.
                break;
            }
        }
    }

private:
    // The reader (bad bytes, a NUL) tells only an offset into the text; the line is counted from it.
    [[nodiscard]] yaml_mark_t problemMark() const
    {
        if (m_parser.error != YAML_READER_ERROR) return m_parser.problem_mark;
        // Capped at the text's size, because substr() throws when the offset lies beyond the end.
        const std::size_t offset = std::min(m_parser.problem_offset, m_text.size());
        const std::string_view before = m_text.substr(0, offset);
        const std::size_t lineStart = before.rfind('\n');
        yaml_mark_t mark{};
        mark.index = offset;
        mark.line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        mark.column = lineStart == std::string_view::npos ? offset : offset - lineStart - 1;
        return mark;
    }

    [[noreturn]] static void fail(const yaml_mark_t& mark, const std::string& problem)
    {
        throw FormatError("line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1) +
                          ": " + toValidUtf8(problem));
    }

    void open(bool mapping, const yaml_char_t* anchor, const yaml_mark_t& mark)
    {
        // Checked before the stack or the builder changes: a list or mapping cannot stand in a
        // key's place.
        if (m_builder.expectsKey()) fail(mark, "a mapping key must be a scalar");
        if (m_stack.size() >= static_cast<std::size_t>(kMaxJsonDepth))
            fail(mark, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        Frame frame;
        if (anchor) {
            frame.anchor = reinterpret_cast<const char*>(anchor);
            // The anchor is entered while still incomplete, so an alias inside the container finds
            // it and is reported as a cycle rather than as unknown. An earlier anchor of the same
            // name is replaced from here on.
            m_anchors[frame.anchor] = Anchored{};
        }
        m_stack.push_back(std::move(frame));
        mapping ? m_builder.startObject() : m_builder.startArray();
        count(1, 0, mark);
    }

    void close(const yaml_mark_t& mark)
    {
        // The frame comes off the stack before counted() runs, so that its sums go to the parent
        // and not to itself. libyaml pairs each end with a start, so the stack is not empty here.
        const Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        const DocumentBuilder::Value value = m_builder.end();
        remember(frame.anchor, value, frame.nodes, frame.bytes, frame.height, mark);
        counted(frame.nodes, frame.bytes, frame.height);
    }

    void scalar(const yaml_event_t& event, const yaml_mark_t& mark)
    {
        const auto& data = event.data.scalar;
        const std::string_view text(reinterpret_cast<const char*>(data.value), data.length);
        const std::string_view tag = data.tag ? reinterpret_cast<const char*>(data.tag) : "";
        // Quoted and block scalars are text, and so is a plain one tagged as a string.
        const bool isText = data.style != YAML_PLAIN_SCALAR_STYLE || tag == "tag:yaml.org,2002:str" || tag == "!";
        // Quoted "42" stays the text 42, while plain 42 goes through plainScalar() and becomes an
        // integer.
        const DocumentBuilder::Value value =
            isText ? m_builder.copied(NodeKind::String, text) : m_builder.copiedScalar(plainScalar(text));
        count(1, text.size(), mark);
        // Remembered before placing, so the anchor keeps the typed value even where the scalar is
        // a key and is placed as text. With an anchor, "abc" costs two nodes and six bytes of the
        // budgets, but its parent's sums grow by one node and three bytes.
        if (data.anchor) remember(reinterpret_cast<const char*>(data.anchor), value, 1, text.size(), 1, mark);
        placeScalar(value, mark);
        counted(1, text.size(), 1);
    }

    void alias(const std::string& name, const yaml_mark_t& mark)
    {
        const auto it = m_anchors.find(name);
        if (it == m_anchors.end()) fail(mark, "unknown alias *" + name);
        const Anchored anchored = it->second;
        if (!anchored.complete) fail(mark, "alias *" + name + " lies inside the node it names (a cycle)");
        // An alias does not pass through open(), so the nesting limit is applied here, from the
        // open containers and the stored height.
        if (m_stack.size() + anchored.height > static_cast<std::size_t>(kMaxJsonDepth))
            fail(mark, "alias *" + name + " nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        // Only a reference is placed, yet the full size is charged: three aliases to a list of
        // 1000 nodes cost 3000.
        count(anchored.nodes, anchored.bytes, mark);
        // Aliases have a second budget of their own, in bytes: the text they repeat plus a fixed
        // charge per node, so that many tiny nodes are not nearly free.
        m_aliasBytes += anchored.bytes + anchored.nodes * kYamlAliasNodeBytes;
        if (m_aliasBytes > yamlAliasBudget(m_text.size()))
            fail(mark, "aliases expand the document by more than " +
                           std::to_string(yamlAliasBudget(m_text.size()) / (1024 * 1024)) + " MiB");
        // The tree never changes once read, so an alias places the very value its anchor names.
        const NodeKind kind = anchored.value.kind;
        if (kind == NodeKind::Object || kind == NodeKind::Array) {
            if (m_builder.expectsKey()) fail(mark, "a mapping key must be a scalar");
            m_builder.place(anchored.value);
        } else {
            placeScalar(anchored.value, mark);
        }
        // The parent takes on the expanded size, so nested aliases multiply as they would when
        // written out. If a has 10 nodes, b as [*a, *a] has 21 and c as [*b, *b] has 43.
        counted(anchored.nodes, anchored.bytes, anchored.height);
    }

    // A scalar in a key's place becomes the key's text form.
    void placeScalar(DocumentBuilder::Value value, const yaml_mark_t& mark)
    {
        if (!m_builder.expectsKey()) {
            m_builder.place(value);
            return;
        }
        const std::string key = m_builder.keyText(value);
        // Keys are compared in their text form; a false result from place() is taken to mean that
        // the mapping already has this key.
        if (!m_builder.place(m_builder.copied(NodeKind::String, key)))
            fail(mark, "the key \"" + toValidUtf8(key) + "\" appears twice");
    }

    // These totals cover the whole document and only grow, while a Frame's sums cover one
    // container. The node limit depends on the size of the text; the limit on text bytes is fixed.
    void count(std::size_t nodes, std::size_t bytes, const yaml_mark_t& mark)
    {
        m_nodes += nodes;
        m_bytes += bytes;
        if (m_nodes > yamlNodeBudget(m_text.size())) {
            const std::string most = std::to_string(yamlNodeBudget(m_text.size()));
            if (m_aliasBytes == 0)
                fail(mark, "the document has more than " + most + " nodes, the most a document of its size may have");
            fail(mark, "the document expands to more than " + most + " nodes (aliases included)");
        }
        if (m_bytes > kMaxYamlTextBytes)
            fail(mark, "the document expands to more than " + std::to_string(kMaxYamlTextBytes / (1024 * 1024)) +
                           " MiB of text (aliases included)");
    }

    // An anchored node counts once more, as if a copy were kept for its aliases: the limits stay those of a
    // document written out in full.
    void remember(const std::string& anchor, DocumentBuilder::Value value, std::size_t nodes, std::size_t bytes,
                  std::size_t height, const yaml_mark_t& mark)
    {
        if (anchor.empty()) return;
        count(nodes, bytes, mark);
        // Replaces the incomplete entry that open() made, or an earlier anchor of that name, so an
        // alias gets the latest one before it.
        m_anchors[anchor] = Anchored{value, nodes, bytes, height, true};
    }

    void counted(std::size_t nodes, std::size_t bytes, std::size_t height)
    {
        // The root has no parent to add to.
        if (m_stack.empty()) return;
        Frame& parent = m_stack.back();
        parent.nodes += nodes;
        parent.bytes += bytes;
        // For [[1]] the scalar has height 1, the inner list 2 and the outer list 3.
        parent.height = std::max(parent.height, height + 1);
    }

    std::string_view m_text;
    yaml_parser_t m_parser{};
    DocumentBuilder m_builder;
    // Its size is the current nesting depth, which open() and alias() hold against kMaxJsonDepth.
    std::vector<Frame> m_stack;
    std::unordered_map<std::string, Anchored> m_anchors;
    std::size_t m_nodes = 0;
    std::size_t m_bytes = 0;
    std::size_t m_aliasBytes = 0; // what aliases added
};

} // namespace

std::string scalarText(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return value.get_ref<const std::string&>();
    case Json::value_t::number_float:
        // Reals go through formatReal() to match the program's JSON forms, where a whole one keeps
        // its ".0"; booleans and integers take the library's own form below.
        return formatReal(value.get<double>());
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
    case Json::value_t::array:
        return compactJson(value);
    default:
        return value.dump();
    }
}

DocumentTree parseYamlDocument(std::string_view text)
{
    return TreeReader(text).build();
}

Json parseYaml(std::string_view text)
{
    // The tree is a temporary that lasts until the end of this expression; the caller keeps only
    // the Json made from it.
    return parseYamlDocument(text).root().toJson();
}

} // namespace velmora
