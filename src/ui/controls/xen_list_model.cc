/*
 * Presents the list's shown rows and visible columns to Qt's views as a flat table and stores
 * nothing itself. Every count, cell text, header title and row height is read back from the list
 * at each call. A visible column number becomes a cell index by adding the list's column shift,
 * because hidden columns keep their cells in every row. ReorderRows remaps the views' persistent
 * indexes around a sort, and RowsChanged asks them to repaint a range.
 */
#include "src/ui/controls/xen_list_model.h"

#include <QSize>

#include "src/ui/controls/xen_list_ctrl.h"

namespace vespar {

XenListModel::XenListModel(const cXenListCTR& list) : list_(list) {}

int XenListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : list_.RowCount();
}

int XenListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : list_.VisibleColumnCount();
}

QVariant XenListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
      const cXenRow* row = list_.GetRow(index.row());
      // The column is moved right past the hidden columns up to it: with column 1 hidden, visible
      // column 1 reads cell 2.
      const cXenCell* cell =
          row != nullptr ? row->Cell(index.column() + list_.ColumnShift(index.column()))
                         : nullptr;
      return cell != nullptr ? QVariant(cell->text) : QVariant();
    }
    case Qt::SizeHintRole:
      // Every row asks for the list's single item height; the width is left at 0.
      return QSize(0, list_.ItemHeight());
    default:
      return {};
  }
}

QVariant XenListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const cXenColumn* column = list_.VisibleColumn(section);
  return column != nullptr ? QVariant(column->saved_text) : QVariant();
}

Qt::ItemFlags XenListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void XenListModel::ReorderRows(const std::function<std::vector<int>()>& reorder) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Captured before `reorder` runs, so each persistent index still names its row in the old order.
  const QModelIndexList old_indexes = persistentIndexList();
  const std::vector<int> new_row_of_old = reorder();
  QModelIndexList new_indexes;
  new_indexes.reserve(old_indexes.size());
  for (const QModelIndex& old : old_indexes) {
    const int row = old.row();
    // An old row with no entry in the returned vector becomes an invalid index rather than
    // pointing at some other row.
    if (row < 0 || row >= static_cast<int>(new_row_of_old.size())) {
      new_indexes.append(QModelIndex());
    } else {
      new_indexes.append(index(new_row_of_old[row], old.column()));
    }
  }
  changePersistentIndexList(old_indexes, new_indexes);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void XenListModel::RowsChanged(int first, int last) {
  // An empty range, or a table with no visible columns, emits nothing, since index(last, -1) would
  // not be a valid index.
  if (first > last || columnCount() == 0) return;
  emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

}  // namespace vespar
