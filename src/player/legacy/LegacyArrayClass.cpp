// The AS1/AS2 Array class: element edits, join, and sort and sortOn over a
// permutation of the elements with their option bits.
#include "player/legacy/LegacyArrayClass.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "memory/base/TextEncoding.h"
#include "player/TimelineHandle.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacySharedObjectData.h"
#include "player/legacy/LegacyStringClass.h"
#include "player/legacy/LegacyUtf16.h"

namespace qz::legacy {

// Its own namespace: the folder is compiled a few files to a unit.
namespace larray {

namespace {

using namespace LegacySortOption;

// Converts a script number to an index without undefined behaviour in the cast: NaN gives 0,
// anything outside the 32-bit range is pinned to its nearer end, and the rest lose their fraction,
// so 3.9 gives 3 and -3.9 gives -3.
int32_t position(double d) {
  if (std::isnan(d)) return 0;
  if (d <= -2147483648.0) return INT32_MIN;
  if (d >= 2147483647.0) return INT32_MAX;
  return int32_t(d);
}

// Turns a position that may count from the end into one within 0..length. With length 5, -2 gives
// 3, -9 gives 0 and 9 gives 5. The 64-bit parameter keeps the sum with a pinned INT32_MIN from
// overflowing.
int32_t clampFromEnd(int64_t p, int32_t length) {
  if (p < 0) p = std::max<int64_t>(int64_t(length) + p, 0);
  return int32_t(std::min<int64_t>(p, length));
}

// The elements of an array, held by a pinned array of their own while the
// original is rewritten or script runs (the plain list only mirrors it).
class Snapshot {
 public:
  Snapshot(LegacyRuntime& rt, LegacyObject* from) : holder_(rt.newArray()) {
    const int32_t n = std::max(from->getLength(), 0);
    values_.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) add(element(from, i));
  }
  // v starts as undefined, so an index that getElement does not fill, such as a hole, reads as
  // undefined.
  static LegacyValue element(LegacyObject* a, int32_t i) {
    LegacyValue v = kLegacyUndefined;
    a->getElement(i, &v);
    return legacyHeld(v);
  }
  // Both lists must grow together: values_ gives the indexed reads, while holder_ is what keeps
  // those values held.
  void add(LegacyValue v) {
    holder_->appendElement(v);
    values_.push_back(v);
  }
  int32_t size() const { return int32_t(values_.size()); }
  LegacyValue operator[](int32_t i) const { return values_[size_t(i)]; }

 private:
  LegacyObjectRef holder_;
  std::vector<LegacyValue> values_;
};

// Writes `values` as the elements of `a` and drops the indices past them.
void rewrite(LegacyObject* a, const std::vector<LegacyValue>& values) {
  // The old length is read at the time of the call, not of the snapshot, so elements that script
  // appended in between are dropped too. With 5 elements now and 3 values, indices 0 to 2 are
  // written, members "3" and "4" deleted, and the length set to 3 last. When the array grows, the
  // deleting loop does not run.
  const int32_t old = a->getLength();
  const int32_t n = int32_t(values.size());
  for (int32_t i = 0; i < n; ++i) a->setElement(i, values[size_t(i)]);
  for (int32_t i = n; i < old; ++i) a->deleteMember(a->runtime().intern(std::to_string(i)));
  a->setLength(n, true);
}

// Upper-cases one UTF-16 unit at a time, so the length never changes. The quick ASCII loop stops
// at the first unit outside 1..127, and the second loop takes everything from there on through the
// Unicode mapping, later ASCII letters included.
std::u16string upper(std::u16string s) {
  size_t i = 0;
  for (; i < s.size() && s[i] >= 1 && s[i] <= 127; ++i) {
    if (s[i] >= u'a' && s[i] <= u'z') s[i] = char16_t(s[i] - 32);
  }
  for (; i < s.size(); ++i) s[i] = unicodeToUpper(s[i]);
  return s;
}

// One sort key of sortOn. Its options apply to this key alone, and a key whose name is not a
// string is skipped by the comparison.
struct Field {
  LegacyValue name = kLegacyUndefined;
  uint32_t options = 0;
};

// Sorts indices rather than values: the snapshot stays as it was, and the finished permutation
// serves both the rewritten array and the returned index array.
class Sorter {
 public:
  Sorter(LegacyRuntime& rt, const Snapshot& values) : rt_(rt), values_(values) {}
  LegacyValue compareFunction = kLegacyUndefined;
  uint32_t options = 0;
  bool sortOn = false;
  std::vector<Field> fields;

  // perm_ points at the local list, so at() and swap() work only while this call runs. compare()
  // takes its values directly and can still be used afterwards, which the unique check in sort
  // relies on.
  std::vector<int32_t> run() {
    std::vector<int32_t> p(size_t(values_.size()));
    for (int32_t i = 0; i < values_.size(); ++i) p[size_t(i)] = i;
    perm_ = &p;
    quicksort(0, int32_t(p.size()) - 1);
    return p;
  }
  // A compare function overrides all else, option bits included. Otherwise sortOn takes its fields
  // in order and the first difference decides. A field missing from both objects is passed over;
  // one missing from a single object compares as undefined. If either element is not an object,
  // the two are compared as plain values under the first field's options.
  double compare(LegacyValue x, LegacyValue y) {
    if (legacyObjectOf(compareFunction)) {
      LegacyValue args[2] = {x, y};
      return rt_.toNumber(rt_.callFunction(compareFunction, kLegacyUndefined, args, 2));
    }
    if (sortOn && !fields.empty()) {
      LegacyObject* a = rt_.legacyToObject(x);
      LegacyObject* b = rt_.legacyToObject(y);
      if (legacyObjectOf(x) && legacyObjectOf(y) && a && b) {
        for (const Field& f : fields) {
          LegacyString* name = legacyStringOf(f.name);
          if (!name) continue;
          LegacyValue va = kLegacyUndefined, vb = kLegacyUndefined;
          const bool ha = rt_.getMember(a, name, &va);
          const bool hb = rt_.getMember(b, name, &vb);
          if (!ha && !hb) continue;
          const double c = compareValues(va, vb, f.options);
          if (c != 0) return c;
        }
        return 0;
      }
      return compareValues(x, y, fields.front().options);
    }
    return compareValues(x, y, options);
  }
  // kNumeric counts only when both values are numbers; any other pair is compared as text by
  // UTF-16 unit. So 10 against 9 gives 1 with kNumeric, but -1 without it, as "10" comes before
  // "9". A NaN under kNumeric is neither less nor greater and counts as equal.
  double compareValues(LegacyValue x, LegacyValue y, uint32_t word) {
    double c = 0;
    if ((word & kNumeric) && legacyIsNumber(x) && legacyIsNumber(y)) {
      const double a = legacyNumberOf(x), b = legacyNumberOf(y);
      c = a < b ? -1 : a > b ? 1 : 0;
    } else {
      std::u16string a = legacyUtf16Of(rt_.toText(x));
      std::u16string b = legacyUtf16Of(rt_.toText(y));
      if (word & kCaseInsensitive) {
        a = upper(std::move(a));
        b = upper(std::move(b));
      }
      const int r = a.compare(b);
      c = r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    return (word & kDescending) ? -c : c;
  }

 private:
  // Positive when the pivot is greater than the element at position i of the permutation. Callers
  // test for "> 0" and its negation, so a NaN from a compare function counts as not greater.
  double at(LegacyValue pivot, int32_t i) { return compare(pivot, values_[(*perm_)[size_t(i)]]); }
  void swap(int32_t a, int32_t b) { std::swap((*perm_)[size_t(a)], (*perm_)[size_t(b)]); }
  void quicksort(int32_t lo, int32_t hi) {
    // The smaller side recursively, the larger in the loop: a sorted input
    // does not nest a call per element.
    while (lo < hi) {
      std::vector<int32_t>& p = *perm_;
      if (hi == lo + 1) {
        if (compare(values_[p[size_t(lo)]], values_[p[size_t(hi)]]) > 0) swap(lo, hi);
        return;
      }
      // The pivot stays at lo during the partition. Smaller elements gather to the left, while
      // equal or greater ones go right, so equal elements may not keep their original order.
      const LegacyValue pivot = values_[p[size_t(lo)]];
      int32_t b = lo + 1, e = hi;
      for (;;) {
        while (b < e && at(pivot, b) > 0) ++b;
        while (e > lo && !(at(pivot, e) > 0)) --e;
        // The scans have met, and e is now the last position holding an element smaller than the
        // pivot, or lo if there is none.
        if (b >= e) break;
        swap(b, e);
        // A compare function that answers differently each time still ends.
        ++b;
        --e;
      }
      // Puts the pivot in its final place, which is why both ranges below leave e out. For 2,3,1
      // the partition gives 2,1,3 with e at 1, and this swap makes it 1,2,3.
      if (e != lo) swap(lo, e);
      // The recursive side is never more than half the range, so a million elements nest about 20
      // calls at most.
      if (e - lo < hi - e) {
        quicksort(lo, e - 1);
        lo = e + 1;
      } else {
        quicksort(e + 1, hi);
        hi = e - 1;
      }
    }
  }

  LegacyRuntime& rt_;
  const Snapshot& values_;
  std::vector<int32_t>* perm_ = nullptr;
};

// The calling movie's in-sort mark for the sort's length; a compare
// function that removes the movie leaves nothing to clear.
class SortMark {
 public:
  // The retained handle, not the movie pointer, is what the destructor goes by, since the movie
  // may be gone by then. Without a calling movie or a clip host nothing is marked.
  explicit SortMark(LegacyNativeCall* call) : host_(call->runtime->clipHost()) {
    auto* movie = static_cast<SwfContent*>(call->callingMovie);
    handle_ = movie && host_ ? host_->handleOf(movie) : nullptr;
    if (!handle_) return;
    handle_->retain();
    host_->setSorting(movie, true);
  }
  ~SortMark() {
    if (handle_ && handle_->timeline) host_->setSorting(handle_->timeline, false);
    TimelineHandle::release(handle_);
  }
  // A copy would clear the mark and release the handle a second time.
  SortMark(const SortMark&) = delete;
  SortMark& operator=(const SortMark&) = delete;

 private:
  LegacyClipHost* host_;
  TimelineHandle* handle_ = nullptr;
};

// Serves both sort and sortOn: reads the arguments into a Sorter, orders a permutation of the
// snapshot, then answers with 0, an index array or the rewritten array itself. Compare functions
// and text conversions can run script, so the work goes through the snapshot and not the live
// array.
void sort(LegacyNativeCall* call, LegacyObject* self, bool on) {
  LegacyRuntime& rt = *call->runtime;
  LegacyRuntime::EntryScope entry(rt);
  Snapshot values(rt, self);
  Sorter sorter(rt, values);
  sorter.sortOn = on;
  // Arguments past argc read as undefined, so the code below can test arg(0) and arg(1) without
  // checking the count.
  auto arg = [&](int32_t i) { return i < call->argc ? legacyHeld(call->args[i]) : kLegacyUndefined; };
  auto isArray = [](LegacyValue v) {
    LegacyObject* o = legacyObjectOf(v);
    return o && o->kind() == LegacyKind::kArray ? o : nullptr;
  };
  // Names held by the argument arrays or interned (and so held) here.
  LegacyObjectRef fieldNames;
  // sort takes a compare function, an option word, or the function followed by the word. A number
  // in second place wins over one in first place.
  if (!on) {
    if (LegacyObject* f = legacyObjectOf(arg(0)); f && f->isCallable()) sorter.compareFunction = arg(0);
    else if (legacyIsNumber(arg(0))) sorter.options = uint32_t(rt.toInt(arg(0)));
    if (legacyIsNumber(arg(1))) sorter.options = uint32_t(rt.toInt(arg(1)));
  } else {
    auto nameOf = [&](LegacyValue v) { return rt.name(rt.toText(v)); };
    if (LegacyObject* names = isArray(arg(0))) {
      const int32_t n = std::max(names->getLength(), 0);
      LegacyObject* words = isArray(arg(1));
      // Separate words apply only when there are exactly as many words as names. With a word array
      // of another length, each field keeps options 0.
      const bool perField = words && words->getLength() == n;
      for (int32_t i = 0; i < n; ++i) {
        Field f;
        f.name = nameOf(Snapshot::element(names, i));
        if (perField) f.options = uint32_t(rt.toInt(Snapshot::element(words, i)));
        else if (legacyIsNumber(arg(1))) f.options = uint32_t(rt.toInt(arg(1)));
        sorter.fields.push_back(f);
      }
      // Each field applies its own descending bit while comparing, so the bit must not also
      // reverse the whole result. sortOn(["a","b"], [2,16]) orders a downwards, then b numerically
      // upwards. The unique and index-array bits are taken from the first word.
      if (perField && n > 0) sorter.options = sorter.fields.front().options & ~kDescending;
      else if (legacyIsNumber(arg(1))) sorter.options = uint32_t(rt.toInt(arg(1)));
    } else {
      Field f;
      f.name = nameOf(arg(0));
      if (legacyIsNumber(arg(1))) f.options = uint32_t(rt.toInt(arg(1)));
      sorter.fields.push_back(f);
      sorter.options = f.options;
    }
  }
  // Descending as a general option is done by reversing the finished order, so it also works with
  // a compare function, whose answer never passes through compareValues.
  const bool descending = (sorter.options & kDescending) != 0;
  sorter.options &= ~kDescending;
  // A single field's own word still carries its bit: it is the general word here.
  if (on && !isArray(arg(0)) && !sorter.fields.empty()) sorter.fields.front().options &= ~kDescending;
  // One word shared by all names is a general word as well. Left in the fields, the bit would
  // invert each comparison and the reversal would then undo it.
  if (on && isArray(arg(0)) && !isArray(arg(1))) {
    for (Field& f : sorter.fields) f.options &= ~kDescending;
  }
  SortMark mark(call);
  std::vector<int32_t> order = sorter.run();
  if (descending) std::reverse(order.begin(), order.end());
  // Equal elements are neighbours once sorted, so comparing adjacent pairs is enough. Sorting
  // 3,1,3 with kUniqueSort orders it 1,3,3, returns 0 and leaves the array as it was.
  if (sorter.options & kUniqueSort) {
    for (size_t i = 1; i < order.size(); ++i) {
      if (sorter.compare(values[order[i - 1]], values[order[i]]) == 0) {
        call->result = legacyIntegerWord(0);
        return;
      }
    }
  }
  // The result lists original positions and the array is not rewritten: 30,10,20 gives 1,2,0.
  if (sorter.options & kReturnIndexedArray) {
    LegacyObject* out = rt.newArray(uint32_t(order.size()));
    for (int32_t i : order) out->appendElement(legacyIntegerWord(i));
    call->result = rt.fromObject(out);
    return;
  }
  // The array is written back from the snapshot, so changes a compare function made to its
  // elements during the sort are lost.
  std::vector<LegacyValue> sorted;
  sorted.reserve(order.size());
  for (int32_t i : order) sorted.push_back(values[i]);
  rewrite(self, sorted);
  call->result = rt.fromObject(self);
}

// Separators go only between elements, so three elements get two and an empty array gives an empty
// string.
std::string join(LegacyRuntime& rt, LegacyObject* self, const std::string& separator) {
  std::string out;
  const int32_t n = self->getLength();
  for (int32_t i = 0; i < n; ++i) {
    if (i) out += separator;
    out += rt.toText(Snapshot::element(self, i));
  }
  return out;
}

void construct(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  LegacyObject* a = nullptr;
  // With new, the object already made for the call becomes the array, provided it is still bare;
  // one that already has a native kind is left alone. A plain call makes a fresh array.
  if (call->construct) {
    a = rt.objectOfValue(call->thisValue);
    if (!a || !a->isBareObject()) return;
    a->setKind(LegacyKind::kArray);
    a->setMemberByCString("length", legacyIntegerWord(0), LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete);
  } else {
    a = rt.newArray();
  }
  // A single number is a length, not an element: Array(3) has length 3, while Array("3") and
  // Array(3, 4) hold their arguments as elements.
  if (call->argc == 1 && legacyIsNumber(call->args[0])) {
    a->setLength(rt.toInt(call->args[0]), true);
  } else {
    for (int32_t i = 0; i < call->argc; ++i) a->appendElement(legacyHeld(call->args[i]));
  }
  call->result = rt.fromObject(a);
}

}  // namespace

void dispatch(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  const uint64_t index = call->index;
  if (index == 0) {
    construct(call);
    return;
  }
  // The bound must rise with each method added to the table in installLegacyArrayClass.
  if (index > 12) return;
  LegacyObject* self = rt.objectOfValue(call->thisValue);
  if (!self) return;
  switch (index) {
    case 1: case 2: case 4: case 5: case 8: case 9: case 10: case 11: case 12:
      // Marked before the work is done, so the mark is set even when the method then returns
      // early, such as pop on an empty array.
      if (self->inSharedObjectData()) markSharedObjectDataChanged(self, rt.intern("length"));
      break;
    default:
      break;
  }
  // Unlike its counterpart in sort, this does not check the range: each use must first make sure
  // that i is below argc.
  auto arg = [&](int32_t i) { return legacyHeld(call->args[i]); };
  const int32_t length = std::max(self->getLength(), 0);
  switch (index) {
    case 1:
    case 5: {
      // Opens a gap for all the arguments at once, then fills it from index 0, which keeps their
      // order: unshift(a, b) on [c] gives [a, b, c].
      if (index == 5) self->shiftElements(call->argc);
      for (int32_t i = 0; i < call->argc; ++i) {
        // For push the index must be read before the append, as it names the member to mark as
        // changed.
        const int32_t at = index == 1 ? self->getLength() : i;
        if (index == 1) self->appendElement(arg(i));
        else self->setElement(i, arg(i));
        if (self->inSharedObjectData()) markSharedObjectDataChanged(self, rt.intern(std::to_string(at)));
      }
      call->result = rt.integer(self->getLength());
      return;
    }
    case 2: {
      if (length == 0) return;
      // The snapshot keeps the last element held after it leaves the array, until it is stored as
      // the result. On an empty array the result is left untouched.
      Snapshot values(rt, self);
      self->popElement(nullptr);
      call->result = values[length - 1];
      return;
    }
    case 3: {
      LegacyObject* out = rt.newArray(uint32_t(length));
      for (int32_t i = 0; i < length; ++i) out->appendElement(Snapshot::element(self, i));
      for (int32_t j = 0; j < call->argc; ++j) {
        LegacyObject* a = legacyObjectOf(arg(j));
        // Array arguments are spread one level deep and others appended whole: [1].concat([2,
        // [3]], 4) gives [1, 2, [3], 4].
        if (a && a->kind() == LegacyKind::kArray) {
          const int32_t n = a->getLength();
          for (int32_t i = 0; i < n; ++i) out->appendElement(Snapshot::element(a, i));
        } else {
          out->appendElement(arg(j));
        }
      }
      call->result = rt.fromObject(out);
      return;
    }
    case 4: {
      if (length == 0) return;
      // The first element is taken from the snapshot, because moving the others down overwrites
      // index 0.
      Snapshot values(rt, self);
      self->shiftElements(-1);
      call->result = values[0];
      return;
    }
    case 6: {
      // The end is never allowed before the begin, so the size below cannot be negative. On five
      // elements, slice(-3, -1) copies indices 2 and 3, and slice(4, 1) gives an empty array.
      const int32_t begin = clampFromEnd(call->argc >= 1 ? position(rt.toNumber(arg(0))) : 0, length);
      const int32_t end =
          std::max(clampFromEnd(call->argc >= 2 ? position(rt.toNumber(arg(1))) : length, length), begin);
      LegacyObject* out = rt.newArray(uint32_t(end - begin));
      for (int32_t i = begin; i < end; ++i) out->setElement(i - begin, Snapshot::element(self, i));
      out->setLength(end - begin, true);
      call->result = rt.fromObject(out);
      return;
    }
    case 7:
    case 9: {
      // toString shares this code but always joins with a comma, whatever it is passed.
      const std::string separator = index == 7 && call->argc >= 1 ? rt.toText(arg(0)) : std::string(",");
      call->result = rt.string(join(rt, self, separator));
      return;
    }
    case 8: {
      if (call->argc < 1) return;
      const int32_t start = clampFromEnd(position(rt.toNumber(arg(0))), length);
      // Without a second argument, everything from start is removed. An undefined or negative
      // count returns with the array unchanged and no result, and a larger count is cut to what is
      // left.
      int64_t count = length - start;
      if (call->argc >= 2) {
        if (arg(1) == kLegacyUndefined) return;
        const double c = rt.toNumber(arg(1));
        if (c < 0) return;
        count = std::min<int64_t>(position(c), length - start);
      }
      LegacyRuntime::EntryScope entry(rt);
      Snapshot values(rt, self);
      LegacyObject* removed = rt.newArray(uint32_t(count));
      for (int64_t i = 0; i < count; ++i) removed->appendElement(values[int32_t(start + i)]);
      // The new content is the head, the inserted arguments, then the tail. On [a, b, c, d],
      // splice(1, 2, x) returns [b, c] and rebuilds the array as a, x, d.
      std::vector<LegacyValue> rebuilt;
      for (int32_t i = 0; i < start; ++i) rebuilt.push_back(values[i]);
      for (int32_t i = 2; i < call->argc; ++i) rebuilt.push_back(arg(i));
      for (int64_t i = start + count; i < length; ++i) rebuilt.push_back(values[int32_t(i)]);
      rewrite(self, rebuilt);
      call->result = rt.fromObject(removed);
      return;
    }
    case 10:
    case 12:
      sort(call, self, index == 12);
      return;
    case 11: {
      // Reading from the snapshot lets the array be rewritten from index 0 without losing elements
      // still to be moved. The result is the same array, not a copy.
      Snapshot values(rt, self);
      std::vector<LegacyValue> reversed;
      for (int32_t i = values.size() - 1; i >= 0; --i) reversed.push_back(values[i]);
      rewrite(self, reversed);
      call->result = rt.fromObject(self);
      return;
    }
    default:
      return;
  }
}

}  // namespace larray

void legacyArrayDispatcher(LegacyNativeCall* call) { larray::dispatch(call); }

// The registration is shared by all runtimes, so call_once lets each of them install the class
// without registering again.
void ensureLegacyArrayNatives() {
  static std::once_flag once;
  std::call_once(once, [] { registerLegacyNativeDispatcher(kLegacyArrayClassId, &legacyArrayDispatcher); });
}

void installLegacyArrayClass(LegacyRuntime& rt) {
  ensureLegacyArrayNatives();
  // The numbers are the indices that dispatch switches on, so the table and the switch must change
  // together. 0 is taken by the constructor.
  static const LegacyNativeMethod kMethods[] = {
      {"push", 1},   {"pop", 2},    {"concat", 3},  {"shift", 4},    {"unshift", 5},  {"slice", 6},
      {"join", 7},   {"splice", 8}, {"toString", 9}, {"sort", 10},   {"reverse", 11}, {"sortOn", 12},
  };
  LegacyObject* cls = legacyAdoptGlobalClass(rt, "Array", kLegacyArrayClassId, &legacyArrayDispatcher, kMethods,
                                             sizeof kMethods / sizeof *kMethods);
  if (!cls) return;
  // The values must equal the LegacySortOption bits, because script adds them up and passes the
  // sum back: NUMERIC with DESCENDING arrives as 18.
  static const std::pair<const char*, int32_t> kConstants[] = {
      {"CASEINSENSITIVE", 1}, {"DESCENDING", 2}, {"UNIQUESORT", 4}, {"RETURNINDEXEDARRAY", 8}, {"NUMERIC", 16},
  };
  for (const auto& [name, value] : kConstants) {
    cls->setMemberByCString(name, legacyIntegerWord(value),
                            LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete | LegacyAttribute::kReadOnly);
  }
}

}  // namespace qz::legacy
