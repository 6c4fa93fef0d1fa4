// The page's dialogs and banners offscreen, driven through the real controller on temporary projects: environments,
// project info, history, snippets, cURL import, the OpenAPI banner, review, conflict and source dialogs, and the
// update notices.
#include "core/services/interchange/code_snippet_service.h"
#include "core/services/storage/project_storage_service.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/presentation/collections/collections_model.h"
#include "features/project/presentation/collections/collections_panel.h"
#include "features/project/presentation/dialogs/environment_dialogs.h"
#include "features/project/presentation/dialogs/openapi_dialogs.h"
#include "features/project/presentation/dialogs/workspace_dialogs.h"
#include "features/project/presentation/page/page_banners.h"
#include "features/project/presentation/page/toast.h"
#include "features/project/presentation/page/velmora_home_page.h"
#include "features/project/presentation/response/response_viewer.h"
#include "features/project/presentation/widgets/code_view.h"
#include "features/project/presentation/widgets/header_list_view.h"
#include "tests/support/await.h"
#include "tests/support/file_helpers.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_printers.h"
#include "tests/support/test_services.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

using namespace velmora;
using namespace velmora::test;

namespace {

// Collects the text of the labels that share one object name, in the order `findChildren` yields
// them. `isVisibleTo(&parent)` asks whether a label would show if the parent were shown, so the
// parent itself need not be on screen; a label hidden on its own, or inside a hidden widget below
// the parent, is left out.
QStringList visibleTexts(const QWidget& parent, const char* name)
{
    QStringList found;
    for (const QLabel* label : parent.findChildren<QLabel*>(QString::fromLatin1(name)))
        if (label->isVisibleTo(&parent)) found << label->text();
    return found;
}

// Does for push buttons what `visibleTexts` does for labels. Hidden buttons drop out, so comparing
// with an empty list checks that the user is offered no button at all, and comparing with a filled
// one checks the order as well.
QStringList buttonTexts(const QWidget& parent, const char* name)
{
    QStringList found;
    for (const QPushButton* button : parent.findChildren<QPushButton*>(QString::fromLatin1(name)))
        if (button->isVisibleTo(&parent)) found << button->text();
    return found;
}

// The info rows of a dialog as "label: value".
QStringList infoRows(const QWidget& dialog)
{
    QStringList rows;
    // Each `infoRow` must hold both an `infoLabel` and an `infoValue`, because the result of
    // `findChild` is used straight away. Rename either one in the dialog and this helper has to
    // follow.
    for (const QWidget* row : dialog.findChildren<QWidget*>(QStringLiteral("infoRow")))
        rows << row->findChild<QLabel*>(QStringLiteral("infoLabel"))->text() + ": " +
                    row->findChild<QLabel*>(QStringLiteral("infoValue"))->text();
    return rows;
}

// The id and the file name are fixed while the name and variables vary, so a test can tell what an
// edit carries over (the id) from what it works out again (the file name, which follows the new
// name).
EnvironmentFile environment(Json variables, std::string name = "staging")
{
    return EnvironmentFile{
        .id = "e1", .name = std::move(name), .fileName = "staging.json", .variables = JsonValue(std::move(variables))};
}

// Reduces banner buttons to their labels in order, so that a test on them needs no widgets and
// also fails when two buttons swap places.
QStringList labelsOf(const std::vector<BannerButton>& buttons)
{
    QStringList labels;
    for (const BannerButton& button : buttons) labels << button.label;
    return labels;
}

// The path is built from a compile-time source folder, so the result does not depend on the
// working directory. The tests below count on this document's content: two operations, GET and
// POST on `/items`, tagged `items`, under the title `Shop`. Changing the data file changes their
// expected values.
std::string shopDocument()
{
    return test::readText(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/openapi/shop.yaml"));
}

} // namespace

namespace {

// Row buttons are painted: clicked where they are drawn, as a person would.
void clickRowAction(QDialog& dialog, int row, int action)
{
    auto* list = dialog.findChild<ActionListView*>();
    // The dialog must be on screen before the action's rectangle is asked for. A failed `QVERIFY`
    // returns from this helper only: the failure is recorded, but the calling test runs on to its
    // next line.
    QVERIFY(list && QTest::qWaitForWindowExposed(&dialog));
    // `actionRect` is used in viewport coordinates, which is why the click goes to the viewport
    // and not to the list itself. The row is the one listed now, so under a search filter it is
    // not the position in the full history.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->actionRect(row, action).center());
}

// Action positions count from 0 within one kind of list: the first two belong to the history rows,
// the last two to the environment rows. `kRunAgain` and `kEdit` are therefore both 0, and using
// one with the other list would press a different action without any error.
constexpr int kRunAgain = 0;
constexpr int kCopy = 1;
constexpr int kEdit = 0;
constexpr int kDelete = 1;

} // namespace

// One fixture object serves the whole run. Qt Test finds the private slots by name: `initTestCase`
// runs once, `init` and `cleanup` run around each test function and around each row of a function
// with a `_data` partner. Each row therefore starts with new folders, a new controller and a new
// page, and nothing may be carried over through the members.
class TestQuestions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void updateBanner_data();
    void updateBanner();
    void updateNotes();
    void updateBannerOnThePage();

    void environmentEditorSave_data();
    void environmentEditorSave();
    void environmentEditorRows();
    void environmentManager();

    void closingWhileBusy_data();
    void closingWhileBusy();
    void projectInfoAndUnlink();
    void history();
    void snippets();
    void curlImport();

    void specBannerTellsWhereTheDocumentStands_data();
    void specBannerTellsWhereTheDocumentStands();
    void specBannerAndReview();
    void reviewOffersToReplaceAnEditedBaseUrl();
    void aLongReviewIsOnePaintedList();
    void textFromFilesAndServersIsNeverMarkup();
    void conflictSourceAndDiff();

private:
    VelmoraController& controller() { return *m_controller; }
    // Only names the folder. It does not exist until `openProject` or the test itself creates it,
    // so a test that writes a document before opening has to call `mkpath` first.
    QString project() const { return m_root->path() + "/project"; }
    // Puts a project on disk and then has the controller open it, so the state under test went
    // through storage. Given requests all land in one collection with the id `c1`, the id that the
    // tests pass to `selectRequest`. Without requests the collections stay as storage made them.
    void openProject(std::vector<VelmoraRequest> requests = {})
    {
        // Does no harm when the folder is already there, so a test may place an `openapi.yaml` in
        // it beforehand and have it detected on opening.
        QDir().mkpath(project());
        ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
        if (!requests.empty())
            workspace.collections = {
                RequestCollection{.id = "c1", .name = "One", .fileName = "one.json", .requests = std::move(requests)}};
        ProjectStorageService::saveWorkspaceNow(workspace);
        // Saving has to come before this line, since the controller reads the folder and not the
        // local `workspace`. The open is waited for because callers read the controller's state on
        // their very next line.
        awaitOnLoop(controller().openProject(project().toStdString()));
    }
    // Finds an open dialog by object name, or gives null. A closed dialog can remain a child of
    // the page until it is deleted, hence the check for visibility; without it
    // `!dialog("historyDialog")` could fail just after a close. With several visible the last one
    // wins. `T` also filters by class, and asking for `PageDialog` gives access to `button()`.
    template <typename T = QDialog> T* dialog(const char* name)
    {
        T* found = nullptr;
        for (T* candidate : m_page->findChildren<T*>(QString::fromLatin1(name)))
            if (candidate->isVisible()) found = candidate;
        return found;
    }
    QString notice() const { return m_page->findChild<Toast*>()->text(); }

    // Members are destroyed in reverse order of declaration: the page before the controller it
    // refers to, the controller before the services it was built on, and the temporary folders
    // last. Keep that order when adding a member.
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<VelmoraController> m_controller;
    std::unique_ptr<VelmoraHomePage> m_page;
    std::optional<QString> m_promptAnswer;
    bool m_askAnswer = true;
    // Records each prompt as "title|label" and each question as "message|accept label". Comparing
    // the whole list proves both the wording and that nothing else was asked.
    QStringList m_asked;
};

void TestQuestions::initTestCase()
{
    // Applied once to the application, before any page exists. `conflictSourceAndDiff` compares
    // one exact text colour, so the theme chosen here is part of what it expects.
    AppTheme::apply(*qApp, AppTheme::darkTheme());
}

void TestQuestions::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    m_data = std::make_unique<QTemporaryDir>();
    // The services get a data folder of their own, apart from the project's folder, so that
    // nothing stored by one test is there for the next.
    m_services = std::make_unique<TestServices>(m_data->path());
    m_controller = std::make_unique<VelmoraController>(m_services->services(), FolderPicker{});
    // The page is built only after the controller has finished initialising, so that a late change
    // of state cannot mix with what a test does first.
    awaitOnLoop(m_controller->initialized());
    Questions dialogs;
    // The page is given these functions in place of modal questions. A real modal dialog would
    // wait for a person and hold up the test; these answer at once and note what was asked. They
    // capture `this`, which holds because `cleanup` destroys the page while the fixture is still
    // alive.
    dialogs.prompt = [this](QWidget*, const QString& title, const QString& label, const QString&) {
        m_asked << title + "|" + label;
        return m_promptAnswer;
    };
    dialogs.ask = [this](QWidget*, const QString& message, const QString& accept) {
        m_asked << message + "|" + accept;
        return m_askAnswer;
    };
    // Answers Cancel and records nothing, so a question about unsaved changes would not show up in
    // `m_asked`.
    dialogs.askToSave = [](QWidget*, const QStringList&) { return SaveChoice::Cancel; };
    m_page = std::make_unique<VelmoraHomePage>(controller(), dialogs);
    m_page->resize(1440, 860);
    m_page->show();
    // Several tests click at painted positions, which needs a page that is on screen and laid out
    // at a known size.
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
}

void TestQuestions::cleanup()
{
    // The fixture object is reused, so recorded questions and changed answers have to be put back
    // by hand. Otherwise the `false` that `projectInfoAndUnlink` sets could refuse a question in a
    // later test.
    m_asked.clear();
    m_promptAnswer.reset();
    m_askAnswer = true;
    // The page goes first, since it was built with a reference to the controller and may still use
    // it while it is being destroyed. Dialogs that a test left open are children of the page and
    // go with it.
    m_page.reset();
    m_controller.reset();
}

// Each row states three independent results for one state: whether the banner shows, its text and
// its buttons. Text and buttons are expected even where the banner stays hidden, because those two
// functions do not look at whether it shows.
void TestQuestions::updateBanner_data()
{
    QTest::addColumn<VelmoraState>("state");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("buttons");
    // Sizes are shown in units of 1,048,576 bytes with one decimal: 5,242,880 bytes give "5.0 MB",
    // and the 1,572,864 of the mandatory update give "1.5 MB". `matching` leaves the size unset,
    // which has to read as unavailable and not as "0.0 MB".
    const AppUpdateInfo optional{.version = "2.0", .downloadSizeBytes = 5'242'880};
    const AppUpdateInfo mandatory{.version = "2.0", .mandatory = true, .downloadSizeBytes = 1'572'864};
    const AppUpdateInfo matching{.version = "2.0"};
    QTest::newRow("nothing known") << VelmoraState{} << false << "Update status is unavailable."
                                   << QStringList{"Later"};
    QTest::newRow("optional") << VelmoraState{.availableUpdate = optional} << true
                              << "Velmora 2.0 is available (5.0 MB)."
                              << QStringList{"Release Notes", "Later", "Update Now"};
    QTest::newRow("files already match") << VelmoraState{.availableUpdate = matching} << true
                                         << "Velmora 2.0 is available (download size unavailable)."
                                         << QStringList{"Release Notes", "Later", "Update Now"};
    QTest::newRow("mandatory never offers Later")
        << VelmoraState{.availableUpdate = mandatory} << true << "Velmora 2.0 is available (1.5 MB)."
        << QStringList{"Release Notes", "Update Now"};
    // Postponing is remembered by version. "2.0" dismissed while "2.0" is available hides the
    // banner; the next row has "1.9" dismissed, so the newer "2.0" shows again.
    QTest::newRow("postponed") << VelmoraState{.availableUpdate = optional, .dismissedUpdateVersion = "2.0"} << false
                               << "Velmora 2.0 is available (5.0 MB)."
                               << QStringList{"Release Notes", "Later", "Update Now"};
    QTest::newRow("another version was postponed")
        << VelmoraState{.availableUpdate = optional, .dismissedUpdateVersion = "1.9"} << true
        << "Velmora 2.0 is available (5.0 MB)." << QStringList{"Release Notes", "Later", "Update Now"};
    // The progress is rounded, not cut off: 0.416 is 41.6 percent and reads "42%". While the
    // download runs, an optional update keeps only `Later`.
    QTest::newRow("downloading") << VelmoraState{.isInstallingUpdate = true,
                                                 .updateProgress = 0.416,
                                                 .availableUpdate = optional,
                                                 .updateCurrentFile = "data/app.so"}
                                 << true << "Downloading update... 42% (data/app.so)" << QStringList{"Later"};
    // An unset progress reads "0%", and an empty file name adds no empty brackets. The update is
    // mandatory, so `Later` is gone too and no button remains.
    QTest::newRow("downloading, no file yet")
        << VelmoraState{.isInstallingUpdate = true, .availableUpdate = mandatory, .updateCurrentFile = ""} << true
        << "Downloading update... 0%" << QStringList{};
    // Once the files are in place, `Restart Now` takes the place of `Update Now`, and postponing
    // is no longer offered even though the update is optional.
    QTest::newRow("ready") << VelmoraState{.updateReadyToRestart = true,
                                           .updateProgress = 1.0,
                                           .availableUpdate = optional}
                           << true << "Update downloaded. Restart Velmora to finish installing."
                           << QStringList{"Release Notes", "Restart Now"};
    // No update is known here, so the error alone makes the banner show. It becomes the whole
    // text, and `Later` is the only button.
    QTest::newRow("a failed check") << VelmoraState{.updateError =
                                                        "Could not check for updates: Failed to download hashes.json"}
                                    << true << "Could not check for updates: Failed to download hashes.json"
                                    << QStringList{"Later"};
    // An error that is set but empty counts as no error. Testing only whether the optional has a
    // value would show a banner without text.
    QTest::newRow("an empty error is no text")
        << VelmoraState{.availableUpdate = optional, .updateError = ""} << true << "Velmora 2.0 is available (5.0 MB)."
        << QStringList{"Release Notes", "Later", "Update Now"};
}

void TestQuestions::updateBanner()
{
    QFETCH(VelmoraState, state);
    QFETCH(bool, shown);
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);
    // All three are computed from the state alone, so these rows need nothing from the page.
    // `updateBannerOnThePage` covers the way from a state to the widget.
    QCOMPARE(shouldShowUpdateBanner(state), shown);
    QCOMPARE(updateBannerText(state), text);
    QCOMPARE(labelsOf(updateBannerButtons(state)), buttons);
}

void TestQuestions::updateNotes()
{
    // The three changes cover the three forms of a type. "perf" is put in brackets before the
    // title, while a missing type and an empty one both leave the brackets out, so no line can
    // start with "- [] ".
    const AppUpdateInfo info{
        .version = "2.1",
        .changes = {{"Faster", std::string("perf")}, {"No type", std::nullopt}, {"Empty type", std::string()}}};
    QCOMPARE(updateNoteLines(info),
             (QStringList{"This update is available to install.", "- [perf] Faster", "- No type", "- Empty type"}));
    AppUpdateInfo required = info;
    required.mandatory = true;
    QCOMPARE(updateNoteLines(required).front(), QStringLiteral("This update is required."));
    PageDialog* notes = updateNotesDialog(info, m_page.get());
    // `open()` returns at once, where `exec()` would wait for the dialog to be closed and the
    // lines below would never get to run.
    notes->open();
    QCOMPARE(notes->windowTitle(), QStringLiteral("Velmora 2.1"));
    // Four lines: the opening sentence and one for each of the three changes.
    QCOMPARE(visibleTexts(*notes, "noteLine").size(), 4);
    notes->button(QStringLiteral("Close"))->click();
    // Polls instead of checking once, so the test does not depend on the dialog closing within the
    // click itself.
    QTRY_VERIFY(!dialog("updateNotes"));
}

void TestQuestions::updateBannerOnThePage()
{
    // Works on a copy, so the controller knows nothing of the invented update. Only `render` is
    // tested here, and rendering the controller's own state at the end must take the banner away
    // again.
    VelmoraState state = controller().state();
    state.availableUpdate = AppUpdateInfo{.version = "3.0", .changes = {{"New", std::nullopt}}};
    m_page->render(state);
    auto* banner = m_page->findChild<BannerBar*>(QStringLiteral("updateBanner"));
    QVERIFY(banner->isVisibleTo(m_page.get()));
    QCOMPARE(banner->text(), QStringLiteral("Velmora 3.0 is available (download size unavailable)."));
    QCOMPARE(buttonTexts(*banner, "bannerButton"), (QStringList{"Release Notes", "Later", "Update Now"}));
    // Picked by its text, not its position, so the click stays right if the order of the buttons
    // changes.
    for (QPushButton* button : banner->findChildren<QPushButton*>(QStringLiteral("bannerButton")))
        if (button->text() == QStringLiteral("Release Notes")) button->click();
    QVERIFY(dialog("updateNotes"));
    dialog("updateNotes")->close();
    m_page->render(controller().state());
    QVERIFY(!banner->isVisibleTo(m_page.get()));
}

// `name` and `pairs` are what the editor holds when Save is pressed. `current` runs parallel to
// `pairs`, row by row, and may be empty; the other columns are what must be stored. `variables`
// goes into the shared file, `currentValues` beside it.
void TestQuestions::environmentEditorSave_data()
{
    QTest::addColumn<std::string>("name");
    QTest::addColumn<VariablePairs>("pairs");
    QTest::addColumn<std::string>("savedName");
    QTest::addColumn<std::string>("fileName");
    QTest::addColumn<Json>("variables");
    QTest::addColumn<std::vector<std::string>>("current");
    QTest::addColumn<Json>("currentValues");
    const std::vector<std::string> none;
    // The editor offers a `baseUrl` row even when the environment has none, so leaving it blank
    // must not add an empty variable.
    QTest::newRow("blank baseUrl is not stored")
        << std::string("staging") << VariablePairs{{"baseUrl", ""}, {"token", "t"}} << std::string("staging")
        << std::string("staging.json") << Json{{"token", "t"}} << none << Json::object();
    // Names and values are both trimmed: " a " with "  1 " is stored as a = "1". `b` holds only
    // spaces and is dropped as blank, and "x" is dropped because its row has no name. The file
    // name comes from the trimmed name, in lower case with a hyphen for the space.
    QTest::newRow("trimmed, blank value dropped")
        << std::string("  Pre Prod  ") << VariablePairs{{" a ", "  1 "}, {"b", "   "}, {"", "x"}}
        << std::string("Pre Prod") << std::string("pre-prod.json") << Json{{"a", "1"}} << none << Json::object();
    // The rows a=1, b=2, a=3 become a="3", b="2": the later row overwrites the value but `a` stays
    // in front. The current value goes by the same rule, so the "9" beside the first `a` gives way
    // to the blank beside the last one, and no current value is kept.
    QTest::newRow("a repeated name keeps the first place, the last value")
        << std::string("staging") << VariablePairs{{"a", "1"}, {"b", "2"}, {"a", "3"}} << std::string("staging")
        << std::string("staging.json") << Json{{"a", "3"}, {"b", "2"}} << std::vector<std::string>{"9", "", ""}
        << Json::object();
    QTest::newRow("blank name keeps the old one")
        << std::string("   ") << VariablePairs{} << std::string("staging") << std::string("staging.json")
        << Json::object() << none << Json::object();
    // The name is kept as typed, but nothing in it can be used for a file name, so the file falls
    // back to "untitled.json".
    QTest::newRow("a name without letters or digits")
        << std::string("!!!") << VariablePairs{} << std::string("!!!") << std::string("untitled.json") << Json::object()
        << none << Json::object();
    // A current value is kept where it differs from the initial one; a name only it has stays out of the file.
    QTest::newRow("current values") << std::string("staging")
                                    << VariablePairs{{"baseUrl", "https://s.test"}, {"token", ""}, {"user", "u"}}
                                    << std::string("staging") << std::string("staging.json")
                                    << Json{{"baseUrl", "https://s.test"}, {"user", "u"}}
                                    << std::vector<std::string>{" http://127.0.0.1 ", "mine", "u"}
                                    << Json{{"baseUrl", "http://127.0.0.1"}, {"token", "mine"}};
}

void TestQuestions::environmentEditorSave()
{
    QFETCH(std::string, name);
    QFETCH(VariablePairs, pairs);
    QFETCH(std::string, savedName);
    QFETCH(std::string, fileName);
    QFETCH(Json, variables);
    QFETCH(std::vector<std::string>, current);
    QFETCH(Json, currentValues);
    // The environment starts with a variable `old` that no row expects back. This shows that the
    // edited pairs replace the stored variables altogether and are not merged into them.
    const EnvironmentFile saved = editedEnvironment(environment(Json{{"old", "x"}}), name, pairs, current);
    QCOMPARE(saved.id, std::string("e1"));
    QCOMPARE(saved.name, savedName);
    QCOMPARE(saved.fileName, fileName);
    // Compared as text, so the order of the keys counts as well. `Json` keeps the order of
    // insertion, and that order is what the row about a repeated name is checking.
    QCOMPARE(compactJson(saved.variables.get()), compactJson(variables));
    QCOMPARE(compactJson(saved.currentValues.get()), compactJson(currentValues));
}

void TestQuestions::environmentEditorRows()
{
    // The editor's rows start with `baseUrl` even when it is not stored, then follow the stored
    // order. A number is turned into text for editing, so 8080 is offered as "8080".
    QCOMPARE(environmentEditorPairs(environment(Json{{"token", "t"}, {"port", 8080}})),
             (VariablePairs{{"baseUrl", ""}, {"token", "t"}, {"port", "8080"}}));
    // Only an empty value counts as not configured. Two spaces are shown as they are, which gives
    // three after the colon: one from the caption and two from the value.
    QCOMPARE(baseUrlLine(environment(Json{{"baseUrl", "  "}})), QStringLiteral("Base URL:   "));
    QCOMPARE(baseUrlLine(environment(Json{{"baseUrl", ""}})), QStringLiteral("No base URL configured"));

    auto* editor =
        new EnvironmentEditorDialog(environment(Json{{"a", "1"}, {"b", "2"}, {"c", "3"}}), {"b"}, m_page.get());
    editor->open();
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    VariableListView* view = editor->variablesView();
    // A reference to the live model, so each check below sees the rows as they are after the
    // latest click or key. The rows start as `baseUrl`, a, b, c, with b marked as secret.
    const VariableListModel& rows = *view->variables();
    QCOMPARE(rows.rowCount(), 4); // baseUrl first
    // Clicking a field edits it: the one text field there is sits in that cell.
    const auto fieldAt = [&](int row, int column) -> QLineEdit* {
        // The index is made anew on each call, since deleting a row shifts those below it and an
        // index kept from before would point at the wrong cell.
        const QModelIndex index = rows.index(row, column);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        // The field exists only in the cell being edited. A cell that offers no field gives null
        // here, which is why callers check the result before typing into it.
        auto* field = qobject_cast<QLineEdit*>(view->indexWidget(index));
        if (field && !QTest::qWaitFor([field] { return field->hasFocus(); }))
            return nullptr; // a field that never takes the focus fails the caller
        return field;
    };
    // Deleting the row of "a" by its bin leaves the rows below it editing their own pairs.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->binRect(1).center());
    // The rows are now `baseUrl`, b, c. What was row 3 is row 2, so the next click must open "c"
    // and not a field still tied to the deleted row.
    QCOMPARE(rows.rowCount(), 3);
    QLineEdit* cName = fieldAt(2, VariableListModel::NameColumn);
    QVERIFY(cName);
    QCOMPARE(cName->text(), QStringLiteral("c"));
    QCOMPARE(cName->objectName(), QStringLiteral("variableName"));
    // End puts the cursor behind the text and drops any selection, so the keys add to the name
    // ("c" becomes "cx") instead of replacing it. The value below goes from "3" to "39" in the
    // same way.
    QTest::keyClick(cName, Qt::Key_End);
    QTest::keyClicks(cName, QStringLiteral("x"));
    QLineEdit* cValue = fieldAt(2, VariableListModel::ValueColumn);
    QVERIFY(cValue);
    QTest::keyClick(cValue, Qt::Key_End);
    QTest::keyClicks(cValue, QStringLiteral("9"));
    // Read while the value's field is still open. The typed text has to reach the model key by
    // key, or a Save pressed at this moment would lose the last edit.
    QCOMPARE(editor->pairs(), (VariablePairs{{"baseUrl", ""}, {"b", "2"}, {"cx", "39"}}));
    // The value's caption follows the name as typed, before the field is left.
    QCOMPARE(rows.index(2, VariableListModel::ValueColumn).data(VariableListModel::LabelRole).toString(),
             QStringLiteral("Initial value"));
    cName = fieldAt(2, VariableListModel::NameColumn);
    // Selects the whole name first, so "baseUrl" replaces "cx" instead of being added to it.
    QTest::keyClick(cName, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(cName, QStringLiteral("baseUrl"));
    QCOMPARE(rows.index(2, VariableListModel::ValueColumn).data(VariableListModel::LabelRole).toString(),
             QStringLiteral("Initial value (for {{baseUrl}})"));
    // An empty current value shows the initial one standing in; typed, it is the user's own, and Reset clears it.
    const QModelIndex cCurrent = rows.index(2, VariableListModel::CurrentColumn);
    QCOMPARE(cCurrent.data(VariableListModel::LabelRole).toString(), QStringLiteral("Current value"));
    // The placeholder is the row's initial value as edited above, "39", and not the "3" that the
    // environment came with.
    QCOMPARE(cCurrent.data(VariableListModel::PlaceholderRole).toString(), QStringLiteral("39"));
    QTest::keyClicks(fieldAt(2, VariableListModel::CurrentColumn), QStringLiteral("mine"));
    QCOMPARE(rows.currentValues(), (std::vector<std::string>{"", "", "mine"}));
    // Reset clears the current values only. The secret's "2" is still there when its field is
    // opened below, because a secret's value is held as part of its pair and `currentValues()`
    // reports it as empty.
    editor->findChild<QPushButton*>(QStringLiteral("resetToInitial"))->click();
    QCOMPARE(rows.currentValues(), (std::vector<std::string>{"", "", ""}));
    // A secret has its current value only: shown masked and typed unseen; its box toggles by click and by Space.
    QCOMPARE(rows.index(1, VariableListModel::CurrentColumn).data(Qt::DisplayRole).toString(),
             QStringLiteral("••••••••"));
    // For a secret the initial value's cell must refuse editing and explain itself through its
    // placeholder, since a value typed there would be meant for the shared file.
    QVERIFY(!(rows.flags(rows.index(1, VariableListModel::ValueColumn)) & Qt::ItemIsEditable));
    QCOMPARE(rows.index(1, VariableListModel::ValueColumn).data(VariableListModel::PlaceholderRole).toString(),
             QStringLiteral("Not shared: a secret"));
    QCOMPARE(rows.secretNames(), std::vector<std::string>{"b"});
    QLineEdit* bValue = fieldAt(1, VariableListModel::CurrentColumn);
    QCOMPARE(bValue->echoMode(), QLineEdit::Password);
    // The field holds the real value and only hides it on screen through its echo mode. If the
    // mask itself were loaded into the field, an edit would store the dots.
    QCOMPARE(bValue->text(), QStringLiteral("2"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(rows.index(2, VariableListModel::SecretColumn)).center());
    // The names are reported in row order and follow the rows as renamed, so the third row is
    // listed as "baseUrl" and no longer as "c".
    QCOMPARE(rows.secretNames(), (std::vector<std::string>{"b", "baseUrl"}));
    // The click made the Secret cell current, so Space works on that same box and takes the mark
    // off again.
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(rows.secretNames(), std::vector<std::string>{"b"});
    // The bin is reached by the keyboard too: Tab from the value past the Secret box, then Space.
    bValue = fieldAt(1, VariableListModel::CurrentColumn);
    // The first Tab goes to the text field, which has the focus, and must hand over to the view.
    // The Secret and bin cells have no text field, so the following keys are sent to the view
    // itself.
    QTest::keyClick(bValue, Qt::Key_Tab);
    QTRY_COMPARE(view->currentIndex(), rows.index(1, VariableListModel::SecretColumn));
    QTest::keyClick(view, Qt::Key_Tab);
    QTRY_COMPARE(view->currentIndex(), rows.index(1, VariableListModel::DeleteColumn));
    QTest::keyClick(view, Qt::Key_Space);
    // `pairs()` gives the rows as they stand, with the name repeated. Merging repeated names and
    // dropping blank rows is left to saving, so the user's rows do not vanish while they edit.
    QCOMPARE(editor->pairs(), (VariablePairs{{"baseUrl", ""}, {"baseUrl", "39"}}));
    editor->findChild<QPushButton*>(QStringLiteral("addVariable"))->click();
    QCOMPARE(editor->pairs().back(), (std::pair<std::string, std::string>{"", ""}));
    // Saving hands the environment back; the first "baseUrl" row is blank, so it takes no place.
    std::optional<EnvironmentFile> saved;
    // Starts with a value the dialog would never send, so an empty list afterwards proves that the
    // signal delivered one. Starting empty, the check would pass even if the secrets were never
    // handed over.
    std::vector<std::string> savedSecrets{"(none)"};
    connect(editor, &EnvironmentEditorDialog::saved, this,
            [&](const EnvironmentFile& edited, const std::vector<std::string>& secrets) {
                saved = edited;
                savedSecrets = secrets;
            });
    editor->button(QStringLiteral("Save"))->click();
    QVERIFY(saved);
    // Three rows go in: a blank `baseUrl`, a `baseUrl` with "39", and the nameless row just added.
    // One variable comes out.
    QCOMPARE(compactJson(saved->variables.get()), compactJson(Json{{"baseUrl", "39"}}));
    QCOMPARE(savedSecrets, std::vector<std::string>{}); // the secret row was deleted
}

void TestQuestions::environmentManager()
{
    openProject();
    const auto cards = [&] {
        QStringList shown;
        // Looks the manager up on each call and gives an empty list when it is closed, so the same
        // lambda serves before and after the dialog is reopened.
        if (QDialog* manager = dialog("environmentManager")) {
            const QAbstractItemModel& rows = *manager->findChild<ActionListView*>()->model();
            for (int row = 0; row < rows.rowCount(); ++row)
                shown << rows.index(row, 0).data(TitleRole).toString() + " / " +
                             rows.index(row, 0).data(SubtitleRole).toString();
        }
        return shown;
    };
    QVERIFY(m_page->showEnvironmentManager());
    QCOMPARE(cards(), (QStringList{"local / No base URL configured", "production / No base URL configured",
                                   "staging / No base URL configured"}));
    // Edit and Cancel: the manager stays open and nothing changes.
    const auto press = [&](int action, const QString& environment) {
        const QStringList shown = cards();
        // Matches the name together with the " / " behind it, so an environment whose name merely
        // begins with the same letters is not taken for it.
        const auto found = std::find_if(shown.begin(), shown.end(),
                                        [&](const QString& card) { return card.startsWith(environment + " / "); });
        const int row = found == shown.end() ? -1 : static_cast<int>(found - shown.begin());
        // Leaves the lambda before a click on row -1 is tried. The test itself goes on and fails
        // at its next check on the dialogs.
        QVERIFY(row >= 0);
        clickRowAction(*dialog("environmentManager"), row, action);
    };
    press(kEdit, QStringLiteral("staging"));
    QVERIFY(dialog("environmentEditor"));
    dialog<PageDialog>("environmentEditor")->button(QStringLiteral("Cancel"))->click();
    QTRY_VERIFY(!dialog("environmentEditor"));
    // Cancelling the editor returns to the manager, whereas a successful save closes both. A user
    // who backs out can go straight on to another environment.
    QVERIFY(dialog("environmentManager"));
    // Edit and Save: saved, then the manager closes.
    press(kEdit, QStringLiteral("staging"));
    auto* editor = dialog<PageDialog>("environmentEditor");
    VariableListView* variables = static_cast<EnvironmentEditorDialog*>(editor)->variablesView();
    // Row 0 is the `baseUrl` row the editor offers although the stored environment has none, so
    // typing there creates the variable.
    const QModelIndex baseUrl = variables->variables()->index(0, VariableListModel::ValueColumn);
    variables->setCurrentIndex(baseUrl); // a field becomes editable as it becomes current
    QTest::keyClicks(qobject_cast<QLineEdit*>(variables->indexWidget(baseUrl)), QStringLiteral("https://s.test"));
    editor->button(QStringLiteral("Save"))->click();
    QTRY_VERIFY(!dialog("environmentManager"));
    QCOMPARE(controller().state().message, std::optional<std::string>("Environment saved"));
    // Globals: the user's, with neither a name nor secrets to give them.
    m_page->showEnvironmentManager();
    dialog<PageDialog>("environmentManager")->button(QStringLiteral("Globals"))->click();
    // The globals open in the same editor class under the same object name. The checks below are
    // about what it hides in this use: the name field, the Secret column and the `baseUrl` row.
    auto* globals = static_cast<EnvironmentEditorDialog*>(dialog<PageDialog>("environmentEditor"));
    QVERIFY(globals);
    QCOMPARE(globals->windowTitle(), QStringLiteral("Global Variables"));
    QVERIFY(!globals->findChild<QLineEdit*>(QStringLiteral("environmentName"))->isVisibleTo(globals));
    QVERIFY(globals->variablesView()->isColumnHidden(VariableListModel::SecretColumn));
    QCOMPARE(globals->pairs(), VariablePairs{}); // no empty baseUrl row offered
    globals->findChild<QPushButton*>(QStringLiteral("addVariable"))->click();
    // Adding a variable already opens the name field of the new row, so it can be fetched without
    // making the cell current. The value's cell has to be made current first.
    const QModelIndex name = globals->variablesView()->variables()->index(0, VariableListModel::NameColumn);
    QTest::keyClicks(qobject_cast<QLineEdit*>(globals->variablesView()->indexWidget(name)), QStringLiteral("region"));
    const QModelIndex value = globals->variablesView()->variables()->index(0, VariableListModel::ValueColumn);
    globals->variablesView()->setCurrentIndex(value);
    QTest::keyClicks(qobject_cast<QLineEdit*>(globals->variablesView()->indexWidget(value)), QStringLiteral("eu"));
    globals->button(QStringLiteral("Save"))->click();
    // The save runs on after the click returns, so the state is polled until the new globals
    // arrive.
    QTRY_COMPARE(controller().state().globals.get(), (Json{{"region", "eu"}}));
    QTRY_VERIFY(!dialog("environmentManager"));
    // A blank name creates nothing and keeps the manager; a name creates and closes.
    m_page->showEnvironmentManager();
    QVERIFY(cards().contains(QStringLiteral("staging / Base URL: https://s.test")));
    m_promptAnswer = QStringLiteral("   ");
    dialog<PageDialog>("environmentManager")->button(QStringLiteral("New"))->click();
    QVERIFY(dialog("environmentManager"));
    // The prompt did appear, exactly once. It was the blank answer that stopped the creation, not
    // a missing question.
    QCOMPARE(m_asked, QStringList{"Create Environment|Environment name"});
    m_promptAnswer = QStringLiteral("  qa  ");
    dialog<PageDialog>("environmentManager")->button(QStringLiteral("New"))->click();
    QTRY_VERIFY(!dialog("environmentManager"));
    // The name is trimmed from "  qa  " to "qa", and the new environment becomes the selected one.
    QCOMPARE(controller().state().selectedEnvironment()->name, std::string("qa"));
    // Deleting asks nothing and closes; the only "local" cannot be deleted.
    for (const char* name : {"production", "staging", "qa"}) {
        // Each deletion closes the manager, so it is opened again for the next one. The row is
        // looked up by name each time because the rows move up as environments go.
        m_page->showEnvironmentManager();
        press(kDelete, QString::fromLatin1(name));
        QTRY_VERIFY(!dialog("environmentManager"));
    }
    m_page->showEnvironmentManager();
    QCOMPARE(cards().size(), 1);
    auto* list = dialog("environmentManager")->findChild<ActionListView*>();
    QVERIFY(!list->isEnabled(0, kDelete));
    // Set up before the click, to show that the list sends no action at all for a disabled one.
    // Checking the count of environments alone would also pass if a later step had turned the
    // deletion down.
    QSignalSpy triggered(list, &ActionListView::actionTriggered);
    clickRowAction(*dialog("environmentManager"), 0, kDelete); // nothing happens: no action, so no delete
    QCOMPARE(triggered.size(), 0);
    QVERIFY(dialog("environmentManager"));
    QCOMPARE(controller().state().workspace->environments.size(), std::size_t{1});
    QCOMPARE(m_asked.size(), 2); // the two prompts, no question before deleting
}

// Each row names the operation to start. The string picks the branches in the test, where a value
// that is none of the first three is taken as the cURL import.
void TestQuestions::closingWhileBusy_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("run again") << QStringLiteral("rerun");
    QTest::newRow("clear history") << QStringLiteral("clear");
    QTest::newRow("delete an environment") << QStringLiteral("delete");
    QTest::newRow("import a cURL command") << QStringLiteral("curl");
}

void TestQuestions::closingWhileBusy()
{
    // The user closes the dialog while its operation runs: the operation still finishes, nothing touches the
    // deleted dialog.
    QFETCH(QString, action);
    LoopbackServer server;
    server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        // Holds the answer back until `release()` is called, so a request can still be under way
        // while the dialog above it is closed.
        server.waitForRelease();
        response.set_content("{}", "application/json");
    });
    server.start();
    openProject({VelmoraRequest{.id = "r1", .name = "slow", .url = server.url("/slow")}});
    if (action == "rerun" || action == "clear") {
        // Running again and clearing both need an entry in the history first. The server is
        // released before the request is awaited; the other way round the wait would be for an
        // answer that is being held.
        server.release();
        awaitOnLoop(controller().sendRequest(controller().state().workspace->collections[0].requests[0]));
    }
    // Taken after the preparing request, so the expected results at the end are a difference of
    // one from here, whatever the project started with.
    const std::size_t historyBefore = controller().state().workspace->history.size();
    const std::size_t environmentsBefore = controller().state().workspace->environments.size();
    QDialog* shown = nullptr;
    if (action == "rerun") {
        shown = m_page->showHistory();
        clickRowAction(*shown, 0, kRunAgain);
    } else if (action == "clear") {
        shown = m_page->showHistory();
        static_cast<PageDialog*>(shown)->button(QStringLiteral("Clear History"))->click();
    } else if (action == "delete") {
        shown = m_page->showEnvironmentManager();
        // Row numbers start at 0, so the last environment is at the count less one. With three
        // environments that is row 2. The last one is used because `local` may not be deletable.
        clickRowAction(*shown, static_cast<int>(environmentsBefore) - 1, kDelete);
    } else {
        shown = m_page->showCurlImport();
        shown->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("curl https://a.test/x"));
        static_cast<PageDialog*>(shown)->button(QStringLiteral("Import"))->click();
    }
    // Follows the click directly, with no wait in between, so the operation has had no chance to
    // finish and close the dialog itself.
    shown->close();
    QTRY_VERIFY(!dialog("historyDialog") && !dialog("environmentManager") && !dialog("curlImportDialog"));
    server.release();
    // Each operation leaves its own trace in the controller: one more entry, an empty history, one
    // environment fewer, or the import's message. Seeing it after the dialog is gone proves the
    // work went on without it.
    if (action == "rerun") QTRY_COMPARE(controller().state().workspace->history.size(), historyBefore + 1);
    if (action == "clear") QTRY_COMPARE(controller().state().workspace->history.size(), std::size_t{0});
    if (action == "delete") QTRY_COMPARE(controller().state().workspace->environments.size(), environmentsBefore - 1);
    if (action == "curl")
        QTRY_COMPARE(controller().state().message, std::optional<std::string>("Imported request from cURL"));
}

void TestQuestions::projectInfoAndUnlink()
{
    QVERIFY(!m_page->showProjectInfo()); // no project
    openProject();
    auto* info = m_page->showProjectInfo();
    const QString root = project();
    // The whole list is compared, so a missing, added or moved row fails too. A project without a
    // specification has to say "None" or "Never" and must not leave a value blank.
    QCOMPARE(
        infoRows(*info),
        (QStringList{"Project path: " + root, ".velmora path: " + root + "/.velmora", "Selected environment: local",
                     "Linked OpenAPI spec: None", "Collections: 0", "Requests: 0", "History items: 0",
                     "Specification path: None", "Last import: Never", "Last change detection: Never",
                     "Generated requests: 0", "Conflicted requests: 0", "Deprecated requests: 0"}));
    // `button()` gives null for a label the dialog does not have, so this checks that unlinking is
    // not offered while nothing is linked.
    QVERIFY(!static_cast<PageDialog*>(info)->button(QStringLiteral("Unlink OpenAPI")));
    info->close();

    QFile document(project() + "/openapi.yaml");
    QVERIFY(document.open(QIODevice::WriteOnly));
    document.write(shopDocument().c_str());
    document.close();
    // The document was written after the project had been opened, so the project is opened again
    // to have it detected before the import.
    awaitOnLoop(controller().openProject(project().toStdString()));
    awaitOnLoop(controller().importOpenApi(false));
    auto* linked = static_cast<PageDialog*>(m_page->showProjectInfo());
    const QStringList rows = infoRows(*linked);
    QVERIFY(rows.contains(QStringLiteral("Linked OpenAPI spec: openapi.yaml")));
    QVERIFY(rows.contains(QStringLiteral("Generated requests: 2")));
    // The time of the import differs from run to run, so only the start of the year is compared.
    // That is enough to tell a real timestamp from "Never".
    QVERIFY(rows.filter(QStringLiteral("Last import: 20")).size() == 1);
    QPushButton* unlink = linked->button(QStringLiteral("Unlink OpenAPI"));
    m_askAnswer = false;
    unlink->click(); // answered Cancel
    QCOMPARE(m_asked, QStringList{"Unlink the linked OpenAPI specification?|Unlink"});
    // Refusing must change nothing: the dialog stays open and the specification stays detected, so
    // the same button can be pressed again below.
    QVERIFY(dialog("projectInfo") && controller().state().detectedSpecPath);
    m_askAnswer = true;
    unlink->click();
    QTRY_VERIFY(!dialog("projectInfo"));
    QVERIFY(!controller().state().detectedSpecPath);
    QCOMPARE(controller().state().message, std::optional<std::string>("OpenAPI spec unlinked"));
    auto* after = static_cast<PageDialog*>(m_page->showProjectInfo());
    QVERIFY(!after->button(QStringLiteral("Unlink OpenAPI")));
    // The document still lies in the project folder at this point, as the test never removes it.
    // Unlinking therefore has to make the project stop reporting the path, not merely clear the
    // import data.
    QVERIFY(infoRows(*after).contains(QStringLiteral("Specification path: None")));
}

void TestQuestions::history()
{
    LoopbackServer server;
    server.server().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    server.start();
    // The second request goes to port 1 on the local machine, where normally nothing listens. It
    // is refused at once and ends without a status, which gives the history an "ERR" entry without
    // any outside network. Its DELETE tells it apart from the GET.
    openProject({VelmoraRequest{.id = "r1", .name = "ok", .url = server.url("/ok")},
                 VelmoraRequest{.id = "r2", .name = "refused", .method = "DELETE", .url = "http://127.0.0.1:1/x"}});
    auto* empty = static_cast<PageDialog*>(m_page->showHistory());
    QCOMPARE(visibleTexts(*empty, "dimText"), QStringList{"No request history yet. Sent requests will appear here."});
    empty->button(QStringLiteral("Clear History"))->click();
    QTRY_VERIFY(!dialog("historyDialog"));
    // The question is asked even though the history is empty, and the usual message follows, so
    // clearing has no special case for an empty list.
    QCOMPARE(m_asked, QStringList{"Clear the request history? This cannot be undone.|Clear History"});
    QCOMPARE(controller().state().message, std::optional<std::string>("History cleared"));

    // The two are awaited one after the other, so their order in the history is fixed: the refused
    // DELETE is entry 0 and the GET is entry 1.
    awaitOnLoop(controller().sendRequest(controller().state().workspace->collections[0].requests[0]));
    awaitOnLoop(controller().sendRequest(controller().state().workspace->collections[0].requests[1]));
    auto* list = static_cast<PageDialog*>(m_page->showHistory());
    const QAbstractItemModel& rows = *list->findChild<ActionListView*>()->model();
    QStringList subtitles, methods;
    for (int row = 0; row < rows.rowCount(); ++row) {
        subtitles << rows.index(row, 0).data(SubtitleRole).toString();
        methods << rows.index(row, 0).data(ChipRole).toString();
    }
    QCOMPARE(subtitles.size(), 2);
    // The date and the duration vary between runs, so only the end of the line is compared.
    QVERIFY2(subtitles[0].endsWith(QStringLiteral(" ms  \u2022  ERR")), qPrintable(subtitles[0])); // newest first
    QVERIFY2(subtitles[1].endsWith(QStringLiteral(" ms  \u2022  200")), qPrintable(subtitles[1]));
    QCOMPARE(methods, (QStringList{"DELETE", "GET"}));
    const RequestHistoryEntry& newest = controller().state().workspace->history[0];
    // To the second, the time of day as recorded, and a Cancel said as such.
    RequestHistoryEntry cancelled = newest;
    // The copied entry came from the refused request and would end in "ERR". Being cancelled has
    // to take precedence over that.
    cancelled.cancelled = true;
    cancelled.durationMs = 1250;
    cancelled.timestamp = "2027-01-03T07:05:12.123456+01:00";
    // The fraction of the second and the "+01:00" are dropped without converting the hour, so
    // 07:05:12 reads the same on a machine in any time zone.
    QCOMPARE(historySubtitle(cancelled), "2027-01-03 07:05:12  \u2022  1250 ms  \u2022  Cancelled");
    cancelled.timestamp = "yesterday";
    // A timestamp that cannot be read as a date is shown as it stands, so the row keeps its other
    // parts instead of failing or going blank.
    QVERIFY(historySubtitle(cancelled).startsWith("yesterday  \u2022  "));
    // The search keeps the entries that mention what is typed; its actions act on what is listed.
    auto* search = list->findChild<QLineEdit*>(QStringLiteral("historySearch"));
    QVERIFY(search && search->isVisibleTo(list));
    QTest::keyClicks(search, "/OK");
    // "/OK" finds the request to "/ok", so upper and lower case do not matter. `rows` refers to
    // the list's own model, which the search filters in place.
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(rows.index(0, 0).data(ChipRole).toString(), QStringLiteral("GET"));
    clickRowAction(*list, 0, kCopy);
    // Row 0 of the filtered list is entry 1 of the history. Had the action used the row number on
    // the full history, the refused DELETE would have been copied instead.
    QCOMPARE(QApplication::clipboard()->text().toStdString(),
             prettyJson(controller().state().workspace->history[1].request.toJson()));
    search->setText(QStringLiteral("delete err"));
    QCOMPARE(rows.rowCount(), 1);
    search->setText(QStringLiteral("nothing like this"));
    QCOMPARE(rows.rowCount(), 0);
    search->clear();
    QCOMPARE(rows.rowCount(), 2);
    clickRowAction(*list, 1, kCopy);
    // With the search cleared the same entry is at row 1, so the same request has to be copied
    // through a different row number.
    QCOMPARE(QApplication::clipboard()->text().toStdString(),
             prettyJson(controller().state().workspace->history[1].request.toJson()));
    QVERIFY(dialog("historyDialog"));
    // Running an entry again closes the dialog once the response is in.
    clickRowAction(*list, 1, kRunAgain);
    QTRY_VERIFY(!dialog("historyDialog"));
    // Running again adds an entry and leaves the old one in place: the two from before and the new
    // one make three.
    QCOMPARE(controller().state().workspace->history.size(), std::size_t{3});
    QCOMPARE(controller().state().lastResponse->statusCode, std::optional<int>(200));
}

void TestQuestions::snippets()
{
    // With no request open there is nothing to generate from, so the page returns null and opens
    // no dialog.
    QVERIFY(!m_page->showSnippets()); // no draft
    openProject({VelmoraRequest{.id = "r1", .name = "one", .url = "{{baseUrl}}/items"}});
    controller().selectRequest("c1", "r1");
    auto* snippets = static_cast<PageDialog*>(m_page->showSnippets());
    // Each reads its language and library, not the command line's identifier.
    QCOMPARE(buttonTexts(*snippets, "snippetChip"),
             (QStringList{"curl", "JavaScript fetch", "TypeScript fetch", "Python requests", "Dart Dio",
                          "Java HttpClient", "Kotlin OkHttp", "C# HttpClient"}));
    const auto chip = [&](const QString& text) {
        // Gives null for an unknown label. The callers use the result directly, which relies on
        // the list of labels having been checked just above.
        for (QPushButton* button : snippets->findChildren<QPushButton*>(QStringLiteral("snippetChip")))
            if (button->text() == text) return button;
        return static_cast<QPushButton*>(nullptr);
    };
    QVERIFY(chip("curl")->isChecked());
    // The snippet is expected to match the draft, which is what the user sees in the editor,
    // together with the variables of the selected environment that fill in `{{baseUrl}}`.
    const VelmoraRequest& draft = *m_page->drafts().draft("r1");
    const Json& variables = controller().state().selectedEnvironment()->variables.get();
    auto* code = snippets->findChild<CodeView*>();
    QCOMPARE(std::string(code->rows().text().view()),
             CodeSnippetService::generate(SnippetLanguage::Curl, draft, variables));
    chip("Kotlin OkHttp")->click();
    // The chips exclude one another: choosing one has to release the one before, or two languages
    // would look selected over a single snippet.
    QVERIFY(chip("Kotlin OkHttp")->isChecked() && !chip("curl")->isChecked());
    const std::string kotlin = CodeSnippetService::generate(SnippetLanguage::KotlinOkHttp, draft, variables);
    QCOMPARE(std::string(code->rows().text().view()), kotlin);
    snippets->button(QStringLiteral("Copy"))->click();
    QCOMPARE(QApplication::clipboard()->text().toStdString(), kotlin);
    // Copying leaves the dialog open, so several languages can be copied in turn.
    QVERIFY(dialog("snippetsDialog"));
    snippets->close();
    auto* again = static_cast<PageDialog*>(m_page->showSnippets());
    // The choice of Kotlin lasts only as long as the dialog. A newly opened one starts with the
    // first chip, curl, again.
    QCOMPARE(again->findChildren<QPushButton*>(QStringLiteral("snippetChip"))[0]->isChecked(), true);
}

void TestQuestions::curlImport()
{
    // Without a project the dialog opens and fails inside.
    auto* dialogWithoutProject = static_cast<PageDialog*>(m_page->showCurlImport());
    dialogWithoutProject->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("curl https://a.test/x"));
    dialogWithoutProject->button(QStringLiteral("Import"))->click();
    QTRY_COMPARE(notice(), QStringLiteral("Could not import cURL: Open a project first"));
    dialogWithoutProject->close();

    openProject();
    auto* import = static_cast<PageDialog*>(m_page->showCurlImport());
    auto* field = import->findChild<QPlainTextEdit*>(QStringLiteral("curlCommand"));
    QVERIFY(field->toPlainText().isEmpty());
    import->button(QStringLiteral("Import"))->click();
    // An empty field is turned down with the same message as any text that is not a curl command,
    // and the dialog stays open so the user can correct it.
    QTRY_COMPARE(notice(), QStringLiteral("Could not import cURL: Command must start with curl"));
    QVERIFY(dialog("curlImportDialog"));
    // What the command would import, and what it would leave out, shows as it is typed.
    field->setPlainText(QStringLiteral("curl --compressed -k -X PUT 'https://a.test/items/1' -H 'Accept: text/plain'"));
    // The preview is one label with line breaks, so it is split to check its parts: the request, a
    // heading, and one line for each of the two options that are left out. `-X` and `-H` do not
    // appear among those because they are carried over.
    const QStringList preview = import->findChild<QLabel*>(QStringLiteral("curlPreview"))->text().split('\n');
    QCOMPARE(preview.size(), 4);
    QCOMPARE(preview[0], QStringLiteral("PUT https://a.test/items/1"));
    QCOMPARE(preview[1], QStringLiteral("Not carried into the request:"));
    QVERIFY(preview[2].trimmed().startsWith(QStringLiteral("--compressed")) &&
            preview[3].trimmed().startsWith(QStringLiteral("-k")));
    QCOMPARE(field->toPlainText().left(4), QStringLiteral("curl")); // failures keep the text
    import->button(QStringLiteral("Import"))->click();
    QTRY_VERIFY(!dialog("curlImportDialog"));
    QCOMPARE(controller().state().message, std::optional<std::string>("Imported request from cURL"));
    // The imported request is also selected, so the user lands on it once the dialog closes.
    QCOMPARE(controller().state().selectedRequest()->url, std::string("https://a.test/items/1"));
    // Text that does not start with curl has an empty preview and no error; the error comes only
    // when Import is pressed.
    QCOMPARE(curlPreview(QStringLiteral("wget x")), QString());
}

void TestQuestions::reviewOffersToReplaceAnEditedBaseUrl()
{
    // Writes a small document in which only the server's address changes, so a second review has
    // no operations to report and any difference comes from the address.
    const auto document = [this](const char* server) {
        writeText(project() + "/openapi.yaml", std::string("openapi: 3.0.0\nservers: [{url: \"") + server +
                                                   "\"}]\npaths:\n  /a:\n    get: {operationId: a}\n");
    };
    QDir().mkpath(project());
    document("http://a.test");
    openProject();
    awaitOnLoop(controller().importOpenApi(false));
    EnvironmentFile local = *controller().state().selectedEnvironment();
    local.variables = JsonValue(Json{{"baseUrl", "http://localhost:9000"}});
    awaitOnLoop(controller().saveEnvironment(local));
    document("http://a.test/api");

    awaitOnLoop(m_page->showOpenApiChangeReview(false));
    auto* review = dialog<PageDialog>("changeReview");
    QVERIFY(review);
    // The Environment section is there only when there is an address to offer. The review in
    // `specBannerAndReview` has the first three headings alone.
    QCOMPARE(visibleTexts(*review, "sectionHeading"), (QStringList{"Added", "Modified", "Removed", "Environment"}));
    QVERIFY(visibleTexts(*review, "changeLine")
                .contains(QStringLiteral("local: baseUrl http://localhost:9000 \u2192 http://a.test/api")));
    auto* replace = review->findChild<QCheckBox*>(QStringLiteral("replaceBaseUrl"));
    QVERIFY(replace && replace->isVisible());
    QVERIFY(!replace->isChecked()); // the user's value stays unless they say otherwise
    review->button(QStringLiteral("Apply Changes"))->click();
    QTRY_VERIFY(!dialog("changeReview"));
    // The value must stay as it was, and that would hold before the changes are applied too.
    // Waiting until the controller is no longer busy makes the check below look at the finished
    // result.
    QTRY_VERIFY(!controller().state().isBusy);
    QCOMPARE(controller().state().selectedEnvironment()->variables.get()["baseUrl"], Json("http://localhost:9000"));

    // Declining was not remembered as a final answer: the environment still differs from the
    // document, so the next review offers the replacement again. The dialog is looked up anew
    // because the first one has closed.
    awaitOnLoop(m_page->showOpenApiChangeReview(false));
    review = dialog<PageDialog>("changeReview");
    review->findChild<QCheckBox*>(QStringLiteral("replaceBaseUrl"))->setChecked(true);
    review->button(QStringLiteral("Apply Changes"))->click();
    QTRY_VERIFY(!dialog("changeReview"));
    QTRY_COMPARE(controller().state().selectedEnvironment()->variables.get()["baseUrl"], Json("http://a.test/api"));
}

void TestQuestions::textFromFilesAndServersIsNeverMarkup()
{
    // Every label that shows something a file, a server or the feed wrote shows it as written.
    // How many labels show the markup as written; -1 when one would draw it as markup.
    const auto checkLabels = [](const QWidget& root) {
        int seen = 0;
        for (const QLabel* label : root.findChildren<QLabel*>()) {
            // Only labels that contain the test markup count. A caller can thus ask for a minimum
            // number and so prove that the text was really on display, not merely absent.
            if (!label->text().contains(QStringLiteral("<h1>"))) continue;
            // The default text format of a `QLabel` guesses and draws anything that looks like
            // markup as such, so a label for outside text has to ask for plain text explicitly.
            if (label->textFormat() != Qt::PlainText) {
                qWarning().noquote() << "drawn as markup:" << label->objectName() << label->text();
                return -1;
            }
            ++seen;
        }
        return seen;
    };
    LoopbackServer server;
    server.server().Get("/evil", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Evil", "<h1>header</h1>");
        response.set_content("<h1>body</h1>", "text/html");
    });
    server.start();
    // The markup comes in through each source in turn: the request's name, an environment's name,
    // a response header and the response body.
    openProject({VelmoraRequest{.id = "r1", .name = "<h1>request</h1>", .url = server.url("/evil")}});
    awaitOnLoop(controller().createEnvironment("<h1>environment</h1>"));
    controller().selectRequest("c1", "r1");
    awaitOnLoop(m_page->sendDraft());
    m_page->responseViewer()->selectTab(1);
    QVERIFY(checkLabels(*m_page) >= 0);
    // The headers are painted as text by their list, never as labels that could read markup.
    const HeaderListModel& headers = *m_page->responseViewer()->headersView()->headers();
    bool evil = false;
    for (int row = 0; row < headers.rowCount(); ++row)
        evil |= headers.line(row) == QStringLiteral("x-evil: <h1>header</h1>");
    QVERIFY(evil);
    m_page->responseViewer()->selectTab(2);

    VelmoraState state = controller().state();
    // Set on a copy of the state and rendered directly, since neither the message nor the update
    // has to come from a real failure or a real feed.
    state.message = "Request failed: <h1>Location</h1>";
    state.availableUpdate = AppUpdateInfo{.version = "<h1>9</h1>", .changes = {{"<h1>change</h1>", std::nullopt}}};
    m_page->render(state);
    QVERIFY(checkLabels(*m_page) >= 2); // the message and update banners
    m_page->render(controller().state());

    m_page->findChild<Toast*>()->present(QStringLiteral("<h1>toast</h1>"));
    QVERIFY(checkLabels(*m_page) >= 1);
    std::vector<QDialog*> dialogs{updateNotesDialog(*state.availableUpdate, m_page.get()), m_page->showHistory(),
                                  m_page->showProjectInfo(), m_page->showEnvironmentManager()};
    // These two are returned as owned objects, unlike the dialogs that belong to the page. They
    // are destroyed at the end of this test, before `cleanup` removes their parent, and Qt takes a
    // destroyed child off its parent's list, so nothing is deleted twice.
    const std::unique_ptr<QDialog> question =
        questionDialog(m_page.get(), QStringLiteral("Delete <h1>request</h1>?"), QStringLiteral("Confirm"));
    const std::unique_ptr<QDialog> save =
        saveChangesDialog(m_page.get(), {QStringLiteral("<h1>a</h1>"), QStringLiteral("<h1>b</h1>")});
    dialogs.push_back(question.get());
    dialogs.push_back(save.get());
    for (QDialog* shown : dialogs) {
        QVERIFY(shown);
        // The history and the project's facts name no markup here, and the environments are painted as text by
        // their list; every other one quotes it in a label.
        const QString name = shown->objectName();
        const bool quotesMarkup = name != "historyDialog" && name != "projectInfo" && name != "environmentManager";
        // Labels are examined whether or not the dialog has been opened, so the ones that were
        // only built can be checked here as well. A result of -1 fails for every dialog, including
        // those expected to show no markup.
        QVERIFY2(checkLabels(*shown) >= (quotesMarkup ? 1 : 0), qPrintable(name));
        if (name == "environmentManager") {
            const QAbstractItemModel& rows = *shown->findChild<ActionListView*>()->model();
            QStringList titles;
            for (int row = 0; row < rows.rowCount(); ++row) titles << rows.index(row, 0).data(TitleRole).toString();
            QVERIFY(titles.contains(QStringLiteral("<h1>environment</h1>")));
        }
    }
    for (QDialog* shown : dialogs) shown->close();
}

// `imported` says whether the project's linked document is the detected one, `changed` is the
// pending notice, and `step` is how the document compares with the last import. The text and
// buttons follow from the three together.
void TestQuestions::specBannerTellsWhereTheDocumentStands_data()
{
    QTest::addColumn<bool>("imported");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<SpecStep>("step");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("buttons");
    const QStringList reimport{"Re-import", "Force Re-import", "Ignore"};
    // The project does have an earlier import, but of "other.yaml". A time of import alone must
    // not make the detected document count as linked.
    QTest::addRow("new") << false << false << SpecStep::Unknown << "OpenAPI specification detected: api/openapi.yaml"
                         << QStringList{"Import", "Ignore"};
    QTest::addRow("new, changed") << false << true << SpecStep::Changed
                                  << "OpenAPI specification changed: api/openapi.yaml" << reimport;
    QTest::addRow("imported, not checked yet")
        << true << false << SpecStep::Unknown << "OpenAPI specification linked: api/openapi.yaml" << QStringList{};
    QTest::addRow("imported, in step")
        << true << false << SpecStep::InStep
        << "OpenAPI specification linked: api/openapi.yaml \u00B7 in step with the last import" << QStringList{};
    QTest::addRow("imported, changed") << true << true << SpecStep::Changed
                                       << "OpenAPI specification changed: api/openapi.yaml" << reimport;
    // The step still says changed but the notice has been put aside. The banner goes back to
    // "linked", keeps a reminder of the change and both ways to import, and drops `Ignore`, which
    // would have nothing left to do.
    QTest::addRow("imported, change ignored")
        << true << false << SpecStep::Changed
        << "OpenAPI specification linked: api/openapi.yaml \u00B7 changed since the last import"
        << QStringList{"Re-import", "Force Re-import"};
}

void TestQuestions::specBannerTellsWhereTheDocumentStands()
{
    QFETCH(bool, imported);
    QFETCH(bool, changed);
    QFETCH(SpecStep, step);
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);
    VelmoraState state;
    // Checked twice on the way to a full state: without a project there is no banner, and an open
    // project without a detected document has none either.
    QVERIFY(!specBanner(state));
    state.workspace = ProjectWorkspace{.rootPath = "/p"};
    QVERIFY(!specBanner(state));
    state.detectedSpecPath = "api/openapi.yaml";
    if (imported)
        state.workspace->settings =
            AppSettings{.linkedOpenApiSpec = "api/openapi.yaml", .lastOpenApiImportAt = "2027-01-02T10:00:00.000"};
    else
        state.workspace->settings =
            AppSettings{.linkedOpenApiSpec = "other.yaml", .lastOpenApiImportAt = "2027-01-02T10:00:00.000"};
    state.specChanged = changed;
    state.specStep = step;
    const auto banner = specBanner(state);
    QVERIFY(banner);
    QCOMPARE(banner->first, text);
    QCOMPARE(labelsOf(banner->second), buttons);
    // Each button is its action, whatever its label; each says what it does, and forcing what it overrides.
    for (const BannerButton& button : banner->second) {
        const auto action = static_cast<SpecAction>(button.action);
        // "Import" and "Re-import" are two labels for one action, Review, so what a click does
        // must be taken from the action number and not from the text.
        QCOMPARE(action, button.label == QStringLiteral("Ignore")            ? SpecAction::Ignore
                         : button.label == QStringLiteral("Force Re-import") ? SpecAction::ForceReview
                                                                             : SpecAction::Review);
        QVERIFY(!specButtonTip(action).isEmpty());
    }
    QVERIFY(specButtonTip(SpecAction::ForceReview).contains(QStringLiteral("instead of being held back as conflicts")));
}

void TestQuestions::specBannerAndReview()
{
    QDir().mkpath(project());
    QFile document(project() + "/openapi.yaml");
    QVERIFY(document.open(QIODevice::WriteOnly));
    document.write(shopDocument().c_str());
    document.close();
    // Shortens the watch period so that the edit made further down is noticed well within the time
    // the polling check allows. It is set before the project is opened.
    controller().setSpecWatchPeriod(std::chrono::milliseconds(20));
    openProject();
    auto* banner = m_page->findChild<BannerBar*>(QStringLiteral("specBanner"));
    QVERIFY(banner->isVisibleTo(m_page.get()));
    QCOMPARE(banner->text(), QStringLiteral("OpenAPI specification detected: openapi.yaml"));
    QCOMPARE(buttonTexts(*banner, "bannerButton"), (QStringList{"Import", "Ignore"}));

    awaitOnLoop(m_page->showOpenApiChangeReview(false));
    auto* review = dialog<PageDialog>("changeReview");
    QVERIFY(review);
    QCOMPARE(review->windowTitle(), QStringLiteral("OpenAPI Changes Detected"));
    QCOMPARE(visibleTexts(*review, "sectionHeading"), (QStringList{"Added", "Modified", "Removed"}));
    QCOMPARE(visibleTexts(*review, "changeLine"), (QStringList{"GET /items", "POST /items"}));
    // Only Added has entries. Modified and Removed each say "No changes" instead of being left
    // out, which accounts for the two lines.
    QCOMPARE(visibleTexts(*review, "dimText"), (QStringList{"No changes", "No changes"}));
    review->button(QStringLiteral("Cancel"))->click();
    QTRY_VERIFY(!dialog("changeReview"));
    // Cancelling imports nothing. The report was worked out for display only and has not touched
    // the workspace.
    QVERIFY(controller().state().workspace->collections.empty());
    // Ticked, the review files the operations in one collection named after the document, a folder per tag, and
    // the project keeps the choice for the imports after.
    awaitOnLoop(m_page->showOpenApiChangeReview(false));
    review = dialog<PageDialog>("changeReview");
    auto* folderPerTag = review->findChild<QCheckBox*>(QStringLiteral("folderPerTag"));
    QCOMPARE(folderPerTag->text(), QStringLiteral("One collection with a folder per tag"));
    QVERIFY(!folderPerTag->isChecked());
    folderPerTag->click();
    review->button(QStringLiteral("Apply Changes"))->click();
    QTRY_VERIFY(!dialog("changeReview"));
    QCOMPARE(controller().state().workspace->collections.size(), std::size_t{1});
    const RequestCollection& shop = controller().state().workspace->collections[0];
    QCOMPARE(shop.name, std::string("Shop"));
    QCOMPARE(shop.folders.size(), std::size_t{1});
    QCOMPARE(shop.folders[0].name, std::string("items"));
    // The request refers to its folder by id, not by name or by being nested in it, so the two ids
    // have to agree for the request to appear under "items".
    QCOMPARE(shop.requests[0].folderId, std::optional<std::string>(shop.folders[0].id));
    QVERIFY(controller().state().workspace->settings.openApiFolderPerTag);
    // Imported: no longer offered as new.
    QCOMPARE(banner->text(),
             QStringLiteral("OpenAPI specification linked: openapi.yaml \u00B7 in step with the last import"));
    QCOMPARE(buttonTexts(*banner, "bannerButton"), QStringList{});
    // Changed on disk: said within the watch period, and forcing says what it overrides.
    QVERIFY(document.open(QIODevice::WriteOnly | QIODevice::Append));
    document.write("\n# edited\n");
    document.close();
    document.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime);
    // The page is not told about the edit; the watch has to notice it, so the text is polled until
    // it changes.
    QTRY_COMPARE(banner->text(), QStringLiteral("OpenAPI specification changed: openapi.yaml"));
    QCOMPARE(buttonTexts(*banner, "bannerButton"), (QStringList{"Re-import", "Force Re-import", "Ignore"}));
    const QList<QPushButton*> shown = banner->findChildren<QPushButton*>(QStringLiteral("bannerButton"));
    for (QPushButton* button : shown) QVERIFY(!button->toolTip().isEmpty());
    // Position 1 is the forced import, as the list of labels just compared has shown.
    QCOMPARE(shown[1]->toolTip(), specButtonTip(SpecAction::ForceReview));

    // A modified endpoint lists what changed under it, dimmer.
    const OpenApiChangeReport report{
        .modified = {OpenApiModifiedEndpoint{
            .method = "GET", .path = "/items", .summaryChanged = true, .parametersChanged = true}}};
    const auto sections = changeReviewSections(report);
    QCOMPARE(sections[1].second, (QStringList{"GET /items", "  summary changed, parameters changed"}));
    // An empty section yields an empty list here. The words "No changes" are added only when the
    // dialog is built.
    QCOMPARE(sections[0].second, QStringList{});

    // A document that does not parse opens no review; after unlinking, the banner goes and Import OpenAPI is off.
    QVERIFY(document.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The bracket is never closed, so the file is not valid YAML and there is nothing to compare
    // with the last import.
    document.write("paths: [unclosed");
    document.close();
    awaitOnLoop(m_page->showOpenApiChangeReview(false));
    QVERIFY(!dialog("changeReview"));
    awaitOnLoop(controller().unlinkOpenApiSpec());
    QVERIFY(!banner->isVisibleTo(m_page.get()));
}

void TestQuestions::conflictSourceAndDiff()
{
    RequestMetadata metadata{.source = "openapi",
                             .sourceSpec = "openapi.yaml",
                             .sourcePath = "/items",
                             .sourceMethod = "GET",
                             .conflicted = true,
                             .importTimestamp = "2026-12-01T10:00:00.000"};
    const VelmoraRequest local{.id = "r1", .name = "items", .url = "{{baseUrl}}/items?x=1"};
    // What the metadata lacks is spelled out instead of left blank: a missing operation id or tag
    // reads "None", and a missing time of local change reads "Unknown".
    QCOMPARE(sourceMetadataRows(metadata),
             (std::vector<std::pair<QString, QString>>{{"operationId", "None"},
                                                       {"HTTP method", "GET"},
                                                       {"Path", "/items"},
                                                       {"Tag", "None"},
                                                       {"Source file", "openapi.yaml"},
                                                       {"Import timestamp", "2026-12-01T10:00:00.000"},
                                                       {"Local modification timestamp", "Unknown"}}));
    // The document's version differs in its URL only.
    metadata.lastOpenApiRequest = JsonValue(local.copyWith({.url = "{{baseUrl}}/items"}).comparableJson());
    // The metadata is copied into the request here, so the document's version had to be set on it
    // before this line.
    openProject({local.copyWith({.metadata = metadata})});
    controller().selectRequest("c1", "r1");
    const auto chip = [&](const QString& text) {
        // Only visible chips count, so one that is kept hidden for other requests is not found.
        // Null means the page does not show it now, which lets the check below poll until it
        // appears.
        for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("metadataChip")))
            if (button->text() == text && button->isVisibleTo(m_page.get())) return button;
        return static_cast<QPushButton*>(nullptr);
    };
    QTRY_VERIFY(chip(QStringLiteral("OpenAPI")));
    chip(QStringLiteral("OpenAPI"))->click();
    auto* source = dialog("sourceMetadata");
    QVERIFY(source);
    QCOMPARE(infoRows(*source).first(), QStringLiteral("operationId: None"));
    source->close();

    chip(QStringLiteral("Conflict"))->click();
    auto* conflict = dialog<PageDialog>("conflictDialog");
    QVERIFY(conflict);
    QCOMPARE(buttonTexts(*conflict, "dialogButton"), (QStringList{"Keep Local", "View Diff", "Replace With OpenAPI"}));
    conflict->button(QStringLiteral("View Diff"))->click();
    auto* diff = dialog("requestDiff");
    QVERIFY(diff && dialog("conflictDialog")); // the conflict stays beneath
    const QList<CodeView*> panels = diff->findChildren<CodeView*>();
    QCOMPARE(panels.size(), 2);
    // The left side shows the draft and the right side the document's version. Both are reduced to
    // their comparable form, so the conflict mark and the import times in the metadata do not turn
    // up as differences.
    QCOMPARE(std::string(panels[0]->rows().text().view()), prettyJson(m_page->drafts().draft("r1")->comparableJson()));
    QCOMPARE(std::string(panels[1]->rows().text().view()), prettyJson(metadata.lastOpenApiRequest->get()));
    QCOMPARE(panels[1]->colourAt(0, 0), QColor(0xCBD5E1)); // coloured as JSON
    // The changed line is marked on each side, and nothing else.
    for (CodeView* panel : panels) {
        // The local URL ends in "?x=1" and the document's does not, so exactly one line differs.
        // Each panel marks its own line, as the row numbers need not agree between the two.
        QCOMPARE(panel->markedRows().size(), std::size_t{1});
        QVERIFY(panel->rows().row(panel->markedRows().front()).find("\"url\"") != std::string_view::npos);
    }
    QCOMPARE(visibleTexts(*diff, "dimText"), (QStringList{"1 line differs", "1 line differs"}));
    diff->close();
    // The tree marks the request for as long as it is in conflict.
    const QAbstractItemModel& tree = *m_page->findChild<CollectionsView*>(QStringLiteral("collectionsTree"))->model();
    const auto requestRow = [&] {
        // Walks the top-level rows, where the model lists requests beside the collections that
        // hold them. The index is looked up anew on each call, since one kept across an update of
        // the model may no longer be valid.
        for (int row = 0; row < tree.rowCount(); ++row)
            if (tree.index(row, 0).data(CollectionsModel::KindRole).toInt() == int(CollectionsModel::Kind::Request))
                return tree.index(row, 0);
        return QModelIndex();
    };
    QTRY_VERIFY(requestRow().isValid());
    QVERIFY(requestRow().data(CollectionsModel::ConflictRole).toBool());
    // The conflict is also spoken, not only painted, so a screen reader announces it. The suffix
    // has to disappear together with the mark, which the last line of this test checks.
    QCOMPARE(requestRow().data(Qt::AccessibleTextRole).toString(), QStringLiteral("items, in conflict"));
    conflict->button(QStringLiteral("Keep Local"))->click();
    QTRY_VERIFY(!dialog("conflictDialog"));
    // Keeping the local version settles the conflict by clearing its flag on the stored request.
    // The tree follows on its own, hence the polling below.
    QVERIFY(!controller().state().selectedRequest()->metadata.conflicted);
    QTRY_VERIFY(!requestRow().data(CollectionsModel::ConflictRole).toBool());
    QCOMPARE(requestRow().data(Qt::AccessibleTextRole).toString(), QStringLiteral("items"));
}

void TestQuestions::aLongReviewIsOnePaintedList()
{
    openProject();
    OpenApiChangeReport report;
    for (int i = 0; i < 3000; ++i) report.added.push_back("GET /items/" + std::to_string(i));
    report.removed = {"DELETE /old"};
    // Built straight from a made-up report, without importing a document, so the length of one
    // section can be chosen freely.
    PageDialog* review = changeReviewDialog(report, false, controller(), m_page.get());
    review->open();
    // Thousands of lines are rows of one list, not a label each; a short section keeps its labels.
    auto* lines = review->findChild<LineListView*>(QStringLiteral("changeLines"));
    QVERIFY(lines);
    QCOMPARE(lines->model()->rowCount(), 3000);
    // Counting starts at 0, so the last of the 3000 lines ends in 2999. Checking it shows that the
    // list was not cut short.
    QCOMPARE(lines->lines().back(), QStringLiteral("GET /items/2999"));
    QCOMPARE(visibleTexts(*review, "changeLine"), QStringList{"DELETE /old"});
    // The limit leaves room for headings and captions but not for a label per line, which would be
    // slow to build and lay out at this size.
    QVERIFY(review->findChildren<QLabel*>().size() < 20);
    review->close();
}

// Supplies `main` with an application object and runs the slots of the class. The `.moc` include
// below is needed because a class with `Q_OBJECT` is declared in this source file and not in a
// header.
QTEST_MAIN(TestQuestions)
#include "test_page_dialogs.moc"
