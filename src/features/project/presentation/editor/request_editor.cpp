// The editor's frame: the name, method and buttons, the URL, the provenance chips and the section buttons, with the
// section shown under them. Fields are created anew only when another request becomes active or another section is
// chosen; otherwise a new state updates only the fields that do not have the focus, so typing is never disturbed.
#include "features/project/presentation/editor/request_editor.h"
#include "theme/app_theme.h"

#include "core/models/request_query.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/presentation/editor/body_section.h"
#include "features/project/presentation/editor/variable_marks.h"
#include "features/project/presentation/widgets/wrapping_row.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace velmora {

namespace {

// A body up to this size is checked as it is typed; a larger one on a worker, once the typing pauses.
constexpr std::size_t kCheckNowBytes = 64 * 1024;
constexpr int kCheckPauseMs = 300;

/// The method: the common ones to pick, any other token to type (PROPFIND, QUERY), nothing that is not a token.
QComboBox* methodField(const std::string& current, QWidget* parent)
{
    auto* box = new DropDown(parent);
    box->setMinimumWidth(120);
    box->setAccessibleName(QStringLiteral("Method"));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr); // a completion would show a method the draft does not hold
    for (const auto& value : kHttpMethods)
        box->addItem(QString::fromLatin1(value.label.data(), static_cast<int>(value.label.size())));
    box->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[!#$%&'*+\\-.^_`|~0-9A-Za-z]{0,64}")), box));
    box->setEditText(QString::fromStdString(current));
    return box;
}

} // namespace

RequestEditor::RequestEditor(DraftBook& book, EditorActions actions, QWidget* parent)
    : QWidget(parent)
    , m_book(book)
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

    m_bodyMarkPause = new QTimer(this);
    m_bodyMarkPause->setSingleShot(true);
    m_bodyMarkPause->setInterval(kCheckPauseMs);
    connect(m_bodyMarkPause, &QTimer::timeout, this, [this] { markUndefinedVariables(BodyScan::Now); });
    m_bodyCheckPause = new QTimer(this);
    m_bodyCheckPause->setSingleShot(true);
    m_bodyCheckPause->setInterval(kCheckPauseMs);
    connect(m_bodyCheckPause, &QTimer::timeout, this, [this] {
        if (!m_wantedCheck) return;
        const auto& [id, revision] = *m_wantedCheck;
        const VelmoraRequest* waiting = m_book.draft(id);
        if (!waiting || m_book.bodyRevision(id) != revision || !waiting->body || !waiting->body->text) return;
        m_bodyCheck.setFuture(QtConcurrent::run([id = id, revision = revision, text = *waiting->body->text] {
            return std::tuple{id, revision, jsonTextProblem(text)};
        }));
    });
    connect(&m_bodyCheck, &QFutureWatcherBase::finished, this, [this] {
        if (m_bodyCheck.isCanceled() || m_bodyCheck.future().resultCount() == 0) return;
        auto [id, revision, problem] = m_bodyCheck.result();
        m_book.noteBodyCheck(id, {.bodyRevision = revision, .problem = problem}); // dropped when typed on since
        if (m_draftId != id || m_book.bodyRevision(id) != revision) return;
        m_bodyProblem = std::move(problem);
        showBodyProblem();
    });
    // A field skips what arrives while the user types in it; once they leave it, it shows the draft again.
    // It catches up after the event that moved the focus: an edit that moves it (Add focuses its new row) finishes
    // first.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
        if (!old || !m_form || !m_form->isAncestorOf(old)) return;
        if (old != m_name && old != m_url && !qobject_cast<QPlainTextEdit*>(old)) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                const VelmoraRequest* shown = draft();
                if (!shown) return;
                showText(m_name, shown->name);
                showText(m_url, query::urlText(*shown));
                if (m_sectionView) m_sectionView->refresh(*shown);
            },
            Qt::QueuedConnection);
    });
}

RequestEditor::~RequestEditor()
{
    m_bodyCheck.disconnect(this);
    // The children go after this destructor, and a popup among them hands the focus back as it goes.
    disconnect(qApp, nullptr, this, nullptr);
}

const VelmoraRequest* RequestEditor::draft() const
{
    return m_draftId ? m_book.draft(*m_draftId) : nullptr;
}

void RequestEditor::edit(DraftPart part, const std::function<void(VelmoraRequest&)>& change)
{
    if (m_draftId && m_book.edit(*m_draftId, part, change) && m_actions.edited) m_actions.edited();
}

bool RequestEditor::openFindFor(QWidget* focus)
{
    return m_bodySection && m_bodySection->openFindFor(focus);
}

void RequestEditor::checkBody(const VelmoraRequest& shown)
{
    const std::uint64_t revision = m_book.bodyRevision(shown.id);
    if (const BodyCheck* known = m_book.bodyCheck(shown.id)) {
        m_bodyCheckPause->stop();
        m_bodyProblem = known->problem;
        return;
    }
    const bool json = shown.body && shown.body->type == RequestBodyType::Json && shown.body->text;
    if (!json || shown.body->text->size() <= kCheckNowBytes) {
        m_bodyCheckPause->stop();
        m_bodyProblem = validateJsonBody(shown);
        m_book.noteBodyCheck(shown.id, {.bodyRevision = revision, .problem = m_bodyProblem});
        return;
    }
    // The parse waits for a pause and leaves the UI thread.
    m_wantedCheck = std::pair(shown.id, revision);
    m_bodyCheckPause->start();
}

// Once, on the body's own line, whose room is kept whether or not there is a problem: typing never moves the text
// under the cursor. Another section tells it in the Body section's name.
void RequestEditor::showBodyProblem()
{
    if (m_bodySection) m_bodySection->showProblem(QString::fromStdString(m_bodyProblem.value_or("")));
    if (const VelmoraRequest* shown = draft()) markBodyOfMethod(*shown);
}

void RequestEditor::render(const std::optional<std::string>& selectedRequestId, bool hasTabs, RequestSection section,
                           bool isSending)
{
    const VelmoraRequest* shown = m_book.activeDraft(selectedRequestId);
    if (!shown) {
        m_draftId.reset();
        if (m_form) m_form->hide();
        m_placeholder->setText(hasTabs ? QStringLiteral("No request selected. Choose an open tab.")
                                       : QStringLiteral("Open a request from the collection tree to start editing."));
        m_placeholder->show();
        return;
    }
    m_placeholder->hide();
    const bool anotherRequest = m_draftId != shown->id;
    m_draftId = shown->id;
    if (anotherRequest || !m_form) build(*shown);
    m_form->show();
    bool sectionBuilt = false;
    if (section != m_section || anotherRequest) {
        m_section = section;
        for (std::size_t i = 0; i < m_sections.size(); ++i)
            m_sections[i]->setChecked(static_cast<RequestSection>(i) == section);
        buildSection(*shown);
        sectionBuilt = true;
    }
    showText(m_name, shown->name);
    showText(m_url, query::urlText(*shown));
    showText(m_method->lineEdit(), shown->method);
    // While the request is out the button ends the exchange instead; a second copy is never sent.
    m_send->setText(isSending ? QStringLiteral("Cancel") : QStringLiteral("Send"));
    m_send->setIcon(isSending ? lineIcon(LineIcon::Close, AppTheme::shown().scheme.onPrimary)
                              : lineIcon(LineIcon::Play, AppTheme::shown().scheme.onPrimary));
    m_isSending = isSending;
    showChips(*shown);

    // The body is looked at again only when it moved: a keystroke elsewhere never reads it.
    const std::uint64_t bodyRevision = m_book.bodyRevision(shown->id);
    const bool bodyMoved = anotherRequest || bodyRevision != m_seenBodyRevision;
    m_seenBodyRevision = bodyRevision;
    if (anotherRequest) m_bodyProblem.reset(); // never another request's answer while this one is checked
    if (bodyMoved) checkBody(*shown);
    if (m_sectionView && !sectionBuilt) m_sectionView->refresh(*shown);
    showBodyProblem();
    const bool largeBody = shown->body && shown->body->text && shown->body->text->size() > kCheckNowBytes;
    markUndefinedVariables(anotherRequest ? BodyScan::Now
                           : bodyMoved    ? (largeBody ? BodyScan::WhenPaused : BodyScan::Now)
                                          : BodyScan::Keep);
}

// The chips of the draft's provenance, made again only when it changes.
void RequestEditor::showChips(const VelmoraRequest& shown)
{
    if (m_chipsFor == shown.metadata) return;
    m_chipsFor = shown.metadata;
    clearLayout(m_chips->layout());
    auto* row = static_cast<QHBoxLayout*>(m_chips->layout());
    const auto chip = [this, row](const QString& text) {
        auto* label = new QLabel(text, m_chips);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("metadataChip"));
        row->addWidget(label);
    };
    // The chips that open a dialog are buttons.
    const auto action = [this, row](const QString& text, const std::function<void()>& open) {
        auto* button = new QPushButton(text, m_chips);
        button->setObjectName(QStringLiteral("metadataChip"));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [open] {
            if (open) open();
        });
        row->addWidget(button);
    };
    const RequestMetadata& metadata = shown.metadata;
    if (metadata.source == "openapi") action(QStringLiteral("OpenAPI"), m_actions.showSource);
    if (metadata.deprecated) chip(QStringLiteral("Deprecated"));
    if (metadata.missingFromSpec) chip(QStringLiteral("Missing"));
    if (metadata.conflicted) action(QStringLiteral("Conflict"), m_actions.showConflict);
    m_chips->setVisible(row->count() > 0);
    row->addStretch();
}

// A body on a method that seldom has one is allowed (some search APIs read a GET's body), but it must be seen
// before Send: the section's name says so, without moving anything.
void RequestEditor::markBodyOfMethod(const VelmoraRequest& draft)
{
    if (m_sections.size() <= static_cast<std::size_t>(RequestSection::Body)) return;
    const std::string& method = draft.method;
    const bool seldom = method == "GET" || method == "HEAD" || method == "DELETE" || method == "OPTIONS";
    const bool marked = seldom && draft.body && draft.body->hasContent();
    const QString name = QString::fromStdString(method);
    QPushButton* section = m_sections[static_cast<std::size_t>(RequestSection::Body)];
    if (m_bodyProblem && !(marked && method == "HEAD")) { // a HEAD's body never goes: what is wrong in it can wait
        section->setText(QStringLiteral("Body · invalid JSON"));
        section->setToolTip(QString::fromStdString(*m_bodyProblem));
        return;
    }
    section->setText(!marked            ? QStringLiteral("Body")
                     : method == "HEAD" ? QStringLiteral("Body · not sent with HEAD")
                                        : QStringLiteral("Body · sent with %1").arg(name));
    section->setToolTip(
        !marked ? QString()
        : method == "HEAD"
            ? QStringLiteral("A HEAD request never sends a body: this one stays in the request.")
            : QStringLiteral("This %1 request sends its body; some servers ignore or refuse one.").arg(name));
}

void RequestEditor::setProjectTimeouts(const RequestTimeouts& timeouts)
{
    if (timeouts == m_projectTimeouts) return;
    m_projectTimeouts = timeouts;
    if (!m_settingsSection) return;
    m_settingsSection->setProjectTimeouts(timeouts);
    if (const VelmoraRequest* shown = draft()) m_settingsSection->refresh(*shown);
}

void RequestEditor::setEnvironment(JsonValue variables, QString name, std::set<std::string> secrets,
                                   std::map<std::string, std::string> sources)
{
    if (variables == m_variables && name == m_environmentName && secrets == m_secrets && sources == m_variableSources)
        return;
    m_variables = std::move(variables);
    m_environmentName = std::move(name);
    m_secrets = std::move(secrets);
    m_variableSources = std::move(sources);
    m_marks->setVariables(m_variables, m_secrets, m_environmentName, m_variableSources);
    markUndefinedVariables(BodyScan::Now);
}

QString undefinedVariablesText(const std::vector<std::string>& names, const QString& environmentName)
{
    QStringList quoted;
    for (const std::string& name : names) quoted << QString::fromStdString(name);
    const QString where = environmentName.isEmpty() ? QStringLiteral("any environment") : environmentName;
    return quoted.join(QStringLiteral(", ")) + (names.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
           QStringLiteral(" not defined in ") + where;
}

void RequestEditor::markUndefinedVariables(BodyScan bodyScan)
{
    const VelmoraRequest* shown = draft();
    if (!m_form || !shown) return;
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
    // The body's text comes from the draft: reading a large editor back on every change would cost its size. A
    // large body is read again once the typing pauses, its marks staying as they were until then.
    if (bodyScan == BodyScan::WhenPaused) m_bodyMarkPause->start();
    if (bodyScan == BodyScan::Now) {
        m_bodyMarkPause->stop();
        m_bodyUndefined.clear();
        if (shown->body) collectUndefinedVariables(shown->body->text.value_or(""), m_variables.get(), m_bodyUndefined);
    }
    if (auto* body = m_form->findChild<QPlainTextEdit*>(); body && shown->body)
        mark(body, m_bodyUndefined, body->accessibleName());
}

void RequestEditor::build(const VelmoraRequest& draft)
{
    if (m_form) retire(m_form);
    m_sectionView = nullptr;
    m_bodySection = nullptr;
    m_settingsSection = nullptr;
    m_chipsFor.reset();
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
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        edit(DraftPart::Name, [&](VelmoraRequest& r) { r.name = text.toStdString(); });
    });
    top->addWidget(labelled(QStringLiteral("Request Name"), m_name, topRow), 1);
    m_method = methodField(draft.method, m_form);
    // Every keystroke that leaves a method is taken, as the name's are; the validator refuses any other character.
    connect(m_method->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::string method = methodToken(text.toStdString());
        if (!method.empty()) edit(DraftPart::Method, [&](VelmoraRequest& r) { r.method = method; });
    });
    connect(m_method, &QComboBox::textActivated, this, [this](const QString& text) {
        const std::string method = methodToken(text.toStdString());
        if (!method.empty()) edit(DraftPart::Method, [&](VelmoraRequest& r) { r.method = method; });
    });
    // Left empty or in small letters, the field shows what the draft holds ("get" is GET); empty is let through the
    // validator for that, and never taken as a method.
    connect(m_method->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        const VelmoraRequest* shown = this->draft();
        if (shown && m_method->currentText().toStdString() != shown->method) {
            const QSignalBlocker quiet(m_method);
            m_method->setEditText(QString::fromStdString(shown->method));
        }
    });
    top->addWidget(labelled(QStringLiteral("Method"), m_method, topRow), 0);
    top->addWidget(buildButtons(topRow), 0);
    column->addWidget(topRow);

    m_url = textField(QStringLiteral("URL"), query::urlText(draft), m_form);
    m_url->setObjectName(QStringLiteral("requestUrlField"));
    // The query typed or pasted into the URL becomes the parameters; the list shows them as they are typed.
    connect(m_url, &QLineEdit::textEdited, this, [this](const QString& text) {
        edit(DraftPart::Address, [&](VelmoraRequest& r) { query::setUrlText(r, text.toStdString()); });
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
    for (const auto& [section, name] : kRequestSections) {
        auto* segment = new QPushButton(QString::fromLatin1(name), m_form);
        segment->setObjectName(QStringLiteral("sectionSegment"));
        segment->setCheckable(true);
        group->addButton(segment, static_cast<int>(section));
        segments->addWidget(segment, 0);
        m_sections.push_back(segment);
    }
    connect(group, &QButtonGroup::idClicked, this,
            [this](int id) { m_actions.selectSection(static_cast<RequestSection>(id)); });
    column->addWidget(segmentRow);
    m_sectionArea = new QWidget(m_form);
    auto* area = new QVBoxLayout(m_sectionArea);
    area->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_sectionArea, 1);
    m_section.reset();
}

// Save, Copy as cURL and Send (Cancel while the request is out).
QWidget* RequestEditor::buildButtons(QWidget* parent)
{
    auto* buttonBox = new QWidget(parent);
    auto* buttons = new QHBoxLayout(buttonBox);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    auto* save =
        new QPushButton(lineIcon(LineIcon::Save, AppTheme::shown().scheme.onPrimary), QStringLiteral("Save"), m_form);
    save->setObjectName(QStringLiteral("saveRequest"));
    save->setProperty("primary", true);
    connect(save, &QPushButton::clicked, this, [this] { m_actions.save(); });
    auto* copy = new QPushButton(lineIcon(LineIcon::Copy), QStringLiteral("Copy as cURL"), m_form);
    copy->setObjectName(QStringLiteral("copyAsCurl"));
    connect(copy, &QPushButton::clicked, this, [this] { m_actions.copyAsCurl(); });
    m_send =
        new QPushButton(lineIcon(LineIcon::Play, AppTheme::shown().scheme.onPrimary), QStringLiteral("Send"), m_form);
    m_send->setObjectName(QStringLiteral("sendRequest"));
    m_send->setProperty("primary", true);
    connect(m_send, &QPushButton::clicked, this, [this] { m_isSending ? m_actions.cancel() : m_actions.send(); });
    buttons->addWidget(save);
    buttons->addWidget(copy);
    buttons->addWidget(m_send);
    return buttonBox;
}

void RequestEditor::buildSection(const VelmoraRequest& shown)
{
    clearLayout(m_sectionArea->layout());
    m_bodySection = nullptr;
    m_settingsSection = nullptr;
    DraftRef ref{.book = &m_book,
                 .id = shown.id,
                 .edited =
                     [this] {
                         if (m_actions.edited) m_actions.edited();
                     },
                 .resolve = m_actions.resolve};
    SectionView* view = nullptr;
    switch (*m_section) {
    case RequestSection::Params:
        view = new ParamsSection(std::move(ref), m_sectionArea);
        break;
    case RequestSection::Headers:
        view = new HeadersSection(std::move(ref), m_sectionArea);
        break;
    case RequestSection::Body: {
        const auto choose = [this] {
            return m_chooseBodyFile
                       ? m_chooseBodyFile()
                       : QFileDialog::getOpenFileName(this, QStringLiteral("Choose the file to send"), m_projectFolder);
        };
        m_bodySection = new BodySection(std::move(ref), m_marks, m_projectFolder, choose, m_sectionArea);
        view = m_bodySection;
        break;
    }
    case RequestSection::Auth:
        view = new AuthSection(std::move(ref), m_actions.storeAsSecret, m_offeredSecrets, m_sectionArea);
        break;
    case RequestSection::Tests:
        view = new TestsSection(std::move(ref), m_sectionArea);
        break;
    case RequestSection::Settings:
        m_settingsSection = new SettingsSection(std::move(ref), m_actions.editProjectTimeouts, m_sectionArea);
        m_settingsSection->setProjectTimeouts(m_projectTimeouts);
        view = m_settingsSection;
        break;
    }
    m_sectionView = view;
    m_sectionArea->layout()->addWidget(view);
    view->refresh(shown);
}

} // namespace velmora
