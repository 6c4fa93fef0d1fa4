// The environment manager's cards and the editor of one environment, whose variables are a table model.
#include "features/project/presentation/dialogs/environment_dialogs.h"

#include "core/utilities/velmora_utils.h"
#include "features/project/application/velmora_controller.h"
#include "features/project/presentation/widgets/line_icons.h"

#include "features/project/presentation/widgets/widget_tools.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

// Turns an environment's JSON variables into rows of text for editing, and turns the edited rows
// back into an environment. The manager lists the environments and opens an editor on one of them,
// or on the user's globals dressed as an environment. The editor fills its table through
// environmentEditorPairs and environmentCurrentValues, and on Save rebuilds the record with
// editedEnvironment and emits it. The editor itself stores nothing: the manager's handlers pass
// what was emitted to the controller.
std::string trimmed(const std::string& text)
{
    return fromUtf8(text).trimmed().toStdString();
}

} // namespace

// Strings are shown as they are and other JSON as its compact text, so 3 shows as 3 and true as
// true. The replace handler matters because dump would otherwise throw on invalid UTF-8.
VariablePairs environmentEditorPairs(const EnvironmentFile& environment)
{
    VariablePairs pairs;
    bool hasBaseUrl = false;
    for (const auto& [name, value] : environment.variables.get().items()) {
        hasBaseUrl = hasBaseUrl || name == "baseUrl";
        pairs.emplace_back(name, value.is_string() ? value.get<std::string>()
                                                   : value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    // The blank row offers the name to fill in; left blank in both values, it is dropped again by
    // editedEnvironment. Because this row exists, the loop below skips "baseUrl", which would
    // otherwise appear twice.
    if (!hasBaseUrl) pairs.insert(pairs.begin(), {"baseUrl", ""});
    // A current value of a name the file does not have (one a send captured) is shown too, with no initial value.
    for (const auto& [name, value] : environment.currentValues->items())
        if (!environment.variables->contains(name) && name != "baseUrl") pairs.emplace_back(name, "");
    return pairs;
}

// Keyed by name rather than by row, so the table can match each value to its pair. The text form
// has to be the same as in environmentEditorPairs, since editedEnvironment compares the two as
// strings.
std::map<std::string, std::string> environmentCurrentValues(const EnvironmentFile& environment)
{
    std::map<std::string, std::string> current;
    for (const auto& [name, value] : environment.currentValues.get().items())
        current[name] =
            value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return current;
}

// Builds both JSON objects from nothing, so a variable whose row was removed from the table
// disappears from the result as well.
EnvironmentFile editedEnvironment(const EnvironmentFile& original, const std::string& name, const VariablePairs& pairs,
                                  const std::vector<std::string>& current)
{
    Json variables = Json::object();
    Json currentValues = Json::object();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::string cleanKey = trimmed(pairs[i].first);
        const std::string cleanValue = trimmed(pairs[i].second);
        // `current` may be shorter than `pairs`, as with the default argument; the rows past its
        // end count as having no current value.
        const std::string cleanCurrent = i < current.size() ? trimmed(current[i]) : std::string();
        // A skipped row does not undo an earlier one of the same name: token=a followed by a blank
        // token row still saves token=a.
        if (cleanKey.empty() || (cleanValue.empty() && cleanCurrent.empty())) continue;
        // A name only the user's current value has stays out of the shared file.
        const bool onlyCurrent = cleanValue.empty() && !original.variables->contains(cleanKey);
        // With a blank initial value and the current value "x", a name already in the file is
        // written there as "", while a new name goes to the current values alone.
        if (!onlyCurrent) variables[cleanKey] = cleanValue;
        // The erase is for repeated names. If one token row has initial a and current b, and a
        // later one has c and c, the b stored by the first must go, or it would override the c
        // that won.
        if (cleanCurrent.empty() || cleanCurrent == cleanValue)
            currentValues.erase(cleanKey);
        else
            currentValues[cleanKey] = cleanCurrent;
    }
    // Starting from a copy keeps the id and whatever else the record holds; only the fields
    // assigned below change.
    EnvironmentFile edited = original;
    const std::string cleanName = trimmed(name);
    edited.name = cleanName.empty() ? original.name : cleanName;
    // Derived from the final name, after the fallback for a blank one, so a rename also changes
    // the file name while the id stays the same.
    edited.fileName = slugify(edited.name) + ".json";
    edited.variables = JsonValue(std::move(variables));
    edited.currentValues = JsonValue(std::move(currentValues));
    return edited;
}

QString baseUrlLine(const EnvironmentFile& environment)
{
    // Held in a local because `variables` and `found` below refer into it; they must not outlive
    // it.
    const JsonValue values = environment.values();
    const Json& variables = values.get();
    const auto found = variables.find("baseUrl");
    if (found != variables.end()) {
        const std::string text = found->is_string() ? found->get<std::string>() : found->dump();
        // An empty base URL falls through and reads the same as a missing one.
        if (!text.empty()) return QStringLiteral("Base URL: ") + fromUtf8(text);
    }
    return QStringLiteral("No base URL configured");
}

// The list is flat: a valid parent is a row, and rows have no children, so it must report 0.
int EnvironmentListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_environments.size());
}

QVariant EnvironmentListModel::data(const QModelIndex& index, int role) const
{
    // environment() indexes the list without a check of its own, so invalid or outdated rows have
    // to be turned away here.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const EnvironmentFile& shown = environment(index.row());
    switch (role) {
    case TitleRole:
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return fromUtf8(shown.name);
    case SubtitleRole:
        return baseUrlLine(shown);
    // The last environment, when it is "local", stays: a project always has one to send with.
    case DisabledActionsRole:
        // A bit per action, counted from the order in which the manager gives them to its list:
        // Edit is 0 and Delete is 1, so 1 << 1 = 2 disables Delete alone. Reordering those actions
        // means changing this bit.
        return m_environments.size() == 1 && shown.id == "local" ? 1 << 1 : 0;
    default:
        return {};
    }
}

EnvironmentEditorDialog::EnvironmentEditorDialog(const EnvironmentFile& environment,
                                                 const std::vector<std::string>& secretNames, QWidget* parent,
                                                 Kind kind)
    : PageDialog(parent,
                 kind == Kind::Globals ? QStringLiteral("Global Variables") : QStringLiteral("Edit Environment"),
                 "environmentEditor")
    , m_environment(environment)
{
    const bool globals = kind == Kind::Globals;
    auto* nameLabel = new QLabel(QStringLiteral("Environment Name"), this);
    nameLabel->setObjectName(QStringLiteral("fieldLabel"));
    // Created for globals too, only hidden, because Save reads the name from this field in both
    // kinds.
    m_name = new QLineEdit(fromUtf8(environment.name), this);
    m_name->setObjectName(QStringLiteral("environmentName"));
    m_name->setAccessibleName(QStringLiteral("Environment Name"));
    content()->addWidget(nameLabel);
    content()->addWidget(m_name);
    nameLabel->setVisible(!globals);
    m_name->setVisible(!globals);
    auto* heading = new QLabel(QStringLiteral("Variables"), this);
    heading->setObjectName(QStringLiteral("variablesHeading"));
    content()->addWidget(heading);
    m_variables = new VariableListView(this);
    VariablePairs shown = environmentEditorPairs(environment);
    // Takes out the blank row that environmentEditorPairs adds for a missing base URL, which
    // globals do not need. A global "baseUrl" that has a value stays.
    if (globals) std::erase_if(shown, [](const auto& pair) { return pair.first == "baseUrl" && pair.second.empty(); });
    m_variables->variables()->setPairs(std::move(shown), secretNames, environmentCurrentValues(environment));
    m_variables->setColumnHidden(VariableListModel::SecretColumn, globals);
    m_variables->setCurrentValuesShown(!globals);
    content()->addWidget(m_variables, 1);

    auto* add = new QPushButton(lineIcon(LineIcon::Plus), QStringLiteral("Add Variable"), this);
    add->setObjectName(QStringLiteral("addVariable"));
    add->setProperty("flat", true);
    connect(add, &QPushButton::clicked, this, [this] {
        VariableListModel* variables = m_variables->variables();
        variables->append();
        // Taken after the append, so the last row is the new one; with four rows now in the table,
        // its index is 3. Editing starts at once in the name cell.
        const QModelIndex name = variables->index(variables->rowCount() - 1, VariableListModel::NameColumn);
        m_variables->scrollTo(name);
        m_variables->setCurrentIndex(name);
        m_variables->edit(name);
    });
    auto* reset = new QPushButton(QStringLiteral("Reset to initial"), this);
    reset->setObjectName(QStringLiteral("resetToInitial"));
    reset->setProperty("flat", true);
    reset->setToolTip(QStringLiteral("Every variable takes its initial value again: your current values are cleared"));
    reset->setVisible(!globals);
    // Changes the table only; the cleared values reach the caller when Save is pressed, and Cancel
    // leaves them as they were.
    connect(reset, &QPushButton::clicked, this, [this] { m_variables->variables()->resetToInitial(); });
    auto* addRowLayout = new QHBoxLayout();
    addRowLayout->addWidget(add);
    addRowLayout->addStretch();
    addRowLayout->addWidget(reset);
    content()->addLayout(addRowLayout);
    auto* hint = dimText(globals ? QStringLiteral("Every project of yours sees these, under its collections' and "
                                                  "environments' values. They are kept in your own data folder.")
                                 : QStringLiteral("Use variables like {{baseUrl}} or {{token}} in request URL, "
                                                  "headers, query, and body. The initial value is shared with the "
                                                  "project; a current value is yours alone and wins when set."),
                         this);
    hint->setWordWrap(true);
    hint->setObjectName(QStringLiteral("smallHint"));
    content()->addWidget(hint);
    auto* secretHint =
        dimText(QStringLiteral("A secret's value stays out of the project folder: it is kept in your own data folder, "
                               "and the environment file keeps only its name."),
                this);
    secretHint->setObjectName(QStringLiteral("smallHint"));
    secretHint->setWordWrap(true);
    secretHint->setVisible(!globals);
    content()->addWidget(secretHint);

    connect(addButton(QStringLiteral("Cancel")), &QPushButton::clicked, this, &QDialog::reject);
    connect(addButton(QStringLiteral("Save"), true), &QPushButton::clicked, this, [this] {
        // Pairs and current values are read together from the same model, with no edit in between,
        // because editedEnvironment matches them by position.
        const EnvironmentFile edited = editedEnvironment(m_environment, m_name->text().toStdString(), pairs(),
                                                         m_variables->variables()->currentValues());
        const std::vector<std::string> secrets = m_variables->variables()->secretNames();
        // The edited record and the secret names are already in locals, so closing the dialog
        // cannot affect what the signal carries.
        accept();
        emit saved(edited, secrets);
    });
    resize(globals ? 640 : 780, 540);
}

// The secret names are copied into a member, and the model takes the environment list, so no
// handler here refers to `workspace` after construction.
EnvironmentManagerDialog::EnvironmentManagerDialog(const ProjectWorkspace& workspace, VelmoraController& controller,
                                                   Questions questions, QWidget* parent)
    : PageDialog(parent, QStringLiteral("Environments"), "environmentManager")
    , m_controller(controller)
    , m_secretVariables(workspace.settings.secretVariables)
{
    auto* environments = new EnvironmentListModel(workspace.environments, this);
    auto* list = new ActionListView(
        {{LineIcon::Pencil, QStringLiteral("Edit")}, {LineIcon::Bin, QStringLiteral("Delete")}}, this);
    list->setObjectName(QStringLiteral("environmentList"));
    list->setAccessibleName(QStringLiteral("Environments"));
    list->setModel(environments);
    list->setCurrentIndex(environments->index(0));
    content()->addWidget(list, 1);
    // `action` is the position in the list of actions given above: 0 edits, and the other one
    // deletes.
    connect(list, &ActionListView::actionTriggered, this, [this, environments](int row, int action) {
        const EnvironmentFile& environment = environments->environment(row);
        if (action == 0) return edit(environment);
        closeWhenDone(m_controller.deleteEnvironment(environment.id), this);
    });
    connect(addButton(QStringLiteral("Globals")), &QPushButton::clicked, this, [this] {
        // The globals are read from the controller at the click, not when the manager opened, and
        // wrapped in a record so that the same editor can show them.
        auto* editor = new EnvironmentEditorDialog(
            EnvironmentFile{.id = "globals", .name = "Globals", .variables = m_controller.state().globals}, {}, this,
            EnvironmentEditorDialog::Kind::Globals);
        connect(editor, &EnvironmentEditorDialog::saved, this,
                [this](const EnvironmentFile& edited, const std::vector<std::string>&) {
                    // Only the variables are saved: the name, the file name and the secrets of the
                    // wrapping record mean nothing for globals.
                    closeWhenDone(m_controller.saveGlobals(edited.variables), this);
                });
        // open() returns at once, so the outcome arrives through the signal connected above, and a
        // cancelled editor emits nothing.
        editor->open();
    });
    // The questions move into the handler, which outlives this constructor; the parameter must not
    // be used after this point.
    connect(addButton(QStringLiteral("New")), &QPushButton::clicked, this, [this, questions = std::move(questions)] {
        const std::optional<QString> answer =
            questions.text(this, QStringLiteral("Create Environment"), QStringLiteral("Environment name"));
        if (!answer || answer->trimmed().isEmpty()) return;
        closeWhenDone(m_controller.createEnvironment(answer->trimmed().toStdString()), this);
    });
    connect(addButton(QStringLiteral("Close")), &QPushButton::clicked, this, &QDialog::close);
    resize(520, 420);
}

// The editor keeps its own copy of the environment, so the reference into the list is needed only
// during this call.
void EnvironmentManagerDialog::edit(const EnvironmentFile& environment)
{
    // An environment with no entry has no secrets, and the editor gets an empty list.
    const auto secrets = m_secretVariables.find(environment.id);
    auto* editor = new EnvironmentEditorDialog(
        environment, secrets == m_secretVariables.end() ? std::vector<std::string>() : secrets->second, this);
    connect(editor, &EnvironmentEditorDialog::saved, this,
            [this](const EnvironmentFile& edited, const std::vector<std::string>& secretNames) {
                closeWhenDone(m_controller.saveEnvironment(edited, secretNames), this);
            });
    editor->open();
}

} // namespace velmora
