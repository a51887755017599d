// ByteArray.uncompress: zlib, raw deflate and the LZMA container. The first
// byte picks the algorithm (its low seven bits modulo 3); its bit 7 makes a
// zlib stream's Adler-32 right first, so that mutated literals and stored
// blocks reach the end of the stream instead of stopping at the checksum.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzWorld.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"

namespace {

// Inflates the deflate data after the two header bytes and writes the
// Adler-32 of its output after the stream's end (growing the input when the
// checksum's four bytes are missing). A damaged stream is left as it is.
void fixAdler(std::vector<uint8_t>& zlibStream) {
  if (zlibStream.size() < 2) return;
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return;
  zs.next_in = zlibStream.data() + 2;
  zs.avail_in = uInt(zlibStream.size() - 2);
  uLong adler = adler32(0, nullptr, 0);
  std::vector<uint8_t> window(1u << 16);
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = window.data();
    zs.avail_out = uInt(window.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    adler = adler32(adler, window.data(), uInt(window.size() - zs.avail_out));
    if (rc == Z_BUF_ERROR && zs.avail_out != 0) break;  // the input ended early
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  const size_t end = 2 + size_t{zs.total_in};
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return;
  if (zlibStream.size() < end + 4) zlibStream.resize(end + 4);
  uint8_t* out = zlibStream.data() + end;
  out[0] = uint8_t(adler >> 24), out[1] = uint8_t(adler >> 16), out[2] = uint8_t(adler >> 8), out[3] = uint8_t(adler);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > (1u << 20)) return -1;
  fuzz::FuzzWorld& w = fuzz::FuzzWorld::get();
  fuzz::FuzzInput in(data, size);
  static const char* const kAlgorithms[] = {"zlib", "deflate", "lzma"};
  const uint8_t choice = in.byte();
  const unsigned index = (choice & 0x7F) % 3;
  std::vector<uint8_t> fixed;
  if ((choice & 0x80) && index == 0) {
    fixed.assign(in.rest(), in.rest() + in.restSize());
    fixAdler(fixed);
  }
  const uint8_t* body = fixed.empty() ? in.rest() : fixed.data();
  const size_t length = fixed.empty() ? in.restSize() : fixed.size();
  w.caught([&] {
    ScriptValue bytes = w.construct(BuiltinClass::ByteArray);
    ByteArrayCore& core = ByteArrayObject::ofValue(bytes)->core();
    if (length > 0) core.write(body, static_cast<uint32_t>(length));
    (void)w.call(bytes, "uncompress", {w.s(kAlgorithms[index])});
  });
  return 0;
}
