// The page's frame: the start page, the top bar, the panel widths, notices, shortcuts, the palette, the response panel
// and the import and export dialogs it opens.
#include "tests/features/project/presentation/page_test.h"

using namespace velmora;
using namespace velmora::test;

// Drives the page's surroundings through real widgets, mouse and key events, and checks what comes
// of it in the controller's state, in the project's files and in the questions asked. A test that
// needs a project writes one and opens it, finds widgets by object name, acts on them, and then
// compares. Work that finishes later is either awaited as a future or polled with the QTRY macros,
// so the kind of check also tells whether a result is due at once. Scripted answers such as
// m_paletteChoice, m_askAnswer and m_chosenFolder have to be set before the action that asks.
// Slots ending in _data supply the rows for the slot of the same name.
class TestHomePage : public PageTest
{
    Q_OBJECT
private slots:
    void recentProjectDates_data();
    void recentProjectDates();
    void recentProjectsShowMoreAndClearAll();
    void topBarFollowsTheState();
    void panelWidths_data();
    void panelWidths();
    void widthsAreStoredOnlyWhenADragEnds();
    void responsePanelFollowsTheSelectedRequest();
    void timeAndSizeAreTheExchanges();
    void enterAndSpacePressTheFocusedButton();
    void routineNoticesFloatAndDecisionsStay();
    void shortcutsAndPalette();
    void paletteOpensRequestsAndMovesThem();
    void paletteFiltersAsYouType();
    void promptReturnsTheTextAsTyped();
    void importDialogPreviewsBeforeItWrites();
    void importDialogLinksOpenApiDocuments();
    void collectionsExportFromTheirMenuAndThePalette();
};

// The rows are all judged against one fixed moment, 14:00 on 15 December 2026, which the test
// passes in as well. The real clock plays no part; if one of the two moments is changed, the other
// has to follow.
void TestHomePage::recentProjectDates_data()
{
    QTest::addColumn<QString>("timestamp");
    QTest::addColumn<std::string>("shown");
    const QDateTime now(QDate(2026, 12, 15), QTime(14, 0));
    QTest::newRow("today") << QStringLiteral("2026-12-15T09:05:00.000") << std::string("today at 09:05");
    QTest::newRow("yesterday late") << QStringLiteral("2026-12-14T23:59:10") << std::string("yesterday at 23:59");
    QTest::newRow("two days ago") << QStringLiteral("2026-12-13T00:01:00.000") << std::string("2026-12-13 at 00:01");
    // A later date gets no word of its own such as "tomorrow"; it falls back to the plain date, as
    // anything older than yesterday does.
    QTest::newRow("in the future") << QStringLiteral("2027-03-07T09:05:00") << std::string("2027-03-07 at 09:05");
    // This stamp carries a zone, so what is shown depends on the machine running the test. 08:30
    // UTC is 00:30 on the 15th at UTC-8, "today", but 23:30 on the 14th at UTC-9, "yesterday". The
    // expected text is therefore worked out with toLocalTime instead of being written down. No
    // zone shifts it further than those two days.
    const QDateTime utc = QDateTime(QDate(2026, 12, 15), QTime(8, 30), Qt::UTC);
    QTest::newRow("UTC with a zone") << utc.toString(Qt::ISODate)
                                     << std::string(
                                            (utc.toLocalTime().date() == now.date() ? "today at " : "yesterday at ") +
                                            utc.toLocalTime().toString("HH:mm").toStdString());
    // Text that cannot be read as a date, and no text at all in the next row, both end as
    // "unknown" rather than as an empty or invalid date.
    QTest::newRow("not a date") << QStringLiteral("last tuesday") << std::string("unknown");
    QTest::newRow("empty") << QString() << std::string("unknown");
}

void TestHomePage::recentProjectDates()
{
    QFETCH(QString, timestamp);
    QFETCH(std::string, shown);
    QCOMPARE(formatRecentProjectDate(timestamp.toStdString(), QDateTime(QDate(2026, 12, 15), QTime(14, 0))), shown);
}

void TestHomePage::recentProjectsShowMoreAndClearAll()
{
    // Counts anew at each call, so the polled checks below see tiles that are added after the list
    // is published.
    const auto tiles = [this] { return m_page->findChildren<QFrame*>(QStringLiteral("recentProjectTile")).size(); };
    QVERIFY(m_page->findChild<QLabel*>(QStringLiteral("recentProjectsEmpty")));
    // This button exists from the start and is merely hidden while there is nothing to clear,
    // unlike "show more", which is looked up again below because it comes and goes.
    QVERIFY(!m_page->findChild<QPushButton*>(QStringLiteral("clearAllRecentProjects"))->isVisible());
    for (int i = 0; i < 7; ++i) {
        QDir().mkpath(project(QString::number(i))); // the list keeps only folders that exist
        // Written straight into the stored list, behind the controller's back: its state does not
        // know these seven projects until something makes it publish the list again.
        awaitOnLoop(m_services->appState.saveRecentProject(project(QString::number(i)).toStdString()));
    }
    awaitOnLoop(controller().removeRecentProject("/nothing/there")); // publishes the list as stored
    QTRY_COMPARE(tiles(), 5);
    // Assigned inside the polled condition on purpose: every retry looks the button up again, so
    // one that is created late is still found, and the pointer is valid once the check has passed.
    QPushButton* more = nullptr;
    // A widget added to a shown layout is shown when the event loop comes round.
    QTRY_VERIFY((more = m_page->findChild<QPushButton*>(QStringLiteral("showMoreRecentProjects"))) &&
                more->isVisible());
    more->click();
    QTRY_COMPARE(tiles(), 7);
    // findChild finds hidden widgets too, so this asks for the button to be gone, not just out of
    // sight.
    QVERIFY(!m_page->findChild<QPushButton*>(QStringLiteral("showMoreRecentProjects")));

    m_page->findChild<QPushButton*>(QStringLiteral("clearAllRecentProjects"))->click();
    QTRY_VERIFY(controller().state().recentProjects.empty());
    // The state and the stored list are checked separately. A clear that emptied only the state
    // would look right here and bring the projects back at the next start.
    QTRY_VERIFY(awaitOnLoop(m_services->appState.loadRecentProjects()).empty());
    QTRY_VERIFY(m_page->findChild<QLabel*>(QStringLiteral("recentProjectsEmpty")));
    QCOMPARE(controller().state().message, std::optional<std::string>("Removed project from history"));
}

void TestHomePage::topBarFollowsTheState()
{
    // These pointers are taken once, before a project is open, and used to the end of the test.
    // The page must therefore keep the same buttons across states and switch them on, off or out
    // of sight, not build new ones.
    QToolButton* openApi = toolButton(*m_page, QStringLiteral("Import OpenAPI"));
    QToolButton* snippets = toolButton(*m_page, QStringLiteral("Code snippets"));
    QToolButton* history = toolButton(*m_page, QStringLiteral("History"));
    QToolButton* home = toolButton(*m_page, QStringLiteral("Start Page"));
    QVERIFY(openApi && snippets && history && home);
    QVERIFY(!openApi->isEnabled() && !snippets->isEnabled() && !history->isEnabled() && !home->isVisible());
    QVERIFY(toolButton(*m_page, QStringLiteral("Check for updates"))->isEnabled());
    // Icon buttons have no text for a screen reader to speak, so each one that has a tool tip must
    // carry the same words as its accessible name. Those without a tool tip are passed over.
    for (QToolButton* button : m_page->findChildren<QToolButton*>())
        if (!button->toolTip().isEmpty()) QCOMPARE(button->accessibleName(), button->toolTip());

    // Written before the project is made, so the document is already in the folder when the
    // project is opened.
    writeText(project() + "/openapi.yaml", "openapi: 3.0.0\n");
    makeProject({request("r1", "First")});
    QVERIFY(openApi->isEnabled() && history->isEnabled() && home->isVisible());
    QVERIFY(snippets->isEnabled()); // the first request is selected, so there is an active draft
    controller().clearSelectedRequest();
    QVERIFY(!snippets->isEnabled());

    auto* environments = m_page->findChild<QComboBox*>(QStringLiteral("environmentSelector"));
    QCOMPARE(environments->count(), 3);
    QCOMPARE(environments->currentText(), QStringLiteral("local"));
    // The list opens below the field, as a menu does: the release of the press that opened it lands on the field,
    // never on an entry laid over it, and the entry clicked next is the one chosen.
    m_page->show();
    // Global positions mean something only once the window is really on the screen, and the
    // popup's place is compared in global coordinates below.
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    environments->showPopup();
    QWidget* popup = environments->view()->window();
    QTRY_VERIFY(popup->isVisible());
    // The popup's top edge is measured against the field's bottom edge, with two pixels allowed
    // for a frame that overlaps it. The message gives both numbers, since a bare failure would not
    // show how far off it was.
    QVERIFY2(popup->geometry().top() >= environments->mapToGlobal(QPoint(0, environments->height())).y() - 2,
             qPrintable(QStringLiteral("popup at %1, field ends at %2")
                            .arg(popup->geometry().top())
                            .arg(environments->mapToGlobal(QPoint(0, environments->height())).y())));
    const QModelIndex second = environments->model()->index(1, 0);
    // visualRect answers in the coordinates of the view's viewport, so the click has to go to the
    // viewport and not to the view itself.
    QTest::mouseClick(environments->view()->viewport(), Qt::LeftButton, {},
                      environments->view()->visualRect(second).center());
    QTRY_COMPARE(controller().state().message, std::optional<std::string>("Environment selected"));
    // Ties the selector's order to the workspace's: the entry at index 1 must stand for
    // environments[1], not merely for some other environment.
    QCOMPARE(controller().state().workspace->settings.selectedEnvironmentId,
             controller().state().workspace->environments[1].id);
    QVERIFY(!popup->isVisible());

    // No draft was edited, so nothing has to be asked or saved, and the workspace is expected to
    // be gone as soon as click() returns.
    home->click();
    QVERIFY(!controller().state().workspace);
    QVERIFY(!openApi->isEnabled() && !environments->isVisible());
}

// Each expected row adds up to the available width less 24: 320 + 676 + 420 is 1416 for 1440. The
// least widths are 260 on the left, 480 in the middle and 320 on the right. At 960 there are 936
// to share; the left could have 936 - 480 - 320 = 136 and so gets its least 260, the right could
// have 936 - 260 - 480 = 196 and gets 320, and 356 remain for the middle.
void TestHomePage::panelWidths_data()
{
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<double>("available");
    QTest::addColumn<QList<double>>("widths");
    QTest::newRow("as stored") << 320.0 << 420.0 << 1440.0 << QList<double>{320, 676, 420};
    QTest::newRow("left far to the left") << 10.0 << 420.0 << 1440.0 << QList<double>{260, 736, 420};
    // The left panel is fitted first, with only the least width set aside for the right: 1416 -
    // 480 - 320 = 616. That leaves the right panel 1416 - 616 - 480 = 320, so it gives up the 420
    // it had.
    QTest::newRow("left far to the right") << 5000.0 << 420.0 << 1440.0 << QList<double>{616, 480, 320};
    QTest::newRow("right far to the right") << 320.0 << 5.0 << 1440.0 << QList<double>{320, 776, 320};
    // The other way round is not symmetrical. The left panel keeps its 320, although it could
    // shrink to 260, and the right one stops at 1416 - 320 - 480 = 616.
    QTest::newRow("right far to the left") << 320.0 << 5000.0 << 1440.0 << QList<double>{320, 480, 616};
    QTest::newRow("a window of 1280") << 320.0 << 420.0 << 1280.0 << QList<double>{320, 516, 420};
    // Narrower than the three least widths: the side panels keep theirs and the editor gives way.
    QTest::newRow("the least window, 960") << 320.0 << 420.0 << 960.0 << QList<double>{260, 356, 320};
}

void TestHomePage::panelWidths()
{
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(double, available);
    QFETCH(QList<double>, widths);
    makeProject({});
    // Handles take a distance, not a width, so the wanted width is turned into the difference from
    // the present one.
    m_page->dragHandle(0, left - m_page->leftPanelWidth());
    // The sign is turned round because moving the right handle to the right makes the right panel
    // narrower. The width is read after the first drag, so the distance still fits if that drag
    // changed the right panel too.
    m_page->dragHandle(1, m_page->rightPanelWidth() - right);
    const auto [l, c, r] = m_page->normalizedPanelWidths(available);
    QCOMPARE((QList<double>{l, c, r}), widths);
    QCOMPARE(m_page->leftPanelWidth(), l); // clamped widths are written back: no hidden excess builds up
    QCOMPARE(m_page->rightPanelWidth(), r);
}

void TestHomePage::widthsAreStoredOnlyWhenADragEnds()
{
    // Both stored widths are out of range and are in place before the project opens, so the test
    // also covers clamping what a settings file brings along.
    writeText(project() + "/.velmora/settings.json", R"({"leftPanelWidth": 10, "rightPanelWidth": 9000})");
    makeProject({});
    // Read after the project was opened, so anything written while opening is not mistaken for a
    // write during the drag.
    const std::string before = readText(project() + "/.velmora/settings.json");
    auto* handle = m_page->findChild<QWidget*>(QStringLiteral("leftResizeHandle"));
    QVERIFY(handle);
    const QPoint middle(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, middle);
    // Built by hand so that it carries the left button as held down, which is what makes a move a
    // drag. The local and the global position are shifted by the same 40 pixels and agree with
    // each other.
    QMouseEvent move(QEvent::MouseMove, QPointF(middle + QPoint(40, 0)),
                     handle->mapToGlobal(QPointF(middle + QPoint(40, 0))), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(handle, &move);
    QCOMPARE(readText(project() + "/.velmora/settings.json"), before); // nothing written while dragging
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle + QPoint(40, 0));
    QTRY_VERIFY(readText(project() + "/.velmora/settings.json") != before);
    // Opened again from the disk, not taken from the state, so this compares what a later start
    // would load.
    const AppSettings stored = ProjectStorageService::openProjectNow(project().toStdString()).settings;
    QCOMPARE(stored.leftPanelWidth, m_page->leftPanelWidth());
    QCOMPARE(stored.rightPanelWidth, m_page->rightPanelWidth());
    // The same limit as in the panelWidths rows, for a window of 1440: with the left panel at 300,
    // the right one may have at most 1440 - 24 - 300 - 480 = 636.
    QVERIFY(stored.leftPanelWidth >= 260 && stored.rightPanelWidth <= 1440 - 24 - stored.leftPanelWidth - 480);

    // Going home puts the width back to 320, so the check after the project is opened again cannot
    // pass on a value that was simply left standing.
    controller().goToHome();
    QCOMPARE(m_page->leftPanelWidth(), 320.0);
    openProject(project());
    QCOMPARE(m_page->leftPanelWidth(), stored.leftPanelWidth); // loaded again from the settings
}

// Holds an exchange open while the selection moves, then ends others by each way of cancelling.
// Sending, the response and the Cancel button belong to the request they were started for, not to
// whichever one is selected when an answer comes in.
void TestHomePage::responsePanelFollowsTheSelectedRequest()
{
    LoopbackServer server;
    // Atomic because the server's handler counts on a thread of its own while the test reads the
    // number on this one.
    std::atomic_int slowArrived{0};
    server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        ++slowArrived;
        server.waitForRelease();
        response.set_content("{\"slow\":true}", "application/json");
    });
    // Shared and captured by value, because a handler may still be looping after its client has
    // cancelled and must find the flag alive. Setting it at the end lets such handlers leave early
    // instead of holding up the server.
    const auto hangUp = std::make_shared<std::atomic_bool>(false);
    server.server().Get("/hang", [hangUp](const httplib::Request&, httplib::Response& response) {
        // At most 400 waits of 25 ms, ten seconds: long enough that only a cancel can end the
        // exchange early, yet bounded if the flag is never set.
        for (int i = 0; i < 400 && !*hangUp; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        response.set_content("late", "text/plain");
    });
    server.start();
    makeProject({VelmoraRequest{.id = "r1", .name = "Slow", .url = server.url("/slow")},
                 VelmoraRequest{.id = "r2", .name = "Other", .url = server.url("/other")},
                 VelmoraRequest{.id = "r3", .name = "Hangs", .url = server.url("/hang")}});
    ResponseViewer* viewer = m_page->responseViewer();
    auto* empty = m_page->findChild<QLabel*>(QStringLiteral("responseEmpty"));
    controller().selectRequest("c1", "r1");
    // Kept as a future and not awaited: the server holds the answer back until release(), so
    // waiting here would never end, and the checks below need the exchange still open.
    QFuture<void> sending = m_page->sendDraft();
    QTRY_VERIFY(viewer->isShowingSending());
    QVERIFY(m_page->findChild<QWidget*>(QStringLiteral("responseSending"))->isVisible());
    QTRY_VERIFY(!m_page->findChild<QLabel*>(QStringLiteral("sendingElapsed"))->text().isEmpty());
    // The editor's form is built anew for another request: the button shown now.
    const auto send = [this] {
        for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sendRequest")))
            if (button->isVisible()) return button;
        return static_cast<QPushButton*>(nullptr);
    };
    QCOMPARE(send()->text(), QStringLiteral("Cancel"));            // while it is out, Send ends it instead
    QTest::keyClick(m_page.get(), Qt::Key_R, Qt::ControlModifier); // a second Ctrl+R sends nothing
    // A second send while the first is out comes back already finished. That it really sent
    // nothing is shown further down, where the server has counted one arrival.
    QVERIFY(m_page->sendDraft().isFinished());

    controller().selectRequest("c1", "r2"); // another request: its own (empty) panel, and its Send works
    QVERIFY(!viewer->isShowingSending());
    QVERIFY(empty->isVisible());
    QCOMPARE(send()->text(), QStringLiteral("Send"));
    // Released only now, with "Other" selected, so the answer arrives while a different request is
    // on show.
    server.release();
    awaitOnLoop(sending);
    QCOMPARE(slowArrived.load(), 1);
    QVERIFY(!controller().state().lastResponse); // the slow response did not land under "Other"
    QVERIFY(empty->isVisible());
    // Back on the first request, its answer is there: it was kept for the request that asked, not
    // dropped because nobody was looking.
    controller().selectRequest("c1", "r1");
    QVERIFY(controller().state().lastResponse);
    QVERIFY(!empty->isVisible());

    // Cancel in the panel ends the exchange at once.
    controller().selectRequest("c1", "r3");
    QFuture<void> hanging = m_page->sendDraft();
    QTRY_VERIFY(viewer->isShowingSending());
    m_page->findChild<QPushButton*>(QStringLiteral("cancelSend"))->click();
    // The handler has not answered yet, so this future finishes soon only if cancelling ends the
    // exchange on the client's side.
    awaitOnLoop(hanging);
    QCOMPARE(controller().state().lastResponse->error, std::optional<std::string>("Request cancelled"));
    // So do the editor's Cancel and Escape, and the history keeps the exchange as cancelled.
    hanging = m_page->sendDraft();
    QTRY_COMPARE(send()->text(), QStringLiteral("Cancel"));
    send()->click();
    awaitOnLoop(hanging);
    QCOMPARE(send()->text(), QStringLiteral("Send"));
    hanging = m_page->sendDraft();
    QTRY_VERIFY(viewer->isShowingSending());
    // Escape is sent from inside the URL field, where the user is likely to be, to show that the
    // field does not swallow the key.
    m_page->findChild<QLineEdit*>(QStringLiteral("requestUrlField"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    awaitOnLoop(hanging);
    *hangUp = true;
    QCOMPARE(controller().state().lastResponse->error, std::optional<std::string>("Request cancelled"));
    // One answered exchange and three cancelled ones: by the panel's button, by the editor's
    // button and by Escape. The newest comes first, so front() is the Escape and back() is the
    // slow request that got its answer.
    QTRY_COMPARE(controller().state().workspace->history.size(), std::size_t{4});
    QVERIFY(controller().state().workspace->history.front().cancelled);
    QVERIFY(!controller().state().workspace->history.back().cancelled); // the one that was answered
    QVERIFY(!viewer->isShowingSending());
}

void TestHomePage::timeAndSizeAreTheExchanges()
{
    LoopbackServer server;
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content(std::string(953, 'x'), "text/plain");
    });
    // The body is 49,975 letters plus two brackets and two quotes, 49,979 bytes. Divided by 1024
    // that is 48.8, the figure the panel must show below. Pretty printing would add line breaks
    // and indentation and give a larger number.
    server.server().Get("/list", [](const httplib::Request&, httplib::Response& response) {
        // Compact JSON, shown pretty: the size is still what came over the wire.
        response.set_content("[\"" + std::string(49'979 - 4, 'a') + "\"]", "application/json");
    });
    server.start();
    // A project of real size: the save before sending must not count as the exchange's time.
    std::vector<VelmoraRequest> requests;
    // Only the request at index 1 asks for the list; the others, r0 among them, get the 404.
    for (int i = 0; i < 1200; ++i)
        requests.push_back(VelmoraRequest{.id = "r" + std::to_string(i),
                                          .name = "Request " + std::to_string(i),
                                          .url = server.url(i == 1 ? "/list" : "/missing")});
    makeProject(std::move(requests));
    // Picks a label by its position among those with the same object name: 1 is the time, 2 is the
    // size. Another order of the metrics in the panel would break these checks.
    const auto metric = [this](int index) {
        return m_page->responseViewer()->findChildren<QLabel*>(QStringLiteral("metricValue"))[index]->text();
    };
    controller().selectRequest("c1", "r0");
    awaitOnLoop(m_page->sendDraft());
    // A reference into the state, not a copy, so the checks on it are all made before the next
    // send.
    const RequestExecutionResult& result = *controller().state().lastResponse;
    QCOMPARE(result.statusCode, std::optional<int>(404));
    // The time shown may differ from the measured total by rounding only. Two milliseconds leave
    // room for that, while time spent on writing 1200 requests would stand out.
    QVERIFY2(std::abs(static_cast<double>(result.durationMs) - result.timings.totalMs) <= 2.0,
             qPrintable(QStringLiteral("%1 ms against %2").arg(result.durationMs).arg(result.timings.totalMs)));
    QCOMPARE(metric(1), QString::number(result.durationMs) + QStringLiteral(" ms"));
    QCOMPARE(controller().state().workspace->history.front().durationMs, result.durationMs);
    QCOMPARE(metric(2), QStringLiteral("953 B"));

    controller().selectRequest("c1", "r1");
    awaitOnLoop(m_page->sendDraft());
    QCOMPARE(controller().state().lastResponse->sizeBytes, std::int64_t(49'979));
    QCOMPARE(metric(2), QStringLiteral("48.8 KB"));
    // The last size before the unit changes: 1023 is still given in bytes, without a decimal.
    QCOMPARE(formatSize(1023), QStringLiteral("1023 B"));
    QCOMPARE(formatSize(5 * 1024 * 1024), QStringLiteral("5.0 MB"));
}

void TestHomePage::enterAndSpacePressTheFocusedButton()
{
    pressFocusedButtonsOnEnter(qApp);
    pressFocusedButtonsOnEnter(qApp); // once is enough: a second filter would press twice
    makeProject({request("r1", "First")});
    controller().selectRequest("c1", "r1");
    QPushButton* copy = nullptr;
    // The lambda is written and called inside the macro, so each retry walks the buttons again.
    // Several can have this text; only one shown on the page can take the focus.
    QTRY_VERIFY([&] {
        for (QPushButton* button : m_page->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Copy as cURL") && button->isVisibleTo(m_page.get())) copy = button;
        return copy != nullptr;
    }());
    m_page->window()->activateWindow();
    copy->setFocus();
    QTRY_VERIFY(copy->hasFocus());
    QSignalSpy clicked(copy, &QPushButton::clicked);
    // Return and the keypad's Enter are different keys in Qt, and Space already presses a button
    // without any help. Exactly three clicks in all means that none of the keys is missed and none
    // is counted twice.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(copy, key);
    QTRY_COMPARE(clicked.size(), 3);
    QTest::keyClick(copy, Qt::Key_Return, Qt::ControlModifier); // a shortcut, not a press (a press clicks at once)
    QCOMPARE(clicked.size(), 3);
}

void TestHomePage::routineNoticesFloatAndDecisionsStay()
{
    makeProject({request("r1", "First")});
    auto* workspace = m_page->findChild<QWidget*>(QStringLiteral("workspace"));
    auto* banner = m_page->findChild<QFrame*>(QStringLiteral("messageBanner"));
    // Taken before any notice appears, as the place the workspace has to keep.
    const QRect before = workspace->geometry();
    awaitOnLoop(controller().createCollection("Second"));
    QCOMPARE(m_page->findChild<Toast*>()->text(), QStringLiteral("Collection created"));
    QVERIFY(!banner->isVisible());
    // A change of layout is carried out by the event loop, so pending events are handled first;
    // without this a shift still to come would go unnoticed.
    QCoreApplication::processEvents();
    QCOMPARE(workspace->geometry(), before); // nothing under the pointer moved
    // A failure needs reading: it stays in the banner until dismissed.
    controller().selectRequest("c1", "r1");
    VelmoraRequest refused = *m_page->drafts().draft("r1");
    // Nothing is expected to listen on port 1 of the own machine, so the connection fails without
    // any network. What follows "Request failed: " depends on the system, and therefore only the
    // start of the text is compared.
    refused.url = "http://127.0.0.1:1/x";
    m_page->drafts().replaceDraft(refused);
    awaitOnLoop(m_page->sendDraft());
    QVERIFY(banner->isVisible());
    QVERIFY(m_page->findChild<QLabel*>(QStringLiteral("messageText"))
                ->text()
                .startsWith(QStringLiteral("Request failed: ")));
    // Markup from a server or a file is shown as written.
    m_page->findChild<Toast*>()->present(QStringLiteral("<h1>big</h1>"));
    QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("toastText"))->textFormat(), Qt::PlainText);
}

void TestHomePage::shortcutsAndPalette()
{
    m_page->activateWindow();
    QTest::keyClick(m_page.get(), Qt::Key_F, Qt::ControlModifier); // the start page: nothing
    QTest::keyClick(m_page.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!controller().state().workspace);

    makeProject({request("r1", "First")});
    auto* search = m_page->findChild<QLineEdit*>(QStringLiteral("collectionSearch"));
    // Moves the focus off any field first, so that finding it in the search field afterwards is
    // the work of Ctrl+F.
    m_page->setFocus();
    QTest::keyClick(m_page.get(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(search->hasFocus());

    VelmoraRequest draft = *m_page->drafts().draft("r1");
    draft.name = "Saved by Ctrl+S";
    m_page->drafts().replaceDraft(draft);
    QTest::keyClick(m_page.get(), Qt::Key_S, Qt::ControlModifier);
    // Looked up in the workspace, not in the drafts: the draft had the new name before the
    // shortcut, so checking it would prove nothing.
    QTRY_COMPARE(DraftBook::findRequestById(*controller().state().workspace, "r1")->name,
                 std::string("Saved by Ctrl+S"));

    // Counted from zero in the list compared below: Open Project is 0, Import from cURL 1, Save
    // Request 2. A command added before it shifts this number.
    m_paletteChoice = 2; // "Save Request"
    draft = *m_page->drafts().draft("r1");
    draft.name = "Saved from the palette";
    m_page->drafts().replaceDraft(draft);
    QTest::keyClick(m_page.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_paletteShown.size(), std::size_t{1});
    // The request is still listed as "Saved by Ctrl+S" although its draft has been renamed
    // already: the palette takes its entries from the saved workspace, not from the drafts.
    QCOMPARE(m_paletteShown[0], (QStringList{"Open Project", "Import from cURL", "Save Request", "Send Request",
                                             "Show Snippets", "Show History", "Project Info", "Import…",
                                             "Export Project…", "GET  Saved by Ctrl+S  ·  https://h.test/x"}));
    QTRY_COMPARE(DraftBook::findRequestById(*controller().state().workspace, "r1")->name,
                 std::string("Saved from the palette"));
    m_paletteChoice.reset(); // dismissed: nothing runs
    // A full copy of the state, so a dismissed palette may not leave behind so much as a message.
    const VelmoraState before = controller().state();
    m_page->showCommandPalette();
    QCOMPARE(controller().state(), before);
}

void TestHomePage::paletteOpensRequestsAndMovesThem()
{
    QDir().mkpath(project());
    ProjectWorkspace workspace = ProjectStorageService::openProjectNow(project().toStdString());
    VelmoraRequest pets = request("r2", "List pets");
    // The variable stays as typed in the palette's entry; it is not replaced by the environment's
    // value.
    pets.url = "{{baseUrl}}/pets";
    pets.method = "POST";
    workspace.collections = {
        RequestCollection{
            .id = "c1", .name = "One", .fileName = "one.json", .requests = std::vector{request("r1", "First"), pets}},
        RequestCollection{
            .id = "c2", .name = "Two", .fileName = "two.json", .requests = std::vector{request("r3", "Third")}}};
    ProjectStorageService::saveWorkspaceNow(workspace);
    openProject(project());

    // The palette lists the commands, then every request; choosing one opens it.
    m_paletteChoice = static_cast<int>(VelmoraHomePage::commandPaletteEntries().size()) + 1; // the second request
    // The choice counts over the whole list, commands first, and then the requests of one
    // collection after the other. With nine commands the second request is entry 10.
    m_page->showCommandPalette();
    QCOMPARE(m_paletteTitles.back(), QStringLiteral("Command Palette"));
    QCOMPARE(m_paletteShown.back().mid(VelmoraHomePage::commandPaletteEntries().size()),
             (QStringList{"GET  First  ·  https://h.test/x", "POST  List pets  ·  {{baseUrl}}/pets",
                          "GET  Third  ·  https://h.test/x"}));
    QTRY_COMPARE(controller().state().selectedRequestId, std::optional<std::string>("r2"));

    // Ctrl+P lists the requests alone.
    m_paletteChoice = 2;
    m_page->setFocus();
    QTest::keyClick(m_page.get(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(m_paletteTitles.back(), QStringLiteral("Open Request"));
    QCOMPARE(m_paletteShown.back().size(), 3);
    QTRY_COMPARE(controller().state().selectedRequestId, std::optional<std::string>("r3"));

    // "Move to…" offers the other collections and moves the request to the end of the one chosen.
    auto* panel = m_page->findChild<CollectionsPanel*>();
    int row = -1;
    // Looked for by id, since collections take up rows as well and the position depends on them.
    // requestOf can answer null, hence the check before the id is read.
    for (int r = 0; r < panel->model().rowCount(); ++r)
        if (const VelmoraRequest* shown = panel->model().requestOf(r); shown && shown->id == "r1") row = r;
    QVERIFY(row >= 0);
    // The caller owns the menu, and the action found in it lives only as long as the menu does, so
    // it is kept until the move is done.
    const std::unique_ptr<QMenu> menu = panel->rowMenu(row);
    QAction* move = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Move to…")) move = action;
    QVERIFY(move);
    // The target is asked for through the same scripted list as the palette, so the title and
    // entries recorded next belong to "Move To". The request's own collection is not among them.
    m_paletteChoice = 0;
    move->trigger();
    QCOMPARE(m_paletteTitles.back(), QStringLiteral("Move To"));
    QCOMPARE(m_paletteShown.back(), QStringList{"Two"});
    QTRY_COMPARE(controller().state().workspace->collections[1].requests.size(), std::size_t{2});
    QCOMPARE(controller().state().workspace->collections[1].requests[1].id, std::string("r1"));
    QCOMPARE(controller().state().workspace->collections[0].requests.size(), std::size_t{1});
}

void TestHomePage::paletteFiltersAsYouType()
{
    const QStringList entries{"Open Project", "Send Request", "GET  List pets  ·  {{baseUrl}}/pets",
                              "POST  Create pet  ·  {{baseUrl}}/pets", "GET  Users  ·  {{baseUrl}}/users"};
    const std::unique_ptr<QDialog> dialog =
        commandPaletteDialog(m_page.get(), QStringLiteral("Command Palette"), entries);
    dialog->show();
    auto* filter = dialog->findChild<QLineEdit*>(QStringLiteral("paletteFilter"));
    auto* list = dialog->findChild<QListWidget*>();
    // Filtering hides rows and does not remove them, so a row keeps the number it has in entries.
    // That is why the current row can be compared with 2 and 3 below.
    const auto shown = [list] {
        QStringList rows;
        for (int row = 0; row < list->count(); ++row)
            if (!list->isRowHidden(row)) rows << list->item(row)->text();
        return rows;
    };
    // Every word counts, in any case and order: method, name and URL alike.
    QTest::keyClicks(filter, "PETS get");
    // "get" rules out the POST entry, which does contain "pets", and "pets" rules out the users.
    // Only row 2 has both words.
    QCOMPARE(shown(), QStringList{"GET  List pets  ·  {{baseUrl}}/pets"});
    QCOMPARE(list->currentRow(), 2);
    filter->clear();
    QTest::keyClicks(filter, "pet");
    QCOMPARE(shown().size(), 2);
    // "pet" leaves rows 2 and 3, with 2 chosen, so Down goes to 3.
    QTest::keyClick(filter, Qt::Key_Down); // the typing stays in the field, the choice moves
    QCOMPARE(list->currentRow(), 3);
    // On a platform where the dialog never becomes the active window no widget has the focus, so
    // that case is let through.
    QVERIFY(filter->hasFocus() || !dialog->isActiveWindow());
    QTest::keyClick(filter, Qt::Key_Return);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(list->currentRow(), 3);

    // Nothing matching: it says so, and Enter chooses nothing.
    dialog->setResult(QDialog::Rejected);
    dialog->show();
    filter->setText(QStringLiteral("zzz"));
    QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("paletteNothing"))->isVisibleTo(dialog.get()));
    // The current row has to be cleared as well: a hidden row left as the current one could still
    // be chosen with Enter.
    QCOMPARE(list->currentRow(), -1);
    QTest::keyClick(filter, Qt::Key_Return);
    // The result was put back to Rejected beforehand, because the earlier Enter had left it at
    // Accepted. Only so does this show that Enter did nothing.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
}

void TestHomePage::promptReturnsTheTextAsTyped()
{
    // The prompt runs an event loop of its own and does not return until it is closed. A timer set
    // beforehand fires inside that loop and works the dialog from there; set after the call, it
    // would come too late.
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        auto* field = dialog->findChild<QLineEdit*>();
        QCOMPARE(field->text(), QStringLiteral("start"));
        // Three blanks must come back as three blanks: neither trimmed nor taken for a cancelled
        // prompt. What to make of them is left to the caller.
        field->setText(QStringLiteral("   "));
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Save")) button->click();
    });
    QCOMPARE(
        m_page->promptForText(QStringLiteral("Create Collection"), QStringLiteral("Name"), QStringLiteral("start")),
        std::optional<QString>(QStringLiteral("   ")));
    QTimer::singleShot(0, [] {
        for (QPushButton* button : QApplication::activeModalWidget()->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel")) button->click();
    });
    // Cancelling gives no value at all, which a caller can tell apart from an empty text.
    QCOMPARE(m_page->promptForText(QStringLiteral("Create Collection"), QStringLiteral("Name")),
             std::optional<QString>());
    // The accepting button says the action.
    const Questions real = desktopQuestions();
    QTimer::singleShot(0, [] {
        for (QPushButton* button : QApplication::activeModalWidget()->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Delete")) button->click();
    });
    QVERIFY(real.ask(m_page.get(), QStringLiteral("Delete collection?"), QStringLiteral("Delete")));
    // Closes the window without pressing either button, as the title bar would.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    QVERIFY(!real.ask(m_page.get(), QStringLiteral("Delete collection?"),
                      QStringLiteral("Delete"))); // closed any other way: no
}

void TestHomePage::importDialogPreviewsBeforeItWrites()
{
    makeProject({request("r1", "First")});
    const std::size_t before = controller().state().workspace->collections.size();
    const QString data = QStringLiteral(VELMORA_SOURCE_DIR) + "/tests/data/import/";
    // The list is changed before each later click on "choose", and the same picker has to hand out
    // the new files, so it must look at this variable and not at a copy of it.
    QStringList chosen{data + "legacy.postman_collection.json", data + "staging.postman_environment.json"};
    std::unique_ptr<QDialog> shown(m_page->showCollectionImport()); // what the top bar and the palette open
    QVERIFY(shown && shown->findChild<QPushButton*>(QStringLiteral("chooseImportFiles")));
    shown.reset();
    // The same dialog, with a picker standing in for the file dialog.
    auto* dialog = new CollectionImportDialog(controller(), {.questions = picking(chosen)}, m_page.get());
    // open() returns at once, unlike exec(), so the test can go on and work the dialog itself.
    dialog->open();
    QVERIFY(!dialog->button(QStringLiteral("Import"))->isEnabled());
    dialog->findChild<QPushButton*>(QStringLiteral("chooseImportFiles"))->click();
    const auto preview = [dialog] {
        return dialog->findChild<QPlainTextEdit*>(QStringLiteral("importPreview"))->toPlainText();
    };
    QTRY_COMPARE(preview(), QStringLiteral("Legacy: 3 requests\nEnvironments: Staging\n\nNot carried over:\n"
                                           "  Staging: the variable legacyHost, switched off"));
    QCOMPARE(controller().state().workspace->collections.size(), before); // nothing written yet
    // A file that cannot be read leaves nothing to import, and says why.
    chosen = {data + "legacy.postman_collection.json", m_root->path() + "/missing.json"};
    // One of the two files is fine, but the choice counts as a whole: the missing one switches
    // Import off, so a part of what was chosen can never be imported unnoticed.
    dialog->findChild<QPushButton*>(QStringLiteral("chooseImportFiles"))->click();
    QTRY_VERIFY(preview().startsWith(QStringLiteral("Nothing can be imported: ")));
    QVERIFY(!dialog->button(QStringLiteral("Import"))->isEnabled());
    // A collection with folders says how many it keeps.
    chosen = {data + "shop.postman_collection.json"};
    dialog->findChild<QPushButton*>(QStringLiteral("chooseImportFiles"))->click();
    QTRY_VERIFY(preview().startsWith(QStringLiteral("Shop: 6 requests in 2 folders\n")));
    // A recording is read again when the XHR option changes.
    chosen = {data + "browser.har"};
    dialog->findChild<QPushButton*>(QStringLiteral("chooseImportFiles"))->click();
    QTRY_VERIFY(preview().startsWith(QStringLiteral("browser: 5 requests")));
    // No file is chosen again here; ticking the box alone must bring the count from 5 down to 3.
    dialog->findChild<QCheckBox*>(QStringLiteral("importOnlyXhr"))->setChecked(true);
    QTRY_VERIFY(preview().startsWith(QStringLiteral("browser: 3 requests")));
    chosen = {data + "legacy.postman_collection.json"};
    dialog->findChild<QPushButton*>(QStringLiteral("chooseImportFiles"))->click();
    QTRY_VERIFY(dialog->button(QStringLiteral("Import"))->isEnabled());
    // The dialog may delete itself when it closes. QPointer turns null then, and the check below
    // accepts either end, gone or hidden, without touching a dead widget.
    const QPointer<PageDialog> open(dialog);
    dialog->button(QStringLiteral("Import"))->click();
    QTRY_VERIFY(!open || !open->isVisible());
    QCOMPARE(controller().state().workspace->collections.size(), before + 1);
    QCOMPARE(controller().state().workspace->collections.back().name, std::string("Legacy"));
    QCOMPARE(controller().state().workspace->collections.back().requests.size(), std::size_t{3});

    // A Bruno folder dropped anywhere on the page opens the dialog with it read.
    QMimeData dragged;
    dragged.setUrls({QUrl::fromLocalFile(data + "bruno-shop")});
    // A drop is taken only after its drag was accepted on entering, so the two events are sent in
    // the order the platform would send them.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page.get(), &drop);
    auto* dropped = m_page->findChild<CollectionImportDialog*>();
    QVERIFY(dropped);
    // Nothing was pressed in this dialog: the dropped folder alone has to fill in the preview.
    QTRY_VERIFY(dropped->findChild<QPlainTextEdit*>(QStringLiteral("importPreview"))
                    ->toPlainText()
                    .startsWith(QStringLiteral("Shop: 7 requests in 2 folders\n")));
    dropped->close();
    // Anything but local files is not taken.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent other(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page.get(), &other);
    QVERIFY(!other.isAccepted());
}

void TestHomePage::importDialogLinksOpenApiDocuments()
{
    makeProject({request("r1", "First")});
    m_scripted = true;
    const QString petstore = QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/openapi/petstore.yaml");
    QStringList chosen{petstore};
    // Counts the calls of the callback that would open the review, so each import can be shown to
    // lead to exactly one, and a declined one to none.
    int reviews = 0;
    auto* dialog = new CollectionImportDialog(
        controller(), {.questions = picking(chosen), .reviewOpenApi = [&reviews] { ++reviews; }}, m_page.get());
    dialog->open();
    const auto preview = [dialog] {
        return dialog->findChild<QPlainTextEdit*>(QStringLiteral("importPreview"))->toPlainText();
    };
    dialog->findChild<QPushButton*>(QStringLiteral("chooseImportFiles"))->click();
    QTRY_COMPARE(preview(), QStringLiteral("OpenAPI document: Petstore (petstore.yaml), 9 operations\n"
                                           "  Not in the project: Import asks to copy it in as petstore.yaml,\n  then "
                                           "links it and shows its changes."));
    // Declining the copy writes nothing and links nothing.
    m_askAnswer = false;
    dialog->button(QStringLiteral("Import"))->click();
    // The recorded question holds the text and the accepting button's label, joined by a bar.
    QCOMPARE(m_asks.back(),
             QStringLiteral("Copy petstore.yaml into the project? The project links and reads its own copy.|Copy"));
    QVERIFY(!QFileInfo::exists(project() + "/petstore.yaml"));
    QCOMPARE(controller().state().detectedSpecPath, std::optional<std::string>());
    // Accepted: the copy is the linked document, and its review follows.
    m_askAnswer = true;
    // Declining left the dialog open with its document still read, so the same Import button can
    // simply be pressed again.
    const QPointer<PageDialog> open(dialog);
    dialog->button(QStringLiteral("Import"))->click();
    QTRY_COMPARE(reviews, 1);
    QTRY_VERIFY(!open || !open->isVisible());
    QCOMPARE(readText(project() + "/petstore.yaml"), readText(petstore));
    // The link is kept relative to the project's folder, so it still holds when the project is
    // moved or checked out elsewhere.
    QCOMPARE(controller().state().detectedSpecPath, std::optional<std::string>("petstore.yaml"));
    QCOMPARE(controller().state().workspace->settings.linkedOpenApiSpec, std::optional<std::string>("petstore.yaml"));

    // A document anywhere inside the project is linked where it is, without a question.
    writeText(project() + "/specs/api.yaml", "openapi: 3.0.3\ninfo: {title: Inner}\npaths:\n  /a: {get: {}}\n");
    chosen = {project() + "/specs/api.yaml"};
    auto* inner = new CollectionImportDialog(
        controller(), {.questions = picking(chosen), .reviewOpenApi = [&reviews] { ++reviews; }}, m_page.get());
    inner->open();
    inner->findChild<QPushButton*>(QStringLiteral("chooseImportFiles"))->click();
    QTRY_COMPARE(inner->findChild<QPlainTextEdit*>(QStringLiteral("importPreview"))->toPlainText(),
                 QStringLiteral("OpenAPI document: Inner (api.yaml), 1 operation\n  Import links it to the project and "
                                "shows its changes."));
    // The number of questions so far; it must be the same after the import, since a document
    // already inside the project needs no copy.
    const qsizetype questions = m_asks.size();
    inner->button(QStringLiteral("Import"))->click();
    QTRY_COMPARE(reviews, 2);
    QCOMPARE(m_asks.size(), questions);
    QCOMPARE(controller().state().detectedSpecPath, std::optional<std::string>("specs/api.yaml"));

    // By address: fetched on a worker, shown, and written into the project as its own copy.
    LoopbackServer server;
    server.server().Get("/v2/swagger.json", [](const httplib::Request&, httplib::Response& response) {
        // Two paths with one method each, the two operations the preview must count.
        response.set_content(
            R"({"swagger":"2.0","info":{"title":"Remote"},"paths":{"/a":{"get":{}},"/b":{"post":{}}}})",
            "application/json");
    });
    server.start();
    Questions yes;
    yes.ask = [](QWidget*, const QString&, const QString&) { return true; };
    auto* fetching = new CollectionImportDialog(
        controller(), {.questions = yes, .reviewOpenApi = [&reviews] { ++reviews; }}, m_page.get());
    fetching->open();
    auto* address = fetching->findChild<QLineEdit*>(QStringLiteral("importAddress"));
    QTest::keyClicks(address, QString::fromStdString(server.url("/v2/swagger.json")));
    QTest::keyClick(address, Qt::Key_Return);
    const auto fetched = [fetching] {
        return fetching->findChild<QPlainTextEdit*>(QStringLiteral("importPreview"))->toPlainText();
    };
    // The address ends in swagger.json, and the copy is offered under the name
    // swagger.openapi.json. On failure the text actually shown is printed, which also tells a
    // failed fetch from a changed wording.
    QTRY_VERIFY2(
        fetched().startsWith(QStringLiteral("OpenAPI document: Remote (swagger.openapi.json), 2 operations\n  Not in "
                                            "the project: Import asks to copy it in as swagger.openapi.json")),
        qPrintable(fetched()));
    fetching->button(QStringLiteral("Import"))->click();
    QTRY_COMPARE(reviews, 3);
    QTRY_COMPARE(controller().state().detectedSpecPath, std::optional<std::string>("swagger.openapi.json"));
    QVERIFY(readText(project() + "/swagger.openapi.json").find("Remote") != std::string::npos);
}

void TestHomePage::collectionsExportFromTheirMenuAndThePalette()
{
    makeProject({request("r1", "First"), request("r2", "Second")});
    QTemporaryDir out;
    m_chosenFolder = out.path();
    auto* panel = m_page->findChild<CollectionsPanel*>();
    const std::unique_ptr<QMenu> menu = panel->rowMenu(panel->model().collectionRow("c1"));
    QAction* exportAction = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Export…")) exportAction = action;
    QVERIFY(exportAction);
    exportAction->trigger();
    QFile written(out.filePath(QStringLiteral("one.postman_collection.json")));
    // Opened without waiting: by the time trigger() returns, the export has to be finished.
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Read back with the importer instead of being compared as text, so the check holds on to what
    // the file means and not to its layout. Every id made here is "x", which does no harm as only
    // the count and a name are looked at.
    const CollectionImport back =
        readPostman(parseJson(written.readAll().toStdString()), "one", [] { return std::string("x"); });
    QCOMPARE(back.requestCount(), std::size_t{2});
    QCOMPARE(back.collections[0].requests[1].name, std::string("Second"));
    // The palette exports the whole project, environments too; no folder chosen, nothing written.
    QTemporaryDir all;
    m_chosenFolder = all.path();
    // Looked up by its text, so commands added in front of it do not matter here.
    m_paletteChoice =
        static_cast<int>(VelmoraHomePage::commandPaletteEntries().indexOf(QStringLiteral("Export Project…")));
    m_page->showCommandPalette();
    QTRY_VERIFY(QFile::exists(all.filePath(QStringLiteral("local.postman_environment.json"))));
    QVERIFY(QFile::exists(all.filePath(QStringLiteral("one.postman_collection.json"))));
    // Changed since, and the folder picker dismissed: the files written before stay as they were, and the notice
    // says nothing was exported.
    const std::map<std::string, std::string> before = snapshotFiles(all.path());
    // Two empty snapshots would be equal as well, so the comparison below says something only if
    // there were files to begin with.
    QVERIFY(!before.empty());
    // Makes the project differ from what was exported, so a second export into the old folder
    // would show up as a new file.
    awaitOnLoop(controller().createCollection("Later"));
    m_chosenFolder.clear();
    // Taken after the collection was created, because that puts up a notice of its own.
    const QString toastBefore = m_page->findChild<QLabel*>(QStringLiteral("toastText"))->text();
    m_page->exportCollections({});
    QCOMPARE(snapshotFiles(all.path()), before);
    // A file name joined to an empty folder can end up in the working directory, so that is
    // searched too.
    QVERIFY(QDir::current().entryList({QStringLiteral("*.postman_*.json")}, QDir::Files).isEmpty()); // nor beside us
    QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("toastText"))->text(), toastBefore);
}

// The class has Q_OBJECT and is defined in a .cpp file, so its generated meta-object code must be
// included after it, as the next line does. Without that the test would not link.
QTEST_MAIN(TestHomePage)
#include "test_home_page.moc"
