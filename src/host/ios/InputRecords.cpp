#include "host/ios/InputRecords.h"

namespace qz {

namespace {

// Special keys by USB keyboard usage.
int32_t specialCode(int usage) {
  switch (usage) {
    case 40: case 158: return 13;
    case 41: return 19;
    case 42: return 8;
    case 43: return 18;
    case 73: return 5;
    case 74: return 3;
    case 75: return 16;
    case 76: return 6;
    case 77: return 4;
    case 78: return 17;
    case 79: return 2;
    case 80: return 1;
    case 81: return 15;
    case 82: return 14;
    case 224: case 228: return 102;
    case 225: case 229: return 101;
    case 226: case 230: return 104;
    case 227: case 231: return 103;
    default: break;
  }
  if (usage >= 58 && usage <= 69) return 41 + (usage - 58);
  if (usage >= 104 && usage <= 106) return 53 + (usage - 104);
  return 0;
}

// Bytes of the first UTF-8 sequence; 0 for an empty or broken text.
size_t firstCharacterLength(const std::string& text) {
  if (text.empty()) return 0;
  auto lead = static_cast<unsigned char>(text[0]);
  size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || n > text.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

}  // namespace

KeyEventRecord keyRecordForPress(int hidUsage, const std::string& characters, KeyModifiers modifiers) {
  KeyEventRecord record;
  record.shift = modifiers.shift;
  record.control = modifiers.control;
  record.alternate = modifiers.alternate;
  record.command = modifiers.command;
  record.numericPad = modifiers.numericPad;
  if (int32_t code = specialCode(hidUsage)) {
    record.code = uint32_t(code);
    record.isKeyType = true;
    return record;
  }
  // One character: its byte when ASCII; a non-ASCII character only on the 3 key.
  size_t n = firstCharacterLength(characters);
  if (n == 0 || n != characters.size()) return record;
  auto lead = static_cast<unsigned char>(characters[0]);
  if (lead < 0x80) {
    record.code = lead;
  } else if (hidUsage == 32 && n < 4) {  // one UTF-16 unit
    record.code = 163;
  }
  return record;
}

KeyEventRecord backKeyRecord(KeyModifiers modifiers) {
  KeyEventRecord record = keyRecordForPress(0, "", modifiers);
  record.code = uint32_t(kBackKeyCode);
  record.isKeyType = true;
  return record;
}

bool focusKeyPress(const KeyEventRecord& key, KeyEventRecord* press) {
  *press = key;
  switch (key.code) {
    case 18:  // Tab, Shift+Tab
    case 1:   // the arrows
    case 2:
    case 14:
    case 15:
      return key.isKeyType;
    case 13:  // Enter and Space as the characters they type
    case 32:
      press->isKeyType = false;
      return true;
    default:
      return false;
  }
}

}  // namespace qz
