/*
 * Turns a media file that is still downloading, or a local one, into timed messages for a stream's
 * play queue. Bytes come in through appendData on the network thread and go to a memory or file
 * store; the worker thread in run() recognises the container, builds an index and cuts out
 * messages, which wait in a small ring. The player thread calls serviceStatus to post the findings
 * left as bits in flags_ and to move messages from the ring into the queue. lock_ guards the
 * flags, the ring and the counters, while storeLock_ keeps the store alive and its writes in
 * order; where both are held, storeLock_ is taken first. An open or a seek sets a flag and wakes
 * the worker, which does the work on its next pass.
 */
#include "media/video/netstream/ProgressiveDownloadSource.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "media/video/containers/ByteSource.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "security/UrlRecord.h"

namespace qz::media {

namespace {

// Compared with the host's audio codec in moveIntoPlayQueue: on a match the audio channel need not
// span the buffer time before moving stops.
constexpr int32_t kNoAudioCodec = 2048;
constexpr size_t kMaxTagRecords = 178956970;  // 24-byte records below 2^32 bytes
// probe() refuses a movie with more samples than this and ends the worker with
// kNoSupportedTrackDue.
constexpr size_t kMaxSamples = 107374182;

// The payload size is 24 bits, high byte first, in bytes 1 to 3 of a tag header: 00 01 2C gives
// 300. The header itself is not counted.
uint32_t tagDataSize(const uint8_t* h) { return uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3]; }
// The low 24 bits stand in bytes 4 to 6 and the top 8 bits follow them in byte 7, so 00 00 05 with
// 01 in byte 7 is 16777221, not 5.
uint32_t tagTimestamp(const uint8_t* h) {
  return uint32_t(h[7]) << 24 | uint32_t(h[4]) << 16 | uint32_t(h[5]) << 8 | h[6];
}

// Kinds a seek may land on when they are also sync samples. The AVC configuration is left out,
// since it shows no picture by itself.
bool isVideoSampleKind(Mp4SampleKind k) {
  return k == Mp4SampleKind::kAvc || k == Mp4SampleKind::kVp6 || k == Mp4SampleKind::kVp6Alpha;
}

// Kinds that stay on show after their own time, so a seek has to send the latest one of each track
// again.
bool isExtraSampleKind(Mp4SampleKind k) { return k == Mp4SampleKind::kText || k == Mp4SampleKind::kImage; }

/// Reads exactly `n` bytes at the source's position.
bool readFully(ByteSource& s, uint8_t* out, uint32_t n) {
  // A short read counts as a failure but may still have moved the position, so callers that go on
  // reading in sequence must seek back themselves.
  uint32_t got = 0;
  return s.read(out, n, &got) && got == n;
}

/// A data message of script bytes at time 0.
std::unique_ptr<RtmpMessage> dataMessageOf(const std::vector<uint8_t>& body, bool amf3) {
  // A message's length field has 24 bits, so a longer body cannot be sent. Callers take the null
  // result as nothing to send. Type 15 carries AMF3 data and type 18 AMF0 data.
  if (body.empty() || body.size() > 0xFFFFFF) return nullptr;
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(amf3 ? 15 : 18, uint32_t(body.size()), 0);
  if (m) std::memcpy(m->payload(), body.data(), body.size());
  return m;
}

/// The local path of a file URL; the URL record's own path text when no
/// file exists at the decoded path.
std::string localPathOf(const UrlRecord& url) {
  PryleString path;
  if (url.url.text() && fileUrlToPath(url.url.text(), &path, false, true) && path.text() &&
      access(path.text(), F_OK) == 0)
    return path.text();
  return url.path.text() ? url.path.text() : "";
}

/// Milliseconds as a script shows seconds: "4", "4.5", "12.04".
std::string secondsText(uint32_t ms) {
  std::string text = std::to_string(ms / 1000);
  // 12040 gives "12" and ".040", cut to "12.04". The remainder is not zero here, so at least one
  // digit stops the trimming before it reaches the point.
  if (ms % 1000) {
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03u", ms % 1000);
    std::string f(frac);
    while (f.back() == '0') f.pop_back();
    text += f;
  }
  return text;
}

}  // namespace

// The event exists before the thread starts, because run() waits on it. If the thread cannot
// start, the worker counts as ended, so that the destructor and waitUntilIdle do not wait for a
// thread that does not run.
ProgressiveDownloadSource::ProgressiveDownloadSource(DownloadSourceHost* host, int32_t swfVersion, bool amf3Data)
    : host_(host), swfVersion_(swfVersion), amf3Data_(amf3Data), wake_(new PlatformEvent(this)) {
  if (!worker_.start(&workerMain, this, ThreadPriorityMode::Normal, "File stream", nullptr)) {
    std::lock_guard<std::mutex> g(idleMutex_);
    workerEnded_ = true;
  }
}

// Stops the worker before anything it uses goes away. stopRequested_ ends its loop, abort_ cuts
// short a running parse or XMP scan, and wakeAll gets it out of its endless wait. wakeAll calls
// the host, so the host must still be alive here.
ProgressiveDownloadSource::~ProgressiveDownloadSource() {
  {
    ScopedCriticalSection guard(lock_);
    stopRequested_ = true;
  }
  abort_ = true;
  wakeAll();
  {
    // The worker says when it has ended; the thread's own stop then finds it
    // gone instead of polling for it.
    std::unique_lock<std::mutex> g(idleMutex_);
    (void)idleChanged_.wait_for(g, std::chrono::milliseconds(10000), [this] { return workerEnded_; });
  }
  (void)worker_.stop(10000);
  // Done after the worker's stop, since a worker still running could put new messages into the
  // ring.
  emptyRing();
  ScopedCriticalSection guard(lock_);
  pending_.clear();
}

// fetch_sub gives the count before the subtraction, so 1 means this was the last reference.
void ProgressiveDownloadSource::release() {
  if (refCount_.fetch_sub(1) == 1) delete this;
}

// The host may let go of this source while it handles a status, so a reference is held across the
// call. False means the object has been deleted: the caller must return at once without touching a
// member.
bool ProgressiveDownloadSource::postStatus(const char* code, const char* level, const std::string& details) {
  addRef();
  host_->postStatusWithDetails(code, level, "", details);
  if (refCount_.fetch_sub(1) == 1) {
    delete this;
    return false;
  }
  return true;
}

// ---- The ring and the flags ----------------------------------------------------------------

uint32_t ProgressiveDownloadSource::ringFree() const { return kRingSize - 1 - ((ringWrite_ - ringRead_) % kRingSize); }

// Takes lock_ itself. ringFree above does not and has to be called with lock_ held.
uint32_t ProgressiveDownloadSource::ringCount() const {
  ScopedCriticalSection guard(lock_);
  return (ringWrite_ - ringRead_) % kRingSize;
}

// Call with lock_ held. One slot stays unused, so equal indices mean an empty ring and not a full
// one. A message that finds no room is dropped, which is why the worker looks at the free slots
// before it produces.
void ProgressiveDownloadSource::pushRing(std::unique_ptr<RtmpMessage> m) {
  if (!m || ringFree() == 0) return;
  ring_[ringWrite_ % kRingSize] = std::move(m);
  ringWrite_ = (ringWrite_ + 1) % kRingSize;
}

// Call with lock_ held. The message passes to the caller and its slot is left null.
std::unique_ptr<RtmpMessage> ProgressiveDownloadSource::popRing() {
  if (ringRead_ == ringWrite_) return nullptr;
  std::unique_ptr<RtmpMessage> m = std::move(ring_[ringRead_ % kRingSize]);
  ringRead_ = (ringRead_ + 1) % kRingSize;
  return m;
}

void ProgressiveDownloadSource::emptyRing() {
  ScopedCriticalSection guard(lock_);
  for (std::unique_ptr<RtmpMessage>& m : ring_) m.reset();
  ringWrite_ = ringRead_ = 0;
}

// The count goes up before the signal, so a worker woken by it starts its pass with the new count.
// waitUntilIdle relies on that.
void ProgressiveDownloadSource::wakeAll() {
  {
    std::lock_guard<std::mutex> g(idleMutex_);
    wakeCount_++;
  }
  wake_->signal();
  host_->wakeFeeder();
}

// True once the worker has finished a pass that began after the latest wake, or has ended; false
// on timeout. With wakeCount_ at 7, a pass that began at 6 leaves idleAt_ at 6 and the wait goes
// on until the pass for 7 is done. everIdle_ keeps counts that are equal before the first finished
// pass from counting as idle.
bool ProgressiveDownloadSource::waitUntilIdle(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> g(idleMutex_);
  return idleChanged_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                               [this] { return workerEnded_ || (everIdle_ && idleAt_ == wakeCount_); });
}

// This getter and those after it lock because the worker and the network thread change these
// values while the player thread reads them.
uint32_t ProgressiveDownloadSource::flags() const {
  ScopedCriticalSection guard(lock_);
  return flags_;
}
uint64_t ProgressiveDownloadSource::bytesLoaded() const {
  ScopedCriticalSection guard(lock_);
  return bytesLoaded_;
}
int64_t ProgressiveDownloadSource::totalLength() const {
  ScopedCriticalSection guard(lock_);
  return totalLength_;
}
bool ProgressiveDownloadSource::downloadComplete() const {
  ScopedCriticalSection guard(lock_);
  return downloadComplete_;
}
bool ProgressiveDownloadSource::fileBacked() const {
  ScopedCriticalSection guard(lock_);
  return fileBacked_;
}
uint64_t ProgressiveDownloadSource::pendingBytes() const {
  ScopedCriticalSection guard(lock_);
  return pendingBytes_;
}
// Returns a copy, because open() may replace the text once the lock is gone.
std::string ProgressiveDownloadSource::url() const {
  ScopedCriticalSection guard(lock_);
  return url_;
}

// ---- Opening -----------------------------------------------------------------------------

bool ProgressiveDownloadSource::open(const UrlRecord& url) {
  {
    ScopedCriticalSection guard(lock_);
    // The old stream's messages go under the same lock that asks for the new open, so the player
    // thread cannot take one of them in between.
    for (std::unique_ptr<RtmpMessage>& m : ring_) m.reset();
    ringWrite_ = ringRead_ = 0;
    // Makes ensureStoreLocked try a temporary file whatever the length; openDataInput clears it,
    // and then length alone decides.
    fileBackedWanted_ = true;
    url_ = host_->mapUrl(url.url.text() ? url.url.text() : "");
    urlKind_ = url.urlKind();
    localPath_ = urlKind_ == UrlKind::File ? localPathOf(url) : std::string();
    // -1 stands for a length not yet known. The parsers get the same value as long as the download
    // runs.
    totalLength_ = -1;
    downloadComplete_ = false;
    bytesLoaded_ = 0;
    // Findings about the previous stream that were not yet posted are dropped here, except for the
    // bits in kKeptAcrossOpens.
    flags_ = (flags_ & kKeptAcrossOpens) | kOpenRequested;
    endOfDataRaised_ = false;
  }
  wakeAll();
  return true;
}

// Plays bytes that are all at hand by sending them down the download's path: one block whose total
// is its own length, then the end mark. With a length of 0 and no store yet, the end mark finds
// nothing and the stream is reported as not found.
void ProgressiveDownloadSource::openDataInput(const uint8_t* bytes, uint32_t length) {
  {
    ScopedCriticalSection guard(lock_);
    for (std::unique_ptr<RtmpMessage>& m : ring_) m.reset();
    ringWrite_ = ringRead_ = 0;
    fileBackedWanted_ = false;
    urlKind_ = UrlKind::Http;  // nothing to open: the bytes are all here
    flags_ = (flags_ & kKeptAcrossOpens) | kOpenRequested;
    endOfDataRaised_ = false;
  }
  if (length) appendData(bytes, length, length);
  appendData(nullptr, 0, 0);
}

// ---- The network thread's bytes --------------------------------------------------------------

bool ProgressiveDownloadSource::ensureStoreLocked(int64_t total) {
  // Call with lock_ held. The store is made once, at the first bytes, and later blocks go to the
  // same one.
  if (store_) return true;
  // Long downloads go to a temporary file so they do not stay in memory.
  if (total > kMemoryLimit || fileBackedWanted_) {
    // Without a provider, or when the temporary file does not open, store_ stays null and the
    // memory store below takes its place.
    TempFileProvider* provider = host_->tempFileProvider();
    if (provider) {
      auto file = std::make_unique<TempFileByteSource>(provider);
      if (file->open()) {
        store_ = std::move(file);
        fileBacked_ = true;
      }
    }
  }
  if (!store_) {
    store_ = std::make_unique<MemoryByteSource>();
    (void)store_->open();
    fileBacked_ = false;
  }
  // The worker's reading position starts at the beginning, whatever the
  // writer does to the shared position.
  store_->acquire(true);
  int64_t p;
  (void)store_->seek(0, SeekMode::kSet, &p);
  store_->release(true);
  return true;
}

// Appends a block at the store's end. bytesLoaded_ is taken from the store's size after the write,
// not summed up, and keeps its old value when the write fails.
bool ProgressiveDownloadSource::writeBlock(const uint8_t* bytes, uint32_t length) {
  // The worker deletes the store when it ends, under storeLock_.
  ScopedCriticalSection writing(storeLock_);
  ByteSource* store;
  {
    ScopedCriticalSection guard(lock_);
    store = store_.get();
  }
  if (!store) return true;  // the worker has ended: nothing plays these bytes
  // The writer's side passes false and the reading side true. The seek to the end therefore leaves
  // the place where the worker reads next alone.
  store->acquire(false);
  int64_t p = 0, size = 0;
  const bool ok = store->seek(0, SeekMode::kEnd, &p) && store->write(bytes, length) && store->size(&size);
  store->release(false);
  ScopedCriticalSection guard(lock_);
  if (ok) bytesLoaded_ = uint64_t(size);
  return ok;
}

// A chunk without bytes is the end mark. It travels in the same queue as the data, so with 4096
// bytes, 100 bytes and the mark waiting, the end is noted after both blocks are in the store.
bool ProgressiveDownloadSource::writeChunk(const Chunk& c) {
  if (c.bytes) return writeBlock(c.bytes.get(), c.length);
  ScopedCriticalSection writing(storeLock_);
  ByteSource* store;
  {
    ScopedCriticalSection guard(lock_);
    store = store_.get();
  }
  if (store) endOfDownload(store);
  return true;
}

// Replaces the announced length by what was really stored. If the worker has already read up to
// there, as at 5000 of 5000, the end of data is raised here; at 4200 it is left to the worker,
// which meets the end later.
void ProgressiveDownloadSource::endOfDownload(ByteSource* store) {
  int64_t size = 0, at = -1;
  // Taken on the reading side so that tell() gives the worker's position and not the writer's.
  store->acquire(true);
  const bool sized = store->size(&size);
  const bool told = store->tell(&at);
  store->release(true);
  ScopedCriticalSection guard(lock_);
  downloadComplete_ = true;
  if (!sized) {
    // The stream is not closed from here, where locks are held. The request waits for
    // takeCloseWanted.
    closeWanted_ = true;
    return;
  }
  totalLength_ = size;
  bytesLoaded_ = uint64_t(size);
  if (!told || at >= size) raiseEndOfData();
}

// Call with lock_ held. The latch lets the flag be raised once per open or seek: serviceStatus
// clears kEndOfData when play has finished, and without the latch a later pass would raise it
// again and post a second Play.Stop.
void ProgressiveDownloadSource::raiseEndOfData() {
  if (endOfDataRaised_) return;
  endOfDataRaised_ = true;
  flags_ |= kEndOfData;
}

// Takes the download's bytes in order. Null bytes mean the download has ended; a length of 0 with
// bytes present does nothing.
void ProgressiveDownloadSource::appendData(const uint8_t* bytes, uint32_t length, int64_t total) {
  // Writers of the store go one at a time, from taking a block to having
  // written it, so blocks land in the order they came (storeLock_, then lock_).
  ScopedCriticalSection writing(storeLock_);
  if (!bytes) {
    ScopedCriticalSection guard(lock_);
    // 1. The download ended before a byte came: there is no such stream.
    // The status goes out on the player thread.
    if (!store_) {
      flags_ |= kStreamNotFoundDue;
      // lock_ is let go before wakeAll, which calls the host.
      guard.release();
      wakeAll();
      return;
    }
    // 2. A file store: the worker writes the end mark after the bytes.
    if (fileBacked_) {
      // Blocks may still be pending, so the mark queues up behind them instead of completing the
      // download at once.
      pending_.push_back(Chunk{});
      guard.release();
      wakeAll();
      return;
    }
    // 3.
    guard.release();
    (void)writeChunk(Chunk{});
    writing.release();
    wakeAll();
    // Set when the store could not tell its size at the end of the download.
    if (takeCloseWanted()) host_->closeStream();
    return;
  }
  if (!length) return;
  ScopedCriticalSection guard(lock_);
  // 1.
  if (total > 0) totalLength_ = total;
  // 2.
  ensureStoreLocked(total);
  // 3.
  if (!store_->isOpen()) {
    guard.release();
    wakeAll();
    return;
  }
  // 4. A file store: the worker writes the copy unless much is waiting already.
  if (fileBacked_ && length < kPendingLimit && pendingBytes_ + length < kPendingLimit) {
    Chunk c;
    // When no memory is left for the copy the code falls through and writes the caller's bytes
    // directly, so the block is not lost.
    c.bytes.reset(new (std::nothrow) uint8_t[length]);
    if (c.bytes) {
      std::memcpy(c.bytes.get(), bytes, length);
      c.length = length;
      // pendingBytes_ is kept equal to the sum of the waiting chunks' lengths, since it decides
      // whether the next block may still be queued. Each place that takes a chunk off subtracts
      // its length.
      pendingBytes_ += length;
      pending_.push_back(std::move(c));
      guard.release();
      wakeAll();
      return;
    }
  }
  // 5. Written here, after what is pending.
  bool ok = true;
  // The older chunks go first, or this block would land ahead of them in the file. writeChunk
  // enters storeLock_ and lock_ again on the thread that already holds both, so both have to be
  // recursive.
  while (ok && !pending_.empty()) {
    Chunk c = std::move(pending_.front());
    pending_.pop_front();
    pendingBytes_ -= c.length;
    ok = writeChunk(c);
  }
  guard.release();
  // After a failed chunk this block is not written, since it would follow a gap. The stream is
  // closed instead.
  if (ok) ok = writeBlock(bytes, length);
  // The stream's close may let the source go: no lock of it is held then.
  writing.release();
  wakeAll();
  // Nothing of this object may be touched after closeStream.
  if (!ok || takeCloseWanted()) host_->closeStream();
}

// Reads and clears in one step, so one request closes the stream once even when two threads ask.
bool ProgressiveDownloadSource::takeCloseWanted() {
  ScopedCriticalSection guard(lock_);
  const bool wanted = closeWanted_;
  closeWanted_ = false;
  return wanted;
}

bool ProgressiveDownloadSource::writePendingChunks() {
  // At most as many as the ring has room for, and one at least, so a full
  // ring never leaves the worker spinning over chunks it does not write.
  uint32_t budget;
  {
    ScopedCriticalSection guard(lock_);
    budget = std::max<uint32_t>(ringFree(), 1);
  }
  for (;;) {
    // storeLock_ is taken before the chunk leaves the queue. Otherwise the network thread could
    // write a newer block between the removal and the write. It is let go after each chunk, so the
    // network thread gets its turn.
    ScopedCriticalSection writing(storeLock_);
    Chunk c;
    {
      ScopedCriticalSection guard(lock_);
      // The result says whether chunks remain. With 3 free slots and 5 chunks, 3 are written and 2
      // wait; run() then makes another pass without sleeping, so parsing and writing take turns.
      if (budget == 0 || pending_.empty() || stopRequested_) return !pending_.empty();
      budget--;
      c = std::move(pending_.front());
      pending_.pop_front();
      pendingBytes_ -= c.length;
    }
    if (!writeChunk(c)) {
      ScopedCriticalSection guard(lock_);
      // The worker does not close the stream itself: the player thread finds the request in
      // serviceStatus.
      closeWanted_ = true;
    }
  }
}

// ---- The worker ------------------------------------------------------------------------------

void ProgressiveDownloadSource::workerMain(void* self) { static_cast<ProgressiveDownloadSource*>(self)->run(); }

// Brings the worker's own state back to a container not yet recognised: containerKind_ is 0 until
// probe() sets 1 for FLV or 2 for MP4. The store and the shared flags stay as they are.
void ProgressiveDownloadSource::resetParseState() {
  containerKind_ = 0;
  tagIndex_.clear();
  sampleTable_.clear();
  position_ = 0;
  indexEnd_ = 0;
  mp4Reader_.reset();
  xmpScanner_.reset();
  xmpScanPending_ = xmpPending_ = true;
  xmpFound_ = false;
  metadataSent_ = false;
  // These point into sampleTable_, so they must be dropped whenever that table is cleared or
  // replaced.
  pendingExtras_.clear();
  pendingExtraCount_ = 0;
  afterSeek_ = false;
  eosDue_ = false;
  lastAvcWasEnd_ = false;
  hasVideo_ = false;
  isFlv_ = isMp4_ = isHls_ = false;
}

// The worker's loop. One pass writes pending chunks, opens or recognises the input if needed, then
// does one step of a seek or produces the messages for one tag or sample. idle_ starts each pass
// as true and is cleared by a step that got something done; the worker sleeps when it is still
// true and no chunks wait.
void ProgressiveDownloadSource::run() {
  // 1.
  resetParseState();
  for (;;) {
    // 2.
    worker_.suspendPoint();
    uint64_t seen;
    {
      std::lock_guard<std::mutex> g(idleMutex_);
      // Read before the pass does anything, so a wake that comes during the pass leaves the counts
      // unequal and is not taken as served.
      seen = wakeCount_;
    }
    idle_ = true;
    (void)writePendingChunks();
    uint32_t flags;
    ByteSource* store;
    {
      ScopedCriticalSection guard(lock_);
      if (stopRequested_) break;
      flags = flags_;
      store = store_.get();
      // The pass judges by this one snapshot. A download that completes meanwhile wakes the worker
      // again, and the next pass sees it.
      complete_ = downloadComplete_;
      knownLength_ = totalLength_;
    }
    // 3.
    if (flags & kEndOfData) emitEndOfSequence();
    // 4.
    if ((flags & kOpenRequested) && openInput()) continue;
    {
      // A store whose open is asked again came while that open ran: it is
      // parsed after the next open's reset, not now and again from the start.
      ScopedCriticalSection guard(lock_);
      store = (flags_ & kOpenRequested) ? nullptr : store_.get();
    }
    // 5.
    if (store && store->isOpen()) {
      // Runs again on later passes until enough bytes are stored to tell the container.
      if (containerKind_ == 0) probe();
      if (containerKind_ == 2 && xmpScanPending_ && xmpScanner_) {
        store->acquire(true);
        const XmpBoxScanner::Result r = xmpScanner_->scan(store, &abort_, complete_ ? knownLength_ : -1, storedSizeOf(*store));
        store->release(true);
        // kWait means the bytes needed are not here yet, so the scan is tried again on the next
        // pass.
        if (r != XmpBoxScanner::Result::kWait) {
          xmpScanPending_ = false;
          xmpFound_ = r == XmpBoxScanner::Result::kFound;
        }
      }
      // Findings of this pass alone. A lastTimestamp_ of -1 means no tag was read, so the index
      // step below is skipped.
      lastTimestamp_ = -1;
      seekDone_ = endReached_ = seekInvalid_ = false;
      lastKeyframe_ = lastSequenceHeader_ = 0;
      bool seeking;
      {
        ScopedCriticalSection guard(lock_);
        // Read again and not taken from the snapshot, because probe() ends a waiting seek when it
        // has built an MP4 sample table.
        seeking = (flags_ & kSeekInProgress) != 0;
      }
      if (seeking && containerKind_ != 0) seekStep();
      uint32_t freeSlots;
      {
        ScopedCriticalSection guard(lock_);
        // Read once more, since seekStep may have landed. Then the same pass goes on to the first
        // message at the new place.
        seeking = (flags_ & kSeekInProgress) != 0;
        freeSlots = ringFree();
      }
      // Room for the message and what may go before it (configurations, extras).
      if (!seeking && freeSlots > pendingExtraCount_ + 3) {
        if (containerKind_ == 1) produceFlv();
        else if (containerKind_ == 2) produceMp4();
      }
      {
        ScopedCriticalSection guard(lock_);
        // The steps leave their findings in worker fields; they are made visible to the player
        // thread here, in one go. An invalid seek also ends the seek.
        if (endReached_) raiseEndOfData();
        if (seekInvalid_) flags_ = (flags_ | kSeekInvalidDue) & ~kSeekInProgress;
        if (seekDone_) flags_ |= kSeekNotifyDue;
        flags = flags_;
      }
      if (endReached_) emitEndOfSequence();
      // An FLV tag read for the first time joins the index.
      if (containerKind_ == 1 && lastTimestamp_ != -1) {
        // position_ counts tags from the start and equals the index's size only at a tag not met
        // before. With 40 records and a seek back to record 10, tags 10 to 39 just move position_
        // on, and tag 40 is added.
        if (size_t(position_) == tagIndex_.size() && tagIndex_.size() < kMaxTagRecords) {
          if (tagIndex_.capacity() == 0) tagIndex_.reserve(8192);
          tagIndex_.push_back({uint32_t(lastTimestamp_), lastTagPosition_, lastKeyframe_, lastSequenceHeader_});
        }
        position_++;
      }
    }
    // 6.
    bool chunksRemain, stop;
    {
      ScopedCriticalSection guard(lock_);
      chunksRemain = !pending_.empty();
      stop = stopRequested_;
    }
    // Going round at once also covers a stop: the check near the top of the loop then ends it.
    if (chunksRemain || !idle_) continue;
    if (stop) break;
    {
      std::lock_guard<std::mutex> g(idleMutex_);
      // Stores the count from the pass's start, not the current one, for the reason given at
      // waitUntilIdle.
      idleAt_ = seen;
      everIdle_ = true;
    }
    idleChanged_.notify_all();
    host_->workerIdle();
    (void)wake_->wait(PlatformEvent::kInfinite);
  }
  // 7. The network thread holds storeLock_ while it writes; then lock_.
  {
    ScopedCriticalSection store(storeLock_);
    ScopedCriticalSection guard(lock_);
    // Both locks are needed: storeLock_ because a writer uses the store's bare pointer after
    // letting lock_ go, lock_ because others read store_ under it.
    store_.reset();
  }
  resetParseState();
  {
    std::lock_guard<std::mutex> g(idleMutex_);
    // Said last, after the store and the parse state are gone, since the destructor goes on when
    // it sees this.
    workerEnded_ = true;
  }
  idleChanged_.notify_all();
}

// A store that cannot tell its size counts as empty, so callers treat the data as not here yet.
int64_t ProgressiveDownloadSource::storedSizeOf(ByteSource& store) {
  int64_t size = 0;
  return store.size(&size) ? size : 0;
}

// True only when a local file was opened; run() then starts a fresh pass with it. Otherwise the
// pass goes on with whatever store the download has made.
bool ProgressiveDownloadSource::openInput() {
  UrlKind kind;
  std::string path;
  {
    ScopedCriticalSection guard(lock_);
    // Cleared before the work, so an open asked for while this one runs sets the flag again and is
    // not lost.
    flags_ &= ~kOpenRequested;
    kind = urlKind_;
    path = localPath_;
  }
  resetParseState();
  if (kind == UrlKind::File) {
    ByteSource* store;
    {
      ScopedCriticalSection guard(lock_);
      // A store that exists already is opened again and rewound below rather than replaced.
      if (!store_) {
        store_ = std::make_unique<FileByteSource>(path);
        fileBacked_ = false;
      }
      store = store_.get();
    }
    int64_t size = 0;
    const bool opened = store->open() && store->size(&size);
    ScopedCriticalSection guard(lock_);
    if (!opened) {
      // No such file: the stream is not found and the worker stops.
      flags_ |= kStreamNotFoundDue;
      stopRequested_ = true;
      return false;
    }
    store->acquire(true);
    int64_t p;
    (void)store->seek(0, SeekMode::kSet, &p);
    store->release(true);
    totalLength_ = size;
    bytesLoaded_ = uint64_t(size);
    // A local file is complete from the start, so the checks that wait for more bytes do not apply
    // to it.
    downloadComplete_ = true;
    complete_ = true;
    knownLength_ = size;
    return true;
  }
  if (kind == UrlKind::Http || kind == UrlKind::Ftp) {
    // Until the download delivers its first bytes; appendData wakes the worker.
    ScopedCriticalSection guard(lock_);
    // Asking again keeps the open alive: each wake repeats it until the store exists. Then the
    // flag stays clear and the bytes are parsed.
    if (!store_) flags_ |= kOpenRequested;
  }
  return false;
}

// ---- Recognising the container ------------------------------------------------------------

void ProgressiveDownloadSource::probe() {
  // Recognises the container from its first bytes. When too little is stored it returns with
  // containerKind_ still 0, which makes the next pass try again; once the download is complete,
  // that shortage becomes an error status.
  ByteSource* store;
  {
    ScopedCriticalSection guard(lock_);
    store = store_.get();
  }
  store->acquire(true);
  const int64_t stored = storedSizeOf(*store);
  // Kept so that an FLV header that is not all here leaves the reading position as it was.
  int64_t back = 0;
  (void)store->tell(&back);
  uint8_t h[9];
  int64_t p;
  if (stored < 8) {
    store->release(true);
    // A whole file of fewer than 8 bytes is nothing that plays.
    if (complete_) {
      ScopedCriticalSection guard(lock_);
      flags_ |= kStreamNotFoundDue;
      stopRequested_ = true;
    }
    return;
  }
  (void)store->seek(0, SeekMode::kSet, &p);
  (void)readFully(*store, h, 8);
  if (h[0] == 'F' && h[1] == 'L' && h[2] == 'V') {
    // The 9-byte header, then the first PreviousTagSize at its data offset.
    const bool whole = stored >= 13 && store->seek(0, SeekMode::kSet, &p) && readFully(*store, h, 9);
    // The header's data offset is big-endian and a value below the header's own size is raised to
    // it. An offset of 9 puts the first tag at 13, one of 20 puts it at 24.
    const uint32_t offset = std::max<uint32_t>(
        uint32_t(h[5]) << 24 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 8 | h[8], kFlvHeaderBytes);
    uint8_t previous[4];
    if (whole && int64_t(offset) + 4 <= stored && store->seek(offset, SeekMode::kSet, &p) &&
        readFully(*store, previous, 4)) {
      (void)store->tell(&indexEnd_);
      store->release(true);
      isFlv_ = true;
      containerKind_ = 1;
      ScopedCriticalSection guard(lock_);
      // Set before any message can be in the ring; moveIntoPlayQueue holds messages back while
      // this flag is up.
      flags_ |= kPlayStartDue;
      return;
    }
    (void)store->seek(back, SeekMode::kSet, &p);
    store->release(true);
    if (complete_) {
      ScopedCriticalSection guard(lock_);
      flags_ |= kStreamNotFoundDue;
      stopRequested_ = true;
    }
    return;
  }
  // In an MP4 file the first box's type follows its 4-byte size.
  const uint32_t box = uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7];
  if (box == mp4Code("ftyp") || box == mp4Code("moov") || box == mp4Code("wide")) {
    isMp4_ = true;
    if (host_->showsOnStageVideo()) {
      store->release(true);
      handToPlatform();
      return;
    }
    if (!mp4Reader_) mp4Reader_ = std::make_unique<Mp4Reader>();
    if (!xmpScanner_) xmpScanner_ = std::make_unique<XmpBoxScanner>();
    // The file's end is known only once it is all here: before that a movie
    // box after the media is still to come, not missing.
    const int32_t parsed = mp4Reader_->parse(store, &abort_, complete_ ? knownLength_ : -1, -1);
    store->release(true);
    if (parsed == 1) {
      std::vector<Mp4SampleRecord> samples;
      Mp4SampleRecord r;
      bool playable = false;
      // The loop lets in one sample above the limit, so the check below can tell a table that is
      // too long from one that just fits.
      while (samples.size() <= kMaxSamples && mp4Reader_->nextSample(r)) {
        samples.push_back(r);
        playable |= r.kind != Mp4SampleKind::kNone;
      }
      ScopedCriticalSection guard(lock_);
      // A movie whose samples are all of kind kNone counts as having no supported track.
      if (samples.size() > kMaxSamples || !playable) {
        flags_ |= kNoSupportedTrackDue;
        stopRequested_ = true;
        return;
      }
      sampleTable_ = std::move(samples);
      hasVideo_ = mp4Reader_->videoPresent();
      // One slot per track, indexed by the sample's track number and filled by seekMp4.
      pendingExtras_.assign(Mp4Reader::kMaxTracks, nullptr);
      containerKind_ = 2;
      // A seek asked for before the table existed ends here, and play starts at the first sample.
      flags_ = (flags_ & ~kSeekInProgress) | kPlayStartDue;
      return;
    }
    // Broken, or all here and still not whole: it never will be.
    if (mp4Reader_->failed() || complete_) {
      ScopedCriticalSection guard(lock_);
      flags_ |= kFileStructureInvalidDue;
      stopRequested_ = true;
    }
    return;
  }
  store->release(true);
  // An HLS playlist is text and is not cut into messages here; it goes to the platform's player
  // when the stream shows on stage video.
  if (std::memcmp(h, "#EXTM3U", 7) == 0) {
    isHls_ = true;
    if (host_->showsOnStageVideo()) handToPlatform();
    return;
  }
  ScopedCriticalSection guard(lock_);
  // Eight bytes are enough to rule out the known kinds, so this does not wait for the download's
  // end.
  flags_ |= kStreamNotFoundDue;
  stopRequested_ = true;
}

// The worker's part ends with this. serviceStatus sees kPlatformPlayer, drops the other flags and
// passes the URL to the host.
void ProgressiveDownloadSource::handToPlatform() {
  ScopedCriticalSection guard(lock_);
  flags_ |= kPlatformPlayer;
  stopRequested_ = true;
  xmpScanPending_ = xmpPending_ = false;
}

// ---- Producing messages ----------------------------------------------------------------------

void ProgressiveDownloadSource::emitEndOfSequence() {
  // Sends the AVC end of sequence that a finished FLV lacks, for SWF version 11 and up.
  if (swfVersion_ < 11 || !eosDue_) return;
  ScopedCriticalSection guard(lock_);
  // eosDue_ stays set when the ring is full, and later passes try again while kEndOfData is up.
  if (ringFree() == 0) return;
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(uint8_t(TagType::kVideo), 5, eosTimestamp_);
  if (!m) return;
  // 0x17 is a keyframe of codec 7, AVC; the 0x02 after it marks the end of the sequence.
  m->payload()[0] = 0x17;
  m->payload()[1] = 0x02;
  pushRing(std::move(m));
  eosDue_ = false;
}

// Reads one tag from elsewhere and puts the position back, so the tag order in produceFlv is not
// disturbed. Null when the tag cannot be read whole.
std::unique_ptr<RtmpMessage> ProgressiveDownloadSource::readTagAt(int64_t position) {
  ByteSource* store;
  {
    ScopedCriticalSection guard(lock_);
    store = store_.get();
  }
  store->acquire(true);
  int64_t back = 0, p;
  (void)store->tell(&back);
  std::unique_ptr<RtmpMessage> m;
  uint8_t h[RtmpMessage::kHeaderBytes];
  if (store->seek(position, SeekMode::kSet, &p) && p == position && readFully(*store, h, sizeof h)) {
    m = RtmpMessage::create(h);
    if (m && m->dataSize() && !readFully(*store, m->payload(), m->dataSize())) m.reset();
  }
  (void)store->seek(back, SeekMode::kSet, &p);
  store->release(true);
  return m;
}

// Reads the tag at the reading position, notes what the index and the end check need, and pushes
// it to the ring. The position is left at the next tag.
void ProgressiveDownloadSource::produceFlv() {
  ByteSource* store;
  {
    ScopedCriticalSection guard(lock_);
    store = store_.get();
  }
  store->acquire(true);
  int64_t at = 0, p;
  (void)store->tell(&at);
  lastTagPosition_ = at;
  const int64_t stored = storedSizeOf(*store);
  uint8_t h[RtmpMessage::kHeaderBytes];
  // A tag is taken only when it is all here (its PreviousTagSize too, until
  // the download is complete); otherwise the position stays at its start.
  bool whole = stored - at >= RtmpMessage::kHeaderBytes;
  uint32_t size = 0;
  if (whole) {
    whole = readFully(*store, h, sizeof h);
    size = tagDataSize(h);
    // A tag with 300 bytes of payload needs 315 stored bytes while the download runs (11 + 300 +
    // 4) and 311 once it is complete, as the last tag may lack its trailing size.
    whole = whole && stored - at >= int64_t(RtmpMessage::kHeaderBytes) + size + (complete_ ? 0 : 4);
  }
  if (!whole) {
    (void)store->seek(at, SeekMode::kSet, &p);
    store->release(true);
    // All there is: what is left is a cut-off tag that never completes.
    if (complete_) endReached_ = true;
    return;
  }
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(h);
  bool ok = m != nullptr;
  if (ok && size) ok = readFully(*store, m->payload(), size);
  if (!ok) {
    // No memory for it: pass over the tag.
    (void)store->seek(at + RtmpMessage::kHeaderBytes + size + 4, SeekMode::kSet, &p);
    store->release(true);
    return;
  }
  uint8_t previous[4];
  // How much came is not checked: at the end of a complete file these 4 bytes may be missing.
  uint32_t got = 0;
  (void)store->read(previous, 4, &got);
  int64_t end = at;
  (void)store->tell(&end);
  store->release(true);

  const uint32_t ts = m->timestamp();
  lastTimestamp_ = int32_t(ts);
  lastKeyframe_ = 0;
  lastSequenceHeader_ = 0;
  // 9 marks an AAC and 6 an AVC configuration in the index, which is how the configurations are
  // found again after a seek.
  if (m->isAacSequenceHeader()) lastSequenceHeader_ = 9;
  if (m->type() == uint8_t(TagType::kVideo)) {
    hasVideo_ = true;
    if (m->dataSize()) videoCodec_ = m->videoCodecId();
    if (m->isAvcSequenceHeader()) lastSequenceHeader_ = 6;
    if (m->isKeyframe()) lastKeyframe_ = 1;
    if (m->isAvc()) {
      lastAvcWasEnd_ = m->isAvcEndOfSequence();
      // An end found in the file cancels one of our own. For other AVC tags the end, if needed, is
      // due 1 ms after the tag.
      if (lastAvcWasEnd_) eosDue_ = false;
      else eosTimestamp_ = ts + 1;
    }
  }
  if (knownLength_ >= 0 && end >= knownLength_) {
    endReached_ = true;
    // An AVC stream that did not end its sequence gets an end of its own.
    if (videoCodec_ == int32_t(VideoCodecId::kAvc) && !lastAvcWasEnd_) eosDue_ = true;
  }
  // Moves on for new tags only. seekFlv continues the index from here, so replaying old tags must
  // not pull it back.
  if (size_t(position_) >= tagIndex_.size()) indexEnd_ = end;
  std::vector<std::unique_ptr<RtmpMessage>> before;
  if (afterSeek_ && m->type() == uint8_t(TagType::kVideo) && m->isKeyframe() && !m->isAvcSequenceHeader()) {
    afterSeek_ = false;
    // After a seek the decoders start again from the configurations.
    if (m->isAvc()) {
      const TagRecord* avc = nullptr;
      const TagRecord* aac = nullptr;
      // The last configuration of each kind at or before the keyframe wins: with AVC headers at 0
      // and 9000, a keyframe at 12000 gets the one from 9000.
      for (const TagRecord& r : tagIndex_) {
        if (r.timestamp > ts) break;
        if (r.sequenceHeader == 6) avc = &r;
        if (r.sequenceHeader == 9) aac = &r;
      }
      for (const TagRecord* r : {avc, aac}) {
        if (!r) continue;
        if (std::unique_ptr<RtmpMessage> c = readTagAt(r->position)) {
          // Restamped to the keyframe's time, or the queue would get a message from long before
          // the new position.
          c->setTimestamp(ts);
          before.push_back(std::move(c));
        }
      }
    }
  }
  // Configurations and keyframe go in under one lock, with the configurations ahead, so the player
  // thread cannot take one part and miss the rest.
  ScopedCriticalSection guard(lock_);
  for (std::unique_ptr<RtmpMessage>& c : before) pushRing(std::move(c));
  pushRing(std::move(m));
  idle_ = false;
}

bool ProgressiveDownloadSource::readSample(const Mp4SampleRecord& r, std::vector<uint8_t>& out) {
  ByteSource* store;
  {
    ScopedCriticalSection guard(lock_);
    store = store_.get();
  }
  // The limit of a message's 24-bit length again.
  if (r.size < 0 || r.size > 0xFFFFFF) return false;
  store->acquire(true);
  const int64_t stored = storedSizeOf(*store);
  int64_t p;
  // False while the sample's bytes are not all stored. Samples are read by absolute offset, so the
  // position need not be restored afterwards.
  bool ok = r.offset >= 0 && r.offset + r.size <= stored;
  if (ok) {
    out.resize(size_t(r.size));
    ok = store->seek(r.offset, SeekMode::kSet, &p) && (r.size == 0 || readFully(*store, out.data(), uint32_t(r.size)));
  }
  store->release(true);
  return ok;
}

// Collects the messages for one sample, with whatever has to go before it, and pushes them
// together. When the sample's bytes are not here yet, position_ stays and the same sample is tried
// on a later pass.
void ProgressiveDownloadSource::produceMp4() {
  if (size_t(position_) >= sampleTable_.size()) {
    endReached_ = true;
    return;
  }
  std::vector<std::unique_ptr<RtmpMessage>> out;
  // 1. Script data the file lacks, at 0, before the first sample.
  if (!metadataSent_) {
    // Set even when play is not at the first sample: the metadata is then skipped for good, not
    // sent late.
    metadataSent_ = true;
    if (position_ == 0)
      if (std::unique_ptr<RtmpMessage> m = dataMessageOf(mp4Reader_->buildMetaData(amf3Data_), amf3Data_))
        out.push_back(std::move(m));
  }
  if (xmpFound_ && xmpPending_) {
    xmpPending_ = false;
    if (std::unique_ptr<RtmpMessage> m = dataMessageOf(Mp4Reader::buildXmpData(amf3Data_, xmpScanner_->text()), amf3Data_))
      out.push_back(std::move(m));
  }
  const Mp4SampleRecord& r = sampleTable_[size_t(position_)];
  std::vector<uint8_t> bytes;
  if (!readSample(r, bytes)) {
    // Not here yet; when the download is complete it never will be.
    if (complete_) endReached_ = true;
    ScopedCriticalSection guard(lock_);
    for (std::unique_ptr<RtmpMessage>& m : out) pushRing(std::move(m));
    // The script data is marked as sent, so it has to be pushed even though the sample is missing.
    if (!out.empty()) idle_ = false;
    return;
  }
  const uint32_t now = uint32_t(r.decodeTime);
  // 2. Text and image samples due since a seek.
  for (const Mp4SampleRecord*& extra : pendingExtras_) {
    if (!extra) continue;
    std::vector<uint8_t> eb;
    if (readSample(*extra, eb))
      if (std::unique_ptr<RtmpMessage> m = mp4Reader_->messageFor(*extra, eb.data(), eb.size(), amf3Data_)) {
        // Restamped to the current sample, as the original time lies before the seek's new
        // position.
        m->setTimestamp(now);
        out.push_back(std::move(m));
      }
    extra = nullptr;
    pendingExtraCount_--;
  }
  // 3. After a seek the decoders start again from the configurations.
  if (afterSeek_ && r.kind == Mp4SampleKind::kAvc && r.sync) {
    afterSeek_ = false;
    const Mp4SampleRecord* avc = nullptr;
    const Mp4SampleRecord* aac = nullptr;
    for (const Mp4SampleRecord& s : sampleTable_) {
      // The table is in decode order, so the search can stop at the first later sample; the last
      // configuration seen is the one in force.
      if (s.decodeTime > r.decodeTime) break;
      if (s.kind == Mp4SampleKind::kAvcConfig) avc = &s;
      if (s.kind == Mp4SampleKind::kAacConfig) aac = &s;
    }
    for (const Mp4SampleRecord* c : {avc, aac}) {
      std::vector<uint8_t> cb;
      if (c && readSample(*c, cb))
        if (std::unique_ptr<RtmpMessage> m = mp4Reader_->messageFor(*c, cb.data(), cb.size(), amf3Data_)) {
          // The configuration takes the frame type of the sample it prepares, here a sync sample,
          // hence 0x17.
          if (c == avc) m->payload()[0] = r.sync ? 0x17 : 0x27;
          m->setTimestamp(now);
          out.push_back(std::move(m));
        }
    }
  }
  // 4.
  if (std::unique_ptr<RtmpMessage> m = mp4Reader_->messageFor(r, bytes.data(), bytes.size(), amf3Data_)) {
    lastTimestamp_ = m->timestamp();
    out.push_back(std::move(m));
  }
  position_++;
  // 5.
  if (size_t(position_) >= sampleTable_.size()) endReached_ = true;
  ScopedCriticalSection guard(lock_);
  for (std::unique_ptr<RtmpMessage>& m : out) pushRing(std::move(m));
  idle_ = false;
}

// ---- Seeking ---------------------------------------------------------------------------------

void ProgressiveDownloadSource::seek(uint32_t targetMs) {
  {
    ScopedCriticalSection guard(lock_);
    // The end of the data is behind the new position until it is met again.
    flags_ = (flags_ | kSeekInProgress) & ~kEndOfData;
    // Lifts the latch so that the end is reported again when play reaches it from the new
    // position.
    endOfDataRaised_ = false;
    // One target is kept, so of several seeks made before the worker looks, the last one counts.
    seekTargetMs_ = targetMs;
  }
  wakeAll();
}

// Runs once per pass while the seek is in progress. An FLV seek may need many passes, an MP4 seek
// takes one.
void ProgressiveDownloadSource::seekStep() {
  eosDue_ = false;
  // Messages from the old position must not reach the queue after the seek.
  emptyRing();
  uint32_t target;
  {
    ScopedCriticalSection guard(lock_);
    target = seekTargetMs_;
  }
  if (target == 0) host_->restartFromBeginning();
  if (containerKind_ == 1) seekFlv(target);
  else seekMp4(target);
}

// Puts the store's reading position and position_ on the same tag, which produceFlv and the index
// step rely on, and ends the seek. afterSeek_ makes the next keyframe bring its configurations
// along.
void ProgressiveDownloadSource::landOnRecord(size_t i) {
  ByteSource* store;
  {
    ScopedCriticalSection guard(lock_);
    store = store_.get();
  }
  store->acquire(true);
  int64_t p;
  (void)store->seek(tagIndex_[i].position, SeekMode::kSet, &p);
  store->release(true);
  position_ = int32_t(i);
  afterSeek_ = true;
  ScopedCriticalSection guard(lock_);
  flags_ &= ~kSeekInProgress;
}

void ProgressiveDownloadSource::seekFlv(uint32_t target) {
  // With the index reaching past the target: the last tag at or before it,
  // then (with video) the first keyframe from there.
  if (!tagIndex_.empty() && tagIndex_.back().timestamp >= target) {
    // upper_bound gives the first record after the target, so one back is the last at or before
    // it. With times 0, 40, 40, 80 and target 50 it gives 3, and i becomes 2.
    size_t i = size_t(std::upper_bound(tagIndex_.begin(), tagIndex_.end(), target,
                                       [](uint32_t t, const TagRecord& r) { return t < r.timestamp; }) -
                      tagIndex_.begin());
    i = i ? i - 1 : 0;
    bool found = true;
    if (hasVideo_) {
      while (i < tagIndex_.size() && !tagIndex_[i].keyframe) i++;
      // With no keyframe from there to the index's end, the search goes on by indexing further
      // tags below.
      found = i < tagIndex_.size();
    }
    if (found) {
      // What shares the keyframe's time (its sound, its data) goes with it.
      if (swfVersion_ >= 8)
        while (i > 0 && tagIndex_[i - 1].timestamp == tagIndex_[i].timestamp) i--;
      landOnRecord(i);
      seekDone_ = swfVersion_ >= 8;
      return;
    }
  }
  // Beyond the index: one tag per pass is read, indexed and passed over.
  ByteSource* store;
  {
    ScopedCriticalSection guard(lock_);
    store = store_.get();
  }
  store->acquire(true);
  const int64_t stored = storedSizeOf(*store);
  int64_t p;
  // The first two payload bytes tell a keyframe or a configuration, so the rest of the tag is not
  // read. The zeros cover tags with a shorter payload.
  uint8_t h[RtmpMessage::kHeaderBytes + 2] = {};
  bool ok = stored - indexEnd_ >= RtmpMessage::kHeaderBytes && store->seek(indexEnd_, SeekMode::kSet, &p) &&
            readFully(*store, h, RtmpMessage::kHeaderBytes);
  const uint32_t size = ok ? tagDataSize(h) : 0;
  ok = ok && stored - indexEnd_ >= int64_t(RtmpMessage::kHeaderBytes) + size + 4;
  if (ok && size) (void)readFully(*store, h + RtmpMessage::kHeaderBytes, std::min<uint32_t>(size, 2));
  store->release(true);
  if (ok && tagIndex_.size() < kMaxTagRecords) {
    TagRecord r;
    r.timestamp = tagTimestamp(h);
    r.position = indexEnd_;
    const uint8_t first = size ? h[11] : 0, second = size > 1 ? h[12] : 0;
    if (h[0] == uint8_t(TagType::kVideo)) {
      hasVideo_ = true;
      r.keyframe = size && (first >> 4) == 1;
      // Low nibble 7 is AVC and a second byte of 0 a configuration. Frame type 5 is a command
      // frame, whose second byte means something else.
      if (size > 1 && (first & 0x0F) == 7 && second == 0 && (first >> 4) != 5) r.sequenceHeader = 6;
    } else if (h[0] == uint8_t(TagType::kAudio) && size > 1 && (first >> 4) == 10 && second == 0) {
      r.sequenceHeader = 9;
    }
    tagIndex_.push_back(r);
    indexEnd_ += RtmpMessage::kHeaderBytes + size + 4;
    if (swfVersion_ == 8) seekDone_ = true;
    // The seek stays in progress, so the next pass starts over with the longer index.
    idle_ = false;
    return;
  }
  // The target lies beyond what is stored (or the tag there is broken).
  const bool ended = complete_;
  // Below version 8, with the download still running, nothing is done: the seek stays open and is
  // tried again when more bytes wake the worker.
  if (swfVersion_ >= 8 || ended) {
    size_t valid = 0;
    if (!tagIndex_.empty()) {
      // The last place to play from is the last keyframe, or without video simply the last tag.
      valid = hasVideo_ ? 0 : tagIndex_.size() - 1;
      if (hasVideo_)
        for (size_t i = tagIndex_.size(); i-- > 0;)
          if (tagIndex_[i].keyframe) {
            valid = i;
            break;
          }
    }
    {
      ScopedCriticalSection guard(lock_);
      // serviceStatus shows this time as the details of Seek.InvalidTime.
      lastValidSeekMs_ = tagIndex_.empty() ? 0 : tagIndex_[valid].timestamp;
    }
    seekInvalid_ = swfVersion_ >= 8;
    if (ended && stored - indexEnd_ < RtmpMessage::kHeaderBytes + 4) endReached_ = true;
    // The play goes on from the last place a seek could reach.
    if (!tagIndex_.empty()) landOnRecord(valid);
    else {
      ScopedCriticalSection guard(lock_);
      flags_ &= ~kSeekInProgress;
    }
    // After landing on a record there are tags left to play, so the end is kept for the case of an
    // empty index.
    if (!tagIndex_.empty()) endReached_ = false;
  }
}

void ProgressiveDownloadSource::seekMp4(uint32_t target) {
  // The table covers the whole movie, so a target past its last sample cannot become valid later.
  // position_ is left alone and run() ends the seek because seekInvalid_ is set.
  if (sampleTable_.empty() || uint32_t(sampleTable_.back().decodeTime) < target) {
    endReached_ = true;
    seekInvalid_ = true;
    uint32_t valid = 0;
    for (const Mp4SampleRecord& r : sampleTable_)
      if (!hasVideo_ || (isVideoSampleKind(r.kind) && r.sync)) valid = uint32_t(r.decodeTime);
    ScopedCriticalSection guard(lock_);
    lastValidSeekMs_ = valid;
    return;
  }
  size_t i = size_t(std::upper_bound(sampleTable_.begin(), sampleTable_.end(), target,
                                     [](uint32_t t, const Mp4SampleRecord& r) { return t < uint32_t(r.decodeTime); }) -
                    sampleTable_.begin());
  i = i ? i - 1 : 0;
  if (hasVideo_) {
    // Goes back to the sync sample at or before the target, where seekFlv goes forward. From
    // sample 70, with sync samples at 0 and 50, it stops at 50. If there is none, k wraps round to
    // the largest value and play starts at 0.
    size_t k = i + 1;
    while (k-- > 0)
      if (isVideoSampleKind(sampleTable_[k].kind) && sampleTable_[k].sync) break;
    i = k == size_t(-1) ? 0 : k;
  }
  while (i > 0 && sampleTable_[i - 1].decodeTime == sampleTable_[i].decodeTime) i--;
  position_ = int32_t(i);
  seekDone_ = true;
  afterSeek_ = true;
  {
    ScopedCriticalSection guard(lock_);
    flags_ &= ~kSeekInProgress;
  }
  // The text and pictures on show at the new position come again.
  std::fill(pendingExtras_.begin(), pendingExtras_.end(), nullptr);
  pendingExtraCount_ = 0;
  // Later samples overwrite earlier ones, so each track ends up with its latest text or image
  // before the new position. The count rises just for a slot that was empty; run() adds it to the
  // room it asks for.
  for (size_t k = 0; k < i; k++) {
    const Mp4SampleRecord& r = sampleTable_[k];
    if (!isExtraSampleKind(r.kind) || r.track >= pendingExtras_.size()) continue;
    if (!pendingExtras_[r.track]) pendingExtraCount_++;
    pendingExtras_[r.track] = &r;
  }
}

// ---- The player thread's service -------------------------------------------------------------

void ProgressiveDownloadSource::moveIntoPlayQueue() {
  PlaybackMessageQueue& queue = host_->playQueue();
  // The buffer must also exceed this floor before moving stops: with a buffer time of 100 and a
  // floor of 500, messages are moved until more than 500 is queued.
  const uint32_t floor = host_->minProgressiveBuffer();
  bool moved = false;
  int n = 0;
  // At most one ring's worth per call, so a worker that keeps refilling the ring cannot hold the
  // player thread here.
  for (; n < int(kRingSize); n++) {
    std::unique_ptr<RtmpMessage> m;
    {
      // queue.lock comes before lock_ here, in serviceStatus and in servicePreload. The reverse
      // order in one place could deadlock.
      ScopedCriticalSection q(queue.lock);
      // Enough is queued: no more than the buffer time ahead.
      const uint32_t bufferTime = queue.bufferTime();
      const bool audioSpans =
          queue.head(MessageChannel::kAudio) && queue.channelDuration(MessageChannel::kAudio) >= bufferTime;
      if ((host_->streamAudioCodec() == kNoAudioCodec || audioSpans) &&
          queue.bufferLength(false) > std::max(bufferTime, floor) && !queue.buffering)
        break;
      ScopedCriticalSection g(lock_);
      // A start the worker found meanwhile goes out first, at the next
      // frame: its messages, moved now, would fill the buffer and post
      // Buffer.Full before Play.Start. Tested under the lock the worker
      // sets the flag under, before its first message can be in the ring.
      if (flags_ & kPlayStartDue) break;
      m = popRing();
    }
    if (!m) break;
    const uint8_t type = m->type();
    // Audio, video and the two data types are passed on; a message of another type is dropped.
    if (type == 8 || type == 9 || type == 15 || type == 18) queue.enqueue(std::move(m));
    moved = true;
  }
  // Slots have become free, and a worker that slept on a full ring needs the wake to go on.
  if (moved || n == int(kRingSize)) wakeAll();
}

// Called on the player thread to report what the worker found and feed the queue. Due flags are
// taken and cleared under the lock, then posted without it; a flag raised meanwhile waits for the
// next call. After a post that returns false the object is gone, hence the returns.
void ProgressiveDownloadSource::serviceStatus() {
  uint32_t taken, flags;
  {
    // 1.
    ScopedCriticalSection guard(lock_);
    if (ringRead_ == ringWrite_ && flags_ == 0) return;
    // 2.
    if (flags_ & kPlatformPlayer) {
      taken = kPlatformPlayer;
      flags_ = 0;
    } else {
      // kEndOfData and kSeekInProgress are not taken: they describe a state that lasts, not a
      // status to post once.
      taken = flags_ & (kPlayStartDue | kStreamNotFoundDue | kSeekInvalidDue | kSeekNotifyDue |
                        kFileStructureInvalidDue | kNoSupportedTrackDue);
      flags_ &= ~taken;
    }
    flags = flags_;
  }
  if (takeCloseWanted()) {
    host_->closeStream();
    return;
  }
  const std::string invalidDetails = secondsText([this] {
    ScopedCriticalSection guard(lock_);
    return lastValidSeekMs_;
  }());
  // 3. While seeking only the seek's own findings go out.
  if (flags & kSeekInProgress) {
    if ((taken & kPlayStartDue) && !postStatus("NetStream.Play.Start", "status", "")) return;
    if ((taken & kStreamNotFoundDue) && !postStatus("NetStream.Play.StreamNotFound", "error", "")) return;
    if ((taken & kSeekInvalidDue) && !postStatus("NetStream.Seek.InvalidTime", "error", invalidDetails)) return;
    if ((taken & kSeekNotifyDue) && !postStatus("NetStream.Seek.Notify", "status", "")) return;
    // No messages are moved during a seek, so those still in the ring stay there for the worker to
    // discard.
    wakeAll();
    return;
  }
  // 4.
  PlaybackMessageQueue& queue = host_->playQueue();
  bool finished = false;
  if (!(taken & kPlatformPlayer) && queue.bufferTime() != 0) moveIntoPlayQueue();
  if (flags & kEndOfData) {
    ScopedCriticalSection q(queue.lock);
    ScopedCriticalSection g(lock_);
    // Play has finished when both the ring and the queue are empty. Until then kEndOfData stays
    // set and each call checks again, so Play.Stop does not overtake the last messages.
    const uint32_t length = queue.bufferLength(true);
    queue.markEnded();
    if (ringRead_ == ringWrite_ && length == 0) {
      flags_ &= ~kEndOfData;
      finished = true;
    } else {
      queue.checkFull(nullptr);
    }
  }
  // 5.
  if (taken & kPlatformPlayer) {
    host_->playOnPlatform(url());
    return;
  }
  // 6.
  if ((taken & kPlayStartDue) && !postStatus("NetStream.Play.Start", "status", "")) return;
  if ((taken & kStreamNotFoundDue) && !postStatus("NetStream.Play.StreamNotFound", "error", "")) return;
  if ((taken & kSeekInvalidDue) && !postStatus("NetStream.Seek.InvalidTime", "error", invalidDetails)) return;
  if ((taken & kSeekNotifyDue) && !postStatus("NetStream.Seek.Notify", "status", "")) return;
  if (finished) {
    // Buffer levels the interval still holds back were reached before the
    // end: they go out now, not after the stop.
    addRef();
    // Posting the levels may drop the last outside reference, so the object is held and checked as
    // in postStatus.
    queue.dispatchBufferLevels();
    if (refCount_.fetch_sub(1) == 1) {
      delete this;
      return;
    }
    if (swfVersion_ <= 10 && !postStatus("NetStream.Buffer.Flush", "status", "")) return;
    if (!postStatus("NetStream.Play.Stop", "status", "")) return;
  }
  if ((taken & kFileStructureInvalidDue) && !postStatus("NetStream.Play.FileStructureInvalid", "status", "")) return;
  if ((taken & kNoSupportedTrackDue) && !postStatus("NetStream.Play.NoSupportedTrackFound", "status", "")) return;
}

// While preloading, data messages go into the queue and audio and video are taken from the ring
// and dropped, so the worker can move on to later data.
void ProgressiveDownloadSource::servicePreload() {
  PlaybackMessageQueue& queue = host_->playQueue();
  if (ringCount() == 0 || queue.bufferTime() == 0) return;
  for (uint32_t n = 0; n < kRingSize; n++) {
    std::unique_ptr<RtmpMessage> m;
    {
      ScopedCriticalSection q(queue.lock);
      ScopedCriticalSection g(lock_);
      m = popRing();
    }
    if (!m) break;
    const uint8_t type = m->type();
    if (type == 15 || type == 18) {
      queue.appendData(std::move(m));
      ScopedCriticalSection g(lock_);
      // New data arms the marker again, so each run of data messages is closed by one marker, at
      // the first later message whose time is not 0.
      preloadMarkerSent_ = false;
    } else if (m->timestamp() != 0) {
      ScopedCriticalSection g(lock_);
      if (!preloadMarkerSent_) {
        // The end of the preloaded data: an empty data message at 0.
        preloadMarkerSent_ = true;
        if (std::unique_ptr<RtmpMessage> mark = RtmpMessage::create(18, 0, 0)) queue.appendData(std::move(mark));
      }
    }
    // Wakes the worker after each message, as its slot can be filled again.
    wakeAll();
  }
}

}  // namespace qz::media
