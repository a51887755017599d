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
#include "apilib/GraphicsShaderFill.h"
#include "apilib/GraphicsSolidFill.h"
#include "apilib/GraphicsStroke.h"
#include "apilib/GraphicsTrianglePath.h"
#include "apilib/IDrawCommand.h"
#include "apilib/IGraphicsData.h"
#include "apilib/IGraphicsFill.h"
#include "apilib/IGraphicsPath.h"
#include "apilib/IGraphicsStroke.h"
#include "apilib/graphics_script.h"
#include "apilib/graphics_shader_script.h"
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
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

namespace {


// `value` must be one of `accepted`; ArgumentError 2008 naming `name` otherwise.
String* checked(MethodEnv* env, String* value, std::initializer_list<const char*> accepted, const char* name) {
  for (const char* a : accepted)
    if (value && value->equalsCString(a)) return value;
  playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::ParameterNotAccepted, {env->core()->internLatin1Chars(name)});
}

constexpr std::initializer_list<const char*> kTypes = {"linear", "radial"};
constexpr std::initializer_list<const char*> kSpreads = {"none", "pad", "reflect", "repeat"};
constexpr std::initializer_list<const char*> kInterpolations = {"rgb", "linearRGB"};
constexpr std::initializer_list<const char*> kScaleModes = {"normal", "vertical", "horizontal", "none"};
constexpr std::initializer_list<const char*> kCaps = {"round", "none", "square"};
constexpr std::initializer_list<const char*> kJoints = {"round", "bevel", "miter"};
constexpr std::initializer_list<const char*> kWindings = {"evenOdd", "nonZero"};
constexpr std::initializer_list<const char*> kCullings = {"none", "positive", "negative"};

bool isA(MethodEnv* env, ScriptObject* o, int32_t cls) {
  return o && valueIsType(objectToValue(o), apiBaseClass(env, cls)->instanceTraits());
}

ScriptObject* newVector(MethodEnv* env, BuiltinClass element) {
  PlayerToplevel* top = playerTop(env);
  return VectorClass::createVector(top, top->builtinClass(builtinClassIndex(element)), 0);
}

// Appends a command and its coordinates to a path, making its vectors first.
void append(ScriptObject* self, MethodEnv* env, int32_t command, std::initializer_list<double> values) {
  using namespace GraphicsPath_;
  if (!get_commands(self)) set_commands(self, newVector(env, BuiltinClass::Int));
  if (!get_data(self)) set_data(self, newVector(env, BuiltinClass::Number));
  auto* commands = static_cast<IntVectorObject*>(get_commands(self));
  auto* data = static_cast<DoubleVectorObject*>(get_data(self));
  commands->setElement(commands->getLength(), command);
  for (double v : values) data->setElement(data->getLength(), v);
}

}  // namespace

// ---- value classes

void GraphicsSolidFill_ctor(ScriptObject* self, uint32_t color, double alpha, MethodEnv* env) {
  AotFrame frame(env);
  GraphicsSolidFill_::set_color(self, color);
  GraphicsSolidFill_::set_alpha(self, alpha);
}

void GraphicsGradientFill_ctor(ScriptObject* self, String* type, ArrayObject* colors, ArrayObject* alphas,
                               ArrayObject* ratios, ScriptObject* matrix, String* spreadMethod,
                               String* interpolationMethod, double focalPointRatio, MethodEnv* env) {
  AotFrame frame(env);
  using namespace GraphicsGradientFill_;
  set__type(self, checked(env, type, kTypes, "type"));
  set_colors(self, colors);
  set_alphas(self, alphas);
  set_ratios(self, ratios);
  set_matrix(self, matrix);
  set__spreadMethod(self, checked(env, spreadMethod, kSpreads, "spreadMethod"));
  set__interpolationMethod(self, checked(env, interpolationMethod, kInterpolations, "interpolationMethod"));
  set_focalPointRatio(self, focalPointRatio);
}

String* GraphicsGradientFill_get_type(ScriptObject* self, MethodEnv*) { return GraphicsGradientFill_::get__type(self); }
void GraphicsGradientFill_set_type(ScriptObject* self, String* v, MethodEnv* env) {
  GraphicsGradientFill_::set__type(self, checked(env, v, kTypes, "type"));
}
String* GraphicsGradientFill_get_spreadMethod(ScriptObject* self, MethodEnv*) {
  return GraphicsGradientFill_::get__spreadMethod(self);
}
void GraphicsGradientFill_set_spreadMethod(ScriptObject* self, String* v, MethodEnv* env) {
  GraphicsGradientFill_::set__spreadMethod(self, checked(env, v, kSpreads, "spreadMethod"));
}
String* GraphicsGradientFill_get_interpolationMethod(ScriptObject* self, MethodEnv*) {
  return GraphicsGradientFill_::get__interpolationMethod(self);
}
void GraphicsGradientFill_set_interpolationMethod(ScriptObject* self, String* v, MethodEnv* env) {
  GraphicsGradientFill_::set__interpolationMethod(self, checked(env, v, kInterpolations, "interpolationMethod"));
}

void GraphicsBitmapFill_ctor(ScriptObject* self, BitmapDataObject* bitmapData, ScriptObject* matrix, bool repeat,
                             bool smooth, MethodEnv* env) {
  AotFrame frame(env);
  using namespace GraphicsBitmapFill_;
  set_bitmapData(self, bitmapData);
  set_matrix(self, matrix);
  set_repeat(self, repeat);
  set_smooth(self, smooth);
}

void GraphicsEndFill_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

void GraphicsStroke_ctor(ScriptObject* self, double thickness, bool pixelHinting, String* scaleMode, String* caps,
                         String* joints, double miterLimit, ScriptObject* fill, MethodEnv* env) {
  AotFrame frame(env);
  using namespace GraphicsStroke_;
  set_thickness(self, thickness);
  set_pixelHinting(self, pixelHinting);
  set__scaleMode(self, checked(env, scaleMode, kScaleModes, "scaleMode"));
  set__caps(self, checked(env, caps, kCaps, "caps"));
  set__joints(self, checked(env, joints, kJoints, "joints"));
  set_miterLimit(self, miterLimit);
  set_fill(self, fill);
}

String* GraphicsStroke_get_scaleMode(ScriptObject* self, MethodEnv*) { return GraphicsStroke_::get__scaleMode(self); }
void GraphicsStroke_set_scaleMode(ScriptObject* self, String* v, MethodEnv* env) {
  GraphicsStroke_::set__scaleMode(self, checked(env, v, kScaleModes, "scaleMode"));
}
String* GraphicsStroke_get_caps(ScriptObject* self, MethodEnv*) { return GraphicsStroke_::get__caps(self); }
void GraphicsStroke_set_caps(ScriptObject* self, String* v, MethodEnv* env) {
  GraphicsStroke_::set__caps(self, checked(env, v, kCaps, "caps"));
}
String* GraphicsStroke_get_joints(ScriptObject* self, MethodEnv*) { return GraphicsStroke_::get__joints(self); }
void GraphicsStroke_set_joints(ScriptObject* self, String* v, MethodEnv* env) {
  GraphicsStroke_::set__joints(self, checked(env, v, kJoints, "joints"));
}

void GraphicsPath_ctor(ScriptObject* self, ScriptObject* commands, ScriptObject* data, String* winding,
                       MethodEnv* env) {
  AotFrame frame(env);
  using namespace GraphicsPath_;
  set_commands(self, commands);
  set_data(self, data);
  set__winding(self, checked(env, winding, kWindings, "winding"));
}
String* GraphicsPath_get_winding(ScriptObject* self, MethodEnv*) { return GraphicsPath_::get__winding(self); }
void GraphicsPath_set_winding(ScriptObject* self, String* v, MethodEnv* env) {
  GraphicsPath_::set__winding(self, checked(env, v, kWindings, "winding"));
}
void GraphicsPath_moveTo(ScriptObject* self, double x, double y, MethodEnv* env) { append(self, env, 1, {x, y}); }
void GraphicsPath_lineTo(ScriptObject* self, double x, double y, MethodEnv* env) { append(self, env, 2, {x, y}); }
void GraphicsPath_curveTo(ScriptObject* self, double cx, double cy, double ax, double ay, MethodEnv* env) {
  append(self, env, 3, {cx, cy, ax, ay});
}
void GraphicsPath_cubicCurveTo(ScriptObject* self, double c1x, double c1y, double c2x, double c2y, double ax,
                               double ay, MethodEnv* env) {
  append(self, env, 6, {c1x, c1y, c2x, c2y, ax, ay});
}
void GraphicsPath_wideMoveTo(ScriptObject* self, double x, double y, MethodEnv* env) {
  append(self, env, 4, {0, 0, x, y});
}
void GraphicsPath_wideLineTo(ScriptObject* self, double x, double y, MethodEnv* env) {
  append(self, env, 5, {0, 0, x, y});
}

void GraphicsTrianglePath_ctor(ScriptObject* self, ScriptObject* vertices, ScriptObject* indices,
                               ScriptObject* uvtData, String* culling, MethodEnv* env) {
  AotFrame frame(env);
  using namespace GraphicsTrianglePath_;
  set_vertices(self, vertices);
  set_indices(self, indices);
  set_uvtData(self, uvtData);
  set__culling(self, checked(env, culling, kCullings, "culling"));
}
String* GraphicsTrianglePath_get_culling(ScriptObject* self, MethodEnv*) {
  return GraphicsTrianglePath_::get__culling(self);
}
void GraphicsTrianglePath_set_culling(ScriptObject* self, String* v, MethodEnv* env) {
  GraphicsTrianglePath_::set__culling(self, checked(env, v, kCullings, "culling"));
}

// ---- Graphics methods over graphics data

void Graphics_drawPathObject(GraphicsObject* self, ScriptObject* path, MethodEnv* env) {
  AotFrame frame(env);
  if (isA(env, path, kClass_GraphicsPath)) {
    using namespace GraphicsPath_;
    Graphics_drawPath(self, get_commands(path), get_data(path), get__winding(path), env);
  } else if (isA(env, path, kClass_GraphicsTrianglePath)) {
    using namespace GraphicsTrianglePath_;
    Graphics_drawTriangles(self, get_vertices(path), get_indices(path), get_uvtData(path), get__culling(path), env);
  }
}

void Graphics_beginFillObject(GraphicsObject* self, ScriptObject* fill, MethodEnv* env) {
  AotFrame frame(env);
  if (!fill || isA(env, fill, kClass_GraphicsEndFill)) {
    Graphics_endFill(self, env);
  } else if (isA(env, fill, kClass_GraphicsSolidFill)) {
    Graphics_beginFill(self, GraphicsSolidFill_::get_color(fill), GraphicsSolidFill_::get_alpha(fill), env);
  } else if (isA(env, fill, kClass_GraphicsGradientFill)) {
    using namespace GraphicsGradientFill_;
    Graphics_beginGradientFill(self, get__type(fill), get_colors(fill), get_alphas(fill), get_ratios(fill),
                               get_matrix(fill), get__spreadMethod(fill), get__interpolationMethod(fill),
                               get_focalPointRatio(fill), env);
  } else if (isA(env, fill, kClass_GraphicsBitmapFill)) {
    using namespace GraphicsBitmapFill_;
    Graphics_beginBitmapFill(self, get_bitmapData(fill), get_matrix(fill), get_repeat(fill), get_smooth(fill), env);
  } else if (isA(env, fill, kClass_GraphicsShaderFill)) {
    Graphics_beginShaderFill(self, GraphicsShaderFill_::get_shader(fill), GraphicsShaderFill_::get_matrix(fill), env);
  }
}

void Graphics_beginStrokeObject(GraphicsObject* self, ScriptObject* stroke, MethodEnv* env) {
  AotFrame frame(env);
  ScriptObject* fill = isA(env, stroke, kClass_GraphicsStroke) ? GraphicsStroke_::get_fill(stroke) : nullptr;
  const bool solid = isA(env, fill, kClass_GraphicsSolidFill), gradient = isA(env, fill, kClass_GraphicsGradientFill);
  const bool bitmap = isA(env, fill, kClass_GraphicsBitmapFill), shader = isA(env, fill, kClass_GraphicsShaderFill);
  if (!solid && !gradient && !bitmap && !shader) {
    // Anything else ends the lines.
    Graphics_lineStyle(self, std::numeric_limits<double>::quiet_NaN(), 0, 1.0, false, env->core()->internLatin1Chars("normal"), nullptr, nullptr, 3, env);
    return;
  }
  using namespace GraphicsStroke_;
  const uint32_t colour = solid ? GraphicsSolidFill_::get_color(fill) : 0;
  const double alpha = solid ? GraphicsSolidFill_::get_alpha(fill) : 1.0;
  Graphics_lineStyle(self, get_thickness(stroke), colour, alpha, get_pixelHinting(stroke), get__scaleMode(stroke),
                     get__caps(stroke), get__joints(stroke), get_miterLimit(stroke), env);
  if (gradient) {
    using namespace GraphicsGradientFill_;
    Graphics_lineGradientStyle(self, get__type(fill), get_colors(fill), get_alphas(fill), get_ratios(fill),
                               get_matrix(fill), get__spreadMethod(fill), get__interpolationMethod(fill),
                               get_focalPointRatio(fill), env);
  }
  if (bitmap) {
    using namespace GraphicsBitmapFill_;
    Graphics_lineBitmapStyle(self, get_bitmapData(fill), get_matrix(fill), get_repeat(fill), get_smooth(fill), env);
  }
  if (shader)
    Graphics_lineShaderStyle(self, GraphicsShaderFill_::get_shader(fill), GraphicsShaderFill_::get_matrix(fill), env);
}

ScriptObject* Graphics_readGraphicsData(GraphicsObject* self, bool recurse, MethodEnv* env) {
  AotFrame frame(env);
  PlayerToplevel* top = playerTop(env);
  ScriptObject* result = VectorClass::createVector(top, apiBaseClass(env, kClass_IGraphicsData), 0);
  Graphics_nativeGetGraphicsData(self, result, recurse, env);
  return result;
}

void Graphics_drawGraphicsData(GraphicsObject* self, ScriptObject* graphicsData, MethodEnv* env) {
  AotFrame frame(env);
  if (!graphicsData) return;
  auto* list = static_cast<ObjectVectorObject*>(graphicsData);
  // The length is read again after each element: elements added on the way are drawn too.
  for (uint32_t i = 0; i < list->getLength(); i++) {
    ScriptValue v = list->at(i);
    ScriptObject* item = isObjectValue(v) && !isNullValue(v) ? valueObject(v) : nullptr;
    if (isA(env, item, kClass_IGraphicsPath)) {
      Graphics_drawPathObject(self, item, env);
    } else if (isA(env, item, kClass_IGraphicsFill)) {
      Graphics_beginFillObject(self, item, env);
    } else if (isA(env, item, kClass_IGraphicsStroke)) {
      Graphics_beginStrokeObject(self, item, env);
    }
  }
}

// ---- the shader fill (its own script, after the shader classes)

void graphics_shader_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineApiClass(self, env, kClass_GraphicsShaderFill, 0, {builtinBaseClass(env, BuiltinClass::Object)});
}

void GraphicsShaderFill_ctor(ScriptObject* self, ScriptObject* shader, ScriptObject* matrix, MethodEnv* env) {
  AotFrame frame(env);
  GraphicsShaderFill_::set_shader(self, shader);
  GraphicsShaderFill_::set_matrix(self, matrix);
}

}  // namespace qz::abc_apilib

#endif  // the API block
