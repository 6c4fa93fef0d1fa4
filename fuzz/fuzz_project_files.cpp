// Feeds arbitrary bytes to the readers of every project file, as the store reads them: a collection, an
// environment, the settings, the history and the recent-projects list. What reads must write back to itself, and
// a collection's requests resolve within its tree.
#include "core/errors.h"
#include "core/models/effective_request.h"
#include "core/models/folder_tree.h"
#include "core/models/workspace_records.h"
#include "core/utilities/path_variables.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

template <typename Read> void roundTrip(const velmora::Json& content, Read read)
{
    try {
        const auto record = read(content);
        // The stored form read again gives the same record.
        if (!(read(velmora::parseJson(velmora::prettyJson(record.toJson()))) == record)) std::abort();
    } catch (const velmora::FormatError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json content;
    try {
        content = parseJson(text);
    } catch (const FormatError&) {
        return 0;
    }
    if (content.is_object()) {
        roundTrip(content, [](const Json& json) { return RequestCollection::fromJson(json); });
        // Whatever tree a file holds (loops of parents, missing folders), every request resolves, and never to Inherit.
        try {
            const RequestCollection collection = RequestCollection::fromJson(content);
            for (const VelmoraRequest& request : collection.requests) {
                if (effectiveRequest(collection, request).request.auth.type == AuthType::Inherit) std::abort();
                // Each of the URL's path names is filled, or said to be empty: never both, never neither.
                const FilledPath path = fillPathVariables(request.url, request.pathVariables);
                for (const std::string& name : pathVariableNames(request.url)) {
                    const std::string* value = request.pathVariables.find(name);
                    const bool filled = value && !value->empty();
                    if (filled == (std::ranges::find(path.empty, name) != path.empty.end())) std::abort();
                }
            }
            // The shown tree holds every folder once, whatever the parents say.
            const FolderTree tree(collection);
            if (tree.inOrder().size() != collection.folders.size()) std::abort();
        } catch (const FormatError&) {
        }
        roundTrip(content, [](const Json& json) { return EnvironmentFile::fromJson(json, "fuzz.json"); });
        roundTrip(content, [](const Json& json) { return AppSettings::fromJson(json); });
        roundTrip(content, [](const Json& json) { return RequestHistoryEntry::fromJson(json); });
        roundTrip(content, [](const Json& json) { return RecentProject::fromJson(json); });
    }
    if (content.is_array())
        for (const Json& entry : content)
            roundTrip(entry, [](const Json& json) { return RequestHistoryEntry::fromJson(json); });
    return 0;
}
