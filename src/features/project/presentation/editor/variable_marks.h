// The {{placeholders}} of the editor's fields made visible: each is coloured as defined or not in the selected
// environment, resting the pointer on one shows its value (a secret's masked), and typing "{{" in a field offers the
// environment's names.
#pragma once

#include "core/utilities/json.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <set>
#include <string>
#include <vector>

class QCompleter;
class QPoint;
class QWidget;
class QLineEdit;
class QStringListModel;
class QPlainTextEdit;

namespace velmora {

struct PlaceholderRange
{
    int start = 0;  // in UTF-16 units
    int length = 0; // braces included
    QString name;
    friend bool operator==(const PlaceholderRange&, const PlaceholderRange&) = default;
};

/// Every `{{ name }}` of the text, as sending reads them.
std::vector<PlaceholderRange> placeholdersIn(const QString& text);

class VariableMarks final : public QObject
{
    Q_OBJECT
public:
    explicit VariableMarks(QObject* parent);

    /// The variables placeholders are filled with, which of them are secret, the environment's name, and where the
    /// values not the environment's come from ("from folder Orders"); every field watched is marked anew.
    void setVariables(JsonValue variables, std::set<std::string> secrets, QString environmentName,
                      std::map<std::string, std::string> sources = {});
    /// Marks the field now and whenever its text changes; watching it twice changes nothing.
    void watch(QLineEdit* edit);
    /// The same for a body, its JSON coloured too when `json`.
    void watch(QPlainTextEdit* edit, bool json);

    /// What the pointer resting on the placeholder shows: "name = value (from environment local)", a secret's value
    /// masked unless `reveal`.
    [[nodiscard]] QString describe(const QString& name, bool reveal = false) const;
    /// The card a secret's placeholder shows, while it is open.
    [[nodiscard]] QWidget* secretCard() const { return m_card; }
    [[nodiscard]] bool isDefined(const QString& name) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mark(QLineEdit* edit) const;
    void offerNames(QLineEdit* edit);
    void complete(const QString& name);
    /// Shows what resting the pointer on the placeholder tells: a tooltip, or for a secret a card with a Show button.
    void explain(const QString& name, QWidget* source, const QPoint& globalPos);

    JsonValue m_variables = JsonValue::emptyObject();
    std::set<std::string> m_secrets;
    QString m_environmentName;
    std::map<std::string, std::string> m_sources;
    std::vector<QPointer<QLineEdit>> m_lines;
    std::vector<QPointer<QObject>> m_highlighters;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_names = nullptr;
    int m_typedPrefix = 0; // the characters of the name typed after "{{" when the list opened
    QPointer<QWidget> m_card;
};

} // namespace velmora
