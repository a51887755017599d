// The asynchronous file stream: the worker's loop over queued writes and
// reads ahead, the player's side of each operation, and the message that
// turns the worker's news into the FileStream's events.
#include "storage/api/AsyncFileStream.h"

#include <algorithm>
#include <cstring>

#include "memory/gc/GC.h"
#include "player/Player.h"
#include "player/PlayerAsyncMessage.h"
#include "player/PlayerToplevel.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz::storage {

namespace {

constexpr int32_t kAsyncInvalidCall = 2037;
constexpr int32_t kAsyncNoResources = 3005;
constexpr size_t kReadStep = 8192;       // bytes per read of the worker
constexpr size_t kChunkJoinLimit = 8192;  // a queued chunk takes more bytes while it holds at most this many
constexpr size_t kWritePiece = 65536;     // bytes per write of the worker
constexpr int kUnhandledSteps = 2;        // the worker waits once more steps than this are unhandled

// Carries no data of its own: deliver() reads the stream's flags when the message runs, so one
// message can report several steps of the worker.
class StreamMessage final : public PlayerAsyncMessage {
 public:
  void run(PlayerAsyncObject* target) override { static_cast<AsyncFileStream*>(target)->deliver(); }
};

}  // namespace

AsyncFileStream::AsyncFileStream(Player* player, Toplevel* toplevel, FileStreamObject* owner, std::string path,
                                 uint32_t flags, std::unique_ptr<FileSystem> files)
    : FileStreamEngine(player, toplevel, owner, flags), path_(std::move(path)), files_(std::move(files)) {}

AsyncFileStream::~AsyncFileStream() {
  // Deleted by the registry once the worker has made its last access; the thread's object waits for its end.
  keepAlive_.reset();
  if (kept_) releaseCountedRef(&kept_);
}

void AsyncFileStream::start(uint64_t readAhead) {
  bool post;
  {
    std::lock_guard<std::mutex> guard(lock_);
    readAhead_ = readAhead;
    messagePosted_ = false;
    opening_ = true;
    post = update() && wantMessageLocked();
    keepAliveLocked();
  }
  if (post) postMessage();
  // Set before the thread starts. A worker that ends quickly sets idle to true itself, and a false
  // written after that would hide its end.
  setIdle(false);
  if (!files_ || !thread_.start(&AsyncFileStream::workerMain, this, ThreadPriorityMode::Raised,
                                "Async File Stream", nullptr)) {
    setIdle(true);
    {
      std::lock_guard<std::mutex> guard(lock_);
      opening_ = false;
      // No worker exists to report this, so the error takes the worker's usual route:
      // pendingError_ plus a message, which deliver() turns into "ioError" and the end of the
      // stream.
      pendingError_ = kAsyncNoResources;
      post = wantMessageLocked();
    }
    if (post) postMessage();
  }
}

// ---- the player's side ----

uint32_t AsyncFileStream::available() {
  std::lock_guard<std::mutex> guard(lock_);
  return uint32_t(std::min<uint64_t>(bufferedLocked(), UINT32_MAX));
}

void AsyncFileStream::read(void* buffer, uint32_t count) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    const uint64_t held = bufferedLocked();
    // All or nothing: with fewer than count bytes held, nothing is copied and neither the buffer
    // nor position_ changes.
    if (held >= count) {
      std::memcpy(buffer, readBuffer_.data() + readHead_, count);
      skipLocked(count);
      // position_ plus the bytes held is the file offset the worker reads next, so both must move
      // together. With position 100 and 50 held, reading 20 gives 120 and 30, and the next read
      // stays at 150.
      position_ += count;
      // Below the limit again: the worker may read on.
      if (held >= readAhead_ && bufferedLocked() < readAhead_) wake_.notify_all();
      return;
    }
  }
  // Reached after the guard's scope has ended, so lock_ is not held while the error is thrown.
  throwEndOfFile();
}

// The caller holds lock_ and passes no more than the bytes held. Consumed bytes normally stay in
// front of readHead_, which spares a move on each small read. With 70000 of 100000 bytes consumed
// the other 30000 move to the front; with 70000 of 200000 consumed nothing moves yet.
void AsyncFileStream::skipLocked(uint64_t count) {
  readHead_ += size_t(count);
  if (readHead_ >= readBuffer_.size()) {
    clearReadBufferLocked();
  } else if (readHead_ > 65536 && readHead_ * 2 > readBuffer_.size()) {
    // Consumed bytes go once they are most of the buffer.
    readBuffer_.erase(readBuffer_.begin(), readBuffer_.begin() + ptrdiff_t(readHead_));
    readHead_ = 0;
  }
}

void AsyncFileStream::queueLocked(const uint8_t* bytes, uint32_t count, uint64_t offset) {
  WriteChunk* last = writes_.empty() ? nullptr : &writes_.back();
  // Bytes join the last chunk only where they continue it: a chunk at offset 100 with 50 bytes
  // takes a write at 150 but not one at 160. A chunk marked truncateHere takes none, because its
  // cut comes after its bytes and would move with them. The limit looks at what the chunk holds
  // before the write, so one large write can take it well past 8192.
  const bool joins = last && !last->truncateHere && last->bytes.size() <= kChunkJoinLimit &&
                     (append() || last->offset + last->bytes.size() == offset);
  if (!joins) {
    writes_.emplace_back();
    last = &writes_.back();
    last->offset = append() ? WriteChunk::kAtEnd : offset;
    // Takes over the memory of a chunk already written, which writeChunk() left in spare_, instead
    // of growing a new vector.
    last->bytes.swap(spare_);
    last->bytes.clear();
  }
  last->bytes.insert(last->bytes.end(), bytes, bytes + count);
  // The two counts part ways later: writeChunk() takes written bytes off bytesPending_ and leaves
  // totalQueued_ alone. deliver() reports the pair with "outputProgress".
  totalQueued_ += count;
  bytesPending_ += count;
}

void AsyncFileStream::write(const void* buffer, uint32_t count) {
  if (count == 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  const bool wasEmpty = writes_.empty();
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (append()) {
    queueLocked(bytes, count, 0);
  } else {
    // Bytes read ahead that the write overtakes are no longer the file's.
    if (bufferedLocked() > count) {
      skipLocked(count);
    } else {
      clearReadBufferLocked();
    }
    queueLocked(bytes, count, position_);
    // Matches the bytes dropped from the read buffer. At position 100 with 50 held, a write of 20
    // leaves position 120 and 30 held; a write of 60 leaves position 160 and an empty buffer.
    position_ += count;
  }
  // The worker goes to sleep for lack of work only with an empty queue, so only the first chunk
  // has to wake it.
  if (wasEmpty) wake_.notify_all();
  keepAliveLocked();
}

uint64_t AsyncFileStream::position() {
  std::lock_guard<std::mutex> guard(lock_);
  return position_;
}

void AsyncFileStream::setPosition(uint64_t position) {
  // Appended bytes go to the end wherever the position is, so an append stream refuses to be
  // moved. This happens before lock_ is taken.
  if (append()) static_cast<PlayerToplevel*>(toplevel_)->throwPlayerError(BuiltinClass::IllegalOperationError,
                                                                          kAsyncInvalidCall);
  bool post = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const uint64_t held = bufferedLocked();
    // At position 100 with 50 held, moving to 120 keeps 30 bytes. Moving to 90, 100 or 150 empties
    // the buffer, and the worker reads again from the new position.
    if (position <= position_) {
      clearReadBufferLocked();
    } else if (position - position_ < held) {
      // Forward inside what was read ahead: the rest still counts.
      skipLocked(position - position_);
      progressPending_ = true;
      post = wantMessageLocked();
    } else {
      clearReadBufferLocked();
    }
    // The end found from the old position says nothing about the new one. Left set, endOfFile_
    // would keep the worker from reading, and a pending "complete" would be reported for the old
    // position.
    endOfFile_ = false;
    completePending_ = false;
    position_ = position;
    wake_.notify_all();
    // An update stream resumes reading through deliver(), so it needs a message here. Only true is
    // stored, which keeps a post already decided above.
    if (update() && wantMessageLocked()) post = true;
    keepAliveLocked();
  }
  if (post) postMessage();
}

void AsyncFileStream::truncate() {
  std::lock_guard<std::mutex> guard(lock_);
  const bool wasEmpty = writes_.empty();
  WriteChunk* last = writes_.empty() ? nullptr : &writes_.back();
  // The cut goes on the last chunk if that chunk ends exactly at the position: one at offset 100
  // with 50 bytes serves position 150. For position 120 an empty chunk is queued at 120, so the
  // cut still happens in order after the earlier writes.
  if (!last || last->truncateHere || append() || last->offset + last->bytes.size() != position_) {
    writes_.emplace_back();
    last = &writes_.back();
    last->offset = append() ? WriteChunk::kAtEnd : position_;
  }
  last->truncateHere = true;
  // What was read ahead past the new end is gone.
  clearReadBufferLocked();
  if (wasEmpty) wake_.notify_all();
  keepAliveLocked();
}

void AsyncFileStream::close() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A request, not an immediate end: the worker looks at its queue before this flag, so writes
    // already queued still reach the file.
    closeRequested_ = true;
    // Nothing more can be read from a closed stream: no progress is due for what was read ahead.
    clearReadBufferLocked();
    progressPending_ = false;
    wake_.notify_all();
    keepAliveLocked();
  }
  closed_ = true;
  // Without an owner there is no object to receive "close", so the stream does not wait for
  // deliver() to cancel it.
  if (!owner_ && !isCancelled()) cancel();
}

void AsyncFileStream::closeQuietly() {
  std::lock_guard<std::mutex> guard(lock_);
  // The worker sees the same request as from close(). closed_ and cancel() are left to deliver(),
  // once the worker has reported its end.
  closeRequested_ = true;
  clearReadBufferLocked();
  progressPending_ = false;
  wake_.notify_all();
  keepAliveLocked();
}

void AsyncFileStream::setReadAhead(uint64_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  readAhead_ = count;
  // A higher limit may make a sleeping worker want to read again.
  wake_.notify_all();
}

void AsyncFileStream::listenersChanged() {
  std::lock_guard<std::mutex> guard(lock_);
  // The hold on the owner depends on which events it listens for, so it has to be worked out anew.
  keepAliveLocked();
}

void AsyncFileStream::prepareShutdown() {
  // The player goes: no events any more; queued writes are still finished.
  release();
  std::lock_guard<std::mutex> guard(lock_);
  // The worker still empties its queue, then leaves without reading on and without posting a
  // message. The flag also ends a wait in throttle().
  aborted_ = true;
  keepAliveLocked();
  wake_.notify_all();
}

void AsyncFileStream::waitShutdown(int32_t remainingMs, int32_t) {
  std::lock_guard<std::mutex> guard(lock_);
  aborted_ = true;
  // Stronger than aborted_: the worker checks stopNow_ before its queue, so chunks not yet taken
  // stay unwritten. A chunk already taken is still written to its end.
  if (remainingMs < 2000) stopNow_ = true;
  wake_.notify_all();
}

// Keeps at most one message under way. The caller that gets true must post it, after giving up
// lock_; the others just leave their flags for that message to pick up.
bool AsyncFileStream::wantMessageLocked() {
  if (messagePosted_) return false;
  messagePosted_ = true;
  return true;
}

void AsyncFileStream::postMessage() { Player::postAsyncMessage(this, new StreamMessage); }

// Holds the FileStream object while an event or a write may still follow, so script may drop its
// reference meanwhile. The worker's functions do not call this, as it changes reference counts and
// collector roots. Call it after changing anything it tests.
void AsyncFileStream::keepAliveLocked() {
  FileStreamObject* owner = owner_;
  bool keep = false;
  if (owner && !closed_) {
    const FileStreamObject::Listening& l = owner->listening;
    // Reading ahead counts only while the worker has more to fetch. A full buffer or the end of
    // the file gives no reason to hold the owner until script reads or seeks.
    const bool reading = (flags_ & OpenFlags::kRead) && !endOfFile_ && bufferedLocked() < readAhead_;
    keep = messagePosted_ || !writes_.empty() || opening_ || (reading && (l.ioError || l.progress || l.complete)) ||
           (l.close && (closeRequested_ || closePending_));
  }
  // A closed stream still holds its owner while its "close" or last writes may follow.
  if (owner && closed_ && (messagePosted_ || !writes_.empty() || (owner->listening.close && closeRequested_)))
    keep = true;
  // Counted as well as rooted: an object of no count is freed at a reap whatever roots say.
  if (keep && kept_ != owner) {
    // The root covers the kept_ field itself, so it goes before the field changes and is made
    // again once the new owner is counted.
    keepAlive_.reset();
    if (kept_) releaseCountedRef(&kept_);
    kept_ = owner;
    retainCountedRef(&kept_);
    keepAlive_ = std::make_unique<CollectorRoot>(owner->core()->gc(), &kept_, sizeof(kept_));
  } else if (!keep && keepAlive_) {
    keepAlive_.reset();
    releaseCountedRef(&kept_);  // stores null
  }
}

// ---- the message ----

void AsyncFileStream::deliver() {
  // Taken before detach(), so the events below still reach the object the stream belonged to.
  FileStreamObject* owner = owner_;
  int32_t error = 0;
  bool progressDue = false, outputDue = false, completeDue = false, closeDue = false;
  uint64_t loaded = 0, total = 0, pending = 0, queued = 0;
  bool signal = false;
  {
    // Everything due is copied out under the lock and dispatched without it. Listeners run script
    // that may call read() or write(), which take lock_ themselves, and a std::mutex cannot be
    // locked twice by one thread.
    std::lock_guard<std::mutex> guard(lock_);
    // Cleared in the same locked section that collects the flags, so news set by the worker after
    // this posts a new message and is not lost.
    messagePosted_ = false;
    // 1. An update stream reads once nothing is left to write.
    if (update() && !readWanted_ && writes_.empty()) {
      readWanted_ = true;
      signal = true;
    }
    // 2. An error ends everything else.
    if (pendingError_ != 0) {
      error = pendingError_;
      pendingError_ = 0;
      progressPending_ = completePending_ = outputProgressPending_ = false;
    } else if (progressPending_ || completePending_) {
      const uint64_t held = bufferedLocked();
      // At position 100 with 50 bytes held of a 400-byte file, the event reports 150 of 400.
      loaded = position_ + held;
      total = fileSize_;
      // If script has already read everything held, plain progress is dropped. It is still sent
      // with an empty buffer when "complete" follows in the same message.
      progressDue = held > 0 || (completePending_ && progressPending_);
      progressPending_ = false;
    }
    // 3.
    if (outputProgressPending_) {
      outputProgressPending_ = false;
      outputDue = true;
      queued = totalQueued_;
      pending = bytesPending_;
    }
    // 4.
    completeDue = completePending_;
    completePending_ = false;
    closeDue = closePending_;
    closePending_ = false;
    if (signal) wake_.notify_all();
  }
  // 5. After an error or a close the FileStream has no stream.
  if (error != 0 || closeDue) detach();
  // 6.
  if (owner) {
    VmCore* core = owner->core();
    if (error != 0) {
      (void)owner->dispatchFileIOErrorEvent(core->internLatin1Chars("ioError"), false, false, error,
                                            core->newStringFromCString(path_.c_str()));
    }
    if (progressDue) (void)owner->dispatchProgressEvent(core->internLatin1Chars("progress"), false, false, loaded, total);
    if (outputDue)
      (void)owner->dispatchProgressEvent(core->internLatin1Chars("outputProgress"), false, false, pending, queued);
    if (completeDue) (void)owner->dispatchSimpleEvent(core->internLatin1Chars("complete"), false, false);
    if (closeDue) (void)owner->dispatchSimpleEvent(core->internLatin1Chars("close"), false, false);
  }
  // 7.
  const bool ended = error != 0 || closeDue;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Released after the listeners have run, so a worker that got too far ahead goes on only when
    // script has had its chance to take the data.
    if (workerWaiting_) {
      workerWaiting_ = false;
      wake_.notify_all();
    }
    if (ended) closed_ = true;
    keepAliveLocked();
  }
  if (ended && !isCancelled()) cancel();
}

// ---- the worker ----

void AsyncFileStream::workerMain(void* self) {
  auto* stream = static_cast<AsyncFileStream*>(self);
  stream->work();
  // The last access: the registry may delete the stream from here on.
  stream->setIdle(true);
}

// Called with lock_ held; stillPending tells that the previous step's progress was not yet
// delivered. The first two such steps in a row pass and the third waits for deliver(), a stop or
// an abort. The count is thread_local, so each worker has its own.
void AsyncFileStream::throttle(std::unique_lock<std::mutex>& lock, bool stillPending) {
  static thread_local int unhandled = 0;
  if (!stillPending) {
    unhandled = 0;
    return;
  }
  if (++unhandled <= kUnhandledSteps) return;
  workerWaiting_ = true;
  wake_.wait(lock, [&] { return !workerWaiting_ || stopNow_ || aborted_; });
  unhandled = 0;
}

bool AsyncFileStream::writeChunk(PlatformFile& file, WriteChunk& chunk, int32_t* error) {
  // Falls back to a nonzero code because work() loops while error is 0: a failure without a code
  // would look like success.
  auto fileError = [&] { return file.getLastError() ? file.getLastError() : 2038; };
  // Appended bytes go to the end as the file is now, also when another writer grew it.
  const bool atEnd = chunk.offset == WriteChunk::kAtEnd;
  int64_t at = 0;
  if (!atEnd && (!file.getPosition(&at) || uint64_t(at) != chunk.offset)) {
    if (!file.seek(int64_t(std::min<uint64_t>(chunk.offset, INT64_MAX)), 1, &at)) return *error = fileError(), false;
  }
  size_t done = 0;
  while (done < chunk.bytes.size()) {
    // A chunk of 150000 bytes goes out as 65536, 65536 and 18928.
    const size_t n = std::min(kWritePiece, chunk.bytes.size() - done);
    const uint8_t* piece = chunk.bytes.data() + done;
    if (!(atEnd ? file.appendChecked(piece, n) : file.writeChecked(piece, n))) {
      *error = file.refusedForSpace() ? 2038 : fileError();
      std::lock_guard<std::mutex> guard(lock_);
      // Only the pieces that were written leave the count; the minimum keeps the unsigned value
      // from wrapping below zero.
      bytesPending_ -= std::min<uint64_t>(bytesPending_, done);
      return false;
    }
    done += n;
  }
  // The file was written without the lock, so the player could go on queueing meanwhile.
  std::unique_lock<std::mutex> lock(lock_);
  // After a write, an update stream reads again only when deliver() has found the queue empty.
  readWanted_ = false;
  bytesPending_ -= std::min<uint64_t>(bytesPending_, done);
  if (chunk.truncateHere && !file.truncate()) {
    *error = fileError();
    return false;
  }
  // Must be read before the flag is set below, or every step would look undelivered to throttle().
  const bool stillPending = outputProgressPending_;
  outputProgressPending_ = true;
  const bool post = wantMessageLocked();
  if (post) {
    lock.unlock();
    postMessage();
    lock.lock();
  }
  throttle(lock, stillPending);
  chunk.bytes.clear();
  // clear() keeps the capacity, so the larger of the two buffers is saved for queueLocked(). lock_
  // is still held, as the player's side swaps spare_ too.
  if (spare_.capacity() < chunk.bytes.capacity()) spare_.swap(chunk.bytes);
  return true;
}

bool AsyncFileStream::readStep(PlatformFile& file, uint64_t at, int32_t* error) {
  int64_t now = 0;
  if (!file.getPosition(&now) || uint64_t(now) != at) {
    // A position that cannot be reached counts as the end of the file, not as an error: "complete"
    // follows and the stream stays open.
    if (!file.seek(int64_t(std::min<uint64_t>(at, INT64_MAX)), 1, &now)) {
      std::unique_lock<std::mutex> lock(lock_);
      endOfFile_ = completePending_ = true;
      const bool post = wantMessageLocked();
      lock.unlock();
      if (post) postMessage();
      return true;
    }
  }
  uint8_t bytes[kReadStep];
  uint64_t got = 0;
  if (!file.read(bytes, sizeof bytes, &got)) {
    *error = file.getLastError() ? file.getLastError() : 2038;
    return false;
  }
  std::unique_lock<std::mutex> lock(lock_);
  // A seek meanwhile may have moved the position: only what is still ahead joins the buffer.
  const uint64_t expected = position_ + bufferedLocked();
  bool post = false;
  if (got == 0) {
    // An empty read means the end only if the position has not moved since the read was planned.
    if (expected == at) {
      endOfFile_ = completePending_ = true;
      post = wantMessageLocked();
    }
  } else if (expected >= at && expected < at + got) {
    // For a read of 8192 bytes at 1000 during which script moved to 3000, the first 2000 bytes are
    // skipped and 6192 join. After a move to 20000 the whole read is dropped and the worker plans
    // a new one.
    const size_t from = size_t(expected - at);
    readBuffer_.insert(readBuffer_.end(), bytes + from, bytes + got);
    const bool stillPending = progressPending_;
    progressPending_ = true;
    post = wantMessageLocked();
    if (post) {
      lock.unlock();
      postMessage();
      lock.lock();
      post = false;
    }
    throttle(lock, stillPending);
  }
  lock.unlock();
  if (post) postMessage();
  return true;
}

void AsyncFileStream::work() {
  // 1. and 2.
  FileSystem& files = *files_;
  if (flags_ & OpenFlags::kWrite) (void)files.createParentDirectory(path_);
  std::unique_ptr<PlatformFile> file(files.openFile(path_, flags_));
  {
    std::unique_lock<std::mutex> lock(lock_);
    opening_ = false;
    if (!file) {
      if (!aborted_) pendingError_ = files.getLastError() ? files.getLastError() : 2038;
      const bool post = !aborted_ && wantMessageLocked();
      lock.unlock();
      if (post) postMessage();
      return;
    }
    // 3.
    readWanted_ = (flags_ & OpenFlags::kRead) && !(flags_ & OpenFlags::kWrite);
    if (flags_ & OpenFlags::kRead) {
      int64_t size = 0;
      if (file->getSize(&size)) fileSize_ = uint64_t(size);
    }
    // Lets deliver() work out the hold on the owner now that opening is over, and lets an update
    // stream with nothing queued begin to read.
    const bool post = wantMessageLocked();
    lock.unlock();
    if (post) postMessage();
  }
  // 4. to 6.
  int32_t error = 0;
  while (error == 0) {
    WriteChunk chunk;
    uint64_t readAt = 0;
    Step step = Step::Leave;
    {
      std::unique_lock<std::mutex> lock(lock_);
      // The order of the tests is the rule: a stop beats queued writes, writes beat a close or an
      // abort, and reading comes last.
      while (true) {
        if (stopNow_) break;
        if (!writes_.empty()) {
          // Once taken out, the chunk belongs to the worker alone and can be written without the
          // lock; later writes start another chunk.
          chunk = std::move(writes_.front());
          writes_.pop_front();
          step = Step::Write;
          break;
        }
        if (closeRequested_ || aborted_) break;
        if (readWanted_ && !endOfFile_ && bufferedLocked() < readAhead_) {
          readAt = position_ + bufferedLocked();
          step = Step::Read;
          break;
        }
        // Tells the player that the queue has run dry. The lock is given up for the post, so
        // everything is tested again; with the message still under way the second pass falls
        // through to the wait.
        if ((flags_ & OpenFlags::kWrite) && !readWanted_ && wantMessageLocked()) {
          lock.unlock();
          postMessage();
          lock.lock();
          continue;
        }
        // Needs no condition, since the loop tests everything again after any wake-up.
        wake_.wait(lock);
      }
    }
    if (step == Step::Leave) break;
    if (step == Step::Write) {
      (void)writeChunk(*file, chunk, &error);
    } else {
      (void)readStep(*file, readAt, &error);
    }
  }
  // 7.
  file.reset();
  std::unique_lock<std::mutex> lock(lock_);
  if (aborted_) return;
  // The worker ends with either an error or a close, not both, so a failed stream gets "ioError"
  // without a "close" after it.
  if (error != 0) {
    pendingError_ = error;
  } else {
    closePending_ = true;
  }
  const bool post = wantMessageLocked();
  lock.unlock();
  if (post) postMessage();
}

}  // namespace qz::storage
