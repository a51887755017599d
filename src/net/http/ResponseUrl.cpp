/*
 * Rewrites a response URL into the form used for checks and looks for ".." segments in it, by
 * plain text work without decoding escapes.
 */
#include "net/http/ResponseUrl.h"

#include <algorithm>

namespace qz::net {

std::string responseCheckUrl(const std::string& requested, const std::string& response) {
  std::string url = response;
  if (url.compare(0, 6, "mhtml:") == 0) {
    const size_t bang = url.find('!', 6);
    url = url.substr(6, bang == std::string::npos ? std::string::npos : bang - 6);
  }
  if (size_t q = requested.find('?'); q != std::string::npos) {
    if (size_t own = url.find('?'); own != std::string::npos) url.erase(own);
    url += requested.substr(q);
  }
  return url;
}

bool hasDotDotSegmentBeforeQuery(const std::string& url) {
  // A missing mark is npos, the largest value, so the minimum picks whichever mark comes first, or
  // the whole text.
  const size_t end = std::min(url.find('?'), url.find('#'));
  const std::string path = url.substr(0, end);
  size_t start = path.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (path.compare(start, slash - start, "..") == 0 && slash - start == 2) return true;
    start = slash + 1;
  }
  return false;
}

}  // namespace qz::net
