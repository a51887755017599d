/*
 * Keeps the audio settings of the process as plain state behind one mutex; no call here touches a
 * sound device. Category changes first pass the optional refusal hook and are stored only if it
 * lets them through. The output list and the port override are independent, so overriding the port
 * leaves the reported outputs as they were.
 */
#include "platform/avfoundation/AudioSession.h"

namespace qz::platform {

namespace {
std::vector<AudioPort> builtInRoute() { return {{"Speaker", "Speaker"}}; }
}  // namespace

AudioSession& AudioSession::shared() {
  static AudioSession session;
  return session;
}

AudioSession::AudioSession() : outputs_(builtInRoute()) {}

int32_t AudioSession::initialize() {
  std::lock_guard<std::mutex> g(lock_);
  if (initialised_) return kSessionAlreadyInitialised;
  initialised_ = true;
  return 0;
}

bool AudioSession::setCategory(SessionCategory category) {
  std::lock_guard<std::mutex> g(lock_);
  // The hook runs under the session's lock, which is not recursive, so it must not call back into
  // the session.
  if (refusal_ && refusal_(category, -1)) return false;
  category_ = category;
  options_ = 0;
  return true;
}

bool AudioSession::setCategory(SessionCategory category, uint32_t options) {
  std::lock_guard<std::mutex> g(lock_);
  // Widening to 64 bits keeps every option value non-negative, so even 0xFFFFFFFF cannot be
  // mistaken for the -1 of the other overload.
  if (refusal_ && refusal_(category, int64_t(options))) return false;
  category_ = category;
  options_ = options;
  return true;
}

SessionCategory AudioSession::category() const {
  std::lock_guard<std::mutex> g(lock_);
  return category_;
}

uint32_t AudioSession::options() const {
  std::lock_guard<std::mutex> g(lock_);
  return options_;
}

std::vector<AudioPort> AudioSession::outputs() const {
  std::lock_guard<std::mutex> g(lock_);
  return outputs_;
}

void AudioSession::setOutputs(std::vector<AudioPort> outputs) {
  std::lock_guard<std::mutex> g(lock_);
  outputs_ = std::move(outputs);
}

bool AudioSession::overrideOutputPort(uint32_t override) {
  std::lock_guard<std::mutex> g(lock_);
  // An unknown value leaves the earlier override in place.
  if (override != kOverrideNone && override != kOverrideSpeaker) return false;
  override_ = override;
  return true;
}

uint32_t AudioSession::outputOverride() const {
  std::lock_guard<std::mutex> g(lock_);
  return override_;
}

void AudioSession::setRefusal(Refusal refusal) {
  std::lock_guard<std::mutex> g(lock_);
  refusal_ = std::move(refusal);
}

void AudioSession::reset() {
  std::lock_guard<std::mutex> g(lock_);
  initialised_ = false;
  category_ = SessionCategory::None;
  options_ = 0;
  override_ = kOverrideNone;
  outputs_ = builtInRoute();
  refusal_ = nullptr;
}

}  // namespace qz::platform
