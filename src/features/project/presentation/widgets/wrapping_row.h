// A row of widgets that wraps onto more lines when it is too narrow for them: each line holds what fits, bottom
// aligned, and widgets added with a stretch share the line's spare width.
#pragma once

#include <QLayout>

#include <vector>

namespace velmora {

class WrappingRowLayout final : public QLayout
{
public:
    explicit WrappingRowLayout(QWidget* parent = nullptr, int spacing = 8);
    ~WrappingRowLayout() override;

    /// Adds the widget; a stretch above 0 makes it take a share of its line's spare width.
    void addWidget(QWidget* widget, int stretch);

    void addItem(QLayoutItem* item) override;
    [[nodiscard]] int count() const override;
    [[nodiscard]] QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    [[nodiscard]] Qt::Orientations expandingDirections() const override;
    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize minimumSize() const override;
    [[nodiscard]] QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    /// Places the items within `rect` (only measures when `apply` is false); gives the height used.
    int arrange(const QRect& rect, bool apply) const;

    struct Entry
    {
        QLayoutItem* item;
        int stretch;
    };
    std::vector<Entry> m_entries;
    int m_gap;
};

} // namespace velmora
