#pragma once
// Data streams over plain bytes in memory: a writer that appends to a
// vector and a reader over a span it does not own. Message bodies are
// encoded and decoded through them with the AMF readers and writers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vm/builtins/bytearray/DataIO.h"

namespace qz {

/// Appends every write to `out`, which must outlive the writer.
class VectorDataWriter final : public DataWriter {
 public:
  VectorDataWriter(Toplevel* toplevel, std::vector<uint8_t>& out) : toplevel_(toplevel), out_(out) {}
  void write(const void* bytes, uint32_t count) override {
    auto* p = static_cast<const uint8_t*>(bytes);
    out_.insert(out_.end(), p, p + count);
  }
  Toplevel* toplevel() const override { return toplevel_; }

 private:
  Toplevel* toplevel_;
  std::vector<uint8_t>& out_;
};

/// Reads `length` bytes at `bytes`; a read past the end raises the
/// end-of-file error and moves nothing. Spans longer than a stream can
/// count are read up to 4 GiB - 1.
class SpanDataReader final : public DataReader {
 public:
  SpanDataReader(Toplevel* toplevel, const uint8_t* bytes, size_t length)
      : toplevel_(toplevel), bytes_(bytes), length_(length > 0xFFFFFFFFu ? 0xFFFFFFFFu : length) {}
  uint32_t available() override { return uint32_t(length_ - position_); }
  void read(void* buffer, uint32_t count) override {
    if (count > length_ - position_) throwEndOfFile();
    std::memcpy(buffer, bytes_ + position_, count);
    position_ += count;
  }
  Toplevel* toplevel() const override { return toplevel_; }
  size_t position() const { return position_; }
  bool atEnd() const { return position_ >= length_; }

 private:
  Toplevel* toplevel_;
  const uint8_t* bytes_;
  size_t length_;
  size_t position_ = 0;
};

}  // namespace qz
