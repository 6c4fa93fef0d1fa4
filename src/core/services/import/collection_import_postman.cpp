// Postman collections (v2.0 and v2.1) and environments: folders, inherited authentication, variables, and a note
// of everything that does not carry.
#include "core/services/import/collection_import.h"

#include "core/errors.h"
#include "core/models/request_query.h"
#include "core/services/http/http_encoding.h"
#include "core/services/import/import_readers.h"
#include "core/utilities/path_variables.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace velmora {

using namespace importing;

namespace {

// Reads one document through one of three entry points: a collection from the compact tree, an
// environment or globals from JSON. Each fills m_out and moves it out at the end, so an instance
// is good for a single call.
class PostmanReader
{
public:
    PostmanReader(std::string shownName, const NewId& newId)
        : m_file(std::move(shownName))
        , m_newId(newId)
    {
    }

    // Read from the compact tree a folder at a time: only one request's JSON form exists at once, so a collection
    // of hundreds of megabytes is never copied whole into a tree of ten times its size.
    CollectionImport readCollection(DocumentNode root)
    {
        // Everything at the top level except the items, which are walked in the compact tree
        // further down. It must stay alive through the method, as `info` and `own` refer into it.
        const Json document = withoutMember(root, "item");
        const Json& info = object(document, "info", "the collection");
        // A name given as a number is taken as text, so 42 becomes "42"; a missing or empty one
        // becomes "Imported".
        const std::string name = nonEmpty(text(info, "name", "\"info\""), "Imported");
        // One collection, its folders kept as a tree with their settings at their own level: nothing is copied
        // into the requests.
        m_out.collections.push_back(ImportedCollection{.name = name});
        // The reference stays valid because no further collection is added during the read;
        // folders and requests go into lists inside this one.
        InheritedSettings& settings = m_out.collections.back().settings;
        if (const Json* own = find(document, "auth")) settings.auth = readAuth(*own, name);
        // Nothing stands above a collection, so there is nothing to inherit from: Inherit is
        // turned into no authentication.
        if (settings.auth.type == AuthType::Inherit) settings.auth = RequestAuth{};
        settings.description = description(info);
        noteScripts(document, name);
        settings.variables = readVariables(document, name);
        // The items are looked up in the tree because `document` was built without them. An empty
        // list is fine, a missing one stops the import.
        const DocumentNode items = root.find("item");
        if (!items.isArray()) fail("the collection", "\"item\" is not a list");
        // The collection's name starts the path used in notes and errors, and the absent folder id
        // marks the top level.
        readItems(items, name, std::nullopt);
        return std::move(m_out);
    }

    CollectionImport readEnvironment(const Json& document)
    {
        // One without a name is named after its file, as a HAR's collection is.
        const std::string fileStem = m_file.substr(0, m_file.find('.'));
        // The fallbacks go from the document's name to the file's name up to its first dot, then
        // to "Imported": "staging.json" gives "staging", and ".json", where nothing stands before
        // the dot, gives "Imported".
        ImportedEnvironment environment{
            .name = nonEmpty(text(document, "name", "the environment"), nonEmpty(fileStem, "Imported").c_str())};
        // This comes after the name is settled, because notes about switched-off variables begin
        // with it. The names of secrets are written straight into the environment.
        environment.variables =
            JsonValue(readValues(document, "the environment", environment.name, &environment.secretNames));
        m_out.environments.push_back(std::move(environment));
        return std::move(m_out);
    }

    // Passing no list for the names makes readValues skip the marking of secrets; their values are
    // read like the others.
    CollectionImport readGlobals(const Json& document)
    {
        // A secret among them is the user's already: the file they keep globals in is their own.
        m_out.globals = JsonValue(readValues(document, "the globals", "Globals", nullptr));
        return std::move(m_out);
    }

private:
    // The "values" list, each switched-off one said by `owner` and left out.
    Json readValues(const Json& document, const char* label, const std::string& owner,
                    std::vector<std::string>* secretNames)
    {
        Json variables = Json::object();
        const Json* values = find(document, "values");
        // The list is required here, unlike the "variable" list of a collection, which may be
        // missing.
        if (!values || !values->is_array()) fail(label, "\"values\" is not a list");
        for (std::size_t i = 0; i < values->size(); ++i) {
            const std::string where = "value " + std::to_string(i + 1);
            const Json& entry = (*values)[i];
            if (!entry.is_object()) fail(where, "is not an object");
            const std::string key = text(entry, "key", where);
            if (key.empty()) continue;
            // Only a plain false switches a value off; a missing flag, or one of another type,
            // leaves it on.
            if (const Json* enabled = find(entry, "enabled");
                enabled && enabled->is_boolean() && !enabled->get<bool>()) {
                m_out.notCarried.push_back(owner + ": the variable " + key + ", switched off");
                continue;
            }
            // A key that comes twice keeps its later value: a=1 followed by a=2 leaves a=2.
            variables[key] = scalarValue(entry);
            // A secret's value is stored like any other and its name is listed besides. Entries
            // skipped above do not get this far, so a switched-off secret is not listed.
            if (secretNames && text(entry, "type", where) == "secret") secretNames->push_back(key);
        }
        return variables;
    }

    // Puts the file and the place before the fault, so that the message alone shows where to look.
    // It does not return, which lets callers use a value right after testing it.
    [[noreturn]] void fail(const std::string& where, const std::string& what) const
    {
        throw FormatError(m_file + ": " + where + ": " + what);
    }

    // Null counts as absent, and so does a member asked of something that is not an object, so
    // lookups can be chained without a test between them. The pointer refers into `object` and is
    // good as long as that lives.
    static const Json* find(const Json& object, const char* key)
    {
        if (!object.is_object()) return nullptr;
        const auto found = object.find(key);
        return found == object.end() || found->is_null() ? nullptr : &*found;
    }

    // For members the import cannot do without: where find() gives null, this throws.
    const Json& object(const Json& parent, const char* key, const std::string& where) const
    {
        const Json* value = find(parent, key);
        if (!value || !value->is_object()) fail(where, std::string("\"") + key + "\" is not an object");
        return *value;
    }

    // A text field: a string, a number or a boolean as written; nothing when absent.
    std::string text(const Json& parent, const char* key, const std::string& where) const
    {
        // The number 8080 gives "8080" and true gives "true", but a list or an object throws. This
        // makes it stricter than textOr, which reads another type as absent and is used where a
        // wrong type should not stop the import.
        const Json* value = find(parent, key);
        if (!value) return {};
        if (value->is_string()) return value->get<std::string>();
        if (value->is_number() || value->is_boolean()) return value->dump();
        fail(where, std::string("\"") + key + "\" is not a text");
    }

    static std::string nonEmpty(std::string text, const char* fallback)
    {
        return text.empty() ? std::string(fallback) : text;
    }

    // A variable's value: strings stay strings, other scalars stay what they are.
    static Json scalarValue(const Json& entry)
    {
        // A missing or null value becomes an empty text, so the variable still exists. The number
        // 3 stays a number, while the list [1,2] becomes the text "[1,2]".
        const Json* value = find(entry, "value");
        if (!value) return "";
        return value->is_structured() ? Json(value->dump()) : *value;
    }

    void noteScripts(const Json& holder, const std::string& where)
    {
        // Scripts are not carried, so all this does is leave a note for each event that really
        // holds one.
        const Json* events = find(holder, "event");
        if (!events || !events->is_array()) return;
        for (const Json& event : *events) {
            const Json* script = find(event, "script");
            const Json* exec = script ? find(*script, "exec") : nullptr;
            // A script counts as empty when it has no "exec" or when each line of its list is
            // blank; an empty list passes that test too. An "exec" that is a single text counts as
            // a script.
            const bool empty =
                !exec || (exec->is_array() && std::all_of(exec->begin(), exec->end(), [](const Json& line) {
                              return !line.is_string() ||
                                     line.get<std::string>().find_first_not_of(" \t") == std::string::npos;
                          }));
            if (empty) continue;
            // An event is told as a test script when it listens to "test" and as a pre-request
            // script otherwise.
            const std::string listen = event.is_object() ? textOr(event, "listen") : std::string();
            m_out.notCarried.push_back(
                where + ": a " + (listen == "test" ? std::string("test script") : std::string("pre-request script")));
        }
    }

    // A text, or Postman's {"content": …} form of one.
    static std::string description(const Json& holder)
    {
        // A description in another form reads as empty; it is not worth failing an import for.
        const Json* described = find(holder, "description");
        if (!described) return {};
        if (described->is_string()) return described->get<std::string>();
        if (const Json* content = described->is_object() ? find(*described, "content") : nullptr;
            content && content->is_string())
            return content->get<std::string>();
        return {};
    }

    // Serves the collection and its folders alike; `name` is the place that the notes begin with.
    JsonValue readVariables(const Json& document, const std::string& name)
    {
        const Json* variables = find(document, "variable");
        if (!variables || !variables->is_array() || variables->empty()) return JsonValue::emptyObject();
        Json values = Json::object();
        for (const Json& entry : *variables) {
            // An entry that is not an object gets an empty key and is skipped by the next line, so
            // the lookups after it work on objects.
            const std::string key = entry.is_object() ? text(entry, "key", "a collection variable") : std::string();
            if (key.empty()) continue;
            // Here the flag is "disabled" and true switches off, the reverse of the "enabled" flag
            // in readValues. Only a real boolean counts.
            if (const Json* disabled = find(entry, "disabled");
                disabled && disabled->is_boolean() && disabled->get<bool>()) {
                m_out.notCarried.push_back(name + ": the variable " + key + ", switched off");
                continue;
            }
            // As in readValues, the later of two equal keys wins.
            values[key] = scalarValue(entry);
        }
        return JsonValue(std::move(values));
    }

    /// The object's JSON form without one member: a folder without the items below it.
    static Json withoutMember(DocumentNode object, std::string_view name)
    {
        // Something that is not an object is converted whole, and the lookups the caller makes on
        // the result report it.
        if (!object.isObject()) return object.toJson();
        Json shell = Json::object();
        // Members are converted one at a time and the named one is passed over before its
        // conversion, so the items below a folder are not turned into JSON along with it.
        for (std::size_t i = 0; i < object.size(); ++i)
            if (object.key(i) != name) shell[std::string(object.key(i))] = object.at(i).toJson();
        return shell;
    }

    // Walks one level of the tree, calling itself for each folder. `folderId` is the folder these
    // items lie in, absent at the top, and `path` is its place in words.
    void readItems(DocumentNode items, const std::string& path, const std::optional<std::string>& folderId,
                   int depth = 0)
    {
        // Depth is the number of folders around these items: 0 directly in the collection, 1
        // inside a first folder. It is tested on entry, before an item is touched, which bounds
        // the recursion.
        if (depth > kMaxFolderDepth) failAsTooDeep(m_file, path);
        // Safe to hold across the recursion, since deeper calls add to this collection's lists and
        // not to the list of collections.
        ImportedCollection& collection = m_out.collections.back();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const DocumentNode node = items.at(i);
            if (!node.isObject()) fail(path + ", item " + std::to_string(i + 1), "is not an object");
            // Having "item" is what makes an entry a folder, even when the list is empty; all
            // others have to be requests.
            const DocumentNode children = node.find("item");
            // A folder is converted without its children, which the recursion reads from the tree
            // in their turn.
            const Json item = children.exists() ? withoutMember(node, "item") : node.toJson();
            // The position, counted from one, names the item in an error as long as its own name
            // is not known.
            const std::string name = nonEmpty(text(item, "name", path + ", item " + std::to_string(i + 1)), "Untitled");
            const std::string place = path + " / " + name;
            // Done before folders and requests part ways, because both can hold scripts.
            noteScripts(item, place);
            if (children.exists()) {
                if (!children.isArray()) fail(place, "\"item\" is not a list");
                RequestFolder folder{.id = m_newId(), .name = name, .parentId = folderId};
                // A folder that says nothing about authentication keeps the default of its
                // settings; one that says "noauth" gets an explicit none.
                if (const Json* folderAuth = find(item, "auth")) folder.settings.auth = readAuth(*folderAuth, place);
                folder.settings.description = description(item);
                folder.settings.variables = readVariables(item, place);
                // Copied before the folder is moved into the list, as the items below need it.
                // Adding the folder before the recursion also places it ahead of its subfolders.
                const std::string id = folder.id;
                collection.folders.push_back(std::move(folder));
                readItems(children, place, id, depth + 1);
                continue;
            }
            // readRequest knows nothing of folders, so the link is set here.
            VelmoraRequest request = readRequest(item, name, place);
            request.folderId = folderId;
            collection.requests.push_back(std::move(request));
        }
    }

    VelmoraRequest readRequest(const Json& item, const std::string& name, const std::string& place)
    {
        // Without a word of its own, a request takes its folder's or its collection's authentication.
        VelmoraRequest request{.id = m_newId(), .name = name, .auth = {.type = AuthType::Inherit}};
        // An entry without "item" must have "request"; with neither there is nothing to import,
        // and the file is refused.
        const Json* described = find(item, "request");
        if (!described) fail(place, "has neither \"request\" nor \"item\"");
        if (described->is_string()) { // v2.0 allows a bare URL
            query::setUrlText(request, described->get<std::string>());
            return request;
        }
        if (!described->is_object()) fail(place, "\"request\" is not an object");
        const Json& from = *described;
        // A missing or empty method means GET; the upper case makes "post" and "POST" the same for
        // the lookup.
        const std::string method = upper(nonEmpty(text(from, "method", place), "GET"));
        request.method = methodNamed(method, place, m_out.notCarried);
        readUrl(from, request, place);
        readHeaders(from, request, place);
        // The headers have to be read first: readBody looks in request.headers for a content type
        // to decide whether a raw body is JSON.
        readBody(from, request, place);
        // The request began as Inherit, so a missing "auth" leaves it with its folder's. An
        // explicit "noauth" replaces that with none and so stops the inheriting.
        if (const Json* auth = find(from, "auth")) request.auth = readAuth(*auth, place);
        // The note gives the count, as in "2 saved example responses"; an empty list leaves no
        // note.
        if (const Json* responses = find(item, "response"); responses && responses->is_array() && !responses->empty())
            m_out.notCarried.push_back(place + ": " + std::to_string(responses->size()) + " saved example response" +
                                       (responses->size() == 1 ? "" : "s"));
        if (const Json* behaviour = find(item, "protocolProfileBehavior");
            behaviour && behaviour->is_object() && !behaviour->empty())
            m_out.notCarried.push_back(place + ": its settings");
        return request;
    }

    void readUrl(const Json& from, VelmoraRequest& request, const std::string& place)
    {
        const Json* url = find(from, "url");
        // A request without a URL is accepted and keeps an empty one.
        if (!url) return;
        if (url->is_string()) return query::setUrlText(request, url->get<std::string>());
        if (!url->is_object()) fail(place, "\"url\" is neither a text nor an object");
        std::string raw = text(*url, "raw", place);
        // The parts are put together only when the URL is not also given as one text.
        if (raw.empty()) raw = builtUrl(*url, place);
        const Json* entries = find(*url, "query");
        std::set<std::string> seen;
        bool repeated = false;
        if (entries && entries->is_array())
            for (const Json& entry : *entries)
                if (entry.is_object() && !flag(entry, "disabled"))
                    repeated = repeated || !seen.insert(text(entry, "key", place)).second;
        OrderedStringMap::Builder on;
        OrderedStringMap::Builder off;
        if (entries && entries->is_array())
            for (const Json& entry : *entries) {
                if (!entry.is_object()) continue;
                const std::string key = text(entry, "key", place);
                const std::string value = text(entry, "value", place);
                // A wholly empty row is dropped, but one with a value and no key is kept.
                if (key.empty() && value.empty()) continue;
                // Postman keeps them as the URL writes them, escapes included: the query holds them read back, and
                // sending writes them again, so "a%26b" goes out as it came, never as "a%2526b".
                (flag(entry, "disabled") ? off : on)
                    .set(query::decode(key).value_or(key), query::decode(value).value_or(value));
            }
        // The switched-off entries are kept in both cases below.
        request.disabledQuery = std::move(off).build();
        if (!entries || !entries->is_array() || repeated) {
            // The URL as written says it all; a name given twice stays written there.
            query::setUrlText(request, raw);
        } else {
            // The list is now the source of the query, so the URL is cut at its "?": "/a?x=1" with
            // the entry x=1 gives the URL "/a" and the query x=1. Without the cut, x would be
            // there twice.
            request.url = raw.substr(0, raw.find('?'));
            request.query = std::move(on).build();
        }
        // The values of the ":name" segments; a segment without one gets an empty row, which Send asks to fill.
        OrderedStringMap path;
        if (const Json* variables = find(*url, "variable"); variables && variables->is_array())
            for (const Json& entry : *variables)
                if (entry.is_object()) {
                    // Path values are texts, so a number such as 5 is written out as "5", while a
                    // string is taken without the quotes that dump() would add.
                    const Json value = scalarValue(entry);
                    path.set(text(entry, "key", place), value.is_string() ? value.get<std::string>() : value.dump());
                }
        // This has to follow the setting of request.url, as the segments to fill are looked up in
        // it.
        request.pathVariables = pathVariablesFor(request.url, path);
    }

    // Puts the URL together from its parts, leaving out the separator of a part that is missing:
    // the host ["localhost"], the port "8080" and the path ["v1", "users"] give
    // "localhost:8080/v1/users".
    std::string builtUrl(const Json& url, const std::string& place) const
    {
        // Host and path may each be a ready text, taken as it is, or a list of pieces to join,
        // with "." and "/" respectively.
        const auto joined = [&](const char* key, char separator) {
            const Json* parts = find(url, key);
            if (!parts) return std::string();
            if (parts->is_string()) return parts->get<std::string>();
            std::string out;
            if (parts->is_array())
                for (const Json& part : *parts) {
                    // The separator depends on what has been written so far, so empty pieces at
                    // the start add none: ["", "a"] gives "a".
                    if (!out.empty()) out += separator;
                    // A piece given as an object contributes its "value"; a number is written out.
                    out += part.is_string()   ? part.get<std::string>()
                           : part.is_object() ? textOr(part, "value")
                                              : part.dump();
                }
            return out;
        };
        std::string out = text(url, "protocol", place);
        if (!out.empty()) out += "://";
        out += joined("host", '.');
        if (const std::string port = text(url, "port", place); !port.empty()) out += ":" + port;
        if (const std::string path = joined("path", '/'); !path.empty()) out += "/" + path;
        return out;
    }

    void readHeaders(const Json& from, VelmoraRequest& request, const std::string& place)
    {
        const Json* headers = find(from, "header");
        if (!headers) return;
        OrderedStringMap::Builder on;
        OrderedStringMap::Builder off;
        if (headers->is_string()) { // v2.0's "Name: value" lines
            const std::string lines = headers->get<std::string>();
            // Goes through the text line by line. The last line may lack its line break: its end
            // is then the end of the text, and the step past it ends the loop.
            for (std::size_t start = 0; start < lines.size();) {
                std::size_t end = lines.find('\n', start);
                if (end == std::string::npos) end = lines.size();
                const std::string line = lines.substr(start, end - start);
                // The cut is at the first colon, so "Host: a:80" gives "Host" and "a:80". A line
                // without a colon is skipped.
                if (const auto colon = line.find(':'); colon != std::string::npos)
                    on.set(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
                start = end + 1;
            }
        } else if (headers->is_array()) {
            // In the list form, an entry that is not an object stops the import, while one without
            // a key is skipped.
            for (const Json& header : *headers) {
                if (!header.is_object()) fail(place, "a header is not an object");
                const std::string key = text(header, "key", place);
                if (key.empty()) continue;
                (flag(header, "disabled") ? off : on).set(key, text(header, "value", place));
            }
        } else {
            fail(place, "\"header\" is neither a list nor a text");
        }
        // Both forms meet here; the text form has no switched-off headers, so it leaves
        // disabledHeaders empty.
        request.headers = std::move(on).build();
        request.disabledHeaders = std::move(off).build();
    }

    void readBody(const Json& from, VelmoraRequest& request, const std::string& place)
    {
        const Json* body = find(from, "body");
        // A missing body, or one that is not an object, leaves the request without one.
        if (!body || !body->is_object()) return;
        // A switched-off body is not carried, since the request has no place for one as it has for
        // headers and fields; the note says so.
        if (flag(*body, "disabled")) return m_out.notCarried.push_back(place + ": a body switched off");
        const std::string mode = text(*body, "mode", place);
        if (mode == "raw") {
            const Json* options = find(*body, "options");
            const Json* rawOptions = options ? find(*options, "raw") : nullptr;
            const std::string language = rawOptions ? textOr(*rawOptions, "language") : std::string();
            const std::string raw = text(*body, "raw", place);
            // A type the request gives its body decides; a body under a type that is not JSON is text as written.
            const std::string* type = nullptr;
            // Header names are compared without regard to case, and the last match wins. These are
            // the headers that are sent; switched-off ones have no say. The pointer refers into
            // request.headers, which must not change before it is used.
            for (const auto& [name, value] : request.headers)
                if (lowerCase(name) == "content-type") type = &value;
            // The header comes first, then the editor's language, then a trial parse. {"a":1}
            // under a "text/plain" header stays raw text even if the language is "json"; with
            // neither header nor language it becomes JSON because it parses.
            const bool json = type ? http::isJsonMediaType(*type)
                                   : language == "json" || (language.empty() && tryDecodeJson(raw).has_value());
            request.body =
                RequestBodyData{.type = json ? RequestBodyType::Json : RequestBodyType::RawText, .text = raw};
        } else if (mode == "urlencoded" || mode == "formdata") {
            RequestBodyData data{.type =
                                     mode == "urlencoded" ? RequestBodyType::UrlEncoded : RequestBodyType::FormData};
            OrderedStringMap::Builder on;
            OrderedStringMap::Builder off;
            // The mode is also the name of the member that holds the fields, so one branch serves
            // both kinds of form.
            if (const Json* fields = find(*body, mode.c_str()); fields && fields->is_array()) {
                for (const Json& field : *fields) {
                    if (!field.is_object()) continue;
                    const std::string key = text(field, "key", place);
                    if (textOr(field, "type") == "file") {
                        // The test for "src" has to come first: on a const object, operator[] with
                        // a missing key is undefined in nlohmann::json. Where "src" is not a text,
                        // the path stays empty.
                        const std::string source =
                            field.contains("src") && field["src"].is_string() ? field["src"].get<std::string>() : "";
                        m_out.notCarried.push_back(place + ": the file field " + key + " (" + source +
                                                   "), kept as a text field holding its path");
                        (flag(field, "disabled") ? off : on).set(key, source);
                        continue;
                    }
                    (flag(field, "disabled") ? off : on).set(key, text(field, "value", place));
                }
            }
            data.formData = std::move(on).build();
            data.disabledFormData = std::move(off).build();
            request.body = std::move(data);
        } else if (mode == "file") {
            const Json* file = find(*body, "file");
            // Without a source the path is left unset, not set to an empty text, so the body is a
            // file body whose file is still to be chosen.
            const std::string source = file && file->is_object() ? text(*file, "src", place) : std::string();
            request.body = RequestBodyData{.type = RequestBodyType::File,
                                           .filePath = source.empty() ? std::nullopt : std::optional(source)};
        } else if (mode == "graphql") {
            const Json* graphql = find(*body, "graphql");
            Json payload = Json::object();
            if (graphql && graphql->is_object()) {
                // The payload has the form GraphQL servers take over HTTP, with the query as a
                // text.
                payload["query"] = textOr(*graphql, "query");
                const std::string variables = textOr(*graphql, "variables");
                // The variables arrive as JSON written in a text and go in as the value it holds:
                // "{\"id\": 1}" becomes the object {"id": 1}. Text that does not parse leaves the
                // member out.
                if (auto parsed = tryDecodeJson(variables)) payload["variables"] = *parsed;
            }
            request.body = RequestBodyData{.type = RequestBodyType::Json, .text = prettyJson(payload)};
            m_out.notCarried.push_back(place + ": a GraphQL body, sent as its JSON form");
        } else if (!mode.empty()) {
            // A mode with no counterpart leaves the request without a body and says so; an empty
            // mode passes without a note.
            m_out.notCarried.push_back(place + ": a body of the kind \"" + mode + "\"");
        }
    }

    // Postman writes an authentication's values as a list of {key, value} (v2.1) or as an object (v2.0).
    std::string authValue(const Json& auth, const std::string& type, const char* key, const std::string& place) const
    {
        // The values lie under a member named like the type, so those of a bearer token are in
        // "bearer". In the list form the first entry with the key wins; what is not found comes
        // back as an empty text.
        const Json* values = find(auth, type.c_str());
        if (!values) return {};
        if (values->is_object()) return text(*values, key, place);
        if (values->is_array())
            for (const Json& entry : *values)
                if (entry.is_object() && textOr(entry, "key") == key) return text(entry, "value", place);
        return {};
    }

    RequestAuth readAuth(const Json& auth, const std::string& place)
    {
        // Used for the collection, its folders and its requests. The result depends on the holder
        // only through the notes; what Inherit means at each level is up to the caller.
        if (!auth.is_object()) fail(place, "\"auth\" is not an object");
        const std::string type = text(auth, "type", place);
        // No type, or "noauth", is an explicit none and differs from a missing "auth", which
        // callers test for before they come here.
        if (type == "noauth" || type.empty()) return RequestAuth{};
        if (type == "inherit") return RequestAuth{.type = AuthType::Inherit};
        if (type == "bearer")
            return RequestAuth{.type = AuthType::Bearer, .token = authValue(auth, type, "token", place)};
        if (type == "basic")
            return RequestAuth{.type = AuthType::Basic,
                               .username = authValue(auth, type, "username", place),
                               .password = authValue(auth, type, "password", place)};
        // The key goes into the query only when "in" says so; a missing or other value means a
        // header.
        if (type == "apikey")
            return RequestAuth{.type = AuthType::ApiKey,
                               .apiKeyName = authValue(auth, type, "key", place),
                               .apiKeyValue = authValue(auth, type, "value", place),
                               .apiKeyLocation = authValue(auth, type, "in", place) == "query"
                                                     ? ApiKeyLocation::Query
                                                     : ApiKeyLocation::Header};
        // A kind that cannot be carried becomes none, with a note, and not Inherit: otherwise the
        // request would go out with its folder's credentials in place of its own.
        m_out.notCarried.push_back(place + ": " + authName(type) + " authentication");
        return RequestAuth{};
    }

    std::string m_file;
    // Held by reference, so the function passed in must live as long as the reader.
    const NewId& m_newId;
    // Collects the result and the notes of whichever entry point is called, which then moves it
    // out.
    CollectionImport m_out;
};

} // namespace

namespace importing {

bool isPostmanCollection(const Json& document)
{
    // The member is looked up only after contains() has found it, as operator[] on a const object
    // requires.
    const Json* info = document.is_object() && document.contains("info") ? &document["info"] : nullptr;
    if (!info || !info->is_object()) return false;
    const std::string schema = textOr(*info, "schema");
    // An "info" object is needed in either case; beyond that the schema or an "item" member is
    // enough, so a collection without a schema is recognised too.
    return schema.find("getpostman.com/json/collection") != std::string::npos || document.contains("item");
}

// The same test on the compact tree, so that a document can be recognised without building its
// JSON. A change to one of the two belongs in the other as well.
bool isPostmanCollection(DocumentNode document)
{
    const DocumentNode info = document.find("info");
    if (!info.isObject()) return false;
    const DocumentNode schema = info.find("schema");
    return (schema.isString() && schema.text().find("getpostman.com/json/collection") != std::string_view::npos) ||
           document.find("item").exists();
}

bool isPostmanEnvironment(const Json& document)
{
    // A list of values alone would fit many JSON files, so a name or a known scope is asked for as
    // well.
    if (!document.is_object() || !document.contains("values") || !document["values"].is_array()) return false;
    // Some exports leave the name out; the scope still says what the file is. A globals file is one too.
    const std::string scope = textOr(document, "_postman_variable_scope");
    return document.contains("name") || scope == "environment" || scope == "globals";
}

// The size goes unused, as this reader keeps no expansion budget. Nor is the kind of document
// tested here: one without "info" or a list of items is refused by readCollection.
CollectionImport readPostmanTree(DocumentNode document, const std::string& shownName, const NewId& newId,
                                 std::uintmax_t)
{
    return PostmanReader(shownName, newId).readCollection(document);
}

} // namespace importing

CollectionImport readPostman(const Json& document, const std::string& shownName, const NewId& newId, std::uintmax_t)
{
    PostmanReader reader(shownName, newId);
    // The collection test comes first, so a document that fits both is read as a collection. The
    // temporary tree lives until the return expression is finished, which covers the whole read.
    if (isPostmanCollection(document)) return reader.readCollection(DocumentTree::fromJson(document).root());
    // Environments and globals pass the same test, and the scope tells them apart: "globals" goes
    // to readGlobals, anything else becomes a named environment.
    if (isPostmanEnvironment(document))
        return textOr(document, "_postman_variable_scope") == "globals" ? reader.readGlobals(document)
                                                                        : reader.readEnvironment(document);
    throw FormatError(shownName + ": not a Postman collection or environment");
}

JsonValue readPostmanGlobals(const Json& document, const std::string& shownName)
{
    // The reader keeps a reference to this function, so it has to be a named local that outlives
    // the call and not a temporary inside it.
    const NewId noIds = [] { return std::string(); }; // values make no records
    // No test of the document's kind is made: whatever has a list of "values" is accepted, and
    // anything else throws.
    return PostmanReader(shownName, noIds).readGlobals(document).globals;
}

} // namespace velmora
