// Lets a failed QCOMPARE of two records, JSON values or std::string show both sides instead of nothing.
#pragma once

#include "core/models/workspace_records.h"
#include "core/utilities/json.h"

#include <QMetaType>
#include <QTest>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// Each overload turns one record into text for QTest, which looks in the namespace of a value's
// own type, so the records have theirs here in velmora. The returned text is a heap array that
// QTest frees with delete[], so an implementation must allocate it with new[] or through QTest.
char* toString(const VelmoraRequest& value);
char* toString(const RequestBodyData& value);
char* toString(const RequestAuth& value);
char* toString(const RequestMetadata& value);
char* toString(const RequestCollection& value);
char* toString(const EnvironmentFile& value);
char* toString(const AppSettings& value);
char* toString(const RequestHistoryEntry& value);
char* toString(const RecentProject& value);
char* toString(const ProjectWorkspace& value);
char* toString(const OrderedStringMap& value);
char* toString(const JsonValue& value);

} // namespace velmora

namespace QTest {
// Standard types would not lead the lookup to velmora, so they get specialisations. C++ wants
// these declared before anything instantiates the template.
template <> char* toString(const std::string& value);
template <> char* toString(const velmora::Json& value);
template <> char* toString(const std::optional<std::string>& value);
template <> char* toString(const std::map<std::string, std::string>& value);
template <> char* toString(const std::vector<std::string>& value);
template <> char* toString(const std::set<std::string>& value);
} // namespace QTest

// Needed at global scope so that these types can be columns of a data table.
Q_DECLARE_METATYPE(velmora::Json)
Q_DECLARE_METATYPE(velmora::VelmoraRequest)
Q_DECLARE_METATYPE(velmora::RequestMetadata)
Q_DECLARE_METATYPE(velmora::RequestCollection)
Q_DECLARE_METATYPE(velmora::AppSettings)
Q_DECLARE_METATYPE(velmora::RequestTimeouts)
Q_DECLARE_METATYPE(velmora::OrderedStringMap)
Q_DECLARE_METATYPE(velmora::RequestBodyType)
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::optional<std::string>)
