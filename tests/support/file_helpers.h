// Small file helpers for tests that look at what the stores left on disk.
#pragma once

#include <QString>

#include <map>
#include <string>

namespace velmora::test {

void writeText(const QString& path, const std::string& text);
std::string readText(const QString& path);
/// Every file below the folder (relative path → bytes), to show that nothing changed.
std::map<std::string, std::string> snapshotFiles(const QString& folder);
/// The file's inode: a rewrite through a temporary file and a rename changes it.
unsigned long long inodeOf(const QString& path);

/// Points this process's per-user files (userfiles::useDataFolder) at `folder` while it lives, then back.
class UserDataFolder
{
public:
    explicit UserDataFolder(const QString& folder);
    ~UserDataFolder();
    UserDataFolder(const UserDataFolder&) = delete;
    UserDataFolder& operator=(const UserDataFolder&) = delete;

private:
    std::string m_before;
};

} // namespace velmora::test
