#pragma once
// How the URL that answered a load is taken: the rules every load shares
// once its request was redirected.

#include <string>

namespace qz::net {

/// The text a response URL is checked and known as: a requested query
/// replaces the response's own, and an "mhtml:" URL is taken as the
/// document it wraps.
std::string responseCheckUrl(const std::string& requested, const std::string& response);

/// Whether a ".." path segment comes before the query (such a response
/// fails the load).
bool hasDotDotSegmentBeforeQuery(const std::string& url);

}  // namespace qz::net
