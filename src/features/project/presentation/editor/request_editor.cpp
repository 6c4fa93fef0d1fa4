// The editor's form, its key-value, body and authentication editors. Fields are created anew only when another
// request becomes active or the structure they show changes; otherwise a new state updates only the fields that
// do not have the focus, so typing is never disturbed.
#include "features/project/presentation/editor/request_editor.h"

#include "core/errors.h"
#include "core/models/request_query.h"
#include "core/utilities/text_search.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/application/velmora_controller.h"
#include "features/project/presentation/editor/body_text_edit.h"
#include "features/project/presentation/widgets/code_view.h"
#include "features/project/presentation/widgets/find_bar.h"
#include "features/project/presentation/editor/key_value_editor.h"
#include "features/project/presentation/widgets/line_icons.h"
#include "features/project/presentation/widgets/time_limit_fields.h"
#include "features/project/presentation/editor/variable_marks.h"
#include "features/project/presentation/widgets/widget_tools.h"
#include "features/project/presentation/widgets/wrapping_row.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

std::optional<std::string> jsonTextProblem(std::string_view text)
{
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
    try {
        parseJson(text);
        return std::nullopt;
    } catch (const FormatError& error) {
        return "Invalid JSON: " + error.message();
    }
}

// A body above this size is shown read-only until the user chooses to edit it: a text field re-lays out and copies
// the whole body on every keystroke.
constexpr std::size_t kEditInPlaceBytes = 1024 * 1024;
// Nor is a line this long edited in place: a keystroke lays its whole line out again, and a megabyte of minified
// JSON on one line takes a tenth of a second each time.
constexpr std::size_t kLongestEditableLine = 64 * 1024;

// The length of the first line longer than kLongestEditableLine, or 0.
std::size_t tooLongLine(std::string_view text)
{
    if (text.size() <= kLongestEditableLine) return 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end - start > kLongestEditableLine) return end - start;
        start = end + 1;
    }
    return 0;
}

std::size_t textHash(const std::optional<std::string>& text)
{
    return std::hash<std::string_view>{}(text ? std::string_view(*text) : std::string_view());
}

// Whether every byte is ASCII: positions in the text field are then positions in the UTF-8 text.
bool isAscii(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The document's text as typed: line breaks (Return's and Shift+Return's) as "\n", every other character (a
// no-break space too) as it is.
std::string documentText(const QTextDocument& document)
{
    QString raw = document.toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return raw.toStdString();
}

} // namespace

void TypedText::load(QPlainTextEdit& edit, std::string next)
{
    loading = true;
    edit.setPlainText(QString::fromStdString(next));
    loading = false;
    text = std::move(next);
    // The field turns "\r\n" and a lone "\r" into one line break: positions then no longer match, so the first edit
    // reads the whole document back.
    ascii = isAscii(text) && text.find('\r') == std::string::npos;
}

void TypedText::patch(const QTextDocument& document, int position, int removed, int added)
{
    if (ascii && position >= 0 && removed >= 0 && added >= 0 && static_cast<std::size_t>(position) + static_cast<std::size_t>(removed) <= text.size()) {
        QTextCursor cursor(const_cast<QTextDocument*>(&document));
        cursor.setPosition(position);
        cursor.setPosition(position + added, QTextCursor::KeepAnchor);
        if (cursor.selectionStart() == position && cursor.selectionEnd() == position + added) {
            QString inserted = cursor.selectedText();
            inserted.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
            inserted.replace(QChar::LineSeparator, QLatin1Char('\n'));
            const std::string bytes = inserted.toStdString();
            if (isAscii(bytes)) {
                text.replace(static_cast<std::size_t>(position), static_cast<std::size_t>(removed), bytes);
                return;
            }
        }
    }
    text = documentText(document);
    ascii = isAscii(text);
}

namespace {

// A body up to this size is checked as it is typed; a larger one on a worker, once the typing pauses.
constexpr std::size_t kCheckNowBytes = 64 * 1024;
// More matches than anyone steps through; the count then says "at least".
constexpr std::size_t kMaxBodyMatches = 100'000;
constexpr int kCheckPauseMs = 300;

} // namespace

std::optional<std::string> validateJsonBody(const VelmoraRequest& request)
{
    if (!request.body || request.body->type != RequestBodyType::Json || !request.body->text) return std::nullopt;
    return jsonTextProblem(*request.body->text);
}

QString bodyFilePath(const QString& chosen, const QString& projectFolder)
{
    if (projectFolder.isEmpty()) return chosen;
    const QString relative = QDir(projectFolder).relativeFilePath(chosen);
    const bool inside = !relative.startsWith(QStringLiteral("../")) && relative != QStringLiteral("..") && !QDir::isAbsolutePath(relative);
    return inside ? relative : QFileInfo(chosen).absoluteFilePath();
}

RequestBodyData defaultBody()
{
    return RequestBodyData{.type = RequestBodyType::Json, .text = "{\n  \n}"};
}

namespace {

// Shows `text` unless the user is typing there: their cursor, selection and undo history stay.
void showText(QLineEdit* edit, const std::string& text)
{
    const QString wanted = QString::fromStdString(text);
    if (edit->hasFocus() || edit->text() == wanted) return;
    const QSignalBlocker quiet(edit);
    edit->setText(wanted);
}

/// The parameter list: the query's entries, then the parameters switched off.
KeyValueRows queryRows(const VelmoraRequest& request)
{
    KeyValueRows rows;
    for (query::Entry& entry : query::entriesOf(request)) rows.push_back({std::move(entry.key), std::move(entry.value), true});
    for (const auto& [key, value] : request.disabledQuery) rows.push_back({key, value, false});
    return rows;
}

QStringList commonHeaderNames()
{
    return {QStringLiteral("Accept"), QStringLiteral("Accept-Encoding"), QStringLiteral("Accept-Language"),
            QStringLiteral("Authorization"), QStringLiteral("Cache-Control"), QStringLiteral("Connection"),
            QStringLiteral("Content-Disposition"), QStringLiteral("Content-Encoding"), QStringLiteral("Content-Language"),
            QStringLiteral("Content-Type"), QStringLiteral("Cookie"), QStringLiteral("Idempotency-Key"),
            QStringLiteral("If-Match"), QStringLiteral("If-Modified-Since"), QStringLiteral("If-None-Match"),
            QStringLiteral("If-Unmodified-Since"), QStringLiteral("Origin"), QStringLiteral("Pragma"),
            QStringLiteral("Range"), QStringLiteral("Referer"), QStringLiteral("User-Agent"),
            QStringLiteral("X-API-Key"), QStringLiteral("X-Correlation-ID"), QStringLiteral("X-Forwarded-For"),
            QStringLiteral("X-Request-ID"), QStringLiteral("X-Requested-With")};
}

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

template <typename Enum, std::size_t N>
QComboBox* choices(const std::array<EnumText<Enum>, N>& values, Enum current, const QString& name, QWidget* parent)
{
    auto* box = new DropDown(parent);
    box->setMinimumWidth(120);
    box->setAccessibleName(name);
    for (const auto& value : values) box->addItem(QString::fromLatin1(value.label.data(), static_cast<int>(value.label.size())));
    for (std::size_t i = 0; i < N; ++i)
        if (values[i].value == current) box->setCurrentIndex(static_cast<int>(i));
    return box;
}

/// The method: the common ones to pick, any other token to type (PROPFIND, QUERY), nothing that is not a token.
QComboBox* methodField(const std::string& current, QWidget* parent)
{
    auto* box = new DropDown(parent);
    box->setMinimumWidth(120);
    box->setAccessibleName(QStringLiteral("Method"));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr); // a completion would show a method the draft does not hold
    for (const auto& value : kHttpMethods) box->addItem(QString::fromLatin1(value.label.data(), static_cast<int>(value.label.size())));
    box->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[!#$%&'*+\\-.^_`|~0-9A-Za-z]{0,64}")), box));
    box->setEditText(QString::fromStdString(current));
    return box;
}

} // namespace

RequestEditor::RequestEditor(EditorActions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("requestEditorContent"));
    m_marks = new VariableMarks(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new QLabel(this);
    m_placeholder->setObjectName(QStringLiteral("editorPlaceholder"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    column->addWidget(m_placeholder, 1);

    m_bodyCheckPause = new QTimer(this);
    m_bodyCheckPause->setSingleShot(true);
    m_bodyCheckPause->setInterval(kCheckPauseMs);
    connect(m_bodyCheckPause, &QTimer::timeout, this, [this] {
        if (!m_draft || !m_draft->body || !m_draft->body->text) return;
        m_bodyCheck.setFuture(QtConcurrent::run([hash = m_wantedBody, text = *m_draft->body->text] {
            return std::pair{hash, jsonTextProblem(text)};
        }));
    });
    // A field skips what arrives while the user types in it; once they leave it, it shows the draft again.
    // It catches up after the event that moved the focus: an edit that moves it (Add focuses its new row) finishes
    // first.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
        if (!old || !m_form || !m_form->isAncestorOf(old)) return;
        if (old != m_name && old != m_url && !qobject_cast<QPlainTextEdit*>(old)) return;
        QMetaObject::invokeMethod(this, [this] {
            if (!m_draft) return;
            showText(m_name, m_draft->name);
            showText(m_url, query::urlText(*m_draft));
            if (m_refreshSection) m_refreshSection(*m_draft);
        }, Qt::QueuedConnection);
    });
    connect(&m_bodyCheck, &QFutureWatcherBase::finished, this, [this] {
        if (m_bodyCheck.isCanceled() || m_bodyCheck.future().resultCount() == 0) return;
        const auto& [hash, problem] = m_bodyCheck.result();
        if (hash != m_wantedBody) return; // typed on since: a newer check is coming
        m_checkedBody = hash;
        m_bodyProblem = problem;
        showBodyProblem();
    });
}

RequestEditor::~RequestEditor()
{
    m_bodyCheck.disconnect(this);
    // The children go after this destructor, and a popup among them hands the focus back as it goes.
    disconnect(qApp, nullptr, this, nullptr);
}

bool RequestEditor::openFindFor(QWidget* focus)
{
    if (!m_bodyFind || !focus || !m_bodyFind->parentWidget()->isAncestorOf(focus)) return false;
    m_bodyFind->open();
    return true;
}

void RequestEditor::checkBody(const VelmoraRequest& draft)
{
    const bool json = draft.body && draft.body->type == RequestBodyType::Json && draft.body->text;
    if (!json || draft.body->text->size() <= kCheckNowBytes) {
        m_bodyCheckPause->stop();
        m_wantedBody = m_checkedBody = 0;
        m_bodyProblem = validateJsonBody(draft);
        return;
    }
    // Hashing is far cheaper than parsing; the parse waits for a pause and leaves the UI thread.
    const std::size_t hash = std::hash<std::string_view>{}(*draft.body->text) | 1;
    if (hash != m_checkedBody && hash != m_wantedBody) {
        m_wantedBody = hash;
        m_bodyCheckPause->start();
    }
}

// Once, on the body's own line, whose room is kept whether or not there is a problem: typing never moves the text
// under the cursor. Another section tells it in the Body section's name.
void RequestEditor::showBodyProblem()
{
    const QString text = QString::fromStdString(m_bodyProblem.value_or(""));
    if (m_problemMessage) m_problemMessage->setFullText(text);
    if (m_chips) m_chips->setVisible(m_hasMetadataChips);
    if (m_draft) markBodyOfMethod(*m_draft);
}

void RequestEditor::render(const VelmoraRequest* draft, bool hasTabs, int section, bool isSending)
{
    if (!draft) {
        m_draft.reset();
        if (m_form) m_form->hide();
        m_placeholder->setText(hasTabs ? QStringLiteral("No request selected. Choose an open tab.")
                                       : QStringLiteral("Open a request from the collection tree to start editing."));
        m_placeholder->show();
        return;
    }
    m_placeholder->hide();
    const bool anotherRequest = !m_draft || m_draft->id != draft->id;
    m_draft = *draft;
    if (anotherRequest || !m_form) build(*draft);
    m_form->show();
    if (section != m_section || anotherRequest) {
        m_section = section;
        for (std::size_t i = 0; i < m_sections.size(); ++i) m_sections[i]->setChecked(static_cast<int>(i) == section);
        buildSection();
    }
    showText(m_name, draft->name);
    showText(m_url, query::urlText(*draft));
    showText(m_method->lineEdit(), draft->method);
    // While the request is out the button ends the exchange instead; a second copy is never sent.
    m_send->setText(isSending ? QStringLiteral("Cancel") : QStringLiteral("Send"));
    markBodyOfMethod(*draft);
    m_send->setIcon(isSending ? lineIcon(LineIcon::Close, Qt::black) : lineIcon(LineIcon::Play, Qt::black));
    m_isSending = isSending;

    // The chips of the draft's provenance, and the JSON body's problem.
    clearLayout(m_chips->layout());
    const auto chip = [this](const QString& text) {
        auto* label = new QLabel(text, m_chips);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("metadataChip"));
        static_cast<QHBoxLayout*>(m_chips->layout())->addWidget(label);
    };
    // The chips that open a dialog are buttons.
    const auto action = [this](const QString& text, const std::function<void()>& open) {
        auto* button = new QPushButton(text, m_chips);
        button->setObjectName(QStringLiteral("metadataChip"));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [open] {
            if (open) open();
        });
        static_cast<QHBoxLayout*>(m_chips->layout())->addWidget(button);
    };
    const RequestMetadata& metadata = draft->metadata;
    if (metadata.source == "openapi") action(QStringLiteral("OpenAPI"), m_actions.showSource);
    if (metadata.deprecated) chip(QStringLiteral("Deprecated"));
    if (metadata.missingFromSpec) chip(QStringLiteral("Missing"));
    if (metadata.conflicted) action(QStringLiteral("Conflict"), m_actions.showConflict);
    m_hasMetadataChips = m_chips->layout()->count() > 0;
    if (anotherRequest) m_bodyProblem.reset(); // never another request's answer while this one is checked
    checkBody(*draft);
    static_cast<QHBoxLayout*>(m_chips->layout())->addStretch();
    if (m_refreshSection) m_refreshSection(*draft);
    showBodyProblem();
    markUndefinedVariables();
}

// A body on a method that seldom has one is allowed (some search APIs read a GET's body), but it must be seen
// before Send: the section's name says so, without moving anything.
void RequestEditor::markBodyOfMethod(const VelmoraRequest& draft)
{
    if (m_sections.size() <= kBodySection) return;
    const std::string& method = draft.method;
    const bool seldom = method == "GET" || method == "HEAD" || method == "DELETE" ||
                        method == "OPTIONS";
    const bool marked = seldom && draft.body && draft.body->hasContent();
    const QString name = QString::fromStdString(method);
    QPushButton* section = m_sections[kBodySection];
    if (m_bodyProblem && !(marked && method == "HEAD")) { // a HEAD's body never goes: what is wrong in it can wait
        section->setText(QStringLiteral("Body · invalid JSON"));
        section->setToolTip(QString::fromStdString(*m_bodyProblem));
        return;
    }
    section->setText(!marked                         ? QStringLiteral("Body")
                     : method == "HEAD" ? QStringLiteral("Body · not sent with HEAD")
                                                  : QStringLiteral("Body · sent with %1").arg(name));
    section->setToolTip(!marked                         ? QString()
                        : method == "HEAD" ? QStringLiteral("A HEAD request never sends a body: this one stays in the request.")
                                                     : QStringLiteral("This %1 request sends its body; some servers ignore or refuse one.").arg(name));
}

void RequestEditor::setProjectTimeouts(const RequestTimeouts& timeouts)
{
    if (timeouts == m_projectTimeouts) return;
    m_projectTimeouts = timeouts;
    if (m_draft && m_refreshSection) m_refreshSection(*m_draft);
}

void RequestEditor::setEnvironment(JsonValue variables, QString name, std::set<std::string> secrets)
{
    if (variables == m_variables && name == m_environmentName && secrets == m_secrets) return;
    m_variables = std::move(variables);
    m_environmentName = std::move(name);
    m_secrets = std::move(secrets);
    m_marks->setVariables(m_variables, m_secrets, m_environmentName);
    markUndefinedVariables();
}

QString undefinedVariablesText(const std::vector<std::string>& names, const QString& environmentName)
{
    QStringList quoted;
    for (const std::string& name : names) quoted << QString::fromStdString(name);
    const QString where = environmentName.isEmpty() ? QStringLiteral("any environment") : environmentName;
    return quoted.join(QStringLiteral(", ")) + (names.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
           QStringLiteral(" not defined in ") + where;
}

void RequestEditor::markUndefinedVariables()
{
    if (!m_form || !m_draft) return;
    const auto mark = [this](QWidget* field, const std::vector<std::string>& names, const QString& label) {
        const bool undefined = !names.empty();
        if (field->property("undefinedVariable").toBool() != undefined) {
            field->setProperty("undefinedVariable", undefined);
            repolish(field);
        }
        field->setToolTip(undefined ? plainToolTip(undefinedVariablesText(names, m_environmentName)) : label);
    };
    for (QLineEdit* edit : m_form->findChildren<QLineEdit*>()) {
        if (edit == m_name) continue; // the name is never sent
        m_marks->watch(edit);
        std::vector<std::string> names;
        collectUndefinedVariables(edit->text().toStdString(), m_variables.get(), names);
        mark(edit, names, edit->accessibleName());
    }
    // The body's text comes from the draft: reading a large editor back on every change would cost its size.
    if (auto* body = m_form->findChild<QPlainTextEdit*>(); body && m_draft->body) {
        std::vector<std::string> names;
        collectUndefinedVariables(m_draft->body->text.value_or(""), m_variables.get(), names);
        mark(body, names, body->accessibleName());
    }
}

void RequestEditor::change(const std::function<void(VelmoraRequest&)>& edit)
{
    if (!m_draft) return;
    // Edited in place and handed on by reference: a large body is copied into the tabs' draft, never allocated anew.
    edit(*m_draft);
    m_actions.change(*m_draft);
}

void RequestEditor::build(const VelmoraRequest& draft)
{
    if (m_form) retire(m_form);
    m_refreshSection = {};
    m_problemMessage = nullptr;
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("editorForm"));
    layout()->addWidget(m_form);
    auto* column = new QVBoxLayout(m_form);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(12);

    // The name, the method and the buttons share a line while they fit, and wrap in a narrow window.
    auto* topRow = new QWidget(m_form);
    auto* top = new WrappingRowLayout(topRow, 8);
    m_name = textField(QStringLiteral("Request Name"), draft.name, m_form);
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { change([&](VelmoraRequest& r) { r.name = text.toStdString(); }); });
    top->addWidget(labelled(QStringLiteral("Request Name"), m_name, topRow), 1);
    m_method = methodField(draft.method, m_form);
    // Every keystroke that leaves a method is taken, as the name's are; the validator refuses any other character.
    connect(m_method->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::string method = methodToken(text.toStdString());
        if (!method.empty()) change([&](VelmoraRequest& r) { r.method = method; });
    });
    connect(m_method, &QComboBox::textActivated, this, [this](const QString& text) {
        const std::string method = methodToken(text.toStdString());
        if (!method.empty()) change([&](VelmoraRequest& r) { r.method = method; });
    });
    // Left empty or in small letters, the field shows what the draft holds ("get" is GET); empty is let through the
    // validator for that, and never taken as a method.
    connect(m_method->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (m_draft && m_method->currentText().toStdString() != m_draft->method) {
            const QSignalBlocker quiet(m_method);
            m_method->setEditText(QString::fromStdString(m_draft->method));
        }
    });
    top->addWidget(labelled(QStringLiteral("Method"), m_method, topRow), 0);
    auto* buttonBox = new QWidget(topRow);
    auto* buttons = new QHBoxLayout(buttonBox);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    auto* save = new QPushButton(lineIcon(LineIcon::Save, Qt::black), QStringLiteral("Save"), m_form);
    save->setObjectName(QStringLiteral("saveRequest"));
    save->setProperty("primary", true);
    connect(save, &QPushButton::clicked, this, [this] { m_actions.save(); });
    auto* copy = new QPushButton(lineIcon(LineIcon::Copy), QStringLiteral("Copy as cURL"), m_form);
    copy->setObjectName(QStringLiteral("copyAsCurl"));
    connect(copy, &QPushButton::clicked, this, [this] { m_actions.copyAsCurl(); });
    m_send = new QPushButton(lineIcon(LineIcon::Play, Qt::black), QStringLiteral("Send"), m_form);
    m_send->setObjectName(QStringLiteral("sendRequest"));
    m_send->setProperty("primary", true);
    connect(m_send, &QPushButton::clicked, this, [this] { m_isSending ? m_actions.cancel() : m_actions.send(); });
    buttons->addWidget(save);
    buttons->addWidget(copy);
    buttons->addWidget(m_send);
    top->addWidget(buttonBox, 0);
    column->addWidget(topRow);

    m_url = textField(QStringLiteral("URL"), query::urlText(draft), m_form);
    m_url->setObjectName(QStringLiteral("requestUrlField"));
    // The query typed or pasted into the URL becomes the parameters; the list shows them as they are typed.
    connect(m_url, &QLineEdit::textEdited, this, [this](const QString& text) {
        change([&](VelmoraRequest& r) { query::setUrlText(r, text.toStdString()); });
    });
    column->addWidget(labelled(QStringLiteral("URL"), m_url, m_form));

    m_chips = new QWidget(m_form);
    auto* chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    column->addWidget(m_chips);

    // The sections wrap onto a second line in a narrow editor rather than cutting their names.
    auto* segmentRow = new QWidget(m_form);
    auto* segments = new WrappingRowLayout(segmentRow, 0);
    auto* group = new QButtonGroup(m_form);
    m_sections.clear();
    int index = 0;
    for (const char* name : {"Params", "Headers", "Body", "Auth", "Settings"}) {
        auto* segment = new QPushButton(QString::fromLatin1(name), m_form);
        segment->setObjectName(QStringLiteral("sectionSegment"));
        segment->setCheckable(true);
        group->addButton(segment, index);
        segments->addWidget(segment, 0);
        m_sections.push_back(segment);
        ++index;
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { m_actions.selectSection(id); });
    column->addWidget(segmentRow);
    m_sectionArea = new QWidget(m_form);
    auto* area = new QVBoxLayout(m_sectionArea);
    area->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_sectionArea, 1);
    m_section = -1;
}

void RequestEditor::buildSection()
{
    clearLayout(m_sectionArea->layout());
    m_refreshSection = {};
    m_problemMessage = nullptr;
    auto* area = static_cast<QVBoxLayout*>(m_sectionArea->layout());
    const VelmoraRequest& draft = *m_draft;
    if (m_section == 0) {
        auto* editor = new KeyValueEditor(QStringLiteral("Query Parameters"), queryRows(draft),
                                          [this](const KeyValueRows& rows) {
                                              change([&](VelmoraRequest& r) {
                                                  std::vector<query::Entry> entries;
                                                  for (const KeyValueRow& row : rows)
                                                      if (row.enabled) entries.push_back({row.key, row.value});
                                                  query::setEntries(r, entries);
                                                  r.disabledQuery = keyvalue::mapOf(rows, false);
                                              });
                                          },
                                          KeyValueOptions{.repeatedKeys = true}, m_sectionArea);
        area->addWidget(editor);
        m_refreshSection = [editor](const VelmoraRequest& r) { editor->refresh(queryRows(r)); };
        return;
    }
    if (m_section == 1) {
        auto* editor = new KeyValueEditor(QStringLiteral("Headers"), keyvalue::rowsOf(draft.headers, draft.disabledHeaders),
                                          [this](const KeyValueRows& rows) {
                                              change([&](VelmoraRequest& r) {
                                                  r.headers = keyvalue::mapOf(rows, true);
                                                  r.disabledHeaders = keyvalue::mapOf(rows, false);
                                              });
                                          },
                                          KeyValueOptions{.keyCompletions = commonHeaderNames()}, m_sectionArea);
        area->addWidget(editor);
        m_refreshSection = [editor](const VelmoraRequest& r) { editor->refresh(keyvalue::rowsOf(r.headers, r.disabledHeaders)); };
        return;
    }
    if (m_section == 2) {
        auto* body = new QWidget(m_sectionArea);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout();
        auto* type = choices(kRequestBodyTypes, draft.body ? draft.body->type : defaultBody().type, QStringLiteral("Body Type"), body);
        row->addWidget(labelled(QStringLiteral("Body Type"), type, body));
        auto* format = new QPushButton(QStringLiteral("Format"), body);
        format->setProperty("flat", true);
        auto* clear = new QPushButton(QStringLiteral("Clear"), body);
        clear->setProperty("flat", true);
        row->addWidget(format, 0, Qt::AlignBottom);
        row->addWidget(clear, 0, Qt::AlignBottom);
        // The problem shares the buttons' line, one line high however long: the whole text is its tooltip.
        auto* message = new ElidingLabel(body);
        message->setTextFormat(Qt::PlainText);
        message->setObjectName(QStringLiteral("bodyError"));
        message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(message, 1, Qt::AlignVCenter);
        column->addLayout(row);
        auto* find = new FindBar(body);
        m_bodyFind = find;
        column->addWidget(find);
        auto* content = new QWidget(body);
        auto* contentLayout = new QVBoxLayout(content);
        contentLayout->setContentsMargins(0, 0, 0, 0);
        column->addWidget(content, 1);
        area->addWidget(body);

        // The content follows the body's type and size; its text and form stay whatever the type.
        enum class Shown { Nothing, Form, UrlForm, File, Text, ReadOnly };
        auto shown = std::make_shared<Shown>(Shown::Nothing);
        auto shownText = std::make_shared<std::size_t>(0); // the hash of the text the read-only view holds
        auto typedText = std::make_shared<TypedText>();     // what the text field holds
        auto editLarge = std::make_shared<bool>(false);    // the user chose to edit a large body in place
        auto text = std::make_shared<QPlainTextEdit*>(nullptr);
        auto readOnly = std::make_shared<CodeView*>(nullptr);
        auto form = std::make_shared<KeyValueEditor*>(nullptr);
        auto filePath = std::make_shared<QLineEdit*>(nullptr);
        auto outside = std::make_shared<QLabel*>(nullptr); // names a file from outside the project
        // What that mark was last worked out for: the disk is asked again only when the path or the allowances change,
        // never on every keystroke elsewhere in the request.
        auto outsideFor = std::make_shared<std::optional<std::pair<std::string, std::uint64_t>>>();
        auto found = std::make_shared<int>(-1); // the match shown, counting from 0
        const auto changeBody = [this](const std::function<void(RequestBodyData&)>& edit) {
            change([&](VelmoraRequest& r) {
                if (!r.body) r.body = defaultBody();
                edit(*r.body);
            });
        };
        m_refreshSection = [=, this](const VelmoraRequest& r) {
            static const RequestBodyData fallback = defaultBody();
            const RequestBodyData& current = r.body ? *r.body : fallback;
            // A text the field already holds stays there (the user may be typing in it); one that arrives from
            // elsewhere is measured.
            const bool heldHere = *shown == Shown::Text && current.text && *current.text == typedText->text;
            // Edit was chosen for the text in the field: another body (another request's) is measured anew.
            if (*editLarge && *shown == Shown::Text && !heldHere) *editLarge = false;
            const bool measure = current.text && !heldHere && !*editLarge && current.text->size() <= kEditInPlaceBytes;
            const std::size_t longLine = measure ? tooLongLine(*current.text) : 0;
            const bool large = current.text && (current.text->size() > kEditInPlaceBytes || longLine > 0) && !*editLarge;
            const Shown wanted = current.type == RequestBodyType::FormData     ? Shown::Form
                                 : current.type == RequestBodyType::UrlEncoded ? Shown::UrlForm
                                 : current.type == RequestBodyType::File       ? Shown::File
                                 : large                                       ? Shown::ReadOnly
                                                                               : Shown::Text;
            if (*shown != wanted) {
                *shown = wanted;
                clearLayout(contentLayout);
                *text = nullptr;
                *readOnly = nullptr;
                *form = nullptr;
                *filePath = nullptr;
                *outside = nullptr;
                *shownText = 0;
                *typedText = TypedText{};
                find->setVisible(false);
                find->setCount(-1, 0);
                if (wanted == Shown::File) {
                    auto* chooser = new QWidget(content);
                    auto* chooserRow = new QHBoxLayout(chooser);
                    chooserRow->setContentsMargins(0, 0, 0, 0);
                    *filePath = textField(QStringLiteral("File to send"), current.filePath.value_or(""), chooser);
                    (*filePath)->setObjectName(QStringLiteral("bodyFilePath"));
                    auto* choose = new QPushButton(QStringLiteral("Choose File…"), chooser);
                    choose->setObjectName(QStringLiteral("chooseBodyFile"));
                    chooserRow->addWidget(*filePath, 1);
                    chooserRow->addWidget(choose);
                    contentLayout->addWidget(chooser);
                    auto* hint = new QLabel(QStringLiteral("The file is sent as it is, with the type its name gives it. A file "
                                                           "inside the project is kept by its path from the project's folder."),
                                            content);
                    hint->setObjectName(QStringLiteral("smallHint"));
                    hint->setWordWrap(true);
                    contentLayout->addWidget(hint);
                    // Below the hint, where only empty space follows: the mark moves nothing when it comes or goes.
                    *outside = new QLabel(content);
                    (*outside)->setObjectName(QStringLiteral("bodyFileOutside"));
                    (*outside)->setTextFormat(Qt::PlainText);
                    (*outside)->setWordWrap(true);
                    contentLayout->addWidget(*outside);
                    contentLayout->addStretch();
                    QLineEdit* field = *filePath;
                    connect(field, &QLineEdit::editingFinished, this, [this, field, changeBody] {
                        const std::string typed = field->text().trimmed().toStdString();
                        if (m_draft && m_draft->body && m_draft->body->filePath.value_or("") == typed) return;
                        changeBody([&](RequestBodyData& b) { b.filePath = typed.empty() ? std::nullopt : std::optional(typed); });
                    });
                    connect(choose, &QPushButton::clicked, this, [this, changeBody] {
                        const QString chosen = m_chooseBodyFile ? m_chooseBodyFile()
                                                                : QFileDialog::getOpenFileName(this, QStringLiteral("Choose the file to send"), m_projectFolder);
                        if (chosen.isEmpty()) return;
                        const std::string stored = bodyFilePath(chosen, m_projectFolder).toStdString();
                        changeBody([&](RequestBodyData& b) { b.filePath = stored; });
                    });
                } else if (wanted == Shown::Form || wanted == Shown::UrlForm) {
                    *form = new KeyValueEditor(wanted == Shown::Form ? QStringLiteral("Form Data") : QStringLiteral("Form Fields"),
                                               keyvalue::rowsOf(current.formData, current.disabledFormData),
                                               [changeBody](const KeyValueRows& rows) {
                                                   changeBody([&](RequestBodyData& b) {
                                                       b.formData = keyvalue::mapOf(rows, true);
                                                       b.disabledFormData = keyvalue::mapOf(rows, false);
                                                   });
                                               },
                                               KeyValueOptions{}, content);
                    contentLayout->addWidget(*form);
                } else if (wanted == Shown::ReadOnly) {
                    auto* notice = new QWidget(content);
                    auto* noticeRow = new QHBoxLayout(notice);
                    noticeRow->setContentsMargins(0, 0, 0, 0);
                    const QString size = formatSize(static_cast<std::int64_t>(longLine > 0 ? longLine : current.text->size()));
                    auto* why = new QLabel((longLine > 0 ? QStringLiteral("This body has a line of %1: it is shown read-only, "
                                                                          "since editing it in place is slow.")
                                                         : QStringLiteral("This body is %1: it is shown read-only, since "
                                                                          "editing it in place is slow."))
                                               .arg(size),
                                           notice);
                    why->setObjectName(QStringLiteral("largeBodyNotice"));
                    why->setTextFormat(Qt::PlainText);
                    why->setWordWrap(true);
                    auto* edit = new QPushButton(QStringLiteral("Edit"), notice);
                    edit->setObjectName(QStringLiteral("editLargeBody"));
                    edit->setProperty("flat", true);
                    noticeRow->addWidget(why, 1);
                    noticeRow->addWidget(edit);
                    contentLayout->addWidget(notice);
                    connect(edit, &QPushButton::clicked, this, [this, editLarge] {
                        *editLarge = true;
                        if (m_draft && m_refreshSection) m_refreshSection(*m_draft);
                    });
                    *readOnly = new CodeView(content);
                    (*readOnly)->setObjectName(QStringLiteral("bodyReadOnly"));
                    (*readOnly)->setAccessibleName(QStringLiteral("Body"));
                    contentLayout->addWidget(*readOnly, 1);
                } else {
                    *text = new BodyTextEdit(content);
                    (*text)->setObjectName(QStringLiteral("bodyText"));
                    (*text)->setAccessibleName(QStringLiteral("Body"));
                    (*text)->setPlaceholderText(QStringLiteral("Body"));
                    // Latin text is laid out without shaping: a keystroke in a long line lays the line out again.
                    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                    fixed.setStyleStrategy(QFont::PreferNoShaping);
                    (*text)->setFont(fixed);
                    QPlainTextEdit* edit = *text;
                    m_marks->watch(edit, current.type == RequestBodyType::Json);
                    // Text set from a state is set while `loading`: what arrives here was typed. Each change is
                    // patched into the copy, so a keystroke never reads the whole document back.
                    connect(edit->document(), &QTextDocument::contentsChange, this,
                            [changeBody, edit, typedText](int position, int removed, int added) {
                                if (typedText->loading) return;
                                typedText->patch(*edit->document(), position, removed, added);
                                changeBody([&](RequestBodyData& b) { b.text = typedText->text; });
                            });
                    contentLayout->addWidget(edit);
                }
            }
            // The view follows the draft unless the user is typing in it.
            if (*text && !(*text)->hasFocus() && current.text.value_or("") != typedText->text) {
                typedText->load(**text, current.text.value_or(""));
            }
            if (*readOnly) {
                if (const std::size_t hash = textHash(current.text); hash != *shownText) {
                    const bool json = current.type == RequestBodyType::Json;
                    (*readOnly)->setRows(TextRows::of(SharedText(*current.text), json),
                                         json ? CodeView::Colouring::Json : CodeView::Colouring::Plain);
                    *shownText = hash;
                }
            }
            if (*form) (*form)->refresh(keyvalue::rowsOf(current.formData, current.disabledFormData));
            if (*filePath && !(*filePath)->hasFocus()) (*filePath)->setText(QString::fromStdString(current.filePath.value_or("")));
            if (*outside) {
                const std::pair key{current.filePath.value_or("") + '\n' + r.method, VelmoraController::bodyFileAllowances()};
                if (*outsideFor != key) {
                    *outsideFor = key;
                    const std::optional<std::string> far = VelmoraController::unallowedBodyFile(r, m_projectFolder.toStdString());
                    (*outside)->setText(far ? QStringLiteral("Outside the project: %1. Send asks before it goes.").arg(QString::fromStdString(*far))
                                            : QString());
                }
            } else {
                outsideFor->reset();
            }
            format->setVisible(current.type == RequestBodyType::Json);
            const QSignalBlocker quiet(type);
            type->setCurrentIndex(static_cast<int>(current.type));
            m_problemMessage = message;
        };
        connect(type, &QComboBox::activated, this, [changeBody](int index) {
            changeBody([&](RequestBodyData& b) { b.type = kRequestBodyTypes[static_cast<std::size_t>(index)].value; });
        });
        const auto formatBody = [this, changeBody] {
            if (m_draft->body.value_or(defaultBody()).type != RequestBodyType::Json) return;
            changeBody([&](RequestBodyData& b) { b.text = normalizeJson(b.text.value_or("")); });
        };
        connect(format, &QPushButton::clicked, this, formatBody);
        format->setToolTip(QStringLiteral("Format the JSON (Ctrl+Shift+F)"));
        // From anywhere in the body section, the text field included.
        auto* formatKeys = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F")), body);
        formatKeys->setContext(Qt::WidgetWithChildrenShortcut);
        connect(formatKeys, &QShortcut::activated, this, [this, formatBody] {
            formatBody();
            // The field being typed in shows the formatted text now, not when it is left.
            if (m_draft && m_refreshSection) {
                if (auto* focused = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget())) focused->clearFocus();
                m_refreshSection(*m_draft);
            }
        });
        connect(clear, &QPushButton::clicked, this, [this] { change([](VelmoraRequest& r) { r.body.reset(); }); });
        // Find in the text field or the read-only view: the text searched is the draft's, never the widget's.
        connect(find, &FindBar::searched, this, [this, find, text, readOnly, found](const QString& wanted) {
            *found = -1;
            const QByteArray needle = wanted.toUtf8();
            const std::string_view body = m_draft && m_draft->body && m_draft->body->text ? std::string_view(*m_draft->body->text) : std::string_view();
            const std::string_view what(needle.constData(), static_cast<std::size_t>(needle.size()));
            std::size_t count = 0;
            if (auto* edit = qobject_cast<BodyTextEdit*>(*text)) {
                count = edit->findAll(body, what, kMaxBodyMatches);
            } else if (*readOnly) {
                std::vector<std::size_t> offsets = wanted.isEmpty() ? std::vector<std::size_t>() : findAll(body, what, kMaxBodyMatches);
                count = offsets.size();
                (*readOnly)->setMatches(std::move(offsets), what.size());
            }
            find->setCount(-1, count, count == kMaxBodyMatches);
            if (count > 0) emit find->stepped(1);
        });
        connect(find, &FindBar::stepped, this, [find, text, readOnly, found](int direction) {
            auto* edit = qobject_cast<BodyTextEdit*>(*text);
            const auto total = static_cast<int>(edit ? edit->matchCount() : *readOnly ? (*readOnly)->matchCount() : 0);
            if (total == 0) {
                // An edit since the last search moved its matches: look again, once, when asked.
                if (!find->text().isEmpty()) emit find->searched(find->text());
                return;
            }
            *found = *found < 0 ? (direction > 0 ? 0 : total - 1) : (*found + direction + total) % total;
            if (edit) edit->showMatch(static_cast<std::size_t>(*found));
            else (*readOnly)->showMatch(static_cast<std::size_t>(*found));
            find->setCount(*found, static_cast<std::size_t>(total), static_cast<std::size_t>(total) == kMaxBodyMatches);
        });
        m_refreshSection(draft);
        return;
    }
    if (m_section == 4) {
        // The request's own time limits; an empty field takes the project's.
        auto* settings = new QWidget(m_sectionArea);
        auto* column = new QVBoxLayout(settings);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto* title = new QLabel(QStringLiteral("Time Limits"), settings);
        title->setObjectName(QStringLiteral("editorTitle"));
        column->addWidget(title);
        auto* limits = new TimeLimitFields([this](const RequestTimeouts& own) { change([&](VelmoraRequest& r) { r.timeouts = own; }); },
                                           settings);
        column->addWidget(limits);
        auto* hintRow = new QHBoxLayout();
        auto* hint = new QLabel(QStringLiteral("An empty field takes the project's limit."), settings);
        hint->setObjectName(QStringLiteral("fieldLabel"));
        hintRow->addWidget(hint);
        auto* project = new QPushButton(QStringLiteral("Project Time Limits…"), settings);
        project->setObjectName(QStringLiteral("projectTimeLimits"));
        project->setProperty("flat", true);
        connect(project, &QPushButton::clicked, this, [this] {
            if (m_actions.editProjectTimeouts) m_actions.editProjectTimeouts();
        });
        hintRow->addWidget(project);
        hintRow->addStretch();
        column->addLayout(hintRow);
        column->addStretch();
        area->addWidget(settings);
        m_refreshSection = [this, limits](const VelmoraRequest& r) {
            limits->show(r.timeouts, m_projectTimeouts.over(builtInTimeouts()), QStringLiteral("project"));
        };
        m_refreshSection(draft);
        return;
    }
    // Authentication: the fields of the chosen type; every other field keeps its value across type changes.
    auto* scroll = new QScrollArea(m_sectionArea);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* auth = new QWidget(scroll);
    auto* column = new QVBoxLayout(auth);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* type = choices(kAuthTypes, draft.auth.type, QStringLiteral("Auth Type"), auth);
    column->addWidget(labelled(QStringLiteral("Auth Type"), type, auth));
    const auto secretOrPlain = [auth](const QString& label, bool secret) {
        QLineEdit* edit = textField(label, "", auth);
        if (secret) edit->setEchoMode(QLineEdit::Password);
        return edit;
    };
    auto* token = secretOrPlain(QStringLiteral("Bearer Token"), true);
    auto* username = secretOrPlain(QStringLiteral("Username"), false);
    auto* password = secretOrPlain(QStringLiteral("Password"), true);
    auto* keyName = secretOrPlain(QStringLiteral("Key Name"), false);
    auto* keyValue = secretOrPlain(QStringLiteral("Key Value"), true);
    auto* location = choices(kApiKeyLocations, draft.auth.apiKeyLocation, QStringLiteral("Location"), auth);
    const std::vector<std::pair<QWidget*, AuthType>> rows{
        {labelled(QStringLiteral("Bearer Token"), token, auth), AuthType::Bearer},
        {labelled(QStringLiteral("Username"), username, auth), AuthType::Basic},
        {labelled(QStringLiteral("Password"), password, auth), AuthType::Basic},
        {labelled(QStringLiteral("Key Name"), keyName, auth), AuthType::ApiKey},
        {labelled(QStringLiteral("Key Value"), keyValue, auth), AuthType::ApiKey},
        {labelled(QStringLiteral("Location"), location, auth), AuthType::ApiKey}};
    for (const auto& [row, kind] : rows) column->addWidget(row);
    column->addStretch();
    scroll->setWidget(auth);
    area->addWidget(scroll);
    const auto bind = [this](QLineEdit* edit, std::optional<std::string> RequestAuth::*member) {
        connect(edit, &QLineEdit::textEdited, this, [this, member](const QString& text) {
            change([&](VelmoraRequest& r) { r.auth.*member = text.toStdString(); });
        });
    };
    bind(token, &RequestAuth::token);
    bind(username, &RequestAuth::username);
    bind(password, &RequestAuth::password);
    bind(keyName, &RequestAuth::apiKeyName);
    bind(keyValue, &RequestAuth::apiKeyValue);
    // A secret typed in as it is would go into the versioned file: once the field is left, it is offered as a
    // secret variable, once per value.
    const auto offerSecret = [this](QLineEdit* edit, std::optional<std::string> RequestAuth::*member, std::string name) {
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, member, name] {
            const std::string value = edit->text().toStdString();
            if (!m_actions.storeAsSecret || value.empty() || value.find("{{") != std::string::npos || !m_offeredSecrets.insert(std::hash<std::string>{}(value)).second)
                return;
            const std::optional<std::string> stored = m_actions.storeAsSecret(name, value);
            if (!stored) return;
            const std::string placeholder = "{{" + *stored + "}}";
            edit->setText(QString::fromStdString(placeholder));
            change([&](VelmoraRequest& r) { r.auth.*member = placeholder; });
        });
    };
    offerSecret(token, &RequestAuth::token, "token");
    offerSecret(password, &RequestAuth::password, "password");
    offerSecret(keyValue, &RequestAuth::apiKeyValue, "apiKey");
    connect(type, &QComboBox::activated, this, [this](int index) {
        change([&](VelmoraRequest& r) { r.auth.type = kAuthTypes[static_cast<std::size_t>(index)].value; });
    });
    connect(location, &QComboBox::activated, this, [this](int index) {
        change([&](VelmoraRequest& r) { r.auth.apiKeyLocation = kApiKeyLocations[static_cast<std::size_t>(index)].value; });
    });
    m_refreshSection = [=](const VelmoraRequest& r) {
        for (const auto& [row, kind] : rows) row->setVisible(kind == r.auth.type);
        showText(token, r.auth.token.value_or(""));
        showText(username, r.auth.username.value_or(""));
        showText(password, r.auth.password.value_or(""));
        showText(keyName, r.auth.apiKeyName.value_or(""));
        showText(keyValue, r.auth.apiKeyValue.value_or(""));
        const QSignalBlocker quietType(type);
        type->setCurrentIndex(static_cast<int>(r.auth.type));
        const QSignalBlocker quietLocation(location);
        location->setCurrentIndex(static_cast<int>(r.auth.apiKeyLocation));
    };
    m_refreshSection(draft);
}

} // namespace velmora
