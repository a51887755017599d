// How many descriptors of this process are open on a file: a closed handle shows as its file let go.
#pragma once

#include <unistd.h>

#include <string>

namespace qz::test {

inline int descriptorsOpenOn(const std::string& file) {
  int n = 0;
  char target[4096];
  for (int fd = 0; fd < 1024; ++fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    if (len > 0 && std::string(target, size_t(len)) == file) ++n;
  }
  return n;
}

}  // namespace qz::test
