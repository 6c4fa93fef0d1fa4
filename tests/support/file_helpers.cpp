// File helpers for tests.
#include "tests/support/file_helpers.h"

#include "core/services/storage/user_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <sys/stat.h>

namespace velmora::test {

void writeText(const QString& path, const std::string& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write test file");
    file.write(text.data(), static_cast<qint64>(text.size()));
}

std::string readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "(missing)";
    return file.readAll().toStdString();
}

std::map<std::string, std::string> snapshotFiles(const QString& folder)
{
    std::map<std::string, std::string> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path).toStdString()] = readText(path);
    }
    return files;
}

unsigned long long inodeOf(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return static_cast<unsigned long long>(info.st_ino);
}

UserDataFolder::UserDataFolder(const QString& folder)
    : m_before(userfiles::dataFolder())
{
    userfiles::useDataFolder(folder.toStdString());
}

UserDataFolder::~UserDataFolder()
{
    userfiles::useDataFolder(m_before);
}

} // namespace velmora::test
