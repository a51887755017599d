// Event sounds of SWF timelines (StartSound, StartSound2, button
// transitions) as mixer channels without a script client: each character's
// block is made once from its definition and lives as long as the
// character, whose release stops the channels still playing it.

#include <algorithm>
#include <climits>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>
#include <memory>
#include <unordered_map>

#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/swf/SwfReader.h"
#include "display/swf/SwfRecords.h"
#include "display/swf/TimelineSounds.h"
#include "media/codecs/SoundDefinition.h"
#include "media/codecs/SoundDuration.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerPlayerHooks.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"

namespace qz::media {

namespace {

SoundBlock* characterBlock(CharacterRecord& sound) {
  if (sound.definition.soundBlock) return static_cast<SoundBlock*>(sound.definition.soundBlock.get());
  SoundBlock b;
  if (sound.bodyLength == 0x7FFFFFFF ||
      !soundBlockFromDefinition(static_cast<const uint8_t*>(sound.body), sound.bodyLength, b)) {
    return nullptr;
  }
  applySoundDataDuration(b);
  // A loader's wrapped sound file: its encoder's gaps are the file's to say.
  b.fromFile = sound.tagCode == tag::kInternalSound ? 1 : 0;
  sound.definition.soundBlock = std::shared_ptr<void>(new SoundBlock(b), [](void* p) {
    auto* block = static_cast<SoundBlock*>(p);
    if (IosAudioOutput* out = existingAudioOutput()) out->stopBlock(block);
    delete block;
  });
  return static_cast<SoundBlock*>(sound.definition.soundBlock.get());
}

// The nested transform of one timeline, as the mixer's per-frame refresh reads it.
class TimelineOwner final : public SoundOwnerTransform {
 public:
  explicit TimelineOwner(const SwfContent* timeline) : timeline_(timeline) {}
  SoundTransformRecord nestedTransform() const override { return nestedSoundTransform(*timeline_); }

 private:
  const SwfContent* timeline_;
};

// The stream sound of one timeline: its head, and the blocks read ahead of
// the mixer on the main thread, so that the device thread never reads the
// timeline's tags; the channel's pull takes them under the mixer's lock.
struct StreamSoundState final : StreamSoundPacing {
  uint8_t streamFormat = 0;
  int32_t startFrame = 0;           ///< The timeline's frame when the channel started.
  uint16_t samplesPerBlock = 0;
  MixerChannel* channel = nullptr;  ///< Held; null while none plays.
  int32_t position = 0;             ///< The next tag to read ahead.
  bool ended = false;
  /// MP3: the next block starts the stream afresh, and a seek waits for a
  /// block with samples.
  bool mp3Fresh = true;
  bool mp3SeekPending = false;
  SoundBlock block;                 ///< What the channel plays.
  struct Queued {
    std::vector<uint8_t> bytes;
    uint32_t samples = 0;
    uint32_t skip = 0;  ///< MP3: samples the decoder drops first.
    bool last = false;  ///< No block follows it: the decoder may finish its last frame.
  };
  std::deque<Queued> queued;        ///< Under the mixer's lock.
  std::vector<uint8_t> current;     ///< The block's bytes (device thread, under the lock).

  // StreamSoundPacing (main thread).
  bool isPlaying() const override {
    return channel && channel->mixer && !channel->stopped;
  }
  bool canPaceTimeline() const override { return isPlaying() && !channel->starved && samplesPerBlock != 0; }
  int32_t playedFrame() const override {
    if (!channel || !channel->mixer) return startFrame;
    std::lock_guard<std::recursive_mutex> g(channel->mixer->ownerLock());
    return startFrame + channel->framePosition(channel->mixer->now());
  }
  uint32_t samplesPerFrame() const override { return samplesPerBlock; }
  int rateCode() const override { return format::rateIndex(streamFormat); }

  bool streamSoundPull() {
    if (queued.empty()) return false;
    current = std::move(queued.front().bytes);
    block.sampleCount = queued.front().samples;
    block.seekSamples = queued.front().skip;
    block.complete = queued.front().last ? 1 : 0;
    queued.pop_front();
    block.length = int32_t(current.size());
    // MP3: the next block's first bytes ride along, so the block's last
    // frame plays with its block instead of a block later.
    block.lookahead = 0;
    if ((streamFormat >> 4) == format::kMp3 && !queued.empty() && !current.empty()) {
      const std::vector<uint8_t>& next = queued.front().bytes;
      size_t n = std::min(next.size(), size_t(kStreamLookaheadBytes));
      current.insert(current.end(), next.begin(), next.begin() + long(n));
      block.lookahead = int32_t(n);
    }
    block.data = current.empty() ? nullptr : current.data();
    return true;
  }
};

class MixerTimelineSounds final : public TimelineSoundHost {
 public:
  void soundStreamHead(SwfContent& timeline, const uint8_t* body, int32_t length) override {
    if (!body || length < 4) return;
    std::unique_ptr<StreamSoundState>& s = streams_[&timeline];
    if (!s) s = std::make_unique<StreamSoundState>();
    s->streamFormat = body[1];
    s->samplesPerBlock = uint16_t(body[2] | body[3] << 8);
  }

  void soundStreamBlock(SwfContent& timeline, int32_t tagStart) override {
    auto it = streams_.find(&timeline);
    if (it == streams_.end() || it->second->channel) return;
    StreamSoundState& s = *it->second;
    if ((s.streamFormat >> 4) > 6) return;
    IosAudioOutput* out = processAudioOutput();
    if (!out) return;
    Player* player = timeline.player();
    s.block = SoundBlock{};
    s.block.format = s.streamFormat;
    s.block.streamKey = &timeline;
    s.block.declaredFormatHolds = s.samplesPerBlock;
    // Complete only on the stream's last block (see markStreamEnd).
    s.block.complete = 0;
    s.position = tagStart;
    s.startFrame = std::max(timeline.currentFrame(), 0);
    s.ended = false;
    s.mp3Fresh = true;
    s.mp3SeekPending = false;
    s.queued.clear();
    feedStreamSound(timeline, s);
    auto* ch = new MixerChannel(player, nullptr);
    ch->retain();
    ch->block = &s.block;
    StreamSoundState* stream = &s;
    ch->pull = [stream](MixerChannel&) { return stream->streamSoundPull(); };
    ch->ownerMovie = &timeline;
    ch->globalTransform = player ? &player->globalSoundTransform() : nullptr;
    if (!out->addChannel(ch, player ? player->effectiveSwfVersion() : timeline.swfVersion())) {
      ch->release();
      return;
    }
    s.channel = ch;
  }

  /// Main thread, each frame: every stream reads on; one whose data ended
  /// and whose blocks have all played stops.
  void serviceStreams() {
    IosAudioOutput* out = existingAudioOutput();
    if (!out) return;
    for (auto& [timeline, s] : streams_) {
      if (!s->channel) continue;
      if (!s->channel->mixer) {
        // Stopped from elsewhere (stopAll, the player's close): a later block starts it again.
        s->channel->release();
        s->channel = nullptr;
        continue;
      }
      feedStreamSound(*const_cast<SwfContent*>(timeline), *s);
      bool drained;
      {
        std::lock_guard<std::recursive_mutex> g(out->ownerLock());
        drained = s->ended && s->queued.empty() && s->channel->starved;
      }
      if (drained) stopStream(*out, *s);
    }
  }

  StreamSoundPacing* streamPacing(SwfContent& timeline) override {
    auto it = streams_.find(&timeline);
    return it != streams_.end() && it->second->channel ? it->second.get() : nullptr;
  }

  void stopStreamSound(SwfContent& timeline) override {
    auto it = streams_.find(&timeline);
    if (it == streams_.end() || !it->second->channel) return;
    if (IosAudioOutput* out = existingAudioOutput()) {
      stopStream(*out, *it->second);
    } else {
      it->second->channel->release();
      it->second->channel = nullptr;
    }
  }

  void timelineClosed(SwfContent& timeline) override {
    if (auto st = streams_.find(&timeline); st != streams_.end()) {
      if (IosAudioOutput* out = existingAudioOutput(); out && st->second->channel) stopStream(*out, *st->second);
      streams_.erase(st);
    }
    auto it = owners_.find(&timeline);
    if (it == owners_.end()) return;
    if (IosAudioOutput* out = existingAudioOutput()) {
      const SwfContent* movie = timeline.movie();
      out->detachMovie(&timeline, movie == &timeline ? nullptr : movie);
    }
    owners_.erase(it);
  }

  void startEventSound(SwfContent& timeline, CharacterRecord& sound, const SoundInfo& info) override {
    if (MixerChannel* ch = startHeld(timeline, sound, info)) ch->release();
  }

  /// startEventSound, answering the channel with a reference for the caller.
  MixerChannel* startHeld(SwfContent& timeline, CharacterRecord& sound, const SoundInfo& info,
                          MixerChannelClient* client = nullptr) {
    SoundBlock* block = characterBlock(sound);
    if (!block) return nullptr;
    return admit(timeline, *block, client, [&](MixerChannel& ch) {
      ch.flags = info.syncFlags & (MixerChannel::kNoMultiple | MixerChannel::kStopBlock);
      ch.loops = info.loopCount;
      ch.inPoint = int32_t(std::min<uint32_t>(info.inPoint, INT32_MAX));
      ch.outPoint = info.outPoint ? int32_t(std::min<uint32_t>(info.outPoint, INT32_MAX)) : INT32_MAX;
      ch.envelope.count = std::min<int32_t>(info.envelopeCount, 8);
      for (int32_t i = 0; i < ch.envelope.count; ++i) {
        ch.envelope.points[i].position = info.envelope[i].position44;
        ch.envelope.points[i].left = info.envelope[i].leftLevel;
        ch.envelope.points[i].right = info.envelope[i].rightLevel;
      }
    });
  }

  /// A channel of `block` owned by `timeline`: its nested transform, its
  /// movie's stop orders and the player's transform apply.
  template <typename Setup>
  MixerChannel* admit(SwfContent& timeline, SoundBlock& block, MixerChannelClient* client, Setup setup) {
    IosAudioOutput* out = processAudioOutput();
    if (!out) return nullptr;
    Player* player = timeline.player();
    auto* ch = new MixerChannel(player, nullptr);
    ch->retain();
    ch->block = &block;
    ch->client = client;
    setup(*ch);
    ch->globalTransform = player ? &player->globalSoundTransform() : nullptr;
    std::unique_ptr<TimelineOwner>& owner = owners_[&timeline];
    if (!owner) owner = std::make_unique<TimelineOwner>(&timeline);
    ch->ownerMovie = &timeline;
    ch->owner = owner.get();
    ch->ownerTransform = owner->nestedTransform();
    out->addChannel(ch, player ? player->effectiveSwfVersion() : timeline.swfVersion());
    return ch;
  }

 private:
  /// Blocks read ahead until this many 44.1 kHz frames wait (about 370 ms):
  /// more than the device mixes ahead of what it plays (8 x 1024).
  static constexpr uint64_t kFramesAhead = 16384;

  static void stopStream(IosAudioOutput& out, StreamSoundState& s) {
    out.stopStream(s.block.streamKey);
    s.channel->release();
    s.channel = nullptr;
  }

  /// Reads the timeline's tags from the stream's position until
  /// kFramesAhead frames wait.
  void feedStreamSound(SwfContent& timeline, StreamSoundState& s) {
    IosAudioOutput* out = existingAudioOutput();
    SwfReader r;
    r.attachShared(timeline.reader().buffer(), s.position, timeline.dataLength());
    while (!s.ended) {
      {
        std::unique_lock<std::recursive_mutex> g;
        if (out) g = std::unique_lock<std::recursive_mutex>(out->ownerLock());
        uint64_t waiting = 0;
        for (const auto& q : s.queued) waiting += uint64_t(q.samples) << format::rateShift(s.streamFormat);
        if (waiting >= kFramesAhead) return;
      }
      int32_t code = r.readTagHeader(timeline.dataLength());
      if (code == SwfReader::kTagIncomplete) return;  // the data has not come yet
      if (code < 0 || code == tag::kEnd) {
        s.ended = true;
        markStreamEnd(s, out);
        return;
      }
      if (code == tag::kSoundStreamBlock) queue(s, r.data() + r.position(), r.end() - r.position(), out);
      s.position = r.end();
      r.setPosition(r.end());
    }
  }

  /// The stream's data has ended: its last block is complete, which lets an
  /// MP3 decoder finish the frame it would otherwise keep for the next
  /// block's header. Already pulled, the block playing is the last.
  static void markStreamEnd(StreamSoundState& s, IosAudioOutput* out) {
    std::unique_lock<std::recursive_mutex> g;
    if (out) g = std::unique_lock<std::recursive_mutex>(out->ownerLock());
    if (!s.queued.empty()) {
      s.queued.back().last = true;
    } else {
      s.block.complete = 1;
    }
  }

  static void queue(StreamSoundState& s, const uint8_t* body, int32_t length, IosAudioOutput* out) {
    if (length < 0) return;
    uint32_t code = s.streamFormat >> 4, count, skip = 0;
    std::vector<uint8_t> bytes;
    if (code == 2) {
      if (length < 4) return;
      count = uint32_t(body[0] | body[1] << 8);
      int32_t seek = int16_t(uint16_t(body[2] | body[3] << 8));
      skip = syncMp3StreamStart(s, count, seek);
      bytes.assign(body + 4, body + length);
    } else {
      count = code >= 4 && code <= 6 ? uint32_t(length) * 4 : s.samplesPerBlock;
      bytes.assign(body, body + length);
    }
    std::unique_lock<std::recursive_mutex> g;
    if (out) g = std::unique_lock<std::recursive_mutex>(out->ownerLock());
    s.queued.push_back({std::move(bytes), count, skip});
  }

  /// The seek of an MP3 stream that starts (afresh, or after a block with
  /// no samples): the first block with samples loses its SeekSamples, which
  /// the decoder drops. Answers the samples to drop; lowers `count`.
  static uint32_t syncMp3StreamStart(StreamSoundState& s, uint32_t& count, int32_t seek) {
    if (s.mp3Fresh) {
      s.mp3Fresh = false;
      if (count == 0 && seek >= 0) return 0;
      s.mp3SeekPending = true;
    }
    uint32_t skip = 0;
    if (s.mp3SeekPending && count > 0) {
      s.mp3SeekPending = false;
      // NOTE: a negative seek drops nothing and adds no samples.
      if (seek > 0) {
        skip = std::min<uint32_t>(uint32_t(seek), count);
        count -= skip;
      }
    }
    if (seek < 0) s.mp3SeekPending = true;
    return skip;
  }

  /// The stream sounds of timelines that met a SoundStreamHead (main thread).
  std::unordered_map<const SwfContent*, std::unique_ptr<StreamSoundState>> streams_;
  /// One per timeline that started a sound, until it goes (main thread).
  std::unordered_map<const SwfContent*, std::unique_ptr<TimelineOwner>> owners_;
};

MixerTimelineSounds& timelineSounds() {
  static MixerTimelineSounds sounds;
  return sounds;
}

}  // namespace

void installTimelineSounds() { setTimelineSoundHost(&timelineSounds()); }

void serviceTimelineStreams() { timelineSounds().serviceStreams(); }

MixerChannel* startTimelineEventSound(SwfContent& timeline, CharacterRecord& sound, const SoundInfo& info,
                                      MixerChannelClient* client) {
  return timelineSounds().startHeld(timeline, sound, info, client);
}

MixerChannel* startTimelineArrivingSound(SwfContent& timeline, SoundBlock& block, int32_t inPoint,
                                         MixerChannelClient* client) {
  return timelineSounds().admit(timeline, block, client, [&](MixerChannel& ch) {
    ch.inPoint = inPoint;
    // Before its first frame has come there is nothing to decode yet.
    ch.waiting = block.format == 0 ? 1 : 0;
  });
}

}  // namespace qz::media
