// The root view and the window set-up done once at start.
#include "app/velmora_app.h"

#include <QGuiApplication>
#include <QScreen>

namespace velmora {

VelmoraApp::VelmoraApp(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("velmoraApp"));
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("homePage"));
    page->setAutoFillBackground(true); // the page background comes from the theme's palette
    setCentralWidget(page);
}

void configureDesktopWindow(QWidget& window)
{
    window.resize(kWindowWidth, kWindowHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.setMinimumSize(kMinimumWindowWidth, kMinimumWindowHeight);
    window.setWindowTitle(QStringLiteral("Velmora"));
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace velmora
