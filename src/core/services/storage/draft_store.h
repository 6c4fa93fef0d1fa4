// The open request tabs of each project and their unsaved drafts, kept outside the project in the per-user data
// folder, so that a restart or a crash loses no edit and nothing unsaved ever lands in `.velmora`.
#pragma once

#include "core/utilities/json.h"

#include <QFuture>
#include <QThreadPool>

#include <optional>
#include <string>

namespace velmora {

class DraftStore
{
public:
    /// Each project's tabs live in "drafts/<hash>.json" of the per-user folder (userfiles::folder()).
    DraftStore();
    ~DraftStore();
    DraftStore(const DraftStore&) = delete;
    DraftStore& operator=(const DraftStore&) = delete;

    /// What was kept for the project; nothing when there is nothing, or it cannot be read.
    [[nodiscard]] std::optional<Json> load(const std::string& rootPath) const;
    /// Writes atomically on the store's own worker, in the order of the calls.
    QFuture<void> save(const std::string& rootPath, Json kept);
    /// The same, finished before it returns (the last write when the window closes).
    void saveNow(const std::string& rootPath, const Json& kept);

    [[nodiscard]] std::string fileFor(const std::string& rootPath) const;

private:
    [[nodiscard]] std::string folder() const;

    QThreadPool m_worker;
};

} // namespace velmora
