// The middle panel of the workspace: edits the active draft (name, method, URL, query, headers, body,
// authentication) and saves, sends or copies it. Each change goes at once to the page's draft; the project changes
// only on Save or Send.
#pragma once

#include "features/project/application/velmora_state.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace velmora {

/// The changes of the key-value editor, each on a new map.
namespace keyvalue {
/// "Add": the empty key with the empty value; an existing empty key's value becomes empty, no entry is added.
OrderedStringMap added(const OrderedStringMap& map);
/// A key typed anew: the entry moves to the end under the new key; an entry that had that key takes its value.
OrderedStringMap renamed(const OrderedStringMap& map, const std::string& from, const std::string& to);
OrderedStringMap removed(const OrderedStringMap& map, const std::string& key);
} // namespace keyvalue

/// "Invalid JSON: …" for a JSON body that does not parse; nothing for an empty one, or another type.
std::optional<std::string> validateJsonBody(const VelmoraRequest& request);

/// The body shown for a request without one: nothing is stored until something in the section changes.
RequestBodyData defaultBody();

struct EditorActions
{
    std::function<void(VelmoraRequest)> change; // replaces the active draft
    std::function<void()> save;
    std::function<void()> send;
    std::function<void()> copyAsCurl;
    std::function<void(int)> selectSection;
    std::function<void()> showSource;   // the "OpenAPI" chip
    std::function<void()> showConflict; // the "Conflict" chip
};

class KeyValueEditor;

class RequestEditor final : public QWidget
{
    Q_OBJECT
public:
    RequestEditor(EditorActions actions, QWidget* parent = nullptr);

    /// `draft` is the active draft, if any; `hasTabs` whether any tab is open; `section` the page's selected one.
    void render(const VelmoraRequest* draft, bool hasTabs, int section, bool isSending);

private:
    void build(const VelmoraRequest& draft);
    void buildSection();
    void change(const std::function<void(VelmoraRequest&)>& edit);

    EditorActions m_actions;
    std::optional<VelmoraRequest> m_draft;
    int m_section = -1;
    QLabel* m_placeholder = nullptr;
    QWidget* m_form = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_method = nullptr;
    QPushButton* m_send = nullptr;
    QLineEdit* m_url = nullptr;
    QWidget* m_chips = nullptr;
    std::vector<QPushButton*> m_sections;
    QWidget* m_sectionArea = nullptr;
    std::function<void(const VelmoraRequest&)> m_refreshSection; // brings the open section's fields up to date
};

} // namespace velmora
