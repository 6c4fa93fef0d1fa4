// The time limits of an exchange as fields of seconds, with the level below as their placeholder.
#include "features/project/presentation/widgets/time_limit_fields.h"

#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

namespace velmora {
namespace {

// Edits three optional limits that are kept in milliseconds but typed in seconds. show() stores
// this level's limits in m_own and fills the fields, and each edit by the user changes one member
// of m_own and passes the whole set to the callback. The fields' validator takes its upper bound
// from here, one day or 86400 seconds.
constexpr int kMostSeconds = 24 * 60 * 60;

// An unset limit gives empty text, which lets the placeholder show. 30000 becomes "30", while 1500
// leaves a remainder and becomes "1.500".
QString seconds(std::optional<std::int64_t> ms)
{
    if (!ms) return {};
    // Whole seconds as they are; a limit stored in finer steps keeps its fraction.
    return *ms % 1000 == 0 ? QString::number(*ms / 1000) : QString::number(static_cast<double>(*ms) / 1000.0, 'f', 3);
}

} // namespace

RequestTimeouts builtInTimeouts()
{
    return RequestTimeouts{.totalMs = RequestTimeouts::kBuiltInTotalMs,
                           .connectMs = RequestTimeouts::kBuiltInConnectMs,
                           .idleMs = RequestTimeouts::kBuiltInIdleMs};
}

TimeLimitFields::TimeLimitFields(std::function<void(const RequestTimeouts&)> changed, QWidget* parent)
    : QWidget(parent)
    , m_changed(std::move(changed))
{
    setObjectName(QStringLiteral("timeLimits"));
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    // The pointer to member selects the limit a field edits, so one handler serves all three.
    const auto limit = [&](const QString& label, std::optional<std::int64_t> RequestTimeouts::*member) {
        auto* edit = new QLineEdit(this);
        edit->setAccessibleName(label);
        edit->setValidator(new QIntValidator(1, kMostSeconds, edit));
        edit->setMaximumWidth(220);
        // textEdited fires for the user's edits and not for setText(), so filling the fields in
        // show() never calls m_changed.
        connect(edit, &QLineEdit::textEdited, this, [this, member](const QString& text) {
            bool whole = false;
            const int value = text.toInt(&whole);
            // Empty, zero or non-integer text unsets the limit; "15" is stored as 15000. Widening
            // to 64 bits before multiplying avoids int overflow.
            m_own.*member = whole && value > 0 ? std::optional<std::int64_t>(std::int64_t{value} * 1000) : std::nullopt;
            m_changed(m_own);
        });
        form->addRow(new QLabel(label, this), edit);
        return edit;
    };
    m_total = limit(QStringLiteral("In all (s)"), &RequestTimeouts::totalMs);
    m_connect = limit(QStringLiteral("To connect (s)"), &RequestTimeouts::connectMs);
    m_idle = limit(QStringLiteral("Without a byte (s)"), &RequestTimeouts::idleMs);
}

void TimeLimitFields::show(const RequestTimeouts& own, const RequestTimeouts& fallback, const QString& fallbackName)
{
    m_own = own;
    const auto fill = [&](QLineEdit* edit, std::optional<std::int64_t> value, std::optional<std::int64_t> under) {
        edit->setPlaceholderText(under ? QStringLiteral("%1 (%2)").arg(seconds(under), fallbackName)
                                       : QStringLiteral("none"));
        // A focused field keeps its text, so new state arriving while the user types does not
        // overwrite it. Equal text is skipped because setText() clears the undo history.
        if (!edit->hasFocus() && edit->text() != seconds(value)) edit->setText(seconds(value));
    };
    fill(m_total, own.totalMs, fallback.totalMs);
    fill(m_connect, own.connectMs, fallback.connectMs);
    fill(m_idle, own.idleMs, fallback.idleMs);
}

} // namespace velmora
