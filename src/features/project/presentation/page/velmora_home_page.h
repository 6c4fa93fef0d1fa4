// The one page of the program: a top bar with its commands, the message banner, and under them either the start
// page or the open project's three panels. It redraws from every new state and keeps what is only a matter of the
// view: the open request tabs with their drafts, the panel widths while they are dragged, the search text.
#pragma once

#include "features/project/application/velmora_controller.h"
#include "features/project/presentation/editor/draft_book.h"
#include "features/project/presentation/editor/request_sections.h"
#include "features/project/presentation/page/page_questions.h"
#include "features/project/presentation/widgets/drawn_slice.h"

#include <QFuture>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace velmora {

class PageNotices;
class CollectionsPanel;
class RequestEditor;
class ResponseViewer;
class StartPageView;
class TabStrip;
class Toast;
class TopBar;
class DraftStore;
class WorkspaceFrame;

/// The page's commands, named: the palette is a table of them and their labels.
enum class PageCommand
{
    OpenProject,
    ImportCurl,
    SaveRequest,
    SendRequest,
    ShowSnippets,
    ShowHistory,
    ProjectInfo,
    Import,
    ExportProject
};

class VelmoraHomePage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kDefaultLeftWidth = 320;
    static constexpr double kDefaultRightWidth = 420;

    /// Every question the page and its parts ask goes through `questions`.
    VelmoraHomePage(VelmoraController& controller, Questions questions = desktopQuestions(), QWidget* parent = nullptr);
    ~VelmoraHomePage() override;

    /// Redraws from the state: reconciles tabs and widths first, and never disturbs a field the user is typing in.
    void render(const VelmoraState& state);

    /// Offers a typed secret as a secret variable of the selected environment; its name when the user agreed.
    std::optional<std::string> storeAsSecret(const std::string& suggestedName, const std::string& value);
    /// "Cancel" and a button that says the action ("Delete", "Send anyway"): true only for the latter.
    bool ask(const QString& message, const QString& accept);
    std::optional<QString> promptForText(const QString& title, const QString& label, const QString& initialValue = {});
    /// The commands, then the open project's requests; choosing a request opens it.
    void showCommandPalette();
    /// The same list with the requests only.
    void showRequestPalette();
    /// Asks which other collection the request goes to, and moves it to that collection's end.
    /// Asks for a collection or folder among those `offered` lets through, by their paths.
    std::optional<TreePlace> askPlace(const std::function<bool(const TreePlace&)>& offered);
    void moveRequestTo(const std::string& requestId);
    void moveFolderTo(const TreePlace& folder);
    /// What a collection or folder passes on, in a dialog of its own.
    void showLevelSettings(const TreePlace& place);
    QFuture<void> saveDraft();
    QFuture<void> sendDraft();
    /// Ends the exchange of the selected request when it is out (the editor's Cancel, the panel's, Escape).
    void cancelSend();
    /// Closes the tab; one with unsaved changes asks first.
    void closeRequestTab(const std::string& id);
    void copyAsCurl();
    /// Opens the recorded request in a tab without storing it (a new tab when it differs from the saved one) and
    /// sends it.
    QFuture<void> runHistoryEntry(const RequestHistoryEntry& entry);
    /// Deletes the request; its notice offers to undo that for a few seconds.
    QFuture<void> deleteRequest(const std::string& requestId);
    /// Asks for the request's new name and saves it; an open draft takes the name too.
    QFuture<void> renameRequest(std::string requestId);

    /// Before the project is left (another project, the start page, closing the window): asks about the tabs with
    /// unsaved changes, saves them when told to, and then runs `proceed`. Cancel runs nothing.
    void leaveProject(std::function<void()> proceed);
    /// Writes the open tabs and drafts to the per-user store now, instead of within the second.
    void keepTabsNow();

    /// The page's dialogs: each opens without waiting and returns itself, or nothing when it does not apply.
    QDialog* showEnvironmentManager();
    QDialog* showProjectInfo();
    QDialog* showHistory();
    QDialog* showSnippets();
    QDialog* showCurlImport();
    /// The dialog that imports other clients' files, reading `paths` at once when given (files dropped on the page).
    QDialog* showCollectionImport(const QStringList& paths = {});
    /// Writes the collection (with the folders under its name), or the whole project when empty, as Postman
    /// files into a folder the user picks.
    void exportCollections(const std::string& collectionId);
    /// Waits for the preview of the document's changes, then opens the review; a failed preview opens nothing.
    QFuture<void> showOpenApiChangeReview(bool force);

    /// Clamps the stored widths to what `available` pixels allow and writes them back: left, centre, right.
    std::array<double, 3> normalizedPanelWidths(double available);
    /// A handle's drag: the first moves the left edge of the editor, the second the left edge of the response.
    void dragHandle(int handle, double dx);
    void finishDrag();

    void showStartPageMessage(const QString& text);
    void openExternalLink(const QString& address);

    [[nodiscard]] DraftBook& drafts() { return m_drafts; }
    [[nodiscard]] double leftPanelWidth() const { return m_leftPanelWidth; }
    [[nodiscard]] double rightPanelWidth() const { return m_rightPanelWidth; }
    [[nodiscard]] RequestSection requestSection() const { return m_requestSection; }
    [[nodiscard]] ResponseViewer* responseViewer() const { return m_response; }

    /// The commands of the palette, in its order, and their labels.
    static const QStringList& commandPaletteEntries();
    /// What each palette entry does; also what a shortcut or a menu may ask for by name.
    void run(PageCommand command);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildBars(QVBoxLayout& page);
    void buildStartPage();
    void buildWorkspace();
    void buildEditor();
    /// One shortcut scope for the whole page; open dialogs have their own focus.
    void installShortcuts();
    void renderTabStrip();
    void renderEditor();
    /// A keystroke in the editor changed the active draft: only what shows that draft follows it.
    void renderDraftEdit();
    void syncPanelLayout(const std::optional<ProjectWorkspace>& workspace);
    /// When another project is shown: opens the tabs that were kept for it.
    void restoreKeptTabs(const std::optional<ProjectWorkspace>& workspace);
    /// Saves the drafts of those tabs (a request not in the project yet goes into its collection); the future
    /// fails when any save failed.
    QFuture<void> saveTabs(const std::vector<std::string>& ids);
    /// Asks about those tabs; Save saves them first. Runs `proceed` unless the user cancelled or a save failed.
    void settleTabs(const std::vector<std::string>& ids, std::function<void()> proceed);
    /// Lists the open project's requests as the palette shows them; `ids` gets each one's collection and id.
    [[nodiscard]] QStringList requestEntries(std::vector<std::pair<std::string, std::string>>& ids) const;

    VelmoraController& m_controller;
    Questions m_questions;
    DraftBook m_drafts;
    VelmoraState m_state;
    std::optional<std::string> m_layoutProjectPath;
    double m_leftPanelWidth = kDefaultLeftWidth;
    double m_rightPanelWidth = kDefaultRightWidth;
    RequestSection m_requestSection = RequestSection::Params;

    TopBar* m_topBar = nullptr;
    PageNotices* m_notices = nullptr;
    QStackedWidget* m_body = nullptr;
    StartPageView* m_startPage = nullptr;
    WorkspaceFrame* m_workspace = nullptr;
    QLineEdit* m_search = nullptr;
    CollectionsPanel* m_collections = nullptr;
    RequestEditor* m_editor = nullptr;
    ResponseViewer* m_response = nullptr;
    TabStrip* m_tabStrip = nullptr;
    struct EditorSlice
    {
        std::uint64_t draftsRevision = 0;
        std::optional<std::string> selectedRequestId;
        bool hasTabs = false;
        RequestSection section = RequestSection::Params;
        bool sending = false;
        friend bool operator==(const EditorSlice&, const EditorSlice&) = default;
    };
    DrawnSlice<EditorSlice> m_drawnEditor;
    Toast* m_toast = nullptr;
    std::unique_ptr<DraftStore> m_draftStore;
    std::optional<std::string> m_tabsProjectPath; // the project whose kept tabs were restored
    QTimer* m_keepTabsTimer = nullptr;
    std::optional<std::pair<std::uint64_t, std::optional<std::string>>> m_keptTabs; // what the store holds
};

} // namespace velmora
