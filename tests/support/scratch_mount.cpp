// Mounting and unmounting the scratch tmpfs with the system's mount command.
#include "tests/support/scratch_mount.h"

#include <QProcess>

#include <unistd.h>

namespace velmora::test {
namespace {

bool run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(10'000)) return false;
    if (output) *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

ScratchMount::ScratchMount(int sizeKiB)
{
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("mounting a scratch tmpfs needs root");
        return;
    }
    QString output;
    m_mounted = run(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=%1k").arg(sizeKiB), QStringLiteral("tmpfs"), m_dir.path()},
                    &output);
    if (!m_mounted) m_reason = QStringLiteral("could not mount a scratch tmpfs: ") + output;
}

ScratchMount::~ScratchMount()
{
    if (m_mounted) run(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
}

bool ScratchMount::remountReadOnly()
{
    return m_mounted &&
           run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_dir.path()});
}

} // namespace velmora::test
