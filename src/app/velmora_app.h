// The application's root view: the one window, framing the one page of the program.
#pragma once

#include <QMainWindow>

namespace velmora {

constexpr int kWindowWidth = 1440;
constexpr int kWindowHeight = 900;
constexpr int kMinimumWindowWidth = 1280; // the workspace's three panels need this width
constexpr int kMinimumWindowHeight = 800;

class VelmoraApp final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VelmoraApp)
public:
    explicit VelmoraApp(QWidget* parent = nullptr);
};

/// Size, centring, minimum size and title, then shows the window and gives it the keyboard focus.
void configureDesktopWindow(QWidget& window);

} // namespace velmora
