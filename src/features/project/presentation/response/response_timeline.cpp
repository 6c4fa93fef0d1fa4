// The exchange's timeline: its lines, and the waterfall of its phases.
#include "features/project/presentation/response/response_viewer.h"

#include "features/project/presentation/widgets/header_list_view.h"
#include "features/project/presentation/widgets/widget_tools.h"
#include "theme/app_theme.h"

#include <nlohmann/json.hpp>

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace velmora {

namespace {

// The phases as bars along one time axis, each with its length in milliseconds.
class TimingWaterfall final : public QWidget
{
public:
    // Takes the phases in the order of waterfallPhases(); the names are drawn as labels and also
    // pick the bar colours.
    TimingWaterfall(std::vector<WaterfallPhase> phases, QWidget* parent)
        : QWidget(parent)
        , m_phases(std::move(phases))
    {
        setObjectName(QStringLiteral("timingWaterfall"));
        // Room for one row per phase and a margin above and below: 6 phases need 6 * 24 + 16 = 160
        // pixels.
        setMinimumHeight(static_cast<int>(m_phases.size()) * kRow + 2 * kMargin);
        QStringList lines;
        for (const WaterfallPhase& phase : m_phases)
            lines << phase.name + u' ' + formatMilliseconds(phase.endMs - phase.startMs);
        // The bars are painted and hold no text a screen reader could find, so the figures are
        // also given as the accessible name.
        setAccessibleName(lines.join(QStringLiteral(", ")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The last phase sets the scale of the axis; waterfallPhases() puts "Total" last for this.
        const double total = m_phases.empty() ? 0 : m_phases.back().endMs;
        const QFont text = font();
        const int barLeft = kMargin + kLabelWidth;
        // The bars take what the label and figure columns leave: a width of 400 gives 400 - 92 -
        // 84 - 16 = 208. The floor of 20 keeps the width positive in a very narrow panel.
        const int barWidth = std::max(20, width() - barLeft - kFigureWidth - 2 * kMargin);
        for (std::size_t i = 0; i < m_phases.size(); ++i) {
            const WaterfallPhase& phase = m_phases[i];
            const int top = kMargin + static_cast<int>(i) * kRow;
            painter.setFont(text);
            painter.setPen(AppTheme::shown().paint.softText);
            painter.drawText(QRect(kMargin, top, kLabelWidth - 8, kRow), Qt::AlignVCenter | Qt::AlignLeft, phase.name);
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppTheme::shown().paint.popupFill);
            painter.drawRoundedRect(QRectF(barLeft, top + 6, barWidth, kRow - 12), 3, 3);
            // Start and end become shares of the axis: 50 to 100 ms of 200 ms is 0.25 to 0.5, a
            // bar 52 pixels wide at 52 in a track of 208.
            const double from = total > 0 ? phase.startMs / total : 0;
            const double to = total > 0 ? phase.endMs / total : 0;
            painter.setBrush(colour(phase.name));
            // At least 2 pixels wide, so a phase of no length still leaves a mark.
            painter.drawRoundedRect(
                QRectF(barLeft + from * barWidth, top + 6, std::max(2.0, (to - from) * barWidth), kRow - 12), 3, 3);
            painter.setPen(AppTheme::shown().paint.brightText);
            painter.setFont(monospaceFont(12));
            painter.drawText(QRect(barLeft + barWidth + 8, top, kFigureWidth, kRow), Qt::AlignVCenter | Qt::AlignRight,
                             formatMilliseconds(phase.endMs - phase.startMs));
        }
    }

private:
    static constexpr int kRow = 24;
    static constexpr int kMargin = 8;
    static constexpr int kLabelWidth = 84;
    static constexpr int kFigureWidth = 84;

    static QColor colour(const QString& phase)
    {
        static const std::pair<QStringView, QColor> kColours[] = {
            {u"DNS", AppTheme::shown().signal.dns},           {u"Connect", AppTheme::shown().signal.connect},
            {u"TLS", AppTheme::shown().signal.tls},           {u"First byte", AppTheme::shown().signal.firstByte},
            {u"Download", AppTheme::shown().signal.download},
        };
        // The names must match those waterfallPhases() gives; others, "Total" among them, take the
        // total's colour.
        for (const auto& [name, colour] : kColours)
            if (name == phase) return colour;
        return AppTheme::shown().signal.total;
    }

    std::vector<WaterfallPhase> m_phases;
};

} // namespace

// The timings are read as marks counted from the start of the exchange, so a phase runs from the
// end of the one before to its own mark. Marks of 5, 20, 45, 120 and 150 ms give DNS 0-5, Connect
// 5-20, TLS 20-45, First byte 45-120, Download 120-150 and Total 0-150.
std::vector<WaterfallPhase> waterfallPhases(const PhaseTimings& timings)
{
    if (timings.totalMs <= 0) return {};
    std::vector<WaterfallPhase> phases;
    const auto add = [&](const char* name, double from, double to) {
        // A mark before the phase's start, such as a 0 for a step that did not happen, gives a
        // phase of no length instead of a negative one.
        phases.push_back({QString::fromLatin1(name), from, std::max(from, to)});
        return std::max(from, to);
    };
    const double resolved = add("DNS", 0, timings.nameLookupMs);
    double ready = add("Connect", resolved, timings.connectMs);
    // Without TLS the phase is left out, and the first byte is counted from the connect.
    if (timings.tlsMs > 0) ready = add("TLS", ready, timings.tlsMs);
    // Without a first byte there is no download to measure either.
    if (timings.firstByteMs > 0) {
        const double firstByte = add("First byte", ready, timings.firstByteMs);
        add("Download", firstByte, timings.totalMs);
    }
    add("Total", 0, timings.totalMs);
    return phases;
}

QString formatMilliseconds(double ms)
{
    return QString::number(ms, 'f', 1) + QStringLiteral(" ms");
}

void ResponseViewer::rebuildTimeline()
{
    QStringList lines;
    for (const std::string& line : m_result->logs) lines << fromUtf8(line);
    m_timeline->setLines(lines);
    // As tall as its lines, so the waterfall follows them; a long timeline scrolls in the room there is.
    m_timeline->setMaximumHeight(m_timeline->sizeHintForRow(0) * static_cast<int>(lines.size()) +
                                 2 * m_timeline->frameWidth());
    // The old waterfall goes first; a result without a total time then leaves the area empty.
    clearLayout(m_waterfallArea);
    if (std::vector<WaterfallPhase> phases = waterfallPhases(m_result->timings); !phases.empty())
        m_waterfallArea->addWidget(new TimingWaterfall(std::move(phases), m_timeline->parentWidget()));
}

} // namespace velmora
