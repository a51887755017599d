#pragma once
// The input records the host hands to the stage's display context, and the
// sink it hands them to. The host fills them from its platform (a window's
// pointer and keys, or a replay file); the display context turns them into
// mouse, touch, gesture and key events.

#include <cstdint>

namespace qz::events {

/// One change of one touch. Bits of `stage`: 1 contact (moved), 2 began,
/// 4 ended; a stylus near the screen: 8 hover move, 16 came into proximity,
/// 32 left it.
struct TouchEventData {
  static constexpr uint8_t kContact = 1, kBegan = 2, kEnded = 4;
  static constexpr uint8_t kHover = 8, kProximityBegan = 16, kProximityEnded = 32;
  /// Bits of `auxFlags`: the intent of the touching tool, and a touch the platform cancelled.
  static constexpr uint8_t kIntentPen = 1, kIntentEraser = 2, kCancelled = 4;
  uint64_t timestamp = 0;  ///< Wall-clock ms since 1970.
  int32_t id = 0;
  bool primaryPoint = false;  ///< This touch is the mouse touch.
  float* samples = nullptr;   ///< Moved into the event that carries them.
  uint32_t samplesLength = 0;
  float x = 0, y = 0;  ///< Stage pixels.
  float contactX = 1.0f, contactY = 1.0f;
  float pressure = 1.0f;
  uint8_t stage = 0;
  uint8_t buttonsDown = 0;  ///< Tool-button bits.
  uint8_t auxFlags = 0;
};

/// The gestures a host recognises.
enum class GestureKind : uint8_t { Zoom, Pan, Rotate, TwoFingerTap, Swipe, PressAndTap, DirectionalTap };

/// The event type of a gesture ("gestureZoom", ...).
constexpr const char* gestureTypeName(GestureKind kind) {
  constexpr const char* kNames[] = {"gestureZoom",  "gesturePan",         "gestureRotate",        "gestureTwoFingerTap",
                                    "gestureSwipe", "gesturePressAndTap", "gestureDirectionalTap"};
  return uint8_t(kind) < 7 ? kNames[uint8_t(kind)] : "gestureZoom";
}

/// One step of a gesture. Bits of `phase`: 1 update, 2 begin, 4 end, 8 all.
struct GestureRecord {
  static constexpr uint8_t kUpdate = 1, kBegin = 2, kEnd = 4, kAll = 8;
  GestureKind kind = GestureKind::Zoom;
  /// Set for every step but a gesture's first (begin or all): the step goes
  /// to the object the gesture began over.
  bool continuing = false;
  uint8_t phase = 0;
  int32_t x = 0, y = 0;  ///< Stage point, twips.
  bool transform = false;
  float scaleX = 1.0f, scaleY = 1.0f;
  float offsetX = 0, offsetY = 0;
  float rotation = 0;
  float tapX = 0, tapY = 0;
  double velocity = 0;
};

/// One key as the player's key dispatch reads it: a platform key type
/// (isKeyType) or a character, with the modifiers held.
struct KeyEventRecord {
  uint32_t code = 0;
  int32_t keyCodeCache = -1;  ///< keyCode's answer once known.
  bool isKeyType = false;
  bool shift = false, control = false, alternate = false, command = false, numericPad = false;
  bool isDown = true;     ///< The dispatch sets it in its copy: down 1, up 0.
  uint32_t location = 0;  ///< KeyLocation: 0 standard, 1 left, 2 right, 3 numeric pad, 4 directional pad.
  /// The security context of the movie whose text field had edit focus
  /// (null from the host).
  void* securityContext = nullptr;

  /// The key code scripts see (Keyboard's constants): key types by table
  /// (-1, not cached, for types without one), characters by the key that
  /// types them on a US layout, numeric-pad characters by their pad key.
  int32_t keyCode();
  /// The character code sent with the key's events: the character, or for
  /// key types 127 delete, 8 backspace, 13 enter, 32 space, 9 tab, 27
  /// escape and 0 for the others.
  uint32_t charCode() const;
};

/// The modifier keys held, as the platform answers them.
struct KeyModifiers {
  bool shift = false, control = false, alternate = false, command = false, function = false;
};

/// Where the stage view delivers input (the display context's sinks). The
/// player's thread only; each call may run script code.
class StageInputSink {
 public:
  virtual ~StageInputSink() = default;
  virtual void handleTouch(const TouchEventData& record) = 0;
  virtual void handleGesture(const GestureRecord&) {}
  /// kind 0 down, 1 up, 2 move; stage pixels truncated to integers.
  virtual void handleMouse(int kind, int32_t x, int32_t y) = 0;
  /// The mouse touch's second quick tap, in every input mode.
  virtual void handleDoubleClick(int32_t x, int32_t y) {
    (void)x;
    (void)y;
  }
  /// The secondary (right) button pressed or released at a stage point (pixels): the context gesture.
  virtual void handleSecondaryButton(bool down, int32_t x, int32_t y) {
    (void)down;
    (void)x;
    (void)y;
  }
  /// The keyboard's menu key: the context gesture on the focused object.
  virtual void handleContextKey() {}
  virtual void keyDown(const KeyEventRecord& record, bool* defaultPrevented) = 0;
  virtual void keyUp(const KeyEventRecord& record) = 0;
};

}  // namespace qz::events
