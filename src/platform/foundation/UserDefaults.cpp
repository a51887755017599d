/*
 * Reads "key = value" text into a map and answers lookups from it. Loading gathers the whole file
 * in memory, up to a size limit, and hands it to the parser, which stores one entry a line; truth
 * lookups go through the string lookup. Nothing here empties the map, so a second load or parse
 * adds to the first and replaces the keys they share.
 */
#include "platform/foundation/UserDefaults.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qz::platform {

namespace {

constexpr size_t kMaxFileSize = 1u << 20;  // defaults are a few lines

// Carriage returns count as blanks, so a file with CRLF line ends gives the same keys and values
// as one with LF. Text of blanks alone gives an empty string.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

}  // namespace

bool UserDefaults::load(const std::string& path, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (errno == ENOENT) return true;
    if (error) *error = "cannot read the defaults file '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    text.append(buffer, n);
    if (text.size() > kMaxFileSize) {
      std::fclose(f);
      if (error) *error = "the defaults file '" + path + "' is larger than 1 MiB";
      return false;
    }
  }
  // A read that fails (a folder, an I/O error) is no empty file.
  bool failed = std::ferror(f) != 0;
  // Kept before fclose, which may itself change errno.
  int readErrno = errno;
  std::fclose(f);
  if (failed) {
    if (error) *error = "cannot read the defaults file '" + path + "': " + std::strerror(readErrno);
    return false;
  }
  if (!parse(text, error)) {
    if (error) *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool UserDefaults::parse(const std::string& text, std::string* error) {
  size_t start = 0;
  int line = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ++line;
    std::string content = trim(text.substr(start, end - start));
    start = end + 1;
    if (content.empty() || content[0] == '#') continue;
    size_t eq = content.find('=');
    std::string key = eq == std::string::npos ? std::string() : trim(content.substr(0, eq));
    // A line without "=" leaves the key empty and stops here, so `eq` is a real position further
    // down.
    if (key.empty() || content.find('\0') != std::string::npos) {
      if (error) *error = "line " + std::to_string(line) + ": not \"key = value\"";
      return false;
    }
    // Only the first "=" splits: "a = b = c" stores "b = c" under "a". "a =" stores an empty text,
    // and a repeated key keeps its last value.
    values_[key] = trim(content.substr(eq + 1));
  }
  return true;
}

bool UserDefaults::boolForKey(const std::string& key) const {
  const std::string* v = stringForKey(key);
  if (!v) return false;
  // A text's truth: after a sign and leading zeros, Y, T or a digit 1-9.
  size_t i = 0;
  if (i < v->size() && ((*v)[i] == '+' || (*v)[i] == '-')) ++i;
  while (i < v->size() && (*v)[i] == '0') ++i;
  if (i >= v->size()) return false;
  char c = (*v)[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// The pointer leads into the map itself: a later parse that sets the same key changes the text
// behind it, and it ends with this object.
const std::string* UserDefaults::stringForKey(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

}  // namespace qz::platform
