#pragma once
// The player's user-settings interface. This platform shows the user no
// settings prompt: every question the player's parts would put to the user
// has a fixed answer, and the only state is a prompt object another part
// may hand over for the player to release when it goes.

#include <cstdint>
#include <memory>
#include <string>

namespace qz {

class PlayerSettingsUi {
 public:
  /// Something a prompt would have shown; released with the interface.
  class Prompt {
   public:
    virtual ~Prompt() = default;
  };

  /// Keeps `prompt` until releasePendingPrompt (the previous one goes).
  void holdPrompt(std::unique_ptr<Prompt> prompt) { prompt_ = std::move(prompt); }
  bool hasPendingPrompt() const { return prompt_ != nullptr; }
  /// The player's teardown: the held prompt, if any, goes.
  void releasePendingPrompt() { prompt_.reset(); }

  /// Once a frame, and when a URL access check has news: nothing to show.
  void serviceFrame() {}
  void urlAccessNotice() {}
  /// Children reserved at the bottom of the main stage's root container.
  int32_t reservedStageChildren() const { return 0; }
  /// Whether a prompt of the player holds the pointer input.
  bool promptHoldsPointer() const { return false; }
  /// Whether the user muted a camera or microphone.
  bool deviceMutedByUser() const { return false; }
  /// The local-storage limit the user granted a domain; -2: none set.
  int32_t localStorageLimit(const std::string& domain) const {
    (void)domain;
    return -2;
  }
  /// The user's trust settings for local content; 0: not set.
  int32_t localTrustSetting() const { return 0; }
  int32_t localTrustPathSetting(const std::string& path) const {
    (void)path;
    return 0;
  }
  /// The stage view changed size: nothing is laid out here.
  void stageResized(int32_t width, int32_t height) { (void)width, (void)height; }
  /// Whether the user refused peer-assisted networking in a prompt.
  bool peerAssistedNetworkingDenied() const { return false; }

 private:
  std::unique_ptr<Prompt> prompt_;
};

}  // namespace qz
