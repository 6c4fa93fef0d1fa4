// Reading a data file once: a CSV is kept as its own text with where each cell lies; a JSON list is parsed once and
// kept as the compact text of each value.
#include "core/services/run/run_data.h"

#include "core/errors.h"
#include "core/services/storage/file_io.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace velmora {
namespace {

// Turns a CSV or JSON data file into rows that are cut out only on request. readFile picks the
// parser by the file's ending. Both parsers fill the same tables: a start and an end offset per
// cell, and per row the index of its first cell. An offset below the length of m_text points into
// the file's own text, and a larger one into m_extra, which holds what had to be rewritten. row()
// walks a row's cells through cell() and pairs them with the columns by position, so the cells
// must stay in column order.
constexpr std::uintmax_t kMaxDataBytes = 1024ULL * 1024 * 1024;

[[noreturn]] void fault(const std::string& shownName, std::size_t line, const std::string& what)
{
    throw FormatError(shownName + ": line " + std::to_string(line) + ": " + what);
}

// A quoted field's text with each doubled quote made one.
std::string withSingleQuotes(std::string_view quoted)
{
    // Relies on the parser having accepted the field, so that each quote inside is followed by its
    // twin: a""b becomes a"b.
    std::string text;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        text += quoted[i];
        if (quoted[i] == '"') ++i; // the second of a doubled quote
    }
    return text;
}

} // namespace

RunData RunData::fromCsv(std::string text, const std::string& shownName)
{
    // Offsets are 32 bits wide and run on from the text into m_extra. Unescaped cells are shorter
    // than their source, so the two together stay below twice this limit and fit.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max() / 2)
        throw FormatError(shownName + ": too large for a data file");
    RunData data;
    data.m_text = std::move(text);
    // Views the text inside data, not the parameter that was moved from. m_text must not change
    // while parsing goes on.
    const std::string_view all = data.m_text;
    // As many cells as separators, near enough: the offsets are made once, not grown by doubling.
    const auto separators =
        static_cast<std::size_t>(std::ranges::count_if(all, [](char c) { return c == ',' || c == '\n'; }));
    data.m_cellStart.reserve(separators + 1);
    data.m_cellEnd.reserve(separators + 1);
    std::vector<std::string> header;
    std::size_t at = all.starts_with("\xEF\xBB\xBF") ? 3 : 0; // a byte order mark is not part of a name
    std::size_t line = 1;
    bool inHeader = true;
    // Header fields are copied out as names and leave no offsets. Later cells only record where
    // they lie; with a text of 100 bytes and 5 bytes already in m_extra, the cell a""b gets start
    // 105 and end 108.
    const auto addCell = [&](std::size_t start, std::size_t end, bool doubledQuotes, std::size_t rowLine,
                             std::size_t fields) {
        const std::string_view cell = all.substr(start, end - start);
        const std::string unescaped = doubledQuotes ? withSingleQuotes(cell) : std::string();
        if (inHeader) {
            header.emplace_back(doubledQuotes ? unescaped : std::string(cell));
            return;
        }
        // The count of fields starts at zero, so under a header of three columns the index 3, a
        // fourth field, is the first one refused.
        if (fields >= header.size())
            fault(shownName, rowLine, "a row of more fields than the header's " + std::to_string(header.size()));
        if (doubledQuotes) {
            data.m_cellStart.push_back(static_cast<std::uint32_t>(all.size() + data.m_extra.size()));
            data.m_extra += unescaped;
            data.m_cellEnd.push_back(static_cast<std::uint32_t>(all.size() + data.m_extra.size()));
        } else {
            data.m_cellStart.push_back(static_cast<std::uint32_t>(start));
            data.m_cellEnd.push_back(static_cast<std::uint32_t>(end));
        }
    };
    // Each pass takes one blank line or one whole row. The first row that is not blank becomes the
    // header, even when blank lines come before it.
    while (at < all.size()) {
        // A blank line between rows is no row.
        if (all[at] == '\n' || (all[at] == '\r' && at + 1 < all.size() && all[at + 1] == '\n')) {
            at += all[at] == '\r' ? 2 : 1;
            ++line;
            continue;
        }
        const std::size_t rowLine = line;
        // The number of cells so far is the index of this row's first cell. It must be noted
        // before the row's fields are added.
        if (!inHeader) data.m_rowStart.push_back(static_cast<std::uint32_t>(data.m_cellEnd.size()));
        std::size_t fields = 0;
        // Runs once per field. After a trailing comma it starts again even at the end of the text,
        // so "a,b," has three fields, the last empty; the bounds checks below are needed for that
        // case.
        while (true) {
            std::size_t start = at;
            std::size_t end = at;
            bool doubled = false;
            if (at < all.size() && all[at] == '"') {
                start = ++at;
                while (true) {
                    // Names the line where the row began, because the search for the closing quote
                    // has by now run to the end of the text.
                    if (at >= all.size()) fault(shownName, rowLine, "a quoted field is not closed");
                    if (all[at] == '"') {
                        if (at + 1 < all.size() && all[at + 1] == '"') {
                            doubled = true;
                            at += 2;
                            continue;
                        }
                        // The end excludes the closing quote, while the position moves past it to
                        // the separator.
                        end = at++;
                        break;
                    }
                    // Line breaks inside quotes belong to the field but still count, so that later
                    // faults name the right line of the file.
                    if (all[at] == '\n') ++line;
                    ++at;
                }
                if (at < all.size() && all[at] != ',' && all[at] != '\n' && all[at] != '\r')
                    fault(shownName, line, "text after a quoted field's closing quote");
            } else {
                while (at < all.size() && all[at] != ',' && all[at] != '\n' && all[at] != '\r') {
                    if (all[at] == '"') fault(shownName, line, "a quote inside a field that is not quoted");
                    ++at;
                }
                end = at;
            }
            addCell(start, end, doubled, rowLine, fields++);
            if (at < all.size() && all[at] == ',') {
                ++at;
                continue;
            }
            // Takes CRLF, LF or a lone CR as the end of a row; only LF raises the line number.
            if (at < all.size() && all[at] == '\r') ++at;
            if (at < all.size() && all[at] == '\n') {
                ++at;
                ++line;
            }
            break;
        }
        if (inHeader)
            inHeader = false;
        else
            ++data.m_rowCount;
    }
    // Reached with no header when the text is empty or holds nothing but blank lines.
    if (header.empty()) throw FormatError(shownName + ": no header row naming the columns");
    data.m_columns = std::move(header);
    data.m_extra.shrink_to_fit();
    return data;
}

RunData RunData::fromJson(std::string_view text, const std::string& shownName)
{
    const Json list = fileio::parseJsonFile(std::string(text), shownName);
    if (!list.is_array()) throw FormatError(shownName + ": a data file in JSON is a list of objects");
    RunData data;
    data.m_jsonCells = true;
    // A first pass gathers the columns of all objects in the order they are first met, since a
    // later object may bring a name the earlier ones lack.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Json& item = list[i];
        if (!item.is_object()) throw FormatError(shownName + ": item " + std::to_string(i + 1) + " is not an object");
        for (const auto& [name, value] : item.items())
            if (std::find(data.m_columns.begin(), data.m_columns.end(), name) == data.m_columns.end())
                data.m_columns.push_back(name);
    }
    // Every row gets one cell per column, and m_text stays empty, so offsets count from the start
    // of m_extra. For [{"a":1},{"b":2}] the columns are a and b, the cells 1, empty, empty, 2, and
    // the rows start at cells 0 and 2.
    for (const Json& item : list) {
        data.m_rowStart.push_back(static_cast<std::uint32_t>(data.m_cellEnd.size()));
        for (const std::string& column : data.m_columns) {
            const auto value = item.find(column);
            // An absent member is an empty cell: its row's iteration leaves the variable undefined.
            data.m_cellStart.push_back(static_cast<std::uint32_t>(data.m_extra.size()));
            if (value != item.end()) data.m_extra += compactJson(*value);
            data.m_cellEnd.push_back(static_cast<std::uint32_t>(data.m_extra.size()));
        }
        ++data.m_rowCount;
    }
    return data;
}

RunData RunData::readFile(const std::string& path, const std::string& shownName)
{
    std::string text = fileio::readRegularFile(path, shownName, kMaxDataBytes);
    // The path decides, not the shown name, and ".JSON" counts too because the path is lowered
    // first.
    return lowerCase(path).ends_with(".json") ? fromJson(text, shownName) : fromCsv(std::move(text), shownName);
}

// The index is not checked here; row() keeps it in range. The view points into this object's
// strings and lasts only as long as they do.
std::string_view RunData::cell(std::size_t index) const
{
    const std::size_t start = m_cellStart[index];
    const std::size_t end = m_cellEnd[index];
    // An empty cell at the very end of the text reads as an empty one of m_extra: the same text.
    if (start >= m_text.size()) return std::string_view(m_extra).substr(start - m_text.size(), end - start);
    return std::string_view(m_text).substr(start, end - start);
}

JsonValue RunData::row(std::size_t index) const
{
    Json values = Json::object();
    // An index past the last row gives an empty object, not an error.
    if (index >= m_rowCount) return JsonValue(std::move(values));
    const std::size_t first = m_rowStart[index];
    // A row ends where the next begins, and the last one at the end of all cells.
    const std::size_t last = index + 1 < m_rowCount ? m_rowStart[index + 1] : m_cellEnd.size();
    for (std::size_t at = first; at < last; ++at) {
        const std::string_view text = cell(at);
        const std::string& column = m_columns[at - first];
        // CSV cells are always strings, so 42 stays "42"; JSON cells are parsed back to their own
        // type. A column name that occurs twice keeps the value assigned last.
        if (!m_jsonCells)
            values[column] = std::string(text);
        else if (!text.empty())
            values[column] = Json::parse(text);
    }
    // Only CSV rows can be shorter than the header. Their missing columns become empty strings,
    // whereas an absent JSON member stays out of the object.
    if (!m_jsonCells)
        for (std::size_t column = last - first; column < m_columns.size(); ++column) values[m_columns[column]] = "";
    return JsonValue(std::move(values));
}

std::size_t RunData::heldBytes() const
{
    // Counts capacity, not size, since reserved space is held as well.
    std::size_t bytes = m_text.capacity() + m_extra.capacity() +
                        (m_cellStart.capacity() + m_cellEnd.capacity() + m_rowStart.capacity()) * sizeof(std::uint32_t);
    for (const std::string& column : m_columns) bytes += column.capacity() + sizeof(std::string);
    return bytes;
}

} // namespace velmora
