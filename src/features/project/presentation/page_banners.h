// The banners under the top bar besides the message: the update notice and the OpenAPI document notice. Their
// texts and buttons are pure functions of the state; a bar redraws only when they change.
#pragma once

#include "features/project/application/velmora_state.h"

#include <QFrame>
#include <QStringList>

#include <functional>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace velmora {

class PageDialog;

bool shouldShowUpdateBanner(const VelmoraState& state);
QString updateBannerText(const VelmoraState& state);
/// "Release Notes", "Later", "Update Now", "Restart Now": those whose condition holds, in this order.
QStringList updateBannerButtons(const VelmoraState& state);
/// "5.0 MB", or "download size unavailable" for 0 bytes.
QString downloadSize(std::int64_t bytes);
/// The release-notes dialog's first line, then one line per change.
QStringList updateNoteLines(const AppUpdateInfo& info);
/// The release-notes dialog, titled "Velmora " + the version.
PageDialog* updateNotesDialog(const AppUpdateInfo& info, QWidget* parent);

QString specBannerText(const std::string& path, bool changed);
/// "Re-import" or "Import", then "Force Re-import" when changed, then "Ignore".
QStringList specBannerButtons(bool changed);

/// A banner's text and buttons; each button calls the action with its own text.
class BannerBar final : public QFrame
{
    Q_OBJECT
public:
    BannerBar(const char* objectName, std::function<void(const QString&)> action, QWidget* parent);
    void present(const QString& text, const QStringList& buttons);
    [[nodiscard]] QString text() const;

private:
    std::function<void(const QString&)> m_action;
    QLabel* m_text = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    QStringList m_shownButtons;
};

} // namespace velmora
