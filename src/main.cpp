// Starts the application: one window in the dark theme, on the project folder given, if any.
#include "app/velmora_app.h"
#include "features/project/application/velmora_providers.h"
#include "theme/app_theme.h"

#include "build_config.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr const char* kUsage = "usage: velmora [<project-folder>]\n"
                               "       velmora --version\n"
                               "       velmora --help\n"
                               "Opens the folder as a project, or the start page without one.\n";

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
    // The command line is read before anything needs a display: --version and --help work without one.
    std::optional<std::string> folder;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--version") == 0) {
            std::printf("Velmora %s\n", velmora::build::kVersion);
            return 0;
        }
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument[0] == '-' || folder) {
            std::fprintf(stderr, "velmora: %s %s\n%s",
                         argument[0] == '-' ? "unknown option" : "one folder only, not also", argument, kUsage);
            return 2;
        }
        folder = argument;
    }
    if (folder && !QFileInfo(QString::fromLocal8Bit(folder->c_str())).isDir()) {
        std::fprintf(stderr, "velmora: %s is not a folder\n", folder->c_str());
        return 2;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    velmora::AppTheme::apply(application, velmora::AppTheme::shown());

    velmora::VelmoraApp window;
    velmora::configureDesktopWindow(window);
    if (folder) {
        const QString path = QFileInfo(QString::fromLocal8Bit(folder->c_str())).absoluteFilePath();
        window.providers().velmoraController().openProject(path.toStdString());
    }
    if (qEnvironmentVariableIsSet("VELMORA_QUIT_AFTER_FIRST_PAINT"))
        qApp->installEventFilter(new QuitAfterFirstPaint(&window));
    return QApplication::exec();
}
