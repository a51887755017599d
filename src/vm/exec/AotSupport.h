#pragma once
// Support routines of compiled code. A compiled method body (a native-form
// C++ function) does everything that needs the VM through these: the frame
// and exception protocol, the error raisers, constants and definition cells,
// creation of classes, functions, activations, arrays and objects, property
// access by binding or late name, calls and constructs, indexed access,
// conversions, comparisons and the "+" operator. The interpreter and the
// player's own callers share the general routines at the end (valueAdd,
// valueNegate, callWithTimingJitter, the domain-memory accessors).
//
// Calling convention: routines take the caller's CallFrame (the one linked by
// AotFrame, see AotFrame.h) or its MethodEnv first, and raise VM errors
// through that environment's Toplevel. Values are ScriptValues unless a
// typed form is given; "flag" results are 0 or 1. Routines that may run
// script code (getters, setters, valueOf/toString, calls) say so; every
// raise unwinds with a C++ ScriptThrow to the innermost TryFrame.
//
// These signatures are frozen: every compiled body calls them.

#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

struct AotAbcInfo;

/// One exception handler of a compiled method (read-only data, handler
/// order). The protected range is from <= position < to (ABC offsets). The
/// catch-scope record compiled code builds for aotCatchTraits is the same
/// record with from and to set to 0.
struct AotHandlerRecord {
  int32_t from;
  int32_t to;
  int32_t catchNameIndex;  ///< multiname of the catch variable; 0 for none
  int32_t catchTypeIndex;  ///< multiname of the caught type; 0 for any
  uint64_t zero;
};
static_assert(sizeof(AotHandlerRecord) == 24, "handler records are 24 bytes");

/// What the support routines need of the parsed pools (and of the classes
/// above the VM) that the object model does not reach on its own. The owners
/// install the table at start-up; an unset entry makes the routine that
/// needs it raise VerifyError 1107 (or, for the jitter, wait nothing).
struct AotPoolServices {
  /// String constant `index` (> 0) of `pool`, interned; null when out of range.
  String* (*stringConstant)(AbcPool* pool, uint32_t index) = nullptr;
  /// Multiname `index` of `pool` into `out`; false when out of range.
  bool (*multiname)(AbcPool* pool, uint32_t index, Multiname* out) = nullptr;
  /// The core that parsed `pool`.
  VmCore* (*coreOf)(AbcPool* pool) = nullptr;
  /// The pool of the block `env`'s method was parsed from.
  AbcPool* (*poolOfEnv)(MethodEnv* env) = nullptr;
  /// The multiname index a definition cell of `env`'s block stands for; 0
  /// when `cell` is not one of its cells.
  uint32_t (*definitionIndex)(MethodEnv* env, ScriptObject* const* cell) = nullptr;
  /// Stores `global` into the cell through the write barrier.
  void (*storeDefinition)(MethodEnv* env, ScriptObject** cell, ScriptObject* global) = nullptr;
  /// The pool of `record`'s block that code of `from` sees: parsed in its
  /// core into its domain or a base domain; null when none.
  AbcPool* (*findLoadedPool)(AotAbcInfo* record, AbcPool* from) = nullptr;
  /// The Traits of the Vector type of `elementType` (null: the `*` type),
  /// found in its pool's domain; null when the Vector classes are missing.
  Traits* (*vectorTraitsFor)(Traits* elementType, Toplevel* toplevel) = nullptr;
  /// The body record of `method` in its block (after the method index), or
  /// null: compiled methods keep none of their own, and their catch scopes
  /// read the caught type from the body's exception table.
  const uint8_t* (*methodBody)(MethodInfo* method) = nullptr;
  /// The core's timing jitter bound in microseconds (0: no jitter).
  uint32_t (*timingJitterMicros)(VmCore* core) = nullptr;
  /// A new XMLList (builtin class 41) holding `left`, then `right` (both XML
  /// or XMLList objects): the "+" of two XML values.
  ScriptValue (*xmlListOfPair)(Toplevel* toplevel, ScriptValue left, ScriptValue right) = nullptr;
};
/// Installs the table (null restores the defaults over AbcPool and
/// LoadedAbc); process-wide, at start-up.
void setAotPoolServices(const AotPoolServices* services);
const AotPoolServices& aotPoolServices();

// ==== Frames and exceptions ==================================================

/// Called when control returns to `tryFrame` with a script exception: runs
/// the frame's catch entry, then picks the first handler (in order) whose
/// range holds `position` and whose type accepts the value (null type: any).
/// Found: re-arms `tryFrame`, writes the value to `*out`, returns the index.
/// None: raises the same exception again (does not return).
int32_t aotFindExceptionHandler(MethodEnv* env, TryFrame* tryFrame, int32_t position, int32_t handlerCount,
                                const AotHandlerRecord* handlers, Traits* const* catchTypes, ScriptValue* out);
/// The Traits of a handler's catch scope: the Object instance Traits for
/// name index 0, else a one-slot catch Traits built from that multiname.
Traits* aotCatchTraits(MethodEnv* env, const AotHandlerRecord* catchScope);
/// A new catch-scope object of `traits`, as an object value.
ScriptValue aotNewCatchObject(CallFrame* frame, Traits* traits);
/// Throws `value` through the core.
[[noreturn]] void aotThrow(CallFrame* frame, ScriptValue value);

// ==== Error raisers (none returns) ==========================================

/// TypeError 1009: compiled code would dereference a null object.
[[noreturn]] void aotThrowNullReference(MethodEnv* env);
/// TypeError 1010 for undefined, else 1009 (after the caller's own test).
[[noreturn]] void aotThrowNullOrUndefined(MethodEnv* env, ScriptValue value);
/// TypeError 1006 "value is not a function.", by environment, by frame and by Toplevel.
[[noreturn]] void aotThrowNotAFunction(MethodEnv* env);
[[noreturn]] void aotThrowNotAFunctionInFrame(CallFrame* frame);
[[noreturn]] void aotThrowNotAFunctionIn(Toplevel* toplevel);
/// A new TypeError (1010 for undefined, else 1009), not thrown.
ScriptValue aotMakeNullReferenceError(CallFrame* frame, ScriptValue value);

// ==== Constants, definitions, pools =========================================

/// String constant `index` of `pool`; index 0 is the empty String.
String* aotStringConstant(AbcPool* pool, int32_t index);
/// The global object that defines the multiname the cell belongs to (runs
/// that script's initialiser on first use; ReferenceError 1065 when no
/// script defines it), stored into the cell. Runs script.
ScriptObject* aotResolveDefinition(ScriptObject** cell, CallFrame* frame);
/// The cell's content when set, else aotResolveDefinition.
ScriptObject* aotResolveDefinitionCached(ScriptObject** cell, CallFrame* frame);
/// The pool of `record`'s block that `pool`'s code sees (parsed in its core,
/// into its domain or a base; a core parses a record once per domain), or null.
AbcPool* aotLookupPool(AbcPool* pool, AotAbcInfo* record);

// ==== Creation ===============================================================

/// The newclass operation for class `classIndex` of the caller's pool.
/// `typeScopeValues` give the scope types (`scopeCount` values, the last
/// `withCount` of them with-scopes); `scopeValues` the run-time chain. Runs
/// script (the class initialiser).
ClassClosure* aotNewClass(MethodEnv* env, int32_t classIndex, const ScriptValue* typeScopeValues, ClassClosure* base,
                          int32_t withCount, int32_t scopeCount, const ScriptValue* scopeValues);
/// The newfunction operation for method `methodIndex` of the caller's pool.
FunctionObject* aotNewFunction(MethodEnv* env, int32_t methodIndex, const ScriptValue* typeScopeValues,
                               int32_t withCount, int32_t scopeCount, const ScriptValue* scopeValues);
/// The activation object of the running method (its initialiser run). Runs script.
ScriptObject* aotNewActivation(MethodEnv* env);
/// The arguments Array: values[0] is the receiver, `count` values follow.
ScriptObject* aotNewArguments(MethodEnv* env, const ScriptValue* values, int32_t count);
/// A new Array of the `count` values.
ScriptObject* aotNewArray(CallFrame* frame, int32_t count, const ScriptValue* values);
ScriptObject* aotNewArrayFromEnv(MethodEnv* env, const ScriptValue* values, int32_t count);
/// A new Object from `valueCount` / 2 name/value pairs (name first); when a
/// name repeats the first pair wins. TypeError 1009 for a non-String name.
ScriptObject* aotNewObject(CallFrame* frame, int32_t valueCount, const ScriptValue* values);
/// The Traits of Vector.<elementType>. TypeError 1009 while no Vector classes exist.
Traits* aotVectorTraitsFor(Traits* elementType, Toplevel* toplevel);
/// values[0] applied to the count-1 type arguments after it (TypeError 1127).
ScriptValue aotApplyTypeArguments(CallFrame* frame, int32_t count, ScriptValue* values);

// ==== Method environments for late-bound calls ==============================

/// The environment at `dispatchId` of the value's dispatch table (1009/1010).
MethodEnv* aotMethodEnvOfValue(CallFrame* frame, uint32_t dispatchId, ScriptValue value);
MethodEnv* aotStringMethodEnv(CallFrame* frame, uint32_t dispatchId);
MethodEnv* aotNumberMethodEnv(CallFrame* frame, uint32_t dispatchId);
MethodEnv* aotNamespaceMethodEnv(CallFrame* frame, uint32_t dispatchId);

// ==== Properties (may run script: getters, setters, conversions) ============

ScriptValue aotGetProperty(CallFrame* frame, ScriptValue object, const Multiname* name);
void aotSetProperty(CallFrame* frame, ScriptValue object, const Multiname* name, ScriptValue value);
/// Writes an initial value (consts only from the declaring initialiser: 1074).
void aotInitProperty(CallFrame* frame, ScriptValue object, const Multiname* name, ScriptValue value);
/// `name` completed from `nameValue` (a QName object or any value's string).
/// A Dictionary receiver takes an object key as it is.
ScriptValue aotGetPropertyLate(CallFrame* frame, ScriptValue object, const Multiname* name, ScriptValue nameValue);
void aotSetPropertyLate(CallFrame* frame, ScriptValue object, const Multiname* name, ScriptValue nameValue,
                        ScriptValue value);
void aotInitPropertyLate(CallFrame* frame, ScriptValue object, const Multiname* name, ScriptValue nameValue,
                         ScriptValue value);
/// Flag: the deletion gave true.
int32_t aotDeletePropertyLate(CallFrame* frame, ScriptValue object, const Multiname* name, ScriptValue nameValue);
/// `name` with its namespace from `namespaceValue` (TypeError 1080).
ScriptValue aotGetPropertyRuntimeNamespace(CallFrame* frame, ScriptValue object, const Multiname* name,
                                           ScriptValue namespaceValue);
ScriptValue aotGetSuper(CallFrame* frame, ScriptValue receiver, const Multiname* name);
void aotSetSuper(CallFrame* frame, ScriptValue receiver, const Multiname* name, ScriptValue value);
/// argv[0] the receiver; argc counts it.
ScriptValue aotCallSuper(CallFrame* frame, const Multiname* name, int32_t argc, ScriptValue* argv);
ScriptValue aotGetDescendants(CallFrame* frame, ScriptValue object, const Multiname* name);
/// findpropstrict over `depth` scope values (innermost last in the array,
/// searched innermost first), then the globals. `withBase` -1 for none.
ScriptValue aotFindPropertyStrict(CallFrame* frame, const Multiname* name, const ScriptValue* scopes, int32_t depth,
                                  int32_t withBase);

// ==== Calls (run script) =====================================================
// argv[0] is the receiver and argc counts it.

ScriptValue aotCallProperty(CallFrame* frame, const Multiname* name, int32_t argc, ScriptValue* argv);
/// As aotCallProperty, but functions found in slots, through getters or
/// dynamically receive the null object; methods still get the receiver.
ScriptValue aotCallPropertyLex(CallFrame* frame, const Multiname* name, int32_t argc, ScriptValue* argv);
/// TypeError 1006 for a non-object.
ScriptValue aotCallValue(CallFrame* frame, ScriptValue function, int32_t argc, ScriptValue* argv);
/// TypeError 1007 for a non-object.
ScriptValue aotConstructValue(CallFrame* frame, ScriptValue constructor, int32_t argc, ScriptValue* argv);
/// TypeError 1119 for an XMLList operand; else 0.
int32_t aotCheckDeleteOperand(CallFrame* frame, ScriptValue object);
/// Flag: `name in object`.
int32_t aotIn(CallFrame* frame, ScriptValue name, ScriptValue object);
String* aotEscapeXmlElement(CallFrame* frame, ScriptValue value);

// ==== Indexed access (may run script) =======================================

ScriptValue aotGetUintIndexedValue(CallFrame* frame, ScriptValue object, uint32_t index);
void aotSetUintIndexedValue(CallFrame* frame, ScriptValue object, uint32_t index, ScriptValue value);
ScriptValue aotGetIntIndexedValue(CallFrame* frame, ScriptValue object, int32_t index);
void aotSetIntIndexedValue(CallFrame* frame, ScriptValue object, int32_t index, ScriptValue value);
ScriptValue aotGetNumberIndexedValue(CallFrame* frame, ScriptValue object, double index);
void aotSetNumberIndexedValue(CallFrame* frame, ScriptValue object, double index, ScriptValue value);
/// A known non-null object.
ScriptValue aotGetUintProperty(CallFrame* frame, ScriptObject* object, uint32_t index);
void aotSetUintProperty(CallFrame* frame, ScriptObject* object, uint32_t index, ScriptValue value);
ScriptValue aotGetIntProperty(CallFrame* frame, ScriptObject* object, int32_t index);
void aotSetIntProperty(CallFrame* frame, ScriptObject* object, int32_t index, ScriptValue value);
ScriptValue aotGetNumberProperty(CallFrame* frame, ScriptObject* object, double index);

// Element access of the typed Vector classes ("Alt": a uint index). The
// vector is a known non-null object of that class.
int32_t aotIntVectorGet(CallFrame* frame, ScriptObject* vector, int32_t index);
int32_t aotIntVectorGetAlt(CallFrame* frame, ScriptObject* vector, uint32_t index);
int32_t aotIntVectorGetByNumber(CallFrame* frame, ScriptObject* vector, double index);
void aotIntVectorSet(CallFrame* frame, ScriptObject* vector, int32_t index, int32_t value);
void aotIntVectorSetAlt(CallFrame* frame, ScriptObject* vector, uint32_t index, int32_t value);
void aotIntVectorSetByNumber(CallFrame* frame, ScriptObject* vector, double index, int32_t value);
uint32_t aotUintVectorGet(CallFrame* frame, ScriptObject* vector, int32_t index);
uint32_t aotUintVectorGetAlt(CallFrame* frame, ScriptObject* vector, uint32_t index);
void aotUintVectorSet(CallFrame* frame, ScriptObject* vector, int32_t index, uint32_t value);
double aotDoubleVectorGet(CallFrame* frame, ScriptObject* vector, int32_t index);
double aotDoubleVectorGetAlt(CallFrame* frame, ScriptObject* vector, uint32_t index);
double aotDoubleVectorGetByNumber(CallFrame* frame, ScriptObject* vector, double index);
void aotDoubleVectorSet(CallFrame* frame, ScriptObject* vector, int32_t index, double value);
void aotDoubleVectorSetAlt(CallFrame* frame, ScriptObject* vector, uint32_t index, double value);

// ==== Conversions, tests and operators ======================================

/// ToPrimitive with the default hint. Runs script.
ScriptValue aotToPrimitive(ScriptValue value);
/// ToNumber. Runs script.
double aotValueToNumber(ScriptValue value);
/// ToInt32. Runs script.
int32_t aotValueToInt32(ScriptValue value);
/// ToBoolean as a flag.
int32_t aotValueToBoolean(ScriptValue value);
/// ToString (never null). Runs script.
String* aotValueToString(MethodEnv* env, ScriptValue value);
/// Null for null and undefined, else ToString. Runs script.
String* aotCoerceToString(MethodEnv* env, ScriptValue value);
/// Undefined becomes the null object.
ScriptValue aotUndefinedToNull(ScriptValue value);
/// Null forms, undefined and namespaces pass (as the address); TypeError 1034 else.
Namespace* aotCoerceNamespace(MethodEnv* env, ScriptValue value);
/// A check: null forms, undefined and instances of `type` pass; TypeError 1034 else.
void aotCoerce(MethodEnv* env, ScriptValue value, Traits* type);
/// TAG_INT when integral (and not -0), else a boxed double.
ScriptValue aotDoubleToValue(MethodEnv* env, double value);
ScriptValue aotUintToValue(uint32_t value);
/// ECMAScript ToInt32 (wraps).
int32_t aotDoubleToInt32(double value);
/// Truncation saturating at 0 and 2^32-1 (NaN 0).
uint32_t aotDoubleToUint32(double value);
/// Flag: neither 0 nor NaN.
int32_t aotDoubleToBoolean(double value);
/// For a value known to be a Number: null forms 0, TAG_INT its integer, a
/// boxed double its truncation saturating at the target range.
int32_t aotNumberValueToInt32(ScriptValue value);
uint32_t aotNumberValueToUint32(ScriptValue value);
double aotNumberValueToDouble(ScriptValue value);
/// The value with its tag bits cleared.
void* aotValueToPointer(ScriptValue value);
/// Flag: the value is the true value.
int32_t aotIsTrueValue(ScriptValue value);
/// Flags of ==, ===, <= and >= (a NaN comparison gives 0). Run script.
int32_t aotEquals(MethodEnv* env, ScriptValue a, ScriptValue b);
int32_t aotStrictEquals(ScriptValue a, ScriptValue b);
int32_t aotLessOrEqual(ScriptValue a, ScriptValue b);
int32_t aotGreaterOrEqual(ScriptValue a, ScriptValue b);
/// `value is classValue` / `value as classValue`: the class value must be a
/// class (1009 null, 1010 undefined, TypeError 1041 otherwise).
int32_t aotIsTypeLate(MethodEnv* env, ScriptValue value, ScriptValue classValue);
ScriptValue aotAsTypeLate(MethodEnv* env, ScriptValue value, ScriptValue classValue);
/// Flag: `value instanceof classOrFunction`.
int32_t aotInstanceOf(MethodEnv* env, ScriptValue value, ScriptValue classOrFunction);
String* aotTypeOf(MethodEnv* env, ScriptValue value);
/// Flag: equal Strings (nulls equal each other only).
int32_t aotStringEquals(String* a, String* b);
/// The two Strings joined; a null side reads "null".
String* aotConcatStrings(MethodEnv* env, String* a, String* b);
/// The "%" of Numbers.
double aotFmod(double a, double b);
/// dxns and dxnslate: from here on `frame` carries the namespace of `uri`'s
/// string as its default XML namespace, for the E4X operations of its
/// method and of what it calls. Emitted only in methods flagged
/// kMethodSetsDxns. Runs script (ToString).
void aotSetDefaultXmlNamespace(CallFrame* frame, VmCore* core, ScriptValue uri);

// ==== Shared with the interpreter and the player ============================

/// The "+" of compiled code. Runs script (default values, toString).
ScriptValue valueAdd(VmCore* core, ScriptValue left, ScriptValue right);
/// The interpreter's "+" (integer sums of TAG_INT operands kept exact, the
/// String test before ToPrimitive), without and with the float case.
ScriptValue interpValueAdd(VmCore* core, ScriptValue left, ScriptValue right);
ScriptValue interpValueAddWithFloat(VmCore* core, ScriptValue left, ScriptValue right);
/// Unary minus. Runs script.
ScriptValue valueNegate(VmCore* core, ScriptValue value);

/// The object's call (argv[0] the receiver, `argc` arguments after it) after
/// a random busy-wait below the core's jitter bound. Runs script.
ScriptValue callWithTimingJitter(ScriptObject* function, int32_t argc, ScriptValue* argv);
/// The same for any value: TypeError 1006 (through `toplevel`) for a non-object.
ScriptValue callWithTimingJitter(Toplevel* toplevel, ScriptValue function, int32_t argc, ScriptValue* argv);
/// The object called with no arguments and the null object as receiver.
ScriptValue callWithTimingJitter(ScriptObject* function);

/// The interpreter's domain memory: `size` bytes at `base` (a ByteArray's
/// store while it is the domain's memory). Every access checks
/// address + width <= size (address taken unsigned) and raises RangeError
/// 1506 otherwise. Narrow loads zero-extend; stores truncate.
struct DomainMemoryView {
  uint8_t* base = nullptr;
  uint32_t size = 0;
};
int32_t domainLoadU8(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address);
int32_t domainLoadU16(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address);
int32_t domainLoad32(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address);
double domainLoadFloat(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address);
double domainLoadDouble(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address);
void domainStore8(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address, int32_t value);
void domainStore16(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address, int32_t value);
void domainStore32(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address, int32_t value);
void domainStoreFloat(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address, double value);
void domainStoreDouble(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address, double value);

}  // namespace qz
