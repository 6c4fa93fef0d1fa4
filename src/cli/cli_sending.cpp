// send, and what it shares with run: the time limits, the files a body may send, and the values of the command
// line.
#include "cli/cli_support.h"
#include "core/errors.h"
#include "core/services/import/collection_import.h"
#include "core/services/storage/file_io.h"
#include "core/utilities/velmora_utils.h"

#include <QEventLoop>
#include <QFile>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>

namespace velmora::cli {

std::chrono::milliseconds exchangeTimeout(const Arguments& arguments)
{
    const auto text = option(arguments, "timeout-ms");
    if (!text) return std::chrono::milliseconds(kDefaultRunTimeoutMs);
    std::int64_t ms = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), ms);
    if (error != std::errc() || end != text->data() + text->size() || ms <= 0)
        throw UsageError("--timeout-ms takes a positive number of milliseconds");
    return std::chrono::milliseconds(ms);
}

// The files outside the project that this command's File bodies may send, as absolute paths.
bodyfiles::Allowances fileAllowances(const Arguments& arguments)
{
    bodyfiles::Allowances allowed;
    const auto absolute = [](const std::string& path) { return VelmoraController::absolutePath(path); };
    if (const auto it = arguments.repeated.find("allow-file"); it != arguments.repeated.end())
        std::ranges::transform(it->second, std::back_inserter(allowed.files), absolute);
    if (const auto folder = option(arguments, "working-dir")) allowed.folders.push_back(absolute(*folder));
    return allowed;
}

// The values of the command line: --global-var, then --env-var over it. "NAME=VALUE", the name not empty. A value
// given for a variable the project keeps secret is masked in the output like the stored one.
Json commandLineVariables(const Arguments& arguments, const ProjectWorkspace& workspace)
{
    Json variables = Json::object();
    for (const char* option : {"global-var", "env-var"}) {
        const auto it = arguments.repeated.find(option);
        if (it == arguments.repeated.end()) continue;
        for (const std::string& given : it->second) {
            const std::size_t equals = given.find('=');
            if (equals == std::string::npos || equals == 0)
                throw UsageError(std::string("--") + option + " takes name=value, not " + given);
            const std::string name = given.substr(0, equals);
            variables[name] = given.substr(equals + 1);
            for (const auto& [environment, names] : workspace.settings.secretVariables)
                if (std::ranges::find(names, name) != names.end() && outputMask())
                    outputMask()->add(given.substr(equals + 1), "{{" + name + "}}");
        }
    }
    return variables;
}

// A Postman globals file's enabled values, the lowest scope; none without --globals.
Json globalsFile(const Arguments& arguments)
{
    const auto path = option(arguments, "globals");
    if (!path) return Json::object();
    const Json file = fileio::readJsonFile(VelmoraController::absolutePath(*path), *path,
                                           fileio::ReadLimit{.maxBytes = 16ULL * 1024 * 1024, .within = {}});
    const auto values = file.is_object() ? file.find("values") : file.end();
    if (!file.is_object() || values == file.end() || !values->is_array())
        throw FormatError(*path + ": not a Postman globals file (it has no \"values\" list)");
    return readPostmanGlobals(file, *path).get();
}

namespace {

// What one request is sent with, lowest first: the globals, its collection's and folders', the environment's, the
// command line's.
JsonValue layered(const Json& globals, const JsonValue& project, const Json& commandLine)
{
    if (globals.empty() && commandLine.empty()) return project;
    Json variables = globals;
    for (const auto& [name, value] : project.get().items()) variables[name] = value;
    for (const auto& [name, value] : commandLine.items()) variables[name] = value;
    return JsonValue(std::move(variables));
}

} // namespace

// A body file that was not sent is named with the way to allow it; the window asks instead.
void explainRefusedFile(const RequestExecutionResult& result)
{
    if (result.refusedFile)
        printError("velmora-cli: " + *result.refusedFile + " is outside the project: allow it with --allow-file " +
                   *result.refusedFile + " or --working-dir <folder>");
}

int send(const Arguments& arguments)
{
    if (arguments.positional.size() != 2) throw UsageError("send takes a project folder and a request id");
    // Only what the send uses is read: the settings, the environment, the collection holding the request. The
    // request is sent as it is stored, so nothing but the history is written.
    const std::string project = VelmoraController::absolutePath(arguments.positional[0]);
    const auto environmentId = option(arguments, "env");
    ProjectWorkspace workspace = ProjectStorageService::readForRunNow(
        project, {.environmentId = environmentId, .requestId = arguments.positional[1]});
    outputMask().emplace(workspace);
    const VelmoraRequest request = *findRequest(workspace, arguments.positional[1]).second;
    VelmoraState state;
    state.workspace = workspace;
    const EnvironmentFile* environment =
        chooseEnvironment(state, environmentId); // refuses an unknown id before sending
    // A server that drips bytes for ever must not hold a script for ever.
    RequestExecutionService execution(
        {.totalTimeout = exchangeTimeout(arguments), .allowedFiles = fileAllowances(arguments)});
    // Sent as its collection and folders make it, with their variables under the environment's, between the
    // globals and the command line's.
    const auto [effective, fromProject] = state.outgoing(request, environment);
    const JsonValue variables =
        layered(globalsFile(arguments), fromProject, commandLineVariables(arguments, workspace));
    const RequestExecutionResult result = await(
        execution.execute(variables.get(), effective.request, workspace.settings.requestTimeouts, workspace.rootPath));
    // The exchange happened: its result is printed even when the history could not be written.
    printResult(result);
    explainRefusedFile(result);
    RequestHistoryEntry entry = historyEntryFor(request, result, VelmoraController::newId(), localTimestamp());
    entry.url = secrets::masked(std::move(entry.url), workspace); // the history may be committed
    try {
        ProjectStorageService::recordHistoryNow(project, std::move(entry), kMaxHistoryEntries);
    } catch (const std::exception& error) {
        printError("velmora-cli: the history could not be saved: " + std::string(error.what()));
        return kFailed;
    }
    return result.error ? kFailed : 0;
}

} // namespace velmora::cli
