#pragma once
// Native linkage: the parse-time record that hands the native side of a
// block compiled into the executable to the ABC parser: the native-method
// record of each method index, the native-class record of each class index,
// and the compiled-method table of the block's AotAbcInfo record.
//
// A NativeLinkage lives on the stack of the library set-up: construct it
// over the record, fill classes and methods from the static lists, parse,
// then release. It never fails on lookups: a missing entry reads as none.

#include <cstddef>
#include <cstdint>

#include "vm/abc/AotAbcInfo.h"
#include "vm/core/VmFwd.h"
#include "vm/object/MethodInfo.h"

namespace qz {

class AbcBuffer;

/// Native-method record (read-only static data). A list ends with an entry
/// whose method index is -1.
struct NativeMethodInfo {
  NativeFormEntry implementation;  ///< function and adjustment (1: offset into the receiver's vtable)
  MethodInvoker genericEntry;      ///< unpacks (env, argc, argv) and calls the implementation
  int32_t methodIndex;             ///< -1 ends the list
  int32_t zero;
  /// The boxed call straight to the implementation, or null (its C++ types
  /// have no in-place conversion).
  const NativeBoxedCall* boxedCall = nullptr;
};

/// Creates the class object of a native class from its class dispatch table.
using NativeClassCreator = ClassClosure* (*)(DispatchTable* classTable);

/// Native-class record (read-only static data). A list ends with an entry
/// whose class index is -1.
struct NativeClassInfo {
  NativeClassCreator creator;
  int32_t classIndex;            ///< -1 ends the list
  uint16_t classNativeSize;      ///< 0: the default
  uint16_t classSlotsStart;
  uint16_t instanceNativeSize;   ///< 0: derived
  uint16_t instanceSlotsStart;
  uint8_t classFlags;            ///< low three bits: class Traits flag bits 5-7
  uint8_t instanceNoForeignSubclass;  ///< bit 0: instance Traits flag bit 7
  uint8_t instanceFlag8;         ///< instance Traits flag bit 8
  uint8_t zero;
};

/// A compiled method's entry as the parser installs it.
struct CompiledEntry {
  NativeFormEntry entry;               ///< the compiled function, adjustment 0
  MethodInvoker genericEntry = nullptr;  ///< the invocation bridge
};

/// What the linkage needs of the execution layer and the parser. Installed
/// by them at start-up; unset entries are "not available".
struct NativeLinkageServices {
  /// Invocation bridges of compiled functions returning a word or a double.
  MethodInvoker wordBridge = nullptr;
  MethodInvoker doubleBridge = nullptr;
  /// The core's builtin Number instance Traits, or null before they exist.
  Traits* (*builtinNumberTraits)(VmCore* core) = nullptr;
  /// Replaces the parse of NativeLinkage::parse (tests); unset: the block
  /// parser.
  AbcPool* (*parseBlock)(NativeLinkage* linkage, DomainManager* domain) = nullptr;
};
void setNativeLinkageServices(const NativeLinkageServices* services);
const NativeLinkageServices* nativeLinkageServices();

class NativeLinkage {
 public:
  /// API version library blocks are parsed at.
  static constexpr int32_t kLibraryApiVersion = 82;
  /// Slot counts from here on take the too-large abort.
  static constexpr uint32_t kMaxSlots = 0x20000000u;

  /// Copies the record's data, length, compiled-method table, count and
  /// marks; allocates the slot arrays (at least one slot each); enters each
  /// URI of `packages` (null-terminated, may be null) into the core's
  /// versioned set. `record` may be null (nothing compiled).
  NativeLinkage(VmCore* core, const char* const* packages, AotAbcInfo* record, uint32_t methodSlotCount,
                uint32_t classSlotCount);
  /// Releases the slot arrays.
  ~NativeLinkage();
  NativeLinkage(const NativeLinkage&) = delete;
  NativeLinkage& operator=(const NativeLinkage&) = delete;

  /// Slot[method index] := record, for each record up to the -1 entry.
  /// Records whose index lies outside the slots are skipped.
  void fillMethods(const NativeMethodInfo* list);
  /// Slot[class index] := record, likewise.
  void fillClasses(const NativeClassInfo* list);
  /// Parses the block into `domain` without a toplevel at API version 82
  /// (parseAbcBlock); gives the pool. Parsed once per core and record.
  AbcPool* parse(DomainManager* domain);
  /// Frees the slot arrays (the destructor does it too).
  void release();

  /// The native-method record of method `i`, or null.
  const NativeMethodInfo* nativeMethod(uint32_t i) const { return i < methodSlotCount_ ? methods_[i] : nullptr; }
  /// The native-class record of class `i`, or null.
  const NativeClassInfo* nativeClass(uint32_t i) const { return i < classSlotCount_ ? classes_[i] : nullptr; }
  /// True when the block supplies native methods or classes (a library pool).
  bool hasNatives() const;

  /// The compiled function of method `i`: fills `out` (the record's typed
  /// bridge of `i`; without one the bridge chosen by `returnTypeName`: the
  /// double bridge when it names the builtin Number type) and `*function`,
  /// and answers true; false with nothing otherwise.
  bool compiledEntry(CompiledEntry* out, void** function, const Multiname* returnTypeName, uint32_t i) const;
  /// True when `i` is below the compiled-method count and its mark is positive.
  bool hasRecordMark(uint32_t i) const;
  /// The field reader the record gives method `i` (a getter that only returns a field), or null.
  FieldReader fieldReader(uint32_t i) const;

  VmCore* core() const { return core_; }
  AotAbcInfo* record() const { return record_; }
  const uint8_t* abcData() const { return abcData_; }
  uint32_t abcLength() const { return abcLength_; }
  uint32_t methodSlotCount() const { return methodSlotCount_; }
  uint32_t classSlotCount() const { return classSlotCount_; }
  const char* const* packages() const { return packages_; }

 private:
  VmCore* core_;
  const char* const* packages_;       ///< not owned; static text
  const uint8_t* abcData_ = nullptr;  ///< not owned; the record's bytes
  uint32_t abcLength_ = 0;
  const NativeMethodInfo** methods_ = nullptr;  ///< owned (runtimeAlloc), methodSlotCount_ entries
  const NativeClassInfo** classes_ = nullptr;   ///< owned (runtimeAlloc), classSlotCount_ entries
  uint32_t methodSlotCount_ = 0;
  uint32_t classSlotCount_ = 0;
  AotAbcInfo* record_;                ///< not owned
  void* const* compiledMethods_ = nullptr;
  uint32_t compiledMethodCount_ = 0;
  const int32_t* marks_ = nullptr;
  MethodInvoker const* bridges_ = nullptr;  ///< the record's typed bridges, or null
  const AotFieldReader* fieldReaders_ = nullptr;  ///< the record's field readers, or null
};

/// Attaches the debug records of a compiled block to the debugger. Only
/// with a debugger attached and a record that names debug records.
/// FIXME: the debugger's file objects arrive with the debugger; the builds
/// carry no debug records, so until then this only checks.
void attachDebugRecords(VmCore* core, AbcPool* pool, const AotAbcInfo* record);

}  // namespace qz
