// The window as it starts, and the dark theme it is drawn in.
#include "app/velmora_app.h"
#include "features/project/application/velmora_providers.h"
#include "tests/support/await.h"
#include "tests/support/file_helpers.h"
#include "theme/app_theme.h"

#include "build_config.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

// Shows real windows under a test application and checks their size, title, colours and top bar,
// then runs the built program as a process to check its command line. The theme and a private
// user-data folder are set up once, before any window is made, since main() does not run here. The
// window tests go through the same configureDesktopWindow, initialWindowSize and controller calls
// as the program.
class TestVelmoraApp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowStartsAtItsSizeWithTitleAndTheme();
    void theFirstWindowFitsTheScreen_data();
    void theFirstWindowFitsTheScreen();
    void titleAndTopBarNameTheProject();
    void commandLine_data();
    void commandLine();

private:
    // The window reads and writes the user's own files (the recent projects, the globals): here, a folder of the
    // test's, never the real user's.
    QTemporaryDir m_userData;
    // Declared after the temporary folder, so it is destroyed first, while the folder it points
    // into still exists.
    std::unique_ptr<velmora::test::UserDataFolder> m_userFolder;
};

void TestVelmoraApp::initTestCase()
{
    m_userFolder = std::make_unique<velmora::test::UserDataFolder>(m_userData.path());
    AppTheme::apply(*qApp, AppTheme::darkTheme());
}

void TestVelmoraApp::windowStartsAtItsSizeWithTitleAndTheme()
{
    VelmoraApp window(false); // no update check: tests never reach the real feed
    configureDesktopWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The expected size is worked out from the screen the test runs on, so the test holds on small
    // and scaled displays too.
    const QSize size = initialWindowSize(QGuiApplication::primaryScreen()->availableGeometry().size());
    QCOMPARE(window.size(), size);
    QCOMPARE(window.minimumSize(), QSize(960, 600));
    QCOMPARE(window.windowTitle(), QStringLiteral("Velmora"));
    QVERIFY(window.isVisible());

    // The grabbed image is in device pixels: a window 1440 wide at a scale of 2 gives an image
    // 2880 wide, hence the ratio in the size check and in the corner's position.
    const QImage image = window.grab().toImage();
    QCOMPARE(image.size(), size * window.devicePixelRatio());
    QCOMPARE(QColor(image.pixel(QPoint(600, 10))).name(), QStringLiteral("#0f172a")); // the top bar
    QCOMPARE(window.palette().color(QPalette::Window).name(), QStringLiteral("#111827"));
    // The start page's gradient runs from near black at the top left to the page colour at the bottom right.
    const QColor corner(image.pixel(QPoint(size.width() - 1, size.height() - 1) * window.devicePixelRatio()));
    // A difference of up to 2 per channel allows for the gradient's rounding: red 0x11 is 17, so
    // 15 to 19 passes.
    QVERIFY2(std::abs(corner.red() - 0x11) <= 2 && std::abs(corner.green() - 0x18) <= 2 &&
                 std::abs(corner.blue() - 0x27) <= 2,
             qPrintable(corner.name()));

    window.resize(200, 100); // the minimum holds
    QCOMPARE(window.size(), QSize(960, 600));
}

// The sizes agree with nine tenths of the free screen, held between 960×600 and 1440×900. For
// 1280×680 that gives 1152×612; for 1024×700 it gives 921×630, and the width is raised to 960.
void TestVelmoraApp::theFirstWindowFitsTheScreen_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("window");
    QTest::newRow("a large screen") << QSize(2560, 1400) << QSize(1440, 900);
    QTest::newRow("1920×1040") << QSize(1920, 1040) << QSize(1440, 900);
    QTest::newRow("scale 2 on 2560×1440") << QSize(1280, 680) << QSize(1152, 612);
    QTest::newRow("1024×700") << QSize(1024, 700) << QSize(960, 630);
    QTest::newRow("smaller than the least size") << QSize(800, 560) << QSize(960, 600);
}

void TestVelmoraApp::theFirstWindowFitsTheScreen()
{
    QFETCH(QSize, available);
    QFETCH(QSize, window);
    QCOMPARE(initialWindowSize(available), window);
}

void TestVelmoraApp::titleAndTopBarNameTheProject()
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("payments-api"));
    QVERIFY(QDir().mkpath(folder));
    VelmoraApp window(false);
    window.show();
    VelmoraController& controller = window.providers().velmoraController();
    test::awaitOnLoop(controller.openProject(folder.toStdString()));
    QCOMPARE(window.windowTitle(), QString::fromUtf8("payments-api \u2014 Velmora"));
    // The same label is looked at again after going home: it is hidden there, not deleted, or this
    // pointer would dangle.
    auto* name = window.findChild<QLabel*>(QStringLiteral("topBarProject"));
    QVERIFY(name && name->isVisible());
    QCOMPARE(name->text(), QStringLiteral("payments-api"));
    controller.goToHome();
    QCOMPARE(window.windowTitle(), QStringLiteral("Velmora"));
    QVERIFY(!name->isVisible());
}

void TestVelmoraApp::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // what stdout, or else stderr, starts with
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << QStringLiteral("Velmora ") + QString::fromLatin1(build::kVersion);
    QTest::newRow("help") << QStringList{"--help"} << 0 << QStringLiteral("usage: velmora [<project-folder>]");
    QTest::newRow("an unknown option") << QStringList{"--bogus"} << 2
                                       << QStringLiteral("velmora: unknown option --bogus");
    QTest::newRow("not a folder") << QStringList{"/nonexistent/folder"} << 2
                                  << QStringLiteral("velmora: /nonexistent/folder is not a folder");
    QTest::newRow("two folders") << QStringList{"/tmp", "/tmp"} << 2 << QStringLiteral("velmora: one folder only");
}

void TestVelmoraApp::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    // Without any display: these answer before a window is needed.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well, since a platform such as offscreen set for the tests would
    // otherwise reach the program and hide that it had asked for a display.
    for (const QString name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VELMORA_APP), arguments);
    QVERIFY(program.waitForFinished(30'000));
    QCOMPARE(program.exitCode(), exitCode);
    // The expected exit code picks the stream: answers are on standard output, and refusals on
    // standard error.
    const QString printed =
        QString::fromUtf8(exitCode == 0 ? program.readAllStandardOutput() : program.readAllStandardError());
    QVERIFY2(printed.startsWith(output), qPrintable(printed));
}

QTEST_MAIN(TestVelmoraApp)
#include "test_velmora_app.moc"
