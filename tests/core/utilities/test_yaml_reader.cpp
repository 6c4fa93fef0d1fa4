// YAML text into the JSON tree: the core schema for plain scalars, keys in their text form, aliases expanded
// within a budget, and every malformed or hostile input refused with the line it stops at.
#include "core/errors.h"
#include "core/utilities/velmora_utils.h"
#include "core/utilities/yaml_reader.h"
#include "tests/support/test_printers.h"

#include <QTest>

#include <nlohmann/json.hpp>

#include <cmath>

using namespace velmora;

// Feeds YAML text to parseYaml and checks either the JSON that comes back or the FormatError it
// throws. Qt Test pairs a slot with the one of the same name ending in _data: the data slot fills
// a table, and the test slot then runs once per row and fetches its columns by name. The remaining
// slots hold checks that need several assertions or a document too particular for a table. The
// tests share no state, so each can run alone.
class TestYamlReader : public QObject
{
    Q_OBJECT
private slots:
    void scalars_data();
    void scalars();
    void keysTakeTheirTextForm_data();
    void keysTakeTheirTextForm();
    void structureAndAliases();
    void specialReals();
    void refusals_data();
    void refusals();
    void largeDocumentsWithoutAliasesRead();
};

void TestYamlReader::scalars_data()
{
    QTest::addColumn<std::string>("yaml");
    QTest::addColumn<Json>("expected");
    // Puts the scalar in value position under the key v, so "~" is parsed as "v: ~" and expected
    // as {"v":null}. The empty row then tests a key with nothing after it rather than an empty
    // document.
    const auto row = [](const char* name, std::string yaml, Json expected) {
        QTest::newRow(name) << ("v: " + yaml) << Json{{"v", std::move(expected)}};
    };
    row("tilde", "~", nullptr);
    row("null words", "[null, Null, NULL]", Json::array({nullptr, nullptr, nullptr}));
    row("empty value", "", nullptr);
    row("booleans", "[true, True, TRUE, false, FALSE]", Json::array({true, true, true, false, false}));
    row("YAML 1.1 words stay text", "[yes, no, on, off, y]", Json::array({"yes", "no", "on", "off", "y"}));
    // A leading zero does not mean octal here: 007 is decimal 7.
    row("integers", "[0, -12, +12, 007]", Json::array({0, -12, 12, 7}));
    // The 0o prefix marks octal, so 0o17 is 8 + 7 = 15, and 0x1F is 16 + 15 = 31.
    row("octal and hex", "[0o17, 0x1F, 0xff]", Json::array({15, 31, 255}));
    // This is 2^63, one more than a signed 64-bit integer holds, so it must come back as an
    // unsigned integer and keep every digit.
    row("beyond 64 bits signed", "9223372036854775808", Json(9223372036854775808ULL));
    // Too large for an unsigned 64-bit integer as well, so the value falls back to the nearest
    // double.
    row("beyond 64 bits", "123456789012345678901234", Json(1.2345678901234568e23));
    row("reals", "[1.5, .5, -.5e3, 1e3, 2.]", Json::array({1.5, 0.5, -500.0, 1000.0, 2.0}));
    // Both lie below the smallest double and become zero with their sign kept. Equality treats
    // -0.0 and 0.0 as the same, so only the text comparison in scalars() can tell them apart.
    row("too small to hold", "[1e-400, -1e-400]", Json::array({0.0, -0.0}));
    row("quoted stay text", R"(["123", 'true', "~", ''])", Json::array({"123", "true", "~", ""}));
    row("tagged as text", "!!str 12", "12");
    // Each looks like a number but breaks the form: 0x and 1e lack digits after the prefix or
    // exponent, and 8 is not an octal digit.
    row("not numbers", "[12:30, 2024-01-01, 1_000, 0x, 1e, +, 0o8]",
        Json::array({"12:30", "2024-01-01", "1_000", "0x", "1e", "+", "0o8"}));
    // The literal style keeps line breaks, including the last one. The next row folds the inner
    // break into a space, and its "-" drops the final one.
    row("literal block", "|\n  a\n  b\n", "a\nb\n");
    row("folded block", ">-\n  a\n  b\n", "a b");
    row("non-ASCII", "Grüße 😀", "Grüße 😀");
}

void TestYamlReader::scalars()
{
    QFETCH(std::string, yaml);
    QFETCH(Json, expected);
    const Json value = parseYaml(yaml);
    QCOMPARE(value, expected);
    // Integers stay integers: 0 and 0.0 are equal as JSON but print differently in a body.
    QCOMPARE(compactJson(value), compactJson(expected));
}

void TestYamlReader::keysTakeTheirTextForm_data()
{
    QTest::addColumn<std::string>("yaml");
    QTest::addColumn<std::string>("key");
    QTest::newRow("integer") << std::string("200: ok") << std::string("200");
    // The key is the text of the resolved value, not the spelling in the document: 0x10 becomes
    // "16", just as True becomes "true" below.
    QTest::newRow("hex integer") << std::string("0x10: ok") << std::string("16");
    QTest::newRow("boolean") << std::string("True: ok") << std::string("true");
    QTest::newRow("null") << std::string("~: ok") << std::string("null");
    QTest::newRow("real") << std::string("1.50: ok") << std::string("1.5");
    // The fraction stays, so the real 2.0 does not become the same key as the integer 2.
    QTest::newRow("whole real") << std::string("2.0: ok") << std::string("2.0");
    QTest::newRow("quoted") << std::string("'200': ok") << std::string("200");
    QTest::newRow("path") << std::string("/pets/{id}: ok") << std::string("/pets/{id}");
}

void TestYamlReader::keysTakeTheirTextForm()
{
    QFETCH(std::string, yaml);
    QFETCH(std::string, key);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(parseYaml(yaml), (Json{{key, "ok"}}));
}

void TestYamlReader::structureAndAliases()
{
    // The anchor "shared" is defined twice. An alias takes the latest definition above it, so
    // "copy" gets the mapping and "latest" gets the list.
    const Json value = parseYaml("z: 1\n"
                                 "a: &shared {x: [1, 2]}\n"
                                 "m: 3\n"
                                 "copy: *shared\n"
                                 "flow: {b: 1, a: 2}\n"
                                 "s: &word hello\n"
                                 "again: *word\n"
                                 "a2: &shared [redefined]\n"
                                 "latest: *shared\n");
    // Compared as text to pin the key order too: z stays ahead of a, as in the document.
    QCOMPARE(compactJson(value),
             std::string(R"({"z":1,"a":{"x":[1,2]},"m":3,"copy":{"x":[1,2]},"flow":{"b":1,"a":2},)"
                         R"("s":"hello","again":"hello","a2":["redefined"],"latest":["redefined"]})"));
    QCOMPARE(parseYaml(""), Json(nullptr));
    QCOMPARE(parseYaml("# only a comment\n"), Json(nullptr));
    QCOMPARE(parseYaml("---\na: 1\n...\n"), (Json{{"a", 1}}));
    // The literal is split after the byte order mark because a hex escape takes every hex digit
    // that follows, and the "a" of the key would be read as part of \xBF.
    QCOMPARE(parseYaml("\xEF\xBB\xBF"
                       "a: 1"),
             (Json{{"a", 1}}));
}

void TestYamlReader::specialReals()
{
    // Kept out of the scalars table because NaN never equals itself, so a plain comparison would
    // fail.
    const Json value = parseYaml("[.inf, -.Inf, .NaN]");
    QVERIFY(std::isinf(value[0].get<double>()) && value[0].get<double>() > 0);
    QVERIFY(std::isinf(value[1].get<double>()) && value[1].get<double>() < 0);
    QVERIFY(std::isnan(value[2].get<double>()));
    QCOMPARE(compactJson(value), std::string("[null,null,null]")); // JSON has no text for them
}

void TestYamlReader::refusals_data()
{
    QTest::addColumn<std::string>("yaml");
    // Only a part of the error text: refusals() looks for it anywhere in the message.
    QTest::addColumn<QString>("message");

    QTest::newRow("two documents") << std::string("a: 1\n---\nb: 2\n")
                                   << QStringLiteral("line 2, column 1: more than one document");
    QTest::newRow("syntax") << std::string("a: 1\nb: [1, 2\nc: 3\n") << QStringLiteral("line 3");
    QTest::newRow("bad indentation") << std::string("a:\n  b: 1\n c: 2\n") << QStringLiteral("line 3");
    QTest::newRow("repeated key") << std::string("a: 1\nb: 2\na: 3\n") << QStringLiteral("the key \"a\" appears twice");
    // The integer 1 and the quoted '1' have the same text form, so they collide as keys.
    QTest::newRow("repeated key, text forms") << std::string("1: a\n'1': b\n") << QStringLiteral("appears twice");
    std::string wide;
    for (int i = 0; i < 40; ++i) wide += "k" + std::to_string(i) + ": 1\n";
    QTest::newRow("repeated key, wide mapping") << wide + "k3: 2\n" << QStringLiteral("the key \"k3\" appears twice");
    QTest::newRow("mapping as key") << std::string("? {a: 1}\n: v\n") << QStringLiteral("key must be a scalar");
    QTest::newRow("alias of a mapping as key")
        << std::string("a: &m {x: 1}\n*m : v\n") << QStringLiteral("key must be a scalar");
    QTest::newRow("deep flow nesting") << std::string(100'000, '[') << QStringLiteral("nesting deeper than 256 levels");
    std::string deepBlock;
    // Line i is indented by i spaces, so each key nests inside the one above, 300 levels in all.
    for (int i = 0; i < 300; ++i) deepBlock += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
    QTest::newRow("deep block nesting") << deepBlock << QStringLiteral("nesting deeper than 256 levels");
    // Neither part is too deep alone: 200 levels in the anchor and 100 around the alias. Only
    // together, at 300, do they pass 256.
    std::string deepAlias = "a: &a " + std::string(200, '[') + std::string(200, ']') + "\nb: " + std::string(100, '[') +
                            "*a" + std::string(100, ']') + "\n";
    QTest::newRow("alias that nests too deep") << deepAlias << QStringLiteral("nests deeper than 256 levels");
    QTest::newRow("cycle") << std::string("a: &a [*a]\n") << QStringLiteral("lies inside the node it names (a cycle)");
    QTest::newRow("unknown alias") << std::string("a: *nothing\n") << QStringLiteral("unknown alias *nothing");
    // Each level holds ten aliases of the one before: nine levels ask for a billion nodes from under 1 KB.
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char level = 'b'; level <= 'j'; ++level) {
        const char previous = static_cast<char>(level - 1);
        // Starting from a std::string makes each + append a character instead of adding numbers.
        // The first pass gives "b: &b [*a, *a, ...]".
        bomb += std::string(1, level) + ": &" + level + " [";
        for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", *" : "*") + previous;
        bomb += "]\n";
    }
    QTest::newRow("alias bomb") << bomb << QStringLiteral("expands to more than 1000000 nodes");
    std::string longText = "a: &a \"" + std::string(1024 * 1024, 'x') + "\"\nb: [*a";
    for (int i = 0; i < 300; ++i) longText += ", *a";
    QTest::newRow("a long text aliased many times")
        << longText + "]\n"
        << QStringLiteral("aliases expand the document by more than 16 MiB");
    // A document of 8 MiB may grow by 64 MiB through aliases, not by the 256 MiB any document may reach.
    std::string largeDocument =
        "pad: \"" + std::string(8 * 1024 * 1024, 'p') + "\"\na: &a \"" + std::string(1024 * 1024, 'x') + "\"\nb: [*a";
    // With the one already in the list this makes 81 aliases of 1 MiB each, past the 72 MiB
    // allowed to a document of about 9 MiB.
    for (int i = 0; i < 80; ++i) largeDocument += ", *a";
    QTest::newRow("growth in proportion to the document")
        << largeDocument + "]\n"
        << QStringLiteral("aliases expand the document by more than 72 MiB");
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte.
    QTest::newRow("invalid UTF-8") << std::string("a: \xC3\x28\n") << QStringLiteral("line 1");
    QTest::newRow("control character") << std::string("a: b\x01\n") << QStringLiteral("line 1");
    QTest::newRow("tab indentation") << std::string("a:\n\tb: 1\n") << QStringLiteral("line 2");
    // The reader tells only where the bad byte is: the line and column are counted from it.
    QTest::newRow("NUL on the third line")
        << std::string("a: 1\nb: 2\nc: x\0y\n", 16) << QStringLiteral("line 3, column 5: ");
    QTest::newRow("control character later on")
        << std::string("a: 1\n\nb: \x01\n") << QStringLiteral("line 3, column 4: ");
}

void TestYamlReader::refusals()
{
    QFETCH(std::string, yaml);
    QFETCH(QString, message);
    try {
        const Json value = parseYaml(yaml);
        // Reached only if the input was accepted. The cut to 200 characters keeps a huge result
        // from flooding the log.
        QFAIL(qPrintable("accepted: " + QString::fromStdString(compactJson(value).substr(0, 200))));
    } catch (const FormatError& error) {
        QVERIFY2(QString::fromStdString(error.message()).contains(message), error.what());
    }
}

void TestYamlReader::largeDocumentsWithoutAliasesRead()
{
    // Over a million nodes, as real descriptions of large APIs have, and no alias: the node limit grows with the
    // document, where a fixed one refused it as if aliases had exploded.
    const std::size_t count = 1'200'000;
    std::string document = "a: [";
    // The list takes 2 * count - 1 bytes and the text around it 6, so the string never has to grow
    // in the loop.
    document.reserve(2 * count + 8);
    for (std::size_t i = 0; i < count; ++i) document += i ? ",1" : "1";
    document += "]\n";
    const Json read = parseYaml(document);
    QCOMPARE(read["a"].size(), count);
}

QTEST_GUILESS_MAIN(TestYamlReader)
#include "test_yaml_reader.moc"
