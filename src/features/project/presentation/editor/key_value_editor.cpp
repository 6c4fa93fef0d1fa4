// Rows of names and values, each with its switch, and their bulk editing as lines.
#include "features/project/presentation/editor/key_value_editor.h"

#include "features/project/presentation/widgets/line_icons.h"
#include "features/project/presentation/widgets/widget_tools.h"

#include <QCheckBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace keyvalue {

// The two maps are joined without comparing their names, so a name held in both gives two rows,
// one on and one off.
KeyValueRows rowsOf(const OrderedStringMap& enabled, const OrderedStringMap& disabled)
{
    KeyValueRows rows;
    rows.reserve(enabled.size() + disabled.size());
    for (const auto& [key, value] : enabled) rows.push_back({key, value, true});
    for (const auto& [key, value] : disabled) rows.push_back({key, value, false});
    return rows;
}

// Rows are set in list order, which is what lets a later value win: a: 1, b: 2, a: 3, all switched
// on, give a: 3, b: 2. Rows in the other state are left out, and an empty name is passed on like
// any other.
OrderedStringMap mapOf(const KeyValueRows& rows, bool enabled)
{
    OrderedStringMap map;
    for (const KeyValueRow& row : rows)
        if (row.enabled == enabled) map.set(row.key, row.value);
    return map;
}

// Merging is done by a trip through a map and back. Switched-off rows always take that trip; those
// switched on only with `mergeEnabled`. For b: 1 (off), a: 1, a: 2 the result is a: 2, b: 1 (off)
// when merging, and a: 1, a: 2, b: 1 (off) when not.
KeyValueRows stored(const KeyValueRows& rows, bool mergeEnabled)
{
    KeyValueRows on;
    if (mergeEnabled)
        on = rowsOf(mapOf(rows, true), {});
    else
        std::ranges::copy_if(rows, std::back_inserter(on), &KeyValueRow::enabled);
    const KeyValueRows off = rowsOf({}, mapOf(rows, false));
    on.insert(on.end(), off.begin(), off.end());
    return on;
}

KeyValueRows enabledFirst(const KeyValueRows& rows)
{
    KeyValueRows ordered = rows;
    // The partition has to be stable: within each group the rows keep the order they have on
    // screen, and `refresh` compares that order.
    std::stable_partition(ordered.begin(), ordered.end(), [](const KeyValueRow& row) { return row.enabled; });
    return ordered;
}

std::string bulkText(const KeyValueRows& rows)
{
    std::string text;
    for (const KeyValueRow& row : rows) text += (row.enabled ? "" : "# ") + row.key + ": " + row.value + "\n";
    return text;
}

// Cuts the text line by line, and each line at its first colon, so a value may hold colons itself:
// "# time: 10:30" gives the name "time" and the value "10:30", switched off. A lone "#" is not
// blank and gives a switched-off row with an empty name.
KeyValueRows fromBulkText(std::string_view text)
{
    const auto trimmed = [](std::string_view part) {
        const std::size_t start = part.find_first_not_of(" \t\r");
        // A part made of blanks only must return here, since `substr` throws when its start is
        // npos.
        if (start == std::string_view::npos) return std::string_view();
        return part.substr(start, part.find_last_not_of(" \t\r") - start + 1);
    };
    KeyValueRows rows;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        // The last line may have no line break. Emptying the view then ends the loop; npos + 1
        // would wrap to 0 and read the same text again for ever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        const bool enabled = !line.starts_with('#');
        if (!enabled) line = trimmed(line.substr(1));
        const std::size_t colon = line.find(':');
        // Without a colon the length passed is npos, so the whole line becomes the name.
        rows.push_back({std::string(trimmed(line.substr(0, colon))),
                        colon == std::string_view::npos ? std::string() : std::string(trimmed(line.substr(colon + 1))),
                        enabled});
    }
    return rows;
}

} // namespace keyvalue

namespace {

void showSwitchedOff(const std::initializer_list<QLineEdit*>& fields, bool off)
{
    for (QLineEdit* edit : fields) {
        // Qt does not restyle a widget when a dynamic property changes, hence the repolish after
        // it.
        edit->setProperty("switchedOff", off);
        repolish(edit);
    }
}

} // namespace

// Builds a header above a stack of two pages: the rows at index 0 and the bulk text after them.
// `changed` must be callable, as it is called without a check; building the editor does not call
// it.
KeyValueEditor::KeyValueEditor(const QString& title, KeyValueRows rows,
                               std::function<void(const KeyValueRows&)> changed, KeyValueOptions options,
                               QWidget* parent)
    : QWidget(parent)
    , m_rows(std::move(rows))
    , m_changed(std::move(changed))
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("keyValueEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout();
    auto* caption = new QLabel(title, this);
    caption->setObjectName(QStringLiteral("editorTitle"));
    header->addWidget(caption);
    header->addStretch();
    m_bulkToggle = new QPushButton(QStringLiteral("Bulk Edit"), this);
    m_bulkToggle->setObjectName(QStringLiteral("bulkEdit"));
    m_bulkToggle->setProperty("flat", true);
    m_bulkToggle->setCheckable(true);
    m_bulkToggle->setToolTip(QStringLiteral("Edit the rows as \"name: value\" lines; \"# \" switches a line off"));
    connect(m_bulkToggle, &QPushButton::toggled, this, [this](bool bulk) { setBulk(bulk); });
    header->addWidget(m_bulkToggle);
    m_add = new QPushButton(QStringLiteral("Add"), this);
    m_add->setObjectName(QStringLiteral("addEntry"));
    m_add->setIcon(lineIcon(LineIcon::Plus));
    connect(m_add, &QPushButton::clicked, this, [this] { addEntry(); });
    header->addWidget(m_add);
    column->addLayout(header);
    // With fixed names both ways of adding or renaming rows are hidden. `setBulk` would show Add
    // again, but it runs only from this toggle.
    m_bulkToggle->setVisible(!m_options.fixedKeys);
    m_add->setVisible(!m_options.fixedKeys);

    m_pages = new QStackedWidget(this);
    auto* scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* rowArea = new QWidget(scroll);
    m_rowLayout = new QVBoxLayout(rowArea);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(6);
    // The stretch stays the last item and pushes the rows to the top; `addRow` inserts before it.
    m_rowLayout->addStretch();
    scroll->setWidget(rowArea);
    m_pages->addWidget(scroll);
    m_bulk = new QPlainTextEdit(m_pages);
    m_bulk->setObjectName(QStringLiteral("bulkText"));
    m_bulk->setAccessibleName(title);
    m_bulk->setPlaceholderText(QStringLiteral("name: value"));
    connect(m_bulk, &QPlainTextEdit::textChanged, this, [this] {
        if (m_pages->currentWidget() != m_bulk) return;
        // Each change parses the whole text anew and replaces `m_rows`, while the row widgets stay
        // as they were. Until `rebuild` runs, positions in the two lists need not match.
        m_rows = keyvalue::fromBulkText(m_bulk->toPlainText().toStdString());
        emitChanged();
    });
    m_pages->addWidget(m_bulk);
    column->addWidget(m_pages, 1);
    rebuild();
}

// Compares the incoming rows with what a request would keep of those shown. With a (off), b (on)
// on screen, incoming b (on), a (off) counts as equal, so the screen order, the focus and the
// cursor stay.
void KeyValueEditor::refresh(const KeyValueRows& rows)
{
    const KeyValueRows shown =
        m_options.independentRows ? keyvalue::enabledFirst(m_rows) : keyvalue::stored(m_rows, !m_options.repeatedKeys);
    if (shown == rows) return;
    // Taken over in bulk mode too, because leaving that mode rebuilds the rows from `m_rows`.
    m_rows = rows;
    if (m_pages->currentWidget() == m_bulk) {
        if (m_bulk->hasFocus()) return; // the lines being typed stay; they become the rows once typed
        // Unblocked, `textChanged` would parse these lines and report rows from outside as if the
        // user had edited them.
        const QSignalBlocker quiet(m_bulk);
        m_bulk->setPlainText(QString::fromStdString(keyvalue::bulkText(m_rows)));
        return;
    }
    rebuild();
}

// Makes one widget per entry of `m_rows`, in the same order, so that one position serves both
// lists again. Nothing is reported to `m_changed`.
void KeyValueEditor::rebuild()
{
    for (Row& row : m_rowWidgets) retire(row.widget);
    m_rowWidgets.clear();
    for (const KeyValueRow& row : m_rows) addRow(row);
}

// The row must already stand in `m_rows` at the position its widget gets at the end of
// `m_rowWidgets`. The handlers capture the widget, not that position, because removing a row
// shifts those after it.
void KeyValueEditor::addRow(const KeyValueRow& row)
{
    auto* widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("keyValueRow"));
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* enabled = new QCheckBox(widget);
    enabled->setObjectName(QStringLiteral("entryEnabled"));
    // Set before `toggled` is connected: `switched` would otherwise look for a widget not yet in
    // `m_rowWidgets`.
    enabled->setChecked(row.enabled);
    enabled->setAccessibleName(QStringLiteral("Send this row"));
    enabled->setToolTip(QStringLiteral("Send this row"));
    auto* keyEdit = textField(QStringLiteral("Key"), row.key, widget);
    auto* valueEdit = textField(QStringLiteral("Value"), row.value, widget);
    showSwitchedOff({keyEdit, valueEdit}, !row.enabled);
    if (!m_options.keyCompletions.isEmpty()) {
        auto* completer = new QCompleter(m_options.keyCompletions, keyEdit);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        keyEdit->setCompleter(completer);
        // A name picked from the list is set, not typed: it is taken as typed.
        connect(completer, qOverload<const QString&>(&QCompleter::activated), this,
                [this, widget](const QString& text) { keyTyped(widget, text); });
    }
    auto* remove = new QToolButton(widget);
    remove->setObjectName(QStringLiteral("removeEntry"));
    remove->setIcon(lineIcon(LineIcon::Bin));
    remove->setAccessibleName(QStringLiteral("Delete"));
    remove->setToolTip(QStringLiteral("Delete"));
    line->addWidget(enabled);
    line->addWidget(keyEdit, 1);
    line->addWidget(valueEdit, 1);
    line->addWidget(remove);
    if (m_options.fixedKeys) {
        // A row is there because the URL names it: it goes when the URL stops naming it, not from here.
        keyEdit->setReadOnly(true);
        keyEdit->setFocusPolicy(Qt::NoFocus);
        // Their places stay, so the fields line up with those of the lists around.
        for (QWidget* unused : {static_cast<QWidget*>(enabled), static_cast<QWidget*>(remove)}) {
            QSizePolicy policy = unused->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            unused->setSizePolicy(policy);
            unused->hide();
        }
    }
    // With two rows the layout counts 3 items, so the new one goes in at 2, after both rows and
    // before the stretch.
    m_rowLayout->insertWidget(m_rowLayout->count() - 1, widget);
    m_rowWidgets.push_back(Row{widget, enabled, keyEdit, valueEdit});
    connect(enabled, &QCheckBox::toggled, this, [this, widget](bool on) { switched(widget, on); });
    // `textEdited` comes from the user's typing and not from text set by code.
    connect(keyEdit, &QLineEdit::textEdited, this, [this, widget](const QString& text) { keyTyped(widget, text); });
    connect(valueEdit, &QLineEdit::textEdited, this, [this, widget](const QString& text) {
        m_rows[indexOf(widget)].value = text.toStdString();
        emitChanged();
    });
    // `this->` is needed because the local button `remove` hides the method of that name.
    connect(remove, &QToolButton::clicked, this, [this, widget] { this->remove(widget); });
}

// The position found is used for `m_rows` as well. The widget must be in the list: callers use the
// result unchecked.
std::size_t KeyValueEditor::indexOf(QWidget* widget) const
{
    return static_cast<std::size_t>(std::ranges::find(m_rowWidgets, widget, &Row::widget) - m_rowWidgets.begin());
}

// Stores the name, drops rows that now clash with it, then reports once. It also serves names
// picked from the completer and rows just switched on or off.
void KeyValueEditor::keyTyped(QWidget* widget, const QString& text)
{
    const std::size_t index = indexOf(widget);
    KeyValueRow& row = m_rows[index];
    row.key = text.toStdString();
    // Where a name is kept once, two rows of one name would be one entry: the other row goes, and typing goes on
    // in this one.
    if (!m_options.independentRows && (!m_options.repeatedKeys || !row.enabled)) {
        // A copy, because erasing moves the elements and `row` could then refer to another one.
        const KeyValueRow typed = row;
        // Going backwards, an erased row shifts only positions already visited. With a, b and a
        // just typed at 2, position 0 is erased last; the typed row moves to 1 and is not met
        // again.
        for (std::size_t i = m_rows.size(); i-- > 0;) {
            if (i == index || m_rows[i].key != typed.key || m_rows[i].enabled != typed.enabled) continue;
            retire(m_rowWidgets[i].widget);
            m_rowWidgets.erase(m_rowWidgets.begin() + static_cast<std::ptrdiff_t>(i));
            m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    emitChanged();
}

// The row keeps its place on screen. If it now meets a row of the same name and state that must
// merge, the other goes and this one's value stays. `keyTyped` does the reporting.
void KeyValueEditor::switched(QWidget* widget, bool enabled)
{
    const std::size_t index = indexOf(widget);
    m_rows[index].enabled = enabled;
    showSwitchedOff({m_rowWidgets[index].key, m_rowWidgets[index].value}, !enabled);
    keyTyped(widget, QString::fromStdString(m_rows[index].key)); // may meet a row of its name on the other side
}

void KeyValueEditor::addEntry()
{
    // Only the name decides: a row that is on and has a value but no name is reused and loses that
    // value. Switched-off rows do not count.
    const auto empty =
        std::ranges::find_if(m_rows, [](const KeyValueRow& row) { return row.enabled && row.key.empty(); });
    if (empty != m_rows.end()) {
        // One empty row is enough: Add clears and focuses it.
        const std::size_t index = static_cast<std::size_t>(empty - m_rows.begin());
        empty->value.clear();
        // Clearing the field does not emit `textEdited`, so the stored value is cleared separately
        // above.
        m_rowWidgets[index].value->clear();
        m_rowWidgets[index].key->setFocus();
    } else {
        m_rows.push_back({});
        addRow(m_rows.back());
        m_rowWidgets.back().key->setFocus();
    }
    emitChanged();
}

// The position is looked up first, while the widget is still listed; both lists then lose the same
// position.
void KeyValueEditor::remove(QWidget* widget)
{
    const std::size_t index = indexOf(widget);
    retire(widget);
    m_rowWidgets.erase(m_rowWidgets.begin() + static_cast<std::ptrdiff_t>(index));
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(index));
    emitChanged();
}

// `m_rows` carries the content between the pages: it is written out as lines on the way in and
// drawn as rows on the way back. Switching alone reports no change.
void KeyValueEditor::setBulk(bool bulk)
{
    m_add->setVisible(!bulk);
    m_bulkToggle->setText(bulk ? QStringLiteral("Edit as Rows") : QStringLiteral("Bulk Edit"));
    if (bulk) {
        {
            const QSignalBlocker quiet(m_bulk);
            m_bulk->setPlainText(QString::fromStdString(keyvalue::bulkText(m_rows)));
        }
        m_pages->setCurrentWidget(m_bulk);
        m_bulk->setFocus();
        return;
    }
    // Typing in bulk changed `m_rows` but not the row widgets, so they are made anew before their
    // page is shown.
    rebuild();
    m_pages->setCurrentIndex(0);
}

// Hands over the rows in screen order, unfinished ones with empty names included; putting them in
// the stored form is left to the receiver.
void KeyValueEditor::emitChanged()
{
    m_changed(m_rows);
}

} // namespace velmora
