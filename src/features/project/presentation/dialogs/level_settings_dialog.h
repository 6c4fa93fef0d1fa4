// What a collection or a folder passes on to the requests under it, edited with the sections a request has:
// Auth, Headers, Variables and a Description.
#pragma once

#include "features/project/application/velmora_controller.h"
#include "features/project/presentation/editor/draft_book.h"
#include "features/project/presentation/editor/key_value_editor.h"
#include "features/project/presentation/editor/request_sections.h"
#include "features/project/presentation/widgets/page_dialog.h"

#include <set>

class QPlainTextEdit;

namespace velmora {

class LevelSettingsDialog final : public PageDialog
{
    Q_OBJECT
public:
    /// The settings of `place` as the workspace holds them; Save hands them to the controller.
    LevelSettingsDialog(VelmoraController& controller, const ProjectWorkspace& workspace, TreePlace place,
                        AuthSection::StoreAsSecret storeAsSecret, QWidget* parent);

    /// The settings as the fields now hold them.
    [[nodiscard]] InheritedSettings settings() const;

private:
    void showSection(int index);

    VelmoraController& m_controller;
    TreePlace m_place;
    RequestCollection m_collection;  // for what the level itself inherits from above
    DraftBook m_book;                // one draft: the level's auth and headers, edited as a request's are
    std::set<std::size_t> m_offered; // the secrets already offered to become variables
    std::vector<SectionView*> m_sections;
    KeyValueEditor* m_variables = nullptr;
    KeyValueRows m_variableRows;
    JsonValue m_storedVariables; // a value that is not text is kept as it was unless its row is edited
    QPlainTextEdit* m_description = nullptr;
    std::vector<QWidget*> m_pages;
};

} // namespace velmora
