// The responses of the requests sent in this run, one per request, kept by recency. Their bodies are held under a
// bound: the newest few large ones, and never more than a set number of bytes in all, every form of a body counted
// (see RequestExecutionResult::bodyBytes). An older body is dropped for good, its figures, headers and timeline
// kept, so a long session of large responses does not grow without end. The newest body is always kept.
#pragma once

#include "core/services/http/request_execution_result.h"

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace velmora {

class ResponseMemory
{
public:
    /// A body of at least this size counts as large.
    static constexpr std::size_t kLargeBodyBytes = 1024 * 1024;
    static constexpr std::size_t kMaxLargeBodies = 3;
    static constexpr std::size_t kMaxBodyBytes = 256 * 1024 * 1024;

    explicit ResponseMemory(std::size_t maxBodyBytes = kMaxBodyBytes)
        : m_maxBodyBytes(maxBodyBytes)
    {
    }

    /// Keeps the result as the newest, dropping the bodies of older ones beyond the bound.
    void remember(const std::string& key, RequestExecutionResult result);
    /// The result, which becomes the newest: a response looked at again is the last one to lose its body.
    std::optional<RequestExecutionResult> recall(const std::string& key);
    void forget(const std::string& key);

private:
    void dropOldBodies();

    std::size_t m_maxBodyBytes;
    std::list<std::string> m_recency; // newest first
    struct Entry
    {
        RequestExecutionResult result;
        std::list<std::string>::iterator place;
    };
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace velmora
