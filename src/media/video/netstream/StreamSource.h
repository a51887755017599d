#pragma once
// The stream source of a NetStream: the object that interprets play, seek
// and pause requests for one kind of connection. The RTMP source serves
// real connections, the progressive source null connections; both share
// this operation order. A request the source does not handle (answer false)
// goes to the server unchanged as an RTMP command.
//
// Every operation runs on the player's thread.

#include <cstdint>

namespace qz::media {

class NetStreamCore;
class RtmpStreamSource;
class ProgressiveStreamSource;
/// The command dispatcher's native call record: argument 0 the stream
/// object, 1 the command name, 2 the responder or null, the command's own
/// values from index 3.
struct StreamRequest;

class StreamSource {
 public:
  virtual ~StreamSource() = default;

  /// True when handled here (the dispatcher sends nothing).
  virtual bool play2(StreamRequest& request) = 0;
  virtual bool play(StreamRequest& request) = 0;
  virtual bool seek(StreamRequest& request) = 0;
  virtual bool pause(StreamRequest& request) = 0;
  virtual bool publish(StreamRequest& request) = 0;
  virtual void close(bool keepSource) { (void)keepSource; }
  /// Called by the core's `reset` with both of its flags.
  virtual void reset(bool forget, bool release) {
    (void)forget;
    (void)release;
  }
  virtual RtmpStreamSource* asRtmpSource() { return nullptr; }
  virtual ProgressiveStreamSource* asProgressiveSource() { return nullptr; }
  /// The per-frame step of the source (the core's service, after a restart
  /// check).
  virtual void service() {}
  /// Asks the server to start (on) or stop transmitting.
  virtual void restartEngine(bool on) { (void)on; }

  /// Resuming presentation when no engine exists: wakes the feeder and lets
  /// a platform player of an unpaused stream go on.
  virtual void resumePresentation() {}
  /// Whether the stream is being played by the platform's own player right
  /// now (the core then leaves restarts to it).
  virtual bool platformPlaybackActive() const { return false; }
};

}  // namespace qz::media
