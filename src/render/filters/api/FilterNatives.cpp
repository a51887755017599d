// The natives of pryle.filters (filters.as): each property converts, clamps
// and checks its value into the object's filter record; constructors assign
// their arguments through the same setters; clone copies the record into a
// new object of the class.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "apilib/BevelFilter.h"
#include "apilib/BitmapFilter.h"
#include "apilib/BitmapFilterQuality.h"
#include "apilib/BitmapFilterType.h"
#include "apilib/BlurFilter.h"
#include "apilib/ColorMatrixFilter.h"
#include "apilib/ConvolutionFilter.h"
#include "apilib/DisplacementMapFilter.h"
#include "apilib/DisplacementMapFilterMode.h"
#include "apilib/DropShadowFilter.h"
#include "apilib/GlowFilter.h"
#include "apilib/GradientBevelFilter.h"
#include "apilib/GradientGlowFilter.h"
#include "apilib/ShaderFilter.h"
#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "render/bitmap/api/BitmapScriptValues.h"
#include "render/filters/BlurFilter.h"
#include "render/filters/ColorMatrixFilter.h"
#include "render/filters/ConvolutionFilter.h"
#include "render/filters/DisplacementMapFilter.h"
#include "render/filters/DropShadowFilter.h"
#include "render/filters/api/BitmapFilterObject.h"
#include "render/filters/api/FilterScriptObjects.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz::bitmapscript {

using namespace qz::abc_apilib;

namespace {

// The API class of a record's kind.
int32_t classOfKind(int32_t kind) {
  switch (kind) {
    case filters::kDropShadow: return kClass_DropShadowFilter;
    case filters::kBlur: return kClass_BlurFilter;
    case filters::kGlow: return kClass_GlowFilter;
    case filters::kBevel: return kClass_BevelFilter;
    case filters::kGradientGlow: return kClass_GradientGlowFilter;
    case filters::kConvolution: return kClass_ConvolutionFilter;
    case filters::kColorMatrix: return kClass_ColorMatrixFilter;
    case filters::kGradientBevel: return kClass_GradientBevelFilter;
    case filters::kDisplacementMap: return kClass_DisplacementMapFilter;
    case filters::kShader: return kClass_ShaderFilter;
    // A kind without an API class gives -1, which newFilterObject turns into a null result before
    // it looks up a class.
    default: return -1;
  }
}

}  // namespace

// Constructs an object of the matching class with no arguments, then replaces the record its
// constructor made with a clone of the one given. The clone is taken after construct returns, so
// the caller's record must stay alive throughout that call. The result is null when the kind has
// no class or the constructed value is not a filter object.
BitmapFilterObject* newFilterObject(MethodEnv* env, const filters::FilterRecord& record) {
  int32_t cls = classOfKind(record.filterKind());
  if (cls < 0) return nullptr;
  ClassClosure* c = apiBaseClass(env, cls);
  ScriptValue argv[1] = {objectToValue(c)};
  auto* o = BitmapFilterObject::ofValue(c->construct(0, argv));
  if (o) o->record = record.clone();
  return o;
}

}  // namespace qz::bitmapscript

namespace qz::abc_apilib {

using namespace as;
using filters::BevelFilterRecord;
using filters::BlurFilterRecord;
using filters::ColorMatrixFilterRecord;
using filters::ConvolutionFilterRecord;
using filters::DisplacementMapFilterRecord;
using filters::DropShadowFilterRecord;
using filters::GlowFilterRecord;
using filters::GradientFilterRecord;
using namespace qz::bitmapscript;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The cast is unchecked: the natives here rely on running under a PlayerToplevel.
PlayerToplevel* topOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

// Callers use the pointer straight after this returns, so they depend on raise leaving the
// function by way of the script error. The name ends up in the error as the parameter that was
// null.
void checkNull(MethodEnv* env, const void* p, const char* name) {
  if (!p) raise(env, bitmap::makeBitmapError(bitmap::BitmapErrorId::NullParameter, name));
}

// Neither the presence nor the kind of the record is checked here. The object must already hold a
// record of type R, which is why the constructors below assign one before they call a setter.
template <class R>
R& rec(BitmapFilterObject* self) {
  return static_cast<R&>(*self->record);
}
// The glow, bevel and gradient natives read their records through this too, so those record types
// have to derive from DropShadowFilterRecord.
DropShadowFilterRecord& shadow(BitmapFilterObject* self) { return rec<DropShadowFilterRecord>(self); }

// ---- the conversions every filter shares --------------------------------------------------------

void setColour(uint32_t& word, uint32_t rgb) { word = (word & 0xFF000000u) | (rgb & 0xFFFFFFu); }
// Colour words hold alpha in the top byte and RGB in the lower 24 bits, so 0x80112233 reads as
// 0x112233. setColour is the counterpart: it replaces the low 24 bits and leaves the alpha byte as
// it was.
uint32_t colourOf(uint32_t word) { return word & 0xFFFFFFu; }

// Alpha is stored as a truncated byte, so a value need not read back exactly: 0.5 * 255 = 127.5 is
// stored as 127, and alphaOf returns 127 / 255, about 0.498. NaN is tested by name because it
// fails both comparisons and would otherwise reach the integer conversion, which is undefined for
// it. The RGB bits are kept.
void setAlpha(uint32_t& word, double v) {
  uint32_t a = 0;
  if (std::isnan(v) || v < 0)
    a = 0;
  else if (v > 1)
    a = 255;
  else
    a = uint32_t(v * 255);
  word = (word & 0xFFFFFFu) | (a << 24);
}
double alphaOf(uint32_t word) { return double(word >> 24) / 255.0; }

// Blur sizes: clamped to [0, 255]; NaN stays as it is.
double blurValue(double v) { return std::isnan(v) ? v : std::clamp(v, 0.0, 255.0); }
// Out-of-range values are pulled in rather than refused: 20 becomes 15 and -3 becomes 0.
int32_t qualityValue(int32_t v) { return std::clamp(v, 0, 15); }

// 8.8 fixed point, truncated, clamped to [0, 255.0].
int32_t strengthValue(double v) {
  // NaN has to go first, because clamp would pass it on to the integer cast. The clamp works on
  // the double for the same reason: infinity or a huge value is cut to 65280 before the cast. For
  // example 1.999 * 256 = 511.744 is stored as 511, and the strength getter returns 511 / 256 =
  // 1.99609375.
  if (std::isnan(v)) return 0;
  double f = std::trunc(v * 256);
  return int32_t(std::clamp(f, 0.0, 65280.0));
}

// Whole turns are dropped before the conversion, and fmod keeps the sign: 405 is stored as 45
// degrees in radians, while -90 stays negative. The getter therefore returns about 45 after 405
// was set.
double angleToRadians(double degrees) { return std::fmod(degrees, 360.0) * kPi / 180.0; }
double radiansToDegrees(double r) { return r * 180.0 / kPi; }

// The bevel type: "inner", "outer", anything else full.
void setType(MethodEnv* env, DropShadowFilterRecord& r, String* type) {
  // The null test must come before utf8String reads the string. The comparison is exact, so
  // "Inner" counts as neither known name and gives the full type.
  checkNull(env, type, "type");
  std::string t = utf8String(type);
  r.inner = t == "inner";
  // The two flags encode three types: "inner" is inner alone, "outer" is neither flag, and
  // everything else is fullBevel alone. This function does not produce both flags together.
  r.fullBevel = !r.inner && t != "outer";
}

// Reads the two flags back into a name. A string that setType did not recognise comes back as
// "full", not as it was written, and a record with both flags set reads as "full" as well.
String* typeOf(MethodEnv* env, const DropShadowFilterRecord& r) {
  const char* t = r.inner && !r.fullBevel ? "inner" : (r.inner || r.fullBevel) ? "full" : "outer";
  return env->core()->internLatin1Chars(t);
}

ArrayObject* newArray(MethodEnv* env, const std::vector<ScriptValue>& values) {
  ClassClosure* arrayClass = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  return ArrayClass::createArrayFromValues(arrayClass, values.data(), uint32_t(values.size()));
}

// An Array of `count` Numbers made by `number(i)`. Each Number may be boxed,
// and a box may collect: the values wait where the collector sees them.
template <class Number>
ArrayObject* madeNumbers(MethodEnv* env, size_t count, Number&& number) {
  // Filled with undefined before the root is made, so the collector finds valid values in the
  // slots that the loop has not reached yet.
  std::vector<ScriptValue> v(count, kUndefinedValue);
  // The root is given the vector's address and its size in bytes, so v must not grow or be moved
  // while the root exists. It also stays in force while newArray allocates the array that takes
  // the values.
  CollectorRoot root(env->core()->gc(), v.data(), v.size() * sizeof(ScriptValue));
  for (size_t i = 0; i < count; ++i) v[i] = doubleToValue(env->core(), number(i));
  return newArray(env, v);
}

// Widens each stored element to a double and multiplies it by scale. The values pointer is read
// again for every element while boxes are being allocated, so the store behind it must not be
// resized until this returns.
template <class T>
ArrayObject* numbersArray(MethodEnv* env, const T* values, size_t count, double scale = 1) {
  return madeNumbers(env, count, [&](size_t i) { return double(values[i]) * scale; });
}

// Clears the busy flag on every way out, a script error included.
struct BusyScope {
  BitmapFilterObject* self;
  // The flag is a plain bool, not a counter: a nested scope would clear it too early. Code that
  // opens a scope therefore tests busy first and returns if it is set.
  explicit BusyScope(BitmapFilterObject* s) : self(s) { self->busy = true; }
  ~BusyScope() { self->busy = false; }
};

// The base's constructor refuses BitmapFilter itself.
void baseConstruct(BitmapFilterObject* self, MethodEnv* env) {
  // The traits are compared for identity, so only an object made directly from BitmapFilter is
  // refused. Objects of derived classes have traits of their own and pass.
  if (self->traits() == apiBaseClass(env, kClass_BitmapFilter)->instanceTraits())
    topOf(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::CannotInstantiateClass,
                                 {env->core()->internLatin1Chars("BitmapFilter")});
}

// clone: a new object of the API class with a copy of the record.
BitmapFilterObject* cloneOf(BitmapFilterObject* self, MethodEnv* env) {
  // Without a record there is nothing to copy, so the clone is null rather than an error.
  if (!self->record) return nullptr;
  return newFilterObject(env, *self->record);
}

// ---- the gradient arrays ---------------------------------------------------------------------------

void setColors(MethodEnv* env, GradientFilterRecord& r, ArrayObject* a) {
  // Replaces the colours and sets the number of gradient entries, which the alphas and ratios
  // setters then work within. Entries past the sixteenth are ignored: an array of 20 gives a count
  // of 16. Only RGB is written, so a slot holding 0x80112233 that is given 0x445566 becomes
  // 0x80445566. The ramp is rebuilt last, once the colours and the count agree.
  checkNull(env, a, "colors Array");
  uint32_t n = std::min<uint32_t>(arrayLength(a), 16);
  for (uint32_t i = 0; i < n; ++i) setColour(r.gradient.colors[i], uint32_t(valueToInt32(a->getByIndex(i))));
  r.gradient.count = uint8_t(n);
  r.rebuildRamp();
}

void setAlphas(MethodEnv* env, GradientFilterRecord& r, ArrayObject* a) {
  // Follows the current count, not the length of the array, and leaves the count unchanged. With
  // three colours, [0.5] gives the alpha bytes 127, 255 and 255; values past the third would be
  // ignored.
  checkNull(env, a, "alphas Array");
  uint32_t length = arrayLength(a);
  for (uint32_t i = 0; i < r.gradient.count; ++i) {
    uint32_t byte = 255;
    if (i < length) {
      double v = valueToNumber(a->getByIndex(i)) * 255;
      // NaN becomes 0 before the cast, since clamp does not remove it. A missing entry is treated
      // differently from a bad one: it keeps the 255 set above and is opaque.
      byte = std::isnan(v) ? 0 : uint32_t(std::clamp(v, 0.0, 255.0));
    }
    r.gradient.colors[i] = (r.gradient.colors[i] & 0xFFFFFFu) | (byte << 24);
  }
  r.rebuildRamp();
}

void setRatios(MethodEnv* env, GradientFilterRecord& r, ArrayObject* a) {
  // Can lower the number of entries but not raise it: three colours with two ratios leave a count
  // of 2, so the third colour drops out of the gradient and out of the arrays the getters return.
  // Setting longer ratios later does not bring it back; the colours have to be set again.
  checkNull(env, a, "ratios");
  uint32_t n = std::min<uint32_t>(arrayLength(a), r.gradient.count);
  // The clamp comes before the narrowing to a byte; without it 300 would wrap to 44 instead of
  // becoming 255.
  for (uint32_t i = 0; i < n; ++i) r.gradient.ratios[i] = uint8_t(std::clamp(valueToInt32(a->getByIndex(i)), 0, 255));
  r.gradient.count = uint8_t(n);
  r.rebuildRamp();
}

// Covers only the counted entries, so the array can be shorter than the one the script assigned.
ArrayObject* colorsOf(MethodEnv* env, const GradientFilterRecord& r) {
  return madeNumbers(env, r.gradient.count, [&](size_t i) { return double(colourOf(r.gradient.colors[i])); });
}

// Returns the stored bytes divided by 255, so an alpha of 0.5 reads back as about 0.498.
ArrayObject* alphasOf(MethodEnv* env, const GradientFilterRecord& r) {
  return madeNumbers(env, r.gradient.count, [&](size_t i) { return double(alphaOf(r.gradient.colors[i])); });
}

ArrayObject* ratiosOf(MethodEnv* env, const GradientFilterRecord& r) {
  // No collector root is needed here: the values are small integers, and intToValue is given no
  // core to allocate a box from.
  std::vector<ScriptValue> v(r.gradient.count);
  for (size_t i = 0; i < v.size(); ++i) v[i] = intToValue(r.gradient.ratios[i]);
  return newArray(env, v);
}

}  // namespace

// The constant classes and the filters are typed: the generator defines their script.
void BitmapFilterQuality_ctor(BitmapFilterQuality, MethodEnv*) {}
void BitmapFilterType_ctor(BitmapFilterType, MethodEnv*) {}
void DisplacementMapFilterMode_ctor(DisplacementMapFilterMode, MethodEnv*) {}

// public function BitmapFilter() { /* refuses BitmapFilter itself */ }
void BitmapFilter_ctor(BitmapFilter self, MethodEnv* env) {
  AotBody cx(env);
  baseConstruct(self, env);
}

// The base class clones to null. The concrete filters get a clone that copies their record from
// QZ_CLONE.
BitmapFilter BitmapFilter_clone(BitmapFilter, MethodEnv*) { return nullptr; }

// ---- the shadow family: one conversion per property, a line per class ---------------------------

#define QZ_SHADOW_NUMBER(Cls, prop, get, set)                                                           \
  double Cls##_get_##prop(BitmapFilterObject* self, MethodEnv*) { return get; }                        \
  void Cls##_set_##prop(BitmapFilterObject* self, double value_, MethodEnv*) { set; }
// The get and set arguments are pasted into the function bodies as expressions, so they may use
// self and value_. Strength goes through strengthValue on the way in and is divided by 256.0 on
// the way out: 1.5 is stored as 384 and reads as 1.5. Blur sizes keep their fractions, and quality
// is a clamped integer.
#define QZ_SHADOW_COMMON(Cls)                                                                           \
  QZ_SHADOW_NUMBER(Cls, blurX, shadow(self).blurX, shadow(self).blurX = blurValue(value_))              \
  QZ_SHADOW_NUMBER(Cls, blurY, shadow(self).blurY, shadow(self).blurY = blurValue(value_))              \
  QZ_SHADOW_NUMBER(Cls, strength, shadow(self).strength / 256.0, shadow(self).strength = strengthValue(value_)) \
  int32_t Cls##_get_quality(BitmapFilterObject* self, MethodEnv*) { return shadow(self).quality; }     \
  void Cls##_set_quality(BitmapFilterObject* self, int32_t value_, MethodEnv*) {                        \
    shadow(self).quality = qualityValue(value_);                                                        \
  }                                                                                                     \
  bool Cls##_get_knockout(BitmapFilterObject* self, MethodEnv*) { return shadow(self).knockout; }       \
  void Cls##_set_knockout(BitmapFilterObject* self, bool value_, MethodEnv*) { shadow(self).knockout = value_; }
// Distance is stored unchanged, with no clamp. The script sees the angle in degrees while the
// record holds radians, so both directions have to convert.
#define QZ_SHADOW_PLACEMENT(Cls)                                                                        \
  QZ_SHADOW_NUMBER(Cls, distance, shadow(self).distance, shadow(self).distance = value_)               \
  QZ_SHADOW_NUMBER(Cls, angle, radiansToDegrees(shadow(self).angle), shadow(self).angle = angleToRadians(value_))
// Both properties edit one packed word, each setter masking out its own bits, so colour and alpha
// can be set in either order without disturbing each other. BevelFilter uses the macro twice, with
// the highlight in color and the shadow in secondColor.
#define QZ_COLOUR_PAIR(Cls, colourProp, alphaProp, field)                                               \
  uint32_t Cls##_get_##colourProp(BitmapFilterObject* self, MethodEnv*) { return colourOf(field); }     \
  void Cls##_set_##colourProp(BitmapFilterObject* self, uint32_t value_, MethodEnv*) { setColour(field, value_); } \
  double Cls##_get_##alphaProp(BitmapFilterObject* self, MethodEnv*) { return alphaOf(field); }         \
  void Cls##_set_##alphaProp(BitmapFilterObject* self, double value_, MethodEnv*) { setAlpha(field, value_); }
// Writes inner alone and leaves fullBevel untouched. Classes that expose type use QZ_TYPE instead,
// which sets both flags together.
#define QZ_INNER(Cls)                                                                                   \
  bool Cls##_get_inner(BitmapFilterObject* self, MethodEnv*) { return shadow(self).inner; }             \
  void Cls##_set_inner(BitmapFilterObject* self, bool value_, MethodEnv*) { shadow(self).inner = value_; }
// The getter makes its string from the flags, and the setter raises on a null string.
#define QZ_TYPE(Cls)                                                                                    \
  String* Cls##_get_type(BitmapFilterObject* self, MethodEnv* env) { return typeOf(env, shadow(self)); } \
  void Cls##_set_type(BitmapFilterObject* self, String* value_, MethodEnv* env) { setType(env, shadow(self), value_); }
#define QZ_CLONE(Cls)                                                                                   \
  BitmapFilter Cls##_clone(Cls self, MethodEnv* env) {                                                  \
    AotBody cx(env);                                                                                    \
    return BitmapFilter(cloneOf(self, env));                                                            \
  }

// Each line pastes the class name into its function names, giving for example
// DropShadowFilter_get_blurX and DropShadowFilter_set_blurX. Renaming a property here therefore
// renames the functions that have to match their declarations.
QZ_SHADOW_COMMON(DropShadowFilter)
QZ_SHADOW_PLACEMENT(DropShadowFilter)
QZ_COLOUR_PAIR(DropShadowFilter, color, alpha, shadow(self).color)
QZ_INNER(DropShadowFilter)
QZ_CLONE(DropShadowFilter)
bool DropShadowFilter_get_hideObject(BitmapFilterObject* self, MethodEnv*) { return !shadow(self).compositeSource; }
// Stored inverted: hiding the object means that the source is not composited, so true sets
// compositeSource to false. The getter inverts it again.
void DropShadowFilter_set_hideObject(BitmapFilterObject* self, bool value_, MethodEnv*) {
  shadow(self).compositeSource = !value_;
}

QZ_SHADOW_COMMON(GlowFilter)
QZ_COLOUR_PAIR(GlowFilter, color, alpha, shadow(self).color)
QZ_INNER(GlowFilter)
QZ_CLONE(GlowFilter)

QZ_SHADOW_COMMON(BevelFilter)
QZ_SHADOW_PLACEMENT(BevelFilter)
QZ_COLOUR_PAIR(BevelFilter, highlightColor, highlightAlpha, shadow(self).color)
QZ_COLOUR_PAIR(BevelFilter, shadowColor, shadowAlpha, shadow(self).secondColor)
QZ_TYPE(BevelFilter)
QZ_CLONE(BevelFilter)

#define QZ_GRADIENT(Cls)                                                                                \
  QZ_SHADOW_COMMON(Cls)                                                                                 \
  QZ_SHADOW_PLACEMENT(Cls)                                                                              \
  QZ_TYPE(Cls)                                                                                          \
  QZ_CLONE(Cls)                                                                                         \
  ArrayObject* Cls##_get_colors(BitmapFilterObject* self, MethodEnv* env) {                             \
    return colorsOf(env, rec<GradientFilterRecord>(self));                                             \
  }                                                                                                     \
  void Cls##_set_colors(BitmapFilterObject* self, ArrayObject* value_, MethodEnv* env) {               \
    setColors(env, rec<GradientFilterRecord>(self), value_);                                           \
  }                                                                                                     \
  ArrayObject* Cls##_get_alphas(BitmapFilterObject* self, MethodEnv* env) {                             \
    return alphasOf(env, rec<GradientFilterRecord>(self));                                             \
  }                                                                                                     \
  void Cls##_set_alphas(BitmapFilterObject* self, ArrayObject* value_, MethodEnv* env) {               \
    setAlphas(env, rec<GradientFilterRecord>(self), value_);                                           \
  }                                                                                                     \
  ArrayObject* Cls##_get_ratios(BitmapFilterObject* self, MethodEnv* env) {                             \
    return ratiosOf(env, rec<GradientFilterRecord>(self));                                             \
  }                                                                                                     \
  void Cls##_set_ratios(BitmapFilterObject* self, ArrayObject* value_, MethodEnv* env) {               \
    setRatios(env, rec<GradientFilterRecord>(self), value_);                                           \
  }
QZ_GRADIENT(GradientBevelFilter)
QZ_GRADIENT(GradientGlowFilter)

// Constructors: the record first, then every argument through its setter in order.

void DropShadowFilter_ctor(DropShadowFilter self, double distance_, double angle_, uint32_t color_, double alpha_,
                           double blurX_, double blurY_, double strength_, int32_t quality_, bool inner_,
                           bool knockout_, bool hideObject_, MethodEnv* env) {
  AotBody cx(env);
  // The setters below reach the record through shadow(), which does not test for null, so it has
  // to exist before the first of them runs.
  self->record = std::make_unique<DropShadowFilterRecord>();
  BitmapFilter::constructSuper(env, self);
  self.distance(distance_);
  self.angle(angle_);
  self.color(color_);
  self.alpha(alpha_);
  self.blurX(blurX_);
  self.blurY(blurY_);
  self.quality(quality_);
  self.strength(strength_);
  self.inner(inner_);
  self.knockout(knockout_);
  self.hideObject(hideObject_);
}

void GlowFilter_ctor(GlowFilter self, uint32_t color_, double alpha_, double blurX_, double blurY_,
                     double strength_, int32_t quality_, bool inner_, bool knockout_, MethodEnv* env) {
  AotBody cx(env);
  // Glow takes no distance or angle, so those fields keep what the record's own constructor gave
  // them.
  self->record = std::make_unique<GlowFilterRecord>();
  BitmapFilter::constructSuper(env, self);
  self.color(color_);
  self.alpha(alpha_);
  self.blurX(blurX_);
  self.blurY(blurY_);
  self.quality(quality_);
  self.strength(strength_);
  self.inner(inner_);
  self.knockout(knockout_);
}

void BevelFilter_ctor(BevelFilter self, double distance_, double angle_, uint32_t highlightColor_,
                      double highlightAlpha_, uint32_t shadowColor_, double shadowAlpha_, double blurX_,
                      double blurY_, double strength_, int32_t quality_, String* type_, bool knockout_,
                      MethodEnv* env) {
  AotBody cx(env);
  self->record = std::make_unique<BevelFilterRecord>();
  BitmapFilter::constructSuper(env, self);
  self.distance(distance_);
  self.angle(angle_);
  self.highlightColor(highlightColor_);
  self.highlightAlpha(highlightAlpha_);
  self.shadowColor(shadowColor_);
  self.shadowAlpha(shadowAlpha_);
  self.blurX(blurX_);
  self.blurY(blurY_);
  self.quality(quality_);
  self.strength(strength_);
  // A null type raises in the setter. By then the record already holds the properties set above,
  // and knockout has not been assigned.
  self.type(type_);
  self.knockout(knockout_);
}

// The order of the three arrays matters. Colours fix the count, alphas fill that many entries, and
// ratios may shorten it: 3 colours, 1 alpha and 2 ratios end with 2 entries, the second one
// opaque. Alphas set before the colours would cover only the entries counted at that moment. A
// null array is skipped here and leaves the record's initial state, whereas the property setter
// raises on null.
#define QZ_GRADIENT_CTOR(Cls, bevel)                                                                    \
  void Cls##_ctor(Cls self, double distance_, double angle_, ArrayObject* colors_, ArrayObject* alphas_,\
                  ArrayObject* ratios_, double blurX_, double blurY_, double strength_, int32_t quality_,\
                  String* type_, bool knockout_, MethodEnv* env) {                                      \
    AotBody cx(env);                                                                                    \
    self->record = std::make_unique<GradientFilterRecord>(bevel);                                       \
    BitmapFilter::constructSuper(env, self);                                                            \
    self.distance(distance_);                                                                           \
    self.angle(angle_);                                                                                 \
    if (colors_) self.colors(colors_);                                                                  \
    if (alphas_) self.alphas(alphas_);                                                                  \
    if (ratios_) self.ratios(ratios_);                                                                  \
    self.blurX(blurX_);                                                                                 \
    self.blurY(blurY_);                                                                                 \
    self.quality(quality_);                                                                             \
    self.strength(strength_);                                                                           \
    self.type(type_);                                                                                   \
    self.knockout(knockout_);                                                                           \
  }
// Both classes share GradientFilterRecord, and the flag passed to it is the only thing in which
// the two constructors differ besides the class name.
QZ_GRADIENT_CTOR(GradientBevelFilter, true)
QZ_GRADIENT_CTOR(GradientGlowFilter, false)

// ---- BlurFilter ------------------------------------------------------------------------------------

void BlurFilter_ctor(BlurFilter self, double blurX_, double blurY_, int32_t quality_, MethodEnv* env) {
  AotBody cx(env);
  // The blur record is a type of its own and is not read through shadow(), so the shared shadow
  // macros cannot serve this class. Its accessors are written out below with the same conversions.
  self->record = std::make_unique<BlurFilterRecord>();
  BitmapFilter::constructSuper(env, self);
  self.blurX(blurX_);
  self.blurY(blurY_);
  self.quality(quality_);
}
double BlurFilter_get_blurX(BitmapFilterObject* self, MethodEnv*) { return rec<BlurFilterRecord>(self).blurX; }
void BlurFilter_set_blurX(BitmapFilterObject* self, double value_, MethodEnv*) {
  // Sizes are limited without an error: 300 is stored as 255 and -4 as 0, while NaN is kept.
  rec<BlurFilterRecord>(self).blurX = blurValue(value_);
}
double BlurFilter_get_blurY(BitmapFilterObject* self, MethodEnv*) { return rec<BlurFilterRecord>(self).blurY; }
void BlurFilter_set_blurY(BitmapFilterObject* self, double value_, MethodEnv*) {
  rec<BlurFilterRecord>(self).blurY = blurValue(value_);
}
int32_t BlurFilter_get_quality(BitmapFilterObject* self, MethodEnv*) { return rec<BlurFilterRecord>(self).quality; }
void BlurFilter_set_quality(BitmapFilterObject* self, int32_t value_, MethodEnv*) {
  rec<BlurFilterRecord>(self).quality = qualityValue(value_);
}
QZ_CLONE(BlurFilter)

// ---- ColorMatrixFilter -----------------------------------------------------------------------------

void ColorMatrixFilter_ctor(ColorMatrixFilter self, ArrayObject* matrix_, MethodEnv* env) {
  AotBody cx(env);
  self->record = std::make_unique<ColorMatrixFilterRecord>();
  BitmapFilter::constructSuper(env, self);
  // Without an argument the record keeps the matrix it was created with. Calling the setter with
  // null would raise instead.
  if (matrix_) self.matrix(matrix_);
}
ArrayObject* ColorMatrixFilter_get_matrix(BitmapFilterObject* self, MethodEnv* env) {
  auto& r = rec<ColorMatrixFilterRecord>(self);
  // The elements are stored as float, so 0.1 reads back as about 0.10000000149. The script gets a
  // new array each time, and writing to it does not change the filter.
  return numbersArray(env, r.matrix.data(), r.matrix.size());
}
void ColorMatrixFilter_set_matrix(BitmapFilterObject* self, ArrayObject* value_, MethodEnv* env) {
  checkNull(env, value_, "matrix");
  // Converting the elements may run script that assigns this property again. Such an inner
  // assignment is dropped without an error, and the outer one completes with its own values.
  if (self->busy) return;
  BusyScope busy(self);
  auto& r = rec<ColorMatrixFilterRecord>(self);
  // Conversion goes into a local array, so an error part of the way through leaves the old matrix
  // in place. The braces set all 20 entries to zero, so none is left indeterminate.
  std::array<float, 20> m{};
  topOf(env)->arrayToFloats(objectToValue(value_), m.data(), 20);
  r.matrix = m;
  // Has to follow the assignment: it takes no arguments, so the stored matrix is what it has to
  // work from.
  r.prepareMatrix();
}
QZ_CLONE(ColorMatrixFilter)

// ---- ConvolutionFilter -----------------------------------------------------------------------------

void ConvolutionFilter_ctor(ConvolutionFilter self, double matrixX_, double matrixY_, ArrayObject* matrix_,
                            double divisor_, double bias_, bool preserveAlpha_, bool clamp_, uint32_t color_,
                            double alpha_, MethodEnv* env) {
  AotBody cx(env);
  self->record = std::make_unique<ConvolutionFilterRecord>();
  BitmapFilter::constructSuper(env, self);
  // The sides come before the matrix because the matrix setter converts as many values as the
  // record has cells at that moment: 3 by 3 makes it take 9. Set the other way round, the array
  // would be read at the record's initial size.
  self.matrixX(matrixX_);
  self.matrixY(matrixY_);
  if (matrix_) self.matrix(matrix_);
  self.divisor(divisor_);
  self.bias(bias_);
  self.preserveAlpha(preserveAlpha_);
  self.clamp(clamp_);
  self.color(color_);
  self.alpha(alpha_);
}

namespace {
// Fractions are cut and the result is held to 0 through 15: 3.9 gives 3, -2 gives 0 and 20 gives
// 15. NaN is handled first because clamp would hand it on to the integer cast.
int32_t matrixSide(double v) {
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(std::trunc(v), 0.0, 15.0));
}
}  // namespace

double ConvolutionFilter_get_matrixX(BitmapFilterObject* self, MethodEnv*) {
  return rec<ConvolutionFilterRecord>(self).matrixX;
}
void ConvolutionFilter_set_matrixX(BitmapFilterObject* self, double value_, MethodEnv*) {
  // While the matrix setter is converting, a resize from script is ignored. Its copy was sized
  // beforehand and replaces the store at the end, so a change from 3 by 3 to 5 by 3 in between
  // would leave 9 values for 15 cells.
  if (self->busy) return;
  auto& r = rec<ConvolutionFilterRecord>(self);
  (void)r.resizeMatrix(matrixSide(value_), r.matrixY);  // 0 to 15 on each side always fits
}
double ConvolutionFilter_get_matrixY(BitmapFilterObject* self, MethodEnv*) {
  return rec<ConvolutionFilterRecord>(self).matrixY;
}
void ConvolutionFilter_set_matrixY(BitmapFilterObject* self, double value_, MethodEnv*) {
  // The same guard as for matrixX, as either side changes the number of cells.
  if (self->busy) return;
  auto& r = rec<ConvolutionFilterRecord>(self);
  (void)r.resizeMatrix(r.matrixX, matrixSide(value_));
}
ArrayObject* ConvolutionFilter_get_matrix(BitmapFilterObject* self, MethodEnv* env) {
  auto& r = rec<ConvolutionFilterRecord>(self);
  return numbersArray(env, r.matrix.data(), r.matrix.size());
}
void ConvolutionFilter_set_matrix(BitmapFilterObject* self, ArrayObject* value_, MethodEnv* env) {
  checkNull(env, value_, "matrix");
  // Blocks a nested assignment from script run by the conversion; the two side setters test the
  // same flag, so the size read below stays valid until the store is replaced.
  if (self->busy) return;
  BusyScope busy(self);
  auto& r = rec<ConvolutionFilterRecord>(self);
  // Converted into a copy first: the store keeps its size while script runs.
  std::vector<float> m(r.matrix.size());
  // A side of 0 leaves no cells. The conversion is still called then, with a null buffer and a
  // count of 0, so the array is passed to it in both cases.
  if (!m.empty()) topOf(env)->arrayToFloats(objectToValue(value_), m.data(), uint32_t(m.size()));
  else topOf(env)->arrayToFloats(objectToValue(value_), nullptr, 0);
  // Reached only when the conversion succeeded, so a script error keeps the old values. The copy
  // has the size of the store it replaces, which keeps the cell count in step with the sides.
  r.matrix = std::move(m);
}
double ConvolutionFilter_get_divisor(BitmapFilterObject* self, MethodEnv*) {
  return rec<ConvolutionFilterRecord>(self).divisor;
}
void ConvolutionFilter_set_divisor(BitmapFilterObject* self, double value_, MethodEnv*) {
  // Narrowed to float without a clamp or a test for zero, so 0 and NaN are stored as well, and 0.1
  // reads back as about 0.10000000149.
  rec<ConvolutionFilterRecord>(self).divisor = float(value_);
}
double ConvolutionFilter_get_bias(BitmapFilterObject* self, MethodEnv*) { return rec<ConvolutionFilterRecord>(self).bias; }
void ConvolutionFilter_set_bias(BitmapFilterObject* self, double value_, MethodEnv*) {
  rec<ConvolutionFilterRecord>(self).bias = float(value_);
}
bool ConvolutionFilter_get_preserveAlpha(BitmapFilterObject* self, MethodEnv*) {
  return rec<ConvolutionFilterRecord>(self).preserveAlpha;
}
void ConvolutionFilter_set_preserveAlpha(BitmapFilterObject* self, bool value_, MethodEnv*) {
  rec<ConvolutionFilterRecord>(self).preserveAlpha = value_;
}
bool ConvolutionFilter_get_clamp(BitmapFilterObject* self, MethodEnv*) { return rec<ConvolutionFilterRecord>(self).clamp; }
void ConvolutionFilter_set_clamp(BitmapFilterObject* self, bool value_, MethodEnv*) {
  rec<ConvolutionFilterRecord>(self).clamp = value_;
}
QZ_COLOUR_PAIR(ConvolutionFilter, color, alpha, rec<ConvolutionFilterRecord>(self).edgeColor)
QZ_CLONE(ConvolutionFilter)

// ---- DisplacementMapFilter -------------------------------------------------------------------------

void DisplacementMapFilter_ctor(DisplacementMapFilter self, BitmapData mapBitmap_, Point mapPoint_,
                                uint32_t componentX_, uint32_t componentY_, double scaleX_, double scaleY_,
                                String* mode_, uint32_t color_, double alpha_, MethodEnv* env) {
  AotBody cx(env);
  self->record = std::make_unique<DisplacementMapFilterRecord>();
  BitmapFilter::constructSuper(env, self);
  // A missing map or point is skipped and the record keeps its initial value, since both setters
  // raise on null. The mode gets no such test, so a null or unknown mode ends the constructor with
  // an error before color and alpha are set.
  if (mapBitmap_.raw()) self.mapBitmap(mapBitmap_);
  if (mapPoint_) self.mapPoint(mapPoint_);
  self.componentX(componentX_);
  self.componentY(componentY_);
  self.scaleX(scaleX_);
  self.scaleY(scaleY_);
  self.mode(mode_);
  self.color(color_);
  self.alpha(alpha_);
}
// Returns null while no map is set. Otherwise each read wraps the record's core in a new
// BitmapData object, so two reads give two different script objects for the same bitmap.
BitmapDataObject* DisplacementMapFilter_get_mapBitmap(BitmapFilterObject* self, MethodEnv* env) {
  bitmap::BitmapDataCore* map = rec<DisplacementMapFilterRecord>(self).mapBitmap();
  if (!map) return nullptr;
  map->addUser(nullptr);  // the new object's own reference
  return newBitmapData(env, bitmap::CoreRef(map));
}
void DisplacementMapFilter_set_mapBitmap(BitmapFilterObject* self, BitmapDataObject* value_, MethodEnv* env) {
  checkNull(env, value_, "mapBitmap");
  bitmap::BitmapDataCore* core = value_->core();
  // A bitmap whose pixels are gone is refused before the record is touched, so the previous map
  // stays in use after the error.
  if (!core || !core->hasPixels()) raise(env, bitmap::checkValid(nullptr));
  rec<DisplacementMapFilterRecord>(self).setMapBitmap(core);
}
ScriptObject* DisplacementMapFilter_get_mapPoint(BitmapFilterObject* self, MethodEnv* env) {
  auto& r = rec<DisplacementMapFilterRecord>(self);
  return newPoint(env, r.mapPointX, r.mapPointY);
}
void DisplacementMapFilter_set_mapPoint(BitmapFilterObject* self, ScriptObject* value_, MethodEnv* env) {
  checkNull(env, value_, "mapPoint");
  // The coordinates are copied out of the script's Point, so changing that Point later does not
  // move the map. They are truncated on the way, so the getter may return a Point that differs
  // from the one assigned.
  SPOINT p = bitmap::truncatePoint(pointOf(value_));
  auto& r = rec<DisplacementMapFilterRecord>(self);
  r.mapPointX = p.x;
  r.mapPointY = p.y;
}
uint32_t DisplacementMapFilter_get_componentX(BitmapFilterObject* self, MethodEnv*) {
  return uint32_t(rec<DisplacementMapFilterRecord>(self).componentX);
}
void DisplacementMapFilter_set_componentX(BitmapFilterObject* self, uint32_t value_, MethodEnv*) {
  auto& r = rec<DisplacementMapFilterRecord>(self);
  // No range check: each 32-bit value is stored, and the getter's cast restores it, so 0xFFFFFFFF
  // is held as -1 and reads back unchanged.
  r.componentX = int32_t(value_);
  // Marks the record's maximum offsets as unknown, because they were worked out for the previous
  // component.
  r.maxOffsetsKnown = false;
}
uint32_t DisplacementMapFilter_get_componentY(BitmapFilterObject* self, MethodEnv*) {
  return uint32_t(rec<DisplacementMapFilterRecord>(self).componentY);
}
void DisplacementMapFilter_set_componentY(BitmapFilterObject* self, uint32_t value_, MethodEnv*) {
  auto& r = rec<DisplacementMapFilterRecord>(self);
  r.componentY = int32_t(value_);
  // Needed for this axis too, as one flag covers the offsets of both.
  r.maxOffsetsKnown = false;
}
namespace {
// NaN leaves the current scale as it is instead of becoming 0, which is why the old value is
// passed in. Other values are limited, so 1e6 becomes 65535.
float mapScale(float current, double v) {
  if (std::isnan(v)) return current;
  return float(std::clamp(v, -65535.0, 65535.0));
}
}  // namespace
double DisplacementMapFilter_get_scaleX(BitmapFilterObject* self, MethodEnv*) {
  return rec<DisplacementMapFilterRecord>(self).scaleX;
}
void DisplacementMapFilter_set_scaleX(BitmapFilterObject* self, double value_, MethodEnv*) {
  auto& r = rec<DisplacementMapFilterRecord>(self);
  r.scaleX = mapScale(r.scaleX, value_);
}
double DisplacementMapFilter_get_scaleY(BitmapFilterObject* self, MethodEnv*) {
  return rec<DisplacementMapFilterRecord>(self).scaleY;
}
void DisplacementMapFilter_set_scaleY(BitmapFilterObject* self, double value_, MethodEnv*) {
  auto& r = rec<DisplacementMapFilterRecord>(self);
  r.scaleY = mapScale(r.scaleY, value_);
}
// Any stored number other than the three named modes reads as "wrap".
String* DisplacementMapFilter_get_mode(BitmapFilterObject* self, MethodEnv* env) {
  int32_t m = rec<DisplacementMapFilterRecord>(self).mode;
  const char* name = m == filters::kModeClamp    ? "clamp"
                     : m == filters::kModeIgnore ? "ignore"
                     : m == filters::kModeColor  ? "color"
                                                 : "wrap";
  return env->core()->internLatin1Chars(name);
}
void DisplacementMapFilter_set_mode(BitmapFilterObject* self, String* value_, MethodEnv* env) {
  checkNull(env, value_, "mode");
  std::string t = utf8String(value_);
  // The position in this table is the number that gets stored, so the order must agree with the
  // constants the getter compares with: "clamp" is stored as 1 and has to equal kModeClamp.
  // Reordering the names would change the meaning of the mode without any error.
  static const char* const kModes[] = {"wrap", "clamp", "ignore", "color"};
  for (int32_t i = 0; i < 4; ++i) {
    if (t == kModes[i]) {
      rec<DisplacementMapFilterRecord>(self).mode = i;
      return;
    }
  }
  // Reached when no name matched exactly; "Clamp" with a capital ends here. The record keeps its
  // former mode.
  raise(env, bitmap::makeBitmapError(bitmap::BitmapErrorId::NotAcceptedValue, "mode"));
}
QZ_COLOUR_PAIR(DisplacementMapFilter, color, alpha, rec<DisplacementMapFilterRecord>(self).color)
QZ_CLONE(DisplacementMapFilter)

}  // namespace qz::abc_apilib

#endif  // the API block
