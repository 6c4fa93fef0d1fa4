// Each variable row edits the pair it was made for, found by a key of its own, so deleting a row above it never
// makes it show another pair.
#include "features/project/presentation/environment_dialogs.h"

#include "core/utilities/velmora_utils.h"
#include "features/project/application/velmora_controller.h"
#include "features/project/presentation/line_icons.h"

#include "features/project/presentation/widget_tools.h"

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

// Goes through QString so that Unicode spaces are cut as well as ASCII ones.
std::string trimmed(const std::string& text)
{
    return fromUtf8(text).trimmed().toStdString();
}

// The match is exact, case included, and the name is taken as typed: "BaseUrl" or "baseUrl " gets
// the plain caption.
QString valueLabel(const std::string& name)
{
    return name == "baseUrl" ? QStringLiteral("Value (for {{baseUrl}})") : QStringLiteral("Value");
}

} // namespace

// Lays an environment out as editable text and always offers a baseUrl row. One added here has an
// empty value, which editedEnvironment drops, so opening and saving without filling it in adds no
// variable.
VariablePairs environmentEditorPairs(const EnvironmentFile& environment)
{
    VariablePairs pairs;
    bool hasBaseUrl = false;
    for (const auto& [name, value] : environment.variables.get().items()) {
        hasBaseUrl = hasBaseUrl || name == "baseUrl";
        // Strings are shown without quotes and anything else as compact JSON, so the number 8080
        // reads "8080". The replace handler keeps invalid UTF-8 from throwing while the dialog is
        // being built.
        pairs.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    if (!hasBaseUrl) pairs.insert(pairs.begin(), {"baseUrl", ""});
    return pairs;
}

// Builds the variables afresh from the rows, so a pair missing from the list is gone from the
// result. All values are stored as strings: a number 8080 that went through the editor comes back
// as "8080".
EnvironmentFile editedEnvironment(const EnvironmentFile& original, const std::string& name, const VariablePairs& pairs)
{
    Json variables = Json::object();
    for (const auto& [key, value] : pairs) {
        const std::string cleanKey = trimmed(key);
        const std::string cleanValue = trimmed(value);
        // A row lacking either half after trimming is left out, which makes clearing the value
        // another way of deleting a variable. Of two rows with the same name the later wins: a=1,
        // then a=2, stores 2.
        if (!cleanKey.empty() && !cleanValue.empty()) variables[cleanKey] = cleanValue;
    }
    // Starting from a copy carries over whatever the dialog does not edit, the id among it.
    EnvironmentFile edited = original;
    const std::string cleanName = trimmed(name);
    // A blank name falls back to the original one, so an environment cannot lose its name here.
    edited.name = cleanName.empty() ? original.name : cleanName;
    // The file name is derived from the final name, after the fallback, so a rename changes it
    // too.
    edited.fileName = slugify(edited.name) + ".json";
    edited.variables = JsonValue(std::move(variables));
    return edited;
}

QString baseUrlLine(const EnvironmentFile& environment)
{
    const Json& variables = environment.variables.get();
    // Looking a key up in a JSON value that is not an object finds nothing instead of throwing,
    // and so ends at the last line.
    const auto found = variables.find("baseUrl");
    if (found != variables.end()) {
        const std::string text = found->is_string() ? found->get<std::string>() : found->dump();
        // An empty base URL counts as none.
        if (!text.empty()) return QStringLiteral("Base URL: ") + fromUtf8(text);
    }
    return QStringLiteral("No base URL configured");
}

// The dialog works on its own copy of the environment and changes nothing outside itself: the
// result leaves only through the saved signal.
EnvironmentEditorDialog::EnvironmentEditorDialog(const EnvironmentFile& environment, QWidget* parent)
    : PageDialog(parent, QStringLiteral("Edit Environment"), "environmentEditor")
    , m_environment(environment)
{
    auto* nameLabel = new QLabel(QStringLiteral("Environment Name"), this);
    nameLabel->setObjectName(QStringLiteral("fieldLabel"));
    m_name = new QLineEdit(fromUtf8(environment.name), this);
    m_name->setObjectName(QStringLiteral("environmentName"));
    m_name->setAccessibleName(QStringLiteral("Environment Name"));
    content()->addWidget(nameLabel);
    content()->addWidget(m_name);
    auto* heading = new QLabel(QStringLiteral("Variables"), this);
    heading->setObjectName(QStringLiteral("variablesHeading"));
    content()->addWidget(heading);
    // m_rows is set by this call, so it has to come before the stretch and the first addRow.
    content()->addWidget(scrollingColumn(m_rows, this), 1);
    // The stretch keeps the rows at the top. It has to be in place before any row, because addRow
    // inserts in front of the last item.
    m_rows->addStretch();
    for (auto& [name, value] : environmentEditorPairs(environment)) addRow(name, value);

    auto* add = new QPushButton(lineIcon(LineIcon::Plus), QStringLiteral("Add Variable"), this);
    add->setObjectName(QStringLiteral("addVariable"));
    add->setProperty("flat", true);
    // A new row starts blank, and is left out on saving if it stays so.
    connect(add, &QPushButton::clicked, this, [this] { addRow({}, {}); });
    auto* addRowLayout = new QHBoxLayout();
    addRowLayout->addWidget(add);
    addRowLayout->addStretch();
    content()->addLayout(addRowLayout);
    auto* hint = dimText(QStringLiteral("Use variables like {{baseUrl}} or {{token}} in request URL, headers, query, and body."), this);
    hint->setObjectName(QStringLiteral("smallHint"));
    content()->addWidget(hint);

    connect(addButton(QStringLiteral("Cancel")), &QPushButton::clicked, this, &QDialog::reject);
    connect(addButton(QStringLiteral("Save"), true), &QPushButton::clicked, this, [this] {
        // The fields are read before the dialog is accepted, and the signal carries that finished
        // copy. Cancel rejects without emitting it.
        const EnvironmentFile edited = editedEnvironment(m_environment, m_name->text().toStdString(), pairs());
        accept();
        emit saved(edited);
    });
    resize(640, 520);
}

// Pairs come in the order the rows were added, which is what lets editedEnvironment give a
// repeated name its last value.
VariablePairs EnvironmentEditorDialog::pairs() const
{
    VariablePairs pairs;
    for (const auto& [key, pair] : m_entries) pairs.push_back(pair);
    return pairs;
}

void EnvironmentEditorDialog::addRow(std::string name, std::string value)
{
    // Keys only count up and are not given out again after a deletion, so an old key cannot find a
    // newer row's pair.
    const int key = m_nextKey++;
    m_entries.push_back({key, {name, value}});
    // Looked up at each use instead of keeping a pointer, since adding or erasing entries moves
    // the pairs in memory. After the row's deletion it returns null, and the handlers then write
    // nothing.
    const auto entry = [this, key]() -> std::pair<std::string, std::string>* {
        for (auto& [k, pair] : m_entries)
            if (k == key) return &pair;
        return nullptr;
    };
    auto* row = new QFrame(m_rows->parentWidget());
    row->setObjectName(QStringLiteral("variableRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Captures the row and its layout by reference, so it is good only during this call; the
    // handlers below copy what they need.
    const auto field = [&](const QString& label, const std::string& text, const char* objectName, int stretch) {
        auto* column = new QVBoxLayout();
        column->setSpacing(2);
        auto* caption = new QLabel(label, row);
        caption->setTextFormat(Qt::PlainText);
        caption->setObjectName(QStringLiteral("fieldLabel"));
        auto* edit = new QLineEdit(fromUtf8(text), row);
        edit->setObjectName(QString::fromLatin1(objectName));
        edit->setAccessibleName(label);
        column->addWidget(caption);
        column->addWidget(edit);
        layout->addLayout(column, stretch);
        return std::pair{caption, edit};
    };
    QLineEdit* nameEdit = field(QStringLiteral("Variable"), name, "variableName", 1).second;
    auto [valueCaption, valueEdit] = field(valueLabel(name), value, "variableValue", 2);
    // The value's caption follows the name while it is typed: completing "baseUrl" brings up the
    // longer caption, and one more letter takes it away. The accessible name is kept equal to it
    // for screen readers.
    connect(nameEdit, &QLineEdit::textEdited, row, [entry, label = valueCaption, edit = valueEdit](const QString& text) {
        if (auto* pair = entry()) pair->first = text.toStdString();
        label->setText(valueLabel(text.toStdString()));
        edit->setAccessibleName(label->text());
    });
    connect(valueEdit, &QLineEdit::textEdited, row, [entry](const QString& text) {
        if (auto* pair = entry()) pair->second = text.toStdString();
    });
    auto* remove = iconButton(LineIcon::Bin, QStringLiteral("Delete variable"), row);
    remove->setObjectName(QStringLiteral("deleteVariable"));
    layout->addWidget(remove, 0, Qt::AlignBottom);
    // The entry goes first, so saving no longer sees the pair even though the widgets still exist
    // for a moment.
    connect(remove, &QToolButton::clicked, this, [this, key, row] {
        std::erase_if(m_entries, [key](const auto& entry) { return entry.first == key; });
        row->hide();
        // Deleted later because the button whose click is being handled is a child of this row.
        row->deleteLater();
    });
    // The last item is the stretch, so a new row goes just above it.
    m_rows->insertWidget(m_rows->count() - 1, row);
}

// The cards are made once from the workspace as it is now. Deleting, creating and saving each hand
// their result to closeWhenDone along with this dialog, and nothing here redraws the list.
EnvironmentManagerDialog::EnvironmentManagerDialog(const ProjectWorkspace& workspace, VelmoraController& controller,
                                                   Prompt prompt, QWidget* parent)
    : PageDialog(parent, QStringLiteral("Environments"), "environmentManager")
    , m_controller(controller)
{
    QVBoxLayout* list = nullptr;
    content()->addWidget(scrollingColumn(list, this), 1);
    list->addStretch();
    // Together with the id check below this protects one case only: a single environment with the
    // id "local" cannot be deleted. With two environments either can go, and so can a single one
    // with another id.
    const bool onlyOne = workspace.environments.size() == 1;
    for (const EnvironmentFile& environment : workspace.environments) {
        auto* card = new QFrame(list->parentWidget());
        card->setObjectName(QStringLiteral("environmentCard"));
        card->setProperty("card", true);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 10, 8, 10);
        auto* text = new QVBoxLayout();
        text->setSpacing(2);
        auto* name = new QLabel(fromUtf8(environment.name), card);
        name->setTextFormat(Qt::PlainText);
        name->setObjectName(QStringLiteral("environmentCardName"));
        name->setTextFormat(Qt::PlainText);
        auto* baseUrl = new QLabel(baseUrlLine(environment), card);
        baseUrl->setTextFormat(Qt::PlainText);
        baseUrl->setObjectName(QStringLiteral("environmentCardUrl"));
        baseUrl->setTextFormat(Qt::PlainText);
        text->addWidget(name);
        text->addWidget(baseUrl);
        row->addLayout(text, 1);
        auto* edit = iconButton(LineIcon::Pencil, QStringLiteral("Edit ") + name->text(), card);
        edit->setObjectName(QStringLiteral("editEnvironment"));
        auto* remove = iconButton(LineIcon::Bin, QStringLiteral("Delete ") + name->text(), card);
        remove->setObjectName(QStringLiteral("deleteEnvironment"));
        remove->setEnabled(!(onlyOne && environment.id == "local"));
        row->addWidget(edit);
        row->addWidget(remove);
        // The environment is copied into the handler, as the workspace is passed by reference and
        // need not last as long as the dialog. The explicit this is needed because the button is
        // also called edit here.
        connect(edit, &QToolButton::clicked, this, [this, environment] { this->edit(environment); });
        connect(remove, &QToolButton::clicked, this, [this, id = environment.id] {
            closeWhenDone(m_controller.deleteEnvironment(id), this);
        });
        list->insertWidget(list->count() - 1, card);
    }
    connect(addButton(QStringLiteral("New")), &QPushButton::clicked, this, [this, prompt = std::move(prompt)] {
        const std::optional<QString> answer = prompt(QStringLiteral("Create Environment"), QStringLiteral("Environment name"));
        // No answer and a blank one are treated alike: nothing is created and the dialog stays
        // open.
        if (!answer || answer->trimmed().isEmpty()) return;
        closeWhenDone(m_controller.createEnvironment(answer->trimmed().toStdString()), this);
    });
    connect(addButton(QStringLiteral("Close")), &QPushButton::clicked, this, &QDialog::close);
    resize(520, 420);
}

// The editor opens on top of this dialog and open returns at once, so the outcome arrives by
// signal. Only a save reaches the controller; after a cancel the manager is simply there again.
void EnvironmentManagerDialog::edit(const EnvironmentFile& environment)
{
    auto* editor = new EnvironmentEditorDialog(environment, this);
    connect(editor, &EnvironmentEditorDialog::saved, this, [this](const EnvironmentFile& edited) {
        closeWhenDone(m_controller.saveEnvironment(edited), this);
    });
    editor->open();
}

} // namespace velmora
