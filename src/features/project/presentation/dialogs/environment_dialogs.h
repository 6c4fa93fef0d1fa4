// The environment manager (list, create, edit, delete) and the editor of one environment's name and variables.
#pragma once

#include "core/models/workspace_records.h"
#include "features/project/presentation/dialogs/variable_list_view.h"
#include "features/project/presentation/widgets/action_list_view.h"
#include "features/project/presentation/widgets/page_dialog.h"
#include "features/project/presentation/widgets/questions.h"

class QLineEdit;
class QVBoxLayout;

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class VelmoraController;

/// The editor's pairs for an environment: its variables with each value as text, ("baseUrl", "") first when it has
/// no "baseUrl".
VariablePairs environmentEditorPairs(const EnvironmentFile& environment);
/// The user's current values of the environment, each as text.
std::map<std::string, std::string> environmentCurrentValues(const EnvironmentFile& environment);

/// What "Save" hands back: pairs trimmed, those with a blank name or with neither value dropped, a repeated name
/// keeping its first place and taking the last value; a current value (`current`, one per pair, "" for none) kept
/// only where it differs from the initial one; the trimmed name, or the previous one when blank; the file name from
/// the name.
EnvironmentFile editedEnvironment(const EnvironmentFile& original, const std::string& name, const VariablePairs& pairs,
                                  const std::vector<std::string>& current = {});

/// "Base URL: …" (the value a send takes) or "No base URL configured".
QString baseUrlLine(const EnvironmentFile& environment);

/// The environments, by name, each with its base URL line; deleting is disabled for the last one when it is "local".
class EnvironmentListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    EnvironmentListModel(SharedList<EnvironmentFile> environments, QObject* parent)
        : QAbstractListModel(parent)
        , m_environments(std::move(environments))
    {
    }

    [[nodiscard]] const EnvironmentFile& environment(int row) const
    {
        return m_environments[static_cast<std::size_t>(row)];
    }
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    SharedList<EnvironmentFile> m_environments;
};

class EnvironmentEditorDialog final : public PageDialog
{
    Q_OBJECT
public:
    /// What is edited: a project's environment, or the user's global variables (no name, no secrets: the file is
    /// the user's own already).
    enum class Kind
    {
        Environment,
        Globals
    };
    /// `secretNames`: the environment's variables whose values are kept outside the project.
    EnvironmentEditorDialog(const EnvironmentFile& environment, const std::vector<std::string>& secretNames,
                            QWidget* parent, Kind kind = Kind::Environment);

    [[nodiscard]] VariablePairs pairs() const { return m_variables->variables()->pairs(); }
    [[nodiscard]] VariableListView* variablesView() const { return m_variables; }

signals:
    void saved(const velmora::EnvironmentFile& environment, const std::vector<std::string>& secretNames);

private:
    EnvironmentFile m_environment;
    QLineEdit* m_name = nullptr;
    VariableListView* m_variables = nullptr;
};

class EnvironmentManagerDialog final : public PageDialog
{
    Q_OBJECT
public:
    /// "New" asks for the name with `questions`; "Globals" edits the user's global variables.
    EnvironmentManagerDialog(const ProjectWorkspace& workspace, VelmoraController& controller, Questions questions,
                             QWidget* parent);

private:
    void edit(const EnvironmentFile& environment);

    VelmoraController& m_controller;
    std::map<std::string, std::vector<std::string>> m_secretVariables;
};

} // namespace velmora
