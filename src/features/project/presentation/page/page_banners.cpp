// Banner texts follow the first rule that applies; buttons appear only while their action makes sense.
#include "features/project/presentation/page/page_banners.h"

#include "features/project/presentation/widgets/page_dialog.h"
#include "features/project/presentation/widgets/widget_tools.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace velmora {
// Decides from the application's state which notices the page shows, and draws them. Free
// functions derive the texts and buttons for the update and the specification;
// PageNotices::render() gathers the results, stops if nothing changed, and hands them to two
// BannerBars. The state's message goes to a banner of its own or to a toast, as needsReading()
// decides. Clicks travel back as an int, cast to the matching enum before the NoticeActions
// callback runs. Dismissing a version hides only the offer of that version: a finished download, a
// running installation or an error still shows.
bool shouldShowUpdateBanner(const VelmoraState& state)
{
    if (state.updateReadyToRestart || state.isInstallingUpdate || state.updateError) return true;
    return state.availableUpdate && state.availableUpdate->version != state.dismissedUpdateVersion;
}

// Zero is taken as an unknown size. Otherwise the size is in units of 1024 × 1024 bytes with one
// decimal: 5767168 bytes give "5.5 MB".
QString downloadSize(std::int64_t bytes)
{
    if (bytes == 0) return QStringLiteral("download size unavailable");
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

// The order matters because several conditions can hold at once: an error hides progress, and a
// finished download hides the offer it came from. An empty error text is passed over, and the next
// rule that fits supplies the words.
QString updateBannerText(const VelmoraState& state)
{
    if (state.updateError && !state.updateError->empty()) return fromUtf8(*state.updateError);
    if (state.updateReadyToRestart) return QStringLiteral("Update downloaded. Restart Velmora to finish installing.");
    if (state.isInstallingUpdate) {
        // Progress is a fraction, rounded to whole percent: 0.426 reads as 43%.
        QString text = QStringLiteral("Downloading update... ") +
                       QString::number(static_cast<long long>(std::llround(state.updateProgress * 100))) + u'%';
        if (state.updateCurrentFile && !state.updateCurrentFile->empty())
            text += QStringLiteral(" (") + fromUtf8(*state.updateCurrentFile) + u')';
        return text;
    }
    if (!state.availableUpdate) return QStringLiteral("Update status is unavailable.");
    return QStringLiteral("Velmora ") + fromUtf8(state.availableUpdate->version) + QStringLiteral(" is available (") +
           downloadSize(state.availableUpdate->downloadSizeBytes) + QStringLiteral(").");
}

namespace {

// Stores the enumerator as an int, so one button type serves both UpdateAction and SpecAction. The
// bar's callback must cast it back to the same enum.
template <typename Action> BannerButton button(const char* label, Action action)
{
    return BannerButton{QString::fromLatin1(label), static_cast<int>(action)};
}

} // namespace

// Each button has its own condition, so the sets overlap. An optional update on offer gets Release
// Notes, Later and Update Now; a mandatory one loses Later; an error with no known update leaves
// Later alone, unless a restart is due. The result may be empty, as while a mandatory update
// installs.
std::vector<BannerButton> updateBannerButtons(const VelmoraState& state)
{
    const bool available = state.availableUpdate.has_value();
    std::vector<BannerButton> buttons;
    if (available && !state.isInstallingUpdate) buttons.push_back(button("Release Notes", UpdateAction::ReleaseNotes));
    if ((!available || !state.availableUpdate->mandatory) && !state.updateReadyToRestart)
        buttons.push_back(button("Later", UpdateAction::Later));
    if (available && !state.isInstallingUpdate && !state.updateReadyToRestart)
        buttons.push_back(button("Update Now", UpdateAction::UpdateNow));
    if (state.updateReadyToRestart) buttons.push_back(button("Restart Now", UpdateAction::RestartNow));
    return buttons;
}

// The first line is present even without changes, and updateNotesDialog() relies on that when it
// takes front(). A change with type "Fix" reads "- [Fix] " and its message; a missing or empty
// type drops the brackets.
QStringList updateNoteLines(const AppUpdateInfo& info)
{
    QStringList lines{info.mandatory ? QStringLiteral("This update is required.")
                                     : QStringLiteral("This update is available to install.")};
    for (const AppUpdateChange& change : info.changes) {
        if (change.type && !change.type->empty())
            lines << QStringLiteral("- [") + fromUtf8(*change.type) + QStringLiteral("] ") + fromUtf8(change.message);
        else
            lines << QStringLiteral("- ") + fromUtf8(change.message);
    }
    return lines;
}

// Builds the dialog without opening it, which is left to the caller. The first line stays above
// the scroll area, so whether the update is required remains in view however long the list is.
PageDialog* updateNotesDialog(const AppUpdateInfo& info, QWidget* parent)
{
    auto* dialog = new PageDialog(parent, QStringLiteral("Velmora ") + fromUtf8(info.version), "updateNotes");
    const QStringList lines = updateNoteLines(info);
    auto* first = new QLabel(lines.front(), dialog);
    first->setTextFormat(Qt::PlainText);
    first->setObjectName(QStringLiteral("noteLine"));
    dialog->content()->addWidget(first);
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        auto* line = new QLabel(lines[i], list);
        // Plain text keeps QLabel from detecting markup in a message and rendering it as rich
        // text.
        line->setTextFormat(Qt::PlainText);
        line->setObjectName(QStringLiteral("noteLine"));
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(line);
    }
    // Takes up the spare height, so that a short list stays at the top instead of spreading out.
    column->addStretch();
    scroll->setWidget(list);
    dialog->content()->addWidget(scroll, 1);
    QObject::connect(dialog->addButton(QStringLiteral("Close")), &QPushButton::clicked, dialog, &QDialog::close);
    dialog->resize(520, 360);
    return dialog;
}

// No banner without both a workspace and a detected path. A change outranks the question of
// whether the document was ever imported, and the linked texts are reached only when neither
// earlier rule applied. An empty button list still means a banner, with text alone.
std::optional<std::pair<QString, std::vector<BannerButton>>> specBanner(const VelmoraState& state)
{
    if (!state.workspace || !state.detectedSpecPath) return std::nullopt;
    const QString path = fromUtf8(*state.detectedSpecPath);
    const BannerButton reimport = button("Re-import", SpecAction::Review);
    const BannerButton force = button("Force Re-import", SpecAction::ForceReview);
    const BannerButton ignore = button("Ignore", SpecAction::Ignore);
    using Buttons = std::vector<BannerButton>;
    if (state.specChanged)
        return std::pair(QStringLiteral("OpenAPI specification changed: ") + path, Buttons{reimport, force, ignore});
    // Import and Re-import send the same Review action and differ only in their label.
    if (!state.specImported())
        return std::pair(QStringLiteral("OpenAPI specification detected: ") + path,
                         Buttons{button("Import", SpecAction::Review), ignore});
    const QString linked = QStringLiteral("OpenAPI specification linked: ") + path;
    switch (state.specStep) {
    case SpecStep::InStep:
        return std::pair(linked + QStringLiteral(" \u00B7 in step with the last import"), Buttons{});
    case SpecStep::Changed: // and the change was ignored for now
        return std::pair(linked + QStringLiteral(" \u00B7 changed since the last import"), Buttons{reimport, force});
    case SpecStep::Unknown:
        break;
    }
    return std::pair(linked, Buttons{});
}

// The Review tip stands after the switch, so it is also the answer for a value that matches no
// case.
QString specButtonTip(SpecAction action)
{
    switch (action) {
    case SpecAction::ForceReview:
        return QStringLiteral(
            "Review the changes, then import them over your local edits: requests you changed take the "
            "document's version instead of being held back as conflicts");
    case SpecAction::Ignore:
        return QStringLiteral("Leave the document as it is for now: a later change of it is told again");
    case SpecAction::Review:
        break;
    }
    return QStringLiteral(
        "Review the document's changes, then import them; requests you changed are kept as conflicts");
}

// `action` is called without a check when a button is clicked, so it must not be empty. The bar
// starts hidden and appears with the first present().
BannerBar::BannerBar(const char* objectName, std::function<void(int action)> action, QWidget* parent)
    : QFrame(parent)
    , m_action(std::move(action))
{
    setObjectName(QString::fromLatin1(objectName));
    setProperty("banner", true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(8);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setObjectName(QStringLiteral("bannerText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_text, 1);
    m_buttons = new QHBoxLayout();
    m_buttons->setSpacing(8);
    row->addLayout(m_buttons);
    hide();
}

// Updates the bar in place and shows it. Text and buttons are compared separately, so a download
// going from 42% to 43% changes the label while the existing buttons, with any focus or press on
// them, stay.
void BannerBar::present(const QString& text, const std::vector<BannerButton>& buttons)
{
    if (m_text->text() != text) m_text->setText(text);
    if (buttons != m_shownButtons) {
        m_shownButtons = buttons;
        clearLayout(m_buttons);
        for (const BannerButton& shown : buttons) {
            auto* button = new QPushButton(shown.label, this);
            button->setObjectName(QStringLiteral("bannerButton"));
            // Tips are read only while buttons are being made, so setButtonTips() has to come
            // before the first present().
            if (m_tip) button->setToolTip(m_tip(shown.action));
            // The action is captured by value because `shown` refers to an element of the caller's
            // vector, which need not outlive this call.
            connect(button, &QPushButton::clicked, this, [this, action = shown.action] { m_action(action); });
            m_buttons->addWidget(button);
        }
    }
    setVisible(true);
}

QString BannerBar::text() const
{
    return m_text->text();
}

// Chooses between a banner that stays and a passing toast by looking for fixed phrases anywhere in
// the message. The match is case-sensitive, so rewording a message elsewhere can move it from one
// to the other.
bool needsReading(const std::string& message)
{
    // Keep the array size equal to the number of phrases: a spare element would be an empty view,
    // which is found in every message and would send them all to the banner.
    static constexpr std::array<std::string_view, 8> kFailures{
        "Request failed",     "OpenAPI import failed", "Could not ",   "Update failed",
        "could not be saved", "changed on disk",       "is available", "Restart Velmora"};
    return std::ranges::any_of(kFailures,
                               [&](std::string_view failure) { return message.find(failure) != std::string::npos; });
}

// Stacks the message, update and specification banners in that order. Each callback is tested
// before use, since calling an empty std::function throws.
PageNotices::PageNotices(NoticeActions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_messageBanner = new QFrame(this);
    m_messageBanner->setObjectName(QStringLiteral("messageBanner"));
    auto* banner = new QHBoxLayout(m_messageBanner);
    banner->setContentsMargins(16, 8, 12, 8);
    m_messageText = new QLabel(m_messageBanner);
    m_messageText->setTextFormat(Qt::PlainText);
    m_messageText->setObjectName(QStringLiteral("messageText"));
    m_messageText->setWordWrap(true);
    m_messageText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    banner->addWidget(m_messageText, 1);
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), m_messageBanner);
    dismiss->setObjectName(QStringLiteral("dismissMessage"));
    connect(dismiss, &QPushButton::clicked, this, [this] {
        if (m_actions.dismissMessage) m_actions.dismissMessage();
    });
    banner->addWidget(dismiss);
    m_messageBanner->hide();
    column->addWidget(m_messageBanner);
    m_updateBanner = new BannerBar(
        "updateBanner",
        [this](int action) {
            if (m_actions.updateButton) m_actions.updateButton(static_cast<UpdateAction>(action));
        },
        this);
    column->addWidget(m_updateBanner);
    m_specBanner = new BannerBar(
        "specBanner",
        [this](int action) {
            if (m_actions.specButton) m_actions.specButton(static_cast<SpecAction>(action));
        },
        this);
    // Set before any render(), so that the first buttons already get their tips.
    m_specBanner->setButtonTips([](int action) { return specButtonTip(static_cast<SpecAction>(action)); });
    column->addWidget(m_specBanner);
}

// Meant to be called again as the state changes. Everything shown is first collected in a Slice,
// and an unchanged one ends the call before any widget is touched.
void PageNotices::render(const VelmoraState& state)
{
    Slice next{.message = state.message};
    if (shouldShowUpdateBanner(state)) next.update.emplace(updateBannerText(state), updateBannerButtons(state));
    next.document = specBanner(state);
    if (!m_drawn.changes(next)) return;

    const bool banner = next.message && needsReading(*next.message);
    m_messageBanner->setVisible(banner);
    if (banner) m_messageText->setText(fromUtf8(*next.message));
    // Forgetting the last toast here lets the same text be announced again later: "Saved", then no
    // message, then "Saved" gives two toasts, while "Saved" kept through other changes gives one.
    if (!next.message || banner)
        m_toasted.reset();
    else if (m_toasted != next.message) { // the same notice, still in the state, is shown once
        m_toasted = next.message;
        if (m_actions.toast) m_actions.toast(fromUtf8(*next.message));
    }
    if (next.update)
        m_updateBanner->present(next.update->first, next.update->second);
    else
        m_updateBanner->hide();
    if (next.document)
        m_specBanner->present(next.document->first, next.document->second);
    else
        m_specBanner->hide();
}

} // namespace velmora
