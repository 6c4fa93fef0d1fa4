// Captures and assertions against one response: every target, every operator, what is not found, and bad input.
#include "core/services/checks/response_checks.h"
#include "core/utilities/velmora_utils.h"
#include "tests/support/test_printers.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace velmora;
using namespace velmora::checks;

namespace {

constexpr const char* kBody = R"({"token": "t-1", "data": [{"id": 7, "name": "Ana", "tags": ["a", "b"]},
  {"id": 8, "name": "Bo", "tags": []}], "empty": "", "none": null, "ok": true, "count": "12", "meta": {}, "city": "Paris, TX"})";

RequestExecutionResult response(std::string body = kBody)
{
    RequestExecutionResult result{.statusCode = 201, .durationMs = 42, .body = SharedText(body)};
    result.headers.add("content-type", "application/json; charset=utf-8");
    result.headers.add("x-multi", "a");
    result.headers.add("x-multi", "b");
    result.headers.add("set-cookie", "session=abc123; Path=/; HttpOnly");
    result.headers.add("set-cookie", " theme = dark ");
    return result;
}

} // namespace

class TestResponseChecks : public QObject
{
    Q_OBJECT
private slots:
    void targets_data();
    void targets();
    void operators_data();
    void operators();
    void badInputIsNamed_data();
    void badInputIsNamed();
    void capturesFeedTheAssertionsAfterThem();
};

void TestResponseChecks::targets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("found");
    QTest::addColumn<Json>("value");
    QTest::newRow("status") << "res.status" << true << Json(201);
    QTest::newRow("response time") << "res.responseTime" << true << Json(42);
    QTest::newRow("a member") << "res.body.token" << true << Json("t-1");
    QTest::newRow("a rooted path") << "res.body.$.data[0].id" << true << Json(7);
    QTest::newRow("brackets right after body") << "res.body[\"data\"][1].name" << true << Json("Bo");
    QTest::newRow("an empty list") << "res.body.data[1].tags" << true << Json::array();
    QTest::newRow("a wildcard gives a list") << "res.body.data[*].name" << true << Json{"Ana", "Bo"};
    QTest::newRow("a descent gives a list") << "res.body.$..id" << true << Json{7, 8};
    QTest::newRow("a null is found") << "res.body.none" << true << Json();
    QTest::newRow("a missing member") << "res.body.missing" << false << Json();
    QTest::newRow("a wildcard reaching nothing") << "res.body.meta[*]" << false << Json();
    QTest::newRow("a header in any case")
        << "res.headers.Content-Type" << true << Json("application/json; charset=utf-8");
    QTest::newRow("a repeated header, joined") << "res.headers.x-multi" << true << Json("a, b");
    QTest::newRow("a missing header") << "res.headers.x-none" << false << Json();
    QTest::newRow("a cookie") << "res.cookies.session" << true << Json("abc123");
    QTest::newRow("a cookie with spaces") << "res.cookies.theme" << true << Json("dark");
    QTest::newRow("a missing cookie") << "res.cookies.nope" << false << Json();
}

void TestResponseChecks::targets()
{
    QFETCH(QString, target);
    QFETCH(bool, found);
    QFETCH(Json, value);
    const TargetValue read = readTarget(response(), target.toStdString());
    QCOMPARE(read.found, found);
    QCOMPARE(read.value.get(), value);
    QVERIFY(!targetProblem(target.toStdString()));
}

void TestResponseChecks::operators_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("error");
    const auto row = [](const char* name, const char* target, const char* op, const char* value, bool passed,
                        const char* error = "") { QTest::newRow(name) << target << op << value << passed << error; };
    row("eq", "res.status", "eq", "201", true);
    row("eq, a number's text", "res.body.count", "eq", "12", true);
    row("eq, quoted", "res.body.token", "eq", "\"t-1\"", true);
    row("eq fails", "res.body.token", "eq", "t-2", false, "expected \"t-1\" to equal t-2");
    row("eq, a list", "res.body.data[*].id", "eq", "[7, 8]", true);
    row("eq of nothing", "res.body.missing", "eq", "null", false, "expected undefined to equal null");
    row("neq", "res.status", "neq", "200", true);
    row("neq fails", "res.status", "neq", "201", false, "expected 201 not to equal 201");
    row("gt", "res.status", "gt", "200", true);
    row("gte", "res.status", "gte", "201", true);
    row("lt", "res.responseTime", "lt", "1000", true);
    row("lte fails", "res.body.count", "lte", "11", false, "expected \"12\" to be at most 11");
    row("gt of a text", "res.body.token", "gt", "1", false, "expected \"t-1\" to be greater than 1");
    row("gt of no number", "res.status", "gt", "abc", false, "the operand abc is not a number");
    row("in", "res.status", "in", "200, 201, 204", true);
    row("in a list", "res.body.token", "in", "[\"t-1\", \"t-2\"]", true);
    row("in fails", "res.status", "in", "200,204", false, "expected 201 to be one of [200,204]");
    row("notIn", "res.status", "notIn", "[500, 502]", true);
    row("in, a quoted comma is the text's", "res.body.city", "in", "\"Paris, TX\", \"Austin\"", true);
    row("contains, a text", "res.body.token", "contains", "t-", true);
    row("contains, a list's item", "res.body.data[0].tags", "contains", "b", true);
    row("contains, an object's member", "res.body.data[0]", "contains", "name", true);
    row("contains fails", "res.headers.content-type", "contains", "xml", false,
        "expected \"application/json; charset=utf-8\" to contain xml");
    row("notContains", "res.body.token", "notContains", "x", true);
    row("length of a list", "res.body.data", "length", "2", true);
    row("length of a text, in characters", "res.body.token", "length", "3", true);
    row("length fails", "res.body.data[1].tags", "length", "1", false, "expected [] to have length 1");
    row("length of no length", "res.body.data", "length", "two", false, "the operand two is not a length");
    row("matches", "res.body.token", "matches", "^t-\\d+$", true);
    row("matches with flags", "res.body.token", "matches", "/^T-/i", true);
    row("matches fails", "res.body.token", "matches", "^x", false, "expected \"t-1\" to match ^x");
    row("notMatches", "res.body.token", "notMatches", "^x", true);
    row("startsWith", "res.headers.content-type", "startsWith", "application/json", true);
    row("endsWith", "res.body.token", "endsWith", "1", true);
    row("endsWith fails", "res.body.token", "endsWith", "2", false, "expected \"t-1\" to end with 2");
    row("between", "res.status", "between", "200, 299", true);
    row("between fails", "res.responseTime", "between", "[0, 10]", false, "expected 42 to be between 0 and 10");
    row("between one bound", "res.status", "between", "200", false, "between takes two numbers, as \"1, 5\": not 200");
    row("isEmpty, a text", "res.body.empty", "isEmpty", "", true);
    row("isEmpty, an object", "res.body.meta", "isEmpty", "", true);
    row("isEmpty fails", "res.body.data[0].tags", "isEmpty", "", false, "expected [\"a\",\"b\"] to be empty");
    row("isEmpty of a number", "res.status", "isEmpty", "", false, "expected 201 to be empty");
    row("isNotEmpty", "res.body.data", "isNotEmpty", "", true);
    row("isNull", "res.body.none", "isNull", "", true);
    row("isNull of nothing", "res.body.missing", "isNull", "", false, "expected undefined to be null");
    row("isUndefined", "res.body.missing", "isUndefined", "", true);
    row("isDefined", "res.body.none", "isDefined", "", true);
    row("isDefined fails", "res.body.missing", "isDefined", "", false, "expected undefined to be defined");
    row("isTruthy", "res.body.ok", "isTruthy", "", true);
    row("isTruthy of an empty text", "res.body.empty", "isTruthy", "", false, "expected \"\" to be truthy");
    row("isFalsy of nothing", "res.body.missing", "isFalsy", "", true);
    row("isJson", "res.body.meta", "isJson", "", true);
    row("isJson of a text", "res.body.token", "isJson", "", false, "expected \"t-1\" to be a JSON object or list");
    row("isNumber", "res.status", "isNumber", "", true);
    row("isNumber of a number's text", "res.body.count", "isNumber", "", false, "expected \"12\" to be a number");
    row("isString", "res.body.token", "isString", "", true);
    row("isBoolean", "res.body.ok", "isBoolean", "", true);
    row("isArray", "res.body.data", "isArray", "", true);
    row("an operand's placeholder", "res.body.token", "eq", "{{expected}}", true);
    // A negated operator whose operand turns out unreadable fails with why, never passes.
    row("notMatches, a pattern filled in broken", "res.body.token", "notMatches", "{{broken}}", false,
        "the pattern ( is not valid: missing closing parenthesis");
    row("notIn nothing", "res.status", "notIn", "", true);
}

void TestResponseChecks::operators()
{
    QFETCH(QString, target);
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(bool, passed);
    QFETCH(QString, error);
    const ResponseAssertion assertion{
        .target = target.toStdString(), .op = op.toStdString(), .value = value.toStdString()};
    QVERIFY(!assertionProblem(assertion));
    const AssertionOutcome outcome =
        check(assertion, response(), JsonValue(Json{{"expected", "t-1"}, {"broken", "("}}));
    QCOMPARE(outcome.passed, passed);
    QCOMPARE(QString::fromStdString(outcome.error), error);
    QCOMPARE(outcome.name, assertion.name());
    // What a report keeps reads back as the same verdict (what was expected is said in the error already).
    AssertionOutcome reported = AssertionOutcome::fromJson(outcome.toJson());
    QCOMPARE(reported.expected, std::string());
    reported.expected = outcome.expected;
    QCOMPARE(reported, outcome);
    QVERIFY(outcome.passed || outcome.expected.empty() || outcome.error.ends_with(outcome.expected));
    // Every operator of the table is offered, and only those.
    QVERIFY(std::ranges::find(assertionOperators(), op.toStdString()) != assertionOperators().end());
}

void TestResponseChecks::badInputIsNamed_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("problem");
    QTest::newRow("an unknown operator") << "res.status"
                                         << "equals"
                                         << "200"
                                         << "\"equals\" is not an operator: use one of eq neq gt gte lt lte in notIn "
                                            "contains notContains length matches notMatches startsWith endsWith "
                                            "between isEmpty isNotEmpty isNull isUndefined isDefined isTruthy isFalsy "
                                            "isJson isNumber isString isBoolean isArray";
    QTest::newRow("no target") << "status"
                               << "eq"
                               << "200"
                               << "\"status\" is nothing a response has: use res.status, res.responseTime, res.body, "
                                  "res.body.<path>, res.headers.<name> or res.cookies.<name>";
    QTest::newRow("a header without a name") << "res.headers."
                                             << "isDefined"
                                             << ""
                                             << "\"res.headers.\" is nothing a response has: use res.status, "
                                                "res.responseTime, res.body, res.body.<path>, res.headers.<name> or "
                                                "res.cookies.<name>";
    QTest::newRow("a path that does not read") << "res.body.data["
                                               << "isDefined"
                                               << ""
                                               << "res.body.data[: ";
    QTest::newRow("a pattern that does not compile") << "res.body.token"
                                                     << "matches"
                                                     << "("
                                                     << "the pattern ( is not valid: ";
}

void TestResponseChecks::badInputIsNamed()
{
    QFETCH(QString, target);
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(QString, problem);
    const ResponseAssertion assertion{
        .target = target.toStdString(), .op = op.toStdString(), .value = value.toStdString()};
    const std::optional<std::string> found = assertionProblem(assertion);
    QVERIFY(found);
    QVERIFY2(QString::fromStdString(*found).startsWith(problem), found->c_str());
    // Checked anyway (a file may hold it), it fails with the same words rather than passing.
    const AssertionOutcome outcome = check(assertion, response(), JsonValue::emptyObject());
    QVERIFY(!outcome.passed);
    QCOMPARE(outcome.error, *found);
}

void TestResponseChecks::capturesFeedTheAssertionsAfterThem()
{
    VelmoraRequest request;
    request.captures = {{.name = "token", .source = "res.body.token"},
                        {.name = "firstId", .source = "res.body.data[0].id", .toEnvironment = true},
                        {.name = "user", .source = "res.body.user"},
                        {.name = "off", .source = "res.status", .enabled = false},
                        {.name = " ", .source = "res.status"}};
    request.assertions = {{.target = "res.body.token", .op = "eq", .value = "{{token}}"},
                          {.target = "res.status", .op = "eq", .value = "500", .enabled = false}};
    const CheckOutcomes outcomes = checkResponse(request, response(), JsonValue(Json{{"token", "stale"}}));
    QCOMPARE(outcomes.captures.size(), std::size_t(4)); // the switched-off row is not taken
    QCOMPARE(outcomes.captures[1].value->get(), Json(7));
    QVERIFY(outcomes.captures[1].toEnvironment);
    QCOMPARE(outcomes.captures[2].problem, std::string("user: res.body.user found nothing"));
    QVERIFY(!outcomes.captures[2].value);
    QCOMPARE(outcomes.captures[3].problem, std::string("a capture needs the name of the variable it sets"));
    QCOMPARE(outcomes.capturedValues().get(), (Json{{"token", "t-1"}, {"firstId", 7}}));
    // The assertion sees the value just captured, over the one the run had.
    QCOMPARE(outcomes.assertions.size(), std::size_t(1));
    QVERIFY(outcomes.assertions[0].passed);
    QVERIFY(!outcomes.passed()); // a capture found nothing
    // No response at all: nothing is found, and an assertion on it fails.
    RequestExecutionResult failed{.error = "Could not connect"};
    const CheckOutcomes none = checkResponse(request, failed, JsonValue::emptyObject());
    QCOMPARE(none.captures[0].problem, std::string("token: res.body.token found nothing"));
    QCOMPARE(none.assertions[0].error, std::string("expected undefined to equal {{token}}"));
    // A body that is not JSON is read whole as text, and no path reaches into it.
    QCOMPARE(readTarget(response("plain"), "res.body").value.get(), Json("plain"));
    QVERIFY(!readTarget(response("plain"), "res.body.a").found);
}

QTEST_GUILESS_MAIN(TestResponseChecks)
#include "test_response_checks.moc"
