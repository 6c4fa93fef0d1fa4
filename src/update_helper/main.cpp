// velmora-update-helper <pid> <installation-folder> <program>: waits for the application to end, applies the update
// it staged (every file checked again first; all or nothing), and starts the application again.
#include "core/services/update_files.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fputs("usage: velmora-update-helper <pid> <installation-folder> <program>\n", stderr);
        return 2;
    }
    const long pid = std::strtol(argv[1], nullptr, 10);
    // The installed files are in use until the application has ended.
    for (int waited = 0; pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0 && waited < 600; ++waited) QThread::msleep(100);
    int status = 0;
    try {
        velmora::update::applyStagedUpdate(argv[2]);
    } catch (const std::exception& error) {
        // The installation stays as it was; the application starts again all the same.
        std::fprintf(stderr, "velmora-update-helper: the update was not applied: %s\n", error.what());
        status = 1;
    }
    QProcess::startDetached(QString::fromLocal8Bit(argv[3]), {});
    return status;
}
