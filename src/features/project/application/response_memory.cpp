// The responses of this run, kept by recency with their bodies under a bound.
#include "features/project/application/response_memory.h"

namespace velmora {

void ResponseMemory::remember(const std::string& key, RequestExecutionResult result)
{
    // Emplacing leaves an existing entry as it was, so without this the new result would be lost
    // and the key listed twice.
    forget(key);
    m_recency.push_front(key);
    m_entries.emplace(key, Entry{std::move(result), m_recency.begin()});
    dropOldBodies();
}

std::optional<RequestExecutionResult> ResponseMemory::recall(const std::string& key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) return std::nullopt;
    // Splicing relinks the node without copying, so the stored iterator stays valid.
    m_recency.splice(m_recency.begin(), m_recency, it->second.place);
    return it->second.result;
}

void ResponseMemory::forget(const std::string& key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) return;
    m_recency.erase(it->second.place);
    m_entries.erase(it);
}

void ResponseMemory::dropOldBodies()
{
    std::size_t large = 0;
    std::size_t bytes = 0;
    for (const std::string& key : m_recency) {
        RequestExecutionResult& result = m_entries.at(key).result;
        // Every form of a body counts: the pretty one, the one as it came, their line indexes, its values' index.
        const std::size_t size = result.bodyBytes();
        if (size == 0) continue;
        const bool isLarge = size >= kLargeBodyBytes;
        const bool newest = &key == &m_recency.front();
        if (!newest && ((isLarge && large + 1 > kMaxLargeBodies) || bytes + size > m_maxBodyBytes)) {
            result.body = SharedText();
            result.received = SharedText();
            result.bodyIndex.reset();
            result.bodyDropped = true;
            continue;
        }
        large += isLarge ? 1 : 0;
        bytes += size;
    }
}

} // namespace velmora
