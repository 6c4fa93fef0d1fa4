// The level's auth and headers live in a draft of the dialog's own book, so the request editor's sections edit
// them as they edit a request's; the variables and the description are fields of their own.
#include "features/project/presentation/dialogs/level_settings_dialog.h"

#include "core/models/effective_request.h"
#include "features/project/presentation/editor/key_value_editor.h"
#include "features/project/presentation/widgets/widget_tools.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

// Edits the settings that a collection or one of its folders hands down to its requests. The
// constructor copies the level's stored settings into a private draft, which the auth and headers
// sections edit, and into rows and a text field for the variables and the description. Switching
// sections only shows and hides pages, so unsaved edits in the others survive. Save gathers all
// four parts in settings() and passes them to the controller.
constexpr const char* kLevelDraftId = "level-settings";

// Anything but an object gives no rows. settings() runs single values through this same function
// to see whether a row was changed, so the two texts must be made in one way.
KeyValueRows variableRows(const JsonValue& variables)
{
    KeyValueRows rows;
    if (!variables.get().is_object()) return rows;
    for (const auto& [name, value] : variables.get().items())
        rows.push_back(
            {name,
             value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, Json::error_handler_t::replace),
             true});
    return rows;
}

} // namespace

LevelSettingsDialog::LevelSettingsDialog(VelmoraController& controller, const ProjectWorkspace& workspace,
                                         TreePlace place, AuthSection::StoreAsSecret storeAsSecret, QWidget* parent)
    : PageDialog(parent, place.folderId ? QStringLiteral("Folder Settings") : QStringLiteral("Collection Settings"),
                 "levelSettingsDialog")
    , m_controller(controller)
    , m_place(std::move(place))
{
    // Kept as a copy, since the resolve callback below needs the collection for as long as the
    // dialog is open.
    for (const RequestCollection& collection : workspace.collections)
        if (collection.id == m_place.collectionId) m_collection = collection;
    // Begins with the collection's own settings; the loop replaces them when the place names a
    // folder.
    InheritedSettings stored = m_collection.settings;
    QString name = fromUtf8(m_collection.name);
    std::optional<std::string> parentId;
    for (const RequestFolder& folder : m_collection.folders)
        if (m_place.folderId && folder.id == *m_place.folderId) {
            stored = folder.settings;
            name = fromUtf8(folderPath(m_collection, folder.id));
            // The level above this folder, empty for a folder at the top of the collection.
            parentId = folder.parentId;
        }
    // The auth and headers sections work on a request draft, so the level is presented as one. The
    // book belongs to this dialog, so the fixed id cannot clash with the draft of a real request.
    m_book.replaceDraft(VelmoraRequest{.id = kLevelDraftId, .headers = stored.headers, .auth = stored.auth});
    // The original JSON is kept beside the text rows, because the rows lose the type: the number
    // 8080 and the string "8080" look alike there.
    m_storedVariables = stored.variables;
    m_variableRows = variableRows(stored.variables);

    auto* heading = new QLabel(name, this);
    heading->setObjectName(QStringLiteral("fieldLabel"));
    heading->setTextFormat(Qt::PlainText);
    content()->addWidget(heading);
    // A folder inherits from the levels above it, as a request does; a collection from nothing.
    const DraftRef draft{.book = &m_book,
                         .id = kLevelDraftId,
                         .edited =
                             [this] {
                                 // The sections are looked up when an edit happens, not when the
                                 // callback is made, so it is fine that the list is still empty
                                 // here.
                                 for (SectionView* section : m_sections) section->refresh(*m_book.draft(kLevelDraftId));
                             },
                         .resolve =
                             [this, parentId, isFolder = m_place.folderId.has_value()](const VelmoraRequest& level) {
                                 if (!isFolder) return EffectiveRequest{.request = level};
                                 VelmoraRequest below = level;
                                 // Resolves the folder as if it were a request lying in its
                                 // parent. For B inside A, the draft inherits from A and the
                                 // collection; leaving B as the folder would apply B's stored
                                 // settings beneath the edited ones.
                                 below.folderId = parentId;
                                 return effectiveRequest(m_collection, below);
                             }};
    auto* segmentRow = new QHBoxLayout();
    segmentRow->setSpacing(0);
    auto* group = new QButtonGroup(this);
    const QStringList names{QStringLiteral("Auth"), QStringLiteral("Headers"), QStringLiteral("Variables"),
                            QStringLiteral("Description")};
    // The button ids are positions in `names`, and showSection uses them as positions in m_pages,
    // so both must keep the same order: Auth 0, Headers 1, Variables 2, Description 3.
    for (int i = 0; i < names.size(); ++i) {
        auto* segment = new QPushButton(names[i], this);
        segment->setObjectName(QStringLiteral("sectionSegment"));
        segment->setCheckable(true);
        segment->setChecked(i == 0);
        group->addButton(segment, i);
        segmentRow->addWidget(segment);
    }
    segmentRow->addStretch();
    content()->addLayout(segmentRow);
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { showSection(id); });

    m_sections.push_back(new AuthSection(draft, std::move(storeAsSecret), m_offered, this));
    m_sections.push_back(new HeadersSection(draft, this));
    // The sections are pages as well, but the two pages added after them are not sections, so a
    // draft refresh does not touch the variables or the description.
    for (SectionView* section : m_sections) m_pages.push_back(section);
    // The editor reports its rows on a change, and m_variableRows holds the latest; settings()
    // reads that copy, not the widget.
    m_variables = new KeyValueEditor(
        QStringLiteral("Variables"), m_variableRows, [this](const KeyValueRows& rows) { m_variableRows = rows; }, {},
        this);
    m_pages.push_back(m_variables);
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("levelDescription"));
    m_description->setAccessibleName(QStringLiteral("Description"));
    m_description->setPlaceholderText(QStringLiteral("What the requests here are for"));
    m_description->setPlainText(fromUtf8(stored.description));
    m_pages.push_back(m_description);
    for (QWidget* page : m_pages) content()->addWidget(page, 1);
    // The first fill from the draft, needed because the edited callback runs only after a change.
    for (SectionView* section : m_sections) section->refresh(*m_book.draft(kLevelDraftId));
    // idClicked comes from a user's click, not from setChecked above, so the first page has to be
    // chosen by hand. Without this all four pages would show at once.
    showSection(0);

    addButton(QStringLiteral("Cancel"));
    connect(button(QStringLiteral("Cancel")), &QPushButton::clicked, this, &QDialog::reject);
    QPushButton* save = addButton(QStringLiteral("Save"), true);
    // settings() runs at the click, so it takes the edits made up to that moment.
    connect(save, &QPushButton::clicked, this,
            [this] { closeWhenDone(m_controller.saveSettings(m_place, settings()), this); });
    // One size for every section, so the buttons stay where they are as the sections change.
    setMinimumSize(600, 460);
}

// An index outside the pages would hide them all.
void LevelSettingsDialog::showSection(int index)
{
    for (std::size_t page = 0; page < m_pages.size(); ++page)
        m_pages[page]->setVisible(static_cast<int>(page) == index);
}

// Reads the draft, the rows and the description without changing them. The variables are built
// anew, so a deleted row leaves the stored settings too.
InheritedSettings LevelSettingsDialog::settings() const
{
    const VelmoraRequest& level = *m_book.draft(kLevelDraftId);
    InheritedSettings settings{.auth = level.auth.chosenOnly(), .headers = level.headers};
    // A collection has nothing to inherit from: Inherit there is no authentication.
    if (!m_place.folderId && settings.auth.type == AuthType::Inherit) settings.auth = RequestAuth{};
    // A row switched off has no place to be kept in a level's settings: only those switched on are.
    Json variables = Json::object();
    const Json& stored = m_storedVariables.get();
    for (const KeyValueRow& row : m_variableRows) {
        if (!row.enabled || row.key.empty()) continue;
        // Compares as text to keep the stored type of an untouched value. A stored number 8080
        // still shown as 8080 is written back as a number; changed to 9090, it is saved as the
        // string "9090". A new or renamed variable is not found in the stored object and is saved
        // as a string.
        const bool unchanged = stored.is_object() && stored.contains(row.key) &&
                               variableRows(JsonValue(Json{{row.key, stored[row.key]}})).front().value == row.value;
        // When a name is repeated, the last enabled row wins.
        variables[row.key] = unchanged ? stored[row.key] : Json(row.value);
    }
    settings.variables = JsonValue(std::move(variables));
    settings.description = m_description->toPlainText().toStdString();
    return settings;
}

} // namespace velmora
