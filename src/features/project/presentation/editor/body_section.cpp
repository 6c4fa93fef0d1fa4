// The Body section. Its text is the draft's own: typing patches the draft in place, and what the view holds is
// known by the body's revision, so a keystroke anywhere never copies or reads the whole body.
#include "features/project/presentation/editor/body_section.h"

#include "core/errors.h"
#include "core/utilities/text_search.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/application/velmora_controller.h"
#include "features/project/presentation/editor/body_text_edit.h"
#include "features/project/presentation/editor/key_value_editor.h"
#include "features/project/presentation/editor/variable_marks.h"
#include "features/project/presentation/widgets/code_view.h"
#include "features/project/presentation/widgets/find_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmora {

namespace {

// A body above this size is shown read-only until the user chooses to edit it: a text field re-lays out and copies
// the whole body on every keystroke.
constexpr std::size_t kEditInPlaceBytes = 1024 * 1024;
// Nor is a line this long edited in place: a keystroke lays its whole line out again, and a megabyte of minified
// JSON on one line takes a tenth of a second each time.
constexpr std::size_t kLongestEditableLine = 64 * 1024;
// More matches than anyone steps through; the count then says "at least".
constexpr std::size_t kMaxBodyMatches = 100'000;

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

std::optional<std::string> validateJsonBody(const VelmoraRequest& request)
{
    if (!request.body || request.body->type != RequestBodyType::Json || !request.body->text) return std::nullopt;
    return jsonTextProblem(*request.body->text);
}

QString bodyFilePath(const QString& chosen, const QString& projectFolder)
{
    if (projectFolder.isEmpty()) return chosen;
    const QString relative = QDir(projectFolder).relativeFilePath(chosen);
    const bool inside = !relative.startsWith(QStringLiteral("../")) && relative != QStringLiteral("..") &&
                        !QDir::isAbsolutePath(relative);
    return inside ? relative : QFileInfo(chosen).absoluteFilePath();
}

RequestBodyData defaultBody()
{
    return RequestBodyData{.type = RequestBodyType::Json, .text = "{\n  \n}"};
}

void TypedText::load(QPlainTextEdit& edit, const std::string& text)
{
    loading = true;
    edit.setPlainText(QString::fromStdString(text));
    loading = false;
    // The field turns "\r\n" and a lone "\r" into one line break: positions then no longer match, so the first edit
    // reads the whole document back.
    ascii = isAscii(text) && text.find('\r') == std::string::npos;
}

void TypedText::patch(std::string& text, const QTextDocument& document, int position, int removed, int added)
{
    if (ascii && position >= 0 && removed >= 0 && added >= 0 &&
        static_cast<std::size_t>(position) + static_cast<std::size_t>(removed) <= text.size()) {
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

BodySection::BodySection(DraftRef draft, VariableMarks* marks, const QString& projectFolder,
                         std::function<QString()> chooseFile, QWidget* parent)
    : SectionView(std::move(draft), parent)
    , m_marks(marks)
    , m_projectFolder(projectFolder)
    , m_chooseFile(std::move(chooseFile))
{
    const VelmoraRequest& shown = *m_draft.get();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    m_type = choices(kRequestBodyTypes, shown.body ? shown.body->type : defaultBody().type, QStringLiteral("Body Type"),
                     this);
    row->addWidget(labelled(QStringLiteral("Body Type"), m_type, this));
    auto* format = new QPushButton(QStringLiteral("Format"), this);
    format->setProperty("flat", true);
    format->setToolTip(QStringLiteral("Format the JSON (Ctrl+Shift+F)"));
    m_format = format;
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setProperty("flat", true);
    row->addWidget(format, 0, Qt::AlignBottom);
    row->addWidget(clear, 0, Qt::AlignBottom);
    // The problem shares the buttons' line, one line high however long: the whole text is its tooltip.
    m_problem = new ElidingLabel(this);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setObjectName(QStringLiteral("bodyError"));
    m_problem->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_problem, 1, Qt::AlignVCenter);
    column->addLayout(row);
    m_find = new FindBar(this);
    column->addWidget(m_find);
    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_content, 1);

    // The text and the form stay whatever the type: switching between them loses nothing.
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        editBody([&](RequestBodyData& b) { b.type = kRequestBodyTypes[static_cast<std::size_t>(index)].value; },
                 holdsDraft());
    });
    connect(format, &QPushButton::clicked, this, [this] { this->format(); });
    // From anywhere in the body section, the text field included.
    auto* formatKeys = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F")), this);
    formatKeys->setContext(Qt::WidgetWithChildrenShortcut);
    connect(formatKeys, &QShortcut::activated, this, [this] {
        this->format();
        // The field being typed in shows the formatted text now, not when it is left.
        if (auto* focused = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget())) focused->clearFocus();
        if (const VelmoraRequest* current = m_draft.get()) refresh(*current);
    });
    connect(clear, &QPushButton::clicked, this,
            [this] { m_draft.edit(DraftPart::Body, [](VelmoraRequest& r) { r.body.reset(); }); });
    // Find in the text field or the read-only view: the text searched is the draft's, never the widget's.
    connect(m_find, &FindBar::searched, this, &BodySection::search);
    connect(m_find, &FindBar::stepped, this, &BodySection::step);
}

void BodySection::editBody(const std::function<void(RequestBodyData&)>& change, bool viewHoldsResult)
{
    const bool edited = m_draft.book->edit(m_draft.id, DraftPart::Body, [&](VelmoraRequest& r) {
        if (!r.body) r.body = defaultBody();
        change(*r.body);
    });
    if (!edited) return;
    // Known before the page redraws: the view then keeps what it holds, the user's cursor with it.
    if (viewHoldsResult) m_shownRevision = m_draft.bodyRevision();
    if (m_draft.edited) m_draft.edited();
}

bool BodySection::holdsDraft() const
{
    return m_shownRevision == m_draft.bodyRevision();
}

void BodySection::format()
{
    const VelmoraRequest* current = m_draft.get();
    if (!current || current->body.value_or(defaultBody()).type != RequestBodyType::Json) return;
    editBody([&](RequestBodyData& b) { b.text = normalizeJson(b.text.value_or("")); });
}

bool BodySection::openFindFor(QWidget* focus)
{
    if (!focus || !isAncestorOf(focus)) return false;
    m_find->open();
    return true;
}

void BodySection::showProblem(const QString& problem)
{
    m_problem->setFullText(problem);
}

void BodySection::refresh(const VelmoraRequest& draft)
{
    static const RequestBodyData fallback = defaultBody();
    const RequestBodyData& current = draft.body ? *draft.body : fallback;
    const std::uint64_t revision = m_draft.bodyRevision();
    // A text the view already holds stays there (the user may be typing in it); one that arrives from elsewhere
    // is measured.
    const bool held = (m_shown == Shown::Text || m_shown == Shown::ReadOnly) && m_shownRevision == revision;
    // Edit was chosen for the text in the field: another body (another request's) is measured anew.
    if (m_editLarge && m_shown == Shown::Text && !held) m_editLarge = false;
    const bool textType = current.type != RequestBodyType::FormData && current.type != RequestBodyType::UrlEncoded &&
                          current.type != RequestBodyType::File;
    std::size_t longLine = 0;
    bool large = false;
    if (held) {
        large = m_shown == Shown::ReadOnly && !m_editLarge;
    } else if (textType && current.text && !m_editLarge) {
        longLine = current.text->size() <= kEditInPlaceBytes ? tooLongLine(*current.text) : 0;
        large = current.text->size() > kEditInPlaceBytes || longLine > 0;
    }
    const Shown wanted = current.type == RequestBodyType::FormData     ? Shown::Form
                         : current.type == RequestBodyType::UrlEncoded ? Shown::UrlForm
                         : current.type == RequestBodyType::File       ? Shown::File
                         : large                                       ? Shown::ReadOnly
                                                                       : Shown::Text;
    if (m_shown != wanted) show(wanted, current, longLine);
    // The view follows the draft unless the user is typing in it.
    if (m_text && !m_text->hasFocus() && m_shownRevision != revision) {
        m_typed.load(*m_text, current.text.value_or(""));
        m_shownRevision = revision;
    }
    if (m_readOnly && m_shownRevision != revision) {
        const bool json = current.type == RequestBodyType::Json;
        m_readOnly->setRows(TextRows::of(SharedText(current.text.value_or("")), json),
                            json ? CodeView::Colouring::Json : CodeView::Colouring::Plain);
        m_shownRevision = revision;
    }
    if (m_form) m_form->refresh(keyvalue::rowsOf(current.formData, current.disabledFormData));
    if (m_filePath && !m_filePath->hasFocus())
        m_filePath->setText(QString::fromStdString(current.filePath.value_or("")));
    markOutsideFile(draft);
    m_format->setVisible(current.type == RequestBodyType::Json);
    const QSignalBlocker quiet(m_type);
    m_type->setCurrentIndex(static_cast<int>(current.type));
}

void BodySection::markOutsideFile(const VelmoraRequest& draft)
{
    if (!m_outside) {
        m_outsideFor.reset();
        return;
    }
    const std::string path = draft.body ? draft.body->filePath.value_or("") : std::string();
    const std::pair key{path + '\n' + draft.method, VelmoraController::bodyFileAllowances()};
    if (m_outsideFor == key) return;
    m_outsideFor = key;
    const std::optional<std::string> far = VelmoraController::unallowedBodyFile(draft, m_projectFolder.toStdString());
    m_outside->setText(
        far ? QStringLiteral("Outside the project: %1. Send asks before it goes.").arg(QString::fromStdString(*far))
            : QString());
}

void BodySection::show(Shown wanted, const RequestBodyData& body, std::size_t longLine)
{
    m_shown = wanted;
    clearLayout(m_contentLayout);
    m_text = nullptr;
    m_readOnly = nullptr;
    m_form = nullptr;
    m_filePath = nullptr;
    m_outside = nullptr;
    m_shownRevision = 0;
    m_typed = TypedText{};
    m_find->setVisible(false);
    m_find->setCount(-1, 0);
    switch (wanted) {
    case Shown::File:
        buildFile(body);
        break;
    case Shown::Form:
    case Shown::UrlForm:
        m_form = new KeyValueEditor(
            wanted == Shown::Form ? QStringLiteral("Form Data") : QStringLiteral("Form Fields"),
            keyvalue::rowsOf(body.formData, body.disabledFormData),
            [this](const KeyValueRows& rows) {
                editBody(
                    [&](RequestBodyData& b) {
                        b.formData = keyvalue::mapOf(rows, true);
                        b.disabledFormData = keyvalue::mapOf(rows, false);
                    },
                    holdsDraft());
            },
            KeyValueOptions{}, m_content);
        m_contentLayout->addWidget(m_form);
        break;
    case Shown::ReadOnly:
        buildReadOnlyNotice(body, longLine);
        break;
    case Shown::Text:
        buildTextField(body);
        break;
    case Shown::Nothing:
        break;
    }
}

void BodySection::buildFile(const RequestBodyData& body)
{
    auto* chooser = new QWidget(m_content);
    auto* chooserRow = new QHBoxLayout(chooser);
    chooserRow->setContentsMargins(0, 0, 0, 0);
    m_filePath = textField(QStringLiteral("File to send"), body.filePath.value_or(""), chooser);
    m_filePath->setObjectName(QStringLiteral("bodyFilePath"));
    auto* choose = new QPushButton(QStringLiteral("Choose File…"), chooser);
    choose->setObjectName(QStringLiteral("chooseBodyFile"));
    chooserRow->addWidget(m_filePath, 1);
    chooserRow->addWidget(choose);
    m_contentLayout->addWidget(chooser);
    auto* hint = new QLabel(QStringLiteral("The file is sent as it is, with the type its name gives it. A file "
                                           "inside the project is kept by its path from the project's folder."),
                            m_content);
    hint->setObjectName(QStringLiteral("smallHint"));
    hint->setWordWrap(true);
    m_contentLayout->addWidget(hint);
    // Below the hint, where only empty space follows: the mark moves nothing when it comes or goes.
    m_outside = new QLabel(m_content);
    m_outside->setObjectName(QStringLiteral("bodyFileOutside"));
    m_outside->setTextFormat(Qt::PlainText);
    m_outside->setWordWrap(true);
    m_contentLayout->addWidget(m_outside);
    m_contentLayout->addStretch();
    QLineEdit* field = m_filePath;
    connect(field, &QLineEdit::editingFinished, this, [this, field] {
        const std::string typed = field->text().trimmed().toStdString();
        const VelmoraRequest* current = m_draft.get();
        if (current && current->body && current->body->filePath.value_or("") == typed) return;
        editBody([&](RequestBodyData& b) { b.filePath = typed.empty() ? std::nullopt : std::optional(typed); },
                 holdsDraft());
    });
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString chosen = m_chooseFile();
        if (chosen.isEmpty()) return;
        const std::string stored = bodyFilePath(chosen, m_projectFolder).toStdString();
        editBody([&](RequestBodyData& b) { b.filePath = stored; }, holdsDraft());
    });
}

void BodySection::buildReadOnlyNotice(const RequestBodyData& body, std::size_t longLine)
{
    auto* notice = new QWidget(m_content);
    auto* noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    const QString size = formatSize(static_cast<std::int64_t>(longLine > 0 ? longLine : body.text.value_or("").size()));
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
    m_contentLayout->addWidget(notice);
    connect(edit, &QPushButton::clicked, this, [this] {
        m_editLarge = true;
        if (const VelmoraRequest* current = m_draft.get()) refresh(*current);
    });
    m_readOnly = new CodeView(m_content);
    m_readOnly->setObjectName(QStringLiteral("bodyReadOnly"));
    m_readOnly->setAccessibleName(QStringLiteral("Body"));
    m_contentLayout->addWidget(m_readOnly, 1);
}

void BodySection::buildTextField(const RequestBodyData& body)
{
    auto* edit = new BodyTextEdit(m_content);
    m_text = edit;
    edit->setObjectName(QStringLiteral("bodyText"));
    edit->setAccessibleName(QStringLiteral("Body"));
    edit->setPlaceholderText(QStringLiteral("Body"));
    // Latin text is laid out without shaping: a keystroke in a long line lays the line out again.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setStyleStrategy(QFont::PreferNoShaping);
    edit->setFont(fixed);
    m_marks->watch(edit, body.type == RequestBodyType::Json);
    // Text set from a state is set while `loading`: what arrives here was typed, and is patched into the draft's
    // text where it stands. A draft whose body changed while the user typed takes the field's text whole.
    connect(edit->document(), &QTextDocument::contentsChange, this, [this, edit](int position, int removed, int added) {
        if (m_typed.loading) return;
        const bool held = holdsDraft();
        editBody(
            [&](RequestBodyData& b) {
                if (!b.text) b.text.emplace();
                if (held) {
                    m_typed.patch(*b.text, *edit->document(), position, removed, added);
                } else {
                    b.text = documentText(*edit->document());
                    m_typed.ascii = isAscii(*b.text);
                }
            },
            true);
    });
    m_contentLayout->addWidget(edit);
}

void BodySection::search(const QString& wanted)
{
    m_found = -1;
    const QByteArray needle = wanted.toUtf8();
    const VelmoraRequest* current = m_draft.get();
    const std::string_view body =
        current && current->body && current->body->text ? std::string_view(*current->body->text) : std::string_view();
    const std::string_view what(needle.constData(), static_cast<std::size_t>(needle.size()));
    std::size_t count = 0;
    if (auto* edit = qobject_cast<BodyTextEdit*>(m_text)) {
        count = edit->findAll(body, what, kMaxBodyMatches);
    } else if (m_readOnly) {
        std::vector<std::size_t> offsets =
            wanted.isEmpty() ? std::vector<std::size_t>() : findAll(body, what, kMaxBodyMatches);
        count = offsets.size();
        m_readOnly->setMatches(std::move(offsets), what.size());
    }
    m_find->setCount(-1, count, count == kMaxBodyMatches);
    if (count > 0) step(1);
}

void BodySection::step(int direction)
{
    auto* edit = qobject_cast<BodyTextEdit*>(m_text);
    const auto total = static_cast<int>(edit ? edit->matchCount() : m_readOnly ? m_readOnly->matchCount() : 0);
    if (total == 0) {
        // An edit since the last search moved its matches: look again, once, when asked.
        if (!m_find->text().isEmpty()) search(m_find->text());
        return;
    }
    m_found = m_found < 0 ? (direction > 0 ? 0 : total - 1) : (m_found + direction + total) % total;
    if (edit)
        edit->showMatch(static_cast<std::size_t>(m_found));
    else
        m_readOnly->showMatch(static_cast<std::size_t>(m_found));
    m_find->setCount(m_found, static_cast<std::size_t>(total), static_cast<std::size_t>(total) == kMaxBodyMatches);
}

} // namespace velmora
