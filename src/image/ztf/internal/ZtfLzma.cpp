#include "image/ztf/internal/ZtfLzma.h"

#include <lzma.h>

#include <cstdlib>

namespace qz {

bool ztfLzmaDecompress(const uint8_t* stream, size_t size, uint8_t* out, size_t outSize) {
  constexpr size_t kPropertyBytes = 5;
  if (stream == nullptr || size < kPropertyBytes) return false;
  lzma_filter filter{LZMA_FILTER_LZMA1EXT, nullptr};
  if (lzma_properties_decode(&filter, nullptr, stream, kPropertyBytes) != LZMA_OK) return false;
  auto* options = static_cast<lzma_options_lzma*>(filter.options);
  // The file's dictionary size is only a claim: no match can reach further
  // back than the output, so a dictionary of the output's size is enough and
  // a lying size allocates nothing.
  const size_t dictionary = outSize < 4096 ? 4096 : outSize;
  if (options->dict_size > dictionary) options->dict_size = uint32_t(dictionary);
  // The size is known, so the stream may end with or without its end marker.
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(*options, uint64_t(outSize));
  const lzma_filter chain[2] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
  size_t inPos = kPropertyBytes, outPos = 0;
  const lzma_ret ret = lzma_raw_buffer_decode(chain, nullptr, stream, &inPos, size, out, &outPos, outSize);
  free(filter.options);
  return (ret == LZMA_OK || ret == LZMA_STREAM_END) && outPos == outSize;
}

}  // namespace qz
