// The sort engine of Array.sort and Array.sortOn: every element is read once
// into a value list, a permutation of 32-bit element indexes is sorted with an
// iterative quicksort, and the elements are written back once. Holes and
// undefined values stay out of the sorted part and end up at the end.
//
// Design note: comparisons dominate. The string form of each primitive value
// (and its lower-cased form for caseless sorts) and the number form of each
// value in a numeric sort are computed once while reading, instead of in
// every comparison; objects still convert in each comparison, since their
// conversions run script.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "vm/builtins/array/ArrayNatives.h"
#include "vm/containers/ContainerGuards.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/containers/VmLists.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/ValueSlots.h"
#include "vm/core/VmCore.h"
#include "vm/exec/RepeatedCall.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {

// Behaviour bits of the calling code that choose the current comparisons.
constexpr uint32_t kBehaviorNumericCompare = 0x40;
constexpr uint32_t kBehaviorFunctionCompare = 0x100;

// Field lists and sort lengths above this end the content.
constexpr uint32_t kMaxSortCount = 0x0FFFFFFF;
// Lists are pre-sized from a claimed length only up to this many entries.
constexpr uint32_t kMaxPresize = 1u << 20;

struct SortField {
  String* name;  ///< interned; held by the names array or the intern table
  int32_t options;
};

enum class Compare : uint8_t {
  Strings,
  StringsCaseless,
  Numbers,
  NumbersLegacy,
  Function,
  FunctionLegacy,
  Fields,
};

bool isNumeric(Compare c) { return c == Compare::Numbers || c == Compare::NumbersLegacy; }
bool isStringy(Compare c) { return c == Compare::Strings || c == Compare::StringsCaseless; }

int sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// UTF-16 order; a prefix first.
int compareText(const String* a, const String* b) {
  if (a == b) return 0;
  const int32_t la = a->length(), lb = b->length();
  const int32_t n = std::min(la, lb);
  if (n > 0) {
    if (!a->is16Bit() && !b->is16Bit()) {
      // Latin-1 bytes order as their UTF-16 units do.
      int r = std::memcmp(a->units8(), b->units8(), static_cast<size_t>(n));
      if (r != 0) return r < 0 ? -1 : 1;
    } else {
      for (int32_t i = 0; i < n; ++i) {
        char16_t x = a->charCodeAt(i), y = b->charCodeAt(i);
        if (x != y) return x < y ? -1 : 1;
      }
    }
  }
  return la < lb ? -1 : la > lb ? 1 : 0;
}

// The current numeric rule on number keys: NaN after every number.
int compareNumberKeys(double x, double y) {
  if (x < y) return -1;
  if (x > y) return 1;
  if (x == y) return 0;
  bool xn = std::isnan(x), yn = std::isnan(y);
  if (xn && yn) return 0;
  return xn ? 1 : -1;
}

bool isNumberLike(ScriptValue v) { return isNumberValue(v) || isFloatValue(v); }

// The sign of a comparison function's result, given as its number: NaN
// gives 0; the legacy rule takes the sign of the integer part (an int
// result is its own integer part).
int numberSign(double d, bool legacy) {
  if (std::isnan(d)) return 0;
  return sign(legacy ? std::trunc(d) : d);
}

// The same for a result as it came. May run script (the conversion).
int functionResultSign(ScriptValue r, bool legacy) {
  if (isIntValue(r)) {
    const int64_t i = valueIntPayload(r);
    return i < 0 ? -1 : i > 0 ? 1 : 0;
  }
  return numberSign(valueTag(r) == TAG_DOUBLE ? valueDouble(r) : valueToNumber(r), legacy);
}

// A number key of a numeric sort beside the element index it stands for.
struct KeyedIndex {
  double key;
  uint32_t index;
};

// Sorts keys that are not NaN into ascending order (-0 before 0), by the
// least significant 11 bits first: six stable counting passes over the
// key's bits made to order as unsigned integers, skipping a pass where
// every key has the same digit.
void radixSortKeys(KeyedIndex* keys, uint32_t n) {
  if (n < 2) return;
  constexpr int kDigitBits = 11, kPasses = 6;
  constexpr uint32_t kBuckets = 1u << kDigitBits;
  auto ordered = [](double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return (bits >> 63) ? ~bits : bits ^ (uint64_t{1} << 63);
  };
  std::vector<uint32_t> counts(size_t{kPasses} * kBuckets, 0);
  for (uint32_t k = 0; k < n; ++k) {
    const uint64_t u = ordered(keys[k].key);
    for (int p = 0; p < kPasses; ++p) ++counts[size_t(p) * kBuckets + ((u >> (p * kDigitBits)) & (kBuckets - 1))];
  }
  // Every entry is written before it is read: no zero fill (the fresh pages
  // of a large buffer are the sort's main memory cost).
  const auto spare = std::make_unique_for_overwrite<KeyedIndex[]>(n);
  KeyedIndex* from = keys;
  KeyedIndex* to = spare.get();
  for (int p = 0; p < kPasses; ++p) {
    uint32_t* c = counts.data() + size_t(p) * kBuckets;
    const int shift = p * kDigitBits;
    if (c[(ordered(from[0].key) >> shift) & (kBuckets - 1)] == n) continue;
    uint32_t sum = 0;
    for (uint32_t b = 0; b < kBuckets; ++b) {
      const uint32_t count = c[b];
      c[b] = sum;
      sum += count;
    }
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t b = static_cast<uint32_t>((ordered(from[k].key) >> shift) & (kBuckets - 1));
      to[c[b]++] = from[k];
    }
    std::swap(from, to);
  }
  if (from != keys) std::memcpy(keys, from, size_t{n} * sizeof(KeyedIndex));
}

class ArraySort {
 public:
  ArraySort(MethodEnv* env, ScriptObject* receiver, int32_t options, Compare compare, bool reversed,
            ScriptObject* function, const std::vector<SortField>* fields)
      : env_(env),
        core_(env->core()),
        receiver_(receiver),
        options_(options),
        compare_(compare),
        reversed_(reversed),
        function_(function),
        fields_(fields),
        values_(core_->gc(), 0),
        elements_(core_->gc(), 0),
        texts_(core_->gc(), 0) {}

  ScriptValue run();
  ScriptValue runValues(const ScriptValue* values, uint32_t n);

 private:
  ScriptValue finish(uint32_t n, bool oneField);
  bool collectPresent(uint32_t length);
  void checkNumeric(ScriptValue v);
  void readElements(uint32_t n, bool oneField);
  void prepareKeys(uint32_t n);
  template <class Cmp>
  void quickSort(uint32_t lo, uint32_t hi, Cmp&& cmp);
  void sortPart(uint32_t end);
  bool sortKeysInAnyOrder(KeyedIndex* keyed, uint32_t end, const ScriptValue* vals);
  template <class Refill>
  void sortNumberKeys(KeyedIndex* keyed, uint32_t end, const ScriptValue* vals, Refill&& refill);
  bool runDenseNumbers(uint32_t n);
  bool permuteInPlace(uint32_t n);
  static void sizeFresh(ValueList* list, uint32_t n);
  int compareAt(uint32_t i, uint32_t j) { return compareValues(index_[i], index_[j]); }
  int compareValues(uint32_t a, uint32_t b) { return reversed_ ? compareInner(b, a) : compareInner(a, b); }
  int compareInner(uint32_t a, uint32_t b);
  String* textOf(uint32_t k);
  double numberOf(uint32_t k) { return numbers_[k]; }
  int compareFields(ScriptValue a, ScriptValue b);
  bool hasField(ScriptObject* o, String* name);
  ScriptValue fieldOf(ScriptValue object, String* name) { return env_->toplevel()->getPublicProperty(object, name); }
  void swap(uint32_t i, uint32_t j) { std::swap(index_[i], index_[j]); }

  MethodEnv* env_;
  VmCore* core_;
  ScriptObject* receiver_;
  int32_t options_;
  Compare compare_;
  bool reversed_;
  ScriptObject* function_;
  const std::vector<SortField>* fields_;
  std::vector<uint32_t> index_;  ///< the permutation being sorted
  ValueList values_;             ///< element values (field values for a one-field sortOn)
  ValueList elements_;           ///< element values of a one-field sortOn
  ValueList texts_;              ///< string keys of primitive values (0: convert on use)
  std::vector<double> numbers_;  ///< number keys of a numeric sort
  uint32_t sortableEnd_ = 0;     ///< index positions below this are sorted
  uint32_t holeStart_ = 0;       ///< index positions from this on are holes
  /// With a sparse receiver, the element indexes that may hold a value, in
  /// increasing order: list position k stands for element present_[k] and
  /// every other index is a hole. Empty when positions are element indexes.
  std::vector<uint32_t> present_;
  bool sparse_ = false;
  uint32_t claimedLength_ = 0;  ///< the receiver's length when sparse_
};

ScriptValue ArraySort::run() {
  // Comparisons convert elements, which may sort or join nested arrays.
  core_->checkStackLimit(env_);
  // 1. Nothing to sort.
  uint32_t n = receiver_->readLength();
  if (n == 0 || n > kMaxSortCount) return objectToValue(receiver_);
  if (runDenseNumbers(n)) return objectToValue(receiver_);
  // 2-4. Read the elements; a one-field sortOn compares the field values.
  bool oneField = compare_ == Compare::Fields && fields_ && fields_->size() == 1;
  // A receiver claiming far more elements than it holds is read through the
  // indexes that exist; the lists are sized from those, not from its length.
  if (collectPresent(n)) {
    sparse_ = true;
    claimedLength_ = n;
    n = static_cast<uint32_t>(present_.size());
  }
  readElements(n, oneField);
  if (oneField) {
    int32_t fieldOptions = (*fields_)[0].options;
    uint32_t flags = core_->currentBehaviorFlags();
    if (fieldOptions & kSortNumeric) {
      compare_ = (flags & kBehaviorNumericCompare) ? Compare::Numbers : Compare::NumbersLegacy;
    } else {
      compare_ = (fieldOptions & kSortCaseInsensitive) ? Compare::StringsCaseless : Compare::Strings;
    }
    reversed_ = (fieldOptions & kSortDescending) != 0;
  }
  prepareKeys(n);
  return finish(n, oneField);
}

// Elements read by the caller: every one takes part, undefined included.
ScriptValue ArraySort::runValues(const ScriptValue* values, uint32_t n) {
  core_->checkStackLimit(env_);
  if (n == 0 || n > kMaxSortCount) return objectToValue(receiver_);
  index_.resize(n);
  values_.setCapacity(n);
  values_.resize(n);
  ScriptValue* vals = reinterpret_cast<ScriptValue*>(values_.elements());
  for (uint32_t k = 0; k < n; ++k) {
    index_[k] = k;
    storeValueWithBarrier(core_->gc(), values_.data(), &vals[k], values[k]);
    checkNumeric(values[k]);
  }
  sortableEnd_ = holeStart_ = n;
  prepareKeys(n);
  return finish(n, false);
}

ScriptValue ArraySort::finish(uint32_t n, bool oneField) {
  // 5. Sort the sortable part.
  if (sortableEnd_ > 1) sortPart(sortableEnd_);
  // 6. A unique sort fails on the first pair of equal neighbours.
  if (options_ & kSortUniqueSort) {
    for (uint32_t i = 1; i < n; ++i) {
      if (compareAt(i - 1, i) == 0) return intToValue(0);
    }
  }
  // 7. The indexes alone.
  if (options_ & kSortReturnIndexedArray) {
    ArrayObject* result = newArray(env_, n);
    for (uint32_t i = 0; i < n; ++i) {
      ScriptValue v = uintToValue(index_[i]);
      result->push(&v, 1);
    }
    return objectToValue(result);
  }
  // 8. Write back; holes move to the end.
  if (!oneField && permuteInPlace(n)) return objectToValue(receiver_);
  const ValueList& source = oneField ? elements_ : values_;
  for (uint32_t i = 0; i < holeStart_; ++i) receiver_->setByIndex(i, source.at(index_[i]));
  if (sparse_) {
    for (uint32_t at : present_) {
      if (at >= holeStart_) receiver_->deleteByIndex(at);
    }
  } else {
    for (uint32_t i = holeStart_; i < n; ++i) receiver_->deleteByIndex(i);
  }
  return objectToValue(receiver_);
}

// Fills present_ with the indexes below `length` that the receiver or its
// prototypes hold, when they are fewer than half of `length`. Only plain
// objects and Arrays qualify: their element reads find exactly those keys,
// while other receivers may answer any index. Unique and indexed sorts also
// compare or list the holes, so they read every index.
bool ArraySort::collectPresent(uint32_t length) {
  if (options_ & (kSortUniqueSort | kSortReturnIndexedArray)) return false;
  auto plain = [](ScriptObject* o) {
    const std::type_info& type = typeid(*o);
    return type == typeid(ScriptObject) || type == typeid(ArrayObject);
  };
  if (!plain(receiver_)) return false;
  const uint32_t limit = length / 2;
  for (ScriptObject* o = receiver_; o; o = o->delegate()) {
    if (!plain(o)) return false;
    if (ArrayObject* a = static_cast<ArrayObject*>(o->asArrayObject()); a && a->denseBase() >= 0) {
      uint32_t base = static_cast<uint32_t>(a->denseBase());
      for (uint32_t k = 0; k < a->denseLength() && base + k < length; ++k) {
        if (a->denseAt(k) == 0) continue;
        if (present_.size() >= limit) {
          present_.clear();
          return false;
        }
        present_.push_back(base + k);
      }
    }
    struct Keys : DynamicPropertyVisitor {
      std::vector<uint32_t>* out;
      uint32_t length, limit;
      bool full = false;
      void visitTable(ScriptObject*, ValueHashTable* table) override {
        for (uint32_t i = table->nextIndex(0); i != 0 && !full; i = table->nextIndex(i)) {
          uint32_t index;
          if (!ArrayObject::isArrayIndexName(table->keyAt(i), &index) || index >= length) continue;
          full = out->size() >= limit;
          if (!full) out->push_back(index);
        }
      }
    } keys;
    keys.out = &present_;
    keys.length = length;
    keys.limit = limit;
    o->visitDynamicProperties(&keys);
    if (keys.full) {
      present_.clear();
      return false;
    }
  }
  std::sort(present_.begin(), present_.end());
  present_.erase(std::unique(present_.begin(), present_.end()), present_.end());
  return true;
}

// A numeric sort takes no value that converts to NaN unless it is a number.
void ArraySort::checkNumeric(ScriptValue v) {
  if (isNumeric(compare_) && !isNumberLike(v) && std::isnan(valueToNumber(v))) {
    throwError(env_->toplevel(), ErrorId::TypeCoercionFailed, valueDescription(core_, v),
               core_->internLatin1Chars("Number"));
  }
}

// Gives an empty list just made with room for `n` values the length `n`:
// the fresh room reads 0, which every slot's first store replaces, so it is
// not written over first (a pass that also touched each fresh page twice).
void ArraySort::sizeFresh(ValueList* list, uint32_t n) {
  if (list->length() == 0 && n <= list->capacity()) {
    list->setLength(n);
  } else {
    list->resize(n);
  }
}

// Reads the elements from the top down, moving undefined values (or, for a
// one-field sortOn, elements that are not objects) behind the sortable part
// and holes behind those.
void ArraySort::readElements(uint32_t n, bool oneField) {
  uint32_t presize = std::min(n, kMaxPresize);
  index_.reserve(presize);
  index_.resize(n);
  values_.setCapacity(presize);
  sizeFresh(&values_, n);
  if (oneField) {
    elements_.setCapacity(presize);
    sizeFresh(&elements_, n);
  }
  ScriptValue* vals = reinterpret_cast<ScriptValue*>(values_.elements());
  String* fieldName = oneField ? (*fields_)[0].name : nullptr;
  uint32_t f = n;  // end of the sortable part
  uint32_t h = n;  // end of the part that is not a hole
  for (uint32_t t = n; t-- > 0;) {
    index_[t] = t;
    uint32_t element = t;
    if (sparse_) {
      // A hole above this element reads as undefined first.
      element = present_[t];
      uint32_t above = t + 1 < n ? present_[t + 1] : claimedLength_;
      if (!oneField && element + 1 != above) checkNumeric(kUndefinedValue);
    }
    ScriptValue v = receiver_->getByIndex(element);
    bool sortable;
    if (oneField) {
      storeValueWithBarrier(core_->gc(), elements_.data(), &reinterpret_cast<ScriptValue*>(elements_.elements())[t], v);
      sortable = isObjectValue(v);
      ScriptValue field = sortable ? fieldOf(v, fieldName) : kUndefinedValue;
      storeValueWithBarrier(core_->gc(), values_.data(), &vals[t], field);
    } else {
      storeValueWithBarrier(core_->gc(), values_.data(), &vals[t], v);
      checkNumeric(v);
      sortable = v != kUndefinedValue;
    }
    if (sortable) continue;
    f -= 1;
    std::swap(index_[t], index_[f]);
    if (!receiver_->hasByIndex(element)) {
      h -= 1;
      index_[f] = index_[h];
      index_[h] = t;
    }
  }
  if (sparse_ && !oneField && (n == 0 || present_[0] != 0)) checkNumeric(kUndefinedValue);
  sortableEnd_ = f;
  holeStart_ = h;
}

void ArraySort::prepareKeys(uint32_t n) {
  ScriptValue* vals = reinterpret_cast<ScriptValue*>(values_.elements());
  if (isStringy(compare_)) {
    texts_.setCapacity(std::min(n, kMaxPresize));
    sizeFresh(&texts_, n);
    ScriptValue* texts = reinterpret_cast<ScriptValue*>(texts_.elements());
    for (uint32_t k = 0; k < n; ++k) {
      ScriptValue v = vals[k];
      if (isObjectValue(v)) {
        texts[k] = 0;
        continue;
      }
      String* s = valueToString(core_, v);
      if (compare_ == Compare::StringsCaseless) s = s->toLowerCase();
      storeValueWithBarrier(core_->gc(), texts_.data(), &texts[k], stringToValue(s));
    }
  } else if (isNumeric(compare_)) {
    numbers_.resize(n);
    for (uint32_t k = 0; k < n; ++k) numbers_[k] = valueToNumber(vals[k]);
  }
}

String* ArraySort::textOf(uint32_t k) {
  ScriptValue t = texts_.at(k);
  if (t > 7) return valueString(t);
  String* s = valueToString(core_, values_.at(k));
  return compare_ == Compare::StringsCaseless ? s->toLowerCase() : s;
}

int ArraySort::compareInner(uint32_t a, uint32_t b) {
  switch (compare_) {
    case Compare::Strings:
    case Compare::StringsCaseless:
      return compareText(textOf(a), textOf(b));
    case Compare::Numbers:
    case Compare::NumbersLegacy: {
      ScriptValue va = values_.at(a), vb = values_.at(b);
      if (isIntValue(va) && isIntValue(vb)) {
        if (compare_ == Compare::NumbersLegacy) {
          // The difference of the tagged 32-bit words: wraps for distances of 2^28 and more.
          uint32_t ta = static_cast<uint32_t>(valueIntPayload(va)) << 3;
          uint32_t tb = static_cast<uint32_t>(valueIntPayload(vb)) << 3;
          int32_t d = static_cast<int32_t>(ta - tb);
          return d < 0 ? -1 : d > 0 ? 1 : 0;
        }
        int64_t ia = valueIntPayload(va), ib = valueIntPayload(vb);
        return ia < ib ? -1 : ia > ib ? 1 : 0;
      }
      double x = numberOf(a), y = numberOf(b);
      double d = x - y;
      if (d < 0) return -1;
      if (d > 0) return 1;
      if (d == 0) return 0;
      bool xn = std::isnan(x), yn = std::isnan(y);
      if (xn && yn) return 0;
      if (!yn) return 1;  // a is NaN: after the numbers
      if (!xn) return -1;
      return 0;
    }
    case Compare::Function:
    case Compare::FunctionLegacy: {
      ScriptValue argv[3] = {objectToValue(receiver_), values_.at(a), values_.at(b)};
      return functionResultSign(function_->call(2, argv), compare_ == Compare::FunctionLegacy);
    }
    case Compare::Fields:
      return compareFields(values_.at(a), values_.at(b));
  }
  return 0;
}

bool ArraySort::hasField(ScriptObject* o, String* name) {
  Multiname mn(ScriptObject::errorNameNamespace(core_), name);
  if (env_->toplevel()->getBinding(o->traits(), &mn) != 0) return true;
  return o->hasByValue(stringToValue(name));
}

int ArraySort::compareFields(ScriptValue a, ScriptValue b) {
  bool ao = isObjectValue(a), bo = isObjectValue(b);
  if (!ao || !bo) {
    int r = (!ao && !bo) ? 0 : ao ? -1 : 1;
    return (options_ & kSortDescending) ? -r : r;
  }
  for (const SortField& field : *fields_) {
    ScriptValue x = fieldOf(a, field.name);
    ScriptValue y = fieldOf(b, field.name);
    int r = 0;
    if (x == kUndefinedValue || y == kUndefinedValue) {
      if (x != kUndefinedValue) {
        r = -1;
      } else if (y != kUndefinedValue) {
        r = 1;
      } else {
        bool ha = hasField(valueObject(a), field.name);
        bool hb = hasField(valueObject(b), field.name);
        r = ha == hb ? 0 : ha ? -1 : 1;
      }
    } else if (field.options & kSortNumeric) {
      double nx = valueToNumber(x), ny = valueToNumber(y);
      double d = nx - ny;
      if (d < 0) {
        r = -1;
      } else if (d > 0) {
        r = 1;
      } else if (std::isnan(d)) {
        bool xn = std::isnan(nx), yn = std::isnan(ny);
        r = !yn ? 1 : !xn ? -1 : 0;
      }
    } else {
      String* sx = valueToString(core_, x);
      String* sy = valueToString(core_, y);
      if (field.options & kSortCaseInsensitive) {
        sx = sx->toLowerCase();
        sy = sy->toLowerCase();
      }
      r = compareText(sx, sy);
    }
    if (r != 0) return (field.options & kSortDescending) ? -r : r;
  }
  return 0;
}

// The iterative quicksort: the pivot from the middle, the smaller part first
// so that 32 pending ranges always suffice. Not stable. `cmp` compares two
// items; the items are permuted in place. Every sort goes through this one
// procedure, so that the comparisons made (a comparison function sees them)
// and the order of equal items are the same whatever the items are.
// `ahead(item)` is told of the items the partition scans will reach a few
// steps later, so that what a comparison reads through an item (a boxed
// double, a string) can be fetched before it is needed.
struct NothingAhead {
  template <class Item>
  void operator()(const Item&) const {}
};
template <class Item, class Cmp, class Ahead = NothingAhead>
void quickSortItems(Item* items, uint32_t lo, uint32_t hi, Cmp&& cmp, Ahead ahead = {}) {
  if (lo >= hi) return;
  // Far enough to hide a miss behind a few comparisons.
  constexpr uint32_t kAhead = 8;
  struct Range {
    uint32_t lo, hi;
  } stack[32];
  int depth = 0;
  auto at = [&](uint32_t i, uint32_t j) { return cmp(items[i], items[j]); };
  auto swap = [&](uint32_t i, uint32_t j) { std::swap(items[i], items[j]); };
  for (;;) {
    uint32_t size = hi - lo + 1;
    if (size == 2) {
      if (at(lo, lo + 1) > 0) swap(lo, lo + 1);
    } else if (size == 3) {
      if (at(lo, lo + 1) > 0) swap(lo, lo + 1);
      if (at(lo + 1, lo + 2) > 0) {
        swap(lo + 1, lo + 2);
        if (at(lo, lo + 1) > 0) swap(lo, lo + 1);
      }
    } else if (size > 3) {
      swap(lo + size / 2, lo);
      uint32_t i = lo, j = hi + 1;
      for (;;) {
        do {
          ++i;
          if (i + kAhead <= hi) ahead(items[i + kAhead]);
        } while (i <= hi && at(i, lo) <= 0);
        do {
          --j;
          if (j >= lo + kAhead) ahead(items[j - kAhead]);
        } while (j > lo && at(j, lo) >= 0);
        if (j >= i) {
          swap(i, j);
        } else {
          break;
        }
      }
      swap(lo, j);
      bool next = false;
      if (int64_t{j} - 1 - lo < int64_t{hi} - i) {
        if (i < hi) stack[depth++] = {i, hi};
        if (lo + 1 < j) {
          hi = j - 1;
          next = true;
        }
      } else {
        if (lo + 1 < j) stack[depth++] = {lo, j - 1};
        if (i < hi) {
          lo = i;
          next = true;
        }
      }
      if (next) continue;
    }
    if (depth == 0) return;
    --depth;
    lo = stack[depth].lo;
    hi = stack[depth].hi;
  }
}

template <class Cmp>
void ArraySort::quickSort(uint32_t lo, uint32_t hi, Cmp&& cmp) {
  quickSortItems(index_.data(), lo, hi, cmp);
}

// NOTE: the quicksort above fixes which of two equal keys comes first, and
// only that choice tells this sort from any other. Where every run of equal
// keys holds values that no script can tell apart (the same word, or boxed
// doubles of the same bits), any correct order is the quicksort's: the
// library's sort, several times quicker, gives it. Anything else (an int and
// a double of one value, -0 beside 0, NaNs of other bits, equal strings that
// are not one String) answers false with `keyed` in some order; the caller
// then makes it again and runs the quicksort. The list of indexes shows
// which equal key went first, so that option never comes here.
bool ArraySort::sortKeysInAnyOrder(KeyedIndex* keyed, uint32_t end, const ScriptValue* vals) {
  // 1. NaN keys behind the numbers, which sort by the plain order.
  KeyedIndex* numbersEnd = std::partition(keyed, keyed + end, [](const KeyedIndex& k) { return k.key == k.key; });
  radixSortKeys(keyed, static_cast<uint32_t>(numbersEnd - keyed));
  // 2. The reversed order puts the NaN keys first.
  if (reversed_) std::reverse(keyed, keyed + end);
  // 3. Every run of equal keys must be of interchangeable values.
  auto same = [](ScriptValue a, ScriptValue b) {
    if (a == b) return true;
    if (valueTag(a) != TAG_DOUBLE || valueTag(b) != TAG_DOUBLE) return false;
    const double x = valueDouble(a), y = valueDouble(b);
    return std::memcmp(&x, &y, sizeof x) == 0;
  };
  for (uint32_t k = 1; k < end; ++k) {
    const double x = keyed[k - 1].key, y = keyed[k].key;
    const bool tie = x == y || (x != x && y != y);
    if (tie && !same(vals[keyed[k - 1].index], vals[keyed[k].index])) return false;
  }
  return true;
}

// Sorts number keys beside their element indexes under the current numeric
// rule (reversed when DESCENDING); `vals` are the elements by index. The
// result is the quicksort's (see sortKeysInAnyOrder). `refill` puts the
// keys back in their first order when the library's order will not do:
// cheaper than a copy of them kept for that rare case.
template <class Refill>
void ArraySort::sortNumberKeys(KeyedIndex* keyed, uint32_t end, const ScriptValue* vals, Refill&& refill) {
  if (end < 2) return;
  if (!(options_ & kSortReturnIndexedArray)) {
    if (sortKeysInAnyOrder(keyed, end, vals)) return;
    refill();
  }
  bool anyNaN = false;
  for (uint32_t k = 0; k < end; ++k) anyNaN |= keyed[k].key != keyed[k].key;
  // Without NaN keys the current rule is the plain order.
  auto plain = [](double x, double y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (reversed_) {
    if (anyNaN) {
      quickSortItems(keyed, 0, end - 1,
                     [](const KeyedIndex& a, const KeyedIndex& b) { return compareNumberKeys(b.key, a.key); });
    } else {
      quickSortItems(keyed, 0, end - 1, [&](const KeyedIndex& a, const KeyedIndex& b) { return plain(b.key, a.key); });
    }
  } else if (anyNaN) {
    quickSortItems(keyed, 0, end - 1,
                   [](const KeyedIndex& a, const KeyedIndex& b) { return compareNumberKeys(a.key, b.key); });
  } else {
    quickSortItems(keyed, 0, end - 1, [&](const KeyedIndex& a, const KeyedIndex& b) { return plain(a.key, b.key); });
  }
}

// NOTE: a dense Array of ints and doubles only, in a NUMERIC sort: no
// element can run script, so the elements are neither read into the value
// list nor written back one by one (each a count change on the element, at
// a random place in memory once the elements are sorted): the keys are
// read straight from the store and the store is permuted in place. The
// order is the one the general path gives.
bool ArraySort::runDenseNumbers(uint32_t n) {
  if (compare_ != Compare::Numbers || fields_ || (options_ & (kSortUniqueSort | kSortReturnIndexedArray))) {
    return false;
  }
  if (typeid(*receiver_) != typeid(ArrayObject)) return false;
  auto* array = static_cast<ArrayObject*>(receiver_);
  if (array->denseBase() != 0 || array->denseLength() != n || array->denseFilled() != n) return false;
  const auto keyed = std::make_unique_for_overwrite<KeyedIndex[]>(n);
  auto fill = [&] {
    for (uint32_t k = 0; k < n; ++k) {
      const ScriptValue v = array->denseAt(k);
      if (isIntValue(v)) {
        keyed[k] = {static_cast<double>(valueIntPayload(v)), k};
      } else if (valueTag(v) == TAG_DOUBLE) {
        keyed[k] = {valueDouble(v), k};
      } else {
        return false;
      }
    }
    return true;
  };
  if (!fill()) return false;
  // The store itself gives the values by index: nothing here runs script
  // or allocates from the collector, so it stays where it is.
  sortNumberKeys(keyed.get(), n, array->denseWords(), fill);
  const auto order = std::make_unique_for_overwrite<uint32_t[]>(n);
  for (uint32_t k = 0; k < n; ++k) order[k] = keyed[k].index;
  return array->permuteDense(order.get(), n);
}

// NOTE: a dense Array still holding, slot for slot, the values read (a
// comparison function may have changed it meanwhile) is permuted in place:
// the same words move, so no element's count changes, where a store per
// element touches every element at a random place in memory. Its own
// filled slots take the stores without a setter, so nothing else differs.
bool ArraySort::permuteInPlace(uint32_t n) {
  if (sparse_ || holeStart_ != n || typeid(*receiver_) != typeid(ArrayObject)) return false;
  auto* array = static_cast<ArrayObject*>(receiver_);
  if (array->denseBase() != 0 || array->denseLength() != n || array->denseFilled() != n) return false;
  const ScriptValue* words = array->denseWords();
  const ScriptValue* vals = reinterpret_cast<const ScriptValue*>(values_.elements());
  for (uint32_t k = 0; k < n; ++k) {
    if (words[k] != vals[k]) return false;
  }
  return array->permuteDense(index_.data(), n);
}

// Picks a comparison the compiler can inline for the common cases: string
// keys all computed up front, and numbers under the current rule.
void ArraySort::sortPart(uint32_t end) {
  bool allTexts = isStringy(compare_);
  for (uint32_t k = 0; allTexts && k < texts_.length(); ++k) allTexts = texts_.at(k) > 7;
  if (allTexts) {
    // Each key also as its first four units, 16 bits each, zero-padded:
    // different prefixes order as the strings do, so most comparisons never
    // touch the strings.
    struct Key {
      uint64_t prefix;
      const String* text;
    };
    std::vector<Key> keys(texts_.length());
    for (uint32_t k = 0; k < keys.size(); ++k) {
      const String* t = valueString(texts_.at(k));
      uint64_t prefix = 0;
      int32_t n = std::min(t->length(), 4);
      for (int32_t i = 0; i < 4; ++i) prefix = (prefix << 16) | (i < n ? t->charCodeAt(i) : 0);
      keys[k] = {prefix, t};
    }
    auto cmp = [&](uint32_t a, uint32_t b) {
      const Key& x = keys[a];
      const Key& y = keys[b];
      if (x.prefix != y.prefix) return x.prefix < y.prefix ? -1 : 1;
      return compareText(x.text, y.text);
    };
    if (reversed_) {
      quickSort(0, end - 1, [&](uint32_t a, uint32_t b) { return cmp(b, a); });
    } else {
      quickSort(0, end - 1, cmp);
    }
    return;
  }
  if (compare_ == Compare::Numbers) {
    // NOTE: the keys are sorted beside their indexes, not looked up through
    // them: a lookup per comparison into a list of a million keys misses
    // the cache nearly every time.
    const auto keyed = std::make_unique_for_overwrite<KeyedIndex[]>(end);
    auto fill = [&] {
      for (uint32_t k = 0; k < end; ++k) keyed[k] = {numbers_[index_[k]], index_[k]};
    };
    fill();
    sortNumberKeys(keyed.get(), end, reinterpret_cast<const ScriptValue*>(values_.elements()), fill);
    for (uint32_t k = 0; k < end; ++k) index_[k] = keyed[k].index;
    return;
  }
  if (compare_ == Compare::Function || compare_ == Compare::FunctionLegacy) {
    // The function's call without the general comparison's dispatch.
    // The values are sorted beside their indexes (held meanwhile by the
    // value list), so that a comparison reads them where the partition
    // scans, not through the index at a random place of the list.
    const bool legacy = compare_ == Compare::FunctionLegacy;
    const ScriptValue* vals = reinterpret_cast<const ScriptValue*>(values_.elements());
    struct ValueAt {
      ScriptValue value;
      uint32_t index;
    };
    const auto items = std::make_unique_for_overwrite<ValueAt[]>(end);
    for (uint32_t k = 0; k < end; ++k) items[k] = {vals[index_[k]], index_[k]};
    RepeatedCall call(function_, objectToValue(receiver_));
    // NOTE: the function reads each value where it points (a boxed double,
    // a string): far apart in a large list, so fetched a few items ahead of
    // the scans. Without it a sort of a million doubles spent nearly half
    // its time waiting on memory.
    auto ahead = [](const ValueAt& item) { prefetchReferent(item.value); };
    const bool reversed = reversed_;
    quickSortItems(
        items.get(), 0, end - 1,
        [&](const ValueAt& a, const ValueAt& b) {
          // DESCENDING exchanges the operands.
          const double d = reversed ? call.callForNumber(b.value, a.value) : call.callForNumber(a.value, b.value);
          return numberSign(d, legacy);
        },
        ahead);
    for (uint32_t k = 0; k < end; ++k) index_[k] = items[k].index;
    return;
  }
  quickSort(0, end - 1, [this](uint32_t a, uint32_t b) { return compareValues(a, b); });
}

// The comparison of sort's options and function under the calling code's rules.
Compare comparisonFor(uint32_t flags, int32_t options, ScriptObject* function) {
  if (function) return (flags & kBehaviorFunctionCompare) ? Compare::Function : Compare::FunctionLegacy;
  if (options & kSortNumeric) return (flags & kBehaviorNumericCompare) ? Compare::Numbers : Compare::NumbersLegacy;
  if (options & kSortCaseInsensitive) return Compare::StringsCaseless;
  return Compare::Strings;
}

[[noreturn]] void raiseCoercion(MethodEnv* env, ScriptValue value, const char* type) {
  VmCore* core = env->core();
  throwError(env, ErrorId::TypeCoercionFailed, valueDescription(core, value), core->internLatin1Chars(type));
}

}  // namespace

ScriptValue arraySort(MethodEnv* env, ScriptValue o, ArrayObject* args) {
  // 1. Only objects sort.
  if (!isObjectValue(o)) return kUndefinedValue;
  uint32_t argc = args ? args->getLength() : 0;
  uint32_t flags = env->core()->currentBehaviorFlags();
  int32_t options = 0;
  Compare compare = Compare::Strings;
  ScriptObject* function = nullptr;
  if (argc > 0) {
    ScriptValue first = args->getByIndex(0);
    if (isObjectValue(first)) {
      // 3. A comparison function, then perhaps options.
      function = valueObject(first)->asFunctionObject();
      if (!function) raiseCoercion(env, first, "Function");
      if (argc > 1) {
        ScriptValue second = args->getByIndex(1);
        if (!isNumberLike(second)) raiseCoercion(env, second, "Number");
        options = valueToInt32(second);
      }
    } else {
      // 4. Options alone.
      if (!isNumberLike(first)) raiseCoercion(env, first, "Function");
      options = valueToInt32(first);
    }
    compare = comparisonFor(flags, options, function);
  }
  // 5-6. DESCENDING reverses the comparison.
  ArraySort job(env, valueObject(o), options, compare, (options & kSortDescending) != 0, function, nullptr);
  return job.run();
}

ScriptValue arraySortValues(MethodEnv* env, ScriptObject* receiver, const ScriptValue* values, uint32_t count,
                            int32_t options, ScriptObject* function) {
  Compare compare = comparisonFor(env->core()->currentBehaviorFlags(), options, function);
  ArraySort job(env, receiver, options, compare, (options & kSortDescending) != 0, function, nullptr);
  return job.runValues(values, count);
}

ScriptValue arraySortOn(MethodEnv* env, ScriptValue o, ScriptValue names, ScriptValue options) {
  if (!isObjectValue(o)) return kUndefinedValue;
  VmCore* core = env->core();
  std::vector<SortField> fields;
  // The field names, held where the collector sees them.
  ValueList keep(core->gc(), 0);
  int32_t overall = 0;
  ScriptObject* namesObject = isObjectValue(names) ? valueObject(names) : nullptr;
  ArrayObject* namesArray = namesObject ? static_cast<ArrayObject*>(namesObject->asArrayObject()) : nullptr;
  if (isStringValue(names)) {
    overall = valueToInt32(options);
    fields.push_back({core->internString(valueString(names)), overall});
    keep.add(stringToValue(fields.back().name));
  } else if (namesArray) {
    uint32_t count = namesArray->getLength();
    if (count > kMaxSortCount) abortContainerTooLarge(core->gc());
    fields.reserve(std::min(count, kMaxPresize));
    for (uint32_t j = 0; j < count; ++j) {
      String* name = valueToString(core, namesArray->getByIndex(j));
      fields.push_back({core->internString(name), 0});
      keep.add(stringToValue(fields.back().name));
    }
    ScriptObject* optionsObject = isObjectValue(options) ? valueObject(options) : nullptr;
    ArrayObject* optionsArray = optionsObject ? static_cast<ArrayObject*>(optionsObject->asArrayObject()) : nullptr;
    if (optionsArray) {
      if (optionsArray->getLength() == count && count > 0) {
        overall = valueToInt32(optionsArray->getByIndex(0));
        for (uint32_t j = 0; j < count; ++j) fields[j].options = valueToInt32(optionsArray->getByIndex(j));
      }
    } else {
      overall = valueToInt32(options);
      for (SortField& field : fields) field.options = overall;
    }
  }
  ArraySort job(env, valueObject(o), overall, Compare::Fields, false, nullptr, &fields);
  return job.run();
}

}  // namespace qz
