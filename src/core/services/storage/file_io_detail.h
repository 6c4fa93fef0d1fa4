// The few steps of plain file access that the file transaction shares with the rest of the file access.
#pragma once

#include "core/services/storage/file_io.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::fileio::detail {

bool isLink(const std::string& path);
std::optional<FileSignature> signatureOfOpen(int descriptor);
/// The whole open file, within `maxBytes`.
std::string readOpenText(int fd, const std::string& shownName, std::uintmax_t maxBytes, bool regularOnly);
/// Counts a write against the failure a test injected (failWriteNumber), and fails the one it named.
void countWrite(const std::string& what);

} // namespace velmora::fileio::detail
