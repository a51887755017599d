/*
 * Builds the text that surrounds a file's bytes in a form upload. The body is multipartPrefix, the
 * bytes, then multipartSuffix; these and multipartHeaderText must see the same boundary, or the
 * receiver cannot find the parts.
 */
#include "net/http/MultipartUpload.h"

#include <random>

#include "memory/base/NumericHelpers.h"
#include "net/loader/UrlVariablesCodec.h"

namespace qz::net {
namespace {

std::string disposition(const std::string& name) {
  return "Content-Disposition: form-data; name=\"" + escapeDispositionName(name) + "\"";
}

// The drawn characters of a boundary: three per three bits of `x`.
void appendBoundaryCharacters(std::string* b, uint32_t x, int groups) {
  // With low bits 101, v is 5: the odd bit picks 'D' + 5 = 'I', the clear second bit picks 'e' + 5
  // = 'j', and the digit follows, giving "Ij5".
  for (int i = 0; i < groups; ++i) {
    const int v = int(x & 7);
    *b += static_cast<char>((x & 1) ? 'D' + v : 'a' + v);
    *b += static_cast<char>((x & 2) ? v + 'F' : v + 'e');
    *b += static_cast<char>('0' + v);
    x >>= 3;
  }
}

}  // namespace

std::string escapeDispositionName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

std::string makeRandomMultipartBoundary() {
  std::random_device source;
  std::string b(10, '-');
  // Ten groups of three characters from 30 random bits, in two draws.
  appendBoundaryCharacters(&b, uint32_t(source()), 5);
  appendBoundaryCharacters(&b, uint32_t(source()), 5);
  return b;
}

std::string makeMultipartBoundary(int32_t clockMillis) {
  std::string b(10, '-');
  int32_t x = integerNoise(clockMillis);
  for (int i = 0; i < 10; ++i) {
    const int v = x & 7;
    b += static_cast<char>((x & 1) ? 'D' + v : 'a' + v);
    b += static_cast<char>((x & 2) ? v + 'F' : v + 'e');
    b += static_cast<char>('0' + v);
    // Ten groups read bits 0 to 29, so the sign bits shifted in at the top never reach a
    // character.
    x >>= 3;  // arithmetic
  }
  return b;
}

// HttpTransport::prepareRequest takes the first line as the content type, so added lines must
// begin with a line break or they would run into the boundary.
std::string multipartHeaderText(const MultipartUpload& upload, const std::string& requestHeaderLines) {
  return "multipart/form-data; boundary=" + upload.boundary + requestHeaderLines;
}

std::string multipartPrefix(const MultipartUpload& upload) {
  const std::string& b = upload.boundary;
  // Each piece ends in "--" and the next one begins with the boundary, so the delimiter comes out
  // whole whether or not variables follow.
  std::string out = "--" + b + "\r\n" + disposition("Filename") + "\r\n\r\n" + upload.fileName + "\r\n--";
  UrlVariablePairs pairs;
  decodeUrlVariables(upload.variables, &pairs);  // the pairs before a malformed piece
  for (const auto& [name, value] : pairs) {
    if (name.empty() || value.empty()) continue;
    out += b + "\r\n" + disposition(name) + "\r\n\r\n" + value + "\r\n--";
  }
  out += b + "\r\n" + disposition(upload.dataFieldName) + "; filename=\"" + escapeDispositionName(upload.fileName) +
         "\"\r\n" +
         "Content-Type: application/octet-stream\r\n\r\n";
  return out;
}

// The leading line break belongs to the delimiter, not to the file; the "--" after the last
// boundary ends the whole body.
std::string multipartSuffix(const MultipartUpload& upload) {
  const std::string& b = upload.boundary;
  return "\r\n--" + b + "\r\n" + disposition("Upload") + "\r\n\r\nSubmit Query\r\n--" + b + "--";
}

}  // namespace qz::net
