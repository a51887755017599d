// What the fraction displays share in laying out their rows: the fraction bar picture and a shown fraction as a
// group of whole part, numerator, bar and denominator.
#pragma once

#include "app/AssetFactory.h"
#include "app/Fraction.h"
#include "app/Operand.h"
#include "app/tasks/TaskSupport.h"
#include "vm/exec/AotSupport.h"

#include <algorithm>

namespace qz::abc_app::tasks {

/// new AssetFactory.ImgFractionSeparator(): the bar, stretched by setting its width.
inline DisplayObject* fractionBar(AotBody& cx) {
  return static_cast<DisplayObject*>(
      valueObject(cx.construct(objectToValue(as::AssetFactoryClass::of(cx).ImgFractionSeparator()))));
}

/// The four objects of one fraction.
struct FractionGroup {
  as::Operand left, top;
  DisplayObject* bar;
  as::Operand bottom;
};

/// The fraction's three numbers in its operands, each truncated to int.
inline void showValues(const FractionGroup& g, as::Fraction f) {
  g.left.setIntegerValue(aotDoubleToInt32(f.mValueLeft()));
  g.top.setIntegerValue(aotDoubleToInt32(f.mValueTop()));
  g.bottom.setIntegerValue(aotDoubleToInt32(f.mValueBottom()));
}

/// Places a shown fraction at the cursor and returns the cursor after it (its bar width W and the gap): the
/// whole part first when it is not 0, the numerator and denominator centred on a bar as wide as the wider. With
/// `ref`, bar, numerator and denominator take its y; else the bar is centred on the line of height H at top Q.
inline double placeShown(AotBody& cx, const FractionGroup& g, as::Fraction f, double cursor, double Q, double H,
                         double gap, const FractionGroup* ref) {
  double wt = width(cx, g.top), wb = width(cx, g.bottom), w = std::max(wt, wb);
  cx.set(g.bar, "width"_name, w);
  if (f.mValueLeft() != 0) {
    moveTo(cx, g.left, cursor, Q);
    cursor += width(cx, g.left);
  }
  setX(cx, g.bar, cursor);
  setX(cx, g.top, cursor + (w - wt) / 2);
  setX(cx, g.bottom, cursor + (w - wb) / 2);
  if (ref) {
    setY(cx, g.bar, yOf(cx, ref->bar));
    setY(cx, g.top, yOf(cx, ref->top));
    setY(cx, g.bottom, yOf(cx, ref->bottom));
  } else {
    double barY = Q + (H - height(cx, g.bar)) / 2;
    setY(cx, g.bar, barY);
    setY(cx, g.top, barY - H);
    setY(cx, g.bottom, barY + height(cx, g.bar));
  }
  return cursor + w + gap;
}

/// A shown fraction's objects made visible, its whole part only when it is not 0.
inline void showShown(AotBody& cx, const FractionGroup& g, as::Fraction f) {
  setVisible(cx, g.left, f.mValueLeft() != 0);
  setVisible(cx, g.top, true);
  setVisible(cx, g.bar, true);
  setVisible(cx, g.bottom, true);
}

}  // namespace qz::abc_app::tasks
