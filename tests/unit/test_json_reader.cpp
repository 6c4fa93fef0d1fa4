// Reading outside JSON into a tree: repeated keys, wide objects, nesting limit and clear errors.
#include "core/errors.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/test_printers.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace velmora;

// Text goes through parseJson and is judged in one of two ways. Accepted input is written out
// again with compactJson or inspected in the tree, which shows both values and key order. Refused
// input must raise a FormatError whose message contains the position or reason given in the table.
// The nesting tests build their input from kMaxJsonDepth, while the expected messages spell the
// limit out as 256, so changing it means changing those texts too.
class TestJsonReader : public QObject
{
    Q_OBJECT
private slots:
    void repeatedKeysKeepFirstPositionAndLastValue_data();
    void repeatedKeysKeepFirstPositionAndLastValue();
    void wideObjectKeepsEveryKeyInOrder();
    void nestingUpToTheLimitIsRead();
    void malformedTextIsRefused_data();
    void malformedTextIsRefused();
    void byteOrderMarkIsSkipped();
};

void TestJsonReader::repeatedKeysKeepFirstPositionAndLastValue_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("expected");
    // The second "a" overwrites the value 1 with 3 but keeps the first place, so "a" still comes
    // before "b".
    QTest::addRow("small object") << std::string(R"({"a":1,"b":2,"a":3})") << std::string(R"({"a":3,"b":2})");
    QTest::addRow("container replaced by scalar") << std::string(R"({"a":{"x":[1]},"b":0,"a":"t"})")
                                                  << std::string(R"({"a":"t","b":0})");
    // The inner object repeats a key as well, so the rule must hold at each level and not just at
    // the top.
    QTest::addRow("scalar replaced by container") << std::string(R"({"a":1,"a":{"y":[2,{"a":1,"a":2}]}})")
                                                  << std::string(R"({"a":{"y":[2,{"a":2}]}})");
    // Past the size where the reader switches to an index of the keys.
    std::string wide = "{";
    std::string expected = "{";
    // Builds 40 keys, k0 to k39, and the input then repeats k3 with 99. The expected text carries
    // 99 at the fourth place already.
    for (int i = 0; i < 40; ++i) {
        wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        expected += "\"k" + std::to_string(i) + "\":" + (i == 3 ? std::string("99") : std::to_string(i)) + ",";
    }
    wide += "\"k3\":99}";
    // The loop leaves a comma at the end, which is replaced by the closing brace.
    expected.back() = '}';
    QTest::addRow("wide object") << wide << expected;
}

void TestJsonReader::repeatedKeysKeepFirstPositionAndLastValue()
{
    QFETCH(std::string, text);
    QFETCH(std::string, expected);
    QCOMPARE(compactJson(parseJson(text)), expected);
}

void TestJsonReader::wideObjectKeepsEveryKeyInOrder()
{
    // 100,000 keys: the stock ordered reader needs about half a minute for this, ours reads it at once.
    constexpr int kKeys = 100'000;
    std::string text = "{";
    // Keys count down from 100000 to 1 while values count up from 0, so a reader that sorted its
    // keys would be caught.
    for (int i = 0; i < kKeys; ++i) text += (i ? ",\"" : "\"") + std::to_string(kKeys - i) + "\":" + std::to_string(i);
    text += "}";
    const Json value = parseJson(text);
    QCOMPARE(value.size(), std::size_t(kKeys));
    const auto& entries = value.get_ref<const Json::object_t&>();
    QCOMPARE(entries.front().first, std::to_string(kKeys));
    QCOMPARE(entries.back().first, std::string("1"));
    // Entry 500 has the key "99500" and the value 500, which checks the middle as well as both
    // ends.
    QCOMPARE((entries.begin() + 500)->second.get<int>(), 500);
}

void TestJsonReader::nestingUpToTheLimitIsRead()
{
    const std::string deepest = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    const Json value = parseJson(deepest);
    QVERIFY(value.is_array());
    std::string objects;
    // Objects count towards the limit like arrays do; the number in the innermost one adds no
    // level.
    for (int i = 0; i < kMaxJsonDepth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(kMaxJsonDepth, '}');
    QVERIFY(parseJson(objects).is_object());
}

void TestJsonReader::malformedTextIsRefused_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("message");
    QTest::addRow("letters after a brace") << std::string("{\n  \"a\": 1,\n  nope\n}")
                                           << QStringLiteral("line 3, column ");
    QTest::addRow("empty input") << std::string() << QStringLiteral("line 1, column 1:");
    // The explicit length of 7 is needed, because a std::string made from the bare literal would
    // end at the NUL.
    QTest::addRow("NUL after the value") << std::string("{}\0junk", 7) << QStringLiteral("line 1, column 3: unexpected NUL byte");
    QTest::addRow("invalid UTF-8 in a text") << std::string("[\"a\xff\"]") << QStringLiteral("ill-formed UTF-8");
    QTest::addRow("one level too deep") << std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')
                                        << QStringLiteral("line 1, column 257: nesting deeper than 256 levels");
    // Nothing is closed here, yet the limit is reported first: reading stops at the 257th bracket.
    QTest::addRow("depth 100,000") << std::string(100'000, '[')
                                   << QStringLiteral("column 257: nesting deeper than 256 levels");
    // The 300 brackets inside the string are skipped. The text array opens at column 1 and the
    // next bracket stands at column 306, so level 257 is reached at 306 + 255 = 561.
    QTest::addRow("depth inside a text does not count")
        << "[\"" + std::string(300, '[') + "\", " + std::string(300, '[')
        << QStringLiteral("line 1, column 561: nesting deeper than 256 levels");
    QTest::addRow("trailing comma") << std::string("[1,]") << QStringLiteral("line 1, column 4:");
    QTest::addRow("two values") << std::string("1 2") << QStringLiteral("expected end of input");
}

void TestJsonReader::malformedTextIsRefused()
{
    QFETCH(std::string, text);
    QFETCH(QString, message);
    try {
        parseJson(text);
        QFAIL("the text was accepted");
    } catch (const FormatError& error) {
        const QString actual = QString::fromStdString(error.message());
        QVERIFY2(actual.contains(message), qPrintable(actual));
        // The message must stay short even when the input has 100,000 characters.
        QVERIFY2(actual.size() < 400, qPrintable(actual));
    }
}

void TestJsonReader::byteOrderMarkIsSkipped()
{
    QCOMPARE(compactJson(parseJson("\xEF\xBB\xBF{\"a\":1}")), std::string(R"({"a":1})"));
}

QTEST_GUILESS_MAIN(TestJsonReader)
#include "test_json_reader.moc"
