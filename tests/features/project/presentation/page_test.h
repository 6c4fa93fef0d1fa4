// The page as the tests drive it: a controller on scratch folders, the page shown at a real size, and its
// questions and pickers scripted. Each part of the page has its own test program built on it.
#pragma once

#include "core/services/http/request_execution_service.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/services/storage/app_state_service.h"
#include "core/services/storage/draft_store.h"
#include "core/services/storage/project_storage_service.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/presentation/collections/collections_panel.h"
#include "features/project/presentation/dialogs/collection_import_dialog.h"
#include "features/project/presentation/dialogs/workspace_dialogs.h"
#include "features/project/presentation/editor/body_section.h"
#include "features/project/presentation/editor/body_text_edit.h"
#include "features/project/presentation/editor/key_value_editor.h"
#include "features/project/presentation/editor/request_editor.h"
#include "features/project/presentation/editor/variable_marks.h"
#include "features/project/presentation/page/page_questions.h"
#include "features/project/presentation/page/start_page_view.h"
#include "features/project/presentation/page/toast.h"
#include "features/project/presentation/page/velmora_home_page.h"
#include "features/project/presentation/response/response_text.h"
#include "features/project/presentation/response/response_viewer.h"
#include "features/project/presentation/widgets/action_list_view.h"
#include "features/project/presentation/widgets/find_bar.h"
#include "features/project/presentation/widgets/page_dialog.h"
#include "features/project/presentation/widgets/widget_tools.h"
#include "tests/support/await.h"
#include "tests/support/file_helpers.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_printers.h"
#include "tests/support/test_services.h"
#include "theme/app_theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

// Has to stand at global scope, outside the namespace. It lets the vector travel in a QVariant, as
// it must to be read from a recorded signal or a data column.
Q_DECLARE_METATYPE(std::vector<velmora::PlaceholderRange>)

namespace velmora::test {

// A request with a fixed URL and two headers; fields not named here keep their defaults. The id
// and name are taken by value and moved in.
inline VelmoraRequest request(std::string id, std::string name)
{
    return VelmoraRequest{
        .id = std::move(id), .name = std::move(name), .url = "https://h.test/x", .headers = {{"A", "1"}, {"B", "2"}}};
}

// The tooltip must match exactly, and the first match in child order wins. Hidden buttons are
// found too, since visibility is not looked at; null when none matches.
inline QToolButton* toolButton(QWidget& page, const QString& tooltip)
{
    for (QToolButton* button : page.findChildren<QToolButton*>())
        if (button->toolTip() == tooltip) return button;
    return nullptr;
}

// Qt Test finds initTestCase, init and cleanup by name and runs private slots as the tests, so a
// test program derives from this class and adds its tests as private slots. Controller and page
// exist from init() to cleanup() and are made anew for each test.
class PageTest : public QObject
{
    Q_OBJECT
protected slots:
    void initTestCase();
    void init();
    void cleanup();

protected:
    VelmoraController& controller() { return *m_controller; }
    QString project(const QString& name = QStringLiteral("project")) { return m_root->path() + "/" + name; }
    // Clicks the shown sections whose label starts with "Body", then checks that the page really
    // moved there. A failed QCOMPARE returns from this helper alone: the calling test runs on,
    // though it is already marked as failed.
    void openBodySection()
    {
        for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
            if (button->text().startsWith(QStringLiteral("Body")) && button->isVisibleTo(m_page.get())) button->click();
        QCOMPARE(m_page->requestSection(), RequestSection::Body);
    }
    void openProject(const QString& path) { awaitOnLoop(controller().openProject(path.toStdString())); }
    // Writes the project straight through the storage service and then has the controller open it,
    // so the requests reach the page by being read from disk. The folder must exist before the
    // workspace is opened, and the save must come before openProject(). Whatever collections the
    // new workspace had are replaced by the single "c1".
    void makeProject(std::vector<VelmoraRequest> requests)
    {
        QDir().mkpath(project());
        ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
        workspace.collections = {
            RequestCollection{.id = "c1", .name = "One", .fileName = "one.json", .requests = std::move(requests)}};
        ProjectStorageService::saveWorkspaceNow(workspace);
        openProject(project());
    }

    // Members are destroyed in reverse order: page, controller, services, then the folders. Keep
    // this order, so that a folder outlives what was built on it.
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<VelmoraController> m_controller;
    std::unique_ptr<VelmoraHomePage> m_page;
    std::vector<QStringList> m_paletteShown;
    QStringList m_paletteTitles;
    std::optional<int> m_paletteChoice;
    QString m_chosenFolder; // what the folder picker answers
    // When scripted, the prompts answer these and record what they were asked.
    bool m_scripted = false;
    std::optional<QString> m_promptAnswer;
    std::function<void()> m_duringPrompt; // runs while a scripted question is up
    QStringList m_prompts;
    bool m_askAnswer = true;
    QStringList m_asks;
    SaveChoice m_saveChoice = SaveChoice::Cancel;
    QStringList m_saveQuestions;
    Questions m_questions;

    /// The page's scripted questions, with a file picker that answers whatever `chosen` holds when it is asked.
    Questions picking(const QStringList& chosen)
    {
        // Works on a copy, so m_questions keeps its own picker. The list is captured by reference:
        // a test may change it between two picks, and it has to outlive the returned questions, so
        // pass a named list and not a temporary.
        Questions questions = m_questions;
        questions.chooseFiles = [&chosen](QWidget*, const QString&, const QString&) { return chosen; };
        return questions;
    }
    /// The shown section button of the editor whose name starts with `name`, or nothing.
    QPushButton* segment(const QString& name);
    /// The first shown child of that type and object name, or nothing.
    template <typename T> T* shown(const char* objectName)
    {
        // isVisibleTo() asks whether the widget would be seen if the page were, so a child of a
        // hidden section or tab is passed over.
        for (T* widget : m_page->findChildren<T*>(QString::fromLatin1(objectName)))
            if (widget->isVisibleTo(m_page.get())) return widget;
        return nullptr;
    }
};

} // namespace velmora::test
