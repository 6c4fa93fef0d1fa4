// The files of an installation as the updater sees them: their hashes, the paths a release may name, and applying a
// staged update. Shared by the update service and the restart helper, which applies what the service staged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::update {

/// One file of an installation or of a release's hash list.
struct HashedFile
{
    std::string path;           // relative, "/"-separated
    std::string calculatedHash; // Base64 of the BLAKE2b-512 digest of the bytes
    std::int64_t length = 0;

    friend bool operator==(const HashedFile&, const HashedFile&) = default;
};

/// The folder staged files go to, inside the installation folder.
inline constexpr const char* kStagingFolder = "update";
/// Written into the staging folder once every file is staged and verified: what the restart may apply.
inline constexpr const char* kManifestName = ".velmora-update.json";

/// Why a path from a hash list may not be used, or nothing: it must stay inside the folder it is joined to (no
/// absolute, drive or UNC form, no "." or ".." or empty components, no backslash, NUL or control characters,
/// no names the operating systems reserve).
std::optional<std::string> pathProblem(std::string_view path);

/// The same for a path a release names: nothing under the staging folder nor named like its manifest either.
std::optional<std::string> releasePathProblem(std::string_view path);

/// Base64 of the BLAKE2b-512 digest of the file's bytes, with its length; nothing when it cannot be read.
std::optional<HashedFile> hashFile(const std::string& folder, const std::string& relativePath);

/// Every plain file under the folder, recursively, links not followed; unreadable ones are left out.
std::vector<HashedFile> hashFolder(const std::string& folder);

/// Refuses a staging path that would leave `root` through a link: every existing component below `root` must
/// be a real folder. Throws Error.
void requireInside(const std::string& root, const std::string& relativePath);

/// Applies the update staged in the installation folder, if a complete one is there: every staged file is copied
/// beside its target, checked against the manifest from the bytes copied, and only then renamed over it; the
/// staging folder is removed at the end. Folders are reached from the installation folder without following links.
/// Nothing is applied when any file fails its check. Returns the number of files applied (0: nothing staged).
/// Throws Error with the reason when the staged update is unusable.
int applyStagedUpdate(const std::string& installationFolder);

/// Test seam: `hook` runs with each file's path before it is copied from the staging folder.
void beforeEachCopy(std::function<void(const std::string&)> hook);

} // namespace velmora::update
