/*
 * Turns decoded YUV or RGB pictures into opaque 32-bit bitmaps and works out where a video plane
 * lies on the screen and which part of the picture it shows. A picture goes through deliverPicture
 * into a ring slot's frame, is converted in row bands shared with the render workers, and becomes
 * the current frame that fetchCurrentBitmap hands out. A second path, lockFrame then commitFrame
 * then fetchDeliveredBitmap, lets a decoder write pixels itself. The setters for layout store
 * values that updateGeometry later combines and applies when the result changed. Frames share
 * their surface's recursive lock, so locked methods can call one another.
 */
#include "render/driver/VideoSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/driver/RenderWorkerPool.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz {

namespace {

// The weights of red and blue in luma; the code derives green's as 1 - kr - kb.
struct Coefficients {
  double kr, kb;
};

Coefficients coefficientsOf(VideoMatrix m) {
  switch (m) {
    case VideoMatrix::Bt709:
      return {0.2126, 0.0722};
    case VideoMatrix::Smpte240m:
      return {0.212, 0.087};
    default:
      return {0.299, 0.114};
  }
}

// Rounds a 16.16 fixed-point value to the nearest integer and clamps it to a byte: 1.5 is 98304,
// plus 0x8000 is 131072, which shifts down to 2. The clamp is needed because luma plus chroma can
// leave 0..255.
uint8_t channel(int32_t v16) { return uint8_t(std::clamp((v16 + 0x8000) >> 16, 0, 255)); }

// Conversions from 64 rows on share their rows with the render workers.
constexpr int32_t kBandRows = 64;

// One worker's share of the rows. It holds pointers to the pixels, planes and tables, so all of
// them must stay in place until the worker was waited for. Bands cover separate rows and need no
// lock between them.
struct RowBand final : RenderJob {
  uint32_t* pixels = nullptr;
  int32_t stride = 0, width = 0, first = 0, end = 0;
  const YuvConversion* conversion = nullptr;
  YuvPlanes planes;
  void run() override { convertYuvRows(pixels, stride, width, *conversion, planes, first, end); }
};

}  // namespace

// Recovers the matrix from its Cb-to-blue factor, the reverse of cbToBlue(). A nonzero luma offset
// stands for limited range, whose 255 / 224 chroma stretch is taken out first: Bt709 gives 2 * (1
// - 0.0722) = 1.8556, stretched to about 2.1124 and scaled back to 1.8556. A factor that matches
// neither constant counts as Bt601.
VideoMatrix conversionModeFor(double cbToBlue, double lumaOffset) {
  double x = cbToBlue;
  if (lumaOffset != 0.0) x *= 0.8784314;  // 224 / 255
  if (std::fabs(x - 1.8556) < 0.0001) return VideoMatrix::Bt709;
  if (std::fabs(x - 1.826) < 0.0001) return VideoMatrix::Smpte240m;
  return VideoMatrix::Bt601;
}

double VideoColorSpace::cbToBlue() const {
  const double c = 2 * (1 - coefficientsOf(matrix).kb);
  return fullRange ? c : c * 255.0 / 224.0;
}

void YuvConversion::build(VideoMatrix matrix, bool fullRange) {
  // convertRows calls this for every slice of a picture, so the tables are kept while matrix and
  // range stay the same.
  if (built_ && matrix == matrix_ && fullRange == fullRange_) return;
  const Coefficients k = coefficientsOf(matrix);
  const double kg = 1 - k.kr - k.kb;
  const double lumaScale = fullRange ? 1.0 : 255.0 / 219.0, chromaScale = fullRange ? 1.0 : 255.0 / 224.0;
  for (int i = 0; i < 256; i++) {
    // Limited range maps luma 16 to 0 and 235 to 219 * 255 / 219 = 255; chroma is centred on 128
    // in both ranges.
    const double y = (fullRange ? i : i - 16) * lumaScale, c = (i - 128) * chromaScale;
    auto fixed = [](double v) { return int32_t(std::lround(v * 65536)); };
    luma_[i] = fixed(y);
    crToR_[i] = fixed(2 * (1 - k.kr) * c);
    cbToB_[i] = fixed(2 * (1 - k.kb) * c);
    // Green has no chroma plane of its own: solving the luma equation for it spreads the red and
    // blue contributions over kg, hence the negative signs and the division.
    cbToG_[i] = fixed(-2 * (1 - k.kb) * k.kb / kg * c);
    crToG_[i] = fixed(-2 * (1 - k.kr) * k.kr / kg * c);
  }
  matrix_ = matrix;
  fullRange_ = fullRange;
  built_ = true;
}

uint32_t YuvConversion::convert(uint8_t y, uint8_t u, uint8_t v) const {
  // u is Cb and v is Cr. In limited range y = 16 with u = v = 128 reads 0 from all the tables and
  // gives opaque black, 0xFF000000.
  const int32_t l = luma_[y];
  return 0xFF000000u | uint32_t(channel(l + crToR_[v])) << 16 | uint32_t(channel(l + cbToG_[u] + crToG_[v])) << 8 |
         uint32_t(channel(l + cbToB_[u]));
}

void convertYuvRows(uint32_t* pixels, int32_t stride, int32_t width, const YuvConversion& conversion,
                    const YuvPlanes& planes, int32_t first, int32_t end) {
  // With a plane missing the rows keep what they held. The plane sizes are not checked, so the
  // caller must pass rows that exist in all three.
  if (!pixels || !planes.y || !planes.u || !planes.v) return;
  for (int32_t r = first; r < end; r++) {
    const uint8_t* y = planes.y + int64_t(r) * planes.yStride;
    // Chroma has half the resolution both ways: rows 6 and 7 read chroma row 3, and pixels 6 and 7
    // share a sample. Row numbers count from the top of the picture, not of the band, so a band
    // may start on an odd row.
    const uint8_t* u = planes.u + int64_t(r / 2) * planes.chromaStride;
    const uint8_t* v = planes.v + int64_t(r / 2) * planes.chromaStride;
    // The stride is in bytes, so the row is found by byte arithmetic before going back to 32-bit
    // pixels.
    uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + int64_t(r) * stride);
    for (int32_t x = 0; x < width; x++) out[x] = conversion.convert(y[x], u[x / 2], v[x / 2]);
  }
}

// ---- frames

SoftwareVideoFrame::SoftwareVideoFrame(SoftwareVideoSurface* owner, int32_t width, int32_t height) : owner_(owner) {
  // The same colour space a new VideoSurface starts with. setSize takes the owner's lock, so the
  // owner must exist before its frames and outlive them.
  conversion_.build(VideoMatrix::Bt601, true);
  setSize(width, height);
}

SoftwareVideoFrame::~SoftwareVideoFrame() {
  std::lock_guard<std::recursive_mutex> hold(owner_->lock());
  bitmap_.reset();
}

bool SoftwareVideoFrame::setSize(int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(owner_->lock());
  // Keeping the bitmap at an unchanged size also keeps its pixels, so the frame is not blanked
  // between pictures.
  if (width == width_ && height == height_ && (bitmap_ || width <= 0 || height <= 0)) return true;
  // A bitmap handed out stays with whoever fetched it.
  bitmap_.reset();
  // The size drops to 0 x 0 before the new bitmap is made. If that fails, the frame is left empty
  // and consistent, and the next call with the same size tries again.
  width_ = height_ = 0;
  framePending_ = false;
  markerDrawn_ = converted_ = false;
  if (width <= 0 || height <= 0) return true;
  std::unique_ptr<CpuBitmapSurface> s = CpuBitmapSurface::create(width, height, kPixelOpaque32);
  if (!s || !s->ensurePixels()) return false;
  // The frame shows opaque black until rows are written.
  s->fill(0xFF000000u);
  bitmap_ = std::move(s);
  width_ = width;
  height_ = height;
  return true;
}

bool SoftwareVideoFrame::beginFrame(int64_t timestamp) {
  std::lock_guard<std::recursive_mutex> hold(owner_->lock());
  // Opens the frame for convertRows, which leaves the bitmap alone while this flag is off;
  // lockRows, cancelFrame and a change of size switch it off.
  framePending_ = true;
  timestamp_ = timestamp;
  return true;
}

bool SoftwareVideoFrame::convertRows(const YuvPlanes& planes, int32_t first, int32_t count) {
  std::lock_guard<std::recursive_mutex> hold(owner_->lock());
  lastWorkers_ = 0;
  // Rows past the bottom are dropped: with a height of 480, first 470 and count 20 convert 10
  // rows. Having nothing to convert still counts as success.
  const int32_t rows = std::min(count, height_ - first);
  if (rows <= 0 || first < 0) return true;
  if (framePending_ && bitmap_) {
    const VideoColorSpace cs = owner_->colorSpace();
    // The colour space is read for each call, so a change made between two slices takes effect
    // with the next one.
    conversion_.build(conversionModeFor(cs.cbToBlue(), cs.lumaOffset()), cs.fullRange);
    uint32_t* pixels = bitmap_->row32(0);
    const int32_t stride = bitmap_->stride(), width = width_;
    RenderWorker* workers[RenderWorkerPool::kMaxWorkers] = {};
    RowBand bands[RenderWorkerPool::kMaxWorkers];
    int32_t k = 0, start = first;
    // Fewer than 64 rows, or a surface without a pool, are converted on this thread alone. Passing
    // false leaves the pool's last worker unclaimed for callers that ask for it.
    if (rows >= kBandRows && owner_->workers()) k = owner_->workers()->acquireWorkers(15, workers, false);
    if (k > 0) {
      // This thread takes one share itself plus the remainder. With 103 rows from row 0 and 3
      // workers, each worker gets 25 rows and this thread converts rows 75 to 102.
      const int32_t band = rows / (k + 1);
      for (int32_t i = 0; i < k; i++) {
        RowBand& b = bands[i];
        b.pixels = pixels, b.stride = stride, b.width = width, b.conversion = &conversion_, b.planes = planes;
        b.first = start;
        b.end = start + band;
        start += band;
        workers[i]->post(kJobVideoRows, &b);
      }
    }
    convertYuvRows(pixels, stride, width, conversion_, planes, start, first + rows);
    // The bands live on this stack frame and point into the bitmap, so every worker must be done
    // before the method returns. The workers take no frame lock, so waiting here with the lock
    // held does not deadlock.
    for (int32_t i = 0; i < k; i++) workers[i]->wait();
    lastWorkers_ = k;
  }
  converted_ = true;
  return true;
}

// Gives a decoder a pointer to the rectangle's first pixel; with a stride of 1280, xmin 8 and ymin
// 2 it is 2 * 1280 + 8 * 4 = 2592 bytes in. The lock is released on return while the pointer still
// refers to the frame's bitmap, so the size must not change until the writing is done. The outputs
// are left untouched on failure.
bool SoftwareVideoFrame::lockRows(const SRECT& rect, uint8_t** pixels, int32_t* stride) {
  std::lock_guard<std::recursive_mutex> hold(owner_->lock());
  framePending_ = false;
  // The decoder writes the whole rectangle: one reaching past an edge of
  // the frame would have it write beyond the bitmap.
  if (!bitmap_ || rect.xmin < 0 || rect.ymin < 0 || rect.xmin >= rect.xmax || rect.ymin >= rect.ymax ||
      rect.xmax > width_ || rect.ymax > height_)
    return false;
  *pixels = bitmap_->pixels() + int64_t(rect.ymin) * bitmap_->stride() + int64_t(rect.xmin) * 4;
  *stride = bitmap_->stride();
  return true;
}

bool SoftwareVideoFrame::cancelFrame() {
  std::lock_guard<std::recursive_mutex> hold(owner_->lock());
  framePending_ = false;
  return true;
}

// Copies a whole picture of the frame's current size, so the source must hold height_ rows of
// width_ pixels. Three-byte pixels are stored blue, green, red; 32-bit ones already have the
// bitmap's layout apart from their alpha.
bool SoftwareVideoFrame::copyRgbRows(const uint8_t* source, int32_t sourceStride, bool threeBytePixels) {
  std::lock_guard<std::recursive_mutex> hold(owner_->lock());
  if (!bitmap_ || !source) return false;
  for (int32_t y = 0; y < height_; y++) {
    const uint8_t* in = source + int64_t(y) * sourceStride;
    uint32_t* out = bitmap_->row32(y);
    if (!threeBytePixels) {
      std::memcpy(out, in, size_t(width_) * 4);
      for (int32_t x = 0; x < width_; x++) out[x] |= 0xFF000000u;  // the frame is opaque
    } else {
      for (int32_t x = 0; x < width_; x++)
        out[x] = 0xFF000000u | uint32_t(in[3 * x + 2]) << 16 | uint32_t(in[3 * x + 1]) << 8 | in[3 * x];
    }
  }
  return true;
}

void SoftwareVideoFrame::finishFrame(int64_t) {
  std::lock_guard<std::recursive_mutex> hold(owner_->lock());
  if (owner_->markers() && bitmap_) {
    // Two 4 x 4 patches from row 1, at the left and the right edge.
    for (int32_t y = 1; y < std::min(5, height_); y++)
      for (int32_t i = 0; i < std::min(4, width_); i++) {
        // The bounds are cut to the bitmap, so a small frame gets smaller patches. At a width of 6
        // the left one covers columns 0..3 and the right one 2..5, which overlap harmlessly.
        bitmap_->row32(y)[i] = 0xFFFFFFFFu;
        bitmap_->row32(y)[width_ - 1 - i] = 0xFFFFFFFFu;
      }
  }
  markerDrawn_ = true;
  timestamp_ = 0;
}

// Shares the bitmap instead of copying it. The holder keeps it alive across a resize, but pictures
// written at the same size appear in it too.
std::shared_ptr<const CpuBitmapSurface> SoftwareVideoFrame::fetchBitmap() {
  std::lock_guard<std::recursive_mutex> hold(owner_->lock());
  converted_ = false;
  return bitmap_;
}

bool SoftwareVideoFrame::deliver(const VideoPicture& picture) {
  std::lock_guard<std::recursive_mutex> hold(owner_->lock());
  const VideoColorSpace cs = owner_->colorSpace();
  // The colour space has to be in place before convertRows reads it. It is set only on a change,
  // because setColorSpace also overwrites a matrix and black level given through
  // setColorConversion.
  if (cs.matrix != picture.matrix || cs.fullRange != picture.fullRange)
    owner_->setColorSpace(picture.matrix, picture.fullRange);
  // The frame takes the picture's size: rows are never read past the planes.
  if (!setSize(picture.width, picture.height) || !beginFrame(0)) return false;
  convertRows(picture.planes, 0, picture.height);
  finishFrame(0);
  return true;
}

// ---- the shared base

VideoSurface::VideoSurface() { setColorSpace(VideoMatrix::Bt601, true); }

VideoSurface::~VideoSurface() = default;

void VideoSurface::setColorSpace(VideoMatrix matrix, bool fullRange) {
  // Computes the same coefficients as YuvConversion::build, but as a float matrix with a separate
  // black level instead of lookup tables. The black level is on the 0..255 scale, and
  // colorSpaceCode_ is not touched.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  colorSpace_.matrix = matrix;
  colorSpace_.fullRange = fullRange;
  const Coefficients k = coefficientsOf(matrix);
  const double kg = 1 - k.kr - k.kb;
  const double ys = fullRange ? 1.0 : 255.0 / 219.0, cs = fullRange ? 1.0 : 255.0 / 224.0;
  // Rows red, green, blue; columns luma, Cr, Cb.
  const double m[9] = {ys, 2 * (1 - k.kr) * cs, 0,
                       ys, -2 * (1 - k.kr) * k.kr / kg * cs, -2 * (1 - k.kb) * k.kb / kg * cs,
                       ys, 0, 2 * (1 - k.kb) * cs};
  for (int i = 0; i < 9; i++) colorMatrix_[i] = float(m[i]);
  blackLevel_ = fullRange ? 0.0f : 16.0f;
}

VideoColorSpace VideoSurface::colorSpace() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return colorSpace_;
}

void VideoSurface::colorMatrix(float out[9]) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::memcpy(out, colorMatrix_, sizeof(colorMatrix_));
}

float VideoSurface::blackLevel() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return blackLevel_;
}

// Codes 16..19 fold onto 0..3, so 17 gives 1; any other code outside 0..3, such as 5, gives -1.
int32_t VideoSurface::colorSpaceOfCode(int32_t code) {
  if (code >= 0 && code <= 3) return code;
  if (code >= 16 && code <= 19) return code - 16;
  return -1;
}

// Replaces the matrix, black level and code but not colorSpace_, so the CPU conversion, which
// reads colorSpace_, is unaffected. A null matrix stores zeros.
void VideoSurface::setColorConversion(const float* matrix, int32_t code, float blackLevel) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (int i = 0; i < 9; i++) colorMatrix_[i] = matrix ? matrix[i] : 0.0f;
  blackLevel_ = blackLevel;
  colorSpaceCode_ = colorSpaceOfCode(code);
}

int32_t VideoSurface::colorSpaceCode() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return colorSpaceCode_;
}

void VideoSurface::setDisplaySize(int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  displayWidth_ = width;
  displayHeight_ = height;
}

int32_t VideoSurface::displayWidth() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return displayWidth_;
}

int32_t VideoSurface::displayHeight() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return displayHeight_;
}

void VideoSurface::insets(int32_t out[4]) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::memcpy(out, insets_, sizeof(insets_));
}

// Writes into the last applied geometry. The next updateGeometry compares its own result with this
// rectangle and replaces it when it applies.
void VideoSurface::setSourceRect(const SRECT& source) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  last_.source = source;
}

void VideoSurface::setShown(bool shown) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ownerShown_ = shown;
}

bool VideoSurface::shown() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return ownerShown_;
}

// Lists the accepted codes by index, each base code followed by its variant 16 higher: index 3
// gives 17, which colorSpaceOfCode maps to 1. Past the end code keeps its value, so a caller can
// count up until false.
bool VideoSurface::colorSpaceAt(int32_t index, int32_t& code) {
  static constexpr int32_t kCodes[8] = {0, 16, 1, 17, 2, 18, 3, 19};
  if (index < 0 || index >= 8) return false;
  code = kCodes[index];
  return true;
}

int32_t VideoSurface::width() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return width_;
}

int32_t VideoSurface::height() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return height_;
}

int32_t VideoSurface::currentFrameIndex() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return current_;
}

bool VideoSurface::frameSelected() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return frameSelected_;
}

bool VideoSurface::setCurrentFrame(int32_t index, int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (index < 0 || index >= kFrames) return false;
  current_ = index;
  frameSelected_ = true;
  redraw_ = true;
  // The source rectangle is derived from the picture size, so a new size needs a new layout; at
  // the same size a redraw is enough.
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    updateGeometry(false);
  }
  return true;
}

bool VideoSurface::resize(int32_t, int32_t) { return false; }

// Changes the picture size without selecting a frame or asking for a redraw.
void VideoSurface::storeSize(int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  updateGeometry(false);
}

void VideoSurface::clearCurrentFrame() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // With -1 the ring's search for the next slot starts at 0. The stored size stays.
  current_ = -1;
  frameSelected_ = false;
}

void VideoSurface::markRedraw() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  redraw_ = true;
}

bool VideoSurface::takeRedraw() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Read and cleared under one lock, so a markRedraw from another thread is either returned now or
  // kept for the next call.
  const bool r = redraw_;
  redraw_ = false;
  return r;
}

bool VideoSurface::needsRedraw() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return redraw_;
}

// Like the other layout setters below it only stores; the plane moves at the next updateGeometry.
void VideoSurface::setViewport(const SRECT& screenPixels) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  viewport_ = screenPixels;
}

// The values are kept as given, and computeGeometry limits them when it uses them.
void VideoSurface::setZoomAndPan(double zoomX, double zoomY, double panX, double panY) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  zoom_[0] = float(zoomX), zoom_[1] = float(zoomY);
  pan_[0] = float(panX), pan_[1] = float(panY);
}

void VideoSurface::setInsets(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  insets_[0] = left, insets_[1] = top, insets_[2] = right, insets_[3] = bottom;
}

// A value of -1 hides the plane, since computeGeometry then reports it as not visible.
void VideoSurface::setZOrder(int32_t z) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  zOrder_ = z;
}

int32_t VideoSurface::zOrder() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return zOrder_;
}

// Starts from a default display state, so full screen, offsets and the full-screen source set
// earlier are dropped, not just the clip.
void VideoSurface::setClip(const SRECT& clip) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  display_ = VideoDisplayState{};
  display_.area = display_.viewBounds = clip;
}

void VideoSurface::setDisplayState(const VideoDisplayState& state) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  display_ = state;
}

VideoDisplayState VideoSurface::displayState() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return display_;
}

namespace {

// A source rectangle of no area counts as none: its sides divide.
bool hasFullScreenSource(const VideoDisplayState& d) {
  const SRECT& f = d.fullScreenSource;
  return d.fullScreen && !isEmptyRect(f) && f.xmax > f.xmin && f.ymax > f.ymin;
}

}  // namespace

// Fits the full-screen source into the clip's size with its proportions kept. The result is
// relative to the clip's corner, not offset by it. A 400 x 300 source in a 1920 x 1080 clip has
// scales 4.8 and 3.6; the smaller wins, so the picture is 1440 wide and lies at x 240..1680 over
// the full height.
bool VideoSurface::letterboxFullScreenSource(const SRECT& clip, SRECT& out) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!hasFullScreenSource(display_)) return false;
  const SRECT& f = display_.fullScreenSource;
  out = SRECT{0, 0, 0, 0};
  const int32_t W = clip.xmax - clip.xmin, H = clip.ymax - clip.ymin;
  const double fw = double(f.xmax) - f.xmin, fh = double(f.ymax) - f.ymin;
  // The smaller of the two scales decides, so the picture fits both ways. In a 1080 x 1920 clip
  // the same 400 x 300 source scales by 2.7 to a height of 810, at y 555..1365.
  if (W / fw < H / fh) {
    // Full width, bars above and below.
    const int32_t h = int32_t(std::lround(float(W / fw * fh)));
    out.xmax = W;
    out.ymin = (H - h) / 2;
    out.ymax = out.ymin + h;
  } else {
    const int32_t w = int32_t(std::lround(H / fh * fw));
    out.ymax = H;
    out.xmin = (W - w) / 2;
    out.xmax = out.xmin + w;
  }
  return true;
}

VideoGeometry VideoSurface::geometry() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return last_;
}

int32_t VideoSurface::geometryApplies() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return applies_;
}

// Works in a fixed order: choose the clip, map the viewport through the letterbox, crop the source
// by insets, zoom and pan, trim both to the clip, flip, and add the offset. On false, visible is
// off and viewport still holds the unmapped rectangle. updateGeometry calls this with the lock
// held, since the layout fields are read directly.
bool VideoSurface::computeGeometry(VideoGeometry& out, bool mapFull) const {
  const int32_t flags = layoutFlags();
  out.viewport = viewport_;
  out.source = emptyRect();
  out.visible = false;
  if (zOrder_ == -1 || isEmptyRect(viewport_)) return false;
  // Full screen shows the planes over the whole area, from its origin;
  // otherwise they are clipped to the view.
  SRECT clip = display_.area;
  int32_t offsetX = display_.offsetX, offsetY = display_.offsetY;
  if (!(flags & kKeepOffset)) {
    if (display_.fullScreen) {
      // The offset uses the area's old corner, so it must be changed before the clip is moved to
      // the origin. An area at x 100..900 gives an offset of -100 and a clip of 0..800.
      offsetX -= clip.xmin, offsetY -= clip.ymin;
      if (!isEmptyRect(clip)) clip = SRECT{0, clip.xmax - clip.xmin, 0, clip.ymax - clip.ymin};
    } else {
      clip = display_.viewBounds;
      offsetX = offsetY = 0;
    }
  }
  if (isEmptyRect(clip)) return false;
  SRECT vp = viewport_;
  // A stage shown through a full-screen source rectangle is its picture
  // scaled into the letterboxed part of the area; a renderer that draws the
  // stage itself places it there already. The viewport came through the
  // stage's matrix, which laid the rectangle out from its corner: only the
  // scale is left to apply, not the corner.
  SRECT lb;
  if (!display_.stageRenderer && letterboxFullScreenSource(clip, lb)) {
    const SRECT& f = display_.fullScreenSource;
    const int64_t fw = int64_t(f.xmax) - f.xmin, fh = int64_t(f.ymax) - f.ymin;
    const int64_t lw = lb.xmax - lb.xmin, lh = lb.ymax - lb.ymin;
    // The limits are half the 32-bit range, so the width or height between two clamped edges still
    // fits in an int32_t.
    auto at = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -0x3FFFFFFF, 0x3FFFFFFF)); };
    if (!(flags & kKeepSize)) {
      // With the letterbox at x 240..1680 and a source 400 wide, a left edge of 100 lands at 240 +
      // 100 * 1440 / 400 = 600. The products are 64-bit, so large viewports do not overflow.
      vp.xmin = at(lb.xmin + vp.xmin * lw / fw);
      vp.ymin = at(lb.ymin + vp.ymin * lh / fh);
      if (mapFull) {
        vp.xmax = at(lb.xmin + vp.xmax * lw / fw);
        vp.ymax = at(lb.ymin + vp.ymax * lh / fh);
      }
    }
    // Without mapFull the far edges are not mapped: the plane gets the full-screen source's own
    // width and height from its corner, here 600 + 400 = 1000.
    if (!mapFull) {
      vp.xmax = at(vp.xmin + fw);
      vp.ymax = at(vp.ymin + fh);
    }
  }
  // The part of the cropped picture the zoom and pan show; zoom below 1
  // shows all, above 8 as 8.
  const float ends[2][2] = {{float(insets_[0]), float(width_ - insets_[2])},
                            {float(insets_[1]), float(height_ - insets_[3])}};
  int32_t src[2][2];
  for (int axis = 0; axis < 2; axis++) {
    // c is the middle and h half the length of the picture left after the insets.
    const float c = (ends[axis][0] + ends[axis][1]) / 2, h = (ends[axis][1] - ends[axis][0]) / 2;
    const float z = zoom_[axis];
    const float s = z < 1 ? 1.0f : z > 8 ? 0.125f : 1.0f / z;
    const float p = std::clamp(pan_[axis], -1.0f, 1.0f);
    // The pan moves the window by at most the part that zooming hid, so it stays inside the
    // cropped picture. With 640 pixels, zoom 2 and pan 1, s is 0.5 and o is 160, giving 320..640;
    // pan 0 gives 160..480.
    const float o = h * (1 - s) * p;
    src[axis][0] = int32_t(c + o - h * s);
    src[axis][1] = int32_t(c + o + h * s);
  }
  SRECT s{src[0][0], src[0][1], src[1][0], src[1][1]};
  out.source = s;
  // Insets that leave no picture, or a window truncated to nothing, hide the plane.
  if (!(s.xmax > s.xmin && s.ymax > s.ymin)) return false;
  // A viewport that merely touches the clip's edge counts as outside.
  if (vp.xmax <= clip.xmin || vp.ymax <= clip.ymin || vp.xmin >= clip.xmax || vp.ymin >= clip.ymax) return false;
  if (flags & kClipSource) {
    // Sizes before any trim: the source is cut in the destination's proportion.
    const int64_t w = vp.xmax - vp.xmin, h = vp.ymax - vp.ymin, sw = s.xmax - s.xmin, sh = s.ymax - s.ymin;
    if (vp.xmin < clip.xmin) {
      // A viewport at x -100..300 over source 0..200 with a clip starting at 0 loses 100 of its
      // 400 units, so the source loses 100 * 200 / 400 = 50 and becomes 50..200. The overlap test
      // above guarantees a width above 0 wherever a side is trimmed.
      s.xmin += int32_t((clip.xmin - vp.xmin) * sw / w);
      vp.xmin = clip.xmin;
    }
    if (vp.ymin < clip.ymin) {
      s.ymin += int32_t((clip.ymin - vp.ymin) * sh / h);
      vp.ymin = clip.ymin;
    }
    if (vp.xmax > clip.xmax) {
      // The difference is negative here, so adding it shrinks the source. Using the untrimmed
      // sizes keeps the scale the same for both sides.
      s.xmax += int32_t((clip.xmax - vp.xmax) * sw / w);
      vp.xmax = clip.xmax;
    }
    if (vp.ymax > clip.ymax) {
      s.ymax += int32_t((clip.ymax - vp.ymax) * sh / h);
      vp.ymax = clip.ymax;
    }
  }
  if (flags & kFlipVertically) {
    // Measures y from the clip's bottom edge instead of from 0: in a clip ending at 1000, a
    // viewport at 100..300 becomes 700..900. The old top is saved because it is overwritten first.
    const int32_t top = vp.ymin;
    vp.ymin = clip.ymax - vp.ymax;
    vp.ymax = clip.ymax - top;
  }
  // Added last, because the clip and the flip work in coordinates before the offset.
  vp.xmin += offsetX, vp.xmax += offsetX, vp.ymin += offsetY, vp.ymax += offsetY;
  out.viewport = vp;
  out.source = s;
  out.visible = true;
  return true;
}

bool VideoSurface::updateGeometry(bool force, bool mapFull) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  VideoGeometry g;
  computeGeometry(g, mapFull);
  // The z order is compared separately because the geometry does not contain it. Until the first
  // apply, applied_ forces one through, even if the result equals the defaults.
  if (!force && applied_ && g.viewport == last_.viewport && g.source == last_.source && g.visible == last_.visible &&
      zOrder_ == appliedZOrder_)
    return g.visible;
  last_ = g;
  appliedZOrder_ = zOrder_;
  applied_ = true;
  applies_++;
  // The new state is stored before apply runs. A hidden plane is applied as well, so the
  // implementation hears about visible turning off.
  return apply(g);
}

// ---- the ring of frame buffers

int32_t BufferedVideoSurface::bufferCount() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return bufferCount_;
}

bool BufferedVideoSurface::inUse(int32_t slot) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return slot >= 0 && slot < kMaxBuffers && inUse_[slot];
}

// The ring keeps ownership; the pointer is good until the slot is destroyed or given a new buffer.
VideoRingBuffer* BufferedVideoSurface::buffer(int32_t slot) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return slot >= 0 && slot < kMaxBuffers ? buffers_[slot].get() : nullptr;
}

// Selects by identity, so null or a buffer from elsewhere is refused. The buffer's own size
// becomes the picture size, which may update the geometry.
bool BufferedVideoSurface::present(VideoRingBuffer* buffer) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (int32_t i = 0; buffer && i < kMaxBuffers; i++)
    if (buffers_[i].get() == buffer) return setCurrentFrame(i, buffer->bufferWidth(), buffer->bufferHeight());
  return false;
}

VideoRingBuffer* BufferedVideoSurface::acquireBuffer(int32_t, int32_t) { return nullptr; }

// Just clears the mark; the buffer stays in its slot so that a later acquire can reuse its memory.
void BufferedVideoSurface::releaseBuffer(VideoRingBuffer* buffer) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (int32_t i = 0; buffer && i < kMaxBuffers; i++)
    if (buffers_[i].get() == buffer) inUse_[i] = false;
}

bool BufferedVideoSurface::resizeAllBuffers(int32_t, int32_t) { return false; }

void BufferedVideoSurface::destroyBuffer(int32_t slot) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (slot >= 0 && slot < kMaxBuffers) buffers_[slot].reset();
}

// Tries the cheapest way first: the buffer as it is, then resized in place, then a new one. The
// last case invalidates pointers to the old buffer, so callers should go on with the returned
// pointer, which may be null.
VideoRingBuffer* BufferedVideoSurface::reuseBuffer(int32_t slot, int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (slot < 0 || slot >= kMaxBuffers) return nullptr;
  VideoRingBuffer* b = buffers_[slot].get();
  if (b && b->bufferWidth() == width && b->bufferHeight() == height) return b;
  if (b && b->resizeBuffer(width, height)) return b;
  // The old buffer goes before the new one is made, so the two do not occupy memory at the same
  // time.
  destroyBuffer(slot);
  buffers_[slot] = createBuffer(slot, width, height);
  return buffers_[slot].get();
}

// An index of -1 asks for the slot after the current one, wrapping to 0. An empty ring gives null.
VideoRingBuffer* FrameRingSurface::bufferAt(int32_t index) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (index == -1) {
    index = currentFrameIndex() + 1;
    if (index >= bufferCount_) index = 0;
  }
  if (index < 0 || index >= bufferCount_) return nullptr;
  return buffers_[index].get();
}

// The search ends at the slot being shown: with three slots and slot 1 current it tries 2, 0 and
// 1, so the visible picture is overwritten last. Null means that all 24 slots are taken or that
// the buffer could not be made.
VideoRingBuffer* FrameRingSurface::acquireBuffer(int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // 1. From the slot after the one shown, the first free slot.
  int32_t start = currentFrameIndex() + 1;
  if (start < 0 || start >= bufferCount_) start = 0;
  int32_t slot = -1;
  for (int32_t k = 0; k < bufferCount_ && slot < 0; k++) {
    const int32_t i = (start + k) % bufferCount_;
    if (!inUse_[i]) slot = i;
  }
  // 2. None free: the ring grows by one slot, up to 24.
  if (slot < 0) {
    if (bufferCount_ >= kMaxBuffers) return nullptr;
    slot = bufferCount_++;
  }
  // 3. The slot's buffer at this size. NOTE: a buffer that could not be
  // made leaves the slot free: marked in use, nothing could release it.
  VideoRingBuffer* b = reuseBuffer(slot, width, height);
  if (b) inUse_[slot] = true;
  return b;
}

// Frees the memory of released slots but leaves bufferCount_ as it is; acquireBuffer fills such a
// slot again when it picks it.
void FrameRingSurface::purgeUnusedBuffers() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (int32_t i = 0; i < kMaxBuffers; i++)
    if (!inUse_[i]) destroyBuffer(i);
}

// Buffers in use are resized too, so pointers obtained earlier may no longer be valid afterwards.
// The selection is dropped, and a frame has to be presented again at the new size.
bool FrameRingSurface::resizeAllBuffers(int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (int32_t i = 0; i < bufferCount_; i++) reuseBuffer(i, width, height);
  storeSize(width, height);
  clearCurrentFrame();
  return true;
}

// ---- the CPU surface

SoftwareVideoSurface::SoftwareVideoSurface(RenderWorkerPool* workers) : workers_(workers) {}

SoftwareVideoSurface::~SoftwareVideoSurface() {
  // A frame's destructor locks its owner, so the frames must go while this object is still whole.
  // The recursive lock allows that from the thread already holding it.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (auto& f : buffers_) f.reset();
  for (auto& f : lockCache_) f.reset();
}

std::unique_ptr<VideoRingBuffer> SoftwareVideoSurface::createBuffer(int32_t, int32_t width, int32_t height) {
  return std::make_unique<SoftwareVideoFrame>(this, width, height);
}

void SoftwareVideoSurface::destroyBuffer(int32_t slot) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (slot < 0 || slot >= kFrames) return;
  buffers_[slot].reset();
  // Cleared so that a blank frame made later in this slot is not handed out as a picture.
  shown_[slot] = false;
}

bool SoftwareVideoSurface::deliverPicture(int32_t index, const VideoPicture& picture) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  SoftwareVideoFrame* f = frameOfSize(index, picture.width, picture.height);
  // Each step runs only if the one before succeeded, so a failed delivery does not select the
  // frame.
  return f && f->deliver(picture) && selectFrame(f);
}

void SoftwareVideoSurface::setMarkers(bool on) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  markers_ = on;
}

bool SoftwareVideoSurface::markers() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return markers_;
}

// Replaces the slot's frame even if the size matches, unlike frameOfSize, which reuses it.
// Pointers to the old frame become invalid.
SoftwareVideoFrame* SoftwareVideoSurface::createFrame(int32_t index, int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (index < 0 || index >= kFrames) return nullptr;
  buffers_[index] = createBuffer(index, width, height);
  shown_[index] = false;
  return frame(index);
}

void SoftwareVideoSurface::deleteFrame(int32_t index) { destroyBuffer(index); }

SoftwareVideoFrame* SoftwareVideoSurface::frameOfSize(int32_t index, int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (index < 0 || index >= kFrames) return nullptr;
  reuseBuffer(index, width, height);
  return frame(index);
}

// Every buffer of this ring is a frame (createBuffer makes them).
SoftwareVideoFrame* SoftwareVideoSurface::frame(int32_t index) const {
  return static_cast<SoftwareVideoFrame*>(buffer(index));
}

bool SoftwareVideoSurface::selectFrame(SoftwareVideoFrame* frame) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (int32_t i = 0; frame && i < kFrames; i++) {
    if (buffers_[i].get() != frame) continue;
    // fetchCurrentBitmap asks for both this mark and the current index, so a frame that was
    // created but not selected is not shown.
    shown_[i] = true;
    return present(frame);
  }
  return false;
}

// The buffer and the current index stay, but fetchCurrentBitmap gives null for this slot until the
// frame is selected again.
void SoftwareVideoSurface::forgetFrame(SoftwareVideoFrame* frame) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (int32_t i = 0; i < kFrames; i++)
    if (frame && buffers_[i].get() == frame) shown_[i] = false;
}

std::shared_ptr<const CpuBitmapSurface> SoftwareVideoSurface::fetchCurrentBitmap() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Drops the surface's hold on the previous bitmap first, so nothing stale is returned when no
  // shown frame is current.
  fetched_.reset();
  const int32_t c = currentFrameIndex();
  if (c >= 0 && c < kFrames && buffers_[c] && shown_[c]) fetched_ = frame(c)->fetchBitmap();
  return fetched_;
}

bool SoftwareVideoSurface::setFrameSize(int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Takes effect at the next lockFrame; a frame locked earlier keeps its size until then.
  frameWidth_ = width;
  frameHeight_ = height;
  return true;
}

// The frame comes from lockCache_, apart from the ring, so a decoder writing here does not disturb
// the ring's current picture. It is made on first use.
bool SoftwareVideoSurface::lockFrame(const SRECT& rect, uint8_t** pixels, int32_t* stride) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::unique_ptr<SoftwareVideoFrame>& f = lockCache_[currentLock_];
  if (!f) f = std::make_unique<SoftwareVideoFrame>(this, frameWidth_, frameHeight_);
  // The constructor cannot report a failed allocation. This call does: it returns at once when the
  // size already fits and tries again when the bitmap is missing.
  if (!f->setSize(frameWidth_, frameHeight_)) return false;
  return f->lockRows(rect, pixels, stride);
}

void SoftwareVideoSurface::commitFrame() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (SoftwareVideoFrame* f = lockCache_[currentLock_].get()) f->finishFrame(0);
}

void SoftwareVideoSurface::setPlanes(const SRECT* destination, const SRECT* source, int32_t count) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // A negative count becomes 0, which makes fetchDeliveredBitmap return null. A missing array
  // leaves default rectangles in its place.
  planeCount_ = std::clamp(count, 0, kMaxPlanes);
  for (int32_t i = 0; i < planeCount_; i++) {
    planeDst_[i] = destination ? destination[i] : SRECT{};
    planeSrc_[i] = source ? source[i] : SRECT{};
  }
}

// Bitmaps already fetched live on with their holders; the next lockFrame makes a new frame.
void SoftwareVideoSurface::releaseFrames() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (auto& f : lockCache_) f.reset();
  planeCount_ = 0;
  currentLock_ = 0;
}

// Needs planes set through setPlanes as well as a locked frame; otherwise the result is null.
std::shared_ptr<const CpuBitmapSurface> SoftwareVideoSurface::fetchDeliveredBitmap() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  fetchedDelivered_.reset();
  if (planeCount_ != 0 && lockCache_[currentLock_]) fetchedDelivered_ = lockCache_[currentLock_]->fetchBitmap();
  return fetchedDelivered_;
}

// The count is known only on return, so each array needs room for kMaxPlanes entries. Either may
// be null to skip it.
int32_t SoftwareVideoSurface::planes(SRECT* destination, SRECT* source) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (int32_t i = 0; i < planeCount_; i++) {
    if (destination) destination[i] = planeDst_[i];
    if (source) source[i] = planeSrc_[i];
  }
  return planeCount_;
}

}  // namespace qz
