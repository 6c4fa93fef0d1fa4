// The Body section: its JSON check, type, Format and Clear, the large body shown read-only, the typed text that
// follows every edit, the form fields, the file body and its find.
#include "tests/features/project/presentation/page_test.h"

using namespace velmora;
using namespace velmora::test;

class TestRequestBody : public PageTest
{
    Q_OBJECT
private slots:
    void anInvalidJsonBodyIsToldAndNeverSent();
    void bodyTypeFormatAndClear();
    void bodyFilesFromOutsideAreMarkedAndAsked();
    void aBodyOnAMethodThatSeldomHasOneIsNamed_data();
    void aBodyOnAMethodThatSeldomHasOneIsNamed();
    void bodyEditorNumbersMatchesAndFinds();
    void formFieldsAndFileBodies();
    void bodyPlaceholdersAreMarkedAsTyped_data();
    void bodyPlaceholdersAreMarkedAsTyped();
    void largeBodyIsReadOnlyUntilEdit_data();
    void largeBodyIsReadOnlyUntilEdit();
    void typedBodyFollowsEveryEdit_data();
    void typedBodyFollowsEveryEdit();
};

void TestRequestBody::anInvalidJsonBodyIsToldAndNeverSent()
{
    makeProject({request("r1", "First")});
    controller().selectRequest("c1", "r1");
    const auto draft = [this] { return *m_page->drafts().draft("r1"); };
    const auto saved = [this] { return *DraftBook::findRequestById(*controller().state().workspace, "r1"); };
    // The default body is shown but not stored; a lone brace is invalid and is not sent.
    openBodySection();
    QPlainTextEdit* text = nullptr;
    QTRY_VERIFY((text = shown<QPlainTextEdit>("bodyText")));
    QCOMPARE(text->toPlainText(), QStringLiteral("{\n  \n}"));
    QVERIFY(!draft().body);
    text->setFocus();
    text->selectAll();
    const QPoint placeBefore = text->mapTo(m_page.get(), QPoint(0, 0));
    QTest::keyClicks(text, "{");
    QCOMPARE(draft().body->text, std::optional<std::string>("{"));
    // Said once, on the body's own line, and the text being typed does not move; the section's name says it too.
    const auto shownProblem = [&] {
        QLabel* line = shown<QLabel>("bodyError");
        return line ? line->text() : QString();
    };
    QTRY_VERIFY(shownProblem().startsWith("Invalid JSON: "));
    QVERIFY(m_page->findChildren<QLabel*>(QStringLiteral("errorChip")).isEmpty());
    QCOMPARE(text->mapTo(m_page.get(), QPoint(0, 0)), placeBefore);
    QVERIFY(segment(QStringLiteral("Body · invalid JSON")));
    // The check of the body as it stands is the draft book's, which Send reads instead of parsing again.
    const BodyCheck* checked = m_page->drafts().bodyCheck("r1");
    QVERIFY(checked && checked->problem && checked->bodyRevision == m_page->drafts().bodyRevision("r1"));
    // A large body is checked off the keystroke path, once the typing pauses; its answer then replaces the last.
    const QString smallProblem = shownProblem();
    text->selectAll();
    text->insertPlainText(QStringLiteral("[") + QStringLiteral("1,").repeated(60'000) + QStringLiteral("1"));
    QVERIFY(!m_page->drafts().bodyCheck("r1")); // not checked yet: Send would parse it
    QTRY_VERIFY(shownProblem().startsWith("Invalid JSON: ") && shownProblem() != smallProblem);
    QVERIFY(m_page->drafts().bodyCheck("r1") && m_page->drafts().bodyCheck("r1")->problem);
    // A keystroke elsewhere keeps the check of the body; one in the body drops it.
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    url->setFocus();
    QTest::keyClicks(url, "/v2");
    QVERIFY(m_page->drafts().bodyCheck("r1"));
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, "]");
    QVERIFY(!m_page->drafts().bodyCheck("r1"));
    QTRY_COMPARE(shownProblem(), QString());
    text->selectAll();
    QTest::keyClicks(text, "{");
    QCOMPARE(shownProblem(), smallProblem); // a small body is answered at once
    awaitOnLoop(m_page->sendDraft());
    QCOMPARE(saved().url, std::string("https://h.test/x")); // neither saved nor sent
    QVERIFY(controller().state().workspace->history.empty());
}

void TestRequestBody::bodyTypeFormatAndClear()
{
    makeProject({request("r1", "First")});
    controller().selectRequest("c1", "r1");
    const auto draft = [this] { return *m_page->drafts().draft("r1"); };
    openBodySection();
    QPlainTextEdit* text = nullptr;
    QTRY_VERIFY((text = shown<QPlainTextEdit>("bodyText")));
    text->setFocus();
    text->selectAll();
    QTest::keyClicks(text, "{");
    // Switching the type keeps the text; Format pretty-prints valid JSON only.
    QComboBox* bodyType = nullptr;
    QTRY_VERIFY([&] {
        for (QComboBox* box : m_page->findChildren<QComboBox*>())
            if (box->accessibleName() == QStringLiteral("Body Type") && box->isVisibleTo(m_page.get())) bodyType = box;
        return bodyType != nullptr;
    }());
    bodyType->setCurrentIndex(1);
    emit bodyType->activated(1);
    QCOMPARE(draft().body->type, RequestBodyType::FormData);
    bodyType->setCurrentIndex(0);
    emit bodyType->activated(0);
    QCOMPARE(draft().body->text, std::optional<std::string>("{"));
    QPushButton* format = nullptr;
    QPushButton* clear = nullptr;
    QCoreApplication::processEvents();
    for (QPushButton* button : m_page->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Format") && button->isVisibleTo(m_page.get())) format = button;
        if (button->text() == QStringLiteral("Clear") && button->isVisibleTo(m_page.get())) clear = button;
    }
    format->click();
    QCOMPARE(draft().body->text, std::optional<std::string>("{"));
    VelmoraRequest withJson = draft();
    withJson.body->text = R"({"a":1})";
    m_page->drafts().replaceDraft(withJson);
    m_page->render(controller().state());
    format->click();
    QCOMPARE(draft().body->text, std::optional<std::string>("{\n  \"a\": 1\n}"));
    // Ctrl+Shift+F in the field formats too, and the field shows the result at once.
    withJson.body->text = R"([1,{"b":true}])";
    m_page->drafts().replaceDraft(withJson);
    m_page->render(controller().state());
    text = shown<QPlainTextEdit>("bodyText"); // the type's switch made a new one
    text->setFocus();
    QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(draft().body->text, std::optional<std::string>("[\n  1,\n  {\n    \"b\": true\n  }\n]"));
    QCOMPARE(text->toPlainText(), QStringLiteral("[\n  1,\n  {\n    \"b\": true\n  }\n]"));
    clear->click();
    QVERIFY(!draft().body);
    QCOMPARE(text->toPlainText(), QStringLiteral("{\n  \n}"));
}

void TestRequestBody::bodyFilesFromOutsideAreMarkedAndAsked()
{
    QTemporaryDir userData; // the allowance is this user's, kept outside the project
    const UserDataFolder userFolder(userData.path());
    LoopbackServer server;
    std::atomic<int> uploads{0};
    server.server().Put("/upload", [&](const httplib::Request& request, httplib::Response& response) {
        ++uploads;
        response.set_content(std::to_string(request.body.size()), "text/plain");
    });
    server.start();
    QTemporaryDir outside;
    writeText(outside.filePath("id_rsa"), "private key");
    const std::string key = QFileInfo(outside.filePath("id_rsa")).canonicalFilePath().toStdString();
    VelmoraRequest upload{.id = "r1", .name = "Upload", .method = "PUT", .url = server.url("/upload")};
    upload.body = RequestBodyData{.type = RequestBodyType::File, .filePath = key};
    makeProject({upload});
    controller().selectRequest("c1", "r1");
    for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        if (button->text().startsWith(QStringLiteral("Body")) && button->isVisibleTo(m_page.get())) button->click();
    QLabel* mark = nullptr;
    QTRY_VERIFY((mark = m_page->findChild<QLabel*>(QStringLiteral("bodyFileOutside"))) &&
                mark->isVisibleTo(m_page.get()));
    QCOMPARE(mark->text(), QString::fromStdString("Outside the project: " + key + ". Send asks before it goes."));

    // Declined: nothing goes out.
    m_askAnswer = false;
    awaitOnLoop(m_page->sendDraft());
    QCOMPARE(m_asks, QStringList{QString::fromStdString(
                         "The body file " + key +
                         " is outside the project. Send it, and allow it from now on?|Allow and Send")});
    QCOMPARE(uploads.load(), 0);
    // Allowed: it goes, the mark goes, and the next send asks nothing.
    m_askAnswer = true;
    awaitOnLoop(m_page->sendDraft());
    QTRY_COMPARE(uploads.load(), 1);
    QTRY_COMPARE(mark->text(), QString());
    m_asks.clear();
    awaitOnLoop(m_page->sendDraft());
    QTRY_COMPARE(uploads.load(), 2);
    QVERIFY(m_asks.isEmpty());
}

void TestRequestBody::aBodyOnAMethodThatSeldomHasOneIsNamed_data()
{
    QTest::addColumn<std::string>("method");
    QTest::addColumn<QString>("text"); // the body
    QTest::addColumn<QString>("section");
    QTest::newRow("GET with a body") << std::string("GET") << QStringLiteral("{\"q\": 1}")
                                     << QStringLiteral("Body · sent with GET");
    QTest::newRow("DELETE with a body") << std::string("DELETE") << QStringLiteral("{}")
                                        << QStringLiteral("Body · sent with DELETE");
    QTest::newRow("HEAD keeps its body") << std::string("HEAD") << QStringLiteral("x")
                                         << QStringLiteral("Body · not sent with HEAD");
    QTest::newRow("GET with an empty body") << std::string("GET") << QString() << QStringLiteral("Body");
    QTest::newRow("POST with a body") << std::string("POST") << QStringLiteral("{}") << QStringLiteral("Body");
}

void TestRequestBody::aBodyOnAMethodThatSeldomHasOneIsNamed()
{
    QFETCH(std::string, method);
    QFETCH(QString, text);
    QFETCH(QString, section);
    VelmoraRequest request{.id = "r1", .name = "Search", .method = method, .url = "http://127.0.0.1:1/search"};
    request.body = RequestBodyData{.type = RequestBodyType::Json, .text = text.toStdString()};
    makeProject({request});
    controller().selectRequest("c1", "r1");
    QStringList sections;
    for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        if (button->isVisibleTo(m_page.get())) sections << button->text();
    QCOMPARE(sections, (QStringList{"Params", "Headers", section, "Auth", "Tests", "Settings"}));
}

void TestRequestBody::bodyEditorNumbersMatchesAndFinds()
{
    VelmoraRequest withBody = request("r1", "First");
    withBody.method = "POST";
    std::string text = "{\n  \"items\": [\n";
    for (int i = 0; i < 120; ++i) text += "    {\"id\": " + std::to_string(i) + "},\n";
    text += "    {\"id\": \"(]\"}\n  ]\n}";
    withBody.body = RequestBodyData{.type = RequestBodyType::Json, .text = text};
    makeProject({withBody});
    openBodySection();
    BodyTextEdit* edit = nullptr;
    QTRY_VERIFY((edit = qobject_cast<BodyTextEdit*>(m_page->findChild<QPlainTextEdit*>(QStringLiteral("bodyText")))) !=
                nullptr);
    QTRY_VERIFY(edit->isVisible());
    // Line numbers: a gutter as wide as the largest number, beside the text.
    auto* gutter = edit->findChild<QWidget*>(QStringLiteral("bodyGutter"));
    QVERIFY(gutter && gutter->isVisible());
    QCOMPARE(gutter->width(), edit->gutterWidth());
    const int threeDigits = edit->gutterWidth();
    edit->selectAll();
    QTest::keyClicks(edit, "[]");
    QVERIFY(edit->gutterWidth() < threeDigits);
    QCOMPARE(gutter->width(), edit->gutterWidth());
    QVERIFY(edit->viewport()->geometry().left() >= edit->gutterWidth());
    // Brackets: the one at the cursor and its partner, across lines, in either direction.
    edit->setPlainText(QString::fromStdString(text));
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(0);
    edit->setTextCursor(cursor);
    const int last = static_cast<int>(edit->toPlainText().size()) - 1;
    QCOMPARE(edit->matchedBrackets(), (std::vector<int>{0, last}));
    cursor.setPosition(last + 1);
    edit->setTextCursor(cursor);
    QCOMPARE(edit->matchedBrackets(), (std::vector<int>{last, 0}));
    cursor.setPosition(5);
    edit->setTextCursor(cursor);
    QVERIFY(edit->matchedBrackets().empty());

    // Ctrl+F in the body finds in the body, not among the requests: a count, Enter for the next, the match selected.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier);
    FindBar* find = nullptr;
    for (FindBar* bar : m_page->findChildren<FindBar*>())
        if (bar->isVisibleTo(m_page.get()) && edit->parentWidget()->parentWidget()->isAncestorOf(bar)) find = bar;
    QVERIFY(find);
    QTRY_VERIFY(find->field()->hasFocus());
    QTest::keyClicks(find->field(), "\"ID\": 11");
    QTRY_COMPARE(find->countText(), QStringLiteral("1 of 11")); // 11, 110 … 119
    QCOMPARE(edit->textCursor().selectedText(), QStringLiteral("\"id\": 11"));
    QTest::keyClick(find->field(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(find->countText(), QStringLiteral("11 of 11"));
    QCOMPARE(edit->textCursor().block().text(), QStringLiteral("    {\"id\": 119},"));
    // An edit moves the matches: the next step looks again.
    edit->textCursor().insertText(QStringLiteral("x"));
    QTest::keyClick(find->field(), Qt::Key_Return);
    QCOMPARE(find->countText(), QStringLiteral("1 of 10"));
    QTest::keyClick(find->field(), Qt::Key_Escape);
    QVERIFY(!find->isVisible());
    QCOMPARE(edit->matchCount(), std::size_t{0});
}

void TestRequestBody::formFieldsAndFileBodies()
{
    QCOMPARE(bodyFilePath(QStringLiteral("/p/data/a.bin"), QStringLiteral("/p")), QStringLiteral("data/a.bin"));
    QCOMPARE(bodyFilePath(QStringLiteral("/elsewhere/a.bin"), QStringLiteral("/p")),
             QStringLiteral("/elsewhere/a.bin"));
    QCOMPARE(bodyFilePath(QStringLiteral("/p2/a.bin"), QStringLiteral("/p")), QStringLiteral("/p2/a.bin"));
    QCOMPARE(bodyFilePath(QStringLiteral("/p/../q/a.bin"), QStringLiteral("/p")), QStringLiteral("/q/a.bin"));

    makeProject({request("r1", "First")});
    const auto draft = [this] { return *m_page->drafts().draft("r1"); };
    openBodySection();
    QComboBox* bodyType = nullptr;
    QTRY_VERIFY([&] {
        for (QComboBox* box : m_page->findChildren<QComboBox*>())
            if (box->accessibleName() == QStringLiteral("Body Type") && box->isVisibleTo(m_page.get())) bodyType = box;
        return bodyType != nullptr;
    }());
    QCOMPARE(bodyType->count(), 5);
    QCOMPARE(bodyType->itemText(3), QStringLiteral("Form URL Encoded"));
    bodyType->setCurrentIndex(3);
    emit bodyType->activated(3);
    QCOMPARE(draft().body->type, RequestBodyType::UrlEncoded);
    QTRY_VERIFY(m_page->findChild<QPushButton*>(QStringLiteral("addEntry")) &&
                m_page->findChild<QPushButton*>(QStringLiteral("addEntry"))->isVisibleTo(m_page.get()));

    // A file inside the project is kept by its path from the project; one elsewhere by its whole path.
    bodyType->setCurrentIndex(4);
    emit bodyType->activated(4);
    QCOMPARE(draft().body->type, RequestBodyType::File);
    QLineEdit* path = nullptr;
    QTRY_VERIFY((path = m_page->findChild<QLineEdit*>(QStringLiteral("bodyFilePath"))) &&
                path->isVisibleTo(m_page.get()));
    QString chosen = project() + QStringLiteral("/data/upload.bin");
    m_page->findChild<RequestEditor*>()->setBodyFileChooser([&] { return chosen; });
    m_page->findChild<QPushButton*>(QStringLiteral("chooseBodyFile"))->click();
    QCOMPARE(draft().body->filePath, std::optional<std::string>("data/upload.bin"));
    QTRY_COMPARE(path->text(), QStringLiteral("data/upload.bin"));
    chosen = m_data->path() + QStringLiteral("/outside.bin");
    m_page->findChild<QPushButton*>(QStringLiteral("chooseBodyFile"))->click();
    QCOMPARE(draft().body->filePath, std::optional<std::string>(chosen.toStdString()));
    // Typed by hand, kept when the field is left.
    path->setFocus();
    path->selectAll();
    QTest::keyClicks(path, "data/other.bin");
    QTest::keyClick(path, Qt::Key_Return);
    QCOMPARE(draft().body->filePath, std::optional<std::string>("data/other.bin"));
    QVERIFY(!m_page->findChild<QPushButton*>(QStringLiteral("Format")) ||
            !m_page->findChild<QPushButton*>(QStringLiteral("Format"))->isVisibleTo(m_page.get()));
}

void TestRequestBody::largeBodyIsReadOnlyUntilEdit_data()
{
    QTest::addColumn<std::string>("body");
    QTest::addColumn<QString>("notice"); // empty: the body is edited in place
    std::string large = "[";
    for (int i = 0; large.size() < 2 * 1024 * 1024; ++i) large += (i ? ",\n" : "\n") + std::to_string(i);
    QTest::newRow("two megabytes")
        << large + "\n]"
        << QStringLiteral("This body is 2.0 MB: it is shown read-only, since editing it in place is slow.");
    QTest::newRow("one long line") << "{\"a\": 1,\n\"b\": \"" + std::string(100'000, 'x') + "\"}"
                                   << QStringLiteral(
                                          "This body has a line of 97.7 KB: it is shown read-only, since editing it "
                                          "in place is slow.");
    QTest::newRow("short lines below a megabyte") << large.substr(0, 900'000) + "\n]" << QString();
}

void TestRequestBody::largeBodyIsReadOnlyUntilEdit()
{
    // The body is shown through the view that draws only the rows on screen.
    QFETCH(std::string, body);
    QFETCH(QString, notice);
    VelmoraRequest withBody = request("r1", "Large");
    withBody.body = RequestBodyData{.type = RequestBodyType::Json, .text = body};
    makeProject({withBody});
    for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        if (button->text().startsWith(QStringLiteral("Body")) && button->isVisibleTo(m_page.get())) button->click();
    const auto visible = [this](const char* name) {
        for (QWidget* widget : m_page->findChildren<QWidget*>(QString::fromLatin1(name)))
            if (widget->isVisibleTo(m_page.get())) return widget;
        return static_cast<QWidget*>(nullptr);
    };
    if (notice.isEmpty()) {
        QTRY_VERIFY(visible("bodyText"));
        QVERIFY(!visible("bodyReadOnly"));
        return;
    }
    QTRY_VERIFY(visible("bodyReadOnly"));
    QVERIFY(!visible("bodyText"));
    QCOMPARE(static_cast<QLabel*>(visible("largeBodyNotice"))->text(), notice);

    // Typing elsewhere leaves the body as it is; Edit opens it in a text field, where typing reaches the draft.
    auto* url = m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"));
    url->setFocus();
    QTest::keyClicks(url, "/more");
    QVERIFY(visible("bodyReadOnly"));
    static_cast<QPushButton*>(visible("editLargeBody"))->click();
    QTRY_VERIFY(visible("bodyText"));
    auto* text = static_cast<QPlainTextEdit*>(visible("bodyText"));
    QCOMPARE(text->document()->characterCount() - 1, static_cast<int>(QString::fromStdString(body).size()));
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, " ");
    QCOMPARE(m_page->drafts().draft("r1")->body->text, std::optional<std::string>(body + " "));
    // What was typed stays in the field, however long its lines.
    QVERIFY(visible("bodyText"));

    // A body that arrives from elsewhere (another request's) is measured anew: Edit was chosen for the one before.
    VelmoraRequest replaced = *m_page->drafts().draft("r1");
    replaced.body->text = body + "\n";
    m_page->drafts().replaceDraft(replaced);
    m_page->render(controller().state());
    QTRY_VERIFY(visible("bodyReadOnly"));
    QVERIFY(!visible("bodyText"));
}

void TestRequestBody::typedBodyFollowsEveryEdit_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");        // the selection the typing replaces
    QTest::addColumn<QString>("typed"); // "\n" is Return, "\v" Shift+Return
    QTest::addColumn<QString>("expected");
    QTest::newRow("a character in the middle") << "{\"a\": 1}" << 7 << 7 << "2"
                                               << "{\"a\": 12}";
    QTest::newRow("a line break") << "[1,2]" << 3 << 3 << "\n"
                                  << "[1,\n2]";
    QTest::newRow("a selection across lines replaced") << "a\nb\nc" << 1 << 3 << "X"
                                                       << "aX\nc";
    QTest::newRow("everything deleted") << "abc\ndef" << 0 << 7 << ""
                                        << "";
    QTest::newRow("typed at the end") << "x" << 1 << 1 << "yz"
                                      << "xyz";
    QTest::newRow("a letter beyond ASCII")
        << "\"caf\"" << 4 << 4 << QString::fromUtf8("\u00e9") << QString::fromUtf8("\"caf\u00e9\"");
    QTest::newRow("typed after a letter beyond ASCII")
        << QString::fromUtf8("\u00e9t\u00e9") << 3 << 3 << "!" << QString::fromUtf8("\u00e9t\u00e9!");
    QTest::newRow("a no-break space stays one")
        << QString::fromUtf8("a\u00a0b") << 3 << 3 << "c" << QString::fromUtf8("a\u00a0bc");
    QTest::newRow("Shift+Return is a line break") << "[1,2]" << 3 << 3 << "\v"
                                                  << "[1,\n2]";
    // The field shows "\r\n" and a lone "\r" as one line break each: the text follows what the field shows.
    QTest::newRow("typed after a CRLF") << "a\r\nb" << 3 << 3 << "X"
                                        << "a\nbX";
    QTest::newRow("typed after a lone CR") << "a\rb\nc" << 5 << 5 << "X"
                                           << "a\nb\ncX";
}

void TestRequestBody::typedBodyFollowsEveryEdit()
{
    QFETCH(QString, start);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QPlainTextEdit edit;
    TypedText kept;
    std::string text = start.toStdString();
    QObject::connect(edit.document(), &QTextDocument::contentsChange, &edit, [&](int position, int removed, int added) {
        if (!kept.loading) kept.patch(text, *edit.document(), position, removed, added);
    });
    kept.load(edit, text);
    QTextCursor cursor(edit.document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    if (typed.isEmpty()) QTest::keyClick(&edit, Qt::Key_Delete);
    for (const QChar c : typed) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(&edit, Qt::Key_Return);
        else if (c == QLatin1Char('\v'))
            QTest::keyClick(&edit, Qt::Key_Return, Qt::ShiftModifier);
        else {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)); // any letter, as a keyboard sends it
            QApplication::sendEvent(&edit, &press);
        }
    }
    QCOMPARE(QString::fromStdString(text), expected);
    // Whatever path the edit took, the text is what the field holds, line breaks as "\n".
    QString shown = edit.document()->toRawText();
    shown.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    QCOMPARE(QString::fromStdString(text), shown);
    // An undo brings back the start as the field shows it, patched too.
    edit.undo();
    QString started = start;
    started.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QCOMPARE(QString::fromStdString(text), started);
}

void TestRequestBody::bodyPlaceholdersAreMarkedAsTyped_data()
{
    QTest::addColumn<int>("bytes"); // the body's size before the typing
    QTest::newRow("a small body, at once") << 100;
    QTest::newRow("a large body, once the typing pauses") << 200'000;
}

void TestRequestBody::bodyPlaceholdersAreMarkedAsTyped()
{
    QFETCH(int, bytes);
    std::string body = "[";
    while (body.size() < static_cast<std::size_t>(bytes)) body += "\n  1,";
    body += "\n  1";
    makeProject({VelmoraRequest{
        .id = "r1", .name = "Body", .body = RequestBodyData{.type = RequestBodyType::Json, .text = body}}});
    controller().selectRequest("c1", "r1");
    openBodySection();
    QPlainTextEdit* text = nullptr;
    QTRY_VERIFY((text = shown<QPlainTextEdit>("bodyText")));
    const auto marked = [&] { return text->property("undefinedVariable").toBool(); };
    QVERIFY(!marked());
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, ", \"{{missing}}\"]");
    if (bytes < 64 * 1024) QVERIFY(marked()); // answered with the keystroke
    QTRY_VERIFY(marked());
    QCOMPARE(text->toolTip(), QStringLiteral("missing is not defined in local"));
    // Taken out again, the mark goes.
    for (int i = 0; i < 16; ++i) QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClicks(text, "]");
    QCOMPARE(m_page->drafts().draft("r1")->body->text, std::optional<std::string>(body + "]"));
    QTRY_VERIFY(!marked());
}

QTEST_MAIN(TestRequestBody)
#include "test_request_body.moc"
