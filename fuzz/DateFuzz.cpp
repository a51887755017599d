// Date text: Date.parse and the Date constructor over any string, and the
// resulting date written back as text in every form.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzWorld.h"
#include "vm/core/String.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > 4096) return -1;
  fuzz::FuzzWorld& w = fuzz::FuzzWorld::get();
  w.caught([&] {
    ScriptValue text = stringToValue(w.utf8(data, size));
    (void)w.call(w.classValue(BuiltinClass::Date), "parse", {text});
    ScriptValue date = w.construct(BuiltinClass::Date, {text});
    for (const char* form : {"toString", "toUTCString", "toDateString", "toTimeString", "toLocaleString"})
      (void)w.call(date, form);
  });
  return 0;
}
