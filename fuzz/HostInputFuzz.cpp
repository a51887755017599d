// The host's outside text: replay files of --input, command lines,
// language tags of the locale and text in code pages. The first byte's low
// two bits pick: 0 a replay file; 1 a command line whose arguments are
// separated by zero bytes (and the whole text as a root content URL and as
// a defaults file); 2 a
// language list; 3 bytes through the code-page
// conversions (the next byte picks the encoding and the Windows flag).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/ios/CodePages.h"
#include "host/ios/HostOptions.h"
#include "host/ios/InputScript.h"
#include "host/ios/LanguageTags.h"
#include "host/ios/SwfVersionGate.h"
#include "platform/foundation/UserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return -1;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  if ((data[0] & 3) == 2) {
    std::string list(text);
    std::string tags = qz::preferredLanguagesFrom(list);
    if (tags.empty()) __builtin_trap();
    qz::LanguageTag tag;
    if (tag.parse(list.c_str()) && tag.language().empty()) __builtin_trap();
    (void)tag.format('-');
    return 0;
  }
  if ((data[0] & 3) == 3) {
    if (text.empty()) return 0;
    int n = 3 + (uint8_t(text[0]) & 3);
    bool windows = (uint8_t(text[0]) & 4) != 0;
    std::string bytes(text.substr(1));
    std::string utf8 = qz::platformBytesToUtf8(bytes, n, windows);
    std::string back = qz::utf8ToPlatformBytes(utf8, n, windows);
    (void)qz::utf8ToPlatformBytes(bytes, n, windows);
    std::u16string wide = qz::singleByteToUtf16(bytes, n, windows);
    if (wide.size() != bytes.size()) __builtin_trap();
    static const int kPages[] = {1200, 1201, 1252, 1251, 932, 65001, 10000, 4242};
    int page = kPages[(uint8_t(text[0]) >> 3) & 7];
    std::u16string decoded = qz::decodeFromCodePage(bytes, page);
    (void)qz::encodeToCodePage(decoded, page);
    qz::windows1252ToMacRoman(bytes);
    return 0;
  }
  if ((data[0] & 3) == 0) {
    std::vector<qz::ScriptedInput> events;
    if (qz::parseInputScript(text, events, error)) {
      int64_t last = 0;
      for (const qz::ScriptedInput& e : events) {
        if (e.frame < last || e.x != e.x || e.y != e.y) __builtin_trap();
        if (e.pointer < 1 || e.pointer > 10) __builtin_trap();
        // A turn names one of the device's four orientations; nothing else carries one.
        const bool turn = e.kind == qz::ScriptedInput::Kind::Turn;
        if (turn ? (e.orientation < 1 || e.orientation > 4) : e.orientation != 0) __builtin_trap();
        // Sensor lines carry finite readings; nothing else carries any.
        const bool sensor = qz::isSensorInput(e.kind);
        if (sensor == e.values.empty()) __builtin_trap();
        for (double v : e.values)
          if (v != v || v - v != 0) __builtin_trap();
        // Controller lines name a device and, for a control, one of the game-input side's with a value it can read.
        const bool pad = qz::isPadInput(e.kind);
        if (pad ? (e.pad < 0 || e.pad > 65535) : e.pad != -1) __builtin_trap();
        const bool control = e.kind == qz::ScriptedInput::Kind::PadControl;
        if (control ? (e.control < 1 || e.control > 16) : (e.control != 0 || e.controlValue != 0)) __builtin_trap();
        if (!(e.controlValue >= (e.control >= 11 && e.control <= 14 ? -1 : 0) && e.controlValue <= 1)) __builtin_trap();
        if (control && e.control <= 10 && e.controlValue != 0 && e.controlValue != 1) __builtin_trap();
        last = e.frame;
      }
    } else if (error.empty() || !events.empty()) {
      __builtin_trap();
    }
    return 0;
  }
  // Nothing exists below this folder, so no URL may name a readable SWF.
  if (qz::host::appSwfVersion(std::string(text), "/nonexistent-qz-fuzz-root") != -1) __builtin_trap();
  {
    qz::platform::UserDefaults defaults;
    std::string why;
    if (!defaults.parse(std::string(text), &why) && why.empty()) __builtin_trap();
    (void)defaults.boolForKey("VQIsAccelerometerMuted");
  }
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      args.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  qz::HostOptions options;
  if (qz::parseHostOptions(args, options, error)) {
    if (options.width < 0 || options.height < 0 || options.width > 16384 || options.height > 16384) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
