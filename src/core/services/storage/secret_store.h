// The values of a project's secret variables live in the user's data folder, one file per project that only the
// user may read; the project's environment files keep each secret's name with an empty value, so a repository
// never holds one. The user's current values of the other variables are kept there too: they are as personal.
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
/// the value kept in the store; and each environment its current values, of the variables it still has.
void fillIn(ProjectWorkspace& workspace);

/// Keeps the workspace's secret and current values in the store. Nothing is written when they are what it already
/// holds.
void keep(const ProjectWorkspace& workspace);

/// Every secret value in play, in each form it takes in a URL (as written, query-encoded, path-escaped), with the
/// text shown instead: its placeholder, or "***" for a VELMORA_SECRET_<NAME> that names no secret variable.
class SecretMask
{
public:
    explicit SecretMask(const ProjectWorkspace& workspace);
    /// The text with every secret value in it replaced.
    [[nodiscard]] std::string apply(std::string text) const;
    /// Masks this value too (one given for a secret variable from elsewhere, such as a command line), as `shown`.
    void add(const std::string& value, const std::string& shown);
    [[nodiscard]] bool empty() const { return m_forms.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> m_forms; // longest first, so a value holding another goes whole
};

/// The text masked as above: what is recorded of an exchange (its final URL) never holds a secret.
std::string masked(std::string text, const ProjectWorkspace& workspace);

} // namespace velmora::secrets
