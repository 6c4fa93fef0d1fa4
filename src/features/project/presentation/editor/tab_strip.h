// The strip of open request tabs above the editor: each tab's name, a dot while it has unsaved changes, and its
// close button. It is built again only when what it shows changed.
#pragma once

#include "features/project/presentation/widgets/drawn_slice.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <string>
#include <vector>

namespace velmora {

struct ShownTab
{
    std::string id;
    std::string name;
    bool dirty = false;
    bool selected = false;
    std::string collection; // its collection's name, shown beside the name when another tab has the same one
    friend bool operator==(const ShownTab&, const ShownTab&) = default;
};

class TabStrip final : public QScrollArea
{
public:
    TabStrip(std::function<void(const std::string& id)> select, std::function<void(const std::string& id)> close,
             QWidget* parent);

    void render(const std::vector<ShownTab>& tabs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    /// Scrolls the active tab into view once the row has its size.
    void revealActive();

    std::function<void(const std::string&)> m_select;
    std::function<void(const std::string&)> m_close;
    DrawnSlice<std::vector<ShownTab>> m_drawn;
    QWidget* m_strip = nullptr;
    QPointer<QWidget> m_active;
};

} // namespace velmora
