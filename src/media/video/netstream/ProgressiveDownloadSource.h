#pragma once
// The bytes of a progressively played file turned into a stream's messages.
// Bytes come from the HTTP load of the stream's URL (appendData per block),
// from a data input, or from a local file the source opens itself; they are
// stored in memory or in a temporary file. A worker thread, "File stream",
// recognises the container (FLV, MP4 family, HLS playlist), cuts FLV tags
// or MP4 samples into FLV-headed messages and puts them into a ring of 256;
// the player thread moves them from the ring into the stream's playback
// queue as fast as its buffer time allows and turns the worker's findings
// into NetStatus events. Seeks are served here: by an index of the FLV tags
// read so far, or by the MP4 sample table.
//
// Threads: the network thread (appendData), the worker, the player thread
// (open, seek, serviceStatus, servicePreload). `lock_` guards the ring, the
// flags, the pending chunks and the store pointer; `storeLock_` orders the
// store's writers; the worker's parse state is its own. Store I/O runs outside `lock_`, each side bracketing its use
// with the store's acquire and release, so the worker's reading position
// survives the network thread's writes. The player thread takes the playback
// queue's lock before `lock_`.
//
// Counted: the stream holds one reference; each status delivery holds
// another, so a script that closes the stream from its handler does not pull
// the source from under the delivery.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/video/containers/Mp4Reader.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/containers/StreamStatusSink.h"
#include "memory/heap/Locks.h"
#include "memory/heap/PlatformEvent.h"
#include "memory/heap/Thread.h"

namespace qz {
class TempFileProvider;
class UrlRecord;
enum class UrlKind : int32_t;
}  // namespace qz

namespace qz::media {

class ByteSource;
class PlaybackMessageQueue;

/// The stream that owns a download source.
class DownloadSourceHost : public StreamStatusSink {
 public:
  /// The stream's playback queue (its lock is taken before the source's).
  virtual PlaybackMessageQueue& playQueue() = 0;
  /// Wakes the stream's data feeder (messages arrived, or room was made).
  virtual void wakeFeeder() {}
  /// A write to the store failed: the stream closes.
  virtual void closeStream() {}
  /// The lowest buffer time of a progressive play (minProgressiveBufferMs).
  virtual uint32_t minProgressiveBuffer() const { return 2000; }
  /// The engine's audio codec id; 2048 when the stream has no sound.
  virtual int32_t streamAudioCodec() const { return 2048; }
  /// The stream's first Video display is shown through a stage video.
  virtual bool showsOnStageVideo() const { return false; }
  /// A seek to 0: the play restarts from the beginning (feeder stopped,
  /// queues flushed, the ring emptied, feeder started). Called on the worker.
  virtual void restartFromBeginning() {}
  /// The URL goes to the platform's own player (player thread).
  virtual void playOnPlatform(const std::string& url) { (void)url; }
  /// Where temporary files come from; null: memory only.
  virtual TempFileProvider* tempFileProvider() { return nullptr; }
  /// The player's mapping of a URL (the URL itself when none).
  virtual std::string mapUrl(const std::string& url) { return url; }
  /// The worker finished a pass with nothing left to do and goes to sleep.
  virtual void workerIdle() {}
  /// A status with its details text ("NetStream.Seek.InvalidTime" gives the
  /// last valid time in seconds); player thread.
  virtual void postStatusWithDetails(const char* code, const char* level, const std::string& description,
                                     const std::string& details) {
    (void)details;
    postStatus(code, level, description);
  }

 protected:
  ~DownloadSourceHost() = default;
};

class ProgressiveDownloadSource {
 public:
  static constexpr uint32_t kRingSize = 256;
  static constexpr uint32_t kThreadId = 102;
  /// A download announced as larger goes to a temporary file.
  static constexpr int64_t kMemoryLimit = 0x40000000;
  /// Blocks and pending chunks up to this are copied for the worker to write.
  static constexpr uint32_t kPendingLimit = 0x4000000;

  /// `flags` bits: requests and findings.
  enum Flag : uint32_t {
    kOpenRequested = 0x1,
    kKeptAcrossOpens = 0x2,
    kSeekInProgress = 0x4,
    kPlayStartDue = 0x8,
    kEndOfData = 0x10,
    kStreamNotFoundDue = 0x20,
    kSeekInvalidDue = 0x40,
    kSeekNotifyDue = 0x80,
    kFileStructureInvalidDue = 0x100,
    kNoSupportedTrackDue = 0x200,
    kPlatformPlayer = 0x400,
  };

  /// One FLV tag read so far.
  struct TagRecord {
    uint32_t timestamp = 0;
    int64_t position = 0;
    uint16_t keyframe = 0;
    uint16_t sequenceHeader = 0;  ///< 9 AAC, 6 AVC, 0 none.
  };

  /// Starts the worker. `amf3Data`: data built from MP4 files is AMF3 (the
  /// stream has a script owner).
  ProgressiveDownloadSource(DownloadSourceHost* host, int32_t swfVersion, bool amf3Data);
  ProgressiveDownloadSource(const ProgressiveDownloadSource&) = delete;
  ProgressiveDownloadSource& operator=(const ProgressiveDownloadSource&) = delete;

  void addRef() { refCount_.fetch_add(1); }
  /// Deletes the source when the last reference goes.
  void release();

  // ---- Player thread ---------------------------------------------------------------
  /// Plays `url` (the final URL after redirects): a file URL is opened here,
  /// an HTTP or FTP one waits for appendData.
  bool open(const UrlRecord& url);
  /// Plays the bytes of a data input, all there at once.
  void openDataInput(const uint8_t* bytes, uint32_t length);
  /// Seeks to `targetMs` (the playback queue is flushed by the stream).
  void seek(uint32_t targetMs);
  /// Each frame: moves messages into the playback queue, ends the stream,
  /// posts the findings.
  void serviceStatus();
  /// Each frame in preload mode: only the data messages, then one end mark.
  void servicePreload();
  void emptyRing();

  // ---- Network thread ----------------------------------------------------------------
  /// A received block (`total`: the announced length, 0 or less unknown);
  /// null `bytes`: the download has ended.
  void appendData(const uint8_t* bytes, uint32_t length, int64_t total);

  // ---- Any thread --------------------------------------------------------------------
  void wakeAll();
  /// Waits (up to `timeoutMs`) until the worker has finished a pass begun
  /// after the last wake and sleeps with nothing to do, or has ended.
  bool waitUntilIdle(uint32_t timeoutMs);
  uint32_t flags() const;
  uint64_t bytesLoaded() const;
  int64_t totalLength() const;
  bool downloadComplete() const;
  bool fileBacked() const;
  uint32_t ringCount() const;
  /// Bytes received but not yet written to a file store.
  uint64_t pendingBytes() const;
  /// 0 unknown, 1 FLV, 2 MP4.
  uint32_t containerKind() const { return containerKind_.load(); }
  std::string url() const;

 private:
  struct Chunk {
    std::unique_ptr<uint8_t[]> bytes;  ///< Null: the end of the download.
    uint32_t length = 0;
  };
  static constexpr uint32_t kFlvHeaderBytes = 9;

  ~ProgressiveDownloadSource();
  static void workerMain(void* self);
  void run();
  /// Delivers a status holding a reference; false when the source went meanwhile.
  bool postStatus(const char* code, const char* level, const std::string& details);

  // The ring, under lock_.
  uint32_t ringFree() const;
  void pushRing(std::unique_ptr<RtmpMessage> m);
  std::unique_ptr<RtmpMessage> popRing();

  // The store.
  bool ensureStoreLocked(int64_t total);
  /// Appends at the end of the store (outside lock_); false when it failed.
  bool writeBlock(const uint8_t* bytes, uint32_t length);
  bool writeChunk(const Chunk& c);
  void endOfDownload(ByteSource* store);
  /// Sets kEndOfData once per position (under lock_).
  void raiseEndOfData();
  /// Writes pending chunks (as many as the ring has room, one at least);
  /// true when some remain.
  bool writePendingChunks();
  bool takeCloseWanted();
  static int64_t storedSizeOf(ByteSource& store);

  // The worker.
  void resetParseState();
  /// True when the next pass should start at once.
  bool openInput();
  void probe();
  void handToPlatform();
  void emitEndOfSequence();
  void produceFlv();
  void produceMp4();
  void seekStep();
  void seekFlv(uint32_t target);
  void seekMp4(uint32_t target);
  void landOnRecord(size_t index);
  std::unique_ptr<RtmpMessage> readTagAt(int64_t position);
  bool readSample(const Mp4SampleRecord& r, std::vector<uint8_t>& out);

  // The player thread.
  void moveIntoPlayQueue();

  DownloadSourceHost* host_;
  const int32_t swfVersion_;
  const bool amf3Data_;
  std::atomic<int32_t> refCount_{1};

  // ---- Guarded by lock_ ----
  mutable TMutex lock_;
  std::deque<Chunk> pending_;  ///< In arrival order.
  uint64_t pendingBytes_ = 0;
  std::unique_ptr<RtmpMessage> ring_[kRingSize];
  uint32_t ringWrite_ = 0, ringRead_ = 0;
  std::string url_;
  UrlKind urlKind_{};
  std::string localPath_;  ///< A file URL's local path.
  std::unique_ptr<ByteSource> store_;
  bool fileBacked_ = false;
  bool fileBackedWanted_ = true;
  uint32_t flags_ = 0;
  /// The end of the data was raised since the last open or seek: the end
  /// is met on every pass of the worker (and by the download's end), but the
  /// stream stops once.
  bool endOfDataRaised_ = false;
  uint32_t seekTargetMs_ = 0;
  int64_t totalLength_ = 0;
  uint64_t bytesLoaded_ = 0;
  bool downloadComplete_ = false;
  bool stopRequested_ = false;
  bool preloadMarkerSent_ = false;
  uint32_t lastValidSeekMs_ = 0;
  bool closeWanted_ = false;  ///< A store write failed off the player thread.

  // ---- The worker's own ----
  /// Held by each writer of the store from taking a block to having written
  /// it, and while the worker deletes the store. Taken before lock_.
  TMutex storeLock_;
  std::atomic<uint32_t> containerKind_{0};
  bool idle_ = false;
  bool complete_ = false;     ///< The download's state when the pass began.
  int64_t knownLength_ = 0;   ///< The file's length as known when the pass began; -1 unknown.
  bool hasVideo_ = false;
  bool isMp4_ = false, isFlv_ = false, isHls_ = false;  ///< What the probe found.
  std::vector<Mp4SampleRecord> sampleTable_;
  std::vector<TagRecord> tagIndex_;
  std::vector<const Mp4SampleRecord*> pendingExtras_;  ///< Per track, text or image samples due.
  uint32_t pendingExtraCount_ = 0;
  bool afterSeek_ = false;
  int32_t position_ = 0;
  int64_t indexEnd_ = 0;  ///< File position after the last indexed tag.
  bool eosDue_ = false;
  bool lastAvcWasEnd_ = false;
  uint32_t eosTimestamp_ = 0;
  int32_t videoCodec_ = 0;
  std::unique_ptr<Mp4Reader> mp4Reader_;
  std::unique_ptr<XmpBoxScanner> xmpScanner_;
  bool xmpScanPending_ = true, xmpPending_ = true, xmpFound_ = false;
  bool metadataSent_ = false;
  std::atomic<bool> abort_{false};
  int32_t lastTimestamp_ = -1;
  int64_t lastTagPosition_ = 0;
  uint16_t lastKeyframe_ = 0, lastSequenceHeader_ = 0;
  bool seekDone_ = false, endReached_ = false, seekInvalid_ = false;

  // Wakes and the idle handshake.
  std::unique_ptr<PlatformEvent> wake_;
  std::mutex idleMutex_;
  std::condition_variable idleChanged_;
  uint64_t wakeCount_ = 0;     ///< Under idleMutex_: wakes so far.
  uint64_t idleAt_ = 0;        ///< Under idleMutex_: the wake count a finished idle pass began after.
  bool workerEnded_ = false;   ///< Under idleMutex_.
  bool everIdle_ = false;      ///< Under idleMutex_.

  TSafeThread worker_{kThreadId};
};

}  // namespace qz::media
