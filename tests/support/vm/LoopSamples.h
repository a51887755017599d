#pragma once
// Loop-heavy methods written twice, as byte code for the assembler and as
// compiled C++ bodies (native forms for aotBridge), shared by the tests that
// compare the two forms and by the interpreter benchmark.
//
//   sumTo(n:int):Number              for (i = 0; i < n; i++) s += i
//   repeat(part:String, n:int):String  for (i = 0; i < n; i++) s = s + part
//   sumX(o:*, n:int):Number          for (i = 0; i < n; i++) s += o.x
//
// The byte code needs the symbols "empty" (the empty string) and, for
// sumX, "x" (the public name x); registers: 6 locals.

#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/Multiname.h"

namespace qz::test::loops {

inline double sumTo(ScriptObject*, int32_t n, MethodEnv*) {
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += i;
  return sum;
}

inline String* repeat(ScriptObject*, String* part, int32_t n, MethodEnv* env) {
  AotFrame frame(env);
  String* out = env->core()->internLatin1Chars("");
  for (int32_t i = 0; i < n; ++i) out = aotConcatStrings(env, out, part);
  return out;
}

inline double sumX(ScriptObject*, ScriptValue o, int32_t n, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  Multiname x(core->publicNamespace(), core->internLatin1Chars("x"), 0);
  // s:Number += o.x: the general add (a String concatenates), then Number.
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    sum = valueToNumber(valueAdd(core, doubleToValue(core, sum), aotGetProperty(frame, o, &x)));
  }
  return sum;
}

inline constexpr const char* kSumTo = R"(
      pushbyte 0
      convert_d
      setlocal2
      pushbyte 0
      setlocal3
      jump test
    body:
      label
      getlocal2
      getlocal3
      add
      convert_d
      setlocal2
      inclocal_i 3
    test:
      getlocal3
      getlocal1
      iflt body
      getlocal2
      returnvalue)";

inline constexpr const char* kRepeat = R"(
      pushstring empty
      setlocal3
      pushbyte 0
      setlocal 4
      jump test
    body:
      label
      getlocal3
      getlocal1
      add
      coerce_s
      setlocal3
      inclocal_i 4
    test:
      getlocal 4
      getlocal2
      iflt body
      getlocal3
      returnvalue)";

inline constexpr const char* kSumX = R"(
      pushbyte 0
      convert_d
      setlocal3
      pushbyte 0
      setlocal 4
      jump test
    body:
      label
      getlocal3
      getlocal1
      getproperty x
      add
      convert_d
      setlocal3
      inclocal_i 4
    test:
      getlocal 4
      getlocal2
      iflt body
      getlocal3
      returnvalue)";

}  // namespace qz::test::loops
