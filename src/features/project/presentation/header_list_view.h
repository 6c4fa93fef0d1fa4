// The response headers as one list: a model over the headers and a delegate that paints each as a box with its
// name above its values, so that a response with tens of thousands of headers costs only the rows on screen.
#pragma once

#include "core/services/http_exchange.h"

#include <QAbstractListModel>
#include <QListView>

namespace velmora {

class HeaderListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, ValueRole };

    using QAbstractListModel::QAbstractListModel;

    void setHeaders(ResponseHeaders headers);
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    /// "name: value" for the header at `row`, the values joined with ", ".
    [[nodiscard]] QString line(int row) const;

private:
    ResponseHeaders m_headers;
};

class HeaderListView final : public QListView
{
    Q_OBJECT
public:
    explicit HeaderListView(QWidget* parent = nullptr);

    void setHeaders(ResponseHeaders headers);
    [[nodiscard]] HeaderListModel* headers() const { return m_model; }
    /// The selected headers as "name: value" lines, or the one under the keyboard's cursor.
    [[nodiscard]] QString selectedText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    HeaderListModel* m_model;
};

} // namespace velmora
