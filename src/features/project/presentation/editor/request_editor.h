// The middle panel of the workspace: edits the active draft (name, method, URL, and the sections under it) and saves,
// sends or copies it. It holds the draft's id, never a copy: every change goes at once to the draft in the book; the
// project changes only on Save or Send.
#pragma once

#include "core/utilities/json.h"
#include "features/project/presentation/editor/draft_book.h"
#include "features/project/presentation/editor/request_sections.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora {

class BodySection;
class SettingsSection;
class VariableMarks;

/// "baseUrl is not defined in local" (or "a, b are …"; "… in any environment" without one).
QString undefinedVariablesText(const std::vector<std::string>& names, const QString& environmentName);

struct EditorActions
{
    std::function<void()> edited; // the active draft changed in the book
    std::function<void()> save;
    std::function<void()> send;
    std::function<void()> cancel; // ends the exchange of the request that is out
    std::function<void()> copyAsCurl;
    std::function<void(RequestSection)> selectSection;
    std::function<void()> showSource;   // the "OpenAPI" chip
    std::function<void()> showConflict; // the "Conflict" chip
    std::function<void()> editProjectTimeouts;
    /// A password, token or key typed in as it is: asks whether it becomes a secret variable of the selected
    /// environment (its value then kept outside the project) and gives that variable's name when it does.
    AuthSection::StoreAsSecret storeAsSecret;
    /// The draft as it goes out of its collection, for the inherited values the sections show.
    std::function<EffectiveRequest(const VelmoraRequest&)> resolve;
};

class RequestEditor final : public QWidget
{
    Q_OBJECT
public:
    /// Shows and edits the drafts of `book`, which outlives the editor.
    RequestEditor(DraftBook& book, EditorActions actions, QWidget* parent = nullptr);
    ~RequestEditor() override;

    /// Shows the draft of the selected request, if it has one; `hasTabs` whether any tab is open; `section` the
    /// page's selected one; `isSending` whether that request is out.
    void render(const std::optional<std::string>& selectedRequestId, bool hasTabs, RequestSection section,
                bool isSending);
    /// The variables placeholders are checked against, the name of their environment ("" for none), and which of
    /// them are secret.
    void setEnvironment(JsonValue variables, QString name, std::set<std::string> secrets = {},
                        std::map<std::string, std::string> sources = {});
    /// The project's time limits, shown where a request leaves its own unset.
    void setProjectTimeouts(const RequestTimeouts& timeouts);
    /// Ctrl+F with the focus in the body: opens the body's find. False when the focus is elsewhere.
    bool openFindFor(QWidget* focus);
    /// The open project's folder: a File body inside it is stored by its path relative to it.
    void setProjectFolder(const QString& folder) { m_projectFolder = folder; }
    /// Where a File body's file is picked: the chosen path, or empty. A file dialog unless set.
    void setBodyFileChooser(std::function<QString()> choose) { m_chooseBodyFile = std::move(choose); }

private:
    [[nodiscard]] const VelmoraRequest* draft() const;
    void build(const VelmoraRequest& draft);
    QWidget* buildButtons(QWidget* parent);
    void buildSection(const VelmoraRequest& draft);
    void showChips(const VelmoraRequest& draft);
    void edit(DraftPart part, const std::function<void(VelmoraRequest&)>& change);
    /// Whether the body is read for its placeholders: now, once the typing pauses (a large body), or not at all.
    enum class BodyScan
    {
        Keep,
        Now,
        WhenPaused
    };
    /// Marks each field that uses a placeholder the environment does not define, and says which in its tooltip.
    void markUndefinedVariables(BodyScan bodyScan);
    void markBodyOfMethod(const VelmoraRequest& draft);
    /// The JSON body's problem (m_bodyProblem): known from the book, found now for a small body, or for a large
    /// one on a worker once the typing pauses, keeping the last answer until then.
    void checkBody(const VelmoraRequest& draft);
    void showBodyProblem();

    DraftBook& m_book;
    EditorActions m_actions;
    std::optional<std::string> m_draftId;
    std::uint64_t m_seenBodyRevision = 0;
    std::set<std::size_t> m_offeredSecrets; // each typed secret is offered once; only its hash is kept
    JsonValue m_variables = JsonValue::emptyObject();
    QString m_environmentName;
    std::set<std::string> m_secrets;
    std::map<std::string, std::string> m_variableSources; // the values not the environment's, by where they come from
    VariableMarks* m_marks = nullptr;
    RequestTimeouts m_projectTimeouts;
    QString m_projectFolder;
    std::function<QString()> m_chooseBodyFile;
    std::optional<RequestSection> m_section;
    QLabel* m_placeholder = nullptr;
    QWidget* m_form = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_method = nullptr;
    QPushButton* m_send = nullptr;
    bool m_isSending = false; // Send reads "Cancel" and ends the exchange
    QLineEdit* m_url = nullptr;
    QWidget* m_chips = nullptr;
    std::optional<RequestMetadata> m_chipsFor;
    std::vector<QPushButton*> m_sections;
    QWidget* m_sectionArea = nullptr;
    QPointer<SectionView> m_sectionView;
    QPointer<BodySection> m_bodySection;
    QPointer<SettingsSection> m_settingsSection;
    std::vector<std::string> m_bodyUndefined; // the body's undefined placeholders, as last read
    std::optional<std::string> m_bodyProblem;
    std::optional<std::pair<std::string, std::uint64_t>> m_wantedCheck; // the draft and body revision waiting
    QTimer* m_bodyCheckPause = nullptr;
    QTimer* m_bodyMarkPause = nullptr;
    QFutureWatcher<std::tuple<std::string, std::uint64_t, std::optional<std::string>>> m_bodyCheck;
};

} // namespace velmora
