#pragma once
// A picture as netpbm's tools write it on their standard output.

#include <cstdio>
#include <string>

namespace qz::test {

/// Width, height and RGB bytes; all empty when the command gave no 8-bit PPM.
struct NetpbmRgb {
  int w = 0, h = 0;
  std::string bytes;
};

/// The PPM `command` writes (for example "pngtopnm 'x.png' 2>/dev/null").
inline NetpbmRgb readPpmFrom(const std::string& command) {
  NetpbmRgb r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  int maxval = 0;
  if (std::fscanf(p, "P6 %d %d %d", &r.w, &r.h, &maxval) == 3 && maxval == 255) {
    std::fgetc(p);
    r.bytes.resize(size_t(r.w) * size_t(r.h) * 3);
    r.bytes.resize(std::fread(r.bytes.data(), 1, r.bytes.size(), p));
  }
  pclose(p);
  return r;
}

/// A PNG as netpbm reads it.
inline NetpbmRgb decodePngWithNetpbm(const std::string& png) {
  return readPpmFrom("pngtopnm '" + png + "' 2>/dev/null");
}

}  // namespace qz::test
