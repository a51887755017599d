#pragma once
// Runs a python3 reference (numpy, scipy.ndimage, Pillow) over bytes the
// test writes and returns the bytes it prints. The script text lives in the
// test itself, so the reference sits next to the checks that use it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace qz::bitmap::testing {

/// The script reads its input from stdin and writes its answer to stdout,
/// both raw bytes. Empty with a test failure when python cannot run it.
inline std::vector<uint8_t> runPython(const std::string& script, const std::vector<uint8_t>& input) {
  char dir[] = "/tmp/qzbmrefXXXXXX";
  if (!mkdtemp(dir)) {
    ADD_FAILURE() << "no temporary folder";
    return {};
  }
  std::string base(dir), py = base + "/ref.py", in = base + "/in.bin", out = base + "/out.bin";
  auto writeFile = [](const std::string& path, const void* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = n == 0 || std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
  };
  std::vector<uint8_t> result;
  if (writeFile(py, script.data(), script.size()) && writeFile(in, input.data(), input.size())) {
    std::string cmd = "/usr/bin/python3 " + py + " < " + in + " > " + out;
    int rc = std::system(cmd.c_str());
    if (rc != 0) {
      ADD_FAILURE() << "python reference failed (" << rc << ")";
    } else if (FILE* f = std::fopen(out.c_str(), "rb")) {
      uint8_t buf[65536];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) result.insert(result.end(), buf, buf + n);
      std::fclose(f);
    }
  }
  std::remove(py.c_str());
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir);
  return result;
}

template <class T>
std::vector<uint8_t> asBytes(const std::vector<T>& v) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(v.data());
  return std::vector<uint8_t>(p, p + v.size() * sizeof(T));
}

template <class T>
std::vector<T> fromBytes(const std::vector<uint8_t>& b) {
  std::vector<T> v(b.size() / sizeof(T));
  if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * sizeof(T));
  return v;
}

}  // namespace qz::bitmap::testing
