// Variable rows painted cell by cell; the one text field that exists is the one being typed in, and it hands every
// keystroke to the model, so the row's caption follows its name as typed.
#include "features/project/presentation/dialogs/variable_list_view.h"

#include "features/project/presentation/widgets/line_icons.h"
#include "features/project/presentation/widgets/widget_tools.h"
#include "theme/app_theme.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace velmora {
namespace {

// Lets the user edit a table of variables, each with a name, an initial value, an optional current
// value and a secret mark. The model keeps these in three arrays with one entry per row, which
// must grow, shrink and be reset together. The delegate draws cells from the model's roles and
// opens a text field over the cell being edited; what is typed goes through setData, whose change
// signal refreshes both the painting and the open field. The view turns clicks and keys on the
// last two columns into toggles and removals, and shares the width out among the columns.
constexpr int kBinColumnWidth = 40;
constexpr int kSecretColumnWidth = 96;
constexpr int kGap = 8;              // between two fields, and below a row
constexpr int kMaxShownChars = 2000; // a field shows the start of a huge value; editing gives it whole

// Measured with the full-size font although the caption is drawn smaller, so the caption fits.
// Painting, the editor's place and the row height all rely on this value.
int captionHeight(const QFontMetrics& metrics)
{
    return metrics.height() + 2;
}

// The extra 14 pixels are room above and below the text. With a font 16 pixels high the caption
// takes 18, the field 30 and the gap 8, which makes rows of 56.
int fieldHeight(const QFontMetrics& metrics)
{
    return metrics.height() + 14;
}

// The text field's box inside a cell, below its caption.
QRect fieldRect(const QRect& cell, const QFontMetrics& metrics)
{
    // The gap comes off the right and the bottom only. With that 16-pixel font, a cell of 200 by
    // 56 holds a field 192 wide and 30 high, starting 18 below the cell's top.
    const QRect inner = cell.adjusted(0, 0, -kGap, -kGap);
    return QRect(inner.left(), inner.top() + captionHeight(metrics), inner.width(), fieldHeight(metrics));
}

// A square as high as a text field and level with it, made narrower if the column is. Painting,
// clicks and the tooltip all use this box, so what reacts is what is drawn.
QRect binBox(const QRect& cell, const QFontMetrics& metrics)
{
    const QRect field = fieldRect(cell, metrics);
    return QRect(cell.left(), field.top(), std::min(cell.width(), field.height()), field.height());
}

// Draws the cells and supplies the text field for the one being edited. It copies the theme when
// created and keeps those colours for its lifetime.
class VariableDelegate final : public QStyledItemDelegate
{
public:
    explicit VariableDelegate(QObject* parent)
        : QStyledItemDelegate(parent)
        , m_theme(AppTheme::shown())
    {
        m_bin = lineIcon(LineIcon::Bin);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The painter is shared with the cells drawn after this one, so every way out of this
        // method has to call restore().
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QFontMetrics& metrics = option.fontMetrics;
        // Set for the current cell while the view has the focus; it is what shows keyboard users
        // where they are.
        const bool current = option.state & QStyle::State_HasFocus;
        if (index.column() == VariableListModel::DeleteColumn) {
            const QRect bin = binBox(option.rect, metrics);
            if (current) {
                painter->setPen(m_theme.scheme.primary);
                // The half pixel puts a one-pixel line on pixel centres, so its straight edges
                // come out sharp; the other outlines here do the same.
                painter->drawRoundedRect(QRectF(bin).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            }
            m_bin.paint(painter, bin.adjusted(7, 7, -7, -7));
            painter->restore();
            return;
        }
        if (index.column() == VariableListModel::SecretColumn) {
            const QRect field = fieldRect(option.rect, metrics);
            // A box of 14 pixels centred on the field's height; the word beside it starts at 24,
            // which leaves 8 between them.
            const QRect box(field.left() + 2, field.center().y() - 7, 14, 14);
            const bool secret = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            painter->setPen(current ? QPen(m_theme.paint.brightText, 2) : QPen(m_theme.paint.faintLine));
            painter->setBrush(secret ? m_theme.scheme.primary : m_theme.fieldFill);
            painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            painter->setPen(current ? m_theme.scheme.primary : m_theme.paint.text);
            painter->setFont(option.font);
            painter->drawText(field.adjusted(24, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Secret"));
            painter->restore();
            return;
        }
        QFont caption = option.font;
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        painter->setFont(caption);
        painter->setPen(m_theme.paint.mutedText);
        painter->drawText(
            QRect(option.rect.left(), option.rect.top(), option.rect.width() - kGap, captionHeight(metrics)),
            Qt::AlignLeft | Qt::AlignBottom, index.data(VariableListModel::LabelRole).toString());
        const QRect field = fieldRect(option.rect, metrics);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(field).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter->fillPath(outline, m_theme.fieldFill);
        painter->setPen(current ? m_theme.scheme.primary : m_theme.divider);
        painter->drawPath(outline);
        painter->setFont(option.font);
        // For a secret the model already returns dots here, so the delegate needs no case of its
        // own.
        QString shown = index.data(Qt::DisplayRole).toString();
        painter->setPen(m_theme.paint.text);
        // An empty text gives way to the placeholder in a muted colour, as a real text field would
        // show it.
        if (shown.isEmpty()) {
            shown = index.data(VariableListModel::PlaceholderRole).toString();
            painter->setPen(m_theme.paint.mutedText);
        }
        const QRect text = field.adjusted(10, 0, -10, 0);
        // The text is cut before it is measured, so a huge value does not slow down each repaint.
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(shown.left(kMaxShownChars), Qt::ElideRight, text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Depends on the font alone, which lets the view measure once for all rows. The width has
        // no effect there, as fitColumns sets the columns.
        return QSize(100, captionHeight(option.fontMetrics) + fieldHeight(option.fontMetrics) + kGap);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(index.column() == VariableListModel::NameColumn ? QStringLiteral("variableName")
                                                                            : QStringLiteral("variableValue"));
        edit->setAccessibleName(index.data(VariableListModel::LabelRole).toString());
        // A secret is typed unseen too.
        if (index.column() != VariableListModel::NameColumn &&
            index.siblingAtColumn(VariableListModel::SecretColumn).data(Qt::CheckStateRole).toInt() == Qt::Checked)
            edit->setEchoMode(QLineEdit::Password);
        edit->setPlaceholderText(index.data(VariableListModel::PlaceholderRole).toString());
        // Every keystroke reaches the model: the pair is current even before the field is left.
        connect(edit, &QLineEdit::textEdited, this,
                [this, edit] { emit const_cast<VariableDelegate*>(this)->commitData(edit); });
        return edit;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* edit = static_cast<QLineEdit*>(editor);
        const QString text = index.data(Qt::EditRole).toString();
        // Each keystroke comes back here through the model's change signal. setText would move the
        // cursor to the end, so typing in the middle of a text works only because an equal text is
        // left alone. It does not emit textEdited either, so no new commit follows.
        if (edit->text() != text) edit->setText(text);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // Passes on the plain text; setData decides which array it belongs to.
        model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Covers the painted field only, so the caption above stays visible and can change while
        // the name is typed.
        editor->setGeometry(fieldRect(option.rect, option.fontMetrics));
    }

private:
    VelmoraTheme m_theme;
    QIcon m_bin;
};

} // namespace

// A lone value is just "Value"; beside a current one it is the "Initial value". The name must
// match exactly: "baseUrl" with current values gives "Initial value (for {{baseUrl}})", "BaseUrl"
// gets no addition.
QString valueLabel(const std::string& name, bool withCurrent)
{
    const QString value = withCurrent ? QStringLiteral("Initial value") : QStringLiteral("Value");
    return name == "baseUrl" ? value + QStringLiteral(" (for {{baseUrl}})") : value;
}

// Replaces the whole list. Secrets and current values are matched by name, so rows sharing a name
// get the same ones, and names without a row are ignored.
void VariableListModel::setPairs(VariablePairs pairs, const std::vector<std::string>& secretNames,
                                 const std::map<std::string, std::string>& current)
{
    beginResetModel();
    m_pairs = std::move(pairs);
    // Sized along with the pairs, because every other method uses one row number for all three
    // arrays.
    m_secret.assign(m_pairs.size(), 0);
    m_current.assign(m_pairs.size(), std::string());
    for (std::size_t i = 0; i < m_pairs.size(); ++i) {
        m_secret[i] = std::find(secretNames.begin(), secretNames.end(), m_pairs[i].first) != secretNames.end();
        // A secret keeps its single value in the pair, so its entry in `m_current` stays empty;
        // the other methods count on this.
        if (const auto it = current.find(m_pairs[i].first); it != current.end() && !m_secret[i])
            m_current[i] = it->second;
    }
    endResetModel();
}

// A full reset, because the captions, the editable cells and the column holding a secret's value
// change for all rows at once. Hiding the column itself is the view's part.
void VariableListModel::setCurrentValuesShown(bool shown)
{
    beginResetModel();
    m_currentShown = shown;
    endResetModel();
}

void VariableListModel::resetToInitial()
{
    // Without rows the last index below would be for row -1, which is not valid.
    if (m_pairs.empty()) return;
    // Leaves the pairs alone, so the initial values apply again. A secret loses nothing, since its
    // value is in the pair.
    std::ranges::fill(m_current, std::string());
    emit dataChanged(index(0, ValueColumn), index(rowCount() - 1, CurrentColumn));
}

std::vector<std::string> VariableListModel::secretNames() const
{
    std::vector<std::string> names;
    // Goes in row order and skips rows still without a name; a name marked in two rows is listed
    // twice.
    for (std::size_t i = 0; i < m_pairs.size(); ++i)
        if (m_secret[i] && !m_pairs[i].first.empty()) names.push_back(m_pairs[i].first);
    return names;
}

// Turning the mark on can replace the initial value, and turning it off does not bring that back:
// with initial "a" and current "b" the pair becomes "b", and after a second toggle "b" is the
// initial value and the current one is empty.
void VariableListModel::toggleSecret(int row)
{
    if (row < 0 || row >= rowCount()) return;
    const auto at = static_cast<std::size_t>(row);
    // Entries are 0 or 1, so this flips them.
    m_secret[at] ^= 1;
    // A secret has one value, the user's: the current one when set, else what was shared so far.
    if (m_secret[at] && !m_current[at].empty()) m_pairs[at].second = std::exchange(m_current[at], std::string());
    // The range takes in both value columns as well as the tick, because the value may have moved
    // from one to the other.
    emit dataChanged(index(row, ValueColumn), index(row, SecretColumn));
}

// Adds an empty row at the end that is not secret. All three arrays must have grown before
// endInsertRows, as views may read the new row from then on.
void VariableListModel::append()
{
    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_pairs.emplace_back();
    m_current.emplace_back();
    m_secret.push_back(0);
    endInsertRows();
}

int VariableListModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a cell has no rows of its own.
    return parent.isValid() ? 0 : static_cast<int>(m_pairs.size());
}

int VariableListModel::columnCount(const QModelIndex& parent) const
{
    // The same number whether or not current values are shown; the view hides the column instead,
    // so column numbers stay valid.
    return parent.isValid() ? 0 : 5;
}

QVariant VariableListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& [name, value] = m_pairs[static_cast<std::size_t>(index.row())];
    const bool secret = isSecret(index.row());
    // With current values beside, a secret's value is its current one: nothing of it is shared.
    const bool valueIsCurrent = index.column() == (m_currentShown ? CurrentColumn : ValueColumn);
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole) return fromUtf8(name);
        if (role == LabelRole || role == Qt::AccessibleDescriptionRole) return QStringLiteral("Variable");
        break;
    case ValueColumn:
    case CurrentColumn:
        if (role == LabelRole || role == Qt::AccessibleDescriptionRole)
            return index.column() == CurrentColumn ? QStringLiteral("Current value") : valueLabel(name, m_currentShown);
        // Nothing is returned for display or editing, so the delegate falls back to this
        // placeholder.
        if (secret && !valueIsCurrent) {
            if (role == PlaceholderRole) return QStringLiteral("Not shared: a secret");
            break;
        }
        // Both columns read the pair here, never `m_current`. The dots are always eight, so they
        // do not tell the length of the value, and an empty secret shows none.
        if (secret) {
            // A secret's value is shown as dots; editing gives it, unseen.
            if (role == Qt::DisplayRole && !value.empty()) return QStringLiteral("••••••••");
            if (role == Qt::DisplayRole || role == Qt::EditRole) return fromUtf8(value);
            break;
        }
        // An empty current value is returned as empty, and the initial one only as a placeholder,
        // so editing does not copy the initial value into the current one.
        if (index.column() == CurrentColumn) {
            const std::string& current = m_current[static_cast<std::size_t>(index.row())];
            if (role == Qt::DisplayRole || role == Qt::EditRole) return fromUtf8(current);
            if (role == PlaceholderRole) return fromUtf8(value).left(kMaxShownChars); // the initial value stands in
            break;
        }
        if (role == Qt::DisplayRole || role == Qt::EditRole) return fromUtf8(value);
        break;
    case SecretColumn:
        // The tick is for showing only: the flags do not make the cell checkable, and changes go
        // through toggleSecret.
        if (role == Qt::CheckStateRole)
            return m_secret[static_cast<std::size_t>(index.row())] ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
            return QStringLiteral("Secret: kept outside the project, in your own data folder");
        break;
    default:
        if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) return QStringLiteral("Delete variable");
    }
    return {};
}

bool VariableListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The flags decide what can be written, so the tick, the bin and a secret's unshared initial
    // cell are refused here too.
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    const auto row = static_cast<std::size_t>(index.row());
    auto& pair = m_pairs[row];
    std::string text = value.toString().toStdString();
    // For a secret, text typed in the current column goes to the pair, which is where data() reads
    // it back from.
    if (index.column() == NameColumn)
        pair.first = std::move(text);
    else if (index.column() == CurrentColumn && !m_secret[row])
        m_current[row] = std::move(text);
    else
        pair.second = std::move(text);
    // The name decides the value's caption; the initial value stands in for an empty current one.
    emit dataChanged(this->index(index.row(), NameColumn), this->index(index.row(), CurrentColumn));
    return true;
}

Qt::ItemFlags VariableListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // With current values shown, a secret's initial cell has no value of its own to edit.
    const bool sharedSecret = index.column() == ValueColumn && m_currentShown && isSecret(index.row());
    // The comparison needs the secret and delete columns to come after the text columns.
    return index.column() >= SecretColumn || sharedSecret ? base : base | Qt::ItemIsEditable;
}

// Refuses a range that does not lie wholly within the list, leaving the arrays untouched.
bool VariableListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount()) return false;
    // The last row is given inclusively: three rows from row 2 on are 2 to 4. The same range then
    // leaves all three arrays, so the remaining rows keep their own values and marks.
    beginRemoveRows({}, row, row + count - 1);
    m_pairs.erase(m_pairs.begin() + row, m_pairs.begin() + row + count);
    m_current.erase(m_current.begin() + row, m_current.begin() + row + count);
    m_secret.erase(m_secret.begin() + row, m_secret.begin() + row + count);
    endRemoveRows();
    return true;
}

VariableListView::VariableListView(QWidget* parent)
    : QTableView(parent)
    , m_model(new VariableListModel(this))
{
    setObjectName(QStringLiteral("variableList"));
    setAccessibleName(QStringLiteral("Variables"));
    setModel(m_model);
    // The view does not take ownership of a delegate; the parent passed here is what deletes it.
    setItemDelegate(new VariableDelegate(this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // One row height for all: nothing is measured per variable.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Filled in by the view so that sizeHint sees its font; an empty index will do, as the height
    // depends on nothing else.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    verticalHeader()->setDefaultSectionSize(itemDelegate()->sizeHint(option, {}).height());
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    // CurrentChanged opens the text field as soon as an editable cell becomes current, so one
    // click or a Tab is enough to start typing.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTabKeyNavigation(true);
    setWordWrap(false);
}

// In viewport coordinates, like the mouse and tooltip positions it is compared with.
QRect VariableListView::binRect(int row) const
{
    return binBox(visualRect(m_model->index(row, VariableListModel::DeleteColumn)), fontMetrics());
}

void VariableListView::resizeEvent(QResizeEvent* event)
{
    // The column widths are worked out from the viewport, so they have to be set anew after each
    // resize.
    QTableView::resizeEvent(event);
    fitColumns();
}

void VariableListView::setCurrentValuesShown(bool shown)
{
    m_model->setCurrentValuesShown(shown);
    // Has to come before fitColumns, which asks whether this column is hidden.
    setColumnHidden(VariableListModel::CurrentColumn, !shown);
    fitColumns();
}

void VariableListView::fitColumns()
{
    // Each value is half as wide again as the name, or one value twice as wide.
    const int secret = isColumnHidden(VariableListModel::SecretColumn) ? 0 : kSecretColumnWidth;
    // What is left for the text columns, never below zero in a very narrow view.
    const int room = std::max(0, viewport()->width() - kBinColumnWidth - secret);
    const bool current = !isColumnHidden(VariableListModel::CurrentColumn);
    // In a viewport 736 wide with the secret column shown, 600 are left: 150 for the name and 225
    // for each value, or 200 and 400 with a single value.
    const int name = current ? room * 2 / 8 : room / 3;
    setColumnWidth(VariableListModel::NameColumn, name);
    setColumnWidth(VariableListModel::ValueColumn, current ? (room - name) / 2 : room - name);
    // Takes the rest instead of half, so rounding loses no pixel: 601 splits into 150, 225 and
    // 226.
    setColumnWidth(VariableListModel::CurrentColumn, current ? room - name - (room - name) / 2 : 0);
    setColumnWidth(VariableListModel::SecretColumn, secret);
    setColumnWidth(VariableListModel::DeleteColumn, kBinColumnWidth);
}

void VariableListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The whole cell toggles, not just the small box, so the word "Secret" can be clicked too.
    if (event->button() == Qt::LeftButton && index.isValid() && index.column() == VariableListModel::SecretColumn) {
        // Moves the keyboard position along, so Space then acts on the row just clicked.
        setCurrentIndex(index);
        m_model->toggleSecret(index.row());
        return;
    }
    // Removing needs a hit on the bin itself; a click beside it in the same column goes on to the
    // base class.
    if (event->button() == Qt::LeftButton && index.isValid() && index.column() == VariableListModel::DeleteColumn &&
        binRect(index.row()).contains(event->position().toPoint())) {
        m_model->removeRow(index.row());
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void VariableListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.column() == VariableListModel::SecretColumn && event->key() == Qt::Key_Space) {
        m_model->toggleSecret(current.row());
        return;
    }
    if (current.isValid() && current.column() == VariableListModel::DeleteColumn &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Delete || event->key() == Qt::Key_Return)) {
        // Noted before the removal, which changes the current index.
        const int row = current.row();
        m_model->removeRow(row);
        // Stays on the bin of the row that moved up, or of the new last row: removing row 2 of 0
        // to 2 leads to row 1. The key can then be pressed again to remove the next one.
        if (m_model->rowCount() > 0)
            setCurrentIndex(m_model->index(std::min(row, m_model->rowCount() - 1), VariableListModel::DeleteColumn));
        return;
    }
    QTableView::keyPressEvent(event);
}

bool VariableListView::viewportEvent(QEvent* event)
{
    // Handled here because the base class would show the model's tooltip anywhere in the delete
    // column, not only over the bin.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && index.column() == VariableListModel::DeleteColumn &&
            binRect(index.row()).contains(help->pos())) {
            // With the box passed along, the tooltip goes away once the mouse leaves the bin.
            QToolTip::showText(help->globalPos(), QStringLiteral("Delete variable"), viewport(), binRect(index.row()));
            return true;
        }
        QToolTip::hideText();
        return true; // the fields show their text; a tooltip would repeat it
    }
    return QTableView::viewportEvent(event);
}

} // namespace velmora
