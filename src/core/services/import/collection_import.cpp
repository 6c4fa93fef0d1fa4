// The readers walk the outside document once, keeping the place they are at for messages, and note what they pass
// over instead of dropping it.
#include "core/services/import/collection_import.h"

#include "core/errors.h"
#include "core/models/effective_request.h"
#include "core/services/http/curl_fetch.h"
#include "core/services/import/import_readers.h"
#include "core/services/interchange/curl_service.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/services/storage/file_io.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"
#include "core/utilities/yaml_reader.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <set>

namespace velmora::importing {

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Needs a real JSON true: a missing key, null, the number 1, the text "true" or a value that is no
// object at all give false.
bool flag(const Json& object, const char* key)
{
    if (!object.is_object()) return false;
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// A missing key, a value of another type and a non-object give an empty string, so a caller cannot
// tell absent from empty and has to treat both alike.
std::string textOr(const Json& object, const char* key)
{
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string authName(const std::string& type)
{
    static const std::pair<const char*, const char*> kNames[] = {
        {"oauth2", "OAuth 2.0"},
        {"oauth1", "OAuth 1.0"},
        {"awsv4", "AWS Signature"},
        {"digest", "Digest"},
        {"ntlm", "NTLM"},
        {"hawk", "Hawk"},
        {"akamai", "Akamai EdgeGrid"},
        {"edgegrid", "Akamai EdgeGrid"},
        {"jwt", "JWT Bearer"},
        {"asap", "ASAP"},
    };
    for (const auto& [key, name] : kNames)
        if (type == key) return name;
    return type;
}

// Line feeds are kept; spaces, tabs and carriage returns go from both ends. For "  ab\r" the first
// kept character is at 2 and the last at 3, so 3 - 2 + 1 = 2 characters remain. Blank text returns
// early, because npos has no place in that sum.
std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

std::uintmax_t sourceSize(const Json& document, std::uintmax_t sourceBytes)
{
    return sourceBytes ? sourceBytes : compactJson(document).size();
}

// Must keep throwing: the Bruno reader calls it behind its own depth test and has no return after
// the call.
void failAsTooDeep(const std::string& file, const std::string& place)
{
    // The place is a path of 32 names: its start and its end say where it is.
    constexpr std::size_t kShown = 240;
    std::string shown = place;
    if (shown.size() > kShown) {
        // A place of 300 bytes starts with head at 120 and tail at 180, dropping 60 bytes. Bytes
        // of the form 10xxxxxx continue a UTF-8 character, so head steps back and tail forward
        // until the cut falls between characters and the message stays valid text.
        std::size_t head = kShown / 2, tail = shown.size() - kShown / 2;
        while (head > 0 && (static_cast<unsigned char>(shown[head]) & 0xC0) == 0x80) --head;
        while (tail < shown.size() && (static_cast<unsigned char>(shown[tail]) & 0xC0) == 0x80) ++tail;
        shown = shown.substr(0, head) + " … " + shown.substr(tail);
    }
    throw FormatError(file + ": " + shown + ": folders nest deeper than " + std::to_string(kMaxFolderDepth) +
                      " levels, more than Velmora reads");
}

// The total runs across calls, so many small copies weigh as much as one large one. Spending
// exactly the allowance passes; the first charge beyond it throws.
void ExpansionBudget::charge(std::uintmax_t bytes, const std::string& place)
{
    m_spent += bytes;
    if (m_spent <= m_allowed) return;
    throw FormatError(m_file + ": " + place +
                      ": the settings its folders pass down, copied into each request, would take more than " +
                      std::to_string(m_allowed / (1024 * 1024)) +
                      " MB, twice the size of what was read; Velmora does not import it");
}

void ExpansionBudget::charge(const RequestAuth& auth, const std::string& place)
{
    std::uintmax_t bytes = 0;
    for (const auto* value : {&auth.token, &auth.username, &auth.password, &auth.apiKeyName, &auth.apiKeyValue})
        bytes += value->has_value() ? (*value)->size() : 0;
    charge(bytes, place);
}

// Names count as well as values: "Accept" with "text/html" charges 6 + 9 = 15 bytes.
void ExpansionBudget::charge(const OrderedStringMap& values, const std::string& place)
{
    std::uintmax_t bytes = 0;
    for (const auto& [key, value] : values) bytes += key.size() + value.size();
    charge(bytes, place);
}

// A name that methodToken turns down does not stop the import: the request goes in as GET, and the
// note quotes at most 64 bytes of the name so that an overlong one cannot swell the list.
std::string methodNamed(const std::string& name, const std::string& place, std::vector<std::string>& notCarried)
{
    std::string method = methodToken(name);
    if (!method.empty()) return method;
    notCarried.push_back(place + ": the method \"" + name.substr(0, 64) + "\" is not an HTTP method; GET is sent");
    return "GET";
}

} // namespace velmora::importing

namespace velmora {
namespace {

using namespace importing;

// A single text larger than this in a collection is no request anyone wrote: it is refused before it is copied
// into requests, where it would be held several times over.
constexpr std::size_t kMaxImportedTextBytes = 16 * 1024 * 1024;

// Walks the tree without recursion (a document may nest 256 levels) and names the first such text by its path.
void refuseHugeTexts(DocumentNode root, const std::string& fileName)
{
    // One step on the way from the root to the current node. Since `next` is the child to visit
    // next, a frame that has descended stands on child next - 1.
    struct Frame
    {
        DocumentNode node;
        std::size_t next = 0;
    };
    std::vector<Frame> path{{root}};
    while (!path.empty()) {
        Frame& frame = path.back();
        const DocumentNode node = frame.node;
        if (node.isString() && node.text().size() > kMaxImportedTextBytes) {
            std::string place;
            // The last frame is the text itself and has no child, so the loop stops before it. If
            // the root's second key is "item" and that array's first element is the text, the
            // frames hold next 2 and 1, giving "/item/0". A document that is itself one text
            // leaves the place empty and is shown as "/".
            for (std::size_t i = 0; i + 1 < path.size(); ++i) {
                const std::size_t at = path[i].next - 1;
                place += path[i].node.isObject() ? "/" + std::string(path[i].node.key(at)) : "/" + std::to_string(at);
            }
            throw FormatError(fileName + ": " + (place.empty() ? std::string("/") : place) + ": a text of " +
                              std::to_string(node.text().size() / (1024 * 1024)) + " MB, more than the " +
                              std::to_string(kMaxImportedTextBytes / (1024 * 1024)) +
                              " MB a value of a collection may hold");
        }
        if ((node.isObject() || node.isArray()) && frame.next < node.size()) {
            // The child is taken and `next` advanced before the push: push_back may move the
            // frames in memory, after which `frame` must not be used.
            const DocumentNode child = node.at(frame.next++);
            path.push_back({child});
        } else {
            path.pop_back();
        }
    }
}

} // namespace

// Matches exactly, so "HAR" gives none. "auto" is a result of its own, which lets a caller tell
// "detect the format" from an unknown name.
std::optional<ImportFormat> importFormatNamed(std::string_view name)
{
    if (name == "auto") return ImportFormat::Auto;
    if (name == "postman") return ImportFormat::Postman;
    if (name == "insomnia") return ImportFormat::Insomnia;
    if (name == "bruno") return ImportFormat::Bruno;
    if (name == "har") return ImportFormat::Har;
    if (name == "openapi") return ImportFormat::OpenApi;
    if (name == "curl") return ImportFormat::Curl;
    return std::nullopt;
}

std::size_t CollectionImport::requestCount() const
{
    std::size_t count = 0;
    for (const ImportedCollection& collection : collections) count += collection.requests.size();
    return count;
}

std::vector<std::string> CollectionImport::bodyFiles() const
{
    std::vector<std::string> files;
    for (const ImportedCollection& collection : collections) {
        const RequestCollection tree{.name = collection.name, .folders = collection.folders};
        for (const VelmoraRequest& request : collection.requests) {
            // The path is dereferenced below, so this line also relies on hasContent() being false
            // for a File body without one.
            if (!request.body || request.body->type != RequestBodyType::File || !request.body->hasContent()) continue;
            // Named by its place in the tree, as the notes name what did not carry.
            const std::string folder = request.folderId ? folderPath(tree, *request.folderId) : std::string();
            files.push_back(collection.name + " / " + (folder.empty() ? "" : folder + " / ") + request.name + ": " +
                            *request.body->filePath);
        }
    }
    return files;
}

void CollectionImport::append(CollectionImport other)
{
    std::move(other.collections.begin(), other.collections.end(), std::back_inserter(collections));
    std::move(other.environments.begin(), other.environments.end(), std::back_inserter(environments));
    std::move(other.openApi.begin(), other.openApi.end(), std::back_inserter(openApi));
    // A name that both imports define takes the value of the one being appended; names on one side
    // only are kept.
    if (!other.globals.get().empty()) {
        Json merged = globals.get();
        for (const auto& [name, value] : other.globals.get().items()) merged[name] = value;
        globals = JsonValue(std::move(merged));
    }
    std::move(other.notCarried.begin(), other.notCarried.end(), std::back_inserter(notCarried));
}

namespace {

const char* const kNotImportable =
    ": not a format Velmora can import (a Postman collection or environment, an Insomnia export, a Bruno collection's "
    "folder, a HAR, an OpenAPI or Swagger document, or a cURL command)";

bool isOpenApi(DocumentNode root)
{
    return root.isObject() && (root.find("openapi").isString() || root.find("swagger").isString());
}

// Fills in what the document itself can tell. The path is set afterwards by readImportFile, the
// fetched text and the address by readImportUrl, and openApiNeedsCopy decides from the path and
// the fetched text.
OpenApiSource openApiSource(DocumentNode root, const std::string& fileName)
{
    OpenApiSource source{.fileName = fileName};
    if (const DocumentNode info = root.find("info"); info.isObject() && info.find("title").isString())
        source.title = std::string(info.find("title").text());
    const DocumentNode paths = root.find("paths");
    for (std::size_t i = 0; paths.isObject() && i < paths.size(); ++i)
        source.operations +=
            OpenApiImportService::operationsOf(paths.at(i)).size(); // what its import makes requests of
    return source;
}

} // namespace

namespace {

CollectionImport readDocument(const Json& document, const std::string& fileName, const std::string& baseName,
                              const ImportOptions& options, const NewId& newId, std::uintmax_t sourceBytes);

// The text is handed over, so that a large file is held once: it is let go as soon as it is parsed.
CollectionImport readImportBuffer(ByteBuffer bytes, const std::string& fileName, const ImportOptions& options,
                                  const NewId& newId)
{
    // The order of the checks matters. Commands are looked for in the raw text, then the text is
    // parsed once into the compact tree, from which OpenAPI, HAR, Insomnia and Postman collections
    // are handled. What is left, such as a Postman environment, is turned into full Json for
    // readDocument.
    const ImportFormat format = options.format;
    const std::string baseName = QFileInfo(QString::fromStdString(fileName)).completeBaseName().toStdString();
    // A view into `bytes`, which ends once the buffer is handed to the JSON parser or reset. The
    // size is taken now because the readers need it after that.
    const std::string_view text = bytes.view();
    const std::uintmax_t sourceBytes = text.size();
    // Every text that comes in ends up in the project's JSON files, which hold UTF-8 only.
    if (!utf8::isValid(text)) throw FormatError(fileName + ": not UTF-8 text");
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    const bool looksJson = start != std::string_view::npos && (text[start] == '{' || text[start] == '[');
    const std::vector<std::string> commands = looksJson ? std::vector<std::string>() : CurlService::commands(text);
    // Under Auto the first command has to begin with "curl ", so that other text is not taken for
    // commands. With the cURL format chosen, text in which no command was found is parsed whole as
    // a single one.
    if (format == ImportFormat::Curl ||
        (format == ImportFormat::Auto && !commands.empty() && trimmed(commands.front()).starts_with("curl "))) {
        // A file of commands, one a line: a request each.
        CollectionImport imported;
        ImportedCollection collection{.name = baseName};
        for (const std::string& command : commands.empty() ? std::vector<std::string>{std::string(text)} : commands) {
            collection.requests.push_back(CurlService::parse(command, newId()));
            for (const std::string& ignored : CurlService::ignoredOptions(command))
                imported.notCarried.push_back(fileName + ": " + ignored);
        }
        imported.collections.push_back(std::move(collection));
        return imported;
    }
    if (format == ImportFormat::Bruno)
        throw FormatError(fileName + ": a Bruno collection is a folder; choose the folder that holds bruno.json");
    // The compact tree first: an OpenAPI document, often the largest file here, is only counted, never copied, and
    // a recording of too many entries is refused before it is copied into the readers' form.
    DocumentTree tree;
    try {
        // The first character that is not blank picks the parser, not the file's extension: "{" or
        // "[" means JSON, anything else YAML.
        tree = looksJson ? DocumentTree::parseJson(std::move(bytes)) : parseYamlDocument(text);
    } catch (const FormatError& error) {
        // Under Auto, text that is not JSON and fails as YAML could be anything, so a YAML syntax
        // message would mislead and the list of formats is given instead. Otherwise the parser's
        // own message is passed on.
        if (format == ImportFormat::Auto && !looksJson) throw FormatError(fileName + kNotImportable);
        throw FormatError(fileName + ": " + error.message());
    }
    // `text` must not be used from here on, as the memory it points into is given up.
    bytes = ByteBuffer();
    const DocumentNode root = tree.root();
    if (format == ImportFormat::OpenApi || (format == ImportFormat::Auto && isOpenApi(root))) {
        if (!isOpenApi(root))
            throw FormatError(fileName +
                              ": not an OpenAPI or Swagger document (it has neither \"openapi\" nor \"swagger\")");
        CollectionImport document;
        document.openApi.push_back(openApiSource(root, fileName));
        return document;
    }
    // Entries are turned into Json one at a time through the callback. If HAR was chosen but there
    // is no "log.entries" array, control runs on to readDocument, where readHar receives the
    // document.
    if (const DocumentNode entries = root.find("log").find("entries");
        entries.isArray() && (format == ImportFormat::Har || format == ImportFormat::Auto))
        return readHarEntries(
            entries.size(), [&](std::size_t i) { return entries.at(i).toJson(); }, fileName, baseName, options.onlyXhr,
            newId);
    refuseHugeTexts(root, fileName);
    // Collections are read from the compact tree, never copied whole.
    if (format == ImportFormat::Insomnia || (format == ImportFormat::Auto && isInsomnia(root)))
        return readInsomniaTree(root, fileName, newId, sourceBytes);
    // Choosing Postman is not enough here: an environment or globals file fails the collection
    // test and goes on to readDocument.
    if ((format == ImportFormat::Postman || format == ImportFormat::Auto) && isPostmanCollection(root))
        return readPostmanTree(root, fileName, newId, sourceBytes);
    // `root` refers into `tree`, so the conversion has to finish before the tree is let go. The
    // readers then run with just one form of the document in memory.
    const Json document = root.toJson();
    tree = DocumentTree();
    return readDocument(document, fileName, baseName, options, newId, sourceBytes);
}

CollectionImport readDocument(const Json& document, const std::string& fileName, const std::string& baseName,
                              const ImportOptions& options, const NewId& newId, std::uintmax_t sourceBytes)
{
    const ImportFormat format = options.format;
    if (format == ImportFormat::Har || (format == ImportFormat::Auto && isHar(document)))
        return readHar(document, fileName, baseName, options.onlyXhr, newId);
    if (format == ImportFormat::Insomnia || (format == ImportFormat::Auto && isInsomnia(document)))
        return readInsomnia(document, fileName, newId, sourceBytes);
    // The format can only be Postman or Auto by now, since each other one has already returned or
    // thrown, which is why Auto is not tested for.
    if (format == ImportFormat::Postman || isPostmanCollection(document) || isPostmanEnvironment(document))
        return readPostman(document, fileName, newId, sourceBytes);
    throw FormatError(fileName + kNotImportable);
}

} // namespace

CollectionImport readImportText(const std::string& text, const std::string& fileName, const ImportOptions& options,
                                const NewId& newId)
{
    return readImportBuffer(ByteBuffer(text), fileName, options, newId);
}

CollectionImport readImportFile(const std::string& path, const ImportOptions& options, const NewId& newId)
{
    const QFileInfo file(QString::fromStdString(path));
    const std::string shownName = file.fileName().toStdString();
    if (file.isDir()) {
        if (options.format != ImportFormat::Auto && options.format != ImportFormat::Bruno)
            throw FormatError(shownName + ": a folder; only a Bruno collection is imported as a folder");
        return readBrunoFolder(path, newId);
    }
    CollectionImport imported =
        readImportBuffer(fileio::readRegularFileBytes(path, shownName, kMaxImportBytes), shownName, options, newId);
    // The path is what later lets a document that lies inside the project be linked where it is;
    // left empty, it would be copied.
    for (OpenApiSource& source : imported.openApi) source.path = path;
    return imported;
}

bool isImportUrl(std::string_view text)
{
    return text.starts_with("http://") || text.starts_with("https://");
}

CollectionImport readImportUrl(const std::string& url, const ImportOptions& options, const NewId& newId,
                               const std::atomic_bool& stop)
{
    const curl::FetchedBytes fetched = curl::fetch(url, kMaxImportBytes, stop, std::chrono::minutes(2));
    if (fetched.error) throw StorageError("Could not fetch " + url + ": " + *fetched.error);
    if (fetched.status < 200 || fetched.status >= 300)
        throw StorageError("Could not fetch " + url + ": the server answered " + std::to_string(fetched.status));
    // Named after the address's last part; a name without an extension takes the one its text calls for.
    std::string fileName = QUrl(QString::fromStdString(url)).fileName().toStdString();
    const std::size_t start = fetched.body.find_first_not_of(" \t\r\n");
    const bool json = start != std::string::npos && fetched.body[start] == '{';
    if (fileName.empty()) fileName = "openapi";
    if (fileName.find('.') == std::string::npos) fileName += json ? ".json" : ".yaml";
    CollectionImport imported = readImportText(fetched.body, fileName, options, newId);
    // readImportBuffer adds at most one source for a text, so front() is enough. The name is
    // replaced because this one becomes a file name in the project.
    if (!imported.openApi.empty()) {
        imported.openApi.front().fetched = std::make_shared<const std::string>(fetched.body);
        imported.openApi.front().address = url;
        imported.openApi.front().fileName = fetchedDocumentName(url, json);
    }
    return imported;
}

std::string fetchedDocumentName(const std::string& url, bool json)
{
    // The server chooses the address's last part: as a name in the project root it could be `.envrc`, a
    // `.gitattributes` or a `conftest.py` that another tool then runs. Only its letters make the stem.
    std::string stem = QUrl(QString::fromStdString(url)).fileName().toStdString();
    // The endings are tried in this order on what is left, so "api.yml.json" loses both and
    // becomes "api", while "api.json.yaml" loses the last one only.
    for (const std::string_view extension : {".json", ".yaml", ".yml"})
        if (lowerCase(stem).ends_with(extension)) stem.resize(stem.size() - extension.size());
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '-';
    constexpr std::size_t kMaxStem = 100;
    if (stem.size() > kMaxStem) stem.resize(kMaxStem);
    // Runs after the replacement above, which can itself put a dash in front: "~.envrc" becomes
    // "-.envrc" and then "envrc". If nothing is left, "openapi" stands in, giving
    // "openapi.openapi.json" or its YAML counterpart.
    const std::size_t first = stem.find_first_not_of(".-");
    stem = first == std::string::npos ? std::string() : stem.substr(first);
    while (!stem.empty() && stem.back() == '.') stem.pop_back();
    return (stem.empty() ? std::string("openapi") : stem) + (json ? ".openapi.json" : ".openapi.yaml");
}

bool openApiNeedsCopy(const OpenApiSource& source, const std::string& projectPath)
{
    // The empty path is tested before isInsideFolder, so a source without a file is never looked
    // up on disk.
    return source.fetched || source.path.empty() || !fileio::isInsideFolder(source.path, projectPath);
}

std::string placeOpenApiDocument(const OpenApiSource& source, const std::string& projectPath,
                                 const std::optional<std::string>& linked)
{
    if (!openApiNeedsCopy(source, projectPath))
        return QDir(QString::fromStdString(projectPath))
            .relativeFilePath(QString::fromStdString(source.path))
            .toStdString();
    const std::string& name = source.fileName;
    const std::string copy = fileio::joinPath(projectPath, name);
    const std::string text =
        source.fetched ? *source.fetched : fileio::readRegularFile(source.path, name, kMaxImportBytes);
    if (const auto existing = fileio::readFileIfExists(
            copy, name, fileio::ReadLimit{.maxBytes = kMaxImportBytes, .within = projectPath})) {
        // An identical copy ends here without a write, so importing the same document again
        // changes nothing. Replacing a different one needs both a fetched text and a matching
        // link; an empty `linked` is unequal to any name and so leads to the error.
        if (*existing == text) return name;
        // Fetched again from its address, the linked copy is an earlier version of the same document.
        if (!source.fetched || linked != name)
            throw Error("The project folder already has another " + name + ": rename one of them first");
    }
    fileio::writeFileAtomically(copy, text, name);
    return name;
}

} // namespace velmora
