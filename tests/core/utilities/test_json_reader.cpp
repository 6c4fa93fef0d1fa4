// Reading outside JSON into a tree: repeated keys, wide objects, nesting limit and clear errors.
#include "core/errors.h"
#include "core/utilities/json_index.h"
#include "core/utilities/json_path.h"
#include "core/utilities/text_search.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/test_printers.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace velmora;

// Feeds JSON texts, paths and search words to parseJson, JsonIndex, selectJsonPath and findAll,
// and compares what comes back with results written out by hand. Qt Test runs a slot once for each
// row of the _data slot with the same name, and once if there is none. The path tests build an
// index, let selectJsonPath pick node numbers and read the text of those nodes; jsonPathOf goes
// the other way, from a node to its path. The slots share no changing state, so they can run alone
// or in any order.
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
    void pathsPickValues_data();
    void pathsPickValues();
    void filtersSlicesAndUnions_data();
    void filtersSlicesAndUnions();
    void everyValueHasAPathThatLeadsBackToIt();
    void findIgnoresAsciiCaseAndStopsAtItsLimit_data();
    void findIgnoresAsciiCaseAndStopsAtItsLimit();
    void everyByteBelongsToTheValueAroundIt();
};

void TestJsonReader::repeatedKeysKeepFirstPositionAndLastValue_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("expected");
    QTest::addRow("small object") << std::string(R"({"a":1,"b":2,"a":3})") << std::string(R"({"a":3,"b":2})");
    QTest::addRow("container replaced by scalar")
        << std::string(R"({"a":{"x":[1]},"b":0,"a":"t"})") << std::string(R"({"a":"t","b":0})");
    // The repeat inside the nested object has to be resolved too: {"a":1,"a":2} at the bottom
    // becomes {"a":2}.
    QTest::addRow("scalar replaced by container")
        << std::string(R"({"a":1,"a":{"y":[2,{"a":1,"a":2}]}})") << std::string(R"({"a":{"y":[2,{"a":2}]}})");
    // Past the size where the reader switches to an index of the keys.
    std::string wide = "{";
    std::string expected = "{";
    // The names run from k0 to k39. Only k3 is repeated, so 99 is expected in the fourth place,
    // where k3 first stood, and not at the end.
    for (int i = 0; i < 40; ++i) {
        wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        expected += "\"k" + std::to_string(i) + "\":" + (i == 3 ? std::string("99") : std::to_string(i)) + ",";
    }
    // The loop leaves a comma at the end of both strings: here the repeat follows it, while in the
    // expected text the closing brace takes its place.
    wide += "\"k3\":99}";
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
    // Names count down from 100000 to 1 while values count up from 0, so a reader that sorted its
    // names would put "1" first and fail the checks on both ends.
    for (int i = 0; i < kKeys; ++i) text += (i ? ",\"" : "\"") + std::to_string(kKeys - i) + "\":" + std::to_string(i);
    text += "}";
    const Json value = parseJson(text);
    QCOMPARE(value.size(), std::size_t(kKeys));
    // The reference avoids copying 100,000 members. Reading by position works because the object
    // is a sequence in insertion order: entry 500 is the name 99500 with the value 500.
    const auto& entries = value.get_ref<const Json::object_t&>();
    QCOMPARE(entries.front().first, std::to_string(kKeys));
    QCOMPARE(entries.back().first, std::string("1"));
    QCOMPARE((entries.begin() + 500)->second.get<int>(), 500);
}

void TestJsonReader::nestingUpToTheLimitIsRead()
{
    // Exactly kMaxJsonDepth brackets are open at once, the largest depth that must still be read;
    // one more is refused in malformedTextIsRefused.
    const std::string deepest = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    const Json value = parseJson(deepest);
    QVERIFY(value.is_array());
    std::string objects;
    for (int i = 0; i < kMaxJsonDepth; ++i) objects += "{\"a\":";
    // The 1 in the innermost object is a scalar and adds no level, so the depth is again exactly
    // the limit.
    objects += "1" + std::string(kMaxJsonDepth, '}');
    QVERIFY(parseJson(objects).is_object());
}

void TestJsonReader::malformedTextIsRefused_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("message");
    QTest::addRow("letters after a brace")
        << std::string("{\n  \"a\": 1,\n  nope\n}") << QStringLiteral("line 3, column ");
    QTest::addRow("empty input") << std::string() << QStringLiteral("line 1, column 1:");
    // The length 7 is needed because a string made from the literal alone would end at the NUL and
    // hold just "{}".
    QTest::addRow("NUL after the value") << std::string("{}\0junk", 7)
                                         << QStringLiteral("line 1, column 3: unexpected NUL byte");
    QTest::addRow("invalid UTF-8 in a text") << std::string("[\"a\xff\"]") << QStringLiteral("ill-formed UTF-8");
    // Each bracket takes one column, so column 257 is the first bracket past the 256 allowed.
    QTest::addRow("one level too deep") << std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')
                                        << QStringLiteral("line 1, column 257: nesting deeper than 256 levels");
    // These brackets are not closed either, yet the depth is what must be reported: reading has to
    // stop at column 257, long before the end of the text.
    QTest::addRow("depth 100,000") << std::string(100'000, '[')
                                   << QStringLiteral("column 257: nesting deeper than 256 levels");
    // The outer bracket is level 1 and the 300 brackets in quotes add none. The second run starts
    // at column 306 as level 2, so level 257 falls on column 306 + 255 = 561.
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
        // Reached only if parseJson returns. An exception of another type is not caught below and
        // fails the test as well.
        QFAIL("the text was accepted");
    } catch (const FormatError& error) {
        const QString actual = QString::fromStdString(error.message());
        QVERIFY2(actual.contains(message), qPrintable(actual));
        // The bound keeps a message from quoting its whole input, which is 100,000 bytes long in
        // one of the rows.
        QVERIFY2(actual.size() < 400, qPrintable(actual));
    }
}

void TestJsonReader::byteOrderMarkIsSkipped()
{
    QCOMPARE(compactJson(parseJson("\xEF\xBB\xBF{\"a\":1}")), std::string(R"({"a":1})"));
}

// Creates a main function with a QCoreApplication, so no display is needed. The slots defined
// further down still run, because the macro needs only the class declaration.
QTEST_GUILESS_MAIN(TestJsonReader)
namespace {

// The name "id" occurs at two depths and the shallow one comes last, so a search at every depth
// shows its order. "a b" and "it's" can be reached only by quoted names.
const std::string kPathDocument =
    R"({"data":[{"id":1,"name":"Ada","tags":["x"]},{"id":2,"name":"Lin"}],"a b":{"it's":true},"n":null,"id":0})";

// The values a path picks, as written, joined with "|"; or "error: …".
QString picked(const JsonIndex& index, const std::string& path)
{
    // An error is turned into text before the nodes are looked at, so a refused path differs from
    // a valid path that picks nothing, which gives an empty string.
    const JsonPathMatch match = selectJsonPath(index, path);
    if (!match.error.empty()) return QString::fromStdString("error: " + match.error);
    QStringList values;
    // valueText is a slice of the document, so texts keep their quotes: the name Lin comes out as
    // "Lin" with the quotes around it.
    for (const std::uint32_t node : match.nodes) values << QString::fromUtf8(index.valueText(node));
    return values.join(u'|');
}

} // namespace

void TestJsonReader::pathsPickValues_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<QString>("values");
    QTest::addColumn<bool>("definite");
    QTest::newRow("root") << std::string("$") << QString::fromStdString(kPathDocument) << true;
    QTest::newRow("member and item") << std::string("$.data[0].id") << "1" << true;
    QTest::newRow("without the dollar") << std::string("data[1].name") << "\"Lin\"" << true;
    QTest::newRow("every item") << std::string("data[*].name") << "\"Ada\"|\"Lin\"" << false;
    QTest::newRow("star after a dot") << std::string("$.data.*.id") << "1|2" << false;
    QTest::newRow("last item") << std::string("$.data[-1].id") << "2" << true;
    QTest::newRow("quoted names") << std::string("$['a b'][\"it's\"]") << "true" << true;
    QTest::newRow("escaped quote") << std::string("$['a b']['it\\'s']") << "true" << true;
    // The id of the root is the shallowest but stands last in the text, so 1|2|0 shows that the
    // order follows the document and not the depth.
    QTest::newRow("every depth, in document order") << std::string("$..id") << "1|2|0" << false;
    QTest::newRow("every depth, a bracket") << std::string("$..['name']") << "\"Ada\"|\"Lin\"" << false;
    QTest::newRow("null is a value") << std::string("$.n") << "null" << true;
    // Picking nothing is no error, and the path stays definite: the flag describes the form of the
    // path, not how many values it found.
    QTest::newRow("no such member") << std::string("$.data[0].missing") << "" << true;
    QTest::newRow("past the end") << std::string("$.data[5]") << "" << true;
    QTest::newRow("an index of an object") << std::string("$['a b'][0]") << "" << true;
    // Positions count from 1. The path has 8 characters, so character 9 is the place just past its
    // end, where the bracket was expected.
    QTest::newRow("unclosed bracket") << std::string("$.data[0") << "error: \"]\" is expected at character 9" << true;
    QTest::newRow("unclosed quote") << std::string("$['a") << "error: A quote is not closed at character 5" << true;
    QTest::newRow("empty name") << std::string("$.data..") << "error: A name is missing at character 9" << true;
    QTest::newRow("junk after the root") << std::string("$x") << "error: Unexpected \"x\" at character 2" << true;
    QTest::newRow("not an index") << std::string("$[a]")
                                  << "error: An index, a quoted name or * is expected at character 3" << true;
}

void TestJsonReader::filtersSlicesAndUnions_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<QString>("values");
    QTest::addColumn<bool>("definite");
    // Filters, slices and unions can pick several values, so definite is false unless given. The
    // error rows pass true, but the test does not compare the flag for them.
    const auto row = [](const char* name, const char* path, const char* values, bool definite = false) {
        QTest::newRow(name) << std::string(path) << QString::fromUtf8(values) << definite;
    };
    row("a number compared", "$.items[?(@.price > 40)].name", R"("lamp"|"desk")");
    row("without parentheses, spaces anywhere", "$.items[? @.price>=45 ].name", R"("lamp"|"desk")");
    row("text equal", "$.items[?(@.kind == 'tool')].name", R"("saw")");
    // The desk and the rug have no kind, and a missing member counts as unequal to a text, so
    // their prices are picked along with the lamp's.
    row("text in double quotes, not equal", R"($.items[?(@.kind != "tool")].price)", "45|120|null");
    // The rug shows that && binds tighter than ||: its null price fails the first part, but its
    // name alone is enough. Grouped the other way, the price test would shut it out.
    row("and, or, not and parentheses", "$.items[?(@.price < 50 && !(@.kind == 'tool') || @.name == 'rug')].name",
        R"("lamp"|"rug")");
    // Being there is not enough: the lamp's 0 and the rug's empty text count as false, while 3 and
    // true count as true.
    row("a member that is there and true", "$.items[?(@.stock)].name", R"("saw"|"desk")");
    // No item has this member, and a missing member is not the same as null; otherwise all four
    // names would be picked.
    row("nothing found equals only nothing", "$.items[?(@.missing == null)].name", "");
    row("compared with the root", "$.items[?(@.price > $.limit)].name", R"("desk")");
    row("a value itself", "$.items[0].tags[?(@ == 'b')]", R"("b")");
    row("at every depth", "$..[?(@.price == 12)].name", R"("saw")");
    row("over an object's members", "$.owner[?(@ == 'Ada')]", R"("Ada")");
    row("a text is no number", "$.items[?(@.price > '40')].name", "");
    row("a list compares with nothing", "$.items[?(@.tags == 1)].name", "");
    row("a slice", "$.items[1:3].name", R"("lamp"|"desk")");
    row("a slice from the end", "$.items[-2:].name", R"("desk"|"rug")");
    row("every other", "$.items[::2].name", R"("saw"|"desk")");
    row("backwards", "$.items[::-1].name", R"("saw"|"lamp"|"desk"|"rug")"); // in document order, as every step gives
    row("a union of items", "$.items[0,3].name", R"("saw"|"rug")");
    row("a union of names", "$.owner['name','city']", R"("Ada"|"Oslo")");
    row("an unclosed filter", "$.items[?(@.price > 40]", "error: \")\" is expected at character 23", true);
    row("a comparison without a right side", "$.items[?(@.price > )]",
        "error: A value, @ or $ is expected at character 21", true);
    row("a literal alone", "$.items[?(40)]", "error: A comparison is expected at character 13", true);
    // The parentheses begin at character 10, so character 74 is the 65th of them. The bound has to
    // act there, since a parser that calls itself for each one could run out of stack on 100,000.
    const std::string deep = "$.items[?" + std::string(100'000, '(') + "@.price" + std::string(100'000, ')') + "]";
    QTest::newRow("nested past the bound")
        << deep << "error: The expression is nested too deeply at character 74" << true;
    // The opening takes 17 characters and each repeat 9. After 1,000 repeats, at character 9017,
    // the next "||" takes two more, so 9020 is where term 1,002 begins.
    std::string chain = "$.items[?(@.price";
    for (int i = 0; i < 200'000; ++i) chain += "||@.price";
    QTest::newRow("too many terms") << chain + ")]"
                                    << "error: The expression has too many terms at character 9020" << true;
    // The stride is the largest signed 64-bit number, so adding it to position 1 would overflow.
    // The walk has to end after the lamp instead of wrapping round.
    row("a stride past every bound", "$.items[1::9223372036854775807].name", R"("lamp")");
    row("a stride past every bound, backwards", "$.items[2::-9223372036854775807].name", R"("desk")");
}

void TestJsonReader::filtersSlicesAndUnions()
{
    QFETCH(std::string, path);
    QFETCH(QString, values);
    QFETCH(bool, definite);
    // The items differ on purpose: stock is a number, zero, true or an empty text, one price is
    // null, and two items have no kind. Changing one of them alters the expected values of several
    // rows.
    const auto index =
        JsonIndex::build(SharedText(std::string(R"({"limit": 100, "owner": {"name": "Ada", "city": "Oslo"}, "items": [
        {"name": "saw", "price": 12, "kind": "tool", "stock": 3, "tags": ["a", "b"]},
        {"name": "lamp", "price": 45, "kind": "light", "stock": 0},
        {"name": "desk", "price": 120, "stock": true},
        {"name": "rug", "price": null, "stock": ""}]})")));
    QVERIFY(index);
    QCOMPARE(picked(*index, path), values);
    // picked returns only text, so the path is selected again to read its flag.
    if (!values.startsWith(QStringLiteral("error"))) QCOMPARE(selectJsonPath(*index, path).definite, definite);
}

void TestJsonReader::pathsPickValues()
{
    QFETCH(std::string, path);
    QFETCH(QString, values);
    QFETCH(bool, definite);
    const auto index = JsonIndex::build(SharedText(kPathDocument));
    QVERIFY(index);
    QCOMPARE(picked(*index, path), values);
    if (!values.startsWith(QStringLiteral("error"))) QCOMPARE(selectJsonPath(*index, path).definite, definite);
}

void TestJsonReader::everyValueHasAPathThatLeadsBackToIt()
{
    // The names hold a dot, brackets, nothing at all, a leading digit and a dollar sign, and one
    // value holds a quote and a backslash, so paths have to quote some names for the way back to
    // work.
    const std::string text = R"({"data":[{"id":1,"x.y":[true,{"[a]":"q'\\"}]}],"":0,"9lives":{"$ok_1":null}})";
    const auto index = JsonIndex::build(SharedText(text));
    QVERIFY(index);
    QCOMPARE(jsonPathOf(*index, JsonIndex::kRoot), std::string("$"));
    // Nodes are numbered in document order, a container before its contents: 0 is the root, 1
    // data, 2 its first item, 3 id and 4 "x.y".
    QCOMPARE(jsonPathOf(*index, 3), std::string("$.data[0].id"));
    QCOMPARE(jsonPathOf(*index, 4), std::string("$.data[0]['x.y']"));
    for (std::uint32_t node = 0; node < index->size(); ++node) {
        const std::string path = jsonPathOf(*index, node);
        const JsonPathMatch match = selectJsonPath(*index, path);
        QVERIFY2(match.error.empty(), path.c_str());
        // No name repeats within an object here, so a path has to lead to exactly one node, the
        // one it was made from.
        QCOMPARE(match.nodes, std::vector<std::uint32_t>{node});
    }
}

void TestJsonReader::findIgnoresAsciiCaseAndStopsAtItsLimit_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("needle");
    QTest::addColumn<int>("limit");
    QTest::addColumn<std::vector<std::size_t>>("offsets");
    QTest::newRow("either case") << std::string("Name name NAME") << std::string("nAmE") << 10
                                 << std::vector<std::size_t>{0, 5, 10};
    // The search goes on after the end of a match, so the "aa" at offset 1 is not reported.
    QTest::newRow("no overlaps") << std::string("aaaa") << std::string("aa") << 10 << std::vector<std::size_t>{0, 2};
    QTest::newRow("limit") << std::string("x x x x") << std::string("x") << 3 << std::vector<std::size_t>{0, 2, 4};
    // Offsets count bytes: the capital Ä takes two, which puts the second word at 7. Only ASCII
    // letters are folded, so the first word does not match.
    QTest::newRow("other letters exactly")
        << std::string("Ärger ärger") << std::string("ärger") << 10 << std::vector<std::size_t>{7};
    QTest::newRow("longer than the text")
        << std::string("ab") << std::string("abc") << 10 << std::vector<std::size_t>{};
    // An empty search text finds nothing, rather than matching at each offset.
    QTest::newRow("nothing to find") << std::string("ab") << std::string("") << 10 << std::vector<std::size_t>{};
}

void TestJsonReader::findIgnoresAsciiCaseAndStopsAtItsLimit()
{
    QFETCH(std::string, text);
    QFETCH(std::string, needle);
    QFETCH(int, limit);
    QFETCH(std::vector<std::size_t>, offsets);
    QCOMPARE(findAll(text, needle, static_cast<std::size_t>(limit)), offsets);
}

void TestJsonReader::everyByteBelongsToTheValueAroundIt()
{
    //                              0         1         2         3
    //                              0123456789012345678901234567890123456
    const std::string text = R"({"a": [1, "two"], "b:\"c": {"d": 4}})";
    const auto index = JsonIndex::build(SharedText(text));
    QVERIFY(index);
    // Turns a byte offset into a node and the node into its path, so the expectations need no node
    // numbers. Bytes between values belong to the container around them, and bytes of a name to
    // that member's value.
    const auto at = [&](std::size_t offset) { return jsonPathOf(*index, index->nodeAt(offset)); };
    QCOMPARE(at(0), std::string("$"));             // the opening brace
    QCOMPARE(at(2), std::string("$.a"));           // in the name "a"
    QCOMPARE(at(7), std::string("$.a[0]"));        // 1
    QCOMPARE(at(8), std::string("$.a"));           // the comma between items
    QCOMPARE(at(12), std::string("$.a[1]"));       // in "two"
    QCOMPARE(at(20), std::string("$['b:\"c']"));   // in a name holding a colon and an escaped quote
    QCOMPARE(at(29), std::string("$['b:\"c'].d")); // in the name "d"
    QCOMPARE(at(33), std::string("$['b:\"c'].d")); // 4
    QCOMPARE(at(34), std::string("$['b:\"c']"));   // its closing brace
}

#include "test_json_reader.moc"
