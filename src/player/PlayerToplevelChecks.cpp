// The player Toplevel's services to natives: the calling code's context and
// the argument checks that raise the player's numbered errors.
#include <atomic>
#include <string>

#include "player/Player.h"
#include "player/PlayerConstantStrings.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz {

namespace {

constexpr int32_t kNoSecurityContext = 2000;
constexpr int32_t kTooFewArguments = 2001;
constexpr int32_t kWrongArgumentType = 2005;
constexpr int32_t kNullArgument = 2007;
constexpr int32_t kNotAcceptedValue = 2008;
constexpr int32_t kNegativeArgument = 2027;

// Null until the bitmap layer installs its function. Atomic, so that installing it and reading it
// may happen on different threads.
std::atomic<BitmapSurfaceLookup> gBitmapSurfaceLookup{nullptr};

}  // namespace

void setBitmapSurfaceLookup(BitmapSurfaceLookup lookup) { gBitmapSurfaceLookup.store(lookup); }

// Passes at most eight arguments on and silently drops the rest: of ten, the first eight reach the
// message. It is declared noreturn, and the checks below depend on that, since several end in this
// call without a return statement.
void PlayerToplevel::throwPlayerError(BuiltinClass errorClass, int32_t errorId, std::initializer_list<String*> args) {
  String* argv[8] = {};
  int32_t argc = 0;
  for (String* a : args) {
    if (argc < 8) argv[argc++] = a;
  }
  playerCore()->throwPlayerError(builtinClass(builtinClassIndex(errorClass)), errorId, argv, argc);
}

// Both contexts are dereferenced for their URLs, so neither may be null. The message takes the
// operation, then the caller's URL, then the owner's.
void PlayerToplevel::throwSandboxViolation(const char* operation, const SecurityContext* caller,
                                           const SecurityContext* owner) {
  VmCore* c = core();
  throwPlayerError(BuiltinClass::SecurityError, 2047,
                   {c->newStringFromCString(operation), c->newStringFromCString(caller->url().c_str()),
                    c->newStringFromCString(owner->url().c_str())});
}

MovieScriptContext* PlayerToplevel::currentScriptContext() {
  // The cast yields null both when there is no context and when the context is not a player one,
  // so both cases raise the same error.
  auto* context = dynamic_cast<MovieScriptContext*>(innermostScriptContext(core()));
  if (!context) throwPlayerError(BuiltinClass::SecurityError, kNoSecurityContext);
  return context;
}

namespace {

// The context of the content whose code runs innermost, or null.
SecurityContext* contextOfCallingMovie(VmCore* core, Player* player) {
  // Goes from the running code to its movie and from there to the movie's domain record, afresh on
  // each call. It answers null instead of raising, for code without a movie as well as for a null
  // player, and leaves it to the callers whether that is an error.
  auto* code = dynamic_cast<MovieScriptContext*>(innermostScriptContext(core));
  ScriptMovie* movie = code ? code->movie() : nullptr;
  if (!movie || !player) return nullptr;
  return player->securityRegistry().contextOfScriptRecord(movie->exactDomainRecord(), movie->swfVersion());
}

}  // namespace

// Looks only at the calling movie. Unlike callerSecurityContext, it ignores a context the player
// made current and raises where that one returns null.
SecurityContext* PlayerToplevel::currentSecurityContext() {
  currentScriptContext();  // 2000 without player code on the stack
  SecurityContext* context = contextOfCallingMovie(core(), playerCore()->player());
  if (!context) throwPlayerError(BuiltinClass::SecurityError, kNoSecurityContext);
  return context;
}

SecurityContext* callerSecurityContext(VmCore* core, Player* player) {
  // The context the player made current wins over the call stack. With a null player both steps
  // give null.
  if (SecurityContext* current = player ? player->currentSecurityContext() : nullptr) return current;
  return contextOfCallingMovie(core, player);
}

SecurityContext* PlayerToplevel::callerSecurityContext() const {
  // The qz:: is needed: inside the class the member of the same name hides the free function.
  return qz::callerSecurityContext(core(), playerCore()->player());
}

bool PlayerToplevel::isTrustedContext() const {
  SecurityContext* context = callerSecurityContext();
  // Without a caller context the answer is false, not an error.
  if (!context) return false;
  const int32_t kind = context->sandboxType();
  return kind == static_cast<int32_t>(SandboxKind::LocalTrusted) || kind == static_cast<int32_t>(SandboxKind::Runtime) ||
         kind == static_cast<int32_t>(SandboxKind::Application);
}

ScriptMovie* PlayerToplevel::currentMovie() { return currentScriptContext()->movie(); }

DomainEnvironment* PlayerToplevel::currentDomainEnvironment() { return currentScriptContext()->domainEnvironment(); }

void PlayerToplevel::checkNullArgument(ScriptValue value, const char* name) {
  if (isNullValue(value)) throwPlayerError(BuiltinClass::TypeError, kNullArgument, {core()->newStringFromCString(name)});
}

// Zero passes. For -1 the message receives the parameter's name and "-1".
void PlayerToplevel::checkNonNegative(int32_t value, const char* name) {
  if (value < 0) {
    throwPlayerError(BuiltinClass::RangeError, kNegativeArgument,
                     {core()->newStringFromCString(name), core()->decimalStringOfInt(value)});
  }
}

// Checks only the lower bound: 3 arguments where 2 are expected pass, while 1 raises with "1" and
// "2".
void PlayerToplevel::checkArgumentCount(int32_t got, int32_t expected) {
  if (got < expected) {
    throwPlayerError(BuiltinClass::ArgumentError, kTooFewArguments,
                     {core()->decimalStringOfInt(got), core()->decimalStringOfInt(expected)});
  }
}

// Compares characters, without interning, and the first equal name wins. A null table accepts
// nothing and ends in error 2008.
int32_t PlayerToplevel::checkEnumValue(const EnumName* table, const char* name, String* value) {
  // This call has to raise, because the loop below dereferences value.
  if (!value) checkNullArgument(kNullStringValue, name);
  for (const EnumName* e = table; e && e->name; ++e) {
    if (value->equalsCString(e->name)) return e->value;
  }
  throwPlayerError(BuiltinClass::ArgumentError, kNotAcceptedValue, {core()->newStringFromCString(name)});
}

int32_t PlayerToplevel::checkEnumConstant(const EnumConstant* table, const char* name, String* value) {
  if (!value) checkNullArgument(kNullStringValue, name);
  // Constants are interned: an equal String made at run time interns to the same one.
  String* interned = core()->internString(value);
  PlayerVmCore* pc = playerCore();
  // Index 0 ends the table, so constant string 0 can never be an accepted name.
  for (const EnumConstant* e = table; e && e->index != 0; ++e) {
    if (pc->constantString(static_cast<size_t>(e->index)) == interned) return e->value;
  }
  throwPlayerError(BuiltinClass::ArgumentError, kNotAcceptedValue, {core()->newStringFromCString(name)});
}

// When several names share a value, the first in the table is returned. The result is interned.
String* PlayerToplevel::enumNameOf(const EnumName* table, const char* name, int32_t value) {
  for (const EnumName* e = table; e && e->name; ++e) {
    if (e->value == value) return core()->internLatin1Chars(e->name);
  }
  throwPlayerError(BuiltinClass::ArgumentError, kNotAcceptedValue, {core()->newStringFromCString(name)});
}

// Depends on the blend mode names being consecutive constant strings in index order, because the
// result is the distance from the first: a match three places after kStrBlendModeFirst returns 3.
// Reordering those strings changes the results.
int32_t PlayerToplevel::blendModeIndex(String* value) {
  // Null skips the loop and raises 2008, not the 2007 that checkEnumValue gives for null.
  String* interned = value ? core()->internString(value) : nullptr;
  PlayerVmCore* pc = playerCore();
  for (size_t i = kStrBlendModeFirst; interned && i <= kStrBlendModeLast; ++i) {
    if (pc->constantString(i) == interned) return static_cast<int32_t>(i - kStrBlendModeFirst);
  }
  throwPlayerError(BuiltinClass::ArgumentError, kNotAcceptedValue, {core()->newStringFromCString("blendMode")});
}

ArrayObject* PlayerToplevel::asArray(ScriptValue value) {
  if (!isObjectValue(value)) return nullptr;
  ClassClosure* arrayClass = builtinClass(builtinClassIndex(BuiltinClass::Array));
  // The type test has to come before the static_cast below, which checks nothing itself.
  if (!arrayClass || !valueIsType(value, arrayClass->instanceTraits())) return nullptr;
  return static_cast<ArrayObject*>(valueObject(value));
}

// The out buffer needs room for count floats, whatever the array's length. For count 4, the array
// [1, 2] gives 1, 2, 0, 0; elements past count are ignored. Each Number is narrowed to float. If a
// conversion raises, the elements before it have already been written.
void PlayerToplevel::arrayToFloats(ScriptValue value, float* out, uint32_t count) {
  ArrayObject* array = asArray(value);
  if (!array) {
    throwPlayerError(BuiltinClass::ArgumentError, kWrongArgumentType,
                     {core()->newStringFromCString("0"), core()->newStringFromCString("Array")});
  }
  uint32_t length = array->getLength();
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = i < length ? static_cast<float>(valueToNumber(array->getByIndex(i))) : 0.0f;
  }
}

bitmap::BitmapSurface* PlayerToplevel::bitmapSurfaceOf(ScriptValue value) {
  // Loaded once, so the null test and the call use the same pointer. With no lookup installed, any
  // value ends in the error below.
  BitmapSurfaceLookup lookup = gBitmapSurfaceLookup.load();
  if (bitmap::BitmapSurface* surface = lookup ? lookup(this, value) : nullptr) return surface;
  throwPlayerError(BuiltinClass::ArgumentError, kWrongArgumentType,
                   {core()->newStringFromCString("0"), core()->newStringFromCString("BitmapData")});
}

}  // namespace qz
