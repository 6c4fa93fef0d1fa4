// Placeholders made visible in the editor's fields: their colour, their value on hover, and completion of names.
#include "features/project/presentation/editor/variable_marks.h"

#include "core/utilities/placeholders.h"

#include "core/utilities/dynamic_variables.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/presentation/widgets/json_syntax.h"
#include "theme/app_theme.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringListModel>
#include <QSyntaxHighlighter>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

// Counted in UTF-16 units and applied only to the text shown on hover; the variable itself is not
// shortened.
constexpr int kLongestShownValue = 200;
// Colouring a body costs its size once, when it is shown, and a keystroke costs its line: larger bodies and longer
// lines are shown plain. A highlighter costs a block's length on every change even when it colours nothing, so a
// larger body has none.
constexpr int kLongestColouredBody = 256 * 1024;
constexpr int kLongestColouredLine = 4 * 1024;

// The end is exclusive: a placeholder starting at 4 with length 8 answers for positions 4 to 11,
// and 12 is already outside it. A position outside all of them gives nullopt, which eventFilter
// takes as "nothing to explain".
std::optional<PlaceholderRange> placeholderAt(const QString& text, int position)
{
    for (PlaceholderRange& range : placeholdersIn(text))
        if (position >= range.start && position < range.start + range.length) return std::move(range);
    return std::nullopt;
}

QColor definedColour()
{
    static const QColor colour = AppTheme::shown().scheme.primary;
    return colour;
}

QColor undefinedColour()
{
    return AppTheme::shown().paint.invalid;
}

/// JSON's colours and the placeholders', block by block: a keystroke colours its own line again, not the body.
class BodyHighlighter final : public QSyntaxHighlighter
{
public:
    /// Goes with the document, and is attached to it only when told.
    BodyHighlighter(QTextDocument* document, bool json, const VariableMarks& marks)
        : QSyntaxHighlighter(static_cast<QObject*>(document))
        , m_json(json)
        , m_marks(marks)
    {
    }

protected:
    // JSON colours go on first and placeholders second, because a later setFormat replaces an
    // earlier one on the same characters. A placeholder inside a JSON string therefore keeps its
    // own colour.
    void highlightBlock(const QString& text) override
    {
        // Leaving without setting a format shows the line plain, as the highlighter starts each
        // block with no formats.
        if (text.size() > kLongestColouredLine) return;
        if (m_json) {
            for (const JsonRun& run : buildJsonSyntaxSpans(text))
                if (run.kind != JsonRunKind::Other)
                    setFormat(static_cast<int>(run.begin), static_cast<int>(run.length), jsonRunColor(run.kind));
        }
        for (const PlaceholderRange& range : placeholdersIn(text)) {
            QTextCharFormat format;
            format.setForeground(m_marks.isDefined(range.name) ? definedColour() : undefinedColour());
            format.setFontWeight(QFont::DemiBold);
            setFormat(range.start, range.length, format);
        }
    }

private:
    bool m_json;
    // Read anew on every colouring, so setVariables only has to ask for a rehighlight. The
    // highlighter belongs to the document and does not keep the marks alive: they must exist for
    // as long as blocks are coloured.
    const VariableMarks& m_marks;
};

} // namespace

// Turns the shared parser's spans into Qt's terms. Positions stay in UTF-16 units, the same units
// that cursors and text formats count in, so callers can use them unconverted.
std::vector<PlaceholderRange> placeholdersIn(const QString& text)
{
    std::vector<PlaceholderRange> ranges;
    // A view of the string's own storage, not a copy; it holds only while the text is unchanged,
    // which is the length of this call.
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    // The qualified call picks the parser for views, not this function. For "x{{id}}" the span is
    // 1 to 7, which becomes start 1, length 6 and the name "id".
    for (const PlaceholderSpan& span : velmora::placeholdersIn(units))
        ranges.push_back(
            {static_cast<int>(span.begin), static_cast<int>(span.end - span.begin),
             text.mid(static_cast<qsizetype>(span.nameBegin), static_cast<qsizetype>(span.nameEnd - span.nameBegin))});
    return ranges;
}

// One completer serves every watched field: offerNames moves it to the field being typed in. It is
// not set on the fields themselves, since a line edit's own completer would replace the whole text
// and not just the name after the braces.
VariableMarks::VariableMarks(QObject* parent)
    : QObject(parent)
    , m_completer(new QCompleter(this))
    , m_names(new QStringListModel(this))
{
    m_completer->setModel(m_names);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setFilterMode(Qt::MatchStartsWith);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& name) { complete(name); });
}

void VariableMarks::setVariables(JsonValue variables, std::set<std::string> secrets, QString environmentName,
                                 std::map<std::string, std::string> sources)
{
    // Nothing changed means nothing to colour again; otherwise every call would go through each
    // watched field and body.
    if (variables == m_variables && secrets == m_secrets && environmentName == m_environmentName &&
        sources == m_sources)
        return;
    m_variables = std::move(variables);
    m_secrets = std::move(secrets);
    m_environmentName = std::move(environmentName);
    m_sources = std::move(sources);
    QStringList names;
    // Variables that are not an object contribute no names, and the list then holds only the
    // dynamic ones.
    if (m_variables.get().is_object())
        for (const auto& [name, value] : m_variables.get().items()) names << QString::fromStdString(name);
    // After "{{$" the dynamic ones are offered too.
    for (const std::string_view name : dynamicVariableNames())
        names << QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    m_names->setStringList(names);
    // Fields can be destroyed while they are watched. Their pointers have turned null by then and
    // are dropped first, because mark uses the field without checking it.
    std::erase_if(m_lines, [](const QPointer<QLineEdit>& edit) { return edit.isNull(); });
    for (const QPointer<QLineEdit>& edit : m_lines) mark(edit);
    std::erase_if(m_highlighters, [](const QPointer<QObject>& highlighter) { return highlighter.isNull(); });
    // The cast holds because watch puts nothing but BodyHighlighters in this list. It keeps them
    // as plain QObjects since their class is known only inside this source file.
    for (const QPointer<QObject>& highlighter : m_highlighters)
        static_cast<BodyHighlighter*>(highlighter.data())->rehighlight();
    // (A detached highlighter has no document, and rehighlighting it costs nothing.)
}

bool VariableMarks::isDefined(const QString& name) const
{
    return variableText(m_variables.get(), name.toStdString()).has_value();
}

// The cases go from a dynamic name without a value, to an undefined one, to a masked secret, to a
// value. A variable that has a value is therefore described by it even when its name is also a
// dynamic one.
QString VariableMarks::describe(const QString& name, bool reveal) const
{
    const std::optional<std::string> value = variableText(m_variables.get(), name.toStdString());
    if (!value && isDynamicVariable(name.toStdString()))
        return QStringLiteral("%1: a new value on every send").arg(name);
    if (!value) {
        return QStringLiteral("%1 is not defined in %2")
            .arg(name, m_environmentName.isEmpty() ? QStringLiteral("any environment") : m_environmentName);
    }
    // Masked before the value is put into any text, so the masked line does not even tell the
    // value's length.
    if (m_secrets.contains(name.toStdString()) && !reveal) return QStringLiteral("%1 = •••••••• (secret)").arg(name);
    QString shown = QString::fromStdString(*value);
    // A value of 250 units shows its first 200 and an ellipsis.
    if (shown.size() > kLongestShownValue) shown = shown.left(kLongestShownValue) + QStringLiteral("…");
    // The scope that supplied it: the environment's, else the collection's or a folder's.
    const auto source = m_sources.find(name.toStdString());
    // A recorded source wins over the environment's name. With neither, the bracketed part is left
    // out: "id = 7" instead of "id = 7 (from environment local)".
    const QString from = source != m_sources.end()     ? QString::fromStdString(source->second)
                         : m_environmentName.isEmpty() ? QString()
                                                       : QStringLiteral("from environment ") + m_environmentName;
    // Passing all the arguments in one call fills the places in a single pass, so a value
    // containing "%3" is shown as it is.
    return from.isEmpty() ? QStringLiteral("%1 = %2").arg(name, shown)
                          : QStringLiteral("%1 = %2 (%3)").arg(name, shown, from);
}

void VariableMarks::watch(QLineEdit* edit)
{
    // A second watch only marks the field again. Connecting twice would run the marking and the
    // name list twice for each keystroke.
    if (std::ranges::any_of(m_lines, [edit](const QPointer<QLineEdit>& watched) { return watched == edit; })) {
        mark(edit);
        return;
    }
    m_lines.emplace_back(edit);
    edit->installEventFilter(this);
    // textChanged also comes from text set by code, which has to be coloured too. The names hang
    // on textEdited instead, so filling a field from code does not open a list over it.
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { mark(edit); });
    connect(edit, &QLineEdit::textEdited, this, [this, edit] { offerNames(edit); });
    mark(edit);
}

// Decides from the text left of the cursor alone, so an opening "{{" further right does not count.
void VariableMarks::offerNames(QLineEdit* edit)
{
    const QString before = edit->text().left(edit->cursorPosition());
    const std::optional<std::size_t> name = openPlaceholderName(std::u16string_view(
        reinterpret_cast<const char16_t*>(before.utf16()), static_cast<std::size_t>(before.size())));
    // The list may be open for another field; it is hidden from here only when it belongs to this
    // one.
    if (!name || m_names->rowCount() == 0) {
        if (m_completer->widget() == edit) m_completer->popup()->hide();
        return;
    }
    const QString typed = before.mid(static_cast<qsizetype>(*name));
    // Kept for complete, which has to know how much to replace. With "/{{ba" and the cursor at its
    // end, the typed part is "ba" and this is 2.
    m_typedPrefix = static_cast<int>(typed.size());
    m_completer->setWidget(edit);
    m_completer->setCompletionPrefix(typed);
    if (m_completer->completionCount() == 0) {
        m_completer->popup()->hide();
        return;
    }
    // The cursor's rectangle is only as wide as the cursor, and the list takes its width from the
    // rectangle it is given.
    QRect at = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    at.setWidth(240);
    m_completer->complete(at);
}

// Relies on the cursor still standing right behind the prefix that offerNames measured.
void VariableMarks::complete(const QString& name)
{
    auto* edit = qobject_cast<QLineEdit*>(m_completer->widget());
    if (!edit) return;
    // The part of the name typed so far is replaced by the whole name, and the braces are closed unless they are.
    const bool closed = edit->text().mid(edit->cursorPosition()).trimmed().startsWith(QLatin1String("}}"));
    // Selecting the prefix makes insert replace it: "/{{ba" with "baseUrl" chosen turns into
    // "/{{baseUrl}}". When closing braces already follow, even after a space, only the name goes
    // in.
    edit->setSelection(edit->cursorPosition() - m_typedPrefix, m_typedPrefix);
    edit->insert(closed ? name : name + QStringLiteral("}}"));
}

void VariableMarks::watch(QPlainTextEdit* edit, bool json)
{
    // Mouse and tooltip events of a scrolling editor arrive at its viewport, so the filter sits
    // there and eventFilter goes back to the editor through the parent.
    edit->viewport()->installEventFilter(this);
    QTextDocument* document = edit->document();
    // Parented to the document, it is destroyed along with it, and the guarded pointer in the list
    // then turns null.
    auto* highlighter = new BodyHighlighter(document, json, *this);
    m_highlighters.emplace_back(highlighter);
    // Attaching or detaching changes the document's formats, which calls this again: that call is let pass.
    const auto fit = [highlighter, document, switching = std::make_shared<bool>(false)] {
        // Judged on every change, so a body that grows past the limit loses its highlighter and
        // one cut back to it gets it again. A body exactly at the limit is still coloured.
        QTextDocument* wanted = document->characterCount() <= kLongestColouredBody ? document : nullptr;
        // The flag is shared, not copied, since the connection keeps its own copy of this
        // function. Most edits end here, with the highlighter already where it belongs.
        if (*switching || highlighter->document() == wanted) return;
        *switching = true;
        highlighter->setDocument(wanted);
        *switching = false;
    };
    connect(document, &QTextDocument::contentsChanged, highlighter, fit);
    // A body that already has its text sends no change signal, so the first fit is made by hand.
    fit();
}

void VariableMarks::mark(QLineEdit* edit) const
{
    // The field's own text stays as typed: the colours are formats laid over it, the way an input method's are.
    QList<QInputMethodEvent::Attribute> formats;
    for (const PlaceholderRange& range : placeholdersIn(edit->text())) {
        QTextCharFormat format;
        format.setForeground(isDefined(range.name) ? definedColour() : undefinedColour());
        // A line edit counts these starts from its cursor, so the cursor's position is taken off:
        // a placeholder at 4 with the cursor at 10 is sent as -6.
        formats.append(QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, range.start - edit->cursorPosition(),
                                                    range.length, format));
    }
    // Sent even when no placeholder is left, as the empty list is what removes the colours of an
    // earlier text.
    QInputMethodEvent event(QString(), formats);
    QCoreApplication::sendEvent(edit, &event);
}

void VariableMarks::explain(const QString& name, QWidget* source, const QPoint& globalPos)
{
    // A secret without a value has nothing to reveal, so it gets the plain tooltip that says it is
    // undefined.
    if (!m_secrets.contains(name.toStdString()) || !isDefined(name)) {
        if (m_card) m_card->close();
        QToolTip::showText(globalPos, describe(name), source);
        return;
    }
    // A tooltip cannot hold a button: a small window of its own does, and stays while the pointer is on it or on
    // the field. Its value shows only while Show is pressed, and never outlives the card.
    QToolTip::hideText();
    if (m_card) m_card->close();
    // Closing the card deletes it, and m_card, being a guarded pointer, turns null by itself. The
    // timer and the button's connection end with it.
    auto* card = new QFrame(source->window(), Qt::ToolTip);
    card->setObjectName(QStringLiteral("variableCard"));
    card->setAttribute(Qt::WA_DeleteOnClose);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 6, 6, 6);
    auto* text = new QLabel(describe(name), card);
    text->setObjectName(QStringLiteral("variableCardText"));
    text->setTextFormat(Qt::PlainText);
    auto* show = new QToolButton(card);
    show->setObjectName(QStringLiteral("showSecret"));
    show->setText(QStringLiteral("Show"));
    show->setCheckable(true);
    row->addWidget(text);
    row->addWidget(show);
    // The text is asked for again at each press, so Show gives the value of that moment, and
    // releasing the button puts the mask back.
    connect(show, &QToolButton::toggled, card, [this, name, text, show](bool reveal) {
        text->setText(describe(name, reveal));
        show->setText(reveal ? QStringLiteral("Hide") : QStringLiteral("Show"));
    });
    auto* watch = new QTimer(card);
    watch->setInterval(400);
    // The pointer is polled because it may leave over other widgets or other windows. The field is
    // held by a guarded pointer: once it is gone, only the card itself keeps the card open.
    connect(watch, &QTimer::timeout, card, [card, source = QPointer<QWidget>(source)] {
        const QPoint pointer = QCursor::pos();
        const bool onSource = source && source->rect().contains(source->mapFromGlobal(pointer));
        if (!onSource && !card->geometry().contains(pointer)) card->close();
    });
    watch->start();
    card->adjustSize();
    card->move(globalPos + QPoint(0, 12));
    card->show();
    m_card = card;
}

// Returning true keeps the widget from handling the event as well. All other events, and tooltips
// away from a placeholder, go on to the widget as usual.
bool VariableMarks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
        const std::optional<PlaceholderRange> range = placeholderAt(edit->text(), edit->cursorPositionAt(help->pos()));
        if (!range) return false; // the field's own tooltip
        explain(range->name, edit, help->globalPos());
        return true;
    }
    if (auto* body = qobject_cast<QPlainTextEdit*>(watched->parent())) {
        const QTextCursor cursor = body->cursorForPosition(help->pos());
        // Looked up within the cursor's block, the same unit the highlighter colours, so what can
        // be explained matches what is marked.
        const std::optional<PlaceholderRange> range = placeholderAt(cursor.block().text(), cursor.positionInBlock());
        if (!range) return false;
        explain(range->name, body->viewport(), help->globalPos());
        return true;
    }
    return false;
}

} // namespace velmora
