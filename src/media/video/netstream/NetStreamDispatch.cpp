// The NetStream command function and the stream source of null connections.
#include "media/video/netstream/NetStreamDispatch.h"

#include <algorithm>
#include <climits>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "media/video/containers/DirectMessageQueue.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/PublishMessageQueue.h"
#include "media/video/decode/CodecWrapper.h"
#include "media/video/display/StageVideoObject.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamHost.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/ProgressiveDownloadSource.h"
#include "media/video/netstream/RtmpStreamSource.h"
#include "memory/base/PlayerAsync.h"
#include "net/http/PlatformUrlStream.h"
#include "net/http/UrlStreamClient.h"
#include "player/Player.h"
#include "player/PlayerAmf0.h"
#include "player/PlayerToplevel.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "security/UrlRecord.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/ByteSpanStreams.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"

namespace qz::media {

namespace {

// Both strings must end together: "play2" against "play" agrees on four characters and then fails,
// because a still has one left. The casts to unsigned char keep tolower defined for bytes above
// 127.
bool equalsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; b[i]; ++i) {
    if (i >= a.size()) return false;
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size();
}

bool nullConnection(const NetStreamCore& core) { return core.connection && core.connection->isNullConnection(); }

/// Seconds in ms as the setters store them: never below 0, at most 2^32 - 1.
uint32_t secondsToMs(double seconds) {
  const double ms = seconds * 1000;
  // The negated test also catches NaN, for which each comparison is false; NaN and negative times
  // both become 0.
  if (!(ms > 0)) return 0;
  // The cap comes before the cast because converting a double outside the range of uint32_t is
  // undefined. 0.25 s gives 250, while 5000000 s would be 5000000000 ms and is stored as
  // 4294967295.
  return ms >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms);
}

ScriptValue number(VmCore* vm, double v) { return doubleToValue(vm, v); }

}  // namespace

// Gives the core's source, making it on first use. A source is kept for as long as its kind fits
// the connection; once the stream has gone from a null connection to a server or back, the old one
// is deleted and replaced. A pointer got here must therefore not be kept across a change of
// connection. Without a connection the result is null and the current source is left alone.
StreamSource* streamSourceFor(NetStreamObject* stream, NetStreamCore& core) {
  if (!core.connection) return nullptr;
  const bool progressive = nullConnection(core);
  StreamSource* current = core.streamSource;
  if (current && (progressive ? current->asProgressiveSource() != nullptr : current->asRtmpSource() != nullptr))
    return current;
  delete current;
  // Cleared before the new source is built, since its constructor is handed this core and must not
  // find the deleted one there.
  core.streamSource = nullptr;
  if (progressive) core.streamSource = new ProgressiveStreamSource(core, stream);
  else core.streamSource = new RtmpStreamSource(core, stream);
  return core.streamSource;
}

namespace {

/// The client of the URL stream that loads a progressive play: each piece of
/// the body goes to the download source as it arrives (player's thread).
/// Owned by its stream; it counts the source until it is detached.
class DownloadFeed final : public net::UrlStreamClient {
 public:
  // The source must not be null. The extra reference keeps it alive for this load even after the
  // core has dropped its own.
  explicit DownloadFeed(ProgressiveDownloadSource* source) : source_(source) { source_->addRef(); }
  ~DownloadFeed() override { detach(); }
  // May be called repeatedly: the reference is given back once, and pieces that still arrive
  // afterwards are ignored.
  void detach() {
    if (source_) source_->release();
    source_ = nullptr;
  }
  bool opened() override { return source_ != nullptr; }
  void responseReceived(int64_t expectedLength) override { total_ = expectedLength; }
  void dataReceived(const uint8_t* bytes, size_t length) override {
    // An empty piece must not be passed on, because a null pointer with length 0 is how end()
    // tells the source that the body is over.
    if (!source_ || !bytes || length == 0) return;
    received_ += length;
    // A length that is still unknown, held here as -1, is handed over as 0.
    source_->appendData(bytes, uint32_t(length), total_ < 0 ? 0 : total_);
  }
  void completed() override { end(); }
  void failed() override { end(); }

 private:
  /// The end of the body, also of a body cut short: the source plays what
  /// it has and ends the play (or reports the stream not found).
  void end() {
    // The last call carries the bytes really received as the total: a body announced as 1000 bytes
    // but cut off at 600 ends with 600. Detaching afterwards makes a second end do nothing.
    if (source_) source_->appendData(nullptr, 0, int64_t(received_));
    detach();
  }
  ProgressiveDownloadSource* source_;  ///< One counted reference; null once detached.
  // Negative until the response has told a length.
  int64_t total_ = -1;
  uint64_t received_ = 0;
};

// Finds the feed through the registry by its sequence number, so no pointer to a stream that may
// be gone has to be kept. Sequence 0 stands for no load; a number that is not found, or that
// belongs to something else, gives null as well.
DownloadFeed* feedOf(uint32_t sequence) {
  if (!sequence) return nullptr;
  auto* stream = dynamic_cast<net::PlatformUrlStream*>(PlayerAsyncRegistry::instance().find(sequence));
  return stream ? dynamic_cast<DownloadFeed*>(stream->client()) : nullptr;
}

// Leading white space and letter case are ignored, so "  AsFunction:run" matches. Only the text is
// lowered, which means the prefix itself must stay in lower case.
bool startsWithAsfunction(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  static const char kPrefix[] = "asfunction:";
  for (size_t k = 0; kPrefix[k]; ++k, ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != kPrefix[k]) return false;
  }
  return true;
}

// Picks the queue that holds the data in the current mode: the publish queue in mode 1 and, in
// mode 2, the play queue when it has a buffer time or the direct queue when that time is 0. In
// other modes nothing is buffered and the answer is 0.
double bufferLengthMs(NetStreamCore& core) {
  if (core.streamMode == 1) return double(core.publishQueue().duration());
  if (core.streamMode != 2) return 0;
  if (core.playQueue().bufferTime() != 0) return double(core.playQueue().bufferLength(true));
  ScopedCriticalSection hold(core.directQueue().lock);
  return double(core.directQueue().duration());
}

}  // namespace

// The owner's VM comes first; a core without an owner falls back to its player's, and the result
// is null when there is no player either. Callers have to test for that.
VmCore* requestVm(NetStreamCore& core, NetStreamObject* owner) {
  if (owner) return owner->core();
  Player* player = core.player();
  return player ? player->vmCore() : nullptr;
}

// Publishing ends at once even when the rest of the close has to wait. The waiting close is
// remembered in closePending, which ProgressiveStreamSource::play() looks at before it does
// anything else.
void closeNetStream(NetStreamCore& core) {
  core.unpublishForClose();
  // A close asked from a status handler of this stream waits for the next
  // play or close: the handler runs inside the delivery that close would end.
  if (core.inStatusCallback) {
    core.closePending = true;
    return;
  }
  // Cleared before the close runs, so that a later play does not carry out the same request again.
  core.closePending = false;
  core.close(/*keepSource=*/false);
}

// Answers the commands that need only the core, not the stream object. It accepts a null core: the
// numeric getters listed below then give 0 and all other commands undefined. Times are kept in
// milliseconds and exchanged with scripts in seconds.
ScriptValue netStreamPropertyCommand(NetStreamCore* core, VmCore* vm, uint32_t command, const ScriptValue* args,
                                     uint32_t count) {
  // A missing argument reads as undefined, so a short call never reads past the array.
  auto arg = [&](uint32_t i) { return i < count ? args[i] : kUndefinedValue; };
  if (!core) {
    switch (command) {
      case kCmdGetTime: case kCmdGetCurrentFps: case kCmdGetBufferTime: case kCmdGetBufferLength:
      case kCmdGetLiveDelay: case kCmdGetBytesLoaded: case kCmdGetBytesTotal: case kCmdGetDecodedFrames:
      case kCmdGetVideoCodec: case kCmdGetAudioCodec: case kCmdGetMaxPauseBufferTime: case kCmdGetBufferTimeMax:
      case kCmdGetBackBufferTime: case kCmdGetBackBufferLength:
        return intToValue(0);
      default:
        return kUndefinedValue;
    }
  }
  switch (command) {
    case kCmdSetBufferTime: {
      if (count < 1) return kUndefinedValue;
      uint32_t ms = secondsToMs(valueToNumber(arg(0)));
      // On a null connection the request is raised to the progressive minimum: with a minimum of
      // 100 ms, asking for 0 stores 100.
      if (nullConnection(*core)) ms = std::max(ms, core->minProgressiveBufferMs);
      core->setBufferTime(ms);
      return kUndefinedValue;
    }
    case kCmdGetTime: {
      // A stream the platform plays is at the platform player's time.
      ProgressiveStreamSource* p = core->streamSource ? core->streamSource->asProgressiveSource() : nullptr;
      if (p && p->platformPlaybackActive()) return number(vm, p->platformTime());
      // The lock is held until the value has been read; pause() reads the same field under it.
      ScopedCriticalSection hold(core->timeLock);
      return number(vm, core->timeSeconds);
    }
    case kCmdGetCurrentFps: return number(vm, core->readCurrentFps());
    case kCmdGetBufferTime: return number(vm, core->bufferTimeMs / 1000.0);
    case kCmdGetBufferLength: return number(vm, bufferLengthMs(*core) / 1000.0);
    case kCmdGetLiveDelay: {
      // The inner block releases the direct queue's lock before the sound is asked for its own
      // amount. The larger of the two counts: 250 ms of sound and 400 ms in the queue give 0.4 s.
      uint32_t direct;
      {
        ScopedCriticalSection hold(core->directQueue().lock);
        direct = core->directQueue().duration();
      }
      return number(vm, std::max<double>(core->streamingSoundBufferedMs(), direct) / 1000.0);
    }
    case kCmdGetBytesLoaded:
      return number(vm, core->downloadSource ? double(core->downloadSource->bytesLoaded()) : 0.0);
    case kCmdGetBytesTotal: {
      ProgressiveStreamSource* p = core->streamSource ? core->streamSource->asProgressiveSource() : nullptr;
      // A download source takes precedence over the platform player. An unknown total, zero or
      // negative, is reported as 0.
      const int64_t total = core->downloadSource              ? core->downloadSource->totalLength()
                            : p && p->platformPlaybackActive() ? p->platformBytesTotal()
                                                               : 0;
      return number(vm, total > 0 ? double(total) : 0.0);
    }
    case kCmdGetDecodedFrames: return number(vm, core->decodedFrames);
    case kCmdGetVideoCodec: return number(vm, core->streamFormat().videoCodec);
    // The codec number sits above the low four bits, so 0xA2 is reported as 10.
    case kCmdGetAudioCodec: return number(vm, core->streamFormat().audioCodec >> 4);
    case kCmdGetMaxPauseBufferTime: return number(vm, core->maxPauseBufferTimeMs / 1000.0);
    case kCmdSetMaxPauseBufferTime:
      core->maxPauseBufferTimeMs = secondsToMs(valueToNumber(arg(0)));
      return kUndefinedValue;
    case kCmdGetBufferTimeMax: return number(vm, core->bufferTimeMaxMs / 1000.0);
    case kCmdSetBufferTimeMax:
      // Only a stream that plays appended bytes or progressive data keeps one.
      if (core->playQueue().bufferTime() != 0 &&
          (core->appendBytesMode || (!core->playQueue().serverStream && !core->downloadSource))) {
        core->bufferTimeMaxMs = secondsToMs(valueToNumber(arg(0)));
      }
      return kUndefinedValue;
    case kCmdGetBackBufferTime: return number(vm, core->backBufferTimeMs / 1000.0);
    case kCmdSetBackBufferTime:
      // The field is signed, so the value is capped once more: 3000000 s is 3000000000 ms, which
      // fits 32 unsigned bits but is stored as 2147483647.
      core->backBufferTimeMs = int32_t(std::min<uint32_t>(secondsToMs(valueToNumber(arg(0))), INT32_MAX));
      return kUndefinedValue;
    case kCmdGetBackBufferLength:
      return number(vm, core->queueHost.inBufferSeekEnabled()
                            ? double(core->playQueue().backBufferLength()) / 1000.0 : 0.0);
    case kCmdGetInBufferSeek: return booleanToValue(core->queueHost.inBufferSeekEnabled());
    case kCmdSetInBufferSeek:
      core->inBufferSeek = valueToBoolean(arg(0));
      return kUndefinedValue;
    case kCmdStep: {
      // The step count is args[3], the first user argument after the stream, the name and the null
      // placeholder, so fewer than four values cannot describe a step.
      if (count < 4) return kUndefinedValue;
      StreamRequest request;
      // The request has a fixed number of slots; arguments beyond them are dropped rather than
      // written past its end.
      request.count = std::min<uint32_t>(count, StreamRequest::kMaxArgs);
      for (uint32_t i = 0; i < request.count; ++i) request.args[i] = args[i];
      (void)core->step(valueToInt32(args[3]), &request);
      return kUndefinedValue;
    }
    default:
      return kUndefinedValue;
  }
}

// Handles the commands that need the stream object or send something, and leaves the rest to
// netStreamPropertyCommand(). The stream itself must not be null, but its core may be; then even
// close and send fall through to the answers for a missing core.
ScriptValue dispatchNetStreamCommand(NetStreamObject* stream, uint32_t command, const ScriptValue* args,
                                     uint32_t count) {
  VmCore* vm = stream->core();
  NetStreamCore* core = stream->streamCore();
  auto arg = [&](uint32_t i) { return i < count ? args[i] : kUndefinedValue; };
  if (!core) return netStreamPropertyCommand(nullptr, vm, command, args, count);
  switch (command) {
    case kCmdClose:
      closeNetStream(*core);
      return kUndefinedValue;
    case kCmdSend: {
      // The handler name and its values, each in AMF0, make the body.
      if (count < 1) return kUndefinedValue;
      std::vector<uint8_t> body;
      VectorDataWriter sink(stream->toplevel(), body);
      Amf0ValueWriter writer(stream->toplevel(), sink);
      for (uint32_t i = 0; i < count; ++i) writer.write(args[i]);
      core->sendDataMessage(body.data(), uint32_t(body.size()));
      return kUndefinedValue;
    }
    case kCmdOnResult:
      // (stream, stream id): the id must be a number.
      if (count >= 2 && isNumberValue(args[1])) {
        const double id = valueToNumber(args[1]);
        // NaN fails both comparisons and is refused like a negative or too large id, which keeps
        // the cast defined. A fraction is cut off, so 5.7 binds stream 5.
        if (id >= 0 && id <= 4294967295.0) bindServerStreamId(*core, uint32_t(id));
      }
      return kUndefinedValue;
    case kCmdCall: {
      StreamRequest request;
      request.count = std::min<uint32_t>(count, StreamRequest::kMaxArgs);
      for (uint32_t i = 0; i < request.count; ++i) request.args[i] = args[i];
      // The command name is args[1]; without a string there, no source is made and nothing is
      // sent.
      if (count < 2 || !isStringValue(args[1])) return kUndefinedValue;
      dispatchNetStreamCall(stream, request);
      // Tells whether the source dealt with the command here. One passed on to the server still
      // gives false.
      return booleanToValue(request.handled);
    }
    case kCmdAttachAudio:
      attachAudioCommand(*core, arg(0));
      return kUndefinedValue;
    case kCmdAttachVideo:
      // The third argument tells an omitted number from a 0 that the script wrote.
      attachVideoCommand(*core, arg(0), count >= 2, count >= 2 ? valueToInt32(arg(1)) : 0);
      return kUndefinedValue;
    case kCmdAttach:
      // (stream, connection).
      if (count >= 2 && isObjectValue(args[1])) (void)stream->moveToConnection(valueObject(args[1]));
      return kUndefinedValue;
    default:
      return netStreamPropertyCommand(core, vm, command, args, count);
  }
}

// Offers the command to the local source first; a source answers true when the command is finished
// and false when it may go further. On a server connection a false answer, or a name not listed
// here, becomes a command message; on a null connection it ends here.
void dispatchNetStreamCall(NetStreamObject* stream, StreamRequest& request) {
  NetStreamCore* core = stream->streamCore();
  if (!core) return;
  request.name = utf8String(valueToString(stream->core(), request.args[1]));
  // A caller already set in the request is kept; only a missing one is filled in from the
  // toplevel.
  if (!request.caller) {
    auto* top = static_cast<PlayerToplevel*>(stream->toplevel());
    request.caller = top ? top->callerSecurityContext() : nullptr;
  }
  StreamSource* source = streamSourceFor(stream, *core);
  if (!source) return;
  const std::string& name = request.name;
  if (equalsIgnoringCase(name, "play")) {
    request.handled = source->play(request);
  } else if (equalsIgnoringCase(name, "play2") || equalsIgnoringCase(name, "loadMetadata")) {
    request.handled = source->play2(request);
  } else if (equalsIgnoringCase(name, "seek")) {
    request.handled = source->seek(request);
  } else if (equalsIgnoringCase(name, "pause")) {
    request.handled = source->pause(request);
  } else if (equalsIgnoringCase(name, "publish")) {
    request.handled = source->publish(request);
  }
  // A null connection has no server: whatever the source left goes nowhere.
  if (request.handled || nullConnection(*core)) return;
  // The rest goes to the server as the script wrote it.
  RtmpStreamSource* rtmp = source->asRtmpSource();
  if (!rtmp) return;
  // Only the user arguments follow the name and transaction number. The stream, name and
  // placeholder in front of them are local to the request and are not added as values.
  StreamCommandWriter command(*core, stream, name.c_str(), rtmp->transactionFor(request));
  for (uint32_t i = 0; i < request.userCount(); ++i) command.addValue(request.user(i));
  (void)command.send();
}

// Runs when the stream's id becomes known. The id goes to the core and the publish queue first,
// then the buffer time is queued for the server, and the connection is woken last so that it finds
// all of it in place.
void bindServerStreamId(NetStreamCore& core, uint32_t streamId) {
  core.streamId = streamId;
  // Messages made before the server named the stream go out with its id.
  core.publishQueue().setStreamId(streamId);
  if (core.bufferTimeMs != 0 && core.connection) {
    // Two bytes of type, four of stream id and four of milliseconds, each high byte first. Stream
    // 1 with 3000 ms gives 00 03 00 00 00 01 00 00 0B B8.
    uint8_t control[10];
    control[0] = 0;
    control[1] = 3;  // SetBufferLength
    for (int i = 0; i < 4; ++i) control[2 + i] = uint8_t(streamId >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) control[6 + i] = uint8_t(core.bufferTimeMs >> (24 - 8 * i));
    core.connection->queueControlMessage(control, sizeof(control));
  }
  if (core.connection) {
    core.connection->streamIdBound(core);
    core.connection->wakeConnection();
  }
}

// ---- ProgressiveStreamSource ---------------------------------------------------------------------

bool ProgressiveStreamSource::play2(StreamRequest& request) {
  // The options become a play of their stream name from their start.
  const ScriptValue options = request.user(0);
  // An AS1/AS2 stream's options stay with its own dispatcher.
  if (!owner_ || !isObjectValue(options) || isNullValue(options)) return false;
  auto* top = static_cast<PlayerToplevel*>(owner_->toplevel());
  VmCore* vm = owner_->core();
  // Built in the layout of a script's own call: stream, name, null, then user arguments, so play()
  // finds the stream name as user(0). The caller is carried over so that the URL is resolved and
  // checked for the same script.
  StreamRequest play;
  play.caller = request.caller;
  play.args[0] = request.args[0];
  play.args[1] = stringToValue(vm->internLatin1Chars("play"));
  play.args[2] = kNullObjectValue;
  play.args[3] = top->getPublicProperty(options, vm->internLatin1Chars("streamName"));
  play.args[4] = top->getPublicProperty(options, vm->internLatin1Chars("start"));
  play.count = 5;
  play.name = "play";
  (void)this->play(play);
  return true;
}

// Both the URL load and the platform player can call back into this source or its stream, so both
// are stopped before the members go.
ProgressiveStreamSource::~ProgressiveStreamSource() {
  stopLoad();
  stopPlatform(false);
}

// Judges by the file ending alone, ignoring case and anything after the first question mark.
// "Clip.MP4?x=1" is the platform's, while "clip?file=a.mp4" is tested as "clip" and is not.
bool ProgressiveStreamSource::selectsPlatform(const std::string& url) {
  std::string text = url.substr(0, url.find('?'));
  for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  if (text.size() >= 5 && text.ends_with(".m3u8")) return true;
  if (text.size() < 5) return false;
  for (const char* end : {".mov", ".m4v", ".mp4", ".f4v", ".3gp", ".3g2", ".m4a"})
    if (text.ends_with(end)) return true;
  return false;
}

// A texture that is attached but idle counts as none, so the callers need only one null test.
stage3d::VideoTextureObject* ProgressiveStreamSource::playingTexture() const {
  auto* texture = owner_ ? dynamic_cast<stage3d::VideoTextureObject*>(owner_->videoTexture()) : nullptr;
  return texture && texture->playing() ? texture : nullptr;
}

double ProgressiveStreamSource::platformTime() {
  if (platformPlayer_) return platformPlayer_->currentTime();
  if (stage3d::VideoTextureObject* t = playingTexture()) return t->currentTime();
  return 0;
}

int64_t ProgressiveStreamSource::platformBytesTotal() {
  if (platformPlayer_) return platformPlayer_->bytesTotal();
  if (stage3d::VideoTextureObject* t = playingTexture()) return t->bytesTotal();
  return 0;
}

void ProgressiveStreamSource::detachVideoTexture() {
  if (stage3d::VideoTextureObject* t = playingTexture()) t->stopPlaying(true);
  // The flag stays set while a stage video player still exists, because platform playback then
  // goes on without the texture.
  if (!platformPlayer_) platformPlayback_ = false;
}

void ProgressiveStreamSource::playOnPlatform(const std::string& url) {
  // A video texture takes the URL before a stage video.
  if (auto* texture = owner_ ? dynamic_cast<stage3d::VideoTextureObject*>(owner_->videoTexture()) : nullptr) {
    platformPlayback_ = true;
    texture->playUrl(url, this);
    return;
  }
  auto* stageVideo = owner_ ? dynamic_cast<video::StageVideoObject*>(owner_->stageVideo()) : nullptr;
  Player* player = core_.player();
  if (!stageVideo || !player) return;
  platformPlayback_ = true;
  // The player is made on the first such play and kept for later ones, until stopPlatform() takes
  // it away.
  if (!platformPlayer_) {
    platformPlayer_ = video::StageVideoPlayer::create(player, stageVideo);
    if (!platformPlayer_) return;
    platformPlayer_->attachToStage();
  }
  // This source becomes the video's stream before playback starts, so that early reports have
  // somewhere to go.
  stageVideo->setStream(this);
  platformPlayer_->play(url);
}

// Stops whichever platform output is running. With tell false the stage video loses its link to
// this source before the stop, which is what the destructor needs; with tell true the link is cut
// only afterwards.
void ProgressiveStreamSource::stopPlatform(bool tell) {
  if (stage3d::VideoTextureObject* t = playingTexture()) t->stopPlaying(tell);
  if (!platformPlayer_) return;
  // Moved out of the member first, so that anything called during the stop already finds this
  // source without a player.
  std::unique_ptr<video::StageVideoPlayer> player = std::move(platformPlayer_);
  video::StageVideoObject* v = player->stageVideo();
  // Told, the stream hears the stop; a source that goes hears nothing.
  if (v && v->stream() == this && !tell) v->setStream(nullptr);
  player->stop();
  // Checked again because the stop may have changed the link, and a stage video that now belongs
  // to another stream must keep it.
  if (v && v->stream() == this) v->setStream(nullptr);
  metadataPending_ = false;
  video::StageVideoPlayer::release(std::move(player));
}

void ProgressiveStreamSource::detachStageVideo() {
  stopPlatform(true);
  platformPlayback_ = false;
}

void ProgressiveStreamSource::onStatus(const char* code, const char* level) { (void)core_.raiseStatus(code, level); }

void ProgressiveStreamSource::platformVideoSize(int32_t width, int32_t height) {
  core_.platformVideoSize(width, height);
  // Only noted here; service() makes the script call later, outside the platform's callback.
  metadataPending_ = true;
}

void ProgressiveStreamSource::postPlayComplete() { core_.postPlayComplete(); }

void ProgressiveStreamSource::sendPlatformMetaData() {
  // Cleared before the script runs, so that a size reported during the handler asks for another
  // delivery instead of being lost.
  metadataPending_ = false;
  // A stage video player has precedence; the texture is looked at only without one.
  stage3d::VideoTextureObject* texture = platformPlayer_ ? nullptr : playingTexture();
  if (!owner_ || (!platformPlayer_ && !texture)) return;
  Toplevel* top = owner_->toplevel();
  VmCore* vm = owner_->core();
  ScriptObject* info = ObjectClass::createPlainObjectOf(top);
  if (!info) return;
  const auto set = [&](const char* name, double value) {
    top->setPublicProperty(objectToValue(info), vm->internLatin1Chars(name), doubleToValue(vm, value));
  };
  // The player knows its own picture size. For a texture only the duration comes from it, and the
  // size comes from the core's stream format.
  if (platformPlayer_) {
    set("duration", platformPlayer_->duration());
    set("width", platformPlayer_->width());
    set("height", platformPlayer_->height());
  } else {
    set("duration", texture->duration());
    set("width", core_.streamFormat().width);
    set("height", core_.streamFormat().height);
  }
  ScriptValue arg = objectToValue(info);
  (void)owner_->callClient("onMetaData", &arg, 1);
}

void ProgressiveStreamSource::stopLoad() {
  const uint32_t sequence = loadSequence_;
  loadSequence_ = 0;
  if (DownloadFeed* feed = feedOf(sequence)) {
    // The feed lets go of the source before the cancel. If cancelling reports a failure, end()
    // then finds no source and cannot mark the end of data on it.
    feed->detach();
    if (auto* stream = dynamic_cast<net::PlatformUrlStream*>(PlayerAsyncRegistry::instance().find(sequence)))
      stream->cancel();
  }
}

void ProgressiveStreamSource::close(bool keepSource) {
  (void)keepSource;
  stopLoad();
  stopPlatform(true);
}

// Replaces whatever was playing. Arguments are checked before anything is touched, so a refused
// call leaves the current playback running. After that the old load and platform playback stop,
// the core is reset, and one of four inputs is set up: appended bytes, the platform player, a data
// input or a URL.
bool ProgressiveStreamSource::play(StreamRequest& request) {
  NetStreamCore& c = core_;
  // A close that a status handler asked for runs first.
  if (c.closePending && !c.inStatusCallback) closeNetStream(c);
  // 1. and 2.
  if (request.userCount() < 1) return false;
  const ScriptValue first = request.user(0);
  // Null starts the mode fed by appended bytes, but only for content above version 9; for older
  // content it is refused below.
  const bool isNull = isNullOrUndefined(first);
  // A data input's bytes come as a ByteArray (the script body read them).
  ByteArrayObject* input =
      owner_ && isObjectValue(first) ? dynamic_cast<ByteArrayObject*>(valueObject(first)) : nullptr;
  if (!isStringValue(first) && !input && !(isNull && c.host().swfVersion() > 9)) return false;
  // 4. and 5.
  stopLoad();
  // 6. and 7. A movie URL on a stream shown through a StageVideo is the platform's.
  if (platformPlayer_) platformPlayer_->stop();
  if (stage3d::VideoTextureObject* t = playingTexture()) t->stopPlaying(true);
  platformPlayback_ = false;
  // Decided on the name as the script gave it, before it is resolved. A data input or a stream
  // shown through neither a stage video nor a texture always takes the download path.
  const bool onPlatform = isStringValue(first) && owner_ && (owner_->stageVideo() || owner_->videoTexture()) &&
                          selectsPlatform(utf8String(valueToString(owner_->core(), first)));
  VmCore* vm = requestVm(c, owner_);
  // The old load was already stopped above, so its feed no longer holds or fills the source
  // dropped here.
  c.dropDownloadSource();
  c.decoderChoiceOpen = false;
  // The reset clears the playback state, the restart request with it.
  c.reset(/*forget=*/false, /*release=*/false);
  c.restartRequested = 1;
  if (isNull) {
    // 8. Data generation mode.
    c.appendBytesMode = true;
  } else if (onPlatform) {
    c.appendBytesMode = false;
    platformPlayback_ = true;
  } else {
    // 9. A download source for the file.
    c.appendBytesMode = false;
    auto* source = new ProgressiveDownloadSource(&c.downloadHost, c.host().swfVersion(), false);
    c.setDownloadSource(source);
    source->release();  // the core holds it
    c.needFirstFrame = true;
  }
  // 10. The common part.
  c.bufferTimeMs = std::max(c.bufferTimeMs, c.minProgressiveBufferMs);
  // Set after the reset; seek() and pause() act on playback only in this mode.
  c.streamMode = 2;
  c.applyBufferTime(/*flush=*/true);
  c.publishQueue().reset();
  {
    ScopedCriticalSection hold(c.directQueue().lock);
    // The lock is the one under which the buffer length and live delay getters read this queue.
    c.directQueue().clear();
  }
  c.playQueue().flush(/*restart=*/false, /*keep=*/false);
  {
    ScopedCriticalSection hold(c.playQueue().lock);
    c.playQueue().serverStream = 1;
  }
  // 11.
  if (c.downloadSource) c.downloadSource->emptyRing();
  // 12.
  c.resyncRequested = 1;
  if (isNull) {
    // The append input starts over behind a reset marker, queued after the
    // flush that would otherwise drop it.
    c.appendReset(/*begin=*/true);
    c.paused = false;
    return false;
  }
  // 13. What the data input held is the whole file.
  if (input) {
    // The array is the body's own (no script holds it); the source copies.
    ByteArrayCore& in = input->core();
    // The bytes are already complete, so no URL is resolved and no load is started. The download
    // source exists here because an input is neither null nor a platform URL.
    c.downloadSource->openDataInput(in.bytes(), in.length());
    c.paused = false;
    return true;
  }
  // 14.
  const bool played = vm && playUrl(utf8String(valueToString(vm, first)), request.caller);
  c.paused = false;
  return played;
}

// play() must have prepared the core first: either platformPlayback_ is set or a download source
// is in place, which is why the source is used below without a null test. False means that the
// name was refused or could not be opened.
bool ProgressiveStreamSource::playUrl(const std::string& name, SecurityContext* caller) {
  NetStreamCore& c = core_;
  Player* player = c.player();
  if (!player) return false;
  // 1. and 2.
  if (startsWithAsfunction(name)) return false;
  const UrlRecord url = player->resolveUrl(name.c_str(), caller);
  // When resolving gives no text, the name is used as the script wrote it.
  const std::string text = url.url.text() ? url.url.text() : name;
  // 3.
  if (player->checkNavigation(text, caller, 1, false) != 1) return false;
  // 4.
  c.resourceName = PryleString(text.c_str());
  // 5. and 6. The platform player loads what it plays itself.
  if (platformPlayback_) {
    playOnPlatform(text);
    return true;
  }
  if (!c.downloadSource->open(url)) return false;
  // 5. A local file: the download source reads it itself.
  if (url.urlKind() == UrlKind::File) return true;
  // 6. Any other URL is loaded into the source, on a later frame.
  net::UrlStreamRequest r;
  r.url = text;
  // Without a calling script the player's own version stands in for it.
  r.requesterSwfVersion = caller ? caller->swfVersion() : player->effectiveSwfVersion();
  r.contentSwfVersion = r.requesterSwfVersion;
  // The stream first gets a plain pointer and then, through adoptClient(), the ownership. The
  // object stays the same, so the pointer remains valid across the move.
  auto feed = std::make_unique<DownloadFeed>(c.downloadSource);
  auto* stream = new net::PlatformUrlStream(player, feed.get());
  stream->setRequest(std::move(r));
  stream->adoptClient(std::move(feed));
  // The number is kept instead of a pointer; stopLoad() uses it to find the stream, if it still
  // exists.
  loadSequence_ = stream->sequence();
  // The callback below captures this copy, not the member: by the time the check answers, another
  // play may have changed the member or this source may be gone.
  const uint32_t sequence = loadSequence_;
  if (c.checkPolicyFile && caller) {
    // The policy file's answer, whichever it is, lets the load go on.
    auto* check = new NetworkRequest(
        &player->networkChecks(), caller,
        [sequence](NetworkRequest*, bool) {
          // A load that was cancelled or has disappeared while the policy check ran must not be
          // started.
          auto* s = dynamic_cast<net::PlatformUrlStream*>(PlayerAsyncRegistry::instance().find(sequence));
          if (s && !s->isCancelled()) s->queue();
        },
        caller->url().c_str(), text.c_str(), caller->url().c_str(), text.c_str(),
        NetworkRequest::packFlags(domainMatchFor(caller), true, false));
    NetworkRequest::checkUrlAccess(check);
  } else {
    stream->queue();
  }
  return true;
}

// The result is false even for a seek that was started; success and failure reach the script as
// status events. The target is in milliseconds. Downloads, appended bytes and platform playback
// each have their own part below.
bool ProgressiveStreamSource::seek(StreamRequest& request) {
  NetStreamCore& c = core_;
  const ScriptValue v = request.user(0);
  if (request.userCount() < 1 || !isNumberValue(v)) return false;
  // 1. and 2.
  if (c.streamMode != 2) return false;
  const double rounded = std::nearbyint(valueToNumber(v));
  // Clamped before the cast to keep it defined: 1e12 becomes 2147483647, while NaN and infinity
  // become 0.
  const int32_t target = std::isfinite(rounded) ? int32_t(std::clamp(rounded, -2147483648.0, 2147483647.0)) : 0;
  if (c.downloadSource) {
    // 3. More than ten seeks between two frames, or one before the start, fail.
    if (target < 0 || seeksThisFrame_ > 9) {
      (void)c.raiseStatus("NetStream.Seek.Failed", "status");
      return false;
    }
    // Counts accepted seeks only. It runs from 0 to 10, at which point the next seek fails until
    // service() sets it back.
    ++seeksThisFrame_;
    c.completionTargetMs = target;
    if (c.engine) {
      // The feeder stops before positions and queues are cleared and starts again at the end, so
      // that it does not work on data being thrown away.
      c.stopFeeder();
      c.seekEngineOnResync = true;
      c.resyncRequested = 1;
      c.clearPlaybackPositions(true);
      c.completionPending = true;
    }
    c.publishQueue().reset();
    c.playQueue().flush(/*restart=*/false, /*keep=*/false);
    {
      ScopedCriticalSection hold(c.directQueue().lock);
      c.directQueue().clear();
    }
    // Emptied before the source is told to seek, so that bytes from the old position do not come
    // ahead of those from the new one.
    c.downloadSource->emptyRing();
    // The download's worker carries out the seek.
    c.downloadSource->seek(uint32_t(target));
    c.needFirstFrame = true;
    c.resyncRequested = 1;
    (void)c.startFeeder();
  }
  if (c.appendBytesMode) {
    // 4.1.
    if (target >= 0) {
      c.stopFeeder();
      c.publishQueue().reset();
      c.playQueue().flush(/*restart=*/false, /*keep=*/false);
      {
        ScopedCriticalSection hold(c.directQueue().lock);
        c.directQueue().clear();
      }
      c.appendInput.restartTimeline();
      c.seekEngineOnResync = true;
      c.clearPlaybackPositions(true);
      c.resyncRequested = 1;
      (void)c.startFeeder();
    }
    // 4.2. Bytes wait for the script's reset action; the notice goes out
    // with the connection's next frame.
    c.appendInput.endUntilReset();
    // Sent later by deliverDeferred(). Two seeks before then give a single notice, carrying the
    // later target.
    seekNotifyDue_ = true;
    seekNotifyTargetMs_ = target;
  }
  // 5. The platform player reports the seek itself.
  if (!c.downloadSource && platformPlayback_ && target >= 0) {
    if (platformPlayer_) (void)platformPlayer_->seek(target);
    else if (stage3d::VideoTextureObject* t = playingTexture()) (void)t->seek(target);
  }
  // 6.
  if (target >= 0 && c.host().swfVersion() >= 12) {
    const std::string description = "Start Seeking " + std::to_string(target);
    (void)c.raiseStatus("NetStream.SeekStart.Notify", "status", description.c_str());
  }
  return false;
}

bool ProgressiveStreamSource::pause(StreamRequest& request) {
  NetStreamCore& c = core_;
  // 1.
  if (c.streamMode == 2) {
    const ScriptValue v = request.user(0);
    // Without a boolean argument the call toggles. With one, the state changes only if it differs:
    // pausing a paused stream touches neither the engine nor the resync request.
    const bool given = request.userCount() >= 1 && isBooleanValue(v);
    if (!given || valueToBoolean(v) != c.paused) {
      // 2.
      c.paused = !c.paused;
      if (!c.paused) {
        if (c.engine) c.engine->resume();
        c.feederWake.signal();
        c.enginePaused = false;
      } else {
        c.playQueue().releaseAudioChannel();
        if (c.engine) c.engine->pause();
        c.enginePaused = true;
      }
      // 3.
      if (!c.resyncRequested) {
        ScopedCriticalSection hold(c.timeLock);
        // Playback is to take up again where it stands: at 12.5 s the target is 12500. If a resync
        // is already waiting, for example after a seek, its target must not be replaced by the old
        // time.
        c.resyncTargetMs = int32_t(c.timeSeconds * 1000);
      }
      c.resyncRequested = 1;
    }
    // 4.
    if (c.host().swfVersion() >= 12 || c.appendBytesMode || (platformPlayback_ && (platformPlayer_ || playingTexture()))) {
      // Also sent when the call left the state as it was, since this stands outside the test for a
      // change.
      if (c.paused) (void)c.raiseStatus("NetStream.Pause.Notify", "status", "Pausing");
      else (void)c.raiseStatus("NetStream.Unpause.Notify", "status", "Unpausing");
    }
    // 5.
    if (platformPlayback_ && platformPlayer_) platformPlayer_->pause(c.paused);
    if (stage3d::VideoTextureObject* t = platformPlayback_ ? playingTexture() : nullptr) t->pause(c.paused);
  }
  // 6.
  if (!c.paused && !c.engine) c.feederWake.signal();
  return false;
}

// Meant to run once per frame: the seek limit counts between two calls, and metadata noted by
// platformVideoSize() goes out here.
void ProgressiveStreamSource::service() {
  seeksThisFrame_ = 0;
  if (metadataPending_) sendPlatformMetaData();
  // The texture's pictures follow the player's clock; its statuses reach this stream.
  if (stage3d::VideoTextureObject* t = playingTexture())
    if (Player* player = core_.player()) t->serviceFrame(player->clockMillis());
}

void ProgressiveStreamSource::deliverDeferred() {
  if (!seekNotifyDue_) return;
  // Cleared before the handler runs, so that a seek made inside it can ask for a new notice.
  seekNotifyDue_ = false;
  StatusEvent e;
  e.code = "NetStream.Seek.Notify";
  e.level = "status";
  // Without a stream object there is no seekPoint to attach, and the event goes through the core
  // alone.
  if (!owner_) {
    (void)core_.onStatus(e);
    return;
  }
  // While this is set, closeNetStream() only notes a close that the handler asks for, so the core
  // is not closed in the middle of the dispatch. The target is handed over in seconds, 1500 ms as
  // 1.5.
  core_.inStatusCallback = true;
  (void)owner_->dispatchNetStatus(e, "seekPoint", seekNotifyTargetMs_ / 1000.0);
  core_.inStatusCallback = false;
}

}  // namespace qz::media
