#pragma once
// The one command function every NetStream operation that is not a native
// of its own goes through, and the stream source of a stream on a null
// connection (`ProgressiveStreamSource`): play of appended bytes, seek,
// pause and resume.
//
// Commands silently do nothing when the stream, its core or the arguments
// are not as required; the numbered errors are the natives'.
//
// Player thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "gpu3d/api/VideoTextureObject.h"
#include "media/video/display/StageVideoPlayer.h"
#include "media/video/netstream/StreamSource.h"
#include "player/legacy/LegacyValue.h"
#include "vm/core/ScriptValue.h"

namespace qz {
class SecurityContext;
class VmCore;
}

namespace qz::media {

class NetStreamCore;
class NetStreamObject;

/// The command numbers (the API class's constants).
enum NetStreamCommand : uint32_t {
  kCmdClose = 0,
  kCmdAttachAudio = 1,
  kCmdAttachVideo = 2,
  kCmdSend = 3,
  kCmdSetBufferTime = 4,
  kCmdOnResult = 201,
  kCmdCall = 202,
  kCmdGetTime = 300,
  kCmdGetCurrentFps = 301,
  kCmdGetBufferTime = 302,
  kCmdGetBufferLength = 303,
  kCmdGetLiveDelay = 304,
  kCmdGetBytesLoaded = 305,
  kCmdGetBytesTotal = 306,
  kCmdGetDecodedFrames = 307,
  kCmdGetVideoCodec = 311,
  kCmdGetAudioCodec = 313,
  kCmdAttach = 345,
  kCmdGetMaxPauseBufferTime = 400,
  kCmdSetMaxPauseBufferTime = 401,
  kCmdGetBufferTimeMax = 410,
  kCmdSetBufferTimeMax = 411,
  kCmdGetBackBufferTime = 450,
  kCmdSetBackBufferTime = 451,
  kCmdGetBackBufferLength = 452,
  kCmdStep = 453,
  kCmdGetInBufferSeek = 454,
  kCmdSetInBufferSeek = 455,
};

/// A call command's record, laid out as an RTMP command: 0 the stream, 1
/// the command name, 2 the responder (null), the command's values from 3.
/// Lives on the stack, where the collector sees its values.
struct StreamRequest {
  static constexpr uint32_t kMaxArgs = 8;
  ScriptValue args[kMaxArgs] = {};
  uint32_t count = 0;
  std::string name;        ///< The command name as UTF-8 text.
  bool handled = false;    ///< What a source reports in the result slot.
  SecurityContext* caller = nullptr;  ///< The calling content's; not owned.
  /// The i-th user value (index 3 + i), undefined when not given.
  ScriptValue user(uint32_t i) const { return 3 + i < count ? args[3 + i] : kUndefinedValue; }
  uint32_t userCount() const { return count > 3 ? count - 3 : 0; }
};

/// The VM a stream's request values belong to: its script owner's, else
/// (an AS1/AS2 stream) its player's; null without either.
VmCore* requestVm(NetStreamCore& core, NetStreamObject* owner);

/// The stream source the connection's kind needs: the progressive source
/// for a null connection, the RTMP source for any other (`owner`: the
/// script owner or null). A source of the other kind goes first. Null
/// without a connection.
StreamSource* streamSourceFor(NetStreamObject* owner, NetStreamCore& core);

/// The getters and setters (300 to 455, step 453) and setBufferTime (4) of
/// `core` (null: getters give 0); values made in `vm`.
ScriptValue netStreamPropertyCommand(NetStreamCore* core, VmCore* vm, uint32_t command, const ScriptValue* args,
                                     uint32_t count);

/// Runs command `command` on `stream` with `args`; the command's result.
/// Runs script (status events).
ScriptValue dispatchNetStreamCommand(NetStreamObject* stream, uint32_t command, const ScriptValue* args,
                                     uint32_t count);

/// Runs the call command of `request` on the stream (play, seek, pause go to
/// the stream source; on a null connection nothing goes further).
void dispatchNetStreamCall(NetStreamObject* stream, StreamRequest& request);

/// The close sequence of the command function. Runs script.
void closeNetStream(NetStreamCore& core);
/// attachAudio and attachCamera (NetStreamAttach.cpp): a microphone or a
/// camera of this player, or anything else to detach.
void attachAudioCommand(NetStreamCore& core, ScriptValue microphone);
void attachVideoCommand(NetStreamCore& core, ScriptValue camera, bool hasSnapshot, int32_t snapshotMs);
/// The same two commands with AS1/AS2 arguments: a legacy Microphone or
/// Camera object of this player, or anything else to detach.
void attachLegacyAudioCommand(NetStreamCore& core, legacy::LegacyValue microphone);
void attachLegacyVideoCommand(NetStreamCore& core, legacy::LegacyValue camera, bool hasSnapshot, int32_t snapshotMs);

/// The server's answer to "createStream": the stream's id for everything it
/// sends from now on, and the buffer time the server is to keep for it.
void bindServerStreamId(NetStreamCore& core, uint32_t streamId);

/// A stream attached to a StageVideo or a VideoTexture hands movie URLs
/// (MP4 and its kin, HTTP live-streaming playlists) to the platform player
/// of that plane, or to the texture, instead of reading them itself.
class ProgressiveStreamSource final : public StreamSource,
                                      public video::StageVideoStream,
                                      public stage3d::VideoTextureStream {
 public:
  ProgressiveStreamSource(NetStreamCore& core, NetStreamObject* owner) : core_(core), owner_(owner) {}
  /// Stops the URL load that feeds the download.
  ~ProgressiveStreamSource() override;

  bool play2(StreamRequest& request) override;
  bool play(StreamRequest& request) override;
  bool seek(StreamRequest& request) override;
  bool pause(StreamRequest& request) override;
  bool publish(StreamRequest&) override { return false; }
  void close(bool keepSource) override;
  ProgressiveStreamSource* asProgressiveSource() override { return this; }
  /// Per frame: the seek count starts over; a deferred Seek.Notify goes out.
  void service() override;
  /// The deferred status events the connection's frame delivers. Runs script.
  void deliverDeferred();
  bool platformPlaybackActive() const override { return platformPlayback_; }
  /// The platform player of the stream's StageVideo, or null.
  video::StageVideoPlayer* platformPlayer() const { return platformPlayer_.get(); }
  /// The stream leaves its StageVideo: platform playback stops.
  void detachStageVideo();
  /// The stream leaves its VideoTexture: what played there stops.
  void detachVideoTexture();
  /// The platform player's (or the texture's) item time in seconds and total bytes, 0 without one.
  double platformTime();
  int64_t platformBytesTotal();
  /// Whether `url` (its text before any "?") names a movie the platform
  /// player plays: ".m3u8", or ".mov", ".m4v", ".mp4", ".f4v", ".3gp",
  /// ".3g2", ".m4a" in any case.
  static bool selectsPlatform(const std::string& url);

  // video::StageVideoStream and stage3d::VideoTextureStream.
  void onStatus(const char* code, const char* level) override;
  void platformVideoSize(int32_t width, int32_t height) override;
  void postPlayComplete() override;

 private:
  NetStreamCore& core_;
  NetStreamObject* owner_;  ///< Not owned: it owns the core, which owns this.
  /// Stops the URL load (found again by its sequence number: the player's
  /// registry may have reaped it).
  void stopLoad();
  /// Plays `name`: a local file the download source reads itself, or a URL
  /// loaded into it. False when refused.
  bool playUrl(const std::string& name, SecurityContext* caller);

  /// Hands `url` to the platform player of the stream's StageVideo.
  void playOnPlatform(const std::string& url);
  /// Stops and lets go of the platform player; `tell`: the stream hears the stop.
  void stopPlatform(bool tell);
  /// Synthesised onMetaData: duration, width and height. Runs script.
  void sendPlatformMetaData();

  /// The VideoTexture playing the URL, or null.
  stage3d::VideoTextureObject* playingTexture() const;

  std::unique_ptr<video::StageVideoPlayer> platformPlayer_;
  bool platformPlayback_ = false;
  bool metadataPending_ = false;
  uint32_t loadSequence_ = 0;  ///< The URL stream feeding the download; 0: none.
  uint32_t seeksThisFrame_ = 0;
  bool seekNotifyDue_ = false;
  int32_t seekNotifyTargetMs_ = 0;
};

}  // namespace qz::media
