// Whole-file reads and crash-safe whole-file writes for the stores. Paths are UTF-8 text.
#pragma once

#include "core/utilities/byte_buffer.h"
#include "core/utilities/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora::fileio {

/// An open file or folder, closed when it goes.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor)
        : m_fd(descriptor)
    {
    }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

/// What tells one version of a file from another without reading it.
struct FileSignature
{
    std::uintmax_t size = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::int64_t takenAtNs = 0; // when it was taken, not compared

    /// Whether it vouches for the content: a file changed within the clock's resolution of the moment the
    /// signature was taken could change again without its modification time moving.
    [[nodiscard]] bool isSettled() const;
    [[nodiscard]] bool sameFileVersion(const FileSignature& other) const
    {
        return size == other.size && modifiedNs == other.modifiedNs && inode == other.inode && device == other.device;
    }
};

/// The file's signature, links followed; none when there is no file (or it cannot be looked at).
std::optional<FileSignature> fileSignature(const std::string& path);

/// The bytes of a file with the signature of exactly that version: none when it changed while it was read.
struct SignedBytes
{
    std::string bytes;
    std::optional<FileSignature> signature;
};

/// What a store may read of one of its files: a regular file of at most `maxBytes`, reached through no link whose
/// target lies outside the folder `within` (with `within` empty, through no link at all). A folder of another
/// person's repository may link its files to anything: a device, a pipe, a file of this user's.
struct ReadLimit
{
    std::uintmax_t maxBytes = 0;
    std::string within;
};

/// The file's bytes and signature, or none when there is no file; StorageError when it cannot be read or breaks
/// the limit, naming `shownName`.
std::optional<SignedBytes> readFileSigned(const std::string& path, const std::string& shownName,
                                          const ReadLimit& limit);
/// Whether the file holds `needle`, read as readFileSigned would (false when there is no file), a piece at a time
/// into a small buffer of the thread's: looking through many large files allocates nothing.
bool fileHolds(const std::string& path, const std::string& shownName, const ReadLimit& limit, std::string_view needle);

/// The bytes of a regular file (after links) of at most `maxBytes`; a FIFO, a device, a folder or a larger file is
/// refused with a StorageError that names it, before anything is read.
std::string readRegularFile(const std::string& path, const std::string& shownName, std::uintmax_t maxBytes);
/// The same into a buffer that large texts get huge pages for.
ByteBuffer readRegularFileBytes(const std::string& path, const std::string& shownName, std::uintmax_t maxBytes);

/// Whether `path`, with every link followed, names something inside `folder` (links followed too).
[[nodiscard]] bool isInsideFolder(const std::string& path, const std::string& folder);

/// The file's bytes, or none when there is no file; StorageError when it exists but cannot be read or breaks the
/// limit.
std::optional<std::string> readFileIfExists(const std::string& path, const std::string& shownName,
                                            const ReadLimit& limit);

/// Parses JSON file content; errors name the file as "<shownName>: …".
Json parseJsonFile(const std::string& bytes, const std::string& shownName);

/// Reads and parses a JSON file within the limit; errors name the file as "<shownName>: …".
Json readJsonFile(const std::string& path, const std::string& shownName, const ReadLimit& limit);

/// Who may read a file that is written: anyone the folder lets in, or this user alone (from its first byte on).
enum class FileAccess
{
    Shared,
    Private
};

/// Replaces the file through a temporary file and a rename, so a crash or a full disk leaves either the old or the
/// new content. A file that already holds exactly these bytes is left alone, even behind a link; a link whose
/// target would change is refused, since writing through it or replacing it would both be wrong. A file that exists
/// but cannot be read is refused too: it is never overwritten blind. Returns whether it wrote.
bool writeFileAtomically(const std::string& path, std::string_view bytes, const std::string& shownName,
                         FileAccess access = FileAccess::Shared);

/// The same without the comparison, for a caller that has just read the file: always writes.
void replaceFile(const std::string& path, std::string_view bytes, const std::string& shownName,
                 FileAccess access = FileAccess::Shared);

/// Creates the file with these bytes where there is none: written whole under a temporary name, synced, and linked
/// into place, so that a reader never sees part of it and of two processes that try at once exactly one succeeds.
/// False when a file (or a link) is there already, which is left as it is.
bool createFileOnce(const std::string& path, std::string_view bytes, const std::string& shownName,
                    FileAccess access = FileAccess::Shared);

/// Replaces the file with a copy of a regular file of at most maxBytes, atomically as replaceFile does. The kernel
/// copies the bytes: they never pass through this process's memory.
void copyFileAtomically(const std::string& source, const std::string& path, const std::string& shownName,
                        std::uintmax_t maxBytes);

/// Creates the folder with any missing parents.
void ensureFolder(const std::string& path, const std::string& shownName);

/// Refuses a folder that is a symbolic link: whatever it points at is outside the project's own files.
void requireNotLink(const std::string& path, const std::string& shownName);

void removeFile(const std::string& path, const std::string& shownName);

/// Whether anything is there, a link to nothing included.
[[nodiscard]] bool exists(const std::string& path);
[[nodiscard]] bool isFile(const std::string& path);
[[nodiscard]] bool isFolder(const std::string& path);

/// Names of everything but folders directly in the folder whose names end in ".json" (exactly), sorted: links and
/// special files too, which a read then refuses by name. A folder that cannot be listed, or a name that is not UTF-8,
/// is a StorageError.
std::vector<std::string> listJsonFiles(const std::string& folder, const std::string& shownName);

/// Names of every plain file directly in the folder, for housekeeping; an unreadable folder gives none.
std::vector<std::string> listFilesQuietly(const std::string& folder);

/// True when names that differ only in letter case name one file in this folder's file system.
[[nodiscard]] bool caseInsensitiveNames(const std::string& folder);

std::string joinPath(const std::string& folder, const std::string& name);

/// Where a transaction may act, and how its journal proves that it was written here.
struct JournalRules
{
    std::string name;                 // the journal's file name, directly in the root
    std::vector<std::string> folders; // the only folders of the root its steps may name, one level deep
    std::string seal;                 // this installation's key: a journal not sealed with it came from elsewhere
};

/// What a recovery found.
enum class Recovery
{
    None,     // no journal
    Finished, // a complete journal of this installation, applied again
    Undone,   // an incomplete one: what it staged is gone, the files are as before it
    SetAside, // one this installation never wrote (it came with a checkout or a copy): renamed, nothing applied
};

/// Several files replaced and deleted as one. New contents are written beside their files first; only then is the
/// plan recorded in a journal in `root`, applied with renames and deletes, and the journal removed. A failure before
/// the journal is written changes nothing; a crash after it is finished by `recover` when the folder is next used.
/// Every step opens its folder from the root's own descriptor, one component at a time, and never through a link:
/// a journal names only `.json` files directly in the root or in one of the rules' folders.
class FileTransaction
{
public:
    FileTransaction(std::string root, JournalRules rules);
    ~FileTransaction(); // removes what was staged and never committed
    FileTransaction(const FileTransaction&) = delete;
    FileTransaction& operator=(const FileTransaction&) = delete;

    /// Writes the new content beside `path` (inside `root`); the file itself changes at commit.
    void write(const std::string& path, std::string_view bytes, const std::string& shownName);
    /// Deletes `path` (inside `root`) at commit.
    void remove(const std::string& path, const std::string& shownName);
    [[nodiscard]] bool empty() const { return m_renames.empty() && m_deletes.empty(); }
    void commit();
    /// After commit: the signature of what was written to `path`, taken from the file itself.
    [[nodiscard]] std::optional<FileSignature> signatureOf(const std::string& path) const;

    /// Finishes what a crash interrupted: a complete journal of this installation is applied again (every step may
    /// be repeated), an incomplete one is undone by removing what it staged, and one this installation did not seal
    /// is renamed to `<name>.set-aside` untouched, as is a journal that is a link or not a regular file.
    static Recovery recover(const std::string& root, const JournalRules& rules);
    /// The name a journal that was not applied is kept under.
    static std::string setAsideName(const JournalRules& rules) { return rules.name + ".set-aside"; }

private:
    struct Rename
    {
        std::string staged, target; // relative to the root
    };
    struct Delete
    {
        std::string path, shown; // relative to the root
    };

    std::string relativeStep(const std::string& path, const std::string& shownName, const char* doing) const;

    std::string m_root;
    JournalRules m_rules;
    std::vector<Rename> m_renames;
    std::vector<Delete> m_deletes;
    std::unordered_map<std::string, FileSignature> m_signatures; // by full path
    bool m_committed = false;
};

/// Test seam: `hook` runs before every rename a transaction applies (a crash test kills the process there).
void beforeEachRename(std::function<void()> hook);

/// Test seam: the `count`-th write or delete from now on fails with a StorageError, as a full disk would; 0 turns
/// it off. Counts across threads.
void failWriteNumber(int count);

} // namespace velmora::fileio
