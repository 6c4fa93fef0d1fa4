// The find row over a body, in the response and in the request's body editor: a field, the count, previous and
// next. The owner searches; the bar only asks and shows where the search stands.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;

namespace velmora {

class FindBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FindBar)
public:
    explicit FindBar(QWidget* parent = nullptr);

    /// Shows the bar with its text selected, ready for typing.
    void open();
    [[nodiscard]] QString text() const;
    [[nodiscard]] QLineEdit* field() const { return m_field; }
    /// `current` counts from 0, -1 when no match is shown; `atLeast` when the count stopped at a limit.
    void setCount(int current, std::size_t total, bool atLeast = false);
    [[nodiscard]] QString countText() const;

signals:
    /// The text to find, a moment after the last keystroke (empty when the bar closes).
    void searched(const QString& text);
    /// +1 for the next match, -1 for the previous one.
    void stepped(int direction);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void close();

    QLineEdit* m_field = nullptr;
    QLabel* m_count = nullptr;
    QTimer* m_pause = nullptr;
};

} // namespace velmora
