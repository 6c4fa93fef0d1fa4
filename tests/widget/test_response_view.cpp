// The response viewer's pure pieces: JSON syntax runs, tree summaries and scalars, and the friendly failure titles.
#include "core/utilities/velmora_utils.h"
#include "features/project/presentation/response_text.h"
#include "tests/support/test_printers.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace velmora;

namespace {

// The runs as "kind:text" joined with "|", skipping single white-space runs to keep the tables readable.
QString describe(const QString& text)
{
    QStringList parts;
    for (const JsonRun& run : buildJsonSyntaxSpans(text)) {
        // Runs are given as offsets into the QString, so they count UTF-16 units: an emoji takes
        // two of them.
        const QString piece = text.mid(static_cast<qsizetype>(run.begin), static_cast<qsizetype>(run.length));
        // Only runs of kind Other are dropped. White space inside a string belongs to the string's
        // run and stays visible in the table.
        if (run.kind == JsonRunKind::Other && piece.trimmed().isEmpty()) continue;
        // Indexed by the numeric value of the kind, so the names must stand in the order of the
        // JsonRunKind enumerators.
        const char* kinds[] = {"key", "string", "number", "literal", "punct", "other"};
        parts << QString::fromLatin1(kinds[static_cast<int>(run.kind)]) + ":" + piece;
    }
    return parts.join('|');
}

} // namespace

// The tables call free functions with plain values, so no widget is created. Syntax runs are
// checked twice: as readable text through describe, and by their offsets in
// runsCoverTheTextExactly, which also sees the white space that describe leaves out.
class TestResponseView : public QObject
{
    Q_OBJECT
private slots:
    void syntaxRuns_data();
    void syntaxRuns();
    void runsCoverTheTextExactly();
    void summariesAndScalars_data();
    void summariesAndScalars();
    void friendlyErrors_data();
    void friendlyErrors();
};

void TestResponseView::syntaxRuns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("runs");
    // What makes a string a key is the colon after it: "a" is a key, "b" a plain string.
    QTest::newRow("key and value") << QStringLiteral(R"({"a": "b"})") << QStringLiteral("punct:{|key:\"a\"|punct::|string:\"b\"|punct:}");
    // The search for the colon must pass over white space, or "a" would be shown as a string.
    QTest::newRow("key with space before the colon") << QStringLiteral(R"({"a"   : 1})")
                                                     << QStringLiteral("punct:{|key:\"a\"|punct::|number:1|punct:}");
    // A backslash takes the next character with it. So \" does not end the string, while in \\"
    // the backslashes pair up and the quote closes it.
    QTest::newRow("escaped quote inside") << QStringLiteral(R"(["say \"hi\" \\"])") << QStringLiteral(R"(punct:[|string:"say \"hi\" \\"|punct:])");
    // A string without an end runs to the end of the text and is still coloured as a string.
    QTest::newRow("unterminated string") << QStringLiteral(R"(["open)") << QStringLiteral("punct:[|string:\"open");
    QTest::newRow("numbers") << QStringLiteral("[-1.5e+3, 42]") << QStringLiteral("punct:[|number:-1.5e+3|punct:,|number:42|punct:]");
    // The word null is matched without looking at what follows, so "nullable" gives a literal and
    // then one run for each remaining letter.
    QTest::newRow("literals, and only the word") << QStringLiteral("[true, nullable]")
                                                 << QStringLiteral("punct:[|literal:true|punct:,|literal:null|other:a|other:b|other:l|other:e|punct:]");
    QTest::newRow("a lone number") << QStringLiteral("42") << QStringLiteral("number:42");
    // Text that fits no JSON token yields one run per character and no error.
    QTest::newRow("not JSON at all") << QStringLiteral("<p>") << QStringLiteral("other:<|other:p|other:>");
    QTest::newRow("non-ASCII string") << QStringLiteral(R"({"ü": "😀"})") << QStringLiteral("punct:{|key:\"ü\"|punct::|string:\"😀\"|punct:}");
}

void TestResponseView::syntaxRuns()
{
    QFETCH(QString, text);
    QFETCH(QString, runs);
    QCOMPARE(describe(text), runs);
}

// Each run must begin where the one before it ended, starting at 0, and the pieces joined must
// equal the text. Together this excludes gaps, overlaps and a missing tail. Pretty printing adds
// line breaks and indentation, so these are covered too.
void TestResponseView::runsCoverTheTextExactly()
{
    const QString text = QString::fromStdString(prettyJson(parseJson(R"({"a": [1, "x\"y", {"b": null}], "c": false})")));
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
    // Containers are summarised by their number of entries, in braces for objects and in brackets
    // for arrays. Their colour is only a filler, as the test does not compare it.
    QTest::newRow("object") << parseJson(R"({"a": 1, "b": 2, "c": 3})") << std::string("{3}") << QColor(Qt::white);
    QTest::newRow("empty array") << Json::array() << std::string("[0]") << QColor(Qt::white);
    // The value gets quotes around it but its own quotes stay bare, so the summary is for reading
    // and is not valid JSON.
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
    QCOMPARE(jsonSummary(value), summary);
    // Scalars only: for them the scalar text must equal the summary, and the colour is checked.
    if (!value.is_structured()) {
        QCOMPARE(jsonScalar(value), summary);
        QCOMPARE(jsonScalarColor(value), colour);
    }
}

// The first matching rule decides the title, so the order of the rules is part of what is tested.
void TestResponseView::friendlyErrors_data()
{
    QTest::addColumn<std::string>("error");
    QTest::addColumn<std::string>("message");
    QTest::newRow("timeout") << std::string("Receiving the response timed out: nothing arrived") << std::string("The request timed out.");
    // This text matches both the timeout and the socket rule, so the timeout must be looked for
    // first.
    QTest::newRow("timeout wins over socket") << std::string("Socket error: timed out") << std::string("The request timed out.");
    QTest::newRow("refused") << std::string("Connection refused") << std::string("Could not connect to the server.");
    QTest::newRow("socket") << std::string("Socket error: failed host lookup") << std::string("Could not connect to the server.");
    QTest::newRow("certificate") << std::string("SSL peer certificate or SSH remote key was not OK")
                                 << std::string("SSL certificate validation failed.");
    // The number is found within a sentence, so the error need not be a bare status code.
    QTest::newRow("404 in the text") << std::string("Server said 404") << std::string("The requested resource was not found.");
    QTest::newRow("500 in the text") << std::string("upstream 500") << std::string("The server returned an internal error.");
    // No rule matches, which gives the general title.
    QTest::newRow("anything else") << std::string("Request cancelled") << std::string("The request failed.");
}

void TestResponseView::friendlyErrors()
{
    QFETCH(std::string, error);
    QFETCH(std::string, message);
    QCOMPARE(friendlyErrorMessage(error), message);
}

QTEST_MAIN(TestResponseView)
#include "test_response_view.moc"
