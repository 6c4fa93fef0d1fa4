// The response viewer: its pure pieces (JSON syntax runs, tree summaries and scalars, friendly failure titles,
// the waterfall's phases), the panel as a person sees it, the lazy tree, and the text view's rows and selection.
#include "core/services/checks/response_checks.h"
#include "core/services/http/request_execution_service.h"
#include "core/utilities/json_index.h"
#include "core/utilities/json_text.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/presentation/response/json_tree_view.h"
#include "features/project/presentation/response/response_text.h"
#include "features/project/presentation/response/response_viewer.h"
#include "features/project/presentation/widgets/code_view.h"
#include "features/project/presentation/widgets/find_bar.h"
#include "features/project/presentation/widgets/header_list_view.h"
#include "features/project/presentation/widgets/json_syntax.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_printers.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

using namespace velmora;

namespace {

// The runs as "kind:text" joined with "|", skipping single white-space runs to keep the tables readable.
QString describe(const QString& text)
{
    QStringList parts;
    for (const JsonRun& run : buildJsonSyntaxSpans(text)) {
        // Runs are placed in QString units, not in bytes: a character outside the basic plane,
        // such as the emoji in the table below, counts as two.
        const QString piece = text.mid(static_cast<qsizetype>(run.begin), static_cast<qsizetype>(run.length));
        // Blank text is dropped only when its kind is Other, so white space inside a string stays
        // in the description.
        if (run.kind == JsonRunKind::Other && piece.trimmed().isEmpty()) continue;
        // Indexed by the enumerator's value, so the names must stand in the order of JsonRunKind.
        const char* kinds[] = {"key", "string", "number", "literal", "punct", "other"};
        parts << QString::fromLatin1(kinds[static_cast<int>(run.kind)]) + ":" + piece;
    }
    return parts.join('|');
}

// Builds a result the way a finished send would leave it, without a network. The body goes through
// responseTexts(), which gives the form to show and the text as received. The duration is fixed at
// 38 ms, which the figures and the timeline checked below rely on.
RequestExecutionResult result(std::string_view body, std::optional<int> status = 200,
                              std::optional<std::string> error = std::nullopt)
{
    RequestExecutionResult result;
    result.statusCode = status;
    result.durationMs = 38;
    // With neither a status nor a body nothing came back, so both texts stay empty, as for a
    // refused connection.
    if (status || !body.empty()) {
        RequestExecutionService::ResponseTexts texts = RequestExecutionService::responseTexts(ByteBuffer(body));
        result.body = std::move(texts.body);
        result.received = std::move(texts.received);
    }
    // Measured on the shown form. For {"a":1}, 7 bytes as received, the pretty text has 12, which
    // is the "12 B" expected in the figures table.
    result.sizeBytes = estimateSizeBytes(result.body);
    result.logs = {"Preparing GET request", status ? "Received HTTP " + std::to_string(*status) : "Request failed",
                   "Finished in 38 ms"};
    result.error = std::move(error);
    return result;
}

// Collects the text of the labels with this object name that would be visible if the parent were.
// The parent itself need not be shown, so most tests can read a viewer without opening a window; a
// collapsed or replaced label drops out of the list.
QStringList texts(const QWidget& parent, const char* name)
{
    QStringList found;
    for (const QLabel* label : parent.findChildren<QLabel*>(QString::fromLatin1(name)))
        if (label->isVisibleTo(&parent)) found << label->text();
    return found;
}

// The text must match exactly, unlike in PageTest::segment(). Hidden buttons are returned too, so
// a test can ask whether a button is hidden; null means there is no such button.
QPushButton* segment(const QWidget& parent, const QString& text)
{
    for (QPushButton* button : parent.findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        if (button->text() == text) return button;
    return nullptr;
}

// What the body area shows: "tree", "code" or "other".
QString shownBody(const ResponseViewer& viewer)
{
    // Visibility is asked relative to the viewer, so this works on a viewer that was never shown.
    // "other" covers a different tab, an empty panel and a body still being read.
    if (viewer.treeView()->isVisibleTo(&viewer)) return QStringLiteral("tree");
    if (viewer.codeView()->isVisibleTo(&viewer)) return QStringLiteral("code");
    return QStringLiteral("other");
}

// A JSON array of `count` small records, on one line.
std::string records(int count)
{
    // Item 1 reads {"id":1,"name":"user 1","tags":["a"]}, so the number in a name tells which
    // record it came from. A count of 0 gives "[]". The explicit std::string is needed because two
    // character pointers cannot be added.
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"user )" +
                std::to_string(i) + R"(","tags":["a"]})";
    return text + "]";
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills a table
// first, and the test of the same name then runs once per row. The class has no members, so
// nothing but the system clipboard carries over from one test to the next, and tests that read the
// clipboard copy to it first.
class TestResponseView : public QObject
{
    Q_OBJECT
private slots:
    void rawIsTheTextAsItCame();
    void syntaxRuns_data();
    void syntaxRuns();
    void runsCoverTheTextExactly();
    void summariesAndScalars_data();
    void summariesAndScalars();
    void friendlyErrors_data();
    void friendlyErrors();
    void waterfallPhases_data();
    void waterfallPhases();

    void emptyPanel();
    void figuresAndErrorPanel_data();
    void figuresAndErrorPanel();
    void errorDetailsOpenOnClick();
    void tabsAndModesStayChosen();
    void bodyViews_data();
    void bodyViews();
    void treeShowsMembersItemsAndValues();
    void treeRowsAreCompact();
    void findMarksMatchesAndSteps_data();
    void findMarksMatchesAndSteps();
    void findInALargeBodyRunsAwayFromTheWindow();
    void pathFilterShowsTheMatchingValues_data();
    void pathFilterShowsTheMatchingValues();
    void aBodyKeptAsItCameIsShownFromItsOwnForms();
    void saveWritesTheBodyAsReceived();
    void suggestedFileNames_data();
    void suggestedFileNames();
    void rawWrapsLongLinesToTheWidth();
    void wideContainersShowInSlices_data();
    void wideContainersShowInSlices();
    void largeBodyIsReadAwayFromTheWindowAndListedLazily();
    void sameResultKeepsWhatTheUserDid();
    void everyNewBodyReachesTheViews();
    void tensOfThousandsOfHeadersAreOneList();
    void headersTimelineAndCopy();
    void theTestsTabShowsEachVerdict();

    void longLinesAreSplitAfterWholeCharacters();
    void splitRowsAreColouredAsTheWholeLine_data();
    void splitRowsAreColouredAsTheWholeLine();
    void memberNameOnALaterLine();
    void selectionCopiesTheTextAsWritten();
};

void TestResponseView::syntaxRuns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("runs");
    QTest::newRow("key and value") << QStringLiteral(R"({"a": "b"})")
                                   << QStringLiteral("punct:{|key:\"a\"|punct::|string:\"b\"|punct:}");
    // What makes a string a key is the colon after it, and the search for that colon passes over
    // spaces.
    QTest::newRow("key with space before the colon")
        << QStringLiteral(R"({"a"   : 1})") << QStringLiteral("punct:{|key:\"a\"|punct::|number:1|punct:}");
    // The escaped quotes do not end the string, and the escaped backslash just before the last
    // quote does not escape that quote.
    QTest::newRow("escaped quote inside")
        << QStringLiteral(R"(["say \"hi\" \\"])") << QStringLiteral(R"(punct:[|string:"say \"hi\" \\"|punct:])");
    // Without a closing quote the run reaches to the end of the text, so nothing is left
    // uncoloured.
    QTest::newRow("unterminated string") << QStringLiteral(R"(["open)") << QStringLiteral("punct:[|string:\"open");
    QTest::newRow("numbers") << QStringLiteral("[-1.5e+3, 42]")
                             << QStringLiteral("punct:[|number:-1.5e+3|punct:,|number:42|punct:]");
    // The four letters of null are taken as a literal even though more letters follow; the rest,
    // "able", then comes as one run per character.
    QTest::newRow("literals, and only the word")
        << QStringLiteral("[true, nullable]")
        << QStringLiteral("punct:[|literal:true|punct:,|literal:null|other:a|other:b|other:l|other:e|punct:]");
    QTest::newRow("a lone number") << QStringLiteral("42") << QStringLiteral("number:42");
    QTest::newRow("not JSON at all") << QStringLiteral("<p>") << QStringLiteral("other:<|other:p|other:>");
    QTest::newRow("non-ASCII string") << QStringLiteral(R"({"ü": "😀"})")
                                      << QStringLiteral("punct:{|key:\"ü\"|punct::|string:\"😀\"|punct:}");
}

void TestResponseView::syntaxRuns()
{
    QFETCH(QString, text);
    QFETCH(QString, runs);
    QCOMPARE(describe(text), runs);
}

// Uses the pretty form so that line breaks and indentation are part of the text. Each run has to
// begin where the one before it ended, which rules out gaps and overlaps; comparing the joined
// pieces with the text then catches a missing tail.
void TestResponseView::runsCoverTheTextExactly()
{
    const QString text =
        QString::fromStdString(prettyJson(parseJson(R"({"a": [1, "x\"y", {"b": null}], "c": false})")));
    QString joined;
    std::size_t expectedBegin = 0;
    for (const JsonRun& run : buildJsonSyntaxSpans(text)) {
        QCOMPARE(run.begin, expectedBegin);
        joined += text.mid(static_cast<qsizetype>(run.begin), static_cast<qsizetype>(run.length));
        expectedBegin += run.length;
    }
    QCOMPARE(joined, text);
    QCOMPARE(jsonRunColor(JsonRunKind::Key), QColor(0xFDE68A));
    QCOMPARE(jsonRunColor(JsonRunKind::Other), QColor(Qt::white));
}

void TestResponseView::summariesAndScalars_data()
{
    QTest::addColumn<Json>("value");
    QTest::addColumn<std::string>("summary");
    QTest::addColumn<QColor>("colour");
    // The value is put between quotes as it is: say "hi" becomes "say "hi"", with the inner quotes
    // not escaped. This is a form for reading, not for parsing back.
    QTest::newRow("string, not escaped") << Json("say \"hi\"") << std::string("\"say \"hi\"\"") << QColor(0x86EFAC);
    QTest::newRow("number") << Json(5) << std::string("5") << QColor(0x7DD3FC);
    QTest::newRow("real") << Json(2.5) << std::string("2.5") << QColor(0x7DD3FC);
    QTest::newRow("boolean") << Json(false) << std::string("false") << QColor(0xF9A8D4);
    QTest::newRow("null") << Json(nullptr) << std::string("null") << QColor(0x38BDF8);
}

void TestResponseView::summariesAndScalars()
{
    QFETCH(Json, value);
    QFETCH(std::string, summary);
    QFETCH(QColor, colour);
    QCOMPARE(jsonScalar(value), summary);
    QCOMPARE(jsonScalarColor(value), colour);
}

void TestResponseView::friendlyErrors_data()
{
    QTest::addColumn<std::string>("error");
    QTest::addColumn<std::string>("message");
    QTest::newRow("timeout") << std::string("Receiving the response timed out: nothing arrived")
                             << std::string("The request timed out.");
    // The text matches both the socket rule and the timeout rule, so this row pins the order: the
    // timeout has to be looked for first.
    QTest::newRow("timeout wins over socket")
        << std::string("Socket error: timed out") << std::string("The request timed out.");
    QTest::newRow("refused") << std::string("Connection refused") << std::string("Could not connect to the server.");
    QTest::newRow("socket") << std::string("Socket error: failed host lookup")
                            << std::string("Could not connect to the server.");
    QTest::newRow("certificate") << std::string("SSL peer certificate or SSH remote key was not OK")
                                 << std::string("SSL certificate validation failed.");
    QTest::newRow("404 in the text") << std::string("Server said 404")
                                     << std::string("The requested resource was not found.");
    QTest::newRow("500 in the text") << std::string("upstream 500")
                                     << std::string("The server returned an internal error.");
    // Text that fits none of the rules gets the general title, so the person is not left without
    // one.
    QTest::newRow("anything else") << std::string("Request cancelled") << std::string("The request failed.");
}

void TestResponseView::friendlyErrors()
{
    QFETCH(std::string, error);
    QFETCH(std::string, message);
    QCOMPARE(friendlyErrorMessage(error), message);
}

// The timings are moments counted from the start, and a phase runs from the previous moment to its
// own: with connectMs 3 and firstByteMs 10 the row is "First byte 3-10". Total spans from 0 to
// totalMs.
void TestResponseView::waterfallPhases_data()
{
    QTest::addColumn<PhaseTimings>("timings");
    QTest::addColumn<QStringList>("phases"); // name from-to
    QTest::newRow("plain HTTP") << PhaseTimings{.nameLookupMs = 1, .connectMs = 3, .firstByteMs = 10, .totalMs = 12}
                                << QStringList{"DNS 0-1", "Connect 1-3", "First byte 3-10", "Download 10-12",
                                               "Total 0-12"};
    // With a TLS moment the first byte is counted from the end of the handshake, so it starts at 8
    // and not at 3. Without one, as in the row above, the TLS phase is left out.
    QTest::newRow("TLS")
        << PhaseTimings{.nameLookupMs = 1, .connectMs = 3, .tlsMs = 8, .firstByteMs = 10, .totalMs = 12}
        << QStringList{"DNS 0-1", "Connect 1-3", "TLS 3-8", "First byte 8-10", "Download 10-12", "Total 0-12"};
    // No lookup or connect was timed, so both phases stay in the list with no length, while TLS is
    // left out.
    QTest::newRow("reused connection") << PhaseTimings{.firstByteMs = 2, .totalMs = 2}
                                       << QStringList{"DNS 0-0", "Connect 0-0", "First byte 0-2", "Download 2-2",
                                                      "Total 0-2"};
    // No first byte came, so First byte and Download are missing. The connect moment was not set
    // either, and its phase is held at the end of the lookup: it reads 0.5-0.5 and does not run
    // backwards to 0.
    QTest::newRow("refused before any byte")
        << PhaseTimings{.nameLookupMs = 0.5, .totalMs = 1} << QStringList{"DNS 0-0.5", "Connect 0.5-0.5", "Total 0-1"};
    QTest::newRow("nothing timed") << PhaseTimings{} << QStringList{};
}

void TestResponseView::waterfallPhases()
{
    QFETCH(PhaseTimings, timings);
    QFETCH(QStringList, phases);
    QStringList shown;
    // The namespace is spelled out because inside this class the plain name means the test slot,
    // which takes no timings.
    for (const WaterfallPhase& phase : velmora::waterfallPhases(timings))
        shown << phase.name + u' ' + QString::number(phase.startMs) + u'-' + QString::number(phase.endMs);
    QCOMPARE(shown, phases);
    QCOMPARE(formatMilliseconds(12.345), QStringLiteral("12.3 ms"));
}

// Goes through the panel's states on one viewer: nothing, a body, nothing again, a dropped body, a
// body. Each render has to take away the notice of the state before it.
void TestResponseView::emptyPanel()
{
    ResponseViewer viewer;
    QCOMPARE(texts(viewer, "responseEmpty"),
             QStringList{"No response yet. Send the active request to inspect the result."});
    viewer.render(result("{}"));
    QVERIFY(texts(viewer, "responseEmpty").isEmpty());
    viewer.render(std::nullopt);
    QCOMPARE(texts(viewer, "responseEmpty").size(), 1);
    // A body let go to bound the memory of responses says so, and its figures stay.
    RequestExecutionResult dropped = result(std::string(1000, 'x'));
    // The size was measured by result() before the body is let go here, so the figures can still
    // say 1000 B with no text in memory.
    dropped.body = SharedText();
    dropped.bodyDropped = true;
    viewer.show();
    viewer.render(dropped);
    QCOMPARE(texts(viewer, "responseDropped"), QStringList{"Response no longer in memory: send again"});
    QCOMPARE(texts(viewer, "metricValue"), (QStringList{"200 OK", "38 ms", "1000 B"}));
    viewer.render(result("{}"));
    QVERIFY(texts(viewer, "responseDropped").isEmpty());
}

void TestResponseView::figuresAndErrorPanel_data()
{
    QTest::addColumn<RequestExecutionResult>("shown");
    QTest::addColumn<QStringList>("figures");
    QTest::addColumn<QString>("colour");     // the status card's class
    QTest::addColumn<QString>("errorTitle"); // empty: no error panel
    QTest::newRow("success") << result(R"({"a":1})") << QStringList{"200 OK", "38 ms", "12 B"} << "2xx" << QString();
    QTest::newRow("404 is not a failure")
        << result("Not Found", 404) << QStringList{"404 Not Found", "38 ms", "9 B"} << "4xx" << QString();
    // A code with no known phrase is shown as the bare number, with no trailing space. Its class
    // still follows from the first digit: 599 gives "5xx".
    QTest::newRow("a code without a standard phrase")
        << result("", 599) << QStringList{"599", "38 ms", "0 B"} << "5xx" << QString();
    QTest::newRow("a redirect shown as such")
        << result("", 304) << QStringList{"304 Not Modified", "38 ms", "0 B"} << "3xx" << QString();
    QTest::newRow("refused before a response")
        << result("", std::nullopt, "Socket error: Connection refused") << QStringList{"Error", "38 ms", "0 B"}
        << "error" << QStringLiteral("Could not connect to the server.");
    // The status that came before the failure is told, but never in a success's green above it.
    QTest::newRow("timed out after the status")
        << result("partial", 200, "Receiving the response timed out (socket idle)")
        << QStringList{"200 OK", "38 ms", "7 B"} << "error" << QStringLiteral("The request timed out.");
    // Below ten seconds the time is given in whole milliseconds, above it in seconds with one
    // decimal: 25,018 ms reads "25.0 s".
    RequestExecutionResult slow = result("{}");
    slow.durationMs = 25'018;
    QTest::newRow("seconds from 10 s on") << slow << QStringList{"200 OK", "25.0 s", "2 B"} << "2xx" << QString();
    // The user's Cancel is no failure: neutral, without an error panel.
    RequestExecutionResult cancelled = result("", std::nullopt, "Request cancelled");
    // The flag decides, not the words of the error: the same text without the flag is rendered as
    // a failure in errorDetailsOpenOnClick().
    cancelled.cancelled = true;
    QTest::newRow("cancelled") << cancelled << QStringList{"Cancelled", "38 ms", "0 B"} << "cancelled" << QString();
    QTest::newRow("certificate") << result("", std::nullopt, "SSL certificate problem: self-signed certificate")
                                 << QStringList{"Error", "38 ms", "0 B"} << "error"
                                 << QStringLiteral("SSL certificate validation failed.");
}

void TestResponseView::figuresAndErrorPanel()
{
    QFETCH(RequestExecutionResult, shown);
    QFETCH(QStringList, figures);
    QFETCH(QString, colour);
    QFETCH(QString, errorTitle);
    ResponseViewer viewer;
    viewer.render(shown);
    QCOMPARE(texts(viewer, "metricLabel"), (QStringList{"Status", "Time", "Size"}));
    QCOMPARE(texts(viewer, "metricValue"), figures);
    // The labels are found in the order Status, Time, Size, so the first value belongs to the
    // status card, which carries the class its colour is chosen by.
    QCOMPARE(viewer.findChildren<QLabel*>(QStringLiteral("metricValue")).front()->property("statusClass").toString(),
             colour);
    // A panel that is not there reads as an empty title, which is how the table writes "no error
    // panel".
    const auto* title = viewer.findChild<QToolButton*>(QStringLiteral("errorTitle"));
    QCOMPARE(title ? title->text() : QString(), errorTitle);
    QCOMPARE(viewer.findChild<QToolButton*>(QStringLiteral("copyResponseBody"))->toolTip(),
             QStringLiteral("Copy response body"));
}

void TestResponseView::errorDetailsOpenOnClick()
{
    ResponseViewer viewer;
    viewer.render(result("", std::nullopt, "Socket error: Connection refused (port 1)"));
    auto* title = viewer.findChild<QToolButton*>(QStringLiteral("errorTitle"));
    QVERIFY(texts(viewer, "errorDetails").isEmpty()); // collapsed at first
    title->click();
    QCOMPARE(texts(viewer, "errorDetails"), QStringList{"Socket error: Connection refused (port 1)"});
    title->click();
    QVERIFY(texts(viewer, "errorDetails").isEmpty());
    // A new failure starts collapsed again; a success has no panel.
    title->click();
    viewer.render(result("", std::nullopt, "Request cancelled"));
    QVERIFY(texts(viewer, "errorDetails").isEmpty());
    viewer.render(result("{}"));
    // findChild() also finds hidden widgets, so null means the panel is gone from the viewer and
    // not merely out of sight.
    QVERIFY(!viewer.findChild<QToolButton*>(QStringLiteral("errorTitle")));
}

// Tabs are numbered Body 0, Headers 1, Timeline 2 and Tests 3; body modes are Formatted 0 and Raw
// 1. The two choices are separate: leaving the Body tab hides the mode buttons but does not change
// the mode, and a new response changes neither.
void TestResponseView::tabsAndModesStayChosen()
{
    ResponseViewer viewer;
    viewer.render(result(R"({"a":[1,2]})"));
    QCOMPARE(shownBody(viewer), QStringLiteral("tree"));
    QVERIFY(segment(viewer, "Formatted")->isChecked());
    segment(viewer, "Raw")->click();
    QCOMPARE(shownBody(viewer), QStringLiteral("code"));
    segment(viewer, "Headers")->click();
    QCOMPARE(viewer.selectedTab(), 1);
    QVERIFY(!segment(viewer, "Raw")->isVisibleTo(&viewer));
    QCOMPARE(shownBody(viewer), QStringLiteral("other"));
    segment(viewer, "Body")->click();
    QVERIFY(segment(viewer, "Raw")->isVisibleTo(&viewer) && segment(viewer, "Raw")->isChecked());
    QCOMPARE(shownBody(viewer), QStringLiteral("code"));
    // Later responses keep the choices.
    segment(viewer, "Timeline")->click();
    // Rendered while the Timeline is open, so the body arrives out of sight and has to be in the
    // code view by the time its tab is opened.
    viewer.render(result(R"({"b":true})"));
    QCOMPARE(viewer.selectedTab(), 2);
    QVERIFY(segment(viewer, "Timeline")->isChecked());
    segment(viewer, "Body")->click();
    QCOMPARE(viewer.bodyViewMode(), 1);
    QCOMPARE(std::string(viewer.codeView()->rows().text().view()), std::string(R"({"b":true})")); // Raw: as it came
}

// Objects and arrays are shown as a tree. Anything else, a lone JSON value or plain text, goes to
// the code view, in Formatted as well as in Raw.
void TestResponseView::bodyViews_data()
{
    QTest::addColumn<std::string>("body");
    QTest::addColumn<QString>("formatted");      // what Formatted shows
    QTest::addColumn<QString>("formattedText");  // the code view's text in Formatted, when it shows one
    QTest::addColumn<QColor>("formattedColour"); // of its first run
    QTest::addColumn<QColor>("rawColour");       // of the first run in Raw
    QTest::newRow("object") << std::string(R"({"a":1})") << "tree"
                            << "" << QColor() << QColor(0xCBD5E1);
    QTest::newRow("array") << std::string(R"(["a"])") << "tree"
                           << "" << QColor() << QColor(0xCBD5E1);
    QTest::newRow("a lone number") << std::string("42") << "code"
                                   << "42" << QColor(0x7DD3FC) << QColor(0x7DD3FC);
    // Formatted shows the string as the tree would, with \" turned into a bare quote, while Raw
    // keeps the backslashes that came.
    QTest::newRow("a lone string, unescaped in its tree form")
        << std::string(R"("say \"hi\"")") << "code"
        << R"("say "hi"")" << QColor(0x86EFAC) << QColor(0x86EFAC);
    QTest::newRow("false") << std::string("false") << "code"
                           << "false" << QColor(0xF9A8D4) << QColor(0xF9A8D4);
    // A body of null is treated as text, so it is white in both modes and does not get the colour
    // of a null inside a tree.
    QTest::newRow("null is not JSON here") << std::string("null") << "code"
                                           << "null" << QColor(Qt::white) << QColor(Qt::white);
    // The text begins like a number, but colouring is decided for the whole body: since it does
    // not parse as JSON, its first character stays white.
    QTest::newRow("plain text") << std::string("42 apples") << "code"
                                << "42 apples" << QColor(Qt::white) << QColor(Qt::white);
}

void TestResponseView::bodyViews()
{
    QFETCH(std::string, body);
    QFETCH(QString, formatted);
    QFETCH(QString, formattedText);
    QFETCH(QColor, formattedColour);
    QFETCH(QColor, rawColour);
    ResponseViewer viewer;
    viewer.resize(420, 400);
    viewer.render(result(body));
    QCOMPARE(shownBody(viewer), formatted);
    // The colour of the first character, as the code view lays it out to paint it.
    const auto checkPainted = [&](const QColor& expected) { return viewer.codeView()->colourAt(0, 0) == expected; };
    if (formatted == "code") {
        QCOMPARE(QString::fromStdString(std::string(viewer.codeView()->rows().text().view())), formattedText);
        QVERIFY(checkPainted(formattedColour));
    }
    viewer.selectBodyViewMode(1);
    QCOMPARE(shownBody(viewer), QStringLiteral("code"));
    QCOMPARE(viewer.codeView()->rows().text().view(), std::string_view(body)); // as it came
    QVERIFY(checkPainted(rawColour));
}

// Walks the model as a view would, by row and parent. A row is written as its title, then "=" for
// a scalar or a space for a container, then its summary: "a=5", "list [2]".
void TestResponseView::treeShowsMembersItemsAndValues()
{
    ResponseViewer viewer;
    viewer.render(result(R"({"a":5,"list":[1,{"b":null}],"empty":[],"s":"x\"y","odd key":{"k":true}})"));
    JsonTreeView& tree = *viewer.treeView();
    QAbstractItemModel& model = *tree.model();
    const auto row = [&](const QModelIndex& index) -> QString {
        return index.data().toString() + (index.data(JsonTreeModel::ScalarRole).toBool() ? u'=' : u' ') +
               index.data(JsonTreeModel::SummaryRole).toString();
    };
    QStringList top;
    for (int i = 0; i < model.rowCount(); ++i) top << row(model.index(i, 0));
    QCOMPARE(top, (QStringList{"a=5", "list [2]", "empty [0]", "s=\"x\"y\"", "odd key {1}"}));
    // A scalar is one row, with its value in its colour and nothing under it; an empty array holds nothing.
    const QModelIndex a = model.index(0, 0);
    QCOMPARE(model.rowCount(a), 0);
    QCOMPARE(a.data(Qt::ForegroundRole).value<QColor>(), QColor(0x7DD3FC));
    QCOMPARE(a.data(Qt::AccessibleTextRole).toString(), QStringLiteral("a: 5"));
    QCOMPARE(model.rowCount(model.index(2, 0)), 0);
    const QModelIndex list = model.index(1, 0);
    QCOMPARE(row(model.index(0, 0, list)), QStringLiteral("[0]=1"));
    const QModelIndex second = model.index(1, 0, list);
    QCOMPARE(row(second), QStringLiteral("[1] {1}"));
    const QModelIndex b = model.index(0, 0, second);
    QCOMPARE(row(b), QStringLiteral("b=null"));
    QCOMPARE(b.data(Qt::ForegroundRole).value<QColor>(), QColor(0x38BDF8)); // the theme's secondary
    // An index asked for through parent() has to equal the one the child was reached by, or a view
    // loses track of which rows are open. The top rows have an invalid parent.
    QCOMPARE(model.parent(b), second);
    QCOMPARE(model.parent(second), list);
    QVERIFY(!model.parent(list).isValid());
    // Fresh small trees are open all the way down; a click closes a node, another opens it.
    QVERIFY(tree.isExpanded(list) && tree.isExpanded(second));
    // Sends the view's own signal in place of a mouse click, so the test does not depend on where
    // the row is drawn.
    emit tree.clicked(list);
    QVERIFY(!tree.isExpanded(list));
    emit tree.clicked(list);
    QVERIFY(tree.isExpanded(list));
    // The menu's copies: a container as written, a string's text, and each row's path.
    JsonTreeModel& json = *tree.jsonModel();
    // Both sides are parsed before they are compared, so the white space of the copied text does
    // not count.
    QCOMPARE(parseJson(json.copyText(list).toStdString()), parseJson(R"([1,{"b":null}])"));
    QCOMPARE(json.copyText(model.index(3, 0)), QStringLiteral("x\"y"));
    QCOMPARE(json.copyText(b), QStringLiteral("null"));
    QCOMPARE(json.pathText(b), QStringLiteral("$.list[1].b"));
    // A name that cannot follow a dot, here because of its space, is written quoted in brackets;
    // the plain name after it goes on with a dot.
    QCOMPARE(json.pathText(model.index(0, 0, model.index(4, 0))), QStringLiteral("$['odd key'].k"));
}

void TestResponseView::treeRowsAreCompact()
{
    // Every row is one line: the whole open tree of records takes a third of what a box per name and a row more
    // per value took (46 px each).
    ResponseViewer viewer;
    viewer.resize(420, 600);
    viewer.render(result(records(20)));
    JsonTreeView& tree = *viewer.treeView();
    int rows = 0;
    int scalars = 0;
    int height = 0;
    // Goes down the tree and adds up the drawn heights. A row under a closed parent has no
    // rectangle and would add nothing, so each row with children is first checked to be open.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int i = 0; i < tree.model()->rowCount(parent); ++i) {
            const QModelIndex child = tree.model()->index(i, 0, parent);
            QVERIFY(tree.isExpanded(child) || tree.model()->rowCount(child) == 0);
            ++rows;
            scalars += child.data(JsonTreeModel::ScalarRole).toBool() ? 1 : 0;
            height += tree.visualRect(child).height();
            walk(child);
        }
    };
    walk({});
    // A record takes five rows: the record itself, id, name, tags and the one item in tags.
    QCOMPARE(rows, 20 * 5);
    QVERIFY(scalars > 0);
    // Three of the five rows are scalars, so there are 100 rows and 60 scalars. The bound is 160 *
    // 46 = 7360 px, a third of which leaves about 24 px for a row.
    QVERIFY2(height * 3 <= (rows + scalars) * 46, qPrintable(QString::number(height)));
}

void TestResponseView::findMarksMatchesAndSteps_data()
{
    QTest::addColumn<int>("mode"); // 0 Formatted (the tree), 1 Raw
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QStringList>("counts"); // after opening, then after each step: Enter, Enter, Shift+Enter
    // The needle is in capitals and the body is not, so this row also shows that case is ignored.
    // Four names hold it: user 19, user 1, user 10 and user 11.
    QTest::newRow("raw, either case") << 1 << "USER 1" << QStringList{"1 of 4", "2 of 4", "3 of 4", "2 of 4"};
    // The 12 records and the one added have one "name" member each, and no value holds the word,
    // so the 13 matches are all member names.
    QTest::newRow("tree, values and names") << 0 << "name" << QStringList{"1 of 13", "2 of 13", "3 of 13", "2 of 13"};
    // With one match a step in either direction comes back to the same one, so the count stays "1
    // of 1".
    QTest::newRow("wraps around") << 1 << "user 19" << QStringList{"1 of 1", "1 of 1", "1 of 1", "1 of 1"};
    QTest::newRow("nothing") << 1 << "zebra" << QStringList{"No matches", "No matches", "No matches", "No matches"};
}

void TestResponseView::findMarksMatchesAndSteps()
{
    QFETCH(int, mode);
    QFETCH(QString, needle);
    QFETCH(QStringList, counts);
    ResponseViewer viewer;
    viewer.resize(420, 300);
    std::string body = records(12); // "user 1", "user 10" and "user 11" hold "user 1", as the one added does
    // Position 1 is just after the opening bracket, so the added record comes first and its
    // trailing comma keeps the array valid.
    body.insert(1, R"({"name":"user 19"},)");
    viewer.render(result(body));
    viewer.selectBodyViewMode(mode);
    viewer.openFind();
    QVERIFY(viewer.findBar()->isVisibleTo(&viewer));
    QTest::keyClicks(viewer.findBar()->field(), needle);
    // The count may follow the typing with a delay, so it is waited for. The steps after it move
    // between matches already found, and their counts are compared at once.
    QTRY_COMPARE(viewer.findBar()->countText(), counts[0]);
    // In Raw the current match is the selection; in the tree it is the current row, read as its
    // accessible text, "name: value", so a match in either half is seen.
    const auto current = [&] {
        if (mode == 1) return viewer.codeView()->selectedText();
        return viewer.treeView()->currentIndex().data(Qt::AccessibleTextRole).toString();
    };
    if (counts[0] != QStringLiteral("No matches"))
        QVERIFY2(current().contains(needle, Qt::CaseInsensitive), qPrintable(current()));
    QTest::keyClick(viewer.findBar()->field(), Qt::Key_Return);
    QCOMPARE(viewer.findBar()->countText(), counts[1]);
    QTest::keyClick(viewer.findBar()->field(), Qt::Key_Enter);
    QCOMPARE(viewer.findBar()->countText(), counts[2]);
    QTest::keyClick(viewer.findBar()->field(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(viewer.findBar()->countText(), counts[3]);
    if (counts[0] != QStringLiteral("No matches")) QVERIFY(current().contains(needle, Qt::CaseInsensitive));
    // The other view finds the same text anew; Escape closes the row and clears the marks.
    viewer.selectBodyViewMode(1 - mode);
    QVERIFY(!viewer.findBar()->countText().isEmpty());
    QTest::keyClick(viewer.findBar()->field(), Qt::Key_Escape);
    QVERIFY(!viewer.findBar()->isVisibleTo(&viewer));
    QCOMPARE(viewer.codeView()->matchCount(), std::size_t{0});
    viewer.selectBodyViewMode(0);
    QCOMPARE(viewer.treeView()->model()->index(0, 0).data(JsonTreeModel::MarkRole).toInt(), 0);
}

// A search on a body this large runs on a worker, so its result comes back through the event loop.
// The needle holds the highest number in the body, so it occurs exactly once; "user 1999" would
// have matched user 19990 and its neighbours as well.
void TestResponseView::findInALargeBodyRunsAwayFromTheWindow()
{
    const std::string body = records(20'000);
    ResponseViewer viewer;
    viewer.resize(420, 400);
    viewer.render(result(body));
    QTRY_VERIFY_WITH_TIMEOUT(!viewer.isPreparing(), 20'000);
    viewer.selectBodyViewMode(1);
    viewer.openFind();
    viewer.findBar()->field()->setText(QStringLiteral("user 19999"));
    // Sending the bar's signal directly starts the search at a known moment, so the next line sees
    // the state before control returns to the event loop. A search done on the window's own thread
    // would have its count by then.
    emit viewer.findBar()->searched(QStringLiteral("user 19999"));
    QVERIFY(viewer.findBar()->countText().isEmpty()); // not yet: the worker has it
    QTRY_COMPARE_WITH_TIMEOUT(viewer.findBar()->countText(), QStringLiteral("1 of 1"), 20'000);
    QCOMPARE(viewer.codeView()->selectedText(), QStringLiteral("user 19999"));
    // The match is on the last row of the body's one line, scrolled into view.
    const std::size_t row = viewer.codeView()->rows().count() - 1;
    QVERIFY(viewer.codeView()->firstVisibleRow() <= row);
}

void TestResponseView::pathFilterShowsTheMatchingValues_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("status");
    // A path that names one place shows the value bare.
    QTest::newRow("one place") << "$[1].name"
                               << "\"user 1\""
                               << "1 value";
    // A path that can match many places shows its values as an array, and the leading $ may be
    // left out.
    QTest::newRow("every item") << "[*].id"
                                << "[\n  0,\n  1,\n  2\n]"
                                << "3 values";
    // The array shown here is the one value found, not a list of matches, so the status says 1.
    QTest::newRow("a container") << "$[2].tags"
                                 << "[\n  \"a\"\n]"
                                 << "1 value";
    // The record with id 0 fails the first condition, which leaves users 1 and 2.
    QTest::newRow("a filter expression") << "$[?(@.id > 0 && @.tags)].name"
                                         << "[\n  \"user 1\",\n  \"user 2\"\n]"
                                         << "2 values";
    QTest::newRow("none") << "$[9]"
                          << ""
                          << "No values match";
    // The path breaks off after two characters, and places are counted from 1, so the error is at
    // character 3.
    QTest::newRow("bad path: the whole body stays")
        << "$["
        << ""
        << "Not a path: An index, a quoted name or * is expected at character 3";
}

void TestResponseView::pathFilterShowsTheMatchingValues()
{
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QFETCH(QString, status);
    ResponseViewer viewer;
    viewer.resize(420, 400);
    viewer.render(result(records(3)));
    viewer.setPathFilter(path);
    QCOMPARE(viewer.filterStatus(), status);
    if (status.startsWith(QStringLiteral("Not a path"))) {
        QCOMPARE(shownBody(viewer), QStringLiteral("tree"));
    } else {
        QCOMPARE(shownBody(viewer), QStringLiteral("code"));
        QCOMPARE(QString::fromStdString(std::string(viewer.codeView()->rows().text().view())), shown);
    }
    // A new body is filtered by the same path; clearing it shows the whole body.
    viewer.render(result(R"([{"id":7,"name":"x"}])"));
    // The new body has a single id, and it is still shown inside an array: the form follows the
    // kind of path, not the number of matches.
    if (path == QStringLiteral("[*].id"))
        QCOMPARE(QString::fromStdString(std::string(viewer.codeView()->rows().text().view())),
                 QStringLiteral("[\n  7\n]"));
    viewer.setPathFilter(QString());
    QCOMPARE(viewer.filterStatus(), QString());
    QCOMPARE(shownBody(viewer), QStringLiteral("tree"));
}

// The body holds an escaped letter and an escaped slash, which the pretty form need not write the
// same way. Raw, its copy and the saved file must therefore come from the received text, while the
// copy made in Formatted follows what is on screen.
void TestResponseView::rawIsTheTextAsItCame()
{
    const std::string received = "{\"a\":1,\"b\":[true,null],\"s\":\"\\u00e9\\/\"}";
    const RequestExecutionResult shown = result(received);
    QCOMPARE(shown.received.view(), std::string_view(received));
    QVERIFY(shown.body.view() != std::string_view(received)); // shown pretty
    ResponseViewer viewer;
    QTemporaryDir folder;
    const QString chosen = folder.filePath(QStringLiteral("saved.json"));
    // Stands in for the save dialog: it ignores the suggested name and returns the path to write
    // to.
    viewer.setSaveLocationChooser([&](const QString&) { return chosen; });
    viewer.render(shown);
    QTRY_VERIFY(!viewer.isPreparing());
    const auto copied = [&] {
        viewer.findChild<QToolButton*>(QStringLiteral("copyResponseBody"))->click();
        return QApplication::clipboard()->text().toStdString();
    };
    // Formatted: the pretty form is what is seen and copied.
    QCOMPARE(copied(), std::string(shown.body.view()));
    // Raw: the bytes as they came, escapes and all, shown and copied.
    viewer.selectBodyViewMode(1);
    QCOMPARE(viewer.codeView()->rows().text().view(), std::string_view(received));
    QCOMPARE(copied(), received);
    // Save writes what came, whichever view is on screen.
    viewer.selectBodyViewMode(0);
    viewer.findChild<QToolButton*>(QStringLiteral("saveResponseBody"))->click();
    QCOMPARE(test::readText(chosen), received);
    // A body that came pretty already is held once.
    const RequestExecutionResult pretty = result(std::string(shown.body.view()));
    // An empty received text means that the body itself is what came. Code that wants the received
    // bytes has to fall back to the body in that case.
    QVERIFY(pretty.received.empty());
}

void TestResponseView::aBodyKeptAsItCameIsShownFromItsOwnForms()
{
    // As the window's sends keep a large JSON body: as it came, with its index, without a pretty copy.
    const std::string received = records(20'000);
    // The body must be on one line, so that it differs from its pretty form, and large enough to
    // be prepared in the background.
    QVERIFY(received.find('\n') == std::string::npos && received.size() > ResponseViewer::kBackgroundBytes);
    HttpOutcome outcome;
    outcome.statusCode = 200;
    outcome.body = ByteBuffer(received);
    // With prettyUpTo at 0 no pretty copy is made, so the body stays as received, and an index of
    // it is built along with the result.
    auto shown = std::make_optional(RequestExecutionService::buildResult(HttpExchange{}, std::move(outcome),
                                                                         BodyForms{.prettyUpTo = 0, .index = true}));
    QVERIFY(shown->body == received && shown->received.empty() && shown->bodyIndex);
    // A weak pointer watches the index without keeping it alive, so its count tells who else holds
    // it.
    const std::weak_ptr<const JsonIndex> index = shown->bodyIndex;
    ResponseViewer viewer;
    QTemporaryDir folder;
    const QString chosen = folder.filePath(QStringLiteral("saved.json"));
    viewer.setSaveLocationChooser([&](const QString&) { return chosen; });
    viewer.render(shown);
    QTRY_VERIFY_WITH_TIMEOUT(!viewer.isPreparing(), 20'000);
    QCOMPARE(shownBody(viewer), QStringLiteral("tree"));
    QVERIFY(index.use_count() > 1); // the tree reads the result's own index, not one made again
    const auto copied = [&] {
        viewer.findChild<QToolButton*>(QStringLiteral("copyResponseBody"))->click();
        return QApplication::clipboard()->text().toStdString();
    };
    // The tree is the formatted form: a copy of it is the body written out pretty.
    QCOMPARE(copied(), std::string(writePrettyText(received, std::size_t(-1))->text.view()));
    viewer.selectBodyViewMode(1);
    // Not merely equal text but the same storage: Raw must not make a second copy of a large body.
    QVERIFY(viewer.codeView()->rows().text().sharesWith(shown->body));
    QCOMPARE(copied(), received);
    viewer.findChild<QToolButton*>(QStringLiteral("saveResponseBody"))->click();
    QCOMPARE(test::readText(chosen), received);
    // Another body shown: nothing of the first is held by the views.
    viewer.selectBodyViewMode(0);
    viewer.render(result(R"({"next":true})"));
    // The other body is rendered first, so the views have let go by now and this is the last
    // holder. If a view still kept the index, it would not expire.
    shown.reset();
    QVERIFY(index.expired());
}

void TestResponseView::saveWritesTheBodyAsReceived()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    RequestExecutionResult shown = result("binary\0bytes\xff", 200);
    // The literal passed to result() above is read up to its zero byte, so the body is set again
    // with its length of 13, which takes in the zero byte and the byte that is not valid UTF-8.
    shown.body = SharedText(std::string_view("binary\0bytes\xff", 13));
    shown.finalUrl = "http://127.0.0.1/files/report.csv?x=1";
    ResponseViewer viewer;
    QString offered;
    QString chosen = folder.filePath(QStringLiteral("saved.bin"));
    // Captures by reference: changing `chosen` between clicks changes where the next save goes,
    // and `offered` keeps the name the viewer suggested.
    viewer.setSaveLocationChooser([&](const QString& suggested) {
        offered = suggested;
        return chosen;
    });
    QString notice;
    viewer.setNoticeAction([&](const QString& text) { notice = text; });
    viewer.render(shown);
    viewer.findChild<QToolButton*>(QStringLiteral("saveResponseBody"))->click();
    QCOMPARE(QFileInfo(offered).fileName(), QStringLiteral("report.csv"));
    QFile saved(chosen);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("binary\0bytes\xff", 13));
    QCOMPARE(notice, QStringLiteral("Response saved to saved.bin"));
    // A place that cannot be written is said, not passed over.
    chosen = folder.filePath(QStringLiteral("missing/folder/x.json"));
    // The parent folder does not exist, so the file cannot be opened and the notice has to say so.
    viewer.findChild<QToolButton*>(QStringLiteral("saveResponseBody"))->click();
    QVERIFY(notice.startsWith(QStringLiteral("Could not save the response: ")));
    // Cancelling the dialog writes nothing.
    chosen.clear();
    notice.clear();
    viewer.findChild<QToolButton*>(QStringLiteral("saveResponseBody"))->click();
    QVERIFY(notice.isEmpty());
}

void TestResponseView::suggestedFileNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    // The name in the URL wins over the content type, which alone would have given response.txt.
    QTest::newRow("a file in the URL") << "http://h/a/b/data.xml"
                                       << "text/plain"
                                       << "data.xml";
    // "users" has no extension, so it is not taken as a file name, and the type decides. What
    // follows the semicolon in the type does not count.
    QTest::newRow("JSON") << "http://h/users"
                          << "application/json; charset=utf-8"
                          << "response.json";
    QTest::newRow("problem JSON") << "http://h/"
                                  << "application/problem+json"
                                  << "response.json";
    QTest::newRow("text") << "http://h/"
                          << "text/plain"
                          << "response.txt";
    // %2F decodes to a slash, so the last segment becomes a/b.txt; what stands before that slash
    // is cut off, and the suggestion cannot lead into another folder.
    QTest::newRow("never a folder") << "http://h/a%2Fb.txt"
                                    << ""
                                    << "b.txt";
    QTest::newRow("unknown") << "http://h/x"
                             << ""
                             << "response.bin";
}

void TestResponseView::suggestedFileNames()
{
    QFETCH(QString, url);
    QFETCH(QString, type);
    QFETCH(QString, name);
    ResponseHeaders headers;
    if (!type.isEmpty()) headers.add("content-type", type.toStdString());
    QCOMPARE(suggestedResponseFileName(url.toStdString(), headers), name);
}

void TestResponseView::rawWrapsLongLinesToTheWidth()
{
    ResponseViewer viewer;
    viewer.resize(420, 400);
    viewer.show(); // the width is the view's real one
    const std::string line(3000, 'x');
    viewer.render(result(line + "\nshort\n" + line));
    viewer.selectBodyViewMode(1);
    CodeView& code = *viewer.codeView();
    // The button belongs to the viewer and not to the code view it controls.
    QVERIFY(!code.findChild<QPushButton*>() &&
            viewer.findChild<QPushButton*>(QStringLiteral("wrapLines"))->isVisible());
    QCOMPARE(code.linesOf(0), 1);
    viewer.findChild<QPushButton*>(QStringLiteral("wrapLines"))->click();
    QVERIFY(code.isWrapping());
    const int lines = code.linesOf(0);
    // More than 50 lines for 3000 characters means fewer than 60 on a line, as fits a panel 420 px
    // wide.
    QVERIFY2(lines > 3000 / 60, qPrintable(QString::number(lines)));
    QCOMPARE(code.linesOf(1), 1);
    QCOMPARE(code.horizontalScrollBar()->maximum(), 0);
    // Wider, fewer lines; the last row can still be reached and selected whole.
    viewer.resize(800, 400);
    // The new width reaches the view through events, so the smaller number of lines is waited for.
    QTRY_VERIFY(code.linesOf(0) < lines);
    code.scrollToRow(2);
    QCOMPARE(code.firstVisibleRow(), std::size_t{2});
    code.selectAll();
    // Two lines of 3000, one of 5 and two line breaks make 6007. The breaks that wrapping adds on
    // screen are not part of the copied text.
    QCOMPARE(code.selectedText().size(), 6007);
    // Formatted does not wrap, and Raw wraps again when it comes back.
    viewer.selectBodyViewMode(0);
    QVERIFY(!code.isWrapping());
    viewer.selectBodyViewMode(1);
    QVERIFY(code.isWrapping());
}

void TestResponseView::wideContainersShowInSlices_data()
{
    QTest::addColumn<std::string>("body");
    QTest::addColumn<QStringList>("topRows"); // the first and the last row at the top
    const auto array = [](int count) {
        std::string text = "[";
        for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(i);
        return text + "]";
    };
    const auto object = [](int count) {
        std::string text = "{";
        for (int i = 0; i < count; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
        return text + "}";
    };
    // Up to a thousand children are listed directly. One more puts them into slices of a thousand,
    // titled with their first and last place, even when the last slice holds a single item.
    QTest::newRow("a thousand items, listed") << array(1000) << QStringList{"[0]", "[999]"};
    QTest::newRow("one more, in slices") << array(1001) << QStringList{"[0 \u2026 999]", "[1000 \u2026 1000]"};
    QTest::newRow("members in slices") << object(2500) << QStringList{"[0 \u2026 999]", "[2000 \u2026 2499]"};
    QTest::newRow("nested wide array") << "{\"a\":" + array(1500) + "}" << QStringList{"a", "a"};
    // Slices of a thousand would make two thousand rows here, so each slice holds 2000 items and
    // the top level stays at a thousand rows.
    QTest::newRow("two million items, a thousand slices")
        << array(2'000'000) << QStringList{"[0 \u2026 1999]", "[1998000 \u2026 1999999]"};
}

void TestResponseView::wideContainersShowInSlices()
{
    QFETCH(std::string, body);
    QFETCH(QStringList, topRows);
    const auto index = JsonIndex::build(SharedText(body));
    QVERIFY(index);
    JsonTreeModel model(std::make_shared<const JsonIndex>(std::move(*index)), QColor(0x38BDF8));
    const int rows = model.rowCount();
    QCOMPARE((QStringList{model.index(0, 0).data().toString(), model.index(rows - 1, 0).data().toString()}), topRows);
    // Visiting each row would take too long for the two million items; the other bodies in the
    // table are well below this size.
    if (body.size() < 100'000) {
        // Qt's own checks of a model's consistency, over every row.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Every value reached through the slices, with its place as its title and its parents consistent.
        std::function<int(const QModelIndex&)> count = [&](const QModelIndex& parent) {
            int values = 0;
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex child = model.index(row, 0, parent);
                // Large enough to pull the total below zero whatever else is counted, since these
                // bodies have at most a few thousand values. One wrong parent therefore fails the
                // check after the walk.
                if (model.parent(child) != parent) return -1000000;
                // A title with an ellipsis belongs to a slice, which is not a value itself; the
                // values under it are still counted.
                values += (child.data().toString().contains(QChar(0x2026)) ? 0 : 1) + count(child);
            }
            return values;
        };
        QVERIFY(count({}) > 0);
    }
    // The copy of a slice reads back as the slice's values.
    const QModelIndex slice = model.index(rows - 1, 0);
    // Bodies without slices at the top have nothing to check here. For the 2500 members the last
    // slice is [2000 … 2499], so its copy has to read back as 500 members.
    if (slice.data().toString().contains(QChar(0x2026))) {
        const Json copied = parseJson(model.copyText(slice).toStdString());
        QCOMPARE(static_cast<int>(copied.size()), model.rowCount(slice));
    }
}

// Follows a large body from render to view. Right after render() neither the tree nor the code
// view is up; once the worker is done the tree appears with its slices closed, and containers are
// listed one at a time as they are opened.
void TestResponseView::largeBodyIsReadAwayFromTheWindowAndListedLazily()
{
    const std::string body = records(20'000);
    QVERIFY(body.size() > ResponseViewer::kBackgroundBytes);
    ResponseViewer viewer;
    viewer.resize(420, 700);
    const RequestExecutionResult shown = result(body);
    viewer.render(shown);
    QVERIFY(viewer.isPreparing());
    QCOMPARE(shownBody(viewer), QStringLiteral("other"));
    QTRY_VERIFY_WITH_TIMEOUT(!viewer.isPreparing(), 20'000);
    QCOMPARE(shownBody(viewer), QStringLiteral("tree"));
    JsonTreeView& tree = *viewer.treeView();
    // Too many items for one level: slices of a thousand, closed, and nothing listed until one is opened.
    QCOMPARE(tree.model()->rowCount(), 20);
    const QModelIndex lastSlice = tree.model()->index(19, 0);
    QCOMPARE(lastSlice.data().toString(), QStringLiteral("[19000 \u2026 19999]"));
    QVERIFY(!tree.isExpanded(lastSlice));
    QCOMPARE(tree.jsonModel()->listedContainers(), std::size_t{0});
    tree.scrollToBottom();
    emit tree.clicked(lastSlice);
    QCOMPARE(tree.model()->rowCount(lastSlice), 1000);
    const QModelIndex last = tree.model()->index(999, 0, lastSlice);
    QCOMPARE(last.data().toString(), QStringLiteral("[19999]"));
    QCOMPARE(tree.model()->parent(last), lastSlice);
    emit tree.clicked(last);
    QVERIFY(tree.isExpanded(last));
    QCOMPARE(tree.model()->index(0, 0, last).data().toString(), QStringLiteral("id"));
    // The slice and the record opened inside it have been listed; the other slices have not been
    // touched.
    QCOMPARE(tree.jsonModel()->listedContainers(), std::size_t{2});
    // Raw shows the text as it came, shared, not a copy.
    viewer.selectBodyViewMode(1);
    QVERIFY(viewer.codeView()->rows().text().sharesWith(shown.received));
    QCOMPARE(viewer.codeView()->rows().text().view(), std::string_view(body));
}

void TestResponseView::sameResultKeepsWhatTheUserDid()
{
    // The pretty text of one result is used as the body of another, so Raw has a line for each
    // member, 212 in all, and row 40 can be scrolled to the top.
    const RequestExecutionResult shown = result(std::string(result(records(30)).body.view())); // lines to scroll in Raw
    ResponseViewer viewer;
    viewer.resize(420, 300);
    viewer.render(shown);
    const QModelIndex first = viewer.treeView()->model()->index(0, 0);
    // A fresh small tree is open, so this click closes the node. That is the change by hand which
    // the next render must not undo.
    emit viewer.treeView()->clicked(first);
    QVERIFY(!viewer.treeView()->isExpanded(first));
    RequestExecutionResult copy = shown; // as a new state carries it
    // A new object with the same content counts as the same response. Were it taken for a new one,
    // the tree would open again and Raw would lose its scroll position and selection.
    viewer.render(copy);
    QVERIFY(!viewer.treeView()->isExpanded(first));
    viewer.selectBodyViewMode(1);
    viewer.codeView()->scrollToRow(40);
    viewer.codeView()->selectAll();
    viewer.render(copy);
    QCOMPARE(viewer.codeView()->firstVisibleRow(), std::size_t{40});
    QCOMPARE(viewer.codeView()->selectedText().toStdString(), std::string(shown.body.view()));
    // Going back to an earlier body takes its reading from the few kept.
    viewer.render(result("[]"));
    viewer.render(copy);
    QVERIFY(!viewer.isPreparing());
}

void TestResponseView::everyNewBodyReachesTheViews()
{
    // More bodies than the viewer keeps readings of, reached while another tab is open, in both modes.
    ResponseViewer viewer;
    viewer.selectBodyViewMode(1);
    for (int i = 0; i < 8; ++i) {
        // The kind of body changes with i % 3 and the mode with i % 2, so the first six rounds go
        // through all six pairs of plain text, number and object with Formatted and Raw.
        const RequestExecutionResult shown = result(i % 3 == 0   ? std::string("plain ") + std::to_string(i)
                                                    : i % 3 == 1 ? std::to_string(i)
                                                                 : R"({"n":)" + std::to_string(i) + "}");
        // Another tab is open while the body arrives, so the views have to catch up when Body is
        // selected again and cannot rely on being visible at the time of the render.
        viewer.selectTab(1);
        viewer.render(shown);
        viewer.selectTab(0);
        viewer.selectBodyViewMode(i % 2);
        QVERIFY2(shownBody(viewer) == "tree" ||
                     viewer.codeView()->rows().text().view().find(std::to_string(i)) != std::string_view::npos,
                 qPrintable(QString::number(i)));
        if (viewer.bodyViewMode() == 1)
            QVERIFY(viewer.codeView()->rows().text().sharesWith(shown.received.empty() ? shown.body : shown.received));
    }
    // No body left, no text held.
    viewer.render(std::nullopt);
    QVERIFY(viewer.codeView()->rows().text().empty());
}

void TestResponseView::tensOfThousandsOfHeadersAreOneList()
{
    RequestExecutionResult shown = result("{}");
    for (int i = 0; i < 33'000; ++i) shown.headers.add("x-header-" + std::to_string(i), "value " + std::to_string(i));
    ResponseViewer viewer;
    viewer.resize(420, 700);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // Counted before the render, so the comparison below also takes in the labels and cards a
    // response adds. A hundred leaves room for those, but not for a widget per header.
    const int widgetsBefore = static_cast<int>(viewer.findChildren<QWidget*>().size());
    viewer.render(shown);
    viewer.selectTab(1);
    QCoreApplication::processEvents();
    // One model row per header, and no widget per header: the view draws the rows on screen only.
    QCOMPARE(viewer.headersView()->headers()->rowCount(), 33'000);
    QVERIFY(viewer.headersView()->isVisible());
    QVERIFY(static_cast<int>(viewer.findChildren<QWidget*>().size()) < widgetsBefore + 100);
    viewer.headersView()->scrollToBottom();
    // A point near the bottom of the viewport falls on the last header, which shows that scrolling
    // reaches the end of the list.
    QCOMPARE(viewer.headersView()->indexAt(QPoint(10, viewer.headersView()->viewport()->height() - 20)).row(), 32'999);
}

void TestResponseView::headersTimelineAndCopy()
{
    RequestExecutionResult shown = result(R"({"a":1})");
    shown.headers.add("content-type", "application/json");
    shown.headers.add("set-cookie", "a=1");
    // Headers of the same name share one row with their values joined by a comma, so the three
    // added here give two rows.
    shown.headers.add("set-cookie", "b=2");
    shown.timings = PhaseTimings{.nameLookupMs = 1, .connectMs = 2, .firstByteMs = 5, .totalMs = 6};
    ResponseViewer viewer;
    viewer.render(shown);
    viewer.selectTab(1);
    const HeaderListModel& headers = *viewer.headersView()->headers();
    QCOMPARE(headers.rowCount(), 2);
    QCOMPARE(headers.index(0).data(HeaderListModel::NameRole).toString(), QStringLiteral("content-type"));
    QCOMPARE(headers.index(1).data(HeaderListModel::NameRole).toString(), QStringLiteral("set-cookie"));
    QCOMPARE(headers.index(1).data(HeaderListModel::ValueRole).toString(), QStringLiteral("a=1, b=2"));
    // Ctrl+C copies the selected headers as lines.
    viewer.headersView()->selectAll();
    QTest::keyClick(viewer.headersView(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("content-type: application/json\nset-cookie: a=1, b=2"));
    viewer.selectTab(2);
    QCOMPARE(viewer.timelineView()->lines(),
             (QStringList{"Preparing GET request", "Received HTTP 200", "Finished in 38 ms"}));
    QVERIFY(viewer.timelineView()->isVisibleTo(&viewer));
    const auto* waterfall = viewer.findChild<QWidget*>(QStringLiteral("timingWaterfall"));
    QVERIFY(waterfall && waterfall->isVisibleTo(&viewer));
    // The accessible text gives how long a phase lasted and not when it began: the first byte,
    // from 2 to 5 ms, reads 3.0 ms.
    QCOMPARE(waterfall->accessibleName(),
             QStringLiteral("DNS 1.0 ms, Connect 1.0 ms, First byte 3.0 ms, Download 1.0 ms, Total 6.0 ms"));
    QStringList notices;
    viewer.setNoticeAction([&](const QString& notice) { notices << notice; });
    // The Timeline tab is still open here. The button copies the body in its Formatted form
    // whichever tab is on screen.
    viewer.findChild<QToolButton*>(QStringLiteral("copyResponseBody"))->click();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("{\n  \"a\": 1\n}"));
    QCOMPARE(notices, QStringList{QStringLiteral("Response body copied")}); // the copy is told, briefly
}

void TestResponseView::theTestsTabShowsEachVerdict()
{
    RequestExecutionResult shown = result(R"({"token": "t-1", "n": 3})");
    ResponseViewer viewer;
    viewer.render(shown);
    viewer.selectTab(3);
    // The same label is read again after the second render, so the viewer has to update it and not
    // replace it.
    const auto* summary = viewer.findChild<QLabel*>(QStringLiteral("testsSummary"));
    QCOMPARE(summary->text(), QStringLiteral("No tests: add assertions to the request to check its responses."));
    QVERIFY(viewer.testsView()->lines().isEmpty());
    // The verdicts the send's checks gave: each assertion with what its target read or why it failed, then the
    // captures.
    VelmoraRequest request;
    // The body has n = 3, so the first assertion passes and the second fails. A failed one takes
    // two lines, the second of them with the reason.
    request.assertions = {{.target = "res.status", .op = "eq", .value = "200"},
                          {.target = "res.body.n", .op = "gt", .value = "5"}};
    request.captures = {{.name = "token", .source = "res.body.token", .toEnvironment = true},
                        {.name = "user", .source = "res.body.user"}};
    shown.checks =
        std::make_shared<const checks::CheckOutcomes>(checks::checkResponse(request, shown, JsonValue::emptyObject()));
    viewer.render(shown);
    // Only assertions are counted. The capture that found nothing has a line with a cross of its
    // own but does not change "1 of 2".
    QCOMPARE(summary->text(), QStringLiteral("1 of 2 failed"));
    QCOMPARE(viewer.testsView()->lines(),
             (QStringList{"✓  res.status eq 200   (200)", "✗  res.body.n gt 5", "     expected 3 to be greater than 5",
                          "←  token = \"t-1\"   (the environment's current value)",
                          "✗  user: res.body.user found nothing"}));
    QVERIFY(viewer.testsView()->isVisibleTo(&viewer));
}

// Two of three characters take two bytes, so a cut made at a fixed byte count can land inside one.
// A row then has to end a byte earlier, which the UTF-8 check on each row would otherwise catch.
void TestResponseView::longLinesAreSplitAfterWholeCharacters()
{
    std::string line;
    for (int i = 0; i < 5000; ++i) line += i % 3 ? "\xC3\xA9" : "a"; // mostly two-byte characters
    const std::string text = line + "\nshort\n" + std::string(TextRows::kMaxRowBytes, 'x');
    const TextRows rows = TextRows::of(SharedText(text), false);
    std::string joined;
    for (std::size_t i = 0; i < rows.count(); ++i) {
        const std::string_view row = rows.row(i);
        QVERIFY(row.size() <= TextRows::kMaxRowBytes);
        QVERIFY2(utf8::isValid(row), ("row " + std::to_string(i)).c_str());
        // start() is the row's byte offset in the text, and a row is a view into that text, not a
        // copy.
        QCOMPARE(rows.start(i), static_cast<std::size_t>(row.data() - rows.text().view().data()));
        joined += row;
        // A row cut from a longer line is followed directly by the next, while a real line end
        // leaves a gap of one byte. The line break is put back only where there is such a gap.
        if (i + 1 < rows.count() && rows.start(i + 1) > rows.start(i) + row.size()) joined += '\n';
    }
    QCOMPARE(joined, text);
    QCOMPARE(rows.count(), std::size_t{5}); // 8,334 bytes in three rows, then two lines of their own
    // The last line is exactly as long as a row may be, so it stays whole and sets the longest
    // length.
    QCOMPARE(rows.longest(), TextRows::kMaxRowBytes);
    // Short lines are the text's own lines: nothing more is kept.
    const TextRows plain = TextRows::of(SharedText("a\nb"), false);
    QCOMPARE(plain.count(), std::size_t{2});
    QCOMPARE(std::string(plain.row(1)), std::string("b"));
}

void TestResponseView::splitRowsAreColouredAsTheWholeLine_data()
{
    QTest::addColumn<std::string>("text");
    const std::size_t row = TextRows::kMaxRowBytes;
    // A long value cut twice, once right after a backslash.
    std::string inner(row - 7, 'x');
    inner += "\\\\\\\"";
    inner += std::string(row, 'y');
    QTest::newRow("value cut after a backslash") << R"({"k":")" + inner + R"(","n":1})";
    QTest::newRow("member name longer than a row") << "{\"" + std::string(row + 2000, 'k') + "\":1,\"b\":[true]}";
    // 6 bytes and row - 6 letters fill the first row exactly, so the next one starts with a colon.
    // It is part of the value and must not turn the piece before it into a key.
    QTest::newRow("colon right at the cut")
        << R"({"k":")" + std::string(row - 6, 'x') + ":" + std::string(50, 'y') + R"("})";
    // The first row holds nothing but the start of the name, and the colon that makes it a key
    // comes in the next row, after spaces.
    QTest::newRow("name cut, colon after spaces") << "[{\"" + std::string(row + 10, 'n') + "\"   :  null}]";
}

void TestResponseView::splitRowsAreColouredAsTheWholeLine()
{
    QFETCH(std::string, text);
    QVERIFY(JsonIndex::build(SharedText(text)));
    CodeView view;
    view.setRows(TextRows::of(SharedText(text), true), CodeView::Colouring::Json);
    // Makes sure the text was really split; with one row the comparison below would prove nothing.
    QVERIFY(view.rows().count() > 1);
    // Every row's runs, laid end to end, must be the runs of the whole line.
    const std::vector<JsonRun> whole = buildJsonSyntaxSpans(QString::fromStdString(text));
    std::vector<JsonRun> pieces;
    std::size_t offset = 0;
    for (std::size_t row = 0; row < view.rows().count(); ++row) {
        for (JsonRun run : view.rowRuns(row)) {
            // Runs are counted from the start of their row, so the length of the rows before is
            // added. That length is in bytes and the runs are in characters, which agree because
            // these texts are plain ASCII.
            run.begin += offset;
            // Two pieces are joined only if they are strings or keys of the same kind, touch each
            // other, and the second begins its row. Two runs next to each other inside a row stay
            // apart, so a wrong split there still shows in the comparison.
            const bool cutString = !pieces.empty() && pieces.back().kind == run.kind &&
                                   (run.kind == JsonRunKind::String || run.kind == JsonRunKind::Key) &&
                                   pieces.back().begin + pieces.back().length == run.begin && run.begin == offset;
            if (cutString)
                pieces.back().length += run.length; // a string cut by a row's end
            else
                pieces.push_back(run);
        }
        offset += view.rows().row(row).size();
    }
    QCOMPARE(pieces, whole);
}

// The first row ends right after the name, so its kind can be told only by looking past the row's
// end to the colon on the next one.
void TestResponseView::memberNameOnALaterLine()
{
    // A member name whose ":" stands on a later line is still a name.
    CodeView view;
    view.setRows(TextRows::of(SharedText("{\"name\"\n  :\n1}"), true), CodeView::Colouring::Json);
    QCOMPARE(view.rowRuns(0).back().kind, JsonRunKind::Key);
}

void TestResponseView::selectionCopiesTheTextAsWritten()
{
    const std::string text = "first line\nsecond \xE2\x98\x83 line\nthird";
    CodeView view;
    view.resize(400, 200);
    view.setRows(TextRows::of(SharedText(text), false), CodeView::Colouring::Plain);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.selectAll();
    QCOMPARE(view.selectedText().toStdString(), text);
    // Drag from the sixth character of the first row to the ninth of the second.
    const int column = view.fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int rowHeight = view.fontMetrics().height() + 4;
    // Repeats the view's layout: 10 px on the left, 5 px on top, and rows as high as the font plus
    // 4 px. Six columns in, past "first ", the selection starts at "line"; the extra pixel puts
    // the point just inside the column.
    const QPoint from(10 + 6 * column + 1, 5 + rowHeight / 2);
    // Nine columns take in "second", a space, the snowman and the space after it. The snowman is
    // three bytes but one column, so columns counted in bytes would stop too early.
    const QPoint to(10 + 9 * column + 1, 5 + rowHeight + rowHeight / 2);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view.viewport(), to);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, to);
    QCOMPARE(view.selectedText(), QStringLiteral("line\nsecond \u2603 "));
    QTest::keySequence(&view, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("line\nsecond \u2603 "));

    // A byte order mark is a character of its row: columns and bytes stay in step.
    const std::string marked = "\xEF\xBB\xBFhello\nworld";
    view.setRows(TextRows::of(SharedText(marked), false), CodeView::Colouring::Plain);
    view.selectAll();
    QCOMPARE(view.selectedText().toUtf8().toStdString(), marked);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(10 + 1, 5 + rowHeight / 2));
    // The row has six characters, the mark and "hello", so column 9 lies beyond its end. The
    // selection has to stop at the row's end and still include the last letter.
    QTest::mouseMove(view.viewport(), QPoint(10 + 9 * column + 1, 5 + rowHeight / 2));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(10 + 9 * column + 1, 5 + rowHeight / 2));
    QVERIFY2(view.selectedText().endsWith(QStringLiteral("hello")), qPrintable(view.selectedText()));
}

QTEST_MAIN(TestResponseView)
#include "test_response_view.moc"
