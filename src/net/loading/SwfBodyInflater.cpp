#include "net/loading/SwfBodyInflater.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "memory/heap/FixedMalloc.h"

namespace qz {

namespace {

void* lzmaAlloc(void*, size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return runtimeAlloc(count * size, kAllocMayFail);
}
void lzmaFree(void*, void* p) {
  if (p) runtimeFree(p);
}
const lzma_allocator kLzmaAllocator = {lzmaAlloc, lzmaFree, nullptr};

voidpf zlibAlloc(voidpf, uInt count, uInt size) { return runtimeAlloc(size_t(count) * size, kAllocMayFail); }
void zlibFree(voidpf, voidpf p) {
  if (p) runtimeFree(p);
}

// zlib takes at most UINT_MAX bytes a call.
constexpr size_t kZlibChunk = UINT_MAX;

}  // namespace

struct SwfBodyInflater::State {
  z_stream zlib{};
  bool zlibOpen = false;
  lzma_stream lzma = LZMA_STREAM_INIT;
  bool lzmaOpen = false;
};

SwfBodyInflater::SwfBodyInflater(Kind kind) : kind_(kind), state_(std::make_unique<State>()) {
  if (kind_ == Kind::Zlib) {
    state_->zlib.zalloc = zlibAlloc;
    state_->zlib.zfree = zlibFree;
    state_->zlibOpen = inflateInit2(&state_->zlib, 15) == Z_OK;
    if (!state_->zlibOpen) failed_ = true;
  }
}

SwfBodyInflater::~SwfBodyInflater() { reset(); }

void SwfBodyInflater::reset() {
  if (state_->zlibOpen) inflateEnd(&state_->zlib);
  state_->zlibOpen = false;
  if (state_->lzmaOpen) lzma_end(&state_->lzma);
  state_->lzmaOpen = false;
  pendingInput_ = 0;
  consumed_ = 0;
  outputLimit_ = 0;
  std::fill(std::begin(lzmaPrefix_), std::end(lzmaPrefix_), uint8_t(0));
}

InflateStep SwfBodyInflater::inflateZlib(const uint8_t* in, size_t length, uint8_t* out, size_t space) {
  InflateStep step;
  // 1. After the end of the stream nothing more is the body's.
  if (finished_) {
    step.ok = true;
    return step;
  }
  // 2. Input the output could not take last time is lost: the image would
  //    miss bytes.
  if (failed_ || pendingInput_ != 0 || !state_->zlibOpen) {
    failed_ = true;
    return step;
  }
  // 3. Inflate without flushing over the input and the output space.
  z_stream& z = state_->zlib;
  z.next_in = const_cast<Bytef*>(in);
  z.next_out = out;
  int rc = Z_OK;
  size_t inLeft = length, outLeft = space;
  // NOTE: called with no output space too: the stream's last bytes (its
  // checksum) need none.
  while (rc == Z_OK && inLeft > 0) {
    uInt inChunk = uInt(std::min(inLeft, kZlibChunk)), outChunk = uInt(std::min(outLeft, kZlibChunk));
    z.avail_in = inChunk;
    z.avail_out = outChunk;
    rc = inflate(&z, Z_NO_FLUSH);
    inLeft -= inChunk - z.avail_in;
    outLeft -= outChunk - z.avail_out;
    if (rc == Z_BUF_ERROR) rc = Z_OK;  // no progress possible: output full or input needed
    if (z.avail_in == inChunk && z.avail_out == outChunk) break;
  }
  step.consumed = length - inLeft;
  step.produced = space - outLeft;
  // 4. The end of the stream finishes the body; other errors fail.
  if (rc == Z_STREAM_END) {
    finished_ = true;
    step.ok = true;
    return step;
  }
  if (rc != Z_OK) {
    failed_ = true;
    return step;
  }
  pendingInput_ = inLeft;
  step.ok = true;
  return step;
}

void SwfBodyInflater::setLzmaPrefix(const uint8_t (&prefix)[kLzmaPrefixLength], uint32_t outputLimit) {
  std::copy(std::begin(prefix), std::end(prefix), lzmaPrefix_);
  outputLimit_ = outputLimit;
}

InflateStep SwfBodyInflater::inflateLzma(const uint8_t* in, size_t length, uint8_t* out, size_t space) {
  InflateStep step;
  if (finished_) {
    step.ok = true;
    return step;
  }
  if (failed_) return step;
  // 1. The decoder, on first use, from the five property bytes; its
  //    dictionary no larger than the body it decodes.
  if (!state_->lzmaOpen) {
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], &kLzmaAllocator, lzmaPrefix_ + 4, 5) != LZMA_OK) {
      failed_ = true;
      return step;
    }
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    options->dict_size = std::max<uint32_t>(std::min(options->dict_size, outputLimit_), LZMA_DICT_SIZE_MIN);
    lzma_ret rc = lzma_raw_decoder(&state_->lzma, filters);
    kLzmaAllocator.free(nullptr, filters[0].options);
    state_->lzma.allocator = &kLzmaAllocator;
    if (rc != LZMA_OK) {
      failed_ = true;
      return step;
    }
    state_->lzmaOpen = true;
  }
  // 2. Decode in one run; the body ends at its end mark or when the image
  //    is full (a body without end mark, or longer than the header says).
  lzma_stream& z = state_->lzma;
  z.next_in = in;
  z.avail_in = length;
  z.next_out = out;
  z.avail_out = space;
  lzma_ret rc = LZMA_OK;
  while (rc == LZMA_OK && z.avail_in > 0 && z.avail_out > 0) rc = lzma_code(&z, LZMA_RUN);
  step.consumed = length - z.avail_in;
  step.produced = space - z.avail_out;
  consumed_ += step.consumed;
  if (rc == LZMA_STREAM_END) {
    finished_ = true;
    step.ok = true;
  } else if (rc == LZMA_OK || rc == LZMA_BUF_ERROR) {
    step.ok = true;
  } else {
    failed_ = true;
  }
  return step;
}

bool SwfBodyInflater::decodesPastEnd(const uint8_t* in, size_t length) {
  if (finished_ || failed_) return false;
  pendingInput_ = 0;
  uint8_t scratch[32];
  InflateStep step = kind_ == Kind::Zlib ? inflateZlib(in, length, scratch, sizeof scratch)
                                         : inflateLzma(in, length, scratch, sizeof scratch);
  pendingInput_ = 0;
  return step.produced > 0;
}

bool isUtf8Text(const uint8_t* bytes, size_t length, int32_t& pending) {
  for (size_t i = 0; i < length; ++i) {
    uint8_t b = bytes[i];
    if (pending > 0) {
      if (b < 0x80 || b > 0xBF) return false;
      --pending;
    } else if (b < 0x80) {
    } else if (b >= 0xC0 && b <= 0xDF) {
      pending = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      pending = 2;
    } else if (b >= 0xF0 && b <= 0xF7) {
      pending = 3;
    } else if (b >= 0xF8 && b <= 0xFB) {
      pending = 4;
    } else if (b >= 0xFC && b <= 0xFD) {
      pending = 5;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace qz
