// Whole-file reads and crash-safe whole-file writes for the stores. Paths are UTF-8 text.
#pragma once

#include "core/utilities/json.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::fileio {

/// The file's bytes; StorageError naming `shownName` when it cannot be read.
std::string readFile(const std::string& path, const std::string& shownName);

/// Reads and parses a JSON file; errors name the file as "<shownName>: …".
Json readJsonFile(const std::string& path, const std::string& shownName);

/// Replaces the file through a temporary file and a rename, so a crash or a full disk leaves either the old or the
/// new content. A file that already holds exactly these bytes is left alone. Returns whether it wrote.
bool writeFileAtomically(const std::string& path, const std::string& bytes, const std::string& shownName);

/// Creates the folder with any missing parents.
void ensureFolder(const std::string& path, const std::string& shownName);

void removeFile(const std::string& path, const std::string& shownName);

[[nodiscard]] bool isFile(const std::string& path);
[[nodiscard]] bool isFolder(const std::string& path);

/// Names of the plain files directly in the folder whose names end in ".json" (exactly), sorted.
std::vector<std::string> listJsonFiles(const std::string& folder, const std::string& shownName);

std::string joinPath(const std::string& folder, const std::string& name);

} // namespace velmora::fileio
