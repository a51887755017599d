#pragma once
// The script object of the legacy (AS1/AS2) layer: property slots with
// attribute bits in creation order, a name index once an object grows past
// eight members, a prototype link kept in step with "__proto__", getter,
// setter and watch records, and an extension record for native state that
// is made only when first written. Objects are counted: a value stored in
// a slot holds one count; the owning LegacyRuntime frees objects nothing
// reaches at its collection points.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/TimelineHandle.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyRules.h"

namespace qz {
class SecurityContext;
class SwfContent;
}

namespace qz::legacy {

class LegacyRuntime;
class LegacyObject;
struct LegacyNativeCall;
using LegacyNativeDispatcher = void (*)(LegacyNativeCall* call);
/// Calls `visit(context, v)` with every value the native data of `object`
/// holds, so that the heap's collection and the player's collector see them.
using LegacyNativeTrace = void (*)(LegacyObject* object, void* data, void (*visit)(void* context, LegacyValue v),
                                   void* context);

/// Kind numbers of the object kind byte (the others are the legacy classes').
namespace LegacyKind {
constexpr uint8_t kPlain = 0;
constexpr uint8_t kNumber = 4;
constexpr uint8_t kBoolean = 5;
constexpr uint8_t kString = 6;
constexpr uint8_t kArray = 7;
constexpr uint8_t kDate = 8;
constexpr uint8_t kSound = 9;
constexpr uint8_t kXml = 10;
constexpr uint8_t kXmlNode = 11;
constexpr uint8_t kSharedObject = 19;
constexpr uint8_t kSharedObjectData = 20;
constexpr uint8_t kScriptValue = 39;  ///< native data is an ActionScript 3 value
}  // namespace LegacyKind

/// One property slot. A slot whose name is null is empty (never used, or deleted).
struct LegacySlot {
  LegacyValue value = kLegacyUndefined;  ///< counted
  uint16_t debuggerFlags = 0;
  uint16_t debuggerId = 0;
  LegacyString* name = nullptr;
  uint32_t attributes = 0;
  /// Serialisation marks; for shared-object data also the pending-change state.
  uint8_t marks = 0;
};

/// Getter, setter and watcher of one name.
struct LegacyAccessorRecord {
  LegacyValue watchCallback = kLegacyUndefined;
  LegacyValue watchUserData = kLegacyUndefined;
  LegacyValue getter = kLegacyUndefined;
  LegacyValue setter = kLegacyUndefined;
  uint8_t depth = 0;
  bool busy = false;
};

/// Open addressing from interned names, hashed through their case-folded
/// partners with probe steps 7, 8, 9, ...; rebuilt at four fifths full.
class LegacyHashTable {
 public:
  static constexpr uint64_t kMaxSize = 0x10000000;
  /// Aborts as a too-large allocation above kMaxSize entries.
  explicit LegacyHashTable(uint64_t size = 16);
  /// Stores or replaces; answers whether the key was new.
  bool insert(LegacyString* key, void* value, bool caseSensitive);
  bool find(LegacyString* key, void** out, bool caseSensitive) const;
  bool remove(LegacyString* key, bool caseSensitive);
  void clear();
  uint32_t capacity() const { return uint32_t(entries_.size()); }
  uint32_t used() const { return used_; }
  /// Calls `visit` with every live entry.
  template <class F>
  void forEach(F visit) const {
    for (const Entry& e : entries_) {
      if (e.key > kDeleted) visit(reinterpret_cast<LegacyString*>(e.key), e.value);
    }
  }

 private:
  static constexpr uintptr_t kEmpty = 0;
  static constexpr uintptr_t kDeleted = 1;
  struct Entry {
    uintptr_t key = kEmpty;
    void* value = nullptr;
  };
  int64_t probe(LegacyString* key, bool caseSensitive, bool* found) const;
  void rebuild(uint32_t capacity);
  std::vector<Entry> entries_;
  uint32_t used_ = 0;
  uint32_t deleted_ = 0;
};

/// A weak reference to an object. The target handle of a movie object
/// (a tag-3 value points at it; its runtime owns it) also keeps the clip's
/// target path in dot form: once the object is gone it answers the clip
/// found at that path, so a clip removed and made again is found again.
/// Plain weak handles (`LegacyObject::weakHandle`) answer null once the
/// object is gone.
class LegacyTargetHandle {
 public:
  /// The live object (or the clip now at the path), null when there is
  /// none or, unless `skipAccessCheck`, the current context may not use it.
  LegacyObject* resolve(bool skipAccessCheck = true) const;
  /// The object itself, never looked up by path.
  LegacyObject* object() const { return object_; }
  const std::string& path() const { return path_; }

 private:
  friend class LegacyObject;
  friend class LegacyRuntime;
  LegacyObject* object_ = nullptr;
  std::string path_;
  LegacyRuntime* runtime_ = nullptr;  ///< set on target handles only
  bool marked_ = false;
  /// Its path is being walked: a walk that meets this handle again (a
  /// variable holding this very target on the way) finds nothing there.
  mutable bool walking_ = false;
};

/// The sound id of a Sound object: shared with the audio thread, which may
/// hold it past the object, and read and written under its spin lock.
class LegacySoundIdCell {
 public:
  int32_t get() const;
  void set(int32_t id);
  /// Adds `delta` and answers the new id (the audio side's form).
  int32_t add(int32_t delta);

 private:
  mutable std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
  int32_t id_ = 0;  ///< guarded by lock_
};

/// Native state of an object, made on first write.
struct LegacyObjectExtension {
  std::shared_ptr<LegacySoundIdCell> soundId;  ///< Sound objects (kind 9), made on first use
  std::unique_ptr<LegacyHashTable> accessors;  ///< name -> LegacyAccessorRecord*, owned
  LegacyValue boundName = kLegacyUndefined;
  std::shared_ptr<LegacyTargetHandle> weakHandle;
  LegacyTargetHandle* targetHandle = nullptr;  ///< owned by the runtime
  void* nativeData = nullptr;
  uint64_t scriptValue = 0;  ///< kind 39: the ActionScript 3 value (traced by the runtime)
  bool scriptValueCounted = false;  ///< the runtime counted scriptValue for its collector
  int32_t nativeInt = -1;
  bool hasNativeText = false;
  std::string nativeText;
  LegacyNativeDispatcher nativeFunction = nullptr;
  void (*finalizer)(LegacyObject*, void*) = nullptr;
  LegacyNativeTrace nativeTrace = nullptr;  ///< cleared when the object is finalised
  /// The shared-object data objects that refer to this one, once per referring slot.
  std::vector<LegacyObject*> sharedContainers;
};

class LegacyObject {
 public:
  /// Slot arrays above this many slots abort as a too-large allocation.
  static constexpr uint64_t kMaxCapacity = 0xaaaaaab;
  /// A new plain object at count zero; a capacity below 5 becomes 4.
  static LegacyObject* create(LegacyRuntime& runtime, uint32_t capacity = 0);
  ~LegacyObject();
  LegacyObject(const LegacyObject&) = delete;
  LegacyObject& operator=(const LegacyObject&) = delete;

  LegacyRuntime& runtime() const { return *runtime_; }
  void retain() { ++count_; }
  void release();
  uint32_t count() const { return count_; }

  uint8_t kind() const { return kind_; }
  void setKind(uint8_t kind) { kind_ = kind; }
  uint8_t flags() const { return flags_; }
  static constexpr uint8_t kHasGetter = 1;
  static constexpr uint8_t kNativeAccessorsInstalled = 2;
  static constexpr uint8_t kHasResolve = 4;
  /// Sets bits of the flags byte for native classes that mark their objects (never clears one).
  void addFlags(uint8_t bits) { flags_ |= bits; }
  uint32_t eventMask() const { return eventMask_; }
  bool isActivation() const { return activation_; }
  void setActivation(bool on) { activation_ = on; }
  bool isFinalized() const { return finalized_; }

  // --- Slots -----------------------------------------------------------------
  uint32_t slotCount() const { return slotCount_; }
  uint32_t capacity() const { return capacity_; }
  bool hasNameIndex() const { return !index_.empty(); }
  uint32_t nameIndexCapacity() const { return uint32_t(index_.size()); }
  LegacySlot* slotAt(uint32_t i) { return i < slotCount_ ? &slots_[i] : nullptr; }
  /// Bumped whenever the slot array is replaced or packed.
  uint32_t slotsGeneration() const { return slotsGeneration_; }

  /// The own member by the root case rule; null when the access check refuses.
  LegacySlot* findMember(LegacyString* name);
  /// The slot of exactly this name, remembered as the last found.
  LegacySlot* findMemberExact(LegacyString* name);
  LegacySlot* findMemberCaseless(LegacyString* name);
  LegacySlot* findMemberByCString(const char* name);
  /// Always case-insensitive, whatever the root case rule.
  LegacySlot* findMemberByCStringCaseless(const char* name);
  /// The slot of "__resolve".
  LegacySlot* resolveHandler() { return findMemberByCString("__resolve"); }
  bool deleteMember(LegacyString* name);
  bool deleteMemberByCString(const char* name);
  /// The first slot's name holding the same word (both through cells).
  bool findNameOfValue(LegacyValue value, LegacyValue* out);

  /// The member store: where the value lands (own slot, new slot or an
  /// inherited setter), the attribute and version rules, watchers and
  /// setters, array lengths, "__proto__", "__resolve", handler names and
  /// shared-object change tracking. Answers the slot written, or null.
  LegacySlot* setMember(LegacyValue name, LegacyValue value, uint32_t flags = 0);
  LegacySlot* setMemberByCString(const char* name, LegacyValue value, uint32_t flags = 0);
  bool setStringMember(const char* name, const char* text);
  bool setNumberMember(const char* name, double number);
  bool setBoolMember(const char* name, bool b);
  LegacySlot* setPrototypeMember(LegacyValue prototype, uint32_t flags = 0);

  /// The "__proto__" member as an object, by its visibility rule.
  LegacyObject* getPrototype();
  /// The counted prototype link kept in step with "__proto__".
  LegacyObject* prototypeLink() const { return prototype_; }
  LegacyValue superLink() const { return superLink_; }
  void setSuperLink(LegacyValue v);

  // --- Accessors -------------------------------------------------------------
  bool addProperty(LegacyValue name, LegacyValue getter, LegacyValue setter, uint32_t attributes = 0);
  bool watch(LegacyValue name, LegacyValue callback, LegacyValue userData);
  bool unwatch(LegacyValue name);
  void removeAccessor(LegacyString* name);
  LegacyAccessorRecord* findAccessor(LegacyString* name);
  bool addNativeProperty(const char* name, LegacyNativeDispatcher dispatcher, uint32_t getterIndex,
                         uint32_t setterIndex, uint32_t attributes = 0);
  /// Getter/setter pairs (indexes first, first + 1, ...) on the prototype, once.
  bool installNativeProperties(const char* names, LegacyNativeDispatcher dispatcher, uint32_t firstIndex);

  // --- Array-like access -----------------------------------------------------
  int32_t getLength();
  void setLength(int32_t length, bool create);
  bool getElement(int32_t index, LegacyValue* out);
  void setElement(int32_t index, LegacyValue value);
  void appendElement(LegacyValue value, uint32_t attributes = 0);
  void popElement(LegacyValue* out);
  void shiftElements(int32_t count);
  void moveElement(int32_t from, int32_t to);

  // --- Extension record ------------------------------------------------------
  bool hasOwnExtension() const { return extension_ != nullptr; }
  const LegacyObjectExtension& extension() const;
  void setNativeData(void* data);
  void* nativeData() const { return extension().nativeData; }
  void setNativeDataFinalizer(void (*finalizer)(LegacyObject*, void*));
  /// The values the native data holds, for the heap's marking (until finalised).
  void setNativeTrace(LegacyNativeTrace trace);
  void setNativeInt(int32_t v);
  void setNativeText(const char* text);
  void setNativeFunction(LegacyNativeDispatcher dispatcher);
  LegacyNativeDispatcher nativeFunction() const { return extension().nativeFunction; }
  void setBoundName(LegacyValue name);
  /// Makes the object a holder of an ActionScript 3 value (kind 39).
  void setScriptValue(uint64_t value);
  uint64_t scriptValue() const { return extension().scriptValue; }
  std::vector<LegacyObject*>& sharedContainers();
  bool inSharedObjectData() const {
    return kind_ == LegacyKind::kSharedObjectData || (extension_ && !extension_->sharedContainers.empty());
  }
  /// Plain objects are callable when they carry a native function.
  bool isCallable() const { return extension().nativeFunction != nullptr; }
  /// Kind 0, no native data, no finalizer and not callable.
  bool isBareObject() const;
  std::shared_ptr<LegacyTargetHandle> weakHandle();
  /// The target handle (a tag-3 value's), made on first use.
  LegacyTargetHandle* targetHandle();

  // --- Movie objects ---------------------------------------------------------
  /// The clip (a sprite's or a level's timeline) a movie object stands
  /// for; null for every other object and once the clip is gone.
  SwfContent* movie() const { return movieHandle_ ? movieHandle_->timeline : nullptr; }
  /// Made for a clip (LegacyRuntime::movieObject), alive or gone since.
  bool isMovieObject() const { return movieHandle_ != nullptr; }
  /// The sound id (0 without a cell); setting it makes the cell, for Sound
  /// objects (kind 9) only.
  int32_t soundId() const;
  void setSoundId(int32_t id);
  /// The cell the audio side holds (null until made).
  std::shared_ptr<LegacySoundIdCell> soundIdCell() const { return extension().soundId; }

  SecurityContext* owningContext() const { return owningContext_; }
  SecurityContext* securityContext() const { return callingContext_ ? callingContext_ : owningContext_; }
  void setSecurityContext(SecurityContext* context) { owningContext_ = context; }
  void setCallingSecurityContext(SecurityContext* context) { callingContext_ = context; }

  /// Releases every member and native state; runs once.
  void finalize();

 private:
  friend class LegacyRuntime;
  friend class LegacyPropertyIterator;
  explicit LegacyObject(LegacyRuntime& runtime);
  LegacyObjectExtension& ownExtension();
  LegacySlot* allocateSlot(LegacyString* name, uint32_t attributes);
  void indexInsert(uint32_t slotNumber);
  void rebuildIndex(uint32_t capacity);
  int64_t indexProbe(LegacyString* name, bool caseSensitive, bool* found) const;
  LegacySlot* lookup(LegacyString* name, bool caseSensitive);
  void adjustArrayLength(LegacyString* name, LegacyValue value);
  void storeSpecialName(LegacyString* name, LegacyValue value);
  void deleteElementTracked(int32_t index);

  LegacyRuntime* runtime_;
  uint32_t count_ = 0;
  bool marked_ = false;
  bool finalized_ = false;
  bool activation_ = false;
  uint8_t flags_ = 0;
  uint8_t kind_ = 0;
  uint32_t eventMask_ = 0;
  LegacyValue superLink_ = kLegacyUndefined;  ///< counted
  LegacyObject* prototype_ = nullptr;         ///< counted
  uint32_t lastFound_ = 0;
  std::vector<int32_t> index_;  ///< slot numbers; -1 empty, -2 deleted
  uint32_t indexUsed_ = 0;
  uint32_t indexDeleted_ = 0;
  std::unique_ptr<LegacySlot[]> slots_;
  uint32_t slotCount_ = 0;
  uint32_t capacity_ = 0;
  uint32_t slotsGeneration_ = 0;
  std::unique_ptr<LegacyObjectExtension> extension_;  ///< null: the shared default
  SecurityContext* owningContext_ = nullptr;
  SecurityContext* callingContext_ = nullptr;
  TimelineHandle* movieHandle_ = nullptr;  ///< a movie object's clip; one reference
};

/// Walks the non-empty slots in slot order; stops for good once the slot
/// array was replaced after init.
class LegacyPropertyIterator {
 public:
  void init(LegacyObject* object, bool backwards = false);
  LegacySlot* next();

 private:
  LegacyObject* object_ = nullptr;
  uint32_t generation_ = 0;
  int64_t position_ = 0;
  bool backwards_ = false;
};

/// The slot's attribute word, and its name as a tag-5 value.
inline uint32_t legacyPropertyAttributes(const LegacySlot* slot) { return slot->attributes; }
inline LegacyValue legacyPropertyName(const LegacySlot* slot) {
  return slot && slot->name ? legacyWordOf(slot->name, LegacyTag::kName) : kLegacyUndefined;
}

}  // namespace qz::legacy
