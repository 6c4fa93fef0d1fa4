// The response panel's parts as they are built: the wait while a request is out, the figures, the controls of
// the body, and the pages under the tabs.
#include "features/project/presentation/response/response_viewer.h"

#include "features/project/presentation/response/json_tree_view.h"
#include "features/project/presentation/widgets/find_bar.h"
#include "features/project/presentation/widgets/header_list_view.h"
#include "features/project/presentation/widgets/widget_tools.h"
#include "features/project/presentation/widgets/wrapping_row.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace velmora {

namespace {

// Builds the widgets of a ResponseViewer, stores those needed later in its members and connects
// their signals to its methods. Each build function appends to the layout it is given, so the
// order of the calls is the order on screen. The waiting page hangs from the viewer itself and the
// rest from m_panel, which must exist before the other three functions run. The callbacks m_cancel
// and m_notice are looked up when a click or copy happens, so they may be set after building or
// left empty.
QFrame* metricCard(const QString& label, ElidingLabel*& value, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("metricCard"));
    card->setProperty("card", true);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(2);
    auto* caption = new QLabel(label, card);
    caption->setObjectName(QStringLiteral("metricLabel"));
    // One line always: in a narrow panel the cards go onto more lines, and a value wider than the whole panel
    // ("511 Network Authentication Required") ends in "…", whole in its tooltip.
    value = new ElidingLabel(card);
    // The card owns the label; the caller's pointer, filled through the reference, only lets the
    // viewer change its text. Plain text keeps a "<" in a value from being read as markup.
    value->setTextFormat(Qt::PlainText);
    value->setObjectName(QStringLiteral("metricValue"));
    column->addWidget(caption);
    column->addWidget(value);
    return card;
}

// A segmented control: checkable buttons side by side, one of them checked.
QButtonGroup* segments(const QStringList& names, QHBoxLayout* row, QWidget* parent)
{
    // The group only ties the buttons together: the row places them and the parent owns them.
    // Being exclusive, checking one unchecks the others.
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    for (int i = 0; i < names.size(); ++i) {
        auto* segment = new QPushButton(names[i], parent);
        segment->setObjectName(QStringLiteral("sectionSegment"));
        // The panel is narrow: the segments keep their words whole, and the row asks for the room they need.
        segment->setProperty("compact", true);
        segment->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // No segment is checked here, so the first choice has to be set by the code that uses the
        // group.
        segment->setCheckable(true);
        // The id is the name's place in the list, so "Headers" among the tabs is 1. Reordering the
        // names changes what the idClicked handlers receive.
        group->addButton(segment, i);
        row->addWidget(segment);
    }
    // Keeps the buttons at the left. buildControls() counts on this stretch being the last item
    // when it inserts more into the row.
    row->addStretch();
    return group;
}

} // namespace

void ResponseViewer::buildSending(QVBoxLayout& outer)
{
    // The shown request is out: how long it has been, and a way to stop it.
    m_sending = new QWidget(this);
    // Parented to the viewer, not to m_panel, so the wait can be shown and hidden apart from the
    // response.
    m_sending->setObjectName(QStringLiteral("responseSending"));
    auto* sendingColumn = new QVBoxLayout(m_sending);
    // With the matching stretch after the button, this centres the column vertically.
    sendingColumn->addStretch();
    auto* sendingTitle = new QLabel(QStringLiteral("Sending request…"), m_sending);
    sendingTitle->setObjectName(QStringLiteral("responseEmpty"));
    sendingTitle->setAlignment(Qt::AlignCenter);
    sendingColumn->addWidget(sendingTitle);
    m_sendingElapsed = new QLabel(m_sending);
    m_sendingElapsed->setObjectName(QStringLiteral("sendingElapsed"));
    m_sendingElapsed->setAlignment(Qt::AlignCenter);
    sendingColumn->addWidget(m_sendingElapsed);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_sending);
    cancel->setObjectName(QStringLiteral("cancelSend"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        // An empty std::function throws when called, so a click without a callback set does
        // nothing.
        if (m_cancel) m_cancel();
    });
    sendingColumn->addWidget(cancel, 0, Qt::AlignHCenter);
    sendingColumn->addStretch();
    // Starts hidden, and the timer below is not started here: both belong to the time a request is
    // out.
    m_sending->hide();
    outer.addWidget(m_sending, 1);
    m_sendingTicker = new QTimer(this);
    // Repeats ten times a second once started, often enough for a running time with tenths.
    m_sendingTicker->setInterval(100);
    connect(m_sendingTicker, &QTimer::timeout, this, &ResponseViewer::showElapsed);
}

// The figures, the body's copy and save, and the place of an exchange's error.
void ResponseViewer::buildMetrics(QVBoxLayout& column)
{
    // Has no parent until column.addLayout() below takes it, so its widgets are given m_panel or
    // cards themselves.
    auto* metrics = new QHBoxLayout();
    metrics->setSpacing(8);
    auto* cards = new QWidget(m_panel);
    auto* cardRow = new WrappingRowLayout(cards, 8);
    // metricCard() sets m_status, m_time and m_size through its reference parameter; until these
    // calls they point to no label.
    cardRow->addWidget(metricCard(QStringLiteral("Status"), m_status, cards), 0);
    cardRow->addWidget(metricCard(QStringLiteral("Time"), m_time, cards), 0);
    cardRow->addWidget(metricCard(QStringLiteral("Size"), m_size, cards), 0);
    // The stretch gives the cards all spare width, which they wrap in, and holds the two buttons
    // at the right edge.
    metrics->addWidget(cards, 1);
    // The body's own actions, beside its figures.
    const auto action = [&](LineIcon icon, const QString& name, const char* objectName) {
        // Buttons are added in the order of the calls, so copy stands left of save. The captures
        // by reference are fine because the lambda is used only inside this function.
        QToolButton* button = iconButton(icon, name, m_panel);
        button->setObjectName(QString::fromLatin1(objectName));
        button->setIconSize(QSize(20, 20));
        metrics->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    connect(action(LineIcon::Copy, QStringLiteral("Copy response body"), "copyResponseBody"), &QToolButton::clicked,
            this, [this] {
                // Without a result the clipboard is left as it was and no notice is given.
                if (!m_result) return;
                QApplication::clipboard()->setText(copiedText());
                if (m_notice) m_notice(QStringLiteral("Response body copied"));
            });
    connect(action(LineIcon::Save, QStringLiteral("Save response to file"), "saveResponseBody"), &QToolButton::clicked,
            this, &ResponseViewer::saveBody);
    column.addLayout(metrics);

    // An empty layout that marks where an error goes, between the figures and the controls. With
    // no margins it takes no room of its own while empty.
    m_errorArea = new QVBoxLayout();
    m_errorArea->setContentsMargins(0, 0, 0, 0);
    column.addLayout(m_errorArea);
}

// The tabs, the body's modes, its path filter and its find.
void ResponseViewer::buildControls(QVBoxLayout& column)
{
    auto* tabRow = new QHBoxLayout();
    tabRow->setSpacing(0);
    m_tabs = segments(
        {QStringLiteral("Body"), QStringLiteral("Headers"), QStringLiteral("Timeline"), QStringLiteral("Tests")},
        tabRow, m_panel);
    // idClicked follows clicks, not setChecked(), so checking a tab from code does not call
    // selectTab() by itself.
    connect(m_tabs, &QButtonGroup::idClicked, this, &ResponseViewer::selectTab);
    column.addLayout(tabRow);
    // A widget rather than a bare layout, so that the whole row can be hidden in one call.
    m_modeRow = new QWidget(m_panel);
    auto* modeRow = new QHBoxLayout(m_modeRow);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    m_modes = segments({QStringLiteral("Formatted"), QStringLiteral("Raw")}, modeRow, m_modeRow);
    connect(m_modes, &QButtonGroup::idClicked, this, &ResponseViewer::selectBodyViewMode);
    m_wrapButton = new QPushButton(QStringLiteral("Wrap"), m_modeRow);
    m_wrapButton->setObjectName(QStringLiteral("wrapLines"));
    m_wrapButton->setCheckable(true);
    m_wrapButton->setToolTip(QStringLiteral("Wrap long lines"));
    // Unlike idClicked above, toggled also fires when code changes the checked state.
    connect(m_wrapButton, &QPushButton::toggled, this, &ResponseViewer::setWrapping);
    // The segments are items 0 and 1 and the stretch is 2. The spacing goes in at 2 and the button
    // at 3, which moves the stretch to 4; the find button, added last, ends up at the right edge.
    // Another mode would shift these numbers.
    modeRow->insertSpacing(2, 8); // after the two segments, before the stretch
    modeRow->insertWidget(3, m_wrapButton);
    auto* findButton = iconButton(LineIcon::Search, QStringLiteral("Find in the body (Ctrl+F)"), m_modeRow);
    findButton->setObjectName(QStringLiteral("findInResponse"));
    connect(findButton, &QToolButton::clicked, this, &ResponseViewer::openFind);
    modeRow->addWidget(findButton);
    column.addWidget(m_modeRow);
    m_filterField = textField(QStringLiteral("Filter by path: $.data[*].id"), {}, m_panel);
    m_filterField->setObjectName(QStringLiteral("pathFilter"));
    m_filterField->setClearButtonEnabled(true);
    column.addWidget(m_filterField);
    m_filterStatus = new QLabel(m_panel);
    m_filterStatus->setObjectName(QStringLiteral("filterStatus"));
    m_filterStatus->setTextFormat(Qt::PlainText);
    m_filterStatus->setWordWrap(true);
    m_filterStatus->hide();
    column.addWidget(m_filterStatus);
    // Single shot: it fires once after typing stops, not over and over.
    m_filterPause = new QTimer(this);
    m_filterPause->setSingleShot(true);
    m_filterPause->setInterval(200);
    connect(m_filterPause, &QTimer::timeout, this, &ResponseViewer::applyFilter);
    // Each change starts the 200 ms again, so typing "$.id" quickly filters once, after the last
    // key. textChanged also covers the clear button and text set from code. start() is overloaded,
    // so the one without arguments is named.
    connect(m_filterField, &QLineEdit::textChanged, m_filterPause, qOverload<>(&QTimer::start));
    // Enter filters at once, without waiting for the pause.
    connect(m_filterField, &QLineEdit::returnPressed, this, &ResponseViewer::applyFilter);
    m_find = new FindBar(m_panel);
    connect(m_find, &FindBar::searched, this, &ResponseViewer::search);
    connect(m_find, &FindBar::stepped, this, &ResponseViewer::step);
    column.addWidget(m_find);
}

// One page for each thing shown: the body as code or as a tree, the headers, the timeline, and the waits.
void ResponseViewer::buildPages(QVBoxLayout& column)
{
    // The page constants serve as positions in this stack. insertWidget() appends when a position
    // is past the end, so the pages must go in by ascending constant for each to land at its own
    // number.
    m_stack = new QStackedWidget(m_panel);
    m_code = new CodeView(m_stack);
    m_tree = new JsonTreeView(m_stack);
    connect(m_tree, &JsonTreeView::copied, this, [this](const QString& notice) {
        // The tree has already filled the clipboard by now; this only passes its message on.
        if (m_notice) m_notice(notice);
    });
    m_stack->insertWidget(CodePage, m_code);
    m_stack->insertWidget(TreePage, m_tree);
    m_headers = new HeaderListView(m_stack);
    m_stack->insertWidget(HeadersPage, m_headers);
    auto* timeline = new QWidget(m_stack);
    auto* timelineColumn = new QVBoxLayout(timeline);
    timelineColumn->setContentsMargins(0, 0, 0, 0);
    timelineColumn->setSpacing(0);
    m_timeline = new LineListView(timeline);
    m_timeline->setObjectName(QStringLiteral("timeline"));
    m_timeline->setAccessibleName(QStringLiteral("Timeline"));
    timelineColumn->addWidget(m_timeline);
    // Left empty here, as a place under the timeline's lines for what is added later.
    m_waterfallArea = new QVBoxLayout();
    m_waterfallArea->setContentsMargins(0, 0, 0, 0);
    timelineColumn->addLayout(m_waterfallArea);
    // Takes the spare height, so a short timeline stays at the top of the page.
    timelineColumn->addStretch(1);
    m_stack->insertWidget(TimelinePage, timeline);
    auto* tests = new QWidget(m_stack);
    auto* testsColumn = new QVBoxLayout(tests);
    testsColumn->setContentsMargins(0, 0, 0, 0);
    m_testsSummary = new QLabel(tests);
    m_testsSummary->setObjectName(QStringLiteral("testsSummary"));
    m_testsSummary->setTextFormat(Qt::PlainText);
    m_testsSummary->setWordWrap(true);
    testsColumn->addWidget(m_testsSummary);
    m_tests = new LineListView(tests);
    m_tests->setObjectName(QStringLiteral("testResults"));
    m_tests->setAccessibleName(QStringLiteral("Tests"));
    // The list takes all height below the summary, so this page needs no stretch at its end.
    testsColumn->addWidget(m_tests, 1);
    m_stack->insertWidget(TestsPage, tests);
    m_preparing = new QLabel(QStringLiteral("Reading the response…"), m_stack);
    m_preparing->setObjectName(QStringLiteral("responseEmpty"));
    m_preparing->setAlignment(Qt::AlignCenter);
    m_stack->insertWidget(PreparingPage, m_preparing);
    // Kept in no member because this function fixes its text for good; the stack owns it.
    auto* dropped = new QLabel(QStringLiteral("Response no longer in memory: send again"), m_stack);
    dropped->setObjectName(QStringLiteral("responseDropped"));
    dropped->setAlignment(Qt::AlignCenter);
    m_stack->insertWidget(DroppedPage, dropped);
    // The pages take the height the rows above leave, so the body grows with the panel.
    column.addWidget(m_stack, 1);
}

} // namespace velmora
