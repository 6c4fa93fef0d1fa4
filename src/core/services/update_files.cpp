// Hashes, path rules and the application of a staged update.
#include "core/services/update_files.h"

#include "core/errors.h"
#include "core/services/file_io.h"
#include "core/utilities/velmora_utils.h"

#include <QCryptographicHash>
#include <QFile>

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <system_error>

namespace velmora::update {
namespace {

namespace fs = std::filesystem;

// Hashes files, judges relative paths and moves a staged update into an installation.
// applyStagedUpdate() drives the work: it reads the manifest, sends each listed path through
// requireInside(), compares the staged file with its entry by means of hashFile(), then copies and
// renames in separate passes. That order matters: no installed file moves until the new ones lie
// beside their targets.
constexpr const char* kNewSuffix = ".velmora-new";
// Both suffixes keep the extra file in the target's own folder, so the renames need not cross file
// systems. For bin/app they give bin/app.velmora-new and bin/app.velmora-old.
constexpr const char* kOldSuffix = ".velmora-old";

bool isReservedName(std::string_view component)
{
    // Device names that Windows refuses whatever the extension: a release must install everywhere alike.
    const std::string stem = lowerCase(component.substr(0, component.find('.')));
    static constexpr std::array kReserved{"con", "prn", "aux", "nul"};
    if (std::ranges::find(kReserved, stem) != kReserved.end()) return true;
    // The digit and the length both count: "com1.log" has the stem "com1" and is refused, while
    // "com0", "com10" and "common" pass.
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

fs::path pathOf(const std::string& text)
{
    // char8_t tells std::filesystem that the bytes are UTF-8; from a plain std::string, Windows
    // would read them in the local code page.
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Checks only the shape of the entries. The paths are still unchecked text when they leave here,
// so the caller passes each through requireInside() before using it.
std::vector<HashedFile> readManifest(const std::string& path)
{
    const Json manifest = fileio::readJsonFile(path, kManifestName);
    std::vector<HashedFile> files;
    const auto list = manifest.find("files");
    if (list == manifest.end() || !list->is_array()) throw FormatError(std::string(kManifestName) + ": \"files\" is missing");
    for (const Json& file : *list) {
        // is_object() comes first because value() throws on other types. A missing key yields null
        // and so fails the same test as a key of the wrong type.
        if (!file.is_object() || !file.value("path", Json()).is_string() || !file.value("calculatedHash", Json()).is_string() ||
            !file.value("length", Json()).is_number_integer())
            throw FormatError(std::string(kManifestName) + ": a file entry is malformed");
        files.push_back({file["path"].get<std::string>(), file["calculatedHash"].get<std::string>(), file["length"].get<std::int64_t>()});
    }
    return files;
}

} // namespace

std::optional<std::string> pathProblem(std::string_view path)
{
    const auto problem = [&](const std::string& why) {
        return std::optional("the path \"" + toValidUtf8(path) + "\" " + why);
    };
    if (path.empty()) return problem("is empty");
    if (path.front() == '/') return problem("is absolute");
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') return problem("names a drive");
    for (const char c : path) {
        if (c == '\\') return problem("holds a backslash");
        // Without the cast, the bytes of a UTF-8 letter such as "é" would be negative where char
        // is signed and count as below 0x20.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return problem("holds a control character");
    }
    std::size_t start = 0;
    // "<=" lets the loop see the empty part after a trailing slash: for "a/" the second round
    // starts at 2, equal to the size, and refuses it. For "a/b" start ends at 4, past the size of
    // 3.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") return problem("leaves its folder or has an empty part");
        if (isReservedName(component)) return problem("uses a reserved name");
        start = end + 1;
    }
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
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end; !error && it != end;
         it.increment(error)) {
        // is_regular_file() follows links, so a link to a file would pass it; the second test
        // keeps such links out.
        if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
        const std::u8string relative = it->path().lexically_relative(root).generic_u8string();
        if (auto hashed = hashFile(folder, std::string(relative.begin(), relative.end()))) files.push_back(std::move(*hashed));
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
    // Walks down one component at a time: bin/lib/a is looked at as bin, bin/lib and bin/lib/a.
    // symlink_status() reports the name itself, where status() would report what a link leads to.
    for (auto part = relative.begin(); part != relative.end(); ++part) {
        current /= *part;
        const fs::file_status status = fs::symlink_status(current, error);
        if (error || status.type() == fs::file_type::not_found) return; // the rest is created as real folders
        if (status.type() == fs::file_type::symlink) throw Error("Refused: " + toValidUtf8(current.string()) + " is a link");
    }
}

int applyStagedUpdate(const std::string& installationFolder)
{
    const std::string staging = fileio::joinPath(installationFolder, kStagingFolder);
    const std::string manifestPath = fileio::joinPath(staging, kManifestName);
    if (!fileio::isFile(manifestPath)) return 0; // nothing complete was staged: nothing is applied
    const std::vector<HashedFile> files = readManifest(manifestPath);

    // Every file is checked before any is touched: a staged update applies whole or not at all.
    for (const HashedFile& file : files) {
        requireInside(staging, file.path);
        requireInside(installationFolder, file.path);
        const std::optional<HashedFile> staged = hashFile(staging, file.path);
        if (!staged || staged->length != file.length || staged->calculatedHash != file.calculatedHash)
            throw Error("The staged file " + file.path + " does not match the update's hash list");
    }
    for (const HashedFile& file : files) {
        const fs::path target = pathOf(fileio::joinPath(installationFolder, file.path));
        fs::create_directories(target.parent_path());
        fs::path next = target;
        next += kNewSuffix;
        // copy_file() fails on an existing destination, so a leftover from an earlier attempt has
        // to go first.
        fs::remove(next); // a link of that name is removed, never written through
        fs::copy_file(pathOf(fileio::joinPath(staging, file.path)), next);
        // A replaced program must stay runnable: the installed file's permissions carry over.
        std::error_code error;
        const fs::file_status installed = fs::status(target, error);
        if (!error && fs::exists(installed)) fs::permissions(next, installed.permissions());
    }
    // Renames are all that is left. The installed files step aside first, so that a rename that fails puts every
    // earlier one back and the installation stays as it was.
    std::vector<std::pair<fs::path, bool>> done; // target, whether an installed file stepped aside
    try {
        for (const HashedFile& file : files) {
            const fs::path target = pathOf(fileio::joinPath(installationFolder, file.path));
            fs::path next = target;
            next += kNewSuffix;
            fs::path old = target;
            old += kOldSuffix;
            // symlink_status() makes a dangling link count as existing, so it steps aside too.
            const bool existed = fs::exists(fs::symlink_status(target));
            if (existed) fs::rename(target, old);
            // Recorded between the two renames on purpose. If the second one fails, the target is
            // already listed and its old file is put back; if the first fails, the target is
            // unlisted and still in place.
            done.emplace_back(target, existed);
            fs::rename(next, target);
        }
    } catch (const fs::filesystem_error& error) {
        // Goes on past a file that cannot be restored, so the others still get their turn. A
        // target that had no installed file is removed instead.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            std::error_code ignored;
            fs::path old = it->first;
            old += kOldSuffix;
            if (it->second) fs::rename(old, it->first, ignored);
            else fs::remove(it->first, ignored);
        }
        throw Error(std::string("The update could not be applied: ") + error.what());
    }
    // The old files are given up only after the last rename. One that cannot be deleted is left
    // behind, since the update is already in place.
    for (const auto& [target, existed] : done) {
        std::error_code ignored;
        fs::path old = target;
        old += kOldSuffix;
        if (existed) fs::remove(old, ignored);
    }
    // The manifest goes with the folder, so a later call returns 0 instead of applying the same
    // files again.
    fs::remove_all(pathOf(staging));
    return static_cast<int>(files.size());
}

} // namespace velmora::update
