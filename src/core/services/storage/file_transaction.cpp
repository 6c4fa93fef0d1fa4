// A save's files, staged and then renamed into place together under a sealed journal, so that a crash leaves
// either the old files or the new ones; and a single new file, created once and whole.
#include "core/services/storage/file_io.h"
#include "core/services/storage/file_io_detail.h"

#include "core/errors.h"
#include "core/utilities/velmora_utils.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace velmora::fileio {

using namespace detail;

namespace {

std::function<void()>& renameHook()
{
    static std::function<void()> hook;
    return hook;
}

// A name made by a transaction for the new content of `target`: the target's name and six letters or digits, the
// shape of every temporary file a project may hold, so that housekeeping recognises one a crash left behind.
bool isStagedNameOf(std::string_view staged, std::string_view target)
{
    if (staged.size() != target.size() + 7 || !staged.starts_with(target) || staged[target.size()] != '.') return false;
    return std::all_of(staged.begin() + static_cast<std::ptrdiff_t>(target.size()) + 1, staged.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A journal names `.json` files directly in its folder or in one of the rules' folders, and nothing else.
bool isStepOf(const JournalRules& rules, std::string_view path)
{
    if (path.find('\0') != std::string_view::npos) return false;
    const auto plainJson = [&](std::string_view name) {
        return name.size() > 5 && name.ends_with(".json") && name.find('/') == std::string_view::npos &&
               name != rules.name;
    };
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) return plainJson(path);
    const std::string_view folder = path.substr(0, slash);
    return std::find(rules.folders.begin(), rules.folders.end(), folder) != rules.folders.end() &&
           plainJson(path.substr(slash + 1));
}

Descriptor openRoot(const std::string& root, const char* doing)
{
    Descriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen())
        throw StorageError(std::string("Could not ") + doing + ": " + toValidUtf8(root) + ": " +
                           (errno == ELOOP || errno == ENOTDIR ? "it is a link" : std::strerror(errno)));
    return folder;
}

// The folder a step acts in, opened from the root's descriptor one component at a time and never through a link
// (a repository can commit one that points anywhere), and the name of the step's file in it.
std::pair<Descriptor, std::string> openStepFolder(const Descriptor& root, const std::string& relative,
                                                  const char* doing)
{
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string::npos) return {Descriptor(::dup(root.fd())), relative};
    Descriptor folder(
        ::openat(root.fd(), relative.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen())
        throw StorageError(std::string("Could not ") + doing + ": " + relative + ": " +
                           (errno == ELOOP || errno == ENOTDIR
                                ? "its folder is a link, and Velmora never acts through one"
                                : std::strerror(errno)));
    return {std::move(folder), relative.substr(slash + 1)};
}

// Renames the staged file over its target in their one folder. False when there was no staged file any more (the
// step was applied before a crash); a staged name that is not a regular file is removed instead of applied.
bool applyRename(const Descriptor& root, const std::string& staged, const std::string& target, const char* doing)
{
    const auto [folder, stagedName] = openStepFolder(root, staged, doing);
    struct stat status
    {
    };
    if (::fstatat(folder.fd(), stagedName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(status.st_mode)) {
        ::unlinkat(folder.fd(), stagedName.c_str(), 0);
        return false;
    }
    const std::string targetName = target.substr(target.rfind('/') + 1);
    if (::renameat(folder.fd(), stagedName.c_str(), folder.fd(), targetName.c_str()) != 0)
        throw StorageError(std::string("Could not ") + doing + ": " + target + ": " + std::strerror(errno));
    return true;
}

// Removes the file itself: a link goes, never what it points at; a folder is never removed.
void applyDelete(const Descriptor& root, const std::string& path, const char* doing)
{
    const auto [folder, name] = openStepFolder(root, path, doing);
    if (::unlinkat(folder.fd(), name.c_str(), 0) != 0 && errno != ENOENT)
        throw StorageError(std::string("Could not ") + doing + ": " + path + ": " + std::strerror(errno));
}

// The renames and deletes themselves must reach the disk before the journal that describes them goes away.
void syncStepFolders(const Descriptor& root, const std::set<std::string>& relativePaths)
{
    std::set<std::string> folders;
    for (const std::string& path : relativePaths)
        folders.insert(path.substr(0, path.find('/') == std::string::npos ? 0 : path.rfind('/')));
    for (const std::string& folder : folders) {
        if (folder.empty()) {
            ::fsync(root.fd());
            continue;
        }
        const Descriptor opened(::openat(root.fd(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (opened.isOpen()) ::fsync(opened.fd());
    }
}

std::string sealOf(const std::string& body, const std::string& key)
{
    return QMessageAuthenticationCode::hash(QByteArray::fromStdString(body), QByteArray::fromStdString(key),
                                            QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// A save of a few files syncs those files and the folders that hold them: a whole-file-system sync would also
// wait for whatever another program has just written, a gigabyte maybe.
constexpr std::size_t kFilesSyncedOneByOne = 64;

void syncStagedFiles(const Descriptor& root, const std::vector<std::string>& staged)
{
    std::set<std::string> folders;
    for (const std::string& path : staged) {
        const Descriptor file(::openat(root.fd(), path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!file.isOpen() || ::fdatasync(file.fd()) != 0)
            throw StorageError("Could not save: " + path + ": " + std::strerror(errno));
        // Every folder up to the root: one made earlier in this run is on disk only once its parent is synced.
        for (std::string folder = path; !folder.empty();) {
            folder = folder.find('/') == std::string::npos ? std::string() : folder.substr(0, folder.rfind('/'));
            if (!folders.insert(folder).second) break;
        }
    }
    for (const std::string& folder : folders) {
        const Descriptor opened(
            folder.empty() ? ::dup(root.fd())
                           : ::openat(root.fd(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!opened.isOpen() || ::fsync(opened.fd()) != 0)
            throw StorageError("Could not save: " + folder + ": " + std::strerror(errno));
    }
}

// Every staged file on disk at once before the journal names them: one call, not one per file (a save of
// thousands of new files would otherwise wait for each in turn).
void syncFileSystem(const std::string& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    const int result = ::syncfs(descriptor);
    const int error = errno;
    ::close(descriptor);
    if (result != 0) throw StorageError(std::string("Could not save: ") + std::strerror(error));
}

std::string randomSuffix()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(6, 'x');
    for (char& c : suffix) c = kLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kLetters - 1))];
    return suffix;
}

} // namespace

FileTransaction::FileTransaction(std::string root, JournalRules rules)
    : m_root(std::move(root))
    , m_rules(std::move(rules))
{
}

FileTransaction::~FileTransaction()
{
    if (m_committed) return;
    for (const Rename& rename : m_renames) ::unlink(joinPath(m_root, rename.staged).c_str());
}

std::string FileTransaction::relativeStep(const std::string& path, const std::string& shownName,
                                          const char* doing) const
{
    const std::string prefix = joinPath(m_root, "");
    const std::string relative = path.starts_with(prefix) ? path.substr(prefix.size()) : std::string();
    if (!isStepOf(m_rules, relative))
        throw StorageError(std::string("Could not ") + doing + " " + shownName +
                           ": it is not one of the files Velmora keeps in " + m_root);
    return relative;
}

void FileTransaction::write(const std::string& path, std::string_view bytes, const std::string& shownName)
{
    countWrite(shownName);
    const std::string target = relativeStep(path, shownName, "write");
    if (isLink(path))
        throw StorageError("Could not write " + shownName +
                           ": it is a link, and Velmora neither writes through links nor replaces them");
    // A replaced file keeps who may read it.
    struct stat existing
    {
    };
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0666;
    const std::string staged = target + "." + randomSuffix();
    // A rename keeps the inode and the times: the staged file's signature is the one the target will have.
    if (const std::optional<FileSignature> signature = writeNewFile(joinPath(m_root, staged), bytes, mode, shownName))
        m_signatures.insert_or_assign(path, *signature);
    m_renames.push_back({staged, target});
}

void FileTransaction::remove(const std::string& path, const std::string& shownName)
{
    m_deletes.push_back({relativeStep(path, shownName, "delete"), shownName});
}

void FileTransaction::commit()
{
    if (empty()) return;
    const Descriptor root = openRoot(m_root, "save");
    Json renames = Json::array();
    for (const Rename& rename : m_renames) renames.push_back(Json::array({rename.staged, rename.target}));
    Json deletes = Json::array();
    for (const Delete& stale : m_deletes) deletes.push_back(stale.path);
    // "complete" comes last: a journal cut short, or written by hand, is not applied. The seal is this
    // installation's: a journal that came with someone else's files is never applied either.
    Json journal{{"renames", std::move(renames)}, {"deletes", std::move(deletes)}, {"complete", true}};
    journal["seal"] = sealOf(compactJson(journal), m_rules.seal);
    const std::string journalPath = joinPath(m_root, m_rules.name);
    if (m_renames.size() > kFilesSyncedOneByOne) {
        syncFileSystem(m_root);
    } else if (!m_renames.empty()) {
        std::vector<std::string> staged;
        for (const Rename& rename : m_renames) staged.push_back(rename.staged);
        syncStagedFiles(root, staged);
    }
    replaceFile(journalPath, compactJson(journal), m_rules.name);
    ::fsync(root.fd());
    m_committed = true; // from here on, the staged files belong to the journal

    std::set<std::string> touched;
    for (const Rename& rename : m_renames) {
        if (renameHook()) renameHook()();
        try {
            applyRename(root, rename.staged, rename.target, "write");
        } catch (const StorageError& error) {
            throw StorageError(error.message() + "; the save is finished when the project is next opened");
        }
        touched.insert(rename.target);
    }
    for (const Delete& stale : m_deletes) {
        try {
            applyDelete(root, stale.path, "delete");
        } catch (const StorageError& error) {
            throw StorageError(error.message() + "; the save is finished when the project is next opened");
        }
        touched.insert(stale.path);
    }
    syncStepFolders(root, touched);
    if (::unlinkat(root.fd(), m_rules.name.c_str(), 0) != 0 && errno != ENOENT)
        throw StorageError("Could not finish saving: " + m_rules.name + ": " + std::strerror(errno));
}

std::optional<FileSignature> FileTransaction::signatureOf(const std::string& path) const
{
    if (!m_committed) return std::nullopt;
    const auto it = m_signatures.find(path);
    if (it == m_signatures.end()) return std::nullopt;
    return it->second;
}

Recovery FileTransaction::recover(const std::string& root, const JournalRules& rules)
{
    constexpr const char* kDoing = "finish an interrupted save";
    struct stat status
    {
    };
    if (::lstat(joinPath(root, rules.name).c_str(), &status) != 0) return Recovery::None;
    const Descriptor folder = openRoot(root, kDoing);
    // Opened from the folder's own descriptor: what was looked at is what is read.
    const Descriptor file(::openat(folder.fd(), rules.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened
    {
    };
    const auto setAside = [&] {
        // Renamed as it is (a link stays a link, never followed): nothing of it is applied.
        if (::renameat(folder.fd(), rules.name.c_str(), folder.fd(), setAsideName(rules).c_str()) != 0)
            throw StorageError(std::string("Could not ") + kDoing + ": " + rules.name + ": " + std::strerror(errno));
        return Recovery::SetAside;
    };
    if (!file.isOpen() || ::fstat(file.fd(), &opened) != 0 || !S_ISREG(opened.st_mode)) return setAside();
    constexpr std::uintmax_t kMaxJournalBytes = 16 * 1024 * 1024;
    Json journal;
    try {
        journal = parseJson(readOpenText(file.fd(), rules.name, kMaxJournalBytes, true));
    } catch (const Error&) {
        journal = Json(); // unreadable: nothing of it is applied
    }
    bool sealed = false;
    if (journal.is_object() && journal.contains("seal") && journal["seal"].is_string() && !rules.seal.empty()) {
        const std::string seal = journal["seal"].get<std::string>();
        journal.erase("seal");
        sealed = seal == sealOf(compactJson(journal), rules.seal);
    }
    if (!sealed) return setAside();

    const auto field = [&](const char* name) {
        const auto it = journal.find(name);
        return it != journal.end() && it->is_array() ? *it : Json::array();
    };
    std::vector<Rename> renames;
    bool wellFormed = journal.value("complete", Json()) == Json(true);
    for (const Json& entry : field("renames")) {
        if (entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string()) {
            const std::string staged = entry[0].get<std::string>();
            const std::string target = entry[1].get<std::string>();
            if (isStepOf(rules, target) && isStagedNameOf(staged, target)) {
                renames.push_back({staged, target});
                continue;
            }
        }
        wellFormed = false;
    }
    std::vector<std::string> deletes;
    for (const Json& entry : field("deletes")) {
        if (entry.is_string() && isStepOf(rules, entry.get<std::string>()))
            deletes.push_back(entry.get<std::string>());
        else
            wellFormed = false;
    }

    std::set<std::string> touched;
    if (!wellFormed) {
        // Never applied, so the files still hold what they held before: only the staged copies go.
        for (const Rename& rename : renames) {
            const auto [stagedFolder, name] = openStepFolder(folder, rename.staged, kDoing);
            ::unlinkat(stagedFolder.fd(), name.c_str(), 0);
        }
    } else {
        for (const Rename& rename : renames)
            if (applyRename(folder, rename.staged, rename.target, kDoing)) touched.insert(rename.target);
        for (const std::string& path : deletes) {
            applyDelete(folder, path, kDoing);
            touched.insert(path);
        }
        syncStepFolders(folder, touched);
    }
    if (::unlinkat(folder.fd(), rules.name.c_str(), 0) != 0 && errno != ENOENT)
        throw StorageError(std::string("Could not ") + kDoing + ": " + rules.name + ": " + std::strerror(errno));
    return wellFormed ? Recovery::Finished : Recovery::Undone;
}

void beforeEachRename(std::function<void()> hook)
{
    renameHook() = std::move(hook);
}

std::optional<FileSignature> detail::writeNewFile(const std::string& path, std::string_view bytes, unsigned mode,
                                                  const std::string& shownName, bool syncNow)
{
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (descriptor < 0) {
        const int error = errno;
        throw StorageError("Could not write " + shownName + ": " + std::strerror(error));
    }
    std::size_t written = 0;
    int error = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (error == 0 && syncNow && ::fsync(descriptor) != 0) error = errno;
    const std::optional<FileSignature> signature = error == 0 ? signatureOfOpen(descriptor) : std::nullopt;
    ::close(descriptor);
    if (error == 0) return signature;
    ::unlink(path.c_str());
    throw StorageError("Could not write " + shownName + ": " +
                       (error == ENOSPC ? std::string("no space left on device") : std::strerror(error)));
}

bool createFileOnce(const std::string& path, std::string_view bytes, const std::string& shownName, FileAccess access)
{
    countWrite(shownName);
    if (isLink(path) || exists(path)) return false;
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".new";
    ::unlink(temporary.c_str()); // one a killed run of this process id left
    writeNewFile(temporary, bytes, access == FileAccess::Private ? 0600 : 0666, shownName, true);
    // A link is made only where no file is: of two processes that try at once, exactly one succeeds.
    const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
    const int error = errno;
    ::unlink(temporary.c_str());
    if (!linked && error != EEXIST) throw StorageError("Could not write " + shownName + ": " + std::strerror(error));
    return linked;
}

} // namespace velmora::fileio
