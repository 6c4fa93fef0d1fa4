// Drawing and selecting rows of a shared text: a row is laid out only when it comes on screen, and a few hundred
// laid-out rows are kept for scrolling back and forth.
#include "features/project/presentation/widgets/code_view.h"
#include "theme/app_theme.h"

#include "features/project/presentation/widgets/widget_tools.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextLayout>

#include <algorithm>

namespace velmora {
namespace {

// Applied in full at the left and right. Vertically half of it goes above the first row, so
// visibleRowCount takes it off the height once.
constexpr int kPadding = 10;
// The cache's maximum cost. layoutFor inserts with the default cost of 1, so this is a number of
// rows, whatever their length.
constexpr int kKeptLayouts = 400;
// How far past a row's end a ":" is looked for, to tell a member name cut off at the end of its row from a value.
constexpr std::size_t kLookAhead = 4096;

const QColor kSelection(0x1E3A5F);
const QColor kMatch(0x3B3416);
const QColor kCurrentMatch(0x7C5A0B);

// The row's text with a byte order mark kept as U+FEFF: dropping it would shift every column of the row against
// its bytes.
QString rowText(std::string_view bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// The length the decoder gives the bytes, in UTF-16 units.
std::uint32_t utf16Units(std::string_view bytes)
{
    // Continuation bytes (10xxxxxx) add nothing, a lead byte adds one unit, and a lead byte from
    // 0xF0 up adds two because its character becomes a surrogate pair. "é" (C3 A9) gives 1, and a
    // four-byte emoji gives 2. This lets columns and wrapping be worked out without decoding the
    // row.
    std::uint32_t units = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

} // namespace

// Works in two modes. When no line is longer than kMaxRowBytes, m_starts stays empty and the other
// methods take rows straight from the text's own lines. Otherwise m_starts holds the byte offset
// of every row, and long lines are cut into several rows. The json flag matters only in the second
// mode, since a row that is a whole line starts outside any string.
TextRows TextRows::of(const SharedText& text, bool json)
{
    TextRows rows;
    rows.m_text = text;
    const std::size_t lines = text.lineCount();
    bool split = false;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::size_t length = text.line(i).size();
        rows.m_longest = std::max(rows.m_longest, length);
        split = split || length > kMaxRowBytes;
    }
    if (!split) return rows;

    const std::string_view all = text.view();
    // The first pass measured whole lines. It is measured again here as the longest row after
    // cutting, because the horizontal scroll range is derived from it.
    rows.m_longest = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string_view line = text.line(i);
        const auto lineStart = static_cast<std::size_t>(line.data() - all.data());
        const std::size_t firstRow = rows.m_starts.size();
        rows.m_starts.push_back(static_cast<std::uint32_t>(lineStart));
        // A line of exactly kMaxRowBytes stays in one row; one byte more makes a second.
        for (std::size_t rowStart = 0; line.size() - rowStart > kMaxRowBytes;) {
            // The cut moves back while it stands on a UTF-8 continuation byte, so a character is
            // never shared by two rows. The lower bound of rowStart + 1 keeps each row at least
            // one byte long, so the loop advances even over a run of stray continuation bytes.
            std::size_t cut = rowStart + kMaxRowBytes;
            while (cut > rowStart + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
            rows.m_longest = std::max(rows.m_longest, cut - rowStart);
            rows.m_starts.push_back(static_cast<std::uint32_t>(lineStart + cut));
            rowStart = cut;
        }
        // The last piece of the line, or the whole line when it was not cut: in both cases it runs
        // from the last start pushed to the line's end.
        rows.m_longest = std::max(rows.m_longest, lineStart + line.size() - rows.m_starts.back());
        if (!json) continue;
        // One pass over the line: whether each row starts inside a string, and whether a string that runs past a
        // row's end turns out to be a member name. A JSON string never holds a raw line break.
        rows.m_states.resize(rows.m_starts.size(), 0);
        // 0 is outside a string, 1 inside one, 2 inside one just after a backslash. The value is
        // stored at a row's first byte before that byte is read, so it tells how the row begins,
        // and rowRuns turns it back into a prefix.
        std::uint8_t state = 0;
        std::size_t row = firstRow;
        // The row in which the open string began, needed once its closing quote shows whether it
        // was a name.
        std::size_t stringRow = firstRow;
        for (std::size_t at = 0; at < line.size(); ++at) {
            if (row + 1 < rows.m_starts.size() && lineStart + at == rows.m_starts[row + 1])
                rows.m_states[++row] = state;
            const char c = line[at];
            if (state == 0) {
                if (c == '"') {
                    state = 1;
                    stringRow = row;
                }
            } else if (state == 2) {
                // The character after a backslash is passed over whatever it is, so an escaped
                // quote does not close the string.
                state = 1;
            } else if (c == '\\') {
                state = 2;
            } else if (c == '"') {
                state = 0;
                // Only a string that crossed a row's end needs a mark. If it opened in row 3 and
                // closed in row 5 before a ":", rows 3 and 4 are marked; row 5 is not, as it holds
                // the closing quote. The flag is or-ed in, which keeps the state stored for the
                // row.
                if (stringRow != row) {
                    std::size_t next = at + 1;
                    while (next < line.size() && isJsonSpace(line[next])) ++next;
                    if (next < line.size() && line[next] == ':')
                        for (std::size_t r = stringRow; r < row; ++r) rows.m_states[r] |= kEndsInsideName;
                }
            }
        }
    }
    return rows;
}

std::size_t TextRows::count() const
{
    // An empty m_starts means that rows and lines are the same; start, row and rowAt make the same
    // choice.
    return m_starts.empty() ? m_text.lineCount() : m_starts.size();
}

std::size_t TextRows::start(std::size_t row) const
{
    if (m_starts.empty()) return static_cast<std::size_t>(m_text.line(row).data() - m_text.view().data());
    return m_starts[row];
}

std::string_view TextRows::row(std::size_t row) const
{
    if (m_starts.empty()) return m_text.line(row);
    const std::string_view all = m_text.view();
    const std::size_t begin = m_starts[row];
    std::size_t end = all.size();
    if (row + 1 < m_starts.size()) {
        end = m_starts[row + 1];
        // A row that ends its line has the line break before the next start, and it is dropped
        // here. A row cut out of a longer line ends right where the next one begins and has
        // nothing to drop.
        if (end > begin && all[end - 1] == '\n') --end;
    }
    return all.substr(begin, end - begin);
}

std::size_t TextRows::rowAt(std::size_t offset) const
{
    if (m_starts.empty()) return m_text.lineAt(offset);
    // The last row that starts at or before the offset. With starts 0, 100 and 250, offset 99
    // gives row 0 and offset 100 gives row 1.
    return static_cast<std::size_t>(std::upper_bound(m_starts.begin(), m_starts.end(), offset) - m_starts.begin()) - 1;
}

CodeView::CodeView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("codePanel"));
    setAccessibleName(QStringLiteral("Response body"));
    setFont(monospaceFont(13));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    m_layouts.setMaxCost(kKeptLayouts);
    // Gives the view a valid, empty text at once, so that the scroll bars and layouts have rows to
    // work from before a caller sets any.
    setRows(TextRows::of(SharedText(), false), Colouring::Plain);
}

CodeView::~CodeView() = default;

// Replaces the text and drops what was tied to the old one: layouts and marks are keyed by row
// number, matches by byte offset. The order matters: measureWrapping reads m_rows, and
// updateScrollBars reads the line starts that measureWrapping leaves.
void CodeView::setRows(TextRows rows, Colouring colouring, QColor colour)
{
    m_rows = std::move(rows);
    m_colouring = colouring;
    m_colour = colour.isValid() ? colour : AppTheme::shown().paint.brightText;
    m_layouts.clear();
    m_anchor = m_cursor = Position{};
    m_matches.clear();
    m_currentMatch = SIZE_MAX;
    m_markedRows.clear();
    // measureWrapping counts again only when the number of rows differs, so without this a new
    // text with as many rows as the old would be wrapped by the old lengths.
    m_rowUnits.clear();
    measureWrapping();
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

// Colours one row by itself, though it may begin in the middle of a string. The state stored for
// the row is turned into a short prefix that puts the highlighter in the same situation, and the
// prefix is then taken out of the resulting runs.
std::vector<JsonRun> CodeView::rowRuns(std::size_t row) const
{
    const std::string_view bytes = m_rows.row(row);
    const std::uint8_t state = m_rows.stringState(row);
    const QString prefix = state == 0 ? QString() : state == 1 ? QStringLiteral("\"") : QStringLiteral("\"\\");
    // The first character that is not white space after the row, wherever it is.
    const std::string_view all = m_rows.text().view();
    // A name may be followed by its ":" only after white space or on a later row, so the search
    // goes on past the row's end, up to kLookAhead bytes. If nothing is found, the null character
    // is passed.
    std::size_t next = m_rows.start(row) + bytes.size();
    const std::size_t limit = std::min(all.size(), next + kLookAhead);
    while (next < limit && isJsonSpace(all[next])) ++next;
    QChar following = next < limit ? QChar::fromLatin1(all[next]) : QChar();
    // A string cut by the row's end goes on in the next row: what follows it is known from the whole line.
    if (row + 1 < m_rows.count() && m_rows.stringState(row + 1) != 0)
        following = m_rows.endsInsideName(row) ? QLatin1Char(':') : QLatin1Char('"');

    std::vector<JsonRun> runs = buildJsonSyntaxSpans(prefix + rowText(bytes), following);
    const auto skip = static_cast<std::size_t>(prefix.size());
    std::vector<JsonRun> shown;
    shown.reserve(runs.size());
    for (JsonRun run : runs) {
        // Shifts the runs back by the prefix. With a prefix of one quote, a run at 0 of length 6
        // becomes one at 0 of length 5; a run lying wholly inside the prefix is left out.
        const std::size_t end = run.begin + run.length;
        if (end <= skip) continue;
        run.begin = std::max(run.begin, skip) - skip;
        run.length = end - skip - run.begin;
        shown.push_back(run);
    }
    return shown;
}

// Returns the kept layout or builds one. The cache owns it, and a later call for another row may
// evict it, so use the pointer before asking for the next row and do not store it.
QTextLayout* CodeView::layoutFor(std::size_t row) const
{
    if (QTextLayout* kept = m_layouts.object(row)) return kept;
    const std::string_view bytes = m_rows.row(row);
    auto layout = std::make_unique<QTextLayout>(rowText(bytes), font());
    QTextOption option;
    option.setWrapMode(m_wrap ? QTextOption::WrapAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    const auto add = [&](int start, int length, const QColor& colour) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = length;
        range.format.setForeground(colour);
        formats.append(range);
    };
    // Runs of kind Other, and rows of a Plain text, get no format and so take the painter's pen
    // colour, which is also what colourAt falls back to.
    if (m_colouring == Colouring::Json) {
        for (const JsonRun& run : rowRuns(row))
            if (run.kind != JsonRunKind::Other)
                add(static_cast<int>(run.begin), static_cast<int>(run.length), jsonRunColor(run.kind));
    } else if (m_colouring == Colouring::Single) {
        add(0, static_cast<int>(layout->text().size()), m_colour);
    }
    layout->setFormats(formats);
    layout->beginLayout();
    if (!m_wrap) {
        layout->createLine();
    } else {
        // A fixed number of characters per line, as measureWrapping counted them: the font has a fixed pitch.
        for (int line = 0;; ++line) {
            QTextLine next = layout->createLine();
            if (!next.isValid()) break;
            next.setNumColumns(m_wrapColumns);
            // Lines within a row are spaced by rowHeight like the rows themselves, so that a
            // screen line number can be turned into a y position by multiplication.
            next.setPosition(QPointF(0, line * rowHeight()));
        }
    }
    layout->endLayout();
    QTextLayout* shown = layout.get();
    // Ownership passes to the cache here. A cost of 1 is far below the maximum, so the new layout
    // is not thrown out by its own insertion and the raw pointer remains good for the caller.
    m_layouts.insert(row, layout.release());
    return shown;
}

QColor CodeView::colourAt(std::size_t row, int column) const
{
    for (const QTextLayout::FormatRange& range : layoutFor(row)->formats())
        if (column >= range.start && column < range.start + range.length) return range.format.foreground().color();
    return AppTheme::shown().paint.brightText;
}

int CodeView::rowHeight() const
{
    // The 4 extra pixels are the gap between lines; paintEvent puts 2 of them above the text when
    // it fills a marked row's band.
    return fontMetrics().height() + 4;
}

int CodeView::visibleRowCount() const
{
    // At least 1, so a viewport lower than one row still gives a usable page step.
    return std::max(1, (viewport()->height() - kPadding) / rowHeight());
}

std::size_t CodeView::firstVisibleRow() const
{
    // The vertical scroll bar counts screen lines, not pixels. A row that wraps takes up several
    // of its values.
    return rowOfLine(static_cast<std::size_t>(verticalScrollBar()->value()));
}

void CodeView::scrollToRow(std::size_t row)
{
    verticalScrollBar()->setValue(static_cast<int>(std::min<std::size_t>(firstLineOf(row), INT_MAX)));
}

int CodeView::linesOf(std::size_t row) const
{
    // m_lineStarts has one entry more than there are rows, so row + 1 can be read for the last row
    // too.
    return m_wrap ? static_cast<int>(m_lineStarts[row + 1] - m_lineStarts[row]) : 1;
}

std::size_t CodeView::firstLineOf(std::size_t row) const
{
    return m_wrap ? m_lineStarts[row] : row;
}

std::size_t CodeView::rowOfLine(std::size_t line) const
{
    if (!m_wrap) return std::min(line, m_rows.count() - 1);
    const auto after = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end() - 1, line);
    return static_cast<std::size_t>(after - m_lineStarts.begin()) - 1;
}

int CodeView::wrapColumns() const
{
    const int available = viewport()->width() - 2 * kPadding;
    // With a viewport 820 pixels wide and digits 8 pixels wide, 800 / 8 gives 100 columns. The
    // lower limit of 8 also keeps the divisor in measureWrapping above zero.
    return std::max(8, available / std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0'))));
}

void CodeView::setWrapping(bool wrap)
{
    if (wrap == m_wrap) return;
    // Read before m_wrap changes, because the scroll bar's value means a row in one mode and a
    // wrapped line in the other. The row is put back on top only after updateScrollBars, since
    // setValue is limited to the current range.
    const std::size_t row = firstVisibleRow();
    m_wrap = wrap;
    m_rowUnits.clear();
    measureWrapping();
    updateScrollBars();
    scrollToRow(row);
    viewport()->update();
}

// Builds m_lineStarts, the first screen line of each row, from the row lengths alone, without
// laying anything out. Kept layouts are dropped because their line breaks belong to the old width
// or mode.
void CodeView::measureWrapping()
{
    m_layouts.clear();
    if (!m_wrap) {
        m_lineStarts = {};
        m_rowUnits = {};
        return;
    }
    const std::size_t rows = m_rows.count();
    // The rows' lengths are counted once per text; only the division is done again when the width changes.
    if (m_rowUnits.size() != rows) {
        m_rowUnits.resize(rows);
        for (std::size_t row = 0; row < rows; ++row) m_rowUnits[row] = utf16Units(m_rows.row(row));
    }
    m_wrapColumns = wrapColumns();
    const auto columns = static_cast<std::uint32_t>(m_wrapColumns);
    m_lineStarts.resize(rows + 1);
    std::uint32_t line = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        m_lineStarts[row] = line;
        // Division rounded up: 205 units at 100 columns take (205 + 99) / 100 = 3 lines. An empty
        // row still takes one.
        line += std::max<std::uint32_t>(1, (m_rowUnits[row] + columns - 1) / columns);
    }
    // The total closes the list; linesOf, updateScrollBars and positionAt rely on it.
    m_lineStarts[rows] = line;
}

void CodeView::updateScrollBars()
{
    const auto lines = static_cast<qint64>(m_wrap ? m_lineStarts.back() : m_rows.count());
    const int visible = visibleRowCount();
    // The maximum is the line on top when the last one is at the bottom: 50 lines with 20 visible
    // give a range of 0 to 30.
    verticalScrollBar()->setRange(0, static_cast<int>(std::clamp<qint64>(lines - visible, 0, INT_MAX)));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    // Taken from the longest row's bytes, which are never fewer than its UTF-16 units, so no row
    // has to be laid out to find the width. Wrapped text gets 0 and therefore no sideways
    // scrolling.
    const qint64 width =
        m_wrap
            ? 0
            : static_cast<qint64>(m_rows.longest()) * fontMetrics().horizontalAdvance(QLatin1Char('0')) + 2 * kPadding;
    horizontalScrollBar()->setRange(0, static_cast<int>(std::clamp<qint64>(width - viewport()->width(), 0, INT_MAX)));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 4);
}

void CodeView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Wrapping is redone only when the number of columns changes, not for every pixel. The top row
    // is read first, while m_lineStarts still matches the scroll bar's value.
    if (m_wrap && wrapColumns() != m_wrapColumns) {
        const std::size_t row = firstVisibleRow();
        measureWrapping();
        updateScrollBars();
        scrollToRow(row);
        return;
    }
    updateScrollBars();
}

// Turns a byte offset in the text into a UTF-16 column of the row, limited to the row. For a row
// of 20 bytes starting at 100, offset 90 counts as its start and offset 130 as its end, so a match
// spanning rows can be marked on each of them.
int CodeView::columnOf(std::size_t row, std::size_t offset) const
{
    const std::string_view bytes = m_rows.row(row);
    const std::size_t into = std::min(offset - std::min(offset, m_rows.start(row)), bytes.size());
    return static_cast<int>(utf16Units(bytes.substr(0, into)));
}

// The offsets must be in ascending order, because paintEvent finds a row's matches by binary
// search. One length serves for all of them.
void CodeView::setMatches(std::vector<std::size_t> offsets, std::size_t length)
{
    m_matches = std::move(offsets);
    m_matchLength = length;
    m_currentMatch = SIZE_MAX;
    viewport()->update();
}

// The rows must be in ascending order for the binary search in paintEvent.
void CodeView::setMarkedRows(std::vector<std::size_t> rows, QColor colour)
{
    m_markedRows = std::move(rows);
    m_markColour = colour;
    viewport()->update();
}

void CodeView::showMatch(std::size_t match)
{
    if (match >= m_matches.size()) return;
    m_currentMatch = match;
    const std::size_t begin = m_matches[match];
    const std::size_t end = begin + m_matchLength;
    const std::size_t row = m_rows.rowAt(begin);
    // The end row is looked up from the match's last byte. The offset after it may already belong
    // to the next row, which would stretch the selection over the row's end.
    const std::size_t endRow = m_rows.rowAt(end == 0 ? 0 : end - 1);
    m_anchor = Position{row, columnOf(row, begin)};
    m_cursor = Position{endRow, columnOf(endRow, end)};
    // Into view a third of the way down when it is off screen, and sideways when it is off to a side.
    const QTextLine line = layoutFor(row)->lineForTextPosition(m_anchor.column);
    const std::size_t screenLine =
        firstLineOf(row) + static_cast<std::size_t>(std::max(0, line.isValid() ? line.lineNumber() : 0));
    const auto top = static_cast<std::size_t>(verticalScrollBar()->value());
    const auto visible = static_cast<std::size_t>(visibleRowCount());
    if (screenLine < top || screenLine >= top + visible)
        verticalScrollBar()->setValue(
            static_cast<int>(std::min<std::size_t>(screenLine - std::min(screenLine, visible / 3), INT_MAX)));
    if (!m_wrap && line.isValid()) {
        const auto x = static_cast<int>(line.cursorToX(m_anchor.column));
        const int left = horizontalScrollBar()->value();
        const int width = viewport()->width() - 2 * kPadding;
        // The 40 pixels at the right keep a match from counting as visible when just its first
        // characters would show.
        if (x < left || x > left + width - 40) horizontalScrollBar()->setValue(std::max(0, x - width / 3));
    }
    viewport()->update();
}

void CodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    // The panel's own rounded background shows through; filling the viewport would square its corners.
    painter.setPen(AppTheme::shown().paint.brightText);
    const auto [from, to] = std::minmax(m_anchor, m_cursor);
    // A match chosen by showMatch is held as the selection and differs only in colour. The mouse
    // handlers and selectAll reset m_currentMatch to return to the ordinary colour.
    const bool selectionIsMatch = m_currentMatch < m_matches.size();
    const int height = rowHeight();
    const auto firstLine = static_cast<std::size_t>(verticalScrollBar()->value());
    std::size_t row = firstVisibleRow();
    int top = kPadding / 2 + 2 - static_cast<int>(firstLine - firstLineOf(row)) * height;
    const qreal left = kPadding - (m_wrap ? 0 : horizontalScrollBar()->value());
    for (; row < m_rows.count() && top < viewport()->height(); top += linesOf(row) * height, ++row) {
        QTextLayout* layout = layoutFor(row);
        const QPointF origin(left, top);
        if (std::binary_search(m_markedRows.begin(), m_markedRows.end(), row)) {
            const QRect band(0, top - 2, viewport()->width(), linesOf(row) * height);
            QColor tint = m_markColour;
            tint.setAlpha(48);
            painter.fillRect(band, tint);
            painter.fillRect(QRect(band.left(), band.top(), 3, band.height()), m_markColour);
        }
        QList<QTextLayout::FormatRange> marks;
        const auto mark = [&](int begin, int end, const QColor& colour) {
            QTextLayout::FormatRange range;
            range.start = begin;
            range.length = end - begin;
            range.format.setBackground(colour);
            marks.append(range);
        };
        // The find's matches on this row: those that end after the row starts and start before it ends.
        const std::size_t rowStart = m_rows.start(row);
        const std::size_t rowEnd = rowStart + m_rows.row(row).size();
        // The search starts at the earliest offset whose match can still reach into the row. For a
        // row starting at 100 and matches of 5 bytes that is 96, whose last byte is byte 100.
        for (auto match =
                 std::lower_bound(m_matches.begin(), m_matches.end(), rowStart - std::min(rowStart, m_matchLength - 1));
             match != m_matches.end() && *match < rowEnd; ++match)
            if (*match + m_matchLength > rowStart)
                mark(columnOf(row, *match), columnOf(row, *match + m_matchLength), kMatch);
        if (from < to && row >= from.row && row <= to.row) {
            const QColor colour = selectionIsMatch ? kCurrentMatch : kSelection;
            mark(row == from.row ? from.column : 0, row == to.row ? to.column : static_cast<int>(layout->text().size()),
                 colour);
            if (row != to.row) { // the line break is selected too
                const QTextLine last = layout->lineAt(layout->lineCount() - 1);
                painter.fillRect(QRectF(origin.x() + last.naturalTextWidth(), origin.y() + last.y(), 6, height - 4),
                                 colour);
            }
        }
        layout->draw(&painter, origin, marks);
    }
}

CodeView::Position CodeView::positionAt(const QPoint& point) const
{
    if (m_rows.count() == 0) return {};
    const qint64 offset = (point.y() - kPadding / 2) / rowHeight();
    const qint64 lines = m_wrap ? m_lineStarts.back() : static_cast<qint64>(m_rows.count());
    // Above the viewport the offset is held to one line: at y = -100 with rows 20 high, (-100 - 5)
    // / 20 = -5 becomes -1. The result is then kept within the existing lines.
    const auto line = static_cast<std::size_t>(std::clamp<qint64>(
        verticalScrollBar()->value() + std::max<qint64>(offset, point.y() < 0 ? -1 : 0), 0, lines - 1));
    const std::size_t row = rowOfLine(line);
    const QTextLayout* layout = layoutFor(row);
    // The line count comes from arithmetic and the layout from Qt; the limit keeps the index valid
    // should the layout have fewer lines.
    const int within = std::min(static_cast<int>(line - firstLineOf(row)), layout->lineCount() - 1);
    const qreal x = point.x() - kPadding + (m_wrap ? 0 : horizontalScrollBar()->value());
    return {row, layout->lineAt(within).xToCursor(x)};
}

std::size_t CodeView::byteOffset(const Position& position) const
{
    // Columns count UTF-16 units and the text is UTF-8, so the part before the column is encoded
    // again to get its length: column 1 after "é" is 2 bytes into the row.
    const QString text = layoutFor(position.row)->text().left(position.column);
    return m_rows.start(position.row) + static_cast<std::size_t>(text.toUtf8().size());
}

QString CodeView::selectedText() const
{
    const auto [from, to] = std::minmax(m_anchor, m_cursor);
    if (!(from < to)) return {};
    const std::size_t begin = byteOffset(from);
    const std::size_t end = byteOffset(to);
    // Taken from the text itself and not joined from rows, so real line breaks are kept and a long
    // line cut into rows is copied without added ones.
    const std::string_view bytes = m_rows.text().view().substr(begin, end - begin);
    return rowText(bytes);
}

void CodeView::selectAll()
{
    m_currentMatch = SIZE_MAX;
    m_anchor = Position{};
    const std::size_t last = m_rows.count() - 1;
    m_cursor = Position{last, static_cast<int>(layoutFor(last)->text().size())};
    viewport()->update();
}

void CodeView::copy() const
{
    const QString text = selectedText();
    // With nothing selected the clipboard keeps what it holds.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void CodeView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const Position position = positionAt(event->position().toPoint());
    m_currentMatch = SIZE_MAX;
    m_cursor = position;
    // With Shift the old anchor stays, so the click extends the selection from there.
    if (!(event->modifiers() & Qt::ShiftModifier)) m_anchor = position;
    viewport()->update();
}

void CodeView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint point = event->position().toPoint();
    // Dragging past the top or bottom edge scrolls on, a row per move.
    if (point.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Worked out after the scrolling, as positionAt depends on the scroll bar's value.
    m_cursor = positionAt(point);
    viewport()->update();
}

void CodeView::mouseReleaseEvent(QMouseEvent* event)
{
    event->setAccepted(event->button() == Qt::LeftButton);
}

void CodeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // A double click selects the whole row; in a long line that was cut, that is the one piece
    // under the pointer.
    const std::size_t row = positionAt(event->position().toPoint()).row;
    m_currentMatch = SIZE_MAX;
    m_anchor = Position{row, 0};
    m_cursor = Position{row, static_cast<int>(layoutFor(row)->text().size())};
    viewport()->update();
}

void CodeView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) return copy();
    if (event->matches(QKeySequence::SelectAll)) return selectAll();
    // Home and End scroll to the ends of the text and leave the selection as it is.
    if (event->key() == Qt::Key_Home) return verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    if (event->key() == Qt::Key_End) return verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QAbstractScrollArea::keyPressEvent(event);
}

void CodeView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("Copy"), this, &CodeView::copy);
    copyAction->setEnabled(m_anchor != m_cursor);
    menu.addAction(QStringLiteral("Select All"), this, &CodeView::selectAll);
    menu.exec(event->globalPos());
}

} // namespace velmora
