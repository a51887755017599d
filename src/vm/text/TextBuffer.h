#pragma once
// A growable UTF-8 byte buffer whose block lives in the collected heap; the
// plain output stream behind StringBuilder.
//
// Invariant: with a block, the block holds `length()` bytes of text and a NUL
// after them. The block holds no pointers, so it is kept alive only by the
// reference here: a TextBuffer lives on the stack (found by the conservative
// scan) or inside a collected object (stored with the pointer barrier).
#include <cstddef>
#include <cstdint>

#include "vm/text/TextWriter.h"

namespace qz {

class TextBuffer : public OutputStream {
 public:
  /// An empty buffer allocating from `gc`; nothing is allocated until the
  /// first write. Callable only while `gc` is entered.
  explicit TextBuffer(GC* gc) : gc_(gc) {}
  /// Frees the block at once.
  ~TextBuffer() override;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  void writeText(const char* text) override;
  void writeBytes(const char* bytes, size_t length) override;

  /// Makes room for `length` more bytes than are in use (and the NUL). The
  /// block grows to 2 x needed + 2 bytes. May collect; a total beyond
  /// 2^31 - 1 bytes takes the too-large abort.
  void reserve(size_t length);

  /// The text (NUL-terminated; "" before the first write).
  const char* text() const { return buffer_ ? buffer_ : ""; }
  /// Bytes in use.
  int32_t length() const { return length_; }
  /// The collected block, or null before the first write.
  const char* block() const { return buffer_; }

 private:
  GC* gc_;                   ///< the collector of the block; outlives the buffer
  char* buffer_ = nullptr;   ///< owned; pointer-free collected block
  int32_t length_ = 0;       ///< bytes in use, below the block size
};

}  // namespace qz
