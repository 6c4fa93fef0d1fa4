// The collections tree: tiles, rows, menus, drop zones and the drag and drop between them.
#include "features/project/presentation/collections_panel.h"

#include "core/utilities/velmora_utils.h"
#include "features/project/presentation/line_icons.h"
#include "features/project/presentation/widget_tools.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {
namespace {

// Draws the project's collections as a scrollable tree and turns clicks, menu choices and drops
// into calls on the controller. The tree is not edited in place: after a change, render() receives
// a new state and rebuilds the widgets if the collections or the search differ from those shown. A
// press held on a tile or row starts a drag whose MIME data holds a shown position or a pair of
// ids, which the drop zones and tiles decode. Slots count visible items only, so the drop methods
// translate them to positions in the full list before calling the controller.
constexpr const char* kCollectionMime = "application/x-velmora-collection";
constexpr const char* kRequestMime = "application/x-velmora-request";
constexpr int kHoldToDragMs = 500;

// What a dragged request row carries. These are ids rather than positions, so the drop looks up
// where the request stands in the collections shown at that moment.
struct DraggedRequest
{
    std::string requestId;
    std::string collectionId;
};

// Reads back the payload that requestRow() writes: the request id, a newline, then the collection
// id. Anything that does not split into exactly two parts is refused, so an id holding a newline
// could not be dragged.
std::optional<DraggedRequest> draggedRequest(const QMimeData* mime)
{
    if (!mime->hasFormat(QString::fromLatin1(kRequestMime))) return std::nullopt;
    const QList<QByteArray> parts = mime->data(QString::fromLatin1(kRequestMime)).split('\n');
    if (parts.size() != 2) return std::nullopt;
    return DraggedRequest{parts[0].toStdString(), parts[1].toStdString()};
}

// Yields the dragged collection's position among the visible tiles, not its index in the project;
// dropCollection() does that translation. Data that is not a whole number gives nothing rather
// than the 0 that toInt() returns on failure, which would mean the first tile.
std::optional<int> draggedCollection(const QMimeData* mime)
{
    if (!mime->hasFormat(QString::fromLatin1(kCollectionMime))) return std::nullopt;
    bool ok = false;
    const int index = mime->data(QString::fromLatin1(kCollectionMime)).toInt(&ok);
    return ok ? std::optional(index) : std::nullopt;
}

// A thin bar between two items that thickens and takes the primary colour while something it accepts hovers.
class DropZone final : public QWidget
{
public:
    // The two callbacks work as a pair: `drop` may assume that `accepts` has said yes to the same
    // data. The zones built below rely on this and dereference the decoded payload without testing
    // it again.
    DropZone(std::function<bool(const QMimeData*)> accepts, std::function<void(const QMimeData*)> drop, QWidget* parent)
        : QWidget(parent)
        , m_accepts(std::move(accepts))
        , m_drop(std::move(drop))
    {
        setObjectName(QStringLiteral("dropZone"));
        setAcceptDrops(true);
        setFixedHeight(6);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (!m_accepts(event->mimeData())) return event->ignore(); // the tile around it may take it
        event->acceptProposedAction();
        highlight(true);
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { highlight(false); }
    // The bar is reset before the callback runs, because no leave event follows a drop and the
    // zone would otherwise stay thick.
    void dropEvent(QDropEvent* event) override
    {
        highlight(false);
        event->acceptProposedAction();
        m_drop(event->mimeData());
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!m_highlighted) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x60A5FA));
        // At the highlighted height of 10 the inset of 2 above and below leaves a bar 6 high, so a
        // radius of 3 rounds its ends fully.
        painter.drawRoundedRect(rect().adjusted(4, 2, -4, -2), 3, 3);
    }

private:
    // The height changes along with the colour, so the layout moves the items below by 4 pixels
    // while the zone is highlighted. At rest the zone paints nothing and is only a gap of 6 pixels
    // that still receives drags.
    void highlight(bool on)
    {
        m_highlighted = on;
        setFixedHeight(on ? 10 : 6);
        update();
    }

    std::function<bool(const QMimeData*)> m_accepts;
    std::function<void(const QMimeData*)> m_drop;
    bool m_highlighted = false;
};

// Something that a press held for half a second starts dragging; a shorter press is a click.
class HoldToDrag : public QFrame
{
public:
    // `payload` is called when a drag starts, once for each drag, and must return a new QMimeData
    // because QDrag takes ownership of it. `clicked` may be empty, which makes short presses do
    // nothing.
    HoldToDrag(QString label, std::function<QMimeData*()> payload, std::function<void()> clicked, QWidget* parent)
        : QFrame(parent)
        , m_label(std::move(label))
        , m_payload(std::move(payload))
        , m_clicked(std::move(clicked))
    {
        m_hold.setSingleShot(true);
        m_hold.setInterval(kHoldToDragMs);
        QObject::connect(&m_hold, &QTimer::timeout, this, [this] { startDrag(); });
    }

protected:
    // A left press is kept here and not passed to the base class, which would ignore it and let it
    // travel to the parent. Rows sit inside tiles and both are of this type, so otherwise holding
    // a row would also start the timer of the tile around it.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
        m_grab = event->position().toPoint();
        m_dragged = false;
        m_hold.start();
    }
    // A click needs a left release inside the widget with no drag begun since the press. Stopping
    // the timer first means that a release after 200 ms, for example, can no longer turn into a
    // drag.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_hold.stop();
        if (event->button() == Qt::LeftButton && !m_dragged && rect().contains(event->position().toPoint()) && m_clicked) m_clicked();
    }

private:
    void startDrag()
    {
        // The timer can fire after the button was let go without a release reaching this widget,
        // so the real button state is asked before a drag begins.
        if (!(QApplication::mouseButtons() & Qt::LeftButton)) return;
        // Set before exec(), so that a release arriving once the drag is over does not count as a
        // click.
        m_dragged = true;
        // A card with the name follows the pointer, held where the item was grabbed.
        QPixmap card(std::max(120, fontMetrics().horizontalAdvance(m_label) + 28), 34);
        card.fill(Qt::transparent);
        QPainter painter(&card);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(0x60A5FA));
        painter.setBrush(QColor(0x1E293B));
        // The half-pixel inset keeps the one-pixel outline, which is centred on the rectangle's
        // edge, wholly inside the pixmap.
        painter.drawRoundedRect(QRectF(card.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setPen(Qt::white);
        painter.drawText(card.rect(), Qt::AlignCenter, m_label);
        // Painting has to be finished before the pixmap is handed to the drag.
        painter.end();
        auto* drag = new QDrag(this);
        drag->setMimeData(m_payload());
        drag->setPixmap(card);
        // The grab point is in widget coordinates and the card is often smaller than the widget,
        // so it is clamped to the card. A grab at x = 300 on a card 120 wide holds it at x = 119.
        drag->setHotSpot(QPoint(std::min(m_grab.x(), card.width() - 1), std::min(m_grab.y(), card.height() - 1)));
        // exec() returns only when the drag has ended, so a drop on this panel is handled before
        // this line completes.
        drag->exec(Qt::MoveAction);
    }

    QString m_label;
    std::function<QMimeData*()> m_payload;
    std::function<void()> m_clicked;
    QTimer m_hold;
    QPoint m_grab;
    bool m_dragged = false;
};

// A collection's tile takes requests dragged from other collections, for the end of its list.
class CollectionTile final : public HoldToDrag
{
public:
    // The empty function passed as the click callback means a short press on a tile does nothing;
    // expanding is left to the arrow button in its header.
    CollectionTile(std::string collectionId, QString label, std::function<QMimeData*()> payload,
                   std::function<void(const DraggedRequest&)> dropped, QWidget* parent)
        : HoldToDrag(std::move(label), std::move(payload), {}, parent)
        , m_collectionId(std::move(collectionId))
        , m_dropped(std::move(dropped))
    {
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Zones and rows lie inside the tile, and a drag they do not take comes here. A request
        // from this same collection is refused, since moving it within its list is the job of the
        // zones between the rows.
        const auto request = draggedRequest(event->mimeData());
        if (request && request->collectionId != m_collectionId) event->acceptProposedAction();
        else event->ignore();
    }
    void dropEvent(QDropEvent* event) override
    {
        if (const auto request = draggedRequest(event->mimeData())) {
            event->acceptProposedAction();
            m_dropped(*request);
        }
    }

private:
    std::string m_collectionId;
    std::function<void(const DraggedRequest&)> m_dropped;
};

// A one-line label that takes the width it is given and cuts its text with an ellipsis to fit, so a long name never
// pushes a row's menu out of the panel.
class ElidedLabel final : public QLabel
{
public:
    ElidedLabel(const QString& text, const char* objectName, QWidget* parent)
        : QLabel(text, parent)
    {
        setObjectName(QString::fromLatin1(objectName));
        // Names and addresses are the user's text, so markup in them is shown as typed instead of
        // being interpreted.
        setTextFormat(Qt::PlainText);
        // The Ignored policy makes the layout disregard the width of the full text; with the usual
        // policy a long name would widen the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        // Only the painted text is cut. text() keeps the full string, so the ellipsis is worked
        // out afresh for the current width on each repaint.
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// Folds only `text`; the caller must pass a query that is already in lower case. This lets
// visibleCollections() fold the query once instead of once per request.
bool containsFolded(const std::string& text, const std::string& lowerQuery)
{
    return lowerCase(text).find(lowerQuery) != std::string::npos;
}

QToolButton* menuButton(QWidget* parent, const QString& accessibleName)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("itemMenu"));
    button->setText(QStringLiteral("\u22EE"));
    button->setAccessibleName(accessibleName);
    button->setPopupMode(QToolButton::InstantPopup);
    // setMenu() does not take ownership, so the menu is made a child of the button and is
    // destroyed with it when the tree is rebuilt.
    button->setMenu(new QMenu(button));
    return button;
}

} // namespace

// A collection is shown when one of its requests matches or when its own name does. A match on the
// name alone does not bring in its requests: searching "user" shows a collection "Users" holding
// only "Login" with an empty request list. The stored positions refer to the full lists and are in
// ascending order, which fullSlot() and dropCollection() depend on.
std::vector<VisibleCollection> visibleCollections(const SharedList<RequestCollection>& collections, const std::string& search)
{
    std::vector<VisibleCollection> visible;
    const bool everything = search.find_first_not_of(" \t\r\n") == std::string::npos;
    const std::string query = lowerCase(search); // not trimmed: a leading space is part of what is looked for
    for (std::size_t c = 0; c < collections.size(); ++c) {
        const RequestCollection& collection = collections[c];
        VisibleCollection shown{c, {}};
        for (std::size_t r = 0; r < collection.requests.size(); ++r) {
            const VelmoraRequest& request = collection.requests[r];
            if (everything || containsFolded(request.name, query) || containsFolded(request.url, query)) shown.requests.push_back(r);
        }
        if (everything || !shown.requests.empty() || containsFolded(collection.name, query)) visible.push_back(std::move(shown));
    }
    return visible;
}

// Slot n is the gap above item n, counted while the dragged item is still in the list. Taking the
// item out moves everything after it up by one, so a downward move subtracts one: from 1 to slot 3
// gives 2, while from 3 to slot 1 gives 1.
std::optional<int> collectionDropTarget(int from, int slot)
{
    if (from == slot) return std::nullopt; // the zone right above the collection
    return from < slot ? slot - 1 : slot;
}

// The same shift as for collections, but only when the request already stands in the target list.
// Position 0 dropped on slot 2 gives 1; a request from another collection dropped there gives 2.
int requestDropIndex(std::optional<int> position, int slot)
{
    return position && *position < slot ? slot - 1 : slot;
}

// With visible positions {1, 4} in a list of 6, slot 0 gives 1, slot 1 gives 4 and slot 2, below
// the last visible item, gives 6. Hidden items just above a zone therefore stay above whatever is
// dropped on it.
int fullSlot(const std::vector<std::size_t>& visible, int slot, int fullCount)
{
    if (slot < static_cast<int>(visible.size())) return static_cast<int>(visible[static_cast<std::size_t>(slot)]);
    return fullCount;
}

// The controller is kept by reference and must outlive the panel. The search field is made
// elsewhere and adopted here; it sits outside m_list, so rebuilding the tree while the user types
// leaves the field alone.
CollectionsPanel::CollectionsPanel(VelmoraController& controller, PanelPrompts prompts, QLineEdit* search, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_prompts(std::move(prompts))
{
    setObjectName(QStringLiteral("collectionsPanelContent"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Collections"), this);
    title->setObjectName(QStringLiteral("collectionsTitle"));
    header->addWidget(title);
    header->addStretch();
    auto* create = new QToolButton(this);
    create->setObjectName(QStringLiteral("newCollection"));
    create->setIcon(lineIcon(LineIcon::Folder));
    create->setToolTip(QStringLiteral("New collection"));
    create->setAccessibleName(QStringLiteral("New collection"));
    connect(create, &QToolButton::clicked, this, [this] { createCollection(); });
    header->addWidget(create);
    column->addLayout(header);
    search->setParent(this);
    column->addWidget(search);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("collectionsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
}

void CollectionsPanel::createCollection()
{
    const auto name = m_prompts.prompt(QStringLiteral("Create Collection"), QStringLiteral("Collection name"), QString());
    // A cancelled prompt gives no value and a blank name is dropped silently; in both cases the
    // controller is not called.
    if (name && !name->trimmed().isEmpty()) m_controller.createCollection(name->trimmed().toStdString());
}

void CollectionsPanel::render(const VelmoraState& state)
{
    // Compared before m_state is overwritten. The new state must be stored before rebuild(),
    // because both it and requestRow() read from m_state. Without a workspace the tree keeps what
    // it last showed.
    const bool selectionChanged = state.selectedRequestId != m_state.selectedRequestId;
    m_state = state;
    if (!state.workspace) return;
    // Rebuilding is done only when what the tree shows changed; a new selection only restyles rows.
    if (!m_built || !state.workspace->collections.sharesWith(m_shownCollections) || state.collectionSearch != m_shownSearch) {
        rebuild();
        return;
    }
    if (selectionChanged) restyleSelection();
}

// Requires m_state.workspace, which render() checks. The collections are copied into
// m_shownCollections first, since the indices in m_visible point into that list and the drop
// methods use the two together later.
void CollectionsPanel::rebuild()
{
    m_built = true;
    m_shownCollections = m_state.workspace->collections;
    m_shownSearch = m_state.collectionSearch;
    m_visible = visibleCollections(m_shownCollections, m_shownSearch);
    // These are raw pointers to widgets that the next line clears away, so they are forgotten
    // first.
    m_rows.clear();
    clearLayout(m_list);
    if (m_visible.empty()) {
        auto* empty = new QLabel(QStringLiteral("No collections yet. Create one to organize requests."), this);
        empty->setObjectName(QStringLiteral("collectionsEmpty"));
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        m_list->addSpacing(24);
        m_list->addWidget(empty);
        m_list->addStretch();
        return;
    }
    // Refuses the zone right above the dragged tile, by the same rule as collectionDropTarget().
    // The zone right below is accepted, though dropping there gives the collection its own
    // position again.
    const auto collectionZone = [this](int slot) {
        return new DropZone(
            [slot](const QMimeData* mime) {
                const auto index = draggedCollection(mime);
                return index && *index != slot;
            },
            [this, slot](const QMimeData* mime) { dropCollection(*draggedCollection(mime), slot); }, this);
    };
    for (std::size_t i = 0; i < m_visible.size(); ++i) {
        m_list->addWidget(collectionZone(static_cast<int>(i)));
        m_list->addWidget(collectionTile(m_shownCollections[m_visible[i].index], m_visible[i], static_cast<int>(i)));
    }
    // One zone more than there are tiles, so that something can be dropped after the last one.
    m_list->addWidget(collectionZone(static_cast<int>(m_visible.size())));
    m_list->addStretch();
}

QWidget* CollectionsPanel::collectionTile(const RequestCollection& collection, const VisibleCollection& visible, int shownIndex)
{
    // The callbacks below outlive this call, so they copy the id and name instead of holding on to
    // the `collection` reference, whose list may be replaced by a later state.
    const std::string collectionId = collection.id;
    auto* tile = new CollectionTile(
        collectionId, QString::fromStdString(collection.name),
        [shownIndex] {
            auto* mime = new QMimeData();
            mime->setData(QString::fromLatin1(kCollectionMime), QByteArray::number(shownIndex));
            return mime;
        },
        [this, collectionId](const DraggedRequest& request) { dropRequestOnTile(request.requestId, request.collectionId, collectionId); },
        this);
    tile->setObjectName(QStringLiteral("collectionTile"));
    tile->setAccessibleName(QString::fromStdString(collection.name));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(4, 6, 2, 6);
    auto* expand = new QToolButton(tile);
    expand->setObjectName(QStringLiteral("expandCollection"));
    expand->setIcon(lineIcon(collection.isExpanded ? LineIcon::ChevronDown : LineIcon::ChevronRight, QColor(0x94A3B8), 16));
    expand->setAccessibleName((collection.isExpanded ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) +
                              QString::fromStdString(collection.name));
    // The click asks for the opposite of what this tile was drawn with; the arrow itself changes
    // only when a new state rebuilds the tile.
    const bool expanded = collection.isExpanded;
    connect(expand, &QToolButton::clicked, this, [this, collectionId, expanded] { m_controller.setCollectionExpanded(collectionId, !expanded); });
    header->addWidget(expand);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    texts->addWidget(new ElidedLabel(QString::fromStdString(collection.name), "collectionName", tile));
    // Every request counts, whatever the search; and there is no singular.
    auto* count = new QLabel(QString::number(collection.requests.size()) + QStringLiteral(" requests"), tile);
    count->setObjectName(QStringLiteral("collectionCount"));
    texts->addWidget(count);
    header->addLayout(texts, 1);
    QToolButton* menu = menuButton(tile, QStringLiteral("Collection actions"));
    const QString shownName = QString::fromStdString(collection.name);
    menu->menu()->addAction(QStringLiteral("New request"), this, [this, collectionId] { m_controller.createRequest(collectionId); });
    menu->menu()->addAction(QStringLiteral("Rename"), this, [this, collectionId, shownName] {
        const auto name = m_prompts.prompt(QStringLiteral("Rename Collection"), QStringLiteral("Collection name"), shownName);
        if (name && !name->trimmed().isEmpty()) m_controller.renameCollection(collectionId, name->trimmed().toStdString());
    });
    menu->menu()->addAction(QStringLiteral("Delete"), this, [this, collectionId, shownName] {
        if (m_prompts.confirm(QStringLiteral("Delete ") + shownName + QStringLiteral("?"))) m_controller.deleteCollection(collectionId);
    });
    header->addWidget(menu);
    column->addLayout(header);

    // A collapsed collection gets no rows or zones. Its tile still takes requests from other
    // collections, and its requests have no entry in m_rows to restyle.
    if (!collection.isExpanded) return tile;
    if (visible.requests.empty()) {
        auto* none = new QLabel(QStringLiteral("No requests in this collection."), tile);
        none->setObjectName(QStringLiteral("collectionEmpty"));
        none->setContentsMargins(36, 4, 8, 8);
        column->addWidget(none);
    }
    // These zones take a request from any collection, this one included, which is how requests are
    // reordered. They are children of the tile, so a collection dragged over them is refused here
    // and by the tile as well.
    const auto requestZone = [this, collectionId, tile](int slot) {
        return new DropZone([](const QMimeData* mime) { return draggedRequest(mime).has_value(); },
                            [this, collectionId, slot](const QMimeData* mime) {
                                const DraggedRequest request = *draggedRequest(mime);
                                dropRequest(request.requestId, request.collectionId, collectionId, slot);
                            },
                            tile);
    };
    for (std::size_t j = 0; j < visible.requests.size(); ++j) {
        column->addWidget(requestZone(static_cast<int>(j)));
        column->addWidget(requestRow(collection, collection.requests[visible.requests[j]]));
    }
    // With no rows there is no zone either; a request from another collection is then taken by the
    // tile itself and goes to the end.
    if (!visible.requests.empty()) column->addWidget(requestZone(static_cast<int>(visible.requests.size())));
    return tile;
}

QWidget* CollectionsPanel::requestRow(const RequestCollection& collection, const VelmoraRequest& request)
{
    const std::string collectionId = collection.id;
    const std::string requestId = request.id;
    auto* row = new HoldToDrag(
        QString::fromStdString(request.name),
        [collectionId, requestId] {
            auto* mime = new QMimeData();
            // The order of the two ids and the newline between them must match what
            // draggedRequest() reads.
            mime->setData(QString::fromLatin1(kRequestMime), QByteArray::fromStdString(requestId + "\n" + collectionId));
            return mime;
        },
        [this, collectionId, requestId] { m_controller.selectRequest(collectionId, requestId); }, this);
    row->setObjectName(QStringLiteral("requestRow"));
    row->setAccessibleName(QString::fromStdString(request.name));
    // Set while the row is being made, so a rebuild needs no restyling afterwards;
    // restyleSelection() later compares against this same property.
    row->setProperty("selected", m_state.selectedRequestId == requestId);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(28, 4, 2, 4);
    layout->setSpacing(8);
    auto* chip = new QLabel(QString::fromLatin1(label(request.method).data(), static_cast<int>(label(request.method).size())), row);
    chip->setObjectName(QStringLiteral("methodChip"));
    chip->setProperty("method", chip->text());
    chip->setAlignment(Qt::AlignCenter);
    chip->setFixedWidth(76); // "OPTIONS" and "DELETE" in 11-point text
    layout->addWidget(chip, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    texts->addWidget(new ElidedLabel(QString::fromStdString(request.name), "requestName", row));
    texts->addWidget(new ElidedLabel(QString::fromStdString(request.url), "requestUrl", row));
    layout->addLayout(texts, 1);
    QToolButton* menu = menuButton(row, QStringLiteral("Request actions"));
    const QString shownName = QString::fromStdString(request.name);
    menu->menu()->addAction(QStringLiteral("Duplicate"), this, [this, requestId] { m_controller.duplicateRequest(requestId); });
    menu->menu()->addAction(QStringLiteral("Delete"), this, [this, requestId, shownName] {
        if (!m_prompts.confirm(QStringLiteral("Delete ") + shownName + QStringLiteral("?"))) return;
        // The page may supply its own deletion, which replaces the controller's plain one. The
        // question has been answered by this point on either path.
        if (m_prompts.deleteRequest) m_prompts.deleteRequest(requestId);
        else m_controller.deleteRequest(requestId);
    });
    layout->addWidget(menu);
    m_rows.emplace_back(requestId, row);
    return row;
}

// Changes only the rows whose state differs, so moving the selection from one row to another
// repolishes just those two. The repolish is needed because Qt does not reapply style sheet rules
// by itself when a dynamic property changes.
void CollectionsPanel::restyleSelection()
{
    for (const auto& [id, row] : m_rows) {
        const bool selected = m_state.selectedRequestId == id;
        if (row->property("selected").toBool() == selected) continue;
        row->setProperty("selected", selected);
        repolish(row);
    }
}

// Both arguments count visible tiles. With visible indices {1, 4, 5} out of 6, dropping tile 0 on
// slot 2 gives from = 1 and full slot 5, hence to = 4: the collection lands between the old 4 and
// 5, and the hidden ones keep their order.
void CollectionsPanel::dropCollection(int shownFrom, int slot)
{
    if (shownFrom < 0 || shownFrom >= static_cast<int>(m_visible.size())) return;
    if (!collectionDropTarget(shownFrom, slot)) return; // refused: the zone right above it
    std::vector<std::size_t> indices;
    for (const VisibleCollection& visible : m_visible) indices.push_back(visible.index);
    const int from = static_cast<int>(indices[static_cast<std::size_t>(shownFrom)]);
    // This has a value whenever the check above passed: the visible indices are distinct, and the
    // slot after the last tile maps to the list's size, so the full slot cannot equal `from`.
    const int to = *collectionDropTarget(from, fullSlot(indices, slot, static_cast<int>(m_shownCollections.size())));
    m_controller.reorderCollections(from, to);
}

// The source collection is not needed: finding the id in the target list tells whether this is a
// move within it. With 4 requests of which {0, 2, 3} are visible, dropping request 0 on slot 2
// gives full slot 3 and then index 2, just before the old request 3. A target that is no longer
// shown makes the drop do nothing.
void CollectionsPanel::dropRequest(const std::string& requestId, const std::string&, const std::string& collectionId, int slot)
{
    const auto target = std::ranges::find(m_visible, collectionId, [this](const VisibleCollection& visible) {
        return m_shownCollections[visible.index].id;
    });
    if (target == m_visible.end()) return;
    const RequestCollection& collection = m_shownCollections[target->index];
    std::optional<int> position;
    for (std::size_t r = 0; r < collection.requests.size(); ++r)
        if (collection.requests[r].id == requestId) position = static_cast<int>(r);
    const int full = fullSlot(target->requests, slot, static_cast<int>(collection.requests.size()));
    m_controller.moveRequest(requestId, collectionId, requestDropIndex(position, full));
}

void CollectionsPanel::dropRequestOnTile(const std::string& requestId, const std::string& fromCollectionId,
                                         const std::string& collectionId)
{
    if (fromCollectionId == collectionId) return; // its own collection's tile refuses it
    // The end is the full request count, hidden requests included. No shift is needed, because the
    // request comes from another collection.
    for (const RequestCollection& collection : m_shownCollections)
        if (collection.id == collectionId)
            m_controller.moveRequest(requestId, collectionId, static_cast<int>(collection.requests.size()));
}

} // namespace velmora
