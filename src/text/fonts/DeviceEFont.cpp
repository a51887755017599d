#include "text/fonts/DeviceEFont.h"

#include <cmath>

#include "platform/coregraphics/CoreTextFonts.h"
#include "text/fields/TextFieldCore.h"
#include "text/fonts/DeviceFontCache.h"

namespace qz {

EFont* createPlatformEFont(ECharFormat* owner) { return new DeviceEFont(owner); }

DeviceEFont::~DeviceEFont() { CTFontRelease(platformFont); }

void DeviceEFont::setFace(const char* face, int32_t swfVersion) {
  dropPlatformFont();
  EFont::setFace(face, swfVersion);
}

void DeviceEFont::copyFrom(const EFont& other) {
  if (&other == this) return;
  legacyName = other.legacyName;
  name = other.name;
  dropPlatformFont();
}

void DeviceEFont::dropPlatformFont() { storePlatformFont(nullptr); }

void DeviceEFont::storePlatformFont(CTFont* font) {
  if (font == platformFont) return;
  CTFontRetain(font);
  CTFontRelease(platformFont);
  platformFont = font;
  resolvedFlags = owner ? owner->flags & ~ECharFormat::kMetricsValid : 0;
  if (owner) owner->invalidateMetrics();
}

double DeviceEFont::platformPixelSize(const TextFieldCore& field) const {
  const int32_t size = owner ? owner->size : -1;
  double s = size < 0 ? -double(size) : double(size) / 10;
  const int32_t version = field.governingSwfVersion();
  if (field.usesEmbeddedFonts() && version >= 13 && field.renderScaleFactor > 0) s /= field.renderScaleFactor;
  const FixedMatrix& m = field.deviceMatrix;
  if (m.isFloat() && version >= 8) {
    s = std::nearbyint(s * double(m.floatA()));
  } else {
    FixedMatrix fixed = m;
    if (fixed.isFloat()) FixedMatrix::toFixed(fixed);
    s = std::trunc(s * double(fixed.a) / 65536.0);
  }
  if (!std::isfinite(s)) return 0;
  if (s == 0 && version >= 8) s = 1;
  return s;
}

CTFont* DeviceEFont::resolvePlatformFont(DeviceFontCache& cache, const TextFieldCore& field, int32_t swfVersion) {
  // 1. The font resolved for the same flags still serves.
  // (The metrics bit is not part of what a font is resolved for.)
  const uint32_t flags = owner ? owner->flags & ~ECharFormat::kMetricsValid : 0;
  if (platformFont && resolvedFlags == flags) return platformFont;
  // 2.-4. The face list, then the faces of the field's language (the cache keeps what it finds).
  DeviceFaceRequest request;
  const PryleString& face = faceFor(swfVersion);
  request.faceList = face.text() ? std::string_view(face.text(), size_t(face.length())) : std::string_view();
  request.pixelSize = platformPixelSize(field);
  request.bold = (flags & ECharFormat::kBold) != 0;
  request.italic = (flags & ECharFormat::kItalic) != 0;
  request.doubleByte = (flags & ECharFormat::kDoubleByte) != 0;
  request.swfVersion = swfVersion;
  request.languageCode = field.languageCode;
  CTFont* font = qz::resolvePlatformFont(cache, request);
  // 5. Kept with the flags it was resolved for (a miss too).
  storePlatformFont(font);
  resolvedFlags = flags;
  return font;
}

}  // namespace qz
