// The request editor: its fields, sections, body, authentication, time limits and the placeholders in them.
#include "tests/features/project/presentation/page_test.h"

#include <QCheckBox>
#include <QToolButton>

using namespace velmora;
using namespace velmora::test;

// Qt Test runs each private slot as a test of its own, in the order declared, so a new case has to
// be declared under "private slots" to be run. The helper below stands under plain "private" and
// is therefore not run. The cases act on the page as a user would, with keys and clicks, and then
// compare three things: the widgets, the draft the page holds, and the state or files the
// controller has saved.
class TestRequestEditor : public PageTest
{
    Q_OBJECT
private slots:
    void fieldsEditTheDraftOnly();
    void authFieldsKeepTheirValuesAcrossTypes();
    void sectionAndSendFollowTheSelection();
    void inheritedValuesShowWithTheirSource();
    void aTimeLimitTypedIsAnEditThatStays();
    void aTypedSecretIsOfferedAsASecretVariable();
    void anyMethodTokenIsTyped();
    void undefinedVariablesAreMarkedAndAsked();
    void keyValueRules();
    void placeholders_data();
    void placeholders();
    void restingOnAPlaceholderTellsItsValue();
    void markingLeavesTheFieldAsTyped();
    void typedBracesOfferTheEnvironmentsNames();
    void dynamicVariablesAreOfferedAndDefined();
    void headersAndBodyMarkTheirPlaceholders();
    void timeLimitsOfRequestAndProject();
    void urlAndParametersAreOneAndRowsSwitchOff();
    void aPathSegmentGetsARowFilledOnSend();
    void assertionsAndCapturesAreTypedAndChecked();

private:
    /// A request whose URL, header and body use a defined, a secret and a missing variable, open; its URL field.
    QLineEdit* openMarkedRequest();
};

// Types into the URL and header fields, and after each edit reads both copies of the request: the
// page's draft, which must change, and the workspace's, which must not. The last check compares
// the saved headers once more, after all the edits.
void TestRequestEditor::fieldsEditTheDraftOnly()
{
    makeProject({request("r1", "First"), request("r2", "Second")});
    controller().selectRequest("c1", "r1");
    // Both lambdas return a fresh copy on each call, so they have to be called again after every
    // edit. A result kept in a variable would show the request as it was before. The draft is
    // dereferenced unchecked, so r1 must be open before the first call.
    const auto draft = [this] { return *m_page->drafts().draft("r1"); };
    const auto saved = [this] { return *DraftBook::findRequestById(*controller().state().workspace, "r1"); };
    // Name and URL go to the draft only; the saved request stays until Save.
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    url->setFocus();
    // Moves the cursor to the end without selecting, so that the keys append "/more" and do not
    // replace or split the address.
    url->end(false);
    QTest::keyClicks(url, "/more");
    QCOMPARE(draft().url, std::string("https://h.test/x/more"));
    QCOMPARE(saved().url, std::string("https://h.test/x"));
    QCOMPARE(url->text(), QStringLiteral("https://h.test/x/more")); // the field keeps what was typed
    QVERIFY(m_page->drafts().isDraftDirty("r1", saved()));

    // Headers: a key typed anew keeps its place; Add twice gives one empty row.
    segment(QStringLiteral("Headers"))->click();
    QCOMPARE(m_page->requestSection(), RequestSection::Headers);
    // The page holds key-value rows for several sections at once, and findChildren returns the
    // hidden ones too. The filter leaves the rows of the section now open.
    const auto rows = [this] {
        QList<QWidget*> shown;
        for (QWidget* row : m_page->findChildren<QWidget*>(QStringLiteral("keyValueRow")))
            if (row->isVisibleTo(m_page.get())) shown << row;
        return shown;
    };
    QTRY_COMPARE(rows().size(), qsizetype{2}); // widgets put in a shown layout are shown when the loop comes round
    // Within a row the line edits come in the order name, then value, so index 0 is the name. The
    // other cases rely on the same order.
    QLineEdit* firstKey = rows()[0]->findChildren<QLineEdit*>()[0];
    QCOMPARE(firstKey->text(), QStringLiteral("A"));
    firstKey->setFocus();
    firstKey->selectAll();
    QTest::keyClicks(firstKey, "Z");
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments. The comparison covers order as well: removing "A" and appending "Z" would give B
    // before Z and fail.
    QCOMPARE(draft().headers, (OrderedStringMap{{"Z", "1"}, {"B", "2"}})); // the entry keeps its place
    QCOMPARE(firstKey->text(), QStringLiteral("Z"));
    auto* add = m_page->findChild<QPushButton*>(QStringLiteral("addEntry"));
    add->click();
    add->click();
    QCOMPARE(draft().headers, (OrderedStringMap{{"Z", "1"}, {"B", "2"}, {"", ""}}));
    QTRY_COMPARE(rows().size(), qsizetype{3});
    QCOMPARE(saved().headers, (OrderedStringMap{{"A", "1"}, {"B", "2"}}));
}

// Fills in the fields of one authentication type, switches to none and back, and expects the draft
// and the widgets to hold the same values. The username pointer is used again after the switch, so
// the page has to hide these fields and may not delete and rebuild them.
void TestRequestEditor::authFieldsKeepTheirValuesAcrossTypes()
{
    makeProject({request("r1", "First")});
    controller().selectRequest("c1", "r1");
    const auto draft = [this] { return *m_page->drafts().draft("r1"); };
    // Secret fields hidden; values survive switching the type away and back.
    segment(QStringLiteral("Auth"))->click();
    QComboBox* authType = nullptr;
    // QTRY_VERIFY evaluates its expression again until it is true or time runs out. The lambda is
    // called on the spot, so each round searches the widgets anew and leaves the match in authType
    // for the lines below.
    QTRY_VERIFY([&] {
        for (QComboBox* box : m_page->findChildren<QComboBox*>())
            if (box->accessibleName() == QStringLiteral("Auth Type") && box->isVisibleTo(m_page.get())) authType = box;
        return authType != nullptr;
    }());
    // Setting the index from code does not send activated(), which Qt keeps for a choice made by
    // the user. The signal is therefore emitted by hand. Index 2 is the entry that brings up
    // Username and Password.
    authType->setCurrentIndex(2);
    emit authType->activated(2);
    QLineEdit* username = nullptr;
    QLineEdit* password = nullptr;
    QTRY_VERIFY([&] {
        for (QLineEdit* edit : m_page->findChildren<QLineEdit*>()) {
            if (edit->accessibleName() == QStringLiteral("Username") && edit->isVisibleTo(m_page.get()))
                username = edit;
            if (edit->accessibleName() == QStringLiteral("Password") && edit->isVisibleTo(m_page.get()))
                password = edit;
        }
        return username && password;
    }());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QTest::keyClicks(username, "ada");
    QTest::keyClicks(password, "s3cret");
    // The index of the box is not set here, just the signal sent, so the page has to take the new
    // type from the signal's argument. Index 0 must give AuthType::None.
    emit authType->activated(0);
    QCOMPARE(draft().auth.type, AuthType::None);
    QTRY_VERIFY(!username->isVisibleTo(m_page.get()));
    emit authType->activated(2);
    QCOMPARE(draft().auth.username, std::optional<std::string>("ada"));
    QCOMPARE(draft().auth.password, std::optional<std::string>("s3cret"));
    QCOMPARE(username->text(), QStringLiteral("ada"));
}

namespace {

// Sends the tooltip event straight to the widget, so there is no waiting for the hover delay, and
// returns the text Qt is showing. The result is empty when no tooltip is up, as for a secret,
// which is shown in a card; those callers ignore the result and look for the card.
QString hover(QWidget* widget, QPoint at)
{
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QCoreApplication::sendEvent(widget, &help);
    return QToolTip::text();
}

// Gives a point inside the character that follows the position, for use with hover(). It lets the
// field report its cursor rectangle and goes one pixel right of the centre, off the border between
// two characters. The field's cursor stays at that position afterwards.
QPoint pointAt(QLineEdit* edit, int position)
{
    edit->setCursorPosition(position);
    return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center() + QPoint(1, 0);
}

// Finds the value card now on screen, or null if there is none. It asks isVisible(), so a card
// that still exists but is hidden is passed over.
QWidget* shownCard(QWidget* window)
{
    for (QWidget* card : window->findChildren<QWidget*>(QStringLiteral("variableCard")))
        if (card->isVisible()) return card;
    return nullptr;
}

} // namespace

// Builds a collection with a folder in which the same kinds of setting are given at different
// levels, then reads what the editor says about their origin. "version" is v1 in the collection
// and v2 in the folder, and r1 lies in the folder, so v2 must win; "host" is set in the collection
// alone and comes through from there.
void TestRequestEditor::inheritedValuesShowWithTheirSource()
{
    QDir().mkpath(project());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    // r2 spells its header "x-team" while the folder has "X-Team". The difference is deliberate:
    // the later check passes only if header names are matched without regard to case.
    workspace.collections = {RequestCollection{
        .id = "c1",
        .name = "Shop",
        .fileName = "shop.json",
        .requests = {VelmoraRequest{.id = "r1",
                                    .name = "Orders",
                                    .url = "{{host}}/{{version}}/orders",
                                    .auth = {.type = AuthType::Inherit},
                                    .folderId = "f1"},
                     VelmoraRequest{.id = "r2", .name = "Own", .headers = {{"x-team", "mine"}}, .folderId = "f1"}},
        .folders = {RequestFolder{
            .id = "f1",
            .name = "Orders",
            .settings = {.headers = {{"X-Team", "orders"}}, .variables = JsonValue(Json{{"version", "v2"}})}}},
        .settings = {.auth = RequestAuth{.type = AuthType::Bearer, .token = "t"},
                     .headers = {{"X-Tenant", "shop"}},
                     .variables = JsonValue(Json{{"host", "shop.test"}, {"version", "v1"}})}}};
    // The workspace has to be on disk before the project is opened, because the page is to show
    // what it reads from there and not this local object.
    ProjectStorageService::saveWorkspaceNow(workspace);
    openProject(project());
    controller().selectRequest("c1", "r1");
    // Resting on a placeholder names the scope its value came from: the folder's over the collection's.
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    QCOMPARE(hover(url, pointAt(url, 3)), QStringLiteral("host = shop.test (from collection Shop)"));
    // In "{{host}}/{{version}}/orders" the first placeholder takes up positions 0 to 7 and the
    // second starts at 9, so position 3 lies in "host" and 13 in "version".
    QCOMPARE(hover(url, pointAt(url, 13)), QStringLiteral("version = v2 (from folder Orders)"));
    segment(QStringLiteral("Auth"))->click();
    QLabel* note = nullptr;
    QTRY_VERIFY((note = shown<QLabel>("inheritedNote")));
    QCOMPARE(note->text(), QStringLiteral("Bearer Token, from collection Shop"));
    segment(QStringLiteral("Headers"))->click();
    QTRY_VERIFY((note = shown<QLabel>("inheritedNote")));
    QCOMPARE(note->text(),
             QStringLiteral("Inherited\nX-Tenant: shop  (from collection Shop)\nX-Team: orders  (from folder Orders)"));
    // A request's own header of that name wins, and says so by leaving the inherited one out.
    controller().selectRequest("c1", "r2");
    // Returns an empty string while no note is visible, so the comparison below can be repeated
    // without dereferencing a null label.
    const auto noteText = [this] {
        QLabel* shownNote = shown<QLabel>("inheritedNote");
        return shownNote ? shownNote->text() : QString();
    };
    QTRY_COMPARE(noteText(), QStringLiteral("Inherited\nX-Tenant: shop  (from collection Shop)"));
    // A request with its own authentication shows no note.
    segment(QStringLiteral("Auth"))->click();
    // r2 is built without any authentication settings, and that default counts as its own choice:
    // the collection's bearer token is not announced for it. Inheriting has to be asked for with
    // AuthType::Inherit, as r1 does.
    QTRY_VERIFY(!shown<QLabel>("inheritedNote"));
}

// Checks what the editor keeps and what it changes when the selection moves: the open section, the
// Send button and the text shown when nothing is selected. No request is really sent; the running
// sends are written into a copy of the state and rendered.
void TestRequestEditor::sectionAndSendFollowTheSelection()
{
    auto* placeholder = m_page->findChild<QLabel*>(QStringLiteral("editorPlaceholder"));
    makeProject({request("r1", "First"), request("r2", "Second")});
    controller().selectRequest("c1", "r1");
    segment(QStringLiteral("Auth"))->click();
    // The section stays when another request is opened; "Cancel" while that request's send runs, and only
    // then: another request's send leaves this one's button alone.
    controller().selectRequest("c1", "r2");
    QCOMPARE(m_page->requestSection(), RequestSection::Auth);
    QVERIFY(segment(QStringLiteral("Auth"))->isChecked());
    // A copy, so the controller's own state never has a send in it. Rendering controller().state()
    // again further down is what puts the button back to "Send".
    VelmoraState sending = controller().state();
    // r2 is the request being shown, so a send of r1 must leave the button at "Send". The same
    // state with r2 in its place must turn it to "Cancel".
    sending.setSends({SendInProgress{"r1", 1}});
    m_page->render(sending);
    auto* send = m_page->findChild<QPushButton*>(QStringLiteral("sendRequest"));
    QCOMPARE(send->text(), QStringLiteral("Send"));
    sending.setSends({SendInProgress{"r2", 1}});
    m_page->render(sending);
    QCOMPARE(send->text(), QStringLiteral("Cancel"));
    m_page->render(controller().state());
    QCOMPARE(send->text(), QStringLiteral("Send"));

    // Placeholders without a selection and without tabs.
    controller().clearSelectedRequest();
    // Both requests still have their tabs at this point, so the text points to those. The other
    // text appears once the two tabs have been closed, which needs no answer here because neither
    // request was edited.
    QCOMPARE(placeholder->text(), QStringLiteral("No request selected. Choose an open tab."));
    m_page->closeRequestTab("r1");
    m_page->closeRequestTab("r2");
    QCOMPARE(placeholder->text(), QStringLiteral("Open a request from the collection tree to start editing."));
}

// A typed limit has to count as an unsaved change at once, and has to survive a change of section
// and a render caused by something else. Both could overwrite the field from the saved request
// before the user has saved.
void TestRequestEditor::aTimeLimitTypedIsAnEditThatStays()
{
    makeProject({request("r1", "First")});
    controller().selectRequest("c1", "r1");
    // Matches the start of the button's text, so the button is found even if something follows the
    // section's name.
    const auto section = [this](const QString& name) {
        for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
            if (button->text().startsWith(name) && button->isVisibleTo(m_page.get())) button->click();
    };
    section(QStringLiteral("Settings"));
    QLineEdit* limit = nullptr;
    QTRY_VERIFY([&] {
        for (auto* box : m_page->findChildren<QWidget*>(QStringLiteral("timeLimits")))
            if (box->isVisibleTo(m_page.get())) limit = box->findChild<QLineEdit*>();
        return limit != nullptr;
    }());
    limit->setFocus();
    QTest::keyClicks(limit, QStringLiteral("5000"));
    QVERIFY(m_page->drafts().hasUnsavedChanges("r1", *controller().state().workspace));
    // Another section, and a state that has nothing to do with it (a search keystroke), leave the edit where it is.
    section(QStringLiteral("Headers"));
    // Typing in the collection search alters state that has nothing to do with the request. If the
    // editor reloaded its fields from the saved request on any such change, totalMs would be unset
    // again.
    QTest::keyClicks(m_page->findChild<QLineEdit*>(QStringLiteral("collectionSearch")), QStringLiteral("F"));
    QTRY_VERIFY(m_page->drafts().draft("r1") && m_page->drafts().draft("r1")->timeouts.totalMs);
    QVERIFY(m_page->drafts().hasUnsavedChanges("r1", *controller().state().workspace));
    // And closing the tab asks before it is lost.
    m_saveChoice = SaveChoice::Cancel;
    m_page->closeRequestTab("r1");
    QCOMPARE(m_saveQuestions, QStringList{"First"});
    QVERIFY(m_page->drafts().draft("r1"));
}

// Walks through the offer to move a typed token into the secret store: declined, accepted with
// another value, and left out for a placeholder. The count of questions in m_asks shows whether
// the editor asked, so each step checks it along with the draft.
void TestRequestEditor::aTypedSecretIsOfferedAsASecretVariable()
{
    makeProject({request("r1", "First")});
    controller().selectRequest("c1", "r1");
    const auto draft = [this] { return *m_page->drafts().draft("r1"); };
    for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        if (button->text() == QStringLiteral("Auth")) button->click();
    QComboBox* authType = nullptr;
    QTRY_VERIFY([&] {
        for (QComboBox* box : m_page->findChildren<QComboBox*>())
            if (box->accessibleName() == QStringLiteral("Auth Type") && box->isVisibleTo(m_page.get())) authType = box;
        return authType != nullptr;
    }());
    // The draft's type is set by the signal alone, as the box's own index is not touched. Entry 1
    // is the one that shows the token field.
    emit authType->activated(1); // Bearer
    QLineEdit* token = nullptr;
    QTRY_VERIFY([&] {
        for (QLineEdit* edit : m_page->findChildren<QLineEdit*>())
            if (edit->accessibleName() == QStringLiteral("Bearer Token") && edit->isVisibleTo(m_page.get()))
                token = edit;
        return token != nullptr;
    }());
    // Declined: the value stays as typed, and is not asked about again.
    m_askAnswer = false;
    token->setFocus();
    QTest::keyClicks(token, "t0ken-1");
    // Return is what ends the entry and brings up the question; typing alone must not ask, or
    // there would be a question for each letter and the count below would be more than 1.
    QTest::keyClick(token, Qt::Key_Return);
    QCOMPARE(m_asks.size(), 1);
    QVERIFY(m_asks.back().startsWith(
        "Store as a secret variable? The value goes to this computer's secret store as token of local"));
    // An entry in m_asks is the question, a bar, and the label of the confirming button, so the
    // two ends are checked separately.
    QVERIFY(m_asks.back().endsWith("|Store as Secret"));
    // The same value is entered a second time. The refusal is remembered for this value, so the
    // count stays at 1; the different value typed below is asked about again.
    QTest::keyClick(token, Qt::Key_Return);
    QCOMPARE(m_asks.size(), 1);
    QCOMPARE(draft().auth.token, std::optional<std::string>("t0ken-1"));
    // Accepted: the request keeps the placeholder, the environment the secret, and no file of the project its value.
    m_askAnswer = true;
    token->selectAll();
    QTest::keyClicks(token, "t0ken-2");
    QTest::keyClick(token, Qt::Key_Return);
    QCOMPARE(m_asks.size(), 2);
    QCOMPARE(draft().auth.token, std::optional<std::string>("{{token}}"));
    QCOMPARE(token->text(), QStringLiteral("{{token}}"));
    // The draft has its placeholder straight away, while the stored value may take some turns of
    // the event loop to reach the state, so this check is repeated until it holds.
    QTRY_VERIFY(controller().state().selectedEnvironment()->variables.get().value("token", "") == "t0ken-2");
    // The settings record just the name "token", listed under "local". The check after this one
    // searches the whole environment file for the value, so it would fail wherever in the file the
    // value stood.
    QCOMPARE(controller().state().workspace->settings.secretVariables.at("local"), std::vector<std::string>{"token"});
    QVERIFY(readText(project() + "/.velmora/environments/local.json").find("t0ken-2") == std::string::npos);
    // A placeholder is never offered.
    QTest::keyClick(token, Qt::Key_Return);
    QCOMPARE(m_asks.size(), 2);
}

// The method box can be typed into as well as picked from. The case covers a method that is not in
// the list, characters that are refused, small letters, an emptied field and a choice from the
// list.
void TestRequestEditor::anyMethodTokenIsTyped()
{
    makeProject({request("r1", "First")});
    controller().selectRequest("c1", "r1");
    const auto draft = [this] { return *m_page->drafts().draft("r1"); };
    QComboBox* method = nullptr;
    QTRY_VERIFY([&] {
        for (QComboBox* box : m_page->findChildren<QComboBox*>())
            if (box->accessibleName() == QStringLiteral("Method") && box->isVisibleTo(m_page.get())) method = box;
        return method != nullptr;
    }());
    QCOMPARE(method->currentText(), QStringLiteral("GET"));
    QCOMPARE(method->count(), 7); // the common ones to pick
    method->lineEdit()->setFocus();
    method->lineEdit()->selectAll();
    // A space, a parenthesis or a colon is no part of a method: the field refuses them as they are typed.
    QTest::keyClicks(method->lineEdit(), "PROP FIND(:");
    QTest::keyClick(method->lineEdit(), Qt::Key_Return);
    QCOMPARE(method->currentText(), QStringLiteral("PROPFIND"));
    QCOMPARE(draft().method, std::string("PROPFIND"));
    QTest::keyClick(method->lineEdit(), Qt::Key_Tab);
    QCOMPARE(method->currentText(), QStringLiteral("PROPFIND"));

    // A common one in small letters is that method; cleared, the field shows the method still held.
    method->lineEdit()->setFocus();
    method->lineEdit()->selectAll();
    QTest::keyClicks(method->lineEdit(), "patch");
    // No Return has been pressed: the draft follows the typing, and the letters are already in
    // capitals there.
    QCOMPARE(draft().method, std::string("PATCH"));
    method->lineEdit()->selectAll();
    // An empty method could not be sent, so emptying the field does not reach the draft. The field
    // itself stays empty until it loses the focus, and then shows PATCH again.
    QTest::keyClick(method->lineEdit(), Qt::Key_Backspace);
    QCOMPARE(draft().method, std::string("PATCH"));
    QTest::keyClick(method->lineEdit(), Qt::Key_Tab);
    QCOMPARE(method->currentText(), QStringLiteral("PATCH"));

    // Picked from the list.
    method->setCurrentIndex(5);
    emit method->textActivated(method->itemText(5));
    QCOMPARE(draft().method, std::string("HEAD"));
}

// Follows a URL whose variable nobody defines through its whole course: marked in the field, asked
// about before sending, reported as an error when sent anyway, and no longer marked once the
// environment has the name.
void TestRequestEditor::undefinedVariablesAreMarkedAndAsked()
{
    makeProject({VelmoraRequest{.id = "r1", .name = "Uses a host", .url = "http://{{host}}/x"}});
    controller().selectRequest("c1", "r1");
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    QVERIFY(url->property("undefinedVariable").toBool());
    QCOMPARE(url->toolTip(), QStringLiteral("host is not defined in local"));

    m_askAnswer = false;
    // With the prepared answer "no" the send ends after the question. The empty history shows that
    // it was stopped before anything was recorded.
    awaitOnLoop(m_page->sendDraft());
    QCOMPARE(m_asks,
             QStringList{"host is not defined in local. Send the placeholders as they are written?|Send anyway"});
    QVERIFY(controller().state().workspace->history.empty()); // nothing went out

    m_askAnswer = true;
    awaitOnLoop(m_page->sendDraft());
    // Answering "yes" gets past the question, but the send itself still refuses the placeholder
    // and gives its reason in lastResponse. The text is also passed to QVERIFY2, so a failure
    // prints what was really reported.
    const std::string error = controller().state().lastResponse->error.value_or("");
    QVERIFY2(error.starts_with("Undefined variable in the URL: host is not defined in the selected environment"),
             error.c_str());
    QCOMPARE(m_page->findChild<QToolButton*>(QStringLiteral("errorTitle"))->text(),
             QStringLiteral("The URL uses a variable that is not defined."));

    // Once the environment defines it, the mark goes.
    EnvironmentFile local = *controller().state().selectedEnvironment();
    local.variables = JsonValue(Json{{"host", "127.0.0.1:1"}});
    awaitOnLoop(controller().saveEnvironment(local));
    QVERIFY(!url->property("undefinedVariable").toBool());
    QCOMPARE(url->toolTip(), QStringLiteral("URL"));
}

// Tests the plain functions behind the key-value tables and the JSON check, with no project or
// request open. The four rows used first hold each name twice, once for switched-on rows and once
// for switched-off ones, so that merging and order both show.
void TestRequestEditor::keyValueRules()
{
    // Rows as a request keeps them: switched-on rows first, a repeated name merged unless names may repeat.
    const KeyValueRows rows{{"A", "1", true}, {"B", "2", false}, {"A", "3", true}, {"B", "4", false}};
    // The flag picks which rows go into the map, the switched-on or the switched-off ones. Where a
    // name repeats the last row wins: A is 1 and then 3, which gives 3.
    QCOMPARE(keyvalue::mapOf(rows, true), (OrderedStringMap{{"A", "3"}}));
    QCOMPARE(keyvalue::mapOf(rows, false), (OrderedStringMap{{"B", "4"}}));
    // The flag says whether names must be unique, and it affects the switched-on rows.
    // Switched-off rows are merged in both results, B keeping 4, because they are kept in a map by
    // name.
    QVERIFY((keyvalue::stored(rows, true) == KeyValueRows{{"A", "3", true}, {"B", "4", false}}));
    QVERIFY((keyvalue::stored(rows, false) == KeyValueRows{{"A", "1", true}, {"A", "3", true}, {"B", "4", false}}));
    QVERIFY((keyvalue::rowsOf({{"A", "1"}}, {{"B", "2"}}) == KeyValueRows{{"A", "1", true}, {"B", "2", false}}));
    // Bulk lines: "# " switches a line off; spaces around the name and before the value go.
    QCOMPARE(keyvalue::bulkText(rows), std::string("A: 1\n# B: 2\nA: 3\n# B: 4\n"));
    // The bulk text keeps every row in its order, repeated names and switched-off rows included,
    // so reading it back gives the same list. Opening and closing the bulk editor must not change
    // a request.
    QVERIFY(keyvalue::fromBulkText(keyvalue::bulkText(rows)) == rows);
    // Each line here is an edge case: spaces after the value go too, an empty line gives no row,
    // "#" needs no space after it, a carriage return is dropped, and a line without a colon is a
    // name with an empty value. The last line is split at its first colon, so the address keeps
    // its own.
    QVERIFY(
        (keyvalue::fromBulkText("  Accept :  text/html  \n\n#X-Off:1\r\nflag\nurl: http://h:8/x\n") ==
         KeyValueRows{
             {"Accept", "text/html", true}, {"X-Off", "1", false}, {"flag", "", true}, {"url", "http://h:8/x", true}}));
    const auto body = [](RequestBodyType type, std::string text) {
        return VelmoraRequest{.body = RequestBodyData{.type = type, .text = std::move(text)}};
    };
    // The function returns a message when something is wrong and nothing otherwise. A blank JSON
    // body passes, and so does a broken text in a body that is not of the JSON type.
    QVERIFY(!validateJsonBody(VelmoraRequest{}));
    QVERIFY(!validateJsonBody(body(RequestBodyType::Json, "  \n ")));
    QVERIFY(!validateJsonBody(body(RequestBodyType::RawText, "{")));
    QVERIFY(!validateJsonBody(body(RequestBodyType::Json, R"({"a": 1})")));
    QVERIFY(validateJsonBody(body(RequestBodyType::Json, "{"))->starts_with("Invalid JSON: "));
}

// Qt Test calls this before placeholders() because its name is the same with "_data" added, and
// then runs that test once for each row. A range is the start, the length including the braces,
// and the bare name.
void TestRequestEditor::placeholders_data()
{
    using Ranges = std::vector<PlaceholderRange>;
    QTest::addColumn<QString>("text");
    QTest::addColumn<Ranges>("ranges");
    QTest::addRow("none") << QStringLiteral("https://h.test/{x}") << Ranges{};
    // The first placeholder is 2 + 7 + 2 = 11 characters long, the five characters "/a?k=" follow,
    // and so the second starts at 16. Its length of 9 includes the inner spaces, which its name
    // leaves out.
    QTest::addRow("two") << QStringLiteral("{{baseUrl}}/a?k={{ key }}") << Ranges{{0, 11, "baseUrl"}, {16, 9, "key"}};
    // Positions count QString's characters and not bytes: the accented letter is one character,
    // though two bytes in UTF-8, so the placeholder starts at 1. A byte offset would put the marks
    // one place too far right.
    QTest::addRow("after non-ASCII") << QStringLiteral("é{{a-b_1}}") << Ranges{{1, 9, "a-b_1"}};
    // None of these is a placeholder: empty braces, a name with a space in it, and braces that are
    // never closed.
    QTest::addRow("not names") << QStringLiteral("{{}} {{a b}} {{a") << Ranges{};
    // The innermost pair of double braces counts, so the range starts at 1 and the outer brace on
    // each side stays plain text.
    QTest::addRow("a brace more") << QStringLiteral("{{{a}}}") << Ranges{{1, 5, "a"}};
}

void TestRequestEditor::placeholders()
{
    QFETCH(QString, text);
    QFETCH(std::vector<PlaceholderRange>, ranges);
    // Compares the whole list, so an extra range or a different order fails as well.
    QVERIFY(placeholdersIn(text) == ranges);
}

// Sets up the request that the placeholder cases share and opens it. It returns null if the URL
// field does not show the address exactly as written, and each caller checks that. QVERIFY cannot
// be used in here: it leaves the function with a plain return, which does not compile where a
// value is due.
QLineEdit* TestRequestEditor::openMarkedRequest()
{
    makeProject(
        {VelmoraRequest{.id = "r1",
                        .name = "Marked",
                        .url = "{{baseUrl}}/x?k={{missing}}",
                        .headers = {{"Authorization", "Bearer {{token}}"}},
                        .body = RequestBodyData{.type = RequestBodyType::Json, .text = "{\"t\": \"{{token}}\"}"}}});
    EnvironmentFile local = controller().state().workspace->environments.front();
    local.variables = JsonValue(Json{{"baseUrl", "https://h.test"}, {"token", "t-secret"}});
    // The list names the variables to be kept as secrets, so "token" is masked where it is shown
    // and "baseUrl" is not. Saving before the request is selected means both are defined when its
    // fields are first marked; "missing" is left undefined on purpose.
    awaitOnLoop(controller().saveEnvironment(local, std::vector<std::string>{"token"}));
    controller().selectRequest("c1", "r1");
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    return url->text() == QStringLiteral("{{baseUrl}}/x?k={{missing}}") ? url : nullptr;
}

// Hovers over each kind of placeholder in the URL. A defined or an undefined variable gives a
// plain tooltip; a secret opens a card with a button to reveal it, and that reveal must not carry
// over to the next card.
void TestRequestEditor::restingOnAPlaceholderTellsItsValue()
{
    QLineEdit* url = openMarkedRequest();
    QVERIFY(url);
    QCOMPARE(hover(url, pointAt(url, 3)), QStringLiteral("baseUrl = https://h.test (from environment local)"));
    // The second placeholder starts at 16 with its two braces, so position 20 lies within the name
    // "missing".
    QCOMPARE(hover(url, pointAt(url, 20)), QStringLiteral("missing is not defined in local"));
    // A secret's card: masked, Show tells the value while the card is open, and the next card is masked again.
    url->setText(QStringLiteral("{{token}}/y"));
    hover(url, pointAt(url, 3));
    QWidget* card = shownCard(m_page->window());
    QVERIFY(card);
    auto* cardText = card->findChild<QLabel*>(QStringLiteral("variableCardText"));
    QCOMPARE(cardText->text(), QStringLiteral("token = •••••••• (secret)"));
    card->findChild<QToolButton*>(QStringLiteral("showSecret"))->click();
    QCOMPARE(cardText->text(), QStringLiteral("token = t-secret (from environment local)"));
    hover(url, pointAt(url, 4));
    // The new card is told from the first by its address, so the wait ends when a different card
    // is visible. The text check below must not read the first card, which was showing the secret
    // in clear.
    QTRY_VERIFY(shownCard(m_page->window()) && shownCard(m_page->window()) != card);
    QCOMPARE(shownCard(m_page->window())->findChild<QLabel*>(QStringLiteral("variableCardText"))->text(),
             QStringLiteral("token = •••••••• (secret)"));
    // Away from the field and the card, it goes.
    QCursor::setPos(m_page->window()->mapToGlobal(QPoint(1, 1)));
    QTRY_VERIFY(!shownCard(m_page->window()));
}

// Marking placeholders recolours the text inside the field while the user is typing in it. This
// makes sure that the marks neither add an edit, nor move the cursor, nor alter a character.
void TestRequestEditor::markingLeavesTheFieldAsTyped()
{
    QLineEdit* url = openMarkedRequest();
    QVERIFY(url);
    // No edit reaches the draft from the marks, and the cursor stays.
    QSignalSpy edited(url, &QLineEdit::textEdited);
    url->setFocus();
    // Position 5 is between the "s" and the "e" of "baseUrl", in the middle of a marked
    // placeholder; after one letter the cursor must be at 6.
    url->setCursorPosition(5);
    QTest::keyClicks(url, "x");
    QCOMPARE(url->text(), QStringLiteral("{{basxeUrl}}/x?k={{missing}}"));
    QCOMPARE(url->cursorPosition(), 6);
    QCOMPARE(edited.size(), 1);
    // The draft's URL ends before the question mark because the parameters are held apart in its
    // query, while the field goes on showing the two together.
    QCOMPARE(m_page->drafts().draft("r1")->url, std::string("{{basxeUrl}}/x"));
}

// Types the start of a placeholder at the end of the URL, picks the name offered, and checks the
// result in the field and in the draft's query.
void TestRequestEditor::typedBracesOfferTheEnvironmentsNames()
{
    QLineEdit* url = openMarkedRequest();
    QVERIFY(url);
    // The one chosen is written whole, its braces closed.
    url->setFocus();
    url->end(false);
    QTest::keyClicks(url, "&t={{to");
    QCompleter* offered = nullptr;
    // The page has several completers, so the one wanted is the one whose list is open. It opens
    // in its own time after the last key, so the search is repeated.
    QTRY_VERIFY([&] {
        for (QCompleter* completer : m_page->findChildren<QCompleter*>())
            if (completer->popup()->isVisible()) offered = completer;
        return offered != nullptr;
    }());
    // Of the names in the environment, "baseUrl" and "token", just the second starts with "to".
    QCOMPARE(offered->completionCount(), 1);
    QCOMPARE(offered->currentCompletion(), QStringLiteral("token"));
    // Down puts the selection on the first entry and Return accepts it. Both keys go to the list,
    // which takes the keyboard while it is open.
    QTest::keyClick(offered->popup(), Qt::Key_Down);
    QTest::keyClick(offered->popup(), Qt::Key_Return);
    QCOMPARE(url->text(), QStringLiteral("{{baseUrl}}/x?k={{missing}}&t={{token}}"));
    QCOMPARE(*m_page->drafts().draft("r1")->query.find("t"), std::string("{{token}}"));
}

// Does the same with a built-in variable, whose name starts with "$" and which no environment
// defines. It has to be offered, must not be marked as undefined, and has a tooltip that describes
// it, as there is no fixed value to show.
void TestRequestEditor::dynamicVariablesAreOfferedAndDefined()
{
    QLineEdit* url = openMarkedRequest();
    QVERIFY(url);
    url->setFocus();
    url->end(false);
    QTest::keyClicks(url, "&id={{$gu");
    QCompleter* offered = nullptr;
    QTRY_VERIFY([&] {
        for (QCompleter* completer : m_page->findChildren<QCompleter*>())
            if (completer->popup()->isVisible()) offered = completer;
        return offered != nullptr;
    }());
    QCOMPARE(offered->currentCompletion(), QStringLiteral("$guid"));
    QTest::keyClick(offered->popup(), Qt::Key_Down);
    QTest::keyClick(offered->popup(), Qt::Key_Return);
    QCOMPARE(url->text(), QStringLiteral("{{baseUrl}}/x?k={{missing}}&id={{$guid}}"));
    // Only the missing one is undefined: a dynamic variable always has a value.
    QCOMPARE(url->toolTip(), QStringLiteral("missing is not defined in local"));
    // Adding 1 to the start of "$guid" gives a position well inside the name. The cast is needed
    // because indexOf() returns a 64-bit value and pointAt() takes an int.
    QCOMPARE(hover(url, pointAt(url, static_cast<int>(url->text().indexOf(QStringLiteral("$guid")) + 1))),
             QStringLiteral("$guid: a new value on every send"));
}

// Checks that placeholders are recognised outside the URL too: in a header's value, through the
// card that opens on it, and in the JSON body, through the colours of its text.
void TestRequestEditor::headersAndBodyMarkTheirPlaceholders()
{
    QVERIFY(openMarkedRequest());
    segment(QStringLiteral("Headers"))->click();
    QLineEdit* header = nullptr;
    QTRY_VERIFY([&] {
        for (QLineEdit* edit : m_page->findChildren<QLineEdit*>())
            if (edit->accessibleName() == QStringLiteral("Value") && edit->isVisibleTo(m_page.get())) header = edit;
        return header != nullptr;
    }());
    // In "Bearer {{token}}" the braces start at 7 and the name at 9, so position 10 is on the
    // name's second letter.
    hover(header, pointAt(header, 10));
    QTRY_VERIFY(shownCard(m_page->window()));
    QCOMPARE(shownCard(m_page->window())->findChild<QLabel*>(QStringLiteral("variableCardText"))->text(),
             QStringLiteral("token = •••••••• (secret)"));

    // The body: its placeholders coloured with the rest of its JSON.
    openBodySection();
    QPlainTextEdit* body = nullptr;
    QTRY_VERIFY((body = shown<QPlainTextEdit>("bodyText")));
    // A syntax highlighter puts its colours in the layout of a text block and not in the
    // document's own formats, so they are read from there. The first block is enough because this
    // body has one line. An invalid colour means that nothing covers the position.
    const auto colourAt = [&](int position) {
        for (const QTextLayout::FormatRange& range : body->document()->firstBlock().layout()->formats())
            if (position >= range.start && position < range.start + range.length)
                return range.format.foreground().color();
        return QColor();
    };
    // Highlighting may come after the text is shown, so the first check waits for a colour. In the
    // body, index 1 is the opening quote of the key "t" and index 8 is the second opening brace of
    // the placeholder.
    QTRY_VERIFY(colourAt(8).isValid());
    QCOMPARE(colourAt(8), AppTheme::darkTheme().scheme.primary); // inside {{token}}
    QCOMPARE(colourAt(1), jsonRunColor(JsonRunKind::Key));       // "t"
}

// Covers the limits at both levels: typed for the request, stored for the project, and shown in
// the request's empty fields as the value that will apply. The fields take seconds, while the
// draft and the file hold milliseconds.
void TestRequestEditor::timeLimitsOfRequestAndProject()
{
    makeProject({request("r1", "Report")});
    controller().selectRequest("c1", "r1");
    // Takes the widget to search in, because the request's section and the project's dialog use
    // the same field names. The dialog is also a child of the page, so the request's two fields
    // are looked up before it is opened.
    const auto visibleField = [this](QWidget* in, const QString& name) {
        for (QLineEdit* edit : in->findChildren<QLineEdit*>())
            if (edit->accessibleName() == name && edit->isVisibleTo(in)) return edit;
        // The cast gives both return statements the same type; a bare nullptr would keep the
        // compiler from deducing the lambda's return type.
        return static_cast<QLineEdit*>(nullptr);
    };
    for (QPushButton* segment : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        if (segment->text() == QStringLiteral("Settings") && segment->isVisibleTo(m_page.get())) segment->click();
    QTRY_VERIFY(visibleField(m_page.get(), QStringLiteral("In all (s)")));
    QLineEdit* total = visibleField(m_page.get(), QStringLiteral("In all (s)"));
    QLineEdit* connectLimit = visibleField(m_page.get(), QStringLiteral("To connect (s)"));
    QCOMPARE(total->placeholderText(), QStringLiteral("120 (project)"));
    QCOMPARE(connectLimit->placeholderText(), QStringLiteral("30 (project)"));

    // The request's own limit, in seconds; letters are not taken.
    total->setFocus();
    // The "x" is dropped, which leaves 300 seconds, or 300,000 milliseconds.
    QTest::keyClicks(total, "3x00");
    QCOMPARE(m_page->drafts().draft("r1")->timeouts, (RequestTimeouts{.totalMs = 300'000}));
    // clear() does not send textEdited, so it is sent by hand. An emptied field must leave the
    // limit unset, which means falling back to the project's, and not set it to zero.
    total->clear();
    emit total->textEdited(QString());
    QCOMPARE(m_page->drafts().draft("r1")->timeouts, RequestTimeouts{});

    // The project's limits, in their own dialog; the request's fields show them as what an empty field takes.
    m_page->findChild<QPushButton*>(QStringLiteral("projectTimeLimits"))->click();
    QDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = m_page->findChild<QDialog*>(QStringLiteral("projectTimeLimits"))) != nullptr);
    QLineEdit* projectConnect = visibleField(dialog, QStringLiteral("To connect (s)"));
    QCOMPARE(projectConnect->placeholderText(), QStringLiteral("30 (built-in)"));
    projectConnect->setFocus();
    QTest::keyClicks(projectConnect, "5");
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Save")) button->click();
    QTRY_COMPARE(controller().state().workspace->settings.requestTimeouts, (RequestTimeouts{.connectMs = 5'000}));
    // Just the limit that was typed is written. The total was left empty in the dialog, so it has
    // no key in the file.
    QCOMPARE(parseJson(readText(project() + "/.velmora/settings.json"))["requestTimeouts"],
             (Json{{"connectMs", 5'000}}));
    // The request's section was open all along, and its hint must change from 30 to 5 without the
    // request being opened again.
    QTRY_COMPARE(connectLimit->placeholderText(), QStringLiteral("5 (project)"));
    QCOMPARE(total->placeholderText(), QStringLiteral("120 (project)"));
}

// Treats the URL field and the parameter table as two views of one query, and follows rows that
// are switched off through everything made from the draft: the URL, the bulk text, the cURL
// command, the request sent and the file. A local server records what really arrives.
void TestRequestEditor::urlAndParametersAreOneAndRowsSwitchOff()
{
    LoopbackServer server;
    server.server().Get(".*", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    server.start();
    makeProject(
        {VelmoraRequest{.id = "r1", .name = "Search", .url = server.url("/s"), .headers = {{"A", "1"}, {"B", "2"}}}});
    controller().selectRequest("c1", "r1");
    const auto draft = [this] { return *m_page->drafts().draft("r1"); };
    // The page has widgets of the same name in several sections, so the lambdas below work on the
    // visible ones and look them up again on each call. Rows can be rebuilt after an edit, and a
    // list kept from earlier could be out of date.
    const auto visible = [this](const QString& name) {
        QList<QWidget*> shown;
        for (QWidget* widget : m_page->findChildren<QWidget*>(name))
            if (widget->isVisibleTo(m_page.get())) shown << widget;
        return shown;
    };
    const auto segment = [&](const QString& name) {
        for (QWidget* widget : visible(QStringLiteral("sectionSegment")))
            if (static_cast<QPushButton*>(widget)->text().startsWith(name)) return static_cast<QPushButton*>(widget);
        return static_cast<QPushButton*>(nullptr);
    };
    const auto rowField = [&](int row, int column) {
        return visible(QStringLiteral("keyValueRow"))[row]->findChildren<QLineEdit*>()[column];
    };

    // A query typed into the URL fills the parameters; nothing stays in the URL to be sent twice.
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    url->setFocus();
    url->end(false);
    QTest::keyClicks(url, "?a=1&b=red%20shoes");
    QCOMPARE(draft().url, server.url("/s"));
    // The draft holds the parameters decoded, so "%20" has become a space, and its URL has lost
    // the query. If the query stood in both places it would be sent twice.
    QCOMPARE(draft().query, (OrderedStringMap{{"a", "1"}, {"b", "red shoes"}}));
    segment(QStringLiteral("Params"))->click();
    QTRY_COMPARE(visible(QStringLiteral("keyValueRow")).size(), qsizetype{2});
    QCOMPARE(rowField(1, 1)->text(), QStringLiteral("red shoes"));

    // A parameter edited rewrites the URL's query, encoded.
    QLineEdit* value = rowField(1, 1);
    value->setFocus();
    value->selectAll();
    QTest::keyClicks(value, "x&y+z");
    // The "&" has to become %26 and the "+" %2B. Left as they are, the first would start another
    // parameter and the second could be read as a space.
    QCOMPARE(url->text(), QString::fromStdString(server.url("/s")) + QStringLiteral("?a=1&b=x%26y%2Bz"));

    // A row switched off is kept, dimmed, and leaves the URL.
    auto* firstBox = visible(QStringLiteral("keyValueRow"))[0]->findChild<QCheckBox*>(QStringLiteral("entryEnabled"));
    firstBox->click();
    // Switching a row off moves it from one map to the other, so the value is kept for switching
    // it on again. The row stays in the table, which is why two rows are still expected below.
    QCOMPARE(draft().query, (OrderedStringMap{{"b", "x&y+z"}}));
    QCOMPARE(draft().disabledQuery, (OrderedStringMap{{"a", "1"}}));
    QCOMPARE(url->text(), QString::fromStdString(server.url("/s")) + QStringLiteral("?b=x%26y%2Bz"));
    QVERIFY(rowField(0, 0)->property("switchedOff").toBool());
    QCOMPARE(visible(QStringLiteral("keyValueRow")).size(), qsizetype{2});

    // Headers: one switched off, then one added in bulk.
    segment(QStringLiteral("Headers"))->click();
    QTRY_COMPARE(visible(QStringLiteral("keyValueRow")).size(), qsizetype{2});
    visible(QStringLiteral("keyValueRow"))[1]->findChild<QCheckBox*>(QStringLiteral("entryEnabled"))->click();
    QCOMPARE(draft().headers, (OrderedStringMap{{"A", "1"}}));
    QCOMPARE(draft().disabledHeaders, (OrderedStringMap{{"B", "2"}}));
    static_cast<QPushButton*>(visible(QStringLiteral("bulkEdit"))[0])->click();
    auto* bulk = static_cast<QPlainTextEdit*>(visible(QStringLiteral("bulkText"))[0]);
    QCOMPARE(bulk->toPlainText(), QStringLiteral("A: 1\n# B: 2\n"));
    // The bulk text ends in a line break, so typing at its end starts a new line and does not
    // lengthen the one for B.
    bulk->moveCursor(QTextCursor::End);
    QTest::keyClicks(bulk, "X-Trace: t-1");
    QCOMPARE(draft().headers, (OrderedStringMap{{"A", "1"}, {"X-Trace", "t-1"}}));
    static_cast<QPushButton*>(visible(QStringLiteral("bulkEdit"))[0])->click();
    // The same button leads back to the table. Three rows are expected: A, the switched-off B, and
    // the header just added.
    QTRY_COMPARE(visible(QStringLiteral("keyValueRow")).size(), qsizetype{3});

    // Nor is it in a snippet; the copy is told by a toast.
    m_page->findChild<QPushButton*>(QStringLiteral("copyAsCurl"))->click();
    const QString curl = QGuiApplication::clipboard()->text();
    QVERIFY2(curl.contains(QStringLiteral("/s?b=x%26y%2Bz")) && curl.contains(QStringLiteral("X-Trace: t-1")),
             qPrintable(curl));
    QVERIFY2(!curl.contains(QStringLiteral("B: 2")) && !curl.contains(QStringLiteral("a=1")), qPrintable(curl));
    QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("toastText"))->text(), QStringLiteral("cURL command copied"));

    // What is switched off is neither sent nor saved as sent; it is kept in the file under its own keys.
    awaitOnLoop(m_page->sendDraft());
    QTRY_VERIFY(!server.received().empty());
    const ReceivedRequest sent = server.received().back();
    QCOMPARE(sent.target, std::string("/s?b=x%26y%2Bz"));
    QCOMPARE(sent.header("A"), std::string("1"));
    QCOMPARE(sent.header("X-Trace"), std::string("t-1"));
    QVERIFY(!sent.hasHeader("B"));
    const Json stored = parseJson(readText(project() + "/.velmora/collections/one.json"));
    QCOMPARE(stored["requests"][0]["disabledHeaders"], (Json{{"B", "2"}}));
    QCOMPARE(stored["requests"][0]["disabledQuery"], (Json{{"a", "1"}}));
}

// Covers the Tests section from typing to result: a check inherited from the collection, a row
// refused for its operator, rows that share a target, and a capture. The server returns a JSON
// token, so the request's own check and the capture both have something real to read.
void TestRequestEditor::assertionsAndCapturesAreTypedAndChecked()
{
    LoopbackServer server;
    server.server().Get(".*", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"token": "t-9"})", "application/json");
    });
    server.start();
    QDir().mkpath(project());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    workspace.collections = {
        RequestCollection{.id = "c1",
                          .name = "Shop",
                          .fileName = "shop.json",
                          .requests = {VelmoraRequest{.id = "r1", .name = "Login", .url = server.url("/login")}},
                          .settings = {.assertions = {{.target = "res.status", .op = "eq", .value = "200"}}}}};
    ProjectStorageService::saveWorkspaceNow(workspace);
    openProject(project());
    controller().selectRequest("c1", "r1");
    const auto draft = [this] { return *m_page->drafts().draft("r1"); };
    segment(QStringLiteral("Tests"))->click();
    // The tables for assertions and captures have the same object name, so they are told apart by
    // the title inside them.
    const auto table = [this](const QString& title) -> QWidget* {
        for (QWidget* editor : m_page->findChildren<QWidget*>(QStringLiteral("keyValueEditor")))
            if (editor->isVisibleTo(m_page.get()) &&
                editor->findChild<QLabel*>(QStringLiteral("editorTitle"))->text() == title)
                return editor;
        return nullptr;
    };
    QWidget* assertions = nullptr;
    QTRY_VERIFY((assertions = table(QStringLiteral("Assertions"))));
    // What the collection checks is shown above, with where it comes from.
    QLabel* note = nullptr;
    QTRY_VERIFY((note = shown<QLabel>("inheritedNote")));
    QCOMPARE(note->text(), QStringLiteral("Inherited\nres.status eq 200  (from collection Shop)"));
    // A row typed with an operator that is not one is refused where it is typed, naming its place.
    assertions->findChild<QPushButton*>(QStringLiteral("addEntry"))->click();
    QLineEdit* target = nullptr;
    QTRY_VERIFY(
        (target = assertions->findChild<QWidget*>(QStringLiteral("keyValueRow"))->findChildren<QLineEdit*>()[0]));
    QLineEdit* rule = assertions->findChild<QWidget*>(QStringLiteral("keyValueRow"))->findChildren<QLineEdit*>()[1];
    QTest::keyClicks(target, "res.body.token");
    // The second field takes the operator and the value together, parted by a space. "equals t-9"
    // fails because of its first word, and "eq t-9" becomes the operator "eq" with the value
    // "t-9".
    QTest::keyClicks(rule, "equals t-9");
    QLabel* problems = nullptr;
    QTRY_VERIFY((problems = shown<QLabel>("checkProblems")));
    QVERIFY2(problems->text().startsWith(QStringLiteral("Assertions, row 1: \"equals\" is not an operator")),
             qPrintable(problems->text()));
    rule->selectAll();
    QTest::keyClicks(rule, "eq t-9");
    QTRY_VERIFY(!shown<QLabel>("checkProblems"));
    QCOMPARE(draft().assertions,
             (std::vector<ResponseAssertion>{{.target = "res.body.token", .op = "eq", .value = "t-9"}}));
    // Two assertions of one target stay two, switched off as well: each row is its own check.
    assertions->findChild<QPushButton*>(QStringLiteral("addEntry"))->click();
    QTRY_COMPARE(assertions->findChildren<QWidget*>(QStringLiteral("keyValueRow")).size(), qsizetype{2});
    const QList<QLineEdit*> second =
        assertions->findChildren<QWidget*>(QStringLiteral("keyValueRow"))[1]->findChildren<QLineEdit*>();
    QTest::keyClicks(second[0], "res.body.token");
    // This operator stands alone, with no value after it.
    QTest::keyClicks(second[1], "isString");
    for (QCheckBox* box : assertions->findChildren<QCheckBox*>(QStringLiteral("entryEnabled"))) box->click();
    // Headers that are switched off are kept by name, so two alike would become one. Assertions
    // must not be stored like that: both rows have the target res.body.token and both have to be
    // there when they are off.
    QCOMPARE(draft().assertions.size(), std::size_t(2));
    QVERIFY(!draft().assertions[0].enabled && !draft().assertions[1].enabled);
    for (QCheckBox* box : assertions->findChildren<QCheckBox*>(QStringLiteral("entryEnabled"))) box->click();
    QTRY_COMPARE(draft().assertions.size(), std::size_t(2));
    assertions->findChildren<QWidget*>(QStringLiteral("keyValueRow"))[1]
        ->findChild<QToolButton*>(QStringLiteral("removeEntry"))
        ->click();
    QCOMPARE(draft().assertions,
             (std::vector<ResponseAssertion>{{.target = "res.body.token", .op = "eq", .value = "t-9"}}));
    // A capture keeps the token for the sends after this one.
    QWidget* captures = table(QStringLiteral("Captures"));
    captures->findChild<QPushButton*>(QStringLiteral("addEntry"))->click();
    QTRY_VERIFY(captures->findChild<QWidget*>(QStringLiteral("keyValueRow")));
    const QList<QLineEdit*> capture =
        captures->findChild<QWidget*>(QStringLiteral("keyValueRow"))->findChildren<QLineEdit*>();
    QTest::keyClicks(capture[0], "token");
    QTest::keyClicks(capture[1], "res.body.token");
    QCOMPARE(draft().captures, (std::vector<ResponseCapture>{{.name = "token", .source = "res.body.token"}}));
    awaitOnLoop(m_page->sendDraft());
    QTRY_VERIFY(controller().state().lastResponse && controller().state().lastResponse->checks);
    // The captured token goes to the session's values, under the name typed in the first field of
    // the row.
    QCOMPARE(controller().state().sessionValues.get(), (Json{{"token", "t-9"}}));
    auto* summary = m_page->findChild<QLabel*>(QStringLiteral("testsSummary"));
    // One check comes from the collection, status 200, and one from the request, the token. The
    // capture is not counted.
    QCOMPARE(summary->text(), QStringLiteral("All 2 passed")); // the collection's and the request's own
    // Saved with the request, as typed.
    const Json stored = parseJson(readText(project() + "/.velmora/collections/shop.json"));
    // The operator is written under the key "operator", although the field in the code is called
    // "op". An assertion that is switched on has no key to say so.
    QCOMPARE(stored["requests"][0]["assertions"],
             (Json::array({Json{{"target", "res.body.token"}, {"operator", "eq"}, {"value", "t-9"}}})));
}

// Typing ":id" into the URL creates a row for its value, and the row lives exactly as long as the
// name is in the URL. The value is put in when sending, and an empty one stops the send.
void TestRequestEditor::aPathSegmentGetsARowFilledOnSend()
{
    LoopbackServer server;
    server.server().Get(".*", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    server.start();
    makeProject({VelmoraRequest{.id = "r1", .name = "User", .url = server.url("/users")}});
    controller().selectRequest("c1", "r1");
    const auto draft = [this] { return *m_page->drafts().draft("r1"); };
    segment(QStringLiteral("Params"))->click();
    QVERIFY(!shown<QWidget>("pathVariables")); // no ":name" in the URL, no table
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    url->setFocus();
    url->end(false);
    QTest::keyClicks(url, "/:id");
    // The name is typed letter by letter, so for a moment the URL names a variable "i". The map
    // must hold just "id" in the end, with nothing left over from the shorter name.
    QCOMPARE(draft().pathVariables, (OrderedStringMap{{"id", ""}}));
    QWidget* path = nullptr;
    QTRY_VERIFY((path = shown<QWidget>("pathVariables")));
    // These pointers are used again after the refused send, so rendering that error must not
    // rebuild the row.
    const QList<QWidget*> rows = path->findChildren<QWidget*>(QStringLiteral("keyValueRow"));
    QCOMPARE(rows.size(), qsizetype{1});
    const QList<QLineEdit*> fields = rows[0]->findChildren<QLineEdit*>();
    QCOMPARE(fields[0]->text(), QStringLiteral("id"));
    QVERIFY(fields[0]->isReadOnly()); // the name is the URL's
    // Empty, it is refused before anything goes out, naming it.
    awaitOnLoop(m_page->sendDraft());
    // The refusal arrives as a response with an error and not as a question to the user. The check
    // on the server below shows that no connection carried the empty value out.
    QTRY_VERIFY(controller().state().lastResponse.has_value());
    QVERIFY(controller().state().lastResponse->error->find("path variable id has no value") != std::string::npos);
    QVERIFY(server.received().empty());
    fields[1]->setFocus();
    QTest::keyClicks(fields[1], "7");
    QCOMPARE(draft().pathVariables, (OrderedStringMap{{"id", "7"}}));
    QCOMPARE(url->text(), QString::fromStdString(server.url("/users/:id"))); // the URL keeps its name
    awaitOnLoop(m_page->sendDraft());
    QTRY_VERIFY(!server.received().empty());
    // Only what goes out has the value in it: "/users/:id" in the field is requested as
    // "/users/7", while the file keeps the 7 under the name.
    QCOMPARE(server.received().back().target, std::string("/users/7"));
    const Json stored = parseJson(readText(project() + "/.velmora/collections/one.json"));
    QCOMPARE(stored["requests"][0]["pathVariables"], (Json{{"id", "7"}}));
    // The URL no longer naming it, the row goes.
    url->setFocus();
    url->end(false);
    // Four deletions take away exactly "/:id". The value typed for it goes from the draft as well,
    // so an unused 7 is not kept.
    for (int i = 0; i < 4; ++i) QTest::keyClick(url, Qt::Key_Backspace);
    QVERIFY(draft().pathVariables.empty());
    QTRY_VERIFY(!shown<QWidget>("pathVariables"));
}

// The test class is declared in a .cpp file, so the code moc generates for it has to be included
// at the end. Without that include the class's meta-object is undefined and the program does not
// link.
QTEST_MAIN(TestRequestEditor)
#include "test_request_editor.moc"
