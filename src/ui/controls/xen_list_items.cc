/*
 * Keeps each key to one stripe per progress cell: AddSegment refuses any key FindSegment already
 * finds, and UpdateSegment changes the first stripe with that key in place. ProgressCell hands out
 * a cell only when its kind marks it as a progress cell.
 */
#include "src/ui/controls/xen_list_items.h"

namespace vespar {

bool cXenProgressCell::AddSegment(int64_t start, int64_t end, int64_t position, uintptr_t key,
                                  int32_t colour) {
  if (FindSegment(key) != nullptr) return false;
  segments.push_back(cXenCellSegment{start, end, position, key, colour});
  return true;
}

bool cXenProgressCell::UpdateSegment(uintptr_t key, int64_t position, int32_t colour) {
  for (cXenCellSegment& s : segments) {
    if (s.key != key) continue;
    s.position = position;
    // A negative colour keeps the stored one, so this call can recolour a stripe but never hide
    // it.
    if (colour >= 0) s.colour = colour;
    return true;
  }
  return false;
}

const cXenCellSegment* cXenProgressCell::FindSegment(uintptr_t key) const {
  // A file row has one stripe per part (a handful), a part row one.
  for (const cXenCellSegment& s : segments) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

cXenProgressCell* cXenRow::ProgressCell(int index) const {
  cXenCell* cell = Cell(index);
  if (cell == nullptr || cell->kind != kCellProgress) return nullptr;
  return static_cast<cXenProgressCell*>(cell);
}

}  // namespace vespar
