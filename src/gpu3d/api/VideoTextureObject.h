#pragma once
// The native side of pryle.display3D.textures:VideoTexture: the attached
// NetStream or Camera (at most one) and the device's video texture. A
// stream that plays a movie URL while a texture is attached hands the URL
// to the texture, whose movie player (the platform's) decodes it; each new
// picture goes to the device texture and is announced with "textureReady",
// and what the player reports reaches the stream. A device that makes no
// video texture fails Context3D.createVideoTexture (3684).
//
// Everything runs on the player's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu3d/api/Texture3DObjects.h"

namespace qz::platform {
class MoviePlayer;
}

namespace qz::stage3d {

/// The name of a colour space by the index the video pipeline reports
/// ("BT.601" ... "Custom full range"; "Unknown" for the others).
const char* videoColorSpaceName(int32_t index);

/// What a stream gives the texture that plays its URL (the stream classes
/// implement it).
class VideoTextureStream {
 public:
  virtual ~VideoTextureStream() = default;
  virtual void onStatus(const char* code, const char* level) = 0;
  virtual void platformVideoSize(int32_t width, int32_t height) = 0;
  /// onPlayStatus "NetStream.Play.Complete".
  virtual void postPlayComplete() = 0;
};

/// How a stream learns that a texture takes its pictures (null: none any
/// more); the stream classes install it.
using VideoTextureAttach = void (*)(ScriptObject* stream, ScriptObject* texture);
void setVideoTextureAttach(VideoTextureAttach attach);

class VideoTextureObject final : public TextureBaseObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  using TextureBaseObject::TextureBaseObject;
  ~VideoTextureObject() override;
  VideoTextureObject(const VideoTextureObject&) = delete;
  VideoTextureObject& operator=(const VideoTextureObject&) = delete;
  bool trace(GC* gc, size_t cursor) override;
  Kind kind() const override { return Kind::Video; }

  /// The attached NetStream or Camera, or null.
  ScriptObject* source() const { return source_.get(); }
  void setSource(ScriptObject* source) { source_.set(gc(), this, source); }

  /// Stops any URL playing, then plays `url` for `stream` (not owned; it
  /// hears the statuses until stopPlaying).
  void playUrl(const std::string& url, VideoTextureStream* stream);
  /// The stream hears "NetStream.Play.Stop" when `tell` and a URL played.
  void stopPlaying(bool tell);
  bool playing() const { return movie_ != nullptr; }
  void pause(bool paused);
  /// False when nothing plays or `ms` is not before the end.
  bool seek(int32_t ms);
  void setVolume(int32_t volume);
  double currentTime() const;
  double duration() const;
  int64_t bytesTotal() const;
  /// Once a frame while playing (the stream's service): the player's
  /// statuses reach the stream, a new picture the device texture and
  /// "textureReady". Runs script code.
  void serviceFrame(int64_t nowMs);
  /// The movie player's handshake (MoviePlayer::waitForDecoded); true when nothing plays.
  bool waitForDecoded(double seconds, int32_t timeoutMs);
  /// The size of the pictures played, 0 before the first.
  int32_t frameWidth() const { return frameWidth_; }
  int32_t frameHeight() const { return frameHeight_; }

 private:
  CountedBarrierPointer<ScriptObject> source_;
  std::unique_ptr<platform::MoviePlayer> movie_;
  VideoTextureStream* stream_ = nullptr;
  std::vector<uint32_t> bgra_;
  int32_t frameWidth_ = 0, frameHeight_ = 0;
  bool ended_ = false;
};

class VideoTextureClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit VideoTextureClass(DispatchTable* classTable);
};

}  // namespace qz::stage3d
