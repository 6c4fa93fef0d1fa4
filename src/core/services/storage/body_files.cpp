// The per-user list of files outside projects that may go out as bodies, and the test of a body's file against it.
#include "core/services/storage/body_files.h"

#include "core/errors.h"
#include "core/services/storage/file_io.h"
#include "core/services/storage/user_files.h"
#include "core/utilities/velmora_utils.h"

#include <QDir>
#include <QtDebug>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace velmora::bodyfiles {
namespace {

namespace fs = std::filesystem;

// Decides whether a body's file may be sent and keeps the user's list of allowed files. A path is
// first made absolute by resolvedPath; standing() then tries the project folder, what the run
// allows and last the list on disk, and allow() adds to that list. Listed files are compared as
// exact strings, so both functions need a path from resolvedPath. One mutex guards the list file,
// and allowedByUser expects its caller to hold it.
constexpr const char* kShownName = "the allowed body files";

std::string listPath()
{
    return fileio::joinPath(userfiles::folder(), "allowed_body_files.json");
}

// A list that cannot be read allows nothing: the question comes again, and answering it writes a good one.
std::vector<std::string> allowedByUser()
{
    Json list;
    try {
        const std::optional<std::string> bytes =
            fileio::readFileIfExists(listPath(), kShownName, userfiles::readLimit());
        if (!bytes) return {};
        list = fileio::parseJsonFile(*bytes, kShownName);
    } catch (const Error& error) {
        qWarning().noquote() << "Velmora:" << error.what();
        return {};
    }
    std::vector<std::string> files;
    // A file of another shape yields an empty list, and entries that are not strings are passed
    // over.
    if (const auto it = list.is_object() ? list.find("files") : list.end(); it != list.end() && it->is_array())
        for (const Json& file : *it)
            if (file.is_string()) files.push_back(file.get<std::string>());
    return files;
}

bool isWithin(const std::string& resolved, const std::string& folder)
{
    // An empty folder name contains nothing, so a missing project folder never makes a file count
    // as inside.
    return !folder.empty() && fileio::isInsideFolder(resolved, folder);
}

std::mutex& listMutex()
{
    static std::mutex mutex; // two windows' threads adding at once must not lose one
    return mutex;
}

} // namespace

std::string resolvedPath(const std::string& filePath, const std::string& projectFolder)
{
    // An absolute path is kept as it is, and a relative one is joined to the project folder:
    // without links, ../x/a.bin in /home/p gives /home/x/a.bin.
    const QString joined = QDir(QString::fromStdString(projectFolder)).filePath(QString::fromStdString(filePath));
    std::error_code error;
    // The file need not exist: links are followed in the part that does, and the rest is only
    // tidied. On an error the path is cleaned as text, with no links followed.
    const fs::path resolved = fs::weakly_canonical(joined.toStdString(), error);
    return error ? QDir::cleanPath(joined).toStdString() : resolved.string();
}

Standing standing(const std::string& resolved, const std::string& projectFolder, const Allowances& extra)
{
    if (isWithin(resolved, projectFolder)) return Standing::InsideProject;
    // The run's files are resolved the same way as the body's, so different spellings of one path
    // still match.
    const auto same = [&](const std::string& file) { return resolvedPath(file, projectFolder) == resolved; };
    if (std::ranges::any_of(extra.files, same)) return Standing::Allowed;
    if (std::ranges::any_of(extra.folders, [&](const std::string& folder) { return isWithin(resolved, folder); }))
        return Standing::Allowed;
    // The list is read afresh on each check that gets this far, so an answer given in another
    // window counts at once.
    const std::lock_guard lock(listMutex());
    const std::vector<std::string> allowed = allowedByUser();
    return std::ranges::find(allowed, resolved) != allowed.end() ? Standing::Allowed : Standing::NotAllowed;
}

void allow(const std::string& resolved)
{
    // Held from the read to the write; otherwise two threads could start from the same list and
    // the later write would drop the other's file.
    const std::lock_guard lock(listMutex());
    std::vector<std::string> files = allowedByUser();
    // An already listed file causes no write. If the old list could not be read, files is empty
    // here and the new list replaces it.
    if (std::ranges::find(files, resolved) != files.end()) return;
    files.push_back(resolved);
    userfiles::ensureFolder();
    fileio::writeFileAtomically(listPath(), prettyJson(Json{{"files", files}}), kShownName,
                                fileio::FileAccess::Private);
}

} // namespace velmora::bodyfiles
