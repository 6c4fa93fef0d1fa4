// The start page: header, launcher card, recent projects and footer over a dark gradient.
#include "features/project/presentation/page/start_page_view.h"
#include "theme/app_theme.h"

#include "features/project/presentation/widgets/line_icons.h"
#include "features/project/presentation/widgets/widget_tools.h"

#include "build_config.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

#include <memory>

namespace velmora {
namespace {

// Builds the page once, in the StartPageView constructor, and afterwards changes only the list of
// recent projects and the direction of the card. Data comes in through StartPageView::render(),
// which hands the projects to RecentProjectsPanel; the panel throws its tiles away and builds new
// ones when the list differs. Control goes out through the callbacks in StartPageActions, which
// the buttons and tiles copy when they are made. Removing a project does not touch the widgets
// here: they change when render() is next called with another list. The card has to exist before
// the launcher and the footer are built, because both read m_card.
constexpr int kSideBySideWidth = 980;
// Tiles added by each press of "Show More". With 12 projects the panel shows 5, then 10, then 12,
// and the button is gone after the last step.
constexpr int kMoreStep = 5;

// Plain text is forced because project names and paths pass through here, and QLabel's automatic
// format could take a name such as "<b>api</b>" for markup. A label made without a parent gets one
// when the layout holding it is installed on a widget.
QLabel* label(const QString& text, const char* objectName, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

// The default colour is evaluated at each call, so it is the scheme shown at that moment. The
// label keeps the finished pixmap, so an icon already on screen holds its colour until its label
// is built again.
QLabel* iconLabel(LineIcon icon, int size, const QColor& color = AppTheme::shown().scheme.primary)
{
    auto* label = new QLabel();
    label->setPixmap(lineIcon(icon, color, size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

QFrame* card(QWidget* parent = nullptr)
{
    auto* frame = new QFrame(parent);
    frame->setProperty("card", true);
    return frame;
}

// The action is copied into the connection because the caller's reference may be gone by the time
// of a click. An empty function makes a button that does nothing. The button is also the receiver,
// so the connection ends with it.
QPushButton* button(const QString& text, const char* objectName, const std::function<void()>& action,
                    QWidget* parent = nullptr)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, button, [action] {
        if (action) action();
    });
    return button;
}

// One recent project: clicking anywhere opens it.
class RecentProjectTile final : public QFrame
{
public:
    // The callbacks and the path are copied, not referenced: the project lives in the panel's
    // m_projects, which render() overwrites before rebuild() clears the old tiles.
    RecentProjectTile(const RecentProject& project, const StartPageActions& actions, QWidget* parent)
        : QFrame(parent)
        , m_open([open = actions.openRecentProject, path = project.path] { open(path); })
    {
        setObjectName(QStringLiteral("recentProjectTile"));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QString::fromStdString(project.name));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 8, 10);
        row->setSpacing(12);
        row->addWidget(iconLabel(LineIcon::Folder, 24));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(label(QString::fromStdString(project.name), "tileName"));
        // The label starts empty because the width is not known yet; resizeEvent() fills it in.
        // The uncut path is kept in the "fullText" property, so each resize shortens the original
        // and a tile that grows again gets back the characters it had lost.
        auto* path = label(QString(), "tilePath");
        path->setMinimumWidth(80);
        path->setProperty("fullText", QString::fromStdString(project.path));
        path->setToolTip(QString());
        m_path = path;
        texts->addWidget(path);
        texts->addWidget(label(QStringLiteral("Last opened ") +
                                   QString::fromStdString(formatRecentProjectDate(project.lastOpenedAt)),
                               "tileDate"));
        row->addLayout(texts, 1);
        auto* open = new QToolButton(this);
        open->setObjectName(QStringLiteral("openRecentProject"));
        open->setIcon(lineIcon(LineIcon::Open));
        open->setAccessibleName(QStringLiteral("Open ") + QString::fromStdString(project.name));
        connect(open, &QToolButton::clicked, this, [this] { m_open(); });
        auto* remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("removeRecentProject"));
        remove->setIcon(lineIcon(LineIcon::Close));
        remove->setAccessibleName(QStringLiteral("Remove ") + QString::fromStdString(project.name));
        // The returned future is not used, and the tile does not take itself away. It goes when
        // the panel is rendered with a list that no longer holds the project.
        connect(remove, &QToolButton::clicked, this,
                [remove = actions.removeRecentProject, path = project.path] { remove(path); });
        row->addWidget(open);
        row->addWidget(remove);
    }

protected:
    // Plain-text labels ignore the mouse, so a release over the name, path or date travels up to
    // the tile and opens the project. The two tool buttons accept their own left clicks, which is
    // why pressing Remove does not open the project as well.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QFrame::mouseReleaseEvent(event);
        m_open();
    }
    // Qt sends a resize before a widget is first shown, so this also sets the first text of the
    // path. The width given to the ellipsis is never below 40 pixels, even if the label is
    // narrower.
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        // The path on one line, cut with an ellipsis when the tile is too narrow for it.
        m_path->setText(m_path->fontMetrics().elidedText(m_path->property("fullText").toString(), Qt::ElideMiddle,
                                                         std::max(40, m_path->width())));
    }

private:
    std::function<void()> m_open;
    QLabel* m_path = nullptr;
};

} // namespace

std::string formatRecentProjectDate(const std::string& timestamp, const QDateTime& now)
{
    // The format with milliseconds is tried first, then the one without. Text that fits neither,
    // the empty string included, ends as "unknown".
    QDateTime when = QDateTime::fromString(QString::fromStdString(timestamp), Qt::ISODateWithMs);
    if (!when.isValid()) when = QDateTime::fromString(QString::fromStdString(timestamp), Qt::ISODate);
    if (!when.isValid()) return "unknown";
    when = when.toLocalTime();
    // Counts calendar days in local time, not spans of 24 hours. A project opened at 23:59 and
    // looked at two minutes later, at 00:01, gives 1 and reads "yesterday at 23:59". A timestamp
    // on a later day than now gives a negative count and falls through to the full date.
    const qint64 days = when.date().daysTo(now.toLocalTime().date());
    const std::string time = when.toString(QStringLiteral("HH:mm")).toStdString();
    if (days == 0) return "today at " + time;
    if (days == 1) return "yesterday at " + time;
    return when.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + " at " + time;
}

RecentProjectsPanel::RecentProjectsPanel(StartPageActions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("recentProjectsPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout();
    auto* title = label(QStringLiteral("Recent Projects"), "sectionTitle");
    title->setFixedHeight(32); // the same as the launcher's title, with or without "Clear All" beside it
    header->addWidget(title);
    header->addStretch();
    m_clearAll = button(
        QStringLiteral("Clear All"), "clearAllRecentProjects", [this] { clearAll(); }, this);
    m_clearAll->setProperty("flat", true);
    header->addWidget(m_clearAll);
    column->addLayout(header);
    m_list = new QVBoxLayout();
    m_list->setSpacing(8);
    column->addLayout(m_list);
    column->addStretch();
    // Has to come last, since rebuild() uses both m_clearAll and m_list. No projects are known
    // yet, so the panel starts with the hint for an empty list.
    rebuild();
}

void RecentProjectsPanel::render(const std::vector<RecentProject>& projects)
{
    // An equal list leaves the existing tiles alone. The count is above zero once the constructor
    // has run, because rebuild() puts in either tiles or the hint.
    if (projects == m_projects && m_list->count() > 0) return;
    m_projects = projects;
    rebuild();
}

void RecentProjectsPanel::rebuild()
{
    // The list is made anew instead of patched, so the old widgets must go first or they would
    // stand above the new ones. m_shownCount is not reset here: a list opened up to 10 tiles still
    // shows 10 after one project is removed, if that many remain.
    clearLayout(m_list);
    m_clearAll->setVisible(!m_projects.empty());
    if (m_projects.empty()) {
        auto* empty = label(QStringLiteral("No recent projects yet. Your opened projects will appear here."),
                            "recentProjectsEmpty");
        empty->setWordWrap(true);
        m_list->addWidget(empty);
        return;
    }
    // The count may exceed the list, so it is cut to size here: with m_shownCount at 5 and 3
    // projects, 3 tiles are made and there is no "Show More".
    const int shown = std::min<int>(m_shownCount, static_cast<int>(m_projects.size()));
    for (int i = 0; i < shown; ++i)
        m_list->addWidget(new RecentProjectTile(m_projects[static_cast<std::size_t>(i)], m_actions, this));
    if (shown < static_cast<int>(m_projects.size())) {
        QPushButton* more = button(
            QStringLiteral("Show More"), "showMoreRecentProjects",
            [this] {
                // Capped at the current size, so 10 of 12 projects becomes 12 and not 15. If a
                // thirteenth project arrives later, 12 are shown and the button comes back.
                m_shownCount = std::min<int>(m_shownCount + kMoreStep, static_cast<int>(m_projects.size()));
                rebuild();
            },
            this);
        more->setIcon(lineIcon(LineIcon::ChevronDown));
        more->setLayoutDirection(Qt::RightToLeft); // the chevron after the words
        m_list->addWidget(more);
    }
}

void RecentProjectsPanel::clearAll()
{
    // Takes a copy of the paths, because render() may replace m_projects while the removals are
    // still under way. A project that joins the list after the click is not in the copy and stays.
    std::vector<std::string> paths;
    for (const RecentProject& project : m_projects) paths.push_back(project.path);
    removeInTurn(std::make_shared<std::vector<std::string>>(std::move(paths)));
}

// One removal after another, so that the stored list ends empty whatever each one reads.
void RecentProjectsPanel::removeInTurn(std::shared_ptr<std::vector<std::string>> paths)
{
    // Ends the chain when no path is left. Without a remove callback nothing is started at all.
    if (paths->empty() || !m_actions.removeRecentProject) return;
    // A copy, not a reference: the erase on the next line destroys the front element.
    const std::string path = paths->front();
    paths->erase(paths->begin());
    // The next removal starts only when this one's future has finished, so paths A, B and C go
    // strictly in that order. A continuation that takes no future is skipped when the removal
    // fails, which ends the chain there and keeps the remaining projects. With the panel as
    // context, the step runs in its thread and is dropped if the panel is destroyed first.
    m_actions.removeRecentProject(path).then(this, [this, paths] { removeInTurn(paths); });
}

StartPageView::StartPageView(StartPageActions actions, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("startPage"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(48, 40, 48, 24);
    page->setSpacing(28);

    page->addLayout(welcome());
    // The card: launcher and recent projects, side by side when there is room.
    m_card = card(this);
    m_card->setObjectName(QStringLiteral("mainStartCard"));
    m_card->setMaximumWidth(1180);
    m_cardLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_card);
    m_cardLayout->setContentsMargins(28, 24, 28, 24);
    m_cardLayout->setSpacing(32);

    // The launcher takes m_card as its parent, so the card must have been made by now.
    QWidget* launcher = projectLauncher(actions);
    m_recent = new RecentProjectsPanel(actions, m_card);
    m_cardLayout->addWidget(launcher, 1);
    // Side by side, the factors 1 and 2 aim to give the recent projects twice the launcher's
    // width. When the card is stacked they apply to height instead.
    m_cardLayout->addWidget(m_recent, 2);
    auto* centred = new QHBoxLayout();
    centred->addStretch(1);
    // The factor of 100 against 1 on either side lets the card take nearly all the width until it
    // reaches its maximum of 1180; the stretches then share what is left and keep it centred.
    centred->addWidget(m_card, 100);
    centred->addStretch(1);
    page->addLayout(centred);
    page->addStretch();

    page->addLayout(buildFooter(actions));
}

// The welcome: the product's name, its line, and its promises.
QVBoxLayout* StartPageView::welcome()
{
    // The layout is returned without a parent, and the caller has to add it to the page's layout,
    // which then owns it. projectLauncher() differs in that its widget already belongs to the
    // card.
    auto* header = new QVBoxLayout();
    header->setSpacing(6);
    header->addWidget(label(QStringLiteral("Welcome to"), "welcomeLine"), 0, Qt::AlignHCenter);
    header->addWidget(label(QStringLiteral("Velmora"), "productName"), 0, Qt::AlignHCenter);
    header->addWidget(label(QStringLiteral("Local-first API workbench for desktop projects."), "tagline"), 0,
                      Qt::AlignHCenter);
    auto* badges = new QHBoxLayout();
    badges->setSpacing(10);
    badges->addStretch();
    const std::pair<LineIcon, const char*> badgeTexts[] = {{LineIcon::Key, "No accounts"},
                                                           {LineIcon::Cloud, "No cloud"},
                                                           {LineIcon::Braces, "JSON project files"},
                                                           {LineIcon::Schema, "OpenAPI project mode"}};
    for (const auto& [icon, text] : badgeTexts) {
        auto* badge = new QFrame(this);
        badge->setObjectName(QStringLiteral("featureBadge"));
        badge->setCursor(Qt::PointingHandCursor); // a pointer, though clicking does nothing
        auto* row = new QHBoxLayout(badge);
        row->setContentsMargins(12, 6, 14, 6);
        row->setSpacing(8);
        row->addWidget(iconLabel(icon, 16));
        row->addWidget(label(QString::fromUtf8(text), "badgeText"));
        badges->addWidget(badge);
    }
    badges->addStretch();
    header->addSpacing(10);
    header->addLayout(badges);
    return header;
}

// Opening a folder, the launcher's one real action, offered three ways.
QWidget* StartPageView::projectLauncher(const StartPageActions& actions)
{
    auto* launcher = new QWidget(m_card);
    launcher->setObjectName(QStringLiteral("projectLauncherCard"));
    auto* launch = new QVBoxLayout(launcher);
    launch->setContentsMargins(0, 0, 0, 0);
    launch->setSpacing(14);
    QLabel* startTitle = label(QStringLiteral("Start a Project"), "sectionTitle");
    startTitle->setFixedHeight(32);
    launch->addWidget(startTitle);
    auto* framed = new QFrame(launcher);
    framed->setObjectName(QStringLiteral("launcherPanel"));
    auto* framedLayout = new QVBoxLayout(framed);
    framedLayout->setContentsMargins(20, 20, 20, 20);
    framedLayout->setSpacing(8);
    framedLayout->addWidget(iconLabel(LineIcon::Folder, 48), 0, Qt::AlignHCenter);
    framedLayout->addWidget(label(QStringLiteral("Open an existing project folder"), "launcherHeading"), 0,
                            Qt::AlignHCenter);
    auto* explanation = label(QStringLiteral("Velmora will create a .velmora/ folder and manage your project locally."),
                              "launcherText");
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignHCenter);
    framedLayout->addWidget(explanation);
    auto* openFolder =
        button(QStringLiteral("Open Project Folder"), "openProjectFolder", actions.openProjectFolder, framed);
    openFolder->setProperty("primary", true);
    framedLayout->addSpacing(6);
    framedLayout->addWidget(openFolder);
    launch->addWidget(framed);
    auto* divider = new QHBoxLayout();
    // Two passes give line, "or", line: the word is added only after the first one. Equal stretch
    // keeps it in the middle.
    for (int side = 0; side < 2; ++side) {
        auto* line = new QFrame(launcher);
        line->setObjectName(QStringLiteral("dividerLine"));
        line->setFixedHeight(1);
        divider->addWidget(line, 1);
        if (side == 0) divider->addWidget(label(QStringLiteral("or"), "dividerText"));
    }
    launch->addLayout(divider);
    // This button and the next run the same callback as "Open Project Folder". It takes no
    // argument, so the receiver cannot tell which of the three was pressed.
    launch->addWidget(
        button(QStringLiteral("Open JSON Project"), "openJsonProject", actions.openProjectFolder, launcher));
    launch->addWidget(
        button(QStringLiteral("OpenAPI Project Mode"), "openApiProjectMode", actions.openProjectFolder, launcher));
    launch->addStretch();
    return launcher;
}

// The version, the documentation and the support page, as wide as the card above it.
QHBoxLayout* StartPageView::buildFooter(const StartPageActions& actions)
{
    auto* footerArea = new QWidget(this);
    // Read from the card so that both share one limit, which is why the footer is built after it.
    // The row below uses the same 1, 100, 1 stretches to keep their edges in line.
    footerArea->setMaximumWidth(m_card->maximumWidth());
    auto* footerColumn = new QVBoxLayout(footerArea);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(14);
    auto* rule = new QFrame(footerArea);
    rule->setObjectName(QStringLiteral("dividerLine"));
    rule->setFixedHeight(1);
    footerColumn->addWidget(rule);
    auto* footer = new QHBoxLayout();
    footer->addWidget(label(QStringLiteral("Velmora v") + QString::fromLatin1(build::kVersion), "versionText"));
    footer->addStretch();
    QPushButton* documentation =
        button(QStringLiteral("Documentation"), "documentationLink", actions.showDocumentation, this);
    documentation->setIcon(lineIcon(LineIcon::Book));
    QPushButton* support = button(QStringLiteral("Support"), "supportLink", actions.openSupportPage, this);
    support->setIcon(lineIcon(LineIcon::Chat));
    footer->addWidget(documentation);
    footer->addWidget(support);
    footerColumn->addLayout(footer);
    auto* footerRow = new QHBoxLayout();
    footerRow->addStretch(1);
    footerRow->addWidget(footerArea, 100);
    footerRow->addStretch(1);
    return footerRow;
}

void StartPageView::render(const std::vector<RecentProject>& projects)
{
    m_recent->render(projects);
}

void StartPageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The card's width follows from the page's: its margins, then at most its own maximum.
    const int cardWidth = std::min(event->size().width() - 96, m_card->maximumWidth());
    // The 96 taken off above is the page's left and right margins, 48 each. A page 1076 wide
    // leaves 980 and puts the two parts side by side; at 1075 they are stacked. Changing the page
    // margins in the constructor means changing that number too.
    m_cardLayout->setDirection(cardWidth >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void StartPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    // The colours are read from the theme at every paint, so a repaint is enough to pick up a new
    // scheme. The gradient must be filled before the decoration, which it would otherwise cover.
    gradient.setColorAt(0, AppTheme::shown().paint.backdropTop);
    gradient.setColorAt(1, AppTheme::shown().paint.backdropBottom);
    painter.fillRect(rect(), gradient);
    // A faint decoration in the left margin, clear of the card: a brace, outlined hexagons and a broken line with
    // dots.
    QPen pen(AppTheme::shown().paint.backdropLines, 1.5);
    painter.setPen(pen);
    // Heights below are fractions of the page while the x positions are fixed, so the figures
    // spread vertically as the window grows. At a height of 800 the brace runs from 64 to 224, the
    // hexagons are centred at 272, 322 and 372, and the broken line climbs from 688 to 576.
    const double h = height();
    QPainterPath line;
    line.moveTo(24, h * 0.86);
    line.lineTo(52, h * 0.78);
    line.lineTo(76, h * 0.82);
    line.lineTo(100, h * 0.72);
    painter.drawPath(line);
    for (const QPointF dot : {QPointF(52, h * 0.78), QPointF(76, h * 0.82), QPointF(100, h * 0.72)})
        painter.drawEllipse(dot, 3, 3);
    for (int i = 0; i < 3; ++i) {
        const QPointF centre(62, h * 0.34 + i * 50);
        QPolygonF hexagon;
        for (int corner = 0; corner < 6; ++corner) {
            // Corners lie 60 degrees apart, turned by 30 so that one points straight up and one
            // straight down. With a radius of 24 each hexagon is 48 high, and the step of 50
            // between centres leaves a gap of 2.
            const double angle = M_PI / 3 * corner + M_PI / 6;
            hexagon << centre + QPointF(24 * std::cos(angle), 24 * std::sin(angle));
        }
        painter.drawPolygon(hexagon);
    }
    QPainterPath brace;
    brace.moveTo(86, h * 0.08);
    // The two curves mirror each other about 0.18 of the height, where they meet at x = 60 and
    // form the brace's point.
    brace.cubicTo(66, h * 0.08, 76, h * 0.16, 60, h * 0.18);
    brace.cubicTo(76, h * 0.20, 66, h * 0.28, 86, h * 0.28);
    painter.drawPath(brace);
}

} // namespace velmora
