// The page: wires the top bar, the banners, the start page or the workspace frame with its parts, the shortcuts and
// the command palette to the controller, and keeps the open tabs with their drafts.
#include "features/project/presentation/page/velmora_home_page.h"
#include "theme/app_theme.h"

#include "core/services/interchange/code_snippet_service.h"
#include "core/services/storage/draft_store.h"
#include "features/project/presentation/collections/collections_panel.h"
#include "features/project/presentation/dialogs/openapi_dialogs.h"
#include "features/project/presentation/dialogs/workspace_dialogs.h"
#include "features/project/presentation/editor/body_section.h"
#include "features/project/presentation/editor/request_editor.h"
#include "features/project/presentation/editor/tab_strip.h"
#include "features/project/presentation/page/page_banners.h"
#include "features/project/presentation/page/start_page_view.h"
#include "features/project/presentation/page/toast.h"
#include "features/project/presentation/page/top_bar.h"
#include "features/project/presentation/page/workspace_frame.h"
#include "features/project/presentation/response/response_viewer.h"

#include "build_config.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <tuple>

namespace velmora {
namespace {

// With the handles, the three minimums add up to 260 + 480 + 320 + 24 = 1084. From that width on
// normalizedPanelWidths can honour them all; below it the side panels keep their minimum and the
// centre takes the loss.
constexpr double kMinLeft = 260;
constexpr double kMinCentre = 480;
constexpr double kMinRight = 320;
constexpr double kHandles = 24;        // two handles of 12
// The timer is not restarted while it runs, so steady typing cannot put the write off: the first
// change starts the second, and later ones within it are covered by the same write.
constexpr int kKeepTabsEveryMs = 1000; // unsaved drafts reach the per-user store within this time

const char* const kDocumentationNotice = "The Documentation is currently in the making.";
const char* const kInvalidJsonNotice = "Fix invalid JSON before sending the request.";

// A future that has already finished, for the paths that stop early. Callers can chain on the
// result without asking whether any work was started.
QFuture<void> nothing()
{
    return QtFuture::makeReadyFuture();
}

} // namespace

// Builds the widgets first, then the toast, the draft store and the timer, and renders last. The
// callbacks handed out on the way capture `this` and read the members when called, so they may
// name widgets that do not exist yet, such as the toast, as long as nothing calls them during
// construction.
VelmoraHomePage::VelmoraHomePage(VelmoraController& controller, Questions questions, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_questions(std::move(questions))
{
    setObjectName(QStringLiteral("homePage"));
    setAcceptDrops(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    buildBars(*page);
    // The order of adding fixes the indexes that render switches between: buildStartPage adds its
    // scroll area as 0, and the workspace follows as 1.
    m_body = new QStackedWidget(this);
    buildStartPage();
    buildWorkspace();
    m_body->addWidget(m_workspace);
    page->addWidget(m_body, 1);

    m_toast = new Toast(this);
    m_draftStore = std::make_unique<DraftStore>();
    m_keepTabsTimer = new QTimer(this);
    m_keepTabsTimer->setSingleShot(true);
    m_keepTabsTimer->setInterval(kKeepTabsEveryMs);
    connect(m_keepTabsTimer, &QTimer::timeout, this, [this] {
        // A timer started for one project may fire after it was closed or replaced. Writing only
        // when the tabs belong to the open project keeps one project's tabs from being stored
        // under another's path.
        if (!m_state.workspace || m_tabsProjectPath != m_state.workspace->rootPath) return;
        // Nothing to write when the tabs, their drafts and the selection are as last kept.
        const auto kept = std::pair(m_drafts.revision(), m_state.selectedRequestId);
        if (kept == m_keptTabs) return;
        m_keptTabs = kept;
        m_draftStore->save(m_state.workspace->rootPath, m_drafts.toJson(*m_state.workspace, m_state.selectedRequestId));
    });
    m_response->setCancelAction([this] { cancelSend(); });
    m_response->setNoticeAction([this](const QString& notice) { m_toast->present(notice); });

    installShortcuts();

    // The signal tells of later changes only, so the state the controller holds already is drawn
    // once by hand. That render starts the keep-tabs timer and fills the widgets, so it has to
    // come after all of them are made.
    connect(&m_controller, &VelmoraController::stateChanged, this,
            [this](const VelmoraState& state) { render(state); });
    render(m_controller.state());
    // The page's shortcuts work while the focus is on the page or a widget inside it. Taking focus
    // itself, by click or Tab, keeps them working when no field has it.
    setFocusPolicy(Qt::StrongFocus);
}

// The widgets are Qt children, deleted by the QWidget destructor after this class's own members
// are gone. Their destructors must therefore not call back into the page through the actions they
// were given.
VelmoraHomePage::~VelmoraHomePage() = default;

void VelmoraHomePage::buildBars(QVBoxLayout& page)
{
    // Going to the start page and opening another project both leave the present one, so they hand
    // their step to leaveProject instead of calling the controller directly. The other commands
    // act within the page as it is.
    m_topBar = new TopBar(
        TopBarActions{.selectEnvironment = [this](const std::string& id) { m_controller.selectEnvironment(id); },
                      .manageEnvironments = [this] { showEnvironmentManager(); },
                      .projectInfo = [this] { showProjectInfo(); },
                      .startPage = [this] { leaveProject([this] { m_controller.goToHome(); }); },
                      .checkForUpdates = [this] { m_controller.checkForUpdates(true); },
                      .openProject = [this] { leaveProject([this] { m_controller.pickAndOpenProject(); }); },
                      .importOpenApi = [this] { showOpenApiChangeReview(false); },
                      .importCurl = [this] { showCurlImport(); },
                      .importCollections = [this] { showCollectionImport(); },
                      .snippets = [this] { showSnippets(); },
                      .history = [this] { showHistory(); }},
        this);
    page.addWidget(m_topBar);

    m_notices = new PageNotices(NoticeActions{.dismissMessage = [this] { m_controller.clearMessage(); },
                                              .updateButton =
                                                  [this](UpdateAction action) {
                                                      switch (action) {
                                                      case UpdateAction::ReleaseNotes:
                                                          // The notice's buttons act on the page's latest
                                                          // state, not on the one the notice was drawn from,
                                                          // so the update may be gone by the time of the
                                                          // click; then nothing opens.
                                                          if (m_state.availableUpdate)
                                                              updateNotesDialog(*m_state.availableUpdate, this)->open();
                                                          break;
                                                      case UpdateAction::Later:
                                                          m_controller.dismissUpdateNotice();
                                                          break;
                                                      case UpdateAction::UpdateNow:
                                                          m_controller.startUpdate();
                                                          break;
                                                      case UpdateAction::RestartNow:
                                                          m_controller.restartToApplyUpdate();
                                                          break;
                                                      }
                                                  },
                                              .specButton =
                                                  [this](SpecAction action) {
                                                      // Review and ForceReview share one dialog: the flag
                                                      // is true for ForceReview alone. The top bar's
                                                      // import command passes false as well.
                                                      if (action == SpecAction::Ignore)
                                                          m_controller.ignoreSpecChange();
                                                      else
                                                          showOpenApiChangeReview(action == SpecAction::ForceReview);
                                                  },
                                              .toast = [this](const QString& notice) { m_toast->present(notice); }},
                                this);
    page.addWidget(m_notices);
}

void VelmoraHomePage::buildStartPage()
{
    // These actions go straight to the controller without leaveProject, since this view is shown
    // while no workspace is open.
    m_startPage = new StartPageView(
        StartPageActions{
            .openProjectFolder = [this] { m_controller.pickAndOpenProject(); },
            .openRecentProject = [this](const std::string& path) { m_controller.openProject(path); },
            .removeRecentProject = [this](const std::string& path) { return m_controller.removeRecentProject(path); },
            .showDocumentation = [this] { showStartPageMessage(QString::fromLatin1(kDocumentationNotice)); },
            .openSupportPage = [this] { openExternalLink(QString::fromLatin1(build::kSupportUrl)); }},
        this);
    auto* startScroll = new QScrollArea(this);
    startScroll->setObjectName(QStringLiteral("startPageScroll"));
    startScroll->setWidgetResizable(true);
    startScroll->setFrameShape(QFrame::NoFrame);
    startScroll->setWidget(m_startPage);
    m_body->addWidget(startScroll);
}

void VelmoraHomePage::buildWorkspace()
{
    // The frame owns the geometry of the three panels but not their widths: it asks for them
    // through `normalized` and reports handle movement back, so the page holds the one copy that
    // is loaded and saved with the project.
    m_workspace = new WorkspaceFrame(
        PanelWidths{.normalized = [this](double available) { return normalizedPanelWidths(available); },
                    .drag = [this](int handle, double dx) { dragHandle(handle, dx); },
                    .finish = [this] { finishDrag(); }},
        this);
    // Made before the collections panel, which takes the field as an argument. Panel 0 holds the
    // collections, panel 1 the tabs and the editor, panel 2 the response.
    m_search = new QLineEdit(m_workspace->panel(0));
    m_search->setObjectName(QStringLiteral("collectionSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search collections and requests"));
    m_search->setAccessibleName(QStringLiteral("Search collections and requests"));
    m_search->setFixedHeight(34);
    m_search->addAction(lineIcon(LineIcon::Search, AppTheme::shown().paint.mutedText, 16), QLineEdit::LeadingPosition);
    // textEdited is emitted for the user's typing but not for setText. render can therefore write
    // the state's search text into the field without sending it back to the controller as a new
    // search.
    connect(m_search, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_controller.setCollectionSearch(text.toStdString()); });
    m_collections = new CollectionsPanel(
        m_controller, m_questions,
        PanelActions{.deleteRequest = [this](const std::string& requestId) { deleteRequest(requestId); },
                     .renameRequest = [this](std::string requestId) { renameRequest(std::move(requestId)); },
                     .moveRequest = [this](const std::string& requestId) { moveRequestTo(requestId); },
                     .moveFolder = [this](const TreePlace& folder) { moveFolderTo(folder); },
                     .editSettings = [this](const TreePlace& place) { showLevelSettings(place); },
                     .exportCollection = [this](const std::string& collectionId) { exportCollections(collectionId); },
                     .importCollections = [this] { showCollectionImport(); }},
        m_search, m_workspace->panel(0));
    m_workspace->column(0)->addWidget(m_collections);
    m_tabStrip = new TabStrip(
        [this](const std::string& id) {
            // Selecting needs the collection as well as the request, and the strip knows just the
            // tab's id. The draft book is asked because a tab may hold a request that is not saved
            // in any collection yet; a tab it cannot place is left unselected.
            if (!m_state.workspace) return;
            if (const auto collectionId = m_drafts.collectionOfTab(*m_state.workspace, id))
                m_controller.selectRequest(*collectionId, id);
        },
        [this](const std::string& id) { closeRequestTab(id); }, m_workspace->panel(1));
    m_workspace->column(1)->addWidget(m_tabStrip);
    // Called between the strip and the response because it adds to the same column as the strip:
    // the order of adding puts the tabs above the editor.
    buildEditor();
    m_response = new ResponseViewer(m_workspace->panel(2));
    m_workspace->column(2)->addWidget(m_response, 1);
}

void VelmoraHomePage::buildEditor()
{
    // The editor shares the page's draft book instead of holding a copy. An edit is made in the
    // book, then reported through `edited`, which redraws what depends on it without waiting for a
    // new state from the controller.
    m_editor = new RequestEditor(
        m_drafts,
        EditorActions{
            .edited = [this] { renderDraftEdit(); },
            .save = [this] { saveDraft(); },
            .send = [this] { sendDraft(); },
            .cancel = [this] { cancelSend(); },
            .copyAsCurl = [this] { copyAsCurl(); },
            .selectSection =
                [this](RequestSection section) {
                    // The section is part of the slice renderEditor compares, so storing it before
                    // the render is what makes the editor redraw.
                    m_requestSection = section;
                    render(m_state);
                },
            .showSource =
                [this] {
                    if (const VelmoraRequest* draft = m_drafts.activeDraft(m_state.selectedRequestId))
                        sourceMetadataDialog(*draft, this)->open();
                },
            .showConflict =
                [this] {
                    const VelmoraRequest* draft = m_drafts.activeDraft(m_state.selectedRequestId);
                    if (!draft) return;
                    // Replacing is the user's choice of the document's version over the local one: the
                    // open draft takes it up too, where a change made elsewhere would leave it alone.
                    const auto replaced = [this, id = draft->id] {
                        // The dialog is opened without blocking, so this runs later, when the
                        // project may be closed or the request deleted. It therefore keeps the id
                        // and looks the request up in the present workspace instead of holding on
                        // to the draft pointer.
                        if (!m_state.workspace) return;
                        if (const VelmoraRequest* saved = DraftBook::findRequestById(*m_state.workspace, id)) {
                            m_drafts.replaceDraft(*saved);
                            render(m_state);
                        }
                    };
                    conflictDialog(*draft, m_controller, replaced, this)->open();
                },
            .editProjectTimeouts =
                [this] {
                    if (m_state.workspace)
                        projectTimeLimitsDialog(m_state.workspace->settings.requestTimeouts, m_controller, this)
                            ->open();
                },
            .storeAsSecret = [this](const std::string& name,
                                    const std::string& value) { return storeAsSecret(name, value); },
            // Called as the user types in Headers or Auth: the collection is the one the draft book last saw it in.
            .resolve =
                [this](const VelmoraRequest& draft) {
                    // The draft book gives an index, not a pointer, and it dates from its last
                    // sync, so it is checked against the present number of collections. A draft
                    // with no saved collection, or an index past the end, is resolved without any
                    // collection.
                    const std::optional<std::size_t> at = m_drafts.savedCollection(draft.id);
                    if (m_state.workspace && at && *at < m_state.workspace->collections.size())
                        return effectiveRequest(m_state.workspace->collections[*at], draft);
                    return effectiveRequestIn(nullptr, draft);
                }},
        m_workspace->panel(1));
    m_workspace->column(1)->addWidget(m_editor, 1);
}

void VelmoraHomePage::installShortcuts()
{
    // One shortcut scope for the whole page; open dialogs have their own focus.
    const auto shortcut = [this](const char* keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        // The scope is the page and its child widgets, which leaves out windows of their own such
        // as dialogs. Auto-repeat means a held key fires again and again, so the actions must bear
        // repeating: sendDraft, for one, refuses a request that is already out.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    shortcut("Ctrl+S", [this] { saveDraft(); });
    shortcut("Ctrl+R", [this] { sendDraft(); });
    // Ctrl+F finds where the user is: in the response, in the body being edited, else among the requests.
    shortcut("Ctrl+F", [this] {
        QWidget* focus = QApplication::focusWidget();
        if (focus && m_response->isAncestorOf(focus)) return m_response->openFind();
        if (focus && m_editor->openFindFor(focus)) return;
        if (m_state.workspace) m_search->setFocus(Qt::ShortcutFocusReason);
    });
    shortcut("Ctrl+Shift+P", [this] { showCommandPalette(); });
    shortcut("Ctrl+P", [this] { showRequestPalette(); });
    shortcut("Escape", [this] { cancelSend(); });
    shortcut("Ctrl+Q", [this] { window()->close(); }); // the window asks about unsaved drafts as it closes
}

// Brings the whole page in line with a state. It runs on each state the controller reports and
// also with m_state itself after a change local to the page. The order matters: the state is
// stored first because the helpers read m_state, kept tabs are restored before the draft book is
// synced, and the book is synced before anything that draws drafts.
void VelmoraHomePage::render(const VelmoraState& state)
{
    m_state = state;
    const VelmoraRequest* selected = state.selectedRequest();
    restoreKeptTabs(state.workspace);
    m_drafts.sync(state.workspace ? &*state.workspace : nullptr, selected);
    syncPanelLayout(state.workspace);
    // Started for any new state, even one that changed no tab: the timeout compares revision and
    // selection itself and skips the write when both are as last stored.
    if (state.workspace && !m_keepTabsTimer->isActive()) m_keepTabsTimer->start();

    m_topBar->render(state, m_drafts.activeDraft(state.selectedRequestId) != nullptr);
    m_notices->render(state);
    m_body->setCurrentIndex(state.workspace ? 1 : 0);
    m_startPage->render(state.recentProjects);
    if (state.workspace) {
        // The user's own typing is never overwritten while the field has the focus.
        const QString search = QString::fromStdString(state.collectionSearch);
        if (!m_search->hasFocus() && m_search->text() != search) m_search->setText(search);
        // Comes after syncPanelLayout, which has just loaded the widths if another project was
        // opened; the other way round the frame would be laid out with the previous project's
        // widths.
        m_workspace->relayout();
        m_collections->render(state);
        renderTabStrip();
        const EnvironmentFile* environment = state.selectedEnvironment();
        // Names, not values: the settings list, per environment id, which variables are secret. An
        // environment without an entry, or no environment at all, gives an empty set.
        std::set<std::string> secrets;
        if (environment)
            if (const auto it = state.workspace->settings.secretVariables.find(environment->id);
                it != state.workspace->settings.secretVariables.end())
                secrets.insert(it->second.begin(), it->second.end());
        // The marks check the active draft against what it is sent with: the globals, its collection's and folders'
        // variables, the environment's over them all.
        const VelmoraRequest* active = m_drafts.activeDraft(state.selectedRequestId);
        // The fallback for when no tab is active: the environment's own values, or an empty object
        // without an environment. With an active draft, the full set that a send would use
        // replaces it.
        JsonValue variables = environment ? environment->values() : JsonValue::emptyObject();
        std::map<std::string, std::string> sources; // where the values the environment leaves come from
        if (active) {
            auto [effective, sent] = state.outgoing(*active);
            sources = sendVariableSources(effective, environment, state.globals, state.sessionValues);
            variables = std::move(sent);
        }
        // Environment, time limits and folder are not in the slice renderEditor compares, so a
        // change to one of them reaches the editor through these setters alone. They are called
        // before renderEditor so that a redraw already finds the new values.
        m_editor->setEnvironment(std::move(variables),
                                 environment ? QString::fromStdString(environment->name) : QString(),
                                 std::move(secrets), std::move(sources));
        m_editor->setProjectTimeouts(state.workspace->settings.requestTimeouts);
        m_editor->setProjectFolder(QString::fromStdString(state.workspace->rootPath));
        renderEditor();
        // Looks at the selected request only: a send running in another tab does not show here
        // until that tab is selected.
        const SendInProgress* sending = state.sendOf(state.selectedRequestId);
        m_response->render(state.lastResponse);
        m_response->showSending(sending ? std::optional(sending->startedAtMs) : std::nullopt);
    }
}

// Skips the redraw when nothing in the slice changed, which matters because states arrive for many
// reasons unrelated to the editor. Whatever else render is made to depend on has to be added to
// the slice, or its changes will not be drawn.
void VelmoraHomePage::renderEditor()
{
    // The editor's slice: the drafts (any change to them moves the revision), which one is shown, and how.
    const bool sending = m_state.sendOf(m_state.selectedRequestId) != nullptr;
    const EditorSlice slice{m_drafts.revision(), m_state.selectedRequestId, !m_drafts.openRequestIds().empty(),
                            m_requestSection, sending};
    if (!m_drawnEditor.changes(slice)) return;
    m_editor->render(m_state.selectedRequestId, slice.hasTabs, m_requestSection, sending);
}

// The short path for an edit: it redraws the strip and the editor from the draft book and leaves
// the rest of the page alone, as the controller's state has not changed.
void VelmoraHomePage::renderDraftEdit()
{
    if (!m_state.workspace) return;
    renderTabStrip(); // its dirty mark
    renderEditor();
    if (!m_keepTabsTimer->isActive()) m_keepTabsTimer->start(); // the kept drafts follow
}

// Needs an open workspace and dereferences it unchecked; render and renderDraftEdit both test for
// one first.
void VelmoraHomePage::renderTabStrip()
{
    const ProjectWorkspace& workspace = *m_state.workspace;
    std::vector<ShownTab> shown;
    std::map<std::string, int> named;
    for (const std::string& id : m_drafts.openRequestIds())
        if (const VelmoraRequest* draft = m_drafts.draft(id)) {
            shown.push_back(
                {id, draft->name, m_drafts.hasUnsavedChanges(id, workspace), m_state.selectedRequestId == id});
            // Counts the tabs per name in a first pass, as a tab cannot know of a later namesake.
            // With tabs Login, Login and Users the counts are 2 and 1, so both Login tabs get
            // their collection's name and Users stays bare.
            ++named[draft->name];
        }
    // Two tabs of one name are told apart by their collections.
    for (ShownTab& tab : shown) {
        if (named[tab.name] < 2) continue;
        const std::optional<std::string> collectionId = m_drafts.collectionOfTab(workspace, tab.id);
        for (const RequestCollection& collection : workspace.collections)
            if (collectionId == collection.id) tab.collection = collection.name;
    }
    m_tabStrip->render(shown);
}

// Loads the stored widths once per opened project, recognised by its path. Later states of the
// same project leave the widths alone. Closing clears the path, so opening the same project again
// reads its settings afresh.
void VelmoraHomePage::syncPanelLayout(const std::optional<ProjectWorkspace>& workspace)
{
    if (!workspace) {
        m_layoutProjectPath.reset();
        m_leftPanelWidth = kDefaultLeftWidth;
        m_rightPanelWidth = kDefaultRightWidth;
        return;
    }
    if (m_layoutProjectPath == workspace->rootPath) return; // a drag, or the widths just saved, stay
    m_layoutProjectPath = workspace->rootPath;
    m_leftPanelWidth = workspace->settings.leftPanelWidth;
    m_rightPanelWidth = workspace->settings.rightPanelWidth;
}

// Fits the wanted widths into the space, left first, then right with what remains, and the centre
// gets the rest. Example: 1200 available, left 500, right 400. Left may be at most 1200 - 24 - 480
// - 320 = 376, right at most 1200 - 24 - 376 - 480 = 320, and the centre is 480.
std::array<double, 3> VelmoraHomePage::normalizedPanelWidths(double available)
{
    // The inner max keeps the upper bound from dropping under the lower one, which std::clamp does
    // not allow. At 900 available the bound would be 76, so 260 is used; right then gets 320 and
    // the centre 296.
    const double left =
        std::clamp(m_leftPanelWidth, kMinLeft, std::max(kMinLeft, available - kHandles - kMinCentre - kMinRight));
    const double right =
        std::clamp(m_rightPanelWidth, kMinRight, std::max(kMinRight, available - kHandles - left - kMinCentre));
    // The fitted widths are written back, so a drag past the limit does not pile up distance that
    // would have to be dragged back, and finishDrag saves widths that were fitted.
    m_leftPanelWidth = left;
    m_rightPanelWidth = right;
    return {left, available - kHandles - left - right, right};
}

// Changes the wanted width without checking limits; those are applied in normalizedPanelWidths.
// Moving by 30 to the right turns a left width of 300 into 330, or a right width of 400 into 370.
void VelmoraHomePage::dragHandle(int handle, double dx)
{
    if (handle == 0)
        m_leftPanelWidth += dx;
    else
        m_rightPanelWidth -= dx; // dragging the second handle right narrows the response panel
    m_workspace->relayout();
}

void VelmoraHomePage::finishDrag()
{
    m_controller.savePanelLayout(m_leftPanelWidth, m_rightPanelWidth);
}

// Asks, then stores the value as a secret variable of the selected environment and returns the
// name it went under, which may differ from the suggested one. Without an environment, or when the
// user declines, it returns nothing and changes nothing.
std::optional<std::string> VelmoraHomePage::storeAsSecret(const std::string& suggestedName, const std::string& value)
{
    // Copies: the question's own event loop may bring a new state while it is open.
    const EnvironmentFile* selected = m_state.selectedEnvironment();
    if (!selected) return std::nullopt;
    EnvironmentFile changed = *selected;
    std::vector<std::string> secrets;
    if (const auto it = m_state.workspace->settings.secretVariables.find(changed.id);
        it != m_state.workspace->settings.secretVariables.end())
        secrets = it->second;
    // A name of its own in the environment: "password", else "password2" and on.
    Json values = changed.variables.get();
    std::string name = suggestedName;
    // A name that already holds this very value is reused. With password = "a" and password2 =
    // "b", storing "b" ends at password2, storing "a" at password, and storing "c" at password3.
    for (int n = 2; values.contains(name) && values[name] != value; ++n) name = suggestedName + std::to_string(n);
    // Both texts go into one arg call, which fills the places in a single pass: a name that itself
    // contains %2 is not filled in again.
    const QString question =
        QStringLiteral("Store as a secret variable? The value goes to this computer's secret store as %1 of %2, "
                       "and the request keeps {{%1}}, which is safe to commit.")
            .arg(fromUtf8(name), fromUtf8(changed.name));
    if (!ask(question, QStringLiteral("Store as Secret"))) return std::nullopt;
    values[name] = value;
    changed.variables = JsonValue(std::move(values));
    // A reused name may already be on the list, and it must not be listed twice.
    if (std::ranges::find(secrets, name) == secrets.end()) secrets.push_back(name);
    m_controller.saveEnvironment(std::move(changed), std::move(secrets));
    return name;
}

bool VelmoraHomePage::ask(const QString& message, const QString& accept)
{
    return m_questions.confirm(this, message, accept);
}

std::optional<QString> VelmoraHomePage::promptForText(const QString& title, const QString& label,
                                                      const QString& initialValue)
{
    return m_questions.text(this, title, label, initialValue);
}

// Shared by Escape, the editor and the response panel. It stops the selected request's send and
// does nothing when none is running, so Escape can be pressed at any time.
void VelmoraHomePage::cancelSend()
{
    if (m_state.selectedRequestId && m_state.sendOf(*m_state.selectedRequestId))
        m_controller.cancelSend(*m_state.selectedRequestId);
}

QFuture<void> VelmoraHomePage::saveDraft()
{
    if (!m_state.selectedRequestId || !m_drafts.activeDraft(m_state.selectedRequestId)) return nothing();
    return saveTabs({*m_state.selectedRequestId});
}

// Runs the checks in turn, and any of them can end the send: a draft that is not already out, a
// JSON body that parses, variables that are defined or accepted as placeholders, and a body file
// inside the project or allowed. A stop gives a finished future.
QFuture<void> VelmoraHomePage::sendDraft()
{
    const VelmoraRequest* draft = m_drafts.activeDraft(m_state.selectedRequestId);
    if (!draft || m_state.sendOf(draft->id)) return nothing(); // never a second copy of a request that is out
    // A JSON body that does not parse is never sent. The editor's check of this body is taken when it has one: a
    // large body is parsed again only when it changed since.
    const BodyCheck* checked = m_drafts.bodyCheck(draft->id);
    // The cached result is trusted in both directions: a check without a problem lets the body
    // pass unparsed. Parsing here is for a draft the editor has no check of.
    if (checked ? checked->problem.has_value() : validateJsonBody(*draft).has_value()) {
        showStartPageMessage(QString::fromLatin1(kInvalidJsonNotice));
        return nothing();
    }
    const EnvironmentFile* environment = m_state.selectedEnvironment();
    const auto [effective, variables] = m_state.outgoing(*draft);
    // Looks at the request as its collection and folders make it, so a placeholder inherited from
    // a folder counts too, and one defined at those levels is not reported.
    const std::vector<std::string> undefined = effective.request.undefinedVariables(variables.get());
    if (!undefined.empty()) {
        const QString where = environment ? QString::fromStdString(environment->name) : QString();
        if (!ask(undefinedVariablesText(undefined, where) +
                     QStringLiteral(". Send the placeholders as they are written?"),
                 QStringLiteral("Send anyway")))
            return nothing();
        // The pointer leads into the draft book, which may have changed while the question was
        // open; it is fetched anew before any further use. The body file question below does the
        // same.
        draft = m_drafts.activeDraft(m_state.selectedRequestId); // the question let other events run
        if (!draft) return nothing();
    }
    // A file from outside the project goes only with this user's word, given once for that file.
    if (m_state.workspace) {
        if (const auto outside = VelmoraController::unallowedBodyFile(*draft, m_state.workspace->rootPath)) {
            if (!ask(QStringLiteral("The body file %1 is outside the project. Send it, and allow it from now on?")
                         .arg(QString::fromStdString(*outside)),
                     QStringLiteral("Allow and Send")))
                return nothing();
            try {
                VelmoraController::allowBodyFile(*outside);
            } catch (const std::exception& error) {
                // Not kept, so the send below is refused and says so.
                qWarning().noquote() << "Velmora: the allowed body file could not be kept:" << error.what();
            }
            draft = m_drafts.activeDraft(m_state.selectedRequestId);
            if (!draft) return nothing();
        }
    }
    // A request not in the project yet is sent as it is; saving it stays the user's choice.
    if (m_drafts.unsavedCollection(draft->id)) return m_controller.sendRequest(*draft, {.saveFirst = false});
    return m_controller.sendRequest(*draft);
}

// Sends the recorded request again, in one of three ways. Saved and unchanged: its own tab is
// selected. Saved but since edited: the record gets a new id and a tab of its own. Deleted: it
// keeps its id, which no saved request holds now, and goes to the first collection, or to an empty
// collection id when there is none.
QFuture<void> VelmoraHomePage::runHistoryEntry(const RequestHistoryEntry& entry)
{
    if (!m_state.workspace) return nothing();
    const ProjectWorkspace& workspace = *m_state.workspace;
    VelmoraRequest recorded = entry.request;
    const VelmoraRequest* saved = DraftBook::findRequestById(workspace, recorded.id);
    const std::optional<std::string> home = DraftBook::findCollectionIdForRequest(workspace, recorded.id);
    if (saved && sameEdits(*saved, recorded)) {
        // The saved request is the recorded one: its own tab shows it, and its draft keeps any edits.
        m_controller.selectRequest(*home, recorded.id);
        // Sends the recorded request, not the tab's draft, so unsaved edits there neither go out
        // nor get saved.
        return m_controller.sendRequest(recorded, {.saveFirst = false});
    }
    // Another version (or a request since deleted): a tab of its own, unsaved, so nothing saved is overwritten.
    // Saving it adds it beside the request it came from.
    std::string collectionId =
        home.value_or(workspace.collections.empty() ? std::string() : workspace.collections.front().id);
    // Without a new id, the tab would stand for the saved request, and saving it would overwrite
    // that one.
    if (saved) recorded = recorded.copyWith({.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()});
    // The tab is opened in the draft book before the selection changes, so that the render
    // following the selection finds a draft for this id.
    m_drafts.openUnsaved(recorded, collectionId);
    m_controller.selectRequest(collectionId, recorded.id);
    return m_controller.sendRequest(recorded, {.saveFirst = false});
}

QFuture<void> VelmoraHomePage::deleteRequest(const std::string& requestId)
{
    if (!m_state.workspace) return nothing();
    // What the undo needs: the request and where it stood.
    std::optional<std::tuple<VelmoraRequest, std::string, int>> place;
    for (const RequestCollection& collection : m_state.workspace->collections)
        for (std::size_t i = 0; i < collection.requests.size() && !place; ++i)
            if (collection.requests[i].id == requestId)
                place.emplace(collection.requests[i], collection.id, static_cast<int>(i));
    if (!place) return nothing();
    QPointer<VelmoraHomePage> page(this);
    // The continuation runs in the page's thread and is skipped if the deletion fails with an
    // exception, so Undo is offered only for a request that is really gone. The tuple is copied
    // into the Undo action, which may be used long after this call has returned.
    return m_controller.deleteRequest(requestId).then(this, [this, page, place = *place] {
        if (!page) return;
        m_toast->present(QStringLiteral("Request deleted"), QStringLiteral("Undo"), [this, place] {
            const auto& [request, collectionId, position] = place;
            m_controller.restoreRequest(request, collectionId, position);
        });
    });
}

// Takes the id by value: the question runs an event loop in which the panel that passed it may be
// redrawn, and a reference into its data might not survive that. Cancelling, or a name of nothing
// but spaces, changes nothing.
QFuture<void> VelmoraHomePage::renameRequest(std::string requestId)
{
    const VelmoraRequest* asked =
        m_state.workspace ? DraftBook::findRequestById(*m_state.workspace, requestId) : nullptr;
    if (!asked) return nothing();
    const auto name =
        promptForText(QStringLiteral("Rename Request"), QStringLiteral("Request name"), fromUtf8(asked->name));
    if (!name || name->trimmed().isEmpty()) return nothing();
    // The question ran the event loop: the request is looked up again, so a change saved meanwhile stays.
    const VelmoraRequest* saved =
        m_state.workspace ? DraftBook::findRequestById(*m_state.workspace, requestId) : nullptr;
    if (!saved) return nothing();
    VelmoraRequest renamed = *saved;
    renamed.name = name->trimmed().toStdString();
    // An open draft takes the new name too and keeps its other unsaved edits.
    m_drafts.edit(requestId, DraftPart::Name, [&](VelmoraRequest& draft) { draft.name = renamed.name; });
    return m_controller.saveRequest(std::move(renamed));
}

void VelmoraHomePage::copyAsCurl()
{
    const VelmoraRequest* draft = m_drafts.activeDraft(m_state.selectedRequestId);
    if (!draft) return;
    // The command sends what Send sends: the request as its folders make it.
    const auto [effective, variables] = m_state.outgoing(*draft);
    QGuiApplication::clipboard()->setText(QString::fromStdString(
        CodeSnippetService::generate(SnippetLanguage::Curl, effective.request, variables.get())));
    m_toast->present(QStringLiteral("cURL command copied"));
}

void VelmoraHomePage::showStartPageMessage(const QString& text)
{
    m_toast->present(text);
}

// Needs a full address with a scheme: a bare host name is turned down with a message instead of
// being passed on to be guessed at.
void VelmoraHomePage::openExternalLink(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        showStartPageMessage(QStringLiteral("Invalid link: ") + address);
        return;
    }
    // The order of the conditions matters. The link is opened in the middle one, so testing for a
    // workspace first would stop links from opening while a project is open; as it stands, that
    // test only decides whether a failure is reported.
    if (m_questions.openUrl && !m_questions.openUrl(url) && !m_state.workspace)
        showStartPageMessage(QStringLiteral("Could not open ") + address);
}

} // namespace velmora
