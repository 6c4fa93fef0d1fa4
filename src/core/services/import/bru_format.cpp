// The `.bru` text format: blocks, and the dictionaries and lists inside them. The reader is strict: a file that is
// not blocks is refused with its line, never read halfway.
#include "core/services/import/import_readers.h"

#include "core/errors.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::importing {
namespace {

// Block names are words joined by ':' and '-': "body:form-urlencoded", "auth:bearer", "params:query".
bool isBlockName(std::string_view name)
{
    // The parameter is an unsigned char because std::isalnum is undefined for negative values,
    // which bytes beyond ASCII can have as plain char.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == ':' || c == '-' || c == '_';
    });
}

} // namespace

// Goes line by line in one of two states: inside a block, lines are collected almost raw for
// bruDictionary, bruList or a body's text; between blocks, only blank lines and openers are
// accepted. Anything else throws a FormatError.
std::vector<BruBlock> parseBruBlocks(std::string_view text, const std::string& shownName)
{
    const auto fail = [&](int line, const std::string& what) -> void {
        throw FormatError(shownName + ": line " + std::to_string(line) + ": " + what);
    };
    std::vector<BruBlock> blocks;
    std::set<std::string> names;
    // Points into `blocks`, which growing may move. That holds because a block is added only while
    // none is open, and the pointer is taken after the addition.
    BruBlock* open = nullptr;
    int number = 0;
    // After the last line `start` is one past the size, which ends the loop. A text that ends in a
    // newline gives one more, empty line.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Without this, a file with Windows line ends would never match its closers, which are
        // compared exactly.
        if (line.ends_with('\r')) line.remove_suffix(1);
        ++number;
        start = end + 1;
        if (open) {
            // Only a closer at the line's very start ends a block: an indented "}" belongs to a body's text.
            if (line == (open->isList ? "]" : "}")) {
                open = nullptr;
                continue;
            }
            std::size_t indent = 0;
            while (indent < 2 && indent < line.size() && line[indent] == ' ') ++indent;
            // Takes off one level of indentation, up to two spaces or a single tab. Deeper
            // indentation is content: a line indented by four spaces keeps two.
            if (indent < line.size() && line[indent] == '\t' && indent == 0) indent = 1;
            open->lines.emplace_back(line.substr(indent));
            continue;
        }
        const std::string content = trimmed(line);
        if (content.empty()) {
            if (end == text.size()) break;
            continue;
        }
        // "headers {" splits into the opener '{' and the name "headers". A lone "{" leaves an
        // empty name, which isBlockName rejects.
        const char opener = content.back();
        const std::string name = trimmed(std::string_view(content).substr(0, content.size() - 1));
        if ((opener != '{' && opener != '[') || !isBlockName(name)) {
            // The first format of these files was lines such as "name Ping" and "method GET", without blocks.
            const std::string word = content.substr(0, content.find(' '));
            if (blocks.empty() && content.find(' ') != std::string::npos &&
                (word == "name" || word == "method" || word == "url" || word == "type" || word == "ver" ||
                 word == "seq"))
                fail(number, "\"" + content.substr(0, 60) +
                                 "\" is the first format of Bruno files, which is not read: "
                                 "open the collection in a current Bruno, which writes it anew");
            fail(number, "expected a block such as \"headers {\", found \"" + content.substr(0, 60) + "\"");
        }
        // The name is recorded by the test itself. Only "example" may come more than once.
        if (!names.insert(name).second && name != "example") fail(number, "the block \"" + name + "\" appears twice");
        // `line` is the opener's own line, so the entry `lines[i]` stands at line + 1 + i; the
        // readers below count on this for their messages.
        blocks.push_back(BruBlock{.name = name, .line = number, .isList = opener == '['});
        open = &blocks.back();
        if (end == text.size()) break;
    }
    // Reported at the opener, since a missing closer makes the block swallow everything up to the
    // end of the text.
    if (open)
        fail(open->line, "the block \"" + open->name + "\" is never closed (a \"" + (open->isList ? "]" : "}") +
                             "\" alone on a line)");
    return blocks;
}

namespace {

// The text inside "@name(…)": quoted with ' or ", or with ''' over the lines that follow, which `i` then passes.
std::optional<std::string> annotationText(const std::vector<std::string>& lines, std::size_t& i,
                                          const std::string& where)
{
    const std::string line = trimmed(lines[i]);
    const std::size_t open = line.find('(');
    if (open == std::string::npos) return std::nullopt; // a bare "@number"
    const std::string argument = line.substr(open + 1);
    if (argument == "'''") {
        std::string text;
        std::size_t j = i + 1;
        for (; j < lines.size() && trimmed(lines[j]) != "''')"; ++j) {
            // Line breaks go between lines only, so the text has none at its end: "  a" and "  b"
            // give "a", a break, "b".
            if (j > i + 1) text += '\n';
            const std::string& each = lines[j];
            text += each.starts_with("  ") ? each.substr(2) : each;
        }
        if (j == lines.size())
            throw FormatError(where + ": the text of \"" + line.substr(0, open) + "\" is never closed with ''')");
        // Left on the closing line: the caller's own ++i then moves to the line after it.
        i = j;
        return text;
    }
    // The argument still has its ')', so the shortest quoted one is three characters, two quotes
    // and the parenthesis, for an empty text.
    const bool quoted = argument.size() >= 3 && argument.ends_with(')') &&
                        (argument[0] == '\'' || argument[0] == '"') && argument[argument.size() - 2] == argument[0];
    if (!quoted) return argument.substr(0, argument.size() - (argument.ends_with(')') ? 1 : 0));
    // For "'hi')", five characters long, this takes two from position 1: "hi".
    std::string text = argument.substr(1, argument.size() - 3);
    // The search resumes one past the character that moved into the backslash's place, so an
    // escaped backslash leaves one behind instead of vanishing.
    if (argument[0] == '"') // a double-quoted text escapes its quotes and backslashes
        for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 1)) text.erase(at, 1);
    return text;
}

} // namespace

std::vector<BruEntry> bruDictionary(const BruBlock& block, const std::string& shownName)
{
    std::vector<BruEntry> entries;
    // Waits for the next entry; blank lines and other annotations in between leave it standing.
    std::optional<std::string> description;
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        // Taken before `i` moves over a multi-line text, so that errors name the line where the
        // entry began.
        const int number = block.line + 1 + static_cast<int>(i);
        std::string line = trimmed(block.lines[i]);
        if (line.empty()) continue;
        if (line.starts_with('@')) {
            // Called for every annotation, not just "@description": it moves `i` past a multi-line
            // text, whose lines would otherwise be read as entries.
            std::optional<std::string> text =
                annotationText(block.lines, i, shownName + ": line " + std::to_string(number));
            if (line.starts_with("@description")) description = std::move(text);
            continue;
        }
        BruEntry entry;
        // Taking the description also empties it, so it belongs to one entry and does not leak
        // into those after it.
        entry.description = std::exchange(description, std::nullopt);
        if (line.starts_with('~')) {
            entry.enabled = false;
            line.erase(0, 1);
        }
        std::size_t colon;
        if (line.starts_with('"')) { // a quoted name may hold ':'
            const std::size_t close = line.find('"', 1);
            // The colon is looked for from the closing quote on: `"a:b": 1` gives the key "a:b"
            // and the value "1". A missing quote passes npos on to the error below.
            colon = close == std::string::npos ? close : line.find(':', close);
            if (colon != std::string::npos) entry.key = line.substr(1, close - 1);
        } else {
            colon = line.find(':');
            if (colon != std::string::npos) entry.key = trimmed(std::string_view(line).substr(0, colon));
        }
        if (colon == std::string::npos || entry.key.empty())
            throw FormatError(shownName + ": line " + std::to_string(number) + ": in \"" + block.name +
                              "\", expected \"name: value\", found \"" + line.substr(0, 60) + "\"");
        entry.value = trimmed(std::string_view(line).substr(colon + 1));
        if (entry.value == "'''") {
            std::string value;
            std::size_t j = i + 1;
            for (; j < block.lines.size() && trimmed(block.lines[j]) != "'''"; ++j) {
                if (j > i + 1) value += '\n';
                const std::string& text = block.lines[j];
                value += text.starts_with("  ") ? text.substr(2) : text;
            }
            if (j == block.lines.size())
                throw FormatError(shownName + ": line " + std::to_string(number) + ": the text of \"" + entry.key +
                                  "\" is never closed with '''");
            entry.value = std::move(value);
            i = j;
        } else if (entry.value == "[") {
            std::size_t j = i + 1;
            // Here each line is one item, commas included, unlike in bruList.
            for (; j < block.lines.size() && trimmed(block.lines[j]) != "]"; ++j)
                if (std::string item = trimmed(block.lines[j]); !item.empty()) entry.items.push_back(std::move(item));
            if (j == block.lines.size())
                throw FormatError(shownName + ": line " + std::to_string(number) + ": the list \"" + entry.key +
                                  "\" is never closed with ]");
            entry.value.clear();
            i = j;
        } else if (entry.value.starts_with('[') && entry.value.ends_with(']')) {
            // A list on one line, such as "[a, b]", is read as a block of that single line and
            // gives "a" and "b". The value holds both brackets here, so the size is at least 2;
            // "[]" gives no items.
            for (const BruEntry& item :
                 bruList(BruBlock{.lines = {entry.value.substr(1, entry.value.size() - 2)}}, shownName))
                entry.items.push_back(item.key);
            entry.value.clear();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Items are separated by line ends and by commas: "a, ~b" gives "a" enabled and "b" disabled.
std::vector<BruEntry> bruList(const BruBlock& block, const std::string& shownName)
{
    std::vector<BruEntry> items;
    std::optional<std::string> description;
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        const std::string& line = block.lines[i];
        if (trimmed(line).starts_with('@')) { // the next item's annotation, as in a dictionary
            const int number = block.line + 1 + static_cast<int>(i);
            std::optional<std::string> text =
                annotationText(block.lines, i, shownName + ": line " + std::to_string(number));
            if (trimmed(line).starts_with("@description")) description = std::move(text);
            continue;
        }
        std::size_t start = 0;
        while (start <= line.size()) {
            std::size_t comma = line.find(',', start);
            if (comma == std::string::npos) comma = line.size();
            std::string item = trimmed(std::string_view(line).substr(start, comma - start));
            // Moved on before the test for an empty item, or "a,,b" would loop forever at its
            // second comma.
            start = comma + 1;
            if (item.empty()) continue;
            const bool enabled = !item.starts_with('~');
            // The description goes to the first item after its annotation; further items on the
            // same line get none.
            items.push_back(BruEntry{.key = enabled ? item : item.substr(1),
                                     .enabled = enabled,
                                     .description = std::exchange(description, std::nullopt)});
        }
    }
    return items;
}

} // namespace velmora::importing
