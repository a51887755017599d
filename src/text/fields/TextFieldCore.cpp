#include "text/fields/TextFieldCore.h"

#include <cmath>

#include "text/fields/TextRunRenderer.h"

namespace qz {

TextFieldCore::TextFieldCore() = default;
TextFieldCore::~TextFieldCore() = default;

int32_t TextFieldCore::toLayoutUnits(int32_t v, bool vertical) const {
  if (v == 0 || usesEmbeddedFonts()) return v;
  // Float matrices from SWF 8 on; values a fixed scale cannot hold take the float path too.
  const bool outsideFixed = uint32_t(v) - 1 >= 65534u;
  if ((deviceMatrix.isFloat() && governingSwfVersion() >= 8) || outsideFixed) {
    FixedMatrix m = deviceMatrix;
    if (!m.isFloat()) FixedMatrix::toFloat(m);
    const double scale = vertical ? m.floatD() : m.floatA();
    return roundToInt(scale * double(v));
  }
  FixedMatrix m = deviceMatrix;
  if (m.isFloat()) FixedMatrix::toFixed(m);
  const int64_t scale = vertical ? m.d : m.a;
  return int32_t(scale * int64_t(int16_t(v & 0xFFFF)) / 65536);
}

}  // namespace qz
