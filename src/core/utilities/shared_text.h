// An immutable text held by reference count, with an index of its line starts: a response body is made once, off
// the UI thread, and then only shared by the result, the state, the remembered responses and the views.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class SharedText
{
public:
    /// The empty text; allocates nothing.
    SharedText() = default;
    /// Takes the text over and indexes its lines; texts of 4 GiB and more are refused (std::length_error).
    SharedText(std::string text); // NOLINT(google-explicit-constructor): a text is a text
    SharedText(const char* text) : SharedText(std::string(text)) {}

    [[nodiscard]] const std::string& str() const { return m_data ? m_data->text : emptyText(); }
    operator const std::string&() const { return str(); } // NOLINT(google-explicit-constructor)
    operator std::string_view() const { return str(); }  // NOLINT(google-explicit-constructor)
    [[nodiscard]] std::size_t size() const { return str().size(); }
    [[nodiscard]] bool empty() const { return str().empty(); }

    /// Lines are separated by "\n"; the empty text has one empty line, and a final "\n" starts one more.
    [[nodiscard]] std::size_t lineCount() const { return m_data ? m_data->lineStarts.size() : 1; }
    /// The line without its "\n"; `index` must be below lineCount().
    [[nodiscard]] std::string_view line(std::size_t index) const;

    /// True when both hold the very same buffer: what a view checks before it redraws.
    [[nodiscard]] bool sharesWith(const SharedText& other) const { return m_data == other.m_data; }

    friend bool operator==(const SharedText& a, const SharedText& b)
    {
        return a.m_data == b.m_data || a.str() == b.str();
    }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }

private:
    struct Data
    {
        std::string text;
        std::vector<std::uint32_t> lineStarts;
    };
    static const std::string& emptyText();

    std::shared_ptr<const Data> m_data;
};

} // namespace velmora
