// Constant pool of a parsed block: lazy strings, multinames, type names,
// default values, and the TraitsSource/MethodSource services.
#include "vm/abc/AbcPool.h"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>

#include "memory/gc/ObjectQueries.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "vm/abc/AbcParser.h"
#include "vm/abc/Domain.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/MultinameHashtable.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/runtime/Toplevel.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/Traits.h"
#include "vm/text/StringBuilder.h"
#include "vm/text/TextWriter.h"

namespace qz {

namespace {

// Null until setAbcCoreServices() runs, so users in this file test the pointer, and then the
// member they call, before using either.
std::atomic<const AbcCoreServices*> gCoreServices{nullptr};

/// The collector's kind for memory that objects own outside its heap.
constexpr int kSideMemoryKind = 1;

// Test builds check every word the pool stores in, or traces from, its
// collected fields: a word that is no object of the pool's collector would
// have its mark bits written wherever its page header points.
#if !defined(NDEBUG) || defined(QZ_SANITIZE) || defined(QZ_TSAN)
constexpr bool kCheckEntries = true;
#else
// With this false, checkEntry() reduces to nothing and checkStored() returns on its first line, so
// release stores and marking do no lookups.
constexpr bool kCheckEntries = false;
#endif

// Takes the stack's low address and size from the thread's attributes and tests p against the
// half-open range [low, low + size). If the attributes can't be read it answers false, and
// entryFault() goes on to its page test.
bool onThisThreadStack(const void* p) {
  pthread_attr_t attr;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  auto a = reinterpret_cast<uintptr_t>(p);
  return a >= reinterpret_cast<uintptr_t>(low) && a < reinterpret_cast<uintptr_t>(low) + size;
}

// The tests run from the narrowest answer to the widest: the caller's stack, then a page of this
// collector, then neither. The text is a diagnosis of where the word points; the value itself is
// not read here.
[[noreturn]] void entryFault(const void* pool, GC* gc, const char* what, size_t index, const void* value) {
  const char* where = onThisThreadStack(value)        ? "this thread's stack"
                      : gc->isPointerToGCPage(value) ? "a page of the pool's collector, not at a live object"
                                                     : "no page of the pool's collector";
  std::fprintf(stderr, "pool %p: %s[%zu] = %p is no object of the pool's collector %p (it lies in %s)\n", pool, what,
               index, value, static_cast<void*>(gc), where);
  // abort() need not flush open streams, so the message is pushed out before it.
  std::fflush(stderr);
  std::abort();
}

// Null passes, since empty slots are normal in the pool's arrays. Anything else must be a live
// object of this very collector.
inline void checkEntry(const void* pool, GC* gc, const char* what, size_t index, const void* value) {
  if (kCheckEntries && value && !gcIsLiveObject(gc, value)) entryFault(pool, gc, what, index, value);
}

/// Reads a u30 of an entry validated at parse time.
uint32_t readTrustedU30(const uint8_t*& p) {
  // Seven bits per byte, lowest group first, with the top bit meaning that another byte follows.
  // The bytes AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300. Five bytes at most are read, and p ends
  // just past the number. There is no bounds check, so p must point into data the parser has
  // already walked.
  uint32_t v = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    uint8_t b = *p++;
    v |= static_cast<uint32_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  return v;
}

/// The prebuilt multinames of a pool: count, then one StoredMultiname per
/// index (entry 0 empty).
class PrebuiltMultinames : public FinalizableObject {
 public:
  // Entries in about 4 GiB at most, whatever the size of a name record.
  static constexpr uint32_t kMaxCount =
      static_cast<uint32_t>(((uint64_t{1} << 32) + sizeof(StoredMultiname) - 1) / sizeof(StoredMultiname));

  // The records lie behind the object in one allocation, so the count is limited before it is
  // multiplied by the record size. The extra bytes passed to new must match what entries()
  // addresses.
  static PrebuiltMultinames* create(GC* gc, uint32_t count) {
    if (count > kMaxCount) PageHeap::instance()->abortTooLargeAllocation();
    return new (gc, ExactTrace, size_t{count} * sizeof(StoredMultiname)) PrebuiltMultinames(count);
  }
  // The records sit behind the object and are no members of it, so C++ does not destroy them and
  // they are cleared by hand. Entry 0 has its own test because an array of count 0 has no entry at
  // all.
  ~PrebuiltMultinames() override {
    for (uint32_t i = 1; i < count_; ++i) entries()[i].clear();
    if (count_) entries()[0].clear();
  }
  // Returns true while entries remain for a later cursor. With 600 entries, cursor 0 covers 0 to
  // 249, cursor 1 covers 250 to 499, and cursor 2 covers 500 to 599 and returns false.
  bool trace(GC* gc, size_t cursor) override {
    // Steps of 250 entries keep one large pool from making a long pause.
    size_t first = cursor * 250;
    size_t last = first + 250 < count_ ? first + 250 : count_;
    for (size_t i = first; i < last; ++i) {
      const StoredMultiname& m = entries()[i];
      if (m.name()) gc->shadeObject(m.name());
      // A name carries either a set or a single namespace, so the single one is looked at when
      // there is no set.
      if (m.namespaceSet()) gc->shadeObject(m.namespaceSet());
      else if (m.singleNamespace()) gc->shadeObject(m.singleNamespace());
    }
    return last < count_;
  }
  uint32_t count() const { return count_; }
  // The first record starts right at the end of this object, so adding a field to the class moves
  // the records along with it.
  StoredMultiname* entries() { return reinterpret_cast<StoredMultiname*>(this + 1); }
  const StoredMultiname* entries() const { return reinterpret_cast<const StoredMultiname*>(this + 1); }

 private:
  // The records are raw memory until this loop constructs them. trace() and the destructor read
  // them without a further test, so none may be skipped, entry 0 included.
  explicit PrebuiltMultinames(uint32_t count) : count_(count) {
    for (uint32_t i = 0; i < count; ++i) ::new (&entries()[i]) StoredMultiname();
  }
  uint32_t count_;
  uint32_t pad_ = 0;
};

// NaN fails because it never equals its own floor, 3.5 fails for the same reason, and the
// infinities equal their floor but fail the range. Both limits are exact doubles, so the
// comparisons do not round.
bool fitsInt32(double d) { return d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0; }
bool fitsUint32(double d) { return d == std::floor(d) && d >= 0.0 && d <= 4294967295.0; }

}  // namespace

// Stores the pointer and not a copy, so the record must be filled in before the call and outlive
// its users. The release store pairs with the acquire load below: a thread that sees the pointer
// also sees the record's contents.
void setAbcCoreServices(const AbcCoreServices* services) { gCoreServices.store(services, std::memory_order_release); }
const AbcCoreServices* abcCoreServices() { return gCoreServices.load(std::memory_order_acquire); }

/// The type test of default values.
static bool valueFitsType(BuiltinType type, ScriptValue v) {
  // A test without conversion: a value of another type is refused even where a cast would accept
  // it, such as the number 1 for a Boolean.
  switch (type) {
    case BuiltinType::None:
      return true;
    case BuiltinType::Boolean:
      return isBooleanValue(v);
    case BuiltinType::Float:
      return isFloatValue(v);
    case BuiltinType::Int:
      // An int payload can be wider than 32 bits, so being an int value is not enough. 2147483648
      // is refused for Int but accepted for Uint, and -1 the other way round.
      if (isIntValue(v)) return valueIntPayload(v) >= INT32_MIN && valueIntPayload(v) <= INT32_MAX;
      // A whole number may also arrive as a double, since defaultValue() makes its int and uint
      // constants through doubleToValue().
      return isDoubleValue(v) && fitsInt32(valueDouble(v));
    case BuiltinType::Uint:
      if (isIntValue(v)) return valueIntPayload(v) >= 0 && valueIntPayload(v) <= int64_t{UINT32_MAX};
      return isDoubleValue(v) && fitsUint32(valueDouble(v));
    case BuiltinType::Number:
      return isIntValue(v) || isDoubleValue(v);
    case BuiltinType::Namespace:
      return isNamespaceValue(v) || isNullValue(v);
    case BuiltinType::Object:
      // Object takes null and any value but undefined; undefined fits just the untyped case above.
      return v != kUndefinedValue;
    case BuiltinType::String:
      return isStringValue(v) || isNullValue(v);
    // The remaining types have no constant form in a block, so null is the one default they can
    // have.
    default:
      return isNullValue(v);
  }
}

// ---- the printer's view (defined before the destructor deletes it) ----

class AbcPool::PrintView final : public PoolPrintView {
 public:
  // A plain back pointer: the pool owns this view and deletes it in its destructor, so the view
  // must not be used after the pool is gone.
  explicit PrintView(AbcPool* pool) : pool_(pool) {}
  uint32_t intCount() const override { return pool_->intCount_; }
  int32_t intAt(uint32_t i) const override { return pool_->ints_[i]; }
  uint32_t uintCount() const override { return pool_->uintCount_; }
  uint32_t uintAt(uint32_t i) const override { return pool_->uints_[i]; }
  uint32_t doubleCount() const override { return pool_->doubleCount_; }
  double doubleAt(uint32_t i) const override { return pool_->doubleAt(i); }
  uint32_t floatCount() const override { return pool_->floatCount_; }
  float floatAt(uint32_t i) const override { return pool_->floatAt(i); }
  uint32_t stringCount() const override { return pool_->stringCount_; }
  // Not a pure read: printing a string that is still lazy decodes, interns and pins it in the
  // pool.
  const String* stringAt(uint32_t i) const override { return pool_->stringAt(i); }
  uint32_t namespaceCount() const override { return pool_->namespaceCount_; }
  const Namespace* namespaceAt(uint32_t i) const override { return pool_->namespaces_[i]; }
  uint32_t multinameCount() const override { return pool_->multinameCount_; }
  void writeMultiname(TextWriter& writer, uint32_t index) const override {
    Multiname m;
    // Decodes the entry into a local name, so printing works whether or not prebuildMultinames()
    // has run.
    pool_->multinameAt(index, m);
    m.print(writer, MultinameForm::Full);
  }
  uint32_t methodCount() const override { return pool_->methodCount_; }
  bool writeMethodName(TextWriter& writer, uint32_t index) const override {
    // False tells the printer that nothing was written, so it can choose its own text for a method
    // without a name.
    String* name = pool_->methodName(index);
    if (!name) return false;
    writer.write(name);
    return true;
  }
  uint32_t classCount() const override { return pool_->classCount_; }
  void writeClass(TextWriter& writer, uint32_t index) const override { writer.write(pool_->instanceTraitsAt(index)); }

 private:
  AbcPool* pool_;
};

// ---- construction and lifetime ----------------------------------------------

AbcPool::AbcPool(VmCore* core, const uint8_t* bytes, uint32_t length, int32_t apiVersion)
    : core_(core), abcStart_(bytes), abcEnd_(bytes + length), apiVersion_(apiVersion) {
  // Assembles the word low byte first, whatever the machine's byte order: 10 00 2E 00 gives
  // 0x002E0010. The casts come before the shifts because a byte shifted by 24 as a signed int
  // could overflow. A block under four bytes gives 0 and is not read.
  versionWord_ = length >= 4 ? static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                   static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24
                             : 0;
  // Each table's allocation may run a step of marking that finds this pool
  // on the stack and blackens it: the tables made after that are stored
  // through the barrier, or they would die with the cycle.
  GC* gc = core->gc();
  for (MultinameHashtable** table : {&namedTraits_, &traitsCache_, &namedScripts_, &scriptsCache_})
    storeRef(table, MultinameHashtable::create(gc, 8, MultinameHashtable::ValueKind::ObjectPointer));
  // Registration comes after the loop, so the pool the core receives already has its four tables.
  holderRef_ = core->registerPool(this);
}

// Keeps a running total next to the collector's own count, so that the destructor can give back
// exactly what was reported. Memory for a side array has to be announced here, or the collector
// will not weigh it.
void AbcPool::addSideBytes(size_t bytes) {
  sideBytes_ += bytes;
  gc()->addExternalMemory(bytes, kSideMemoryKind);
}

AbcPool::~AbcPool() {
  // The record's list must not hand this pool out once it is gone.
  if (aotInfo_) aotRemoveLoadedPool(aotInfo_, this);
  // One call returns the sum of all earlier addSideBytes() calls; the arrays themselves are freed
  // further down.
  if (sideBytes_) gc()->removeExternalMemory(sideBytes_, kSideMemoryKind);
  sideBytes_ = 0;
  delete printView_;
  printView_ = nullptr;
  // The namespace array holds counted references, so each is dropped here, before the array that
  // holds them is freed below.
  if (namespaces_) {
    for (uint32_t i = 0; i < namespaceCount_; ++i) releaseCountedRef(&namespaces_[i]);
  }
  // Frees one side array and clears its field. It takes the pointer by reference so that it works
  // for arrays of any element type, const ones included, and null is skipped for tables that were
  // never made.
  auto release = [](auto*& p) {
    if (p) runtimeFree(const_cast<void*>(static_cast<const void*>(p)));
    p = nullptr;
  };
  release(ints_);
  release(uints_);
  release(doubles_);
  release(floats_);
  release(strings_);
  release(namespaces_);
  release(namespaceSets_);
  release(multinameOffsets_);
  release(metadataPositions_);
  release(methods_);
  release(classTraits_);
  release(instanceTraits_);
  release(scripts_);
  release(methodNames_);
  release(debugRecords_);
  release(nativeCreators_);
  // These two mark a range of the block, which the pool's arrays do not own, so they are cleared
  // and not freed.
  stringsBegin_ = stringsEnd_ = nullptr;
}

// Marks the pool in steps: a cursor of 0 also does the fixed fields, and a true result asks for
// the next cursor.
bool AbcPool::trace(GC* gc, size_t cursor) {
  auto shade = [&](const char* what, size_t i, const void* p) {
    checkEntry(this, gc, what, i, p);
    gc->shadeObject(p);
  };
  // 1. The fixed fields, once per cycle.
  if (cursor == 0) {
    const void* fixed[] = {domain_, multinames_, namedTraits_, traitsCache_, namedScripts_, scriptsCache_, localRoot_};
    for (size_t i = 0; i < sizeof fixed / sizeof fixed[0]; ++i) shade("fixed field", i, fixed[i]);
  }
  // 2. The side arrays as one sequence, 250 entries per step, so that a
  //    large library pool never makes one long marking pause.
  constexpr size_t kStep = 250;
  // This step covers positions first to last - 1 of the arrays laid end to end. With 300 doubles
  // and 100 floats, cursor 1 covers 250 to 499: doubles 250 to 299, then floats 0 to 99. The sum
  // is then 400, not above 500, so tracing ends.
  const size_t first = cursor * kStep;
  const size_t last = first + kStep;
  size_t base = 0;
  // Clips the step to one array and passes indexes local to it. base adds up the lengths of the
  // arrays before it, so the visits must come in the same order for every cursor, or entries would
  // be missed. An array not yet made counts as empty.
  auto visit = [&](const void* array, size_t count, auto&& shadeAt) {
    if (!array) count = 0;
    size_t lo = first > base ? first : base;
    size_t hi = last < base + count ? last : base + count;
    for (size_t i = lo; i < hi; ++i) shadeAt(i - base);
    base += count;
  };
  // Doubles and floats are stored as script values and not as bare object pointers, so they go
  // through shadeValue() without the entry check.
  visit(doubles_, doubleCount_, [&](size_t i) { gc->shadeValue(doubles_[i]); });
  visit(floats_, floatCount_, [&](size_t i) { gc->shadeValue(floats_[i]); });
  visit(strings_, stringCount_, [&](size_t i) {
    // A lazy slot holds an address inside the block. It is no object, and marking it would write
    // mark bits outside the collector's memory.
    if (strings_[i] && !isLazyString(strings_[i])) shade("strings", i, reinterpret_cast<void*>(strings_[i]));
  });
  visit(namespaces_, namespaceCount_, [&](size_t i) { shade("namespaces", i, namespaces_[i]); });
  visit(namespaceSets_, namespaceSetCount_, [&](size_t i) { shade("namespaceSets", i, namespaceSets_[i]); });
  visit(methods_, methodCount_, [&](size_t i) { shade("methods", i, methods_[i]); });
  // The debug records run parallel to the methods, one slot per method, hence the method count.
  visit(debugRecords_, methodCount_, [&](size_t i) { shade("debugRecords", i, debugRecords_[i]); });
  visit(classTraits_, classCount_, [&](size_t i) { shade("classTraits", i, classTraits_[i]); });
  visit(instanceTraits_, classCount_, [&](size_t i) { shade("instanceTraits", i, instanceTraits_[i]); });
  visit(scripts_, scriptCount_, [&](size_t i) { shade("scripts", i, scripts_[i]); });
  return base > last;
}

// Test builds check a value before it is stored, so that a bad word is reported at the store and
// not later, during marking. Null is allowed, as it clears a slot.
void AbcPool::checkStored(const void* field, const void* value) const {
  if (!kCheckEntries || !value) return;
  // Names the array (or the pool's own field) the store goes to.
  const char* what = "field";
  // Until an array claims the field, the index is its distance from the pool's start in 8-byte
  // words: a field at offset 24 is reported as field[3].
  size_t index = static_cast<size_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(this)) / 8;
  // Renames the report if the field lies within this array. The ranges do not overlap, so at most
  // one call matches and the order of the calls below does not matter.
  auto in = [&](const char* name, const void* array, size_t count) {
    auto* a = static_cast<const char*>(array);
    auto* f = static_cast<const char*>(field);
    if (!a || f < a || f >= a + count * sizeof(void*)) return;
    what = name;
    index = static_cast<size_t>(f - a) / sizeof(void*);
  };
  in("doubles", doubles_, doubleCount_);
  in("floats", floats_, floatCount_);
  in("strings", strings_, stringCount_);
  in("namespaces", namespaces_, namespaceCount_);
  in("namespaceSets", namespaceSets_, namespaceSetCount_);
  in("methods", methods_, methodCount_);
  in("debugRecords", debugRecords_, methodCount_);
  in("classTraits", classTraits_, classCount_);
  in("instanceTraits", instanceTraits_, classCount_);
  in("scripts", scripts_, scriptCount_);
  checkEntry(this, core_->gc(), what, index, value);
}

// For plain collected references. The field may be a member of the pool or a slot in a side array;
// either way the pool is named as the owner, since its trace() is what visits the slot.
void AbcPool::storeRef(void* field, const void* value) {
  checkStored(field, value);
  GC::storePointer(core_->gc(), this, field, value);
}

// The same for references that take part in counting, such as the strings. A slot must be filled
// and emptied under the same rule, or the counts drift.
void AbcPool::storeCounted(void* field, const void* value) {
  checkStored(field, value);
  GC::storeCountedPointer(core_->gc(), this, field, value);
}

void AbcPool::fail(Toplevel* toplevel, ErrorId id, String* a1, String* a2) {
  // Library blocks are parsed without a toplevel; the core raises instead
  // (with no try frame around, that ends the process).
  throwError(ErrorOrigin(core_, toplevel), BuiltinClass::VerifyError, id, a1, a2);
}

String* AbcPool::decimal(uint32_t v) { return core_->decimalStringOfUint(v); }

// ---- constants ----------------------------------------------------------------

double AbcPool::doubleAt(uint32_t i) const { return valueDouble(doubles_[i]); }
// The pool keeps boxed values and unwraps them here. The index is not checked, so it must be below
// floatCount_.
float AbcPool::floatAt(uint32_t i) const { return valueFloat(floats_[i]); }

// A slot is in one of two states: an address in the block, marked lazy, or a String. The first
// call turns one into the other, and later calls return the same String. The index is the caller's
// to check.
String* AbcPool::stringAt(uint32_t i) {
  uintptr_t slot = strings_[i];
  if (!isLazyString(slot)) return reinterpret_cast<String*>(slot);
  // 1. Decode the length prefix the slot points at.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(slot);
  // Reading the length also moves p to the first character, which is where the text passed on
  // below begins.
  uint32_t length = readTrustedU30(p);
  // 2. Intern, then pin: pool constants never go back to the zero count table.
  String* s = core_->internUtf8Text(p, static_cast<int32_t>(length));
  s->pin();
  // The slot still holds a block address. It is emptied first so that the counted store finds null
  // there and not a word that is no object.
  strings_[i] = 0;
  storeCounted(&strings_[i], s);
  return s;
}

// Goes through the class traits and not through instanceTraits_. An index out of range or a class
// whose traits are not set yet gives null, so callers can loop without checks of their own.
Traits* AbcPool::instanceTraitsAt(uint32_t i) const {
  Traits* c = i < classCount_ ? classTraits_[i] : nullptr;
  return c ? c->instanceTraits() : nullptr;
}

// ---- multinames ---------------------------------------------------------------

void AbcPool::decodeMultiname(const uint8_t* entry, Multiname& out) {
  // Expects the start of an entry that was checked at parse time, as neither the bytes nor the
  // indexes are tested again. Each known kind starts from a blank Multiname, so nothing of a
  // reused out survives.
  const uint8_t* p = entry;
  uint8_t kind = *p++;
  // Index 0 means that the entry has no name, which is kept as null; string 0 is not looked up.
  auto nameOf = [&](uint32_t index) -> String* { return index ? stringAt(index) : nullptr; };
  switch (kind) {
    case 0x07:
    case 0x0D: {
      // The namespace comes before the name in these two kinds, while the kinds with a namespace
      // set store the name first. Swapping the reads would mix up indexes into different tables.
      uint32_t ns = readTrustedU30(p);
      uint32_t name = readTrustedU30(p);
      out = Multiname();
      out.setNamespace(ns ? namespaceAt(ns) : nullptr);
      out.setName(nameOf(name));
      out.setFlags(Multiname::kQualified | (kind == 0x0D ? Multiname::kAttribute : 0));
      return;
    }
    case 0x09:
    case 0x0E: {
      uint32_t name = readTrustedU30(p);
      uint32_t set = readTrustedU30(p);
      out = Multiname();
      out.setName(nameOf(name));
      out.setNamespaceSet(namespaceSetAt(set));
      out.setFlags(Multiname::kNamespaceSet | (kind == 0x0E ? Multiname::kAttribute : 0));
      return;
    }
    case 0x0F:
    case 0x10: {
      uint32_t name = readTrustedU30(p);
      out = Multiname();
      out.setName(nameOf(name));
      out.setFlags(Multiname::kRuntimeNamespace | Multiname::kQualified | (kind == 0x10 ? Multiname::kAttribute : 0));
      return;
    }
    // Both the name and the namespace come from the running code, so there are no operands to
    // read.
    case 0x11:
    case 0x12:
      out = Multiname();
      out.setFlags(Multiname::kRuntimeNamespace | Multiname::kRuntimeName | Multiname::kQualified |
                   (kind == 0x12 ? Multiname::kAttribute : 0));
      return;
    case 0x1B:
    case 0x1C: {
      uint32_t set = readTrustedU30(p);
      out = Multiname();
      out.setNamespaceSet(namespaceSetAt(set));
      out.setFlags(Multiname::kRuntimeName | Multiname::kNamespaceSet | (kind == 0x1C ? Multiname::kAttribute : 0));
      return;
    }
    case 0x1D: {
      uint32_t base = readTrustedU30(p);
      (void)readTrustedU30(p);  // parameter count, always 1
      // For base 5 and parameter 9, out becomes the name of entry 5 with 9 noted as its parameter
      // index. The index is set after the inner decode, which resets out. The parameter itself is
      // not decoded here; lookupTypeName() follows the index.
      uint32_t param = readTrustedU30(p);
      // The parser refuses a TypeName base, so this does not recurse further.
      decodeMultiname(multinamePosition(base), out);
      out.setTypeParameterIndex(param);
      return;
    }
    // An unknown kind leaves out exactly as the caller passed it.
    default:
      return;
  }
}

void AbcPool::prebuildMultinames() {
  // The array is built once, and later calls return at once, so callers may ask for it whenever
  // they need it.
  if (multinames_) return;
  auto* array = PrebuiltMultinames::create(core_->gc(), multinameCount_);
  storeRef(&multinames_, array);
  // The array is already stored in the pool at this point, so it stays reachable while decoding
  // names creates strings. Entry 0 keeps its blank constructed form.
  for (uint32_t i = 1; i < multinameCount_; ++i) {
    Multiname m;
    multinameAt(i, m);
    array->entries()[i].assign(m);
  }
}

const Multiname* AbcPool::precomputedMultiname(uint32_t i) const {
  auto* array = static_cast<PrebuiltMultinames*>(multinames_);
  // Null if the array has not been built or the index is past its end. Index 0 gives the blank
  // entry and not null.
  return array && i < array->count() ? &array->entries()[i] : nullptr;
}

// Accepts an entry that names one definition outright: a name, a namespace and no part left to run
// time. On failure out may already hold the decoded name.
void AbcPool::resolveQName(uint32_t index, Multiname& out, Toplevel* toplevel) {
  if (index == 0 || index >= multinameCount_)
    fail(toplevel, ErrorId::CpoolIndexOutOfRange, decimal(index), decimal(multinameCount_));
  multinameAt(index, out);
  bool plain = out.name() && out.singleNamespace() != nullptr;
  // For a set, the single namespace tested above says nothing, so the test is made again with a
  // non-empty set.
  if (out.isNamespaceSet()) plain = out.name() && out.namespaceSet() && out.namespaceSet()->count() > 0;
  constexpr int32_t kRuntimeBits = Multiname::kAttribute | Multiname::kRuntimeNamespace | Multiname::kRuntimeName;
  // A set with one namespace passes in a library pool and is refused with CpoolEntryWrongType in
  // another pool; a set of two is refused in both unless the name is already marked qualified.
  bool qualifiedEnough = out.isQualified() || (libraryPool_ && out.isNamespaceSet() && out.namespaceSet() &&
                                               out.namespaceSet()->count() == 1);
  if (!plain || (out.flags() & kRuntimeBits) || !qualifiedEnough)
    fail(toplevel, ErrorId::CpoolEntryWrongType, decimal(index));
  if (out.isNamespaceSet()) {
    // A library pool's one-namespace set stands for that namespace.
    Namespace* ns = out.namespaceSet()->namespaceAt(0);
    // Callers get one form to deal with, a qualified name with a single namespace, however the
    // entry was written.
    out.setNamespace(ns);
    out.setQualified(true);
  }
}

Traits* AbcPool::resolveTypeName(uint32_t index, Toplevel* toplevel, bool voidAllowed) {
  return lookupTypeName(index, toplevel, voidAllowed, false);
}

// Without a toplevel this form is quiet: a failed lookup returns null where the other form raises.
// Null is also the answer for index 0, the any type, so a quiet caller cannot tell the two apart
// by the result.
Traits* AbcPool::resolveTypeName(uint32_t index, Toplevel* toplevel) {
  return lookupTypeName(index, toplevel, true, toplevel == nullptr);
}

Traits* AbcPool::lookupTypeName(uint32_t index, Toplevel* toplevel, bool voidAllowed, bool quiet) {
  // 1. The any type.
  if (index == 0) return nullptr;
  if (index >= multinameCount_) {
    if (quiet) return nullptr;
    fail(toplevel, ErrorId::CpoolIndexOutOfRange, decimal(index), decimal(multinameCount_));
  }
  // 2. Look the name up through the pool.
  Multiname name;
  // For a type application this yields the base's name, so the lookup that follows finds the
  // generic type and step 3 applies the parameter.
  multinameAt(index, name);
  Traits* t = nullptr;
  if (domain_) {
    t = DomainManager::findTraitsByMultiname(this, name);
  } else {
    // Without a domain, the pool's own table is searched. Its mark for ambiguous names is turned
    // into the one the domain lookup uses, so a single test serves both paths.
    uintptr_t v = namedTraits_->get(name, nullptr);
    t = v == MultinameHashtable::kAmbiguousValue ? ambiguousDefinition<Traits>() : reinterpret_cast<Traits*>(v);
  }
  // This must come before any use of t: the mark is not a real Traits and cannot be dereferenced.
  if (isAmbiguousDefinition(t)) {
    if (quiet) return nullptr;
    throwError(ErrorOrigin(core_, toplevel), BuiltinClass::ReferenceError, ErrorId::AmbiguousBinding, &name);
  }
  // 3. A type application.
  if (name.isTypeParameter()) {
    // Type applications can nest, as in a vector of vectors, and each level calls this method
    // again, so the stack is checked first.
    core_->checkStackLimit(nullptr);
    // Void is refused as a parameter even where the outer type may be void. Parameter index 0
    // gives a null element, which stands for the any type.
    Traits* param = lookupTypeName(name.typeParameterIndex(), toplevel, false, quiet);
    // A base other than Vector comes back null and is then reported as a class that was not found.
    t = t ? vectorTypeFor(toplevel, t, param) : nullptr;
  }
  if (!t) {
    if (quiet) return nullptr;
    fail(toplevel, ErrorId::ClassNotFound, formatMultiname(core_, &name));
  }
  // 4. void only where a return type is read.
  if (!voidAllowed && t->builtinType() == BuiltinType::Void) {
    if (quiet) return nullptr;
    fail(toplevel, ErrorId::VoidNotReturnType);
  }
  return t;
}

// Finds the class by the identity of its traits, and its position gives the creator. Null means
// that no creator is known: the traits belong to no AbcPool, the pool has no creator table, or the
// slot for this class is empty.
ClassClosure* AbcPool::createNativeClass(VmCore* /*core*/, Traits* classTraits, void* classTable) {
  auto* pool = dynamic_cast<AbcPool*>(classTraits ? classTraits->pool() : nullptr);
  if (!pool || !pool->nativeCreators_) return nullptr;
  for (uint32_t i = 0; i < pool->classCount_; ++i) {
    if (pool->classTraits_[i] == classTraits && pool->nativeCreators_[i]) {
      return pool->nativeCreators_[i](static_cast<DispatchTable*>(classTable));
    }
  }
  return nullptr;
}

Traits* AbcPool::vectorTypeFor(Toplevel* toplevel, Traits* base, Traits* element) {
  const AbcCoreServices* s = abcCoreServices();
  BuiltinTraits* b = (s && s->builtinTraits) ? s->builtinTraits(core_) : nullptr;
  // Vector is the one type that takes a parameter here. Null also covers the time before the
  // core's builtin traits can be had.
  if (!b || !base || base != b->vector_itraits) return nullptr;
  // The Vector class names and caches the applied types (one rule for both).
  return VectorClass::vectorTraitsFor(b, toplevel, element);
}

// Index 0 selects the default of the type and ignores the kind; another index selects a constant.
// For a Uint parameter, an int constant of 70000 passes, while -1 raises IllegalDefaultValue.
ScriptValue AbcPool::defaultValue(Toplevel* toplevel, uint32_t index, uint8_t kind, Traits* type) {
  ScriptValue v = kUndefinedValue;
  bool legal = true;
  // Must run before each table read, since the getters and arrays do not check. An index equal to
  // the count is already out of range.
  auto check = [&](uint32_t count) {
    if (index >= count) fail(toplevel, ErrorId::CpoolIndexOutOfRange, decimal(index), decimal(count));
  };
  if (index != 0) {
    // 1. A constant of the kind's pool.
    switch (kind) {
      case kConstUtf8:
        check(stringCount_);
        v = stringToValue(stringAt(index));
        break;
      case kConstFloat:
        check(floatCount_);
        // The table holds boxed values, so the constant is handed on as it is, without a new
        // allocation.
        v = floats_[index];
        break;
      case kConstInt:
        check(intCount_);
        v = doubleToValue(core_, ints_[index]);
        break;
      case kConstUint:
        check(uintCount_);
        v = doubleToValue(core_, uints_[index]);
        break;
      case kConstDouble:
        check(doubleCount_);
        v = doubles_[index];
        break;
      case kConstPrivateNs:
      case kConstNamespace:
      case kConstPackageNamespace:
      case kConstPackageInternalNs:
      case kConstProtectedNamespace:
      case kConstExplicitNamespace:
      case kConstStaticProtectedNs:
        check(namespaceCount_);
        v = namespaceToValue(namespaces_[index]);
        break;
      // For false, true and null the kind alone gives the value; the index just has to be non-zero
      // to reach this branch.
      case kConstFalse:
        v = kFalseValue;
        break;
      case kConstTrue:
        v = kTrueValue;
        break;
      case kConstNull:
        v = kNullObjectValue;
        break;
      default:
        // The error is put off until step 3, so an unknown kind is reported through the same path
        // as a value that does not fit.
        legal = false;
        break;
    }
  } else {
    // 2. The default of the type.
    switch (builtinTypeOf(type)) {
      case BuiltinType::None:
        v = kUndefinedValue;
        break;
      case BuiltinType::Boolean:
        v = kFalseValue;
        break;
      case BuiltinType::Float:
        v = newFloatValue(core_->gc(), std::numeric_limits<float>::quiet_NaN());
        break;
      case BuiltinType::Number:
        v = core_->nanValue();
        break;
      case BuiltinType::Int:
      case BuiltinType::Uint:
        v = intToValue(0);
        break;
      case BuiltinType::Namespace:
        v = kNullNamespaceValue;
        break;
      case BuiltinType::String:
        v = kNullStringValue;
        break;
      default:
        v = kNullObjectValue;
        break;
    }
  }
  // 3. The value must fit the type.
  if (!legal || !valueFitsType(builtinTypeOf(type), v)) {
    // A null type has no name to print, so a bad kind on an untyped value is reported as a corrupt
    // block.
    if (!type) fail(toplevel, ErrorId::CorruptAbc);
    String* typeName = formatTraitsName(core_, type);
    fail(toplevel, ErrorId::IllegalDefaultValue, typeName);
  }
  return v;
}

// Expects a position that points at a count followed by that many metadata indexes. Null means
// that there is no metadata.
bool AbcPool::hasMetadataNamed(const uint8_t* position, String* name) {
  if (!position) return false;
  const uint8_t* p = position;
  uint32_t count = readTrustedU30(p);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t index = readTrustedU30(p);
    if (index >= metadataCount_) return false;
    // A local copy of the position: reading moves it forward, and the stored one must stay at the
    // start of the entry.
    const uint8_t* entry = metadataPositions_[index];
    uint32_t nameIndex = readTrustedU30(entry);
    // Compares pointers, which works because pool strings are interned; name must be an interned
    // string as well.
    if (nameIndex != 0 && nameIndex < stringCount_ && stringAt(nameIndex) == name) return true;
  }
  return false;
}

Traits* AbcPool::poolTraits(String* name, Namespace* ns) const {
  uintptr_t v = namedTraits_->get(name, ns);
  // An ambiguous name gives null like a missing one, so the mark never reaches a caller as if it
  // were a Traits.
  return v == MultinameHashtable::kAmbiguousValue ? nullptr : reinterpret_cast<Traits*>(v);
}

// Hands the block's string range to the strings decoded so far. Slots that are still lazy are
// passed over, because they hold addresses in the block, and stringAt() will still read the block
// for them later.
void AbcPool::releaseBlockStrings() {
  if (!strings_ || !stringsBegin_) return;
  size_t length = static_cast<size_t>(stringsEnd_ - stringsBegin_);
  for (uint32_t i = 1; i < stringCount_; ++i) {
    uintptr_t slot = strings_[i];
    if (!slot || isLazyString(slot)) continue;
    auto* s = reinterpret_cast<String*>(slot);
    if (!s->isEmpty()) s->ownCharacters(stringsBegin_, length);
  }
}

// ---- TraitsSource / MethodSource ------------------------------------------------

bool AbcPool::traitName(uint32_t multinameIndex, String** name, Namespace** ns) {
  // Index 0 and an index past the end give false without raising, and the two outputs are written
  // just on success.
  if (multinameIndex == 0 || multinameIndex >= multinameCount_) return false;
  Multiname m;
  multinameAt(multinameIndex, m);
  // The first namespace serves as a test that there is one; what the caller gets is the versioned
  // form from bindingNamespace().
  Namespace* first = m.isNamespaceSet() ? (m.namespaceSet() && m.namespaceSet()->count() ? m.namespaceSet()->namespaceAt(0) : nullptr)
                                        : m.singleNamespace();
  if (!m.name() || !first || m.isRuntimeName() || m.isRuntimeNamespace()) return false;
  *name = m.name();
  *ns = AbcParser::bindingNamespace(core_, m);
  return true;
}

Namespace* AbcPool::publicNamespace() {
  NamespaceSet* set = core_->publicNamespaces();
  // The API version is used as the index into the core's set of public namespaces. A negative
  // version, or one at or past the set's count, falls back to the plain public namespace.
  if (set && apiVersion_ >= 0 && static_cast<uint32_t>(apiVersion_) < set->count()) {
    return set->namespaceAt(static_cast<uint32_t>(apiVersion_));
  }
  return core_->publicNamespace();
}

String* AbcPool::internName(const char* utf8) { return core_->internLatin1Chars(utf8); }

ScriptValue AbcPool::constantValue(uint32_t valueIndex, uint8_t valueKind) {
  // Zero means that no value was given, whatever the kind: even the kind for true gives undefined
  // here. Unlike defaultValue(), this method never raises for a bad index or kind and does not
  // test against a type.
  if (valueIndex == 0) return kUndefinedValue;
  switch (valueKind) {
    case kConstUtf8:
      return valueIndex < stringCount_ ? stringToValue(stringAt(valueIndex)) : kUndefinedValue;
    case kConstFloat:
      return valueIndex < floatCount_ ? floats_[valueIndex] : kUndefinedValue;
    case kConstInt:
      return valueIndex < intCount_ ? doubleToValue(core_, ints_[valueIndex]) : kUndefinedValue;
    case kConstUint:
      return valueIndex < uintCount_ ? doubleToValue(core_, uints_[valueIndex]) : kUndefinedValue;
    case kConstDouble:
      return valueIndex < doubleCount_ ? doubles_[valueIndex] : kUndefinedValue;
    case kConstPrivateNs:
    case kConstNamespace:
    case kConstPackageNamespace:
    case kConstPackageInternalNs:
    case kConstProtectedNamespace:
    case kConstExplicitNamespace:
    case kConstStaticProtectedNs:
      return valueIndex < namespaceCount_ ? namespaceToValue(namespaces_[valueIndex]) : kUndefinedValue;
    case kConstFalse:
      return kFalseValue;
    case kConstTrue:
      return kTrueValue;
    case kConstNull:
      return kNullObjectValue;
    default:
      return kUndefinedValue;
  }
}

Traits* AbcPool::findInstanceTraits(const char* name) {
  // The builtin types by their plain names first.
  String* n = core_->internLatin1Chars(name);
  // Compares interned names by pointer and ignores the namespace, so of two classes with the same
  // name the first in block order is found.
  for (uint32_t i = 0; i < classCount_; ++i) {
    Traits* t = instanceTraitsAt(i);
    if (t && t->name() == n) return t;
  }
  return nullptr;
}

Traits* AbcPool::findClassTraits(const char* name) {
  String* n = core_->internLatin1Chars(name);
  for (uint32_t i = 0; i < classCount_; ++i) {
    Traits* t = classTraits_[i];
    if (t && t->name() == n) return t;
  }
  return nullptr;
}

uint32_t AbcPool::namespaceIndex(const Namespace* ns) {
  // Compares by identity, starting at 1 because 0 is not a usable namespace entry. If a namespace
  // occurs twice, the lowest index is returned.
  for (uint32_t i = 1; i < namespaceCount_; ++i) {
    if (namespaces_[i] == ns) return i;
  }
  // Stands for not found; 0 is not used, so a caller must test for this value before indexing.
  return 0xFFFFFFFFu;
}

void AbcPool::raiseVerifyError(Toplevel* toplevel, ErrorId errorId, String* name, const Traits* type) {
  // A null type leaves the second argument of the message empty, since there is nothing to format.
  String* typeName = type ? formatTraitsName(core_, type) : nullptr;
  fail(toplevel, errorId, name, typeName);
}

String* AbcPool::methodName(uint32_t methodIndex) {
  if (!methodNames_ || methodIndex >= methodCount_) return nullptr;
  // The sign tells what names the method: 12 is string 12, -7 is multiname 7, and 0 is no name.
  int32_t entry = methodNames_[methodIndex];
  if (entry > 0) return static_cast<uint32_t>(entry) < stringCount_ ? stringAt(static_cast<uint32_t>(entry)) : nullptr;
  if (entry == 0) return nullptr;
  // A trait names the method: print its qualified name.
  uint32_t index = static_cast<uint32_t>(-entry);
  // precomputedMultiname() gives null until the array exists, so it is built here on the first
  // such request.
  prebuildMultinames();
  const Multiname* m = precomputedMultiname(index);
  if (!m) return nullptr;
  StringBuilder sb(core_);
  // A name with a namespace set has no single namespace to show, so it is printed without one.
  Multiname::printQualifiedName(sb, m->isNamespaceSet() ? nullptr : m->singleNamespace(), m->name(),
                                m->isAttribute(), false);
  return sb.toString();
}

MethodDebugRecord* AbcPool::debugRecord(uint32_t methodIndex) {
  return debugRecords_ && methodIndex < methodCount_ ? debugRecords_[methodIndex] : nullptr;
}

bool AbcPool::activationInitializer(uint32_t methodIndex, ActivationInitializerEntry* out) {
  // The compiled table has its own length, which is checked in place of the pool's method count.
  if (!aotInfo_ || !aotInfo_->activationInits || methodIndex >= aotInfo_->compiledMethodCount) return false;
  const AotActivationInit& e = aotInfo_->activationInits[methodIndex];
  // A negative method index or missing code marks a method without an initializer. The check comes
  // before the writes, so out is untouched when the answer is false.
  if (e.methodIndex < 0 || !e.code) return false;
  out->methodIndex = e.methodIndex;
  out->entry.function = e.code;
  out->entry.adjustment = 0;
  out->genericEntry = e.bridge;
  return true;
}

Traits* AbcPool::objectType() {
  // The core's root type is preferred, then the one this pool recorded itself, and last a search
  // by name among the pool's classes. The later steps serve while the core cannot supply one yet,
  // and the result can still be null.
  const AbcCoreServices* s = abcCoreServices();
  if (s && s->rootTraits) {
    if (Traits* t = s->rootTraits(core_)) return t;
  }
  if (localRoot_) return localRoot_;
  return findInstanceTraits("Object");
}

Traits* AbcPool::voidType() {
  const AbcCoreServices* s = abcCoreServices();
  BuiltinTraits* b = (s && s->builtinTraits) ? s->builtinTraits(core_) : nullptr;
  // Null as long as the core's builtin traits cannot be had, so callers must be ready for it.
  return b ? b->void_itraits : nullptr;
}

ScriptValue AbcPool::parameterDefault(uint32_t valueIndex, uint8_t valueKind, Traits* paramType, Toplevel* toplevel) {
  // Same rules and errors as defaultValue(); just the order of the arguments differs.
  return defaultValue(toplevel, valueIndex, valueKind, paramType);
}

// ---- the printer's view -------------------------------------------------------------

const PoolPrintView& AbcPool::printView() {
  // Made on first use and kept until the destructor deletes it, so the reference is good for as
  // long as the pool lives.
  if (!printView_) printView_ = new PrintView(this);
  return *printView_;
}

}  // namespace qz
