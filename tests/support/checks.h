// Small helpers for assertions: the default settings text, the keys of a JSON object in order, and the message
// of a failure.
#pragma once

#include "core/utilities/json.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <string>
#include <vector>

namespace velmora::test {

/// settings.json of a new project, exactly as written.
inline const std::string kDefaultSettingsText = "{\n"
                                                "  \"linkedOpenApiSpec\": null,\n"
                                                "  \"selectedEnvironmentId\": \"local\",\n"
                                                "  \"leftPanelWidth\": 320.0,\n"
                                                "  \"rightPanelWidth\": 420.0,\n"
                                                "  \"lastOpenApiImportAt\": null,\n"
                                                "  \"lastOpenApiChangeDetectionAt\": null\n"
                                                "}";

inline std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.get_ref<const Json::object_t&>()) keys.push_back(key);
    return keys;
}

/// The message of what `action` throws, or "(no failure)".
template <typename Action> QString failureOf(Action action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(no failure)");
}

} // namespace velmora::test
