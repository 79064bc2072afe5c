// Sorting the rows of cXenListCTR by a clicked heading.

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "src/ui/controls/flat_header_ctrl.h"
#include "src/ui/controls/xen_list_ctrl.h"
#include "src/ui/controls/xen_list_model.h"

namespace vespar {
namespace {

struct SortKey {
  cXenRow* row;
  int64_t number;
  QByteArray text;  // upper-cased, local code page
};

// Letter case does not matter: the text is upper-cased and then compared as
// unsigned bytes of the local code page.
QByteArray TextKey(const cXenCell* cell) {
  return cell != nullptr ? cell->text.toUpper().toUtf8() : QByteArray();
}

bool KeyLess(const SortKey& a, const SortKey& b, bool numeric) {
  if (numeric) return a.number < b.number;
  const int n = std::min(a.text.size(), b.text.size());
  const int c = std::memcmp(a.text.constData(), b.text.constData(), n);
  return c != 0 ? c < 0 : a.text.size() < b.text.size();
}

// Ascending keeps rows with equal keys in their order; descending is the
// exact reverse of ascending.
void OrderKeys(std::vector<SortKey>& keys, bool ascending, bool numeric) {
  std::stable_sort(keys.begin(), keys.end(),
                   [numeric](const SortKey& a, const SortKey& b) {
                     return KeyLess(a, b, numeric);
                   });
  if (!ascending) std::reverse(keys.begin(), keys.end());
}

SortKey MakeKey(cXenRow* row, int cell_index, bool numeric) {
  const cXenCell* cell = row->Cell(cell_index);
  SortKey key{row, 0, {}};
  if (numeric) {
    key.number = cell != nullptr ? cell->numeric_value : 0;
  } else {
    key.text = TextKey(cell);
  }
  return key;
}

}  // namespace

void cXenListCTR::OnColumnClick(int v) {
  if (rows_.empty() || !sort_enabled_) return;
  const int shift = ColumnShift(v);
  if (shift < 0) return;
  const int cell_index = v + shift;
  const cXenCell* first = rows_.front()->Cell(cell_index);
  if (first == nullptr || first->kind >= 10) return;  // graphic cells do not sort
  bool ascending = false;
  const bool same = header_->QuerySortColumn(&ascending) == v;
  ascending = same ? !ascending : true;
  header_->MarkSortColumn(v, ascending);
  SortRows(cell_index, ascending, first->numeric);
}

void cXenListCTR::SortRows(int cell_index, bool ascending, bool numeric) {
  if (rows_.empty()) return;
  std::vector<cXenRow*> order;
  order.reserve(rows_.size());
  if (tree_mode_) {
    // Top-level rows are sorted; each is followed by its shown children in
    // their previous order.
    std::vector<SortKey> keys;
    std::unordered_map<const cXenRow*, std::vector<cXenRow*>> shown_children;
    for (cXenRow* row : rows_) {
      if (row->level > 0 && row->parent != nullptr) {
        shown_children[row->parent].push_back(row);
      } else {
        keys.push_back(MakeKey(row, cell_index, numeric));
      }
    }
    OrderKeys(keys, ascending, numeric);
    for (const SortKey& key : keys) {
      order.push_back(key.row);
      auto it = shown_children.find(key.row);
      if (it != shown_children.end()) order.insert(order.end(), it->second.begin(), it->second.end());
    }
  } else {
    const int kept = std::min<int>(leading_rows_kept_, RowCount());
    order.assign(rows_.begin(), rows_.begin() + kept);
    std::vector<SortKey> keys;
    for (int i = kept; i < RowCount(); ++i) keys.push_back(MakeKey(rows_[i], cell_index, numeric));
    OrderKeys(keys, ascending, numeric);
    for (const SortKey& key : keys) order.push_back(key.row);
  }
  // A shown child whose parent is not shown has no place above; keep it last.
  if (order.size() != rows_.size()) {
    for (cXenRow* row : rows_) {
      if (std::find(order.begin(), order.end(), row) == order.end()) order.push_back(row);
    }
  }
  ResetPointerState();
  model_->ReorderRows([&] {
    std::vector<int> new_row_of_old(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) new_row_of_old[order[i]->display_index] = static_cast<int>(i);
    rows_ = std::move(order);
    Renumber(0);
    return new_row_of_old;
  });
  viewport()->update();
}

}  // namespace vespar
