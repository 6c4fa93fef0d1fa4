// A description document as one flat array of slots, and its pretty text.
#include "core/utilities/document_tree.h"

#include "core/utilities/velmora_utils.h"
#include "core/utilities/yaml_reader.h"

#include <nlohmann/json.hpp>

#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace velmora {

namespace detail {

// What a finished tree shares and a builder fills. Slots refer to texts and children by offset,
// not by pointer, so `texts` and `nodes` may move in memory as they grow.
struct DocumentStore
{
    ByteBuffer source;
    std::string texts; // decoded texts, one after another
    FlatArray<DocumentBuilder::Value> nodes;
    // The slot of the outermost value; finish() adds it last, after the children of all
    // containers.
    std::uint32_t root = 0;
    // Wide objects, by their first child slot: where their hash table lies in `buckets` and its size (a power of
    // two). A bucket holds a member's position plus one, 0 when empty.
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> tables;
    FlatArray<std::uint32_t> buckets;

    // The view points into `source` or `texts`. While a tree is being built, a later copied() may
    // move `texts`, so such a view must not be kept across one.
    [[nodiscard]] std::string_view textOf(const DocumentBuilder::Value& value) const
    {
        const std::string_view owner = value.inSource ? source.view() : std::string_view(texts);
        return owner.substr(value.offset, value.size);
    }
};

} // namespace detail

namespace {

using detail::DocumentStore;
using detail::FlatArray;
using Value = DocumentBuilder::Value;

// Objects this wide are found by hash, when read (for repeated names) and later (for lookups by name).
constexpr std::uint32_t kHashedObjectSize = 16;

// Used both to fill the tables while building and to probe them in find(); the two must agree, or
// members would not be found.
std::size_t hashOf(std::string_view text)
{
    return std::hash<std::string_view>{}(text);
}

// Reals JSON cannot write (a YAML document's .inf and .nan) keep a text only the tree reads back.
bool isNonFinite(std::string_view number)
{
    return number == "inf" || number == "-inf" || number == "nan";
}

Json numberJson(std::string_view text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // The i and n catch inf and nan, which go straight to the real branch along with fractions and
    // exponents.
    if (text.find_first_of(".eEin") == std::string_view::npos) {
        // As the JSON reader reads them: negative integers signed, others unsigned, either too large a real.
        if (text.starts_with('-')) {
            std::int64_t value = 0;
            if (const auto [end, error] = std::from_chars(first, last, value); error == std::errc() && end == last)
                return value;
        } else {
            std::uint64_t value = 0;
            if (const auto [end, error] = std::from_chars(first, last, value); error == std::errc() && end == last)
                return value;
        }
    }
    // Also reached by integers that did not fit: 18446744073709551616, one more than the largest
    // unsigned value, becomes a real.
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars leaves `value` unchanged here, so the result is picked from the text: 1e-400
    // gives 0.0 and -1e400 gives -HUGE_VAL.
    if (error == std::errc::result_out_of_range) {
        const bool negative = text.starts_with('-');
        const bool tiny = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
        return tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    return value;
}

// Texts of the tree are whole UTF-8 characters: only quotes, backslashes and control characters need escapes.
void appendJsonText(ByteBuffer& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // Start of the text not yet written. Plain characters only extend the run, which is copied in
    // one piece when an escape or the end is reached.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\r':
            out.append("\\r");
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

// `level` is the depth of the line the node starts on. Children go one level deeper, two spaces
// each, and the closing bracket returns to `level`; the caller has already written the indentation
// before the node.
void writePretty(ByteBuffer& out, DocumentNode node, int level)
{
    const auto newline = [&out](int depth) {
        out.push_back('\n');
        out.appendRepeated(' ', static_cast<std::size_t>(depth) * 2);
    };
    switch (node.kind()) {
    case NodeKind::Null:
        out.append("null");
        return;
    case NodeKind::Boolean:
        out.append(node.boolean() ? "true" : "false");
        return;
    case NodeKind::Number:
        // JSON has no form for inf and nan, so they are written as null.
        out.append(isNonFinite(node.text()) ? std::string_view("null") : node.text());
        return;
    case NodeKind::String:
        appendJsonText(out, node.text());
        return;
    case NodeKind::Object:
    case NodeKind::Array:
        break;
    }
    const bool object = node.kind() == NodeKind::Object;
    // Empty containers stay on one line, without the line break the loop below would put inside.
    if (node.empty()) {
        out.append(object ? "{}" : "[]");
        return;
    }
    out.push_back(object ? '{' : '[');
    for (std::size_t i = 0; i < node.size(); ++i) {
        if (i > 0) out.push_back(',');
        newline(level + 1);
        if (object) {
            appendJsonText(out, node.key(i));
            out.append(": ");
        }
        writePretty(out, node.at(i), level + 1);
    }
    newline(level);
    out.push_back(object ? '}' : ']');
}

// Replays a JSON value as the calls a reader would make: each key, then its member. The result of
// place() is not looked at, so the keys of an object must differ from one another.
void buildFrom(DocumentBuilder& builder, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object:
        builder.startObject();
        for (const auto& [key, member] : value.items()) {
            builder.place(builder.copied(NodeKind::String, key));
            buildFrom(builder, member);
        }
        builder.end();
        return;
    case Json::value_t::array:
        builder.startArray();
        for (const Json& item : value) buildFrom(builder, item);
        builder.end();
        return;
    default:
        builder.place(builder.copiedScalar(value));
        return;
    }
}

} // namespace

// --- DocumentNode ---

NodeKind DocumentNode::kind() const
{
    // An absent node also reports Null; exists() tells it from a real null.
    return m_store ? m_store->nodes[m_slot].kind : NodeKind::Null;
}

std::size_t DocumentNode::size() const
{
    // For a text, the slot's `size` counts bytes, so it is given out only for containers.
    if (!m_store) return 0;
    const Value& slot = m_store->nodes[m_slot];
    return slot.kind == NodeKind::Object || slot.kind == NodeKind::Array ? slot.size : 0;
}

std::string_view DocumentNode::text() const
{
    if (!m_store) return {};
    const Value& slot = m_store->nodes[m_slot];
    return slot.kind == NodeKind::String || slot.kind == NodeKind::Number ? m_store->textOf(slot) : std::string_view();
}

bool DocumentNode::boolean() const
{
    return m_store && m_store->nodes[m_slot].kind == NodeKind::Boolean && m_store->nodes[m_slot].offset != 0;
}

DocumentNode DocumentNode::at(std::size_t index) const
{
    if (index >= size()) return {};
    const Value& slot = m_store->nodes[m_slot];
    // An object's children alternate between key and value. With its first child in slot 10,
    // member 2 has its key in slot 14 and its value in slot 15.
    const std::size_t child = slot.offset + (slot.kind == NodeKind::Object ? 2 * index + 1 : index);
    return DocumentNode(m_store, static_cast<std::uint32_t>(child));
}

std::string_view DocumentNode::key(std::size_t index) const
{
    if (!isObject() || index >= size()) return {};
    return m_store->textOf(m_store->nodes[m_store->nodes[m_slot].offset + 2 * index]);
}

DocumentNode DocumentNode::find(std::string_view name) const
{
    if (!isObject()) return {};
    const Value& slot = m_store->nodes[m_slot];
    if (slot.size >= kHashedObjectSize) {
        // An object may reach this width without a table: one is built only when a further name is
        // tested against 16 members already there. The scan by position below covers that case.
        const auto table = m_store->tables.find(slot.offset);
        if (table != m_store->tables.end()) {
            const auto [start, buckets] = table->second;
            // The size is a power of two, so the mask wraps the probe around. At most half the
            // buckets are in use, so an empty one is reached and ends the search for a missing
            // name.
            for (std::size_t probe = hashOf(name) & (buckets - 1);; probe = (probe + 1) & (buckets - 1)) {
                const std::uint32_t member = m_store->buckets[start + probe];
                if (member == 0) return {};
                if (key(member - 1) == name) return at(member - 1);
            }
        }
    }
    for (std::size_t i = 0; i < slot.size; ++i)
        if (key(i) == name) return at(i);
    return {};
}

Json DocumentNode::toJson() const
{
    switch (kind()) {
    case NodeKind::Null:
        return nullptr;
    case NodeKind::Boolean:
        return boolean();
    case NodeKind::Number:
        return numberJson(text());
    case NodeKind::String:
        return std::string(text());
    case NodeKind::Object: {
        Json object = Json::object();
        // Appends to the entry list directly, since the builder has already refused repeated
        // names; inserting by key would search the earlier entries for each member.
        auto& entries = object.get_ref<Json::object_t&>();
        entries.reserve(size());
        for (std::size_t i = 0; i < size(); ++i) entries.emplace_back(std::string(key(i)), at(i).toJson());
        return object;
    }
    case NodeKind::Array: {
        Json array = Json::array();
        auto& items = array.get_ref<Json::array_t&>();
        items.reserve(size());
        for (std::size_t i = 0; i < size(); ++i) items.push_back(at(i).toJson());
        return array;
    }
    }
    return nullptr;
}

std::string DocumentNode::scalarText() const
{
    if (isString()) return std::string(text());
    // The qualifier is needed: inside the class, the plain name means this method.
    return velmora::scalarText(toJson());
}

bool sameValue(DocumentNode a, DocumentNode b)
{
    // An absent node equals only another absent one, not a null that is there.
    if (!a || !b) return a.exists() == b.exists();
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case NodeKind::Null:
        return true;
    case NodeKind::Boolean:
        return a.boolean() == b.boolean();
    case NodeKind::String:
        return a.text() == b.text();
    case NodeKind::Number:
        // Equal texts settle it without parsing, and also make nan equal to nan, which a
        // comparison of reals would not. Otherwise the values decide, as for 1 and 1.0.
        return a.text() == b.text() || numberJson(a.text()) == numberJson(b.text());
    case NodeKind::Object:
    case NodeKind::Array:
        break;
    }
    if (a.size() != b.size()) return false;
    const bool object = a.kind() == NodeKind::Object;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Members are compared by position, so the same members in another order make the objects
        // differ.
        if (object && a.key(i) != b.key(i)) return false;
        if (!sameValue(a.at(i), b.at(i))) return false;
    }
    return true;
}

ByteBuffer prettyText(DocumentNode node)
{
    ByteBuffer out;
    if (!node) return out;
    // The pretty form of a whole document is about a quarter larger than a compact source: one allocation.
    if (node.m_slot == node.m_store->root) out.reserve(node.m_store->source.size() + node.m_store->source.size() / 3);
    writePretty(out, node, 0);
    return out;
}

// --- DocumentTree ---

DocumentTree::DocumentTree()
{
    DocumentBuilder builder;
    builder.place(DocumentBuilder::null());
    *this = builder.finish();
}

DocumentTree DocumentTree::fromJson(const Json& value)
{
    DocumentBuilder builder;
    buildFrom(builder, value);
    return builder.finish();
}

DocumentNode DocumentTree::root() const
{
    // The node holds a plain pointer and no share in the store, so a tree must be kept for as long
    // as its nodes are used.
    return DocumentNode(m_store.get(), m_store->root);
}

// --- DocumentBuilder ---

struct DocumentBuilder::Frame
{
    std::size_t start = 0; // the first child's place in m_pending
    bool object = false;
    // Set between a member's name and its value; it decides how place() takes the next value of an
    // object.
    bool awaitingValue = false;
    // Counts the distinct names placed so far; a repeated one does not add to it.
    std::uint32_t members = 0;
    std::int64_t replaceAt = -1;      // the member whose value the next one replaces
    std::uint32_t repeatOf = 0;       // the member a refused name repeats
    std::vector<std::uint32_t> table; // member position plus one, by hash; built once the object is wide
};

DocumentBuilder::DocumentBuilder(ByteBuffer source)
    : m_store(std::make_unique<DocumentStore>())
{
    m_store->source = std::move(source);
}

// Defined here, where Frame and DocumentStore are complete types; the header only declares them.
DocumentBuilder::~DocumentBuilder() = default;

std::string_view DocumentBuilder::source() const
{
    return m_store->source.view();
}

std::size_t DocumentBuilder::depth() const
{
    return m_frames.size();
}

bool DocumentBuilder::expectsKey() const
{
    return !m_frames.empty() && m_frames.back().object && !m_frames.back().awaitingValue;
}

Value DocumentBuilder::inSource(NodeKind kind, std::size_t offset, std::size_t size)
{
    // Offsets and sizes are kept in 32 bits, which holds a slot to 12 bytes, so a source must stay
    // below 4 GiB.
    return Value{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size), kind, true};
}

Value DocumentBuilder::copied(NodeKind kind, std::string_view text)
{
    // Taken before the append: the new text starts where the earlier ones end.
    const auto offset = static_cast<std::uint32_t>(m_store->texts.size());
    m_store->texts.append(text);
    return Value{offset, static_cast<std::uint32_t>(text.size()), kind, false};
}

Value DocumentBuilder::copiedScalar(const Json& scalar)
{
    switch (scalar.type()) {
    case Json::value_t::string:
        return copied(NodeKind::String, scalar.get_ref<const std::string&>());
    case Json::value_t::boolean:
        return boolean(scalar.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return copied(NodeKind::Number, scalar.dump());
    case Json::value_t::number_float: {
        const double real = scalar.get<double>();
        if (std::isnan(real)) return copied(NodeKind::Number, "nan");
        if (std::isinf(real)) return copied(NodeKind::Number, real < 0 ? "-inf" : "inf");
        // Goes through compactJson so that a real gets the same digits as elsewhere in compact
        // JSON; nan and infinities were handled above because JSON cannot write them.
        return copied(NodeKind::Number, compactJson(scalar));
    }
    default:
        return null();
    }
}

std::string DocumentBuilder::keyText(const Value& scalar) const
{
    switch (scalar.kind) {
    case NodeKind::String:
        return std::string(textOf(scalar));
    case NodeKind::Number:
        // Goes through the parsed value, not the digits as written, so that it matches
        // DocumentNode::scalarText.
        return velmora::scalarText(numberJson(textOf(scalar)));
    case NodeKind::Boolean:
        return scalar.offset != 0 ? "true" : "false";
    default:
        return "null";
    }
}

std::string_view DocumentBuilder::textOf(const Value& value) const
{
    return m_store->textOf(value);
}

// Looks for `name` among the open object's members. When found, its position is left in `repeatOf`
// for replaceNext(). When not, a wide object's table already records the name at the next
// position, so the caller must place it right away.
bool DocumentBuilder::isRepeated(Frame& frame, const Value& name)
{
    const std::string_view text = textOf(name);
    const auto memberName = [&](std::uint32_t member) { return textOf(m_pending[frame.start + 2 * member]); };
    // Comparing a few names in turn is enough here, and small objects then need no table.
    if (frame.members < kHashedObjectSize) {
        for (std::uint32_t i = 0; i < frame.members; ++i) {
            if (memberName(i) == text) {
                frame.repeatOf = i;
                return true;
            }
        }
        return false;
    }
    // Keeps the table at most half full, counting the name about to be added. It starts with 64
    // buckets at 16 members and is rebuilt with 128 at 32, since 2 * 33 is more than 64.
    if (frame.table.size() < 2 * (static_cast<std::size_t>(frame.members) + 1)) {
        frame.table.assign(std::max<std::size_t>(64, frame.table.size() * 2), 0);
        const std::size_t mask = frame.table.size() - 1;
        for (std::uint32_t i = 0; i < frame.members; ++i) {
            // Positions depend on the mask, so after growing, the members are hashed again from
            // their names in m_pending.
            std::size_t at = hashOf(memberName(i)) & mask;
            while (frame.table[at] != 0) at = (at + 1) & mask;
            frame.table[at] = i + 1;
        }
    }
    const std::size_t mask = frame.table.size() - 1;
    std::size_t at = hashOf(text) & mask;
    for (; frame.table[at] != 0; at = (at + 1) & mask) {
        if (memberName(frame.table[at] - 1) == text) {
            frame.repeatOf = frame.table[at] - 1;
            return true;
        }
    }
    frame.table[at] = frame.members + 1; // the name is placed next
    return false;
}

bool DocumentBuilder::place(Value value)
{
    // With no container open the value is the root, which is also how the outermost container
    // arrives from end().
    if (m_frames.empty()) {
        m_root = value;
        return true;
    }
    Frame& frame = m_frames.back();
    if (!frame.object) {
        m_pending.push_back(value);
        return true;
    }
    if (!frame.awaitingValue) {
        assert(value.kind == NodeKind::String);
        // Refused before anything is stored, so the object is unchanged and still expects a name
        // unless replaceNext() is called.
        if (isRepeated(frame, value)) return false;
        m_pending.push_back(value);
        ++frame.members;
        frame.awaitingValue = true;
        return true;
    }
    frame.awaitingValue = false;
    if (frame.replaceAt >= 0) {
        // Overwrites only the value's place, one after its name. If the old value was a container,
        // its slots stay in the store with nothing referring to them.
        m_pending[frame.start + 2 * static_cast<std::size_t>(frame.replaceAt) + 1] = value;
        frame.replaceAt = -1;
    } else {
        m_pending.push_back(value);
    }
    return true;
}

void DocumentBuilder::replaceNext()
{
    // Valid only right after place() has returned false, since it relies on the `repeatOf` that
    // call left. The next value then counts as a member's value, though no name was added.
    Frame& frame = m_frames.back();
    frame.replaceAt = frame.repeatOf;
    frame.awaitingValue = true;
}

void DocumentBuilder::startObject()
{
    m_frames.push_back(Frame{.start = m_pending.size(), .object = true});
}

void DocumentBuilder::startArray()
{
    m_frames.push_back(Frame{.start = m_pending.size(), .object = false});
}

// Children are stored before their container, which keeps each container's children side by side.
// For [1,[2,3]], the inner end() moves 2 and 3 to slots 0 and 1 and leaves one container value
// beside the 1; the outer end() moves both to slots 2 and 3, and finish() puts the root in slot 4.
Value DocumentBuilder::end()
{
    Frame frame = std::move(m_frames.back());
    // Removed before place() below, so that the finished container goes to its parent and not into
    // itself.
    m_frames.pop_back();
    FlatArray<Value>& nodes = m_store->nodes;
    const auto first = static_cast<std::uint32_t>(nodes.size());
    const auto children = static_cast<std::uint32_t>(m_pending.size() - frame.start);
    nodes.append(m_pending.data() + frame.start, children);
    // Must come before place(): the container takes the spot in m_pending where its children
    // began.
    m_pending.shrink(frame.start);
    const Value container{first, frame.object ? children / 2 : children,
                          frame.object ? NodeKind::Object : NodeKind::Array, false};
    // Keyed by first child slot. An empty container may share that number with a later one, but it
    // has no table, so keys do not clash.
    if (frame.object && !frame.table.empty()) {
        m_store->tables.emplace(first, std::pair(static_cast<std::uint32_t>(m_store->buckets.size()),
                                                 static_cast<std::uint32_t>(frame.table.size())));
        m_store->buckets.append(frame.table.data(), frame.table.size());
    }
    place(container);
    return container;
}

DocumentTree DocumentBuilder::finish()
{
    assert(m_frames.empty());
    // The root is no container's child, so it gets its slot here.
    m_store->nodes.push_back(m_root);
    m_store->root = static_cast<std::uint32_t>(m_store->nodes.size() - 1);
    // Hands the store to the tree, which makes it read-only; the builder has none afterwards and
    // must not be used again.
    return DocumentTree(std::shared_ptr<const DocumentStore>(std::move(m_store)));
}

} // namespace velmora
