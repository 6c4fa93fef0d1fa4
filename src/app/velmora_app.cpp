// The root view and the window set-up done once at start.
#include "app/velmora_app.h"

#include "core/utilities/velmora_utils.h"
#include "features/project/application/velmora_providers.h"
#include "features/project/presentation/page/velmora_home_page.h"
#include "features/project/presentation/widgets/widget_tools.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

namespace velmora {

VelmoraApp::VelmoraApp(bool withUpdates, QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("velmoraApp"));
    pressFocusedButtonsOnEnter(qApp);
    // The providers come before the page, which is built on their controller. A cancelled folder
    // dialog gives an empty string, passed on as nullopt so that it can't be taken for a path.
    m_providers = std::make_unique<VelmoraProviders>(
        [this](const std::string& title) -> std::optional<std::string> {
            const QString folder = QFileDialog::getExistingDirectory(this, QString::fromStdString(title));
            if (folder.isEmpty()) return std::nullopt;
            return folder.toStdString();
        },
        withUpdates);
    m_page = new VelmoraHomePage(m_providers->velmoraController(), desktopQuestions(), this);
    m_page->setAutoFillBackground(true); // the page background comes from the theme's palette
    setCentralWidget(m_page);
    // The title says which project is open: "payments-api — Velmora".
    connect(&m_providers->velmoraController(), &VelmoraController::stateChanged, this,
            [this](const VelmoraState& state) {
                const QString title = windowTitleFor(state);
                if (windowTitle() != title) setWindowTitle(title);
            });
}

QString windowTitleFor(const VelmoraState& state)
{
    if (!state.workspace) return QStringLiteral("Velmora");
    return QString::fromStdString(projectNameOf(state.workspace->rootPath)) + QStringLiteral(" \u2014 Velmora");
}

void VelmoraApp::closeEvent(QCloseEvent* event)
{
    // Reached when the callback below calls close() again after a late settlement: the question is
    // already answered, so it isn't put a second time.
    if (m_closeSettled) {
        m_page->keepTabsNow();
        event->accept();
        return;
    }
    // Settled at once (nothing unsaved, or "Don't Save"): this close goes ahead. Settled later (after saving):
    // the window closes again then.
    auto asking = std::make_shared<bool>(true);
    bool settledNow = false;
    // The callback may run inside this call or after closeEvent has returned. The shared flag
    // tells the two apart: settledNow is a local held by reference, so it may be touched only
    // while *asking is true, and asking is captured by value to outlive this frame.
    m_page->leaveProject([this, asking, &settledNow] {
        if (*asking) {
            settledNow = true;
            return;
        }
        m_closeSettled = true;
        close();
    });
    *asking = false;
    if (!settledNow) {
        event->ignore();
        return;
    }
    m_page->keepTabsNow();
    event->accept();
}

// The page goes before the controller it draws from.
VelmoraApp::~VelmoraApp()
{
    // Members are destroyed before the QMainWindow base deletes its child widgets, so a page left
    // in place would outlive m_providers. Taking it out and deleting it here reverses that order.
    delete takeCentralWidget();
}

QSize initialWindowSize(const QSize& available)
{
    // Nine tenths of the available width, capped at kWindowWidth: 1366 gives 1229 before the cap.
    // The minimum is applied last, so on a very small screen the window may be larger than the
    // space available.
    const int width = std::max(kMinimumWindowWidth, std::min(kWindowWidth, available.width() * 9 / 10));
    const int height = std::max(kMinimumWindowHeight, std::min(kWindowHeight, available.height() * 9 / 10));
    return {width, height};
}

void configureDesktopWindow(QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    window.resize(screen ? initialWindowSize(screen->availableGeometry().size()) : QSize(kWindowWidth, kWindowHeight));
    if (screen) {
        QRect frame(QPoint(), window.size());
        // Centring on the available geometry, not on its size alone, keeps the screen's own offset
        // and the space taken by system bars in the result.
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
