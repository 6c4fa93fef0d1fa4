// The page's commands: the palette of commands and requests, and the dialogs the commands open.
#include "features/project/presentation/page/velmora_home_page.h"

#include "core/models/effective_request.h"
#include "core/services/interchange/collection_export.h"
#include "core/services/storage/file_io.h"
#include "features/project/application/folder_transitions.h"
#include "features/project/presentation/dialogs/collection_import_dialog.h"
#include "features/project/presentation/dialogs/environment_dialogs.h"
#include "features/project/presentation/dialogs/level_settings_dialog.h"
#include "features/project/presentation/dialogs/openapi_dialogs.h"
#include "features/project/presentation/page/toast.h"

#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <tuple>

namespace velmora {

namespace {

// Each row ties a command to its palette label. showCommandPalette() uses the index of the chosen
// label to look up the command in the same table, so text and action cannot drift apart.
struct PaletteCommand
{
    PageCommand command;
    const char* label;
};

// The order here is the order on screen, and the size of the table is where the requests begin in
// the palette. A command added here also needs its case in run(), whose switch has no default and
// would silently do nothing for it.
constexpr std::array kPaletteCommands{
    PaletteCommand{PageCommand::OpenProject, "Open Project"},
    PaletteCommand{PageCommand::ImportCurl, "Import from cURL"},
    PaletteCommand{PageCommand::SaveRequest, "Save Request"},
    PaletteCommand{PageCommand::SendRequest, "Send Request"},
    PaletteCommand{PageCommand::ShowSnippets, "Show Snippets"},
    PaletteCommand{PageCommand::ShowHistory, "Show History"},
    PaletteCommand{PageCommand::ProjectInfo, "Project Info"},
    PaletteCommand{PageCommand::Import, "Import\u2026"},
    PaletteCommand{PageCommand::ExportProject, "Export Project\u2026"},
};

} // namespace

const QStringList& VelmoraHomePage::commandPaletteEntries()
{
    static const QStringList entries = [] {
        QStringList labels;
        for (const PaletteCommand& entry : kPaletteCommands) labels << QString::fromUtf8(entry.label);
        return labels;
    }();
    return entries;
}

// Fills `ids` in step with the returned entries, so entry i belongs to ids[i]. That holds only if
// the caller passes an empty vector. Without an open project both stay empty.
QStringList VelmoraHomePage::requestEntries(std::vector<std::pair<std::string, std::string>>& ids) const
{
    QStringList entries;
    if (!m_state.workspace) return entries;
    for (const RequestCollection& collection : m_state.workspace->collections) {
        // All three values go into one arg() call: with chained calls, a "%20" inside a URL could
        // be taken for a placeholder by the next call.
        for (const VelmoraRequest& request : collection.requests) {
            // Method, name and URL: each is what someone may type to find it.
            entries << QStringLiteral("%1  %2  ·  %3")
                           .arg(QString::fromStdString(request.method), fromUtf8(request.name), fromUtf8(request.url));
            ids.emplace_back(collection.id, request.id);
        }
    }
    return entries;
}

void VelmoraHomePage::showCommandPalette()
{
    // Ids are kept as copies rather than pointers into the workspace, because the state may change
    // while the question is open.
    std::vector<std::pair<std::string, std::string>> ids;
    const QStringList entries = commandPaletteEntries() + requestEntries(ids);
    const std::optional<int> chosen = m_questions.choice(this, QStringLiteral("Command Palette"), entries);
    if (!chosen) return; // the palette is closed by now
    const int commands = static_cast<int>(kPaletteCommands.size());
    // The list holds the commands first, then the requests. With nine commands, choice 8 runs the
    // last command, choice 9 selects ids[0] and choice 11 selects ids[2]. A negative choice
    // becomes a huge index in the cast and fails the size check.
    if (*chosen >= 0 && *chosen < commands)
        run(kPaletteCommands[static_cast<std::size_t>(*chosen)].command);
    else if (const auto index = static_cast<std::size_t>(*chosen - commands); index < ids.size())
        m_controller.selectRequest(ids[index].first, ids[index].second);
}

// The list has no commands in front, so the chosen row is the index into `ids` without an offset.
// Unlike the command palette, this one does not open without a project.
void VelmoraHomePage::showRequestPalette()
{
    if (!m_state.workspace) return;
    std::vector<std::pair<std::string, std::string>> ids;
    const QStringList entries = requestEntries(ids);
    const std::optional<int> chosen = m_questions.choice(this, QStringLiteral("Open Request"), entries);
    if (chosen && *chosen >= 0 && static_cast<std::size_t>(*chosen) < ids.size())
        m_controller.selectRequest(ids[static_cast<std::size_t>(*chosen)].first,
                                   ids[static_cast<std::size_t>(*chosen)].second);
}

// Lets the user pick one of the places that `offered` accepts. The result is empty in three cases:
// no project is open, no place was accepted, or the question was cancelled. Callers treat them
// alike and move nothing.
std::optional<TreePlace> VelmoraHomePage::askPlace(const std::function<bool(const TreePlace&)>& offered)
{
    if (!m_state.workspace) return std::nullopt;
    QStringList names;
    std::vector<TreePlace> places;
    for (auto& [place, path] : treePlaces(*m_state.workspace)) {
        if (!offered(place)) continue;
        // Names and places grow only for accepted places, which keeps their indexes equal. If the
        // second of three places is refused, choice 1 is the third place.
        names << fromUtf8(path);
        places.push_back(std::move(place));
    }
    if (places.empty()) return std::nullopt;
    // The question runs the event loop: the controller refuses a place that is gone by then.
    const std::optional<int> chosen = m_questions.choice(this, QStringLiteral("Move To"), names);
    if (!chosen || *chosen < 0 || static_cast<std::size_t>(*chosen) >= places.size()) return std::nullopt;
    return places[static_cast<std::size_t>(*chosen)];
}

// Looks up where the request stands now, so that this one place can be left out of the choice. A
// request outside any folder has an empty folderId, which leaves out the collection's own top
// level instead.
void VelmoraHomePage::moveRequestTo(const std::string& requestId)
{
    if (!m_state.workspace) return;
    TreePlace current;
    if (const RequestCollection* collection = collectionOf(*m_state.workspace, requestId)) {
        current.collectionId = collection->id;
        for (const VelmoraRequest& request : collection->requests)
            if (request.id == requestId) current.folderId = request.folderId;
    }
    const auto place = askPlace([&](const TreePlace& offered) { return offered != current; });
    if (place) m_controller.moveRequest(requestId, *place, std::numeric_limits<int>::max());
}

void VelmoraHomePage::moveFolderTo(const TreePlace& folder)
{
    // A place without a folder id means a collection as a whole, which cannot be moved this way.
    if (!m_state.workspace || !folder.folderId) return;
    std::vector<std::string> inside;
    std::optional<std::string> parent;
    for (const RequestCollection& collection : m_state.workspace->collections) {
        if (collection.id != folder.collectionId) continue;
        inside = folderSubtree(collection, *folder.folderId);
        for (const RequestFolder& stored : collection.folders)
            if (stored.id == *folder.folderId) parent = stored.parentId;
    }
    // Not where it stands, nor into itself or a folder under it.
    const auto place = askPlace([&](const TreePlace& offered) {
        // Parent and subtree were read from the folder's own collection, so they say nothing about
        // places in another one.
        if (offered.collectionId != folder.collectionId) return true;
        // Take folder B under A, with C inside B: the parent is A, and `inside` covers B and C.
        // The top level and a sibling D are offered; A, B and C are not. If B stood at the top
        // level, its parent would be empty and the top level would be refused.
        return offered.folderId != parent &&
               (!offered.folderId || std::ranges::find(inside, *offered.folderId) == inside.end());
    });
    if (place) m_controller.moveFolder(folder.collectionId, *folder.folderId, *place);
}

void VelmoraHomePage::showLevelSettings(const TreePlace& place)
{
    if (!m_state.workspace) return;
    auto* dialog = new LevelSettingsDialog(
        m_controller, *m_state.workspace, place,
        [this](const std::string& name, const std::string& value) { return storeAsSecret(name, value); }, this);
    // open() returns at once instead of waiting for an answer, so the dialog lives on the heap; a
    // local one would be destroyed as this method ends.
    dialog->open();
}

// Does not check for a project itself. Handlers that need one, or a draft, return early without
// it, so the palette can list every command at any time.
void VelmoraHomePage::run(PageCommand command)
{
    switch (command) {
    case PageCommand::OpenProject:
        // The picker goes in as a callback, which leaves it to leaveProject() when it starts.
        leaveProject([this] { m_controller.pickAndOpenProject(); });
        break;
    case PageCommand::ImportCurl:
        showCurlImport();
        break;
    case PageCommand::SaveRequest:
        saveDraft();
        break;
    case PageCommand::SendRequest:
        sendDraft();
        break;
    case PageCommand::ShowSnippets:
        showSnippets();
        break;
    case PageCommand::ShowHistory:
        showHistory();
        break;
    case PageCommand::ProjectInfo:
        showProjectInfo();
        break;
    case PageCommand::Import:
        showCollectionImport();
        break;
    case PageCommand::ExportProject:
        // The empty id stands for the whole project.
        exportCollections({});
        break;
    }
}

// Returns the dialog while it is still open, or null without a project. Callers must not expect an
// answer from it yet; the same goes for the other methods here that return a dialog.
QDialog* VelmoraHomePage::showEnvironmentManager()
{
    if (!m_state.workspace) return nullptr;
    auto* dialog = new EnvironmentManagerDialog(*m_state.workspace, m_controller, m_questions, this);
    dialog->open();
    return dialog;
}

QDialog* VelmoraHomePage::showProjectInfo()
{
    if (!m_state.workspace) return nullptr;
    PageDialog* dialog = projectInfoDialog(m_state, m_controller, m_questions, this);
    dialog->open();
    return dialog;
}

QDialog* VelmoraHomePage::showHistory()
{
    if (!m_state.workspace) return nullptr;
    PageDialog* dialog = historyDialog(
        *m_state.workspace, m_controller, [this](const RequestHistoryEntry& entry) { return runHistoryEntry(entry); },
        m_questions, this);
    dialog->open();
    return dialog;
}

// Needs an active draft rather than a project check. The snippets come from the draft, so they
// include edits that are not saved yet.
QDialog* VelmoraHomePage::showSnippets()
{
    const VelmoraRequest* draft = m_drafts.activeDraft(m_state.selectedRequestId);
    if (!draft) return nullptr;
    const auto [effective, variables] = m_state.outgoing(*draft);
    // The variables are handed over as a bare pointer, and this method's own hold on them ends
    // when it returns.
    PageDialog* dialog = snippetsDialog(effective.request, variables.get(), this);
    dialog->open();
    return dialog;
}

// An empty id exports every collection and adds the request history as one more file, if there is
// any. With an id, the history is left out.
void VelmoraHomePage::exportCollections(const std::string& collectionId)
{
    if (!m_state.workspace) return;
    const QString folder =
        m_questions.folder(this, collectionId.empty() ? QStringLiteral("Export the Project to a Folder")
                                                      : QStringLiteral("Export the Collection to a Folder"));
    if (folder.isEmpty()) return;
    try {
        // All texts are built before the first write, so a failure while converting leaves the
        // folder untouched. Each file is then written atomically, but not the set: if the third
        // write fails, the first two files remain.
        std::vector<ExportedFile> files = exportPostman(*m_state.workspace, collectionId);
        if (collectionId.empty() && !m_state.workspace->history.empty())
            files.push_back(exportHistoryHar(*m_state.workspace));
        for (const ExportedFile& file : files)
            fileio::writeFileAtomically(fileio::joinPath(folder.toStdString(), file.fileName), file.text,
                                        file.fileName);
        m_toast->present(
            QStringLiteral("Exported %1 %2 to %3")
                .arg(files.size())
                .arg(files.size() == 1 ? QStringLiteral("file") : QStringLiteral("files"), QDir(folder).dirName()));
    } catch (const std::exception& error) {
        m_toast->present(QStringLiteral("Could not export: ") + fromUtf8(error.what()));
    }
}

// With paths, the dialog reads them before it is shown, as after a drop. Without any, it opens
// empty.
QDialog* VelmoraHomePage::showCollectionImport(const QStringList& paths)
{
    if (!m_state.workspace) return nullptr;
    auto* dialog = new CollectionImportDialog(
        m_controller,
        ImportDialogHooks{.questions = m_questions,
                          .notice = [this](const QString& text) { showStartPageMessage(text); },
                          .reviewOpenApi = [this] { showOpenApiChangeReview(false); }},
        this);
    if (!paths.isEmpty()) dialog->readPaths(paths);
    dialog->open();
    return dialog;
}

// Files dropped anywhere on an open project go to the Import dialog, read at once.
void VelmoraHomePage::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers a drop only to a widget that accepted the drag, so this decides whether
    // dropEvent() is reached.
    if (m_state.workspace && !droppedPaths(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void VelmoraHomePage::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedPaths(event->mimeData());
    if (!m_state.workspace || paths.isEmpty()) return;
    event->acceptProposedAction();
    showCollectionImport(paths);
}

QDialog* VelmoraHomePage::showCurlImport()
{
    PageDialog* dialog = curlImportDialog(
        m_controller, [this](const QString& text) { showStartPageMessage(text); }, this);
    dialog->open();
    return dialog;
}

// The preview finishes later, and the continuation runs on the application's thread, where widgets
// may be created. The returned future also completes normally when no review opens, because the
// failure handler swallows the error.
QFuture<void> VelmoraHomePage::showOpenApiChangeReview(bool force)
{
    // The continuation is bound to the application, not to the page, so it may run after the page
    // is destroyed. The pointer is null by then and must be tested before anything that goes
    // through `this`.
    QPointer<VelmoraHomePage> page(this);
    return m_controller.previewOpenApiChanges()
        .then(QCoreApplication::instance(),
              [this, page, force](const OpenApiChangeReport& report) {
                  if (!page || !isVisible() || !m_state.workspace) return; // the page is no longer shown
                  changeReviewDialog(report, force, m_controller, this)->open();
              })
        .onFailed(QCoreApplication::instance(), [] {}); // a document that cannot be read opens no review
}

} // namespace velmora
