// The Body section: its type, the text (in a field, or read-only when it is too large to edit in place), the form
// fields or the file it sends, its find and its JSON problem.
#pragma once

#include "features/project/presentation/editor/request_sections.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class QLabel;
class QPlainTextEdit;
class QTextDocument;
class QVBoxLayout;

namespace velmora {

class CodeView;
class ElidingLabel;
class FindBar;
class KeyValueEditor;
class VariableMarks;

/// "Invalid JSON: …" for a JSON body that does not parse; nothing for an empty one, or another type.
std::optional<std::string> validateJsonBody(const VelmoraRequest& request);
/// The same check of a JSON body's text.
std::optional<std::string> jsonTextProblem(std::string_view text);

/// How a File body's chosen file is stored: by its path from the project's folder when inside it, else whole.
QString bodyFilePath(const QString& chosen, const QString& projectFolder);

/// The body shown for a request without one: nothing is stored until something in the section changes.
RequestBodyData defaultBody();

/// Keeps a UTF-8 text in step with a text field as it is typed in: each edit of the document is patched in, so a
/// keystroke costs the edit, not the body's size (ASCII text; any other text is read back whole).
struct TypedText
{
    bool ascii = true;
    bool loading = false; // the field is being filled from the draft, not typed in

    void load(QPlainTextEdit& edit, const std::string& text);
    void patch(std::string& text, const QTextDocument& document, int position, int removed, int added);
};

class BodySection final : public SectionView
{
public:
    /// `projectFolder` is the editor's, kept up to date by it; `chooseFile` picks a File body's file.
    BodySection(DraftRef draft, VariableMarks* marks, const QString& projectFolder, std::function<QString()> chooseFile,
                QWidget* parent);
    void refresh(const VelmoraRequest& draft) override;
    /// The JSON problem, on the body's own line ("" for none).
    void showProblem(const QString& problem);
    /// Ctrl+F with the focus in the body: opens its find. False when the focus is elsewhere.
    bool openFindFor(QWidget* focus);

private:
    enum class Shown
    {
        Nothing,
        Form,
        UrlForm,
        File,
        Text,
        ReadOnly
    };
    /// Edits the body, made from the default one first when the request has none. `viewHoldsResult` when the
    /// text field or the read-only view shows the body as the edit leaves it (the text typed, or left alone).
    void editBody(const std::function<void(RequestBodyData&)>& change, bool viewHoldsResult = false);
    /// Whether the view shows the draft's body as it is now.
    [[nodiscard]] bool holdsDraft() const;
    void show(Shown wanted, const RequestBodyData& body, std::size_t longLine);
    void buildFile(const RequestBodyData& body);
    void buildReadOnlyNotice(const RequestBodyData& body, std::size_t longLine);
    void buildTextField(const RequestBodyData& body);
    void format();
    void search(const QString& wanted);
    void step(int direction);
    void markOutsideFile(const VelmoraRequest& draft);

    VariableMarks* m_marks;
    const QString& m_projectFolder;
    std::function<QString()> m_chooseFile;
    QComboBox* m_type = nullptr;
    QWidget* m_format = nullptr;
    ElidingLabel* m_problem = nullptr;
    FindBar* m_find = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;

    Shown m_shown = Shown::Nothing;
    std::uint64_t m_shownRevision = 0; // the body revision the text field or the read-only view holds
    TypedText m_typed;
    bool m_editLarge = false; // the user chose to edit a large body in place
    QPlainTextEdit* m_text = nullptr;
    CodeView* m_readOnly = nullptr;
    KeyValueEditor* m_form = nullptr;
    QLineEdit* m_filePath = nullptr;
    QLabel* m_outside = nullptr; // names a file from outside the project
    // What that mark was last worked out for: the disk is asked again only when the path, the method or the
    // allowances change, never on every keystroke elsewhere in the request.
    std::optional<std::pair<std::string, std::uint64_t>> m_outsideFor;
    int m_found = -1; // the match shown, counting from 0
};

} // namespace velmora
