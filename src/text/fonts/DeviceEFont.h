#pragma once
// The face object of a device-text format: its names, and the platform font
// resolved for them at the size the field shows them, kept until the face
// changes or the format's flags differ from those it was resolved with.

#include <cstdint>

#include "text/fields/ECharFormat.h"

namespace qz {

class DeviceFontCache;
class TextFieldCore;
struct CTFont;

class DeviceEFont final : public EFont {
 public:
  explicit DeviceEFont(ECharFormat* owner) : EFont(owner) {}
  ~DeviceEFont() override;
  void setFace(const char* face, int32_t swfVersion) override;
  void copyFrom(const EFont& other) override;
  void dropPlatformFont() override;

  /// The owner format's size in device pixels for `field`.
  double platformPixelSize(const TextFieldCore& field) const;
  /// The platform font of the owner format, through `cache`; kept (retained)
  /// until the face changes or the format's flags differ. Null only when the
  /// device has no font at all or the size cannot be drawn.
  CTFont* resolvePlatformFont(DeviceFontCache& cache, const TextFieldCore& field, int32_t swfVersion);

  CTFont* platformFont = nullptr;  ///< Retained, or null.
  uint32_t resolvedFlags = 0;      ///< The owner's flags when the font was resolved.

 private:
  void storePlatformFont(CTFont* font);
};

}  // namespace qz
