// The one place that knows where per-user files live and how they are kept private.
#include "core/services/storage/user_files.h"

#include "core/errors.h"

#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtDebug>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace velmora::userfiles {
namespace {

// Resolves the per-user "velmora" folder, creates it and its subfolders for the owner alone, and
// hands out the journal key stored there. Paths start from dataFolder, which prefers the folder
// set through useDataFolder over the platform's, and are worked out again on each call. journalKey
// reads the key file or creates it, then remembers the result per folder. Failures around the key
// are logged and end in an empty string, while ensureFolder and ensureSubfolder let errors
// through.
constexpr std::uintmax_t kMaxUserFileBytes = 16 * 1024 * 1024;
// Must stay a multiple of four: makeKey fills 32 / 4 = 8 words and copies this many bytes out of
// them. Another size would also make readKey turn down key files that already exist.
constexpr std::size_t kKeyBytes = 32;

void makePrivateFolder(const std::string& path, const std::string& shown)
{
    fileio::ensureFolder(path, shown);
    ::chmod(path.c_str(), 0700);
}

std::string readKey(const std::string& path)
{
    try {
        const std::optional<std::string> key =
            fileio::readFileIfExists(path, "the journal key", fileio::ReadLimit{.maxBytes = 4096, .within = {}});
        // A file of another length is treated like a missing one, and the caller gets an empty
        // string.
        if (key && key->size() == kKeyBytes) return *key;
    } catch (const Error& error) {
        qWarning().noquote() << "Velmora:" << error.what();
    }
    return {};
}

// Created once, whole: two processes that start at once agree on one key.
std::string makeKey(const std::string& path)
{
    std::array<quint32, kKeyBytes / sizeof(quint32)> words{};
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    const std::string key(reinterpret_cast<const char*>(words.data()), kKeyBytes);
    try {
        // False means the file was there already, perhaps from another process a moment ago; the
        // key made here is then dropped and the one on disk is read below.
        if (fileio::createFileOnce(path, key, "the journal key", fileio::FileAccess::Private)) return key;
    } catch (const Error& error) {
        qWarning().noquote() << "Velmora:" << error.what();
        return {};
    }
    return readKey(path);
}

} // namespace

namespace {

std::mutex& dataFolderMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& chosenDataFolder()
{
    static std::string chosen;
    return chosen;
}

} // namespace

std::string dataFolder()
{
    {
        const std::lock_guard lock(dataFolderMutex());
        // The copy is made while the lock is held, so useDataFolder cannot change the string
        // midway.
        if (!chosenDataFolder().empty()) return chosenDataFolder();
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
}

void useDataFolder(std::string folder)
{
    const std::lock_guard lock(dataFolderMutex());
    chosenDataFolder() = std::move(folder);
}

std::string folder()
{
    return fileio::joinPath(dataFolder(), "velmora");
}

std::string ensureFolder()
{
    makePrivateFolder(folder(), "velmora");
    return folder();
}

std::string ensureSubfolder(const std::string& name)
{
    // The parent comes first, so it is closed to others before the subfolder appears in it.
    makePrivateFolder(folder(), "velmora");
    const std::string path = fileio::joinPath(folder(), name);
    makePrivateFolder(path, name);
    return path;
}

fileio::ReadLimit readLimit()
{
    return fileio::ReadLimit{.maxBytes = kMaxUserFileBytes, .within = folder()};
}

std::string journalKey()
{
    // Read once per folder: every save seals with it.
    static std::mutex mutex;
    static std::map<std::string, std::string> keys;
    // Held through reading and creating, so threads asking together get one key. folder() takes
    // the data folder's mutex inside this one; code holding that mutex must not call journalKey.
    const std::lock_guard lock(mutex);
    if (const auto it = keys.find(folder()); it != keys.end()) return it->second;
    try {
        makePrivateFolder(folder(), "velmora");
    } catch (const Error& error) {
        qWarning().noquote() << "Velmora:" << error.what();
        return {};
    }
    const std::string path = fileio::joinPath(folder(), "journal.key");
    std::string key = readKey(path);
    if (key.empty()) key = makeKey(path);
    // A failure is not remembered, so the next call tries again.
    if (!key.empty()) keys.emplace(folder(), key);
    return key;
}

} // namespace velmora::userfiles
