// Bringing other API clients' work in: their files read into collections, requests and environments, with a list
// of everything that could not come along. Reading never touches the project; the controller then adds it all in
// one save.
#pragma once

#include "core/models/request_tree.h"
#include "core/models/velmora_request.h"
#include "core/utilities/json.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class ImportFormat
{
    Auto,
    Postman,
    Insomnia,
    Bruno,
    Har,
    OpenApi,
    Curl
};

/// "auto", "postman", "insomnia", "bruno", "har", "openapi", "curl"; none for any other name.
std::optional<ImportFormat> importFormatNamed(std::string_view name);

struct ImportedCollection
{
    std::string name;                     // the collection's, or what stands for it (a HAR's file name, an OpenAPI tag)
    std::vector<VelmoraRequest> requests; // every request, whatever its folder
    std::vector<RequestFolder> folders;   // a format read as a tree keeps its folders here
    InheritedSettings settings{.auth = RequestAuth{.type = AuthType::None}};
};

struct ImportedEnvironment
{
    std::string name;
    JsonValue variables = JsonValue::emptyObject(); // name to value, in order
    std::vector<std::string> secretNames;
};

/// An OpenAPI or Swagger document is not read into collections here: the project links it, and its own import
/// merges it, so that importing it again updates what it made.
struct OpenApiSource
{
    std::string path;                           // the file; empty when it came from an address and is not saved yet
    std::string fileName;                       // what it is called in the project when it is copied in
    std::shared_ptr<const std::string> fetched; // the text fetched from an address, to be saved into the project
    std::string address;                        // that address
    std::string title;                          // its info.title
    std::size_t operations = 0;
};

struct CollectionImport
{
    std::vector<ImportedCollection> collections;
    std::vector<ImportedEnvironment> environments;
    std::vector<OpenApiSource> openApi;
    /// A globals file's values: the user's own, under every project's, not the project's.
    JsonValue globals = JsonValue::emptyObject();
    /// What did not come along, each naming its place: "Shop / Orders / Create order: a pre-request script".
    std::vector<std::string> notCarried;

    [[nodiscard]] std::size_t requestCount() const;
    /// Each File body of the requests with its path, named by its place ("Shop / Upload: ../../.ssh/id_rsa"): a
    /// shared collection can point anywhere, and the person importing it should see where before a send.
    [[nodiscard]] std::vector<std::string> bodyFiles() const;
    /// Another import's parts after this one's.
    void append(CollectionImport other);
};

/// Files larger than this are refused before they are read.
constexpr std::uintmax_t kMaxImportBytes = 256ull * 1024 * 1024;
/// A HAR of more entries is refused: no one means to bring that many requests in from one recording.
constexpr std::size_t kMaxHarEntries = 20'000;

struct ImportOptions
{
    ImportFormat format = ImportFormat::Auto;
    bool onlyXhr = false; // of a HAR, only the requests a page's scripts made (XHR and fetch)
};

/// The file, or a Bruno collection's folder, read as its format (recognised by its content when Auto). Throws
/// FormatError naming the file and the place of the fault; StorageError when it cannot be read.
CollectionImport readImportFile(const std::string& path, const ImportOptions& options,
                                const std::function<std::string()>& newId);
/// The same for a file's text, fetched or read; `fileName` names it.
CollectionImport readImportText(const std::string& text, const std::string& fileName, const ImportOptions& options,
                                const std::function<std::string()>& newId);

/// What an address serves, read as readImportText reads a file: an OpenAPI document among them comes back with
/// its text, to be saved into the project. Throws StorageError when it cannot be fetched or is not a success.
CollectionImport readImportUrl(const std::string& url, const ImportOptions& options,
                               const std::function<std::string()>& newId, const std::atomic_bool& stop);
/// Whether the text names an address rather than a file: "http://" or "https://".
bool isImportUrl(std::string_view text);

/// Where the project reads an imported OpenAPI document from, from its folder: the document itself when it is in
/// the project, else its copy under its own name in the project's folder, written here. A file of that name that
/// holds something else is replaced only by a document fetched from an address when it is the one the project links
/// now (`linked`): that is the same document, fetched again. Throws Error otherwise.
std::string placeOpenApiDocument(const OpenApiSource& source, const std::string& projectPath,
                                 const std::optional<std::string>& linked);
/// The name a document fetched from `url` is copied into the project under: `<stem>.openapi.json` or
/// `<stem>.openapi.yaml`, its stem made of the address's last part, never starting with a dot.
std::string fetchedDocumentName(const std::string& url, bool json);
/// Whether placing the document copies it into the project.
bool openApiNeedsCopy(const OpenApiSource& source, const std::string& projectPath);

/// An Insomnia export of format 4, parsed from JSON or YAML. `sourceBytes`, the size of the text it was parsed
/// from (else that of its compact form), sets how much copying inherited settings may add.
CollectionImport readInsomnia(const Json& document, const std::string& shownName,
                              const std::function<std::string()>& newId, std::uintmax_t sourceBytes = 0);

/// A Bruno collection: the folder holding its "bruno.json".
CollectionImport readBrunoFolder(const std::string& folder, const std::function<std::string()>& newId);

/// A HAR 1.2 recording: one request per entry, in a collection called `collectionName`.
CollectionImport readHar(const Json& document, const std::string& shownName, const std::string& collectionName,
                         bool onlyXhr, const std::function<std::string()>& newId);

/// A Postman collection (v2.0 or v2.1), environment or globals file, already parsed; `shownName` names it in
/// messages, and `sourceBytes` is as for readInsomnia.
CollectionImport readPostman(const Json& document, const std::string& shownName,
                             const std::function<std::string()>& newId, std::uintmax_t sourceBytes = 0);
/// The enabled values of a Postman globals (or environment) file's "values" list. Throws FormatError naming the
/// place of a fault.
JsonValue readPostmanGlobals(const Json& document, const std::string& shownName);

} // namespace velmora
