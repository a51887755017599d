// Class 101: the methods and the constructor of the AS1/AS2 Object class.
#include <string>
#include <vector>

#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyPlayerNatives.h"
#include "player/legacy/LegacyValueHelpers.h"

namespace qz::legacy {

namespace lobj {
namespace {

// Bounds the prototype walk of index 6, so a prototype chain that loops back on itself still ends;
// a match further up than this many steps is answered as false.
constexpr int32_t kPrototypeWalkLimit = 256;

// A member name argument: objects through their text; strings and names
// interned. Undefined when no name results.
LegacyValue nameArgument(LegacyRuntime& rt, LegacyValue* arg) {
  // The conversion writes back into the caller's argument slot, so the argument stays converted
  // after this returns.
  rt.objectToStringInPlace(arg);
  LegacyString* s = legacyStringOf(*arg);
  // A value without a string and an empty string both give undefined. Index 2 tests for that
  // before adding a property, while indexes 0 and 1 pass it on to watch and unwatch.
  if (!s || s->text.empty()) return kLegacyUndefined;
  return legacyWordOf(rt.intern(s->text), LegacyTag::kName);
}

LegacyValue booleanResult(bool b) { return legacyBooleanWord(b); }

// Calls the receiver as a function with the first argument as its target. The remaining arguments
// come either straight from the call or, with fromArray, from the elements of the second argument.
// Each early return leaves call->result as it was.
void callWithTarget(LegacyNativeCall* call, LegacyObject* self, bool fromArray) {
  LegacyRuntime& rt = *call->runtime;
  if (!self->isCallable()) return;
  LegacyObject* target = nullptr;
  if (call->argc > 0) {
    legacyCoerceToObjectInPlace(rt, &call->args[0]);
    target = rt.objectOfValue(call->args[0]);
  }
  // Reached when there is no argument or the first one yields no object; the access check below
  // then applies to the global object too.
  if (!target) target = rt.currentGlobalObject();
  if (!target || !rt.canAccessLegacyObject(target)) return;
  std::vector<LegacyValue> args;
  if (!fromArray) {
    // Starts at 1 because args[0] is the target: an argc of 3 passes two arguments on.
    for (int32_t i = 1; i < call->argc; ++i) args.push_back(call->args[i]);
  } else if (call->argc >= 2) {
    if (LegacyObject* a = legacyObjectOf(call->args[1])) {
      LegacyValue lengthValue = kLegacyUndefined;
      rt.getMemberByCString(a, "length", &lengthValue);
      const int32_t n = rt.toInt(lengthValue);
      for (int32_t i = 0; i < n; ++i) {
        LegacyValue e = kLegacyUndefined;
        // A missing element is passed as undefined rather than skipped, so the later arguments
        // keep their positions.
        if (!a->getElement(i, &e)) e = kLegacyUndefined;
        args.push_back(e);
      }
    }
  }
  // Holds a count on the target during the call, since the called script may drop the other
  // references to it.
  LegacyObjectRef keep(target);
  call->result = rt.callFunction(rt.fromObject(self), rt.valueOf(target), args.data(), int32_t(args.size()));
  rt.requestActionFlush();
}

void broadcast(LegacyNativeCall* call, LegacyObject* self) {
  LegacyRuntime& rt = *call->runtime;
  LegacyValue listeners = kLegacyUndefined;
  rt.getMemberByCString(self, "_listeners", &listeners);
  LegacyObject* list = legacyObjectOf(listeners);
  if (!list || call->argc <= 0) return;
  const std::string method = rt.toText(call->args[0]);
  if (method.empty()) return;
  LegacyObjectRef keepList(list);
  // The argc check above keeps this range valid; with an argc of 1 it is empty and listeners are
  // called without arguments.
  std::vector<LegacyValue> args(call->args + 1, call->args + call->argc);
  LegacyValue lengthValue = kLegacyUndefined;
  rt.getMemberByCString(list, "length", &lengthValue);
  const int32_t n = rt.toInt(lengthValue);
  auto callOne = [&](LegacyValue listener) {
    // Entries that are neither objects nor target values are passed over and do not affect the
    // result.
    if (!legacyObjectOf(listener) && legacyTagOf(legacyHeld(listener)) != LegacyTag::kTarget) return;
    rt.callMethod(listener, method.c_str(), args.data(), int32_t(args.size()));
    // Set once a listener has been called, whatever that call returns; with no eligible listener
    // the result is left untouched.
    call->result = kLegacyTrue;
  };
  // Here elements are read from the live list as the loop reaches them, so changes made by a
  // listener are seen, although n stays as read before the loop.
  if (rt.version().executingVersion < 7) {
    for (int32_t i = 0; i < n; ++i) {
      LegacyValue e = kLegacyUndefined;
      if (list->getElement(i, &e)) callOne(e);
    }
    return;
  }
  // From SWF 7 on the list is copied first: listeners that come or go
  // meanwhile do not change this broadcast.
  std::vector<LegacyValue> copied;
  // The copied words carry no count of their own; these references keep the listener objects alive
  // until the broadcast ends.
  std::vector<LegacyObjectRef> held;
  for (int32_t i = 0; i < n; ++i) {
    LegacyValue e = kLegacyUndefined;
    if (!list->getElement(i, &e)) e = kLegacyUndefined;
    copied.push_back(legacyHeld(e));
    if (LegacyObject* o = rt.objectOfValue(e)) held.emplace_back(o);
  }
  for (LegacyValue e : copied) callOne(e);
}

void dispatch(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  legacyCoerceToObjectInPlace(rt, &call->thisValue);
  const uint64_t index = call->index;
  // Handled before the receiver check because a plain call of the constructor needs no receiver
  // object.
  if (index == 9 && !call->construct) {
    LegacyValue made = kLegacyUndefined;
    if (call->argc > 0 && rt.toObjectValue(call->args[0], &made)) {
      call->result = made;
    } else {
      call->result = rt.fromObject(rt.newObject());
      if (LegacyObject* o = legacyObjectOf(call->result)) rt.linkToGlobalClass(o, "Object");
    }
    return;
  }
  LegacyObject* self = rt.objectOfValue(call->thisValue);
  if (!self) return;
  const int32_t argc = call->argc;
  LegacyValue* args = call->args;
  switch (index) {
    case 0: {
      if (argc < 2) {
        call->result = kLegacyFalse;
        return;
      }
      const LegacyValue name = nameArgument(rt, &args[0]);
      legacyCoerceToObjectInPlace(rt, &args[1]);
      call->result = booleanResult(self->watch(name, args[1], argc == 2 ? kLegacyUndefined : args[2]));
      return;
    }
    case 1:
      if (argc < 1) {
        call->result = kLegacyFalse;
        return;
      }
      call->result = booleanResult(self->unwatch(nameArgument(rt, &args[0])));
      return;
    case 2: {
      if (argc < 3) {
        call->result = kLegacyFalse;
        return;
      }
      const LegacyValue name = nameArgument(rt, &args[0]);
      legacyCoerceToObjectInPlace(rt, &args[1]);
      legacyCoerceToObjectInPlace(rt, &args[2]);
      call->result = booleanResult(legacyValueIsName(name) && self->addProperty(name, args[1], args[2], 0));
      return;
    }
    case 3: call->result = call->thisValue; return;
    case 4: call->result = rt.string(self->isCallable() ? "[type Function]" : "[object Object]"); return;
    case 5:
    // Both look only at the object's own slots, not its prototypes, and differ just in the
    // attribute bit that turns a found slot into false.
    case 7: {
      if (argc < 1) {
        call->result = kLegacyFalse;
        return;
      }
      rt.objectToStringInPlace(&args[0]);
      const std::string name = rt.toText(args[0]);
      LegacySlot* s = self->findMemberByCString(name.c_str());
      const uint32_t hiding = index == 5 ? LegacyAttribute::kUpToVersion5 : LegacyAttribute::kDontEnum;
      call->result = booleanResult(s && !(s->attributes & hiding));
      return;
    }
    case 6: {
      if (argc < 1) {
        call->result = kLegacyFalse;
        return;
      }
      legacyCoerceToObjectInPlace(rt, &args[0]);
      LegacyObject* o = rt.objectOfValue(args[0]);
      bool found = false;
      // Starts one link above the argument. If its prototype is A and A's prototype is self, the
      // match comes at n = 1.
      LegacyObject* p = o ? o->getPrototype() : nullptr;
      for (int32_t n = 0; p && n < kPrototypeWalkLimit; ++n) {
        if (p == self) {
          found = true;
          break;
        }
        p = p->getPrototype();
      }
      call->result = booleanResult(found);
      return;
    }
    case 8: {
      // Set first so that the early returns below answer false.
      call->result = kLegacyFalse;
      if (argc < 2) return;
      const uint32_t kind = legacyValueKind(args[1]);
      LegacyObject* cls = legacyObjectOf(args[1]);
      // Undefined and null are accepted as well as a callable object; other values register
      // nothing.
      if (!(kind == kLegacyUndefined || kind == kLegacyNull || (cls && cls->isCallable()))) return;
      rt.objectToStringInPlace(&args[0]);
      call->result = booleanResult(rt.registerClass(rt.toText(args[0]), cls));
      return;
    }
    case 9:
      // `new Object(v)`: an object argument takes the place of the receiver.
      if (self->isBareObject() && argc > 0) {
        LegacyValue made = kLegacyUndefined;
        // When the conversion fails, the receiver stays the constructed object.
        if (rt.toObjectValue(args[0], &made)) call->thisValue = made;
      }
      return;
    case 10: callWithTarget(call, self, false); return;
    case 11: callWithTarget(call, self, true); return;
    case 12: broadcast(call, self); return;
    default: return;
  }
}

}  // namespace
}  // namespace lobj

void legacyObjectNatives(LegacyNativeCall* call) { lobj::dispatch(call); }

}  // namespace qz::legacy
