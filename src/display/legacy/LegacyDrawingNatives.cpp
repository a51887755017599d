// The drawing methods of movie clips (class 901): each draws into the
// vector command list of the clip `this` stands for, the same list the
// ActionScript 3 Graphics object of a sprite draws into.
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "display/legacy/LegacyClipOperations.h"
#include "display/legacy/LegacyDisplayCalls.h"
#include "display/legacy/LegacyDisplayNatives.h"
#include "display/list/DisplayNode.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyValueHelpers.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/vector/CoreBitmapUse.h"
#include "render/vector/VectorCommandList.h"

namespace qz {

namespace lg = legacy;

namespace {

// The method indices that prepareArguments and drawingDispatch switch on. Index 10 has no entry
// and falls to the default case, which does nothing.
constexpr uint32_t kCreateEmpty = 0, kBeginFill = 1, kBeginGradientFill = 2, kMoveTo = 3, kLineTo = 4, kCurveTo = 5,
                   kLineStyle = 6, kEndFill = 7, kClear = 8, kLineGradientStyle = 9, kBeginBitmapFill = 11,
                   kScale9Grid = 12, kSetScale9Grid = 13;

// Pixels to twips; NaN is 0 and huge values saturate.
int32_t twips(double pixels) {
  // Rounds to the nearest twip, ties going to the even one in the default rounding mode: 0.125
  // pixels is 2.5 twips and gives 2, 0.375 is 7.5 and gives 8. The clamp comes before the cast,
  // which is undefined for values outside int32.
  const double t = pixels * 20;
  if (!(t == t)) return 0;
  return int32_t(std::nearbyint(std::clamp(t, double(INT32_MIN), double(INT32_MAX))));
}

// Cuts toward zero where twips rounds, so 7.9 gives 7 and -1.7 gives -1. NaN is 0, and the clamp
// keeps the cast in range.
int32_t truncated(double d) {
  if (!(d == d)) return 0;
  return int32_t(std::clamp(std::trunc(d), double(INT32_MIN), double(INT32_MAX)));
}

// Looks at the tag without converting, so a string such as "5" is not a number here.
bool isNumber(lg::LegacyValue v) {
  const uint32_t tag = lg::legacyTagOf(lg::legacyHeld(v));
  return tag == lg::LegacyTag::kInteger || tag == lg::LegacyTag::kBoxedDouble;
}

// An argument passed as undefined counts the same as one left out.
bool isMissing(const lg::LegacyNativeCall* call, int32_t i) {
  return i >= call->argc || lg::legacyHeld(call->args[i]) == lg::kLegacyUndefined;
}

// Every command on the list takes the owner as its first argument, so the two travel together and
// must come from the same node.
struct Drawing {
  VectorCommandList* list = nullptr;
  VectorListOwner* owner = nullptr;
};

Drawing drawingOf(DisplayNode* node) {
  if (!node) return {};
  return Drawing{&node->graphics(), node->graphicsOwner()};
}

// The gradient's matrix: a Matrix object's a, b, c, d, tx and ty; a box
// (x, y, w, h, r) over the 32768-twip unit square; or the older nine-value
// form's a, b, d, e and its translation g, h.
bool gradientMatrix(lg::LegacyRuntime& rt, lg::LegacyObject* m, int32_t version, FixedMatrix* out) {
  FixedMatrix fm;
  fm.mode = version >= 8 ? MatrixMode::Float : MatrixMode::Fixed16;
  if (fm.isFloat()) {
    // In float mode the integer fields carry the bits of a float, so a scale of 1 has to be
    // written as the bit pattern of 1.0f.
    fm.a = fm.d = std::bit_cast<int32_t>(1.0f);
  }
  double a, b, d, v[6];
  lg::LegacyValue type = lg::kLegacyUndefined;
  // A "matrixType" member rules out the Matrix form even when a to d, tx and ty are present. Any
  // type other than "box" is then read as the nine-value form.
  const bool hasType = rt.getMemberByCString(m, "matrixType", &type);
  if (!hasType && lg::legacyMatrixFromObject(rt, m, v)) {
    // The translation goes from pixels to twips, but a to d are used as they are because they
    // already map the 32768-twip square: an a of 1 spans 32768 / 20 = 1638.4 pixels.
    FixedMatrix::set(fm, truncated(v[4] * 20), truncated(v[5] * 20), v[0], v[1], v[2], v[3]);
  } else if (hasType && rt.toText(type) == "box") {
    double x, y, w, h, r;
    if (!legacyNumberMember(rt, m, "x", &x) || !legacyNumberMember(rt, m, "y", &y) || !legacyNumberMember(rt, m, "w", &w) ||
        !legacyNumberMember(rt, m, "h", &h) || !legacyNumberMember(rt, m, "r", &r)) {
      return false;
    }
    // Scales the unit square to the box, turns it by r radians and centres it on the box's middle.
    // With x 10, w 100 and r 0, the horizontal scale is 2000 / 32768, about 0.061, and the centre
    // lies at 60 pixels or 1200 twips.
    const double sx = w * 20 / 32768, sy = h * 20 / 32768;
    const double cs = std::cos(r), sn = std::sin(r);
    FixedMatrix::set(fm, truncated((x + w / 2) * 20), truncated((y + h / 2) * 20), sx * cs, sx * sn, -sy * sn,
                     sy * cs);
  } else {
    double e, g, h;
    if (!legacyNumberMember(rt, m, "a", &a) || !legacyNumberMember(rt, m, "b", &b) || !legacyNumberMember(rt, m, "d", &d) ||
        !legacyNumberMember(rt, m, "e", &e) || !legacyNumberMember(rt, m, "g", &g) || !legacyNumberMember(rt, m, "h", &h)) {
      return false;
    }
    // Here a to e are sizes in pixels, so they need the scale to the unit square that the Matrix
    // form already contains.
    const double k = 20.0 / 32768;
    FixedMatrix::set(fm, truncated(g * 20), truncated(h * 20), a * k, b * k, d * k, e * k);
  }
  *out = fm;
  return true;
}

void gradient(lg::LegacyNativeCall* call, Drawing d, int32_t version, bool line) {
  lg::LegacyRuntime& rt = *call->runtime;
  const uint8_t lineFill = line ? 1 : 0;
  // Comes before the argument count test, so a call without arguments still reaches the list: no
  // stops, and 1 where the full form below passes 0.
  if (isMissing(call, 0)) {
    d.list->beginGradientFill(d.owner, true, 0, nullptr, nullptr, nullptr, FixedMatrix{}, 1, 0, lineFill);
    return;
  }
  const int32_t argc = call->argc;
  // Before SWF 8 exactly five arguments are accepted; from 8 on, up to three optional ones may
  // follow. Other counts draw nothing.
  if (version < 8 ? argc != 5 : (argc < 5 || argc > 8)) return;
  const std::string type = rt.toText(call->args[0]);
  if (type != "linear" && type != "radial") return;
  int32_t flags = 0;
  if (argc == 8 && type == "radial") {
    // The focal ratio is scaled to -255..255 and kept as a nine-bit two's complement number, so it
    // stays clear of the flag bits set below. 0.5 gives 127, and -0.5 gives -127, stored as 0x181.
    double f = rt.toNumber(call->args[7]) * 255;
    f = f == f ? std::clamp(std::trunc(f), -255.0, 255.0) : 0;
    flags = int32_t(f) & 0x1FF;
  }
  if (argc > 5) {
    const std::string spread = rt.toText(call->args[5]);
    if (spread == "reflect") flags |= 0x800;
    if (spread == "repeat") flags |= 0x1000;
  }
  if (argc > 6 && rt.toText(call->args[6]) == "linearRGB") flags |= 0x200;
  lg::LegacyObject* colours = lg::legacyObjectOf(call->args[1]);
  lg::LegacyObject* alphas = lg::legacyObjectOf(call->args[2]);
  lg::LegacyObject* ratios = lg::legacyObjectOf(call->args[3]);
  lg::LegacyObject* matrix = lg::legacyObjectOf(call->args[4]);
  if (!colours || !alphas || !ratios || !matrix) return;
  const int32_t n = colours->getLength();
  // The three lists are read in parallel by index, so unequal lengths reject the whole call.
  if (alphas->getLength() != n || ratios->getLength() != n) return;
  // Extra stops are cut off, not refused: ten colours under SWF 7 draw the first eight. The upper
  // limit of 16 must match the size of the arrays below.
  const uint32_t stops = uint32_t(std::clamp(n, 0, version < 8 ? 8 : 16));
  uint32_t stopColours[16] = {}, stopRatios[16] = {};
  float stopAlphas[16] = {};
  for (uint32_t i = 0; i < stops; ++i) {
    lg::LegacyValue c = lg::kLegacyUndefined, a = lg::kLegacyUndefined, r = lg::kLegacyUndefined;
    colours->getElement(int32_t(i), &c);
    alphas->getElement(int32_t(i), &a);
    ratios->getElement(int32_t(i), &r);
    if (version < 8) {
      // Only numbers count before SWF 8; anything else is 0.
      auto whole = [&](lg::LegacyValue v) { return isNumber(v) ? truncated(rt.toNumber(v)) : 0; };
      stopColours[i] = uint32_t(whole(c));
      stopAlphas[i] = float(whole(a));
      stopRatios[i] = uint32_t(whole(r));
    } else {
      stopColours[i] = uint32_t(rt.toIntStrict(c));
      const double alpha = rt.toNumberStrict(a);
      // From SWF 8 on alpha keeps its fraction. NaN becomes 0, and the clamp holds the value well
      // inside the range of a float.
      stopAlphas[i] = alpha == alpha ? float(std::clamp(alpha, -1e30, 1e30)) : 0.0f;
      stopRatios[i] = uint32_t(rt.toIntStrict(r));
    }
  }
  FixedMatrix m;
  // The list is touched only after the matrix has been read, so an incomplete matrix leaves no
  // half-made fill behind.
  if (!gradientMatrix(rt, matrix, version, &m)) return;
  d.list->beginGradientFill(d.owner, type == "linear", stops, stopRatios, stopAlphas, stopColours, m, 0, flags,
                            lineFill);
}

// A BitmapData's pixels, placed by a matrix whose a to d are per texel
// (twenty twips a pixel); repeated unless argument 2 says not, smoothed when
// argument 3 says so.
void bitmapFill(lg::LegacyNativeCall* call, Drawing d) {
  lg::LegacyRuntime& rt = *call->runtime;
  bitmap::BitmapDataCore* core = call->argc > 0 ? legacyBitmapCore(lg::legacyObjectOf(call->args[0])) : nullptr;
  // An argument that is not a BitmapData, or one whose pixels are gone, records no command at all.
  if (!core || !core->hasPixels()) return;
  FixedMatrix m;
  m.mode = MatrixMode::Float;
  // Starts from the identity; legacyNumberMember writes nothing for a missing member, so a partial
  // matrix keeps these values for the rest.
  double a = 1, b = 0, c = 0, dd = 1, tx = 0, ty = 0;
  lg::LegacyObject* mo = call->argc > 1 ? lg::legacyObjectOf(call->args[1]) : nullptr;
  if (mo) {
    (void)legacyNumberMember(rt, mo, "a", &a);
    (void)legacyNumberMember(rt, mo, "b", &b);
    (void)legacyNumberMember(rt, mo, "c", &c);
    (void)legacyNumberMember(rt, mo, "d", &dd);
    (void)legacyNumberMember(rt, mo, "tx", &tx);
    (void)legacyNumberMember(rt, mo, "ty", &ty);
  }
  auto finite = [](double v) { return v == v ? v : 0.0; };
  // One texel at scale 1 covers one pixel, hence 20 twips for an a of 1. NaN becomes 0 in all six
  // numbers.
  FixedMatrix::set(m, truncated(tx * 20), truncated(ty * 20), finite(a) * 20, finite(b) * 20, finite(c) * 20,
                   finite(dd) * 20);
  const bool repeat = call->argc > 2 ? !rt.toBoolean(call->args[2]) : true;
  const bool smooth = call->argc > 3 && rt.toBoolean(call->args[3]);
  d.list->beginBitmapFill(d.owner, makeCoreBitmapUse(core, d.owner), m, repeat ? 0 : 1, smooth ? 1 : 0, 0);
}

void lineStyle(lg::LegacyNativeCall* call, Drawing d, int32_t version) {
  lg::LegacyRuntime& rt = *call->runtime;
  // A missing thickness does not skip the command: it is still recorded, with the no-line mark
  // set.
  const bool noLine = isMissing(call, 0);
  int32_t points = 1;
  if (!noLine) {
    const double t = rt.toNumber(call->args[0]);
    // Thickness is a whole number from 0 to 255: 300 gives 255, a negative value or NaN gives 0.
    points = t == t ? int32_t(std::clamp(std::nearbyint(t), 0.0, 255.0)) : 0;
  }
  const uint32_t colour = isMissing(call, 1) ? 0 : uint32_t(rt.toInt(call->args[1]));
  float alpha = 100;
  if (!isMissing(call, 2)) {
    const double a = rt.toNumber(call->args[2]);
    // Before SWF 8 alpha is a whole number, so 49.9 draws as 49; later versions keep the fraction.
    alpha = version < 8 ? float(truncated(a)) : (a == a ? float(std::clamp(a, -1e30, 1e30)) : 0.0f);
  }
  uint16_t flags = 0;
  int32_t miter = 0;
  if (version >= 8 && call->argc >= 4) {
    if (rt.toBoolean(call->args[3])) flags |= 0x1;
    auto text = [&](int32_t i) { return i < call->argc ? rt.toText(call->args[i]) : std::string(); };
    const std::string scale = text(4), caps = text(5), joints = text(6);
    // "none" sets both the "vertical" and the "horizontal" bit. A string that matches nothing sets
    // no bit, here and for caps and joints.
    if (scale == "vertical") flags |= 0x2;
    else if (scale == "horizontal") flags |= 0x4;
    else if (scale == "none") flags |= 0x6;
    if (caps == "none") flags |= 0x140;
    else if (caps == "square") flags |= 0x280;
    if (joints == "bevel") {
      flags |= 0x10;
    } else if (joints == "miter") {
      flags |= 0x20;
      // The limit is stored times 256, so 768 is a default of 3. An eighth argument replaces it
      // whatever the joint style, unless it is NaN.
      miter = 768;
    }
    if (call->argc >= 8) {
      const double limit = rt.toNumber(call->args[7]) * 256;
      if (limit == limit) miter = truncated(limit);
    }
  }
  d.list->lineStyle(d.owner, points, colour, noLine, flags, miter, alpha);
}

// Conversions that may run script are gathered here, ahead of the dispatcher's liveness check.
// Arguments that must stay objects are left alone: the gradient's arrays and matrix, the bitmap
// fill's arguments and the scale-9 rectangle.
void prepareArguments(lg::LegacyNativeCall* call, int32_t version) {
  lg::LegacyRuntime& rt = *call->runtime;
  auto numbers = [&](int32_t from, int32_t to) {
    for (int32_t i = from; i <= to && i < call->argc; ++i) rt.objectToNumberInPlace(&call->args[i]);
  };
  auto strings = [&](int32_t from, int32_t to) {
    for (int32_t i = from; i <= to && i < call->argc; ++i) rt.objectToStringInPlace(&call->args[i]);
  };
  switch (call->index) {
    case kCreateEmpty:
      if (call->argc >= 2) {
        legacyToNameInPlace(rt, &call->args[0]);
        numbers(1, 1);
      }
      break;
    case kBeginFill: numbers(0, 1); break;
    case kMoveTo:
    case kLineTo:
      if (call->argc >= 2) numbers(0, 1);
      break;
    case kCurveTo:
      if (call->argc >= 4) numbers(0, 3);
      break;
    case kLineStyle:
      numbers(0, 2);
      // Follows the SWF 8 test in lineStyle, so older movies never have the extra arguments
      // converted. Argument 3 is only read as a boolean and needs no step here.
      if (version >= 8 && call->argc >= 5) {
        strings(4, 6);
        numbers(7, 7);
      }
      break;
    case kBeginGradientFill:
    case kLineGradientStyle:
      if (call->argc >= 5) {
        strings(0, 0);
        strings(5, 6);
        numbers(7, 7);
      }
      break;
    default: break;
  }
}

void drawingDispatch(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  // The order matters: the version is read while the calling movie is known to be there, the guard
  // is taken before the conversions, and the node is looked up only after them because script run
  // in between may have removed the clip.
  const int32_t version = legacyCallVersion(call);
  LegacyCallerGuard caller(call);
  prepareArguments(call, version);
  if (!caller.alive()) return;
  DisplayNode* node = legacyNodeOfValue(rt, call->thisValue);
  if (!node) return;
  auto number = [&](int32_t i) { return i < call->argc ? rt.toNumber(call->args[i]) : 0.0; };
  switch (call->index) {
    case kBeginFill: {
      Drawing d = drawingOf(node);
      // Without a colour the fill is still recorded, marked as no fill.
      const bool noFill = isMissing(call, 0);
      const int32_t colour = noFill ? 0xFFFFFF : rt.toInt(call->args[0]);
      float alpha = 100;
      if (call->argc > 1) {
        const double a = rt.toNumber(call->args[1]);
        alpha = version < 8 ? float(truncated(a)) : (a == a ? float(std::clamp(a, -1e30, 1e30)) : 0.0f);
      }
      d.list->beginFill(d.owner, colour, noFill, alpha);
      break;
    }
    case kBeginGradientFill:
    case kLineGradientStyle: gradient(call, drawingOf(node), version, call->index == kLineGradientStyle); break;
    case kMoveTo:
    case kLineTo: {
      // A call with too few coordinates is dropped, not filled up with zeros; the same holds for
      // the curve below.
      if (call->argc < 2) break;
      Drawing d = drawingOf(node);
      const int32_t x = twips(number(0)), y = twips(number(1));
      if (call->index == kMoveTo) d.list->moveTo(d.owner, x, y);
      else d.list->lineTo(d.owner, x, y);
      break;
    }
    case kCurveTo: {
      if (call->argc < 4) break;
      Drawing d = drawingOf(node);
      d.list->curveTo(d.owner, twips(number(0)), twips(number(1)), twips(number(2)), twips(number(3)));
      break;
    }
    case kLineStyle: lineStyle(call, drawingOf(node), version); break;
    case kBeginBitmapFill: bitmapFill(call, drawingOf(node)); break;
    case kScale9Grid: {
      const SRECT& g = node->instance().scale9Grid;
      if (isEmptyRect(g)) break;
      // The grid is stored in twips and returned in pixels: xmin 200 and xmax 1200 give x 10 and
      // width 50. Widening to double before subtracting avoids integer overflow. An empty grid
      // leaves the result untouched.
      call->result = lg::makeLegacyRectangle(rt, static_cast<SwfContent*>(call->callingMovie), g.xmin / 20.0,
                                             g.ymin / 20.0, (double(g.xmax) - g.xmin) / 20.0,
                                             (double(g.ymax) - g.ymin) / 20.0);
      break;
    }
    case kSetScale9Grid: call->result = setLegacyScale9Grid(node, call); break;
    // The plain form (name, depth) is asked for, with the clip itself, not the calling movie, as
    // the source of the empty sprite.
    case kCreateEmpty: call->result = createLegacyClip(call, false, rt.clipOfValue(call->thisValue)); break;
    case kEndFill: {
      Drawing d = drawingOf(node);
      d.list->endFill(d.owner);
      break;
    }
    case kClear: {
      Drawing d = drawingOf(node);
      d.list->clear(d.owner);
      break;
    }
    default: break;
  }
}

}  // namespace

// One dispatcher serves the whole class: a new method needs an index constant, a case in
// drawingDispatch and, if its arguments may be objects to convert, an entry in prepareArguments.
void registerLegacyDrawingNatives() { lg::registerLegacyNativeDispatcher(LegacyDisplayClass::kDrawing, &drawingDispatch); }

}  // namespace qz
