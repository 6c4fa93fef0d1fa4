// Slugs, the JSON text forms, lenient decoding, placeholders and the other shared functions.
#include "core/errors.h"
#include "core/utilities/dynamic_variables.h"
#include "core/utilities/line_diff.h"
#include "core/utilities/path_variables.h"
#include "core/utilities/placeholders.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/test_printers.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

#include <set>

using namespace velmora;

// Exercises the shared text and JSON functions with fixed inputs and compares the exact text,
// spans or line indexes they give back. Qt Test calls the private slots in the order they are
// declared; a slot whose name ends in _data runs first and fills a table, and its partner then
// runs once per row, reading the columns with QFETCH. The variable names and types in QFETCH must
// therefore match the addColumn calls. The class has no fields, so a slot can be run alone from
// the command line. Several rows fix output that other slots lean on, such as the number format
// and the placeholder grammar.
class TestVelmoraUtils : public QObject
{
    Q_OBJECT
private slots:
    void failuresNameTheirCause();
    void dynamicVariablesAreFilledFresh_data();
    void dynamicVariablesAreFilledFresh();
    void dynamicVariablesAmongOthers();
    void pathVariables_data();
    void pathVariables();
    void placeholderGrammar_data();
    void placeholderGrammar();
    void openPlaceholderNames();
    void differingLines_data();
    void differingLines();
    void slugify_data();
    void slugify();
    void prettyForm_data();
    void prettyForm();
    void compactForm_data();
    void compactForm();
    void realNumbers_data();
    void realNumbers();
    void prettyFormReadsBackToTheSameValue();
    void exponentDoesNotDependOnEarlierNumbers();
    void invalidUtf8IsReplacedWhenWritten();
    void tryDecodeJson_data();
    void tryDecodeJson();
    void normalizeJson_data();
    void normalizeJson();
    void jsonStringEqualsRespectsMemberOrder();
    void resolveVariables_data();
    void resolveVariables();
    void resolveStringMapKeepsOrderAndMergesKeys();
    void estimateSizeBytes_data();
    void estimateSizeBytes();
    void stableIdentifierDependsOnlyOnText();
    void localTimestampHasTheStoredShape();
};

void TestVelmoraUtils::slugify_data()
{
    // Values for a std::string column are wrapped in std::string because Qt Test streams a bare
    // literal into a row as QString, which would not match the column's type.
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("expected");
    QTest::addRow("words and digits") << std::string("Users API 2") << std::string("users-api-2");
    QTest::addRow("blanks around and doubled") << std::string("  My  API ") << std::string("my-api");
    // With no letter or digit left the result would be empty, so a fallback name stands in; the
    // empty text takes the same way out.
    QTest::addRow("only underscores") << std::string("___") << std::string("untitled");
    QTest::addRow("empty") << std::string() << std::string("untitled");
    // A letter outside ASCII is not spelled out as "a" or "ae": it goes, and leaves no hyphen at
    // the start.
    QTest::addRow("leading non-ASCII letter") << std::string("Ärger") << std::string("rger");
    QTest::addRow("hyphens at both ends") << std::string("-a-") << std::string("a");
    // A run of several characters gives one hyphen: ": " becomes "-" between "pets" and "v1", and
    // the closing ")!" leaves nothing behind.
    QTest::addRow("punctuation runs") << std::string("Pets: v1.2 (beta)!") << std::string("pets-v1-2-beta");
    // "é" and the blank after it form one run, hence "caf-men" with a single hyphen; the final "ü"
    // is trimmed like other end characters.
    QTest::addRow("non-ASCII inside") << std::string("Café Menü") << std::string("caf-men");
    // U+212A is outside ASCII, but its lower-case form is the ASCII "k". Lowering has to come
    // before the ASCII test, or the result would be "ey".
    QTest::addRow("Kelvin sign lowers to k") << std::string("\u212Aey") << std::string("key");
}

void TestVelmoraUtils::slugify()
{
    QFETCH(std::string, text);
    QFETCH(std::string, expected);
    // The velmora:: prefix is needed because the slot has the same name: inside the class the
    // plain name finds the slot, not the function under test. The same holds for the other slots
    // named after their function.
    QCOMPARE(velmora::slugify(text), expected);
}

void TestVelmoraUtils::prettyForm_data()
{
    QTest::addColumn<Json>("value");
    QTest::addColumn<std::string>("expected");
    QTest::addRow("empty object") << Json::object() << std::string("{}");
    QTest::addRow("empty array") << Json::array() << std::string("[]");
    QTest::addRow("array of two") << Json::array({1, 2}) << std::string("[\n  1,\n  2\n]");
    QTest::addRow("nested with empty members")
        << Json{{"a", Json::object()}, {"b", Json::array()}, {"c", {{"d", nullptr}}}}
        << std::string("{\n  \"a\": {},\n  \"b\": [],\n  \"c\": {\n    \"d\": null\n  }\n}");
    // "z" comes before "a" in the result, so members are neither sorted when stored nor when
    // written.
    QTest::addRow("members keep their order")
        << Json{{"z", true}, {"a", false}} << std::string("{\n  \"z\": true,\n  \"a\": false\n}");
    // The ".0" keeps a real apart from the integer 320, so reading the text back gives the same
    // kind of number.
    QTest::addRow("whole real gets .0") << Json(320.0) << std::string("320.0");
    QTest::addRow("negative integer") << Json(-42) << std::string("-42");
    // This is 2^64 - 1, which does not fit a signed 64-bit integer; a writer that went through one
    // would print -1.
    QTest::addRow("largest unsigned") << Json(18446744073709551615ull) << std::string("18446744073709551615");
    QTest::addRow("one-letter escapes") << Json("\"\\\b\f\n\r\t") << std::string("\"\\\"\\\\\\b\\f\\n\\r\\t\"");
    QTest::addRow("other controls in small hex")
        << Json(std::string("\x01\x1f", 2)) << std::string("\"\\u0001\\u001f\"");
    // The length 3 is given because a literal taken without it would end at the NUL, leaving just
    // "a" to test.
    QTest::addRow("NUL inside a text") << Json(std::string("a\0b", 3)) << std::string("\"a\\u0000b\"");
    // JSON demands escapes for the quote, the backslash and controls below 0x20. DEL is 0x7f, so
    // it lies outside that range and is written as it is.
    QTest::addRow("slash and DEL stay raw") << Json("a/b\x7f") << std::string("\"a/b\x7f\"");
    // The three characters take two, three and four bytes in UTF-8, so each multi-byte length
    // passes through the writer once.
    QTest::addRow("non-ASCII stays raw") << Json("é€😀") << std::string("\"é€😀\"");
    QTest::addRow("array of arrays") << Json::array({Json::array({1}), Json::array()})
                                     << std::string("[\n  [\n    1\n  ],\n  []\n]");
}

void TestVelmoraUtils::prettyForm()
{
    QFETCH(Json, value);
    QFETCH(std::string, expected);
    QCOMPARE(prettyJson(value), expected);
}

void TestVelmoraUtils::compactForm_data()
{
    QTest::addColumn<Json>("value");
    QTest::addColumn<std::string>("expected");
    QTest::addRow("empty object") << Json::object() << std::string("{}");
    // A braced list of pairs that start with a text becomes an object, which is why {{"c",
    // nullptr}} is written as {"c":null}. The list for "a" uses Json::array to say plainly that an
    // array is meant.
    QTest::addRow("nested") << Json{{"a", Json::array({1, 2.5, "x"})}, {"b", {{"c", nullptr}}}}
                            << std::string(R"({"a":[1,2.5,"x"],"b":{"c":null}})");
    // Both elements equal one, yet the real and the integer must stay distinguishable in the
    // compact form too.
    QTest::addRow("whole real") << Json::array({1.0, 1}) << std::string("[1.0,1]");
}

void TestVelmoraUtils::compactForm()
{
    QFETCH(Json, value);
    QFETCH(std::string, expected);
    QCOMPARE(compactJson(value), expected);
}

// The rows pin where plain digits give way to an exponent: 1e20 and 0.000001 are still plain, 1e21
// and 1e-7 are not. A whole number gets ".0" in plain digits but not in exponent form, so 1e21 is
// "1e+21". A positive exponent carries its plus sign.
void TestVelmoraUtils::realNumbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<std::string>("expected");
    QTest::addRow("whole") << 320.0 << std::string("320.0");
    QTest::addRow("fraction") << 2.5 << std::string("2.5");
    QTest::addRow("shortest round trip") << 0.1 << std::string("0.1");
    // The sum is the double just above the one nearest 0.3, so it takes 17 significant digits to
    // read back to the same value; fewer would turn it into another double.
    QTest::addRow("sum that is not 0.3") << (0.1 + 0.2) << std::string("0.30000000000000004");
    QTest::addRow("zero") << 0.0 << std::string("0.0");
    // Since -0.0 == 0.0 is true, a check by comparison cannot see the sign. Comparing the written
    // texts can.
    QTest::addRow("negative zero") << -0.0 << std::string("-0.0");
    QTest::addRow("negative") << -1.5 << std::string("-1.5");
    QTest::addRow("1e15 in plain digits") << 1e15 << std::string("1000000000000000.0");
    QTest::addRow("1e20 in plain digits") << 1e20 << std::string("100000000000000000000.0");
    QTest::addRow("1e21 in exponent form") << 1e21 << std::string("1e+21");
    QTest::addRow("1.5e300") << 1.5e300 << std::string("1.5e+300");
    QTest::addRow("0.000001 in plain digits") << 0.000001 << std::string("0.000001");
    QTest::addRow("1e-7 in exponent form") << 1e-7 << std::string("1e-7");
    QTest::addRow("1.25e-7") << 1.25e-7 << std::string("1.25e-7");
    QTest::addRow("large with fraction") << 123456789.125 << std::string("123456789.125");
    // JSON has no way to write NaN, so null takes its place; the value does not survive a round
    // trip.
    QTest::addRow("not a number") << std::nan("") << std::string("null");
}

void TestVelmoraUtils::realNumbers()
{
    QFETCH(double, value);
    QFETCH(std::string, expected);
    QCOMPARE(formatReal(value), expected);
    // The same expectation is put to the JSON writer, so the direct function and the writer cannot
    // drift apart in how they show a real.
    QCOMPARE(prettyJson(Json(value)), expected);
}

void TestVelmoraUtils::prettyFormReadsBackToTheSameValue()
{
    const Json value = parseJson(R"({"name":"Pets","n":[1,-2,3.25,1e300,5e-324,true,null],"o":{"é":"\u001f"}})");
    const Json again = parseJson(prettyJson(value));
    // Comparing the written texts is stricter than ==, which in this library treats the integer 1
    // and the real 1.0 as equal and would miss a number that changed its kind.
    QCOMPARE(compactJson(again), compactJson(value));
    // Index 4 is 5e-324. Had both parses rounded it to zero, the texts above would still agree, so
    // the value itself is checked as well.
    QCOMPARE(again["n"][4].get<double>(), 5e-324);
}

void TestVelmoraUtils::exponentDoesNotDependOnEarlierNumbers()
{
    // A longer number written just before leaves its digits behind the exponent of the next one.
    for (int i = 0; i < 3; ++i) {
        // The rounds repeat so that this long number also follows the short ones, and the short
        // ones are written again after it. Each must come out the same whatever was formatted
        // before.
        QCOMPARE(formatReal(1.2345678901234567e-100), std::string("1.2345678901234567e-100"));
        QCOMPARE(formatReal(9.99e21), std::string("9.99e+21"));
        QCOMPARE(formatReal(-1.5e-7), std::string("-1.5e-7"));
    }
    // The number is above 2^64 - 1, so no 64-bit integer holds it: it is kept as a double and
    // written in the shortest digits that read back to it.
    QCOMPARE(compactJson(parseJson("9990000000000001487690")), std::string("9.99e+21"));
}

void TestVelmoraUtils::invalidUtf8IsReplacedWhenWritten()
{
    // The literals are split before "b" because a hex escape takes in as many hex digits as
    // follow: "\xffb" would be one escape, too large for a char. The byte 0xff never occurs in
    // UTF-8, so it becomes U+FFFD, whose bytes are EF BF BD.
    QCOMPARE(prettyJson(Json(std::string("a\xff"
                                         "b"))),
             std::string("\"a\xEF\xBF\xBD"
                         "b\""));
    // ED A0 80 would encode the surrogate U+D800, which UTF-8 forbids. Each of its three bytes is
    // replaced by itself, giving three U+FFFD, while the valid C3 A9 before it is left alone.
    QCOMPARE(toValidUtf8("ok \xC3\xA9 \xED\xA0\x80"), std::string("ok \xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"));
}

void TestVelmoraUtils::tryDecodeJson_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::optional<std::string>>("expected"); // compact form of the decoded value
    QTest::addRow("not JSON") << std::string("{abc") << std::optional<std::string>();
    QTest::addRow("integer") << std::string("42") << std::optional<std::string>("42");
    // null is well-formed JSON but gives no value, so a caller cannot tell it from text that
    // failed to parse.
    QTest::addRow("null is none") << std::string("null") << std::optional<std::string>();
    QTest::addRow("empty text") << std::string() << std::optional<std::string>();
    QTest::addRow("object with blanks") << std::string(" { \"a\" : [ 1 ] } ")
                                        << std::optional<std::string>(R"({"a":[1]})");
    // One value has to fill the whole text; a complete object followed by more is refused, not cut
    // short.
    QTest::addRow("trailing garbage") << std::string("{} x") << std::optional<std::string>();
    QTest::addRow("text value") << std::string("\"hi\"") << std::optional<std::string>("\"hi\"");
}

void TestVelmoraUtils::tryDecodeJson()
{
    QFETCH(std::string, text);
    QFETCH(std::optional<std::string>, expected);
    const auto value = velmora::tryDecodeJson(text);
    // compactJson runs just when there is a value to read. Comparing its text lets one column
    // serve values of different kinds, with an empty optional for "nothing decoded".
    QCOMPARE(value ? std::optional(compactJson(*value)) : std::nullopt, expected);
}

void TestVelmoraUtils::normalizeJson_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("expected");
    // Text that does not decode comes back byte for byte, with the blanks at both ends.
    QTest::addRow("not JSON stays with its blanks") << std::string("  not json  ") << std::string("  not json  ");
    QTest::addRow("compact array") << std::string("[1,2]") << std::string("[\n  1,\n  2\n]");
    // null is left alone, leading blank included, in line with tryDecodeJson giving nothing for
    // it.
    QTest::addRow("null stays as written") << std::string(" null") << std::string(" null");
    QTest::addRow("object") << std::string(R"({"a":1.0})") << std::string("{\n  \"a\": 1.0\n}");
    // Only the layout changes: numbers a double would re-write, and repeated keys, stay as written.
    QTest::addRow("numbers as written") << std::string(R"([12345678901234567890123,1.10,1e400,-0,1E+2])")
                                        << std::string(
                                               "[\n  12345678901234567890123,\n  1.10,\n  1e400,\n  -0,\n  1E+2\n]");
    // A decoded object holds a key once, so printing one would lose a member. Both "a" members
    // must appear in their places, which rules out a detour through Json.
    QTest::addRow("repeated keys where they stand")
        << std::string(R"({"a":1,"b":2,"a":3})") << std::string("{\n  \"a\": 1,\n  \"b\": 2,\n  \"a\": 3\n}");
}

void TestVelmoraUtils::normalizeJson()
{
    QFETCH(std::string, text);
    QFETCH(std::string, expected);
    QCOMPARE(velmora::normalizeJson(text), expected);
}

void TestVelmoraUtils::jsonStringEqualsRespectsMemberOrder()
{
    const Json ab = parseJson(R"({"a":1,"b":2})");
    const Json ba = parseJson(R"({"b":2,"a":1})");
    // Blanks in the source text do not count: both sides are decoded values by the time they are
    // compared.
    QVERIFY(jsonStringEquals(ab, parseJson(" { \"a\" : 1 , \"b\" : 2 } ")));
    QVERIFY(!jsonStringEquals(ab, ba));
    // The library's own == calls these two equal, so it could not stand in for jsonStringEquals
    // here.
    QVERIFY(!jsonStringEquals(Json(1), Json(1.0)));
}

void TestVelmoraUtils::resolveVariables_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("variables");
    QTest::addColumn<std::string>("expected");
    // The variables travel as JSON text and are parsed in the test slot, so a row can also pass
    // something that is not an object. Each named entry serves a row below, down to a null, a list
    // and a value that looks like a placeholder.
    const std::string base = R"({"baseUrl":"https://api.example.test","port":8080,"ratio":2.5,"whole":1.0,)"
                             R"("on":true,"nothing":null,"api-key":"k","user_id2":"u","loop":"{{baseUrl}}",)"
                             R"("list":[1,"a"]})";
    QTest::addRow("url") << std::string("{{baseUrl}}/users") << base << std::string("https://api.example.test/users");
    QTest::addRow("missing variable") << std::string("{{baseUrl}}/users") << std::string("{}")
                                      << std::string("{{baseUrl}}/users");
    QTest::addRow("inner blanks") << std::string("{{ baseUrl }}") << base << std::string("https://api.example.test");
    QTest::addRow("tabs and line breaks")
        << std::string("{{\t\nbaseUrl \r}}") << base << std::string("https://api.example.test");
    QTest::addRow("case matters") << std::string("{{BASEURL}}") << base << std::string("{{BASEURL}}");
    QTest::addRow("integer") << std::string(":{{port}}") << base << std::string(":8080");
    QTest::addRow("real") << std::string("{{ratio}}|{{whole}}") << base << std::string("2.5|1.0");
    QTest::addRow("flag") << std::string("{{on}}") << base << std::string("true");
    // A null counts as undefined, and the placeholder stays exactly as typed, inner blanks
    // included, instead of turning into "null" or nothing.
    QTest::addRow("null leaves placeholder")
        << std::string("x{{ nothing }}y") << base << std::string("x{{ nothing }}y");
    QTest::addRow("hyphen and underscore names") << std::string("{{api-key}}{{user_id2}}") << base << std::string("ku");
    // The text stays because base holds no variable called base.url. The dots alone do not decide
    // it: placeholderGrammar_data has a dotted name, api.key, that is read as a name.
    QTest::addRow("dotted name is not a placeholder")
        << std::string("{{base.url}}") << base << std::string("{{base.url}}");
    QTest::addRow("name with a blank is not a placeholder")
        << std::string("{{first name}}") << base << std::string("{{first name}}");
    // Replacement is a single pass: the inserted "{{baseUrl}}" is output, not input. A variable
    // whose value names itself can therefore not cause an endless loop.
    QTest::addRow("value is not searched again") << std::string("{{loop}}") << base << std::string("{{baseUrl}}");
    // Of three opening braces the last two open the placeholder; the first is ordinary text and is
    // kept in front of the value.
    QTest::addRow("extra opening brace") << std::string("{{{baseUrl}}") << base
                                         << std::string("{https://api.example.test");
    QTest::addRow("adjacent placeholders") << std::string("{{port}}{{port}}") << base << std::string("80808080");
    QTest::addRow("unclosed") << std::string("{{baseUrl") << base << std::string("{{baseUrl");
    QTest::addRow("list as compact JSON") << std::string("{{list}}") << base << std::string(R"([1,"a"])");
    // With null in place of an object there are no variables to find, so the placeholder stays and
    // nothing is thrown.
    QTest::addRow("variables not an object")
        << std::string("{{port}}") << std::string("null") << std::string("{{port}}");
}

void TestVelmoraUtils::resolveVariables()
{
    QFETCH(std::string, text);
    QFETCH(std::string, variables);
    QFETCH(std::string, expected);
    QCOMPARE(velmora::resolveVariables(text, parseJson(variables)), expected);
}

void TestVelmoraUtils::resolveStringMapKeepsOrderAndMergesKeys()
{
    const Json variables = parseJson(R"({"h":"X-Trace","v":"1"})");
    // Once resolved, "{{h}}" and the last key are both "X-Trace". The later value "b" replaces
    // "a", but the entry keeps the earlier position, between Accept and Z.
    const OrderedStringMap map{{"Accept", "{{v}}"}, {"{{h}}", "a"}, {"Z", "z"}, {"X-Trace", "b"}};
    const OrderedStringMap expected{{"Accept", "1"}, {"X-Trace", "b"}, {"Z", "z"}};
    QCOMPARE(resolveStringMap(map, variables), expected);
    // Checks the merged key's place by index, so the order is tested without relying on what ==
    // compares for this map.
    QCOMPARE(resolveStringMap(map, variables).entries()[1].first, std::string("X-Trace"));
}

void TestVelmoraUtils::estimateSizeBytes_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<qint64>("expected");
    // The explicit qint64 matters because a plain 2 would be streamed as int, and Qt Test stops on
    // a value whose type differs from its column.
    QTest::addRow("one é") << std::string("é") << qint64(2);
    QTest::addRow("empty") << std::string() << qint64(0);
    // The size counts UTF-8 bytes, not characters: four for the emoji and one for "a" make five.
    QTest::addRow("emoji") << std::string("😀a") << qint64(5);
}

void TestVelmoraUtils::estimateSizeBytes()
{
    QFETCH(std::string, text);
    QFETCH(qint64, expected);
    QCOMPARE(velmora::estimateSizeBytes(text), expected);
}

// The identifier is a 64-bit FNV-1a hash of the JSON text, written in decimal. For "{}" that
// means: take the starting constant, XOR in "{", multiply by the prime, then do the same with "}".
// The unsigned arithmetic wraps modulo 2^64, which the hash relies on.
void TestVelmoraUtils::stableIdentifierDependsOnlyOnText()
{
    const std::string first = stableIdentifier(parseJson("{}"));
    // Blanks in the source make no difference, because the identifier is taken from the decoded
    // value.
    QCOMPARE(stableIdentifier(parseJson(" { } ")), first);
    // Needed before the digit check, since std::all_of is true for an empty range.
    QVERIFY(!first.empty());
    QVERIFY(std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; }));
    QVERIFY(stableIdentifier(parseJson(R"({"a":1})")) != first);
    // FNV-1a of "{}" – the value must never change between releases, or stored ids would drift.
    QCOMPARE(first, std::to_string(((14695981039346656037ull ^ '{') * 1099511628211ull ^ '}') * 1099511628211ull));
}

void TestVelmoraUtils::localTimestampHasTheStoredShape()
{
    // The fraction has either three or six digits, and no time zone follows it.
    const QRegularExpression shape(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?$)"));
    // Which of the two lengths appears depends on the clock, so several stamps are taken to give
    // both a chance.
    for (int i = 0; i < 20; ++i) {
        const QString stamp = QString::fromStdString(localTimestamp());
        QVERIFY2(shape.match(stamp).hasMatch(), qPrintable(stamp));
        // 19 characters of date and time, the dot and six digits make 26. Six digits ending in
        // "000" would say no more than three, so such a stamp must use the short form.
        if (stamp.size() == 26) QVERIFY2(!stamp.endsWith(QStringLiteral("000")), qPrintable(stamp));
    }
}

void TestVelmoraUtils::failuresNameTheirCause()
{
    // Turns a throw into the exception_ptr that failureMessage takes. Catching with "..." matters
    // because one case below throws an int, which is no std::exception.
    const auto thrown = [](auto throwIt) {
        try {
            throwIt();
        } catch (...) {
            return std::current_exception();
        }
        // Reached when nothing was thrown; the null pointer has the same type as the other return,
        // as a lambda with a deduced return type requires.
        return std::exception_ptr();
    };
    QCOMPARE(velmora::failureMessage(thrown([] { throw std::bad_alloc(); }), "import the document"),
             std::string("not enough memory to import the document"));
    // An error that brings its own message is shown unchanged, and the task name "save" does not
    // appear.
    QCOMPARE(velmora::failureMessage(thrown([] { throw velmora::StorageError("Could not write x"); }), "save"),
             std::string("Could not write x"));
    // Memory that runs out on a worker thread arrives wrapped, and is still named.
    QFuture<int> worker = QtConcurrent::run([]() -> int { throw std::bad_alloc(); });
    QCOMPARE(velmora::failureMessage(thrown([&] {
                                         // Both calls stand inside the lambda because either may
                                         // rethrow what the worker threw; waiting outside would
                                         // let the exception escape the helper.
                                         worker.waitForFinished();
                                         worker.result();
                                     }),
                                     "read the response"),
             std::string("not enough memory to read the response"));
    // A bare library class name never reaches a person; a library's own words do.
    QCOMPARE(velmora::failureMessage(thrown([] { throw std::exception(); }), "import shop.json"),
             std::string("could not import shop.json: an unexpected failure"));
    // Asking for more than max_size() throws std::length_error, not bad_alloc, without allocating.
    // It is reported as a lack of memory all the same.
    QCOMPARE(velmora::failureMessage(thrown([] { std::string().reserve(std::string().max_size() + 1); }),
                                     "import shop.json"),
             std::string("not enough memory to import shop.json"));
    QCOMPARE(velmora::failureMessage(thrown([] { throw std::runtime_error("the disk is on fire"); }), "save"),
             std::string("the disk is on fire"));
    // An int carries no text to show, so the message is built from the task name alone.
    QCOMPARE(velmora::failureMessage(thrown([] { throw 7; }), "save"),
             std::string("could not save: an unexpected failure"));
}

void TestVelmoraUtils::dynamicVariablesAreFilledFresh_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shape"); // what every value of it looks like
    // Version 4 of the UUID layout: the third group starts with 4 for the version, and the fourth
    // with 8, 9, a or b for the variant.
    const QString uuid = QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    QTest::newRow("guid") << "$guid" << uuid;
    QTest::newRow("randomUUID") << "$randomUUID" << uuid;
    // Seconds since 1970 have ten digits from 2001 until 2286, so a count in milliseconds, with
    // thirteen, would fail.
    QTest::newRow("timestamp") << "$timestamp"
                               << "[0-9]{10}";
    QTest::newRow("isoTimestamp") << "$isoTimestamp"
                                  << "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z";
    // The range includes its upper end: 1000 is the one four-digit value allowed.
    QTest::newRow("randomInt") << "$randomInt"
                               << "(1000|[0-9]{1,3})";
    QTest::newRow("randomAlphaNumeric") << "$randomAlphaNumeric"
                                        << "[a-z0-9]";
    QTest::newRow("randomBoolean") << "$randomBoolean"
                                   << "(true|false)";
    QTest::newRow("randomEmail") << "$randomEmail"
                                 << "[A-Za-z]+\\.[A-Za-z-]+@example\\.(com|net|org)";
    QTest::newRow("randomFirstName") << "$randomFirstName"
                                     << "[A-Z][a-z]+";
    QTest::newRow("randomLastName") << "$randomLastName"
                                    << "[A-Z][A-Za-z-]+";
    QTest::newRow("randomFullName") << "$randomFullName"
                                    << "[A-Z][a-z]+ [A-Z][A-Za-z-]+";
    QTest::newRow("randomUserName") << "$randomUserName"
                                    << "[A-Za-z]+\\.[A-Za-z-]+[0-9]{1,2}";
    QTest::newRow("randomPassword") << "$randomPassword"
                                    << "[a-z0-9]{15}";
    QTest::newRow("randomColor") << "$randomColor"
                                 << "[a-z]+";
    QTest::newRow("randomWord") << "$randomWord"
                                << "[a-z]+";
    QTest::newRow("randomIP") << "$randomIP"
                              << "([0-9]{1,3}\\.){3}[0-9]{1,3}";
    QTest::newRow("randomUrl") << "$randomUrl"
                               << "https://[a-z]+\\.example\\.(com|net|org)";
}

void TestVelmoraUtils::dynamicVariablesAreFilledFresh()
{
    QFETCH(QString, name);
    QFETCH(QString, shape);
    QVERIFY(isDynamicVariable(name.toStdString()));
    // The iterators come from two separate calls, so dynamicVariableNames() must refer to the same
    // stored list both times for the comparison to mean anything.
    QVERIFY(std::ranges::find(dynamicVariableNames(), name.toStdString()) != dynamicVariableNames().end());
    // Anchored at both ends so that a longer text with a fitting part fails. Shapes that are a
    // bare choice, such as (true|false), need their brackets, or "^" and "$" would each bind to
    // one alternative.
    const QRegularExpression whole(QStringLiteral("^") + shape + QStringLiteral("$"));
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        // The empty object matters: a variable defined under the same name would win over the
        // generated value.
        const std::string value = velmora::resolveVariables("{{" + name.toStdString() + "}}", Json::object());
        QVERIFY2(whole.match(QString::fromStdString(value)).hasMatch(), value.c_str());
        seen.insert(value);
    }
    // Filled anew every time: only a clock that reads seconds, or a choice of two, may repeat itself in 50 tries.
    const bool few = name == "$timestamp" || name == "$isoTimestamp" || name == "$randomBoolean";
    // Eleven different values in 50 tries are enough. The tightest case is a single character out
    // of 36, where about 27 different ones are to be expected.
    QVERIFY2(seen.size() > (few ? 0u : 10u), qPrintable(name));
    if (name == "$timestamp") {
        // The set is sorted as text; with ten digits throughout, that is also the order in time,
        // so this is the earliest stamp. The five seconds below leave room for a slow run.
        const qint64 at = std::stoll(*seen.begin());
        QVERIFY(std::abs(at - QDateTime::currentSecsSinceEpoch()) <= 5);
    }
}

void TestVelmoraUtils::dynamicVariablesAmongOthers()
{
    // Each place gets its own value; an unknown "$" name is undefined like any other; a variable of that name wins.
    const std::string text = "{{$guid}}|{{$guid}}|{{$nope}}|{{host}}";
    const std::string sent = velmora::resolveVariables(text, Json{{"host", "h.test"}});
    const QStringList parts = QString::fromStdString(sent).split('|');
    // None of the expected values contains "|", so the split gives back one part per placeholder.
    QCOMPARE(parts.size(), 4);
    QVERIFY(parts[0] != parts[1]);
    QCOMPARE(parts[2], QStringLiteral("{{$nope}}"));
    QCOMPARE(parts[3], QStringLiteral("h.test"));
    std::vector<std::string> undefined;
    // Names are added to the vector passed in. "$guid" is not defined in the variables either, but
    // it can be generated, so just "$nope" is reported.
    collectUndefinedVariables(text, Json{{"host", "h.test"}}, undefined);
    QCOMPARE(undefined, std::vector<std::string>{"$nope"});
    QCOMPARE(undefinedPlaceholderSpans(text, Json{{"host", "h.test"}}).size(), std::size_t{1});
    QCOMPARE(velmora::resolveVariables("{{$guid}}", Json{{"$guid", "fixed"}}), std::string("fixed"));
    // The dollar sign is part of the name, and upper and lower case are told apart.
    QVERIFY(!isDynamicVariable("guid") && !isDynamicVariable("$Guid"));
}

void TestVelmoraUtils::pathVariables_data()
{
    QTest::addColumn<std::string>("url");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<std::string>("filled"); // with id=7 and name=a b
    QTest::addColumn<QStringList>("empty");
    // The blank in "a b" is percent-encoded as it enters the path, so the filled URL stays valid.
    QTest::newRow("segments") << std::string("https://h.test/users/:id/files/:name") << QStringList{"id", "name"}
                              << std::string("https://h.test/users/7/files/a%20b") << QStringList{};
    // The colon before 8080 follows the host, not a slash, so it starts no variable.
    QTest::newRow("the port is no variable")
        << std::string("http://h:8080/:id") << QStringList{"id"} << std::string("http://h:8080/7") << QStringList{};
    // Without "://" the text up to the first slash is still the host, and its port is left alone.
    QTest::newRow("nor is the host without a scheme")
        << std::string("localhost:9/:id") << QStringList{"id"} << std::string("localhost:9/7") << QStringList{};
    // A name used twice is listed once, but both places are filled. "{{baseUrl}}" is left for
    // resolveVariables.
    QTest::newRow("a placeholder's host")
        << std::string("{{baseUrl}}/:id/:id") << QStringList{"id"} << std::string("{{baseUrl}}/7/7") << QStringList{};
    // A variable is a whole segment: a colon, then a name. "p:batchGet" and "x:y" have text before
    // the colon, and "/:/" has no name after it.
    QTest::newRow("only whole segments") << std::string("https://h/v1/p:batchGet/:/x:y") << QStringList{}
                                         << std::string("https://h/v1/p:batchGet/:/x:y") << QStringList{};
    // The path ends at "?" or "#". The map has a value for "name", yet both places after that
    // point stay as written.
    QTest::newRow("not in the query or the fragment")
        << std::string("https://h/:id?x=/:name#/:name") << QStringList{"id"}
        << std::string("https://h/7?x=/:name#/:name") << QStringList{};
    // The map does hold "other", but with an empty value. The segment keeps its ":other" and the
    // name is reported in empty, so the caller can tell what is still to be filled.
    QTest::newRow("one without a value") << std::string("https://h/:id/:other") << QStringList{"id", "other"}
                                         << std::string("https://h/7/:other") << QStringList{"other"};
    QTest::newRow("no path") << std::string("https://h") << QStringList{} << std::string("https://h") << QStringList{};
}

void TestVelmoraUtils::pathVariables()
{
    QFETCH(std::string, url);
    QFETCH(QStringList, names);
    QFETCH(std::string, filled);
    QFETCH(QStringList, empty);
    const auto list = [](const std::vector<std::string>& values) {
        QStringList out;
        for (const std::string& value : values) out << QString::fromStdString(value);
        return out;
    };
    QCOMPARE(list(pathVariableNames(url)), names);
    const FilledPath path = fillPathVariables(url, OrderedStringMap{{"id", "7"}, {"name", "a b"}, {"other", ""}});
    QCOMPARE(path.url, filled);
    QCOMPARE(list(path.empty), empty);
    // The table follows the URL, keeping the values it had.
    const OrderedStringMap table = pathVariablesFor(url, OrderedStringMap{{"id", "7"}, {"gone", "x"}});
    QStringList keys;
    for (const auto& [key, value] : table) keys << QString::fromStdString(key);
    // "gone" is dropped because the URL does not use it, names new to the table are added, and the
    // order is that of the URL.
    QCOMPARE(keys, names);
    // Guarded because rows without an "id" segment have no such entry, and the result of find
    // could not be dereferenced.
    if (names.contains(QStringLiteral("id"))) QCOMPARE(*table.find("id"), std::string("7"));
}

// Supplies main() with a QCoreApplication, so the tests run without a display. Slots may be
// defined after it, since the class is fully declared above; the moc include has to stay in this
// file because Q_OBJECT is used in a source file, not a header.
QTEST_GUILESS_MAIN(TestVelmoraUtils)
void TestVelmoraUtils::placeholderGrammar_data()
{
    // The text, then each placeholder's name as the grammar reads it, joined with "|".
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("names");
    const auto row = [](const char* name, const char16_t* text, const char* names) {
        QTest::newRow(name) << QString::fromUtf16(text) << names;
    };
    row("a name", u"{{baseUrl}}/items", "baseUrl");
    row("white space around the name", u"{{ token\t}}", "token");
    row("dots, dashes, dollars and digits", u"{{api.key}}{{x-1}}{{$guid}}", "api.key|x-1|$guid");
    row("several, none overlapping", u"{{a}}{{b}} and {{c}}", "a|b|c");
    row("not a name: a space inside", u"{{a b}}", "");
    // Names are limited to ASCII: "é" is a letter, but does not count as one here.
    row("not a name: other characters", u"{{#each}} {{a/b}} {{é}}", "");
    row("empty", u"{{}} {{ }}", "");
    // A single "}" does not close a placeholder, and the second opening is never closed, so
    // neither gives a name.
    row("unclosed", u"{{a} {{b", "");
    row("a third brace is text before it", u"{{{a}}}", "a");
    // The offsets differ between the two encodings here: the placeholder begins at byte 7 but at
    // UTF-16 unit 3.
    row("after text that is not ASCII", u"名前 {{name}} ✓", "name");
    row("a line break is white space", u"{{\nname\n}}", "name");
}

void TestVelmoraUtils::placeholderGrammar()
{
    QFETCH(QString, text);
    QFETCH(QString, names);
    // Cuts the names out of the view by their offsets. nameBegin and nameEnd leave out the braces
    // and the white space, whereas begin and end cover the whole placeholder.
    const auto namesOf = [](const auto& view, const auto& spans, const auto& toText) {
        QStringList found;
        for (const PlaceholderSpan& span : spans)
            found << toText(view.substr(span.nameBegin, span.nameEnd - span.nameBegin));
        return found.join(u'|');
    };
    // The same placeholders, read as UTF-8 bytes and as UTF-16 units, each in its own units.
    const std::string bytes = text.toStdString();
    const std::string_view byteView(bytes);
    const std::vector<PlaceholderSpan> byteSpans = placeholdersIn(byteView);
    QCOMPARE(namesOf(byteView, byteSpans,
                     [](std::string_view name) { return QString::fromUtf8(name.data(), qsizetype(name.size())); }),
             names);
    // utf16() returns a pointer to another 16-bit type, hence the cast. The view borrows the
    // QString's memory, so text must not change while it is in use.
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    const std::vector<PlaceholderSpan> unitSpans = placeholdersIn(units);
    QCOMPARE(namesOf(units, unitSpans,
                     [](std::u16string_view name) { return QString::fromUtf16(name.data(), qsizetype(name.size())); }),
             names);
    QCOMPARE(unitSpans.size(), byteSpans.size());
    for (const PlaceholderSpan& span : unitSpans) QCOMPARE(text.mid(qsizetype(span.begin), 2), QStringLiteral("{{"));
    // Sending reads the same grammar: each name defined is replaced, and nothing else.
    Json variables = Json::object();
    // Splitting an empty text would otherwise give one empty part, and a variable with an empty
    // name would be defined for the rows that expect no placeholder.
    for (const QString& name : names.split(u'|', Qt::SkipEmptyParts)) variables[name.toStdString()] = "V";
    std::string expected = bytes;
    // Works from the last span to the first because "V" is shorter than what it replaces: changing
    // "{{a}}" first would move everything behind it by four bytes and make the later offsets
    // wrong.
    for (auto span = byteSpans.rbegin(); span != byteSpans.rend(); ++span)
        expected.replace(span->begin, span->end - span->begin, "V");
    QCOMPARE(velmora::resolveVariables(bytes, variables), expected);
}

void TestVelmoraUtils::differingLines_data()
{
    using Lines = std::vector<std::size_t>;
    QTest::addColumn<std::string>("before");
    QTest::addColumn<std::string>("after");
    // Indexes count from zero: "removed" refers to lines of the first text, "added" to lines of
    // the second.
    QTest::addColumn<Lines>("removed");
    QTest::addColumn<Lines>("added");
    QTest::addRow("same") << std::string("a\nb") << std::string("a\nb") << Lines{} << Lines{};
    // Lines{2} is a list with the one index 2, not two zeros, because braces prefer the list
    // constructor. A changed line counts as removed and added at once.
    QTest::addRow("one line changed") << std::string("{\n  a: 1,\n  b: 2\n}") << std::string("{\n  a: 1,\n  b: 3\n}")
                                      << Lines{2} << Lines{2};
    QTest::addRow("line added in the middle") << std::string("a\nc") << std::string("a\nb\nc") << Lines{} << Lines{1};
    QTest::addRow("lines removed at the ends")
        << std::string("x\na\nb\ny") << std::string("a\nb") << Lines{0, 3} << Lines{};
    // A repeated line is matched once: the one left over is the change.
    QTest::addRow("repeated lines") << std::string("a\nb\na\nb") << std::string("a\nb") << Lines{2, 3} << Lines{};
    // There is no notion of a move: "b" and "c" are kept as the longest common run, and "a" is
    // removed at 0 and added at 2.
    QTest::addRow("moved line") << std::string("a\nb\nc") << std::string("b\nc\na") << Lines{0} << Lines{2};
    QTest::addRow("against nothing") << std::string("{\n}") << std::string("{}") << Lines{0, 1} << Lines{0};
}

void TestVelmoraUtils::differingLines()
{
    using Lines = std::vector<std::size_t>;
    QFETCH(std::string, before);
    QFETCH(std::string, after);
    QFETCH(Lines, removed);
    QFETCH(Lines, added);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(velmora::differingLines(before, after), (LineDifference{removed, added}));
    // Past the bound between the shared ends, everything between them is marked (an exact answer would keep one
    // line of the reversed order).
    std::string forwards;
    std::string backwards;
    for (int i = 0; i < 2100; ++i) {
        forwards += std::to_string(i) + "\n";
        // Inserting at the front reverses the order: forwards runs from 0 to 2099, backwards from
        // 2099 to 0.
        backwards.insert(0, std::to_string(i) + "\n");
    }
    const LineDifference rough = velmora::differingLines("head\n" + forwards + "tail", "head\n" + backwards + "tail");
    QCOMPARE(rough.before.front(), std::size_t{1});
    // Of 2102 lines the two shared ends are left out. An exact comparison would match one line and
    // give 2099, so 2100 shows that the rough answer was taken.
    QCOMPARE(rough.before.size(), std::size_t{2100});
    QCOMPARE(rough.after.size(), std::size_t{2100});
}

void TestVelmoraUtils::openPlaceholderNames()
{
    const auto open = [](std::string_view text) { return openPlaceholderName(text); };
    // The result is the offset where the name starts, past the blank: "x", a blank, two braces and
    // another blank take offsets 0 to 4.
    QCOMPARE(open("x {{ bas"), std::optional<std::size_t>(5));
    // A name not begun yet counts as open; the offset then equals the length of the text.
    QCOMPARE(open("{{"), std::optional<std::size_t>(2));
    QCOMPARE(open("{{api.k"), std::optional<std::size_t>(2));
    QCOMPARE(open("{{a}} b"), std::nullopt);
    QCOMPARE(open("{ a"), std::nullopt);
    // A blank after the name has begun rules it out, just as it does in a closed placeholder.
    QCOMPARE(open("{{a b"), std::nullopt);
}

#include "test_velmora_utils.moc"
