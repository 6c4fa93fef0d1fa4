// Prints records as their compact JSON for test failure messages.
#include "tests/support/test_printers.h"

#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

char* print(const std::string& text)
{
    return qstrdup(text.c_str());
}

} // namespace

char* toString(const VelmoraRequest& value)
{
    return print(compactJson(value.toJson()));
}
char* toString(const RequestBodyData& value)
{
    return print(compactJson(value.toJson()));
}
char* toString(const RequestAuth& value)
{
    return print(compactJson(value.toJson()));
}
char* toString(const RequestMetadata& value)
{
    return print(compactJson(value.toJson()));
}
char* toString(const RequestCollection& value)
{
    return print(compactJson(value.toJson()));
}
char* toString(const AppSettings& value)
{
    return print(compactJson(value.toJson()));
}
char* toString(const RequestHistoryEntry& value)
{
    return print(compactJson(value.toJson()));
}
char* toString(const RecentProject& value)
{
    return print(compactJson(value.toJson()));
}
char* toString(const JsonValue& value)
{
    return print(compactJson(value.get()));
}

char* toString(const EnvironmentFile& value)
{
    return print(value.id + " (" + value.fileName + "): " + compactJson(value.toJson()));
}

char* toString(const OrderedStringMap& value)
{
    Json object = Json::object();
    for (const auto& [key, entry] : value) object.get_ref<Json::object_t&>().emplace_back(key, entry);
    return print(compactJson(object));
}

char* toString(const ProjectWorkspace& value)
{
    Json json = Json::object();
    json["rootPath"] = value.rootPath;
    json["settings"] = value.settings.toJson();
    json["environments"] = Json::array();
    for (const auto& environment : value.environments)
        json["environments"].push_back({{"id", environment.id}, {"variables", environment.toJson()}});
    json["collections"] = Json::array();
    for (const auto& collection : value.collections) json["collections"].push_back(collection.toJson());
    json["history"] = Json::array();
    for (const auto& entry : value.history) json["history"].push_back(entry.toJson());
    return print(compactJson(json));
}

} // namespace velmora

namespace QTest {

template <> char* toString(const std::string& value)
{
    return QTest::toPrettyCString(value.data(), static_cast<qsizetype>(value.size()));
}

template <> char* toString(const velmora::Json& value)
{
    return velmora::print(velmora::compactJson(value));
}

template <> char* toString(const std::optional<std::string>& value)
{
    return value ? toString(*value) : qstrdup("(absent)");
}

template <> char* toString(const std::map<std::string, std::string>& value)
{
    velmora::Json json = velmora::Json::object();
    for (const auto& [key, text] : value) json[key] = text.size() > 80 ? text.substr(0, 80) + "…" : text;
    return velmora::print(velmora::compactJson(json));
}

template <> char* toString(const std::vector<std::string>& value)
{
    velmora::Json json = velmora::Json::array();
    for (const auto& text : value) json.push_back(text);
    return velmora::print(velmora::compactJson(json));
}

template <> char* toString(const std::set<std::string>& value)
{
    return toString(std::vector<std::string>(value.begin(), value.end()));
}

} // namespace QTest
