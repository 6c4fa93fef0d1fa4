// send and run: the commands that make exchanges, with their time limits, the files a body may send, and the
// reports of a run.
#include "cli/cli_support.h"
#include "core/errors.h"
#include "core/services/import/collection_import.h"
#include "core/services/storage/file_io.h"
#include "core/utilities/velmora_utils.h"

#include <QEventLoop>
#include <QFile>
#include <QXmlStreamWriter>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>

namespace velmora::cli {
namespace {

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

// A body file that was not sent is named with the way to allow it; the window asks instead.
void explainRefusedFile(const RequestExecutionResult& result)
{
    if (result.refusedFile)
        printError("velmora-cli: " + *result.refusedFile + " is outside the project: allow it with --allow-file " +
                   *result.refusedFile + " or --working-dir <folder>");
}

struct RunOutcome
{
    const RequestCollection* collection;
    const VelmoraRequest* request;
    RequestExecutionResult result;
    std::optional<std::string> failure; // why it counts as failed: the error, or the status under --fail-on-status
};

void writeJunit(const std::string& path, const std::vector<RunOutcome>& outcomes)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error("Could not write " + path + ": " + file.errorString().toStdString());
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    const auto seconds = [](std::int64_t ms) { return QString::number(static_cast<double>(ms) / 1000.0, 'f', 3); };
    std::size_t i = 0;
    while (i < outcomes.size()) {
        const RequestCollection* collection = outcomes[i].collection;
        std::size_t end = i;
        int failures = 0;
        std::int64_t suiteMs = 0;
        for (; end < outcomes.size() && outcomes[end].collection == collection; ++end) {
            failures += outcomes[end].failure ? 1 : 0;
            suiteMs += outcomes[end].result.durationMs;
        }
        xml.writeStartElement(QStringLiteral("testsuite"));
        xml.writeAttribute(QStringLiteral("name"), QString::fromStdString(collection->name));
        xml.writeAttribute(QStringLiteral("tests"), QString::number(end - i));
        xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
        xml.writeAttribute(QStringLiteral("time"), seconds(suiteMs));
        for (; i < end; ++i) {
            const RunOutcome& outcome = outcomes[i];
            xml.writeStartElement(QStringLiteral("testcase"));
            xml.writeAttribute(QStringLiteral("name"),
                               QString::fromStdString(outcome.request->method + " " + outcome.request->name));
            xml.writeAttribute(QStringLiteral("classname"), QString::fromStdString(collection->name));
            xml.writeAttribute(QStringLiteral("time"), seconds(outcome.result.durationMs));
            if (outcome.failure) {
                xml.writeStartElement(QStringLiteral("failure"));
                xml.writeAttribute(QStringLiteral("message"), QString::fromStdString(masked(*outcome.failure)));
                xml.writeCharacters(
                    QString::fromStdString(masked(outcome.result.logs.size() > 1 ? outcome.result.logs[1] : "")));
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    if (!file.flush()) throw Error("Could not write " + path);
}

std::string jsonLine(const RunOutcome& outcome)
{
    const RequestExecutionResult& result = outcome.result;
    Json line = Json::object();
    line["name"] = outcome.request->name;
    line["method"] = outcome.request->method;
    line["finalUrl"] = result.finalUrl;
    line["statusCode"] = result.statusCode ? Json(*result.statusCode) : Json(nullptr);
    line["durationMs"] = result.durationMs;
    line["sizeBytes"] = result.sizeBytes;
    line["error"] = outcome.failure ? Json(*outcome.failure) : Json(nullptr);
    return compactJson(line) + "\n";
}

} // namespace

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

int run(const Arguments& arguments)
{
    if (arguments.positional.size() != 1) throw UsageError("run takes one project folder");
    const std::string reporter = option(arguments, "reporter").value_or("text");
    if (reporter != "text" && reporter != "json") throw UsageError("--reporter is text or json");
    const bool failOnStatus = option(arguments, "fail-on-status").has_value();
    const bool bail = option(arguments, "bail").has_value();
    const std::chrono::milliseconds timeout = exchangeTimeout(arguments);
    // Read-only, and only what a run uses: a checkout without history or settings runs as well.
    const auto environmentId = option(arguments, "env");
    const ProjectWorkspace workspace = ProjectStorageService::readForRunNow(
        VelmoraController::absolutePath(arguments.positional[0]),
        {.environmentId = environmentId, .collection = option(arguments, "collection")});
    outputMask().emplace(workspace);
    VelmoraState state;
    state.workspace = workspace;
    const EnvironmentFile* environment = chooseEnvironment(state, environmentId);

    std::vector<const RequestCollection*> collections;
    if (const auto wanted = option(arguments, "collection")) {
        for (const auto& collection : workspace.collections)
            if (collection.id == *wanted) collections.push_back(&collection);
        if (collections.empty())
            for (const auto& collection : workspace.collections)
                if (collection.name == *wanted) collections.push_back(&collection);
        if (collections.empty()) throw UsageError("no collection named " + *wanted);
    } else {
        for (const auto& collection : workspace.collections) collections.push_back(&collection);
    }

    // In the tree's order, folder by folder; with --folder, only that folder (found by id, path or name, in the
    // first collection that has it) and what is inside it.
    std::vector<RunOutcome> outcomes;
    const auto folderWanted = option(arguments, "folder");
    bool folderFound = false;
    for (const RequestCollection* collection : collections) {
        std::optional<std::string> folderId;
        if (folderWanted) {
            for (const RequestFolder& folder : collection->folders)
                if (!folderId && (folder.id == *folderWanted || folderPath(*collection, folder.id) == *folderWanted))
                    folderId = folder.id;
            for (const RequestFolder& folder : collection->folders)
                if (!folderId && folder.name == *folderWanted) folderId = folder.id;
            if (!folderId || folderFound) continue;
            folderFound = true;
        }
        for (const VelmoraRequest* request : requestsInTreeOrder(*collection, folderId))
            outcomes.push_back({collection, request, {}, {}});
    }
    if (folderWanted && !folderFound) throw UsageError("no folder named " + *folderWanted);

    const Json globals = globalsFile(arguments);
    const Json commandLine = commandLineVariables(arguments, workspace);
    // One after another on one event loop: each finished request starts the next.
    RequestExecutionService execution({.totalTimeout = timeout, .allowedFiles = fileAllowances(arguments)});
    const RequestTimeouts projectTimeouts = workspace.settings.requestTimeouts;
    QEventLoop loop;
    std::int64_t totalMs = 0;
    std::size_t ran = 0;
    int failed = 0;
    std::function<void(std::size_t)> sendFrom = [&](std::size_t index) {
        if (index == outcomes.size() || (bail && failed > 0)) {
            loop.quit();
            return;
        }
        const auto [effective, fromProject] = state.outgoing(*outcomes[index].request, environment);
        const JsonValue variables = layered(globals, fromProject, commandLine);
        execution.execute(variables.get(), effective.request, projectTimeouts, workspace.rootPath)
            .then(&loop, [&, index](RequestExecutionResult result) {
                RunOutcome& outcome = outcomes[index];
                ++ran;
                totalMs += result.durationMs;
                if (result.error)
                    outcome.failure = *result.error;
                else if (failOnStatus && result.statusCode.value_or(0) >= 400)
                    outcome.failure = "HTTP " + std::to_string(*result.statusCode);
                failed += outcome.failure ? 1 : 0;
                explainRefusedFile(result);
                outcome.result = std::move(result);
                if (reporter == "json") {
                    print(jsonLine(outcome));
                } else {
                    const std::string shown = outcome.result.error
                                                  ? "failed: " + *outcome.result.error
                                                  : std::to_string(outcome.result.statusCode.value_or(0)) +
                                                        (outcome.failure ? " (failed)" : "");
                    const VelmoraRequest& request = *outcome.request;
                    print(printable(request.method + " " + request.name + " -> " + shown + " (" +
                                    std::to_string(outcome.result.durationMs) + " ms)") +
                          "\n");
                }
                sendFrom(index + 1);
            });
    };
    QMetaObject::invokeMethod(
        &loop, [&] { sendFrom(0); }, Qt::QueuedConnection);
    loop.exec();
    outcomes.resize(ran); // with --bail, the requests after the first failure were not sent
    if (reporter == "text") {
        print("Ran " + std::to_string(ran) + (ran == 1 ? " request in " : " requests in ") + std::to_string(totalMs) +
              " ms: " + std::to_string(ran - static_cast<std::size_t>(failed)) + " succeeded, " +
              std::to_string(failed) + " failed\n");
    }
    if (const auto junit = option(arguments, "junit")) writeJunit(*junit, outcomes);
    return failed > 0 ? kFailed : 0;
}

} // namespace velmora::cli
