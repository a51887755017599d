#pragma once
// Reads the filter list of a SWF PlaceObject record: a count byte, then per
// filter a kind byte and the kind's record. Outside input: a record cut
// short reads its missing numbers as 0 and its flags as clear and marks the
// stream exhausted; an unknown kind byte is skipped without reading on.

#include <cstddef>
#include <cstdint>

#include "render/filters/FilterRecord.h"

namespace qz::filters {

/// Little-endian reads that never pass the end: past it they give 0.
class FilterStream {
 public:
  FilterStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  float f32();
  bool exhausted() const { return exhausted_; }
  size_t position() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool exhausted_ = false;
};

/// One record of `kind` from the stream; null for a kind without a SWF form.
std::unique_ptr<FilterRecord> readFilterRecord(int32_t kind, FilterStream& in);
/// Appends the list's records to `out`.
void readFilterList(FilterStream& in, FilterList& out);

}  // namespace qz::filters
