#pragma once
// A stage video whose stream the device plays itself: the platform's video
// view (PlatformVideoView) shows the pictures behind the stage view, placed
// from the plane's layout, and its callbacks become the stream's statuses
// and the StageVideo's "renderState". A view that hands its sound to the
// runtime is heard through the player's mixer at the stream's volume. The StageVideo is held weakly: once it
// is collected every callback does nothing.
//
// Made on a stream's first platform play (create, then attachToStage, then
// play); lives until the stream closes. Player's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "memory/gc/GC.h"
#include "player/platform/PlatformVideoView.h"
#include "render/driver/Geometry.h"

namespace qz {
class Player;
}
namespace qz::media {
class MixerChannel;
}

namespace qz::video {

class StageVideoObject;

/// What a stream gives a stage video that plays it: its statuses and the
/// size the platform found (the stream classes implement it).
class StageVideoStream {
 public:
  virtual ~StageVideoStream() = default;
  virtual void onStatus(const char* code, const char* level) = 0;
  virtual void platformVideoSize(int32_t width, int32_t height) = 0;
  /// onPlayStatus "NetStream.Play.Complete".
  virtual void postPlayComplete() = 0;
};

class StageVideoPlayer final : public PlatformVideoListener {
 public:
  /// Null when the platform of `player` has no video view.
  static std::unique_ptr<StageVideoPlayer> create(Player* player, StageVideoObject* stageVideo);
  ~StageVideoPlayer() override;
  /// Destroys `player` now, or, while a player's service is under way (its
  /// callbacks run script code that may close the stream), once it ends.
  static void release(std::unique_ptr<StageVideoPlayer> player);
  StageVideoPlayer(const StageVideoPlayer&) = delete;
  StageVideoPlayer& operator=(const StageVideoPlayer&) = delete;

  void attachToStage();
  /// "app:/" and "app-storage:/" URLs (any case, after leading white space)
  /// play the file they name (the player's application folders); others
  /// play as they are. A URL with nothing behind it is
  /// "NetStream.Play.StreamNotFound".
  void play(const std::string& url);
  /// Only while playing: the stream hears "NetStream.Play.Stop".
  void stop();
  void pause(bool paused) { view_->pause(paused); }
  /// Percent (150 plays half as loud again); the mixer applies it to a
  /// view's sound it plays.
  void setVolume(int32_t volume);
  bool seek(double milliseconds);
  double currentTime() { return view_->currentTime(); }
  int64_t bytesTotal() { return view_->bytesTotal(); }
  double duration() { return view_->duration(); }
  /// Places the view: `viewport` in screen pixels showing `source` of the video.
  void apply(const SRECT& viewport, const SRECT& source);
  /// Once a frame (the stage's controller): the view's clock follows the
  /// player's and its callbacks are made; a picture of a view the
  /// renderers draw goes to the plane's surface. True when one did.
  bool serviceFrame();

  bool playing() const { return playing_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  /// The StageVideo, or null once it was collected.
  StageVideoObject* stageVideo() const;

  // PlatformVideoListener.
  void resize(int32_t width, int32_t height) override;
  void onVideoSizeKnown() override;
  void onPlaybackStarted() override;
  void onRenderStateChanged(bool accelerated) override;
  void onPlaybackEnded() override;
  void dispatchStatus(const char* code, const char* level) override;

 private:
  StageVideoPlayer(Player* player, StageVideoObject* stageVideo, std::unique_ptr<PlatformVideoView> view);
  void setVisible(bool on);
  /// Whether the root content comes from the maker's domain (the codec texts are its alone).
  bool makersContent() const;
  /// The StageVideo when callbacks may touch script objects now.
  StageVideoObject* enter() const;
  /// Released while its own service ran.
  bool retiredSelf() const;
  /// The view's sound, when the mixer is to play it, in a channel of its
  /// own from play to stop.
  void openSound();
  void closeSound();

  Player* player_;
  std::unique_ptr<PlatformVideoView> view_;
  GCWeakRef* stageVideo_ = nullptr;  ///< Kept by root_.
  CollectorRoot root_;
  bool playing_ = false;
  /// The item reached its end (the stream heard the stop already).
  bool ended_ = false;
  int32_t width_ = 0, height_ = 0;
  int32_t nextSlot_ = 0;
  int32_t volume_ = 100;
  media::MixerChannel* soundChannel_ = nullptr;  ///< Counted while held.
};

}  // namespace qz::video
