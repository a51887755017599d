// Conversions between ActionScript 3 values and legacy values.
#include "player/legacy/LegacyBridge.h"

#include <chrono>
#include <cstring>

#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/date/DateClass.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace qz::legacy {

namespace {

// Shared by all runtimes and null until set. Only conversions without a map consult it.
LegacyCoreResolver gCoreResolver = nullptr;

// The length is passed along, so text with embedded zero bytes is not cut short.
String* scriptString(VmCore* core, const std::string& text) {
  return String::fromUtf8(core, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

// The native data slot holds the bits of the double itself, not an address, so it must never be
// dereferenced. Copying them out relies on a pointer being as wide as a double. A date whose slot
// is null yields the current time.
double timeOf(const LegacyObject* date) {
  if (!date->nativeData()) {
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
  }
  double t = 0;
  void* bits = date->nativeData();
  std::memcpy(&t, &bits, sizeof t);
  return t;
}

using LegacyToScriptMap = std::unordered_map<const LegacyObject*, ScriptValue>;

// Deep conversion of one value. The map ties each legacy object to its script counterpart, so an
// object reached by two paths is converted once and a cycle ends.
ScriptValue toScript(Toplevel* top, LegacyValue v, LegacyToScriptMap& map) {
  VmCore* core = top->core();
  v = legacyHeld(v);
  switch (legacyWordKind(v)) {
    case LegacyTag::kInteger:
    case LegacyTag::kBoxedDouble:
      return doubleToValue(core, legacyNumberOf(v));
    case LegacyTag::kString:
    case LegacyTag::kName:
      return stringToValue(scriptString(core, legacyStringOf(v) ? legacyStringOf(v)->text : std::string()));
    case 10:
      return kNullObjectValue;
    case 18:
      return booleanToValue((v & 32) != 0);
    case LegacyTag::kObject:
      break;
    default:
      return kUndefinedValue;
  }
  LegacyObject* o = legacyObjectOf(v);
  if (!o) return kNullObjectValue;
  if (auto found = map.find(o); found != map.end()) return found->second;
  ScriptObject* made = nullptr;
  // A holder made by scriptValueToLegacyValue gives back the very script value it wraps, so
  // identity survives the round trip.
  if (o->kind() == LegacyKind::kScriptValue) {
    const ScriptValue held = o->scriptValue();
    map[o] = held;
    return held;
  }
  if (o->kind() == LegacyKind::kArray) {
    made = ArrayClass::createArray(top->builtinClass(builtinClassIndex(BuiltinClass::Array)), 0);
  } else if (o->kind() == LegacyKind::kDate) {
    made = newDateObject(top, timeOf(o));
  } else {
    made = ObjectClass::createPlainObjectOf(top);
  }
  const ScriptValue result = objectToValue(made);
  // Entered before the members are converted; otherwise an object that refers to itself would
  // recurse without end.
  map[o] = result;
  // Only arrays, plain objects and shared object data have their members copied. A date carries
  // just its time, and other kinds become empty objects.
  if (o->kind() != LegacyKind::kArray && o->kind() != LegacyKind::kPlain && o->kind() != LegacyKind::kSharedObjectData) {
    return result;
  }
  LegacyPropertyIterator it;
  it.init(o);
  // Members are gathered first, so the iterator is finished before the recursive conversions and
  // the property writes begin.
  std::vector<std::pair<std::string, LegacyValue>> members;
  while (LegacySlot* s = it.next()) {
    // Hidden members, such as the "length" of an array, and functions are left out.
    if (s->attributes & LegacyAttribute::kDontEnum) continue;
    if (LegacyObject* f = legacyObjectOf(s->value); f && f->isCallable()) continue;
    members.emplace_back(s->name->text, s->value);
  }
  for (const auto& [name, value] : members) {
    const ScriptValue converted = toScript(top, value, map);
    // Array elements go in by their index names too, so the array made with length 0 grows as they
    // are set.
    made->setByValue(stringToValue(core->internString(scriptString(core, name))), converted);
  }
  return result;
}

}  // namespace

void setLegacyCoreResolver(LegacyCoreResolver resolver) { gCoreResolver = resolver; }

// The map chooses the mode. Without one, an object passes by reference, as its resolved legacy
// object or inside a holder. With one, it is copied deeply, and the map keeps shared and cyclic
// references intact. The copy is a plain object even for an array, whose elements become members
// "0", "1" and so on.
LegacyValue scriptValueToLegacyValue(Toplevel* top, LegacyRuntime& rt, ScriptValue value, ScriptToLegacyMap* map) {
  if (isNullValue(value)) return kLegacyNull;
  if (isStringValue(value)) return rt.string(utf8String(valueString(value)));
  if (isIntValue(value)) return rt.integer(valueIntPayload(value));
  if (isDoubleValue(value)) return rt.number(valueDouble(value));
  if (isFloatValue(value)) return rt.number(double(valueFloat(value)));
  if (isBooleanValue(value)) return legacyBooleanWord(valueBooleanPayload(value));
  if (!isObjectValue(value)) return kLegacyUndefined;
  ScriptObject* object = valueObject(value);
  if (!map) {
    if (gCoreResolver) {
      if (LegacyObject* core = gCoreResolver(object)) return rt.fromObject(core);
    }
    LegacyObject* holder = rt.newObject();
    holder->setScriptValue(value);
    return rt.fromObject(holder);
  }
  if (auto found = map->find(object); found != map->end()) return found->second;
  LegacyObject* copy = rt.newObject();
  const LegacyValue result = rt.fromObject(copy);
  (*map)[object] = result;
  VmCore* core = top->core();
  // Index 0 both starts the enumeration and ends it. Names that are not strings are turned into
  // text, as legacy member names are.
  for (int32_t i = object->nextNameIndex(0); i > 0; i = object->nextNameIndex(i)) {
    const ScriptValue name = object->nextName(i);
    const std::string text = isStringValue(name) ? utf8String(valueString(name)) : utf8String(valueToString(core, name));
    const LegacyValue member = scriptValueToLegacyValue(top, rt, object->nextValue(i), map);
    copy->setMemberByCString(text.c_str(), member, 0);
  }
  return result;
}

// The map lasts for one call, so shared references are preserved within a value, but converting
// the same object twice gives two copies.
ScriptValue legacyValueToScriptValue(Toplevel* top, LegacyValue value) {
  LegacyToScriptMap map;
  map.reserve(16);
  return toScript(top, value, map);
}

// For callers with only a core: without a Toplevel no script object can be built here, so an
// object becomes undefined.
ScriptValue legacyValueToScriptValueSimple(VmCore* core, LegacyValue v) {
  v = legacyHeld(v);
  switch (legacyWordKind(v)) {
    case LegacyTag::kInteger:
    case LegacyTag::kBoxedDouble:
      return doubleToValue(core, legacyNumberOf(v));
    case LegacyTag::kString:
    case LegacyTag::kName:
      return stringToValue(scriptString(core, legacyStringOf(v) ? legacyStringOf(v)->text : std::string()));
    case 10:
      return kNullObjectValue;
    case 18:
      return booleanToValue((v & 32) != 0);
    default:
      return kUndefinedValue;
  }
}

}  // namespace qz::legacy
