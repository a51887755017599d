// Static text: a movie of the input's tags (fonts, DefineText and
// DefineText2 among them) is loaded, then every static-text character's
// records are walked glyph by glyph, built into glyph edges through a
// skewing matrix and a colour transform, drawn as glyph images through a
// rotating one, drawn with device fonts when its fonts allow, hit-tested
// and read as text; the glyphs of DefineFont4 fonts are drawn as filled
// edges.
// Byte 0 is the movie's version; the rest are its tags.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/render/EdgeBuilder.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/EngineFontCharacters.h"
#include "display/text/StaticDeviceText.h"
#include "display/text/StaticText.h"
#include "platform/coregraphics/CoreTextFonts.h"
#include "display/text/StaticTextImages.h"
#include "render/raster/FillStyle.h"

namespace {

class Link : public qz::SwfPlayerLink {
 public:
  bool isContentAborted() const override { return aborted; }
  void setContentAborted(bool on) override { aborted = on; }
  bool aborted = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  // An uncompressed header: signature, version, length, an empty frame rectangle, rate, one frame.
  std::vector<uint8_t> file = {'F', 'W', 'S', data[0], 0, 0, 0, 0, 0x00, 0, 24, 1, 0};
  file.insert(file.end(), data + 1, data + size);
  uint32_t length = uint32_t(file.size());
  for (int i = 0; i < 4; ++i) file[4 + i] = uint8_t(length >> (8 * i));
  Link link;
  qz::SwfContent movie(&link);
  if (!movie.openImage(file.data(), int32_t(file.size()))) return 0;
  for (int i = 0; i < 4096 && movie.processNextTag() == qz::SwfContent::kHandled; ++i) {
  }
  qz::TransformState state;
  qz::TransformState::setIdentity(state, qz::MatrixMode::Fixed16);
  state.matrix = qz::FixedMatrix{0x3333, 0x800, -0x400, 0x3000, 1000, -2000, qz::MatrixMode::Fixed16};
  state.colorTransform.flags = 1;
  state.colorTransform.alphaMultiplier = 128;
  // Font-engine glyphs: a few by code and by index, through a turning matrix.
  const qz::FixedMatrix turned{0x300, 0x80, -0x80, 0x300, 400, 900, qz::MatrixMode::Fixed16};
  for (uint32_t id = 0; id < 64; ++id) {
    const qz::CharacterRecord* font = movie.findCharacter(uint16_t(id));
    if (!font || font->kind != qz::CharacterKind::Font || font->tagCode != 91) continue;
    qz::FillStyle fill;
    std::vector<qz::EdgeRecord> edges;
    for (uint32_t glyph = 0; glyph < 8; ++glyph) (void)qz::drawEngineGlyph(font, glyph, turned, &fill, 10, edges);
    for (char16_t code : u"A1?g") {
      const uint32_t glyph = qz::characterGlyphIndex(font, code);
      if (glyph != 0xFFFF) (void)qz::drawEngineGlyph(font, glyph, turned, &fill, 10, edges);
    }
    (void)qz::linkEdges(edges);
  }
  for (uint32_t id = 0; id < 64; ++id) {
    const qz::CharacterRecord* text = movie.findCharacter(uint16_t(id));
    if (!text || text->kind != qz::CharacterKind::StaticText) continue;
    qz::StaticTextWalker walker(text);
    qz::StaticGlyph glyph;
    for (int n = 0; n < (1 << 16) && walker.next(&glyph); ++n) {
      if (glyph.em != 1024 && glyph.em != 20480) std::abort();
    }
    qz::StaticTextRenderData edges;
    qz::buildStaticTextEdges(text, state, movie.swfVersion(), edges);
    // Glyph images at most 64 pixels tall (a quarter pixel per point), pixel fitted, turned a little.
    qz::StaticImageSetup images;
    images.manager = &qz::staticTextFontManager(text);
    const double device[6] = {0.0124, -0.0016, 0.0016, 0.0124, 30.5, 40.25};
    for (int i = 0; i < 6; ++i) images.device[i] = device[i];
    images.xScale = images.yScale = 0.25f;
    images.rotation = 0.128f;
    images.movieVersion = movie.swfVersion();
    qz::StaticTextRenderData drawn;
    qz::buildStaticTextEdges(text, state, movie.swfVersion(), drawn, &images, 4);
    // Device fonts into a small bitmap, straight and stretched.
    std::vector<uint32_t> pixels(64 * 32, 0);
    qz::CGBitmapContext context = qz::CGBitmapContextCreate(pixels.data(), 64, 32, 64);
    const double straight[6] = {0.05, 0, 0, 0.05, 2, 20};
    const double stretched[6] = {0.15, 0, 0, 0.05, -3, 25};
    (void)qz::renderDeviceText(text, straight, context);
    (void)qz::renderDeviceText(text, stretched, context);
    const double outer[6] = {1.5, 0.25, -0.5, 2, 300, -70};
    int32_t best = -1;
    double distance = 1e30;
    (void)qz::staticTextHitTest(text, outer, 1000, 400, 3, &best, &distance);
    const std::u16string newline = u"\n";
    bool lineBreak = false;
    (void)qz::staticTextString(text, 0, 1 << 20, &newline, &lineBreak);
    (void)qz::staticTextString(text, 2, 1, nullptr, nullptr);
  }
  return 0;
}
