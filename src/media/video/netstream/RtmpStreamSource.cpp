// The stream source of a media server's stream: play, play2, seek and pause
// decided here or passed to the server, and the stream commands it sends.
#include "media/video/netstream/RtmpStreamSource.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "media/video/containers/DirectMessageQueue.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/decode/CodecWrapper.h"
#include "media/video/netstream/MulticastStreams.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamHost.h"
#include "media/video/netstream/NetStreamObject.h"
#include "player/Player.h"
#include "player/PlayerAmf0.h"
#include "player/PlayerTelemetry.h"
#include "vm/builtins/bytearray/ByteSpanStreams.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"

namespace qz::media {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
// char can hold in non-ASCII UTF-8 text.
std::string lowerCase(std::string text) {
  for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// True for the boolean false alone; undefined, null and 0 do not count, so a missing argument is
// not taken for play(false).
bool isFalse(ScriptValue v) { return isBooleanValue(v) && !valueToBoolean(v); }

// A buffer time of 0 stands for "no play queue"; the callers then look to the direct queue or take
// the unbuffered path.
bool playQueueInUse(NetStreamCore& c) { return c.playQueue().bufferTime() != 0; }

// Takes the play queue's lock for the one read, so the answer can be out of date by the time the
// caller acts on it. Code that already holds the lock reads the field directly, as restartEngine
// does with lastTimestamp.
bool serverStream(NetStreamCore& c) {
  ScopedCriticalSection hold(c.playQueue().lock);
  return c.playQueue().serverStream != 0;
}

int32_t lastTimestamp(NetStreamCore& c) {
  ScopedCriticalSection hold(c.playQueue().lock);
  return c.playQueue().lastTimestamp;
}

double timeSecondsOf(NetStreamCore& c) {
  ScopedCriticalSection hold(c.timeLock);
  return c.timeSeconds;
}

/// The stream's buffer length in ms while it plays.
uint32_t bufferLengthMs(NetStreamCore& c) {
  // The two queues differ in locking: bufferLength is called here without the lock, while the
  // direct queue's duration is read under its own.
  if (playQueueInUse(c)) return c.playQueue().bufferLength(true);
  ScopedCriticalSection hold(c.directQueue().lock);
  return c.directQueue().duration();
}

/// A time in ms from a request value, as the server takes it: truncated to
/// 32 bits.
uint32_t requestMs(ScriptValue v) {
  // NaN and the infinities give 0. The fmod comes before the integer conversion because converting
  // a double too large for int64_t is undefined. So 4294967301 becomes 5, 1000.9 becomes 1000, and
  // -2 wraps to 4294967294, which turns back into -2 when a caller casts it to int32_t.
  const double d = valueToNumber(v);
  if (!std::isfinite(d)) return 0;
  return uint32_t(int64_t(std::trunc(std::fmod(d, 4294967296.0))));
}

void clearDirectKeyframeWait(NetStreamCore& c) {
  ScopedCriticalSection hold(c.directQueue().lock);
  c.directQueue().waitForKeyframe = 0;
}

}  // namespace

// ---- StreamCommandWriter ---------------------------------------------------------------------------

StreamCommandWriter::StreamCommandWriter(NetStreamCore& core, NetStreamObject* owner, const char* name,
                                         uint32_t transaction)
    : core_(core), owner_(owner) {
  // An AMF3 command carries AMF0 values behind one 0 byte.
  if (owner_ && core_.scriptOwner() && owner_->connectionState().objectEncoding >= 3) {
    type_ = 17;
    body_.push_back(0);
  }
  // Each command opens with its name, the transaction number and a null where the command object
  // would stand. Arguments are appended after these in call order, so the add calls must follow
  // the order the server expects.
  addString(name);
  addNumber(transaction);
  addNull();
}

// Writes the AMF0 number: marker 0, then the eight bytes of the IEEE double, highest first. The
// shifts make the result independent of the machine's byte order; 1.0 gives 00 3F F0 and six zero
// bytes.
void StreamCommandWriter::addNumber(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  body_.push_back(0x00);
  for (int i = 7; i >= 0; --i) body_.push_back(uint8_t(bits >> (8 * i)));
}

void StreamCommandWriter::addBoolean(bool value) {
  body_.push_back(0x01);
  body_.push_back(value ? 1 : 0);
}

void StreamCommandWriter::addNull() { body_.push_back(0x05); }
// The bytes go in as they are, with no marker added, so they must already be complete AMF0 values.
// A null pointer or a zero length adds nothing.
void StreamCommandWriter::addEncoded(const uint8_t* bytes, size_t length) {
  if (bytes && length) body_.insert(body_.end(), bytes, bytes + length);
}
void StreamCommandWriter::addUndefined() { body_.push_back(0x06); }

// A null text is written as an empty string. Up to 65535 bytes the short form with a 16-bit length
// is used; beyond that the long form with marker 0x0C and a 32-bit length, so 65536 bytes start
// with 0C 00 01 00 00. Lengths count UTF-8 bytes, not characters.
void StreamCommandWriter::addString(const char* text) {
  const size_t n = text ? std::strlen(text) : 0;
  if (n > 0xFFFF) {
    body_.push_back(0x0C);
    for (int i = 3; i >= 0; --i) body_.push_back(uint8_t(n >> (8 * i)));
  } else {
    body_.push_back(0x02);
    body_.push_back(uint8_t(n >> 8));
    body_.push_back(uint8_t(n));
  }
  body_.insert(body_.end(), text, text + n);
}

// Writes an AMF0 object whose members are all strings. The two arrays run in parallel, and a null
// value leaves its member out altogether. Member names carry a 16-bit length but no type marker,
// unlike the values.
void StreamCommandWriter::addTextObject(const char* const* names, const char* const* values, uint32_t count) {
  body_.push_back(0x03);
  for (uint32_t i = 0; i < count; ++i) {
    if (!values[i]) continue;
    const size_t n = std::strlen(names[i]);
    body_.push_back(uint8_t(n >> 8));
    body_.push_back(uint8_t(n));
    body_.insert(body_.end(), names[i], names[i] + n);
    addString(values[i]);
  }
  // An empty name followed by marker 9 ends the object; without it a reader would take the next
  // argument for another member.
  body_.push_back(0);
  body_.push_back(0);
  body_.push_back(0x09);
}

// Simple values are written directly, anything else goes through the general AMF0 writer. What
// cannot be converted, a string without a VM or an object without an owner, becomes undefined, so
// the arguments after it keep their positions.
void StreamCommandWriter::addValue(ScriptValue value) {
  if (isUndefinedValue(value)) return addUndefined();
  if (isNullValue(value)) return addNull();
  if (isBooleanValue(value)) return addBoolean(valueToBoolean(value));
  if (isNumberValue(value)) return addNumber(valueToNumber(value));
  if (isStringValue(value)) {
    VmCore* vm = requestVm(core_, owner_);
    return vm ? addString(utf8String(valueToString(vm, value)).c_str()) : addUndefined();
  }
  if (!owner_) return addUndefined();
  VectorDataWriter sink(owner_->toplevel(), body_);
  // Encoding 0 keeps objects in AMF0 even when the command itself has the AMF3 type, since the
  // values behind the leading 0 byte are AMF0 there too.
  sink.setObjectEncoding(0);
  writeAmf0Value(owner_->toplevel(), sink, value);
}

// Sends the collected body on the stream's channel 2. False means nothing was queued: there is no
// real connection, the stream uses direct connections, or the message could not be allocated. The
// body is copied and stays intact.
bool StreamCommandWriter::send() {
  NetStreamConnection* connection = core_.connection;
  if (!connection || connection->isNullConnection() || core_.directConnections) return false;
  std::unique_ptr<RtmpMessage> m =
      RtmpMessage::create(type_, uint32_t(body_.size()), connection->clockMillis(), core_.streamId);
  if (!m || !m->setLength(uint32_t(body_.size()))) return false;
  if (!body_.empty()) std::memcpy(m->payload(), body_.data(), body_.size());
  // Counted before the push because the push gives the message away. Waking the connection comes
  // last, so that it finds the message in the channel.
  core_.countMessage(m->dataSize(), m->type());
  core_.sendChannels[2].push(std::move(m));
  connection->wakeConnection();
  return true;
}

// ---- RtmpStreamSource ------------------------------------------------------------------------------

RtmpStreamSource::RtmpStreamSource(NetStreamCore& core, NetStreamObject* owner)
    : core_(core), player_(core.player()), owner_(owner) {}

// The core's flag alone is not enough: the player must also be in the background at this moment.
bool RtmpStreamSource::suspended() const {
  return core_.suspended && player_ && (player_->playerFlags() & Player::kFlagInBackground) != 0;
}

// Gives 0 when the request has no responder object in its third slot. Otherwise the responder is
// registered with the connection and its number returned. Registering is a side effect, so call
// this once for each command sent.
uint32_t RtmpStreamSource::transactionFor(const StreamRequest& request) {
  if (request.count < 3 || !core_.connection) return 0;
  const ScriptValue responder = request.args[2];
  if (!isObjectValue(responder) || isNullValue(responder)) return 0;
  return core_.connection->addResponder(valueObject(responder));
}

namespace {

/// The ActionScript 3 stream's options: a script object's public members.
class ScriptPlay2Caller final : public Play2Caller {
 public:
  // Takes the options from the first user argument and keeps the owner as a bare pointer, so it
  // must not outlive the play2 call that creates it.
  ScriptPlay2Caller(NetStreamObject* owner, const StreamRequest& request) : owner_(owner), options_(request.user(0)) {}
  bool hasOptions() override { return isObjectValue(options_) && !isNullValue(options_); }
  ScriptValue option(const char* name) override {
    return owner_->toplevel()->getPublicProperty(options_, owner_->core()->internLatin1Chars(name));
  }
  void setOption(const char* name, double value) override {
    VmCore* vm = owner_->core();
    owner_->toplevel()->setPublicProperty(options_, vm->internLatin1Chars(name), doubleToValue(vm, value));
  }
  void redispatch(StreamRequest& request) override { dispatchNetStreamCall(owner_, request); }

 private:
  NetStreamObject* owner_;
  ScriptValue options_;  ///< On the stack of the request's caller.
};

}  // namespace

bool RtmpStreamSource::play2(StreamRequest& request) {
  if (!owner_) return false;
  ScriptPlay2Caller caller(owner_, request);
  return play2(request, caller);
}

// Returns true when the request was dealt with here, by a rewrite or a refusal, and false when it
// is to go on to the server. Steps that change the options therefore come before a false return.
bool RtmpStreamSource::play2(StreamRequest& request, Play2Caller& caller) {
  NetStreamCore& c = core_;
  VmCore* vm = requestVm(c, owner_);
  if (!vm || request.userCount() < 1 || !caller.hasOptions()) return false;
  auto property = [&](const char* name) { return caller.option(name); };
  const ScriptValue streamName = property("streamName");
  const ScriptValue start = property("start");
  const ScriptValue len = property("len");
  const ScriptValue transition = property("transition");
  // Matched without regard to case, so "Switch" and "switch" are the same; a value that is not a
  // string gives an empty kind.
  const std::string kind = isStringValue(transition) ? lowerCase(utf8String(valueToString(vm, transition))) : "";

  // 6. and 7. The rewrite into a play request, dispatched again.
  auto rewrite = [&](bool asPlay, bool append) {
    // The new request keeps the caller and the first slot. Slot 1 holds the method name, slot 2
    // the responder, undefined here, and the user arguments begin at slot 3, so a count of 4 means
    // one user argument.
    StreamRequest play;
    play.caller = request.caller;
    play.args[0] = request.args[0];
    play.args[1] = stringToValue(vm->internLatin1Chars("play"));
    play.args[2] = kUndefinedValue;
    play.name = "play";
    // Stopping, or a stream name that is not a string, becomes play(false).
    if (!asPlay || !isStringValue(streamName)) {
      play.args[3] = kFalseValue;
      play.count = 4;
    } else {
      // NOTE: the start and length codes -2 (live or recorded) and -1 (live
      // only, or to the end) are no times: they go to the server as they
      // stand, not multiplied into -2000 and -1000.
      auto scaled = [&](ScriptValue v, double fallback) {
        if (!isNumberValue(v)) return doubleToValue(vm, fallback);
        const double d = valueToNumber(v);
        return doubleToValue(vm, d == -2 || d == -1 ? d : d * 1000);
      };
      play.args[3] = streamName;
      play.args[4] = scaled(start, -2);
      play.args[5] = scaled(len, -1);
      play.args[6] = kFalseValue;
      // The count cuts off arguments that were not given. An append needs all four, because play
      // reads the reset flag from the fourth and treats fewer than four as a reason to reset. With
      // len but no start, the count is 6 and start travels as -2.
      if (append) play.count = 7;
      else if (isNumberValue(len)) play.count = 6;
      else if (isNumberValue(start)) play.count = 5;
      else play.count = 4;
    }
    caller.redispatch(play);
    return true;
  };

  // 1. to 4.
  if (!isStringValue(transition) || kind == "reset") return rewrite(true, false);
  if (kind == "stop") return rewrite(false, false);
  if (kind == "append") return rewrite(true, true);
  // With nothing buffered and the time still at 0 there is no position to resume from, so this
  // becomes an ordinary play.
  if (kind == "resume" && bufferLengthMs(c) == 0 && timeSecondsOf(c) == 0) return rewrite(true, false);
  // 5. The server carries out the transition; the options say where from.
  if (kind == "resume") {
    // From milliseconds to the seconds the options use: a last timestamp of 12500 gives an offset
    // of 12.5. It is written into the script's own options object, the same one the request
    // carries on.
    const double offset = lastTimestamp(c) * 0.001;
    caller.setOption("offset", offset);
    c.transitionPending = true;
  } else if (kind == "switch") {
    const ScriptValue offsetValue = property("offset");
    bool failed = false;
    if (isNumberValue(offsetValue)) {
      double offset = valueToNumber(offsetValue);
      const double now = timeSecondsOf(c);
      // A negative offset leaves the choice to the player: at most 3 seconds of the buffer past
      // the later of the stream time and the furthest media fed. With 5 s buffered, 12 s fed and
      // the time at 10 s, that is 3 + 12 = 15.
      if (offset < 0) {
        const double buffered = bufferLengthMs(c) / 1000.0;
        const double fed = std::max(c.lastAudioFedMs, c.lastVideoFedMs) / 1000.0;
        offset = std::min(buffered, 3.0) + std::max(fed, now);
        caller.setOption("offset", offset);
        if (playQueueInUse(c) && c.connection &&
            (c.connection->serverCapabilities() & NetStreamConnection::kSwitchOffsets)) {
          // The same point in milliseconds, 15000 in the example, limits feeding. It is set only
          // for a server that announces switch offsets.
          c.feedLimitMs = int32_t(offset * 1000);
        }
      } else if (offset <= now) {
        (void)c.raiseStatus("NetStream.Play.Failed", "error", "Switch offset is earlier than current stream time");
        failed = true;
      }
    }
    // A refused switch ends here, before switchInProgress is set; otherwise seekWithinBuffer would
    // hold back startTransmit for a switch the server was never asked for.
    if (failed) return true;
    ScopedCriticalSection hold(c.playQueue().lock);
    c.playQueue().switchInProgress = 1;
  }
  // Transitions not named above also arrive here, and go to the server unchanged.
  return false;
}

// Returns true when the call is finished here, as for direct and group streams, and false when the
// server is to receive the request. The local state is made ready first, so it is in place when
// the server's answer comes.
bool RtmpStreamSource::play(StreamRequest& request) {
  NetStreamCore& c = core_;
  // 1.
  if (c.directConnections) {
    (void)c.raiseStatus("NetStream.Play.Failed", "error");
    return true;
  }
  // 2. A publishing stream stops first; so does a close a handler asked for.
  if (c.streamMode == 1) c.close(/*keepSource=*/false);
  if (c.closePending) {
    c.closePending = false;
    c.close(/*keepSource=*/false);
  }
  const uint32_t n = request.userCount();
  const ScriptValue first = request.user(0);
  if (n >= 1) {
    // 3. play(false) stops.
    if (isFalse(first)) {
      {
        ScopedCriticalSection hold(c.timeLock);
        c.timeSeconds = 0;
      }
      clearDirectKeyframeWait(c);
    }
    // 4.
    if (isBooleanValue(first)) c.paused = false;
  }
  // 5. The reset decision.
  const ScriptValue resetValue = request.user(3);
  // Resets on an explicit true, when the stream was not already playing, or when a buffered server
  // stream is played again with fewer than four arguments. So a second play("a") replaces the
  // first, while the append from play2, with four arguments and false, leaves the buffer and adds
  // to it.
  const bool reset = (isBooleanValue(resetValue) && valueToBoolean(resetValue)) || c.streamMode != 2 ||
                     (!c.downloadSource && playQueueInUse(c) && serverStream(c) && n < 4);
  if (reset) {
    {
      ScopedCriticalSection hold(c.timeLock);
      c.timeSeconds = 0;
    }
    clearDirectKeyframeWait(c);
    c.decoderChoiceOpen = false;
    c.restartRequested = 1;
    c.reset(/*forget=*/false, /*release=*/false);
    ScopedCriticalSection hold(c.directQueue().lock);
    c.directQueue().clear();
  }
  // 6. and 7.
  if (!c.paused) c.streamMode = 2;
  c.applyBufferTime(reset);
  // 9. A group stream plays through its group: false stops, a name plays.
  if (c.isGroupStream()) {
    // Group requests end in this block and never reach the server; without an argument nothing is
    // done.
    if (n < 1) return true;
    // The value is not looked at: play(true) takes the same path as play(false).
    if (isBooleanValue(first)) {
      (void)groupPlay(c, nullptr);
      return true;
    }
    if (!isStringValue(first)) return true;
    VmCore* vm = requestVm(c, owner_);
    const std::string name = vm ? utf8String(valueToString(vm, first)) : std::string();
    if (!vm || !groupPlay(c, name.c_str())) {
      (void)c.raiseStatus("NetStream.Play.Failed", "error");
      return true;
    }
    (void)c.raiseStatus("NetStream.Play.Reset", "status");
    (void)c.raiseStatus("NetStream.Play.Start", "status");
    c.reset(/*forget=*/false, /*release=*/false);
    c.playQueue().flush(/*restart=*/false, /*keep=*/resumeInBuffer);
    if (resumeInBuffer) c.transitionPending = false;
    c.playStarted = true;
    c.serverInputEnded = false;
    c.restartRequested = 1;
    c.resyncRequested = 1;
    c.resyncTargetMs = -1;
    return true;
  }
  // 8.
  if (reset) {
    // A server still filling the buffer under a raw pause is told to pause for real before the new
    // play reaches it. This must precede the block below, as the command carries the old last
    // timestamp.
    if (!c.downloadSource && playQueueInUse(c) && pausedRaw && c.paused) sendServerPause(/*force=*/false);
    resumeInBuffer = false;
    const ScriptValue start = request.user(1);
    ScopedCriticalSection hold(c.playQueue().lock);
    c.playQueue().transitionPending = 0;
    // Counting begins at the requested start: 5000 gives 5000, and the code -2 comes through the
    // unsigned conversion as -2 again. A start that is not a number gives 0.
    c.playQueue().lastTimestamp = isNumberValue(start) ? int32_t(requestMs(start)) : 0;
  }
  VmCore* vm = requestVm(c, owner_);
  if (isStringValue(first) && vm) {
    const std::string name = utf8String(valueToString(vm, first));
    // An empty name leaves the earlier resourceName in place and sends no metric.
    if (!name.empty()) {
      if (player_) telemetryMetric(*player_, ".network.rtmp.play", name);
      c.resourceName = PryleString(name.c_str());
    }
  }
  {
    ScopedCriticalSection hold(c.playQueue().lock);
    c.playQueue().lastVideoTimestamp = -1;
  }
  return false;
}

// Tries the cheapest way first: a seek inside the play queue needs no new data and returns true,
// having told the server itself. The other playing paths with a queue clear what is buffered and
// return false so the server seeks. A publisher's seek is passed on with nothing changed.
bool RtmpStreamSource::seek(StreamRequest& request) {
  NetStreamCore& c = core_;
  const ScriptValue v = request.user(0);
  const bool numeric = request.userCount() >= 1 && isNumberValue(v);
  // 1.
  if (c.streamMode == 1) return false;
  if (c.streamMode == 2 && c.directMode()) {
    // 2. Playing without a buffer.
    if (!numeric) return false;
    c.seekStartNotify(requestMs(v));
    // The feeder stays stopped while the queue and positions change, so it cannot feed old media
    // after the seek. Every path that stops it must reach the matching startFeeder.
    c.stopFeeder();
    c.seekEngineOnResync = true;
    c.resyncRequested = 1;
    c.resyncTargetMs = -1;
    c.clearPlaybackPositions(true);
    c.completionPending = true;
    c.playStarted = false;
    c.transitionPending = true;
    {
      ScopedCriticalSection hold(c.directQueue().lock);
      c.directQueue().clear();
    }
    c.matchStreamingSound();
    queueHeld = false;
    (void)c.startFeeder();
    return false;
  }
  if (c.streamMode == 2 && playQueueInUse(c)) {
    // 3a. Inside what is buffered: the server only hears where the client is.
    if (numeric) {
      const uint32_t t = requestMs(v);
      c.seekStartNotify(t);
      const double h = timeSecondsOf(c) * 1000;
      bool inside;
      {
        ScopedCriticalSection hold(c.playQueue().lock);
        const RtmpMessage* f = c.playQueue().firstBackBufferMessage();
        // Forward, the target must lie before the latest buffered time; backward, at or after the
        // first message kept in the back buffer. With the time at 10000, the latest at 15000 and
        // the back buffer from 4000, both 12000 and 4000 are inside, 15000 and 3999 are not. An
        // empty back buffer rules out going back.
        inside = (t > h && t < c.playQueue().latestMediaTime()) || t == h || (t < h && f && t >= f->timestamp());
      }
      if (inside) {
        c.streamMode = 2;
        c.stopFeeder();
        c.completionTargetMs = int32_t(t);
        // This can still refuse, for instance when the server lacks in-buffer seeking. Control
        // then falls through to the server seek below, with the feeder already stopped.
        if (c.seekWithinBuffer(t, &request, t >= h, /*keep=*/false)) {
          if (c.engine) {
            c.engine->seek(int32_t(std::max(0.0, std::nearbyint(double(t)))));
            c.resyncRequested = 1;
            c.clearPlaybackPositions(true);
          }
          queueHeld = false;
          (void)c.startFeeder();
          return true;
        }
      }
    }
    // 3b. The server seeks; everything buffered goes.
    c.stopFeeder();
    c.seekEngineOnResync = true;
    c.completionPending = true;
    c.resyncRequested = 1;
    c.clearPlaybackPositions(true);
    resumeInBuffer = false;
    // Comes before the flush and before lastTimestamp is replaced, because the pause command
    // reports the position held until now.
    if (!c.downloadSource && pausedRaw && c.paused) sendServerPause(/*force=*/false);
    c.playQueue().flush(/*restart=*/true, /*keep=*/false);
    queueHeld = false;
    (void)c.startFeeder();
    if (numeric) {
      ScopedCriticalSection hold(c.playQueue().lock);
      // Set after the flush, so that a later pause or resume reports the seek target and not the
      // place before it.
      c.playQueue().lastTimestamp = int32_t(requestMs(v));
    }
    c.streamMode = 2;
    return false;
  }
  // 4. Playing with neither queue: a running engine drops the request.
  if (c.streamMode == 2 && c.engine) return true;
  // 5. Idle: the seek starts a play.
  resumeInBuffer = false;
  c.playStarted = true;
  c.restartRequested = 1;
  c.streamMode = 2;
  c.decoderChoiceOpen = false;
  c.resyncRequested = 1;
  c.clearPlaybackPositions(true);
  return false;
}

// Returns false when the server should get the request as it stands. For a buffered server stream
// it returns true, since the commands are written here, often under another name than the one
// called.
bool RtmpStreamSource::pause(StreamRequest& request) {
  NetStreamCore& c = core_;
  const ScriptValue v = request.user(0);
  const bool wasPaused = c.paused;
  // Without a boolean argument the call toggles the state.
  const bool nowPaused = isBooleanValue(v) ? valueToBoolean(v) : !c.paused;
  const bool changed = nowPaused != wasPaused;
  // 2.
  c.paused = nowPaused;
  if (!nowPaused && !c.engine) resumePresentation();
  // 3. An idle stream's unpause starts a play at the server.
  if (c.streamMode == 0) {
    if (!nowPaused) {
      resumeInBuffer = false;
      c.playStarted = true;
      c.restartRequested = 1;
      c.streamMode = 2;
      c.decoderChoiceOpen = false;
      c.resyncRequested = 1;
      c.clearPlaybackPositions(true);
    }
    return false;
  }
  // 4.
  if (c.streamMode == 1) return false;
  // 5. Playing.
  c.stopFeeder();
  bool handled = true;
  PlaybackMessageQueue& q = c.playQueue();
  if (c.directMode() || (playQueueInUse(c) && !serverStream(c))) {
    // 5a. Live data: what is buffered goes, the server goes on.
    if (changed) {
      // A buffered live stream drops its data on pausing; on resuming only a peer subscriber
      // flushes again. queueHeld tells step 6 that the old positions no longer hold.
      if (playQueueInUse(c) && (nowPaused || c.isPeerSubscriber())) {
        queueHeld = true;
        q.flush(/*restart=*/nowPaused, /*keep=*/false);
      }
      if (c.directMode()) {
        c.matchStreamingSound();
        queueHeld = true;
        // Both queue locks are held until the end message is fed, the direct queue's first. Code
        // needing both must take them in this order, or two threads can block each other.
        ScopedCriticalSection hold(c.directQueue().lock);
        c.directQueue().clear();
        // An empty message flushes the streaming sound.
        ScopedCriticalSection holdPlay(c.playQueue().lock);
        std::unique_ptr<RtmpMessage> end = RtmpMessage::create(uint8_t(TagType::kAudio), 0, 0);
        if (end) c.feedStreamingSound(*end);
      }
    }
    handled = false;
  } else if (nowPaused) {
    // 5b. A buffered server stream pauses: the server keeps filling the
    // buffer ("pauseRaw") until it holds enough, then is really paused.
    if (changed) {
      q.flush(/*restart=*/true, /*keep=*/true);
      resumeInBuffer = true;
    }
    if (!c.downloadSource) {
      uint32_t buffered;
      uint32_t bufferTime;
      {
        ScopedCriticalSection hold(q.lock);
        q.pausePending = 1;
      }
      buffered = q.bufferLength(true);
      bufferTime = q.bufferTime();
      if (buffered > std::max(2 * bufferTime, 600000u)) {
        queueHeld = true;
        q.flush(/*restart=*/true, /*keep=*/false);
        // The request is copied into a command by hand, because this branch reports it as handled
        // and nobody else will send it.
        StreamCommandWriter pauseCommand(c, owner_, request.name.c_str(), transactionFor(request));
        for (uint32_t i = 0; i < request.userCount(); ++i) pauseCommand.addValue(request.user(i));
        (void)pauseCommand.send();
        {
          ScopedCriticalSection hold(q.lock);
          ++q.pauseNoticesToSwallow;
        }
        pausedRaw = false;
      } else {
        sendPauseRaw(request, true);
        // Set only on the change into pause. A repeated pause(true) leaves it alone, as the server
        // may since have been paused for real and pausedRaw cleared.
        if (!wasPaused) pausedRaw = true;
      }
    }
  } else {
    // 5b (still playing) and 5c. A buffered server stream resumes.
    if (!changed) {
      resumeInBuffer = true;
      c.transitionPending = true;
    }
    if (pausedRaw && serverStream(c) && !c.downloadSource) {
      // The server kept sending under the raw pause, so the buffer continues without a gap and is
      // kept. If resumeInBuffer has been cleared meanwhile, it is thrown away instead.
      q.flush(/*restart=*/false, /*keep=*/resumeInBuffer);
      if (resumeInBuffer) c.transitionPending = false;
      else queueHeld = true;
      {
        ScopedCriticalSection hold(q.lock);
        q.unpausePending = 1;
        q.playStartPending = 1;
      }
      sendPauseRaw(request, false);
    } else {
      {
        ScopedCriticalSection hold(q.lock);
        q.unpausePending = 1;
        if (resumeInBuffer && !changed) q.playStartPending = 1;
      }
      // The server was really paused, so it gets an ordinary pause(false) with the last timestamp
      // as the place to go on from.
      StreamCommandWriter w(c, owner_, request.name.c_str(), transactionFor(request));
      w.addBoolean(false);
      w.addNumber(lastTimestamp(c));
      (void)w.send();
      c.transitionPending = true;
      {
        ScopedCriticalSection hold(q.lock);
        q.transitionPending = 1;
      }
      pausedRaw = false;
    }
  }
  // 6. The engine follows the new state.
  if (changed) {
    if (nowPaused) {
      if (!c.enginePaused && c.engine) c.engine->pause();
      c.enginePaused = true;
      q.releaseAudioChannel();
      // A resync already asked for keeps its target; overwriting it with the current time would
      // lose, say, a seek made just before the pause.
      if (!c.resyncRequested.load()) {
        c.resyncTargetMs = int32_t(timeSecondsOf(c) * 1000);
        c.resyncRequested = 1;
      }
    } else if (c.engine) {
      c.host().requestScreenUpdate();
      // When the queue was emptied, the playback positions are fully cleared and no target time is
      // given; otherwise the buffered media continues and the lighter clearing is enough.
      if (queueHeld) {
        c.resyncRequested = 1;
        c.resyncTargetMs = -1;
        c.clearPlaybackPositions(true);
      } else {
        c.clearPlaybackPositions(false);
        c.resyncRequested = 1;
      }
      if (c.enginePaused) {
        (void)c.engine->resume();
        c.enginePaused = false;
      }
    }
    queueHeld = false;
  }
  // 7.
  (void)c.startFeeder();
  return handled;
}

// With keepSource the commands bypass the stream's channels and go through the connection. Without
// a real connection there is no one to tell and nothing happens.
void RtmpStreamSource::close(bool keepSource) {
  NetStreamCore& c = core_;
  NetStreamConnection* connection = c.connection;
  // 1.
  if (!connection || connection->isNullConnection()) return;
  // 2. and 4. A core being destroyed takes its channels with it: its last
  // commands go on the connection's own channel, in order, so they are not
  // lost with the channel.
  if (!c.directConnections) {
    StreamCommandWriter closeStream(c, owner_, "closeStream", 0);
    if (keepSource) {
      std::unique_ptr<RtmpMessage> m = RtmpMessage::create(closeStream.messageType(),
                                                           uint32_t(closeStream.body().size()),
                                                           connection->clockMillis(), c.streamId);
      if (m && m->setLength(uint32_t(closeStream.body().size()))) {
        std::memcpy(m->payload(), closeStream.body().data(), closeStream.body().size());
        connection->queueConnectionCommand(std::move(m));
      }
    } else {
      (void)closeStream.send();
    }
  }
  // 3.
  connection->leavePeerFlows(c);
  // Only a stream with a server-side id is deleted there. The message itself travels on stream id
  // 0, and the id to delete is its argument: for stream 3 the values are "deleteStream", 0, null,
  // 3.
  if (keepSource && !c.directConnections && !c.isGroupStream() && c.streamId != 0) {
    StreamCommandWriter deleteStream(c, owner_, "deleteStream", 0);
    deleteStream.addNumber(c.streamId);
    std::unique_ptr<RtmpMessage> m = RtmpMessage::create(
        deleteStream.messageType(), uint32_t(deleteStream.body().size()), connection->clockMillis(), 0);
    if (m && m->setLength(uint32_t(deleteStream.body().size()))) {
      std::memcpy(m->payload(), deleteStream.body().data(), deleteStream.body().size());
      connection->queueConnectionCommand(std::move(m));
    }
  }
}

void RtmpStreamSource::reset(bool forget, bool release) {
  (void)release;
  queueHeld = false;
  resumeInBuffer = false;
  transmitStopped = false;
  // pausedRaw describes the server's state, not the player's, so a plain reset keeps it;
  // forgetting it would leave the server filling the buffer with no pause to follow.
  if (forget) pausedRaw = false;
}

// Turns a raw pause into a real one once enough is buffered. It has to be called repeatedly, as
// nothing here waits for the buffer to fill.
void RtmpStreamSource::service() {
  NetStreamCore& c = core_;
  const uint32_t bufferTime = c.playQueue().bufferTime();
  if (bufferTime == 0) return;
  // Twice the buffer time but at least a minute, capped by the core's maximum: 5000 gives 60000
  // and 45000 gives 90000, if the cap allows.
  const uint32_t limit = std::min(std::max(2 * bufferTime, 60000u), c.maxPauseBufferTimeMs);
  if ((c.paused || suspended()) && pausedRaw && c.playQueue().bufferLength(true) >= limit)
    sendServerPause(/*force=*/false);
}

void RtmpStreamSource::restartEngine(bool on) {
  NetStreamCore& c = core_;
  // Does nothing when transmission is already in the wanted state, so repeated calls send no
  // repeated commands.
  if (c.isGroupStream() || transmitStopped == !on) return;
  // The lock is held to the end, through the send as well; that is why lastTimestamp is read
  // directly below.
  ScopedCriticalSection hold(c.playQueue().lock);
  transmitStopped = !on;
  c.transitionPending = true;
  StreamCommandWriter w(c, owner_, on ? "startTransmit" : "stopTransmit", 0);
  w.addBoolean(c.paused || suspended());
  w.addNumber(c.playQueue().lastTimestamp);
  (void)w.send();
}

void RtmpStreamSource::resumePresentation() {
  // No platform player plays a server's stream: only the feeder wakes.
  core_.feederWake.signal();
}

// Without force it acts only on a buffered server stream under a raw pause. Clearing pausedRaw at
// the end keeps service from sending the same pause again.
void RtmpStreamSource::sendServerPause(bool force) {
  NetStreamCore& c = core_;
  if (!force && !(playQueueInUse(c) && pausedRaw && serverStream(c))) return;
  StreamCommandWriter w(c, owner_, "pause", 0);
  w.addBoolean(true);
  w.addNumber(lastTimestamp(c));
  c.transitionPending = true;
  {
    ScopedCriticalSection hold(c.playQueue().lock);
    // Raised before the command goes out, so the server's answer cannot arrive uncounted.
    ++c.playQueue().pauseNoticesToSwallow;
  }
  (void)w.send();
  pausedRaw = false;
}

void RtmpStreamSource::sendPauseRaw(const StreamRequest& request, bool flag) {
  StreamCommandWriter w(core_, owner_, "pauseRaw", transactionFor(request));
  w.addBoolean(flag);
  // Reports the playing time in whole milliseconds, not the last timestamp that the plain pause
  // sends: while the buffer fills, the two lie apart.
  w.addNumber(std::trunc(timeSecondsOf(core_) * 1000));
  (void)w.send();
}

void RtmpStreamSource::sendSeek(const StreamRequest& request, bool raw) {
  StreamCommandWriter w(core_, owner_, raw ? "seekRaw" : "seek", transactionFor(request));
  for (uint32_t i = 0; i < request.userCount(); ++i) w.addValue(request.user(i));
  (void)w.send();
}

// ---- The core's side of seeking -------------------------------------------------------------------

void NetStreamCore::seekStartNotify(uint32_t ms) {
  if (host().swfVersion() < 12) return;
  const std::string description = "Start Seeking " + std::to_string(ms);
  (void)raiseStatus("NetStream.SeekStart.Notify", "status", description.c_str());
}

// Returns false before any core state is changed, so the caller can fall back to a seek by the
// server. On true the server has been told with "seekRaw" if the stream has an RTMP source.
bool NetStreamCore::seekWithinBuffer(uint32_t ms, StreamRequest* request, bool forward, bool keep) {
  PlaybackMessageQueue& q = playQueue();
  // 1.
  if (downloadSource || q.bufferTime() == 0 || !connection ||
      !(connection->serverCapabilities() & NetStreamConnection::kInBufferSeek) || !inBufferSeek)
    return false;
  if (!q.seekInBuffer(ms)) return false;
  // 2.
  resyncRequested = 1;
  completionPending = true;
  q.flush(/*restart=*/false, /*keep=*/true);
  if (!keep) q.notifySeek(ms);
  // 3.
  {
    ScopedCriticalSection hold(q.lock);
    // A queue still buffering is checked for fullness at once, against its last video message or,
    // failing that, its last audio message. The lock stays held over both steps, since the tail
    // belongs to the queue.
    if (q.buffering) {
      const RtmpMessage* tail = q.tail(MessageChannel::kVideo);
      if (!tail) tail = q.tail(MessageChannel::kAudio);
      q.checkFull(tail);
    }
  }
  // 4. The server hears where the client now is.
  RtmpStreamSource* source = streamSource ? streamSource->asRtmpSource() : nullptr;
  if (source) {
    if (request) {
      // With a request its own arguments and responder go along; without one, only the time is
      // sent.
      source->sendSeek(*request, /*raw=*/true);
    } else {
      StreamCommandWriter w(*this, source->owner(), "seekRaw", 0);
      w.addNumber(ms);
      (void)w.send();
    }
  }
  // 5. Transmission follows how much is buffered.
  if (source) {
    const uint32_t bufferTime = q.bufferTime();
    const uint32_t buffered = q.bufferLength(true);
    // Both flags are copied out and the lock released first, because restartEngine takes the same
    // lock.
    bool server;
    bool switching;
    {
      ScopedCriticalSection hold(q.lock);
      server = q.serverStream != 0;
      switching = q.switchInProgress != 0;
    }
    // A forward seek that leaves less than the buffer time starts transmission again, unless a
    // switch is under way. Otherwise, while not paused, more than three buffer times and more than
    // 90 seconds stops it: a buffer time of 5000 gives a limit of 90000, one of 40000 gives
    // 120000. In between nothing changes.
    if (forward && buffered < bufferTimeMs && server && !switching) source->restartEngine(true);
    else if (!paused && std::max(3 * bufferTime, 90000u) < buffered) source->restartEngine(false);
  }
  return true;
}

}  // namespace qz::media
