#pragma once
// The platform video view of this machine: the movie player stand-in plays
// the URL, and its pictures go to whoever draws the stage video plane
// (takePicture) instead of a view of its own behind the stage, so placing,
// hiding and the stage layer's opacity have nothing to do here; its sound
// goes to the player's mixer. Player's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/avfoundation/MoviePlayer.h"
#include "player/platform/PlatformVideoView.h"

namespace qz {

class MovieVideoView final : public PlatformVideoView {
 public:
  MovieVideoView();
  ~MovieVideoView() override = default;

  void setListener(PlatformVideoListener* listener) override { listener_ = listener; }
  void placeBehindStage() override {}
  void removeFromStage() override {}
  void play(const std::string& url) override;
  void stop() override;
  void pause(bool paused) override { movie_.pause(paused); }
  void setVolume(int32_t volume) override { movie_.setVolume(volume); }
  bool seek(double seconds) override { return movie_.seek(seconds); }
  double currentTime() override { return movie_.currentTime(); }
  int64_t bytesTotal() override { return movie_.bytesTotal(); }
  double duration() override { return movie_.duration(); }
  void setHidden(bool hidden) override { hidden_ = hidden; }
  void setStageOpaque(bool opaque) override { (void)opaque; }
  void setFrame(double x, double y, double width, double height) override;
  void service(int64_t nowMs) override;
  bool takePicture(PlatformVideoPicture& out) override;
  std::shared_ptr<PlatformVideoSound> sound() override { return sound_; }

  bool hidden() const { return hidden_; }
  /// The movie player (a test's handshake with its worker).
  platform::MoviePlayer& movie() { return movie_; }

 private:
  platform::MoviePlayer movie_;
  std::shared_ptr<PlatformVideoSound> sound_;
  PlatformVideoListener* listener_ = nullptr;
  const platform::MovieFrame* picture_ = nullptr;
  bool hidden_ = true;
  bool sized_ = false;
  /// Counts plays and stops: a callback that made one ends the events of the item before.
  uint64_t generation_ = 0;
};

}  // namespace qz
