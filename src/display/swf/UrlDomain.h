#pragma once
// Whether a URL was served from a domain: by its host, on a label
// boundary. The end of the URL text alone proves nothing: a path, a query
// or a longer host name can end with the same letters.

#include <string_view>

namespace qz {

/// The host of `url` ("scheme://[user@]host[:port]/..."), or empty.
std::string_view urlHost(std::string_view url);
/// True when the host of `url` is `domain` or a name inside it: "a.b.example"
/// for "b.example" or ".b.example". Letters compare without case.
bool urlHostInDomain(std::string_view url, std::string_view domain);

}  // namespace qz
