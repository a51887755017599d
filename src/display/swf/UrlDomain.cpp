/*
 * Cuts the host out of a URL by plain text searches, without decoding anything, and compares it
 * with a domain from the right-hand end.
 */
#include "display/swf/UrlDomain.h"

#include <cctype>

namespace qz {

std::string_view urlHost(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#\\"));
  // The path and query are already cut off, so an '@' in them cannot pass for the end of the user
  // part.
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    return close == std::string_view::npos ? std::string_view{} : rest.substr(0, close + 1);
  }
  return rest.substr(0, rest.find(':'));
}

bool urlHostInDomain(std::string_view url, std::string_view domain) {
  if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  std::string_view host = urlHost(url);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);  // the root label
  if (domain.empty() || host.size() < domain.size()) return false;
  std::string_view tail = host.substr(host.size() - domain.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != std::tolower(static_cast<unsigned char>(domain[i])))
      return false;
  }
  // With "b.example", the host "notb.example" has 't' at 12 - 9 - 1 = 2 and fails; "a.b.example"
  // has '.' at 1 and passes.
  return host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.';
}

}  // namespace qz
