// The draft book: edits in place, what each edit keeps known about the body, and the unsaved mark beside it.
#include "features/project/presentation/editor/draft_book.h"

#include <QTest>

using namespace velmora;

Q_DECLARE_METATYPE(velmora::DraftPart)

namespace {

VelmoraRequest savedRequest()
{
    return VelmoraRequest{.id = "r1",
                          .name = "List",
                          .url = "https://h.test/items",
                          .headers = {{"Accept", "*/*"}},
                          .body =
                              RequestBodyData{.type = RequestBodyType::Json, .text = std::string(200'000, ' ') + "{}"}};
}

ProjectWorkspace workspaceWith(VelmoraRequest request)
{
    ProjectWorkspace workspace;
    workspace.collections = {RequestCollection{.id = "c1", .name = "One", .requests = {std::move(request)}}};
    return workspace;
}

} // namespace

class TestDraftBook : public QObject
{
    Q_OBJECT
private slots:
    void anEditChangesTheDraftWhereItStands();
    void whatAnEditKeepsKnown_data();
    void whatAnEditKeepsKnown();
    void theUnsavedMarkFollowsTheBody();
    void aCheckOfAnOlderBodyIsDropped();
};

void TestDraftBook::anEditChangesTheDraftWhereItStands()
{
    const ProjectWorkspace workspace = workspaceWith(savedRequest());
    DraftBook book;
    book.sync(&workspace, &workspace.collections[0].requests[0]);
    const VelmoraRequest* before = book.draft("r1");
    const char* bodyBytes = before->body->text->data();
    const std::uint64_t revision = book.revision();
    QVERIFY(book.edit("r1", DraftPart::Address, [](VelmoraRequest& r) { r.url += "/1"; }));
    // The same draft, its body untouched where it lies: nothing was copied.
    QCOMPARE(book.draft("r1"), before);
    QCOMPARE(book.draft("r1")->body->text->data(), bodyBytes);
    QCOMPARE(book.draft("r1")->url, std::string("https://h.test/items/1"));
    QVERIFY(book.revision() > revision);
    // No draft, no edit, and nothing else moves.
    const std::uint64_t edited = book.revision();
    QVERIFY(!book.edit("r2", DraftPart::Name, [](VelmoraRequest& r) { r.name = "x"; }));
    QCOMPARE(book.revision(), edited);
}

void TestDraftBook::whatAnEditKeepsKnown_data()
{
    QTest::addColumn<DraftPart>("part");
    QTest::addColumn<bool>("bodyMoves");
    QTest::newRow("name") << DraftPart::Name << false;
    QTest::newRow("method") << DraftPart::Method << false;
    QTest::newRow("address") << DraftPart::Address << false;
    QTest::newRow("headers") << DraftPart::Headers << false;
    QTest::newRow("auth") << DraftPart::Auth << false;
    QTest::newRow("settings") << DraftPart::Settings << false;
    QTest::newRow("body") << DraftPart::Body << true;
}

void TestDraftBook::whatAnEditKeepsKnown()
{
    QFETCH(DraftPart, part);
    QFETCH(bool, bodyMoves);
    const ProjectWorkspace workspace = workspaceWith(savedRequest());
    DraftBook book;
    book.sync(&workspace, &workspace.collections[0].requests[0]);
    const std::uint64_t bodyRevision = book.bodyRevision("r1");
    book.noteBodyCheck("r1", {.bodyRevision = bodyRevision, .problem = std::nullopt});
    QVERIFY(book.bodyCheck("r1"));
    book.edit("r1", part, [&](VelmoraRequest& r) {
        if (part == DraftPart::Body)
            r.body->text->append(" ");
        else
            r.name += "!";
    });
    QCOMPARE(book.bodyRevision("r1") != bodyRevision, bodyMoves);
    QCOMPARE(book.bodyCheck("r1") == nullptr, bodyMoves);
    QVERIFY(book.hasUnsavedChanges("r1", workspace));
}

void TestDraftBook::theUnsavedMarkFollowsTheBody()
{
    ProjectWorkspace workspace = workspaceWith(savedRequest());
    DraftBook book;
    book.sync(&workspace, &workspace.collections[0].requests[0]);
    QVERIFY(!book.hasUnsavedChanges("r1", workspace));
    // Typed and typed back: the mark comes and goes with the body.
    book.edit("r1", DraftPart::Body, [](VelmoraRequest& r) { r.body->text->push_back('x'); });
    QVERIFY(book.hasUnsavedChanges("r1", workspace));
    book.edit("r1", DraftPart::Address, [](VelmoraRequest& r) { r.url += "/1"; });
    book.edit("r1", DraftPart::Address, [](VelmoraRequest& r) { r.url.resize(r.url.size() - 2); });
    QVERIFY(book.hasUnsavedChanges("r1", workspace)); // the body still differs
    book.edit("r1", DraftPart::Body, [](VelmoraRequest& r) { r.body->text->pop_back(); });
    QVERIFY(!book.hasUnsavedChanges("r1", workspace));
    // A save elsewhere: the next state holds the draft's body, and the mark goes once it is synced.
    book.edit("r1", DraftPart::Body, [](VelmoraRequest& r) { r.body->text = "[]"; });
    QVERIFY(book.hasUnsavedChanges("r1", workspace));
    VelmoraRequest resaved = savedRequest();
    resaved.body->text = "[]";
    workspace = workspaceWith(resaved);
    book.sync(&workspace, &workspace.collections[0].requests[0]);
    QVERIFY(!book.hasUnsavedChanges("r1", workspace));
    QCOMPARE(book.unsavedTabs(workspace), std::vector<std::string>{});
    // Replaced by the same body (a save stamped the request): what is known about it stays.
    book.noteBodyCheck("r1", {.bodyRevision = book.bodyRevision("r1")});
    VelmoraRequest stamped = *book.draft("r1");
    stamped.updatedAt = "2027-01-03T12:00:00.000";
    book.replaceDraft(stamped);
    QVERIFY(book.bodyCheck("r1"));
    stamped.body->text = "[1]";
    book.replaceDraft(stamped);
    QVERIFY(!book.bodyCheck("r1"));
    QVERIFY(book.hasUnsavedChanges("r1", workspace));
}

void TestDraftBook::aCheckOfAnOlderBodyIsDropped()
{
    const ProjectWorkspace workspace = workspaceWith(savedRequest());
    DraftBook book;
    book.sync(&workspace, &workspace.collections[0].requests[0]);
    const std::uint64_t checked = book.bodyRevision("r1");
    // Typed on while a worker parsed the body as it was: its answer arrives late and is not taken.
    book.edit("r1", DraftPart::Body, [](VelmoraRequest& r) { r.body->text = "{"; });
    book.noteBodyCheck("r1", {.bodyRevision = checked, .problem = std::nullopt});
    QVERIFY(!book.bodyCheck("r1"));
    book.noteBodyCheck("r1", {.bodyRevision = book.bodyRevision("r1"), .problem = "Invalid JSON: end of input"});
    QCOMPARE(book.bodyCheck("r1")->problem, std::optional<std::string>("Invalid JSON: end of input"));
    // A draft gone takes what was known with it.
    book.sync(nullptr, nullptr);
    QVERIFY(!book.bodyCheck("r1"));
    QVERIFY(!book.draft("r1"));
}

QTEST_GUILESS_MAIN(TestDraftBook)
#include "test_draft_book.moc"
