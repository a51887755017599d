#include "net/http/MultipartUpload.h"

#include "memory/base/NumericHelpers.h"
#include "net/loader/UrlVariablesCodec.h"

namespace qz::net {
namespace {

std::string disposition(const std::string& name) { return "Content-Disposition: form-data; name=\"" + name + "\""; }

}  // namespace

std::string makeMultipartBoundary(int32_t clockMillis) {
  std::string b(10, '-');
  int32_t x = integerNoise(clockMillis);
  for (int i = 0; i < 10; ++i) {
    const int v = x & 7;
    b += static_cast<char>((x & 1) ? 'D' + v : 'a' + v);
    b += static_cast<char>((x & 2) ? v + 'F' : v + 'e');
    b += static_cast<char>('0' + v);
    x >>= 3;  // arithmetic
  }
  return b;
}

std::string multipartHeaderText(const MultipartUpload& upload, const std::string& requestHeaderLines) {
  return "multipart/form-data; boundary=" + upload.boundary + requestHeaderLines;
}

std::string multipartPrefix(const MultipartUpload& upload) {
  const std::string& b = upload.boundary;
  std::string out = "--" + b + "\r\n" + disposition("Filename") + "\r\n\r\n" + upload.fileName + "\r\n--";
  UrlVariablePairs pairs;
  decodeUrlVariables(upload.variables, &pairs);  // the pairs before a malformed piece
  for (const auto& [name, value] : pairs) {
    if (name.empty() || value.empty()) continue;
    out += b + "\r\n" + disposition(name) + "\r\n\r\n" + value + "\r\n--";
  }
  out += b + "\r\n" + disposition(upload.dataFieldName) + "; filename=\"" + upload.fileName + "\"\r\n" +
         "Content-Type: application/octet-stream\r\n\r\n";
  return out;
}

std::string multipartSuffix(const MultipartUpload& upload) {
  const std::string& b = upload.boundary;
  return "\r\n--" + b + "\r\n" + disposition("Upload") + "\r\n\r\nSubmit Query\r\n--" + b + "--";
}

}  // namespace qz::net
