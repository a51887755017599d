#include "host/ios/SwfVersionGate.h"

#include <algorithm>
#include <cstdio>

namespace qz::host {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file an "app:" URL names, below `appRoot`; empty when the URL is not
// one or its path would step out of the folder.
std::string appUrlPath(const std::string& url, const std::string& appRoot) {
  if (url.compare(0, 4, "app:") != 0) return {};
  std::string path;
  for (size_t i = 4; i < url.size(); ++i) {
    char c = url[i];
    if (c == '?' || c == '#') break;
    if (c == '%' && i + 2 < url.size() && hexValue(url[i + 1]) >= 0 && hexValue(url[i + 2]) >= 0) {
      c = char(hexValue(url[i + 1]) * 16 + hexValue(url[i + 2]));
      i += 2;
    }
    if (c == '\0' || c == '\\') return {};
    path.push_back(c);
  }
  // Every segment must be a plain name: no "..", nothing that climbs out.
  std::string joined;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    if (segment == "..") return {};
    if (!segment.empty() && segment != ".") joined += "/" + segment;
    start = end + 1;
  }
  if (joined.empty()) return {};
  return appRoot + joined;
}

}  // namespace

int32_t apiVersionForSwfVersion(int32_t v) {
  // SWF 10 to 50; from 45 to 49 the level stays at 81 and 50 steps back to 79.
  static constexpr int32_t kLevels[41] = {9,  11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35,
                                          37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 57, 59, 61, 63,
                                          65, 67, 69, 71, 73, 75, 77, 81, 81, 81, 81, 81, 79};
  if (v <= 9) return 1;
  if (v > 50) return 81;
  return kLevels[v - 10];
}

int32_t appSwfVersion(const std::string& url, const std::string& appRoot) {
  std::string path = appUrlPath(url, appRoot);
  if (path.empty()) return -1;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  unsigned char header[4];
  size_t got = std::fread(header, 1, 4, f);
  std::fclose(f);
  if (got < 4) return -1;
  if (header[1] != 'W' || header[2] != 'S') return -1;
  if (header[0] != 'C' && header[0] != 'F' && header[0] != 'Z') return -1;
  return header[3];
}

bool SwfVersionGate::check(const std::string& rootUrl, int32_t descriptorNamespaceVersion, const std::string& appRoot) {
  namespaceVersion = descriptorNamespaceVersion;
  int32_t v = appSwfVersion(rootUrl, appRoot);
  if (v >= 0 && v != 255 && v > maxSwfMajorVersion) return false;
  if (v < 0) v = maxSwfMajorVersion;
  apiVersion = std::min({apiVersion, apiVersionForSwfVersion(v), descriptorNamespaceVersion});
  return true;
}

}  // namespace qz::host
