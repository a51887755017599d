// NetStream.step and NetStream.appendBytes on the stream core: a step finds
// its target in the playback queue's back buffer and repositions the engine
// there; appended bytes go through the append input, reopening an engine
// that was told its input had ended.

#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "vm/core/ScriptValue.h"

namespace qz::media {

bool NetStreamCore::step(int32_t frames, StreamRequest* request) {
  // 1. Only inside what a server with in-buffer seeking keeps buffered.
  const bool canStep = !downloadSource && connection &&
                       (connection->serverCapabilities() & NetStreamConnection::kInBufferSeek) &&
                       playQueue().bufferTime() != 0 && !completionPending;
  if (canStep) {
    // a.
    stopFeeder();
    // b.
    const bool enough = frames > 0 || (frames < 0 && int64_t(playQueue().backBufferMaxCount()) >= -int64_t(frames));
    // c.
    const int64_t target = enough ? playQueue().stepTarget(frames) : -1;
    if (target >= 0) {
      // d. The call's fourth argument takes the target, which "seekRaw" then tells the server.
      completionTargetMs = int32_t(target);
      if (request && request->count > 3) request->args[3] = intToValue(int32_t(target));
      // e. The in-buffer seek keeps the buffered messages; only the clock starts over.
      if (seekWithinBuffer(uint32_t(target), request, frames > 0, /*keep=*/true)) {
        if (engine) engine->seek(int32_t(target));
        resyncRequested = 1;
        clearPlaybackPositions(true);
        resyncTargetMs = int32_t(target);
        completionPending = true;
        completionIsStep = true;
        playQueue().notifyStep();
      }
    }
  }
  // 2.
  return startFeeder();
}

void NetStreamCore::appendBytes(const uint8_t* bytes, uint32_t length) {
  {
    ScopedCriticalSection hold(playQueue().lock);
    playQueue().ended = 0;
  }
  // The engine was told the input had ended: it is rebuilt for the new bytes.
  if (inputEndSignalled) restartPending = 1;
  appendFeed(bytes, length);
}

}  // namespace qz::media
