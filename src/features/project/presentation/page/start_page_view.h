// What the window shows while no project is open: a welcome header, the card for opening a project, the recent
// projects, and a footer with the version and two links.
#pragma once

#include "core/models/workspace_records.h"

#include <QDateTime>
#include <QFuture>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmora {

/// The text after "Last opened " on a recent project: "today at 09:05", "yesterday at 23:59",
/// "2024-03-07 at 09:05", or "unknown" for a timestamp that does not parse. `now` is for tests.
std::string formatRecentProjectDate(const std::string& timestamp, const QDateTime& now = QDateTime::currentDateTime());

struct StartPageActions
{
    std::function<void()> openProjectFolder;
    std::function<void(const std::string&)> openRecentProject;
    std::function<QFuture<void>(const std::string&)> removeRecentProject;
    std::function<void()> showDocumentation;
    std::function<void()> openSupportPage;
};

class RecentProjectsPanel final : public QWidget
{
    Q_OBJECT
public:
    RecentProjectsPanel(StartPageActions actions, QWidget* parent = nullptr);

    void render(const std::vector<RecentProject>& projects);

private:
    void rebuild();
    void clearAll();
    void removeInTurn(std::shared_ptr<std::vector<std::string>> paths);

    StartPageActions m_actions;
    std::vector<RecentProject> m_projects;
    int m_shownCount = 5;
    QPushButton* m_clearAll = nullptr;
    QVBoxLayout* m_list = nullptr;
};

class StartPageView final : public QWidget
{
    Q_OBJECT
public:
    StartPageView(StartPageActions actions, QWidget* parent = nullptr);

    void render(const std::vector<RecentProject>& projects);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* welcome();
    QWidget* projectLauncher(const StartPageActions& actions);
    QHBoxLayout* buildFooter(const StartPageActions& actions);

    RecentProjectsPanel* m_recent = nullptr;
    QBoxLayout* m_cardLayout = nullptr;
    QWidget* m_card = nullptr;
};

} // namespace velmora
