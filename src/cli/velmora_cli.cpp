// velmora-cli: the headless companion for scripts and CI. A thin front-end over the same core library and
// controller as the window, so every operation behaves exactly as it does there.
#include "build_config.h"
#include "core/errors.h"
#include "core/services/storage/app_state_service.h"
#include "core/services/storage/body_files.h"
#include "core/services/interchange/code_snippet_service.h"
#include "core/services/interchange/collection_export.h"
#include "core/services/import/collection_import.h"
#include "core/services/interchange/curl_service.h"
#include "core/services/storage/file_io.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/services/storage/project_storage_service.h"
#include "core/services/http/request_execution_service.h"
#include "core/services/storage/secret_store.h"
#include "core/utilities/json_text.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/application/velmora_controller.h"
#include "features/project/application/workspace_transitions.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QXmlStreamWriter>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>

namespace velmora::cli {
namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr std::int64_t kDefaultRunTimeoutMs = 120'000;
const std::vector<std::string> kFlags{"--fail-on-status", "--bail", "--force", "--only-xhr"};
const std::vector<std::string> kRepeatable{"--allow-file"};

const std::map<std::string, std::string> kUsageLines{
    {"info", "velmora-cli info <project-dir>"},
    {"import-curl", "velmora-cli import-curl <project-dir> [<command>]"},
    {"import", "velmora-cli import <project-dir> <file-or-folder-or-url>...\n"
               "                [--format auto|postman|insomnia|bruno|har|openapi|curl] [--only-xhr]"},
    {"export", "velmora-cli export <project-dir> <out-folder> [--collection <name-or-id>]"},
    {"snippet", "velmora-cli snippet <project-dir> <request-id> <language> [--env <environment-id>]"},
    {"send", "velmora-cli send <project-dir> <request-id> [--env <environment-id>] [--timeout-ms <ms>]\n"
             "                [--allow-file <path>]... [--working-dir <folder>]"},
    {"import-openapi", "velmora-cli import-openapi <project-dir> [<document-or-url>] [--force]"},
    {"diff-openapi", "velmora-cli diff-openapi <project-dir>"},
    {"run", "velmora-cli run <project-dir> [--collection <name-or-id>] [--env <environment-id>] [--junit <file>]\n"
            "                [--reporter text|json] [--fail-on-status] [--bail] [--timeout-ms <ms>]\n"
            "                [--allow-file <path>]... [--working-dir <folder>]"},
};

// Said by every command that sends.
constexpr const char* kFileHelp =
    "  --allow-file <path> a File body may send this file although it is outside the project (repeatable)\n"
    "  --working-dir <dir> a File body may send any file inside this folder\n"
    "A File body sends a file inside the project; one outside it only when allowed here or in the window.\n";

const std::map<std::string, std::string> kHelp{
    {"info", "Opens the project (creating .velmora when missing) and prints its environments, collections and\n"
             "requests as JSON."},
    {"import-curl", "Imports a request from a cURL command (the argument, or standard input when absent) into the\n"
                    "project and prints the stored request as JSON."},
    {"import", "Imports other clients' work into the project: Postman collections (v2.0 and v2.1) and environments,\n"
               "Insomnia exports (format 4, JSON or YAML), Bruno collections (the folder holding bruno.json), HAR\n"
               "recordings (one request per entry, in a collection named after the file) and cURL commands. A folder of\n"
               "a collection becomes a collection named by its path (\"Shop / Orders\"), its variables an environment.\n"
               "All of it lands in one save, or none does. What could not come along (scripts, other authentication,\n"
               "file fields, cookies, settings) is listed on standard error.\n"
               "An OpenAPI or Swagger document, from a file or an http(s) address, becomes the project's linked\n"
               "document and is imported as import-openapi does; one from outside the project is copied into it.\n"
               "  --format <name>  read everything as this format instead of recognising it by its content\n"
               "  --only-xhr       of a HAR, only the requests the page's scripts made (XHR and fetch)"},
    {"export", "Writes the project's collections as Postman v2.1 collections (a collection named \"Shop / Orders\"\n"
               "becomes the folder Orders of the collection Shop) and its environments as Postman environments, into the\n"
               "folder, with the history as history.har, and prints the files written. Secret values are left empty.\n"
               "With --collection, only that collection and the folders under its name."},
    {"snippet", "Prints the request as a snippet of one target: curl, javascriptFetch, typescriptFetch,\n"
                "pythonRequests, dartDio, javaHttpClient, kotlinOkHttp or csharpHttpClient. A snippet holds the values\n"
                "it sends, secret ones included, since it must send what Velmora sends: unlike the output of send\n"
                "and run, it is not masked."},
    {"send", "Sends the request as the app does (saved first, recorded in the history) and prints the result as\n"
             "JSON. Exits 1 when the exchange failed; any HTTP status counts as an answer.\n"
             "  --timeout-ms <ms> the longest the exchange may take in all, unless the request or the project\n"
             "                    sets its own (default 120000)\n"
             "A secret variable's value comes from VELMORA_SECRET_<NAME> when it is set, else from your own store.\n"
             "Every secret value (and every VELMORA_SECRET_<NAME> value) is shown as its placeholder or *** in the output."},
    {"import-openapi",
     "Imports the project's OpenAPI document (the one named, which becomes the linked one, or else the linked or\n"
     "detected one) into its collections, as the window does, and prints the counts. A document named from outside\n"
     "the project, or by an http(s) address, is copied into it first. Requests edited since the last import are\n"
     "left in conflict unless --force. Exits 1 when the import failed."},
    {"diff-openapi", "Prints what changed in the project's OpenAPI document since the last import, as JSON: \"added\",\n"
                     "\"modified\" (with the parts that changed) and \"removed\" operations."},
    {"run", "Sends every request of a collection, or of all collections, one after another. Read-only: nothing is\n"
            "created, saved or recorded; only the collections, the settings and the environment used are read, and\n"
            "missing ones count as their defaults. Exits 1 when any request failed or a project file is unusable.\n"
            "  --reporter json   one JSON object per exchange on standard output (name, method, finalUrl,\n"
            "                    statusCode, durationMs, sizeBytes, error) instead of text lines\n"
            "  --junit <file>    also writes a JUnit report\n"
            "  --fail-on-status  an HTTP status of 400 or more counts as a failure\n"
            "  --bail            stops at the first failure\n"
            "  --timeout-ms <ms> the longest one exchange may take in all, unless the request or the project\n"
            "                    sets its own (default 120000)\n"
            "A secret variable's value comes from VELMORA_SECRET_<NAME> when it is set, else from your own store.\n"
            "Every secret value (and every VELMORA_SECRET_<NAME> value) is shown as its placeholder or *** in the\n"
            "output, the reports and the errors."},
};

class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Arguments
{
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::map<std::string, std::vector<std::string>> repeated; // the options that may be given more than once
    bool help = false;
};

Arguments parseArguments(const std::vector<std::string>& words, const std::vector<std::string>& allowedOptions)
{
    Arguments arguments;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--help" || word == "-h") {
            arguments.help = true;
        } else if (word.starts_with("--")) {
            if (std::find(allowedOptions.begin(), allowedOptions.end(), word) == allowedOptions.end())
                throw UsageError("unknown option " + word);
            if (std::find(kFlags.begin(), kFlags.end(), word) != kFlags.end()) {
                arguments.options[word.substr(2)] = "";
                continue;
            }
            if (i + 1 >= words.size()) throw UsageError(word + " needs a value");
            if (std::find(kRepeatable.begin(), kRepeatable.end(), word) != kRepeatable.end())
                arguments.repeated[word.substr(2)].push_back(words[i + 1]);
            arguments.options[word.substr(2)] = words[++i];
        } else {
            arguments.positional.push_back(word);
        }
    }
    return arguments;
}

std::optional<std::string> option(const Arguments& arguments, const std::string& name)
{
    const auto it = arguments.options.find(name);
    return it == arguments.options.end() ? std::nullopt : std::optional(it->second);
}

// Waits on the event loop: the controller and the HTTP client run there.
template <typename T> T await(QFuture<T> future)
{
    if (!future.isFinished()) {
        QEventLoop loop;
        future.then(&loop, [&loop](auto&&...) { loop.quit(); }).onFailed(&loop, [&loop] { loop.quit(); });
        loop.exec();
    }
    if constexpr (std::is_void_v<T>) future.waitForFinished();
    else return future.result();
}

// What a command that sends prints passes through the secrets of its project: a CI log keeps no token, whether
// it stood in a URL, an error or an echoed body. Snippets are left alone: they must send what Velmora sends.
std::optional<secrets::SecretMask>& outputMask()
{
    static std::optional<secrets::SecretMask> mask;
    return mask;
}

std::string masked(std::string text)
{
    const auto& mask = outputMask();
    return mask && !mask->empty() ? mask->apply(std::move(text)) : text;
}

void print(const std::string& text)
{
    const std::string shown = masked(text);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
}

// Names of requests and texts of servers reach a terminal: control characters in them could move the cursor,
// change colours or rewrite earlier lines, and bidirectional controls could make a line read as another, so each
// is shown as "?".
std::string printable(std::string_view text)
{
    const std::string valid = toValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        const auto next = [&](std::size_t k) { return i + k < valid.size() ? static_cast<unsigned char>(valid[i + k]) : 0; };
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            out += '?'; // a C1 control character, two bytes in UTF-8
            ++i;
        } else if (c == 0xE2 && next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) {
            out += '?'; // U+202A to U+202E: embeddings and overrides
            i += 2;
        } else if (c == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) {
            out += '?'; // U+2066 to U+2069: isolates
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void printError(const std::string& text)
{
    std::fprintf(stderr, "%s\n", printable(masked(text)).c_str());
}

/// The services and controller of one command, as the window builds them.
struct Session
{
    explicit Session(RequestExecutionOptions options = {})
        : execution(options)
    {
    }

    ProjectStorageService storage;
    AppStateService appState;
    RequestExecutionService execution;
    OpenApiImportService openApiImport;
    VelmoraController controller{VelmoraServices{storage, appState, execution, openApiImport, nullptr, false}, {}};

    const VelmoraState& open(const std::string& path)
    {
        try {
            await(controller.initialized());
        } catch (const std::exception&) {
            // An unusable recent-projects list never keeps a project from opening; opening tells about it once.
        }
        await(controller.openProject(path));
        if (!controller.state().workspace) throw Error("Could not open " + path);
        return controller.state();
    }
};

std::pair<const RequestCollection*, const VelmoraRequest*> findRequest(const ProjectWorkspace& workspace, const std::string& id)
{
    for (const auto& collection : workspace.collections)
        for (const auto& request : collection.requests)
            if (request.id == id) return {&collection, &request};
    throw UsageError("no request with the id " + id);
}

const EnvironmentFile* chooseEnvironment(const VelmoraState& state, const std::optional<std::string>& id)
{
    if (!id) return state.selectedEnvironment();
    for (const auto& environment : state.workspace->environments)
        if (environment.id == *id) return &environment;
    throw UsageError("no environment with the id " + *id);
}

// Prints the result as one pretty JSON object. The body (up to 100 MiB) is escaped straight to the output, a
// slice at a time, rather than copied into a tree or one large text first.
void printResult(const RequestExecutionResult& result)
{
    constexpr std::size_t kSliceBytes = 1 << 20;
    Json headers = Json::object();
    for (const auto& [name, values] : result.headers) headers[name] = values;
    std::string out = "{";
    bool first = true;
    const auto member = [&out, &first](std::string_view key, const Json* value) {
        if (!first) out += ',';
        first = false;
        out += "\n  ";
        appendJsonString(out, key);
        out += ": ";
        if (value) appendPrettyJson(out, *value, 1);
    };
    const Json statusCode = result.statusCode ? Json(*result.statusCode) : Json(nullptr);
    const Json durationMs = result.durationMs;
    const Json sizeBytes = result.sizeBytes;
    member("statusCode", &statusCode);
    member("durationMs", &durationMs);
    member("sizeBytes", &sizeBytes);
    member("body", nullptr);
    out += '"';
    // Masked whole, so that no secret is cut in two by the slices below and slips through.
    const std::string maskedBody = outputMask() && !outputMask()->empty() ? masked(std::string(result.body)) : std::string();
    std::string_view body = maskedBody.empty() ? std::string_view(result.body) : std::string_view(maskedBody);
    while (!body.empty()) {
        std::size_t cut = std::min(kSliceBytes, body.size());
        // Never inside a character: its bytes would each become U+FFFD.
        while (cut < body.size() && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
        appendJsonStringContent(out, body.substr(0, cut));
        body.remove_prefix(cut);
        print(out);
        out.clear();
    }
    out += '"';
    const Json logs = result.logs;
    const Json error = result.error ? Json(*result.error) : Json(nullptr);
    const Json finalUrl = result.finalUrl;
    member("headers", &headers);
    member("logs", &logs);
    member("error", &error);
    member("finalUrl", &finalUrl);
    out += "\n}\n";
    print(out);
}

int info(const Arguments& arguments)
{
    if (arguments.positional.size() != 1) throw UsageError("info takes one project folder");
    Session session;
    const VelmoraState& state = session.open(arguments.positional[0]);
    const ProjectWorkspace& workspace = *state.workspace;
    Json environments = Json::array();
    for (const auto& environment : workspace.environments) environments.push_back(environment.id);
    Json collections = Json::array();
    for (const auto& collection : workspace.collections) {
        Json requests = Json::array();
        for (const auto& request : collection.requests)
            requests.push_back({{"id", request.id}, {"name", request.name}, {"method", request.method}, {"url", request.url}});
        collections.push_back({{"id", collection.id}, {"name", collection.name}, {"fileName", collection.fileName},
                               {"requests", std::move(requests)}});
    }
    Json json = Json::object();
    json["rootPath"] = workspace.rootPath;
    json["selectedEnvironmentId"] = workspace.settings.selectedEnvironmentId;
    json["environments"] = std::move(environments);
    json["collections"] = std::move(collections);
    json["historyCount"] = workspace.history.size();
    json["detectedSpecPath"] = state.detectedSpecPath ? Json(*state.detectedSpecPath) : Json(nullptr);
    print(prettyJson(json) + "\n");
    return 0;
}

int exportFiles(const Arguments& arguments)
{
    if (arguments.positional.size() != 2) throw UsageError("export takes a project folder and a folder to write into");
    const ProjectWorkspace workspace = ProjectStorageService::readProjectNow(arguments.positional[0]);
    std::string collectionId;
    if (const std::optional<std::string> wanted = option(arguments, "collection")) {
        for (const RequestCollection& collection : workspace.collections)
            if (collection.id == *wanted || (collectionId.empty() && collection.name == *wanted)) collectionId = collection.id;
        if (collectionId.empty()) throw UsageError("no collection " + *wanted);
    }
    const std::string folder = arguments.positional[1];
    fileio::ensureFolder(folder, folder);
    std::vector<ExportedFile> files = exportPostman(workspace, collectionId);
    if (collectionId.empty() && !workspace.history.empty()) files.push_back(exportHistoryHar(workspace));
    for (const ExportedFile& file : files) {
        fileio::writeFileAtomically(fileio::joinPath(folder, file.fileName), file.text, file.fileName);
        print(fileio::joinPath(folder, file.fileName) + "\n");
    }
    return 0;
}

int importCurl(const Arguments& arguments)
{
    if (arguments.positional.empty() || arguments.positional.size() > 2)
        throw UsageError("import-curl takes a project folder and, optionally, the command");
    const std::string command = arguments.positional.size() == 2
                                    ? arguments.positional[1]
                                    : std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    Session session;
    session.open(arguments.positional[0]);
    const VelmoraRequest request = await(session.controller.importCurl(command));
    for (const std::string& ignored : CurlService::ignoredOptions(command))
        printError("velmora-cli: ignored " + ignored);
    print(prettyJson(request.toJson()) + "\n");
    return 0;
}

// Tells on stderr what is going on when a phase takes longer than a second: a large document takes a while.
class ProgressReport
{
public:
    ProgressReport()
    {
        m_timer.setSingleShot(true);
        m_timer.callOnTimeout([this] { printError("velmora-cli: " + m_text + "…"); });
    }

    void phase(std::string text)
    {
        m_text = std::move(text);
        m_timer.start(1000);
    }

private:
    QTimer m_timer;
    std::string m_text;
};

// The document becomes the project's linked one, which is how the window chooses it too; one from outside the
// project, named on the command line, is the user's explicit choice and is copied in under its own name. It is
// linked before the project is opened, so that it is opened once, with its link; an import that fails leaves the
// link as it was.
int importOpenApiDocument(Session& session, const std::string& project, const std::optional<OpenApiSource>& source, bool force)
{
    ProgressReport progress;
    progress.phase("opening the project");
    std::optional<AppSettings> settingsBefore;
    if (source) {
        const ProjectWorkspace workspace = await(session.storage.openProject(VelmoraController::absolutePath(project)));
        settingsBefore = workspace.settings;
        const bool copied = openApiNeedsCopy(*source, workspace.rootPath);
        const std::string linked = placeOpenApiDocument(*source, workspace.rootPath, workspace.settings.linkedOpenApiSpec);
        if (copied) printError("velmora-cli: copied " + (source->fetched ? source->address : source->path) + " into the project as " + linked);
        await(session.storage.saveWorkspace(workspace.copyWith({.settings = workspace.settings.copyWith({.linkedOpenApiSpec = linked})})));
    }
    const VelmoraState* state = &session.open(project);
    if (!settingsBefore) settingsBefore = state->workspace->settings;
    if (!state->detectedSpecPath) throw Error("The project has no OpenAPI document: name one, or put an openapi.yaml in it");
    progress.phase("importing " + *state->detectedSpecPath);
    await(session.controller.importOpenApi(force));
    const std::string message = session.controller.state().message.value_or("");
    if (!message.starts_with("OpenAPI import: ")) {
        for (const QString& line : QString::fromStdString(message).split('\n')) printError(line.toStdString());
        const ProjectWorkspace& workspace = *session.controller.state().workspace;
        if (workspace.settings != *settingsBefore)
            await(session.storage.saveWorkspace(workspace.copyWith({.settings = *settingsBefore})));
        return kFailed;
    }
    print(printable(message) + "\n");
    return 0;
}

// An address is fetched; a file is taken as it is, whatever it holds, for the import to judge.
OpenApiSource namedDocument(const std::string& named)
{
    if (isImportUrl(named)) {
        const std::atomic_bool stop = false;
        CollectionImport fetched = readImportUrl(named, {.format = ImportFormat::OpenApi}, &VelmoraController::newId, stop);
        return std::move(fetched.openApi.front());
    }
    const std::string document = VelmoraController::absolutePath(named);
    if (!QFileInfo::exists(QString::fromStdString(document))) throw Error("No such document: " + named);
    return OpenApiSource{.path = document, .fileName = QFileInfo(QString::fromStdString(document)).fileName().toStdString()};
}

int importOpenApi(const Arguments& arguments)
{
    if (arguments.positional.empty() || arguments.positional.size() > 2)
        throw UsageError("import-openapi takes a project folder and, optionally, the document");
    Session session;
    std::optional<OpenApiSource> source;
    if (arguments.positional.size() == 2) source = namedDocument(arguments.positional[1]);
    return importOpenApiDocument(session, arguments.positional[0], source, arguments.options.contains("force"));
}

int importFiles(const Arguments& arguments)
{
    if (arguments.positional.size() < 2) throw UsageError("import takes a project folder and at least one file, folder or address");
    const std::string formatName = option(arguments, "format").value_or("auto");
    const std::optional<ImportFormat> format = importFormatNamed(formatName);
    if (!format) throw UsageError("unknown format " + formatName);
    const ImportOptions options{.format = *format, .onlyXhr = arguments.options.contains("only-xhr")};
    // Everything is read before anything is written: one that cannot be read stops the whole import.
    CollectionImport imported;
    const std::atomic_bool stop = false;
    for (std::size_t i = 1; i < arguments.positional.size(); ++i) {
        const std::string& named = arguments.positional[i];
        // A file named relative to where the command runs is that file, whatever folder the project is in.
        imported.append(isImportUrl(named) ? readImportUrl(named, options, &VelmoraController::newId, stop)
                                           : readImportFile(VelmoraController::absolutePath(named), options, &VelmoraController::newId));
    }
    if (imported.openApi.size() > 1) throw UsageError("a project links one OpenAPI document: import them one at a time");
    Session session;
    if (!imported.openApi.empty()) {
        if (const int failed = importOpenApiDocument(session, arguments.positional[0], imported.openApi.front(), false)) return failed;
        if (imported.collections.empty() && imported.environments.empty()) return 0;
    } else {
        session.open(arguments.positional[0]);
    }
    // What is said of the import is taken first: the import itself moves into the project, never copied.
    const std::vector<std::string> notCarried = imported.notCarried;
    const std::vector<std::string> bodyFiles = imported.bodyFiles();
    const std::size_t requests = imported.requestCount();
    const std::size_t collections = imported.collections.size();
    const std::size_t environments = imported.environments.size();
    await(session.controller.importCollections(std::move(imported)));
    for (const std::string& missing : notCarried) printError("velmora-cli: not carried over: " + missing);
    for (const std::string& file : bodyFiles) printError("velmora-cli: a File body sends " + file);
    const auto plural = [](std::size_t count, const char* one, const char* many) {
        return std::to_string(count) + " " + (count == 1 ? one : many);
    };
    print("Imported " + plural(requests, "request", "requests") + " in " + plural(collections, "collection", "collections") +
          " and " + plural(environments, "environment", "environments") + "\n");
    return 0;
}

int diffOpenApi(const Arguments& arguments)
{
    if (arguments.positional.size() != 1) throw UsageError("diff-openapi takes one project folder");
    Session session;
    if (!session.open(arguments.positional[0]).detectedSpecPath) throw Error("The project has no OpenAPI document");
    print(prettyJson(await(session.controller.previewOpenApiChanges()).toJson()) + "\n");
    return 0;
}

int snippet(const Arguments& arguments)
{
    if (arguments.positional.size() != 3) throw UsageError("snippet takes a project folder, a request id and a language");
    const std::string& name = arguments.positional[2];
    const auto language = std::find_if(kSnippetLanguages.begin(), kSnippetLanguages.end(),
                                       [&](const auto& entry) { return entry.name == name; });
    if (language == kSnippetLanguages.end()) throw UsageError("unknown language " + name);
    Session session;
    const VelmoraState& state = session.open(arguments.positional[0]);
    const VelmoraRequest& request = *findRequest(*state.workspace, arguments.positional[1]).second;
    const EnvironmentFile* environment = chooseEnvironment(state, option(arguments, "env"));
    print(CodeSnippetService::generate(language->value, request,
                                       environment ? environment->variables.get() : JsonValue::emptyObject().get()));
    return 0;
}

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
    ProjectWorkspace workspace =
        ProjectStorageService::readForRunNow(project, {.environmentId = environmentId, .requestId = arguments.positional[1]});
    outputMask().emplace(workspace);
    const VelmoraRequest request = *findRequest(workspace, arguments.positional[1]).second;
    VelmoraState state;
    state.workspace = workspace;
    const EnvironmentFile* environment = chooseEnvironment(state, environmentId); // refuses an unknown id before sending
    // A server that drips bytes for ever must not hold a script for ever.
    RequestExecutionService execution({.totalTimeout = exchangeTimeout(arguments), .allowedFiles = fileAllowances(arguments)});
    const RequestExecutionResult result =
        await(execution.execute(environment, request, workspace.settings.requestTimeouts, workspace.rootPath));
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
            xml.writeAttribute(QStringLiteral("name"), QString::fromStdString(outcome.request->method + " " + outcome.request->name));
            xml.writeAttribute(QStringLiteral("classname"), QString::fromStdString(collection->name));
            xml.writeAttribute(QStringLiteral("time"), seconds(outcome.result.durationMs));
            if (outcome.failure) {
                xml.writeStartElement(QStringLiteral("failure"));
                xml.writeAttribute(QStringLiteral("message"), QString::fromStdString(masked(*outcome.failure)));
                xml.writeCharacters(QString::fromStdString(masked(outcome.result.logs.size() > 1 ? outcome.result.logs[1] : "")));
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
        VelmoraController::absolutePath(arguments.positional[0]), {.environmentId = environmentId, .collection = option(arguments, "collection")});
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

    std::vector<RunOutcome> outcomes;
    for (const RequestCollection* collection : collections)
        for (const auto& request : collection->requests) outcomes.push_back({collection, &request, {}, {}});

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
        const VelmoraRequest& request = *outcomes[index].request;
        execution.execute(environment, request, projectTimeouts, workspace.rootPath).then(&loop, [&, index](RequestExecutionResult result) {
            RunOutcome& outcome = outcomes[index];
            ++ran;
            totalMs += result.durationMs;
            if (result.error) outcome.failure = *result.error;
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
                print(printable(request.method + " " + request.name + " -> " + shown + " (" +
                                std::to_string(outcome.result.durationMs) + " ms)") + "\n");
            }
            sendFrom(index + 1);
        });
    };
    QMetaObject::invokeMethod(&loop, [&] { sendFrom(0); }, Qt::QueuedConnection);
    loop.exec();
    outcomes.resize(ran); // with --bail, the requests after the first failure were not sent
    if (reporter == "text") {
        print("Ran " + std::to_string(ran) + (ran == 1 ? " request in " : " requests in ") + std::to_string(totalMs) + " ms: " +
              std::to_string(ran - static_cast<std::size_t>(failed)) + " succeeded, " + std::to_string(failed) +
              " failed\n");
    }
    if (const auto junit = option(arguments, "junit")) writeJunit(*junit, outcomes);
    return failed > 0 ? kFailed : 0;
}

std::string usageText()
{
    std::string text = "usage:\n";
    for (const auto& [command, line] : kUsageLines) text += "  " + line + "\n";
    return text + "  velmora-cli --version\n  velmora-cli <command> --help\n";
}

int usage(const std::string& problem)
{
    std::fputs(("velmora-cli: " + problem + "\n" + usageText()).c_str(), stderr);
    return kUsage;
}

// The controller reports failed operations for the window's sake; here every failure is reported once, below.
void quietOwnReports(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QStringLiteral("Velmora:"))) return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type == QtFatalMsg) std::abort();
}

} // namespace

int runCli(int argc, char* argv[])
{
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) return usage("a command is needed");
    if (words[0] == "--help" || words[0] == "-h") {
        print(usageText());
        return 0;
    }
    if (words[0] == "--version") {
        print(std::string("velmora-cli ") + build::kVersion + "\n");
        return 0;
    }
    const std::string command = words[0];
    const auto usageLine = kUsageLines.find(command);
    if (usageLine == kUsageLines.end()) return usage("unknown command " + command);

    QCoreApplication application(argc, argv);
    qInstallMessageHandler(quietOwnReports);
    try {
        const std::vector<std::string> rest(words.begin() + 1, words.end());
        static const std::map<std::string, std::vector<std::string>> kOptions{
            {"info", {}}, {"import-curl", {}}, {"import", {"--format", "--only-xhr"}}, {"export", {"--collection"}}, {"snippet", {"--env"}}, {"send", {"--env", "--timeout-ms", "--allow-file", "--working-dir"}},
            {"import-openapi", {"--force"}}, {"diff-openapi", {}},
            {"run", {"--collection", "--env", "--junit", "--reporter", "--fail-on-status", "--bail", "--timeout-ms",
                     "--allow-file", "--working-dir"}}};
        const Arguments arguments = parseArguments(rest, kOptions.at(command));
        if (arguments.help) {
            print(usageLine->second + "\n\n" + kHelp.at(command) + "\n" +
                  (command == "send" || command == "run" ? kFileHelp : ""));
            return 0;
        }
        if (command == "info") return info(arguments);
        if (command == "import-curl") return importCurl(arguments);
        if (command == "import") return importFiles(arguments);
        if (command == "export") return exportFiles(arguments);
        if (command == "snippet") return snippet(arguments);
        if (command == "send") return send(arguments);
        if (command == "import-openapi") return importOpenApi(arguments);
        if (command == "diff-openapi") return diffOpenApi(arguments);
        return run(arguments);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "velmora-cli: %s\nusage: %s\n", printable(error.what()).c_str(), usageLine->second.c_str());
        return kUsage;
    } catch (...) {
        // A project file, the disk or the exchange: not a matter of usage. Memory that ran out is said in words,
        // with what was being done.
        std::string doing = command;
        for (const std::string& word : words) doing += word.starts_with("--") || word == command ? "" : " " + word;
        printError(failureMessage(std::current_exception(), doing));
        return kFailed;
    }
}

} // namespace velmora::cli

int main(int argc, char* argv[])
{
    return velmora::cli::runCli(argc, argv);
}
