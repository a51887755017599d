/*
 * Shows pixel frames in an SDL window and turns SDL's event queue into the window's own events.
 * Opening sets up video, a software renderer, a streaming texture and, where possible, game
 * controllers; presenting copies a frame through that texture, resizing the window when the
 * frame's size differs. Polling gives one event a call and keeps the display state and the open
 * controllers up to date. The cursor belongs to the process rather than to one window, and closing
 * takes everything down in reverse order.
 */
#include "platform/sdl2/SdlWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

namespace qz::sdl {

// `width` and `height` are the size of the texture, which frames must match to be shown.
// `controllers` owns its handles, keyed by SDL's instance id, which stays the same while a
// controller is connected. `reportedState` and `flagsState` are apart because an event can
// announce a state that the window's flags do not show yet.
struct Window::State {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;
  bool videoInit = false;
  bool controllersInit = false;
  bool buttonDown = false;
  std::map<SDL_JoystickID, SDL_GameController*> controllers;
  int reportedState = 0;  ///< the display state last reported
  int flagsState = 0;     ///< the display state the window's flags last showed
  std::optional<WindowEvent> next;  ///< an event that follows the one just reported
};

namespace {

// 0 is normal, 1 minimised, 2 maximised. Minimised wins when both flags are set, and no window
// counts as normal.
int stateOfFlags(SDL_Window* window) {
  Uint32 flags = window ? SDL_GetWindowFlags(window) : 0;
  return flags & SDL_WINDOW_MINIMIZED ? 1 : flags & SDL_WINDOW_MAXIMIZED ? 2 : 0;
}

}  // namespace

// Maps an SDL button or axis to a control number, 1-10 for buttons and 11-16 for axes, with a
// value from -1 to 1. False means that the control has no number here, and both outputs are then
// left as they were.
bool controllerControl(bool axis, int sdlIndex, int raw, int& control, double& value) {
  if (axis) {
    switch (sdlIndex) {
      case SDL_CONTROLLER_AXIS_LEFTX: control = 11; break;
      case SDL_CONTROLLER_AXIS_LEFTY: control = 12; break;
      case SDL_CONTROLLER_AXIS_RIGHTX: control = 13; break;
      case SDL_CONTROLLER_AXIS_RIGHTY: control = 14; break;
      case SDL_CONTROLLER_AXIS_TRIGGERLEFT: control = 15; break;
      case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: control = 16; break;
      default: return false;
    }
    // SDL's axes run from -32768 to 32767, so the lowest value would fall just below -1 without
    // the clamp. A left stick pushed halfway down, raw 16384, gives about 0.5 here and -0.5 after
    // the turn of sign.
    double v = std::clamp(double(raw) / 32767.0, -1.0, 1.0);
    // SDL's sticks read down as positive.
    value = control == 12 || control == 14 ? -v : control >= 15 ? std::max(v, 0.0) : v;
    return true;
  }
  switch (sdlIndex) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: control = 1; break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: control = 2; break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: control = 3; break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: control = 4; break;
    case SDL_CONTROLLER_BUTTON_A: control = 5; break;
    case SDL_CONTROLLER_BUTTON_X: control = 6; break;
    case SDL_CONTROLLER_BUTTON_B: control = 7; break;
    case SDL_CONTROLLER_BUTTON_Y: control = 8; break;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: control = 9; break;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: control = 10; break;
    default: return false;
  }
  value = raw ? 1.0 : 0.0;
  return true;
}

Window::Window() : state_(std::make_unique<State>()) {}

Window::~Window() { close(); }

bool Window::openUrl(const std::string& url) { return SDL_OpenURL(url.c_str()) == 0; }

bool Window::hasClipboardText() { return SDL_HasClipboardText() == SDL_TRUE; }

std::string Window::clipboardText() {
  // SDL hands over an allocated copy, which has to go back through SDL_free once it is copied into
  // the string.
  char* text = SDL_GetClipboardText();
  std::string out = text ? text : "";
  SDL_free(text);
  return out;
}

void Window::setClipboardText(const std::string& utf8) { SDL_SetClipboardText(utf8.c_str()); }

namespace {
// The shape last set; the library keeps using it until another replaces it.
SDL_Cursor* shownCursor = nullptr;
// Belongs to `shownCursor` and means something only while that is set; the two change together.
Window::CursorShape shownShape = Window::CursorShape::Default;

// Goes back to SDL's default cursor first, so that the one being freed is no longer shown. It
// calls into SDL's video part, which therefore has to be running still.
void dropCursor() {
  shownShape = Window::CursorShape::Default;
  if (!shownCursor) return;
  SDL_SetCursor(SDL_GetDefaultCursor());
  SDL_FreeCursor(shownCursor);
  shownCursor = nullptr;
}
}  // namespace

void Window::setCursorShape(CursorShape shape) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_SystemCursor kind = SDL_SYSTEM_CURSOR_ARROW;
  switch (shape) {
    case CursorShape::Default: dropCursor(); return;
    case CursorShape::Arrow: kind = SDL_SYSTEM_CURSOR_ARROW; break;
    case CursorShape::Hand: kind = SDL_SYSTEM_CURSOR_HAND; break;
    case CursorShape::IBeam: kind = SDL_SYSTEM_CURSOR_IBEAM; break;
  }
  // The new cursor is made and shown before the old one is freed. When it cannot be made, the old
  // cursor and its shape stay in place.
  SDL_Cursor* made = SDL_CreateSystemCursor(kind);
  if (!made) return;
  SDL_SetCursor(made);
  if (shownCursor) SDL_FreeCursor(shownCursor);
  shownCursor = made;
  shownShape = shape;
}

Window::CursorShape Window::cursorShape() {
  // A cursor that other code set through SDL since then is not ours, so the remembered shape no
  // longer holds and the answer is the default.
  if (!shownCursor || SDL_GetCursor() != shownCursor) return CursorShape::Default;
  return shownShape;
}

void Window::showCursor(bool visible) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

// Describes the display the window is on. False when there is no window or the display's bounds
// are unknown; the other queries may fail without failing the call, and the refresh rate then
// keeps its initial value.
bool Window::displayInfo(DisplayInfo& out) const {
  if (!state_->window) return false;
  int display = SDL_GetWindowDisplayIndex(state_->window);
  if (display < 0) return false;
  SDL_Rect r;
  if (SDL_GetDisplayBounds(display, &r) != 0) return false;
  out = DisplayInfo{};
  out.bounds = {r.x, r.y, r.w, r.h};
  // Drivers without a work area answer the whole display.
  out.usableBounds = SDL_GetDisplayUsableBounds(display, &r) == 0 ? DisplayInfo::Rect{r.x, r.y, r.w, r.h} : out.bounds;
  SDL_GetWindowPosition(state_->window, &out.window.x, &out.window.y);
  SDL_GetWindowSize(state_->window, &out.window.width, &out.window.height);
  SDL_DisplayMode current;
  if (SDL_GetCurrentDisplayMode(display, &current) == 0) out.refreshRate = current.refresh_rate;
  // SDL lists the largest mode first; one size may come in several rates and formats.
  int count = SDL_GetNumDisplayModes(display);
  // Walking backwards gives the sizes from small to large and puts equal sizes side by side, so
  // comparing with the last one kept is enough. A list of 1920x1080 at 60 Hz, 1920x1080 at 50 Hz
  // and 1280x720 becomes 1280x720, 1920x1080.
  for (int i = count - 1; i >= 0; --i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(display, i, &m) != 0) continue;
    if (!out.modes.empty() && out.modes.back().width == m.w && out.modes.back().height == m.h) continue;
    out.modes.push_back({m.w, m.h});
  }
  return true;
}

// A variable that is set but empty counts as not set.
bool Window::displayNamed() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// Any failure closes what was already made, so the window is either complete or not there at all.
// The hints come before the calls that read them: the video driver before the video part starts,
// the render driver before the renderer is made.
bool Window::open(int width, int height, const std::string& title, std::string& error) {
  close();
  // Closing the window is an event of ours, not a signal that ends the process.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The display the environment names, and no other: without one the host
  // runs headless rather than on some other video driver.
  if (!std::getenv("SDL_VIDEODRIVER")) {
    // X11 is taken when both displays are named. A driver chosen through SDL_VIDEODRIVER skips
    // this choice.
    const char* x = std::getenv("DISPLAY");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x && *x ? "x11" : "wayland");
  }
#ifdef SDL_HINT_IME_SUPPORT_EXTENDED_TEXT
  // Compositions longer than an editing event holds come whole.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
#endif
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return false;
  }
  state_->videoInit = true;
  state_->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, 0);
  // NOTE: no GL of the library's own. A thread has one current context
  // across every GL API, and the player's EGL contexts are current on this
  // thread: a GL renderer (or a GL-backed window surface) would take the
  // thread and leave every later eglMakeCurrent refused. The frames come
  // as pixels anyway, so the window surface takes them through the
  // display server's own images.
  SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
  // The override priority makes these two hints win over environment variables of the same name.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  if (state_->window) state_->renderer = SDL_CreateRenderer(state_->window, -1, SDL_RENDERER_SOFTWARE);
  if (state_->renderer) {
    state_->texture =
        SDL_CreateTexture(state_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
  }
  if (!state_->texture) {
    // The message is fetched before closing, whose own SDL calls could replace it.
    error = SDL_GetError();
    close();
    return false;
  }
  state_->width = width;
  state_->height = height;
  // The starting state is the baseline, so that polling reports changes from it and not the state
  // the window opened in.
  state_->reportedState = state_->flagsState = stateOfFlags(state_->window);
  state_->next.reset();
  // Game controllers come with the window; a machine without them plays on.
  state_->controllersInit = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  return true;
}

// May run at any time and more than once, as each handle and flag is reset after its release.
// Controllers go before their subsystem, and the texture before the renderer that made it, which
// goes before its window.
void Window::close() {
  for (auto& [id, controller] : state_->controllers) SDL_GameControllerClose(controller);
  state_->controllers.clear();
  if (state_->controllersInit) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  state_->controllersInit = false;
  if (state_->texture) SDL_DestroyTexture(state_->texture);
  if (state_->renderer) SDL_DestroyRenderer(state_->renderer);
  if (state_->window) SDL_DestroyWindow(state_->window);
  state_->texture = nullptr;
  state_->renderer = nullptr;
  state_->window = nullptr;
  // Only the video part while the audio device plays; the last part out
  // ends the library (its helpers, such as the session bus, go with it).
  if (state_->videoInit) {
    // The cursor has to be freed while video still runs. The flag around this also keeps a window
    // that never opened from dropping a cursor that another one set.
    dropCursor();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
  state_->videoInit = false;
}

bool Window::isOpen() const { return state_->window != nullptr; }

// Sets the texture and the window to a new size. True also when the size is already right; false
// for a size below 1, without a renderer, or when no texture can be made.
bool Window::resize(int width, int height) {
  if (!state_->renderer || width < 1 || height < 1) return false;
  if (width == state_->width && height == state_->height) return true;
  // Made before the old one is destroyed, so that a failure leaves the window showing frames of
  // the former size.
  SDL_Texture* made =
      SDL_CreateTexture(state_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!made) return false;
  SDL_DestroyTexture(state_->texture);
  state_->texture = made;
  SDL_SetWindowSize(state_->window, width, height);
  state_->width = width;
  state_->height = height;
  return true;
}

void Window::present(const uint32_t* argb, int width, int height, int stride) {
  // A picture of another size (the device turned) turns the window first.
  if (state_->texture && (width != state_->width || height != state_->height)) (void)resize(width, height);
  // If the resize failed, the frame is dropped: updating the whole texture from a picture of
  // another size would read the wrong rows or run past its end.
  if (!state_->texture || width != state_->width || height != state_->height) return;
  // `stride` counts pixels and SDL wants bytes: a row of 320 pixels is 1280 bytes.
  SDL_UpdateTexture(state_->texture, nullptr, argb, stride * 4);
  SDL_RenderClear(state_->renderer);
  SDL_RenderCopy(state_->renderer, state_->texture, nullptr, nullptr);
  SDL_RenderPresent(state_->renderer);
}

// Gives the texture's content at the window's size, one ARGB value a pixel and rows without gaps.
// The outputs may already be changed when the read itself fails and false comes back.
bool Window::readBack(std::vector<uint32_t>& argb, int& width, int& height) {
  if (!state_->renderer) return false;
  width = state_->width;
  height = state_->height;
  argb.assign(size_t(width) * size_t(height), 0);
  // What was presented last: render it again and read before the swap.
  SDL_RenderClear(state_->renderer);
  SDL_RenderCopy(state_->renderer, state_->texture, nullptr, nullptr);
  return SDL_RenderReadPixels(state_->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), width * 4) == 0;
}

namespace {

// The text a key types: its character, upper case with Shift for letters.
std::string keyText(const SDL_Keysym& k) {
  SDL_Keycode sym = k.sym;
  // Keys without a character, such as arrows and function keys, carry SDL's scancode bit and give
  // no text; neither does anything outside Unicode's range.
  if (sym <= 0 || sym >= 0x110000 || (sym & SDLK_SCANCODE_MASK)) return {};
  // Of the control characters only Return, Tab, Escape and Backspace pass.
  if (sym < 0x20 && sym != '\r' && sym != '\t' && sym != 0x1b && sym != '\b') return {};
  // Caps Lock counts as Shift, and both together still give upper case. Lower and upper case ASCII
  // letters are 32 apart: "a" is 97, "A" is 65.
  if (sym >= 'a' && sym <= 'z' && (k.mod & (KMOD_SHIFT | KMOD_CAPS))) sym -= 32;
  std::string s;
  auto c = uint32_t(sym);
  // UTF-8 by hand: the first byte tells the length and each later one carries six bits. U+00E9
  // takes the two-byte branch: 0xC0 | 3 is 0xC3, then 0x80 | 0x29 is 0xA9.
  if (c < 0x80) {
    s.push_back(char(c));
  } else if (c < 0x800) {
    s.push_back(char(0xC0 | (c >> 6)));
    s.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(char(0xE0 | (c >> 12)));
    s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(char(0x80 | (c & 0x3F)));
  } else {
    s.push_back(char(0xF0 | (c >> 18)));
    s.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(char(0x80 | (c & 0x3F)));
  }
  return s;
}

}  // namespace

void Window::clearComposition() {
  if (!state_->videoInit) return;
#if SDL_VERSION_ATLEAST(2, 0, 22)
  SDL_ClearComposition();
#else
  // Without a call to clear the composition, text input is stopped and started again.
  SDL_StopTextInput();
  SDL_StartTextInput();
#endif
}

void Window::setCompositionRect(int x, int y, int width, int height) {
  if (!state_->videoInit) return;
  SDL_Rect r{x, y, width, height};
  SDL_SetTextInputRect(&r);
}

// Puts a quit event into SDL's queue, so the close reaches the caller through `poll`, after the
// events already waiting.
void Window::postClose() {
  if (!state_->videoInit) return;
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

// Only asks the window system, and any state but 1 and 2 restores the window. The change is
// reported by `poll` once SDL or the window's flags show it.
void Window::requestDisplayState(int state) {
  if (!state_->window) return;
  switch (state) {
    case 1: SDL_MinimizeWindow(state_->window); break;
    case 2: SDL_MaximizeWindow(state_->window); break;
    default: SDL_RestoreWindow(state_->window); break;
  }
}

// Takes SDL events until one has a meaning here and reports that one; false means that the queue
// is empty and nothing changed. Callers repeat it until false, as one SDL event can give two of
// ours.
bool Window::poll(WindowEvent& out) {
  if (!state_->videoInit) return false;
  // The second half of a pair goes out before SDL's queue is read again, so nothing can come
  // between a display state and its Hidden or Shown.
  if (state_->next) {
    out = *state_->next;
    state_->next.reset();
    return true;
  }
  // A new display state is reported before what follows from it (`then`).
  auto displayState = [&](int state, std::optional<WindowEvent::Kind> then) {
    out = WindowEvent{};
    if (then) {
      state_->next = WindowEvent{};
      state_->next->kind = *then;
    }
    // The state is already known, so only the following event is left and it goes out at once. A
    // first minimise gives DisplayState 1 and then Hidden on the next call; a repeated one gives
    // Hidden alone.
    if (state == state_->reportedState) {
      if (!then) return false;
      out = *state_->next;
      state_->next.reset();
      return true;
    }
    state_->reportedState = state;
    // The flags are noted as they are now, so that the check after the loop reacts only to a later
    // change.
    state_->flagsState = stateOfFlags(state_->window);
    out.kind = WindowEvent::Kind::DisplayState;
    out.displayState = state;
    return true;
  };
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    out = WindowEvent{};
    switch (e.type) {
      case SDL_QUIT:
        out.kind = WindowEvent::Kind::Close;
        return true;
      case SDL_APP_LOWMEMORY:
        out.kind = WindowEvent::Kind::LowMemory;
        return true;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: out.kind = WindowEvent::Kind::Close; return true;
          case SDL_WINDOWEVENT_FOCUS_LOST: out.kind = WindowEvent::Kind::FocusLost; return true;
          case SDL_WINDOWEVENT_FOCUS_GAINED: out.kind = WindowEvent::Kind::FocusGained; return true;
          case SDL_WINDOWEVENT_MINIMIZED: return displayState(1, WindowEvent::Kind::Hidden);
          case SDL_WINDOWEVENT_RESTORED: return displayState(0, WindowEvent::Kind::Shown);
          case SDL_WINDOWEVENT_MAXIMIZED:
            // Maximising has no following event, so a repeated one gives nothing and the loop goes
            // on.
            if (displayState(2, std::nullopt)) return true;
            break;
          default: break;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        // SDL also turns touches into mouse events. They are dropped, since the finger events
        // below report the same touch.
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        if (e.button.button == SDL_BUTTON_RIGHT) {
          out.kind = e.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::Kind::SecondaryDown : WindowEvent::Kind::SecondaryUp;
          out.x = float(e.button.x);
          out.y = float(e.button.y);
          return true;
        }
        // The mouse's back button is the window's back gesture: the keyboard's Back key.
        if (e.button.button == SDL_BUTTON_X1) {
          out.kind = e.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::Kind::KeyDown : WindowEvent::Kind::KeyUp;
          out.usage = int(SDL_SCANCODE_AC_BACK);
          out.characters.clear();
          return true;
        }
        if (e.button.button != SDL_BUTTON_LEFT) break;
        state_->buttonDown = e.type == SDL_MOUSEBUTTONDOWN;
        out.kind = state_->buttonDown ? WindowEvent::Kind::PointerDown : WindowEvent::Kind::PointerUp;
        out.x = float(e.button.x);
        out.y = float(e.button.y);
        return true;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // Fingers come in window fractions; the mouse SDL makes of them is dropped above and below.
        int w = 0, h = 0;
        // The size is asked for at each event because fractions need the current window: 0.5
        // across a window 640 wide is x 320.
        SDL_GetWindowSize(state_->window, &w, &h);
        out.kind = e.type == SDL_FINGERDOWN     ? WindowEvent::Kind::TouchDown
                   : e.type == SDL_FINGERMOTION ? WindowEvent::Kind::TouchMove
                                                : WindowEvent::Kind::TouchUp;
        out.finger = int64_t(e.tfinger.fingerId);
        out.millis = e.tfinger.timestamp;
        out.x = e.tfinger.x * float(w);
        out.y = e.tfinger.y * float(h);
        return true;
      }
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        out.kind = WindowEvent::Kind::PointerMove;
        out.x = float(e.motion.x);
        out.y = float(e.motion.y);
        return true;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // A held key is reported once; the repeats that SDL adds are left out.
        if (e.key.repeat) break;
        const SDL_Keysym& k = e.key.keysym;
        out.kind = e.type == SDL_KEYDOWN ? WindowEvent::Kind::KeyDown : WindowEvent::Kind::KeyUp;
        // SDL's scancodes are the USB keyboard usages.
        out.usage = int(k.scancode);
        out.characters = keyText(k);
        out.shift = (k.mod & KMOD_SHIFT) != 0;
        out.control = (k.mod & KMOD_CTRL) != 0;
        out.alternate = (k.mod & KMOD_ALT) != 0;
        out.command = (k.mod & KMOD_GUI) != 0;
        out.numericPad = k.scancode >= SDL_SCANCODE_KP_DIVIDE && k.scancode <= SDL_SCANCODE_KP_PERIOD;
        return true;
      }
      // The input method: what it composes so far, and what it commits.
      case SDL_TEXTEDITING:
        out.kind = WindowEvent::Kind::Composition;
        out.characters = e.edit.text;
        out.cursor = e.edit.start;
        out.selectionLength = e.edit.length;
        return true;
#if SDL_VERSION_ATLEAST(2, 0, 22)
      case SDL_TEXTEDITING_EXT:
        out.kind = WindowEvent::Kind::Composition;
        out.characters = e.editExt.text ? e.editExt.text : "";
        // The text of an extended event is allocated for whoever takes the event, so it is freed
        // here once copied.
        SDL_free(e.editExt.text);
        out.cursor = e.editExt.start;
        out.selectionLength = e.editExt.length;
        return true;
#endif
      case SDL_TEXTINPUT:
        out.kind = WindowEvent::Kind::TextCommitted;
        out.characters = e.text.text;
        return true;
      case SDL_CONTROLLERDEVICEADDED: {
        // For an added controller `which` is a position in SDL's device list, while the later
        // events carry the instance id. The id is therefore read from the opened controller and
        // used as the key.
        SDL_GameController* controller = SDL_GameControllerOpen(e.cdevice.which);
        if (!controller) break;
        SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        // A controller can be announced again while open. Opening it again only counted one more
        // use, which is given back here, and the stored handle stays valid.
        if (state_->controllers.count(id)) {
          SDL_GameControllerClose(controller);
          break;
        }
        state_->controllers[id] = controller;
        out.kind = WindowEvent::Kind::ControllerAdded;
        out.controller = int(id);
        const char* name = SDL_GameControllerName(controller);
        out.characters = name ? name : "";
        return true;
      }
      case SDL_CONTROLLERDEVICEREMOVED: {
        auto it = state_->controllers.find(SDL_JoystickID(e.cdevice.which));
        if (it == state_->controllers.end()) break;
        SDL_GameControllerClose(it->second);
        state_->controllers.erase(it);
        out.kind = WindowEvent::Kind::ControllerRemoved;
        out.controller = int(e.cdevice.which);
        return true;
      }
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        if (!state_->controllers.count(e.cbutton.which)) break;
        out.controller = int(e.cbutton.which);
        // Start is a pause command rather than a control with a value: the press is reported, the
        // release is not.
        if (e.cbutton.button == SDL_CONTROLLER_BUTTON_START) {
          if (e.type == SDL_CONTROLLERBUTTONUP) break;
          out.kind = WindowEvent::Kind::ControllerPause;
          return true;
        }
        if (!controllerControl(false, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN, out.controlIndex, out.value)) {
          break;
        }
        out.kind = WindowEvent::Kind::ControllerControl;
        return true;
      case SDL_CONTROLLERAXISMOTION:
        if (!state_->controllers.count(e.caxis.which)) break;
        if (!controllerControl(true, e.caxis.axis, e.caxis.value, out.controlIndex, out.value)) break;
        out.kind = WindowEvent::Kind::ControllerControl;
        out.controller = int(e.caxis.which);
        return true;
      case SDL_AUDIODEVICEADDED: {
        if (e.adevice.iscapture) break;
        // `which` is a list position here, good for asking the name. On removal it is the number
        // of an opened device, which goes out in `controller` to be compared with the audio
        // output's own number.
        const char* name = SDL_GetAudioDeviceName(int(e.adevice.which), 0);
        out.kind = WindowEvent::Kind::AudioOutputAdded;
        out.characters = name ? name : "";
        return true;
      }
      case SDL_AUDIODEVICEREMOVED:
        if (e.adevice.iscapture) break;
        out.kind = WindowEvent::Kind::AudioOutputRemoved;
        out.controller = int(e.adevice.which);
        return true;
      default:
        break;
    }
  }
  // A change the window's flags show without an event: X11 without a
  // window manager maximises by the flags alone.
  int flags = stateOfFlags(state_->window);
  // Each change of the flags is looked at once, and it is reported only when it differs from the
  // state last reported.
  if (flags != state_->flagsState) {
    state_->flagsState = flags;
    if (displayState(flags, std::nullopt)) return true;
  }
  return false;
}

uint64_t Window::nowMicros() {
  static const uint64_t freq = SDL_GetPerformanceFrequency();
  uint64_t c = SDL_GetPerformanceCounter();
  // Whole seconds and the rest are converted apart, because multiplying the full count by 1000000
  // would overflow 64 bits after about five hours at 1 GHz. At that rate a count of 2500000000
  // gives 2000000 + 500000 microseconds.
  return c / freq * 1000000u + c % freq * 1000000u / freq;
}

// SDL waits in whole milliseconds, so the rest is cut off: 2500 waits 2 ms, and anything below
// 1000 returns at once. Callers with a deadline have to look at the clock again.
void Window::waitMicros(uint64_t micros) {
  if (micros >= 1000) SDL_Delay(uint32_t(micros / 1000));
}

}  // namespace qz::sdl
