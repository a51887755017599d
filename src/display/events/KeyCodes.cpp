// Key and character codes of key records: the platform's key types by table,
// characters by their key on a US layout.

#include "display/events/InputRecords.h"

namespace qz::events {

namespace {

// Gives -1 for a type with no key code; keyCode() passes that on without storing it. The two
// ranges at the end are plain offsets: type 41 gives 112 and 55 gives 126, while 59 gives 16777216
// and 90 gives 16777247. Types 56 to 58 lie between the ranges and are answered by the switch.
int32_t keyTypeCode(uint32_t type) {
  switch (type) {
    case 1: return 37;
    case 2: return 39;
    case 3: return 36;
    case 4: return 35;
    case 5: return 45;
    case 6: return 46;
    case 7: return 12;
    case 8: return 8;
    case 13: return 13;
    case 14: return 38;
    case 15: return 40;
    case 16: return 33;
    case 17: return 34;
    case 18: return 9;
    case 19: return 27;
    case 22: return 19;
    case 23: return 20;
    case 24: return 144;
    case 25: return 145;
    case 32: return 32;
    case 56: return 91;
    case 57: return 92;
    case 58: return 93;
    case 101: return 16;
    case 102: return 17;
    case 103: return 15;
    case 104: return 18;
    case 105: return 14;
    default: break;
  }
  if (type >= 41 && type <= 55) return static_cast<int32_t>(type) + 71;
  if (type >= 59 && type <= 90) return 16777216 + static_cast<int32_t>(type - 59);
  return -1;
}

// Characters 33..126: the code of the key that types them.
int32_t layoutCode(uint32_t c) {
  // Both cases of a letter share the uppercase code: 'a' is 97, so 97 - 97 + 65 gives 65, the same
  // as 'A'.
  if (c >= 'a' && c <= 'z') return static_cast<int32_t>(c - 'a' + 65);
  if (c >= 'A' && c <= 'Z') return static_cast<int32_t>(c);
  if (c >= '0' && c <= '9') return static_cast<int32_t>(c);
  switch (c) {
    case '!': return 49;
    case '"': return 222;
    case '#': return 51;
    case '$': return 52;
    case '%': return 53;
    case '&': return 55;
    case '\'': return 222;
    case '(': return 57;
    case ')': return 48;
    case '*': return 56;
    case '+': return 187;
    case ',': return 188;
    case '-': return 189;
    case '.': return 190;
    case '/': return 191;
    case ':': return 186;
    case ';': return 186;
    case '<': return 188;
    case '=': return 187;
    case '>': return 190;
    case '?': return 191;
    case '@': return 50;
    case '[': return 219;
    case '\\': return 220;
    case ']': return 221;
    case '^': return 54;
    case '_': return 189;
    case '`': return 192;
    case '{': return 219;
    case '|': return 220;
    case '}': return 221;
    case '~': return 192;
    // Characters outside the table, such as space or those past 126, come back as their own code.
    default: return static_cast<int32_t>(c);
  }
}

int32_t numericPadCode(uint32_t c) {
  // '7' is 55, so 55 - 48 + 96 gives 103. A character the pad lacks gives 0, which keyCode() does
  // store, as only -1 means no answer.
  if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0' + 96);
  switch (c) {
    case '*': return 106;
    case '+': return 107;
    case ',': return 108;
    case '-': return 109;
    case '.': return 110;
    case '/': return 111;
    default: return 0;
  }
}

}  // namespace

// isKeyType is tested before numericPad, so a pad record holding a key type goes through
// keyTypeCode. After the first answer other than -1 the stored code is returned, and a later
// change of the record's fields has no effect on it.
int32_t KeyEventRecord::keyCode() {
  if (keyCodeCache != -1) return keyCodeCache;
  int32_t answer = isKeyType ? keyTypeCode(code) : numericPad ? numericPadCode(code) : layoutCode(code);
  if (answer != -1) keyCodeCache = answer;
  return answer;
}

// A character record answers its code with the case kept: 'a' gives 97 here but 65 from keyCode().
// Key types that type nothing give 0.
uint32_t KeyEventRecord::charCode() const {
  if (!isKeyType) return code;
  switch (code) {
    case 6: return 127;
    case 8: return 8;
    case 13: return 13;
    case 32: return 32;
    case 18: return 9;
    case 19: return 27;
    default: return 0;
  }
}

}  // namespace qz::events
