#pragma once
// The movie player stand-in: plays one item at a time from a file or network
// URL (an MP4 or any container the module's demuxer reads, or an HTTP
// live-streaming playlist) on a worker thread of its own that opens it and
// decodes its pictures a few ahead. The owner's thread drives the item's
// clock with its own clock's milliseconds (service), and hears what
// happened as events, in order, from that call only. The item's sound is
// decoded with its pictures into the player's MovieSound, which the owner's
// mixer reads on a thread of its own.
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

/// The sound of the item playing: 44.1 kHz 16-bit stereo frames, decoded
/// ahead by the worker, taken by whoever plays them (any thread). Silent
/// while the item is paused; emptied when the item changes or seeks.
class MovieSound {
 public:
  /// Up to `frames` frames into `out`: the frames given (0 when paused or
  /// when nothing is decoded yet).
  int32_t read(int16_t* out, int32_t frames);
  /// Frames decoded and not yet read.
  size_t buffered() const;
  void setPaused(bool paused);
  void clear();
  void append(const int16_t* frames, size_t count);

 private:
  /// Five seconds: far more than the pictures decoded ahead carry with them.
  static constexpr size_t kMaxSamples = size_t(44100) * 2 * 5;
  mutable std::mutex lock_;
  std::deque<int16_t> samples_;
  bool paused_ = false;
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
  /// Percent; the one who plays the sound applies it.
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
  /// The same for the sound: waits until `frames` frames of it are
  /// decoded, or the item ended or failed. False at `timeoutMs`.
  bool waitForSound(size_t frames, int32_t timeoutMs);

  /// The item's sound (the same object for the player's life).
  const std::shared_ptr<MovieSound>& sound() const { return sound_; }

 private:
  struct Item;
  void run(std::shared_ptr<Item> item);
  void drop();

  std::shared_ptr<Item> item_;
  std::shared_ptr<MovieSound> sound_ = std::make_shared<MovieSound>();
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
