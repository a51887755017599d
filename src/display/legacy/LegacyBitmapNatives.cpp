// The older script layer's BitmapData (class 1100): an object of kind 27
// holds a bitmap core, and each method maps its script arguments onto the
// core's operation that the ActionScript 3 BitmapData runs too. Failures
// are numeric results (-1 to -6), never errors.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "display/legacy/LegacyDisplayCalls.h"
#include "display/legacy/LegacyDisplayNatives.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyValueHelpers.h"
#include "display/render/NodeBitmapDraw.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "player/Player.h"
#include "player/PlayerDebuggerLink.h"
#include "player/PlayerErrorMessages.h"
#include "player/platform/SecurityLog.h"
#include "render/bitmap/BitmapCodecs.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/BitmapDraw.h"
#include "render/bitmap/BitmapGenerators.h"
#include "render/bitmap/BitmapOps.h"
#include "render/filters/FilterRecord.h"
#include "security/SecurityContext.h"

namespace qz {

namespace lg = legacy;
using bitmap::BitmapDataCore;
using bitmap::ScriptPoint;
using bitmap::ScriptRect;

namespace {

// Finalizer for a core the object shares with another owner: it gives back the object's single
// reference and leaves the memory account alone. Null data is accepted because the native data can
// have been cleared before the finalizer runs.
void releaseCore(lg::LegacyObject*, void* data) {
  if (data) static_cast<BitmapDataCore*>(data)->removeUser(nullptr);
}

// A core made for a new object counts for the player's collector while the
// object holds it, as a newer layer's bitmap does.
void releaseRegisteredCore(lg::LegacyObject*, void* data) {
  // Undoes adoptNewCore in reverse. The account is cleared while this object's reference still
  // holds the core, because after removeUser the pointer may no longer be used.
  if (!data) return;
  auto* core = static_cast<BitmapDataCore*>(data);
  core->setMemoryAccount(nullptr);
  core->removeUser(nullptr);
}

// Makes `o` a BitmapData object holding `core` (its reference).
void adoptCore(lg::LegacyObject* o, BitmapDataCore* core) {
  // Takes over one reference from the caller without adding its own. Kind and finalizer must both
  // be set, since legacyBitmapCore checks the two before it trusts the native data pointer.
  o->setKind(LegacyDisplayKind::kBitmapData);
  o->setNativeData(core);
  o->setNativeDataFinalizer(&releaseCore);
}

// adoptCore for a core made for the object: registered with the player.
void adoptNewCore(lg::LegacyRuntime& rt, lg::LegacyObject* o, BitmapDataCore* core) {
  // Takes over the caller's reference as adoptCore does, but installs the finalizer that also
  // clears the memory account. The two must stay paired: a core given an account here and released
  // through releaseCore would keep it.
  o->setKind(LegacyDisplayKind::kBitmapData);
  o->setNativeData(core);
  o->setNativeDataFinalizer(&releaseRegisteredCore);
  // With no player there is no collector to charge, and the core is simply left without an
  // account. The finalizer's later reset to null is then redundant.
  if (Player* player = rt.player()) core->setMemoryAccount(player->collector());
}

// A rectangle or point argument by the shared readers, for the bitmap operations.
bool rectOf(lg::LegacyRuntime& rt, lg::LegacyValue v, ScriptRect* out) {
  // Turns edges into position and size. Each edge is widened to double before subtracting, so
  // extreme values cannot overflow: xmin -2000000000 and xmax 2000000000 give a width of
  // 4000000000. When the value cannot be read, `out` keeps what it held, and callers must test the
  // result.
  SRECT r{};
  if (!lg::legacyRectFromObject(rt, v, &r)) return false;
  *out = ScriptRect{double(r.xmin), double(r.ymin), double(r.xmax) - r.xmin, double(r.ymax) - r.ymin};
  return true;
}

// Coordinates arrive as whole numbers. On failure `out` is untouched, which lets callers preset a
// default and ignore the result.
bool pointOf(lg::LegacyRuntime& rt, lg::LegacyValue v, ScriptPoint* out) {
  int32_t x = 0, y = 0;
  if (!lg::legacyObjectToPoint(rt, v, &x, &y)) return false;
  *out = ScriptPoint{double(x), double(y)};
  return true;
}

// The inverse of rectOf: edges become x, y, width and height of a script Rectangle, again
// subtracted in double.
lg::LegacyValue rectangleValue(lg::LegacyNativeCall* call, const SRECT& r) {
  return lg::makeLegacyRectangle(*call->runtime, static_cast<SwfContent*>(call->callingMovie), r.xmin, r.ymin,
                                 double(r.xmax) - r.xmin, double(r.ymax) - r.ymin);
}

// A new BitmapData object of `core` under the global "pryle.display.BitmapData"
// class; undefined (and the core released) without that class.
lg::LegacyValue wrapCore(lg::LegacyRuntime& rt, BitmapDataCore* core) {
  // Uses up the caller's reference on both paths: without the class it is dropped, otherwise the
  // new object takes it. The object is built directly and linked to the class, so the case 0
  // constructor code does not run and no second core is made.
  lg::LegacyValue proto = lg::kLegacyUndefined;
  lg::LegacyObject* cls = lg::legacyGlobalClass(rt, {"pryle", "display", "BitmapData"}, &proto);
  if (!cls) {
    core->removeUser(nullptr);
    return lg::kLegacyUndefined;
  }
  lg::LegacyObject* o = rt.newObject();
  adoptCore(o, core);
  lg::legacyLinkToClass(o, rt.fromObject(cls), proto);
  return rt.fromObject(o);
}

}  // namespace

// Adds a reference for the script object, so the caller keeps its own. Because wrapCore uses up
// the added one even when the class is absent, the count stays balanced on failure.
lg::LegacyValue legacyWrapBitmapCore(lg::LegacyRuntime& rt, BitmapDataCore* core) {
  if (!core) return lg::kLegacyUndefined;
  core->addUser(nullptr);
  return wrapCore(rt, core);
}

// Gives a borrowed pointer, or null for anything that is not a BitmapData. A core whose pixels are
// gone is still returned, so callers that need pixels must test hasPixels themselves.
BitmapDataCore* legacyBitmapCore(lg::LegacyObject* o) {
  if (!o || o->kind() != LegacyDisplayKind::kBitmapData) return nullptr;
  // The finalizer serves as a second proof of type. Only objects set up by adoptCore or
  // adoptNewCore carry one of these two functions, so the cast below cannot reach another sort of
  // native data that happens to have the same kind.
  if (o->extension().finalizer != &releaseCore && o->extension().finalizer != &releaseRegisteredCore) return nullptr;
  return static_cast<BitmapDataCore*>(o->nativeData());
}

namespace {

// Arguments 0 to 2 of the region methods: the source, its rectangle clipped
// to it, and the destination point; 0 or the method's error code.
int32_t regionArguments(lg::LegacyNativeCall* call, BitmapDataCore** source, ScriptRect* rect, ScriptPoint* point) {
  // The checks run in a fixed order and the first failure decides the code: -2 for a source that
  // is not a BitmapData, -3 for a source without pixels, -4 for an absent or unreadable rectangle.
  // The rectangle is handed on exactly as read; no clipping happens in this function.
  lg::LegacyRuntime& rt = *call->runtime;
  *source = call->argc > 0 ? legacyBitmapCore(lg::legacyObjectOf(call->args[0])) : nullptr;
  if (!*source) return -2;
  if (!(*source)->hasPixels()) return -3;
  if (call->argc < 2 || !rectOf(rt, call->args[1], rect)) return -4;
  *point = ScriptPoint{};
  // An absent or unreadable point is not an error. The point was reset to its default just before,
  // and pointOf leaves it alone on failure.
  if (call->argc > 2) (void)pointOf(rt, call->args[2], point);
  return 0;
}

// The fallback stands in only for an argument that was not passed. One passed as undefined still
// goes through the conversion and yields whatever that gives. argBool and argNumber follow the
// same rule.
int32_t argInt(lg::LegacyNativeCall* call, int32_t i, int32_t fallback) {
  return i < call->argc ? call->runtime->toInt(call->args[i]) : fallback;
}
bool argBool(lg::LegacyNativeCall* call, int32_t i, bool fallback) {
  return i < call->argc ? call->runtime->toBoolean(call->args[i]) : fallback;
}
double argNumber(lg::LegacyNativeCall* call, int32_t i, double fallback) {
  return i < call->argc ? call->runtime->toNumber(call->args[i]) : fallback;
}

// The result has 256 entries whatever the array's length. An array of length 3 fills entries 0 to
// 2 and leaves 253 zeros, elements past index 255 are ignored, and an index without an element
// stays 0.
std::vector<int32_t> palette(lg::LegacyRuntime& rt, lg::LegacyObject* a) {
  std::vector<int32_t> out(256, 0);
  const int32_t n = std::clamp(a->getLength(), 0, 256);
  for (int32_t i = 0; i < n; ++i) {
    lg::LegacyValue e = lg::kLegacyUndefined;
    if (a->getElement(i, &e)) out[size_t(i)] = rt.toIntStrict(e);
  }
  return out;
}

// draw: a BitmapData or a clip's subtree, under a matrix, a colour
// transform, a blend mode, a clip rectangle and smoothing.
int32_t drawInto(lg::LegacyNativeCall* call, BitmapDataCore* core) {
  // Arguments are checked from matrix to source, so with several bad ones the earliest check sets
  // the code: -4 for the matrix, -3 for the colour transform, then -3 for a bitmap source without
  // pixels or -2 for an unusable source.
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->argc < 1) return -2;
  bitmap::DrawMatrix m;
  // A value that is not an object, such as null, means no matrix and the draw goes on. Only an
  // object that cannot be read as a matrix fails. The colour transform below is treated the same
  // way.
  const bool hasMatrix = call->argc > 1 && lg::legacyObjectOf(call->args[1]);
  if (hasMatrix) {
    double v[6];
    if (!lg::legacyMatrixFromObject(rt, lg::legacyObjectOf(call->args[1]), v)) return -4;
    m = bitmap::DrawMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  }
  ColorTransformRecord ct;
  const bool hasTransform = call->argc > 2 && lg::legacyObjectOf(call->args[2]);
  if (hasTransform) {
    LegacyColorNumbers* n = legacyColorNumbers(lg::legacyObjectOf(call->args[2]));
    if (!n) return -3;
    ct = colorTransformRecordOf(*n);
  }
  // Undefined and null keep "normal". Anything else is converted to text and passed on by name,
  // leaving the drawing code to judge it.
  std::string blend = "normal";
  if (call->argc > 3) {
    const lg::LegacyValue b = lg::legacyHeld(call->args[3]);
    if (b != lg::kLegacyUndefined && b != lg::kLegacyNull) blend = rt.toText(b);
  }
  ScriptRect clipRect;
  // A clip rectangle that cannot be read is treated as none, so the draw is unclipped and does not
  // fail.
  const bool hasClip = call->argc > 4 && rectOf(rt, call->args[4], &clipRect);
  const bool smoothing = argBool(call, 5, false);
  lg::LegacyObject* source = lg::legacyObjectOf(call->args[0]);
  // A bitmap source is tried first and drawn without the security reader. Only a value that is no
  // BitmapData goes on to be looked up as a clip.
  if (BitmapDataCore* bitmapSource = legacyBitmapCore(source)) {
    if (!bitmapSource->hasPixels()) return -3;
    return bitmap::drawBitmap(core, bitmapSource, hasMatrix ? &m : nullptr, hasTransform ? &ct : nullptr,
                              blend.c_str(), hasClip ? &clipRect : nullptr, smoothing, nullptr)
                   .ok()
               ? 0
               : -2;
  }
  DisplayNode* node = LegacyClipDisplay::nodeOf(rt.clipOfValue(call->args[0]));
  if (!node) return -2;
  // Held by the local pointer until the function returns, since drawSubtree works on the subtree
  // by reference.
  std::unique_ptr<bitmap::DrawableSubtree> subtree = drawableSubtree(node);
  if (!subtree) return -2;
  // Under the context of the script that draws: its actions', else the player's.
  bitmap::DrawReader reader;
  Player* player = rt.player();
  if (player) {
    reader.registry = &player->securityRegistry();
    // If neither the runtime nor the player has a context, reader.context is null and drawSubtree
    // is given no reader at all. The same pointer gates the trace below, which needs the context's
    // address.
    reader.context = rt.currentContext() ? rt.currentContext() : player->currentSecurityContext();
  }
  const bitmap::BitmapStatus st =
      bitmap::drawSubtree(core, *subtree, hasMatrix ? &m : nullptr, hasTransform ? &ct : nullptr, blend.c_str(),
                          hasClip ? &clipRect : nullptr, smoothing, nullptr, nullptr, reader.context ? &reader : nullptr);
  if (st.id == bitmap::BitmapErrorId::NoSecurityContext || st.id == bitmap::BitmapErrorId::SandboxViolation) {
    // The debugger hears why the draw was refused.
    PlayerDebuggerLink* debugger = player ? player->debuggerLink() : nullptr;
    // The message needs an attached debugger and a known context, but the -5 result does not: a
    // refused draw answers -5 even when nothing is traced.
    if (debugger && debugger->isAttached() && reader.context) {
      const std::string& caller = reader.context->url();
      debugger->trace(formatLocalizedText(playerErrorText(2193),
                                          {"BitmapData.draw", caller.empty() ? "unknown URL" : caller, reader.url}));
    }
    return -5;
  }
  return st.ok() ? 0 : -2;
}

// The numeric arguments of each index, converted first.
void prepareArguments(lg::LegacyNativeCall* call) {
  // Objects among the arguments are replaced in place by their primitive values before the
  // dispatcher looks up the core. Such conversions can run script, so doing them first means the
  // lookup sees the state they leave behind. Boolean and object arguments are left out of the
  // lists, and the later reads by argInt and its siblings then meet plain values.
  lg::LegacyRuntime& rt = *call->runtime;
  // Indices beyond argc are skipped, so an absent argument remains absent and still gets its
  // fallback later.
  auto numbers = [&](std::initializer_list<int32_t> at) {
    for (int32_t i : at)
      if (i < call->argc) rt.objectToNumberInPlace(&call->args[i]);
  };
  switch (call->index) {
    case 0: numbers({0, 1, 3}); break;
    case 40:
      if (call->argc > 0) rt.objectToStringInPlace(&call->args[0]);
      break;
    case 1: case 10: numbers({0, 1}); break;
    case 2: case 11: case 12: numbers({0, 1, 2}); break;
    case 3: numbers({1}); break;
    case 6: numbers({0, 1}); break;
    case 7: numbers({4, 5, 6}); if (call->argc > 3) rt.objectToStringInPlace(&call->args[3]); break;
    case 9: numbers({3, 4, 5}); break;
    case 13: numbers({0, 1}); break;
    case 14: numbers({0, 1, 2, 3, 6}); break;
    case 16: numbers({1, 4}); break;
    case 18: numbers({3, 4, 5, 6}); break;
    case 19: numbers({0, 1, 2, 3}); break;
    case 20: numbers({3, 4}); break;
    default: break;
  }
}

void bitmapDispatch(lg::LegacyNativeCall* call) {
  // Indices 40 and 0 come first because they make a core and need none on `this`. Every other
  // index passes one shared check for a live core before the switch.
  lg::LegacyRuntime& rt = *call->runtime;
  const uint32_t index = uint32_t(call->index);
  const int32_t version = legacyCallVersion(call);
  prepareArguments(call);
  // A `this` that gives no object ends the call with the result untouched, not with a numeric
  // code.
  lg::LegacyObject* self = rt.legacyToObject(call->thisValue);
  if (!self) return;
  if (index == 40) {
    // loadBitmap: `this` is the class; a new object of it sharing an
    // exported bitmap symbol's pixels.
    if (call->argc < 1) return;
    const std::string name = rt.toText(call->args[0]);
    SwfContent* movie = static_cast<SwfContent*>(call->callingMovie);
    if (!movie) movie = rt.currentRootClip();
    // Exported names are looked up in the movie that holds the timeline, so a clip inside a movie
    // is swapped for that movie.
    if (movie && movie->movie()) movie = movie->movie();
    CharacterRecord* c = movie ? movie->findCharacterByName(name.c_str()) : nullptr;
    // An unknown name or a symbol of another kind leaves the call's result as it was, with no
    // numeric code.
    if (!c || c->kind != CharacterKind::Bitmap) return;
    installBitmapDataResolvers();
    BitmapDataCore* core = BitmapDataCore::createShared(bitmap::symbolPixelsOf(static_cast<const ScriptCharacter*>(c)));
    if (!core->hasPixels()) {
      core->removeUser(nullptr);
      return;
    }
    lg::LegacyObject* made = rt.newObject();
    lg::LegacyValue proto = lg::kLegacyUndefined;
    // The prototype comes from whichever class the method was called on, so a subclass gets
    // instances of itself. The class's constructor is not run.
    if (rt.getMemberByCString(self, "prototype", &proto) && lg::legacyObjectOf(proto))
      made->setPrototypeMember(proto, lg::LegacyAttribute::kDontEnum | lg::LegacyAttribute::kDontDelete);
    adoptNewCore(rt, made, core);
    call->result = rt.fromObject(made);
    return;
  }
  if (index == 0) {
    // Without `new`, or with fewer than two arguments, nothing happens and `this` stays as it is.
    if (!call->construct || call->argc < 2) return;
    // Accepts a bare object, or one that is already a BitmapData and is being constructed again.
    // Any other object is left alone, so its native data is not overwritten.
    if (!self->isBareObject() && !legacyBitmapCore(self)) return;
    const uint32_t fill = call->argc > 3 ? uint32_t(rt.toInt(call->args[3])) : 0xFFFFFFFFu;
    BitmapDataCore* core =
        BitmapDataCore::createBlank(rt.toInt(call->args[0]), rt.toInt(call->args[1]), argBool(call, 2, true), fill,
                                    version);
    // Creation failed, for instance on a refused size. Since the new core is made before the old
    // one is released, an object constructed a second time keeps its previous bitmap here.
    if (!core->hasPixels()) {
      core->removeUser(nullptr);
      call->thisValue = lg::kLegacyUndefined;
      return;
    }
    if (BitmapDataCore* old = legacyBitmapCore(self)) {
      // Read before the native data changes, because it decides whether the old core's memory
      // account must be cleared.
      const bool registered = self->extension().finalizer == &releaseRegisteredCore;
      // The object lets go of the pointer before the reference is dropped, so it does not point at
      // a released core in between.
      self->setNativeData(nullptr);
      if (registered) old->setMemoryAccount(nullptr);
      old->removeUser(nullptr);
    }
    adoptNewCore(rt, self, core);
    return;
  }
  // The default answer. A case that breaks without calling done or setting a result reports -1,
  // and so do the cases that discard the operation's status.
  call->result = rt.number(-1);
  BitmapDataCore* core = legacyBitmapCore(self);
  // A disposed bitmap therefore answers -1 to every index handled below, the size getters
  // included.
  if (!core || !core->hasPixels()) return;
  // Held for the call: script run by a conversion may drop the object.
  core->addUser(nullptr);
  // Takes over the reference added just above and gives it back on every way out of the switch,
  // including the early `return done(...)` lines.
  bitmap::CoreRef held(core);
  // The fields run xmin, xmax, ymin, ymax. The size is captured now because case 22 still needs it
  // after dispose.
  const SRECT whole{0, core->width(), 0, core->height()};
  auto done = [&](int32_t code) { call->result = rt.number(code); };
  switch (index) {
    // The mask drops the alpha byte: a pixel of 0x80FF0000 reads as 0xFF0000. Index 10 returns the
    // value with alpha.
    case 1: call->result = rt.number(double(core->getPixel32(argInt(call, 0, 0), argInt(call, 1, 0)) & 0xFFFFFF)); break;
    case 10: call->result = rt.number(double(core->getPixel32(argInt(call, 0, 0), argInt(call, 1, 0)))); break;
    case 2:
    case 11:
      if (call->argc < 3) break;
      if (index == 2) core->setPixel(argInt(call, 0, 0), argInt(call, 1, 0), uint32_t(argInt(call, 2, 0)));
      else core->setPixel32(argInt(call, 0, 0), argInt(call, 1, 0), uint32_t(argInt(call, 2, 0)));
      done(0);
      break;
    case 3: {
      ScriptRect r;
      if (call->argc < 2 || !rectOf(rt, call->args[0], &r)) break;
      if (bitmap::fillRect(core, &r, uint32_t(argInt(call, 1, 0))).ok()) done(0);
      break;
    }
    case 4: {
      BitmapDataCore* source;
      ScriptRect r;
      ScriptPoint p;
      // A non-zero code replaces the default -1 and ends the call. The other region methods use
      // the same pattern.
      if (int32_t code = regionArguments(call, &source, &r, &p)) return done(code);
      BitmapDataCore* alpha = call->argc > 3 ? legacyBitmapCore(lg::legacyObjectOf(call->args[3])) : nullptr;
      // An alpha source that is empty, disposed or opaque is ignored, and the copy goes on as if
      // none had been passed.
      if (alpha && (alpha->width() < 1 || alpha->height() < 1 || !alpha->hasPixels() || !alpha->transparent()))
        alpha = nullptr;
      ScriptPoint ap;
      // The alpha point is read only when there is a usable alpha bitmap. If it cannot be read,
      // null is passed in its place.
      const bool hasAlphaPoint = alpha && call->argc > 4 && pointOf(rt, call->args[4], &ap);
      if (bitmap::copyPixels(core, source, &r, &p, alpha, hasAlphaPoint ? &ap : nullptr, argBool(call, 5, false)).ok())
        done(0);
      break;
    }
    case 5: {
      BitmapDataCore* source;
      ScriptRect r;
      ScriptPoint p;
      if (int32_t code = regionArguments(call, &source, &r, &p)) return done(code);
      filters::FilterRecord* filter = call->argc > 3 ? legacyFilterRecord(lg::legacyObjectOf(call->args[3])) : nullptr;
      if (!filter) return done(-5);
      // The filter record is stamped with the caller's version before it is applied, so it must
      // come before applyFilter. A missing filter gives -5 and a failed application -6.
      setLegacyFilterVersion(filter, version);
      done(bitmap::applyFilter(core, source, &r, &p, filter, version).ok() ? 0 : -6);
      break;
    }
    case 6:
      if (bitmap::scroll(core, argInt(call, 0, 0), argInt(call, 1, 0)).ok()) done(0);
      break;
    case 7: {
      BitmapDataCore* source;
      ScriptRect r;
      ScriptPoint p;
      if (int32_t code = regionArguments(call, &source, &r, &p)) return done(code);
      static const char* const kOperations[] = {"<", ">", "==", "!=", "<=", ">="};
      const std::string op = call->argc > 3 ? rt.toText(call->args[3]) : std::string();
      // An unknown or absent operator acts as "<". `chosen` points into the static table and not
      // into `op`.
      const char* chosen = kOperations[0];
      for (const char* o : kOperations)
        if (op == o) chosen = o;
      uint32_t count = 0;
      // The mask fallback of -1 becomes 0xFFFFFFFF as unsigned, so all bits take part in the
      // comparison. On success the answer is the number of pixels counted, not 0.
      if (bitmap::threshold(core, source, &r, &p, chosen, uint32_t(argInt(call, 4, 0)), uint32_t(argInt(call, 5, 0)),
                            uint32_t(argInt(call, 6, -1)), argBool(call, 7, false), &count)
              .ok())
        call->result = rt.number(double(count));
      break;
    }
    case 8: done(drawInto(call, core)); break;
    case 9: {
      BitmapDataCore* source;
      ScriptRect r;
      ScriptPoint p;
      if (int32_t code = regionArguments(call, &source, &r, &p)) return done(code);
      if (call->argc < 5) break;
      if (bitmap::copyChannel(core, source, &r, &p, uint32_t(argInt(call, 3, 0)), uint32_t(argInt(call, 4, 0))).ok())
        done(0);
      break;
    }
    case 12: {
      if (call->argc < 3) break;
      // The generation is compared around the fill to tell whether it changed the bitmap: 1 if it
      // moved, 0 if the fill succeeded without an effect, -1 if it failed.
      const uint32_t before = core->generation();
      if (bitmap::floodFill(core, argInt(call, 0, 0), argInt(call, 1, 0), uint32_t(argInt(call, 2, 0))).ok())
        done(core->generation() != before ? 1 : 0);
      break;
    }
    case 13: {
      if (call->argc < 2) break;
      SRECT out{};
      bool found = false;
      // When no pixel matches, the call succeeds with `found` false and the answer stays -1 and
      // not an empty rectangle.
      if (bitmap::getColorBoundsRect(core, uint32_t(argInt(call, 0, 0)), uint32_t(argInt(call, 1, 0)),
                                     argBool(call, 2, true), &out, &found)
              .ok() &&
          found)
        call->result = rectangleValue(call, out);
      break;
    }
    case 14: {
      if (call->argc < 6) break;
      // Clamped before the unsigned cast, since it also sizes the offset list: -3 becomes 0 and
      // 100 becomes 30.
      const uint32_t octaves = uint32_t(std::clamp(argInt(call, 2, 0), 0, 30));
      std::vector<bitmap::OctaveOffset> offsets;
      const bool hasOffsets = call->argc > 8 && lg::legacyObjectOf(call->args[8]);
      if (hasOffsets) {
        lg::LegacyObject* a = lg::legacyObjectOf(call->args[8]);
        offsets.resize(octaves);
        ScriptPoint same;
        // An object that reads as a point gives every octave the same offset. Otherwise it is
        // taken as an array with one point per octave, and an entry that is absent or unreadable
        // keeps its default offset.
        if (pointOf(rt, call->args[8], &same)) {
          for (auto& o : offsets) o = {same.x, same.y};
        } else {
          for (uint32_t i = 0; i < octaves; ++i) {
            lg::LegacyValue e = lg::kLegacyUndefined;
            ScriptPoint p;
            if (a->getElement(int32_t(i), &e) && pointOf(rt, e, &p)) offsets[i] = {p.x, p.y};
          }
        }
      }
      if (bitmap::perlinNoise(core, argNumber(call, 0, 0), argNumber(call, 1, 0), octaves, argInt(call, 3, 0),
                              argBool(call, 4, false), argBool(call, 5, false), uint32_t(argInt(call, 6, 7)),
                              argBool(call, 7, false), hasOffsets ? &offsets : nullptr)
              .ok())
        done(0);
      break;
    }
    case 15: {
      ScriptRect r;
      if (call->argc < 1 || !rectOf(rt, call->args[0], &r)) return done(-2);
      LegacyColorNumbers* numbers = call->argc > 1 ? legacyColorNumbers(lg::legacyObjectOf(call->args[1])) : nullptr;
      if (!numbers) return done(-3);
      const ColorTransformRecord ct = colorTransformRecordOf(*numbers);
      (void)bitmap::colorTransform(core, &r, &ct);
      break;
    }
    case 16: {
      ScriptPoint first;
      if (call->argc < 3 || !pointOf(rt, call->args[0], &first)) return done(-2);
      // Thresholds are limited to 0 to 255 before the cast, so -1 becomes 0 and not a huge
      // unsigned value.
      const uint32_t firstThreshold = uint32_t(std::clamp(argInt(call, 1, 0), 0, 255));
      bitmap::HitTestTarget second;
      ScriptPoint secondPoint;
      uint32_t secondThreshold = 1;
      lg::LegacyObject* other = lg::legacyObjectOf(call->args[2]);
      // The target is tried as a bitmap, then a rectangle, then a point, and the first match wins.
      // An object readable as both rectangle and point therefore counts as a rectangle. Only the
      // bitmap form needs a further point, and fails with -4 without one.
      if (BitmapDataCore* b = legacyBitmapCore(other)) {
        if (!b->hasPixels()) return done(-3);
        if (call->argc < 4 || !pointOf(rt, call->args[3], &secondPoint)) return done(-4);
        second.kind = bitmap::HitTestTarget::Kind::Bitmap;
        second.bitmap = b;
        secondThreshold = uint32_t(std::clamp(argInt(call, 4, 1), 0, 255));
      } else if (rectOf(rt, call->args[2], &second.rect)) {
        second.kind = bitmap::HitTestTarget::Kind::Rectangle;
      } else if (pointOf(rt, call->args[2], &second.point)) {
        second.kind = bitmap::HitTestTarget::Kind::Point;
      }
      bool hit = false;
      if (bitmap::hitTest(core, &first, firstThreshold, second,
                          second.kind == bitmap::HitTestTarget::Kind::Bitmap ? &secondPoint : nullptr,
                          secondThreshold, &hit)
              .ok())
        call->result = lg::legacyBooleanWord(hit);
      break;
    }
    case 17: {
      BitmapDataCore* source;
      ScriptRect r;
      ScriptPoint p;
      if (int32_t code = regionArguments(call, &source, &r, &p)) return done(code);
      std::vector<int32_t> channels[4];
      bool present[4] = {};
      // Arguments 3 to 6 are the four channel tables. One that is not an object is passed on as
      // null, which differs from a table of 256 zeros.
      for (int c = 0; c < 4; ++c) {
        lg::LegacyObject* a = call->argc > 3 + c ? lg::legacyObjectOf(call->args[3 + c]) : nullptr;
        if (a) channels[c] = palette(rt, a), present[c] = true;
      }
      (void)bitmap::paletteMap(core, source, &r, &p, present[0] ? &channels[0] : nullptr,
                               present[1] ? &channels[1] : nullptr, present[2] ? &channels[2] : nullptr,
                               present[3] ? &channels[3] : nullptr);
      break;
    }
    case 18: {
      BitmapDataCore* source;
      ScriptRect r;
      ScriptPoint p;
      if (int32_t code = regionArguments(call, &source, &r, &p)) return done(code);
      // Limits each multiplier to 0 to 256 before the unsigned cast: 300 becomes 256 and -5
      // becomes 0. When absent, the first three count as 0 and the last as 256.
      auto multiplier = [&](int32_t i, int32_t fallback) { return uint32_t(std::clamp(argInt(call, i, fallback), 0, 256)); };
      (void)bitmap::merge(core, source, &r, &p, multiplier(3, 0), multiplier(4, 0), multiplier(5, 0),
                          multiplier(6, 256));
      break;
    }
    case 19: {
      if (call->argc < 1) break;
      const int32_t low = std::clamp(argInt(call, 1, 0), 0, 255);
      // The upper bound is clamped from `low` upwards, so the range cannot be inverted: low 200
      // with high 100 gives 200 to 200.
      const int32_t high = std::clamp(argInt(call, 2, 255), low, 255);
      if (bitmap::noise(core, argInt(call, 0, 0), uint32_t(low), uint32_t(high), uint32_t(argInt(call, 3, 7)),
                        argBool(call, 4, false))
              .ok())
        done(0);
      break;
    }
    case 20: {
      BitmapDataCore* source;
      ScriptRect r;
      ScriptPoint p;
      if (int32_t code = regionArguments(call, &source, &r, &p)) return done(code);
      int32_t next = 0;
      (void)bitmap::pixelDissolve(core, source, &r, &p, argInt(call, 3, 0), argInt(call, 4, 0), 0, version, &next);
      break;
    }
    case 21: {
      BitmapDataCore* copy = BitmapDataCore::clone(*core);
      if (!copy || !copy->hasPixels()) {
        if (copy) copy->removeUser(nullptr);
        break;
      }
      lg::LegacyObject* o = rt.newObject();
      adoptNewCore(rt, o, copy);
      // The copy takes the prototype of the object it was cloned from, so a clone of a subclass
      // instance stays one. No constructor is run.
      if (lg::LegacyObject* proto = self->getPrototype())
        o->setPrototypeMember(rt.fromObject(proto), lg::LegacyAttribute::kDontEnum | lg::LegacyAttribute::kDontDelete);
      call->result = rt.fromObject(o);
      break;
    }
    case 22:
      // Only the pixels go. The object keeps its core, whose hasPixels check then turns later
      // calls away with -1. The dirty mark uses the size saved before this step.
      core->dispose();
      core->markDirty(whole);
      break;
    case 23: {
      ScriptRect r;
      // Checked before the rectangle. Finding a filter proves there are at least two arguments, so
      // reading argument 0 below needs no check of its own.
      filters::FilterRecord* filter = call->argc > 1 ? legacyFilterRecord(lg::legacyObjectOf(call->args[1])) : nullptr;
      if (!filter) return done(-2);
      if (!rectOf(rt, call->args[0], &r)) break;
      SRECT out{};
      if (bitmap::generateFilterRect(core, &r, filter, &out).ok()) call->result = rectangleValue(call, out);
      break;
    }
    case 24: {
      BitmapDataCore* other = call->argc > 0 ? legacyBitmapCore(lg::legacyObjectOf(call->args[0])) : nullptr;
      if (!other || !other->hasPixels()) return done(-2);
      int32_t code = 0;
      bitmap::CoreRef difference;
      if (!bitmap::compare(core, other, &code, &difference).ok()) return done(-2);
      // Code 1 means the comparison produced a difference bitmap; any other code is itself the
      // answer. The difference's reference is released into wrapCore, which uses it up.
      if (code != 1) return done(code);
      call->result = difference ? wrapCore(rt, difference.release()) : lg::kLegacyUndefined;
      break;
    }
    case 100: call->result = rt.number(core->width()); break;
    case 102: call->result = rt.number(core->height()); break;
    case 104: call->result = rectangleValue(call, whole); break;
    case 106: call->result = lg::legacyBooleanWord(core->transparent()); break;
    default: break;
  }
}

}  // namespace

// Ties the script class to its dispatcher. Until this has run, calls on the class do not reach the
// switch above.
void registerLegacyBitmapNatives() {
  lg::registerLegacyNativeDispatcher(LegacyDisplayClass::kBitmapData, &bitmapDispatch);
}

}  // namespace qz
