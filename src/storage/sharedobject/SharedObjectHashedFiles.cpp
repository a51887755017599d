// Numbered files of hashed shared-object names.
#include "storage/sharedobject/SharedObjectHashedFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "storage/sharedobject/SharedObjectDisk.h"
#include "storage/sharedobject/SharedObjectFile.h"

namespace qz {

namespace {

// Compares b with the part of a that begins at `at`; a may go on beyond it. With `at` set to the
// difference of the sizes it is a suffix test.
bool sameAsciiCase(const std::string& a, size_t at, const std::string& b) {
  if (at + b.size() > a.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[at + i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

/// Whether a tag-3 block of the file holds `key`; the walk ends at a block
/// that runs past the data.
bool holdsKey(const std::vector<uint8_t>& d, const std::string& key) {
  size_t p = 0;
  // Each pass moves p by at least the two header bytes, so the walk ends even over empty blocks,
  // and the check of n keeps p within the data.
  while (d.size() >= 2 && p <= d.size() - 2) {
    uint32_t word = (uint32_t{d[p]} << 8) | d[p + 1];
    size_t n = word & 0x3F, body = p + 2;
    if (n == 0x3F) {
      if (d.size() - body < 4) return false;
      n = (size_t{d[body]} << 24) | (size_t{d[body + 1]} << 16) | (size_t{d[body + 2]} << 8) | d[body + 3];
      body += 4;
    }
    if (n > d.size() - body) return false;
    if ((word >> 6) == kSharedObjectKeyTag && n >= 2) {
      size_t length = (size_t{d[body]} << 8) | d[body + 1];
      // The stored length must fit its block as well as equal the wanted one, so the copy below
      // stays inside the block.
      if (length <= n - 2 && length == key.size()) {
        std::string stored(reinterpret_cast<const char*>(d.data() + body + 2), length);
        if (sameAsciiCase(stored, 0, key)) return true;
      }
    }
    p = body + n;
  }
  return false;
}

}  // namespace

// *highest is only ever raised, so the caller sets it before the call. A folder that cannot be
// opened gives an empty path and leaves it untouched.
std::string findHashedSharedObjectFile(const std::string& folder, const std::string& key,
                                       const std::string& extension, uint32_t* highest) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  std::string found;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    uint32_t number = 0;
    // The leading hex digits form the number: "0000001A.sol" gives 26, the dot ending it. A name
    // without them gives 0, which never raises *highest.
    for (char c : name) {
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) break;
      number = number * 16 + static_cast<uint32_t>(digit);
    }
    bool candidate = name.size() >= extension.size() && sameAsciiCase(name, name.size() - extension.size(), extension);
    if (candidate && found.empty()) {
      std::vector<uint8_t> bytes;
      if (readSharedObjectImage(path, &bytes) && bytes.size() >= 10 && holdsKey(bytes, key)) {
        found = path;
        // The matching file leaves its own number out of *highest. Later names are no longer
        // opened, but their numbers still count.
        continue;
      }
    }
    if (!candidate) number = 0;
    if (number > *highest) *highest = number;
  }
  return found;
}

std::string hashedSharedObjectFileName(uint32_t number, const std::string& extension) {
  // Room for eight digits and the terminating zero: 26 becomes "0000001A", which the digit loop
  // above turns back into 26.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", number);
  return text + extension;
}

}  // namespace qz
