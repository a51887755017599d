// ID3 tags: the ID3v2 header and every frame walked to UTF-8 text
// (unsynchronisation, compressed frames, extended headers, UTF-16 with and
// without byte-order marks), and the ID3v1 fields of the last 128 bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/codecs/Id3Reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  qz::media::Id3Reader reader;
  if (reader.readHeader(data, int64_t(size)) > 0) {
    std::string id, text;
    for (int i = 0; i < 100000 && reader.nextFrame(id, text); ++i) {
    }
  }
  (void)qz::media::readId3v1(data, int64_t(size));
  return 0;
}
