// VideoTexture: its source and sizes, and the colour-space names its
// "renderState" events carry.
#include "gpu3d/api/Stage3DErrors.h"
#include "gpu3d/api/VideoTextureObject.h"

#include <algorithm>

#include "apilib/TextureBase.h"
#include "gpu3d/Device3D.h"
#include "platform/avfoundation/MoviePlayer.h"
#include "render/driver/VideoSurface.h"
#include "apilib/VideoTexture.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::stage3d {

// Index 16 and up repeat the first five names as full range, so 1 gives "BT.709" and 17 gives
// "BT.709 full range"; an index outside 0 to 20 gives "Unknown" instead of reading past the table.
const char* videoColorSpaceName(int32_t index) {
  static const char* const kNames[21] = {"BT.601",  "BT.709",  "SMP240M", "USFCC",   "Custom",  "Unknown",
                                         "RGB",     "Unknown", "Unknown", "Unknown", "Unknown", "Unknown",
                                         "Unknown", "Unknown", "Unknown", "Unknown", "BT.601 full range",
                                         "BT.709 full range",  "SMP240M full range",  "USFCC full range",
                                         "Custom full range"};
  return index >= 0 && index <= 20 ? kNames[index] : "Unknown";
}

namespace {
// While this is null, attaching a source only stores it and no stream is told of the texture.
VideoTextureAttach gVideoTextureAttach = nullptr;
}  // namespace

void setVideoTextureAttach(VideoTextureAttach attach) { gVideoTextureAttach = attach; }

ScriptObject* VideoTextureObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<VideoTextureObject>(cls->instanceTable(), cls->prototype());
}

VideoTextureObject::~VideoTextureObject() {
  // The worker ends before the texture goes; nobody hears of it.
  stream_ = nullptr;
  movie_.reset();
  source_.clear();
}

// The old movie is stopped before stream_ is set because stopPlaying clears stream_; the other
// order would leave the new movie with no stream to report to.
void VideoTextureObject::playUrl(const std::string& url, VideoTextureStream* stream) {
  stopPlaying(false);
  stream_ = stream;
  ended_ = false;
  movie_ = std::make_unique<platform::MoviePlayer>();
  movie_->play(url);
}

// Movie and stream_ are let go before the status goes out, so a handler that starts another movie
// here does not have it torn down afterwards. Once the movie has ended no second
// "NetStream.Play.Stop" is sent, since serviceFrame already sent one.
void VideoTextureObject::stopPlaying(bool tell) {
  if (!movie_) return;
  movie_.reset();
  VideoTextureStream* stream = stream_;
  stream_ = nullptr;
  if (tell && stream && !ended_) stream->onStatus("NetStream.Play.Stop", "status");
}

void VideoTextureObject::pause(bool paused) {
  if (movie_) movie_->pause(paused);
}

// Milliseconds become seconds, so 1500 seeks to 1.5. A negative time or a missing movie counts as
// an invalid time and returns false.
bool VideoTextureObject::seek(int32_t ms) {
  const bool ok = movie_ && ms >= 0 && movie_->seek(ms / 1000.0);
  if (stream_) stream_->onStatus(ok ? "NetStream.Seek.Notify" : "NetStream.Seek.InvalidTime", ok ? "status" : "error");
  return ok;
}

void VideoTextureObject::setVolume(int32_t volume) {
  if (movie_) movie_->setVolume(volume);
}

// Without a movie there is nothing to wait for, which counts as success.
bool VideoTextureObject::waitForDecoded(double seconds, int32_t timeoutMs) {
  return !movie_ || movie_->waitForDecoded(seconds, timeoutMs);
}

double VideoTextureObject::currentTime() const { return movie_ ? movie_->currentTime() : 0; }
double VideoTextureObject::duration() const { return movie_ ? movie_->duration() : 0; }
int64_t VideoTextureObject::bytesTotal() const { return movie_ ? movie_->bytesTotal() : 0; }

// Collects the movie's events and its newest picture, uploads the picture, then reports the events
// in order and sends "textureReady" last. Handlers may call back into this object, so movie_ and
// stream_ are read again as the events are worked through.
void VideoTextureObject::serviceFrame(int64_t nowMs) {
  if (!movie_) return;
  std::vector<platform::MovieEvent> events;
  const platform::MovieFrame* frame = nullptr;
  movie_->service(nowMs, events, &frame);
  // The picture first: a status handler may stop the movie and its frame with it.
  bool ready = false;
  // The cast pointer is used only after the kind check below has confirmed a video texture.
  auto* texture = static_cast<gpu3d::DeviceVideoTexture*>(resource.get());
  if (frame && texture && resource->kind() == gpu3d::ResourceKind::VideoTexture) {
    const int32_t w = frame->width, h = frame->height;
    bgra_.resize(size_t(w) * size_t(h));
    YuvConversion conversion;
    // Matrix 1 selects BT.709; any other value falls back to BT.601.
    conversion.build(frame->matrix == 1 ? VideoMatrix::Bt709 : VideoMatrix::Bt601, frame->fullRange);
    const YuvPlanes planes{frame->y.data(), frame->u.data(), frame->v.data(), frame->yStride, frame->chromaStride};
    convertYuvRows(bgra_.data(), w * 4, w, conversion, planes, 0, h);
    // Rows are w * 4 bytes apart, 2560 for a picture 640 wide. Only an accepted picture changes
    // the reported size and leads to "textureReady".
    if (texture->setFrame(reinterpret_cast<const uint8_t*>(bgra_.data()), w * 4, uint32_t(w), uint32_t(h))) {
      frameWidth_ = w;
      frameHeight_ = h;
      ready = true;
    }
  }
  VmCore* vm = core();
  for (platform::MovieEvent e : events) {
    // A handler of an earlier event may have stopped the movie; the events left over are then
    // dropped.
    if (!movie_) return;
    VideoTextureStream* s = stream_;
    switch (e) {
      case platform::MovieEvent::kReady:
        if (s) s->platformVideoSize(movie_->width(), movie_->height());
        break;
      case platform::MovieEvent::kStarted:
        // Name 6 is "RGB", whatever matrix the movie's own pictures use.
        if (hasListener(vm->internLatin1Chars("renderState")))
          dispatchVideoTextureEvent(vm->internLatin1Chars("renderState"), false, false,
                                    vm->internLatin1Chars("accelerated"),
                                    vm->internLatin1Chars(videoColorSpaceName(6)), nullptr);
        // movie_ is tested again because a "renderState" listener may just have stopped it.
        if (s && movie_) s->onStatus("NetStream.Play.Start", "status");
        break;
      case platform::MovieEvent::kBufferFull:
        if (s) s->onStatus("NetStream.Buffer.Full", "status");
        break;
      case platform::MovieEvent::kBufferEmpty:
        if (s) s->onStatus("NetStream.Buffer.Empty", "status");
        break;
      case platform::MovieEvent::kFailed:
        if (s) s->onStatus("NetStream.Play.Failed", "error");
        // Stops silently, as the stream has already heard of the failure.
        stopPlaying(false);
        return;
      case platform::MovieEvent::kEnded:
        // Set before the status goes out, so that a handler calling stopPlaying(true) does not
        // cause a second stop status.
        ended_ = true;
        if (s) {
          s->onStatus("NetStream.Play.Stop", "status");
          // Completion is posted only if the stop handler left this stream and a movie in place.
          if (stream_ == s && movie_) s->postPlayComplete();
        }
        break;
    }
  }
  if (ready && movie_) dispatchSimpleEvent(vm->internLatin1Chars("textureReady"), false, false);
}

bool VideoTextureObject::trace(GC* gc, size_t cursor) {
  bool more = TextureBaseObject::trace(gc, cursor);
  // The source is marked once, on the first step; the base class alone decides whether more steps
  // follow.
  if (cursor == 0) gc->shadeObject(source_.get());
  return more;
}

ClassClosure* VideoTextureClass::create(DispatchTable* t) { return allocate<VideoTextureClass>(t); }
VideoTextureClass::VideoTextureClass(DispatchTable* t) : ClassClosure(t, &VideoTextureObject::create) {
  createPrototypeObject();
}

}  // namespace qz::stage3d

namespace qz::abc_apilib {

using stage3d::VideoTextureObject;

using namespace as;

// public function VideoTexture() { super(); }
void VideoTexture_ctor(VideoTexture self, MethodEnv* env) { TextureBase::constructSuper(env, self); }
namespace {
// Shared by both attach calls. A value that is not an object, such as null, detaches the present
// source.
void attach(VideoTextureObject* self, ScriptValue value, MethodEnv* env) {
  ScriptObject* source = isObjectValue(value) ? valueObject(value) : nullptr;
  // 1. A texture whose device went takes no source.
  if (self->resource && !self->resource->device()) {
    stage3d::fail(env, BuiltinClass::Error, stage3d::kDisposed);
  }
  // 2. The source is kept; the stream before it lets go of the texture.
  ScriptObject* before = self->source();
  // Attaching the same source again does not interrupt its movie. Going from stream A to B stops
  // A's movie with a status and detaches A before B is stored.
  if (before && before != source) {
    self->stopPlaying(true);
    if (stage3d::gVideoTextureAttach) stage3d::gVideoTextureAttach(before, nullptr);
  }
  self->setSource(source);
  // 3. A stream plays its movie URLs into the texture from now on.
  if (source && stage3d::gVideoTextureAttach) stage3d::gVideoTextureAttach(source, self);
}
}  // namespace

void VideoTexture_attachNetStream(VideoTextureObject* self, ScriptValue netStream_, MethodEnv* env) {
  AotFrame frame(env);
  attach(self, netStream_, env);
}

void VideoTexture_attachCamera(VideoTextureObject* self, ScriptValue theCamera_, MethodEnv* env) {
  AotFrame frame(env);
  attach(self, theCamera_, env);
}

// The pictures' size once one came; before, the device texture's, and 0 without one.
int32_t VideoTexture_get_videoWidth(VideoTextureObject* self, MethodEnv*) {
  // Stopping or starting a movie does not reset this size: a texture made 64 wide reports 64 until
  // a picture 1280 wide is uploaded, then 1280 until a picture of another size arrives.
  if (self->frameWidth() > 0) return self->frameWidth();
  return self->resource ? int32_t(self->resource->width()) : 0;
}

int32_t VideoTexture_get_videoHeight(VideoTextureObject* self, MethodEnv*) {
  if (self->frameHeight() > 0) return self->frameHeight();
  return self->resource ? int32_t(self->resource->height()) : 0;
}

}  // namespace qz::abc_apilib
