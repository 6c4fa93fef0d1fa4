// File access for the stores, translated into StorageError and FormatError at this edge.
#include "core/services/file_io.h"

#include "core/errors.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace velmora::fileio {
namespace {

namespace fs = std::filesystem;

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
    std::string reason = describe(file);
    if (!reason.empty() && reason != "Unknown error") return reason;
    const QStorageInfo volume(QFileInfo(toQString(path)).absolutePath());
    if (systemError == ENOSPC || (volume.isValid() && volume.bytesAvailable() >= 0 &&
                                  static_cast<std::uint64_t>(volume.bytesAvailable()) < size))
        return "no space left on device";
    if (systemError == EDQUOT) return "disk quota exceeded";
    if (systemError != 0) return std::strerror(systemError);
    return reason.empty() ? std::string("the file could not be written") : reason;
}

bool isLink(const std::string& path)
{
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

} // namespace

std::string readFile(const std::string& path, const std::string& shownName)
{
    QFile file(toQString(path));
    if (!file.open(QIODevice::ReadOnly)) throw StorageError("Could not read " + shownName + ": " + describe(file));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw StorageError("Could not read " + shownName + ": " + describe(file));
    return bytes.toStdString();
}

std::string readRegularFile(const std::string& path, const std::string& shownName, std::uintmax_t maxBytes)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error); // follows links
    if (error) throw StorageError("Could not read " + shownName + ": " + error.message());
    if (status.type() != fs::file_type::regular)
        throw StorageError("Could not read " + shownName + ": it is not a regular file");
    QFile file(toQString(path));
    if (!file.open(QIODevice::ReadOnly)) throw StorageError("Could not read " + shownName + ": " + describe(file));
    // The size is checked on the open file: a file swapped after the look above is measured too.
    if (static_cast<std::uintmax_t>(file.size()) > maxBytes)
        throw StorageError("Could not read " + shownName + ": it is larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MB");
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw StorageError("Could not read " + shownName + ": " + describe(file));
    if (static_cast<std::uintmax_t>(bytes.size()) > maxBytes)
        throw StorageError("Could not read " + shownName + ": it is larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MB");
    return bytes.toStdString();
}

bool isInsideFolder(const std::string& path, const std::string& folder)
{
    std::error_code error;
    const fs::path target = fs::weakly_canonical(path, error);
    if (error) return false;
    const fs::path root = fs::weakly_canonical(folder, error);
    if (error) return false;
    const fs::path relative = target.lexically_relative(root);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::optional<std::string> readFileIfExists(const std::string& path, const std::string& shownName)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        if (isLink(path)) throw StorageError("Could not read " + shownName + ": it is a link to nothing");
        return std::nullopt;
    }
    if (error) throw StorageError("Could not read " + shownName + ": " + error.message());
    return readFile(path, shownName);
}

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

bool writeFileAtomically(const std::string& path, const std::string& bytes, const std::string& shownName)
{
    if (readFileIfExists(path, shownName) == bytes) return false;
    replaceFile(path, bytes, shownName);
    return true;
}

namespace {

std::atomic<int> writesUntilFailure{0};

void countWrite(const std::string& what)
{
    int left = writesUntilFailure.load();
    while (left > 0 && !writesUntilFailure.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 1) throw StorageError("Could not write " + what + ": injected failure");
}

} // namespace

void failWriteNumber(int count)
{
    writesUntilFailure = count;
}

void replaceFile(const std::string& path, const std::string& bytes, const std::string& shownName)
{
    countWrite(shownName);
    if (isLink(path))
        throw StorageError("Could not write " + shownName +
                           ": it is a link, and Velmora neither writes through links nor replaces them");
    QSaveFile file(toQString(path));
    if (!file.open(QIODevice::WriteOnly)) throw StorageError("Could not write " + shownName + ": " + describe(file));
    errno = 0;
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        const std::string reason = describeWriteFailure(file, errno, path, bytes.size());
        file.cancelWriting();
        throw StorageError("Could not write " + shownName + ": " + reason);
    }
    if (!file.commit()) throw StorageError("Could not write " + shownName + ": " + describeWriteFailure(file, errno, path, bytes.size()));
}

void ensureFolder(const std::string& path, const std::string& shownName)
{
    requireNotLink(path, shownName);
    const QString name = toQString(path);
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

std::vector<std::string> listJsonFiles(const std::string& folder, const std::string& shownName)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) throw StorageError("Could not list " + shownName + ": " + error.message());
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        std::string fileName = it->path().filename().string();
        std::error_code kindError;
        if (!fileName.ends_with(".json") || !it->is_regular_file(kindError)) continue;
        if (!utf8::isValid(fileName))
            throw StorageError("Could not read " + shownName + "/" + toValidUtf8(fileName) +
                               ": its name is not valid UTF-8");
        names.push_back(std::move(fileName));
    }
    if (error) throw StorageError("Could not list " + shownName + ": " + error.message());
    std::sort(names.begin(), names.end());
    return names;
}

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
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A'), hasLetter = true;
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a'), hasLetter = true;
    }
    if (!hasLetter) return false;
    std::error_code error;
    return fs::equivalent(path, path.parent_path() / swapped, error) && !error;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

} // namespace velmora::fileio
