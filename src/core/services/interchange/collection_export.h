// Leaving is possible: the project's collections as Postman v2.1 collections and its environments as Postman
// environments, which Postman and the peers that read its format import as they are.
#pragma once

#include "core/models/workspace_records.h"

#include <string>
#include <vector>

namespace velmora {

struct ExportedFile
{
    std::string fileName; // "shop.postman_collection.json"
    std::string text;
};

/// One Postman collection per top-level name: "Shop" and "Shop / Orders" become the collection "Shop" with the
/// folder "Orders", as importing them made them. With `collectionId`, only that collection (and the folders under
/// its name) and no environments. Secret values are left empty, their names kept and marked secret.
/// A URL as a Postman collection keeps it: `raw` and its parts (`protocol`, `host`, `port`, `path`, and a `variable`
/// for each ":name" segment), as Postman's own reader takes them apart. The query is the caller's.
Json postmanUrl(const std::string& raw);

std::vector<ExportedFile> exportPostman(const ProjectWorkspace& workspace, const std::string& collectionId = {});

/// The history as a HAR 1.2 recording ("history.har"), newest first as it is kept: each exchange's request as it was
/// sent, placeholders as written, and its status and time. The responses' bodies are not kept, so none is written.
ExportedFile exportHistoryHar(const ProjectWorkspace& workspace);

} // namespace velmora
