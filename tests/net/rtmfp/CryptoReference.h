#pragma once
// The crypto tests' outside references: python3-cryptography through
// crypto_reference.py (one request a line, one hex answer a line), hex
// helpers, and a seeded random source. The script runs once per batch of
// requests.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/base/RandomSource.h"

namespace qz::net::rtmfp::test {

/// A random source of a seeded generator: repeatable keys, and a replay of
/// the same seed hands out the same bytes. A failing one hands out none.
class SeededSource : public RandomSource {
 public:
  explicit SeededSource(uint32_t seed, bool fails = false) : RandomSource(nullptr), rng_(seed), fails_(fails) {}
  bool fill(uint8_t* buffer, size_t length) override {
    if (fails_) return false;
    for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(rng_());
    return true;
  }

 private:
  std::mt19937 rng_;
  bool fails_;
};

inline std::string hexOf(const uint8_t* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

inline std::string hexOf(const std::vector<uint8_t>& bytes) { return hexOf(bytes.data(), bytes.size()); }

/// "-" stands for no bytes on the script's lines.
inline std::string field(const std::vector<uint8_t>& bytes) { return bytes.empty() ? "-" : hexOf(bytes); }

inline std::vector<uint8_t> unhex(const std::string& text) {
  std::vector<uint8_t> out;
  if (text == "-") return out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

/// The script's answers to `requests`, in order; empty on failure (the
/// caller's size check then fails).
inline std::vector<std::string> askPythonCryptography(const std::vector<std::string>& requests) {
  char dir[] = "/tmp/qz_rtmfp_cryptoXXXXXX";
  if (!mkdtemp(dir)) return {};
  std::string in = std::string(dir) + "/requests.txt";
  FILE* f = std::fopen(in.c_str(), "w");
  if (!f) return {};
  for (const std::string& r : requests) {
    std::fputs(r.c_str(), f);
    std::fputc('\n', f);
  }
  std::fclose(f);
  std::string command = std::string("/usr/bin/python3 ") + QZ_RTMFP_CRYPTO_REFERENCE + " " + in;
  std::vector<std::string> answers;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe) {
    std::string line;
    int c;
    while ((c = std::fgetc(pipe)) != EOF) {
      if (c == '\n') {
        answers.push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(c);
      }
    }
    if (pclose(pipe) != 0) answers.clear();
  }
  std::remove(in.c_str());
  rmdir(dir);
  return answers;
}

}  // namespace qz::net::rtmfp::test
