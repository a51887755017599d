// The movie player's events as the platform video player's callbacks.
#include "player/platform/MovieVideoView.h"

#include <vector>

namespace qz {

namespace {
// The movie player's sound as the view's.
class MovieViewSound final : public PlatformVideoSound {
 public:
  // Shared ownership keeps the movie's sound object alive for as long as the mixer holds this
  // wrapper, even past the view.
  explicit MovieViewSound(std::shared_ptr<platform::MovieSound> sound) : sound_(std::move(sound)) {}
  int32_t read(int16_t* out, int32_t frames) override { return sound_->read(out, frames); }

 private:
  std::shared_ptr<platform::MovieSound> sound_;
};
}  // namespace

// movie_ is declared before sound_ in the class and so is built first; swapping the two members
// would call sound() on an unbuilt player. The wrapper is made once, so each sound() call hands
// out the same object.
MovieVideoView::MovieVideoView() : sound_(std::make_shared<MovieViewSound>(movie_.sound())) {}

void MovieVideoView::play(const std::string& url) {
  picture_ = nullptr;
  // Lets the new item's kReady report its size again.
  sized_ = false;
  generation_++;
  movie_.play(url);
}

void MovieVideoView::stop() {
  // Asked before movie_.stop(), so that it tells of the item being stopped; without one the
  // listener hears nothing.
  const bool had = movie_.hasItem();
  movie_.stop();
  generation_++;
  picture_ = nullptr;
  // Comes last because the listener may call play() from here: the rest of stop() would otherwise
  // clear the new item's state.
  if (had && listener_) listener_->resize(0, 0);
}

void MovieVideoView::setFrame(double x, double y, double width, double height) {
  // The renderers place the picture from the plane's viewport themselves.
  (void)x, (void)y, (void)width, (void)height;
}

void MovieVideoView::service(int64_t nowMs) {
  std::vector<platform::MovieEvent> events;
  const platform::MovieFrame* frame = nullptr;
  movie_.service(nowMs, events, &frame);
  // Stored before the callbacks run, so that a stop() or play() made by one of them clears it.
  if (frame) picture_ = frame;
  // A callback may stop or replace the item: each looks at the listener again.
  const uint64_t generation = generation_;
  for (platform::MovieEvent e : events) {
    // With generation 3 at the start, a play() inside a callback makes it 4, and the remaining
    // events of the old item are dropped.
    if (!listener_ || generation != generation_) return;
    switch (e) {
      case platform::MovieEvent::kReady:
        if (!sized_) {
          // Set before resize(), since a play() made in that callback resets it for the next item.
          sized_ = true;
          listener_->resize(movie_.width(), movie_.height());
          if (listener_) listener_->onVideoSizeKnown();
        }
        break;
      case platform::MovieEvent::kStarted: listener_->onPlaybackStarted(); break;
      case platform::MovieEvent::kBufferFull: listener_->dispatchStatus("NetStream.Buffer.Full", "status"); break;
      case platform::MovieEvent::kBufferEmpty: listener_->dispatchStatus("NetStream.Buffer.Empty", "status"); break;
      case platform::MovieEvent::kFailed:
        listener_->onRenderStateChanged(false);
        if (listener_) listener_->dispatchStatus("NetStream.Play.Failed", "error");
        stop();
        return;
      case platform::MovieEvent::kEnded: listener_->onPlaybackEnded(); break;
    }
  }
}

bool MovieVideoView::takePicture(PlatformVideoPicture& out) {
  if (!picture_) return false;
  const platform::MovieFrame& f = *picture_;
  // Each picture is handed out once: a second call before service() brings another frame returns
  // false. The planes are pointers into the movie's frame, not copies.
  picture_ = nullptr;
  out.y = f.y.data();
  out.u = f.u.data();
  out.v = f.v.data();
  out.yStride = f.yStride;
  out.chromaStride = f.chromaStride;
  out.width = f.width;
  out.height = f.height;
  out.fullRange = f.fullRange;
  out.matrix = f.matrix;
  return true;
}

}  // namespace qz
