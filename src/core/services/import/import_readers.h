// What the readers of other clients' files share. Only the import itself includes this.
#pragma once

#include "core/services/import/collection_import.h"
#include "core/utilities/document_tree.h"

#include <string>

namespace velmora::importing {

using NewId = std::function<std::string()>;

/// How deep folders may nest in any collection read: a chain of thousands of groups, a few kilobytes of text, would
/// otherwise take the stack, and each folder's path name grows with its depth.
constexpr int kMaxFolderDepth = 32;
/// The size of the text a document was read from, else of its compact form: what an ExpansionBudget is set by.
std::uintmax_t sourceSize(const Json& document, std::uintmax_t sourceBytes);
/// The message for a folder deeper than that, naming the file and the place where it was met.
[[noreturn]] void failAsTooDeep(const std::string& file, const std::string& place);

/// What copying a folder's settings into each of its requests (and a base environment into each of its children)
/// may add: twice the source's size and 4 MB. A small file of many requests under one large token would
/// otherwise take gigabytes of memory and of disk; past the budget the import stops, naming it.
class ExpansionBudget
{
public:
    ExpansionBudget(std::string file, std::uintmax_t sourceBytes)
        : m_file(std::move(file))
        , m_allowed(kSlack)
    {
        grow(sourceBytes);
    }
    /// A source read a piece at a time (a Bruno folder) widens the budget with each piece.
    void grow(std::uintmax_t sourceBytes) { m_allowed += 2 * sourceBytes; }
    void charge(std::uintmax_t bytes, const std::string& place);
    void charge(const RequestAuth& auth, const std::string& place);
    void charge(const OrderedStringMap& values, const std::string& place);

private:
    static constexpr std::uintmax_t kSlack = 4 * 1024 * 1024;
    std::string m_file;
    std::uintmax_t m_allowed;
    std::uintmax_t m_spent = 0;
};

std::string upper(std::string text);
/// Without the spaces, tabs and carriage returns at either end.
std::string trimmed(std::string_view text);
/// Outside files put anything anywhere: a flag or a text of another type reads as absent, never as a failure.
bool flag(const Json& object, const char* key);
std::string textOr(const Json& object, const char* key);
/// How an authentication Velmora lacks is named in the list of what did not carry: "oauth2" is "OAuth 2.0".
std::string authName(const std::string& type);
/// The method named, or GET with a line in `notCarried` when Velmora lacks it.
std::string methodNamed(const std::string& name, const std::string& place, std::vector<std::string>& notCarried);

bool isPostmanCollection(const Json& document);
bool isPostmanCollection(DocumentNode document);
bool isPostmanEnvironment(const Json& document);
/// A Postman collection read from the compact tree; `sourceBytes` sets how much inherited settings may add.
CollectionImport readPostmanTree(DocumentNode document, const std::string& shownName, const NewId& newId,
                                 std::uintmax_t sourceBytes);

bool isHar(const Json& document);
/// The entries are handed over one at a time: a recording read from the compact tree is never copied whole.
CollectionImport readHarEntries(std::size_t count, const std::function<Json(std::size_t)>& entryAt,
                                const std::string& shownName, const std::string& collectionName, bool onlyXhr,
                                const NewId& newId);

bool isInsomnia(const Json& document);
bool isInsomnia(DocumentNode document);
/// An Insomnia export read from the compact tree; `sourceBytes` sets how much inherited settings may add.
CollectionImport readInsomniaTree(DocumentNode document, const std::string& shownName, const NewId& newId,
                                  std::uintmax_t sourceBytes);

} // namespace velmora::importing

namespace velmora::importing {

/// One block of a `.bru` file: `name {` … `}` holds lines (a dictionary's or a text's), `name [` … `]` a list.
struct BruBlock
{
    std::string name;
    int line = 0; // where it opens, from 1
    bool isList = false;
    std::vector<std::string> lines; // its content, one indentation level taken off, as written otherwise
};

/// A `.bru` file's blocks in order. Throws FormatError naming the file and the line for anything but blocks, a
/// block left open, or a block named twice (only "example" blocks repeat, one per saved example).
std::vector<BruBlock> parseBruBlocks(std::string_view text, const std::string& shownName);

struct BruEntry
{
    std::string key;
    std::string value;
    bool enabled = true;                    // written with a leading "~" when off
    std::vector<std::string> items;         // a list value: "tags: [" with an item a line up to "]", or "[a, b]"
    std::optional<std::string> description; // from an "@description(…)" line above it
};

/// The `key: value` lines of a dictionary block; a value of `'''` opens a text that runs to the next `'''` line,
/// one of `[` a list that runs to the next `]` line. `@name(…)` lines annotate the entry below them (a text in
/// quotes, or in `'''` over lines); of those only a description is kept. Throws FormatError by line for any other line.
std::vector<BruEntry> bruDictionary(const BruBlock& block, const std::string& shownName);
/// The items of a list block, separated by commas or lines, annotated as a dictionary's entries are.
std::vector<BruEntry> bruList(const BruBlock& block, const std::string& shownName);

} // namespace velmora::importing
