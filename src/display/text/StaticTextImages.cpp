/*
 * Decides whether a text node can be drawn from cached glyph images, then fetches those images one
 * glyph at a time. staticImageSetup runs once per node: it folds the text and node matrices into
 * one twips-to-pixels transform and records the font manager and settings. The glyph functions
 * read that setup and dereference its manager, so they may run only after it returned true.
 * staticGlyphPixels turns a glyph index into a character code and cutoff table, then hands over to
 * advancedGlyphPixels, which snaps the pen, fills the request and unpacks the result. Any result
 * but Image leaves the output record untouched.
 */
#include "display/text/StaticTextImages.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/FontDefinition.h"
#include "display/swf/SwfContent.h"
#include "display/text/EngineFontCharacters.h"
#include "display/text/FontViews.h"
#include "display/text/StaticText.h"
#include "player/Player.h"
#include "text/fonts/AdvancedText.h"
#include "text/fields/TextFieldCore.h"
#include "text/fonts/CsmTables.h"

namespace qz {

namespace {

// Rounds to the nearest half: 2.3 doubles to 4.6, rounds to 5 and gives 2.5.
float roundHalf(float v) { return std::rint(2 * v) / 2; }

}  // namespace

FontManager& staticTextFontManager(const CharacterRecord* text) {
  // A null text, movie or link ends in a null player, which playerFontManager accepts.
  SwfPlayerLink* link = text && text->movie ? text->movie->playerLink() : nullptr;
  return playerFontManager(link ? link->scriptPlayer() : nullptr);
}

FontManager& playerFontManager(Player* player) {
  installEngineFontHooks();
  if (!player) {
    // Content without a player (tools, fuzzing): one for the process; the caches lock themselves.
    static FontManager shared(10);
    return shared;
  }
  PlayerFontManager* kept = player->fontManager();
  // The manager takes the player's effective SWF version at this first call; later calls reuse it
  // as it is.
  if (!kept) kept = player->adoptFontManager(std::make_unique<FontManager>(player->effectiveSwfVersion()));
  if (auto* manager = dynamic_cast<FontManager*>(kept)) return *manager;
  // A distinct object from the static in the branch above, so the two share no caches.
  static FontManager shared(10);
  return shared;
}

CsmTextSettings textSettingsOf(const DisplayNode* node, const CharacterRecord* text) {
  // The field's copy counts only once it is marked as its own; until then the character's settings
  // still apply.
  if (const TextFieldCore* field = node ? node->textField() : nullptr; field && field->csmSettingsOwn)
    return field->csmSettings;
  CsmTextSettings settings;  // none: use-advanced and grid fit unspecified
  if (text && text->definition.csmSettings)
    settings = parseCsmTextSettings(text->definition.csmSettings, text->definition.csmSettingsLength, text->id);
  return settings;
}

bool staticImageSetup(DisplayNode* node, const CharacterRecord* text, const TransformState& state,
                      int32_t renderScale, StaticImageSetup* out) {
  // The scale is a divisor below, so zero must be turned away here.
  if (!node || !text || !text->movie || renderScale >= 5 || renderScale < 1) return false;
  const int32_t version = text->movie->swfVersion();
  if (version < 6) return false;
  const CsmTextSettings settings = textSettingsOf(node, text);
  const bool forced = (node->instance().instanceFlags & kForcedAdvancedAntiAlias) != 0;
  const int32_t override = text->movie->antiAliasOverride();
  // The forced flag skips only this test; the version, scale, mask and matrix tests still apply.
  if (!forced && settings.advanced(override, version) != 1) return false;
  for (const DisplayNode* n = node; n; n = n->parent())
    if ((n->flags() & nodeflag::kIsMask) || n->instance().clipDepth != 0) return false;
  // An edit text's glyphs are placed in the field's own twips.
  FixedMatrix textMatrix;
  if (text->kind == CharacterKind::StaticText) textMatrix = StaticTextWalker(text).textMatrix();
  double node6[6], text6[6];
  FixedMatrix::toDoubles(node6, state.matrix);
  FixedMatrix::toDoubles(text6, textMatrix);
  double t[6];
  // The state's matrix ends in sub-pixels; dividing by the render scale gives whole device pixels.
  // The text matrix is applied first, then this one.
  const double outer[6] = {node6[0] / renderScale, node6[1] / renderScale, node6[2] / renderScale,
                           node6[3] / renderScale, node6[4] / renderScale, node6[5] / renderScale};
  t[0] = text6[0] * outer[0] + text6[1] * outer[2];
  t[1] = text6[0] * outer[1] + text6[1] * outer[3];
  t[2] = text6[2] * outer[0] + text6[3] * outer[2];
  t[3] = text6[2] * outer[1] + text6[3] * outer[3];
  t[4] = text6[4] * outer[0] + text6[5] * outer[2] + outer[4];
  t[5] = text6[4] * outer[1] + text6[5] * outer[3] + outer[5];
  // Images are placed by scales and a rotation only: skews and mirrors draw outlines.
  const double sx = std::hypot(t[0], t[1]), sy = std::hypot(t[2], t[3]);
  const double det = t[0] * t[3] - t[1] * t[2];
  // A determinant of zero or less means a collapsed or mirrored text. The factor 20 turns pixels
  // per twip into pixels per point.
  if (!std::isfinite(det) || det <= 0 || sx * 20 < 0.01 || sy * 20 < 0.01) return false;
  // The dot product of the two axes over their lengths is the cosine of their angle: beyond 0.001
  // the text counts as skewed.
  if (std::fabs(t[0] * t[2] + t[1] * t[3]) > 1e-3 * sx * sy) return false;
  FontManager& manager = staticTextFontManager(text);
  out->manager = &manager;
  for (int i = 0; i < 6; ++i) out->device[i] = t[i];
  out->xScale = float(sx * 20);
  out->yScale = float(sy * 20);
  // Negated because the device's y runs down while the glyph request's y runs up.
  out->rotation = float(-std::atan2(t[1], t[0]));
  // Zero here also overrules a glyph's own grid fit, which advancedGlyphPixels heeds only when the
  // setup's is not zero.
  out->gridFit = forced ? 0 : uint32_t(settings.effectiveGridFit(manager.defaultGridFit));
  out->displayMode = manager.displayMode == 1 && out->rotation == 0 ? 1 : 0;
  out->thickness = settings.thickness;
  out->sharpness = settings.sharpness;
  out->playerVersion = manager.swfVersion();
  out->movieVersion = version;
  out->overrideSet = override != 999;
  return true;
}

StaticGlyphPath staticGlyphPixels(const StaticImageSetup& s, const StaticGlyph& g, uint32_t argb,
                                  StaticGlyphPixels* out) {
  // Glyphs above 256 pixels tall are drawn as outlines.
  if (double(s.yScale) * g.height > 5120) return StaticGlyphPath::Outline;
  uint32_t code = 0;
  // Negative means damaged content, zero means no code for the glyph, and only a positive result
  // leads to a font view.
  const int found = staticGlyphCode(g.font, g.index, &code);
  if (found < 0) return StaticGlyphPath::Damaged;
  FontView* view = found == 0 ? nullptr : fontView(g.font);
  if (!view) return StaticGlyphPath::Outline;
  FontManager& manager = *s.manager;
  // The flag is separate from the pointer, so a lookup that found no table is not repeated for
  // each glyph.
  if (!view->tableResolved) {
    // The tables the font's own movie registered come first; they live as long as the font.
    const MovieCsmSettings* own = g.font->movie ? g.font->movie->csmSettingsIfAny() : nullptr;
    view->table = resolveCsmTable(own ? &own->tables : nullptr, manager.globalTables(), view->facts);
    view->tableResolved = true;
  }
  AdvancedGlyph a;
  a.font = &view->font;
  a.table = view->table;
  a.code = code;
  a.name = GlyphName::Code;
  a.x = g.x, a.y = g.y;
  a.height = g.height;
  a.gridFit = g.gridFit;
  return advancedGlyphPixels(s, a, argb, out);
}

StaticGlyphPath advancedGlyphPixels(const StaticImageSetup& s, const AdvancedGlyph& g, uint32_t argb,
                                    StaticGlyphPixels* out) {
  FontManager& manager = *s.manager;
  float rotation = s.rotation;
  // A text field's run may switch pixel fitting to sub-pixel (its alignment or auto-size asks).
  const uint32_t e = g.gridFit >= 0 && s.gridFit != 0 ? uint32_t(g.gridFit) : s.gridFit;
  // Snapped to exactly zero because the grid fit below is kept only when the rotation equals zero.
  if (e != 0 && std::fabs(rotation) < 0.001f) rotation = 0;
  // The pen on the device.
  float x = float(s.device[0] * g.x + s.device[2] * g.y + s.device[4]);
  float y = float(s.device[1] * g.x + s.device[3] * g.y + s.device[5]);
  // Rejects NaN, infinite and huge pens before they are rounded and sent to the rasteriser.
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e7f || std::fabs(y) > 1e7f)
    return StaticGlyphPath::Nothing;
  // Whole degrees, so text within about half a degree of a quarter turn is snapped too.
  const long degrees = std::lrint(rotation / 3.141 * 180);
  // The rasteriser samples pixel centres itself: pixel fitting keeps the pen
  // where it is to an eighth of a pixel (a further half pixel would move the
  // text off its outlines).
  if (degrees % 90 == 0) {
    if (e == 1) {
      // For example, x 10.30 becomes 82.4 eighths, rounds to 82 and gives 10.25; the baseline goes
      // to a whole pixel.
      x = std::rint(8 * x) / 8;
      y = std::rint(y);
    } else if (e == 2) {
      x = roundHalf(x);
      y = std::rint(y);
    } else {
      x = roundHalf(x);
      y = roundHalf(y);
    }
  }
  // Five twips make a quarter point: a height of 243 gives 48.6, rounds to 49 and asks for 12.25
  // points.
  const float quarterPoints = std::rint(float(g.height) / 5);
  GlyphImageRequest r;
  r.font = g.font;
  r.code = g.code;
  r.name = g.name;
  r.playerVersion = s.playerVersion;
  r.movieVersion = s.movieVersion;
  GlyphDrawParams& d = r.draw;
  d.x = x;
  d.y = -y;
  d.pointSize = quarterPoints / 4;
  d.xScale = s.xScale;
  d.yScale = s.yScale;
  d.rotation = rotation;
  d.displayMode = s.displayMode;
  d.gridFit = rotation == 0 ? e : 0;
  // Ideographs at pixel fitting get their stems hinted.
  if (d.gridFit == 1 && s.movieVersion > 9 && g.name == GlyphName::Code && isHanOrHiragana(g.code)) d.gridFit = 3;
  // The size passed is in device pixels: scale times height in twips over 20.
  const CsmTableEntry cut = csmCutoffs(g.table, manager.globalTables(), s.overrideSet, csmColorClass(argb),
                                       s.yScale * float(g.height) / 20, s.thickness, s.sharpness);
  d.insideCutoff = cut.finalInside;
  d.outsideCutoff = cut.finalOutside;
  d.lcdFilter = s.playerVersion > 8;
  d.filterStrength = s.playerVersion == 9 ? 1.0f : 0.5f;
  PlacedGlyphImage placed = glyphImage(manager, r);
  if (placed.tooLarge) return StaticGlyphPath::Outline;
  if (!placed.image) return StaticGlyphPath::Nothing;
  const fonts::GlyphImage& im = *placed.image;
  // The pixel pointer below points into this image, so it is valid only while the reference is
  // held.
  out->hold = placed.image;
  out->data = im.pixels.data();
  out->width = im.width;
  out->height = im.height;
  out->lcd = im.format == 1;
  // In bytes: a row 10 pixels wide takes 40 for LCD and 10 for grey.
  out->stride = im.width * (out->lcd ? 4 : 1);
  out->lcdPhase = uint8_t(placed.lcdPhase);
  out->left = placed.x0;
  // Back to y down: a bottom edge at -20 with a height of 12 puts the top at 8.
  out->top = -placed.y0 - int32_t(im.height);
  return StaticGlyphPath::Image;
}

}  // namespace qz
