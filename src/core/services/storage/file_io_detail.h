// The few steps of plain file access that the file transaction shares with the rest of the file access.
#pragma once

#include "core/services/storage/file_io.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::fileio::detail {

bool isLink(const std::string& path);
std::optional<FileSignature> signatureOfOpen(int descriptor);
/// The whole open file, within `maxBytes`.
std::string readOpenText(int fd, const std::string& shownName, std::uintmax_t maxBytes, bool regularOnly);
/// Writes a file that must not exist yet: created here, never opened through a link. `syncNow` makes it reach the
/// disk before it returns; otherwise it goes with its transaction's sync. Returns the signature of what it wrote.
std::optional<FileSignature> writeNewFile(const std::string& path, std::string_view bytes, unsigned mode,
                                          const std::string& shownName, bool syncNow = false);
/// Counts a write against the failure a test injected (failWriteNumber), and fails the one it named.
void countWrite(const std::string& what);

} // namespace velmora::fileio::detail
