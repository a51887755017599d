// The multipart body check over any content type and body: the first byte's
// low bits pick how much of the input is the content type. It must answer 0
// or 1 and read no byte past the body; an empty body never needs a check.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "player/MultipartCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return -1;
  size_t typeLength = std::min<size_t>(data[0] & 0x7F, size - 1);
  std::string type = "multipart/form-data; boundary=";
  if (data[0] & 0x80) type.clear();
  type.append(reinterpret_cast<const char*>(data + 1), typeLength);
  // The content type is a C string: it ends at its first zero byte.
  type = type.c_str();
  const uint8_t* body = data + 1 + typeLength;
  size_t bodyLength = size - 1 - typeLength;
  int verdict = qz::multipartNeedsPolicyCheck(type.c_str(), body, bodyLength);
  if (verdict != 0 && verdict != 1) std::abort();
  if (bodyLength == 0 && verdict != 0) std::abort();
  return 0;
}
