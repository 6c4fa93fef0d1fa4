// The middle panel of the workspace: edits the active draft (name, method, URL, query, headers, body,
// authentication) and saves, sends or copies it. Each change goes at once to the page's draft; the project changes
// only on Save or Send.
#pragma once

#include "features/project/application/velmora_state.h"
#include "core/utilities/json.h"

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
class QPlainTextEdit;
class QTextDocument;
class QPushButton;
class QStackedWidget;

namespace velmora {
class ElidingLabel;
class FindBar;
class VariableMarks;
}

namespace velmora {

/// "Invalid JSON: …" for a JSON body that does not parse; nothing for an empty one, or another type.
std::optional<std::string> validateJsonBody(const VelmoraRequest& request);

/// "baseUrl is not defined in local" (or "a, b are …"; "… in any environment" without one).
QString undefinedVariablesText(const std::vector<std::string>& names, const QString& environmentName);

/// How a File body's chosen file is stored: by its path from the project's folder when inside it, else whole.
QString bodyFilePath(const QString& chosen, const QString& projectFolder);

/// The body shown for a request without one: nothing is stored until something in the section changes.
RequestBodyData defaultBody();

/// The text a body field holds, kept beside it in UTF-8: each edit of the document is patched in, so a keystroke
/// costs the edit, not the body's size (ASCII text; any other text is read back whole).
struct TypedText
{
    std::string text;
    bool ascii = true;
    bool loading = false; // the field is being filled from the draft, not typed in

    void load(QPlainTextEdit& edit, std::string next);
    void patch(const QTextDocument& document, int position, int removed, int added);
};

struct EditorActions
{
    std::function<void(const VelmoraRequest&)> change; // replaces the active draft
    std::function<void()> save;
    std::function<void()> send;
    std::function<void()> cancel; // ends the exchange of the request that is out
    std::function<void()> copyAsCurl;
    std::function<void(int)> selectSection;
    std::function<void()> showSource;   // the "OpenAPI" chip
    std::function<void()> showConflict; // the "Conflict" chip
    std::function<void()> editProjectTimeouts;
    /// A password, token or key typed in as it is: asks whether it becomes a secret variable of the selected
    /// environment (its value then kept outside the project) and gives that variable's name when it does.
    std::function<std::optional<std::string>(const std::string& suggestedName, const std::string& value)> storeAsSecret;
};

class RequestEditor final : public QWidget
{
    Q_OBJECT
public:
    RequestEditor(EditorActions actions, QWidget* parent = nullptr);
    ~RequestEditor() override;

    /// `draft` is the active draft, if any; `hasTabs` whether any tab is open; `section` the page's selected one;
    /// `isSending` whether that request is out.
    void render(const VelmoraRequest* draft, bool hasTabs, int section, bool isSending);
    /// The variables placeholders are checked against, the name of their environment ("" for none), and which of
    /// them are secret.
    void setEnvironment(JsonValue variables, QString name, std::set<std::string> secrets = {});
    /// The project's time limits, shown where a request leaves its own unset.
    void setProjectTimeouts(const RequestTimeouts& timeouts);
    /// Ctrl+F with the focus in the body: opens the body's find. False when the focus is elsewhere.
    bool openFindFor(QWidget* focus);
    /// The open project's folder: a File body inside it is stored by its path relative to it.
    void setProjectFolder(const QString& folder) { m_projectFolder = folder; }
    /// Where a File body's file is picked: the chosen path, or empty. A file dialog unless set.
    void setBodyFileChooser(std::function<QString()> choose) { m_chooseBodyFile = std::move(choose); }

private:
    void build(const VelmoraRequest& draft);
    void buildSection();
    void change(const std::function<void(VelmoraRequest&)>& edit);
    /// Marks each field that uses a placeholder the environment does not define, and says which in its tooltip.
    void markUndefinedVariables();
    void markBodyOfMethod(const VelmoraRequest& draft);
    static constexpr std::size_t kBodySection = 2;
    /// Finds the JSON body's problem (m_bodyProblem) now for a small body; a large one is checked on a worker once
    /// the typing pauses, and keeps the last answer until then.
    void checkBody(const VelmoraRequest& draft);
    void showBodyProblem();

    EditorActions m_actions;
    std::optional<VelmoraRequest> m_draft;
    std::set<std::size_t> m_offeredSecrets; // each typed secret is offered once; only its hash is kept
    JsonValue m_variables = JsonValue::emptyObject();
    QString m_environmentName;
    std::set<std::string> m_secrets;
    VariableMarks* m_marks = nullptr;
    RequestTimeouts m_projectTimeouts;
    QString m_projectFolder;
    std::function<QString()> m_chooseBodyFile;
    QPointer<FindBar> m_bodyFind; // in the body section, while it is open
    int m_section = -1;
    QLabel* m_placeholder = nullptr;
    QWidget* m_form = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_method = nullptr;
    QPushButton* m_send = nullptr;
    bool m_isSending = false; // Send reads "Cancel" and ends the exchange
    QLineEdit* m_url = nullptr;
    QWidget* m_chips = nullptr;
    std::vector<QPushButton*> m_sections;
    QWidget* m_sectionArea = nullptr;
    std::function<void(const VelmoraRequest&)> m_refreshSection; // brings the open section's fields up to date
    bool m_hasMetadataChips = false;
    ElidingLabel* m_problemMessage = nullptr; // in the body section, while it is open
    std::optional<std::string> m_bodyProblem;
    std::size_t m_checkedBody = 0; // the hash of the body text the problem belongs to
    std::size_t m_wantedBody = 0;  // the hash of the body text being checked, or waiting to be
    QTimer* m_bodyCheckPause = nullptr;
    QFutureWatcher<std::pair<std::size_t, std::optional<std::string>>> m_bodyCheck;
};

} // namespace velmora
