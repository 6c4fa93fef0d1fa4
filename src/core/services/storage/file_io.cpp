// File access for the stores, translated into StorageError and FormatError at this edge.
#include "core/services/storage/file_io.h"
#include "core/services/storage/file_io_detail.h"

#include "core/errors.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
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
#include <utility>
#include <vector>

namespace velmora::fileio {

using namespace detail;

namespace {

namespace fs = std::filesystem;

// The length comes from the string itself, so a NUL inside the text does not end it early.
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
    // Qt's own text wins unless it is empty or "Unknown error"; only then are the volume, errno
    // and the size consulted, from the most telling cause to the least.
    std::string reason = describe(file);
    if (!reason.empty() && reason != "Unknown error") return reason;
    const QStorageInfo volume(QFileInfo(toQString(path)).absolutePath());
    // The free space is asked for as well, because errno may no longer hold the cause: with 1 MB
    // free and 5 MB to write, the answer is a full device even when systemError is 0.
    if (systemError == ENOSPC || (volume.isValid() && volume.bytesAvailable() >= 0 &&
                                  static_cast<std::uint64_t>(volume.bytesAvailable()) < size))
        return "no space left on device";
    if (systemError == EDQUOT) return "disk quota exceeded";
    if (systemError != 0) return std::strerror(systemError);
    return reason.empty() ? std::string("the file could not be written") : reason;
}

} // namespace

namespace {

// Wall-clock time in nanoseconds since the epoch, the same scale as a file's modification time, so
// that isSettled can subtract one from the other.
std::int64_t nowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Seconds and nanoseconds are joined into one count, so 5 s and 20 ns become 5'000'000'020, and
// two times compare as plain integers.
FileSignature signatureFrom(const struct stat& status)
{
    return FileSignature{.size = static_cast<std::uintmax_t>(status.st_size),
                         .modifiedNs =
                             static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
                         .inode = static_cast<std::uint64_t>(status.st_ino),
                         .device = static_cast<std::uint64_t>(status.st_dev),
                         .takenAtNs = nowNs()};
}

} // namespace

namespace detail {

// Looks at the last component itself without following it. The error is dropped: a path that is
// missing or cannot be looked at answers false, so false does not mean that a file is there.
bool isLink(const std::string& path)
{
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

// Describes the file behind the descriptor, even if another one has since been renamed over its
// path. Unlike fileSignature it does not ask for a regular file.
std::optional<FileSignature> signatureOfOpen(int descriptor)
{
    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0) return std::nullopt;
    return signatureFrom(status);
}

} // namespace detail

// A moved-from object holds -1 and closes nothing. Move assignment swaps, so a descriptor held
// before is closed when the source of the move goes.
Descriptor::~Descriptor()
{
    if (m_fd >= 0) ::close(m_fd);
}

bool FileSignature::isSettled() const
{
    // Far wider than any file system's timestamp resolution (ext4: a clock tick; FAT: 2 s).
    constexpr std::int64_t kResolutionNs = 2'100'000'000;
    // Modified at 10.0 s and taken at 11.0 s leaves 1.0 s, not settled; taken at 12.5 s leaves 2.5
    // s, settled. A modification time in the future gives a negative difference and is not settled
    // either.
    return takenAtNs - modifiedNs >= kResolutionNs;
}

std::optional<FileSignature> fileSignature(const std::string& path)
{
    struct stat status
    {
    };
    // A folder, pipe or device gives no signature, just as a missing file does.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return signatureFrom(status);
}

namespace {

// Callers pass errno as an argument, so it is copied before the message is built; string work here
// could otherwise change it.
[[noreturn]] void failToRead(const std::string& shownName, int error)
{
    throw StorageError("Could not read " + shownName + ": " + std::strerror(error));
}

[[noreturn]] void failAsTooLarge(const std::string& shownName, std::uintmax_t maxBytes)
{
    throw StorageError("Could not read " + shownName + ": it is larger than " +
                       std::to_string(maxBytes / (1024 * 1024)) + " MB");
}

// Returns where the new bytes begin: 10 bytes extended by 4 give data() + 10. The next extension
// may move the buffer, so the pointer must not be kept past it. The overloads for the two buffer
// types let readOpen be written once.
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

// The whole open file read straight into the buffer it ends in: a description of tens of megabytes is copied once.
template <typename Buffer>
Buffer readOpen(int fd, const std::string& shownName, std::uintmax_t maxBytes, bool regularOnly)
{
    struct stat info
    {
    };
    // The read has two stages: as many bytes as the file measures go straight into the buffer,
    // then whatever follows is appended in chunks. The limit is checked against the measured size
    // first and against the bytes really read later.
    if (::fstat(fd, &info) != 0) failToRead(shownName, errno);
    // Measured on the open file: a file swapped after a look at its path is measured too.
    if (regularOnly && !S_ISREG(info.st_mode))
        throw StorageError("Could not read " + shownName + ": it is not a regular file");
    if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        failAsTooLarge(shownName, maxBytes);
    // Retries a read that a signal interrupted and throws on any other error, so the loops below
    // see only a byte count, with 0 for the end of the file.
    const auto readSome = [&](char* into, std::size_t size) {
        while (true) {
            const ssize_t got = ::read(fd, into, size);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) failToRead(shownName, errno);
        }
    };
    Buffer bytes;
    // Something other than a regular file counts as size 0 and is read wholly by the chunk loop
    // below.
    const std::size_t measured = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    char* into = extendBy(bytes, measured);
    std::size_t filled = 0;
    // One read may return less than was asked for, hence the loop. Reaching the end early means
    // that the file shrank; the truncation after the loop then drops the tail that was never
    // filled.
    while (filled < measured) {
        const std::size_t got = readSome(into + filled, measured - filled);
        if (got == 0) break;
        filled += got;
    }
    truncateTo(bytes, filled);
    // What lies past the measured size: a file that grew, or one without a size.
    char chunk[64 * 1024];
    // An unchanged regular file costs one read here, which returns 0. The limit is tested before
    // the bytes are appended: with 100 read, a limit of 120 and 30 more arriving, 130 is refused
    // and the buffer never outgrows the limit.
    while (const std::size_t got = readSome(chunk, sizeof chunk)) {
        if (filled + got > maxBytes) failAsTooLarge(shownName, maxBytes);
        std::memcpy(extendBy(bytes, got), chunk, got);
        filled += got;
    }
    return bytes;
}

} // namespace

// The template above is local to this file; this wrapper is what code elsewhere can call with a
// descriptor it has already opened. The descriptor stays the caller's to close.
std::string detail::readOpenText(int fd, const std::string& shownName, std::uintmax_t maxBytes, bool regularOnly)
{
    return readOpen<std::string>(fd, shownName, maxBytes, regularOnly);
}

namespace {

// Follows links, unlike openWithin, which opens with O_NOFOLLOW. The descriptor is closed on
// return and also when the read throws.
template <typename Buffer>
Buffer readWhole(const std::string& path, const std::string& shownName, std::uintmax_t maxBytes, bool regularOnly)
{
    // Non-blocking, so that opening a pipe nobody writes to returns at once (and is then refused).
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen()) failToRead(shownName, errno);
    return readOpen<Buffer>(file.fd(), shownName, maxBytes, regularOnly);
}

// The file opened for a read within the limit; none when there is no file.
std::optional<Descriptor> openWithin(const std::string& path, const std::string& shownName, const ReadLimit& limit)
{
    // O_NOFOLLOW concerns the last component only: links among the parent folders are still
    // followed. A link in the last place makes the open fail with ELOOP, which leads to the check
    // below.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (file.isOpen()) return file;
    if (errno == ENOENT) return std::nullopt;
    if (errno != ELOOP) failToRead(shownName, errno);
    // A link: followed only to where it stays inside the folder, and then opened by the path it resolves to.
    std::error_code error;
    // Resolves every link in the path and fails if the target does not exist.
    const fs::path target = fs::canonical(path, error);
    if (error) throw StorageError("Could not read " + shownName + ": it is a link to nothing");
    const fs::path folder = limit.within.empty() ? fs::path() : fs::weakly_canonical(limit.within, error);
    const fs::path relative = target.lexically_relative(folder);
    if (limit.within.empty() || error || relative.empty() || *relative.begin() == ".." || relative == ".")
        throw StorageError("Could not read " + shownName + ": it is a link to " + toValidUtf8(target.string()) +
                           ", outside the folder Velmora keeps it in");
    // Still O_NOFOLLOW: if the resolved file is itself replaced by a link in the meantime, the
    // open fails instead of leading elsewhere.
    file = Descriptor(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!file.isOpen()) failToRead(shownName, errno);
    return file;
}

// Whether the file (links followed) already holds exactly these bytes: only its own size is read. One that exists
// but cannot be read is an error, so that it is never overwritten blind.
bool holdsExactly(const std::string& path, const std::string& shownName, std::string_view bytes)
{
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen()) {
        if (errno != ENOENT) failToRead(shownName, errno);
        // The open reports ENOENT for a dangling link as well as for a missing file; only the
        // missing file may be answered with "not the same".
        if (isLink(path)) throw StorageError("Could not read " + shownName + ": it is a link to nothing");
        return false;
    }
    struct stat info
    {
    };
    if (::fstat(file.fd(), &info) != 0) failToRead(shownName, errno);
    // Different sizes settle the answer without reading any content.
    if (!S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) != bytes.size()) return false;
    try {
        // The wanted size doubles as the read limit, so a file that grows meanwhile is refused
        // rather than read to its end.
        return readOpen<std::string>(file.fd(), shownName, bytes.size(), true) == bytes;
    } catch (const StorageError&) {
        failToRead(shownName, errno); // it grew while it was read
    }
}

// Looks at the path before anything is opened, because opening some devices already has an effect.
// A missing file fails here too. readOpen repeats the test on the opened file, which may no longer
// be the one seen here.
void requireRegularFile(const std::string& path, const std::string& shownName)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error); // follows links
    if (error) throw StorageError("Could not read " + shownName + ": " + error.message());
    if (status.type() != fs::file_type::regular)
        throw StorageError("Could not read " + shownName + ": it is not a regular file");
}

} // namespace

// Links are followed wherever they lead; there is no folder to stay inside, as there is with a
// ReadLimit.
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

bool isInsideFolder(const std::string& path, const std::string& folder)
{
    std::error_code error;
    // The weak form resolves what exists and keeps the rest as written, so a file that is yet to
    // be created can be asked about.
    const fs::path target = fs::weakly_canonical(path, error);
    if (error) return false;
    const fs::path root = fs::weakly_canonical(folder, error);
    if (error) return false;
    const fs::path relative = target.lexically_relative(root);
    // The folder itself gives "." and does not count as inside. A name such as "..a" does, since
    // only a component that is exactly ".." leads out.
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::optional<std::string> readFileIfExists(const std::string& path, const std::string& shownName,
                                            const ReadLimit& limit)
{
    const std::optional<Descriptor> file = openWithin(path, shownName, limit);
    // None stands for a missing file alone; every other failure to open has already thrown.
    if (!file) return std::nullopt;
    return readOpen<std::string>(file->fd(), shownName, limit.maxBytes, true);
}

std::optional<SignedBytes> readFileSigned(const std::string& path, const std::string& shownName, const ReadLimit& limit)
{
    const std::optional<Descriptor> file = openWithin(path, shownName, limit);
    if (!file) return std::nullopt;
    const std::optional<FileSignature> before = signatureOfOpen(file->fd());
    std::string bytes = readOpen<std::string>(file->fd(), shownName, limit.maxBytes, true);
    // Taken by path, while the first came from the descriptor: a file renamed into place during
    // the read shows up as another inode. The bytes are returned either way, and only the
    // signature is withheld.
    std::optional<FileSignature> after = fileSignature(path);
    // A version that changed while it was read has no signature to vouch for these bytes.
    if (!before || !after || !before->sameFileVersion(*after) || after->size != bytes.size()) after.reset();
    return SignedBytes{std::move(bytes), after};
}

bool fileHolds(const std::string& path, const std::string& shownName, const ReadLimit& limit, std::string_view needle)
{
    const std::optional<Descriptor> file = openWithin(path, shownName, limit);
    if (!file) return false;
    struct stat info
    {
    };
    if (::fstat(file->fd(), &info) != 0) failToRead(shownName, errno);
    if (!S_ISREG(info.st_mode)) throw StorageError("Could not read " + shownName + ": it is not a regular file");
    if (static_cast<std::uintmax_t>(info.st_size) > limit.maxBytes) failAsTooLarge(shownName, limit.maxBytes);
    // An empty needle is found in any file that passed the checks above, but not in a missing one.
    // Later code relies on this return, since it computes needle.size() - 1.
    if (needle.empty()) return true;
    constexpr std::size_t kPiece = 256 * 1024;
    thread_local std::vector<char> buffer;
    // Room for a whole piece behind the kept bytes, which number at most needle.size() - 1. The
    // buffer stays with the thread, so later calls can reuse its memory.
    buffer.resize(kPiece + needle.size());
    // What might begin a match at the end of one piece is kept before the next.
    std::size_t kept = 0;
    std::uintmax_t total = 0;
    while (true) {
        const ssize_t got = ::read(file->fd(), buffer.data() + kept, kPiece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failToRead(shownName, errno);
        if (got == 0) return false;
        // Counts only newly read bytes, not the kept ones, so a file that grows during the search
        // is still held to the limit.
        total += static_cast<std::uintmax_t>(got);
        if (total > limit.maxBytes) failAsTooLarge(shownName, limit.maxBytes);
        const std::size_t filled = kept + static_cast<std::size_t>(got);
        if (::memmem(buffer.data(), filled, needle.data(), needle.size())) return true;
        // For the needle "abcd" the last 3 bytes are kept: a piece ending in "ab" is then joined
        // by a next one starting with "cd". Four would not be needed, as a full match would have
        // been found already. With less than that in the buffer, all of it is kept.
        kept = std::min(filled, needle.size() - 1);
        std::memmove(buffer.data(), buffer.data() + filled - kept, kept);
    }
}

Json parseJsonFile(const std::string& bytes, const std::string& shownName)
{
    try {
        return parseJson(bytes);
    } catch (const FormatError& error) {
        // The type stays FormatError, so callers can still tell bad content from a failed read.
        throw FormatError(shownName + ": " + error.message());
    }
}

Json readJsonFile(const std::string& path, const std::string& shownName, const ReadLimit& limit)
{
    const std::optional<std::string> bytes = readFileIfExists(path, shownName, limit);
    if (!bytes) throw StorageError("Could not read " + shownName + ": it does not exist");
    return parseJsonFile(*bytes, shownName);
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, const std::string& shownName,
                         FileAccess access)
{
    // An unchanged file returns before replaceFile, so it is not refused for being a link and does
    // not count towards failWriteNumber.
    if (holdsExactly(path, shownName, bytes)) return false;
    replaceFile(path, bytes, shownName, access);
    return true;
}

namespace {

std::atomic<int> writesUntilFailure{0};

} // namespace

namespace detail {

// Set to 2, the first call lowers the count to 1 and passes, the second lowers it to 0 and throws,
// and later calls find 0 and pass. A failed exchange reloads `left`, so when threads race just one
// of them takes the step from 1 to 0.
void countWrite(const std::string& what)
{
    int left = writesUntilFailure.load();
    while (left > 0 && !writesUntilFailure.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 1) throw StorageError("Could not write " + what + ": injected failure");
}

} // namespace detail

void failWriteNumber(int count)
{
    writesUntilFailure = count;
}

void replaceFile(const std::string& path, std::string_view bytes, const std::string& shownName, FileAccess access)
{
    countWrite(shownName);
    if (isLink(path))
        throw StorageError("Could not write " + shownName +
                           ": it is a link, and Velmora neither writes through links nor replaces them");
    QSaveFile file(toQString(path));
    if (!file.open(QIODevice::WriteOnly)) throw StorageError("Could not write " + shownName + ": " + describe(file));
    // The mode is set on the temporary file before any content is written; the rename then brings
    // it along, and the content is at no moment readable by others.
    if (access == FileAccess::Private && ::fchmod(file.handle(), 0600) != 0) {
        file.cancelWriting();
        throw StorageError("Could not write " + shownName + ": " + std::strerror(errno));
    }
    // Cleared so that an errno left over from earlier work is not reported as the cause of this
    // write.
    errno = 0;
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        // The reason is gathered before cancelWriting, whose own work could change errno and the
        // file's error text.
        const std::string reason = describeWriteFailure(file, errno, path, bytes.size());
        file.cancelWriting();
        throw StorageError("Could not write " + shownName + ": " + reason);
    }
    // Buffered bytes may reach the disk only now, so a full disk can first show here. Until the
    // rename inside commit, the old file stays in place.
    if (!file.commit())
        throw StorageError("Could not write " + shownName + ": " +
                           describeWriteFailure(file, errno, path, bytes.size()));
}

void copyFileAtomically(const std::string& source, const std::string& path, const std::string& shownName,
                        std::uintmax_t maxBytes)
{
    countWrite(shownName);
    if (isLink(path))
        throw StorageError("Could not write " + shownName +
                           ": it is a link, and Velmora neither writes through links nor replaces them");
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) failToRead(shownName, errno);
    // Closes the source on every way out, the throws below included.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{from};
    struct stat info
    {
    };
    if (::fstat(from, &info) != 0) failToRead(shownName, errno);
    if (!S_ISREG(info.st_mode)) throw StorageError("Could not read " + shownName + ": it is not a regular file");
    QSaveFile file(toQString(path));
    if (!file.open(QIODevice::WriteOnly)) throw StorageError("Could not write " + shownName + ": " + describe(file));
    // The copy goes straight to this descriptor, past QSaveFile's own buffer; mixing in
    // file.write() calls could put bytes out of order.
    const int to = file.handle();
    // Never returns: it drops the temporary file and throws, so the code after a call to it needs
    // no handling of the failure.
    const auto fail = [&](int systemError, std::size_t size) {
        const std::string reason = describeWriteFailure(file, systemError, path, size);
        file.cancelWriting();
        throw StorageError("Could not write " + shownName + ": " + reason);
    };
    // Until the end of the file, not its measured size: a file that grew meanwhile is still held to the limit.
    std::uintmax_t copied = 0;
    bool inKernel = true;
    std::vector<char> chunk;
    // `copied` is at most maxBytes at the top of each turn, so the subtraction cannot wrap. With a
    // limit of 100 and 100 copied, 1 byte is asked for: getting 0 ends the copy, getting 1 makes
    // 101 and is refused. One turn asks for at most 16 MiB.
    while (true) {
        // One byte past the limit is asked for, to tell a file at the limit from a larger one.
        const std::size_t ask =
            static_cast<std::size_t>(std::min<std::uintmax_t>(maxBytes - copied, (16u << 20) - 1) + 1);
        ssize_t got = -1;
        if (inKernel) {
            // With null offsets both file positions advance, so if the kernel gives up midway the
            // buffered copy carries on from the same place.
            got = ::copy_file_range(from, nullptr, to, nullptr, ask, 0);
            // Between file systems, or where the kernel cannot: through a buffer.
            if (got < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
        } else {
            chunk.resize(1 << 20);
            got = ::read(from, chunk.data(), std::min(ask, chunk.size()));
            // A write may take only part of the chunk, so it repeats until all is out. An
            // interrupted one returns -1, which counts as 0 bytes and is tried again.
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
        // The excess byte is already in the temporary file, so that file must be dropped before
        // the refusal.
        if (copied > maxBytes) {
            file.cancelWriting();
            failAsTooLarge(shownName, maxBytes);
        }
    }
    if (!file.commit())
        throw StorageError("Could not write " + shownName + ": " + describeWriteFailure(file, errno, path, copied));
}

void ensureFolder(const std::string& path, const std::string& shownName)
{
    // Comes before isDir, which follows links and would accept a link to a folder.
    requireNotLink(path, shownName);
    const QString name = toQString(path);
    if (QFileInfo(name).isDir()) return;
    if (!QDir().mkpath(name) || !QFileInfo(name).isDir())
        throw StorageError("Could not create the folder " + shownName);
}

// Judges the last component only. A path where nothing exists passes, which lets ensureFolder go
// on to create it.
void requireNotLink(const std::string& path, const std::string& shownName)
{
    if (isLink(path))
        throw StorageError("The folder " + shownName +
                           " is a link: Velmora reads and writes its files only in folders of the project itself");
}

void removeFile(const std::string& path, const std::string& shownName)
{
    countWrite(shownName);
    std::error_code error;
    // A file that is already gone is no error, so deleting twice succeeds.
    fs::remove(path, error); // a link is removed itself, never what it points at
    if (error) throw StorageError("Could not delete " + shownName + ": " + error.message());
}

// Uses lstat, so a link counts whatever it points at. Any failure answers false, including a
// parent folder that may not be searched.
bool exists(const std::string& path)
{
    struct stat status
    {
    };
    return ::lstat(path.c_str(), &status) == 0;
}

// Follows links, and answers false on any error.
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

std::vector<std::string> listJsonFiles(const std::string& folder, const std::string& shownName)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) throw StorageError("Could not list " + shownName + ": " + error.message());
    std::vector<std::string> names;
    // A failed increment turns the iterator into the end one and leaves the loop quietly; the
    // check of `error` after the loop is what keeps a partial list from passing as complete.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        std::string fileName = it->path().filename().string();
        std::error_code kindError;
        // Anything named so but a folder is listed, links and special files too: reading it refuses it by name,
        // where skipping it would quietly drop a collection.
        if (!fileName.ends_with(".json") || it->symlink_status(kindError).type() == fs::file_type::directory) continue;
        if (!utf8::isValid(fileName))
            throw StorageError("Could not read " + shownName + "/" + toValidUtf8(fileName) +
                               ": its name is not valid UTF-8");
        names.push_back(std::move(fileName));
    }
    if (error) throw StorageError("Could not list " + shownName + ": " + error.message());
    // A directory has no order of its own; sorting by bytes gives the same list on each run.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> listFilesQuietly(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // An error midway ends the loop and the names found so far are returned, in no particular
    // order. Links to regular files are among them.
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
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A'), hasLetter = true;
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a'), hasLetter = true;
    }
    // A name such as "123" has no other case to try, so the answer is false without a look at the
    // disk. Only ASCII letters are swapped.
    if (!hasLetter) return false;
    std::error_code error;
    // For /p/Ab this asks whether /p/aB is the very same folder. Where names keep their case, aB
    // is either missing, which sets the error, or another folder; both give false.
    return fs::equivalent(path, path.parent_path() / swapped, error) && !error;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    // An empty folder gives the bare name, a relative path, rather than one starting at the root;
    // a closing slash is not doubled.
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

} // namespace velmora::fileio
