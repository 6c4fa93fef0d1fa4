// Where a project's files live, the save lock, and the names of the files records are stored in.
#include "core/services/storage/project_files.h"

#include "core/services/storage/disk_record.h"
#include "core/services/storage/user_files.h"

#include <QRegularExpression>
#include <QUuid>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace velmora::projectfiles {

fileio::JournalRules journalRules()
{
    return fileio::JournalRules{.name = kJournalName,
                                .folders = {"collections", "environments", "openapi", "history"},
                                .seal = userfiles::journalKey()};
}

// A journal that came with the folder (committed to a repository, copied from another machine) names steps that no
// save of this installation planned: it is kept aside for a person to look at, and nothing of it is applied.
void recoverInterruptedSave(const ProjectPaths& paths)
{
    const fileio::JournalRules rules = journalRules();
    if (fileio::FileTransaction::recover(paths.data, rules) == fileio::Recovery::SetAside)
        // Said to every caller, the command line included, which keeps back the window's own reports.
        qWarning().noquote() << QString::fromStdString(
            "Note: .velmora/" + rules.name +
            " was not written by a save on this computer, so nothing in it was "
            "applied; it was kept as .velmora/" +
            fileio::FileTransaction::setAsideName(rules));
}

fileio::ReadLimit projectLimit(const ProjectPaths& paths, std::uintmax_t maxBytes)
{
    return fileio::ReadLimit{.maxBytes = maxBytes, .within = paths.data};
}

std::string freshId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string shownPath(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

void writeTracked(const std::string& path, const std::string& bytes, const std::string& shown)
{
    fileio::writeFileAtomically(path, bytes, shown);
    DiskRecord::instance().remember(path, bytes, std::nullopt); // read again by the next save: it is that new
}

void writeJson(const std::string& path, const Json& value, const std::string& shown)
{
    writeTracked(path, prettyJson(value), shown);
}

// Every folder Velmora reads or writes is a real folder of the project: a link (a repository can ship one) could
// point anywhere, and the next save would delete and write files there.
void requireOwnFolders(const ProjectPaths& paths)
{
    fileio::requireNotLink(paths.data, ".velmora");
    fileio::requireNotLink(paths.collections, "collections");
    fileio::requireNotLink(paths.environments, "environments");
    fileio::requireNotLink(paths.openApi, "openapi");
    fileio::requireNotLink(paths.historyDir, "history");
}

void ensureStructure(const ProjectPaths& paths)
{
    requireOwnFolders(paths);
    fileio::ensureFolder(paths.data, ".velmora");
    fileio::ensureFolder(paths.collections, "collections");
    fileio::ensureFolder(paths.environments, "environments");
    fileio::ensureFolder(paths.openApi, "openapi");
    fileio::ensureFolder(paths.historyDir, "history");
    // Only what is missing is made: whatever else is there is read, and refused by name when it is no file of ours.
    if (!fileio::exists(paths.settings)) writeJson(paths.settings, AppSettings{}.toJson(), "settings.json");
    for (const std::string name : kDefaultEnvironments) {
        const std::string fileName = name + std::string(kJsonExtension);
        const std::string path = fileio::joinPath(paths.environments, fileName);
        if (!fileio::exists(path)) writeJson(path, Json::object(), shownPath("environments", fileName));
    }
    if (!fileio::exists(paths.importedSpecs))
        writeJson(paths.importedSpecs, Json{{"specs", Json::array()}}, "openapi/imported_specs.json");
    if (!fileio::exists(paths.history)) writeJson(paths.history, Json::array(), "history/requests.json");
}

// Temporary files of writes that were killed before their rename hold whole copies of a file, tokens included.
void removeAbandonedTemporaryFiles(const ProjectPaths& paths)
{
    static const QRegularExpression temporaryName(QStringLiteral(R"(^.+\.json\.[A-Za-z0-9]{6}$)"));
    for (const std::string& folder :
         {paths.data, paths.collections, paths.environments, paths.openApi, paths.historyDir})
        for (const std::string& name : fileio::listFilesQuietly(folder))
            if (temporaryName.match(QString::fromStdString(name)).hasMatch())
                fileio::removeFile(fileio::joinPath(folder, name), name);
}

ProjectLock::ProjectLock(const ProjectPaths& paths)
    : m_lock(lockPath(paths))
{
    // A holder that died is noticed by its process id. One killed while it was still writing that id leaves an
    // empty lock file: when it stays empty for a while, nobody is holding it.
    m_lock.setStaleLockTime(30'000);
    int emptyChecks = 0;
    for (int waited = 0; waited < kLockWaitMs; waited += kLockPollMs) {
        if (m_lock.tryLock(kLockPollMs)) return;
        // A folder where no lock can be made (read-only, full) takes no writes from anyone: what follows
        // reports the real problem, or only reads.
        if (m_lock.error() != QLockFile::LockFailedError) return;
        qint64 pid = 0;
        QString host, application;
        if (m_lock.getLockInfo(&pid, &host, &application))
            emptyChecks = 0;
        else if (++emptyChecks >= 3)
            m_lock.removeStaleLockFile();
    }
    throw StorageError("Another program is saving this project (" + std::string(kLockFileName) +
                       " in .velmora); try again");
}

QString ProjectLock::lockPath(const ProjectPaths& paths)
{
    const std::string path = fileio::joinPath(paths.data, kLockFileName);
    struct stat status
    {
    };
    if (::lstat(path.c_str(), &status) == 0 &&
        (!S_ISREG(status.st_mode) || static_cast<std::uintmax_t>(status.st_size) > kMaxSmallFileBytes))
        throw StorageError(std::string("Could not lock the project: .velmora/") + kLockFileName +
                           (S_ISLNK(status.st_mode)   ? " is a link"
                            : S_ISREG(status.st_mode) ? " is larger than 16 MB"
                                                      : " is not a regular file") +
                           "; delete it and try again");
    return QString::fromStdString(path);
}

std::string cutToLength(const std::string& fileName)
{
    if (fileName.size() <= kMaxMadeNameBytes) return fileName;
    std::size_t keep = kMaxMadeNameBytes - kJsonExtension.size();
    while (keep > 0 && (static_cast<unsigned char>(fileName[keep]) & 0xC0) == 0x80) --keep; // a whole character
    return fileName.substr(0, keep) + std::string(kJsonExtension);
}

bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos && name.ends_with(kJsonExtension) &&
           name.size() > kJsonExtension.size();
}

std::vector<std::string> environmentFileNames(const SharedList<EnvironmentFile>& environments, bool caseInsensitive)
{
    // An environment's file name is its id: the file it was read from, or the one made for it when it was new.
    return assignFileNames(environments, caseInsensitive,
                           [](const EnvironmentFile& environment) -> std::optional<std::string> {
                               if (environment.fileName == environment.id + std::string(kJsonExtension) &&
                                   isPlainFileName(environment.fileName))
                                   return environment.fileName;
                               return std::nullopt;
                           });
}

} // namespace velmora::projectfiles
