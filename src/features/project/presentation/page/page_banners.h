// The notices under the top bar: the message banner, the update notice and the OpenAPI document notice. Their
// texts and buttons are pure functions of the state; a bar redraws only when they change.
#pragma once

#include "features/project/application/velmora_state.h"
#include "features/project/presentation/widgets/drawn_slice.h"

#include <QFrame>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace velmora {

class PageDialog;

/// A banner's button: its label, and its action as a value of the banner's own kind of action.
struct BannerButton
{
    QString label;
    int action = 0;
    friend bool operator==(const BannerButton&, const BannerButton&) = default;
};

enum class UpdateAction
{
    ReleaseNotes,
    Later,
    UpdateNow,
    RestartNow
};
enum class SpecAction
{
    Review,
    ForceReview,
    Ignore
};

bool shouldShowUpdateBanner(const VelmoraState& state);
QString updateBannerText(const VelmoraState& state);
/// "Release Notes", "Later", "Update Now", "Restart Now": those whose condition holds, in this order.
std::vector<BannerButton> updateBannerButtons(const VelmoraState& state);
/// "5.0 MB", or "download size unavailable" for 0 bytes.
QString downloadSize(std::int64_t bytes);
/// The release-notes dialog's first line, then one line per change.
QStringList updateNoteLines(const AppUpdateInfo& info);
/// The release-notes dialog, titled "Velmora " + the version.
PageDialog* updateNotesDialog(const AppUpdateInfo& info, QWidget* parent);

/// The document banner's text and buttons: a document not imported yet is "detected", with "Import" and "Ignore";
/// one that changed since its import offers "Re-import", "Force Re-import" and "Ignore"; an imported one says that
/// it is linked and, once known, whether it is in step with the last import. None without a document.
std::optional<std::pair<QString, std::vector<BannerButton>>> specBanner(const VelmoraState& state);
/// What a document banner's button does, as its tooltip.
QString specButtonTip(SpecAction action);

/// A banner's text and buttons; each button calls the action with its own action value.
class BannerBar final : public QFrame
{
    Q_OBJECT
public:
    BannerBar(const char* objectName, std::function<void(int action)> action, QWidget* parent);
    void present(const QString& text, const std::vector<BannerButton>& buttons);
    /// Each button's tooltip, from its action.
    void setButtonTips(std::function<QString(int action)> tip) { m_tip = std::move(tip); }
    [[nodiscard]] QString text() const;

private:
    std::function<void(int)> m_action;
    std::function<QString(int)> m_tip;
    QLabel* m_text = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    std::vector<BannerButton> m_shownButtons;
};

/// Whether the notice is a failure or something to decide, which stays in the banner until dismissed; every other
/// notice ("Request saved", "HTTP 200 in 26 ms") is a toast that fades by itself.
bool needsReading(const std::string& message);

struct NoticeActions
{
    std::function<void()> dismissMessage;
    std::function<void(UpdateAction)> updateButton;
    std::function<void(SpecAction)> specButton;
    std::function<void(const QString& notice)> toast; // a routine notice, once per notice of the state
};

/// The page's notices under the top bar: the message banner, the update banner and the document banner. It redraws
/// only when what they show changed.
class PageNotices final : public QWidget
{
    Q_OBJECT
public:
    PageNotices(NoticeActions actions, QWidget* parent);

    void render(const VelmoraState& state);

private:
    struct Slice
    {
        std::optional<std::string> message;
        std::optional<std::pair<QString, std::vector<BannerButton>>> update;
        std::optional<std::pair<QString, std::vector<BannerButton>>> document;
        friend bool operator==(const Slice&, const Slice&) = default;
    };

    NoticeActions m_actions;
    DrawnSlice<Slice> m_drawn;
    QFrame* m_messageBanner = nullptr;
    QLabel* m_messageText = nullptr;
    BannerBar* m_updateBanner = nullptr;
    BannerBar* m_specBanner = nullptr;
    std::optional<std::string> m_toasted; // the routine notice of the state, already shown as a toast
};

} // namespace velmora
