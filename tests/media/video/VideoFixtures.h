#pragma once
// A per-test temporary folder for the video tests' clips, made by ffmpeg at
// test time, and the commands that read them back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qz::media {

class VideoFixtures {
 public:
  VideoFixtures() {
    char dir[] = "/tmp/qzvideoXXXXXX";
    if (mkdtemp(dir)) dir_ = dir;
  }
  ~VideoFixtures() {
    if (!dir_.empty()) (void)std::system(("rm -rf " + dir_).c_str());
  }
  VideoFixtures(const VideoFixtures&) = delete;
  VideoFixtures& operator=(const VideoFixtures&) = delete;

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  /// Runs a command line; false (with a test failure) when it fails.
  bool run(const std::string& command) const {
    int rc = std::system((command + " 2>" + path("stderr.txt")).c_str());
    if (rc != 0) ADD_FAILURE() << command << " failed:\n" << text("stderr.txt");
    return rc == 0;
  }
  /// A command's standard output.
  std::string output(const std::string& command) const {
    std::string out;
    if (!run(command + " >" + path("stdout.txt"))) return out;
    return text("stdout.txt");
  }
  std::vector<uint8_t> read(const std::string& name) const {
    // In one read: byte by byte through a stream iterator, the unoptimised build spent seconds on a clip's frames.
    std::ifstream in(path(name), std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<uint8_t> bytes(size_t(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    return bytes;
  }
  std::string text(const std::string& name) const {
    std::vector<uint8_t> b = read(name);
    return std::string(b.begin(), b.end());
  }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

 private:
  std::string dir_;
};

/// Lines of text split at newlines (the last one kept only when not empty).
inline std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find('\n', at);
    if (end == std::string::npos) end = s.size();
    lines.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

inline std::vector<std::string> splitFields(const std::string& s, char sep = ',') {
  std::vector<std::string> f;
  size_t at = 0;
  for (;;) {
    size_t end = s.find(sep, at);
    f.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return f;
}

}  // namespace qz::media
