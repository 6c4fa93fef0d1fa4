// Whether a project the crash helper imported into (storage_crash_helper --import) holds one import whole: the
// settings, the list of imported documents, both snapshots and every imported request from the same version.
#pragma once

#include "core/services/storage/project_storage_service.h"
#include "core/utilities/velmora_utils.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace velmora::test {

/// What is mixed, or nothing when the project is whole. Opening the project finishes an interrupted save first, as
/// the application does.
inline std::optional<std::string> halfAppliedImport(const std::string& root)
{
    const ProjectWorkspace workspace = ProjectStorageService::openProjectNow(root);
    const auto readJson = [&](const std::string& relative) -> std::optional<Json> {
        QFile file(QString::fromStdString(root + "/.velmora/" + relative));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return parseJson(file.readAll().toStdString());
    };
    const std::optional<Json> current = readJson("openapi/current_spec.json");
    const std::optional<std::string>& stamp = workspace.settings.lastOpenApiImportAt;
    if (!stamp) {
        if (current || !workspace.collections.empty())
            return "requests or a snapshot without an import in the settings";
        return std::nullopt;
    }
    const int version = std::stoi(stamp->substr(7));
    const std::string number = std::to_string(version);
    if (!current || current->at("info").at("version") != number)
        return "the settings name import " + number + ", the snapshot another";
    const std::optional<Json> previous = readJson("openapi/previous_spec.json");
    if (version > 0 && (!previous || previous->at("info").at("version") != std::to_string(version - 1)))
        return "the previous snapshot is not import " + std::to_string(version - 1);
    const Json specs = readJson("openapi/imported_specs.json").value_or(Json::object()).value("specs", Json::array());
    if (specs.empty() || specs.back().value("importedAt", "") != *stamp)
        return "the list of imported documents does not end with import " + number;
    std::size_t requests = 0;
    for (const RequestCollection& collection : workspace.collections)
        for (const VelmoraRequest& request : collection.requests) {
            ++requests;
            if (!request.name.ends_with(" #" + number))
                return "request \"" + request.name + "\" is not from import " + number;
        }
    if (requests == 0) return "import " + number + " has no requests";
    return std::nullopt;
}

} // namespace velmora::test
