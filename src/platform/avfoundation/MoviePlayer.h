#pragma once
// The movie player stand-in: plays one item at a time from a file or network
// URL (an MP4 or any container the module's demuxer reads, or an HTTP
// live-streaming playlist) on a worker thread of its own that opens it and
// decodes its pictures a few ahead. The owner's thread drives the item's
// clock with its own clock's milliseconds (service), and hears what
// happened as events, in order, from that call only. No sound: the
// pictures are what stage video shows.
//
// Every member but the worker's is for the owner's thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qz::platform {

/// One decoded picture: 4:2:0 planes, tightly packed.
struct MovieFrame {
  std::vector<uint8_t> y, u, v;
  int32_t width = 0, height = 0;
  int32_t yStride = 0, chromaStride = 0;
  double time = 0;
  bool fullRange = false;
  int32_t matrix = 0;  ///< 0 BT.601, 1 BT.709.
};

enum class MovieEvent {
  /// The item opened: its natural size is known (width, height).
  kReady,
  /// The first picture is there and the clock runs.
  kStarted,
  kBufferFull,
  kBufferEmpty,
  /// The item could not be opened or decoded.
  kFailed,
  /// The last picture was shown.
  kEnded,
};

class MoviePlayer {
 public:
  /// Pictures decoded ahead of the one shown.
  static constexpr size_t kAhead = 8;

  MoviePlayer();
  ~MoviePlayer();
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;

  /// Stops any current item, then opens `url` on the worker.
  void play(const std::string& url);
  /// The item goes; its size is 0 x 0 again.
  void stop();
  void pause(bool paused);
  bool paused() const { return paused_; }
  /// Percent; kept for the sound this player does not play.
  void setVolume(int32_t volume) { volume_ = volume; }
  int32_t volume() const { return volume_; }
  /// False when there is no item or `seconds` is not before its end.
  bool seek(double seconds);
  /// Seconds of the item's clock.
  double currentTime() const { return itemTime_; }
  int64_t bytesTotal() const;
  double duration() const;
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool hasItem() const { return worker_.joinable(); }

  /// Moves the item's clock to `nowMs` of the owner's clock and answers the
  /// events since the last call; `frame` is the picture due when it is new
  /// (else null; valid until the next call).
  void service(int64_t nowMs, std::vector<MovieEvent>& events, const MovieFrame** frame);

  /// A handshake for an owner that must know what the next service shows:
  /// waits until a picture at or past `seconds` is decoded, the pictures
  /// ahead are all held, or the item ended or failed. False at `timeoutMs`.
  bool waitForDecoded(double seconds, int32_t timeoutMs);

 private:
  struct Item;
  void run(std::shared_ptr<Item> item);
  void drop();

  std::shared_ptr<Item> item_;
  std::thread worker_;
  std::unique_ptr<MovieFrame> shown_;
  bool paused_ = false;
  bool started_ = false;
  bool ended_ = false;
  bool starved_ = false;
  int32_t volume_ = 100;
  int32_t width_ = 0, height_ = 0;
  double itemTime_ = 0;
  /// The owner's clock when the item's clock was last placed, and the item
  /// time it was placed at.
  int64_t baseMs_ = -1;
  double baseTime_ = 0;
  int64_t lastNowMs_ = 0;
};

}  // namespace qz::platform
