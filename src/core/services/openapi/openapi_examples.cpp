// The examples a description gives for a body, and a value made from a schema where it gives none.
#include "core/services/openapi/openapi_import_service.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace velmora {

namespace {

// A schema that nests itself (a tree of nodes) would be generated for ever: it is cut where it meets itself again,
// values deeper than this are null whatever they are, and one body holds at most this many generated values.
constexpr std::size_t kMaxGeneratedDepth = 64;
constexpr std::size_t kMaxGeneratedNodes = 10'000;

} // namespace

namespace openapivalues {

namespace {

// The size of a value's compact JSON, roughly (numbers count 8), counted no further than just past `limit`.
std::size_t boundedJsonSize(DocumentNode value, std::size_t limit)
{
    std::size_t size = 0;
    std::vector<DocumentNode> pending{value};
    while (!pending.empty() && size <= limit) {
        const DocumentNode next = pending.back();
        pending.pop_back();
        switch (next.kind()) {
        case NodeKind::Object:
            size += 2;
            for (std::size_t i = 0; i < next.size(); ++i) {
                size += next.key(i).size() + 4;
                pending.push_back(next.at(i));
            }
            break;
        case NodeKind::Array:
            size += 2;
            for (std::size_t i = 0; i < next.size(); ++i) {
                size += 1;
                pending.push_back(next.at(i));
            }
            break;
        case NodeKind::String:
            size += next.text().size() + 2;
            break;
        default:
            size += 8;
            break;
        }
    }
    return size;
}

} // namespace

std::optional<Json> boundedCopy(DocumentNode value, std::size_t limit, bool& cut)
{
    if (boundedJsonSize(value, limit) > limit) {
        cut = true;
        return std::nullopt;
    }
    return value.toJson();
}

std::optional<std::string> textOf(DocumentNode value)
{
    if (value.isNothing()) return std::nullopt;
    return value.scalarText();
}

} // namespace openapivalues

using namespace openapivalues;

std::optional<Json> OpenApiImportService::extractExample(DocumentNode media, const ImportContext& context)
{
    bool cut = false;
    return extractExample(media, context, cut);
}

std::optional<Json> OpenApiImportService::extractExample(DocumentNode media, const ImportContext& context, bool& cut)
{
    if (const DocumentNode example = media.find("example"); !example.isNothing())
        return boundedCopy(example, kMaxBodyBytes, cut);
    if (const DocumentNode examples = media.find("examples"); examples.isObject() && !examples.empty()) {
        if (const DocumentNode first = resolveNullableMap(examples.front(), context))
            if (const DocumentNode value = first.find("value")) return boundedCopy(value, kMaxBodyBytes, cut);
    }
    const DocumentNode schema = media.find("schema");
    const DocumentNode resolved = schema ? resolveNullableMap(schema, context) : DocumentNode();
    if (!resolved) return std::nullopt;
    return extractSchemaExample(resolved, context, cut);
}

std::optional<Json> OpenApiImportService::extractSchemaExample(DocumentNode schema, const ImportContext& context)
{
    bool cut = false;
    return extractSchemaExample(schema, context, cut);
}

std::optional<Json> OpenApiImportService::extractSchemaExample(DocumentNode schema, const ImportContext& context,
                                                               bool& cut)
{
    if (const DocumentNode example = schema.find("example")) return boundedCopy(example, kMaxBodyBytes, cut);
    if (const DocumentNode examples = schema.find("examples"); examples.isArray() && !examples.empty())
        return boundedCopy(examples.front(), kMaxBodyBytes, cut);
    if (const DocumentNode fallback = schema.find("default")) return boundedCopy(fallback, kMaxBodyBytes, cut);
    return generateJsonFromSchema(schema, context, kMaxBodyBytes, cut);
}

std::optional<Json> OpenApiImportService::generateJsonFromSchema(DocumentNode schema, const ImportContext& context)
{
    bool cut = false;
    return generateJsonFromSchema(schema, context, kMaxBodyBytes, cut);
}

std::optional<Json> OpenApiImportService::generateJsonFromSchema(DocumentNode schema, const ImportContext& context,
                                                                 std::size_t bytesLeft, bool& cut)
{
    std::size_t nodesLeft = kMaxGeneratedNodes;
    std::vector<std::uint32_t> ancestors;
    std::optional<Json> value = generateValue(schema, context, ancestors, nodesLeft, bytesLeft);
    cut = bytesLeft == 0;
    return value;
}

std::optional<Json> OpenApiImportService::generateValue(DocumentNode schema, const ImportContext& context,
                                                        std::vector<std::uint32_t>& ancestors, std::size_t& nodesLeft,
                                                        std::size_t& bytesLeft)
{
    if (!schema || ancestors.size() >= kMaxGeneratedDepth || nodesLeft == 0 || bytesLeft == 0) return std::nullopt;
    const DocumentNode s = resolveMap(schema, context);
    if (std::find(ancestors.begin(), ancestors.end(), s.id()) != ancestors.end()) return std::nullopt; // a cycle
    ancestors.push_back(s.id());
    struct Leave
    {
        std::vector<std::uint32_t>& path;
        ~Leave() { path.pop_back(); }
    } leave{ancestors};
    --nodesLeft;
    // Every value costs its size; a copied enum value may be large, and one shared by many properties adds up.
    const auto spend = [&](std::size_t bytes) {
        if (bytes > bytesLeft) {
            bytesLeft = 0;
            return false;
        }
        bytesLeft -= bytes;
        return true;
    };
    // A value the document gives for a property beats one made up: its example, the first of its examples, its
    // default, then the first of its choices.
    const DocumentNode examples = s.find("examples");
    for (const DocumentNode given :
         {s.find("example"), examples.isArray() ? examples.front() : DocumentNode(), s.find("default")}) {
        if (given.isNothing()) continue;
        if (!spend(boundedJsonSize(given, bytesLeft))) return std::nullopt;
        return given.toJson();
    }
    const std::string type = textOf(s.find("type")).value_or("");
    if (const DocumentNode options = s.find("enum"); options.isArray() && !options.empty()) {
        if (!spend(boundedJsonSize(options.front(), bytesLeft))) return std::nullopt;
        return options.front().toJson();
    }
    if (!spend(8)) return std::nullopt;
    const DocumentNode properties = s.find("properties");
    if (type == "object" || (properties && type != "array" && type != "integer" && type != "number" &&
                             type != "boolean" && type != "string")) {
        // Without a type, or with one that means nothing here, a schema that lists properties is an object.
        Json object = Json::object();
        if (!properties.isObject()) return object;
        for (std::size_t i = 0; i < properties.size(); ++i) {
            const std::string_view name = properties.key(i);
            if (nodesLeft == 0 || !spend(name.size() + 4)) break; // the budget is spent: generation stops here
            const DocumentNode resolved = resolveNullableMap(properties.at(i), context);
            std::optional<Json> value = generateValue(resolved, context, ancestors, nodesLeft, bytesLeft);
            if (!value && nodesLeft > 0) --nodesLeft; // the null that stands in for it counts too
            object.get_ref<Json::object_t&>().emplace_back(std::string(name),
                                                           value ? std::move(*value) : Json(nullptr));
        }
        return object;
    }
    if (type == "array") {
        const DocumentNode items = s.find("items");
        std::optional<Json> item = generateValue(items ? resolveNullableMap(items, context) : DocumentNode(), context,
                                                 ancestors, nodesLeft, bytesLeft);
        return item ? Json::array({std::move(*item)}) : Json::array();
    }
    if (type == "integer" || type == "number") return 0;
    if (type == "boolean") return false;
    if (type == "string") {
        const std::string format = textOf(s.find("format")).value_or("");
        if (format == "date-time") return localTimestamp();
        if (format == "date") {
            const std::string now = localTimestamp();
            return now.substr(0, now.find('T'));
        }
        return "";
    }
    return std::nullopt;
}

} // namespace velmora
