// The user-dirs.dirs text the camera roll's Pictures folder is read from: every line, the quoting and escapes
// of its value, "$HOME" put in. A found folder is absolute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "media/camera/PicturesFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string dir;
  if (qz::media::picturesDirFromUserDirs(text, "/home/user", &dir) && (dir.empty() || dir[0] != '/')) std::abort();
  return 0;
}
