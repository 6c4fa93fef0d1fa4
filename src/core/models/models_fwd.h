// Forward declarations for headers that only pass records around.
#pragma once

namespace velmora {

struct VelmoraRequest;
struct RequestBodyData;
struct RequestAuth;
struct RequestMetadata;
struct RequestCollection;
struct EnvironmentFile;
struct AppSettings;
struct RequestHistoryEntry;
struct ProjectWorkspace;
struct RecentProject;
struct AppUpdateInfo;
struct AppUpdateChange;
struct AppUpdateProgress;

} // namespace velmora
