// The movie player: the worker opens the item and keeps up to kAhead
// pictures decoded; the owner's service moves the clock and takes the
// picture due.
#include "platform/avfoundation/MoviePlayer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/decodermodule/DecoderModule.h"

namespace qz::platform {

// State shared by the owner's thread and one worker. The worker holds its own reference, so the
// quit flag it hands to the module stays valid until the module is done with it.
struct MoviePlayer::Item {
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<bool> quit{false};
  std::string url;
  // Under the lock.
  std::deque<std::unique_ptr<MovieFrame>> frames;
  std::vector<MovieEvent> events;
  MovieInfo info;
  bool opened = false;
  bool finished = false;  ///< No more pictures (end or failure).
  // Paired with seekSerial: the serial tells the worker that a seek is new, so of several seeks
  // made in quick succession only the latest target needs to be carried out.
  double seekTo = -1;     ///< A seek the worker is to make.
  uint64_t seekSerial = 0;
};

namespace {

constexpr double kStarvedSeconds = 0.25;

// The argument is the address of Item::quit, not of an Item. Answers 1 once drop has set the flag.
int interrupted(void* item) { return static_cast<std::atomic<bool>*>(item)->load() ? 1 : 0; }

// Copies the picture row by row into planes without padding. Chroma sides round up, so a 5 x 3
// picture gets 3 x 2 chroma planes and its odd last column and row keep their colour.
std::unique_ptr<MovieFrame> copyOf(const MoviePicture& p) {
  auto f = std::make_unique<MovieFrame>();
  f->width = p.width;
  f->height = p.height;
  f->time = p.time;
  f->fullRange = p.fullRange;
  f->matrix = p.matrix;
  const int32_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
  f->yStride = p.width;
  f->chromaStride = cw;
  f->y.resize(size_t(p.width) * p.height);
  f->u.resize(size_t(cw) * ch);
  f->v.resize(size_t(cw) * ch);
  for (int32_t r = 0; r < p.height; r++)
    std::memcpy(&f->y[size_t(r) * p.width], p.y + ptrdiff_t(r) * p.yStride, size_t(p.width));
  for (int32_t r = 0; r < ch; r++) {
    std::memcpy(&f->u[size_t(r) * cw], p.u + ptrdiff_t(r) * p.chromaStride, size_t(cw));
    std::memcpy(&f->v[size_t(r) * cw], p.v + ptrdiff_t(r) * p.chromaStride, size_t(cw));
  }
  return f;
}

}  // namespace

// Two samples make one frame: with 10 samples held and 8 frames asked for, 5 frames are copied and
// removed. While paused the samples stay for later.
int32_t MovieSound::read(int16_t* out, int32_t frames) {
  std::lock_guard<std::mutex> hold(lock_);
  if (paused_ || frames <= 0) return 0;
  const size_t n = std::min(samples_.size() / 2, size_t(frames));
  std::copy_n(samples_.begin(), n * 2, out);
  samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(n * 2));
  return int32_t(n);
}

size_t MovieSound::buffered() const {
  std::lock_guard<std::mutex> hold(lock_);
  return samples_.size() / 2;
}

void MovieSound::setPaused(bool paused) {
  std::lock_guard<std::mutex> hold(lock_);
  paused_ = paused;
}

void MovieSound::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  samples_.clear();
}

// Both the cap and each append are a whole number of stereo pairs, so trimming cannot swap left
// and right. With 440000 samples held, 4096 more frames make 448192 and the oldest 7192 go.
void MovieSound::append(const int16_t* frames, size_t count) {
  std::lock_guard<std::mutex> hold(lock_);
  samples_.insert(samples_.end(), frames, frames + count * 2);
  // An owner that plays no sound (a video texture) reads none: the oldest goes.
  if (samples_.size() > kMaxSamples) samples_.erase(samples_.begin(), samples_.end() - std::ptrdiff_t(kMaxSamples));
}

MoviePlayer::MoviePlayer() = default;

MoviePlayer::~MoviePlayer() { drop(); }

// The worker must be joined before the item and the sound are cleared, or it could still append
// old samples. Taking the lock before notifying closes the gap between the worker's test of quit
// and its sleep, in which the wake-up would be lost.
void MoviePlayer::drop() {
  if (item_) {
    item_->quit = true;
    std::lock_guard<std::mutex> hold(item_->lock);
    item_->changed.notify_all();
  }
  if (worker_.joinable()) worker_.join();
  item_.reset();
  shown_.reset();
  sound_->clear();
}

void MoviePlayer::play(const std::string& url) {
  stop();
  item_ = std::make_shared<Item>();
  item_->url = url;
  started_ = ended_ = starved_ = false;
  paused_ = false;
  sound_->setPaused(false);
  itemTime_ = 0;
  // Negative means that the clock has not started; service sets it when the first picture arrives.
  baseMs_ = -1;
  baseTime_ = 0;
  worker_ = std::thread(&MoviePlayer::run, this, item_);
}

void MoviePlayer::stop() {
  drop();
  width_ = height_ = 0;
  started_ = ended_ = starved_ = false;
  itemTime_ = 0;
  baseMs_ = -1;
}

void MoviePlayer::pause(bool paused) {
  if (paused == paused_) return;
  // The clock stands still from the last service on.
  if (baseMs_ >= 0) {
    // Runs on resuming too, so the time spent paused is left out: paused at 2.0 s and resumed when
    // the last service was at 9000 ms, a service at 9040 gives 2.04 s.
    baseTime_ = itemTime_;
    baseMs_ = lastNowMs_;
  }
  paused_ = paused;
  sound_->setPaused(paused);
}

bool MoviePlayer::seek(double seconds) {
  // Written as a negated comparison so that NaN is refused along with negative times.
  if (!item_ || !(seconds >= 0)) return false;
  {
    std::lock_guard<std::mutex> hold(item_->lock);
    // A duration of 0 or less sets no upper limit on the target.
    if (!item_->opened || (item_->info.duration > 0 && seconds >= item_->info.duration)) return false;
    item_->seekTo = seconds;
    item_->seekSerial++;
    item_->frames.clear();
    // A worker that reached the end is still waiting, so this lets it decode again.
    item_->finished = false;
    // What was decoded of the sound belongs to the old place too.
    sound_->clear();
    item_->changed.notify_all();
  }
  itemTime_ = baseTime_ = seconds;
  if (baseMs_ >= 0) baseMs_ = lastNowMs_;
  ended_ = false;
  return true;
}

int64_t MoviePlayer::bytesTotal() const {
  if (!item_) return 0;
  std::lock_guard<std::mutex> hold(item_->lock);
  return item_->info.bytesTotal;
}

double MoviePlayer::duration() const {
  if (!item_) return 0;
  std::lock_guard<std::mutex> hold(item_->lock);
  return item_->info.duration;
}

// The worker's whole life: open, then decode until quit. The module is called to seek and to
// decode pictures without the lock, so that service is not held up by a slow read.
void MoviePlayer::run(std::shared_ptr<Item> item) {
  const MovieModuleApi* api = decoderModule().movie;
  void* movie = nullptr;
  int32_t status = -1;
  if (api) movie = api->open(item->url.c_str(), &interrupted, &item->quit, &status);
  {
    std::lock_guard<std::mutex> hold(item->lock);
    if (!movie) {
      item->finished = true;
      item->events.push_back(MovieEvent::kFailed);
      item->changed.notify_all();
      return;
    }
    api->info(movie, &item->info);
    item->opened = true;
    item->events.push_back(MovieEvent::kReady);
    item->changed.notify_all();
  }
  uint64_t seekSerial = 0;
  const std::shared_ptr<MovieSound> sound = sound_;
  std::vector<int16_t> soundChunk(size_t(4096) * 2);
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(item->lock);
      // A finished item keeps the worker asleep here rather than ending it, since a later seek
      // must still find it.
      item->changed.wait(hold, [&] {
        return item->quit || item->seekSerial != seekSerial || (!item->finished && item->frames.size() < kAhead);
      });
      if (item->quit) break;
      if (item->seekSerial != seekSerial) {
        seekSerial = item->seekSerial;
        const double to = item->seekTo;
        hold.unlock();
        (void)api->seek(movie, to);
        // Back to the wait, which notices a further seek or a quit that came during this one.
        continue;
      }
    }
    MoviePicture p;
    // 1 is a picture; anything else finishes the item, and only a negative answer counts as a
    // failure.
    const int32_t got = api->nextPicture(movie, &p);
    std::unique_ptr<MovieFrame> frame = got == 1 ? copyOf(p) : nullptr;
    std::lock_guard<std::mutex> hold(item->lock);
    // A seek made meanwhile: what was decoded belongs to the old place.
    if (item->seekSerial != seekSerial) continue;
    for (int32_t n; (n = api->takeSound(movie, soundChunk.data(), int32_t(soundChunk.size() / 2))) > 0;)
      sound->append(soundChunk.data(), size_t(n));
    if (frame) {
      item->frames.push_back(std::move(frame));
    } else {
      item->finished = true;
      if (got < 0) item->events.push_back(MovieEvent::kFailed);
    }
    item->changed.notify_all();
  }
  api->close(movie);
}

void MoviePlayer::service(int64_t nowMs, std::vector<MovieEvent>& events, const MovieFrame** frame) {
  *frame = nullptr;
  lastNowMs_ = nowMs;
  if (!item_) return;
  std::unique_ptr<MovieFrame> due;
  bool finished = false;
  {
    std::lock_guard<std::mutex> hold(item_->lock);
    // The size is taken over together with kReady, so the owner never hears that event before
    // width and height are set.
    for (MovieEvent e : item_->events) {
      if (e == MovieEvent::kReady) {
        width_ = item_->info.width;
        height_ = item_->info.height;
      }
      events.push_back(e);
    }
    item_->events.clear();
    finished = item_->finished;
    // The clock starts with the first picture.
    if (!started_ && !item_->frames.empty()) {
      started_ = true;
      baseMs_ = nowMs;
      events.push_back(MovieEvent::kStarted);
      events.push_back(MovieEvent::kBufferFull);
    }
    // Computed from the base each time rather than added up, so rounding errors do not gather.
    if (started_ && !paused_ && baseMs_ >= 0) itemTime_ = baseTime_ + double(nowMs - baseMs_) / 1000;
    // The last picture whose time has come; the first one at once.
    while (!item_->frames.empty() && (item_->frames.front()->time <= itemTime_ + 1e-6 || !shown_)) {
      // Overwriting an earlier due picture drops it: with pictures at 0.00, 0.04 and 0.08 and the
      // clock at 0.09, only 0.08 is handed out.
      due = std::move(item_->frames.front());
      item_->frames.pop_front();
      if (!shown_) break;
    }
    // Taking pictures made room, so the worker may decode again.
    if (due) item_->changed.notify_all();
    // Comes in the same call that hands out the last picture. An item that failed to open never
    // started, so it gives kFailed without kEnded.
    if (started_ && !ended_ && item_->frames.empty()) {
      if (finished) {
        ended_ = true;
        events.push_back(MovieEvent::kEnded);
      } else if (!starved_ && !due && shown_ && itemTime_ > shown_->time + kStarvedSeconds) {
        // A quarter second past the last picture with none to follow: the network is behind.
        starved_ = true;
        events.push_back(MovieEvent::kBufferEmpty);
      }
    } else if (starved_ && !item_->frames.empty()) {
      // Needs a picture left over after the due one was taken; one that is shown at once does not
      // end the shortage.
      starved_ = false;
      events.push_back(MovieEvent::kBufferFull);
    }
  }
  if (due) {
    shown_ = std::move(due);
    *frame = shown_.get();
  }
}

bool MoviePlayer::waitForSound(size_t frames, int32_t timeoutMs) {
  if (!item_) return true;
  std::unique_lock<std::mutex> hold(item_->lock);
  return item_->changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
    // With kAhead pictures held the worker sleeps until service takes one, so no more sound would
    // come and waiting on would only time out. The sound's lock is taken inside the item's here,
    // the same order as in seek and run.
    return item_->finished || sound_->buffered() >= frames || item_->frames.size() >= kAhead;
  });
}

bool MoviePlayer::waitForDecoded(double seconds, int32_t timeoutMs) {
  if (!item_) return true;
  std::unique_lock<std::mutex> hold(item_->lock);
  return item_->changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
    if (item_->finished || item_->frames.size() >= kAhead) return true;
    // The newest picture is at the back, so its time tells how far decoding has come.
    return !item_->frames.empty() && item_->frames.back()->time >= seconds - 1e-6;
  });
}

}  // namespace qz::platform
