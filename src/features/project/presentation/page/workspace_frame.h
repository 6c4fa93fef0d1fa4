// The open project's frame: collections, request editor and response viewer side by side, with a handle between
// each two that drags the edge between them.
#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QFrame;
class QVBoxLayout;

namespace velmora {

class PanelResizeHandle;

/// The page's panel widths, which the frame asks for and the handles move.
struct PanelWidths
{
    /// Left, centre and right for that many pixels, the stored widths clamped to fit.
    std::function<std::array<double, 3>(double available)> normalized;
    /// A handle's drag: the first moves the left edge of the editor, the second the left edge of the response.
    std::function<void(int handle, double dx)> drag;
    /// The drag ended: the widths are stored.
    std::function<void()> finish;
};

class WorkspaceFrame final : public QWidget
{
public:
    WorkspaceFrame(PanelWidths widths, QWidget* parent);

    /// The column of the panel: 0 collections, 1 editor, 2 response.
    [[nodiscard]] QVBoxLayout* column(int panel) const;
    [[nodiscard]] QFrame* panel(int panel) const { return m_panels[static_cast<std::size_t>(panel)]; }
    /// Places the panels and handles at the widths of the moment.
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PanelWidths m_widths;
    std::vector<QFrame*> m_panels;
    std::array<PanelResizeHandle*, 2> m_handles{};
};

} // namespace velmora
