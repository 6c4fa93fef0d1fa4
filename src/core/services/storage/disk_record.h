// What this process last saw of each file of its projects: the bytes' hash and signature of every file read or
// written, and the saved form of each collection and history. Used by the storage service only.
#pragma once

#include "core/models/workspace_records.h"
#include "core/services/storage/file_io.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace velmora {

inline std::size_t hashOf(std::string_view bytes)
{
    return std::hash<std::string_view>{}(bytes);
}

// The hash of the bytes a record was saved as, kept with the record: a collection that is the same value as at the
// last save (which its shared requests make cheap to tell) is not serialised again.
template <typename Source> class SavedForms
{
public:
    std::optional<std::size_t> hashOf(const std::string& path, const Source& source) const
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_forms.find(path);
        if (it == m_forms.end() || !(it->second.first == source)) return std::nullopt;
        return it->second.second;
    }
    void remember(const std::string& path, Source source, std::size_t hash)
    {
        const std::lock_guard lock(m_mutex);
        m_forms.insert_or_assign(path, std::pair{std::move(source), hash});
    }
    void forgetUnder(const std::string& folder)
    {
        const std::lock_guard lock(m_mutex);
        const std::string prefix = folder + "/";
        std::erase_if(m_forms, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::pair<Source, std::size_t>> m_forms;
};

// What this process last read from or wrote to each file of its projects. A save that finds a file changed since
// then (another program, a second window, `git pull`) must neither overwrite nor delete it. A file whose signature
// has not moved since is that version without being read again: a save reads only what changed.
class DiskRecord
{
public:
    struct Seen
    {
        std::size_t hash = 0;
        std::optional<fileio::FileSignature> signature;
        std::optional<std::size_t> sameValueAs; // the hash of other bytes that hold the same values
    };

    /// The one record of this process. Every save and read of a project goes through it, the window's worker
    /// and a command's direct calls alike: two records of one file would let one overwrite what the other read.
    static DiskRecord& instance();

    /// The saved forms of collections and histories, kept beside the files they were written to.
    SavedForms<RequestCollection>& collections() { return m_collections; }
    SavedForms<SharedList<RequestHistoryEntry>>& histories() { return m_histories; }
    /// Forgets everything seen under the folder: files, and the saved forms of their records.
    void forgetProject(const std::string& folder)
    {
        forgetUnder(folder);
        m_collections.forgetUnder(folder);
        m_histories.forgetUnder(folder);
    }

    void remember(const std::string& path, std::size_t hash, std::optional<fileio::FileSignature> signature)
    {
        const std::lock_guard lock(m_mutex);
        m_seen[path] = Seen{hash, signature, std::nullopt};
    }
    void remember(const std::string& path, std::string_view bytes, std::optional<fileio::FileSignature> signature)
    {
        remember(path, hashOf(bytes), signature);
    }
    /// The file holds the values of the bytes of `hash`, in a layout of its own that a save leaves alone.
    void rememberSameValue(const std::string& path, std::size_t hash)
    {
        const std::lock_guard lock(m_mutex);
        if (const auto it = m_seen.find(path); it != m_seen.end()) it->second.sameValueAs = hash;
    }
    void forget(const std::string& path)
    {
        const std::lock_guard lock(m_mutex);
        m_seen.erase(path);
    }
    void forgetUnder(const std::string& folder)
    {
        const std::lock_guard lock(m_mutex);
        const std::string prefix = folder + "/";
        std::erase_if(m_seen, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    }
    /// Whether this process ever wrote or read the file (and has not deleted it since).
    bool knows(const std::string& path) const
    {
        const std::lock_guard lock(m_mutex);
        return m_seen.contains(path);
    }
    /// Whether the file is as this process last saw it; a file it never saw only when it does not exist.
    bool unchanged(const std::string& path, const std::optional<std::string>& bytes) const
    {
        return unchangedHash(path, bytes ? std::optional(hashOf(*bytes)) : std::nullopt);
    }
    bool unchangedHash(const std::string& path, std::optional<std::size_t> hash) const
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_seen.find(path);
        if (!hash) return it == m_seen.end();
        return it != m_seen.end() && it->second.hash == *hash;
    }
    /// What this process last saw of the file, when its signature vouches that it is still that version.
    std::optional<Seen> vouchedFor(const std::string& path, const std::optional<fileio::FileSignature>& current) const
    {
        if (!current) return std::nullopt;
        const std::lock_guard lock(m_mutex);
        const auto it = m_seen.find(path);
        if (it == m_seen.end() || !it->second.signature || !it->second.signature->isSettled() ||
            !it->second.signature->sameFileVersion(*current))
            return std::nullopt;
        return it->second;
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Seen> m_seen;
    SavedForms<RequestCollection> m_collections;
    SavedForms<SharedList<RequestHistoryEntry>> m_histories;
};

} // namespace velmora
