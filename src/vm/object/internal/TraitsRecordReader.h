#pragma once
// Reading trait records and the record headers in front of them from ABC
// data. Every read is bounds-checked against the end of the data: a reader
// that runs past it turns bad and stays bad, and the caller raises 1107.

#include <cstdint>

namespace qz {

/// Trait kinds as the ABC format writes them (low 4 bits of the kind byte).
enum class TraitRecordKind : uint8_t {
  Slot = 0,
  Method = 1,
  Getter = 2,
  Setter = 3,
  Class = 4,
  Function = 5,
  Const = 6,
};

enum TraitRecordAttr : uint8_t {
  kTraitAttrFinal = 0x10,
  kTraitAttrOverride = 0x20,
  kTraitAttrMetadata = 0x40,
};

/// One trait record, decoded.
struct TraitRecord {
  uint32_t nameIndex = 0;
  uint8_t kindByte = 0;        ///< kind in the low 4 bits, attributes above
  uint32_t slotId = 0;         ///< slot, const and class records
  uint32_t typeIndex = 0;      ///< slot and const records: the type name
  uint32_t valueIndex = 0;     ///< slot and const records: 0 = no value
  uint8_t valueKind = 0;
  uint32_t methodIndex = 0;    ///< method, getter and setter records
  uint32_t classIndex = 0;     ///< class records
  const uint8_t* metadata = nullptr;  ///< where the metadata count starts (when present)

  TraitRecordKind kind() const { return static_cast<TraitRecordKind>(kindByte & 0x0F); }
  bool hasAttr(uint8_t a) const { return (kindByte & a) != 0; }
  bool isSlotLike() const {
    return kind() == TraitRecordKind::Slot || kind() == TraitRecordKind::Const || kind() == TraitRecordKind::Class;
  }
  bool isMethodLike() const {
    return kind() == TraitRecordKind::Method || kind() == TraitRecordKind::Getter || kind() == TraitRecordKind::Setter;
  }
};

class TraitsRecordReader {
 public:
  TraitsRecordReader(const uint8_t* pos, const uint8_t* end) : pos_(pos), end_(end), ok_(pos != nullptr && pos <= end) {}

  bool ok() const { return ok_; }
  const uint8_t* position() const { return pos_; }

  /// Variable-length unsigned 30-bit integer (at most 5 bytes).
  uint32_t readU30();
  uint8_t readByte();
  /// One trait record; skips its metadata indexes.
  TraitRecord readTraitRecord();
  /// Skips an instance header (up to its initialiser index). Calls
  /// `onInterface(ctx, nameIndex)` for each interface name when given.
  void skipInstanceHeader(void (*onInterface)(void* ctx, uint32_t nameIndex) = nullptr, void* ctx = nullptr);

 private:
  const uint8_t* pos_;
  const uint8_t* end_;
  bool ok_;
};

}  // namespace qz
