#pragma once
// Records of the ABC blocks compiled into the executable, and the 24-byte
// stub that content carries in place of such a block.
//
// An AotAbcInfo lives in writable static data, emitted by the block
// generator next to the block's bytes, compiled functions and bridges. The
// runtime reads it when the block is parsed and appends one {pool, core,
// domain} entry per core and domain that parse it: a block loaded into two
// domains has two pools, each defining its own classes. Records are process-wide: several cores
// (the player's and the workers') may load the same record at once, so the
// run-time list is only touched through the functions below, which
// serialise on one process-wide mutex.

#include <cstddef>
#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// The generic entry and invoker form: (environment, argc, argv) with
/// argv[0] the receiver. The unboxed entry form is the same type (slots are
/// 8-byte words), so one table serves both.
using MethodInvoker = ScriptValue (*)(MethodEnv* env, int32_t argc, ScriptValue* argv);

/// Reads a field of `self` as a boxed value: what a getter marked in its block's record returns, got without
/// calling the getter.
using FieldReader = ScriptValue (*)(ScriptObject* self);

/// One getter of a block that only returns a field, and the field's reader. A list ends with method index -1.
struct AotFieldReader {
  int32_t methodIndex;  ///< -1 ends the list
  int32_t zero;
  FieldReader read;
};

/// How a native form takes or gives one value, as its C++ type says (None: no
/// direct boxed call takes it). Reference is an object pointer or typed handle.
enum class NativeKind : uint8_t { None, Any, Int, Uint, Boolean, Number, String, Namespace, Reference, Void };

/// A native's boxed entry that converts in place and calls its native form
/// itself, made from the form's C++ signature (aotBoxedCall, NativeCall.h).
/// It is installed only where the method's declared types give the same
/// kinds word: a boxed call then makes one call, not the planned entry's call
/// of the unboxed bridge.
struct NativeBoxedCall {
  MethodInvoker entry;
  /// Bits 0-3 the receiver (Any or Reference), 4-7 the result, 8-11 the
  /// parameter count, then 4 bits per parameter.
  uint64_t kinds;
};
inline constexpr uint32_t kBoxedCallMaxParams = 12;
constexpr uint64_t boxedCallKinds(NativeKind receiver, NativeKind result, uint32_t count) {
  return uint64_t(receiver) | uint64_t(result) << 4 | uint64_t(count) << 8;
}
constexpr uint64_t boxedCallParamKind(uint32_t i, NativeKind kind) { return uint64_t(kind) << (12 + 4 * i); }

/// The native-method record (NativeLinkage.h) under its execution name.
struct NativeMethodInfo;
using NativeMethodRecord = NativeMethodInfo;

/// One entry of a record's run-time list: the pool `core` parsed into
/// `domain` (compared only; the pool keeps its domain alive).
struct AotPoolEntry {
  AbcPool* pool;
  VmCore* core;
  DomainManager* domain;
};

/// The compiled activation initialiser of one method (entry `i` of a
/// record's table belongs to method `i`). The bridge word is what the
/// initialiser is called through, so no run-time register layout is needed.
struct AotActivationInit {
  int32_t methodIndex;  ///< method index of the initialiser; -1 for none
  int32_t zero;
  void* code;           ///< the initialiser's compiled function, or null
  MethodInvoker bridge; ///< its typed bridge, or null
};

/// Debug record of one method of a compiled block (none in this system's
/// builds; the layout is kept so a build that carries them can be read).
struct AotDebugRecord {
  uint32_t localCount;
  uint32_t scopeDepth;
  uint32_t sourceFile;            ///< string index, 0 = none
  uint32_t zero0;
  const uint32_t* registerNames;  ///< localCount string indices, 0 = none
  uint32_t lineCount;
  uint32_t zero1;
  const uint32_t* lines;
};

/// The record of one block compiled into the executable: 176 bytes, fields
/// at fixed offsets (the generator fills them by name).
struct AotAbcInfo {
  uint8_t digest[20];                   ///< SHA-1 of the ABC bytes; the 20 bytes a stub carries
  uint32_t zero0;
  const uint8_t* abcData;               ///< the block's ABC bytes (read-only data)
  uint64_t abcLength;
  const AotDebugRecord* debugRecords;   ///< one per method, or null
  void* const* compiledMethods;         ///< one function per method index, null for none
  uint64_t compiledMethodCount;         ///< the block's method count
  const int32_t* methodMarks;           ///< per-method marks (> 0 marks the method), or null
  MethodInvoker const* bridgeTable;     ///< one typed bridge per method index, null where nothing is compiled
  uint64_t zero1;
  const AotActivationInit* activationInits;  ///< compiledMethodCount entries, or null
  AotAbcInfo* const* dependents;        ///< records to load after this one
  uint64_t dependentCount;
  const AotFieldReader* fieldReaders;   ///< the getters that only return a field, or null
  uint64_t zero2[3];
  /// Run-time list of parsed pools (growable array of pairs, malloc memory).
  /// Touch only through aotFindLoadedPool / aotAppendLoadedPool.
  AotPoolEntry* runtimeBegin;
  AotPoolEntry* runtimeEnd;
  AotPoolEntry* runtimeCapacity;
  uint64_t zero3;
};
static_assert(sizeof(AotAbcInfo) == 176, "record layout");
static_assert(offsetof(AotAbcInfo, bridgeTable) == 72, "record layout");
static_assert(offsetof(AotAbcInfo, activationInits) == 88, "record layout");
static_assert(offsetof(AotAbcInfo, fieldReaders) == 112, "record layout");
static_assert(offsetof(AotAbcInfo, runtimeBegin) == 144, "record layout");

/// The DoABC body that stands for a compiled block: version word 0, then
/// the block's digest.
inline constexpr uint32_t kAotStubLength = 24;
inline constexpr uint32_t kAotStubDigestOffset = 4;
inline constexpr uint32_t kAotDigestLength = 20;

/// True when `bytes` has a stub's length and its version word is 0.
bool isAotStub(const uint8_t* bytes, uint32_t length);

// ---- the stub list ----------------------------------------------------------
// The records that stubs may name, in registration order (the application
// block first, then the worker block). Any thread.

/// Appends `record` (a second registration of the same record is ignored).
void registerAotStubRecord(AotAbcInfo* record);
/// The first registered record whose digest equals `digest`, or null.
AotAbcInfo* findAotStubRecord(const uint8_t digest[20]);
/// Removes `record` from the list (tests register records of their own).
void unregisterAotStubRecord(AotAbcInfo* record);

// ---- the run-time list ------------------------------------------------------
// Any thread; one process-wide mutex.

/// The pool `core` parsed from `record` into `domain`, or null. A null
/// `domain` takes the first pool of `core` in any domain.
AbcPool* aotFindLoadedPool(AotAbcInfo* record, VmCore* core, DomainManager* domain = nullptr);
/// The pool `core` parsed from `record` into `domain` or one of its base
/// domains (the one nearest the root, whose definitions win), or null.
AbcPool* aotFindVisiblePool(AotAbcInfo* record, VmCore* core, DomainManager* domain);
/// Appends {pool, core, domain}.
void aotAppendLoadedPool(AotAbcInfo* record, AbcPool* pool, VmCore* core, DomainManager* domain = nullptr);
/// Removes every entry naming `pool` (the pool is going away).
void aotRemoveLoadedPool(AotAbcInfo* record, AbcPool* pool);
/// Number of entries in the list.
size_t aotLoadedPoolCount(AotAbcInfo* record);
/// Removes every entry of `core` from the record and frees the array when it
/// empties (a core that goes away; tests).
void aotForgetCore(AotAbcInfo* record, VmCore* core);

}  // namespace qz
