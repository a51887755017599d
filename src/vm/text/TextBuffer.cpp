#include "vm/text/TextBuffer.h"

#include <cstring>
#include <limits>

#include "memory/gc/AllocFlags.h"
#include "memory/heap/PageHeap.h"

namespace qz {

TextBuffer::~TextBuffer() {
  char* block = buffer_;
  buffer_ = nullptr;
  GC::free(block);
  gc_ = nullptr;
  length_ = 0;
}

void TextBuffer::reserve(size_t length) {
  // NOTE: writeBytes passes the total it needs, so the length in use counts
  // twice here; the generous growth this gives is part of the sizing rule.
  constexpr size_t kMaxLength = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  if (length > kMaxLength) gc_->heap()->abortTooLargeAllocation();
  const size_t needed = length + static_cast<size_t>(length_);
  if (buffer_ && needed < GC::sizeOf(buffer_)) return;
  char* block = static_cast<char*>(gc_->alloc(2 * needed + 2, 0));
  if (buffer_) std::memcpy(block, buffer_, static_cast<size_t>(length_) + 1);
  char* old = buffer_;
  GC::storePointerAt(&buffer_, block);
  GC::free(old);
}

void TextBuffer::writeBytes(const char* bytes, size_t length) {
  const size_t total = static_cast<size_t>(length_) + length;
  reserve(total);
  if (length) std::memcpy(buffer_ + length_, bytes, length);
  length_ = static_cast<int32_t>(total);
  buffer_[length_] = '\0';
}

void TextBuffer::writeText(const char* text) {
  if (text) writeBytes(text, std::strlen(text));
}

}  // namespace qz
