/*
 * Parses a text script of timed input into a list of ScriptedInput events. Each line holds a frame
 * number, an event name and the arguments of that event; blank lines and lines starting with "#"
 * are skipped. parseInputScript cuts a line into words, picks a branch by the event name, and has
 * the small readers check each number's form and range before it goes into the event. Sensor
 * events share one branch driven by a table. Frame numbers may not go backwards, and the caller's
 * list is replaced only after the whole text has been accepted.
 */
#include "host/ios/InputScript.h"

#include <cmath>
#include <cstdlib>

namespace qz {

namespace {

// Blank and comment lines count too. The message in parseInputScript spells the number out, so the
// two have to change together.
constexpr size_t kMaxLines = 1u << 20;
constexpr int64_t kMaxFrame = int64_t(1) << 40;
constexpr float kMaxCoordinate = 1e6f;
constexpr size_t kMaxMenuDepth = 16;
constexpr int64_t kMaxPointers = 10;

// The words are views into `line`, not copies. The open, save and padadd branches depend on that:
// they subtract the pointers to find where a word stands in the line.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Trailing blanks leave start at the end of the line, and this test keeps them from adding an
    // empty word. Callers may therefore read the first character of any word.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

bool readInteger(std::string_view w, int64_t max, int64_t& out) {
  // Fifteen digits stay far below the int64_t limit, so the sum below cannot overflow and needs no
  // check of its own.
  if (w.empty() || w.size() > 15) return false;
  int64_t v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  out = v;
  return true;
}

bool readCoordinate(std::string_view w, float& out) {
  if (w.empty() || w.size() > 31) return false;
  // strtod needs a terminated string, and a view into the middle of a line has no terminator.
  std::string s(w);
  for (char c : s) {
    // Keeps out forms that strtod would take: leading blanks, hexadecimal, "inf", "nan" and, for
    // coordinates, exponents.
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')) return false;
  }
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // "1.2.3" and "1-2" pass the character test, but strtod stops early and the end pointer gives
  // them away. A lone "-" converts nothing and fails the same way.
  if (end != s.c_str() + s.size() || !std::isfinite(v) || std::fabs(v) > kMaxCoordinate) return false;
  out = float(v);
  return true;
}

// Whether `w` is well-formed UTF-8 (no overlong forms, surrogates or code
// points beyond U+10FFFF).
bool isUtf8(std::string_view w) {
  size_t i = 0;
  while (i < w.size()) {
    unsigned char c = static_cast<unsigned char>(w[i]);
    // n is the number of bytes that follow the lead byte. A stray continuation byte, or a lead
    // byte of 0xF8 and above, gives -1.
    int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (n < 0) return false;
    uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= n; ++k) {
      if (i + size_t(k) >= w.size()) return false;
      unsigned char d = static_cast<unsigned char>(w[i + size_t(k)]);
      if ((d & 0xC0) != 0x80) return false;
      // Each following byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82 and ends as
      // 0x20AC, the euro sign.
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // kLeast holds the smallest code point that needs each length. C0 80 decodes to 0, which is
    // below 0x80 and so an overlong form.
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += size_t(n) + 1;
  }
  return true;
}

// Unlike readCoordinate it takes exponents, keeps double precision and gets its limit from the
// caller. The limit bounds the magnitude, so callers that want no negative values have to test for
// them.
bool readReal(std::string_view w, double limit, double& out) {
  if (w.empty() || w.size() > 31) return false;
  std::string s(w);
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  }
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v) || std::fabs(v) > limit) return false;
  out = v;
  return true;
}

// One row describes a complete sensor event, so the parser needs no branch for each name. `what`
// is the message for every mistake in such a line. Location fills all six limits; in shorter rows
// the remaining ones are zero and are not read, because the count is checked against `most` first.
struct SensorLine {
  std::string_view name;
  ScriptedInput::Kind kind;
  size_t least, most;  ///< Numbers after the name.
  double limits[6];    ///< Each number's largest magnitude.
  const char* what;
};

constexpr SensorLine kSensorLines[] = {
    {"accel", ScriptedInput::Kind::Accel, 3, 3, {64, 64, 64}, "accel needs x, y and z in g (at most 64)"},
    {"rotation", ScriptedInput::Kind::Rotation, 4, 4, {1, 1, 1, 1},
     "rotation needs a quaternion x y z w of parts from -1 to 1"},
    {"location", ScriptedInput::Kind::Location, 2, 6, {90, 180, 1e5, 1e7, 1e7, 1e5},
     "location needs a latitude (within 90) and a longitude (within 180), then at most altitude, two accuracies and "
     "a speed"},
    {"heading", ScriptedInput::Kind::Heading, 1, 1, {360}, "heading needs one angle from 0 to 360"},
    {"locationerror", ScriptedInput::Kind::LocationError, 1, 1, {65535}, "locationerror needs an error code"},
    {"locationauth", ScriptedInput::Kind::LocationAuth, 1, 1, {4}, "locationauth needs a status from 0 to 4"},
};

}  // namespace

bool isSensorInput(ScriptedInput::Kind kind) {
  // A range test on the enum: the sensor kinds have to stay together, with Accel first and
  // LocationAuth last. A new sensor needs a place between them as well as a row in the table.
  return kind >= ScriptedInput::Kind::Accel && kind <= ScriptedInput::Kind::LocationAuth;
}

// Counts every kind from PadAdd onwards, so a kind that is not a pad event must be declared before
// it.
bool isPadInput(ScriptedInput::Kind kind) { return kind >= ScriptedInput::Kind::PadAdd; }

bool hasSensorInput(const std::vector<ScriptedInput>& events) {
  for (const ScriptedInput& e : events) {
    if (isSensorInput(e.kind)) return true;
  }
  return false;
}

// Stops at the first bad line and leaves `out` as it was. Empty text is valid and gives an empty
// list.
bool parseInputScript(std::string_view text, std::vector<ScriptedInput>& out, std::string& error) {
  std::vector<ScriptedInput> events;
  size_t lineNo = 0;
  int64_t lastFrame = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    // pos moves on before anything is checked, so the `continue` for skipped lines cannot repeat
    // the same line. The last line needs no newline.
    pos = eol == std::string_view::npos ? text.size() : eol + 1;
    if (++lineNo > kMaxLines) {
      error = "more than 1048576 lines";
      return false;
    }
    // Accepts files with CRLF line ends; otherwise the "\r" would stick to the last word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Always returns false, so a branch can report and leave in one statement. lineNo counts
    // skipped lines too and matches the line seen in an editor.
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(lineNo) + ": " + what;
      return false;
    };
    // A zero byte is well-formed UTF-8 and would pass the check at the end of the loop, so it is
    // refused here.
    if (line.find('\0') != std::string_view::npos) return fail("contains a zero byte");
    std::vector<std::string_view> w = words(line);
    // Only a "#" at the start of the first word makes a comment; later in a line it is ordinary
    // text.
    if (w.empty() || w[0][0] == '#') continue;
    ScriptedInput e;
    if (!readInteger(w[0], kMaxFrame, e.frame)) return fail("expected a frame number, got '" + std::string(w[0]) + "'");
    // Equal frame numbers are allowed, so several events can share a frame and keep their order in
    // the script.
    if (e.frame < lastFrame) return fail("frame " + std::to_string(e.frame) + " comes before frame " + std::to_string(lastFrame));
    if (w.size() < 2) return fail("expected an event after the frame number");
    std::string_view kind = w[1];
    if (kind == "down" || kind == "move" || kind == "up" || kind == "rightdown" || kind == "rightup") {
      e.kind = kind == "down"      ? ScriptedInput::Kind::PointerDown
               : kind == "move"    ? ScriptedInput::Kind::PointerMove
               : kind == "up"      ? ScriptedInput::Kind::PointerUp
               : kind == "rightdown" ? ScriptedInput::Kind::SecondaryDown
                                     : ScriptedInput::Kind::SecondaryUp;
      const bool secondary = e.kind == ScriptedInput::Kind::SecondaryDown || e.kind == ScriptedInput::Kind::SecondaryUp;
      // The secondary button takes exactly x and y; the other pointer events may add a pointer
      // number, as in "12 down 100 50 2".
      if (w.size() < 4 || (secondary && w.size() > 4)) return fail(std::string(kind) + " needs x and y");
      if (w.size() > 5) return fail(std::string(kind) + " takes at most a pointer number after x and y");
      if (!readCoordinate(w[2], e.x) || !readCoordinate(w[3], e.y)) {
        return fail("coordinates must be numbers within 1000000 of 0");
      }
      int64_t pointer = 1;
      // readInteger lets 0 through, hence the second test. Without a fifth word the pointer stays
      // 1.
      if (w.size() == 5 && (!readInteger(w[4], kMaxPointers, pointer) || pointer < 1)) {
        return fail("pointers are numbered from 1 to " + std::to_string(kMaxPointers));
      }
      e.pointer = int32_t(pointer);
    } else if (kind == "keydown" || kind == "keyup") {
      e.kind = kind == "keydown" ? ScriptedInput::Kind::KeyDown : ScriptedInput::Kind::KeyUp;
      if (w.size() < 3 || w.size() > 4) return fail(std::string(kind) + " needs a key usage and at most one text");
      int64_t usage = 0;
      if (!readInteger(w[2], 65535, usage)) return fail("key usage must be a number from 0 to 65535");
      e.usage = int32_t(usage);
      // The text is a single word, so it cannot contain a blank; without it the characters stay
      // empty.
      if (w.size() == 4) e.characters = std::string(w[3]);
    } else if (kind == "compose") {
      e.kind = ScriptedInput::Kind::Compose;
      if (w.size() < 4 || w.size() > 5) return fail("compose needs a cursor, a length and at most one text");
      int64_t cursor = 0, length = 0;
      if (!readInteger(w[2], 65535, cursor) || !readInteger(w[3], 65535, length)) {
        return fail("cursor and length must be numbers from 0 to 65535");
      }
      e.cursor = int32_t(cursor);
      e.length = int32_t(length);
      if (w.size() == 5) e.characters = std::string(w[4]);
    } else if (kind == "commit") {
      e.kind = ScriptedInput::Kind::Commit;
      if (w.size() != 3) return fail("commit needs one text");
      e.characters = std::string(w[2]);
    } else if (kind == "menu") {
      e.kind = ScriptedInput::Kind::Menu;
      if (w.size() < 3) return fail("menu needs item numbers or cancel");
      // "cancel" counts only when it stands alone; "menu cancel 2" goes on to the number check and
      // fails there.
      if (w.size() == 3 && w[2] == "cancel") {
        // An empty path: nothing chosen.
      } else if (w.size() - 2 > kMaxMenuDepth) {
        return fail("menu goes at most " + std::to_string(kMaxMenuDepth) + " submenus deep");
      } else {
        for (size_t i = 2; i < w.size(); ++i) {
          int64_t n = 0;
          if (!readInteger(w[i], 65535, n) || n < 1) return fail("menu items are numbered from 1 to 65535");
          e.menuPath.push_back(int32_t(n));
        }
      }
    } else if (kind == "open" || kind == "save") {
      e.kind = kind == "open" ? ScriptedInput::Kind::DialogOpen : ScriptedInput::Kind::DialogSave;
      // The rest of the line, spaces inside included, is the path.
      size_t at = size_t(w[1].data() - line.data()) + w[1].size();
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
      if (w.size() < 3) return fail(std::string(kind) + " needs a path");
      // Blanks inside or after the path are kept as written. In "7 open  a b" the event name ends
      // at 6, the two blanks move `at` to 8, and the path is "a b".
      e.characters = std::string(line.substr(at));
    } else if (kind == "turn") {
      e.kind = ScriptedInput::Kind::Turn;
      if (w.size() != 3) return fail("turn needs one orientation");
      // The stage's names of device orientations, by the device's numbers.
      static constexpr std::string_view kNames[] = {"default", "upsideDown", "rotatedLeft", "rotatedRight"};
      // Stores the position plus one, so "rotatedLeft" becomes 3 and 0 is left to mean that no
      // name matched.
      for (size_t i = 0; i < 4; ++i)
        if (w[2] == kNames[i]) e.orientation = int32_t(i) + 1;
      if (e.orientation == 0) return fail("turn takes default, upsideDown, rotatedLeft or rotatedRight");
    } else if (const SensorLine* sensor = [&]() -> const SensorLine* {
                 // The search runs inside the condition, so the row found is at hand in the branch
                 // and a name without a row falls through to the event names below.
                 for (const SensorLine& l : kSensorLines)
                   if (l.name == kind) return &l;
                 return nullptr;
               }()) {
      e.kind = sensor->kind;
      // The frame and the name are not counted. "5 location 48.1 11.5" gives 2, and values then
      // holds two numbers, so its size tells how many optional ones were given.
      const size_t n = w.size() - 2;
      if (n < sensor->least || n > sensor->most) return fail(sensor->what);
      for (size_t i = 0; i < n; ++i) {
        double v = 0;
        if (!readReal(w[i + 2], sensor->limits[i], v)) return fail(sensor->what);
        e.values.push_back(v);
      }
      const bool code = e.kind == ScriptedInput::Kind::LocationError || e.kind == ScriptedInput::Kind::LocationAuth;
      // The table limits only magnitudes: 2.5 and -1 both pass the limit of 4 for locationauth and
      // are refused here.
      if (code && (e.values[0] != std::floor(e.values[0]) || e.values[0] < 0)) return fail(sensor->what);
      if (e.kind == ScriptedInput::Kind::Heading && e.values[0] < 0) return fail(sensor->what);
    } else if (kind == "padadd" || kind == "pad" || kind == "padpause" || kind == "padremove") {
      e.kind = kind == "padadd"     ? ScriptedInput::Kind::PadAdd
               : kind == "pad"      ? ScriptedInput::Kind::PadControl
               : kind == "padpause" ? ScriptedInput::Kind::PadPause
                                    : ScriptedInput::Kind::PadRemove;
      int64_t device = 0;
      if (w.size() < 3 || !readInteger(w[2], 65535, device)) {
        return fail(std::string(kind) + " needs a device number from 0 to 65535");
      }
      e.pad = int32_t(device);
      if (e.kind == ScriptedInput::Kind::PadAdd) {
        // The rest of the line, spaces inside included, is the name.
        size_t at = size_t(w[2].data() - line.data()) + w[2].size();
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        // The name is optional: when nothing follows the device number, `at` equals the length of
        // the line and substr gives an empty string.
        e.characters = std::string(line.substr(at));
      } else if (e.kind == ScriptedInput::Kind::PadControl) {
        int64_t control = 0;
        if (w.size() != 5 || !readInteger(w[3], 16, control) || control < 1) {
          return fail("pad needs a device, a control from 1 to 16 and its value");
        }
        // Directions and buttons read 0 or 1, sticks -1 to 1, triggers 0 to 1.
        const bool button = control <= 10, stick = control >= 11 && control <= 14;
        double v = 0;
        // readReal admits -1 to 1 for every control, and the rest narrows it. For control 12, a
        // stick, -0.5 passes; for 15, a trigger, it is refused; for 3, a button, even 0.5 is
        // refused.
        if (!readReal(w[4], 1, v) || (!stick && v < 0) || (button && v != 0 && v != 1)) {
          return fail(button ? "a direction or button reads 0 or 1"
                             : stick ? "a stick reads from -1 to 1" : "a trigger reads from 0 to 1");
        }
        e.control = int32_t(control);
        e.controlValue = v;
      } else if (w.size() != 3) {
        return fail(std::string(kind) + " takes only a device number");
      }
    } else if (kind == "cancel") {
      e.kind = ScriptedInput::Kind::DialogCancel;
      if (w.size() != 2) return fail("cancel takes nothing after it");
    } else {
      return fail("unknown event '" + std::string(kind) + "'");
    }
    // Every text an event carries reaches content as characters.
    if (!isUtf8(e.characters)) return fail("the text is not UTF-8");
    // The next event line is compared with this frame; skipped lines leave it unchanged.
    lastFrame = e.frame;
    events.push_back(std::move(e));
  }
  out = std::move(events);
  return true;
}

}  // namespace qz
