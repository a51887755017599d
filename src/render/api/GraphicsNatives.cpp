// The natives of pryle.display:Graphics and the constant classes of the
// drawing API (graphics.as): arguments converted to the command list's
// units (twips, whole points, alpha in percent) and checked, errors raised
// here; the commands themselves are VectorCommandList's.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "apilib/CapsStyle.h"
#include "apilib/GradientType.h"
#include "apilib/Graphics.h"
#include "apilib/GraphicsPathCommand.h"
#include "apilib/GraphicsPathWinding.h"
#include "apilib/InterpolationMethod.h"
#include "apilib/JointStyle.h"
#include "apilib/LineScaleMode.h"
#include "apilib/Matrix.h"
#include "apilib/SpreadMethod.h"
#include "apilib/TriangleCulling.h"
#include "apilib/IDrawCommand.h"
#include "apilib/IGraphicsData.h"
#include "apilib/IGraphicsFill.h"
#include "apilib/IGraphicsPath.h"
#include "apilib/IGraphicsStroke.h"
#include "apilib/GraphicsBitmapFill.h"
#include "apilib/GraphicsEndFill.h"
#include "apilib/GraphicsGradientFill.h"
#include "apilib/GraphicsPath.h"
#include "apilib/GraphicsShaderFill.h"
#include "apilib/GraphicsSolidFill.h"
#include "apilib/GraphicsStroke.h"
#include "apilib/GraphicsTrianglePath.h"
#include "apilib/graphics_script.h"
#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "security/SecurityContext.h"
#include "render/api/GraphicsObject.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "render/bitmap/api/BitmapScriptValues.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/FillStyle.h"
#include "render/raster/GradientRamp.h"
#include "render/vector/CoreBitmapUse.h"
#include "render/vector/GraphicsDataExport.h"
#include "render/vector/VectorCommandList.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz {

// Script classes may need more room than the C++ object has, so the allocation is enlarged by the
// difference between the two sizes.
ScriptObject* GraphicsObject::createInstance(ClassClosure* cls) {
  DispatchTable* table = cls->instanceTable();
  Traits* t = table->traits();
  size_t size = t ? t->instanceSize() : 0;
  // The comparison keeps the unsigned subtraction from wrapping. With an instance size of 96 and
  // an object of 80 bytes the extra is 16; with no traits, or a smaller size, it is 0.
  size_t extra = size > sizeof(GraphicsObject) ? size - sizeof(GraphicsObject) : 0;
  return new (table->gc(), ScriptObject::kAllocFlags, extra) GraphicsObject(table, cls->prototype());
}

ClassClosure* GraphicsClass::create(DispatchTable* classTable) { return allocate<GraphicsClass>(classTable); }

GraphicsClass::GraphicsClass(DispatchTable* classTable) : ClassClosure(classTable, &GraphicsObject::createInstance) {
  // The prototype must exist before the first instance, because createInstance hands
  // cls->prototype() to each new object.
  createPrototypeObject();
}

ScriptObject* newGraphicsObject(PlayerToplevel* top, ScriptObject* owner, GraphicsTarget* target) {
  ClassClosure* cls = top->apiClasses()->get(uint32_t(abc_apilib::kClass_Graphics));
  // Slot 0 of the argument array holds the class itself, and the count passed to construct leaves
  // it out; 0 therefore means no arguments.
  ScriptValue argv[1] = {objectToValue(cls)};
  ScriptValue v = cls->construct(0, argv);
  auto* g = static_cast<GraphicsObject*>(valueObject(v));
  abc_apilib::Graphics_::set_owner(g, owner ? objectToValue(owner) : kNullObjectValue);
  // The target is set only after construction. While it is null, drawingOf returns an empty
  // Drawing and the drawing natives do nothing.
  g->target = target;
  return g;
}

}  // namespace qz

namespace qz::abc_apilib {

namespace {


// Both throws must not return: callers such as gradient() carry on after this call as if the bad
// argument could not get there.
[[noreturn]] void argumentError(MethodEnv* env, int32_t id, const char* name = nullptr) {
  PlayerToplevel* top = playerTop(env);
  if (name) top->throwPlayerError(BuiltinClass::ArgumentError, id, {env->core()->internLatin1Chars(name)});
  top->throwPlayerError(BuiltinClass::ArgumentError, id);
}

// Raises a TypeError naming the parameter, unlike argumentError, which is for values that are
// present but not acceptable.
void requireNonNull(MethodEnv* env, const void* p, const char* name) {
  if (!p) playerTop(env)->throwPlayerError(BuiltinClass::TypeError, ErrorId::NullParameter, {env->core()->internLatin1Chars(name)});
}

// Null equals no text, so a style name left out simply sets no flag in the callers below.
bool is(const String* s, const char* text) { return s && s->equalsCString(text); }

// Pixels to twips, nearest with ties to even; NaN is 0 and huge values saturate.
int32_t twips(double pixels) {
  // Ties go to the even twip: 0.125 pixels is 2.5 twips and becomes 2, while 0.375 is 7.5 and
  // becomes 8.
  const double t = pixels * 20;
  // Only NaN differs from itself. It has to be caught before the clamp, which would let it through
  // to an undefined integer conversion.
  if (!(t == t)) return 0;
  return int32_t(std::nearbyint(std::clamp(t, double(INT32_MIN), double(INT32_MAX))));
}
// For values that are already in twips. Shapes add up their positions unrounded and round once
// here, so that rounding errors do not pile up.
int32_t roundedTwips(double t) {
  if (!(t == t)) return 0;
  return int32_t(std::nearbyint(std::clamp(t, double(INT32_MIN), double(INT32_MAX))));
}

float alphaPercent(double a) {
  // 0.5 becomes 50. The result is not limited to 0..100; the bounds only keep infinities and huge
  // values inside the range of a float. NaN becomes 0.
  const double p = a * 100;
  return p == p ? float(std::clamp(p, -1e30, 1e30)) : 0.0f;
}

// What a drawing native draws into: the list (made on first use) and its node.
struct Drawing {
  VectorCommandList* list = nullptr;
  VectorListOwner* node = nullptr;
  explicit operator bool() const { return list != nullptr; }
};

// Passing true asks the target to make its list if it has none. Without an object or target the
// result is empty, which callers test before drawing.
Drawing drawingOf(GraphicsObject* self) {
  if (!self || !self->target) return {};
  return Drawing{self->target->graphicsList(true), self->target->graphicsOwner()};
}

GraphicsObject* graphics(ScriptObject* self) { return static_cast<GraphicsObject*>(self); }

// The four linear elements are stored as the bit patterns of floats inside integer fields, as
// MatrixMode::Float expects, while the translation is stored as plain integer twips.
FixedMatrix matrixArgument(ScriptObject* m, double defaultScale) {
  auto f = [](double v) { return std::bit_cast<int32_t>(float(v)); };
  // Without a matrix the result is a plain scale by `defaultScale` with no translation.
  if (!m) return FixedMatrix{f(defaultScale), 0, 0, f(defaultScale), 0, 0, MatrixMode::Float};
  using namespace Matrix_;
  // Translation is cut towards zero, not rounded as in twips(): 1.99 pixels is 39.8 twips and
  // becomes 39. NaN becomes 0.
  auto translation = [](double v) {
    const double t = v * 20;
    return t == t ? int32_t(std::clamp(std::trunc(t), double(INT32_MIN), double(INT32_MAX))) : 0;
  };
  auto element = [&](double v) { return v == v ? f(v) : 0; };
  return FixedMatrix{element(get_a(m)),  element(get_b(m)),   element(get_c(m)),
                     element(get_d(m)),  translation(get_tx(m)), translation(get_ty(m)), MatrixMode::Float};
}

// A missing array counts as empty. arrayAt below makes no such test, so its callers check for null
// first.
uint32_t arrayLength(ArrayObject* a) { return a ? a->getLength() : 0; }
ScriptValue arrayAt(ArrayObject* a, uint32_t i) { return a->getByIndex(i); }

void gradient(ScriptObject* self, String* type, ArrayObject* colors, ArrayObject* alphas, ArrayObject* ratios,
              ScriptObject* matrix, String* spreadMethod, String* interpolationMethod, double focalPointRatio,
              bool lineFill, MethodEnv* env) {
  // Type and colours are required, in this order. Alphas and ratios may be null and get default
  // values further down.
  requireNonNull(env, type, "type");
  requireNonNull(env, colors, "colors");
  int32_t flags = 0;
  bool linear = false;
  if (is(type, "radial")) {
    // The focal point is scaled to -255..255 and kept in the low nine bits, which leaves room for
    // the sign: 0.5 is 127.5 and rounds to 128, and -1 becomes -255, stored as 0x101. A linear
    // gradient ignores it.
    double f = focalPointRatio * 255;
    f = f == f ? std::clamp(std::nearbyint(f), -255.0, 255.0) : 0;
    flags = int32_t(f) & 0x1ff;
  } else if (is(type, "linear")) {
    linear = true;
  } else {
    argumentError(env, 2008, "type");
  }
  // Any other spread or interpolation name, null included, sets no bit and raises nothing here.
  if (is(spreadMethod, "reflect")) flags |= 0x800;
  if (is(spreadMethod, "repeat")) flags |= 0x1000;
  if (is(interpolationMethod, "linearRGB")) flags |= 0x200;
  const uint32_t n = arrayLength(colors);
  // Arrays of unequal length are not an error: the call ends without touching the list, so the
  // current fill or line style stays.
  if ((alphas && arrayLength(alphas) != n) || (ratios && arrayLength(ratios) != n)) return;
  // The stack arrays hold 16 stops; later ones are dropped.
  const uint32_t count = std::min<uint32_t>(n, 16);
  uint32_t stopRatios[16], stopColours[16];
  float stopAlphas[16];
  for (uint32_t i = 0; i < count; i++) {
    stopColours[i] = uint32_t(valueToInt32(arrayAt(colors, i)));
    stopAlphas[i] = alphas ? alphaPercent(valueToNumber(arrayAt(alphas, i))) : 100.0f;
    // Default ratios are spread evenly over the full colour count: 4 colours give 0, 85, 170, 255,
    // and 3 give 0, 127, 255. The divisor is at least 1, so a single colour does not divide by
    // zero. With 20 colours the sixteenth and last kept stop is at 201.
    stopRatios[i] = ratios ? uint32_t(valueToInt32(arrayAt(ratios, i))) : i * 255 / (n < 3 ? 1 : n - 1);
  }
  // The target is looked up after the checks, so bad arguments raise even when there is nothing to
  // draw into.
  Drawing d = drawingOf(graphics(self));
  if (!d) return;
  d.list->beginGradientFill(d.node, linear, count, stopRatios, stopAlphas, stopColours,
                            matrixArgument(matrix, 0.1220703125), 0, flags, lineFill ? 1 : 0);
}

void bitmapFill(GraphicsObject* self, BitmapDataObject* bitmap, ScriptObject* matrix, bool repeat, bool smooth,
                bool lineFill, MethodEnv* env) {
  requireNonNull(env, bitmap, "bitmap");
  bitmap::BitmapDataCore* core = bitmap->core();
  // A bitmap object can exist without pixels; that case is refused with error 2015, before
  // anything reaches the list.
  if (!core || !core->hasPixels()) playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, 2015);
  Drawing d = drawingOf(self);
  if (!d) return;
  // Texels to twips: twenty twips a pixel, the matrix's translation in whole pixels.
  FixedMatrix m;
  auto f = [](double v) { return std::bit_cast<int32_t>(float(v == v ? v : 0)); };
  if (matrix) {
    using namespace Matrix_;
    auto translation = [](double v) {
      // The translation is cut to whole pixels before it is scaled: 1.99 becomes 1 pixel, or 20
      // twips, where matrixArgument would give 39. The limit of 1e8 pixels is 2e9 twips, which
      // still fits 32 bits.
      const double t = v == v ? std::trunc(std::clamp(v, -1e8, 1e8)) * 20 : 0;
      return int32_t(std::clamp(t, double(INT32_MIN), double(INT32_MAX)));
    };
    m = FixedMatrix{f(get_a(matrix) * 20), f(get_b(matrix) * 20), f(get_c(matrix) * 20), f(get_d(matrix) * 20),
                    translation(get_tx(matrix)), translation(get_ty(matrix)), MatrixMode::Float};
  } else {
    // Without a matrix one texel covers one pixel, starting at the origin.
    m = FixedMatrix{f(20), 0, 0, f(20), 0, 0, MatrixMode::Float};
  }
  // The repeat flag is turned round for the list, which takes 0 for repeating and 1 for not; the
  // smooth flag is passed as it is.
  d.list->beginBitmapFill(d.node, makeCoreBitmapUse(core, d.node), m, repeat ? 0 : 1, smooth ? 1 : 0,
                          lineFill ? 1 : 0);
}

// A quarter ellipse as two 45-degree quadratics, from angle a0 (degrees,
// y down) around (cx, cy) with radii rx, ry (twips, unrounded).
void corner(const Drawing& d, double cx, double cy, double rx, double ry, int a0) {
  // Entry i is the cosine of 45 * i degrees. kCtrl holds unit directions halfway between, at 45 *
  // i + 22.5 degrees.
  static constexpr double kCos[8] = {1, 0.707106781187, 0, -0.707106781187, -1, -0.707106781187, 0, 0.707106781187};
  static constexpr double kCtrl[8][2] = {{0.923879532511, 0.382683432365},   {0.382683432365, 0.923879532511},
                                         {-0.382683432365, 0.923879532511},  {-0.923879532511, 0.382683432365},
                                         {-0.923879532511, -0.382683432365}, {-0.382683432365, -0.923879532511},
                                         {0.382683432365, -0.923879532511},  {0.923879532511, -0.382683432365}};
  // The control point lies where the tangents at both ends of a 45-degree arc meet. For radius 100
  // from angle 0 it is (100, 41.42), and the arc ends at (70.71, 70.71).
  const double k = 1 / 0.923879532511;  // control radius: r / cos 22.5
  // Start angle to table index: 90 gives 2 and 270 gives 6. The masks below wrap the last step of
  // the 270 corner from 7 back to 0.
  const int s = (a0 / 45) & 7;
  for (int h = 0; h < 2; h++) {
    const int c = (s + h) & 7, e = (s + h + 1) & 7;
    // Adding 6 modulo 8 steps back 90 degrees: for e = 2 the index is 0 and the sine of 90 comes
    // out as 1.
    const double ex = kCos[e], ey = kCos[(e + 6) & 7];  // sin(a) = cos(a - 90)
    // Each curve starts at the current pen position, so the caller must already have drawn to the
    // point at angle a0.
    d.list->curveTo(d.node, roundedTwips(cx + rx * k * kCtrl[c][0]), roundedTwips(cy + ry * k * kCtrl[c][1]),
                    roundedTwips(cx + rx * ex), roundedTwips(cy + ry * ey));
  }
}


// ---- reading a drawing back as graphics data

// Deeper script-made trees are not read: the walk must not run out of stack.
constexpr int32_t kMaxReadDepth = 512;

// Writes the target's own drawing first and then walks its children depth first, with the matrix
// and colour transform built up on the way down. Everything lands in the one `out`.
void exportTarget(GraphicsTarget* target, const FixedMatrix& matrix, const ColorTransformRecord& ct, bool recurse,
                  GraphicsDataExport& out, int32_t depth) {
  // Passing false leaves a target without a list as it is: reading must not create one.
  if (const VectorCommandList* list = target->graphicsList(false); list && list->commandCount())
    exportGraphicsData(*list, matrix, ct, target->swfVersion(), out);
  // The starting target has depth 0. A target at depth 512 is still read itself, but its children
  // are not.
  if (!recurse || depth >= kMaxReadDepth) return;
  std::vector<GraphicsTarget::Child> children;
  target->children(children);
  const SecurityContext* own = target->contentContext();
  for (GraphicsTarget::Child& c : children) {
    // A child of content the node's own may not reach is left out.
    const SecurityContext* theirs = c.target->contentContext();
    // The test compares a child with its direct parent, not with the target the read began at. It
    // is skipped when either side has no context or both share one. Leaving a child out leaves out
    // everything below it.
    if (own && theirs && own != theirs && !own->canAccess(theirs)) continue;
    FixedMatrix parent = matrix, placed;
    // The child's own matrix applies first, then the parent's.
    FixedMatrix::concat(c.matrix, parent, placed);
    ColorTransformRecord colour = ct;
    // A child whose transform has no flags set keeps the inherited colour transform unchanged.
    if (c.colorTransform.flags) ColorTransformRecord::concat(colour, c.colorTransform);
    exportTarget(c.target, placed, colour, true, out, depth + 1);
  }
}

ScriptObject* construct(MethodEnv* env, int32_t cls, std::initializer_list<ScriptValue> args = {}) {
  ClassClosure* c = apiBaseClass(env, cls);
  // Slot 0 is the class and the arguments follow from slot 1, so at most seven fit. The count
  // passed on leaves out slot 0; the matrix calls below use six.
  ScriptValue argv[8] = {objectToValue(c)};
  int32_t n = 0;
  for (ScriptValue v : args) argv[++n] = v;
  return valueObject(c->construct(n, argv));
}

ScriptValue number(MethodEnv* env, double d) { return doubleToValue(env->core(), d); }

// Turns one exported style into its script fill object, placed by the matrix `at`. Null means the
// style has no such form, and the caller then drops the whole run.
ScriptObject* fillObject(const FillStyle& f, const FixedMatrix& at, MethodEnv* env) {
  double m[6];
  FixedMatrix::toDoubles(m, at);
  if (f.kind == FillStyle::Kind::Solid) {
    // The drawing's straight colour: un-premultiplying the painted one would
    // shift a translucent colour on every read and redraw.
    ScriptObject* o = construct(env, kClass_GraphicsSolidFill);
    // Colours hold alpha in the top byte: 0x80FF0000 gives colour 0xFF0000 and alpha 128 / 255,
    // about 0.502.
    GraphicsSolidFill_::set_color(o, f.colors[0] & 0xffffff);
    GraphicsSolidFill_::set_alpha(o, (f.colors[0] >> 24) / 255.0);
    return o;
  }
  if (f.kind == FillStyle::Kind::Gradient) {
    ScriptObject* o = construct(env, kClass_GraphicsGradientFill);
    using namespace GraphicsGradientFill_;
    VmCore* core = env->core();
    // The underscore slots are written directly, past the checked setters, so the words used here
    // must be among those that the setters accept.
    set__type(o, core->internLatin1Chars(f.type == 0x10 ? "linear" : "radial"));
    ArrayObject* colours = newArray(env, f.recordCount);
    ArrayObject* alphas = newArray(env, f.recordCount);
    ArrayObject* ratios = newArray(env, f.recordCount);
    for (uint32_t i = 0; i < f.recordCount; i++) {
      colours->setByIndex(i, uintToValue(f.colors[i] & 0xffffff));
      alphas->setByIndex(i, number(env, (f.colors[i] >> 24) / 255.0));
      ratios->setByIndex(i, uintToValue(f.ratios[i]));
    }
    set_colors(o, colours);
    set_alphas(o, alphas);
    set_ratios(o, ratios);
    // The gradient's matrix placed by the export transform; translation in pixels.
    double g[6], p[6];
    FixedMatrix::toDoubles(g, f.matrix);
    // A point goes through the gradient's matrix first and then through `m`. Only the translation
    // is divided by 20, because that part is in twips.
    p[0] = g[0] * m[0] + g[1] * m[2];
    p[1] = g[0] * m[1] + g[1] * m[3];
    p[2] = g[2] * m[0] + g[3] * m[2];
    p[3] = g[2] * m[1] + g[3] * m[3];
    p[4] = (g[4] * m[0] + g[5] * m[2] + m[4]) / 20;
    p[5] = (g[4] * m[1] + g[5] * m[3] + m[5]) / 20;
    set_matrix(o, construct(env, kClass_Matrix,
                            {number(env, p[0]), number(env, p[1]), number(env, p[2]), number(env, p[3]),
                             number(env, p[4]), number(env, p[5])}));
    // Bits 2 and 3 hold the spread: 1 is "reflect", 2 is "repeat", and both 0 and 3 read back as
    // "pad".
    const int spread = (f.spreadInterpolation >> 2) & 3;
    set__spreadMethod(o, core->internLatin1Chars(spread == 1 ? "reflect" : spread == 2 ? "repeat" : "pad"));
    set__interpolationMethod(o, core->internLatin1Chars((f.spreadInterpolation & kGradientLinearRgb) ? "linearRGB"
                                                                                                     : "rgb"));
    // Only type 0x13 carries a focal point, stored in 256ths: 128 reads back as 0.5.
    set_focalPointRatio(o, f.type == 0x13 ? f.focal / 256.0 : 0.0);
    return o;
  }
  if (f.kind == FillStyle::Kind::Bitmap && f.bitmapSource) {
    const BitmapSource& src = *f.bitmapSource;
    // The pixels are copied into a bitmap of their own, so a script that changes the result does
    // not alter the drawing it was read from.
    bitmap::CoreRef copy(bitmap::BitmapDataCore::createBlank(src.width, src.height, f.transparent, 0, 51));
    // If the copy could not be made, the fill counts as having no graphics data and its run is
    // skipped.
    if (!copy || !copy->hasPixels()) return nullptr;
    // Copied row by row because the source's stride may differ from width * 4. The offset is
    // computed in 64 bits so that a large bitmap does not overflow it.
    for (int32_t y = 0; y < src.height; y++)
      std::memcpy(copy->row(y), src.pixels + int64_t(y) * src.stride, size_t(src.width) * 4);
    ScriptObject* o = construct(env, kClass_GraphicsBitmapFill);
    using namespace GraphicsBitmapFill_;
    set_bitmapData(o, bitmapscript::newBitmapData(env, std::move(copy)));
    // Texels to twips (twenty a pixel) placed by the export transform, back in pixels.
    double b[6], p[6];
    FixedMatrix::toDoubles(b, f.matrix);
    // Undoes the scaling by twenty in bitmapFill: under an identity export matrix, a stored scale
    // of 20 comes back as 1.
    p[0] = (b[0] * m[0] + b[1] * m[2]) / 20;
    p[1] = (b[0] * m[1] + b[1] * m[3]) / 20;
    p[2] = (b[2] * m[0] + b[3] * m[2]) / 20;
    p[3] = (b[2] * m[1] + b[3] * m[3]) / 20;
    p[4] = (b[4] * m[0] + b[5] * m[2] + m[4]) / 20;
    p[5] = (b[4] * m[1] + b[5] * m[3] + m[5]) / 20;
    set_matrix(o, construct(env, kClass_Matrix,
                            {number(env, p[0]), number(env, p[1]), number(env, p[2]), number(env, p[3]),
                             number(env, p[4]), number(env, p[5])}));
    // Both flags are stored in the negative, clipped and not smoothed, so they are inverted for
    // the script properties.
    set_repeat(o, !(f.type & kBitmapClipped));
    set_smooth(o, !(f.type & kBitmapNotSmoothed));
    return o;
  }
  return nullptr;
}
}  // namespace

// Graphics and the constant classes are typed: the generator defines the script.
void Graphics_ctor(as::Graphics, MethodEnv*) {}
void GradientType_ctor(as::GradientType, MethodEnv*) {}
void SpreadMethod_ctor(as::SpreadMethod, MethodEnv*) {}
void InterpolationMethod_ctor(as::InterpolationMethod, MethodEnv*) {}
void LineScaleMode_ctor(as::LineScaleMode, MethodEnv*) {}
void CapsStyle_ctor(as::CapsStyle, MethodEnv*) {}
void JointStyle_ctor(as::JointStyle, MethodEnv*) {}
void GraphicsPathCommand_ctor(as::GraphicsPathCommand, MethodEnv*) {}
void GraphicsPathWinding_ctor(as::GraphicsPathWinding, MethodEnv*) {}
void TriangleCulling_ctor(as::TriangleCulling, MethodEnv*) {}

void Graphics_clear(GraphicsObject* self, MethodEnv*) {
  if (Drawing d = drawingOf(self)) d.list->clear(d.node);
}

void Graphics_beginFill(GraphicsObject* self, uint32_t color, double alpha, MethodEnv*) {
  Drawing d = drawingOf(self);
  if (!d) return;
  // White with full alpha bits is the marker colour: it closes the fill and starts none.
  const bool marker = color == 0xFFFFFFFFu;
  // Only the full value 0xFFFFFFFF is the marker; plain white, 0xFFFFFF, starts an ordinary fill.
  d.list->beginFill(d.node, int32_t(marker ? 0xFFFFFFu : color), marker, alphaPercent(alpha));
}

void Graphics_beginGradientFill(GraphicsObject* self, String* type, ArrayObject* colors, ArrayObject* alphas,
                                ArrayObject* ratios, ScriptObject* matrix, String* spreadMethod,
                                String* interpolationMethod, double focalPointRatio, MethodEnv* env) {
  // Fill and line gradients share one implementation; the `false` selects the fill, and
  // lineGradientStyle passes true.
  gradient(self, type, colors, alphas, ratios, matrix, spreadMethod, interpolationMethod, focalPointRatio, false, env);
}

void Graphics_beginBitmapFill(GraphicsObject* self, BitmapDataObject* bitmap, ScriptObject* matrix, bool repeat,
                              bool smooth, MethodEnv* env) {
  bitmapFill(self, bitmap, matrix, repeat, smooth, false, env);
}

void Graphics_lineBitmapStyle(GraphicsObject* self, BitmapDataObject* bitmap, ScriptObject* matrix, bool repeat,
                              bool smooth, MethodEnv* env) {
  bitmapFill(self, bitmap, matrix, repeat, smooth, true, env);
}

void Graphics_lineGradientStyle(GraphicsObject* self, String* type, ArrayObject* colors, ArrayObject* alphas,
                                ArrayObject* ratios, ScriptObject* matrix, String* spreadMethod,
                                String* interpolationMethod, double focalPointRatio, MethodEnv* env) {
  gradient(self, type, colors, alphas, ratios, matrix, spreadMethod, interpolationMethod, focalPointRatio, true, env);
}

void Graphics_lineStyle(GraphicsObject* self, double thickness, uint32_t color, double alpha, bool pixelHinting,
                        String* scaleMode, String* caps, String* joints, double miterLimit, MethodEnv*) {
  Drawing d = drawingOf(self);
  if (!d) return;
  // Only NaN means no line. A thickness of 0 is still a line, with 0 points.
  const bool noLine = !(thickness == thickness);
  // Whole points, ties to even, within 0..255: 0.5 becomes 0, 1.5 becomes 2, 300 becomes 255 and
  // negative values become 0.
  const int32_t points = noLine ? 0 : int32_t(std::clamp(std::nearbyint(thickness), 0.0, 255.0));
  uint16_t flags = pixelHinting ? 1 : 0;
  // "none" sets the bits of both "vertical" and "horizontal". "normal", null and unknown names set
  // none and raise no error.
  if (is(scaleMode, "vertical")) flags |= 2;
  if (is(scaleMode, "horizontal")) flags |= 4;
  if (is(scaleMode, "none")) flags |= 6;
  if (is(joints, "bevel")) flags |= 0x10;
  const bool miter = is(joints, "miter");
  if (miter) flags |= 0x20;
  if (is(caps, "none")) flags |= 0x140;
  if (is(caps, "square")) flags |= 0x280;
  // The limit is in 256ths, so 768 stands for 3. The script's own limit counts only for miter
  // joints: 2.5 becomes 640, and NaN becomes 0.
  int32_t limit = 768;
  if (miter) {
    const double m = miterLimit * 256;
    limit = m == m ? int32_t(std::clamp(std::trunc(m), -1e9, 1e9)) : 0;
  }
  d.list->lineStyle(d.node, points, color, noLine, flags, limit, alphaPercent(alpha));
}

void Graphics_moveTo(GraphicsObject* self, double x, double y, MethodEnv*) {
  if (Drawing d = drawingOf(self)) d.list->moveTo(d.node, twips(x), twips(y));
}

void Graphics_lineTo(GraphicsObject* self, double x, double y, MethodEnv*) {
  if (Drawing d = drawingOf(self)) d.list->lineTo(d.node, twips(x), twips(y));
}

void Graphics_curveTo(GraphicsObject* self, double cx, double cy, double ax, double ay, MethodEnv*) {
  if (Drawing d = drawingOf(self)) d.list->curveTo(d.node, twips(cx), twips(cy), twips(ax), twips(ay));
}

void Graphics_cubicCurveTo(GraphicsObject* self, double c1x, double c1y, double c2x, double c2y, double ax, double ay,
                           MethodEnv*) {
  if (Drawing d = drawingOf(self))
    d.list->cubicCurveTo(d.node, twips(c1x), twips(c1y), twips(c2x), twips(c2y), twips(ax), twips(ay));
}

void Graphics_drawRect(GraphicsObject* self, double x, double y, double width, double height, MethodEnv* env) {
  // A NaN size is an error, raised even when there is no target; a NaN position is merely taken as
  // 0 below.
  if (!(width == width) || !(height == height)) argumentError(env, 2004);
  Drawing d = drawingOf(self);
  if (!d) return;
  const double X = x == x ? x * 20 : 0, Y = y == y ? y * 20 : 0;
  const int32_t x0 = roundedTwips(X), y0 = roundedTwips(Y);
  // The far edge is rounded from the unrounded sum, not from the width alone, so a rectangle that
  // ends where another begins gets the same edge. With x and width both 0.125, the edges are 2 and
  // 5.
  const int32_t x1 = roundedTwips(width * 20 + X), y1 = roundedTwips(height * 20 + Y);
  d.list->moveTo(d.node, x0, y0);
  d.list->lineTo(d.node, x1, y0);
  d.list->lineTo(d.node, x1, y1);
  d.list->lineTo(d.node, x0, y1);
  // The outline is closed explicitly by a line back to the starting corner.
  d.list->lineTo(d.node, x0, y0);
}

void Graphics_drawRoundRect(GraphicsObject* self, double x, double y, double width, double height,
                            double ellipseWidth, double ellipseHeight, MethodEnv* env) {
  if (!(width == width) || !(height == height) || !(ellipseWidth == ellipseWidth)) argumentError(env, 2004);
  // A NaN ellipse height means "same as the width". It is resolved after the check above, which
  // for that reason leaves it out.
  if (!(ellipseHeight == ellipseHeight)) ellipseHeight = ellipseWidth;
  Drawing d = drawingOf(self);
  if (!d) return;
  const double X = (x == x ? x : 0) * 20, Y = (y == y ? y : 0) * 20;
  const double W = width * 20, H = height * 20;
  // The corner ellipse cannot be larger than the rectangle: with width 100 and ellipse width 150
  // the corners use 100, a radius of 50.
  double ew = std::min(W, ellipseWidth * 20), eh = std::min(H, ellipseHeight * 20);
  // If one of the two is zero there is no curve to draw, so both are zeroed and the corners become
  // square.
  if (ew == 0 || eh == 0) ew = eh = 0;
  const double rx = ew / 2, ry = eh / 2;
  // R, L, B and T are the centre lines of the four corner arcs, kept unrounded for corner().
  const double R = X + W - rx, B = Y + H - ry, L = X + rx, T = Y + ry;
  auto r = roundedTwips;
  // The path starts on the right edge just above the bottom right corner and runs bottom right,
  // bottom left, top left, top right. Each line ends at the start angle of the corner drawn after
  // it.
  d.list->moveTo(d.node, r(X + W), r(B));
  if (ew != 0) corner(d, R, B, rx, ry, 0);
  d.list->lineTo(d.node, r(L), r(Y + H));
  if (ew != 0) corner(d, L, B, rx, ry, 90);
  d.list->lineTo(d.node, r(X), r(T));
  if (ew != 0) corner(d, L, T, rx, ry, 180);
  d.list->lineTo(d.node, r(R), r(Y));
  if (ew != 0) corner(d, R, T, rx, ry, 270);
  d.list->lineTo(d.node, r(X + W), r(B));
}

void Graphics_drawRoundRectComplex(GraphicsObject* self, double x, double y, double width, double height,
                                   double topLeft, double topRight, double bottomLeft, double bottomRight,
                                   MethodEnv* env) {
  for (double v : {width, height, topLeft, topRight, bottomLeft, bottomRight})
    if (!(v == v)) argumentError(env, 2004);
  Drawing d = drawingOf(self);
  if (!d) return;
  const double X = (x == x ? x : 0) * 20, Y = (y == y ? y : 0) * 20, W = width * 20, H = height * 20;
  double tl = topLeft * 20, tr = topRight * 20, bl = bottomLeft * 20, br = bottomRight * 20;
  // Two corners that do not fit on an edge are both set to half of it: on a 2000 twip edge, 1600
  // and 800 become 1000 each. The edges are handled in turn, so the later tests see radii that
  // were already reduced.
  if (tl + tr > W) tl = tr = W / 2;
  if (bl + br > W) bl = br = W / 2;
  if (tl + bl > H) tl = bl = H / 2;
  if (tr + br > H) tr = br = H / 2;
  const double X2 = X + W, Y2 = Y + H;
  // kC is 2 - sqrt(2) and kA is 1 - sqrt(1/2), the offsets from the rectangle's corner to the
  // control point and to the middle of the arc. For radius 100 they are 58.58 and 29.29.
  constexpr double kC = 0.585786437626905, kA = 0.292893218813453;
  auto r = roundedTwips;
  VectorCommandList& l = *d.list;
  // The pen keeps the last rounded position, so the line helpers can tell whether a straight edge
  // has any length left in twips.
  SPOINT pen{r(X2), r(Y2 - br)};
  l.moveTo(d.node, pen.x, pen.y);
  auto curve = [&](double cx, double cy, double ax, double ay) {
    l.curveTo(d.node, r(cx), r(cy), r(ax), r(ay));
    pen = SPOINT{r(ax), r(ay)};
  };
  auto lineX = [&](double tx, double ty) {  // only when it moves the pen along x
    if (r(tx) != pen.x) l.lineTo(d.node, r(tx), r(ty)), pen = SPOINT{r(tx), r(ty)};
  };
  auto lineY = [&](double tx, double ty) {
    if (r(ty) != pen.y) l.lineTo(d.node, r(tx), r(ty)), pen = SPOINT{r(tx), r(ty)};
  };
  // Each corner is two curves that meet at the middle of the arc. A corner with radius 0 is
  // skipped, and the edge lines then meet in a sharp corner.
  if (br != 0) curve(X2, Y2 - kC * br, X2 - kA * br, Y2 - kA * br), curve(X2 - kC * br, Y2, X2 - br, Y2);
  lineX(X + bl, Y2);
  if (bl != 0) curve(X + kC * bl, Y2, X + kA * bl, Y2 - kA * bl), curve(X, Y2 - kC * bl, X, Y2 - bl);
  lineY(X, Y + tl);
  if (tl != 0) curve(X, Y + kC * tl, X + kA * tl, Y + kA * tl), curve(X + kC * tl, Y, X + tl, Y);
  lineX(X2 - tr, Y);
  if (tr != 0) curve(X2 - kC * tr, Y, X2 - kA * tr, Y + kA * tr), curve(X2, Y + kC * tr, X2, Y + tr);
  lineY(X2, Y2 - br);
}

// public function drawCircle(x:Number, y:Number, radius:Number):void
void Graphics_drawCircle(as::Graphics self, double x_, double y_, double radius_, MethodEnv* env) {
  AotBody cx(env);
  // With the ellipse as large as the box, the four corner arcs make up the whole circle and the
  // straight edges have no length. A NaN radius raises in drawRoundRect.
  self.drawRoundRect(x_ - radius_, y_ - radius_, 2 * radius_, 2 * radius_, 2 * radius_, 2 * radius_);
}

void Graphics_drawEllipse(as::Graphics self, double x_, double y_, double width_, double height_, MethodEnv* env) {
  AotBody cx(env);
  self.drawRoundRect(x_, y_, width_, height_, width_, height_);
}

void Graphics_drawPath(GraphicsObject* self, ScriptObject* commands, ScriptObject* data, String* winding,
                       MethodEnv* env) {
  auto* cmds = static_cast<IntVectorObject*>(commands);
  auto* values = static_cast<DoubleVectorObject*>(data);
  // Missing or empty vectors end the call before any check, so an unknown winding raises nothing
  // in that case.
  if (!cmds || !values || cmds->getLength() == 0 || values->getLength() == 0) return;
  // Coordinates come in pairs, so an odd count is refused.
  if (values->getLength() & 1) argumentError(env, 2004);
  // 1 stands for "evenOdd", which is also used when winding is null; 2 stands for "nonZero".
  int32_t rule = 1;
  if (is(winding, "nonZero")) {
    rule = 2;
  } else if (winding && !is(winding, "evenOdd")) {
    argumentError(env, 2008, "winding");
  }
  Drawing d = drawingOf(self);
  if (!d) return;
  // The list gets arrays copied from the vectors, so it does not read the script's own storage
  // while drawing.
  std::vector<int32_t> c(cmds->list().elements(), cmds->list().elements() + cmds->getLength());
  std::vector<double> v(values->list().elements(), values->list().elements() + values->getLength());
  d.list->drawPath(d.node, c.data(), uint32_t(c.size()), v.data(), uint32_t(v.size()), rule);
}

void Graphics_drawTriangles(GraphicsObject* self, ScriptObject* vertices, ScriptObject* indices, ScriptObject* uvtData,
                            String* culling, MethodEnv* env) {
  auto* vs = static_cast<DoubleVectorObject*>(vertices);
  auto* is3 = static_cast<IntVectorObject*>(indices);
  auto* uvt = static_cast<DoubleVectorObject*>(uvtData);
  if (!vs || vs->getLength() == 0) return;
  const uint32_t n = vs->getLength();
  // Two numbers make a vertex. Without indices each triangle needs six numbers; with them, three
  // indices. The uvt data has two or three values per vertex: for n = 6, that is 6 or 9 values.
  // The products are taken in 64 bits to avoid overflow.
  if ((n & 1) || (is3 && is3->getLength() % 3 != 0) || (!is3 && n % 6 != 0) ||
      (uvt && uvt->getLength() != n && uint64_t(uvt->getLength()) * 2 != uint64_t(n) * 3))
    argumentError(env, 2004);
  // 0 draws both facings, 1 is for "positive" and -1 for "negative"; null counts as "none".
  int32_t cull = 0;
  if (is(culling, "positive")) {
    cull = 1;
  } else if (is(culling, "negative")) {
    cull = -1;
  } else if (culling && !is(culling, "none")) {
    argumentError(env, 2008, "culling");
  }
  Drawing d = drawingOf(self);
  if (!d) return;
  std::vector<double> v(vs->list().elements(), vs->list().elements() + n);
  std::vector<int32_t> idx;
  if (is3) idx.assign(is3->list().elements(), is3->list().elements() + is3->getLength());
  std::vector<double> u;
  if (uvt) u.assign(uvt->list().elements(), uvt->list().elements() + uvt->getLength());
  d.list->drawTriangles(d.node, v.data(), n, idx.empty() ? nullptr : idx.data(), uint32_t(idx.size()),
                        u.empty() ? nullptr : u.data(), uint32_t(u.size()), cull);
}

void Graphics_endFill(GraphicsObject* self, MethodEnv*) {
  if (Drawing d = drawingOf(self)) d.list->endFill(d.node);
}

// Shaders do not draw through the command list: both accept their arguments and draw nothing.
void Graphics_beginShaderFill(GraphicsObject*, ScriptObject*, ScriptObject*, MethodEnv*) {}
void Graphics_lineShaderStyle(GraphicsObject*, ScriptObject*, ScriptObject*, MethodEnv*) {}

void Graphics_nativeGetGraphicsData(GraphicsObject* self, ScriptObject* result, bool recurse, MethodEnv* env) {
  AotFrame frame(env);
  if (!self || !self->target || !result) return;
  GraphicsDataExport ex;
  FixedMatrix identity;
  FixedMatrix::setIdentity(identity, MatrixMode::Float);
  // The whole tree is gathered into plain data first; the script objects are built from it
  // afterwards.
  exportTarget(self->target, identity, ColorTransformRecord{}, recurse, ex, 0);
  auto* out = static_cast<ObjectVectorObject*>(result);
  auto push = [&](ScriptObject* o) { out->setElement(out->getLength(), objectToValue(o)); };
  // Remembers what the last run began, so that it can be ended before the next one starts.
  enum class Open { None, Fill, Stroke } open = Open::None;
  // Lines are ended by a stroke that is given no fill here, and fills by a GraphicsEndFill.
  // drawGraphicsData understands both, so the result can be drawn again.
  auto close = [&]() {
    if (open == Open::Stroke) push(construct(env, kClass_GraphicsStroke));
    if (open == Open::Fill) push(construct(env, kClass_GraphicsEndFill));
    open = Open::None;
  };
  const std::vector<SPOINT>& pts = ex.points;
  // Three cursors move together: pi over points, ci over commands and run over the fills and
  // matrices. Commands have no separators of their own, so ci is right only if each run uses up
  // exactly its own commands.
  size_t pi = 0, ci = 0, run = 0;
  while (pi + 1 < pts.size() && run < ex.fills.size()) {
    // Each run opens with two special points: the separator, then a header whose y is the line
    // thickness in twips (0 for a fill) and whose x tells the kind of run.
    const SPOINT header = pts[pi + 1];
    pi += 2;
    // The run reaches to the next separator, or to the end of the points.
    size_t end = pi;
    while (end < pts.size() && pts[end].x != GraphicsDataExport::kSeparator) end++;
    close();
    ScriptObject* fill = fillObject(*ex.fills[run], ex.matrices[run], env);
    run++;
    // The skipped run's commands must still be counted off, or the next path would start with
    // them. A curve takes two points, any other command one.
    if (!fill) {
      // A style that has no graphics data: its run is left out.
      while (pi < end && ci < ex.commands.size()) pi += ex.commands[ci++] == GraphicsDataExport::kCurveTo ? 2 : 1;
      pi = end;
      continue;
    }
    // A thickness of 40 twips reads back as 2 pixels.
    if (header.y != 0) {
      ScriptObject* stroke = construct(env, kClass_GraphicsStroke);
      GraphicsStroke_::set_thickness(stroke, header.y / 20.0);
      GraphicsStroke_::set_fill(stroke, fill);
      push(stroke);
      open = Open::Stroke;
    } else {
      push(fill);
      open = Open::Fill;
    }
    ScriptObject* path = construct(env, kClass_GraphicsPath);
    using namespace GraphicsPath_;
    PlayerToplevel* top = playerTop(env);
    auto* commands = static_cast<IntVectorObject*>(
        VectorClass::createVector(top, top->builtinClass(builtinClassIndex(BuiltinClass::Int)), 0));
    auto* data = static_cast<DoubleVectorObject*>(
        VectorClass::createVector(top, top->builtinClass(builtinClassIndex(BuiltinClass::Number)), 0));
    set_commands(path, commands);
    set_data(path, data);
    set__winding(path, env->core()->internLatin1Chars(header.x == GraphicsDataExport::kFillRun ? "evenOdd" : "nonZero"));
    while (pi < end && ci < ex.commands.size()) {
      const int32_t cmd = ex.commands[ci++];
      commands->setElement(commands->getLength(), cmd);
      // The extra test on pi stops a curve from reading into the next run's separator when points
      // are short.
      for (int k = cmd == GraphicsDataExport::kCurveTo ? 2 : 1; k > 0 && pi < end; k--, pi++) {
        data->setElement(data->getLength(), pts[pi].x / 20.0);
        data->setElement(data->getLength(), pts[pi].y / 20.0);
      }
    }
    push(path);
    // Puts the cursor on the next separator even if the commands ran out before the points did.
    pi = end;
  }
  // Ends the last run; when nothing was exported, this adds nothing.
  close();
}

void Graphics_copyFrom(GraphicsObject* self, GraphicsObject* source, MethodEnv*) {
  if (!self || !self->target) return;
  // The drawing goes first, so copying from itself leaves it empty.
  self->target->setGraphicsList(nullptr);
  // A null source, or one without a target, leaves this object cleared.
  if (!source || !source->target) return;
  const VectorCommandList* from = source->target->graphicsList(false);
  if (!from) return;
  // The list is copied for this target's owner, so later drawing in either object does not show in
  // the other.
  self->target->setGraphicsList(VectorCommandList::copy(*from, self->target->graphicsOwner()));
}

}  // namespace qz::abc_apilib

#endif  // the API block
