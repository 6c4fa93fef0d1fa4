// Turns outside JSON text into a tree through our own SAX handler. The stock tree builder searches an ordered
// object's keys on every insert, which is quadratic for wide objects, and it knows no depth limit.
#include "core/utilities/velmora_utils.h"

#include "core/errors.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <unordered_map>

namespace velmora {
namespace {

// Objects wider than this get a hash index of their keys while they are read.
constexpr std::size_t kIndexedObjectSize = 16;
constexpr std::size_t kMaxMessageLength = 300;

using ObjectEntries = std::vector<std::pair<const std::string, Json>>;

struct Frame
{
    Json* container = nullptr;
    Json* slot = nullptr; // where the value of the last key goes (objects only)
    std::unordered_map<std::string, std::size_t> index;
};

class TreeBuilder
{
public:
    explicit TreeBuilder(Json& root)
        : m_root(root)
    {
    }

    bool null() { return put(Json(nullptr)) != nullptr; }
    bool boolean(bool value) { return put(Json(value)) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)) != nullptr; }
    bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)) != nullptr; }
    bool string(std::string& value) { return put(Json(std::move(value))) != nullptr; }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& name)
    {
        Frame& frame = m_stack.back();
        auto& entries = static_cast<ObjectEntries&>(frame.container->get_ref<Json::object_t&>());
        if (const auto existing = findKey(frame, entries, name)) {
            // A repeated key keeps its first position and takes the last value.
            frame.slot = &entries[*existing].second;
            *frame.slot = nullptr;
            return true;
        }
        if (!frame.index.empty() || entries.size() + 1 >= kIndexedObjectSize) {
            if (frame.index.empty())
                for (std::size_t i = 0; i < entries.size(); ++i) frame.index.emplace(entries[i].first, i);
            frame.index.emplace(name, entries.size());
        }
        entries.emplace_back(std::move(name), nullptr);
        frame.slot = &entries.back().second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        m_error = error.what();
        return false;
    }

    [[nodiscard]] bool depthExceeded() const { return m_depthExceeded; }
    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    static std::optional<std::size_t> findKey(const Frame& frame, const ObjectEntries& entries, const std::string& name)
    {
        if (!frame.index.empty()) {
            const auto it = frame.index.find(name);
            return it == frame.index.end() ? std::nullopt : std::optional(it->second);
        }
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].first == name) return i;
        return std::nullopt;
    }

    Json* put(Json&& value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Frame& frame = m_stack.back();
        if (frame.container->is_array()) {
            auto& items = frame.container->get_ref<Json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *frame.slot = std::move(value);
        return frame.slot;
    }

    bool open(Json&& container)
    {
        if (m_stack.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
            m_depthExceeded = true;
            return false;
        }
        Json* placed = put(std::move(container));
        m_stack.push_back(Frame{placed, nullptr, {}});
        return true;
    }

    bool close()
    {
        m_stack.pop_back();
        return true;
    }

    Json& m_root;
    std::vector<Frame> m_stack;
    bool m_depthExceeded = false;
    std::string m_error;
};

std::string position(std::string_view text, std::size_t offset)
{
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Where the nesting first goes past the limit; only called after the parser stopped for that reason.
std::size_t offsetOfExcessiveNesting(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxJsonDepth) return i;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return text.size();
}

// "[json.exception.parse_error.101] parse error at line 3, column 7: syntax error …" → "line 3, column 7: syntax …"
std::string describeParseError(const std::string& raw)
{
    std::string message = raw;
    if (const auto at = message.find(" at line "); at != std::string::npos)
        message = message.substr(at + 4);
    else if (const auto bracket = message.find("] "); message.starts_with("[json.") && bracket != std::string::npos)
        message = message.substr(bracket + 2);
    if (message.size() > kMaxMessageLength) message = message.substr(0, kMaxMessageLength) + "…";
    return toValidUtf8(message);
}

} // namespace

Json parseJson(std::string_view text)
{
    // The library's reader takes a NUL byte for the end of the input and would accept "{}\0junk".
    if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
        const auto offset = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
        throw FormatError(position(text, offset) + ": unexpected NUL byte");
    }
    Json root;
    TreeBuilder builder(root);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
    if (ok) return root;
    if (builder.depthExceeded()) {
        throw FormatError(position(text, offsetOfExcessiveNesting(text)) + ": nesting deeper than " +
                          std::to_string(kMaxJsonDepth) + " levels");
    }
    throw FormatError(describeParseError(builder.error()));
}

} // namespace velmora
