// In-place compression and decompression of a byte array's whole contents:
// zlib, raw deflate and LZMA in a 13-byte container (5 property bytes, the
// uncompressed size as u64 little-endian, the stream). zlib and liblzma do
// the coding.
//
// Every operation builds its output in a block of its own and swaps it into
// the buffer record only on success, so a failure of any kind leaves the
// bytes, length, capacity, copy-on-write state, position and borrow owner
// exactly as they were.
#include <lzma.h>
#include <zlib.h>

#include <cstring>

#include "memory/gc/GC.h"
#include "memory/heap/FixedMalloc.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

namespace {

constexpr uint32_t kLzmaHeaderSize = 13;
constexpr uint32_t kLzmaDictionarySize = 0x100000;
/// The application whose LZMA output carries an end-of-stream marker.
constexpr char kEndMarkerApplication[] = "com.welkor.zul.SwfCompress";

bool writesLzmaEndMarker(Toplevel* toplevel) {
  const DataIOServices& s = dataIOServices();
  if (!s.applicationId) return false;
  String* id = s.applicationId(toplevel);
  if (!id) return false;
  Utf8StringCopy text(id);
  return std::strcmp(text.c_str(), kEndMarkerApplication) == 0;
}

}  // namespace

/// The output block of one compression operation, grown by the plain rule
/// of the byte store (the first reservation gives at least 4096 bytes, later
/// ones at least double). Freed unless committed.
class CompressionFrame {
 public:
  explicit CompressionFrame(ByteArrayCore& core) : core_(core) {}
  ~CompressionFrame() { freeBlock(); }
  CompressionFrame(const CompressionFrame&) = delete;
  CompressionFrame& operator=(const CompressionFrame&) = delete;

  uint8_t* data() const { return block_; }
  uint32_t capacity() const { return capacity_; }

  /// Room for `request` bytes in all; MemoryError 1000 when it cannot be had.
  /// `exact` takes the request as it is instead of at least doubling.
  void reserve(uint64_t request, bool exact = false) {
    if (request <= capacity_) return;
    if (request >= kByteArrayCapacityLimit) core_.throwOutOfMemory();
    uint64_t c = exact ? request : uint64_t{capacity_} * 2;
    if (c < request) c = request;
    if (c < kByteArrayMinimumBlock) c = kByteArrayMinimumBlock;
    if (c >= kByteArrayCapacityLimit) c = request;
    uint8_t* block = static_cast<uint8_t*>(FixedMalloc::instance()->alloc(c, kAllocMayFail));
    if (!block) core_.throwOutOfMemory();
    core_.gc()->addExternalMemory(c, 1);
    // Only the output so far moves; the tail is zeroed once, at commit.
    if (block_) std::memcpy(block, block_, used_);
    freeBlock();
    block_ = block;
    capacity_ = static_cast<uint32_t>(c);
  }
  /// Bytes of the block that hold output (kept across reserve).
  void setUsed(uint32_t used) { used_ = used; }

  /// Swaps the block into the core's buffer record: the old block goes
  /// (unless borrowed), the borrow owner is dropped.
  void commit(uint32_t length, uint32_t position) {
    ByteArrayBuffer* buffer = core_.buffer();
    uint8_t* old = buffer->data();
    if (old && !buffer->isCopyOnWrite()) {
      core_.gc()->removeExternalMemory(buffer->capacity(), 1);
      FixedMalloc::instance()->free(old);
    }
    // Bytes past the length read as zero when the array grows again.
    if (block_) std::memset(block_ + length, 0, capacity_ - length);
    buffer->setAll(block_, capacity_, length, false);
    core_.setPosition(position);
    core_.setBorrowOwner(nullptr);
    block_ = nullptr;
    capacity_ = 0;
  }

 private:
  void freeBlock() {
    if (!block_) return;
    core_.gc()->removeExternalMemory(capacity_, 1);
    FixedMalloc::instance()->free(block_);
    block_ = nullptr;
  }

  ByteArrayCore& core_;
  uint8_t* block_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t used_ = 0;
};

namespace {

void checkCompressible(ByteArrayCore& core) {
  if (core.isBufferShared() || core.hasSubscribers()) throwError(core.toplevel(), ErrorId::SharedByteArrayRefused);
}

void zlibCompress(ByteArrayCore& core, bool wrapped) {
  CompressionFrame out(core);
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, wrapped ? 15 : -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) core.throwOutOfMemory();
  uint32_t length = core.length();
  uLong bound = deflateBound(&zs, length);
  int rc = Z_MEM_ERROR;
  try {
    out.reserve(bound);
  } catch (...) {
    deflateEnd(&zs);
    throw;
  }
  zs.next_in = const_cast<Bytef*>(core.bytes());
  zs.avail_in = length;
  zs.next_out = out.data();
  zs.avail_out = out.capacity();
  rc = deflate(&zs, Z_FINISH);
  uint32_t produced = static_cast<uint32_t>(zs.total_out);
  deflateEnd(&zs);
  // One call into deflateBound bytes always finishes; anything else is a
  // failure of the library, reported instead of leaving half a stream.
  if (rc != Z_STREAM_END) core.throwOutOfMemory();
  out.commit(produced, produced);
}

void zlibUncompress(ByteArrayCore& core, bool wrapped) {
  CompressionFrame out(core);
  out.reserve(core.capacity());
  z_stream zs{};
  if (inflateInit2(&zs, wrapped ? 15 : -15) != Z_OK) throwError(core.toplevel(), ErrorId::DecompressionFailed);
  zs.next_in = const_cast<Bytef*>(core.bytes());
  zs.avail_in = core.length();
  int rc = Z_OK;
  try {
    // Inflate straight into the output block, growing it when full. The
    // first growth makes room for the rest at the rate seen so far (with a
    // margin), so a stream of even density is copied once and leaves little
    // unused room to clear; later ones double.
    bool estimated = false;
    while (rc == Z_OK) {
      uint32_t produced = static_cast<uint32_t>(zs.total_out);
      if (produced == out.capacity()) {
        out.setUsed(produced);
        uint64_t consumed = zs.total_in;
        if (!estimated && consumed > 0) {
          estimated = true;
          uint64_t rest = uint64_t{zs.avail_in} * produced / consumed;
          uint64_t want = uint64_t{produced} + rest + rest / 16 + 65536;
          // A far larger guess is left to doubling, which asks for memory
          // only as the output proves it needs it.
          out.reserve(want <= uint64_t{produced} * 8 ? want : uint64_t{produced} + 1, want <= uint64_t{produced} * 8);
        } else {
          out.reserve(uint64_t{produced} + 1);
        }
      }
      zs.next_out = out.data() + produced;
      zs.avail_out = out.capacity() - produced;
      rc = inflate(&zs, Z_NO_FLUSH);
    }
  } catch (...) {
    inflateEnd(&zs);
    throw;
  }
  uint32_t produced = static_cast<uint32_t>(zs.total_out);
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) throwError(core.toplevel(), ErrorId::DecompressionFailed);
  out.commit(produced, 0);
}

void lzmaCompress(ByteArrayCore& core) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 9)) core.throwOutOfMemory();
  options.dict_size = kLzmaDictionarySize;
  // Without the marker the size field alone delimits the stream.
  options.ext_flags = writesLzmaEndMarker(core.toplevel()) ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  options.ext_size_low = 0;
  options.ext_size_high = 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

  CompressionFrame out(core);
  uint32_t oldCapacity = core.capacity();
  out.reserve(oldCapacity <= kLzmaHeaderSize ? kLzmaHeaderSize : oldCapacity);

  lzma_stream s = LZMA_STREAM_INIT;
  lzma_ret rc = lzma_raw_encoder(&s, filters);
  // An encoder that cannot start is a failure to report, not a quiet no-op.
  if (rc != LZMA_OK) core.throwOutOfMemory();
  uint32_t length = core.length();
  s.next_in = core.bytes();
  s.avail_in = length;
  try {
    for (;;) {
      uint32_t produced = kLzmaHeaderSize + static_cast<uint32_t>(s.total_out);
      if (produced == out.capacity()) {
        out.setUsed(produced);
        out.reserve(uint64_t{produced} + 1);
      }
      s.next_out = out.data() + produced;
      s.avail_out = out.capacity() - produced;
      rc = lzma_code(&s, LZMA_FINISH);
      if (rc != LZMA_OK) break;
    }
  } catch (...) {
    lzma_end(&s);
    throw;
  }
  uint64_t total = s.total_out;
  lzma_end(&s);
  if (rc != LZMA_STREAM_END || total + kLzmaHeaderSize >= kByteArrayCapacityLimit) core.throwOutOfMemory();
  // The header: lc/lp/pb, the dictionary size, the 32-bit length; bytes 9-12 stay zero.
  uint8_t* header = out.data();
  header[0] = static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc);
  for (int i = 0; i < 4; ++i) {
    header[1 + i] = static_cast<uint8_t>(options.dict_size >> (8 * i));
    header[5 + i] = static_cast<uint8_t>(length >> (8 * i));
    header[9 + i] = 0;
  }
  uint32_t resultLength = static_cast<uint32_t>(total) + kLzmaHeaderSize;
  out.commit(resultLength, resultLength);
}

/// One attempt at decoding the stream after the header into `out` with a
/// dictionary of `options.dict_size` bytes; `*produced` is what came out.
lzma_ret lzmaDecodeInto(ByteArrayCore& core, const lzma_options_lzma& options, uint32_t size, CompressionFrame& out,
                        uint64_t* produced) {
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, const_cast<lzma_options_lzma*>(&options)},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  lzma_ret rc = lzma_raw_decoder(&s, filters);
  if (rc == LZMA_MEM_ERROR) core.throwOutOfMemory();
  if (rc != LZMA_OK) throwError(core.toplevel(), ErrorId::DecompressionFailed);

  // The size comes from the input: grow as bytes decode instead of trusting
  // it up front, starting from a guess tied to the input's own size.
  uint32_t length = core.length();
  *produced = 0;
  try {
    uint64_t guess = uint64_t{length} * 4;
    out.setUsed(0);
    out.reserve(size == 0 ? 0 : (guess < size ? guess : size));
    s.next_in = core.bytes() + kLzmaHeaderSize;
    s.avail_in = length - kLzmaHeaderSize;
    while (*produced < size) {
      if (*produced == out.capacity()) {
        out.setUsed(static_cast<uint32_t>(*produced));
        uint64_t next = uint64_t{out.capacity()} * 2;
        out.reserve(next < size ? next : size);
      }
      uint32_t room = (out.capacity() < size ? out.capacity() : size) - static_cast<uint32_t>(*produced);
      s.next_out = out.data() + *produced;
      s.avail_out = room;
      rc = lzma_code(&s, LZMA_FINISH);
      *produced = s.total_out;
      if (rc != LZMA_OK) break;
    }
  } catch (...) {
    lzma_end(&s);
    throw;
  }
  lzma_end(&s);
  return rc;
}

void lzmaUncompress(ByteArrayCore& core) {
  Toplevel* toplevel = core.toplevel();
  uint32_t length = core.length();
  const uint8_t* in = core.bytes();
  // A container needs its 13-byte header; shorter input is corrupt.
  if (length < kLzmaHeaderSize) throwError(toplevel, ErrorId::DecompressionFailed);
  if (in[9] | in[10] | in[11] | in[12]) core.throwOutOfMemory();
  uint32_t size = uint32_t{in[5]} | (uint32_t{in[6]} << 8) | (uint32_t{in[7]} << 16) | (uint32_t{in[8]} << 24);
  if (size >= kByteArrayCapacityLimit) core.throwOutOfMemory();

  // The properties: lc/lp/pb in one byte, then the dictionary size.
  uint32_t props = in[0];
  if (props >= 9 * 5 * 5) throwError(toplevel, ErrorId::DecompressionFailed);
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  options.lc = props % 9;
  options.lp = (props / 9) % 5;
  options.pb = props / 45;
  options.preset_dict = nullptr;
  options.preset_dict_size = 0;
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(options, size);

  // The header's dictionary size and uncompressed size are only claims, and
  // the decoder allocates its whole dictionary up front: 14 bytes could ask
  // for 4 GiB. No match reaches further back than the output, so the
  // dictionary never needs more than the announced size; and it starts at a
  // size tied to the input, growing (and decoding again) only once the
  // output has actually passed it and a match reached beyond it. Memory
  // then follows what the stream really produces.
  uint32_t claimed = uint32_t{in[1]} | (uint32_t{in[2]} << 8) | (uint32_t{in[3]} << 16) | (uint32_t{in[4]} << 24);
  uint64_t needed = claimed < size ? claimed : size;
  if (needed < LZMA_DICT_SIZE_MIN) needed = LZMA_DICT_SIZE_MIN;
  uint64_t first = uint64_t{length} * 8;
  options.dict_size = static_cast<uint32_t>(first < needed ? (first < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : first)
                                                           : needed);

  CompressionFrame out(core);
  uint64_t produced = 0;
  lzma_ret rc = lzmaDecodeInto(core, options, size, out, &produced);
  while (rc == LZMA_DATA_ERROR && options.dict_size < needed && produced >= options.dict_size) {
    uint64_t next = uint64_t{options.dict_size} * 2;
    options.dict_size = static_cast<uint32_t>(next < needed ? next : needed);
    rc = lzmaDecodeInto(core, options, size, out, &produced);
  }
  // Input after the last byte of the announced size is ignored.
  if (produced != size) {
    if (rc == LZMA_MEM_ERROR) core.throwOutOfMemory();
    throwError(toplevel, ErrorId::DecompressionFailed);
  }
  out.commit(size, 0);
}

}  // namespace

void ByteArrayCore::compress(ByteArrayCompression algorithm) {
  checkCompressible(*this);
  if (length() == 0) return;
  switch (algorithm) {
    case ByteArrayCompression::Zlib:
      zlibCompress(*this, true);
      return;
    case ByteArrayCompression::Deflate:
      zlibCompress(*this, false);
      return;
    case ByteArrayCompression::Lzma:
      lzmaCompress(*this);
      return;
  }
}

void ByteArrayCore::uncompress(ByteArrayCompression algorithm) {
  checkCompressible(*this);
  if (length() == 0) return;
  switch (algorithm) {
    case ByteArrayCompression::Zlib:
      zlibUncompress(*this, true);
      return;
    case ByteArrayCompression::Deflate:
      zlibUncompress(*this, false);
      return;
    case ByteArrayCompression::Lzma:
      lzmaUncompress(*this);
      return;
  }
}

}  // namespace qz
