// Reading a data file once, as text, into cells: no tree of values is built for the whole file.
#include "core/services/run/run_data.h"

#include "core/errors.h"
#include "core/services/storage/file_io.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace velmora {
namespace {

constexpr std::uintmax_t kMaxDataBytes = 1024ULL * 1024 * 1024;

[[noreturn]] void fault(const std::string& shownName, std::size_t line, const std::string& what)
{
    throw FormatError(shownName + ": line " + std::to_string(line) + ": " + what);
}

} // namespace

RunData RunData::fromCsv(std::string_view text, const std::string& shownName)
{
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
        throw FormatError(shownName + ": too large for a data file");
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3); // a byte order mark is not part of a name
    RunData data;
    std::vector<std::string> header;
    std::size_t line = 1;
    std::size_t at = 0;
    bool inHeader = true;
    std::size_t fieldsInRow = 0;
    std::size_t rowLine = 1;
    std::string cell;
    const auto endCell = [&] {
        if (inHeader) {
            header.push_back(cell);
        } else {
            if (fieldsInRow >= header.size())
                fault(shownName, rowLine, "a row of more fields than the header's " + std::to_string(header.size()));
            data.m_cells += cell;
            data.m_cellEnd.push_back(static_cast<std::uint32_t>(data.m_cells.size()));
        }
        ++fieldsInRow;
        cell.clear();
    };
    const auto endRow = [&] {
        if (inHeader) {
            inHeader = false;
        } else {
            ++data.m_rowCount;
        }
        fieldsInRow = 0;
    };
    const auto startRow = [&] {
        rowLine = line;
        if (!inHeader) data.m_rowStart.push_back(static_cast<std::uint32_t>(data.m_cellEnd.size()));
    };
    while (at < text.size()) {
        // A blank line between rows is no row.
        if (text[at] == '\n' || (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
            at += text[at] == '\r' ? 2 : 1;
            ++line;
            continue;
        }
        startRow();
        while (true) {
            if (at < text.size() && text[at] == '"') {
                ++at;
                while (true) {
                    if (at >= text.size()) fault(shownName, rowLine, "a quoted field is not closed");
                    if (text[at] == '"') {
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            cell += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    if (text[at] == '\n') ++line;
                    cell += text[at++];
                }
                if (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r')
                    fault(shownName, line, "text after a quoted field's closing quote");
            } else {
                while (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r') {
                    if (text[at] == '"') fault(shownName, line, "a quote inside a field that is not quoted");
                    cell += text[at++];
                }
            }
            endCell();
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == '\r') ++at;
            if (at < text.size() && text[at] == '\n') {
                ++at;
                ++line;
            }
            break;
        }
        endRow();
    }
    if (header.empty()) throw FormatError(shownName + ": no header row naming the columns");
    data.m_columns = std::move(header);
    return data;
}

RunData RunData::fromJson(std::string_view text, const std::string& shownName)
{
    const Json list = fileio::parseJsonFile(std::string(text), shownName);
    if (!list.is_array()) throw FormatError(shownName + ": a data file in JSON is a list of objects");
    RunData data;
    data.m_jsonCells = true;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Json& item = list[i];
        if (!item.is_object()) throw FormatError(shownName + ": item " + std::to_string(i + 1) + " is not an object");
        for (const auto& [name, value] : item.items())
            if (std::find(data.m_columns.begin(), data.m_columns.end(), name) == data.m_columns.end())
                data.m_columns.push_back(name);
    }
    for (const Json& item : list) {
        data.m_rowStart.push_back(static_cast<std::uint32_t>(data.m_cellEnd.size()));
        for (const std::string& column : data.m_columns) {
            const auto value = item.find(column);
            // An absent member is an empty cell: its row's iteration leaves the variable undefined.
            if (value != item.end()) data.m_cells += compactJson(*value);
            data.m_cellEnd.push_back(static_cast<std::uint32_t>(data.m_cells.size()));
        }
        ++data.m_rowCount;
    }
    return data;
}

RunData RunData::readFile(const std::string& path, const std::string& shownName)
{
    const std::string text = fileio::readRegularFile(path, shownName, kMaxDataBytes);
    return lowerCase(path).ends_with(".json") ? fromJson(text, shownName) : fromCsv(text, shownName);
}

JsonValue RunData::row(std::size_t index) const
{
    Json values = Json::object();
    if (index >= m_rowCount) return JsonValue(std::move(values));
    const std::size_t first = m_rowStart[index];
    const std::size_t last = index + 1 < m_rowCount ? m_rowStart[index + 1] : m_cellEnd.size();
    for (std::size_t cell = first; cell < last; ++cell) {
        const std::size_t begin = cell == 0 ? 0 : m_cellEnd[cell - 1];
        const std::string_view text(m_cells.data() + begin, m_cellEnd[cell] - begin);
        const std::string& column = m_columns[cell - first];
        if (!m_jsonCells)
            values[column] = std::string(text);
        else if (!text.empty())
            values[column] = Json::parse(text);
    }
    if (!m_jsonCells)
        for (std::size_t column = last - first; column < m_columns.size(); ++column) values[m_columns[column]] = "";
    return JsonValue(std::move(values));
}

std::size_t RunData::heldBytes() const
{
    std::size_t bytes = m_cells.capacity() + (m_cellEnd.capacity() + m_rowStart.capacity()) * sizeof(std::uint32_t);
    for (const std::string& column : m_columns) bytes += column.capacity() + sizeof(std::string);
    return bytes;
}

} // namespace velmora
