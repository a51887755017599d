#pragma once
// The decode pipeline of one NetStream. The stream's state machine hands it
// compressed samples through `submitSample`; two threads of its own, the
// "Audio decode thread" and the "Video decode thread", run them through
// codec adapters into a ring of PCM chunks (read by the stream's sound
// output through `readAudio`) and a time-ordered queue of decoded pictures
// (taken by the presentation through `getVideoFrame`). It is itself a
// `CodecWrapper`, so the stream drives it like a single adapter.
//
// Video decoders come from a fixed table tried in order: the platform's
// H.264 decoder (asked from the stream's video output), VP6, VP6
// with alpha (none yet), Sorenson H.263, screen video, screen video 2. A
// decoder that fails with error 3 is replaced by the next matching row.
//
// Locks, always taken in this order: the thread lock (thread restarts), the
// decoder lock (replacing the video decoder, every call into it from
// outside the video thread, frame pushes, the end flags and the current
// format), then each queue's own lock. The ring lock guards only the PCM
// ring's lifetime against the sound output's reads.

#include <atomic>
#include <cstdint>
#include <memory>

#include "media/video/decode/CodecWrapper.h"
#include "media/video/decode/SampleQueue.h"
#include "memory/heap/Locks.h"
#include "memory/heap/PlatformEvent.h"
#include "memory/heap/Thread.h"

namespace qz {
class Player;
}

namespace qz::media {

class DecodedFrameQueue;
class PcmChunkRing;

class MediaPlayer : public CodecWrapper {
 public:
  static constexpr uint32_t kAudioThreadId = 130;
  static constexpr uint32_t kVideoThreadId = 131;
  /// Rows of the decoder table.
  static constexpr int32_t kDecoderRows = 6;
  static constexpr int32_t kStopWaitMs = 100000;

  /// `services` (may be null) is the player the adapters work for. The
  /// count starts at 1; the last `release` deletes.
  explicit MediaPlayer(Player* services);

  /// Video {4, 5, 2, 2048, 3, 6} and 13 audio codecs, flags 2; copies what
  /// fits the caller's room, always reports the full counts.
  bool getCapabilities(NetStreamVideoOutput* videoOutput, CodecCapabilities& caps) override;
  /// Picks the video decoder, opens the sound, starts the threads. False
  /// (nothing running) for platform playback, an undecodable video codec or
  /// a refused sound format other than AAC (AAC plays on without sound).
  bool open(const StreamFormat& format, DecoderOutputInfo& info) override;
  /// Queues the sample for its thread; false while that queue already spans
  /// the queue limit (the caller offers it again later).
  bool submitSample(MediaSample* sample, int32_t flag) override;
  void getStatistics(DecoderStatistics& stats) override;
  void endOfInput() override;
  void finishVideo() override;
  void setQueueLimit(int32_t ms) override;
  /// Video that appears after `open`: picks a decoder and starts the video
  /// thread. False (nothing done) for a stream with AAC sound.
  bool reopen(const StreamFormat& format, DecoderOutputInfo& info) override;
  bool setDisplayFlags(uint32_t flags) override;
  /// Restarts both threads at `ms` with empty queues (format changes kept).
  void seek(int32_t ms) override;
  /// `flag` false: stops the threads and drops the sound, keeping the video decoder.
  bool stop(bool flag) override;
  bool getVideoFrame(int32_t ms, DecodedVideoFrame& frame, bool force) override;
  void releaseVideoFrame(DecodedVideoFrame& frame) override;
  /// The sound output's read; any thread.
  bool readAudio(PcmReadRequest& request) override;
  void getVideoSize(int32_t& width, int32_t& height) override;
  bool describe(PryleString& out) override;

  // State for the stream's statistics and for tests.
  int32_t decoderRow() const { return decoderRow_.load(std::memory_order_relaxed); }
  bool fallbackActive() const { return fallbackActive_.load(std::memory_order_relaxed); }
  int32_t droppedSamples() const { return droppedSamples_.load(std::memory_order_relaxed); }
  bool needFirstFrame() const { return needFirstFrame_.load(std::memory_order_relaxed); }
  bool audioThreadRunning() { return audioThread_.isRunning(); }
  bool videoThreadRunning() { return videoThread_.isRunning(); }
  /// The current format (copied under the decoder lock).
  StreamFormat currentFormat();
  DecoderOutputInfo outputInfo();
  /// Decoded sound waiting to be read, in bytes (0 before `open`).
  int32_t decodedAudioBytes();
  /// The video thread has nothing it could decode now: its picture record
  /// is full, or no sample waits (true without video).
  bool videoCaughtUp();
  /// The same for the audio thread: its PCM ring is full or no sample
  /// waits (true without sound).
  bool audioCaughtUp();

 protected:
  ~MediaPlayer() override;
  /// The sound adapter `open` uses; null when none can be made.
  virtual CodecWrapper* makeAudioAdapter();
  /// How long the video thread sleeps with nothing to do unless woken (a
  /// test makes it endless to show that a wake comes).
  std::atomic<uint32_t> videoIdleWaitMs_;

 private:
  class DecoderHost;
  enum class KeepVideoDecoder : bool { No = false, Yes = true };

  static void audioThreadMain(void* self);
  static void videoThreadMain(void* self);
  void audioLoop();
  void videoLoop();
  /// The video thread's inner pass, while a frame record is free; `held`
  /// keeps a refused sample for the next pass.
  void videoInnerPass(MediaSample*& held);
  bool selectDecoder(int32_t startRow, const StreamFormat& format);
  /// The adapter of table row `row`, or null.
  CodecWrapper* makeVideoAdapter(int32_t row, const StreamFormat& format);
  /// A decoder refused a sample with error `code`: true when the next row
  /// took over, false when the failure went to the sink.
  bool fallback(int32_t kind, int32_t code);
  void stopThreads();
  void startAudioThread();
  void startVideoThread();
  void reset(KeepVideoDecoder keep);
  bool hasAudio();
  /// Signals the video thread's event, counting the wake.
  void wakeVideo();
  /// The same for the audio thread.
  void wakeAudio();

  TSafeThread audioThread_{kAudioThreadId};
  TSafeThread videoThread_{kVideoThreadId};
  PlatformEvent videoWake_;
  std::atomic<uint64_t> videoWakes_{0};      ///< Wakes signalled.
  std::atomic<uint64_t> videoIdleAfter_{0};  ///< The wakes the sleeping thread had answered.
  std::atomic<bool> videoWaiting_{false};    ///< The thread sleeps with nothing it could do.
  PlatformEvent audioWake_;  ///< Cuts the audio thread's idle wait short: stop, room in the ring, a first sample.
  std::atomic<uint64_t> audioWakes_{0};      ///< Wakes signalled.
  std::atomic<uint64_t> audioIdleAfter_{0};  ///< The wakes the sleeping thread had answered.
  std::atomic<bool> audioWaiting_{false};    ///< The thread sleeps with nothing it could do.
  std::atomic<bool> fallbackActive_{false};
  // The run flags are read by the threads on every pass.
  std::atomic<bool> audioRun_{true};
  std::atomic<bool> videoRun_{true};
  Player* const services_;  ///< Not owned.
  SampleQueue audioQueue_;
  SampleQueue videoQueue_;
  /// One reference each. The video decoder is replaced under the decoder
  /// lock; the audio decoder only while the threads are stopped.
  CodecWrapper* videoDecoder_ = nullptr;
  CodecWrapper* audioDecoder_ = nullptr;
  TMutex decoderLock_;
  TMutex threadLock_;
  TMutex ringLock_;
  PcmChunkRing* ring_ = nullptr;              ///< Owned; replaced only with the threads stopped.
  DecodedFrameQueue* frameQueue_ = nullptr;  ///< Owned; made by the first `open`.
  std::atomic<int32_t> queueLimitMs_{100};
  StreamFormat format_;     ///< Guarded by the decoder lock.
  DecoderOutputInfo info_;  ///< Guarded by the decoder lock.
  std::atomic<int32_t> playTimeMs_{0};
  int32_t seekTimeMs_ = 0;
  std::atomic<int32_t> droppedSamples_{0};
  std::atomic<bool> needFirstFrame_{true};
  // Guarded by the decoder lock.
  bool inputEnded_ = false;
  bool videoFinish_ = false;
  bool audioDrained_ = false;
  bool videoDrained_ = false;
  std::unique_ptr<DecoderHost> host_;
  std::atomic<int32_t> decoderRow_{0};
  MediaSample* h264Config_ = nullptr;  ///< One reference; video thread only.
};

}  // namespace qz::media
