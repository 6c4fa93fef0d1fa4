// Names, labels and parsing of the request enumerations.
#include "core/models/velmora_enums.h"

#include "core/utilities/velmora_utils.h"

namespace velmora {
namespace {

// Looks up the texts of the request enumerations in one table per enumeration, and parses texts
// back. entryOf uses the enumerator's number as the index, so each table must list its entries in
// the enum's order, starting at zero, without gaps. parseName searches by name instead and ignores
// case. Method texts take a path of their own, because methodToken also accepts methods outside
// the table.
template <typename Enum, std::size_t N>
const EnumText<Enum>& entryOf(const std::array<EnumText<Enum>, N>& table, Enum value)
{
    return table[static_cast<std::size_t>(value)];
}

template <typename Enum, std::size_t N>
Enum parseName(const std::array<EnumText<Enum>, N>& table, std::string_view text, Enum fallback)
{
    const std::string lowered = lowerCase(text);
    for (const auto& entry : table)
        if (lowerCase(entry.name) == lowered) return entry.value;
    // An unknown name is not reported; the caller gets the fallback it passed in.
    return fallback;
}

} // namespace

std::string_view enumName(HttpMethod value)
{
    return entryOf(kHttpMethods, value).name;
}
std::string_view enumName(RequestBodyType value)
{
    return entryOf(kRequestBodyTypes, value).name;
}
std::string_view enumName(AuthType value)
{
    return entryOf(kAuthTypes, value).name;
}
std::string_view enumName(ApiKeyLocation value)
{
    return entryOf(kApiKeyLocations, value).name;
}
std::string_view enumName(SnippetLanguage value)
{
    return entryOf(kSnippetLanguages, value).name;
}

std::string_view label(HttpMethod value)
{
    return entryOf(kHttpMethods, value).label;
}
std::string_view label(RequestBodyType value)
{
    return entryOf(kRequestBodyTypes, value).label;
}
std::string_view label(AuthType value)
{
    return entryOf(kAuthTypes, value).label;
}
std::string_view label(ApiKeyLocation value)
{
    return entryOf(kApiKeyLocations, value).label;
}
std::string_view label(SnippetLanguage value)
{
    return entryOf(kSnippetLanguages, value).label;
}

RequestBodyType BodyTypeLabels::parse(std::string_view text)
{
    // Matches the entries' names, not their labels; unknown text becomes Json.
    return parseName(kRequestBodyTypes, text, RequestBodyType::Json);
}
bool isMethodToken(std::string_view text)
{
    // The marks that HTTP allows in a token besides letters and digits. "X-SYNC" passes; "GET /"
    // fails at the space.
    constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
    if (text.empty() || text.size() > 64) return false;
    for (const char c : text) {
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alphanumeric && kTokenMarks.find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::string methodToken(std::string_view text)
{
    // An empty result means the text cannot be a method.
    if (!isMethodToken(text)) return {};
    const std::string lowered = lowerCase(text);
    // The name is compared as it stands in the table, so it must be lower case there to match. A
    // match returns the label; other tokens keep their case, since HTTP methods are
    // case-sensitive.
    for (const auto& entry : kHttpMethods)
        if (entry.name == lowered) return std::string(entry.label);
    return std::string(text);
}

AuthType AuthTypeLabels::parse(std::string_view text)
{
    return parseName(kAuthTypes, text, AuthType::None);
}

} // namespace velmora
