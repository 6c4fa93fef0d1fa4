// The three time limits of an exchange (in all, to connect, of silence) as fields of seconds. An empty field
// leaves its limit to the level below (a request's to the project's, the project's to the built-in one), whose
// value its placeholder shows.
#pragma once

#include "core/models/velmora_request.h"

#include <QWidget>

#include <functional>

class QLineEdit;

namespace velmora {

/// The limits that apply when neither a request nor its project sets one.
RequestTimeouts builtInTimeouts();

class TimeLimitFields final : public QWidget
{
    Q_OBJECT
public:
    TimeLimitFields(std::function<void(const RequestTimeouts&)> changed, QWidget* parent);

    /// The limits set at this level, and those each empty field falls back on, named in its placeholder.
    void show(const RequestTimeouts& own, const RequestTimeouts& fallback, const QString& fallbackName);

private:
    RequestTimeouts m_own;
    std::function<void(const RequestTimeouts&)> m_changed;
    QLineEdit* m_total = nullptr;
    QLineEdit* m_connect = nullptr;
    QLineEdit* m_idle = nullptr;
};

} // namespace velmora
