#pragma once
// Helpers of the wire tests: hex text both ways and a run of rtmfp_wire.py,
// the second reading of the layouts the tests check ours against.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace qz::net::rtmfp::wiretest {

using Bytes = std::vector<uint8_t>;

inline Bytes hexBytes(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

/// Lower-case hex; "-" for no bytes when `dashWhenEmpty`.
inline std::string hexText(const uint8_t* data, size_t n, bool dashWhenEmpty = false) {
  if (n == 0 && dashWhenEmpty) return "-";
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

/// rtmfp_wire.py's output for `args`, with `input` on its standard input
/// (through a temporary file: popen gives one direction only). Trailing
/// line breaks removed.
inline std::string runWire(const std::string& args, const std::string& input = {}) {
  // Appended in place: a chain of + on a short first string made gcc see the moved temporaries' copies run past
  // their inline buffers.
  std::string command = "python3 ";
  command += QZ_RTMFP_WIRE;
  command += ' ';
  command += args;
  std::string inputPath;
  if (!input.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rtmfp-wire-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back(0);
    int fd = ::mkstemp(path.data());
    if (fd < 0) return {};
    inputPath = path.data();
    size_t written = 0;
    while (written < input.size()) {
      ssize_t n = ::write(fd, input.data() + written, input.size() - written);
      if (n <= 0) break;
      written += size_t(n);
    }
    ::close(fd);
    command += " < " + inputPath;
  }
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  if (!inputPath.empty()) std::remove(inputPath.c_str());
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

inline std::vector<std::string> wireLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace qz::net::rtmfp::wiretest
