// The stored JSON forms of the workspace records.
#include "core/models/workspace_records.h"

#include "core/models/json_fields.h"
#include "core/utilities/json_text.h"
#include "core/utilities/velmora_utils.h"

#include <cmath>
#include <limits>

namespace velmora {
namespace {

// Turns collections, environment files, settings, history entries and recent projects into JSON
// and back. Several members are left out of the JSON while they hold their default, and the reader
// of the same record puts that default back, so the two sides of a record have to change together.
// Readers require an object first and then take it member by member; errors inside a collection's
// folders and requests gain the index of the item at fault. A collection has a second writer,
// prettyText, which must give the same text as toJson printed whole.
constexpr std::string_view kJsonExtension = ".json";
// More folders than any collection holds; a file with more is refused rather than read into memory.
constexpr std::size_t kMaxFolders = 100'000;

// The collection's settings and folders, before its requests (the last member, written a request at a time).
void writeTree(Json& object, const RequestCollection& collection)
{
    // A collection has no parent: its "no authentication" (or a stray "inherit") is the default, not stored.
    InheritedSettings shown = collection.settings;
    // Only the copy changes: the collection in memory keeps None. RequestCollection::fromJson
    // makes the opposite change after reading, and the two must stay a pair, or a collection saved
    // with None would come back as Inherit.
    if (shown.auth.type == AuthType::None) shown.auth.type = AuthType::Inherit;
    shown.writeInto(object);
    if (collection.folders.empty()) return;
    Json folders = Json::array();
    for (const RequestFolder& folder : collection.folders) folders.push_back(folder.toJson());
    object["folders"] = std::move(folders);
}

// Reads the folders in file order; a missing or null member means none. One bad folder fails the
// whole read, since dropping it would leave requests whose folderId names nothing.
std::vector<RequestFolder> foldersIn(const Json& object)
{
    std::vector<RequestFolder> folders;
    const Json* items = fields::find(object, "folders");
    if (!items || items->is_null()) return folders;
    // The size and index used below need an array, so this relies on wrongKind not returning.
    if (!items->is_array()) fields::wrongKind("folders", "an array");
    // Compared before the reserve, so an oversized list takes no memory for folders. Exactly
    // 100,000 pass, 100,001 do not.
    if (items->size() > kMaxFolders)
        throw FormatError("\"folders\" holds " + std::to_string(items->size()) + " folders, more than the " +
                          std::to_string(kMaxFolders) + " a collection may hold");
    folders.reserve(items->size());
    for (std::size_t i = 0; i < items->size(); ++i) {
        try {
            folders.push_back(RequestFolder::fromJson((*items)[i]));
        } catch (const FormatError& error) {
            // Puts the position before the folder's own message: a fault in the third folder is
            // reported under "folders"[2].
            throw FormatError("\"folders\"[" + std::to_string(i) + "]: " + error.message());
        }
    }
    return folders;
}

} // namespace

// Builds the whole tree at once. prettyText repeats this member order, with the requests last, so
// a member added to one belongs at the same place in the other.
Json RequestCollection::toJson() const
{
    Json items = Json::array();
    for (const auto& request : requests) items.push_back(request.toJson());
    Json json = Json::object();
    json["id"] = id;
    json["name"] = name;
    json["fileName"] = fileName;
    json["isExpanded"] = isExpanded;
    writeTree(json, *this);
    json["requests"] = std::move(items);
    return json;
}

// Prints the collection with an empty request list, cuts the end off that text, appends the
// requests one by one and then closes the list and the object by hand.
std::string RequestCollection::prettyText() const
{
    // An empty list prints as [] on one line, which the brackets written by hand below would not
    // give.
    if (requests.empty()) return prettyJson(toJson());
    Json shell{{"id", id}, {"name", name}, {"fileName", fileName}, {"isExpanded", isExpanded}};
    writeTree(shell, *this);
    shell["requests"] = Json::array();
    std::string out = prettyJson(shell);
    constexpr std::string_view kEmptyTail = "[]\n}";
    // Takes off exactly four characters: two brackets, a line break and the closing brace. This
    // holds only while prettyJson ends its text without a line break; a member written after the
    // requests would be cut into.
    out.resize(out.size() - kEmptyTail.size()); // the requests are the last member
    out += "[\n";
    bool first = true;
    for (const VelmoraRequest& request : requests) {
        if (!first) out += ",\n";
        first = false;
        // The first line of a request gets its indent here, two levels of two spaces, and the 2
        // passed on is that same depth for its other lines.
        out += "    ";
        appendPrettyJson(out, request.toJson(), 2);
    }
    out += "\n  ]\n}";
    return out;
}

// A bad request or folder refuses the collection as a whole, so a partly read one is not returned,
// nor later saved over the full file.
RequestCollection RequestCollection::fromJson(const Json& object)
{
    fields::requireObject(object, "A collection");
    auto id = fields::optionalString(object, "id");
    std::vector<VelmoraRequest> requests;
    if (const Json* items = fields::find(object, "requests")) {
        if (!items->is_array()) fields::wrongKind("requests", "an array");
        requests.reserve(items->size());
        for (std::size_t i = 0; i < items->size(); ++i) {
            const Json& item = (*items)[i];
            // Tested outside the try, so that this message, which already names the index, is not
            // wrapped with it a second time.
            if (!item.is_object()) throw FormatError("\"requests\"[" + std::to_string(i) + "] must be an object");
            try {
                requests.push_back(VelmoraRequest::fromJson(item));
            } catch (const FormatError& error) {
                throw FormatError("\"requests\"[" + std::to_string(i) + "]: " + error.message());
            }
        }
    }
    InheritedSettings settings = InheritedSettings::readFrom(object);
    if (settings.auth.type == AuthType::Inherit) settings.auth.type = AuthType::None; // nothing above to inherit
    // A file without an identifier gets one computed from the collection's own JSON.
    return RequestCollection{
        .id = id ? std::move(*id) : stableIdentifier(object),
        .name = fields::string(object, "name", "Untitled Collection"),
        .fileName = fields::string(object, "fileName", "collection.json"),
        .isExpanded = fields::boolean(object, "isExpanded", true),
        .requests = std::move(requests),
        .folders = foldersIn(object),
        .settings = std::move(settings),
    };
}

// Gives the initial values alone. The current values are no part of this form, so they have to be
// stored some other way, and fromJson leaves them empty.
Json EnvironmentFile::toJson() const
{
    return variables.get();
}

EnvironmentFile EnvironmentFile::fromJson(const Json& object, const std::string& fileName)
{
    fields::requireObject(object, "An environment");
    std::string id = fileName;
    // Only a lower-case ending is taken off: "local.json" gives "local", "local.JSON" stays whole,
    // and ".json" alone gives an empty identifier.
    if (id.size() >= kJsonExtension.size() && id.ends_with(kJsonExtension))
        id.resize(id.size() - kJsonExtension.size());
    return EnvironmentFile{.id = id, .name = id, .fileName = fileName, .variables = JsonValue(object)};
}

Json AppSettings::toJson() const
{
    Json json = Json::object();
    json["linkedOpenApiSpec"] = fields::toJson(linkedOpenApiSpec);
    json["selectedEnvironmentId"] = selectedEnvironmentId;
    json["leftPanelWidth"] = leftPanelWidth; // always a real, so 320 is written 320.0
    json["rightPanelWidth"] = rightPanelWidth;
    json["lastOpenApiImportAt"] = fields::toJson(lastOpenApiImportAt);
    json["lastOpenApiChangeDetectionAt"] = fields::toJson(lastOpenApiChangeDetectionAt);
    if (!requestTimeouts.empty()) json["requestTimeouts"] = requestTimeouts.toJson();
    if (!secretVariables.empty()) json["secretVariables"] = secretVariables;
    if (openApiFolderPerTag) json["openApiFolderPerTag"] = true;
    return json;
}

namespace {

// Reads an object such as {"local": ["token"]} into the map. Missing or null means no secrets, but
// a misshapen value refuses the settings: a name silently dropped would no longer be marked as
// secret.
std::map<std::string, std::vector<std::string>> secretVariablesIn(const Json& object)
{
    std::map<std::string, std::vector<std::string>> secrets;
    const Json* value = fields::find(object, "secretVariables");
    if (!value || value->is_null()) return secrets;
    const auto wrong = [] {
        return FormatError("\"secretVariables\" must map environments to lists of variable names");
    };
    if (!value->is_object()) throw wrong();
    for (const auto& [environment, names] : value->items()) {
        if (!names.is_array()) throw wrong();
        // Makes the entry before its names are read, so an environment with an empty list stays in
        // the map.
        std::vector<std::string>& kept = secrets[environment];
        for (const Json& name : names) {
            if (!name.is_string()) throw wrong();
            kept.push_back(name.get<std::string>());
        }
    }
    return secrets;
}

} // namespace

// The 320, 420 and "local" below repeat the initial values of the struct. If one side changed
// alone, fresh settings and settings read from a file without these members would differ.
AppSettings AppSettings::fromJson(const Json& object)
{
    fields::requireObject(object, "The settings");
    return AppSettings{
        .linkedOpenApiSpec = fields::optionalString(object, "linkedOpenApiSpec"),
        .selectedEnvironmentId = fields::string(object, "selectedEnvironmentId", "local"),
        .leftPanelWidth = fields::optionalNumber(object, "leftPanelWidth").value_or(320),
        .rightPanelWidth = fields::optionalNumber(object, "rightPanelWidth").value_or(420),
        .lastOpenApiImportAt = fields::optionalString(object, "lastOpenApiImportAt"),
        .lastOpenApiChangeDetectionAt = fields::optionalString(object, "lastOpenApiChangeDetectionAt"),
        .requestTimeouts = timeoutsIn(object, "requestTimeouts"),
        .secretVariables = secretVariablesIn(object),
        .openApiFolderPerTag = fields::boolean(object, "openApiFolderPerTag", false),
    };
}

namespace {

// Reads the three members that toJson stores; the other fields of an outcome keep their initial
// values. A missing "passed" counts as failed, so a lost verdict does not read as success.
std::vector<AssertionOutcome> historyAssertionsIn(const Json& object)
{
    std::vector<AssertionOutcome> assertions;
    const Json* list = fields::find(object, "assertions");
    if (!list) return assertions;
    if (!list->is_array()) fields::wrongKind("assertions", "a list");
    for (const Json& item : *list) {
        fields::requireObject(item, "An assertion's result");
        assertions.push_back(AssertionOutcome{.name = fields::string(item, "name"),
                                              .passed = fields::boolean(item, "passed", false),
                                              .error = fields::string(item, "error")});
    }
    return assertions;
}

} // namespace

Json RequestHistoryEntry::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["method"] = method;
    json["url"] = url;
    json["timestamp"] = timestamp;
    json["durationMs"] = durationMs;
    json["statusCode"] = statusCode ? Json(*statusCode) : Json(nullptr);
    json["request"] = request.toJson();
    if (cancelled) json["cancelled"] = true;
    if (!assertions.empty()) {
        Json list = Json::array();
        for (const AssertionOutcome& assertion : assertions)
            list.push_back(Json{{"name", assertion.name}, {"passed", assertion.passed}, {"error", assertion.error}});
        json["assertions"] = std::move(list);
    }
    return json;
}

RequestHistoryEntry RequestHistoryEntry::fromJson(const Json& object)
{
    fields::requireObject(object, "A history entry");
    const Json* request = fields::find(object, "request");
    if (!request) throw FormatError("\"request\" is missing");
    if (!request->is_object()) fields::wrongKind("request", "an object");
    // A status is a three-digit whole number: anything else would be shown, or written back, as another one.
    if (const Json* code = fields::find(object, "statusCode");
        code && code->is_number_float() && code->get<double>() != std::floor(code->get<double>()))
        throw FormatError("\"statusCode\" is not a whole number");
    // 200.0 gets this far, 200.5 was refused above. After the range test the cast to int below
    // loses nothing.
    const auto status = fields::optionalWholeNumber(object, "statusCode");
    if (status && (*status < 100 || *status > 999)) throw FormatError("\"statusCode\" is out of range (100 to 999)");
    return RequestHistoryEntry{
        .id = fields::requiredString(object, "id"),
        .method = fields::requiredString(object, "method"),
        .url = fields::requiredString(object, "url"),
        .timestamp = fields::requiredString(object, "timestamp"),
        .durationMs = fields::optionalWholeNumber(object, "durationMs").value_or(0),
        .statusCode = status ? std::optional(static_cast<int>(*status)) : std::nullopt,
        .request = VelmoraRequest::fromJson(*request),
        .cancelled = fields::boolean(object, "cancelled", false),
        .assertions = historyAssertionsIn(object),
    };
}

Json RecentProject::toJson() const
{
    Json json = Json::object();
    json["path"] = path;
    json["name"] = name;
    json["lastOpenedAt"] = lastOpenedAt;
    return json;
}

// There are no fallbacks here, unlike in the settings: an entry without its path would name no
// project to open.
RecentProject RecentProject::fromJson(const Json& object)
{
    fields::requireObject(object, "A recent project");
    return RecentProject{
        .path = fields::requiredString(object, "path"),
        .name = fields::requiredString(object, "name"),
        .lastOpenedAt = fields::requiredString(object, "lastOpenedAt"),
    };
}

} // namespace velmora
