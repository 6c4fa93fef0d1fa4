// The request body's text field: line numbers in a gutter, the bracket that matches the one at the cursor, and the
// matches of a find. Everything it does per keystroke is bounded, whatever the body's size.
#pragma once

#include <QPlainTextEdit>

#include <cstddef>
#include <string_view>
#include <vector>

namespace velmora {

class BodyTextEdit final : public QPlainTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BodyTextEdit)
public:
    /// How far from the cursor a matching bracket is looked for.
    static constexpr int kBracketReach = 20'000;
    /// Matches marked at once; the count goes on past them.
    static constexpr std::size_t kMarkedMatches = 1'000;

    explicit BodyTextEdit(QWidget* parent = nullptr);

    [[nodiscard]] int gutterWidth() const;
    /// The positions of the bracket at the cursor and of its partner, when both are there to mark.
    [[nodiscard]] std::vector<int> matchedBrackets() const { return m_brackets; }

    /// Finds the text (UTF-8) in the body, whose UTF-8 form is `text`; returns the number of matches.
    std::size_t findAll(std::string_view text, std::string_view needle, std::size_t limit);
    /// Selects the match and scrolls to it; `match` counts from 0.
    void showMatch(std::size_t match);
    void clearMatches();
    [[nodiscard]] std::size_t matchCount() const { return m_matches.size(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class BodyGutter;
    void paintGutter(QPaintEvent* event);
    void placeGutter();
    void matchBrackets();
    void refreshSelections();

    QWidget* m_gutter = nullptr;
    std::vector<int> m_brackets;
    std::vector<std::pair<int, int>> m_matches; // document positions and lengths, in order
    int m_current = -1;
};

} // namespace velmora
