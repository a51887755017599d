#pragma once
// A platform video player shown in a view of its own behind the stage view:
// what plays a stream's URL for a stage video when the device decodes it
// itself. The host layer makes one (PlayerPlatformOperations::
// createVideoView); on this machine it is the movie player stand-in
// (MovieVideoView), whose pictures the renderers draw on the stage video
// plane beneath the stage and whose sound the mixer plays. Its callbacks go
// to the listener it was given, on the player's thread, from service.

#include <cstdint>
#include <memory>
#include <string>

namespace qz {

/// Told what the platform player does.
class PlatformVideoListener {
 public:
  virtual ~PlatformVideoListener() = default;
  /// The natural size of the video (0 x 0 when it stops).
  virtual void resize(int32_t width, int32_t height) = 0;
  virtual void onVideoSizeKnown() = 0;
  /// The video layer shows its first picture.
  virtual void onPlaybackStarted() = 0;
  virtual void onRenderStateChanged(bool accelerated) = 0;
  virtual void onPlaybackEnded() = 0;
  /// A NetStream status ("NetStream.Buffer.Full", "status"; ...).
  virtual void dispatchStatus(const char* code, const char* level) = 0;
};

/// A picture of a view the renderers draw: 4:2:0 planes, valid until the
/// view's next service.
struct PlatformVideoPicture {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int32_t yStride = 0, chromaStride = 0;
  int32_t width = 0, height = 0;
  bool fullRange = false;
  int32_t matrix = 0;  ///< 0 BT.601, 1 BT.709.
};

/// The sound of a view whose player hands it to the runtime's mixer rather
/// than playing it itself: 44.1 kHz 16-bit stereo, read on the mixer's
/// thread (silent while paused).
class PlatformVideoSound {
 public:
  virtual ~PlatformVideoSound() = default;
  /// Up to `frames` frames into `out`: the frames given (0: none yet).
  virtual int32_t read(int16_t* out, int32_t frames) = 0;
};

class PlatformVideoView {
 public:
  virtual ~PlatformVideoView() = default;
  /// Null: no more callbacks.
  virtual void setListener(PlatformVideoListener* listener) = 0;
  /// Puts the view behind the stage view.
  virtual void placeBehindStage() = 0;
  virtual void removeFromStage() = 0;
  /// Stops any current item, then plays `url` (a file or network URL).
  virtual void play(const std::string& url) = 0;
  virtual void stop() = 0;
  virtual void pause(bool paused) = 0;
  virtual void setVolume(int32_t volume) = 0;
  /// False when `seconds` lies past the item.
  virtual bool seek(double seconds) = 0;
  virtual double currentTime() = 0;
  virtual int64_t bytesTotal() = 0;
  virtual double duration() = 0;
  virtual void setHidden(bool hidden) = 0;
  /// The stage view's layer is opaque (else what is behind shows through).
  virtual void setStageOpaque(bool opaque) = 0;
  /// The view's frame in points.
  virtual void setFrame(double x, double y, double width, double height) = 0;
  /// Screen pixels per point.
  virtual double screenScale() { return 1; }
  /// The vertical translation of the view's current transform (points).
  virtual double translationY() { return 0; }
  /// Once a frame on the player's thread: the view's clock moves to `nowMs`
  /// of the player's clock and its callbacks are made. A view that shows
  /// its pictures itself needs none.
  virtual void service(int64_t nowMs) { (void)nowMs; }
  /// The picture to show when it changed at the last service (false
  /// otherwise, and always for a view that shows its pictures itself).
  virtual bool takePicture(PlatformVideoPicture& out) {
    (void)out;
    return false;
  }
  /// The sound the mixer is to play; null for a view that plays its sound
  /// itself. The same object for the view's life.
  virtual std::shared_ptr<PlatformVideoSound> sound() { return nullptr; }
};

}  // namespace qz
