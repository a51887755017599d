/*
 * Turns the host's argument list into a HostOptions record and names the folder for its data.
 * parseHostOptions walks the list once from left to right: an option with a value consumes the
 * argument after it, numbers pass through strict digit-only readers, and the first mistake ends
 * the parse with one line of error text. Checks that span several options wait until the walk is
 * over, so the order of those options does not matter. dataRoot stands apart from the parse and
 * falls back to environment variables when it is given no folder.
 */
#include "host/ios/HostOptions.h"

#include <cerrno>
#include <cstdlib>

namespace qz {

namespace {

// A whole decimal number in [min, max].
bool readNumber(const std::string& text, int64_t min, int64_t max, int64_t& out) {
  // 19 digits is the length of the largest int64_t, 9223372036854775807. Leading zeros count
  // towards the length.
  if (text.empty() || text.size() > 19) return false;
  // strtoll alone would accept leading blanks, a sign and trailing text. After this loop "+5" and
  // "5x" are refused, and the call below needs no end pointer.
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // strtoll does not reset errno on success, so a stale value would look like an overflow.
  // 9999999999999999999 has 19 digits, passes the length test and is caught through errno.
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || v < min || v > max) return false;
  out = v;
  return true;
}

bool readUnsigned(const std::string& text, uint64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  // The digit test also keeps out a minus sign, which strtoull would accept and wrap round to a
  // large positive value.
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0) return false;
  out = v;
  return true;
}

constexpr int64_t kMaxSide = 16384;
constexpr int64_t kMaxFrames = int64_t(1) << 40;

}  // namespace

// Nothing ties this text to the parser: a new option or a changed limit has to be entered in both
// places.
const char* hostUsage() {
  return "usage: qzhost [options] BUNDLE [-- ARGUMENTS]\n"
         "  BUNDLE                 bundle folder (holding main.swf) or a SWF file\n"
         "  --headless             no window; frames on a virtual clock\n"
         "  --size WxH             screen size in pixels (default: the content's)\n"
         "  --frames N             stop after N display-link ticks\n"
         "  --screenshot-every K   write every K-th frame as PNG\n"
         "  --screenshot-at N      write frame N as PNG (repeatable)\n"
         "  --input FILE           replay the pointer and key events of FILE\n"
         "  --seed S               seed of the random draws (headless: 0 when not given)\n"
         "  --data-dir DIR         data root for state, logs and screenshots\n"
         "  --microphone FILE      the microphone hears the WAV file FILE, at the clock's pace\n"
         "  --open-answer PATH     answer the next file dialog with PATH (repeatable; empty: cancel)\n"
         "  --save-answer PATH     answer the next save dialog with PATH (repeatable; empty: cancel)\n"
         "  --camera FILE          the only camera: the frames of a Y4M clip (ffmpeg -f yuv4mpegpipe), looped\n"
         "  --deny KINDS           refuse the permission of camera, microphone or both (comma-separated)\n"
         "  --debugger             allow a remote debugger (it connects to localhost:7935)\n"
         "  --debug-port N         listen for the remote debugger on port N (0: 7936)\n"
         "  --debug-host HOST      connect to the remote debugger on HOST\n"
         "  --help                 this text\n"
         "  -- ARGUMENTS           the application's own arguments (its launch's invoke event)\n"
         "environment: QZGC_HEAP_LIMIT and QZGC_HEAP_SOFT_LIMIT, the page heap's hard and soft limits in 4 KiB pages\n"
         "exit codes: 0 done, 2 bad command line, 3 the content could not start, 4 a file or the data folder\n"
         "  failed, 128 out of memory\n";
}

bool parseHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error) {
  // Starting from defaults keeps a second call from adding to the lists of the first. After a
  // failure the record holds whatever was read up to that point.
  options = HostOptions{};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like, so "--input --headless" names a file
    // "--headless". Moving i on keeps the loop from reading the value as an option.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    // Everything after the first "--" goes to the content unread, including further "--" and words
    // that look like host options.
    if (a == "--") {
      options.contentArgs.assign(args.begin() + std::ptrdiff_t(i) + 1, args.end());
      break;
    }
    if (a == "--help" || a == "-h") {
      options.help = true;
    } else if (a == "--headless") {
      options.headless = true;
    } else if (a == "--size") {
      if (!value(v)) return false;
      size_t x = v.find('x');
      int64_t w = 0, h = 0;
      // The npos test has to come first, because x + 1 would wrap to 0. "640x480" splits into 640
      // and 480; "640x480x2" leaves "480x2", which the digit test refuses.
      if (x == std::string::npos || !readNumber(v.substr(0, x), 1, kMaxSide, w) ||
          !readNumber(v.substr(x + 1), 1, kMaxSide, h)) {
        error = "--size needs WxH with each side from 1 to 16384, got '" + v + "'";
        return false;
      }
      options.width = int32_t(w);
      options.height = int32_t(h);
    } else if (a == "--frames" || a == "--screenshot-every" || a == "--screenshot-at") {
      if (!value(v)) return false;
      int64_t n = 0;
      // Zero ticks is a valid run length, but written frames count from 1. The same number decides
      // whether the message says "from 1".
      int64_t min = a == "--screenshot-every" ? 1 : a == "--frames" ? 0 : 1;
      if (!readNumber(v, min, kMaxFrames, n)) {
        error = a + " needs a whole number of frames" + (min ? " from 1" : "") + ", got '" + v + "'";
        return false;
      }
      if (a == "--frames") {
        options.frames = n;
      } else if (a == "--screenshot-every") {
        options.screenshotEvery = n;
      } else {
        options.screenshotAt.push_back(n);
      }
    } else if (a == "--input") {
      if (!value(options.inputFile)) return false;
    } else if (a == "--seed") {
      if (!value(v)) return false;
      if (!readUnsigned(v, options.seed)) {
        error = "--seed needs a whole number from 0 to 18446744073709551615, got '" + v + "'";
        return false;
      }
      options.seedGiven = true;
    } else if (a == "--data-dir") {
      if (!value(options.dataDir)) return false;
      // An empty dataDir means the default root to dataRoot, so an explicit empty value is refused
      // instead of passing for "not given".
      if (options.dataDir.empty()) {
        error = "--data-dir needs a folder";
        return false;
      }
    } else if (a == "--camera") {
      if (!value(options.cameraClip)) return false;
      if (options.cameraClip.empty()) {
        error = "--camera needs a Y4M file";
        return false;
      }
    } else if (a == "--microphone") {
      if (!value(options.microphoneFile)) return false;
      if (options.microphoneFile.empty()) {
        error = "--microphone needs a WAV file";
        return false;
      }
    } else if (a == "--deny") {
      if (!value(v)) return false;
      // "camera,microphone" is cut at 6, then read again from 7 to the end. An empty piece, as in
      // "camera,", matches neither kind and fails the parse.
      size_t start = 0;
      while (true) {
        size_t comma = v.find(',', start);
        std::string kind = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (kind == "camera") {
          options.denyCamera = true;
        } else if (kind == "microphone") {
          options.denyMicrophone = true;
        } else {
          error = "--deny takes camera, microphone or both separated by a comma, got '" + v + "'";
          return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (a == "--debugger") {
      options.debugger = true;
    } else if (a == "--debug-port") {
      if (!value(v)) return false;
      int64_t n = 0;
      if (!readNumber(v, 0, 65535, n)) {
        error = "--debug-port needs a port from 0 to 65535, got '" + v + "'";
        return false;
      }
      options.debugPort = int32_t(n);
      options.debugger = true;
    } else if (a == "--debug-host") {
      if (!value(options.debugHost)) return false;
      options.debugger = true;
    } else if (a == "--open-answer" || a == "--save-answer") {
      if (!value(v)) return false;
      // Both kinds share one list so that their order on the command line survives; the flag tells
      // them apart.
      options.dialogAnswers.emplace_back(a == "--save-answer", v);
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option '" + a + "'";
      return false;
    } else if (!options.bundle.empty()) {
      error = "one bundle only, got '" + options.bundle + "' and '" + a + "'";
      return false;
    } else {
      options.bundle = a;
    }
  }
  // --help only lifts the need for a bundle; a bad option beside it still fails the parse.
  if (options.bundle.empty() && !options.help) {
    error = "no bundle given";
    return false;
  }
  // A frame the run never reaches would be written silently never.
  if (options.frames >= 0) {
    for (int64_t at : options.screenshotAt) {
      if (at > options.frames) {
        error = "--screenshot-at " + std::to_string(at) + " is past the last frame (--frames " +
                std::to_string(options.frames) + ")";
        return false;
      }
    }
  }
  return true;
}

std::string dataRoot(const std::string& dataDir, const std::string& appId) {
  if (!dataDir.empty()) return dataDir;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME is ignored and HOME is tried next.
  if (xdg && *xdg == '/') return std::string(xdg) + "/" + appId;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/share/" + appId;
  return {};
}

}  // namespace qz
