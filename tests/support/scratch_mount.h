// A small tmpfs mounted for one test, to run out of disk space or turn a folder read-only for real. Needs root;
// tests skip with the reason from `unavailableReason()` otherwise.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace velmora::test {

class ScratchMount
{
public:
    explicit ScratchMount(int sizeKiB);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    [[nodiscard]] bool isMounted() const { return m_mounted; }
    [[nodiscard]] const QString& unavailableReason() const { return m_reason; }
    [[nodiscard]] QString path() const { return m_dir.path(); }
    bool remountReadOnly();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};

} // namespace velmora::test
