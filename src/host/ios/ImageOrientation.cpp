#include "host/ios/ImageOrientation.h"

#include <cmath>

namespace qz::host {

namespace {

// An affine map x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  // `this` after `first`: p -> this(first(p)).
  Affine after(const Affine& first) const {
    return {a * first.a + c * first.b, b * first.a + d * first.b, a * first.c + c * first.d,
            b * first.c + d * first.d, a * first.tx + c * first.ty + tx, b * first.tx + d * first.ty + ty};
  }
};

Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
Affine scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
// Quarter turns only, so the map stays exact: +1 counter-clockwise in y-up space.
Affine quarterTurn(int turns) {
  switch (((turns % 4) + 4) % 4) {
    case 1: return {0, 1, -1, 0, 0, 0};
    case 2: return {-1, 0, 0, -1, 0, 0};
    case 3: return {0, -1, 1, 0, 0, 0};
    default: return {};
  }
}

}  // namespace

bool imageRotatedToOrientation(const PixelImage& image, int32_t orientation, PixelImage* out) {
  if (orientation < 0 || orientation > 7) return false;
  if (orientation == 0) {
    *out = image;
    return true;
  }
  const double w = image.width, h = image.height;
  // The transform that turns the drawing upright, in the order it is built
  // (each step applies before the ones already there).
  Affine t;
  bool swapsSides = false;
  switch (orientation) {
    case 1: t = translate(w, h).after(quarterTurn(2)); break;
    case 2: t = translate(0, w).after(quarterTurn(-1)), swapsSides = true; break;
    case 3: t = translate(h, 0).after(quarterTurn(1)), swapsSides = true; break;
    case 4: t = translate(w, 0).after(scale(-1, 1)); break;
    case 5: t = translate(0, h).after(scale(1, -1)); break;
    case 6: t = translate(h, w).after(scale(-1, 1)).after(quarterTurn(-1)), swapsSides = true; break;
    case 7: t = scale(-1, 1).after(quarterTurn(1)), swapsSides = true; break;
    default: break;
  }
  // The context's own flip: image drawing is y-up, the context y-down.
  Affine context = swapsSides ? scale(-1, 1).after(translate(-h, 0)) : scale(1, -1).after(translate(0, -h));
  // An image pixel (u, v), v from the top, sits at (u, h - v) in the drawing.
  Affine toDrawing = translate(0, h).after(scale(1, -1));
  Affine map = context.after(t).after(toDrawing);

  PixelImage result;
  result.width = swapsSides ? image.height : image.width;
  result.height = swapsSides ? image.width : image.height;
  result.pixels.assign(size_t(result.width) * size_t(result.height), 0);
  for (int32_t v = 0; v < image.height; ++v) {
    for (int32_t u = 0; u < image.width; ++u) {
      double x = u + 0.5, y = v + 0.5;
      // Pixel centres land on pixel centres.
      auto px = int64_t(std::floor(map.a * x + map.c * y + map.tx));
      auto py = int64_t(std::floor(map.b * x + map.d * y + map.ty));
      if (px < 0 || py < 0 || px >= result.width || py >= result.height) continue;
      result.pixels[size_t(py) * size_t(result.width) + size_t(px)] = image.pixels[size_t(v) * size_t(image.width) + size_t(u)];
    }
  }
  *out = std::move(result);
  return true;
}

}  // namespace qz::host
