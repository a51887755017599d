#pragma once
// The windowed run: the application in a window of the window stand-in,
// ticked at the display link's rate, with the window's mouse as the first
// touch, its keys as key records and its focus and close as the lifecycle.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/ios/HostMain.h"

namespace qz {

namespace sdl {
class Window;
}
class HostScreenSource;
class SdlScreenSource;

class WindowHost final : public HostWindow {
 public:
  WindowHost();
  ~WindowHost() override;

  bool open(int width, int height, const std::string& title, std::string& error) override;
  /// Ticks until the window closes, the application ends or the frames
  /// of the options are done.
  int run(AppController& app) override;

  /// Called after each frame is shown (tests close the window from here).
  std::function<void(int64_t frame)> afterFrame;
  /// Asks the window to close as its close button does.
  void requestClose();
  int64_t framesShown() const { return framesShown_; }

 private:
  std::unique_ptr<sdl::Window> window_;
  /// The desktop's display for the Screen class, installed while the window is open.
  std::unique_ptr<SdlScreenSource> screen_;
  HostScreenSource* screenBefore_ = nullptr;  ///< The source installed before ours.
  int64_t framesShown_ = 0;
};

/// Whether a display is there to open a window on.
bool windowDisplayPresent();

}  // namespace qz
