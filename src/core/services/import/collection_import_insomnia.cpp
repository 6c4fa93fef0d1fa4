// Insomnia's export (format 4, JSON or YAML): one flat list of resources linked by their parents. A workspace
// becomes a collection and its request groups its folders, with their authentication and values at their level;
// base and sub-environments become environments.
#include "core/errors.h"
#include "core/models/request_query.h"
#include "core/services/import/import_readers.h"
#include "core/utilities/document_tree.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace velmora::importing {
namespace {

// Insomnia writes a variable as "{{ _.name }}" or "{{ name }}"; Velmora as "{{name}}". Anything else inside the
// braces (a filter, a call) stays as written.
std::string plainVariables(const std::string& text)
{
    // The scan copies the text before each pair of braces untouched, then the pair itself,
    // rewritten or as written, and moves `at` past it: "{{ _.host }}/v1" comes out as
    // "{{host}}/v1".
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t open = text.find("{{", at);
        if (open == std::string::npos) break;
        const std::size_t close = text.find("}}", open + 2);
        // An opening without a closing ends the scan. Its braces are still ahead of `at`, so the
        // append after the loop carries them over unchanged.
        if (close == std::string::npos) break;
        std::string name = text.substr(open + 2, close - open - 2);
        const auto first = name.find_first_not_of(' ');
        // A name made of nothing but spaces becomes empty here, which the test below counts as not
        // plain, so such a pair keeps its braces and spaces.
        name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') - first + 1);
        if (name.starts_with("_.")) name.erase(0, 2);
        // The parameter is an unsigned char because std::isalnum is undefined for negative values,
        // which the bytes of UTF-8 text can have as plain char. "_.token" passes as "token"; "name
        // | upper" fails on its space and bar and is kept with its prefix and spacing.
        const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '_' || c == '-' || c == '.';
        });
        out.append(text, at, open - at);
        out += plain ? "{{" + name + "}}" : text.substr(open, close + 2 - open);
        at = close + 2;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// One reader serves one export. read() first indexes the resources by id and by parent, then walks
// down from the workspaces, and last collects what that walk did not reach. Everything lands in
// m_out, which read() moves out at its end, so an instance must not be used twice.
class InsomniaReader
{
public:
    // The budget is built from m_file, not from `shownName`, which has been moved from by then.
    // This relies on m_file being declared before m_budget.
    InsomniaReader(std::string shownName, const NewId& newId, std::uintmax_t sourceBytes)
        : m_file(std::move(shownName))
        , m_newId(newId)
        , m_budget(m_file, sourceBytes)
    {
    }

    // The resources stay in the compact tree; each becomes JSON only while it is read, so an export of hundreds of
    // megabytes is never copied whole into a tree of ten times its size.
    CollectionImport read(DocumentNode document)
    {
        const DocumentNode resources = document.find("resources");
        if (!resources.isArray()) fail("the export", "\"resources\" is not a list");
        m_resources.reserve(resources.size());
        // Each turn either adds one resource or throws, so `i` is also the position in
        // m_resources. m_byId, m_children and m_read all hold such positions, and skipping an
        // entry here would shift them. Messages count from one.
        for (std::size_t i = 0; i < resources.size(); ++i) {
            const DocumentNode node = resources.at(i);
            const std::string where = "resource " + std::to_string(i + 1);
            if (!node.isObject()) fail(where, "is not an object");
            Resource resource{.node = node,
                              .id = textOf(node, "_id"),
                              .type = textOf(node, "_type"),
                              .parentId = textOf(node, "parentId")};
            if (resource.id.empty()) fail(where, "has no \"_id\"");
            // A resource without a numeric key keeps 0, so it sorts after the negative keys and
            // before the positive ones.
            if (const DocumentNode key = node.find("metaSortKey"); key.isNumber())
                resource.sortKey = std::strtod(std::string(key.text()).c_str(), nullptr);
            // Ids have to be unique because children find their parent by id: with two holders of
            // one id, both would claim the same children.
            if (!m_byId.emplace(resource.id, i).second) fail(where, "repeats the id " + resource.id);
            // The parent may come later in the list or not exist at all, so the link is kept by id
            // and resolved once everything has been read.
            m_children[resource.parentId].push_back(i);
            m_resources.push_back(std::move(resource));
        }
        // The sort is stable, so equal keys keep the export's order: positions 0, 1, 2 with the
        // keys 5, 1, 1 become 1, 2, 0. It has to run before the walk, which takes the children in
        // the order it finds them.
        for (auto& [parent, children] : m_children)
            std::stable_sort(children.begin(), children.end(), [this](std::size_t a, std::size_t b) {
                return m_resources[a].sortKey < m_resources[b].sortKey;
            });
        // Workspaces are the roots. A request or group whose parent is missing, or that hangs in a loop of groups,
        // still comes along, under the file's name.
        for (std::size_t i = 0; i < m_resources.size(); ++i)
            if (m_resources[i].type == "workspace") readWorkspace(i);
        // This pass takes the tops of detached trees: requests and groups whose parent id belongs
        // to no resource. A group brings along what is below it.
        for (std::size_t i = 0; i < m_resources.size(); ++i) {
            const std::string& type = m_resources[i].type;
            if (type != "request" && type != "request_group") continue;
            if (!m_byId.contains(m_resources[i].parentId)) readOrphan(i);
        }
        // What is left are requests whose parent exists but was not walked. They arrive without
        // folders: if groups A and B name each other as parent, a request in A goes straight into
        // the collection named after the file.
        for (std::size_t i = 0; i < m_resources.size(); ++i)
            if (m_resources[i].type == "request" && !m_read.contains(i)) readOrphan(i);
        // This has to come last, because a Place holds a collection's position in this list and
        // erasing earlier would shift it. A workspace with nothing but environments loses its
        // collection here but keeps its environments, which are a list of their own.
        std::erase_if(m_out.collections,
                      [](const ImportedCollection& collection) { return collection.requests.empty(); });
        // A member is not moved by a plain return, so without std::move the whole import would be
        // copied.
        return std::move(m_out);
    }

private:
    // The strings looked up again and again are copied out once; the rest of the resource is read
    // through its node when its turn comes.
    struct Resource
    {
        DocumentNode node;
        std::string id;
        std::string type;
        std::string parentId;
        double sortKey = 0;
    };

    // The message runs from the file to the place to the fault, as in: export.json: resource 3:
    // has no "_id". Since it does not return, callers need no branch after it.
    [[noreturn]] void fail(const std::string& where, const std::string& what) const
    {
        throw FormatError(m_file + ": " + where + ": " + what);
    }

    // A flag or a text of another type reads as absent, as textOr does.
    static std::string textOf(DocumentNode object, std::string_view key)
    {
        const DocumentNode value = object.find(key);
        return value.isString() ? std::string(value.text()) : std::string();
    }

    // The result is a reference, so a resource without children gets one shared empty list. The
    // lists stay put while the walk recurses over them, because m_children is not changed after
    // read() has sorted it.
    const std::vector<std::size_t>& children(std::size_t resource) const
    {
        static const std::vector<std::size_t> kNone;
        const auto found = m_children.find(m_resources[resource].id);
        return found == m_children.end() ? kNone : found->second;
    }

    // This form reads the name from the compact tree and so costs no conversion; the one below
    // serves places that already hold the resource as JSON. Both treat an empty name like a
    // missing one.
    std::string nameOf(std::size_t resource, const char* fallback) const
    {
        const std::string name = textOf(m_resources[resource].node, "name");
        return name.empty() ? fallback : name;
    }

    static std::string nameOf(const Json& resource, const char* fallback)
    {
        const std::string name = textOr(resource, "name");
        return name.empty() ? fallback : name;
    }

    // Where what is read goes: a collection, the folder in it, and the path that names the place in notes.
    struct Place
    {
        // A position rather than a pointer: adding a collection can move the others in memory,
        // while their positions stay the same.
        std::size_t collection = 0;
        std::optional<std::string> folderId;
        std::string path;
    };

    void readOrphan(std::size_t resource)
    {
        // Named after the file, as a HAR's requests are.
        const auto dot = m_file.find('.');
        // The name ends at the first dot, so "team.export.json" gives "team". A file name that
        // begins with a dot is kept whole, as cutting it would leave nothing.
        const std::string name = dot == std::string::npos || dot == 0 ? m_file : m_file.substr(0, dot);
        const Place place{collectionNamed(name), std::nullopt, name};
        if (m_resources[resource].type == "request")
            addRequest(place, resource);
        else
            readGroup(resource, place);
    }

    // The collection is added before its children are read, because their Place needs its
    // position. Each workspace gets a collection of its own, even when two have the same name.
    void readWorkspace(std::size_t workspace)
    {
        const std::string name = nameOf(workspace, "Imported");
        readEnvironments(workspace, name);
        m_out.collections.push_back(ImportedCollection{.name = name});
        readChildren(workspace, Place{m_out.collections.size() - 1, std::nullopt, name});
    }

    // Sorts the children by type: requests and groups are read, other kinds known here leave a
    // note, and the rest pass silently. Environments are among the silent ones, as
    // readEnvironments has dealt with those directly under the workspace.
    void readChildren(std::size_t parent, const Place& place, int depth = 0)
    {
        const std::string& path = place.path;
        for (const std::size_t child : children(parent)) {
            // This reference stays good through the recursion because m_resources no longer grows
            // once the walk begins.
            const std::string& type = m_resources[child].type;
            if (type == "request")
                addRequest(place, child);
            else if (type == "request_group")
                readGroup(child, place, depth + 1);
            else if (type == "grpc_request")
                m_out.notCarried.push_back(path + " / " + nameOf(child, "Untitled") + ": a gRPC request");
            else if (type == "websocket_request")
                m_out.notCarried.push_back(path + " / " + nameOf(child, "Untitled") + ": a WebSocket request");
            else if (type == "unit_test_suite")
                m_out.notCarried.push_back(path + ": the test suite " + nameOf(child, "Untitled"));
            else if (type == "api_spec" && !textOf(m_resources[child].node, "contents").empty())
                m_out.notCarried.push_back(path + ": its API design document");
            else if (const DocumentNode cookies = m_resources[child].node.find("cookies");
                     type == "cookie_jar" && cookies.isArray() && !cookies.empty())
                m_out.notCarried.push_back(path + ": " + std::to_string(cookies.size()) +
                                           (cookies.size() == 1 ? " cookie" : " cookies"));
        }
    }

    // A request group is a folder, with its authentication and its environment's values as its own settings.
    void readGroup(std::size_t resource, const Place& parent, int depth = 1)
    {
        // The insert tests and marks in one step, before the descent, so a group makes one folder
        // and a loop among groups could not recurse without end.
        if (!m_read.insert(resource).second) return;
        const std::string path = parent.path + " / " + nameOf(resource, "Untitled");
        // Checked before the group is converted or its children are visited, so nesting that is
        // too deep stops the import before it can use up the stack.
        if (depth > kMaxFolderDepth) failAsTooDeep(m_file, path);
        // The JSON holds the group's own members and nothing of its requests, since those are
        // separate resources in the flat list.
        const Json group = m_resources[resource].node.toJson();
        RequestFolder folder{.id = m_newId(), .name = nameOf(group, "Untitled"), .parentId = parent.folderId};
        // Without an authentication of its own the folder keeps the default of its settings.
        if (const auto own = readAuth(group, path)) folder.settings.auth = *own;
        // A missing, empty or non-object environment leaves the folder's variables as they were
        // made, instead of failing the import.
        if (const auto found = group.find("environment"); found != group.end() && found->is_object() && !found->empty())
            folder.settings.variables = JsonValue(flatValues(*found, path));
        folder.settings.description = textOr(group, "description");
        noteScripts(group, path);
        // The id is copied before the folder is moved away, as the children need it for their
        // parent link. The folder is added before the descent, so in the list a parent stands
        // ahead of its subfolders.
        const std::string id = folder.id;
        m_out.collections[parent.collection].folders.push_back(std::move(folder));
        readChildren(resource, Place{parent.collection, id, path}, depth);
    }

    // Orphans share one collection: the first creates it and the later ones find it by name. A
    // workspace that bears the file's name is found as well and takes them in.
    std::size_t collectionNamed(const std::string& name)
    {
        for (std::size_t c = 0; c < m_out.collections.size(); ++c)
            if (m_out.collections[c].name == name) return c;
        m_out.collections.push_back(ImportedCollection{.name = name});
        return m_out.collections.size() - 1;
    }

    void addRequest(const Place& in, std::size_t resource)
    {
        // Marking the request here is what tells the last pass in read() that it has been dealt
        // with.
        if (!m_read.insert(resource).second) return;
        const Json from = m_resources[resource].node.toJson();
        const std::string name = nameOf(from, "Untitled");
        const std::string place = in.path + " / " + name;
        VelmoraRequest request{.id = m_newId(), .name = name, .folderId = in.folderId};
        // A missing or empty method counts as GET; others are put in upper case before they are
        // looked up.
        request.method = methodNamed(upper(textOr(from, "method").empty() ? "GET" : textOr(from, "method")), place,
                                     m_out.notCarried);
        const std::string url = plainVariables(textOr(from, "url"));
        OrderedStringMap::Builder on;
        OrderedStringMap::Builder off;
        bool repeated = false;
        std::set<std::string> seen;
        // Parameters are split into those that are sent and those switched off. The switched-off
        // ones are kept on the request, not dropped.
        for (const Json& parameter : list(from, "parameters", place)) {
            const std::string key = plainVariables(textOr(parameter, "name"));
            if (key.empty()) continue;
            // Only parameters that are sent can count as repeated; a switched-off twin does not.
            // Names are compared after rewriting, so "{{ _.id }}" and "{{id}}" are the same name.
            if (!flag(parameter, "disabled")) repeated = repeated || !seen.insert(key).second;
            (flag(parameter, "disabled") ? off : on).set(key, plainVariables(textOr(parameter, "value")));
        }
        if (repeated) {
            // A name given twice goes into the URL as it is sent, both times.
            std::string written = url;
            // The first parameter opens the query unless the URL already has one: "/x" with a=1
            // and a=2 becomes "/x?a=1&a=2", while "/x?b=0" becomes "/x?b=0&a=1&a=2". The builders
            // filled above are keyed by name, so the list itself is read again here.
            for (const Json& parameter : list(from, "parameters", place))
                if (!flag(parameter, "disabled") && !textOr(parameter, "name").empty())
                    written += std::string(written.find('?') == std::string::npos ? "?" : "&") +
                               plainVariables(textOr(parameter, "name")) + "=" +
                               plainVariables(textOr(parameter, "value"));
            query::setUrlText(request, written);
        } else {
            query::setUrlText(request, url);
            // The parameters written in the URL are set first and those of the list after them, so
            // both sources end up in one query.
            OrderedStringMap::Builder merged;
            for (const auto& [key, value] : request.query) merged.set(key, value);
            for (auto&& [key, value] : std::move(on).build()) merged.set(key, value);
            request.query = std::move(merged).build();
        }
        // Done for both branches, as the switched-off parameters are not part of the URL in
        // either.
        request.disabledQuery = std::move(off).build();
        readHeaders(from, request, place);
        readBody(from, request, place);
        // Without an authentication of its own, a request inherits its group's: nothing is copied into it.
        request.auth = readAuth(from, place).value_or(RequestAuth{.type = AuthType::Inherit});
        noteScripts(from, place);
        if (textOr(from, "url").find("{%") != std::string::npos || textOr(from, "body").find("{%") != std::string::npos)
            m_out.notCarried.push_back(place + ": template tags (\"{% … %}\"), kept as written");
        noteSettings(from, place);
        m_out.collections[in.collection].requests.push_back(std::move(request));
    }

    // Missing or null gives an empty list, another type throws. Each entry is checked before the
    // list is handed out, so callers can read members without testing again. The result refers
    // into `from`, which must outlive its use.
    const Json& list(const Json& from, const char* key, const std::string& place) const
    {
        static const Json kEmpty = Json::array();
        const auto found = from.find(key);
        if (found == from.end() || found->is_null()) return kEmpty;
        if (!found->is_array()) fail(place, std::string("\"") + key + "\" is not a list");
        for (const Json& entry : *found)
            if (!entry.is_object()) fail(place, std::string("an entry of \"") + key + "\" is not an object");
        return *found;
    }

    // Rows without a name are left out; Insomnia's switched-off rows go to disabledHeaders so that
    // they can be switched on again.
    void readHeaders(const Json& from, VelmoraRequest& request, const std::string& place)
    {
        OrderedStringMap::Builder on;
        OrderedStringMap::Builder off;
        for (const Json& header : list(from, "headers", place)) {
            const std::string key = plainVariables(textOr(header, "name"));
            if (!key.empty()) (flag(header, "disabled") ? off : on).set(key, plainVariables(textOr(header, "value")));
        }
        request.headers = std::move(on).build();
        request.disabledHeaders = std::move(off).build();
    }

    void readBody(const Json& from, VelmoraRequest& request, const std::string& place)
    {
        const auto found = from.find("body");
        // No body at all is a normal case and leaves the request as it was made; a body of the
        // wrong type stops the import.
        if (found == from.end() || found->is_null()) return;
        if (!found->is_object()) fail(place, "\"body\" is not an object");
        const Json& body = *found;
        const std::string type = lowerCase(textOr(body, "mimeType"));
        const std::string text = plainVariables(textOr(body, "text"));
        if (type == "application/x-www-form-urlencoded" || type == "multipart/form-data") {
            OrderedStringMap::Builder on;
            OrderedStringMap::Builder off;
            for (const Json& field : list(body, "params", place)) {
                const std::string key = plainVariables(textOr(field, "name"));
                std::string value = plainVariables(textOr(field, "value"));
                // A file field carries its path under "fileName" and not under "value", so the
                // value is replaced. The path is taken as written, without the rewriting of
                // variables.
                if (textOr(field, "type") == "file") {
                    value = textOr(field, "fileName");
                    m_out.notCarried.push_back(place + ": the file field " + key + " (" + value +
                                               "), kept as a text field holding its path");
                }
                (flag(field, "disabled") ? off : on).set(key, value);
            }
            request.body = RequestBodyData{.type = type == "multipart/form-data" ? RequestBodyType::FormData
                                                                                 : RequestBodyType::UrlEncoded,
                                           .formData = std::move(on).build(),
                                           .disabledFormData = std::move(off).build()};
        } else if (type == "application/octet-stream" || (!textOr(body, "fileName").empty() && text.empty())) {
            // Two cases lead here: the octet-stream type, with or without a file name, and another
            // non-form type that names a file and has no text. Without a name the path is left
            // unset rather than set to an empty text.
            const std::string path = textOr(body, "fileName");
            request.body = RequestBodyData{.type = RequestBodyType::File,
                                           .filePath = path.empty() ? std::nullopt : std::optional(path)};
        } else if (type == "application/graphql") {
            // The text is taken over as it stands, with its variables rewritten, and only the
            // body's type changes to JSON.
            request.body = RequestBodyData{.type = RequestBodyType::Json, .text = text};
            m_out.notCarried.push_back(place + ": a GraphQL body, sent as its JSON form");
        } else if (!type.empty() || !text.empty()) {
            // A stated type decides by containing "json", so "application/vnd.api+json" counts.
            // The text is tried as JSON only when no type is given: {"a":1} under "text/plain"
            // stays raw text, while without a type it becomes JSON.
            const bool json =
                type.find("json") != std::string::npos || (type.empty() && tryDecodeJson(text).has_value());
            request.body =
                RequestBodyData{.type = json ? RequestBodyType::Json : RequestBodyType::RawText, .text = text};
        }
    }

    // An authentication of its own; none when it has none, so that its folder's applies.
    std::optional<RequestAuth> readAuth(const Json& from, const std::string& place)
    {
        // There are three kinds of answer. No value means nothing is set here and the level above
        // applies; a default RequestAuth means no authentication, which also stops the inheriting;
        // a filled one is the holder's own.
        const auto found = from.find("authentication");
        if (found == from.end() || !found->is_object() || found->empty()) return std::nullopt;
        const Json& auth = *found;
        const std::string type = textOr(auth, "type");
        if (type.empty() || type == "inherit") return std::nullopt;
        // A switched-off authentication counts as none, not as missing, so the folder's does not
        // take its place.
        if (type == "none" || flag(auth, "disabled")) return RequestAuth{};
        if (type == "bearer") {
            const std::string prefix = textOr(auth, "prefix");
            // The token is carried in spite of another prefix; the note tells the user that the
            // prefix is lost.
            if (!prefix.empty() && prefix != "Bearer")
                m_out.notCarried.push_back(place + ": the token prefix " + prefix + ", sent as Bearer");
            return RequestAuth{.type = AuthType::Bearer, .token = plainVariables(textOr(auth, "token"))};
        }
        if (type == "basic")
            return RequestAuth{.type = AuthType::Basic,
                               .username = plainVariables(textOr(auth, "username")),
                               .password = plainVariables(textOr(auth, "password"))};
        // The key goes into a header unless "addTo" says "queryParams", so a missing or unfamiliar
        // place also means the header.
        if (type == "apikey")
            return RequestAuth{.type = AuthType::ApiKey,
                               .apiKeyName = plainVariables(textOr(auth, "key")),
                               .apiKeyValue = plainVariables(textOr(auth, "value")),
                               .apiKeyLocation = textOr(auth, "addTo") == "queryParams" ? ApiKeyLocation::Query
                                                                                        : ApiKeyLocation::Header};
        // A kind without a counterpart gives no authentication plus a note. Returning no value
        // instead would make the request send its folder's credentials, which its own setting had
        // replaced.
        m_out.notCarried.push_back(place + ": " + (type == "iam" ? std::string("AWS Signature") : authName(type)) +
                                   " authentication");
        return RequestAuth{};
    }

    void noteScripts(const Json& from, const std::string& place)
    {
        // Each pair joins the member's name to the words used in the note. A script of nothing but
        // white space counts as none.
        for (const auto& [key, kind] : {std::pair{"preRequestScript", "pre-request script"},
                                        std::pair{"afterResponseScript", "after-response script"}}) {
            const std::string script = textOr(from, key);
            if (script.find_first_not_of(" \t\r\n") != std::string::npos)
                m_out.notCarried.push_back(place + ": a " + kind);
        }
    }

    // Settings away from Insomnia's defaults are the ones a user chose.
    void noteSettings(const Json& from, const std::string& place)
    {
        static const std::pair<const char*, Json> kDefaults[] = {
            {"settingStoreCookies", true}, {"settingSendCookies", true}, {"settingDisableRenderRequestBody", false},
            {"settingEncodeUrl", true},    {"settingRebuildPath", true}, {"settingFollowRedirects", "global"},
        };
        // A setting that is missing counts as left at its default. The comparison is between JSON
        // values, so type matters too. The first difference is enough: one note stands for all of
        // them.
        for (const auto& [key, value] : kDefaults)
            if (const auto found = from.find(key); found != from.end() && *found != value) {
                m_out.notCarried.push_back(place + ": its settings");
                return;
            }
    }

    // Velmora's variables are flat: a nested value is kept as its JSON text.
    Json flatValues(const Json& data, const std::string& place)
    {
        // {"port": 80, "api": {"v": 1}} gives port as the number 80 and api as the text {"v":1},
        // with a note for api. Text values have their variables rewritten; text made from a nested
        // value is left as dumped.
        Json values = Json::object();
        for (const auto& [key, value] : data.items()) {
            if (value.is_structured())
                m_out.notCarried.push_back(place + ": the variable " + key + " holds an object, kept as its JSON text");
            values[key] = value.is_structured() ? Json(value.dump())
                          : value.is_string()   ? Json(plainVariables(value.get<std::string>()))
                                                : value;
        }
        return values;
    }

    // The base environment holds what every sub-environment shares; each sub-environment becomes one of Velmora's,
    // with the base's values under its own. A base without sub-environments stands alone, named after the workspace.
    void readEnvironments(std::size_t workspace, const std::string& name)
    {
        // Two levels are read: environments directly under the workspace are bases, and
        // environments directly under a base are its sub-environments. Resources of other types
        // among them are passed over.
        for (const std::size_t base : children(workspace)) {
            if (m_resources[base].type != "environment") continue;
            // This JSON has to live as long as `data`, which refers into it.
            const Json baseJson = m_resources[base].node.toJson();
            const Json& data = dataOf(baseJson, name);
            // The base is copied into each sub-environment, so its compact size is charged once
            // per copy, before the copy is made: a base of 1 MB with 50 sub-environments charges
            // 50 MB in all.
            const std::uintmax_t shared = data.empty() ? 0 : compactJson(data).size();
            bool anySub = false;
            for (const std::size_t sub : children(base)) {
                if (m_resources[sub].type != "environment") continue;
                anySub = true;
                m_budget.charge(shared, nameOf(sub, "Imported"));
                // The base's values go in first and the sub-environment's own are written over
                // them: {a: 1, b: 2} under {b: 3} gives {a: 1, b: 3}. Nested values are already
                // text by then, so one replaces the other whole and they are not merged inside.
                Json merged = flatValues(data, name);
                const Json subJson = m_resources[sub].node.toJson();
                const Json own = flatValues(dataOf(subJson, name), name);
                for (const auto& [key, value] : own.items()) merged[key] = value;
                m_out.environments.push_back(
                    ImportedEnvironment{.name = nameOf(sub, "Imported"), .variables = JsonValue(std::move(merged))});
            }
            // An empty base that stands alone makes no environment.
            if (!anySub && !data.empty())
                m_out.environments.push_back(
                    ImportedEnvironment{.name = name, .variables = JsonValue(flatValues(data, name))});
        }
    }

    // Missing or null data reads as empty. The result is a reference into `environment` or to the
    // shared empty object, so the caller has to keep `environment` alive.
    const Json& dataOf(const Json& environment, const std::string& place) const
    {
        static const Json kEmpty = Json::object();
        const auto found = environment.find("data");
        if (found == environment.end() || found->is_null()) return kEmpty;
        if (!found->is_object())
            fail(place + ": the environment " + nameOf(environment, "Untitled"), "\"data\" is not an object");
        return *found;
    }

    std::string m_file;
    // Held by reference: the caller's function must outlive the reader.
    const NewId& m_newId;
    ExpansionBudget m_budget;
    CollectionImport m_out;
    std::vector<Resource> m_resources; // in the export's order
    // Tells whether an id was already used and whether a parent exists.
    std::unordered_map<std::string, std::size_t> m_byId;
    std::map<std::string, std::vector<std::size_t>> m_children; // by parent id, in sort key order
    std::set<std::size_t> m_read;                               // the requests and groups read so far
};

} // namespace

// Whether "resources" is really a list is left to read(), so a damaged export is still recognised
// and gets an error that says what is wrong.
bool isInsomnia(const Json& document)
{
    return document.is_object() && textOr(document, "_type") == "export" && document.contains("resources");
}

} // namespace velmora::importing

namespace velmora {

CollectionImport readInsomnia(const Json& document, const std::string& shownName,
                              const std::function<std::string()>& newId, std::uintmax_t sourceBytes)
{
    // Parsed JSON is turned into the compact tree so that both entries share one reader. The
    // temporary tree lives until the return expression is finished, which covers the whole read;
    // keeping just the root from it would not.
    return importing::readInsomniaTree(DocumentTree::fromJson(document).root(), shownName, newId,
                                       importing::sourceSize(document, sourceBytes));
}

namespace importing {

// The same test on the compact tree; the two must agree. The format number is left out on purpose
// of the result: an export of another format is recognised, then refused below with its own
// message.
bool isInsomnia(DocumentNode document)
{
    const DocumentNode type = document.find("_type");
    return document.isObject() && type.isString() && type.text() == "export" && document.find("resources").exists();
}

CollectionImport readInsomniaTree(DocumentNode document, const std::string& shownName, const NewId& newId,
                                  std::uintmax_t sourceBytes)
{
    if (!isInsomnia(document)) throw FormatError(shownName + ": not an Insomnia export");
    // The number is compared by value, so 4 and 4.0 both pass. An export that gives no format, or
    // not as a number, is read as format 4.
    if (const DocumentNode format = document.find("__export_format");
        format.isNumber() && std::strtod(std::string(format.text()).c_str(), nullptr) != 4)
        throw FormatError(shownName + ": an Insomnia export of format " + std::string(format.text()) +
                          "; Velmora reads format 4");
    return InsomniaReader(shownName, newId, sourceBytes).read(document);
}

} // namespace importing

} // namespace velmora
