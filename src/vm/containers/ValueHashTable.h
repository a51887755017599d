#pragma once
// ValueHashTable: the VM's map from ScriptValue keys to ScriptValue values
// (dynamic properties, name tables, the table objects). Open addressing over
// one collected block of key/value word pairs, power-of-two size, deleted
// markers, an optional per-key not-enumerable mark, and enumeration by
// 1-based index (integer keys first, then the rest, each in slot order).
//
// Keys compare as words: strings are interned, integers carry their value.
// Key and value words are held with counted stores. Word 0 in a key is an
// empty pair; 4 in both words a deleted pair. Removals leave markers, so
// enumeration indexes stay valid while entries go; a rehash drops them.
//
// The record is embedded in a collected object (whose exact trace shades
// the block through trace()) and must be initialised with init() before any
// other operation. A table is used on the thread that owns its GC.

#include <cstdint>
#include <cstring>
#include <new>

#include "memory/gc/GC.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/ScriptValue.h"

namespace qz {

class Toplevel;

/// Raises VM error `errorId` through `toplevel` (by throwing; it does not
/// return). Installed by the error layer; until then a table that is too
/// large takes the too-large abort even when given a Toplevel.
using TableErrorRaiser = void (*)(Toplevel* toplevel, ErrorId errorId);
void setTableErrorRaiser(TableErrorRaiser raiser);
TableErrorRaiser tableErrorRaiser();

/// The entries block: a header, then the entry words, then (with the cursor
/// flag) the two cursor words. Freed by the table or the collector. A block
/// embedded in the object that holds the table (see initEmbedded) is part
/// of that object: traced by its trace, never freed on its own.
class ValueHashTableEntries : public FinalizableObject {
 public:
  ScriptValue* words() { return reinterpret_cast<ScriptValue*>(this + 1); }
  bool trace(GC* gc, size_t cursor) override;
  bool embedded() const { return ownerOffset != 0; }
  /// The collected object whose barrier covers the words.
  const void* container() const {
    return embedded() ? reinterpret_cast<const char*>(this) - ownerOffset : static_cast<const void*>(this);
  }

  uint32_t entryWords = 0;   ///< entry words (without the cursor pair); fixed at creation
  bool marked = false;       ///< key words may carry a not-enumerable mark in bit 0
  uint16_t ownerOffset = 0;  ///< embedded: bytes from the holding object's start to the block
};

class ValueHashTable {
 public:
  /// Flag bits kept in the low bits of the entries word.
  static constexpr uintptr_t kEnumerabilityMarks = 1;
  static constexpr uintptr_t kHasDeleted = 2;
  static constexpr uintptr_t kHasCursor = 4;
  /// Tables larger than this many entry words are refused.
  static constexpr uint32_t kMaxWords = 1u << 27;
  /// Raised (as an Error) for a table past kMaxWords.
  static constexpr ErrorId kTooLargeError = ErrorId::OutOfMemory;

  ValueHashTable() = default;
  ValueHashTable(const ValueHashTable&) = delete;
  ValueHashTable& operator=(const ValueHashTable&) = delete;

  /// Lets keys carry the not-enumerable mark. Only for tables whose keys
  /// are strings and integers, before init().
  void enableEnumerabilityMarks() { entries_ |= kEnumerabilityMarks; }

  /// Gives the table storage for at least `capacity` pairs (2 at least).
  void init(GC* gc, uint32_t capacity);
  /// Bytes an embedded block for `capacity` pairs takes (its cursor pair
  /// included).
  static size_t embeddedBytes(uint32_t capacity);
  /// init() with the block at `area`, inside the collected object that holds
  /// this record, `ownerOffset` bytes from its start (below 65536, in the
  /// object's first page): one allocation for the object and its table.
  /// When the table grows, its pairs move to a block of their own and the
  /// area is left zeroed.
  void initEmbedded(void* area, uint32_t capacity, uint32_t ownerOffset);
  /// enableEnumerabilityMarks, initEmbedded and takeCountedLayout of a fresh record in one step, in line: the
  /// block at `area` takes `wordCount` words (a layout's count: a power of two, 4 at least) with their counts,
  /// `live` pairs of them held. The object that holds the record is new: nothing has seen it to need a barrier
  /// but a marker's rescan of the holder, which the caller asks for.
  [[gnu::always_inline]] void initEmbeddedCounted(void* area, uint32_t wordCount, uint32_t ownerOffset,
                                                 const ScriptValue* from, uint32_t live) {
    auto* block = ::new (area) ValueHashTableEntries();
    block->entryWords = wordCount;
    block->marked = true;
    block->ownerOffset = static_cast<uint16_t>(ownerOffset);
    // The common small layouts by moves of a fixed size: the copy's call costs more than their words.
    if (wordCount == 4) std::memcpy(block->words(), from, 4 * sizeof(ScriptValue));
    else if (wordCount == 8) std::memcpy(block->words(), from, 8 * sizeof(ScriptValue));
    else std::memcpy(block->words(), from, size_t{wordCount} * sizeof(ScriptValue));
    entries_ = reinterpret_cast<uintptr_t>(block) | kEnumerabilityMarks;
    count_ = live;
    logSize_ = static_cast<uint32_t>(__builtin_ctz(wordCount)) + 1;
  }
  /// Releases every key and value, frees the block, clears the record.
  void destroy();
  /// destroy() of the record of an object that a reap frees right after (zeroed before it is used again): an embedded
  /// block's references go and nothing is cleared; a record without a block (a table never used) does nothing.
  void destroyForReap() {
    if (entries_ >= 8) destroyBlockForReap();
  }

  /// The pair of `key` (word index), or the empty pair where it would go. In line: every read and store of
  /// a dynamic property starts here, and the probe is a few instructions.
  /// What a probe compares of a key word: all of it, or all but the mark bit.
  static ScriptValue keyMaskOf(bool marks) { return marks ? ~ScriptValue{1} : ~ScriptValue{0}; }
  static uint32_t find(ScriptValue key, const ScriptValue* words, uint32_t capacity, bool marks) {
    const ScriptValue m = keyMaskOf(marks);
    const uint32_t mask = capacity - 1;
    // Keys hash by their bits above the tag: i = 2 * ((k >> 3) mod pairs).
    uint32_t i = static_cast<uint32_t>((key >> 2) & mask) & 0x1FFFFFFEu;
    uint32_t step = 16;
    const ScriptValue want = key & m;
    for (;;) {
      ScriptValue k = words[i] & m;
      if (k == 0 || k == want) return i;
      i = (i + step) & mask & ~1u;
      step += 2;
    }
  }
  uint32_t find(ScriptValue key) const { return find(key, words(), capacity(), (entries_ & kEnumerabilityMarks) != 0); }
  /// The value, or undefined. A marked key is not found.
  ScriptValue get(ScriptValue key) const;
  /// Stores the pair; true when the key was new. Does not grow.
  bool put(ScriptValue key, ScriptValue value);
  /// Takes `count` key/value pairs (keys as stored: interned strings or
  /// integers, without marks) together with the references they hold: the
  /// words move in without count changes, and a key met again keeps its
  /// last value (the references of the pairs it replaces are released). The
  /// caller leaves room for all of them below the load limit of add(). The
  /// holder is barriered once, after the words are in.
  void adoptPairs(const ScriptValue* pairs, uint32_t count);
  /// Lays out, in `words` (room for `maxWords`), the entry words a table
  /// made with room for `startPairs` pairs holds after add() of each of the
  /// `count` pairs in turn (keys as stored, without marks), growing where
  /// add() grows; nothing is counted. Gives the entry words of the result
  /// (its capacity()) and the pairs it holds in `live`, or 0 when more than
  /// `maxWords` would be needed. With takeLayout, a table filled this way
  /// holds every word where the adds would have left it (enumeration order
  /// included), without the growing blocks.
  static uint32_t layOutAdds(const ScriptValue* pairs, uint32_t count, uint32_t startPairs, bool marks,
                             ScriptValue* words, uint32_t maxWords, uint32_t* live);
  /// Takes the `capacity()` words of a layOutAdds result holding `live`
  /// pairs, retaining what they hold: only on a table just made with that
  /// capacity and nothing in it.
  void takeLayout(const ScriptValue* words, uint32_t live);
  /// takeLayout of words whose counted references each carry one count for this table already (its
  /// maker's): they are copied as they are.
  void takeCountedLayout(const ScriptValue* words, uint32_t live);
  /// put(), then grow when the table would be more than four-fifths full.
  /// Too large: VM error 1000 through `toplevel`, else the too-large abort.
  void add(ScriptValue key, ScriptValue value, Toplevel* toplevel);
  /// The old value (already released), or undefined.
  ScriptValue remove(ScriptValue key);
  /// Rehashes into a new block: the same size when there are deleted pairs,
  /// otherwise twice the size.
  void grow(Toplevel* toplevel);
  /// True when `key` was new and the load limit of add() is reached.
  bool atLoadLimit() const;

  bool isEnumerable(ScriptValue key) const;
  /// With the marks flag, hides (false) or shows (true) an existing key.
  void setEnumerable(ScriptValue key, bool enumerable);
  /// True when `key` is present (its mark ignored).
  bool contains(ScriptValue key) const;

  // Enumeration by 1-based index. nextIndex gives the block a cursor pair
  // on first use, so each step is constant time.
  /// The next index after `index` (0 starts), or 0 at the end.
  uint32_t nextIndex(uint32_t index);
  /// Key at `index` without its mark, or the null string word (2).
  ScriptValue keyAt(uint32_t index) const {
    // Mostly asked of the index the last step answered: its pair is the cursor's.
    const uint32_t s = cursorSlotIfAt(index);
    return s < capacity() ? (words()[s] & keyMask()) : keyAtSlot(index);
  }
  /// Value at `index`, or undefined.
  ScriptValue valueAt(uint32_t index) const {
    const uint32_t s = cursorSlotIfAt(index);
    return s < capacity() ? words()[s + 1] : valueAtSlot(index);
  }
  /// nextIndex(index) together with the key (without its mark) and value
  /// keyAt and valueAt give for the index it answers; 0 at the end, with
  /// `key` and `value` untouched. The cursor moves exactly as nextIndex
  /// moves it, so a walk of these steps meets removals and additions made
  /// between its steps (by script) as the index steps would.
  uint32_t nextPair(uint32_t index, ScriptValue* key, ScriptValue* value) {
    // The usual step of a walk: the cursor stands on `index` in the pass of
    // the keys that are not integers, so the step scans on from there.
    if ((entries_ & kHasCursor) && index != 0) {
      const uint32_t w = capacity();
      ScriptValue* k = words();
      ScriptValue* c = k + w;
      if (c[0] == index && c[1] < w && index <= w) {
        // Empty and removed pairs have key words 0 and 4; a not-enumerable
        // key has its low bit set (no key's tag has it).
        const ScriptValue mark = entries_ & kEnumerabilityMarks;
        for (uint32_t j = static_cast<uint32_t>(c[1]) + 2; j < w; j += 2) {
          const ScriptValue word = k[j];
          if (word == 0 || word == kUndefinedValue || valueTag(word) == TAG_INT || (word & mark)) continue;
          c[0] = index + 1;
          c[1] = j;
          *key = word;
          *value = k[j + 1];
          return index + 1;
        }
        c[0] = 0;
        c[1] = 0;
        return 0;
      }
    }
    return nextPairStepping(index, key, value);
  }
  /// The pairs enumeration visits, in its order, into `out` (room for
  /// `maxPairs` key/value pairs; keys without their mark), in one walk and
  /// without a cursor: their count, or maxPairs + 1 when there are more
  /// (`out` then holds the first maxPairs). Nothing is counted.
  uint32_t enumerablePairs(ScriptValue* out, uint32_t maxPairs) const;
  /// Removes the pair at `index`; the cursor stays, so nextIndex(index)
  /// continues after it.
  void removeAt(uint32_t index);

  /// The cursor pair as it stands (both words 0 and `present` false
  /// without one).
  struct Cursor {
    bool present = false;
    ScriptValue index = 0;
    ScriptValue slot = 0;
    bool operator==(const Cursor&) const = default;
  };
  Cursor cursor() const;
  /// Leaves the cursor where nextIndex would have left it after answering
  /// `index` from the pair at word index `slot` (of the integer pass when
  /// `intPass`): for walks that read the words themselves and hand over to
  /// nextIndex midway.
  void setCursorAt(uint32_t index, uint32_t slot, bool intPass);

  /// Entry words (twice the pairs), 0 without storage.
  uint32_t capacity() const { return logSize_ ? 1u << (logSize_ - 1) : 0; }
  /// Occupied pairs, live or deleted.
  uint32_t count() const { return count_; }
  uint32_t logSize() const { return logSize_; }
  uintptr_t flags() const { return entries_ & 7; }
  ValueHashTableEntries* block() const { return reinterpret_cast<ValueHashTableEntries*>(entries_ & ~uintptr_t{7}); }
  ScriptValue* words() const { return block()->words(); }
  /// The owner's exact trace calls this.
  void trace(GC* gc) const {
    ValueHashTableEntries* b = block();
    if (!b) return;
    if (!b->embedded()) {
      gc->shadeObject(b);
      return;
    }
    for (size_t step = 0; b->trace(gc, step); ++step) {
    }
  }

  // Internal steps, public for the table objects.
  /// Stores `block` keeping the flag bits, with the barrier of the holder.
  void setEntries(ValueHashTableEntries* block);
  /// Copies the live pairs into `words` (capacity `capacity`) unchanged.
  uint32_t rehashInto(ScriptValue* words, uint32_t capacity) const;
  /// Gives the block its cursor pair.
  void ensureCursor();
  /// Enumeration index -> word index (bit 31 in the integer pass), or
  /// capacity + 1 past the end.
  uint32_t slotOfIndex(uint32_t index) const;
  /// Marks the pair at word index i deleted, releasing both words.
  void deletePairAt(uint32_t i);

 private:
  void destroyBlockForReap();
  static uint32_t rehashWords(const ScriptValue* src, uint32_t srcCapacity, ScriptValue* dst, uint32_t dstCapacity,
                              bool marks);
  ValueHashTableEntries* newBlock(GC* gc, uint32_t words) const;
  /// Frees a block of its own; zeroes an embedded one's words (their
  /// references have moved on).
  static void dropBlock(ValueHashTableEntries* block);
  uint32_t cursorSlotFor(uint32_t index) const;
  /// The word index of the cursor's pair when the cursor stands on
  /// `index` (1 and up), else a number past every pair.
  uint32_t cursorSlotIfAt(uint32_t index) const {
    if (!(entries_ & kHasCursor) || index == 0) return ~0u;
    const ScriptValue* c = words() + capacity();
    return c[0] == index ? static_cast<uint32_t>(c[1]) & ~kIntPassSlot : ~0u;
  }
  ScriptValue keyAtSlot(uint32_t index) const;
  ScriptValue valueAtSlot(uint32_t index) const;
  /// nextPair's other steps: through nextIndex.
  uint32_t nextPairStepping(uint32_t index, ScriptValue* key, ScriptValue* value);
  ScriptValue keyMask() const { return (entries_ & kEnumerabilityMarks) ? ~ScriptValue{1} : ~ScriptValue{0}; }

  /// The cursor's slot word carries this bit in the pass of integer keys.
  static constexpr uint32_t kIntPassSlot = 0x80000000u;

  uintptr_t entries_ = 0;  ///< block pointer | flag bits; the block is owned by the collector
  uint32_t count_ = 0;     ///< occupied pairs, live or deleted
  uint32_t logSize_ = 0;   ///< 0 without storage, else log2(entry words) + 1
};

}  // namespace qz
