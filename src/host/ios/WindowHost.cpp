#include "host/ios/WindowHost.h"

#include "services/clipboard/PlatformClipboard.h"

#include "host/ios/AppController.h"
#include "host/ios/AudioOutput.h"
#include <chrono>
#include <mutex>
#include <thread>

#include "memory/base/HostScreenProvider.h"
#include "memory/base/ScreenRecord.h"
#include "media/microphone/MicrophoneSource.h"
#include "platform/sdl2/SdlAudio.h"
#include "platform/sdl2/SdlAudioCapture.h"
#include "platform/sdl2/SdlWindow.h"

namespace qz {

namespace {

// Sound of a windowed run: the machine's audio device.
// The general clipboard's text is the desktop's while the window runs.
class SdlTextClipboard final : public clipboard::SystemTextClipboard {
 public:
  SdlTextClipboard() { clipboard::setSystemTextClipboard(this); }
  ~SdlTextClipboard() override { clipboard::setSystemTextClipboard(nullptr); }
  bool hasText() override { return sdl::Window::hasClipboardText(); }
  std::string text() override { return sdl::Window::clipboardText(); }
  void setText(const std::string& utf8) override { sdl::Window::setClipboardText(utf8); }
};

class SdlAudioDevice final : public AudioDevice {
 public:
  bool start(const PcmFormat& f, uint32_t bufferBytes, PcmPull pull) override {
    std::string error;
    return out_.open(f.rate, f.channels, f.bits, bufferBytes, std::move(pull), error);
  }
  void stop() override { out_.close(); }
  std::vector<std::string> outputPorts() const override {
    std::string name = out_.deviceName();
    if (name.empty()) return {};
    return {name};
  }
  uint32_t bufferedBytes() const override { return out_.bufferedBytes(); }
  sdl::AudioOut& out() { return out_; }

 private:
  sdl::AudioOut out_;
};

// The desktop's microphones: SDL's capture devices, each packet as it is
// recorded. The consumer thread waits 20 ms when none is complete.
class SdlMicrophoneSource final : public media::MicrophoneSource {
 public:
  explicit SdlMicrophoneSource(std::string name) : name_(std::move(name)) {}
  bool read(int16_t* buffer, bool& gotData, bool& echoState) override {
    echoState = false;
    gotData = in_.read(reinterpret_cast<uint8_t*>(buffer));
    if (!gotData) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  }
  bool open(uint32_t packetBytes, uint32_t sampleRate) override {
    std::string error;
    return in_.open(name_, sampleRate, packetBytes, error);
  }
  void close() override { in_.close(); }
  int32_t fullScale() const override { return 16384; }
  bool cancelsEcho() const override { return false; }

 private:
  std::string name_;
  sdl::AudioIn in_;
};

class SdlMicrophones final : public media::MicrophoneEnumerator {
 public:
  SdlMicrophones() : names_(sdl::AudioIn::deviceNames()) {}
  int32_t count() const override { return int32_t(names_.size()); }
  std::string name(int32_t index) const override {
    return index >= 0 && index < count() ? names_[size_t(index)] : std::string();
  }
  std::unique_ptr<media::MicrophoneSource> createSource(int32_t index) override {
    if (index < 0 || index >= count()) return nullptr;
    return std::make_unique<SdlMicrophoneSource>(names_[size_t(index)]);
  }

 private:
  std::vector<std::string> names_;
};

HostRect hostRect(const sdl::DisplayInfo::Rect& r) { return HostRect{double(r.x), double(r.y), double(r.width), double(r.height)}; }

}  // namespace

// The desktop's display under the window, as the Screen class reads it. SDL's
// video calls belong to the thread that opened the window, so that thread
// takes a snapshot (refresh) and the queries, from any thread, read it under
// the lock. Desktop pixels are the screen's points: the scale is 1.
class SdlScreenSource final : public HostScreenSource {
 public:
  /// Over `window`, which outlives the source; made on the window's thread.
  explicit SdlScreenSource(const sdl::Window& window) : window_(window), mainThread_(std::this_thread::get_id()) {}

  /// Takes the window's display again; a window that answers nothing (it
  /// closed) leaves the last snapshot. On the window's thread.
  void refresh() {
    sdl::DisplayInfo info;
    if (!window_.displayInfo(info)) return;
    std::lock_guard<std::mutex> hold(lock_);
    info_ = std::move(info);
    known_ = true;
  }

  // On the window's thread the answer is the window's display now (it may
  // have moved since the last snapshot); elsewhere the snapshot.
  bool readMainScreen(HostScreenState* out) override {
    if (isMainThread()) refresh();
    std::lock_guard<std::mutex> hold(lock_);
    if (!known_) return false;
    out->bounds = hostRect(info_.bounds);
    out->applicationFrame = hostRect(info_.usableBounds);
    out->hasKeyWindow = true;
    out->keyWindowBounds = hostRect(info_.window);
    // A driver that does not know its rate: the display link's.
    out->maximumFramesPerSecond = info_.refreshRate > 0 ? info_.refreshRate : kDisplayLinkRate;
    return true;
  }
  uint32_t copyAvailableModes(HostSize* out, uint32_t capacity) override {
    if (isMainThread()) refresh();
    std::lock_guard<std::mutex> hold(lock_);
    if (!known_) return 0;
    for (uint32_t i = 0; i < capacity && i < info_.modes.size(); ++i) {
      out[i] = HostSize{double(info_.modes[i].width), double(info_.modes[i].height)};
    }
    return uint32_t(info_.modes.size());
  }
  // A desktop window has no insets: its safe area is its frame.
  HostRect safeAreaLayoutFrame(const HostRect& frame) override { return frame; }
  double scale() override { return 1.0; }
  float systemVersion() override { return 11.0f; }
  bool isMainThread() override { return std::this_thread::get_id() == mainThread_; }

 private:
  static constexpr int32_t kDisplayLinkRate = 60;
  const sdl::Window& window_;
  const std::thread::id mainThread_;
  std::mutex lock_;
  sdl::DisplayInfo info_;  ///< Guarded by lock_.
  bool known_ = false;     ///< Guarded by lock_.
};

WindowHost::WindowHost() : window_(std::make_unique<sdl::Window>()) {}

WindowHost::~WindowHost() {
  if (screen_) HostScreenSource::install(screenBefore_);
}

bool windowDisplayPresent() { return sdl::Window::displayNamed(); }

bool WindowHost::open(int width, int height, const std::string& title, std::string& error) {
  if (!window_->open(width, height, title, error)) return false;
  // From now on Screen describes the desktop the window is on.
  if (!screen_) {
    screen_ = std::make_unique<SdlScreenSource>(*window_);
    screenBefore_ = HostScreenSource::install(screen_.get());
  }
  screen_->refresh();
  return true;
}

void WindowHost::requestClose() { window_->postClose(); }

int WindowHost::run(AppController& app) {
  // About once a second at the display link's rate.
  constexpr int64_t kScreenRefreshFrames = 60;
  RunPlan::LogFn log = [&app](const std::string& line) { app.log(line); };
  RunPlan plan;
  if (int rc = plan.prepare(app.options(), log)) return rc;
  const HostOptions& o = app.options();
  SdlTextClipboard desktopClipboard;
  auto audio = std::make_unique<SdlAudioDevice>();
  SdlAudioDevice* sound = audio.get();
  app.setAudioDevice(std::move(audio));
  // The desktop's microphones unless a file stands for the microphone; they
  // stay listed for the rest of the process, as captures may outlive the run.
  if (o.microphoneFile.empty() && !media::microphoneEnumerator()) {
    static SdlMicrophones* microphones = new SdlMicrophones();
    media::setMicrophoneEnumerator(microphones);
  }
  // Each stream's output opens a device of its own on the desktop's audio.
  app.setStreamAudioDeviceMaker([] { return std::make_unique<SdlAudioDevice>(); });
  // Web addresses and the bundle's own files (the page loads checked them)
  // go to the desktop's opener; nothing else has an application here.
  app.setUrlOpener({[](const std::string& url) { return host::isWebUrl(url) || host::isFileUrl(url); },
                    [](const std::string& url) { sdl::Window::openUrl(url); }});
  // The window's input method drops its composition when content lets go of it, while the window runs.
  // It places its candidates where content shows the composition.
  app.setCompositionCanceller([this] { window_->clearComposition(); });
  app.setCompositionPlacer([this](const SRECT& r) {
    window_->setCompositionRect(r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin);
  });
  // Content's minimize, maximize and restore reach the window manager.
  app.setDisplayStateRequester([this](int32_t state) { window_->requestDisplayState(state); });
  struct CompositionScope {
    AppController& app;
    ~CompositionScope() {
      app.setCompositionCanceller(nullptr);
      app.setCompositionPlacer(nullptr);
      app.setDisplayStateRequester(nullptr);
    }
  } compositionScope{app};
  uint64_t due = sdl::Window::nowMicros();
  for (int64_t frame = 1; o.frames < 0 || frame <= o.frames; ++frame) {
    bool close = false;
    sdl::WindowEvent e;
    // A long commit comes in pieces: they are handed on as one text, in
    // their place among the other events.
    std::string committed;
    auto commit = [&] {
      if (committed.empty()) return;
      app.textCommitted(committed);
      committed.clear();
    };
    // Fingers that touch down together begin together, by their timestamps.
    std::vector<AppController::NewTouch> began;
    auto begin = [&] {
      if (began.empty()) return;
      app.touchesBegan(std::move(began));
      began.clear();
    };
    while (window_->poll(e)) {
      if (e.kind == sdl::WindowEvent::Kind::TextCommitted) {
        begin();
        committed += e.characters;
        continue;
      }
      commit();
      if (e.kind == sdl::WindowEvent::Kind::TouchDown) {
        began.push_back({e.finger, e.x, e.y, double(e.millis) / 1000.0});
        continue;
      }
      begin();
      KeyModifiers mods{e.shift, e.control, e.alternate, e.command, e.numericPad};
      switch (e.kind) {
        case sdl::WindowEvent::Kind::PointerDown: app.pointerDown(e.x, e.y); break;
        case sdl::WindowEvent::Kind::PointerMove: app.pointerMove(e.x, e.y); break;
        case sdl::WindowEvent::Kind::PointerUp: app.pointerUp(e.x, e.y); break;
        case sdl::WindowEvent::Kind::TouchDown: break;  // gathered above
        case sdl::WindowEvent::Kind::TouchMove: app.touchMoved(e.finger, e.x, e.y); break;
        case sdl::WindowEvent::Kind::TouchUp: app.touchEnded(e.finger, e.x, e.y); break;
        case sdl::WindowEvent::Kind::SecondaryDown: app.secondaryButton(true, e.x, e.y); break;
        case sdl::WindowEvent::Kind::SecondaryUp: app.secondaryButton(false, e.x, e.y); break;
        case sdl::WindowEvent::Kind::KeyDown:
          // While a menu is shown (as a line of the log), the digit keys choose its item and Escape drops it.
          if (app.menuShown() && ((e.usage >= 30 && e.usage <= 38) || e.usage == 41)) {
            app.chooseMenuItem(e.usage == 41 ? std::vector<int32_t>{} : std::vector<int32_t>{e.usage - 29});
            break;
          }
          app.keyPress(e.usage, e.characters, mods, true);
          break;
        case sdl::WindowEvent::Kind::KeyUp: app.keyPress(e.usage, e.characters, mods, false); break;
        case sdl::WindowEvent::Kind::Composition: app.textComposition(e.characters, e.cursor, e.selectionLength); break;
        // Committed text is gathered above: it ends a composition or types into the focused field.
        case sdl::WindowEvent::Kind::TextCommitted: break;
        case sdl::WindowEvent::Kind::FocusLost: app.willResignActive(); break;
        case sdl::WindowEvent::Kind::FocusGained: app.didBecomeActive(); break;
        case sdl::WindowEvent::Kind::DisplayState: app.windowDisplayStateChanged(e.displayState); break;
        case sdl::WindowEvent::Kind::Hidden: app.didEnterBackground(); break;
        case sdl::WindowEvent::Kind::Shown: app.didBecomeActive(); break;
        case sdl::WindowEvent::Kind::LowMemory: app.didReceiveMemoryWarning(); break;
        case sdl::WindowEvent::Kind::Close: close = true; break;
        case sdl::WindowEvent::Kind::ControllerAdded: app.controllerConnected(e.controller, e.characters); break;
        case sdl::WindowEvent::Kind::ControllerRemoved: app.controllerDisconnected(e.controller); break;
        case sdl::WindowEvent::Kind::ControllerControl: app.controllerValue(e.controller, e.controlIndex, e.value); break;
        case sdl::WindowEvent::Kind::ControllerPause: app.controllerPaused(e.controller); break;
        // Sound outputs that come and go change the route (a new one counts as headphones).
        case sdl::WindowEvent::Kind::AudioOutputAdded:
          if (app.audioDevice() == sound && sound->out().isNewOutput(e.characters)) app.audioRouteChanged(1);
          break;
        case sdl::WindowEvent::Kind::AudioOutputRemoved:
          if (app.audioDevice() == sound && sound->out().deviceId() == uint32_t(e.controller)) app.audioRouteChanged(2);
          break;
      }
    }
    commit();
    begin();
    if (close) {
      log("window closed");
      break;
    }
    if (app.terminated()) break;
    plan.deliverInput(app, frame);
    app.tick();
    const StageSurface& s = app.presented();
    window_->present(s.pixels(), s.width(), s.height(), s.width());
    ++framesShown_;
    if (plan.wantsShot(frame)) {
      // What the window shows, read back from it.
      StageSurface shown;
      std::vector<uint32_t> pixels;
      int w = 0, h = 0;
      if (!window_->readBack(pixels, w, h)) {
        log("cannot read the window's pixels back");
        return kExitFiles;
      }
      shown.resize(w, h);
      std::copy(pixels.begin(), pixels.end(), shown.pixels());
      if (!plan.writeShot(shown, frame, log)) return kExitFiles;
    }
    // The window may have moved to another display, or the display changed its mode.
    if (screen_ && frame % kScreenRefreshFrames == 0) screen_->refresh();
    if (afterFrame) afterFrame(frame);
    // The display link: the next tick one period after this one was due.
    due += uint64_t(app.tickPeriodMs() * 1000.0);
    uint64_t now = sdl::Window::nowMicros();
    if (due > now) {
      sdl::Window::waitMicros(due - now);
    } else {
      due = now;  // late: no burst of ticks to catch up
    }
  }
  window_->close();
  return kExitOk;
}

}  // namespace qz
