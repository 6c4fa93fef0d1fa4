// Drawing and selecting rows of a shared text: a row is laid out only when it comes on screen, and a few hundred
// laid-out rows are kept for scrolling back and forth.
#include "features/project/presentation/code_view.h"

#include "features/project/presentation/widget_tools.h"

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

// Pixels left free on both sides of the text; half of it is left above the first row. paintEvent
// and positionAt must use the same offsets, or clicks would land beside the text they point at.
constexpr int kPadding = 10;
// Used as the cache's maximum cost. Each layout is inserted at the default cost of 1, so this is a
// number of rows.
constexpr int kKeptLayouts = 400;
// How far past a row's end a ":" is looked for, to tell a member name cut off at the end of its row from a value.
constexpr std::size_t kLookAhead = 4096;

const QColor kSelection(0x1E3A5F);

// The row's text with a byte order mark kept as U+FEFF: dropping it would shift every column of the row against
// its bytes.
QString rowText(std::string_view bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// The four characters JSON allows between tokens. std::isspace would also accept vertical tab and
// form feed, and depends on the locale.
bool isJsonSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

} // namespace

// Cuts the text into rows of at most kMaxRowBytes bytes. A first pass only measures the lines; the
// row table is built when at least one line is too long. With `json`, each row also gets the
// string state it begins in, so that it can be coloured later without reading the rows before it.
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
    // m_starts stays empty here, which count(), start() and row() take to mean that rows and lines
    // are the same.
    if (!split) return rows;

    const std::string_view all = text.view();
    // Measured again, because the longest line has now been cut and the scroll width depends on
    // the longest row.
    rows.m_longest = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string_view line = text.line(i);
        const auto lineStart = static_cast<std::size_t>(line.data() - all.data());
        const std::size_t firstRow = rows.m_starts.size();
        rows.m_starts.push_back(static_cast<std::uint32_t>(lineStart));
        // A line of exactly twice kMaxRowBytes in plain ASCII gives two rows, and one byte more
        // gives three. A cut moves back off UTF-8 continuation bytes (10xxxxxx) so that no
        // character is split. Stopping at rowStart + 1 leaves every row at least one byte, so the
        // loop ends even on malformed input.
        for (std::size_t rowStart = 0; line.size() - rowStart > kMaxRowBytes;) {
            std::size_t cut = rowStart + kMaxRowBytes;
            while (cut > rowStart + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
            rows.m_longest = std::max(rows.m_longest, cut - rowStart);
            rows.m_starts.push_back(static_cast<std::uint32_t>(lineStart + cut));
            rowStart = cut;
        }
        // The line's last row, or the whole line where it was not cut.
        rows.m_longest = std::max(rows.m_longest, lineStart + line.size() - rows.m_starts.back());
        if (!json) continue;
        // One pass over the line: whether each row starts inside a string, and whether a string that runs past a
        // row's end turns out to be a member name. A JSON string never holds a raw line break.
        rows.m_states.resize(rows.m_starts.size(), 0);
        // 0 is outside a string, 1 inside one, 2 inside one right after a backslash. Each line
        // starts again at 0.
        std::uint8_t state = 0;
        std::size_t row = firstRow;
        std::size_t stringRow = firstRow;
        for (std::size_t at = 0; at < line.size(); ++at) {
            // Stored before the byte at the row's start is read, so it is the state the row is
            // entered with.
            if (row + 1 < rows.m_starts.size() && lineStart + at == rows.m_starts[row + 1]) rows.m_states[++row] = state;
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
                // A string that opens in row 3 and closes in row 5 before a colon marks rows 3 and
                // 4. Row 5 is left out because the name ends within it.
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
    return m_starts.empty() ? m_text.lineCount() : m_starts.size();
}

// Byte offset of the row in the whole text. Without a row table it is the distance between two
// pointers, as a line is a view into the same buffer.
std::size_t TextRows::start(std::size_t row) const
{
    if (m_starts.empty()) return static_cast<std::size_t>(m_text.line(row).data() - m_text.view().data());
    return m_starts[row];
}

// A row ends where the next begins, less the line break if there is one. Between two rows cut from
// the same line there is none, so nothing is taken off.
std::string_view TextRows::row(std::size_t row) const
{
    if (m_starts.empty()) return m_text.line(row);
    const std::string_view all = m_text.view();
    const std::size_t begin = m_starts[row];
    std::size_t end = all.size();
    if (row + 1 < m_starts.size()) {
        end = m_starts[row + 1];
        if (end > begin && all[end - 1] == '\n') --end;
    }
    return all.substr(begin, end - begin);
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
    // Comes after setFont because setRows works out the scroll ranges from the font's metrics.
    setRows(TextRows::of(SharedText(), false), Colouring::Plain);
}

CodeView::~CodeView() = default;

void CodeView::setRows(TextRows rows, Colouring colouring, QColor colour)
{
    m_rows = std::move(rows);
    m_colouring = colouring;
    m_colour = colour;
    // Layouts are keyed by row number alone, so old ones would be shown for the new text. The
    // selection is reset for the same reason: its rows and columns refer to the old text.
    m_layouts.clear();
    m_anchor = m_cursor = Position{};
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

// Colours one row by itself. The quote, or quote and backslash, that the row is missing is put in
// front, and the resulting runs are then shifted back to the row's own columns.
std::vector<JsonRun> CodeView::rowRuns(std::size_t row) const
{
    const std::string_view bytes = m_rows.row(row);
    const std::uint8_t state = m_rows.stringState(row);
    const QString prefix = state == 0 ? QString() : state == 1 ? QStringLiteral("\"") : QStringLiteral("\"\\");
    // The first character that is not white space after the row, wherever it is.
    const std::string_view all = m_rows.text().view();
    std::size_t next = m_rows.start(row) + bytes.size();
    const std::size_t limit = std::min(all.size(), next + kLookAhead);
    while (next < limit && isJsonSpace(all[next])) ++next;
    // A null character where only white space was found before the limit or the end of the text.
    QChar following = next < limit ? QChar::fromLatin1(all[next]) : QChar();
    // A string cut by the row's end goes on in the next row: what follows it is known from the whole line.
    if (row + 1 < m_rows.count() && m_rows.stringState(row + 1) != 0)
        following = m_rows.endsInsideName(row) ? QLatin1Char(':') : QLatin1Char('"');

    std::vector<JsonRun> runs = buildJsonSyntaxSpans(prefix + rowText(bytes), following);
    const auto skip = static_cast<std::size_t>(prefix.size());
    std::vector<JsonRun> shown;
    shown.reserve(runs.size());
    for (JsonRun run : runs) {
        const std::size_t end = run.begin + run.length;
        if (end <= skip) continue;
        // For a row `bc": 1` entered in state 1, the text coloured is `"bc": 1` and skip is 1. A
        // run over `"bc"` has begin 0 and end 4, and becomes begin 0 with length 3, which is `bc"`
        // in the row.
        run.begin = std::max(run.begin, skip) - skip;
        run.length = end - skip - run.begin;
        shown.push_back(run);
    }
    return shown;
}

// Returns the row's layout, building it on first use. The cache owns it and a later insertion may
// delete it, so callers use the pointer before they ask for another row and do not keep it.
QTextLayout* CodeView::layoutFor(std::size_t row) const
{
    if (QTextLayout* kept = m_layouts.object(row)) return kept;
    const std::string_view bytes = m_rows.row(row);
    auto layout = std::make_unique<QTextLayout>(rowText(bytes), font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    const auto add = [&](int start, int length, const QColor& colour) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = length;
        range.format.setForeground(colour);
        formats.append(range);
    };
    // Runs of kind Other get no format and are drawn with the painter's white pen, the colour
    // colourAt falls back to.
    if (m_colouring == Colouring::Json) {
        for (const JsonRun& run : rowRuns(row))
            if (run.kind != JsonRunKind::Other)
                add(static_cast<int>(run.begin), static_cast<int>(run.length), jsonRunColor(run.kind));
    } else if (m_colouring == Colouring::Single) {
        add(0, static_cast<int>(layout->text().size()), m_colour);
    }
    layout->setFormats(formats);
    layout->beginLayout();
    // With wrapping off, the single line holds the whole row; drawing and hit testing rely on this
    // when they use lineAt(0).
    layout->createLine();
    layout->endLayout();
    QTextLayout* shown = layout.get();
    m_layouts.insert(row, layout.release());
    return shown;
}

QColor CodeView::colourAt(std::size_t row, int column) const
{
    for (const QTextLayout::FormatRange& range : layoutFor(row)->formats())
        if (column >= range.start && column < range.start + range.length) return range.format.foreground().color();
    return Qt::white;
}

int CodeView::rowHeight() const
{
    return fontMetrics().height() + 4;
}

// Whole rows that fit, and at least 1 even for a tiny viewport. A height of 410 with rows of 20
// gives (410 - 10) / 20 = 20.
int CodeView::visibleRowCount() const
{
    return std::max(1, (viewport()->height() - kPadding) / rowHeight());
}

// The vertical scroll bar counts rows, not pixels, so its value is the top row.
std::size_t CodeView::firstVisibleRow() const
{
    return static_cast<std::size_t>(verticalScrollBar()->value());
}

void CodeView::scrollToRow(std::size_t row)
{
    verticalScrollBar()->setValue(static_cast<int>(std::min<std::size_t>(row, INT_MAX)));
}

void CodeView::updateScrollBars()
{
    const auto rows = static_cast<qint64>(m_rows.count());
    const int visible = visibleRowCount();
    // With 100 rows and 30 visible the maximum is 70, which puts the last row at the bottom. When
    // everything fits it is 0.
    verticalScrollBar()->setRange(0, static_cast<int>(std::clamp<qint64>(rows - visible, 0, INT_MAX)));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    // An estimate from the longest row's bytes, which spares laying out every row to measure it.
    // The 64-bit product keeps a very long row from overflowing before the clamp.
    const qint64 width = static_cast<qint64>(m_rows.longest()) * fontMetrics().horizontalAdvance(QLatin1Char('0')) + 2 * kPadding;
    horizontalScrollBar()->setRange(0, static_cast<int>(std::clamp<qint64>(width - viewport()->width(), 0, INT_MAX)));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 4);
}

void CodeView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void CodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    // The panel's own rounded background shows through; filling the viewport would square its corners.
    painter.setPen(Qt::white);
    // The cursor may lie before the anchor after a backward drag; from here on the two are in text
    // order.
    const auto [from, to] = std::minmax(m_anchor, m_cursor);
    const std::size_t first = firstVisibleRow();
    // visibleRowCount rounds down, so two more rows are drawn to cover those cut off by the bottom
    // edge.
    const std::size_t last = std::min(m_rows.count(), first + static_cast<std::size_t>(visibleRowCount()) + 2);
    const int height = rowHeight();
    for (std::size_t row = first; row < last; ++row) {
        QTextLayout* layout = layoutFor(row);
        const QPointF origin(kPadding - horizontalScrollBar()->value(), kPadding / 2 + static_cast<int>(row - first) * height + 2);
        QList<QTextLayout::FormatRange> selections;
        if (from < to && row >= from.row && row <= to.row) {
            QTextLayout::FormatRange range;
            range.start = row == from.row ? from.column : 0;
            // A selection from row 2, column 5 to row 4, column 3 covers row 2 from column 5 on,
            // all of row 3, and three columns of row 4.
            range.length = (row == to.row ? to.column : static_cast<int>(layout->text().size())) - range.start;
            range.format.setBackground(kSelection);
            selections.append(range);
            if (row != to.row) // the line break is selected too
                painter.fillRect(QRectF(origin.x() + layout->lineAt(0).naturalTextWidth(), origin.y(), 6, height - 4), kSelection);
        }
        layout->draw(&painter, origin, selections);
    }
}

CodeView::Position CodeView::positionAt(const QPoint& point) const
{
    if (m_rows.count() == 0) return {};
    // Above the viewport the offset is held to -1, so an upward drag goes at most one row past the
    // top one. With row 10 on top and rows of 20, y = 67 gives 62 / 20 = 3 and row 13, while y =
    // -40 gives -2, held to -1, and row 9. The result is then clamped to existing rows.
    const qint64 offset = (point.y() - kPadding / 2) / rowHeight();
    const auto row = static_cast<std::size_t>(
        std::clamp<qint64>(static_cast<qint64>(firstVisibleRow()) + std::max<qint64>(offset, point.y() < 0 ? -1 : 0), 0,
                           static_cast<qint64>(m_rows.count()) - 1));
    const QTextLayout* layout = layoutFor(row);
    const qreal x = point.x() - kPadding + horizontalScrollBar()->value();
    return {row, layout->lineAt(0).xToCursor(x)};
}

// Columns count UTF-16 units while the text is UTF-8, so the part before the column is encoded
// again to get its length. Column 2 of "é=" is 3 bytes into the row.
std::size_t CodeView::byteOffset(const Position& position) const
{
    const QString text = layoutFor(position.row)->text().left(position.column);
    return m_rows.start(position.row) + static_cast<std::size_t>(text.toUtf8().size());
}

QString CodeView::selectedText() const
{
    const auto [from, to] = std::minmax(m_anchor, m_cursor);
    if (!(from < to)) return {};
    const std::size_t begin = byteOffset(from);
    const std::size_t end = byteOffset(to);
    // Cut from the original bytes rather than joined from rows: real line breaks are kept, and a
    // long line shown as several rows is copied without added breaks.
    const std::string_view bytes = m_rows.text().view().substr(begin, end - begin);
    return rowText(bytes);
}

void CodeView::selectAll()
{
    m_anchor = Position{};
    const std::size_t last = m_rows.count() - 1;
    m_cursor = Position{last, static_cast<int>(layoutFor(last)->text().size())};
    viewport()->update();
}

void CodeView::copy() const
{
    const QString text = selectedText();
    // With nothing selected the clipboard keeps what it had.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void CodeView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const Position position = positionAt(event->position().toPoint());
    m_cursor = position;
    // Shift keeps the old anchor, so the click extends the selection. A plain click puts both ends
    // in one place, which clears it. Other buttons return earlier, so a right click leaves the
    // selection for the context menu.
    if (!(event->modifiers() & Qt::ShiftModifier)) m_anchor = position;
    viewport()->update();
}

void CodeView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint point = event->position().toPoint();
    // Dragging past the top or bottom edge scrolls on, a row per move.
    if (point.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() > viewport()->height()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Worked out after the scroll, because positionAt counts from the row now on top.
    m_cursor = positionAt(point);
    viewport()->update();
}

void CodeView::mouseReleaseEvent(QMouseEvent* event)
{
    event->setAccepted(event->button() == Qt::LeftButton);
}

// Selects the whole row rather than a word; in a line that was cut, just the part shown in that
// row.
void CodeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const std::size_t row = positionAt(event->position().toPoint()).row;
    m_anchor = Position{row, 0};
    m_cursor = Position{row, static_cast<int>(layoutFor(row)->text().size())};
    viewport()->update();
}

void CodeView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) return copy();
    if (event->matches(QKeySequence::SelectAll)) return selectAll();
    // Home and End go to the top and bottom of the text, not of a row. Keys not handled here go to
    // the base class, which scrolls on arrow and page keys.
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
    // Blocks until the menu closes, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

} // namespace velmora
