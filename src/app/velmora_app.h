// The application's root view: the one window, framing the one page of the program.
#pragma once

#include <QMainWindow>

#include <memory>

namespace velmora {

class VelmoraHomePage;
class VelmoraProviders;
struct VelmoraState;

constexpr int kWindowWidth = 1440;
constexpr int kWindowHeight = 900;
// The side panels keep their least widths at this size; the editor narrows below its own and wraps its top row.
constexpr int kMinimumWindowWidth = 960;
constexpr int kMinimumWindowHeight = 600;

/// The first window's size on a screen with this much room: 1440×900, within 90 % of the room so that its title bar
/// stays on the screen, and never below the least size.
QSize initialWindowSize(const QSize& available);

/// "<project> — Velmora" while a project is open, "Velmora" otherwise.
QString windowTitleFor(const VelmoraState& state);

class VelmoraApp final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VelmoraApp)
public:
    /// Builds the services, the controller and the page. Without `withUpdates` no update is looked for.
    explicit VelmoraApp(bool withUpdates = true, QWidget* parent = nullptr);
    ~VelmoraApp() override;

    [[nodiscard]] VelmoraHomePage* page() const { return m_page; }
    [[nodiscard]] VelmoraProviders& providers() const { return *m_providers; }

protected:
    /// Unsaved drafts are asked about first; the window closes once they are saved or let go.
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<VelmoraProviders> m_providers;
    bool m_closeSettled = false;
    VelmoraHomePage* m_page = nullptr;
};

/// Size, centring, minimum size and title, then shows the window and gives it the keyboard focus.
void configureDesktopWindow(QWidget& window);

} // namespace velmora
