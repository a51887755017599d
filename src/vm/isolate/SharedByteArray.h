#pragma once
// Byte arrays between isolates: the message item that carries one (the
// buffer itself when the array is shareable, else a private copy), and the
// 32-bit compare-and-swap on a buffer that several isolates' threads hold.

#include <cstdint>
#include <memory>

#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/isolate/MessageItem.h"

namespace qz {

class ByteArrayObject;

class ByteArrayItem final : public MessageItem {
 public:
  /// `shared`: `buffer` itself travels; otherwise a zero-filled copy of its
  /// capacity with the same length and bytes.
  ByteArrayItem(ByteArrayBuffer* buffer, bool shared);
  /// A new ByteArray: over the same buffer when shared, else with its own
  /// copy of the bytes.
  ScriptValue toValue(Toplevel* toplevel) override;

  bool shared() const noexcept { return shared_; }
  /// From a process-wide counter that starts at 1 and wraps back to 1 at 2^52.
  uint64_t sequence() const noexcept { return sequence_; }
  ByteArrayBuffer* buffer() const noexcept { return buffer_.get(); }

 private:
  ByteArrayBufferRef buffer_;
  bool shared_;
  uint64_t sequence_;
};

/// The item for a ByteArray: a shareable one first gets private bytes of its
/// own (a pending copy-on-write is completed) and is remembered as this
/// isolate's object for its buffer.
std::unique_ptr<MessageItem> makeByteArrayItem(ByteArrayObject* array);

/// One atomic compare-and-exchange (full barrier) of the native-order word
/// at `offset` (a multiple of 4, at most length - 4): the word found.
int32_t compareAndSwapWord(ByteArrayBuffer* buffer, uint32_t offset, int32_t expected, int32_t desired);

}  // namespace qz
