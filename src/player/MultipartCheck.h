#pragma once
// Whether an outgoing POST body is a plain form post: a well-formed
// multipart body whose parts are simple named fields. Anything else (a file
// part, a nested multipart part, bad framing, an unreadable boundary) needs
// the policy check before it goes to another domain. Player's thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qz {

/// 1 when the body needs the policy check, 0 when it does not. A null
/// `contentType` or `body` is a missing one. An engine error never lets a
/// body pass.
int multipartNeedsPolicyCheck(const char* contentType, const uint8_t* body, size_t length);

/// 1 with the boundary in `out`, 0 when the content type names none,
/// negative on an engine error.
int multipartBoundary(const char* contentType, std::string& out);

/// 1 when every CR is followed by LF and every LF preceded by CR.
int hasStrictLineEnds(const uint8_t* text, size_t length);

}  // namespace qz
