#pragma once
// A URL a script names, taken relative to the URL of the content that names it.

#include <string>

namespace qz::net {

/// `url` itself when it has a scheme or `base` has no folder; an absolute
/// path keeps `base`'s scheme and host; any other text goes into `base`'s folder.
std::string resolveRelativeUrl(const std::string& url, const std::string& base);

}  // namespace qz::net
