#pragma once
// The character format of classic text: face, size, style bits, colour,
// letter spacing and link, with the vertical metrics cached on it; and the
// small face object it owns, whose platform form keeps the platform font it
// resolved. Copies carry the cached metrics; every change resets them.

#include <cstdint>

#include "memory/base/PryleString.h"

namespace qz {

class ECharFormat;
class TextRunRenderer;

/// The face names of a format; the platform's subclass adds its resolved font.
class EFont {
 public:
  explicit EFont(ECharFormat* owner) : owner(owner) {}
  /// Deletes the object.
  virtual void destroy() { delete this; }
  virtual ~EFont() = default;
  EFont(const EFont&) = delete;
  EFont& operator=(const EFont&) = delete;
  /// Empties both names and stores `face` (at most 127 bytes) in the slot of `swfVersion`.
  virtual void setFace(const char* face, int32_t swfVersion);
  /// Both names of `other`; a platform font is dropped.
  virtual void copyFrom(const EFont& other);
  virtual void dropPlatformFont() {}

  /// The face name content of `swfVersion` reads (below 6 the older slot).
  const PryleString& faceFor(int32_t swfVersion) const { return swfVersion < 6 ? legacyName : name; }

  static constexpr int kMaxFaceBytes = 127;

  ECharFormat* owner;      ///< The format that owns this face.
  PryleString legacyName;  ///< Face of content of SWF 5 and below.
  PryleString name;        ///< Face of content of SWF 6 and later.
};

/// The platform's face object for a new format (the device-font subclass here).
EFont* createPlatformEFont(ECharFormat* owner);

class ECharFormat {
 public:
  /// Bits of `flags`.
  static constexpr uint32_t kBold = 0x0001, kItalic = 0x0002, kUnderline = 0x0008, kDoubleByte = 0x0040,
                            kKerning = 0x0100, kMetricsValid = 0x4000;
  static constexpr int kMaxTargetBytes = 32;
  static constexpr int kShortUrlBytes = 128;

  ECharFormat();
  ECharFormat(const ECharFormat& other);
  ECharFormat& operator=(const ECharFormat& other);
  ~ECharFormat();

  /// Face, size, flags and colour; link, target and image text emptied,
  /// metrics reset; the letter spacing stays.
  void init(const char* face, int32_t size, uint32_t flags, uint32_t color, int32_t swfVersion);
  /// The link; unless `keepLong` (content of SWF 8 and later) cut to 128 bytes.
  void setUrl(const char* url, bool keepLong);
  void setTarget(const char* target);
  void setFace(const char* face, int32_t swfVersion);
  void invalidateMetrics();
  /// Makes the cached metrics current through `renderer` (which selects this
  /// format): nothing while they are valid.
  void computeMetrics(TextRunRenderer& renderer, int32_t swfVersion);

  /// The interning test: faces, targets (ASCII case ignored), link, image
  /// text, size, flags but the metrics bit, colour and letter spacing.
  static bool equals(const ECharFormat& a, const ECharFormat& b);
  /// The same face, size, flags but the metrics bit, colour and letter spacing.
  static bool sameFont(const ECharFormat& a, const ECharFormat& b);

  bool bold() const { return (flags & kBold) != 0; }
  bool italic() const { return (flags & kItalic) != 0; }

  EFont* font;                          ///< Owned.
  char target[kMaxTargetBytes + 1];     ///< NUL-terminated window target of the link.
  PryleString url;                      ///< Empty: no link.
  PryleString imageTag;                 ///< The IMG tag of an embedded image's placeholder character.
  uint32_t flags = 0;
  uint32_t color = 0xFF000000;          ///< 0xAARRGGBB.
  int32_t size = -1;                    ///< Negated twips (-240 is 12 points); -1 not set.
  int32_t letterSpacing = 0;            ///< Twips after each character.
  int32_t ascent = -1, descent = -1, halfHeight = -1;  ///< Cached; -1 not computed.
};

}  // namespace qz
