#include "net/rtmfp/base/RangeSet.h"

namespace qz::net::rtmfp {

namespace {
constexpr uint64_t kRangeTop = UINT64_MAX;

// Lists own their fresh ranges: create (1), insert (2), release (1).
template <typename T>
int32_t insertFreshRange(ObjectList& list, T* range, int32_t handle, ListSide side) {
  int32_t inserted = list.insert(range, handle, side);
  range->release();
  return inserted;
}
}  // namespace

void Range::extend(uint64_t low, uint64_t high) {
  if (high < low) return;
  if (low < low_) low_ = low;
  if (high > high_) high_ = high;
}

bool Range::touches(uint64_t low, uint64_t high) const {
  bool reachesUp = high == kRangeTop || high + 1 >= low_;
  bool reachesDown = high_ >= (low == 0 ? 0 : low - 1);
  return reachesUp && reachesDown;
}

RangeSet::RangeSet() : ranges_(retainRef, releaseRef) {}

void RangeSet::add(uint64_t low, uint64_t high) {
  if (high < low) return;
  int32_t h = ranges_.prev(0);
  for (; h > 0; h = ranges_.prev(h)) {
    Range* r = rangeAt(h);
    if (r->touches(low, high)) {
      r->extend(low, high);
      for (int32_t p = ranges_.prev(h); p > 0; p = ranges_.prev(h)) {
        Range* q = rangeAt(p);
        if (q->high() != kRangeTop && q->high() + 1 < r->low()) break;
        r->extend(q->low(), q->high());
        ranges_.remove(p);
      }
      return;
    }
    if (r->high() < low) break;
  }
  // h is the range the new one follows, or 0 (the front).
  insertFreshRange(ranges_, new Range(low, high), h < 0 ? 0 : h, ListSide::kAfter);
}

void RangeSet::remove(uint64_t low, uint64_t high) {
  if (high < low) return;
  for (int32_t h = ranges_.next(0); h > 0;) {
    Range* r = rangeAt(h);
    int32_t following = ranges_.next(h);
    if (r->low() > high) return;
    if (r->high() < low) {
      h = following;
      continue;
    }
    if (r->low() < low) {
      if (r->high() > high) {
        insertFreshRange(ranges_, new Range(high + 1, r->high()), h, ListSide::kAfter);
        r->setHigh(low - 1);
        return;
      }
      r->setHigh(low - 1);
    } else {
      if (r->high() > high) {
        r->setLow(high + 1);
        return;
      }
      ranges_.remove(h);
    }
    h = following;
  }
}

bool RangeSet::contains(uint64_t value) const {
  for (int32_t h = ranges_.next(0); h > 0; h = ranges_.next(h)) {
    Range* r = rangeAt(h);
    if (value < r->low()) return false;
    if (value <= r->high()) return true;
  }
  return false;
}

uint64_t RangeSet::lowest() const {
  Range* r = firstRange();
  return r ? r->low() : 0;
}

uint64_t RangeSet::highest() const {
  Range* r = lastRange();
  return r ? r->high() : 0;
}

Range* RangeSet::firstRange() const { return static_cast<Range*>(ranges_.first()); }
Range* RangeSet::lastRange() const { return static_cast<Range*>(ranges_.last()); }

uint64_t RangeSet::valueCount() const {
  uint64_t total = 0;
  for (int32_t h = ranges_.next(0); h > 0; h = ranges_.next(h)) {
    Range* r = rangeAt(h);
    uint64_t span = r->high() - r->low();
    uint64_t size = span == kRangeTop ? kRangeTop : span + 1;
    if (__builtin_add_overflow(total, size, &total)) return kRangeTop;
  }
  return total;
}

void RangeSet::unite(const RangeSet* other) {
  if (!other || other == this) return;
  for (int32_t h = other->ranges_.next(0); h > 0; h = other->ranges_.next(h)) {
    Range* r = other->rangeAt(h);
    add(r->low(), r->high());
  }
}

void RangeSet::subtract(const RangeSet* other) {
  if (!other) return;
  if (other == this) {
    clear();
    return;
  }
  for (int32_t h = other->ranges_.next(0); h > 0; h = other->ranges_.next(h)) {
    Range* r = other->rangeAt(h);
    remove(r->low(), r->high());
  }
}

void RangeSet::addComplement(const RangeSet* other) {
  RangeSet complement;
  complement.add(0, kRangeTop);
  complement.subtract(other);
  unite(&complement);
}

void RangeSet::intersect(const RangeSet* other) {
  if (other == this) return;
  RangeSet complement;
  complement.addComplement(other);
  subtract(&complement);
}

bool RangeSet::forEachRange(RangeVisitFn visit, void* user) const {
  bool result = true;
  for (int32_t h = ranges_.next(0); h > 0; h = ranges_.next(h)) {
    Range* r = rangeAt(h);
    result = visit(r->low(), r->high(), user);
    if (!result) break;
  }
  return result;
}

void RangeSet::forEachValue(ValueVisitFn visit, void* user) const {
  for (int32_t h = ranges_.next(0); h > 0; h = ranges_.next(h)) {
    Range* r = rangeAt(h);
    for (uint64_t v = r->low();; ++v) {
      if (!visit(v, user)) return;
      if (v == r->high()) break;
    }
  }
}

CountedRangeSet::CountedRangeSet() : ranges_(retainRef, releaseRef) {}

void CountedRangeSet::add(uint64_t low, uint64_t high) {
  if (high < low) return;
  uint64_t v = low;
  int32_t h = ranges_.next(0);
  while (h > 0) {
    CountedRange* r = rangeAt(h);
    uint64_t a = r->low();
    uint64_t b = r->high();
    int32_t c = r->count();
    if (b < v) {
      h = ranges_.next(h);
      continue;
    }
    if (high < a) break;
    if (v < a) insertFreshRange(ranges_, new CountedRange(v, a - 1, 1), h, ListSide::kBefore);
    if (a < v) {
      insertFreshRange(ranges_, new CountedRange(a, v - 1, c), h, ListSide::kBefore);
      r->setLow(v);
    }
    r->setCount(c + 1);
    if (high < b) {
      r->setHigh(high);
      insertFreshRange(ranges_, new CountedRange(high + 1, b, c), h, ListSide::kAfter);
      return;
    }
    if (b == kRangeTop) return;
    v = b + 1;
    if (v > high) return;
    h = ranges_.next(h);
  }
  if (v <= high) insertFreshRange(ranges_, new CountedRange(v, high, 1), h > 0 ? h : 0, ListSide::kBefore);
}

void CountedRangeSet::addAll(const RangeSet* set) {
  if (!set) return;
  const ObjectList& list = set->ranges();
  for (int32_t h = list.next(0); h > 0; h = list.next(h)) {
    auto* r = static_cast<Range*>(list.itemAt(h));
    add(r->low(), r->high());
  }
}

void CountedRangeSet::lookup(const RangeSet* query, ObjectList* out) const {
  if (!query || !out) return;
  // The query may be changed by whoever owns the output: walk a copy.
  ObjectList queries(retainRef, releaseRef);
  queries.appendAll(&query->ranges());
  int32_t cursor = ranges_.next(0);
  for (int32_t q = queries.next(0); q > 0; q = queries.next(q)) {
    auto* range = static_cast<Range*>(queries.itemAt(q));
    uint64_t i = range->low();
    uint64_t d = range->high();
    int32_t h = cursor;
    bool covered = false;
    while (h > 0) {
      CountedRange* r = rangeAt(h);
      if (r->high() < i) {
        h = ranges_.next(h);
        continue;
      }
      if (r->low() > d) break;
      uint64_t pieceLow = r->low() > i ? r->low() : i;
      uint64_t pieceHigh = r->high() < d ? r->high() : d;
      if (pieceLow > i) insertFreshRange(*out, new CountedRange(i, pieceLow - 1, 0), 0, ListSide::kBefore);
      insertFreshRange(*out, new CountedRange(pieceLow, pieceHigh, r->count()), 0, ListSide::kBefore);
      if (pieceHigh == kRangeTop) return;
      i = pieceHigh + 1;
      if (i > d) {
        covered = true;
        break;
      }
      h = ranges_.next(h);
    }
    cursor = h;
    if (!covered && i <= d) insertFreshRange(*out, new CountedRange(i, d, 0), 0, ListSide::kBefore);
  }
}

}  // namespace qz::net::rtmfp
