// The display text of response bodies: the pretty form written straight from the text must be exactly the tree
// path's (prettyJson of parseJson) on every input, and the shared text's line index must match its lines.
#include "core/services/http/request_execution_service.h"
#include "core/utilities/json_index.h"
#include "core/utilities/json_text.h"
#include "core/utilities/shared_text.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/test_printers.h"

#include <QTest>

#include <nlohmann/json.hpp>

#include <random>

using namespace velmora;

namespace {

// Holds the fast paths for JSON text against a plain tree of the same text. This function gives
// the reference answer, nothing for refused text and otherwise the tree's pretty form, and
// prettyJsonText must return the same for fixed rows, seeded random documents and damaged copies
// of them. compareIndexWithTree does the like for JsonIndex by building a tree back from its
// nodes. The remaining slots check what RequestExecutionService keeps of a response body, and how
// SharedText splits lines and shares its buffer.
std::optional<std::string> treePath(std::string_view text)
{
    const auto value = tryDecodeJson(text);
    if (!value) return std::nullopt;
    return prettyJson(*value);
}

// Random documents with the features that make the two paths differ when one of them is wrong: escapes of every
// kind, non-ASCII text, repeated keys, numbers at the edges of their types, odd white space, deep nesting.
class DocumentGenerator
{
public:
    // The seed fixes the whole document, so a failure that names its seed can be repeated with the
    // same standard library; another library may map the engine's numbers to choices differently.
    explicit DocumentGenerator(unsigned seed)
        : m_random(seed)
    {
    }

    std::string document()
    {
        std::string out;
        space(out);
        value(out, 0);
        space(out);
        return out;
    }

private:
    // Gives a number from 0 to n - 1, so n must be at least 1 and has to match the size of the
    // table it indexes.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    void space(std::string& out)
    {
        // Three of the eight entries are empty, so compact stretches are common. The others use
        // only space, tab, line feed and carriage return, the white space JSON allows.
        static const char* kSpaces[] = {"", "", "", " ", "\n  ", "\t", "\r\n", "  \n\t "};
        out += kSpaces[below(8)];
    }

    void value(std::string& out, int depth)
    {
        // Kinds 0 and 1 are containers; from depth 7 on, the draw gives only 2 to 7, so at most
        // seven containers nest. The bound is needed: an object has 8.9 members on average and an
        // array 2.5 items, so a value has about 11.4 / 8 = 1.4 children and documents would tend
        // to grow without end.
        const int kind = depth > 6 ? 2 + below(6) : below(8);
        switch (kind) {
        case 0:
            object(out, depth);
            break;
        case 1:
            array(out, depth);
            break;
        case 2:
        case 3:
            string(out);
            break;
        case 4:
        case 5:
            number(out);
            break;
        // Kinds 6 and 7, so literals are as likely as texts and as numbers.
        default: {
            static const char* kLiterals[] = {"true", "false", "null"};
            out += kLiterals[below(3)];
        }
        }
    }

    void object(std::string& out, int depth)
    {
        out += '{';
        space(out);
        // One object in four gets 20 to 39 members, the others 0 to 4.
        const int count = below(4) == 0 ? 20 + below(20) : below(5); // some past the size where keys are hashed
        for (int i = 0; i < count; ++i) {
            if (i) out += ',';
            space(out);
            // About one name in six is k0. At even places its first letter is written as an
            // escape, so a repeat is found only if names are compared after decoding.
            if (below(6) == 0)
                out += i % 2 ? "\"k0\"" : "\"\\u006b0\""; // a repeat, sometimes spelled otherwise
            else
                string(out);
            space(out);
            out += ':';
            space(out);
            value(out, depth + 1);
            space(out);
        }
        out += '}';
    }

    void array(std::string& out, int depth)
    {
        out += '[';
        space(out);
        const int count = below(6);
        for (int i = 0; i < count; ++i) {
            if (i) out += ',';
            space(out);
            value(out, depth + 1);
            space(out);
        }
        out += ']';
    }

    void string(std::string& out)
    {
        static const char* kPieces[] = {
            "a",       "key",     "é",       "€",    "😀",       "\\\"",    "\\\\",    "\\/",     "\\b",
            "\\f",     "\\n",     "\\r",     "\\t",  "\\u0000", "\\u001F", "\\u0041", "\\u00e9", "\\uD83D\\uDE00",
            "\\u20AC", "\\u0022", "\\u005c", "\x7f", " ",       "k0",      "\\u2028", "/"};
        out += '"';
        const int count = below(5);
        for (int i = 0; i < count; ++i) out += kPieces[below(static_cast<int>(std::size(kPieces)))];
        out += '"';
    }

    void number(std::string& out)
    {
        // The entries stand on both sides of each limit: 9223372036854775807 and
        // 18446744073709551615 are the largest signed and unsigned 64-bit integers, 1e400 is
        // beyond a double and 5e-324 is the smallest one above zero.
        static const char* kNumbers[] = {"0",
                                         "-0",
                                         "1",
                                         "-1",
                                         "42",
                                         "320.0",
                                         "-0.0",
                                         "2.5",
                                         "1e3",
                                         "1E+3",
                                         "1e-7",
                                         "0.1",
                                         "1e21",
                                         "1e400",
                                         "-1e400",
                                         "1e-400",
                                         "5e-324",
                                         "123.456e-2",
                                         "9223372036854775807",
                                         "-9223372036854775808",
                                         "-9223372036854775809",
                                         "18446744073709551615",
                                         "18446744073709551616",
                                         "123456789012345678901234567890",
                                         "0.30000000000000004",
                                         "1000000000000000.0"};
        out += kNumbers[below(static_cast<int>(std::size(kNumbers)))];
    }

    // One engine feeds each choice in turn, so adding or moving a single draw changes what the
    // seeds produce from there on.
    std::mt19937 m_random;
};

// The value an index describes, built the way parseJson builds it (a repeated name keeps its first place and
// takes the last value), so that the two can be compared whole.
Json rebuild(const JsonIndex& index, std::uint32_t node)
{
    if (!index.isContainer(node)) return index.scalar(node);
    // The container is made before its children are read, so an empty object and an empty array
    // stay different values.
    Json value = index.kind(node) == JsonIndex::Kind::Object ? Json::object() : Json::array();
    for (const std::uint32_t child : index.children(node)) {
        // The links up and down must agree. The exception is not caught in this file, so a
        // mismatch ends the test as a failure.
        if (index.parent(child) != node) throw std::logic_error("child with another parent");
        // Assigning through the name overwrites a member that is already there without moving it:
        // a, b, a with 1, 2, 3 gives a 3, then b 2.
        if (value.is_object())
            value[index.memberName(child)] = rebuild(index, child);
        else
            value.push_back(rebuild(index, child));
    }
    return value;
}

// Every value of the index against the tree: kinds, names, scalars, counts, and the text of each value.
std::string compareIndexWithTree(const std::string& text)
{
    const auto tree = tryDecodeJson(text);
    const auto index = JsonIndex::build(SharedText(text));
    // Both have to accept or both refuse. This comes first because the lines below read the index
    // and the tree without checking them again.
    if (tree.has_value() != index.has_value()) return tree ? "index refused JSON" : "index accepted what is not JSON";
    if (!tree) return {};
    // The whole is compared before its parts, so the loop below can take what rebuild gives as the
    // right answer for each node.
    if (rebuild(*index, JsonIndex::kRoot) != *tree) return "index describes another value";
    for (std::uint32_t node = 0; node < index->size(); ++node) {
        if (index->childCount(node) != index->children(node).size()) return "count differs from children";
        // Parsing the slice on its own shows that it starts and ends at the right bytes: one byte
        // too few or too many gives another value or an exception from parseJson.
        if (parseJson(index->valueText(node)) != rebuild(*index, node))
            return "text of value " + std::to_string(node) + " is " + std::string(index->valueText(node));
    }
    return {};
}

} // namespace

// Slots with a _data partner get their text from its rows; the others make their own. There are no
// fields, so no slot depends on another having run.
class TestResponseText : public QObject
{
    Q_OBJECT
private slots:
    void prettyTextMatchesTreePath_data();
    void prettyTextMatchesTreePath();
    void generatedDocumentsMatchTreePath();
    void prettyTextStopsAtItsLimit();
    void responseBodyRepairsAndFallsBackToText_data();
    void responseBodyRepairsAndFallsBackToText();
    void bodyFormsAreTheOnesAskedFor_data();
    void bodyFormsAreTheOnesAskedFor();
    void sharedTextIndexesItsLines_data();
    void sharedTextIndexesItsLines();
    // Uses the rows of the pretty text test, so a text added there is checked against the index as
    // well.
    void indexDescribesTheTree_data() { prettyTextMatchesTreePath_data(); }
    void indexDescribesTheTree();
    void indexDescribesGeneratedDocuments();
    void indexCutsLongTextsAfterWholeCharacters_data();
    void indexCutsLongTextsAfterWholeCharacters();
    void sharedTextCopiesShareOneBuffer();
};

void TestResponseText::prettyTextMatchesTreePath_data()
{
    QTest::addColumn<std::string>("text");
    // The name goes through "%s" because addRow reads its first argument as a format. A row gives
    // only the text; what is expected comes from treePath.
    const auto row = [](const char* name, std::string text) { QTest::addRow("%s", name) << std::move(text); };
    row("empty object", "{}");
    row("empty array with space", "[ \n\t]");
    row("nested", R"({"a":{},"b":[],"c":{"d":null,"e":[1,[2,{}]]}})");
    row("already pretty", "{\n  \"a\": [\n    1\n  ]\n}");
    row("top-level text", R"("just text")");
    row("top-level number", " 7 ");
    row("true", "true");
    row("null alone", "null");
    row("null with space", " null\n");
    row("null then junk", "null x");
    row("one-letter escapes", R"(["\"\\\/\b\f\n\r\t"])");
    row("unicode escapes", R"(["\u0041\u00e9\u20AC\uD83D\uDE00\u0000\u001F\u0022\u005C\u007f"])");
    row("lone high surrogate", R"(["\uD800"])");
    row("high surrogate then text", R"(["\uD800x"])");
    row("high surrogate then non-low", R"(["\uD800\u0041"])");
    row("lone low surrogate", R"(["\uDC00"])");
    row("short unicode escape", R"(["\u12"])");
    row("bad hex", R"(["\u12G4"])");
    row("unknown escape", R"(["\x41"])");
    row("raw control character", "[\"a\tb\"]");
    row("raw DEL", "[\"a\x7f\"]");
    row("invalid UTF-8", "[\"a\xff\"]");
    // C0 AF is a slash spelled in two bytes, ED A0 80 in the next row is the surrogate D800, and
    // E2 82 after it lacks the third byte of its character. UTF-8 forbids all three, though they
    // look like the start of longer characters.
    row("overlong UTF-8", "[\"\xC0\xAF\"]");
    row("encoded surrogate", "[\"\xED\xA0\x80\"]");
    row("cut UTF-8", "[\"\xE2\x82\"]");
    row("non-ASCII outside a text", "[1,\xC3\xA9]");
    row("byte order mark", "\xEF\xBB\xBF{\"a\":1}");
    row("byte order mark after space", " \xEF\xBB\xBF{}");
    // The length is given so that the NUL is kept; without it the row would test just "{}". The
    // next row needs it for the same reason.
    row("NUL after the value", std::string("{}\0", 3));
    row("NUL inside a text", std::string("[\"a\0\"]", 6));
    row("integers at their limits", "[9223372036854775807,-9223372036854775808,18446744073709551615]");
    // The first two numbers are one past the limits in the row above, so they no longer fit a
    // 64-bit integer.
    row("integers past their limits", "[-9223372036854775809,18446744073709551616,123456789012345678901234567890]");
    // Zero with a sign, a fraction or an exponent can be stored as an integer or as a real, and
    // the two paths have to write each form alike.
    row("negative zero", "[-0,-0.0,0.0,0e0,-0e-0]");
    row("reals", "[320.0,2.5,1e3,1E+3,1e-7,0.1,1e21,1e20,5e-324,1.7976931348623157e308,123.456e-2]");
    row("real overflow", "[1e400]");
    row("real underflow", "[1e-400]");
    row("leading zero", "[01]");
    row("dot without digits", "[1.]");
    row("leading dot", "[.5]");
    row("plus sign", "[+1]");
    row("minus alone", "[-]");
    row("exponent without digits", "[1e]");
    row("repeated key", R"({"a":1,"b":2,"a":3})");
    row("repeated key spelled otherwise", R"({"a":1,"\u0061":{"x":[1]}})");
    row("repeated key deep inside", R"([{"x":{"y":1,"y":[2]}}])");
    // Not a repeat: names count within their own object, so a record of names seen must not carry
    // over from one sibling to the next.
    row("same key in sibling objects", R"([{"a":1},{"a":2}])");
    row("trailing comma in array", "[1,]");
    row("trailing comma in object", R"({"a":1,})");
    row("missing colon", R"({"a" 1})");
    row("missing comma", "[1 2]");
    row("key that is not text", "{1:2}");
    row("two values", "1 2");
    row("unclosed", R"({"a":[1,2)");
    row("unclosed text", R"(["abc)");
    row("empty", "");
    row("white space only", " \n ");
    // The C function isspace accepts a form feed, but JSON does not.
    row("form feed is not white space", "\f[]");
    row("truncated literal", "[tru]");
    row("literal with more letters", "[nulls]");
    std::string deepest = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    row("nesting at the limit", deepest);
    row("one level too deep", "[" + deepest + "]");
    std::string objects;
    for (int i = 0; i < kMaxJsonDepth; ++i) objects += "{\"a\":";
    row("objects at the limit", objects + "1" + std::string(kMaxJsonDepth, '}'));
    std::string wide = "{";
    for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // This row has to be added while wide still ends with a comma; the next line turns that comma
    // into the closing brace.
    row("wide object with a repeat", wide + "\"k3\":99}");
    wide.back() = '}';
    row("wide object", wide);
}

void TestResponseText::prettyTextMatchesTreePath()
{
    QFETCH(std::string, text);
    // Two empty optionals are equal, so a row also passes when both paths refuse its text;
    // accepting on one side only fails.
    QCOMPARE(prettyJsonText(text), treePath(text));
}

void TestResponseText::generatedDocumentsMatchTreePath()
{
    // Whole documents, then each with one byte dropped, replaced or the text cut short: both paths must agree on
    // what is JSON as well as on what they write.
    static const char kNoise[] = {'"', '\\', ',', ':', '[', ']', '{', '}', '0', 'e', '-', ' ', '\x01', '\xC3'};
    int accepted = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        DocumentGenerator generator(seed);
        const std::string document = generator.document();
        // A separate engine picks the damage, so its place does not depend on how many numbers the
        // generator has used.
        std::mt19937 random(seed);
        std::vector<std::string> variants{document};
        if (!document.empty()) {
            // The range ends at size() - 1, which would wrap round for an empty document; the
            // check above rules that out.
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, document.size() - 1)(random);
            // The place is a byte, not a character, so dropping or cutting there can also leave
            // broken UTF-8. At 0 the cut leaves an empty text.
            variants.push_back(document.substr(0, at) + document.substr(at + 1));
            std::string replaced = document;
            replaced[at] = kNoise[random() % sizeof kNoise];
            variants.push_back(std::move(replaced));
            variants.push_back(document.substr(0, at));
        }
        for (const std::string& text : variants) {
            const auto expected = treePath(text);
            accepted += expected ? 1 : 0;
            QVERIFY2(prettyJsonText(text) == expected, (std::to_string(seed) + ": " + text).c_str());
        }
    }
    // If nearly everything were refused, both sides would return nothing and agree without testing
    // the writer. The 400 whole documents alone cannot pass this bound, so some damaged ones must
    // still be JSON.
    QVERIFY2(accepted > 400, "the generator should mostly make JSON");
}

void TestResponseText::prettyTextStopsAtItsLimit()
{
    const std::string text = "[1,[2,3]]";
    const std::string pretty = *prettyJsonText(text);
    // The limit is in bytes of output and includes its last one: the pretty form has 29, so 29 is
    // enough and 28 gives nothing.
    QCOMPARE(prettyJsonText(text, pretty.size()), std::optional(pretty));
    QCOMPARE(prettyJsonText(text, pretty.size() - 1), std::optional<std::string>());
    // Also when the repeat of a key sends the text through the tree.
    const std::string repeated = R"({"a":1,"a":2})";
    // Here 12 bytes would be written. The next line shows that the text is accepted without a
    // limit, so the empty result comes from the limit and not from a refusal.
    QCOMPARE(prettyJsonText(repeated, 3), std::optional<std::string>());
    QCOMPARE(prettyJsonText(repeated), std::optional<std::string>("{\n  \"a\": 2\n}"));
}

void TestResponseText::responseBodyRepairsAndFallsBackToText_data()
{
    QTest::addColumn<std::string>("received");
    QTest::addColumn<std::string>("shown");
    QTest::addRow("JSON") << std::string(R"({"a":[1]})") << std::string("{\n  \"a\": [\n    1\n  ]\n}");
    // The bad byte becomes U+FFFD, written EF BF BD, and the result is still laid out as JSON. So
    // the repair has to come before the parsing, which refuses broken UTF-8.
    QTest::addRow("JSON with invalid UTF-8 in a text")
        << std::string("[\"a\xff\"]") << std::string("[\n  \"a\xEF\xBF\xBD\"\n]");
    QTest::addRow("text with invalid UTF-8") << std::string("caf\xe9") << std::string("caf\xEF\xBF\xBD");
    QTest::addRow("plain text kept as received") << std::string(" not json \n") << std::string(" not json \n");
    // Although null is JSON, it is treated like plain text here and even keeps its spaces.
    QTest::addRow("null kept as received") << std::string(" null ") << std::string(" null ");
    QTest::addRow("empty") << std::string() << std::string();
}

void TestResponseText::responseBodyRepairsAndFallsBackToText()
{
    QFETCH(std::string, received);
    QFETCH(std::string, shown);
    const SharedText body = RequestExecutionService::responseBody(received);
    QCOMPARE(std::string(body.view()), shown);
    // Lines are the line breaks plus one, so an empty body has one line.
    QCOMPARE(body.lineCount(), static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '\n') + 1));
}

void TestResponseText::bodyFormsAreTheOnesAskedFor_data()
{
    QTest::addColumn<std::string>("received");
    QTest::addColumn<std::size_t>("prettyUpTo");
    QTest::addColumn<bool>("index");
    QTest::addColumn<bool>("pretty"); // else the body is the text as it came
    QTest::addColumn<bool>("indexed");
    const std::string json = R"({"a":[1,2]})";
    // The text has 11 bytes and the limit is 11, although its pretty form is longer: the limit is
    // compared with the size received, and a body of exactly that size is still made pretty. At
    // 10, in the next row, it stays as it came but is indexed all the same.
    QTest::addRow("JSON, pretty and indexed") << json << json.size() << true << true << true;
    QTest::addRow("JSON over the pretty limit: as it came, indexed")
        << json << json.size() - 1 << true << false << true;
    // std::size_t(-1) is the largest value of the type, so no body is over the limit.
    QTest::addRow("JSON, no index asked") << json << std::size_t(-1) << false << true << false;
    QTest::addRow("text: nothing to index") << std::string("plain") << std::size_t(-1) << true << false << false;
    QTest::addRow("JSON null: nothing to index") << std::string("null") << std::size_t(-1) << true << false << false;
}

void TestResponseText::bodyFormsAreTheOnesAskedFor()
{
    QFETCH(std::string, received);
    QFETCH(std::size_t, prettyUpTo);
    QFETCH(bool, index);
    QFETCH(bool, pretty);
    QFETCH(bool, indexed);
    HttpOutcome outcome;
    outcome.statusCode = 200;
    outcome.body = ByteBuffer(received);
    const RequestExecutionResult result = RequestExecutionService::buildResult(
        HttpExchange{}, std::move(outcome), BodyForms{.prettyUpTo = prettyUpTo, .index = index});
    // This works as a test because compact JSON with contents differs from its pretty form.
    QCOMPARE(result.body == received, !pretty);
    // The text as it came is kept beside the body only when the body was made pretty; otherwise it
    // would be held twice.
    QCOMPARE(result.received == received, pretty);
    QCOMPARE(result.bodyIndex != nullptr, indexed);
    std::size_t bytes = result.body.heldBytes() + result.received.heldBytes();
    if (indexed) {
        // Of the body as kept, and counted with it.
        QVERIFY(result.bodyIndex->text().sharesWith(result.body));
        QCOMPARE(result.bodyIndex->childCount(JsonIndex::kRoot), std::uint32_t{1});
        QVERIFY(result.bodyIndex->heldBytes() > 0);
        bytes += result.bodyIndex->heldBytes();
    }
    // The total is the sum of the parts that are held; the index adds its own bytes only when
    // there is one.
    QCOMPARE(result.bodyBytes(), bytes);
}

void TestResponseText::sharedTextIndexesItsLines_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::vector<std::string>>("lines");
    QTest::addRow("empty") << std::string() << std::vector<std::string>{""};
    QTest::addRow("one line") << std::string("abc") << std::vector<std::string>{"abc"};
    // A line break at the end opens one more, empty line, so "a" with a break has two lines.
    QTest::addRow("final line break") << std::string("a\n") << std::vector<std::string>{"a", ""};
    QTest::addRow("only line breaks") << std::string("\n\n") << std::vector<std::string>{"", "", ""};
    QTest::addRow("carriage return stays") << std::string("a\r\nb") << std::vector<std::string>{"a\r", "b"};
    QTest::addRow("pretty JSON") << std::string("{\n  \"a\": 1\n}") << std::vector<std::string>{"{", "  \"a\": 1", "}"};
}

void TestResponseText::sharedTextIndexesItsLines()
{
    QFETCH(std::string, text);
    QFETCH(std::vector<std::string>, lines);
    const SharedText shared(text);
    QCOMPARE(std::string(shared.view()), text);
    // Compared before the loop, so that line is not called for a line that is not there.
    QCOMPARE(shared.lineCount(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) QCOMPARE(std::string(shared.line(i)), lines[i]);
}

void TestResponseText::sharedTextCopiesShareOneBuffer()
{
    // One mebibyte is far more than a std::string can hold inside itself, so equal data pointers
    // mean a shared buffer.
    const SharedText original(std::string(1 << 20, 'x'));
    const SharedText copy = original; // NOLINT(performance-unnecessary-copy-initialization): the copy is the point
    QVERIFY(copy.sharesWith(original));
    QVERIFY(copy.view().data() == original.view().data());
    // The same contents in a buffer of its own: sharesWith tells the two apart, while == compares
    // what they say.
    const SharedText equal(std::string(1 << 20, 'x'));
    QVERIFY(!equal.sharesWith(original));
    QVERIFY(equal == original);
    QVERIFY(!(SharedText("a") == SharedText("b")));
    QVERIFY(SharedText() == SharedText(""));
}

void TestResponseText::indexDescribesTheTree()
{
    QFETCH(std::string, text);
    QCOMPARE(compareIndexWithTree(text), std::string());
    // Indexes the pretty form too, where the same values stand at other offsets with white space
    // between them. Refused texts have no pretty form and end with the check above.
    if (const auto pretty = prettyJsonText(text)) QCOMPARE(compareIndexWithTree(*pretty), std::string());
}

void TestResponseText::indexDescribesGeneratedDocuments()
{
    for (unsigned seed = 1; seed <= 400; ++seed) {
        const std::string document = DocumentGenerator(seed).document();
        // A document without a pretty form puts an empty string in the list, which the index and
        // the tree both have to refuse.
        for (const std::string& text : {document, prettyJsonText(document).value_or(std::string())}) {
            const std::string problem = compareIndexWithTree(text);
            QVERIFY2(problem.empty(), (std::to_string(seed) + ": " + problem + " in " + text).c_str());
        }
    }
}

void TestResponseText::indexCutsLongTextsAfterWholeCharacters_data()
{
    QTest::addColumn<std::string>("content"); // as written between the quotes
    QTest::addRow("ASCII") << std::string(40, 'a');
    // The same letter appears as a six-byte escape and as two raw bytes. With a limit of 1 the
    // result has to be empty, since the first letter needs two bytes once decoded.
    QTest::addRow("two-byte characters") << std::string(R"(\u00e9)") + std::string(20, 'x') +
                                                "\xC3\xA9\xC3\xA9\xC3\xA9";
    QTest::addRow("escapes at every place") << std::string(R"(a\n\"\\\u0041\uD83D\uDE00bcdefghijklmnop)");
    // Each character takes four bytes, so a limit of 6 leaves room for the first one only.
    QTest::addRow("emoji") << std::string("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
    QTest::addRow("quote and backslash at the end") << std::string(R"(abcdefgh\\\")");
}

void TestResponseText::indexCutsLongTextsAfterWholeCharacters()
{
    QFETCH(std::string, content);
    // The same content serves as name and as value, so both ways of cutting can be compared with
    // one expected text. Node 0 is the object and node 1 its only member.
    const std::string text = "{\"" + content + "\":\"" + content + "\"}";
    const auto index = JsonIndex::build(SharedText(text));
    QVERIFY(index);
    // The name is copied before the temporary tree is destroyed at the end of the statement; a
    // reference to it would be left dangling.
    const std::string whole = parseJson(text).begin().key();
    QCOMPARE(index->memberName(1), whole);
    QCOMPARE(index->scalar(1).get<std::string>(), whole);
    std::string previous;
    // Goes one past the written length, to include a limit larger than the content needs.
    for (std::size_t limit = 0; limit <= content.size() + 1; ++limit) {
        const std::string name = index->memberName(1, limit);
        const std::string value = index->scalar(1, limit).get<std::string>();
        QCOMPARE(name, value);
        // A prefix of the whole, never longer than asked for, growing with the limit until it is the whole.
        QVERIFY2(whole.starts_with(value) && value.starts_with(previous), ("limit " + std::to_string(limit)).c_str());
        QVERIFY(utf8::isValid(value));
        QVERIFY(value.size() <= limit);
        if (limit >= content.size()) QCOMPARE(value, whole);
        previous = value;
    }
}

QTEST_GUILESS_MAIN(TestResponseText)
#include "test_response_text.moc"
