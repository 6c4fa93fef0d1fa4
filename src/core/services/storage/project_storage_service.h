// The only code that touches a project's `.velmora` folder: creates it with defaults, loads the whole workspace,
// writes it back crash-safely, and keeps the OpenAPI bookkeeping files.
#pragma once

#include "core/models/workspace_records.h"
#include "core/utilities/document_tree.h"
#include "core/utilities/json.h"

#include <QFuture>
#include <QThreadPool>

#include <optional>
#include <string>
#include <vector>

namespace velmora {

/// What an OpenAPI import saves with the collections it made, in the same transaction: the document becomes the
/// current snapshot (the current one moves to the previous one), and the list of imported documents notes its path
/// with the settings' `lastOpenApiImportAt`.
struct ImportedDocument
{
    std::string specPath;
    DocumentTree document;
    /// The snapshot's text when the caller has it made already (beside the merge): it is what prettyText writes.
    std::optional<QFuture<ByteBuffer>> snapshotText;
};

/// What a command that sends reads of a project: the settings, one environment and the collections it names, never
/// the history. A collection file that cannot hold what is named is not parsed, which keeps a send in a project of
/// thousands of requests as quick as in one of a few.
struct ReadScope
{
    std::optional<std::string> environmentId; // else the selected one, else the first by name
    std::optional<std::string> collection;    // the collections of this id, else of this name; all when unset
    std::optional<std::string> requestId;     // the first collection, by name, holding this request
};

class ProjectStorageService
{
public:
    ProjectStorageService();
    ~ProjectStorageService();
    ProjectStorageService(const ProjectStorageService&) = delete;
    ProjectStorageService& operator=(const ProjectStorageService&) = delete;

    // Every asynchronous operation runs on the store's one worker thread, in the order it was called.

    /// Creates what is missing of the structure, then loads the whole workspace (all or nothing).
    QFuture<ProjectWorkspace> openProject(std::string projectPath);
    /// Writes every changed file of the workspace and deletes stale ones, all as one transaction: when it fails
    /// nothing was changed, and when the process dies midway the next open finishes it. Saves of one project are
    /// serialised across processes, and a save that finds a file changed by someone else since this process read
    /// or wrote it writes nothing and fails with ProjectChangedError.
    QFuture<void> saveWorkspace(ProjectWorkspace workspace);
    /// The same; true when a file this save leaves as it was had been changed by another program since this process
    /// last saw it. That version stays on disk, so the caller reads the project again to show it.
    QFuture<bool> saveWorkspaceAndReport(ProjectWorkspace workspace, std::optional<ImportedDocument> imported = {});
    /// The current snapshot, or nothing when there is none yet.
    QFuture<std::optional<DocumentTree>> readCurrentOpenApiSnapshot(std::string projectPath);

    /// The slug of the name plus ".json".
    static std::string createCollectionFileName(std::string_view name);
    /// The first well-known OpenAPI file directly in the project folder, by its bare name.
    static std::optional<std::string> detectOpenApiSpec(const std::string& projectPath);
    /// The document path joined to the project folder (unless absolute) and normalised.
    static std::string absoluteSpecPath(const std::string& projectPath, const std::string& specPath);

    // The same work, blocking, for callers that are already off the UI thread.
    static ProjectWorkspace openProjectNow(const std::string& projectPath);
    /// True when another program's newer version of a file this save does not change was kept (see above).
    static bool saveWorkspaceNow(const ProjectWorkspace& workspace,
                                 const std::optional<ImportedDocument>& imported = {});
    /// Loads an existing project without creating or changing anything in its folder.
    static ProjectWorkspace readProjectNow(const std::string& projectPath);
    /// What a send or a run needs and nothing else (see ReadScope), read without creating or changing anything.
    /// Missing files and folders count as their defaults.
    static ProjectWorkspace readForRunNow(const std::string& projectPath, const ReadScope& scope);
    /// Puts the entry first in the project's history, which keeps at most `keep` entries: the history's file alone is
    /// read and written, as one transaction under the project's lock, so no entry another program added is lost.
    static void recordHistoryNow(const std::string& projectPath, RequestHistoryEntry entry, std::size_t keep);

private:
    QThreadPool m_worker;
};

/// Makes a stored file name safe to use inside its folder: the last path component, or the slug of `name` plus
/// ".json" when that is empty, "." or "..", or does not end in ".json".
std::string safeFileName(std::string_view storedFileName, std::string_view name);

/// `fileName`, or the first of `stem-2.json`, `stem-3.json`, … that no name in `taken` uses (compared
/// case-insensitively, so that a new name never clashes on any file system).
std::string uniqueFileName(const std::string& fileName, const std::vector<std::string>& taken);

} // namespace velmora
