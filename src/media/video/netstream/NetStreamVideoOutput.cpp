/*
 * Supplies the resources that decoded pictures live in, takes them back, and puts a decoder's
 * current picture into a frame. deliverPicture first asks obtainSurface for a GPU surface; without
 * one it swaps the frame's YUV holder through the pool, then wraps or copies the planes into the
 * new one. Holders cycle between frames and framePool_ under presentLock_, which has to be
 * re-entrant because releaseFrame holds it while recycleFrameHolder takes it again. releaseAll
 * empties the pool, and the destructor runs it too.
 */
#include "media/video/netstream/NetStreamVideoOutput.h"

#include <atomic>

#include "media/video/codecs/SoftwareDecoderHandle.h"
#include "media/video/decode/VideoDecoderBase.h"
#include "media/video/decode/YuvFrameHolder.h"
#include "memory/heap/Locks.h"
#include "render/bitmap/BitmapSurface.h"

namespace qz::media {

namespace {

// One maker serves every output and is read without presentLock_, so the pointer itself is atomic.
std::atomic<NetStreamVideoOutput::PlatformDecoderMaker> gPlatformDecoderMaker{nullptr};

/// The matrix arithmetic of the display nodes' decoders, without a picture.
class MatrixOnly final : public VideoDecoderBase {
 public:
  const SoftwareDecoderHandle* softwareHandle() const override { return nullptr; }
};

}  // namespace

void NetStreamVideoOutput::setPlatformDecoderMaker(PlatformDecoderMaker maker) { gPlatformDecoderMaker = maker; }
bool NetStreamVideoOutput::platformDecoderAvailable() { return gPlatformDecoderMaker.load() != nullptr; }

NetStreamVideoOutput::NetStreamVideoOutput(PlatformCriticalSection* presentLock, DisplayContext* context)
    : presentLock_(presentLock), displayContext_(context) {
  framePool_.reserve(kInitialPoolRecords);
}

// Virtual calls made from a destructor stop at this class, so a subclass that overrides
// destroyFrameRecord has to empty the pool in its own destructor.
NetStreamVideoOutput::~NetStreamVideoOutput() { releaseAll(); }

bitmap::BitmapSurface* NetStreamVideoOutput::createBitmap(int32_t width, int32_t height, int32_t format,
                                                        uint32_t flags) {
  std::unique_ptr<bitmap::MemoryBitmapSurface> s = bitmap::MemoryBitmapSurface::create(width, height, format);
  if (!s && !(flags & kBitmapNoRetry)) s = bitmap::MemoryBitmapSurface::create(width, height, format);
  if (!s) return nullptr;
  resourcesHeld = 1;
  // Ownership passes to the caller, who gives the bitmap back through destroyBitmap.
  return s.release();
}

YuvFrameHolder* NetStreamVideoOutput::acquireFrameHolder(int32_t width, int32_t height, int32_t layout) {
  (void)width;
  (void)height;
  (void)layout;
  {
    ScopedCriticalSection lock(presentLock_);
    while (!framePool_.empty()) {
      // The copy takes over the record's pointers before the pop, so the pool no longer owns the
      // holder it returns. A record without a holder is destroyed and the next one is tried.
      DecodedVideoFrame record = framePool_.back();
      framePool_.pop_back();
      if (record.yuvHolder) return record.yuvHolder;
      destroyFrameRecord(record);
    }
  }
  return new YuvFrameHolder();
}

void* NetStreamVideoOutput::surfaceForSize(int32_t width, int32_t height) {
  (void)width;
  (void)height;
  ScopedCriticalSection lock(presentLock_);
  if ((textureMode_ || gpuMode) && gpuSurface_) {
    resourcesHeld = 1;
    return gpuSurface_;
  }
  return nullptr;
}

CodecWrapper* NetStreamVideoOutput::textureDecoder() { return nullptr; }

CodecWrapper* NetStreamVideoOutput::createDecoder(int32_t codec) {
  (void)codec;
  return nullptr;
}

CodecWrapper* NetStreamVideoOutput::platformDecoder(int32_t codec, int32_t second) {
  constexpr int32_t kAvc = 7;
  if (codec != kAvc || second != kNoCodec) return nullptr;
  // Loaded once into a local, so the pointer tested is the pointer called even if the maker is
  // replaced meanwhile.
  PlatformDecoderMaker maker = gPlatformDecoderMaker.load();
  CodecWrapper* d = maker ? maker(codec, second, *this) : nullptr;
  if (d) resourcesHeld = 1;
  return d;
}

void NetStreamVideoOutput::destroyBitmap(bitmap::BitmapSurface* bitmap) { delete bitmap; }

void NetStreamVideoOutput::recycleFrameHolder(YuvFrameHolder* holder) {
  if (!holder) return;
  ScopedCriticalSection lock(presentLock_);
  DecodedVideoFrame record;
  // Only the holder enters the pool; the record's other members keep their defaults, so destroying
  // it later frees nothing else.
  record.yuvHolder = holder;
  framePool_.push_back(record);
}

void NetStreamVideoOutput::releaseTexture(void* resource) {
  (void)resource;  // Only GPU surfaces hand out texture resources.
}

void NetStreamVideoOutput::releaseFrame(DecodedVideoFrame& frame) {
  ScopedCriticalSection lock(presentLock_);
  recycleFrameHolder(frame.yuvHolder);
  if (frame.bitmap) destroyBitmap(frame.bitmap);
  if (frame.textureResource) releaseTexture(frame.textureResource);
  // Zeroing comes last and makes a second release of the same frame harmless: a null holder,
  // bitmap and texture are each skipped.
  frame = DecodedVideoFrame{};
}

void* NetStreamVideoOutput::gpuSurfaceForDraw() {
  ScopedCriticalSection lock(presentLock_);
  if (!gpuMode || !displayContext_ || !gpuSurface_) return nullptr;
  resourcesHeld = 1;
  return gpuSurface_;
}

void NetStreamVideoOutput::destroyFrameRecord(DecodedVideoFrame& record) {
  delete record.yuvHolder;
  if (record.bitmap) destroyBitmap(record.bitmap);
  record = DecodedVideoFrame{};
}

void NetStreamVideoOutput::releaseAll() {
  {
    ScopedCriticalSection lock(presentLock_);
    for (DecodedVideoFrame& r : framePool_) destroyFrameRecord(r);
    framePool_.clear();
  }
  gpuSurface_ = nullptr;
  // Cleared only here, so the flag stays set after single resources have been given back.
  resourcesHeld = 0;
}

size_t NetStreamVideoOutput::pooledHolders() const {
  ScopedCriticalSection lock(presentLock_);
  size_t n = 0;
  for (const DecodedVideoFrame& r : framePool_) n += r.yuvHolder != nullptr;
  return n;
}

void* obtainSurface(DecodedVideoFrame& frame, NetStreamVideoOutput& output, int32_t width, int32_t height) {
  if (width == 0 || height == 0) return nullptr;
  void* surface = output.surfaceForSize(width, height);
  if (surface) frame.textureResource = surface;
  return surface;
}

bool deliverPicture(DecodedVideoFrame& frame, const SoftwareDecoderHandle& handle, NetStreamVideoOutput& output,
                    int32_t width, int32_t height, PictureCopy copy) {
  if (width == 0) width = handle.width();
  if (height == 0) height = handle.height();
  // Surface uploads come with GPU surfaces, which this system's contexts do
  // not make: a surface here only marks the frame.
  if (!obtainSurface(frame, output, width, height)) {
    // The old holder goes back before a new one is asked for. As the pool hands out its newest
    // record first, a frame usually gets its own holder again and nothing is allocated. A frame
    // without a holder passes null, which recycling ignores.
    output.recycleFrameHolder(frame.yuvHolder);
    frame.yuvHolder = output.acquireFrameHolder(width, height, YuvFrameHolder::kLayoutYuv420);
    YuvFrameHolder& h = *frame.yuvHolder;
    h.setColourSpace(frame.colorSpace, frame.fullRange != 0);
    if (copy == PictureCopy::Copy) {
      h.copyFrom(handle, width, height);
    } else {
      h.wrap(handle, width, height);
    }
    // copyFrom and wrap report nothing here; a layout still at kLayoutNone is the sign that they
    // took no picture.
    if (h.layout() == YuvFrameHolder::kLayoutNone) {
      // No picture went in: the holder goes back, the frame stays empty.
      output.recycleFrameHolder(frame.yuvHolder);
      frame.yuvHolder = nullptr;
    }
  }
  return frame.valid();
}

void buildColourMatrix(int32_t colourSpace, bool fullRange, float matrix[9], int32_t& black) {
  MatrixOnly m;
  // The decoder base class owns the coefficients; borrowing them through MatrixOnly keeps one
  // source for both users.
  m.setColorMatrix(colourSpace, fullRange);
  for (int i = 0; i < 9; ++i) matrix[i] = m.colorMatrix()[i];
  black = fullRange ? 0 : 16;
}

}  // namespace qz::media
