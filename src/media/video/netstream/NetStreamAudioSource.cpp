/*
 * Feeds a stream's decoded sound to the mixer and keeps the stream's audio clock in step with what
 * was taken. The mixer calls decompress, which hands its host to readAudioForMixer; that copies
 * PCM from the engine, notes the engine's time and passes the frames it got to advanceClock. The
 * sample count and clock offset live behind AudioPullHost, and the whole pull holds its stateLock.
 * An empty pull may instead start buffering with a resync, or mark the channel as complete.
 */
#include "media/video/netstream/NetStreamAudioSource.h"

#include <algorithm>
#include <cstdlib>

#include "media/codecs/SoundBlock.h"
#include "media/sound/MixerChannel.h"

namespace qz::media {

NetStreamAudioSource::NetStreamAudioSource(std::unique_ptr<AudioPullHost> host)
    : host_(host.get()), ownedHost_(std::move(host)) {}

NetStreamAudioSource::~NetStreamAudioSource() = default;

int32_t NetStreamAudioSource::decompress(void* out, int32_t count) {
  return readAudioForMixer(*host_, static_cast<uint8_t*>(out), std::max(count, 0));
}

uint32_t NetStreamAudioSource::advanceClock(uint32_t& s, int32_t& o, int32_t engineMs, int32_t frames,
                                            uint32_t format) {
  // The engine's timestamps win over the count once they part by more than
  // the tolerance; integer arithmetic as the stream time reads it.
  int64_t u = int64_t(s) * 10 / 441 + o - engineMs;
  // With s = 441000, o = 0 and engineMs = 9900 the count says 10000 ms: u is 100, over the
  // tolerance, so o becomes -100 and the clock reads 9900.
  if (std::llabs(u) > kDriftToleranceMs && engineMs != 0) o = int32_t(int64_t(o) - u);
  s += uint32_t(frames) << format::rateShift(format);
  if (s > kWrapSamples) {
    s -= kWrapSamples;
    // The samples taken off are worth exactly 3600000 ms, so the clock reads the same before and
    // after the wrap.
    o += 3600000;
    return kWrapSamples;
  }
  return 0;
}

int32_t NetStreamAudioSource::readAudioForMixer(AudioPullHost& h, uint8_t* destination, int32_t frames) {
  ScopedCriticalSection lock(h.stateLock());
  // 1.
  if (!h.hasEngine() || h.pullSuspended()) return 0;
  // 2.
  MixerChannel* channel = h.audioChannel();
  uint32_t fmt = channel && channel->block ? channel->block->format : h.decodedPcmFormat();
  int32_t bytes = frameBytes(fmt);
  // 3. A null destination (the mixer skipping) reads nothing.
  int32_t produced = 0, timeMs = 0;
  if (destination && frames > 0) {
    int64_t capacity = std::min<int64_t>(int64_t(bytes) * frames, INT32_MAX);
    h.readEngineAudio(destination, int32_t(capacity), produced, timeMs);
    produced = std::clamp<int32_t>(produced, 0, int32_t(capacity));
  }
  // 4.
  if (produced > 0 && timeMs != 0) {
    h.setLastAudioReadMs(timeMs);
    h.setLastAudioReadWallMs(h.playerClockMs());
  }
  // 5.
  int32_t got = bytes ? produced / bytes : 0;
  // 6.
  if (channel) {
    if (got == 0) {
      // A last read time of 0 means no stamped sound has arrived yet, so silence at the start does
      // not count as starvation.
      if (h.lastAudioReadMs() != 0 && h.hasEngine() && !h.audioGapMarker() &&
          h.startBufferingBelow(kStarvedBufferMs)) {
        if (channel->block) channel->block->buffering = 1;  // refill requested
        h.requestResync();
      }
      if (h.engineDrained()) {
        // The end: the channel plays out what it holds, and the service sees
        // the audio as played up to the last fed sample.
        channel->blockSamplesLeft = 0;
        if (channel->block) channel->block->complete = 1;
        h.setLastAudioReadMs(h.lastAudioFedMs());
      }
    } else {
      uint32_t s = h.samplesConsumed();
      int32_t o = h.clockOffsetMs();
      uint32_t wrapped = advanceClock(s, o, h.lastAudioReadMs(), got, fmt);
      if (wrapped) channel->samplesPlayed -= int32_t(wrapped);
      h.setSamplesConsumed(s);
      h.setClockOffsetMs(o);
    }
  }
  // 7.
  return got;
}

int32_t netStreamVolume(const SoundTransformRecord* streamTransform, const int32_t* targetVolume,
                        int32_t globalVolume) {
  // A stream volume of 80 under a global volume of 50 gives 40; the 64-bit product cannot
  // overflow.
  int32_t percent = streamTransform ? streamTransform->volume : targetVolume ? *targetVolume : 100;
  return int32_t(int64_t(percent) * globalVolume / 100);
}

}  // namespace qz::media
