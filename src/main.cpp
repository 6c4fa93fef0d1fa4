// Starts the application: one window in the dark theme.
#include "app/velmora_app.h"
#include "core/theme/app_theme.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QTimer>

namespace {

// Ends the process once the window has painted for the first time: how the start-up benchmark times a cold start
// to the first painted window, as a whole process.
class QuitAfterFirstPaint final : public QObject
{
public:
    explicit QuitAfterFirstPaint(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
    }

protected:
    // The window's widgets paint in one pass: the first of them to paint starts it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_painted && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window) {
            m_painted = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit); // after this paint has finished
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_window;
    bool m_painted = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    velmora::AppTheme::apply(application, velmora::AppTheme::darkTheme());

    velmora::VelmoraApp window;
    velmora::configureDesktopWindow(window);
    if (qEnvironmentVariableIsSet("VELMORA_QUIT_AFTER_FIRST_PAINT")) qApp->installEventFilter(new QuitAfterFirstPaint(&window));
    return QApplication::exec();
}
