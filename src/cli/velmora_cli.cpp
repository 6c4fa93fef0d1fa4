// velmora-cli: the headless companion for scripts and CI. A thin front-end over the same core library and
// controller as the window, so every operation behaves exactly as it does there.
#include "build_config.h"
#include "cli/cli_support.h"
#include "core/models/effective_request.h"
#include "core/services/interchange/code_snippet_service.h"
#include "core/services/interchange/collection_export.h"
#include "core/services/interchange/curl_service.h"
#include "core/services/storage/file_io.h"
#include "core/utilities/velmora_utils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>

namespace velmora::cli {
namespace {

// Options that stand alone. parseArguments stores them under their name with an empty text, so the
// commands test them with contains() and never read a value. A new flag has to be listed here as
// well as in kOptions of runCli: left out here, it would swallow the next word as its value.
const std::vector<std::string> kFlags{"--fail-on-status", "--bail", "--force", "--only-xhr", "--allow-undefined"};
// Options whose values pile up in Arguments::repeated. Any other option given twice keeps just its
// last value.
const std::vector<std::string> kRepeatable{"--allow-file", "--env-var", "--global-var"};

// This table also decides which commands exist: runCli looks the first word up here and then takes
// the same key from kOptions and kHelp with at(), which throws when the key is absent. A new
// command therefore needs an entry in all three, and a branch in runCli. Being a std::map, it
// lists the commands in alphabetical order in the usage text, whatever their order here.
const std::map<std::string, std::string> kUsageLines{
    {"info", "velmora-cli info <project-dir>"},
    {"import-curl", "velmora-cli import-curl <project-dir> [<command>]"},
    {"import", "velmora-cli import <project-dir> <file-or-folder-or-url>...\n"
               "                [--format auto|postman|insomnia|bruno|har|openapi|curl] [--only-xhr]"},
    {"export", "velmora-cli export <project-dir> <out-folder> [--collection <name-or-id>]"},
    {"snippet", "velmora-cli snippet <project-dir> <request-id> <language> [--env <environment-id>]"},
    {"send", "velmora-cli send <project-dir> <request-id> [--env <environment-id>] [--timeout-ms <ms>]\n"
             "                [--env-var <name=value>]... [--global-var <name=value>]... [--globals <file>]\n"
             "                [--allow-file <path>]... [--working-dir <folder>]"},
    {"import-openapi", "velmora-cli import-openapi <project-dir> [<document-or-url>] [--force]"},
    {"diff-openapi", "velmora-cli diff-openapi <project-dir>"},
    {"run", "velmora-cli run <project-dir> [--collection <name-or-id>] [--folder <name-or-path>]\n"
            "                [--env <environment-id>] [--iterations <n>] [--data <file.csv|file.json>]\n"
            "                [--delay-ms <ms>] [--parallel <n>] [--shard <i/n>] [--junit <file>] [--html <file>]\n"
            "                [--export-environment <file>]\n"
            "                [--reporter text|json] [--fail-on-status] [--bail] [--allow-undefined]\n"
            "                [--timeout-ms <ms>]\n"
            "                [--env-var <name=value>]... [--global-var <name=value>]... [--globals <file>]\n"
            "                [--allow-file <path>]... [--working-dir <folder>]"},
};

// Said by every command that sends.
constexpr const char* kFileHelp =
    "  --env-var <name=value>    a variable over every other value of that name (repeatable)\n"
    "  --global-var <name=value> the same, from the globals' side: --env-var wins over it (repeatable)\n"
    "  --globals <file>          a Postman globals file: its values are the lowest scope, under the collection's\n"
    "  --allow-file <path> a File body may send this file although it is outside the project (repeatable)\n"
    "  --working-dir <dir> a File body may send any file inside this folder\n"
    "A File body sends a file inside the project; one outside it only when allowed here or in the window.\n";

// Shown by "<command> --help" under the usage line of the command. The texts end without a line
// break because runCli adds it, and for send and run it then appends kFileHelp, so the options
// about variables and files are described there and not here.
const std::map<std::string, std::string> kHelp{
    {"info", "Opens the project (creating .velmora when missing) and prints its environments, collections (with\n"
             "their folders, each with its path) and requests as JSON."},
    {"import-curl", "Imports a request from a cURL command (the argument, or standard input when absent) into the\n"
                    "project and prints the stored request as JSON."},
    {"import",
     "Imports other clients' work into the project: Postman collections (v2.0 and v2.1) and environments,\n"
     "Insomnia exports (format 4, JSON or YAML), Bruno collections (the folder holding bruno.json), HAR\n"
     "recordings (one request per entry, in a collection named after the file) and cURL commands. Postman,\n"
     "Insomnia and Bruno collections keep their folders, with their authentication, headers and variables at\n"
     "their own level. A Postman globals file becomes your own globals, outside the project.\n"
     "All of it lands in one save, or none does. What could not come along (scripts, other authentication,\n"
     "file fields, cookies, settings) is listed on standard error.\n"
     "An OpenAPI or Swagger document, from a file or an http(s) address, becomes the project's linked\n"
     "document and is imported as import-openapi does; one from outside the project is copied into it.\n"
     "  --format <name>  read everything as this format instead of recognising it by its content\n"
     "  --only-xhr       of a HAR, only the requests the page's scripts made (XHR and fetch)"},
    {"export",
     "Writes the project's collections as Postman v2.1 collections (a collection named \"Shop / Orders\"\n"
     "becomes the folder Orders of the collection Shop) and its environments as Postman environments, into the\n"
     "folder, with the history as history.har, and prints the files written. Secret values are left empty.\n"
     "With --collection, only that collection and the folders under its name."},
    {"snippet",
     "Prints the request as a snippet of one target: curl, javascriptFetch, typescriptFetch,\n"
     "pythonRequests, dartDio, javaHttpClient, kotlinOkHttp or csharpHttpClient. A snippet holds the values\n"
     "it sends, secret ones included, since it must send what Velmora sends: unlike the output of send\n"
     "and run, it is not masked."},
    {"send",
     "Sends the request as the app does (saved first, recorded in the history) and prints the result as\n"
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
    {"diff-openapi",
     "Prints what changed in the project's OpenAPI document since the last import, as JSON: \"added\",\n"
     "\"modified\" (with the parts that changed) and \"removed\" operations."},
    {"run", "Sends every request of a collection, or of all collections, one after another, and checks each\n"
            "response by its assertions; what a request captures is seen by the requests after it. Read-only:\n"
            "nothing is created, saved or recorded; only the collections, the settings and the environment used are\n"
            "read, and missing ones count as their defaults.\n"
            "Exit codes: 0 when every request, capture and assertion passed; 1 when any failed; 2 for a usage error\n"
            "or a project that cannot be read.\n"
            "  --iterations <n>  runs the whole set n times (default 1, or one per row of --data)\n"
            "  --data <file>     a CSV file (a header row, then one iteration per row) or a JSON list of objects:\n"
            "                    each row's columns are variables of its iteration\n"
            "  --delay-ms <ms>   waits between two requests\n"
            "  --parallel <n>    runs up to n folders (and collections' own requests) side by side; the requests\n"
            "                    of a folder go in order, each seeing what the ones before it in that folder captured\n"
            "  --shard <i/n>     runs the i-th of n slices, whole folders each, the same slices every time: the n\n"
            "                    jobs of a CI matrix together run every request once\n"
            "  --reporter json   one JSON object per exchange on standard output (iteration, name, method,\n"
            "                    finalUrl, statusCode, durationMs, sizeBytes, error, assertions) instead of text\n"
            "  --folder <name>   only that folder, by its name or its path (\"Orders / Refunds\"), with its\n"
            "                    subfolders, in the tree's order\n"
            "  --junit <file>    also writes a JUnit report: a test suite per request and iteration, a test case\n"
            "                    per assertion (a request without any is one test case)\n"
            "  --html <file>     also writes the report as one page that needs nothing else to be read\n"
            "  --export-environment <file>  writes the environment's values at the end, with what captures set,\n"
            "                    as a Postman environment (secret values left empty)\n"
            "  --fail-on-status  an HTTP status of 400 or more counts as a failure\n"
            "  --bail            stops at the first failure\n"
            "  --allow-undefined sends a request whose {{variables}} are not all defined, as written; without it,\n"
            "                    such a request is not sent and fails\n"
            "  --timeout-ms <ms> the longest one exchange may take in all, unless the request or the project\n"
            "                    sets its own (default 120000)\n"
            "A secret variable's value comes from VELMORA_SECRET_<NAME> when it is set, else from your own store.\n"
            "Every secret value (and every VELMORA_SECRET_<NAME> value) is shown as its placeholder or *** in the\n"
            "output, the reports and the errors."},
};

// Splits the words after the command into positional ones and options, whose keys lose their two
// dashes. For "shop r1 --env-var a=1 --env-var b=2" the result is positional {shop, r1},
// repeated["env-var"] {a=1, b=2} and options["env-var"] "b=2". Throws UsageError for an option the
// command does not take or one that lacks its value; how many positional words are right is left
// to each command.
Arguments parseArguments(const std::vector<std::string>& words, const std::vector<std::string>& allowedOptions)
{
    Arguments arguments;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Parsing goes on after a request for help, so an unknown option beside it is still
        // refused. A word with a single dash other than -h is no option: it ends up among the
        // positional ones.
        if (word == "--help" || word == "-h") {
            arguments.help = true;
        } else if (word.starts_with("--")) {
            // Tested before the flags, so that a flag belonging to another command, such as --bail
            // given to send, is refused and not silently stored.
            if (std::find(allowedOptions.begin(), allowedOptions.end(), word) == allowedOptions.end())
                throw UsageError("unknown option " + word);
            if (std::find(kFlags.begin(), kFlags.end(), word) != kFlags.end()) {
                arguments.options[word.substr(2)] = "";
                continue;
            }
            // The next word is the value whatever it looks like, so a value may itself begin with
            // dashes; only the end of the line leaves an option without one.
            if (i + 1 >= words.size()) throw UsageError(word + " needs a value");
            if (std::find(kRepeatable.begin(), kRepeatable.end(), word) != kRepeatable.end())
                arguments.repeated[word.substr(2)].push_back(words[i + 1]);
            // A repeatable option is stored here too, so options holds its last value while
            // repeated holds the whole list. The increment steps over the value, which would
            // otherwise be read again as a word of its own; it has to come after the lines that
            // read words[i + 1]. The key stays right because word is a reference bound to the
            // option itself before i moves.
            arguments.options[word.substr(2)] = words[++i];
        } else {
            arguments.positional.push_back(word);
        }
    }
    return arguments;
}

// Opens the project through the controller and builds the JSON by hand from chosen fields instead
// of dumping the models. Like the other commands it counts its positional words first, so a usage
// error is raised before the project is touched.
int info(const Arguments& arguments)
{
    if (arguments.positional.size() != 1) throw UsageError("info takes one project folder");
    Session session;
    // The state is held by reference and belongs to the controller inside session, so session has
    // to outlive every use of state and workspace below.
    const VelmoraState& state = session.open(arguments.positional[0]);
    const ProjectWorkspace& workspace = *state.workspace;
    Json environments = Json::array();
    // Environments are listed by id alone: their variables and values do not reach the output.
    for (const auto& environment : workspace.environments) environments.push_back(environment.id);
    Json collections = Json::array();
    for (const auto& collection : workspace.collections) {
        Json requests = Json::array();
        for (const auto& request : collection.requests) {
            Json shown{{"id", request.id}, {"name", request.name}, {"method", request.method}, {"url", request.url}};
            // A request outside any folder has no folderId key at all, whereas detectedSpecPath
            // below is present in every output and null when there is none. Scripts that read this
            // output have to tell the two conventions apart.
            if (request.folderId) shown["folderId"] = *request.folderId;
            requests.push_back(std::move(shown));
        }
        Json described{{"id", collection.id}, {"name", collection.name}, {"fileName", collection.fileName}};
        // Only a collection with folders lists them: what a script read of a flat collection stays as it was.
        if (!collection.folders.empty()) {
            Json folders = Json::array();
            // The path is worked out from the whole collection because a folder's place depends on
            // its parents. It is listed beside the id since names alone may repeat in different
            // branches.
            for (const RequestFolder& folder : collection.folders)
                folders.push_back(
                    {{"id", folder.id}, {"name", folder.name}, {"path", folderPath(collection, folder.id)}});
            described["folders"] = std::move(folders);
        }
        described["requests"] = std::move(requests);
        collections.push_back(std::move(described));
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

// Reads the project straight from the disk with readProjectNow, without a session or a controller,
// then turns it into files in memory and writes them one by one.
int exportFiles(const Arguments& arguments)
{
    if (arguments.positional.size() != 2) throw UsageError("export takes a project folder and a folder to write into");
    const ProjectWorkspace workspace = ProjectStorageService::readProjectNow(arguments.positional[0]);
    std::string collectionId;
    if (const std::optional<std::string> wanted = option(arguments, "collection")) {
        // An id beats a name, wherever it stands in the list. Given "2", a first collection with
        // id "1" and name "2" is taken for the time being, and a later one with id "2" replaces
        // it; once something is found, a name no longer matches. Of several collections with the
        // same name the first one is exported.
        for (const RequestCollection& collection : workspace.collections)
            if (collection.id == *wanted || (collectionId.empty() && collection.name == *wanted))
                collectionId = collection.id;
        // Checked before the output folder is created, so a misspelt collection leaves nothing
        // behind on the disk. An empty collectionId stands for the whole project from here on,
        // which is why a name that matched nothing must not get past this line.
        if (collectionId.empty()) throw UsageError("no collection " + *wanted);
    }
    const std::string folder = arguments.positional[1];
    fileio::ensureFolder(folder, folder);
    std::vector<ExportedFile> files = exportPostman(workspace, collectionId);
    // The history belongs to the project and not to one collection, so it goes along only when
    // everything is exported, and a project without history gets no file for it.
    if (collectionId.empty() && !workspace.history.empty()) files.push_back(exportHistoryHar(workspace));
    for (const ExportedFile& file : files) {
        fileio::writeFileAtomically(fileio::joinPath(folder, file.fileName), file.text, file.fileName);
        // Printed after the write has returned: when a later file fails, standard output still
        // names just the files that were written.
        print(fileio::joinPath(folder, file.fileName) + "\n");
    }
    return 0;
}

// Stores the request of a cURL command in the project. Standard output carries the JSON of the
// stored request and nothing else; remarks go to standard error, so the output can be piped into
// another program.
int importCurl(const Arguments& arguments)
{
    if (arguments.positional.empty() || arguments.positional.size() > 2)
        throw UsageError("import-curl takes a project folder and, optionally, the command");
    // Without the argument, standard input is read up to its end, line breaks included, before the
    // project is opened. Run by hand, the command waits there until the input is closed.
    const std::string command = arguments.positional.size() == 2 ? arguments.positional[1]
                                                                 : std::string(std::istreambuf_iterator<char>(std::cin),
                                                                               std::istreambuf_iterator<char>());
    Session session;
    session.open(arguments.positional[0]);
    const VelmoraRequest request = await(session.controller.importCurl(command));
    // The same text is examined a second time for the options that had no effect on the import.
    // This comes after the import, so a command that could not be imported is reported as that
    // failure alone.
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
        // One message per phase at most: without this the timer would repeat the line every
        // second.
        m_timer.setSingleShot(true);
        // The timer is a member, so it goes away with the object and the captured this cannot be
        // called afterwards. It fires only while an event loop runs, which here is the one inside
        // await; a synchronous step does not let the message through.
        m_timer.callOnTimeout([this] { printError("velmora-cli: " + m_text + "…"); });
    }

    // Starting a running timer restarts it, so the message of the phase before is dropped if it
    // had not appeared yet. Two phases of 0.6 seconds each therefore print nothing, though
    // together they take longer than a second.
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
int importOpenApiDocument(Session& session, const std::string& project, const std::optional<OpenApiSource>& source,
                          bool force)
{
    // The phase named next covers both the linking below and the opening by the controller. The
    // object is destroyed on every way out of the function, exceptions included, and its pending
    // message goes with it.
    ProgressReport progress;
    progress.phase("opening the project");
    // The settings to go back to when the import fails. With a named document they have to be
    // taken before the link is written; without one they are taken after the project is opened.
    std::optional<AppSettings> settingsBefore;
    if (source) {
        // The storage service is used directly and not the controller, so the controller has not
        // opened the project yet when the link is saved and meets it there when it does.
        const ProjectWorkspace workspace = await(session.storage.openProject(VelmoraController::absolutePath(project)));
        settingsBefore = workspace.settings;
        const bool copied = openApiNeedsCopy(*source, workspace.rootPath);
        // Returns the path to be linked, whether or not a copy was made; the answer of
        // openApiNeedsCopy above serves just to tell the user about the copy.
        const std::string linked =
            placeOpenApiDocument(*source, workspace.rootPath, workspace.settings.linkedOpenApiSpec);
        if (copied)
            printError("velmora-cli: copied " + (source->fetched ? source->address : source->path) +
                       " into the project as " + linked);
        // Waited for before session.open below, which has to find the new link in the stored
        // settings. The link is the one setting changed here.
        await(session.storage.saveWorkspace(
            workspace.copyWith({.settings = workspace.settings.copyWith({.linkedOpenApiSpec = linked})})));
    }
    const VelmoraState* state = &session.open(project);
    if (!settingsBefore) settingsBefore = state->workspace->settings;
    // Ends in the general handler of runCli and so with exit code 1: the words on the command line
    // were right, it is the project that lacks a document.
    if (!state->detectedSpecPath)
        throw Error("The project has no OpenAPI document: name one, or put an openapi.yaml in it");
    progress.phase("importing " + *state->detectedSpecPath);
    await(session.controller.importOpenApi(force));
    const std::string message = session.controller.state().message.value_or("");
    // The controller reports the outcome as a message in its state, and this prefix is what tells
    // a success from a failure. Whoever rewords that message has to change the test here, or good
    // imports would exit with 1 and have their settings put back. A missing message turns into an
    // empty text and counts as a failure too.
    if (!message.starts_with("OpenAPI import: ")) {
        // A failure may be told in several lines; each is handed to printError on its own.
        for (const QString& line : QString::fromStdString(message).split('\n')) printError(line.toStdString());
        const ProjectWorkspace& workspace = *session.controller.state().workspace;
        // Compared with the settings the controller holds now, not with those from before the
        // import, so nothing is written when the link did not change. The rest of the saved
        // workspace is the current one; the settings go back as a whole.
        if (workspace.settings != *settingsBefore)
            await(session.storage.saveWorkspace(workspace.copyWith({.settings = *settingsBefore})));
        // Returned and not thrown, because the reason has been printed already: an exception would
        // make runCli report the failure a second time.
        return kFailed;
    }
    print(printable(message) + "\n");
    return 0;
}

// An address is fetched; a file is taken as it is, whatever it holds, for the import to judge.
OpenApiSource namedDocument(const std::string& named)
{
    // Turns the word from the command line into a source without touching the project. The fetched
    // and the local case differ in what they fill in; importOpenApiDocument handles both alike
    // from there.
    if (isImportUrl(named)) {
        // The reader takes a flag by which a caller may stop it. A command has no such button, so
        // the flag is constant and stays false.
        const std::atomic_bool stop = false;
        // The format is fixed and not recognised from the content, since the result is read from
        // the openApi list alone.
        CollectionImport fetched =
            readImportUrl(named, {.format = ImportFormat::OpenApi}, &VelmoraController::newId, stop);
        return std::move(fetched.openApi.front());
    }
    const std::string document = VelmoraController::absolutePath(named);
    // Only existence is tested here, so a wrong name is reported before any link is saved.
    // QFileInfo::exists also accepts a folder.
    if (!QFileInfo::exists(QString::fromStdString(document))) throw Error("No such document: " + named);
    return OpenApiSource{.path = document,
                         .fileName = QFileInfo(QString::fromStdString(document)).fileName().toStdString()};
}

int importOpenApi(const Arguments& arguments)
{
    if (arguments.positional.empty() || arguments.positional.size() > 2)
        throw UsageError("import-openapi takes a project folder and, optionally, the document");
    Session session;
    std::optional<OpenApiSource> source;
    // Fetched or looked up before the project is opened, so a document that cannot be had leaves
    // the project as it was. With one positional word the source stays empty, and the linked or
    // detected document is imported.
    if (arguments.positional.size() == 2) source = namedDocument(arguments.positional[1]);
    return importOpenApiDocument(session, arguments.positional[0], source, arguments.options.contains("force"));
}

// Reads all the sources into one CollectionImport, then imports an OpenAPI document if there is
// one, and last the collections and environments. The order matters: a document that fails ends
// the command before any collection is stored.
int importFiles(const Arguments& arguments)
{
    if (arguments.positional.size() < 2)
        throw UsageError("import takes a project folder and at least one file, folder or address");
    const std::string formatName = option(arguments, "format").value_or("auto");
    const std::optional<ImportFormat> format = importFormatNamed(formatName);
    // A wrong name is a usage error, found before any source is read or any address is fetched.
    if (!format) throw UsageError("unknown format " + formatName);
    const ImportOptions options{.format = *format, .onlyXhr = arguments.options.contains("only-xhr")};
    // Everything is read before anything is written: one that cannot be read stops the whole import.
    CollectionImport imported;
    const std::atomic_bool stop = false;
    // Starts at 1 because word 0 is the project folder.
    for (std::size_t i = 1; i < arguments.positional.size(); ++i) {
        const std::string& named = arguments.positional[i];
        // A file named relative to where the command runs is that file, whatever folder the project is in.
        imported.append(isImportUrl(named) ? readImportUrl(named, options, &VelmoraController::newId, stop)
                                           : readImportFile(VelmoraController::absolutePath(named), options,
                                                            &VelmoraController::newId));
    }
    // Can be tested only after reading, since with the format "auto" the content decides what is
    // an OpenAPI document. Two such documents on one command line end with exit code 2 and an
    // untouched project.
    if (imported.openApi.size() > 1)
        throw UsageError("a project links one OpenAPI document: import them one at a time");
    Session session;
    if (!imported.openApi.empty()) {
        // kFailed is not zero, so a failed import enters the branch and its code becomes that of
        // the command. Edited requests are not overwritten from here: force is false, and import
        // has no --force option.
        if (const int failed = importOpenApiDocument(session, arguments.positional[0], imported.openApi.front(), false))
            return failed;
        // A document alone is finished at this point, its counts already printed by
        // importOpenApiDocument. Going on would add a line about 0 requests.
        if (imported.collections.empty() && imported.environments.empty()) return 0;
    } else {
        // Needed in this branch alone: importOpenApiDocument has opened the project in the same
        // session already.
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
    // Zero takes the plural: 1 request, 0 collections and 2 environments give "Imported 1 request
    // in 0 collections and 2 environments".
    const auto plural = [](std::size_t count, const char* one, const char* many) {
        return std::to_string(count) + " " + (count == 1 ? one : many);
    };
    print("Imported " + plural(requests, "request", "requests") + " in " +
          plural(collections, "collection", "collections") + " and " +
          plural(environments, "environment", "environments") + "\n");
    return 0;
}

int diffOpenApi(const Arguments& arguments)
{
    if (arguments.positional.size() != 1) throw UsageError("diff-openapi takes one project folder");
    Session session;
    // Asked before the preview, so a project without a document gets this plain message and exit
    // code 1.
    if (!session.open(arguments.positional[0]).detectedSpecPath) throw Error("The project has no OpenAPI document");
    print(prettyJson(await(session.controller.previewOpenApiChanges()).toJson()) + "\n");
    return 0;
}

int snippet(const Arguments& arguments)
{
    if (arguments.positional.size() != 3)
        throw UsageError("snippet takes a project folder, a request id and a language");
    const std::string& name = arguments.positional[2];
    // The name must match an entry of kSnippetLanguages exactly, capitals included:
    // "javascriptFetch" is found and "javascriptfetch" is not. An unknown one is refused before
    // the project is opened.
    const auto language = std::find_if(kSnippetLanguages.begin(), kSnippetLanguages.end(),
                                       [&](const auto& entry) { return entry.name == name; });
    if (language == kSnippetLanguages.end()) throw UsageError("unknown language " + name);
    Session session;
    const VelmoraState& state = session.open(arguments.positional[0]);
    const VelmoraRequest& request = *findRequest(*state.workspace, arguments.positional[1]).second;
    const EnvironmentFile* environment = chooseEnvironment(state, option(arguments, "env"));
    // Without an environment the generator still gets an object, an empty one, in place of the
    // values. The snippet is printed just as it was generated, with no line break added.
    print(CodeSnippetService::generate(language->value, request,
                                       environment ? environment->values().get() : JsonValue::emptyObject().get()));
    return 0;
}

// The last two lines are written out by hand because --version and --help are no commands and have
// no entry in kUsageLines.
std::string usageText()
{
    std::string text = "usage:\n";
    for (const auto& [command, line] : kUsageLines) text += "  " + line + "\n";
    return text + "  velmora-cli --version\n  velmora-cli <command> --help\n";
}

// For mistakes made before a valid command is known, hence the list of all commands. Later usage
// errors are thrown as UsageError and answered with the line of their own command.
int usage(const std::string& problem)
{
    std::fputs(("velmora-cli: " + problem + "\n" + usageText()).c_str(), stderr);
    return kUsage;
}

// The controller reports failed operations for the window's sake; here every failure is reported once, below.
void quietOwnReports(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // The prefix alone decides what is dropped. Everything else that Qt or the code logs, debug
    // messages included, goes to standard error, so standard output stays readable for a program.
    if (message.startsWith(QStringLiteral("Velmora:"))) return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    // A fatal message ends the process here, after its text has been written.
    if (type == QtFatalMsg) std::abort();
}

} // namespace

// Answers what needs no project first, then parses the options and hands over to one command. Its
// return value is the exit code of the process, and the handlers at the end turn whatever a
// command throws into a message and a code.
int runCli(int argc, char* argv[])
{
    // Copied before QCoreApplication sees argv, since Qt may take out arguments it recognises as
    // its own.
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

    // Timers and event loops, and so await and ProgressReport, need an application object; it has
    // to exist before the first Session. It keeps a reference to argc, which lives until this
    // function returns.
    QCoreApplication application(argc, argv);
    qInstallMessageHandler(quietOwnReports);
    try {
        const std::vector<std::string> rest(words.begin() + 1, words.end());
        // What each command accepts, with the dashes. An option that takes no value has to be in
        // kFlags too, and one that may be repeated and keeps all its values in kRepeatable.
        static const std::map<std::string, std::vector<std::string>> kOptions{
            {"info", {}},
            {"import-curl", {}},
            {"import", {"--format", "--only-xhr"}},
            {"export", {"--collection"}},
            {"snippet", {"--env"}},
            {"send",
             {"--env", "--timeout-ms", "--allow-file", "--working-dir", "--env-var", "--global-var", "--globals"}},
            {"import-openapi", {"--force"}},
            {"diff-openapi", {}},
            {"run",
             {"--collection",
              "--folder",
              "--env",
              "--junit",
              "--reporter",
              "--fail-on-status",
              "--bail",
              "--iterations",
              "--data",
              "--delay-ms",
              "--parallel",
              "--shard",
              "--html",
              "--export-environment",
              "--allow-undefined",
              "--timeout-ms",
              "--allow-file",
              "--working-dir",
              "--env-var",
              "--global-var",
              "--globals"}}};
        // Parsed inside the try block, so a wrong option is answered by the handler below with the
        // usage line of this command.
        const Arguments arguments = parseArguments(rest, kOptions.at(command));
        // Comes before the commands count their positional words, so "velmora-cli run --help"
        // works without a project.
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
        // What is left is run, without a test of its own: a new command that gets no line above
        // would be carried out as run.
        return run(arguments);
    } catch (const UsageError& error) {
        // This handler has to stand before the general one, which would otherwise take usage
        // errors too and answer with the wrong code. The message may quote words from the command
        // line, so it goes through printable.
        std::fprintf(stderr, "velmora-cli: %s\nusage: %s\n", printable(error.what()).c_str(),
                     usageLine->second.c_str());
        return kUsage;
    } catch (...) {
        // A project file, the disk or the exchange: not a matter of usage. Memory that ran out is said in words,
        // with what was being done.
        std::string doing = command;
        // Rebuilds the command line without the names of its options, though their values stay:
        // "send shop r1 --env dev" becomes "send shop r1 dev".
        for (const std::string& word : words) doing += word.starts_with("--") || word == command ? "" : " " + word;
        printError(failureMessage(std::current_exception(), doing));
        // A run's 1 says that what it checked failed; a run that could not be made is told apart.
        return command == "run" ? kUsage : kFailed;
    }
}

} // namespace velmora::cli

int main(int argc, char* argv[])
{
    return velmora::cli::runCli(argc, argv);
}
