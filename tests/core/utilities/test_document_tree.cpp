// The flat document tree: it reads JSON exactly as the JSON reader does (values, repeated names, refusals), finds
// members by name in wide objects, writes the pretty form with numbers as written, and compares values as JSON.
#include "core/errors.h"
#include "core/utilities/document_tree.h"
#include "core/utilities/velmora_utils.h"
#include "core/utilities/yaml_reader.h"
#include "tests/support/test_printers.h"

#include <QRandomGenerator>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace velmora;

namespace {

// What the JSON reader makes of a text: its compact form, or "refused". A real too large for a double is the
// one thing the tree reads where the JSON reader refuses: a description keeps it as written.
std::string byJsonReader(const std::string& text)
{
    try {
        return compactJson(parseJson(text));
    } catch (const FormatError& error) {
        // Overflow is told apart by the JSON library's wording, which parseJson has to keep in its
        // own message. For [1e400] the result is "overflow"; without this case the mutation test
        // would count the tree's reading of it as a mismatch.
        return error.message().find("number overflow") != std::string::npos ? "overflow" : "refused";
    }
}

// Goes through toJson() and the same compact writer as byJsonReader(), so two equal strings mean
// that both readers built the same value.
std::string byTree(const std::string& text)
{
    try {
        return compactJson(DocumentTree::parseJson(text).root().toJson());
    } catch (const FormatError& error) {
        // A refusal has to begin with its place in the text. One that does not yields a string
        // byJsonReader() never returns, so the comparison fails and shows the message.
        if (!error.message().starts_with("line ")) return "refused without a place: " + error.message();
        return "refused";
    }
}

// wideObject(2) gives {"k0":0,"k1":1}. The second argument is pasted in unchanged before the
// closing brace, so it must bring its own leading comma.
std::string wideObject(int members, const std::string& repeated = {})
{
    std::string text = "{";
    for (int i = 0; i < members; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return text + repeated + "}";
}

} // namespace

class TestDocumentTree : public QObject
{
    Q_OBJECT
private slots:
    void readsAsTheJsonReaderDoes_data();
    void readsAsTheJsonReaderDoes();
    void mutatedTextsAreReadAsTheJsonReaderReadsThem();
    void membersAreFoundByNameAndPosition();
    void prettyTextKeepsNumbersAsWritten_data();
    void prettyTextKeepsNumbersAsWritten();
    void valuesCompareAsJson_data();
    void valuesCompareAsJson();
    void yamlAliasesShareTheirValue();
};

void TestDocumentTree::readsAsTheJsonReaderDoes_data()
{
    QTest::addColumn<std::string>("text");
    // No row states its outcome, as the JSON reader is the judge. The eighth-byte row puts escapes
    // after 7, 8 and 15 plain characters. The two nesting rows hold kMaxJsonDepth arrays and one
    // more, so both readers must draw the limit at the same depth. The NUL row passes its length
    // of 4, since a plain literal would end at the NUL and leave just {}.
    const std::vector<std::pair<const char*, std::string>> rows{
        {"scalars", R"([null, true, false, 0, -0, 1.5E+3, "x"])"},
        {"big numbers", R"([12345678901234567890123, 18446744073709551615, -9223372036854775808, 1e-400])"},
        {"escapes", R"(["\" \\ \/ \b \f \n \r \t", "\u00e9\u4e2d", "\ud83d\ude00"])"},
        {"escape at the eighth byte", R"(["1234567\"9", "12345678\\", "123456789012345\n"])"},
        {"long plain text", "[\"" + std::string(1000, 'a') + "\"]"},
        {"repeated names", R"({"a":1,"b":{"c":[1]},"a":{"x":2},"b":0})"},
        {"repeated name in a wide object", wideObject(40, R"(,"k3":"again","k39":{"n":1})")},
        {"byte order mark", "\xEF\xBB\xBF{\"a\":1}"},
        {"deepest nesting", std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')},
        {"spaces around everything", " \t\n\r{ \"a\" : [ 1 , 2 ] }   \n"},
        {"lone high surrogate", R"(["\ud83d"])"},
        {"lone low surrogate", R"(["\ude00"])"},
        {"high surrogate then text", R"(["\ud83dx"])"},
        {"unknown escape", R"(["\x"])"},
        {"short unicode escape", R"(["\u12"])"},
        {"control character", "[\"a\tb\"]"},
        {"leading zero", "[01]"},
        {"bare minus", "[-]"},
        {"point without digits", "[1.]"},
        {"exponent without digits", "[1e+]"},
        {"leading point", "[.5]"},
        {"trailing comma", "[1,]"},
        {"missing colon", R"({"a" 1})"},
        {"name without quotes", "{a:1}"},
        {"unclosed text", R"(["abc)"},
        {"unclosed array", "[1, 2"},
        {"one level too deep", std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')},
        {"two values", "1 2"},
        {"empty text", ""},
        {"only spaces", "   "},
        {"cut literal", "[tru]"},
        {"NUL after the value", std::string("{}\0x", 4)},
    };
    // addRow() takes a printf-style format, so the name is passed as an argument and not as the
    // format itself.
    for (const auto& [name, text] : rows) QTest::addRow("%s", name) << text;
}

void TestDocumentTree::readsAsTheJsonReaderDoes()
{
    QFETCH(std::string, text);
    QCOMPARE(byTree(text), byJsonReader(text));
}

void TestDocumentTree::mutatedTextsAreReadAsTheJsonReaderReadsThem()
{
    // Small documents with one byte changed, dropped or doubled: every text either reader takes, the other takes
    // alike, and every refusal is shared. Fixed seed: a failure repeats.
    const std::vector<std::string> seeds{
        R"({"openapi":"3.0.0","paths":{"/a/{id}":{"get":{"parameters":[{"in":"path","name":"id"}]}}}})",
        R"([1,-2.5e3,"x\"y\\z\u00e9",true,null,{"k":[{},[]]}])",
        R"({"a":"12345678","b":"1234567\"","a":"\ud83d\ude00"})",
    };
    // Brackets, quotes, escapes, digits and the letters of the literals: characters that matter to
    // JSON, so an edit disturbs the grammar more often than a random byte would.
    const std::string alphabet = "{}[]\":,\\/ -+.0123456789eEtrufalsn\t\nxu";
    QRandomGenerator random(20261216);
    for (int round = 0; round < 3000; ++round) {
        // A copy, so the edits of one round do not pile up in the seeds.
        std::string text = seeds[random.bounded(static_cast<int>(seeds.size()))];
        // The upper bound is exclusive, so a text gets one to three edits. Each seed is far longer
        // than three bytes, so erasing never empties the text and the position drawn below always
        // exists.
        for (int edits = 1 + random.bounded(3); edits > 0; --edits) {
            const auto at = static_cast<std::size_t>(random.bounded(static_cast<int>(text.size())));
            const char c = alphabet[random.bounded(static_cast<int>(alphabet.size()))];
            switch (random.bounded(3)) {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.erase(at, 1);
                break;
            default:
                // Inserts before an existing byte, so nothing is ever added after the last one.
                text.insert(at, 1, c);
                break;
            }
        }
        const std::string expected = byJsonReader(text);
        // The JSON reader gives up at the oversized number and tells nothing about the rest of the
        // text, so there is no outcome to hold the tree to. On a mismatch the mutated text itself
        // is printed.
        if (expected != "overflow") QVERIFY2(byTree(text) == expected, text.c_str());
    }
}

void TestDocumentTree::membersAreFoundByNameAndPosition()
{
    // The tree is kept in a variable because the nodes below are views into it and are used until
    // the end of the test.
    const DocumentTree tree =
        DocumentTree::parseJson(R"({"wide":)" + wideObject(100) + R"(,"list":[1,"two"],"s":"t"})");
    const DocumentNode wide = tree.root().find("wide");
    QCOMPARE(wide.size(), std::size_t{100});
    for (int i = 0; i < 100; ++i) {
        const std::string name = "k" + std::to_string(i);
        // text() of a number gives its digits: the member k42 holds 42 and reads as "42". The same
        // loop checks that key() lists the members in the order written.
        QCOMPARE(wide.find(name).text(), std::string_view(std::to_string(i)));
        QCOMPARE(wide.key(static_cast<std::size_t>(i)), std::string_view(name));
    }
    // The names run from k0 to k99, so this is the first one past the end.
    QVERIFY(!wide.find("k100"));
    QVERIFY(!wide.find(""));
    const DocumentNode list = tree.root().find("list");
    QCOMPARE(list.at(1).text(), std::string_view("two"));
    // The list has two items, so index 2 is just past the last one and gives an absent node
    // instead of failing.
    QVERIFY(!list.at(2));
    QVERIFY(!list.find("0")); // an array has no names
    // "t" is the text held by s, not a member of it; looking up a name in a text finds nothing.
    QVERIFY(!tree.root().find("s").find("t"));
    // Absent views read as nothing, all the way down.
    const DocumentNode absent = tree.root().find("missing").find("deeper").at(3);
    QVERIFY(absent.isNothing());
    QCOMPARE(absent.size(), std::size_t{0});
    QCOMPARE(absent.text(), std::string_view());
}

void TestDocumentTree::prettyTextKeepsNumbersAsWritten_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("pretty");
    // Nested values are indented by two spaces a level, while empty arrays and objects stay on one
    // line as [] and {}.
    QTest::addRow("nested")
        << std::string(R"({"a":[1,{}],"b":[],"c":{"d":null}})")
        << std::string("{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": [],\n  \"c\": {\n    \"d\": null\n  }\n}");
    // Each of these would change if it passed through a double or an integer: 1.10 would lose its
    // zero, the 23-digit number its last digits, -0 its sign, 1E5 its spelling, and 1e400 does not
    // fit at all.
    QTest::addRow("numbers") << std::string(R"([1.10,12345678901234567890123,-0,1E5,1e400])")
                             << std::string("[\n  1.10,\n  12345678901234567890123,\n  -0,\n  1E5,\n  1e400\n]");
    QTest::addRow("escapes written back")
        << std::string(R"(["\u0041\/\"\\\n\u0001"])") << std::string("[\n  \"A/\\\"\\\\\\n\\u0001\"\n]");
}

void TestDocumentTree::prettyTextKeepsNumbersAsWritten()
{
    QFETCH(std::string, text);
    QFETCH(std::string, pretty);
    // The parsed tree is a temporary that lasts until the end of this expression, so the text is
    // copied into a string within it.
    QCOMPARE(std::string(prettyText(DocumentTree::parseJson(text).root()).view()), pretty);
    // The pretty form reads back as the same value.
    QVERIFY(sameValue(DocumentTree::parseJson(std::string(pretty)).root(), DocumentTree::parseJson(text).root()));
}

void TestDocumentTree::valuesCompareAsJson_data()
{
    QTest::addColumn<std::string>("a");
    QTest::addColumn<std::string>("b");
    QTest::addColumn<bool>("same");
    // Numbers compare by value and not by spelling: 1 equals 1.0, and 100 equals 1e2.
    QTest::addRow("numbers by value") << std::string("[1, 1.0, 100]") << std::string("[1.0, 1, 1e2]") << true;
    QTest::addRow("different numbers") << std::string("[1]") << std::string("[1.0000001]") << false;
    QTest::addRow("texts decoded") << std::string(R"({"\u0041":"\u00e9"})") << std::string(R"({"A":"é"})") << true;
    QTest::addRow("member order counts") << std::string(R"({"a":1,"b":2})") << std::string(R"({"b":2,"a":1})") << false;
    QTest::addRow("kinds differ") << std::string(R"(["1"])") << std::string("[1]") << false;
    // The outer arrays both have two items; the difference lies one level down, where [] meets
    // [2].
    QTest::addRow("lengths differ") << std::string("[[1],[]]") << std::string("[[1],[2]]") << false;
}

void TestDocumentTree::valuesCompareAsJson()
{
    QFETCH(std::string, a);
    QFETCH(std::string, b);
    QFETCH(bool, same);
    QCOMPARE(sameValue(DocumentTree::parseJson(a).root(), DocumentTree::parseJson(b).root()), same);
    // The same expectation is held against the JSON values, so sameValue() cannot drift from their
    // equality, including the rule that member order counts.
    QCOMPARE(parseJson(a) == parseJson(b), same);
}

void TestDocumentTree::yamlAliasesShareTheirValue()
{
    // One anchored object is referred to 31 times: by copy and by m0 to m29. The two spaces before
    // each generated name are what nests it under wide.
    const DocumentTree tree = parseYamlDocument("base: &shared {kind: pet, tags: [a, b]}\n"
                                                "copy: *shared\n"
                                                "wide:\n" +
                                                [] {
                                                    std::string members;
                                                    for (int i = 0; i < 30; ++i)
                                                        members += "  m" + std::to_string(i) + ": *shared\n";
                                                    return members;
                                                }());
    const DocumentNode base = tree.root().find("base");
    const DocumentNode copy = tree.root().find("copy");
    // Compares values only; it would hold for two separate copies too.
    QVERIFY(sameValue(base, copy));
    QCOMPARE(copy.find("tags").at(1).text(), std::string_view("b"));
    // m29 is the last of the 30 aliases, so the whole run has been resolved, and members inside
    // the shared object can be reached through it.
    QCOMPARE(tree.root().find("wide").find("m29").find("kind").text(), std::string_view("pet"));
    // Converting writes the shared value out in full at the alias. In the expected value the two
    // name-and-value pairs make an object, while {"a", "b"} stays an array because its items are
    // not pairs. The outer parentheses keep the macro from splitting the braces at their commas.
    QCOMPARE(tree.root().toJson()["wide"]["m7"], (Json{{"kind", "pet"}, {"tags", {"a", "b"}}}));
}

QTEST_GUILESS_MAIN(TestDocumentTree)
#include "test_document_tree.moc"
