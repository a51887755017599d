// What a stream measures: the byte meters of the messages it receives and
// sends, the meters of the frames handed to the engine, the presented frame
// rate, and the statistics line of the stream's log category.

#include <cmath>

#include "media/video/netstream/MetaDataFields.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamHost.h"
#include "memory/heap/PageHeap.h"
#include "memory/platform/CategoryLog.h"

namespace qz::media {
namespace {

/// Rates in the line: two decimals, rounded as the line has always been.
double twoDecimals(double x) { return std::floor((x + 0.005) * 100) / 100; }

/// Bytes per second of a frame meter over its entries' span, 0 when that
/// span is a second or less.
double spanRate(const ByteRateMeter& m, double amount) {
  const uint32_t span = m.largestTime() - m.smallestTime();
  // Times are in milliseconds: 50 entries over a span of 2000 give 25 per second. The amount may
  // be a count of entries or a sum of bytes, as the caller chooses.
  return span > 1000 ? amount * 1000 / span : 0;
}

const char* codecName(int32_t codec) {
  switch (codec) {
    case 2: return "sorenson";
    case 3: return "homebrew";
    case 4: return "vp6";
    case 7: return "h264";
    default: return "???";
  }
}

// `name` is also the format string, so it must hold exactly one `%d`.
void appendBitrate(PryleString& line, const char* name, const ByteRateMeter& m) {
  // The shift by 7 is times 8 over 1024, bytes to kilobits: 64000 bytes per second print as 500k.
  // Anything under 128 bytes per second becomes 0 and its field is left out.
  const int32_t k = int32_t(int64_t(spanRate(m, m.totalBytes())) >> 7);
  if (k != 0) line.appendFormat(name, k);
}

}  // namespace

uint32_t NetStreamCore::meterClockMillis() { return uint32_t(host_->now()); }

// The player's memory is what its page heap has in use.
double NetStreamCore::meterMemoryPages() {
  const PageHeap* heap = PageHeap::instance();
  // This counts pages, not bytes, and is 0 while there is no heap instance.
  return heap ? double(heap->pagesInUse()) : 0;
}

// A message is counted twice, in the meter of its kind and in the all-bytes meter. Any type other
// than 8 and 9 goes to the data meter, not just 18.
void NetStreamCore::countMessage(uint32_t length, uint8_t type) {
  ScopedCriticalSection hold(meterLock);
  const int32_t kind = type == 9 ? kVideoBytesMeter : type == 8 ? kAudioBytesMeter : kDataBytesMeter;
  meters[kind].addBytes(length, 0);
  meters[kAllBytesMeter].addBytes(length, 0);
}

// Markers of other kinds are ignored. The two accepted ones reach the all-bytes meter alone, so
// the per-kind meters hold no trace of a pause.
void NetStreamCore::addBufferMarker(uint16_t kind) {
  if (kind != ByteRateMeter::kPauseStart && kind != ByteRateMeter::kResume) return;
  ScopedCriticalSection hold(meterLock);
  meters[kAllBytesMeter].addMarker(kind);
}

// Maps the type numbers that callers pass to meter indexes. The -1 for an unknown type must be
// tested before indexing; the readers below answer 0 for it.
static int32_t meterOfType(int32_t type) {
  switch (type) {
    case 0: return NetStreamCore::kAllBytesMeter;
    case 8: return NetStreamCore::kAudioBytesMeter;
    case 9: return NetStreamCore::kVideoBytesMeter;
    case 18: return NetStreamCore::kDataBytesMeter;
    default: return -1;
  }
}

// The readers take the lock too: the receive path and the feeder thread
// write while scripts read on the player thread.
double NetStreamCore::bytesPerSecond(int32_t type) const {
  const int32_t i = meterOfType(type);
  ScopedCriticalSection hold(meterLock);
  return i < 0 ? 0 : meters[i].currentRate();
}

double NetStreamCore::byteCount(int32_t type) const {
  const int32_t i = meterOfType(type);
  ScopedCriticalSection hold(meterLock);
  return i < 0 ? 0 : meters[i].totalBytes();
}

double NetStreamCore::maxBytesPerSecond() const {
  ScopedCriticalSection hold(meterLock);
  return meters[kAllBytesMeter].averageRate();
}

double NetStreamCore::playbackBytesPerSecond() const {
  ScopedCriticalSection hold(meterLock);
  // Both rates are read under one hold of the lock, so no new input falls between them.
  return meters[kVideoInputMeter].sampleRate() + meters[kAudioInputMeter].sampleRate();
}

void NetStreamCore::countEngineInput(uint32_t length, int32_t timeMs, uint8_t kind) {
  if (kind != 8 && kind != 9) return;
  ScopedCriticalSection hold(meterLock);
  // Stamped with the media time, so the rate is that of the content however fast it is handed
  // over.
  meters[kind == 9 ? kVideoInputMeter : kAudioInputMeter].addSample(length, uint32_t(timeMs), 0);
  if (kind == 9 && isLogCategoryEnabled(kStatisticsLogCategory)) {
    // Stamped with the clock instead, which gives the real pace of the same video input. It is fed
    // only while the statistics category is enabled.
    meters[kRenderedVideoMeter].addSample(length, meterClockMillis(), 0);
  }
}

void NetStreamCore::countFrame(bool newFrame) {
  ScopedCriticalSection hold(fpsLock);
  const uint32_t now = meterClockMillis();
  if (newFrame) {
    ++decodedFrames;
    // A ring of the last sixteen times. The count is raised first, so frame 1 lands in slot 1 and
    // frame 16 in slot 0; only then is every slot filled, hence the test for more than 15.
    frameTimes[decodedFrames % 16] = now;
    if (decodedFrames > 15) {
      uint32_t low = frameTimes[0], high = frameTimes[0];
      for (uint32_t t : frameTimes) {
        low = t < low ? t : low;
        high = t > high ? t : high;
      }
      // Sixteen times enclose fifteen intervals, so the rate divides 15000 by the window: frames
      // 40 ms apart span 600 ms and give 25.
      fpsWindowLow = low;
      fpsWindowHigh = high;
      // Sixteen frames at one clock reading give no rate yet.
      currentFps = high != low ? 15000.0 / double(high - low) : 0;
      if (isLogCategoryEnabled(kStatisticsLogCategory)) {
        // Sampled once per shown frame, so the logged average leaves out the falling rates
        // computed while no frame comes.
        fpsSum += currentFps;
        ++fpsSamples;
      }
    }
  } else if (decodedFrames > 15) {
    // With no new frame the rate sinks as if a sixteenth interval ended now: a 600 ms window whose
    // last frame is 200 ms old gives 16000 / 800 = 20. After more than 4000 ms it drops to 0, and
    // sixteen new frames are needed for another rate.
    if (now - fpsWindowHigh <= 4000) {
      currentFps = now != fpsWindowLow ? 16000.0 / double(now - fpsWindowLow) : 0;
    } else {
      currentFps = 0;
      decodedFrames = 0;
    }
  }
}

std::string NetStreamCore::statisticsLine() {
  double fpsTotal, samples;
  {
    // The inner scope frees `fpsLock` before `meterLock` is taken, so the two are never held
    // together here.
    ScopedCriticalSection hold(fpsLock);
    fpsTotal = fpsSum;
    samples = fpsSamples;
  }
  // No samples means an empty line, which the writer skips; it also keeps the division by
  // `samples` below valid.
  if (samples == 0) return {};
  ScopedCriticalSection hold(meterLock);
  PryleString line;
  const ByteRateMeter& video = meters[kVideoInputMeter];
  const ByteRateMeter& audio = meters[kAudioInputMeter];
  const ByteRateMeter& rendered = meters[kRenderedVideoMeter];
  if (engine) {
    line.appendFormat("videoStartTime=%d", rendered.firstTime());
    line.appendFormat(",encodedFPS=%f,renderingFPS=%f,droppedFrames=%d,",
                      twoDecimals(spanRate(video, video.count())), twoDecimals(fpsTotal / samples),
                      int32_t(uint32_t(droppedFrames)));
    line.appendFormat("codec=%s", codecName(currentVideoCodec));
    appendBitrate(line, ",encodedVideoBitrate=%dk", video);
    appendBitrate(line, ",renderingVideoBitrate=%dk", rendered);
    if (rendered.samples() != 0) {
      const double cpu = rendered.cpuSecondsSum() / rendered.samples();
      if (cpu > 0) line.appendFormat(",averageCPUUsage=%f", cpu);
      const double memory = rendered.memoryBytesSum() / rendered.samples();
      if (memory > 0) line.appendFormat(",averageMemoryUsage=%f", memory);
    }
    line.appendFormat(",width=%d,height=%d", videoWidth(), videoHeight());
  } else {
    // Without an engine, encodedFPS is the rate of entries in the audio meter.
    line.appendFormat("encodedFPS=%f,droppedFrames=%d", twoDecimals(spanRate(audio, audio.count())),
                      int32_t(uint32_t(droppedFrames)));
  }
  appendBitrate(line, ",encodedAudioBitrate=%dk", audio);
  const int32_t decode = outputInfo_.decodeStatus;
  line.appendFormat(",hardwareDecode=%s",
                    engine && (decode == DecoderOutputInfo::kHardwareDecoding ||
                               decode == DecoderOutputInfo::kHardwareDecodingAlt)
                        ? "yes"
                        : "no");
  DisplayNode* node = currentVideoDisplay();
  const bool stage = node && (host_->videoFlags(node) & kStageVideoFlag) != 0;
  line.appendFormat(",render=%s", stage ? "StageVideo" : "Video");
  std::string url;
  // The download source's address wins over the connection's; with neither, the field stays empty.
  if (downloadSource) {
    url = downloadSource->url();
  } else if (connection && connection->url()) {
    url = connection->url();
  }
  line.appendFormat(",url=%s", url.c_str());
  line.append("\r\n");
  return std::string(line.text() ? line.text() : "");
}

void NetStreamCore::writeStatisticsLine() {
  if (isLogCategoryEnabled(kStatisticsLogCategory)) {
    const std::string line = statisticsLine();
    if (!line.empty()) logToCategoryFile(kStatisticsLogCategory, "%s", line.c_str());
  }
  // The sums restart even when logging is off, so each line averages only the frames since the
  // previous call. The byte meters keep their contents.
  ScopedCriticalSection hold(fpsLock);
  fpsSum = 0;
  fpsSamples = 0;
}

void NetStreamCore::clearMeters() {
  ScopedCriticalSection hold(meterLock);
  for (ByteRateMeter& m : meters) m.clear();
}

void NetStreamCore::takeMetaDataFields(const uint8_t* body, uint32_t length) {
  const MetaDataFields f = readMetaDataFields(body, length);
  if (!f.isMetaData) return;
  auto toInt = [](double v) {
    // As a script's int conversion: NaN and infinities are 0, the rest wraps.
    if (!std::isfinite(v)) return int32_t(0);
    // Reducing modulo 2^32 first keeps the value within int64_t, as casting an out-of-range double
    // is undefined: 4294967297 becomes 1 and 3000000000 becomes -1294967296.
    return int32_t(uint32_t(int64_t(std::fmod(std::trunc(v), 4294967296.0))));
  };
  // The first non-zero size stays; later metadata can replace only the frame rate.
  if (f.hasWidth && metaDataWidth == 0) metaDataWidth = toInt(f.width);
  if (f.hasHeight && metaDataHeight == 0) metaDataHeight = toInt(f.height);
  // One negative side discards both, which lets later metadata set them again.
  if (metaDataWidth < 0 || metaDataHeight < 0) metaDataWidth = metaDataHeight = 0;
  if (f.hasFrameRate) metadataFrameRate = f.frameRate;
}

uint64_t NetStreamCore::bufferedBytes() {
  double bytes = 0;
  if (streamMode == 1 && publishQueue_ && publishQueue_->isActive()) {
    bytes = publishQueue_->channelBytes(0) + publishQueue_->channelBytes(1);
  } else if (streamMode == 2) {
    // With a buffer time the play queue is counted, otherwise the direct queue, which needs its
    // own lock.
    const bool queued = playQueue_ && playQueue_->bufferTime() != 0;
    for (int32_t c = 0; c < 3; ++c) {
      const MessageChannel channel = MessageChannel(c);
      if (queued) {
        bytes += playQueue_->channelBytes(channel);
      } else if (directQueue_) {
        ScopedCriticalSection hold(directQueue_->lock);
        bytes += directQueue_->channelBytes(channel);
      }
    }
  }
  // These last two amounts are added in every stream mode.
  if (pendingPlayComplete) bytes += pendingPlayComplete->dataSize();
  bytes += queuedVideoBytes;
  return bytes > 0 ? uint64_t(bytes) : 0;
}

}  // namespace qz::media
