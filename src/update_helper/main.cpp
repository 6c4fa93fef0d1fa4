// velmora-update-helper <pid> <installation-folder> <program> [<wait-seconds>]: waits for the application to end,
// applies the update it staged (every file checked from the bytes applied; all or nothing), and starts the
// application again. An application that has not ended after the wait (60 s) keeps its installation as it is.
#include "core/services/update/update_files.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 4 && argc != 5) {
        std::fputs("usage: velmora-update-helper <pid> <installation-folder> <program> [<wait-seconds>]\n", stderr);
        return 2;
    }
    const long pid = std::strtol(argv[1], nullptr, 10);
    const long waitSeconds = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 60;
    // The installed files are in use until the application has ended: nothing is replaced under a running program.
    const auto running = [pid] { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); };
    for (long waited = 0; running() && waited < waitSeconds * 10; ++waited) QThread::msleep(100);
    if (running()) {
        std::fprintf(stderr,
                     "velmora-update-helper: the application is still running after %ld s; the update was not "
                     "applied and stays for the next restart\n",
                     waitSeconds);
        return 1;
    }
    int status = 0;
    try {
        velmora::update::applyStagedUpdate(argv[2]);
    } catch (const std::exception& error) {
        // The installation stays as it was; the application starts again all the same.
        std::fprintf(stderr, "velmora-update-helper: the update was not applied: %s\n", error.what());
        status = 1;
    }
    // Said on the output, where the log of whoever ran it (and a test) sees that the application started again.
    if (QProcess::startDetached(QString::fromLocal8Bit(argv[3]), {}))
        std::printf("velmora-update-helper: started %s\n", argv[3]);
    return status;
}
