#pragma once
// Replay files of --input: pointer and key events at given display-link
// ticks, one per line, in tick order:
//
//   # a comment
//   12 down 100 80      the pointer (the first touch) goes down at x y
//   13 move 104 82
//   14 up 104 82
//   15 down 200 90 2    a second finger, while the first is down: pointers
//   16 move 210 95 2    are numbered from 1 (the first, also the mouse
//   17 up 210 95 2      pointer, when no number is given) to 10
//   20 keydown 41       a key by its USB keyboard usage (41 is Escape)
//   20 keyup 41
//   30 keydown 4 a      with the text the key types
//   40 compose 1 2 abc  an input-method composition step: the text composed
//                       so far, the cursor (1) and the length of the
//                       selection after it (2), in characters
//   41 compose 0 0      the composition emptied
//   42 commit xyz       the input method commits its text; with nothing
//                       composed, it is typed into the focused text field
//   50 rightdown 50 60  the secondary (right) button, the context gesture
//   51 rightup 50 60
//   52 menu 2 1         choose in the shown menu: its second item, then the
//                       first item of that item's submenu (1 is the first)
//   53 menu cancel      the shown menu goes away, nothing chosen
//   60 open /a/b c.txt  the next file dialog opened from this tick on is
//   60 open /a/d.txt    answered with the rest of the line as a path;
//                       open lines of one tick are one answer of several
//                       files (for a dialog that takes several)
//   61 save out.txt     the next save dialog's destination
//   62 cancel           the next dialog, of either kind, is cancelled
//   70 turn rotatedLeft the device is turned to lie as the stage's device
//                       orientation names it ("default", "upsideDown",
//                       "rotatedLeft", "rotatedRight")
//   80 accel 0 -1 0     an accelerometer reading in g along the device's
//                       axes (x right, y up, z out of the screen)
//   81 rotation 0 0 0.7071 0.7071
//                       the device's attitude as a quaternion x y z w
//   82 location 52.52 13.40 34 5 8 1.5
//                       a position: latitude, longitude, then optionally
//                       altitude (m), horizontal and vertical accuracy (m)
//                       and speed (m/s)
//   83 heading 270      the true heading, degrees
//   84 locationerror 1  a failure to locate (1: the user denied it)
//   85 locationauth 4   the location authorisation becomes 0 undetermined,
//                       1 restricted, 2 denied, 3 always or 4 while in use
//   90 padadd 0 Test Pad
//                       a game controller connects: its device number (0 to
//                       65535), then its name (the rest of the line, may be
//                       empty)
//   91 pad 0 5 1        its control reads a value, by the game-input side's
//                       numbers: 1 to 4 the directions and 5 to 10 the
//                       buttons (0 or 1), 11 to 14 the sticks (-1 to 1, up
//                       positive), 15 and 16 the triggers (0 to 1)
//   92 padpause 0       its start button, the pause
//   93 padremove 0      it goes
//
// Sensor lines replace the machine's sensors for the run: with any of them
// the accelerometer, device rotation and location are there, and only
// these readings arrive.
//
// Coordinates are stage pixels. A modifier key (shift 225, control 224,
// ...) held down by an earlier line modifies the keys that follow it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

struct ScriptedInput {
  enum class Kind : uint8_t { PointerDown, PointerMove, PointerUp, KeyDown, KeyUp, Compose, Commit, SecondaryDown,
                             SecondaryUp, Menu, DialogOpen, DialogSave, DialogCancel, Turn, Accel, Rotation,
                             Location, Heading, LocationError, LocationAuth, PadAdd, PadControl, PadPause,
                             PadRemove };
  int64_t frame = 0;
  Kind kind = Kind::PointerDown;
  float x = 0, y = 0;
  int32_t pointer = 1;     ///< Pointer events: which pointer, from 1.
  int32_t usage = 0;       ///< Keys: USB keyboard usage.
  std::string characters;  ///< Keys: the text typed (UTF-8), may be empty; the composed or committed text; a
                           ///< dialog answer's path.
  int32_t cursor = 0, length = 0;  ///< Compositions: the cursor and the selection's length.
  std::vector<int32_t> menuPath;  ///< Menu: the items chosen, 1-based, outermost first; empty to cancel.
  int32_t orientation = 0;        ///< Turns: the device orientation, 1 upright to 4 (UIKit's numbers).
  std::vector<double> values;     ///< Sensor readings, in the line's order; error and status codes.
  int32_t pad = -1;               ///< Game controllers: the device's number; -1 on other lines.
  int32_t control = 0;            ///< A controller's control (1 to 16) and what it reads.
  double controlValue = 0;
};

/// Whether `kind` is a sensor reading or answer.
bool isSensorInput(ScriptedInput::Kind kind);
/// Whether `kind` is a game controller's line.
bool isPadInput(ScriptedInput::Kind kind);
/// Whether any event of `events` is a sensor reading or answer.
bool hasSensorInput(const std::vector<ScriptedInput>& events);

/// Reads a replay file's text. False with `error` naming the line
/// ("line N: ...") at the first bad line; nothing is kept then.
bool parseInputScript(std::string_view text, std::vector<ScriptedInput>& out, std::string& error);

}  // namespace qz
