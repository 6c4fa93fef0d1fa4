// The one page of the program: a top bar with its commands, the message banner, and under them either the start
// page or the open project's three panels. It redraws from every new state and keeps what is only a matter of the
// view: the open request tabs with their drafts, the panel widths while they are dragged, the search text.
#pragma once

#include "features/project/application/velmora_controller.h"
#include "features/project/presentation/request_tabs.h"

#include <QFuture>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QDialog;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace velmora {

class BannerBar;
class CollectionsPanel;
class RequestEditor;
class ResponseViewer;
class StartPageView;
class WorkspaceFrame;

/// The dialogs the page asks questions with; tests answer them without a window.
struct PageDialogs
{
    /// "Cancel"/"Confirm": true only for Confirm.
    std::function<bool(QWidget* parent, const QString& message)> confirm;
    /// "Cancel"/"Save": the text exactly as typed, or nothing.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label, const QString& initial)> prompt;
    /// The command palette: the chosen entry's index, or nothing when it was dismissed.
    std::function<std::optional<int>(QWidget* parent, const QStringList& entries)> choose;
    /// Opens an address in the system's browser; false when it could not.
    std::function<bool(const QUrl& url)> openUrl;
};

PageDialogs desktopDialogs();

/// The command palette's dialog, its list of entries filled and the first one current.
std::unique_ptr<QDialog> commandPaletteDialog(QWidget* parent, const QStringList& entries);

class VelmoraHomePage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kDefaultLeftWidth = 320;
    static constexpr double kDefaultRightWidth = 420;

    VelmoraHomePage(VelmoraController& controller, PageDialogs dialogs = desktopDialogs(), QWidget* parent = nullptr);
    ~VelmoraHomePage() override;

    /// Redraws from the state: reconciles tabs and widths first, and never disturbs a field the user is typing in.
    void render(const VelmoraState& state);

    bool confirm(const QString& message);
    std::optional<QString> promptForText(const QString& title, const QString& label, const QString& initialValue = {});
    void showCommandPalette();
    QFuture<void> saveDraft();
    QFuture<void> sendDraft();
    void closeRequestTab(const std::string& id);
    void copyAsCurl();

    /// The page's dialogs: each opens without waiting and returns itself, or nothing when it does not apply.
    QDialog* showEnvironmentManager();
    QDialog* showProjectInfo();
    QDialog* showHistory();
    QDialog* showSnippets();
    QDialog* showCurlImport();
    /// Waits for the preview of the document's changes, then opens the review; a failed preview opens nothing.
    QFuture<void> showOpenApiChangeReview(bool force);

    /// Clamps the stored widths to what `available` pixels allow and writes them back: left, centre, right.
    std::array<double, 3> normalizedPanelWidths(double available);
    /// A handle's drag: the first moves the left edge of the editor, the second the left edge of the response.
    void dragHandle(int handle, double dx);
    void finishDrag();

    void showStartPageMessage(const QString& text);
    void openExternalLink(const QString& address);

    [[nodiscard]] RequestTabs& tabs() { return m_tabs; }
    [[nodiscard]] double leftPanelWidth() const { return m_leftPanelWidth; }
    [[nodiscard]] double rightPanelWidth() const { return m_rightPanelWidth; }
    [[nodiscard]] int requestSection() const { return m_requestTab; }
    [[nodiscard]] ResponseViewer* responseViewer() const { return m_response; }

    static const QStringList& commandPaletteEntries();

private:
    void buildTopBar(QHBoxLayout* bar);
    void renderTopBar(const VelmoraState& state);
    void renderTabStrip();
    void syncPanelLayout(const std::optional<ProjectWorkspace>& workspace);
    void runPaletteEntry(int index);

    VelmoraController& m_controller;
    PageDialogs m_dialogs;
    RequestTabs m_tabs;
    VelmoraState m_state;
    std::optional<std::string> m_layoutProjectPath;
    double m_leftPanelWidth = kDefaultLeftWidth;
    double m_rightPanelWidth = kDefaultRightWidth;
    int m_requestTab = 0;

    QComboBox* m_environments = nullptr;
    std::vector<std::pair<std::string, std::string>> m_shownEnvironments; // id, name
    std::vector<QToolButton*> m_projectOnlyButtons;
    QFrame* m_projectSeparator = nullptr;
    QToolButton* m_checkUpdates = nullptr;
    QToolButton* m_importOpenApi = nullptr;
    QToolButton* m_importCurl = nullptr;
    QToolButton* m_snippets = nullptr;
    QToolButton* m_history = nullptr;
    QFrame* m_messageBanner = nullptr;
    QLabel* m_messageText = nullptr;
    BannerBar* m_updateBanner = nullptr;
    BannerBar* m_specBanner = nullptr;
    QStackedWidget* m_body = nullptr;
    StartPageView* m_startPage = nullptr;
    WorkspaceFrame* m_workspace = nullptr;
    QLineEdit* m_search = nullptr;
    CollectionsPanel* m_collections = nullptr;
    RequestEditor* m_editor = nullptr;
    ResponseViewer* m_response = nullptr;
    QWidget* m_tabStrip = nullptr;
    struct ShownTab
    {
        std::string id;
        std::string name;
        bool dirty = false;
        bool selected = false;
        friend bool operator==(const ShownTab&, const ShownTab&) = default;
    };
    std::vector<ShownTab> m_shownTabs;
    QLabel* m_notice = nullptr;
};

} // namespace velmora
