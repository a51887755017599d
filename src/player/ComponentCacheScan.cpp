/*
 * Reads a cache folder without changing its entries: one function totals the space they take, the
 * other turns their index files into an array of records. Both walk the same sorted list of
 * regular files and tell the kinds apart by the last letter of the name, 'z' for content and 'u'
 * for index, which also passes over cacheSize.txt. Index files are parsed from a fixed,
 * zero-filled buffer, so short or missing data reads as zeros instead of failing.
 */
#include "player/ComponentCacheScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qz {

namespace {

constexpr char kSizeFile[] = "cacheSize.txt";
constexpr uint32_t kIndexHead = 130;
// Enough for any 64-bit size; a cut read would make a large size small.
constexpr uint32_t kSizeHead = 20;

// Regular files only: folders, links and devices are not entries.
std::vector<std::string> regularFileNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      struct stat st {};
      const std::string path = folder + "/" + e->d_name;
      // lstat does not follow links, so a link to a regular file is left out; "." and ".." drop
      // out as folders.
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
  }
  // readdir gives no fixed order; sorting makes the record order repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// What the read leaves in the zero-filled buffer counts; a missing file is zeros.
void readHead(const std::string& path, char* buffer, uint32_t count) {
  std::memset(buffer, 0, count);
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    (void)std::fread(buffer, 1, count, f);
    std::fclose(f);
  }
}

int64_t storedSize(const std::string& path) {
  char text[kSizeHead + 1];
  readHead(path, text, kSizeHead);
  text[kSizeHead] = 0;
  // Text without leading digits, such as an empty file, gives 0.
  return std::strtoll(text, nullptr, 10);
}

bool endsWith(const std::string& name, char letter) { return !name.empty() && name.back() == letter; }

// The field starting at `at` runs to its NUL or the end of the buffer;
// returns where the next one starts.
uint32_t fieldEnd(const char* buffer, uint32_t at, uint32_t size) {
  while (at < size && buffer[at] != 0) ++at;
  return at;
}

int64_t decimalField(const char* buffer, uint32_t at, uint32_t end) {
  const std::string text(buffer + at, end - at);
  return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

int64_t computeCacheSize(const std::string& cacheFolder) {
  const std::string sizePath = cacheFolder + "/" + kSizeFile;
  if (exists(sizePath)) return storedSize(sizePath);
  int64_t total = 0;
  for (const std::string& name : regularFileNames(cacheFolder)) {
    // The content files; each one's index file is the extra block.
    if (!endsWith(name, 'z')) continue;
    struct stat st {};
    if (::stat((cacheFolder + "/" + name).c_str(), &st) != 0) continue;
    // One block for the started remainder and one for the index file: 5000 bytes give (1 + 2) *
    // 4096 = 12288.
    total += (int64_t(st.st_size) / blockSize() + 2) * blockSize();
  }
  total += exists(sizePath) ? storedSize(sizePath) : 0;
  // A failed write is ignored: the total is still returned, and the next call scans again.
  std::string text = std::to_string(total);
  text += '\0';
  if (FILE* f = std::fopen(sizePath.c_str(), "wb")) {
    (void)std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return total;
}

std::unique_ptr<CacheIndexArray> scanCacheIndex(const std::string& cacheFolder, bool includeAll,
                                                int32_t* outCount) {
  if (!outCount) return nullptr;
  auto array = std::make_unique<CacheIndexArray>();
  array->capacity = CacheIndexArray::kInitialCapacity;
  array->records = std::make_unique<CacheIndexRecord[]>(array->capacity);
  // Also the index of the next free element, so an empty folder reports a count of 1.
  uint32_t used = 1;  // element 0
  char head[kIndexHead];
  for (const std::string& name : regularFileNames(cacheFolder)) {
    if (!endsWith(name, 'u')) continue;
    readHead(cacheFolder + "/" + name, head, kIndexHead);
    uint32_t end = fieldEnd(head, 0, kIndexHead);
    // Any nonzero number in the first field pins the entry; an empty field reads as 0 and does
    // not.
    const bool pinned = decimalField(head, 0, end) != 0;
    if (pinned && !includeAll) continue;
    CacheIndexRecord& record = array->records[used];
    // Steps over the NUL but stays within the buffer. For "0", "1700", "3" the fields start at 0,
    // 2 and 7. Once a field reaches the end at 130, the following ones are empty and read as 0.
    uint32_t at = std::min(end + 1, kIndexHead);
    end = fieldEnd(head, at, kIndexHead);
    double age = 0;
    // Stops at the first character that is not a digit, so "17x" gives 17.
    for (uint32_t i = at; i < end && head[i] >= '0' && head[i] <= '9'; ++i) age = age * 10 + (head[i] - '0');
    record.ageKey = age;
    at = std::min(end + 1, kIndexHead);
    end = fieldEnd(head, at, kIndexHead);
    record.next = decimalField(head, at, end);
    at = std::min(end + 1, kIndexHead);
    const uint32_t length = std::min<uint32_t>(sizeof record.baseName, kIndexHead - at);
    // A longer field is cut to 40 bytes and then has no NUL, so readers must bound the length
    // themselves.
    for (uint32_t i = 0; i < length && head[at + i] != 0; ++i) record.baseName[i] = uint8_t(head[at + i]);
    // Grows as soon as the array is full, so that records[used] exists for the next file. The
    // record reference is dead after this.
    if (++used == array->capacity) {
      const uint32_t grown = array->capacity * 2;
      // make_unique value-initialises the new elements, so the unused tail is zero, as in the
      // first array.
      auto bigger = std::make_unique<CacheIndexRecord[]>(grown);
      std::copy(array->records.get(), array->records.get() + used, bigger.get());
      array->records = std::move(bigger);
      array->capacity = grown;
    }
  }
  *outCount = int32_t(used);
  return array;
}

}  // namespace qz
