#pragma once

// The item model of the details list: a flat table over the list's shown rows
// and its visible columns. The list owns the rows and tells the model about
// every change through the Begin/End calls, so Qt's view, selection,
// keyboard navigation and accessibility follow the rows.

#include <QAbstractTableModel>
#include <functional>
#include <vector>

namespace vespar {

class cXenListCTR;

class XenListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // `list` must outlive the model (the list owns it).
  explicit XenListModel(const cXenListCTR& list);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The list's changes, announced to the views.
  void BeginInsertRows(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
  void EndInsertRows() { endInsertRows(); }
  void BeginRemoveRows(int first, int last) { beginRemoveRows(QModelIndex(), first, last); }
  void EndRemoveRows() { endRemoveRows(); }
  void BeginInsertColumns(int first, int last) {
    beginInsertColumns(QModelIndex(), first, last);
  }
  void EndInsertColumns() { endInsertColumns(); }
  void BeginRemoveColumns(int first, int last) {
    beginRemoveColumns(QModelIndex(), first, last);
  }
  void EndRemoveColumns() { endRemoveColumns(); }
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  // Announces a new order of the same rows: `reorder` puts them in it and
  // returns, for every old row i, where it went.
  void ReorderRows(const std::function<std::vector<int>()>& reorder);
  void RowsChanged(int first, int last);

 private:
  const cXenListCTR& list_;
};

}  // namespace vespar
