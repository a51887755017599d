// The hex text a group specifier is written in, and its options, for tests
// that build specifiers by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qz::net::rtmfp::test {

/// `bytes` as lower-case hex digits, two a byte.
inline std::string hexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

/// The bytes of hex text (a trailing odd digit is ignored).
inline std::string bytesOf(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

/// One specifier option in hex: its length, its type, its value.
inline std::string groupspecOption(uint8_t type, const std::string& value = "") {
  return hexOf(std::string(1, char(1 + value.size())) + std::string(1, char(type)) + value);
}

}  // namespace qz::net::rtmfp::test
