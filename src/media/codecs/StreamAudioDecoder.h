#pragma once
// One stream's audio: the audio tags of a stream (FLV files, RTMP streams)
// decoded into PCM nodes that an output device plays. It keeps the decoder
// of the current format, tracks what is buffered and where playback
// stands, holds the output paused until a buffering target's worth has
// arrived (the target set by the stream's arrival jitter), drops tags when
// far too much has piled up, plays a smaller backlog faster through the
// catch-up engines, and makes telephony tags PCM first. G.711 and Speex
// go through the Speex jitter buffer, whose packets the output pulls.
//
// Threads: pushTag on the thread that delivers the tags, fillNodeFromJitter
// and nodeDone on the output's; one decoder lock serialises them. The
// output's thread never waits for that lock: the stream's side may hold it
// while it stops the output, which waits for the output's thread. A node
// played meanwhile is counted when the lock is next taken; a pull meanwhile
// finds nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/codecs/SoundBlock.h"
#include "media/codecs/StreamAudio.h"
#include "player/SoundTransformRecord.h"

namespace qz {
class Player;
}

namespace qz::media {

class CatchUp;
class SoundDecompressor;
class SoundOwnerTransform;
class StreamAudioDecoder;

/// One buffer of decoded PCM the output plays (16-bit, the tag's layout).
struct PcmNode {
  StreamAudioDecoder* owner = nullptr;
  PcmNode* next = nullptr;
  bool free = true;
  bool playing = false;
  uint32_t format = 0;      ///< Of the samples: rate index, 16-bit, channels.
  int32_t capacity = 0;     ///< Bytes.
  int32_t bytes = 0;
  uint32_t endTime = 0;     ///< ms of the stream.
  int32_t durationMs = 0;
  std::vector<uint8_t> data;
};

/// What the decoder asks of its output device.
class StreamAudioOutput {
 public:
  virtual ~StreamAudioOutput() = default;
  /// Whether the device can take data now.
  virtual bool open() = 0;
  virtual void flush() = 0;
  virtual void close() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual bool isPaused() const = 0;
  /// Plays `node`; the device calls nodeDone when it has.
  virtual void queueBuffer(PcmNode* node) = 0;
  /// Milliseconds of sound the device has taken and not played yet (a
  /// window's sound card buffer): what is told as played is heard that much
  /// later. Any thread.
  virtual int32_t heldMs() const { return 0; }
  virtual void registerNode(PcmNode* node) { (void)node; }
  virtual void unregisterNode(PcmNode* node) { (void)node; }
};

/// One audio tag as the stream readers hand it over.
struct StreamAudioTag {
  uint32_t timestamp = 0;  ///< ms (the extension byte already on top).
  uint32_t streamId = 0;   ///< 0xFFFFFF: the payload ends with a 20-byte sound transform.
  std::vector<uint8_t> payload;  ///< The audio header byte, then the sound data; empty: the end.
};

class StreamAudioDecoder {
 public:
  /// A stream owner's decoder: its output comes from the installed stream
  /// output factory and it joins the process's registry of stream decoders
  /// (which it leaves when destroyed). `owner` (the stream's media object
  /// or movie) is only recorded; `player` gives the clock and the global
  /// sound transform (without one: the monotonic clock, no transform).
  static std::unique_ptr<StreamAudioDecoder> create(Player* player, const void* owner);
  /// A decoder on `output` outside the registry. `clock`: the millisecond
  /// clock of arrivals and positions.
  StreamAudioDecoder(std::unique_ptr<StreamAudioOutput> output, std::function<uint32_t()> clock);
  ~StreamAudioDecoder();
  StreamAudioDecoder(const StreamAudioDecoder&) = delete;
  StreamAudioDecoder& operator=(const StreamAudioDecoder&) = delete;

  /// Takes a tag: the tag's length in 44100 Hz frames (for an inactive
  /// decoder its duration in ms). `transform` applies when the tag carries none.
  int32_t pushTag(const StreamAudioTag& tag, const SoundTransformRecord* transform = nullptr);
  /// Flushes the output; with `discard` every node goes.
  void flush(bool discard);
  /// The playback position in ms: what the listener hears, less what the
  /// output's device still holds.
  int32_t currentTime();
  bool hasBufferedAudio();
  bool usesJitterBuffer() const;
  /// 16000 for codes 4 and 11, 8000 for 5, 7 and 8, else the rate index's.
  int32_t outputRate() const;

  // ---- The output's side ----
  PcmNode* allocateNode(int32_t capacity);
  /// Pull path of jitter formats: frames written, or -1 when the node is too
  /// small (0 while the stream's side holds the decoder).
  int32_t fillNodeFromJitter(PcmNode* node);
  /// `node` has played.
  void nodeDone(PcmNode* node);
  /// For an output that pulls (a jitter format): the decoder's lock, held
  /// for the whole pull so that no flush destroys the nodes it fills; not
  /// owned (no pull now) while the stream's side holds the decoder or the
  /// format does not pull. Never waits.
  std::unique_lock<std::recursive_mutex> lockForPull();
  /// For an output that copies a node's samples: the node is free again at
  /// once (releaseNode), and what it held is told as played later
  /// (audioPlayed, with the node's duration and end time).
  void releaseNode(PcmNode* node);
  void audioPlayed(int32_t durationMs, uint32_t endTime);
  /// The sample rate and the format flags of the nodes (bit 0 stereo, bit 1
  /// 16-bit, bits 4-15 the stream's codec code).
  uint32_t sampleRate();
  uint32_t formatFlags();

  // ---- Registry and owner ----
  Player* player() const { return player_; }
  const void* owner() const { return owner_; }
  /// Stops the stream for good (no output, inactive), as when the outputs
  /// of every stream are replaced; setOutput makes it active again.
  void stopOutput();
  void setOutput(std::unique_ptr<StreamAudioOutput> output);
  bool active();
  /// The display chain the stream plays under (its transforms apply when a
  /// tag carries none and none is given); null: none.
  void setOwnerTransform(const SoundOwnerTransform* owner) { ownerTransform_ = owner; }

  // ---- State, for the owner and tests ----
  int32_t bufferedMs();
  bool waiting();
  bool ended();
  int32_t dropBudgetMs() const { return dropBudgetMs_; }
  const AudioStreamTiming& timing() const { return timing_; }
  AudioStreamTiming& timing() { return timing_; }
  /// Transcoding of telephony tags (on unless the player's setting turns it off).
  void setTranscode(bool on) { transcodeOff_ = on; }
  void setJitterMode(bool on) { jitterMode_ = on; }
  /// The jitter-buffer flag under the decoder lock (another thread may be
  /// pushing tags): set it, or ask whether the jitter buffer is in use (the
  /// flag, or a telephony format: G.711 or Speex).
  void setJitterFlag(bool on);
  bool jitterBufferInUse();
  void setActive(bool on) { active_ = on; }
  StreamAudioOutput* output() const { return output_.get(); }

 private:
  struct Played {
    int32_t durationMs;
    uint32_t endTime;
    uint32_t clock;
  };
  /// Counts what was played while the lock was held elsewhere (lock held).
  void takePlayed();
  void applyPlayed(const Played& p);
  /// Decodes the block into nodes (MP3: while frames come out).
  void decodeTag(uint32_t timestamp, const SoundTransformRecord* transform);
  /// At an end tag: what the decoder still holds comes out.
  void drainAtEnd();
  /// One node of up to samples-per-tag frames; 0 when none came.
  int32_t decodeNode(uint32_t timestamp, const SoundTransformRecord* transform);
  int32_t tagDurationMs() const;
  void setFormat(uint8_t header, int32_t payload, const uint8_t* data);
  /// Keeps an AAC sequence header's packet (`payload` from the sound byte on).
  void keepAacConfig(const uint8_t* payload, int32_t length);
  void replaceJitterBuffer(int32_t step);
  void destroyNodes();
  void applyTransform(PcmNode* node, const SoundTransformRecord* transform);
  bool jitterFormat(uint32_t f) const;

  std::unique_ptr<StreamAudioOutput> output_;
  std::function<uint32_t()> clock_;
  Player* player_ = nullptr;
  const void* owner_ = nullptr;
  bool registered_ = false;
  const SoundOwnerTransform* ownerTransform_ = nullptr;
  std::recursive_mutex lock_;  ///< The decoder lock (also the block lock here).
  std::mutex nodeLock_;  ///< The node list and flags, and played_.
  std::vector<Played> played_;
  int32_t bufferedMs_ = 0;
  bool waiting_ = true;
  bool ended_ = true;
  bool active_ = true;
  bool transcodeOff_ = true;  ///< Inverted: true means transcoding is on.
  bool jitterMode_ = false;
  AudioStreamTiming timing_;
  int32_t nodeStartTime_ = 0;
  int32_t currentTime_ = 0;
  uint32_t nodeStartClock_ = 0;
  bool nodeStarted_ = false;
  SoundBlock block_;
  std::vector<uint8_t> blockBytes_;  ///< The current tag's sound data.
  std::unique_ptr<SoundDecompressor> decoder_;
  std::vector<uint8_t> aacConfig_;  ///< The last AAC sequence header (packet type and configuration).
  std::unique_ptr<CatchUp> catchUp_;
  int32_t dropBudgetMs_ = 0;
  PcmNode* nodes_ = nullptr;  ///< Owned list.
  // The jitter buffer of telephony formats.
  void* jitter_ = nullptr;  ///< JitterBuffer of libspeexdsp.
  std::mutex jitterLock_;
  int32_t jitterSpanMs_ = 40;
  uint32_t lastTimestamp_ = 0;
  int32_t playOffset_ = 0;
  int32_t insertionLeft_ = 0;
  int32_t misses_ = 0;
  bool drainPending_ = false;  ///< An end came; the pull drains once the jitter buffer is empty.
  uint32_t lastEndTime_ = 0;   ///< End time of the last decoded node.
  std::vector<std::vector<uint8_t>> jitterPackets_;  ///< Bytes of packets handed to the jitter buffer.
};

}  // namespace qz::media
