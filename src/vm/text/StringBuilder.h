#pragma once
// A TextWriter bound to its own TextBuffer over the core's collector: native
// code writes pieces through it, then turns the bytes into one String.
// Lives on the stack; only the buffer's block is in the collected heap.
#include "vm/text/TextBuffer.h"
#include "vm/text/TextWriter.h"

namespace qz {

class StringBuilder : public TextWriter {
 public:
  /// A builder over `core`'s collector. Callable only while that GC is entered.
  explicit StringBuilder(VmCore* core);
  StringBuilder(const StringBuilder&) = delete;
  StringBuilder& operator=(const StringBuilder&) = delete;

  /// The bytes written so far (NUL-terminated UTF-8).
  const char* text() const { return buffer_.text(); }
  int32_t length() const { return buffer_.length(); }
  TextBuffer& buffer() { return buffer_; }

  /// A new String of the text written so far (VmCore::makeStringFromUtf8).
  String* toString();

 private:
  VmCore* vmCore_;      ///< the core whose collector holds the buffer
  TextBuffer buffer_;   ///< owned; the writer's plain stream
};

}  // namespace qz
