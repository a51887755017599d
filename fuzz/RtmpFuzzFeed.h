#pragma once
// What the RTMP fuzz targets share: a clock the target moves by hand and a
// server's bytes handed to the reader only up to what has "arrived", in
// pieces no larger than the reader asks for.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qz::net::fuzz {

inline uint32_t clockOf(void* now) { return *static_cast<uint32_t*>(now); }

struct Feed {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  size_t available = 0;
  static int32_t read(void* self, uint8_t* to, int32_t maximum, bool* more) {
    auto* f = static_cast<Feed*>(self);
    const size_t end = f->available < f->size ? f->available : f->size;
    if (maximum <= 0 || f->at >= end) return 0;
    size_t n = end - f->at;
    if (n > size_t(maximum)) n = size_t(maximum);
    std::memcpy(to, f->data + f->at, n);
    f->at += n;
    if (more) *more = f->at < end;
    return int32_t(n);
  }
};

}  // namespace qz::net::fuzz
