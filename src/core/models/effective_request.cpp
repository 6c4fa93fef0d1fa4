// Walking from the collection through each folder to the request, nearer levels overriding further ones.
#include "core/models/effective_request.h"

#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>

namespace velmora {

std::string SettingSource::described() const
{
    return (level == Level::Collection ? "from collection " : "from folder ") + name;
}

std::vector<const RequestFolder*> folderChain(const RequestCollection& collection,
                                              const std::optional<std::string>& folderId)
{
    std::vector<const RequestFolder*> chain;
    const std::string* next = folderId ? &*folderId : nullptr;
    while (next && chain.size() < kMaxFolderChain) {
        const auto it = std::ranges::find(collection.folders, *next, &RequestFolder::id);
        // A parent met again is a loop: the chain ends before it.
        if (it == collection.folders.end() || std::ranges::find(chain, &*it) != chain.end()) break;
        chain.push_back(&*it);
        next = it->parentId ? &*it->parentId : nullptr;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

std::string folderPath(const RequestCollection& collection, const std::string& folderId)
{
    std::string path;
    for (const RequestFolder* folder : folderChain(collection, folderId))
        path += (path.empty() ? "" : " / ") + folder->name;
    return path;
}

std::vector<const VelmoraRequest*> requestsInTreeOrder(const RequestCollection& collection,
                                                       const std::optional<std::string>& folderId)
{
    // Each folder hangs from the parent its chain gives it (a folder whose parent is missing, or the top of a loop,
    // from the collection), each request from its folder when that exists: one pass, then one walk.
    using Level = std::optional<std::string_view>;
    std::map<Level, std::vector<const RequestFolder*>> children;
    std::map<Level, std::vector<const VelmoraRequest*>> requests;
    std::set<std::string_view> known;
    for (const RequestFolder& folder : collection.folders) {
        known.insert(folder.id);
        const std::vector<const RequestFolder*> chain = folderChain(collection, folder.id);
        children[chain.size() < 2 ? Level() : Level(chain[chain.size() - 2]->id)].push_back(&folder);
    }
    for (const VelmoraRequest& request : collection.requests)
        requests[request.folderId && known.contains(*request.folderId) ? Level(*request.folderId) : Level()].push_back(
            &request);
    std::vector<const VelmoraRequest*> ordered;
    std::set<std::string_view> walked;
    const auto walk = [&](Level top) {
        std::vector<std::pair<Level, bool>> pending{{top, false}}; // the level, and whether its folders are done
        while (!pending.empty()) {
            auto [level, expanded] = pending.back();
            pending.pop_back();
            if (expanded) {
                for (const VelmoraRequest* request : requests[level]) ordered.push_back(request);
                continue;
            }
            if (level && !walked.insert(*level).second) continue; // a loop of parents is walked once
            // Its own requests after its subfolders, which are walked in order: pushed in reverse onto the stack.
            pending.emplace_back(level, true);
            const std::vector<const RequestFolder*>& below = children[level];
            for (auto folder = below.rbegin(); folder != below.rend(); ++folder)
                pending.emplace_back(Level((*folder)->id), false);
        }
    };
    if (folderId) {
        if (known.contains(*folderId)) walk(Level(*folderId));
        return ordered;
    }
    // The folders no walk from the collection reaches (a loop of parents) come before its own requests, in order.
    std::vector<const VelmoraRequest*> own = std::move(requests[Level()]);
    requests[Level()].clear();
    walk(Level());
    for (const RequestFolder& folder : collection.folders)
        if (!walked.contains(folder.id)) walk(Level(folder.id));
    ordered.insert(ordered.end(), own.begin(), own.end());
    return ordered;
}

EffectiveRequest effectiveRequest(const RequestCollection& collection, const VelmoraRequest& request)
{
    const std::vector<const RequestFolder*> chain = folderChain(collection, request.folderId);
    struct Level
    {
        const InheritedSettings* settings;
        SettingSource source;
    };
    std::vector<Level> levels{{&collection.settings, {SettingSource::Level::Collection, collection.name}}};
    for (const RequestFolder* folder : chain)
        levels.push_back({&folder->settings, {SettingSource::Level::Folder, folder->name}});

    EffectiveRequest effective{.request = request};
    // Authentication: the nearest level that sets one, the request first; "None" ends the chain.
    if (request.auth.type == AuthType::Inherit) {
        effective.request.auth = RequestAuth{};
        for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
            if (level->settings->auth.type == AuthType::Inherit) continue;
            effective.request.auth = level->settings->auth;
            // A collection without authentication is the default, not a choice that came from it.
            const bool unset =
                level->source.level == SettingSource::Level::Collection && level->settings->auth.type == AuthType::None;
            if (!unset) effective.authSource = level->source;
            break;
        }
        if (effective.request.auth.type == AuthType::Inherit) effective.request.auth = RequestAuth{};
    }

    // Headers: each name once, from the nearest level that sets it; the request's own (on or off) win over all.
    // They go out outermost first, as the tree reads.
    std::set<std::string> taken;
    for (const auto& [name, value] : request.headers) taken.insert(lowerCase(name));
    for (const auto& [name, value] : request.disabledHeaders) taken.insert(lowerCase(name));
    std::vector<std::pair<std::size_t, InheritedHeader>> found; // the level's depth, the header
    for (std::size_t depth = levels.size(); depth-- > 0;)
        for (const auto& [name, value] : levels[depth].settings->headers)
            if (taken.insert(lowerCase(name)).second) found.push_back({depth, {name, value, levels[depth].source}});
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!found.empty()) {
        OrderedStringMap::Builder headers;
        for (auto& [depth, header] : found) {
            headers.set(header.name, header.value);
            effective.inheritedHeaders.push_back(std::move(header));
        }
        for (const auto& [name, value] : request.headers) headers.set(name, value);
        effective.request.headers = std::move(headers).build();
    }

    // Variables: the collection's, then each folder's over them.
    Json variables = Json::object();
    for (const Level& level : levels)
        for (const auto& [name, value] : level.settings->variables.get().items()) {
            variables[name] = value;
            effective.variableSources[name] = level.source;
        }
    if (!variables.empty()) effective.variables = JsonValue(std::move(variables));

    // Captures and assertions: every level's, outermost first, the request's own last, so a nearer capture of a
    // name sets it after a further one.
    const auto gathered = [&](auto member, const auto& own) {
        std::remove_cvref_t<decltype(own)> rows;
        for (const Level& level : levels)
            for (const auto& row : (*level.settings).*member) rows.push_back(row);
        if (rows.empty()) return own;
        rows.insert(rows.end(), own.begin(), own.end());
        return rows;
    };
    effective.request.captures = gathered(&InheritedSettings::captures, request.captures);
    effective.request.assertions = gathered(&InheritedSettings::assertions, request.assertions);
    for (const Level& level : levels)
        for (const ResponseCapture& capture : level.settings->captures)
            effective.inheritedChecks.push_back({capture.name + " \u2190 " + capture.source, level.source});
    for (const Level& level : levels)
        for (const ResponseAssertion& assertion : level.settings->assertions)
            effective.inheritedChecks.push_back({assertion.name(), level.source});
    return effective;
}

JsonValue sendVariables(const EffectiveRequest& effective, const JsonValue& environment, const JsonValue& globals)
{
    const bool noGlobals = !globals.get().is_object() || globals.get().empty();
    if (effective.variables.get().empty() && noGlobals) return environment;
    Json variables = noGlobals ? Json::object() : globals.get();
    for (const JsonValue* scope : {&effective.variables, &environment})
        if (scope->get().is_object())
            for (const auto& [name, value] : scope->get().items()) variables[name] = value;
    return JsonValue(std::move(variables));
}

std::map<std::string, std::string> sendVariableSources(const EffectiveRequest& effective,
                                                       const EnvironmentFile* environment, const JsonValue& globals,
                                                       const JsonValue& session)
{
    const auto fromEnvironment = [&](const std::string& name) {
        return environment &&
               (environment->variables.get().contains(name) || environment->currentValues.get().contains(name));
    };
    std::map<std::string, std::string> sources;
    for (const auto& [name, source] : effective.variableSources)
        if (!fromEnvironment(name)) sources[name] = source.described();
    if (globals.get().is_object())
        for (const auto& [name, value] : globals.get().items())
            if (!fromEnvironment(name) && !effective.variableSources.contains(name)) sources[name] = "from globals";
    if (environment)
        for (const auto& [name, value] : environment->currentValues.get().items())
            sources[name] = "your current value in " + environment->name;
    if (session->is_object())
        for (const auto& [name, value] : session->items()) sources[name] = "captured by a send this session";
    return sources;
}

const RequestCollection* collectionOf(const ProjectWorkspace& workspace, const std::string& requestId)
{
    for (const RequestCollection& collection : workspace.collections)
        for (const VelmoraRequest& request : collection.requests)
            if (request.id == requestId) return &collection;
    return nullptr;
}

EffectiveRequest effectiveRequestIn(const ProjectWorkspace* workspace, const VelmoraRequest& request)
{
    const RequestCollection* collection = workspace ? collectionOf(*workspace, request.id) : nullptr;
    if (collection) return effectiveRequest(*collection, request);
    EffectiveRequest effective{.request = request};
    if (effective.request.auth.type == AuthType::Inherit) effective.request.auth = RequestAuth{};
    return effective;
}

} // namespace velmora
