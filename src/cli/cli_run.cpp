// run: the collections (or one folder) sent by the one runner, for each iteration, each response checked, with the
// reports a CI job reads: text or JSON lines, JUnit, and the environment's values at the end.
#include "cli/cli_support.h"
#include "core/errors.h"
#include "core/services/run/collection_run.h"
#include "core/services/storage/file_io.h"
#include "core/utilities/velmora_utils.h"

#include <QEventLoop>
#include <QFile>
#include <QXmlStreamWriter>

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>

namespace velmora::cli {
namespace {

// What a report keeps of one exchange: never its body, so a run of thousands holds little.
struct ReportRow
{
    std::string collection;
    std::string method;
    std::string name;
    // Counted from 0. The reports for people and the JSON lines add one when they show it.
    std::size_t iteration = 0;
    std::int64_t durationMs = 0;
    // Empty when there is no status to report: the JSON line then holds null, while the text and
    // HTML reports fall back to 0 unless exchangeError takes its place.
    std::optional<int> statusCode;
    std::string finalUrl;
    std::int64_t sizeBytes = 0;
    // Set when the row counts as failed, which decides the exit code. The JUnit and text reports
    // recognise a failure by status from the prefix "HTTP ", so that wording must stay in step
    // with them.
    std::optional<std::string> failure;
    std::optional<std::string> exchangeError; // the exchange's own failure (or why it was not sent)
    std::string log;                          // the exchange's second log line, for a failure's detail
    std::vector<checks::CaptureOutcome> captures;
    std::vector<AssertionOutcome> assertions;
};

// Copies what the reports need out of the record, so a row stays usable after the callback that
// received the record has returned. The second log line is read only when there are at least two;
// otherwise log is empty.
ReportRow reportRow(const RunRecord& record)
{
    const RequestExecutionResult& result = record.result;
    return ReportRow{.collection = record.step.collection->name,
                     .method = record.step.request->method,
                     .name = record.step.request->name,
                     .iteration = record.iteration,
                     .durationMs = result.durationMs,
                     .statusCode = result.statusCode,
                     .finalUrl = result.finalUrl,
                     .sizeBytes = result.sizeBytes,
                     .failure = record.failure,
                     .exchangeError = result.error,
                     .log = result.logs.size() > 1 ? result.logs[1] : std::string(),
                     .captures = record.checks.captures,
                     .assertions = record.checks.assertions};
}

// Reads a whole number option, or gives the fallback when the option is absent. The target is
// unsigned, so from_chars refuses "-1", and a number too large for the type comes back as an error
// instead of wrapping.
std::size_t countOption(const Arguments& arguments, const char* name, std::size_t fallback, std::size_t least)
{
    const auto text = option(arguments, name);
    if (!text) return fallback;
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // from_chars stops at the first character that is no digit and reports success, so "3x" would
    // pass as 3 without the test on end. The least value differs by option: 0 is refused for
    // --parallel and accepted for --delay-ms.
    if (error != std::errc() || end != text->data() + text->size() || value < least)
        throw UsageError(std::string("--") + name + " takes a whole number of at least " + std::to_string(least));
    return value;
}

// Writes the rows as JUnit XML. With iterations set, the suite names carry the iteration number,
// so that the same request sent several times can be told apart.
void writeJunit(const std::string& path, const std::vector<ReportRow>& rows, bool iterations)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error("Could not write " + path + ": " + file.errorString().toStdString());
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    // JUnit times are in seconds: 1234 ms becomes "1.234". The fixed format keeps small and large
    // values out of exponent notation.
    const auto seconds = [](std::int64_t ms) { return QString::number(static_cast<double>(ms) / 1000.0, 'f', 3); };
    // Masks the raw text first; the XML writer escapes it afterwards.
    const auto text = [](const std::string& value) { return QString::fromStdString(masked(value)); };
    for (const ReportRow& row : rows) {
        // A suite per request and iteration; a case per assertion, per capture that found nothing, and one for the
        // exchange itself when it failed or has nothing else to show.
        struct Case
        {
            std::string name;
            std::optional<std::string> failure;
        };
        std::vector<Case> cases;
        const bool checked = !row.assertions.empty() || !row.captures.empty();
        // Separates a failure of the exchange or its status from one that comes only from a check.
        // Without this, a failed assertion would be counted twice, once as its own case and once
        // as the exchange's.
        const bool exchangeFailed = row.failure && (row.exchangeError || row.failure->starts_with("HTTP "));
        // For example, a row whose failure starts with "HTTP " and which has two assertions, one
        // of them failed, gives three cases and two failures. A row with no checks gives one case,
        // failed or not.
        if (!checked || exchangeFailed) cases.push_back({row.method + " " + row.name, row.failure});
        for (const checks::CaptureOutcome& captured : row.captures)
            if (!captured.problem.empty()) cases.push_back({"capture " + captured.name, captured.problem});
        for (const AssertionOutcome& assertion : row.assertions)
            cases.push_back({assertion.name, assertion.passed ? std::nullopt : std::optional(assertion.error)});
        // Counted before the suite is opened, since the attributes of an element must be written
        // before its first child.
        const auto failures = std::ranges::count_if(cases, [](const Case& c) { return c.failure.has_value(); });
        // The second iteration of Login in the collection Shop is named "Shop / Login (iteration
        // 2)".
        const std::string suite = row.collection + " / " + row.name +
                                  (iterations ? " (iteration " + std::to_string(row.iteration + 1) + ")" : "");
        xml.writeStartElement(QStringLiteral("testsuite"));
        xml.writeAttribute(QStringLiteral("name"), text(suite));
        xml.writeAttribute(QStringLiteral("tests"), QString::number(cases.size()));
        xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
        xml.writeAttribute(QStringLiteral("time"), seconds(row.durationMs));
        for (const Case& testcase : cases) {
            xml.writeStartElement(QStringLiteral("testcase"));
            xml.writeAttribute(QStringLiteral("name"), text(testcase.name));
            xml.writeAttribute(QStringLiteral("classname"), text(row.collection + " / " + row.name));
            // Each case repeats the time of the whole exchange, as a row holds no time for a
            // single check. Adding up the cases of a suite therefore counts that time more than
            // once.
            xml.writeAttribute(QStringLiteral("time"), seconds(row.durationMs));
            if (testcase.failure) {
                xml.writeStartElement(QStringLiteral("failure"));
                xml.writeAttribute(QStringLiteral("message"), text(*testcase.failure));
                // The log belongs to the exchange, so failed cases of the same row share this
                // text; the message attribute is what tells them apart.
                xml.writeCharacters(text(row.log));
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // QFile buffers its writes, so the last part may reach the disk only here, where a failure can
    // still be reported.
    if (!file.flush()) throw Error("Could not write " + path);
}

// Builds a new string in one pass, so the "&" of a replacement is not escaped again. Going byte by
// byte suits UTF-8, because these five characters are ASCII and never occur inside a longer
// sequence. Both kinds of quote are covered, so the result also fits inside an attribute.
std::string htmlEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One page that needs nothing else: no script, no style sheet or font from elsewhere, every text escaped and masked.
void writeHtml(const std::string& path, const std::vector<ReportRow>& rows, const std::string& summary)
{
    // The order matters: once escaped, a secret such as a&b would read a&amp;b, and the mask would
    // no longer find it.
    const auto text = [](const std::string& value) { return htmlEscaped(masked(value)); };
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>Velmora run</title><style>"
                       "body{font:14px system-ui,sans-serif;margin:24px;color:#111827}"
                       "table{border-collapse:collapse;width:100%}td,th{border-bottom:1px solid #e5e7eb;"
                       "padding:6px 8px;text-align:left;vertical-align:top}.failed{color:#b91c1c}"
                       ".passed{color:#047857}ul{margin:4px 0;padding-left:18px}</style></head><body>\n";
    page += "<h1>Velmora run</h1>\n<p>" + text(summary) + "</p>\n";
    page += "<table><tr><th>Iteration</th><th>Request</th><th>Status</th><th>Time</th><th>Checks</th></tr>\n";
    for (const ReportRow& row : rows) {
        // The row's colour follows failure, while the status cell follows exchangeError: a
        // response that only failed an assertion shows its status code in a red row.
        page += "<tr class=\"" + std::string(row.failure ? "failed" : "passed") + "\"><td>" +
                std::to_string(row.iteration + 1) + "</td><td>" + text(row.collection + " / " + row.name) +
                "<br><small>" + text(row.method + " " + row.finalUrl) + "</small></td><td>" +
                (row.exchangeError ? text(*row.exchangeError) : std::to_string(row.statusCode.value_or(0))) +
                "</td><td>" + std::to_string(row.durationMs) + " ms</td><td><ul>";
        for (const checks::CaptureOutcome& captured : row.captures)
            if (!captured.problem.empty()) page += "<li class=\"failed\">" + text(captured.problem) + "</li>";
        for (const AssertionOutcome& assertion : row.assertions)
            page += "<li class=\"" + std::string(assertion.passed ? "passed" : "failed") + "\">" +
                    text(assertion.name) + (assertion.passed ? "" : ": " + text(assertion.error)) + "</li>";
        // Only a row without assertions or captures gets its failure as an item. With them, an
        // "HTTP " failure shows through the colour of the row and the status cell.
        if (row.failure && row.assertions.empty() && row.captures.empty())
            page += "<li class=\"failed\">" + text(*row.failure) + "</li>";
        page += "</ul></td></tr>\n";
    }
    page += "</table>\n</body></html>\n";
    // The page is complete in memory before the file is touched. The path as the user gave it goes
    // along beside the absolute one.
    fileio::replaceFile(VelmoraController::absolutePath(path), page, path);
}

// One row as one line. Absent values are written as null and the assertions as a list that may be
// empty, so a reader finds the same keys on each line.
std::string jsonLine(const ReportRow& row)
{
    Json line = Json::object();
    line["iteration"] = row.iteration + 1;
    line["name"] = row.name;
    line["method"] = row.method;
    line["finalUrl"] = row.finalUrl;
    line["statusCode"] = row.statusCode ? Json(*row.statusCode) : Json(nullptr);
    line["durationMs"] = row.durationMs;
    line["sizeBytes"] = row.sizeBytes;
    // This is the row's failure, not exchangeError, so it follows the same field as the exit code.
    line["error"] = row.failure ? Json(*row.failure) : Json(nullptr);
    Json assertions = Json::array();
    for (const AssertionOutcome& assertion : row.assertions) assertions.push_back(assertion.toJson().get());
    line["assertions"] = std::move(assertions);
    return compactJson(line) + "\n";
}

// One line for the exchange, then an indented line for each capture with a problem and for each
// assertion. The text comes back unmasked; print masks it.
std::string textLines(const ReportRow& row)
{
    // Gives "failed: " and the error, or the code, as in "500 (failed)" for an "HTTP " failure. A
    // response that failed only its checks shows the plain code, and the "x" lines below tell the
    // rest.
    const std::string shown = row.exchangeError
                                  ? "failed: " + *row.exchangeError
                                  : std::to_string(row.statusCode.value_or(0)) +
                                        (row.failure && row.failure->starts_with("HTTP ") ? " (failed)" : "");
    // The line break is added outside printable, which turns control characters, line breaks among
    // them, into "?". A server's text with a break in it thus cannot start a line of its own.
    std::string lines =
        printable(row.method + " " + row.name + " -> " + shown + " (" + std::to_string(row.durationMs) + " ms)") + "\n";
    for (const checks::CaptureOutcome& captured : row.captures)
        if (!captured.problem.empty()) lines += printable("    x " + captured.problem) + "\n";
    for (const AssertionOutcome& assertion : row.assertions)
        lines += printable(assertion.passed ? "    ok " + assertion.name
                                            : "    x " + assertion.name + ": " + assertion.error) +
                 "\n";
    return lines;
}

// A Postman environment file of the values the run ended with. A secret's value stays out of it, as in an export.
void writeEnvironment(const std::string& path, const CollectionRun& run, const ProjectWorkspace& workspace)
{
    // May be null when the run has no environment. No name is then treated as secret, and the file
    // is named "Run".
    const EnvironmentFile* environment = run.environment();
    std::vector<std::string> secretNames;
    if (environment)
        if (const auto it = workspace.settings.secretVariables.find(environment->id);
            it != workspace.settings.secretVariables.end())
            secretNames = it->second;
    Json values = Json::array();
    // Held in a variable because items() refers into the value it is called on, which has to live
    // until the loop ends.
    const JsonValue atEnd = run.environmentValues();
    for (const auto& [name, value] : atEnd->items()) {
        // A secret keeps its entry, with its key and type, and loses only its value, so whoever
        // imports the file sees what must be filled in.
        const bool secret = std::ranges::find(secretNames, name) != secretNames.end();
        values.push_back(Json{{"key", name},
                              {"value", secret ? Json("") : value},
                              {"type", secret ? "secret" : "default"},
                              {"enabled", true}});
    }
    const Json file{{"name", environment ? environment->name : std::string("Run")},
                    {"values", std::move(values)},
                    {"_postman_variable_scope", "environment"}};
    fileio::replaceFile(VelmoraController::absolutePath(path), prettyJson(file), path);
}

// The collections wanted, and in them the requests in tree order; with --folder, only that folder (by id, path or
// name, in the first collection that has it) and what is inside it.
std::vector<RunStep> planSteps(const ProjectWorkspace& workspace, const Arguments& arguments)
{
    // These pointers, and those in the steps returned, lead into the workspace, which must outlive
    // the steps.
    std::vector<const RequestCollection*> collections;
    if (const auto wanted = option(arguments, "collection")) {
        for (const auto& collection : workspace.collections)
            if (collection.id == *wanted) collections.push_back(&collection);
        // Names are tried only when no id matches. Collections that share the name are then all
        // taken, in workspace order.
        if (collections.empty())
            for (const auto& collection : workspace.collections)
                if (collection.name == *wanted) collections.push_back(&collection);
        if (collections.empty()) throw UsageError("no collection named " + *wanted);
    } else {
        for (const auto& collection : workspace.collections) collections.push_back(&collection);
    }
    std::vector<RunStep> steps;
    const auto folderWanted = option(arguments, "folder");
    bool folderFound = false;
    for (const RequestCollection* collection : collections) {
        // Left empty without --folder, which asks for the requests of the whole collection.
        std::optional<std::string> folderId;
        if (folderWanted) {
            for (const RequestFolder& folder : collection->folders)
                if (!folderId && (folder.id == *folderWanted || folderPath(*collection, folder.id) == *folderWanted))
                    folderId = folder.id;
            // A bare name counts only if no folder of this collection matched by id or path. The
            // preference holds within one collection: a match by name in an earlier collection
            // wins over a match by id in a later one.
            for (const RequestFolder& folder : collection->folders)
                if (!folderId && folder.name == *folderWanted) folderId = folder.id;
            if (!folderId || folderFound) continue;
            folderFound = true;
        }
        for (const VelmoraRequest* request : requestsInTreeOrder(*collection, folderId))
            steps.push_back({collection, request});
    }
    // A folder that exists but holds no requests is no error and gives no steps; only a name found
    // nowhere is refused.
    if (folderWanted && !folderFound) throw UsageError("no folder named " + *folderWanted);
    return steps;
}

} // namespace

int run(const Arguments& arguments)
{
    if (arguments.positional.size() != 1) throw UsageError("run takes one project folder");
    const std::string reporter = option(arguments, "reporter").value_or("text");
    if (reporter != "text" && reporter != "json") throw UsageError("--reporter is text or json");
    // The options are read before anything is sent, so a mistyped number stops the command without
    // a request having gone out.
    RunSettings settings{.iterations = countOption(arguments, "iterations", 1, 1),
                         .delay = std::chrono::milliseconds(countOption(arguments, "delay-ms", 0, 0)),
                         .bail = option(arguments, "bail").has_value(),
                         .failOnStatus = option(arguments, "fail-on-status").has_value(),
                         .allowUndefined = option(arguments, "allow-undefined").has_value(),
                         .parallel = countOption(arguments, "parallel", 1, 1)};
    if (const auto data = option(arguments, "data"))
        settings.data =
            std::make_shared<const RunData>(RunData::readFile(VelmoraController::absolutePath(*data), *data));
    // Read-only, and only what a run uses: a checkout without history or settings runs as well.
    const auto environmentId = option(arguments, "env");
    // Shared with the CollectionRun, because the steps point into this very object.
    const auto workspace = std::make_shared<const ProjectWorkspace>(ProjectStorageService::readForRunNow(
        VelmoraController::absolutePath(arguments.positional[0]),
        {.environmentId = environmentId, .collection = option(arguments, "collection")}));
    // Must come before any output and before commandLineVariables, which adds secrets given on the
    // command line only if a mask already exists.
    outputMask().emplace(*workspace);
    VelmoraState state;
    state.workspace = *workspace;
    // This pointer comes from state, so only the id is handed to the run. The steps below are
    // planned from the shared workspace instead, to point into the object the run holds.
    const EnvironmentFile* environment = chooseEnvironment(state, environmentId);
    std::vector<RunStep> steps = planSteps(*workspace, arguments);
    if (const auto shard = option(arguments, "shard")) {
        // "I/N": the I-th of N slices, counted from 1 as a CI matrix counts its jobs.
        std::size_t index = 0;
        std::size_t count = 0;
        const std::size_t slash = shard->find('/');
        // The whole part has to be digits: an empty part, as in "/3", or a trailing letter, as in
        // "1/3x", is refused.
        const auto number = [](std::string_view text, std::size_t& into) {
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), into);
            return error == std::errc() && end == text.data() + text.size();
        };
        // The missing slash is tested first, since the two substr calls rely on its position.
        if (slash == std::string::npos || !number(std::string_view(*shard).substr(0, slash), index) ||
            !number(std::string_view(*shard).substr(slash + 1), count) || count == 0 || index == 0 || index > count)
            throw UsageError("--shard takes I/N, the I-th of N slices, 1 <= I <= N: not " + *shard);
        // The index is passed counted from 0, so "2/3" asks for slice 1 of 3. Slicing comes after
        // the choice of collection and folder, so the jobs of one matrix need the same choice for
        // their slices to fit together.
        steps = shardOf(steps, index - 1, count);
    }
    settings.globals = JsonValue(globalsFile(arguments));
    settings.overrides = JsonValue(commandLineVariables(arguments, *workspace));

    RequestExecutionService execution(
        {.totalTimeout = exchangeTimeout(arguments), .allowedFiles = fileAllowances(arguments)});
    // Takes steps and settings by move, so neither may be read below. It is declared after the
    // execution service it uses and is therefore destroyed before it.
    CollectionRun run(workspace, environment ? std::optional(environment->id) : std::nullopt, std::move(steps),
                      std::move(settings), execution);
    const bool manyIterations = run.iterationCount() > 1;
    std::vector<ReportRow> rows;
    std::int64_t totalMs = 0;
    int failed = 0;
    std::size_t assertionsPassed = 0;
    std::size_t assertionsFailed = 0;
    std::optional<std::size_t> shownIteration;
    QEventLoop loop;
    // Captures the locals by reference, so they must live until the event loop has ended. The
    // counters, the printed lines and the rows kept for the files all come from this one place.
    run.onRecord = [&](const RunRecord& record) {
        // Goes to the error output, which keeps the JSON lines on standard output free of other
        // text.
        explainRefusedFile(record.result);
        ReportRow row = reportRow(record);
        totalMs += row.durationMs;
        // Counts rows, not checks: a request with three failed assertions adds one here and three
        // to assertionsFailed.
        failed += row.failure ? 1 : 0;
        for (const AssertionOutcome& assertion : row.assertions)
            ++(assertion.passed ? assertionsPassed : assertionsFailed);
        if (reporter == "json") {
            print(jsonLine(row));
        } else {
            // shownIteration starts empty and so differs from the first row's. The heading appears
            // again whenever a row belongs to another iteration than the row before it.
            if (manyIterations && shownIteration != row.iteration)
                print("Iteration " + std::to_string(row.iteration + 1) + "/" + std::to_string(run.iterationCount()) +
                      "\n");
            shownIteration = row.iteration;
            print(textLines(row));
        }
        // Comes last because the move empties the row that the lines above still read.
        rows.push_back(std::move(row));
    };
    run.onFinished = [&loop] { loop.quit(); };
    run.start();
    // Blocks until onFinished quits the loop; the summary and the files below rely on the rows
    // being complete.
    loop.exec();

    const std::size_t ran = rows.size();
    // For example "Ran 3 requests in 450 ms: 2 succeeded, 1 failed". The time is the sum of the
    // exchanges' durations, not the time that passed, so delays are left out and parallel requests
    // add up.
    std::string summary = "Ran " + std::to_string(ran) + (ran == 1 ? " request in " : " requests in ") +
                          std::to_string(totalMs) + " ms: " + std::to_string(ran - static_cast<std::size_t>(failed)) +
                          " succeeded, " + std::to_string(failed) + " failed";
    if (assertionsPassed + assertionsFailed > 0)
        summary += "; assertions: " + std::to_string(assertionsPassed) + " passed, " +
                   std::to_string(assertionsFailed) + " failed";
    // The JSON reporter prints no summary, so its output holds nothing but one object per line.
    if (reporter == "text") print(summary + "\n");
    // The files are written whether or not requests failed, since a failed run is when they are
    // needed. An exception from one of them skips those after it and the return below.
    if (const auto html = option(arguments, "html")) writeHtml(*html, rows, summary);
    if (const auto junit = option(arguments, "junit")) writeJunit(*junit, rows, manyIterations);
    if (const auto exported = option(arguments, "export-environment")) writeEnvironment(*exported, run, *workspace);
    return failed > 0 ? kFailed : 0;
}

} // namespace velmora::cli
