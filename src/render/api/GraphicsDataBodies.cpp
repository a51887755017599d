// The compiled bodies of the drawing API's graphics data (graphics.as):
// the value classes with their checked string properties (ArgumentError 2008
// naming the property), GraphicsPath's appends, and Graphics' methods that
// draw a list of graphics data through the natives.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <initializer_list>
#include <limits>

#include "apilib/Graphics.h"
#include "apilib/GraphicsBitmapFill.h"
#include "apilib/GraphicsEndFill.h"
#include "apilib/GraphicsGradientFill.h"
#include "apilib/GraphicsPath.h"
#include "apilib/GraphicsPathCommand.h"
#include "apilib/GraphicsShaderFill.h"
#include "apilib/GraphicsSolidFill.h"
#include "apilib/GraphicsStroke.h"
#include "apilib/GraphicsTrianglePath.h"
#include "apilib/IDrawCommand.h"
#include "apilib/IGraphicsData.h"
#include "apilib/IGraphicsFill.h"
#include "apilib/IGraphicsPath.h"
#include "apilib/IGraphicsStroke.h"
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "render/api/GraphicsObject.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

namespace {


// `value` must be one of `accepted`; ArgumentError 2008 naming `name` otherwise.
String* checked(MethodEnv* env, String* value, std::initializer_list<const char*> accepted, const char* name) {
  // The first match returns the caller's own string, so nothing new is made. Null matches no entry
  // and falls through to the error, so each property checked here refuses null as well as an
  // unknown word.
  for (const char* a : accepted)
    if (value && value->equalsCString(a)) return value;
  // This call has to raise: nothing after it supplies a return value. `name` is the script-visible
  // property name that goes into the message.
  playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::ParameterNotAccepted, {env->core()->internLatin1Chars(name)});
}

// These lists live at namespace scope so that their backing arrays last for the whole run.
// Constructors and setters share them, so both accept exactly the same words.
constexpr std::initializer_list<const char*> kTypes = {"linear", "radial"};
// "none" is accepted here, but the gradient native only tests for "reflect" and "repeat", so
// "none" draws the same way as "pad".
constexpr std::initializer_list<const char*> kSpreads = {"none", "pad", "reflect", "repeat"};
constexpr std::initializer_list<const char*> kInterpolations = {"rgb", "linearRGB"};
constexpr std::initializer_list<const char*> kScaleModes = {"normal", "vertical", "horizontal", "none"};
constexpr std::initializer_list<const char*> kCaps = {"round", "none", "square"};
constexpr std::initializer_list<const char*> kJoints = {"round", "bevel", "miter"};
constexpr std::initializer_list<const char*> kWindings = {"evenOdd", "nonZero"};
constexpr std::initializer_list<const char*> kCullings = {"none", "positive", "negative"};

// `o is H`, for a class or an interface of the block.
template <class H>
bool is(AotBody& cx, ScriptObject* o) {
  // The null test comes first, so callers can pass a missing fill, path or list element and simply
  // get false.
  return o && aotIsTypeLate(cx.env(), objectToValue(o), cx.lexClass<H>()) != 0;
}

// Makes an empty typed vector. The element class decides the vector's concrete type, and append()
// casts to IntVectorObject or DoubleVectorObject on the strength of it.
ScriptObject* newVector(MethodEnv* env, BuiltinClass element) {
  PlayerToplevel* top = playerTop(env);
  return VectorClass::createVector(top, top->builtinClass(builtinClassIndex(element)), 0);
}

// Appends a command and its coordinates to a path, making its vectors first.
void append(GraphicsPath self, MethodEnv* env, int32_t command, std::initializer_list<double> values) {
  // Each vector is made on its own, so a path constructed with only one of them keeps that one and
  // gains the other.
  if (!self.commands()) self.commands(newVector(env, BuiltinClass::Int));
  if (!self.data()) self.data(newVector(env, BuiltinClass::Number));
  // The getters are read again here because the lines above may just have stored new vectors.
  auto* commands = static_cast<IntVectorObject*>(self.commands());
  auto* data = static_cast<DoubleVectorObject*>(self.data());
  // Writing at index getLength() grows the vector by one. A curveTo on an empty path leaves one
  // command and four numbers; the two vectors stay in step only if each command always brings its
  // own fixed count of numbers.
  commands->setElement(commands->getLength(), command);
  for (double v : values) data->setElement(data->getLength(), v);
}

}  // namespace

// ---- value classes

void GraphicsSolidFill_ctor(GraphicsSolidFill self, uint32_t color_, double alpha_, MethodEnv*) {
  // Neither value is checked or scaled here; beginFillObject hands both to beginFill, which turns
  // the alpha into percent.
  self.color(color_);
  self.alpha(alpha_);
}

// Each string argument is checked in order; the first refused one raises.
void GraphicsGradientFill_ctor(GraphicsGradientFill self, String* type_, ArrayObject* colors_, ArrayObject* alphas_,
                               ArrayObject* ratios_, Matrix matrix_, String* spreadMethod_,
                               String* interpolationMethod_, double focalPointRatio_, MethodEnv* env) {
  AotBody cx(env);
  // The backing slot is written directly after the check. Arguments are stored as they are
  // reached, so a refused spreadMethod leaves type, the three arrays and the matrix already set.
  self._type(checked(env, type_, kTypes, "type"));
  // The arrays are not compared with each other here. Null colours raise a TypeError only when the
  // fill is drawn, and arrays of unequal length then draw nothing.
  self.colors(colors_);
  self.alphas(alphas_);
  self.ratios(ratios_);
  self.matrix(matrix_);
  self._spreadMethod(checked(env, spreadMethod_, kSpreads, "spreadMethod"));
  self._interpolationMethod(checked(env, interpolationMethod_, kInterpolations, "interpolationMethod"));
  self.focalPointRatio(focalPointRatio_);
}

String* GraphicsGradientFill_get_type(GraphicsGradientFill self, MethodEnv*) { return self._type(); }
void GraphicsGradientFill_set_type(GraphicsGradientFill self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  // The check runs before the store, so a refused value leaves the old one in place. The other
  // string setters below work the same way.
  self._type(checked(env, value_, kTypes, "type"));
}
String* GraphicsGradientFill_get_spreadMethod(GraphicsGradientFill self, MethodEnv*) { return self._spreadMethod(); }
void GraphicsGradientFill_set_spreadMethod(GraphicsGradientFill self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  self._spreadMethod(checked(env, value_, kSpreads, "spreadMethod"));
}
String* GraphicsGradientFill_get_interpolationMethod(GraphicsGradientFill self, MethodEnv*) {
  return self._interpolationMethod();
}
void GraphicsGradientFill_set_interpolationMethod(GraphicsGradientFill self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  self._interpolationMethod(checked(env, value_, kInterpolations, "interpolationMethod"));
}

void GraphicsBitmapFill_ctor(GraphicsBitmapFill self, BitmapData bitmapData_, Matrix matrix_, bool repeat_,
                             bool smooth_, MethodEnv*) {
  // A null bitmap is accepted at this point; the TypeError for it comes from the bitmap fill
  // native when the fill is used.
  self.bitmapData(bitmapData_);
  self.matrix(matrix_);
  self.repeat(repeat_);
  self.smooth(smooth_);
}

// There is nothing to store: beginFillObject recognises this object by its class alone and closes
// the current fill.
void GraphicsEndFill_ctor(GraphicsEndFill, MethodEnv*) {}

void GraphicsStroke_ctor(GraphicsStroke self, double thickness_, bool pixelHinting_, String* scaleMode_,
                         String* caps_, String* joints_, double miterLimit_, IGraphicsFill fill_, MethodEnv* env) {
  AotBody cx(env);
  self.thickness(thickness_);
  self.pixelHinting(pixelHinting_);
  // The three checks run in the order scaleMode, caps, joints. If one raises, miterLimit and fill
  // have not been stored yet.
  self._scaleMode(checked(env, scaleMode_, kScaleModes, "scaleMode"));
  self._caps(checked(env, caps_, kCaps, "caps"));
  self._joints(checked(env, joints_, kJoints, "joints"));
  self.miterLimit(miterLimit_);
  // The fill may be null or an end fill; beginStrokeObject then ends the lines instead of starting
  // a style.
  self.fill(fill_);
}

String* GraphicsStroke_get_scaleMode(GraphicsStroke self, MethodEnv*) { return self._scaleMode(); }
void GraphicsStroke_set_scaleMode(GraphicsStroke self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  self._scaleMode(checked(env, value_, kScaleModes, "scaleMode"));
}
String* GraphicsStroke_get_caps(GraphicsStroke self, MethodEnv*) { return self._caps(); }
void GraphicsStroke_set_caps(GraphicsStroke self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  self._caps(checked(env, value_, kCaps, "caps"));
}
String* GraphicsStroke_get_joints(GraphicsStroke self, MethodEnv*) { return self._joints(); }
void GraphicsStroke_set_joints(GraphicsStroke self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  self._joints(checked(env, value_, kJoints, "joints"));
}

void GraphicsPath_ctor(GraphicsPath self, ScriptObject* commands_, ScriptObject* data_, String* winding_,
                       MethodEnv* env) {
  AotBody cx(env);
  // Null vectors are fine here, because append() makes whichever is missing at the first moveTo,
  // lineTo or other command.
  self.commands(commands_);
  self.data(data_);
  self._winding(checked(env, winding_, kWindings, "winding"));
}
String* GraphicsPath_get_winding(GraphicsPath self, MethodEnv*) { return self._winding(); }
void GraphicsPath_set_winding(GraphicsPath self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  self._winding(checked(env, value_, kWindings, "winding"));
}
void GraphicsPath_moveTo(GraphicsPath self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  append(self, env, GraphicsPathCommand::MOVE_TO, {x_, y_});
}
void GraphicsPath_lineTo(GraphicsPath self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  append(self, env, GraphicsPathCommand::LINE_TO, {x_, y_});
}
void GraphicsPath_curveTo(GraphicsPath self, double controlX_, double controlY_, double anchorX_, double anchorY_,
                          MethodEnv* env) {
  AotBody cx(env);
  // Four numbers, control point before anchor, which is the order Graphics_curveTo takes them in.
  append(self, env, GraphicsPathCommand::CURVE_TO, {controlX_, controlY_, anchorX_, anchorY_});
}
void GraphicsPath_cubicCurveTo(GraphicsPath self, double controlX1_, double controlY1_, double controlX2_,
                               double controlY2_, double anchorX_, double anchorY_, MethodEnv* env) {
  AotBody cx(env);
  // Six numbers: first control point, second control point, then the anchor.
  append(self, env, GraphicsPathCommand::CUBIC_CURVE_TO,
         {controlX1_, controlY1_, controlX2_, controlY2_, anchorX_, anchorY_});
}
void GraphicsPath_wideMoveTo(GraphicsPath self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  // The two leading zeros pad the entry to four numbers, as many as a curveTo has; the real point
  // is the last pair. Without them, the coordinates of every later command would be read two
  // places too early.
  append(self, env, GraphicsPathCommand::WIDE_MOVE_TO, {0, 0, x_, y_});
}
void GraphicsPath_wideLineTo(GraphicsPath self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  // Padded like wideMoveTo, so the entry adds four numbers and not two.
  append(self, env, GraphicsPathCommand::WIDE_LINE_TO, {0, 0, x_, y_});
}

void GraphicsTrianglePath_ctor(GraphicsTrianglePath self, ScriptObject* vertices_, ScriptObject* indices_,
                               ScriptObject* uvtData_, String* culling_, MethodEnv* env) {
  AotBody cx(env);
  self.vertices(vertices_);
  self.indices(indices_);
  self.uvtData(uvtData_);
  // Culling is checked last, after the vectors are stored. Their lengths are not looked at until
  // drawTriangles receives them.
  self._culling(checked(env, culling_, kCullings, "culling"));
}
String* GraphicsTrianglePath_get_culling(GraphicsTrianglePath self, MethodEnv*) { return self._culling(); }
void GraphicsTrianglePath_set_culling(GraphicsTrianglePath self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  self._culling(checked(env, value_, kCullings, "culling"));
}

// ---- Graphics methods over graphics data

void Graphics_drawPathObject(Graphics self, IGraphicsPath path_, MethodEnv* env) {
  AotBody cx(env);
  // The interface value is tested for its concrete class and then wrapped again as that class to
  // reach its properties. Null, or another class that implements the interface, matches neither
  // branch and draws nothing.
  if (is<GraphicsPath>(cx, path_)) {
    GraphicsPath path(path_.raw());
    self.drawPath(path.commands(), path.data(), path.winding());
  } else if (is<GraphicsTrianglePath>(cx, path_)) {
    GraphicsTrianglePath path(path_.raw());
    self.drawTriangles(path.vertices(), path.indices(), path.uvtData(), path.culling());
  }
}

void Graphics_beginFillObject(Graphics self, IGraphicsFill fill_, MethodEnv* env) {
  AotBody cx(env);
  // A missing fill means the same as GraphicsEndFill. A fill of a class not listed in this chain
  // leaves the current fill as it was.
  if (!fill_ || is<GraphicsEndFill>(cx, fill_)) {
    self.endFill();
  } else if (is<GraphicsSolidFill>(cx, fill_)) {
    GraphicsSolidFill fill(fill_.raw());
    self.beginFill(fill.color(), fill.alpha());
  } else if (is<GraphicsGradientFill>(cx, fill_)) {
    GraphicsGradientFill fill(fill_.raw());
    // The strings read here passed the property checks, so what the native can still refuse is
    // null colours.
    self.beginGradientFill(fill.type(), fill.colors(), fill.alphas(), fill.ratios(), fill.matrix(),
                           fill.spreadMethod(), fill.interpolationMethod(), fill.focalPointRatio());
  } else if (is<GraphicsBitmapFill>(cx, fill_)) {
    GraphicsBitmapFill fill(fill_.raw());
    self.beginBitmapFill(fill.bitmapData(), fill.matrix(), fill.repeat(), fill.smooth());
  } else if (is<GraphicsShaderFill>(cx, fill_)) {
    GraphicsShaderFill fill(fill_.raw());
    // The shader native does not touch the command list, so a fill begun earlier stays open.
    self.beginShaderFill(fill.shader(), fill.matrix());
  }
}

void Graphics_beginStrokeObject(Graphics self, IGraphicsStroke stroke_, MethodEnv* env) {
  AotBody cx(env);
  // A null stroke, or one that is not a GraphicsStroke, gives a null fill, and that makes all four
  // tests below false.
  IGraphicsFill fill = is<GraphicsStroke>(cx, stroke_) ? GraphicsStroke(stroke_.raw()).fill() : nullptr;
  const bool solid = is<GraphicsSolidFill>(cx, fill), gradient = is<GraphicsGradientFill>(cx, fill);
  const bool bitmap = is<GraphicsBitmapFill>(cx, fill), shader = is<GraphicsShaderFill>(cx, fill);
  // A null fill and a GraphicsEndFill both land here. The NaN thickness is what Graphics_lineStyle
  // takes as "no line".
  if (!solid && !gradient && !bitmap && !shader) {
    // Anything else ends the lines.
    self.lineStyle(std::numeric_limits<double>::quiet_NaN(), 0, 1.0, false, cx.str("normal"_str), nullptr, nullptr, 3);
    // The return is needed: past this point stroke_ is wrapped as a GraphicsStroke, which holds
    // only when one of the four fills was found.
    return;
  }
  GraphicsStroke stroke(stroke_.raw());
  // Only a solid fill brings its own colour. The other kinds start from opaque black, and their
  // own style call follows.
  const uint32_t colour = solid ? GraphicsSolidFill(fill.raw()).color() : 0;
  const double alpha = solid ? GraphicsSolidFill(fill.raw()).alpha() : 1.0;
  // The line style has to go first: it carries thickness, caps, joints and miter limit, which the
  // gradient and bitmap calls after it do not take.
  self.lineStyle(stroke.thickness(), colour, alpha, stroke.pixelHinting(), stroke.scaleMode(), stroke.caps(),
                 stroke.joints(), stroke.miterLimit());
  if (gradient) {
    GraphicsGradientFill f(fill.raw());
    self.lineGradientStyle(f.type(), f.colors(), f.alphas(), f.ratios(), f.matrix(), f.spreadMethod(),
                           f.interpolationMethod(), f.focalPointRatio());
  }
  if (bitmap) {
    GraphicsBitmapFill f(fill.raw());
    self.lineBitmapStyle(f.bitmapData(), f.matrix(), f.repeat(), f.smooth());
  }
  // lineShaderStyle adds nothing to the command list, so a shader stroke keeps the opaque black
  // set by lineStyle above.
  if (shader) {
    GraphicsShaderFill f(fill.raw());
    self.lineShaderStyle(f.shader(), f.matrix());
  }
}

ScriptObject* Graphics_readGraphicsData(Graphics self, bool recurse_, MethodEnv* env) {
  AotBody cx(env);
  // The vector is typed to IGraphicsData and starts empty; the native appends to it. With no
  // target to read, the caller gets an empty vector and not null.
  ScriptObject* result = VectorClass::createVector(playerTop(env), apiBaseClass(env, kClass_IGraphicsData), 0);
  self.nativeGetGraphicsData(result, recurse_);
  return result;
}

void Graphics_drawGraphicsData(Graphics self, ScriptObject* graphicsData_, MethodEnv* env) {
  AotBody cx(env);
  if (!graphicsData_) return;
  auto* list = static_cast<ObjectVectorObject*>(graphicsData_);
  // The length is read again after each element: elements added on the way are drawn too.
  for (uint32_t i = 0; i < list->getLength(); i++) {
    ScriptValue v = list->at(i);
    // Primitive values and null both become nullptr, which matches none of the interfaces, so such
    // elements are skipped without an error.
    ScriptObject* item = isObjectValue(v) && !isNullValue(v) ? valueObject(v) : nullptr;
    // The first matching interface wins: an item that is both a path and a fill is only drawn as a
    // path.
    if (is<IGraphicsPath>(cx, item)) {
      self.drawPathObject(IGraphicsPath(item));
    } else if (is<IGraphicsFill>(cx, item)) {
      self.beginFillObject(IGraphicsFill(item));
    } else if (is<IGraphicsStroke>(cx, item)) {
      // State carries over between elements: a fill or stroke begun here stays in force for the
      // paths that follow, until another element replaces or ends it.
      self.beginStrokeObject(IGraphicsStroke(item));
    }
  }
}

// The shader fill is typed: the generator defines its script.
void GraphicsShaderFill_ctor(GraphicsShaderFill self, Shader shader_, Matrix matrix_, MethodEnv*) {
  // Both values are stored unchecked, and null is accepted.
  self.shader(shader_);
  self.matrix(matrix_);
}

}  // namespace qz::abc_apilib

#endif  // the API block
