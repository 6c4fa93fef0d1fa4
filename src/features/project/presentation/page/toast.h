// A short notice that floats over the window's bottom edge and fades by itself. It takes no room in the layout,
// so nothing under the pointer moves when it comes or goes.
#pragma once

#include <QFrame>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;

namespace velmora {

class Toast final : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kShownMs = 4000;
    static constexpr int kWithActionMs = 8000; // long enough to read the notice and reach its button

    explicit Toast(QWidget* parent);

    /// Shows the text (as plain text), replacing any notice on screen, with an optional button that runs `action`
    /// and closes the notice.
    void present(const QString& text, const QString& actionLabel = {}, std::function<void()> action = {});
    [[nodiscard]] QString text() const;
    [[nodiscard]] QPushButton* actionButton() const { return m_action; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void place();
    void fadeOut();

    QLabel* m_text = nullptr;
    QPushButton* m_action = nullptr;
    std::function<void()> m_run;
    QTimer* m_timer = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPropertyAnimation* m_fade = nullptr;
};

} // namespace velmora
