// The sections of the request editor under its URL: each shows one part of the draft and edits it in the draft
// book. Params, Headers, Auth and Settings live here; the body and the tests have their own files.
#pragma once

#include "core/models/effective_request.h"
#include "core/models/velmora_enums.h"
#include "features/project/presentation/editor/draft_book.h"
#include "features/project/presentation/editor/key_value_editor.h"
#include "features/project/presentation/widgets/widget_tools.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;

namespace velmora {

class KeyValueEditor;
class TimeLimitFields;

/// The editor's sections, in the order of their buttons.
enum class RequestSection
{
    Params,
    Headers,
    Body,
    Auth,
    Tests,
    Settings
};
inline constexpr std::array<std::pair<RequestSection, const char*>, 6> kRequestSections{
    {{RequestSection::Params, "Params"},
     {RequestSection::Headers, "Headers"},
     {RequestSection::Body, "Body"},
     {RequestSection::Auth, "Auth"},
     {RequestSection::Tests, "Tests"},
     {RequestSection::Settings, "Settings"}}};

/// One draft of the book, as a section shows and edits it: by its id, never a copy.
struct DraftRef
{
    DraftBook* book = nullptr;
    std::string id;
    std::function<void()> edited; // after every edit: the page redraws what shows the draft
    /// The draft as it goes out of its collection: what its folders and collection give it.
    std::function<EffectiveRequest(const VelmoraRequest&)> resolve;

    [[nodiscard]] const VelmoraRequest* get() const { return book->draft(id); }
    [[nodiscard]] std::uint64_t bodyRevision() const { return book->bodyRevision(id); }
    void edit(DraftPart part, const std::function<void(VelmoraRequest&)>& change) const
    {
        if (book->edit(id, part, change) && edited) edited();
    }
};

class SectionView : public QWidget
{
public:
    /// Brings the fields up to date with the draft; a field being typed in keeps what the user typed.
    virtual void refresh(const VelmoraRequest& draft) = 0;

protected:
    SectionView(DraftRef draft, QWidget* parent)
        : QWidget(parent)
        , m_draft(std::move(draft))
    {
    }
    DraftRef m_draft;
};

/// The query's parameters, then those switched off: one list with the URL. Under them, the URL's path variables.
class ParamsSection final : public SectionView
{
public:
    ParamsSection(DraftRef draft, QWidget* parent);
    void refresh(const VelmoraRequest& draft) override;

private:
    void showPath(bool shown);

    KeyValueEditor* m_rows = nullptr;
    KeyValueEditor* m_path = nullptr; // a value for each ":name" of the URL's path, while it has some
};

class HeadersSection final : public SectionView
{
public:
    HeadersSection(DraftRef draft, QWidget* parent);
    void refresh(const VelmoraRequest& draft) override;

private:
    KeyValueEditor* m_rows = nullptr;
    QLabel* m_inherited = nullptr; // the headers from above, each with where it comes from
};

/// The fields of the chosen authentication type; every other field keeps its value across type changes.
class AuthSection final : public SectionView
{
public:
    /// `storeAsSecret` offers a secret typed in as it is to become a secret variable; `offered` is the hashes of
    /// the values already offered, kept by the editor across sections.
    using StoreAsSecret =
        std::function<std::optional<std::string>(const std::string& suggestedName, const std::string& value)>;
    AuthSection(DraftRef draft, StoreAsSecret storeAsSecret, std::set<std::size_t>& offered, QWidget* parent);
    void refresh(const VelmoraRequest& draft) override;

private:
    void bind(QLineEdit* edit, std::optional<std::string> RequestAuth::*member);
    void offerSecret(QLineEdit* edit, std::optional<std::string> RequestAuth::*member, std::string name);

    StoreAsSecret m_storeAsSecret;
    std::set<std::size_t>& m_offered;
    QComboBox* m_type = nullptr;
    QComboBox* m_location = nullptr;
    struct Field
    {
        QWidget* row;
        QLineEdit* edit;
        std::optional<std::string> RequestAuth::*member;
        AuthType type;
    };
    std::vector<Field> m_fields;
    QWidget* m_locationRow = nullptr;
    QLabel* m_inherited = nullptr; // what Inherit gives, and from where
};

/// The rows of the Tests section: an assertion is its target and "operator operand" ("eq 200"); a capture its
/// variable and its source. Rows switched on come first, as the tables keep them.
namespace checkrows {
KeyValueRows rowsOf(const std::vector<ResponseAssertion>& assertions);
std::vector<ResponseAssertion> assertionsOf(const KeyValueRows& rows);
/// The captures into the session's values, or (`toEnvironment`) into the environment's current ones.
KeyValueRows rowsOf(const std::vector<ResponseCapture>& captures, bool toEnvironment);
std::vector<ResponseCapture> capturesOf(const KeyValueRows& session, const KeyValueRows& environment);
/// What cannot be checked as typed, each with its place: "Assertions, row 2: …".
QStringList problemsOf(const VelmoraRequest& request);
} // namespace checkrows

/// What the response must show, and what is taken from it for the requests after: the draft's assertions and
/// captures, with what its folders and collection add above them.
class TestsSection final : public SectionView
{
public:
    TestsSection(DraftRef draft, QWidget* parent);
    void refresh(const VelmoraRequest& draft) override;

private:
    void edit();
    /// The faults of what is typed, and what comes from above.
    void showNotes(const VelmoraRequest& draft);

    KeyValueEditor* m_assertions = nullptr;
    KeyValueEditor* m_captures = nullptr;
    KeyValueEditor* m_environmentCaptures = nullptr;
    QLabel* m_problems = nullptr;
    QLabel* m_inherited = nullptr;
};

/// The request's own time limits; an empty field takes the project's.
class SettingsSection final : public SectionView
{
public:
    SettingsSection(DraftRef draft, std::function<void()> editProjectTimeouts, QWidget* parent);
    void refresh(const VelmoraRequest& draft) override;
    void setProjectTimeouts(const RequestTimeouts& timeouts) { m_projectTimeouts = timeouts; }

private:
    TimeLimitFields* m_limits = nullptr;
    RequestTimeouts m_projectTimeouts;
};

/// A caption above a control, as every field of the editor has.
QWidget* labelled(const QString& label, QWidget* control, QWidget* parent);

/// A drop-down of an enum's labels, in the order of `values`, showing `current`.
template <typename Enum, std::size_t N>
QComboBox* choices(const std::array<EnumText<Enum>, N>& values, Enum current, const QString& name, QWidget* parent)
{
    auto* box = new DropDown(parent);
    box->setMinimumWidth(120);
    box->setAccessibleName(name);
    for (const auto& value : values)
        box->addItem(QString::fromLatin1(value.label.data(), static_cast<int>(value.label.size())));
    for (std::size_t i = 0; i < N; ++i)
        if (values[i].value == current) box->setCurrentIndex(static_cast<int>(i));
    return box;
}

/// Shows `text` unless the user is typing there: their cursor, selection and undo history stay.
void showText(QLineEdit* edit, const std::string& text);

} // namespace velmora
