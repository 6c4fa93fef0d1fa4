// An immutable text held by reference count, with an index of its line starts: a response body is made once, off
// the UI thread, and then only shared by the result, the state, the remembered responses and the views.
#pragma once

#include "core/utilities/byte_buffer.h"

#include <memory>
#include <string>
#include <string_view>

namespace velmora {

class SharedText
{
public:
    /// The empty text; allocates nothing.
    SharedText() = default;
    /// Copies the text.
    SharedText(std::string_view text); // NOLINT(google-explicit-constructor): a text is a text
    SharedText(const std::string& text)
        : SharedText(std::string_view(text))
    {
    } // NOLINT(google-explicit-constructor)
    SharedText(const char* text)
        : SharedText(std::string_view(text))
    {
    } // NOLINT(google-explicit-constructor)
    /// Takes the bytes over. `lineStarts` holds the offset of each line as 32-bit values, the first one 0; when it is
    /// empty the lines are found here. Texts of 4 GiB and more are refused (std::length_error).
    explicit SharedText(ByteBuffer text, ByteBuffer lineStarts = {});

    [[nodiscard]] std::string_view view() const { return m_data ? m_data->text.view() : std::string_view(); }
    operator std::string_view() const { return view(); } // NOLINT(google-explicit-constructor)
    [[nodiscard]] std::size_t size() const { return view().size(); }
    [[nodiscard]] bool empty() const { return view().empty(); }
    /// The memory the text holds: its bytes and its line index.
    [[nodiscard]] std::size_t heldBytes() const { return m_data ? m_data->text.size() + m_data->lineStarts.size() : 0; }

    /// Lines are separated by "\n"; the empty text has one empty line, and a final "\n" starts one more.
    [[nodiscard]] std::size_t lineCount() const;
    /// The line without its "\n"; `index` must be below lineCount().
    [[nodiscard]] std::string_view line(std::size_t index) const;
    /// The line a byte is on; a byte past the end is on the last line.
    [[nodiscard]] std::size_t lineAt(std::size_t offset) const;

    /// True when both hold the very same buffer: what a view checks before it redraws.
    [[nodiscard]] bool sharesWith(const SharedText& other) const { return m_data == other.m_data; }

    friend bool operator==(const SharedText& a, const SharedText& b)
    {
        return a.m_data == b.m_data || a.view() == b.view();
    }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.view() == b; }

private:
    struct Data
    {
        ByteBuffer text;
        ByteBuffer lineStarts;
    };

    std::shared_ptr<const Data> m_data;
};

} // namespace velmora
