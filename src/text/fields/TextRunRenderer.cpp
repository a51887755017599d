#include "text/fields/TextRunRenderer.h"

#include "text/fields/TextFieldCore.h"

namespace qz {

// FIXME: the GPU renderer's text drawer is made by the GPU path of device
// text; nothing makes one yet, so there is nothing to free.
TextRunRenderer::~TextRunRenderer() = default;

void TextRunRenderer::begin(const TextDrawTarget* target) {
  if (target) {
    drawTarget = target;
    drawClip = target->clip;
  }
  if (nesting++ != 0) return;
  if (textField && textField->usesEmbeddedFonts()) {
    mode = kEmbedded;
  } else {
    mode = kDevice;
    beginDevice(drawTarget);
  }
}

void TextRunRenderer::end() {
  if (nesting <= 0) return;  // an end without its begin changes nothing
  if (--nesting != 0) return;
  drawTarget = nullptr;
  mode = kOutside;
}

int32_t TextRunRenderer::measureRun(const CharRecord* records, int32_t count, int32_t swfVersion) {
  if (mode == kDevice) return measureDeviceRun(records, count, swfVersion);
  // Embedded mode measures with the movie's font; without one the width is 0.
  return 0;
}

void TextRunRenderer::drawRun(const CharRecord* records, int32_t count, uint32_t color, int32_t swfVersion, int32_t x,
                              int32_t y) {
  // FIXME: device text with a GPU renderer goes to its text drawer; embedded
  // glyphs come with the text field's drawing pass.
  if (mode == kDevice) drawDeviceRun(records, count, color, swfVersion, x, y);
}

void TextRunRenderer::fillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
  if (mode == kDevice) fillDeviceRect(x1, y1, x2, y2, color);
}

void TextRunRenderer::formatMetrics(int32_t* ascent, int32_t* descent, int32_t* third) {
  if (mode == kDevice) {
    deviceFormatMetrics(ascent, descent, third);
    return;
  }
  // Embedded: from the font's layout data; without a font all three are 0.
  *ascent = *descent = *third = 0;
}

FontCharacter* TextRunRenderer::fontRecordFor(const ECharFormat&, uint32_t* codeTableOffset) {
  if (codeTableOffset) *codeTableOffset = 0;
  return nullptr;
}

uint16_t* TextRunRenderer::glyphIndicesFor(const ECharFormat& format, const CharRecord*, int32_t count) {
  if (count <= 0 || !fontRecordFor(format, nullptr)) return nullptr;
  return nullptr;
}

const void* TextRunRenderer::kerningTableFor(const ECharFormat& format) {
  fontRecordFor(format, nullptr);
  return nullptr;
}

}  // namespace qz
