// The XDG Pictures folder: the user-dirs.dirs line, the environment, the home folder.
#include "media/camera/PicturesFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qz::media {

namespace {

// The equals sign is part of the key, so the quoted value must start right after it; a line with a
// space on either side of the sign is skipped.
constexpr const char* kKey = "XDG_PICTURES_DIR=";
OneFileBrowser gBrowser = nullptr;
constexpr size_t kMaxFileBytes = 1 << 20;

// An empty HOME counts as unset; the password database is asked next, and the root folder is the
// last resort.
std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

/// The quoted value of one line: "..." with \" \\ \$ \` undone; false for anything else.
bool unquote(const std::string& line, size_t at, std::string* out) {
  if (at >= line.size() || line[at] != '"') return false;
  std::string value;
  size_t i = at + 1;
  for (; i < line.size() && line[i] != '"'; i++) {
    char c = line[i];
    // Stepping past the backslash here keeps an escaped quote from ending the loop as the closing
    // one.
    if (c == '\\' && i + 1 < line.size()) c = line[++i];
    value.push_back(c);
  }
  if (i >= line.size()) return false;  // no closing quote
  // Only white space or a comment may follow.
  for (size_t j = i + 1; j < line.size(); j++) {
    if (line[j] == '#') break;
    // The carriage return is let through because getline cuts only at the newline, so a file with
    // CRLF line ends still parses.
    if (line[j] != ' ' && line[j] != '\t' && line[j] != '\r') return false;
  }
  *out = std::move(value);
  return true;
}

}  // namespace

bool picturesDirFromUserDirs(const std::string& text, const std::string& home, std::string* out) {
  bool found = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, std::char_traits<char>::length(kKey), kKey) != 0) continue;
    std::string value;
    if (!unquote(line, at + std::char_traits<char>::length(kKey), &value)) continue;
    // The character after $HOME must be a slash or the end: with home "/home/u", "$HOME/Pics"
    // gives "/home/u/Pics", while "$HOMEX/Pics" falls to the next branch and is skipped.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      value = home + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      continue;
    }
    *out = std::move(value);
    // The loop goes on, so a later good line replaces this value, while a later bad one leaves it
    // standing.
    found = true;
  }
  return found;
}

std::string picturesFolder() {
  const std::string home = homeFolder();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string file = (config && *config ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file, std::ios::binary);
  if (in) {
    std::string text(kMaxFileBytes, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // Cut to the bytes really read, or the text would keep its zero padding.
    text.resize(size_t(in.gcount()));
    std::string dir;
    if (picturesDirFromUserDirs(text, home, &dir)) return dir;
  }
  if (const char* env = std::getenv("XDG_PICTURES_DIR"); env && *env) return env;
  return home;
}

void setOneFileBrowser(OneFileBrowser browser) { gBrowser = browser; }

OneFileBrowser oneFileBrowser() { return gBrowser; }

}  // namespace qz::media
