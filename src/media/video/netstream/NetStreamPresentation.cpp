// Frame presentation of the stream core: the picture due at the stream time
// is asked of the engine and becomes the picture on screen, which the
// attached Video displays read (`currentPicture`) and convert when they are
// drawn; a newer picture gives the older one back to the engine. Also the
// colour matrix of a picture and the video output's lifetime.
//
// Player thread.

#include "display/api/DisplayObject.h"
#include "display/list/DisplayNode.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/decode/YuvFrameHolder.h"
#include "media/video/display/VideoObject.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamHost.h"
#include "media/video/netstream/NetStreamVideoOutput.h"
#include "memory/platform/Telemetry.h"
#include "player/Player.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/driver/VideoSurface.h"

namespace qz::media {

namespace {

/// Stands for "the newest decoded picture, at once".
constexpr int32_t kNewestPictureMs = 2147483646;

VideoMatrix matrixOf(int32_t colourSpace) {
  switch (colourSpace) {
    case 1: return VideoMatrix::Bt709;
    case 2: return VideoMatrix::Smpte240m;
    default: return VideoMatrix::Bt601;
  }
}

/// Every attached node redraws (it reads the picture on screen when drawn).
void invalidateDisplays(const std::vector<DisplayNode*>& nodes) {
  for (DisplayNode* n : nodes)
    if (n) n->invalidate();
}

/// The display lets go of the feed: its slot no longer names it.
void unbind(VideoStreamFeed** slot, VideoStreamFeed* feed) {
  if (slot && *slot == feed) *slot = nullptr;
}

}  // namespace

bool NetStreamCore::attachVideoDisplay(DisplayNode* node, VideoStreamFeed** slot, bool replaceAll) {
  // 1. Replace-all: every display shown so far stops showing and is unbound.
  if (replaceAll) {
    for (size_t i = 0; i < videoDisplays.size(); ++i) {
      if (i < videoDisplaySlots.size()) unbind(videoDisplaySlots[i], this);
      if (videoDisplays[i] && videoDisplays[i] != node) videoDisplays[i]->invalidate();
    }
    videoDisplays.clear();
    videoDisplaySlots.clear();
  }
  // 2.
  if (node) {
    videoDisplays.push_back(node);
    videoDisplaySlots.push_back(slot);
    if (slot) *slot = this;  // The display holds this feed from now on.
  }
  videoDisplaysChanged = true;
  // 3.
  DisplayNode* n = currentVideoDisplay();
  if (!n) return false;
  // 4. and 5. A change between plain Video, StageVideo plane and video
  // texture needs decoders that make another kind of picture.
  const uint32_t flags = host().videoFlags(n);
  const bool stageVideo = (flags & kStageVideoFlag) != 0;
  renderInfoDirty = true;
  if (engine && gpuVideoPath != stageVideo) restartEngine();
  if (videoOutput_) {
    const uint64_t texture = (flags & kVideoTextureFlag) ? 1 : 0;
    if (videoOutput_->isTextureMode() != texture) {
      if (engine) restartEngine();
      videoOutput_->setTextureMode(texture);
    }
    videoOutput_->gpuMode = stageVideo ? 1 : 0;
  }
  gpuVideoPath = stageVideo;
  // 6. The picture on screen shows on the new node at once.
  clearRendererGeometry();
  n->invalidate();
  return presentFrame(n, currentFrame_, stageVideo);
}

void NetStreamCore::detachVideoDisplay(DisplayNode* node) {
  for (size_t i = 0; i < videoDisplays.size(); ++i) {
    if (videoDisplays[i] != node) continue;
    const bool current = node == currentVideoDisplay();
    if (i < videoDisplaySlots.size()) {
      unbind(videoDisplaySlots[i], this);
      videoDisplaySlots.erase(videoDisplaySlots.begin() + long(i));
    }
    videoDisplays.erase(videoDisplays.begin() + long(i));
    videoDisplaysChanged = true;
    if (node) node->invalidate();  // It stops showing the picture.
    if (engine && current) engine->detachDisplay();
    return;
  }
}

void NetStreamCore::forgetDisplay(DisplayNode* node) {
  for (size_t i = 0; i < videoDisplays.size(); ++i) {
    if (videoDisplays[i] != node) continue;
    const bool current = node == currentVideoDisplay();
    if (i < videoDisplaySlots.size()) videoDisplaySlots.erase(videoDisplaySlots.begin() + long(i));
    videoDisplays.erase(videoDisplays.begin() + long(i));
    videoDisplaysChanged = true;
    if (engine && current) engine->detachDisplay();
    return;
  }
}

bool NetStreamCore::currentPicture(VideoPicture& out, uint64_t& serial) const {
  const YuvFrameHolder* h = currentFrame_.yuvHolder;
  if (!h || h->layout() == YuvFrameHolder::kLayoutNone || h->width() <= 0 || h->height() <= 0) return false;
  const YuvFrameHolder::Planes& p = h->planes();
  out.planes.y = p.y;
  out.planes.u = p.cb;
  out.planes.v = p.cr;
  out.planes.yStride = p.yStride;
  out.planes.chromaStride = p.cbStride;
  out.width = h->width();
  out.height = h->height();
  out.matrix = matrixOf(h->colourSpace());
  out.fullRange = h->fullRange();
  serial = pictureSerial;
  return true;
}

bool NetStreamCore::takeRgbPicture(RgbRowsTaker take, void* context, uint64_t& serial) {
  bitmap::BitmapSurface* b = currentFrame_.bitmap;
  if (!take || !b || b->width() <= 0 || b->height() <= 0 || !b->lock(nullptr)) return false;
  const uint8_t* rows = b->pixels();
  int32_t stride = b->stride();
  if (b->isBottomUp()) {
    rows += int64_t(b->height() - 1) * stride;
    stride = -stride;
  }
  const bool took = rows && take(context, rows, stride, b->width(), b->height());
  b->unlock(false);
  if (took) serial = pictureSerial;
  return took;
}

void NetStreamCore::releaseCurrentFrame() {
  if (!currentFrame_.valid()) return;
  // The displays stop showing it: they find no picture when drawn.
  DecodedVideoFrame frame = currentFrame_;
  currentFrame_ = DecodedVideoFrame{};
  ++pictureSerial;
  invalidateDisplays(videoDisplays);
  if (engine) engine->releaseVideoFrame(frame);
}

bool NetStreamCore::presentNextFrame(int32_t timeMs, bool stageVideo, bool clockUnplaced) {
  // 1. While buffering only a first picture is shown.
  const bool ended = hasFileSource() ? playQueue().ended != 0 : serverInputEnded;
  const bool buffered = playQueue().bufferTime() != 0;
  if (buffered && playQueue().buffering && !needFirstFrame && !ended) return false;
  // 2.
  if (!clockUnplaced && !(resyncRequested.load() && resyncTargetMs == -1)) {
    // 3. Without sound and a buffer the newest picture shows at once.
    if (!buffered && !hasAudio()) timeMs = kNewestPictureMs;
    // 4.
    DecodedVideoFrame frame;
    if (engine && engine->getVideoFrame(timeMs, frame, needFirstFrame)) {
      // 5a. A seek or step completes at its first picture, if that reached the target.
      if (completionPending) {
        if (completionTargetMs <= frame.timeMs) markCompletionDue(completionTargetMs);
        completionPending = false;
        completionTargetMs = -1;
      }
      // 5b.
      const bool empty = !frame.valid();
      const bool shown = !empty && (!frame.check || frame.check->mayShow());
      if (shown) {
        // 5c.
        framePresented = true;
        lastFrameMs = frame.timeMs;
        needFirstFrame = false;
        countFrame(true);
        if (presentFrame(currentVideoDisplay(), frame, stageVideo)) {
          // NOTE: every attached node reads the same picture, so content of
          // SWF versions below 8 shows it on all of them without more work.
          DecodedVideoFrame previous = currentFrame_;
          currentFrame_ = frame;
          ++pictureSerial;
          if (previous.valid()) engine->releaseVideoFrame(previous);
          invalidateDisplays(videoDisplays);
          if (frame.width && frame.height &&
              (frame.width != streamFormat_.width || frame.height != streamFormat_.height)) {
            onDimensionChange(frame.width, frame.height);
          }
          return true;
        }
      }
      // 5d. An all-empty frame has nothing to give back.
      if (!empty) engine->releaseVideoFrame(frame);
    }
  }
  // 6.
  if (host().swfVersion() > 14 || !downloadSource) countFrame(false);
  return false;
}

bool NetStreamCore::presentFrame(DisplayNode* node, DecodedVideoFrame& frame, bool stageVideo) {
  if (!node) return true;
  // StageVideo planes and video textures are not made on this system: their
  // frames stay off screen (no StageVideo object: true).
  if (stageVideo || (host().videoFlags(node) & kVideoTextureFlag)) return true;
  // A plain Video draws YUV holders, bitmaps, platform and legacy images;
  // a picture that is only a GPU resource cannot be shown there.
  if (!frame.pictureWord && !frame.yuvHolder && !frame.bitmap && (frame.textureResource || frame.stageSurface))
    return false;
  return true;
}

void NetStreamCore::onDimensionChange(int32_t width, int32_t height) {
  renderInfoDirty = true;
  rendererGeometry[0] = -1;  // The renderers' cached geometry is stale.
  streamFormat_.width = width;
  streamFormat_.height = height;
  raiseStatus("NetStream.Video.DimensionChange");
  if (currentFrame_.valid()) {
    if (DisplayNode* n = currentVideoDisplay()) n->invalidate();
  }
}

void NetStreamCore::buildColourMatrix(int32_t colourSpace, bool fullRange) {
  media::buildColourMatrix(colourSpace, fullRange, colourMatrix, blackLevel);
}

void NetStreamCore::flushPresenter(NetStreamVideoOutput* presenter) {
  // The output holds no frame of its own beyond its recycled holders.
  (void)presenter;
}

void NetStreamCore::ensureVideoOutput(DisplayNode* node) {
  const bool stageVideo = node && (host().videoFlags(node) & kStageVideoFlag);
  if (!videoOutput_) videoOutput_ = new NetStreamVideoOutput(&presentLock, nullptr);
  videoOutput_->gpuMode = stageVideo ? 1 : 0;
  videoOutput_->setTextureMode(node && (host().videoFlags(node) & kVideoTextureFlag) ? 1 : 0);
  streamFormat_.videoOutput = videoOutput_;
}

void NetStreamCore::destroyVideoOutput() {
  if (streamFormat_.videoOutput == videoOutput_) streamFormat_.videoOutput = nullptr;
  delete videoOutput_;
  videoOutput_ = nullptr;
}

bool NetStreamCore::videoOutputHoldsResources() const { return videoOutput_ && videoOutput_->resourcesHeld; }

void NetStreamCore::releaseVideoOutputResources() {
  if (videoOutput_) videoOutput_->releaseAll();
}

void NetStreamCore::reportRenderStates() {
  if (!renderInfoDirty || !currentFrame_.valid()) return;
  DisplayNode* node = currentVideoDisplay();
  const uint32_t flags = node ? host_->videoFlags(node) : 0;
  // Planes and video textures tell their own listeners.
  if (node && !(flags & (kStageVideoFlag | kVideoTextureFlag))) {
    const int32_t kind = outputInfo_.decodeStatus;
    reportRenderState(node, kind == DecoderOutputInfo::kHardwareDecoding ||
                                kind == DecoderOutputInfo::kHardwareDecodingAlt);
  }
  renderInfoDirty = false;
}

void NetStreamCore::reportRenderState(DisplayNode* node, bool hardware) {
  auto* video = dynamic_cast<video::VideoObject*>(DisplayObject::ofNode(node));
  if (!video) return;
  std::string codec;
  PryleString description;
  if (engine && engine->describe(description) && description.text()) codec = description.text();
  if (TelemetrySession* session = player_ ? player_->telemetry() : nullptr; session && session->isActive()) {
    if (!codec.empty()) session->sendTextMetric(".rend.video.codec", codec.c_str());
    session->sendBoolMetric(".rend.video.hwrender", hardware);
  }
  video->dispatchRenderState(hardware, codec);
}

}  // namespace qz::media
