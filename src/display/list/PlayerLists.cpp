/*
 * Keeps walks valid while entries are removed between their steps. A timeline stores its own slot
 * index, so removal can null that slot directly, and compaction, which renumbers slots, waits
 * until the walk count is zero. The movie list instead registers its iterators and moves them off
 * a cell before deleting it.
 */
#include "display/list/PlayerLists.h"

#include "display/swf/SwfContent.h"

namespace qz {

// ---- TimelineList -----------------------------------------------------------------------------

TimelineList::Iterator::Iterator(TimelineList& list) : list_(&list), index_(int64_t(list.slots_.size()) - 1) {
  ++list.walks_;
}

SwfContent* TimelineList::Iterator::next() {
  while (index_ >= 0) {
    // Slots past the end (a clear during the walk) count as empty.
    SwfContent* t = size_t(index_) < list_->slots_.size() ? list_->slots_[size_t(index_)] : nullptr;
    // Stepping down before returning lets the caller remove the returned timeline without
    // disturbing the walk.
    --index_;
    if (t) return t;
  }
  return nullptr;
}

void TimelineList::Iterator::end() {
  // The destructor calls this again after an explicit end, so the flag keeps the walk from being
  // counted down twice.
  if (!running_) return;
  running_ = false;
  if (--list_->walks_ == 0) list_->compact();
}

void TimelineList::add(SwfContent* timeline) {
  if (!timeline || timeline->listSlot() >= 0) return;
  timeline->setListSlot(int32_t(slots_.size()));
  slots_.push_back(timeline);
  ++live_;
}

void TimelineList::remove(SwfContent* timeline) {
  if (!timeline) return;
  int32_t slot = timeline->listSlot();
  // The pointer comparison rejects a timeline whose slot number belongs to another list.
  if (slot < 0 || size_t(slot) >= slots_.size() || slots_[size_t(slot)] != timeline) return;
  slots_[size_t(slot)] = nullptr;
  timeline->setListSlot(-1);
  --live_;
  if (walks_ == 0) compact();
}

void TimelineList::clear() {
  for (SwfContent* t : slots_) {
    if (t) t->setListSlot(-1);
  }
  slots_.clear();
  live_ = 0;
}

void TimelineList::compact() {
  if (walks_ != 0 || slots_.empty()) return;
  // Integer tenths of dead slots: 10 slots with 7 live give 3 and close up, with 8 live give 2 and
  // stay.
  if ((slots_.size() - live_) * 10 / slots_.size() < 3) return;
  size_t to = 0;
  for (SwfContent* t : slots_) {
    if (!t) continue;
    t->setListSlot(int32_t(to));
    slots_[to++] = t;
  }
  slots_.resize(to);
}

// ---- MovieList --------------------------------------------------------------------------------

void MovieList::Iterator::end() {
  if (!list_) return;
  auto& its = list_->iterators_;
  for (size_t i = 0; i < its.size(); ++i) {
    if (its[i] == this) {
      its.erase(its.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  list_ = nullptr;
}

MovieList::~MovieList() {
  for (Iterator* it : iterators_) it->list_ = nullptr;
  while (head_) {
    Cell* c = head_;
    head_ = c->next;
    delete c;
  }
}

void MovieList::remove(Cell* cell) {
  for (Cell** link = &head_; *link; link = &(*link)->next) {
    if (*link != cell) continue;
    // Walks must move on before the delete, or they would hold a freed cell.
    for (Iterator* it : iterators_) {
      if (it->at_ == cell) it->at_ = cell->next;
    }
    *link = cell->next;
    delete cell;
    return;
  }
}

}  // namespace qz
