// Data files of a run: CSV as RFC 4180 writes it, JSON lists, and the faults of each named by their line.
#include "core/errors.h"
#include "core/services/run/run_data.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/test_printers.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace velmora;

namespace {

// Collects the rows in index order, so that one comparison covers their number, order, keys and
// values.
std::vector<Json> rowsOf(const RunData& data)
{
    std::vector<Json> rows;
    for (std::size_t i = 0; i < data.rowCount(); ++i) rows.push_back(data.row(i).get());
    return rows;
}

} // namespace

// QtTest pairs the slots by name: a slot ending in _data fills a table, and the slot without that
// ending runs once for each row of it.
class TestRunData : public QObject
{
    Q_OBJECT
private slots:
    void csv_data();
    void csv();
    void malformedCsvNamesItsLine_data();
    void malformedCsvNamesItsLine();
    void jsonLists();
};

void TestRunData::csv_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Json>("rows");
    // The outer braces build the list, the next ones an object and the innermost a key with its
    // value. The ids are expected as strings, since CSV fields carry no type.
    QTest::newRow("plain") << "user,id\nana,1\nbo,2\n"
                           << Json{{{"user", "ana"}, {"id", "1"}}, {{"user", "bo"}, {"id", "2"}}};
    QTest::newRow("CRLF, no last line break")
        << "user,id\r\nana,1\r\nbo,2" << Json{{{"user", "ana"}, {"id", "1"}}, {{"user", "bo"}, {"id", "2"}}};
    QTest::newRow("a quoted comma") << "a,b\n\"x, y\",z\n" << Json{{{"a", "x, y"}, {"b", "z"}}};
    QTest::newRow("doubled quotes") << "a\n\"say \"\"hi\"\"\"\n" << Json{{{"a", "say \"hi\""}}};
    QTest::newRow("a line break in quotes") << "a,b\n\"one\ntwo\",3\n" << Json{{{"a", "one\ntwo"}, {"b", "3"}}};
    // The row of two commas holds three empty fields. In the next one a quoted empty field equals
    // an unquoted one, and the trailing comma opens a third field.
    QTest::newRow("empty fields") << "a,b,c\n,,\n\"\",x,\n"
                                  << Json{{{"a", ""}, {"b", ""}, {"c", ""}}, {{"a", ""}, {"b", "x"}, {"c", ""}}};
    // The missing field is still present as an empty string, unlike a member missing in JSON,
    // which stays out of the row.
    QTest::newRow("a short row leaves the rest empty") << "a,b\n1\n" << Json{{{"a", "1"}, {"b", ""}}};
    QTest::newRow("blank lines are no rows") << "a\n\n1\n\r\n2\n" << Json{{{"a", "1"}}, {{"a", "2"}}};
    QTest::newRow("a byte order mark") << "\xEF\xBB\xBFuser\nana\n" << Json{{{"user", "ana"}}};
    QTest::newRow("a header alone") << "a,b\n" << Json::array();
}

void TestRunData::csv()
{
    QFETCH(QString, text);
    QFETCH(Json, rows);
    const RunData data = RunData::fromCsv(text.toStdString(), "data.csv");
    QCOMPARE(Json(rowsOf(data)), rows);
    // Rows count from 0, so rowCount() is the first index past the end; for a header alone that is
    // row 0.
    QVERIFY(data.row(data.rowCount()).get().empty()); // past the last row: nothing
}

void TestRunData::malformedCsvNamesItsLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("an unclosed quote") << "a\n1\n\"open\n"
                                       << "data.csv: line 3: a quoted field is not closed";
    QTest::newRow("a quote in an unquoted field") << "a\nsa\"y\n"
                                                  << "data.csv: line 2: a quote inside a field that is not quoted";
    QTest::newRow("text after the closing quote") << "a,b\n\"x\"y,1\n"
                                                  << "data.csv: line 2: text after a quoted field's closing quote";
    QTest::newRow("more fields than the header") << "a,b\n1,2\n1,2,3\n"
                                                 << "data.csv: line 3: a row of more fields than the header's 2";
    // Without a header there is no line to point at, so the message carries only the file name.
    QTest::newRow("nothing at all") << ""
                                    << "data.csv: no header row naming the columns";
}

void TestRunData::malformedCsvNamesItsLine()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    try {
        (void)RunData::fromCsv(text.toStdString(), "data.csv");
        // Reached only if the text was accepted, which fails the row.
        QFAIL("read");
    } catch (const FormatError& error) {
        QCOMPARE(QString::fromStdString(error.message()), message);
    }
}

void TestRunData::jsonLists()
{
    // Each object an iteration; a member one object lacks is undefined in its iteration; values keep their kind.
    const RunData data =
        RunData::fromJson(R"([{"user": "ana", "n": 1}, {"user": "bo", "extra": {"k": true}}])", "d.json");
    // Columns are the union over the objects in the order of first appearance: user and n from the
    // first, extra from the second.
    QCOMPARE(data.columns(), (std::vector<std::string>{"user", "n", "extra"}));
    QCOMPARE(Json(rowsOf(data)), (Json{{{"user", "ana"}, {"n", 1}}, {{"user", "bo"}, {"extra", {{"k", true}}}}}));
    // Items count from 1 in the message, so the number 2 in second place is item 2.
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {R"({"user": "ana"})", "d.json: a data file in JSON is a list of objects"},
             {R"([{"a": 1}, 2])", "d.json: item 2 is not an object"}}) {
        try {
            (void)RunData::fromJson(text, "d.json");
            // These cases share one slot instead of a data table, so the failure prints the text
            // to tell which one it was.
            QFAIL(text.c_str());
        } catch (const FormatError& error) {
            QCOMPARE(error.message(), message);
        }
    }
}

QTEST_GUILESS_MAIN(TestRunData)
#include "test_run_data.moc"
