// Compiled bodies of the guards block (guards.as). Above each body, the
// ActionScript it stands for.

#include "GuardBodies.h"

#include "guards/Descent.h"
#include "guards/guards_script.h"
#include "memory/heap/EnterFrame.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/TryFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_guards {

using namespace as;

GuardFrameLines& guardFrameLines() {
  static GuardFrameLines lines;
  return lines;
}

namespace {
void addToTrail(AotBody& cx, guards_script global, PoolString text) {
  global.trail(cx.concat({global.trail(), text}));
}
}  // namespace

// public function down(n:int):int { return down(n + 1) + 1; }
int32_t guards_down(guards_script global, int32_t n_, MethodEnv*) { return global.down(n_ + 1) + 1; }

// public function downByName(n:int):int { return this["downByName"](n + 1) + 1; }
int32_t guards_downByName(guards_script global, int32_t n_, MethodEnv* env) {
  AotBody cx(env);
  return cx.toInt(cx.call(global, "downByName"_name, n_ + 1)) + 1;
}

// public function overflowCaught():int {
//   try { down(0); return 0; } catch (e:Error) { return e.errorID; }
// }
int32_t guards_overflowCaught(guards_script global, MethodEnv* env) {
  AotBody cx(env);
  return cx.tryCatch([&] { global.down(0); return 0; },
                     catchAs("Error"_name, [&](ScriptValue e) { return cx.toInt(cx.get(e, "errorID"_name)); }));
}

// public function overflowCaughtByName():int {
//   try { downByName(0); return 0; } catch (e:Error) { return e.errorID; }
// }
int32_t guards_overflowCaughtByName(guards_script global, MethodEnv* env) {
  AotBody cx(env);
  return cx.tryCatch([&] { global.downByName(0); return 0; },
                     catchAs("Error"_name, [&](ScriptValue e) { return cx.toInt(cx.get(e, "errorID"_name)); }));
}

// public function privateOverflowCaught():int { return new Descent().overflowCaught(); }
int32_t guards_privateOverflowCaught(guards_script, MethodEnv* env) {
  AotBody cx(env);
  return Descent::make(cx).overflowCaught();
}

void Descent_ctor(Descent, MethodEnv*) {}

// public function overflowCaught():int {
//   try { return deeper(0); } catch (e:Error) { return e.errorID; }
// }
int32_t Descent_overflowCaught(Descent self, MethodEnv* env) {
  AotBody cx(env);
  return cx.tryCatch([&] { return self.deeper(0); },
                     catchAs("Error"_name, [&](ScriptValue e) { return cx.toInt(cx.get(e, "errorID"_name)); }));
}

// private function deeper(n:int):int { return further(n + 1) + 1; }
int32_t Descent_deeper(Descent self, int32_t n_, MethodEnv*) { return self.further(n_ + 1) + 1; }

// private function further(n:int):int { return deeper(n + 1) + 1; }
int32_t Descent_further(Descent self, int32_t n_, MethodEnv*) { return self.deeper(n_ + 1) + 1; }

// public function fail(kind:int):void -- see guards.as
void guards_fail(guards_script, int32_t kind_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue error = cx.construct(cx.lex("Error"_name), "timed out"_str, 1503);
  if (kind_ == 0) cx.raise(error);
  if (kind_ == 1) {
    ThrownValue* record = ThrownValue::create(cx.core(), error);
    record->setFlags(ThrownValue::kUncatchable);
    cx.core()->raiseException(record);
  }
  throw AbortUnwind{};
}

// public function catchAny(kind:int):void {
//   try { fail(kind); } catch (e:*) { trail += "caught;"; }
// }
void guards_catchAny(guards_script global, int32_t kind_, MethodEnv* env) {
  AotBody cx(env);
  cx.tryCatch([&] { global.fail(kind_); }, catchAs(kAnyType, [&](ScriptValue) { addToTrail(cx, global, "caught;"_str); }));
}

// public function withFinally(kind:int):void {
//   try { fail(kind); } finally { trail += "finally;"; }
// }
void guards_withFinally(guards_script global, int32_t kind_, MethodEnv* env) {
  AotBody cx(env);
  cx.tryFinally([&] { global.fail(kind_); }, [&] { addToTrail(cx, global, "finally;"_str); });
}

// public function finallyInsideCatch(kind:int):void {
//   try { withFinally(kind); } catch (e:Error) { trail += "outer;"; }
// }
void guards_finallyInsideCatch(guards_script global, int32_t kind_, MethodEnv* env) {
  AotBody cx(env);
  cx.tryCatch([&] { global.withFinally(kind_); },
              catchAs("Error"_name, [&](ScriptValue) { addToTrail(cx, global, "outer;"_str); }));
}

// public function outer():String { return middle(); }
String* guards_outer(guards_script global, MethodEnv* env) {
  AotBody cx(env); guardFrameLines().outer = __LINE__;
  return global.middle();
}

// public function middle():String { return new Error("deep").getStackTrace(); }
String* guards_middle(guards_script, MethodEnv* env) {
  AotBody cx(env); guardFrameLines().middle = __LINE__;
  ScriptValue error = cx.construct(cx.lex("Error"_name), "deep"_str);
  return cx.toStr(cx.call(error, "getStackTrace"_name));
}

// The entry script: trail = ""; and its class Descent.
void guards_init(guards_script global, MethodEnv* env) {
  AotBody cx(env);
  global.trail(cx.str(""_str));
  cx.defineClass(global, 0, "Descent"_name, {"Object"_name});
}

}  // namespace qz::abc_guards
