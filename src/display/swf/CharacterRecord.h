#pragma once
// The dictionary entry of a character: what its definition tag said at
// once (kind, bounds, a few counts), and where the rest of the tag lies for
// the parsers that read it on demand.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "display/swf/SwfRecords.h"
#include "player/PlayerToplevel.h"

namespace qz {

class SwfContent;
class VideoFrameTable;
struct FontDefinition;
namespace gl {
class MeshCacheEntry;
}

/// A shape definition's GPU render list. The list lives in a renderer's
/// mesh cache, which clears the slot when it lets the list go; the record
/// destroys a list it still holds. A copy of a record starts without one.
struct GpuListSlot {
  GpuListSlot() = default;
  GpuListSlot(const GpuListSlot&) {}
  GpuListSlot& operator=(const GpuListSlot&) { return *this; }
  gl::MeshCacheEntry* list = nullptr;
  bool failed = false;  ///< The import failed: the definition is not read again.
};

/// Character kinds.
enum class CharacterKind : int32_t {
  Shape = 0,
  Bitmap = 1,
  Button = 2,
  Font = 3,
  StaticText = 4,
  Sound = 5,
  Sprite = 6,
  MorphShape = 7,
  EditText = 9,
  Video = 10,
  BitmapData = 12,
  BinaryData = 13,
  TextLine = 14,
  Alias = 96,
  LoadedMovieRoot = 97,
  RootTimeline = 98,
};

/// Kind-specific fields, owned by the parsers that fill them.
struct CharacterDefinition {
  // Shapes: the DefineShape4 flags byte. Morph shapes: the DefineMorphShape2 flags byte.
  uint8_t shapeFlags = 0;
  // Morph shapes.
  SRECT endBounds = emptyRect();
  SRECT endEdgeBounds = emptyRect();
  // Sprites.
  uint16_t frameCount = 0;
  int32_t spriteLength = 0;   ///< From after the frame count to the tag end.
  uint32_t spriteFlags = 0;   ///< Bit 0: its init actions ran.
  // Bitmaps: bytes of the tag header in front of the id (2 short form, 6 long form).
  uint8_t headerLength = 0;
  // Video streams: the frames VideoFrame tags gave (owned; null without frames).
  VideoFrameTable* videoFrames = nullptr;
  uint16_t videoFrameCount = 0;
  uint16_t videoLastFrame = 0xFFFF;
  uint8_t videoCodec = 0;
  uint8_t videoFlags = 0;
  // Fonts: what the font tags read (owned; null until a font tag made it).
  FontDefinition* font = nullptr;
  // Buttons: the DefineButtonSound and DefineButtonCxform bodies after the
  // id (null until such a tag arrives), and DefineButton2's flags byte.
  const uint8_t* buttonSounds = nullptr;
  int32_t buttonSoundsLength = 0;
  const uint8_t* buttonCxform = nullptr;
  int32_t buttonCxformLength = 0;
  uint8_t buttonMenuFlag = 0;
  // Shapes: the outline as hit tests read it, made on first use (shared by copies).
  std::shared_ptr<const void> hitOutline;
  // Bitmaps: the pixel store (a bitmap character and its holds), made on
  // first use (shared by copies; display/swf/BitmapPixels.h).
  std::shared_ptr<const void> decodedPixels;
  // Image placements: the bitmap-data source over the placed bitmap that the
  // body points to (display/api/BitmapNode.h).
  std::shared_ptr<void> imageSource;
  // Sounds: the block the mixer plays, made on first use (shared by copies);
  // its release stops the channels still playing it.
  std::shared_ptr<void> soundBlock;
  // Shapes and morph shapes: the meshes the GPU renderer draws.
  GpuListSlot gpuList;
  // Static and edit text: the CSMTextSettings bytes.
  const uint8_t* csmSettings = nullptr;
  int32_t csmSettingsLength = 0;
  // Static text: whether device fonts draw it (0 not yet asked, 1 yes, 2 no).
  uint8_t deviceTextState = 0;
};

/// The VM core's view of a character. The record's `kind` field hides the
/// interface's kind(), so the interface is answered here through
/// scriptKind().
class CharacterScriptView : public ScriptCharacter {
 public:
  int32_t kind() const final { return scriptKind(); }

 protected:
  virtual int32_t scriptKind() const = 0;
  ~CharacterScriptView() = default;
};

struct CharacterRecord final : public CharacterScriptView {
  static constexpr uint8_t kPrivate = 0x01;       ///< Belongs to one instance; freed with it.
  static constexpr uint8_t kBoundToClass = 0x02;  ///< SymbolClass bound a class to it.

  CharacterDefinition definition;
  SRECT edgeBounds = emptyRect();  ///< DefineShape4's EdgeBounds, else the bounds.
  SRECT bounds = emptyRect();
  const uint8_t* scalingGrid = nullptr;  ///< RECT bytes of a DefineScalingGrid, or null.
  uint32_t scalingGridLength = 0;
  CharacterRecord* next = nullptr;       ///< Chain inside a dictionary bucket.
  SwfContent* movie = nullptr;           ///< Owning movie; null for records private to a script object.
  const char* exportName = nullptr;      ///< Name given by ExportAssets (owned by the movie's table), or null.
  /// The definition's bytes after the id (parsed lazily), or the target
  /// record of an alias.
  const void* body = nullptr;
  int32_t bodyLength = 0x7FFFFFFF;  ///< 0x7FFFFFFF until set.
  CharacterKind kind = CharacterKind::Shape;
  uint16_t id = 0;
  uint16_t tagCode = 0;  ///< 255 for characters created by scripts.
  uint8_t flags = 0;
  int32_t bodyOffset = 0;  ///< Offset of body in the movie's file.

  /// Records live in the runtime allocator.
  static void* operator new(size_t size);
  static void operator delete(void* p);

  /// Resets every field: no links, empty rectangles, the given identity.
  void init(SwfContent* owner, uint16_t characterId, CharacterKind characterKind, uint16_t code);
  /// Frees what the definition owns (nothing once the content was aborted).
  void releaseDefinition();
  CharacterRecord() = default;
  CharacterRecord(const CharacterRecord&) = default;
  CharacterRecord& operator=(const CharacterRecord&) = default;
  ~CharacterRecord() { releaseDefinition(); }

  // ScriptCharacter: a bound class sets kBoundToClass.
  bool hasClass() const override { return (flags & kBoundToClass) != 0; }
  void setHasClass(bool on) override {
    flags = on ? static_cast<uint8_t>(flags | kBoundToClass) : static_cast<uint8_t>(flags & ~kBoundToClass);
  }

  bool binaryData(const uint8_t*& data, uint32_t& length) const override {
    if (kind != CharacterKind::BinaryData || !body || bodyLength < 0 || bodyLength == 0x7FFFFFFF) return false;
    data = static_cast<const uint8_t*>(body);
    length = static_cast<uint32_t>(bodyLength);
    return true;
  }

  /// The alias target when this is an alias.
  CharacterRecord* aliasTarget() const {
    return kind == CharacterKind::Alias ? static_cast<CharacterRecord*>(const_cast<void*>(body)) : nullptr;
  }

 protected:
  int32_t scriptKind() const override { return static_cast<int32_t>(kind); }
};

}  // namespace qz
