// Where this user's own files live: outside every project, so that nothing in them is shared through a repository.
#pragma once

#include "core/services/storage/file_io.h"

#include <string>

namespace velmora::userfiles {

/// This user's Velmora folder (`velmora` in the data folder): recent projects, drafts, secrets. Tests point it
/// elsewhere through `QStandardPaths::setTestModeEnabled` or `XDG_DATA_HOME`.
std::string folder();

/// `folder()`, created with its parents when missing, readable by this user only.
std::string ensureFolder();

/// `folder()/<name>`, created with its parents when missing, readable by this user only.
std::string ensureSubfolder(const std::string& name);

/// How much of a per-user file a store reads: a regular file of at most 16 MB, through no link out of `folder()`.
fileio::ReadLimit readLimit();

/// The key that seals this installation's save journals, made on first use and kept readable by this user only.
/// Empty when it can neither be read nor made: then no journal is ever applied, and saves still work.
std::string journalKey();

} // namespace velmora::userfiles
