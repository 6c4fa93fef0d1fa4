// The data of a run: one iteration per row of a CSV file or per object of a JSON list, its columns as variables.
#pragma once

#include "core/utilities/json.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// The rows kept as the file's own text and where each cell lies in it: a file of 100,000 rows costs little more
/// than itself, and a row becomes variables only when its iteration comes.
class RunData
{
public:
    /// A CSV text (RFC 4180: a header row, fields separated by commas, a quoted field may hold commas, line breaks
    /// and doubled quotes, CRLF or LF). FormatError names `shownName` and the line of a fault: an unclosed quote, a
    /// quote inside an unquoted field, a row with more fields than the header.
    static RunData fromCsv(std::string text, const std::string& shownName);
    /// A JSON list of objects, each an iteration; a value that is not text is kept as its JSON.
    static RunData fromJson(std::string_view text, const std::string& shownName);
    /// The file as its name says (".json", else CSV). StorageError when it cannot be read.
    static RunData readFile(const std::string& path, const std::string& shownName);

    [[nodiscard]] std::size_t rowCount() const { return m_rowCount; }
    [[nodiscard]] const std::vector<std::string>& columns() const { return m_columns; }
    /// The row's values by column; a row shorter than the header leaves its last columns empty.
    [[nodiscard]] JsonValue row(std::size_t index) const;
    /// The memory the rows hold.
    [[nodiscard]] std::size_t heldBytes() const;

private:
    [[nodiscard]] std::string_view cell(std::size_t index) const;

    std::vector<std::string> m_columns;
    std::string m_text;  // the file as read: most cells are a part of it as they are
    std::string m_extra; // the cells that are not: a quoted one with doubled quotes, a JSON list's values
    // Where each cell lies, row after row: an offset into m_text, or past its end into m_extra.
    std::vector<std::uint32_t> m_cellStart;
    std::vector<std::uint32_t> m_cellEnd;
    std::vector<std::uint32_t> m_rowStart; // each row's first cell
    std::size_t m_rowCount = 0;
    bool m_jsonCells = false; // cells hold JSON texts (from a JSON list), not plain texts
};

} // namespace velmora
