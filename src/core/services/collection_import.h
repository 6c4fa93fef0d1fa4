// Bringing other API clients' work in: their files read into collections, requests and environments, with a list
// of everything that could not come along. Reading never touches the project; the controller then adds it all in
// one save.
#pragma once

#include "core/models/velmora_request.h"
#include "core/utilities/json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class ImportFormat { Auto, Postman, Har, Curl };

/// "auto", "postman", "har", "curl"; none for any other name.
std::optional<ImportFormat> importFormatNamed(std::string_view name);

struct ImportedCollection
{
    std::string name; // a folder's is its path: "Shop / Orders"
    std::vector<VelmoraRequest> requests;
};

struct ImportedEnvironment
{
    std::string name;
    JsonValue variables = JsonValue::emptyObject(); // name to value, in order
    std::vector<std::string> secretNames;
};

struct CollectionImport
{
    std::vector<ImportedCollection> collections;
    std::vector<ImportedEnvironment> environments;
    /// What did not come along, each naming its place: "Shop / Orders / Create order: a pre-request script".
    std::vector<std::string> notCarried;

    [[nodiscard]] std::size_t requestCount() const;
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

/// The file read as its format (recognised by its content when Auto). Throws FormatError naming the file and the
/// place of the fault; StorageError when it cannot be read.
CollectionImport readImportFile(const std::string& path, const ImportOptions& options, const std::function<std::string()>& newId);

/// A HAR 1.2 recording: one request per entry, in a collection called `collectionName`.
CollectionImport readHar(const Json& document, const std::string& shownName, const std::string& collectionName, bool onlyXhr,
                         const std::function<std::string()>& newId);

/// A Postman collection (v2.0 or v2.1) or environment, already parsed; `shownName` names it in messages.
CollectionImport readPostman(const Json& document, const std::string& shownName, const std::function<std::string()>& newId);

} // namespace velmora
