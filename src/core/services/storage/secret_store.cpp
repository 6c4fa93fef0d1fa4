// The values of a project's secret variables, kept per user outside the project.
#include "core/services/storage/secret_store.h"

#include "core/errors.h"
#include "core/services/http/http_encoding.h"
#include "core/services/storage/file_io.h"
#include "core/services/storage/user_files.h"
#include "core/utilities/velmora_utils.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>

#include <unistd.h>

namespace velmora::secrets {
namespace {

// Moves secret and current values between a workspace in memory and one JSON store per project in
// the user's data folder, and hides secrets in text. fillIn merges the process's environment and
// the store into the workspace, keep writes the workspace's values back to the store, and fileForm
// gives the blanked form meant for the project's own files. The settings' map from environment id
// to secret names decides in each of them which variables count as secret. SecretMask takes its
// values from the workspace, so build it after fillIn, once the variables hold more than blanks.
constexpr const char* kShownName = "the secret values";

std::string storeFolder()
{
    return fileio::joinPath(userfiles::folder(), "secrets");
}

/// The names a CI job may set: "VELMORA_SECRET_" and the name as it is, else in capitals with "_" for every
/// character an environment variable's name cannot hold.
std::optional<std::string> fromProcessEnvironment(const std::string& name)
{
    std::string upper;
    // The casts are needed because isalnum and toupper are undefined for the negative values a
    // plain char can hold.
    for (const char c : name)
        upper += std::isalnum(static_cast<unsigned char>(c))
                     ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                     : '_';
    // The exact spelling wins: "api-key" looks for VELMORA_SECRET_api-key first, then
    // VELMORA_SECRET_API_KEY. A variable that is set but empty still counts as given and yields an
    // empty string, not nullopt.
    for (const std::string& candidate : {"VELMORA_SECRET_" + name, "VELMORA_SECRET_" + upper})
        if (const char* value = std::getenv(candidate.c_str())) return std::string(value);
    return std::nullopt;
}

// A missing file gives an empty object, while a file that was read is known to hold "environments"
// as an object, which keep relies on. The type of "currentValues" is not checked here, so fillIn
// tests it for itself.
Json readStore(const std::string& path)
{
    const std::optional<std::string> text = fileio::readFileIfExists(path, kShownName, userfiles::readLimit());
    if (!text) return Json::object();
    Json store = fileio::parseJsonFile(*text, kShownName);
    if (!store.is_object() || !store.contains("environments") || !store["environments"].is_object())
        throw FormatError(std::string(kShownName) + ": not a store of secret values");
    return store;
}

// Null means the environment has no entry in the settings. The pointer leads into the settings'
// own map, so it must not outlive them or a change to that map.
const std::vector<std::string>* secretNames(const AppSettings& settings, const std::string& environmentId)
{
    const auto it = settings.secretVariables.find(environmentId);
    return it == settings.secretVariables.end() ? nullptr : &it->second;
}

} // namespace

std::string storePath(const std::string& projectRoot)
{
    // The digest is taken of the path's text, so fillIn and keep must be given the same spelling
    // of the root to meet in one file. The first 32 of the 64 hex digits make the file name.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(projectRoot), QCryptographicHash::Sha256).toHex();
    return fileio::joinPath(storeFolder(), digest.left(32).toStdString() + ".json");
}

Json fileForm(const EnvironmentFile& environment, const AppSettings& settings)
{
    const std::vector<std::string>* names = secretNames(settings, environment.id);
    if (!names) return environment.toJson();
    Json variables = environment.toJson();
    // Works on the copy that toJson returned, so the workspace keeps its real values. A secret
    // name the environment lacks is passed over rather than added as an empty variable.
    for (const std::string& name : *names)
        if (variables.contains(name)) variables[name] = "";
    return variables;
}

void fillIn(ProjectWorkspace& workspace)
{
    const std::string path = storePath(workspace.rootPath);
    // With no secret names and no store there is nothing to merge; a store alone may still hold
    // current values, so it is read even when the settings name no secret.
    if (workspace.settings.secretVariables.empty() && !fileio::isFile(path)) return;
    Json store;
    try {
        store = readStore(path);
    } catch (const FormatError&) {
        // Without a secret to give, a broken store costs only the current values: the project still opens.
        if (!workspace.settings.secretVariables.empty()) throw;
        return;
    }
    // Returns a pointer into `store`, which therefore has to stay alive and unchanged until the
    // update below is done. A part or an environment entry that is not an object is treated as
    // absent.
    const auto kept = [&](const char* part, const std::string& environmentId) -> const Json* {
        // A store without this project's values (a fresh clone, another machine) simply has none to give.
        const auto values = store.find(part);
        if (values == store.end() || !values->is_object()) return nullptr;
        const auto own = values->find(environmentId);
        return own != values->end() && own->is_object() ? &*own : nullptr;
    };
    workspace.environments.update([&](const EnvironmentFile& environment) -> std::optional<EnvironmentFile> {
        const std::vector<std::string>* names = secretNames(workspace.settings, environment.id);
        Json variables = environment.variables.get();
        if (names) {
            const Json* secret = kept("environments", environment.id);
            for (const std::string& name : *names) {
                // The process's environment goes before the store. When neither has the name, the
                // variable stays as the file gave it; when one does, it is set even if the file
                // did not list it.
                if (const auto value = fromProcessEnvironment(name))
                    variables[name] = *value;
                else if (secret && secret->contains(name))
                    variables[name] = (*secret)[name];
            }
        }
        // Rebuilt from the store alone, leaving out names that are secret now: their value belongs
        // in `variables`, and an old current value kept from before must not stand beside it.
        Json current = Json::object();
        if (const Json* own = kept("currentValues", environment.id))
            for (const auto& [name, value] : own->items())
                // A name the file does not have (captured by a send, or gone in a pull) is still the user's.
                if (!(names && std::ranges::find(*names, name) != names->end())) current[name] = value;
        // Nothing to merge for this environment. One with secret names goes on even without
        // current values, since its variables may have been filled in above.
        if (!names && current.empty()) return std::nullopt;
        return environment.copyWith(
            {.variables = JsonValue(std::move(variables)), .currentValues = JsonValue(std::move(current))});
    });
}

void keep(const ProjectWorkspace& workspace)
{
    const std::string path = storePath(workspace.rootPath);
    const bool exists = fileio::isFile(path);
    const bool anyCurrent = std::ranges::any_of(workspace.environments, [](const EnvironmentFile& environment) {
        return !environment.currentValues.get().empty();
    });
    // An existing store is not skipped even when nothing is left to keep, because values that were
    // removed from the workspace still have to be cleared out of it.
    if (workspace.settings.secretVariables.empty() && !anyCurrent && !exists) return;
    // A store that cannot be parsed makes this throw, so the save fails here and the file is not
    // overwritten with a partial set of values.
    Json store = exists ? readStore(path) : Json::object();
    const Json before = exists ? store["environments"] : Json::object();
    const Json currentBefore = store.contains("currentValues") ? store["currentValues"] : Json::object();
    // Both parts are built afresh from the workspace instead of being edited in place, so deleted
    // environments and variables that are no longer secret drop out of the store.
    Json environments = Json::object();
    Json current = Json::object();
    for (const EnvironmentFile& environment : workspace.environments) {
        if (!environment.currentValues.get().empty()) current[environment.id] = environment.currentValues.get();
        const std::vector<std::string>* names = secretNames(workspace.settings, environment.id);
        if (!names) continue;
        const Json& variables = environment.variables.get();
        const Json* kept = before.contains(environment.id) ? &before[environment.id] : nullptr;
        Json values = Json::object();
        for (const std::string& name : *names) {
            // A value given by the process's environment is the job's, not the user's: the user's stays.
            if (fromProcessEnvironment(name)) {
                // Writes back the value already stored. Taking the one in the workspace would save
                // the job's value, which fillIn put there, over the user's own.
                if (kept && kept->is_object() && kept->contains(name)) values[name] = (*kept)[name];
            } else if (variables.contains(name)) {
                values[name] = variables[name];
            }
        }
        if (!values.empty()) environments[environment.id] = std::move(values);
    }
    // Compared as JSON content, so formatting does not matter. Without a file the write goes ahead
    // even if both parts came out empty.
    if (exists && before == environments && currentBefore == current) return;
    store["project"] = workspace.rootPath;
    store["environments"] = std::move(environments);
    if (current.empty())
        store.erase("currentValues");
    else
        store["currentValues"] = std::move(current);
    // The folder has to exist before the file is put into it, and this call also sets its
    // permissions.
    userfiles::ensureSubfolder("secrets");
    fileio::replaceFile(path, prettyJson(store), kShownName, fileio::FileAccess::Private);
}

void SecretMask::add(const std::string& value, const std::string& shown)
{
    if (value.empty()) return;
    // A value with nothing to escape gives the same text three times, and the lookup leaves one
    // entry. A form that is already listed keeps its first `shown`, so the order of add calls
    // decides which text appears.
    for (std::string form : {value, http::encodeQueryComponent(value), http::escapeForUri(value)})
        if (std::ranges::find(m_forms, form, &std::pair<std::string, std::string>::first) == m_forms.end())
            m_forms.emplace_back(std::move(form), shown);
    // Were "abc" tried before "abcdef", the text "abcdef" would come out as "***def". Sorting on
    // each call keeps the order right for values added after construction.
    std::ranges::stable_sort(m_forms, std::greater{}, [](const auto& entry) { return entry.first.size(); });
}

SecretMask::SecretMask(const ProjectWorkspace& workspace)
{
    // The workspace's secrets go in before the process's, so a value known under both is shown as
    // its placeholder and not as "***".
    for (const EnvironmentFile& environment : workspace.environments) {
        const std::vector<std::string>* names = secretNames(workspace.settings, environment.id);
        if (!names) continue;
        const Json& variables = environment.variables.get();
        for (const std::string& name : *names)
            if (variables.contains(name) && variables[name].is_string())
                add(variables[name].get<std::string>(), "{{" + name + "}}");
    }
    // A job's secret is a secret wherever it shows, whether or not a variable of the project names it.
    for (char** setting = environ; *setting; ++setting) {
        const std::string_view entry(*setting);
        // The first "=" ends the name, so a value may contain more of them. For
        // "VELMORA_SECRET_API=abc" it is at 18 of 22 characters, which leaves 22 - 18 - 1 = 3,
        // just long enough to be masked.
        const std::size_t equals = entry.find('=');
        if (entry.starts_with("VELMORA_SECRET_") && equals != std::string_view::npos)
            if (entry.size() - equals - 1 >= 3)
                add(std::string(entry.substr(equals + 1)), "***"); // "1" is no secret to hunt
    }
    std::ranges::stable_sort(m_forms, std::greater{}, [](const auto& form) { return form.first.size(); });
}

std::string SecretMask::apply(std::string text) const
{
    // The search goes on behind the text just inserted; otherwise a value found in its own
    // placeholder, such as "token" in "{{token}}", would be replaced without end.
    for (const auto& [form, shown] : m_forms)
        for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + shown.size()))
            text.replace(at, form.size(), shown);
    return text;
}

std::string masked(std::string text, const ProjectWorkspace& workspace)
{
    // Builds the whole mask anew for one text; with many texts, hold a SecretMask and call apply
    // on it.
    return SecretMask(workspace).apply(std::move(text));
}

} // namespace velmora::secrets
