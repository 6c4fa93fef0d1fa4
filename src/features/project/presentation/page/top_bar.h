// The bar at the top of the page: the environment drop-down and the page's commands, those that need a project
// shown only while one is open.
#pragma once

#include "features/project/application/velmora_state.h"
#include "features/project/presentation/widgets/drawn_slice.h"

#include <QFrame>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QToolButton;

namespace velmora {

struct TopBarActions
{
    std::function<void(const std::string& environmentId)> selectEnvironment;
    std::function<void()> manageEnvironments;
    std::function<void()> projectInfo;
    std::function<void()> startPage;
    std::function<void()> checkForUpdates;
    std::function<void()> openProject;
    std::function<void()> importOpenApi;
    std::function<void()> importCurl;
    std::function<void()> importCollections;
    std::function<void()> snippets;
    std::function<void()> history;
};

class TopBar final : public QFrame
{
public:
    TopBar(TopBarActions actions, QWidget* parent);

    /// `hasDraft`: a request is open in the editor, so there is something to make snippets of.
    void render(const VelmoraState& state, bool hasDraft);

private:
    struct Slice
    {
        bool open = false;
        std::string project;                                           // the open project's name
        std::vector<std::pair<std::string, std::string>> environments; // id, name
        std::optional<std::string> selectedEnvironment;
        bool updating = false;
        bool hasDocument = false;
        bool hasDraft = false;
        friend bool operator==(const Slice&, const Slice&) = default;
    };

    TopBarActions m_actions;
    DrawnSlice<Slice> m_drawn;
    QLabel* m_project = nullptr;
    QComboBox* m_environments = nullptr;
    std::vector<std::pair<std::string, std::string>> m_shownEnvironments;
    std::vector<QWidget*> m_projectOnly;
    QToolButton* m_checkUpdates = nullptr;
    QToolButton* m_importOpenApi = nullptr;
    QToolButton* m_importCurl = nullptr;
    QToolButton* m_importCollections = nullptr;
    QToolButton* m_snippets = nullptr;
    QToolButton* m_history = nullptr;
};

} // namespace velmora
