#pragma once
// Where a stream's message queues send their NetStatus events: the stream
// that owns them, which delivers them to its scripts on the player thread.

#include <string>

namespace qz::media {

class StreamStatusSink {
 public:
  /// A NetStatus event (code, level, description) for the stream's scripts.
  /// Called on the player thread, never under a queue's lock.
  virtual void postStatus(const char* code, const char* level, const std::string& description) = 0;

 protected:
  ~StreamStatusSink() = default;
};

}  // namespace qz::media
