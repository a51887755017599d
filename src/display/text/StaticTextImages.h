#pragma once
// Static text drawn with advanced anti-aliasing: the glyph images of its
// embedded fonts through the player's font manager. Plain records only, so
// that the drawing code never meets the font side's image type.

#include <cstdint>

namespace qz {

class DisplayNode;
class FontManager;
enum class GlyphName : uint8_t;
struct CsmTable;
struct EmbeddedFont;
class GlyphCacheValue;
class Player;
struct CharacterRecord;
struct CsmTextSettings;
struct StaticGlyph;
struct TransformState;

/// Instance flag of a node whose text draws with advanced anti-aliasing
/// whatever its settings say (a text field drawn by the GPU renderer).
constexpr uint32_t kForcedAdvancedAntiAlias = 0x10;

/// The glyph image set-up of one static-text node.
struct StaticImageSetup {
  FontManager* manager = nullptr;
  double device[6] = {1, 0, 0, 1, 0, 0};  ///< Text twips to device pixels (y down).
  float xScale = 0, yScale = 0;           ///< Device pixels per point along the text's axes.
  float rotation = 0;                     ///< Radians.
  uint32_t gridFit = 1;
  uint32_t displayMode = 0;  ///< 0 grey, 1 LCD.
  float thickness = 0, sharpness = 0;
  int32_t playerVersion = 10, movieVersion = 10;
  /// The movie overrides the version's default: its glyphs take the
  /// built-in tables' cutoffs for their font's name.
  bool overrideSet = false;
};

/// Whether `node`'s static text is drawn from glyph images for `state`
/// (its twips to sub-pixels at `renderScale`), and the set-up when it is:
/// advanced anti-aliasing asked for, render scale below 5, SWF 6 or later,
/// no mask or clip layer at or above the node, and a text transform of
/// positive scales and a rotation only. An edit-text character's glyphs
/// are placed in the field's twips (no text matrix).
bool staticImageSetup(DisplayNode* node, const CharacterRecord* text, const TransformState& state,
                      int32_t renderScale, StaticImageSetup* out);

/// The anti-aliasing settings of a text node: a text field's own once script
/// set them, else those of its character's settings tag (unspecified
/// without one).
CsmTextSettings textSettingsOf(const DisplayNode* node, const CharacterRecord* text);

/// One glyph's image as the rasteriser's glyph runs read it.
struct StaticGlyphPixels {
  GlyphCacheValue* hold = nullptr;  ///< One reference for the caller: release it when the picture is painted.
  const uint8_t* data = nullptr;
  int32_t width = 0, height = 0, stride = 0;
  bool lcd = false;
  uint8_t lcdPhase = 0;
  int32_t left = 0, top = 0;  ///< Device pixel of the image's top-left corner.
};

/// What becomes of one glyph.
enum class StaticGlyphPath {
  Image,    ///< `out` holds the image.
  Nothing,  ///< No image and nothing to draw (no outline, or too large an image).
  Outline,  ///< Too tall for images, or the font gives no codes: draw the outline.
  Damaged,  ///< The font's code table is cut short: the content is aborted.
};

/// The image of `glyph` in straight-alpha colour `argb` (transformed).
StaticGlyphPath staticGlyphPixels(const StaticImageSetup& setup, const StaticGlyph& glyph, uint32_t argb,
                                  StaticGlyphPixels* out);

/// One glyph drawn with advanced anti-aliasing, whatever kind of text it belongs to.
struct AdvancedGlyph {
  EmbeddedFont* font = nullptr;
  const CsmTable* table = nullptr;  ///< The font's cutoff table; null takes the built-in default cutoffs.
  uint32_t code = 0;                ///< What `name` says: a character code or a glyph id.
  GlyphName name{};
  double x = 0, y = 0;   ///< The pen in text twips.
  int32_t height = 0;    ///< Twips.
  int32_t gridFit = -1;  ///< The run's own grid fit, or -1 for the setup's.
};
/// The image of `glyph` in straight-alpha colour `argb` (transformed): Image, Nothing, or Outline when its image
/// would be more than 1023 pixels on a side.
StaticGlyphPath advancedGlyphPixels(const StaticImageSetup& setup, const AdvancedGlyph& glyph, uint32_t argb,
                                    StaticGlyphPixels* out);

/// The font manager static text draws through: the player's once it keeps
/// one, else one for the whole process.
FontManager& staticTextFontManager(const CharacterRecord* text);
/// The player's font manager, made when it keeps none yet; one for the whole process without a player.
FontManager& playerFontManager(Player* player);

}  // namespace qz
