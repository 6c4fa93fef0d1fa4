// Starts the application: one window in the dark theme.
#include "app/velmora_app.h"
#include "core/theme/app_theme.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    velmora::AppTheme::apply(application, velmora::AppTheme::darkTheme());

    velmora::VelmoraApp window;
    velmora::configureDesktopWindow(window);
    return QApplication::exec();
}
