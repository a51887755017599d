#pragma once
// The process's stream decoders and where their outputs come from. The host
// installs the factory of stream outputs (its audio-queue output of streamed
// audio); every decoder made for a stream owner registers here, so that the
// outputs of all streams can be stopped and made again at once (a change of
// the voice mode) and the player can ask whether every stream has ended.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qz::media {

class StreamAudioDecoder;
class StreamAudioOutput;

/// Makes the output of `decoder` (null: it has none, and its tags end the stream).
using StreamOutputFactory = std::function<std::unique_ptr<StreamAudioOutput>(StreamAudioDecoder& decoder)>;

/// Installs the factory (an empty one removes it). The host calls it before
/// any stream plays; decoders made earlier keep their outputs.
void setStreamOutputFactory(StreamOutputFactory factory);
std::unique_ptr<StreamAudioOutput> makeStreamOutput(StreamAudioDecoder& decoder);

/// The registry. Any thread; its lock is taken before a decoder's.
class StreamAudioRegistry {
 public:
  void add(StreamAudioDecoder* decoder);
  void remove(StreamAudioDecoder* decoder);
  /// Every registered decoder's stream has ended (true with none).
  bool allEnded();
  /// Every decoder goes inactive, drops what it holds, and loses its output.
  void stopAll();
  /// Every decoder gets a new output from the factory and is active again.
  void recreateOutputs();
  size_t size();

 private:
  std::mutex lock_;
  std::vector<StreamAudioDecoder*> decoders_;  ///< Not owned; guarded by lock_.
};

StreamAudioRegistry& streamAudioRegistry();

}  // namespace qz::media
