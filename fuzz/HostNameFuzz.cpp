// Host names of any UTF-16 units to ASCII: the conversion ends on every
// input, answers only letters, digits, hyphens and dots, and a converted host
// converts again to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/video/util/HostNameAscii.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  std::vector<uint16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  char out[1100];
  int32_t capacity = int32_t(sizeof out);
  qz::media::HostNameError error;
  int32_t rc = qz::media::hostNameToAscii(units.data(), int32_t(units.size()), out, &capacity, &error);
  if (rc != qz::media::kIdnOk) return 0;
  if (capacity < 0 || capacity > 1024) std::abort();
  std::vector<uint16_t> again;
  for (int32_t i = 0; i < capacity; ++i) {
    char c = out[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) std::abort();
    again.push_back(uint16_t(uint8_t(c)));
  }
  if (again.empty()) return 0;
  char second[1100];
  int32_t room = int32_t(sizeof second);
  if (qz::media::hostNameToAscii(again.data(), int32_t(again.size()), second, &room, &error) != qz::media::kIdnOk ||
      room != capacity || std::memcmp(out, second, size_t(room)) != 0) {
    std::abort();
  }
  return 0;
}
