// Lists of what a server or a file sent, as models painted row by row: the response headers (each a box with its
// name above its values) and plain lines (the timeline), so that tens of thousands of items cost only the rows on
// screen.
#pragma once

#include "core/services/http/http_exchange.h"

#include <QAbstractListModel>
#include <QListView>

class QStringListModel;

namespace velmora {

/// A list whose rows copy as lines of text: Ctrl+C and the context menu's "Copy" take the selected rows, or the one
/// under the keyboard's cursor.
class CopyableListView : public QListView
{
    Q_OBJECT
public:
    using QListView::QListView;

    [[nodiscard]] QString selectedText() const;

protected:
    [[nodiscard]] virtual QString lineAt(int row) const = 0;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

class HeaderListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        NameRole = Qt::UserRole + 1,
        ValueRole
    };

    using QAbstractListModel::QAbstractListModel;

    void setHeaders(ResponseHeaders headers);
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    /// "name: value" for the header at `row`, the values joined with ", ".
    [[nodiscard]] QString line(int row) const;

private:
    ResponseHeaders m_headers;
};

class HeaderListView final : public CopyableListView
{
    Q_OBJECT
public:
    explicit HeaderListView(QWidget* parent = nullptr);

    void setHeaders(ResponseHeaders headers);
    [[nodiscard]] HeaderListModel* headers() const { return m_model; }

protected:
    [[nodiscard]] QString lineAt(int row) const override { return m_model->line(row); }

private:
    HeaderListModel* m_model;
};

/// Lines of text, one box each.
class LineListView final : public CopyableListView
{
    Q_OBJECT
public:
    explicit LineListView(QWidget* parent = nullptr);

    void setLines(const QStringList& lines);
    [[nodiscard]] QStringList lines() const;

protected:
    [[nodiscard]] QString lineAt(int row) const override;

private:
    QStringListModel* m_model;
};

} // namespace velmora
