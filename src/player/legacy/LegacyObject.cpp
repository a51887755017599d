// Legacy script objects: slots, the name index, accessors, elements and the
// member store with its version rules and shared-object change tracking.
#include "player/legacy/LegacyObject.h"

#include <algorithm>
#include <cmath>

#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacySharedObjectData.h"

namespace qz::legacy {

namespace {

// Index entries hold slot numbers, which are never negative, so the two negative values can stand
// for an entry never used and for one whose member was deleted.
constexpr int32_t kEmptyEntry = -1;
constexpr int32_t kDeletedEntry = -2;
// Bounds most walks along `prototype_`, so a chain that leads back to itself still ends.
constexpr int kChainLimit = 256;

// The hash comes from the name's address, not its text, so keys must be interned strings. Names
// that share a partner start at the same entry, which lets a caseless probe meet every spelling.
// `mask` must be a power of two less one.
uint32_t hashOf(const LegacyString* name, uint32_t mask) {
  return uint32_t((reinterpret_cast<uintptr_t>(name->partner ? name->partner : name) >> 3) & mask);
}

// Doubles from 2, so 5 gives 8, 8 stays 8 and 0 gives 2. The probes need this because they wrap
// with a mask instead of a division.
uint32_t powerOfTwoAtLeast(uint32_t n) {
  uint32_t c = 2;
  while (c < n) c <<= 1;
  return c;
}

// The exact comparison is one of pointers: two strings with equal text but different addresses
// count as different names.
bool sameName(const LegacyString* a, const LegacyString* b, bool caseSensitive) {
  return caseSensitive ? a == b : legacySameNameCaseless(a, b);
}

// The bare name "on" fails, since at least one character must follow. Only lower case passes here;
// `storeSpecialName` handles other spellings itself.
bool startsWithOn(const std::string& s) { return s.size() > 2 && s[0] == 'o' && s[1] == 'n'; }

}  // namespace

// --- LegacyHashTable ----------------------------------------------------------

LegacyHashTable::LegacyHashTable(uint64_t size) {
  // Checked while still 64 bits wide; the narrowing below would otherwise turn a huge size into a
  // small table.
  if (size > kMaxSize) legacyAbortTooLarge("hash table", size);
  entries_.resize(powerOfTwoAtLeast(std::max<uint32_t>(uint32_t(size), 2)));
}

// Gives the entry that holds the key, or else the empty entry where it belongs, or -1 when neither
// turned up. The step grows by one each time: in a table of 16, a key that hashes to 3 tries 3,
// 10, 2, 11 and so on.
int64_t LegacyHashTable::probe(LegacyString* key, bool caseSensitive, bool* found) const {
  const uint32_t mask = uint32_t(entries_.size() - 1);
  uint32_t at = hashOf(key, mask);
  uint32_t step = 7;
  // Twice the capacity: see LegacyObject::indexProbe.
  for (size_t n = 0; n < 2 * entries_.size(); ++n) {
    const Entry& e = entries_[at];
    // Only an entry that was never used ends the chain. A deleted one must be passed over, because
    // a key inserted while it was occupied may lie beyond it.
    if (e.key == kEmpty) {
      *found = false;
      return at;
    }
    if (e.key != kDeleted) {
      auto* k = reinterpret_cast<LegacyString*>(e.key);
      if (sameName(k, key, caseSensitive)) {
        *found = true;
        return at;
      }
    }
    at = (at + step++) & mask;
  }
  *found = false;
  return -1;
}

// Inserts the live keys afresh, which also gets rid of the deleted marks. Positions obtained from
// `probe` before this call mean nothing afterwards.
void LegacyHashTable::rebuild(uint32_t capacity) {
  std::vector<Entry> old = std::move(entries_);
  entries_.assign(capacity, Entry{});
  used_ = 0;
  deleted_ = 0;
  for (const Entry& e : old) {
    // Both markers compare no greater than `kDeleted`, so this one test skips them. Exact
    // comparison is enough, as the keys were already distinct in the old table.
    if (e.key > kDeleted) insert(reinterpret_cast<LegacyString*>(e.key), e.value, true);
  }
}

// Returns true for a new key. For a key already present it replaces the value, keeps the key that
// was stored first and returns false; the old value is not freed, so its owner has to see to that.
bool LegacyHashTable::insert(LegacyString* key, void* value, bool caseSensitive) {
  bool found = false;
  int64_t at = probe(key, caseSensitive, &found);
  if (found) {
    entries_[size_t(at)].value = value;
    return false;
  }
  // Keeps the table under about four fifths full. With 16 entries, 11 used gives 60 < 64 and
  // passes, while 12 used gives 65 and rebuilds. Deleted entries still count as used, so with five
  // or more of them a rebuild at the same size already frees room.
  if (used_ * 5 + 5 >= capacity() * 4 || at < 0) {
    rebuild(deleted_ >= 5 ? capacity() : capacity() * 2);
    // The rebuild moved every key, so the earlier position can't be used.
    at = probe(key, caseSensitive, &found);
  }
  entries_[size_t(at)] = {reinterpret_cast<uintptr_t>(key), value};
  ++used_;
  return true;
}

// `out` is written only on success and may be null when the caller just wants to know whether the
// key exists.
bool LegacyHashTable::find(LegacyString* key, void** out, bool caseSensitive) const {
  bool found = false;
  const int64_t at = probe(key, caseSensitive, &found);
  if (found && out) *out = entries_[size_t(at)].value;
  return found;
}

// `used_` is not lowered: the deleted entry still lengthens probe chains until a rebuild drops it.
// The value is not freed here.
bool LegacyHashTable::remove(LegacyString* key, bool caseSensitive) {
  bool found = false;
  const int64_t at = probe(key, caseSensitive, &found);
  if (!found) return false;
  entries_[size_t(at)] = {kDeleted, nullptr};
  ++deleted_;
  return true;
}

void LegacyHashTable::clear() {
  std::fill(entries_.begin(), entries_.end(), Entry{});
  used_ = deleted_ = 0;
}

// --- Creation and lifetime -----------------------------------------------------

LegacyObject::LegacyObject(LegacyRuntime& runtime) : runtime_(&runtime) {}

// Capacities below 5 become 4. An index is built at once only from 8 slots up; smaller objects are
// searched slot by slot until `allocateSlot` gives them one. The object is complete and adopted by
// the runtime before the creation notice goes out.
LegacyObject* LegacyObject::create(LegacyRuntime& runtime, uint32_t capacity) {
  if (capacity > kMaxCapacity) legacyAbortTooLarge("slot array", capacity);
  auto* o = new LegacyObject(runtime);
  o->capacity_ = capacity < 5 ? 4 : capacity;
  o->slots_ = std::make_unique<LegacySlot[]>(o->capacity_);
  if (o->capacity_ > 7 && !runtime.contentAborted()) o->rebuildIndex(powerOfTwoAtLeast(o->capacity_));
  o->owningContext_ = runtime.currentContext();
  o->callingContext_ = runtime.callingContext();
  runtime.adopt(o);
  if (runtime.objectNotices) runtime.objectNotices->objectCreated(o);
  return o;
}

LegacyObject::~LegacyObject() { finalize(); }

// Lowers the count and does nothing else: reaching zero does not free the object, and a release at
// zero leaves it at zero.
void LegacyObject::release() {
  if (count_ > 0) --count_;
}

// Empties the object but leaves its memory to the destructor. It may run earlier than that, so a
// second call returns at once. The flag is set before anything else, so a store attempted by the
// notice or the finalizer is refused by `setMember`.
void LegacyObject::finalize() {
  if (finalized_) return;
  finalized_ = true;
  if (runtime_ && runtime_->objectNotices) runtime_->objectNotices->objectDestroyed(this);
  if (extension_) {
    extension_->nativeTrace = nullptr;
    if (extension_->finalizer) {
      // The pointer is taken out before the call, so the finalizer can't run twice. It runs while
      // the slots are still intact.
      auto f = extension_->finalizer;
      extension_->finalizer = nullptr;
      f(this, extension_->nativeData);
    }
    // Others may still share the handle; clearing its pointer is how they learn that the object is
    // gone. `setMember` relies on this after each script call.
    if (extension_->weakHandle) extension_->weakHandle->object_ = nullptr;
    // The handle stays with the runtime: its path still finds the clip.
    if (extension_->targetHandle) extension_->targetHandle->object_ = nullptr;
    // The table stores plain pointers and doesn't delete what they point to, so the records are
    // deleted by hand before the extension goes.
    if (extension_->accessors) {
      extension_->accessors->forEach([](LegacyString*, void* v) { delete static_cast<LegacyAccessorRecord*>(v); });
    }
  }
  // Counts held by this object's places go; the objects they named are
  // freed by the collection that freed this one, or stay reachable.
  for (uint32_t i = 0; i < slotCount_; ++i) LegacyRuntime::releaseValue(slots_[i].value);
  LegacyRuntime::releaseValue(superLink_);
  if (prototype_) prototype_->release();
  prototype_ = nullptr;
  superLink_ = kLegacyUndefined;
  slots_.reset();
  slotCount_ = capacity_ = 0;
  index_.clear();
  // Has to come before the reset, since both the value and the note that it was counted live in
  // the extension.
  if (extension_ && extension_->scriptValueCounted) runtime_->uncountScriptValue(extension_->scriptValue);
  extension_.reset();
  owningContext_ = callingContext_ = nullptr;
  kind_ = flags_ = 0;
  eventMask_ = 0;
  TimelineHandle::release(movieHandle_);
  movieHandle_ = nullptr;
}

// Objects without an extension read from one shared block of defaults, so a getter never
// allocates. Writers must go through `ownExtension`, or they would change the defaults of all such
// objects.
const LegacyObjectExtension& LegacyObject::extension() const {
  static const LegacyObjectExtension shared;
  return extension_ ? *extension_ : shared;
}

LegacyObjectExtension& LegacyObject::ownExtension() {
  if (!extension_) extension_ = std::make_unique<LegacyObjectExtension>();
  return *extension_;
}

void LegacyObject::setNativeData(void* data) {
  // Comparing first avoids an allocation: storing null in an object that has no extension leaves
  // it without one. The setters below follow the same pattern.
  if (extension().nativeData != data) ownExtension().nativeData = data;
}
void LegacyObject::setNativeDataFinalizer(void (*f)(LegacyObject*, void*)) {
  if (extension().finalizer != f) ownExtension().finalizer = f;
}
void LegacyObject::setNativeTrace(LegacyNativeTrace trace) {
  if (extension().nativeTrace != trace) ownExtension().nativeTrace = trace;
}
void LegacyObject::setNativeInt(int32_t v) {
  if (extension().nativeInt != v) ownExtension().nativeInt = v;
}
// A null text and an empty text are different states, told apart by `hasNativeText`, because the
// string itself is empty in both.
void LegacyObject::setNativeText(const char* text) {
  if (!text && !extension().hasNativeText) return;
  LegacyObjectExtension& e = ownExtension();
  e.hasNativeText = text != nullptr;
  e.nativeText = text ? text : "";
}
void LegacyObject::setNativeFunction(LegacyNativeDispatcher d) {
  if (extension().nativeFunction != d) ownExtension().nativeFunction = d;
}
void LegacyObject::setBoundName(LegacyValue name) {
  if (legacyHeld(extension().boundName) == legacyHeld(name)) return;
  LegacyRuntime::assignTraced(&ownExtension().boundName, name);
}
// The kind changes even when the value is the same. The extension remembers whether this value was
// counted, so that replacing it or finalizing the object gives back only a count that was really
// taken.
void LegacyObject::setScriptValue(uint64_t value) {
  kind_ = LegacyKind::kScriptValue;
  if (extension().scriptValue == value) return;
  LegacyObjectExtension& e = ownExtension();
  const uint64_t old = e.scriptValue;
  const bool oldCounted = e.scriptValueCounted;
  e.scriptValue = value;
  // The new value is counted before the old one is uncounted.
  e.scriptValueCounted = runtime_->countScriptValue(value);
  if (oldCounted) runtime_->uncountScriptValue(old);
  runtime_->noteScriptValue(value);
}
std::vector<LegacyObject*>& LegacyObject::sharedContainers() { return ownExtension().sharedContainers; }

// Tells whether a native constructor may take the object over. `legacyNumberNatives`, for one,
// writes its double into the native data word only after this test, so it can't overwrite another
// class's pointer.
bool LegacyObject::isBareObject() const {
  return kind_ == LegacyKind::kPlain && !extension().nativeData && !extension().finalizer && !isCallable();
}

// Made on first use and then the same for the object's whole life. Holding a copy doesn't keep the
// object alive; it only lets the holder find out later whether it still exists.
std::shared_ptr<LegacyTargetHandle> LegacyObject::weakHandle() {
  LegacyObjectExtension& e = ownExtension();
  if (!e.weakHandle) {
    e.weakHandle = std::make_shared<LegacyTargetHandle>();
    e.weakHandle->object_ = this;
  }
  return e.weakHandle;
}

LegacyTargetHandle* LegacyObject::targetHandle() {
  LegacyObjectExtension& e = ownExtension();
  if (!e.targetHandle) e.targetHandle = runtime_->newTargetHandle(this);
  return e.targetHandle;
}

// A spin lock: the audio thread holds it only for a load or a store.
int32_t LegacySoundIdCell::get() const {
  while (lock_.test_and_set(std::memory_order_acquire)) {
  }
  // The id is copied while the lock is held; the acquire and release pair makes the last value
  // written by another thread visible here.
  const int32_t id = id_;
  lock_.clear(std::memory_order_release);
  return id;
}

void LegacySoundIdCell::set(int32_t id) {
  while (lock_.test_and_set(std::memory_order_acquire)) {
  }
  id_ = id;
  lock_.clear(std::memory_order_release);
}

int32_t LegacySoundIdCell::add(int32_t delta) {
  while (lock_.test_and_set(std::memory_order_acquire)) {
  }
  id_ += delta;
  // The sum is read before the lock opens, so the caller gets the result of its own addition and
  // not that of a later one.
  const int32_t id = id_;
  lock_.clear(std::memory_order_release);
  return id;
}

// An object without a cell reports 0, the same as a cell that holds 0.
int32_t LegacyObject::soundId() const {
  const auto& cell = extension().soundId;
  return cell ? cell->get() : 0;
}

// Ignored for kinds other than sound. Setting 0 where there is no cell changes nothing and makes
// none. The cell has shared ownership, so it can outlive this object.
void LegacyObject::setSoundId(int32_t id) {
  if (kind_ != LegacyKind::kSound || soundId() == id) return;
  LegacyObjectExtension& e = ownExtension();
  if (!e.soundId) e.soundId = std::make_shared<LegacySoundIdCell>();
  e.soundId->set(id);
}

void LegacyObject::setSuperLink(LegacyValue v) { LegacyRuntime::assignTraced(&superLink_, v); }

// --- The name index ---------------------------------------------------------------

int64_t LegacyObject::indexProbe(LegacyString* name, bool caseSensitive, bool* found) const {
  // Needs a non-empty index whose size is a power of two. The result is a position in `index_`,
  // not a slot number; the slot number is the entry stored there.
  const uint32_t mask = uint32_t(index_.size() - 1);
  uint32_t at = hashOf(name, mask);
  uint32_t step = 7;
  // NOTE: the steps 7, 8, 9, ... reach every entry only within twice the
  // capacity; within the capacity alone a crowded chain misses empty ones.
  for (size_t n = 0; n < 2 * index_.size(); ++n) {
    const int32_t e = index_[at];
    if (e == kEmptyEntry) {
      *found = false;
      return at;
    }
    if (e >= 0 && slots_[uint32_t(e)].name && sameName(slots_[uint32_t(e)].name, name, caseSensitive)) {
      *found = true;
      return at;
    }
    at = (at + step++) & mask;
  }
  *found = false;
  return -1;
}

// Slots without a name are left out. `capacity` is only a starting size, since `indexInsert` may
// enlarge the index while the loop runs.
void LegacyObject::rebuildIndex(uint32_t capacity) {
  index_.assign(capacity, kEmptyEntry);
  indexUsed_ = indexDeleted_ = 0;
  for (uint32_t i = 0; i < slotCount_; ++i) {
    if (slots_[i].name) indexInsert(i);
  }
}

void LegacyObject::indexInsert(uint32_t slotNumber) {
  // The same load rule as in the hash table: an index of 16 is rebuilt when 12 entries are used,
  // deleted ones included, and keeps its size when at least five of them are deleted.
  if (indexUsed_ * 5 + 5 >= uint32_t(index_.size()) * 4) {
    const uint32_t capacity = indexDeleted_ >= 5 ? uint32_t(index_.size()) : uint32_t(index_.size()) * 2;
    index_.assign(capacity, kEmptyEntry);
    indexUsed_ = indexDeleted_ = 0;
    for (uint32_t i = 0; i < slotCount_; ++i) {
      // The slot being inserted is left out here because the code after the loop adds it.
      if (slots_[i].name && i != slotNumber) indexInsert(i);
    }
  }
  bool found = false;
  int64_t at = indexProbe(slots_[slotNumber].name, true, &found);
  if (at < 0) return;
  // A name can already be there when a growth inside `rebuildIndex` has indexed the slots still to
  // come. The entry is then just written again, without being counted twice.
  if (!found) ++indexUsed_;
  index_[size_t(at)] = int32_t(slotNumber);
}

// --- Lookup -------------------------------------------------------------------------

LegacySlot* LegacyObject::lookup(LegacyString* name, bool caseSensitive) {
  // The search beneath all the finders: it makes no access check and follows no prototype. A
  // finalized object has no slots and finds nothing.
  if (!name || !slots_) return nullptr;
  // A shortcut for repeated exact lookups. The number may be out of date, so both the range and
  // the name are tested; a deleted slot has a null name and can't match.
  if (lastFound_ < slotCount_ && slots_[lastFound_].name == name) return &slots_[lastFound_];
  if (!index_.empty()) {
    bool found = false;
    const int64_t at = indexProbe(name, caseSensitive, &found);
    if (!found) return nullptr;
    return &slots_[uint32_t(index_[size_t(at)])];
  }
  for (uint32_t i = 0; i < slotCount_; ++i) {
    if (slots_[i].name && sameName(slots_[i].name, name, caseSensitive)) return &slots_[i];
  }
  return nullptr;
}

// The finder that obeys the rules of the running script: its access rights and its case
// sensitivity. Null means either absent or not allowed.
LegacySlot* LegacyObject::findMember(LegacyString* name) {
  if (!runtime_->mayAccess(this)) return nullptr;
  return lookup(name, runtime_->caseSensitive());
}

// Skips the access check and remembers the slot for the shortcut in `lookup`.
LegacySlot* LegacyObject::findMemberExact(LegacyString* name) {
  LegacySlot* s = lookup(name, true);
  if (s) lastFound_ = uint32_t(s - slots_.get());
  return s;
}

LegacySlot* LegacyObject::findMemberCaseless(LegacyString* name) { return lookup(name, false); }

LegacySlot* LegacyObject::findMemberByCString(const char* name) {
  return findMember(runtime_->intern(name ? name : ""));
}

LegacySlot* LegacyObject::findMemberByCStringCaseless(const char* name) {
  if (!runtime_->mayAccess(this)) return nullptr;
  return lookup(runtime_->intern(name ? name : ""), false);
}

// Compares value words without their bindings, with no conversion between types. If several
// members hold the value, the one in the lowest slot gives the name.
bool LegacyObject::findNameOfValue(LegacyValue value, LegacyValue* out) {
  const LegacyValue held = legacyHeld(value);
  for (uint32_t i = 0; i < slotCount_; ++i) {
    if (slots_[i].name && legacyHeld(slots_[i].value) == held) {
      *out = legacyPropertyName(&slots_[i]);
      return true;
    }
  }
  return false;
}

// --- Slots --------------------------------------------------------------------------

LegacySlot* LegacyObject::allocateSlot(LegacyString* name, uint32_t attributes) {
  // Slots emptied by `deleteMember` are reclaimed only here, when the array is full. Every
  // `LegacySlot` pointer taken earlier is invalid after that, so callers look members up again
  // after a store.
  if (slotCount_ == capacity_) {
    uint32_t live = 0;
    for (uint32_t i = 0; i < slotCount_; ++i) live += slots_[i].name ? 1 : 0;
    // Packing is enough when fewer than three quarters of the slots are live. With 8 slots, 5 live
    // gives 20 < 24 and the size stays; 6 live gives 24 and it doubles to 16.
    const uint64_t grown = live * 4 < uint64_t(capacity_) * 3 ? capacity_ : uint64_t(capacity_) * 2;
    if (grown > kMaxCapacity) legacyAbortTooLarge("slot array", grown);
    const uint32_t capacity = uint32_t(grown);
    auto packed = std::make_unique<LegacySlot[]>(capacity);
    uint32_t n = 0;
    for (uint32_t i = 0; i < slotCount_; ++i) {
      if (slots_[i].name) packed[n++] = slots_[i];
      else LegacyRuntime::releaseValue(slots_[i].value);
    }
    const bool dropped = n != slotCount_;
    slots_ = std::move(packed);
    capacity_ = capacity;
    slotCount_ = n;
    lastFound_ = 0;
    // Tells running iterators that their positions no longer fit; `LegacyPropertyIterator::next`
    // then ends.
    ++slotsGeneration_;
    // Packing gives slots new numbers, and the index stores numbers. If nothing was dropped the
    // numbers are unchanged and the index still holds.
    if (dropped && !index_.empty()) rebuildIndex(uint32_t(index_.size()));
  }
  LegacySlot& s = slots_[slotCount_];
  LegacyRuntime::releaseValue(s.value);
  s = LegacySlot{};
  s.name = name;
  s.attributes = attributes;
  const uint32_t number = slotCount_;
  // Counted before indexing, because `rebuildIndex` covers only slots below `slotCount_` and has
  // to include this one.
  ++slotCount_;
  if (!index_.empty()) {
    indexInsert(number);
  } else if (number > 7) {
    // Reached by the ninth slot of an object that has no index yet.
    rebuildIndex(16);
  }
  return &slots_[number];
}

// Returns false when the member is absent, out of reach or marked `kDontDelete`. The slot stays
// behind as a nameless hole and the others don't move, so a member may be deleted during an
// iteration.
bool LegacyObject::deleteMember(LegacyString* name) {
  LegacySlot* s = findMember(name);
  if (!s || (s->attributes & LegacyAttribute::kDontDelete)) return false;
  LegacyString* slotName = s->name;
  // A remote shared object's data keeps the member as undefined: the store
  // is the change that sends the removal.
  if (kind_ == LegacyKind::kSharedObjectData && nativeData() &&
      static_cast<LegacySharedObjectSink*>(nativeData())->keepsDeletedMembers()) {
    return setMember(legacyWordOf(slotName, LegacyTag::kName), kLegacyUndefined, 0) != nullptr;
  }
  // Reported while the slot still holds its value, which the tracking receives.
  if (inSharedObjectData()) noteSharedObjectMemberDelete(this, slotName, s->value);
  s = lookup(slotName, true);  // the tracking may have moved nothing, but look again
  if (!s) return false;
  if (!index_.empty()) {
    bool found = false;
    const int64_t at = indexProbe(slotName, true, &found);
    if (found) {
      // Marked as deleted, not empty, so that names further along the same probe chain can still
      // be found.
      index_[size_t(at)] = kDeletedEntry;
      ++indexDeleted_;
    }
  }
  const LegacyValue old = s->value;
  const LegacyValue oldBoundName = legacyValueBoundName(old);
  s->value = kLegacyUndefined;
  s->name = nullptr;
  s->attributes = 0;
  s->marks = 0;
  LegacyRuntime::releaseValue(old);
  const int32_t handler = startsWithOn(slotName->text) ? legacyEventHandlerIndex(slotName->text.c_str()) : -1;
  // Undoes what `storeSpecialName` did: handler 3, for example, clears the bit with value 8.
  if (handler >= 0 && legacyEventHandlerCounts(handler)) eventMask_ &= ~(1u << handler);
  if (slotName->text == "__resolve" && legacyObjectOf(old)) flags_ &= uint8_t(~kHasResolve);
  // `prototype_` is a counted copy of this member's object, so the copy and its count must go with
  // the member.
  if (slotName->text == "__proto__" && prototype_) {
    prototype_->release();
    prototype_ = nullptr;
  }
  removeAccessor(slotName);
  // 3. A movie's variable that went leaves the changed variables and empties its fields.
  if (movie()) runtime_->variableDeleted(this, slotName, oldBoundName);
  if (runtime_->objectNotices) runtime_->objectNotices->memberDeleted(this, slotName);
  return true;
}

bool LegacyObject::deleteMemberByCString(const char* name) { return deleteMember(runtime_->intern(name ? name : "")); }

// --- Prototype ---------------------------------------------------------------------

LegacyObject* LegacyObject::getPrototype() {
  // Reads the member and not `prototype_`, so access rights and version bits apply. The walks
  // inside `setMember` use the field and skip both.
  LegacySlot* s = findMember(runtime_->intern("__proto__"));
  if (!s) return nullptr;
  LegacyObject* p = legacyObjectOf(s->value);
  if (!p) return nullptr;
  if (s->attributes & 0x7480) {
    const int32_t v = runtime_->version().executingVersion;
    // Past this point visibility depends on the running version: 10 and up see the prototype, 6 to
    // 9 lose it if the bit of the next version is set, and others see none. Version 7 with
    // `kVersion8` set gives null.
    if (v >= 10) return p;
    if (v == 6) return (s->attributes & LegacyAttribute::kVersion7) ? nullptr : p;
    if (v == 7) return (s->attributes & LegacyAttribute::kVersion8) ? nullptr : p;
    if (v == 8) return (s->attributes & LegacyAttribute::kVersion9) ? nullptr : p;
    if (v == 9) return (s->attributes & LegacyAttribute::kVersion10) ? nullptr : p;
    return nullptr;
  }
  return p;
}

LegacySlot* LegacyObject::setPrototypeMember(LegacyValue prototype, uint32_t flags) {
  return setMember(runtime_->name("__proto__"), prototype, flags | 3);
}

// --- Accessors ---------------------------------------------------------------------

LegacyAccessorRecord* LegacyObject::findAccessor(LegacyString* name) {
  // Returns early without a table, so a mere lookup never creates an extension.
  if (!extension_ || !extension_->accessors || !name) return nullptr;
  void* out = nullptr;
  return extension_->accessors->find(name, &out, runtime_->caseSensitive()) ? static_cast<LegacyAccessorRecord*>(out)
                                                                            : nullptr;
}

// The table holds the record as a plain pointer. It is deleted in `unwatch`, `removeAccessor` or
// `finalize`; whoever takes it out of the table must delete it too.
static LegacyAccessorRecord* findOrMakeAccessor(LegacyObject* o, LegacyObjectExtension& e, LegacyString* name,
                                                bool caseSensitive) {
  if (!e.accessors) e.accessors = std::make_unique<LegacyHashTable>(16);
  void* out = nullptr;
  if (e.accessors->find(name, &out, caseSensitive)) return static_cast<LegacyAccessorRecord*>(out);
  auto* r = new LegacyAccessorRecord();
  e.accessors->insert(name, r, caseSensitive);
  (void)o;
  return r;
}

// The getter has to be callable and the setter callable or null; an undefined setter is refused.
// One record serves both a property and a watch on the same name, so an existing watch is kept.
bool LegacyObject::addProperty(LegacyValue name, LegacyValue getter, LegacyValue setter, uint32_t attributes) {
  if (!legacyValueIsName(name)) return false;
  LegacyObject* g = legacyObjectOf(getter);
  if (!g || !g->isCallable()) return false;
  LegacyObject* s = legacyObjectOf(setter);
  if (legacyWordKind(setter) != kLegacyNull && !(s && s->isCallable())) return false;
  auto* n = static_cast<LegacyString*>(legacyRawPointer(name));
  LegacySlot* slot = findMember(n);
  // The flag forces a slot on this object. Without it, a prototype's setter of the same name would
  // be called and no slot would be made.
  if (!slot) slot = setMember(name, kLegacyUndefined, LegacyAttribute::kNoInheritedSetter);
  if (!slot) return false;
  slot->attributes |= attributes | LegacyAttribute::kAccessor;
  LegacyAccessorRecord* r = findOrMakeAccessor(this, ownExtension(), n, runtime_->caseSensitive());
  LegacyRuntime::assignTraced(&r->getter, getter);
  // Null is turned into undefined, the value `setMember` tests to see that there is no setter.
  LegacyRuntime::assignTraced(&r->setter, s ? setter : kLegacyUndefined);
  // Lets `setMember` skip prototypes that have no properties of this sort without searching their
  // slots.
  flags_ |= kHasGetter;
  return true;
}

bool LegacyObject::watch(LegacyValue name, LegacyValue callback, LegacyValue userData) {
  if (!legacyValueIsName(name)) return false;
  LegacyObject* c = legacyObjectOf(callback);
  if (!c || !c->isCallable()) return false;
  auto* n = static_cast<LegacyString*>(legacyRawPointer(name));
  LegacyAccessorRecord* r = findOrMakeAccessor(this, ownExtension(), n, runtime_->caseSensitive());
  LegacyRuntime::assignTraced(&r->watchCallback, callback);
  LegacyRuntime::assignTraced(&r->watchUserData, userData);
  // The member need not exist yet. The record then waits in the table, and `setMember` marks the
  // slot when it creates it.
  if (LegacySlot* slot = findMember(n)) slot->attributes |= LegacyAttribute::kAccessor;
  return true;
}

bool LegacyObject::unwatch(LegacyValue name) {
  if (!legacyValueIsName(name)) return false;
  auto* n = static_cast<LegacyString*>(legacyRawPointer(name));
  LegacyAccessorRecord* r = findAccessor(n);
  // A record with a getter also serves a property, so the watch is not removed and the call
  // reports false.
  if (!r || r->getter != kLegacyUndefined) return false;
  if (LegacySlot* slot = findMember(n)) slot->attributes &= ~LegacyAttribute::kAccessor;
  LegacyRuntime::releaseValue(r->watchCallback);
  LegacyRuntime::releaseValue(r->watchUserData);
  extension_->accessors->remove(n, runtime_->caseSensitive());
  delete r;
  return true;
}

// Takes away the getter and setter but keeps a watch: when a member of this name is stored again,
// the same record watches it.
void LegacyObject::removeAccessor(LegacyString* name) {
  LegacyAccessorRecord* r = findAccessor(name);
  if (!r) return;
  LegacyRuntime::assign(&r->getter, kLegacyUndefined);
  LegacyRuntime::assign(&r->setter, kLegacyUndefined);
  if (r->watchCallback != kLegacyUndefined) return;
  if (LegacySlot* slot = lookup(name, runtime_->caseSensitive())) slot->attributes &= ~LegacyAttribute::kAccessor;
  extension_->accessors->remove(name, runtime_->caseSensitive());
  LegacyRuntime::releaseValue(r->watchUserData);
  delete r;
}

// Getter and setter become two function objects that share the dispatcher and differ in their
// index. The index is stored in the native data pointer itself, which therefore points to no
// memory. A `setterIndex` of 0xFFFFFFFF means no setter.
bool LegacyObject::addNativeProperty(const char* name, LegacyNativeDispatcher dispatcher, uint32_t getterIndex,
                                     uint32_t setterIndex, uint32_t attributes) {
  LegacyObject* getter = runtime_->newObject();
  getter->setNativeFunction(dispatcher);
  getter->setNativeData(reinterpret_cast<void*>(uintptr_t(getterIndex)));
  const LegacyValue g = runtime_->fromObject(getter);
  LegacyValue s = kLegacyNull;
  if (setterIndex != 0xFFFFFFFFu) {
    LegacyObject* setter = runtime_->newObject();
    setter->setNativeFunction(dispatcher);
    setter->setNativeData(reinterpret_cast<void*>(uintptr_t(setterIndex)));
    s = runtime_->fromObject(setter);
  }
  return addProperty(runtime_->name(name), g, s, attributes);
}

// `names` is a run of zero-terminated names closed by an empty one. With "a", "b" and a
// `firstIndex` of 4, a gets 4 and 5 for reading and writing, b gets 6 and 7. Every name thus uses
// two indices.
bool LegacyObject::installNativeProperties(const char* names, LegacyNativeDispatcher dispatcher, uint32_t firstIndex) {
  LegacyObject* proto = getPrototype();
  // The properties go on the prototype, and its flag makes sure that happens once, however many
  // objects share it.
  if (!proto || (proto->flags_ & kNativeAccessorsInstalled)) return false;
  // `create` takes an object's owning context from the runtime, so the scope has to cover the
  // whole loop.
  LegacyRuntime::ContextScope scope(*runtime_, proto->owningContext());
  uint32_t index = firstIndex;
  for (const char* p = names; *p; p += std::char_traits<char>::length(p) + 1) {
    proto->addNativeProperty(p, dispatcher, index, index + 1, LegacyAttribute::kDontEnum);
    index += 2;
  }
  proto->flags_ |= kNativeAccessorsInstalled;
  return true;
}

// --- The member store --------------------------------------------------------------

void LegacyObject::adjustArrayLength(LegacyString* name, LegacyValue value) {
  // Runs before the value is stored, so `length` is the old one. Storing element 5 in an array of
  // length 3 makes the length 6; storing element 1 leaves it at 3.
  const int32_t length = getLength();
  if (name->hasInteger) {
    if (name->integer >= length) setLength(name->integer + 1, true);
    return;
  }
  if (sameName(name, runtime_->intern("length"), runtime_->caseSensitive())) {
    // Assigning a smaller length deletes the elements beyond it, through `setLength`.
    setLength(runtime_->toInt(value), false);
    return;
  }
  int32_t leading = 0;
  // Only code of version 6 and below lets a name that merely begins with a number extend the
  // array. The upper bound keeps `leading + 1` from overflowing.
  if (runtime_->version().executingVersion <= 6 && legacyLeadingInteger(name->text.c_str(), &leading) &&
      leading >= length && leading < 0x7FFFFFFF) {
    setLength(leading + 1, true);
  }
}

// Keeps the fields derived from certain members in step with their slots: `prototype_`, the
// resolve flag and the event mask. `setMember` calls it after the value is in place.
void LegacyObject::storeSpecialName(LegacyString* name, LegacyValue value) {
  const bool cs = runtime_->caseSensitive();
  if (sameName(name, runtime_->intern("__proto__"), cs)) {
    LegacyObject* p = legacyObjectOf(value);
    // Retained before the old one is released, so storing the same prototype again never takes its
    // count through zero.
    if (p) p->retain();
    if (prototype_) prototype_->release();
    // A value that isn't an object leaves the field null, which ends the chain here.
    prototype_ = p;
    if (p && !runtime_->hasHandlers()) {
      int n = 0;
      // A handler may already sit on an object further up the new chain, so the runtime's flag is
      // raised even though no handler is being stored now.
      for (LegacyObject* o = p; o && n < kChainLimit; o = o->prototype_, ++n) {
        if (o->eventMask_) {
          runtime_->setHasHandlers();
          break;
        }
      }
    }
    return;
  }
  if (sameName(name, runtime_->intern("__resolve"), cs)) {
    if (legacyObjectOf(value)) flags_ |= kHasResolve;
    return;
  }
  // Without case sensitivity a handler's name may begin in another case, so every name longer than
  // two characters goes to the handler lookup.
  if (startsWithOn(name->text) || (!cs && name->text.size() > 2)) {
    const int32_t handler = legacyEventHandlerIndex(name->text.c_str());
    if (handler >= 0 && legacyEventHandlerCounts(handler)) {
      runtime_->setHasHandlers();
      eventMask_ |= 1u << handler;
    }
  }
}

// Returns the slot that took the value, which may belong to a prototype with a setter, or null
// when the store was refused or the object went away. The pointer lasts only until slots are next
// reallocated. Watchers and setters run script in the middle, so nothing found before them can be
// relied on after them.
LegacySlot* LegacyObject::setMember(LegacyValue nameValue, LegacyValue value, uint32_t flags) {
  using namespace LegacyAttribute;
  LegacyRuntime& rt = *runtime_;
  // 1.
  if (finalized_ || !legacyValueIsName(nameValue) || !rt.mayAccess(this)) return nullptr;
  auto* name = static_cast<LegacyString*>(legacyRawPointer(nameValue));
  // Held for the whole store, so the function can still ask after a callback whether this object
  // exists.
  const std::shared_ptr<LegacyTargetHandle> alive = weakHandle();
  // 2.
  if (kind_ == LegacyKind::kArray) adjustArrayLength(name, value);
  // 3. and 4.
  LegacySlot* own = rt.caseSensitive() ? findMemberExact(name) : findMemberCaseless(name);
  if (own && (own->attributes & kReadOnly) && !(flags & kOverrideReadOnly)) return nullptr;
  // 5. An inherited setter.
  LegacyObject* setterHolder = nullptr;
  // A member of its own always hides an inherited setter.
  if (!own && !(flags & kNoInheritedSetter)) {
    int n = 0;
    for (LegacyObject* p = prototype_; p && n < kChainLimit; p = p->prototype_, ++n) {
      // The nearest prototype with a visible getter wins. A plain member of the same name on the
      // way does not stop the search.
      if (!(p->flags_ & kHasGetter)) continue;
      LegacySlot* s = p->lookup(name, rt.caseSensitive());
      LegacyAccessorRecord* r = s ? p->findAccessor(name) : nullptr;
      if (!r || r->getter == kLegacyUndefined) continue;
      if ((s->attributes & kVersion8) && rt.version().inActionContext && rt.version().executingVersion <= 7) continue;
      setterHolder = p;
      break;
    }
    // Reached only when the walk ran to its limit without finding a setter, as with a chain that
    // loops.
    if (n >= kChainLimit) rt.setScriptStopped(true);
  }
  // 6. A new own slot.
  bool created = false;
  if (!own && !setterHolder) {
    // `kOverrideReadOnly` is a request for this one store and must not stay in the slot's
    // attributes.
    own = allocateSlot(name, flags & ~kOverrideReadOnly);
    created = true;
    // Picks up a watch that was set before the member existed.
    if (findAccessor(name)) own->attributes |= kAccessor;
  }
  // 7. Fields showing the variable take it at their next refresh.
  if (rt.hasTextVariables()) rt.noteVariableStore(this, name);
  LegacySlot* target = own ? own : setterHolder->lookup(name, rt.caseSensitive());
  LegacyObject* targetObject = own ? this : setterHolder;
  const LegacyValue oldValue = own ? own->value : kLegacyUndefined;
  // 8. Watchers and setters.
  if (target->attributes & kAccessor) {
    LegacyAccessorRecord* record = targetObject->findAccessor(name);
    // With an inherited setter, the watch is still the one on this object, not the one on the
    // prototype.
    LegacyAccessorRecord* watchRecord = setterHolder ? findAccessor(name) : record;
    if (!record && !watchRecord) {
      rt.setContentAborted();
      return nullptr;
    }
    const int32_t v = rt.version().executingVersion;
    const bool inContext = rt.version().inActionContext;
    if (record && inContext &&
        (((target->attributes & kVersion8) && v <= 7) || ((target->attributes & kVersion9) && v <= 8) ||
         ((target->attributes & kVersion10) && v <= 9))) {
      // Code too old to see the property replaces it with a plain member. For instance, version 8
      // code storing to a `kVersion9` property drops its getter and setter. The record stays for a
      // possible watch.
      LegacyRuntime::assign(&record->getter, kLegacyUndefined);
      LegacyRuntime::assign(&record->setter, kLegacyUndefined);
      target->attributes &= ~kAccessor;
      setterHolder = nullptr;
    }
    if (watchRecord && legacyObjectOf(watchRecord->watchCallback)) {
      LegacyValue old = own ? own->value : kLegacyUndefined;
      // The slot was made just now and is empty, so the watcher gets the value the script saw
      // before: that of the nearest prototype with this name.
      if (created && old == kLegacyUndefined) {
        int n = 0;
        for (LegacyObject* p = prototype_; p; p = p->prototype_, ++n) {
          if (n >= kChainLimit) {
            rt.setScriptStopped(true);
            break;
          }
          if (LegacySlot* s = p->lookup(name, rt.caseSensitive())) {
            old = s->value;
            break;
          }
        }
      }
      LegacyValue args[4] = {nameValue, old, value, watchRecord->watchUserData};
      rt.withAccessorRecord(watchRecord, [&] {
        // The watcher's return value replaces the value to store, and is also what a setter
        // receives below.
        value = rt.callFunction(watchRecord->watchCallback, rt.fromObject(this), args, 4);
      });
      if (!alive->resolve()) return nullptr;
    }
    if (record && record->setter != kLegacyUndefined && legacyObjectOf(record->setter) &&
        (setterHolder || (target->attributes & kAccessor))) {
      // Copied out because the script it runs may change or remove the record.
      const LegacyValue setter = record->setter;
      const bool called = rt.withAccessorRecord(record, [&] {
        LegacyValue args[1] = {value};
        (void)rt.callFunction(setter, rt.fromObject(this), args, 1);
        rt.requestActionFlush();
      });
      if (!alive->resolve()) return nullptr;
      // An inherited setter takes the value instead of a slot, so the store ends here. A setter of
      // the object's own goes on, and its slot receives the value as well.
      if (setterHolder) return called ? setterHolder->lookup(name, rt.caseSensitive()) : nullptr;
    } else if (setterHolder) {
      // The inherited property has no setter: the store is refused and no own member hides the
      // property.
      return nullptr;
    }
    // The callbacks may have added or deleted members, so the slot is searched again. If the
    // member is gone, the store is dropped.
    own = lookup(name, rt.caseSensitive());
    if (!own) return nullptr;
    target = own;
  }
  // 9. A store by older code drops the version bits it cannot see.
  target->attributes = legacyStoredAttributes(target->attributes, flags, rt.version().executingVersion);
  // 10. The value, keeping a bound name.
  LegacyValue stored = value;
  const LegacyValue boundName = legacyValueBoundName(target->value);
  // A binding belongs to the slot, not to the value. A bound slot wraps the new value in its own
  // name, and a bound value copied from elsewhere loses its binding.
  if (boundName != kLegacyUndefined) stored = rt.bind(legacyHeld(value), boundName);
  else if (legacyTagOf(value) == LegacyTag::kBoundCell) stored = legacyHeld(value);
  LegacyRuntime::assign(&target->value, stored);
  target->attributes &= ~kUpToVersion5;
  if (activation_) target->attributes |= kActivation;
  // 11.
  storeSpecialName(name, stored);
  // Shared-object data and what it holds report the change.
  if (inSharedObjectData() || legacyObjectOf(stored) || legacyObjectOf(oldValue)) {
    if (inSharedObjectData()) noteSharedObjectMemberStore(this, name, oldValue, stored);
  }
  // 13. A movie's variable is bound to its path and noted as changed.
  if (movie()) rt.bindStoredVariable(this, name);
  // The steps after the store work on this object too, so the slot is looked up once more instead
  // of returning `target`.
  return lookup(name, rt.caseSensitive());
}

LegacySlot* LegacyObject::setMemberByCString(const char* name, LegacyValue value, uint32_t flags) {
  return setMember(runtime_->name(name ? name : ""), value, flags);
}

// A null text is stored as an empty string, not as null or undefined.
bool LegacyObject::setStringMember(const char* name, const char* text) {
  return setMemberByCString(name, runtime_->string(text ? text : ""), 0) != nullptr;
}
bool LegacyObject::setNumberMember(const char* name, double number) {
  return setMemberByCString(name, runtime_->number(number), 0) != nullptr;
}
bool LegacyObject::setBoolMember(const char* name, bool b) {
  return setMemberByCString(name, legacyBooleanWord(b), 0) != nullptr;
}

// --- Elements -------------------------------------------------------------------------

int32_t LegacyObject::getLength() {
  LegacySlot* s = findMember(runtime_->intern("length"));
  return s ? runtime_->toInt(s->value) : 0;
}

void LegacyObject::deleteElementTracked(int32_t index) {
  deleteMember(runtime_->intern(std::to_string(index)));
}

// `create` matters only when the member is missing; without it such an object is left alone.
void LegacyObject::setLength(int32_t length, bool create) {
  LegacyString* lengthName = runtime_->intern("length");
  LegacySlot* s = findMember(lengthName);
  if (!s && create) {
    // On an array this store comes back here through `adjustArrayLength`, but with `create` false.
    // That inner call finds no length yet and returns, so the recursion ends.
    setMember(legacyWordOf(lengthName, LegacyTag::kName), legacyIntegerWord(0),
              LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete);
    s = findMember(lengthName);
  }
  if (!s) return;
  const LegacyValue held = legacyHeld(s->value);
  // A boxed 3.7 counts as 3. Any other type, such as a string, counts as 0, so shrinking from it
  // deletes no elements.
  const int32_t old = legacyTagOf(held) == LegacyTag::kInteger ? legacyIntegerOf(held)
                      : legacyTagOf(held) == LegacyTag::kBoxedDouble ? int32_t(std::trunc(legacyNumberOf(held)))
                                                                     : 0;
  if (LegacyAccessorRecord* r = findAccessor(lengthName); r && legacyObjectOf(r->watchCallback)) {
    // Tells a watcher on the length about changes the script didn't write itself. Unlike in
    // `setMember`, its result is ignored.
    LegacyValue args[4] = {legacyWordOf(lengthName, LegacyTag::kName), s->value, runtime_->integer(length),
                           r->watchUserData};
    runtime_->withAccessorRecord(r, [&] { (void)runtime_->callFunction(r->watchCallback, runtime_->fromObject(this), args, 4); });
    s = findMember(lengthName);
    if (!s) return;
  }
  if (length == old) return;
  if (kind_ == LegacyKind::kArray && length < old) {
    // From length 5 to 2 this deletes elements 2, 3 and 4. A negative length starts at 0, so no
    // negative names are touched.
    for (int32_t i = std::max(length, 0); i < old; ++i) deleteElementTracked(i);
    if (inSharedObjectData()) markSharedObjectDataChanged(this, lengthName);
    s = findMember(lengthName);
    if (!s) return;
  }
  // Written straight into the slot, because on an array `setMember` would call `adjustArrayLength`
  // and come back here.
  LegacyRuntime::assign(&s->value, runtime_->integer(length));
}

// An index at or past the length fails even if such a member exists, and so does a hole. `out` is
// then untouched.
bool LegacyObject::getElement(int32_t index, LegacyValue* out) {
  if (index < 0 || index >= getLength()) return false;
  LegacySlot* s = findMember(runtime_->intern(std::to_string(index)));
  if (!s) return false;
  *out = s->value;
  return true;
}

// Deleting first gives the element a new slot with no attributes. If it can't be deleted, the
// store goes to the existing slot.
void LegacyObject::setElement(int32_t index, LegacyValue value) {
  LegacyString* name = runtime_->intern(std::to_string(index));
  deleteMember(name);
  setMember(legacyWordOf(name, LegacyTag::kName), value, 0);
}

void LegacyObject::appendElement(LegacyValue value, uint32_t attributes) {
  const int32_t length = getLength();
  setMember(runtime_->name(std::to_string(length)), value, attributes);
  // On an array `setMember` has already raised the length; other objects need it done here, and
  // get a length if they had none.
  if (kind_ != LegacyKind::kArray) setLength(length + 1, true);
}

// `out` stays untouched when the object is empty or the last element is a hole. Only arrays get
// shorter; other objects keep their length.
void LegacyObject::popElement(LegacyValue* out) {
  const int32_t length = getLength();
  if (length == 0) return;
  LegacyValue v = kLegacyUndefined;
  if (getElement(length - 1, &v) && out) *out = v;
  deleteElementTracked(length - 1);
  if (kind_ == LegacyKind::kArray) setLength(length - 1, false);
}

// A copy, since `from` keeps its element. A hole there arrives as a stored undefined value.
void LegacyObject::moveElement(int32_t from, int32_t to) {
  LegacyValue v = kLegacyUndefined;
  getElement(from, &v);
  LegacyString* toName = runtime_->intern(std::to_string(to));
  if (LegacySlot* s = findMember(toName); s && (s->attributes & LegacyAttribute::kDontDelete)) {
    setMember(legacyWordOf(toName, LegacyTag::kName), v, 0);
    return;
  }
  deleteMember(toName);
  setMember(legacyWordOf(toName, LegacyTag::kName), v, 0);
}

// A negative count moves elements towards the start and drops the first ones; a positive count
// makes room at the start.
void LegacyObject::shiftElements(int32_t count) {
  const int32_t length = getLength();
  if (!runtime_->mayAccess(this) || length == 0 || count == 0) return;
  if (count < 0) {
    for (int32_t i = 0; i < -count && inSharedObjectData(); ++i) {
      markSharedObjectDataChanged(this, runtime_->intern(std::to_string(i)));
    }
    // With length 5 and count -2, elements 2, 3 and 4 go to 0, 1 and 2, then 3 and 4 are deleted
    // and an array ends with length 3. Going upwards reads each element before it is overwritten.
    for (int32_t i = 0; i - count < length; ++i) moveElement(i - count, i);
    for (int32_t i = std::max(length + count, 0); i < length; ++i) deleteElementTracked(i);
    if (kind_ == LegacyKind::kArray) setLength(std::max(length + count, 0), false);
    return;
  }
  // Goes downwards for the same reason: with length 3 and count 2, the moves are 2 to 4, 1 to 3, 0
  // to 2. Starting at 0 would overwrite element 2 before it had moved.
  for (int32_t i = length - 1; i >= 0; --i) moveElement(i, i + count);
  for (int32_t i = 0; i < count; ++i) setElement(i, kLegacyUndefined);
  if (kind_ == LegacyKind::kArray) setLength(length + count, false);
}

// --- Iteration ------------------------------------------------------------------------

void LegacyPropertyIterator::init(LegacyObject* object, bool backwards) {
  // Keeps a plain pointer without a count, so the object has to outlive the iteration.
  object_ = object;
  generation_ = object ? object->slotsGeneration_ : 0;
  backwards_ = backwards;
  // Backwards starts at the last slot of the capacity, which may lie past the slots in use; `next`
  // steps over those.
  position_ = backwards && object ? int64_t(object->capacity_) - 1 : 0;
}

LegacySlot* LegacyPropertyIterator::next() {
  // Once the slot array has been replaced, the position may point at a different member, so the
  // iteration ends early instead of repeating or skipping some.
  if (!object_ || object_->slotsGeneration_ != generation_ || !object_->slots_) return nullptr;
  while (backwards_ ? position_ >= 0 : position_ < int64_t(object_->slotCount_)) {
    const int64_t at = position_;
    // Moved on before the slot is returned, so the caller may delete that member and continue.
    // Going forwards, members added without a reallocation are visited too.
    position_ += backwards_ ? -1 : 1;
    if (at < int64_t(object_->slotCount_) && object_->slots_[size_t(at)].name) return &object_->slots_[size_t(at)];
  }
  return nullptr;
}

}  // namespace qz::legacy
