// The older script layer's bitmap filter classes (1101 to 1111) and their
// base (1112): a filter object holds the same filter record the display
// list renders; the dispatchers read their constructor arguments into it
// and store every property through the record's own rules.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <strings.h>

#include "display/legacy/LegacyDisplayCalls.h"
#include "display/legacy/LegacyDisplayNatives.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyValueHelpers.h"
#include "render/filters/BlurFilter.h"
#include "render/filters/ColorMatrixFilter.h"
#include "render/filters/ConvolutionFilter.h"
#include "render/filters/DisplacementMapFilter.h"
#include "render/filters/DropShadowFilter.h"

namespace qz {

namespace lg = legacy;
using filters::FilterRecord;

namespace {

// Angles cross between script degrees and the record's radians through this constant: 45 is stored
// as about 0.785 and reads back as 45.
constexpr double kPi = 3.14159265358979323846;

// One enumerator can serve several classes and reach a different member in each: kMatrix is the
// kernel of a convolution record but the 20 values of a colour matrix record, and kColor on a
// convolution or displacement record goes to its own colour word. The order here carries no
// meaning; the order that scripts depend on is in the lists of fieldsOf.
enum Field {
  kDistance, kAngle, kColor, kAlpha, kQuality, kInner, kKnockout, kBlurX, kBlurY, kStrength, kHideObject,
  kShadowColor, kShadowAlpha, kType, kColors, kAlphas, kRatios, kMatrixX, kMatrixY, kMatrix, kDivisor, kBias,
  kPreserveAlpha, kClamp, kMapBitmap, kMapPoint, kComponentX, kComponentY, kScaleX, kScaleY, kMode,
};

// Each class's properties, getter 2k + 1 and setter 2k + 2 for the k-th.
const std::vector<Field>& fieldsOf(int32_t classId) {
  // A position in these lists is part of the native call interface. With k = 1, kAngle answers to
  // index 3 for reading and 4 for writing, so inserting or swapping an entry moves every later
  // property to other indices. The constructors take their arguments in a different order, kept
  // separately in construct.
  static const std::vector<Field> dropShadow = {kDistance, kAngle, kColor,  kAlpha, kQuality,   kInner,
                                                kKnockout, kBlurX, kBlurY, kStrength, kHideObject};
  static const std::vector<Field> blur = {kBlurX, kBlurY, kQuality};
  static const std::vector<Field> glow = {kColor, kAlpha, kQuality, kInner, kKnockout, kBlurX, kBlurY, kStrength};
  static const std::vector<Field> bevel = {kDistance,    kAngle,   kColor,    kAlpha, kShadowColor, kShadowAlpha,
                                           kQuality,     kStrength, kKnockout, kBlurX, kBlurY,       kType};
  static const std::vector<Field> gradient = {kDistance, kAngle,   kColors,   kAlphas,   kRatios, kBlurX,
                                              kBlurY,    kQuality, kStrength, kKnockout, kType};
  static const std::vector<Field> convolution = {kMatrixX,       kMatrixY, kMatrix, kDivisor, kBias,
                                                 kPreserveAlpha, kClamp,   kColor,  kAlpha};
  static const std::vector<Field> colorMatrix = {kMatrix};
  static const std::vector<Field> displacement = {kMapBitmap, kMapPoint, kComponentX, kComponentY, kScaleX,
                                                  kScaleY,    kMode,     kColor,      kAlpha};
  // An empty list makes the upper index bound in filterDispatch zero, so a class without
  // properties has every accessor index refused.
  static const std::vector<Field> none;
  switch (classId) {
    case LegacyDisplayClass::kDropShadowFilter: return dropShadow;
    case LegacyDisplayClass::kBlurFilter: return blur;
    case LegacyDisplayClass::kGlowFilter: return glow;
    case LegacyDisplayClass::kBevelFilter: return bevel;
    case LegacyDisplayClass::kGradientFilter: return gradient;
    case LegacyDisplayClass::kConvolutionFilter: return convolution;
    case LegacyDisplayClass::kColorMatrixFilter: return colorMatrix;
    case LegacyDisplayClass::kDisplacementMapFilter: return displacement;
    default: return none;
  }
}

// Guards the accessors against a method borrowed from another filter class: the receiver's kind
// must belong to the class whose dispatcher was called. The gradient class accepts two kinds
// because a single class id serves both of its constructor forms.
bool kindOfClass(int32_t classId, uint8_t kind) {
  switch (classId) {
    case LegacyDisplayClass::kDropShadowFilter: return kind == 28;
    case LegacyDisplayClass::kBlurFilter: return kind == 29;
    case LegacyDisplayClass::kGlowFilter: return kind == 30;
    case LegacyDisplayClass::kBevelFilter: return kind == 31;
    case LegacyDisplayClass::kGradientFilter: return kind == 32 || kind == 33;
    case LegacyDisplayClass::kConvolutionFilter: return kind == 34;
    case LegacyDisplayClass::kColorMatrixFilter: return kind == 35;
    case LegacyDisplayClass::kDisplacementMapFilter: return kind == 36;
    default: return false;
  }
}

// Besides freeing the record when the object goes, the address of this function marks the object's
// native data as a FilterRecord, which recordOf relies on. Any code that attaches a record must
// therefore install exactly this finalizer.
void freeRecord(lg::LegacyObject*, void* data) { delete static_cast<FilterRecord*>(data); }

// Null, an object outside the filter kinds, or a filter-kind object with another finalizer all
// give nullptr. The kind alone would not prove what the untyped native data points to; the
// finalizer comparison is what justifies the cast. The object keeps ownership of the returned
// record.
FilterRecord* recordOf(lg::LegacyObject* o) {
  if (!o || o->kind() < LegacyDisplayKind::kFirstFilter || o->kind() > LegacyDisplayKind::kLastFilter) return nullptr;
  return o->extension().finalizer == &freeRecord ? static_cast<FilterRecord*>(o->nativeData()) : nullptr;
}

// The filters whose array store is under way (a store that runs script
// may reach the same filter again).
std::unordered_set<const FilterRecord*>& busyFilters() {
  static std::unordered_set<const FilterRecord*> busy;
  return busy;
}

// Marks a record as busy for the life of the scope. A nested scope on the same record finds it
// already in the set, gets entered == false and leaves the mark in place when it ends, so only the
// outermost scope clears it.
struct BusyScope {
  const FilterRecord* r;
  bool entered;
  explicit BusyScope(const FilterRecord* r) : r(r), entered(busyFilters().insert(r).second) {}
  ~BusyScope() {
    if (entered) busyFilters().erase(r);
  }
};

// Despite the name, just NaN becomes 0, since it alone differs from itself; infinities pass
// through. Callers clamp first, which bounds the infinities, and then use this for the NaN that
// the clamp's comparisons let through.
double finiteOrZero(double d) { return d == d ? d : 0; }

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, hi); }

// ---- What a property reads and writes ---------------------------------------------------------

// The straight ARGB colour a colour or alpha property of the record names.
uint32_t* colourField(FilterRecord* r, Field f) {
  // Strength, knockout and the other shadow properties are also reached through this cast, so the
  // glow, bevel and gradient classes depend on their records satisfying it. The second colour is
  // chosen for the two shadow properties alone.
  if (auto* d = dynamic_cast<filters::DropShadowFilterRecord*>(r))
    return f == kShadowColor || f == kShadowAlpha ? &d->secondColor : &d->color;
  if (auto* c = dynamic_cast<filters::ConvolutionFilterRecord*>(r)) return &c->edgeColor;
  if (auto* m = dynamic_cast<filters::DisplacementMapFilterRecord*>(r)) return &m->color;
  // Records without a colour word end here. get turns the null into undefined, and set ignores the
  // write.
  return nullptr;
}

// The inverse of the kMode case in set, so the order of names must match the numbers chosen there:
// 1 is clamp, 2 is ignore, 3 is color. A mode outside 0 to 3 reads as wrap.
const char* modeName(int32_t mode) {
  static const char* const kNames[] = {"wrap", "clamp", "ignore", "color"};
  return mode >= 0 && mode < 4 ? kNames[mode] : "wrap";
}

// The record's dynamic type decides what a property means: at most the matching casts succeed, and
// a property the record does not have reads as undefined. Gradient arrays are built afresh on each
// read, so changing an element of the returned array has no effect on the filter until the array
// is assigned back.
lg::LegacyValue get(lg::LegacyRuntime& rt, FilterRecord* r, Field f) {
  auto* d = dynamic_cast<filters::DropShadowFilterRecord*>(r);
  auto* b = dynamic_cast<filters::BlurFilterRecord*>(r);
  auto* g = dynamic_cast<filters::GradientFilterRecord*>(r);
  auto* c = dynamic_cast<filters::ConvolutionFilterRecord*>(r);
  auto* m = dynamic_cast<filters::ColorMatrixFilterRecord*>(r);
  auto* x = dynamic_cast<filters::DisplacementMapFilterRecord*>(r);
  switch (f) {
    case kDistance: return d ? rt.number(d->distance) : lg::kLegacyUndefined;
    case kAngle: return d ? rt.number(d->angle * 180 / kPi) : lg::kLegacyUndefined;
    case kColor:
    case kShadowColor:
      if (uint32_t* c32 = colourField(r, f)) return rt.number(double(*c32 & 0xFFFFFF));
      return lg::kLegacyUndefined;
    case kAlpha:
    case kShadowAlpha:
      // The top byte is scaled back to 0 to 1. Storage has 256 steps, so a script that writes 0.5
      // has 127 stored and reads about 0.498.
      if (uint32_t* c32 = colourField(r, f)) return rt.number(double(*c32 >> 24) / 255);
      return lg::kLegacyUndefined;
    case kQuality:
      if (d) return rt.number(d->quality);
      return b ? rt.number(b->quality) : lg::kLegacyUndefined;
    case kInner: return d ? lg::legacyBooleanWord(d->inner) : lg::kLegacyUndefined;
    case kKnockout: return d ? lg::legacyBooleanWord(d->knockout) : lg::kLegacyUndefined;
    // The record holds the opposite sense, whether the source is drawn, so the value is inverted
    // both here and in set.
    case kHideObject: return d ? lg::legacyBooleanWord(!d->compositeSource) : lg::kLegacyUndefined;
    case kBlurX:
      if (d) return rt.number(d->blurX);
      return b ? rt.number(b->blurX) : lg::kLegacyUndefined;
    case kBlurY:
      if (d) return rt.number(d->blurY);
      return b ? rt.number(b->blurY) : lg::kLegacyUndefined;
    // Strength is stored in 256ths: 384 reads as 1.5.
    case kStrength: return d ? rt.number(d->strength / 256.0) : lg::kLegacyUndefined;
    case kType:
      if (!d) return lg::kLegacyUndefined;
      // fullBevel is tested first, so inner matters just when the bevel is not full.
      return rt.string(d->fullBevel ? "full" : d->inner ? "inner" : "outer");
    case kColors:
    case kAlphas:
    case kRatios: {
      if (!g) return lg::kLegacyUndefined;
      lg::LegacyObject* a = rt.newArray(g->gradient.count);
      for (uint32_t i = 0; i < g->gradient.count; ++i) {
        // Colour and alpha share one word per stop while ratios sit in a parallel array. All three
        // properties loop to the same count, so the arrays they return describe the same stops.
        const uint32_t argb = g->gradient.colors[i];
        const double v = f == kColors   ? double(argb & 0xFFFFFF)
                         : f == kAlphas ? double(argb >> 24) / 255
                                        : double(g->gradient.ratios[i]);
        a->appendElement(rt.number(v));
      }
      return rt.fromObject(a);
    }
    case kMatrixX: return c ? rt.number(c->matrixX) : lg::kLegacyUndefined;
    case kMatrixY: return c ? rt.number(c->matrixY) : lg::kLegacyUndefined;
    case kMatrix:
      if (c) return lg::makeLegacyNumberArray(rt, c->matrix.data(), int32_t(c->matrix.size()));
      if (m) return lg::makeLegacyNumberArray(rt, m->matrix.data(), int32_t(m->matrix.size()));
      return lg::kLegacyUndefined;
    case kDivisor: return c ? rt.number(c->divisor) : lg::kLegacyUndefined;
    case kBias: return c ? rt.number(c->bias) : lg::kLegacyUndefined;
    case kPreserveAlpha: return c ? lg::legacyBooleanWord(c->preserveAlpha) : lg::kLegacyUndefined;
    case kClamp: return c ? lg::legacyBooleanWord(c->clamp) : lg::kLegacyUndefined;
    case kComponentX: return x ? rt.number(x->componentX) : lg::kLegacyUndefined;
    case kComponentY: return x ? rt.number(x->componentY) : lg::kLegacyUndefined;
    case kScaleX: return x ? rt.number(x->scaleX) : lg::kLegacyUndefined;
    case kScaleY: return x ? rt.number(x->scaleY) : lg::kLegacyUndefined;
    case kMode: return x ? rt.string(modeName(x->mode)) : lg::kLegacyUndefined;
    case kMapPoint: return x ? lg::makeLegacyPoint(rt, nullptr, x->mapPointX, x->mapPointY) : lg::kLegacyUndefined;
    case kMapBitmap: return x ? legacyWrapBitmapCore(rt, x->mapBitmap()) : lg::kLegacyUndefined;
  }
  return lg::kLegacyUndefined;
}

// Tells filterDispatch whether a setter's argument is to be turned into a number before the store.
// A new Field counts as numeric unless listed here, so text, array, object and boolean properties
// must be added to the list.
bool isNumericField(Field f) {
  switch (f) {
    case kType: case kColors: case kAlphas: case kRatios: case kMatrix: case kMapBitmap: case kMapPoint: case kMode:
    case kInner: case kKnockout: case kHideObject: case kPreserveAlpha: case kClamp:
      return false;
    default: return true;
  }
}

// Stores one of the three parallel gradient arrays. Colours set the stop count, alphas fill the
// stops that exist, and ratios can lower the count, so colours have to be stored first for the
// other two to apply to the new stops.
void setStops(lg::LegacyRuntime& rt, filters::GradientFilterRecord* g, Field f, lg::LegacyValue v) {
  lg::LegacyObject* a = lg::legacyObjectOf(v);
  // A value that is not an object leaves the gradient as it was, with one exception: null for
  // alphas goes on with no array and makes every stop opaque.
  if (!a && !(f == kAlphas && lg::legacyHeld(v) == lg::kLegacyNull)) return;
  const int32_t length = a ? a->getLength() : 0;
  auto element = [&](int32_t i, lg::LegacyValue* out) { return a && i < length && a->getElement(i, out); };
  if (f == kColors) {
    // At most 16 stops are kept; an array of 20 colours uses its first 16.
    const int32_t n = std::clamp(length, 0, 16);
    for (int32_t i = 0; i < n; ++i) {
      lg::LegacyValue e = lg::kLegacyUndefined;
      element(i, &e);
      uint32_t& stop = g->gradient.colors[i];
      // The alpha byte already in the slot survives, so assigning new colours does not reset the
      // alphas.
      stop = (stop & 0xFF000000u) | (uint32_t(rt.toInt(e)) & 0xFFFFFF);
    }
    g->gradient.count = uint8_t(n);
  } else if (f == kAlphas) {
    for (int32_t i = 0; i < g->gradient.count; ++i) {
      lg::LegacyValue e = lg::kLegacyUndefined;
      // Stops beyond the end of the alpha array become opaque. With three stops and the array
      // [0.5], the bytes are 128, 255 and 255: 0.5 * 255 + 0.5 is 128, rounded here where the
      // single alpha property truncates to 127. An entry that converts to NaN gives 0.
      uint32_t byte = 255;
      if (element(i, &e)) {
        const double s = rt.toNumber(e) * 255 + 0.5;
        byte = s == s ? uint32_t(std::clamp(s, 0.0, 255.0)) : 0;
      }
      g->gradient.colors[i] = (g->gradient.colors[i] & 0xFFFFFF) | (byte << 24);
    }
  } else {
    // A short ratio array drops the stops it does not cover, so three colours with two ratios
    // leave two stops. A longer one cannot add stops.
    const int32_t n = std::clamp(length, 0, int32_t(g->gradient.count));
    for (int32_t i = 0; i < n; ++i) {
      lg::LegacyValue e = lg::kLegacyUndefined;
      element(i, &e);
      g->gradient.ratios[i] = uint8_t(clampInt(rt.toInt(e), 0, 255));
    }
    g->gradient.count = uint8_t(n);
  }
  // Has to follow the changes to stops and count, as the ramp is rebuilt from them.
  g->rebuildRamp();
}

// Every property store, from a setter or from construct, passes through here, so defaults and
// script values obey the same ranges. A property the record's type does not have is ignored.
void set(lg::LegacyRuntime& rt, FilterRecord* r, Field f, lg::LegacyValue v) {
  auto* d = dynamic_cast<filters::DropShadowFilterRecord*>(r);
  auto* b = dynamic_cast<filters::BlurFilterRecord*>(r);
  auto* g = dynamic_cast<filters::GradientFilterRecord*>(r);
  auto* c = dynamic_cast<filters::ConvolutionFilterRecord*>(r);
  auto* m = dynamic_cast<filters::ColorMatrixFilterRecord*>(r);
  auto* x = dynamic_cast<filters::DisplacementMapFilterRecord*>(r);
  // Blur sizes are held to 0 to 255, with NaN taken as 0; 300 is stored as 255.
  auto blur = [&](double n) { return n == n ? std::clamp(n, 0.0, 255.0) : 0.0; };
  // Any write to a displacement record clears this flag, whichever property it is, including
  // writes that are then abandoned.
  if (x) x->maxOffsetsKnown = false;
  switch (f) {
    case kDistance:
      if (d) d->distance = rt.toNumber(v);
      return;
    case kAngle:
      // The remainder is taken in degrees before converting and keeps its sign: 405 is stored as
      // 45 degrees in radians, and -90 stays -90.
      if (d) d->angle = std::fmod(rt.toNumber(v), 360.0) * kPi / 180;
      return;
    case kColor:
    case kShadowColor:
      // Only the low 24 bits of the value are used and the alpha byte is kept, so colour and alpha
      // can be set in either order.
      if (uint32_t* c32 = colourField(r, f)) *c32 = (*c32 & 0xFF000000u) | (uint32_t(rt.toInt(v)) & 0xFFFFFF);
      return;
    case kAlpha:
    case kShadowAlpha:
      if (uint32_t* c32 = colourField(r, f)) {
        // The clamp deals with out-of-range and infinite input, then finiteOrZero with NaN. The
        // multiplication by 255 is truncated, so 0.5 becomes 127.
        const double a = finiteOrZero(std::clamp(rt.toNumber(v), 0.0, 1.0));
        *c32 = (*c32 & 0xFFFFFF) | (uint32_t(a * 255) << 24);
      }
      return;
    case kQuality:
      if (d) d->quality = clampInt(rt.toInt(v), 0, 15);
      if (b) b->quality = clampInt(rt.toInt(v), 0, 15);
      return;
    case kInner:
      if (d) d->inner = rt.toBoolean(v);
      return;
    case kKnockout:
      if (d) d->knockout = rt.toBoolean(v);
      return;
    case kHideObject:
      if (d) d->compositeSource = !rt.toBoolean(v);
      return;
    case kBlurX:
      if (d) d->blurX = blur(rt.toNumber(v));
      if (b) b->blurX = blur(rt.toNumber(v));
      return;
    case kBlurY:
      if (d) d->blurY = blur(rt.toNumber(v));
      if (b) b->blurY = blur(rt.toNumber(v));
      return;
    case kStrength:
      if (d) {
        // Scaling comes before the limit: 65280 is 255 * 256, so a strength of 300 becomes 76800,
        // is cut to 65280 and reads back as 255. NaN is tested separately because converting it to
        // an integer is undefined.
        const double s = rt.toNumber(v) * 256;
        d->strength = s == s ? int32_t(std::clamp(s, 0.0, 65280.0)) : 0;
      }
      return;
    case kType:
      if (d) {
        // The comparison is exact and case-sensitive, and any text other than inner or outer
        // selects the full bevel.
        const std::string t = rt.toText(v);
        d->inner = t == "inner";
        d->fullBevel = t != "inner" && t != "outer";
      }
      return;
    case kColors:
    case kAlphas:
    case kRatios:
      if (g) setStops(rt, g, f, v);
      return;
    case kMatrixX:
    case kMatrixY:
      if (c) {
        // One side changes and the other is passed on as it stands. Going through resizeMatrix
        // rather than assigning the side keeps the kernel's storage in step with its dimensions.
        const int32_t side = clampInt(rt.toInt(v), 0, 15);
        (void)c->resizeMatrix(f == kMatrixX ? side : c->matrixX, f == kMatrixY ? side : c->matrixY);
      }
      return;
    case kMatrix: {
      lg::LegacyObject* a = lg::legacyObjectOf(v);
      if (!a) return;
      // Reading elements can run script that assigns this same matrix again. That inner store
      // finds the record busy and returns, so the outer store completes alone.
      BusyScope busy(r);
      if (!busy.entered) return;
      if (c) {
        const int32_t n = std::max(a->getLength(), 0);
        // The values are collected locally before the record is touched, so script run by an
        // element's conversion still sees the old matrix. Missing elements stay 0.
        std::vector<float> values(size_t(n), 0.0f);
        for (int32_t i = 0; i < n; ++i) {
          lg::LegacyValue e = lg::kLegacyUndefined;
          if (a->getElement(i, &e)) values[size_t(i)] = float(rt.toNumber(e));
        }
        // The array's length need not equal the product of the sides, so the record is resized to
        // its current dimensions right after taking the values.
        c->matrix = std::move(values);
        (void)c->resizeMatrix(c->matrixX, c->matrixY);
      } else if (m) {
        // Exactly 20 values are taken: a shorter array is filled up with zeros and further
        // elements are ignored.
        std::array<float, 20> values{};
        for (int32_t i = 0; i < 20; ++i) {
          lg::LegacyValue e = lg::kLegacyUndefined;
          if (a->getElement(i, &e)) values[size_t(i)] = float(rt.toNumber(e));
        }
        m->matrix = values;
        // prepareMatrix has to run again after the values change, as it works from the matrix just
        // stored.
        m->prepareMatrix();
      }
      return;
    }
    case kDivisor:
      if (c) c->divisor = float(rt.toNumber(v));
      return;
    case kBias:
      if (c) c->bias = float(rt.toNumber(v));
      return;
    case kPreserveAlpha:
      if (c) c->preserveAlpha = rt.toBoolean(v);
      return;
    case kClamp:
      if (c) c->clamp = rt.toBoolean(v);
      return;
    case kComponentX:
      if (x) x->componentX = rt.toInt(v);
      return;
    case kComponentY:
      if (x) x->componentY = rt.toInt(v);
      return;
    case kScaleX:
    case kScaleY:
      if (x) {
        // Scales are limited to plus or minus 65535, and NaN becomes 0.
        const float s = float(finiteOrZero(std::clamp(rt.toNumber(v), -65535.0, 65535.0)));
        (f == kScaleX ? x->scaleX : x->scaleY) = s;
      }
      return;
    case kMode:
      if (x) {
        const std::string t = rt.toText(v);
        // Unrecognised text selects 0, which modeName reports as wrap.
        x->mode = t == "clamp" ? 1 : t == "ignore" ? 2 : t == "color" ? 3 : 0;
      }
      return;
    case kMapPoint:
      if (x) {
        int32_t px = 0, py = 0;
        // Both coordinates go into locals first, so a value that does not convert to a point
        // leaves the stored one whole.
        if (!lg::legacyObjectToPoint(rt, v, &px, &py)) return;
        x->mapPointX = px;
        x->mapPointY = py;
      }
      return;
    case kMapBitmap:
      if (x) x->setMapBitmap(legacyBitmapCore(lg::legacyObjectOf(v)));
      return;
  }
}

// ---- Constructors --------------------------------------------------------------------------------

// The k-th argument, or the default.
struct Arguments {
  lg::LegacyNativeCall* call;
  // The fallback stands in for an absent argument, not for an undefined one: undefined passed
  // explicitly goes on to set as it is.
  lg::LegacyValue at(int32_t i, lg::LegacyValue fallback) const { return i < call->argc ? call->args[i] : fallback; }
};

// Builds the record for a class and hands ownership to the caller, or returns null for a class it
// does not know. bevelForm matters to the gradient class alone.
std::unique_ptr<FilterRecord> construct(int32_t classId, bool bevelForm, lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  Arguments a{call};
  auto n = [&](double d) { return rt.number(d); };
  // An entry's position in the list is its argument position, so each list below is the
  // constructor's signature. A drop shadow built with the single argument 10 gets distance 10 and
  // takes the other ten values from the list. Stores run from left to right, which matters where
  // one property depends on another.
  auto apply = [&](FilterRecord* r, std::initializer_list<std::pair<Field, lg::LegacyValue>> fields) {
    int32_t i = 0;
    for (const auto& [field, fallback] : fields) set(rt, r, field, a.at(i++, fallback));
  };
  const lg::LegacyValue no = lg::kLegacyFalse;
  switch (classId) {
    case LegacyDisplayClass::kDropShadowFilter: {
      auto r = std::make_unique<filters::DropShadowFilterRecord>();
      apply(r.get(), {{kDistance, n(4)}, {kAngle, n(45)}, {kColor, n(0)}, {kAlpha, n(1)}, {kBlurX, n(4)},
                      {kBlurY, n(4)}, {kStrength, n(1)}, {kQuality, n(1)}, {kInner, no}, {kKnockout, no},
                      {kHideObject, no}});
      return r;
    }
    case LegacyDisplayClass::kBlurFilter: {
      auto r = std::make_unique<filters::BlurFilterRecord>();
      apply(r.get(), {{kBlurX, n(4)}, {kBlurY, n(4)}, {kQuality, n(1)}});
      return r;
    }
    case LegacyDisplayClass::kGlowFilter: {
      auto r = std::make_unique<filters::GlowFilterRecord>();
      apply(r.get(), {{kColor, n(0xFF0000)}, {kAlpha, n(1)}, {kBlurX, n(6)}, {kBlurY, n(6)}, {kStrength, n(2)},
                      {kQuality, n(1)}, {kInner, no}, {kKnockout, no}});
      return r;
    }
    case LegacyDisplayClass::kBevelFilter: {
      auto r = std::make_unique<filters::BevelFilterRecord>();
      apply(r.get(), {{kDistance, n(4)}, {kAngle, n(45)}, {kColor, n(0xFFFFFF)}, {kAlpha, n(1)},
                      {kShadowColor, n(0)}, {kShadowAlpha, n(1)}, {kBlurX, n(4)}, {kBlurY, n(4)},
                      {kStrength, n(1)}, {kQuality, n(1)}, {kType, rt.string("inner")}, {kKnockout, no}});
      return r;
    }
    case LegacyDisplayClass::kGradientFilter: {
      auto r = std::make_unique<filters::GradientFilterRecord>(bevelForm);
      // Undefined is not an object, so setStops returns early and omitted arrays leave the new
      // record's gradient unchanged. Colours precede alphas and ratios because they establish the
      // stop count.
      const lg::LegacyValue none = lg::kLegacyUndefined;
      apply(r.get(), {{kDistance, n(4)}, {kAngle, n(45)}, {kColors, none}, {kAlphas, none}, {kRatios, none},
                      {kBlurX, n(4)}, {kBlurY, n(4)}, {kStrength, n(1)}, {kQuality, n(1)},
                      {kType, rt.string("inner")}, {kKnockout, no}});
      return r;
    }
    case LegacyDisplayClass::kConvolutionFilter: {
      auto r = std::make_unique<filters::ConvolutionFilterRecord>();
      // Both sides come before the matrix, so that the kernel is fitted to its final dimensions
      // when the array is stored.
      apply(r.get(), {{kMatrixX, n(0)}, {kMatrixY, n(0)}, {kMatrix, lg::kLegacyUndefined}, {kDivisor, n(1)},
                      {kBias, n(0)}, {kPreserveAlpha, lg::kLegacyTrue}, {kClamp, lg::kLegacyTrue}, {kColor, n(0)},
                      {kAlpha, n(0)}});
      return r;
    }
    case LegacyDisplayClass::kColorMatrixFilter: {
      auto r = std::make_unique<filters::ColorMatrixFilterRecord>();
      // Prepared up front because the store below prepares the matrix only when it receives an
      // array; without an argument, or with one that is not an object, this is the sole call.
      r->prepareMatrix();
      if (call->argc > 0) set(rt, r.get(), kMatrix, call->args[0]);
      return r;
    }
    case LegacyDisplayClass::kDisplacementMapFilter: {
      auto r = std::make_unique<filters::DisplacementMapFilterRecord>();
      apply(r.get(), {{kMapBitmap, lg::kLegacyUndefined}, {kMapPoint, lg::kLegacyUndefined}, {kComponentX, n(0)},
                      {kComponentY, n(0)}, {kScaleX, n(0)}, {kScaleY, n(0)}, {kMode, rt.string("wrap")},
                      {kColor, n(0)}, {kAlpha, n(0)}});
      return r;
    }
    default: return nullptr;
  }
}

// Which constructor arguments are numbers, by class.
bool numericConstructorArgument(int32_t classId, int32_t i) {
  // The positions mirror the lists in construct and must change with them. For convolution, 2 is
  // the matrix and 5 and 6 are booleans; for displacement, 0 and 1 are the bitmap and the point
  // and 6 is the mode. The colour matrix class takes an array, so it falls to the default.
  switch (classId) {
    case LegacyDisplayClass::kDropShadowFilter: return i <= 7;
    case LegacyDisplayClass::kBlurFilter: return i <= 2;
    case LegacyDisplayClass::kGlowFilter: return i <= 5;
    case LegacyDisplayClass::kBevelFilter: return i <= 9;
    case LegacyDisplayClass::kGradientFilter: return i <= 1 || (i >= 5 && i <= 8);
    case LegacyDisplayClass::kConvolutionFilter: return i <= 1 || i == 3 || i == 4 || i == 7 || i == 8;
    case LegacyDisplayClass::kDisplacementMapFilter: return i >= 2 && i != 6;
    default: return false;
  }
}

// Runs a native call in fixed stages: convert the arguments, resolve the receiver, then construct
// or access a property. Conversion happens even when the receiver is later refused, so its script
// side effects do not depend on the receiver.
void filterDispatch(int32_t classId, lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  const uint32_t index = uint32_t(call->index);
  // The gradient class has two constructors, index 0 and index 1000, the latter asking for the
  // bevel form.
  const bool constructor = index == 0 || (classId == LegacyDisplayClass::kGradientFilter && index == 1000);
  const std::vector<Field>& fields = fieldsOf(classId);
  if (constructor) {
    // Object arguments become numbers in argument order before a record exists, so script run by a
    // conversion cannot meet a half-built filter, and set then works on the converted values.
    for (int32_t i = 0; i < call->argc; ++i)
      if (numericConstructorArgument(classId, i)) rt.objectToNumberInPlace(&call->args[i]);
    // Argument 9 of the gradient constructor is the type, which set compares as text.
    if (classId == LegacyDisplayClass::kGradientFilter && call->argc > 9) rt.objectToStringInPlace(&call->args[9]);
  } else if (index >= 1 && index <= fields.size() * 2 && index % 2 == 0 && call->argc > 0 &&
             isNumericField(fields[(index - 1) / 2])) {
    // Reached for setters of numeric properties: on a drop shadow, index 4 gives (4 - 1) / 2 = 1,
    // which is kAngle.
    rt.objectToNumberInPlace(&call->args[0]);
  }
  lg::LegacyObject* self = rt.legacyToObject(call->thisValue);
  if (!self) return;
  if (constructor) {
    // Called as a plain function, or on an object that is not bare, the constructor does nothing,
    // so a record already attached is not replaced and lost.
    if (!call->construct || !self->isBareObject()) return;
    std::unique_ptr<FilterRecord> r = construct(classId, index == 1000, call);
    if (!r) {
      call->thisValue = lg::kLegacyUndefined;
      return;
    }
    setLegacyFilterVersion(r.get(), legacyCallVersion(call));
    // The kind must be read before release() empties the pointer on the next line. Kind, data and
    // finalizer all have to be set for recordOf to accept the object.
    self->setKind(uint8_t(r->legacyObjectKind()));
    self->setNativeData(r.release());
    self->setNativeDataFinalizer(&freeRecord);
    return;
  }
  // As the index is unsigned, a negative one becomes very large and fails the upper bound. Refused
  // calls leave the result untouched.
  if (index < 1 || index > fields.size() * 2 || !kindOfClass(classId, self->kind())) return;
  FilterRecord* r = recordOf(self);
  if (!r) return;
  // Getter and setter reduce to the same position: 5 and 6 both give 2.
  const Field field = fields[(index - 1) / 2];
  if (index % 2 == 1) {
    call->result = get(rt, r, field);
  } else if (call->argc > 0) {
    set(rt, r, field, call->args[0]);
  }
}

// A registered dispatcher receives just the call, so each instantiation supplies its class id as a
// template argument.
template <int32_t kClass>
void dispatchOf(lg::LegacyNativeCall* call) {
  filterDispatch(kClass, call);
}

// Class 1112: clone.
void baseDispatch(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->index != 1) return;
  lg::LegacyObject* self = rt.legacyToObject(call->thisValue);
  // recordOf accepts null, so a receiver that could not become an object and one that is no filter
  // end in the same return.
  FilterRecord* r = recordOf(self);
  if (!r) return;
  lg::LegacyObject* copy = rt.newObject();
  call->result = rt.fromObject(copy);
  copy->setKind(self->kind());
  // The copy owns its own clone of the record, so later property changes on either object do not
  // reach the other.
  copy->setNativeData(r->clone().release());
  copy->setNativeDataFinalizer(&freeRecord);
  // The prototype is shared with the receiver, so a clone of a script subclass keeps its methods.
  // Other members that script added to the receiver are not carried over.
  if (lg::LegacyObject* proto = self->getPrototype())
    copy->setPrototypeMember(rt.fromObject(proto), lg::LegacyAttribute::kDontEnum | lg::LegacyAttribute::kDontDelete);
}

}  // namespace

// Gives code outside this unit the same checked access as the dispatchers: nullptr for anything
// that is not a filter object, otherwise a record still owned by the object.
FilterRecord* legacyFilterRecord(lg::LegacyObject* o) { return recordOf(o); }

// Record types outside these three are left alone. Among the functions here the constructor path
// calls it; cloning and makeLegacyFilterObject take the record as clone() delivers it.
void setLegacyFilterVersion(FilterRecord* r, int32_t swfVersion) {
  // The kinds whose pixels depend on the content's version read it from the record.
  if (auto* blur = dynamic_cast<filters::BlurFilterRecord*>(r)) blur->effectiveSwfVersion = swfVersion;
  else if (auto* shadow = dynamic_cast<filters::DropShadowFilterRecord*>(r)) shadow->effectiveSwfVersion = swfVersion;
  else if (auto* map = dynamic_cast<filters::DisplacementMapFilterRecord*>(r)) map->effectiveSwfVersion = swfVersion;
}

// Wraps a snapshot of a filter as a script object: the record is cloned, so script changes the
// copy and not the filter passed in.
void makeLegacyFilterObject(const FilterRecord& filter, lg::LegacyRuntime& rt, lg::LegacyValue* out) {
  lg::LegacyObject* o = rt.newObject();
  *out = rt.fromObject(o);
  std::string name = filter.apiClassName();
  static const std::string kPrefix = "pryle.filters.";
  // The package prefix is removed whatever its case, leaving the bare class name for the lookup.
  // Requiring a longer name ensures that something remains after the cut.
  if (name.size() > kPrefix.size() && strncasecmp(name.c_str(), kPrefix.c_str(), kPrefix.size()) == 0)
    name = name.substr(kPrefix.size());
  lg::LegacyValue proto = lg::kLegacyUndefined;
  lg::LegacyObject* cls = lg::legacyGlobalClass(rt, {"pryle", "filters", name.c_str()}, &proto);
  // The output was assigned before the lookup, so when the class is not found the caller still
  // receives an object, but a plain one without kind or record.
  if (!cls) return;
  o->setKind(uint8_t(filter.legacyObjectKind()));
  o->setNativeData(filter.clone().release());
  o->setNativeDataFinalizer(&freeRecord);
  lg::legacyLinkToClass(o, rt.fromObject(cls), proto);
}

void registerLegacyFilterNatives() {
  using namespace LegacyDisplayClass;
  // A class needs more than its registration here: fieldsOf, kindOfClass, construct and, for
  // numeric arguments, numericConstructorArgument must know the same id. Missing from kindOfClass,
  // for instance, its objects could be built but all their properties would be refused.
  lg::registerLegacyNativeDispatcher(kDropShadowFilter, &dispatchOf<kDropShadowFilter>);
  lg::registerLegacyNativeDispatcher(kBlurFilter, &dispatchOf<kBlurFilter>);
  lg::registerLegacyNativeDispatcher(kGlowFilter, &dispatchOf<kGlowFilter>);
  lg::registerLegacyNativeDispatcher(kBevelFilter, &dispatchOf<kBevelFilter>);
  lg::registerLegacyNativeDispatcher(kGradientFilter, &dispatchOf<kGradientFilter>);
  lg::registerLegacyNativeDispatcher(kConvolutionFilter, &dispatchOf<kConvolutionFilter>);
  lg::registerLegacyNativeDispatcher(kColorMatrixFilter, &dispatchOf<kColorMatrixFilter>);
  lg::registerLegacyNativeDispatcher(kDisplacementMapFilter, &dispatchOf<kDisplacementMapFilter>);
  lg::registerLegacyNativeDispatcher(kFilterBase, &baseDispatch);
}

}  // namespace qz
