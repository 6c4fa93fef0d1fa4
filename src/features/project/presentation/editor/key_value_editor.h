// Rows of names and values (query parameters, headers, form fields), each with a box that switches it off: a row
// switched off is kept and shown dimmed, and never sent. The rows can also be edited as "name: value" lines.
#pragma once

#include "core/utilities/ordered_string_map.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace velmora {

struct KeyValueRow
{
    std::string key;
    std::string value;
    bool enabled = true;
    friend bool operator==(const KeyValueRow&, const KeyValueRow&) = default;
};
using KeyValueRows = std::vector<KeyValueRow>;

namespace keyvalue {
/// The rows of a map of enabled entries, then those of a map of switched-off ones.
KeyValueRows rowsOf(const OrderedStringMap& enabled, const OrderedStringMap& disabled);
/// The entries of the rows switched on (or off), a name repeated taking the last value in the first place.
OrderedStringMap mapOf(const KeyValueRows& rows, bool enabled);
/// The rows as a request keeps them: those switched on first, then the others; repeated names merged as `mapOf`
/// merges them, among rows switched on only when `mergeEnabled`.
KeyValueRows stored(const KeyValueRows& rows, bool mergeEnabled);
/// The rows switched on, then the others, each kept as it is, none merged with another of its name.
KeyValueRows enabledFirst(const KeyValueRows& rows);
/// One "name: value" line per row; a row switched off starts with "# ".
std::string bulkText(const KeyValueRows& rows);
/// The rows of such lines. A line without ":" is a name with an empty value; blank lines are skipped.
KeyValueRows fromBulkText(std::string_view text);
} // namespace keyvalue

struct KeyValueOptions
{
    bool repeatedKeys = false;    // a name may come more than once among the rows switched on (query parameters)
    QStringList keyCompletions;   // names offered while a name is typed
    bool fixedKeys = false;       // the names come from elsewhere (the URL's path): only the values are edited
    bool independentRows = false; // each row is its own entry, on or off (an assertion): none merges with another
};

class KeyValueEditor final : public QWidget
{
    Q_OBJECT
public:
    KeyValueEditor(const QString& title, KeyValueRows rows, std::function<void(const KeyValueRows&)> changed,
                   KeyValueOptions options, QWidget* parent);

    /// Rows from outside: redrawn only when a request would not already keep these rows as they are shown.
    void refresh(const KeyValueRows& rows);
    /// The rows as they are shown, typing included.
    [[nodiscard]] const KeyValueRows& rows() const { return m_rows; }

private:
    struct Row
    {
        QWidget* widget;
        QCheckBox* enabled;
        QLineEdit* key;
        QLineEdit* value;
    };

    void rebuild();
    void addRow(const KeyValueRow& row);
    void keyTyped(QWidget* widget, const QString& text);
    void addEntry();
    void remove(QWidget* widget);
    void switched(QWidget* widget, bool enabled);
    void setBulk(bool bulk);
    void emitChanged();
    [[nodiscard]] std::size_t indexOf(QWidget* widget) const;

    KeyValueRows m_rows;
    std::function<void(const KeyValueRows&)> m_changed;
    KeyValueOptions m_options;
    std::vector<Row> m_rowWidgets;
    QVBoxLayout* m_rowLayout = nullptr;
    QStackedWidget* m_pages = nullptr;
    QPlainTextEdit* m_bulk = nullptr;
    QPushButton* m_bulkToggle = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace velmora
