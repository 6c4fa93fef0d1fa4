// The collections tree as a list view: its rows painted by a delegate, the keyboard, the menus, and dragging
// collections and requests to their new places.
#include "features/project/presentation/collections/collections_panel.h"

#include "features/project/presentation/widgets/action_list_view.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora {

namespace {

// The format is what tells the three kinds of drag apart. startDrag sets exactly one of them, and
// each reader below answers only for its own, so a drop can try them one after another.
constexpr const char* kCollectionMime = "application/x-velmora-collection";
constexpr const char* kRequestMime = "application/x-velmora-request";
constexpr const char* kFolderMime = "application/x-velmora-folder";
constexpr int kHoldToDragMs = 500;
constexpr int kHeaderHeight = 52;
constexpr int kRequestHeight = 44;
constexpr int kNoRequestsHeight = 30;
constexpr int kMenuWidth = 28;
constexpr int kChipWidth = 76; // "OPTIONS" and "DELETE" in 11-point text
constexpr int kRequestIndent = 28;
constexpr int kFolderHeight = 44;
constexpr int kDepthIndent = 16; // each folder deeper
// Names and details are cut to this length before they are measured and elided, which bounds the
// work of each repaint.
constexpr int kMaxShownChars = 2000;

using Kind = CollectionsModel::Kind;

// What a request's or folder's payload says: the item's id and the place it stood in when the drag
// began. dropTargetAt compares `from` with the place under the pointer to refuse a drop that would
// change nothing.
struct DraggedItem
{
    std::string id;
    TreePlace from;
};

// A payload's lines: the dragged item's id, its collection's, and the folder it stands in (none: no third line).
std::optional<DraggedItem> draggedItem(const QMimeData* mime, const char* format)
{
    if (!mime->hasFormat(QString::fromLatin1(format))) return std::nullopt;
    const QList<QByteArray> parts = mime->data(QString::fromLatin1(format)).split('\n');
    // "r1\nc1" is an item at the level of collection c1, "r1\nc1\nf1" one in its folder f1; any
    // other count is refused. The lines are told apart by newlines alone, so an id must not
    // contain one.
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    TreePlace from{parts[1].toStdString(), std::nullopt};
    if (parts.size() == 3) from.folderId = parts[2].toStdString();
    return DraggedItem{parts[0].toStdString(), std::move(from)};
}

std::optional<DraggedItem> draggedRequest(const QMimeData* mime)
{
    return draggedItem(mime, kRequestMime);
}

// A dragged folder: its id, and its collection with the folder it stands in.
std::optional<DraggedItem> draggedFolder(const QMimeData* mime)
{
    return draggedItem(mime, kFolderMime);
}

// The counterpart of draggedItem: order and separator must stay the same in both. Without a folder
// the third line is left out, not left empty, since an empty one would be read as a folder with an
// empty id.
QByteArray payload(const std::string& id, const TreePlace& place)
{
    return QByteArray::fromStdString(id + "\n" + place.collectionId + (place.folderId ? "\n" + *place.folderId : ""));
}

// The dragged collection's id: rows may be shown anew while it is dragged, so the payload names it.
std::optional<std::string> draggedCollectionId(const QMimeData* mime)
{
    if (!mime->hasFormat(QString::fromLatin1(kCollectionMime))) return std::nullopt;
    return mime->data(QString::fromLatin1(kCollectionMime)).toStdString();
}

// Needs a valid index: an invalid one has no data, which toInt turns into 0, and that would pass
// for whichever kind has the number 0. Callers check the index or the row first.
Kind kindOf(const QModelIndex& index)
{
    return static_cast<Kind>(index.data(CollectionsModel::KindRole).toInt());
}

// Both the painting and menuRect use this box, so the sign is clicked exactly where it is drawn.
// In a row 300 wide and 52 high starting at 0, 0, right() is 299 and the box starts at x 270, y
// 12.
QRect menuBox(const QRect& row)
{
    return QRect(row.right() - kMenuWidth - 1, row.top() + (row.height() - kMenuWidth) / 2, kMenuWidth, kMenuWidth);
}

// Paints each row from the model's roles alone and keeps nothing about any row, so a repaint is
// enough to show a changed model. The icons are made once here because paint runs for every
// visible row.
class CollectionRowDelegate final : public QStyledItemDelegate
{
public:
    explicit CollectionRowDelegate(QObject* parent)
        : QStyledItemDelegate(parent)
        , m_theme(AppTheme::shown())
        , m_expanded(lineIcon(LineIcon::ChevronDown, AppTheme::shown().paint.mutedText, 16))
        , m_collapsed(lineIcon(LineIcon::ChevronRight, AppTheme::shown().paint.mutedText, 16))
        , m_folder(lineIcon(LineIcon::Folder, AppTheme::shown().paint.mutedText, 16))
    {
    }

    // Works from both edges inwards: textLeft moves right past the chevron, icon or method chip,
    // textRight moves left past the "⋮" and the conflict mark, and the name and detail share what
    // remains between them.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The painter goes on to the next row, so every way out of this method has to restore it,
        // the early return for an empty level included.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const Kind kind = kindOf(index);
        const QRect row = option.rect;
        const QRectF box = QRectF(row).adjusted(2.5, 1.5, -2.5, -1.5);
        QPainterPath outline;
        outline.addRoundedRect(box, 8, 8);
        // Selection comes before hover: a selected request keeps its own fill under the pointer.
        // The row of an empty level gets neither.
        if (kind == Kind::Request && index.data(CollectionsModel::SelectedRole).toBool())
            painter->fillPath(outline, AppTheme::shown().paint.selectedFill);
        else if (kind != Kind::NoRequests && (option.state & QStyle::State_MouseOver))
            painter->fillPath(outline, AppTheme::shown().paint.hoverFill);
        // The outline marks the keyboard's row, and only while the window is active.
        if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active)) {
            painter->setPen(QPen(m_theme.scheme.primary, 1.5));
            painter->drawPath(outline);
        }

        const QFontMetrics metrics = option.fontMetrics;
        const int lineHeight = metrics.height();
        const QString name = index.data(CollectionsModel::NameRole).toString().left(kMaxShownChars);
        // An empty level's row is its text alone, with no detail, chip or "⋮"; the mouse and
        // keyboard handlers likewise leave it without a menu or a drag.
        if (kind == Kind::NoRequests) {
            painter->setPen(AppTheme::shown().paint.mutedText);
            const int indent = kDepthIndent * index.data(CollectionsModel::DepthRole).toInt();
            painter->drawText(row.adjusted(36 + indent, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
            painter->restore();
            return;
        }
        const QString detail = index.data(CollectionsModel::DetailRole).toString().left(kMaxShownChars);
        const QRect menu = menuBox(row);
        QFont nameFont = option.font;
        // At depth 2 the indent is 32, so a request's chip starts 60 pixels from the row's left
        // edge and, being 76 wide, lets the text begin at 144.
        const int indent = kDepthIndent * index.data(CollectionsModel::DepthRole).toInt();
        int textLeft = row.left() + kRequestIndent + indent;
        if (kind == Kind::Collection) {
            const QIcon& chevron = index.data(CollectionsModel::ExpandedRole).toBool() ? m_expanded : m_collapsed;
            chevron.paint(painter, QRect(row.left() + 8, row.center().y() - 8, 16, 16));
            nameFont.setWeight(QFont::DemiBold);
            // A collection's header ignores the depth: its chevron takes pixels 8 to 23 and the
            // text follows after a gap.
            textLeft = row.left() + 34;
        } else if (kind == Kind::Folder) {
            // Under the collection's chevron, one step in for each folder above it.
            const QIcon& chevron = index.data(CollectionsModel::ExpandedRole).toBool() ? m_expanded : m_collapsed;
            chevron.paint(painter, QRect(textLeft - 4, row.center().y() - 8, 16, 16));
            m_folder.paint(painter, QRect(textLeft + 16, row.center().y() - 8, 16, 16));
            nameFont.setWeight(QFont::Medium);
            // The chevron starts 4 pixels before the old textLeft and the folder icon 16 after it;
            // the icon ends at 32, which leaves 6 pixels before the name.
            textLeft += 38;
        } else {
            const QRect chip(textLeft, row.center().y() - (lineHeight + 6) / 2, kChipWidth, lineHeight + 6);
            QFont chipFont = option.font;
            chipFont.setPointSizeF(11);
            paintMethodChip(*painter, chip, index.data(CollectionsModel::MethodRole).toString(), chipFont, m_theme);
            textLeft = chip.right() + 9;
        }
        int textRight = menu.left() - 6;
        if (index.data(CollectionsModel::ConflictRole).toBool()) {
            // A small "!" at the end of the name's line, where the eye running down the list meets it, taking
            // little of a narrow panel; the tooltip and the accessible name say what it means.
            const int size = lineHeight - 2;
            // One pixel less than the name's line at the top and at the bottom. Moving textRight
            // before the mark shortens the detail line as well, as both lines use the same width.
            const QRect mark(textRight - size, row.center().y() - lineHeight + 1, size, size);
            painter->setPen(Qt::NoPen);
            painter->setBrush(m_theme.colors.warning);
            painter->drawEllipse(mark);
            QFont markFont = option.font;
            markFont.setWeight(QFont::Bold);
            painter->setFont(markFont);
            painter->setPen(AppTheme::shown().paint.rowFill);
            painter->drawText(mark, Qt::AlignCenter, QStringLiteral("!"));
            textRight = mark.left() - 4;
        }
        // In a narrow panel a deep indent can push textLeft past textRight; the width then stays
        // at 0 instead of turning negative.
        const int textWidth = std::max(0, textRight - textLeft);
        // The two lines meet at the row's centre. In a 44-pixel row starting at 0 the centre is
        // 21, so with a line height of 16 the name is drawn from 5 and the detail from 21.
        const int top = row.center().y() - lineHeight;
        painter->setFont(nameFont);
        painter->setPen(kind != Kind::Request ? AppTheme::shown().paint.brightText : AppTheme::shown().paint.text);
        // Elided with the metrics of nameFont, not of option.font: the name may be set in a
        // heavier weight, and measuring it in the lighter one could let it run past its width.
        painter->drawText(QRect(textLeft, top, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, textWidth));
        painter->setFont(option.font);
        painter->setPen(AppTheme::shown().paint.mutedText);
        painter->drawText(QRect(textLeft, top + lineHeight, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(detail, Qt::ElideRight, textWidth));
        QFont menuFont = option.font;
        menuFont.setPointSizeF(14);
        painter->setFont(menuFont);
        painter->drawText(menu, Qt::AlignCenter, QStringLiteral("\u22EE"));
        painter->restore();
    }

    // Only the height differs between kinds. The list stretches its rows to the viewport, so the
    // width of 200 is no more than a lower bound.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        switch (kindOf(index)) {
        case Kind::Collection:
            return QSize(200, kHeaderHeight);
        case Kind::Folder:
            return QSize(200, kFolderHeight);
        case Kind::Request:
            return QSize(200, kRequestHeight);
        case Kind::NoRequests:
            return QSize(200, kNoRequestsHeight);
        }
        // Reached only for a value outside the enum. The switch has no default, so a compiler can
        // point out a kind added later and not handled here.
        return {};
    }

private:
    VelmoraTheme m_theme;
    QIcon m_expanded;
    QIcon m_collapsed;
    QIcon m_folder;
};

// The card grows with its label and leaves 14 pixels at each side: a label 150 wide gives a card
// of 178, while a short one still gets 120.
QPixmap dragCard(const QString& label, const QFontMetrics& metrics)
{
    QPixmap card(std::max(120, metrics.horizontalAdvance(label) + 28), 34);
    card.fill(Qt::transparent);
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(AppTheme::shown().scheme.primary);
    painter.setBrush(AppTheme::shown().paint.popupFill);
    // The half pixel puts the thin outline on pixel centres, so it stays sharp and is not cut off
    // at the card's edge.
    painter.drawRoundedRect(QRectF(card.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setPen(AppTheme::shown().paint.brightText);
    painter.drawText(card.rect(), Qt::AlignCenter, label);
    return card;
}

} // namespace

CollectionsView::CollectionsView(CollectionsPanel& panel, CollectionsModel& model, QWidget* parent)
    : QListView(parent)
    , m_panel(panel)
    , m_model(model)
{
    setObjectName(QStringLiteral("collectionsTree"));
    setAccessibleName(QStringLiteral("Collections"));
    setModel(&model);
    // The view doesn't take ownership of a delegate, so it is given this view as its parent to be
    // deleted with it.
    setItemDelegate(new CollectionRowDelegate(this));
    // Qt's own selection is not used: the highlighted request comes from the model's SelectedRole,
    // and the keyboard's place is the view's current index.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragEnabled(false); // a drag starts from a held press, not from a move
    setFocusPolicy(Qt::StrongFocus);
    m_hold.setSingleShot(true);
    m_hold.setInterval(kHoldToDragMs);
    connect(&m_hold, &QTimer::timeout, this, [this] { startDrag(); });
    // Rows shown anew move under a held press: what was pressed is no longer where it was.
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Stopping the timer keeps a drag from starting on whatever now has the old row number.
        // With -1 as the pressed row, the release that follows matches no row and opens nothing.
        m_hold.stop();
        m_pressedRow = -1;
    });
}

QRect CollectionsView::menuRect(int row) const
{
    return menuBox(visualRect(m_model.index(row)));
}

void CollectionsView::mousePressEvent(QMouseEvent* event)
{
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // Kept for two uses: the check against the "⋮" below, and the point at which startDrag holds
    // the card.
    m_grab = event->position().toPoint();
    const QModelIndex pressed = indexAt(m_grab);
    m_pressedRow = pressed.isValid() ? pressed.row() : -1;
    m_dragged = false;
    // A press on the "⋮" or on an empty level never starts the timer, so startDrag can count on a
    // collection, folder or request.
    if (m_pressedRow >= 0 && kindOf(pressed) != Kind::NoRequests && !menuRect(m_pressedRow).contains(m_grab))
        m_hold.start();
}

void CollectionsView::mouseReleaseEvent(QMouseEvent* event)
{
    // Stopped before anything else: a press released before the half second is a click and must
    // not turn into a drag afterwards.
    m_hold.stop();
    QListView::mouseReleaseEvent(event);
    // A release that still arrives after a drag belongs to that drag and must not open the row.
    if (event->button() != Qt::LeftButton || m_dragged) return;
    const QPoint point = event->position().toPoint();
    const QModelIndex released = indexAt(point);
    // A click has to begin and end on the same row: pressing row 3 and letting go on row 5 does
    // nothing.
    if (!released.isValid() || released.row() != m_pressedRow) return;
    const int row = released.row();
    if (kindOf(released) != Kind::NoRequests && menuRect(row).contains(point))
        openMenu(row, viewport()->mapToGlobal(menuRect(row).bottomLeft()));
    else
        m_panel.open(row);
}

// Qt sends this in place of the second press. Handing it on sets m_pressedRow again, clears
// m_dragged and starts the hold, so the next release counts as usual.
void CollectionsView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second click is a click of its own: a header folds back, a request stays open.
    mousePressEvent(event);
}

void CollectionsView::keyPressEvent(QKeyEvent* event)
{
    // The flag is meant only for the menu key that directly follows its context menu event.
    // Clearing it on any other key keeps a leftover from swallowing a later press of the menu key.
    if (event->key() != Qt::Key_Menu) m_keyboardMenuShown = false;
    const QModelIndex current = currentIndex();
    // Without a current row there is nothing to act on, and the list's own handling can choose
    // one, for instance on an arrow key.
    if (!current.isValid()) return QListView::keyPressEvent(event);
    const int row = current.row();
    const Kind kind = kindOf(current);
    const bool expanded = current.data(CollectionsModel::ExpandedRole).toBool();
    const bool folds = kind == Kind::Collection || kind == Kind::Folder;
    // Checks the range itself, so callers may pass a parent below 0 or the row after the last one;
    // the current row then stays.
    const auto moveTo = [this](int target) {
        if (target >= 0 && target < m_model.rowCount()) setCurrentIndex(m_model.index(target));
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (kind != Kind::NoRequests) m_panel.open(row);
        return;
    case Qt::Key_Left:
        // An open group folds. A closed group, a request or an empty level goes to its parent's
        // row instead, and a row without a parent stays where it is.
        if (folds && expanded)
            m_panel.toggle(row);
        else
            moveTo(m_model.row(row).parent);
        return;
    case Qt::Key_Right:
        // A closed group opens; in an open one the key steps to the row below its header. On a
        // request the key does nothing, but it is still consumed here and not passed to the list.
        if (folds && !expanded)
            m_panel.toggle(row);
        else if (folds)
            moveTo(row + 1);
        return;
    case Qt::Key_F2:
        if (kind != Kind::NoRequests) m_panel.rename(row);
        return;
    case Qt::Key_Delete:
        if (kind != Kind::NoRequests) m_panel.remove(row);
        return;
    case Qt::Key_Menu:
        // X11 sends a context menu event before this key: that one has opened the menu already.
        if (std::exchange(m_keyboardMenuShown, false)) return;
        if (kind != Kind::NoRequests) openMenu(row, viewport()->mapToGlobal(visualRect(current).bottomLeft()));
        return;
    default:
        break;
    }
    if (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier) && kind != Kind::NoRequests)
        return openMenu(row, viewport()->mapToGlobal(visualRect(current).bottomLeft()));
    QListView::keyPressEvent(event);
}

void CollectionsView::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard: the row the keyboard is on, not the one under the pointer.
        const QModelIndex current = currentIndex();
        // Set before the menu opens, because openMenu returns only once the menu is closed, and
        // set even when the row has no menu, since the key that follows is part of the same press.
        m_keyboardMenuShown = true;
        if (current.isValid() && kindOf(current) != Kind::NoRequests)
            openMenu(current.row(), viewport()->mapToGlobal(visualRect(current).bottomLeft()));
        return;
    }
    // indexAt expects the viewport's coordinates, so the point is converted from the global
    // position.
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (index.isValid() && kindOf(index) != Kind::NoRequests) openMenu(index.row(), event->globalPos());
}

// Makes the row current first, so the keyboard goes on from the row whose menu was used. The panel
// hands over the menu, and the pointer here keeps it alive while it is open.
void CollectionsView::openMenu(int row, const QPoint& global)
{
    setCurrentIndex(m_model.index(row));
    const std::unique_ptr<QMenu> menu = m_panel.rowMenu(row);
    // Blocks until the menu closes. A chosen action may change the rows, so nothing after this may
    // rely on `row`.
    menu->exec(global);
}

void CollectionsView::startDrag()
{
    // Half a second has passed since the press, so its conditions are checked again: the button
    // must still be down and the row must still exist.
    if (!(QApplication::mouseButtons() & Qt::LeftButton) || m_pressedRow < 0 || m_pressedRow >= m_model.rowCount())
        return;
    auto* mime = new QMimeData();
    const std::string& collectionId = m_model.collectionOf(m_pressedRow).id;
    // What is neither a request nor a folder must be a collection here, as a press on an empty
    // level never starts the hold.
    if (const VelmoraRequest* request = m_model.requestOf(m_pressedRow))
        mime->setData(QString::fromLatin1(kRequestMime),
                      payload(request->id, {collectionId, m_model.folderIdOf(m_pressedRow)}));
    else if (const RequestFolder* folder = m_model.folderOf(m_pressedRow))
        mime->setData(QString::fromLatin1(kFolderMime), payload(folder->id, {collectionId, folder->parentId}));
    else
        mime->setData(QString::fromLatin1(kCollectionMime),
                      QByteArray::fromStdString(m_model.collectionOf(m_pressedRow).id));
    // Set before exec, which returns only when the drag is over.
    m_dragged = true;
    // A card with the name follows the pointer, held where the row was grabbed.
    const QPixmap card =
        dragCard(m_model.index(m_pressedRow).data(CollectionsModel::NameRole).toString(), fontMetrics());
    const QRect rect = visualRect(m_model.index(m_pressedRow));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(card);
    // The row is often wider and higher than the card, so the grab point is kept inside it: a row
    // held at x 250 holds a card 120 wide at 119.
    drag->setHotSpot(QPoint(std::clamp(m_grab.x() - rect.left(), 0, card.width() - 1),
                            std::clamp(m_grab.y() - rect.top(), 0, card.height() - 1)));
    // Events go on being handled while this runs, so the model may be reset and m_pressedRow
    // become -1. The payload names ids rather than rows for that reason, and nothing is read after
    // the call.
    drag->exec(Qt::MoveAction);
}

// Decides for a point what dropping there would mean, without changing anything. dragMoveEvent and
// dropEvent both ask it, so the marker and the drop follow the same rules. A default-made target
// has the kind None and an empty marker, and stands for a refusal.
CollectionsDropTarget CollectionsView::dropTargetAt(const QPoint& point, const QMimeData* payload) const
{
    using Target = CollectionsDropTarget;
    const QModelIndex index = indexAt(point);
    const int rows = m_model.rowCount();
    // Six pixels high and centred on the line between two rows; paintEvent recognises a bar by
    // that height.
    const auto bar = [this](int y) { return QRect(4, y - 3, viewport()->width() - 8, 6); };
    if (const auto draggedId = draggedCollectionId(payload)) {
        const int header = m_model.collectionRow(*draggedId);
        if (header < 0) return {}; // hidden by a search since the drag began
        const int from = static_cast<int>(m_model.row(header).shown);
        const int shownCount = static_cast<int>(m_model.visible().size());
        // Below the last row the collection goes to the end, so empty space is a valid place for
        // it, unlike for a request or folder.
        int slot = shownCount;
        if (index.isValid()) {
            const CollectionsModel::Row& row = m_model.row(index.row());
            const QRect rect = visualRect(index);
            // Only the upper half of a header means before that collection. Its lower half and
            // every row under it mean after: over a request of shown collection 2, the slot is 3.
            const bool aboveHeader = row.kind == Kind::Collection && point.y() < rect.center().y();
            slot = static_cast<int>(row.shown) + (aboveHeader ? 0 : 1);
        }
        if (slot == from) return {}; // the zone right above it
        // The bar lies on top of the header that would come next, or under the very last row when
        // none does. The dragged collection's header was found above, so there is at least one
        // row.
        const int y = slot < shownCount
                          ? visualRect(m_model.index(m_model.headerRow(static_cast<std::size_t>(slot)))).top()
                          : visualRect(m_model.index(rows - 1)).bottom();
        return {Target::Kind::CollectionSlot, slot, 0, std::nullopt, bar(y)};
    }
    const auto request = draggedRequest(payload);
    const auto folder = draggedFolder(payload);
    if ((!request && !folder) || !index.isValid()) return {};
    const CollectionsModel::Row& row = m_model.row(index.row());
    const RequestCollection& collection = m_model.collectionOf(index.row());
    const QRect rect = visualRect(index);
    if (request && row.kind == Kind::Request) {
        const bool above = point.y() < rect.center().y();
        // The upper half of the request at position 4 gives slot 4, the lower half slot 5. A
        // dragged folder never gets here: over a request it takes the tile of the level around it.
        return {Target::Kind::RequestSlot, static_cast<int>(row.position) + (above ? 0 : 1), row.shown,
                m_model.folderIdOf(index.row()), bar(above ? rect.top() : rect.bottom())};
    }
    // A tile: a collection's or folder's row and whatever is shown under it. A request's row and an empty level's
    // stand for the level they are in.
    int top = index.row();
    if (row.kind != Kind::Collection && row.kind != Kind::Folder) top = row.parent;
    const TreePlace place{collection.id, m_model.folderIdOf(top)};
    if (request && place == request->from) return {}; // where it stands refuses it
    if (folder) {
        // For a folder, `from` holds its parent, so this refuses the level it already lies in.
        if (place.collectionId == folder->from.collectionId && place.folderId == folder->from.folderId) return {};
        // Not into itself, nor into a folder under it.
        for (int up = top; up >= 0 && place.collectionId == folder->from.collectionId; up = m_model.row(up).parent)
            if (const RequestFolder* above = m_model.folderOf(up); above && above->id == folder->id) return {};
    }
    // The head row joined with the last row under it covers everything between them, so the whole
    // open group lights up.
    const QRect tile = visualRect(m_model.index(top)).united(visualRect(m_model.index(m_model.lastRowUnder(top))));
    return {Target::Kind::Tile, 0, row.shown, place.folderId, tile.adjusted(2, 1, -2, -1)};
}

void CollectionsView::showMarker(const CollectionsDropTarget& target)
{
    // Move events come in quick succession, and most leave the marker where it is. When it does
    // change, the old area has to be repainted before it is overwritten, and the 2 extra pixels
    // take in the soft edges.
    if (target.marker == m_marker) return;
    viewport()->update(m_marker.adjusted(-2, -2, 2, 2));
    m_marker = target.marker;
    viewport()->update(m_marker.adjusted(-2, -2, 2, 2));
}

void CollectionsView::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the format is judged on entering; whether a place accepts the item is decided on each
    // move.
    if (draggedCollectionId(event->mimeData()) || draggedRequest(event->mimeData()) || draggedFolder(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CollectionsView::dragMoveEvent(QDragMoveEvent* event)
{
    const CollectionsDropTarget target = dropTargetAt(event->position().toPoint(), event->mimeData());
    showMarker(target);
    if (target.kind == CollectionsDropTarget::Kind::None)
        event->ignore();
    else
        event->acceptProposedAction();
}

void CollectionsView::dragLeaveEvent(QDragLeaveEvent*)
{
    showMarker({});
}

void CollectionsView::dropEvent(QDropEvent* event)
{
    // Worked out afresh from the drop point instead of taken from the last move, as the rows may
    // have changed since.
    const CollectionsDropTarget target = dropTargetAt(event->position().toPoint(), event->mimeData());
    showMarker({});
    if (target.kind == CollectionsDropTarget::Kind::None) return event->ignore();
    event->acceptProposedAction();
    // `shown` counts visible collections, so visible() turns it into an index of the full list. A
    // collection slot leaves `shown` at 0 without meaning it, hence the empty id. The id is a
    // copy, so it outlasts changes the panel makes to the model.
    const std::string collectionId = target.kind == CollectionsDropTarget::Kind::CollectionSlot
                                         ? std::string()
                                         : m_model.collections()[m_model.visible()[target.shown].index].id;
    switch (target.kind) {
    case CollectionsDropTarget::Kind::CollectionSlot: {
        // Both the id and the header exist here: dropTargetAt gives a collection slot only after
        // finding them in the same payload and model.
        const int header = m_model.collectionRow(*draggedCollectionId(event->mimeData()));
        m_panel.dropCollection(static_cast<int>(m_model.row(header).shown), target.slot);
        break;
    }
    case CollectionsDropTarget::Kind::RequestSlot:
        m_panel.dropRequest(draggedRequest(event->mimeData())->id, {collectionId, target.folderId}, target.slot);
        break;
    // For a folder, the first place passed on names the folder itself, its collection with its own
    // id, and not the place it came from.
    case CollectionsDropTarget::Kind::Tile:
        if (const auto request = draggedRequest(event->mimeData()))
            m_panel.dropRequestOnTile(request->id, request->from, {collectionId, target.folderId});
        else if (const auto folder = draggedFolder(event->mimeData()))
            m_panel.dropFolder({folder->from.collectionId, folder->id}, {collectionId, target.folderId});
        break;
    case CollectionsDropTarget::Kind::None:
        break;
    }
}

void CollectionsView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    // Drawn after the rows so that it lies over them; without a drag the marker is null and there
    // is nothing to add.
    if (m_marker.isNull()) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary(0x60A5FA);
    // A tile can't be mistaken for a bar: it covers at least a folder's row, 44 pixels less the 2
    // taken off in dropTargetAt.
    if (m_marker.height() <= 6) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(primary);
        painter.drawRoundedRect(QRectF(m_marker), 3, 3);
    } else {
        painter.setPen(QPen(primary, 2));
        painter.setBrush(AppTheme::shown().paint.dropFill);
        painter.drawRoundedRect(QRectF(m_marker).adjusted(1, 1, -1, -1), 8, 8);
    }
}

} // namespace velmora
