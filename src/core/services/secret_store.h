// The values of a project's secret variables live in the user's data folder, one file per project that only the
// user may read; the project's environment files keep each secret's name with an empty value, so a repository
// never holds one.
#pragma once

#include "core/models/workspace_records.h"
#include "core/utilities/json.h"

#include <string>

namespace velmora::secrets {

/// The file that holds the project's secret values.
std::string storePath(const std::string& projectRoot);

/// The environment as its file holds it: each of its secret variables with an empty value.
Json fileForm(const EnvironmentFile& environment, const AppSettings& settings);

/// Gives the secret variables their values: a VELMORA_SECRET_<NAME> environment variable when set (for CI), else
/// the value kept in the store.
void fillIn(ProjectWorkspace& workspace);

/// Keeps the workspace's secret values in the store. Nothing is written when they are what it already holds.
void keep(const ProjectWorkspace& workspace);

/// The text with each secret value that occurs in it, as written or query-encoded, replaced by its placeholder:
/// what is recorded of an exchange (its final URL) never holds a secret.
std::string masked(std::string text, const ProjectWorkspace& workspace);

} // namespace velmora::secrets
