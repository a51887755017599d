// Geometry objects the natives build from engine values, and the text of a
// value that may be XML.
#include <initializer_list>

#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/xml/XmlObject.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {

namespace {

// `new C(args...)` with Number arguments, for class `index` of the API block.
ScriptObject* constructWithNumbers(PlayerToplevel* top, int32_t index, std::initializer_list<double> args) {
  ClassTable* table = top->apiClasses();
  if (!table || index < 0 || uint32_t(index) >= table->count()) return nullptr;
  ClassClosure* cls = table->get(uint32_t(index));
  ScriptValue argv[12] = {objectToValue(cls)};
  if (args.size() >= 12) return nullptr;
  int32_t argc = 0;
  for (double a : args) argv[++argc] = doubleToValue(top->core(), a);
  ScriptValue made = cls->construct(argc, argv);
  return isObjectValue(made) ? valueObject(made) : nullptr;
}

}  // namespace

ScriptObject* PlayerToplevel::createRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
  return constructWithNumbers(this, abc_apilib::kClass_Rectangle, {double(x), double(y), double(width), double(height)});
}

ScriptObject* PlayerToplevel::createRectangleFromBounds(double left, double top, double right, double bottom) {
  return constructWithNumbers(this, abc_apilib::kClass_Rectangle, {left, top, right - left, bottom - top});
}

ScriptObject* PlayerToplevel::createPoint(double x, double y) {
  return constructWithNumbers(this, abc_apilib::kClass_Point, {x, y});
}

ScriptObject* PlayerToplevel::createColorTransform(const int16_t (&pairs)[8]) {
  // {multiplier 8.8, offset} in the order alpha, red, green, blue; the class
  // takes the red, green, blue and alpha multipliers, then the offsets.
  const auto mult = [&](int channel) { return double(pairs[channel * 2]) / 256.0; };
  const auto offset = [&](int channel) { return double(pairs[channel * 2 + 1]); };
  return constructWithNumbers(this, abc_apilib::kClass_ColorTransform,
                              {mult(1), mult(2), mult(3), mult(0), offset(1), offset(2), offset(3), offset(0)});
}

ScriptObject* PlayerToplevel::createMatrix(double a, double b, double c, double d, int32_t txTwips, int32_t tyTwips) {
  return constructWithNumbers(this, abc_apilib::kClass_Matrix, {a, b, c, d, txTwips / 20.0, tyTwips / 20.0});
}

String* PlayerToplevel::valueToStringOrXml(ScriptValue value) {
  if (isObjectValue(value)) {
    ScriptObject* o = valueObject(value);
    if (auto* xml = dynamic_cast<XMLObject*>(o)) return xml->toXMLString();
    if (auto* list = dynamic_cast<XMLListObject*>(o)) return list->toXMLString();
  }
  return valueToString(core(), value);
}

}  // namespace qz
