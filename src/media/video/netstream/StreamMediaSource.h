#pragma once
// A camera or microphone that a publishing NetStream takes its media from:
// once attached, it hands its messages to the stream's publish path
// (`NetStreamCore::sendStreamMessage`) until it is told to detach, which a
// stream's close and end always do. Player thread only.

namespace qz {
class ScriptObject;
}

namespace qz::media {

class NetStreamCore;

class StreamMediaSource {
 public:
  virtual void attachStream(NetStreamCore& stream) = 0;
  virtual void detachStream(NetStreamCore& stream) = 0;
  /// The script object behind the source, which an attached stream keeps
  /// alive (null: the source lives outside the collector).
  virtual ScriptObject* keptObject() { return nullptr; }

 protected:
  ~StreamMediaSource() = default;
};

}  // namespace qz::media
