// File access for the stores, translated into StorageError and FormatError at this edge.
#include "core/services/file_io.h"

#include "core/errors.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>

namespace velmora::fileio {
namespace {

namespace fs = std::filesystem;

// The length is passed along, so a zero byte inside the text does not end it early.
QString toQString(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string describe(const QFileDevice& file)
{
    return file.errorString().toStdString();
}

// Qt reports a failed flush of a full disk as "Unknown error": the cause is told in its own words.
std::string describeWriteFailure(const QFileDevice& file, int systemError, const std::string& path, std::size_t size)
{
    // Causes are tried from the most telling to the vaguest: Qt's own text unless it is empty or
    // "Unknown error", then a full disk, then the quota, then the system's words for the error
    // number.
    std::string reason = describe(file);
    if (!reason.empty() && reason != "Unknown error") return reason;
    // The folder is asked for its free space, not the file, which need not exist yet. A write of
    // 5000 bytes with 4096 available is told as a full disk even when no error number came with
    // it.
    const QStorageInfo volume(QFileInfo(toQString(path)).absolutePath());
    if (systemError == ENOSPC || (volume.isValid() && volume.bytesAvailable() >= 0 &&
                                  static_cast<std::uint64_t>(volume.bytesAvailable()) < size))
        return "no space left on device";
    if (systemError == EDQUOT) return "disk quota exceeded";
    if (systemError != 0) return std::strerror(systemError);
    return reason.empty() ? std::string("the file could not be written") : reason;
}

// Looks at the last name of the path without following it, so a link to nothing still counts as a
// link. A path that is missing or cannot be examined gives false.
bool isLink(const std::string& path)
{
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

} // namespace

namespace {

// The wall clock, because the result is subtracted from file modification times, which are
// wall-clock times too; a steady clock has another zero point.
std::int64_t nowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

FileSignature signatureFrom(const struct stat& status)
{
    return FileSignature{.size = static_cast<std::uintmax_t>(status.st_size),
                         .modifiedNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
                         .inode = static_cast<std::uint64_t>(status.st_ino),
                         .device = static_cast<std::uint64_t>(status.st_dev),
                         .takenAtNs = nowNs()};
}

// Asks the open descriptor rather than a path, so the answer describes the file being held even if
// its name has meanwhile gone to another one.
std::optional<FileSignature> signatureOfOpen(int descriptor)
{
    struct stat status{};
    if (::fstat(descriptor, &status) != 0) return std::nullopt;
    return signatureFrom(status);
}

} // namespace

// Tells whether the modification time was old enough, when the signature was taken, to identify
// the content. Within one timestamp step a second write could leave the same time behind.
bool FileSignature::isSettled() const
{
    // Far wider than any file system's timestamp resolution (ext4: a clock tick; FAT: 2 s).
    constexpr std::int64_t kResolutionNs = 2'100'000'000;
    // Modified at 10.0 s and taken at 11.0 s gives 1.0 s: not settled. Taken at 12.1 s it is. A
    // modification time in the future gives a negative age and is not settled either.
    return takenAtNs - modifiedNs >= kResolutionNs;
}

// Follows links, so a link to a regular file yields the signature of that file. A missing path, a
// folder or a device yields nothing.
std::optional<FileSignature> fileSignature(const std::string& path)
{
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return signatureFrom(status);
}

// Reads between two looks at the file and keeps the second signature only if both agree. No result
// means there is no file; a result without a signature means the bytes were read but cannot be
// tied to one version of it.
std::optional<SignedBytes> readFileSigned(const std::string& path, const std::string& shownName)
{
    const std::optional<FileSignature> before = fileSignature(path);
    std::optional<std::string> bytes = readFileIfExists(path, shownName);
    if (!bytes) return std::nullopt;
    std::optional<FileSignature> after = fileSignature(path);
    // A version that changed while it was read has no signature to vouch for these bytes.
    if (!before || !after || !before->sameFileVersion(*after) || after->size != bytes->size()) after.reset();
    return SignedBytes{std::move(*bytes), after};
}

namespace {

// The error number comes in as an argument, so it is fixed before building the message can
// overwrite errno.
[[noreturn]] void failToRead(const std::string& shownName, int error)
{
    throw StorageError("Could not read " + shownName + ": " + std::strerror(error));
}

// The limit is shown in whole units of 1024 * 1024 bytes, rounded down.
[[noreturn]] void failAsTooLarge(const std::string& shownName, std::uintmax_t maxBytes)
{
    throw StorageError("Could not read " + shownName + ": it is larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MB");
}

// Grows the buffer and returns where the new part begins: 10 bytes extended by 4 give a pointer to
// offset 10. The pointer holds only until the buffer grows again. The overloads for both buffer
// types let readWhole be written once.
char* extendBy(std::string& bytes, std::size_t count)
{
    bytes.resize(bytes.size() + count);
    return bytes.data() + bytes.size() - count;
}
char* extendBy(ByteBuffer& bytes, std::size_t count)
{
    return bytes.extend(count);
}
void truncateTo(std::string& bytes, std::size_t size)
{
    bytes.resize(size);
}
void truncateTo(ByteBuffer& bytes, std::size_t size)
{
    bytes.truncate(size);
}

// The whole file read straight into the buffer it ends in: a description of tens of megabytes is copied once.
template <typename Buffer>
Buffer readWhole(const std::string& path, const std::string& shownName, std::uintmax_t maxBytes, bool regularOnly)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failToRead(shownName, errno);
    // Closes the descriptor on every way out, including the exceptions thrown below.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info{};
    if (::fstat(fd, &info) != 0) failToRead(shownName, errno);
    // Measured on the open file: a file swapped after a look at its path is measured too.
    if (regularOnly && !S_ISREG(info.st_mode)) throw StorageError("Could not read " + shownName + ": it is not a regular file");
    // Checked before the buffer is sized, so a file over the limit costs no memory. Anything
    // without a meaningful size is held to the limit in the last loop instead.
    if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > maxBytes) failAsTooLarge(shownName, maxBytes);
    const auto readSome = [&](char* into, std::size_t size) {
        // A read interrupted by a signal is repeated; a result of 0 is passed on and means the end
        // of the file.
        while (true) {
            const ssize_t got = ::read(fd, into, size);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) failToRead(shownName, errno);
        }
    };
    Buffer bytes;
    // Pipes and devices report no usable size: they count as 0 here and come in wholly through the
    // chunk loop below.
    const std::size_t measured = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    char* into = extendBy(bytes, measured);
    std::size_t filled = 0;
    while (filled < measured) {
        const std::size_t got = readSome(into + filled, measured - filled);
        // The file became shorter after it was measured. The unfilled rest of the buffer is cut
        // off below, so no padding zeros pass for content.
        if (got == 0) break;
        filled += got;
    }
    truncateTo(bytes, filled);
    // What lies past the measured size: a file that grew, or one without a size.
    char chunk[64 * 1024];
    while (const std::size_t got = readSome(chunk, sizeof chunk)) {
        // Tested before the chunk is appended, so the buffer never grows past the limit. With a
        // limit of 100 and 90 bytes held, a chunk of 10 is accepted and one of 11 throws.
        if (filled + got > maxBytes) failAsTooLarge(shownName, maxBytes);
        std::memcpy(extendBy(bytes, got), chunk, got);
        filled += got;
    }
    return bytes;
}

// Runs before the file is opened, because opening a named pipe for reading would wait for a
// writer. readWhole repeats the check on the descriptor, since the path may lead elsewhere by
// then.
void requireRegularFile(const std::string& path, const std::string& shownName)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error); // follows links
    if (error) throw StorageError("Could not read " + shownName + ": " + error.message());
    if (status.type() != fs::file_type::regular)
        throw StorageError("Could not read " + shownName + ": it is not a regular file");
}

} // namespace

// Sets no limit and accepts any kind of file that can be read, unlike the two readers below.
std::string readFile(const std::string& path, const std::string& shownName)
{
    return readWhole<std::string>(path, shownName, std::numeric_limits<std::uintmax_t>::max(), false);
}

std::string readRegularFile(const std::string& path, const std::string& shownName, std::uintmax_t maxBytes)
{
    requireRegularFile(path, shownName);
    return readWhole<std::string>(path, shownName, maxBytes, true);
}

ByteBuffer readRegularFileBytes(const std::string& path, const std::string& shownName, std::uintmax_t maxBytes)
{
    requireRegularFile(path, shownName);
    return readWhole<ByteBuffer>(path, shownName, maxBytes, true);
}

// Resolves links in both paths as far as they exist, then compares them name by name. The folder
// itself is not inside itself, and a path that cannot be resolved counts as outside.
bool isInsideFolder(const std::string& path, const std::string& folder)
{
    std::error_code error;
    const fs::path target = fs::weakly_canonical(path, error);
    if (error) return false;
    const fs::path root = fs::weakly_canonical(folder, error);
    if (error) return false;
    const fs::path relative = target.lexically_relative(root);
    // For the folder /a/b, the path /a/b/c gives "c" and is inside; /a/bc gives "../bc" and is
    // not, though the text begins alike; /a/b itself gives "." and is not.
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::optional<std::string> readFileIfExists(const std::string& path, const std::string& shownName)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // The kind is tested before the error code, because a missing path may set both, and missing
    // is an answer here, not a failure.
    if (status.type() == fs::file_type::not_found) {
        // A link whose target is gone also reports "not found". It throws, so that a caller does
        // not take the place for free.
        if (isLink(path)) throw StorageError("Could not read " + shownName + ": it is a link to nothing");
        return std::nullopt;
    }
    if (error) throw StorageError("Could not read " + shownName + ": " + error.message());
    return readFile(path, shownName);
}

// Puts the file's shown name in front of the parser's message; the parser sees only bytes and
// cannot name their source.
Json parseJsonFile(const std::string& bytes, const std::string& shownName)
{
    try {
        return parseJson(bytes);
    } catch (const FormatError& error) {
        throw FormatError(shownName + ": " + error.message());
    }
}

Json readJsonFile(const std::string& path, const std::string& shownName)
{
    return parseJsonFile(readFile(path, shownName), shownName);
}

// Returns whether anything was written. Equal content leaves the file and its modification time
// alone. A missing file never equals the bytes, not even empty ones, so an empty file does get
// created.
bool writeFileAtomically(const std::string& path, std::string_view bytes, const std::string& shownName)
{
    if (readFileIfExists(path, shownName) == bytes) return false;
    replaceFile(path, bytes, shownName);
    return true;
}

namespace {

// Counts down to one injected failure; zero or less means that none is due.
std::atomic<int> writesUntilFailure{0};

// Set to 3, the counter lets two writes pass and fails the third; it then stands at 0 and later
// writes go through.
void countWrite(const std::string& what)
{
    int left = writesUntilFailure.load();
    // A failed exchange reloads `left`, so each round works with the current count. After a
    // successful one `left` keeps the value before the decrement, so among several threads exactly
    // one sees the 1.
    while (left > 0 && !writesUntilFailure.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 1) throw StorageError("Could not write " + what + ": injected failure");
}

} // namespace

void failWriteNumber(int count)
{
    writesUntilFailure = count;
}

// Writes to a temporary file that takes the target's name only on commit. Until then, and after
// any failure, readers find the old content whole.
void replaceFile(const std::string& path, std::string_view bytes, const std::string& shownName)
{
    countWrite(shownName);
    if (isLink(path))
        throw StorageError("Could not write " + shownName +
                           ": it is a link, and Velmora neither writes through links nor replaces them");
    QSaveFile file(toQString(path));
    if (!file.open(QIODevice::WriteOnly)) throw StorageError("Could not write " + shownName + ": " + describe(file));
    // Cleared so that an old error number from an earlier call is not reported as the cause of
    // this failure.
    errno = 0;
    // A short write counts as a failure: committing it would replace a good file with a truncated
    // one.
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        const std::string reason = describeWriteFailure(file, errno, path, bytes.size());
        file.cancelWriting();
        throw StorageError("Could not write " + shownName + ": " + reason);
    }
    if (!file.commit()) throw StorageError("Could not write " + shownName + ": " + describeWriteFailure(file, errno, path, bytes.size()));
}

// Copies with the same all-or-nothing replacement as replaceFile, without holding the file in
// memory. Only the target must not be a link; a link given as the source is followed.
void copyFileAtomically(const std::string& source, const std::string& path, const std::string& shownName,
                        std::uintmax_t maxBytes)
{
    countWrite(shownName);
    if (isLink(path))
        throw StorageError("Could not write " + shownName +
                           ": it is a link, and Velmora neither writes through links nor replaces them");
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) failToRead(shownName, errno);
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{from};
    struct stat info{};
    if (::fstat(from, &info) != 0) failToRead(shownName, errno);
    if (!S_ISREG(info.st_mode)) throw StorageError("Could not read " + shownName + ": it is not a regular file");
    QSaveFile file(toQString(path));
    if (!file.open(QIODevice::WriteOnly)) throw StorageError("Could not write " + shownName + ": " + describe(file));
    // The copy goes straight to the descriptor, past Qt's own buffer. Nothing may be written
    // through `file` as well, or the two could land out of order.
    const int to = file.handle();
    // Always throws, so the code after a call to it is not reached. The reason is worked out
    // before the cancel, while the file still holds its error.
    const auto fail = [&](int systemError, std::size_t size) {
        const std::string reason = describeWriteFailure(file, systemError, path, size);
        file.cancelWriting();
        throw StorageError("Could not write " + shownName + ": " + reason);
    };
    // Until the end of the file, not its measured size: a file that grew meanwhile is still held to the limit.
    std::uintmax_t copied = 0;
    bool inKernel = true;
    std::vector<char> chunk;
    // At the top of each round `copied` is at most `maxBytes`, so the subtraction cannot wrap.
    // With a limit of 100 and 40 copied, 61 bytes are asked for; getting all of them proves the
    // file too large. The one is added after the minimum, so even the largest limit does not
    // overflow.
    while (true) {
        // One byte past the limit is asked for, to tell a file at the limit from a larger one.
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uintmax_t>(maxBytes - copied, (16u << 20) - 1) + 1);
        ssize_t got = -1;
        if (inKernel) {
            // Null offsets make the kernel advance both files' own positions, which is why the
            // buffered way can take over in mid-file without seeking.
            got = ::copy_file_range(from, nullptr, to, nullptr, ask, 0);
            // Between file systems, or where the kernel cannot: through a buffer.
            if (got < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
        } else {
            chunk.resize(1 << 20);
            got = ::read(from, chunk.data(), std::min(ask, chunk.size()));
            // A write may take only part of the chunk, so it goes on from what was accepted. An
            // interrupted one returns -1, counts as 0 bytes and is tried again.
            for (ssize_t written = 0; got > 0 && written < got;) {
                const ssize_t put = ::write(to, chunk.data() + written, static_cast<std::size_t>(got - written));
                if (put < 0 && errno != EINTR) fail(errno, copied);
                written += std::max<ssize_t>(put, 0);
            }
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(errno, copied);
        if (got == 0) break;
        copied += static_cast<std::uintmax_t>(got);
        // The excess is already in the temporary file, but cancelling drops that file and the
        // target keeps its old content.
        if (copied > maxBytes) {
            file.cancelWriting();
            failAsTooLarge(shownName, maxBytes);
        }
    }
    if (!file.commit()) throw StorageError("Could not write " + shownName + ": " + describeWriteFailure(file, errno, path, copied));
}

void ensureFolder(const std::string& path, const std::string& shownName)
{
    requireNotLink(path, shownName);
    const QString name = toQString(path);
    // An existing folder is enough. After creating one the look is repeated, so success means that
    // a folder really stands there.
    if (QFileInfo(name).isDir()) return;
    if (!QDir().mkpath(name) || !QFileInfo(name).isDir())
        throw StorageError("Could not create the folder " + shownName);
}

void requireNotLink(const std::string& path, const std::string& shownName)
{
    if (isLink(path))
        throw StorageError("The folder " + shownName +
                           " is a link: Velmora reads and writes its files only in folders of the project itself");
}

// A file that is already gone is not an error. Deletions count as writes for failWriteNumber too.
void removeFile(const std::string& path, const std::string& shownName)
{
    countWrite(shownName);
    std::error_code error;
    fs::remove(path, error); // a link is removed itself, never what it points at
    if (error) throw StorageError("Could not delete " + shownName + ": " + error.message());
}

bool isFile(const std::string& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool isFolder(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

// Returns bare file names, not paths, in byte order, because a directory is listed in no
// dependable order. Links to regular files are included, as the kind test follows them.
std::vector<std::string> listJsonFiles(const std::string& folder, const std::string& shownName)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) throw StorageError("Could not list " + shownName + ": " + error.message());
    std::vector<std::string> names;
    // A failing increment turns the iterator into the end iterator, so the loop stops quietly; the
    // check after it tells a broken listing from a finished one.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        std::string fileName = it->path().filename().string();
        std::error_code kindError;
        if (!fileName.ends_with(".json") || !it->is_regular_file(kindError)) continue;
        // Throws rather than skips, so a file is not silently left out of the project. The name is
        // repaired only for the message.
        if (!utf8::isValid(fileName))
            throw StorageError("Could not read " + shownName + "/" + toValidUtf8(fileName) +
                               ": its name is not valid UTF-8");
        names.push_back(std::move(fileName));
    }
    if (error) throw StorageError("Could not list " + shownName + ": " + error.message());
    std::sort(names.begin(), names.end());
    return names;
}

// For callers that can live with less: an unreadable folder gives an empty list, and an error on
// the way gives the names found so far, unsorted.
std::vector<std::string> listFilesQuietly(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code kindError;
        if (it->is_regular_file(kindError)) names.push_back(it->path().filename().string());
    }
    return names;
}

bool caseInsensitiveNames(const std::string& folder)
{
    // The folder's own name, in the other case, found as the same folder: the file system folds case.
    const fs::path path(folder);
    std::string name = path.filename().string();
    std::string swapped = name;
    bool hasLetter = false;
    for (char& c : swapped) {
        // Only ASCII letters change case: "Proj1" becomes "pROJ1".
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A'), hasLetter = true;
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a'), hasLetter = true;
    }
    // Without a letter both names are the same, and the folder would be found equal to itself on
    // any file system.
    if (!hasLetter) return false;
    std::error_code error;
    // Compares the identity of the folders, not just whether the other name exists: "proj" and
    // "PROJ" side by side on a case-sensitive system are two folders and give false. A missing one
    // sets the error and gives false too.
    return fs::equivalent(path, path.parent_path() / swapped, error) && !error;
}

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
    // For the target "a.json", 6 characters long, "a.json.Xy12Z9" fits with 13: the dot and six
    // more. As only letters and digits may follow the dot, a staged name cannot lead into another
    // folder.
    if (staged.size() != target.size() + 7 || !staged.starts_with(target) || staged[target.size()] != '.') return false;
    return std::all_of(staged.begin() + static_cast<std::ptrdiff_t>(target.size()) + 1, staged.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A journal names files relative to its folder, and never anything outside it.
bool isRelativeInside(std::string_view path)
{
    // A zero byte is refused because the system calls would end the path there and act on another
    // file than the one checked.
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
    // Every part is looked at, so "a/../b" fails even though it would end up inside. A trailing
    // slash yields an empty last part and fails as well.
    for (const auto& part : fs::path(path))
        if (part.empty() || part == ".." || part == ".") return false;
    return true;
}

void syncFolder(const std::string& folder)
{
    // The renames themselves must reach the disk before the journal that describes them goes away.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

void syncFolders(const std::string& root, const std::set<std::string>& relativePaths)
{
    // A set, so that a folder with many changed files is synced once.
    std::set<std::string> folders;
    for (const std::string& path : relativePaths) folders.insert(fs::path(joinPath(root, path)).parent_path().string());
    for (const std::string& folder : folders) syncFolder(folder);
}

// Every staged file on disk at once before the journal names them: one call, not one per file (a save of
// thousands of new files would otherwise wait for each in turn).
void syncFileSystem(const std::string& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    const int result = ::syncfs(descriptor);
    // Kept before the close below, which may set errno itself.
    const int error = errno;
    ::close(descriptor);
    if (result != 0) throw StorageError(std::string("Could not save: ") + std::strerror(error));
}

std::string randomSuffix()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(6, 'x');
    // The array's size includes the closing zero byte, hence the minus one; the bound is
    // exclusive, so the index stays on the letters and digits that isStagedNameOf accepts.
    for (char& c : suffix) c = kLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kLetters - 1))];
    return suffix;
}

// Writes a new file that nothing else may own: it is created here and never opened through a link. It reaches the
// disk with the others of its transaction (see syncFileSystem). Returns the signature of what it wrote.
std::optional<FileSignature> writeNewFile(const std::string& path, std::string_view bytes, mode_t mode, const std::string& shownName)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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
            // A write that accepts nothing without an error is treated as a full disk; retrying it
            // could loop forever.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // Taken from the descriptor once all bytes are written, since a further write would change
    // size and time. If it cannot be had, the file still counts as written.
    const std::optional<FileSignature> signature = error == 0 ? signatureOfOpen(descriptor) : std::nullopt;
    ::close(descriptor);
    if (error == 0) return signature;
    ::unlink(path.c_str());
    throw StorageError("Could not write " + shownName + ": " +
                       (error == ENOSPC ? std::string("no space left on device") : std::strerror(error)));
}

} // namespace

FileTransaction::FileTransaction(std::string root, std::string journalName)
    : m_root(std::move(root)), m_journalName(std::move(journalName))
{
}

// Without a journal in place nobody else knows of the staged files, so they are removed here.
// After that point they must stay: recover needs them to finish the save.
FileTransaction::~FileTransaction()
{
    if (m_committed) return;
    for (const Rename& rename : m_renames) ::unlink(joinPath(m_root, rename.staged).c_str());
}

// Writes the new content beside its target and notes the rename; the target itself stays untouched
// until commit. The target's folder must already exist, as nothing here creates it.
void FileTransaction::write(const std::string& path, std::string_view bytes, const std::string& shownName)
{
    countWrite(shownName);
    // Joining an empty name adds the closing slash: "/p" becomes "/p/", so "/p2/x" does not pass
    // as lying inside "/p".
    const std::string prefix = joinPath(m_root, "");
    if (!path.starts_with(prefix) || !isRelativeInside(std::string_view(path).substr(prefix.size())))
        throw StorageError("Could not write " + shownName + ": it is outside " + m_root);
    if (isLink(path))
        throw StorageError("Could not write " + shownName +
                           ": it is a link, and Velmora neither writes through links nor replaces them");
    // A replaced file keeps who may read it.
    struct stat existing{};
    // The mask drops the file type and keeps the permission bits. A new file asks for 0666, which
    // the process's umask then narrows.
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0666;
    const std::string target = path.substr(prefix.size());
    const std::string staged = target + "." + randomSuffix();
    // A rename keeps the inode and the times: the staged file's signature is the one the target will have.
    if (const std::optional<FileSignature> signature = writeNewFile(joinPath(m_root, staged), bytes, mode, shownName))
        m_signatures.insert_or_assign(path, *signature);
    // Noted only once the file is complete; writeNewFile clears up after its own failures. If one
    // path is written twice, the renames run in this order and the last content wins, as does its
    // signature.
    m_renames.push_back({staged, target});
}

// Only takes note; the file is deleted in commit, after all renames.
void FileTransaction::remove(const std::string& path, const std::string& shownName)
{
    const std::string prefix = joinPath(m_root, "");
    if (!path.starts_with(prefix) || !isRelativeInside(std::string_view(path).substr(prefix.size())))
        throw StorageError("Could not delete " + shownName + ": it is outside " + m_root);
    m_deletes.push_back({path.substr(prefix.size()), shownName});
}

// The order carries the guarantee: staged content on disk, then the journal, then the renames and
// deletions, then their folders on disk, and last the journal's removal. A failure before the
// journal stands changes no target; a later one leaves the journal for recover to finish.
void FileTransaction::commit()
{
    if (empty()) return;
    Json renames = Json::array();
    for (const Rename& rename : m_renames) renames.push_back(Json::array({rename.staged, rename.target}));
    Json deletes = Json::array();
    for (const Delete& stale : m_deletes) deletes.push_back(stale.path);
    // "complete" comes last: a journal cut short, or written by hand, is not applied.
    const Json journal{{"renames", std::move(renames)}, {"deletes", std::move(deletes)}, {"complete", true}};
    const std::string journalPath = joinPath(m_root, m_journalName);
    // With deletions alone there is no staged content that would have to be on disk before the
    // journal.
    if (!m_renames.empty()) syncFileSystem(m_root);
    replaceFile(journalPath, compactJson(journal), m_journalName);
    syncFolder(m_root);
    m_committed = true; // from here on, the staged files belong to the journal

    std::set<std::string> touched;
    for (const Rename& rename : m_renames) {
        if (renameHook()) renameHook()();
        if (std::rename(joinPath(m_root, rename.staged).c_str(), joinPath(m_root, rename.target).c_str()) != 0)
            throw StorageError("Could not write " + rename.target + ": " + std::strerror(errno) +
                               "; the save is finished when the project is next opened");
        touched.insert(rename.target);
    }
    for (const Delete& stale : m_deletes) {
        std::error_code error;
        // A file already gone is no error, so the same deletion can be repeated by recover.
        fs::remove(joinPath(m_root, stale.path), error);
        if (error)
            throw StorageError("Could not delete " + stale.shown + ": " + error.message() +
                               "; the save is finished when the project is next opened");
        touched.insert(stale.path);
    }
    syncFolders(m_root, touched);
    if (::unlink(journalPath.c_str()) != 0 && errno != ENOENT)
        throw StorageError("Could not finish saving: " + m_journalName + ": " + std::strerror(errno));
}

// Gives nothing before the journal is in place, because until then the target still holds its old
// version. The path must be spelled as it was given to write.
std::optional<FileSignature> FileTransaction::signatureOf(const std::string& path) const
{
    if (!m_committed) return std::nullopt;
    const auto it = m_signatures.find(path);
    if (it == m_signatures.end()) return std::nullopt;
    return it->second;
}

// Finishes or discards a save that was cut short. Returns true if there was a journal to deal with
// and false if there was none.
bool FileTransaction::recover(const std::string& root, const std::string& journalName)
{
    const std::string journalPath = joinPath(root, journalName);
    // A journal that is a link is removed unread, so its instructions cannot come from elsewhere.
    if (isLink(journalPath)) {
        removeFile(journalPath, journalName);
        return true;
    }
    if (!isFile(journalPath)) return false;
    Json journal;
    try {
        journal = parseJson(readFile(journalPath, journalName));
    } catch (const Error&) {
        journal = Json(); // unreadable: nothing of it is applied
    }
    // A missing field, or one that is not a list, reads as an empty list; whether the journal may
    // be applied is decided by `wellFormed`.
    const auto field = [&](const char* name) {
        if (!journal.is_object()) return Json::array();
        const auto it = journal.find(name);
        return it != journal.end() && it->is_array() ? *it : Json::array();
    };
    std::vector<Rename> renames;
    // One bad entry or a missing "complete" rejects the journal as a whole; applying the good part
    // would leave a half-made save.
    bool wellFormed = journal.is_object() && journal.value("complete", Json()) == Json(true);
    for (const Json& entry : field("renames")) {
        if (entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string()) {
            const std::string staged = entry[0].get<std::string>();
            const std::string target = entry[1].get<std::string>();
            // Only a pair of the shape that write produces is accepted. Valid pairs are collected
            // even from a rejected journal, so that their staged copies can be cleared away.
            if (isRelativeInside(target) && isStagedNameOf(staged, target)) {
                renames.push_back({staged, target});
                continue;
            }
        }
        wellFormed = false;
    }
    std::vector<std::string> deletes;
    for (const Json& entry : field("deletes")) {
        if (entry.is_string() && isRelativeInside(entry.get<std::string>())) deletes.push_back(entry.get<std::string>());
        else wellFormed = false;
    }

    std::set<std::string> touched;
    if (!wellFormed) {
        // Never applied, so the files still hold what they held before: only the staged copies go.
        for (const Rename& rename : renames) ::unlink(joinPath(root, rename.staged).c_str());
    } else {
        for (const Rename& rename : renames) {
            const std::string staged = joinPath(root, rename.staged);
            struct stat status{};
            if (::lstat(staged.c_str(), &status) != 0) continue; // applied before the crash
            // A failure throws with the journal still in place, so the next call resumes: renames
            // already made have no staged file left and are skipped.
            if (std::rename(staged.c_str(), joinPath(root, rename.target).c_str()) != 0)
                throw StorageError("Could not finish an interrupted save: " + rename.target + ": " + std::strerror(errno));
            touched.insert(rename.target);
        }
        for (const std::string& path : deletes) {
            std::error_code error;
            fs::remove(joinPath(root, path), error);
            if (error) throw StorageError("Could not finish an interrupted save: " + path + ": " + error.message());
            touched.insert(path);
        }
        syncFolders(root, touched);
    }
    if (::unlink(journalPath.c_str()) != 0 && errno != ENOENT)
        throw StorageError("Could not finish an interrupted save: " + journalName + ": " + std::strerror(errno));
    return true;
}

// An empty function turns the hook off, since commit calls it only if it is set.
void beforeEachRename(std::function<void()> hook)
{
    renameHook() = std::move(hook);
}

// Adds a slash only where one is needed: "/p" and "a" give "/p/a", as do "/p/" and "a"; an empty
// folder gives just "a".
std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

} // namespace velmora::fileio
