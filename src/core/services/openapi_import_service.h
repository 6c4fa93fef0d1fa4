// Reads an OpenAPI description (JSON or YAML) into one plain tree, follows its local references, and turns each
// operation into a ready-to-send request with the provenance that later imports recognise it by.
#pragma once

#include "core/models/velmora_request.h"
#include "core/utilities/json.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class TestOpenApiImportService;

namespace velmora {

struct OpenApiParsedSpec
{
    JsonValue document;       // always an object
    std::string relativePath; // from the project folder; climbs out with "../" for a document outside it
};

/// One request generated from one operation, with what the merge needs to place it.
struct GeneratedRequest
{
    std::string importKey;   // "GET:/pets/{petId}"
    std::string fallbackTag; // the first tag, or "Imported"
    VelmoraRequest request;
};

class OpenApiImportService
{
public:
    /// `newId` makes the identifiers of new requests and collections: random version-4 UUIDs unless a test says
    /// otherwise.
    explicit OpenApiImportService(std::function<std::string()> newId = {});

    /// Reads the document: JSON when the path ends in ".json", YAML otherwise. Throws FormatError or StorageError
    /// when it cannot be read, is not UTF-8, does not parse, or is not a mapping at the top.
    [[nodiscard]] OpenApiParsedSpec parseSpec(const std::string& projectPath, const std::string& specPath) const;

    /// Every operation of the document as a request, in the order of the paths and, within a path, of the
    /// methods. Throws FormatError for a value of the wrong kind where a particular kind is required.
    [[nodiscard]] std::vector<GeneratedRequest> generateRequests(const OpenApiParsedSpec& spec) const;

    /// The "url" of the document's first server, as written.
    [[nodiscard]] static std::optional<std::string> firstServerUrl(const OpenApiParsedSpec& spec);

private:
    friend class ::TestOpenApiImportService;

    // Every reference is resolved against the document of the operation at hand.
    struct ImportContext
    {
        const Json& root;
    };

    // Resolving hands out views into the document rather than copies: nothing downstream changes them, and
    // copying a shared schema for every operation of a large description costs more than the whole rest.
    using ContentMap = std::vector<std::pair<std::string, const Json*>>;

    struct OperationInputs
    {
        std::string fallbackTag;
        std::string path;
        std::string importKey;
        HttpMethod method = HttpMethod::Get;
        std::string name;
        std::optional<std::string> operationId;
        const Json& operation;
        const Json& pathItem;
        std::vector<const Json*> pathParameters;
        const std::string& relativePath;
    };

    static Json normalizeDocument(Json value);
    static const Json* resolveRef(std::string_view reference, const ImportContext& context);
    static const Json* resolveNullableMap(const Json& value, const ImportContext& context, int links = 0);
    static const Json& resolveMap(const Json& value, const ImportContext& context, int links = 0);
    static ContentMap contentMap(const Json& owner, const ImportContext& context);
    static const Json* firstJsonContent(const ContentMap& content, const ImportContext& context);
    static std::optional<std::string> extractFirstServerUrl(const Json& document, const ImportContext& context);

    [[nodiscard]] VelmoraRequest buildRequest(const ImportContext& context, const OperationInputs& inputs) const;
    static std::vector<const Json*> parameterList(const Json& value, const ImportContext& context);
    static RequestAuth extractAuth(const Json& root, const Json& operation, const Json& pathItem);
    static std::optional<Json> extractExample(const Json& media, const ImportContext& context);
    static std::optional<Json> extractSchemaExample(const Json& schema, const ImportContext& context);
    static std::optional<Json> generateJsonFromSchema(const Json* schema, const ImportContext& context);
    static std::optional<Json> generateValue(const Json* schema, const ImportContext& context, int depth,
                                             std::size_t& nodesLeft);

    std::function<std::string()> m_newId;
};

} // namespace velmora
