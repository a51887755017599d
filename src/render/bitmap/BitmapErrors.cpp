/*
 * Makes numbered statuses and expands one into readable text on request, choosing the text through
 * the same macro list that declares the error numbers.
 */
#include "render/bitmap/BitmapErrors.h"

namespace qz::bitmap {

BitmapStatus makeBitmapError(BitmapErrorId id, const char* arg1, const char* arg2) {
  return BitmapStatus{id, arg1, arg2};
}

std::string BitmapStatus::message() const {
  const char* text = "";
  switch (id) {
#define QZ_X(name, number, t) \
  case BitmapErrorId::name: text = t; break;
    QZ_BITMAP_ERRORS(QZ_X)
#undef QZ_X
    case BitmapErrorId::None: break;
  }
  std::string out;
  for (const char* p = text; *p; p++) {
    if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
      // A null argument leaves nothing where its marker stood.
      const char* a = p[1] == '1' ? arg1 : arg2;
      out += a ? a : "";
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace qz::bitmap
