/*
 * Each registry call holds the registry's one lock for its whole walk over the list, so a decoder
 * that leaves meanwhile waits in remove until the walk is over. The factory sits under a lock of
 * its own, which recreateOutputs reaches through makeStreamOutput.
 */
#include "media/codecs/StreamAudioRegistry.h"

#include <algorithm>

#include "media/codecs/StreamAudioDecoder.h"

namespace qz::media {

namespace {

std::mutex& factoryLock() {
  static std::mutex m;
  return m;
}

StreamOutputFactory& factorySlot() {
  static StreamOutputFactory f;
  return f;
}

}  // namespace

void setStreamOutputFactory(StreamOutputFactory factory) {
  std::lock_guard<std::mutex> g(factoryLock());
  factorySlot() = std::move(factory);
}

std::unique_ptr<StreamAudioOutput> makeStreamOutput(StreamAudioDecoder& decoder) {
  // The copy is called after the factory lock is released, so a slow factory, or one that installs
  // another, does not block on it.
  StreamOutputFactory f;
  {
    std::lock_guard<std::mutex> g(factoryLock());
    f = factorySlot();
  }
  return f ? f(decoder) : nullptr;
}

void StreamAudioRegistry::add(StreamAudioDecoder* decoder) {
  std::lock_guard<std::mutex> g(lock_);
  if (std::find(decoders_.begin(), decoders_.end(), decoder) == decoders_.end()) decoders_.push_back(decoder);
}

void StreamAudioRegistry::remove(StreamAudioDecoder* decoder) {
  std::lock_guard<std::mutex> g(lock_);
  decoders_.erase(std::remove(decoders_.begin(), decoders_.end(), decoder), decoders_.end());
}

bool StreamAudioRegistry::allEnded() {
  std::lock_guard<std::mutex> g(lock_);
  return std::all_of(decoders_.begin(), decoders_.end(), [](StreamAudioDecoder* d) { return d->ended(); });
}

void StreamAudioRegistry::stopAll() {
  std::lock_guard<std::mutex> g(lock_);
  for (StreamAudioDecoder* d : decoders_) d->stopOutput();
}

void StreamAudioRegistry::recreateOutputs() {
  std::lock_guard<std::mutex> g(lock_);
  // The factory runs here under the registry lock, which is not recursive, so it must not call the
  // registry.
  for (StreamAudioDecoder* d : decoders_) d->setOutput(makeStreamOutput(*d));
}

size_t StreamAudioRegistry::size() {
  std::lock_guard<std::mutex> g(lock_);
  return decoders_.size();
}

StreamAudioRegistry& streamAudioRegistry() {
  static StreamAudioRegistry r;
  return r;
}

}  // namespace qz::media
