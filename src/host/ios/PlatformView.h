#pragma once
// The platform view behind a display context: what the player asks of the
// screen (orientation, aspect ratio, full screen, the soft keyboard, view
// sizes) and the maker of the context's rendering target. The device's
// view works over the stage view; a worker's player gets one with no
// screen, which makes at most a CPU target.
//
// NOTE: the player has no platform-view base of its own yet; PlatformView
// here carries the base's answers until it has.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "memory/base/ScreenRecord.h"

namespace qz::host {

/// A display context's rendering target.
class DisplayTarget {
 public:
  virtual ~DisplayTarget() = default;
  /// False when the target cannot be used (it is then destroyed).
  virtual bool initialise() = 0;
};

/// Makes the CPU target (width, height, pixel format).
using CpuTargetMaker = std::function<std::unique_ptr<DisplayTarget>(int32_t width, int32_t height, int32_t format)>;

/// The stage view as the platform view reaches it.
class StageView {
 public:
  virtual ~StageView() = default;
  virtual bool isFullScreen() const = 0;
  virtual void setFullScreen(bool on) = 0;
  /// Interface orientation (1 to 4; 5 and 6 are face up and down).
  virtual int32_t orientation() const = 0;
  virtual int32_t pendingOrientation() const = 0;
  virtual void setOrientation(int32_t orientation) = 0;
  virtual void setAspectRatio(int32_t ratio) = 0;
  virtual bool autoOrients() const = 0;
  virtual void setAutoOrients(bool value) = 0;
  /// The content size in points.
  virtual double contentWidth() const = 0;
  virtual double contentHeight() const = 0;
  virtual void setNeedsDisplay() = 0;
  virtual void setDisplayTarget(DisplayTarget* target) = 0;
  virtual void endEditing() = 0;
};

/// The native editor of text fields, when the view has one.
class TextEditor {
 public:
  virtual ~TextEditor() = default;
  virtual bool isKeyboardActive() const = 0;
  virtual void showSoftKeyboard(bool show) = 0;
  virtual void focusEditText(void* editText) = 0;
  virtual void editTextBoundsChanged(void* editText, const SRECT& globalBounds) = 0;
  virtual bool editTextNeedsNewGlobalBounds(void* editText) = 0;
  virtual void editTextSelectionChanged(void* editText) = 0;
  /// As showSoftKeyboard, answering whether the request could be met.
  virtual bool requestSoftKeyboard(bool show) {
    showSoftKeyboard(show);
    return true;
  }
};

/// What a platform view reads of its display context's player.
struct ViewOwner {
  int32_t apiVersion = 82;
  int32_t swfVersion = 0;             ///< the player's effective SWF version
  int32_t renderingEngineType = 1;    ///< 1 CPU, 3 GPU, 4 direct
  SRECT fullScreenSourceRect{0x7FFFFFF, 0, 0, 0};  ///< first coordinate 0x7FFFFFF: not set
  double screenScale = 1.0;
  int32_t pixelWidth = 0, pixelHeight = 0;  ///< the stage view's size in pixels
  int32_t pixelFormat = 2;
  double systemVersion = 12.0;
  /// The device's orientation now (0 when unknown).
  std::function<int32_t()> deviceOrientation;
  /// The key window's root view controller is to ask for its orientations again.
  std::function<void()> updateSupportedOrientations;
  /// The display context builds its rendering target again.
  std::function<void()> rebuildDisplayContext;
  CpuTargetMaker makeCpuTarget;
};

class PlatformView {
 public:
  explicit PlatformView(const ViewOwner* owner) : owner_(owner) {}
  virtual ~PlatformView() = default;
  PlatformView(const PlatformView&) = delete;
  PlatformView& operator=(const PlatformView&) = delete;

  virtual std::string platformName() const { return {}; }
  /// The platform queries the player asks by number (roles its own).
  virtual int32_t platformQuery(int32_t op) const;
  virtual void focusEditText(void*) {}
  virtual void editTextBoundsChanged(void*, const SRECT&) {}
  virtual bool editTextNeedsNewGlobalBounds(void*) { return false; }
  virtual void editTextSelectionChanged(void*) {}
  virtual bool supportsSoftKeyboardType() const { return false; }
  virtual bool isSoftKeyboardActive() const { return false; }
  virtual void showSoftKeyboard() {}
  virtual void hideSoftKeyboard() {}
  virtual void maskPasswordCharacters(char16_t*, int32_t) {}
  virtual bool isFullScreen() const { return false; }
  virtual void setFullScreen(bool, bool) {}
  /// The interactive flag while in full screen.
  bool isFullScreenInteractive() const { return isFullScreen() && fullScreenInteractive_; }
  virtual std::string orientation() const { return {}; }
  virtual void setOrientation(const std::string&) {}
  virtual void setAspectRatio(const std::string&) {}
  virtual std::string deviceOrientation() const { return {}; }
  virtual bool autoOrients() const { return false; }
  virtual void setAutoOrients(bool) {}
  virtual std::vector<std::string> supportedOrientations() const { return {}; }
  virtual void rebuildDisplayContext() {}
  virtual bool takeFirstPresent() { return false; }
  virtual void viewSize(SRECT* out) const { *out = SRECT{0, 0, 0, 0}; }
  virtual void visibleViewSize(SRECT* out) const { *out = SRECT{0, 0, 0, 0}; }
  virtual void invalidateView(const SRECT&) {}
  virtual void pixelSize(int32_t* word, SRECT* out) const { *word = 0, *out = SRECT{0, 0, 0, 0}; }
  /// The display context's rendering target; null when none can be made.
  virtual std::unique_ptr<DisplayTarget> createDisplayContext(int32_t, int32_t, int32_t width, int32_t height) {
    (void)width, (void)height;
    return nullptr;
  }
  virtual bool usesHardwareRendering() const { return false; }

 protected:
  const ViewOwner* owner_;
  bool firstFlag_ = true;
  bool secondFlag_ = false;
  bool fullScreenInteractive_ = false;
};

/// The device's platform view over the stage view; it owns the text editor.
class IosPlatformView final : public PlatformView {
 public:
  /// Aspect ratio and auto-orientation come from the descriptor.
  struct Descriptor {
    bool wantsPortrait = false;
    bool wantsLandscape = false;
    bool autoOrients = false;
  };
  IosPlatformView(const ViewOwner* owner, StageView* stageView, std::unique_ptr<TextEditor> editor,
                  const Descriptor& descriptor);

  std::string platformName() const override { return "UNKNOWN"; }
  int32_t platformQuery(int32_t op) const override;
  void focusEditText(void* e) override;
  void editTextBoundsChanged(void* e, const SRECT& r) override;
  bool editTextNeedsNewGlobalBounds(void* e) override;
  void editTextSelectionChanged(void* e) override;
  bool supportsSoftKeyboardType() const override { return true; }
  bool isSoftKeyboardActive() const override { return editor_ && editor_->isKeyboardActive(); }
  void showSoftKeyboard() override;
  void hideSoftKeyboard() override;
  /// The first `count` characters become U+25CF.
  void maskPasswordCharacters(char16_t* characters, int32_t count) override;
  /// The native editor of the view's text fields, or null.
  TextEditor* textEditor() const { return editor_.get(); }
  bool isFullScreen() const override { return stageView_->isFullScreen(); }
  void setFullScreen(bool on, bool interactive) override;
  std::string orientation() const override;
  void setOrientation(const std::string& name) override;
  void setAspectRatio(const std::string& name) override;
  std::string deviceOrientation() const override;
  bool autoOrients() const override { return stageView_->autoOrients(); }
  void setAutoOrients(bool value) override;
  std::vector<std::string> supportedOrientations() const override;
  void rebuildDisplayContext() override;
  bool takeFirstPresent() override;
  void viewSize(SRECT* out) const override;
  void visibleViewSize(SRECT* out) const override { viewSize(out); }
  void invalidateView(const SRECT&) override { stageView_->setNeedsDisplay(); }
  void pixelSize(int32_t* word, SRECT* out) const override;
  std::unique_ptr<DisplayTarget> createDisplayContext(int32_t type, int32_t mode, int32_t width,
                                                      int32_t height) override;
  bool usesHardwareRendering() const override;

 private:
  StageView* stageView_;  // not owned
  std::unique_ptr<TextEditor> editor_;
  bool firstPresentTaken_ = false;
};

/// A worker's platform view: no screen, at most a CPU target.
class WorkerPlatformView final : public PlatformView {
 public:
  using PlatformView::PlatformView;
  std::string platformName() const override { return "UNKNOWN"; }
  int32_t platformQuery(int32_t op) const override;
  bool isSoftKeyboardActive() const override { return true; }
  void viewSize(SRECT* out) const override;
  void visibleViewSize(SRECT* out) const override { viewSize(out); }
  std::unique_ptr<DisplayTarget> createDisplayContext(int32_t type, int32_t mode, int32_t width,
                                                      int32_t height) override;
};

}  // namespace qz::host
