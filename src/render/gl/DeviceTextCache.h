#pragma once
// Text set in device fonts is rasterised by the platform text renderer, not
// by the glyph rasteriser, so it cannot use the glyph atlas. With the GPU
// renderer each device-text run is rendered once into a scratch surface,
// its coverage kept as an 8-bit alpha texture under the font and the text,
// and later draws of the same run draw one quad in the text colour. The
// textures' total area stays within the scratch surface's: past it the
// least recently drawn runs go.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "render/driver/Geometry.h"
#include "render/gl/GlDisplayContext.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/GlTexture.h"

namespace qz::gl {

/// What the cache asks of a device-font text renderer.
class DeviceTextSource {
 public:
  struct Font {
    std::string name;
    int32_t style = 0;  ///< Bold 1, italic 2.
    int32_t size = 0;
    int32_t ascent = 0, descent = 0;
    friend bool operator==(const Font&, const Font&) = default;
  };
  virtual ~DeviceTextSource() = default;
  virtual Font currentFont() = 0;
  virtual int32_t measure(const std::u16string& text) = 0;
  /// Draws `text` in white with its baseline origin at (x, y) into a
  /// premultiplied 32-bit surface of `width` x `height`, rows top first.
  virtual void drawWhite(uint32_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                         const std::u16string& text) = 0;
};

class DeviceTextCache;

/// One rendered run and its texture.
struct DeviceTextEntry {
  DeviceTextSource::Font font;
  std::u16string text;
  bool clipped = false;
  int32_t clipX = 0, clipY = 0;
  int32_t originX = 0, originY = 0;  ///< Where the text position lies in the texture.
  int32_t width = 0, height = 0;
  std::unique_ptr<GLTexture> texture;
};

/// Where a turned, skewed or mirrored field's runs go: their layout pixels,
/// each moved by (dx, dy) first, through `matrix` (float) onto the target's
/// units. The textures are then sampled smoothly.
struct DeviceTextTurn {
  FixedMatrix matrix;
  float dx = 0, dy = 0;
};

class DeviceTextCache final : public GpuResource {
 public:
  /// The scratch surface is `scratchWidth` x `scratchHeight`; `renderer`
  /// outlives the cache; `source` may be null until setSource.
  DeviceTextCache(GlDisplayListRenderer* renderer, DeviceTextSource* source, int32_t scratchWidth,
                  int32_t scratchHeight);
  ~DeviceTextCache() override;
  DeviceTextCache(const DeviceTextCache&) = delete;
  DeviceTextCache& operator=(const DeviceTextCache&) = delete;

  /// Draws `text` at (x, y) (baseline, device pixels) in `argb` under `ct`,
  /// inside `visible` and clipped to `drawClip`. With `turn` the position
  /// and both rectangles are layout pixels of the turned field.
  void drawText(int32_t x, int32_t y, const std::u16string& text, uint32_t argb, const ColorTransformRecord& ct,
                const SRECT& drawClip, const SRECT& visible, const DeviceTextTurn* turn = nullptr);
  void setPixelScale(float s) { pixelScale_ = s; }
  /// The renderer of the runs drawn next (a cache the GPU renderer shares
  /// among fields draws each field's runs through that field's renderer).
  void setSource(DeviceTextSource* source) { source_ = source; }

  void release() override;
  bool restore() override { return true; }

  size_t entryCount() const { return entries_.size(); }
  int64_t totalArea() const { return totalArea_; }
  uint32_t renders() const { return renders_; }
  const std::list<DeviceTextEntry>& entries() const { return entries_; }

 private:
  class EntryTexture;
  void drawEntry(DeviceTextEntry& e, int32_t x, int32_t y, uint32_t argb, const SRECT& drawClip,
                 const DeviceTextTurn* turn);

  GlDisplayListRenderer* renderer_;
  DeviceTextSource* source_;
  int32_t scratchWidth_, scratchHeight_;
  std::vector<uint32_t> scratch_;
  std::list<DeviceTextEntry> entries_;  ///< Most recently drawn first.
  int64_t totalArea_ = 0;
  uint32_t renders_ = 0;
  float pixelScale_ = 1;
};

}  // namespace qz::gl
