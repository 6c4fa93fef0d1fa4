// The environment manager (list, create, edit, delete) and the editor of one environment's name and variables.
#pragma once

#include "core/models/workspace_records.h"
#include "features/project/presentation/page_dialog.h"

class QLineEdit;
class QVBoxLayout;

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class VelmoraController;

using VariablePairs = std::vector<std::pair<std::string, std::string>>;

/// The editor's pairs for an environment: its variables with each value as text, ("baseUrl", "") first when it has
/// no "baseUrl".
VariablePairs environmentEditorPairs(const EnvironmentFile& environment);

/// What "Save" hands back: pairs trimmed, those with a blank name or value dropped, a repeated name keeping its first
/// place and taking the last value; the trimmed name, or the previous one when blank; the file name from the name.
EnvironmentFile editedEnvironment(const EnvironmentFile& original, const std::string& name, const VariablePairs& pairs);

/// "Base URL: …" or "No base URL configured".
QString baseUrlLine(const EnvironmentFile& environment);

class EnvironmentEditorDialog final : public PageDialog
{
    Q_OBJECT
public:
    EnvironmentEditorDialog(const EnvironmentFile& environment, QWidget* parent);

    [[nodiscard]] VariablePairs pairs() const;

signals:
    void saved(const velmora::EnvironmentFile& environment);

private:
    void addRow(std::string name, std::string value);

    EnvironmentFile m_environment;
    std::vector<std::pair<int, std::pair<std::string, std::string>>> m_entries; // row key, pair
    int m_nextKey = 0;
    QLineEdit* m_name = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

class EnvironmentManagerDialog final : public PageDialog
{
    Q_OBJECT
public:
    using Prompt = std::function<std::optional<QString>(const QString& title, const QString& label)>;

    EnvironmentManagerDialog(const ProjectWorkspace& workspace, VelmoraController& controller, Prompt prompt, QWidget* parent);

private:
    void edit(const EnvironmentFile& environment);

    VelmoraController& m_controller;
};

} // namespace velmora
