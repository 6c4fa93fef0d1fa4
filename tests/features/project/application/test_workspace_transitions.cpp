// The controller's rules as pure functions: selection after deletes, ordering, clamping, history limit,
// environment ids, and the state's own copy and look-ups.
#include "features/project/application/velmora_controller.h"
#include "features/project/application/workspace_transitions.h"
#include "tests/support/test_printers.h"

#include <QTest>

#include <functional>

using namespace velmora;

// Checks pure functions that take a workspace and return a changed one, along with the state's
// copy and look-up methods. Most tests build a small workspace, apply one transition and compare
// the result, either as text from `layout` or as the selection it proposes. Where behaviour varies
// by input, a slot ending in `_data` fills a table and the slot of the same name runs once per
// row. The last tests compare element addresses, to show that an edit leaves the old value intact
// and copies only what it touched. The metatype declarations let these types travel through the
// table columns.
Q_DECLARE_METATYPE(velmora::Selection)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// The name falls back to the id, so an empty name cannot be made through this helper. The URL
// stays unset, which the sharing test at the end relies on when it expects an empty one.
VelmoraRequest request(const std::string& id, const std::string& name = "")
{
    return VelmoraRequest{.id = id, .name = name.empty() ? id : name};
}

// The id doubles as the name. An omitted file name becomes the id plus ".json", so collection "a"
// is stored as "a.json" and two collections with different ids do not clash by accident.
RequestCollection collection(const std::string& id, std::vector<VelmoraRequest> requests,
                             const std::string& fileName = "")
{
    return RequestCollection{
        .id = id, .name = id, .fileName = fileName.empty() ? id + ".json" : fileName, .requests = std::move(requests)};
}

// Collections a: [a1 a2 a3], b: [b1], c: [].
ProjectWorkspace sample()
{
    // Each call builds a new workspace, so a test may change its copy freely. Two samples are
    // equal by value but are separate objects, so address comparisons need one kept workspace
    // rather than two calls.
    return ProjectWorkspace{.rootPath = "/p",
                            .collections = {collection("a", {request("a1"), request("a2"), request("a3")}),
                                            collection("b", {request("b1")}), collection("c", {})}};
}

// Reduces a workspace to its order of ids, one line per collection, so a failure prints something
// readable. Names, URLs and metadata do not take part in the comparison.
std::vector<std::string> layout(const ProjectWorkspace& workspace)
{
    std::vector<std::string> out;
    for (const auto& c : workspace.collections) {
        std::string line = c.id + ":";
        // The space goes before each id, so an empty collection gives "c:" with nothing after the
        // colon. The expected strings in the tables depend on that exact form.
        for (const auto& r : c.requests) line += " " + r.id;
        out.push_back(line);
    }
    return out;
}

// Pass std::nullopt for a part that is not selected. That is different from an empty string, which
// would count as a chosen id.
Selection selection(std::optional<std::string> collectionId, std::optional<std::string> requestId)
{
    return Selection{std::move(collectionId), std::move(requestId)};
}

} // namespace

namespace velmora {
// QCOMPARE finds this through the namespace of its argument, which is why it stands in velmora and
// not in the unnamed namespace above. Qt Test frees the returned text with delete[], so it must
// come from qstrdup.
char* toString(const Selection& value)
{
    return qstrdup((value.collectionId.value_or("(none)") + " / " + value.requestId.value_or("(none)")).c_str());
}
} // namespace velmora

// Qt Test pairs a slot with its table by name alone, so renaming one of a pair means renaming the
// other. There is no init or cleanup slot: each test builds what it needs and none depends on
// another having run.
class TestWorkspaceTransitions : public QObject
{
    Q_OBJECT
private slots:
    void deleteCollectionSelectsTheFirstRemaining_data();
    void deleteCollectionSelectsTheFirstRemaining();
    void reorderCollections_data();
    void reorderCollections();
    void moveRequest_data();
    void moveRequest();
    void duplicateGoesRightAfterTheOriginal();
    void deleteRequestSelection_data();
    void deleteRequestSelection();
    void saveRequestStampsAndKeepsProvenance();
    void collectionFileNamesNeverClash();
    void historyKeepsTheNewest200();
    void historyEntryAndNotice();
    void environmentIds_data();
    void environmentIds();
    void deleteEnvironmentSelection_data();
    void deleteEnvironmentSelection();
    void stateCopyWith();
    void selectedLookUps();
    void listEditsShareUntouchedElements_data();
    void listEditsShareUntouchedElements();
    void stateChangesShareUntouchedParts();
    void responseKeysDifferByProject();
};

void TestWorkspaceTransitions::deleteCollectionSelectsTheFirstRemaining_data()
{
    QTest::addColumn<std::string>("deleted");
    QTest::addColumn<Selection>("expected");
    QTest::addRow("the first") << std::string("a") << selection("b", "b1");
    QTest::addRow("one that is not first") << std::string("b") << selection("a", "a1");
    // An unknown id still yields a selection, the first collection and its first request. Deleting
    // an unknown request behaves differently: it yields no selection at all.
    QTest::addRow("unknown id") << std::string("zz") << selection("a", "a1");
}

void TestWorkspaceTransitions::deleteCollectionSelectsTheFirstRemaining()
{
    QFETCH(std::string, deleted);
    QFETCH(Selection, expected);
    QCOMPARE(withCollectionDeleted(sample(), deleted).selection, expected);

    // The remaining collection has no requests, so the collection is selected and the request part
    // stays empty. With no collection left, as in the next check, both parts are empty. Neither
    // check uses the row's data, so they simply repeat for each row.
    ProjectWorkspace onlyEmpty{.collections = {collection("c", {}), collection("d", {request("d1")})}};
    QCOMPARE(withCollectionDeleted(onlyEmpty, "d").selection, selection("c", std::nullopt));
    QCOMPARE(withCollectionDeleted(ProjectWorkspace{.collections = {collection("c", {})}}, "c").selection, Selection{});
}

void TestWorkspaceTransitions::reorderCollections_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<std::vector<std::string>>("expected"); // empty: nothing happens
    // The target index counts in the list after the moved item is taken out. Moving 0 to 2 takes
    // "a" out, leaving [b c], and then inserts at 2, which gives [b c a].
    QTest::addRow("first to last") << 0 << 2 << std::vector<std::string>{"b: b1", "c:", "a: a1 a2 a3"};
    QTest::addRow("last to first") << 2 << 0 << std::vector<std::string>{"c:", "a: a1 a2 a3", "b: b1"};
    // The valid range for both indexes is 0 to count - 1. With three collections a target of 3 is
    // refused, not clamped to the end, whereas moving a request does clamp its position.
    QTest::addRow("to the count") << 0 << 3 << std::vector<std::string>{};
    QTest::addRow("negative") << -1 << 0 << std::vector<std::string>{};
    QTest::addRow("from past the end") << 3 << 0 << std::vector<std::string>{};
}

void TestWorkspaceTransitions::reorderCollections()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(std::vector<std::string>, expected);
    const auto reordered = withCollectionsReordered(sample(), from, to);
    // A refused move gives an empty result, mapped here to an empty list. That cannot be mistaken
    // for a real layout, because the sample always yields three lines.
    QCOMPARE(reordered ? layout(*reordered) : std::vector<std::string>{}, expected);
}

void TestWorkspaceTransitions::moveRequest_data()
{
    QTest::addColumn<std::string>("requestId");
    QTest::addColumn<std::string>("target");
    QTest::addColumn<int>("position");
    QTest::addColumn<std::vector<std::string>>("expected"); // empty: nothing happens
    // Positions outside the target are clamped: 99 lands after a3, and -5 in a later row lands at
    // 0, before b1.
    QTest::addRow("past the end appends")
        << std::string("b1") << std::string("a") << 99 << std::vector<std::string>{"a: a1 a2 a3 b1", "b:", "c:"};
    // As with collections, the position counts after the request is taken out: without a1 the list
    // is [a2 a3], and inserting at 1 gives [a2 a1 a3].
    QTest::addRow("within its own collection")
        << std::string("a1") << std::string("a") << 1 << std::vector<std::string>{"a: a2 a1 a3", "b: b1", "c:"};
    QTest::addRow("negative inserts first")
        << std::string("a3") << std::string("b") << -5 << std::vector<std::string>{"a: a1 a2", "b: a3 b1", "c:"};
    QTest::addRow("into an empty collection")
        << std::string("a2") << std::string("c") << 0 << std::vector<std::string>{"a: a1 a3", "b: b1", "c: a2"};
    QTest::addRow("unknown request") << std::string("zz") << std::string("a") << 0 << std::vector<std::string>{};
    // The request exists here but the target does not. The whole move must be refused, since
    // taking a1 out first and then finding no place for it would lose it.
    QTest::addRow("unknown target") << std::string("a1") << std::string("zz") << 0 << std::vector<std::string>{};
}

void TestWorkspaceTransitions::moveRequest()
{
    QFETCH(std::string, requestId);
    QFETCH(std::string, target);
    QFETCH(int, position);
    QFETCH(std::vector<std::string>, expected);
    // The braces build the destination from the collection id alone, so these rows cover moves to
    // a collection's own level.
    const auto moved = withRequestMoved(sample(), requestId, {target}, position);
    QCOMPARE(moved ? layout(*moved) : std::vector<std::string>{}, expected);
}

void TestWorkspaceTransitions::duplicateGoesRightAfterTheOriginal()
{
    // The original sits in the second collection, so the look-up has to go past the first. Logout
    // follows Login to show that the copy is inserted between them and not appended.
    ProjectWorkspace workspace{.collections = {collection("other", {request("x", "Old Copy")}),
                                               collection("auth", {request("l1", "Login"), request("l2", "Logout")})}};
    const auto change = withRequestDuplicated(workspace, "l1", "new");
    QVERIFY(change);
    std::vector<std::string> names;
    for (const auto& r : change->workspace.collections[1].requests) names.push_back(r.name);
    QCOMPARE(names, (std::vector<std::string>{"Login", "Login Copy", "Logout"}));
    // The copy becomes the selection, under the id the caller passed in. The function does not
    // make up ids itself, which keeps its result predictable.
    QCOMPARE(change->selection, selection("auth", "new"));
    QVERIFY(!withRequestDuplicated(workspace, "missing", "n"));
}

// After a deletion the selection stays in the same collection and goes to its first remaining
// request: deleting a2 selects a1, and deleting b1 leaves b selected with no request. The marker
// text is needed because an empty optional already means that nothing is selected.
void TestWorkspaceTransitions::deleteRequestSelection_data()
{
    QTest::addColumn<std::string>("deleted");
    QTest::addColumn<std::optional<std::string>>("collectionId"); // "(unchanged)" when the selection stays
    QTest::addColumn<std::optional<std::string>>("requestId");
    QTest::addRow("from a collection with more")
        << std::string("a2") << std::optional<std::string>("a") << std::optional<std::string>("a1");
    QTest::addRow("the only request") << std::string("b1") << std::optional<std::string>("b")
                                      << std::optional<std::string>();
    QTest::addRow("unknown") << std::string("zz") << std::optional<std::string>("(unchanged)")
                             << std::optional<std::string>();
}

void TestWorkspaceTransitions::deleteRequestSelection()
{
    QFETCH(std::string, deleted);
    QFETCH(std::optional<std::string>, collectionId);
    QFETCH(std::optional<std::string>, requestId);
    const auto [workspace, chosen] = withRequestDeleted(sample(), deleted);
    if (collectionId == "(unchanged)") {
        // An empty second part tells the caller to leave its current selection alone. It is not
        // the same as a Selection whose two parts are empty, which would clear it.
        QVERIFY(!chosen);
        QCOMPARE(layout(workspace), layout(sample()));
    } else {
        QVERIFY(chosen);
        QCOMPARE(*chosen, selection(collectionId, requestId));
    }
}

void TestWorkspaceTransitions::saveRequestStampsAndKeepsProvenance()
{
    ProjectWorkspace workspace = sample();
    // List elements are replaced, not edited in place: take a copy, change it, and put it back
    // with set. Forgetting the last step would leave the workspace as it was.
    RequestCollection second = workspace.collections[1];
    second.requests.set(
        0, second.requests[0].copyWith({.metadata = RequestMetadata{.source = "openapi", .importKey = "GET:/b"}}));
    workspace.collections.set(1, second);
    RequestCollection third = workspace.collections[2];
    third.requests.push_back(second.requests[0]); // the same id twice
    workspace.collections.set(2, third);
    // The edit starts from the stored request and so carries its metadata along. The checks below
    // then show that stamping the modification time keeps the import key instead of replacing the
    // metadata as a whole.
    VelmoraRequest edited = workspace.collections[1].requests[0].copyWith({.url = "http://edited"});
    const ProjectWorkspace saved = withRequestSaved(workspace, edited, "2026-01-01T00:00:00.000");
    // Both places holding the id must get the edit, so saving does not stop at the first match.
    for (const auto* stored : {&saved.collections[1].requests[0], &saved.collections[2].requests[0]}) {
        QCOMPARE(stored->url, std::string("http://edited"));
        QCOMPARE(stored->updatedAt, std::optional<std::string>("2026-01-01T00:00:00.000"));
        QCOMPARE(stored->metadata.localModificationTimestamp, std::optional<std::string>("2026-01-01T00:00:00.000"));
        QCOMPARE(stored->metadata.importKey, std::optional<std::string>("GET:/b"));
    }
    // Saving an id that is in no collection neither adds the request nor stamps any other.
    QCOMPARE(withRequestSaved(workspace, request("nobody"), "t").collections, workspace.collections);
}

void TestWorkspaceTransitions::collectionFileNamesNeverClash()
{
    ProjectWorkspace workspace = withCollectionCreated(ProjectWorkspace{}, "1", "Pets");
    workspace = withCollectionCreated(workspace, "2", "Pets");
    workspace = withCollectionCreated(workspace, "3", "Users");
    QCOMPARE(workspace.collections[1].fileName, std::string("pets-2.json"));
    // The name "pets!" reduces to "pets". Collections 1 and 2 already hold pets.json and
    // pets-2.json, so the next free suffix is 3. Renaming a collection changes its file name too.
    workspace = withCollectionRenamed(workspace, "3", "pets!");
    QCOMPARE(workspace.collections[2].fileName, std::string("pets-3.json"));
    workspace = withCollectionRenamed(workspace, "1", "PETS");
    QCOMPARE(workspace.collections[0].fileName, std::string("pets.json")); // its own name is no clash
    QCOMPARE(workspace.collections[0].name, std::string("PETS"));
}

void TestWorkspaceTransitions::historyKeepsTheNewest200()
{
    ProjectWorkspace workspace;
    // Entries are appended here, so old0 is at the front and counts as the newest. Adding one more
    // makes 201, and the one dropped is old199 at the back, which leaves old198 last.
    for (int i = 0; i < 200; ++i)
        workspace.history.push_back(RequestHistoryEntry{.id = "old" + std::to_string(i), .request = request("r")});
    const ProjectWorkspace next =
        withHistoryEntry(workspace, RequestHistoryEntry{.id = "new", .request = request("r")});
    QCOMPARE(next.history.size(), std::size_t(200));
    QCOMPARE(next.history.front().id, std::string("new"));
    QCOMPARE(next.history.back().id, std::string("old198"));
}

void TestWorkspaceTransitions::historyEntryAndNotice()
{
    RequestExecutionResult ok{.statusCode = 404, .durationMs = 12, .finalUrl = "http://h/x?q=1"};
    // The entry's own URL is the address finally reached, while the request inside it keeps the
    // unresolved {{base}} form, so the entry holds both.
    const RequestHistoryEntry entry =
        historyEntryFor(VelmoraRequest{.id = "r", .method = "PATCH", .url = "{{base}}/x"}, ok, "h1", "t1");
    QCOMPARE(entry.method, std::string("PATCH"));
    QCOMPARE(entry.url, std::string("http://h/x?q=1"));
    QCOMPARE(entry.statusCode, std::optional<int>(404));
    QCOMPARE(entry.durationMs, std::int64_t(12));
    QCOMPARE(entry.request.url, std::string("{{base}}/x"));
    // A 404 is still an answer and is reported by its status. Only an error text makes the notice
    // say that the request failed; with neither status nor error, the status is shown as 0.
    QCOMPARE(sendNotice(ok), std::string("HTTP 404 in 12 ms"));
    QCOMPARE(sendNotice(RequestExecutionResult{.durationMs = 3, .error = "Socket error: Connection refused"}),
             std::string("Request failed: Socket error: Connection refused"));
    QCOMPARE(sendNotice(RequestExecutionResult{.durationMs = 3}), std::string("HTTP 0 in 3 ms"));
}

void TestWorkspaceTransitions::environmentIds_data()
{
    QTest::addColumn<std::string>("name");
    QTest::addColumn<std::string>("expected");
    QTest::addRow("new name") << std::string("QA Europe") << std::string("qa-europe");
    QTest::addRow("only punctuation") << std::string("!!!") << std::string("untitled");
    QTest::addRow("same slug as an existing id") << std::string("Local") << std::string("local-2");
    // The name's slug is tried first and then suffixes from 2 upwards: "staging" and "staging-2"
    // are taken, so the result is "staging-3".
    QTest::addRow("taken twice") << std::string("staging") << std::string("staging-3");
    // The environment with id "old" is stored in renamed.json. Checking ids alone would return
    // "renamed" and let two environments claim one file, so file names count as taken as well.
    QTest::addRow("taken by a file name") << std::string("Renamed") << std::string("renamed-2");
}

void TestWorkspaceTransitions::environmentIds()
{
    QFETCH(std::string, name);
    QFETCH(std::string, expected);
    const ProjectWorkspace workspace{.environments = {EnvironmentFile{.id = "local", .fileName = "local.json"},
                                                      EnvironmentFile{.id = "staging", .fileName = "staging.json"},
                                                      EnvironmentFile{.id = "staging-2", .fileName = "staging-2.json"},
                                                      EnvironmentFile{.id = "old", .fileName = "renamed.json"}}};
    QCOMPARE(environmentIdFor(workspace, name), expected);
}

void TestWorkspaceTransitions::deleteEnvironmentSelection_data()
{
    QTest::addColumn<std::vector<std::string>>("ids");
    QTest::addColumn<std::string>("deleted");
    QTest::addColumn<std::string>("selected");
    QTest::addRow("staging while local is selected")
        << std::vector<std::string>{"local", "production", "staging"} << std::string("staging") << std::string("local");
    QTest::addRow("the first") << std::vector<std::string>{"local", "production", "staging"} << std::string("local")
                               << std::string("production");
    // The test selects "local" beforehand although this row's list holds only "qa". With no
    // environment left, the selected id is still "local" and not empty.
    QTest::addRow("the last one") << std::vector<std::string>{"qa"} << std::string("qa") << std::string("local");
}

void TestWorkspaceTransitions::deleteEnvironmentSelection()
{
    QFETCH(std::vector<std::string>, ids);
    QFETCH(std::string, deleted);
    QFETCH(std::string, selected);
    ProjectWorkspace workspace;
    workspace.settings.selectedEnvironmentId = "local";
    for (const auto& id : ids) workspace.environments.push_back(EnvironmentFile{.id = id, .fileName = id + ".json"});
    const ProjectWorkspace next = withEnvironmentDeleted(workspace, deleted);
    QCOMPARE(next.settings.selectedEnvironmentId, selected);
    QCOMPARE(next.environments.size(), ids.size() - 1);
}

void TestWorkspaceTransitions::stateCopyWith()
{
    const VelmoraState initial;
    QVERIFY(!initial.workspace);
    QCOMPARE(initial.collectionSearch, std::string());
    QCOMPARE(initial.updateProgress, 0.0);
    // In copyWith a field left out means keep the old value, so emptying one needs a separate
    // clear flag. When a call gives both, the flag wins over the value.
    QVERIFY(!initial.copyWith({.message = "x", .clearMessage = true}).message);
    const VelmoraState full = initial.copyWith({.sendsInProgress = std::vector{SendInProgress{"a1", 5}},
                                                .workspace = sample(),
                                                .selectedRequestId = "a1",
                                                .detectedSpecPath = "api.yaml",
                                                .message = "m"});
    QCOMPARE(full.copyWith({}), full);
    // Whether a send is out follows the sends, in the same step.
    QVERIFY(full.isSending);
    QVERIFY(!full.copyWith({.sendsInProgress = std::vector<SendInProgress>{}}).isSending);
    QVERIFY(!full.copyWith({.workspace = sample(), .clearWorkspace = true}).workspace);
    QCOMPARE(full.copyWith({.clearDetectedSpecPath = true}).selectedRequestId, std::optional<std::string>("a1"));
}

void TestWorkspaceTransitions::selectedLookUps()
{
    ProjectWorkspace workspace = sample();
    RequestCollection second = workspace.collections[1];
    second.requests.push_back(request("a2", "second copy of a2"));
    workspace.collections.set(1, second);
    workspace.environments = {EnvironmentFile{.id = "local"}, EnvironmentFile{.id = "qa"}};
    workspace.settings.selectedEnvironmentId = "missing";
    VelmoraState state;
    state.workspace = workspace;
    state.selectedCollectionId = "b"; // ignored by the look-up
    state.selectedRequestId = "a2";
    // Compares addresses, so the look-up must return a pointer into the state's own workspace and
    // not a copy. a2 is in both a and b, and the first collection in order wins even though b is
    // selected. Such a pointer is only good while that workspace stays unchanged.
    QCOMPARE(state.selectedRequest(), &state.workspace->collections[0].requests[1]);
    // The selected id "missing" matches nothing, so the look-up falls back to the first
    // environment. It gives null only when the list is empty or there is no workspace, as the
    // checks below show.
    QCOMPARE(state.selectedEnvironment()->id, std::string("local"));
    state.workspace->settings.selectedEnvironmentId = "qa";
    QCOMPARE(state.selectedEnvironment()->id, std::string("qa"));
    state.workspace->environments.clear();
    QVERIFY(!state.selectedEnvironment());
    state.selectedRequestId = "nowhere";
    QVERIFY(!state.selectedRequest());
    QVERIFY(!VelmoraState{}.selectedEnvironment());
}

void TestWorkspaceTransitions::responseKeysDifferByProject()
{
    // The root path goes into the key as it is, backslashes included. Two spellings of the same
    // folder would therefore give two different keys.
    QCOMPARE(VelmoraController::responseKey("C:\\work\\shop", "abc"), std::string("C:\\work\\shop::abc"));
    QVERIFY(VelmoraController::responseKey("/a", "r") != VelmoraController::responseKey("/b", "r"));
}

void TestWorkspaceTransitions::listEditsShareUntouchedElements_data()
{
    using Edit = std::function<void(SharedList<VelmoraRequest>&)>;
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<std::vector<std::string>>("ids"); // after the edit
    QTest::addColumn<std::vector<int>>("sharedFrom");  // per element: its index before the edit, or -1 if new
    QTest::addRow("set") << Edit([](auto& list) { list.set(1, request("x")); })
                         << std::vector<std::string>{"r0", "x", "r2", "r3"} << std::vector<int>{0, -1, 2, 3};
    // Inserting at 2 shifts the later elements without copying them: r2 and r3 move to 3 and 4 but
    // are still the objects once at 2 and 3, hence {0, 1, -1, 2, 3}.
    QTest::addRow("insert") << Edit([](auto& list) { list.insert(2, request("x")); })
                            << std::vector<std::string>{"r0", "r1", "x", "r2", "r3"}
                            << std::vector<int>{0, 1, -1, 2, 3};
    QTest::addRow("push front") << Edit([](auto& list) { list.push_front(request("x")); })
                                << std::vector<std::string>{"x", "r0", "r1", "r2", "r3"}
                                << std::vector<int>{-1, 0, 1, 2, 3};
    QTest::addRow("erase") << Edit([](auto& list) { list.erase(0); }) << std::vector<std::string>{"r1", "r2", "r3"}
                           << std::vector<int>{1, 2, 3};
    QTest::addRow("remove if") << Edit([](auto& list) { list.removeIf([](const auto& r) { return r.id == "r2"; }); })
                               << std::vector<std::string>{"r0", "r1", "r3"} << std::vector<int>{0, 1, 3};
    QTest::addRow("update one") << Edit([](auto& list) {
        // Returning nothing from the callback keeps the element as the same object; returning a
        // value replaces it. A callback that returned an equal copy for each element would give up
        // the sharing.
        list.update([](const VelmoraRequest& r) -> std::optional<VelmoraRequest> {
            if (r.id != "r3") return std::nullopt;
            return r.copyWith({.name = "renamed"});
        });
    }) << std::vector<std::string>{"r0", "r1", "r2", "r3"}
                                << std::vector<int>{0, 1, 2, -1};
    QTest::addRow("resize") << Edit([](auto& list) { list.resize(2); }) << std::vector<std::string>{"r0", "r1"}
                            << std::vector<int>{0, 1};
}

void TestWorkspaceTransitions::listEditsShareUntouchedElements()
{
    QFETCH(std::function<void(SharedList<VelmoraRequest>&)>, edit);
    QFETCH(std::vector<std::string>, ids);
    QFETCH(std::vector<int>, sharedFrom);
    const SharedList<VelmoraRequest> before{request("r0"), request("r1"), request("r2"), request("r3")};
    SharedList<VelmoraRequest> after = before;
    QVERIFY(after.sharesWith(before));
    edit(after);
    QVERIFY(!after.sharesWith(before));
    QCOMPARE(before.size(), std::size_t(4)); // the original list is never changed
    for (std::size_t i = 0; i < before.size(); ++i) QCOMPARE(before[i].id, "r" + std::to_string(i));
    QCOMPARE(after.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        QCOMPARE(after[i].id, ids[i]);
        // The list from before the edit is still alive here, so its addresses cannot have been
        // reused: an equal address really means the same object. An element marked -1 must differ
        // from every old one.
        if (sharedFrom[i] >= 0)
            QCOMPARE(&after[i], &before[static_cast<std::size_t>(sharedFrom[i])]);
        else
            for (const auto& old : before) QVERIFY(&after[i] != &old);
    }
    // Equal values compare equal whether or not they share; a changed element makes them differ.
    QCOMPARE(SharedList<VelmoraRequest>(after.toVector()), after);
    QVERIFY(!(after == before));
}

void TestWorkspaceTransitions::stateChangesShareUntouchedParts()
{
    VelmoraState state;
    ProjectWorkspace workspace = sample();
    workspace.environments = {EnvironmentFile{.id = "local"}};
    workspace.history = {RequestHistoryEntry{.id = "h1"}};
    state.workspace = workspace;
    // A body of 1,048,576 characters stands for a large response. Copying it at each state change
    // would be costly, so the checks below ask for shared storage and not merely equal text.
    state.lastResponse = RequestExecutionResult{.statusCode = 200, .body = SharedText(std::string(1 << 20, 'b'))};

    // A keystroke in the search field: every part of the workspace and the body stay the very same objects.
    const VelmoraState searched = state.copyWith({.collectionSearch = "a"});
    QVERIFY(searched.workspace->collections.sharesWith(state.workspace->collections));
    QVERIFY(searched.workspace->environments.sharesWith(state.workspace->environments));
    QVERIFY(searched.workspace->history.sharesWith(state.workspace->history));
    QVERIFY(searched.lastResponse->body.sharesWith(state.lastResponse->body));

    // Saving one request of "a": only that collection and that request are new.
    const VelmoraRequest edited = state.workspace->collections[0].requests[1].copyWith({.url = "http://edited"});
    const VelmoraState saved = state.copyWith({.workspace = withRequestSaved(*state.workspace, edited, "t")});
    // These are references into the two states, so both states must stay alive and unchanged for
    // the address comparisons that follow.
    const auto& before = state.workspace->collections;
    const auto& after = saved.workspace->collections;
    QCOMPARE(&after[1], &before[1]);
    QCOMPARE(&after[2], &before[2]);
    // The collection holding the edited request has to be a new object, because the earlier state
    // still points to the old one. Its other two requests are carried over by sharing.
    QVERIFY(&after[0] != &before[0]);
    QCOMPARE(&after[0].requests[0], &before[0].requests[0]);
    QCOMPARE(&after[0].requests[2], &before[0].requests[2]);
    QCOMPARE(after[0].requests[1].url, std::string("http://edited"));
    QCOMPARE(before[0].requests[1].url, std::string()); // the earlier state still shows the earlier request
    QVERIFY(saved.lastResponse->body.sharesWith(state.lastResponse->body));
    QVERIFY(!(saved == state));
    QCOMPARE(state.copyWith({}), state);
}

// Runs with QCoreApplication, so the tests need no display and must not create widgets. The moc
// include below is needed because the Q_OBJECT class is defined in a .cpp file, and it has to come
// after the class.
QTEST_GUILESS_MAIN(TestWorkspaceTransitions)
#include "test_workspace_transitions.moc"
