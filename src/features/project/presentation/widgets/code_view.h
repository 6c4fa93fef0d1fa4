// A read-only, selectable view of a shared text that lays out and colours only the rows on screen, so a body of
// 100 MiB scrolls like one of a hundred bytes and no widget ever holds the whole text as one string.
#pragma once

#include "core/utilities/shared_text.h"
#include "features/project/presentation/widgets/json_syntax.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QColor>

#include <climits>
#include <cstdint>
#include <vector>

class QTextLayout;

namespace velmora {

/// The rows a code view shows: the text's lines, with a line longer than kMaxRowBytes split after whole
/// characters. Building them is linear in the text; large texts are split off the UI thread.
class TextRows
{
public:
    static constexpr std::size_t kMaxRowBytes = 4096;

    TextRows() = default;
    /// `json` notes, for split lines, whether each row starts inside a string, so that it is coloured rightly.
    static TextRows of(const SharedText& text, bool json);

    [[nodiscard]] const SharedText& text() const { return m_text; }
    [[nodiscard]] std::size_t count() const;
    [[nodiscard]] std::size_t start(std::size_t row) const;
    /// The row's bytes without the line break that ends it.
    [[nodiscard]] std::string_view row(std::size_t row) const;
    /// The row a byte of the text is on.
    [[nodiscard]] std::size_t rowAt(std::size_t offset) const;
    [[nodiscard]] std::size_t longest() const { return m_longest; }
    /// 0 outside a string, 1 inside one, 2 inside one right after a backslash: only split lines start inside.
    [[nodiscard]] std::uint8_t stringState(std::size_t row) const { return m_states.empty() ? 0 : m_states[row] & 3; }
    /// True when the row ends inside a string that is a member name (a ":" follows it on a later row).
    [[nodiscard]] bool endsInsideName(std::size_t row) const
    {
        return !m_states.empty() && (m_states[row] & kEndsInsideName);
    }

private:
    static constexpr std::uint8_t kEndsInsideName = 4;

    SharedText m_text;
    std::vector<std::uint32_t> m_starts; // empty when every line is a row of its own
    std::vector<std::uint8_t> m_states;
    std::size_t m_longest = 0;
};

class CodeView final : public QAbstractScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodeView)
public:
    enum class Colouring
    {
        Plain,
        Json,
        Single
    };

    explicit CodeView(QWidget* parent = nullptr);
    ~CodeView() override;

    /// `colour` is the colour of every character for Colouring::Single.
    /// `colour` is the text's with Colouring::Single; the theme's bright text unless given.
    void setRows(TextRows rows, Colouring colouring, QColor colour = {});
    [[nodiscard]] const TextRows& rows() const { return m_rows; }

    /// The colour runs of a shown row, as painted.
    [[nodiscard]] std::vector<JsonRun> rowRuns(std::size_t row) const;
    /// The colour a character is painted in; `column` counts UTF-16 units.
    [[nodiscard]] QColor colourAt(std::size_t row, int column) const;

    /// Long rows wrap at the view's width instead of scrolling sideways.
    void setWrapping(bool wrap);
    [[nodiscard]] bool isWrapping() const { return m_wrap; }
    /// How many screen lines the row takes: 1 unless wrapping.
    [[nodiscard]] int linesOf(std::size_t row) const;

    /// Marks the matches of a find: byte offsets in order, each `length` bytes long.
    void setMatches(std::vector<std::size_t> offsets, std::size_t length);
    [[nodiscard]] std::size_t matchCount() const { return m_matches.size(); }
    /// Marks whole rows (in order) with a band of the colour and a bar at the left edge, as a difference shows
    /// them. New rows clear the marks.
    void setMarkedRows(std::vector<std::size_t> rows, QColor colour);
    [[nodiscard]] const std::vector<std::size_t>& markedRows() const { return m_markedRows; }
    /// Makes the match the current one: it is selected and scrolled into view.
    void showMatch(std::size_t match);

    void selectAll();
    [[nodiscard]] QString selectedText() const;
    void copy() const;
    /// Shows the row at the top; the bench and the tests scroll with it.
    void scrollToRow(std::size_t row);
    [[nodiscard]] std::size_t firstVisibleRow() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Position
    {
        std::size_t row = 0;
        int column = 0; // UTF-16 units into the row's text
        friend auto operator<=>(const Position&, const Position&) = default;
    };

    QTextLayout* layoutFor(std::size_t row) const;
    Position positionAt(const QPoint& point) const;
    [[nodiscard]] std::size_t byteOffset(const Position& position) const;
    void updateScrollBars();
    /// Counts each row's screen lines again at the view's width, when wrapping.
    void measureWrapping();
    [[nodiscard]] int wrapColumns() const;
    /// The first screen line of the row: the row itself unless wrapping.
    [[nodiscard]] std::size_t firstLineOf(std::size_t row) const;
    [[nodiscard]] std::size_t rowOfLine(std::size_t line) const;
    [[nodiscard]] int columnOf(std::size_t row, std::size_t offset) const;
    [[nodiscard]] int rowHeight() const;
    [[nodiscard]] int visibleRowCount() const;

    TextRows m_rows;
    Colouring m_colouring = Colouring::Plain;
    QColor m_colour;
    Position m_anchor;
    Position m_cursor;
    mutable QCache<std::size_t, QTextLayout> m_layouts;
    bool m_wrap = false;
    int m_wrapColumns = 0;
    std::vector<std::uint32_t> m_rowUnits;   // each row's length in UTF-16 units, while wrapping
    std::vector<std::uint32_t> m_lineStarts; // each row's first screen line, and the total at the end, while wrapping
    std::vector<std::size_t> m_matches;
    std::size_t m_matchLength = 0;
    std::size_t m_currentMatch = SIZE_MAX;
    std::vector<std::size_t> m_markedRows;
    QColor m_markColour;
};

} // namespace velmora
