// Where each value of a JSON text lies, without building a tree: the response viewer browses a body of 100 MiB
// through this at 16 bytes per value, where a tree of nodes costs ten times the text.
#pragma once

#include "core/utilities/json.h"
#include "core/utilities/shared_text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

class JsonIndex
{
public:
    enum class Kind : std::uint8_t
    {
        Object,
        Array,
        String,
        Number,
        Boolean,
        Null
    };
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    static constexpr std::uint32_t kRoot = 0;

    /// The index of the text's values, or nothing when the text is not JSON by parseJson's rules or is the JSON
    /// null (as tryDecodeJson reads it). Linear in the text; holds only the text and 16 bytes per value.
    static std::optional<JsonIndex> build(SharedText text);
    /// The same, shared; none as well when there is no memory for the index, and the body is then shown as text.
    static std::shared_ptr<const JsonIndex> buildShared(SharedText text) noexcept;

    [[nodiscard]] const SharedText& text() const { return m_text; }
    /// Values in document order; the root is 0.
    [[nodiscard]] std::uint32_t size() const { return static_cast<std::uint32_t>(m_nodes.size()); }
    /// The memory of the index itself, apart from the text it reads.
    [[nodiscard]] std::size_t heldBytes() const { return m_nodes.capacity() * sizeof(Node); }
    [[nodiscard]] Kind kind(std::uint32_t node) const { return static_cast<Kind>(m_nodes[node].count >> kKindShift); }
    [[nodiscard]] bool isContainer(std::uint32_t node) const { return kind(node) <= Kind::Array; }
    [[nodiscard]] std::uint32_t parent(std::uint32_t node) const { return m_nodes[node].parent; }
    /// Members of an object, items of an array, 0 for anything else.
    [[nodiscard]] std::uint32_t childCount(std::uint32_t node) const { return m_nodes[node].count & kCountMask; }
    /// The node after the value's last descendant: the values inside it are the nodes between.
    [[nodiscard]] std::uint32_t end(std::uint32_t node) const { return m_nodes[node].after; }
    /// The offset of the value's first byte in the text.
    [[nodiscard]] std::size_t offset(std::uint32_t node) const { return m_nodes[node].begin; }
    /// The value a byte of the text belongs to: the scalar it is in, the member whose name it is in, else the
    /// innermost container around it.
    [[nodiscard]] std::uint32_t nodeAt(std::size_t offset) const;
    /// The children in order; linear in their number.
    [[nodiscard]] std::vector<std::uint32_t> children(std::uint32_t node) const;

    /// The value's text as written: a scalar's token, or a container from its bracket to the matching one.
    [[nodiscard]] std::string_view valueText(std::uint32_t node) const;
    /// The member name of an object's member, decoded; empty for anything else. Names longer than `maxBytes`
    /// are cut after a whole character.
    [[nodiscard]] std::string memberName(std::uint32_t node, std::size_t maxBytes = 4096) const;
    /// A scalar's value: strings longer than `maxBytes` are cut after a whole character, so showing the start of a
    /// huge string costs no more than a short one. Containers give an empty object or array.
    [[nodiscard]] Json scalar(std::uint32_t node, std::size_t maxBytes = std::string::npos) const;

private:
    struct Node
    {
        std::uint32_t begin;  // offset of the value's first byte
        std::uint32_t after;  // the node after the value's last descendant
        std::uint32_t parent; // kNone for the root
        std::uint32_t count;  // children, and the kind in the top bits: a tree of thousands of rows is laid out
                              // without touching the text
    };
    static constexpr int kKindShift = 29;
    static constexpr std::uint32_t kCountMask = (1u << kKindShift) - 1; // far more than 100 MiB of text can hold

    explicit JsonIndex(SharedText text)
        : m_text(std::move(text))
    {
    }
    void scan(std::size_t expectedValues);
    [[nodiscard]] std::size_t scalarEnd(std::size_t begin, std::size_t limit) const;
    /// The offsets of the opening and closing quotes of a member's name.
    [[nodiscard]] std::pair<std::size_t, std::size_t> nameQuotes(std::uint32_t node) const;

    SharedText m_text;
    std::vector<Node> m_nodes;
};

/// The decoded text of a JSON string token (with its quotes) of valid JSON; a token cut short is decoded as far
/// as its last whole character.
std::string decodeJsonStringToken(std::string_view token);

} // namespace velmora
