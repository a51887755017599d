#pragma once
// The JPEG XR file container: a little-endian TIFF-like header and image file
// directories (IFDs) whose entries give the pixel format, the image size and
// where the codestreams lie. Reads files held in memory and writes one IFD
// in front of a codestream. Only the first IFD is ever consulted.

#include <atomic>
#include <cstdint>

#include "image/jpegxr/JxrStream.h"

namespace qz {

/// Error codes shared by the JPEG XR container, stream users and codec.
enum JxrError : int32_t {
  kJxrOk = 0,
  kJxrOutOfRange = -1,   ///< Index or argument out of range, missing entry.
  kJxrBadSignature = -2,
  kJxrDataEnded = -4,
  kJxrMalformed = -5,    ///< Malformed, unsupported or out-of-range value.
  kJxrNoMemory = -6,
};

/// One IFD entry as read. Values that fit in four bytes stay in `value`
/// (little-endian, so a SHORT or BYTE sits in the low bits); longer ones are
/// read into `values`, owned by the entry, as the file's little-endian bytes.
struct JxrIfdEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint8_t owned;
  uint32_t value;
  uint8_t* values;
};

/// Reader and writer of the container. Errors latch: the first code stays,
/// reader getters then answer their nothing values and writer operations do
/// nothing. After a successful parse the getters only read, so several
/// threads may query one container (a failing getter latches for all).
class JxrContainer {
 public:
  static constexpr int kMaxIfds = 64;

  /// Empty container, or null when memory is short.
  static JxrContainer* create();
  /// Frees the container and everything it owns; null is allowed.
  static void release(JxrContainer* container);

  // ---- Reading ----
  /// Reads the header and every IFD of `length` bytes that stay the
  /// caller's. Answers the error code (latched, except for an odd IFD
  /// offset, which is only answered).
  int32_t parse(const uint8_t* data, int32_t length);
  /// IFDs read; the latched error while one is latched.
  int32_t ifdCount();
  /// Pixel-format row of IFD i (0-78), or 80.
  int32_t pixelFormatIndex(int32_t i);
  uint32_t imageWidth(int32_t i);
  uint32_t imageHeight(int32_t i);
  uint32_t imageOffset(int32_t i);
  uint32_t imageByteCount(int32_t i);
  /// 0 when absent (no error).
  uint32_t alphaOffset(int32_t i);
  uint32_t alphaByteCount(int32_t i);
  /// 255 when absent (no error); 251 for a bad entry.
  uint8_t imageBandPresence(int32_t i);
  uint8_t alphaBandPresence(int32_t i);
  int32_t error() const { return error_.load(std::memory_order_acquire); }

  // ---- Writing, in this order ----
  void beginFile();
  void beginIfd();
  void setPixelFormat(int32_t row);
  void setImageSize(uint32_t width, uint32_t height);
  void setSeparateAlpha(bool separate);
  void setSpareFlag(uint8_t flag);
  /// Row of the stored GUID; 80 (and -5 latched) when it matches none.
  int32_t writerPixelFormatIndex();
  /// Writes the IFD; the codestream follows at the stream's position.
  void writeIfd();
  /// With a separate alpha codestream, after the image codestream: pads
  /// it to even and marks where the alpha codestream, written next, begins.
  /// -5 without the separate-alpha flag or when called twice.
  void beginAlphaCodestream();
  /// After the codestream(s): fills in the byte counts and pads to even.
  /// A separate-alpha file whose alpha codestream was never begun points
  /// its alpha offset at the end, with a byte count of 0.
  void finish();

  /// The container's stream: over the parsed bytes, or the file being
  /// written (the encoder appends the codestream through it).
  JxrBitWriter& stream() { return stream_; }

 private:
  JxrContainer() = default;
  ~JxrContainer();

  /// Latches `code` unless an error is latched already; answers the latch.
  int32_t fail(int32_t code) {
    int32_t expected = kJxrOk;
    error_.compare_exchange_strong(expected, code, std::memory_order_acq_rel);
    return error_.load(std::memory_order_acquire);
  }
  int32_t readIfd(int32_t index);
  const JxrIfdEntry* findEntry(int32_t i, uint16_t tag);
  uint32_t numberEntry(int32_t i, uint16_t tag, bool required);
  uint8_t bandPresence(int32_t i, uint16_t tag);
  void putLe(uint32_t value, int bytes);

  int32_t ifdCount_ = 0;
  uint32_t entryCounts_[kMaxIfds] = {};
  JxrIfdEntry* entries_[kMaxIfds] = {};  ///< Owned, one array per IFD.
  JxrBitWriter stream_;
  // Writer state.
  int32_t fileStart_ = 0;
  int32_t afterEntries_ = 0;
  uint32_t imageByteCountAt_ = 0;
  uint32_t alphaByteCountAt_ = 0;
  uint32_t alphaOffsetAt_ = 0;
  uint32_t codestreamStart_ = 0;
  uint32_t codestreamEnd_ = 0;
  uint32_t alphaStart_ = 0;  ///< Where the alpha codestream begins; 0 until begun.
  uint8_t spareFlag_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint8_t guid_[16] = {};
  uint8_t separateAlpha_ = 0;
  /// Atomic: after a parse, getters on several threads may latch at once.
  std::atomic<int32_t> error_{kJxrOk};
};

}  // namespace qz
