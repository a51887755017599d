#pragma once
// Pixel-shader programs and their CPU interpreter. A program is a flat
// array of 20-byte little-endian records (record 0 the header) run over
// groups of up to four output pixels, one register lane per pixel. Programs
// are shared read-only; each use makes its own execution state.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qz::shaders {

/// One decoded record.
struct ShaderRecord {
  uint8_t opcode = 0;
  uint8_t modifier = 0;  ///< Sampling: bit 0 bilinear.
  uint8_t mask = 0;      ///< Channels: bit 3 red, 2 green, 1 blue, 0 alpha.
  uint8_t slot = 0;      ///< Image slot of samples and coordinate loads.
  int32_t dest = 0;      ///< Header: the record count.
  int32_t a = 0;         ///< Outermost if: the condition stack's capacity.
  int32_t b = 0;         ///< Header: the register count.
  int32_t extra = 0;     ///< Select's false register, or a constant's value.
};

enum ShaderOpcode : uint8_t {
  kOpHeader = 0x81,
  kOpEndGroup = 0x82,
  kOpConstant = 0x83,
  kOpSample = 0x84,
  kOpCoordX = 0x85,
  kOpCoordY = 0x86,
  kOpStore = 0x87,
  kOpSelect = 0x88,
  kOpIf = 0x89,
  kOpElse = 0x8A,
  kOpEndIf = 0x8B,
};

/// A program decoded from its bytes. Without code (hasCode false) when the
/// header is missing or wrong, the record count is 0 or exceeds the bytes,
/// or the register count is beyond what a state may hold.
class ShaderProgram {
 public:
  static std::shared_ptr<const ShaderProgram> fromBytes(const uint8_t* data, size_t size);
  bool hasCode() const { return !records_.empty(); }
  const std::vector<ShaderRecord>& records() const { return records_; }
  int32_t registerCount() const { return registers_; }
  /// The channels its stores write, red to alpha: up to the last one any
  /// store's mask names (4 without stores).
  int32_t outputChannels() const { return outputChannels_; }
  static constexpr int32_t kMaxRegisters = 1 << 16;

 private:
  std::vector<ShaderRecord> records_;
  int32_t registers_ = 0;
  int32_t outputChannels_ = 4;
};

/// Image pixel kinds (format bits 0-3).
enum ImageKind : uint32_t { kImage8 = 0, kImage16 = 1, kImageFloat = 2 };

struct ImageSlot {
  int32_t width = 0, height = 0;  ///< 16-bit each.
  uint32_t format = 0;            ///< Kind, float channel count << 4, bytes per row << 8.
  uint8_t* data = nullptr;        ///< First pixel of the first row.
  float startX = 0, startY = 0;   ///< The first group's lane-0 coordinates.
  float pixelStep[2] = {1, 0};
  float rowStep[2] = {0, 1};
  float offset[2] = {-0.5f, -0.5f};
  uint32_t flags = 0;  ///< Bit 1: follows the output pixel (read in place).

  uint32_t kind() const { return format & 15; }
  uint32_t channels() const { return (format >> 4) & 15; }
  int64_t rowBytes() const { return int64_t(format >> 8); }
  int32_t bytesPerPixel() const;
};

class ShaderExecutionState {
 public:
  /// Null when the program has no code.
  static std::unique_ptr<ShaderExecutionState> create(std::shared_ptr<const ShaderProgram> program);

  ImageSlot slots[16];
  int32_t slotCount = 0;  ///< Slots set up (0 is the output).
  /// Set by another thread to stop the run before its next row.
  const std::atomic<uint8_t>* cancel = nullptr;
  /// Counts the rows begun; states on several threads may share one.
  std::atomic<uint32_t>* progress = nullptr;

  /// Runs `columns` x `rows` output pixels in groups of `groupWidth` (1-4).
  /// False when the run stopped early: a record named a register or slot
  /// outside the state, or the condition stack overflowed.
  bool run(int32_t columns, int32_t rows, int32_t groupWidth);

  float lane(int32_t reg, int lane) const;
  uint32_t laneBits(int32_t reg, int lane) const { return regs_[size_t(reg) * 4 + size_t(lane)]; }

 private:
  ShaderExecutionState() = default;
  bool runGroup(int32_t row, int32_t column, int32_t width);
  bool sample(const ShaderRecord& r, int32_t row, int32_t column, int lane);
  bool store(const ShaderRecord& r, int32_t row, int32_t column, int lane);
  float coord(int slot, int axis, int32_t row, int32_t column, int lane) const;
  std::shared_ptr<const ShaderProgram> program_;
  std::vector<uint32_t> regs_;
  std::vector<uint8_t> condition_;
};

}  // namespace qz::shaders
