// The collections tree: painted rows, their menus and keys, and the drag and drop between them.
#include "features/project/presentation/collections/collections_panel.h"

#include "features/project/application/folder_transitions.h"
#include "features/project/presentation/widgets/widget_tools.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora {
namespace {

// Shows the collections tree with its search box and turns what the user does on a row into
// controller calls. A new state enters through render(), which works out the visible rows at once
// or on a worker and passes them to show(), where the model is reset and the keyboard's place
// restored. Row actions read ids from the model, ask their question if they have one, and then
// call the controller or a supplied action; they leave the model's rows alone. Drops arrive as
// slots among the shown rows and are converted to positions in the full lists first.
std::size_t requestCount(const SharedList<RequestCollection>& collections)
{
    std::size_t count = 0;
    for (const RequestCollection& collection : collections) count += collection.requests.size();
    return count;
}

} // namespace

// A slot is the gap before the item of that number, counted with the dragged collection still in
// place. Taking it out moves later gaps up by one, so from 1 to slot 3 gives 2, from 1 to slot 0
// gives 0, and slot 1 itself is refused.
std::optional<int> collectionDropTarget(int from, int slot)
{
    if (from == slot) return std::nullopt; // the zone right above the collection
    return from < slot ? slot - 1 : slot;
}

// The position is empty when the request comes from another collection, where nothing shifts. For
// slot 5, a request at position 2 lands at 4, and one from elsewhere at 5.
int requestDropIndex(std::optional<int> position, int slot)
{
    return position && *position < slot ? slot - 1 : slot;
}

// Turns a gap among the shown items into a gap in the full list: the one before the same shown
// item, or the end when the slot is past the last shown one. With items 1 and 4 shown of 6, slots
// 0, 1 and 2 become 1, 4 and 6. The slot must not be negative.
int fullSlot(const std::vector<std::size_t>& visible, int slot, int fullCount)
{
    if (slot < static_cast<int>(visible.size())) return static_cast<int>(visible[static_cast<std::size_t>(slot)]);
    return fullCount;
}

CollectionsPanel::CollectionsPanel(VelmoraController& controller, Questions questions, PanelActions actions,
                                   QLineEdit* search, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_questions(std::move(questions))
    , m_actions(std::move(actions))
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
    // The search box is made by the caller; as a child widget it now belongs to this panel and is
    // destroyed with it.
    search->setParent(this);
    column->addWidget(search);
    // What stands in the list's place while it shows nothing.
    m_emptyBox = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(m_emptyBox);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    m_empty = new QLabel(QStringLiteral("No collections yet. Create one to organize requests."), m_emptyBox);
    m_empty->setObjectName(QStringLiteral("collectionsEmpty"));
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(0, 24, 0, 0);
    emptyColumn->addWidget(m_empty);
    // An empty project's two ways in: a collection of its own, or what the user has elsewhere.
    m_emptyActions = new QWidget(m_emptyBox);
    auto* emptyRow = new QHBoxLayout(m_emptyActions);
    emptyRow->setContentsMargins(0, 8, 0, 0);
    emptyRow->addStretch();
    auto* newCollection = new QPushButton(QStringLiteral("New Collection"), m_emptyActions);
    newCollection->setObjectName(QStringLiteral("emptyNewCollection"));
    connect(newCollection, &QPushButton::clicked, this, [this] { createCollection(); });
    emptyRow->addWidget(newCollection);
    auto* importButton = new QPushButton(QStringLiteral("Import"), m_emptyActions);
    importButton->setObjectName(QStringLiteral("emptyImport"));
    connect(importButton, &QPushButton::clicked, this, [this] {
        // The actions are optional callbacks, so each is tested before it is called or offered in
        // a menu.
        if (m_actions.importCollections) m_actions.importCollections();
    });
    emptyRow->addWidget(importButton);
    emptyRow->addStretch();
    emptyColumn->addWidget(m_emptyActions);
    emptyColumn->addStretch(1);
    column->addWidget(m_emptyBox, 1);
    m_view = new CollectionsView(*this, m_model, this);
    column->addWidget(m_view, 1);
    // Hidden until show() has rows for it.
    m_view->hide();
    // Set once both widgets are inside this panel, since Qt's tab order links widgets of one
    // window.
    setTabOrder(search, m_view);
}

void CollectionsPanel::createCollection()
{
    const auto name =
        m_questions.text(this, QStringLiteral("Create Collection"), QStringLiteral("Collection name"), QString());
    // No answer and a blank one both create nothing; the name is stored without its outer spaces.
    if (name && !name->trimmed().isEmpty()) m_controller.createCollection(name->trimmed().toStdString());
}

void CollectionsPanel::render(const VelmoraState& state)
{
    // Kept before the early returns, because show() applies this selection later, possibly when a
    // worker finishes.
    m_selected = state.selectedRequestId;
    if (!state.workspace) return;
    const SharedList<RequestCollection>& collections = state.workspace->collections;
    // The rows change only when what the tree shows changed; a new selection only marks two rows.
    if (m_asked && collections.sharesWith(m_wantedCollections) && state.collectionSearch == m_wantedSearch) {
        // The comparison is with what was last asked for, not with what is on screen. A state that
        // arrives while a worker still runs therefore starts no second search and only moves the
        // mark on the present rows.
        m_model.select(m_selected);
        return;
    }
    m_asked = true;
    m_wantedCollections = collections;
    m_wantedSearch = state.collectionSearch;
    // The number goes up for direct results too, so a worker started earlier cannot overwrite them
    // when it finishes late.
    const std::uint64_t generation = ++m_searchGeneration;
    const bool everything = m_wantedSearch.find_first_not_of(" \t\r\n") == std::string::npos;
    // A blank search compares no text, so it is worked out here whatever the size of the project.
    if (everything || requestCount(collections) < kSearchOnWorkerFrom) {
        show(collections, m_wantedSearch, visibleCollections(collections, m_wantedSearch));
        return;
    }
    // A large project's search is worked out on a worker; the keystroke only starts it, and a newer one makes an
    // older result worthless.
    auto* watcher = new QFutureWatcher<std::vector<VisibleCollection>>(this);
    // Connected before the future is set, so a search that ends quickly is not missed. The handler
    // keeps its own collections and search text: the result is made of indices into that very
    // list, and the wanted members may have moved on by then.
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, collections, search = m_wantedSearch] {
                watcher->deleteLater();
                // An outdated result is dropped, but its watcher is deleted either way.
                if (generation == m_searchGeneration) show(collections, search, watcher->result());
            });
    // The worker gets copies and no pointer to the panel, so it does not touch members that the
    // interface thread changes.
    watcher->setFuture(
        QtConcurrent::run([collections, search = m_wantedSearch] { return visibleCollections(collections, search); }));
}

void CollectionsPanel::show(SharedList<RequestCollection> collections, std::string search,
                            std::vector<VisibleCollection> visible)
{
    // The keyboard's place follows the collection or request it was on.
    std::string currentCollection;
    std::string currentRequest;
    // Read before the model is reset, which invalidates the view's current index. A folder row
    // leaves only its collection's id, so the keyboard's place then returns to that header.
    if (const QModelIndex current = m_view->currentIndex(); current.isValid()) {
        currentCollection = m_model.collectionOf(current.row()).id;
        if (const VelmoraRequest* request = m_model.requestOf(current.row())) currentRequest = request->id;
    }
    // Asked before the list can be hidden, since a hidden widget loses the keyboard focus.
    const bool hadFocus = m_view->hasFocus();
    m_shownSearch = std::move(search);
    const bool searching = m_shownSearch.find_first_not_of(" \t\r\n") != std::string::npos;
    m_model.show(std::move(collections), std::move(visible), searching);
    // Applied again after the reset, as the selection may have changed while a worker was
    // searching.
    m_model.select(m_selected);
    const bool empty = m_model.visible().empty();
    // Two cases leave the list empty: a project without collections, which also offers the two
    // buttons, and a search that found nothing, which shows the text alone.
    m_empty->setText(m_model.collections().empty()
                         ? QStringLiteral("No collections yet. Create one to organize requests.")
                         : QStringLiteral("No requests match"));
    m_emptyBox->setVisible(empty);
    m_emptyActions->setVisible(m_model.collections().empty());
    m_view->setVisible(!empty);
    if (empty) return;
    // The request's row comes first. If it has none, because the search dropped it or its folder
    // was folded, the collection's header takes its place; if that is gone too, no current row is
    // set.
    int current = currentRequest.empty() ? -1 : m_model.requestRow(currentRequest);
    if (current < 0 && !currentCollection.empty()) current = m_model.collectionRow(currentCollection);
    if (current >= 0) m_view->setCurrentIndex(m_model.index(current));
    if (hadFocus) m_view->setFocus();
}

// A request is selected, a header or folder is folded or unfolded, and a placeholder does nothing.
void CollectionsPanel::open(int row)
{
    if (const VelmoraRequest* request = m_model.requestOf(row))
        return m_controller.selectRequest(m_model.collectionOf(row).id, request->id);
    if (m_model.row(row).kind != CollectionsModel::Kind::NoRequests) toggle(row);
}

// Asks for the opposite of the flag the model shows now. Any row that is not a folder acts on its
// collection, which is why open() keeps requests and placeholders away from here.
void CollectionsPanel::toggle(int row)
{
    const RequestCollection& collection = m_model.collectionOf(row);
    if (const RequestFolder* folder = m_model.folderOf(row))
        m_controller.setFolderExpanded(collection.id, folder->id, !folder->isExpanded);
    else
        m_controller.setCollectionExpanded(collection.id, !collection.isExpanded);
}

void CollectionsPanel::rename(int row)
{
    // A question runs the event loop, and a new state may replace the rows: only copies cross it.
    if (const VelmoraRequest* request = m_model.requestOf(row)) {
        // The id is passed as a fresh copy, so it stays valid if the callback leads to new rows.
        if (m_actions.renameRequest) m_actions.renameRequest(std::string(request->id));
        return;
    }
    const std::string collectionId = m_model.collectionOf(row).id;
    if (const RequestFolder* folder = m_model.folderOf(row)) {
        // The id is copied and the name converted before the question opens; the folder pointer is
        // not used after it.
        const std::string folderId = folder->id;
        const auto name = m_questions.text(this, QStringLiteral("Rename Folder"), QStringLiteral("Folder name"),
                                           fromUtf8(folder->name));
        if (name && !name->trimmed().isEmpty())
            m_controller.renameFolder(collectionId, folderId, name->trimmed().toStdString());
        return;
    }
    const QString shownName = fromUtf8(m_model.collectionOf(row).name);
    const auto name =
        m_questions.text(this, QStringLiteral("Rename Collection"), QStringLiteral("Collection name"), shownName);
    if (name && !name->trimmed().isEmpty()) m_controller.renameCollection(collectionId, name->trimmed().toStdString());
}

void CollectionsPanel::remove(int row)
{
    if (const VelmoraRequest* request = m_model.requestOf(row)) {
        // Copied before the question, for the same reason as in rename(): the request may be gone
        // from the rows when the answer comes.
        const std::string requestId = request->id;
        const QString question = QStringLiteral("Delete ") + fromUtf8(request->name) + QStringLiteral("?");
        if (!m_questions.confirm(this, question, QStringLiteral("Delete"))) return;
        // A supplied action takes over the deletion; the controller is called directly only
        // without one.
        if (m_actions.deleteRequest)
            m_actions.deleteRequest(requestId);
        else
            m_controller.deleteRequest(requestId);
        return;
    }
    const RequestCollection& collection = m_model.collectionOf(row);
    const std::string collectionId = collection.id;
    if (const RequestFolder* folder = m_model.folderOf(row)) {
        // The question names what goes with the folder: everything under it, however deep.
        const std::string folderId = folder->id;
        // Counted in the collection itself rather than in the rows, so folded subfolders are
        // included. Five requests give the question Delete Orders and its 5 requests?, and an
        // empty folder is asked about by name alone.
        const std::size_t count = requestsUnder(collection, folderId);
        QString question = QStringLiteral("Delete ") + fromUtf8(folder->name);
        if (count > 0)
            question += QStringLiteral(" and its ") + QString::number(count) +
                        (count == 1 ? QStringLiteral(" request") : QStringLiteral(" requests"));
        if (m_questions.confirm(this, question + QStringLiteral("?"), QStringLiteral("Delete")))
            m_controller.deleteFolder(collectionId, folderId);
        return;
    }
    const QString question = QStringLiteral("Delete ") + fromUtf8(collection.name) + QStringLiteral("?");
    if (m_questions.confirm(this, question, QStringLiteral("Delete"))) m_controller.deleteCollection(collectionId);
}

void CollectionsPanel::createFolder(int row)
{
    // On a folder's row the new folder goes inside it, on another row to the collection's top
    // level. The place holds copies of the ids, taken before the question.
    const TreePlace parent{m_model.collectionOf(row).id,
                           m_model.folderOf(row) ? std::optional(m_model.folderOf(row)->id) : std::nullopt};
    const auto name = m_questions.text(this, QStringLiteral("Create Folder"), QStringLiteral("Folder name"), QString());
    if (name && !name->trimmed().isEmpty()) m_controller.createFolder(parent, name->trimmed().toStdString());
}

// Builds the menu for one row, with entries that depend on whether it is a request, a folder or
// neither, the last acting on the collection. The caller owns the menu and must keep it alive
// while it is open.
std::unique_ptr<QMenu> CollectionsPanel::rowMenu(int row)
{
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    // The entries act on the row's item by id: the rows may be shown anew while the menu is open.
    const std::string collectionId = m_model.collectionOf(row).id;
    const VelmoraRequest* request = m_model.requestOf(row);
    const RequestFolder* folder = m_model.folderOf(row);
    const std::optional<std::string> folderId = folder ? std::optional(folder->id) : std::nullopt;
    // Finds the item's present row when an entry is chosen. An empty request id marks a row that
    // was not a request, and then the folder id, if there is one, decides between folder and
    // header.
    const auto rowOf = [this, collectionId, folderId, requestId = request ? request->id : std::string()] {
        if (!requestId.empty()) return m_model.requestRow(requestId);
        return folderId ? m_model.folderRow(collectionId, *folderId) : m_model.collectionRow(collectionId);
    };
    // Wraps an action that needs a row: it is looked up at the moment of the click, and nothing
    // happens if the item is no longer shown.
    const auto onRow = [rowOf](std::function<void(int)> action) {
        return [rowOf, action = std::move(action)] {
            if (const int row = rowOf(); row >= 0) action(row);
        };
    };
    if (request) {
        menu->addAction(QStringLiteral("Duplicate"), this,
                        [this, requestId = request->id] { m_controller.duplicateRequest(requestId); });
    } else {
        menu->addAction(QStringLiteral("New request"), this,
                        [this, collectionId, folderId] { m_controller.createRequest(collectionId, folderId); });
        menu->addAction(QStringLiteral("New folder"), this, onRow([this](int shown) { createFolder(shown); }));
    }
    menu->addAction(QStringLiteral("Rename"), this, onRow([this](int shown) { rename(shown); }));
    // With one collection and no folders in it, a request has nowhere else to go, so the move
    // entry is left out.
    const bool hasPlaces = m_model.collections().size() > 1 || !m_model.collectionOf(row).folders.empty();
    if (request && m_actions.moveRequest && hasPlaces)
        menu->addAction(QStringLiteral("Move to…"), this,
                        [this, requestId = request->id] { m_actions.moveRequest(requestId); });
    if (folder && m_actions.moveFolder)
        menu->addAction(QStringLiteral("Move to…"), this,
                        [this, place = TreePlace{collectionId, folderId}] { m_actions.moveFolder(place); });
    menu->addAction(QStringLiteral("Delete"), this, onRow([this](int shown) { remove(shown); }));
    // Offered for collections and folders alike; a place without a folder id means the collection
    // itself.
    if (!request && m_actions.editSettings)
        menu->addAction(QStringLiteral("Settings…"), this,
                        [this, place = TreePlace{collectionId, folderId}] { m_actions.editSettings(place); });
    if (!request && !folder && m_actions.exportCollection)
        menu->addAction(QStringLiteral("Export…"), this,
                        [this, collectionId] { m_actions.exportCollection(collectionId); });
    return menu;
}

// Both numbers count shown collections, while the controller is given positions in the full list.
// With collections 0, 3 and 5 shown of 7, dragging the first to slot 2 means the gap before 5, and
// as 0 leaves its place the target is 4.
void CollectionsPanel::dropCollection(int shownFrom, int slot)
{
    const std::vector<VisibleCollection>& visible = m_model.visible();
    if (shownFrom < 0 || shownFrom >= static_cast<int>(visible.size())) return;
    if (!collectionDropTarget(shownFrom, slot)) return; // refused: the zone right above it
    std::vector<std::size_t> indices;
    for (const VisibleCollection& shown : visible) indices.push_back(shown.index);
    const int from = static_cast<int>(indices[static_cast<std::size_t>(shownFrom)]);
    // The result is dereferenced without a test because the refusal above covers it: the full slot
    // can equal the full position only when the shown ones are equal, and the end of the list is
    // past every position.
    const int to = *collectionDropTarget(from, fullSlot(indices, slot, static_cast<int>(m_model.collections().size())));
    m_controller.reorderCollections(from, to);
}

void CollectionsPanel::dropRequest(const std::string& requestId, const TreePlace& to, int slot)
{
    const std::vector<VisibleCollection>& visible = m_model.visible();
    const auto target = std::ranges::find(visible, to.collectionId, [this](const VisibleCollection& shown) {
        return m_model.collections()[shown.index].id;
    });
    // The target collection must be among the shown ones, since the slot is counted in its shown
    // requests.
    if (target == visible.end()) return;
    const RequestCollection& collection = m_model.collections()[target->index];
    std::optional<int> position;
    // The position is found only if the request already stands in the target collection. Otherwise
    // it stays empty and requestDropIndex() leaves the slot as it is.
    for (std::size_t r = 0; r < collection.requests.size(); ++r)
        if (collection.requests[r].id == requestId) position = static_cast<int>(r);
    // With requests 1 and 4 shown of 6, dropping request 1 at slot 2 gives the full slot 6, and
    // then 5 because the request leaves a place before it.
    const int full = fullSlot(target->requests, slot, static_cast<int>(collection.requests.size()));
    m_controller.moveRequest(requestId, to, requestDropIndex(position, full));
}

void CollectionsPanel::dropRequestOnTile(const std::string& requestId, const TreePlace& from, const TreePlace& to)
{
    if (from == to) return; // where it stands refuses it
    // A tile has no slot to aim at, so the largest int is passed as a position beyond the requests
    // already there.
    m_controller.moveRequest(requestId, to, std::numeric_limits<int>::max());
}

void CollectionsPanel::dropFolder(const TreePlace& folder, const TreePlace& to)
{
    // A place without a folder id names a whole collection, which is not moved this way.
    if (!folder.folderId) return;
    // Searches the full list, not the shown part, so a search does not hide the folder's present
    // parent from the check.
    for (const RequestCollection& collection : m_model.collections()) {
        if (collection.id != folder.collectionId) continue;
        const auto it = std::ranges::find(collection.folders, *folder.folderId, &RequestFolder::id);
        if (it == collection.folders.end()) return;
        // Two empty ids are equal as well, so a top-level folder dropped on its own collection is
        // refused like one dropped on its present parent.
        if (folder.collectionId == to.collectionId && it->parentId == to.folderId) return; // where it stands
    }
    m_controller.moveFolder(folder.collectionId, *folder.folderId, to);
}

} // namespace velmora
