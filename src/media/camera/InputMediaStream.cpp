// The input media stream's reader: its thread, the player's side of open,
// close and every read, and the message that turns the thread's steps into
// the stream's events.
#include "media/camera/InputMediaStream.h"

#include <cstring>

#include "memory/gc/GC.h"
#include "player/Player.h"
#include "player/PlayerAsyncMessage.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz::media {

namespace {

constexpr int32_t kStreamNotOpen = 2029;
constexpr int32_t kStreamError = 2032;
// The thread looks again this many times before it waits for its last step to be handled.
constexpr int kLooksBeforeWaiting = 3;

class ReaderMessage final : public PlayerAsyncMessage {
 public:
  void run(PlayerAsyncObject* target) override { static_cast<MediaStreamReader*>(target)->deliver(); }
};

}  // namespace

MediaStreamReader::MediaStreamReader(Player* player, Toplevel* toplevel, InputMediaStreamObject* owner,
                                     std::unique_ptr<MediaBuffer> media)
    : PlayerAsyncObject(player), toplevel_(toplevel), owner_(owner), media_(std::move(media)) {
  setIdle(true);
  if (media_) total_ = media_->availableSize();
}

MediaStreamReader::~MediaStreamReader() {
  // Deleted by the registry once the thread made its last access; the thread object waits for its end.
  thread_.reset();
  pinRoot_.reset();
  if (pinned_) releaseCountedRef(&pinned_);
}

uint32_t MediaStreamReader::available() {
  std::lock_guard<std::mutex> hold(lock_);
  return loaded_ - position_;
}

void MediaStreamReader::read(void* buffer, uint32_t count) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (loaded_ - position_ >= count && media_ && media_->read(buffer, position_, count)) {
      position_ += count;
      return;
    }
  }
  throwEndOfFile();
}

bool MediaStreamReader::mediaLoaded() {
  std::lock_guard<std::mutex> hold(lock_);
  return media_ && media_->isLoaded();
}

void MediaStreamReader::start() {
  if (!idle_) return;
  bool fresh;
  {
    std::lock_guard<std::mutex> hold(lock_);
    fresh = !starting_;
  }
  // A thread of an earlier open ends right after its last message: it is waited for before the new one counts,
  // so that its last act (the idle flag) comes first.
  if (fresh) thread_.reset();
  setIdle(false);
  bool post = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closeRequested_ = false;
    if (!starting_) {
      loaded_ = position_ = 0;
      starting_ = true;
      thread_ = std::make_unique<TSafeThread>(kThreadId, "Input media stream");
      if (!thread_->start(&MediaStreamReader::threadMain, this, ThreadPriorityMode::Normal, "Input media stream",
                          nullptr)) {
        starting_ = false;
        error_ = true;
        post = wantMessageLocked();
        setIdle(true);
      }
    }
    pinLocked();
  }
  if (post) postMessage();
  idle_ = false;
}

void MediaStreamReader::close() {
  if (idle_) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closeRequested_ = true;
    wake_.notify_all();
    pinLocked();
  }
  idle_ = true;
}

void MediaStreamReader::ownerGone() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    owner_ = nullptr;
    // Only the heap's teardown finalizes a stream still held: its count goes with it.
    pinRoot_.reset();
    pinned_ = nullptr;
  }
  if (!isCancelled()) cancel();
}

void MediaStreamReader::threadMain(void* self) {
  auto* reader = static_cast<MediaStreamReader*>(self);
  reader->run();
  // The last access: from here on the registry may delete the reader.
  reader->setIdle(true);
}

void MediaStreamReader::run() {
  bool post = false;
  if (!media_ || !media_->load()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      starting_ = false;
      error_ = true;
      post = wantMessageLocked();
    }
    if (post) postMessage();
    return;
  }
  std::unique_lock<std::mutex> hold(lock_);
  total_ = media_->availableSize();
  starting_ = false;
  int looks = 0;
  for (;;) {
    post = false;
    bool end = false;
    if (closeRequested_) {
      closeRequested_ = false;
      closedByRequest_ = true;
      post = wantMessageLocked();
      end = true;
    } else if (progressPending_) {
      // The player has not handled the last step yet.
      if (looks >= kLooksBeforeWaiting) {
        threadWaiting_ = true;
        wake_.wait(hold);
        threadWaiting_ = false;
      }
      looks++;
    } else {
      // Empty media is complete at once: nothing more would ever be produced.
      progressPending_ = true;
      loaded_ = total_ - loaded_ > kStep ? loaded_ + kStep : total_;
      if (loaded_ >= total_) {
        complete_ = true;
        end = true;
      }
      post = wantMessageLocked();
      looks = 0;
    }
    if (post || end) {
      hold.unlock();
      if (post) postMessage();
      if (end) return;
      hold.lock();
    } else if (!threadWaiting_) {
      hold.unlock();
      std::this_thread::yield();
      hold.lock();
    }
  }
}

bool MediaStreamReader::wantMessageLocked() {
  if (messagePosted_) return false;
  messagePosted_ = true;
  return true;
}

void MediaStreamReader::postMessage() { Player::postAsyncMessage(this, new ReaderMessage); }

void MediaStreamReader::pinLocked() {
  InputMediaStreamObject* owner = owner_;
  const bool keep = owner && !isCancelled() && (messagePosted_ || closeRequested_ || starting_);
  // Counted as well as rooted: an object of no count is freed at a reap whatever roots say.
  if (keep && pinned_ != owner) {
    pinRoot_.reset();
    if (pinned_) releaseCountedRef(&pinned_);
    pinned_ = owner;
    retainCountedRef(&pinned_);
    pinRoot_ = std::make_unique<CollectorRoot>(owner->core()->gc(), &pinned_, sizeof(pinned_));
  } else if (!keep && pinned_) {
    pinRoot_.reset();
    releaseCountedRef(&pinned_);  // stores null
  }
}

void MediaStreamReader::deliver() {
  InputMediaStreamObject* owner = owner_;
  if (!owner) {
    close();
    return;
  }
  bool ioError = false, progress = false, completeDue = false, closeDue = false;
  uint32_t loaded = 0, total = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    messagePosted_ = false;
    if (error_) {
      error_ = complete_ = progressPending_ = false;
      ioError = true;
    }
    if (progressPending_) {
      progressPending_ = false;
      progress = loaded_ != position_ || complete_;
      loaded = loaded_;
      total = total_;
    }
    if (complete_) {
      complete_ = false;
      completeDue = true;
      // The thread has ended: a close asked meanwhile has nobody to answer it.
      closeRequested_ = false;
    }
    if (closedByRequest_) {
      closedByRequest_ = false;
      closeDue = true;
    }
  }
  if (completeDue || closeDue) idle_ = true;
  // Kept on this stack through the dispatches.
  InputMediaStreamObject* held = owner;
  VmCore* core = held->core();
  if (ioError) {
    (void)held->dispatchIOErrorEvent(core->internLatin1Chars("ioError"), false, false, kStreamError, nullptr);
  }
  if (progress) (void)held->dispatchProgressEvent(core->internLatin1Chars("progress"), false, false, loaded, total);
  if (completeDue) (void)held->dispatchSimpleEvent(core->internLatin1Chars("complete"), false, false);
  if (closeDue) (void)held->dispatchSimpleEvent(core->internLatin1Chars("close"), false, false);
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (threadWaiting_) wake_.notify_all();
    pinLocked();
  }
  // After an error the stream has no reader: its reads answer 2029.
  if (ioError) {
    close();
    if (!isCancelled()) cancel();
  }
}

void MediaStreamReader::onCancel() {
  InputMediaStreamObject* owner = owner_;
  {
    std::lock_guard<std::mutex> hold(lock_);
    owner_ = nullptr;
    closeRequested_ = true;
    wake_.notify_all();
    pinLocked();
  }
  idle_ = true;
  if (owner) owner->readerGone(this);
}

// ---- the stream object ----

InputMediaStreamObject::~InputMediaStreamObject() {
  if (MediaStreamReader* reader = reader_) {
    reader_ = nullptr;
    reader->ownerGone();
  }
}

void InputMediaStreamObject::bind(std::unique_ptr<MediaBuffer> media) {
  if (reader_) return;
  PlayerVmCore* vm = PlayerVmCore::of(core());
  reader_ = new MediaStreamReader(vm ? vm->player() : nullptr, toplevel(), this, std::move(media));
  reader_->setObjectEncoding(objectEncoding);
  reader_->setEndian(endian);
}

MediaStreamReader& InputMediaStreamObject::guarded() {
  if (!reader_ || reader_->isCancelled() || !reader_->mediaLoaded())
    static_cast<PlayerToplevel*>(toplevel())->throwPlayerError(BuiltinClass::IOError, kStreamNotOpen);
  return *reader_;
}

}  // namespace qz::media
