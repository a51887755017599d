// The player's package-level functions: the natives of trace and watson,
// getTimer, the multi-byte escapes, the class alias, generateRandomBytes, the
// redraw regions and the authoring and profiling stand-ins, and the compiled
// bodies of the qualified names and describeType.
#include <sys/random.h>

#include <cerrno>
#include <string>

#include "apilib/authoring_functions_script.h"
#include "apilib/crypto_functions_script.h"
#include "apilib/debugger_functions_script.h"
#include "apilib/profiler_functions_script.h"
#include "apilib/toplevel_functions_script.h"
#include "apilib/utils_functions_script.h"
#include "apilib_block.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/MultiByteEscapes.h"
#include "player/api/PackageFunctions.h"
#include "vm/builtins/amf/ClassAlias.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/xml/XmlObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/CallFrame.h"
#include "vm/core/Clock.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz {

namespace {

// Backs package-level script functions with native code. Most take script arguments, turn strings
// into UTF-8 where a byte-level helper needs them, and box the result again; the reflection
// functions forward to the ombrix globals instead. The core and the calling movie context can be
// absent, and each function that uses them picks a quiet result for that case: 0, false, null or
// no effect. Errors leave through throwPlayerError, and code after such a call relies on it not
// returning.
constexpr int kRandomOk = 0;
constexpr int kRandomFailed = 1;
constexpr int kRandomUnavailable = 2;

// Fills `count` bytes from the system's secure random source.
int fillSecureRandom(uint8_t* buffer, size_t count) {
  // With flags 0, getrandom may block until the system's pool is ready, and may deliver fewer
  // bytes than asked. For a count of 1024 and a first return of 256, the next call asks for 768
  // bytes at offset 256.
  size_t filled = 0;
  while (filled < count) {
    ssize_t got = getrandom(buffer + filled, count - filled, 0);
    if (got < 0) {
      // A signal before any byte arrived is no failure, so the same request is repeated with
      // filled unchanged.
      if (errno == EINTR) continue;
      // ENOSYS means the kernel has no such call; it gets its own code so that the caller can
      // raise a different error.
      return errno == ENOSYS ? kRandomUnavailable : kRandomFailed;
    }
    filled += static_cast<size_t>(got);
  }
  return kRandomOk;
}

}  // namespace

}  // namespace qz

namespace qz::abc_apilib {
using namespace as;

namespace {

constexpr uint32_t kMaxRandomBytes = 1024;
constexpr int32_t kInvalidParameter = 2004;
constexpr int32_t kOperationFailed = 3699;
constexpr int32_t kOutOfMemory = 1000;
constexpr int32_t kAuthoringOnly = 2013;
constexpr int32_t kArgumentNull = 1507;
constexpr int32_t kDefinitionNotFound = 2131;

// May be null when the environment's core is no player core, so callers test the result before
// use.
PlayerVmCore* coreOf(MethodEnv* env) { return PlayerVmCore::of(env->core()); }

// The cast is unchecked: every environment passed here must belong to a PlayerToplevel.
PlayerToplevel* toplevelOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

// The text of a String argument; a null argument reads "null".
std::string utf8Of(String* value) {
  // Callers that must tell a null from the text "null" have to test before calling, as
  // getDefinitionByName does.
  if (!value) return "null";
  Utf8StringCopy copy(value);
  return std::string(copy.c_str(), static_cast<size_t>(copy.length()));
}

String* stringOf(MethodEnv* env, const std::string& text) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<int32_t>(text.size()));
}

}  // namespace

// The arguments' texts, one space apart, as one line of the console.
void toplevel_functions_trace(ScriptObject*, const ScriptValue* rest, uint32_t count, MethodEnv* env) {
  VmCore* core = env->core();
  std::string line;
  for (uint32_t i = 0; i < count; ++i) {
    // The separator goes before every argument but the first, so no blank trails the line; with no
    // arguments the line is a bare newline.
    if (i) line += ' ';
    Utf8StringCopy text(valueToString(core, rest[i]));
    line.append(text.c_str(), static_cast<size_t>(text.length()));
  }
  line += '\n';
  core->console(line.c_str());
}

bool toplevel_functions_watson(ScriptObject*, int32_t code_, MethodEnv* env) {
  // Any other code is answered before the context is looked at.
  if (code_ != kWatsonQueryCode) return false;
  // Content's own answer: none outside content's code.
  auto* context = dynamic_cast<MovieScriptContext*>(innermostScriptContext(env->core()));
  // Outside a movie context the cast above gives null, and so do the flags, which makes the answer
  // false.
  auto* flags = context ? static_cast<PlayerBehaviorFlags*>(context->behaviorFlags) : nullptr;
  return flags && behaviorFlag(flags->bits(), flags->playerBits, kBehaviorWatson);
}

int32_t utils_functions_getTimer(ScriptObject*, MethodEnv* env) {
  PlayerVmCore* core = coreOf(env);
  if (!core) return 0;
  Player* player = core->player();
  // A jittered clock takes its whole bound on every call.
  int32_t bound = player->timerJitter();
  uint64_t draw = 0, rest = 0;
  if (bound > 0) {
    // The bound is split into a wait before the clock is read and one after it. The reading thus
    // falls at a random point of the interval, while the time the call takes does not reveal which
    // point was drawn.
    randomTicksBelow(static_cast<uint64_t>(bound), &draw, &rest);
    spinWaitTicks(draw);
  }
  const int64_t now = player->clockMillis();
  if (bound > 0) spinWaitTicks(rest);
  // The difference is taken in unsigned 32-bit arithmetic, so it stays right when the low word of
  // the clock wraps. With a start of 0xFFFFFFF0 and a clock of 0x100000010, the low words give
  // 0x10 - 0xFFFFFFF0 = 0x20, or 32 ms.
  return static_cast<int32_t>(static_cast<uint32_t>(uint64_t(now)) - static_cast<uint32_t>(core->startTime()));
}

String* utils_functions_escapeMultiByte(ScriptObject*, String* value_, MethodEnv* env) {
  // A null value is escaped as the four letters "null", which pass through unchanged.
  std::string text = utf8Of(value_);
  return stringOf(env, escapeMultiByteText(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

String* utils_functions_unescapeMultiByte(ScriptObject*, String* value_, MethodEnv* env) {
  std::string text = utf8Of(value_);
  // The unescaped bytes are read as UTF-8 again, so "%C3%A9" becomes the two bytes C3 A9 and then
  // one character.
  return stringOf(env, unescapeMultiByteText(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// public function getQualifiedClassName(value:*):String { return ombrix.getQualifiedClassName(value); }
String* utils_functions_getQualifiedClassName(utils_functions_script, ScriptValue value_, MethodEnv* env) {
  AotBody cx(env);
  // The object that defines the function is looked up first and then serves as the receiver of the
  // call by the same name.
  ScriptObject* ombrix = cx.definingGlobal("ombrix::getQualifiedClassName"_name);
  return cx.toStr(cx.call(ombrix, "ombrix::getQualifiedClassName"_name, value_));
}

// public function getQualifiedSuperclassName(value:*):String { return ombrix.getQualifiedSuperclassName(value); }
String* utils_functions_getQualifiedSuperclassName(utils_functions_script, ScriptValue value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptObject* ombrix = cx.definingGlobal("ombrix::getQualifiedSuperclassName"_name);
  return cx.toStr(cx.call(ombrix, "ombrix::getQualifiedSuperclassName"_name, value_));
}

// public function describeType(value:*):XML { return ombrix.describeType(value, ombrix.PRYLE10_FLAGS); }
XMLObject* utils_functions_describeType(utils_functions_script, ScriptValue value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptObject* ombrix = cx.definingGlobal("ombrix::describeType"_name);
  // The flags are read from the ombrix object on each call instead of being copied into this code
  // as a number.
  ScriptValue flags = cx.get(ombrix, "ombrix::PRYLE10_FLAGS"_name);
  // The coercion to XML has to come before the static_cast below, which checks nothing itself.
  ScriptValue xml = cx.coerce(cx.call(ombrix, "ombrix::describeType"_name, value_, flags), "XML"_name);
  return static_cast<XMLObject*>(AotBody::handleObject(xml));
}

// The alias registered for the value's class; for a class without one, the
// alias of its instances' class.
String* utils_functions_getAliasName(ScriptObject*, ScriptValue value_, MethodEnv* env) {
  if (isNullOrUndefined(value_)) return nullptr;
  Toplevel* top = env->toplevel();
  // For a class object, these are the traits of the class object itself, not those of its
  // instances, hence the second lookup.
  String* alias = classAliasOf(top, top->traitsOfValue(value_));
  if ((!alias || alias->length() == 0) && isObjectValue(value_)) {
    if (auto* cls = dynamic_cast<ClassClosure*>(valueObject(value_))) alias = classAliasOf(top, cls->instanceTraits());
  }
  // An empty alias counts as none in both lookups, so script receives null and never an empty
  // string.
  return alias && alias->length() != 0 ? alias : nullptr;
}

// The definition named in the domain of the innermost movie code that calls.
ScriptValue utils_functions_getDefinitionByName(ScriptObject*, String* name_, MethodEnv* env) {
  PlayerVmCore* core = coreOf(env);
  auto* context = dynamic_cast<MovieScriptContext*>(innermostScriptContext(env->core()));
  // This test precedes the argument check: without calling movie code even a null name yields null
  // and does not throw.
  if (!core || !context) return kNullObjectValue;
  PlayerToplevel* top = toplevelOf(env);
  // Must stay ahead of utf8Of, which would turn a null name into a search for "null".
  if (!name_) top->throwPlayerError(BuiltinClass::ArgumentError, kArgumentNull, {core->internLatin1Chars("name")});
  if (!context->domainEnvironment())
    top->throwPlayerError(BuiltinClass::ReferenceError, kDefinitionNotFound, {name_});
  return core->definitionByName(top, context->domainEnvironment(), utf8Of(name_));
}

ByteArrayObject* crypto_functions_generateRandomBytes(ScriptObject*, uint32_t numberRandomBytes_, MethodEnv* env) {
  // Zero yields null without an error; 1 to 1024 yield an array of that length, and 1025 throws.
  if (numberRandomBytes_ == 0) return nullptr;
  PlayerToplevel* top = toplevelOf(env);
  if (numberRandomBytes_ > kMaxRandomBytes) top->throwPlayerError(BuiltinClass::Error, kInvalidParameter);
  ByteArrayObject* bytes = ByteArrayClass::newByteArray(top);
  // The length is set first so that contents() has room for the whole count before the raw write.
  bytes->core().setLength(numberRandomBytes_);
  switch (fillSecureRandom(bytes->core().contents(), numberRandomBytes_)) {
    case kRandomOk:
      return bytes;
    // Neither failing case has a break or return: the throw ends the function, and the partly
    // filled array never reaches script.
    case kRandomUnavailable:
      top->throwPlayerError(BuiltinClass::Error, kOutOfMemory);
    default:
      top->throwPlayerError(BuiltinClass::Error, kOperationFailed);
  }
}

// No debugger agent is attached to this runtime: nothing halts.
void debugger_functions_enterDebugger(ScriptObject*, MethodEnv*) {}

// Throws whatever the argument is, without reading it.
void authoring_functions_QZExecute(ScriptObject*, String*, MethodEnv* env) {
  toplevelOf(env)->throwPlayerError(BuiltinClass::IllegalOperationError, kAuthoringOnly);
}

void authoring_functions_QZEndCommand(ScriptObject*, String*, String*, MethodEnv* env) {
  toplevelOf(env)->throwPlayerError(BuiltinClass::IllegalOperationError, kAuthoringOnly);
}

void profiler_functions_profile(ScriptObject*, bool, MethodEnv*) {}

void profiler_functions_showRedrawRegions(ScriptObject*, bool on_, uint32_t color_, MethodEnv* env) {
  // Without a player core the request is dropped silently.
  if (PlayerVmCore* core = coreOf(env)) core->player()->showRedrawRegions(on_, color_);
}

}  // namespace qz::abc_apilib
