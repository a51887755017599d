// ByteArray.uncompress: zlib, raw deflate and the LZMA container. The first
// byte picks the algorithm; the rest is the compressed data.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzWorld.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > (1u << 20)) return -1;
  fuzz::FuzzWorld& w = fuzz::FuzzWorld::get();
  fuzz::FuzzInput in(data, size);
  static const char* const kAlgorithms[] = {"zlib", "deflate", "lzma"};
  const char* algorithm = kAlgorithms[in.byte() % 3];
  w.caught([&] {
    ScriptValue bytes = w.construct(BuiltinClass::ByteArray);
    ByteArrayCore& core = ByteArrayObject::ofValue(bytes)->core();
    if (in.restSize() > 0) core.write(in.rest(), static_cast<uint32_t>(in.restSize()));
    (void)w.call(bytes, "uncompress", {w.s(algorithm)});
  });
  return 0;
}
