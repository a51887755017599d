#include "player/api/MultiByteEscapes.h"

namespace qz {

namespace {

bool isAsciiAlphanumeric(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string escapeMultiByteText(const uint8_t* bytes, size_t length) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = bytes[i];
    if (isAsciiAlphanumeric(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string unescapeMultiByteText(const uint8_t* bytes, size_t length) {
  std::string out;
  out.reserve(length);
  size_t i = 0;
  while (i < length) {
    uint8_t c = bytes[i];
    if (c != '%') {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // A "%" in the last two positions ends the scan: nothing past the end is read.
    if (i + 2 >= length) break;
    int high = hexValue(bytes[i + 1]);
    if (high < 0) {
      i += 2;  // "%" and the character that is no digit
      continue;
    }
    int low = hexValue(bytes[i + 2]);
    if (low < 0) {
      i += 3;  // "%", the digit and the character that is no digit
      continue;
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 3;
  }
  return out;
}

}  // namespace qz
