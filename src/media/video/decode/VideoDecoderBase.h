#pragma once
// What every video decoder of a display node shares: the YUV-to-RGB matrix
// the GPU surfaces and textures apply themselves, the conversion of the
// current picture into the pixels of a bitmap for CPU drawing (bands of
// tall pictures spread over the render workers), the renderer's single
// pixel and span reads, and per-index scratch memory with a cache test so
// that rows converted once are not converted again.
//
// It also holds the decoder's reference count, the platform decoder chosen
// for its codec (if any), the serial of its picture and the picture's
// 32-bit copy for the CPU paint, converted only when a paint asks for it.

#include <atomic>
#include <cstdint>
#include <memory>

#include "media/video/codecs/SoftwareDecoderHandle.h"
#include "media/video/decode/VideoDecoder.h"

namespace qz {
class CpuBitmapSurface;
class RenderWorkerPool;
}

namespace qz::media {

class VideoDecoderBase : public VideoDecoder {
 public:
  static constexpr int32_t kScratchBuffers = 16;
  /// Pictures this tall or taller are converted in bands on the render workers.
  static constexpr int32_t kParallelRows = 480;

  /// Counted with `player` (when given) as an active video decoder.
  explicit VideoDecoderBase(VideoDecoderPlayer* player = nullptr);
  ~VideoDecoderBase() override;
  VideoDecoderBase(const VideoDecoderBase&) = delete;
  VideoDecoderBase& operator=(const VideoDecoderBase&) = delete;

  /// The decoder of a timeline video character by its codec byte: 2 H.263,
  /// 3 and 6 screen video, 4 and 5 VP6; null for any other. It holds one reference, the
  /// caller's.
  static VideoDecoder* createForCharacter(DisplayNode* node, const CharacterRecord* character);

  // Counted: a new decoder's count is 0, its creator takes the first reference.
  void addRef() override { ++references_; }
  void release() override {
    if (--references_ == 0) delete this;
  }
  int32_t references() const { return references_; }

  // A decoder of no codec (the base alone, for its colour arithmetic) decodes nothing.
  int32_t codecId(int32_t) const override { return -1; }
  int32_t decodeMessage(DisplayNode*, const RtmpMessage&, bool, bool) override { return 0; }
  bool decodeFrame(DisplayNode*, const uint8_t*, int32_t) override { return false; }
  bool isKeyFrame(DisplayNode*, const uint8_t*, int32_t) override { return false; }

  // The display list's side.
  void setPlaying(bool play) override { playing_ = play; }
  bool playing() const override { return playing_; }
  /// The picture of the platform decoder when it keeps one, else the software one.
  bool currentPicture(VideoPicture& out) const override;
  std::shared_ptr<const CpuBitmapSurface> currentBitmap() override;
  uint64_t pictureSerial() const override { return serial_; }

  bool forwardHardwareSetting(int32_t first, int32_t second) override;
  bool describe(std::string& out) const override;
  void markStale(DisplayNode* node) override;
  bool stale() const { return stale_; }
  void dropHardwareDecoder(DisplayNode* node) override;
  void takeOverFromHardware(DisplayNode* node) override;
  /// Releasing a platform decoder changes how the pictures render: the
  /// next placement tells the node.
  void releaseHardwareDecoder() override;
  /// The placement's notice: while one is due, the node's Video hears how
  /// its pictures render.
  void placed(DisplayNode* node) override;
  /// The notice now: "accelerated" with a platform decoder, else "software".
  void sendRenderState(DisplayNode* node);
  bool renderStatePending() const { return renderStatePending_; }
  HardwareVideoDecoder* hardwareDecoder() const { return hardware_.get(); }
  bool createdWithHardware() const { return createdWithHardware_; }
  /// Pictures decoded so far.
  int32_t decodedFrames() const { return decodedFrames_; }

  /// Asks the platform's factory for a decoder of `codec` (variant 1, then
  /// 0) and writes the choice to the category log 1 ("extvideo.txt").
  /// Nothing without a node.
  void selectHardwareDecoder(DisplayNode* node, int32_t codec);

  /// Colour spaces 0 BT.601 (EBU primaries), 1 BT.709, 2 SMPTE 240M, 3 FCC
  /// (SMPTE C primaries); any other: BT.601 weights and no primaries.
  void setColorMatrix(int32_t colorSpace, bool fullRange);
  /// Row-major, applied to (Y - luma offset, Cb - 128, Cr - 128) on 0..255.
  const float* colorMatrix() const { return matrix_; }
  int32_t colorSpace() const { return colorSpace_; }
  bool fullRange() const { return fullRange_; }
  int16_t lumaOffset() const { return lumaOffset_; }
  static const char* colorSpaceName(int32_t colorSpace);

  /// The whole picture into a 32-bit bitmap (`stride` may be negative for a
  /// bottom-up one, `pixels` then its first picture row); false without a
  /// picture. `workers` (or null) share the rows of tall pictures.
  bool convertToBitmap(uint8_t* pixels, int32_t stride, int32_t width, int32_t height, RenderWorkerPool* workers);
  /// Rows [first, end) of `handle`'s picture into 32-bit pixels.
  static void convertRows(uint8_t* pixels, int32_t stride, int32_t width, const SoftwareDecoderHandle& handle,
                          int32_t first, int32_t end);
  /// The whole picture into 16-bit RGB565 rows.
  bool convertToBitmap16(uint8_t* pixels, int32_t stride, int32_t width, int32_t height);

  bool readArgbSpan(int32_t x, int32_t y, int32_t count, uint32_t* out) const;
  bool readArgbPixel(int32_t x, int32_t y, uint32_t* out) const;
  /// `flag` set: RGB565, clear: RGB555.
  bool readRgb16Span(int32_t x, int32_t y, int32_t count, uint16_t* out, bool flag) const;
  bool readRgb16Pixel(int32_t x, int32_t y, uint16_t* out, bool flag) const;

  /// Scratch memory of index -1..14, at least `size` bytes; a new buffer
  /// forgets the index's cache key. Null for a size below 0 or an index outside.
  uint8_t* scratchBuffer(int32_t size, int32_t index);
  /// False when `key` (not -1) is the index's stored key and its stored
  /// extent reaches `extent`; else stores both and answers true.
  bool cacheStale(int32_t key, int32_t extent, int32_t index);

  /// Workers the last conversion shared its rows with.
  int32_t lastWorkers() const { return lastWorkers_; }

  /// The decoder's registration with its player: states 0 and 1 are
  /// counted, 2 and 3 not. While `deferred` is set only the pending state
  /// changes.
  struct Registration {
    int32_t state = 2;
    int32_t pendingState = 0;
    bool deferred = false;
  };
  /// Counts the decoder (on) or uncounts it; `variant` picks the counted
  /// state (state = variant XOR 1).
  void activate(bool on, int32_t variant);
  const Registration& registration() const { return registration_; }
  void setRegistrationDeferred(bool deferred) { registration_.deferred = deferred; }

  /// Whether a picture of this size is drawn accelerated when no renderer
  /// takes the node: on a StageVideo plane always; else as the platform
  /// decoder's mode says, or, by size, when it is larger than the screen
  /// by more than a tenth. Remembered in `accelerate()`.
  bool shouldAccelerate(int32_t width, int32_t height, const DisplayNode* node);
  bool accelerate() const { return accelerate_; }

 protected:
  VideoDecoderPlayer* player() const { return player_; }

  /// A new picture was decoded: a new serial, one more frame counted.
  void notePicture();
  /// The picture for conversions and reads: the platform decoder's own when it keeps one.
  const SoftwareDecoderHandle* pictureSource() const;
  /// The platform decoder's own conversion, which then answers every conversion and read.
  HardwarePictureConverter* hardwareConverter() const;
  std::unique_ptr<HardwareVideoDecoder> hardware_;
  bool createdWithHardware_ = false;

 private:
  struct Scratch {
    std::unique_ptr<uint8_t[]> bytes;
    int32_t capacity = 0;
    int32_t key = -1;
    int32_t extent = 0;
  };
  float matrix_[9] = {};
  int32_t colorSpace_ = 0;
  bool fullRange_ = false;
  int16_t lumaOffset_ = 16;
  Scratch scratch_[kScratchBuffers];
  int32_t lastWorkers_ = 0;
  int32_t references_ = 0;
  int32_t decodedFrames_ = 0;
  uint64_t serial_ = 0;
  bool playing_ = false;
  bool stale_ = false;
  /// The 32-bit copy of the picture and the serial it was converted at.
  std::shared_ptr<CpuBitmapSurface> bitmap_;
  uint64_t bitmapSerial_ = 0;
  VideoDecoderPlayer* const player_;
  Registration registration_;
  bool accelerate_ = true;
  bool renderStatePending_ = true;
  /// The platform decoder's last picture, kept in `bitmap_` after a take-over.
  bool carriedPicture_ = false;
};

/// The key-frame gate of a timeline video that must restart at a key frame.
/// State 0 passes the first key frame (and moves to 1); 1 and 2 pass
/// everything; 3 passes only key frames, and only while the player's
/// key-frame switch is set.
class KeyFrameGate {
 public:
  KeyFrameGate(VideoDecoderPlayer* player, VideoDecoder* decoder, int32_t state = 0)
      : player_(player), decoder_(decoder), state_(state) {}
  /// Whether the frame `data` may be decoded.
  bool pass(DisplayNode* node, const uint8_t* data, int32_t length);
  /// Event 1 moves state 2 to 3.
  void advance(int32_t event);
  int32_t state() const { return state_; }

 private:
  VideoDecoderPlayer* player_;
  VideoDecoder* decoder_;
  int32_t state_;
};

/// A new serial for a decoded picture, unique in the process (textures are
/// keyed by it across decoders).
uint64_t nextPictureSerial();

}  // namespace qz::media
