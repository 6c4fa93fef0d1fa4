// The gutter paints only the blocks on screen, and the bracket search stops at kBracketReach characters: a keystroke
// in a 5 MB body costs what it costs in a short one.
#include "features/project/presentation/editor/body_text_edit.h"

#include "core/utilities/text_search.h"

#include <QPainter>
#include <QTextBlock>

namespace velmora {
namespace {

// Paints line numbers beside a plain text field and marks the bracket pair at the cursor and the
// matches of a find. The bracket search and the find each fill their own list of document
// positions, and refreshSelections turns both lists into one set of marks, so it runs after either
// changes. Match positions hold only until the next edit, which drops them; bracket positions are
// worked out afresh whenever the cursor moves. The gutter is a child widget without state of its
// own that asks the edit for its width and its painting.
const QColor kGutterText(0x64748B);
const QColor kGutterCurrent(0xCBD5E1);
const QColor kBracket(0x334155);
const QColor kMatch(0x3B3416);
const QColor kCurrentMatch(0x7C5A0B);

// Works in both directions, and a null QChar means "not a bracket": matchBrackets uses that answer
// to decide whether there is anything to search for.
QChar partnerOf(QChar bracket)
{
    switch (bracket.unicode()) {
    case '{':
        return u'}';
    case '[':
        return u']';
    case '(':
        return u')';
    case '}':
        return u'{';
    case ']':
        return u'[';
    case ')':
        return u'(';
    default:
        return {};
    }
}

bool opens(QChar c)
{
    return c == u'{' || c == u'[' || c == u'(';
}

} // namespace

class BodyGutter final : public QWidget
{
public:
    explicit BodyGutter(BodyTextEdit* edit)
        : QWidget(edit)
        , m_edit(edit)
    {
        setObjectName(QStringLiteral("bodyGutter"));
    }
    QSize sizeHint() const override { return {m_edit->gutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { m_edit->paintGutter(event); }

private:
    BodyTextEdit* m_edit;
};

BodyTextEdit::BodyTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
    , m_gutter(new BodyGutter(this))
{
    // The gutter's width follows the digits of the last line number, so it can change only when
    // the number of blocks does.
    connect(this, &QPlainTextEdit::blockCountChanged, this, &BodyTextEdit::placeGutter);
    // A scroll shifts the pixels already painted by dy, leaving only the uncovered strip to paint;
    // any other request repaints the same rows of the gutter as of the text.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy != 0)
            m_gutter->scroll(0, dy);
        else
            m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &BodyTextEdit::matchBrackets);
    // An edit moves every match after it: they are looked for again by whoever asked.
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if ((removed || added) && !m_matches.empty()) clearMatches();
    });
    // No signal has come yet at this point, so the first margin is set by hand.
    placeGutter();
}

void BodyTextEdit::placeGutter()
{
    // The margin and the gutter take the same width, so the text starts where the gutter ends.
    setViewportMargins(gutterWidth(), 0, 0, 0);
    const QRect area = contentsRect();
    m_gutter->setGeometry(QRect(area.left(), area.top(), gutterWidth(), area.height()));
}

int BodyTextEdit::gutterWidth() const
{
    int digits = 1;
    // For 1,234 blocks, count runs 1234, 123, 12, 1 and digits ends at 4. The floor of two digits
    // below keeps the text from shifting sideways between 9 and 10 lines.
    for (int count = std::max(1, blockCount()); count >= 10; count /= 10) ++digits;
    return 14 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2);
}

void BodyTextEdit::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    placeGutter();
}

void BodyTextEdit::paintGutter(QPaintEvent* event)
{
    QPainter painter(m_gutter);
    painter.setFont(font());
    const int currentBlock = textCursor().blockNumber();
    QTextBlock block = firstVisibleBlock();
    // The gutter and the viewport start at the same height, so a block's top in the viewport
    // serves here unchanged.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int right = m_gutter->width() - 8;
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        // Blocks above the repainted area are not drawn, but their height still counts towards the
        // next top. A wrapped block gets one number, at its first row.
        if (block.isVisible() && top + height >= event->rect().top()) {
            painter.setPen(block.blockNumber() == currentBlock ? kGutterCurrent : kGutterText);
            painter.drawText(0, top, right, fontMetrics().height(), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        }
        top += height;
        block = block.next();
    }
}

void BodyTextEdit::matchBrackets()
{
    m_brackets.clear();
    const QTextCursor cursor = textCursor();
    const QTextBlock start = cursor.block();
    const int column = cursor.positionInBlock();
    const QString text = start.text();
    // The bracket right after the cursor, else the one right before it.
    int at = -1;
    // The cursor stands between characters: in "(a)" with the cursor at column 3 there is no
    // text[3], so the bracket at index 2 is taken.
    if (column < text.size() && !partnerOf(text[column]).isNull())
        at = column;
    else if (column > 0 && !partnerOf(text[column - 1]).isNull())
        at = column - 1;
    if (at >= 0) {
        const QChar bracket = text[at];
        const QChar partner = partnerOf(bracket);
        const bool forward = opens(bracket);
        // The search starts on the bracket itself, which lifts depth to 1. In "{a{b}}" from index
        // 0, depth goes 1, 2 at index 2, 1 at index 4 and 0 at index 5, the partner. Brackets of
        // another kind are not counted.
        int depth = 0;
        int looked = 0;
        QTextBlock block = start;
        int index = at;
        while (block.isValid() && looked < kBracketReach) {
            const QString line = block.blockNumber() == start.blockNumber() ? text : block.text();
            for (; index >= 0 && index < line.size() && looked < kBracketReach; index += forward ? 1 : -1, ++looked) {
                if (line[index] == bracket)
                    ++depth;
                else if (line[index] == partner && --depth == 0) {
                    m_brackets = {start.position() + at, block.position() + index};
                    break;
                }
            }
            // The break above leaves only the inner loop; this one ends the walk over the blocks.
            if (!m_brackets.empty()) break;
            block = forward ? block.next() : block.previous();
            // Backwards, an empty block gives index -1, which the inner loop's index >= 0 check
            // passes over.
            if (block.isValid()) index = forward ? 0 : static_cast<int>(block.text().size()) - 1;
        }
    }
    // Runs without a match too, to take away the marks of the previous pair.
    refreshSelections();
    // The current line's number has its own colour, so a cursor move repaints the gutter.
    m_gutter->update();
}

std::size_t BodyTextEdit::findAll(std::string_view text, std::string_view needle, std::size_t limit)
{
    m_matches.clear();
    m_current = -1;
    const std::vector<std::size_t> offsets = velmora::findAll(text, needle, limit);
    // Byte offsets to document positions in one pass: a character beyond U+FFFF takes two positions.
    std::size_t byte = 0;
    int position = 0;
    // Only moves forward, so the offsets must ascend without overlapping; in return the body is
    // walked once, however many matches there are.
    const auto advanceTo = [&](std::size_t target) {
        for (; byte < target; ++byte) {
            const auto c = static_cast<unsigned char>(text[byte]);
            // Continuation bytes add nothing. In "é😀x" the x is at byte 6 but position 3: one for
            // é, two for the emoji.
            if ((c & 0xC0) != 0x80) position += c >= 0xF0 ? 2 : 1;
        }
        return position;
    };
    m_matches.reserve(offsets.size());
    for (const std::size_t offset : offsets) {
        const int begin = advanceTo(offset);
        const int end = advanceTo(offset + needle.size());
        m_matches.emplace_back(begin, end - begin);
    }
    refreshSelections();
    return m_matches.size();
}

void BodyTextEdit::showMatch(std::size_t match)
{
    if (match >= m_matches.size()) return;
    // Set before the cursor moves, since that move runs matchBrackets, which redraws the marks
    // from m_current.
    m_current = static_cast<int>(match);
    QTextCursor cursor(document());
    cursor.setPosition(m_matches[match].first);
    cursor.setPosition(m_matches[match].first + m_matches[match].second, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    centerCursor();
    refreshSelections();
}

void BodyTextEdit::clearMatches()
{
    m_matches.clear();
    m_current = -1;
    refreshSelections();
}

void BodyTextEdit::refreshSelections()
{
    QList<QTextEdit::ExtraSelection> selections;
    const auto add = [&](int position, int length, const QColor& colour) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(document());
        selection.cursor.setPosition(position);
        selection.cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        selection.format.setBackground(colour);
        selections.append(selection);
    };
    // The marks nearest the current match, or the first ones: enough to see, never all of a huge count.
    const std::size_t first =
        m_current < 0 ? 0 : static_cast<std::size_t>(m_current) - std::min<std::size_t>(m_current, kMarkedMatches / 2);
    // With match 1,200 current, the marks run from 700 to 1,699; with match 200 current, they
    // start at 0.
    for (std::size_t i = first; i < m_matches.size() && i < first + kMarkedMatches; ++i)
        add(m_matches[i].first, m_matches[i].second, static_cast<int>(i) == m_current ? kCurrentMatch : kMatch);
    for (const int position : m_brackets) add(position, 1, kBracket);
    // This replaces the whole list, which is why matches and brackets are gathered together each
    // time.
    setExtraSelections(selections);
}

} // namespace velmora
