// The playback side of a NetStream's core on the player thread: the
// per-frame service, the engine's start, restart and failure, the stream
// clock and the reports of the engine's threads.

#include <cstring>

#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamHost.h"

namespace qz::media {

// ---- Reports of the decode threads --------------------------------------------------------------

void CoreEventSink::reportDecodeStatus(int32_t detail, int32_t status) {
  (void)detail;
  core_.reports.decodeStatusChange = status;
}
void CoreEventSink::reportEnded(int32_t kind) {
  (void)kind;
  core_.reports.engineDrained = 1;
}
void CoreEventSink::reportVideoSize(int32_t width, int32_t height) {
  core_.reports.reportedWidth = width;
  core_.reports.reportedHeight = height;
}
void CoreEventSink::reportAudioFormat(int32_t timeMs, const PcmFormat& format) {
  uint64_t bytes = 0;
  static_assert(sizeof(bytes) == sizeof(format));
  std::memcpy(&bytes, &format, sizeof(bytes));
  core_.reports.resetFormat = bytes;
  core_.reports.resetFormatTime = timeMs;
  core_.reports.positionReset = 1;
}
void CoreEventSink::reportFailure(int32_t kind, int32_t code) {
  (void)kind;
  core_.reports.failureCode = code;
  core_.reports.engineFailed = 1;
}
void CoreEventSink::reportState(int32_t value) {
  core_.reports.state = value;
  if (value == 1 || value == 2) core_.feederWake.signal();
}
void CoreEventSink::reportValue(int32_t value) { core_.reports.value = value; }
void CoreEventSink::requestFlush() { core_.reports.flushRequested = 1; }
void CoreEventSink::requestRedraw() { core_.host().pauseOtherPlatformPlayers(core_); }
void CoreEventSink::reportDecoderSwitch() { core_.reports.decoderSwitched = 1; }
void CoreEventSink::reportFirstFrame() { core_.reports.firstFrameReported = 1; }
void CoreEventSink::setFrameGate(int32_t value) { core_.reports.frameGate = value; }

}  // namespace qz::media
