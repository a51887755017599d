#pragma once
// The platform answers of this machine without a window system: the host
// stand-in the headless host and the tests use. Navigation and messages go
// to the log (a message answers its default button), no cursor exists, and
// devices this machine lacks (remote notifications, the debugger prompt)
// report unavailable. Its clipboard is a text it keeps, which a test reads.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/platform/PlayerPlatformOperations.h"

namespace qz {

class HeadlessPlatform : public PlayerPlatformOperations {
 public:
  /// `log` receives each line (stderr when empty).
  explicit HeadlessPlatform(std::function<void(const std::string&)> log = {});

  void navigateHost(const HostNavigation& action) override;
  PlatformInterface* platformInterface() override { return nullptr; }
  void updatePointerCursor() override { ++cursorUpdates_; }
  /// No pointer is drawn here: the wish is kept for whoever asks.
  void setCursorVisible(bool visible) override { cursorVisible_ = visible; }
  /// No pointer here either: a host that stands for one says so, and the
  /// shapes asked for are recorded.
  bool supportsCursor() override { return cursorSupport_; }
  void setCursorSupport(bool on) { cursorSupport_ = on; }
  void setPointerCursor(int32_t cursor) override { pointerCursors_.push_back(cursor); }
  /// Every shape asked for, in order.
  const std::vector<int32_t>& pointerCursors() const { return pointerCursors_; }
  void resizeViewContent(int32_t width, int32_t height) override;
  int32_t showPlatformMessage(const std::string& text, const std::string& title, int32_t flags) override;
  void writePlatformLog(const std::string& line) override;
  /// Logged as the host logs its alerts; nothing ends here.
  void errorAlert(const std::string& title, const std::string& message, bool fatal) override;
  /// No dialog here: the offer is logged and kept, and answered "no".
  int32_t localSecurityDialog(const std::string& path, const std::string& other, int32_t flags) override;
  std::string askDebuggerHost() override { return {}; }
  std::vector<std::string> remoteNotificationStyles() override { return {}; }
  void subscribeRemoteNotifications(const std::vector<std::string>&) override {}
  void unsubscribeRemoteNotifications() override {}
  /// Kept here: no other program shares this clipboard.
  void setClipboardText(const std::string& text) override { clipboardText_ = text; }
  /// The movie player stand-in (MovieVideoView).
  PlatformVideoView* createVideoView() override;

  const std::vector<HostNavigation>& navigations() const { return navigations_; }
  /// The local-security offers made: the content's path and what it was refused.
  struct LocalTrustOffer {
    std::string path, other;
    int32_t flags;
  };
  const std::vector<LocalTrustOffer>& localTrustOffers() const { return localTrustOffers_; }
  int32_t viewWidth() const { return viewWidth_; }
  int32_t viewHeight() const { return viewHeight_; }
  int32_t cursorUpdates() const { return cursorUpdates_; }
  /// The last text System.setClipboard wrote (UTF-8).
  const std::string& clipboardText() const { return clipboardText_; }
  bool cursorVisible() const { return cursorVisible_; }

 private:
  std::function<void(const std::string&)> log_;
  std::vector<HostNavigation> navigations_;
  std::vector<LocalTrustOffer> localTrustOffers_;
  int32_t viewWidth_ = 0;
  int32_t viewHeight_ = 0;
  int32_t cursorUpdates_ = 0;
  std::string clipboardText_;
  bool cursorVisible_ = true;
  bool cursorSupport_ = false;
  std::vector<int32_t> pointerCursors_;
};

}  // namespace qz
