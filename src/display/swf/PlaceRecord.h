#pragma once
// The input of a placement or a move: what a PlaceObject tag (or a button
// record, or script) says about the child at one depth.

#include <cstdint>
#include <memory>

#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfRecords.h"

namespace qz::filters {
class FilterList;
}

namespace qz {

class RefCountedObject;
class SwfReader;

/// Steps over a FILTERLIST (the reader's error flag set when it is damaged).
void skipFilterList(SwfReader& r);
/// Reads a FILTERLIST into a list; null, with the reader's error flag set,
/// when it is damaged or runs past the tag.
std::shared_ptr<const filters::FilterList> readPlacedFilterList(SwfReader& r);

struct PlaceRecord {
  // placeFlags bits 0-7: the PlaceObject2 flags byte.
  static constexpr uint32_t kMove = 0x01;
  static constexpr uint32_t kHasCharacter = 0x02;
  static constexpr uint32_t kHasMatrix = 0x04;
  static constexpr uint32_t kHasColorTransform = 0x08;
  static constexpr uint32_t kHasRatio = 0x10;
  static constexpr uint32_t kHasName = 0x20;
  static constexpr uint32_t kHasClipDepth = 0x40;
  static constexpr uint32_t kHasClipActions = 0x80;
  // Bits 8-15: the PlaceObject3 flags byte.
  static constexpr uint32_t kHasFilterList = 0x100;
  static constexpr uint32_t kHasBlendMode = 0x200;
  static constexpr uint32_t kHasCacheAsBitmap = 0x400;
  static constexpr uint32_t kHasClassName = 0x800;
  static constexpr uint32_t kHasImage = 0x1000;
  static constexpr uint32_t kHasVisible = 0x2000;
  static constexpr uint32_t kHasOpaqueBackground = 0x4000;
  // Bit 16: `character` is a private copy owned by the record; bit 17: made by script.
  static constexpr uint32_t kPrivateCharacter = 0x10000;
  static constexpr uint32_t kCreatedFromScript = 0x20000;

  FixedMatrix matrix;                   ///< Identity when absent.
  ColorTransformRecord colorTransform;  ///< Identity when absent.
  uint32_t placeFlags = 0;
  CharacterRecord* character = nullptr;  ///< Null for a move that keeps the character.
  SwfReader* reader = nullptr;           ///< The tag reader the record came from.
  int32_t depth = 0;
  uint16_t ratio = 0;
  uint16_t clipDepth = 0;
  uint8_t scripted = 0;
  const char* name = nullptr;            ///< Instance name inside the movie's image; null when absent.
  const uint8_t* clipActions = nullptr;  ///< Clip-action bytes (legacy content), or null.
  int32_t clipActionsLength = 0;
  int32_t clipActionsVersion = 0;
  int32_t clipActionsOffset = 0;
  uint8_t carryFlag = 0;
  uint8_t blendMode = 1;
  uint8_t cacheAsBitmap = 0;
  uint8_t visible = 1;
  uint32_t background = 0;               ///< Opaque background, packed ARGB; alpha 0 means none.
  /// PlaceObject4's AMF3 object (the placed object's metadata), or null.
  RefCountedObject* instanceRef = nullptr;
  /// PlaceObject3's filter list (null when the tag has none); the node
  /// takes a copy.
  std::shared_ptr<const filters::FilterList> filters;
  const char* className = nullptr;       ///< PlaceObject3's class name inside the image, or null.
  /// A private character made for this placement (an image placed as bitmap
  /// data); the node that takes it takes this too.
  std::unique_ptr<CharacterRecord> ownedCharacter;
};

}  // namespace qz
