// The Tests section: the draft's assertions and captures as tables, each fault said where it is typed, and what
// the folders and the collection add.
#include "features/project/presentation/editor/request_sections.h"

#include "core/services/checks/response_checks.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/presentation/widgets/page_dialog.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace checkrows {
namespace {

// Switched-on rows first, as the tables keep them.
template <typename Row> std::vector<Row> enabledFirst(std::vector<Row> rows)
{
    // The list is taken by value, so the caller's own order is left alone. The partition is
    // stable: rows A off, B on, C off, D on come out as B, D, A, C, so neither group is shuffled
    // within itself.
    std::stable_partition(rows.begin(), rows.end(), [](const Row& row) { return row.enabled; });
    return rows;
}

} // namespace

// Operator and operand share the second column, joined by one space: "eq" with "200" reads "eq
// 200", and "isJson" with no operand gets no trailing space. assertionsOf splits the same form
// back, and refresh relies on the two agreeing.
KeyValueRows rowsOf(const std::vector<ResponseAssertion>& assertions)
{
    KeyValueRows rows;
    for (const ResponseAssertion& assertion : enabledFirst(assertions))
        rows.push_back({assertion.target, assertion.value.empty() ? assertion.op : assertion.op + " " + assertion.value,
                        assertion.enabled});
    return rows;
}

std::vector<ResponseAssertion> assertionsOf(const KeyValueRows& rows)
{
    std::vector<ResponseAssertion> assertions;
    for (const KeyValueRow& row : keyvalue::enabledFirst(rows)) {
        // Trimming comes before the split, so a space typed in front of the operator does not
        // produce an empty operator.
        const std::string rest = trimmedText(row.value);
        // Only the first space or tab separates, so an operand may hold spaces itself: "contains
        // not found" gives "contains" and "not found". Without a separator the whole text is the
        // operator, and the value is chosen separately below because substr must not start at
        // npos.
        const std::size_t space = rest.find_first_of(" \t");
        assertions.push_back({.target = trimmedText(row.key),
                              .op = rest.substr(0, space),
                              .value = space == std::string::npos ? std::string() : trimmedText(rest.substr(space)),
                              .enabled = row.enabled});
    }
    return assertions;
}

// One stored list feeds two tables, and the flag picks which part is wanted. Enabled rows are
// moved ahead before the filter, so each table also has its enabled rows first.
KeyValueRows rowsOf(const std::vector<ResponseCapture>& captures, bool toEnvironment)
{
    KeyValueRows rows;
    for (const ResponseCapture& capture : enabledFirst(captures))
        if (capture.toEnvironment == toEnvironment) rows.push_back({capture.name, capture.source, capture.enabled});
    return rows;
}

// Joins the two tables into the single list a request stores: all session rows, then all
// environment rows, each group with its enabled rows first. The table a row stands in decides its
// toEnvironment flag, as nothing in the row itself says it.
std::vector<ResponseCapture> capturesOf(const KeyValueRows& session, const KeyValueRows& environment)
{
    std::vector<ResponseCapture> captures;
    for (const bool toEnvironment : {false, true})
        for (const KeyValueRow& row : keyvalue::enabledFirst(toEnvironment ? environment : session))
            captures.push_back({.name = trimmedText(row.key),
                                .source = trimmedText(row.value),
                                .toEnvironment = toEnvironment,
                                .enabled = row.enabled});
    return captures;
}

QStringList problemsOf(const VelmoraRequest& request)
{
    QStringList problems;
    // The row number told is the index plus one, blank rows included, so index 2 is called row 3
    // even when row 2 is skipped as blank.
    for (std::size_t i = 0; i < request.assertions.size(); ++i) {
        const ResponseAssertion& assertion = request.assertions[i];
        if (assertion.target.empty() && assertion.op.empty()) continue; // a row not filled in yet
        // The problem's text is put in last, so a "%1" that happens to be in it is not taken for a
        // place to fill.
        if (const auto problem = checks::assertionProblem(assertion))
            problems << QStringLiteral("Assertions, row %1: %2").arg(i + 1).arg(QString::fromStdString(*problem));
    }
    // Captures are numbered per table although they share one list. For session a, environment b,
    // session c, the last one is row 2 of "Captures", not row 3.
    std::size_t sessionRow = 0;
    std::size_t environmentRow = 0;
    for (const ResponseCapture& capture : request.captures) {
        // The count goes up before the blank check below, so a blank row still takes its number
        // and later messages point at the right row.
        const std::size_t row = ++(capture.toEnvironment ? environmentRow : sessionRow);
        if (capture.name.empty() && capture.source.empty()) continue;
        if (const auto problem = checks::captureProblem(capture))
            problems << QStringLiteral("%1, row %2: %3")
                            .arg(capture.toEnvironment ? QStringLiteral("Captures into the environment")
                                                       : QStringLiteral("Captures"))
                            .arg(row)
                            .arg(QString::fromStdString(*problem));
    }
    return problems;
}

} // namespace checkrows

TestsSection::TestsSection(DraftRef draft, QWidget* parent)
    : SectionView(std::move(draft), parent)
{
    // The draft must exist when the section is built, since it is read here without a check. Later
    // on edit does allow for its being gone.
    const VelmoraRequest& shown = *m_draft.get();
    // The rows handed over are ignored. The captures of a request come from two tables, so edit
    // reads the tables themselves whichever of them changed.
    const auto changed = [this](const KeyValueRows&) { edit(); };
    m_assertions = new KeyValueEditor(QStringLiteral("Assertions"), checkrows::rowsOf(shown.assertions), changed,
                                      KeyValueOptions{.repeatedKeys = true,
                                                      .keyCompletions = {"res.status", "res.body", "res.responseTime",
                                                                         "res.headers.", "res.cookies."},
                                                      .independentRows = true},
                                      this);
    m_captures = new KeyValueEditor(QStringLiteral("Captures"), checkrows::rowsOf(shown.captures, false), changed,
                                    KeyValueOptions{.repeatedKeys = true, .independentRows = true}, this);
    m_environmentCaptures =
        new KeyValueEditor(QStringLiteral("Captures into the environment"), checkrows::rowsOf(shown.captures, true),
                           changed, KeyValueOptions{.repeatedKeys = true, .independentRows = true}, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // Neither this label nor the problems label gets its text here: showNotes writes both and
    // hides the one that has nothing to say.
    m_inherited = new QLabel(this);
    m_inherited->setObjectName(QStringLiteral("inheritedNote"));
    // Folder names and check texts are typed by people, so they are shown literally rather than
    // read as rich text.
    m_inherited->setTextFormat(Qt::PlainText);
    m_inherited->setWordWrap(true);
    column->addWidget(m_inherited);
    // The assertions are most of what is typed here: they take most of the room.
    column->addWidget(m_assertions, 3);
    // One label serves all three tables, which is why each message starts with the name of its
    // table.
    m_problems = new QLabel(this);
    m_problems->setObjectName(QStringLiteral("checkProblems"));
    m_problems->setTextFormat(Qt::PlainText);
    m_problems->setWordWrap(true);
    column->addWidget(m_problems);
    column->addWidget(m_captures, 2);
    column->addWidget(m_environmentCaptures, 1);
    auto* hint = dimText(QStringLiteral("An assertion is a target (res.status, res.body.data[0].id, res.headers.name, "
                                        "res.cookies.name, res.responseTime) and an operator with its operand: "
                                        "\"eq 200\", \"contains ok\", \"isJson\". A capture is the variable it sets "
                                        "and where its value is read: res.body.token."),
                         this);
    hint->setWordWrap(true);
    hint->setObjectName(QStringLiteral("smallHint"));
    column->addWidget(hint);
}

// Both lists are replaced whole from what the tables hold now, so a deleted or reordered row needs
// no handling of its own. The notes are then made from the draft as it stands after the change.
void TestsSection::edit()
{
    m_draft.edit(DraftPart::Checks, [&](VelmoraRequest& r) {
        r.assertions = checkrows::assertionsOf(m_assertions->rows());
        r.captures = checkrows::capturesOf(m_captures->rows(), m_environmentCaptures->rows());
    });
    // The draft is fetched again rather than remembered, and when there is none the notes stay as
    // they were.
    if (const VelmoraRequest* draft = m_draft.get()) showNotes(*draft);
}

void TestsSection::refresh(const VelmoraRequest& draft)
{
    // A table that already reads as the draft keeps what is typed in it, spaces and all: an operator typed so far
    // ("equals ") is not the form a stored one is shown in.
    if (checkrows::assertionsOf(m_assertions->rows()) != draft.assertions)
        m_assertions->refresh(checkrows::rowsOf(draft.assertions));
    // The two capture tables are compared as one list, order included, so a difference in either
    // fills both again.
    if (checkrows::capturesOf(m_captures->rows(), m_environmentCaptures->rows()) != draft.captures) {
        m_captures->refresh(checkrows::rowsOf(draft.captures, false));
        m_environmentCaptures->refresh(checkrows::rowsOf(draft.captures, true));
    }
    showNotes(draft);
}

// Reached from both edit and refresh, so the notes follow typing as well as changes made
// elsewhere. A hidden label takes no room in the column.
void TestsSection::showNotes(const VelmoraRequest& draft)
{
    const QStringList problems = checkrows::problemsOf(draft);
    m_problems->setText(problems.join(QLatin1Char('\n')));
    m_problems->setVisible(!problems.isEmpty());
    QStringList lines;
    // The resolver may be unset. The section then shows no inherited checks, and the rest of it
    // works as usual.
    if (m_draft.resolve)
        for (const InheritedCheck& check : m_draft.resolve(draft).inheritedChecks)
            lines << QString::fromStdString(check.shown + "  (" + check.source.described() + ")");
    m_inherited->setText(lines.isEmpty() ? QString() : QStringLiteral("Inherited\n") + lines.join(QLatin1Char('\n')));
    m_inherited->setVisible(!lines.isEmpty());
}

} // namespace velmora
