// Classes 1 (member attributes), 4 (native members by name) and 2 (the
// constructor-frame query).
#include <string>
#include <vector>

#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyPlayerNatives.h"
#include "player/legacy/LegacyValueHelpers.h"

namespace qz::legacy {

namespace lmember {
namespace {

// Empty pieces are kept, so "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
// nativeMembers relies on this, because the position of a name decides its function index.
std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  // The bound includes text.size() so that a trailing comma still gives a last empty piece: for
  // "a," the second pass starts at 2 and adds "".
  while (at <= text.size()) {
    const size_t comma = text.find(',', at);
    const size_t end = comma == std::string::npos ? text.size() : comma;
    out.push_back(text.substr(at, end - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

// Clearing comes first, so a bit present in both masks ends up set.
void applyMasks(LegacySlot* slot, uint32_t set, uint32_t clear) {
  slot->attributes &= ~clear;
  slot->attributes |= set;
}

void propertyFlags(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  if (call->argc < 3) return;
  LegacyValue* args = call->args;
  legacyCoerceToObjectInPlace(rt, &args[0]);
  rt.objectToStringInPlace(&args[1]);
  rt.objectToNumberInPlace(&args[2]);
  if (call->argc > 3) rt.objectToNumberInPlace(&args[3]);
  LegacyObject* o = rt.objectOfValue(args[0]);
  if (!o) return;
  // Only the low 16 bits of a mask count; 0x10000 becomes 0.
  const uint32_t set = uint32_t(rt.toInt(args[2])) & 0xFFFF;
  // Only plain objects and functions lose bits: the classes' own members keep theirs.
  const uint32_t clear =
      call->argc > 3 && o->kind() == LegacyKind::kPlain ? uint32_t(rt.toInt(args[3])) & 0xFFFF : 0;
  // With nothing to set or clear no member is visited; only the length call is made.
  if (set == 0 && clear == 0) {
    o->setLength(0, true);
    return;
  }
  // A null name list stands for all members the iterator yields, not for a member called "null".
  if (legacyValueKind(args[1]) == kLegacyNull) {
    LegacyPropertyIterator it;
    it.init(o);
    while (LegacySlot* s = it.next()) applyMasks(s, set, clear);
    return;
  }
  for (const std::string& name : splitCommas(rt.toText(args[1]))) {
    // Names the object doesn't have are skipped and the rest of the list still applies.
    if (LegacySlot* s = o->findMemberByCString(name.c_str())) applyMasks(s, set, clear);
  }
}

// The version prefix of a name in a native member list.
uint32_t prefixAttributes(std::string* name) {
  if (name->empty()) return 0;
  switch ((*name)[0]) {
    case '1':
      // "10name" is the two-digit prefix and gives kVersion10, while "1name" loses its digit and
      // gets no attribute. Just one prefix is taken, so "67x" becomes "7x" with kVersion6.
      if (name->size() > 1 && (*name)[1] == '0') {
        name->erase(0, 2);
        return LegacyAttribute::kVersion10;
      }
      name->erase(0, 1);
      return 0;
    case '6': name->erase(0, 1); return LegacyAttribute::kVersion6;
    case '7': name->erase(0, 1); return LegacyAttribute::kVersion7;
    case '8': name->erase(0, 1); return LegacyAttribute::kVersion8;
    case '9': name->erase(0, 1); return LegacyAttribute::kVersion9;
    default: return 0;
  }
}

void nativeMembers(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  if (call->argc < 3) return;
  LegacyValue* args = call->args;
  legacyCoerceToObjectInPlace(rt, &args[0]);
  rt.objectToNumberInPlace(&args[1]);
  rt.objectToStringInPlace(&args[2]);
  if (call->argc > 3) rt.objectToNumberInPlace(&args[3]);
  const int32_t classId = rt.toInt(args[1]);
  const uint32_t first = call->argc > 3 ? uint32_t(rt.toInt(args[3])) : 0;
  const std::vector<std::string> names = splitCommas(rt.toText(args[2]));
  uint32_t k = 0;
  for (std::string name : names) {
    // The object is looked up again for each name rather than kept across the calls below, which
    // create objects and store members.
    LegacyObject* o = rt.objectOfValue(args[0]);
    if (!o) return;
    const uint32_t attributes = prefixAttributes(&name);
    if (call->index == 0) {
      // Methods take one index per name: "a,b" with a first index of 5 gives a index 5 and b index
      // 6.
      LegacyValue f = kLegacyUndefined;
      makeLegacyNativeFunction(rt, classId, first + k, false, &f);
      o->setMemberByCString(name.c_str(), f, attributes);
    } else if (call->index == 1) {
      // Properties take two indexes per name, getter then setter: with a first index of 10, the
      // second name gets 12 and 13.
      LegacyValue getter = kLegacyUndefined, setter = kLegacyUndefined;
      makeLegacyNativeFunction(rt, classId, first + 2 * k, false, &getter);
      // The getter is held before the setter is created, since until addProperty it is not stored
      // on the target object.
      LegacyObjectRef keepGetter(legacyObjectOf(getter));
      makeLegacyNativeFunction(rt, classId, first + 2 * k + 1, false, &setter);
      LegacyObjectRef keepSetter(legacyObjectOf(setter));
      if (!name.empty()) o->addProperty(rt.name(name), getter, setter, attributes);
    }
    // An empty name still counts, which lets a list leave gaps: "a,,b" from 0 gives a the pair 0
    // and 1, and b the pair 4 and 5.
    ++k;
  }
}

}  // namespace
}  // namespace lmember

void legacyPropertyFlagNatives(LegacyNativeCall* call) { lmember::propertyFlags(call); }
void legacyNativeMemberNatives(LegacyNativeCall* call) { lmember::nativeMembers(call); }

// Only the action interpreter's frames have a call mode, and this system
// runs none: no action frame is ever running.
void legacyConstructorFrameNatives(LegacyNativeCall* call) { call->result = kLegacyFalse; }

}  // namespace qz::legacy
