#include "net/loader/RelativeUrl.h"

namespace qz::net {

std::string resolveRelativeUrl(const std::string& url, const std::string& base) {
  size_t colon = url.find(':');
  size_t slash = url.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return url;
  size_t end = base.rfind('/');
  if (end == std::string::npos) return url;
  if (!url.empty() && url[0] == '/') {
    size_t root = base.find("://");
    size_t host = root == std::string::npos ? base.find(':') : base.find('/', root + 3);
    return host == std::string::npos ? url : base.substr(0, host + (root == std::string::npos ? 1 : 0)) + url;
  }
  return base.substr(0, end + 1) + url;
}

}  // namespace qz::net
