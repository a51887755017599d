// Clip colours (class 700), ColorTransform objects (class 1105) and the
// colour transform record both hand to the display list.
#include <cmath>
#include <cstdint>
#include <string>

#include "display/legacy/LegacyDisplayNatives.h"
#include "display/legacy/LegacyDisplayCalls.h"
#include "display/list/DisplayNode.h"
#include "display/list/LegacyClipDisplay.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {

namespace lg = legacy;

namespace {

// Storage order of the eight numbers.
constexpr int kRedMul = 0, kRedOff = 1, kGreenMul = 2, kGreenOff = 3, kBlueMul = 4, kBlueOff = 5, kAlphaMul = 6,
              kAlphaOff = 7;

// A C-style truncation to 16 bits that cannot go undefined: NaN is 0 and
// values past int32 saturate before the wrap.
int16_t truncate16(double d) {
  if (!(d == d)) return 0;
  // The two saturated cases return the low 16 bits of the nearest int32 limit: INT32_MAX ends in
  // 0xFFFF, which reads as -1, and INT32_MIN ends in zeros. Values between them wrap, so 40000
  // becomes -25536.
  if (d >= 2147483647.0) return int16_t(uint16_t(0xFFFF));
  if (d <= -2147483648.0) return 0;
  return int16_t(uint16_t(uint32_t(int32_t(d))));
}

// Saturates where truncate16 wraps: both bounds are tested before the cast, because converting an
// out-of-range double to an integer is undefined in C++. Fractions drop toward zero, so -1.7 gives
// -1.
int32_t truncate32(double d) {
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}

// Each ColorTransform object owns the block its constructor allocated; this runs as the object's
// finalizer and is the only place that deletes it.
void freeNumbers(lg::LegacyObject*, void* data) { delete static_cast<LegacyColorNumbers*>(data); }

// ---- Class 1105 ------------------------------------------------------------------------------

void colorTransformDispatch(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  const uint32_t index = uint32_t(call->index);
  // Arguments that are objects become numbers before the receiver is looked up, since such a
  // conversion may run script. Only the eight-number constructor and the even-numbered setters,
  // 118 included, take numbers; the one-argument constructor and method 1 need their argument left
  // as an object.
  if (index == 0 && call->argc > 7) {
    for (int i = 0; i < 8; ++i) rt.objectToNumberInPlace(&call->args[i]);
  } else if (index >= 102 && index <= 118 && index % 2 == 0 && call->argc > 0) {
    rt.objectToNumberInPlace(&call->args[0]);
  }
  lg::LegacyObject* self = rt.legacyToObject(call->thisValue);
  if (!self) return;
  if (index == 0) {
    // Native data is attached only to a fresh object under construction, so calling the
    // constructor as a plain function or on an object that already has a kind changes nothing.
    if (!call->construct || !self->isBareObject()) return;
    auto* n = new LegacyColorNumbers;
    if (call->argc >= 8) {
      // Arguments: the four multipliers, then the four offsets.
      static const int kSlot[8] = {kRedMul, kGreenMul, kBlueMul, kAlphaMul, kRedOff, kGreenOff, kBlueOff, kAlphaOff};
      for (int i = 0; i < 8; ++i) n->values[kSlot[i]] = rt.toNumber(call->args[i]);
    } else if (call->argc == 1) {
      // The numbers are copied, so the two objects stay independent. With an argument of another
      // kind, or with two to seven arguments, the new object keeps the identity defaults of
      // multiplier 1 and offset 0.
      if (LegacyColorNumbers* from = legacyColorNumbers(lg::legacyObjectOf(call->args[0]))) *n = *from;
    }
    self->setNativeData(n);
    self->setNativeDataFinalizer(&freeNumbers);
    // The kind is what lets legacyColorNumbers cast the native data, so an object marked with it
    // must carry a LegacyColorNumbers block.
    self->setKind(LegacyDisplayKind::kColorTransform);
    return;
  }
  LegacyColorNumbers* n = legacyColorNumbers(self);
  if (!n) return;
  double* v = n->values;
  if (index == 1) {
    LegacyColorNumbers* t = call->argc > 0 ? legacyColorNumbers(lg::legacyObjectOf(call->args[0])) : nullptr;
    if (!t) return;
    // Appends the argument's transform so that it acts first and this one second. The offset must
    // be computed before the multiplier is overwritten, as it needs the old value: 0.5 and 10
    // combined with 0.5 and 20 give an offset of 0.5 * 20 + 10 = 20 and a multiplier of 0.25. That
    // order also holds when both objects are the same.
    for (int channel : {kAlphaMul, kRedMul, kGreenMul, kBlueMul}) {
      v[channel + 1] = v[channel] * t->values[channel + 1] + v[channel + 1];
      v[channel] = v[channel] * t->values[channel];
    }
    return;
  }
  // Properties come in pairs, the odd index reading and the even one writing, in kField's order
  // and not the storage order. Index 104, for example, gives (104 - 101) / 2 = 1, the red
  // multiplier.
  if (index >= 101 && index <= 116) {
    static const int kField[8] = {kAlphaMul, kRedMul, kGreenMul, kBlueMul, kAlphaOff, kRedOff, kGreenOff, kBlueOff};
    const int field = kField[(index - 101) / 2];
    if (index % 2 == 1) {
      call->result = rt.number(v[field]);
    } else if (call->argc > 0) {
      v[field] = rt.toNumber(call->args[0]);
    }
    return;
  }
  if (index == 117) {
    // The colour comes from the offsets alone, each cut to a whole number first. Offsets of 255,
    // 128 and 0 give 0xFF8000, returned as 16744448.
    const uint32_t rgb = (uint32_t(truncate32(v[kRedOff])) << 16) | (uint32_t(truncate32(v[kGreenOff])) << 8) |
                         uint32_t(truncate32(v[kBlueOff]));
    call->result = rt.number(double(int32_t(rgb)));
    return;
  }
  if (index == 118 && call->argc > 0) {
    const uint32_t rgb = uint32_t(rt.toInt(call->args[0]));
    // Zero multipliers remove the clip's own colours, so the offsets alone decide the result. The
    // alpha pair is left as it was, and bits above the low 24 are ignored.
    v[kRedMul] = v[kGreenMul] = v[kBlueMul] = 0;
    v[kRedOff] = double((rgb >> 16) & 0xFF);
    v[kGreenOff] = double((rgb >> 8) & 0xFF);
    v[kBlueOff] = double(rgb & 0xFF);
  }
}

// ---- Class 700 -------------------------------------------------------------------------------

void clipColorDispatch(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  const uint32_t index = uint32_t(call->index);
  // The guard must exist before the conversion below, which may run script that unloads the
  // calling movie; that movie is used afterwards to resolve the target path.
  LegacyCallerGuard caller(call);
  if (call->argc > 0 && index == 0) rt.objectToNumberInPlace(&call->args[0]);
  if (!caller.alive()) return;
  lg::LegacyObject* self = rt.legacyToObject(call->thisValue);
  if (!self) return;
  lg::LegacyValue target = lg::kLegacyUndefined;
  // The object holds its clip as a "target" path that is resolved anew on every call, so it acts
  // on whatever clip the path names at that moment. Without a target nothing happens.
  if (!rt.getMemberByCString(self, "target", &target) || lg::legacyHeld(target) == lg::kLegacyUndefined) return;
  const std::string path = rt.toText(target);
  SwfContent* clip = rt.clipFromTargetPath(static_cast<SwfContent*>(call->callingMovie), path);
  DisplayNode* node = LegacyClipDisplay::nodeOf(clip);
  if (!node) return;
  // The application's own clips answer only to its own code.
  if (lg::LegacyObject* o = rt.movieObject(clip);
      o && rt.isApplicationContext && rt.isApplicationContext(o->securityContext()) &&
      rt.currentContext() != o->securityContext()) {
    return;
  }
  // The cases edit a copy. Those that change it break out of the switch to the write-back at the
  // end, while the readers return early and so do not invalidate the node.
  ColorTransformRecord ct = node->instance().colorTransform;
  switch (index) {
    case 0: {
      if (call->argc <= 0) return;
      const uint32_t rgb = uint32_t(rt.toIntStrict(call->args[0]));
      ct.redMultiplier = ct.greenMultiplier = ct.blueMultiplier = 0;
      ct.redOffset = int16_t((rgb >> 16) & 0xFF);
      ct.greenOffset = int16_t((rgb >> 8) & 0xFF);
      ct.blueOffset = int16_t(rgb & 0xFF);
      break;
    }
    case 1: {
      lg::LegacyObject* from = call->argc > 0 ? rt.legacyToObject(call->args[0]) : nullptr;
      if (!from) return;
      struct Channel {
        const char* multiplier;
        const char* offset;
        int16_t* mul;
        int16_t* off;
      };
      const Channel channels[] = {{"ra", "rb", &ct.redMultiplier, &ct.redOffset},
                                  {"ga", "gb", &ct.greenMultiplier, &ct.greenOffset},
                                  {"ba", "bb", &ct.blueMultiplier, &ct.blueOffset},
                                  {"aa", "ab", &ct.alphaMultiplier, &ct.alphaOffset}};
      for (const Channel& c : channels) {
        lg::LegacyValue m = lg::kLegacyUndefined, o = lg::kLegacyUndefined;
        // Multipliers are percentages in script and 8.8 in the record: 50 becomes 128. A missing
        // member leaves its field alone, so an object with only "ra" changes red's multiplier and
        // nothing else.
        if (rt.getMemberByCString(from, c.multiplier, &m)) *c.mul = truncate16(rt.toNumberStrict(m) * 256 / 100);
        if (rt.getMemberByCString(from, c.offset, &o)) *c.off = truncate16(double(rt.toIntStrict(o)));
      }
      break;
    }
    case 2:
      call->result = rt.number(double((int32_t(ct.redOffset) << 16) | (int32_t(ct.greenOffset) << 8) |
                                      int32_t(ct.blueOffset)));
      return;
    case 3: {
      lg::LegacyObject* out = rt.newObject();
      call->result = rt.fromObject(out);
      // Undoes the percentage scaling, though not what truncation lost: 33 was stored as 84 and
      // reads back as 32.8125.
      const struct {
        const char* name;
        double value;
      } members[] = {{"ra", ct.redMultiplier * 100.0 / 256},   {"rb", double(ct.redOffset)},
                     {"ga", ct.greenMultiplier * 100.0 / 256}, {"gb", double(ct.greenOffset)},
                     {"ba", ct.blueMultiplier * 100.0 / 256},  {"bb", double(ct.blueOffset)},
                     {"aa", ct.alphaMultiplier * 100.0 / 256}, {"ab", double(ct.alphaOffset)}};
      for (const auto& m : members) out->setMemberByCString(m.name, rt.number(m.value));
      rt.linkToGlobalClass(out, "Object");
      return;
    }
    default: return;
  }
  // The flags derive from the numbers just edited, so they are recomputed before the record goes
  // to the node.
  ColorTransformRecord::updateFlags(ct);
  node->setColorTransform(ct);
  node->invalidate();
  node->setFlags(nodeflag::kScripted);
}

}  // namespace

LegacyColorNumbers* legacyColorNumbers(lg::LegacyObject* o) {
  // The kind test guards the cast: native data of an object of another kind has a different type,
  // so callers get null for it.
  if (!o || o->kind() != LegacyDisplayKind::kColorTransform) return nullptr;
  return static_cast<LegacyColorNumbers*>(o->nativeData());
}

ColorTransformRecord colorTransformRecordOf(const LegacyColorNumbers& n) {
  const double* v = n.values;
  ColorTransformRecord ct;
  // A multiplier of 1 becomes 256 and 0.5 becomes 128. The 16-bit field holds multipliers from
  // -128 up to just under 128, and values beyond that wrap.
  ct.redMultiplier = truncate16(v[kRedMul] * 256);
  ct.greenMultiplier = truncate16(v[kGreenMul] * 256);
  ct.blueMultiplier = truncate16(v[kBlueMul] * 256);
  ct.alphaMultiplier = truncate16(v[kAlphaMul] * 256);
  ct.redOffset = truncate16(v[kRedOff]);
  ct.greenOffset = truncate16(v[kGreenOff]);
  ct.blueOffset = truncate16(v[kBlueOff]);
  ct.alphaOffset = truncate16(v[kAlphaOff]);
  ColorTransformRecord::updateFlags(ct);
  return ct;
}

void registerLegacyColorNatives() {
  lg::registerLegacyNativeDispatcher(LegacyDisplayClass::kClipColor, &clipColorDispatch);
  lg::registerLegacyNativeDispatcher(LegacyDisplayClass::kColorTransform, &colorTransformDispatch);
}

}  // namespace qz
