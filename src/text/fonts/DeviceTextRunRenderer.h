#pragma once
// The run renderer of device text: a field's (or a text-engine line's) runs
// measured with the font engine's font for the platform font of the current
// format, characters the font lacks taken from the fallback fonts, and runs,
// lines, rectangles and text-engine glyphs drawn into the bracket's surface
// through the platform's drawing context (y axis flipped onto the surface).

#include <cstdint>
#include <memory>
#include <string>

#include "text/fields/ECharFormat.h"
#include "text/fields/TextRunRenderer.h"
#include "text/fonts/DeviceFontCache.h"

namespace qz {

struct CTFont;
struct FallbackRegistry;
struct FontCache;
namespace bitmap {
class BitmapSurface;
}

/// What the platform player keeps for all its device renderers.
struct DeviceTextServices {
  DeviceFontCache fontCache;                ///< The last few platform fonts resolved.
  std::unique_ptr<ECharFormat> lastFormat;  ///< A copy of the last format set on any device renderer.
  FontCache* engineFonts = nullptr;         ///< The font engine's cache; not owned.
  FallbackRegistry* fallbacks = nullptr;    ///< The engine's fallback lists; not owned.
  bool gpuRenderMode = false;               ///< The application draws with the GPU: colours go as given.
  std::string fallbackLanguage;             ///< Empty: the device's preferred language.
};

class DeviceTextRunRenderer final : public TextRunRenderer {
 public:
  /// `field` may be null (a text-engine line); `services` must outlive the renderer.
  DeviceTextRunRenderer(TextFieldCore* field, DeviceTextServices* services);
  ~DeviceTextRunRenderer() override;

  void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, int32_t width) override;
  Identity identity() const override { return Identity::Device; }
  int32_t measureDeviceRun(const CharRecord* records, int32_t count, int32_t swfVersion, double* height = nullptr,
                           CGContext* context = nullptr) override;
  void drawDeviceRun(const CharRecord* records, int32_t count, uint32_t color, int32_t swfVersion, int32_t x,
                     int32_t y) override;
  void fillDeviceRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) override;
  void deviceFormatMetrics(int32_t* ascent, int32_t* descent, int32_t* tabUnit) override;
  void currentFormatMetrics(int32_t swfVersion) override;
  FontCharacter* fontRecord(uint32_t* codeTableOffset) override;
  uint16_t* glyphIndices(const CharRecord* records, int32_t count) override;
  const void* kerningTable() override;
  bool formatHasKerning() override { return (currentFormat.flags & ECharFormat::kKerning) != 0; }
  int32_t formatLetterSpacing() override { return currentFormat.letterSpacing; }
  int32_t formatSize() override { return currentFormat.size; }
  void applyFormat(const ECharFormat& format, int32_t swfVersion) override;
  void setClip(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  void beginDevice(const TextDrawTarget* target) override;
  void end() override;
  void drawEngineGlyphRun(const EngineGlyphBatch& batch) override;
  const ECharFormat* currentFormatRecord() const override { return hasFormat ? &currentFormat : nullptr; }
  bool measureDeviceRunStarts(const CharRecord* records, int32_t count, int32_t swfVersion, int32_t* widths) override;

  /// The current format's state, for the drawing pass and tests.
  const ECharFormat& format() const { return currentFormat; }
  CTFont* currentPlatformFont() const { return platformFont; }
  EngineFont* currentEngineFont() const { return engineFont; }
  double currentPixelSize() const { return pixelSize; }

 private:
  const TextFieldCore& field() const;
  uint32_t transformed(uint32_t color) const;
  CTFont* lineFont(int32_t swfVersion);
  void clearFormatState();

  ECharFormat currentFormat;
  bool hasFormat = false;
  bool resolved_ = false;  ///< The platform font was resolved for the current format.
  CTFont* platformFont = nullptr;  ///< Retained.
  EngineFont* engineFont = nullptr;  ///< Owned by the engine's font cache.
  DeviceTextServices* fontCache;     ///< The platform player's; not owned.
  bitmap::BitmapSurface* surface = nullptr;     ///< Between begin and end in device mode.
  SurfaceGraphicsContext* graphics_ = nullptr;  ///< The bracket's context; not owned.
  double pixelSize = 0;
  CTFont* lineFont_ = nullptr;  ///< Owned: the font runs are drawn with, made on the first draw of a format.
};

}  // namespace qz
