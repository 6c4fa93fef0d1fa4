// Reads an OpenAPI description (JSON or YAML) into one plain tree, follows its local references, and turns each
// operation into a ready-to-send request with the provenance that later imports recognise it by.
#pragma once

#include "core/models/velmora_request.h"
#include "core/models/workspace_records.h"
#include "core/utilities/document_tree.h"
#include "core/utilities/json.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TestOpenApiImportService;

namespace velmora {

struct OpenApiParsedSpec
{
    DocumentTree document;    // its root is always an object
    std::string relativePath; // from the project folder; climbs out with "../" for a document outside it
};

/// One request generated from one operation, with what the merge needs to place it.
struct GeneratedRequest
{
    std::string importKey;   // "GET:/pets/{petId}"
    std::string fallbackTag; // the first tag, or "Imported"
    VelmoraRequest request;
    bool bodyCut = false;                                 // its body reached kMaxBodyBytes and was cut short
    JsonValue parameterValues = JsonValue::emptyObject(); // a value for each placeholder whose parameter offers one
    bool tagged = false;                                  // the operation names a tag (else fallbackTag is "Imported")
};

/// Where an import files the requests it makes: a collection for each tag, or one collection (named after the
/// document's title) with a folder for each tag and the untagged requests at its top.
enum class OpenApiGrouping
{
    CollectionPerTag,
    FolderPerTag
};

/// What an import makes of the workspace's collections; nothing is written yet.
struct OpenApiImportResult
{
    SharedList<RequestCollection> collections;
    int createdCount = 0;
    int updatedCount = 0;
    int deprecatedCount = 0;
    std::vector<std::string> skippedRequests; // names of the requests left in conflict, in workspace order
    int cutBodies = 0;                        // generated bodies cut short at OpenApiImportService::kMaxBodyBytes
    JsonValue environmentValues = JsonValue::emptyObject(); // for the "local" environment: "baseUrl" when there is one
    /// For the "local" environment, where it does not define the name yet: each placeholder's value from its
    /// parameter's default or example, the first operation's in the document's order.
    JsonValue parameterValues = JsonValue::emptyObject();
};

struct OpenApiModifiedEndpoint
{
    std::string method;
    std::string path;
    bool summaryChanged = false;
    bool operationIdChanged = false;
    bool parametersChanged = false;
    bool requestBodyChanged = false;
    bool securityChanged = false;

    [[nodiscard]] std::string label() const { return method + " " + path; }
    /// "summary changed", "operationId changed", … for the flags that are set, in that order.
    [[nodiscard]] std::vector<std::string> changedParts() const;

    friend bool operator==(const OpenApiModifiedEndpoint&, const OpenApiModifiedEndpoint&) = default;
};

/// Operations ("GET /pets/{petId}") added, modified and removed between two versions of a document.
/// What an import would do to the "local" environment's "baseUrl".
struct BaseUrlChange
{
    std::optional<std::string> from; // the value now; none when the variable is not set
    std::string to;                  // the document's first server URL
    bool editedByUser = false;       // the value now is not the one the last import wrote: kept unless asked
    friend bool operator==(const BaseUrlChange&, const BaseUrlChange&) = default;
};

struct OpenApiChangeReport
{
    std::vector<std::string> added;
    std::vector<OpenApiModifiedEndpoint> modified;
    std::vector<std::string> removed;
    std::optional<BaseUrlChange> baseUrl; // not part of the JSON form

    [[nodiscard]] Json toJson() const;

    friend bool operator==(const OpenApiChangeReport&, const OpenApiChangeReport&) = default;
};

class OpenApiImportService
{
public:
    /// `newId` makes the identifiers of new requests and collections: random version-4 UUIDs unless a test says
    /// otherwise.
    explicit OpenApiImportService(std::function<std::string()> newId = {});

    /// The largest document read.
    static constexpr std::uintmax_t kMaxDocumentBytes = 256ULL * 1024 * 1024;
    /// The largest body an example is copied into or generated for, in bytes of compact JSON: a small document
    /// whose examples share values must not write hundreds of megabytes.
    static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

    /// Reads the document: JSON when the path ends in ".json", YAML otherwise. Throws FormatError or StorageError
    /// when it is not a regular file inside the project folder (after links), is larger than kMaxDocumentBytes,
    /// cannot be read, is not UTF-8, does not parse, is not a mapping at the top, or has neither an "openapi" nor a
    /// "swagger" key.
    [[nodiscard]] OpenApiParsedSpec parseSpec(const std::string& projectPath, const std::string& specPath) const;

    /// Every operation of the document as a request, in the order of the paths and, within a path, of the
    /// methods. Throws FormatError for a value of the wrong kind where a particular kind is required.
    [[nodiscard]] std::vector<GeneratedRequest> generateRequests(const OpenApiParsedSpec& spec) const;

    /// Merges the document's operations into the collections: requests imported from it before are updated in
    /// place (or left in conflict when edited since, unless `force`), marked missing when their operation left;
    /// new ones go to a collection named after their first tag, or to its folder (`grouping`). A request imported
    /// before stays where the user keeps it. Throws as parseSpec and generateRequests do.
    [[nodiscard]] OpenApiImportResult importSpec(const SharedList<RequestCollection>& collections, bool force,
                                                 const std::string& projectPath, const std::string& specPath,
                                                 OpenApiGrouping grouping = OpenApiGrouping::CollectionPerTag) const;
    /// The same for a document already parsed: the window writes the very tree it merged as the snapshot.
    [[nodiscard]] OpenApiImportResult importSpec(const SharedList<RequestCollection>& collections, bool force,
                                                 const OpenApiParsedSpec& parsed,
                                                 OpenApiGrouping grouping = OpenApiGrouping::CollectionPerTag) const;

    /// The operations added, modified (in the five compared parts) and removed since `previous`; an absent one
    /// counts as an empty document.
    [[nodiscard]] static OpenApiChangeReport diffSpecs(DocumentNode current, DocumentNode previous);

    /// An operation of a path item with the method it answers: the fixed keys (get … trace, and query) in the
    /// upper case of their method, then those under "additionalOperations" under the method as written there.
    struct PathOperation
    {
        std::string method;
        DocumentNode operation; // as written: a reference is not yet followed
    };
    [[nodiscard]] static std::vector<PathOperation> operationsOf(DocumentNode pathItem);

    /// The "url" of the document's first server, as written.
    [[nodiscard]] static std::optional<std::string> firstServerUrl(const OpenApiParsedSpec& spec);
    /// What importing `document` would do to a "baseUrl" whose value is now `current`: nothing when the document
    /// names no server or the value is already its URL. The value counts as the user's own when it is set and is not
    /// the URL of the last imported document (`snapshot`), or there was none.
    static std::optional<BaseUrlChange> baseUrlChange(DocumentNode document, DocumentNode snapshot,
                                                      const std::optional<std::string>& current);

private:
    friend class ::TestOpenApiImportService;

    // Every reference is resolved against the document of the operation at hand.
    struct ImportContext
    {
        DocumentNode root;
    };

    // Resolving hands out views into the document rather than copies: nothing downstream changes them, and
    // copying a shared schema for every operation of a large description costs more than the whole rest.
    using ContentMap = std::vector<std::pair<std::string_view, DocumentNode>>;

    struct OperationInputs
    {
        std::string fallbackTag;
        std::string path;
        std::string importKey;
        std::string method;
        std::string name;
        std::optional<std::string> operationId;
        DocumentNode operation;
        DocumentNode pathItem;
        std::vector<DocumentNode> pathParameters;
        const std::string& relativePath;
    };

    /// The parts of one operation the change report compares, pointing into its document.
    struct ComparedOperation
    {
        std::string key; // "GET /pets"
        DocumentNode summary;
        DocumentNode operationId;
        std::vector<DocumentNode> parameters; // the path item's, then the operation's
        DocumentNode requestBody;
        DocumentNode security; // the operation's, else the path item's, else the document's
    };
    static std::vector<ComparedOperation> comparedOperations(DocumentNode document);
    static DocumentNode resolveRef(std::string_view reference, const ImportContext& context);
    /// A map with its reference followed; absent when it is no map or its reference leads nowhere.
    static DocumentNode resolveNullableMap(DocumentNode value, const ImportContext& context, int links = 0);
    /// The same, with an empty map for absent.
    static DocumentNode resolveMap(DocumentNode value, const ImportContext& context, int links = 0);
    static ContentMap contentMap(DocumentNode owner, const ImportContext& context);
    static DocumentNode firstJsonContent(const ContentMap& content, const ImportContext& context);
    static std::optional<std::string> extractFirstServerUrl(DocumentNode document, const ImportContext& context);

    [[nodiscard]] VelmoraRequest buildRequest(const ImportContext& context, const OperationInputs& inputs,
                                              bool& bodyCut, Json& parameterValues) const;
    static std::vector<DocumentNode> parameterList(DocumentNode value, const ImportContext& context);
    /// The value a parameter offers for its placeholder: its schema's default, its own (Swagger 2.0), its example,
    /// its first named example's value, its schema's example or first of examples. Only text, a number or true or
    /// false: a list or a map has no one form in a URL.
    static std::optional<Json> parameterValue(DocumentNode parameter, const ImportContext& context);
    static RequestAuth extractAuth(DocumentNode root, DocumentNode operation, DocumentNode pathItem);
    /// A Swagger 2.0 body: its "body" parameter's value, or its "formData" fields, as the operation "consumes".
    static RequestBodyData swaggerBody(const ImportContext& context, const OperationInputs& inputs,
                                       DocumentNode bodyParameter, OrderedStringMap formFields, bool fileField,
                                       OrderedStringMap& headers, bool& bodyCut);
    static std::optional<Json> extractExample(DocumentNode media, const ImportContext& context);
    static std::optional<Json> extractSchemaExample(DocumentNode schema, const ImportContext& context);
    // The same; `cut` tells whether a generated value reached kMaxBodyBytes.
    static std::optional<Json> extractExample(DocumentNode media, const ImportContext& context, bool& cut);
    static std::optional<Json> extractSchemaExample(DocumentNode schema, const ImportContext& context, bool& cut);
    static std::optional<Json> generateJsonFromSchema(DocumentNode schema, const ImportContext& context);
    /// The same, within `bytesLeft` bytes of compact JSON; `cut` tells whether the budget stopped it.
    static std::optional<Json> generateJsonFromSchema(DocumentNode schema, const ImportContext& context,
                                                      std::size_t bytesLeft, bool& cut);
    /// `ancestors` are the schemas being generated around this one: meeting one of them again is a cycle.
    static std::optional<Json> generateValue(DocumentNode schema, const ImportContext& context,
                                             std::vector<std::uint32_t>& ancestors, std::size_t& nodesLeft,
                                             std::size_t& bytesLeft);

    std::function<std::string()> m_newId;
};

} // namespace velmora
