// XML text through the E4X classes: XML and XMLList construction under the
// parse settings the first byte picks, then serialising, a descendants query
// and a deep copy of what was parsed.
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
    ScriptValue xmlClass = w.classValue(BuiltinClass::XML);
    // Bits 0-3 the four switches, bit 4 a negative indent, bit 5 a list.
    w.set(xmlClass, "ignoreComments", (choice & 1) ? kTrueValue : kFalseValue);
    w.set(xmlClass, "ignoreProcessingInstructions", (choice & 2) ? kTrueValue : kFalseValue);
    w.set(xmlClass, "ignoreWhitespace", (choice & 4) ? kTrueValue : kFalseValue);
    w.set(xmlClass, "prettyPrinting", (choice & 8) ? kTrueValue : kFalseValue);
    w.set(xmlClass, "prettyIndent", w.num((choice & 16) ? -1 : 2));
    ScriptValue text = stringToValue(w.utf8(in.rest(), in.restSize()));
    ScriptValue value = w.construct((choice & 32) ? BuiltinClass::XMLList : BuiltinClass::XML, {text});
    (void)w.callAs3(value, "toXMLString");
    (void)w.callAs3(value, "toString");
    (void)w.callAs3(w.callAs3(value, "descendants", {w.s("*")}), "length");
    (void)w.callAs3(w.callAs3(value, "copy"), "toXMLString");
  });
  return 0;
}
