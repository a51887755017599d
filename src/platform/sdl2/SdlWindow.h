#pragma once
// The window, input and display-rate stand-in over SDL2: one window that
// shows 32-bit ARGB frames, its mouse, keyboard and focus events as plain
// records, and a read-back of what it shows. The host layer is its only
// user; nothing of SDL shows through this header.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz::sdl {

struct WindowEvent {
  enum class Kind : uint8_t {
    PointerDown,  ///< Left button.
    PointerMove,
    PointerUp,
    TouchDown,  ///< A finger of a touch screen: `finger`; several may be down at once.
    TouchMove,
    TouchUp,
    SecondaryDown,  ///< Right button.
    SecondaryUp,
    KeyDown,
    KeyUp,
    FocusLost,
    FocusGained,
    Hidden,  ///< Minimised (after its DisplayState).
    Shown,   ///< Restored, from minimised or maximised (after its DisplayState).
    DisplayState,  ///< The window's display state changed: `displayState`.
    LowMemory,
    Close,
    ControllerAdded,    ///< A game controller was plugged in: `controller`, `characters` its name.
    ControllerRemoved,
    ControllerControl,  ///< Its control `control` reads `value`.
    ControllerPause,    ///< Its start button was pressed.
    AudioOutputAdded,   ///< A sound output appeared: `characters` its name.
    AudioOutputRemoved, ///< An opened sound output went: `controller` its device number.
    Composition,        ///< The input method's text so far: `characters`, `cursor`, `selectionLength`.
    TextCommitted,      ///< Text the keyboard or the input method typed: `characters`; a long text
                        ///< comes in several of these in a row.
  };
  Kind kind = Kind::Close;
  float x = 0, y = 0;      ///< Window pixels.
  int64_t finger = 0;      ///< Touches: the finger, unique among those down.
  uint32_t millis = 0;     ///< Touches: when it happened, ms since the library started.
  int usage = 0;           ///< Keys: USB keyboard usage.
  std::string characters;  ///< Keys: the text the key types, UTF-8.
  bool shift = false, control = false, alternate = false, command = false, numericPad = false;
  int controller = 0;  ///< Controllers: the device's instance number.
  int controlIndex = 0;
  double value = 0;
  int cursor = 0, selectionLength = 0;  ///< Compositions, in characters.
  int displayState = 0;  ///< 0 normal, 1 minimised, 2 maximised.
};

/// A controller's button (`axis` false) or axis as the game-input side
/// numbers its controls: buttons and directions read 0 or 1 (pressed),
/// sticks -1 to 1 with up positive, triggers 0 to 1. False for what has no
/// control there (the start button is the pause, the others none).
bool controllerControl(bool axis, int sdlIndex, int raw, int& control, double& value);

/// The display a window is on, in the desktop's pixels.
struct DisplayInfo {
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Rect bounds;           ///< The whole display.
  Rect usableBounds;     ///< Less the desktop's panels and docks.
  Rect window;           ///< The window's client area, on the desktop.
  int refreshRate = 0;   ///< Of the display's current mode; 0 when the driver does not say.
  struct Mode {
    int width = 0, height = 0;
  };
  std::vector<Mode> modes;  ///< The display's modes, smallest first.
};

class Window {
 public:
  Window();
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  /// Whether a display names itself in the environment.
  static bool displayNamed();
  /// Opens a window of `width` x `height` pixels. False with `error` set
  /// when no window can be opened (no display, no video driver).
  bool open(int width, int height, const std::string& title, std::string& error);
  void close();
  bool isOpen() const;

  /// The window and its picture become `width` x `height` pixels; false
  /// (nothing changed) when no picture of that size can be made.
  bool resize(int width, int height);
  /// Shows `width` x `height` pixels, rows `stride` pixels apart; a size
  /// other than the window's resizes the window first.
  void present(const uint32_t* argb, int width, int height, int stride);
  /// What the window shows now, as ARGB rows of the window's width.
  bool readBack(std::vector<uint32_t>& argb, int& width, int& height);

  /// The display the open window is on. False when no window is open or
  /// the driver answers nothing. Call on the thread that opened the window.
  bool displayInfo(DisplayInfo& out) const;

  /// Drops what the input method is composing.
  void clearComposition();
  /// Where the text being composed shows (window pixels): the input
  /// method places its candidates next to it.
  void setCompositionRect(int x, int y, int width, int height);
  /// Queues a Close event, as the window's close button does.
  void postClose();
  /// Asks the window manager to show the window normal (0), minimised (1)
  /// or maximised (2). Its answer comes as a DisplayState event, or never
  /// when it refuses (a desktop without a window manager minimises nothing).
  void requestDisplayState(int state);
  /// The next pending event; false when there is none.
  bool poll(WindowEvent& event);
  /// Hands a URL to the desktop's handler for it (a browser); false when
  /// none takes it.
  static bool openUrl(const std::string& url);
  /// The desktop's clipboard text (UTF-8), while a window is open.
  static bool hasClipboardText();
  static std::string clipboardText();
  static void setClipboardText(const std::string& utf8);
  /// Shows or hides the pointer over the desktop's windows; nothing until
  /// the video system is up (a headless run).
  static void showCursor(bool visible);
  /// The pointer's shape over the desktop's windows (the desktop's own
  /// where none is set); nothing until the video system is up.
  enum class CursorShape { Default, Arrow, Hand, IBeam };
  static void setCursorShape(CursorShape shape);
  /// The shape the library shows now (Default when another took its place).
  static CursorShape cursorShape();
  /// Microseconds of a monotonic clock, and a wait on it.
  static uint64_t nowMicros();
  static void waitMicros(uint64_t micros);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qz::sdl
