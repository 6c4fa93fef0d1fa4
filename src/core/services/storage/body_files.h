// Which files a File body may send: those inside the project, and others only once this user allowed them. A shared
// collection can name any path (`../../.ssh/id_rsa`); sending it unasked would hand the file to whoever runs the
// server.
#pragma once

#include <string>
#include <vector>

namespace velmora::bodyfiles {

/// What a run allows beyond the project and the user's list, never kept: the CLI's `--allow-file` and
/// `--working-dir`.
struct Allowances
{
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

enum class Standing
{
    InsideProject, // inside the project's folder once links are followed: sent as before
    Allowed,       // outside, and allowed by this user or by the run
    NotAllowed,    // outside, and never allowed: not sent
};

/// The file a body path names: relative paths from the project's folder, links followed as far as they lead.
std::string resolvedPath(const std::string& filePath, const std::string& projectFolder);

/// Where the resolved file stands.
Standing standing(const std::string& resolved, const std::string& projectFolder, const Allowances& extra = {});

/// Allows the resolved file to be sent from now on, in every project of this user; kept outside every project.
void allow(const std::string& resolved);

} // namespace velmora::bodyfiles
