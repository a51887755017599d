/*
 * Turns a display node's decoded video pictures into pixels and keeps the bookkeeping around them.
 * A subclass decodes a frame and calls `notePicture`, which gives the picture a new serial;
 * nothing is converted then. A paint later asks `currentPicture` for the planes or `currentBitmap`
 * for a 32-bit copy, which is converted once per serial. Conversions and pixel reads go to the
 * platform decoder's converter when it has one, else to the planes `pictureSource` finds. When the
 * software decoder takes over, the last platform picture is converted before the platform decoder
 * is released, and is shown until the next `notePicture`.
 */
#include "media/video/decode/VideoDecoderBase.h"

#include <cmath>
#include <new>
#include <string>

#include "display/list/DisplayNode.h"
#include "memory/platform/CategoryLog.h"
#include "render/driver/RenderWorkerPool.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz::media {

namespace {

using Matrix = float[9];

// Row-major RGB to XYZ matrices for the EBU, BT.709 and SMPTE C primaries, in that order.
// `setColorMatrix` uses the third for both colour space 2 and colour space 3.
constexpr float kPrimaries[3][9] = {
    {0.4306f, 0.3415f, 0.1783f, 0.222f, 0.7066f, 0.0713f, 0.0202f, 0.1296f, 0.9391f},
    {0.4125f, 0.3576f, 0.1804f, 0.2127f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9503f},
    {0.3936f, 0.3652f, 0.1916f, 0.2124f, 0.701f, 0.0865f, 0.0187f, 0.1119f, 0.9582f},
};
constexpr float kXyzToSrgb[9] = {3.2405f, -1.5371f, -0.4985f, -0.9683f, 1.876f, 0.0416f, 0.0556f, -0.204f, 1.0572f};

// a := a x b, each element accumulated in float with fused multiply-add.
void multiply(float* a, const float* b) {
  // The product is built aside because every row of `a` is still read while that row's results are
  // computed; writing in place would mix new values into the sums.
  float out[9];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      float acc = 0;
      for (int k = 0; k < 3; k++) acc = std::fmaf(a[i * 3 + k], b[k * 3 + j], acc);
      out[i * 3 + j] = acc;
    }
  for (int i = 0; i < 9; i++) a[i] = out[i];
}

// One worker's share of a picture, rows `first` up to but not including `end`. `pixels` is the
// start of the whole bitmap, not of the band, and neither it nor `handle` is owned, so both must
// outlive the job.
struct Band final : RenderJob {
  uint8_t* pixels = nullptr;
  int32_t stride = 0, width = 0, first = 0, end = 0;
  const SoftwareDecoderHandle* handle = nullptr;
  void run() override { VideoDecoderBase::convertRows(pixels, stride, width, *handle, first, end); }
};

}  // namespace

namespace {
std::atomic<HardwareVideoDecoderFactory> gHardwareFactory{nullptr};
// A plain pointer, unlike the atomic factory above, so it has to be set and read on the same
// thread.
VideoRenderStateSink gRenderStateSink = nullptr;
std::atomic<uint64_t> gPictureSerial{0};

// Colour space 3 has no value of its own here and goes out as Bt601, like any unknown number.
VideoMatrix matrixOf(int32_t colorSpace) {
  return colorSpace == 1 ? VideoMatrix::Bt709 : colorSpace == 2 ? VideoMatrix::Smpte240m : VideoMatrix::Bt601;
}
}  // namespace

// Either pointer may be null when the caller wants just one dimension.
void HardwareVideoDecoder::pictureSize(int32_t* width, int32_t* height) const {
  const SoftwareDecoderHandle* h = picture();
  if (width) *width = h ? h->width() : 0;
  if (height) *height = h ? h->height() : 0;
}

// Affects later calls of `selectHardwareDecoder`; decoders already made stay with their owners.
void setHardwareVideoDecoderFactory(HardwareVideoDecoderFactory factory) { gHardwareFactory.store(factory); }
HardwareVideoDecoderFactory hardwareVideoDecoderFactory() { return gHardwareFactory.load(); }

void setVideoRenderStateSink(VideoRenderStateSink sink) { gRenderStateSink = sink; }
VideoRenderStateSink videoRenderStateSink() { return gRenderStateSink; }

// Incremented before it is returned, so the first serial is 1 and 0 stays free to mean "no picture
// yet".
uint64_t nextPictureSerial() { return ++gPictureSerial; }

VideoDecoderBase::VideoDecoderBase(VideoDecoderPlayer* player) : player_(player) {
  // Constructed counted.
  if (player_) player_->countVideoDecoder(true);
  // The same state `activate(true, 0)` would set: 0 XOR 1 is 1, a counted state, which lets the
  // destructor uncount exactly once.
  registration_.state = 1;
}

// Virtual calls made here reach this class's own versions, since the subclass part is already
// destroyed.
VideoDecoderBase::~VideoDecoderBase() {
  releaseHardwareDecoder();
  activate(false, 0);
}

// Keeps the player's count in step with the state: it changes only on a move between counted (0,
// 1) and uncounted. Turning on a decoder that is already counted returns early, so its state stays
// even if `variant` differs.
void VideoDecoderBase::activate(bool on, int32_t variant) {
  Registration& r = registration_;
  if (r.deferred) {
    r.pendingState = on ? (variant ^ 1) : 2;
    return;
  }
  const bool counted = r.state == 0 || r.state == 1;
  if (on) {
    if (counted) return;
    if (player_) player_->countVideoDecoder(true);
    r.state = variant ^ 1;
  } else {
    // An uncounted decoder is not taken off the count again.
    if (counted && player_) player_->countVideoDecoder(false);
    r.state = 2;
  }
}

// By size, a picture needs more than 110% of the screen's pixels: with a screen of 1,000,000 the
// limit is 1,100,000, so 1280 x 720 (921,600) is not accelerated and 1920 x 1080 (2,073,600) is.
// The product is taken in 64 bits so that large sizes cannot overflow. Without a player the screen
// counts as 0 and any non-empty picture passes. A mode outside 1 to 3 returns the remembered
// answer unchanged.
bool VideoDecoderBase::shouldAccelerate(int32_t width, int32_t height, const DisplayNode* node) {
  if (player_ && player_->shownOnStageVideo(node)) return accelerate_ = true;
  const int32_t mode = hardware_ ? hardware_->accelerationMode() : 1;
  if (mode == 3) return accelerate_ = true;
  if (mode == 2) return accelerate_ = false;
  if (mode != 1) return accelerate_;
  const int64_t screen = player_ ? player_->screenPixels() : 0;
  return accelerate_ = int64_t(width) * height > screen + screen / 10;
}

// A refused frame leaves the state as it was, so state 0 goes on waiting for its first key frame.
// State 3 is not left by passing a key frame: every later frame is tested again. Without a decoder
// to ask, states 0 and 3 refuse everything.
bool KeyFrameGate::pass(DisplayNode* node, const uint8_t* data, int32_t length) {
  switch (state_) {
    case 0:
      if (!decoder_ || !decoder_->isKeyFrame(node, data, length)) return false;
      state_ = 1;
      return true;
    case 3:
      return player_ && player_->keyFrameSwitch() && decoder_ && decoder_->isKeyFrame(node, data, length);
    default:
      return true;
  }
}

void KeyFrameGate::advance(int32_t event) {
  if (state_ == 2 && event == 1) state_ = 3;
}

// The log line follows `hardware_`, not the factory's presence, so "SW" is written both when no
// factory is installed and none was held before, and when both variants were turned down.
void VideoDecoderBase::selectHardwareDecoder(DisplayNode* node, int32_t codec) {
  if (!node) return;
  if (HardwareVideoDecoderFactory factory = hardwareVideoDecoderFactory()) {
    hardware_ = factory(codec, 1);
    if (!hardware_) hardware_ = factory(codec, 0);
  }
  if (hardware_)
    logToCategoryFile(1, "INFO: HW decoder(%d) has been enabled\r\n", int(codec));
  else
    logToCategoryFile(1, "INFO: SW decoder(%d) has been enabled\r\n", int(codec));
}

// The notice is marked due only if a decoder was really held, so repeated calls do not make the
// node hear the same state again.
void VideoDecoderBase::releaseHardwareDecoder() {
  if (!hardware_) return;
  hardware_.reset();
  renderStatePending_ = true;
}

void VideoDecoderBase::dropHardwareDecoder(DisplayNode* node) {
  // Detaching comes first because the decoder is destroyed by the next call. Its answer does not
  // matter: it goes either way.
  if (hardware_) (void)hardware_->detach(node);
  releaseHardwareDecoder();
}

// The size query and the conversion both need the platform decoder alive, so the release comes
// last. The flag set here makes `currentBitmap` return the copy as it is and `currentPicture`
// answer false, until `notePicture` clears it.
void VideoDecoderBase::takeOverFromHardware(DisplayNode* node) {
  if (!hardware_) return;
  int32_t width = 0, height = 0;
  hardware_->pictureSize(&width, &height);
  // The platform decoder's last picture into the CPU copy, which the paint
  // shows until the software decoder has a picture of its own; a picture
  // that cannot be converted shows nothing rather than a stale one.
  if (node && serial_ != 0) {
    carriedPicture_ = true;
    // A bitmap is reused only if nobody else holds it and the size matches; otherwise a paint
    // still drawing it would see its pixels change.
    if (!bitmap_ || bitmap_.use_count() > 1 || bitmap_->width() != width || bitmap_->height() != height)
      bitmap_ = width > 0 && height > 0 ? CpuBitmapSurface::create(width, height, kPixelOpaque32) : nullptr;
    if (!bitmap_ || !bitmap_->ensurePixels() ||
        !convertToBitmap(bitmap_->pixels(), bitmap_->stride(), width, height, nullptr)) {
      bitmap_.reset();
      node->invalidate();
    }
  }
  releaseHardwareDecoder();
  createdWithHardware_ = false;
}

void VideoDecoderBase::placed(DisplayNode* node) {
  if (renderStatePending_) sendRenderState(node);
}

// The due flag is cleared before the checks, so a call without a node or a sink uses the notice up
// as well.
void VideoDecoderBase::sendRenderState(DisplayNode* node) {
  renderStatePending_ = false;
  VideoRenderStateSink sink = gRenderStateSink;
  if (!node || !sink) return;
  std::string codec;
  if (!describe(codec)) codec.clear();
  sink(node, hardware_ != nullptr, codec);
}

bool VideoDecoderBase::forwardHardwareSetting(int32_t first, int32_t second) {
  if (!hardware_) return false;
  hardware_->takeSetting(first, second);
  return true;
}

bool VideoDecoderBase::describe(std::string& out) const {
  if (!hardware_) return false;
  out = hardware_->describe();
  return true;
}

// A picture's serial is never 0, so clearing the copy's serial forces `currentBitmap` to convert
// again, even though the picture itself has not changed.
void VideoDecoderBase::markStale(DisplayNode*) {
  stale_ = true;
  bitmapSerial_ = 0;
}

// Must run once for each decoded picture: the new serial is what makes the cached bitmap out of
// date, and clearing the carried flag ends the display of the platform decoder's last picture.
void VideoDecoderBase::notePicture() {
  carriedPicture_ = false;
  serial_ = nextPictureSerial();
  ++decodedFrames_;
  stale_ = false;
}

HardwarePictureConverter* VideoDecoderBase::hardwareConverter() const {
  return hardware_ ? hardware_->converter() : nullptr;
}

// A platform decoder that keeps no planes in memory is passed over, and the software handle,
// possibly null, is answered instead.
const SoftwareDecoderHandle* VideoDecoderBase::pictureSource() const {
  if (hardware_)
    if (const SoftwareDecoderHandle* own = hardware_->picture()) return own;
  return softwareHandle();
}

bool VideoDecoderBase::currentPicture(VideoPicture& out) const {
  if (carriedPicture_) return false;
  const SoftwareDecoderHandle* h = pictureSource();
  if (!h || serial_ == 0) return false;
  const YuvPlanes& p = h->planes();
  if (!p.y || !p.u || !p.v || h->width() <= 0 || h->height() <= 0) return false;
  // The plane pointers are handed out, not copies of the pixels, so they are good only as long as
  // the decoder keeps that picture.
  out.planes = p;
  out.width = h->width();
  out.height = h->height();
  out.matrix = matrixOf(colorSpace_);
  out.fullRange = fullRange_;
  return true;
}

// Answers the cached copy while its serial matches. If the size is not known, the earlier copy, or
// null, is returned unconverted.
std::shared_ptr<const CpuBitmapSurface> VideoDecoderBase::currentBitmap() {
  if (serial_ == 0) return nullptr;
  if (carriedPicture_) return bitmap_;
  if (bitmapSerial_ == serial_ && bitmap_) return bitmap_;
  int32_t width = 0, height = 0;
  if (hardwareConverter()) {
    hardware_->pictureSize(&width, &height);
  } else if (const SoftwareDecoderHandle* h = pictureSource()) {
    width = h->width(), height = h->height();
  }
  if (width <= 0 || height <= 0) return bitmap_;
  // A copy a paint still holds is left to it: the new picture goes into another.
  if (!bitmap_ || bitmap_.use_count() > 1 || bitmap_->width() != width || bitmap_->height() != height)
    bitmap_ = CpuBitmapSurface::create(width, height, kPixelOpaque32);
  if (!bitmap_ || !bitmap_->ensurePixels()) return nullptr;
  if (!convertToBitmap(bitmap_->pixels(), bitmap_->stride(), width, height, nullptr)) return nullptr;
  // Recorded only after the conversion succeeded, so a failed one is tried again at the next
  // paint.
  bitmapSerial_ = serial_;
  return bitmap_;
}

const char* VideoDecoderBase::colorSpaceName(int32_t colorSpace) {
  static const char* const kNames[4] = {"BT.601", "BT.709", "SMP240M", "USFCC"};
  return colorSpace >= 0 && colorSpace < 4 ? kNames[colorSpace] : "BT.601";
}

// The colour gains follow from the red and blue weights. For limited-range BT.601, blue from Cb is
// (2 - 0.228) x 1.1384 = 2.017 and red from Cr is (2 - 0.598) x 1.1384 = 1.596; green then takes
// -0.114 x 2.017 / 0.587 = -0.392 and -0.299 x 1.596 / 0.587 = -0.813. The scales are 255/219 for
// luma and 255/224 for chroma, and 1 for full range.
void VideoDecoderBase::setColorMatrix(int32_t colorSpace, bool fullRange) {
  float kr = 0.299f, kb = 0.114f;
  if (colorSpace == 1) kr = 0.2126f, kb = 0.0722f;
  if (colorSpace == 2) kr = 0.212f, kb = 0.087f;
  if (colorSpace == 3) kr = 0.3f, kb = 0.11f;
  const float yS = fullRange ? 1.0f : 1.1643835f;
  const double cS = fullRange ? 1.0 : 1.1383928571428572;
  const float b = float((2 - 2 * double(kb)) * cS), r = float((2 - 2 * double(kr)) * cS);
  const double kg = 1 - double(kr) - double(kb);
  const float gb = kg == 0 ? 0.0f : float(-double(kb) * double(b) / kg);
  const float gr = kg == 0 ? 0.0f : float(-double(kr) * double(r) / kg);
  float m[9] = {yS, b, 0, yS, gb, gr, yS, 0, r};
  if (colorSpace >= 0 && colorSpace <= 3) multiply(m, kPrimaries[colorSpace < 2 ? colorSpace : 2]);
  multiply(m, kXyzToSrgb);
  for (int i = 0; i < 9; i++) matrix_[i] = m[i];
  colorSpace_ = colorSpace;
  fullRange_ = fullRange;
  lumaOffset_ = fullRange ? 0 : 16;
}

void VideoDecoderBase::convertRows(uint8_t* pixels, int32_t stride, int32_t width, const SoftwareDecoderHandle& handle,
                                   int32_t first, int32_t end) {
  const YuvPlanes& p = handle.planes();
  if (!p.y || !p.u || !p.v || end <= first) return;
  auto band = [&](int32_t from, int32_t to) {
    PixelTarget t;
    t.width = width;
    t.height = to - from;
    t.stride = stride < 0 ? -stride : stride;
    t.bottomUp = stride <= 0;
    // A bottom-up target starts at its lowest address, which is the band's last picture row. For
    // rows 120 to 240 with a stride of -400 that is `pixels` - 239 x 400 = `pixels` - 95,600.
    t.pixels = pixels + int64_t(t.bottomUp ? to - 1 : from) * stride;
    YuvPlanes rows = p;
    rows.y += int64_t(from) * p.yStride;
    // Two picture rows share one chroma row, so chroma advances at half the rate of luma, while
    // the alpha plane has a full set of rows and its own stride.
    rows.u += int64_t(from / 2) * p.chromaStride;
    rows.v += int64_t(from / 2) * p.chromaStride;
    const uint8_t* alpha = handle.alphaPlane() ? handle.alphaPlane() + int64_t(from) * handle.alphaStride() : nullptr;
    handle.convertRows(width, to - from, rows, alpha, handle.alphaStride(), t);
  };
  // A band starting on an odd row would pair that row with the next, whose
  // chroma row is another: the odd row goes alone first.
  if (first & 1) {
    band(first, first + 1);
    first++;
  }
  if (first < end) band(first, end);
}

// Splits a tall picture into equal bands for the claimed workers, and the calling thread converts
// the last band plus the rows left over by the division. With 500 rows and 6 workers a band is 500
// / 7 = 71 rows: the workers cover 0 to 426 and the caller 426 to 500. Without workers `n` is 0
// and the caller does it all.
bool VideoDecoderBase::convertToBitmap(uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                                       RenderWorkerPool* workers) {
  lastWorkers_ = 0;
  if (HardwarePictureConverter* c = hardwareConverter()) return pixels && c->convert32(pixels, stride, width, height);
  const SoftwareDecoderHandle* h = pictureSource();
  if (!h || !pixels) return false;
  RenderWorker* claimed[RenderWorkerPool::kMaxWorkers];
  int32_t n = 0;
  if (height >= kParallelRows && workers && !workers->disabled()) n = workers->acquireWorkers(15, claimed, false);
  Band bands[RenderWorkerPool::kMaxWorkers];
  const int32_t band = height / (n + 1);
  for (int32_t i = 0; i < n; i++) {
    bands[i].pixels = pixels;
    bands[i].stride = stride;
    bands[i].width = width;
    bands[i].first = i * band;
    bands[i].end = (i + 1) * band;
    bands[i].handle = h;
    claimed[i]->post(kJobVideoRows, &bands[i]);
  }
  convertRows(pixels, stride, width, *h, n * band, height);
  // The jobs live in this function's `bands` array and write into the caller's pixels, so every
  // worker must finish before returning.
  for (int32_t i = 0; i < n; i++) claimed[i]->wait();
  lastWorkers_ = n;
  return true;
}

bool VideoDecoderBase::convertToBitmap16(uint8_t* pixels, int32_t stride, int32_t width, int32_t height) {
  if (HardwarePictureConverter* c = hardwareConverter()) return pixels && c->convert16(pixels, stride, width, height);
  const SoftwareDecoderHandle* h = pictureSource();
  if (!h || !pixels) return false;
  for (int32_t y = 0; y < height; y++)
    h->readRgb16Span(0, y << 16, width, reinterpret_cast<uint16_t*>(pixels + int64_t(y) * stride), kRgb565);
  return true;
}

// When there is a converter its answer is final: a false from it is returned without trying the
// planes.
bool VideoDecoderBase::readArgbSpan(int32_t x, int32_t y, int32_t count, uint32_t* out) const {
  if (HardwarePictureConverter* c = hardwareConverter()) return c->readArgbSpan(x, y, count, out);
  const SoftwareDecoderHandle* h = pictureSource();
  if (!h) return false;
  h->readArgbSpan(x, y, count, out);
  return true;
}

bool VideoDecoderBase::readArgbPixel(int32_t x, int32_t y, uint32_t* out) const {
  if (HardwarePictureConverter* c = hardwareConverter()) return c->readArgbPixel(x, y, out);
  const SoftwareDecoderHandle* h = pictureSource();
  if (!h) return false;
  h->readArgbPixel(x, y, out);
  return true;
}

bool VideoDecoderBase::readRgb16Span(int32_t x, int32_t y, int32_t count, uint16_t* out, bool flag) const {
  // The converter's flag means the other layout.
  if (HardwarePictureConverter* c = hardwareConverter()) return c->readRgb16Span(x, y, count, out, !flag);
  const SoftwareDecoderHandle* h = pictureSource();
  if (!h) return false;
  h->readRgb16Span(x, y, count, out, flag ? kRgb565 : kRgb555);
  return true;
}

bool VideoDecoderBase::readRgb16Pixel(int32_t x, int32_t y, uint16_t* out, bool flag) const {
  // Inverted as in the span read, so a set `flag` gives RGB565 on both paths.
  if (HardwarePictureConverter* c = hardwareConverter()) return c->readRgb16Pixel(x, y, out, !flag);
  const SoftwareDecoderHandle* h = pictureSource();
  if (!h) return false;
  h->readRgb16Pixel(x, y, out, flag ? kRgb565 : kRgb555);
  return true;
}

// Index -1 uses slot 0 and index 14 uses slot 15. A buffer that is large enough is returned with
// its contents and key intact; growing frees the old one without copying, so earlier pointers for
// that index become invalid, and this holds when the allocation fails too.
uint8_t* VideoDecoderBase::scratchBuffer(int32_t size, int32_t index) {
  if (size < 0 || index < -1 || index >= kScratchBuffers - 1) return nullptr;
  Scratch& s = scratch_[index + 1];
  if (s.bytes && s.capacity >= size) return s.bytes.get();
  s.bytes.reset(new (std::nothrow) uint8_t[size_t(size) + 1]);
  if (!s.bytes) {
    s.capacity = 0;
    return nullptr;
  }
  s.capacity = size;
  s.key = -1;
  s.extent = 0;
  return s.bytes.get();
}

// Call it after `scratchBuffer`, because a buffer that grows loses what was converted into it.
// True obliges the caller to fill the buffer, as the key is already stored. With key 7 stored at
// extent 320, asking for 7 and 200 answers false; 7 and 640 answers true and raises the extent to
// 640. Key -1 is always stale.
bool VideoDecoderBase::cacheStale(int32_t key, int32_t extent, int32_t index) {
  if (index < -1 || index >= kScratchBuffers - 1) return true;
  Scratch& s = scratch_[index + 1];
  if (key == s.key && key != -1 && s.extent >= extent) return false;
  s.key = key;
  s.extent = extent;
  return true;
}

}  // namespace qz::media
