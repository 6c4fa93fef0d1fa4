// The top bar: the environment drop-down and the page commands, drawn from the state.
#include "features/project/presentation/page/top_bar.h"

#include "core/utilities/velmora_utils.h"
#include "features/project/presentation/widgets/line_icons.h"
#include "features/project/presentation/widgets/widget_tools.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

namespace velmora {

// Builds every control once in the constructor; render() then only changes their text, visibility
// and enabled state. Clicks leave through the callbacks in TopBarActions, and their results come
// back as a new state passed to render(). m_shownEnvironments ties the two directions together: it
// holds ids and names in the order of the drop-down's items, so an index chosen by the user can be
// turned back into an id. It must therefore be replaced together with the items.
TopBar::TopBar(TopBarActions actions, QWidget* parent)
    : QFrame(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("topBar"));
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(16, 8, 12, 8);
    bar->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Velmora"), this);
    title->setObjectName(QStringLiteral("topBarTitle"));
    bar->addWidget(title);
    m_project = new QLabel(this);
    m_project->setObjectName(QStringLiteral("topBarProject"));
    m_project->setTextFormat(Qt::PlainText); // a folder's name
    bar->addSpacing(10);
    bar->addWidget(m_project);
    bar->addStretch();
    m_environments = new DropDown(this);
    m_environments->setObjectName(QStringLiteral("environmentSelector"));
    m_environments->setPlaceholderText(QStringLiteral("Environment"));
    m_environments->setAccessibleName(QStringLiteral("Environment"));
    m_environments->setMinimumWidth(170);
    connect(m_environments, &QComboBox::activated, this, [this](int index) {
        // The index is checked against the list because it is used to look up the id directly.
        if (index >= 0 && index < static_cast<int>(m_shownEnvironments.size()) && m_actions.selectEnvironment)
            m_actions.selectEnvironment(m_shownEnvironments[static_cast<std::size_t>(index)].first);
    });
    bar->addWidget(m_environments);
    bar->addSpacing(6);
    // Makes a button and appends it to the bar at once, so the order of the calls below is the
    // order on screen. Each button keeps its own copy of the action, and an empty one makes the
    // click do nothing.
    const auto tool = [&](const char* tooltip, LineIcon icon, const std::function<void()>& action) {
        auto* button = new QToolButton(this);
        button->setIcon(lineIcon(icon));
        button->setIconSize(QSize(20, 20));
        button->setToolTip(QString::fromLatin1(tooltip));
        button->setAccessibleName(QString::fromLatin1(tooltip));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::StrongFocus);
        connect(button, &QToolButton::clicked, this, [action] {
            if (action) action();
        });
        bar->addWidget(button);
        return button;
    };
    const auto separator = [&] {
        auto* line = new QFrame(this);
        line->setObjectName(QStringLiteral("topBarSeparator"));
        line->setFixedSize(1, 22);
        bar->addSpacing(6);
        bar->addWidget(line);
        bar->addSpacing(6);
        return line;
    };
    // A braced list is evaluated from left to right, which fixes the order of these buttons. The
    // separator belongs to the group so that its line disappears with them when no project is
    // open.
    m_projectOnly = {m_environments, tool("Manage environments", LineIcon::Sliders, m_actions.manageEnvironments),
                     tool("Project Info", LineIcon::Info, m_actions.projectInfo),
                     tool("Start Page", LineIcon::Home, m_actions.startPage), separator()};
    m_checkUpdates = tool("Check for updates", LineIcon::Refresh, m_actions.checkForUpdates);
    // Not kept in a member, because render() never changes it: a project can be opened in any
    // state.
    tool("Open project", LineIcon::Folder, m_actions.openProject);
    separator();
    m_importOpenApi = tool("Import OpenAPI", LineIcon::Schema, m_actions.importOpenApi);
    m_importCurl = tool("Import from cURL", LineIcon::Terminal, m_actions.importCurl);
    m_importCollections = tool("Import…", LineIcon::Open, m_actions.importCollections);
    m_snippets = tool("Code snippets", LineIcon::Code, m_actions.snippets);
    m_history = tool("History", LineIcon::History, m_actions.history);
}

void TopBar::render(const VelmoraState& state, bool hasDraft)
{
    Slice next{.open = state.workspace.has_value(),
               .updating = state.isCheckingForUpdates || state.isInstallingUpdate,
               .hasDocument = state.detectedSpecPath.has_value(),
               .hasDraft = hasDraft};
    if (state.workspace) {
        next.project = projectNameOf(state.workspace->rootPath);
        for (const EnvironmentFile& environment : state.workspace->environments)
            next.environments.emplace_back(environment.id, environment.name);
    }
    if (const EnvironmentFile* selected = state.selectedEnvironment()) next.selectedEnvironment = selected->id;
    // The drop-down shows the state's environment even when the state did not move: a choice that failed to be
    // stored leaves the state as it was, and the drop-down must say so.
    const QSignalBlocker quiet(m_environments);
    // Items are refilled only when an id or a name differs. Clearing on every render would drop
    // the current choice each time, only to set it again.
    if (next.environments != m_shownEnvironments) {
        m_shownEnvironments = next.environments;
        m_environments->clear();
        for (const auto& [id, name] : m_shownEnvironments) m_environments->addItem(fromUtf8(name));
    }
    // Stays at -1, which shows the placeholder, when nothing is selected or the selected id is not
    // in the list. With ids a, b and c and b selected, it becomes 1.
    int current = -1;
    for (std::size_t i = 0; i < m_shownEnvironments.size(); ++i)
        if (m_shownEnvironments[i].first == next.selectedEnvironment) current = static_cast<int>(i);
    // If the user picks c but the state still says b, the index is 2 and is set back to 1 here.
    // This has to come before the early return below, which would otherwise skip it when nothing
    // else changed.
    if (m_environments->currentIndex() != current) m_environments->setCurrentIndex(current);
    if (!m_drawn.changes(next)) return;

    for (QWidget* widget : m_projectOnly) widget->setVisible(next.open);
    // A long folder name is cut in the middle, so the bar's commands keep their place in a narrow window.
    m_project->setText(m_project->fontMetrics().elidedText(fromUtf8(next.project), Qt::ElideMiddle, 280));
    m_project->setToolTip(plainToolTip(fromUtf8(next.project)));
    m_project->setVisible(next.open);
    m_checkUpdates->setEnabled(!next.updating);
    // Importing the document needs both an open project and a detected spec path. Code snippets
    // depend on the draft alone, and the remaining imports and the history on the project alone.
    m_importOpenApi->setEnabled(next.open && next.hasDocument);
    m_importCurl->setEnabled(next.open);
    m_importCollections->setEnabled(next.open);
    m_snippets->setEnabled(next.hasDraft);
    m_history->setEnabled(next.open);
}

} // namespace velmora
