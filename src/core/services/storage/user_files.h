// Where this user's own files live: outside every project, so that nothing in them is shared through a repository.
#pragma once

#include "core/services/storage/file_io.h"

#include <string>

namespace velmora::userfiles {

/// This user's data folder: the standard one (which `XDG_DATA_HOME` and Qt's test mode move), unless the program
/// pointed it elsewhere with `useDataFolder`.
std::string dataFolder();
/// Points every per-user file at `folder` from now on: a test's scratch folder. Empty goes back to the standard one.
/// The one way to move them: every per-user store (recent projects, drafts, secrets, allowed files, the journal key,
/// and cookies and tokens to come) finds its file under `folder()`.
void useDataFolder(std::string folder);

/// This user's Velmora folder (`velmora` in the data folder).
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
