// A Bruno collection is a folder: "bruno.json" names it, each request is a ".bru" file, folders nest (each with
// the headers, authentication and variables of its "folder.bru", the collection's in "collection.bru"), and
// "environments/*.bru" hold the environments. It comes in as one collection with its folders.
#include "core/errors.h"
#include "core/models/request_query.h"
#include "core/services/checks/response_checks.h"
#include "core/services/import/import_readers.h"
#include "core/services/storage/file_io.h"
#include "core/utilities/path_variables.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>

namespace velmora::importing {
namespace {

// The size limit holds for each file read, bruno.json included. The count covers the files that go
// through blocksOf: requests, folder and collection settings, and environments.
constexpr std::uintmax_t kMaxBruBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxBruFiles = 20'000;

namespace fs = std::filesystem;

// "@file(path)" in a form field or a file body; the path as written, relative to the collection's folder.
std::optional<std::string> fileReference(const std::string& value)
{
    if (!value.starts_with("@file(")) return std::nullopt;
    // "@file(" is six characters long. In "@file(a/b.txt)" the bracket closes at 13, so 13 - 6 = 7
    // characters are taken, "a/b.txt". Without a closing bracket the rest of the value is the
    // path.
    const std::size_t close = value.find(')');
    return close == std::string::npos ? value.substr(6) : value.substr(6, close - 6);
}

// Blank lines at the end are dropped while those at the start and in between stay, so a block of
// empty lines gives an empty text.
std::string joinedText(const BruBlock& block)
{
    std::string text;
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += block.lines[i];
    }
    while (text.ends_with('\n')) text.pop_back();
    return text;
}

// A file of the collection itself: never a link, which could lead anywhere, nor a pipe or a device.
bool isPlainFile(const fs::path& path)
{
    // symlink_status looks at the entry itself rather than at what a link leads to. With the error
    // code passed in, a missing file gives false instead of an exception.
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

// Where a folder's contents go: the folder (none for the collection's own level) and its path, for notes.
struct Place
{
    // Becomes the parentId of folders and the folderId of requests read at this level.
    std::optional<std::string> folderId;
    std::string path;
};

// Reads one collection and is then spent, since read() moves the result out. Its methods share
// m_out: settings, folders and requests go into its single collection, and whatever has no place
// in the model is added to its notes. The id maker is held by reference and must outlive the
// reader.
class BrunoReader
{
public:
    BrunoReader(fs::path root, const NewId& newId)
        : m_root(std::move(root))
        , m_newId(newId)
    {
    }

    CollectionImport read()
    {
        const fs::path manifest = m_root / "bruno.json";
        const Json config =
            fileio::parseJsonFile(fileio::readRegularFile(manifest.string(), "bruno.json", kMaxBruBytes), "bruno.json");
        if (!config.is_object()) throw FormatError("bruno.json: not an object");
        std::string name = textOr(config, "name");
        if (name.empty()) name = m_root.filename().string();
        if (const auto ignore = config.find("ignore"); ignore != config.end() && ignore->is_array())
            for (const Json& entry : *ignore)
                if (entry.is_string()) m_ignored.insert(entry.get<std::string>());
        // Has to come before the calls below, because they write to collections[0].
        m_out.collections.push_back(ImportedCollection{.name = name});
        if (isPlainFile(m_root / "collection.bru"))
            m_out.collections[0].settings =
                readSettings(blocksOf(m_root / "collection.bru"), m_root / "collection.bru", name, true);
        readEnvironments(name);
        readFolder(m_root, Place{std::nullopt, name}, 0);
        // Judged after the tree has been read: a collection without a request is dropped along
        // with its folders and settings, while its environments and the notes still come back.
        std::erase_if(m_out.collections,
                      [](const ImportedCollection& collection) { return collection.requests.empty(); });
        return std::move(m_out);
    }

private:
    std::string shown(const fs::path& file) const { return file.lexically_relative(m_root).generic_string(); }

    std::vector<BruBlock> blocksOf(const fs::path& file)
    {
        // Counted before the file is opened, so file 20,000 is still read and the next one throws.
        if (++m_files > kMaxBruFiles)
            throw FormatError(m_root.filename().string() + ": more than " + std::to_string(kMaxBruFiles) +
                              " files, more than a collection may bring in");
        const std::string text = fileio::readRegularFile(file.string(), shown(file), kMaxBruBytes);
        if (!utf8::isValid(text)) throw FormatError(shown(file) + ": not UTF-8 text");
        return parseBruBlocks(text, shown(file));
    }

    // The first block of that name wins. The pointer leads into `blocks` and is good only while
    // that vector lives unchanged.
    static const BruBlock* block(const std::vector<BruBlock>& blocks, std::string_view name)
    {
        for (const BruBlock& each : blocks)
            if (each.name == name) return &each;
        return nullptr;
    }

    // A missing block gives the same empty list as an empty one, so callers can loop without
    // asking whether it is there.
    std::vector<BruEntry> dictionary(const std::vector<BruBlock>& blocks, std::string_view name, const fs::path& file)
    {
        const BruBlock* found = block(blocks, name);
        return found ? bruDictionary(*found, shown(file)) : std::vector<BruEntry>{};
    }

    // Entries that are switched off are passed over, so a disabled key reads like a missing one,
    // as empty text.
    static std::string valueOf(const std::vector<BruEntry>& entries, std::string_view key)
    {
        for (const BruEntry& entry : entries)
            if (entry.key == key && entry.enabled) return entry.value;
        return {};
    }

    void noteScripts(const std::vector<BruBlock>& blocks, const std::string& place)
    {
        for (const BruBlock& each : blocks) {
            // "script:" is seven characters long, so "script:pre-request" is noted as "a
            // pre-request script". Blocks with nothing in them are not mentioned, as nothing is
            // lost.
            const bool script = each.name.starts_with("script:") || each.name == "tests";
            if (!script || trimmed(joinedText(each)).empty()) continue;
            m_out.notCarried.push_back(
                place + ": " +
                (each.name == "tests" ? std::string("its tests") : "a " + each.name.substr(7) + " script"));
        }
    }

    // Bruno's "assert" entries ("res.status: eq 200") are assertions as they are; its "vars:post-response" ones
    // ("token: res.body.token") captures. One this version cannot check is said, by its place, and left out.
    void readChecks(const std::vector<BruBlock>& blocks, const fs::path& file, const std::string& place,
                    std::vector<ResponseCapture>& captures, std::vector<ResponseAssertion>& assertions)
    {
        for (const BruEntry& entry : dictionary(blocks, "assert", file)) {
            const std::string rule = trimmed(entry.value);
            // The rule is split at its first blank: "eq 200" gives the operator "eq" and the value
            // "200". A rule of one word has no blank, so the whole of it is the operator and the
            // value stays empty. Entries that are switched off come along too, still switched off.
            const std::size_t space = rule.find_first_of(" \t");
            ResponseAssertion assertion{.target = trimmed(entry.key),
                                        .op = rule.substr(0, space),
                                        .value =
                                            space == std::string::npos ? std::string() : trimmed(rule.substr(space)),
                                        .enabled = entry.enabled};
            if (const auto problem = checks::assertionProblem(assertion))
                m_out.notCarried.push_back(place + ": the assertion " + assertion.name() + ", " + *problem);
            else
                assertions.push_back(std::move(assertion));
        }
        for (const BruEntry& entry : dictionary(blocks, "vars:post-response", file)) {
            ResponseCapture capture{
                .name = trimmed(entry.key), .source = brunoTarget(trimmed(entry.value)), .enabled = entry.enabled};
            if (checks::captureProblem(capture))
                m_out.notCarried.push_back(place + ": the variable " + capture.name + ", set by the expression " +
                                           trimmed(entry.value));
            else
                captures.push_back(std::move(capture));
        }
    }

    // Bruno writes a header as JavaScript does, res.headers["x-token"] or res.headers['x-token'].
    static std::string brunoTarget(const std::string& expression)
    {
        // The prefix ends in the opening quote, so start.back() makes sure that the closing one
        // matches. For res.headers["x-token"], 22 characters long with a prefix of 13, the name is
        // 22 - 13 - 2 = 7 characters, and the result is res.headers.x-token. An empty name fails
        // the length test and is returned as written.
        for (const char* prefix : {"res.headers[\"", "res.headers['"}) {
            const std::string_view start(prefix);
            if (expression.starts_with(start) && expression.size() > start.size() + 2 &&
                expression.ends_with(std::string(1, start.back()) + "]"))
                return "res.headers." + expression.substr(start.size(), expression.size() - start.size() - 2);
        }
        return expression;
    }

    // Tags, descriptions, docs and saved examples: requests have no place for them, so each is named.
    void noteWhatRequestsLack(const std::vector<BruBlock>& blocks, const fs::path& file, const std::string& place)
    {
        for (const BruEntry& entry : dictionary(blocks, "meta", file))
            if (entry.key == "tags" && !entry.items.empty()) {
                std::string tags;
                for (const std::string& tag : entry.items) tags += (tags.empty() ? "" : ", ") + tag;
                m_out.notCarried.push_back(place + ": its tags (" + tags + ")");
            }
        noteDescriptions(blocks, file, place);
        if (const BruBlock* docs = block(blocks, "docs"); docs && !trimmed(joinedText(*docs)).empty())
            m_out.notCarried.push_back(place + ": its docs");
        // A file may hold several example blocks, so the loop goes over them itself where block()
        // would stop at the first.
        for (const BruBlock& each : blocks) {
            if (each.name != "example") continue;
            std::string name;
            for (const std::string& text : each.lines)
                if (text.starts_with("name:")) {
                    name = trimmed(std::string_view(text).substr(5));
                    break;
                }
            m_out.notCarried.push_back(place + ": the example \"" + name + "\", a saved response");
        }
    }

    void noteDescriptions(const std::vector<BruBlock>& blocks, const fs::path& file, const std::string& place)
    {
        // One list serves requests, folder and collection settings, and environments alike: a
        // block the file does not have adds nothing.
        for (const char* kind : {"params:query", "params:path", "headers", "body:form-urlencoded",
                                 "body:multipart-form", "vars", "vars:pre-request"})
            for (const BruEntry& entry : dictionary(blocks, kind, file))
                if (entry.description && !entry.description->empty())
                    m_out.notCarried.push_back(place + ": the description of " + entry.key);
    }

    // "auth:bearer" and the rest, chosen by `mode`; none for "inherit", so that the folder's applies.
    std::optional<RequestAuth> readAuth(const std::string& mode, const std::vector<BruBlock>& blocks,
                                        const fs::path& file, const std::string& place)
    {
        // No value means that nothing was chosen here, and the caller keeps its default. "none"
        // does return a value, so it takes the place of what would be inherited.
        if (mode.empty() || mode == "inherit") return std::nullopt;
        if (mode == "none") return RequestAuth{};
        const std::vector<BruEntry> values = dictionary(blocks, "auth:" + mode, file);
        if (mode == "bearer") return RequestAuth{.type = AuthType::Bearer, .token = valueOf(values, "token")};
        if (mode == "basic")
            return RequestAuth{.type = AuthType::Basic,
                               .username = valueOf(values, "username"),
                               .password = valueOf(values, "password")};
        // The key goes into the query only for the placement "queryparams", in any letter case; a
        // missing or different placement means a header.
        if (mode == "apikey")
            return RequestAuth{.type = AuthType::ApiKey,
                               .apiKeyName = valueOf(values, "key"),
                               .apiKeyValue = valueOf(values, "value"),
                               .apiKeyLocation = lowerCase(valueOf(values, "placement")) == "queryparams"
                                                     ? ApiKeyLocation::Query
                                                     : ApiKeyLocation::Header};
        // Returning a value rather than none matters: with none, a request whose own kind cannot
        // be read would inherit its folder's credentials and send those instead.
        m_out.notCarried.push_back(place + ": " + authName(mode == "awsv4" ? std::string("awsv4") : mode) +
                                   " authentication");
        return RequestAuth{};
    }

    // collection.bru and folder.bru: the headers, authentication, variables and docs their requests inherit.
    InheritedSettings readSettings(const std::vector<BruBlock>& blocks, const fs::path& file, const std::string& place,
                                   bool collection)
    {
        InheritedSettings settings;
        if (collection) settings.auth = RequestAuth{}; // a collection has nothing to inherit from
        OrderedStringMap::Builder headers;
        for (const BruEntry& header : dictionary(blocks, "headers", file))
            if (header.enabled) headers.set(header.key, header.value);
        settings.headers = std::move(headers).build();
        const std::string mode = valueOf(dictionary(blocks, "auth", file), "mode");
        // Without an authentication of its own the file leaves settings.auth as it was set up
        // above, so a folder keeps its default and a collection the value just given to it.
        if (const auto auth = readAuth(mode, blocks, file, place)) settings.auth = *auth;
        Json values = Json::object();
        for (const BruEntry& variable : dictionary(blocks, "vars:pre-request", file))
            if (variable.enabled) values[variable.key] = variable.value;
        if (!values.empty()) settings.variables = JsonValue(std::move(values));
        if (const BruBlock* docs = block(blocks, "docs")) settings.description = trimmed(joinedText(*docs));
        readChecks(blocks, file, place, settings.captures, settings.assertions);
        noteScripts(blocks, place);
        noteDescriptions(blocks, file, place);
        return settings;
    }

    // What one directory entry becomes before anything is added to the collection. Entries are
    // gathered first because their final order is known only once the whole folder has been seen.
    struct Entry
    {
        double seq;
        std::string name;
        fs::path path;
        bool folder;
        std::vector<BruBlock> blocks; // a request's, or its folder.bru's: each file is read once
    };

    void readFolder(const fs::path& folder, const Place& at, int depth)
    {
        const std::string& path = at.path;
        // The collection's own level is depth 0 and each folder adds one. The test comes before
        // the directory is opened, which bounds the recursion.
        if (depth > kMaxFolderDepth) failAsTooDeep(m_root.filename().string(), shown(folder));
        std::vector<Entry> entries;
        // Directory iteration has no fixed order, so this loop only gathers and the sort below
        // decides. Files read here keep their parsed blocks for the second loop.
        for (const fs::directory_entry& each : fs::directory_iterator(folder)) {
            const std::string name = each.path().filename().string();
            if (!utf8::isValid(name)) throw FormatError(path + ": a file or folder whose name is not UTF-8");
            if (name.starts_with('.') || m_ignored.contains(name) || name == "node_modules") continue;
            // A link could lead anywhere, even back up the tree: a collection is what its folder holds.
            if (each.is_symlink()) {
                m_out.notCarried.push_back(path + " / " + name + ": a link, not followed");
                continue;
            }
            if (each.is_directory() && name.ends_with(".bru")) {
                m_out.notCarried.push_back(path + " / " + name + ": a folder named as a request file, skipped");
                continue;
            }
            if (!each.is_directory() && !each.is_regular_file()) {
                m_out.notCarried.push_back(path + " / " + name +
                                           ": neither a file nor a folder (a pipe or a device), skipped");
                continue;
            }
            if (each.is_directory()) {
                // Only the top-level folder of this name holds environments, which
                // readEnvironments has already read; deeper down it is an ordinary folder.
                if (depth == 0 && name == "environments") continue;
                // 1e18 stands for "no sequence number" and sorts behind the ordinary ones. The
                // name from folder.bru replaces the directory's for display, while the path keeps
                // pointing at the disk.
                Entry entry{1e18, name, each.path(), true, {}};
                if (isPlainFile(each.path() / "folder.bru")) {
                    entry.blocks = blocksOf(each.path() / "folder.bru");
                    const std::vector<BruEntry> meta = dictionary(entry.blocks, "meta", each.path() / "folder.bru");
                    if (const std::string own = valueOf(meta, "name"); !own.empty()) entry.name = own;
                    entry.seq = number(valueOf(meta, "seq"), entry.seq);
                }
                entries.push_back(std::move(entry));
            } else if (each.is_regular_file() && name.ends_with(".bru") && name != "folder.bru" &&
                       name != "collection.bru") {
                std::vector<BruBlock> blocks = blocksOf(each.path());
                const std::vector<BruEntry> meta = dictionary(blocks, "meta", each.path());
                std::string shownName = valueOf(meta, "name");
                if (shownName.empty()) shownName = each.path().stem().string();
                entries.push_back(
                    Entry{number(valueOf(meta, "seq"), 1e18), shownName, each.path(), false, std::move(blocks)});
            }
        }
        // Folders and requests share one sequence: "Login" with 1 comes before the folder "Orders"
        // with 2, and entries without a number follow by name.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.seq != b.seq ? a.seq < b.seq : a.name < b.name; });
        // The reference stays good through the recursion because nothing is added to
        // m_out.collections after read() has put in the one.
        ImportedCollection& collection = m_out.collections[0];
        for (const Entry& entry : entries) {
            const std::string place = path + " / " + entry.name;
            if (entry.folder) {
                RequestFolder inner{.id = m_newId(), .name = entry.name, .parentId = at.folderId};
                if (!entry.blocks.empty())
                    inner.settings = readSettings(entry.blocks, entry.path / "folder.bru", place, false);
                // Copied out before the folder is moved away, as the recursion needs it as the
                // parent's id. Because a folder is stored before its contents are read, parents
                // come before their children in the list.
                const std::string id = inner.id;
                collection.folders.push_back(std::move(inner));
                readFolder(entry.path, Place{id, place}, depth + 1);
                continue;
            }
            if (auto request = readRequest(entry.blocks, entry.path, entry.name, place)) {
                request->folderId = at.folderId;
                m_out.collections[0].requests.push_back(std::move(*request));
            }
        }
    }

    static double number(const std::string& text, double fallback)
    {
        try {
            std::size_t used = 0;
            const double value = std::stod(text, &used);
            // The whole text has to be a number: "3" gives 3, while "3a" stops after one character
            // and gives the fallback. Empty or out-of-range text makes std::stod throw, which ends
            // in the fallback too.
            return used == text.size() ? value : fallback;
        } catch (const std::exception&) {
            return fallback;
        }
    }

    std::optional<VelmoraRequest> readRequest(const std::vector<BruBlock>& blocks, const fs::path& file,
                                              const std::string& name, const std::string& place)
    {
        // A missing type counts as "http". GraphQL is noted but read on, since readBody can write
        // it as JSON; any other kind is left out before an id is made for it.
        const std::string type = valueOf(dictionary(blocks, "meta", file), "type");
        if (type == "graphql")
            m_out.notCarried.push_back(place + ": a GraphQL request, sent as its JSON form");
        else if (!type.empty() && type != "http") {
            m_out.notCarried.push_back(place + ": a request of the kind \"" + type + "\"");
            return std::nullopt;
        }
        // The common methods have a block of their own; any other is "http { method: FETCH }".
        static constexpr const char* kVerbs[] = {"get",     "post", "put",     "delete", "patch",
                                                 "options", "head", "connect", "trace",  "http"};
        const BruBlock* verb = nullptr;
        // Stops at the first verb in the list's order that the file has a block for; `verb` is
        // null after the loop if there was none. That block also holds the URL and the names of
        // the body and authentication modes.
        for (const char* each : kVerbs)
            if ((verb = block(blocks, each))) break;
        if (!verb) {
            const BruBlock* meta = block(blocks, "meta");
            throw FormatError(shown(file) + ": line " + std::to_string(meta ? meta->line : 1) +
                              ": the request has no method block such as \"get {\" or \"http {\"");
        }
        const std::vector<BruEntry> line = bruDictionary(*verb, shown(file));
        VelmoraRequest request{.id = m_newId(), .name = name};
        // A verb block's name is the method, so "get" becomes "GET". Only an "http" block can
        // leave it empty, when it has no enabled "method" entry.
        const std::string method = verb->name == "http" ? valueOf(line, "method") : upper(verb->name);
        if (method.empty())
            throw FormatError(shown(file) + ": line " + std::to_string(verb->line) + ": \"http\" names no method");
        request.method = methodNamed(method, place, m_out.notCarried);
        const std::string url = valueOf(line, "url");
        // The query is cut off because the "params:query" table normally supplies it; the full URL
        // is set again below when the table cannot be used. This has to run before
        // pathVariablesFor, which reads request.url.
        query::setUrlText(request, url.substr(0, url.find('?')));
        // Bruno fills ":id" in the path from its path parameters when it sends: they are the Path table.
        OrderedStringMap path;
        for (const BruEntry& parameter : dictionary(blocks, "params:path", file))
            path.set(parameter.key, parameter.value);
        request.pathVariables = pathVariablesFor(request.url, path);
        OrderedStringMap::Builder on;
        OrderedStringMap::Builder off;
        std::set<std::string> seen;
        bool repeated = false;
        const std::vector<BruEntry> parameters = dictionary(blocks, "params:query", file);
        for (const BruEntry& parameter : parameters) {
            // insert() reports false for a name seen before. With "id" = 1 and "id" = 2 both
            // enabled, the second one sets `repeated`, and the table, which is keyed by name,
            // gives way to the URL's text. Entries that are switched off do not count.
            if (parameter.enabled) repeated = repeated || !seen.insert(parameter.key).second;
            (parameter.enabled ? on : off).set(parameter.key, parameter.value);
        }
        if (repeated || !block(blocks, "params:query")) {
            query::setUrlText(request, url); // the URL as written says it all
        } else {
            request.query = std::move(on).build();
        }
        request.disabledQuery = std::move(off).build();
        OrderedStringMap::Builder headers;
        OrderedStringMap::Builder offHeaders;
        for (const BruEntry& header : dictionary(blocks, "headers", file))
            (header.enabled ? headers : offHeaders).set(header.key, header.value);
        request.headers = std::move(headers).build();
        request.disabledHeaders = std::move(offHeaders).build();
        // Must follow the headers, because readBody looks through them before it adds a
        // Content-Type of its own.
        readBody(valueOf(line, "body"), blocks, file, request, place);
        // Without one of its own, the request inherits its folder's authentication: nothing is copied into it.
        request.auth =
            readAuth(valueOf(line, "auth"), blocks, file, place).value_or(RequestAuth{.type = AuthType::Inherit});
        // A request holds no values of its own before it is sent: those are said and left out.
        for (const BruEntry& variable : dictionary(blocks, "vars:pre-request", file))
            m_out.notCarried.push_back(place + ": the request variable " + variable.key);
        readChecks(blocks, file, place, request.captures, request.assertions);
        noteScripts(blocks, place);
        if (const BruBlock* settings = block(blocks, "settings"); settings && !trimmed(joinedText(*settings)).empty())
            m_out.notCarried.push_back(place + ": its settings");
        noteWhatRequestsLack(blocks, file, place);
        return request;
    }

    void readBody(const std::string& mode, const std::vector<BruBlock>& blocks, const fs::path& file,
                  VelmoraRequest& request, const std::string& place)
    {
        if (mode.empty() || mode == "none") return;
        if (mode == "json" || mode == "text" || mode == "xml" || mode == "sparql") {
            // The mode is also the end of the block's name, as in "body:json". A mode without its
            // block gives an empty body rather than none.
            const BruBlock* body = block(blocks, "body:" + mode);
            request.body = RequestBodyData{.type = mode == "json" ? RequestBodyType::Json : RequestBodyType::RawText,
                                           .text = body ? joinedText(*body) : std::string()};
            if (mode == "xml" || mode == "sparql") {
                const std::string type = mode == "xml" ? "application/xml" : "application/sparql-query";
                bool has = false;
                // Header names are compared without regard to case, so a "content-type" in the
                // file keeps its value and is not joined by a second one.
                for (const auto& [key, value] : request.headers) has = has || lowerCase(key) == "content-type";
                if (!has) request.headers.set("Content-Type", type);
            }
        } else if (mode == "formUrlEncoded" || mode == "multipartForm") {
            const bool multipart = mode == "multipartForm";
            OrderedStringMap::Builder on;
            OrderedStringMap::Builder off;
            for (const BruEntry& field :
                 dictionary(blocks, multipart ? "body:multipart-form" : "body:form-urlencoded", file)) {
                std::string value = field.value;
                // The path stays as the file has it, relative to the collection's folder, because
                // it is now no more than the field's text.
                if (const auto path = fileReference(value)) {
                    m_out.notCarried.push_back(place + ": the file field " + field.key + " (" + *path +
                                               "), kept as a text field holding its path");
                    value = *path;
                }
                (field.enabled ? on : off).set(field.key, value);
            }
            request.body = RequestBodyData{.type = multipart ? RequestBodyType::FormData : RequestBodyType::UrlEncoded,
                                           .formData = std::move(on).build(),
                                           .disabledFormData = std::move(off).build()};
        } else if (mode == "file") {
            std::optional<std::string> path;
            // Takes the first enabled entry that holds a file reference; a value of another form
            // leaves `path` unset, so the next entry is tried.
            for (const BruEntry& entry : dictionary(blocks, "body:file", file))
                if (entry.enabled && !path) path = fileReference(entry.value);
            // Bruno reads a relative path from the collection's folder; the project would read it from its own.
            if (path && !path->empty() && fs::path(*path).is_relative())
                path = (m_root / *path).lexically_normal().string();
            request.body = RequestBodyData{.type = RequestBodyType::File, .filePath = path};
        } else if (mode == "graphql") {
            Json payload = Json::object();
            const BruBlock* query = block(blocks, "body:graphql");
            payload["query"] = query ? joinedText(*query) : std::string();
            // The variables go in only if they parse as JSON, because the body is built as one
            // JSON object; otherwise it carries the query alone.
            if (const BruBlock* variables = block(blocks, "body:graphql:vars"))
                if (auto parsed = tryDecodeJson(joinedText(*variables))) payload["variables"] = *parsed;
            request.body = RequestBodyData{.type = RequestBodyType::Json, .text = prettyJson(payload)};
        } else {
            m_out.notCarried.push_back(place + ": a body of the kind \"" + mode + "\"");
        }
    }

    void readEnvironments(const std::string& name)
    {
        const fs::path folder = m_root / "environments";
        // A collection without environments is normal and simply adds none. A linked folder is not
        // followed, in keeping with readFolder.
        if (!fs::is_directory(folder) || fs::is_symlink(folder)) return;
        std::vector<fs::path> files;
        for (const fs::directory_entry& each : fs::directory_iterator(folder))
            if (each.is_regular_file() && !each.is_symlink() && each.path().extension() == ".bru")
                files.push_back(each.path());
        // Sorted by path so that the environments come in the same order on each import, whatever
        // order the directory gives.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::vector<BruBlock> blocks = blocksOf(file);
            ImportedEnvironment environment{.name = file.stem().string()};
            noteDescriptions(blocks, file, name + " / " + environment.name);
            Json values = Json::object();
            for (const BruEntry& variable : dictionary(blocks, "vars", file)) {
                if (!variable.enabled) {
                    m_out.notCarried.push_back(name + " / " + environment.name + ": the variable " + variable.key +
                                               ", switched off");
                    continue;
                }
                values[variable.key] = variable.value;
            }
            // Bruno keeps secrets' values out of the file: the names come along, the user fills them in.
            if (const BruBlock* secrets = block(blocks, "vars:secret"))
                for (const BruEntry& secret : bruList(*secrets, shown(file))) {
                    if (secret.description && !secret.description->empty())
                        m_out.notCarried.push_back(name + " / " + environment.name + ": the description of " +
                                                   secret.key);
                    // A value already read from "vars" is kept, and a secret without one gets an
                    // empty text, so each name in secretNames also has an entry among the
                    // variables.
                    if (!values.contains(secret.key)) values[secret.key] = "";
                    environment.secretNames.push_back(secret.key);
                }
            environment.variables = JsonValue(std::move(values));
            m_out.environments.push_back(std::move(environment));
        }
    }

    fs::path m_root;
    const NewId& m_newId;
    CollectionImport m_out;
    // The names from bruno.json's "ignore" list, compared with a file's or folder's own name at
    // each level of the tree.
    std::set<std::string> m_ignored;
    std::size_t m_files = 0;
};

} // namespace
} // namespace velmora::importing

namespace velmora {

CollectionImport readBrunoFolder(const std::string& folder, const std::function<std::string()>& newId)
{
    namespace fs = std::filesystem;
    const fs::path root(folder);
    // isPlainFile also turns away a bruno.json that is a link, so the manifest is held to the same
    // rule as the rest of the collection.
    if (!importing::isPlainFile(root / "bruno.json"))
        throw FormatError(root.filename().string() + ": not a Bruno collection (it has no bruno.json)");
    // Directory walks throw filesystem_error, for instance for a folder that may not be opened; it
    // is turned into the StorageError that callers of the import expect. A FormatError passes
    // through unchanged.
    try {
        return importing::BrunoReader(root, newId).read();
    } catch (const fs::filesystem_error& error) {
        throw StorageError(root.filename().string() + ": " + error.code().message());
    }
}

} // namespace velmora
