#pragma once
// The line format of the event tests' data files: a key word, then the rest of
// the line; blank lines and lines starting with '#' are skipped.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qz {

struct CaseLine {
  std::string key;
  std::string rest;                 ///< everything after the key and one space
  std::vector<std::string> fields;  ///< `rest` split at white space
};

template <class Fn>
void forEachCaseLine(const std::string& path, Fn&& fn) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    CaseLine c;
    std::istringstream words(line);
    words >> c.key;
    std::getline(words, c.rest);
    if (!c.rest.empty() && c.rest[0] == ' ') c.rest.erase(0, 1);
    std::istringstream split(c.rest);
    for (std::string f; split >> f;) c.fields.push_back(f);
    fn(c);
  }
}

}  // namespace qz
