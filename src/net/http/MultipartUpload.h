#pragma once
// The body of a file upload: a multipart/form-data body of the file name
// part, one part per request variable, the file's part and the closing
// submit part; or, for an unencoded upload, the file's bytes alone. The
// whole body is built in memory before sending. Plain functions; any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace qz::net {

/// Ten '-' and 30 characters drawn from the integer noise of `clockMillis`.
std::string makeMultipartBoundary(int32_t clockMillis);
/// Ten '-' and 30 characters of the same alphabet drawn from the system's
/// random source: a body's bytes cannot be made to end a part by knowing
/// when it was sent.
std::string makeRandomMultipartBoundary();
/// A name as it goes between the quotes of a part's Content-Disposition:
/// '"', CR and LF as %22, %0D and %0A, so no name ends its quotes or its
/// header line.
std::string escapeDispositionName(const std::string& name);

struct MultipartUpload {
  std::string boundary;
  std::string fileName;
  std::string dataFieldName = "Filedata";
  /// The request's variables, URL-encoded ("n=v&n2=v2"); pairs with an
  /// empty name or value give no part.
  std::string variables;
};

/// The header text of the upload's request: the multipart content type
/// followed by the request's own header lines (each after "\r\n").
std::string multipartHeaderText(const MultipartUpload& upload, const std::string& requestHeaderLines);
/// What goes before the file's bytes.
std::string multipartPrefix(const MultipartUpload& upload);
/// What goes after them.
std::string multipartSuffix(const MultipartUpload& upload);

}  // namespace qz::net
