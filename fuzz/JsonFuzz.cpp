// JSON.parse, bare and with a reviver (native functions that keep, change
// and drop values), and the parsed value written back out.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzWorld.h"
#include "vm/core/String.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > (256u << 10)) return -1;
  fuzz::FuzzWorld& w = fuzz::FuzzWorld::get();
  fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.byte();
  w.caught([&] {
    ScriptValue text = stringToValue(w.utf8(in.rest(), in.restSize()));
    ScriptValue json = w.classValue(BuiltinClass::JSON);
    ScriptValue parsed = kUndefinedValue;
    switch (choice % 4) {
      case 0: parsed = w.call(json, "parse", {text}); break;
      // parseInt turns every value into a number; String into text; Object boxes it.
      case 1: parsed = w.call(json, "parse", {text, w.get(w.global(), "parseInt")}); break;
      case 2: parsed = w.call(json, "parse", {text, w.classValue(BuiltinClass::String)}); break;
      default: parsed = w.call(json, "parse", {text, w.classValue(BuiltinClass::Object)}); break;
    }
    (void)w.call(json, "stringify", {parsed});
  });
  return 0;
}
