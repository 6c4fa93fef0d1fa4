// The Params, Headers, Auth and Settings sections: key-value lists, the authentication fields and the time limits.
#include "features/project/presentation/editor/request_sections.h"

#include "core/utilities/path_variables.h"

#include "core/models/request_query.h"
#include "features/project/presentation/editor/key_value_editor.h"
#include "features/project/presentation/widgets/time_limit_fields.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velmora {

// A state update passes every value through here, so a field is written only when it lacks the
// focus and its text differs. Writing the same text again would move the cursor to the end and
// clear the undo history.
void showText(QLineEdit* edit, const std::string& text)
{
    const QString wanted = QString::fromStdString(text);
    if (edit->hasFocus() || edit->text() == wanted) return;
    // setText emits textChanged even when code calls it; with signals blocked, showing the draft
    // is not taken for a change to it.
    const QSignalBlocker quiet(edit);
    edit->setText(wanted);
}

// The layout makes the control a child of the returned box, whatever parent it was created with.
// Hiding the box therefore hides caption and control together, which AuthSection::refresh relies
// on.
QWidget* labelled(const QString& label, QWidget* control, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = new QLabel(label, box);
    caption->setObjectName(QStringLiteral("fieldLabel"));
    column->addWidget(caption);
    column->addWidget(control);
    return box;
}

namespace {

// Switched-on entries come first, in the request's order, then the switched-off ones. With a=1 and
// b=2 in the query and c=3 disabled, the rows are a, b, c, the last one unticked.
KeyValueRows queryRows(const VelmoraRequest& request)
{
    KeyValueRows rows;
    for (query::Entry& entry : query::entriesOf(request))
        rows.push_back({std::move(entry.key), std::move(entry.value), true});
    for (const auto& [key, value] : request.disabledQuery) rows.push_back({key, value, false});
    return rows;
}

QStringList commonHeaderNames()
{
    return {QStringLiteral("Accept"),
            QStringLiteral("Accept-Encoding"),
            QStringLiteral("Accept-Language"),
            QStringLiteral("Authorization"),
            QStringLiteral("Cache-Control"),
            QStringLiteral("Connection"),
            QStringLiteral("Content-Disposition"),
            QStringLiteral("Content-Encoding"),
            QStringLiteral("Content-Language"),
            QStringLiteral("Content-Type"),
            QStringLiteral("Cookie"),
            QStringLiteral("Idempotency-Key"),
            QStringLiteral("If-Match"),
            QStringLiteral("If-Modified-Since"),
            QStringLiteral("If-None-Match"),
            QStringLiteral("If-Unmodified-Since"),
            QStringLiteral("Origin"),
            QStringLiteral("Pragma"),
            QStringLiteral("Range"),
            QStringLiteral("Referer"),
            QStringLiteral("User-Agent"),
            QStringLiteral("X-API-Key"),
            QStringLiteral("X-Correlation-ID"),
            QStringLiteral("X-Forwarded-For"),
            QStringLiteral("X-Request-ID"),
            QStringLiteral("X-Requested-With")};
}

// The Path table's rows: the URL's names, with the values the request keeps for them.
OrderedStringMap pathRows(const VelmoraRequest& request)
{
    return pathVariablesFor(request.url, request.pathVariables);
}

// The QVBoxLayout constructor installs itself as the section's layout. A widget takes only one, so
// this is called once per section.
QVBoxLayout* fill(QWidget* section)
{
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    return column;
}

} // namespace

// The draft must exist when the section is built: get() is dereferenced for the first rows without
// a check. Both lists edit the Address part, since query and path values both belong to the URL.
ParamsSection::ParamsSection(DraftRef draft, QWidget* parent)
    : SectionView(std::move(draft), parent)
{
    m_rows = new KeyValueEditor(
        QStringLiteral("Query Parameters"), queryRows(*m_draft.get()),
        [this](const KeyValueRows& rows) {
            // Both halves are written in one edit, so a row that is switched off leaves the query
            // and joins disabledQuery in the same change. Rows a=1 on, a=2 on and b=3 off give the
            // entries a=1, a=2 in that order, and only b is kept as disabled.
            m_draft.edit(DraftPart::Address, [&](VelmoraRequest& r) {
                std::vector<query::Entry> entries;
                for (const KeyValueRow& row : rows)
                    if (row.enabled) entries.push_back({row.key, row.value});
                query::setEntries(r, entries);
                r.disabledQuery = keyvalue::mapOf(rows, false);
            });
        },
        KeyValueOptions{.repeatedKeys = true}, this);
    QVBoxLayout* column = fill(this);
    column->addWidget(m_rows, 1);
    column->setSpacing(14);
    m_path = new KeyValueEditor(
        QStringLiteral("Path"), keyvalue::rowsOf(pathRows(*m_draft.get()), {}),
        [this](const KeyValueRows& rows) {
            // The rows are laid over the values already held, then matched against the URL as it
            // is at the time of the edit. What is stored thus follows the same rule as pathRows,
            // even if the rows were made for an earlier URL.
            m_draft.edit(DraftPart::Address, [&](VelmoraRequest& r) {
                OrderedStringMap values = r.pathVariables;
                for (const KeyValueRow& row : rows) values.set(row.key, row.value);
                r.pathVariables = pathVariablesFor(r.url, values);
            });
        },
        KeyValueOptions{.fixedKeys = true}, this);
    m_path->setObjectName(QStringLiteral("pathVariables"));
    column->addWidget(m_path, 0);
    showPath(!pathRows(*m_draft.get()).empty());
}

void ParamsSection::showPath(bool shown)
{
    // The query's list takes what its rows need while the Path table is under it: the space left is below both.
    m_path->setVisible(shown);
    // The cast holds because fill gave this section a QVBoxLayout. The constructor must have added
    // both lists before the first call, as a stretch factor is set only on a widget already in the
    // layout.
    auto* column = static_cast<QBoxLayout*>(layout());
    column->setStretchFactor(m_rows, shown ? 0 : 1);
    column->setStretchFactor(m_path, shown ? 1 : 0);
}

// The path rows are worked out from the draft's URL each time, so the Path table appears once the
// URL names a variable and goes when the last one is removed.
void ParamsSection::refresh(const VelmoraRequest& draft)
{
    m_rows->refresh(queryRows(draft));
    const OrderedStringMap path = pathRows(draft);
    m_path->refresh(keyvalue::rowsOf(path, {}));
    showPath(!path.empty());
}

HeadersSection::HeadersSection(DraftRef draft, QWidget* parent)
    : SectionView(std::move(draft), parent)
{
    // Read only while the section is built. The callback gets its request from edit instead of
    // capturing this reference, so nothing here holds on to the draft.
    const VelmoraRequest& shown = *m_draft.get();
    m_rows = new KeyValueEditor(
        QStringLiteral("Headers"), keyvalue::rowsOf(shown.headers, shown.disabledHeaders),
        [this](const KeyValueRows& rows) {
            // The tick decides which of the two maps a row goes to, and both are rewritten from
            // the full list, so no row lingers in its former map.
            m_draft.edit(DraftPart::Headers, [&](VelmoraRequest& r) {
                r.headers = keyvalue::mapOf(rows, true);
                r.disabledHeaders = keyvalue::mapOf(rows, false);
            });
        },
        KeyValueOptions{.keyCompletions = commonHeaderNames()}, this);
    QVBoxLayout* column = fill(this);
    m_inherited = new QLabel(this);
    m_inherited->setObjectName(QStringLiteral("inheritedNote"));
    // Header values are shown as they are: plain text keeps one that holds tags from being
    // rendered as rich text.
    m_inherited->setTextFormat(Qt::PlainText);
    m_inherited->setWordWrap(true);
    column->addWidget(m_inherited);
    column->addWidget(m_rows);
}

void HeadersSection::refresh(const VelmoraRequest& draft)
{
    m_rows->refresh(keyvalue::rowsOf(draft.headers, draft.disabledHeaders));
    // What the folders and the collection add, above the request's own rows; a row of the same name wins.
    QStringList lines;
    // The loop refers to a member of the temporary that resolve returns, which keeps the whole
    // result alive until the loop ends. Without a resolver the note stays empty and hidden.
    if (m_draft.resolve)
        for (const InheritedHeader& header : m_draft.resolve(draft).inheritedHeaders)
            lines << QString::fromStdString(header.name + ": " + header.value + "  (" + header.source.described() +
                                            ")");
    m_inherited->setText(lines.isEmpty() ? QString() : QStringLiteral("Inherited\n") + lines.join(QLatin1Char('\n')));
    m_inherited->setVisible(!lines.isEmpty());
}

// The fields of every auth type are created once, and refresh shows only those of the draft's
// type. The set of offered secrets belongs to the editor and is held by reference, so it survives
// this section being rebuilt.
AuthSection::AuthSection(DraftRef draft, StoreAsSecret storeAsSecret, std::set<std::size_t>& offered, QWidget* parent)
    : SectionView(std::move(draft), parent)
    , m_storeAsSecret(std::move(storeAsSecret))
    , m_offered(offered)
{
    const RequestAuth& auth = m_draft.get()->auth;
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    fill(this)->addWidget(scroll);
    auto* fields = new QWidget(scroll);
    auto* column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_type = choices(kAuthTypes, auth.type, QStringLiteral("Auth Type"), fields);
    column->addWidget(labelled(QStringLiteral("Auth Type"), m_type, fields));
    // Fields start empty and are filled by the refresh that follows construction. The lambda
    // captures locals by reference, so it is usable only inside this constructor.
    const auto field = [&](const QString& label, std::optional<std::string> RequestAuth::*member, AuthType type,
                           bool secret) {
        QLineEdit* edit = textField(label, "", fields);
        // Only the display is masked: text() still returns what was typed, which bind and
        // offerSecret need.
        if (secret) edit->setEchoMode(QLineEdit::Password);
        QWidget* row = labelled(label, edit, fields);
        column->addWidget(row);
        m_fields.push_back({row, edit, member, type});
        bind(edit, member);
        return edit;
    };
    QLineEdit* token = field(QStringLiteral("Bearer Token"), &RequestAuth::token, AuthType::Bearer, true);
    field(QStringLiteral("Username"), &RequestAuth::username, AuthType::Basic, false);
    QLineEdit* password = field(QStringLiteral("Password"), &RequestAuth::password, AuthType::Basic, true);
    field(QStringLiteral("Key Name"), &RequestAuth::apiKeyName, AuthType::ApiKey, false);
    QLineEdit* keyValue = field(QStringLiteral("Key Value"), &RequestAuth::apiKeyValue, AuthType::ApiKey, true);
    m_inherited = new QLabel(fields);
    m_inherited->setObjectName(QStringLiteral("inheritedNote"));
    m_inherited->setTextFormat(Qt::PlainText);
    m_inherited->setWordWrap(true);
    // The note sits between the key fields and the location, yet is never seen beside them: it
    // shows only for Inherit, they only for ApiKey.
    column->addWidget(m_inherited);
    m_location = choices(kApiKeyLocations, auth.apiKeyLocation, QStringLiteral("Location"), fields);
    m_locationRow = labelled(QStringLiteral("Location"), m_location, fields);
    column->addWidget(m_locationRow);
    column->addStretch();
    // QScrollArea needs the widget's layout in place before this call, and takes ownership of the
    // widget.
    scroll->setWidget(fields);
    offerSecret(token, &RequestAuth::token, "token");
    offerSecret(password, &RequestAuth::password, "password");
    offerSecret(keyValue, &RequestAuth::apiKeyValue, "apiKey");
    // activated fires only for the user's choice, not for setCurrentIndex in refresh. Only the
    // type changes: a token typed under Bearer stays in the draft while Basic is chosen.
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        m_draft.edit(DraftPart::Auth,
                     [&](VelmoraRequest& r) { r.auth.type = kAuthTypes[static_cast<std::size_t>(index)].value; });
    });
    connect(m_location, &QComboBox::activated, this, [this](int index) {
        m_draft.edit(DraftPart::Auth, [&](VelmoraRequest& r) {
            r.auth.apiKeyLocation = kApiKeyLocations[static_cast<std::size_t>(index)].value;
        });
    });
}

void AuthSection::bind(QLineEdit* edit, std::optional<std::string> RequestAuth::*member)
{
    // textEdited reports typing but not setText, so what refresh shows is not written back. A
    // cleared field stores an empty string, not an unset value; both are shown as empty.
    connect(edit, &QLineEdit::textEdited, this, [this, member](const QString& text) {
        m_draft.edit(DraftPart::Auth, [&](VelmoraRequest& r) { r.auth.*member = text.toStdString(); });
    });
}

// A secret typed in as it is would go into the versioned file: once the field is left, it is offered as a secret
// variable, once per value.
void AuthSection::offerSecret(QLineEdit* edit, std::optional<std::string> RequestAuth::*member, std::string name)
{
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, member, name] {
        const std::string value = edit->text().toStdString();
        // The order matters: the hash is inserted last, so only a value that really gets offered
        // counts as offered. It is inserted before the question is asked, so a second
        // editingFinished, as when a dialog takes the focus, does not ask again, and a refused
        // value is not offered twice. Text containing "{{" already uses a variable.
        if (!m_storeAsSecret || value.empty() || value.find("{{") != std::string::npos ||
            !m_offered.insert(std::hash<std::string>{}(value)).second)
            return;
        const std::optional<std::string> stored = m_storeAsSecret(name, value);
        if (!stored) return;
        const std::string placeholder = "{{" + *stored + "}}";
        // showText would skip the field if Enter left the focus in it, so the text is set
        // directly. setText does not trigger bind, hence the explicit edit below; without it the
        // draft would keep the plain secret.
        edit->setText(QString::fromStdString(placeholder));
        m_draft.edit(DraftPart::Auth, [&](VelmoraRequest& r) { r.auth.*member = placeholder; });
    });
}

void AuthSection::refresh(const VelmoraRequest& draft)
{
    for (const Field& field : m_fields) {
        field.row->setVisible(field.type == draft.auth.type);
        // The member pointer is applied to draft.auth, so one loop serves all fields.
        showText(field.edit, (draft.auth.*field.member).value_or(""));
    }
    m_locationRow->setVisible(draft.auth.type == AuthType::ApiKey);
    // Inherit says what it gives, and from where.
    const bool inherits = draft.auth.type == AuthType::Inherit && m_draft.resolve;
    if (inherits) {
        const EffectiveRequest effective = m_draft.resolve(draft);
        // Both arguments are given in one arg call, so a "%1" inside the source's description is
        // not replaced in turn.
        m_inherited->setText(effective.authSource ? QStringLiteral("%1, %2").arg(
                                                        fromUtf8(label(effective.request.auth.type)),
                                                        QString::fromStdString(effective.authSource->described()))
                                                  : QStringLiteral("No authentication: nothing above sets one"));
    }
    m_inherited->setVisible(inherits);
    const QSignalBlocker quietType(m_type);
    // The enum's value serves as the index, so kAuthTypes must list the types in the enum's order;
    // kApiKeyLocations below has the same rule.
    m_type->setCurrentIndex(static_cast<int>(draft.auth.type));
    const QSignalBlocker quietLocation(m_location);
    m_location->setCurrentIndex(static_cast<int>(draft.auth.apiKeyLocation));
}

SettingsSection::SettingsSection(DraftRef draft, std::function<void()> editProjectTimeouts, QWidget* parent)
    : SectionView(std::move(draft), parent)
{
    QVBoxLayout* column = fill(this);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Time Limits"), this);
    title->setObjectName(QStringLiteral("editorTitle"));
    column->addWidget(title);
    m_limits = new TimeLimitFields(
        [this](const RequestTimeouts& own) {
            // The request's own limits are replaced as a whole by what the fields report.
            m_draft.edit(DraftPart::Settings, [&](VelmoraRequest& r) { r.timeouts = own; });
        },
        this);
    column->addWidget(m_limits);
    auto* hintRow = new QHBoxLayout();
    auto* hint = new QLabel(QStringLiteral("An empty field takes the project's limit."), this);
    hint->setObjectName(QStringLiteral("fieldLabel"));
    hintRow->addWidget(hint);
    auto* project = new QPushButton(QStringLiteral("Project Time Limits…"), this);
    project->setObjectName(QStringLiteral("projectTimeLimits"));
    project->setProperty("flat", true);
    connect(project, &QPushButton::clicked, this, [open = std::move(editProjectTimeouts)] {
        if (open) open();
    });
    hintRow->addWidget(project);
    hintRow->addStretch();
    column->addLayout(hintRow);
    column->addStretch();
}

void SettingsSection::refresh(const VelmoraRequest& draft)
{
    // The project's limits are laid over the built-in ones to give what an empty field falls back
    // to. They must be set before this runs, which is why RequestEditor calls setProjectTimeouts
    // first and refresh after it.
    m_limits->show(draft.timeouts, m_projectTimeouts.over(builtInTimeouts()), QStringLiteral("project"));
}

} // namespace velmora
