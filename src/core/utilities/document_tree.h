// A description document as one flat tree: every value is a 12-byte slot in one array, a container's children lie
// side by side in it (an object's as key, value, key, value), and texts stay where the document has them unless an
// escape had to be decoded. Reading GitHub's 11 MB description this way takes a few allocations instead of a
// million, and the tree costs about the text's size again rather than ten times it.
#pragma once

#include "core/utilities/byte_buffer.h"
#include "core/utilities/json.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velmora {

enum class NodeKind : std::uint8_t
{
    Null,
    Boolean,
    Number,
    String,
    Object,
    Array
};

namespace detail {
struct DocumentStore;

/// An array of plain values in a ByteBuffer: a tree of millions of slots grows by remapping pages, never by
/// copying them, and touches fresh memory a huge page at a time.
template <typename T> class FlatArray
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    void append(const T* first, std::size_t count)
    {
        m_bytes.append(reinterpret_cast<const char*>(first), count * sizeof(T));
    }
    void push_back(const T& value) { append(&value, 1); }
    void shrink(std::size_t size) { m_bytes.truncate(size * sizeof(T)); }
    [[nodiscard]] std::size_t size() const { return m_bytes.size() / sizeof(T); }
    [[nodiscard]] bool empty() const { return m_bytes.empty(); }
    T& operator[](std::size_t index) { return data()[index]; }
    const T& operator[](std::size_t index) const { return data()[index]; }
    [[nodiscard]] T* data() { return reinterpret_cast<T*>(m_bytes.data()); }
    [[nodiscard]] const T* data() const { return reinterpret_cast<const T*>(m_bytes.data()); }

private:
    ByteBuffer m_bytes;
};
} // namespace detail

/// A view of one value of a DocumentTree, valid while the tree is. The default view is absent: reading it gives
/// nothing, like a member that is not there.
class DocumentNode
{
public:
    DocumentNode() = default;

    [[nodiscard]] bool exists() const { return m_store != nullptr; }
    explicit operator bool() const { return exists(); }
    [[nodiscard]] NodeKind kind() const;
    /// Absent, or the JSON null.
    [[nodiscard]] bool isNothing() const { return !exists() || kind() == NodeKind::Null; }
    [[nodiscard]] bool isObject() const { return exists() && kind() == NodeKind::Object; }
    [[nodiscard]] bool isArray() const { return exists() && kind() == NodeKind::Array; }
    [[nodiscard]] bool isString() const { return exists() && kind() == NodeKind::String; }
    [[nodiscard]] bool isBoolean() const { return exists() && kind() == NodeKind::Boolean; }
    [[nodiscard]] bool isNumber() const { return exists() && kind() == NodeKind::Number; }

    /// Members of an object, items of an array, 0 for anything else.
    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const { return size() == 0; }
    /// A string's text, decoded; a number's text as the document writes it; empty for anything else.
    [[nodiscard]] std::string_view text() const;
    [[nodiscard]] bool boolean() const;

    /// An array's item, or an object's member value, by position; absent past the end.
    [[nodiscard]] DocumentNode at(std::size_t index) const;
    [[nodiscard]] DocumentNode front() const { return at(0); }
    /// An object's member name by position.
    [[nodiscard]] std::string_view key(std::size_t index) const;
    /// The member of that name; absent when there is none or this is not an object. Wide objects are hashed.
    [[nodiscard]] DocumentNode find(std::string_view name) const;

    /// The value as a JSON tree, for the parts a record keeps (numbers read as the JSON reader reads them).
    [[nodiscard]] Json toJson() const;
    /// Its text form as a key or a name: text as it is, numbers as scalarText writes them, true/false, "null",
    /// containers in compact JSON.
    [[nodiscard]] std::string scalarText() const;
    /// Which slot this is: two views of one tree are the same value when their ids are equal.
    [[nodiscard]] std::uint32_t id() const { return m_slot; }

private:
    friend class DocumentTree;
    friend class DocumentBuilder;
    friend ByteBuffer prettyText(DocumentNode node);
    DocumentNode(const detail::DocumentStore* store, std::uint32_t slot)
        : m_store(store)
        , m_slot(slot)
    {
    }

    const detail::DocumentStore* m_store = nullptr;
    std::uint32_t m_slot = 0;
};

/// Equal as JSON values: members in the same order, numbers by value (1 and 1.0 are equal), texts decoded.
bool sameValue(DocumentNode a, DocumentNode b);

/// The pretty JSON form, laid out as prettyJson lays out a tree, numbers as the document writes them.
ByteBuffer prettyText(DocumentNode node);

/// An immutable document tree, shared by reference count.
class DocumentTree
{
public:
    /// The JSON null.
    DocumentTree();

    /// Reads JSON text, which must be valid UTF-8, by the JSON reader's rules: a repeated key keeps its first
    /// position and takes the last value; nesting deeper than kMaxJsonDepth is refused. Throws FormatError naming
    /// the line and column.
    static DocumentTree parseJson(ByteBuffer text);
    static DocumentTree parseJson(std::string_view text) { return parseJson(ByteBuffer(text)); }
    /// A tree of the same value, for values built in code.
    static DocumentTree fromJson(const Json& value);

    [[nodiscard]] DocumentNode root() const;

private:
    friend class DocumentBuilder;
    explicit DocumentTree(std::shared_ptr<const detail::DocumentStore> store)
        : m_store(std::move(store))
    {
    }
    std::shared_ptr<const detail::DocumentStore> m_store;
};

/// Builds a tree value by value, in document order, for the JSON and YAML readers.
class DocumentBuilder
{
public:
    /// One value, to place again (a YAML alias places the value its anchor names without copying it).
    struct Value
    {
        std::uint32_t offset = 0; // a text's first byte; a container's first child slot; a boolean's value
        std::uint32_t size = 0;   // a text's bytes; an array's items; an object's members
        NodeKind kind = NodeKind::Null;
        bool inSource = false; // the text lies in the source rather than in the decoded texts
    };

    /// `source` is the text values may point into.
    explicit DocumentBuilder(ByteBuffer source = {});
    ~DocumentBuilder();
    DocumentBuilder(const DocumentBuilder&) = delete;
    DocumentBuilder& operator=(const DocumentBuilder&) = delete;

    [[nodiscard]] std::string_view source() const;
    [[nodiscard]] std::size_t depth() const;
    /// Whether the next value placed is a member name.
    [[nodiscard]] bool expectsKey() const;

    [[nodiscard]] static Value null() { return {}; }
    [[nodiscard]] static Value boolean(bool value) { return {value ? 1u : 0u, 0, NodeKind::Boolean, false}; }
    /// A text or number lying in the source.
    [[nodiscard]] static Value inSource(NodeKind kind, std::size_t offset, std::size_t size);
    /// A text or number copied into the tree's own texts.
    [[nodiscard]] Value copied(NodeKind kind, std::string_view text);
    /// A scalar of a JSON tree (null, boolean, number or text) as a value.
    [[nodiscard]] Value copiedScalar(const Json& scalar);
    /// A scalar value's text form as a member name, as DocumentNode::scalarText gives it.
    [[nodiscard]] std::string keyText(const Value& scalar) const;

    /// Places a value: the root, an array's item, an object's member name (a String) or its value. A name already
    /// in the object gives false and is not placed: the caller refuses the document, or calls replaceNext and
    /// places the new value, which then takes the first one's place.
    bool place(Value value);
    void replaceNext();
    void startObject();
    void startArray();
    /// Closes the innermost container and places it; returns it.
    Value end();

    [[nodiscard]] DocumentTree finish();

private:
    std::unique_ptr<detail::DocumentStore> m_store;
    struct Frame;
    std::vector<Frame> m_frames;
    detail::FlatArray<Value> m_pending; // the children of the open containers, innermost last
    Value m_root;
    bool m_replaceNext = false;

    [[nodiscard]] std::string_view textOf(const Value& value) const;
    bool isRepeated(Frame& frame, const Value& name);
};

} // namespace velmora
