#pragma once

#include <cstdint>

namespace qz {

class GC;

/// Reference-counted record that shares one block of bytes (SWF data,
/// images) among holders and reports owned bytes to a collector's
/// external-memory account. Holders keep a pointer to the record.
/// Invariant: refCount >= 1 while any holder points at it; when ownsData
/// the data is this record's (runtime allocator) and, with an owner, its
/// length is accounted there.
struct SharedByteBuffer {
  uint8_t* data;     ///< Shared bytes; owned when ownsData.
  int32_t length;
  GC* owner;         ///< Collector whose external-memory account holds the data, or null.
  int32_t refCount;
  bool ownsData;
  /// Frees owned data that did not come from the runtime allocator (for
  /// example a mapping); null for runtime-allocator data.
  void (*releaseData)(uint8_t* data, int32_t length);

  /// One more holder.
  void retain() { ++refCount; }
  /// One holder less; the last one resets and frees the record.
  void release();
  /// Frees owned data (telling the owner's account) and clears every field.
  void reset();
};

/// Points *holder at a new record {data, length, refCount 1} that takes over
/// the owner of the record *holder held, which is released. A negative
/// length does nothing.
void replaceBufferRecord(SharedByteBuffer** holder, uint8_t* data, int32_t length);

/// replaceBufferRecord, then the record owns data (runtime allocator) and,
/// with an owner, accounts length bytes of external memory there (0 for
/// the length 0x7FFFFFFF). A negative length does nothing. On the thread
/// that has entered the owner; may collect.
void attachOwnedData(SharedByteBuffer** holder, uint8_t* data, int32_t length);

}  // namespace qz
