/*
 * Fits the stage's picture into the area it is shown in and moves finished pixels there on the
 * CPU. The base class works out content, view and letterbox bars and holds the rebuild request;
 * the derived class owns the bitmap and writes into a buffer that belongs to the caller. Painted
 * rectangles go through presentRect, and presentFrame closes the frame. Both ask
 * sourcePresentation whether a source rectangle is in force, which decides between copying at once
 * and scaling at the end. A rebuild replaces the bitmap, so pointers from screenSurface must not
 * be kept across it.
 */
#include "render/driver/DisplaySurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/driver/DisplayContext.h"
#include "render/driver/VideoSurface.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/Rgb555.h"

namespace qz {

DisplaySurface::DisplaySurface(DisplayContext* context) : context_(context) {}

DisplaySurface::~DisplaySurface() = default;

std::unique_ptr<VideoSurface> DisplaySurface::createVideoSurface() { return nullptr; }

// A missing surface counts as a mismatch, so after a failed rebuild this keeps answering true
// until one succeeds.
bool DisplaySurface::needsRebuild(SurfaceSize size) {
  if (rebuildRequested_) return true;
  CpuBitmapSurface* s = screenSurface();
  return !s || s->width() != size.width || s->height() != size.height;
}

// The smaller of the two scale factors wins, so the whole source stays visible. A 400 x 300 source
// in 1920 x 1080 has factors 4.8 and 3.6: the width becomes 1440, the view runs from x 240 to
// 1680, and two bars 240 wide remain.
int32_t fitFullScreenSource(double fw, double fh, int32_t W, int32_t H, SRECT& view, SRECT bars[2]) {
  SRECT found[2];
  // The same fit as the video surfaces' letterbox, so their planes stay on
  // the stage's picture of them.
  if (W / fw < H / fh) {
    // Narrowed to float before rounding, unlike the width below; near a half the two ways can land
    // on different pixels.
    const int32_t h = int32_t(std::lround(float(W / fw * fh)));
    // Integer halving gives an odd leftover row to the second bar: 5 spare rows split into 2 and
    // 3.
    const int32_t D = (H - h) / 2;
    view = SRECT{0, W, D, D + h};
    found[0] = SRECT{0, W, 0, D};
    found[1] = SRECT{0, W, D + h, H};
  } else {
    const int32_t w = int32_t(std::lround(H / fh * fw));
    const int32_t E = (W - w) / 2;
    view = SRECT{E, E + w, 0, H};
    found[0] = SRECT{0, E, 0, H};
    found[1] = SRECT{E + w, W, 0, H};
  }
  int32_t n = 0;
  // Empty bars are dropped and the others packed from bars[0]; entries from n on are not written,
  // so callers go by the count.
  for (const SRECT& b : found)
    if (b.xmax > b.xmin && b.ymax > b.ymin) bars[n++] = b;
  return n;
}

SurfaceSize DisplaySurface::presentSize() {
  CpuBitmapSurface* s = screenSurface();
  return s ? SurfaceSize{s->width(), s->height()} : SurfaceSize{};
}

// The outputs are written after the last early return, so a false answer leaves them untouched.
bool DisplaySurface::sourcePresentation(SRECT& content, SRECT& view, SRECT bars[2], int32_t& barCount) {
  SRECT source;
  CpuBitmapSurface* s = screenSurface();
  if (!context_ || !s || !context_->fullScreenSource(source)) return false;
  // A virtual call: a renderer that presents into a buffer of another size has the source fitted
  // to that buffer, not to its bitmap.
  const auto [W, H] = presentSize();
  if (W <= 0 || H <= 0) return false;
  // Subtracting as doubles keeps extents beyond 32 bits intact. The fit uses them in full, while
  // content is capped at INT32_MAX.
  const double fw = double(source.xmax) - source.xmin, fh = double(source.ymax) - source.ymin;
  content = SRECT{0, int32_t(std::min(fw, double(INT32_MAX))), 0, int32_t(std::min(fh, double(INT32_MAX)))};
  barCount = fitFullScreenSource(fw, fh, W, H, view, bars);
  return true;
}

// The cases are tried in order: a source rectangle, then a windowed stage shown one to one, then a
// full-screen stage fitted to its forced size.
int32_t DisplaySurface::fullScreenLayout(SRECT& content, SRECT& view, SRECT bars[2], SurfaceSize& size) {
  if (int32_t n = 0; sourcePresentation(content, view, bars, n)) {
    size = presentSize();
    return n;
  }
  if (!context_ || !context_->isFullScreen()) {
    CpuBitmapSurface* s = screenSurface();
    int32_t w = s ? s->width() : 0, h = s ? s->height() : 0;
    content = view = SRECT{0, w, 0, h};
    size = SurfaceSize{w, h};
    return 0;
  }
  const int32_t W = context_->fullScreenSize.width, H = context_->fullScreenSize.height;
  size = SurfaceSize{W, H};
  const int32_t fw = context_->forcedStageSize.width, fh = context_->forcedStageSize.height;
  // Without a usable forced size there is nothing to fit, and this also keeps the divisions below
  // from a zero divisor.
  if (fw <= 0 || fh <= 0) {
    content = view = SRECT{0, W, 0, H};
    return 0;
  }
  content = SRECT{0, fw, 0, fh};
  SRECT found[2];
  // Compares the scale factors as above, with both products rounded from double. A 1600 x 900
  // stage on 1920 x 1200 gives 1.2 against 1.33, so the height is 1080 and the bars are 60 rows
  // each.
  if (double(W) / fw >= double(H) / fh) {
    int32_t width = int32_t(std::lround(double(H) / fh * fw));
    int32_t E = (W - width) / 2;
    view = SRECT{E, E + width, 0, H};
    found[0] = SRECT{0, E, 0, H};
    found[1] = SRECT{E + width, W, 0, H};
  } else {
    int32_t height = int32_t(std::lround(double(W) / fw * fh));
    int32_t D = (H - height) / 2;
    view = SRECT{0, W, D, D + height};
    found[0] = SRECT{0, W, 0, D};
    found[1] = SRECT{0, W, D + height, H};
  }
  int32_t n = 0;
  for (const SRECT& b : found)
    if (b.xmax > b.xmin && b.ymax > b.ymin) bars[n++] = b;
  return n;
}

// Indices 0 to 7 alternate between the plain and variant codes of formatForKind: index 5 gives 18,
// the variant of kind 2. A false answer leaves code unchanged.
bool DisplaySurface::formatCode(int32_t index, int32_t& code) {
  static constexpr int32_t kCodes[9] = {0, 16, 1, 17, 2, 18, 3, 19, 6};
  if (index < 0 || index > 8) return false;
  code = kCodes[index];
  return true;
}

int32_t DisplaySurface::formatForKind(int32_t kind, bool variant) {
  if (kind < 0 || kind > 3) return 5;
  return variant ? 16 + kind : kind;
}

void DisplaySurface::setBacking(void* backing, int32_t renderScale, const SRECT* rect) {
  backing_ = backing;
  backingScale_ = renderScale;
  // Remembered separately so that a missing rectangle can be told from one that was passed but is
  // empty.
  backingRectValid_ = rect != nullptr;
  backingRect_ = rect ? *rect : emptyRect();
}

void DisplaySurface::requestRebuild(bool requested, bool forced) {
  rebuildRequested_ = requested;
  rebuildForced_ = forced;
}

SoftwareScreenSurface::SoftwareScreenSurface(DisplayContext* context, SurfaceSize size, PresentBuffer out,
                                             int32_t screenFormat)
    : DisplaySurface(context), out_(out), screenFormat_(screenFormat == kPixelRgb555 ? kPixelRgb555 : kPixelPremultiplied32) {
  // Failure is not reported here; it shows as a null screenSurface.
  rebuild(size);
}

SoftwareScreenSurface::~SoftwareScreenSurface() = default;

bool SoftwareScreenSurface::rebuild(SurfaceSize size) {
  // Cleared before anything can fail, so a failed attempt uses up the request too; the null
  // surface then keeps needsRebuild true.
  requestRebuild(false, false);
  if (size.width <= 0 || size.height <= 0) {
    screen_.reset();
    return false;
  }
  screen_ = screenFormat_ == kPixelRgb555 ? CpuBitmapSurface::createRgb555(size.width, size.height)
                                          : CpuBitmapSurface::create(size.width, size.height, kPixelPremultiplied32);
  if (!screen_ || !screen_->ensurePixels()) {
    screen_.reset();
    return false;
  }
  screen_->fill(0);
  return true;
}

SurfaceSize SoftwareScreenSurface::presentSize() {
  if (out_.pixels && out_.width > 0 && out_.height > 0) return SurfaceSize{out_.width, out_.height};
  return DisplaySurface::presentSize();
}

void SoftwareScreenSurface::presentRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!screen_ || !out_.pixels || width <= 0 || height <= 0) return;
  SRECT content, view, bars[2];
  int32_t n = 0;
  if (presentsFullScreenSource() && sourcePresentation(content, view, bars, n)) {
    scaledPending_ = true;
    return;
  }
  // 64-bit sums keep x + width from overflowing near INT32_MAX. The stride limit stops a row from
  // spilling into the next one.
  int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  int64_t x1 = std::min<int64_t>({int64_t(x) + width, screen_->width(), out_.width, out_.stride});
  int64_t y1 = std::min<int64_t>({int64_t(y) + height, screen_->height(), out_.height});
  if (x1 <= x0 || y1 <= y0) return;
  for (int64_t row = y0; row < y1; row++) {
    uint32_t* to = out_.pixels + row * out_.stride;
    if (screen_->format() == kPixelRgb555) {
      const uint16_t* from = screen_->row16(int32_t(row));
      for (int64_t x = x0; x < x1; x++) to[x] = rgb555::toArgb(from[x]);
    } else {
      std::memcpy(to + x0, screen_->row32(int32_t(row)) + x0, size_t(x1 - x0) * 4);
    }
  }
  pixelsPresented_ += (x1 - x0) * (y1 - y0);
}

void SoftwareScreenSurface::presentFrame() {
  if (scaledPending_) {
    // Reset before scaling so that the next frame starts clean even when the source rectangle has
    // gone by now and nothing is scaled.
    scaledPending_ = false;
    SRECT content, view, bars[2];
    int32_t n = 0;
    if (screen_ && out_.pixels && sourcePresentation(content, view, bars, n)) presentScaled(content, view, bars, n);
  }
  framesPresented_++;
}

namespace {

// One premultiplied ARGB word of the screen, whichever its format.
uint32_t screenWord(const CpuBitmapSurface& s, int32_t x, int32_t y) {
  if (s.format() == kPixelRgb555) return rgb555::toArgb(s.row16(y)[x]);
  return s.row32(y)[x];
}

}  // namespace

// The stage's part of the screen scaled into the fitted view, the bars
// black. Each pixel takes the part's pixel under its centre, as the GL's
// nearest sampling of a back buffer does: no pixel beyond the part bleeds
// in. The part the stage could not draw (a source larger than the screen
// surface) holds the surface's edge.
void SoftwareScreenSurface::presentScaled(const SRECT& content, const SRECT& view, const SRECT* bars,
                                          int32_t barCount) {
  const int64_t outW = std::min<int64_t>(out_.width, out_.stride), outH = out_.height;
  // The part may be larger than the bitmap; these limits bound the reads, while the scale still
  // follows the full content size.
  const int32_t sw = std::min(content.xmax, screen_->width()), sh = std::min(content.ymax, screen_->height());
  if (sw <= 0 || sh <= 0) return;
  for (int32_t i = 0; i < barCount; i++) {
    const SRECT& b = bars[i];
    for (int64_t y = std::max(b.ymin, 0); y < std::min<int64_t>(b.ymax, outH); y++)
      for (int64_t x = std::max(b.xmin, 0); x < std::min<int64_t>(b.xmax, outW); x++)
        out_.pixels[y * out_.stride + x] = 0xFF000000u;
  }
  const int64_t vw = int64_t(view.xmax) - view.xmin, vh = int64_t(view.ymax) - view.ymin;
  // Pixel i's centre lies at part texel (i + 1/2) x part / across: in
  // integers, so a centre on a texel's edge takes the texel after it, as
  // the GL's present is made to.
  auto sample = [](int64_t i, int64_t part, int64_t across, int32_t limit) {
    // With 2 texels across 1 pixel the centre falls on the edge between them, and (1 x 2) / 2
    // gives texel 1. The clamp repeats the last stored texel beyond the limit.
    return int32_t(std::clamp<int64_t>((2 * i + 1) * part / (2 * across), 0, limit - 1));
  };
  const int64_t x0 = std::max(view.xmin, 0), x1 = std::min<int64_t>(view.xmax, outW);
  const int64_t y0 = std::max(view.ymin, 0), y1 = std::min<int64_t>(view.ymax, outH);
  for (int64_t y = y0; y < y1; y++) {
    // Measured from the unclipped view origin, so clipping to the buffer does not shift the
    // picture.
    const int32_t row = sample(y - view.ymin, content.ymax, vh, sh);
    uint32_t* to = out_.pixels + y * out_.stride;
    for (int64_t x = x0; x < x1; x++) to[x] = screenWord(*screen_, sample(x - view.xmin, content.xmax, vw, sw), row);
  }
  pixelsPresented_ += (x1 - x0) * (y1 - y0);
}

std::unique_ptr<CpuBitmapSurface> SoftwareScreenSurface::createBitmapSurface(int32_t width, int32_t height,
                                                                             int32_t format, uint32_t) {
  if (format == kPixelRgb555) return CpuBitmapSurface::createRgb555(width, height);
  return CpuBitmapSurface::create(width, height, format);
}

}  // namespace qz
