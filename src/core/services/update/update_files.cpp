// Hashes, path rules and the application of a staged update.
#include "core/services/update/update_files.h"

#include "core/errors.h"
#include "core/services/storage/file_io.h"
#include "core/utilities/velmora_utils.h"

#include <QCryptographicHash>
#include <QFile>

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::update {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNewSuffix = ".velmora-new";
constexpr const char* kOldSuffix = ".velmora-old";

bool isReservedName(std::string_view component)
{
    // Device names that Windows refuses whatever the extension: a release must install everywhere alike.
    const std::string stem = lowerCase(component.substr(0, component.find('.')));
    static constexpr std::array kReserved{"con", "prn", "aux", "nul"};
    if (std::ranges::find(kReserved, stem) != kReserved.end()) return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

fs::path pathOf(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

} // namespace

std::optional<std::string> pathProblem(std::string_view path)
{
    const auto problem = [&](const std::string& why) {
        return std::optional("the path \"" + toValidUtf8(path) + "\" " + why);
    };
    if (path.empty()) return problem("is empty");
    if (path.front() == '/') return problem("is absolute");
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        return problem("names a drive");
    for (const char c : path) {
        if (c == '\\') return problem("holds a backslash");
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return problem("holds a control character");
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return problem("leaves its folder or has an empty part");
        if (isReservedName(component)) return problem("uses a reserved name");
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> releasePathProblem(std::string_view path)
{
    if (auto problem = pathProblem(path)) return problem;
    // The staging folder and its manifest are the updater's own: a release file there could pose as either.
    const std::string lower = lowerCase(path);
    if (lower == kStagingFolder || lower.starts_with(std::string(kStagingFolder) + "/"))
        return "the path \"" + toValidUtf8(path) + "\" is inside the updater's folder";
    const std::string manifest = lowerCase(kManifestName);
    if (lower == manifest || lower.ends_with("/" + manifest))
        return "the path \"" + toValidUtf8(path) + "\" uses the updater's own name";
    return std::nullopt;
}

std::optional<HashedFile> hashFile(const std::string& folder, const std::string& relativePath)
{
    QFile file(QString::fromStdString(fileio::joinPath(folder, relativePath)));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Blake2b_512);
    if (!hash.addData(&file)) return std::nullopt;
    return HashedFile{relativePath, hash.result().toBase64().toStdString(), file.size()};
}

std::vector<HashedFile> hashFolder(const std::string& folder)
{
    std::vector<HashedFile> files;
    std::error_code error;
    const fs::path root = pathOf(folder);
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
        const std::u8string relative = it->path().lexically_relative(root).generic_u8string();
        if (auto hashed = hashFile(folder, std::string(relative.begin(), relative.end())))
            files.push_back(std::move(*hashed));
    }
    return files;
}

void requireInside(const std::string& root, const std::string& relativePath)
{
    if (const auto problem = pathProblem(relativePath)) throw Error("Refused: " + *problem);
    fs::path current = pathOf(root);
    std::error_code error;
    if (fs::is_symlink(current, error)) throw Error("Refused: " + root + " is a link");
    const fs::path relative = pathOf(relativePath);
    for (auto part = relative.begin(); part != relative.end(); ++part) {
        current /= *part;
        const fs::file_status status = fs::symlink_status(current, error);
        if (error || status.type() == fs::file_type::not_found) return; // the rest is created as real folders
        if (status.type() == fs::file_type::symlink)
            throw Error("Refused: " + toValidUtf8(current.string()) + " is a link");
    }
}

namespace {

std::function<void(const std::string&)>& copyHook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

// An open folder. Every folder of an update is reached from the installation root one name at a time, never
// through a link, so that a folder swapped for a link at any moment cannot lead a write or a read elsewhere.
using Folder = fileio::Descriptor;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void refuseFolder(const std::string& shown, int error)
{
    if (error == ELOOP || error == ENOTDIR) throw Error("Refused: " + shown + " is a link or not a folder");
    throw Error("Could not open the folder " + shown + ": " + std::strerror(error));
}

Folder openRoot(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), kFolderFlags);
    if (descriptor < 0) refuseFolder(path, errno);
    return Folder(descriptor);
}

// The folder that holds `relativePath` (checked by pathProblem), walked from `root`; missing folders are made
// when `create`. Returns it with the file's own name.
std::pair<Folder, std::string> openParent(const Folder& root, const std::string& rootShown,
                                          const std::string& relativePath, bool create)
{
    Folder current(::fcntl(root.fd(), F_DUPFD_CLOEXEC, 0));
    std::string shown = rootShown;
    std::size_t start = 0;
    for (std::size_t slash = relativePath.find('/'); slash != std::string::npos;
         slash = relativePath.find('/', start)) {
        const std::string name = relativePath.substr(start, slash - start);
        shown += "/" + name;
        if (create && ::mkdirat(current.fd(), name.c_str(), 0755) != 0 && errno != EEXIST)
            throw Error("Could not create the folder " + shown + ": " + std::strerror(errno));
        const int next = ::openat(current.fd(), name.c_str(), kFolderFlags);
        if (next < 0) refuseFolder(shown, errno);
        current = Folder(next);
        start = slash + 1;
    }
    return {std::move(current), relativePath.substr(start)};
}

std::string readManifest(const Folder& staging)
{
    const int descriptor = ::openat(staging.fd(), kManifestName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) throw Error(std::string("Could not read ") + kManifestName + ": " + std::strerror(errno));
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(descriptor, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(descriptor);
            throw Error(std::string("Could not read ") + kManifestName + ": " + std::strerror(errno));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(descriptor);
    return bytes;
}

std::vector<HashedFile> parseManifest(const std::string& bytes)
{
    const Json manifest = fileio::parseJsonFile(bytes, kManifestName);
    std::vector<HashedFile> files;
    const auto list = manifest.is_object() ? manifest.find("files") : manifest.end();
    if (list == manifest.end() || !list->is_array())
        throw FormatError(std::string(kManifestName) + ": \"files\" is missing");
    for (const Json& file : *list) {
        if (!file.is_object() || !file.value("path", Json()).is_string() ||
            !file.value("calculatedHash", Json()).is_string() || !file.value("length", Json()).is_number_integer())
            throw FormatError(std::string(kManifestName) + ": a file entry is malformed");
        files.push_back({file["path"].get<std::string>(), file["calculatedHash"].get<std::string>(),
                         file["length"].get<std::int64_t>()});
        if (const auto problem = releasePathProblem(files.back().path)) throw Error("Refused: " + *problem);
    }
    return files;
}

// Copies the staged file beside its target as "<name>.velmora-new", hashing the very bytes it writes, and refuses
// the copy unless they are the ones the hash list names.
void copyVerified(const Folder& staging, const Folder& installation, const std::string& installationShown,
                  const HashedFile& file)
{
    const auto [from, fromName] = openParent(staging, kStagingFolder, file.path, false);
    const int source = ::openat(from.fd(), fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0) throw Error("The staged file " + file.path + " cannot be read: " + std::strerror(errno));
    struct stat sourceStatus
    {
    };
    if (::fstat(source, &sourceStatus) != 0 || !S_ISREG(sourceStatus.st_mode)) {
        ::close(source);
        throw Error("The staged file " + file.path + " is not a regular file");
    }
    const auto [to, name] = openParent(installation, installationShown, file.path, true);
    // A replaced program must stay runnable: the installed file's permissions carry over, else the staged one's.
    struct stat installed
    {
    };
    const mode_t mode =
        (::fstatat(to.fd(), name.c_str(), &installed, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(installed.st_mode)
             ? installed.st_mode
             : sourceStatus.st_mode) &
        07777;
    const std::string next = name + kNewSuffix;
    ::unlinkat(to.fd(), next.c_str(), 0); // a link of that name is removed, never written through
    const int target = ::openat(to.fd(), next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (target < 0) {
        const int error = errno;
        ::close(source);
        throw Error("Could not write " + file.path + kNewSuffix + ": " + std::strerror(error));
    }
    QCryptographicHash hash(QCryptographicHash::Blake2b_512);
    std::int64_t length = 0;
    int error = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        hash.addData(QByteArrayView(buffer, n));
        length += n;
        for (ssize_t written = 0; written < n && error == 0;) {
            const ssize_t w = ::write(target, buffer + written, static_cast<std::size_t>(n - written));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0)
                error = errno;
            else
                written += w;
        }
        if (error != 0) break;
    }
    if (error == 0 && ::fchmod(target, mode) != 0) error = errno; // the umask does not decide it
    if (error == 0 && ::fsync(target) != 0) error = errno;
    ::close(source);
    ::close(target);
    if (error != 0) {
        ::unlinkat(to.fd(), next.c_str(), 0);
        throw Error("Could not copy the staged file " + file.path + ": " + std::strerror(error));
    }
    if (length != file.length || hash.result().toBase64().toStdString() != file.calculatedHash) {
        ::unlinkat(to.fd(), next.c_str(), 0);
        throw Error("The staged file " + file.path + " does not match the update's hash list");
    }
}

void removeCopies(const Folder& installation, const std::string& shown, const std::vector<HashedFile>& files)
{
    for (const HashedFile& file : files) {
        try {
            const auto [folder, name] = openParent(installation, shown, file.path, false);
            ::unlinkat(folder.fd(), (name + kNewSuffix).c_str(), 0);
        } catch (const Error&) {
            // a folder that never came to be holds no copy
        }
    }
}

} // namespace

void beforeEachCopy(std::function<void(const std::string&)> hook)
{
    copyHook() = std::move(hook);
}

int applyStagedUpdate(const std::string& installationFolder)
{
    const std::string staging = fileio::joinPath(installationFolder, kStagingFolder);
    if (!fileio::isFile(fileio::joinPath(staging, kManifestName))) return 0; // nothing complete was staged
    const Folder installation = openRoot(installationFolder);
    const int stagingDescriptor = ::openat(installation.fd(), kStagingFolder, kFolderFlags);
    if (stagingDescriptor < 0) refuseFolder(staging, errno);
    const Folder stagingFolder(stagingDescriptor);
    const std::vector<HashedFile> files = parseManifest(readManifest(stagingFolder));

    // Every file is copied beside its target and checked from the bytes copied before any is renamed: a staged
    // update applies whole or not at all, and what is applied is what was checked.
    try {
        for (const HashedFile& file : files) {
            if (copyHook()) copyHook()(file.path);
            copyVerified(stagingFolder, installation, installationFolder, file);
        }
    } catch (...) {
        removeCopies(installation, installationFolder, files);
        throw;
    }
    // Renames are all that is left. The installed files step aside first, so that a rename that fails puts every
    // earlier one back and the installation stays as it was.
    struct Step
    {
        Folder folder;
        std::string name;
        bool existed = false;
    };
    std::vector<Step> done;
    try {
        for (const HashedFile& file : files) {
            auto [folder, name] = openParent(installation, installationFolder, file.path, false);
            const std::string next = name + kNewSuffix;
            const std::string old = name + kOldSuffix;
            struct stat status
            {
            };
            const bool existed = ::fstatat(folder.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
            if (existed && ::renameat(folder.fd(), name.c_str(), folder.fd(), old.c_str()) != 0)
                throw Error("The update could not be applied: " + file.path + ": " + std::strerror(errno));
            done.push_back({std::move(folder), name, existed});
            if (::renameat(done.back().folder.fd(), next.c_str(), done.back().folder.fd(), name.c_str()) != 0)
                throw Error("The update could not be applied: " + file.path + ": " + std::strerror(errno));
        }
    } catch (const Error&) {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            const std::string old = it->name + kOldSuffix;
            if (it->existed)
                ::renameat(it->folder.fd(), old.c_str(), it->folder.fd(), it->name.c_str());
            else
                ::unlinkat(it->folder.fd(), it->name.c_str(), 0);
        }
        removeCopies(installation, installationFolder, files);
        throw;
    }
    for (const Step& step : done)
        if (step.existed) ::unlinkat(step.folder.fd(), (step.name + kOldSuffix).c_str(), 0);
    std::error_code ignored;
    fs::remove_all(pathOf(staging), ignored); // removes links themselves, never what they point at
    return static_cast<int>(files.size());
}

} // namespace velmora::update
